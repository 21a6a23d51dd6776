#pragma once
// The main-thread call: how code running on a worker thread has an operation that touches
// windows, documents, views, locks, the preview or dialogs run on the user-interface thread.
//
// The application owns one request block. A sender takes the block's request lock (one request
// at a time across all threads), stores the addresses of its arguments, the result pointer, the
// target and the call code, posts a CMainThreadCallEvent to the dispatcher object that lives on
// the user-interface thread, and waits for the done event, posting again every 1000 ms. The
// arguments stay on the waiting sender's stack, so the dispatcher reads each through its address
// with the operation's parameter type and stores the result through the result pointer.
//
// Every operation that marshals follows one pattern: off the user-interface thread it sends its
// code and argument addresses and returns what the dispatcher stored; on the user-interface
// thread (or when there is no application or dispatcher at all) it runs its body directly.

#include <QEvent>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstddef>
#include <functional>
#include <vector>

#include "context/EventLock.h"
#include "platform/Event.h"

class QObject;

// The thread message of the call; its QEvent type has the same number (QEvent::User + 1024).
constexpr int WM_MAINTHREAD_CALL = 2024;

// Call codes.
enum : int {
    ORV_CALL_OPEN_FILE = 101,
    ORV_CALL_SEND_MESSAGE_TO_FUNCTIONS = 102,
    ORV_CALL_SEND_MESSAGE_TO_DOCUMENTS = 103,
    ORV_CALL_LOAD_STATE = 104,
    ORV_CALL_SAVE_STATE = 105,
    ORV_CALL_REMOVE_DOCUMENT = 106,
    ORV_CALL_IS_DOCUMENT = 107,
    ORV_CALL_CREATE_NEW_DOCUMENT_EX = 108,
    ORV_CALL_FIND_OPEN_DOCUMENT = 109,
    ORV_CALL_FRAME_INITIAL_VIEW = 201,
    ORV_CALL_FRAME_STATE_HOOK = 202,
    ORV_CALL_FRAME_STATUS_LAYOUT = 203,
    ORV_CALL_FRAME_GET_MESSAGE_BAR_TEXT = 204,
    ORV_CALL_FRAME_SET_MESSAGE_BAR_TEXT_BUFFER = 205,
    ORV_CALL_FRAME_SET_MESSAGE_BAR_TEXT = 206,
    ORV_CALL_FRAME_SEND_MESSAGE_TO_DOCUMENTS = 207,
    ORV_CALL_FRAME_GET_VIEW_FROM_HANDLE = 208,
    ORV_CALL_FRAME_GET_ACTIVE_DOCUMENT = 209,
    ORV_CALL_FRAME_GET_ACTIVE_VIEW = 210,
    ORV_CALL_FRAME_IS_DOCUMENT = 211,
    ORV_CALL_FRAME_IS_VIEW = 212,
    ORV_CALL_FRAME_CREATE_TOOLBAR = 213,
    ORV_CALL_FRAME_REMOVE_TOOLBAR = 214,
    ORV_CALL_FRAME_LOAD_STATE = 215,
    ORV_CALL_FRAME_SAVE_STATE = 216,
    ORV_CALL_FRAME_START_PROGRESS = 217,
    ORV_CALL_FRAME_INCREASE_PROGRESS = 218,
    ORV_CALL_FRAME_END_PROGRESS = 220,
    ORV_CALL_FRAME_ENABLE_DLG_CONTROLS = 221,
    ORV_CALL_DOC_OPEN_FILE = 301,
    ORV_CALL_DOC_UPDATE_SIZE = 302,
    ORV_CALL_DOC_INIT_NEW = 303,
    ORV_CALL_DOC_CREATE_TABLE_VIEW = 304,
    ORV_CALL_DOC_GET_ACTIVE_VIEW = 305,
    ORV_CALL_DOC_NOTIFY_VIEWS = 306,
    ORV_CALL_DOC_REMOVE_VIEW = 307,
    ORV_CALL_DOC_SET_TITLE = 308,
    ORV_CALL_DOC_SET_TITLE_NOTIFY = 309,
    ORV_CALL_DOC_DRAW_LOCK = 310,
    ORV_CALL_DOC_DRAW_UNLOCK = 311,
    ORV_CALL_VIEW_INITIAL_UPDATE = 401,
    ORV_CALL_VIEW_FIT_ZOOM = 402,
    ORV_CALL_LOCK_UNLOCK = 501,
    ORV_CALL_LOCK_LOCK = 502,
    ORV_CALL_FRAME_CREATE_PREVIEW = 601,
    ORV_CALL_PREVIEW_FILE = 602,
    ORV_CALL_PREVIEW_DOC = 603,
    ORV_CALL_PREVIEW_CLOSE = 604,
    ORV_CALL_OPEN_DIALOG_CREATE = 701,
    ORV_CALL_OPEN_DIALOG_DO_MODAL = 702,
    ORV_CALL_FUNCTIONS_SEND_MESSAGE = 801,
    ORV_CALL_DIALOG_DO_MODAL = 901,
};

namespace ov {

// The number of arguments the operation of a code takes; -1 for a code that names no
// operation (110 to 200, 219 and every other number outside the table).
int MainThreadArgumentCount(int code);

// True on the thread that runs the application object (QThread::currentThread() ==
// qApp->thread()), and everywhere while no application object exists.
bool IsUserInterfaceThread();

// The posted event travels through Qt's event queue, whose locks ThreadSanitizer cannot see
// (Qt is not built with it). The sender marks the hand-over before it posts and the receiver
// before it reads the event, so that the checker sees the order the queue guarantees. They do
// nothing in other builds.
void MarkPostSent();
void MarkPostReceived();

}  // namespace ov

// The application's request block.
struct ORV_REQUEST {
    ORV_REQUEST();
    ORV_REQUEST(const ORV_REQUEST&) = delete;
    ORV_REQUEST& operator=(const ORV_REQUEST&) = delete;

    // Held by one sender from the start of its request to its end. The sender that takes it
    // also gives it back, so a plain mutex serves, and it hands over between many waiting
    // senders far more cheaply than an event.
    std::mutex requestLock;
    CEventLock dispatchLock;          // held by the dispatcher while it runs a request
    std::vector<void*> arguments;     // the address of each argument of the current request
    ov::Event done{ov::Event::Mode::AutoReset, false};
    void* result = nullptr;           // where the dispatcher stores the result; null for none
    void* target = nullptr;           // the object the operation runs on
    std::atomic<int> code{0};         // the current request's code; 0 when none is pending
    // The object on the user-interface thread that receives the posted calls; null while the
    // program has none (operations then run on the calling thread).
    std::atomic<QObject*> dispatcher{nullptr};
    // How long the sender waits before it posts again.
    std::chrono::milliseconds repostInterval{1000};
    // Posts sent, first ones and re-posts together (tests and benchmarks read it).
    std::atomic<long> posts{0};
};

// The posted call: wParam is the code, lParam the block.
class CMainThreadCallEvent : public QEvent {
public:
    CMainThreadCallEvent(int code, ORV_REQUEST* block);

    static QEvent::Type EventType();

    int Code() const { return m_code; }
    ORV_REQUEST* Block() const { return m_block; }

private:
    int m_code;
    ORV_REQUEST* m_block;
};

// A call queued for the dispatcher's thread whose sender does not wait for it.
class CQueuedCallEvent : public QEvent {
public:
    explicit CQueuedCallEvent(std::function<void()> call);

    static QEvent::Type EventType();

    void Run();

private:
    std::function<void()> m_call;
};

namespace ov {

// Queues `call` to the block's dispatcher and returns at once; without a dispatcher the call
// runs here and now.
void PostToMainThread(ORV_REQUEST& block, std::function<void()> call);

}  // namespace ov

// The sender. Must not run on the user-interface thread: the marshalling operations call it
// only after their thread test. Returns when the dispatcher has run the request (or, for a code
// without an operation, has completed it at once).
void CallInMainThread(ORV_REQUEST& block, void* target, void* result, int code, std::vector<void*> arguments);

// The same with the argument addresses given directly.
template <class... A>
void CallInMainThreadArgs(ORV_REQUEST& block, void* target, void* result, int code, A*... arguments)
{
    CallInMainThread(block, target, result, code,
                     std::vector<void*>{const_cast<void*>(static_cast<const void*>(arguments))...});
}

// True when an operation must be handed to the user-interface thread through `block`: the
// caller is not the user-interface thread and the block has a dispatcher.
bool MustMarshal(const ORV_REQUEST* block);
