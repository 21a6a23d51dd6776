#pragma once
// Kernel messages of a test case kept instead of shown. On the thread of a widget application a
// kernel message is a modal message box that waits for a user; a case that makes the kernel
// speak would hang there once any suite of the process has made the application. While a catch
// lives, the messages go to `messages`, and a modal window that opens all the same (from code
// that shows its own box) is answered and fails the case instead of hanging it.
//
// The catch makes the widget application when there is none, so that a case runs in the
// program's own state whichever suites ran before it in the process.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "TestApplication.h"
#include "context/KernelMessage.h"

namespace ov_test {

class KernelMessageCatch {
public:
    KernelMessageCatch()
    {
        WidgetApp();
        m_outer = s_current;
        s_current = this;
        m_previous = ov::SetKernelMessageSink(&Keep);
        m_guard = std::make_unique<QTimer>();
        m_guard->setInterval(0);
        QObject::connect(m_guard.get(), &QTimer::timeout, [] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            ADD_FAILURE() << "a modal window opened: " << modal->metaObject()->className() << " \""
                          << modal->windowTitle().toStdString() << "\"";
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        m_guard->start();
    }
    ~KernelMessageCatch()
    {
        m_guard.reset();
        ov::SetKernelMessageSink(m_previous);
        s_current = m_outer;
    }
    KernelMessageCatch(const KernelMessageCatch&) = delete;
    KernelMessageCatch& operator=(const KernelMessageCatch&) = delete;

    std::vector<std::string> messages;

private:
    static void Keep(const std::string& text)
    {
        if (s_current)
            s_current->messages.push_back(text);
    }

    static inline KernelMessageCatch* s_current = nullptr;
    KernelMessageCatch* m_outer = nullptr;
    ov::KernelMessageSink m_previous = nullptr;
    std::unique_ptr<QTimer> m_guard;
};

} // namespace ov_test
