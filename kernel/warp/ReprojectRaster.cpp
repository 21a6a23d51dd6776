// The reprojection of a raster layer into another georeference: the engine chosen in the
// settings builds the two coordinate transformations, a warp resamples the pixels onto the grid
// that the forward transformation suggests, and the layer takes the result over.
//
// The warp here is the plainest one: nearest neighbour, block by block on the caller's thread.
// The warp proper (worker threads, the interpolation kind of the settings) replaces it behind
// the same entry.
#include "raster/WarpLink.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "core/Attributes.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "geo/TransformerManager.h"
#include "platform/StringTable.h"
#include "raster/RasterChif.h"
#include "raster/RasterStream.h"

namespace {

// Transforms count points in place; non-zero on success.
using WarpTransform = std::function<int(int count, double* x, double* y)>;

constexpr const char* kGeoSection = "География";
constexpr int kEngineKeyId = 3000;    // "Тип преобразования проекции"
constexpr int kEngineOgrId = 3001;    // "OGR"
constexpr int kEngineOwnId = 3002;    // "ORV"
constexpr int kSampleStep = 64;

std::string Text(Ckor_MainApp* app, int id, const char* known)
{
    const ov::ResourceModule* module = app ? app->GetModuleState() : nullptr;
    const char* text = module ? module->Find(id) : nullptr;
    return text ? text : known;
}

// The engine setting: 0 GDAL's transformation, anything else the system's own. A missing key
// is added with its two values, and this run uses GDAL's.
int EngineSetting(Ckor_MainApp* app)
{
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    if (!settings)
        return 0;
    const std::string key = Text(app, kEngineKeyId, "Тип преобразования проекции");
    if (const Ckor_AttributeValue* item = settings->Item(kGeoSection, key.c_str()))
        return item->GetInt();
    if (Ckor_AttributeValue* item = settings->Add(kGeoSection, key.c_str(), OV_ATTR_ENUM, 0, 0)) {
        item->AddEnumValue(0, Text(app, kEngineOgrId, "OGR").c_str());
        item->AddEnumValue(1, Text(app, kEngineOwnId, "ORV").c_str());
    }
    return 0;
}

// Where the warp puts the output: upper-left and lower-right pixel centres and the pixel size.
struct Placement {
    double ulx, uly, lrx, lry, pixelWidth, pixelHeight;
};

// Samples the source's pixel centres every `step` pixels (one grid row per call of the forward
// transformation, the last samples beyond the last pixel) and takes the bounding box of the
// transformed points; square pixels of the smaller of the two spans per source pixel.
bool SuggestOutput(CRasterChif& source, const WarpTransform& forward, int step, Placement& out)
{
    const CGeoInfo* geo = source.GetGeoInfoA();
    const int64_t w = source.GetWidth(), h = source.GetHeight();
    if (!geo || w <= 0 || h <= 0)
        return false;
    step = std::max(step, 1);
    const int64_t columns = w / step + 2, rows = h / step + 2;
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    std::vector<double> x(static_cast<size_t>(columns)), y(static_cast<size_t>(columns));
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < columns; ++c) {
            x[static_cast<size_t>(c)] = geo->upperLeftX + static_cast<double>(c * step) * geo->pixelWidth;
            y[static_cast<size_t>(c)] = geo->upperLeftY - static_cast<double>(r * step) * geo->pixelHeight;
        }
        if (!forward(static_cast<int>(columns), x.data(), y.data()))
            continue;
        for (int64_t c = 0; c < columns; ++c) {
            const double px = x[static_cast<size_t>(c)], py = y[static_cast<size_t>(c)];
            if (!std::isfinite(px) || !std::isfinite(py) || std::abs(px) >= HUGE_VAL || std::abs(py) >= HUGE_VAL)
                continue;
            minX = std::min(minX, px);
            maxX = std::max(maxX, px);
            minY = std::min(minY, py);
            maxY = std::max(maxY, py);
        }
    }
    if (!(maxX > minX) || !(maxY > minY))
        return false;
    const double size = std::min((maxX - minX) / static_cast<double>(w), (maxY - minY) / static_cast<double>(h));
    out = Placement{minX, maxY, maxX, minY, size, size};
    return size > 0;
}

// The source's pixels on the placement's grid, nearest neighbour; pixels whose source lies
// outside the image take the band's display-range low value. Null when no target can be made;
// a cancelled warp returns what it filled so far.
Ckor_Raster* Warp(CRasterChif& source, const WarpTransform& inverse, const Placement& p)
{
    const CGeoInfo* from = source.GetGeoInfoA();
    COV_ImageInfo description(source.GetApp());
    if (!from || !source.GetRasterInfo(&description) || !description.geoInfo)
        return nullptr;
    CGeoInfo& geo = *description.geoInfo;
    geo.upperLeftX = p.ulx;
    geo.upperLeftY = p.uly;
    geo.lowerRightX = p.lrx;
    geo.lowerRightY = p.lry;
    geo.pixelWidth = p.pixelWidth;
    geo.pixelHeight = p.pixelHeight;
    const double width = std::trunc((p.lrx - p.ulx) / p.pixelWidth);
    const double height = std::trunc((p.uly - p.lry) / p.pixelHeight);
    if (!(width >= 1 && height >= 1 && width < 1e9 && height < 1e9))
        return nullptr;
    description.SetImageSize(static_cast<int64_t>(width), static_cast<int64_t>(height));
    Ckor_Raster* made = Ckor_Raster::NewRaster(&description, nullptr);
    if (!made)
        return nullptr;
    auto* target = static_cast<CRasterChif*>(made);

    const int bands = std::min(source.GetBandCount(), target->GetBandCount());
    const int64_t tbw = target->GetBlockWidth(), tbh = target->GetBlockHeight();
    const int64_t sbw = source.GetBlockWidth(), sbh = source.GetBlockHeight();
    const COV_Point64 blocks = target->GetNumberBlocks(0, 0);
    Ckor_MainFrame* frame = source.GetApp() ? source.GetApp()->GetMainFrame() : nullptr;
    if (frame)
        frame->StartProgress(1);
    const double step = blocks.y > 0 ? 100.0 / static_cast<double>(blocks.y) : 0.0;

    Ckor_RasterStream stream(&source, 1);
    std::vector<double> x(static_cast<size_t>(tbw * tbh)), y(x.size());
    std::vector<int64_t> column(x.size()), row(x.size());
    const COV_Point64 sourceSize(source.GetWidth(), source.GetHeight());
    for (int64_t br = 0; br < blocks.y; ++br) {
        for (int64_t bc = 0; bc < blocks.x; ++bc) {
            // The output pixel centres of the block, carried back into the source's pixels.
            for (int64_t j = 0; j < tbh; ++j)
                for (int64_t i = 0; i < tbw; ++i) {
                    x[static_cast<size_t>(j * tbw + i)] = p.ulx + static_cast<double>(bc * tbw + i) * p.pixelWidth;
                    y[static_cast<size_t>(j * tbw + i)] = p.uly - static_cast<double>(br * tbh + j) * p.pixelHeight;
                }
            inverse(static_cast<int>(x.size()), x.data(), y.data());
            for (size_t k = 0; k < x.size(); ++k) {
                const double cx = (x[k] - from->upperLeftX) / from->pixelWidth + 0.5;
                const double cy = (from->upperLeftY - y[k]) / from->pixelHeight + 0.5;
                const bool inside = std::isfinite(cx) && std::isfinite(cy) && cx >= 0 && cy >= 0
                    && cx < static_cast<double>(sourceSize.x) && cy < static_cast<double>(sourceSize.y);
                column[k] = inside ? static_cast<int64_t>(cx) : -1;
                row[k] = inside ? static_cast<int64_t>(cy) : -1;
            }
            for (int b = 0; b < bands; ++b) {
                const auto type = static_cast<uint32_t>(source.GetPixelType(b));
                const int size = ov::PixelSize(type);
                alignas(16) unsigned char low[16] = {};
                ov::DoubleToPixel(source.GetImageInfo()->GetBand(b)->displayMinimum, low, type);
                char* out = target->Get_lpBlock(static_cast<uint32_t>(b), 0, bc, br);
                const char* in = nullptr;
                int64_t inColumn = -1, inRow = -1;
                for (size_t k = 0; out && k < x.size(); ++k) {
                    const unsigned char* pixel = low;
                    if (column[k] >= 0) {
                        const int64_t sc = column[k] / sbw, sr = row[k] / sbh;
                        if (sc != inColumn || sr != inRow) {
                            in = stream.Get_lpBlock(0, b, 0, sc, sr);
                            inColumn = sc;
                            inRow = sr;
                        }
                        if (in)
                            pixel = reinterpret_cast<const unsigned char*>(in)
                                + ((row[k] % sbh) * sbw + column[k] % sbw) * size;
                    }
                    std::memcpy(out + static_cast<int64_t>(k) * size, pixel, static_cast<size_t>(size));
                }
                target->ReleaseLPBlock(static_cast<uint32_t>(b), 0, bc, br);
            }
        }
        if (frame) {
            frame->IncreaseProgress(step);
            // A cancelled warp leaves the layer as it was rather than half warped.
            if (frame->CheckCanceledSignal()) {
                frame->EndProgress(1);
                made->DeleteObject();
                return nullptr;
            }
        }
    }
    if (frame)
        frame->EndProgress(1);
    return made;
}

}  // namespace

void ReprojectRaster(CKOR* kor, Ckor_Raster* raster, CGeoInfo* target)
{
    CGeoInfo* source = raster ? raster->GetGeoInfoA() : nullptr;
    if (!source || !target)
        return;
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    WarpTransform forward, inverse;
    OGRSpatialReference from, to;
    std::unique_ptr<OGRCoordinateTransformation> there, back;
    ITransformerManager* managerThere = nullptr;
    ITransformerManager* managerBack = nullptr;

    if (EngineSetting(app) == 0) {
        ConvertGeoProjectionToOGR(source->GetGeoProjection(), &from);
        ConvertGeoProjectionToOGR(target->GetGeoProjection(), &to);
        there.reset(OGRCreateCoordinateTransformation(&from, &to));
        back.reset(OGRCreateCoordinateTransformation(&to, &from));
        if (there && back) {
            forward = [t = there.get()](int n, double* x, double* y) { return t->Transform(n, x, y) ? 1 : 0; };
            inverse = [t = back.get()](int n, double* x, double* y) { return t->Transform(n, x, y) ? 1 : 0; };
        }
    } else if (app) {
        managerThere = app->CreateTransformManager(source, target);
        managerBack = app->CreateTransformManager(target, source);
        if (managerThere && managerBack) {
            // Heights of each call of their own: every point at height 0.
            auto call = [](ITransformerManager* m) {
                return [m](int n, double* x, double* y) {
                    std::vector<double> z(static_cast<size_t>(std::max(n, 0)), 0.0);
                    return m->Transform(x, y, z.data(), n);
                };
            };
            forward = call(managerThere);
            inverse = call(managerBack);
        }
    }

    if (forward && inverse) {
        auto* layer = static_cast<CRasterChif*>(raster);
        Placement placement{};
        Ckor_Raster* result = SuggestOutput(*layer, forward, kSampleStep, placement)
            ? Warp(*layer, inverse, placement)
            : nullptr;
        if (result && !raster->SetRaster(result))
            Ckor_Raster::DeleteRaster(result);
        raster->UpdateImage(-1, true);
    }
    if (managerThere)
        managerThere->Release();
    if (managerBack)
        managerBack->Release();
}
