/*
 * Shows the main window on the widget test application and checks that it becomes visible, holds
 * the MDI area as its central widget and accepts a close.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>

#include "shell/MainWindow.h"
#include "TestApplication.h"

TEST(MainFrame, ShowsMdiAreaMenuAndStatusBarAndCloses)
{
    ov_test::WidgetApp();

    CMainFrame frame;
    frame.show();
    QApplication::processEvents();
    EXPECT_TRUE(frame.isVisible());
    ASSERT_NE(frame.MdiArea(), nullptr);
    EXPECT_EQ(frame.centralWidget(), frame.MdiArea());
    EXPECT_NE(frame.menuBar(), nullptr);
    EXPECT_NE(frame.statusBar(), nullptr);
    EXPECT_TRUE(frame.close());
}
