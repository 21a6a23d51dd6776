// Reading TGA files: validation, opening into an image description, preparation (the file
// mapping and, for run-length-encoded files, the decoded image in paged memory) and block
// reads at every pyramid level.
//
// Every byte the reader looks at is checked against the file's size before it is mapped: a
// view past the end of a file would map and then fault on first touch.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "TargaState.h"
#include "context/Kor.h"
#include "context/ModuleIdentify.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "platform/SysInfo.h"

#include "core/Attributes.h"
#include "context/MainApp.h"

namespace {

constexpr int64_t kMaxWindow = 64LL * 1024 * 1024;
constexpr uint32_t kDecodeChunk = 16u * 1024 * 1024;

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Reads up to `size` bytes at `offset`; the count read.
size_t ReadAt(int fd, int64_t offset, void* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done, offset + static_cast<int64_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

int OpenForReading(const char* path)
{
    return path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
}

// The window of the file that a view covers: a third of the free address space, at most 64 MiB.
int64_t WindowSize()
{
    const ov::MemoryStatus status = ov::GetMemoryStatus();
    const uint64_t third = status.availableVirtual / 3;
    if (third >= static_cast<uint64_t>(kMaxWindow))
        return kMaxWindow;
    return std::max<int64_t>(static_cast<int64_t>(third), ov::AllocationGranularity());
}

// Maps [start, end) of the file read-only, from start rounded down to the allocation granularity.
bool MapRange(TGA_FILE_STATE& s, int64_t start, int64_t end)
{
    s.Unmap();
    if (!s.mapping || start < 0 || end <= start || end > s.fileSize)
        return false;
    const int64_t aligned = start - start % ov::AllocationGranularity();
    void* view = s.mapping->MapView(static_cast<uint64_t>(aligned), static_cast<size_t>(end - aligned), false);
    if (!view)
        return false;
    s.windowStart = aligned;
    s.windowOffset = start - aligned;
    s.windowLength = end - aligned;
    s.view = static_cast<const uint8_t*>(view);
    return true;
}

// The window that ends at `end`: rows read in falling file order stay inside it longest.
bool MapWindowEndingAt(TGA_FILE_STATE& s, int64_t end)
{
    const int64_t size = WindowSize();
    return MapRange(s, end > size ? end - size : 0, end);
}

bool InWindow(const TGA_FILE_STATE& s, int64_t begin, int64_t end)
{
    return s.view && begin >= s.windowStart + s.windowOffset && end <= s.windowStart + s.windowLength;
}

const uint8_t* At(const TGA_FILE_STATE& s, int64_t offset)
{
    return s.view + (offset - s.windowStart);
}

bool IsRle(const TGA_HEADER& h)
{
    return h.imageType > 4;
}

// Writes a byte stream into paged memory through windows of at most 16 MiB; bytes past the
// memory's size are dropped.
class PagedWriter {
public:
    PagedWriter(Ckor_VirtualMem* memory, int64_t size)
        : m_memory(memory)
        , m_size(size)
    {
    }

    bool Full() const { return m_written >= m_size; }

    bool Put(const uint8_t* bytes, int64_t count)
    {
        while (count > 0 && m_written < m_size) {
            if (!Reach())
                return false;
            const int64_t n = std::min(count, m_chunkEnd - m_written);
            std::memcpy(m_chunk + (m_written - m_chunkStart), bytes, static_cast<size_t>(n));
            m_written += n;
            bytes += n;
            count -= n;
        }
        return true;
    }

    bool Repeat(const uint8_t* pixel, int size, int64_t times)
    {
        for (int64_t t = 0; t < times && m_written < m_size; ++t)
            if (!Put(pixel, size))
                return false;
        return true;
    }

    // Zeros from the current position to the end.
    bool ZeroRest()
    {
        while (m_written < m_size) {
            if (!Reach())
                return false;
            std::memset(m_chunk + (m_written - m_chunkStart), 0, static_cast<size_t>(m_chunkEnd - m_written));
            m_written = m_chunkEnd;
        }
        return true;
    }

private:
    bool Reach()
    {
        if (m_chunk && m_written < m_chunkEnd)
            return true;
        const int64_t length = std::min<int64_t>(kDecodeChunk, m_size - m_written);
        m_chunk = m_memory->Get_Ptr(m_written, static_cast<uint32_t>(length));
        if (!m_chunk)
            return false;
        m_chunkStart = m_written;
        m_chunkEnd = m_written + length;
        return true;
    }

    Ckor_VirtualMem* m_memory;
    int64_t m_size;
    int64_t m_written = 0;
    char* m_chunk = nullptr;
    int64_t m_chunkStart = 0;
    int64_t m_chunkEnd = 0;
};

// Makes [pos, pos + want) readable as far as the file holds it; the bytes available (0 at the
// end of the file or when no view can be had).
int64_t Reach(TGA_FILE_STATE& s, int64_t pos, int64_t want)
{
    const int64_t available = std::min(want, s.fileSize - pos);
    if (available <= 0)
        return 0;
    if (!InWindow(s, pos, pos + available)) {
        const int64_t end = std::min(s.fileSize, pos + std::max(WindowSize(), available));
        if (!MapRange(s, pos, end))
            return 0;
    }
    return available;
}

// Decodes the run-length-encoded stream from the data offset into the paged memory. Each
// packet is cut to the bytes still missing; the decoder stops at the end of the file, and
// what it could not fill stays zero.
void DecodeRle(TGA_FILE_STATE& s)
{
    if (s.decodedSize <= 0 || !s.memory)
        return;
    PagedWriter out(s.memory.get(), s.decodedSize);
    const int p = s.bytesPerPixel;
    int64_t pos = s.dataOffset;
    while (!out.Full()) {
        if (Reach(s, pos, 1) < 1)
            break;
        const uint8_t h = *At(s, pos);
        const int64_t n = (h & 0x7F) + 1;
        ++pos;
        if (h & 0x80) {
            if (Reach(s, pos, p) < p)
                break;
            uint8_t pixel[4];
            std::memcpy(pixel, At(s, pos), static_cast<size_t>(p));
            pos += p;
            if (!out.Repeat(pixel, p, n))
                break;
        } else {
            const int64_t want = n * p;
            const int64_t got = Reach(s, pos, want);
            if (got <= 0 || !out.Put(At(s, pos), got))
                break;
            pos += got;
            if (got < want)
                break;
        }
    }
    out.ZeroRest();
}

// Which converter turns a stored pixel into band values.
enum Converter { CONV_NONE, CONV_MAP16, CONV_MAP24, CONV_MAP32, CONV_8, CONV_16, CONV_24, CONV_32 };

Converter ChooseConverter(const TGA_FILE_STATE& s)
{
    if (!s.colorMap.empty() || s.mapEntryBytes) {
        switch (s.mapEntryBytes) {
        case 2:
            return CONV_MAP16;
        case 3:
            return CONV_MAP24;
        case 4:
            return CONV_MAP32;
        default:
            return CONV_NONE;
        }
    }
    switch (s.header.depth) {
    case 8:
        return CONV_8;
    case 15:
    case 16:
        return CONV_16;
    case 24:
        return CONV_24;
    case 32:
        return CONV_32;
    default:
        return CONV_NONE;
    }
}

struct BlockTarget {
    int count;
    const int32_t* bands;
    uint8_t** buffers;
};

inline void Convert(const TGA_FILE_STATE& s, Converter conv, const uint8_t* px, const BlockTarget& t, size_t at)
{
    switch (conv) {
    case CONV_MAP16:
    case CONV_MAP24:
    case CONV_MAP32: {
        uint32_t v = 0;
        for (int b = s.bytesPerPixel - 1; b >= 0; --b)
            v = (v << 8) | px[b];
        const int64_t entry = static_cast<int64_t>(v) - s.header.mapFirst;
        if (entry < 0 || entry >= s.mapEntries) {
            for (int k = 0; k < t.count; ++k)
                t.buffers[k][at] = 0;
            return;
        }
        const uint8_t* e = s.colorMap.data() + entry * s.mapEntryBytes;
        uint8_t c[4];
        int n = 3;
        if (conv == CONV_MAP16) {
            const uint16_t w = Le16(e);
            c[0] = static_cast<uint8_t>((w >> 10) & 31);
            c[1] = static_cast<uint8_t>((w >> 5) & 31);
            c[2] = static_cast<uint8_t>(w & 31);
        } else {
            c[0] = e[2];
            c[1] = e[1];
            c[2] = e[0];
            if (conv == CONV_MAP32) {
                c[3] = e[3];
                n = 4;
            }
        }
        for (int k = 0; k < std::min(n, t.count); ++k)
            t.buffers[k][at] = c[k];
        return;
    }
    case CONV_8:
        for (int k = 0; k < t.count; ++k)
            t.buffers[k][at] = px[0];
        return;
    case CONV_16: {
        const uint16_t w = Le16(px);
        for (int k = 0; k < t.count; ++k) {
            switch (t.bands[k]) {
            case 0:
                t.buffers[k][at] = static_cast<uint8_t>((w >> 10) & 31);
                break;
            case 1:
                t.buffers[k][at] = static_cast<uint8_t>((w >> 5) & 31);
                break;
            case 2:
                t.buffers[k][at] = static_cast<uint8_t>(w & 31);
                break;
            default:
                break;
            }
        }
        return;
    }
    case CONV_24:
    case CONV_32:
        for (int k = 0; k < t.count; ++k) {
            const int band = t.bands[k];
            if (band >= 0 && band <= 2)
                t.buffers[k][at] = px[2 - band];
            else if (band == 3 && conv == CONV_32)
                t.buffers[k][at] = px[3];
        }
        return;
    case CONV_NONE:
        return;
    }
}

int ReadBlock(TGA_FILE_STATE& s, COV_FileInfo* file, const RE_READ_REQUEST* r)
{
    const RE_BAND_LIST* list = r->bandList;
    if (!list || list->count <= 0 || !list->bands || !list->buffers)
        return 0;
    for (int k = 0; k < list->count; ++k)
        if (!list->buffers[k])
            return 0;
    if (r->level < 0 || r->column < 0 || r->row < 0 || r->blockWidth == 0 || r->blockHeight == 0)
        return 0;
    const BlockTarget target{list->count, list->bands, reinterpret_cast<uint8_t**>(list->buffers)};

    const int64_t width = s.header.width;
    const int64_t height = s.header.height;
    const int level = r->level;
    const int64_t wl = level < 32 ? width >> level : 0;
    const int64_t hl = level < 32 ? height >> level : 0;
    const int64_t bw = r->blockWidth;
    const int64_t bh = r->blockHeight;
    const int64_t x = r->column;
    const int64_t y = r->row;
    const int64_t nCols = x >= wl ? 0 : std::min(bw, wl - x * bw);
    const int64_t nRows = y >= hl ? 0 : std::min(bh, hl - y * bh);
    if (nCols < bw || nRows < bh) {
        // An edge block: what lies outside the image reads 0 in every band.
        for (int k = 0; k < list->count; ++k)
            std::memset(target.buffers[k], 0, static_cast<size_t>(bw * bh));
    }
    if (nCols <= 0 || nRows <= 0)
        return 1;
    const Converter conv = ChooseConverter(s);
    if (conv == CONV_NONE)
        return 1;

    const int64_t step = int64_t(1) << level;
    const int origin = s.header.descriptor & 0x30;
    const bool decoded = IsRle(s.header);
    const bool bottomUp = origin == TGA_BOTTOM_LEFT || origin == TGA_BOTTOM_RIGHT;
    const bool rightToLeft = origin == TGA_BOTTOM_RIGHT || origin == TGA_TOP_RIGHT;
    const int64_t r0 = std::max<int64_t>(0, height - (y + 1) * bh * step);
    const int64_t c0 = std::max<int64_t>(0, width - (x + 1) * bw * step);
    const int p = s.bytesPerPixel;

    auto storedRow = [&](int64_t i) -> int64_t {
        if (!bottomUp)
            return (y * bh + i) * step;
        return decoded ? r0 + (nRows - 1 - i) * step : height - 1 - (y * bh + i) * step;
    };
    auto storedCol = [&](int64_t j) -> int64_t {
        if (!rightToLeft)
            return (x * bw + j) * step;
        return decoded ? c0 + (nCols - 1 - j) * step : width - 1 - (x * bw + j) * step;
    };

    const int64_t cA = storedCol(0);
    const int64_t cB = storedCol(nCols - 1);
    const int64_t cMin = std::min(cA, cB);
    const int64_t cMax = std::max(cA, cB);
    if (cMin < 0 || cMax >= width)
        return 1;

    for (int64_t i = 0; i < nRows; ++i) {
        const int64_t row = storedRow(i);
        if (row < 0 || row >= height)
            continue;
        const int64_t begin = row * s.rowSize + cMin * p;
        const int64_t end = row * s.rowSize + cMax * p + p;
        const uint8_t* base = nullptr;
        if (decoded) {
            if (!s.memory || end > s.decodedSize)
                continue;
            base = reinterpret_cast<const uint8_t*>(s.memory->Get_Ptr(begin, static_cast<uint32_t>(end - begin)));
            if (!base)
                continue;
        } else {
            const int64_t fileBegin = s.dataOffset + begin;
            const int64_t fileEnd = s.dataOffset + end;
            if (fileEnd > s.fileSize) {
                file->error = OV_FILE_ERROR_READ;
                return 0;
            }
            if (!InWindow(s, fileBegin, fileEnd) && (!MapWindowEndingAt(s, fileEnd) || !InWindow(s, fileBegin, fileEnd))) {
                file->error = OV_FILE_ERROR_READ;
                return 0;
            }
            base = At(s, fileBegin);
        }
        const size_t out = static_cast<size_t>(i * bw);
        for (int64_t j = 0; j < nCols; ++j)
            Convert(s, conv, base + (storedCol(j) - cMin) * p, target, out + static_cast<size_t>(j));
    }
    return 1;
}

// Frees what OV_Open made after a failure and leaves the description empty.
int FailOpen(COV_FileInfo* file, TGA_FILE_STATE* state, int error)
{
    delete state;
    file->FreeMem();
    if (error)
        file->error = error;
    return 0;
}

std::string TemporaryFolder(COV_FileInfo* file)
{
    if (Ckor_MainApp* app = file->GetMainApp()) {
        if (Ckor_Attributes* settings = app->GetAttributes()) {
            if (Ckor_AttributeValue* folder = settings->Item("Общие", "Временный каталог")) {
                char buffer[1024] = {};
                folder->GetString(buffer, sizeof(buffer));
                return buffer;
            }
        }
    }
    return {};
}

}  // namespace

bool ParseTgaHeader(const uint8_t* b, size_t size, TGA_HEADER* h)
{
    if (!b || !h || size < kTgaHeaderSize)
        return false;
    h->idLength = b[0];
    h->colorMapType = b[1];
    h->imageType = b[2];
    h->mapFirst = Le16(b + 3);
    h->mapLength = Le16(b + 5);
    h->mapEntryBits = b[7];
    h->xOrigin = Le16(b + 8);
    h->yOrigin = Le16(b + 10);
    h->width = Le16(b + 12);
    h->height = Le16(b + 14);
    h->depth = b[16];
    h->descriptor = b[17];
    return true;
}

TGA_FILE_STATE::~TGA_FILE_STATE()
{
    Unmap();
    mapping.reset();
    if (file >= 0)
        ::close(file);
}

void TGA_FILE_STATE::Unmap()
{
    if (view)
        ov::FileMapping::UnmapView(const_cast<uint8_t*>(view), static_cast<size_t>(windowLength));
    view = nullptr;
    windowStart = windowOffset = windowLength = 0;
}

OV_PLUGIN_EXPORT int OV_IsValid(CKOR*, const char* path)
{
    const int fd = OpenForReading(path);
    if (fd < 0)
        return 0;
    uint8_t bytes[kTgaHeaderSize];
    const size_t got = ReadAt(fd, 0, bytes, sizeof(bytes));
    ::close(fd);
    TGA_HEADER h;
    if (!ParseTgaHeader(bytes, got, &h))
        return 0;
    return h.colorMapType <= 1 ? 1 : 0;
}

OV_PLUGIN_EXPORT int OV_Open(CKOR* app, COV_FileInfo* file, const char* path)
{
    if (!file)
        return 0;
    const int fd = OpenForReading(path);
    if (fd < 0) {
        file->error = OV_FILE_ERROR_OPEN;
        return 0;
    }
    auto* s = new TGA_FILE_STATE;
    s->file = fd;
    s->path = path;
    s->app = app;
    s->memory = std::make_unique<Ckor_VirtualMem>();
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return FailOpen(file, s, OV_FILE_ERROR_READ);
    s->fileSize = static_cast<int64_t>(st.st_size);

    uint8_t bytes[kTgaHeaderSize];
    if (!ParseTgaHeader(bytes, ReadAt(fd, 0, bytes, sizeof(bytes)), &s->header))
        return FailOpen(file, s, OV_FILE_ERROR_READ);
    const TGA_HEADER& h = s->header;

    auto* image = new COV_ImageInfo(file->GetMainApp());
    file->AddPtrItem(image);

    const std::string folder = TemporaryFolder(file);
    s->bytesPerPixel = h.depth == 15 ? 2 : h.depth / 8;
    s->rowSize = static_cast<int64_t>(h.width) * s->bytesPerPixel;
    s->dataOffset = static_cast<int64_t>(kTgaHeaderSize) + h.idLength;

    int bandCount = 0;
    switch (h.imageType) {
    case 1:
    case 9:
        if (h.mapEntryBits == 16 || h.mapEntryBits == 24 || h.mapEntryBits == 32) {
            s->mapEntryBytes = h.mapEntryBits / 8;
            s->mapEntries = h.mapLength;
            bandCount = h.mapEntryBits == 32 ? 4 : 3;
            // The map follows the image ID; the pixels follow the map.
            const int64_t mapStart = s->dataOffset;
            const int64_t mapBytes = static_cast<int64_t>(s->mapEntries) * s->mapEntryBytes;
            if (mapStart + mapBytes > s->fileSize)
                return FailOpen(file, s, OV_FILE_ERROR_READ);
            s->colorMap.assign(static_cast<size_t>(mapBytes), 0);
            if (ReadAt(fd, mapStart, s->colorMap.data(), s->colorMap.size()) != s->colorMap.size())
                return FailOpen(file, s, OV_FILE_ERROR_READ);
            s->dataOffset += mapBytes;
        }
        break;
    case 2:
    case 10:
        bandCount = h.depth == 32 ? 4 : 3;
        break;
    case 3:
    case 11:
        bandCount = 3;
        break;
    case 0:
        break;
    default:
        return FailOpen(file, s, OV_FILE_ERROR_DATA);
    }

    if (bandCount > 0) {
        // Only the depths that have a converter are read.
        if (h.depth != 8 && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32)
            return FailOpen(file, s, OV_FILE_ERROR_DATA);
        s->colorMode = OV_COLOR_RGB;
        if (IsRle(h)) {
            s->decodedSize = static_cast<int64_t>(h.width) * h.height * s->bytesPerPixel;
            if (s->decodedSize > 0 &&
                !s->memory->InitMemory(s->decodedSize, folder.empty() ? nullptr : folder.c_str(), nullptr, 0))
                return FailOpen(file, s, 0);
        }
    }

    if (!image->Init(static_cast<unsigned long>(bandCount), nullptr))
        return FailOpen(file, s, OV_FILE_ERROR_DATA);
    if (bandCount > 0)
        image->SetColorMode(OV_COLOR_RGB);
    // 5-bit channels come from 16-bit colours: true-colour pixels or colour-map entries. A
    // 16-bit index into a 24- or 32-bit map gives full bytes.
    const bool fiveBit = s->mapEntryBytes ? s->mapEntryBytes == 2 : (h.depth == 15 || h.depth == 16);
    static const uint32_t kRoles[4] = {OV_ROLE_RED, OV_ROLE_GREEN, OV_ROLE_BLUE, OV_BAND_ALPHA};
    for (int i = 0; i < bandCount; ++i) {
        RE_BAND_IMAGE_INFO& band = *image->GetBand(i);
        band.role = kRoles[i];
        band.pixelType = OV_PIXEL_UCHAR;
        band.statistics.minimum = 0;
        band.statistics.maximum = fiveBit ? 31 : 255;
    }
    image->pyramid = 0;
    image->reserved = 1;
    image->SetImageSize(h.width, h.height);

    file->context = s;
    return 1;
}

OV_PLUGIN_EXPORT int OV_Prepare(COV_FileInfo* file, int, Ckor_Document*, Ckor_LayerObject*)
{
    auto* s = file ? static_cast<TGA_FILE_STATE*>(file->context) : nullptr;
    if (!s)
        return 1;
    if (!s->mapping) {
        auto mapping = std::make_unique<ov::FileMapping>();
        if (mapping->OpenExisting(s->path, false)) {
            // The size the file has now bounds every view.
            s->fileSize = std::min<int64_t>(s->fileSize, static_cast<int64_t>(mapping->Size()));
            s->mapping = std::move(mapping);
            if (s->fileSize > 0)
                MapWindowEndingAt(*s, s->fileSize);
        }
    }
    if (IsRle(s->header))
        DecodeRle(*s);
    return 1;
}

OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST* request)
{
    auto* s = file ? static_cast<TGA_FILE_STATE*>(file->context) : nullptr;
    if (!s || !request)
        return 0;
    return ReadBlock(*s, file, request);
}

OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file)
{
    if (!file)
        return;
    auto* s = static_cast<TGA_FILE_STATE*>(file->context);
    const bool saving = s && s->saveState;
    if (s) {
        if (!saving) {
            for (int i = 0; i < file->GetSize(); ++i)
                if (auto* image = dynamic_cast<COV_ImageInfo*>(file->GetItem(i)))
                    image->FreeMem();
        }
        delete s;
        file->context = nullptr;
    }
    if (!saving)
        file->FreeMem();
}
