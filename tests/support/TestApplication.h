#pragma once
// The widget application of a test process. The test script runs several suites of one
// executable in one process, so a suite asks for the application that exists and makes one only
// when there is none. A second QApplication beside a live one would take over Qt's globals and
// orphan the first; the one made here is kept to the end of the process.

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ov_test {

inline QApplication* WidgetApp(const char* name = "test")
{
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        if (auto* app = qobject_cast<QApplication*>(existing))
            return app;
        std::fprintf(stderr, "a non-widget application already exists in this test process\n");
        std::abort();
    }
    static int argc = 1;
    static char arg0[64];
    std::strncpy(arg0, name, sizeof arg0 - 1);
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = nullptr;
    app = new QApplication(argc, argv);
    return app;
}

} // namespace ov_test
