// The navigator pane in the program, offscreen: its zoom controls, its frame against a plain
// QPainter's, the frame drag, and the panes' docking and toggles with Qt's own queries.
#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "NavigatorProgramSupport.h"
#include "ZoomSteps.h"
#include "context/Document.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "geo/GeoInfo.h"
#include "RequirePeers.h"
#include "ShownPixels.h"

namespace {

struct NavigatorControls {
    QDockWidget* dock = nullptr;
    QLineEdit* box = nullptr;
    QSlider* slider = nullptr;
    QPushButton* minus = nullptr;
    QPushButton* plus = nullptr;
    COrvView* preview = nullptr;
    QWidget* client = nullptr;
};

NavigatorControls FindNavigatorControls(COrvApp* app)
{
    NavigatorControls c;
    c.dock = NavDock(app, "CNavigatorPanel");
    if (!c.dock)
        return c;
    c.box = c.dock->findChild<QLineEdit*>(QStringLiteral("zoomBox"));
    c.slider = c.dock->findChild<QSlider*>(QStringLiteral("zoomSlider"));
    c.minus = c.dock->findChild<QPushButton*>(QStringLiteral("zoomOut"));
    c.plus = c.dock->findChild<QPushButton*>(QStringLiteral("zoomIn"));
    c.preview = c.dock->findChild<COrvView*>();
    c.client = c.dock->widget();
    return c;
}

// The preview's picture once its drawing has settled.
QImage PreviewPicture(COrvView* preview)
{
    preview->InvalidateView(nullptr, 1, -1);
    preview->WaitIdle(10000);
    QCoreApplication::processEvents();
    preview->WaitIdle(10000);
    return preview->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The frame that the view's visible area gives in the preview, drawn by a plain QPainter.
QImage ExpectedFrame(COrvView* view, COrvView* preview, QSize size, ov::RECT* frame)
{
    COV_RectD area;
    view->GetCoordView()->ClientToGeo(&area);
    ov::RECT r{};
    preview->GetCoordView()->GeoRectsToClient(&area, &r, 1);
    ov::RECT client{};
    preview->GetClientRect(&client);
    const ov::RECT f = navigator::FrameRectangle(r, client);
    *frame = f;
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    QPen pen(QColor(255, 0, 0), 3, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(QPoint(f.left - 1, f.top), QPoint(f.right + 2, f.top));
    painter.drawLine(QPoint(f.right, f.top), QPoint(f.right, f.bottom));
    painter.drawLine(QPoint(f.right + 2, f.bottom), QPoint(f.left - 1, f.bottom));
    painter.drawLine(QPoint(f.left, f.bottom), QPoint(f.left, f.top));
    return image;
}

// Pixels that are pure red in one picture and not in the other (ImageMagick's AE of the red masks).
int RedMaskDifference(const QImage& a, const QImage& b)
{
    int n = 0;
    const QRgb red = qRgb(255, 0, 0);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) == red) != (b.pixel(x, y) == red))
                ++n;
    return n;
}

void CentreOnDocument(COrvView* view, double zoom)
{
    view->SetZoom(zoom, 1);
    const double z = view->GetZoom();
    view->ScrollToPosition(static_cast<int64_t>(2000 * z - 400), static_cast<int64_t>(1500 * z - 300));
    QCoreApplication::processEvents();
}

// Runs `during` from the nested loop that the press starts.
void PressWith(QWidget* target, QPoint at, Qt::MouseButton button, const std::function<void()>& during)
{
    QTimer::singleShot(0, during);
    NavSendMouse(target, QEvent::MouseButtonPress, at, button, button);
}

// Each test starts the program in a fresh environment (its own profile, so its own first
// start); the big picture is made once.
class NavigatorProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (std::system("command -v convert >/dev/null 2>&1") != 0)
            return;
        s_pictures = new QTemporaryDir;
        // Pure red is kept for the frame: the gradient starts one step below it.
        s_ready = std::system(("convert -size 4000x3000 'gradient:rgb(254,0,0)-blue' -depth 8 -type TrueColor " +
                               BigPicture()).c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_pictures;
        s_pictures = nullptr;
    }
    static std::string BigPicture() { return s_pictures->path().toStdString() + "/big.tga"; }
    void SetUp() override
    {
        if (!s_ready)
            OV_PEER_MISSING() << "ImageMagick's convert is missing";
    }

    static QTemporaryDir* s_pictures;
    static bool s_ready;
};

QTemporaryDir* NavigatorProgram::s_pictures = nullptr;
bool NavigatorProgram::s_ready = false;

TEST_F(NavigatorProgram, ZoomControlsFrameAndDrag)
{
    NavigatorProgramEnvironment env;
    ov::ResourceModuleScope resources(ov::ProgramResources());
    auto app = env.Start({BigPicture()});
    ASSERT_NE(app, nullptr);
    NavigatorControls nav = FindNavigatorControls(app.get());
    ASSERT_NE(nav.dock, nullptr);
    // The navigator's tab in front of the information pane's.
    nav.dock->raise();
    QCoreApplication::processEvents();
    ASSERT_TRUE(nav.box && nav.slider && nav.minus && nav.plus && nav.preview);
    COrvView* view = NavDocumentView(app.get(), 0);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->viewport()->size(), QSize(800, 600));
    app->SendMessageToFunctions(7, 0, 0, static_cast<Ckor_View*>(view));
    CentreOnDocument(view, 1);
    EXPECT_EQ(nav.slider->value(), 50);
    EXPECT_EQ(nav.box->text(), QStringLiteral("100.00"));
    EXPECT_TRUE(nav.box->isEnabled() && nav.slider->isEnabled() && nav.minus->isEnabled() && nav.plus->isEnabled());

    // One table drives the slider, the buttons and the box.
    // The picture has no georeference: its pixel is a length from the print resolution.
    const double documentPixel = view->GetDocument()->GetDocGeoInfo()->pixelWidth;
    ASSERT_GT(documentPixel, 0);
    const double minimum = 1.0 / 4000;   // the document's own lower bound of the zoom
    struct Row {
        const char* name;
        double start;
        std::function<void()> act;
        double zoom;
        int slider;
    };
    const auto typeInBox = [&](const char* text) {
        return [&, text] {
            nav.box->setText(QString::fromUtf8(text));
            QTest::keyClick(nav.box, Qt::Key_Return);
        };
    };
    const std::vector<Row> rows = {
        {"slider to 55", 1, [&] { nav.slider->setValue(55); }, 2, 55},
        {"slider to 45", 1, [&] { nav.slider->setValue(45); }, 0.5, 45},
        {"box 75", 1, typeInBox("75"), 0.75, 47},
        {"+ at 0.75", 0.75, [&] { QTest::mouseClick(nav.plus, Qt::LeftButton); }, 1, 50},
        {"+ at 1", 1, [&] { QTest::mouseClick(nav.plus, Qt::LeftButton); }, 2, 55},
        {"- at 1", 1, [&] { QTest::mouseClick(nav.minus, Qt::LeftButton); }, 0.5, 45},
        {"- at the document's bound", minimum, [&] { QTest::mouseClick(nav.minus, Qt::LeftButton); }, minimum,
         navigator::SliderPosition(minimum)},
        {"box abc", 1, typeInBox("abc"), 2, 55},
        {"box 0", 1, typeInBox("0"), 2, 55},
        {"box -20", 1, typeInBox("-20"), 2, 55},
        {"box nan", 1, typeInBox("nan"), 2, 55},
        {"box 50", 1, typeInBox("50"), 0.5, 45},
        {"box 200000", 1, typeInBox("200000"), 1024, 100},
    };
    for (const Row& row : rows) {
        CentreOnDocument(view, row.start);
        // The centre of the client area as the view has it (its scroll bars take their part).
        ov::RECT client{};
        view->GetClientRect(&client);
        const QPoint centre(client.right / 2, client.bottom / 2);
        const CPare before = NavGeoAt(view, centre);
        row.act();
        QCoreApplication::processEvents();
        const double z = view->GetZoom();
        EXPECT_NEAR(z, row.zoom, row.zoom * 1e-9) << row.name;
        EXPECT_EQ(nav.slider->value(), std::clamp(row.slider, 0, 100)) << row.name;
        EXPECT_EQ(nav.box->text(), QString::number(z * 100, 'f', 2)) << row.name;
        const CPare after = NavGeoAt(view, centre);
        // Within one view pixel of the coarser of the two zooms: the centre is carried over as
        // a whole document pixel.
        const double pixel = documentPixel / std::min(z, row.start) * (1 + 1e-9);
        EXPECT_LE(std::fabs(after.x - before.x), pixel) << row.name;
        EXPECT_LE(std::fabs(after.y - before.y), pixel) << row.name;
    }

    // The frame: the pure-red pixels of the preview are those of a plain QPainter's four lines.
    const struct {
        const char* name;
        double zoom;
    } frames[] = {{"zoom 1", 1}, {"under three preview pixels", 256}, {"larger than the document", 1.0 / 64}};
    for (const auto& f : frames) {
        CentreOnDocument(view, f.zoom);
        const QImage shot = PreviewPicture(nav.preview);
        ov::RECT rect{};
        const QImage expected = ExpectedFrame(view, nav.preview, shot.size(), &rect);
        EXPECT_EQ(RedMaskDifference(shot, expected), 0) << f.name;
        if (f.zoom == 256) {
            EXPECT_EQ(rect.right - rect.left, 3);
            EXPECT_EQ(rect.bottom - rect.top, 3);
        }
        if (f.zoom == 1.0 / 64) {
            // Clipped to the preview less 3: the lines reach its top and bottom rows.
            EXPECT_EQ(rect.top, 3);
            EXPECT_EQ(rect.bottom, shot.height() - 3);
        }
    }

    // Dragging the frame by 100 preview pixels, with the left and then the right button.
    // From the document's left edge, so that the view can follow 100 preview pixels there and back.
    CentreOnDocument(view, 1);
    view->ScrollToPosition(0, view->GetScroll()->GetScrollPos().y);
    PreviewPicture(nav.preview);
    const double previewPixel = documentPixel / nav.preview->GetZoom();
    const double viewPixel = documentPixel / view->GetZoom() * (1 + 1e-9);
    for (const auto& [button, dx] : {std::pair{Qt::LeftButton, 100}, std::pair{Qt::RightButton, -100}}) {
        PreviewPicture(nav.preview);
        ov::RECT rect{};
        ExpectedFrame(view, nav.preview, nav.preview->viewport()->size(), &rect);
        const QPoint inPreview((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        const QPoint press = nav.preview->viewport()->mapTo(nav.client, inPreview);
        const CPare before = NavGeoAt(view, QPoint(0, 0));
        QWidget* viewport = nav.preview->viewport();
        PressWith(nav.client, press, button, [&, button = button, dx = dx] {
            NavSendMouse(viewport, QEvent::MouseMove, inPreview + QPoint(dx / 2, 0), Qt::NoButton, button);
            NavSendMouse(viewport, QEvent::MouseMove, inPreview + QPoint(dx, 0), Qt::NoButton, button);
            NavSendMouse(viewport, QEvent::MouseButtonRelease, inPreview + QPoint(dx, 0), button, Qt::NoButton);
        });
        const CPare after = NavGeoAt(view, QPoint(0, 0));
        EXPECT_NEAR(after.x - before.x, dx * previewPixel, viewPixel);
        EXPECT_NEAR(after.y, before.y, viewPixel);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
    // Esc ends a drag where the view stands; other keys are swallowed.
    {
        PreviewPicture(nav.preview);
        ov::RECT rect{};
        ExpectedFrame(view, nav.preview, nav.preview->viewport()->size(), &rect);
        const QPoint inPreview((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        const CPare before = NavGeoAt(view, QPoint(0, 0));
        QWidget* viewport = nav.preview->viewport();
        PressWith(nav.client, nav.preview->viewport()->mapTo(nav.client, inPreview), Qt::LeftButton, [&] {
            NavSendMouse(viewport, QEvent::MouseMove, inPreview + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
            QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(viewport, &other);
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(viewport, &escape);
        });
        const CPare after = NavGeoAt(view, QPoint(0, 0));
        EXPECT_NEAR(after.x - before.x, 30 * previewPixel, viewPixel);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
    NavWindow(app.get())->close();
    app.reset();
    QCoreApplication::processEvents();
}

// A window's picture once its drawing has settled, without asking for a paint.
QImage SettledPicture(COrvView* view)
{
    for (int i = 0; i < 3; ++i) {
        view->WaitIdle(10000);
        QCoreApplication::processEvents();
    }
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The same after every layer of the view was drawn again from scratch.
QImage RepaintedPicture(COrvView* view)
{
    view->InvalidateView(nullptr, 1, -1);
    return SettledPicture(view);
}

TEST_F(NavigatorProgram, FastDragShowsWhatAFullRepaintShows)
{
    NavigatorProgramEnvironment env;
    ov::ResourceModuleScope resources(ov::ProgramResources());
    auto app = env.Start({BigPicture()});
    ASSERT_NE(app, nullptr);
    NavigatorControls nav = FindNavigatorControls(app.get());
    ASSERT_TRUE(nav.dock && nav.preview && nav.client);
    nav.dock->raise();
    QCoreApplication::processEvents();
    COrvView* view = NavDocumentView(app.get(), 0);
    ASSERT_NE(view, nullptr);
    app->SendMessageToFunctions(7, 0, 0, static_cast<Ckor_View*>(view));
    // Zoomed out, so that each step has several tiles of a pyramid level to draw.
    CentreOnDocument(view, 0.5);
    PreviewPicture(nav.preview);
    ov::RECT rect{};
    ExpectedFrame(view, nav.preview, nav.preview->viewport()->size(), &rect);
    const QPoint inPreview((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    QWidget* viewport = nav.preview->viewport();
    const CPare before = NavGeoAt(view, QPoint(0, 0));
    // Sixty moves back and forth with no pause, ending 7 preview pixels right and 3 down.
    constexpr int kSteps = 60;
    PressWith(nav.client, viewport->mapTo(nav.client, inPreview), Qt::LeftButton, [&] {
        for (int i = 1; i < kSteps; ++i) {
            const QPoint by((i % 2 ? 1 : -1) * (3 + i % 11), (i % 3) - 1);
            NavSendMouse(viewport, QEvent::MouseMove, inPreview + by, Qt::NoButton, Qt::LeftButton);
        }
        NavSendMouse(viewport, QEvent::MouseMove, inPreview + QPoint(7, 3), Qt::NoButton, Qt::LeftButton);
        NavSendMouse(viewport, QEvent::MouseButtonRelease, inPreview + QPoint(7, 3), Qt::LeftButton, Qt::NoButton);
    });
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    const CPare after = NavGeoAt(view, QPoint(0, 0));
    EXPECT_GT(after.x, before.x);
    const QImage dragged = SettledPicture(view);
    const QImage draggedPreview = SettledPicture(nav.preview);
    const QImage repainted = RepaintedPicture(view);
    const QImage repaintedPreview = RepaintedPicture(nav.preview);
    ASSERT_FALSE(dragged.isNull() || draggedPreview.isNull());
    EXPECT_TRUE(dragged == repainted) << "the map view after the drag differs from a full repaint";
    EXPECT_TRUE(draggedPreview == repaintedPreview) << "the preview after the drag differs from a full repaint";
    // The frame stands where the view's visible area now is.
    const QImage expected = ExpectedFrame(view, nav.preview, draggedPreview.size(), &rect);
    EXPECT_EQ(RedMaskDifference(draggedPreview, expected), 0);
    NavWindow(app.get())->close();
    app.reset();
    QCoreApplication::processEvents();
}

// The program with a picture, the navigator's pane in front, the document's view centred
// at half size and told to the pane, the preview composed; view is null where any of it failed.
struct PreviewOfPicture {
    explicit PreviewOfPicture(const std::string& picture)
        : app(env.Start({picture}))
    {
        if (!app)
            return;
        nav = FindNavigatorControls(app.get());
        if (!nav.dock || !nav.preview)
            return;
        nav.dock->raise();
        QCoreApplication::processEvents();
        COrvView* shown = NavDocumentView(app.get(), 0);
        if (!shown)
            return;
        app->SendMessageToFunctions(7, 0, 0, static_cast<Ckor_View*>(shown));
        CentreOnDocument(shown, 0.5);
        PreviewPicture(nav.preview);
        view = shown;
    }
    ~PreviewOfPicture()
    {
        if (!app)
            return;
        NavWindow(app.get())->close();
        app.reset();
        QCoreApplication::processEvents();
    }

    NavigatorProgramEnvironment env;
    ov::ResourceModuleScope resources{ov::ProgramResources()};
    std::unique_ptr<COrvApp> app;
    NavigatorControls nav;
    COrvView* view = nullptr;
};

// Moves of the view repaint the preview from the miniature it keeps, with the frame drawn anew;
// a change of the layers' display composes the miniature again.
TEST_F(NavigatorProgram, MovesKeepTheMiniatureUntilTheDisplayChanges)
{
    PreviewOfPicture program(BigPicture());
    ASSERT_NE(program.view, nullptr);
    const NavigatorControls& nav = program.nav;
    COrvView* view = program.view;
    Ckor_Document* document = view->GetDocument();
    Ckor_Layers* layers = document->GetLayers();
    // The preview as it settles after a step, against the frame's lines and a full repaint.
    const auto check = [&](const char* name) {
        const QImage shown = SettledPicture(nav.preview);
        ov::RECT rect{};
        EXPECT_EQ(RedMaskDifference(shown, ExpectedFrame(view, nav.preview, shown.size(), &rect)), 0) << name;
        EXPECT_TRUE(shown == RepaintedPicture(nav.preview)) << name;
        return shown;
    };
    COV_RectD start;
    view->GetCoordView()->ClientToGeo(&start);
    const double step = (start.right - start.left) / 7;
    QImage last;
    for (int i = 1; i <= 4; ++i) {
        // A step of the frame drag.
        COV_RectD target = start;
        target.left += i * step;
        target.right += i * step;
        target.top -= i * step / 2;
        target.bottom -= i * step / 2;
        view->FitGeoRect(target, 1);
        nav.preview->RedrawView(nullptr, 1, -2);
        nav.preview->WaitIdle(10000);
        const QImage shown = check("move");
        EXPECT_FALSE(shown == last) << "the frame did not move";
        last = shown;
    }
    const QImage full = last;
    // The layer hidden as the layer list hides it, half transparent, shown again.
    const struct {
        const char* name;
        int visible;
        int opacity;
        bool same;
    } displays[] = {{"hidden", 0, 100, false}, {"half transparent", 1, 50, false}, {"as before", 1, 100, true}};
    for (const auto& d : displays) {
        layers->GetLayer(0)->GetAttributes()->Item("Непрозрачность")->SetInt(d.opacity, 0);
        layers->SetLayerVisible(0, d.visible, 1);
        document->RedrawViews(1, 0);
        EXPECT_EQ(check(d.name) == full, d.same) << d.name;
    }
}

// A move of the frame paints the preview again only about the frame: whatever the view's move
// (a drag step that redraws the preview at once, or a move of the view that the pane only hears
// of, the frame pushed against the preview's edges and back), the window then shows what a
// paint of the whole window shows.
TEST_F(NavigatorProgram, FrameMovesLeaveTheWindowAsAFullPaintWould)
{
    PreviewOfPicture program(BigPicture());
    ASSERT_NE(program.view, nullptr);
    const NavigatorControls& nav = program.nav;
    COrvView* view = program.view;
    ASSERT_FALSE(nav.preview->viewport()->visibleRegion().isEmpty());
    COV_RectD start;
    view->GetCoordView()->ClientToGeo(&start);
    const double w = start.right - start.left;
    const struct {
        const char* name;
        double dx, dy;  // in view widths
        bool dragStep;
    } moves[] = {
        {"drag step right", 0.05, 0, true},   {"drag step up", 0, -0.05, true},
        {"view moves left", -0.3, 0.1, false}, {"view moves far", 2.5, -1.5, false},
        {"drag past the edge", -40, -40, true}, {"view back from the edge", 0.2, 0.2, false},
        {"drag far", 30, 30, true},            {"view moves a little", 0.01, 0, false},
    };
    QImage last;
    for (const auto& m : moves) {
        COV_RectD target = start;
        target.left += m.dx * w;
        target.right += m.dx * w;
        target.top += m.dy * w;
        target.bottom += m.dy * w;
        view->FitGeoRect(target, 1);
        if (m.dragStep)
            nav.preview->RedrawView(nullptr, 1, -2);
        for (int i = 0; i < 3; ++i) {
            view->WaitIdle(10000);
            nav.preview->WaitIdle(10000);
            QCoreApplication::processEvents();
        }
        const QImage shown = ShownPixels(nav.preview->viewport());
        ASSERT_FALSE(shown.isNull()) << m.name;
        const QImage whole = nav.preview->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shown == whole) << m.name;
        EXPECT_FALSE(shown == last) << m.name << ": the frame did not move";
        last = shown;
    }
}

TEST_F(NavigatorProgram, PanesDockTogglesAndRestart)
{
    NavigatorProgramEnvironment env;
    ov::ResourceModuleScope resources(ov::ProgramResources());
    {
        auto app = env.Start({});
        ASSERT_NE(app, nullptr);
        QMainWindow* window = NavWindow(app.get());
        QDockWidget* nav = NavDock(app.get(), "CNavigatorPanel");
        QDockWidget* info = NavDock(app.get(), "CColorPickerPanel");
        ASSERT_TRUE(nav && info);
        // The first start: both on the right, tabbed together, both commands on.
        EXPECT_EQ(window->dockWidgetArea(nav), Qt::RightDockWidgetArea);
        EXPECT_EQ(window->dockWidgetArea(info), Qt::RightDockWidgetArea);
        EXPECT_TRUE(window->tabifiedDockWidgets(nav).contains(info));
        EXPECT_TRUE(NavCommandOn(app.get(), "Navigator"));
        EXPECT_TRUE(NavCommandOn(app.get(), "ColorPicker"));
        // No document: the box empty, the slider at 50, the controls off.
        NavigatorControls c = FindNavigatorControls(app.get());
        EXPECT_TRUE(c.box->text().isEmpty());
        EXPECT_EQ(c.slider->value(), 50);
        EXPECT_FALSE(c.box->isEnabled() || c.slider->isEnabled() || c.minus->isEnabled() || c.plus->isEnabled());

        // The close button turns the command off; the other pane stays.
        nav->close();
        QCoreApplication::processEvents();
        EXPECT_FALSE(NavCommandOn(app.get(), "Navigator"));
        EXPECT_TRUE(nav->isHidden());
        EXPECT_TRUE(NavCommandOn(app.get(), "ColorPicker"));
        // Running "Navigator" shows it and switches "Инфо" on when it is off.
        info->close();
        EXPECT_FALSE(NavCommandOn(app.get(), "ColorPicker"));
        NavRun(app.get(), "Navigator");
        EXPECT_TRUE(NavCommandOn(app.get(), "Navigator"));
        EXPECT_TRUE(NavCommandOn(app.get(), "ColorPicker"));
        EXPECT_FALSE(nav->isHidden());
        EXPECT_FALSE(info->isHidden());
        // Running it off leaves "Инфо" as it is.
        NavRun(app.get(), "Navigator");
        EXPECT_FALSE(NavCommandOn(app.get(), "Navigator"));
        EXPECT_TRUE(nav->isHidden());
        EXPECT_TRUE(NavCommandOn(app.get(), "ColorPicker"));
        // The docking framework's own show reaches the command.
        nav->toggleViewAction()->trigger();
        EXPECT_TRUE(NavCommandOn(app.get(), "Navigator"));

        // A hidden navigator lets go of its view: closing the document it showed, then showing
        // it again, is clean.
        Ckor_Document* document = app->OpenFile(BigPicture().c_str(), 1);
        ASSERT_NE(document, nullptr);
        QCoreApplication::processEvents();
        COrvView* view = NavDocumentView(app.get(), 0);
        ASSERT_NE(view, nullptr);
        app->SendMessageToFunctions(7, 0, 0, static_cast<Ckor_View*>(view));
        c = FindNavigatorControls(app.get());
        EXPECT_TRUE(c.box->isEnabled());
        NavRun(app.get(), "Navigator");
        ASSERT_FALSE(NavCommandOn(app.get(), "Navigator"));
        app->GetDocTemplate()->CloseAllDocuments();
        QCoreApplication::processEvents();
        NavRun(app.get(), "Navigator");
        QCoreApplication::processEvents();
        EXPECT_TRUE(NavCommandOn(app.get(), "Navigator"));
        EXPECT_TRUE(c.box->text().isEmpty());
        EXPECT_FALSE(c.slider->isEnabled());

        // For the restart: the navigator closed, the information pane visible.
        nav->close();
        EXPECT_FALSE(NavCommandOn(app.get(), "Navigator"));
        EXPECT_TRUE(NavCommandOn(app.get(), "ColorPicker"));
        window->close();
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    {
        auto app = env.Start({});
        ASSERT_NE(app, nullptr);
        QDockWidget* nav = NavDock(app.get(), "CNavigatorPanel");
        QDockWidget* info = NavDock(app.get(), "CColorPickerPanel");
        ASSERT_TRUE(nav && info);
        // The saved layout comes back, and the toggles agree with it.
        EXPECT_TRUE(nav->isHidden());
        EXPECT_FALSE(info->isHidden());
        EXPECT_FALSE(NavCommandOn(app.get(), "Navigator"));
        EXPECT_TRUE(NavCommandOn(app.get(), "ColorPicker"));
        NavWindow(app.get())->close();
        QCoreApplication::processEvents();
    }
}

// Under a real X server: the screenshot's red frame equals the preview's own grab.
TEST_F(NavigatorProgram, LookUnderXvfb)
{
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
        OV_PEER_MISSING() << "xvfb-run or ImageMagick's import is missing";
    const QString out = QStringLiteral(OV_TEST_BINARY_DIR "/look");
    const QString command = QStringLiteral("env -u QT_QPA_PLATFORM xvfb-run -a -s '-screen 0 1280x1024x24' '%1' '%2' '%3'")
                                .arg(QStringLiteral(OV_NAVIGATOR_SHOT), out, QString::fromStdString(BigPicture()));
    const QByteArray output = RunShell(command + QStringLiteral("; echo exit=$?"), true, 120000);
    EXPECT_TRUE(output.contains("exit=0")) << output.toStdString();
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/shot.png")));
}

}  // namespace

// "Инфо" docked on its own beside a pane that wants all the room keeps room for its texts (the
// last row ends at 128 pixels, the right column at 267): it was squeezed to a strip.
// The Info pane and the message bar after every move show what a first move to the point
// shows, whatever happened since: another move, another writer of a label, the mouse leaving,
// another colour mode, another zoom.
TEST_F(NavigatorProgram, ReadoutTextsFollowEveryMove)
{
    NavigatorProgramEnvironment env;
    ov::ResourceModuleScope resources(ov::ProgramResources());
    auto app = env.Start({BigPicture()});
    ASSERT_NE(app, nullptr);
    COrvView* view = NavDocumentView(app.get(), 0);
    QDockWidget* info = NavDock(app.get(), "CColorPickerPanel");
    COLORPICKER_DATA* data = InfoData(app.get());
    ASSERT_TRUE(view && info && data);
    ASSERT_TRUE(NavCommandOn(app.get(), "ColorPicker"));
    app->SendMessageToFunctions(7, 0, 0, static_cast<Ckor_View*>(view));
    // The pane's tab brought in front of the navigator's, as a user does to read it.
    info->raise();
    QCoreApplication::processEvents();
    ASSERT_FALSE(info->visibleRegion().isEmpty());
    // The picture fills the view at a pyramid level of its own.
    CentreOnDocument(view, 0.25);
    const auto label = [info](const char* name) { return info->findChild<QLabel*>(QString::fromLatin1(name)); };
    const char* names[] = {"X", "Y", "C0", "C1", "C2", "C3", "Size"};
    for (const char* name : names)
        ASSERT_NE(label(name), nullptr) << name;
    // The pane's texts, then the message bar's coordinates.
    const auto move = [&](QPoint at) {
        view->WaitIdle(10000);
        NavSendMouse(view->viewport(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        QStringList texts;
        for (const char* name : names)
            texts << label(name)->text();
        texts << QString::fromStdString(app->GetMainFrame()->GetMessageBarText(1));
        return texts;
    };
    const auto joined = [](const QStringList& texts) { return texts.join(QLatin1Char('|')).toStdString(); };
    const QPoint a(100, 80);
    const QStringList atA = move(a);
    ASSERT_TRUE(atA[2].startsWith(QStringLiteral("R : ")) && atA[2].size() > 4) << joined(atA);
    ASSERT_TRUE(atA[7].startsWith(QStringLiteral("X: "))) << atA[7].toStdString();
    // The gradient runs from top to bottom: lower down, the point and its colour differ.
    const QStringList atB = move(QPoint(300, 500));
    EXPECT_NE(atB[0], atA[0]);
    EXPECT_NE(atB[1], atA[1]);
    EXPECT_NE(atB[2], atA[2]);
    EXPECT_NE(atB[7], atA[7]);
    EXPECT_EQ(joined(move(a)), joined(atA));

    // Another writer of the labels: the next move at the same point shows the readout again.
    for (const char* name : {"X", "C1", "C3"})
        label(name)->setText(QStringLiteral("other"));
    EXPECT_EQ(joined(move(a)), joined(atA));

    // The mouse leaves: the pane clears; the same point shows everything again.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->viewport(), &leave);
    EXPECT_EQ(label("C0")->text(), QString());
    EXPECT_EQ(label("Size")->text(), QString());
    EXPECT_EQ(joined(move(a)), joined(atA));

    // Another colour mode: the channels follow at the same point, the coordinates stay.
    data->colorMode = 3;
    const QStringList hsb = move(a);
    EXPECT_TRUE(hsb[2].startsWith(QStringLiteral("H : "))) << hsb[2].toStdString();
    EXPECT_EQ(hsb[0], atA[0]);
    EXPECT_EQ(hsb[7], atA[7]);
    data->colorMode = 0;
    EXPECT_EQ(joined(move(a)), joined(atA));

    // Another zoom: the same client point is another point of the document.
    view->SetZoom(0.5, 1);
    const QStringList zoomed = move(a);
    EXPECT_NE(zoomed[0] + zoomed[1], atA[0] + atA[1]);
    EXPECT_NE(zoomed[7], atA[7]);
    EXPECT_TRUE(NavWindow(app.get())->close());
}

// "Инфо" tabbed behind the navigator at start (the layout a user left): its texts are made when
// its tab first comes to the front, and pointer moves made before only leave their point.
// Brought forward, the pane shows what it would have shown in front all along: the last point
// over the view, or the cleared texts once the pointer has left.
TEST_F(NavigatorProgram, InfoPaneBehindItsTabShowsTheLastPointWhenBroughtForward)
{
    const char* names[] = {"X", "Y", "C0", "C1", "C2", "C3", "Size"};
    for (const bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "the pointer left" : "the pointer over the view");
        NavigatorProgramEnvironment env;
        ov::ResourceModuleScope resources(ov::ProgramResources());
        {
            // The navigator's tab brought in front, and the layout kept at the end.
            auto first = env.Start({});
            ASSERT_NE(first, nullptr);
            QDockWidget* nav = NavDock(first.get(), "CNavigatorPanel");
            ASSERT_NE(nav, nullptr);
            nav->raise();
            QCoreApplication::processEvents();
            NavWindow(first.get())->close();
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        auto app = env.Start({BigPicture()});
        ASSERT_NE(app, nullptr);
        COrvView* view = NavDocumentView(app.get(), 0);
        QDockWidget* info = NavDock(app.get(), "CColorPickerPanel");
        ASSERT_TRUE(view && info);
        ASSERT_TRUE(NavCommandOn(app.get(), "ColorPicker"));
        ASSERT_TRUE(info->visibleRegion().isEmpty()) << "the Инфо tab is in front at start";
        app->SendMessageToFunctions(7, 0, 0, static_cast<Ckor_View*>(view));
        CentreOnDocument(view, 0.25);
        const QPoint a(100, 80);
        view->WaitIdle(10000);
        NavSendMouse(view->viewport(), QEvent::MouseMove, QPoint(300, 500), Qt::NoButton, Qt::NoButton);
        NavSendMouse(view->viewport(), QEvent::MouseMove, a, Qt::NoButton, Qt::NoButton);
        QEvent leave(QEvent::Leave);
        if (leaves)
            QApplication::sendEvent(view->viewport(), &leave);
        EXPECT_EQ(info->findChild<QLabel*>(QStringLiteral("X")), nullptr) << "texts made behind the tab";

        info->raise();
        QCoreApplication::processEvents();
        ASSERT_FALSE(info->visibleRegion().isEmpty());
        const auto texts = [&] {
            QStringList out;
            for (const char* name : names) {
                QLabel* label = info->findChild<QLabel*>(QString::fromLatin1(name));
                out << (label ? label->text() : QStringLiteral("<missing>"));
            }
            return out.join(QLatin1Char('|')).toStdString();
        };
        const std::string shown = texts();
        // The same step again with the pane in front shows the same texts.
        if (leaves) {
            QApplication::sendEvent(view->viewport(), &leave);
            EXPECT_EQ(info->findChild<QLabel*>(QStringLiteral("C0"))->text(), QString());
        } else {
            view->WaitIdle(10000);
            NavSendMouse(view->viewport(), QEvent::MouseMove, a, Qt::NoButton, Qt::NoButton);
            EXPECT_TRUE(info->findChild<QLabel*>(QStringLiteral("C0"))->text().startsWith(QStringLiteral("R : ")));
        }
        EXPECT_EQ(shown, texts());
        EXPECT_TRUE(NavWindow(app.get())->close());
    }
}

TEST_F(NavigatorProgram, InfoPaneKeepsRoomForItsTexts)
{
    NavigatorProgramEnvironment env;
    ov::ResourceModuleScope resources(ov::ProgramResources());
    auto app = env.Start({});
    ASSERT_NE(app, nullptr);
    QMainWindow* window = NavWindow(app.get());
    QDockWidget* info = NavDock(app.get(), "CColorPickerPanel");
    ASSERT_TRUE(window && info);
    auto* greedy = new QDockWidget(QStringLiteral("greedy"), window);
    auto* big = new QWidget(greedy);
    big->setMinimumSize(200, 2000);
    greedy->setWidget(big);
    window->addDockWidget(Qt::LeftDockWidgetArea, greedy);
    window->addDockWidget(Qt::LeftDockWidgetArea, info, Qt::Vertical);
    info->show();
    window->resize(900, 700);
    window->show();
    QCoreApplication::processEvents();
    ASSERT_NE(info->widget(), nullptr);
    EXPECT_GE(info->widget()->height(), 128);
    EXPECT_GE(info->widget()->width(), 267);
    EXPECT_GE(info->widget()->minimumSizeHint().height(), 128);
    EXPECT_TRUE(window->close());
}
