/*
 * Counts each message, then sends it to one outlet: the sink, a message box or stderr.
 */
#include "context/KernelMessage.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace ov {

namespace {

std::atomic<KernelMessageSink> g_sink{nullptr};
std::atomic<unsigned long> g_shown{0};

}  // namespace

KernelMessageSink SetKernelMessageSink(KernelMessageSink sink)
{
    return g_sink.exchange(sink);
}

unsigned long KernelMessagesShown()
{
    return g_shown.load();
}

void ShowKernelMessage(const std::string& text)
{
    // Counted first, so the total has already risen while the modal box is open.
    g_shown.fetch_add(1);
    if (KernelMessageSink sink = g_sink.load()) {
        sink(text);
        return;
    }
    // Null without an application or for one without widgets; both cases then fall to stderr.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app && QThread::currentThread() == app->thread()) {
        QMessageBox::warning(nullptr, QString(), QString::fromStdString(text));
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace ov
