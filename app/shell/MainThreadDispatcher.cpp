/*
 * Runs calls posted to the user-interface thread and releases the sender once a call is finished.
 * The constructor fills a table from call code to body and failure value, then publishes the
 * object in the request block. A posted event comes in through event(), which hands code and block
 * to OnMainThreadRequest; that takes the block's dispatch lock, compares the code, looks up the
 * body, runs it on the block's target and arguments, and ends in Complete. The block is shared
 * with the sender, so its code, lock and done signal change in a fixed order.
 */
#include "shell/MainThreadDispatcher.h"

#include <QDialog>
#include <QPoint>
#include <QWidget>

#include <cstdio>
#include <exception>

#include "context/Document.h"
#include "context/Functions.h"
#include "document/LockManager.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "view/OpenFileDialog.h"

// Without a block the table is still filled, but the object is published nowhere.
CMainThreadDispatcher::CMainThreadDispatcher(ORV_REQUEST* block, Ckor_MainApp* app)
    : m_block(block)
{
    // The bodies bound here keep the plain app pointer, so the application must outlive this
    // object or have its codes unbound first.
    if (app)
        BindApplication(app);
    BindKernelObjects();
    // Stored last: whoever finds the dispatcher in the block finds these operations already bound.
    if (m_block)
        m_block->dispatcher.store(this);
}

CMainThreadDispatcher::~CMainThreadDispatcher()
{
    if (m_block) {
        QObject* self = this;
        // Clears the pointer only while it still names this object; if another dispatcher has
        // installed itself in the block since, that one stays.
        m_block->dispatcher.compare_exchange_strong(self, nullptr);
    }
}

void CMainThreadDispatcher::Bind(int code, Body body, Failure failure)
{
    // Binding a code again replaces its earlier body and failure value. The table has no lock, so
    // bind and unbind on the thread that runs the requests.
    m_operations[code] = Operation{std::move(body), std::move(failure)};
}

void CMainThreadDispatcher::Unbind(int code)
{
    // A body must not unbind or rebind its own code while it runs, because OnMainThreadRequest
    // still holds a reference to that table entry.
    m_operations.erase(code);
}

void CMainThreadDispatcher::BindKernelObjects()
{
    // Each runs on the object the request names; on this thread the member runs its body
    // directly instead of marshalling again.
    BindTyped<int, int, void*, int>(ORV_CALL_LOCK_LOCK, [](void* target, int kind, void* owner, int value) {
        // A null target answers 0 without a call; this counts as a normal result, so nothing is
        // logged.
        return target ? static_cast<CLockManager*>(target)->Lock(kind, owner, value) : 0;
    });
    BindTyped<int, int, void*>(ORV_CALL_LOCK_UNLOCK, [](void* target, int kind, void* owner) {
        return target ? static_cast<CLockManager*>(target)->Unlock(kind, owner) : 0;
    });
    BindTyped<std::string, int>(ORV_CALL_FRAME_GET_MESSAGE_BAR_TEXT, [](void* target, int pane) {
        return target ? static_cast<Ckor_MainFrame*>(target)->GetMessageBarText(pane) : std::string();
    });
    BindTyped<std::string, std::string, int>(ORV_CALL_FRAME_SET_MESSAGE_BAR_TEXT,
        [](void* target, const std::string& text, int pane) {
            return target ? static_cast<Ckor_MainFrame*>(target)->SetMessageBarText(text, pane) : std::string();
        });
    BindFrame();
}

void CMainThreadDispatcher::BindFrame()
{
    // The main frame's services; the target is the frame as a Ckor_MainFrame.
    const auto frame = [](void* target) { return static_cast<Ckor_MainFrame*>(target); };
    // The cast helper is captured by value because the bodies run long after this method has
    // returned.
    BindTyped<void, QWidget*>(ORV_CALL_FRAME_INITIAL_VIEW, [frame](void* target, QWidget* window) {
        if (target)
            frame(target)->InitialView(window);
    });
    // The object comes first here, while the application's operation of the same name takes it
    // last; the sender must fill the argument list to match.
    BindTyped<void, void*, uint32_t, intptr_t, intptr_t>(ORV_CALL_FRAME_SEND_MESSAGE_TO_DOCUMENTS,
        [frame](void* target, void* object, uint32_t message, intptr_t w1, intptr_t w2) {
            if (target)
                frame(target)->SendMessageToDocuments(object, message, w1, w2);
        });
    BindTyped<Ckor_View*, QWidget*>(ORV_CALL_FRAME_GET_VIEW_FROM_HANDLE, [frame](void* target, QWidget* window) {
        return target ? frame(target)->GetViewFromHandle(window) : nullptr;
    });
    BindTyped<Ckor_Document*>(ORV_CALL_FRAME_GET_ACTIVE_DOCUMENT,
        [frame](void* target) { return target ? frame(target)->GetActiveDocument() : nullptr; });
    BindTyped<Ckor_View*, int>(ORV_CALL_FRAME_GET_ACTIVE_VIEW,
        [frame](void* target, int kind) { return target ? frame(target)->GetActiveView(kind) : nullptr; });
    BindTyped<int, Ckor_Document*>(ORV_CALL_FRAME_IS_DOCUMENT,
        [frame](void* target, Ckor_Document* document) { return target ? frame(target)->IsDocument(document) : 0; });
    BindTyped<int, Ckor_View*>(ORV_CALL_FRAME_IS_VIEW,
        [frame](void* target, Ckor_View* view) { return target ? frame(target)->IsView(view) : 0; });
    // The progress through the dispatcher: start and end one level, increase by a step.
    BindTyped<int>(ORV_CALL_FRAME_START_PROGRESS, [frame](void* target) {
        if (target)
            frame(target)->StartProgress(1);
        // The sender gets 0 with or without a frame; nothing from StartProgress is passed back.
        return 0;
    });
    // The argument is read through its address as a double, so a sender that passes the address of
    // an int would have the wrong bytes read.
    BindTyped<void, double>(ORV_CALL_FRAME_INCREASE_PROGRESS, [frame](void* target, double step) {
        if (target)
            frame(target)->IncreaseProgress(step);
    });
    BindTyped<void, int>(ORV_CALL_FRAME_END_PROGRESS, [frame](void* target, int levels) {
        if (target)
            frame(target)->EndProgress(levels);
    });
    BindTyped<int, ov::ResourceModule*, QToolBar*, const char*, int, int, unsigned int, const QPoint*>(
        ORV_CALL_FRAME_CREATE_TOOLBAR, [frame](void* target, ov::ResourceModule* resources, QToolBar* bar,
                                               const char* name, int index, int load, unsigned int dock,
                                               const QPoint* at) {
            // The position travels as a pointer and is dereferenced here, so with a frame as
            // target it must not be null and must stay valid until the request completes.
            return target ? frame(target)->CreateToolBar(resources, bar, name, index, load, dock, *at) : 0;
        });
    BindTyped<void, QToolBar*>(ORV_CALL_FRAME_REMOVE_TOOLBAR, [frame](void* target, QToolBar* bar) {
        if (target)
            frame(target)->RemoveToolBar(bar);
    });
    BindTyped<int, QToolBar*>(ORV_CALL_FRAME_LOAD_STATE, [frame](void* target, QToolBar* bar) {
        return target ? frame(target)->LoadState(bar) : 0;
    });
    BindTyped<int, QToolBar*>(ORV_CALL_FRAME_SAVE_STATE, [frame](void* target, QToolBar* bar) {
        return target ? frame(target)->SaveState(bar) : 0;
    });
    BindTyped<void, QWidget*, int>(ORV_CALL_FRAME_ENABLE_DLG_CONTROLS, [frame](void* target, QWidget* dialog, int on) {
        if (target)
            frame(target)->EnableDlgControls(dialog, on);
    });
}

void CMainThreadDispatcher::BindApplication(Ckor_MainApp* app)
{
    // The application's operations run on the application itself, whatever the target.
    BindTyped<Ckor_Document*, const char*, int>(ORV_CALL_OPEN_FILE,
        [app](void*, const char* path, int show) { return app->OpenFile(path, show); });
    BindTyped<void, uint32_t, intptr_t, intptr_t, void*>(ORV_CALL_SEND_MESSAGE_TO_FUNCTIONS,
        [app](void*, uint32_t message, intptr_t w1, intptr_t w2, void* object) {
            app->SendMessageToFunctions(message, w1, w2, object);
        });
    BindTyped<void, uint32_t, intptr_t, intptr_t, void*>(ORV_CALL_SEND_MESSAGE_TO_DOCUMENTS,
        [app](void*, uint32_t message, intptr_t w1, intptr_t w2, void* object) {
            app->SendMessageToDocuments(message, w1, w2, object);
        });
    BindTyped<int, Ckor_Document*>(ORV_CALL_REMOVE_DOCUMENT,
        [app](void*, Ckor_Document* document) { return app->RemoveDocument(document); });
    BindTyped<int, const void*>(ORV_CALL_IS_DOCUMENT,
        [app](void*, const void* pointer) { return app->IsDocument(pointer); });
    // The name is read as a std::string object, unlike the path of the open-file operation, which
    // is a plain character pointer.
    BindTyped<int, std::string>(ORV_CALL_FIND_OPEN_DOCUMENT,
        [app](void*, const std::string& name) { return app->FindOpenDocument(name); });
    BindTyped<Ckor_Document*, int, int>(ORV_CALL_CREATE_NEW_DOCUMENT_EX,
        [app](void*, int show, int notify) { return app->CreateNewDocumentEx(show, notify); });
    // The function list's delivery, on the list the request names.
    BindTyped<void, uint32_t, intptr_t, intptr_t, void*>(ORV_CALL_FUNCTIONS_SEND_MESSAGE,
        [](void* target, uint32_t message, intptr_t w1, intptr_t w2, void* object) {
            if (target)
                static_cast<Ckor_fncFunctions*>(target)->SendMessageA(message, w1, w2, object);
        });
    // The open-file dialog's wrapper names itself as the target.
    BindTyped<void, Ckor_MainFrame*, int, int, int, int, const char*, const char* const*>(ORV_CALL_OPEN_DIALOG_CREATE,
        [](void* target, Ckor_MainFrame* frame, int multiple, int newStyle, int summary, int count, const char* first,
           const char* const* classes) {
            if (target)
                static_cast<Ckor_OpenFileDialog*>(target)->OpenFileDialog(frame, multiple, newStyle, summary, count,
                                                                         first, classes);
        });
    BindTyped<void, Ckor_Vector*>(ORV_CALL_DOC_CREATE_TABLE_VIEW, [](void* target, Ckor_Vector* layer) {
        if (target)
            static_cast<Ckor_Document*>(target)->CreateTableView(layer);
    });
    // A null target gives 2 here but 0 in the general dialog operation below. A body that throws
    // yields the failure value, which is 0 for both.
    BindTyped<int>(ORV_CALL_OPEN_DIALOG_DO_MODAL,
        [](void* target) { return target ? static_cast<Ckor_OpenFileDialog*>(target)->DoModal() : 2; });
    // The target must have been turned into void* from a QDialog pointer, since the cast back
    // makes no adjustment or check. exec() runs a nested event loop, so further requests can
    // arrive before this one completes.
    BindTyped<int>(ORV_CALL_DIALOG_DO_MODAL,
        [](void* target) { return target ? static_cast<QDialog*>(target)->exec() : 0; });
}

bool CMainThreadDispatcher::event(QEvent* e)
{
    // Called for whatever event arrives, and ahead of the request, whose body may stay in a modal
    // loop for long.
    ov::MarkPostReceived();
    if (e->type() == CMainThreadCallEvent::EventType()) {
        auto* call = static_cast<CMainThreadCallEvent*>(e);
        OnMainThreadRequest(call->Code(), call->Block());
        return true;
    }
    if (e->type() == CQueuedCallEvent::EventType()) {
        // A queued call carries its own work: it touches no block, takes no dispatch lock and
        // signals no completion here.
        static_cast<CQueuedCallEvent*>(e)->Run();
        return true;
    }
    return QObject::event(e);
}

void CMainThreadDispatcher::Complete(ORV_REQUEST* block)
{
    // Cleared while the lock is still held, so a repeated post that gets the lock next reads 0,
    // sees that it differs from its own code and leaves.
    block->code.store(0, std::memory_order_release);
    block->dispatchLock.Unlock();
    // Signalled last: the woken sender may reuse the block at once, and by then the code is
    // cleared and the lock is free.
    block->done.Set();
}

void CMainThreadDispatcher::OnMainThreadRequest(int code, ORV_REQUEST* block)
{
    if (!block)
        return;
    // A request already runs further up this thread's stack (inside a modal loop it opened):
    // the sender posts again and the request comes back once that one has completed.
    if (!block->dispatchLock.TryLock())
        return;
    // A repeated post of a request that has completed meanwhile.
    if (block->code.load(std::memory_order_acquire) != code) {
        // Only the lock is given back, without signalling. If a late post for 501 finds the block
        // already carrying 502, completing it would release the sender of 502 before its call had
        // run.
        block->dispatchLock.Unlock();
        return;
    }
    const int needed = ov::MainThreadArgumentCount(code);
    auto it = m_operations.find(code);
    // A negative count marks a code without an operation. The sender is released with its result
    // left as it was, and nothing is logged.
    if (needed < 0 || it == m_operations.end()) {
        Complete(block);
        return;
    }
    const Operation& operation = it->second;
    std::string failure;
    // The typed bodies index the arguments without a bound, so this check keeps them inside the
    // list. The count comes from MainThreadArgumentCount, not from the binding, so the two must
    // agree when an operation changes. Surplus arguments are ignored.
    if (block->arguments.size() < static_cast<size_t>(needed)) {
        failure = "too few arguments";
    } else {
        try {
            // The result pointer may be null; a typed body then drops its value.
            operation.body(block->target, block->arguments.data(), block->result);
        } catch (const std::exception& ex) {
            failure = ex.what();
        } catch (...) {
            failure = "unknown exception";
        }
    }
    if (!failure.empty()) {
        // The body may have thrown before storing anything, so the result gets a defined value,
        // such as 0 or null, before the sender reads it.
        if (block->result && operation.failure) {
            try {
                operation.failure(block->result);
            } catch (...) {
            }
        }
        const std::string line = "Main-thread call " + std::to_string(code) + " failed: " + failure;
        if (m_log) {
            // An exception from the log is swallowed like one from the failure value, because
            // leaving here would skip Complete and keep the sender waiting with the lock held.
            try {
                m_log(line);
            } catch (...) {
            }
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
    // Success and failure meet here, after the result is written, since the sender may read it as
    // soon as it is released.
    Complete(block);
}
