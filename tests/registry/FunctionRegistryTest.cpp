// The registry's bookkeeping: ids, indices, lookups, the recently-active list, the default
// tool, the listener set and message delivery while callbacks change the registry.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "FakeApp.h"

namespace {

FakeApp* AppOf(CKOR* context)
{
    return static_cast<FakeApp*>(context->GetApp());
}

// What each listener does when it hears a message, keyed by command id.
std::map<uint32_t, std::function<void(CKOR*, OV_PARAM*)>> g_onMessage;
std::vector<std::string> g_heard;

void Listen(CKOR* context, OV_PARAM* p)
{
    g_heard.push_back(std::to_string(p->commandId) + ":" + std::to_string(p->message));
    auto it = g_onMessage.find(p->commandId);
    if (it != g_onMessage.end())
        it->second(context, p);
}

int g_executed = 0;
bool Execute(CKOR*, OV_PARAM*)
{
    ++g_executed;
    return true;
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_onMessage.clear();
        g_heard.clear();
        g_executed = 0;
    }

    uint32_t Add(const char* key, uint32_t behaviour = 0, uint32_t state = 4, bool listens = false,
                 uint32_t bufferSize = 0)
    {
        OV_FUNCTION_IDENTIFY r = MakeRecord(key, behaviour, state);
        r.execute = &Execute;
        if (listens)
            r.onMessage = &Listen;
        r.dataBufferSize = bufferSize;
        return fn().RegisterFunction(nullptr, &r, 0);
    }

    CFunctionsList& fn() { return app.Functions(); }

    FakeApp app;
};

TEST_F(Registry, IdsIndicesAndLookups)
{
    const uint32_t a = Add("Alpha");
    const uint32_t b = Add("Beta");
    const uint32_t a2 = Add("ALPHA");
    EXPECT_EQ(a, 10000u);
    EXPECT_EQ(b, 10001u);
    EXPECT_EQ(fn().GetCount(), 3);
    // Keys compare without case; the first registered wins.
    EXPECT_EQ(fn().GetFuncIndexByName("alpha"), 0);
    EXPECT_EQ(fn().GetFunctionIDByIndex(2), static_cast<int>(a2));
    EXPECT_EQ(fn().GetFuncIndexByID(b), 1);
    EXPECT_EQ(fn().GetFuncIndex(&Execute), 0);
    EXPECT_EQ(fn().GetFunctionID(&Execute), static_cast<int>(a));
    // Lookups of what is not there.
    EXPECT_EQ(fn().GetFuncIndexByName("Gamma"), -1);
    EXPECT_EQ(fn().GetFuncIndexByName(nullptr), -1);
    EXPECT_EQ(fn().GetFuncIndexByID(99), -1);
    EXPECT_EQ(fn().GetFunctionIDByIndex(3), -1);
    EXPECT_EQ(fn().GetFunctionIDByIndex(-1), -1);
    EXPECT_EQ(fn().GetFuncIndex(&Listen), -1);
    EXPECT_EQ(fn().GetFunctionIDByName("Gamma"), -1);
    EXPECT_EQ(fn().GetFuncDescriptionByName("Gamma"), nullptr);
    OV_FUNCTION_IDENTIFY r;
    std::memset(&r, 0x11, sizeof(r));
    EXPECT_EQ(fn().GetFunctionInfo(3, &r), -1);
    EXPECT_EQ(r.state, 0x11111111u);   // untouched
    EXPECT_EQ(fn().GetNumHistoryActive(0), -1);
    EXPECT_EQ(fn().UnregisterFunction(12345), 0);
    EXPECT_FALSE(fn().DoFunction(3, nullptr, 0));
    EXPECT_FALSE(fn().DoFunction(-1, nullptr, 0));
    EXPECT_EQ(g_executed, 0);
    // Silent registrations write no log line.
    EXPECT_TRUE(app.eventLog.empty());
}

TEST_F(Registry, DataBufferIsZeroedStableAndOutlivesItsCommand)
{
    const uint32_t none = Add("None");
    const uint32_t some = Add("Some", 0, 4, false, 32);
    OV_FUNCTION_IDENTIFY r;
    ASSERT_EQ(fn().GetFunctionInfo(fn().GetFuncIndexByID(none), &r), 1);
    EXPECT_EQ(r.dataBuffer, nullptr);
    ASSERT_EQ(fn().GetFunctionInfo(fn().GetFuncIndexByID(some), &r), 1);
    auto* buffer = static_cast<uint8_t*>(r.dataBuffer);
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(buffer[i], 0);
    buffer[31] = 9;
    fn().DoFunction(fn().GetFuncIndexByID(some), nullptr, 0);
    ASSERT_EQ(fn().GetFunctionInfo(fn().GetFuncIndexByID(some), &r), 1);
    EXPECT_EQ(r.dataBuffer, buffer);
    // A job that still runs may hold the block: it stays valid until the registry goes.
    ASSERT_EQ(fn().UnregisterFunction(some), 1);
    buffer[0] = 1;
    EXPECT_EQ(buffer[31], 9);
}

TEST_F(Registry, UnregisteringRenumbersEverything)
{
    Add("A");
    const uint32_t b = Add("B");
    const uint32_t c = Add("C");
    const uint32_t d = Add("DefaultFunction", OV_BEHAVIOUR_TOOL, 4, true);
    fn().SetFunctionDefaultIndex(fn().FindDefaultFunction());
    ASSERT_EQ(fn().GetFunctionDefault(), 3);
    auto run = [&](uint32_t id) { fn().DoFunction(fn().GetFuncIndexByID(id), nullptr, 0); };
    // Only commands registered with a log line (and tools) enter the recent list.
    OV_FUNCTION_IDENTIFY r = MakeRecord("E");
    r.execute = &Execute;
    const uint32_t e = fn().RegisterFunction(nullptr, &r, 1);
    r = MakeRecord("F");
    r.execute = &Execute;
    const uint32_t f = fn().RegisterFunction(nullptr, &r, 1);
    run(e);
    run(f);
    run(e);
    // The first run also restored the default tool. The list holds E twice.
    std::vector<int> recent;
    for (int i = 0; i < fn().GetHistoryActiveCount(); ++i)
        recent.push_back(fn().GetNumHistoryActive(i));
    EXPECT_EQ(recent, (std::vector<int>{4, 5, 3, 4}));   // E, F, DefaultFunction, E

    // Removing B (index 1) shifts everything above it down by one, the default included.
    ASSERT_EQ(fn().UnregisterFunction(b), 1);
    EXPECT_EQ(app.released, (std::vector<unsigned int>{b}));
    EXPECT_EQ(fn().GetFuncIndexByID(c), 1);
    EXPECT_EQ(fn().GetFuncIndexByName("C"), 1);
    EXPECT_EQ(fn().GetFuncIndexByID(d), 2);
    EXPECT_EQ(fn().GetFunctionDefault(), 2);
    EXPECT_EQ(fn().GetFuncIndexByID(e), 3);
    for (int i = 0; i < fn().GetCount(); ++i)
        EXPECT_EQ(fn().GetEntry(i)->ownIndex, i);
    recent.clear();
    for (int i = 0; i < fn().GetHistoryActiveCount(); ++i)
        recent.push_back(fn().GetNumHistoryActive(i));
    EXPECT_EQ(recent, (std::vector<int>{3, 4, 2, 3}));

    // Removing E removes every copy of it from the recent list.
    ASSERT_EQ(fn().UnregisterFunction(e), 1);
    recent.clear();
    for (int i = 0; i < fn().GetHistoryActiveCount(); ++i)
        recent.push_back(fn().GetNumHistoryActive(i));
    EXPECT_EQ(recent, (std::vector<int>{3, 2}));   // F (now index 3), DefaultFunction
    EXPECT_EQ(fn().GetEntry(3)->key, "F");

    // Removing the default itself leaves no default, and the default tool runs nothing.
    ASSERT_EQ(fn().UnregisterFunction(d), 1);
    EXPECT_EQ(fn().GetFunctionDefault(), -1);
    const int before = g_executed;
    EXPECT_EQ(fn().SetFunctionDefault(), -1);
    EXPECT_EQ(g_executed, before);
}

TEST_F(Registry, DefaultToolRunsTheRightCommandAfterARemoval)
{
    const uint32_t first = Add("First");
    Add("DefaultFunction", OV_BEHAVIOUR_TOOL, 4, true);
    fn().SetFunctionDefaultIndex(1);
    ASSERT_EQ(fn().UnregisterFunction(first), 1);
    EXPECT_EQ(fn().SetFunctionDefault(), 0);
    EXPECT_EQ(fn().GetEntry(0)->state, 7u);
    EXPECT_EQ(fn().IsFunctionDefaultActive(), 1);
}

TEST_F(Registry, RunningTheDefaultToolWhileItIsOnBringsItBack)
{
    Add("DefaultFunction", OV_BEHAVIOUR_TOOL, 4, true);
    fn().SetFunctionDefaultIndex(0);
    fn().SetFunctionDefault();
    ASSERT_EQ(fn().GetEntry(0)->state, 7u);
    ASSERT_EQ(fn().GetToolIndex(), 0);
    // The run switches the tool off (it is the current tool); with no tool left on, the
    // default tool is restored at once.
    g_executed = 0;
    EXPECT_TRUE(fn().DoFunction(0, nullptr, 0));
    EXPECT_EQ(fn().GetEntry(0)->state, 7u);
    EXPECT_EQ(fn().GetToolIndex(), 0);
    EXPECT_EQ(fn().IsFunctionDefaultActive(), 1);
    // Its own run with 2000016 and 2000011, then the restoring run with 2000011.
    EXPECT_EQ(g_executed, 3);
}

TEST_F(Registry, DefaultCommandThatDoesNotStayOnRunsOnce)
{
    // A plain command keyed "DefaultFunction" never becomes the current tool; restoring it
    // must not ask for itself again from inside its own run.
    Add("DefaultFunction");
    fn().SetFunctionDefaultIndex(0);
    fn().SetFunctionDefault();
    EXPECT_EQ(g_executed, 1);
}

TEST_F(Registry, ListenerSetAndCurrentTool)
{
    Add("Plain");
    Add("AlwaysListens", OV_BEHAVIOUR_LISTENS, 4, true);
    Add("OffListener", 0, 4, true);
    // A tool registered on becomes the current tool at once.
    Add("ToolOn", OV_BEHAVIOUR_TOOL, 7, true);
    EXPECT_EQ(fn().GetListeners(), (std::vector<int>{1, 3}));
    EXPECT_EQ(fn().GetToolIndex(), 3);
}

TEST_F(Registry, MessagesNestTheirBlocks)
{
    Add("L", OV_BEHAVIOUR_LISTENS, 4, true);
    EXPECT_EQ(fn().EnableMessages(0), 1);
    EXPECT_EQ(fn().EnableMessages(0), 1);
    EXPECT_EQ(fn().EnableMessages(1), 1);
    fn().SendMessageA(FNMSG_LAYER_CHANGED, 0, 0, nullptr);
    EXPECT_TRUE(g_heard.empty());
    EXPECT_EQ(fn().EnableMessages(1), 0);
    EXPECT_EQ(fn().EnableMessages(1), 0);   // never below 0
    fn().SendMessageA(FNMSG_LAYER_CHANGED, 0, 0, nullptr);
    EXPECT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(app.TakeTrace(), (std::vector<std::string>{"documents 2001003"}));
}

TEST_F(Registry, DeliveryWhileListenersChangeTheRegistry)
{
    const uint32_t selfRemover = Add("SelfRemover", OV_BEHAVIOUR_LISTENS, 4, true);
    const uint32_t neighbourRemover = Add("NeighbourRemover", OV_BEHAVIOUR_LISTENS, 4, true);
    const uint32_t neighbour = Add("Neighbour", OV_BEHAVIOUR_LISTENS, 4, true);
    const uint32_t registrar = Add("Registrar", OV_BEHAVIOUR_LISTENS, 4, true);
    const uint32_t last = Add("Last", OV_BEHAVIOUR_LISTENS, 4, true);
    uint32_t added = 0;
    g_onMessage[selfRemover] = [&](CKOR* ctx, OV_PARAM* p) {
        AppOf(ctx)->Functions().UnregisterFunction(p->commandId);
    };
    g_onMessage[neighbourRemover] = [&](CKOR* ctx, OV_PARAM*) {
        AppOf(ctx)->Functions().UnregisterFunction(neighbour);
    };
    g_onMessage[registrar] = [&](CKOR* ctx, OV_PARAM*) {
        OV_FUNCTION_IDENTIFY r = MakeRecord("Late", OV_BEHAVIOUR_LISTENS);
        r.onMessage = &Listen;
        added = AppOf(ctx)->Functions().RegisterFunction(nullptr, &r, 0);
    };
    fn().SendMessageA(FNMSG_LAYER_CHANGED, 1, 2, nullptr);
    // The removed neighbour is skipped, everyone else hears the message once, and a command
    // registered during delivery hears the next message only.
    const std::string msg = ":2001003";
    EXPECT_EQ(g_heard, (std::vector<std::string>{std::to_string(selfRemover) + msg,
                                                 std::to_string(neighbourRemover) + msg,
                                                 std::to_string(registrar) + msg, std::to_string(last) + msg}));
    EXPECT_EQ(fn().GetFuncIndexByID(selfRemover), -1);
    EXPECT_EQ(fn().GetFuncIndexByID(neighbour), -1);
    ASSERT_NE(added, 0u);
    g_heard.clear();
    g_onMessage.clear();
    fn().SendMessageA(FNMSG_LAYER_CHANGED, 1, 2, nullptr);
    EXPECT_EQ(g_heard.back(), std::to_string(added) + msg);
}

TEST_F(Registry, CommandRemovedByTheMessagesBeforeItsRunDoesNotRun)
{
    const uint32_t tool = Add("Tool", OV_BEHAVIOUR_TOOL, 4, true);
    const uint32_t victim = Add("Victim", OV_BEHAVIOUR_TOOL, 4, true);
    Add("Remover", OV_BEHAVIOUR_LISTENS, 4, true);
    const uint32_t remover = fn().GetEntry(2)->id;
    // Tool on, then running Victim deactivates Tool; a listener removes Victim on that news.
    ASSERT_TRUE(fn().DoFunction(fn().GetFuncIndexByID(tool), nullptr, 0));
    g_onMessage[remover] = [&](CKOR* ctx, OV_PARAM* p) {
        if (p->message == FNMSG_TOOL_DEACTIVATE)
            AppOf(ctx)->Functions().UnregisterFunction(victim);
    };
    const int executedBefore = g_executed;
    EXPECT_FALSE(fn().DoFunction(fn().GetFuncIndexByID(victim), nullptr, 0));
    // Only Tool's own deactivation ran.
    EXPECT_EQ(g_executed, executedBefore + 1);
    EXPECT_EQ(fn().GetEntry(fn().GetFuncIndexByID(tool))->state, 4u);
}

TEST_F(Registry, ToggleTwiceRestoresItsBits)
{
    const uint32_t t = Add("T", OV_BEHAVIOUR_TOGGLE, 4);
    const int i = fn().GetFuncIndexByID(t);
    fn().DoFunction(i, nullptr, 0);
    EXPECT_EQ(fn().GetEntry(i)->state, 7u);
    fn().DoFunction(i, nullptr, 0);
    EXPECT_EQ(fn().GetEntry(i)->state, 4u);
    // Bit 1 is flipped first and then copied to bit 0.
    const uint32_t odd = Add("Odd", OV_BEHAVIOUR_TOGGLE, 1);
    fn().DoFunction(fn().GetFuncIndexByID(odd), nullptr, 0);
    EXPECT_EQ(fn().GetEntry(fn().GetFuncIndexByID(odd))->state, 3u);
}

TEST_F(Registry, SetParamDefault)
{
    OV_PARAM p;
    std::memset(&p, 0x77, sizeof(p));
    fn().SetParamDefault(&p, FNMSG_TOOL_DEACTIVATE);
    EXPECT_EQ(p.object, nullptr);
    EXPECT_EQ(p.arguments, nullptr);
    EXPECT_EQ(p.message, FNMSG_TOOL_DEACTIVATE);
    EXPECT_EQ(p.wParam, 0);
    EXPECT_EQ(p.lParam, 0);
    EXPECT_EQ(p.commandId, 0u);
    EXPECT_EQ(p.dataBuffer, nullptr);
    EXPECT_EQ(p.callMode, OV_CALL_USER);
}

}  // namespace
