/*
 * Holds the description of a raster image: an array of band records and a georeference, both owned
 * here, with a colour mode and a print resolution. NewBands replaces the band array for the Init
 * overloads, for assignment and for reading, so bandCount and the array change together. The pixel
 * mapping methods take their geometry from the georeference through MappingOf and return without a
 * result while there is none; band 0 stands for the size of the image. WriteRecord and ReadRecord
 * move the description to and from paged memory in one layout that SerializedSize measures, and
 * the reader parses into temporaries before it replaces the bands and fields.
 */
#include "raster/ImageInfo.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "core/Attributes.h"
#include "core/Object.h"
#include "core/VirtualMem.h"
#include "context/MainApp.h"
#include "geo/GeoAppServices.h"
#include "geo/GeoInfo.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"

namespace {

// The string-table entry of the alpha band's name.
constexpr int kAlphaNameId = 151;

// The fixed parts of the paged record around the object-description part, the bands and the
// georeference: total, three words before the bands, three after, the resolution block.
constexpr int64_t kHeadSize = 8;
constexpr int64_t kBeforeBands = 12;
constexpr int64_t kAfterBands = 12;
// 2 bytes of unit, 6 of padding and two doubles of 8 bytes make the 24.
constexpr int64_t kResolutionBlock = 24;
constexpr int64_t kBandRecordSize = sizeof(RE_BAND_IMAGE_INFO);
// Larger records cannot be mapped in one piece; no real description comes near it.
constexpr int64_t kMaxRecord = std::numeric_limits<int32_t>::max();

// What a georeference reads of a description when it sets itself up for the image.
bool ReadImageFacts(const COV_ImageInfo* image, ov::GeoImageFacts& facts)
{
    // Returning false leaves `facts` untouched; the size comes from band 0 and is 0 by 0 while
    // there are no bands.
    if (!image)
        return false;
    facts.resolutionUnit = image->resolutionUnit;
    facts.xResolution = image->resolutionX;
    facts.yResolution = image->resolutionY;
    facts.width = image->GetWidth(0);
    facts.height = image->GetHeight(0);
    return true;
}

COV_ObjectInfo* MakeImageInfo(Ckor_MainApp* app)
{
    return new (std::nothrow) COV_ImageInfo(app);
}

// The georeference reads image facts, and the object-description factory makes descriptions
// of class "RASTER", through these seams.
const bool g_seamsInstalled = (ov::SetGeoImageFactsReader(&ReadImageFacts),
                               ov::SetBuiltinObjectInfoMaker("RASTER", &MakeImageInfo), true);

// floor(value) as a 64-bit integer, held to the type's range (NaN gives 0), so that a map
// point far off the image still gives a defined pixel.
int64_t FloorToI64(double value)
{
    if (std::isnan(value))
        return 0;
    const double f = std::floor(value);
    // The literal is not exact as a double and rounds up to 2^63, the first value that no longer
    // fits, so >= is needed: the cast below would be undefined for it.
    if (f >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (f <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(f);
}

// floor(log2(n)) of a positive integer, exactly.
int FloorLog2(int64_t n)
{
    // n must be at least 1, since 0 would give -1. For 640, which takes 10 bits, there are 54
    // leading zeros and the result is 9.
    return 63 - std::countl_zero(static_cast<uint64_t>(n));
}

// The screen's logical resolution as the main window sees it.
CPare ScreenResolution(Ckor_MainApp* app)
{
    // Falls back to 72 by 72 when there is no application, no primary screen or no positive
    // resolution on both axes.
    if (app && QGuiApplication::instance()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const double x = screen->logicalDotsPerInchX();
            const double y = screen->logicalDotsPerInchY();
            if (x > 0 && y > 0)
                return CPare(x, y);
        }
    }
    return CPare(72.0, 72.0);
}

// Geometry the pixel mapping needs of a georeference.
struct Mapping {
    // Map position of the centre of the upper left pixel, the pixel size, and the shift from a
    // pixel's reference point to its upper left edge.
    double ulx, uly, px, py, hx, hy;
};

Mapping MappingOf(const CGeoInfo* geo)
{
    const tagOV_MAPCOORDINATE ul = geo->GetUpperLeftCenter();
    const tagOV_PIXELSIZE size = geo->GetPixelSize();
    // With area pixels the reference point is the centre, so the pixel starts half a pixel before
    // it. With a pixel size of 10 and ul.x of 100, pixel 0 covers 95 to 105 for area pixels and
    // 100 to 110 otherwise.
    const bool area = geo->pixelKind == OV_PIXEL_AREA;
    return {ul.x, ul.y, size.width, size.height, area ? size.width / 2 : 0.0, area ? size.height / 2 : 0.0};
}

}  // namespace

COV_ImageInfo::COV_ImageInfo(Ckor_MainApp* app)
    : COV_ObjectInfo(app, "RASTER", OV_CLASS_IMAGE_INFO)
    , tagOV_IMAGEINFO{OV_COLOR_NONE, 0, 0, nullptr, 1, 1, nullptr, 0, 0.0, 0.0, 0}
{
    (void)g_seamsInstalled;
}

COV_ImageInfo::~COV_ImageInfo()
{
    FreeMem();
}

// Also the way out of a failed Init. The pointers are nulled and the count zeroed, so the
// description stays usable as an empty one and a second call does nothing.
void COV_ImageInfo::FreeMem()
{
    delete[] bands;
    bands = nullptr;
    bandCount = 0;
    delete geoInfo;
    geoInfo = nullptr;
}

// Puts `count` default records in place of the old ones. The old records are gone even when this
// fails, so a caller that still needs them must copy them first. A count of 0 succeeds with a null
// array.
bool COV_ImageInfo::NewBands(unsigned long count)
{
    delete[] bands;
    bands = nullptr;
    bandCount = 0;
    // bandCount is a signed 32-bit field, so a larger count could not be stored in it.
    if (count > static_cast<unsigned long>(std::numeric_limits<int32_t>::max()))
        return false;
    if (count == 0)
        return true;
    bands = new (std::nothrow) RE_BAND_IMAGE_INFO[count];
    if (!bands)
        return false;
    for (unsigned long i = 0; i < count; ++i)
        bands[i] = ov::NewBandRecord();
    // Set last, so that the count is nonzero only while there is an array of that many records.
    bandCount = static_cast<int32_t>(count);
    return true;
}

// ---------------------------------------------------------------- copies

void COV_ImageInfo::CopyGeoInfo(const COV_ImageInfo& other)
{
    // Without a source georeference the target keeps its own.
    if (!other.geoInfo || other.geoInfo == geoInfo)
        return;
    // The target gets its own object and the values are copied into it; sharing the pointer would
    // make both destructors delete the same georeference.
    if (!geoInfo)
        geoInfo = new CGeoInfo(GetApp());
    *geoInfo = *other.geoInfo;
}

// Copies the image fields other than the band array, which the callers size and fill themselves
// because their band counts may differ from the source's.
void COV_ImageInfo::CopyImagePart(const COV_ImageInfo& other)
{
    spectrum = other.spectrum;
    colorMode = other.colorMode;
    pyramid = other.pyramid;
    reserved = other.reserved;
    CopyGeoInfo(other);
    resolutionUnit = other.resolutionUnit;
    resolutionX = other.resolutionX;
    resolutionY = other.resolutionY;
}

COV_ImageInfo& COV_ImageInfo::operator=(const COV_ImageInfo& other)
{
    // Needed for more than speed: NewBands would delete the very records that are about to be
    // copied.
    if (&other == this)
        return *this;
    AssignBase(other);
    if (NewBands(static_cast<unsigned long>(other.bandCount)) && other.bandCount > 0)
        std::memcpy(bands, other.bands, sizeof(RE_BAND_IMAGE_INFO) * static_cast<size_t>(other.bandCount));
    CopyImagePart(other);
    return *this;
}

// Assignment through a base reference: an image source gets the full copy, any other description
// passes on its base part alone. The call with *image picks the overload above, so it does not
// recurse.
COV_ObjectInfo& COV_ImageInfo::operator=(const COV_ObjectInfo& other)
{
    if (const auto* image = dynamic_cast<const COV_ImageInfo*>(&other))
        return *this = *image;
    return COV_ObjectInfo::operator=(other);
}

// The copy has its own band array and georeference and belongs to the caller; null when the object
// cannot be allocated.
COV_ObjectInfo* COV_ImageInfo::Dublicate()
{
    auto* copy = new (std::nothrow) COV_ImageInfo(GetApp());
    if (copy)
        *copy = *this;
    return copy;
}

// Compares spectrum, colour mode, band count, and the size and pixel type of each band.
// Georeference, print resolution, roles, statistics, block sizes and pyramid do not count, so
// equal descriptions may still differ in those.
int COV_ImageInfo::Equals(const COV_ImageInfo& other) const
{
    if (spectrum != other.spectrum || bandCount != other.bandCount || colorMode != other.colorMode)
        return 0;
    for (int i = 0; i < bandCount; ++i) {
        const RE_BAND_IMAGE_INFO& a = bands[i];
        const RE_BAND_IMAGE_INFO& b = other.bands[i];
        if (a.width != b.width || a.height != b.height || a.pixelType != b.pixelType)
            return 0;
    }
    return 1;
}

int COV_ImageInfo::operator==(const COV_ObjectInfo& other)
{
    // A description of another class is never equal; the cast gives null for it.
    const auto* image = dynamic_cast<const COV_ImageInfo*>(&other);
    return image ? Equals(*image) : 0;
}

// ---------------------------------------------------------------- shaping

int COV_ImageInfo::Init(unsigned long count, int pixelType, int mode, int alpha)
{
    // The alpha band comes on top of `count`, so 3 with alpha makes 4 records. For the largest
    // unsigned long the sum wraps to 0, which the test total < count catches.
    const unsigned long total = count + (alpha ? 1 : 0);
    if (total < count || !NewBands(total)) {
        FreeMem();
        return 0;
    }
    for (int i = 0; i < bandCount; ++i) {
        bands[i].role = OV_BAND_COLOR;
        bands[i].pixelType = static_cast<uint32_t>(pixelType);
    }
    if (alpha && bandCount > 0)
        bands[bandCount - 1].role = OV_BAND_ALPHA;
    // With mode -1 the choice rests on the count without alpha: 3 bands plus alpha is still RGB,
    // and any count other than 3 is grey.
    colorMode = mode == -1 ? (count == 3 ? OV_COLOR_RGB : OV_COLOR_GRAY) : mode;
    // Comes after the bands and the colour mode because the georeference is set up from this
    // description.
    InitGeoInfo();
    return 1;
}

// Builds 8-bit bands for a colour mode and returns the band count, alpha included, where the
// overload above returns 1. A mode without colour bands returns 0 and leaves the description as it
// was.
int COV_ImageInfo::Init(int mode, int alpha)
{
    const int colours = ov::ColorModeBandCount(mode);
    if (colours == 0)
        return 0;
    if (!NewBands(static_cast<unsigned long>(colours + (alpha ? 1 : 0)))) {
        FreeMem();
        return 0;
    }
    for (int i = 0; i < bandCount; ++i) {
        RE_BAND_IMAGE_INFO& b = bands[i];
        b.role = OV_BAND_COLOR;
        b.pixelType = OV_PIXEL_UCHAR;
        b.statistics.minimum = 0.0;
        b.statistics.maximum = 255.0;
        b.background = 0.0;
    }
    if (alpha)
        bands[bandCount - 1].role = OV_BAND_ALPHA;
    colorMode = mode;
    InitGeoInfo();
    return bandCount;
}

// Makes `count` records filled from the source; those beyond the source's bands repeat its band 0.
// From 3 bands to 5, records 3 and 4 are copies of record 0. Without a source the records keep
// their defaults and the other fields stay as they are.
int COV_ImageInfo::Init(unsigned long count, COV_ImageInfo* source)
{
    if (source == this) {
        // Growing or shrinking in place: copy the records before they go.
        std::vector<RE_BAND_IMAGE_INFO> old(bands, bands + bandCount);
        if (!NewBands(count)) {
            FreeMem();
            return 0;
        }
        // Same filling rule as for another source, but from the saved records. With none saved,
        // the new records keep their defaults.
        for (int i = 0; i < bandCount && !old.empty(); ++i)
            bands[i] = old[static_cast<size_t>(i) < old.size() ? static_cast<size_t>(i) : 0];
        return 1;
    }
    if (!NewBands(count)) {
        FreeMem();
        return 0;
    }
    if (!source)
        return 1;
    AssignBase(*source);
    CopyImagePart(*source);
    if (source->bandCount > 0) {
        for (int i = 0; i < bandCount; ++i)
            bands[i] = source->bands[i < source->bandCount ? i : 0];
    }
    return 1;
}

// Copies the source and, when alpha is wanted and no band has that role yet, appends an alpha
// band. Returns the resulting band count, 0 without a source or when the bands cannot be made.
int COV_ImageInfo::Init(COV_ImageInfo* source, int alpha)
{
    if (!source)
        return 0;
    if (alpha && source->GetFirstBand(OV_BAND_ALPHA) < 0) {
        // `source` may be this object, in which case its bands are replaced by the call. The code
        // below therefore reads the first band from the new array and not through `source`.
        if (!Init(static_cast<unsigned long>(source->bandCount) + 1, source))
            return 0;
        // This record lies beyond the source's bands, so it arrived as a copy of band 0 and keeps
        // that band's size and block layout; role and name are what set it apart.
        RE_BAND_IMAGE_INFO& last = bands[bandCount - 1];
        const RE_BAND_IMAGE_INFO& first = bands[0];
        last.pixelType = first.pixelType;
        last.role = first.role | OV_BAND_ALPHA;
        // The name comes from the string table, empty without a module. Without an application the
        // record keeps the name it was copied with.
        if (Ckor_MainApp* app = GetApp()) {
            const ov::ResourceModule* module = app->GetModuleState();
            const std::string name = module ? module->Load(kAlphaNameId) : std::string();
            ov::Utf8ToCp1251Field(name, last.name, sizeof(last.name));
        }
        return bandCount;
    }
    if (source != this)
        *this = *source;
    return bandCount;
}

// ---------------------------------------------------------------- bands

int64_t COV_ImageInfo::GetWidth(int band) const
{
    // An empty description gives 0, but `band` is not checked against the count: with bands
    // present the caller must pass a valid index.
    return bandCount > 0 && bands ? bands[band].width : 0;
}

int64_t COV_ImageInfo::GetHeight(int band) const
{
    return bandCount > 0 && bands ? bands[band].height : 0;
}

// `band` must exist, also in an empty description. The division rounds up, so a partly filled last
// block counts: a width of 1000 with blocks of 256 gives 999 / 256 + 1 = 4, and so does 1024.
int64_t COV_ImageInfo::GetNumBlocksWidth(int band) const
{
    const RE_BAND_IMAGE_INFO& b = bands[band];
    if (b.blockWidth == 0 || b.width <= 0)
        return 0;
    return (b.width - 1) / b.blockWidth + 1;
}

int64_t COV_ImageInfo::GetNumBlocksHeight(int band) const
{
    const RE_BAND_IMAGE_INFO& b = bands[band];
    if (b.blockHeight == 0 || b.height <= 0)
        return 0;
    return (b.height - 1) / b.blockHeight + 1;
}

int COV_ImageInfo::GetFirstBand(int64_t mask) const
{
    return GetNextBand(mask, -1);
}

// Pass the last result as `after` to walk through the matching bands; -1 ends the walk. A negative
// `after` starts at band 0.
int COV_ImageInfo::GetNextBand(int64_t mask, int after) const
{
    for (int i = std::max(after + 1, 0); i < bandCount; ++i)
        if (ov::RoleMatches(bands[i].role, mask))
            return i;
    return -1;
}

int COV_ImageInfo::GetBandsNumber(int64_t mask) const
{
    // A mask of -1 means all bands, counted without looking at their roles.
    if (mask == -1)
        return bandCount;
    int n = 0;
    for (int i = 0; i < bandCount; ++i)
        if (ov::RoleMatches(bands[i].role, mask))
            ++n;
    return n;
}

// Leaves exactly one alpha band: the others become plain colour bands whatever their role was. An
// index out of range changes nothing.
void COV_ImageInfo::SetAlpha(int band)
{
    if (band < 0 || band >= bandCount)
        return;
    for (int i = 0; i < bandCount; ++i)
        bands[i].role = OV_BAND_COLOR;
    bands[band].role = OV_BAND_ALPHA;
}

void COV_ImageInfo::SetEditBands(const COV_ImageInfo* source)
{
    if (!source)
        return;
    // Flags are copied for the bands both descriptions have; further bands here keep their own.
    const int n = std::min(bandCount, source->bandCount);
    for (int i = 0; i < n; ++i)
        bands[i].flags = source->bands[i].flags;
}

void COV_ImageInfo::SetBlockSize(uint32_t width, uint32_t height)
{
    for (int i = 0; i < bandCount; ++i) {
        bands[i].blockWidth = width;
        bands[i].blockHeight = height;
    }
}

// Gives all bands the same size. The georeference is not touched here; InitGeoInfo sets it up
// again from the description.
void COV_ImageInfo::SetImageSize(int64_t width, int64_t height)
{
    for (int i = 0; i < bandCount; ++i) {
        bands[i].width = width;
        bands[i].height = height;
    }
}

// ---------------------------------------------------------------- static helpers

void COV_ImageInfo::GetDefaultRange(int pixelType, double* minimum, double* maximum, int* levels)
{
    // Each output pointer may be null when the caller does not need that value.
    const ov::PixelRange r = ov::DefaultRange(static_cast<uint32_t>(pixelType));
    if (minimum)
        *minimum = r.minimum;
    if (maximum)
        *maximum = r.maximum;
    if (levels)
        *levels = r.levels;
}

// The longer side decides, and the full image counts as a level. For 1000 by 300 the logarithms
// are 9 and 8, giving 10 levels; a side below 1 counts as 0, so the result is at least 1.
int COV_ImageInfo::GetPyramidCount(int64_t width, int64_t height)
{
    const int lx = width >= 1 ? FloorLog2(width) : 0;
    const int ly = height >= 1 ? FloorLog2(height) : 0;
    return std::max(lx, ly) + 1;
}

int COV_ImageInfo::GetCurPyramid(int64_t width, int64_t height, int64_t viewWidth, int64_t viewHeight)
{
    // Each axis on its own: an image smaller than the view on one axis must not pull the
    // level of the other axis down.
    const auto level = [](int64_t size, int64_t view) {
        if (view <= 0)
            view = 1;
        if (size <= 0)
            return 0;
        return static_cast<int>(std::floor(std::log2(static_cast<double>(size) / static_cast<double>(view))));
    };
    // The larger axis level wins, and 0 keeps the result from going negative when the image is
    // smaller than the view. An image of 4000 by 300 in a view of 1000 by 800 gives 2 and -2, so
    // level 2.
    return std::max({level(width, viewWidth), level(height, viewHeight), 0});
}

// ---------------------------------------------------------------- georeference

CGeoInfo* COV_ImageInfo::InitGeoInfo()
{
    // An existing georeference is set up anew in place, so pointers to it stay valid. The returned
    // object still belongs to this description.
    if (!geoInfo)
        geoInfo = new CGeoInfo(GetApp());
    geoInfo->InitialGeoInfo(this);
    return geoInfo;
}

int COV_ImageInfo::GetPixelXY(const COV_Point3DD* geo, COV_Point64* pixel) const
{
    if (!geo || !pixel || !geoInfo)
        return 0;
    const Mapping m = MappingOf(geoInfo);
    // Adding the half pixel moves the origin to the pixel's edge before the floor. With an area
    // pixel size of 10 and the first centre at 100, x = 104 gives 0.9 and pixel 0, while x = 105
    // gives pixel 1.
    pixel->x = FloorToI64((geo->x - m.ulx + m.hx) / m.px);
    // Map y grows upwards and pixel rows grow downwards, hence the reversed difference.
    pixel->y = FloorToI64((m.uly - geo->y + m.hy) / m.py);
    // The pixel is written even when it lies outside the image; the result tells whether it is
    // inside band 0.
    return pixel->x >= 0 && pixel->x < GetWidth(0) && pixel->y >= 0 && pixel->y < GetHeight(0) ? 1 : 0;
}

void COV_ImageInfo::GetPixelRect(const COV_Rect3DD* geo, COV_Rect64* pixels) const
{
    if (!geo || !pixels || !geoInfo)
        return;
    const Mapping m = MappingOf(geoInfo);
    // The edges are not clipped to the image. Right and bottom are the pixels that contain those
    // edges, so an edge exactly on a pixel border gives the pixel after it: with size 10 and the
    // image starting at 0, 0 to 20 gives left 0 and right 2.
    pixels->left = FloorToI64((geo->left - m.ulx + m.hx) / m.px);
    pixels->right = FloorToI64((geo->right - m.ulx + m.hx) / m.px);
    pixels->top = FloorToI64((m.uly - geo->top + m.hy) / m.py);
    pixels->bottom = FloorToI64((m.uly - geo->bottom + m.hy) / m.py);
}

void COV_ImageInfo::GetPixelGeo(const COV_Point64* pixel, COV_Rect3DD* geo) const
{
    if (!geo || !pixel || !geoInfo)
        return;
    const Mapping m = MappingOf(geoInfo);
    // The reverse of GetPixelXY, giving the pixel's full extent. With area pixels of 10 and the
    // first centre at 100, pixel 2 runs from 20 + 100 - 5 = 115 to 125.
    geo->left = m.px * static_cast<double>(pixel->x) + m.ulx - m.hx;
    geo->right = geo->left + m.px;
    geo->top = m.uly - m.py * static_cast<double>(pixel->y) + m.hy;
    geo->bottom = geo->top - m.py;
}

void COV_ImageInfo::GetPixelCenterGeo(const COV_Point64* pixel, COV_Point3DD* geo) const
{
    if (!geo || !pixel || !geoInfo)
        return;
    const Mapping m = MappingOf(geoInfo);
    // The half pixel is left out because ulx and uly already are the reference point of pixel 0.
    // For pixels that are not areas this is the upper left corner GetPixelGeo gives.
    geo->x = m.px * static_cast<double>(pixel->x) + m.ulx;
    geo->y = m.uly - m.py * static_cast<double>(pixel->y);
}

// ---------------------------------------------------------------- print resolution

void COV_ImageInfo::SetPrintResolution(int unit, double x, double y)
{
    resolutionUnit = static_cast<uint16_t>(unit);
    resolutionX = x;
    resolutionY = y;
    CheckPrintResolution();
}

void COV_ImageInfo::CheckPrintResolution()
{
    // Written as a negated range test so that NaN, which fails both comparisons, counts as bad
    // too.
    const auto bad = [](double v) { return !(v >= 1e-9 && v <= 1e10); };
    // One bad axis replaces both along with the unit, since the screen values are per inch and
    // must not be mixed with a value in another unit.
    if (bad(resolutionX) || bad(resolutionY)) {
        const CPare screen = ScreenResolution(GetApp());
        resolutionX = screen.x;
        resolutionY = screen.y;
        resolutionUnit = 0;
    }
}

CPare COV_ImageInfo::GetPrintResolution(int unit) const
{
    if (unit == resolutionUnit)
        return CPare(resolutionX, resolutionY);
    // Unit 0 is per inch and unit 1 per centimetre: 100 per centimetre is asked for as 254 per
    // inch. Any other pair of units returns the stored values unconverted.
    if (unit == 0 && resolutionUnit == 1)
        return CPare(resolutionX * 2.54, resolutionY * 2.54);
    if (unit == 1 && resolutionUnit == 0)
        return CPare(resolutionX / 2.54, resolutionY / 2.54);
    return CPare(resolutionX, resolutionY);
}

// ---------------------------------------------------------------- paged record
//
//   i64 total | object-description record (s) | i32 spectrum | i32 colour mode | i32 n |
//   n band records (264 each) | i32 pyramid | i32 reserved | i32 georeference follows |
//   georeference record (g) | u16 unit, 6 zero bytes, f64 across, f64 down

int64_t COV_ImageInfo::SerializedSize(void* context)
{
    // The qualified call measures the base part alone; an unqualified one would come back to the
    // override, which calls this method.
    const int64_t s = COV_ObjectInfo::GetSerializeSize(nullptr, 0, 0, context);
    const int64_t g = geoInfo ? geoInfo->GetSerializeSize(nullptr, 0) : 0;
    // The fixed parts add up to 56 bytes, so three bands without a georeference take 56 + 3 * 264
    // = 848 bytes plus the object-description part.
    return kHeadSize + s + kBeforeBands + kBandRecordSize * bandCount + kAfterBands + g + kResolutionBlock;
}

int64_t COV_ImageInfo::GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context)
{
    // When reading, the size is the total stored at the head of the record, 0 if the head cannot
    // be reached. It is returned as stored, and ReadRecord checks it against the memory. In other
    // cases the size is computed from the present fields.
    if (memory && read) {
        if (offset < 0 || offset > memory->GetMemSize(1) - kHeadSize)
            return 0;
        const char* p = memory->Get_Ptr(offset, kHeadSize);
        int64_t total = 0;
        if (p)
            std::memcpy(&total, p, sizeof(total));
        return total;
    }
    return SerializedSize(context);
}

int64_t COV_ImageInfo::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flags)
{
    if (!memory)
        return SerializedSize(context);
    return read ? ReadRecord(memory, offset, context, flags) : WriteRecord(memory, offset, context, flags);
}

int64_t COV_ImageInfo::WriteRecord(Ckor_VirtualMem* memory, int64_t offset, void* context, int flags)
{
    if (offset < 0)
        return 0;
    const int64_t total = SerializedSize(context);
    if (total > kMaxRecord)
        return 0;
    const int64_t s = COV_ObjectInfo::GetSerializeSize(nullptr, 0, 0, context);

    // Everything after the object-description part, built first so that a georeference that
    // cannot write itself leaves the memory as it was.
    std::vector<uint8_t> tail;
    tail.reserve(static_cast<size_t>(total - kHeadSize - s));
    ov::ByteWriter w(tail);
    w.I32(spectrum);
    w.I32(colorMode);
    w.I32(bandCount);
    for (int i = 0; i < bandCount; ++i)
        ov::WriteBandRecord(w, bands[i]);
    w.I32(pyramid);
    w.I32(reserved);
    w.I32(geoInfo ? 1 : 0);
    if (geoInfo && geoInfo->WriteRecord(w) == 0)
        return 0;
    w.U16(resolutionUnit);
    w.WriteZeros(6);
    w.F64(resolutionX);
    w.F64(resolutionY);
    // The head announces `total`, so the built bytes must match it exactly; otherwise a reader
    // would look for the end in the wrong place.
    if (!w.Ok() || static_cast<int64_t>(tail.size()) != total - kHeadSize - s)
        return 0;

    char* head = memory->Get_Ptr(offset, kHeadSize);
    if (!head)
        return 0;
    std::memcpy(head, &total, sizeof(total));
    // The base writes its own part between the head and the tail. Its length must be the measured
    // s, because the tail's position depends on it.
    if (COV_ObjectInfo::Serialize(memory, offset + kHeadSize, 0, context, flags) != s)
        return 0;
    char* rest = memory->Get_Ptr(offset + kHeadSize + s, static_cast<uint32_t>(tail.size()));
    if (!rest)
        return 0;
    std::memcpy(rest, tail.data(), tail.size());
    return total;
}

int64_t COV_ImageInfo::ReadObjectPart(Ckor_VirtualMem* memory, int64_t offset, int64_t size)
{
    // The attribute record of the object-description part, read here rather than through the
    // base, whose reading asks the (overridden) GetSerializeSize for the size to map.
    if (!m_attributes || size <= 0 || size > kMaxRecord)
        return 0;
    char* bytes = memory->Get_Ptr(offset, static_cast<uint32_t>(size));
    if (!bytes)
        return 0;
    // Returns what the attribute record reports as read; the caller compares that with the size it
    // expected.
    return m_attributes->Serialize(bytes, 1, static_cast<size_t>(size));
}

int64_t COV_ImageInfo::ReadRecord(Ckor_VirtualMem* memory, int64_t offset, void* context, int)
{
    // Every count and size comes from a stored record: check them all against the record's
    // total and the memory's used size before anything of this description changes.
    const int64_t used = memory->GetMemSize(1);
    if (offset < 0 || used < kHeadSize || offset > used - kHeadSize)
        return 0;
    const int64_t total = GetSerializeSize(memory, offset, 1, context);
    const int64_t fixed = kHeadSize + kBeforeBands + kAfterBands + kResolutionBlock;
    // `used - offset` cannot overflow after the check above, which offset + total could with a
    // large stored total.
    if (total < fixed || total > kMaxRecord || total > used - offset)
        return 0;
    const int64_t s = COV_ObjectInfo::GetSerializeSize(memory, offset + kHeadSize, 1, context);
    // With s held to total - fixed, the tail has at least the 48 bytes of its own fixed parts, so
    // the sizes computed below cannot go negative.
    if (s < 0 || s > total - fixed)
        return 0;

    const int64_t tailSize = total - kHeadSize - s;
    std::vector<uint8_t> tail(static_cast<size_t>(tailSize));
    const char* p = memory->Get_Ptr(offset + kHeadSize + s, static_cast<uint32_t>(tailSize));
    if (!p)
        return 0;
    std::memcpy(tail.data(), p, tail.size());

    ov::ByteReader r(tail.data(), tail.size());
    const int32_t newSpectrum = r.I32();
    const int32_t newMode = r.I32();
    const int32_t n = r.I32();
    // The count is bounded by dividing the room that is left, before anything is allocated for it.
    // A tail of 840 bytes has room for (840 - 48) / 264 = 3 bands.
    if (!r.Ok() || n < 0 || n > (tailSize - kBeforeBands - kAfterBands - kResolutionBlock) / kBandRecordSize)
        return 0;
    std::vector<RE_BAND_IMAGE_INFO> newBands(static_cast<size_t>(n));
    for (RE_BAND_IMAGE_INFO& b : newBands)
        if (!ov::ReadBandRecord(r, b))
            return 0;
    const int32_t newPyramid = r.I32();
    const int32_t newReserved = r.I32();
    const int32_t hasGeo = r.I32();
    if (!r.Ok() || (hasGeo != 0 && hasGeo != 1))
        return 0;
    // The georeference record has no size field here: its length is what remains before the
    // resolution block, and it must be 0 when the flag says that none follows.
    const int64_t g = static_cast<int64_t>(r.Remaining()) - kResolutionBlock;
    if (g < 0 || (hasGeo == 0 && g != 0))
        return 0;
    std::unique_ptr<CGeoInfo> newGeo;
    if (hasGeo) {
        newGeo = std::make_unique<CGeoInfo>(GetApp());
        // Reading starts from a copy of the present georeference, so the present object is
        // untouched if the record turns out bad.
        if (geoInfo)
            *newGeo = *geoInfo;
        ov::ByteReader geoReader = r.Sub(static_cast<size_t>(g));
        // The record must fill its g bytes exactly; a shorter or longer one means that the layout
        // does not match.
        if (newGeo->ReadRecord(geoReader) != g || geoReader.Remaining() != 0)
            return 0;
    }
    const uint16_t newUnit = r.U16();
    r.Skip(6);
    const double newX = r.F64();
    const double newY = r.F64();
    if (!r.Ok() || r.Remaining() != 0)
        return 0;

    // The attribute record is read last: it refuses a bad record without changing anything,
    // so the whole description stays as it was.
    if (ReadObjectPart(memory, offset + kHeadSize, s) != s)
        return 0;

    if (!NewBands(static_cast<unsigned long>(n)))
        return 0;
    if (n > 0)
        std::memcpy(bands, newBands.data(), sizeof(RE_BAND_IMAGE_INFO) * static_cast<size_t>(n));
    spectrum = newSpectrum;
    colorMode = newMode;
    pyramid = newPyramid;
    reserved = newReserved;
    resolutionUnit = newUnit;
    resolutionX = newX;
    resolutionY = newY;
    // Comes after the bands and the resolution are in place, since the new georeference is set up
    // from them. A stored georeference then overwrites it; without one, a georeference that was
    // already here is kept.
    if (!geoInfo)
        InitGeoInfo();
    if (newGeo)
        *geoInfo = *newGeo;
    return total;
}
