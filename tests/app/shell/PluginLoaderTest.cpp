// Loading the plug-ins of a LIB folder at start-up: which modules are kept, what the event log
// says, the commands of function plug-ins, the formats of format plug-ins, and the unloading of
// rejected modules as the dynamic loader reports it.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <dlfcn.h>

#include "ShellFakeApp.h"
#include "ShellTestSupport.h"
#include "platform/Cp1251.h"
#include "shell/Config.h"
#include "shell/EventLog.h"
#include "shell/PluginLoader.h"
#include "shell/PluginModules.h"
#include "shell/ProgramStrings.h"

namespace {

QString LoaderFixture(const char* name)
{
    return QDir(QStringLiteral(OV_FIXTURE_LIB_DIR)).absoluteFilePath(QString::fromLatin1(name));
}

// A working folder whose LIB holds the given fixtures.
QString MakeWorkFolder(const QTemporaryDir& tmp, std::initializer_list<const char*> names)
{
    QDir work(tmp.path());
    // mkpath makes both levels at once. The result is the folder above LIB, because that is what
    // the working folder setting and PluginFolder take.
    work.mkpath(QStringLiteral("work/LIB"));
    for (const char* name : names)
        QFile::copy(LoaderFixture(name), tmp.path() + "/work/LIB/" + QString::fromLatin1(name));
    return tmp.path() + "/work";
}

// Three of these are kept: fmt_probe.so, px_probe.so and px_manyfuncs.so. The other two open as
// libraries but are rejected, so the counts below split five into three and two.
const char* const kFive[] = {"fmt_probe.so", "px_probe.so", "plain_library.so", "px_probe_wrongcode.so",
                             "px_manyfuncs.so"};

}  // namespace

TEST(PluginLoader, KeepsThreeOfFiveReadsTheirCommandsAndFormatsAndLogsEverything)
{
    TempUserData data;
    QTemporaryDir tmp;
    const QString work = MakeWorkFolder(tmp, {kFive[0], kFive[1], kFive[2], kFive[3], kFive[4]});

    // The application and its function list take the program's texts.
    ov::ResourceModuleScope resources(ov::ProgramResources());
    ShellFakeApp app;
    COV_Config config;
    config.SetApp(&app);
    config.Load(0);
    // The modules are looked for in LIB under this setting, not under applicationPath: the log
    // names /opt/orvanta/LIB as the libraries path, yet the Load lines carry the working folder.
    config.Item("Общие", "Рабочий каталог")->SetString(work.toUtf8().constData(), 0);
    app.attributes = &config;
    CPluginModules modules;
    CEventLog eventLog;
    // Lines that reach the application's sink go into the same event log that the loader writes
    // to, so one file shows both.
    app.eventLogSink = [&](const std::string& line) { eventLog.AddLine(line); };

    CFileManager files;
    files.Init(&app);
    app.files = &files;
    int cleared = 0;
    std::vector<void*> formatModules;
    ov::PluginLoading loading;
    loading.app = &app;
    loading.modules = &modules;
    loading.functions = app.functions.get();
    loading.eventLog = &eventLog;
    loading.settings = &config;
    loading.applicationPath = "/opt/orvanta";
    loading.presetsPath = "/opt/orvanta/Presets";
    loading.commonUsersPath = "/usr/share/Telvora/Orvanta";
    // The callbacks hold references to locals, which must outlive both LoadPlugins calls. This one
    // empties the registry and must run once for each load, or the second load would add the
    // formats again.
    loading.clearFormats = [&] {
        ++cleared;
        files.RemoveAll();
    };
    // Runs for the format plug-in alone: three modules are kept, but just one handle is collected.
    // The context must be the function list's own.
    loading.readFormats = [&](void* module, CKOR* context) {
        formatModules.push_back(module);
        EXPECT_EQ(context, app.functions->GetContext());
        files.ReadModuleFormats(module, context);
    };
    std::vector<std::string> splash;
    loading.progress = [&](const std::string& text) { splash.push_back(text); };
    ov::LoadPlugins(loading);

    ASSERT_EQ(modules.Modules().size(), 3u);
    EXPECT_EQ(cleared, 1);
    ASSERT_EQ(formatModules.size(), 1u);
    // Looking the counter up through the collected handle reaches the very instance that was
    // loaded, so it tells how often this module was asked for its formats.
    auto calls = reinterpret_cast<int (*)()>(dlsym(formatModules[0], "fmt_probe_get_formats_calls"));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(), 1);
    // The format plug-in's formats are in the registry, bound to it.
    ASSERT_EQ(files.GetFormatCount(), 2);
    EXPECT_EQ(files.GetFormat(0)->extension, "prb");
    EXPECT_EQ(files.GetFormat(0)->module, formatModules[0]);
    EXPECT_EQ(files.GetFormat(1)->module, formatModules[0]);
    // Progress is told for rejected modules too, hence five texts and not three.
    EXPECT_EQ(splash.size(), 5u);
    // rfind with a start position of 0 can match only at the beginning, so this is a test for the
    // prefix.
    EXPECT_EQ(splash.front().rfind("Загрузка :    ", 0), 0u);

    // The module that claims 1000 records gets the 256 the buffer holds.
    EXPECT_EQ(app.functions->GetCount(), 256);
    // All 256 commands come from px_manyfuncs.so, so the other two kept modules add none and the
    // last key sits at index 255.
    EXPECT_EQ(app.functions->GetFuncIndexByName("Many255"), 255);

    ASSERT_EQ(QString::fromStdString(eventLog.GetPath()), data.ProductFolder() + "/fnc_eventlog.htm");
    // The test reads the log from disk, so pending lines have to be written out first. The file is
    // in Windows-1251 and is turned into UTF-8 to compare with the literals.
    eventLog.Flush();
    const std::string log = ov::Cp1251ToUtf8(ReadAll(data.ProductFolder() + "/fnc_eventlog.htm").toStdString());
    // The search moves on by one character after a hit, so overlapping matches count separately:
    // "aa" is found twice in "aaa".
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("    - Ok.    "), 3u);
    EXPECT_EQ(count("- False,  not fancy dll."), 2u);
    EXPECT_EQ(count("Load     - " + work.toStdString() + "/LIB/"), 5u);
    EXPECT_EQ(count("Application path: /opt/orvanta    "), 1u);
    EXPECT_EQ(count("Libraries (.dll) path: /opt/orvanta/LIB    "), 1u);
    EXPECT_EQ(count("Application presets path: /opt/orvanta/Presets"), 1u);
    EXPECT_EQ(count("Common users path: /usr/share/Telvora/Orvanta"), 1u);
    // The four trailing spaces pin the match to the end of a rule, so a longer run of dashes would
    // still count once.
    EXPECT_EQ(count(std::string(93, '-') + "    "), 2u);
    EXPECT_EQ(count("announces 1000 functions; only 256 are read."), 1u);
    EXPECT_EQ(count("    Init  function    -  Many 0 [Many000]  type:0 id:"), 1u);
    // Every kept module's path is written after the second rule.
    const size_t rule = log.rfind(std::string(93, '-'));
    for (const char* kept : {"fmt_probe.so", "px_probe.so", "px_manyfuncs.so"})
        EXPECT_NE(log.find(work.toStdString() + "/LIB/" + kept + "    ", rule), std::string::npos) << kept;

    // Loading again starts from scratch.
    ov::LoadPlugins(loading);
    EXPECT_EQ(modules.Modules().size(), 3u);
    EXPECT_EQ(app.functions->GetCount(), 256);
    EXPECT_EQ(cleared, 2);
    EXPECT_EQ(files.GetFormatCount(), 2);
}

TEST(PluginLoader, AModuleThatFillsNothingIsRejected)
{
    QTemporaryDir tmp;
    const QString work = MakeWorkFolder(tmp, {"px_silent.so"});
    std::vector<std::string> log;
    CPluginModules modules;
    modules.SetLog([&](const std::string& line) { log.push_back(line); });
    // Drives the module list directly, without a context or an event log. One file in the folder
    // must give exactly one line.
    modules.LoadFolder(nullptr, CPluginModules::PluginFolder(work.toStdString()));
    EXPECT_TRUE(modules.Modules().empty());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("px_silent.so    - False,  not fancy dll."), std::string::npos) << log[0];
}

TEST(PluginLoader, ADamagedSettingsFileIsToldInTheNewLog)
{
    TempUserData data;
    QDir().mkpath(data.ProductFolder());
    // The length is given because the text contains zero bytes; without it the array would end
    // after "FNC". The bytes add up as 3 + 1 + 4 + 1 + 3 = 12.
    WriteAll(data.ProductFolder() + "/Orvanta.cfg", QByteArray("FNC\0ATTR\5\0\0\0", 12));
    ShellFakeApp app;
    COV_Config config;
    config.SetApp(&app);
    // The settings are read before the event log object exists, so the damage can be reported only
    // later, when LoadPlugins is handed both.
    config.Load(0);
    CEventLog eventLog;
    ov::PluginLoading loading;
    loading.app = &app;
    loading.eventLog = &eventLog;
    loading.settings = &config;
    ov::LoadPlugins(loading);
    eventLog.Flush();
    const QByteArray log = ReadAll(data.ProductFolder() + "/fnc_eventlog.htm");
    EXPECT_TRUE(log.contains("Orvanta.cfg is damaged - defaults used."));
}

TEST(PluginLoader, DefaultToolIsFoundAndRunUnlessItIsOn)
{
    ShellFakeApp app;
    CFunctionsList& functions = *app.functions;
    // Static, because execute is a plain function pointer: the lambda assigned to it cannot
    // capture a local counter.
    static int runs = 0;
    auto record = [](const char* key, uint32_t state) {
        OV_FUNCTION_IDENTIFY r;
        // Clears the fields that are not set below, so that the list does not read leftover stack
        // bytes from the record.
        std::memset(&r, 0, sizeof(r));
        std::strcpy(r.name, key);
        r.state = state;
        r.execute = [](CKOR*, OV_PARAM*) {
            ++runs;
            return true;
        };
        return r;
    };
    // The key is found without regard to case; the first of two is the default.
    for (uint32_t state : {uint32_t(OV_STATE_REST), uint32_t(OV_STATE_ON)}) {
        runs = 0;
        // Takes index 0, so that a default of 1 proves the match was made by key and not by
        // position.
        const OV_FUNCTION_IDENTIFY other = record("Other", OV_STATE_REST);
        const OV_FUNCTION_IDENTIFY first = record("defaultfunction", state);
        const OV_FUNCTION_IDENTIFY second = record("DefaultFunction", OV_STATE_REST);
        functions.RegisterFunction(nullptr, &other, 0);
        functions.RegisterFunction(nullptr, &first, 0);
        functions.RegisterFunction(nullptr, &second, 0);
        functions.SetFunctionDefaultIndex(functions.FindDefaultFunction());
        EXPECT_EQ(functions.GetFunctionDefault(), 1);
        ov::RunDefaultFunction(functions);
        // A default tool that is already on must not be started again; one at rest has to run.
        if (state == OV_STATE_ON)
            EXPECT_EQ(runs, 0);
        else
            EXPECT_GE(runs, 1);

        // The reset empties the list and puts the default back to -1, after which running the
        // default must do nothing. It also leaves the list ready for the next state in the loop.
        ov::ResetFunctions(functions, &app);
        EXPECT_EQ(functions.GetCount(), 0);
        EXPECT_EQ(functions.GetFunctionDefault(), -1);
        runs = 0;
        ov::RunDefaultFunction(functions);
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(functions.GetContext()->GetApp(), &app);
    EXPECT_EQ(functions.GetContext()->GetMainFrame(), &app.frame);
}

TEST(PluginLoader, TheDynamicLoaderSeesEachModuleOpenedAndTheRejectedOnesUnloaded)
{
    QTemporaryDir tmp;
    const QString work = MakeWorkFolder(tmp, {kFive[0], kFive[1], kFive[2], kFive[3], kFive[4]});
    // LD_DEBUG=files makes the dynamic loader report each open and each finalizer call on standard
    // error. Merging that with the harness's output puts everything in one text, where positions
    // stand for order in time.
    const QString out = QString::fromUtf8(
        RunShell(QStringLiteral("LD_DEBUG=files '%1' load-plugins '%2/LIB' 2>&1").arg(QStringLiteral(OV_SHELL_HARNESS), work),
                 true));
    // Marks the end of loading: what stands before it happened while the folder was being loaded.
    const int loaded = out.indexOf(QStringLiteral("LOADED 3"));
    ASSERT_GE(loaded, 0) << out.toStdString();
    for (const char* name : kFive) {
        const QString file = work + "/LIB/" + name;
        EXPECT_TRUE(out.contains("file=" + file + " [0];  dynamically loaded by")) << name;
    }
    // The two rejected modules are gone before loading ends; the kept ones only at FreeAll.
    for (const char* name : {"plain_library.so", "px_probe_wrongcode.so"}) {
        const int fini = out.indexOf("calling fini: " + work + "/LIB/" + name);
        // indexOf gives -1 for a missing line, which would pass the comparison below by itself.
        // The kept modules need no such check, since -1 is never greater than the mark.
        EXPECT_GE(fini, 0) << name;
        EXPECT_LT(fini, loaded) << name;
    }
    for (const char* name : {"fmt_probe.so", "px_probe.so", "px_manyfuncs.so"}) {
        const int fini = out.indexOf("calling fini: " + work + "/LIB/" + name);
        EXPECT_GT(fini, loaded) << name;
    }
}

TEST(PluginLoader, EachModuleFindsTheBufferZeroAfterAModuleThatFilledIt)
{
    // The buffer is reused from module to module: a module that writes only its names must not
    // see the captions, states and menu paths that the module before it wrote there.
    ShellFakeApp app;
    CFunctionsList& functions = *app.functions;
    // Both modules stay open through both rounds, and RTLD_LOCAL keeps the symbols of one from
    // being used to resolve the other's.
    void* many = dlopen(LoaderFixture("px_manyfuncs.so").toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    void* names = dlopen(LoaderFixture("px_namesonly.so").toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(many, nullptr);
    ASSERT_NE(names, nullptr);
    // The second round starts with a buffer that has already been through both modules.
    for (int round = 0; round < 2; ++round) {
        ov::ResetFunctions(functions, &app);
        EXPECT_EQ(ov::ReadPluginFunctions(functions, many, nullptr), 256);
        EXPECT_EQ(ov::ReadPluginFunctions(functions, names, nullptr), 3);
        ASSERT_EQ(functions.GetCount(), 259);
        for (int i = 0; i < 3; ++i) {
            // The first module fills indices 0 to 255, so the three names-only entries are 256,
            // 257 and 258.
            const SDllFunctionsInfo* entry = functions.GetEntry(256 + i);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->key, "NamesOnly" + std::to_string(i));
            EXPECT_EQ(entry->caption, "") << i;
            EXPECT_EQ(entry->state, 0u) << i;
        }
    }
    // The list keeps the modules' execute pointers, so it is emptied before dlclose can unmap the
    // code they point to.
    ov::ResetFunctions(functions, &app);
    dlclose(names);
    dlclose(many);
}
