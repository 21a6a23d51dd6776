#include "geo/MisuseReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include "core/UserException.h"

namespace ov {

void ReportMisuse(const char* text)
{
    const QString message = QString::fromUtf8(text);
    // Widgets may only be touched on the thread that runs QApplication; workers log instead.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app && QThread::currentThread() == app->thread())
        QMessageBox::warning(nullptr, QCoreApplication::applicationName(), message, QMessageBox::Ok);
    else
        qWarning("%s", text);
    throw UserException(text);
}

}  // namespace ov
