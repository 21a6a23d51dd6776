// The bars of the main frame for 256 registered commands (16 groups, menu paths two levels
// deep, a picture and a hot key each):
//   - building the menu bar, the toolbars and the shortcuts, beside a plain Qt build of the same
//     tree (QMenu::addAction, QToolBar::addAction, QAction::setShortcut); target at most 1.5;
//   - one command update pass over 256 toolbar buttons through the program's routing, beside a
//     loop of QAction::setEnabled that calls the same enable callbacks; target at most 2.
// Prints both ratios (our time over the anchor's).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolBar>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "context/CmdUI.h"
#include "controls/CommandImages.h"
#include "controls/ToolBar.h"
#include "registry/FunctionsList.h"
#include "shell/HotKeys.h"
#include "PlainMenu.h"
#include "shell/MainWindow.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "shell/ToolBars.h"
#include "support/ProgramSandbox.h"
#include "support/RateReporter.h"

namespace {

// HotKeyOf has letters up to Z for 350 commands; beyond that the key would leave the alphabet.
constexpr int kCommands = 256;
// With i % 16 for the menu and i % 3 for the submenu, 256 commands fill all 48 pairs, and each
// menu and each toolbar group gets 16 commands.
constexpr int kGroups = 16;

// A plain pointer for the benchmark functions; main owns the object and sets this before they run.
COrvApp* g_app = nullptr;
QImage g_picture;
// The ids that the registry returned, in the order of registration.
std::vector<uint32_t> g_ids;

// The enable callback of all the commands. It goes by the registered id, not the command's index,
// and gives its answer twice: in the CCmdUI for the program's routing and as the return value for
// the Qt loop.
bool EnableEven(CKOR*, CCmdUI* ui)
{
    const bool on = (ui->m_nID & 1u) == 0;
    ui->Enable(on);
    return on;
}

// The hot key of command i: one of seven modifier sets with F1 … F24 or a letter.
void HotKeyOf(int i, uint32_t& modifiers, uint32_t& key)
{
    // Remainder and quotient by 7 together identify i, so no two commands share a hot key. For i =
    // 200 the modifiers are 1 + 4 = 5 and k is 28, which gives the letter 'A' + 4 = 'E'.
    modifiers = static_cast<uint32_t>(1 + i % 7);
    const int k = i / 7;
    key = k < 24 ? static_cast<uint32_t>(0x70 + k) : static_cast<uint32_t>('A' + (k - 24));
}

// Needs g_app to be set and initialised, and fills g_ids, on which the program's benchmarks and
// the Qt update pass depend.
void RegisterCommands()
{
    CFunctionsList* functions = g_app->GetFunctionList();
    for (int i = 0; i < kCommands; ++i) {
        OV_FUNCTION_IDENTIFY r;
        // Zeroing the record leaves the fields not set below at zero.
        std::memset(&r, 0, sizeof(r));
        std::snprintf(r.name, sizeof(r.name), "Bench%03d", i);
        std::snprintf(r.caption, sizeof(r.caption), "Command %d", i);
        // The last part of the path is the command itself: i = 37 gives Menu 5, Sub 1, Command 37,
        // and the toolbar group is Group 5.
        std::snprintf(r.menuPath, sizeof(r.menuPath), "Menu %d\\Sub %d\\Command %d", i % kGroups, i % 3, i);
        std::snprintf(r.group, sizeof(r.group), "Group %d", i % kGroups);
        HotKeyOf(i, r.hotKeyModifiers, r.hotKey);
        r.execute = [](CKOR*, OV_PARAM*) { return true; };
        r.enable = &EnableEven;
        g_ids.push_back(functions->RegisterFunction(nullptr, &r, 0));
    }
}

// Rebuilds the bars on the program's one main frame in each iteration, so every pass after the
// first also pays for replacing the previous bars.
void BM_OrvBuildBars(benchmark::State& state)
{
    CMainFrame* frame = g_app->GetFrame();
    CFunctionsList* functions = g_app->GetFunctionList();
    for (auto _ : state) {
        frame->GetMenu()->LoadDefaultMenu(frame->menuBar(), functions);
        // The commands' pictures, as their plug-ins' bitmaps would give them (after the menu,
        // which starts the list afresh: the menu entries go without, on both sides).
        for (uint32_t id : g_ids)
            ov::CommandImages::Bind(id, ov::CommandImages::Add(g_picture));
        frame->GetToolBars()->Init(frame);
        frame->GetHotKeys()->SetDefaults(1);
        benchmark::DoNotOptimize(frame->GetAccelerators()->Shortcuts().size());
    }
    // One item is one whole build, so the rate is builds per second and main can invert it into a
    // ratio of times.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OrvBuildBars)->Unit(benchmark::kMillisecond);

// Builds the same tree with the Qt calls alone, in a window of its own. The window and the icon
// are made once, outside the time.
void BM_QtBuildBars(benchmark::State& state)
{
    QMainWindow window;
    const QIcon icon(QPixmap::fromImage(g_picture));
    for (auto _ : state) {
        // Removes the previous pass's menus and toolbars, so the tree does not grow. findChildren
        // returns a separate list, which makes deleting the bars while walking it possible.
        window.menuBar()->clear();
        for (QToolBar* bar : window.findChildren<QToolBar*>())
            delete bar;
        // Menu 128 and the commands' paths.
        AddPlainMenu128(window.menuBar());
        // The lookups below insert a null pointer for a new name and fill it through a reference.
        // std::map keeps references valid when more entries are added, so m can still be used
        // after the lookup of s.
        std::map<QString, QMenu*> menus;
        std::map<QString, QToolBar*> bars;
        std::vector<QAction*> actions;
        for (int i = 0; i < kCommands; ++i) {
            const QString top = QStringLiteral("Menu %1").arg(i % kGroups);
            // The key includes the top menu, because Sub 1 occurs under each of the 16 menus and
            // needs its own QMenu there.
            const QString sub = top + QStringLiteral("\\Sub %1").arg(i % 3);
            QMenu*& m = menus[top];
            if (!m)
                m = window.menuBar()->addMenu(top);
            QMenu*& s = menus[sub];
            if (!s)
                s = m->addMenu(QStringLiteral("Sub %1").arg(i % 3));
            // The shortcut goes on the menu's action alone. The toolbar gets a second action
            // without one, since the same key on two active actions would be ambiguous to Qt.
            QAction* a = s->addAction(QStringLiteral("Command %1").arg(i));
            uint32_t modifiers = 0;
            uint32_t key = 0;
            HotKeyOf(i, modifiers, key);
            a->setShortcut(ov::HotKeySequence(modifiers, key));
            QToolBar*& bar = bars[QStringLiteral("Group %1").arg(i % kGroups)];
            if (!bar)
                bar = window.addToolBar(QStringLiteral("Group %1").arg(i % kGroups));
            bar->addAction(icon, QStringLiteral("Command %1").arg(i));
        }
        // The keys of the default table are added as actions of the window, in addition to the 256
        // of the commands.
        for (const OV_HOT_KEY& h : CHotKeyTable::DefaultTable())
            window.addAction(QStringLiteral("default"))->setShortcut(ov::HotKeySequence(h.modifiers, h.key));
        benchmark::DoNotOptimize(menus.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QtBuildBars)->Unit(benchmark::kMillisecond);

// The toolbar and its 256 buttons are made before the loop; timed is the pass in which every
// button's state goes through the frame's UpdateCommand.
void BM_OrvUpdatePass(benchmark::State& state)
{
    CMainFrame* frame = g_app->GetFrame();
    COV_ToolBar bar(frame->GetKor(), 0);
    for (uint32_t id : g_ids)
        bar.InsertButton(new COV_ToolBarButton(frame->GetKor(), id, QStringLiteral("c")));
    const auto update = [frame](CCmdUI* ui) { frame->UpdateCommand(ui); };
    for (auto _ : state)
        bar.UpdateCmdUI(update);
    state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_OrvUpdatePass);

// The callbacks are looked up from the ids beforehand, so the loop holds little more than the
// callback and setEnabled, the floor for an update pass.
void BM_QtUpdatePass(benchmark::State& state)
{
    CFunctionsList* functions = g_app->GetFunctionList();
    CKOR* kor = functions->GetContext();
    QToolBar bar;
    std::vector<std::pair<QAction*, OV_EnableProc>> actions;
    for (uint32_t id : g_ids) {
        QAction* a = bar.addAction(QStringLiteral("c"));
        a->setData(id);
        actions.emplace_back(a, functions->GetEntry(functions->GetFuncIndexByID(id))->enable);
    }
    for (auto _ : state)
        for (auto& [action, enable] : actions) {
            // A new CCmdUI per action carries the id to the callback; here the returned value
            // decides the state.
            CCmdUI ui(action->data().toUInt(), false);
            action->setEnabled(enable(kor, &ui));
        }
    state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_QtUpdatePass);

}  // namespace

int main(int argc, char** argv)
{
    ov::bench::ProgramSandbox box;
    QApplication qapp(argc, argv);
    box.Name();
    const QTemporaryDir& work = box.work;
    // Declared before both COrvApp objects, so the resources stay in place until after they are
    // destroyed.
    ov::ResourceModuleScope resources(ov::ProgramResources());
    {
        // A first, short-lived application object points the working directory at the sandbox's
        // temporary folder. It is gone before the real one is made, and InitInstance is not called
        // on it.
        COrvApp orv;
        orv.LoadSettings();
        orv.GetSettings().Item("Общие", "Рабочий каталог")->SetString(work.path().toUtf8().constData(), 0);
    }
    auto app = std::make_unique<COrvApp>();
    // Has to precede InitInstance, which is where the start-up takes place.
    app->SetShowSplash(false);
    app->InitInstance();
    g_app = app.get();
    g_picture = QImage(20, 20, QImage::Format_RGB32);
    g_picture.fill(Qt::darkCyan);
    // Comes after InitInstance and the setting of g_app, whose function list receives the
    // commands.
    RegisterCommands();

    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The reporter gives rates, so the ratio of times is the anchor's rate over ours: 100 builds
    // per second against 150 gives 1.5. If either benchmark did not run, the result is 0.
    const auto ratio = [&](const char* ours, const char* anchor) {
        reporter.Pair(ours, anchor);
        const double a = reporter.Rate(ours);
        const double b = reporter.Rate(anchor);
        return a > 0.0 && b > 0.0 ? b / a : 0.0;
    };
    std::printf("Menu bar, toolbars and shortcuts for 256 commands, time over plain Qt: %.3f (target at most 1.5)\n",
                ratio("BM_OrvBuildBars", "BM_QtBuildBars"));
    std::printf("Update pass over 256 buttons, time over QAction::setEnabled with the callbacks: %.3f (target at most 2)\n",
                ratio("BM_OrvUpdatePass", "BM_QtUpdatePass"));
    benchmark::Shutdown();
    // The pointer is cleared first and the program destroyed here, while the QApplication, the
    // resources and the sandbox still exist.
    g_app = nullptr;
    app.reset();
    return 0;
}
