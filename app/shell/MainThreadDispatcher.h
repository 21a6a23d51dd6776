#pragma once
// The program's side of the main-thread call: the object on the user-interface thread that
// receives the posted calls and runs them.
//
// Each call code names one operation with a fixed number of arguments. An operation's body is
// bound to its code by the part of the program that owns the target (the application binds its
// own at construction; the main frame, documents, views, lock managers, previews and the
// open-file dialog bind theirs). A code without an operation, or one whose body is not bound
// yet, is completed at once without running anything and leaves the result untouched.
//
// Whatever happens in a body, the sender is released: a request with too few arguments, or a
// body that throws, stores the operation's failure value (0, null or an empty text), is logged,
// and completes like any other.

#include <QObject>

#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "context/MainThreadCall.h"

class Ckor_MainApp;
class Ckor_Document;
class Ckor_View;
class QWidget;

class CMainThreadDispatcher : public QObject {
public:
    // Runs the operation on the target with the arguments read through their addresses and
    // stores the result through `result` when it is not null.
    using Body = std::function<void(void* target, void* const* arguments, void* result)>;
    // Stores the operation's failure value through `result` (never null).
    using Failure = std::function<void(void* result)>;
    using Log = std::function<void(const std::string& line)>;

    // Must be constructed on the user-interface thread. Installs itself as the block's
    // dispatcher, binds the operations on kernel objects that name themselves as the target
    // (lock and unlock of a lock manager, 502 and 501; the main frame's message-bar texts, 204
    // and 206) and the application's own operations (101-103, 106-108, 801, 901) when an
    // application is given.
    CMainThreadDispatcher(ORV_REQUEST* block, Ckor_MainApp* app = nullptr);
    ~CMainThreadDispatcher() override;

    void SetLog(Log log) { m_log = std::move(log); }

    void Bind(int code, Body body, Failure failure);
    void Unbind(int code);

    // Binds a body written with the operation's own types: `fn(target, A...)` returning R (or
    // void). The sender must pass the addresses of values of exactly these types.
    template <class R, class... A, class F>
    void BindTyped(int code, F fn)
    {
        Body body = [fn](void* target, void* const* arguments, void* result) {
            Invoke<R, A...>(fn, target, arguments, result, std::index_sequence_for<A...>{});
        };
        Failure failure = [](void* result) {
            if constexpr (!std::is_void_v<R>)
                *static_cast<R*>(result) = R{};
        };
        Bind(code, std::move(body), std::move(failure));
    }

    // The handler of a posted call (wParam: the code, lParam: the block).
    void OnMainThreadRequest(int code, ORV_REQUEST* block);

    ORV_REQUEST* Block() const { return m_block; }

protected:
    bool event(QEvent* e) override;

private:
    template <class R, class... A, class F, size_t... I>
    static void Invoke(F& fn, void* target, void* const* arguments, void* result, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>) {
            fn(target, *static_cast<std::remove_cvref_t<A>*>(arguments[I])...);
        } else {
            R value = fn(target, *static_cast<std::remove_cvref_t<A>*>(arguments[I])...);
            if (result)
                *static_cast<R*>(result) = std::move(value);
        }
    }

    void BindApplication(Ckor_MainApp* app);
    void BindKernelObjects();
    void BindFrame();
    void Complete(ORV_REQUEST* block);

    struct Operation {
        Body body;
        Failure failure;
    };
    ORV_REQUEST* m_block;
    std::unordered_map<int, Operation> m_operations;
    Log m_log;
};
