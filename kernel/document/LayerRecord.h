#pragma once
// What the selection and control-point layers share about their paged records: the
// description record (its size, the attributes, the georeference and a count), the copy and the
// initial state of its georeference (the vector and text layers' descriptions start theirs there
// too), a bounded view of a record in paged memory with the opening of a layer
// record, and the moves of a whole record between bytes and that memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "geo/GeoInfo.h"

class Ckor_Attributes;
class Ckor_MainApp;
class Ckor_VirtualMem;

namespace ov {

class ByteReader;
class ByteWriter;

// The description record: a 32-bit size of the whole record, the attributes' own record when
// the description has a collection, a 32-bit flag with the georeference's record after it when
// the flag is 1, and a 32-bit count. False when a part cannot be written.
bool WriteDescriptionRecord(ByteWriter& writer, Ckor_Attributes* attributes, CGeoInfo* geo, uint32_t count);

// What a description record holds beside the attributes.
struct DescriptionRecord {
    std::unique_ptr<CGeoInfo> geo;  // null when the record has none
    uint32_t count = 0;
};

// Reads a description record: the stored attributes go into `attributes` (a fresh
// description's collection; null when it has none, and then the record holds none either), the
// georeference and the count into `out`. False when the record does not hold together; the
// reader is then left wherever the fault was found.
bool ReadDescriptionRecord(ByteReader& reader, Ckor_Attributes* attributes, Ckor_MainApp* app,
                           DescriptionRecord& out);

// The bytes of paged memory from an offset to the memory's used end, read without trusting a
// stored size beyond that end.
class PagedRecordView {
public:
    PagedRecordView(Ckor_VirtualMem* memory, int64_t offset);

    // The bytes from the offset to the used end; 0 when the offset is outside them.
    int64_t Room() const { return m_room; }
    // Copies n bytes found `at` bytes past the offset; false when they pass the used end or the
    // memory cannot map them.
    bool Read(int64_t at, void* out, uint32_t n) const;

private:
    Ckor_VirtualMem* m_memory;
    int64_t m_offset;
    int64_t m_room = 0;
};

// The opening of a layer record in the view: the description record's size (at least 12 bytes
// and within the view) and the 32-bit item count after it (not negative). False when they do
// not hold.
bool ReadLayerRecordHead(const PagedRecordView& view, int32_t& infoSize, int32_t& count);

// The record opening with a 32-bit size at the offset: that size when it is at least `least`
// and the used bytes hold it, 0 otherwise.
int64_t PagedSizeField32(Ckor_VirtualMem* memory, int64_t offset, int32_t least);

// Reads the `size` bytes at the offset through `read`, from a copy (another request may move
// the pages under a pointer): the size when read accepts them, 0 when the size is not positive,
// passes 32 bits, the memory cannot map it or read refuses.
int64_t ReadPagedRecord(Ckor_VirtualMem* memory, int64_t offset, int64_t size,
                        const std::function<bool(const uint8_t*, size_t)>& read);

// Writes the bytes at the offset: their count, 0 when there are none, they pass 32 bits or the
// memory cannot map them.
int64_t WritePagedRecord(Ckor_VirtualMem* memory, int64_t offset, const std::vector<uint8_t>& bytes);

// The bytes `write` puts in a writer; none when it fails.
std::vector<uint8_t> RecordBytes(const std::function<bool(ByteWriter&)>& write);

// The whole move of a record that knows its length in the memory (`lengthAt`), reads itself from
// bytes (`read`) and writes itself (`write`, no bytes when it cannot): without memory the size of
// the written record, reading (read non-zero) the length read, writing the bytes written; 0
// when it fails.
int64_t SerializePagedRecord(Ckor_VirtualMem* memory, int64_t offset, int read, const std::function<int64_t()>& lengthAt,
                             const std::function<bool(const uint8_t*, size_t)>& readBytes,
                             const std::function<std::vector<uint8_t>()>& write);

// The same for a record that reads itself from a reader and writes itself to a writer.
int64_t SerializeRecord(Ckor_VirtualMem* memory, int64_t offset, int read, const std::function<int64_t()>& lengthAt,
                        const std::function<bool(ByteReader&)>& readRecord,
                        const std::function<bool(ByteWriter&)>& writeRecord);

// Copies the source's georeference into the target, made for the application when it has none;
// a null source leaves the target as it is.
void AssignGeoInfo(CGeoInfo*& target, const CGeoInfo* source, Ckor_MainApp* app);

// A layer description's georeference set back to its initial state, or made for the application
// when it has none, with its projection in the unit 10000 that layer descriptions start from;
// null when none could be made. The description then sets its own extent and pixel.
CGeoInfo* ResetGeoInfo(CGeoInfo*& geo, Ckor_MainApp* app);

}  // namespace ov
