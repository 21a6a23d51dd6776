#pragma once
// A document with a lock manager whose callbacks record what they were asked, and an
// application that records the function messages it is given.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "FakeApp.h"
#include "context/Document.h"
#include "document/LockManager.h"

class MessageApp : public FakeApp {
public:
    struct Message {
        uint32_t message;
        intptr_t w1;
        intptr_t w2;
    };
    void SendMessageToFunctions(uint32_t message, intptr_t w1, intptr_t w2, void*) override
    {
        std::lock_guard lock(m_messagesMutex);
        messages.push_back({message, w1, w2});
    }
    std::vector<Message> Take()
    {
        std::lock_guard lock(m_messagesMutex);
        std::vector<Message> m;
        m.swap(messages);
        return m;
    }

private:
    std::mutex m_messagesMutex;
    std::vector<Message> messages;
};

class LockTestDocument : public Ckor_Document {
public:
    explicit LockTestDocument(Ckor_MainApp* app, CLockManager::ThreadHooks hooks = {},
                              std::atomic<int>* destroyed = nullptr)
        : Ckor_Document(app)
        , m_destroyed(destroyed)
    {
        CLockManager::Callbacks callbacks;
        callbacks.cancel = [this](int value) { CancelSignal(value); };
        callbacks.releaseDraw = [this] {
            releaseDraws.fetch_add(1);
            exclusiveAtRelease.store(IsLockDocument(4));
        };
        callbacks.close = [this] { delete this; };
        SetLockManager(new CLockManager(this, callbacks, std::move(hooks)));
    }
    ~LockTestDocument() override
    {
        delete GetLockManagerImpl();
        if (m_destroyed)
            m_destroyed->fetch_add(1);
    }
    CLockManager* Manager() const { return GetLockManagerImpl(); }
    void ReplaceManager(CLockManager* manager)
    {
        delete GetLockManagerImpl();
        SetLockManager(manager);
    }
    // The document's close: retires the manager when the holders let it.
    bool TryClose()
    {
        CLockManager* manager = GetLockManagerImpl();
        if (!CLockManager::ReleaseForClose(manager))
            return false;
        SetLockManager(nullptr);
        return true;
    }

    std::atomic<int> releaseDraws{0};
    // Whether the exclusive lock stood when drawing was last released.
    std::atomic<int> exclusiveAtRelease{-1};

private:
    std::atomic<int>* m_destroyed;
};
