#include <QApplication>
#include <QStringList>

#include <string>
#include <vector>

#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Telvora"));
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    // The application object records the program's resources as its module state.
    ov::ResourceModuleScope resources(ov::ProgramResources());

    // Switches start with "-"; "-nosplash", "-Embedding" and "-Automation" start without the
    // splash window. Everything else names a file to open once the main window shows.
    bool splash = true;
    std::vector<std::string> files;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a.startsWith(QLatin1Char('-'))) {
            const QString name = a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1);
            if (name.compare(QStringLiteral("nosplash"), Qt::CaseInsensitive) == 0
                || name.compare(QStringLiteral("Embedding"), Qt::CaseInsensitive) == 0
                || name.compare(QStringLiteral("Automation"), Qt::CaseInsensitive) == 0)
                splash = false;
            continue;
        }
        files.push_back(a.toUtf8().toStdString());
    }

    int rc = 0;
    {
        // Destroyed in its designed order before the QApplication.
        COrvApp orv;
        orv.SetEndsProcess(true);
        orv.SetShowSplash(splash);
        orv.SetFilesToOpen(files);
        if (!orv.InitInstance())
            return 1;
        rc = app.exec();
    }
    return rc;
}
