// The splash window: when it shows, what closes it, how it looks on its ground compared with
// ImageMagick's composite of the program's picture, the premultiplied picture against Qt's, and
// repaints that leave the picture as it was.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QProcess>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest/QTest>

#include <xcb/xcb.h>

#include <cstdlib>

#include "FrameTestSupport.h"
#include "ProgramPictureSupport.h"
#include "ShellTestSupport.h"
#include "shell/SplashWnd.h"

namespace {

const QRect kStatusBox(445, 85, 225, 20);

// What the application's event filter does first with every event.
class SplashFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return CSplashWnd::FilterAppMessage(watched, event) != 0;
    }
};

class SplashWnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrameTestApp();
        CSplashWnd::Enable(1);
    }
    void TearDown() override
    {
        if (CSplashWnd* splash = CSplashWnd::GetInstance())
            splash->Close();
        RunDeferredDeletes();
        CSplashWnd::Enable(0);
    }
    static CSplashWnd* ShowSplash(QWidget* owner = nullptr, int displayTime = 0)
    {
        CSplashWnd::Show(owner, displayTime);
        return CSplashWnd::GetInstance();
    }
    // The splash window's paint in a window system that composites, on a surface that keeps
    // what was painted before.
    static void PaintTranslucent(CSplashWnd* splash, QImage& surface, const QRect& clip)
    {
        QPainter dc(&surface);
        dc.setClipRect(clip);
        splash->Paint(dc, true);
    }
    static QImage Transparent()
    {
        QImage surface(690, 503, QImage::Format_ARGB32_Premultiplied);
        surface.fill(Qt::transparent);
        return surface;
    }
};

}  // namespace

TEST_F(SplashWnd, ShowsOnceWhenEnabledCentredAndAsLargeAsThePicture)
{
    CSplashWnd::Enable(0);
    EXPECT_EQ(ShowSplash(), nullptr);

    CSplashWnd::Enable(1);
    CSplashWnd* splash = ShowSplash();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->size(), QSize(690, 503));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(splash->pos(), QPoint(screen.left() + (screen.width() - 690) / 2, screen.top() + (screen.height() - 503) / 2));
    // A second show while one exists does nothing.
    ShowSplash();
    EXPECT_EQ(CSplashWnd::GetInstance(), splash);

    splash->Close();
    EXPECT_EQ(CSplashWnd::GetInstance(), nullptr);
    EXPECT_FALSE(splash->isVisible());
    RunDeferredDeletes();

    // Over an owner it is centred on the owner.
    QWidget owner;
    owner.setGeometry(40, 30, 1200, 900);
    owner.show();
    splash = ShowSplash(&owner);
    ASSERT_NE(splash, nullptr);
    const QRect over = owner.frameGeometry();
    EXPECT_EQ(splash->frameGeometry().center(), QRect(over.left() + (over.width() - 690) / 2,
                                                      over.top() + (over.height() - 503) / 2, 690, 503).center());
}

TEST_F(SplashWnd, AKeyOrAButtonPressClosesItAndIsUsedUp)
{
    struct Case {
        const char* name;
        std::function<QEvent*()> make;
        int used;
    };
    const QPointF at(10, 10);
    auto press = [at](QEvent::Type type, Qt::MouseButton button) {
        return [=]() -> QEvent* { return new QMouseEvent(type, at, at, button, button, Qt::NoModifier); };
    };
    const Case cases[] = {
        {"key", [] { return new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"); }, 1},
        {"system key", [] { return new QKeyEvent(QEvent::KeyPress, Qt::Key_F, Qt::AltModifier); }, 1},
        {"left", press(QEvent::MouseButtonPress, Qt::LeftButton), 1},
        {"right", press(QEvent::MouseButtonPress, Qt::RightButton), 1},
        {"middle", press(QEvent::MouseButtonPress, Qt::MiddleButton), 1},
        {"frame left", press(QEvent::NonClientAreaMouseButtonPress, Qt::LeftButton), 1},
        {"frame right", press(QEvent::NonClientAreaMouseButtonPress, Qt::RightButton), 1},
        {"back button", press(QEvent::MouseButtonPress, Qt::BackButton), 0},
        {"release", press(QEvent::MouseButtonRelease, Qt::LeftButton), 0},
        {"double click", press(QEvent::MouseButtonDblClick, Qt::LeftButton), 0},
        {"key release", [] { return new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier); }, 0},
        {"move", [at] { return new QMouseEvent(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier); }, 0},
        {"paint", [] { return new QEvent(QEvent::UpdateRequest); }, 0},
    };
    for (const Case& c : cases) {
        ASSERT_NE(ShowSplash(), nullptr) << c.name;
        std::unique_ptr<QEvent> event(c.make());
        EXPECT_EQ(CSplashWnd::FilterAppMessage(event.get()), c.used) << c.name;
        EXPECT_EQ(CSplashWnd::GetInstance() == nullptr, c.used == 1) << c.name;
        if (CSplashWnd* splash = CSplashWnd::GetInstance())
            splash->Close();
        RunDeferredDeletes();
        // Without a splash window nothing is used up.
        std::unique_ptr<QEvent> again(c.make());
        EXPECT_EQ(CSplashWnd::FilterAppMessage(again.get()), 0) << c.name;
    }

    // Through the application's event filter: the press closes the splash window and never
    // reaches the widget it was aimed at.
    struct Counting : QWidget {
        int keys = 0;
        void keyPressEvent(QKeyEvent*) override { ++keys; }
    } target;
    target.show();
    SplashFilter filter;
    qApp->installEventFilter(&filter);
    ASSERT_NE(ShowSplash(), nullptr);
    QTest::keyClick(&target, Qt::Key_Space);
    EXPECT_EQ(CSplashWnd::GetInstance(), nullptr);
    EXPECT_EQ(target.keys, 0);
    QTest::keyClick(&target, Qt::Key_Space);
    EXPECT_EQ(target.keys, 1);
    CSplashWnd* splash = ShowSplash();
    ASSERT_NE(splash, nullptr);
    QTest::mouseClick(splash, Qt::LeftButton);
    EXPECT_EQ(CSplashWnd::GetInstance(), nullptr);
    qApp->removeEventFilter(&filter);
}

TEST_F(SplashWnd, ADisplayTimeClosesItAndAMissingPictureShowsNone)
{
    ASSERT_NE(ShowSplash(nullptr, 30), nullptr);
    EXPECT_TRUE(PumpFrameEvents([] { return CSplashWnd::GetInstance() == nullptr; }, 5000));

    // Without picture 228 no window is made, and later calls find none.
    WithoutProgramPictures gone;
    EXPECT_EQ(ShowSplash(), nullptr);
    EXPECT_EQ(ov::LoadProgramPicture().isNull(), true);
}

TEST_F(SplashWnd, PremultipliesByTruncatingWithinOneOfQt)
{
    // {colour, alpha, ours}: Qt rounds 157.65 up to 158 where the window truncates.
    const int table[][3] = {{201, 200, 157}, {200, 100, 78}, {255, 255, 255}, {77, 0, 0}, {10, 1, 0}, {254, 254, 253}};
    for (const auto& row : table) {
        QImage one(1, 1, QImage::Format_ARGB32);
        one.setPixel(0, 0, qRgba(row[0], row[0], row[0], row[1]));
        ov::PremultiplyPicture(one);
        EXPECT_EQ(one.format(), QImage::Format_ARGB32_Premultiplied);
        // The stored bytes (pixel() would take the premultiplication back).
        const QRgb raw = reinterpret_cast<const QRgb*>(one.constScanLine(0))[0];
        EXPECT_EQ(qRed(raw), row[2]) << row[0] << " " << row[1];
        EXPECT_EQ(qBlue(raw), row[2]);
        EXPECT_EQ(qAlpha(raw), row[1]);
    }

    const QImage picture = ov::LoadProgramPicture();
    ASSERT_EQ(picture.size(), QSize(690, 503));
    QImage ours = picture;
    ov::PremultiplyPicture(ours);
    const QImage qt = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    int partial = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(qt.constScanLine(y));
        const auto* s = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            worst = std::max({worst, std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                              std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
            partial += qAlpha(s[x]) > 0 && qAlpha(s[x]) < 255;
        }
    }
    EXPECT_LE(worst, 1);

    // The window premultiplies its picture once, however often it paints.
    CSplashWnd* splash = ShowSplash();
    ASSERT_NE(splash, nullptr);
    for (int i = 0; i < 3; ++i)
        splash->grab();
    EXPECT_TRUE(splash->Picture() == ours);
    // The picture has a soft edge to blend, and the boxes the texts go into are opaque.
    EXPECT_GT(partial, 1000);
    for (const QRect& box : {kStatusBox, QRect(145, 380, 425, 35)})
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                ASSERT_EQ(qAlpha(picture.pixel(x, y)), 255) << x << "," << y;
}

TEST_F(SplashWnd, OnItsGroundItMatchesImageMagicksCompositeOutsideTheTexts)
{
    CSplashWnd* splash = ShowSplash();
    ASSERT_NE(splash, nullptr);
    splash->SetStatusText("Загрузка меню...");
    EXPECT_EQ(splash->StatusText(), QStringLiteral("Загрузка меню..."));
    // No compositor off screen: the window paints on its ground colour.
    ASSERT_FALSE(ov::WindowSystemComposites());
    QTemporaryDir dir;
    const QString shot = dir.filePath("splash.png");
    ASSERT_TRUE(splash->grab().toImage().convertToFormat(QImage::Format_RGB32).save(shot));
    ASSERT_TRUE(WriteProgramPicture(dir.filePath("picture228.png")));
    const QString ground = QColor::fromRgba(ov::kPictureGroundColor).name();
    RunShell(QStringLiteral("cd '%1' && /usr/bin/convert -size 690x503 'xc:%2' picture228.png -composite reference.png")
                 .arg(dir.path(), ground));
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("reference.png")));
    const QString mask = QStringLiteral(" -fill black -draw 'rectangle 445,85 669,104' -draw 'rectangle 145,380 569,414' ");
    RunShell(QStringLiteral("cd '%1' && /usr/bin/convert splash.png %2 a.png && /usr/bin/convert reference.png %2 b.png")
                 .arg(dir.path(), mask));
    const QByteArray outside =
        RunShell(QStringLiteral("cd '%1' && compare -metric AE -fuzz 1%% a.png b.png null: 2>&1").arg(dir.path()));
    EXPECT_EQ(outside.trimmed(), "0") << outside.constData();
    // Inside the boxes the texts are written.
    const QByteArray inside = RunShell(
        QStringLiteral("cd '%1' && compare -metric AE -fuzz 1%% splash.png reference.png null: 2>&1").arg(dir.path()));
    EXPECT_GT(inside.trimmed().toDouble(), 20.0) << inside.constData();
}

TEST_F(SplashWnd, RepaintsLeaveThePictureAsItWasAndTheBoxClean)
{
    CSplashWnd* splash = ShowSplash();
    ASSERT_NE(splash, nullptr);
    const QRect all(0, 0, 690, 503);

    // Many repaints, whole and of the box alone, over what the surface kept, with a long text
    // before the short one: the same bytes as one paint of the last text on a clear surface.
    QImage kept = Transparent();
    for (const char* text : {"Загрузка меню...", "Инициализация панели инструментов... и ещё много, много слов", "B"}) {
        splash->SetStatusText(text);
        PaintTranslucent(splash, kept, all);
        PaintTranslucent(splash, kept, kStatusBox);
    }
    PaintTranslucent(splash, kept, all);
    QImage fresh = Transparent();
    PaintTranslucent(splash, fresh, all);
    EXPECT_TRUE(kept == fresh);
    // Its soft edge still has the picture's own alpha.
    EXPECT_EQ(qAlpha(kept.pixel(3, 250)), qAlpha(ov::LoadProgramPicture().pixel(3, 250)));

    // A text longer than the box is cut at the box's edge.
    QImage empty = Transparent();
    splash->SetStatusText(QString());
    PaintTranslucent(splash, empty, all);
    QImage longer = Transparent();
    splash->SetStatusText(QString(200, QLatin1Char('W')));
    PaintTranslucent(splash, longer, all);
    int insideChanged = 0;
    for (int y = 0; y < 503; ++y)
        for (int x = 0; x < 690; ++x) {
            const bool differs = empty.pixel(x, y) != longer.pixel(x, y);
            if (kStatusBox.contains(x, y))
                insideChanged += differs;
            else
                ASSERT_FALSE(differs) << x << "," << y;
        }
    EXPECT_GT(insideChanged, 100);
}

// Whether a compositing manager runs is asked of the X server: run under Xvfb, where this test
// plays the manager by taking its selection.
TEST(SplashWndX11, ACompositingManagerIsFoundByItsSelection)
{
    if (!qEnvironmentVariableIsSet("OV_SPLASH_X11_CHILD")) {
        FrameTestApp();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OV_SPLASH_X11_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("xvfb-run"),
                    {QStringLiteral("-a"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=SplashWndX11.*")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
        return;
    }
    static int argc = 1;
    static char name[] = "test_app_shell";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_FALSE(ov::WindowSystemComposites());

    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t manager = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, manager, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char selection[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(selection) - 1, selection), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_set_selection_owner(connection, manager, atom->atom, XCB_CURRENT_TIME);
    xcb_flush(connection);
    EXPECT_TRUE(ov::WindowSystemComposites());

    xcb_set_selection_owner(connection, XCB_WINDOW_NONE, atom->atom, XCB_CURRENT_TIME);
    xcb_destroy_window(connection, manager);
    xcb_flush(connection);
    std::free(atom);
    EXPECT_FALSE(ov::WindowSystemComposites());
}
