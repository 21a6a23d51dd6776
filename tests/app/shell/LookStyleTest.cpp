#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QStyleFactory>
#include <QStyleOption>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>

#include <memory>
#include <vector>

#include "shell/LookStyle.h"
#include "shell/MainWindow.h"
#include "TestApplication.h"

namespace {

// The pictures an icon draws at the sizes the panes, toolbars and lists use.
bool SamePictures(const QIcon& a, const QIcon& b)
{
    for (const int size : {10, 16, 20, 32, 48})
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active})
            if (a.pixmap(QSize(size, size), mode).toImage() != b.pixmap(QSize(size, size), mode).toImage())
                return false;
    return true;
}

}  // namespace

// Every standard icon, kept or not, in either direction, draws what Fusion's own draws; a kept
// icon is made once and handed out again.
TEST(LookStyle, StandardIconsDrawAsFusionsAndKeptOnesAreMadeOnce)
{
    ov_test::WidgetApp();
    ov::LookStyle look;
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    QToolBar widget;
    for (int i = 0; i <= static_cast<int>(QStyle::SP_LineEditClearButton); ++i) {
        const auto icon = static_cast<QStyle::StandardPixmap>(i);
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            QStyleOption option;
            option.initFrom(&widget);
            option.direction = direction;
            const QIcon ours = look.standardIcon(icon, &option, &widget);
            EXPECT_TRUE(SamePictures(ours, fusion->standardIcon(icon, &option, &widget)))
                << "icon " << i << " direction " << direction;
            if (ov::LookStyle::Keeps(icon)) {
                EXPECT_EQ(look.standardIcon(icon, &option, &widget).cacheKey(), ours.cacheKey()) << "icon " << i;
            }
        }
        EXPECT_TRUE(SamePictures(look.standardIcon(icon), fusion->standardIcon(icon))) << "icon " << i;
    }
}

// The kept icons are told apart by what they depend on: the extension button of a right-to-left
// toolbar points the other way, and a different palette is asked for again.
TEST(LookStyle, KeptIconsFollowDirectionAndPalette)
{
    ov_test::WidgetApp();
    ov::LookStyle look;
    QStyleOption leftToRight;
    leftToRight.direction = Qt::LeftToRight;
    QStyleOption rightToLeft = leftToRight;
    rightToLeft.direction = Qt::RightToLeft;
    const QIcon left = look.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &leftToRight);
    const QIcon right = look.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &rightToLeft);
    EXPECT_NE(left.cacheKey(), right.cacheKey());
    EXPECT_FALSE(SamePictures(left, right));

    QStyleOption otherPalette = leftToRight;
    otherPalette.palette = QPalette(Qt::darkRed);
    EXPECT_NE(look.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &otherPalette).cacheKey(), left.cacheKey());
    EXPECT_EQ(look.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &leftToRight).cacheKey(), left.cacheKey());

    // A palette of the same colours held in another object is the same palette; one colour
    // changed is another.
    QStyleOption sameColours = leftToRight;
    sameColours.palette.setColor(QPalette::Window, sameColours.palette.color(QPalette::Window));
    ASSERT_NE(sameColours.palette.cacheKey(), leftToRight.palette.cacheKey());
    EXPECT_EQ(look.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &sameColours).cacheKey(), left.cacheKey());
    QStyleOption oneColour = leftToRight;
    oneColour.palette.setColor(QPalette::Disabled, QPalette::ButtonText, Qt::red);
    EXPECT_NE(look.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &oneColour).cacheKey(), left.cacheKey());

    // A pane's close button is one icon whoever asks: Fusion draws it from its own pictures.
    QToolBar widget;
    const QIcon close = look.standardIcon(QStyle::SP_DockWidgetCloseButton, &otherPalette, &widget);
    EXPECT_EQ(look.standardIcon(QStyle::SP_DockWidgetCloseButton, &rightToLeft).cacheKey(), close.cacheKey());
    EXPECT_EQ(look.standardIcon(QStyle::SP_DockWidgetCloseButton).cacheKey(), close.cacheKey());
}

// The toolbars of a window each hold a palette object of their own with the look's colours:
// their extension buttons get one icon, the one Fusion makes for such a button.
TEST(LookStyle, ToolbarsOfOneWindowShareTheirExtensionButtonIcon)
{
    ov_test::WidgetApp();
    const QPalette before = QApplication::palette();
    CMainFrame::ApplyLook(215);
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    QMainWindow window;
    std::vector<QToolButton*> buttons;
    for (int i = 0; i < 3; ++i)
        if (auto* button = window.addToolBar(QString::number(i))->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
            buttons.push_back(button);
    ASSERT_EQ(buttons.size(), 3u);
    for (QToolButton* button : buttons) {
        EXPECT_EQ(button->icon().cacheKey(), buttons.front()->icon().cacheKey());
        QStyleOption option;
        option.initFrom(button);
        EXPECT_TRUE(SamePictures(button->icon(), fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option)));
    }
    QApplication::setPalette(before);
}

// The program's look installs its style once; choosing a look again keeps it and its icons.
TEST(LookStyle, ApplyLookInstallsTheStyleOnce)
{
    ov_test::WidgetApp();
    const QPalette before = QApplication::palette();
    CMainFrame::ApplyLook(215);
    QStyle* installed = QApplication::style();
    ASSERT_NE(qobject_cast<ov::LookStyle*>(installed), nullptr);
    CMainFrame::ApplyLook(218);
    EXPECT_EQ(QApplication::style(), installed);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor::fromRgb(0x535353));
    QApplication::setPalette(before);
}
