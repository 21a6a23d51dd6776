// Macro storage beside Qt doing the same file work:
//  - Refresh of a group folder of 1,000 two-item macro files, read through the format registry
//    and the tests' macro plug-in, beside a QDirIterator walk that reads each file whole with
//    QFile::readAll;
//  - one recording step into a macro of 1,000 items (RecordCall with the macro's save through a
//    temporary file) beside QSaveFile writing the same bytes.
// Each pair prints the ratio of Qt's rate to ours, in real time: both sides wait for the disk.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "context/Arguments.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "registry/FunctionsList.h"
#include "registry/MacrosItem.h"
#include "registry/RegisterClasses.h"
#include "services/AppVariables.h"
#include "services/FileManager.h"
#include "shell/GroupMacros.h"
#include "shell/Macros.h"
#include "shell/ManagerMacros.h"
#include "support/RateReporter.h"

namespace {

// The arguments of one "Step" call: two 32-bit integers, which is where the fixed size of 8 bytes
// comes from. A third value would have to change both methods as well.
class StepArguments : public Ckor_Arguments {
public:
    int GetSerializeSize(void*, int) override { return 8; }
    int Serialize(void* buffer, int read) override
    {
        // Only a call with read at 0 and a real buffer copies the values out. A null buffer is a
        // question for the size, and a non-zero read leaves the values as they are; the answer is
        // 8 each time.
        if (buffer && !read)
            std::memcpy(buffer, values, 8);
        return 8;
    }
    int32_t values[2] = {1, 2};
};

bool StepExecute(CKOR*, OV_PARAM*)
{
    return true;
}

// The application object the macro code runs against. The format registry, function list, macro
// manager and variables are real; messages, the wait cursor and the event log are empty stubs, so
// they add next to nothing to the timings. Each instance has a temporary user folder of its own.
class BenchApp : public Ckor_MainApp {
public:
    BenchApp()
        : classes(this)
    {
        files.Init(this);
        functions = std::make_unique<CFunctionsList>(this);
        macros = std::make_unique<COV_ManagerMacros>(this);
        variables.SetPathCurrentUser(user.path().toStdString());
        // RTLD_NOW resolves the plug-in's functions here, so one that cannot be linked gives a
        // null handle at once and not a failure inside a timed loop. RefreshFolder, RecordStep and
        // QtSaveStep test the handle and skip their run when it is null.
        module = dlopen(OV_FIXTURE_LIB_DIR "/fmt_macros.so", RTLD_NOW | RTLD_LOCAL);
        if (module)
            files.ReadModuleFormats(module, GetKor());
        OV_FUNCTION_IDENTIFY record;
        // The fields not set below must read as 0 or null, not as what was on the stack.
        std::memset(&record, 0, sizeof(record));
        // MakeMacro's items and the RecordCall in RecordStep refer to the command by this string,
        // so it has to stay the same in all three places.
        std::strcpy(record.name, "Step");
        std::strcpy(record.caption, "Step");
        record.flags = OV_FLAG_RECORD_MACRO;
        record.state = 4;
        record.execute = &StepExecute;
        functions->RegisterFunction(nullptr, &record, 0);
    }
    ~BenchApp() override
    {
        // The order matters: the macro manager goes before the function list, and the registry
        // drops its formats before dlclose unmaps the code they came from.
        macros.reset();
        functions.reset();
        files.CloseAll();
        files.RemoveAll();
        if (module)
            dlclose(module);
    }

    Ckor_fncFunctions* GetFncFunctions() override { return functions.get(); }
    Ckor_MainFrame* GetMainFrame() override { return nullptr; }
    Ckor_ManagerMacros* GetManagerMacros() override { return macros.get(); }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    // Counts up before returning, so the first number handed out is 1001 and none repeats within
    // an instance.
    unsigned int GetID(const char*, int) override { return ++nextId; }
    void ReleaseID(unsigned int, const char*) override {}
    void SendMessageToFunctions(uint32_t, intptr_t, intptr_t, void*) override {}
    void SendMessageToDocuments(uint32_t, intptr_t, intptr_t, void*) override {}
    void WaitCursor(int) override {}
    void AddEventLogLine(const std::string&) override {}
    Ckor_FileManager* GetFileManager() override { return &files; }
    Ckor_AppVariables* GetAppVariables() override { return &variables; }

    COV_GroupMacros& Root() { return *static_cast<COV_GroupMacros*>(macros->GetRootGroup()); }

    // Declared first and so destroyed last: the folder is deleted from disk only after the other
    // members are gone.
    QTemporaryDir user;
    CRegisterClasses classes;
    CFileManager files;
    Ckor_AppVariables variables;
    std::unique_ptr<CFunctionsList> functions;
    std::unique_ptr<COV_ManagerMacros> macros;
    void* module = nullptr;
    unsigned int nextId = 1000;

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return &classes; }
};

// A saved macro of `count` items of the "Step" command.
Ckor_Macros* MakeMacro(BenchApp& app, Ckor_GroupMacros* group, const std::string& name, int count)
{
    Ckor_Macros* macro = group->CreateMacros(name);
    if (!macro)
        return nullptr;
    StepArguments arguments;
    // Null stands for no predecessor. Each later item goes behind the one before it, so with a
    // count of 2 item 0 is inserted after null and item 1 after item 0, and the macro keeps the
    // order of the loop.
    Ckor_MacrosItem* after = nullptr;
    for (int i = 0; i < count; ++i) {
        arguments.values[0] = i;
        auto* item = new COV_MacrosItem("Step", &arguments, macro, "Step", 1, &app);
        macro->InsertItem(item, after);
        after = item;
    }
    // Callers get null both when the macro could not be created and when it could not be saved, so
    // a non-null result has been saved.
    return macro->Save() ? macro : nullptr;
}

constexpr int kFiles = 1000;

// One app with a folder of 1,000 two-item macros, made once.
BenchApp& FolderApp()
{
    static BenchApp app;
    static bool made = false;
    if (!made) {
        // Set before the work, so a failed attempt is not repeated on the next call. MakeMacro's
        // results are not looked at here; a shortfall shows up when the benchmarks compare their
        // counts with kFiles.
        made = true;
        if (Ckor_GroupMacros* group = app.Root().CreateGroup("Refresh"))
            for (int i = 0; i < kFiles; ++i)
                MakeMacro(app, group, "Macro " + std::to_string(i), 2);
    }
    return app;
}

void RefreshFolder(benchmark::State& state)
{
    BenchApp& app = FolderApp();
    if (!app.module) {
        state.SkipWithError("fmt_macros.so is not built (configure with the tests)");
        return;
    }
    // A second group object over the folder that FolderApp filled, so the macros counted below
    // come from Refresh and not from the objects that created them.
    COV_GroupMacros group(app.macros.get(), &app.Root(), "Refresh");
    for (auto _ : state) {
        group.Refresh();
        // Checked on every pass, which also catches a Refresh that adds to its old list: the
        // second pass would then count 2000.
        if (group.GetCount() != kFiles) {
            state.SkipWithError("not every macro was read");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void QtReadFolder(benchmark::State& state)
{
    BenchApp& app = FolderApp();
    const QString folder = QString::fromStdString(app.Root().GetPath() + "/Refresh");
    qint64 bytes = 0;
    for (auto _ : state) {
        int files = 0;
        // Directories are listed but not entered. QFile cannot open one for reading, so it would
        // not be counted as a file.
        QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) {
                bytes += file.readAll().size();
                ++files;
            }
        }
        benchmark::DoNotOptimize(bytes);
        if (files != kFiles) {
            state.SkipWithError("not every file was read");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void RecordStep(benchmark::State& state)
{
    BenchApp app;
    if (!app.module) {
        state.SkipWithError("fmt_macros.so is not built (configure with the tests)");
        return;
    }
    Ckor_Macros* macro = MakeMacro(app, &app.Root(), "Recorded", 1000);
    if (!macro) {
        state.SkipWithError("the macro could not be saved");
        return;
    }
    StepArguments arguments;
    // Recording has to be on before the loop, since RecordCall is given only the command and its
    // arguments, not the macro.
    app.macros->StartRecord(macro, nullptr);
    for (auto _ : state) {
        app.macros->RecordCall("Step", &arguments);
        // The removal stays outside the timing. Positions count from 0, so the 1,000 prepared
        // items are at 0 to 999 and the recorded one is at 1000. Without the removal the macro
        // would grow by one item a step and later steps would save more than earlier ones.
        state.PauseTiming();
        // Back to 1,000 items, without a save; the next step goes to the end again.
        macro->RemoveItem(macro->GetAt(1000));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

void QtSaveStep(benchmark::State& state)
{
    BenchApp app;
    if (!app.module) {
        state.SkipWithError("fmt_macros.so is not built (configure with the tests)");
        return;
    }
    Ckor_Macros* macro = MakeMacro(app, &app.Root(), "Recorded", 1000);
    if (!macro) {
        state.SkipWithError("the macro could not be saved");
        return;
    }
    // The first call, without a buffer, only gives the size; the second fills the bytes. Both
    // happen once, before the loop, so the timing covers Qt's file work and not the serializing.
    QByteArray bytes(macro->Serialize(nullptr, 0), '\0');
    macro->Serialize(bytes.data(), 0);
    const QString path = QString::fromStdString(static_cast<COV_Macros*>(macro)->GetPath());
    for (auto _ : state) {
        QSaveFile file(path);
        // Nothing reaches the macro's path until commit, which puts the finished temporary file in
        // its place; a failure before that leaves the old file alone.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            state.SkipWithError("QSaveFile failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// UseRealTime adds "/real_time" to the reported name. The look-ups in main spell out the full
// names, so a change here must be made there too.
BENCHMARK(RefreshFolder)->Name("Refresh_1000_macro_files")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QtReadFolder)->Name("QDirIterator_readAll_1000_files")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RecordStep)->Name("RecordCall_into_1000_items")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(QtSaveStep)->Name("QSaveFile_same_bytes")->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Takes the names as the reporter knows them and divides Qt's rate by ours: 3000 files per
    // second against 1500 prints 2.000, meaning that Qt is twice as fast. If either rate is not
    // above 0, nothing is printed and nothing is divided by zero.
    const auto ratio = [&](const char* qt, const char* ours, const char* what) {
        reporter.Pair(ours, qt);
        const double a = reporter.Rate(qt);
        const double b = reporter.Rate(ours);
        if (a > 0 && b > 0)
            std::printf("%s, Qt over ours: %.3f\n", what, a / b);
    };
    std::printf("\n");
    ratio("QDirIterator_readAll_1000_files/real_time", "Refresh_1000_macro_files/real_time", "files per second");
    ratio("QSaveFile_same_bytes/real_time", "RecordCall_into_1000_items/real_time", "saves per second");
    benchmark::Shutdown();
    return 0;
}
