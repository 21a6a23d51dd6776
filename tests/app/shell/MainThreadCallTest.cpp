// The main-thread call between worker threads and the user-interface thread: results computed
// on the user-interface thread, codes without an operation, failures that must still release
// the sender, posts that arrive while the dispatcher is busy or after the request completed,
// and many workers at once while the user-interface thread sits in a modal dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ShellFakeApp.h"
#include "document/LockManager.h"
#include "shell/MainThreadDispatcher.h"

namespace {

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_app_shell_threads";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication* m_app = nullptr;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// Handles the user-interface thread's events until `done` holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A main frame and a lock manager as far as the calls below need them: each checks that it
// runs on the user-interface thread.
struct FakeFrameTexts {
    std::atomic<int> offThread{0};
    std::string GetMessageBarText(int pane)
    {
        if (!ov::IsUserInterfaceThread())
            ++offThread;
        return "pane " + std::to_string(pane);
    }
};

struct FakeLockManager {
    std::atomic<int> offThread{0};
    int held = 0;   // only ever touched on the user-interface thread
    int Lock(int kind, void* owner, int value)
    {
        if (!ov::IsUserInterfaceThread())
            ++offThread;
        (void)owner;
        (void)value;
        held += kind;
        return 1;
    }
    int Unlock(int kind, void* owner)
    {
        if (!ov::IsUserInterfaceThread())
            ++offThread;
        (void)owner;
        held -= kind;
        return 1;
    }
};

void BindFakes(CMainThreadDispatcher& dispatcher)
{
    dispatcher.BindTyped<std::string, int>(ORV_CALL_FRAME_GET_MESSAGE_BAR_TEXT, [](void* target, int pane) {
        return static_cast<FakeFrameTexts*>(target)->GetMessageBarText(pane);
    });
    dispatcher.BindTyped<int, int, void*, int>(ORV_CALL_LOCK_LOCK, [](void* target, int kind, void* owner, int value) {
        return static_cast<FakeLockManager*>(target)->Lock(kind, owner, value);
    });
    dispatcher.BindTyped<int, int, void*>(ORV_CALL_LOCK_UNLOCK, [](void* target, int kind, void* owner) {
        return static_cast<FakeLockManager*>(target)->Unlock(kind, owner);
    });
    // An operation whose body always throws.
    dispatcher.BindTyped<int>(ORV_CALL_FRAME_START_PROGRESS, [](void*) -> int { throw std::runtime_error("boom"); });
}

// A dialog that accepts itself a while after it is shown.
// Closes itself once it has been up for the given time and, when a condition is given, that
// condition holds (checked again every 50 ms), so that a loaded machine cannot close it before
// what the test waits for has happened.
class SelfClosingDialog : public QDialog {
public:
    explicit SelfClosingDialog(int afterMs, std::function<bool()> until = {})
        : m_after(afterMs)
        , m_until(std::move(until))
    {
    }
    std::atomic<int> shown{0};
    std::function<void()> onShown;

protected:
    void showEvent(QShowEvent* e) override
    {
        QDialog::showEvent(e);
        ++shown;
        if (onShown)
            onShown();
        QTimer::singleShot(m_after, this, &SelfClosingDialog::CloseWhenReady);
    }

private:
    void CloseWhenReady()
    {
        if (m_until && !m_until())
            QTimer::singleShot(50, this, &SelfClosingDialog::CloseWhenReady);
        else
            accept();
    }

    int m_after;
    std::function<bool()> m_until;
};

}  // namespace

TEST(MainThreadCall, WorkersGetWhatTheUserInterfaceThreadComputed)
{
    ShellFakeApp app;
    app.documents = {10, 20, 30};
    CMainThreadDispatcher dispatcher(&app.block, &app);
    const auto ui = std::this_thread::get_id();

    // A plain std::thread has no framework thread object; it is marshalled all the same.
    std::atomic<bool> finished{false};
    int open = -1;
    int stranger = -1;
    int local = 0;
    std::thread worker([&] {
        open = app.IsDocument(&app.documents[1]);
        stranger = app.IsDocument(&local);
        finished = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(open, 1);
    EXPECT_EQ(stranger, 0);
    EXPECT_EQ(app.bodyThread, ui);

    // A QThread worker alike.
    finished = false;
    QThread* qworker = QThread::create([&] {
        open = app.IsDocument(&app.documents[2]);
        finished = true;
    });
    qworker->start();
    ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
    qworker->wait();
    delete qworker;
    EXPECT_EQ(open, 1);

    // On the user-interface thread the body runs directly: nothing is posted.
    const long posts = app.block.posts.load();
    EXPECT_EQ(app.IsDocument(&app.documents[0]), 1);
    EXPECT_EQ(app.block.posts.load(), posts);
}

TEST(MainThreadCall, MessagesFromWorkersAreDeliveredOnTheUserInterfaceThread)
{
    ShellFakeApp app;
    CMainThreadDispatcher dispatcher(&app.block, &app);
    std::atomic<bool> finished{false};
    int object = 0;
    std::thread worker([&] {
        app.SendMessageToFunctions(FNMSG_LAYER_PROPERTY, 1, 2, &object);
        finished = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
    const auto messages = app.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, static_cast<uint32_t>(FNMSG_LAYER_PROPERTY));
    EXPECT_EQ(messages[0].w1, 1);
    EXPECT_EQ(messages[0].w2, 2);
    EXPECT_EQ(messages[0].object, &object);
    EXPECT_TRUE(messages[0].onUiThread);
}

TEST(MainThreadCall, CodesWithoutAnOperationCompleteAtOnceAndLeaveTheResult)
{
    ShellFakeApp app;
    CMainThreadDispatcher dispatcher(&app.block, &app);
    // Codes outside the table, and a code of the table whose owner has bound nothing yet.
    for (int code : {110, 150, 200, 219, 9999, static_cast<int>(ORV_CALL_DOC_SET_TITLE)}) {
        std::atomic<bool> finished{false};
        int result = 42;
        int argument = 7;
        std::thread worker([&] {
            CallInMainThreadArgs(app.block, &app, &result, code, &argument);
            finished = true;
        });
        ASSERT_TRUE(PumpUntil([&] { return finished.load(); })) << code;
        worker.join();
        EXPECT_EQ(result, 42) << code;
        EXPECT_EQ(app.block.code.load(), 0) << code;
    }
}

TEST(MainThreadCall, FailuresStoreTheFailureValueLogAndReleaseTheSender)
{
    ShellFakeApp app;
    CMainThreadDispatcher dispatcher(&app.block, &app);
    std::vector<std::string> log;
    dispatcher.SetLog([&](const std::string& line) { log.push_back(line); });
    BindFakes(dispatcher);
    dispatcher.BindTyped<std::string, int>(ORV_CALL_FRAME_SET_MESSAGE_BAR_TEXT,
                                           [](void*, int) -> std::string { throw 5; });
    dispatcher.BindTyped<Ckor_Document*, int>(ORV_CALL_DOC_GET_ACTIVE_VIEW,
                                              [](void*, int) -> Ckor_Document* { throw std::bad_alloc(); });

    FakeFrameTexts texts;
    std::atomic<bool> finished{false};
    int tooFew = 42;            // 107 takes one argument; none is given
    int thrown = 42;            // the body throws
    std::string text = "old";   // a string result of a body that throws
    Ckor_Document* pointer = reinterpret_cast<Ckor_Document*>(&texts);
    int pane = 3;
    std::thread worker([&] {
        CallInMainThread(app.block, &app, &tooFew, ORV_CALL_IS_DOCUMENT, {});
        CallInMainThread(app.block, &texts, &thrown, ORV_CALL_FRAME_START_PROGRESS, {});
        CallInMainThreadArgs(app.block, &texts, &text, ORV_CALL_FRAME_SET_MESSAGE_BAR_TEXT, &pane, &pane);
        CallInMainThreadArgs(app.block, &texts, &pointer, ORV_CALL_DOC_GET_ACTIVE_VIEW, &pane);
        finished = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(tooFew, 0);
    EXPECT_EQ(thrown, 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(pointer, nullptr);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_NE(log[0].find("107"), std::string::npos);
    EXPECT_NE(log[0].find("too few arguments"), std::string::npos);
    EXPECT_NE(log[1].find("boom"), std::string::npos);
    EXPECT_EQ(app.block.code.load(), 0);
}

TEST(MainThreadCall, StalePostsAndPostsToABusyDispatcherAreIgnored)
{
    ShellFakeApp app;
    app.documents = {1};
    CMainThreadDispatcher dispatcher(&app.block, &app);
    int result = 42;
    const void* pointer = &app.documents[0];
    app.block.arguments = {&pointer};
    app.block.result = &result;
    app.block.target = &app;

    // Completed already: the code is 0, the post names 107.
    dispatcher.OnMainThreadRequest(ORV_CALL_IS_DOCUMENT, &app.block);
    EXPECT_EQ(result, 42);
    EXPECT_FALSE(app.block.done.IsSet());

    // Pending, but a request is already running further up the stack.
    app.block.code = ORV_CALL_IS_DOCUMENT;
    ASSERT_TRUE(app.block.dispatchLock.TryLock());
    dispatcher.OnMainThreadRequest(ORV_CALL_IS_DOCUMENT, &app.block);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(app.block.code.load(), ORV_CALL_IS_DOCUMENT);
    app.block.dispatchLock.Unlock();

    // Free again: it runs and completes.
    dispatcher.OnMainThreadRequest(ORV_CALL_IS_DOCUMENT, &app.block);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(app.block.code.load(), 0);
    EXPECT_TRUE(app.block.done.TryWait());
    app.block.arguments.clear();
}

TEST(MainThreadCall, ARequestMadeWhileAnotherRunsAModalDialogRunsAfterIt)
{
    ShellFakeApp app;
    app.documents = {1};
    CMainThreadDispatcher dispatcher(&app.block, &app);
    app.block.repostInterval = std::chrono::milliseconds(50);
    // The dialog stays up until the opener has posted again a few times.
    SelfClosingDialog dialog(400, [&app] { return app.block.posts.load() > 3; });

    std::atomic<bool> dialogDone{false};
    std::atomic<bool> queryDone{false};
    int dialogResult = -1;
    int queryResult = -1;
    int walks = 0;
    bool dialogUpDuringQuery = true;
    app.onDocumentWalk = [&] {
        ++walks;
        dialogUpDuringQuery = dialog.isVisible();
    };
    std::thread asker;
    // Once the dialog is up it holds the request; the opener keeps posting every 50 ms, and the
    // posts reach the dispatcher inside the dialog's loop and must not open the dialog again.
    dialog.onShown = [&] {
        asker = std::thread([&] {
            queryResult = app.IsDocument(&app.documents[0]);
            queryDone = true;
        });
    };
    std::thread opener([&] {
        dialogResult = app.TranslateDialogModal(&dialog, nullptr);
        dialogDone = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return queryDone.load() && dialogDone.load(); }));
    opener.join();
    asker.join();
    EXPECT_EQ(dialogResult, QDialog::Accepted);
    EXPECT_EQ(queryResult, 1);
    EXPECT_EQ(walks, 1);
    EXPECT_FALSE(dialogUpDuringQuery);
    EXPECT_EQ(dialog.shown.load(), 1);
    EXPECT_GT(app.block.posts.load(), 3);
}

TEST(MainThreadCall, SixteenWorkersCallWhileTheUserInterfaceThreadSitsInAModalDialog)
{
    ShellFakeApp app;
    app.documents = {1, 2, 3};
    CMainThreadDispatcher dispatcher(&app.block, &app);
    dispatcher.SetLog([](const std::string&) {});
    BindFakes(dispatcher);
    FakeFrameTexts texts;
    FakeLockManager locks;

    constexpr int kWorkers = 16;
    constexpr int kCalls = 1000;
    std::atomic<int> workersDone{0};
    std::atomic<int> wrong{0};
    std::atomic<int> calls{0};
    std::vector<std::thread> workers;

    QDialog dialog;
    // The user-interface thread is inside the dialog's loop while the workers call; the dialog
    // closes when the last worker is done.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &dialog, [&] {
        if (workersDone.load() == kWorkers)
            dialog.accept();
    });
    closer.start(10);
    QTimer::singleShot(0, &dialog, [&] {
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([&, w] {
                int local = 0;
                for (int i = 0; i < kCalls; ++i) {
                    switch ((i + w) % 5) {
                    case 0: {
                        const int yes = app.IsDocument(&app.documents[static_cast<size_t>(i % 3)]);
                        const int no = app.IsDocument(&local);
                        if (yes != 1 || no != 0)
                            ++wrong;
                        break;
                    }
                    case 1: {
                        int pane = i % 8;
                        std::string text;
                        CallInMainThreadArgs(app.block, &texts, &text, ORV_CALL_FRAME_GET_MESSAGE_BAR_TEXT, &pane);
                        if (text != "pane " + std::to_string(pane))
                            ++wrong;
                        break;
                    }
                    case 2: {
                        int kind = 2;
                        void* owner = &local;
                        int value = 0;
                        int granted = 0;
                        CallInMainThreadArgs(app.block, &locks, &granted, ORV_CALL_LOCK_LOCK, &kind, &owner, &value);
                        int released = 0;
                        CallInMainThreadArgs(app.block, &locks, &released, ORV_CALL_LOCK_UNLOCK, &kind, &owner);
                        if (granted != 1 || released != 1)
                            ++wrong;
                        break;
                    }
                    case 3: {
                        int result = 42;
                        CallInMainThread(app.block, &texts, &result, ORV_CALL_FRAME_START_PROGRESS, {});
                        if (result != 0)
                            ++wrong;
                        break;
                    }
                    default: {
                        int result = 42;
                        CallInMainThread(app.block, &app, &result, 150, {});
                        if (result != 42)
                            ++wrong;
                        break;
                    }
                    }
                    ++calls;
                }
                ++workersDone;
            });
        }
    });
    EXPECT_EQ(app.TranslateDialogModal(&dialog, nullptr), QDialog::Accepted);
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(calls.load(), kWorkers * kCalls);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(texts.offThread.load(), 0);
    EXPECT_EQ(locks.offThread.load(), 0);
    EXPECT_EQ(locks.held, 0);
    EXPECT_EQ(app.block.code.load(), 0);
}

TEST(MainThreadCall, LockManagersOfWorkersDecideOnTheUserInterfaceThread)
{
    ShellFakeApp app;
    CMainThreadDispatcher dispatcher(&app.block, &app);
    int document = 0;
    std::atomic<int> releases{0};
    std::atomic<int> releasesOffThread{0};
    std::atomic<int> closedOnUi{-1};
    CLockManager* manager = nullptr;
    CLockManager::Callbacks callbacks;
    callbacks.releaseDraw = [&] {
        ++releases;
        if (!ov::IsUserInterfaceThread())
            ++releasesOffThread;
    };
    callbacks.cancel = [](int) {};
    callbacks.close = [&] {
        closedOnUi = ov::IsUserInterfaceThread() ? 1 : 0;
        delete manager;
        manager = nullptr;
    };
    manager = new CLockManager(&document, callbacks, CLockManager::MainThreadHooks(&app.block));

    int ownerA = 0;
    int ownerB = 0;
    std::vector<int> results;
    long drawingPosts = -1;
    std::atomic<bool> drawing{false};
    std::atomic<bool> mayUnlock{false};
    std::atomic<bool> finished{false};
    int lastUnlock = -1;
    std::thread worker([&] {
        results.push_back(manager->Lock(4, &ownerA, 0));   // granted; drawing released first
        results.push_back(manager->Lock(2, &ownerB, 0));   // refused: A holds the exclusive lock
        results.push_back(manager->Lock(4, &ownerA, 0));   // granted again to the same owner
        results.push_back(manager->Unlock(4, &ownerA));
        results.push_back(manager->Unlock(4, &ownerA));
        results.push_back(manager->Unlock(2, &ownerB));   // unbalanced: changes nothing
        // Drawing locks are taken where the drawing runs: nothing is posted.
        const long before = app.block.posts.load();
        results.push_back(manager->Lock(1, nullptr, 0));
        drawingPosts = app.block.posts.load() - before;
        drawing = true;
        while (!mayUnlock.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lastUnlock = manager->Unlock(1, nullptr);
        finished = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return drawing.load(); }));
    EXPECT_EQ(results, (std::vector<int>{1, 0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(drawingPosts, 0);
    EXPECT_GE(releases.load(), 1);

    // A close asked for during the drawing gives up after its wait; the worker's last unlock
    // carries it out, on this thread.
    EXPECT_EQ(manager->RequestClose(), 0);
    mayUnlock = true;
    ASSERT_TRUE(PumpUntil([&] { return finished.load() && closedOnUi.load() != -1; }));
    worker.join();
    EXPECT_EQ(lastUnlock, OV_UNLOCK_CLOSED);
    EXPECT_EQ(closedOnUi.load(), 1);
    EXPECT_EQ(releasesOffThread.load(), 0);
}

TEST(MainThreadCall, MessageBarTextsFromWorkersAreSetOnTheUserInterfaceThread)
{
    ShellFakeApp app;
    CMainThreadDispatcher dispatcher(&app.block, &app);
    std::atomic<bool> finished{false};
    std::string previous;
    std::string read;
    std::thread worker([&] {
        previous = app.frame.SetMessageBarText("Чтение", 0);
        app.frame.SetMessageBarText("next", 0);
        read = app.frame.GetMessageBarText(0);
        finished = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(previous, "");
    EXPECT_EQ(read, "next");
    EXPECT_EQ(app.frame.panes[0], "next");
    EXPECT_EQ(app.frame.offThread.load(), 0);
}
