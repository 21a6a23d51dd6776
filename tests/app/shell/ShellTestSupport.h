#pragma once
// Helpers of the shell's tests: a temporary per-user data folder (XDG_DATA_HOME), files as
// bytes, and running the tools the checks compare against.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

#include "services/AppFolders.h"

// Points the per-user data location at a fresh temporary folder for the life of the object, so
// that no test touches the real profile.
class TempUserData {
public:
    TempUserData()
    {
        m_old = qgetenv("XDG_DATA_HOME");
        m_hadOld = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
    }
    ~TempUserData()
    {
        if (m_hadOld)
            qputenv("XDG_DATA_HOME", m_old);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString Path() const { return m_dir.path(); }
    // Where the program's per-user folder must be.
    QString ProductFolder() const
    {
        return m_dir.path() + "/Telvora/Orvanta/" + QString::fromStdString(ov::VersionString());
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld = false;
};

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

inline QByteArray ToBytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// Runs a shell command line; its standard output (standard error too when asked).
inline QByteArray RunShell(const QString& command, bool withErrors = false, int timeoutMs = 600000)
{
    QProcess p;
    if (withErrors)
        p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
    p.waitForFinished(timeoutMs);
    return p.readAllStandardOutput();
}
