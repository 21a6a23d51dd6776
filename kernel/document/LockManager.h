#pragma once
// The document's lock manager: drawing (1), use (2) and exclusive (4) locks, counted per kind.
// A conflicting request is refused at once and never queued. It also carries the close request
// of a document that is asked to close while locks are held.

#include <atomic>
#include <functional>
#include <memory>

#include "core/Object.h"
#include "context/EventLock.h"
#include "platform/Event.h"

class CKOR;
struct ORV_REQUEST;

// The result of the unlock that carried out a pending close; the document is gone by then.
constexpr int OV_UNLOCK_CLOSED = 57005;

class Ckor_LockManager {
public:
    // 1 granted, 0 refused.
    virtual int Lock(int kind, void* owner, int value) = 0;
    // The locks still held (all kinds), or OV_UNLOCK_CLOSED.
    virtual int Unlock(int kind, void* owner) = 0;
    // kinds 0: 1 when nothing is held; otherwise 1 when a lock of a kind in the mask is held.
    virtual int IsLock(int kinds) = 0;
    // Asks the holders to stop: -1 asked, -2 a cancel was already running, 0 nobody to ask.
    virtual int CancelSignal(void* object, void* member) = 0;
    virtual void ReleaseDraw() = 0;

protected:
    virtual ~Ckor_LockManager() = default;
};

class CLockManager : public COV_Object, public Ckor_LockManager {
public:
    // The document's side; each is optional.
    struct Callbacks {
        std::function<void(int flag, int value)> painting;
        std::function<void(int value)> cancel;
        std::function<void()> releaseDraw;
        std::function<void()> close;
    };
    // How requests leave a worker thread. `marshal` runs a lock (code 502) or unlock (code 501)
    // of the manager on the user-interface thread and returns its result; `post` queues a call
    // there without waiting. Without them, everything runs on the calling thread.
    struct ThreadHooks {
        std::function<bool()> onUiThread;
        std::function<int(CLockManager* manager, int code, int kind, void* owner, int value)> marshal;
        std::function<void(std::function<void()>)> post;
    };
    // The program's hooks: the main-thread call through `block` (the dispatcher runs 501 and
    // 502 on the manager it is given) and a queued call to the dispatcher's thread. While the
    // block has no dispatcher, or without a block, everything runs where it is called.
    static ThreadHooks MainThreadHooks(ORV_REQUEST* block);

    explicit CLockManager(void* document = nullptr, Callbacks callbacks = {}, ThreadHooks hooks = {});
    CLockManager(const CLockManager&) = delete;
    CLockManager& operator=(const CLockManager&) = delete;
    ~CLockManager() override;

    int Lock(int kind, void* owner, int value) override;
    int Unlock(int kind, void* owner) override;
    int IsLock(int kinds) override;
    int CancelSignal(void* object, void* member) override;
    void ReleaseDraw() override;

    // 1 when the document may close now, 0 when holders did not finish in time (the close is
    // then carried out by the last unlock).
    int RequestClose();
    // Runs the close request; when it allows, retires the manager (1): it refuses every lock
    // from then on and stays in place for the callers that still hold its address. 0 leaves
    // it as it was.
    int RetireForClose();
    // Whether the manager was retired for closing.
    bool IsRetired() const;
    // RetireForClose, and deletes the manager when it was retired (1).
    static int ReleaseForClose(CLockManager* manager);

    // The message switch used for an unbalanced unlock (the function registry's delivery).
    void SetMessageSwitch(std::function<void(int enable)> messageSwitch) { m_messageSwitch = std::move(messageSwitch); }

    int GetCount(int kind) const;
    int GetTotalCount() const;
    int GetExclusiveValue() const { return m_exclusiveValue.load(); }
    void* GetExclusiveOwner() const { return m_exclusiveOwner.load(); }
    bool IsClosePending() const { return m_closePending.load() != 0; }
    // Whether the free event is signalled now (nothing held and no waiter took it).
    bool IsFreeSignalled() const;

private:
    // `retire`: a close that may go on retires the manager in the same step.
    int RequestClose(bool retire);
    bool OffUiThread() const;
    int LockRequested(int kind, void* owner, int value);
    int LockDrawing(void* owner, int value);
    bool TakeRequestLock();
    bool HeldByOther(void* owner) const;

    std::atomic<void*> m_exclusiveOwner{nullptr};
    std::atomic<int> m_drawCount{0};
    std::atomic<int> m_useCount{0};
    std::atomic<int> m_exclusiveCount{0};
    std::atomic<int> m_exclusiveValue{0};
    std::atomic<int> m_closePending{0};
    // Set while a use or exclusive request holds the request lock. Any other holder is a
    // drawing's request, which never waits while it holds it: a use or exclusive request that
    // meets one waits for it instead of being refused.
    std::atomic<bool> m_requestHeldByRequest{false};
    std::unique_ptr<CKOR> m_kor;
    void* m_document;
    Callbacks m_callbacks;
    ThreadHooks m_hooks;
    std::function<void(int)> m_messageSwitch;
    // Guarded by the state lock; null once the manager was retired for closing.
    std::unique_ptr<ov::Event> m_free;
    mutable CEventLock m_stateLock;
    CEventLock m_requestLock;
    CEventLock m_unlockLock;
    CEventLock m_cancelLock;
    CEventLock m_drawLock;
};
