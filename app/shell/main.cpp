#include <QApplication>
#include <QStringList>

#include "shell/MainWindow.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Telvora"));
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    // The application object records the program's resources as its module state.
    ov::ResourceModuleScope resources(ov::ProgramResources());

    int rc = 0;
    {
        COrvApp orv;
        if (!orv.InitInstance())
            return 1;
        // Each file named on the command line goes to the format registry as a document to open.
        const QStringList arguments = QApplication::arguments();
        for (qsizetype i = 1; i < arguments.size(); ++i)
            orv.OpenFile(arguments[i].toUtf8().constData(), 1);
        orv.GetFrame()->showMaximized();
        rc = app.exec();
    }
    return rc;
}
