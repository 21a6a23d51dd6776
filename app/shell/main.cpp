#include <QApplication>
#include <QDir>

#include <cstdio>

#include "shell/MainWindow.h"
#include "shell/PluginModules.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Telvora"));
    QApplication::setApplicationName(QStringLiteral("Orvanta"));

    CPluginModules modules;
    modules.SetLog([](const QString& line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); });
    modules.LoadAll(nullptr, QDir::current().absoluteFilePath(QStringLiteral("LIB")));

    CMainFrame frame;
    frame.showMaximized();
    const int rc = app.exec();
    modules.FreeAll();
    return rc;
}
