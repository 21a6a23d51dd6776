// The plug-in interface as the binary tools see it: the entry points are plain C symbols, and
// the records' debug layout matches the offsets the code checks at compile time.

#include <gtest/gtest.h>

#include <elf.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "context/FunctionRecords.h"

namespace {

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST(PluginAbi, EntryPointsAreUnmangledTextSymbols)
{
    const std::string out = Shell("nm -D --defined-only " OV_FIXTURE_LIB_DIR "/px_cmdprobe.so 2>&1");
    EXPECT_NE(out.find(" T OV_Identify\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" T OV_IdentifyFunction\n"), std::string::npos) << out;
}

// Whether an ELF file has a thread-local storage segment.
bool HasTlsSegment(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header) || header.e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        in.seekg(static_cast<std::streamoff>(header.e_phoff + static_cast<uint64_t>(i) * header.e_phentsize));
        if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment))
            return false;
        if (segment.p_type == PT_TLS)
            return true;
    }
    return false;
}

// Modules loaded at run time keep no thread_local variables: their blocks are allocated
// dynamically, and clang 14's LeakSanitizer misreads such a block whenever it lies 16 bytes into
// a page (it takes the allocator's chunk header for glibc's), so its tracer dies at exit now and
// then. The kernel library, linked at start-up, keeps its thread-locals in static TLS.
TEST(PluginAbi, RunTimeModulesKeepNoThreadLocals)
{
    std::vector<std::string> withTls;
    int modules = 0;
    for (const char* dir : {OV_PLUGIN_LIB_DIR, OV_FIXTURE_LIB_DIR}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
            if (entry.path().extension() != ".so")
                continue;
            ++modules;
            if (HasTlsSegment(entry.path()))
                withTls.push_back(entry.path().string());
        }
    }
    EXPECT_GT(modules, 1);
    EXPECT_TRUE(withTls.empty()) << ::testing::PrintToString(withTls);
}

// Field name to (offset, size) as pahole prints them for one struct of the kernel library.
std::map<std::string, std::pair<size_t, size_t>> Layout(const char* type)
{
    std::map<std::string, std::pair<size_t, size_t>> fields;
    const std::string out = Shell(std::string("pahole -C ") + type + " " OV_BUILD_DIR "/libfnc_KORE.so 2>/dev/null");
    // Lines such as "\tvoid *   object;   /*     0     8 */".
    std::istringstream in(out);
    std::string l;
    while (std::getline(in, l)) {
        const size_t semicolon = l.find(';');
        const size_t comment = l.find("/*", semicolon == std::string::npos ? 0 : semicolon);
        if (semicolon == std::string::npos || comment == std::string::npos)
            continue;
        size_t end = semicolon;
        if (end > 0 && l[end - 1] == ']')
            end = l.rfind('[', end);
        size_t begin = end;
        while (begin > 0 && (std::isalnum(static_cast<unsigned char>(l[begin - 1])) || l[begin - 1] == '_'))
            --begin;
        std::istringstream numbers(l.substr(comment + 2));
        size_t offset = 0, size = 0;
        if (begin < end && numbers >> offset >> size)
            fields[l.substr(begin, end - begin)] = {offset, size};
    }
    return fields;
}

TEST(PluginAbi, ParameterBlockLayout)
{
    const auto f = Layout("OV_PARAM");
    if (f.empty())
        GTEST_SKIP() << "pahole found no OV_PARAM";
    const size_t p = sizeof(void*);
    const std::map<std::string, std::pair<size_t, size_t>> want = {
        {"object", {offsetof(OV_PARAM, object), p}},       {"arguments", {offsetof(OV_PARAM, arguments), p}},
        {"message", {offsetof(OV_PARAM, message), 4}},     {"wParam", {offsetof(OV_PARAM, wParam), p}},
        {"lParam", {offsetof(OV_PARAM, lParam), p}},       {"commandId", {offsetof(OV_PARAM, commandId), 4}},
        {"dataBuffer", {offsetof(OV_PARAM, dataBuffer), p}}, {"callMode", {offsetof(OV_PARAM, callMode), 4}},
    };
    EXPECT_EQ(f, want);
}

TEST(PluginAbi, CommandRecordLayout)
{
    const auto f = Layout("OV_FUNCTION_IDENTIFY");
    if (f.empty())
        GTEST_SKIP() << "pahole found no OV_FUNCTION_IDENTIFY";
    const size_t p = sizeof(void*);
    using R = OV_FUNCTION_IDENTIFY;
    const std::map<std::string, std::pair<size_t, size_t>> want = {
        {"module", {offsetof(R, module), p}},
        {"name", {offsetof(R, name), 512}},
        {"caption", {offsetof(R, caption), 512}},
        {"menuPath", {offsetof(R, menuPath), 512}},
        {"group", {offsetof(R, group), 512}},
        {"bitmapId", {offsetof(R, bitmapId), 4}},
        {"behaviour", {offsetof(R, behaviour), 4}},
        {"state", {offsetof(R, state), 4}},
        {"flags", {offsetof(R, flags), 4}},
        {"hotKeyModifiers", {offsetof(R, hotKeyModifiers), 4}},
        {"hotKey", {offsetof(R, hotKey), 4}},
        {"threaded", {offsetof(R, threaded), 4}},
        {"execute", {offsetof(R, execute), p}},
        {"enable", {offsetof(R, enable), p}},
        {"checkMark", {offsetof(R, checkMark), p}},
        {"onMessage", {offsetof(R, onMessage), p}},
        {"createArguments", {offsetof(R, createArguments), p}},
        {"dataBuffer", {offsetof(R, dataBuffer), p}},
        {"dataBufferSize", {offsetof(R, dataBufferSize), 4}},
        {"commandId", {offsetof(R, commandId), 4}},
        {"reserved", {offsetof(R, reserved), 4}},
        {"settingsSection", {offsetof(R, settingsSection), 512}},
    };
    EXPECT_EQ(f, want);
    EXPECT_EQ(offsetof(R, commandId), 2140u);
}

}  // namespace
