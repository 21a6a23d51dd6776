/*
 * Checks the image description: how its bands are set up, copied, compared and queried, how pixels
 * map to ground coordinates, and how it is stored in paged memory. The first tests build
 * descriptions directly through the Init overloads and setters, then read fields and derived
 * values. The record tests share one filled-in description, write it with Serialize and read it
 * back into another object. Others spoil single fields of the stored bytes, or shorten the memory,
 * and expect the read to return 0 with the target unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "TestApp.h"
#include "core/VirtualMem.h"
#include "geo/GeoInfo.h"
#include "platform/Cp1251.h"
#include "raster/ImageInfo.h"

namespace {

// Decodes the fixed-size name field to UTF-8 so it can be compared with literals. The field size
// is passed along as the limit for reading.
std::string Name(const RE_BAND_IMAGE_INFO& b)
{
    return ov::Cp1251FieldToUtf8(b.name, sizeof(b.name));
}

TEST(ImageInfo, NewDescription)
{
    TestApp app;
    COV_ImageInfo info(&app);
    EXPECT_EQ(info.GetClassID(), 137);
    ASSERT_NE(info.GetRegisterClass(), nullptr);
    EXPECT_STREQ(info.GetRegisterClass()->GetNameClass(), "RASTER");
    EXPECT_EQ(info.bandCount, 0);
    EXPECT_EQ(info.bands, nullptr);
    // A new description has no georeference. One appears through Init, InitGeoInfo, a copy or a
    // read.
    EXPECT_EQ(info.GetGeoInfoA(), nullptr);
    EXPECT_EQ(info.pyramid, 1);
    EXPECT_EQ(info.spectrum, 0);
    EXPECT_EQ(info.resolutionUnit, 0);
    EXPECT_EQ(info.resolutionX, 0.0);
    // With no bands, sizes are answered as 0 instead of reaching into the null band array.
    EXPECT_EQ(info.GetWidth(0), 0);
    EXPECT_EQ(info.GetHeight(0), 0);

    // The object-description factory makes image descriptions for "RASTER".
    std::unique_ptr<COV_ObjectInfo> made(
        COV_ObjectInfo::CreateObjectInfo(&app, app.classes.Find("RASTER")));
    // The factory returns a base pointer, so the cast is what proves that the derived type was
    // made. The caller owns the object.
    EXPECT_NE(dynamic_cast<COV_ImageInfo*>(made.get()), nullptr);
}

// Init has several forms. Those taking a band count are called with an unsigned long, and the
// suffix keeps them apart from the form whose first argument is a colour mode.
TEST(ImageInfo, InitVariants)
{
    TestAppWithTexts t;
    {
        COV_ImageInfo info(&t.app);
        // The last argument asks for an alpha band on top of the three, so four result. Mode -1
        // leaves the colour mode to be derived from the count: three bands give RGB, and two give
        // grey further down.
        EXPECT_EQ(info.Init(3ul, OV_PIXEL_UCHAR, -1, 1), 1);
        ASSERT_EQ(info.bandCount, 4);
        EXPECT_EQ(info.colorMode, OV_COLOR_RGB);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(info.bands[i].role, 1u);
            EXPECT_EQ(info.bands[i].pixelType, 1u);
            EXPECT_EQ(info.bands[i].flags, 1u);
        }
        EXPECT_EQ(info.bands[3].role, 2u);
        EXPECT_NE(info.GetGeoInfoA(), nullptr);
    }
    {
        COV_ImageInfo info(&t.app);
        EXPECT_EQ(info.Init(2ul, OV_PIXEL_FLOAT, -1, 0), 1);
        EXPECT_EQ(info.colorMode, OV_COLOR_GRAY);
        EXPECT_EQ(info.bandCount, 2);
    }
    {
        COV_ImageInfo info(&t.app);
        // This form returns the number of bands made, where the count form returns 1. LAB gives 3,
        // and CMYK with alpha gives 4 + 1 = 5.
        EXPECT_EQ(info.Init(OV_COLOR_LAB, 0), 3);
        EXPECT_EQ(info.colorMode, OV_COLOR_LAB);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(info.bands[i].pixelType, 1u);
            EXPECT_EQ(info.bands[i].statistics.minimum, 0.0);
            EXPECT_EQ(info.bands[i].statistics.maximum, 255.0);
        }
        EXPECT_EQ(info.Init(OV_COLOR_CMYK, 1), 5);
        EXPECT_EQ(info.bands[4].role, 2u);
        EXPECT_EQ(info.Init(7, 0), 0);
        EXPECT_EQ(info.bandCount, 5) << "a bad mode changes nothing";
        EXPECT_EQ(info.Init(0, 1), 0);
    }
    {
        COV_ImageInfo source(&t.app);
        source.Init(1ul, OV_PIXEL_SHORT, OV_COLOR_GRAY, 0);
        std::strcpy(source.bands[0].name, "one");
        source.bands[0].width = 30;
        source.spectrum = 1;
        source.SetPrintResolution(0, 300, 150);
        COV_ImageInfo info(&t.app);
        // Each new band starts as a copy of the source's band 0, so two bands come out of a
        // one-band source with the same name, type and width.
        EXPECT_EQ(info.Init(2ul, &source), 1);
        ASSERT_EQ(info.bandCount, 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Name(info.bands[i]), "one");
            EXPECT_EQ(info.bands[i].pixelType, unsigned(OV_PIXEL_SHORT));
            EXPECT_EQ(info.bands[i].width, 30);
        }
        EXPECT_EQ(info.spectrum, 1);
        EXPECT_EQ(info.resolutionX, 300.0);
        ASSERT_NE(info.GetGeoInfoA(), nullptr);
        // The georeference is a separate object, so changing or destroying one description leaves
        // the other alone.
        EXPECT_NE(info.GetGeoInfoA(), source.GetGeoInfoA());

        COV_ImageInfo plain(&t.app);
        // A null source is accepted and gives plain colour bands.
        EXPECT_EQ(plain.Init(3ul, nullptr), 1);
        EXPECT_EQ(plain.bands[2].role, 1u);
        EXPECT_EQ(plain.bands[2].flags, 1u);
    }
    {
        // A source with three colour bands: the alpha band is made from band 0.
        COV_ImageInfo source(&t.app);
        source.Init(3ul, OV_PIXEL_USHORT, OV_COLOR_RGB, 0);
        // The extra role bit makes it visible that the alpha band inherits band 0's role and has
        // the alpha bit added to it.
        source.bands[0].role = OV_BAND_COLOR | OV_ROLE_RED;
        std::strcpy(source.bands[0].name, "red");
        COV_ImageInfo info(&t.app);
        EXPECT_EQ(info.Init(&source, 1), 4);
        EXPECT_EQ(info.bands[3].role, unsigned(OV_BAND_COLOR | OV_ROLE_RED | OV_BAND_ALPHA));
        EXPECT_EQ(info.bands[3].pixelType, unsigned(OV_PIXEL_USHORT));
        EXPECT_EQ(Name(info.bands[3]), "Альфа канал");
        // A source that has an alpha band is copied as it is.
        COV_ImageInfo again(&t.app);
        EXPECT_EQ(again.Init(&info, 1), 4);
        EXPECT_EQ(again.Init(&source, 0), 3);
    }
}

TEST(ImageInfo, CopiesAreDeepAndComparisonIgnoresNames)
{
    TestApp app;
    // Held by pointer so that the source can be destroyed before its duplicate is examined.
    auto source = std::make_unique<COV_ImageInfo>(&app);
    source->Init(3ul, OV_PIXEL_UCHAR, OV_COLOR_RGB, 0);
    source->SetImageSize(300, 200);
    source->GetGeoInfoA()->upperLeftX = 123.0;
    source->reserved2 = 77;

    COV_ImageInfo copy(&app);
    copy = *source;
    EXPECT_NE(copy.bands, source->bands);
    EXPECT_EQ(std::memcmp(copy.bands, source->bands, 3 * sizeof(RE_BAND_IMAGE_INFO)), 0);
    ASSERT_NE(copy.GetGeoInfoA(), nullptr);
    EXPECT_NE(copy.GetGeoInfoA(), source->GetGeoInfoA());
    EXPECT_EQ(copy.GetGeoInfoA()->upperLeftX, 123.0);
    EXPECT_EQ(copy.reserved2, 0) << "the word at offset 56 is not copied";
    EXPECT_EQ(copy.operator==(*source), 1);

    std::strcpy(copy.bands[1].name, "other");
    copy.bands[2].blockWidth = 7;
    EXPECT_EQ(copy.operator==(*source), 1) << "names and block sizes are not compared";
    // Unlike names and block sizes, the band height takes part in the comparison.
    copy.bands[2].height = 201;
    EXPECT_EQ(copy.operator==(*source), 0);

    std::unique_ptr<COV_ObjectInfo> dup(source->Dublicate());
    // Destroying the source first means that bands or a georeference still shared with it would be
    // found dangling in the checks below.
    source.reset();
    auto* image = dynamic_cast<COV_ImageInfo*>(dup.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->bandCount, 3);
    EXPECT_EQ(image->GetWidth(2), 300);
    EXPECT_EQ(image->GetGeoInfoA()->upperLeftX, 123.0);

    // A source without a georeference leaves the target's own.
    COV_ImageInfo bare(&app);
    COV_ImageInfo target(&app);
    target.Init(1ul, 1, 1, 0);
    CGeoInfo* kept = target.GetGeoInfoA();
    target = bare;
    // The target keeps the very same georeference object, while its band list is replaced by the
    // source's empty one.
    EXPECT_EQ(target.GetGeoInfoA(), kept);
    EXPECT_EQ(target.bandCount, 0);

    // Through the base interface.
    COV_ObjectInfo& asBase = target;
    // Assignment and comparison through base references must still reach the image version, or the
    // bands would not be carried over.
    asBase = static_cast<const COV_ObjectInfo&>(*image);
    EXPECT_EQ(target.bandCount, 3);
    EXPECT_EQ(asBase == static_cast<const COV_ObjectInfo&>(*image), 1);
    COV_ObjectInfo plain(&app, "VECTOR", -1);
    // A description of another class compares as different.
    EXPECT_EQ(asBase == plain, 0);
}

TEST(ImageInfo, BandQueriesAndSetters)
{
    TestApp app;
    COV_ImageInfo info(&app);
    info.Init(4ul, OV_PIXEL_CDOUBLE, OV_COLOR_RGB, 0);
    info.bands[0].role = OV_BAND_COLOR | OV_ROLE_RED;
    info.bands[1].role = OV_BAND_ALPHA;
    info.bands[2].role = OV_BAND_COLOR | OV_ROLE_BLUE;
    info.bands[3].role = 0;
    EXPECT_EQ(info.GetFirstBand(OV_BAND_COLOR), 0);
    // The search starts after the given index: from 0 it passes the alpha band at 1 and finds 2.
    // When nothing is left it answers -1.
    EXPECT_EQ(info.GetNextBand(OV_BAND_COLOR, 0), 2);
    EXPECT_EQ(info.GetNextBand(OV_BAND_COLOR, 2), -1);
    EXPECT_EQ(info.GetFirstBand(OV_BAND_ALPHA), 1);
    EXPECT_EQ(info.GetFirstBand(OV_ROLE_GREEN), -1);
    // A mask of -1 accepts any band, including band 3 whose role is 0 and which no bit test could
    // match.
    EXPECT_EQ(info.GetFirstBand(-1), 0);
    EXPECT_EQ(info.GetNextBand(-1, 2), 3);
    EXPECT_EQ(info.GetBandsNumber(-1), 4);
    EXPECT_EQ(info.GetBandsNumber(OV_BAND_COLOR), 2);
    // One shared bit is enough for a match, so red and blue are both counted though neither band
    // has both bits.
    EXPECT_EQ(info.GetBandsNumber(OV_ROLE_RED | OV_ROLE_BLUE), 2);

    info.SetImageSize(301, 199);
    info.SetBlockSize(128, 64);
    // Block counts round up so that partial blocks are included: 301 / 128 becomes 3 and 199 / 64
    // becomes 4.
    EXPECT_EQ(info.GetNumBlocksWidth(3), 3);
    EXPECT_EQ(info.GetNumBlocksHeight(3), 4);
    const RE_BLOCK_INFO block = info.GetBlockInfo(2);
    // A complex double takes 16 bytes, so a row of a block is 2048 bytes and a block of 64 rows is
    // 131072.
    EXPECT_EQ(block.rowBytes, 128u * 16u);
    EXPECT_EQ(block.blockBytes, 128u * 16u * 64u);
    EXPECT_EQ(info.GetPixelSize(1), 16u);
    info.SetBlockSize(0, 0);
    // A block size of 0 answers 0 blocks instead of dividing by zero.
    EXPECT_EQ(info.GetNumBlocksWidth(0), 0);

    // The chosen band gets the plain alpha role and the others the plain colour role, so the red
    // and blue bits set above are lost.
    info.SetAlpha(2);
    EXPECT_EQ(info.bands[0].role, 1u);
    EXPECT_EQ(info.bands[2].role, 2u);
    info.SetAlpha(4);
    EXPECT_EQ(info.bands[2].role, 2u) << "a band outside changes nothing";

    COV_ImageInfo flags(&app);
    flags.Init(2ul, 1, 1, 0);
    flags.bands[0].flags = 0;
    flags.bands[1].flags = 5;
    // The source describes two bands of four, so the first two take its flags and the rest keep
    // theirs.
    info.SetEditBands(&flags);
    EXPECT_EQ(info.bands[0].flags, 0u);
    EXPECT_EQ(info.bands[1].flags, 5u);
    EXPECT_EQ(info.bands[2].flags, 1u);

    double lo = 1, hi = 1;
    int levels = 0;
    COV_ImageInfo::GetDefaultRange(OV_PIXEL_CHAR, &lo, &hi, &levels);
    // The signed char default is symmetric and starts at -127, not at the type's lowest value of
    // -128.
    EXPECT_EQ(lo, -127.0);
    EXPECT_EQ(hi, 127.0);
    EXPECT_EQ(levels, 256);
    // The level count is optional and may be null. The default range of the 32-bit type stops at
    // 65535, far below what it can hold.
    COV_ImageInfo::GetDefaultRange(OV_PIXEL_ULONG, &lo, &hi, nullptr);
    EXPECT_EQ(hi, 65535.0);
}

TEST(ImageInfo, PyramidLevels)
{
    struct Count {
        int64_t w, h;
        int levels;
    };
    // The count is the number of halvings, rounding down, that take the longer side to 1, plus one
    // for the full size. 1024 needs 10 halvings, so 11 levels, while 1023 needs 9, so 10. An empty
    // image still has one level.
    for (const Count& c : {Count{1, 1, 1}, Count{1024, 300, 11}, Count{1023, 300, 10}, Count{1000, 1, 10},
                           Count{300, 200, 9}, Count{2, 1, 2}, Count{int64_t(1) << 40, 5, 41}, Count{0, 0, 1}}) {
        EXPECT_EQ(COV_ImageInfo::GetPyramidCount(c.w, c.h), c.levels) << c.w << "x" << c.h;
    }
    struct Level {
        int64_t w, h, vw, vh;
        int level;
    };
    // The level is the number of whole halvings that keep the longer relative side at least as
    // large as the view. 8000 / 1000 = 8 gives 3, and 1999 / 1000 stays below 2 and gives 0.
    const Level levels[] = {
        {8000, 6000, 1000, 1000, 3},
        {8000, 100, 1000, 1000, 3},  // smaller than the view on one axis only
        {100, 8000, 1000, 1000, 3},
        {100, 100, 1000, 1000, 0},
        {1000, 1000, 1000, 1000, 0},
        {1999, 10, 1000, 1000, 0},
        {2000, 10, 1000, 1000, 1},
        {16, 16, 0, -5, 4},          // a view size of 0 or less counts as 1
        {0, 0, 10, 10, 0},
    };
    for (const Level& l : levels)
        EXPECT_EQ(COV_ImageInfo::GetCurPyramid(l.w, l.h, l.vw, l.vh), l.level)
            << l.w << "x" << l.h << " in " << l.vw << "x" << l.vh;
}

TEST(ImageInfo, PrintResolution)
{
    TestApp app;
    COV_ImageInfo info(&app);
    info.SetPrintResolution(0, 300, 300);
    const CPare perCm = info.GetPrintResolution(1);
    // Unit 0 is per inch and unit 1 per centimetre: 300 / 2.54 = 118.11.
    EXPECT_NEAR(perCm.x, 118.11023622, 1e-8);
    EXPECT_EQ(info.GetPrintResolution(0).x, 300.0);
    // A unit that is neither 0 nor 1 is answered like per inch.
    EXPECT_EQ(info.GetPrintResolution(5).y, 300.0);

    info.SetPrintResolution(1, 100, 50);
    EXPECT_EQ(info.resolutionUnit, 1);
    EXPECT_DOUBLE_EQ(info.GetPrintResolution(0).x, 254.0);
    EXPECT_DOUBLE_EQ(info.GetPrintResolution(0).y, 127.0);

    // Out-of-range values become the screen's (72 per inch without a screen).
    for (double bad : {0.0, 1e-10, 2e10, -5.0, std::nan("")}) {
        // One bad axis is enough to replace both, so the valid 100 is dropped as well and the unit
        // returns to per inch.
        info.SetPrintResolution(1, 100, bad);
        EXPECT_EQ(info.resolutionUnit, 0);
        EXPECT_EQ(info.resolutionX, 72.0);
        EXPECT_EQ(info.resolutionY, 72.0);
    }
    // The fallback must also work for a description made without an application.
    COV_ImageInfo alone(nullptr);
    alone.SetPrintResolution(0, 0, 0);
    EXPECT_EQ(alone.resolutionX, 72.0);
}

TEST(ImageInfo, GeoreferenceFromTheImage)
{
    TestApp app;
    COV_ImageInfo info(&app);
    info.Init(1ul, 1, 1, 0);
    info.SetImageSize(300, 200);
    info.SetPrintResolution(0, 254, 127);
    // The returned pointer is the description's own object, not a copy for the caller to delete.
    CGeoInfo* geo = info.InitGeoInfo();
    ASSERT_EQ(geo, info.GetGeoInfoA());
    EXPECT_EQ(geo->upperLeftX, 0.0);
    EXPECT_EQ(geo->upperLeftY, 0.0);
    // Without real coordinates the ground unit is the centimetre on paper: 254 per inch is 100 per
    // centimetre, so a pixel is 0.01 wide, and 127 per inch gives 0.02.
    EXPECT_DOUBLE_EQ(geo->pixelWidth, 0.01);
    EXPECT_DOUBLE_EQ(geo->pixelHeight, 0.02);
    // The lower right corner refers to the last pixel, index 299 and not 300. Y falls as rows go
    // down, hence the minus sign below.
    EXPECT_DOUBLE_EQ(geo->lowerRightX, 299 * 0.01);
    EXPECT_DOUBLE_EQ(geo->lowerRightY, -199 * 0.02);
}

// For the area kind the upper-left coordinate is the centre of the first pixel, so cells begin
// half a pixel before it: column = floor((x - 95) / 10) and row = floor((202.5 - y) / 5). For the
// point kind there is no half-pixel shift.
TEST(ImageInfo, PixelMapping)
{
    TestApp app;
    COV_ImageInfo info(&app);
    info.Init(1ul, 1, 1, 0);
    info.SetImageSize(30, 20);
    CGeoInfo* geo = info.InitGeoInfo();
    geo->upperLeftX = 100.0;
    geo->upperLeftY = 200.0;
    geo->pixelWidth = 10.0;
    geo->pixelHeight = 5.0;

    struct Case {
        int kind;
        double x, y;
        int64_t column, row;
        int inside;
    };
    // Rounding goes down and not towards zero, so 94.999 falls in column -1 instead of 0. Right
    // and lower cell edges belong to the next pixel: x = 395 is column 30, already outside.
    // Coordinates too large for 64 bits are held at the largest value.
    const Case cases[] = {
        {OV_PIXEL_AREA, 100.0, 200.0, 0, 0, 1},
        {OV_PIXEL_AREA, 95.0, 202.5, 0, 0, 1},    // the cell's upper-left corner
        {OV_PIXEL_AREA, 94.999, 200.0, -1, 0, 0},
        {OV_PIXEL_AREA, 394.9, 102.6, 29, 19, 1},
        {OV_PIXEL_AREA, 395.0, 200.0, 30, 0, 0},
        {OV_PIXEL_AREA, 100.0, 102.5, 0, 20, 0},
        {OV_PIXEL_POINT, 100.0, 200.0, 0, 0, 1},
        {OV_PIXEL_POINT, 99.9, 200.1, -1, -1, 0},
        {OV_PIXEL_POINT, 109.99, 195.01, 0, 0, 1},
        {OV_PIXEL_AREA, 1e300, -1e300, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.x << "," << c.y);
        geo->pixelKind = c.kind;
        const COV_Point3DD point(c.x, c.y, 0);
        // The marker values show that the pixel is filled in even when the point lies outside the
        // image.
        COV_Point64 pixel(-77, -77);
        EXPECT_EQ(info.GetPixelXY(&point, &pixel), c.inside);
        EXPECT_EQ(pixel.x, c.column);
        EXPECT_EQ(pixel.y, c.row);
    }

    geo->pixelKind = OV_PIXEL_AREA;
    const COV_Point64 p(2, 3);
    COV_Rect3DD cell;
    info.GetPixelGeo(&p, &cell);
    // Column 2 is centred on 100 + 2 * 10 = 120, so its cell runs from 115 to 125. Row 3 is
    // centred on 200 - 3 * 5 = 185 and runs from 187.5 down to 182.5.
    EXPECT_DOUBLE_EQ(cell.left, 115.0);
    EXPECT_DOUBLE_EQ(cell.right, 125.0);
    EXPECT_DOUBLE_EQ(cell.top, 187.5);
    EXPECT_DOUBLE_EQ(cell.bottom, 182.5);
    COV_Point3DD centre;
    info.GetPixelCenterGeo(&p, &centre);
    EXPECT_DOUBLE_EQ(centre.x, 120.0);
    EXPECT_DOUBLE_EQ(centre.y, 185.0);

    geo->pixelKind = OV_PIXEL_POINT;
    info.GetPixelGeo(&p, &cell);
    // For the point kind the cell begins at the coordinate itself, so the left and top edges equal
    // the centre found above.
    EXPECT_DOUBLE_EQ(cell.left, 120.0);
    EXPECT_DOUBLE_EQ(cell.top, 185.0);

    // Field by field, neither clipped nor reordered.
    geo->pixelKind = OV_PIXEL_AREA;
    COV_Rect3DD area(394.9, 90.0, 96.0, 202.0);
    COV_Rect64 pixels;
    info.GetPixelRect(&area, &pixels);
    // Left comes from 394.9 and right from 96, so left stays the larger. Top is (202.5 - 90) / 5 =
    // 22.5, row 22, although the image ends at row 19.
    EXPECT_EQ(pixels.left, 29);
    EXPECT_EQ(pixels.right, 0);
    EXPECT_EQ(pixels.top, 22);
    EXPECT_EQ(pixels.bottom, 0);
}

// ---- paged record

struct Record {
    CVirtualMem memory;
    int64_t offset = 100;
};

// Fills a description with values that differ from the defaults and from band to band, so a field
// that is lost or mixed up when storing shows in a comparison.
void MakeThreeBandDescription(COV_ImageInfo& info, bool withGeo)
{
    info.Init(3ul, OV_PIXEL_FLOAT, OV_COLOR_HSB, 0);
    info.SetImageSize(301, 199);
    info.SetBlockSize(45, 37);
    for (int i = 0; i < 3; ++i) {
        std::snprintf(info.bands[i].name, sizeof(info.bands[i].name), "b%d", i);
        info.bands[i].statistics = {1.0 * i, 2.0, 3.0, 4.0, 5.0, 6.0};
        info.bands[i].position = 65536 * i;
        info.bands[i].background = -i;
    }
    info.spectrum = 1;
    info.pyramid = 0;
    info.reserved = 9;
    info.SetPrintResolution(1, 40, 80);
    if (withGeo) {
        info.GetGeoInfoA()->upperLeftX = 500005;
        info.GetGeoInfoA()->pixelWidth = 10;
        info.GetGeoInfoA()->pixelKind = OV_PIXEL_POINT;
    } else {
        // The description owns its georeference, so it is deleted here, and the pointer must be
        // cleared to keep it from being used or freed again.
        delete info.geoInfo;
        info.geoInfo = nullptr;
    }
}

TEST(ImageInfoRecord, RoundTripAndSize)
{
    for (bool withGeo : {true, false}) {
        SCOPED_TRACE(withGeo);
        TestApp app;
        COV_ImageInfo info(&app);
        MakeThreeBandDescription(info, withGeo);
        const int64_t s = info.COV_ObjectInfo::GetSerializeSize(nullptr, 0, 0, nullptr);
        const int64_t g = withGeo ? info.GetGeoInfoA()->GetSerializeSize(nullptr, 0) : 0;
        EXPECT_GT(s, 0);
        // The record is the 8-byte total, the base part of s bytes, a 12-byte head ending in the
        // band count, three bands of 264 bytes, a 12-byte head ending in the georeference flag,
        // the georeference if there is one, and 24 bytes of print resolution.
        const int64_t expected = 8 + s + 12 + 792 + 12 + g + 24;
        // Without memory nothing is written and the call just returns the size the record would
        // take.
        EXPECT_EQ(info.Serialize(nullptr, 0, 0, nullptr, 0), expected);
        EXPECT_EQ(info.GetSerializeSize(nullptr, 0, 0, nullptr), expected);

        CVirtualMem memory;
        ASSERT_NE(memory.InitMemory(4096, nullptr, nullptr, 1), 0);
        // A start other than 0 shows that positions are counted from the start of the record and
        // not from the start of the memory.
        const int64_t offset = 100;
        ASSERT_EQ(info.Serialize(&memory, offset, 0, nullptr, 0), expected);
        // Given the memory, the size is taken from the stored record, so it must agree with what
        // was written.
        EXPECT_EQ(info.GetSerializeSize(&memory, offset, 1, nullptr), expected);
        const char* bytes = memory.Get_Ptr(offset, static_cast<uint32_t>(expected));
        int64_t storedTotal;
        // The bytes are copied out because offset 100 is not a multiple of 8 and the number may
        // not be aligned.
        std::memcpy(&storedTotal, bytes, 8);
        EXPECT_EQ(storedTotal, expected);
        int32_t n;
        std::memcpy(&n, bytes + 8 + s + 8, 4);
        EXPECT_EQ(n, 3);
        const char* resolution = bytes + expected - 24;
        uint16_t unit;
        std::memcpy(&unit, resolution, 2);
        EXPECT_EQ(unit, 1);
        // The unit takes two bytes and the doubles after it start at byte 8, which leaves six
        // bytes to be cleared so that equal descriptions give equal records.
        for (int i = 2; i < 8; ++i)
            EXPECT_EQ(resolution[i], 0) << "alignment bytes are written as zero";

        COV_ImageInfo back(&app);
        ASSERT_EQ(back.Serialize(&memory, offset, 1, nullptr, 0), expected);
        ASSERT_EQ(back.bandCount, 3);
        EXPECT_EQ(std::memcmp(back.bands, info.bands, 3 * sizeof(RE_BAND_IMAGE_INFO)), 0);
        EXPECT_EQ(back.colorMode, OV_COLOR_HSB);
        EXPECT_EQ(back.spectrum, 1);
        EXPECT_EQ(back.pyramid, 0);
        EXPECT_EQ(back.reserved, 9);
        EXPECT_EQ(back.resolutionUnit, 1);
        EXPECT_EQ(back.resolutionX, 40.0);
        EXPECT_EQ(back.resolutionY, 80.0);
        // Reading always leaves a georeference: the stored one, or one made for the image.
        ASSERT_NE(back.GetGeoInfoA(), nullptr);
        if (withGeo) {
            EXPECT_TRUE(*back.GetGeoInfoA() == *info.GetGeoInfoA());
        } else {
            EXPECT_EQ(back.GetGeoInfoA()->upperLeftX, 0.0);
            // The substitute follows from the stored resolution: 40 pixels per centimetre make a
            // pixel 0.025 wide.
            EXPECT_DOUBLE_EQ(back.GetGeoInfoA()->pixelWidth, 1.0 / 40.0);
        }
    }
}

// Writes a description, lets `mutate` spoil the stored bytes, and checks that reading refuses
// the record and leaves the target as it was.
void ExpectRefused(const std::function<void(char* record, int64_t s, int64_t total, CVirtualMem& memory)>& mutate,
                   const char* what)
{
    SCOPED_TRACE(what);
    TestApp app;
    COV_ImageInfo info(&app);
    MakeThreeBandDescription(info, true);
    CVirtualMem memory;
    ASSERT_NE(memory.InitMemory(8192, nullptr, nullptr, 1), 0);
    const int64_t total = info.Serialize(&memory, 0, 0, nullptr, 0);
    ASSERT_GT(total, 0);
    // The length of the base part is handed to the callback, since the fields after it have no
    // fixed position.
    const int64_t s = info.COV_ObjectInfo::GetSerializeSize(nullptr, 0, 0, nullptr);
    mutate(memory.Get_Ptr(0, static_cast<uint32_t>(total)), s, total, memory);

    COV_ImageInfo target(&app);
    // The target begins with known contents, so a read that stored some fields before failing
    // would be noticed.
    target.Init(1ul, OV_PIXEL_UCHAR, OV_COLOR_GRAY, 0);
    target.bands[0].width = 5;
    CGeoInfo* geo = target.GetGeoInfoA();
    EXPECT_EQ(target.Serialize(&memory, 0, 1, nullptr, 0), 0);
    EXPECT_EQ(target.bandCount, 1);
    EXPECT_EQ(target.bands[0].width, 5);
    EXPECT_EQ(target.colorMode, OV_COLOR_GRAY);
    // The same pointer shows that the georeference was neither replaced nor recreated.
    EXPECT_EQ(target.GetGeoInfoA(), geo);
    EXPECT_EQ(target.resolutionX, 0.0);
}

// Copies the value byte by byte, because the fields to overwrite can lie at unaligned addresses.
template <class T>
void Put(char* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

// Each case changes one field and leaves the rest valid, so a refusal can be traced to that field.
// The record has to agree with itself: the parts must add up to exactly the stored total.
TEST(ImageInfoRecord, BadRecordsAreRefused)
{
    ExpectRefused([](char* r, int64_t, int64_t total, CVirtualMem&) { Put<int64_t>(r, total + 1); }, "total too large");
    ExpectRefused([](char* r, int64_t, int64_t total, CVirtualMem&) { Put<int64_t>(r, total - 1); }, "total too small");
    ExpectRefused([](char* r, int64_t, int64_t, CVirtualMem&) { Put<int64_t>(r, int64_t(1) << 40); }, "huge total");
    ExpectRefused([](char* r, int64_t, int64_t, CVirtualMem&) { Put<int64_t>(r, -8); }, "negative total");
    // The band count sits 8 bytes into the head after the base part. A count of 4 would take 264
    // bytes that belong to the following parts, and a count of 2 would leave 264 over.
    ExpectRefused([](char* r, int64_t s, int64_t, CVirtualMem&) { Put<int32_t>(r + 8 + s + 8, 4); }, "one band more");
    ExpectRefused([](char* r, int64_t s, int64_t, CVirtualMem&) { Put<int32_t>(r + 8 + s + 8, 2); }, "one band less");
    ExpectRefused([](char* r, int64_t s, int64_t, CVirtualMem&) { Put<int32_t>(r + 8 + s + 8, -1); }, "negative count");
    // This count times 264 bytes does not fit in 32 bits, so a size check done in 32 bits could
    // wrap round and let it pass.
    ExpectRefused([](char* r, int64_t s, int64_t, CVirtualMem&) { Put<int32_t>(r + 8 + s + 8, 0x7fffffff); },
                  "huge count");
    // With the flag at 0 the georeference bytes are still there but no longer accounted for, so
    // the total does not match.
    ExpectRefused([](char* r, int64_t s, int64_t, CVirtualMem&) { Put<int32_t>(r + 28 + s + 792, 0); },
                  "georeference flag cleared");
    ExpectRefused([](char* r, int64_t s, int64_t, CVirtualMem&) { Put<int32_t>(r + 28 + s + 792, 2); },
                  "georeference flag 2");
    // The georeference part begins with its own size, which here contradicts the space the record
    // has for it.
    ExpectRefused([](char* r, int64_t s, int64_t, CVirtualMem&) { Put<int32_t>(r + 32 + s + 792, 12); },
                  "georeference size spoiled");
    // The base part begins with its size as well. A claim of 1 GiB runs far past the end of the
    // record.
    ExpectRefused([](char* r, int64_t, int64_t, CVirtualMem&) { Put<int32_t>(r + 8, 1 << 30); },
                  "description part too large");
}

TEST(ImageInfoRecord, RecordBeyondTheUsedMemoryIsRefused)
{
    TestApp app;
    COV_ImageInfo info(&app);
    MakeThreeBandDescription(info, false);
    CVirtualMem memory;
    ASSERT_NE(memory.InitMemory(4096, nullptr, nullptr, 1), 0);
    const int64_t total = info.Serialize(&memory, 0, 0, nullptr, 0);
    ASSERT_GT(total, 0);
    // The stored total is still correct, so it is the limit of the memory in use that must stop
    // the read.
    ASSERT_EQ(memory.Resize(total - 1), OV_VM_RAM);  // the last byte is no longer in use
    COV_ImageInfo target(&app);
    EXPECT_EQ(target.Serialize(&memory, 0, 1, nullptr, 0), 0);
    // Four bytes before the end there is no room for the 8-byte total, so the size cannot even be
    // read and the answer is 0.
    EXPECT_EQ(target.GetSerializeSize(&memory, memory.GetMemSize(1) - 4, 1, nullptr), 0);
    // A negative offset is refused in the same way, and the target stays without bands after all
    // three calls.
    EXPECT_EQ(target.Serialize(&memory, -1, 1, nullptr, 0), 0);
    EXPECT_EQ(target.bandCount, 0);
}

}  // namespace
