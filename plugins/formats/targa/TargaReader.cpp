// Reading TGA files: validation, opening into an image description, preparation (for
// run-length-encoded files the decoded image in paged memory) and block reads at every
// pyramid level.
//
// The file is read with pread into buffers of the state's own, never mapped: a block of a
// bottom-up image touches a few hundred bytes in each of hundreds of rows, and mapping the
// file in would cost a page fault for every page of every row, which is far slower than
// reading the rows of a block once and converting all blocks beside it from the same bytes.
// Nothing is read past the end of the file: every range is checked against its size first.

#include "platform/Sanitizers.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "TargaState.h"
#include "context/Kor.h"
#include "context/ModuleIdentify.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"

#include "core/Attributes.h"
#include "context/MainApp.h"

// Byte gathers of whole rows vectorise far better with AVX2's shuffles; a second copy is made
// for processors that have them (not under the sanitizers, whose builds gain nothing from it).
#if defined(OV_UNDER_ASAN) || defined(OV_UNDER_TSAN)
#define OV_TGA_VECTOR_LOOPS
#elif defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define OV_TGA_VECTOR_LOOPS __attribute__((flatten, target_clones("avx2", "default")))
#else
#define OV_TGA_VECTOR_LOOPS
#endif

namespace {

// The most file bytes a buffer holds at once.
constexpr int64_t kMaxWindow = 64LL * 1024 * 1024;
// The decoder reads the compressed stream in pieces of this size.
constexpr int64_t kStreamPiece = 1024 * 1024;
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

bool IsRle(const TGA_HEADER& h)
{
    return h.imageType > 4;
}

// Writes the decoded image into paged memory through windows of at most 16 MiB; each request
// names the bytes it is about to write, so a packet is written in one piece.
class PagedWriter {
public:
    PagedWriter(Ckor_VirtualMem* memory, int64_t size)
        : m_memory(memory)
        , m_size(size)
    {
    }

    int64_t Left() const { return m_size - m_written; }

    // Room for the next `count` bytes (at most Left()); null when the memory cannot give it.
    uint8_t* Next(int64_t count)
    {
        if (!m_chunk || m_written + count > m_chunkEnd) {
            const int64_t length = std::min<int64_t>(std::max<int64_t>(kDecodeChunk, count), Left());
            m_chunk = m_memory->Get_Ptr(m_written, static_cast<uint32_t>(length));
            if (!m_chunk)
                return nullptr;
            m_chunkStart = m_written;
            m_chunkEnd = m_written + length;
        }
        return reinterpret_cast<uint8_t*>(m_chunk) + (m_written - m_chunkStart);
    }
    void Advance(int64_t count) { m_written += count; }

    // Zeros from the current position to the end.
    bool ZeroRest()
    {
        while (Left() > 0) {
            const int64_t n = std::min<int64_t>(kDecodeChunk, Left());
            uint8_t* out = Next(n);
            if (!out)
                return false;
            std::memset(out, 0, static_cast<size_t>(n));
            Advance(n);
        }
        return true;
    }

private:
    Ckor_VirtualMem* m_memory;
    int64_t m_size;
    int64_t m_written = 0;
    char* m_chunk = nullptr;
    int64_t m_chunkStart = 0;
    int64_t m_chunkEnd = 0;
};

// The file bytes [pos, pos + want) as far as the file holds them, and their count in
// `available` (0 at the end of the file or when they cannot be read).
const uint8_t* Reach(TGA_FILE_STATE& s, int64_t pos, int64_t want, int64_t* available)
{
    *available = std::min(want, s.fileSize - pos);
    if (*available <= 0)
        return nullptr;
    if (const uint8_t* p = s.buffer.Find(pos, *available))
        return p;
    const int64_t piece = std::min(std::max(kStreamPiece, *available), s.fileSize - pos);
    if (!s.buffer.Fill(s.file, pos, piece, piece, 1)) {
        *available = 0;
        return nullptr;
    }
    return s.buffer.Find(pos, *available);
}

// `count` copies of the `p`-byte pixel.
void FillPixels(uint8_t* out, const uint8_t* pixel, int p, int64_t count)
{
    switch (p) {
    case 1:
        std::memset(out, pixel[0], static_cast<size_t>(count));
        return;
    case 2:
        for (int64_t t = 0; t < count; ++t, out += 2)
            std::memcpy(out, pixel, 2);
        return;
    case 3:
        for (int64_t t = 0; t < count; ++t, out += 3)
            std::memcpy(out, pixel, 3);
        return;
    case 4:
        for (int64_t t = 0; t < count; ++t, out += 4)
            std::memcpy(out, pixel, 4);
        return;
    default:
        for (int64_t t = 0; t < count; ++t, out += p)
            std::memcpy(out, pixel, static_cast<size_t>(p));
    }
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
    const int64_t longest = 1 + 128 * static_cast<int64_t>(p);  // a raw packet of 128 pixels
    int64_t pos = s.dataOffset;
    while (out.Left() > 0) {
        // The whole packet when the file holds it; the buffer is read anew only when it
        // does not hold the packet.
        int64_t available = 0;
        const uint8_t* in = Reach(s, pos, longest, &available);
        if (!in || available < 1)
            break;
        const uint8_t h = in[0];
        const int64_t n = (h & 0x7F) + 1;
        if (h & 0x80) {
            if (available < 1 + p)
                break;
            const int64_t count = std::min(n, (out.Left() + p - 1) / p);
            const int64_t bytes = std::min(count * p, out.Left());
            uint8_t* to = out.Next(bytes);
            if (!to)
                break;
            if (bytes == count * p) {
                FillPixels(to, in + 1, p, count);
            } else {
                // The image ends inside a pixel.
                for (int64_t k = 0; k < bytes; ++k)
                    to[k] = in[1 + k % p];
            }
            out.Advance(bytes);
            pos += 1 + p;
        } else {
            const int64_t want = n * p;
            const int64_t got = std::min(want, available - 1);
            const int64_t bytes = std::min(got, out.Left());
            uint8_t* to = bytes > 0 ? out.Next(bytes) : nullptr;
            if (bytes > 0) {
                if (!to)
                    break;
                std::memcpy(to, in + 1, static_cast<size_t>(bytes));
                out.Advance(bytes);
            }
            pos += 1 + got;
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

// Band values of one colour-map entry: red, green, blue, alpha.
void MapEntryValues(const TGA_FILE_STATE& s, int64_t entry, uint8_t c[4])
{
    const uint8_t* e = s.colorMap.data() + entry * s.mapEntryBytes;
    c[3] = 0;
    if (s.mapEntryBytes == 2) {
        const uint16_t w = Le16(e);
        c[0] = static_cast<uint8_t>((w >> 10) & 31);
        c[1] = static_cast<uint8_t>((w >> 5) & 31);
        c[2] = static_cast<uint8_t>(w & 31);
    } else {
        c[0] = e[2];
        c[1] = e[1];
        c[2] = e[0];
        if (s.mapEntryBytes == 4)
            c[3] = e[3];
    }
}

// Bytes `stride` apart into consecutive band values. The strides of whole-resolution rows are
// constants here, so that the compiler can unroll and vectorise those loops.
template <ptrdiff_t Stride>
inline void GatherBytes(uint8_t* out, const uint8_t* src, int64_t n)
{
    for (int64_t j = 0; j < n; ++j)
        out[j] = src[j * Stride];
}

OV_TGA_VECTOR_LOOPS void GatherBytes(uint8_t* out, const uint8_t* src, ptrdiff_t stride, int64_t n)
{
    switch (stride) {
    case 1:
        std::memcpy(out, src, static_cast<size_t>(n));
        return;
    case 2:
        return GatherBytes<2>(out, src, n);
    case 3:
        return GatherBytes<3>(out, src, n);
    case 4:
        return GatherBytes<4>(out, src, n);
    case -1:
        return GatherBytes<-1>(out, src, n);
    case -2:
        return GatherBytes<-2>(out, src, n);
    case -3:
        return GatherBytes<-3>(out, src, n);
    case -4:
        return GatherBytes<-4>(out, src, n);
    default:
        for (int64_t j = 0; j < n; ++j)
            out[j] = src[j * stride];
    }
}

// The 5-bit channel at `shift` of 16-bit values `stride` bytes apart.
void Gather5Bits(uint8_t* out, const uint8_t* src, ptrdiff_t stride, int64_t n, int shift)
{
    for (int64_t j = 0; j < n; ++j)
        out[j] = static_cast<uint8_t>((Le16(src + j * stride) >> shift) & 31);
}

// One band buffer's share of a block: how its values come out of a stored pixel.
struct BandPlan {
    uint8_t* buffer;
    enum Kind { BYTE, FIVE_BITS } kind;
    int at;  // byte of the pixel, or the shift of the 5-bit channel
};

// The plans of the depth converters: each requested band by its index; bands a converter does
// not know are left alone.
int PlanBands(Converter conv, const RE_BAND_LIST* list, uint8_t** buffers, BandPlan* plans)
{
    int n = 0;
    for (int k = 0; k < list->count; ++k) {
        const int band = list->bands[k];
        switch (conv) {
        case CONV_8:
            plans[n++] = {buffers[k], BandPlan::BYTE, 0};
            break;
        case CONV_16:
            if (band >= 0 && band <= 2)
                plans[n++] = {buffers[k], BandPlan::FIVE_BITS, 10 - 5 * band};
            break;
        case CONV_24:
        case CONV_32:
            if (band >= 0 && band <= 2)
                plans[n++] = {buffers[k], BandPlan::BYTE, 2 - band};
            else if (band == 3 && conv == CONV_32)
                plans[n++] = {buffers[k], BandPlan::BYTE, 3};
            break;
        default:
            break;
        }
    }
    return n;
}

// One output row of a colour-mapped image: `n` indices of `p` bytes, `stride` bytes apart.
void ConvertMappedRow(const TGA_FILE_STATE& s, const uint8_t* src, ptrdiff_t stride, int64_t n, int count,
                      uint8_t** rows)
{
    const int channels = std::min(s.mapEntryBytes == 4 ? 4 : 3, count);
    const int p = s.bytesPerPixel;
    for (int64_t j = 0; j < n; ++j) {
        const uint8_t* px = src + j * stride;
        uint32_t v = 0;
        for (int b = p - 1; b >= 0; --b)
            v = (v << 8) | px[b];
        const int64_t entry = static_cast<int64_t>(v) - s.header.mapFirst;
        if (entry < 0 || entry >= s.mapEntries) {
            for (int k = 0; k < count; ++k)
                rows[k][j] = 0;
            continue;
        }
        const uint8_t* c = s.mapValues.data() + entry * 4;
        for (int k = 0; k < channels; ++k)
            rows[k][j] = c[k];
    }
}

// Reads the stored rows lowRow, lowRow + step, ... highRow of an uncompressed image at once,
// whole where they fit in a buffer so that the blocks beside this one find them too, else the
// block's columns cMin..cMax only; rows past the end of the file are left out. When even that
// is too much, or cannot be read, only [fileBegin, fileEnd) is read. The bytes of
// [fileBegin, fileEnd), or null when the file does not give them.
const uint8_t* ReadBlockRows(TGA_FILE_STATE& s, int64_t lowRow, int64_t highRow, int64_t step, int64_t cMin,
                             int64_t cMax, int64_t fileBegin, int64_t fileEnd)
{
    const int64_t pixel = s.bytesPerPixel;
    int64_t rows = (highRow - lowRow) / step + 1;
    int64_t first = s.dataOffset + lowRow * s.rowSize;
    int64_t length = s.rowSize;
    if (rows * length > kMaxWindow) {
        first += cMin * pixel;
        length = (cMax - cMin + 1) * pixel;
    }
    const int64_t pitch = step * s.rowSize;
    // Only rows that the file holds whole.
    if (first + length <= s.fileSize)
        rows = std::min(rows, (s.fileSize - first - length) / pitch + 1);
    else
        rows = 0;
    if (rows > 0 && rows * length <= kMaxWindow && s.buffer.Fill(s.file, first, pitch, length, rows)) {
        if (const uint8_t* held = s.buffer.Find(fileBegin, fileEnd - fileBegin))
            return held;
    }
    if (!s.buffer.Fill(s.file, fileBegin, fileEnd - fileBegin, fileEnd - fileBegin, 1))
        return nullptr;
    return s.buffer.Find(fileBegin, fileEnd - fileBegin);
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
    uint8_t** buffers = reinterpret_cast<uint8_t**>(list->buffers);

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
            std::memset(buffers[k], 0, static_cast<size_t>(bw * bh));
    }
    if (nCols <= 0 || nRows <= 0)
        return 1;
    const Converter conv = ChooseConverter(s);
    if (conv == CONV_NONE)
        return 1;
    const bool mapped = conv == CONV_MAP16 || conv == CONV_MAP24 || conv == CONV_MAP32;
    BandPlan plans[8];
    std::vector<BandPlan> manyPlans;
    BandPlan* plan = plans;
    if (list->count > 8) {
        manyPlans.resize(static_cast<size_t>(list->count));
        plan = manyPlans.data();
    }
    const int planned = mapped ? 0 : PlanBands(conv, list, buffers, plan);
    std::vector<uint8_t*> rows(mapped ? static_cast<size_t>(list->count) : 0);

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
    // Output column j reads the stored column cA + j * (±step): one stride per row.
    const ptrdiff_t stride = static_cast<ptrdiff_t>((rightToLeft ? -step : step) * p);
    const int64_t firstPixel = (cA - cMin) * p;
    // The stored rows of the block, first and last in file order.
    const int64_t rowA = storedRow(0);
    const int64_t rowB = storedRow(nRows - 1);
    const int64_t lowRow = std::min(rowA, rowB);
    const int64_t highRow = std::max(rowA, rowB);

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
            base = s.buffer.Find(fileBegin, fileEnd - fileBegin);
            if (!base) {
                base = ReadBlockRows(s, lowRow, highRow, step, cMin, cMax, fileBegin, fileEnd);
                if (!base) {
                    file->error = OV_FILE_ERROR_READ;
                    return 0;
                }
            }
        }
        const uint8_t* src = base + firstPixel;
        const int64_t out = i * bw;
        if (mapped) {
            for (int k = 0; k < list->count; ++k)
                rows[static_cast<size_t>(k)] = buffers[k] + out;
            ConvertMappedRow(s, src, stride, nCols, list->count, rows.data());
            continue;
        }
        // Whole rows, band by band, in tight loops.
        for (int k = 0; k < planned; ++k) {
            const BandPlan& b = plan[k];
            if (b.kind == BandPlan::BYTE)
                GatherBytes(b.buffer + out, src + b.at, stride, nCols);
            else
                Gather5Bits(b.buffer + out, src, stride, nCols, b.at);
        }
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

const uint8_t* TGA_FILE_BUFFER::Find(int64_t offset, int64_t size) const
{
    if (count <= 0 || size < 0 || offset < first)
        return nullptr;
    const int64_t k = (offset - first) / pitch;
    const int64_t within = offset - first - k * pitch;
    if (k >= count || within + size > length)
        return nullptr;
    return bytes.get() + k * length + within;
}

bool TGA_FILE_BUFFER::Fill(int fd, int64_t from, int64_t step, int64_t size, int64_t pieces)
{
    count = 0;
    if (fd < 0 || from < 0 || size <= 0 || pieces <= 0 || step < size)
        return false;
    if (step == size) {
        // Pieces that follow one another are one stretch, read in one call.
        size *= pieces;
        step = size;
        pieces = 1;
    }
    const int64_t total = size * pieces;
    if (total > capacity) {
        bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(total)]);
        capacity = bytes ? total : 0;
        if (!bytes)
            return false;
    }
    for (int64_t k = 0; k < pieces; ++k) {
        if (ReadAt(fd, from + k * step, bytes.get() + k * size, static_cast<size_t>(size)) != static_cast<size_t>(size))
            return false;
    }
    first = from;
    pitch = step;
    length = size;
    count = pieces;
    return true;
}

TGA_FILE_STATE::~TGA_FILE_STATE()
{
    if (file >= 0)
        ::close(file);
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
            s->mapValues.assign(static_cast<size_t>(s->mapEntries) * 4, 0);
            for (int e = 0; e < s->mapEntries; ++e)
                MapEntryValues(*s, e, s->mapValues.data() + static_cast<size_t>(e) * 4);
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
    // The size the file has now bounds every read.
    struct stat st {};
    if (::fstat(s->file, &st) == 0)
        s->fileSize = std::min<int64_t>(s->fileSize, static_cast<int64_t>(st.st_size));
    s->buffer.Forget();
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
