#pragma once
// How often this process has a file open, seen from /proc/self/fd.
#include <QDir>
#include <QFileInfo>
#include <QString>

// The descriptors of this process that name the file.
inline int OpenDescriptors(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    int n = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        if (fd.symLinkTarget() == target)
            ++n;
    return n;
}
