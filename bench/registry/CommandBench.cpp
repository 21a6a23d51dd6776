// Function messages and command runs beside Qt, which does the same jobs: one message to 50
// listeners against one signal emitted to 50 direct-connected slots with the same four values,
// and a run of a plain command against QAction::trigger with one slot. The ratio of times per
// delivered call (ours / Qt) is printed at the end.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QGuiApplication>
#include <QObject>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "registry/FunctionsList.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "registry/RegisterClasses.h"
#include "support/RateReporter.h"

namespace {

// Measures how long one delivered call takes through the function list and through Qt's signals
// and actions, and prints each pair as a ratio of times. Each registry run builds its own
// BenchApp, registers records made by Record, and then sends messages or runs the command in the
// loop; the Qt runs connect lambdas that do similar additions. The receivers add into the shared
// g_sink, which main reads at the end.
constexpr int kListeners = 50;
// The receivers add to this and main prints its low bit, so the calls have a visible result and
// cannot be dropped as dead work.
intptr_t g_sink = 0;

class BenchFrame : public Ckor_MainFrame {
public:
    Ckor_MainApp* app = nullptr;
    Ckor_MainApp* GetApp() override { return app; }
};

// The least application the registry needs: ids, and nowhere for documents to go.
class BenchApp : public Ckor_MainApp {
public:
    BenchApp()
        : classes(this)
    {
        // The list is built last, with frame.app and classes already in place for any call back
        // into the application; until make_unique returns, GetFncFunctions gives null.
        frame.app = this;
        functions = std::make_unique<CFunctionsList>(this);
    }
    Ckor_fncFunctions* GetFncFunctions() override { return functions.get(); }
    Ckor_MainFrame* GetMainFrame() override { return &frame; }
    Ckor_ManagerMacros* GetManagerMacros() override { return nullptr; }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    // The name is ignored: each call takes the next number from 10000 up, so asking twice for one
    // name gives two ids.
    unsigned int GetID(const char*, int) override { return nextId++; }
    void ReleaseID(unsigned int, const char*) override {}
    void SendMessageToFunctions(uint32_t m, intptr_t w1, intptr_t w2, void* o) override
    {
        functions->SendMessageA(m, w1, w2, o);
    }
    void SendMessageToDocuments(uint32_t, intptr_t, intptr_t, void*) override {}
    void WaitCursor(int) override {}
    void AddEventLogLine(const std::string&) override {}

    BenchFrame frame;
    CRegisterClasses classes;
    std::unique_ptr<CFunctionsList> functions;
    unsigned int nextId = 10000;

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return &classes; }
};

void Listen(CKOR*, OV_PARAM* p)
{
    g_sink += p->message + p->wParam + p->lParam + reinterpret_cast<intptr_t>(p->object);
}

bool Execute(CKOR*, OV_PARAM* p)
{
    g_sink += p->message;
    return true;
}

OV_FUNCTION_IDENTIFY Record(const std::string& key, uint32_t behaviour)
{
    OV_FUNCTION_IDENTIFY r;
    // Zeroing leaves the callbacks the caller does not set null and provides the terminator:
    // strncpy writes at most size - 1 bytes, so a longer key is cut but still ends in zero.
    std::memset(&r, 0, sizeof(r));
    std::strncpy(r.name, key.c_str(), sizeof(r.name) - 1);
    r.behaviour = behaviour;
    r.state = 4;
    return r;
}

void Registry_Message50(benchmark::State& state)
{
    BenchApp app;
    for (int i = 0; i < kListeners; ++i) {
        OV_FUNCTION_IDENTIFY r = Record("Listener" + std::to_string(i), OV_BEHAVIOUR_LISTENS);
        r.onMessage = &Listen;
        app.functions->RegisterFunction(nullptr, &r, 0);
    }
    int object = 0;
    for (auto _ : state)
        app.functions->SendMessageA(FNMSG_LAYER_CHANGED, 1, 2, &object);
    // Counts deliveries, not messages: 1000 iterations are 50,000 calls, the same unit as in
    // Qt_Signal50.
    state.SetItemsProcessed(state.iterations() * kListeners);
}

// moc generates the body of the signal, so the build needs the include of CommandBench.moc at the
// end.
class Emitter : public QObject {
    Q_OBJECT
signals:
    void message(uint32_t message, intptr_t wParam, intptr_t lParam, void* object);
};

void Qt_Signal50(benchmark::State& state)
{
    Emitter emitter;
    std::vector<std::unique_ptr<QObject>> receivers;
    for (int i = 0; i < kListeners; ++i) {
        receivers.push_back(std::make_unique<QObject>());
        // A direct connection runs the lambda inside emit on the same thread, so no event loop is
        // needed and the whole delivery falls inside the timing.
        QObject::connect(
            &emitter, &Emitter::message, receivers.back().get(),
            [](uint32_t m, intptr_t w1, intptr_t w2, void* o) { g_sink += m + w1 + w2 + reinterpret_cast<intptr_t>(o); },
            Qt::DirectConnection);
    }
    int object = 0;
    for (auto _ : state)
        emit emitter.message(FNMSG_LAYER_CHANGED, 1, 2, &object);
    state.SetItemsProcessed(state.iterations() * kListeners);
}

void Registry_DoFunction(benchmark::State& state)
{
    BenchApp app;
    OV_FUNCTION_IDENTIFY r = Record("Plain", OV_BEHAVIOUR_COMMAND);
    r.execute = &Execute;
    app.functions->RegisterFunction(nullptr, &r, 0);
    for (auto _ : state)
        app.functions->DoFunction(0, nullptr, 0);
    state.SetItemsProcessed(state.iterations());
}

void Qt_ActionTrigger(benchmark::State& state)
{
    QAction action;
    QObject receiver;
    QObject::connect(&action, &QAction::triggered, &receiver, [](bool) { g_sink += 1; });
    for (auto _ : state)
        action.trigger();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Registry_Message50);
BENCHMARK(Qt_Signal50);
BENCHMARK(Registry_DoFunction);
BENCHMARK(Qt_ActionTrigger);

const std::pair<const char*, const char*> kPairs[] = {
    {"Registry_Message50", "Qt_Signal50"},
    {"Registry_DoFunction", "Qt_ActionTrigger"},
};

void PrintRatios(const ov::bench::RateReporter& reporter)
{
    for (const auto& [ours, anchor] : kPairs)
        reporter.Pair(ours, anchor);
    std::printf("\nTime per delivered call, ours / Qt:\n");
    for (const auto& [ours, anchor] : kPairs) {
        if (!reporter.HasRate(ours) || !reporter.HasRate(anchor))
            continue;
        // Turns calls per second into nanoseconds per call: 2e8 per second is 5 ns. The ratio is
        // of times, so below 1.0 means the registry is faster.
        const double oursNs = 1e9 / reporter.Rate(ours);
        const double anchorNs = 1e9 / reporter.Rate(anchor);
        std::printf("  %-22s %-18s %8.1f ns / %8.1f ns = %.2f\n", ours, anchor, oursNs, anchorNs, oursNs / anchorNs);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to be set before QGuiApplication is built, which picks its platform plug-in then;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    std::printf("(%ld)\n", static_cast<long>(g_sink & 1));
    return 0;
}

#include "CommandBench.moc"
