// The image tools in the program: a 400 x 300 GeoTIFF of 0.5 m pixels (gdal_create) at zoom 1,
// the tools driven by QTest mouse and key events through the view's translation.

#include "ImageProgramSupport.h"

#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QLineEdit>

#include <algorithm>
#include <cstring>

#include "ScaleTurnDialog.h"
#include "ToolRecords.h"
#include "context/Layer.h"
#include "geo/GeoInfo.h"
#include "raster/RasterChif.h"

namespace {

struct GeoNumbers {
    double v[6];
    bool operator==(const GeoNumbers& o) const { return std::memcmp(v, o.v, sizeof(v)) == 0; }
};

GeoNumbers NumbersOf(const CGeoInfo* g)
{
    return {{g->upperLeftX, g->upperLeftY, g->lowerRightX, g->lowerRightY, g->pixelWidth, g->pixelHeight}};
}

class ImageToolsInProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ImageProgramHasTools())
            GTEST_SKIP() << "gdal-bin is missing";
        const std::string tif = env.File("s.tif");
        ASSERT_EQ(std::system(("gdal_create -of GTiff -outsize 400 300 -bands 1 -burn 9 -a_srs EPSG:32637 "
                               "-a_ullr 500000 6000150 500200 6000000 '" + tif + "' >/dev/null").c_str()), 0);
        program = std::make_unique<ImageProgram>(std::vector<std::string>{tif});
        ASSERT_TRUE(program->started);
        document = program->Document();
        ASSERT_NE(document, nullptr);
        view = program->View(document);
        ASSERT_NE(view, nullptr);
        Ckor_Layers* layers = document->GetLayers();
        ASSERT_GT(layers->GetNumberLayers(), 0);
        if (layers->GetNumFirstEditLayer() < 0)
            layers->SetLayerEdit(0, 1, 0);
        program->app->GetMainFrame()->SetActiveView(view);
        for (QWidget* w = view; w; w = w->parentWidget())
            if (auto* frame = qobject_cast<QMdiSubWindow*>(w)) {
                frame->showNormal();
                frame->resize(560, 460);
            }
        view->SetZoom(1.0, 0);
        view->ScrollToPosition(0, 0);
        QCoreApplication::processEvents();
        raster = Ckor_Layer::GetRaster(layers->GetLayer(0));
        ASSERT_NE(raster, nullptr);
        geo = raster->GetGeoInfoA();
        ASSERT_NE(geo, nullptr);
    }
    void TearDown() override
    {
        program.reset();
    }
    QPoint Client(double x, double y) { return ImageClientOf(view, x, y); }
    void Drag(QPoint from, QPoint to, bool escape = false)
    {
        QWidget* vp = view->viewport();
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(vp, (from + to) / 2);
        QTest::mouseMove(vp, to);
        if (escape)
            QTest::keyClick(view, Qt::Key_Escape);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to);
        QCoreApplication::processEvents();
    }

    // The frame on the view's composed surface: each handle a 9 x 9 square, its border in the
    // pen colour and its inside in the brush colour, and the white centre pixel, as plain
    // QPainter calls on a top-down picture draw them.
    void ExpectFrameDrawn()
    {
        view->InvalidateView(nullptr, 1, -1);
        QCoreApplication::processEvents();
        ASSERT_TRUE(view->WaitIdle(10000));
        ov::BITMAPINFO* info = nullptr;
        unsigned char* bits = nullptr;
        ASSERT_TRUE(view->GetScreenMemBitmap(info, bits));
        ASSERT_TRUE(info && bits);
        const int w = info->bmiHeader.biWidth, h = info->bmiHeader.biHeight, bytes = info->bmiHeader.biBitCount / 8;
        const int stride = (w * bytes + 3) & ~3;
        auto at = [&](int x, int y) {
            const unsigned char* p = bits + static_cast<size_t>(h - 1 - y) * stride + static_cast<size_t>(x) * bytes;
            return QColor(p[2], p[1], p[0]);
        };
        COV_Rect3DD frame(geo->upperLeftX, geo->upperLeftY, geo->lowerRightX, geo->lowerRightY);
        ov::RECT c{};
        view->GetCoordView()->GeoRectsToClient(&frame, &c, 1);
        const int l = std::min(c.left, c.right), r = std::max(c.left, c.right);
        const int t = std::min(c.top, c.bottom), b = std::max(c.top, c.bottom);
        QImage reference(w, h, QImage::Format_RGB32);
        reference.fill(Qt::black);
        {
            QPainter painter(&reference);
            painter.setPen(QPen(QColor(0, 100, 200), 0));
            painter.setBrush(QColor(255, 55, 0));
            const int mx = (l + r) / 2, my = (t + b) / 2;
            for (QPoint p : {QPoint(l, t), QPoint(r, t), QPoint(r, b), QPoint(l, b), QPoint(mx, t), QPoint(r, my),
                             QPoint(mx, b), QPoint(l, my)})
                painter.drawRect(QRect(p.x() - 4, p.y() - 4, 8, 8));
        }
        int differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QColor want = reference.pixelColor(x, y);
                if (want != Qt::black && at(x, y) != want && ++differ <= 5)
                    ADD_FAILURE() << "handle pixel (" << x << ", " << y << ")";
            }
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(at((l + r) / 2, (t + b) / 2), QColor(Qt::white));
    }

    ImageProgramEnvironment env;
    std::unique_ptr<ImageProgram> program;
    CShellDoc* document = nullptr;
    COrvView* view = nullptr;
    Ckor_Raster* raster = nullptr;
    CGeoInfo* geo = nullptr;
};

}  // namespace

// The bottom-right handle dragged by (+10, +6) screen pixels moves the lower-right pixel
// centre by (+5, -3) m; the move handle shifts both corners alike; Escape gives the press
// frame back bit for bit; an arrow key nudges by one screen pixel.
TEST_F(ImageToolsInProgram, ImagePositionDragsTheRaster)
{
    ASSERT_TRUE(program->Run("ImagePosition"));
    EXPECT_TRUE(program->State("ImagePosition") & OV_STATE_ON);
    ExpectFrameDrawn();
    const GeoNumbers start = NumbersOf(geo);
    const QPoint corner = Client(geo->lowerRightX, geo->lowerRightY);
    Drag(corner, corner + QPoint(10, 6));
    EXPECT_NEAR(geo->lowerRightX, start.v[2] + 5, 1e-6);
    EXPECT_NEAR(geo->lowerRightY, start.v[3] - 3, 1e-6);
    EXPECT_EQ(geo->upperLeftX, start.v[0]);
    EXPECT_EQ(geo->upperLeftY, start.v[1]);
    EXPECT_DOUBLE_EQ(geo->pixelWidth, (geo->lowerRightX - geo->upperLeftX) / 399);
    EXPECT_DOUBLE_EQ(geo->pixelHeight, (geo->upperLeftY - geo->lowerRightY) / 299);
    const int steps = document->GetHistory()->GetItemsCount();

    const GeoNumbers placed = NumbersOf(geo);
    const QPoint inside = Client((geo->upperLeftX + geo->lowerRightX) / 2 + 7, (geo->upperLeftY + geo->lowerRightY) / 2);
    Drag(inside, inside + QPoint(-8, 4));
    EXPECT_NEAR(geo->upperLeftX, placed.v[0] - 4, 1e-6);
    EXPECT_NEAR(geo->lowerRightX, placed.v[2] - 4, 1e-6);
    EXPECT_NEAR(geo->upperLeftY, placed.v[1] - 2, 1e-6);
    EXPECT_NEAR(geo->lowerRightY, placed.v[3] - 2, 1e-6);
    EXPECT_EQ(document->GetHistory()->GetItemsCount(), steps + 1);

    const GeoNumbers moved = NumbersOf(geo);
    Drag(inside, inside + QPoint(30, 20), true);
    EXPECT_TRUE(NumbersOf(geo) == moved);

    QTest::keyClick(view, Qt::Key_Right);
    QCoreApplication::processEvents();
    EXPECT_NEAR(geo->upperLeftX, moved.v[0] + 0.5, 1e-9);
    EXPECT_NEAR(geo->lowerRightX, moved.v[2] + 0.5, 1e-9);

    ASSERT_TRUE(program->Run("ImagePosition"));
    EXPECT_FALSE(program->State("ImagePosition") & OV_STATE_ON);
    EXPECT_EQ(view->GetOverDraw()->GetCount(), 0);
}

// A drag between the pixel centres (10, 20) and (110, 20) measures 50000 mm, and 100 pixels
// once the unit list says pixels; Escape in a drag puts the segment back.
TEST_F(ImageToolsInProgram, ScaleTurnMeasuresTheSegment)
{
    ASSERT_TRUE(program->Run("ScaleTurn"));
    auto* data = static_cast<SCALETURN_DATA*>(program->Buffer("ScaleTurn"));
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->dialog, nullptr);
    CDlgScaleTurn* dialog = data->dialog;
    dialog->unitList->setCurrentIndex(0);
    const double x0 = geo->upperLeftX, y0 = geo->upperLeftY;
    const QPoint a = Client(x0 + 10 * 0.5, y0 - 20 * 0.5), b = Client(x0 + 110 * 0.5, y0 - 20 * 0.5);
    Drag(a, b);
    EXPECT_NEAR(data->secondPoint[0] - data->firstPoint[0], 50, 1e-6);
    EXPECT_EQ(dialog->lengthEdit->text().toStdString(), "50000");
    dialog->unitList->setCurrentIndex(3);
    EXPECT_EQ(dialog->lengthEdit->text().toStdString(), "100");

    const double first[2] = {data->firstPoint[0], data->firstPoint[1]};
    const double second[2] = {data->secondPoint[0], data->secondPoint[1]};
    Drag(b + QPoint(40, 40), b + QPoint(90, 70), true);
    EXPECT_EQ(data->firstPoint[0], first[0]);
    EXPECT_EQ(data->secondPoint[0], second[0]);
    EXPECT_EQ(data->secondPoint[1], second[1]);

    ASSERT_TRUE(program->Run("ScaleTurn"));
    QCoreApplication::processEvents();
    EXPECT_EQ(data->dialog, nullptr);
    EXPECT_FALSE(program->State("ScaleTurn") & OV_STATE_ON);
}
