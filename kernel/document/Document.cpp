/*
 * Forwards a document's locking to its lock manager and tells the rest of the program about it.
 * LockDocument and UnlockDocument refresh the toolbars and message the functions when the notify
 * argument asks for it, while DrawLock and DrawUnlock take and release kind 1 silently. Without a
 * manager every lock attempt returns 0, yet GetDrawPermission still answers 1.
 */
#include "context/Document.h"

#include "context/FunctionRecords.h"
#include "document/LockManager.h"
#include "context/MainApp.h"

namespace {

// A notify of 1 announces any kind, -1 announces kind 4 alone, and other values stay silent.
bool NotifyOn(int notify, int kind)
{
    return notify == 1 || (notify == -1 && kind == 4);
}

}  // namespace

Ckor_Document::Ckor_Document(Ckor_MainApp* app)
    : m_app(app)
{
}

Ckor_Document::~Ckor_Document() = default;

Ckor_LockManager* Ckor_Document::GetLockManager()
{
    return m_lockManager;
}

int Ckor_Document::LockDocument(int kind, void* owner, int notify, int value)
{
    if (!m_lockManager || !m_lockManager->Lock(kind, owner, value))
        return 0;
    if (NotifyOn(notify, kind)) {
        RefreshToolbars();
        if (m_app)
            m_app->SendMessageToFunctions(FNMSG_DOCUMENT_LOCKED, reinterpret_cast<intptr_t>(this), kind, this);
    }
    return 1;
}

int Ckor_Document::UnlockDocument(int kind, void* owner, int notify)
{
    if (!m_lockManager)
        return 0;
    // Copied first: after a close carried out by this unlock the document is gone.
    Ckor_MainApp* app = m_app;
    CLockManager* manager = m_lockManager;
    const int result = manager->Unlock(kind, owner);
    if (result == OV_UNLOCK_CLOSED)
        return result;
    if (result == 0)
        m_cancel.store(0);
    // DrawLock announces nothing, so a remaining single kind 1 lock counts as released for
    // listeners.
    const bool onlyDrawingLeft = result == 1 && manager->GetCount(1) == 1;
    if ((result == 0 || onlyDrawingLeft) && NotifyOn(notify, kind)) {
        RefreshToolbars();
        if (app)
            app->SendMessageToFunctions(FNMSG_DOCUMENT_UNLOCKED, reinterpret_cast<intptr_t>(this), kind, this);
    }
    return result;
}

int Ckor_Document::IsLockDocument(int kinds)
{
    return m_lockManager ? m_lockManager->IsLock(kinds) : 0;
}

int Ckor_Document::DrawLock()
{
    return m_lockManager ? m_lockManager->Lock(1, nullptr, 0) : 0;
}

int Ckor_Document::DrawUnlock()
{
    return m_lockManager ? m_lockManager->Unlock(1, nullptr) : 0;
}

// While a kind 4 lock is counted, the manager's exclusive value replaces the default permission of
// 1.
int Ckor_Document::GetDrawPermission()
{
    if (m_lockManager && m_lockManager->GetCount(4) > 0)
        return m_lockManager->GetExclusiveValue();
    return 1;
}
