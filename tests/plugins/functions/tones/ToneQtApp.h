#pragma once
// The one application object of the tone tests that need widgets, made by the first of them.

#include <QApplication>

inline QApplication* ToneQtApp()
{
    static int argc = 1;
    static char name[] = "test_tones";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}
