// Object descriptions from the items the directory walk kept, and the two items every layer item
// may carry: its georeference ("GeoInfo") and its attributes ("Attribute %i").

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "OrdItems.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "core/Attributes.h"
#include "core/DibPicture.h"
#include "geo/GeoInfo.h"
#include "geo/GeoRecords.h"
#include "platform/ByteIO.h"
#include "vector/VectorInfo.h"
#include "vector/text/TextLayer.h"
#include "platform/Cp1251.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "registry/ObjectInfo.h"
#include "document/Selection.h"
#include "warp/GCPInfo.h"

namespace {

// Builds one in-memory description for each layer item of the file and writes the georeference and
// attribute items that hang below a layer. ReadObjectInfos takes raster fields and georeferences
// from records already held in state, then has ReadAttributes follow the item's child chain in the
// file. The writers go the other way: each links a new item at the output's end to its parent or
// previous sibling and puts the data straight after the header. Fields carry no tags, so the
// reader and writer of a record must keep the same order and widths. Sizes and counts taken from
// the file are held to the bytes it has left before memory is made for them.
constexpr size_t kAttributeRecordSize = 284;
// One enumeration entry: 256 bytes of text and the u64 file offset of its picture, 0 for none.
constexpr size_t kEnumEntrySize = 264;
// Width and height as i64, depth as u32, then the colour table and pixel offsets as u64: 16 + 4 +
// 16 = 36 bytes.
constexpr size_t kBitmapHeaderSize = 36;

// A text field of the file (Windows-1251) as UTF-8: up to its first NUL, never past size - 1.
std::string FieldText(const uint8_t* field, size_t size)
{
    return ov::Cp1251FieldToUtf8(reinterpret_cast<const char*>(field), size - 1);
}

// Writes exactly `size` bytes whatever the text's length, so the fields after it stay at fixed
// offsets. The buffer starts as zeros, which pads a short text.
void PutField(ov::ByteWriter& w, const std::string& utf8, size_t size)
{
    std::vector<char> field(size, 0);
    ov::Utf8ToCp1251Field(utf8, field.data(), size);
    w.WriteBytes(field.data(), size);
}

// The depths accepted from a file. With the width held to INT32_MAX, they also keep the product in
// RowBytes far below 64 bits.
bool IsBitmapDepth(uint32_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Bytes of one bottom-up row, padded to 4.
uint64_t RowBytes(uint64_t width, uint32_t bits)
{
    // Rounds the bits up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32
    // = 8 words, so 32 bytes for 30 bytes of pixels.
    return (width * bits + 31) / 32 * 4;
}

// Returns a new object that the caller takes over, never null. When the bands cannot be set up it
// comes back without them, so the layer still gets its place in the file description.
COV_ObjectInfo* RasterDescription(Ckor_MainApp* app, const CORD_RasterLayer& r)
{
    auto* image = new COV_ImageInfo(app);
    image->spectrum = 0;
    image->SetColorMode(r.data.colorMode);
    const auto count = static_cast<unsigned long>(r.bands.size());
    if (!image->Init(count, static_cast<COV_ImageInfo*>(nullptr)))
        return image;
    for (size_t b = 0; b < r.bands.size(); ++b) {
        const CORD_ImageBand& source = r.bands[b];
        RE_BAND_IMAGE_INFO& band = *image->GetBand(static_cast<int>(b));
        band.role = source.data.role;
        // Size and block layout are stored once for the layer, so each band receives the same
        // values.
        band.width = r.data.width;
        band.height = r.data.height;
        band.pixelType = source.data.pixelType;
        // Copies as many bytes as the target holds, so the source field must be at least that
        // long. The stored name may fill its field, hence the NUL forced into the last byte.
        std::memcpy(band.name, source.data.name, sizeof(band.name));
        band.name[sizeof(band.name) - 1] = 0;
        band.fixedBlock = 1;
        band.blockWidth = r.data.blockWidth;
        band.blockHeight = r.data.blockHeight;
        band.displayMinimum = source.data.displayMinimum;
        band.displayMaximum = source.data.displayMaximum;
        band.levels = source.data.levels;
        band.background = source.data.background;
        band.statistics = RE_STATISTICS{};
        if (source.hasStatistics)
            std::memcpy(&band.statistics, source.statistics, sizeof(band.statistics));
    }
    image->pyramid = r.subImages.empty() ? 0 : 1;
    image->reserved = 1;
    if (r.geoInfo)
        GeoInfoFromRecord(image->InitGeoInfo(), r.geoInfo.get());
    // These defaults stand when the file has no print resolution. Otherwise the record gives the
    // unit in bytes 0 to 1 and the two doubles at bytes 4 and 12; bytes 2 and 3 are passed over,
    // and the buffer must hold 20 bytes.
    image->resolutionUnit = 0;
    image->resolutionX = 0.0;
    image->resolutionY = 0.0;
    if (r.printResolution) {
        const uint8_t* p = r.printResolution.get();
        std::memcpy(&image->resolutionUnit, p, 2);
        std::memcpy(&image->resolutionX, p + 4, 8);
        std::memcpy(&image->resolutionY, p + 12, 8);
    }
    return image;
}

}  // namespace

// Adds exactly one description per entry of state.items, in the same order, because layers are
// later looked up by index. Parts that cannot be read leave a sparser description instead of
// failing the call, so the result is always true.
bool ReadObjectInfos(ORD_FILE_STATE& state, COV_FileInfo* file)
{
    Ckor_MainApp* app = file->GetMainApp();
    for (const auto& item : state.items) {
        COV_ObjectInfo* info = nullptr;
        if (item->raster) {
            info = RasterDescription(app, *item->raster);
        } else {
            // GCP and selection layers' own descriptions carry their georeference; the plain one
            // has none.
            if (item->className == "GCP")
                info = new COV_GCPInfo(app);
            else if (item->className == "SELECT")
                info = new COV_SelectionInfo(app);
            else if (item->className == "TEXT")
                info = new COV_TextInfo(app);
            else if (item->className == "VECTOR")
                info = new COV_VectorInfo(app);
            else
                info = new COV_ObjectInfo(app, item->className.c_str(), -1);
            // The vector description is initialised through its own InitGeoInfo, which takes an
            // argument; the other kinds use the one without.
            if (item->holder && item->holder->geoInfo) {
                auto* vector = dynamic_cast<COV_VectorInfo*>(info);
                if (CGeoInfo* geo = vector ? vector->InitGeoInfo(nullptr) : info->InitGeoInfo())
                    GeoInfoFromRecord(geo, item->holder->geoInfo.get());
            }
        }
        file->AddPtrItem(info);
        ReadAttributes(state, item->header, info->GetAttributes());
    }
    return true;
}

// ---- GeoInfo -----------------------------------------------------------------------------------

bool GeoInfoFromRecord(CGeoInfo* geo, const uint8_t* record)
{
    // The record must hold kOrdGeoInfoSize bytes; only null pointers are refused. Values are read
    // strictly in the order GeoInfoToRecord writes them.
    if (!geo || !record)
        return false;
    ov::ByteReader in(record, kOrdGeoInfoSize);
    std::string name;
    CGeoProjection* p = geo->GetGeoProjection();
    auto text = [&](size_t size) {
        const uint8_t* field = in.Take(size);
        return field ? FieldText(field, size) : std::string();
    };
    p->SetName(text(256).c_str());
    p->SetModelType(static_cast<int>(in.U32()));
    geo->pixelKind = static_cast<int>(in.U32());
    p->SetType(static_cast<int>(in.U32()));
    for (int i = 0; i < 10; ++i)
        p->GetParams()[i] = in.F64();
    p->SetZone(static_cast<int>(in.U32()));
    CDatum* datum = p->GetDatum();
    // The datum's 256 + 4 + 56 = 316 bytes are read into locals even when the projection has no
    // datum. Skipping the reads would shift every later field. The spheroid and prime meridian
    // below are handled the same way.
    const std::string datumName = text(256);
    const int method = static_cast<int>(in.U32());
    double shift[7];
    for (double& v : shift)
        v = in.F64();
    if (datum) {
        datum->SetName(datumName.c_str());
        datum->SetMethod(method);
        std::memcpy(datum->GetParams(), shift, sizeof(shift));
    }
    const std::string spheroidName = text(256);
    const int spheroidUnit = static_cast<int>(in.U32());
    const double semiMajor = in.F64();
    const double inverseFlattening = in.F64();
    if (CSpheroid* s = p->GetSpheroid()) {
        s->SetName(spheroidName.c_str());
        s->SetUnit(spheroidUnit);
        s->SetSemiMajor(semiMajor);
        s->SetInvFlattening(inverseFlattening);
    }
    p->SetUnit(static_cast<int>(in.U32()));
    const std::string meridianName = text(256);
    const int meridianUnit = static_cast<int>(in.U32());
    const double longitude = in.F64();
    const uint32_t category = in.U32();
    // The kernel names a category by text; the record holds its number.
    p->SetCategory(category ? std::to_string(category).c_str() : "");
    if (CPrimeMeridian* m = p->GetPrimeMeridian()) {
        m->SetName(meridianName.c_str());
        m->SetUnit(meridianUnit);
        m->SetLongitude(longitude);
    }
    geo->upperLeftX = in.F64();
    geo->upperLeftY = in.F64();
    geo->lowerRightX = in.F64();
    geo->lowerRightY = in.F64();
    geo->pixelWidth = in.F64();
    geo->pixelHeight = in.F64();
    return true;
}

void GeoInfoToRecord(CGeoInfo* geo, uint8_t record[kOrdGeoInfoSize])
{
    std::vector<uint8_t> bytes;
    bytes.reserve(kOrdGeoInfoSize);
    ov::ByteWriter w(bytes);
    CGeoProjection* p = geo->GetGeoProjection();
    PutField(w, p->GetName(), 256);
    w.U32(static_cast<uint32_t>(p->GetModelType()));
    w.U32(static_cast<uint32_t>(geo->pixelKind));
    w.U32(static_cast<uint32_t>(p->GetType()));
    for (int i = 0; i < 10; ++i)
        w.F64(p->GetParam(i));
    w.U32(static_cast<uint32_t>(p->GetZone()));
    CDatum* datum = p->GetDatum();
    PutField(w, datum ? datum->GetName() : std::string(), 256);
    w.U32(static_cast<uint32_t>(datum ? datum->GetMethod() : 2));
    for (int i = 0; i < 7; ++i)
        w.F64(datum ? datum->GetParam(i) : 0.0);
    CSpheroid* s = p->GetSpheroid();
    PutField(w, s ? s->GetName() : std::string(), 256);
    // The axis is asked for in the same unit whose number is stored before it, so the two agree in
    // the record. The meridian's longitude below follows the same rule.
    const int spheroidUnit = s ? s->GetUnit() : 0;
    w.U32(static_cast<uint32_t>(spheroidUnit));
    w.F64(s ? s->GetSemiMajor(spheroidUnit) : 0.0);
    w.F64(s ? s->GetInvFlattening() : 0.0);
    w.U32(static_cast<uint32_t>(p->GetUnit()));
    CPrimeMeridian* m = p->GetPrimeMeridian();
    PutField(w, m ? m->GetName() : std::string(), 256);
    const int meridianUnit = m ? m->GetUnit() : 0;
    w.U32(static_cast<uint32_t>(meridianUnit));
    w.F64(m ? m->GetLongitude(meridianUnit) : 0.0);
    const std::string category = p->GetCategory();
    uint32_t number = 0;
    // A category of "12" is stored as 12. Text that does not start with a digit, or a number
    // beyond 32 bits, leaves 0, which the reader turns into an empty category.
    std::from_chars(category.data(), category.data() + category.size(), number);
    w.U32(number);
    w.F64(geo->upperLeftX);
    w.F64(geo->upperLeftY);
    w.F64(geo->lowerRightX);
    w.F64(geo->lowerRightY);
    w.F64(geo->pixelWidth);
    w.F64(geo->pixelHeight);
    // Copies kOrdGeoInfoSize bytes out of the vector, so the fields written above must add up to
    // at least that: four texts (1024), nine u32 (36) and 26 doubles (208) make 1268. Adding or
    // removing a field means changing the constant and the reader too.
    std::memcpy(record, bytes.data(), kOrdGeoInfoSize);
}

// `parent` is for the first child of an item; WriteLayerChildren passes null for it once `sibling`
// holds an earlier child, and the new item is then chained to that one.
bool WriteGeoInfo(uint64_t* parent, uint64_t* sibling, ORD_FILE_STATE& state, CGeoInfo* geo)
{
    const uint64_t p = state.out.Tell();
    state.LinkChild(parent, p);
    state.LinkNext(sibling, p);
    // The header names the position right behind itself as the data, so nothing may be written
    // between it and the record.
    bool ok = state.WriteItemHeader("GeoInfo", ORD_KIND_GEOINFO, 0, p + kOrdItemHeaderSize);
    uint8_t record[kOrdGeoInfoSize];
    GeoInfoToRecord(geo, record);
    return state.out.Write(record, sizeof(record)) && ok;
}

// ---- attributes --------------------------------------------------------------------------------

bool WriteAttribute(uint64_t* parent, uint64_t* sibling, ORD_FILE_STATE& state, Ckor_Attributes* attributes, int index)
{
    Ckor_AttributeValue* a = attributes ? attributes->Item(index) : nullptr;
    // Leaves before anything is linked or written, so a missing attribute adds no item to the
    // chain.
    if (!a)
        return false;
    const uint64_t p = state.out.Tell();
    state.LinkChild(parent, p);
    state.LinkNext(sibling, p);
    // Numbered from 1 for index 0. ReadAttributes picks these items by kind and takes the
    // attribute's real name from the record.
    const std::string name = "Attribute " + std::to_string(index + 1);
    bool ok = state.WriteItemHeader(name.c_str(), ORD_KIND_ATTRIBUTE, 0, p + kOrdItemHeaderSize);

    const uint32_t type = a->GetType();
    const uint32_t size = a->GetSize();
    const bool hasValue = !a->IsEmpty();
    const uint64_t recordStart = p + kOrdItemHeaderSize;
    // Offsets are absolute file positions, and 0 tells the reader there is no value. With the
    // record at 1000 and a 4-byte value, the value lies at 1284 and the range or enumeration data
    // at 1288; without a value that data starts at 1284.
    const uint64_t valueOffset = hasValue ? recordStart + kAttributeRecordSize : 0;
    uint64_t extraOffset = 0;
    if (type == OV_ATTR_ENUM || type == OV_ATTR_RANGE)
        extraOffset = recordStart + kAttributeRecordSize + (hasValue ? size : 0);

    // The item's data is laid out in memory first: the bitmaps of an enumeration lie behind its
    // table, and their offsets are known only once the table's size is.
    std::vector<uint8_t> data;
    ov::ByteWriter w(data);
    // Two 128-byte texts, three u32 and two u64 make 256 + 12 + 16 = 284 bytes. The offsets above
    // count on this being kAttributeRecordSize.
    PutField(w, a->GetName() ? a->GetName() : "", 128);
    PutField(w, a->GetSectionName() ? a->GetSectionName() : "", 128);
    w.U32(type);
    w.U32(size);
    w.U32(a->GetOptions());
    w.U64(valueOffset);
    w.U64(extraOffset);
    if (hasValue)
        w.WriteBytes(a->GetData(), size);
    if (type == OV_ATTR_RANGE) {
        int lo = 0, hi = 0;
        a->GetRangeData(&lo, &hi);
        w.I32(lo);
        w.I32(hi);
    } else if (type == OV_ATTR_ENUM) {
        const uint32_t n = a->GetEnumValuesCount();
        w.U32(n);
        // `data` now holds the record, the value and the count, so its end is where the first
        // entry goes. With the record at 1000, a 4-byte value and two entries, the table starts at
        // 1000 + 292 = 1292 and the first picture at 1292 + 2 * 264 = 1820.
        const uint64_t table = recordStart + data.size();
        uint64_t bitmapAt = table + kEnumEntrySize * static_cast<uint64_t>(n);
        // Pictures gather in a second buffer while the table is still growing and are appended
        // after the loop. bitmapAt must therefore always equal the table's end plus the bytes in
        // this buffer.
        std::vector<uint8_t> bitmaps;
        ov::ByteWriter bw(bitmaps);
        for (uint32_t i = 0; i < n; ++i) {
            const char* entryText = a->GetEnumString(i);
            PutField(w, entryText ? entryText : "", 256);
            const ov::DibPicture* picture = a->GetEnumBitmap(i);
            const uint64_t bitsSize = picture && !picture->IsNull()
                ? RowBytes(static_cast<uint64_t>(picture->Width()), picture->BitCount()) * static_cast<uint64_t>(picture->Height())
                : 0;
            // A picture whose bits cannot be had gets no entry offset and no header, so nothing
            // announces bytes that are not there.
            if (bitsSize == 0 || picture->BitsSize() != bitsSize) {
                // The zero completes the entry's 264 bytes, so later entries stay in step.
                // bitmapAt does not move, since no picture bytes were added.
                w.U64(0);
                continue;
            }
            w.U64(bitmapAt);
            bw.I64(picture->Width());
            bw.I64(picture->Height());
            bw.U32(picture->BitCount());
            bw.U64(0);
            bw.U64(bitmapAt + kBitmapHeaderSize);
            bw.WriteBytes(picture->Bits(), static_cast<size_t>(bitsSize));
            // Moves by exactly what was just added: a 10 by 2 picture of 24 bits takes 36 + 2 * 32
            // = 100 bytes.
            bitmapAt += kBitmapHeaderSize + bitsSize;
        }
        w.WriteBytes(bitmaps.data(), bitmaps.size());
    }
    // The data is written even if the header's write failed; `ok` only carries that failure into
    // the result.
    return state.out.Write(data.data(), data.size()) && ok;
}

namespace {

// One enumeration entry's picture; a null picture when it cannot be read.
ov::DibPicture ReadEnumBitmap(ORD_FILE_STATE& state, uint64_t offset)
{
    uint8_t h[kBitmapHeaderSize];
    if (!state.ReadAt(offset, h, sizeof(h)))
        return {};
    ov::ByteReader in(h, sizeof(h));
    const int64_t width = in.I64();
    const int64_t height = in.I64();
    const uint32_t bits = in.U32();
    in.U64();  // colour table: the kernel's pictures keep none
    const uint64_t bitsOffset = in.U64();
    // FromRows takes 32-bit sizes, so larger ones are refused here before the casts below.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX || !IsBitmapDepth(bits) || bitsOffset == 0)
        return {};
    // The height is compared by division, so row * height cannot overflow or ask for more memory
    // than the file has pixel bytes. With rows of 32 bytes and 100 bytes left, at most 3 rows
    // pass. A row is at least 4 bytes here, so the divisor is never 0.
    const uint64_t row = RowBytes(static_cast<uint64_t>(width), bits);
    if (row > state.fileSize || static_cast<uint64_t>(height) > state.Left(bitsOffset) / row)
        return {};
    std::vector<uint8_t> pixels(static_cast<size_t>(row * static_cast<uint64_t>(height)));
    if (!state.ReadAt(bitsOffset, pixels.data(), pixels.size()))
        return {};
    return ov::DibPicture::FromRows(static_cast<int32_t>(width), static_cast<int32_t>(height), static_cast<uint16_t>(bits),
                                    pixels.data(), static_cast<int64_t>(row));
}

// Expects `at` on the u32 count, with the entries directly behind it. A failed read ends the list
// but keeps the entries already added.
void ReadEnumValues(ORD_FILE_STATE& state, uint64_t at, Ckor_AttributeValue* a)
{
    uint32_t n = 0;
    if (!state.ReadAt(at, &n, 4))
        return;
    at += 4;
    // No more entries than the file holds.
    if (n > state.Left(at) / kEnumEntrySize)
        n = static_cast<uint32_t>(state.Left(at) / kEnumEntrySize);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t entry[kEnumEntrySize];
        if (!state.ReadAt(at + static_cast<uint64_t>(i) * kEnumEntrySize, entry, sizeof(entry)))
            break;
        uint64_t bitmap = 0;
        std::memcpy(&bitmap, entry + 256, 8);
        // An unreadable picture costs only the picture; the entry still gets its index and text.
        ov::DibPicture picture = bitmap ? ReadEnumBitmap(state, bitmap) : ov::DibPicture();
        a->AddEnumValue(i, FieldText(entry, 256).c_str(), std::move(picture));
    }
}

}  // namespace

bool ReadAttributes(ORD_FILE_STATE& state, const ORD_ITEM_HEADER& item, Ckor_Attributes* attributes)
{
    // With no attribute list to fill there is nothing to do, and that counts as success.
    if (!attributes)
        return true;
    // The links come from the file, so the guard is asked about each position before its header is
    // read.
    OrdChainGuard chain(state.fileSize);
    for (uint64_t at = item.child; chain.Visit(at);) {
        ORD_ITEM_HEADER h;
        if (!state.ReadItemHeader(at, &h))
            break;
        // The next link is taken before any `continue` below, so an item that is passed over
        // cannot hold up the walk.
        at = h.next;
        if (h.kind != ORD_KIND_ATTRIBUTE)
            continue;
        uint8_t record[kAttributeRecordSize];
        if (!state.ReadAt(h.data, record, sizeof(record)))
            continue;
        ov::ByteReader in(record, sizeof(record));
        const std::string name = FieldText(in.Take(128), 128);
        const std::string section = FieldText(in.Take(128), 128);
        const uint32_t type = in.U32();
        const uint32_t size = in.U32();
        const uint32_t options = in.U32();
        const uint64_t valueOffset = in.U64();
        const uint64_t extraOffset = in.U64();
        // A size the file could not hold is damage, not a value.
        if (size > (valueOffset ? state.Left(valueOffset) : state.fileSize) || name.empty())
            continue;
        Ckor_AttributeValue* a = nullptr;
        bool created = false;
        // An attribute that the description already has keeps its own type, options and range or
        // enumeration; only its value is replaced from the file. The extra data is read just for
        // attributes created here.
        if (attributes->FindAttribute(section.c_str(), name.c_str())) {
            a = attributes->Item(section.c_str(), name.c_str());
        } else {
            a = attributes->Add(section.c_str(), name.c_str(), type, size, options);
            created = a != nullptr;
        }
        if (!a)
            continue;
        if (created && extraOffset != 0) {
            if (type == OV_ATTR_RANGE) {
                int32_t range[2];
                if (state.ReadAt(extraOffset, range, sizeof(range)))
                    a->SetRangeData(range[0], range[1], 0);
            } else if (type == OV_ATTR_ENUM) {
                ReadEnumValues(state, extraOffset, a);
            }
        }
        if (valueOffset != 0) {
            // The check above has already held `size` to the bytes after valueOffset, which bounds
            // this buffer. The value is set only when all of it was read, so a failed read leaves
            // the attribute as it was.
            std::vector<uint8_t> value(size);
            if (state.ReadAt(valueOffset, value.data(), value.size()))
                a->SetData(value.data(), size, 0);
        }
    }
    return true;
}
