#pragma once
// Answering a modal dialog that the code under test opens and runs itself: a zero-time timer
// finds it from the dialog's own event loop.
#include <functional>

#include <QApplication>
#include <QTimer>
#include <QWidget>

// Runs `action` on the modal dialog that opens next (from the dialog's own event loop).
inline void OnNextModal(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}
