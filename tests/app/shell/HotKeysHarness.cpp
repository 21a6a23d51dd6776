// A window with the program's default shortcuts, for a test that presses keys through a real X
// server (xdotool under xvfb-run): it prints "ready" once shown, then the id of every command a
// shortcut runs, and ends after the first or after ten seconds.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

#include "shell/HotKeys.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setGeometry(0, 0, 640, 480);
    ov::FrameAccelerators accelerators(&window, [](unsigned int id) {
        std::printf("%u\n", id);
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QApplication::quit);
    });
    CHotKeyTable table(&accelerators, nullptr, nullptr);
    table.SetDefaults(1);
    window.show();
    window.activateWindow();
    QTimer::singleShot(300, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    QTimer::singleShot(10000, qApp, &QApplication::quit);
    return app.exec();
}
