#pragma once
// A colour book: a named, ordered set of labelled colour swatches, and the one reader of the
// object record through which a format plug-in describes a book (its name and swatch count).

#include <string>
#include <vector>

#include "raster/ColorItem.h"

class COV_ObjectInfo;

class Ckor_ColorSamples {
public:
    Ckor_ColorSamples() = default;
    Ckor_ColorSamples(const Ckor_ColorSamples&) = default;
    // Copies the name, the swatches-per-page value and the swatches; the target keeps its own
    // description.
    Ckor_ColorSamples& operator=(const Ckor_ColorSamples& other);

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetDescription() const { return m_description; }
    void SetDescription(const std::string& text) { m_description = text; }
    int GetCountOnPage() const { return m_perPage; }
    void SetCountOnPage(int count) { m_perPage = count; }

    int GetSize() const { return static_cast<int>(m_swatches.size()); }
    // Sizes the swatch array; new swatches are black RGB items.
    void SetSize(int count);
    // Null outside 0 .. size - 1.
    Ckor_ColorItem* GetAt(int index);
    const Ckor_ColorItem* GetAt(int index) const;
    void Add(const Ckor_ColorItem& item) { m_swatches.push_back(item); }
    // No swatches, 0 per page, empty name and description.
    void RemoveAll();

    // The first swatch closest to the colour in plain R, G, B; 0 for an empty book.
    int GetNearestIndex(const Ckor_ColorItem* item) const;

private:
    std::string m_name;
    std::string m_description;
    int m_perPage = 0;
    std::vector<Ckor_ColorItem> m_swatches;
};

namespace ov {

// What a colour book's object record holds: 512 bytes of Windows-1251 name (zero-padded) and
// the swatch count as a 32-bit int at byte 512.
constexpr size_t kColorBookRecordSize = 516;
constexpr int kColorBookMaxCount = 65535;

// Reads a book's name (UTF-8) and swatch count from a description a plug-in handed over. Only
// a custom description with a block of at least 516 bytes and a count in 0..65535 is a book;
// the name is taken up to its first zero within the first 512 bytes. False for anything else.
bool ReadColorBookRecord(const COV_ObjectInfo* info, std::string* name, int* count);

}  // namespace ov
