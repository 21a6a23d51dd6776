/*
 * Moves layer description records between objects, byte buffers and paged memory. Writing builds
 * the complete record in a byte vector and copies it into the pages only afterwards, so a record
 * that fails half way never reaches them. Reading gets a length first, copies that many bytes out
 * of the pages and parses the copy. Failure comes back as false, an empty vector or 0, so a caller
 * must test the result before it moves an offset on.
 */
#include "document/LayerRecord.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "core/Attributes.h"
#include "core/VirtualMem.h"
#include "geo/XMLGeoProjection.h"
#include "platform/ByteIO.h"

namespace ov {

bool WriteDescriptionRecord(ByteWriter& writer, Ckor_Attributes* attributes, CGeoInfo* geo, uint32_t count)
{
    // The writer may already hold other data, so the size is measured from here and patched over
    // the placeholder zero at the end. It counts its own four bytes: with neither attributes nor
    // georeference the record is 4 + 4 + 4 = 12.
    const size_t start = writer.Position();
    writer.I32(0);
    if (attributes) {
        const int size = attributes->GetSerializeSize();
        std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)));
        if (size <= 0 || attributes->Serialize(bytes.data(), 0, bytes.size()) <= 0)
            return false;
        writer.WriteBytes(bytes.data(), bytes.size());
    }
    writer.I32(geo ? 1 : 0);
    if (geo && geo->WriteRecord(writer) <= 0)
        return false;
    writer.U32(count);
    const size_t total = writer.Position() - start;
    // The size is stored as a signed 32-bit value, and a larger total would turn into a wrong one
    // in the cast below.
    if (total > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    return writer.PatchAt(start, static_cast<int32_t>(total)) && writer.Ok();
}

bool ReadDescriptionRecord(ByteReader& reader, Ckor_Attributes* attributes, Ckor_MainApp* app,
                           DescriptionRecord& out)
{
    const int32_t total = reader.I32();
    // The size field, the flag and the count at least (and the attributes' own size field when
    // the description has a collection).
    if (!reader.Ok() || total < 12 || static_cast<size_t>(total) - 4 > reader.Remaining())
        return false;
    // The stored size includes the field just read, hence the 4 taken off: a total of 12 leaves 8
    // bytes, for the flag and the count. Parsing within this part keeps a wrong inner length from
    // running into whatever follows. Bytes left over after the count are accepted.
    ByteReader r = reader.Sub(static_cast<size_t>(total) - 4);
    if (attributes) {
        if (r.Remaining() < 4)
            return false;
        int32_t size = 0;
        // The size is peeked without moving the reader, because the same four bytes open the block
        // that Serialize receives.
        std::memcpy(&size, r.Data() + r.Position(), 4);
        if (size < 4 || static_cast<size_t>(size) > r.Remaining())
            return false;
        const uint8_t* bytes = r.Take(static_cast<size_t>(size));
        if (!bytes || attributes->Serialize(const_cast<uint8_t*>(bytes), 1, static_cast<size_t>(size)) <= 0)
            return false;
    }
    const int32_t hasGeo = r.I32();
    if (!r.Ok() || (hasGeo != 0 && hasGeo != 1))
        return false;
    std::unique_ptr<CGeoInfo> geo;
    if (hasGeo) {
        geo.reset(new (std::nothrow) CGeoInfo(app));
        if (!geo || geo->ReadRecord(r) <= 0)
            return false;
    }
    const uint32_t count = r.U32();
    if (!r.Ok())
        return false;
    // The result is filled only after every part has been read, so a failure leaves it untouched.
    // The attributes may already have taken in stored values by then.
    out.geo = std::move(geo);
    out.count = count;
    return true;
}

PagedRecordView::PagedRecordView(Ckor_VirtualMem* memory, int64_t offset)
    : m_memory(memory)
    , m_offset(offset)
{
    const int64_t used = memory ? memory->GetMemSize(1) : 0;
    // For null memory or an offset outside the used bytes the room stays 0, and Read then refuses
    // any non-empty request before it touches the memory.
    if (offset >= 0 && offset < used)
        m_room = used - offset;
}

bool PagedRecordView::Read(int64_t at, void* out, uint32_t n) const
{
    // Subtracting n in 64 bits avoids the overflow that at + n could cause. With a room of 10 and
    // n of 4, the last accepted position is 6.
    if (at < 0 || at > m_room - n)
        return false;
    const char* p = m_memory->Get_Ptr(m_offset + at, n);
    if (!p)
        return false;
    std::memcpy(out, p, n);
    return true;
}

bool ReadLayerRecordHead(const PagedRecordView& view, int32_t& infoSize, int32_t& count)
{
    infoSize = 0;
    count = 0;
    // A size equal to the room passes here, but the count then has no bytes left and the next Read
    // fails.
    if (!view.Read(0, &infoSize, 4) || infoSize < 12 || infoSize > view.Room())
        return false;
    return view.Read(infoSize, &count, 4) && count >= 0;
}

int64_t PagedSizeField32(Ckor_VirtualMem* memory, int64_t offset, int32_t least)
{
    const PagedRecordView view(memory, offset);
    int32_t total = 0;
    if (!view.Read(0, &total, 4))
        return 0;
    return total >= least && total <= view.Room() ? total : 0;
}

int64_t ReadPagedRecord(Ckor_VirtualMem* memory, int64_t offset, int64_t size,
                        const std::function<bool(const uint8_t*, size_t)>& read)
{
    if (size <= 0 || size > std::numeric_limits<uint32_t>::max())
        return 0;
    const char* bytes = memory->Get_Ptr(offset, static_cast<uint32_t>(size));
    if (!bytes)
        return 0;
    const std::vector<uint8_t> copy(bytes, bytes + size);
    return read(copy.data(), copy.size()) ? size : 0;
}

int64_t WritePagedRecord(Ckor_VirtualMem* memory, int64_t offset, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return 0;
    char* out = memory->Get_Ptr(offset, static_cast<uint32_t>(bytes.size()));
    if (!out)
        return 0;
    std::memcpy(out, bytes.data(), bytes.size());
    return static_cast<int64_t>(bytes.size());
}

std::vector<uint8_t> RecordBytes(const std::function<bool(ByteWriter&)>& write)
{
    std::vector<uint8_t> bytes;
    ByteWriter writer(bytes);
    return write(writer) ? bytes : std::vector<uint8_t>();
}

int64_t SerializePagedRecord(Ckor_VirtualMem* memory, int64_t offset, int read, const std::function<int64_t()>& lengthAt,
                             const std::function<bool(const uint8_t*, size_t)>& readBytes,
                             const std::function<std::vector<uint8_t>()>& write)
{
    // The record is built in full just to learn its size; the read flag is ignored and lengthAt is
    // not called.
    if (!memory)
        return static_cast<int64_t>(write().size());
    if (read)
        return ReadPagedRecord(memory, offset, lengthAt(), readBytes);
    return WritePagedRecord(memory, offset, write());
}

int64_t SerializeRecord(Ckor_VirtualMem* memory, int64_t offset, int read, const std::function<int64_t()>& lengthAt,
                        const std::function<bool(ByteReader&)>& readRecord,
                        const std::function<bool(ByteWriter&)>& writeRecord)
{
    // The lambdas may capture by reference because they are run before this call returns.
    return SerializePagedRecord(
        memory, offset, read, lengthAt,
        [&readRecord](const uint8_t* bytes, size_t size) {
            ByteReader reader(bytes, size);
            return readRecord(reader);
        },
        [&writeRecord] { return RecordBytes(writeRecord); });
}

void AssignGeoInfo(CGeoInfo*& target, const CGeoInfo* source, Ckor_MainApp* app)
{
    if (!source)
        return;
    if (!target)
        target = new CGeoInfo(app);
    *target = *source;
}

CGeoInfo* ResetGeoInfo(CGeoInfo*& geo, Ckor_MainApp* app)
{
    // An existing object is reset in place, so pointers to it stay valid.
    if (geo)
        geo->InitialGeoInfo(static_cast<COV_ImageInfo*>(nullptr));
    else
        geo = new (std::nothrow) CGeoInfo(app);
    if (!geo)
        return nullptr;
    if (CGeoProjection* projection = geo->GetGeoProjection())
        projection->SetUnit(10000);
    return geo;
}

}  // namespace ov
