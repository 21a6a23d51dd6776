#pragma once
// The settings tree: the one attribute collection that holds every user-visible setting of the
// application, and its binary file "Orvanta.cfg" in the per-user folder. The kernel and the
// plug-ins reach it through Ckor_MainApp::GetAttributes.
//
// File (little-endian): "FNC" and a zero byte, "ATTR", u32 count, then per stored item:
// char[128] section, char[128] key, char[256] description (Windows-1251, zero-terminated),
// u32 type, u32 value size n, u32 options, u32 empty flag, u32 enabled flag, n value bytes;
// then for enumerations u32 entry count and per entry char[256] text, u32 picture flag and,
// when it is 1, the picture block (i32 width, i32 height, i32 row bytes, u16 planes, u16 bits
// per pixel, height x row bytes of bottom-up rows); for ranges i32 minimum, i32 maximum; for
// buttons the button's file form.
//
// The file is written to "Orvanta.cfg.tmp" beside it, flushed to disk and renamed over it, so a
// failed or interrupted save leaves the old file whole. Reading trusts nothing in the file:
// every size and count is checked against the bytes left before it is used.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/AttributesCollection.h"

class Ckor_MainApp;

class COV_Config : public CAttributesCollection {
public:
    // The document-frame colour the defaults start from.
    static constexpr uint32_t kDefaultDocumentFrameColor = 0x614330;

    // Empty, with its change callback installed and saving enabled.
    COV_Config();
    ~COV_Config() override;

    void SetApp(Ckor_MainApp* app) { m_app = app; }
    Ckor_MainApp* GetApp() const { return m_app; }

    // Start-up: reads the settings file, or builds the defaults when it cannot be read whole;
    // then puts the system's temporary folder into "Временный каталог" when that setting names
    // no existing folder (notifying as asked). Returns 1.
    int Load(int notify);
    // The write at application destruction: writes the file when saving is enabled, else only
    // enables it again. Nothing without an application.
    void Save();
    // Every item removed, the defaults built and written at once; the write at the end of this
    // run is skipped.
    void ResetToDefaults();

    // 1 when the whole file was read. 0 for a file that cannot be read, has a wrong signature,
    // ends early or holds a record that does not fit in it; the items read before stay.
    int ReadFile(const std::string& path);
    // 1 when the file was written and renamed into place; 0 with the old file untouched.
    int WriteFile(const std::string& path);

    // The same on bytes in memory.
    int ReadBytes(const uint8_t* data, size_t size);
    std::vector<uint8_t> WriteBytes() const;

    // Fetches or creates every default item (an existing item keeps its type and size) and gives
    // it its range, enumeration entries and default value.
    void BuildDefaults();

    // The per-user folder (created when missing); 0 and the path untouched without an
    // application.
    int GetPathCurrentUser(std::string& path);
    // The settings file's path, "" without an application; fills the folder.
    std::string GetFilePath();
    // The folder of the settings file (and of the event log), "" until the path was built.
    const std::string& GetFolder() const { return m_folder; }

    int IsSavingEnabled() const { return m_saving; }
    // What went wrong in the last Load, for the event log; empty when nothing did.
    std::string TakeLoadProblem();

private:
    static void OnChange(Ckor_Attributes* collection, const char* section, const char* name, intptr_t user,
                         int notify);

    int m_saving = 1;
    Ckor_MainApp* m_app = nullptr;
    std::string m_folder;
    std::string m_loadProblem;
};
