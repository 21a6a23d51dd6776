// The image tools in the program: a 400 x 300 GeoTIFF of 0.5 m pixels (gdal_create) at zoom 1,
// the tools driven by QTest mouse and key events through the view's translation.

#include "ImageProgramSupport.h"

#include <QComboBox>
#include <QCursor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ImageInfoSheet.h"
#include "ScaleTurnDialog.h"
#include "ToolRecords.h"
#include "context/Layer.h"
#include "geo/GeoInfo.h"
#include "raster/RasterChif.h"
#include "RequirePeers.h"

namespace {

struct GeoNumbers {
    double v[6];
    bool operator==(const GeoNumbers& o) const { return std::memcmp(v, o.v, sizeof(v)) == 0; }
};

GeoNumbers NumbersOf(const CGeoInfo* g)
{
    return {{g->upperLeftX, g->upperLeftY, g->lowerRightX, g->lowerRightY, g->pixelWidth, g->pixelHeight}};
}

// With OV_IMAGE_SCREENSHOT_DIR set (a run under xvfb-run on the xcb platform), the whole screen
// with `shown` raised goes to DIR/name.png.
void ScreenShot(QWidget* shown, const std::string& name)
{
    const char* dir = std::getenv("OV_IMAGE_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    if (shown) {
        shown->show();
        shown->raise();
    }
    QTest::qWait(300);
    const std::string command = "import -window root '" + std::string(dir) + "/" + name + ".png'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

class ImageToolsInProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ImageProgramHasTools())
            OV_PEER_MISSING() << "gdal-bin is missing";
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

    // The same drag as the platform delivers it: to the top-level window first, which passes it
    // on to the viewport.
    void WindowDrag(QPoint from, QPoint to)
    {
        QWidget* vp = view->viewport();
        QWidget* top = vp->window();
        QWindow* window = top->windowHandle();
        ASSERT_NE(window, nullptr);
        auto at = [&](QPoint p) { return vp->mapTo(top, p); };
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at(from));
        QTest::mouseMove(window, at((from + to) / 2));
        QTest::mouseMove(window, at(to));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at(to));
        QCoreApplication::processEvents();
    }

    // A drag from `from` held beyond the viewport's right edge until the view has scrolled, then
    // Escape and the release; false when the view never scrolled.
    bool EscapeWhileScrolling(QPoint from)
    {
        QWidget* vp = view->viewport();
        const int64_t start = view->GetScroll()->GetScrollPos().x;
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
        const QPoint edge(vp->width() + 15, from.y());
        QTest::mouseMove(vp, QPoint(vp->width() - 2, from.y()));
        QCursor::setPos(vp->mapToGlobal(edge));
        const bool scrolled =
            QTest::qWaitFor([&] { return view->GetScroll()->GetScrollPos().x > start + 20; }, 5000);
        QTest::keyClick(view, Qt::Key_Escape);
        // The timer no longer follows the cursor once the drag has ended.
        const int64_t stopped = view->GetScroll()->GetScrollPos().x;
        QTest::qWait(120);
        EXPECT_EQ(view->GetScroll()->GetScrollPos().x, stopped);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, edge);
        QCoreApplication::processEvents();
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        return scrolled;
    }

    // The frame on the view's composed surface beside plain QPainter calls on a top-down
    // picture, pixel for pixel: each handle a 9 x 9 square (its border in the pen colour, its
    // inside in the brush colour), the four 3-pixel ticks, the centre's filled 9 x 9 ellipse
    // and its white pixel.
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
        const int cx = (l + r) / 2, cy = (t + b) / 2;
        const QColor pen(0, 100, 200), brush(255, 55, 0);
        QImage reference(w, h, QImage::Format_RGB32);
        reference.fill(Qt::black);
        {
            QPainter painter(&reference);
            painter.setPen(QPen(pen, 0));
            painter.setBrush(brush);
            for (QPoint p : {QPoint(l, t), QPoint(r, t), QPoint(r, b), QPoint(l, b), QPoint(cx, t), QPoint(r, cy),
                             QPoint(cx, b), QPoint(l, cy)})
                painter.drawRect(QRect(p.x() - 4, p.y() - 4, 8, 8));
            painter.drawEllipse(QRect(cx - 4, cy - 4, 8, 8));
            for (QRect tick : {QRect(cx - 7, cy, 3, 1), QRect(cx, cy - 7, 1, 3), QRect(cx + 5, cy, 3, 1),
                               QRect(cx, cy + 5, 1, 3)})
                painter.fillRect(tick, pen);
            painter.fillRect(QRect(cx, cy, 1, 1), Qt::white);
        }
        int differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QColor want = reference.pixelColor(x, y);
                // Around the centre, nothing of the frame's colours beyond the reference's.
                const bool nearCentre = std::abs(x - cx) <= 5 && std::abs(y - cy) <= 5;
                const bool drawn = at(x, y) == pen || at(x, y) == brush;
                if (((want != Qt::black && at(x, y) != want) || (nearCentre && want == Qt::black && drawn))
                    && ++differ <= 5)
                    ADD_FAILURE() << "frame pixel (" << x << ", " << y << ")";
            }
        EXPECT_EQ(differ, 0);
        // Beyond each tick's third pixel the image shows through.
        for (QPoint p : {QPoint(cx - 8, cy), QPoint(cx, cy - 8), QPoint(cx + 8, cy), QPoint(cx, cy + 8)})
            EXPECT_NE(at(p.x(), p.y()), pen) << p.x() << ", " << p.y();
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
    ScreenShot(nullptr, "image_position");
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
    ScreenShot(dialog, "scale_turn");
    dialog->unitList->setCurrentIndex(3);
    EXPECT_EQ(dialog->lengthEdit->text().toStdString(), "100");

    // Through the window, as a real mouse drags: the segment follows and the drag ends with
    // the release, leaving the mouse free.
    const QPoint c = Client(x0 + 10 * 0.5, y0 - 40 * 0.5), d = Client(x0 + 70 * 0.5, y0 - 40 * 0.5);
    WindowDrag(c, d);
    EXPECT_NEAR(data->secondPoint[0] - data->firstPoint[0], 30, 1e-6);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(dialog->lengthEdit->text().toStdString(), "60");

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

// Escape while the view scrolls under a drag held at its edge gives back what the press found:
// the frame of the image position tool bit for bit, the segment of the scale and turn tool.
TEST_F(ImageToolsInProgram, EscapeWhileScrollingCancelsTheDrag)
{
    view->SetZoom(4.0, 0);
    view->ScrollToPosition(0, 0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(program->Run("ImagePosition"));
    const GeoNumbers start = NumbersOf(geo);
    EXPECT_TRUE(EscapeWhileScrolling(Client(geo->upperLeftX + 20, geo->upperLeftY - 20)));
    EXPECT_TRUE(NumbersOf(geo) == start);
    ASSERT_TRUE(program->Run("ImagePosition"));

    view->ScrollToPosition(0, 0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(program->Run("ScaleTurn"));
    auto* data = static_cast<SCALETURN_DATA*>(program->Buffer("ScaleTurn"));
    ASSERT_NE(data, nullptr);
    const QPoint a = Client(geo->upperLeftX + 10, geo->upperLeftY - 10);
    Drag(a, a + QPoint(60, 0));
    const double first[2] = {data->firstPoint[0], data->firstPoint[1]};
    const double second[2] = {data->secondPoint[0], data->secondPoint[1]};
    EXPECT_TRUE(EscapeWhileScrolling(Client(second[0], second[1])));
    EXPECT_EQ(data->firstPoint[0], first[0]);
    EXPECT_EQ(data->firstPoint[1], first[1]);
    EXPECT_EQ(data->secondPoint[0], second[0]);
    EXPECT_EQ(data->secondPoint[1], second[1]);
    ASSERT_TRUE(program->Run("ScaleTurn"));
}

// The information sheet beside `gdalinfo -json` for s.tif and a 3-band UInt16 raster of
// 2.6875e-7° pixels: size, band count and type, pixel size and the corner pixels' centres (the
// geotransform plus half a pixel); OK without edits leaves the georeference bit for bit.
TEST_F(ImageToolsInProgram, InformationSheetBesideGdalinfo)
{
    const std::string t = env.File("t.tif");
    ASSERT_EQ(std::system(("gdal_create -of GTiff -outsize 64 64 -bands 3 -ot UInt16 -a_srs EPSG:4326 "
                           "-a_ullr 10 50 10.0000172 49.9999828 '" + t + "' >/dev/null").c_str()), 0);
    const struct {
        std::string file;
        const char* type;
    } cases[] = {{env.File("s.tif"), "unsigned char ( 8 bits )"}, {t, "unsigned short ( 16 bits )"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string json;
        if (FILE* pipe = ::popen(("gdalinfo -json '" + c.file + "'").c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                json.append(buffer, n);
            ::pclose(pipe);
        }
        const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
        const QJsonArray size = info["size"].toArray(), gt = info["geoTransform"].toArray();
        ASSERT_EQ(size.size(), 2);
        ASSERT_EQ(gt.size(), 6);
        const int w = size[0].toInt(), h = size[1].toInt();
        const int bands = static_cast<int>(info["bands"].toArray().size());

        Ckor_Document* shown = c.file == t ? program->app->OpenDocumentFile(t.c_str()) : document;
        ASSERT_NE(shown, nullptr);
        Ckor_Layers* layers = shown->GetLayers();
        if (layers->GetNumFirstEditLayer() < 0)
            layers->SetLayerEdit(0, 1, 0);
        COrvView* shownView = program->View(dynamic_cast<CShellDoc*>(shown));
        ASSERT_NE(shownView, nullptr);
        program->app->GetMainFrame()->SetActiveView(shownView);
        QCoreApplication::processEvents();
        CGeoInfo* g = Ckor_Layer::GetRaster(layers->GetLayer(0))->GetGeoInfoA();
        const GeoNumbers before = NumbersOf(g);

        // The module's own sheet, worked once its modal run has it: the test reads the members
        // of the same class and works it through its widgets.
        std::vector<std::string> texts;
        auto* timer = new QTimer;
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            auto* sheet = static_cast<CImageInfoPropSheet*>(qobject_cast<QDialog*>(QApplication::activeModalWidget()));
            if (!sheet || !sheet->infoPage)
                return;
            timer->stop();
            timer->deleteLater();
            for (int i : {1, 2, 4, 5})
                texts.push_back(sheet->infoPage->field[i]->text().toStdString());
            if (c.file != t)
                for (int page = 0; page < 4; ++page) {
                    sheet->tabs->setCurrentIndex(page);
                    ScreenShot(sheet, "image_info_" + std::to_string(page));
                }
            sheet->tabs->setCurrentIndex(2);
            if (sheet->geoPage)
                for (QLineEdit* number : sheet->geoPage->number)
                    texts.push_back(number->text().toStdString());
            sheet->okButton->click();
        });
        timer->start();
        const bool ok = program->Run("ImageInfo");
        EXPECT_TRUE(ok);
        ASSERT_EQ(texts.size(), 10u);
        EXPECT_EQ(texts[0], std::to_string(w));
        EXPECT_EQ(texts[1], std::to_string(h));
        EXPECT_EQ(texts[2], std::to_string(bands));
        EXPECT_EQ(texts[3], c.type);
        const double pw = gt[1].toDouble(), ph = -gt[5].toDouble();
        const double want[6] = {gt[0].toDouble() + pw / 2,       gt[3].toDouble() - ph / 2,
                                gt[0].toDouble() + pw * (w - 0.5), gt[3].toDouble() - ph * (h - 0.5), pw, ph};
        // The georeference keeps the corners and derives the pixel size from them: for pixels of
        // 2.7e-7° near 10° that costs a few units in the tenth digit.
        for (int i = 0; i < 6; ++i) {
            const double shownNumber = std::stod(texts[static_cast<size_t>(4 + i)]);
            EXPECT_NEAR(shownNumber, want[i], std::fabs(want[i]) * (i < 4 ? 1e-12 : 1e-9)) << "number " << i;
        }
        EXPECT_TRUE(NumbersOf(g) == before);
    }
}
