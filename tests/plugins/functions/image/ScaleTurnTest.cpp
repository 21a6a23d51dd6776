// The scale and turn tool: the segment's hit test, the aligning angle, the unit list's
// conversions, its settings (a damaged item included), scaling with and without resampling
// (undo and a cancelled resample) and aligning through the rotation module.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "FreeRotate.h"
#include "ImageTestSupport.h"
#include "ScaleTurnDialog.h"
#include "ScaleTurnTool.h"
#include "ToolRecords.h"
#include "context/History.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"

namespace {

// Fills the caller's buffer with the rotation module's command table and passes on that module's
// answer. The buffer is taken as an array of int, so it must be aligned for int and large enough
// for the whole table; the aligning test gives it OV_IDENTIFY_FUNCTION_BUFFER bytes.
int IdentifyRotateForImage(CKOR*, void* out)
{
    return rotatefx::FillCommandTable(static_cast<int*>(out));
}

// The tool's buffer bound to a raster layer of the world, with a segment between two map points.
SCALETURN_DATA* BindTool(ImageWorld& world, int index, double x1, double y1, double x2, double y2)
{
    // Only the layer binding and the two map points are written here. Length, unit, direction,
    // resampling and interpolation are left as they are, so a test has to set the ones its result
    // depends on.
    SCALETURN_DATA* data = imagefx::ScaleTurnData(&world.kor);
    if (!data)
        return nullptr;
    data->document = world.doc.get();
    data->layer = world.doc->GetLayers()->GetLayer(index);
    data->layerIndex = index;
    data->firstPoint[0] = x1;
    data->firstPoint[1] = y1;
    data->secondPoint[0] = x2;
    data->secondPoint[1] = y2;
    return data;
}

// Corner coordinates and pixel sizes held by value. The defaulted comparison goes member by member
// with no tolerance, which is what lets the undo checks demand the exact old doubles and not
// merely close ones.
struct Corners {
    double ulx, uly, lrx, lry, pw, ph;
    bool operator==(const Corners&) const = default;
};

// Returns a copy of the numbers, so a snapshot taken before a command stays valid while the
// command changes the raster's geo information.
Corners CornersOf(Ckor_Raster* raster)
{
    const CGeoInfo* g = raster->GetGeoInfoA();
    return {g->upperLeftX, g->upperLeftY, g->lowerRightX, g->lowerRightY, g->pixelWidth, g->pixelHeight};
}

}  // namespace

TEST(ScaleTurnTool, SegmentHitTest)
{
    // The answers are 1 for the first end, 2 for the second, 3 for the line itself and 0 for none.
    // The ends are tested per axis with 8 included: (92, 18) lies 8 off in both x and y from (100,
    // 10), about 11.3 away in a straight line, and still hits. The point (15, 25) is only 7.1 from
    // its line, but 5 / 100 = 0.05 of the way along x is less than 8 / 141.4 = 0.057, so it counts
    // as no hit.
    struct Case {
        const char* what;
        int64_t x1, y1, x2, y2;
        int px, py;
        int hit;
    } cases[] = {
        {"near both ends: the second wins", 10, 10, 14, 14, 12, 12, 2},
        {"first end", 10, 10, 100, 10, 17, 3, 1},
        {"second end", 10, 10, 100, 10, 92, 18, 2},
        {"on the line", 10, 10, 110, 110, 60, 62, 3},
        {"by the line but within 8 / L of the first end", 10, 10, 110, 110, 15, 25, 0},
        {"beside the line by more than 8", 10, 10, 110, 110, 60, 75, 0},
        {"a horizontal segment takes ty 0.5", 10, 10, 100, 10, 50, 14, 3},
        {"a vertical segment takes tx 0.5", 50, 0, 50, 100, 53, 50, 3},
        {"a segment shorter than a pixel", 10, 10, 10, 10, 40, 40, 0},
        {"away: a new segment", 10, 10, 110, 110, 200, 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imagefx::SegmentHitTest(c.x1, c.y1, c.x2, c.y2, c.px, c.py), c.hit) << c.what;
}

TEST(ScaleTurnTool, AlignAngleIsCounterClockwiseFromTheAxis)
{
    // Direction 0 measures from the horizontal and direction 1 from the vertical, which is the
    // same angle less 90 degrees. So (0, -1) gives -90 for direction 0 and -90 - 90 = -180 for
    // direction 1. The result is not folded into another range: (-1, 0) must give +180, and -180
    // has to stay negative.
    struct Case {
        double dx, dy;
        int direction;
        double angle;
    } cases[] = {
        {1, 0, 0, 0},   {-1, 0, 0, 180}, {0, 1, 0, 90},   {0, -1, 0, -90}, {1, 1, 0, 45},
        {0, 1, 1, 0},   {0, -1, 1, -180}, {-1, 0, 1, 90}, {1, 0, 1, -90},  {1, 1, 1, -45},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(imagefx::AlignAngle(c.dx, c.dy, c.direction), c.angle, 1e-12) << c.dx << "," << c.dy;
}

// 0.5 m pixels: millimetres, centimetres, inches and pixels of one segment, and the typed
// length through the unit list and back.
TEST(ScaleTurnTool, MeasuresAndConvertsTheTypedLength)
{
    ImageWorld world;
    const int index = world.AddRaster(400, 300, 1, OV_PIXEL_UCHAR);
    CGeoInfo* g = world.Raster(index)->GetGeoInfoA();
    // Unit 9001 is the metre, so one pixel of 0.5 is 500 mm on the ground.
    g->GetGeoProjection()->SetUnit(9001);
    g->pixelWidth = g->pixelHeight = 0.5;
    // The upper left values are the centre of the first pixel: (500005.25 - 500000.25) / 0.5 = 10
    // columns and (6000149.75 - 6000139.75) / 0.5 = 20 rows.
    g->upperLeftX = 500000.25;
    g->upperLeftY = 6000149.75;
    // The origin and the pixel size were changed by hand, so the lower right corner has to be
    // brought in line with them for the 400 x 300 size before the tool reads the geo information.
    g->CheckLowerRight(400, 300);
    // The pixel centres (10, 20) and (110, 20).
    SCALETURN_DATA* data = BindTool(world, index, 500005.25, 6000139.75, 500055.25, 6000139.75);
    ASSERT_NE(data, nullptr);
    Ckor_Raster* raster = world.Raster(index);
    // The segment is 100 pixels of 0.5 m, that is 50 m: 50000 mm, 5000 cm, 50 / 0.0254 =
    // 1968.50394 inches. The tolerances differ because the expected inches are rounded to five
    // decimals.
    EXPECT_NEAR(imagefx::MeasureSegment(*data, raster, 10001), 50000, 1e-6);
    EXPECT_NEAR(imagefx::MeasureSegment(*data, raster, 10002), 5000, 1e-7);
    EXPECT_NEAR(imagefx::MeasureSegment(*data, raster, 10003), 1968.50394, 1e-5);
    EXPECT_NEAR(imagefx::MeasureSegment(*data, raster, 10000), 100, 1e-12);
    // All 16 pairs are tried, a unit into itself included. The tolerance is relative to the
    // length, since a round trip through two factors may lose the last bits.
    for (int from : {10001, 10002, 10003, 10000})
        for (int to : {10001, 10002, 10003, 10000}) {
            const double there = imagefx::ConvertTypedLength(1234.5, from, to, 9001, 0.5, 0.5);
            const double back = imagefx::ConvertTypedLength(there, to, from, 9001, 0.5, 0.5);
            EXPECT_NEAR(back, 1234.5, 1234.5 * 1e-12) << from << " -> " << to;
        }
    // Pixels count by the larger pixel size.
    EXPECT_DOUBLE_EQ(imagefx::ConvertTypedLength(10, 10000, 10001, 9001, 0.5, 2.0), 20000);
}

TEST(ScaleTurnTool, SettingsAreCreatedWithDefaultsAndReadSafely)
{
    ImageWorld world;
    Ckor_Attributes* settings = world.app.GetAttributes();
    ASSERT_NE(settings, nullptr);
    SCALETURN_DATA data{};
    // Values other than the defaults are put in first, so the checks below show that loading
    // really overwrites them and doesn't just leave a zeroed structure alone.
    data.interpolation = 1;
    data.length = 7;
    imagefx::LoadScaleTurnSettings(settings, &data);
    const char* section = imagefx::ScaleTurnSection();
    EXPECT_EQ(data.operation, 0);
    EXPECT_EQ(data.length, 0.0);
    EXPECT_EQ(data.unitIndex, 0);
    EXPECT_EQ(data.direction, 0);
    EXPECT_EQ(data.interpolation, 3);
    // Loading from empty settings also creates the items, enumeration strings included. The
    // default interpolation 3 is the last of the four values.
    ASSERT_NE(settings->Item(section, "Интерполяция"), nullptr);
    EXPECT_EQ(settings->Item(section, "Интерполяция")->GetEnumValuesCount(), 4u);
    EXPECT_STREQ(settings->Item(section, "Тип операции")->GetEnumString(1), "Выравнивание");
    ASSERT_NE(settings->Item(section, "Расположение диалогового окна масштабирования и выравнивания"), nullptr);
    ASSERT_NE(settings->Item(section, "Флаг видимости масштабирования и выравнивания при загрузке программы"), nullptr);

    // Saved and read back.
    data.operation = 1;
    data.length = 12.5;
    data.unitIndex = 3;
    data.direction = 1;
    data.interpolation = 2;
    const int32_t rect[4] = {10, 20, 310, 220};
    std::memcpy(data.dialogRect, rect, sizeof(rect));
    data.visibleAtStart = 1;
    imagefx::SaveScaleTurnSettings(settings, &data);
    // The flag has to be down again after saving. Left at 1 it would make later loads into this
    // structure do nothing, as the busy case below shows.
    EXPECT_EQ(data.saving, 0);
    SCALETURN_DATA back{};
    imagefx::LoadScaleTurnSettings(settings, &back);
    EXPECT_EQ(back.operation, 1);
    EXPECT_EQ(back.length, 12.5);
    EXPECT_EQ(back.unitIndex, 3);
    EXPECT_EQ(back.direction, 1);
    EXPECT_EQ(back.interpolation, 2);
    EXPECT_EQ(std::memcmp(back.dialogRect, rect, sizeof(rect)), 0);
    EXPECT_EQ(back.visibleAtStart, 1);

    // A loading that runs while the tool writes is skipped.
    SCALETURN_DATA busy{};
    // The preset 1 differs both from the stored 2 and from the default 3, so finding it unchanged
    // proves that neither was written.
    busy.saving = 1;
    busy.interpolation = 1;
    imagefx::LoadScaleTurnSettings(settings, &busy);
    EXPECT_EQ(busy.interpolation, 1);
}

// A settings file with a short rectangle item and values outside the enumerations.
TEST(ScaleTurnTool, DamagedSettingsTakeTheDefaults)
{
    ImageWorld world;
    Ckor_Attributes* settings = world.app.GetAttributes();
    const char* section = imagefx::ScaleTurnSection();
    // Two of the four int32 values, 8 bytes where the rectangle takes 16. The loader may copy only
    // what the item holds.
    const int32_t half[2] = {111, 222};
    settings->Add(section, "Расположение диалогового окна масштабирования и выравнивания", 0, 8, 4)
        ->SetData(half, sizeof(half), 0);
    Ckor_AttributeValue* kind = settings->Add(section, "Интерполяция", 7, 0, 0);
    // Selection 9 is beyond the four interpolation values, and -3 further down tests the other
    // side of the range. Both must end as the default and not reach the tool as an index.
    kind->SetEnumSel(9, 0);
    settings->Add(section, "Единица измерения", 5, 0, 0)->SetDouble(7, 0);
    Ckor_AttributeValue* operation = settings->Add(section, "Тип операции", 7, 0, 0);
    operation->SetEnumSel(-3, 0);
    SCALETURN_DATA data{};
    // Fills the rectangle with a non-zero pattern, so zeros in its last two values can only come
    // from the loader. Without this the short item would look the same whether the rest was
    // cleared or ignored.
    std::memset(data.dialogRect, 0x7F, sizeof(data.dialogRect));
    data.unitIndex = 2;
    imagefx::LoadScaleTurnSettings(settings, &data);
    EXPECT_EQ(data.dialogRect[0], 111);
    EXPECT_EQ(data.dialogRect[1], 222);
    EXPECT_EQ(data.dialogRect[2], 0);
    EXPECT_EQ(data.dialogRect[3], 0);
    EXPECT_EQ(data.interpolation, 3);
    EXPECT_EQ(data.unitIndex, 0);
    EXPECT_EQ(data.operation, 0);
}

// k = 2 without resampling: the pixel size doubles, the first point stays where it is on the
// image, and undo gives the raster its corners back bit for bit.
TEST(ScaleTurnTool, ScalingWithoutResamplingAndItsUndo)
{
    ImageWorld world;
    const int index = world.AddRaster(40, 30, 1, OV_PIXEL_UCHAR);
    Ckor_Raster* raster = world.Raster(index);
    raster->GetGeoInfoA()->GetGeoProjection()->SetUnit(9001);
    const Corners before = CornersOf(raster);
    // The segment runs from x 5.5 to 15.5, 10 pixels long. A typed length of 20 pixels gives k =
    // 20 / 10 = 2.
    SCALETURN_DATA* data = BindTool(world, index, 5.5, 20.5, 15.5, 20.5);
    data->unitIndex = 3;   // pixels
    data->length = 20;
    data->resample = 0;
    // The first point in pixel coordinates before scaling. The scale is taken about this point, so
    // the same map position must fall on the same place of the image afterwards.
    const double firstU = (5.5 - before.ulx) / before.pw, firstV = (before.uly - 20.5) / before.ph;
    ASSERT_TRUE(imagefx::ScaleBoundLayer(&world.kor, data));
    const Corners after = CornersOf(raster);
    EXPECT_EQ(after.pw, 2.0);
    EXPECT_EQ(after.ph, 2.0);
    EXPECT_DOUBLE_EQ(after.ulx, (before.ulx - 5.5) * 2 + 5.5);
    EXPECT_DOUBLE_EQ(after.uly, (before.uly - 20.5) * 2 + 20.5);
    EXPECT_DOUBLE_EQ((5.5 - after.ulx) / after.pw, firstU);
    EXPECT_DOUBLE_EQ((after.uly - 20.5) / after.ph, firstV);
    // The corners are pixel centres, so 40 columns span 39 steps: 39 * 2.0 = 78.
    EXPECT_DOUBLE_EQ(after.lrx - after.ulx, 39 * 2.0);
    EXPECT_EQ(raster->GetWidth(), 40);
    EXPECT_EQ(world.Steps(), 1);
    ASSERT_EQ(world.doc->History().UndoItem(1), 1);
    // The raster is fetched from the world again, so the check sees what the document holds after
    // the undo. The comparison is exact: dividing the corners by k again could leave rounding
    // errors, while the saved values cannot.
    EXPECT_EQ(CornersOf(world.Raster(index)), before);

    // Measured length unchanged: k = 1, nothing moves.
    SCALETURN_DATA* again = BindTool(world, index, 5.5, 20.5, 15.5, 20.5);
    again->unitIndex = 3;
    again->length = 10;
    // k = 10 / 10 = 1 is reported as success although no coordinate changes.
    ASSERT_TRUE(imagefx::ScaleBoundLayer(&world.kor, again));
    EXPECT_EQ(CornersOf(world.Raster(index)), before);
}

TEST(ScaleTurnTool, ScalingRefusesLengthsThatCollapseTheImage)
{
    ImageWorld world;
    const int index = world.AddRaster(40, 30, 1, OV_PIXEL_UCHAR);
    world.Raster(index)->GetGeoInfoA()->GetGeoProjection()->SetUnit(9001);
    const Corners before = CornersOf(world.Raster(index));
    // The rows cover a zero and a negative length, a segment whose ends coincide (x2 = 5.5,
    // measured length 0, so k would divide by zero) and NaN. NaN fails every ordered comparison,
    // so a plain test for "length <= 0" would let it through.
    struct Case {
        int unitIndex;
        double length;
        double x2;
    } cases[] = {{0, 0, 15.5}, {0, -5000, 15.5}, {2, -1, 15.5}, {3, 0, 15.5}, {0, 100, 5.5}, {3, 10, 5.5},
                 {0, NAN, 15.5}};
    for (const Case& c : cases) {
        SCALETURN_DATA* data = BindTool(world, index, 5.5, 20.5, c.x2, 20.5);
        data->unitIndex = c.unitIndex;
        data->length = c.length;
        data->resample = 0;
        EXPECT_FALSE(imagefx::ScaleBoundLayer(&world.kor, data)) << c.unitIndex << " " << c.length;
    }
    // Checked once after all the rows: a single refused length that had moved a corner or left a
    // history step would show here.
    EXPECT_EQ(CornersOf(world.Raster(index)), before);
    EXPECT_EQ(world.Steps(), 0);
}

// With resampling the image gets twice the pixels, the pixel size stays and the first point
// keeps its place; a resample cancelled in the engine leaves corners, size and history alone.
TEST(ScaleTurnTool, ScalingWithResamplingTakesTheSizeImageSizeMade)
{
    ImageWorld world;
    // Odd sizes and a pattern below 250, which fits a Byte pixel without wrapping.
    const int index = world.AddRaster(41, 31, 1, OV_PIXEL_UCHAR,  OV_COLOR_GRAY,
                                      [](int, int64_t x, int64_t y) { return double((x * 5 + y) % 250); });
    world.Raster(index)->GetGeoInfoA()->GetGeoProjection()->SetUnit(9001);
    const Corners before = CornersOf(world.Raster(index));

    // Arms the frame to cancel the engine's work. The same segment and length succeed further
    // down, so the refusal here comes from the cancel alone.
    world.frame.cancelAt = 1;
    SCALETURN_DATA* data = BindTool(world, index, 5.5, 20.5, 15.5, 20.5);
    data->unitIndex = 3;
    data->length = 20;
    data->resample = 1;
    data->interpolation = 0;
    EXPECT_FALSE(imagefx::ScaleBoundLayer(&world.kor, data));
    EXPECT_EQ(world.Raster(index)->GetWidth(), 41);
    EXPECT_EQ(CornersOf(world.Raster(index)), before);
    EXPECT_EQ(world.Steps(), 0);

    world.frame.cancelAt = 0;
    // The count of checks is set back along with the cancel point, so the second run starts from
    // the same state as a fresh frame.
    world.frame.checks = 0;
    data = BindTool(world, index, 5.5, 20.5, 15.5, 20.5);
    data->unitIndex = 3;
    data->length = 20;
    data->resample = 1;
    ASSERT_TRUE(imagefx::ScaleBoundLayer(&world.kor, data));
    Ckor_Raster* raster = world.Raster(index);
    // k = 2 goes into the pixel count here, not the pixel size: 41 * 2 = 82 and 31 * 2 = 62. The
    // lower right centre is therefore 81 unchanged pixel sizes from the upper left one.
    EXPECT_EQ(raster->GetWidth(), 82);
    EXPECT_EQ(raster->GetHeight(), 62);
    const Corners after = CornersOf(raster);
    EXPECT_EQ(after.pw, before.pw);
    EXPECT_EQ(after.ph, before.ph);
    EXPECT_DOUBLE_EQ(after.ulx, (before.ulx - 5.5) * 2 + 5.5);
    EXPECT_DOUBLE_EQ(after.lrx, after.ulx + 81 * after.pw);
    EXPECT_EQ(world.Steps(), 1);
    // The tool's layer pointer must still be the document's layer after the resample, because the
    // next command works through it.
    EXPECT_EQ(data->layer, world.doc->GetLayers()->GetLayer(index));
}

// Aligning a segment drawn straight up to the horizontal turns the raster a quarter clockwise;
// without the rotation module nothing changes and the user is told.
TEST(ScaleTurnTool, AligningGoesThroughTheRotationCommand)
{
    ImageWorld world;
    const int index = world.AddRaster(6, 4, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY,
                                      [](int, int64_t x, int64_t y) { return double(10 * y + x + 1); });
    // The segment goes from (0.5, 0.5) to (0.5, 3.5), so dx = 0 and dy = 3. Its angle from the
    // horizontal is 90 degrees, which the rotation has to take away.
    SCALETURN_DATA* data = BindTool(world, index, 0.5, 0.5, 0.5, 3.5);
    data->direction = 0;
    data->interpolation = 0;
    // The answer is true even when the rotation command is not registered. Success can't be read
    // from it, so the message, the size and the history steps are checked instead.
    EXPECT_TRUE(imagefx::AlignBoundLayer(&world.kor, data, nullptr));
    ASSERT_EQ(world.messages.size(), 1u);
    EXPECT_EQ(world.messages[0], "Не найдена библиотека поворота");
    EXPECT_EQ(world.Raster(index)->GetWidth(), 6);
    EXPECT_EQ(world.Steps(), 0);

    std::vector<uint8_t> table(OV_IDENTIFY_FUNCTION_BUFFER, 0);
    IdentifyRotateForImage(&world.kor, table.data());
    OV_FUNCTION_IDENTIFY record;
    // The records start 4 bytes into the table, after one leading int. Copying the bytes out
    // avoids reading a structure through a pointer that may not be aligned for it.
    std::memcpy(&record, table.data() + 4, sizeof(record));
    world.app.Functions().RegisterFunction(nullptr, &record, 0);
    Ckor_Raster* raster = world.Raster(index);
    const std::vector<double> before = BandValues(raster, 0);
    ASSERT_TRUE(imagefx::AlignBoundLayer(&world.kor, data, nullptr));
    // The raster object has to stay the same one, since the size and pixel checks below go on
    // using this pointer.
    EXPECT_EQ(world.Raster(index), raster);
    ASSERT_EQ(raster->GetWidth(), 4);
    ASSERT_EQ(raster->GetHeight(), 6);
    // The new pixel (x, y) comes from old column y and old row 3 - x, with 6 pixels to an old row.
    // New (0, 0) is old (0, 3), which holds 10 * 3 + 0 + 1 = 31.
    const std::vector<double> after = BandValues(raster, 0);
    // Clockwise: the old bottom-left pixel is the new top-left one.
    for (int64_t y = 0; y < 6; ++y)
        for (int64_t x = 0; x < 4; ++x)
            EXPECT_EQ(after[static_cast<size_t>(y * 4 + x)], before[static_cast<size_t>((3 - x) * 6 + y)]) << x << "," << y;
    EXPECT_EQ(world.Steps(), 1);
    ASSERT_EQ(world.doc->History().UndoItem(1), 1);
    EXPECT_EQ(world.Raster(index)->GetWidth(), 6);
}

// The dialog binds to the active raster layer (its name in the title), and "Выравнивание"
// ticks and disables the resample box, which "Масштабирование" gives back as it was.
TEST(ScaleTurnTool, DialogBindsAndAligningAlwaysResamples)
{
    ImageWorld world;
    SCALETURN_DATA* data = imagefx::ScaleTurnData(&world.kor);
    ASSERT_NE(data, nullptr);
    {
        // No raster exists yet, so there is nothing to bind: the title has no layer name and only
        // closing is possible. The inner block destroys this dialog before another is built on the
        // same data.
        CDlgScaleTurn unbound(&world.kor, data);
        EXPECT_EQ(unbound.windowTitle().toStdString(), "Масштабирование и выравнивание");
        EXPECT_FALSE(unbound.runButton->isEnabled());
        EXPECT_TRUE(unbound.closeButton->isEnabled());
    }
    const int index = world.AddRaster(8, 8, 1, OV_PIXEL_UCHAR);
    world.doc->GetLayers()->GetLayer(index)->GetAttributes()->Item("Название")->SetString("Снимок", 0);
    // Starts with resampling off. Had it been on, going back to scaling would look the same
    // whether the old choice was restored or simply left ticked.
    data->resample = 0;
    CDlgScaleTurn dialog(&world.kor, data);
    EXPECT_EQ(dialog.windowTitle().toStdString(), " (Снимок) - Масштабирование и выравнивание");
    EXPECT_EQ(data->layerIndex, index);
    EXPECT_TRUE(dialog.runButton->isEnabled());
    EXPECT_FALSE(dialog.resampleBox->isChecked());
    dialog.aligningButton->click();
    EXPECT_TRUE(dialog.resampleBox->isChecked());
    EXPECT_FALSE(dialog.resampleBox->isEnabled());
    EXPECT_EQ(data->operation, 1);
    EXPECT_EQ(data->resample, 1);
    dialog.scalingButton->click();
    EXPECT_FALSE(dialog.resampleBox->isChecked());
    EXPECT_TRUE(dialog.resampleBox->isEnabled());
    EXPECT_EQ(data->operation, 0);
    // Aligning has written 1 into the data, so the user's 0 must have been kept apart from this
    // field for the return to bring it back.
    EXPECT_EQ(data->resample, 0);
}
