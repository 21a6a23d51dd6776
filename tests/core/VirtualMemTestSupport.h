#pragma once
// Helpers shared by the paged-memory tests: a fresh swap folder, the swap files in it, and what
// df says about a folder.

#include "platform/FileMapping.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vmtest {

namespace fs = std::filesystem;

constexpr int64_t kUnit = 65536;
constexpr int64_t kMB = 1048576;

// A folder of its own for each test, removed with everything in it.
class SwapFolder {
public:
    SwapFolder()
    {
        char pattern[] = "/tmp/ov-vm-XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = made ? made : "";
    }
    ~SwapFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    SwapFolder(const SwapFolder&) = delete;
    SwapFolder& operator=(const SwapFolder&) = delete;

    const std::string& Path() const { return m_path; }
    const char* c_str() const { return m_path.c_str(); }

    // Files whose names begin with the prefix, where the memory makes its swap files.
    std::vector<fs::path> SwapFiles(const std::string& prefix = "~fnc") const
    {
        std::vector<fs::path> found;
        std::error_code ec;
        const fs::path dir = ov::FileMapping::TemporarySubfolder(m_path);
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().rfind(prefix, 0) == 0)
                found.push_back(it->path());
        }
        return found;
    }

private:
    std::string m_path;
};

// "df -B1 --output=avail,size <folder>".
inline bool DfSpace(const std::string& folder, int64_t& available, int64_t& size)
{
    const std::string command = "df -B1 --output=avail,size '" + folder + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char line[512];
    bool ok = std::fgets(line, sizeof(line), pipe) != nullptr;  // the heading
    long long a = 0;
    long long s = 0;
    ok = ok && std::fgets(line, sizeof(line), pipe) != nullptr && std::sscanf(line, "%lld %lld", &a, &s) == 2;
    pclose(pipe);
    available = a;
    size = s;
    return ok;
}

}  // namespace vmtest
