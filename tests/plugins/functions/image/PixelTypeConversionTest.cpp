// Pixel-type conversion: the value converter's edge cases as a table, the burnt-in view
// gradient, check marks and the enable check, cancel in the single-type path, the program call
// and the per-band path with its undo.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ImageTestSupport.h"
#include "PixelTypeConversion.h"
#include "core/Attributes.h"
#include "document/History.h"
#include "platform/Cp1251.h"

namespace {

// Fed to the float to uchar case below, where it has to come out as 255, the top of the target
// range.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row of the table: the pixels of a one-row raster, the display range lo to hi that the
// mapping starts from, the command to run and the values expected back. Both vectors are indexed
// by x, so they must have the same length.
struct ConversionCase {
    const char* name;
    uint32_t from;
    double lo;
    double hi;
    const char* command;
    std::vector<double> in;
    std::vector<double> out;
};

double StoredAt(Ckor_Raster* raster, size_t i)
{
    return BandValues(raster, 0)[i];
}

}  // namespace

TEST(PixelTypeConversion, ValuesMapFromRangeToRange)
{
    // The source range lo..hi is stretched linearly over the target's range and whole-number types
    // truncate. For ushort to uchar, 256 * 255 / 65535 is 0.996 and gives 0, while 257 gives
    // exactly 1. For uchar to char, 200 * 254 / 255 - 127 is 72.2 and gives 72. The signed targets
    // start at -127 and -32767, so a source of -128 is below the range and is cut to 0. Float,
    // long and complex targets span 0..65535, hence the factor 257 from uchar. With lo equal to hi
    // there is no slope: values below go to 0, the rest to 255.
    const ConversionCase cases[] = {
        {"uchar to float", OV_PIXEL_UCHAR, 0, 255, "SetPixelTypeFLOAT", {0, 1, 128, 255}, {0, 257, 32896, 65535}},
        {"uchar to char", OV_PIXEL_UCHAR, 0, 255, "SetPixelTypeCHAR", {0, 1, 127, 128, 200, 255}, {-127, -126, 0, 0, 72, 127}},
        {"ushort to uchar", OV_PIXEL_USHORT, 0, 65535, "SetPixelTypeUCHAR", {256, 257, 65534, 65535}, {0, 1, 254, 255}},
        {"char to uchar", OV_PIXEL_CHAR, -127, 127, "SetPixelTypeUCHAR", {-128, 0, 127}, {0, 127, 255}},
        {"float to uchar", OV_PIXEL_FLOAT, 0, 65535, "SetPixelTypeUCHAR", {-5, 70000, kNaN}, {0, 255, 255}},
        {"uchar to long", OV_PIXEL_UCHAR, 0, 255, "SetPixelTypeLONG", {0, 255}, {0, 65535}},
        {"uchar to ulong", OV_PIXEL_UCHAR, 0, 255, "SetPixelTypeULONG", {1, 255}, {257, 65535}},
        {"uchar to short", OV_PIXEL_UCHAR, 0, 255, "SetPixelTypeSHORT", {0, 255}, {-32767, 32767}},
        {"empty range", OV_PIXEL_USHORT, 10, 10, "SetPixelTypeUCHAR", {9, 10, 11}, {0, 255, 255}},
        {"ushort to cdouble", OV_PIXEL_USHORT, 0, 65535, "SetPixelTypeDOUBLECOMPLEX", {7, 65535}, {7, 65535}},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world per row, so that the step count and the modified flag checked at the end
        // belong to this command alone.
        ImageWorld world;
        const int index = world.AddRaster(static_cast<int64_t>(c.in.size()), 1, 1, c.from);
        Ckor_Raster* raster = world.Raster(index);
        ImageWorld::Fill(raster, [&](int, int64_t x, int64_t) { return c.in[static_cast<size_t>(x)]; });
        SetDisplayRange(raster, 0, c.lo, c.hi);
        ASSERT_TRUE(world.Run(c.command));
        // The raster is looked up again by index, so the check does not rely on the pointer taken
        // before the command ran.
        const std::vector<double> values = BandValues(world.Raster(index), 0);
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_EQ(values[i], c.out[i]) << "pixel " << i;
        // The third argument of BandValues selects the imaginary part, which a real source must
        // leave at zero.
        if (world.Raster(index)->GetPixelType(0) == static_cast<int>(OV_PIXEL_CDOUBLE)) {
            for (double im : BandValues(world.Raster(index), 0, true))
                EXPECT_EQ(im, 0.0);
        }
        EXPECT_EQ(world.Steps(), 1);
        EXPECT_TRUE(world.doc->IsModified());
    }
}

// The pixel 3 + 4i has magnitude 5. Reading the real part alone would give 3.
TEST(PixelTypeConversion, ComplexSourceReadsItsMagnitude)
{
    ImageWorld world;
    const int index = world.AddRaster(1, 1, 1, OV_PIXEL_CFLOAT);
    Ckor_Raster* raster = world.Raster(index);
    // The pixel is written straight into the block as a real and imaginary float pair, because the
    // Fill callback supplies a single number per pixel. The block is released again before the
    // command runs.
    char* p = raster->Get_lpBlock(0, 0, 0, 0);
    const float pixel[2] = {3.0f, 4.0f};
    std::memcpy(p, pixel, sizeof(pixel));
    raster->ReleaseLPBlock(0, 0, 0, 0);
    // The source range equals the target's 0..65535, so the mapping is one to one and the
    // magnitude arrives unscaled.
    SetDisplayRange(raster, 0, 0, 65535);
    ASSERT_TRUE(world.Run("SetPixelTypeDOUBLE"));
    EXPECT_EQ(StoredAt(world.Raster(index), 0), 5.0);
}

// What the view showed is what is converted; the gradient is neutral afterwards.
TEST(PixelTypeConversion, BrightenedViewIsBurntIn)
{
    ImageWorld world;
    const int index = world.AddRaster(4, 1, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, [](int, int64_t x, int64_t) { return 10.0 * x; });
    Ckor_Raster* raster = world.Raster(index);
    SetDisplayRange(raster, 0, 0, 255);
    Ckor_Gradient* gradient = raster->GetViewBand()->GetGradient();
    tagGRADIENT_DATA* data = gradient->GetGradientData(0);
    ASSERT_NE(data, nullptr);
    // Each level is raised by a quarter of the gradient's span and capped at its maximum, so the
    // table stays within its own limits.
    for (uint32_t k = 0; k < data->levels; ++k)
        data->values[k] = std::min(data->maximum, data->values[k] + 0.25 * (data->maximum - data->minimum));
    // The levels were edited directly in memory, so the gradient has to be marked as changed by
    // hand.
    gradient->SetModify(1);
    ASSERT_TRUE(world.Run("SetPixelTypeUSHORT"));
    const std::vector<double> values = BandValues(world.Raster(index), 0);
    // Unbrightened pixels would become 10 * x * 257. A quarter of 255 is 63.75 levels, so the
    // bound of 60 levels proves the lift and leaves room for rounding in the table. For x = 1 the
    // result must exceed 70 * 257 = 17990.
    for (int x = 0; x < 4; ++x)
        EXPECT_GT(values[static_cast<size_t>(x)], 10.0 * x * 257 + 60 * 257) << x;
    EXPECT_FALSE(world.Raster(index)->GetViewBand()->GetGradient()->IsModify());
}

// The check returns 1 when every band of every layer has the asked type, 0 when not, and 2 when it
// cannot tell. Asking for -1 tests for mixed types instead. With no layers the check is 0 and
// setting a type is disabled.
TEST(PixelTypeConversion, CheckMarksAndEnable)
{
    ImageWorld world;
    EXPECT_EQ(imagefx::GetPixelTypeCheck(&world.kor, OV_PIXEL_UCHAR), 0);
    EXPECT_FALSE(imagefx::CanSetPixelType(&world.kor, nullptr));
    world.AddRaster(4, 4, 1, OV_PIXEL_UCHAR);
    const int second = world.AddRaster(4, 4, 2, OV_PIXEL_UCHAR);
    EXPECT_EQ(imagefx::GetPixelTypeCheck(&world.kor, OV_PIXEL_UCHAR), 1);
    EXPECT_EQ(imagefx::GetPixelTypeCheck(&world.kor, OV_PIXEL_USHORT), 0);
    EXPECT_EQ(imagefx::GetPixelTypeCheck(&world.kor, -1), 0);
    EXPECT_TRUE(imagefx::CanSetPixelType(&world.kor, nullptr));
    // The type is changed in the image information alone, without touching pixels. One differing
    // band in one layer is enough to clear the uchar mark and set the mixed one.
    world.Raster(second)->GetImageInfo()->bands[1].pixelType = OV_PIXEL_USHORT;
    EXPECT_EQ(imagefx::GetPixelTypeCheck(&world.kor, OV_PIXEL_UCHAR), 0);
    EXPECT_EQ(imagefx::GetPixelTypeCheck(&world.kor, -1), 1);
    // Put back to a uniform state, so that the results below can come from the lock alone.
    world.Raster(second)->GetImageInfo()->bands[1].pixelType = OV_PIXEL_UCHAR;
    // Another owner holds the document: undetermined, and the commands are disabled.
    int owner = 0;
    // The address of the local variable serves as the identity of the other owner.
    ASSERT_TRUE(world.doc->LockDocument(4, &owner, 0, 0));
    EXPECT_EQ(imagefx::GetPixelTypeCheck(&world.kor, OV_PIXEL_UCHAR), 2);
    EXPECT_FALSE(imagefx::CanSetPixelType(&world.kor, nullptr));
    EXPECT_FALSE(world.Run("SetPixelTypeFLOAT"));
    // The unlock repeats the mode and owner of the lock, and happens while the owner variable
    // still exists.
    world.doc->UnlockDocument(4, &owner, 0);
}

// Esc during the second of three layers: that layer stays, with an item without actions.
TEST(PixelTypeConversion, CancelKeepsOneLayerAndGoesOn)
{
    ImageWorld world;
    for (int i = 0; i < 3; ++i)
        world.AddRaster(5, 3, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, [](int, int64_t x, int64_t) { return x; });
    // Each small layer leads to one poll for cancel, so the second poll falls into the second
    // layer.
    world.frame.cancelAt = 2;
    // The command still counts as successful although one layer was skipped.
    ASSERT_TRUE(world.Run("SetPixelTypeFLOAT"));
    EXPECT_EQ(world.Raster(0)->GetPixelType(0), static_cast<int>(OV_PIXEL_FLOAT));
    EXPECT_EQ(world.Raster(1)->GetPixelType(0), static_cast<int>(OV_PIXEL_UCHAR));
    EXPECT_EQ(world.Raster(2)->GetPixelType(0), static_cast<int>(OV_PIXEL_FLOAT));
    // A converted pixel would read 4 * 257 = 1028, so 4 shows that the data is untouched, not just
    // the type.
    EXPECT_EQ(BandValues(world.Raster(1), 0)[4], 4.0);
    ASSERT_EQ(world.Steps(), 3);
    // History items are counted from 1, so item 2 belongs to the second layer.
    auto* middle = static_cast<CHistoryItem*>(world.doc->History().GetItem(2));
    EXPECT_EQ(middle->GetActionCount(), 0);
    EXPECT_EQ(static_cast<CHistoryItem*>(world.doc->History().GetItem(1))->GetActionCount(), 1);
    // Every progress display that was started must also be ended, the cancelled one included.
    EXPECT_EQ(world.frame.starts, world.frame.ends);
}

TEST(PixelTypeConversion, ProgramCall)
{
    ImageWorld world;
    auto description = MakeDescription(&world.app, 6, 4, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    // Initialised anew so that the source has an alpha band behind its gray one, two in all, as
    // asserted below.
    description->Init(1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, 1);
    description->SetImageSize(6, 4);
    OwnedRaster source(Ckor_Raster::NewRaster(description.get(), nullptr));
    ASSERT_NE(source.get(), nullptr);
    ASSERT_EQ(source->GetImageInfo()->GetBandCount(), 2);
    // Gray pixels encode their position as x + 10 * y and alpha is 255 throughout, so a mixed-up
    // band or pixel shows in the values.
    ImageWorld::Fill(source.get(), [](int b, int64_t x, int64_t y) { return b ? 255.0 : static_cast<double>(x + 10 * y); });

    // Without a document or a destination: a new free raster; the alpha band keeps its type.
    PIXEL_TYPE_REQUEST request{source.get(), nullptr, nullptr, OV_PIXEL_USHORT, -1};
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    // The request travels through the generic argument pointer and is also where the call writes
    // its results, the destination and the layer index.
    param.arguments = reinterpret_cast<Ckor_Arguments*>(&request);
    param.callMode = OV_CALL_PROGRAM;
    ASSERT_TRUE(world.Run("SetPixelType", &param));
    // No document holds this raster, so the caller owns it and must free it.
    OwnedRaster made(request.destination);
    ASSERT_NE(made.get(), nullptr);
    EXPECT_EQ(made->GetPixelType(0), static_cast<int>(OV_PIXEL_USHORT));
    EXPECT_EQ(made->GetPixelType(1), static_cast<int>(OV_PIXEL_UCHAR));
    // Index 13 in a raster 6 wide is x = 1, y = 2, so the source value is 21. Alpha at the same
    // place stays 255 instead of being scaled by 257.
    EXPECT_EQ(BandValues(made.get(), 0)[13], 21.0 * 257);
    EXPECT_EQ(BandValues(made.get(), 1)[13], 255.0);
    EXPECT_EQ(world.Steps(), 0);

    // A given destination of another layout is refused before anything is written.
    auto other = MakeDescription(&world.app, 7, 4, 2, OV_PIXEL_USHORT, OV_COLOR_GRAY);
    // The type matches the request but the width is 7 instead of 6. The fill of 9 would reveal a
    // partial write.
    OwnedRaster wrong(Ckor_Raster::NewRaster(other.get(), nullptr));
    ImageWorld::Fill(wrong.get(), [](int, int64_t, int64_t) { return 9.0; });
    request.destination = wrong.get();
    EXPECT_FALSE(world.Run("SetPixelType", &param));
    EXPECT_EQ(BandValues(wrong.get(), 0)[0], 9.0);

    // With a document: a new edit layer holds the result.
    request.destination = nullptr;
    request.document = world.doc.get();
    ASSERT_TRUE(world.Run("SetPixelType", &param));
    ASSERT_GE(request.layerIndex, 0);
    // This raster belongs to the document's layer, so it is not wrapped in an owner here. Doing so
    // would free it twice.
    EXPECT_EQ(request.destination, world.Raster(request.layerIndex));
    EXPECT_EQ(BandValues(request.destination, 0)[5], 5.0 * 257);

    // A missing request or source, or another message, is refused.
    request.source = nullptr;
    EXPECT_FALSE(world.Run("SetPixelType", &param));
    param.arguments = nullptr;
    EXPECT_FALSE(world.Run("SetPixelType", &param));
}

TEST(PixelTypeConversion, PerBandPathReplacesTheLayerInPlace)
{
    ImageWorld world;
    // The layer under test sits between two others, so a replacement left at the end of the list
    // would be noticed.
    world.AddRaster(4, 4, 1, OV_PIXEL_UCHAR);
    const int index = world.AddRaster(5, 3, 2, OV_PIXEL_UCHAR, OV_COLOR_GRAY,
                                      [](int b, int64_t x, int64_t) { return b * 100.0 + x; });
    world.AddRaster(4, 4, 1, OV_PIXEL_UCHAR);
    Ckor_Layers* layers = world.doc->GetLayers();
    Ckor_Layer* layer = layers->GetLayer(index);
    // Name and visibility are set to values that a newly made layer would be unlikely to have, to
    // show that they are carried over.
    layer->GetAttributes()->Item("Название")->SetString("Снимок", 0);
    layers->SetLayerVisible(index, 0, 0);
    const int before = layers->GetNumberLayers();
    // The list holds one type per band. Band 0 changes and is scaled by 257, band 1 already has
    // its type and keeps its values.
    ASSERT_TRUE(imagefx::ReplaceLayerWithBandTypes(&world.kor, world.doc.get(), layer, {OV_PIXEL_FLOAT, OV_PIXEL_UCHAR}));
    ASSERT_EQ(layers->GetNumberLayers(), before);
    Ckor_Raster* now = world.Raster(index);
    EXPECT_EQ(now->GetPixelType(0), static_cast<int>(OV_PIXEL_FLOAT));
    EXPECT_EQ(now->GetPixelType(1), static_cast<int>(OV_PIXEL_UCHAR));
    EXPECT_EQ(BandValues(now, 0)[3], 3.0 * 257);
    EXPECT_EQ(BandValues(now, 1)[3], 103.0);
    char name[256] = {};
    layers->GetLayer(index)->GetAttributes()->Item("Название")->GetString(name, sizeof(name));
    EXPECT_STREQ(name, "Снимок");
    EXPECT_FALSE(layers->IsLayerVisible(index));
    ASSERT_EQ(world.Steps(), 1);
    // Added at the end, moved down twice, the old layer removed.
    EXPECT_EQ(static_cast<CHistoryItem*>(world.doc->History().GetItem(1))->GetActionCount(), 4);
    // A single undo has to reverse all the recorded actions together, bringing back the layer
    // count, the type and the unscaled value 3.
    ASSERT_TRUE(world.doc->History().UndoItem(0));
    EXPECT_EQ(layers->GetNumberLayers(), before);
    EXPECT_EQ(world.Raster(index)->GetPixelType(0), static_cast<int>(OV_PIXEL_UCHAR));
    EXPECT_EQ(BandValues(world.Raster(index), 0)[3], 3.0);
}
