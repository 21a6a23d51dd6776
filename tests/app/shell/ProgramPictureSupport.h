#pragma once
// Helpers of the splash window's and the About box's tests: the program's picture taken away
// for a while, deferred deletions run, the picture written to a file for ImageMagick.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QString>

// The program's pictures (its whole Qt resource) are gone for the life of the object.
class WithoutProgramPictures {
public:
    WithoutProgramPictures() { Q_CLEANUP_RESOURCE(orv_bitmaps); }
    ~WithoutProgramPictures() { Q_INIT_RESOURCE(orv_bitmaps); }
};

// Runs the deletions that closed windows asked for.
inline void RunDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Picture 228 as the PNG file the program carries.
inline bool WriteProgramPicture(const QString& path)
{
    QFile::remove(path);
    return QFile::copy(QStringLiteral(":/ORV/bitmaps/228.png"), path);
}
