#pragma once
// Where the benchmark programs keep the fixtures they make once: the folder named by
// OV_BENCH_DIR, else /tmp.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ov::bench {

inline std::string FixtureDir()
{
    const char* d = std::getenv("OV_BENCH_DIR");
    return d ? d : "/tmp";
}

inline bool FileExists(const std::string& path)
{
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return true;
    }
    return false;
}

}  // namespace ov::bench
