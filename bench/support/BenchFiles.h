#pragma once
// Where the benchmark programs keep the fixtures they make once: the folder named by
// OV_BENCH_DIR, else /tmp.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ov::bench {

// A fixture step that must work (a GDAL/OGR call answering 0 for success): a benchmark over a
// half-written fixture measures nothing, so the program stops and says which step failed.
inline void MustSucceed(int code, const char* what)
{
    if (code != 0) {
        std::fprintf(stderr, "fixture step failed (%d): %s\n", code, what);
        std::exit(1);
    }
}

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
