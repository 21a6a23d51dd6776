// What file and peer-tool tests of several folders share: a scratch folder per test process,
// removed at exit, whole-file reads and writes, and shell commands.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// A folder "<prefix>-<pid>" under the test's binary folder, made on first use and removed when
// the process exits. Each caller keeps the answer in its own static.
inline std::string MakeProcessTestDir(const std::string& base, const std::string& prefix)
{
    const std::string d = base + "/" + prefix + "-" + std::to_string(::getpid());
    std::filesystem::create_directories(d);
    // Kept past the statics' own destruction, for the removal at exit; one list for all prefixes.
    static std::vector<std::string>* const removeAtExit = [] {
        auto* list = new std::vector<std::string>;
        std::atexit([] {
            std::error_code ignored;
            for (const std::string& folder : *removeAtExit)
                std::filesystem::remove_all(folder, ignored);
        });
        return list;
    }();
    removeAtExit->push_back(d);
    return d;
}

inline bool RunCommand(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

inline bool HaveTool(const char* name)
{
    return RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1");
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
