#pragma once
// The store behind the swatch page: the set files of the two "Colors" folders, the files that
// make up the current set, the current set itself and its loading and saving through the format
// registry, and the built-in set "Default Colors".

#include <string>
#include <vector>

#include "raster/ColorSamples.h"

class CKOR;
class Ckor_MainApp;

class CSamplesManager {
public:
    CSamplesManager() = default;
    CSamplesManager(const CSamplesManager&) = delete;
    CSamplesManager& operator=(const CSamplesManager&) = delete;

    // When the sheet opens: the folders scanned, the loaded files read from the settings, all
    // loaded.
    void Init(CKOR* context);
    // The loaded files into the settings ("CountColorSamples" uncapped, "file-0" .. "file-9").
    void WriteSettings();
    void ReadSettings();
    void ScanFolders();
    // Loads every loaded file again; with none loaded builds and saves "Default Colors" and
    // loads the first folder file.
    void LoadAll();
    // -1 when no format accepts the path; else 0, the file's sets appended to the current set
    // (and the path recorded with `record`), also when the file yields no set.
    int LoadFile(const std::string& path, bool record);
    // The set (the current one for null) through the format registry; the result is not read.
    void SaveSet(const Ckor_ColorSamples* set, const std::string& path);
    // The current set's colours go; its name, description and the loaded files stay.
    void Clear();

    static void BuildDefaultColors(Ckor_ColorSamples& set, Ckor_MainApp* app);

    std::string PresetsFolder() const;
    std::string CommonFolder() const;
    const std::vector<std::string>& FolderFiles() const { return m_folderFiles; }
    std::vector<std::string>& LoadedFiles() { return m_loadedFiles; }
    Ckor_ColorSamples& Current() { return m_current; }
    CKOR* Context() const { return m_context; }
    bool Started() const { return m_context != nullptr; }

private:
    Ckor_MainApp* App() const;

    CKOR* m_context = nullptr;
    std::vector<std::string> m_folderFiles;
    std::vector<std::string> m_loadedFiles;
    Ckor_ColorSamples m_current;
};

namespace colors {
// The settings section of the manager and of the swatch grid.
std::string ManagerSection();
std::string SamplesSection();
}  // namespace colors
