/*
 * Holds the entries in an ordered map and converts them to and from a flat record. The key order
 * drives both the iteration and the written record. Reading fills a separate map and swaps it in
 * only after the checks pass, so a refused record changes nothing.
 */
#include "core/StyleObjMap.h"

#include <limits>

#include "platform/ByteIO.h"

namespace {
using Entry = std::map<int, OV_StyleValue>::value_type;
constexpr int64_t kHeaderSize = 8;
constexpr int64_t kEntrySize = 12;
}  // namespace

Ckor_StyleObjMap& Ckor_StyleObjMap::operator=(const Ckor_StyleObjMap& other)
{
    // Merges, unlike the copy constructor: assigning keys {2, 3} to a map with {1, 2} leaves {1,
    // 2, 3}.
    if (this != &other) {
        for (const auto& [key, value] : other.m_map)
            m_map[key] = value;
    }
    return *this;
}

int Ckor_StyleObjMap::GetValue(int key, OV_StyleValue* value) const
{
    const auto it = m_map.find(key);
    if (it == m_map.end())
        return 0;
    if (value)
        *value = it->second;
    return 1;
}

Ckor_StyleObjMap::POSITION Ckor_StyleObjMap::GetStartPosition() const
{
    // The position is the address of the map's own element, so it is valid only until that entry
    // is removed.
    return m_map.empty() ? nullptr : &*m_map.begin();
}

void Ckor_StyleObjMap::GetNextValue(POSITION& position, int& key, OV_StyleValue& value) const
{
    if (!position)
        return;
    const auto* entry = static_cast<const Entry*>(position);
    key = entry->first;
    value = entry->second;
    // A bare element address cannot be advanced, so the next entry is looked up by key.
    const auto next = m_map.upper_bound(key);
    position = next == m_map.end() ? nullptr : &*next;
}

int Ckor_StyleObjMap::GetSerializeSize(const void* buffer, int read, size_t length) const
{
    if (buffer && read) {
        ov::ByteReader in(buffer, length);
        return in.I32();
    }
    const int64_t size = kHeaderSize + kEntrySize * static_cast<int64_t>(m_map.size());
    // 0 marks a size beyond int32, which Serialize takes as failure.
    return size > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int>(size);
}

int Ckor_StyleObjMap::Serialize(void* buffer, int read, size_t length)
{
    if (!buffer)
        return GetSerializeSize();
    if (!read) {
        const int size = GetSerializeSize();
        if (size == 0)
            return 0;
        ov::ByteWriter out(buffer, length);
        out.I32(size);
        out.I32(static_cast<int32_t>(m_map.size()));
        for (const auto& [key, value] : m_map) {
            out.I32(key);
            out.Write(value);
        }
        return out.Ok() ? size : 0;
    }

    ov::ByteReader in(buffer, length);
    const int32_t total = in.I32();
    const int32_t count = in.I32();
    // Computed in 64 bits so a huge count cannot wrap; three entries need a total of exactly 44.
    if (!in.Ok() || count < 0 || total != kHeaderSize + kEntrySize * static_cast<int64_t>(count)
        || static_cast<size_t>(total) > length)
        return 0;
    std::map<int, OV_StyleValue> entries;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t key = in.I32();
        // For a repeated key the last value wins, leaving fewer entries than count.
        entries[key] = in.Get<OV_StyleValue>();
    }
    if (!in.Ok())
        return 0;
    m_map.swap(entries);
    return total;
}
