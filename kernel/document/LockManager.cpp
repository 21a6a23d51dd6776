#include "document/LockManager.h"

#include <chrono>

#include "context/Kor.h"
#include "context/MainThreadCall.h"

namespace {

// How long a close request waits for the holders to finish before it leaves the close to the
// last unlock.
constexpr std::chrono::milliseconds kCloseWait{1279};

// How long a use or exclusive request tries again while drawings' requests keep the request
// lock busy; a drawing's request holds it for microseconds, unless its thread is put aside.
constexpr std::chrono::milliseconds kDrawingRequestWait{100};

constexpr int kCallUnlock = ORV_CALL_LOCK_UNLOCK;
constexpr int kCallLock = ORV_CALL_LOCK_LOCK;

}  // namespace

CLockManager::ThreadHooks CLockManager::MainThreadHooks(ORV_REQUEST* block)
{
    ThreadHooks hooks;
    if (!block)
        return hooks;
    hooks.onUiThread = [block] { return !MustMarshal(block); };
    hooks.marshal = [block](CLockManager* manager, int code, int kind, void* owner, int value) {
        int result = 0;
        if (code == kCallLock)
            CallInMainThreadArgs(*block, manager, &result, code, &kind, &owner, &value);
        else
            CallInMainThreadArgs(*block, manager, &result, code, &kind, &owner);
        return result;
    };
    hooks.post = [block](std::function<void()> call) { ov::PostToMainThread(*block, std::move(call)); };
    return hooks;
}

CLockManager::CLockManager(void* document, Callbacks callbacks, ThreadHooks hooks)
    : COV_Object(0)
    , m_kor(std::make_unique<CKOR>())
    , m_document(document)
    , m_callbacks(std::move(callbacks))
    , m_hooks(std::move(hooks))
    , m_free(std::make_unique<ov::Event>(ov::Event::Mode::AutoReset, true))
{
}

CLockManager::~CLockManager()
{
    m_cancelLock.Close();
    m_unlockLock.Close();
    m_requestLock.Close();
    m_stateLock.Close();
}

bool CLockManager::OffUiThread() const
{
    return m_hooks.onUiThread && !m_hooks.onUiThread();
}

int CLockManager::GetCount(int kind) const
{
    switch (kind) {
    case 1: return m_drawCount.load();
    case 2: return m_useCount.load();
    case 4: return m_exclusiveCount.load();
    default: return 0;
    }
}

int CLockManager::GetTotalCount() const
{
    return m_drawCount.load() + m_useCount.load() + m_exclusiveCount.load();
}

bool CLockManager::IsFreeSignalled() const
{
    m_stateLock.Lock();
    const bool set = m_free && m_free->IsSet();
    m_stateLock.Unlock();
    return set;
}

bool CLockManager::HeldByOther(void* owner) const
{
    if (m_exclusiveCount.load() <= 0)
        return false;
    void* holder = m_exclusiveOwner.load();
    return !(holder != nullptr && holder == owner);
}

int CLockManager::Lock(int kind, void* owner, int value)
{
    // Use and exclusive locks are evaluated on the user-interface thread one at a time; drawing
    // locks are taken where the drawing runs.
    if ((kind & 1) == 0 && OffUiThread() && m_hooks.marshal)
        return m_hooks.marshal(this, kCallLock, kind, owner, value);
    if (kind == 1)
        return LockDrawing(owner, value);
    if (!TakeRequestLock())
        return 0;
    m_requestHeldByRequest.store(true);
    const int granted = LockRequested(kind, owner, value);
    m_requestHeldByRequest.store(false);
    m_requestLock.Unlock();
    return granted;
}

// The request lock for a use or exclusive request. Another such request being evaluated refuses
// it; a drawing's does not: the views' drawings come and go all the time and hold the lock only
// for a moment, and a save or a menu entry's check must not fail for having met one.
bool CLockManager::TakeRequestLock()
{
    // The usual free lock costs no clock reading: the mouse's messages lock at every move.
    if (m_requestLock.TryLock())
        return true;
    const auto until = std::chrono::steady_clock::now() + kDrawingRequestWait;
    while (!m_requestLock.TryLock()) {
        if (m_requestHeldByRequest.load() || std::chrono::steady_clock::now() >= until)
            return false;
        // Waiting in turn, woken when the lock is let go, rather than trying now and then:
        // drawings that follow one another closely would otherwise always come first.
        if (m_requestLock.Lock(std::chrono::milliseconds(1)))
            return true;
    }
    return true;
}

int CLockManager::LockDrawing(void* owner, int value)
{
    if (!m_requestLock.TryLock())
        return 0;
    if (!m_drawLock.TryLock()) {
        // Another drawing of this document runs. Its end is waited for without the request
        // lock: held all that while, it would refuse every use and exclusive request (a save,
        // a close, a menu entry's check) for as long as the views draw.
        m_requestLock.Unlock();
        m_drawLock.Lock();
        // Only tried again, never waited for: its holder may be stopping the drawing and
        // waiting for this very thread. A drawing refused now is asked for again by its view.
        if (!m_requestLock.TryLock()) {
            m_drawLock.Unlock();
            return 0;
        }
    }
    const int granted = LockRequested(1, owner, value);
    m_requestLock.Unlock();
    return granted;
}

int CLockManager::LockRequested(int kind, void* owner, int value)
{
    bool releaseDraw = false;
    switch (kind) {
    case 1:
        // The caller holds the drawing lock by now.
        if (HeldByOther(owner) && m_exclusiveValue.load() == 0) {
            m_drawLock.Unlock();
            return 0;
        }
        break;
    case 2:
        if (HeldByOther(owner))
            return 0;
        break;
    case 4:
        if (HeldByOther(owner) || m_useCount.load() > 0)
            return 0;
        releaseDraw = m_exclusiveValue.load() == 0 && value == 0 && m_document && m_callbacks.releaseDraw;
        break;
    default:
        return 0;
    }

    m_stateLock.Lock();
    if (!m_free) {
        m_stateLock.Unlock();
        if (kind == 1)
            m_drawLock.Unlock();
        return 0;
    }
    m_free->Reset();
    // The count goes up under the state lock, so that an unlock on another thread never sees
    // all counts at 0 between the reset and the increment and signals "free" under a lock.
    switch (kind) {
    case 1: m_drawCount.fetch_add(1); break;
    case 2: m_useCount.fetch_add(1); break;
    default:
        m_exclusiveCount.fetch_add(1);
        m_exclusiveOwner.store(owner);
        if (value != 0)
            m_exclusiveValue.store(value);
        break;
    }
    m_stateLock.Unlock();
    // Drawing is stopped once the exclusive lock stands: a drawing that starts again while the
    // views wait for their workers is then refused its lock, and none runs on while the holder
    // changes the document.
    if (releaseDraw)
        m_callbacks.releaseDraw();
    return 1;
}

int CLockManager::Unlock(int kind, void* owner)
{
    (void)owner;  // unlocks are not checked against the owner
    if ((kind & 1) == 0 && OffUiThread() && m_hooks.marshal)
        return m_hooks.marshal(this, kCallUnlock, kind, owner, 0);

    m_unlockLock.Lock();
    std::atomic<int>* count = nullptr;
    switch (kind) {
    case 1: count = &m_drawCount; break;
    case 2: count = &m_useCount; break;
    case 4: count = &m_exclusiveCount; break;
    default: break;
    }

    int result;
    if (!count || count->load() <= 0) {
        // An unbalanced unlock changes nothing; message delivery ends enabled.
        if (m_messageSwitch) {
            m_messageSwitch(0);
            m_messageSwitch(1);
        }
        result = GetTotalCount();
    } else {
        m_stateLock.Lock();
        if (count->fetch_sub(1) == 1 && kind == 4) {
            m_exclusiveOwner.store(nullptr);
            m_exclusiveValue.store(0);
        }
        if (kind == 1)
            m_drawLock.Unlock();
        result = GetTotalCount();
        if (result == 0) {
            if (m_free)
                m_free->Set();
        }
        m_stateLock.Unlock();
    }

    // The close callback deletes this manager: take what it needs first and touch no member
    // after it.
    const bool closeNow = result == 0 && m_closePending.load() != 0 && m_document && m_callbacks.close;
    std::function<void()> close = closeNow ? m_callbacks.close : std::function<void()>{};
    std::function<void(std::function<void()>)> post =
        closeNow && OffUiThread() ? m_hooks.post : std::function<void(std::function<void()>)>{};
    m_unlockLock.Unlock();
    if (!closeNow)
        return result;
    // A drawing worker's last unlock must not destroy views and frames on its own thread, and
    // must not wait for the user-interface thread, which may be waiting for this worker.
    if (post)
        post(std::move(close));
    else
        close();
    return OV_UNLOCK_CLOSED;
}

int CLockManager::IsLock(int kinds)
{
    if (kinds == 0)
        return GetTotalCount() == 0 ? 1 : 0;
    if ((kinds & 4) && m_exclusiveCount.load() > 0)
        return 1;
    if ((kinds & 2) && m_useCount.load() > 0)
        return 1;
    if ((kinds & 1) && m_drawCount.load() > 0)
        return 1;
    return 0;
}

int CLockManager::CancelSignal(void* object, void* member)
{
    (void)object;
    (void)member;
    if (!m_document || !m_callbacks.cancel)
        return 0;
    if (!m_cancelLock.TryLock())
        return -2;
    m_callbacks.cancel(1);
    m_cancelLock.Unlock();
    return -1;
}

void CLockManager::ReleaseDraw()
{
    if (m_document && m_callbacks.releaseDraw)
        m_callbacks.releaseDraw();
}

int CLockManager::RequestClose()
{
    return RequestClose(false);
}

int CLockManager::RequestClose(bool retire)
{
    if (!m_document || !m_callbacks.cancel) {
        if (retire) {
            m_stateLock.Lock();
            m_free.reset();
            m_stateLock.Unlock();
        }
        return 1;
    }
    // Stopping the drawing waits for the views' drawing workers, whose unlocks need the unlock
    // lock: so drawing is released before that lock is taken.
    if (m_callbacks.releaseDraw)
        m_callbacks.releaseDraw();
    m_unlockLock.Lock();
    m_closePending.store(1);
    m_callbacks.cancel(1);
    // Waiting under the unlock lock keeps a last unlock from carrying out this close as well.
    m_stateLock.Lock();
    ov::Event* free = m_free.get();
    m_stateLock.Unlock();
    bool came = false;
    if (free) {
        came = free->WaitFor(kCloseWait);
        if (came) {
            // Locks are granted without the unlock lock: one may have come since the wait
            // returned, and then its unlock carries out the close. Otherwise nothing is held,
            // and the verdict and the retirement are one step under the state lock: a drawing
            // that locked and unlocked between them would carry out the pending close a second
            // time.
            m_stateLock.Lock();
            if (!m_free || GetTotalCount() != 0) {
                came = false;
            } else if (retire) {
                m_free.reset();
                m_closePending.store(0);
            } else {
                // The wait consumed the signal; nothing is held, so it stays signalled.
                m_free->Set();
            }
            m_stateLock.Unlock();
        }
    }
    m_unlockLock.Unlock();
    return came ? 1 : 0;
}

int CLockManager::RetireForClose()
{
    return RequestClose(true);
}

bool CLockManager::IsRetired() const
{
    m_stateLock.Lock();
    const bool retired = !m_free;
    m_stateLock.Unlock();
    return retired;
}

int CLockManager::ReleaseForClose(CLockManager* manager)
{
    if (!manager || !manager->RetireForClose())
        return 0;
    delete manager;
    return 1;
}
