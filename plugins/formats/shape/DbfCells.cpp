/*
 * Translates between dBASE fields and attribute table columns in both directions. For reading,
 * ColumnTypeOfField picks the column type and CellFromText parses a field's text into the cell's
 * binary form. For writing, UniqueFieldNames and FieldOfColumn settle the names and field shapes,
 * and TextFromCell formats a cell and passes numbers through FitNumber to keep them within the
 * field length. The functions keep no state between calls, but the two cell functions must agree
 * on the binary layout of each column type.
 */
#include "DbfCells.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/CaseFold.h"
#include "platform/Numbers.h"
#include "vector/VectorColumn.h"

namespace {

std::string TrimBlanks(std::string s)
{
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// Cells are reached through memcpy, so a cell pointer does not have to be aligned for T.
template <class T>
void Store(void* cell, T value)
{
    std::memcpy(cell, &value, sizeof(T));
}

template <class T>
T Load(const void* cell)
{
    T v;
    std::memcpy(&v, cell, sizeof(T));
    return v;
}

}  // namespace

std::string FieldNameOf(std::string_view cp1251, size_t length)
{
    return ov::UpperCaseCp1251(TrimBlanks(std::string(cp1251))).substr(0, length);
}

std::vector<std::string> UniqueFieldNames(const std::vector<std::string>& cp1251)
{
    std::vector<std::string> out;
    auto taken = [&](const std::string& name) { return std::find(out.begin(), out.end(), name) != out.end(); };
    for (const std::string& original : cp1251) {
        const std::string full = FieldNameOf(original, std::string::npos);
        std::string name = full.substr(0, 10);
        // Candidates are compared with the names already given out, not with the originals: "ID",
        // "ID_1", "ID" becomes "ID", "ID_1", "ID_2". The suffix is put on the uncut name, so short
        // names keep their whole text.
        for (int n = 1; taken(name) && n < 100; ++n)
            name = n < 10 ? full.substr(0, 8) + "_" + std::to_string(n) : full.substr(0, 7) + "_" + std::to_string(n);
        if (taken(name))
            name = full.substr(0, 10);
        out.push_back(name);
    }
    return out;
}

int ColumnTypeOfField(char type, int length, int decimals)
{
    switch (type) {
    case 'C':
    case 'M': return 1;
    case 'D': return 10;
    case 'L': return 11;
    // Nine digits reach 999999999, which fits a 32-bit integer; ten digits can exceed its limit of
    // 2147483647.
    case 'N': return decimals > 0 || length > 9 ? 9 : 6;
    default: return 0;
    }
}

DbfField FieldOfColumn(const CVectorColumn& c)
{
    switch (c.type) {
    case 1: return {'C', c.TextWidth(), c.decimals};
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: return {'N', 15, 0};
    case 7:
    case 8: return {'N', 15, 7};
    // The limit depends on the decimals: a width of 40 becomes 32 with decimals and 20 without.
    case 9: return {'N', std::min(c.width, MaxFieldLength(c.decimals)), c.decimals};
    case 10: return {'D', 8, 0};
    case 11: return {'L', 1, 0};
    default: return {0, 0, 0};
    }
}

bool CellFromText(std::string_view text, const CVectorColumn& column, void* cell)
{
    switch (column.type) {
    case 1: {
        const size_t n = std::min<size_t>(text.size(), size_t(column.TextWidth()));
        // The whole cell is cleared before the copy, so shorter text ends in a NUL and no old
        // bytes remain. This needs GetSize() to be at least TextWidth().
        std::memset(cell, 0, size_t(column.GetSize()));
        std::memcpy(cell, text.data(), n);
        return true;
    }
    case 2: Store<uint8_t>(cell, uint8_t(ov::ParseLeadingInt(text))); return true;
    // Types 3 and 4 store the same 16 bits and differ when read back: "40000" in a type 3 cell is
    // loaded by TextFromCell as uint16_t and is 40000 again.
    case 3:
    case 4: Store<int16_t>(cell, int16_t(ov::ParseLeadingInt(text))); return true;
    case 5:
    case 6: Store<int32_t>(cell, ov::ParseLeadingInt(text)); return true;
    case 7: Store<float>(cell, float(ov::ParseLeadingDouble(text))); return true;
    case 8:
    case 9: Store<double>(cell, ov::ParseLeadingDouble(text)); return true;
    case 10: {
        if (text.size() != 8)
            return false;
        // The cell holds year, month and day as three 16-bit numbers: "20240315" becomes 2024, 3,
        // 15.
        const uint16_t date[3] = {uint16_t(ov::ParseLeadingInt(text.substr(0, 4))),
                                  uint16_t(ov::ParseLeadingInt(text.substr(4, 2))),
                                  uint16_t(ov::ParseLeadingInt(text.substr(6, 2)))};
        std::memcpy(cell, date, sizeof(date));
        return true;
    }
    case 11: Store<int32_t>(cell, text == "T" ? 1 : 0); return true;
    default: return false;
    }
}

std::string FitNumber(const std::string& text, double value, int length)
{
    if (length <= 0)
        return {};
    if (int(text.size()) <= length)
        return text;
    const size_t point = text.find('.');
    const int decimals = point == std::string::npos ? 0 : int(text.size() - point - 1);
    if (std::isfinite(value)) {
        // Decimals are dropped one at a time, with rounding from the value itself: 1234.56789 as
        // "1234.567890" in 8 characters fails with 5 and 4 decimals and gives "1234.568" with 3.
        for (int d = decimals - 1; d >= 0; --d) {
            const std::string s = ov::FormatC("%.*f", d, value);
            if (int(s.size()) <= length)
                return s;
        }
        // The shortest exponent form that reads back the same, else the most precise one
        // that fits.
        for (int p = 0; p <= 16; ++p) {
            const std::string s = ov::FormatC("%.*e", p, value);
            if (ov::ParseLeadingDouble(s) == value) {
                if (int(s.size()) <= length)
                    return s;
                break;
            }
        }
        // Here precision is given up to fit: 123456789012 in 8 characters gives "1.23e+11". NaN
        // and infinity skip these steps and end as asterisks.
        for (int p = 16; p >= 0; --p) {
            const std::string s = ov::FormatC("%.*e", p, value);
            if (int(s.size()) <= length)
                return s;
        }
    }
    return std::string(size_t(length), '*');
}

std::string TextFromCell(const void* cell, const CVectorColumn& column, const DbfField& field)
{
    if (!cell)
        return {};
    std::string text;
    double value = 0.0;
    switch (column.type) {
    case 1: {
        const char* p = static_cast<const char*>(cell);
        // The search stops at the cell's size, because text that fills the cell has no NUL.
        const size_t max = size_t(column.GetSize());
        const void* zero = std::memchr(p, 0, max);
        return std::string(p, zero ? size_t(static_cast<const char*>(zero) - p) : max);
    }
    case 2: value = Load<uint8_t>(cell); text = ov::FormatC("%i", int(Load<uint8_t>(cell))); break;
    case 3: value = Load<uint16_t>(cell); text = ov::FormatC("%i", int(Load<uint16_t>(cell))); break;
    case 4: value = Load<int16_t>(cell); text = ov::FormatC("%i", int(Load<int16_t>(cell))); break;
    case 5:
    case 6: value = Load<int32_t>(cell); text = ov::FormatC("%i", Load<int32_t>(cell)); break;
    case 7: value = Load<float>(cell); text = ov::FormatC("%f", value); break;
    // "%f" writes six decimals, which may need trimming: 123456789.5 takes 16 characters, so for a
    // field of 15 FitNumber returns "123456789.50000".
    case 8: value = Load<double>(cell); text = ov::FormatC("%f", value); break;
    case 9: {
        value = Load<double>(cell);
        const int d = column.decimals;
        const int w = column.width + (d > 0 ? 1 : 0) + (value < 0 ? 1 : 0);
        // The width is a minimum that pads on the left; TrimBlanks removes the padding, and
        // FitNumber sets the real limit. Negative decimals count as 0.
        text = TrimBlanks(ov::FormatC("%*.*f", w, std::max(d, 0), value));
        break;
    }
    case 10: {
        const uint16_t* date = static_cast<const uint16_t*>(cell);
        uint16_t d[3];
        std::memcpy(d, date, sizeof(d));
        // Gives the eight-digit form that CellFromText accepts, and returns directly because a
        // date must not go through FitNumber.
        return ov::FormatC("%04i%02i%02i", int(d[0]), int(d[1]), int(d[2]));
    }
    case 11: return Load<int32_t>(cell) ? "T" : "F";
    default: return {};
    }
    return FitNumber(text, value, field.length);
}
