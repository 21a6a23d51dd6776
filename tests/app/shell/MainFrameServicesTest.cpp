// The main frame's services on the user-interface thread: the progress in pane 4 and in the
// delayed dialog, the polling for Esc, the lookups of views and documents, the delivery of
// function messages, the reaction to changed settings and the first fit of a new view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTest>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FrameTestSupport.h"
#include "context/FunctionRecords.h"
#include "context/KernelMessage.h"
#include "document/History.h"
#include "shell/OrvApp.h"
#include "shell/ProgressDialog.h"

namespace {

// Blocks the thread without running its event loop, so posted events stay queued until the test
// calls processEvents or the frame's own poll delivers them. The cancel tests depend on that.
void SleepMs(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

// Lets the repaint gate of IncreaseProgress open again (its tick is refreshed about every
// millisecond, so the wait leaves room for a late refresh).
void PassRepaintGate()
{
    // The gate holds a repaint back for 250 ms, so this leaves 50 ms to spare.
    SleepMs(300);
}

// Records the key presses that reach it.
class KeyCounter : public QWidget {
public:
    // Counts delivered presses only. A press that is still in the event queue does not show here,
    // which is how the polling test tells whether a poll has touched the queue.
    int escapes = 0;

protected:
    // The base handler is not called, so the event stays accepted and ends here; QWidget's own
    // would ignore it and let it travel to a parent.
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Escape)
            ++escapes;
    }
};

}  // namespace

TEST(MainFrameProgress, NestedLevelsShowTheMeanAndTheBarStaysUntilTheLastEnd)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    // Type 0 puts the progress in the pane. The checks below read the pane's bar, which stays
    // hidden with the dialog type.
    ASSERT_EQ(frame.GetIndicatorType(), 0);
    QProgressBar* bar = frame.PaneProgressBar();

    frame.StartProgress(1);
    frame.StartProgress(1);
    EXPECT_FALSE(bar->isHidden());
    PassRepaintGate();
    // Two levels are open and together they have advanced by 100, so the value shown is 100 / 2 =
    // 50. The wait before this step matters: inside the closed gate the bar would not follow.
    frame.IncreaseProgress(100);
    EXPECT_EQ(frame.GetProgressDisplay().percent, 50);
    EXPECT_EQ(bar->value(), 50);

    frame.EndProgress(1);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(frame.GetProgressNesting(), 1);
    // Ending the inner level leaves nothing of its 100 in the total, so the outer level goes on
    // from 0.
    EXPECT_DOUBLE_EQ(frame.GetAccumulatedProgress(), 0.0);

    frame.EndProgress(1);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(frame.GetProgressDisplay().running);
}

TEST(MainFrameProgress, AccumulationIsCappedAndOnlyTheRepaintIsThrottled)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    QProgressBar* bar = frame.PaneProgressBar();
    frame.StartProgress(1);
    PassRepaintGate();
    frame.IncreaseProgress(30);
    ASSERT_EQ(bar->value(), 30);

    // Within 250 ms the value grows but the bar keeps what it showed.
    frame.IncreaseProgress(30);
    // The total goes 30 + 30 = 60 and then hits the ceiling of 100, while the bar still shows the
    // 30 painted before the gate closed.
    frame.IncreaseProgress(1e9);
    EXPECT_DOUBLE_EQ(frame.GetAccumulatedProgress(), 100.0);
    EXPECT_EQ(bar->value(), 30);
    // A step that is not a number adds nothing; a negative one subtracts.
    frame.IncreaseProgress(std::numeric_limits<double>::quiet_NaN());
    // 100 - 40 = 60 proves two things: the ceiling applies to the stored total and not just to
    // what is shown, and the NaN before it left no trace, as a NaN total would fail the
    // comparison.
    frame.IncreaseProgress(-40);
    EXPECT_DOUBLE_EQ(frame.GetAccumulatedProgress(), 60.0);
    PassRepaintGate();
    // A step of 0 leaves the total alone but still gives the frame a chance to repaint, so the bar
    // catches up from 30 to 60.
    frame.IncreaseProgress(0);
    EXPECT_EQ(bar->value(), 60);
    frame.EndProgress(1);
}

TEST(MainFrameProgress, EndWithoutStartIsTheIdleCleanUp)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    // No level is open, so the count has to stay at 0. Were it to drop to -1, the next
    // StartProgress would bring it to 0 instead of the 1 expected below.
    frame.EndProgress(3);
    EXPECT_EQ(frame.GetProgressNesting(), 0);
    EXPECT_DOUBLE_EQ(frame.GetAccumulatedProgress(), 0.0);
    EXPECT_TRUE(frame.PaneProgressBar()->isHidden());
    // A later progress starts from nothing.
    frame.StartProgress(1);
    EXPECT_EQ(frame.GetProgressNesting(), 1);
    frame.EndProgress(1);
}

TEST(MainFrameProgress, SettingsReadAtCreationAndIgnoredWhileRunning)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    app.SetSetting("Общие", "Тип индикатора процесса", 1);
    app.SetSetting("Общие", "Задержка диалога", 7);
    // The frame was built together with the application, before these two settings were written,
    // so it has to be told to read them.
    frame.ReadProgressSettings();
    EXPECT_EQ(frame.GetIndicatorType(), 1);
    EXPECT_EQ(frame.GetDialogDelay(), 7);

    // Announced while a progress runs: ignored, and not taken up when it ends.
    frame.StartProgress(1);
    app.SetSetting("Общие", "Тип индикатора процесса", 0);
    app.SetSetting("Общие", "Задержка диалога", 3);
    // Without a registered command SendMessageToDocuments delivers nothing, and the checks below
    // would pass without the running progress having had any part in it.
    app.RegisterCommand();
    // The section and the item travel as pointers cast to integers, so both strings must live
    // until the call returns; literals do.
    frame.SendMessageToDocuments(nullptr, FNMSG_LAYER_PROPERTY, reinterpret_cast<intptr_t>("Общие"),
                                 reinterpret_cast<intptr_t>("Тип индикатора процесса"));
    EXPECT_EQ(frame.GetIndicatorType(), 1);
    frame.EndProgress(1);
    EXPECT_EQ(frame.GetIndicatorType(), 1);
    EXPECT_EQ(frame.GetDialogDelay(), 7);

    // Announced when idle: read again; a missing type item means pane 4, a missing delay
    // keeps the delay.
    app.settings.Remove("Тип индикатора процесса");
    app.settings.Remove("Задержка диалога");
    // Only the delay is announced, yet the type falls back to 0 as well: one announced item makes
    // the frame read both. The delay that is kept is the frame's own 7, not the 3 that stood in
    // the tree until its removal.
    frame.SendMessageToDocuments(nullptr, FNMSG_LAYER_PROPERTY, reinterpret_cast<intptr_t>("Общие"),
                                 reinterpret_cast<intptr_t>("Задержка диалога"));
    EXPECT_EQ(frame.GetIndicatorType(), 0);
    EXPECT_EQ(frame.GetDialogDelay(), 7);
}

TEST(MainFrameProgress, DialogAfterTheDelayWithCancelThatFollowsTheFlag)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    frame.show();
    app.SetSetting("Общие", "Тип индикатора процесса", 1);
    app.SetSetting("Общие", "Задержка диалога", 2);   // 200 ms
    frame.ReadProgressSettings();

    frame.StartProgress(1);
    EXPECT_EQ(frame.ProgressDialog(), nullptr);
    EXPECT_TRUE(frame.PaneProgressBar()->isHidden());
    // The 3000 ms are only a ceiling, well above the 200 ms delay. The assertion also guards the
    // pointer taken on the next line, which would otherwise be null.
    ASSERT_TRUE(PumpFrameEvents([&] { return frame.ProgressDialog() != nullptr; }, 3000));
    CProgressDialog* dialog = frame.ProgressDialog();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Выполнение процесса");
    EXPECT_FALSE(dialog->CancelButton()->isHidden());

    PassRepaintGate();
    frame.IncreaseProgress(42);
    EXPECT_EQ(dialog->Progress()->value(), 42);

    // Cancelling off: the button goes and Cancel (Esc in the dialog) leaves it open.
    EXPECT_EQ(frame.ProgressEnableCancel(0), 1);
    // ProgressEnableCancel answers with the flag it replaces. The 1 above shows that cancelling is
    // on from the start, and the 0 further down that this call had switched it off.
    EXPECT_TRUE(dialog->CancelButton()->isHidden());
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());

    // Cancelling on: Cancel hides the dialog at once and the next poll reports it.
    EXPECT_EQ(frame.ProgressEnableCancel(1), 0);
    EXPECT_FALSE(dialog->CancelButton()->isHidden());
    // CheckCanceledSignal does a real check at most once in 500 ms and answers 0 in between. Each
    // poll starts a new interval, so the wait is repeated before the second one; without it the
    // click would go unreported.
    SleepMs(510);
    EXPECT_EQ(frame.CheckCanceledSignal(), 0);
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    SleepMs(510);
    EXPECT_EQ(frame.CheckCanceledSignal(), 1);

    // A dialog hidden by Cancel does not come back in the same progress.
    PumpFrameEvents([] { return false; }, 300);
    // 300 ms were pumped, more than the 200 ms delay, so a second showing would have happened by
    // now. Cancel only hides the dialog: the object exists until EndProgress, after which
    // ProgressDialog() is null.
    EXPECT_FALSE(frame.ProgressDialog()->isVisible());

    frame.EndProgress(1);
    EXPECT_EQ(frame.ProgressDialog(), nullptr);

    // A progress that ends before the delay never shows one.
    frame.StartProgress(1);
    // 100 ms is half the delay. The 300 ms pumped after the end run well past the moment the
    // dialog was due, so a timer left running would be noticed.
    PumpFrameEvents([] { return false; }, 100);
    frame.EndProgress(1);
    PumpFrameEvents([] { return false; }, 300);
    EXPECT_EQ(frame.ProgressDialog(), nullptr);
}

TEST(MainFrameProgress, CancelPollingTable)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    KeyCounter target;
    target.show();
    // The press has to go through the queue, since the queue is what the poll examines; a directly
    // sent event would bypass it. postEvent takes ownership of the event, hence the plain new.
    const auto postEscape = [&] {
        QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    };

    // Within 500 ms of the frame's construction the queue is not looked at.
    postEscape();
    // This poll must come within 500 ms of the frame's construction, so nothing slow may be put
    // before it. The press stays queued and is drained at the start of the loop.
    EXPECT_EQ(frame.CheckCanceledSignal(), 0);
    EXPECT_EQ(target.escapes, 0);

    struct Case {
        const char* what;
        int allowed;
        int expected;
    };
    for (const Case& c : {Case{"cancelling on", 1, 1}, Case{"cancelling off", 0, 0}}) {
        SCOPED_TRACE(c.what);
        // The order matters: presses left from before are delivered first, then the counter is
        // cleared, then one new press is posted. Otherwise the poll would deliver two presses and
        // the count of 1 would fail.
        frame.ProgressEnableCancel(c.allowed);
        QCoreApplication::processEvents();
        target.escapes = 0;
        postEscape();
        SleepMs(510);
        EXPECT_EQ(frame.CheckCanceledSignal(), c.expected);
        // Either way the key reached its window.
        EXPECT_EQ(target.escapes, 1);
        // The second poll within 500 ms answers 0 and leaves the queue alone.
        postEscape();
        // The count is still 1 afterwards, so the second press is waiting in the queue; the next
        // round, or the clean-up after the loop, delivers it.
        EXPECT_EQ(frame.CheckCanceledSignal(), 0);
        EXPECT_EQ(target.escapes, 1);
    }
    frame.ProgressEnableCancel(1);
    QCoreApplication::processEvents();

    // Any other key does not cancel; on a worker thread the answer is 0 whatever is queued.
    SleepMs(510);
    QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    EXPECT_EQ(frame.CheckCanceledSignal(), 0);
    postEscape();
    // Waits out the interval begun by the previous poll, so that the 0 on the worker comes from
    // the thread and not from polling too soon.
    SleepMs(510);
    int onWorker = -1;
    // The thread is joined at once, so the captured references stay valid. The initial -1 would
    // show that the lambda had stored no answer.
    std::thread([&] { onWorker = frame.CheckCanceledSignal(); }).join();
    EXPECT_EQ(onWorker, 0);
    QCoreApplication::processEvents();
}

TEST(MainFrameProgress, WindowMessagesDriveTheProgress)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    CMainFrame::PostFrameMessage(&frame, CMainFrame::kMsgStartProgress, 0);
    // The messages are handled in the order they were posted, so the start opens the level to
    // which the 25 is added. The total is checked and not the bar, so no wait for the repaint gate
    // is needed.
    CMainFrame::PostFrameMessage(&frame, CMainFrame::kMsgIncreaseProgress, 25);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.GetProgressNesting(), 1);
    EXPECT_DOUBLE_EQ(frame.GetAccumulatedProgress(), 25.0);
    CMainFrame::PostFrameMessage(&frame, CMainFrame::kMsgEndProgress, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.GetProgressNesting(), 0);
}

TEST(MainFrameMessageBar, TextsOfThePanes)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    // The setter returns the text it replaces, so the first call on an empty pane gives an empty
    // string and the next one gives the text set here.
    EXPECT_EQ(frame.SetMessageBarText(std::string("Готово"), 0), "");
    EXPECT_EQ(frame.SetMessageBarText(std::string("Далее"), 0), "Готово");
    EXPECT_EQ(frame.GetMessageBarText(0), "Далее");
    EXPECT_EQ(frame.MessagePane(0)->text().toStdString(), "Далее");
    EXPECT_STREQ(frame.SetMessageBarText("три", 3, 1), "");
    // A null text empties the pane and still returns the text that was there.
    EXPECT_STREQ(frame.SetMessageBarText(nullptr, 3, 1), "три");
    EXPECT_EQ(frame.GetMessageBarText(3), "");
    // A pane the bar does not have: nothing.
    EXPECT_EQ(frame.SetMessageBarText(std::string("x"), 9), "");
    EXPECT_EQ(frame.GetMessageBarText(9), "");
}

// The update flag: 1 (and the string form) paints the pane at once, as long operations need
// while no event loop runs; 0 leaves the paint to the window's next one, so that a text that
// follows every mouse move costs no paint per move. Either way the text is set at once.
TEST(MainFrameMessageBar, UpdateFlagChoosesAnImmediateOrALaterPaint)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    frame.show();
    // Lets the first paints after show() happen before the counter is installed, so that they are
    // not counted.
    QCoreApplication::processEvents();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            // Returning false passes the event on, so the label still paints itself.
            return false;
        }
    } counter;
    QLabel* pane = frame.MessagePane(1);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->isVisible());
    pane->installEventFilter(&counter);
    const struct {
        const char* text;
        int update;
        bool stringForm;
        bool paintedAtOnce;
    } cases[] = {
        {"X: 1.000  Y: 2.000", 0, false, false},
        {"X: 3.000  Y: 4.000", 1, false, true},
        {"X: 5.000  Y: 6.000", 0, true, true},
    };
    for (const auto& c : cases) {
        counter.paints = 0;
        if (c.stringForm)
            frame.SetMessageBarText(std::string(c.text), 1);
        else
            frame.SetMessageBarText(c.text, 1, c.update);
        EXPECT_EQ(frame.GetMessageBarText(1), c.text);
        // Checked before any event is processed, so only a paint made inside the setter counts. In
        // the third row the update value is unused: the string form takes no flag.
        EXPECT_EQ(counter.paints > 0, c.paintedAtOnce) << c.text;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        EXPECT_GT(counter.paints, 0) << c.text << ": never painted";
    }
    pane->removeEventFilter(&counter);
}

TEST(MainFrameLookups, ActiveViewDocumentAndViewsByHandle)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    frame.show();
    EXPECT_EQ(frame.GetActiveDocument(), nullptr);
    EXPECT_EQ(frame.GetActiveView(-1), nullptr);

    FakeDocument* a = app.AddDocument("A");
    FakeDocument* b = app.AddDocument("B");
    FakeView* map = a->AddFakeView(4);
    FakeView* table = b->AddFakeView(6);
    FakeView* hidden = b->AddFakeView(4);   // a view with no child frame

    // No child frame active: the first open document.
    EXPECT_EQ(frame.GetActiveDocument(), a);

    app.ShowInFrame(map);
    QMdiSubWindow* tableFrame = app.ShowInFrame(table);
    frame.MdiArea()->setActiveSubWindow(tableFrame);
    EXPECT_EQ(frame.GetActiveView(-1), table);
    EXPECT_EQ(frame.GetActiveView(6), table);
    // The map view sits in a child frame of its own, but the kind only filters the active view; it
    // does not start a search for another view of that kind.
    EXPECT_EQ(frame.GetActiveView(4), nullptr);
    EXPECT_EQ(frame.GetActiveDocument(), b);

    frame.SetActiveView(map);
    EXPECT_EQ(frame.GetActiveView(4), map);
    EXPECT_EQ(frame.GetActiveDocument(), a);

    // This view has no child frame and is still found, so the lookup cannot rest on the child
    // frames alone.
    EXPECT_EQ(frame.GetViewFromHandle(hidden->GetHWND()), hidden);
    EXPECT_EQ(frame.GetViewFromHandle(table->GetHWND()), table);
    QWidget stranger;
    EXPECT_EQ(frame.GetViewFromHandle(&stranger), nullptr);
    EXPECT_EQ(frame.GetViewFromHandle(nullptr), nullptr);

    // The document is built directly and never added to the application's list. It and its view
    // are live objects, yet both are unknown to the frame.
    FakeDocument closed(&app, "closed");
    FakeView* orphan = closed.AddFakeView(4);
    EXPECT_EQ(frame.IsView(map), 1);
    EXPECT_EQ(frame.IsView(orphan), 0);
    EXPECT_EQ(frame.IsView(nullptr), 0);
    EXPECT_EQ(frame.IsDocument(b), 1);
    EXPECT_EQ(frame.IsDocument(&closed), 0);
    EXPECT_EQ(frame.IsDocument(nullptr), 0);
}

TEST(MainFrameLookups, DocumentViewsByKind)
{
    FrameApp app;
    FakeDocument* d = app.AddDocument("D");
    FakeView* m1 = d->AddFakeView(4);
    FakeView* t1 = d->AddFakeView(6);
    FakeView* m2 = d->AddFakeView(4);
    EXPECT_EQ(d->GetNumViews(-1), 3);
    EXPECT_EQ(d->GetNumViews(4), 2);
    EXPECT_EQ(d->GetNumViews(6), 1);
    EXPECT_EQ(d->GetNumViews(3), 0);
    // The index counts only views of the requested kind: for kind 4 the table view is skipped,
    // which makes m2 number 1. With -1 every view counts.
    EXPECT_EQ(d->GetView(4, 1), m2);
    EXPECT_EQ(d->GetView(6, 0), t1);
    EXPECT_EQ(d->GetView(-1, 0), m1);
    EXPECT_EQ(d->GetView(4, 2), nullptr);
    EXPECT_EQ(d->GetView(4, -1), nullptr);
    d->RemoveViewFromList(m1);
    // Indexes are positions and not lasting identifiers: once m1 is gone, m2 moves from 1 to 0.
    EXPECT_EQ(d->GetView(4, 0), m2);
    d->AddView(m1);
}

TEST(MainFrameDocuments, FunctionMessagesReachDocumentsThatGrantAUseLock)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    FakeDocument* free = app.AddDocument("free");
    FakeDocument* busy = app.AddDocument("busy");
    FakeView* view = free->AddFakeView(4);
    const uint32_t message = 2001099;

    // No command registered: nothing is delivered.
    frame.SendMessageToDocuments(nullptr, message, 0, 0);
    EXPECT_TRUE(free->received.empty());

    app.RegisterCommand();
    int owner = 0;
    // While this owner holds the lock, the delivery cannot get a use lock on the document and
    // passes it over. The same mode and owner are given back at the end.
    ASSERT_EQ(busy->LockDocument(4, &owner, 0, 0), 1);
    app.SendMessageToDocuments(message, 0, 0, &owner);
    EXPECT_EQ(free->received, std::vector<uint32_t>{message});
    EXPECT_TRUE(busy->received.empty());
    ASSERT_EQ(view->messages.size(), 1u);
    // The view is handed the sender given to SendMessageToDocuments, here the address of the local
    // variable.
    EXPECT_EQ(view->messages[0].first, &owner);
    // The use lock went back.
    EXPECT_EQ(free->IsLockDocument(0), 1);
    busy->UnlockDocument(4, &owner, 0);
}

TEST(MainFrameSettings, ChangedSettingsReachVariablesAndViews)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    frame.show();
    app.RegisterCommand();
    FakeDocument* a = app.AddDocument("A");
    FakeDocument* b = app.AddDocument("B");
    FakeView* aMap = a->AddFakeView(4);
    FakeView* aTable = a->AddFakeView(6);
    FakeView* bMap = b->AddFakeView(4);
    app.ShowInFrame(bMap);
    frame.SetActiveView(bMap);
    const auto announce = [&](const char* section, const char* item) {
        frame.SendMessageToDocuments(nullptr, FNMSG_LAYER_PROPERTY, reinterpret_cast<intptr_t>(section),
                                     reinterpret_cast<intptr_t>(item));
    };

    app.SetSetting("Общие", "Цвет фона", 0x123456);
    announce("Общие", "Цвет фона");
    EXPECT_EQ(app.variables.GetBkViewColor(), 0x123456u);
    // The background goes to the map views of all open documents, including aMap, which has no
    // child frame. The table view of the same document is left out.
    for (FakeView* v : {aMap, bMap}) {
        EXPECT_EQ(v->background, 0x123456u);
        EXPECT_EQ(v->invalidated, (std::vector<std::pair<int, int>>{{1, -1}}));
    }
    EXPECT_EQ(aTable->background, 0u);
    EXPECT_TRUE(aTable->invalidated.empty());

    // The document frame: the variables, then the active document's views repaint.
    aMap->invalidated.clear();
    bMap->invalidated.clear();
    app.SetSetting("Общие", "Рамка документа", 1);
    announce("Общие", "Рамка документа");
    app.SetSetting("Общие", "Цвет рамки документа", 0xFF);
    announce("Общие", "Цвет рамки документа");
    EXPECT_EQ(app.variables.GetDocFrame(), 1);
    EXPECT_EQ(app.variables.GetDocFrameColor(), 0xFFu);
    // Two announcements give two repaints, and only in document B, whose view is active. The lists
    // were cleared above so that the background's repaint does not count.
    EXPECT_EQ(bMap->invalidated, (std::vector<std::pair<int, int>>{{0, -1}, {0, -1}}));
    EXPECT_TRUE(aMap->invalidated.empty());

    app.SetSetting("Общие", "Привязка курсора", 1);
    announce("Общие", "Привязка курсора");
    EXPECT_EQ(app.variables.GetSnapMode(), 1);

    // An item that is announced but not in the tree changes nothing.
    announce("Общие", "Цвет фона и рамки");
    app.settings.Remove("Привязка курсора");
    announce("Общие", "Привязка курсора");
    // A setting that has vanished from the tree leaves the last value in force; the mode does not
    // fall back to a default.
    EXPECT_EQ(app.variables.GetSnapMode(), 1);
}

namespace {

// Records the style changes in place of the base class's handling and makes OnSettingChanged
// callable from the test.
class StyleFrame : public CMainFrame {
public:
    using CMainFrame::CMainFrame;
    using CMainFrame::OnSettingChanged;
    std::vector<std::string> styleChanges;

protected:
    void OnStyleSettingChanged(const std::string& rest) override { styleChanges.push_back(rest); }
};

}  // namespace

TEST(MainFrameSettings, VectorStyleSectionsGoToTheStyleManager)
{
    FrameTestApp();
    // Joined by a backslash, texts 157 and 27 form the section prefix that the cases below use.
    // The table, the module and the scope are declared before the frame and so outlive it.
    const ov::StringEntry strings[] = {{27, "Векторные стили"}, {157, "Вектор"}};
    ov::ResourceModule program("ORV-frame-test", strings, 2);
    ov::ResourceModuleScope scope(&program);
    StyleFrame frame;
    struct Case {
        const char* section;
        const char* rest;   // null: not passed on
    };
    // What follows the prefix with its closing backslash is passed on, even when it is empty.
    // Without that backslash the section does not match, and nothing is passed on.
    for (const Case& c : {Case{"Вектор\\Векторные стили\\Линии", "Линии"}, Case{"Вектор\\Векторные стили\\", ""},
                          Case{"Вектор\\Векторные стили", nullptr}, Case{"Вектор\\Стили", nullptr},
                          Case{"Изображение", nullptr}, Case{"Общие", nullptr}}) {
        SCOPED_TRACE(c.section);
        frame.styleChanges.clear();
        // The answer is 1 whether or not the section belongs to the vector styles, so it cannot be
        // used to tell the two apart.
        EXPECT_EQ(frame.OnSettingChanged(c.section, "x"), 1);
        if (c.rest)
            EXPECT_EQ(frame.styleChanges, std::vector<std::string>{c.rest});
        else
            EXPECT_TRUE(frame.styleChanges.empty());
    }
}

TEST(MainFrameViews, InitialViewFitsMapViewsOnly)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    frame.show();
    FakeDocument* d = app.AddDocument("D");
    FakeView* map = d->AddFakeView(4);
    FakeView* table = d->AddFakeView(6);

    // No active view: nothing.
    frame.InitialView(nullptr);
    EXPECT_TRUE(map->fits.empty());

    frame.InitialView(table->GetHWND());
    EXPECT_TRUE(table->fits.empty());
    EXPECT_EQ(table->history.adds, 0);

    // A handle is enough to reach a view that no child frame shows. The fit also adds one history
    // entry; the table view above got neither.
    frame.InitialView(map->GetHWND());
    EXPECT_EQ(map->fits, (std::vector<std::tuple<int, int, int>>{{1, 1, 1}}));
    EXPECT_EQ(map->history.adds, 1);

    app.ShowInFrame(map);
    frame.SetActiveView(map);
    // Now that a view is active, a null handle stands for it, so the same view is fitted a second
    // time.
    frame.InitialView(nullptr);
    EXPECT_EQ(map->fits.size(), 2u);
    EXPECT_EQ(map->history.adds, 2);
}

TEST(MainFrameViews, AllDocumentsRedrawOrInvalidateEveryView)
{
    FrameApp app;
    FakeDocument* a = app.AddDocument("A");
    FakeDocument* b = app.AddDocument("B");
    FakeView* v1 = a->AddFakeView(4);
    FakeView* v2 = b->AddFakeView(4);
    FakeView* v3 = b->AddFakeView(6);
    app.RedrawAllDocuments(1);
    app.InvalidateAllDocuments(0);
    // The first number is the argument passed through unchanged, 1 for the redraw and 0 for the
    // invalidation. The views have no child frames and the third is of kind 6, and still each is
    // reached once.
    for (FakeView* v : {v1, v2, v3}) {
        EXPECT_EQ(v->redrawn, (std::vector<std::pair<int, int>>{{1, -1}}));
        EXPECT_EQ(v->invalidated, (std::vector<std::pair<int, int>>{{0, -1}}));
    }
}

TEST(MainFrameViews, FindOpenDocumentComparesTitlesExactly)
{
    FrameApp app;
    EXPECT_EQ(app.FindOpenDocument("Документ 1"), 1);
    app.AddDocument("Документ 1");
    // The result reads the opposite way to a yes or no: 0 means the title is open, 1 that it is
    // not. Letter case and a trailing space both count as differences.
    EXPECT_EQ(app.FindOpenDocument("Документ 1"), 0);
    EXPECT_EQ(app.FindOpenDocument("документ 1"), 1);
    EXPECT_EQ(app.FindOpenDocument("Документ 1 "), 1);
}

TEST(MainFrameViews, EnableDlgControlsTouchesDirectChildrenOnly)
{
    FrameApp app;
    QDialog dialog;
    auto* button = new QPushButton("b", &dialog);
    auto* group = new QGroupBox(&dialog);
    auto* inner = new QCheckBox(group);
    app.frame->EnableDlgControls(&dialog, 0);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(group->isEnabled());
    // Qt sets this attribute only on a widget that was disabled itself. The check box is disabled
    // merely through its group, so enabling the group is enough to bring it back; one disabled
    // directly would stay off.
    EXPECT_FALSE(inner->testAttribute(Qt::WA_ForceDisabled));
    app.frame->EnableDlgControls(&dialog, 1);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(inner->isEnabled());
    // A null dialog must simply be tolerated; returning from the call is the whole check.
    app.frame->EnableDlgControls(nullptr, 0);
}

TEST(MainFrameViews, StandardCursor)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    EXPECT_EQ(frame.GetStandardCursor().shape(), Qt::ArrowCursor);
    frame.SetStandardCursor(QCursor(Qt::CrossCursor));
    EXPECT_EQ(frame.GetStandardCursor().shape(), Qt::CrossCursor);
    frame.RestoreStandardCursor();
    EXPECT_EQ(frame.GetStandardCursor().shape(), Qt::ArrowCursor);
}

namespace {

// A history whose undo throws, as a kernel fault would.
class ThrowingHistory : public CHistory {
public:
    int UndoItem(int) override { throw std::out_of_range("control point index"); }
};

class ThrowingHistoryDocument : public FakeDocument {
public:
    using FakeDocument::FakeDocument;
    // Gives the throwing history in place of the fake document's own, so the undo command reaches
    // UndoItem above.
    Ckor_History* GetHistory() override { return &history; }
    ThrowingHistory history;
};

// At namespace level because the message sink below is a lambda without captures.
std::vector<std::string> g_routingMessages;

}  // namespace

// A command whose handler throws fails: the user is told, the document's lock goes back, and the
// program goes on with the next command.
TEST(MainFrameRouting, AThrowingHandlerIsReportedAndTheProgramGoesOn)
{
    FrameApp app;
    app.documents.push_back(std::make_unique<ThrowingHistoryDocument>(&app, "A"));
    Ckor_Document* document = app.documents.back().get();
    // With no child frame open the first open document is the active one, so the command below
    // goes to this document.
    ASSERT_EQ(app.frame->GetActiveDocument(), document);
    g_routingMessages.clear();
    const ov::KernelMessageSink old =
        ov::SetKernelMessageSink([](const std::string& text) { g_routingMessages.push_back(text); });
    EXPECT_NO_THROW(app.frame->OnCommand(ov::ID_EDIT_UNDO));
    // The former sink is put back before the assertions, because a failing ASSERT leaves the test
    // at once and would keep this one installed.
    ov::SetKernelMessageSink(old);
    ASSERT_EQ(g_routingMessages.size(), 1u);
    // The reported text contains the exception's own message, so the cause reaches the user.
    EXPECT_NE(g_routingMessages[0].find("control point index"), std::string::npos);
    // Getting this lock shows that the handler's own was released although it threw. It is given
    // back before the redo, which needs the document free.
    EXPECT_EQ(document->LockDocument(4, nullptr, -1, 0), 1);
    document->UnlockDocument(4, nullptr, -1);
    EXPECT_NO_THROW(app.frame->OnCommand(ov::ID_EDIT_REDO));
}
