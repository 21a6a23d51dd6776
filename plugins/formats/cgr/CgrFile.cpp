/*
 * Reads, checks and builds gradient files as byte images in memory. Load fills a GradientFile with
 * the raw bytes, and Parse records where each item starts and how many colours it has; the colours
 * themselves are decoded only when FillItem asks for one item. Writing starts from EmptyFile, or
 * from a loaded file that AppendItem extends. The bytes and the list of places must stay in step,
 * as FillItem relies on both.
 */
#include "CgrFile.h"

#include <algorithm>
#include <cstring>

#include "ReplaceFile.h"
#include "platform/ByteIO.h"

namespace cgr {

namespace {

constexpr char kMagic[4] = {'O', 'C', 'G', 'R'};

}  // namespace

bool HasSignature(const uint8_t* data, size_t size)
{
    ov::ByteReader reader(data, size);
    const uint8_t* magic = reader.Take(4);
    return magic && std::memcmp(magic, kMagic, 4) == 0 && reader.U32() == kVersion && reader.Ok();
}

bool Parse(const uint8_t* data, size_t size, GradientFile& out)
{
    // Cleared first, so a failed parse leaves no items; out.bytes is not touched, which lets Load
    // pass that very buffer as data.
    out.items.clear();
    out.rampSize = 0;
    if (size < kHeaderSize || !HasSignature(data, size))
        return false;
    ov::ByteReader reader(data, size);
    reader.Skip(8);
    const uint32_t ramp = reader.U32();
    const uint32_t count = reader.U32();
    reader.Skip(kNameSize);
    // Each item takes at least its head and two colours, so a count beyond that is a lie that
    // must not size anything.
    if (!reader.Ok() || count > reader.Remaining() / (kItemHeadSize + 8))
        return false;
    std::vector<ItemPlace> items;
    items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ItemPlace place;
        place.offset = reader.Position();
        // Index, name and reserved word are passed over unchecked; the colour count follows them.
        reader.Skip(4 + kNameSize + 4);
        place.count = reader.U32();
        if (!reader.Ok() || place.count < static_cast<uint32_t>(ov::kGradientMinColors)
            || place.count > static_cast<uint32_t>(ov::kGradientMaxColors))
            return false;
        if (!reader.Skip(static_cast<size_t>(place.count) * 4))
            return false;
        items.push_back(place);
    }
    if (reader.Remaining() != 0)
        return false;
    out.rampSize = ramp;
    out.items = std::move(items);
    return true;
}

bool Load(const char* path, GradientFile& out)
{
    out = GradientFile{};
    if (!ov::ReadFileBounded(path, kMaxFileSize, out.bytes))
        return false;
    if (Parse(out.bytes.data(), out.bytes.size(), out))
        return true;
    out = GradientFile{};
    return false;
}

std::vector<uint8_t> EmptyFile(const GRADIENT_FILE_HEADER& header)
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter writer(bytes);
    writer.WriteBytes(kMagic, 4);
    writer.U32(kVersion);
    // A negative ramp size is written as 0.
    writer.U32(static_cast<uint32_t>(std::max(header.rampSize, 0)));
    writer.U32(0);
    const char* end = static_cast<const char*>(std::memchr(header.name, 0, kNameSize));
    // A name without a terminator is cut to 127 bytes, so that a zero always ends the field.
    const size_t n = end ? static_cast<size_t>(end - header.name) : kNameSize - 1;
    writer.WriteFixedString(std::string_view(header.name, n), kNameSize);
    return bytes;
}

// The item's own index is ignored: the new one is the number of items so far. The checks come
// before any write, so a refused item leaves the file as it was.
bool AppendItem(GradientFile& file, const GRADIENT_FILE_ITEM& item)
{
    if (!item.colors || item.count < ov::kGradientMinColors || item.count > ov::kGradientMaxColors)
        return false;
    if (file.bytes.size() < kHeaderSize)
        return false;
    const uint32_t index = static_cast<uint32_t>(file.items.size());
    ItemPlace place;
    place.offset = file.bytes.size();
    place.count = static_cast<uint32_t>(item.count);
    ov::ByteWriter writer(file.bytes);
    writer.I32(static_cast<int32_t>(index));
    const char* end = static_cast<const char*>(std::memchr(item.name, 0, kNameSize));
    const size_t n = end ? static_cast<size_t>(end - item.name) : kNameSize - 1;
    writer.WriteFixedString(std::string_view(item.name, n), kNameSize);
    writer.I32(0);
    writer.U32(place.count);
    for (int32_t i = 0; i < item.count; ++i)
        writer.U32(item.colors[i] & 0x00FFFFFFu);
    file.items.push_back(place);
    const uint32_t count = static_cast<uint32_t>(file.items.size());
    // The header's item count lies after magic, version and ramp size, 3 * 4 = 12 bytes in.
    // Without this update Parse would reject the file, as bytes would follow the last counted
    // item.
    std::memcpy(file.bytes.data() + 12, &count, sizeof count);
    return writer.Ok();
}

bool FillItem(const GradientFile& file, int index, GRADIENT_FILE_ITEM& out, std::vector<uint32_t>& colors)
{
    if (index < 0 || static_cast<size_t>(index) >= file.items.size())
        return false;
    const ItemPlace& place = file.items[static_cast<size_t>(index)];
    ov::ByteReader reader(file.bytes.data(), file.bytes.size());
    reader.Seek(place.offset);
    reader.Skip(4);
    char name[kNameSize];
    reader.ReadBytes(name, kNameSize);
    reader.Skip(8);
    // Decoded into a local table, so that a failed read changes neither out nor colors.
    std::vector<uint32_t> table(place.count);
    for (uint32_t i = 0; i < place.count; ++i)
        table[i] = reader.U32() & 0x00FFFFFFu;
    if (!reader.Ok())
        return false;
    colors = std::move(table);
    out.index = index;
    std::memcpy(out.name, name, kNameSize);
    out.name[kNameSize - 1] = 0;
    out.reserved = 0;
    out.count = static_cast<int32_t>(place.count);
    // The record borrows this buffer: it must not be resized or destroyed while the record is in
    // use.
    out.colors = colors.data();
    return true;
}

}  // namespace cgr
