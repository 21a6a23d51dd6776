#include "context/KernelMessage.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

namespace ov {

void ShowKernelMessage(const std::string& text)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app && QThread::currentThread() == app->thread()) {
        QMessageBox::warning(nullptr, QString(), QString::fromStdString(text));
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace ov
