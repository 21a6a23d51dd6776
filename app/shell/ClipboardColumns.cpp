#include "shell/ClipboardColumns.h"

#include <cstring>

#include "platform/Cp1251.h"
#include "platform/Numbers.h"

namespace ov {

namespace {

template <typename T>
T Read(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T>
void Write(unsigned char* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

std::string Trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(first, last - first + 1);
}

}  // namespace

void WriteColumnRecord(const CVectorColumn& column, unsigned char* out)
{
    std::memset(out, 0, kColumnRecordSize);
    Utf8ToCp1251Field(column.name, reinterpret_cast<char*>(out), 256);
    Write<int32_t>(out + 256, column.type);
    Write<int32_t>(out + 260, column.width);
    Write<int32_t>(out + 264, column.decimals);
}

bool ReadColumnRecord(const unsigned char* in, size_t size, CVectorColumn* column)
{
    if (!in || size < kColumnRecordSize)
        return false;
    column->name = Cp1251FieldToUtf8(reinterpret_cast<const char*>(in), 256);
    column->type = Read<int32_t>(in + 256);
    column->width = Read<int32_t>(in + 260);
    column->decimals = Read<int32_t>(in + 264);
    return true;
}

std::string ColumnCellText(const CVectorColumn& column, const unsigned char* cell)
{
    const int size = column.GetSize();
    if (!cell || size <= 0)
        return {};
    switch (column.type) {
    case 1:
        return std::string(reinterpret_cast<const char*>(cell), strnlen(reinterpret_cast<const char*>(cell), size_t(size)));
    case 2:
        return FormatC("%i", static_cast<int>(cell[0]));
    case 3:
        return FormatC("%i", static_cast<int>(Read<uint16_t>(cell)));
    case 4:
        return FormatC("%i", static_cast<int>(Read<int16_t>(cell)));
    case 5:
    case 6:
    case 11:
        return FormatC("%i", Read<int32_t>(cell));
    case 7:
        return FormatC("%f", static_cast<double>(Read<float>(cell)));
    case 8:
        return FormatC("%f", Read<double>(cell));
    case 9: {
        const double v = Read<double>(cell);
        const int width = column.width + (column.decimals > 0 ? 1 : 0) + (v < 0 ? 1 : 0);
        return Trim(FormatC("%*.*f", width, column.decimals, v));
    }
    case 10:
        return FormatC("%04i%02i%02i", static_cast<int>(Read<int16_t>(cell)), static_cast<int>(Read<int16_t>(cell + 2)),
                       static_cast<int>(Read<int16_t>(cell + 4)));
    default:
        return {};
    }
}

std::vector<unsigned char> ParseColumnCell(const CVectorColumn& column, const std::string& text)
{
    const int size = column.GetSize();
    std::vector<unsigned char> cell(static_cast<size_t>(size > 0 ? size : 0), 0);
    if (cell.empty())
        return cell;
    const auto integer = static_cast<uint32_t>(ParseLeadingInt(text));
    switch (column.type) {
    case 1:
        std::memcpy(cell.data(), text.data(), std::min(text.size(), static_cast<size_t>(column.width > 0 ? column.width : 0)));
        break;
    case 2:
        cell[0] = static_cast<unsigned char>(integer);
        break;
    case 3:
    case 4:
        Write<uint16_t>(cell.data(), static_cast<uint16_t>(integer));
        break;
    case 5:
    case 6:
    case 11:
        Write<uint32_t>(cell.data(), integer);
        break;
    case 7:
        Write<float>(cell.data(), static_cast<float>(ParseLeadingDouble(text)));
        break;
    case 8:
    case 9:
        Write<double>(cell.data(), ParseLeadingDouble(text));
        break;
    case 10:
        if (text.size() == 8) {
            Write<int16_t>(cell.data(), static_cast<int16_t>(ParseLeadingInt(text.substr(0, 4))));
            Write<int16_t>(cell.data() + 2, static_cast<int16_t>(ParseLeadingInt(text.substr(4, 2))));
            Write<int16_t>(cell.data() + 4, static_cast<int16_t>(ParseLeadingInt(text.substr(6, 2))));
        }
        break;
    default:
        break;
    }
    return cell;
}

std::vector<unsigned char> ConvertColumnCell(const CVectorColumn& from, const unsigned char* cell, const CVectorColumn& to)
{
    if (from == to) {
        const int size = from.GetSize();
        return cell && size > 0 ? std::vector<unsigned char>(cell, cell + size) : std::vector<unsigned char>{};
    }
    return ParseColumnCell(to, ColumnCellText(from, cell));
}

}  // namespace ov
