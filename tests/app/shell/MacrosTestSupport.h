#pragma once
// The macro tests' application: the shell's stand-in application with a format registry that
// holds the test plug-in for "MACROS" files (and, when asked, the TGA plug-in), the probe
// commands in its function registry, and a per-user folder in a temporary directory. Also
// helpers that build macro records byte by byte and list the folder tree.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ShellFakeApp.h"
#include "ShellTestSupport.h"
#include "context/Arguments.h"
#include "context/FunctionRecords.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"
#include "registry/MacrosItem.h"
#include "services/AppVariables.h"
#include "services/FileManager.h"
#include "shell/GroupMacros.h"
#include "shell/Macros.h"
#include "shell/ManagerMacros.h"

// What the probe commands wrote, in order.
inline std::mutex g_probeMutex;
inline std::vector<std::string> g_probeLines;

inline void ProbeSink(const char* line)
{
    std::lock_guard lock(g_probeMutex);
    g_probeLines.emplace_back(line);
}

class MacrosApp : public ShellFakeApp {
public:
    // `userBase` is where the temporary per-user folder goes (the system's temporary folder
    // when empty).
    explicit MacrosApp(bool withTarga = false, const QString& userBase = QString())
        : user(userBase.isEmpty() ? QDir::tempPath() + "/macros-XXXXXX" : userBase + "/macros-XXXXXX")
    {
        for (const char* name : {"UNKNOWN", "RASTER", "VECTOR", "TEXT", "SELECT", "GCP"})
            RegisterClassA(name, nullptr);
        registry.Init(this);
        files = &registry;
        variables.SetPathCurrentUser(user.path().toStdString());
        macrosModule = LoadFormats(OV_FIXTURE_LIB_DIR "/fmt_macros.so");
        if (withTarga)
            targaModule = LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_targa.so");
        LoadCommands();
        std::lock_guard lock(g_probeMutex);
        g_probeLines.clear();
    }

    ~MacrosApp() override
    {
        if (probeModule)
            if (auto set = reinterpret_cast<void (*)(void (*)(const char*))>(dlsym(probeModule, "CommandProbe_SetSink")))
                set(nullptr);
        functions.reset();
        registry.CloseAll();
        registry.RemoveAll();
        for (void* m : {probeModule, macrosModule, targaModule})
            if (m)
                dlclose(m);
        // The tree goes after the plug-ins, as in the program; it calls none of them.
        macros.reset();
    }

    Ckor_AppVariables* GetAppVariables() override { return &variables; }

    COV_ManagerMacros& Manager() { return *macros; }
    COV_GroupMacros& Root() { return *static_cast<COV_GroupMacros*>(macros->GetRootGroup()); }
    std::string UserFolder() const { return user.path().toStdString(); }
    std::string MacrosFolder() const { return UserFolder() + "/Macros"; }

    // The macro messages (2001090 .. 2001093) sent since the last call.
    std::vector<Message> TakeMacroMessages()
    {
        std::vector<Message> all = TakeMessages();
        std::vector<Message> kept;
        for (const Message& m : all)
            if (m.message >= FNMSG_MACRO_RECORD_STARTED && m.message <= FNMSG_MACRO_PLAYED)
                kept.push_back(m);
        return kept;
    }

    // The probe lines of executed commands since the last call, but for the default tool's.
    static std::vector<std::string> TakeExecutions()
    {
        std::lock_guard lock(g_probeMutex);
        std::vector<std::string> kept;
        for (const std::string& line : g_probeLines)
            if (line.find(" exec ") != std::string::npos && line.rfind("Default ", 0) != 0)
                kept.push_back(line);
        g_probeLines.clear();
        return kept;
    }

    int Index(const char* key) { return functions->GetFuncIndexByName(key); }

    // Runs a probe command as the user would, with an argument object holding `value` when the
    // command has arguments.
    bool RunCommand(const char* key, int32_t value)
    {
        OV_FUNCTION_IDENTIFY info;
        if (functions->GetFunctionInfo(Index(key), &info) != 1)
            return false;
        Ckor_Arguments* arguments = info.createArguments ? info.createArguments(GetKor(), 0) : nullptr;
        if (arguments)
            arguments->Serialize(&value, 1);
        OV_PARAM p;
        functions->SetParamDefault(&p, FNMSG_EXECUTE);
        p.arguments = arguments;
        const bool result = functions->DoFunction(Index(key), &p, 0);
        delete arguments;
        return result;
    }

    // Looks up a test hook of the macro plug-in.
    template <class Proc>
    Proc Hook(const char* name)
    {
        return reinterpret_cast<Proc>(dlsym(macrosModule, name));
    }

    CFileManager registry;
    Ckor_AppVariables variables;
    QTemporaryDir user;
    void* macrosModule = nullptr;
    void* targaModule = nullptr;
    void* probeModule = nullptr;

private:
    void* LoadFormats(const char* path)
    {
        void* m = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m, nullptr) << dlerror();
        if (m)
            registry.ReadModuleFormats(m, GetKor());
        return m;
    }

    void LoadCommands()
    {
        probeModule = dlopen(OV_FIXTURE_LIB_DIR "/px_cmdprobe.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(probeModule, nullptr) << dlerror();
        auto set = reinterpret_cast<void (*)(void (*)(const char*))>(dlsym(probeModule, "CommandProbe_SetSink"));
        auto identify = reinterpret_cast<OV_IdentifyFunctionProc>(dlsym(probeModule, "OV_IdentifyFunction"));
        ASSERT_TRUE(set && identify);
        set(&ProbeSink);
        std::vector<char> buffer(OV_IDENTIFY_FUNCTION_BUFFER, 0);
        identify(functions->GetContext(), buffer.data());
        int32_t count = 0;
        std::memcpy(&count, buffer.data(), 4);
        for (int i = 0; i < count; ++i) {
            OV_FUNCTION_IDENTIFY record;
            std::memcpy(&record, buffer.data() + 4 + static_cast<size_t>(i) * sizeof(record), sizeof(record));
            functions->RegisterFunction(probeModule, &record, 1);
        }
        functions->SetFunctionDefaultIndex(functions->FindDefaultFunction());
    }
};

// One item record as the kernel writes it (texts already Windows-1251).
inline std::vector<uint8_t> ItemRecord(int32_t flags, const std::string& caption, const std::string& key,
                                       const std::vector<uint8_t>& argument)
{
    std::vector<uint8_t> out;
    ov::ByteWriter w(out);
    w.I32(flags);
    w.I32(static_cast<int32_t>(caption.size()));
    w.WriteBytes(caption.data(), caption.size());
    w.I32(static_cast<int32_t>(key.size()));
    w.WriteBytes(key.data(), key.size());
    w.I32(static_cast<int32_t>(argument.size()));
    w.WriteBytes(argument.data(), argument.size());
    return out;
}

// A macro record: the total (the real size unless given), the name field, the count (the
// number of items unless given) and the item records.
inline std::vector<uint8_t> MacroRecord(const std::string& nameField, const std::vector<std::vector<uint8_t>>& items,
                                        std::optional<int32_t> total = {}, std::optional<int32_t> count = {})
{
    std::vector<uint8_t> out;
    ov::ByteWriter w(out);
    size_t size = 40;
    for (const auto& item : items)
        size += item.size();
    w.I32(total.value_or(static_cast<int32_t>(size)));
    std::string field = nameField.substr(0, 32);
    field.resize(32, '\0');
    w.WriteBytes(field.data(), 32);
    w.I32(count.value_or(static_cast<int32_t>(items.size())));
    for (const auto& item : items)
        w.WriteBytes(item.data(), item.size());
    return out;
}

inline std::vector<uint8_t> Int32Bytes(int32_t v)
{
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// `find Macros | LC_ALL=C sort` in the user folder, one path a line.
inline std::vector<std::string> FindTree(const std::string& userFolder)
{
    const QString out = QString::fromUtf8(RunShell("cd '" + QString::fromStdString(userFolder) +
                                                   "' && find Macros | LC_ALL=C sort"));
    std::vector<std::string> lines;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        lines.push_back(line.toStdString());
    return lines;
}

// The entries of a folder as Qt lists them by name.
inline std::vector<std::string> QtEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const QFileInfo& info :
         QDir(QString::fromStdString(folder)).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name))
        names.push_back(info.fileName().toStdString());
    return names;
}

// The entry names a group's children stand for: a group's folder name, a macro's file name.
inline std::vector<std::string> ChildEntries(Ckor_GroupMacros* group)
{
    std::vector<std::string> names;
    for (int i = 0; i < group->GetCount(); ++i) {
        Ckor_MacrosElement* child = group->GetAt(i);
        if (auto* macro = dynamic_cast<COV_Macros*>(child)) {
            const std::string path = macro->GetPath();
            names.push_back(path.substr(path.rfind('/') + 1));
        } else if (auto* sub = dynamic_cast<Ckor_GroupMacros*>(child)) {
            names.push_back(sub->GetName());
        }
    }
    return names;
}
