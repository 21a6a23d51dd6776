/*
 * Keeps a document's extent, pixel size, size in pixels, print resolution and descriptive
 * attributes, and derives them from its layers. UpdateFromLayers does the main work: it picks a
 * starting georeference, widens it over the layers when automatic sizing is on, and divides the
 * extent by the pixel size. A pixel size of zero stands for "not chosen yet", which is how
 * ResetPixelSize makes the next update choose one.
 */
#include "document/DocumentInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/AttributesCollection.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"
#include "raster/ImageInfo.h"

namespace {

constexpr int64_t kDefaultSize = 10000;
// 2^63: the first double that no longer converts to a 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;

bool IsRasterLayer(const Ckor_Layer* layer)
{
    return Ckor_RegisterClass::IsClass(layer->GetRegisterClass(), "RASTER") != 0;
}

// The quotient as a size, or false when it is no size at all.
bool ToSize(double quotient, int64_t* size)
{
    // Tested before the cast, because converting a NaN or an out-of-range double to an integer is
    // undefined in C++.
    if (!std::isfinite(quotient) || quotient >= kInt64Limit || quotient <= -kInt64Limit)
        return false;
    // A whole number of pixels that the division left a hair below itself (1000 pixels of
    // 2.54 / 72 units each give 999.9999999) is that number, not one less.
    const double nearest = std::round(quotient);
    // The tolerance grows with the value: near 1000 it is 0.000001, so 999.9999999 becomes 1000,
    // whereas 999.5 is left alone and the cast below cuts it to 999.
    if (std::fabs(quotient - nearest) <= 1e-9 * std::max(1.0, std::fabs(nearest)))
        quotient = nearest;
    *size = static_cast<int64_t>(quotient);
    return true;
}

}  // namespace

CDocumentInfo::CDocumentInfo(Ckor_MainApp* app, Ckor_Document* document)
    : m_document(document)
    , m_geo(std::make_unique<CGeoInfo>(app))
    , m_attributes(std::make_unique<CAttributesCollection>())
{
    m_attributes->Add("Название", OV_ATTR_STRING, 0, 2);
    m_attributes->Add("Description", OV_ATTR_STRING, 1024, 6);
    for (const char* name : {"Editor", "Author", "Software", "HostComputer", "Copyright"})
        m_attributes->Add(name, OV_ATTR_STRING, 0, 6);
}

CDocumentInfo::~CDocumentInfo() = default;

Ckor_Attributes* CDocumentInfo::GetAttributes() const
{
    return m_attributes.get();
}

void CDocumentInfo::SetSize(int64_t width, int64_t height)
{
    m_width = width;
    m_height = height;
}

// Infinite and NaN values are refused here first, so IsCorrect is asked only about finite numbers.
bool CDocumentInfo::IsUsable(const CGeoInfo* geo)
{
    if (!geo)
        return false;
    for (double v : {geo->upperLeftX, geo->upperLeftY, geo->lowerRightX, geo->lowerRightY, geo->pixelWidth,
                     geo->pixelHeight})
        if (!std::isfinite(v))
            return false;
    return geo->IsCorrect() != 0;
}

// Returns 1 only when the extent or pixel size differs from the values on entry; 0 covers null
// layers, a size that could not be computed, and no change. With automatic sizing off and a usable
// georeference, the extent stays and only the size in pixels is worked out again.
int CDocumentInfo::UpdateFromLayers(const Ckor_Layers* layers)
{
    if (!layers)
        return 0;
    CGeoInfo& geo = *m_geo;
    const double keptUlx = geo.upperLeftX, keptUly = geo.upperLeftY;
    const double keptLrx = geo.lowerRightX, keptLry = geo.lowerRightY;
    const double keptPw = geo.pixelWidth, keptPh = geo.pixelHeight;
    const int count = layers->GetNumberLayers();

    if (m_autoSize || !IsUsable(&geo)) {
        double pw = geo.pixelWidth, ph = geo.pixelHeight;
        for (int i = 0; i < count; ++i) {
            CGeoInfo* layerGeo = layers->GetLayer(i)->GetGeoInfoA();
            if (!layerGeo)
                continue;
            geo = *layerGeo;
            // A layer's own pixel size is adopted only when it is the sole layer; with several,
            // the first georeferenced layer supplies the rest and the document's pixel size stays.
            if (count == 1 && layerGeo->pixelWidth > 0 && layerGeo->pixelHeight > 0) {
                pw = layerGeo->pixelWidth;
                ph = layerGeo->pixelHeight;
            }
            geo.pixelWidth = pw;
            geo.pixelHeight = ph;
            break;
        }
        if (!IsUsable(&geo))
            for (int i = 0; i < count; ++i) {
                Ckor_Layer* layer = layers->GetLayer(i);
                if (!IsRasterLayer(layer) || !layer->GetObjectA())
                    continue;
                if (auto* image = dynamic_cast<COV_ImageInfo*>(layer->GetObjectA()->GetObjectInfo())) {
                    geo.InitialGeoInfo(image);
                    break;
                }
            }
        // A pixel size set before this call wins over whatever the layers or the image supplied;
        // only zero lets theirs through.
        if (keptPw != 0) {
            geo.pixelWidth = keptPw;
            geo.pixelHeight = keptPh;
        }
    }

    double pw = geo.pixelWidth, ph = geo.pixelHeight;
    double left = geo.upperLeftX, top = geo.upperLeftY, right = geo.lowerRightX, bottom = geo.lowerRightY;
    double runW = pw, runH = ph;
    if (m_autoSize) {
        const int unit = geo.GetGeoProjection() ? geo.GetGeoProjection()->GetUnit() : 0;
        const bool areas = geo.pixelKind == OV_PIXEL_AREA;
        for (int i = 0; i < count; ++i) {
            Ckor_Layer* layer = layers->GetLayer(i);
            CGeoInfo* layerGeo = layer->GetGeoInfoA();
            if (!layerGeo)
                continue;
            // Done before the extent is read, since the minima and maxima below compare
            // coordinates of different layers directly. It changes the layer's georeference
            // object, not a copy.
            if (unit)
                layerGeo->SetUnitType(unit);
            if (!IsUsable(layerGeo))
                continue;
            // Running maxima that start from the document's pixel size, so a raster's margin below
            // may be wider than its own pixel.
            runW = std::max(runW, layerGeo->pixelWidth);
            runH = std::max(runH, layerGeo->pixelHeight);
            double l = layerGeo->upperLeftX, t = layerGeo->upperLeftY;
            double r = layerGeo->lowerRightX, b = layerGeo->lowerRightY;
            if (IsRasterLayer(layer)) {
                // Raster corners are widened to cover whole pixels. With pixels of 10 and corners
                // at 0 and 990, the first branch gives -5 to 995 and the other 0 to 1000; both
                // make 100 pixels, where the bare corners would make 99.
                if (areas) {
                    l -= runW / 2;
                    r += runW / 2;
                    t += runH / 2;
                    b -= runH / 2;
                } else {
                    r += runW;
                    b -= runH;
                }
            }
            left = std::min(left, l);
            bottom = std::min(bottom, b);
            right = std::max(right, r);
            top = std::max(top, t);
        }
    }
    // With no pixel size chosen, the shorter side gets m_defaultSize pixels: an extent of 5000 by
    // 2000 and a default of 10000 give a pixel of 0.2 and a size of 25000 by 10000. An extent with
    // no width or height leaves zero, which the divisions below skip.
    if (pw == 0 || ph == 0) {
        pw = ph = std::min(right - left, std::fabs(top - bottom)) / static_cast<double>(m_defaultSize);
    }
    // A size that is no number keeps the previous one.
    int64_t width = m_width, height = m_height;
    bool sizeOk = true;
    if (pw != 0)
        sizeOk = ToSize((right - left) / pw, &width) && sizeOk;
    if (ph != 0)
        sizeOk = ToSize((top - bottom) / ph, &height) && sizeOk;
    // The georeference may already have been overwritten above, so the numbers from entry are put
    // back; m_width and m_height have not been touched yet.
    if (!sizeOk) {
        geo.upperLeftX = keptUlx;
        geo.upperLeftY = keptUly;
        geo.lowerRightX = keptLrx;
        geo.lowerRightY = keptLry;
        geo.pixelWidth = keptPw;
        geo.pixelHeight = keptPh;
        return 0;
    }
    m_width = width;
    m_height = height;
    geo.pixelWidth = pw;
    geo.pixelHeight = ph;
    geo.upperLeftX = left;
    geo.upperLeftY = top;
    geo.lowerRightX = right;
    geo.lowerRightY = bottom;
    const bool changed = keptUlx != left || keptUly != top || keptLrx != right || keptLry != bottom ||
                         keptPw != pw || keptPh != ph;
    return changed ? 1 : 0;
}

// Zeroing the pixel size lets UpdateFromLayers take it from a single layer or derive it from the
// extent. The zeros are then its entry values, so it reports a change whenever a new pixel size
// results, even one equal to the old.
int CDocumentInfo::ResetPixelSize(int keep, const Ckor_Layers* layers)
{
    if (keep == 0 || (layers && layers->GetNumberLayers() == 1)) {
        m_geo->pixelWidth = 0;
        m_geo->pixelHeight = 0;
        m_defaultSize = kDefaultSize;
    }
    return UpdateFromLayers(layers);
}

// A square centred on the origin with pixels of 1, y growing upwards: a default size of 10000
// spans -5000 to 5000 on both axes, which agrees with the width and height set here.
void CDocumentInfo::SetDefaultGeoInfo()
{
    m_width = m_height = m_defaultSize;
    const double half = static_cast<double>(m_defaultSize) / 2;
    m_geo->pixelWidth = 1;
    m_geo->pixelHeight = 1;
    m_geo->upperLeftX = -half;
    m_geo->upperLeftY = half;
    m_geo->lowerRightX = -half + static_cast<double>(m_defaultSize);
    m_geo->lowerRightY = half - static_cast<double>(m_defaultSize);
}

// The first raster layer with a usable resolution on both axes decides; when none has one, the
// resolution is cleared to zeros rather than left from an earlier call.
void CDocumentInfo::SetPrintResolutionFromLayers(const Ckor_Layers* layers)
{
    const int count = layers ? layers->GetNumberLayers() : 0;
    for (int i = 0; i < count; ++i) {
        Ckor_Layer* layer = layers->GetLayer(i);
        if (!IsRasterLayer(layer) || !layer->GetObjectA())
            continue;
        auto* image = dynamic_cast<COV_ImageInfo*>(layer->GetObjectA()->GetObjectInfo());
        if (!image)
            continue;
        // Both comparisons are false for NaN, so this also rejects it along with zero, negative
        // and infinite values.
        auto usable = [](double r) { return r > 1e-16 && r < 1e300; };
        if (usable(image->resolutionX) && usable(image->resolutionY)) {
            m_printResolution.Set(image->resolutionX, image->resolutionY, image->resolutionUnit);
            return;
        }
    }
    m_printResolution.Set(0, 0, 0);
}

// A size with just one side zero does not count as empty by itself; the georeference then decides.
int CDocumentInfo::IsEmpty() const
{
    if (m_width == 0 && m_height == 0)
        return 1;
    return IsUsable(m_geo.get()) ? 0 : 1;
}

// The size in pixels and the attributes are left as they are.
void CDocumentInfo::Reset()
{
    m_geo->InitialGeoInfo(nullptr);
    m_defaultSize = kDefaultSize;
    m_printResolution.Set(0, 0, 0);
}
