#pragma once
// Where fuzz targets put their inputs when the readers open files by path: a folder of the
// process's own under $TMPDIR (else /tmp). Every file in it is removed when an input is done
// (FuzzInputScope), and the folder itself when the process exits. A process that a report ends
// leaves its folder behind, with the input that caused it: scripts/fuzz.sh points TMPDIR at a
// scratch folder that it removes.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzfiles {

// Removes everything in the folder, and the folder too when `itself`.
inline void EmptyFolder(const std::string& folder, bool itself = false)
{
    std::error_code error;
    if (itself) {
        std::filesystem::remove_all(folder, error);
        return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        std::filesystem::remove_all(entry.path(), error);
}

// The folder the process made, or empty.
inline std::string& FolderSlot()
{
    static std::string folder;
    return folder;
}

inline void RemoveFolderAtExit()
{
    const std::string& folder = FolderSlot();
    if (folder.empty())
        return;
    EmptyFolder(folder, true);
}

}  // namespace fuzzfiles

// The process's folder, made on first use; $TMPDIR itself when no folder can be made there (and
// then nothing is emptied).
inline const std::string& FuzzInputFolder()
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = tmp && *tmp ? tmp : "/tmp";
        std::string pattern = base + "/fuzz_XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return base;
        fuzzfiles::FolderSlot() = pattern;
        std::atexit(&fuzzfiles::RemoveFolderAtExit);
        return pattern;
    }();
    return folder;
}

// "<folder>/<stem><extension>", the same for the whole process.
inline std::string FuzzInputPath(const char* stem, const char* extension)
{
    return FuzzInputFolder() + "/" + stem + extension;
}

// The input as the whole file; false when it cannot be written.
inline bool WriteFuzzInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && written;
}

// Declared first in a target's entry: whatever way the input leaves, its files (and any file the
// reader made beside them) go with it.
struct FuzzInputScope {
    FuzzInputScope() = default;
    FuzzInputScope(const FuzzInputScope&) = delete;
    FuzzInputScope& operator=(const FuzzInputScope&) = delete;
    ~FuzzInputScope()
    {
        if (!fuzzfiles::FolderSlot().empty())
            fuzzfiles::EmptyFolder(fuzzfiles::FolderSlot());
    }
};
