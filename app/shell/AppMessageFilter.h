#pragma once
// The application's filter of the user-interface thread's events, in the order the program has
// always filtered its messages: a key or button press while the splash window shows closes it
// and is used up; while a capture window is set, input aimed outside the capture window's tree
// is dropped, and so is the main-thread call's event (its sender posts it again every second);
// paint, cursor, timer, deferred-delete and queued-call events always pass.

#include <QObject>

class COrvApp;
class QEvent;

namespace ov {

// Whether the event is input that the capture window keeps to itself.
bool IsCapturedInput(const QEvent* e);

class AppMessageFilter : public QObject {
public:
    explicit AppMessageFilter(COrvApp* app);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    COrvApp* m_app;
};

}  // namespace ov
