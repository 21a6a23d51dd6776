// Recording command runs into macros and playing them back, through the function registry and
// the probe plug-in's commands, with the messages that tell the commands what happened.

#include "MacrosTestSupport.h"

namespace {

using Messages = std::vector<std::pair<uint32_t, intptr_t>>;

// Drives recording and playback through the application's command runner, then compares what the
// macro holds, what the probe commands logged and which messages went out. In the messages,
// 2001090 carries the macro whose recording starts, 2001092 an item just recorded, 2001091 a zero
// when recording stops and 2001093 the last item played. Both the message log and the execution
// log are emptied by reading them, so a test drains them before the step it wants to check.
// GoogleTest builds a new fixture for every test, so the manager and its recording state do not
// carry over.
class MacrosManager : public ::testing::Test {
protected:
    // Empties the application's macro message log and keeps the number and first parameter of each
    // entry, so a second call shows what was sent since the first.
    Messages TakeMessages()
    {
        Messages out;
        for (const auto& m : app.TakeMacroMessages())
            out.emplace_back(m.message, m.w1);
        return out;
    }
    static intptr_t W(const void* p) { return reinterpret_cast<intptr_t>(p); }
    // The recorded value of each item (the probe's arguments are one int32).
    static std::vector<int32_t> Values(Ckor_Macros* macro)
    {
        std::vector<int32_t> values;
        for (int i = 0; i < macro->GetCount(); ++i) {
            auto* item = static_cast<COV_MacrosItem*>(macro->GetAt(i));
            // Stays -1 when the argument block is not four bytes long, so a badly recorded item
            // shows up as a wrong value in the comparison instead of being skipped.
            int32_t v = -1;
            if (item->GetArgumentSize() == 4)
                std::memcpy(&v, item->GetArgumentData(), 4);
            values.push_back(v);
        }
        return values;
    }
    // A saved macro holding recorded runs of ProbeCommand with these values.
    Ckor_Macros* Recorded(const std::string& name, std::vector<int32_t> values)
    {
        // Goes through a real recording, so the items are made and saved the way the program makes
        // them. Both logs are drained at the end: the caller's next read holds nothing of this
        // setup.
        Ckor_Macros* macro = app.Root().CreateMacros(name);
        EXPECT_NE(macro, nullptr);
        macro->StartRecord(nullptr);
        for (int32_t v : values)
            app.RunCommand("ProbeCommand", v);
        macro->StopRecord();
        app.TakeMacroMessages();
        MacrosApp::TakeExecutions();
        return macro;
    }
    // The log line expected from one run of ProbeCommand. Execution(11, 2) ends in "mode=2 id=set
    // buf=set args=value=11"; mode 2 is what the tests see for runs that come from a macro.
    static std::string Execution(int32_t value, int mode)
    {
        return "Command exec 2000011 w1=0 w2=0 mode=" + std::to_string(mode) +
               " id=set buf=set args=value=" + std::to_string(value);
    }

    MacrosApp app;
};

TEST_F(MacrosManager, ApplicationKeepsOneManagerWithAnEmptyRoot)
{
    EXPECT_EQ(app.GetManagerMacros(), &app.Manager());
    Ckor_GroupMacros* root = app.Manager().GetRootGroup();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), ".");
    EXPECT_EQ(root->GetCount(), 0);
    EXPECT_EQ(app.Manager().IsRecording(), 0);
    EXPECT_EQ(app.Manager().GetCurrentMacros(), nullptr);
    EXPECT_EQ(app.Manager().GetInsertAfter(), nullptr);
}

TEST_F(MacrosManager, RecordThenPlayWithANewManager)
{
    Ckor_Macros* macro = app.Root().CreateMacros("Три шага");
    ASSERT_NE(macro, nullptr);
    macro->StartRecord(nullptr);
    EXPECT_TRUE(app.RunCommand("ProbeCommand", 11));
    EXPECT_TRUE(app.RunCommand("ProbeToggle", 0));   // no macro flag: never recorded
    EXPECT_FALSE(app.RunCommand("ProbeFails", 22));  // fails, and is recorded all the same
    EXPECT_TRUE(app.RunCommand("ProbeCommand", 33));
    macro->StopRecord();
    ASSERT_EQ(macro->GetCount(), 3);
    EXPECT_EQ(Values(macro), (std::vector<int32_t>{11, 22, 33}));
    auto* first = static_cast<COV_MacrosItem*>(macro->GetAt(0));
    EXPECT_EQ(first->GetKey(), "ProbeCommand");
    EXPECT_EQ(first->GetCaption(), "Команда пробы");
    EXPECT_EQ(first->GetOwner(), macro);
    EXPECT_EQ(TakeMessages(), (Messages{{2001090, W(macro)},
                                        {2001092, W(macro->GetAt(0))},
                                        {2001092, W(macro->GetAt(1))},
                                        {2001092, W(macro->GetAt(2))},
                                        {2001091, 0}}));
    MacrosApp::TakeExecutions();

    // What reached the disk plays the same commands for a new manager.
    app.macros = std::make_unique<COV_ManagerMacros>(&app);
    // The items come from the folder here: a new manager has to read its root before it can list
    // the macro recorded under the previous one.
    app.Root().Refresh();
    ASSERT_EQ(app.Root().GetCount(), 1);
    auto* loaded = dynamic_cast<Ckor_Macros*>(app.Root().GetAt(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), "Три шага");
    loaded->Play(0, 0);
    // The failing command in the middle does not end the playback: 33 still runs after 22.
    EXPECT_EQ(MacrosApp::TakeExecutions(),
              (std::vector<std::string>{Execution(11, 2), "Fails exec 2000011 w1=0 w2=0 mode=2 id=set buf=0 args=value=22",
                                        Execution(33, 2)}));
    // One message for the whole playback, naming the last item, and none for the items before it.
    EXPECT_EQ(TakeMessages(), (Messages{{2001093, W(loaded->GetAt(2))}}));
}

TEST_F(MacrosManager, PlayRanges)
{
    // Bounds are zero-based and inclusive, and a last of 0 means up to the end. With three items,
    // 1..0 plays the second and third, and 0..0 plays all three, not the first alone. A reversed
    // range, a negative first or a bound at or past the count plays nothing, without being
    // clipped: 0..3 does not fall back to 0..2.
    struct Case {
        int first;
        int last;
        std::vector<int32_t> played;
    };
    const Case cases[] = {
        {0, 0, {1, 2, 3}}, {1, 0, {2, 3}}, {0, 1, {1, 2}}, {2, 2, {3}},
        {2, 1, {}},        {0, 3, {}},     {-1, 1, {}},    {3, 0, {}},
    };
    Ckor_Macros* macro = Recorded("Диапазоны", {1, 2, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        macro->Play(c.first, c.last);
        std::vector<std::string> expected;
        for (int32_t v : c.played)
            expected.push_back(Execution(v, 2));
        EXPECT_EQ(MacrosApp::TakeExecutions(), expected);
        const Messages messages = TakeMessages();
        // The recorded values are 1, 2, 3 at indexes 0, 1, 2, so the last value played minus one
        // is the index of its item. For 0..1 that is value 2 and item 1. A refused range sends no
        // message either.
        if (c.played.empty())
            EXPECT_TRUE(messages.empty());
        else
            EXPECT_EQ(messages, (Messages{{2001093, W(macro->GetAt(c.played.back() - 1))}}));
    }
    // An empty macro plays nothing.
    Ckor_Macros* empty = app.Root().CreateMacros("Пусто");
    empty->Play(0, 0);
    EXPECT_TRUE(MacrosApp::TakeExecutions().empty());
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(MacrosManager, WhereRecordedRunsGo)
{
    struct Case {
        const char* what;
        int after;   // index of the item to start behind; -1 none; -2 an item removed meanwhile
        std::vector<int32_t> result;
    };
    // The insertion point moves on with the recording: behind the first item, 10 goes after 1 and
    // 20 after 10, giving 1, 10, 20, 2, 3. Were it to stay on the first item, the two runs would
    // come out reversed.
    const Case cases[] = {
        {"no item: at the end", -1, {1, 2, 3, 10, 20}},
        {"behind the first", 0, {1, 10, 20, 2, 3}},
        {"behind the last", 2, {1, 2, 3, 10, 20}},
        {"behind an item removed meanwhile: at the end", -2, {1, 3, 10, 20}},
    };
    // Gives every case a macro name of its own, as all of them are created in the same root.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ckor_Macros* macro = Recorded("Макрос" + std::to_string(n++), {1, 2, 3});
        if (c.after == -2) {
            Ckor_MacrosItem* second = macro->GetAt(1);
            macro->StartRecord(second);
            EXPECT_EQ(app.Manager().GetInsertAfter(), second);
            macro->RemoveItem(second);
            // Removing the item also clears the manager's pointer to it. Without that, the next
            // recorded run would look for its place behind an item that has left the macro.
            EXPECT_EQ(app.Manager().GetInsertAfter(), nullptr);
        } else {
            macro->StartRecord(c.after < 0 ? nullptr : macro->GetAt(c.after));
        }
        app.RunCommand("ProbeCommand", 10);
        app.RunCommand("ProbeCommand", 20);
        macro->StopRecord();
        EXPECT_EQ(Values(macro), c.result);
        // The file holds what memory holds.
        Ckor_Macros* reread = app.Root().LoadMacros(static_cast<COV_Macros*>(macro)->GetPath(), 0);
        ASSERT_NE(reread, nullptr);
        EXPECT_EQ(Values(reread), c.result);
    }
    // An item of another macro as `after`: the runs go to the end.
    Ckor_Macros* a = Recorded("A", {1});
    Ckor_Macros* b = Recorded("B", {5, 6});
    // The item belongs to A while B records. It is not found in B, so 7 lands behind 6, and A is
    // left as it was.
    b->StartRecord(a->GetAt(0));
    app.RunCommand("ProbeCommand", 7);
    b->StopRecord();
    EXPECT_EQ(Values(b), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(Values(a), std::vector<int32_t>{1});
}

TEST_F(MacrosManager, StartAndStopStates)
{
    Ckor_Macros* a = app.Root().CreateMacros("A");
    Ckor_Macros* b = app.Root().CreateMacros("B");
    // Reads a running count of macro saves. The tests compare it before and after a step, so saves
    // made earlier, by creation for instance, do not matter.
    auto saves = app.Hook<int (*)()>("fmt_macros_saves");
    a->StartRecord(nullptr);
    EXPECT_EQ(TakeMessages(), (Messages{{2001090, W(a)}}));
    // A null macro is refused and the recording goes on.
    app.Manager().StartRecord(nullptr, nullptr);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(app.Manager().GetCurrentMacros(), a);
    // Another macro: the first saves and stops, the second starts.
    int before = saves();
    b->StartRecord(nullptr);
    EXPECT_EQ(saves() - before, 1);
    // The order matters to a listener: the stop of A arrives before the start of B, so two
    // recordings are not seen as open together.
    EXPECT_EQ(TakeMessages(), (Messages{{2001091, 0}, {2001090, W(b)}}));
    // Stopping twice says so once.
    before = saves();
    app.Manager().StopRecord();
    app.Manager().StopRecord();
    // Stopping through a macro that is not being recorded, with the manager idle, neither saves
    // nor sends a message.
    a->StopRecord();
    EXPECT_EQ(saves() - before, 1);
    EXPECT_EQ(TakeMessages(), (Messages{{2001091, 0}}));
    EXPECT_EQ(app.Manager().IsRecording(), 0);
    // Idle, nothing is recorded.
    app.RunCommand("ProbeCommand", 1);
    EXPECT_EQ(a->GetCount() + b->GetCount(), 0);
}

TEST_F(MacrosManager, EachRecordedStepSavesAndFailedSavesKeepTheItems)
{
    Ckor_Macros* macro = app.Root().CreateMacros("Сохранения");
    auto saves = app.Hook<int (*)()>("fmt_macros_saves");
    auto setAnswer = app.Hook<void (*)(int)>("fmt_macros_set_save_answer");
    const std::string path = static_cast<COV_Macros*>(macro)->GetPath();
    macro->StartRecord(nullptr);
    int before = saves();
    app.RunCommand("ProbeCommand", 1);
    app.RunCommand("ProbeCommand", 2);
    // The file is written after every run, not just at the stop, so steps already recorded are on
    // disk while the recording goes on.
    EXPECT_EQ(saves() - before, 2);
    const QByteArray two = ReadAll(QString::fromStdString(path));
    // Serialize with no buffer returns the size it needs, which has to match the file just
    // written.
    EXPECT_EQ(two.size(), macro->Serialize(nullptr, 0));
    // From here saving fails. The answer is put back only after StopRecord, because stopping saves
    // too: restored earlier, that save would write the third item and the file would no longer
    // equal the two-item copy.
    setAnswer(0);
    app.RunCommand("ProbeCommand", 3);
    macro->StopRecord();
    setAnswer(3);
    EXPECT_EQ(Values(macro), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(ReadAll(QString::fromStdString(path)), two);
    // The stop is announced even though its save failed.
    EXPECT_EQ(TakeMessages().back(), (std::pair<uint32_t, intptr_t>{2001091, 0}));
}

TEST_F(MacrosManager, PlayEndsARecordingAndAnItemPlayKeepsIt)
{
    Ckor_Macros* played = Recorded("Играет", {4, 5});
    Ckor_Macros* target = app.Root().CreateMacros("Запись");
    target->StartRecord(nullptr);
    TakeMessages();
    played->Play(0, 0);
    // The stop comes first, before the commands run. That is why the target stays empty: the
    // played runs would otherwise be recorded into it.
    EXPECT_EQ(TakeMessages(), (Messages{{2001091, 0}, {2001093, W(played->GetAt(1))}}));
    EXPECT_EQ(app.Manager().IsRecording(), 0);
    EXPECT_EQ(target->GetCount(), 0);
    MacrosApp::TakeExecutions();

    // One item played while recording: the recording stays and records the run again.
    target->StartRecord(nullptr);
    TakeMessages();
    EXPECT_TRUE(played->GetAt(0)->Play());
    EXPECT_EQ(MacrosApp::TakeExecutions(), std::vector<std::string>{Execution(4, 2)});
    EXPECT_EQ(app.Manager().IsRecording(), 1);
    EXPECT_EQ(Values(target), std::vector<int32_t>{4});
    // Playing a single item sends no 2001093; the one message is for the copy added to the target.
    EXPECT_EQ(TakeMessages(), (Messages{{2001092, W(target->GetAt(0))}}));
    target->StopRecord();
}

TEST_F(MacrosManager, DeletingWhatIsRecordedStopsTheRecordingFirst)
{
    COV_GroupMacros& root = app.Root();
    // The macro itself.
    Ckor_Macros* macro = Recorded("Удаляемый", {1});
    const std::string path = static_cast<COV_Macros*>(macro)->GetPath();
    macro->StartRecord(nullptr);
    app.RunCommand("ProbeCommand", 2);
    TakeMessages();
    root.DeleteElement(macro);
    EXPECT_EQ(TakeMessages(), (Messages{{2001091, 0}}));
    EXPECT_EQ(app.Manager().IsRecording(), 0);
    EXPECT_EQ(root.GetCount(), 0);
    EXPECT_EQ(QtEntries(app.MacrosFolder()), std::vector<std::string>{});
    // A command run after the deletion checks that the manager has let go of the macro: a recorder
    // still holding it would add an item to a deleted object and send a message.
    app.RunCommand("ProbeCommand", 3);
    EXPECT_TRUE(TakeMessages().empty());

    // A group two levels above it.
    Ckor_GroupMacros* a = root.CreateGroup("A");
    Ckor_Macros* deep = a->CreateGroup("B")->CreateMacros("Глубокий");
    deep->StartRecord(nullptr);
    TakeMessages();
    // The manager has to notice that the recorded macro lies inside the deleted group, here
    // through B, not just compare it with the element being deleted.
    root.DeleteElement(a);
    EXPECT_EQ(TakeMessages(), (Messages{{2001091, 0}}));
    EXPECT_EQ(root.GetCount(), 0);
    app.RunCommand("ProbeCommand", 4);
    EXPECT_TRUE(TakeMessages().empty());

    // A rescan of the group that holds it: saved before the group is read again.
    Ckor_GroupMacros* g = root.CreateGroup("G");
    Ckor_Macros* inG = g->CreateMacros("В группе");
    inG->StartRecord(nullptr);
    app.RunCommand("ProbeCommand", 5);
    TakeMessages();
    g->Refresh();
    EXPECT_EQ(TakeMessages(), (Messages{{2001091, 0}}));
    ASSERT_EQ(g->GetCount(), 1);
    // The macro is fetched from the group again, since the rescan rebuilds its contents. The value
    // 5 shows that the recorded run reached the file before it was read.
    EXPECT_EQ(Values(dynamic_cast<Ckor_Macros*>(g->GetAt(0))), std::vector<int32_t>{5});
    app.RunCommand("ProbeCommand", 6);
    EXPECT_TRUE(TakeMessages().empty());

    // A group deleted from memory by a rescan of its parent.
    Ckor_Macros* again = dynamic_cast<Ckor_Macros*>(g->GetAt(0));
    again->StartRecord(nullptr);
    TakeMessages();
    root.Refresh();
    EXPECT_EQ(TakeMessages(), (Messages{{2001091, 0}}));
    app.RunCommand("ProbeCommand", 7);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(MacrosManager, TheManagerGoesWithoutWriting)
{
    Ckor_Macros* macro = app.Root().CreateMacros("Последний");
    macro->StartRecord(nullptr);
    app.RunCommand("ProbeCommand", 1);
    // Left recording: an item was removed in between, and another macro names it no more.
    macro->RemoveItem(macro->GetAt(0));
    TakeMessages();
    auto saves = app.Hook<int (*)()>("fmt_macros_saves");
    // Taken after the item is removed, so a save made by the removal is not counted against the
    // manager's destruction.
    const int before = saves();
    const std::vector<std::string> tree = FindTree(app.UserFolder());
    // Destroys the manager with a recording still open. Unlike StopRecord, this neither saves nor
    // sends 2001091, and the user folder stays as it was.
    app.macros.reset();
    EXPECT_EQ(saves(), before);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(FindTree(app.UserFolder()), tree);
    // Commands run on without a manager.
    app.RunCommand("ProbeCommand", 2);
}

}  // namespace
