#pragma once
// A colour in one of the six models (grey, RGB, HSB, HLS, Lab, CMYK) with a text label, and
// the application's colours manager: the foreground and background colours, which of them is
// active, the colour book last shown and an undo history of colour pairs.
//
// RGB and CMYK values pass through the main colour profile's transforms when the application's
// colour management is on. Items and the manager belong to the user-interface thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ColorSpace.h"
#include "raster/ColorProfile.h"

class Ckor_MainApp;

#pragma pack(push, 1)
// The flat image of a colour item, as the settings store it and the history keeps it.
struct COLOR_ITEM_DATA {
    int16_t colorMode;
    int16_t reserved;
    char label[260];  // Windows-1251, zero-terminated within the first 256 bytes
    double component[4];
};
#pragma pack(pop)
static_assert(sizeof(COLOR_ITEM_DATA) == 296);
static_assert(offsetof(COLOR_ITEM_DATA, component) == 264);

// One history entry: foreground then background.
struct UCColorItemsPare {
    COLOR_ITEM_DATA foreground;
    COLOR_ITEM_DATA background;
};
static_assert(sizeof(UCColorItemsPare) == 592);

class Ckor_ColorItem {
public:
    Ckor_ColorItem() = default;
    explicit Ckor_ColorItem(Ckor_MainApp* app) : m_app(app) {}
    Ckor_ColorItem(const Ckor_ColorItem&) = default;
    // Copies the colour and the label; the target keeps its own application.
    Ckor_ColorItem& operator=(const Ckor_ColorItem& other);
    void SetColorItem(const Ckor_ColorItem* other);

    void GetData(COLOR_ITEM_DATA* data) const;
    void SetData(const COLOR_ITEM_DATA* data);

    int GetColorMode() const { return m_mode; }
    void SetColorMode(int mode);
    std::string GetStringColorMode() const { return GetStringColorMode(m_mode); }
    static std::string GetStringColorMode(int mode);

    // Each setter sets the model and its components (unused ones 0) and replaces the label.
    void SetBrightness(double brightness, const std::string& label = {});
    void SetRGB(uint32_t color, const std::string& label = {});
    void SetRGBValue(double r, double g, double b, const std::string& label = {});
    void SetHSB(fncMath::HSB hsb, const std::string& label = {});
    void SetHLS(fncMath::HLS hls, const std::string& label = {});
    void SetLab(fncMath::LAB lab, const std::string& label = {});
    void SetCMYK(fncMath::CMYK cmyk, const std::string& label = {});
    void SetLabel(const std::string& label) { m_label = label; }
    void SetLabel(const char* label) { m_label = label != nullptr ? label : ""; }
    const std::string& GetLabel() const { return m_label; }

    void GetRGBValues(double* r, double* g, double* b, HTRANSFORM transform = nullptr) const;
    // R + 256 G + 65536 B.
    uint32_t GetRGB(HTRANSFORM transform = nullptr) const;
    void GetRGBWebValues(double* r, double* g, double* b, HTRANSFORM transform = nullptr) const;
    uint32_t GetRGBWeb(HTRANSFORM transform = nullptr) const;
    uint32_t GetScrColor(HTRANSFORM transform = nullptr) const;
    fncMath::HSB GetHSB(HTRANSFORM transform = nullptr) const;
    fncMath::HLS GetHLS(HTRANSFORM transform = nullptr) const;
    fncMath::LAB GetLab(HTRANSFORM transform = nullptr) const;
    fncMath::CMYK GetCMYK(HTRANSFORM transform = nullptr) const;
    double GetBrightness() const;

    int16_t GetReserved() const { return m_reserved; }
    const double* GetComponents() const { return m_c; }
    Ckor_MainApp* GetApp() const { return m_app; }

private:
    void Set(int mode, double c0, double c1, double c2, double c3, const std::string& label);
    // R, G, B without a transform and without clamping.
    void PlainRGB(double& r, double& g, double& b) const;
    // The main colour profile when the item's application has colour management on.
    Ckor_MainColorProfile* ManagedProfile() const;

    Ckor_MainApp* m_app = nullptr;
    uint16_t m_mode = 2;
    int16_t m_reserved = 0;
    std::string m_label;
    double m_c[4] = {0, 0, 0, 0};
};

class CColorUndoList {
public:
    explicit CColorUndoList(Ckor_MainApp* app = nullptr) : m_app(app) {}

    // Records the pair after the current one, dropping the pairs that were undone and, when the
    // list is full, the oldest; returns the new position.
    int Push(const Ckor_ColorItem& foreground, const Ckor_ColorItem& background);
    // Move the position and put that entry's pair into the items; false when the list is empty.
    bool Undo(Ckor_ColorItem& foreground, Ckor_ColorItem& background);
    bool Redo(Ckor_ColorItem& foreground, Ckor_ColorItem& background);
    int CheckUndo() const { return m_position > 0 ? 1 : 0; }
    int CheckRedo() const { return m_position < static_cast<int>(m_entries.size()) - 1 ? 1 : 0; }
    int GetPosition() const { return m_position; }
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    int GetCapacity() const { return m_capacity; }

private:
    bool Move(int step, Ckor_ColorItem& foreground, Ckor_ColorItem& background);

    Ckor_MainApp* m_app;
    int m_position = 0;
    int m_capacity = 32;
    std::vector<UCColorItemsPare> m_entries;
};

class Ckor_ColorsManager {
public:
    explicit Ckor_ColorsManager(Ckor_MainApp* app = nullptr);
    Ckor_ColorsManager(const Ckor_ColorsManager&) = delete;
    Ckor_ColorsManager& operator=(const Ckor_ColorsManager&) = delete;

    Ckor_ColorItem* GetForegroundColor() { return &m_foreground; }
    Ckor_ColorItem* GetBackgroundColor() { return &m_background; }
    void SetForegroundColor(const Ckor_ColorItem* item);
    void SetBackgroundColor(const Ckor_ColorItem* item);
    int GetActive() const { return m_active; }
    void SetActive(int active) { m_active = active == 1 ? 1 : 0; }
    Ckor_ColorItem* GetActiveColor() { return m_active == 1 ? &m_background : &m_foreground; }
    void SetActiveColor(const Ckor_ColorItem* item);
    int GetActiveBook() const { return m_activeBook; }
    void SetActiveBook(int book) { m_activeBook = book; }
    int CheckUndo() const { return m_history.CheckUndo(); }
    int CheckRedo() const { return m_history.CheckRedo(); }
    void Undo() { m_history.Undo(m_foreground, m_background); }
    void Redo() { m_history.Redo(m_foreground, m_background); }
    const CColorUndoList& GetHistory() const { return m_history; }

    // The program's start and end: both colours from and into the hidden raw items
    // "Foreground" and "Background" of "AppVariablesSection\AppColor" in the settings tree.
    void LoadSettings(Ckor_MainApp* app);
    void SaveSettings(Ckor_MainApp* app);

private:
    void Record() { m_history.Push(m_foreground, m_background); }

    Ckor_MainApp* m_app;
    int m_active = 0;
    Ckor_ColorItem m_foreground;
    Ckor_ColorItem m_background;
    int m_activeBook = 0;
    CColorUndoList m_history;
};
