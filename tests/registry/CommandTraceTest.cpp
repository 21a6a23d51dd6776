// The probe plug-in's commands run through the registry, and the whole message trace (what
// each callback received, and what went to the documents) is compared with the one the
// command protocol gives.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "FakeApp.h"
#include "context/Arguments.h"
#include "registry/ManagerThread.h"
#include "platform/Cp1251.h"

namespace {

// Loads the probe plug-in as a real shared library, registers the eight commands it describes,
// runs them through DoFunction and compares the recorded lines, in order, with exact lists. The
// plug-in's callbacks report to Sink, which passes each line to the current FakeApp through this
// global, since the sink is a plain function pointer with no context argument. Documents and
// argument counters are watched in the same runs. Each test starts from an emptied trace, so its
// expected list covers just the calls the test makes itself.
FakeApp* g_app = nullptr;

// Lines that arrive while no app is set are dropped, which covers the time before SetUp stores the
// pointer and after TearDown clears it.
void Sink(const char* line)
{
    if (g_app)
        g_app->Trace(line);
}

class CommandTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            ov::ResourceModuleScope scope(&m_program);
            app = std::make_unique<FakeApp>();
        }
        g_app = app.get();
        // RTLD_NOW resolves the functions the plug-in needs at load time, so a missing one fails
        // here with a dlerror text and not in the middle of a test. RTLD_LOCAL keeps its symbols
        // private, so the entry points have to be fetched through this handle.
        module = dlopen(OV_FIXTURE_LIB_DIR "/px_cmdprobe.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto setSink = reinterpret_cast<void (*)(void (*)(const char*))>(dlsym(module, "CommandProbe_SetSink"));
        made = reinterpret_cast<int (*)()>(dlsym(module, "CommandProbe_ArgumentsMade"));
        deleted = reinterpret_cast<int (*)()>(dlsym(module, "CommandProbe_ArgumentsDeleted"));
        ASSERT_TRUE(setSink && made && deleted);
        setSink(&Sink);
        auto identify = reinterpret_cast<OV_IdentifyFunctionProc>(dlsym(module, "OV_IdentifyFunction"));
        ASSERT_NE(identify, nullptr);
        std::vector<char> buffer(OV_IDENTIFY_FUNCTION_BUFFER, 0);
        identify(app->Functions().GetContext(), buffer.data());
        int32_t count = 0;
        // The buffer starts with a 4-byte count, and the records follow without a gap, record i at
        // 4 + i * sizeof(record). Both are copied out with memcpy because an offset of 4 need not
        // suit the record's alignment.
        std::memcpy(&count, buffer.data(), 4);
        ASSERT_EQ(count, 8);
        for (int i = 0; i < count; ++i) {
            OV_FUNCTION_IDENTIFY record;
            std::memcpy(&record, buffer.data() + 4 + i * sizeof(record), sizeof(record));
            // Registration order fixes the indices, so ids[0] belongs to the command at index 0.
            // The last argument, 1, asks for a log line, and the first test counts eight of them.
            ids.push_back(app->Functions().RegisterFunction(module, &record, 1));
        }
        app->Functions().SetFunctionDefaultIndex(app->Functions().FindDefaultFunction());
        app->TakeTrace();
    }

    // The order matters. The plug-in is detached from Sink first, then g_app is cleared so that it
    // never points at a destroyed app. The app goes before dlclose because its registry holds
    // callback pointers into the module. The null checks are needed because GoogleTest calls
    // TearDown even when an assertion in SetUp has failed.
    void TearDown() override
    {
        if (module) {
            auto setSink = reinterpret_cast<void (*)(void (*)(const char*))>(dlsym(module, "CommandProbe_SetSink"));
            setSink(nullptr);
        }
        g_app = nullptr;
        app.reset();
        if (module)
            dlclose(module);
    }

    int Index(const char* key) { return app->Functions().GetFuncIndexByName(key); }

    // The record is a copy, so the state has to be asked for again after each run. The tests meet
    // two values: 4 for a command that is off, and 7, which is 4 with bits 0 and 1 added, for one
    // that is on.
    uint32_t State(const char* key)
    {
        OV_FUNCTION_IDENTIFY r;
        EXPECT_EQ(app->Functions().GetFunctionInfo(Index(key), &r), 1);
        return r.state;
    }

    // Turns the default tool on and forgets the trace.
    void DefaultOn()
    {
        // With a tool already on, a later plain command is not followed by the seven lines of the
        // default tool being restored, which keeps the expected lists short.
        app->Functions().SetFunctionDefault();
        app->TakeTrace();
    }

    // String 7813 is the prefix that the expected registration log lines begin with.
    ov::ResourceModule m_program{"ORV-trace", {{7813, "    Init  function    - "}}};
    std::unique_ptr<FakeApp> app;
    void* module = nullptr;
    // SetUp does not reset these counters, yet tests expect absolute values such as 1, so they
    // rely on the counts starting at 0 when the module is loaded.
    int (*made)() = nullptr;
    int (*deleted)() = nullptr;
    std::vector<uint32_t> ids;
};

using Lines = std::vector<std::string>;

TEST_F(CommandTrace, RegistrationLogsEveryCommandAndFillsTheRecordBack)
{
    ASSERT_EQ(app->eventLog.size(), 8u);
    EXPECT_EQ(app->eventLog[0], "    Init  function    -  Команда пробы [ProbeCommand]  type:5 id:10000 -OK.");
    EXPECT_EQ(app->eventLog[7], "    Init  function    -  Threaded [ProbeThreaded]  type:0 id:10007 -OK.");

    OV_FUNCTION_IDENTIFY r;
    // Filling the record with a non-zero pattern exposes a field that GetFunctionInfo leaves
    // unwritten: behaviour, expected to be 0, would read 0x5A5A5A5A.
    std::memset(&r, 0x5A, sizeof(r));
    ASSERT_EQ(app->Functions().GetFunctionInfo(0, &r), 1);
    EXPECT_EQ(r.module, module);
    EXPECT_STREQ(r.name, "ProbeCommand");
    EXPECT_EQ(ov::Cp1251FieldToUtf8(r.caption, sizeof(r.caption)), "Команда пробы");
    EXPECT_EQ(ov::Cp1251FieldToUtf8(r.menuPath, sizeof(r.menuPath)), "Проба\\Команды");
    EXPECT_EQ(ov::Cp1251FieldToUtf8(r.group, sizeof(r.group)), "Проба");
    EXPECT_EQ(ov::Cp1251FieldToUtf8(r.settingsSection, sizeof(r.settingsSection)), "Проба\\Настройки");
    EXPECT_EQ(r.behaviour, 0u);
    EXPECT_EQ(r.state, 4u);
    EXPECT_EQ(r.flags, 5u);
    EXPECT_EQ(r.hotKeyModifiers, 2u);
    EXPECT_EQ(r.hotKey, uint32_t('P'));
    EXPECT_NE(r.execute, nullptr);
    EXPECT_NE(r.enable, nullptr);
    EXPECT_EQ(r.onMessage, nullptr);
    EXPECT_NE(r.createArguments, nullptr);
    EXPECT_NE(r.dataBuffer, nullptr);
    EXPECT_EQ(r.dataBufferSize, 16u);
    EXPECT_EQ(r.commandId, ids[0]);
    EXPECT_EQ(r.reserved, 0xABCDu);
    // A command that may run threaded still reads 0 there.
    ASSERT_EQ(app->Functions().GetFunctionInfo(Index("ProbeThreaded"), &r), 1);
    EXPECT_EQ(r.threaded, 0u);
    // Captions are compared without case, Cyrillic included.
    EXPECT_EQ(app->Functions().GetFunctionIDByDescription("команда ПРОБЫ"), static_cast<int>(ids[0]));
    EXPECT_STREQ(app->Functions().GetFuncDescriptionByName("probecommand"), "Команда пробы");
}

TEST_F(CommandTrace, PlainCommandThenTheDefaultToolComesBack)
{
    // A successful run gives a broadcast of 2000020, the execute callback with 2000011, then a
    // broadcast of 2000011. In the broadcasts w1 is the index of the command being run, 0 here.
    ASSERT_TRUE(app->Functions().DoFunction(Index("ProbeCommand"), nullptr, 0));
    const Lines expected = {
        "Listener msg 2000020 w1=0 w2=0 mode=0 id=set buf=0 args=none",
        "documents 2000020",
        "Command exec 2000011 w1=0 w2=0 mode=1 id=set buf=set args=value=7",
        "Listener msg 2000011 w1=0 w2=P mode=0 id=set buf=0 args=none",
        "documents 2000011",
        // No tool is on, so the default tool is run and switched on.
        "Default msg 2000020 w1=4 w2=0 mode=0 id=set buf=0 args=none",
        "Listener msg 2000020 w1=4 w2=0 mode=0 id=set buf=0 args=none",
        "documents 2000020",
        "Default exec 2000011 w1=0 w2=0 mode=1 id=set buf=0 args=none",
        "Default msg 2000011 w1=4 w2=P mode=0 id=set buf=0 args=none",
        "Listener msg 2000011 w1=4 w2=P mode=0 id=set buf=0 args=none",
        "documents 2000011",
    };
    EXPECT_EQ(app->TakeTrace(), expected);
    EXPECT_EQ(State("DefaultFunction"), 7u);
    EXPECT_EQ(app->Functions().GetToolIndex(), Index("DefaultFunction"));
    EXPECT_EQ(app->Functions().IsFunctionDefaultActive(), 1);
    // The recent list is newest first. The default tool was restored after ProbeCommand ran, so it
    // takes place 0 and pushes ProbeCommand to place 1.
    EXPECT_EQ(app->Functions().GetNumHistoryActive(1), Index("ProbeCommand"));
    // The null block made the registry call the command's factory once, and the object was deleted
    // after the run. The default tool adds nothing to the count, as its lines show args=none.
    EXPECT_EQ(made(), 1);
    EXPECT_EQ(deleted(), 1);
}

TEST_F(CommandTrace, SecondToolTakesOverAndGivesBackToTheDefault)
{
    DefaultOn();
    ASSERT_TRUE(app->Functions().DoFunction(Index("ProbeToolA"), nullptr, 0));
    const Lines takeOver = {
        // The current tool hears through its execute callback that it loses the active state,
        "Default exec 2000016 w1=0 w2=0 mode=1 id=0 buf=0 args=none",
        // and, being checked, through the broadcast.
        "Default msg 2000016 w1=4 w2=0 mode=0 id=set buf=0 args=none",
        "Listener msg 2000016 w1=4 w2=0 mode=0 id=set buf=0 args=none",
        "documents 2000016",
        "ToolA msg 2000020 w1=2 w2=0 mode=0 id=set buf=0 args=none",
        "Listener msg 2000020 w1=2 w2=0 mode=0 id=set buf=0 args=none",
        "documents 2000020",
        "ToolA exec 2000011 w1=0 w2=0 mode=1 id=set buf=0 args=none",
        "ToolA msg 2000011 w1=2 w2=P mode=0 id=set buf=0 args=none",
        "Listener msg 2000011 w1=2 w2=P mode=0 id=set buf=0 args=none",
        "documents 2000011",
    };
    EXPECT_EQ(app->TakeTrace(), takeOver);
    EXPECT_EQ(State("DefaultFunction"), 4u);
    EXPECT_EQ(State("ProbeToolA"), 7u);
    EXPECT_EQ(app->Functions().GetToolIndex(), Index("ProbeToolA"));

    // Running the tool that is on switches it off; the default tool comes back.
    ASSERT_TRUE(app->Functions().DoFunction(Index("ProbeToolA"), nullptr, 0));
    // ToolA is already off when the broadcasts go out, so it has no msg lines, although its
    // execute callback still gets 2000011 after 2000016. Unlike the takeover above, 2000016 is not
    // broadcast here.
    const Lines switchOff = {
        "ToolA exec 2000016 w1=0 w2=0 mode=1 id=0 buf=0 args=none",
        "Listener msg 2000020 w1=2 w2=0 mode=0 id=set buf=0 args=none",
        "documents 2000020",
        "ToolA exec 2000011 w1=0 w2=0 mode=1 id=set buf=0 args=none",
        "Listener msg 2000011 w1=2 w2=P mode=0 id=set buf=0 args=none",
        "documents 2000011",
        "Default msg 2000020 w1=4 w2=0 mode=0 id=set buf=0 args=none",
        "Listener msg 2000020 w1=4 w2=0 mode=0 id=set buf=0 args=none",
        "documents 2000020",
        "Default exec 2000011 w1=0 w2=0 mode=1 id=set buf=0 args=none",
        "Default msg 2000011 w1=4 w2=P mode=0 id=set buf=0 args=none",
        "Listener msg 2000011 w1=4 w2=P mode=0 id=set buf=0 args=none",
        "documents 2000011",
    };
    EXPECT_EQ(app->TakeTrace(), switchOff);
    EXPECT_EQ(State("ProbeToolA"), 4u);
    EXPECT_EQ(State("DefaultFunction"), 7u);
}

TEST_F(CommandTrace, ToggleFlipsOnAndListensWhileOn)
{
    DefaultOn();
    ASSERT_TRUE(app->Functions().DoFunction(Index("ProbeToggle"), nullptr, 0));
    EXPECT_EQ(State("ProbeToggle"), 7u);
    const Lines trace = app->TakeTrace();
    // Once on, the toggle listens: it hears its own broadcasts.
    const Lines expectedOn = {
        "Toggle msg 2000020 w1=1 w2=0 mode=0 id=set buf=0 args=none",
        "Default msg 2000020 w1=1 w2=0 mode=0 id=set buf=0 args=none",
        "Listener msg 2000020 w1=1 w2=0 mode=0 id=set buf=0 args=none",
        "documents 2000020",
        "Toggle exec 2000011 w1=0 w2=0 mode=1 id=set buf=0 args=none",
        "Toggle msg 2000011 w1=1 w2=P mode=0 id=set buf=0 args=none",
        "Default msg 2000011 w1=1 w2=P mode=0 id=set buf=0 args=none",
        "Listener msg 2000011 w1=1 w2=P mode=0 id=set buf=0 args=none",
        "documents 2000011",
    };
    // The default tool hears both broadcasts and is not sent 2000016: a toggle does not displace
    // the current tool.
    EXPECT_EQ(trace, expectedOn);
    ASSERT_TRUE(app->Functions().DoFunction(Index("ProbeToggle"), nullptr, 0));
    EXPECT_EQ(State("ProbeToggle"), 4u);
}

TEST_F(CommandTrace, FailingCommandIsNotBroadcastAfterwards)
{
    DefaultOn();
    // The 2000020 broadcast goes out before the result is known, so it appears even for a failing
    // command. Just the closing 2000011 broadcast is missing.
    EXPECT_FALSE(app->Functions().DoFunction(Index("ProbeFails"), nullptr, 0));
    const Lines expected = {
        "Default msg 2000020 w1=6 w2=0 mode=0 id=set buf=0 args=none",
        "Listener msg 2000020 w1=6 w2=0 mode=0 id=set buf=0 args=none",
        "documents 2000020",
        "Fails exec 2000011 w1=0 w2=0 mode=1 id=set buf=0 args=value=7",
    };
    EXPECT_EQ(app->TakeTrace(), expected);
    // The factory's argument object must be freed on the failure path too.
    EXPECT_EQ(made(), deleted());
}

TEST_F(CommandTrace, BlocksAreCheckedAndArgumentsOwnedByWhoMadeThem)
{
    DefaultOn();
    // A block with another message is refused before anything runs; the object the factory
    // made for it is deleted.
    OV_PARAM p;
    app->Functions().SetParamDefault(&p, FNMSG_LAYER_CHANGED);
    EXPECT_FALSE(app->Functions().DoFunction(Index("ProbeCommand"), &p, 0));
    EXPECT_EQ(p.arguments, nullptr);
    EXPECT_TRUE(app->TakeTrace().empty());
    EXPECT_EQ(made(), 1);
    EXPECT_EQ(deleted(), 1);

    // A program call brings its own argument object and keeps it.
    OV_FUNCTION_IDENTIFY info;
    ASSERT_EQ(app->Functions().GetFunctionInfo(Index("ProbeCommand"), &info), 1);
    Ckor_Arguments* own = info.createArguments(app->GetKor(), 0);
    // The block is set up afresh because the refused call above used another message. With
    // arguments filled in by the caller, the registry must not delete them: the deleted count
    // stays at 1 through the run and reaches 2 only at the explicit delete.
    app->Functions().SetParamDefault(&p, FNMSG_EXECUTE);
    p.arguments = own;
    p.callMode = OV_CALL_PROGRAM;
    EXPECT_TRUE(app->Functions().DoFunction(Index("ProbeCommand"), &p, 0));
    EXPECT_EQ(p.arguments, own);
    EXPECT_EQ(deleted(), 1);
    const Lines trace = app->TakeTrace();
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[3], "Command exec 2000011 w1=0 w2=0 mode=4 id=set buf=set args=value=7");
    delete own;
    EXPECT_EQ(deleted(), 2);
}

TEST_F(CommandTrace, ThreadedRunReturnsAtOnceAndTheWorkerBroadcasts)
{
    DefaultOn();
    ASSERT_TRUE(app->Functions().DoFunction(Index("ProbeThreaded"), nullptr, 1));
    Ckor_ManagerThread* threads = app->Functions().GetManagerThread();
    // Both conditions are needed, since the manager's count reaching 0 and the argument object's
    // deletion are separate events. Pumping inside the loop lets posted work be handled while the
    // test waits.
    while (threads->GetCount() > 0 || made() != deleted()) {
        app->Pump();
        app->WaitPosted();
    }
    // Picks up anything posted between the loop's last Pump and its final check.
    app->Pump();
    // Compared with a direct run, there is no 2000020 broadcast before the execute callback, and
    // the closing broadcast carries w2=0 where the others show P.
    const Lines expected = {
        "Threaded exec 2000011 w1=0 w2=0 mode=1 id=set buf=set args=value=7",
        "Default msg 2000011 w1=7 w2=0 mode=0 id=set buf=0 args=none",
        "Listener msg 2000011 w1=7 w2=0 mode=0 id=set buf=0 args=none",
        "documents 2000011",
    };
    EXPECT_EQ(app->TakeTrace(), expected);
    EXPECT_EQ(made(), 1);
    EXPECT_EQ(deleted(), 1);
}

}  // namespace
