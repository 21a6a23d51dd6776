#include "services/AppFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

#include "core/Version.h"

namespace ov {

namespace {

std::mutex g_rootMutex;
std::string g_allUsersRoot;

// Creates one folder level unless a folder of that name exists already.
void EnsureFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        return;
    QDir().mkdir(path);
}

}  // namespace

std::string VersionString()
{
    const ProductVersion v = GetProductVersion();
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) + "."
        + std::to_string(v.revision);
}

std::string ProductFolderChain()
{
    return std::string(GetCompanyName()) + "/" + GetProductName() + "/" + VersionString();
}

std::string MakeProductFolder(const std::string& base)
{
    if (base.empty())
        return {};
    QString path = QDir::cleanPath(QString::fromStdString(base));
    QDir().mkpath(path);
    for (const char* level : {GetCompanyName(), GetProductName()}) {
        path += QLatin1Char('/') + QString::fromUtf8(level);
        EnsureFolder(path);
    }
    path += QLatin1Char('/') + QString::fromStdString(VersionString());
    EnsureFolder(path);
    return path.toStdString();
}

std::string UserDataFolder()
{
    return MakeProductFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString());
}

std::string AllUsersDataRoot()
{
    {
        std::lock_guard lock(g_rootMutex);
        if (!g_allUsersRoot.empty())
            return g_allUsersRoot;
    }
    if (!QCoreApplication::instance())
        return {};
    // The data folders the system shares between users ($XDG_DATA_DIRS): the first one this
    // user may write to. Usually there is none, and the user's own data folder serves. Never a
    // folder beside the program: that is the build tree or the installed program's own.
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QFileInfo info(dir);
        if (QDir::cleanPath(dir) != QDir::cleanPath(own) && info.isDir() && info.isWritable())
            return QDir::cleanPath(dir).toStdString();
    }
    return QDir::cleanPath(own).toStdString();
}

void SetAllUsersDataRoot(const std::string& root)
{
    std::lock_guard lock(g_rootMutex);
    g_allUsersRoot = root;
}

std::string AllUsersDataFolder()
{
    return MakeProductFolder(AllUsersDataRoot());
}

}  // namespace ov
