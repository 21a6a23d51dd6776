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
    modules.SetLog([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    modules.LoadFolder(nullptr, CPluginModules::PluginFolder(QDir::currentPath().toStdString()));

    CMainFrame frame;
    frame.showMaximized();
    const int rc = app.exec();
    modules.FreeAll();
    return rc;
}
