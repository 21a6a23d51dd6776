// The flat record of an attribute collection (layout in core/AttributesCollection.h).
// Records come from documents, undo memory and the clipboard, so the reader checks every
// count and size against the bytes that are there before it uses them.

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/AttributesCollection.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"

namespace {

constexpr int64_t kRecordHeader = 8;
// Fixed bytes of an item around its value: three text fields, type, size, options, entry
// count and the five trailing integers.
constexpr int64_t kItemFixed = 128 + 128 + 256 + 4 + 4 + 4 + 4 + 5 * 4;
static_assert(kItemFixed == 548);
constexpr int64_t kEntryFixed = 256 + 4;

int64_t RecordSize(const CAttributesCollection& c)
{
    int64_t size = kRecordHeader;
    for (const CAttributeItem* item = c.Head(); item; item = item->m_next) {
        size += kItemFixed + static_cast<int64_t>(item->m_value.size());
        for (const auto& e : item->m_enumValues)
            size += kEntryFixed + e.picture.BlockSize();
    }
    return size;
}

void WriteField(ov::ByteWriter& out, const std::string& utf8, size_t size)
{
    std::vector<char> field(size);
    ov::Utf8ToCp1251Field(utf8, field.data(), size);
    out.WriteBytes(field.data(), size);
}

bool WriteRecord(const CAttributesCollection& c, ov::ByteWriter& out, int32_t size)
{
    int32_t count = 0;
    for (const CAttributeItem* item = c.Head(); item; item = item->m_next)
        ++count;
    out.I32(size);
    out.I32(count);
    for (const CAttributeItem* item = c.Head(); item; item = item->m_next) {
        WriteField(out, item->m_section, CAttributeItem::kSectionSize);
        WriteField(out, item->m_name, CAttributeItem::kNameSize);
        WriteField(out, item->m_description, CAttributeItem::kDescriptionSize);
        out.U32(item->m_type);
        out.U32(static_cast<uint32_t>(item->m_value.size()));
        out.U32(item->m_options);
        out.WriteBytes(item->m_value.data(), item->m_value.size());
        out.I32(static_cast<int32_t>(item->m_enumValues.size()));
        for (const auto& e : item->m_enumValues) {
            WriteField(out, e.text, CAttributeItem::kEnumTextSize);
            out.I32(static_cast<int32_t>(e.picture.BlockSize()));
            e.picture.WriteBlock(out);
        }
        out.I32(item->m_rangeMin);
        out.I32(item->m_rangeMax);
        out.I32(item->m_empty);
        out.I32(item->m_enabled);
        out.I32(item->m_persistent);
    }
    return out.Ok() && out.Position() == static_cast<size_t>(size);
}

std::string ReadField(ov::ByteReader& in, size_t size)
{
    std::string raw;
    in.ReadFixedString(size, raw);
    return ov::Cp1251ToUtf8(raw);
}

// Reads the items of a record into `into`, an empty collection without a callback; `total`
// receives the record's size.
bool ReadRecord(ov::ByteReader& in, CAttributesCollection& into, int32_t& total)
{
    total = in.I32();
    const int32_t count = in.I32();
    if (!in.Ok() || total < kRecordHeader || static_cast<size_t>(total) > in.Size() || count < 0)
        return false;
    // Everything that follows must lie within the stated total.
    ov::ByteReader rec(in.Data(), static_cast<size_t>(total));
    rec.Skip(static_cast<size_t>(kRecordHeader));
    if (count > (total - kRecordHeader) / kItemFixed)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const std::string section = ReadField(rec, CAttributeItem::kSectionSize);
        const std::string name = ReadField(rec, CAttributeItem::kNameSize);
        const std::string description = ReadField(rec, CAttributeItem::kDescriptionSize);
        const uint32_t type = rec.U32();
        const uint32_t n = rec.U32();
        const uint32_t options = rec.U32();
        const uint8_t* value = rec.Take(n);
        const int32_t entries = rec.I32();
        if (!rec.Ok() || entries < 0 || static_cast<size_t>(entries) > rec.Remaining() / kEntryFixed)
            return false;
        CAttributeItem* item = into.AddItem(section, name, type, n, options, description);
        // The buffer has the size the type dictates: take what fits, skip the rest. An empty
        // buffer or value has no address to copy to or from.
        if (const size_t take = std::min<size_t>(n, item->m_value.size()); take != 0)
            std::memcpy(item->m_value.data(), value, take);
        for (int32_t e = 0; e < entries; ++e) {
            CAttributeItem::SEnumValue entry;
            entry.text = ReadField(rec, CAttributeItem::kEnumTextSize);
            const int32_t blockSize = rec.I32();
            if (!rec.Ok() || blockSize < 0)
                return false;
            if (blockSize > 0 && !ov::DibPicture::ReadBlock(rec, blockSize, entry.picture))
                return false;
            // As AddEnumValue would: only an enum item takes entries.
            if (item->m_type == OV_ATTR_ENUM)
                item->m_enumValues.push_back(std::move(entry));
        }
        item->m_rangeMin = rec.I32();
        item->m_rangeMax = rec.I32();
        item->m_empty = rec.I32();
        item->m_enabled = rec.I32();
        item->m_persistent = rec.I32();
        if (!rec.Ok())
            return false;
    }
    return rec.Position() == static_cast<size_t>(total);
}

}  // namespace

int Ckor_Attributes::GetSerializeSize(const void* buffer, int read, size_t length) const
{
    if (buffer && read) {
        ov::ByteReader in(buffer, length);
        return in.I32();
    }
    const int64_t size = RecordSize(*CAttributesCollection::From(this));
    return size > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int>(size);
}

int Ckor_Attributes::Serialize(void* buffer, int read, size_t length)
{
    CAttributesCollection* self = CAttributesCollection::From(this);
    if (!buffer)
        return GetSerializeSize();
    if (!read) {
        const int size = GetSerializeSize();
        if (size == 0)
            return 0;
        ov::ByteWriter out(buffer, length);
        return WriteRecord(*self, out, size) ? size : 0;
    }
    CAttributesCollection parsed;
    ov::ByteReader in(buffer, length);
    int32_t total = 0;
    if (!ReadRecord(in, parsed, total))
        return 0;
    self->SwapItems(parsed);
    return total;
}
