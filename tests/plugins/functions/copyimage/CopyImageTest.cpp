// The copy and clear commands: the copy extent of a selection (with and without a fixed size),
// "CopyRASTER com" against the source window with its added alpha band, coverage of an
// L-shaped selection against the exact cell areas, the cut, a band without role bits, and
// ClearRaster with and without a selection.
#include <gtest/gtest.h>

#include <cmath>

#include "CopyImageData.h"
#include "FunctionPluginApp.h"
#include "context/ModuleIdentify.h"
#include "core/PolygonD.h"
#include "document/DocumentInfo.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"
#include "document/Selection.h"
#include "services/PrintResolution.h"

OV_PLUGIN_EXPORT int OV_IdentifyFunction(CKOR*, void* buffer);

namespace {

// Pixel edges of a source 300 x 200 raster of 1 m pixels whose upper-left corner is (0, 200).
TEST(CopyImageExtent, ExtentCoversTheTouchedPixels)
{
    FunctionTestApp app;
    COV_ImageInfo info(&app);
    info.Init(1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, 0);
    info.SetImageSize(300, 200);
    CGeoInfo* geo = info.InitGeoInfo();
    geo->pixelWidth = geo->pixelHeight = 1;
    geo->upperLeftX = 0.5;
    geo->upperLeftY = 199.5;
    geo->CheckLowerRight(300, 200);
    COPY_RASTER_SIDE s{};
    copyimage::InitSourceSide(&s, &info);
    const struct {
        double x0, y0, x1, y1;
        int fixed;
        int64_t width, height;
        double left, top;
        bool any;
    } cases[] = {
        {40, 120, 100, 170, 0, 60, 50, 40.5, 169.5, true},
        {40.3, 120, 50.7, 130, 0, 11, 10, 40.5, 129.5, true},
        {40.3, 120, 50.7, 130, 1, 10, 10, 40.5, 129.5, true},
        {40.8, 120, 51.2, 130, 0, 12, 10, 40.5, 129.5, true},
        {40.8, 120, 51.2, 130, 1, 10, 10, 41.5, 129.5, true},
        {-50, 250, -10, 300, 0, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x0);
        COPY_RASTER_SIDE d{};
        const COPY_RASTER_OPTIONS options{0, c.fixed, 1};
        ASSERT_EQ(copyimage::ComputeCopyExtent(&s, c.x0, c.y0, c.x1, c.y1, options, &d), c.any);
        if (!c.any)
            continue;
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_DOUBLE_EQ(d.left, c.left);
        EXPECT_DOUBLE_EQ(d.top, c.top);
    }
}

class CopyImageCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(app.Register(&OV_IdentifyFunction), 3);
        document = app.NewDocument();
        ASSERT_NE(document, nullptr);
        source = AddTestRaster(app, document, 300, 200, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB, &Value);
        ASSERT_EQ(source, 0);
    }
    static double Value(int b, int64_t x, int64_t y) { return static_cast<double>((b * 97 + x * 13 + y * 7) % 251); }

    // A selection layer holding the rectangles (map coordinates, y up).
    Ckor_Layer* Select(std::initializer_list<tagOV_RECTD> rects)
    {
        COV_SelectionInfo info(&app);
        const int index = document->GetLayers()->AddLayer(&info, 0);
        Ckor_Layer* layer = document->GetLayers()->GetLayer(index);
        auto* selection = dynamic_cast<Ckor_Selection*>(Ckor_Layer::GetSelection(layer));
        EXPECT_NE(selection, nullptr);
        COV_RegionCmx region;
        for (const tagOV_RECTD& r : rects) {
            COV_PolygonD polygon;
            polygon.CreateRectPolygon(r.left, r.top, r.right, r.bottom);
            region.Add(&polygon, COV_RegionCmx::kUnion);
        }
        selection->Add(&region, 0);
        return layer;
    }

    Ckor_Raster* CopyCom(Ckor_Layer* selection, int cut)
    {
        const int index = app.Functions().GetFuncIndexByName("CopyRASTER com");
        OV_FUNCTION_IDENTIFY record{};
        app.Functions().GetFunctionInfo(index, &record);
        std::unique_ptr<Ckor_Arguments> args(record.createArguments(&app.kor, 0));
        dynamic_cast<ICarg_CopyRaster*>(args.get())->SetSelectionLayer(selection);
        OV_PARAM p{};
        p.object = document->GetLayers()->GetLayer(source);
        p.arguments = args.get();
        p.message = FNMSG_EXECUTE;
        p.lParam = cut;
        const bool ok = app.Functions().DoFunction(index, &p, 0);
        auto* made = static_cast<Ckor_Raster*>(p.object);
        EXPECT_EQ(ok, made != nullptr);
        return made;
    }

    FunctionTestApp app;
    FunctionTestDoc* document = nullptr;
    int source = -1;
};

// A selection on pixel edges gives exactly the source window with an alpha band at its top.
TEST_F(CopyImageCommands, RectangleCopyEqualsTheSourceWindow)
{
    Ckor_Raster* copy = CopyCom(Select({{40, 170, 100, 120}}), 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetWidth(), 60);
    ASSERT_EQ(copy->GetHeight(), 50);
    ASSERT_EQ(copy->GetImageInfo()->GetBandCount(), 4);
    int bad = 0;
    const double hi = copy->GetImageInfo()->GetBand(3)->displayMaximum;
    for (int64_t y = 0; y < 50; ++y)
        for (int64_t x = 0; x < 60; ++x) {
            for (int b = 0; b < 3; ++b)
                bad += PixelValue(copy, b, x, y) != Value(b, x + 40, y + 30);
            bad += PixelValue(copy, 3, x, y) != hi;
        }
    EXPECT_EQ(bad, 0);
    EXPECT_DOUBLE_EQ(copy->GetGeoInfoA()->upperLeftX, 40.5);
    EXPECT_DOUBLE_EQ(copy->GetGeoInfoA()->upperLeftY, 169.5);
    Ckor_Raster::DeleteRaster(copy);
    // A selection that misses the image makes nothing.
    EXPECT_EQ(CopyCom(Select({{400, 500, 450, 450}}), 0), nullptr);
}

// The exact area of a cell [x, x+1] x [y, y+1] inside the L-shape.
double LCoverage(double x, double y)
{
    auto overlap = [](double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); };
    return overlap(x, x + 1, 40.3, 100.6) * overlap(y, y + 1, 149.5, 169.75)
         + overlap(x, x + 1, 40.3, 60.8) * overlap(y, y + 1, 119.25, 149.5);
}

// Coverage of fractional edges drives the added alpha band; the cut fills exactly the wholly
// covered source pixels; and the cut source raster keeps every other pixel.
TEST_F(CopyImageCommands, LShapedSelectionAlphaAndCut)
{
    Ckor_Layer* selection = Select({{40.3, 169.75, 100.6, 149.5}, {40.3, 149.5, 60.8, 119.25}});
    Ckor_Raster* copy = CopyCom(selection, 1);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetImageInfo()->GetBandCount(), 4);
    const double lo = copy->GetImageInfo()->GetBand(3)->displayMinimum;
    const double hi = copy->GetImageInfo()->GetBand(3)->displayMaximum;
    // The copy's upper-left pixel is the source pixel (40, 30).
    ASSERT_DOUBLE_EQ(copy->GetGeoInfoA()->upperLeftX, 40.5);
    const int64_t top = static_cast<int64_t>(200 - (copy->GetGeoInfoA()->upperLeftY + 0.5));
    int badAlpha = 0, badCut = 0;
    Ckor_Raster* src = RasterAt(document, source);
    for (int64_t y = 0; y < copy->GetHeight(); ++y)
        for (int64_t x = 0; x < copy->GetWidth(); ++x) {
            const double c = LCoverage(static_cast<double>(40 + x), 200.0 - static_cast<double>(top + y) - 1);
            const double want = std::trunc(lo + (hi - lo) * c);
            badAlpha += std::fabs(PixelValue(copy, 3, x, y) - want) > 1;
            const bool cleared = c >= 1 - 1e-7;
            const double sv = PixelValue(src, 0, 40 + x, top + y);
            badCut += cleared ? sv != 0 : sv != Value(0, 40 + x, top + y);
        }
    EXPECT_EQ(badAlpha, 0);
    EXPECT_EQ(badCut, 0);
    Ckor_Raster::DeleteRaster(copy);
}

// A band without role bits is copied as an image band.
TEST_F(CopyImageCommands, BandWithoutRoleIsCopied)
{
    RasterAt(document, source)->GetImageInfo()->GetBand(2)->role = 0;
    Ckor_Raster* copy = CopyCom(nullptr, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetImageInfo()->GetBandCount(), 3);
    EXPECT_EQ(PixelValue(copy, 2, 123, 45), Value(2, 123, 45));
    Ckor_Raster::DeleteRaster(copy);
}

// ClearRaster with the default (black) background: the selected area takes the bottom of the
// range, blended by coverage at its edges, the rest stays; without a selection every pixel of
// every band takes it.
TEST_F(CopyImageCommands, ClearFillsTheSelectedArea)
{
    Select({{40.5, 170, 100, 120}});
    ASSERT_TRUE(app.Run("ClearRaster"));
    Ckor_Raster* r = RasterAt(document, source);
    // Background black (no colour manager): the area goes to 0, half-covered column 40 halves.
    EXPECT_EQ(PixelValue(r, 0, 50, 40), 0);
    EXPECT_EQ(PixelValue(r, 0, 40, 40), std::trunc(Value(0, 40, 40) + 0.5 * (0 - Value(0, 40, 40))));
    EXPECT_EQ(PixelValue(r, 0, 39, 40), Value(0, 39, 40));
    EXPECT_EQ(PixelValue(r, 1, 10, 10), Value(1, 10, 10));
    document->GetLayers()->RemoveLayer(1, 0, 0);
    ASSERT_TRUE(app.Run("ClearRaster"));
    EXPECT_EQ(PixelValue(r, 2, 299, 199), 0);
    EXPECT_EQ(PixelValue(r, 1, 10, 10), 0);
}

// The menu command by destination: a new document (no alpha band for one rectangle), a new
// layer (with one; undo removes it and redo brings the copy back), the layer replaced (its
// name kept; undo brings the whole raster back) and an unknown destination (nothing added).
// The three option keys are added with their defaults; a hidden selection copies everything.
TEST_F(CopyImageCommands, MenuCommandByDestination)
{
    Ckor_AttributeValue* where = app.settings.Add("Общие", "Место назначения", OV_ATTR_ENUM, 0, 0);
    for (const char* text : {"Новый документ", "Новый слой", "Замена слоя", "Другое"})
        where->AddEnumValue(where->GetEnumValuesCount(), text);
    Ckor_Layers* layers = document->GetLayers();
    layers->GetLayer(source)->SetName("Карта", 0);
    Ckor_Layer* selection = Select({{40, 170, 100, 120}});
    layers->SetLayerActive(layers->GetLayerNum(selection->GetObjectA()), 0);
    layers->SetLayerActive(source, 0);

    // Without a length unit the new document takes the raster's own print resolution.
    RasterAt(document, source)->GetImageInfo()->SetPrintResolution(0, 300, 150);
    RasterAt(document, source)->GetGeoInfoA()->GetGeoProjection()->SetUnit(10000);
    where->SetEnumSel(0, 0);
    ASSERT_TRUE(app.Run("CopyRASTER"));
    ASSERT_EQ(app.docs.size(), 2u);
    FunctionTestDoc* made = app.docs.back();
    double px = 0, py = 0;
    made->GetInfo()->GetPrintResolution().Get(0, &px, &py);

    EXPECT_NEAR(px, 300, 1e-9);
    EXPECT_NEAR(py, 150, 1e-9);
    ASSERT_EQ(made->GetLayers()->GetNumberLayers(), 1);
    Ckor_Raster* copy = RasterAt(made, 0);
    EXPECT_EQ(copy->GetImageInfo()->GetBandCount(), 3);
    EXPECT_EQ(copy->GetWidth(), 60);
    EXPECT_EQ(made->GetLayers()->GetLayer(0)->GetLayerName(), Ckor_MainApp::IncrementString("Карта", "копия"));
    EXPECT_EQ(PixelValue(copy, 1, 0, 0), Value(1, 40, 30));
    EXPECT_EQ(layers->GetNumberLayers(), 2);
    EXPECT_EQ(document->IsLockDocument(6), 0);
    const char* section = "Изображение\\Копирование растра";
    ASSERT_NE(app.settings.Item(section, "Сглаживание краёв нового растра"), nullptr);
    EXPECT_EQ(app.settings.Item(section, "Сглаживание краёв нового растра")->GetBool(), 1);
    EXPECT_EQ(app.settings.Item(section, "Пиксел полностью лежит в области")->GetBool(), 0);
    EXPECT_EQ(app.settings.Item(section, "Жёсткие размеры области")->GetType(), OV_ATTR_CHECK);

    where->SetEnumSel(1, 0);
    const int items = document->GetHistory()->GetItemsCount();
    ASSERT_TRUE(app.Run("CopyRASTER"));
    ASSERT_EQ(layers->GetNumberLayers(), 3);
    EXPECT_EQ(RasterAt(document, 2)->GetImageInfo()->GetBandCount(), 4);
    EXPECT_EQ(document->GetHistory()->GetItemsCount(), items + 1);
    ASSERT_TRUE(document->GetHistory()->UndoItem(1));
    EXPECT_EQ(layers->GetNumberLayers(), 2);
    ASSERT_TRUE(document->GetHistory()->RedoItem(1));
    ASSERT_EQ(layers->GetNumberLayers(), 3);
    EXPECT_EQ(RasterAt(document, 2)->GetWidth(), 60);
    EXPECT_EQ(RasterAt(document, 2)->GetImageInfo()->GetBandCount(), 4);
    layers->RemoveLayer(2, 0, 0);
    layers->SetLayerActive(source, 0);

    where->SetEnumSel(3, 0);
    ASSERT_TRUE(app.Run("CopyRASTER"));
    EXPECT_EQ(layers->GetNumberLayers(), 2);

    where->SetEnumSel(2, 0);
    ASSERT_TRUE(app.Run("CopyRASTER"));
    ASSERT_EQ(layers->GetNumberLayers(), 2);
    EXPECT_EQ(RasterAt(document, source)->GetWidth(), 60);
    EXPECT_EQ(layers->GetLayer(source)->GetLayerName(), "Карта");
    ASSERT_TRUE(document->GetHistory()->UndoItem(1));
    EXPECT_EQ(RasterAt(document, source)->GetWidth(), 300);
    EXPECT_EQ(PixelValue(RasterAt(document, source), 2, 299, 199), Value(2, 299, 199));

    // A hidden selection layer: the whole raster, without an alpha band.
    where->SetEnumSel(1, 0);
    layers->SetLayerVisible(1, 0, 0);
    layers->SetLayerActive(source, 0);
    ASSERT_TRUE(app.Run("CopyRASTER"));
    ASSERT_EQ(layers->GetNumberLayers(), 3);
    EXPECT_EQ(RasterAt(document, 2)->GetWidth(), 300);
    EXPECT_EQ(RasterAt(document, 2)->GetImageInfo()->GetBandCount(), 3);
    EXPECT_EQ(document->IsLockDocument(6), 0);
}

// Esc during a copy: "CopyRASTER com" answers false with no raster, and a cut keeps what it
// already cleared; without a main frame nothing runs.
TEST_F(CopyImageCommands, CancelAndMissingFrame)
{
    app.docFrame.cancelAt = app.docFrame.checks + 3;
    EXPECT_EQ(CopyCom(nullptr, 0), nullptr);
    app.docFrame.cancelAt = 0;
    EXPECT_EQ(app.docFrame.starts, app.docFrame.ends);
    // No main frame: false, and the caller's layer is not handed back as a copy.
    app.frameless = true;
    app.Functions().SetContext(CKOR(&app, nullptr));
    EXPECT_EQ(CopyCom(nullptr, 0), nullptr);
    EXPECT_FALSE(app.Run("CopyRASTER"));
}

// ClearRaster with a white background on a grey raster under the L-shaped selection: each
// pixel blends toward the top of the range by its coverage (exactly where the coverage is 0
// or 1), and undo brings the raster back. Without a selection a CHAR band takes one value in
// every block.
TEST(CopyImageClear, WhiteClearFollowsTheCoverage)
{
    FunctionTestApp app;
    ASSERT_EQ(app.Register(&OV_IdentifyFunction), 3);
    FunctionTestDoc* document = app.NewDocument();
    auto grey = [](int, int64_t x, int64_t y) { return static_cast<double>((x * 5 + y * 11) % 256); };
    ASSERT_EQ(AddTestRaster(app, document, 130, 200, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, grey), 0);
    app.colours.GetBackgroundColor()->SetRGB(0xFFFFFF);
    COV_SelectionInfo info(&app);
    Ckor_Layer* layer = document->GetLayers()->GetLayer(document->GetLayers()->AddLayer(&info, 0));
    auto* selection = dynamic_cast<Ckor_Selection*>(Ckor_Layer::GetSelection(layer));
    ASSERT_NE(selection, nullptr);
    COV_RegionCmx region;
    for (const tagOV_RECTD& r : {tagOV_RECTD{40.3, 169.75, 100.6, 149.5}, tagOV_RECTD{40.3, 149.5, 60.8, 119.25}}) {
        COV_PolygonD polygon;
        polygon.CreateRectPolygon(r.left, r.top, r.right, r.bottom);
        region.Add(&polygon, COV_RegionCmx::kUnion);
    }
    selection->Add(&region, 0);
    document->GetLayers()->SetLayerActive(0, 0);
    ASSERT_TRUE(app.Run("ClearRaster"));
    Ckor_Raster* r = RasterAt(document, 0);
    int exact = 0, near = 0, outside = 0;
    for (int64_t y = 0; y < 200; ++y)
        for (int64_t x = 0; x < 130; ++x) {
            const double c = LCoverage(static_cast<double>(x), 199.0 - static_cast<double>(y));
            const double old = grey(0, x, y);
            const double got = PixelValue(r, 0, x, y);
            const double want = std::trunc(old + c * (255 - old));
            if (c <= 0)
                outside += got != old;
            else if (c >= 1)
                exact += got != 255;
            else
                near += std::fabs(got - want) > 1;
        }
    EXPECT_EQ(exact, 0);
    EXPECT_EQ(near, 0);
    EXPECT_EQ(outside, 0);
    ASSERT_TRUE(document->GetHistory()->UndoItem(1));
    r = RasterAt(document, 0);
    int restored = 0;
    for (int64_t y = 0; y < 200; y += 3)
        for (int64_t x = 0; x < 130; x += 3)
            restored += PixelValue(r, 0, x, y) != grey(0, x, y);
    EXPECT_EQ(restored, 0);

    // No selection layer: a CHAR raster of several blocks takes one value everywhere.
    document->GetLayers()->RemoveAll(0);
    ASSERT_EQ(AddTestRaster(app, document, 150, 130, 1, OV_PIXEL_CHAR, OV_COLOR_GRAY,
                            [](int, int64_t x, int64_t y) { return static_cast<double>((x + y) % 100 - 50); }),
              0);
    ASSERT_TRUE(app.Run("ClearRaster"));
    r = RasterAt(document, 0);
    const double first = PixelValue(r, 0, 0, 0);
    int differ = 0;
    for (int64_t y = 0; y < 130; y += 7)
        for (int64_t x = 0; x < 150; x += 7)
            differ += PixelValue(r, 0, x, y) != first;
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(first, 127);
}

}  // namespace
