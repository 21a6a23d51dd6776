#pragma once
// The program's folders for a benchmark run that starts the real application: user data,
// settings and a working folder with an empty LIB/, all temporary, so a run reads and writes
// nothing of the user's. Make it before the QApplication, call Name() after it.
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

namespace ov::bench {

struct ProgramSandbox {
    QTemporaryDir data;
    QTemporaryDir config;
    QTemporaryDir work;

    ProgramSandbox()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
    }

    // The program's own names and the settings' folder; the working folder's LIB/.
    void Name() const
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        QDir(work.path()).mkpath(QStringLiteral("LIB"));
    }
};

}  // namespace ov::bench
