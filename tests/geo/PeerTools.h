#pragma once
// Running the peer tools (cs2cs, gdalinfo, gdal_translate, convert) from tests.

#include <filesystem>
#include <string>

// Runs a shell command and returns what it wrote on standard output; `ok` tells whether it
// exited with status 0.
std::string RunCommand(const std::string& command, bool* ok = nullptr);
// True when the program is found on the PATH.
bool HaveTool(const char* program);
// Single-quoted for the shell.
std::string ShellQuote(const std::string& text);

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const char* name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};
