#pragma once
// The named colour ramps of the gradient dialogs. CGradientSet holds every gradient of one
// dialog, all of one ramp size, knows the 24 built-in kinds and samples a gradient onto an
// output table for a value interval, a class count and an inversion flag. CKeyGradient is one
// gradient made from 2 to 255 key colours spaced evenly over its table.
//
// Colours are words 0x00RRGGBB; names are Windows-1251 in the records, as the store keeps them.

#include <cstdint>
#include <string>
#include <vector>

#include "GradientRecords.h"

class Ckor_MainApp;

namespace tones {

// A gradient that owns its colours; `item.colors` always points at `colors`.
struct OwnedGradient {
    OwnedGradient();
    OwnedGradient(const GRADIENT_FILE_ITEM& record, const uint32_t* colors, int count);
    OwnedGradient(OwnedGradient&& other) noexcept;
    OwnedGradient& operator=(OwnedGradient&& other) noexcept;
    OwnedGradient(const OwnedGradient&) = delete;
    OwnedGradient& operator=(const OwnedGradient&) = delete;
    void SetColors(std::vector<uint32_t> table);

    GRADIENT_FILE_ITEM item{};
    std::vector<uint32_t> colors;
};

// The built-in kinds, the first kind that is not one.
constexpr int kGradientKinds = 24;

class CGradientSet {
public:
    CGradientSet();

    // Loads the store's gradients (writing the built-in ones on the first use) at this ramp
    // size and channel range.
    void Init(Ckor_MainApp* app, int rampSize, int low, int high);
    void ResetDefaults();
    // Kinds outside 1..23 give kind 0; nothing for n below 1.
    void FillKind(int kind, uint32_t* table, int n, int reverse) const;

    int GetCount() const { return static_cast<int>(m_entries.size()); }
    // Entry i outside the list raises std::out_of_range.
    const uint32_t* GetColors(int i) const;
    // Null outside the list.
    const char* GetName(int i) const;
    // The name as the dialogs show it (UTF-8); empty outside the list.
    std::string GetNameUtf8(int i) const;
    // `text` is UTF-8; at most 127 bytes of Windows-1251 are kept.
    void SetName(int i, const std::string& text);
    void AddItem(const GRADIENT_FILE_ITEM& entry);
    void RemoveItem(int i);
    void Sample(int i, int reverse, int from, int to, int classes);
    void SampleTo(int outputSize, int i, int reverse, int from, int to, int classes);
    const uint32_t* Output() const { return m_output.data(); }
    int GetOutputSize() const { return m_outputSize; }
    int GetRampSize() const { return m_rampSize; }
    int GetLow() const { return m_low; }
    int GetHigh() const { return m_high; }
    // Writes every gradient as the file "default" of the store.
    void SaveAll(Ckor_MainApp* app);
    const std::vector<OwnedGradient>& Entries() const { return m_entries; }

private:
    const OwnedGradient& At(int i) const;

    int m_kindCount = kGradientKinds;
    int m_outputSize = 256;
    std::vector<OwnedGradient> m_entries;
    std::vector<uint32_t> m_output;
    int m_low = 0;
    int m_high = 255;
    int m_rampSize = 256;
};

class CKeyGradient {
public:
    CKeyGradient();
    void SetSize(int n);
    void SetKeys(int count);
    // `colorRef` has red in its low byte.
    void SetKey(int i, uint32_t colorRef);
    uint32_t GetKey(int i) const;
    int GetKeyCount() const { return static_cast<int>(m_keys.size()); }
    int GetColorCount() const { return m_gradient.item.count; }
    const uint32_t* GetColors() const { return m_gradient.colors.data(); }
    // The record to append: its name field is the caller's to set.
    GRADIENT_FILE_ITEM& Item() { return m_gradient.item; }

private:
    void Compute();

    OwnedGradient m_gradient;
    std::vector<uint32_t> m_keys;
};

// A colour word from its three channels, each taken modulo 256.
inline uint32_t ColorWord(int r, int g, int b)
{
    return (static_cast<uint32_t>(r & 0xFF) << 16) | (static_cast<uint32_t>(g & 0xFF) << 8)
           | static_cast<uint32_t>(b & 0xFF);
}

}  // namespace tones
