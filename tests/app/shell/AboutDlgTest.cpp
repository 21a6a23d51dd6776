// The About box: its size and place over the main window, what closes it, and the picture
// with the names as the splash window draws them.

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QStyle>
#include <QTimer>
#include <QtTest/QTest>

#include "FrameTestSupport.h"
#include "ProgramPictureSupport.h"
#include "shell/AboutDlg.h"
#include "shell/SplashWnd.h"

namespace {

// Runs the box modally; `during` runs once it shows. The result, or -1 when it did not close.
int RunModal(CAboutDlg& box, const std::function<void()>& during)
{
    QTimer::singleShot(0, &box, [&] {
        // What `during` checks fails on its own when the box never showed.
        (void)QTest::qWaitForWindowExposed(&box, 2000);
        during();
    });
    // A box that does not close ends here instead of hanging the test.
    QTimer::singleShot(3000, &box, [&] { box.done(-1); });
    return box.exec();
}

}  // namespace

TEST(AboutDlg, IsThePictureWithAFrameAndHalfACaptionCentredOnTheMainWindow)
{
    FrameTestApp();
    QMainWindow main;
    main.setGeometry(37, 21, 1101, 877);
    main.show();
    CAboutDlg box;   // no parent: the main window is the owner
    box.show();
    const int f = box.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &box);
    const int c = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    ASSERT_GT(f + c, 0);
    const int w = 690 + 2 * f;
    const int h = 503 + 2 * (c / 2 + f);
    EXPECT_EQ(box.size(), QSize(w, h));
    const QRect over = main.frameGeometry();
    const int right = over.left() + over.width();
    const int bottom = over.top() + over.height();
    EXPECT_EQ(box.pos(), QPoint((over.left() + right) / 2 - w / 2, (over.top() + bottom) / 2 - h / 2));

    // It draws the picture with the names, as the splash window does, and the same each time.
    CSplashWnd::Enable(1);
    CSplashWnd::Show(nullptr, 0);
    ASSERT_NE(CSplashWnd::GetInstance(), nullptr);
    const QImage splash = CSplashWnd::GetInstance()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    CSplashWnd::GetInstance()->Close();
    RunDeferredDeletes();
    const QImage first = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage second = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(first.copy(0, 0, 690, 80) == splash.copy(0, 0, 690, 80));
    EXPECT_TRUE(first.copy(0, 105, 690, 503 - 105) == splash.copy(0, 105, 690, 503 - 105));
}

TEST(AboutDlg, ClosesOnALeftClickOnEscapeAndWhenAnotherWindowIsActivated)
{
    FrameTestApp();
    QMainWindow main;
    main.setGeometry(0, 0, 1000, 800);
    main.show();
    // The main window is active before each box, so only the box's own deactivation counts.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main, 2000));
    struct Case {
        const char* name;
        std::function<void(CAboutDlg&)> act;
        int result;
    };
    const Case cases[] = {
        // Neither a right click nor Enter (the hidden OK is not pressed through) ends it.
        {"right click",
         [](CAboutDlg& box) {
             QTest::mouseClick(&box, Qt::RightButton, {}, QPoint(300, 200));
             QTimer::singleShot(50, &box, [&box] { box.done(7); });
         },
         7},
        {"left click", [](CAboutDlg& box) { QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(300, 200)); },
         QDialog::Rejected},
        {"escape", [](CAboutDlg& box) { QTest::keyClick(&box, Qt::Key_Escape); }, QDialog::Rejected},
        {"deactivated",
         [&main](CAboutDlg& box) {
             ASSERT_TRUE(QTest::qWaitForWindowActive(&box, 2000));
             ASSERT_TRUE(box.isActiveWindow());
             main.activateWindow();
         },
         QDialog::Rejected},
    };
    for (const Case& c : cases) {
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main, 2000));
        CAboutDlg box(&main);
        EXPECT_EQ(RunModal(box, [&] { c.act(box); }), c.result) << c.name;
    }
}

TEST(AboutDlg, WithoutThePictureKeepsItsTemplateSizeAndWritesOnlyTheNames)
{
    FrameTestApp();
    WithoutProgramPictures gone;
    CAboutDlg box;
    EXPECT_EQ(box.OnInitDialog(), 0);
    box.show();
    EXPECT_TRUE(box.Picture().isNull());
    EXPECT_NE(box.width(), 690 + 2 * box.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &box));
    EXPECT_GT(box.width(), 300);
    const QImage shot = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Ground everywhere except where the names are written.
    const QRgb ground = ov::kPictureGroundColor;
    int written = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const bool text = shot.pixel(x, y) != ground;
            if (text) {
                ASSERT_TRUE(QRect(145, 380, 425, 35).contains(x, y)) << x << "," << y;
            }
            written += text;
        }
    EXPECT_GT(written, 20);
}
