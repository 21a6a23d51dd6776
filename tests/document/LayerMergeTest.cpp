// Layer merge: the merged raster's grid, blending with opacity and the blend modes, display
// ranges, cancellation, the block buffer's slot rule, the text worker, rasterising, and the
// widening of attribute columns.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <utility>
#include <memory>
#include <random>
#include <vector>

#include <QImage>

#include "../raster/RasterLayerSupport.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "document/ExactByteBlend.h"
#include "document/LayerMerge.h"
#include "document/MergeBuffer.h"
#include "document/OrvDoc.h"
#include "raster/PixelTypes.h"
#include "registry/ObjectInfo.h"
#include "vector/VectorColumn.h"

namespace {

struct MergePlainObject : Ckor_LayerObject {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new MergePlainObject); }
    static inline CRuntimeClass runtime{"MergePlainObject", &MergePlainObject::Make};
};

class KeptDoc : public COrvDoc {
public:
    using COrvDoc::COrvDoc;

protected:
    void FrameworkClose() override {}
};

using PixelFn = std::function<double(int band, int64_t x, int64_t y)>;

void FillRaster(Ckor_Raster* raster, const PixelFn& value)
{
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    auto* chif = static_cast<CRasterChif*>(raster);
    for (int b = 0; b < chif->GetBandCount(); ++b) {
        const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(b), 0);
        const int ps = raster->GetPixelSize(b);
        const uint32_t type = static_cast<uint32_t>(raster->GetPixelType(b));
        for (int64_t row = 0; row < n.y; ++row)
            for (int64_t col = 0; col < n.x; ++col) {
                char* p = raster->Get_lpBlock(static_cast<uint32_t>(b), 0, col, row);
                for (int64_t y = 0; p && y < bh; ++y)
                    for (int64_t x = 0; x < bw; ++x)
                        ov::DoubleToPixel(value(b, col * bw + x, row * bh + y), p + (y * bw + x) * ps, type);
                raster->ReleaseLPBlock(static_cast<uint32_t>(b), 0, col, row);
            }
    }
}

double PixelOf(Ckor_Raster* raster, int band, int64_t x, int64_t y)
{
    double v = 0;
    unsigned char buffer[16] = {};
    raster->GetPixel(static_cast<uint32_t>(band), 0, x, y, buffer, &v);
    return ov::PixelToDouble(buffer, static_cast<uint32_t>(raster->GetPixelType(band)));
}

Ckor_LayerObject* MakeRasterLayer(Ckor_MainApp* app)
{
    return new CRasterChif(app);
}

struct MergeDoc {
    MergeDoc()
        : kor(&app, &app.frame)
    {
        // Other suites of this executable swap the raster maker and leave it unset afterwards.
        ov::SetBuiltinLayerObjectMaker("RASTER", &MakeRasterLayer);
        app.RegisterClassA("PLAIN", &MergePlainObject::runtime);
        document = std::make_unique<KeptDoc>(&kor);
        document->OnNewDocument();
    }

    // A raster layer of RGB UCHAR (or `bands` of `type`) with area pixels: upper-left corner
    // (left, top), square pixels of `size`.
    int AddRaster(int64_t w, int64_t h, double left, double top, double size, const PixelFn& value, int bands = 3,
                  uint32_t type = OV_PIXEL_UCHAR, int mode = OV_COLOR_RGB)
    {
        auto description = MakeDescription(&app, w, h, bands, type, mode);
        CGeoInfo* geo = description->GetGeoInfoA();
        geo->pixelKind = OV_PIXEL_AREA;
        geo->pixelWidth = size;
        geo->pixelHeight = size;
        geo->upperLeftX = left + size / 2;
        geo->upperLeftY = top - size / 2;
        geo->CheckLowerRight(w, h);
        Ckor_Raster* made = Ckor_Raster::NewRaster(description.get(), nullptr);
        if (!made)
            return -1;
        FillRaster(made, value);
        COV_ObjectInfo info(&app, "PLAIN", -1);
        const int index = document->GetLayers()->AddLayer(&info, 0);
        if (index < 0 || document->GetLayers()->GetLayer(index)->SetLayerObject(static_cast<CRasterChif*>(made)) != 1) {
            Ckor_Raster::DeleteRaster(made);
            return -1;
        }
        return index;
    }
    Ckor_Raster* Raster(int index) { return Ckor_Layer::GetRaster(document->GetLayers()->GetLayer(index)); }
    void SetBlend(int index, int mode, int opacity)
    {
        Ckor_Attributes* a = document->GetLayers()->GetLayer(index)->GetAttributes();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->Item("Режим наложения"), nullptr);
        a->Item("Режим наложения")->SetInt(mode, 0);
        a->Item("Непрозрачность")->SetInt(opacity, 0);
    }

    LayerApp app;
    CKOR kor;
    std::unique_ptr<KeptDoc> document;
};

struct LayerHolder {
    explicit LayerHolder(Ckor_Layer* l)
        : layer(l)
    {
    }
    ~LayerHolder()
    {
        if (layer)
            Ckor_Layers::DeleteLayer(layer);
    }
    Ckor_Layer* layer;
};

}  // namespace

TEST(LayerMerge, TwoRastersLandOnTheUnionGridLaterOnesOnTop)
{
    MergeDoc d;
    // a: 6 x 4 pixels of 10 m from (0, 40); b: 3 x 3 shifted by (+4, -2) pixels, sticking out.
    const int a = d.AddRaster(6, 4, 0, 40, 10, [](int band, int64_t x, int64_t y) { return 10 * band + x + 7 * y; });
    const int b = d.AddRaster(3, 3, 40, 20, 10, [](int, int64_t, int64_t) { return 200; });
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    int indices[] = {a, 99, b};  // an invalid index is skipped
    LayerHolder merged(d.document->MergeLayers(3, indices, 0, nullptr));
    Ckor_Raster* r = Ckor_Layer::GetRaster(merged.layer);
    ASSERT_NE(r, nullptr);
    // The union: x 0..70, y -10..40 at 10 m: 7 x 5, point pixels from the union's corner.
    EXPECT_EQ(r->GetWidth(), 7);
    EXPECT_EQ(r->GetHeight(), 5);
    const CGeoInfo* geo = r->GetGeoInfoA();
    EXPECT_EQ(geo->pixelKind, OV_PIXEL_POINT);
    EXPECT_DOUBLE_EQ(geo->upperLeftX, 0);
    EXPECT_DOUBLE_EQ(geo->upperLeftY, 40);
    EXPECT_DOUBLE_EQ(geo->pixelWidth, 10);
    ASSERT_EQ(static_cast<CRasterChif*>(r)->GetBandCount(), 4);
    for (int64_t y = 0; y < 5; ++y)
        for (int64_t x = 0; x < 7; ++x) {
            const bool inB = x >= 4 && y >= 2;
            const bool inA = x < 6 && y < 4;
            SCOPED_TRACE(testing::Message() << x << "," << y);
            if (inB) {
                EXPECT_EQ(PixelOf(r, 0, x, y), 200);
                EXPECT_EQ(PixelOf(r, 3, x, y), 255);
            } else if (inA) {
                EXPECT_EQ(PixelOf(r, 1, x, y), 10 + x + 7 * y);
                EXPECT_EQ(PixelOf(r, 3, x, y), 255);
            } else {
                // The background: "Цвет фона" 0xA87640, transparent.
                EXPECT_EQ(PixelOf(r, 0, x, y), 64);
                EXPECT_EQ(PixelOf(r, 1, x, y), 118);
                EXPECT_EQ(PixelOf(r, 2, x, y), 168);
                EXPECT_EQ(PixelOf(r, 3, x, y), 0);
            }
        }
    // The merge took copies of the georeferences: the sources keep area pixels.
    EXPECT_EQ(d.Raster(a)->GetGeoInfoA()->pixelKind, OV_PIXEL_AREA);
}

TEST(LayerMerge, MergedSizeIsTheWholeNumberOfPixelsOfRebuiltExtents)
{
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int64_t> count(1, 5000);
    for (const double pixel : {0.1, 0.3, 1.0 / 3.0, 2.5e-5}) {
        for (int i = 0; i < 4000; ++i) {
            // Origins of the size the pixel size is used with (2.5e-5: degrees).
            const double left = unit(random) * pixel * 1e6;
            const int64_t n = count(random);
            const double right = left + static_cast<double>(n) * pixel;
            ASSERT_EQ(ov::MergedPixelCount(right - left, pixel), n) << pixel << " " << left;
        }
    }
    struct Case {
        double extent, pixel;
        int64_t expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : std::vector<Case>{{10.5, 1, 10},
                                           {-20, 2, 10},
                                           {10, 0, -1},
                                           {10, -1, -1},
                                           {10, inf, -1},
                                           {inf, 1, -1},
                                           {nan, 1, -1},
                                           {10, nan, -1},
                                           {0.5, 1, -1},
                                           {1e300, 1e-300, -1},
                                           {9.3e18, 1, -1}})
        EXPECT_EQ(ov::MergedPixelCount(c.extent, c.pixel), c.expected) << c.extent << " / " << c.pixel;
}

TEST(LayerMerge, ATruncatedPixelSizeStillCoversEverySourcePixel)
{
    MergeDoc d;
    // 0.3 m pixels from an origin where the rebuilt extent falls just short of 200 x 150.
    int c = d.AddRaster(200, 150, 500000, 6000045, 0.3, [](int, int64_t x, int64_t) { return x % 256; });
    ASSERT_GE(c, 0);
    LayerHolder merged(d.document->MergeLayers(1, &c, 0, nullptr));
    Ckor_Raster* r = Ckor_Layer::GetRaster(merged.layer);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetWidth(), 200);
    EXPECT_EQ(r->GetHeight(), 150);
    EXPECT_EQ(PixelOf(r, 0, 199, 149), 199);
}

// Mode, opacity 50 over an opaque bottom: (1 - a) d + a B(d, s), truncated by the writer.
TEST(LayerMerge, BlendModesAtHalfOpacityOverAnOpaqueBottom)
{
    struct Case {
        int mode;
        double (*blend)(double d, double s);
    };
    const Case cases[] = {
        {0, [](double, double s) { return s; }},
        {2, [](double d, double s) { return d * s; }},
        {3, [](double d, double s) { return 1 - (1 - d) * (1 - s); }},
        {4, [](double d, double s) { return d <= 0.5 ? 2 * d * s : 1 - 2 * (1 - d) * (1 - s); }},
        {6, [](double d, double s) { return s <= 0.5 ? 2 * d * s : 1 - 2 * (1 - d) * (1 - s); }},
        {9, [](double d, double s) { return std::min(d, s); }},
        {10, [](double d, double s) { return std::max(d, s); }},
        {11, [](double d, double s) { return std::abs(d - s); }},
    };
    for (const Case& c : cases) {
        MergeDoc d;
        auto bottom = [](int band, int64_t x, int64_t y) { return static_cast<double>((band * 61 + x * 17 + y * 29) % 256); };
        auto top = [](int band, int64_t x, int64_t y) { return static_cast<double>((band * 97 + x * 41 + y * 13 + 5) % 256); };
        const int a = d.AddRaster(16, 16, 0, 160, 10, bottom);
        const int b = d.AddRaster(16, 16, 0, 160, 10, top);
        d.SetBlend(b, c.mode, 50);
        int indices[] = {a, b};
        LayerHolder merged(d.document->MergeLayers(2, indices, 0, nullptr));
        Ckor_Raster* r = Ckor_Layer::GetRaster(merged.layer);
        ASSERT_NE(r, nullptr) << c.mode;
        for (int band = 0; band < 3; ++band)
            for (int64_t y = 0; y < 16; ++y)
                for (int64_t x = 0; x < 16; ++x) {
                    const double dv = bottom(band, x, y) / 255.0, sv = top(band, x, y) / 255.0;
                    const double expected = 255.0 * (0.5 * dv + 0.5 * c.blend(dv, sv));
                    ASSERT_NEAR(PixelOf(r, band, x, y), expected, 1.0 + 1e-9)
                        << "mode " << c.mode << " band " << band << " at " << x << "," << y;
                }
    }
}

TEST(LayerMerge, ValuesOutsideTheDisplayRangeAreClampedNotWrapped)
{
    MergeDoc d;
    int a = d.AddRaster(4, 1, 0, 10, 10, [](int, int64_t x, int64_t) { return x < 4 ? std::array{10, 50, 125, 250}[static_cast<size_t>(x)] : 0; });
    ASSERT_GE(a, 0);
    auto* info = static_cast<CRasterChif*>(d.Raster(a))->Info();
    for (int b = 0; b < 3; ++b) {
        info->GetBand(b)->displayMinimum = 50;
        info->GetBand(b)->displayMaximum = 200;
    }
    LayerHolder merged(d.document->MergeLayers(1, &a, 0, nullptr));
    Ckor_Raster* r = Ckor_Layer::GetRaster(merged.layer);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(PixelOf(r, 0, 0, 0), 0);
    EXPECT_EQ(PixelOf(r, 0, 1, 0), 0);
    EXPECT_EQ(PixelOf(r, 0, 2, 0), 127);
    EXPECT_EQ(PixelOf(r, 0, 3, 0), 255);
}

TEST(LayerMerge, OpacityWithoutAlphaBandGivesAHalfTransparentCopy)
{
    MergeDoc d;
    int a = d.AddRaster(8, 8, 0, 80, 10, [](int, int64_t, int64_t) { return 100; });
    d.SetBlend(a, 0, 50);
    LayerHolder merged(d.document->MergeLayers(1, &a, 0, nullptr));
    Ckor_Raster* r = Ckor_Layer::GetRaster(merged.layer);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(PixelOf(r, 0, 3, 3), 100);
    EXPECT_EQ(PixelOf(r, 3, 3, 3), 127);
}

TEST(LayerMerge, ProgressNamesEachLayerAndCancelStopsTheMerge)
{
    MergeDoc d;
    int a = d.AddRaster(300, 300, 0, 3000, 10, [](int, int64_t x, int64_t) { return x % 256; });
    const int b = d.AddRaster(300, 300, 0, 3000, 10, [](int, int64_t, int64_t y) { return y % 256; });
    d.document->GetLayers()->GetLayer(a)->SetName("Снимок", 0);
    int indices[] = {a, b};
    d.app.frame.bar = true;
    d.app.frame.starts = d.app.frame.ends = 0;
    {
        LayerHolder merged(d.document->MergeLayers(2, indices, 1, nullptr));
        ASSERT_NE(merged.layer, nullptr);
    }
    EXPECT_EQ(d.app.frame.starts, d.app.frame.ends);
    EXPECT_GE(d.app.frame.starts, 2);
    std::vector<std::pair<int, std::string>> pane3;
    for (const auto& t : d.app.frame.texts)
        if (t.first == 3)
            pane3.push_back(t);
    ASSERT_FALSE(pane3.empty());
    EXPECT_NE(std::find(pane3.begin(), pane3.end(), std::pair<int, std::string>{3, "Объединение слоя Снимок..."}),
              pane3.end());
    EXPECT_EQ(pane3.back().second, "");

    // Esc on the worker's second block: result 2.
    LayerHolder target(d.document->MergeLayers(1, &a, 0, nullptr));
    ASSERT_NE(target.layer, nullptr);
    d.app.frame.cancelAt = d.app.frame.checks + 2;
    EXPECT_EQ(ov::MergeRasterOntoRaster(&d.kor, d.document->GetLayers()->GetLayer(b)->GetObjectA(),
                                        Ckor_Layer::GetRaster(target.layer), 0, 1.0, 0),
              2);
    d.app.frame.cancelAt = 0;
    // The document's cancel flag (a close request) stops the merge, which gives null.
    d.document->CancelSignal(1);
    EXPECT_EQ(d.document->MergeLayers(2, indices, 0, nullptr), nullptr);
    d.document->CancelSignal(0);
    LayerHolder merged(d.document->MergeLayers(2, indices, 0, nullptr));
    EXPECT_NE(merged.layer, nullptr);
}

TEST(LayerMerge, ASourceWithoutAUsablePixelSizeIsSkipped)
{
    MergeDoc d;
    const int a = d.AddRaster(5, 5, 0, 50, 10, [](int, int64_t, int64_t) { return 9; });
    const int bad = d.AddRaster(5, 5, 0, 50, 10, [](int, int64_t, int64_t) { return 250; });
    d.Raster(bad)->GetGeoInfoA()->pixelWidth = 0;
    Ckor_Layer* target = nullptr;
    int indices[] = {a, bad};
    LayerHolder merged(target = d.document->MergeLayers(2, indices, 0, nullptr));
    Ckor_Raster* r = Ckor_Layer::GetRaster(merged.layer);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetWidth(), 5);
    EXPECT_EQ(PixelOf(r, 0, 2, 2), 9);
    EXPECT_EQ(ov::MergeRasterOntoRaster(&d.kor, d.document->GetLayers()->GetLayer(bad)->GetObjectA(), r, 0, 1.0, 0), 0);
}

TEST(LayerMerge, MergeVisibleLayersIsRefusedUnderAnotherOwnersExclusiveLock)
{
    MergeDoc d;
    d.AddRaster(4, 4, 0, 40, 10, [](int, int64_t, int64_t) { return 1; });
    int owner = 0;
    ASSERT_EQ(d.document->LockDocument(4, &owner, 0, 0), 1);
    EXPECT_EQ(d.document->MergeVisibleLayers(0, nullptr), nullptr);
    d.document->UnlockDocument(4, &owner, 0);
    LayerHolder merged(d.document->MergeVisibleLayers(0, nullptr));
    EXPECT_NE(merged.layer, nullptr);
    EXPECT_EQ(d.document->IsLockDocument(2), 0);
}

TEST(MergeBuffer, SlotsForEveryBandOfAPixelAndNoEvictionOfItsBlocks)
{
    CMergeBuffer big;
    // One block above the cap still gets its slot.
    ASSERT_TRUE(big.Init(32u << 20, 32u << 20, 1));
    EXPECT_EQ(big.GetSlotCount(), 1);
    big.Free();

    CMergeBuffer buffer;
    // Four bands of 8 MiB blocks plus alpha: the cap alone would give two slots.
    ASSERT_TRUE(buffer.Init(5ull * (8u << 20), 8u << 20, 5));
    EXPECT_EQ(buffer.GetSlotCount(), 5);
    buffer.Free();

    // Two slots, two bands: a pixel finds band 0's (oldest) block and stores band 1's; the
    // eviction must pass over the block the pixel just found.
    ASSERT_TRUE(buffer.Init(2 * 64, 64, 2));
    buffer.NextPixel();
    unsigned char* a = buffer.Store(0, 0, 0);
    unsigned char* b = buffer.Store(0, 0, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    buffer.NextPixel();
    EXPECT_EQ(buffer.Find(0, 0, 0), a);
    unsigned char* c = buffer.Store(1, 0, 1);
    EXPECT_EQ(c, b);
    EXPECT_EQ(buffer.Find(0, 0, 0), a);
    EXPECT_EQ(buffer.Find(0, 0, 1), nullptr);
    // With both slots pinned there is none to give.
    EXPECT_EQ(buffer.Store(5, 5, 0), nullptr);
    // FIFO otherwise: the oldest entry goes first.
    buffer.NextPixel();
    EXPECT_EQ(buffer.Store(2, 0, 0), a);
    EXPECT_EQ(buffer.Find(1, 0, 1), c);
}

// ---------------------------------------------------------------- the text worker

namespace {

// A text layer stand-in: pictures with their map rectangles, as the real one hands them over.
struct FakeText : Ckor_LayerObject, ov::TextMergeSource {
    struct Item {
        QImage picture;  // Format_ARGB32, straight colours
        double left, top, right, bottom, pixelWidth, pixelHeight;
    };
    FakeText()
        : Ckor_LayerObject(nullptr, OV_CLASS_TEXT)
    {
    }
    ~FakeText() override { delete geo; }
    int IsRasterizable() override { return 1; }
    CGeoInfo* GetGeoInfoA() override { return geo; }
    int PutToLayer(Ckor_Layer* target, int flag) override
    {
        Ckor_Raster* raster = Ckor_Layer::GetRaster(target);
        if (!raster || !raster->IsModeEdit())
            return 0;
        Ckor_Attributes* a = m_layer ? m_layer->GetAttributes() : nullptr;
        const int mode = a && a->Item("Режим наложения") ? a->Item("Режим наложения")->GetInt() : 0;
        const int opacity = a && a->Item("Непрозрачность") ? a->Item("Непрозрачность")->GetInt() : 100;
        return ov::MergeTextOntoRaster(GetKor(), this, raster, mode, opacity / 100.0, flag);
    }
    int GetItemCount() override { return static_cast<int>(items.size()); }
    bool GetItem(int index, ov::TextMergeItem* out) override
    {
        Item& item = items[static_cast<size_t>(index)];
        // The picture bottom-up, as a device-independent bitmap stores it.
        bottomUp = item.picture.mirrored(false, true);
        out->bits = bottomUp.constBits();
        out->width = bottomUp.width();
        out->height = bottomUp.height();
        out->left = item.left;
        out->top = item.top;
        out->right = item.right;
        out->bottom = item.bottom;
        out->pixelWidth = item.pixelWidth;
        out->pixelHeight = item.pixelHeight;
        return true;
    }
    Ckor_Document* GetDocument() override { return Ckor_LayerObject::GetDocument(); }

    std::vector<Item> items;
    QImage bottomUp;
    CGeoInfo* geo = nullptr;
};

FakeText* g_nextText = nullptr;
Ckor_LayerObject* MakeFakeText(Ckor_MainApp*)
{
    return g_nextText ? std::exchange(g_nextText, nullptr) : new FakeText;
}

}  // namespace

TEST(LayerMerge, TextItemsLandInTheirRangeWithTheirAlphaTimesOpacity)
{
    LayerApp app;
    auto description = MakeDescription(&app, 40, 30, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    description->Init(static_cast<COV_ImageInfo*>(description.get()), 1);
    CGeoInfo* geo = description->GetGeoInfoA();
    geo->pixelKind = OV_PIXEL_POINT;
    geo->pixelWidth = geo->pixelHeight = 1.0;
    geo->upperLeftX = 0;
    geo->upperLeftY = 30;
    geo->CheckLowerRight(40, 30);
    OwnedRaster target(Ckor_Raster::NewRaster(description.get(), nullptr));
    ASSERT_NE(target.get(), nullptr);
    FillRaster(target.get(), [](int band, int64_t, int64_t) { return band == 3 ? 255 : 10; });

    // A 60 x 20 picture with a red rectangle at 80 % alpha from (5, 5) to (40, 15); an item
    // pixel is 0.7 target pixels, the rectangle offset by a third of a pixel. The item reaches
    // past the target's right edge.
    QImage picture(60, 20, QImage::Format_ARGB32);
    picture.fill(QColor(0, 0, 0, 0));
    for (int y = 5; y <= 15; ++y)
        for (int x = 5; x <= 40; ++x)
            picture.setPixelColor(x, y, QColor(255, 0, 0, 204));
    FakeText text;
    const double left = 2 + 1.0 / 3, top = 25 - 1.0 / 3;
    text.items.push_back({picture, left, top, left + 60 * 0.7, top - 20 * 0.7, 0.7, 0.7});
    EXPECT_EQ(ov::MergeTextOntoRaster(app.GetKor(), &text, target.get(), 0, 0.5, 0), 1);

    auto* chif = target.chif();
    (void)chif;
    for (int64_t y = 0; y < 30; ++y)
        for (int64_t x = 0; x < 40; ++x) {
            // The picture pixel whose centre-based cell holds the target position.
            const double qc = (x - left) / 0.7 + 0.5, qr = (top - (30 - y)) / 0.7 + 0.5;
            const bool inRange = x >= static_cast<int64_t>(left + 0.5) && y >= static_cast<int64_t>(30 - top + 0.5) &&
                                 y <= static_cast<int64_t>(30 - (top - 14) + 0.5) - 1;
            const int64_t ic = qc > 0 ? static_cast<int64_t>(qc) : 0, ir = qr > 0 ? static_cast<int64_t>(qr) : 0;
            const bool red = inRange && ic < 60 && ir < 20 && ic >= 5 && ic <= 40 && ir >= 5 && ir <= 15;
            SCOPED_TRACE(testing::Message() << x << "," << y);
            if (red) {
                // 40 % red over the opaque 10: 0.6 x 10 + 0.4 x 255.
                EXPECT_EQ(PixelOf(target.get(), 0, x, y), 108);
                EXPECT_EQ(PixelOf(target.get(), 1, x, y), 6);
            } else {
                EXPECT_EQ(PixelOf(target.get(), 0, x, y), 10);
            }
            EXPECT_EQ(PixelOf(target.get(), 3, x, y), 255);
        }
    // Alpha onto a transparent target: trunc(204 x 0.5).
    FillRaster(target.get(), [](int band, int64_t, int64_t) { return band == 3 ? 0 : 10; });
    EXPECT_EQ(ov::MergeTextOntoRaster(app.GetKor(), &text, target.get(), 0, 0.5, 0), 1);
    EXPECT_EQ(PixelOf(target.get(), 3, 20, 10), 102);
    EXPECT_EQ(PixelOf(target.get(), 0, 20, 10), 255);
    EXPECT_EQ(PixelOf(target.get(), 3, 0, 0), 0);

    // Items that cannot be placed are skipped: no picture, a pixel size of 0, a NaN corner.
    text.items.front().pixelWidth = 0;
    text.items.push_back({picture, std::nan(""), top, 50, 0, 0.7, 0.7});
    EXPECT_EQ(ov::MergeTextOntoRaster(app.GetKor(), &text, target.get(), 0, 1.0, 0), 1);
}

namespace {

// Byte rasters are blended through tables of the bytes that the blend gives; bands of 16-bit
// integers holding the same values in the same display ranges take the pixel-by-pixel path,
// which the byte results must equal exactly. Values come from a hash of band and position, the
// alpha bands mix transparent, opaque and partial pixels.
uint32_t Hash(uint32_t seed, int band, int64_t x, int64_t y)
{
    uint32_t h = seed * 2654435761u ^ static_cast<uint32_t>(band) * 40503u ^ static_cast<uint32_t>(x) * 2246822519u ^
                 static_cast<uint32_t>(y) * 3266489917u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return h;
}

// `alphaBand` -1 without one.
double ByteValue(uint32_t seed, int alphaBand, int band, int64_t x, int64_t y)
{
    const uint32_t h = Hash(seed, band, x, y);
    if (band == alphaBand)
        return h % 4 == 0 ? 0 : h % 4 == 1 ? 255 : static_cast<double>((h >> 8) % 256);
    return static_cast<double>((h >> 8) % 256);
}

struct ByteRasterShape {
    int64_t width, height;
    double left, top, size;
    bool alpha;
    double minimum[5], maximum[5];
    int mode = OV_COLOR_RGB;
    int Colours() const { return mode == OV_COLOR_GRAY ? 1 : mode == OV_COLOR_CMYK ? 4 : 3; }
    int Bands() const { return Colours() + (alpha ? 1 : 0); }
    int AlphaBand() const { return alpha ? Colours() : -1; }
};

OwnedRaster ByteTestRaster(LayerApp& app, const ByteRasterShape& shape, uint32_t type, uint32_t seed)
{
    const int bands = shape.Bands();
    COV_ImageInfo description(&app);
    description.Init(static_cast<unsigned long>(bands), static_cast<int>(type), shape.mode, 0);
    if (shape.alpha)
        description.SetAlpha(shape.AlphaBand());
    description.colorMode = shape.mode;
    description.SetImageSize(shape.width, shape.height);
    for (int b = 0; b < bands; ++b) {
        description.GetBand(b)->displayMinimum = shape.minimum[b];
        description.GetBand(b)->displayMaximum = shape.maximum[b];
    }
    CGeoInfo* geo = description.InitGeoInfo();
    geo->pixelKind = OV_PIXEL_AREA;
    geo->pixelWidth = geo->pixelHeight = shape.size;
    geo->upperLeftX = shape.left + shape.size / 2;
    geo->upperLeftY = shape.top - shape.size / 2;
    geo->CheckLowerRight(shape.width, shape.height);
    OwnedRaster raster(Ckor_Raster::NewRaster(&description, nullptr));
    if (raster.get())
        FillRaster(raster.get(), [&](int band, int64_t x, int64_t y) { return ByteValue(seed, shape.AlphaBand(), band, x, y); });
    return raster;
}

// Every pixel of every band of the two targets, the first difference reported.
void ExpectSamePixels(Ckor_Raster* bytes, Ckor_Raster* wide, int bands, int64_t width, int64_t height)
{
    for (int b = 0; b < bands; ++b)
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x) {
                const double got = PixelOf(bytes, b, x, y), want = PixelOf(wide, b, x, y);
                if (got != want) {
                    ADD_FAILURE() << "band " << b << " at " << x << "," << y << ": " << got << " instead of " << want;
                    return;
                }
            }
}

}  // namespace

TEST(LayerMerge, ByteRastersBlendAsThePixelByPixelPath)
{
    constexpr double kFull[5] = {0, 0, 0, 0, 0}, kTop[5] = {255, 255, 255, 255, 255};
    constexpr double kNarrowLow[5] = {30, 0, 10, 20, 5}, kNarrowHigh[5] = {200, 255, 250, 230, 240};
    struct Case {
        const char* name;
        int mode;
        double opacity;
        bool sourceAlpha, targetAlpha;
        double sourceSize;  // target pixels are 1.0
        bool narrow;        // display ranges narrower than the type's
        int colour = OV_COLOR_RGB;
    };
    const Case cases[] = {
        {"normal 50 %, both alpha", 0, 0.5, true, true, 1.0, false},
        {"normal opaque, no alpha", 0, 1.0, false, false, 1.0, false},
        {"multiply, source alpha", 2, 1.0, true, false, 1.0, false},
        {"screen 30 %, target alpha", 3, 0.3, false, true, 1.0, false},
        {"overlay, narrow ranges", 4, 0.8, true, true, 1.0, true},
        {"difference, smaller source pixels", 11, 0.6, true, true, 0.7, false},
        {"hard light, larger source pixels, narrow", 6, 1.0, true, true, 1.9, true},
        {"exclusion, no alpha, narrow", 12, 0.45, false, false, 1.0, true},
        {"hue takes the pixel path on both", 13, 0.5, true, true, 1.0, false},
        {"grey, normal 50 %, narrow", 0, 0.5, true, true, 1.0, true, OV_COLOR_GRAY},
        {"grey, lighten, no alpha", 10, 0.9, false, false, 1.0, false, OV_COLOR_GRAY},
        {"CMYK, multiply, both alpha", 2, 0.75, true, true, 1.0, true, OV_COLOR_CMYK},
        {"CMYK, normal, no alpha", 0, 0.5, false, false, 1.0, false, OV_COLOR_CMYK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayerApp app;
        ByteRasterShape target{40, 37, 0, 37, 1.0, c.targetAlpha, {}, {}, c.colour};
        // The source overlaps the target's lower right part and reaches past it.
        ByteRasterShape source{30, 28, 6.3, 33.4, c.sourceSize, c.sourceAlpha, {}, {}, c.colour};
        for (int b = 0; b < 5; ++b) {
            target.minimum[b] = c.narrow ? kNarrowLow[b] : kFull[b];
            target.maximum[b] = c.narrow ? kNarrowHigh[b] : kTop[b];
            source.minimum[b] = c.narrow ? kNarrowLow[4 - b] : kFull[b];
            source.maximum[b] = c.narrow ? kNarrowHigh[4 - b] : kTop[b];
        }
        OwnedRaster from = ByteTestRaster(app, source, OV_PIXEL_UCHAR, 7);
        OwnedRaster bytes = ByteTestRaster(app, target, OV_PIXEL_UCHAR, 11);
        OwnedRaster wide = ByteTestRaster(app, target, OV_PIXEL_USHORT, 11);
        ASSERT_NE(from.get(), nullptr);
        ASSERT_NE(bytes.get(), nullptr);
        ASSERT_NE(wide.get(), nullptr);
        ASSERT_EQ(ov::MergeRasterOntoRaster(app.GetKor(), from.chif(), bytes.get(), c.mode, c.opacity, 0), 1);
        ASSERT_EQ(ov::MergeRasterOntoRaster(app.GetKor(), from.chif(), wide.get(), c.mode, c.opacity, 0), 1);
        ExpectSamePixels(bytes.get(), wide.get(), target.Bands(), target.width, target.height);
        // The merge did reach the target.
        int changed = 0;
        for (int64_t y = 0; y < target.height; ++y)
            for (int64_t x = 0; x < target.width; ++x)
                changed += PixelOf(bytes.get(), 0, x, y) != ByteValue(11, target.AlphaBand(), 0, x, y);
        EXPECT_GT(changed, 100);
    }
}

namespace {

// The merged byte of a channel and of the alpha for target byte t, source byte s, target and
// source alpha bytes da and sa (255 without a band) and an opacity of `percent` %, in integers:
// the floor of the exact value. With U = 255 * 100 and A = sa * percent, the source alpha is
// A / U, the combined alpha W / (255 U) with W = 255 A + da U - A da, and 255 times the channel
// is (da t (U - A) + A b) / W where b is 255 s (Normal) or t s (Multiply).
struct ExactByte {
    int channel, alpha;
};
ExactByte ExactMerge(int mode, int percent, int da, int sa, int t, int s)
{
    const int64_t u = 255 * 100, a = static_cast<int64_t>(sa) * percent;
    const int64_t w = 255 * a + da * u - a * da;
    if (w < u)  // a combined alpha below 1/255 leaves nothing of either pixel
        return {0, 0};
    const int64_t b = mode == 0 ? 255 * static_cast<int64_t>(s) : static_cast<int64_t>(t) * s;
    const int64_t n = static_cast<int64_t>(da) * t * (u - a) + a * b;
    return {static_cast<int>(std::min<int64_t>(255, n / w)), static_cast<int>(w / u)};
}

}  // namespace

TEST(ExactByteBlend, ReciprocalsDivideExactlyForEveryPairAndOpacity)
{
    // Every pair of alpha bytes at every whole percent: weights exactly where the combined alpha
    // reaches 1/255, numerators below 2^31, and reciprocals whose excess over 2^shift / divisor,
    // times the largest numerator, stays below 2^shift, which makes every quotient exact; and
    // the combined alpha byte.
    int failures = 0;
    for (const int mode : {0, 2})
        for (int percent = 0; percent <= 100; ++percent)
            for (int da = 0; da < 256; ++da)
                for (int sa = 0; sa < 256; ++sa) {
                    ov::ExactByteWeights w;
                    const bool has = ov::ExactByteBlendWeights(mode, percent, da, sa, &w);
                    const int64_t u = 25500, a = int64_t{sa} * percent;
                    const bool cut = 255 * a + da * u - a * da < u;
                    bool sound = has != cut;
                    if (has) {
                        const uint64_t most = 255 * (uint64_t{w.target} + uint64_t{w.source} * (mode == 0 ? 1 : 255));
                        const uint64_t excess = uint64_t{w.magic} * w.divisor - (uint64_t{1} << w.shift);
                        sound = sound && most < (uint64_t{1} << 31) && w.shift >= 32 && w.shift < 64 &&
                                excess < w.divisor && excess * most < (uint64_t{1} << w.shift) &&
                                most == 255 * uint64_t{w.divisor} &&
                                w.alpha == ExactMerge(mode, percent, da, sa, 0, 0).alpha;
                        // The 16-bit reciprocal, where there is one, likewise.
                        if (w.magic16 != 0) {
                            const int k = 16 + w.shift16;
                            const uint64_t excess16 = uint64_t{w.magic16} * w.divisor - (uint64_t{1} << k);
                            sound = sound && w.divisor <= 256 && w.magic16 < 0x10000 && excess16 < w.divisor &&
                                    excess16 * most < (uint64_t{1} << k);
                        }
                    }
                    if (!sound && ++failures <= 3) {
                        ADD_FAILURE() << "mode " << mode << " " << percent << " % da " << da << " sa " << sa;
                    }
                }
    EXPECT_EQ(failures, 0);
}

TEST(ExactByteBlend, SixtyFourBytesAtATimeGiveTheFloorOfTheExactValue)
{
    // Every pair of alpha bytes at some opacities over 64 (t, s) pairs spread by a hash, and
    // every (t, s) pair under a few alpha pairs, against the integer answer above.
    const bool wide = ov::HasExactByteBlend64();
    auto check = [&](const ov::ExactByteWeights& w, int mode, int percent, int da, int sa, const uint8_t* t,
                     const uint8_t* s) {
        uint8_t out[64];
        if (wide)
            ov::ExactByteBlend64(w, t, s, out);
        for (int k = 0; k < 64; ++k) {
            const int want = ExactMerge(mode, percent, da, sa, t[k], s[k]).channel;
            const int scalar = ov::ExactByteBlend(w, t[k], s[k]);
            if (scalar != want || (wide && out[k] != want)) {
                ADD_FAILURE() << "mode " << mode << " " << percent << " % da " << da << " sa " << sa << " t "
                              << int{t[k]} << " s " << int{s[k]} << ": " << scalar << ", " << int{out[k]}
                              << " instead of " << want;
                return false;
            }
        }
        return true;
    };
    for (const int mode : {0, 2})
        for (const int percent : {100, 50, 37, 1}) {
            bool fine = true;
            for (int da = 0; da < 256 && fine; ++da)
                for (int sa = 0; sa < 256 && fine; ++sa) {
                    ov::ExactByteWeights w;
                    if (!ov::ExactByteBlendWeights(mode, percent, da, sa, &w))
                        continue;
                    uint8_t t[64], s[64];
                    for (int k = 0; k < 64; ++k) {
                        const uint32_t h = Hash(static_cast<uint32_t>(percent), mode, da * 256 + sa, k);
                        t[k] = static_cast<uint8_t>(k < 4 ? (k & 1) * 255 : h >> 8);
                        s[k] = static_cast<uint8_t>(k < 4 ? (k >> 1) * 255 : h >> 16);
                    }
                    fine = check(w, mode, percent, da, sa, t, s);
                }
            for (const auto& [da, sa] : {std::pair{255, 255}, std::pair{0, 255}, std::pair{255, 0}, std::pair{128, 77},
                                         std::pair{1, 3}, std::pair{254, 1}}) {
                ov::ExactByteWeights w;
                if (!ov::ExactByteBlendWeights(mode, percent, da, sa, &w))
                    continue;
                for (int t0 = 0; t0 < 256 && fine; ++t0)
                    for (int s0 = 0; s0 < 256 && fine; s0 += 64) {
                        uint8_t t[64], s[64];
                        for (int k = 0; k < 64; ++k) {
                            t[k] = static_cast<uint8_t>(t0);
                            s[k] = static_cast<uint8_t>(s0 + k);
                        }
                        fine = check(w, mode, percent, da, sa, t, s);
                    }
            }
        }
}

TEST(ExactByteBlend, EightPixelsUnderTheirOwnAlphasGiveTheFloorOfTheExactValue)
{
    // Every pair of alpha bytes, one pair a pixel, at some opacities, with or without either
    // alpha band, the source as bands or as 32-bit pixels (the alpha their last byte), the
    // channels' bytes spread by a hash (and the four corner pairs of (t, s)), against the
    // integer answer above: the channels, the alpha written over the target's, the pixels whose
    // combined alpha is below 1/255 cleared, and the run's last pixels that do not make eight
    // left alone. Then the same with the alpha bytes in stretches (the target's 96 pixels long,
    // the source's 64, their starts apart), which go through one divisor per pair of alphas,
    // given 64 pixels a call; the pairs' values still run through every byte, below the cut
    // among them.
    if (!ov::HasExactByteBlend8())
        GTEST_SKIP() << "no AVX2";
    // Past the last pair: two groups of eight after the steps of 32, and five left alone.
    constexpr int kPixels = 256 * 256 + 21;
    for (const bool stretches : {false, true})
    for (const int stride : {1, 4})
        for (const int mode : {0, 2})
            for (const int percent : {100, 50, 37, 1, 0})
                for (const bool targetAlpha : {true, false})
                    for (const bool sourceAlpha : {true, false})
                        for (const int channels : {1, 3, 4}) {
                            if (stride == 4 && sourceAlpha && channels == 4)
                                continue;
                            SCOPED_TRACE(testing::Message() << (stretches ? "stretches, " : "") << "stride " << stride
                                                            << " mode " << mode << " " << percent << " % alphas "
                                                            << targetAlpha << sourceAlpha << " channels " << channels);
                            std::vector<uint8_t> da(kPixels), sa(kPixels);
                            std::vector<uint8_t> t[4], s[4];
                            for (int k = 0; k < kPixels; ++k) {
                                da[k] = static_cast<uint8_t>(stretches ? (k + 40) / 96 * 37 : k >> 8);
                                sa[k] = static_cast<uint8_t>(stretches ? k / 64 * 11 : k);
                            }
                            for (int i = 0; i < channels; ++i) {
                                t[i].resize(kPixels);
                                s[i].resize(kPixels);
                                for (int k = 0; k < kPixels; ++k) {
                                    const uint32_t h = Hash(static_cast<uint32_t>(percent), mode * 4 + i, k, 7);
                                    t[i][k] = static_cast<uint8_t>(k % 8 < 4 ? (k & 1) * 255 : h >> 8);
                                    s[i][k] = static_cast<uint8_t>(k % 8 < 4 ? ((k >> 1) & 1) * 255 : h >> 16);
                                }
                            }
                            // The same source as 32-bit pixels: channel i in byte i, the alpha in byte 3.
                            std::vector<uint8_t> pixels(static_cast<size_t>(kPixels) * 4, 0x5A);
                            for (int k = 0; k < kPixels; ++k) {
                                for (int i = 0; i < channels; ++i)
                                    pixels[static_cast<size_t>(k) * 4 + static_cast<size_t>(i)] = s[i][k];
                                if (sourceAlpha)
                                    pixels[static_cast<size_t>(k) * 4 + 3] = sa[k];
                            }
                            const std::vector<uint8_t> daBefore = da;
                            std::vector<uint8_t> tBefore[4];
                            uint8_t* target[4] = {};
                            const uint8_t* source[4] = {};
                            for (int i = 0; i < channels; ++i) {
                                tBefore[i] = t[i];
                                target[i] = t[i].data();
                                source[i] = stride == 1 ? s[i].data() : pixels.data() + i;
                            }
                            const uint8_t* alpha = !sourceAlpha ? nullptr : stride == 1 ? sa.data() : pixels.data() + 3;
                            // Stretches go in calls of 64 pixels, as a text picture's rows do, the
                            // last pair's weights kept from one call to the next.
                            ov::ExactPairWeights last;
                            int64_t done = 0;
                            for (int64_t from = 0; from < kPixels; from += stretches ? 64 : kPixels)
                                done = ov::ExactByteBlendPixels(mode, percent, channels, target, source,
                                                                targetAlpha ? da.data() : nullptr, alpha, stride, from,
                                                                stretches ? std::min<int64_t>(from + 64, kPixels) : kPixels,
                                                                &last);
                            ASSERT_EQ(done, kPixels / 8 * 8);
                            int wrong = 0;
                            for (int k = 0; k < kPixels && wrong < 3; ++k) {
                                const int a = targetAlpha ? daBefore[k] : 255, b = sourceAlpha ? sa[k] : 255;
                                for (int i = 0; i < channels; ++i) {
                                    const int want = k < done
                                                         ? ExactMerge(mode, percent, a, b, tBefore[i][k], s[i][k]).channel
                                                         : tBefore[i][k];
                                    if (t[i][k] != want && ++wrong <= 3)
                                        ADD_FAILURE() << "pixel " << k << " channel " << i << " da " << a << " sa " << b
                                                      << " t " << int{tBefore[i][k]} << " s " << int{s[i][k]} << ": "
                                                      << int{t[i][k]} << " instead of " << want;
                                }
                                if (targetAlpha) {
                                    const int want =
                                        k < done ? ExactMerge(mode, percent, a, b, 0, 0).alpha : daBefore[k];
                                    if (da[k] != want && ++wrong <= 3)
                                        ADD_FAILURE() << "pixel " << k << " alpha da " << a << " sa " << b << ": "
                                                      << int{da[k]} << " instead of " << want;
                                }
                            }
                            EXPECT_EQ(wrong, 0);
                        }
}

TEST(LayerMerge, EveryPairOfBytesMergesToTheFloorOfTheExactValue)
{
    // A grey target holding t = y in every column and a source holding s = x in every row, on
    // one grid: every (t, s) pair once. Where the exact value is whole (an opaque layer merged
    // at 100 % gives the source itself; 50 % gives an even sum's half exactly) it must come out
    // whole, not one below; a combined alpha of exactly 1/255 is not cut. The 16-bit target
    // (display range 0..255) goes pixel by pixel, the byte target through the tables.
    struct Case {
        const char* name;
        int mode, percent;
        int da, sa;  // -1: no alpha band
    };
    const Case cases[] = {
        {"normal 100 %, opaque", 0, 100, -1, -1},
        {"normal 50 %, opaque", 0, 50, -1, -1},
        {"multiply 100 %, opaque", 2, 100, -1, -1},
        {"multiply 50 %, opaque", 2, 50, -1, -1},
        {"normal 100 %, opaque alpha bands", 0, 100, 255, 255},
        {"normal 70 %, translucent", 0, 70, 200, 100},
        {"normal 50 %, translucent target", 0, 50, 51, -1},
        {"multiply 100 %, translucent", 2, 100, 128, 77},
        {"multiply 37 %, translucent", 2, 37, 90, 211},
        {"normal 100 %, alpha exactly 1/255 from the source", 0, 100, 0, 1},
        {"normal 100 %, alpha exactly 1/255 from the target", 0, 100, 1, 0},
        {"multiply 50 %, alpha exactly 1/255", 2, 50, 0, 2},
        {"normal 50 %, alpha below 1/255", 0, 50, 0, 1},
    };
    for (const Case& c : cases) {
        for (const uint32_t type : {static_cast<uint32_t>(OV_PIXEL_UCHAR), static_cast<uint32_t>(OV_PIXEL_USHORT)}) {
            SCOPED_TRACE(testing::Message() << c.name << (type == OV_PIXEL_UCHAR ? ", bytes" : ", 16-bit"));
            LayerApp app;
            ByteRasterShape target{256, 256, 0, 256, 1.0, c.da >= 0, {0, 0}, {255, 255}, OV_COLOR_GRAY};
            ByteRasterShape source = target;
            source.alpha = c.sa >= 0;
            OwnedRaster from = ByteTestRaster(app, source, OV_PIXEL_UCHAR, 0);
            OwnedRaster into = ByteTestRaster(app, target, type, 0);
            ASSERT_NE(from.get(), nullptr);
            ASSERT_NE(into.get(), nullptr);
            FillRaster(from.get(), [&](int band, int64_t x, int64_t) { return band == 1 ? c.sa : static_cast<double>(x); });
            FillRaster(into.get(), [&](int band, int64_t, int64_t y) { return band == 1 ? c.da : static_cast<double>(y); });
            ASSERT_EQ(ov::MergeRasterOntoRaster(app.GetKor(), from.chif(), into.get(), c.mode, c.percent / 100.0, 0), 1);
            const int da = c.da >= 0 ? c.da : 255, sa = c.sa >= 0 ? c.sa : 255;
            int wrong = 0;
            for (int t = 0; t < 256; ++t)
                for (int s = 0; s < 256; ++s) {
                    const ExactByte want = ExactMerge(c.mode, c.percent, da, sa, t, s);
                    const double got = PixelOf(into.get(), 0, s, t);
                    const double gotAlpha = c.da >= 0 ? PixelOf(into.get(), 1, s, t) : want.alpha;
                    if (got != want.channel || gotAlpha != want.alpha) {
                        if (++wrong <= 3) {
                            ADD_FAILURE() << "t " << t << " s " << s << ": " << got << ", alpha " << gotAlpha
                                          << " instead of " << want.channel << ", alpha " << want.alpha;
                        }
                    }
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(LayerMerge, LongStretchesOfOnePairOfAlphasBlendAsThePixelByPixelPath)
{
    // Alpha bands constant over patches some dozens of pixels wide (patch edges fall anywhere in
    // a row), under channels of a few levels each: stretches of one pair of alpha bytes go
    // through the tables many pixels at a time once their entries are filled, stopping at patch
    // edges and at entries not yet filled. A source on the target's own grid and blocks gives rows that continue one another;
    // a shifted one does not. The bytes are pinned; each is the floor of the exact blend.
    struct Case {
        const char* name;
        int mode;
        double opacity;
        bool sourceAlpha, targetAlpha;
        bool aligned;  // the source on the target's grid and blocks
        int colour;
        uint64_t pinned;  // FNV-1a of the merged bytes
    };
    const Case cases[] = {
        {"normal 50 %, both alpha, aligned", 0, 0.5, true, true, true, OV_COLOR_RGB, 0xe5246dd7271c2341ull},
        {"multiply, both alpha, shifted", 2, 1.0, true, true, false, OV_COLOR_RGB, 0x9b0149dbd56fc9d8ull},
        {"normal opaque, no alpha, aligned", 0, 1.0, false, false, true, OV_COLOR_RGB, 0x433c3f961d36bb33ull},
        {"screen 60 %, target alpha, shifted", 3, 0.6, false, true, false, OV_COLOR_RGB, 0xe2e6adf74558a80full},
        {"grey, normal 50 %, source alpha, aligned", 0, 0.5, true, false, true, OV_COLOR_GRAY, 0xd91461dbde2e5f15ull},
        {"CMYK, multiply 80 %, both alpha, aligned", 2, 0.8, true, true, true, OV_COLOR_CMYK, 0x9aff1ee5dde011eaull},
    };
    auto alphaPatch = [](int64_t x, int64_t y, bool source) -> double {
        static constexpr double kLevels[4] = {255, 0, 128, 255};
        return source ? kLevels[(x / 90 + 2 * (y / 60) + 1) % 4] : kLevels[(x / 70 + y / 45) % 4];
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayerApp app;
        ByteRasterShape target{300, 260, 0, 260, 1.0, c.targetAlpha, {0, 0, 0, 0, 0}, {255, 255, 255, 255, 255},
                               c.colour};
        ByteRasterShape source = target;
        source.alpha = c.sourceAlpha;
        if (!c.aligned) {
            source.width = 250;
            source.height = 230;
            source.left = 37;
            source.top = 260 - 11;
        }
        auto fill = [&](OwnedRaster& raster, const ByteRasterShape& shape, uint32_t seed, bool isSource) {
            FillRaster(raster.get(), [&](int band, int64_t x, int64_t y) {
                return band == shape.AlphaBand() ? alphaPatch(x, y, isSource)
                                                 : static_cast<double>((Hash(seed, band, x, y) >> 8) % 7 * 41 + band);
            });
        };
        OwnedRaster from = ByteTestRaster(app, source, OV_PIXEL_UCHAR, 0);
        OwnedRaster bytes = ByteTestRaster(app, target, OV_PIXEL_UCHAR, 0);
        OwnedRaster wide = ByteTestRaster(app, target, OV_PIXEL_USHORT, 0);
        ASSERT_NE(from.get(), nullptr);
        ASSERT_NE(bytes.get(), nullptr);
        ASSERT_NE(wide.get(), nullptr);
        fill(from, source, 31, true);
        fill(bytes, target, 37, false);
        fill(wide, target, 37, false);
        ASSERT_EQ(ov::MergeRasterOntoRaster(app.GetKor(), from.chif(), bytes.get(), c.mode, c.opacity, 0), 1);
        ASSERT_EQ(ov::MergeRasterOntoRaster(app.GetKor(), from.chif(), wide.get(), c.mode, c.opacity, 0), 1);
        ExpectSamePixels(bytes.get(), wide.get(), target.Bands(), target.width, target.height);
        uint64_t hash = 14695981039346656037ull;
        for (int b = 0; b < target.Bands(); ++b)
            for (int64_t y = 0; y < target.height; ++y)
                for (int64_t x = 0; x < target.width; ++x) {
                    hash ^= static_cast<uint8_t>(PixelOf(bytes.get(), b, x, y));
                    hash *= 1099511628211ull;
                }
        EXPECT_EQ(hash, c.pinned) << std::hex << "0x" << hash;
    }
}

TEST(LayerMerge, ASourceOfManyBlocksLandsPixelForPixel)
{
    // Opaque Normal onto black: every target pixel takes the source pixel under it, read from
    // the right one of the source's blocks (128 x 128, the least a raster has: 3 x 2 of them);
    // the source lies 3 pixels right and 5 down.
    LayerApp app;
    const ByteRasterShape target{270, 150, 0, 150, 1.0, false, {0, 0, 0, 0, 0}, {255, 255, 255, 255, 255}};
    const ByteRasterShape source{260, 140, 3, 145, 1.0, false, {0, 0, 0, 0, 0}, {255, 255, 255, 255, 255}};
    OwnedRaster from = ByteTestRaster(app, source, OV_PIXEL_UCHAR, 21);
    OwnedRaster onto = ByteTestRaster(app, target, OV_PIXEL_UCHAR, 0);
    ASSERT_NE(from.get(), nullptr);
    ASSERT_NE(onto.get(), nullptr);
    FillRaster(onto.get(), [](int, int64_t, int64_t) { return 0.0; });
    ASSERT_EQ(ov::MergeRasterOntoRaster(app.GetKor(), from.chif(), onto.get(), 0, 1.0, 0), 1);
    ASSERT_GT(from.chif()->GetNumberBlocks(0, 0).y, 1);
    for (int b = 0; b < 3; ++b)
        for (int64_t y = 0; y < target.height; ++y)
            for (int64_t x = 0; x < target.width; ++x) {
                const bool inside = x >= 3 && x < 263 && y >= 5 && y < 145;
                const double v = inside ? ByteValue(21, -1, b, x - 3, y - 5) : 0.0;
                const double want = static_cast<double>(static_cast<int>(255.0 * (v / 255.0)));
                if (PixelOf(onto.get(), b, x, y) != want) {
                    ADD_FAILURE() << "band " << b << " at " << x << "," << y << ": " << PixelOf(onto.get(), b, x, y)
                                  << " instead of " << want;
                    return;
                }
            }
}

TEST(LayerMerge, TextPicturesBlendIntoByteRastersAsThePixelByPixelPath)
{
    // Anti-aliased pictures: alpha of every level, many pixels fully transparent or opaque.
    QImage picture(70, 24, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const uint32_t h = Hash(5, 0, x, y);
            const int a = h % 3 == 0 ? 0 : h % 3 == 1 ? 255 : static_cast<int>((h >> 8) % 256);
            picture.setPixelColor(x, y, QColor((h >> 4) % 256, (h >> 12) % 256, (h >> 20) % 256, a));
        }
    for (const int mode : {0, 2, 10}) {
        for (const bool targetAlpha : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (targetAlpha ? " with" : " without") << " alpha");
            LayerApp app;
            const ByteRasterShape target{48, 30, 0, 30, 1.0, targetAlpha, {0, 0, 0, 0, 0}, {255, 255, 255, 255, 255}};
            OwnedRaster bytes = ByteTestRaster(app, target, OV_PIXEL_UCHAR, 3);
            OwnedRaster wide = ByteTestRaster(app, target, OV_PIXEL_USHORT, 3);
            ASSERT_NE(bytes.get(), nullptr);
            ASSERT_NE(wide.get(), nullptr);
            FakeText text;
            text.items.push_back({picture, 1.4, 28.8, 1.4 + 70 * 0.6, 28.8 - 24 * 0.6, 0.6, 0.6});
            text.items.push_back({picture, 20.2, 12.5, 20.2 + 70 * 1.3, 12.5 - 24 * 1.3, 1.3, 1.3});
            ASSERT_EQ(ov::MergeTextOntoRaster(app.GetKor(), &text, bytes.get(), mode, 0.7, 0), 1);
            ASSERT_EQ(ov::MergeTextOntoRaster(app.GetKor(), &text, wide.get(), mode, 0.7, 0), 1);
            ExpectSamePixels(bytes.get(), wide.get(), target.Bands(), target.width, target.height);
        }
    }
}

TEST(LayerMerge, TextPicturesLandOnTheSameBytesAcrossBlocksAndEdges)
{
    // A label as the text layer renders one: one colour, alpha 0 around it, 255 inside and
    // every level on the ramps between; pixels of a second colour make a halo.
    auto makeLabel = [](int width, int height, QColor colour) {
        QImage label(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < label.height(); ++y)
            for (int x = 0; x < label.width(); ++x) {
                const int edge = std::min({x, y, label.width() - 1 - x, label.height() - 1 - y});
                colour.setAlpha(edge < 2 ? 0 : edge < 6 ? (edge - 1) * 51 : 255);
                const bool halo = edge == 2 && x % 7 == 0;
                label.setPixelColor(x, y, halo ? QColor(250, 250, 240, 90) : colour);
            }
        return label;
    };
    const QImage label = makeLabel(120, 40, QColor(220, 40, 90));
    // Channel bytes 64 and 128 apart.
    const QImage apart = makeLabel(100, 24, QColor(200, 8, 136));
    QImage noise(70, 24, QImage::Format_ARGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            const uint32_t h = Hash(9, 0, x, y);
            const int a = h % 3 == 0 ? 0 : h % 3 == 1 ? 255 : static_cast<int>((h >> 8) % 256);
            noise.setPixelColor(x, y, QColor((h >> 4) % 256, (h >> 12) % 256, (h >> 20) % 256, a));
        }
    // A long stripe: opaque on its left half, half transparent on its right.
    QImage stripe(260, 6, QImage::Format_ARGB32);
    for (int y = 0; y < stripe.height(); ++y)
        for (int x = 0; x < stripe.width(); ++x)
            stripe.setPixelColor(x, y, QColor(30, 160, 250, x < 130 ? 255 : 128));
    // A block of one colour, some rows of it broken by a pixel of another.
    QImage solid(90, 150, QImage::Format_ARGB32);
    solid.fill(QColor(60, 200, 120, 200));
    for (int y = 0; y < solid.height(); y += 37)
        solid.setPixelColor(45, y, QColor(60, 200, 121, 200));
    FakeText text;
    auto add = [&](const QImage& picture, double left, double top, double size) {
        text.items.push_back(
            {picture, left, top, left + picture.width() * size, top - picture.height() * size, size, size});
    };
    // Across the corner of four 128 x 128 blocks; partly outside the left and top edges at a
    // larger scale; past the right and bottom edges; over the first one; across three block
    // columns; scaled down; a label of other colours; a block of one colour across block edges
    // twice, the second time partly over the first.
    add(label, 80.4, 200 - 110.6, 1.0);
    add(label, -30.2, 212.5, 1.7);
    add(noise, 250.7, 200 - 170.1, 1.3);
    add(label, 150.0, 200 - 120.0, 1.0);
    add(stripe, 10.5, 200 - 60.5, 1.0);
    add(noise, 5.2, 200 - 150.3, 0.6);
    add(apart, 30.0, 200 - 5.0, 1.0);
    add(solid, 200.0, 200 - 10.0, 1.0);
    add(solid, 170.0, 200 - 40.0, 1.0);

    struct Case {
        int mode;
        double opacity;
        bool targetAlpha;
        uint64_t pinned;  // FNV-1a of the merged bytes
    };
    const Case cases[] = {
        {0, 1.0, false, 0xf111efc7f962287cull}, {0, 1.0, true, 0x122d0de646e0e150ull},
        {0, 0.7, false, 0xa0a3182bc14ed392ull}, {0, 0.7, true, 0x4ad9c0c111defe37ull},
        {2, 0.7, true, 0x7ea4b766937b9316ull},  {10, 0.55, false, 0x4646e370fead1be4ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " opacity " << c.opacity
                                        << (c.targetAlpha ? " with" : " without") << " alpha");
        LayerApp app;
        const ByteRasterShape target{300, 200, 0, 200, 1.0, c.targetAlpha, {0, 0, 0, 0, 0}, {255, 255, 255, 255, 255}};
        OwnedRaster bytes = ByteTestRaster(app, target, OV_PIXEL_UCHAR, 13);
        OwnedRaster wide = ByteTestRaster(app, target, OV_PIXEL_USHORT, 13);
        ASSERT_NE(bytes.get(), nullptr);
        ASSERT_NE(wide.get(), nullptr);
        ASSERT_EQ(bytes.get()->GetBlockWidth(), 128u);
        ASSERT_EQ(ov::MergeTextOntoRaster(app.GetKor(), &text, bytes.get(), c.mode, c.opacity, 0), 1);
        ASSERT_EQ(ov::MergeTextOntoRaster(app.GetKor(), &text, wide.get(), c.mode, c.opacity, 0), 1);
        ExpectSamePixels(bytes.get(), wide.get(), target.Bands(), target.width, target.height);
        // Without a frame to poll, a block stays lent from one item to the next that lands in
        // it (the fourth and the last items): the same bytes.
        OwnedRaster kept = ByteTestRaster(app, target, OV_PIXEL_UCHAR, 13);
        ASSERT_NE(kept.get(), nullptr);
        CKOR frameless(&app, nullptr);
        ASSERT_EQ(ov::MergeTextOntoRaster(&frameless, &text, kept.get(), c.mode, c.opacity, 0), 1);
        ExpectSamePixels(bytes.get(), kept.get(), target.Bands(), target.width, target.height);
        // The bytes of every block inside the image, band by band, block by block, row by row.
        uint64_t hash = 14695981039346656037ull;
        const int64_t bw = bytes.get()->GetBlockWidth(), bh = bytes.get()->GetBlockHeight();
        for (int b = 0; b < target.Bands(); ++b)
            for (int64_t row = 0; row * bh < target.height; ++row)
                for (int64_t col = 0; col * bw < target.width; ++col) {
                    const char* p = bytes.get()->Get_lpBlock(static_cast<uint32_t>(b), 0, col, row);
                    ASSERT_NE(p, nullptr);
                    for (int64_t y = 0; y < bh && row * bh + y < target.height; ++y)
                        for (int64_t x = 0; x < bw && col * bw + x < target.width; ++x) {
                            hash ^= static_cast<uint8_t>(p[y * bw + x]);
                            hash *= 1099511628211ull;
                        }
                    bytes.get()->ReleaseLPBlock(static_cast<uint32_t>(b), 0, col, row);
                }
        EXPECT_EQ(hash, c.pinned) << std::hex << "0x" << hash;
    }
}

TEST(LayerMerge, TextMergeLendsNoBlockOfItsTargetWhileEventsRun)
{
    // The Esc poll runs the waiting events; a handler may wait for a thread that reads the
    // target (a view's drawing): every block must be free for another thread then.
    LayerApp app;
    const ByteRasterShape shape{300, 200, 0, 200, 1.0, true, {0, 0, 0, 0, 0}, {255, 255, 255, 255, 255}};
    OwnedRaster target = ByteTestRaster(app, shape, OV_PIXEL_UCHAR, 3);
    ASSERT_NE(target.get(), nullptr);
    QImage picture(40, 12, QImage::Format_ARGB32);
    picture.fill(QColor(200, 30, 30, 180));
    FakeText text;
    // Rows of items, several to a block and some across block edges.
    for (int i = 0; i < 40; ++i) {
        const double x = (i % 6) * 50.0 + 3.0, y = 200.0 - (i / 6) * 28.0 - 2.0;
        text.items.push_back({picture, x, y, x + 40, y - 12, 1.0, 1.0});
    }
    Ckor_Raster* raster = target.get();
    int polls = 0;
    int blocked = 0;
    // A probe that waited in vain finishes once the merge gives the blocks back: kept here, so
    // that the poll does not wait for it.
    std::vector<std::future<void>> probes;
    app.frame.onPoll = [&] {
        ++polls;
        if (blocked > 0)
            return;
        auto& other = probes.emplace_back(std::async(std::launch::async, [raster, &shape] {
            const int64_t bw = raster->GetBlockWidth(), bh = raster->GetBlockHeight();
            for (int b = 0; b < shape.Bands(); ++b)
                for (int64_t row = 0; row * bh < shape.height; ++row)
                    for (int64_t col = 0; col * bw < shape.width; ++col) {
                        raster->Get_lpBlock(static_cast<uint32_t>(b), 0, col, row);
                        raster->ReleaseLPBlock(static_cast<uint32_t>(b), 0, col, row);
                    }
        }));
        if (other.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            ++blocked;
    };
    EXPECT_EQ(ov::MergeTextOntoRaster(app.GetKor(), &text, raster, 0, 1.0, 1), 1);
    app.frame.onPoll = nullptr;
    probes.clear();
    EXPECT_GT(polls, 0);
    EXPECT_EQ(blocked, 0);
}

TEST(LayerMerge, RasterCopiesAndRasterisingKeepTheLayersBlend)
{
    MergeDoc d;
    const ov::LayerObjectMaker previous = ov::SetBuiltinLayerObjectMaker("TEXT", &MakeFakeText);
    auto* text = new FakeText;
    text->geo = new CGeoInfo(&d.app);
    text->geo->pixelWidth = text->geo->pixelHeight = 1;
    text->geo->upperLeftX = 0;
    text->geo->upperLeftY = 20;
    text->geo->lowerRightX = 30;
    text->geo->lowerRightY = 0;
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(QColor(0, 0, 255, 255));
    text->items.push_back({picture, 5, 15, 15, 5, 1, 1});
    g_nextText = text;
    COV_ObjectInfo info(&d.app, "TEXT", -1);
    const int index = d.document->GetLayers()->AddLayer(&info, 0);
    ov::SetBuiltinLayerObjectMaker("TEXT", previous);
    ASSERT_GE(index, 0);
    ASSERT_EQ(d.document->GetLayers()->GetLayer(index)->GetObjectA(), text);
    Ckor_Layer* layer = d.document->GetLayers()->GetLayer(index);
    layer->SetName("Подписи", 0);
    d.SetBlend(index, 2, 40);

    // A raster copy leaves the source as it was.
    LayerHolder copy(d.document->CreateRasterizeLayer(index, 0, 0));
    ASSERT_NE(Ckor_Layer::GetRaster(copy.layer), nullptr);
    EXPECT_EQ(layer->GetAttributes()->Item("Режим наложения")->GetInt(), 2);
    EXPECT_EQ(layer->GetAttributes()->Item("Непрозрачность")->GetInt(), 40);
    EXPECT_EQ(PixelOf(Ckor_Layer::GetRaster(copy.layer), 2, 10, 10), 255);

    // In place: the layer becomes a raster and keeps its name, blend mode and opacity.
    EXPECT_EQ(d.document->RasterizeLayer(index, 0, 0), 1);
    ASSERT_NE(Ckor_Layer::GetRaster(layer), nullptr);
    EXPECT_EQ(layer->GetLayerName(), "Подписи");
    EXPECT_EQ(layer->GetAttributes()->Item("Режим наложения")->GetInt(), 2);
    EXPECT_EQ(layer->GetAttributes()->Item("Непрозрачность")->GetInt(), 40);
    // A raster is not rasterisable.
    EXPECT_EQ(d.document->RasterizeLayer(index, 0, 0), 0);
    EXPECT_EQ(d.document->CreateRasterizeLayer(index, 0, 0), nullptr);
    EXPECT_EQ(d.document->RasterizeLayer(17, 0, 0), 0);
}

TEST(VectorColumns, MergingWidensColumnsOfTheSameName)
{
    struct Case {
        CVectorColumn target, source, expected;
    };
    auto c = [](int type, int width, int decimals = 0) { return CVectorColumn("F", type, width, decimals); };
    const Case cases[] = {
        {c(3, 0), c(1, 12), c(1, 12)},        // integer meets a text of 12
        {c(1, 12), c(3, 0), c(1, 32)},        // the other order
        {c(1, 12), c(1, 40), c(1, 40)},       // two texts: the wider
        {c(2, 0), c(1, 1), c(1, 3)},          // logical meets a short text
        {c(2, 0), c(9, 10, 3), c(9, 10, 3)},  // logical meets a decimal
        {c(4, 0), c(5, 0), c(6, 0)},          // 4 meeting 5 becomes 6
        {c(5, 0), c(10, 0), c(1, 32)},        // a number meets a date
        {c(7, 0), c(8, 0), c(8, 0)},
        {c(7, 0), c(6, 0), c(7, 0)},          // a narrower number leaves it
        {c(8, 10, 2), c(1, 4), c(1, 32, 0)},  // precision goes with the number
        {c(10, 0), c(1, 40), c(1, 40)},       // a date meeting a long text keeps the text's width
        {c(10, 0), c(1, 4), c(1, 10)},
        {c(10, 0), c(3, 0), c(1, 32)},
        {c(11, 0), c(1, 0), c(1, 1)},
        {c(11, 0), c(2, 0), c(2, 0)},
    };
    for (const Case& k : cases) {
        CVectorColumn t = k.target;
        ov::WidenColumn(t, k.source);
        EXPECT_EQ(t.type, k.expected.type) << k.target.type << " meets " << k.source.type;
        EXPECT_EQ(t.width, k.expected.width) << k.target.type << " meets " << k.source.type;
        EXPECT_EQ(t.decimals, k.expected.decimals) << k.target.type << " meets " << k.source.type;
    }

    Ckor_VectorColumns target, source;
    CVectorColumn name("NAME", 1, 20, 0), code("CODE", 3, 0, 0), area("AREA", 9, 12, 2);
    target.Add(&name);
    target.Add(&code);
    CVectorColumn name2("NAME", 1, 20, 0), code2("CODE", 1, 12, 0);
    source.Add(&name2);
    source.Add(&code2);
    source.Add(&area);
    ov::MergeColumns(target, source);
    ASSERT_EQ(target.GetSize(), 3);
    EXPECT_EQ(*target.Get(0), name);
    EXPECT_EQ(target.Get(1)->type, 1);
    EXPECT_EQ(target.Get(1)->width, 12);
    EXPECT_EQ(*target.Get(2), area);
    EXPECT_EQ(target.Get(3), nullptr);
    // Cell sizes by type.
    EXPECT_EQ(CVectorColumn("T", 1, 12, 0).GetSize(), 13);
    EXPECT_EQ(CVectorColumn("D", 10, 0, 0).GetSize(), 6);
    EXPECT_EQ(CVectorColumn("X", 12, 0, 0).GetSize(), 0);
    // Equality: the name exactly, the width only where it matters.
    EXPECT_EQ(CVectorColumn("a", 3, 1, 0), CVectorColumn("a", 3, 9, 0));
    EXPECT_NE(CVectorColumn("a", 1, 1, 0), CVectorColumn("a", 1, 9, 0));
    EXPECT_NE(CVectorColumn("a", 9, 8, 1), CVectorColumn("a", 9, 8, 2));
    EXPECT_NE(CVectorColumn("a", 3, 0, 0), CVectorColumn("A", 3, 0, 0));
}
