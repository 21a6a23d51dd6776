/*
 * Hands work from other threads to the user-interface thread through Qt's event queue. MustMarshal
 * tells whether a call has to travel; CallInMainThread then publishes the request in the shared
 * block, posts an event that points to it and blocks until the block is marked done.
 * PostToMainThread queues a function object and returns without waiting for it. Both need the
 * block's dispatcher object as the event's receiver.
 */
#include "platform/Sanitizers.h"
#include "context/MainThreadCall.h"

#include <QCoreApplication>
#include <QThread>

namespace ov {

// An unknown code gives -1, while 0 is a valid count: 202 takes no arguments, 219 is unknown.
int MainThreadArgumentCount(int code)
{
    switch (code) {
    case 101: return 2;
    case 102: return 4;
    case 103: return 4;
    case 104: return 2;
    case 105: return 2;
    case 106: return 1;
    case 107: return 1;
    case 108: return 2;
    case 109: return 1;
    case 201: return 1;
    case 202: return 0;
    case 203: return 1;
    case 204: return 1;
    case 205: return 3;
    case 206: return 2;
    case 207: return 4;
    case 208: return 1;
    case 209: return 0;
    // The active view is asked for by kind, like the document's own GetActiveView.
    case 210: return 1;
    case 211: return 1;
    case 212: return 1;
    case 213: return 7;
    case 214: return 1;
    case 215: return 1;
    case 216: return 1;
    case 217: return 0;
    case 218: return 1;
    case 220: return 1;
    case 221: return 2;
    case 301: return 2;
    case 302: return 2;
    case 303: return 6;
    case 304: return 1;
    case 305: return 1;
    case 306: return 4;
    case 307: return 1;
    case 308: return 1;
    case 309: return 2;
    case 310: return 0;
    case 311: return 0;
    case 401: return 0;
    case 402: return 3;
    case 501: return 2;
    case 502: return 3;
    case 601: return 2;
    case 602: return 2;
    case 603: return 1;
    case 604: return 0;
    case 701: return 7;
    case 702: return 0;
    case 801: return 4;
    case 901: return 0;
    default: return -1;
    }
}

#if defined(OV_UNDER_TSAN)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
namespace {
// Only its address matters: it ties each release before a post to the acquire on receipt.
char g_postOrder;
}
void MarkPostSent() { __tsan_release(&g_postOrder); }
void MarkPostReceived() { __tsan_acquire(&g_postOrder); }
#else
void MarkPostSent() {}
void MarkPostReceived() {}
#endif

// Without an application object every thread counts as the user-interface thread, so MustMarshal
// answers false.
bool IsUserInterfaceThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

}  // namespace ov

ORV_REQUEST::ORV_REQUEST() = default;

QEvent::Type CMainThreadCallEvent::EventType()
{
    // The number is only a hint: Qt hands out another one if it is taken, so compare with
    // EventType() and not with the constant.
    static const QEvent::Type type =
        static_cast<QEvent::Type>(QEvent::registerEventType(QEvent::User + (WM_MAINTHREAD_CALL - 1000)));
    return type;
}

CMainThreadCallEvent::CMainThreadCallEvent(int code, ORV_REQUEST* block)
    : QEvent(EventType())
    , m_code(code)
    , m_block(block)
{
}

CQueuedCallEvent::CQueuedCallEvent(std::function<void()> call)
    : QEvent(EventType())
    , m_call(std::move(call))
{
}

QEvent::Type CQueuedCallEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void CQueuedCallEvent::Run()
{
    if (m_call)
        m_call();
}

// Without a dispatcher the call runs at once on the calling thread; otherwise it may run after
// this returns, so whatever it captures must live until then.
void ov::PostToMainThread(ORV_REQUEST& block, std::function<void()> call)
{
    QObject* dispatcher = block.dispatcher.load();
    if (!dispatcher) {
        if (call)
            call();
        return;
    }
    // Made before the hand-over is marked, so that the receiver sees the event complete.
    auto* event = new CQueuedCallEvent(std::move(call));
    ov::MarkPostSent();
    QCoreApplication::postEvent(dispatcher, event);
}

bool MustMarshal(const ORV_REQUEST* block)
{
    return block && block->dispatcher.load() && !ov::IsUserInterfaceThread();
}

namespace {

void Post(ORV_REQUEST& block, int code)
{
    if (QObject* dispatcher = block.dispatcher.load()) {
        ++block.posts;
        // Qt's queue owns the event once posted; the block stays the caller's.
        auto* event = new CMainThreadCallEvent(code, &block);
        ov::MarkPostSent();
        QCoreApplication::postEvent(dispatcher, event);
    }
}

}  // namespace

// Must not run on the dispatcher's own thread, which would then wait for itself. The request lock
// keeps a second caller from overwriting the block during the wait.
void CallInMainThread(ORV_REQUEST& block, void* target, void* result, int code, std::vector<void*> arguments)
{
    std::lock_guard request(block.requestLock);
    block.arguments = std::move(arguments);
    block.result = result;
    block.target = target;
    // Reset before the code is published, or an earlier completion could end the wait at once.
    block.done.Reset();
    // The dispatcher reads the fields above only after it has seen this code.
    block.code.store(code, std::memory_order_release);
    Post(block, code);
    // Each timeout posts the same request again: completion during the third wait leaves three
    // events posted, so the block must outlive late ones.
    while (!block.done.WaitFor(block.repostInterval))
        Post(block, code);
    block.arguments.clear();
    block.result = nullptr;
    block.target = nullptr;
}
