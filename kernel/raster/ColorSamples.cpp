/*
 * Keeps an indexed list of colour swatches with a name and page setting, and finds the swatch
 * closest to a given colour. A separate function checks a custom object's data block and reads a
 * colour book's name and swatch count from it. It fills no list itself: the caller passes the
 * count on.
 */
#include "raster/ColorSamples.h"

#include <cstdint>
#include <cstring>

#include "platform/Cp1251.h"
#include "registry/ObjectInfo.h"

Ckor_ColorSamples& Ckor_ColorSamples::operator=(const Ckor_ColorSamples& other)
{
    if (this == &other)
        return *this;
    m_name = other.m_name;
    m_perPage = other.m_perPage;
    m_swatches = other.m_swatches;
    return *this;
}

void Ckor_ColorSamples::SetSize(int count)
{
    // A negative count empties the list. Don't keep pointers from GetAt across this call, as
    // resizing can invalidate them.
    m_swatches.resize(count > 0 ? static_cast<size_t>(count) : 0);
}

Ckor_ColorItem* Ckor_ColorSamples::GetAt(int index)
{
    return index >= 0 && index < GetSize() ? &m_swatches[static_cast<size_t>(index)] : nullptr;
}

const Ckor_ColorItem* Ckor_ColorSamples::GetAt(int index) const
{
    return index >= 0 && index < GetSize() ? &m_swatches[static_cast<size_t>(index)] : nullptr;
}

void Ckor_ColorSamples::RemoveAll()
{
    m_swatches.clear();
    m_perPage = 0;
    m_name.clear();
    m_description.clear();
}

int Ckor_ColorSamples::GetNearestIndex(const Ckor_ColorItem* item) const
{
    // 0 also comes back for a null item or an empty list, so it does not prove that a swatch
    // exists.
    if (!item || m_swatches.empty())
        return 0;
    double r = 0, g = 0, b = 0;
    item->GetRGBValues(&r, &g, &b, nullptr);
    double best = 1e100;
    int found = 0;
    for (size_t i = 0; i < m_swatches.size(); ++i) {
        double sr = 0, sg = 0, sb = 0;
        m_swatches[i].GetRGBValues(&sr, &sg, &sb, nullptr);
        // The squared distance ranks swatches as the true distance would, without a root:
        // differences of 3, 4 and 0 give 25.
        const double d = (sr - r) * (sr - r) + (sg - g) * (sg - g) + (sb - b) * (sb - b);
        // The strict comparison lets the lowest index win a tie.
        if (d < best) {
            best = d;
            found = static_cast<int>(i);
        }
    }
    return found;
}

namespace ov {

bool ReadColorBookRecord(const COV_ObjectInfo* info, std::string* name, int* count)
{
    const auto* custom = dynamic_cast<const COV_ObjectInfoCustom*>(info);
    if (!custom || custom->GetObjectSize() < kColorBookRecordSize || !custom->GetObjectPtr())
        return false;
    const auto* block = static_cast<const uint8_t*>(custom->GetObjectPtr());
    int32_t n = 0;
    // Copying the bytes avoids an unaligned read. The count is checked before either output is
    // written, so a failed call leaves both untouched.
    std::memcpy(&n, block + 512, sizeof(n));
    if (n < 0 || n > kColorBookMaxCount)
        return false;
    if (name)
        *name = Cp1251FieldToUtf8(reinterpret_cast<const char*>(block), 512);
    if (count)
        *count = n;
    return true;
}

}  // namespace ov
