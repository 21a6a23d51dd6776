#include "StyleSetFile.h"

#include <cstring>

#include "ReplaceFile.h"

namespace styleset {

namespace {

const char kMagic[4] = {'O', 'V', 'S', 'S'};

uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

int KindOfPath(const char* path)
{
    if (!path)
        return 0;
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (!dot || (slash && slash > dot) || std::strlen(dot + 1) != 3)
        return 0;
    char ext[4] = {};
    for (int i = 0; i < 3; ++i) {
        const char c = dot[1 + i];
        ext[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    static const char* const kExtensions[4] = {"fls", "fms", "fps", "fts"};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(ext, kExtensions[i]) == 0)
            return i + 1;
    return 0;
}

bool Parse(const uint8_t* data, size_t size, int kind, StyleSetFile& out)
{
    out.records.clear();
    out.kind = 0;
    if (!data || size < kHeaderSize || std::memcmp(data, kMagic, 4) != 0 || GetU32(data + 4) != kVersion ||
        kind < 1 || kind > 4 || GetU32(data + 8) != static_cast<uint32_t>(kind))
        return false;
    const uint32_t count = GetU32(data + 12);
    // Each record takes at least its length word: a count the file cannot hold is refused
    // before anything is reserved for it.
    if (count > (size - kHeaderSize) / 4)
        return false;
    out.records.reserve(count);
    size_t pos = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - pos < 4)
            return false;
        const uint32_t length = GetU32(data + pos);
        pos += 4;
        if (length > size - pos)
            return false;
        out.records.push_back({pos, length});
        pos += length;
    }
    if (pos != size)
        return false;
    out.kind = kind;
    return true;
}

bool Load(const char* path, StyleSetFile& out)
{
    const int kind = KindOfPath(path);
    if (!kind || !ov::ReadFileBounded(path, kMaxFileSize, out.bytes))
        return false;
    return Parse(out.bytes.data(), out.bytes.size(), kind, out);
}

std::vector<uint8_t> Header(int kind, uint32_t count)
{
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    PutU32(out, kVersion);
    PutU32(out, static_cast<uint32_t>(kind));
    PutU32(out, count);
    return out;
}

void AppendRecord(std::vector<uint8_t>& file, const uint8_t* record, uint32_t length)
{
    PutU32(file, length);
    file.insert(file.end(), record, record + length);
}

}  // namespace styleset
