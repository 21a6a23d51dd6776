// The image-size command: its stored argument record, the model's rules and texts, program
// calls with and without the georeferenced extent, and a cancelled resample.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ImageSizeArguments.h"
#include "ImageSizeModel.h"
#include "ImageTestSupport.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"

using imagefx::SizeField;

namespace {

// Builds the stored form by hand: size word at byte 0, X scale at 4, Y scale at 12, kind at 20,
// keep flag at 24. The fields are packed without padding, which leaves the doubles unaligned,
// hence memcpy at fixed offsets.
std::vector<uint8_t> Record(uint32_t size, double sx, double sy, int32_t kind, uint8_t keep)
{
    std::vector<uint8_t> bytes(25);
    std::memcpy(bytes.data(), &size, 4);
    std::memcpy(bytes.data() + 4, &sx, 8);
    std::memcpy(bytes.data() + 12, &sy, 8);
    std::memcpy(bytes.data() + 20, &kind, 4);
    bytes[24] = keep;
    return bytes;
}

// Runs the command as a program call. The record is passed by address and the command writes to
// it, so callers can inspect it afterwards and must set again what they depend on.
bool RunProgram(ImageWorld& world, Carg_IMAGESIZE_DATA& args)
{
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = &args;
    param.callMode = OV_CALL_PROGRAM;
    return world.Run("ImageSize", &param);
}

}  // namespace

TEST(ImageSizeArguments, StoredRecord)
{
    Carg_IMAGESIZE_DATA a;
    // With a null buffer both calls only report the length, so a caller can size its buffer first.
    EXPECT_EQ(a.GetSerializeSize(nullptr, 0), 25);
    EXPECT_EQ(a.Serialize(nullptr, 0), 25);
    uint8_t bytes[25];
    ASSERT_EQ(a.Serialize(bytes, 0), 25);
    // A fresh record holds 100 % on both axes, kind -1 and keep 0.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 25), Record(25, 100.0, 100.0, -1, 0));
    EXPECT_EQ(a.ToString(), "X: 100%, Y: 100%");
    // Numbers are shown with six significant digits and no trailing zeros: 33.3333, but plain 100.
    a.scaleX = 100.0 / 3;
    EXPECT_EQ(a.ToString(), "X: 33.3333%, Y: 100%");

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool read;
        int kind;
        uint8_t keep;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two kinds of bad input are told apart. A wrong size word or a scale that is not finite
    // refuses the whole record; an unknown kind falls back to -1 and any nonzero keep byte becomes
    // 1, and the record still counts as read.
    const Case cases[] = {
        {"good", Record(25, 50, 25, 2, 0), true, 2, 0},
        {"size word 24", Record(24, 50, 25, 2, 0), false, -1, 0},
        {"not a number", Record(25, nan, 25, 2, 0), false, -1, 0},
        {"infinite", Record(25, 50, INFINITY, 2, 0), false, -1, 0},
        {"kind 9", Record(25, 50, 25, 9, 0), true, -1, 0},
        {"keep 7", Record(25, 50, 25, 1, 7), true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Carg_IMAGESIZE_DATA b;
        EXPECT_EQ(b.ReadRecord(c.bytes.data(), c.bytes.size()), c.read ? 1 : 0);
        // A refused record leaves the defaults. In the infinite case the X scale of 50 is valid,
        // yet 100 stays, so both scales have to be checked before either is stored.
        EXPECT_EQ(b.scaleX, c.read ? 50.0 : 100.0);
        EXPECT_EQ(b.interpolation, c.kind);
        EXPECT_EQ(b.keepGeoCoordinates, c.keep);
    }
    // Short and long stored records are refused before anything is read.
    Carg_IMAGESIZE_DATA c;
    const std::vector<uint8_t> good = Record(25, 50, 25, 2, 0);
    // Three bytes cannot even hold the size word; 24 bytes lack just the keep flag.
    EXPECT_EQ(c.ReadRecord(good.data(), 3), 0);
    EXPECT_EQ(c.ReadRecord(good.data(), 24), 0);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // The size word still says 25 here, so the length passed in must match as well as the word.
    EXPECT_EQ(c.ReadRecord(longer.data(), longer.size()), 0);
    EXPECT_EQ(c.scaleX, 100.0);
}

TEST(ImageSizeModel, TextsAndRules)
{
    ImageWorld world;
    const int index = world.AddRaster(1001, 600, 1, OV_PIXEL_UCHAR);
    imagefx::ImageSizeModel model(&world.kor, world.doc.get(), index, nullptr, true, true);
    ASSERT_TRUE(model.Start());
    EXPECT_EQ(model.GetText(SizeField::Width), "1001");
    // Unit 1 shows the width as a percentage of the original, unit 0 as pixels.
    model.SetWidthUnit(1);
    EXPECT_EQ(model.GetText(SizeField::Width), "100.00");
    model.SetText(SizeField::Width, "50");
    model.WidthEdited();
    // 50 % of 1001 is 500.5, cut to 500. The height follows the width already cut: 600 * 500 /
    // 1001 is 299.7, cut to 299, where half of 600 would have been 300.
    EXPECT_EQ(model.NewWidth(), 500);
    EXPECT_EQ(model.NewHeight(), 299);
    EXPECT_EQ(model.GetText(SizeField::Height), "299");

    // Without resampling the pixel count comes back; the document width sets both pixel sizes.
    model.SetResample(false);
    EXPECT_EQ(model.NewWidth(), 1001);
    EXPECT_EQ(model.NewHeight(), 600);
    // 2002 map units over 1001 pixels make 2.0 per pixel; the pixel height follows to keep the
    // pixels square.
    model.SetText(SizeField::DocumentWidth, "2002");
    model.DocumentWidthEdited();
    EXPECT_EQ(model.NewWidth(), 1001);
    EXPECT_DOUBLE_EQ(model.WorkGeo()->pixelWidth, 2.0);
    EXPECT_DOUBLE_EQ(model.WorkGeo()->pixelHeight, 2.0);

    // Keeping the georeferenced extent forces resampling; a new width changes the pixel size.
    model.SetKeepGeoCoordinates(true);
    EXPECT_TRUE(model.Resample());
    model.SetWidthUnit(0);
    model.SetText(SizeField::Width, "500");
    model.WidthEdited();
    // The extent is the raster's original 1001 units and not the 2002 typed before, so 500 pixels
    // are 2.002 units wide each.
    EXPECT_DOUBLE_EQ(model.WorkGeo()->pixelWidth, 1001.0 / 500);
}

TEST(ImageSizeModel, SizeAndResolutionTexts)
{
    ImageWorld world;
    const int index = world.AddRaster(1000, 1000, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    CGeoInfo* geo = world.Raster(index)->GetGeoInfoA();
    geo->GetGeoProjection()->SetUnit(10002);
    geo->pixelWidth = geo->pixelHeight = 0.0254;
    // The lower-right corner depends on the pixel size, so it is brought into line after the size
    // changes and before the model reads the georeference.
    geo->CheckLowerRight(1000, 1000);
    imagefx::ImageSizeModel model(&world.kor, world.doc.get(), index, nullptr, true, true);
    ASSERT_TRUE(model.Start());
    // 1000 * 1000 pixels * 3 bands of one byte are 3,000,000 bytes; divided by 1,048,576 that is
    // 2.861.
    EXPECT_EQ(model.GetText(SizeField::FileSize), "2.861");
    EXPECT_EQ(model.GetText(SizeField::Resolution), "100");
    model.SetResolutionUnit(9001);
    // The same density per metre: 100 pixels in 0.0254 m are 3937.01 in one metre.
    EXPECT_EQ(model.GetText(SizeField::Resolution), "3937.01");
    model.SetResolutionUnit(10003);
    model.SetText(SizeField::Resolution, "0");
    // Leaving the field returns true when the text was unusable and has been replaced, here by
    // 300, and false when it was accepted.
    EXPECT_TRUE(model.ResolutionLeft());
    EXPECT_EQ(model.GetText(SizeField::Resolution), "300");
    model.SetText(SizeField::Resolution, "150");
    EXPECT_FALSE(model.ResolutionLeft());
}

TEST(ImageSizeModel, OkRefusesWhatCannotBeApplied)
{
    ImageWorld world;
    const int index = world.AddRaster(20, 10, 1, OV_PIXEL_UCHAR);
    imagefx::ImageSizeModel model(&world.kor, world.doc.get(), index, nullptr, true, true);
    ASSERT_TRUE(model.Start());
    EXPECT_TRUE(model.CheckOk().ok);
    model.SetText(SizeField::Height, "0");
    model.HeightEdited();
    EXPECT_FALSE(model.CheckOk().ok);
    // A valid height is put back first, so that the next refusal can come only from the pixel
    // width.
    model.SetText(SizeField::Height, "10");
    model.HeightEdited();
    model.SetResample(false);
    model.SetText(SizeField::PixelWidth, "0");
    model.PixelWidthEdited();
    const imagefx::SizeCheck check = model.CheckOk();
    EXPECT_FALSE(check.ok);
    EXPECT_TRUE(check.inPanel);
    // Huge texts clamp instead of overflowing.
    model.SetResample(true);
    // The number lies far beyond the 64-bit range of about 9.2e18; a wrapped conversion could give
    // zero or a negative width.
    model.SetText(SizeField::Width, "99999999999999999999999");
    model.WidthEdited();
    EXPECT_GT(model.NewWidth(), 0);
}

TEST(ImageSizeCommand, ProgramCalls)
{
    ImageWorld world;
    const int index = world.AddRaster(64, 40, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, [](int, int64_t x, int64_t) { return x; });
    Carg_IMAGESIZE_DATA args;
    args.scaleX = args.scaleY = 50;
    args.document = world.doc.get();
    args.layerIndex = index;
    ASSERT_TRUE(RunProgram(world, args));
    EXPECT_EQ(world.Raster(index)->GetWidth(), 32);
    EXPECT_EQ(world.Raster(index)->GetHeight(), 20);
    EXPECT_EQ(args.scaleX, 50.0);
    EXPECT_EQ(args.scaleY, 50.0);
    // The record went in with kind -1; the command replaces it with the kind it used, 3.
    EXPECT_EQ(args.interpolation, 3);
    EXPECT_TRUE(world.messages.empty());

    // 50 by 25 keeps proportions (the height follows the width) unless the extent is kept.
    args.scaleX = 50;
    args.scaleY = 25;
    ASSERT_TRUE(RunProgram(world, args));
    EXPECT_EQ(world.Raster(index)->GetWidth(), 16);
    // The height takes the 50 % of the width, 20 to 10; the 25 % would have given 5.
    EXPECT_EQ(world.Raster(index)->GetHeight(), 10);
    args.keepGeoCoordinates = 1;
    // The scales are set again because the command writes to the record.
    args.scaleX = 50;
    args.scaleY = 25;
    ASSERT_TRUE(RunProgram(world, args));
    EXPECT_EQ(world.Raster(index)->GetWidth(), 8);
    // With the extent kept each axis uses its own scale: 16 to 8, and 25 % of 10 is 2.5, cut to 2.
    EXPECT_EQ(world.Raster(index)->GetHeight(), 2);

    // No document or no raster at the index: false without a window.
    args.document = nullptr;
    EXPECT_FALSE(RunProgram(world, args));
    args.document = world.doc.get();
    args.layerIndex = 7;
    EXPECT_FALSE(RunProgram(world, args));
    EXPECT_TRUE(world.messages.empty());
}

// Esc after the first block: false, and layer, history, print resolution, modified mark and
// arguments as they were.
TEST(ImageSizeCommand, CancelledResampleChangesNothing)
{
    ImageWorld world;
    const int index = world.AddRaster(300, 300, 1, OV_PIXEL_UCHAR);
    // Adding the layer may have marked the document, so the mark is cleared and can afterwards
    // come only from the command.
    world.doc->SetModifiedFlag(0);
    Ckor_Raster* raster = world.Raster(index);
    const CPare resolution = raster->GetImageInfo()->GetPrintResolution(0);
    Carg_IMAGESIZE_DATA args;
    args.scaleX = args.scaleY = 50;
    // Kind 1 is neither the default -1 nor the 3 that a finished run fills in, so a change to it
    // would show.
    args.interpolation = 1;
    args.document = world.doc.get();
    args.layerIndex = index;
    world.frame.cancelAt = 1;
    EXPECT_FALSE(RunProgram(world, args));
    // The same pointer means that the layer still holds the original raster object, not an equal
    // copy.
    EXPECT_EQ(world.Raster(index), raster);
    EXPECT_EQ(raster->GetWidth(), 300);
    EXPECT_EQ(world.Steps(), 0);
    EXPECT_FALSE(world.doc->IsModified());
    EXPECT_EQ(raster->GetImageInfo()->GetPrintResolution(0).x, resolution.x);
    EXPECT_EQ(args.scaleX, 50.0);
    EXPECT_EQ(args.interpolation, 1);
}

// A user run without resampling: georeference and print resolution change, one undo item.
TEST(ImageSizeCommand, GeoreferenceOnlyPath)
{
    ImageWorld world;
    const int index = world.AddRaster(100, 50, 1, OV_PIXEL_UCHAR);
    world.Raster(index)->GetGeoInfoA()->GetGeoProjection()->SetUnit(10001);
    Carg_IMAGESIZE_DATA args;
    imagefx::ImageSizeModel model(&world.kor, world.doc.get(), index, &args, true, true);
    ASSERT_TRUE(model.Start());
    model.SetResample(false);
    // 254 mm over 100 pixels are 2.54 mm each, and 25.4 / 2.54 gives the 10 pixels per inch
    // expected below.
    model.SetText(SizeField::DocumentWidth, "254");
    model.DocumentWidthEdited();
    ASSERT_TRUE(model.CheckOk().ok);
    ASSERT_TRUE(model.Apply());
    Ckor_Raster* raster = world.Raster(index);
    EXPECT_EQ(raster->GetWidth(), 100);
    EXPECT_DOUBLE_EQ(raster->GetGeoInfoA()->pixelWidth, 2.54);
    EXPECT_NEAR(raster->GetImageInfo()->GetPrintResolution(0).x, 10.0, 1e-9);
    EXPECT_EQ(world.Steps(), 1);
    // The pixel count did not change, so the recorded scale stays at 100 %.
    EXPECT_EQ(args.scaleX, 100.0);
}
