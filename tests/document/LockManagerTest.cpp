// Document locks on one thread: the refusal rules, counts, the unlock message and the close
// that a held lock defers to the last unlock.

#include <gtest/gtest.h>

#include "LockTestSupport.h"
#include "context/FunctionRecords.h"

namespace {

struct Step {
    int kind;
    intptr_t owner;
    int value;
    int expected;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(LockManager, RefusalRules)
{
    const std::vector<Case> cases = {
        {"same owner twice", {{4, 0xA, 0, 1}, {4, 0xA, 0, 1}}},
        {"other owner", {{4, 0xA, 0, 1}, {4, 0xB, 0, 0}}},
        {"null owner twice", {{4, 0, 0, 1}, {4, 0, 0, 0}}},
        {"drawing under exclusive value 0", {{4, 0xA, 0, 1}, {1, 0, 0, 0}}},
        {"drawing under exclusive value 1", {{4, 0xA, 1, 1}, {1, 0, 0, 1}}},
        {"exclusive over use", {{2, 0, 0, 1}, {4, 0xB, 0, 0}, {2, 0, 0, 1}}},
        {"use under exclusive", {{4, 0xA, 0, 1}, {2, 0xB, 0, 0}, {2, 0xA, 0, 1}}},
        {"combined kinds", {{6, 0, 0, 0}, {3, 0, 0, 0}, {0, 0, 0, 0}, {8, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        CLockManager manager;
        for (const auto& s : c.steps)
            EXPECT_EQ(manager.Lock(s.kind, reinterpret_cast<void*>(s.owner), s.value), s.expected) << c.name;
    }
}

TEST(LockManager, CountsIsLockAndUnbalancedUnlock)
{
    MessageApp app;
    CLockManager manager;
    int switches = 0;
    manager.SetMessageSwitch([&](int) { ++switches; });
    EXPECT_EQ(manager.IsLock(0), 1);
    EXPECT_TRUE(manager.IsFreeSignalled());

    ASSERT_EQ(manager.Lock(2, nullptr, 0), 1);
    ASSERT_EQ(manager.Lock(4, &app, 7), 0);  // a use lock keeps the exclusive one out
    ASSERT_EQ(manager.Lock(2, nullptr, 0), 1);
    EXPECT_EQ(manager.IsLock(0), 0);
    EXPECT_EQ(manager.IsLock(2), 1);
    EXPECT_EQ(manager.IsLock(4 | 1), 0);
    EXPECT_FALSE(manager.IsFreeSignalled());

    // Unbalanced: nothing changes, delivery is switched off and on again.
    EXPECT_EQ(manager.Unlock(4, nullptr), 2);
    EXPECT_EQ(manager.Unlock(5, nullptr), 2);
    EXPECT_EQ(switches, 4);
    EXPECT_EQ(manager.Unlock(2, nullptr), 1);
    EXPECT_EQ(manager.Unlock(2, nullptr), 0);
    EXPECT_TRUE(manager.IsFreeSignalled());

    ASSERT_EQ(manager.Lock(4, &app, 3), 1);
    ASSERT_EQ(manager.Lock(4, &app, 0), 1);
    EXPECT_EQ(manager.GetExclusiveValue(), 3);  // a zero value keeps the last non-zero one
    EXPECT_EQ(manager.Unlock(4, nullptr), 1);
    EXPECT_EQ(manager.GetExclusiveOwner(), &app);
    EXPECT_EQ(manager.Unlock(4, nullptr), 0);  // the owner is not compared
    EXPECT_EQ(manager.GetExclusiveOwner(), nullptr);
    EXPECT_EQ(manager.GetExclusiveValue(), 0);
}

TEST(LockManager, ExclusiveWithoutValueStopsDrawingFirst)
{
    MessageApp app;
    auto* doc = new LockTestDocument(&app);
    ASSERT_EQ(doc->LockDocument(4, nullptr, 0, 1), 1);
    EXPECT_EQ(doc->releaseDraws.load(), 0);
    EXPECT_EQ(doc->GetDrawPermission(), 1);
    EXPECT_EQ(doc->UnlockDocument(4, nullptr, 0), 0);
    ASSERT_EQ(doc->LockDocument(4, nullptr, 0, 0), 1);
    EXPECT_EQ(doc->releaseDraws.load(), 1);
    // Drawing is released with the exclusive lock already standing, so that a drawing which
    // starts again meanwhile is refused rather than running on beside the holder.
    EXPECT_NE(doc->exclusiveAtRelease.load(), 0);
    EXPECT_EQ(doc->GetDrawPermission(), 0);
    EXPECT_EQ(doc->DrawLock(), 0);
    EXPECT_EQ(doc->UnlockDocument(4, nullptr, 0), 0);
    EXPECT_EQ(doc->DrawLock(), 1);
    EXPECT_EQ(doc->DrawUnlock(), 0);
    EXPECT_TRUE(doc->TryClose());
    delete doc;
}

TEST(LockManager, DocumentMessages)
{
    MessageApp app;
    auto* doc = new LockTestDocument(&app);
    const auto self = reinterpret_cast<intptr_t>(doc);

    ASSERT_EQ(doc->LockDocument(2, nullptr, -1, 0), 1);
    EXPECT_TRUE(app.Take().empty());
    doc->UnlockDocument(2, nullptr, -1);
    EXPECT_TRUE(app.Take().empty());

    ASSERT_EQ(doc->LockDocument(4, nullptr, -1, 0), 1);
    auto m = app.Take();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, FNMSG_DOCUMENT_LOCKED);
    EXPECT_EQ(m[0].w1, self);
    EXPECT_EQ(m[0].w2, 4);

    EXPECT_EQ(doc->LockDocument(6, nullptr, 1, 0), 0);
    EXPECT_TRUE(app.Take().empty());

    doc->CancelSignal(1);
    EXPECT_EQ(doc->UnlockDocument(4, nullptr, -1), 0);
    EXPECT_EQ(doc->GetCanceledSignal()->load(), 0);
    m = app.Take();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, FNMSG_DOCUMENT_UNLOCKED);

    // One drawing lock left still counts as unlocked for the message.
    ASSERT_EQ(doc->DrawLock(), 1);
    ASSERT_EQ(doc->LockDocument(2, nullptr, 1, 0), 1);
    app.Take();
    EXPECT_EQ(doc->UnlockDocument(2, nullptr, 1), 1);
    EXPECT_EQ(app.Take().size(), 1u);
    EXPECT_EQ(doc->DrawUnlock(), 0);

    EXPECT_EQ(doc->GetLockManager()->CancelSignal(nullptr, nullptr), -1);
    EXPECT_EQ(doc->GetCanceledSignal()->load(), 1);
    EXPECT_TRUE(doc->TryClose());
    delete doc;
}

TEST(LockManager, CloseWhileLockedIsCarriedOutByTheLastUnlock)
{
    MessageApp app;
    std::atomic<int> destroyed{0};
    auto* doc = new LockTestDocument(&app, {}, &destroyed);
    ASSERT_EQ(doc->LockDocument(4, nullptr, 0, 0), 1);
    app.Take();

    EXPECT_FALSE(doc->TryClose());  // waits its time and gives up
    EXPECT_EQ(doc->GetCanceledSignal()->load(), 1);
    EXPECT_TRUE(doc->Manager()->IsClosePending());
    EXPECT_EQ(destroyed.load(), 0);

    EXPECT_EQ(doc->UnlockDocument(4, nullptr, -1), OV_UNLOCK_CLOSED);
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_TRUE(app.Take().empty());  // no unlock message from a closed document
}

TEST(LockManager, ReleaseForCloseRefusesLaterLocks)
{
    CLockManager::Callbacks none;
    int cancels = 0;
    none.cancel = [&](int) { ++cancels; };
    int doc = 0;
    auto* manager = new CLockManager(&doc, none);
    EXPECT_EQ(manager->RequestClose(), 1);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(CLockManager::ReleaseForClose(manager), 1);
    EXPECT_EQ(CLockManager::ReleaseForClose(nullptr), 0);

    // Without a document or a cancel callback the document may always close.
    CLockManager bare;
    ASSERT_EQ(bare.Lock(2, nullptr, 0), 1);
    EXPECT_EQ(bare.RequestClose(), 1);
    EXPECT_EQ(bare.CancelSignal(nullptr, nullptr), 0);
    EXPECT_EQ(bare.Unlock(2, nullptr), 0);
}

}  // namespace
