#include "raster/DibUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/FileMapping.h"
#include "raster/RasterDraw.h"

namespace {

#if defined(__x86_64__)
// Byte shuffle masks between 16 three-byte pixels (48 bytes in three 16-byte chunks) and one
// 16-byte plane of component k (0 blue, 1 green, 2 red, as the pixel holds them): split[k][s]
// moves component k's bytes of chunk s to their place in the plane; join[k][s] takes from
// plane k the bytes that chunk s holds. 0x80 gives a zero byte, for the OR of three shuffles.
using Mask = std::array<uint8_t, 16>;
using Masks = std::array<std::array<Mask, 3>, 3>;
constexpr Masks SplitMasks()
{
    Masks m{};
    for (int k = 0; k < 3; ++k)
        for (int s = 0; s < 3; ++s)
            for (int out = 0; out < 16; ++out) {
                const int at = 3 * out + k - 16 * s;
                m[k][s][out] = at >= 0 && at < 16 ? static_cast<uint8_t>(at) : 0x80;
            }
    return m;
}
constexpr Masks JoinMasks()
{
    Masks m{};
    for (int k = 0; k < 3; ++k)
        for (int s = 0; s < 3; ++s)
            for (int pos = 0; pos < 16; ++pos) {
                const int at = 16 * s + pos;
                m[k][s][pos] = at % 3 == k ? static_cast<uint8_t>(at / 3) : 0x80;
            }
    return m;
}
constexpr Masks kSplit = SplitMasks();
constexpr Masks kJoin = JoinMasks();

__attribute__((target("ssse3"))) int64_t SplitBgrShuffled(const uint8_t* bgr, int64_t n, uint8_t* red,
                                                           uint8_t* green, uint8_t* blue)
{
    __m128i m[3][3];
    for (int k = 0; k < 3; ++k)
        for (int s = 0; s < 3; ++s)
            m[k][s] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSplit[k][s].data()));
    uint8_t* planes[3] = {blue, green, red};
    int64_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const uint8_t* in = bgr + 3 * x;
        const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        for (int k = 0; k < 3; ++k) {
            const __m128i v = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(c0, m[k][0]), _mm_shuffle_epi8(c1, m[k][1])), _mm_shuffle_epi8(c2, m[k][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[k] + x), v);
        }
    }
    return x;
}

__attribute__((target("ssse3"))) int64_t JoinBgrShuffled(const uint8_t* red, const uint8_t* green,
                                                          const uint8_t* blue, int64_t n, uint8_t* bgr)
{
    __m128i m[3][3];
    for (int k = 0; k < 3; ++k)
        for (int s = 0; s < 3; ++s)
            m[k][s] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kJoin[k][s].data()));
    int64_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
        for (int s = 0; s < 3; ++s) {
            const __m128i v = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(b, m[0][s]), _mm_shuffle_epi8(g, m[1][s])), _mm_shuffle_epi8(r, m[2][s]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + 3 * x + 16 * s), v);
        }
    }
    return x;
}

bool HasByteShuffles()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// A 256-byte table in four 64-byte registers: two two-register permutes pick by the low seven
// bits of each index, its top bit chooses between them. The line's end goes through masked
// loads and stores, which touch no byte past it.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void LookUpBytes3Permuted(
    const uint8_t* const indices[3], int64_t n, const uint8_t* const tables[3], uint8_t* const outs[3])
{
    __m512i t[3][4];
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 4; ++q)
            t[k][q] = _mm512_loadu_si512(tables[k] + 64 * q);
    const bool shared = indices[0] == indices[1] && indices[1] == indices[2];
    for (int64_t x = 0; x < n; x += 64) {
        const int64_t left = n - x;
        const __mmask64 lanes = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
        __m512i i = _mm512_maskz_loadu_epi8(lanes, indices[0] + x);
        __mmask64 high = _mm512_movepi8_mask(i);
        for (int k = 0; k < 3; ++k) {
            if (k > 0 && !shared) {
                i = _mm512_maskz_loadu_epi8(lanes, indices[k] + x);
                high = _mm512_movepi8_mask(i);
            }
            const __m512i low = _mm512_permutex2var_epi8(t[k][0], i, t[k][1]);
            const __m512i up = _mm512_permutex2var_epi8(t[k][2], i, t[k][3]);
            const __m512i bytes = _mm512_mask_blend_epi8(high, low, up);
            // Whole chunks in plain stores: a masked store holds back the loads that read
            // its bytes soon after (the coarser level's) until it has landed.
            if (left >= 64)
                _mm512_storeu_si512(outs[k] + x, bytes);
            else
                _mm512_mask_storeu_epi8(outs[k] + x, lanes, bytes);
        }
    }
}

// 64 pixels a step: each 64-byte chunk of the line takes its blue and green bytes from one
// two-register permute and its red bytes from a second permute, blended by a fixed mask.
struct JoinTables {
    alignas(64) uint8_t blueGreen[3][64];
    alignas(64) uint8_t red[3][64];
    uint64_t redLanes[3];
};
constexpr JoinTables MakeJoinTables()
{
    JoinTables t{};
    for (int s = 0; s < 3; ++s) {
        t.redLanes[s] = 0;
        for (int i = 0; i < 64; ++i) {
            const int at = 64 * s + i;
            const int pixel = at / 3, component = at % 3;  // 0 blue, 1 green, 2 red
            t.blueGreen[s][i] = static_cast<uint8_t>(component == 1 ? 64 + pixel : pixel);
            t.red[s][i] = static_cast<uint8_t>(pixel);
            if (component == 2)
                t.redLanes[s] |= uint64_t(1) << i;
        }
    }
    return t;
}
constexpr JoinTables kJoinTables = MakeJoinTables();

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int64_t JoinBgrPermuted(const uint8_t* red,
                                                                              const uint8_t* green,
                                                                              const uint8_t* blue, int64_t n,
                                                                              uint8_t* bgr)
{
    __m512i bg[3], r[3];
    for (int s = 0; s < 3; ++s) {
        bg[s] = _mm512_load_si512(kJoinTables.blueGreen[s]);
        r[s] = _mm512_load_si512(kJoinTables.red[s]);
    }
    int64_t x = 0;
    for (; x + 64 <= n; x += 64) {
        const __m512i b = _mm512_loadu_si512(blue + x);
        const __m512i g = _mm512_loadu_si512(green + x);
        const __m512i rr = _mm512_loadu_si512(red + x);
        for (int s = 0; s < 3; ++s) {
            const __m512i v = _mm512_mask_blend_epi8(kJoinTables.redLanes[s], _mm512_permutex2var_epi8(b, bg[s], g),
                                                     _mm512_permutex2var_epi8(rr, r[s], rr));
            _mm512_storeu_si512(bgr + 3 * x + 64 * s, v);
        }
    }
    return x;
}

// Where whole-register permutes are missing: each 16-entry part k of a table is broadcast into
// both halves of a register and looked up by in-lane shuffles. The index is moved so that
// part k's entries land on 0x70..0x7F and every other index on 0x80 or more, which a shuffle
// turns into zero; the sixteen parts' lookups are then ORed together. 32 indices a step.
__attribute__((target("avx2"))) int64_t LookUpBytes3Shuffled(const uint8_t* const indices[3], int64_t n,
                                                              const uint8_t* const tables[3], uint8_t* const outs[3])
{
    const __m256i bias = _mm256_set1_epi8(0x70);
    const bool shared = indices[0] == indices[1] && indices[1] == indices[2];
    int64_t x = 0;
    for (; x + 32 <= n; x += 32) {
        __m256i i[3];
        for (int p = 0; p < 3; ++p)
            i[p] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices[shared ? 0 : p] + x));
        __m256i r[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
        for (int k = 0; k < 16; ++k) {
            const __m256i part = _mm256_set1_epi8(static_cast<char>(k << 4));
            const __m256i first = _mm256_adds_epu8(_mm256_xor_si256(i[0], part), bias);
            for (int p = 0; p < 3; ++p) {
                const __m256i s = shared || p == 0 ? first : _mm256_adds_epu8(_mm256_xor_si256(i[p], part), bias);
                const __m256i entries = _mm256_broadcastsi128_si256(
                    _mm_load_si128(reinterpret_cast<const __m128i*>(tables[p] + 16 * k)));
                r[p] = _mm256_or_si256(r[p], _mm256_shuffle_epi8(entries, s));
            }
        }
        for (int p = 0; p < 3; ++p)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs[p] + x), r[p]);
    }
    return x;
}

bool HasWideShuffles()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

bool HasBytePermutes()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                            && __builtin_cpu_supports("avx512vbmi");
    return has;
}
#endif


constexpr uint32_t kCoreHeader = 12;
// What new images keep in front of their rows: a 40-byte header, 256 colour entries, 4 spare.
constexpr uint64_t kNewImageSlack = 1068;
constexpr int64_t kMaxBlock = 0x7FFFFFFF;

uint32_t LeU32(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

int32_t LeI32(const unsigned char* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t U16(const unsigned char* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

const unsigned char* Bytes(const void* p)
{
    return static_cast<const unsigned char*>(p);
}

bool IsCore(const unsigned char* dib)
{
    const uint32_t size = LeU32(dib);
    return size != 40 && size != 108 && size != 124;
}

uint16_t BitCount(const unsigned char* dib)
{
    return IsCore(dib) ? U16(dib + 10) : U16(dib + 14);
}

// The table entries of a header, without the colours-used field's limit: the rule every
// reader shares.
uint64_t TableEntries(uint32_t headerSize, uint16_t bits, uint32_t compression, uint32_t colorsUsed)
{
    if (colorsUsed != 0)
        return colorsUsed;
    switch (bits) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    case 16:
    case 32:
        // The larger headers hold their masks at bytes 40 to 51 themselves.
        return compression == ov::BI_BITFIELDS && headerSize == 40 ? 3 : 0;
    default:
        return 0;
    }
}

bool AcceptedBits(uint16_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The checked layout of a block from outside.
struct Layout {
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;   // as stored: negative for rows top-down
    uint64_t tableBytes = 0;
    uint64_t stride = 0;
    uint64_t total = 0;
};

bool ReadLayout(const void* block, size_t size, Layout* out)
{
    if (!block || size < 4)
        return false;
    const unsigned char* p = Bytes(block);
    const uint32_t headerSize = LeU32(p);
    if (headerSize != kCoreHeader && headerSize != 40 && headerSize != 108 && headerSize != 124)
        return false;
    if (size < headerSize)
        return false;
    Layout l;
    l.headerSize = headerSize;
    uint16_t bits = 0;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    uint64_t entryBytes = 4;
    if (headerSize == kCoreHeader) {
        l.width = U16(p + 4);
        l.height = U16(p + 6);
        bits = U16(p + 10);
        entryBytes = 3;
    } else {
        l.width = LeI32(p + 4);
        l.height = LeI32(p + 8);
        bits = U16(p + 14);
        compression = LeU32(p + 16);
        colorsUsed = LeU32(p + 32);
    }
    const int64_t rows = l.height < 0 ? -l.height : l.height;
    if (l.width < 1 || l.width > kMaxBlock || rows < 1 || rows > kMaxBlock)
        return false;
    if (!AcceptedBits(bits))
        return false;
    if (compression != ov::BI_RGB && !(compression == ov::BI_BITFIELDS && (bits == 16 || bits == 32)))
        return false;
    const uint64_t maxColours = bits <= 8 ? (uint64_t(1) << bits) : 256;
    if (colorsUsed > maxColours)
        return false;
    l.tableBytes = TableEntries(headerSize, bits, compression, colorsUsed) * entryBytes;
    l.stride = static_cast<uint64_t>(ov::DibRowBytes(l.width, bits));
    // Both factors are below 2^33, so the product cannot wrap.
    const uint64_t rowsBytes = l.stride * static_cast<uint64_t>(rows);
    l.total = headerSize + l.tableBytes + rowsBytes;
    if (l.total > size)
        return false;
    *out = l;
    return true;
}

ov::DibBlock Allocate(uint64_t size)
{
    ov::DibBlock block;
    if (size == 0 || size > SIZE_MAX)
        return block;
    block.data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
    if (block.data) {
        block.size = static_cast<size_t>(size);
        // A block of many megabytes is fresh memory that the copy or fill after it touches
        // whole: mapped 2 MB a fault instead of 4 KB, a picture's private copy takes a
        // fraction of the time that its page faults took.
        ov::FileMapping::AdviseHugePages(block.get(), block.size);
    }
    return block;
}

}  // namespace

namespace ov {

const PALETTEENTRY* SystemPalette()
{
    static const auto palette = [] {
        struct Table {
            PALETTEENTRY e[256];
        } t{};
        int i = 0;
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    t.e[i++] = PALETTEENTRY{static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g),
                                            static_cast<uint8_t>(51 * b), 0};
        // Greys between the cube's own: 45 even steps from black to white, less the ends and
        // the four that the cube holds (every ninth step).
        for (int k = 1; k < 45; ++k) {
            if (k % 9 == 0)
                continue;
            const auto grey = static_cast<uint8_t>((k * 255 + 22) / 45);
            t.e[i++] = PALETTEENTRY{grey, grey, grey, 0};
        }
        return t;
    }();
    return palette.e;
}

DibBlock ValidatePackedDib(const void* block, size_t size)
{
    Layout l;
    if (!ReadLayout(block, size, &l))
        return {};
    DibBlock copy = Allocate(l.total);
    if (!copy)
        return {};
    const unsigned char* p = Bytes(block);
    if (l.height > 0) {
        std::memcpy(copy.get(), p, static_cast<size_t>(l.total));
        return copy;
    }
    // Rows top-down: the copy stores them bottom-up, as every reader here expects.
    const uint64_t front = l.headerSize + l.tableBytes;
    std::memcpy(copy.get(), p, static_cast<size_t>(front));
    const int64_t rows = -l.height;
    for (int64_t y = 0; y < rows; ++y)
        std::memcpy(copy.get() + front + static_cast<uint64_t>(rows - 1 - y) * l.stride,
                    p + front + static_cast<uint64_t>(y) * l.stride, static_cast<size_t>(l.stride));
    const int32_t positive = static_cast<int32_t>(rows);
    std::memcpy(copy.get() + 8, &positive, 4);
    return copy;
}

uint64_t PackedDibLength(const void* block, size_t size)
{
    Layout l;
    return ReadLayout(block, size, &l) ? l.total : 0;
}

}  // namespace ov

int64_t DIBWidth(const void* dib)
{
    if (!dib)
        return 0;
    const unsigned char* p = Bytes(dib);
    return IsCore(p) ? U16(p + 4) : LeI32(p + 4);
}

int64_t DIBHeight(const void* dib)
{
    if (!dib)
        return 0;
    const unsigned char* p = Bytes(dib);
    return IsCore(p) ? U16(p + 6) : LeI32(p + 8);
}

uint32_t DIBNumColors(const void* dib)
{
    if (!dib)
        return 0;
    const unsigned char* p = Bytes(dib);
    if (IsCore(p))
        return static_cast<uint32_t>(TableEntries(kCoreHeader, U16(p + 10), ov::BI_RGB, 0));
    return static_cast<uint32_t>(TableEntries(LeU32(p), U16(p + 14), LeU32(p + 16), LeU32(p + 32)));
}

uint32_t DIBPaletteSize(const void* dib)
{
    if (!dib)
        return 0;
    return DIBNumColors(dib) * (IsCore(Bytes(dib)) ? 3u : 4u);
}

const unsigned char* FindDIBBits(const void* dib)
{
    if (!dib)
        return nullptr;
    const unsigned char* p = Bytes(dib);
    const uint64_t header = IsCore(p) ? kCoreHeader : LeU32(p);
    return p + header + DIBPaletteSize(dib);
}

unsigned char* FindDIBBits(void* dib)
{
    return const_cast<unsigned char*>(FindDIBBits(static_cast<const void*>(dib)));
}

int DIBBytesPerPixel(const void* dib)
{
    if (!dib)
        return 0;
    return (BitCount(Bytes(dib)) + 7) / 8;
}

int DIBColorKind(const void* dib)
{
    if (!dib)
        return ov::DIB_KIND_NONE;
    const unsigned char* p = Bytes(dib);
    const int bytes = DIBBytesPerPixel(dib);
    if (bytes >= 3)
        return ov::DIB_KIND_COLOR;
    if (BitCount(p) != 8)
        return ov::DIB_KIND_GREY;
    if (DIBNumColors(dib) < 256)
        return ov::DIB_KIND_PALETTE;
    const bool core = IsCore(p);
    const unsigned char* table = p + (core ? kCoreHeader : LeU32(p));
    const int step = core ? 3 : 4;
    for (int i = 0; i < 256; ++i) {
        const unsigned char* e = table + i * step;
        if (e[0] != i || e[1] != i || e[2] != i)
            return ov::DIB_KIND_PALETTE;
    }
    return ov::DIB_KIND_GREY;
}

ov::DibBlock CopyDIBToPrivate(const void* block, size_t size)
{
    if (!block)
        return {};
    ov::DibBlock copy = Allocate(size);
    if (copy)
        std::memcpy(copy.get(), block, size);
    return copy;
}

int NearestPaletteEntry(const ov::PALETTEENTRY* entries, int count, ov::COLORREF colour)
{
    if (!entries || count <= 0)
        return 0;
    const int r = ov::GetRValue(colour);
    const int g = ov::GetGValue(colour);
    const int b = ov::GetBValue(colour);
    int best = 0;
    int bestDistance = -1;
    for (int i = 0; i < count; ++i) {
        const int dr = entries[i].peRed - r;
        const int dg = entries[i].peGreen - g;
        const int db = entries[i].peBlue - b;
        const int d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

ov::DibBlock CreateDIBGlobal(int width, int height, int kind, int alpha, ov::COLORREF fill)
{
    if (width < 1 || height < 1)
        return {};
    int bytes = kind == ov::DIB_KIND_COLOR ? 3 : 1;
    if (alpha)
        bytes = 4;
    const uint64_t stride = (static_cast<uint64_t>(bytes) * static_cast<uint64_t>(width) + 3) / 4 * 4;
    const uint64_t image = stride * static_cast<uint64_t>(height);
    const uint64_t total = image + kNewImageSlack;
    if (total > static_cast<uint64_t>(kMaxBlock))
        return {};
    ov::DibBlock block = Allocate(total);
    if (!block)
        return {};
    std::memset(block.get(), 0, block.size);
    ov::BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(8 * bytes);
    header.biCompression = ov::BI_RGB;
    header.biSizeImage = static_cast<uint32_t>(image);
    header.biXPelsPerMeter = 2834;
    header.biYPelsPerMeter = 2834;
    std::memcpy(block.get(), &header, sizeof(header));

    unsigned char* table = block.get() + 40;
    const ov::PALETTEENTRY* system = ov::SystemPalette();
    if (kind == ov::DIB_KIND_PALETTE) {
        for (int i = 0; i < 256; ++i) {
            table[4 * i] = system[i].peBlue;
            table[4 * i + 1] = system[i].peGreen;
            table[4 * i + 2] = system[i].peRed;
        }
    } else if (kind == ov::DIB_KIND_GREY) {
        for (int i = 0; i < 256; ++i)
            table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = static_cast<unsigned char>(i);
    }

    // The first row, then copies of it.
    unsigned char* bits = FindDIBBits(block.get());
    const auto rowPixels = static_cast<uint64_t>(width);
    if (kind == ov::DIB_KIND_PALETTE || kind == ov::DIB_KIND_GREY) {
        const int value = kind == ov::DIB_KIND_PALETTE
                              ? NearestPaletteEntry(system, 256, fill)
                              : (ov::GetRValue(fill) + ov::GetGValue(fill) + ov::GetBValue(fill)) / 3;
        std::memset(bits, value, static_cast<size_t>(rowPixels * static_cast<uint64_t>(bytes)));
    } else if (kind == ov::DIB_KIND_COLOR) {
        for (uint64_t x = 0; x < rowPixels; ++x) {
            unsigned char* px = bits + x * static_cast<uint64_t>(bytes);
            px[0] = ov::GetBValue(fill);
            px[1] = ov::GetGValue(fill);
            px[2] = ov::GetRValue(fill);
        }
    }
    for (int y = 1; y < height; ++y)
        std::memcpy(bits + static_cast<uint64_t>(y) * stride, bits, static_cast<size_t>(stride));
    return block;
}

void CDibBase::ShiftContent(int dx, int dy)
{
    if ((dx == 0 && dy == 0) || !m_header || !m_bits)
        return;
    const int64_t w = m_header->biWidth;
    const int64_t h = m_header->biHeight;
    const int64_t left = std::max<int64_t>(0, dx);
    const int64_t right = std::min<int64_t>(w - 1, w - 1 + int64_t(dx));
    const int64_t top = std::max<int64_t>(0, dy);
    const int64_t bottom = std::min<int64_t>(h - 1, h - 1 + int64_t(dy));
    if (right < left || bottom < top)
        return;
    const auto bytes = static_cast<size_t>((right - left + 1) * m_bytesPerPixel);
    const int64_t stride = m_stride;
    auto move = [&](int64_t y) {
        std::memmove(m_bits + y * stride + left * m_bytesPerPixel,
                     m_bits + (y - dy) * stride + (left - dx) * m_bytesPerPixel, bytes);
    };
    if (dy < 1) {
        for (int64_t y = top; y <= bottom; ++y)
            move(y);
    } else {
        for (int64_t y = bottom; y >= top; --y)
            move(y);
    }
}

namespace ov {

void SplitBgr(const uint8_t* bgr, int64_t n, uint8_t* red, uint8_t* green, uint8_t* blue)
{
    int64_t x = 0;
#if defined(__x86_64__)
    if (HasByteShuffles())
        x = SplitBgrShuffled(bgr, n, red, green, blue);
#endif
    for (; x < n; ++x) {
        blue[x] = bgr[3 * x];
        green[x] = bgr[3 * x + 1];
        red[x] = bgr[3 * x + 2];
    }
}

void JoinBgr(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int64_t n, uint8_t* bgr)
{
    int64_t x = 0;
#if defined(__x86_64__)
    if (HasBytePermutes())
        x = JoinBgrPermuted(red, green, blue, n, bgr);
    if (HasByteShuffles())
        x += JoinBgrShuffled(red + x, green + x, blue + x, n - x, bgr + 3 * x);
#endif
    for (; x < n; ++x) {
        bgr[3 * x] = blue[x];
        bgr[3 * x + 1] = green[x];
        bgr[3 * x + 2] = red[x];
    }
}

#if defined(__x86_64__)
namespace {

// The even bytes of 64 a step, as the low halves of 16-bit lanes narrowed. The line read was
// just written by the wide look-up in stores of 64 bytes: loads of the same 64 bytes take them
// from those stores, where narrower ones may wait for them to land.
__attribute__((target("avx512f,avx512bw"))) int64_t EverySecondByteWide(const uint8_t* in, int64_t n, uint8_t* out)
{
    int64_t k = 0;
    for (; k + 32 <= n; k += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, _mm512_loadu_si512(in + 2 * k)));
    return k;
}

// The same with 32-byte loads, as the AVX2 look-up stores: the even bytes of each packed, the
// packing's lane order put right.
__attribute__((target("avx2"))) int64_t EverySecondByteShuffled(const uint8_t* in, int64_t n, uint8_t* out)
{
    const __m256i low = _mm256_set1_epi16(0x00FF);
    int64_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m256i a = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k)), low);
        const __m256i b = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k + 32)), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
    }
    return k;
}

// Where each byte of 16 words comes from in 48 bytes of pixels (the fourth byte of a word is set
// afterwards: it takes the third again).
constexpr std::array<uint8_t, 64> MakeSpreadBgr()
{
    std::array<uint8_t, 64> t{};
    for (int i = 0; i < 64; ++i)
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 4 * 3 + std::min(i % 4, 2));
    return t;
}
alignas(64) constexpr std::array<uint8_t, 64> kSpreadBgr = MakeSpreadBgr();

// 16 pixels a step: 48 bytes spread into 16 words, the fourth byte of each set.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int64_t BgrToOpaqueWordsPermuted(const uint8_t* bgr,
                                                                                        int64_t n, uint32_t* out)
{
    const __m512i index = _mm512_load_si512(kSpreadBgr.data());
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const __mmask64 bytes48 = (__mmask64{1} << 48) - 1;
    int64_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m512i v = _mm512_maskz_loadu_epi8(bytes48, bgr + 3 * k);
        _mm512_storeu_si512(out + k, _mm512_or_si512(_mm512_maskz_permutexvar_epi8(~__mmask64{0}, index, v), opaque));
    }
    return k;
}

// 8 pixels a step: the first 4 and the next 4 pixels' bytes loaded into the two lanes and
// shuffled into words there. Each step reads 4 bytes past its 24, so it stops 2 pixels early.
__attribute__((target("avx2"))) int64_t BgrToOpaqueWordsShuffled(const uint8_t* bgr, int64_t n, uint32_t* out)
{
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                            -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int64_t k = 0;
    for (; k + 10 <= n; k += 8) {
        const uint8_t* p = bgr + 3 * k;
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_or_si256(_mm256_shuffle_epi8(v, spread), opaque));
    }
    return k;
}

}  // namespace
#endif

#if defined(__x86_64__)
namespace {

// What the widest form this processor has does of a line: the whole-register permute form, else
// the 256-bit shuffle form, else nothing (the caller's loops do it all).
template <class Permuted, class Shuffled>
int64_t ByWidestForm(Permuted permuted, Shuffled shuffled)
{
    if (HasBytePermutes())
        return permuted();
    if (HasWideShuffles())
        return shuffled();
    return 0;
}

}  // namespace
#endif

namespace {

// The three look-ups in the widest form this processor has: the whole line with whole-register
// permutes (their masked loads and stores take its end too), whole steps with 256-bit shuffles.
// How many indices were done: none where it has neither.
int64_t LookUpBytes3Widest(const uint8_t (*bytes)[256], const uint8_t* index0, const uint8_t* index1,
                           const uint8_t* index2, int64_t n, uint8_t* out0, uint8_t* out1, uint8_t* out2)
{
    if (n <= 0)
        return 0;
#if defined(__x86_64__)
    const uint8_t* const tables[3] = {bytes[0], bytes[1], bytes[2]};
    const uint8_t* const indices[3] = {index0, index1, index2};
    uint8_t* const outs[3] = {out0, out1, out2};
    return ByWidestForm(
        [&] {
            LookUpBytes3Permuted(indices, n, tables, outs);
            return n;
        },
        [&] { return LookUpBytes3Shuffled(indices, n, tables, outs); });
#else
    (void)bytes, (void)index0, (void)index1, (void)index2, (void)out0, (void)out1, (void)out2;
    return 0;
#endif
}

}  // namespace

void BgrToOpaqueWords(const uint8_t* bgr, int64_t n, uint32_t* out)
{
    int64_t k = 0;
#if defined(__x86_64__)
    k = ByWidestForm([&] { return BgrToOpaqueWordsPermuted(bgr, n, out); },
                     [&] { return BgrToOpaqueWordsShuffled(bgr, n, out); });
#endif
    for (; k < n; ++k)
        out[k] = 0xFF000000u | bgr[3 * k] | static_cast<uint32_t>(bgr[3 * k + 1]) << 8 |
                 static_cast<uint32_t>(bgr[3 * k + 2]) << 16;
}

void EverySecondByte(const uint8_t* in, int64_t n, uint8_t* out)
{
    int64_t k = 0;
#if defined(__x86_64__)
    k = ByWidestForm([&] { return EverySecondByteWide(in, n, out); },
                     [&] { return EverySecondByteShuffled(in, n, out); });
    // 16 a step: the even bytes of 32 as the low halves of 16-bit lanes, packed.
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; k + 16 <= n; k += 16) {
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k)), low);
        const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k + 16)), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(a, b));
    }
#endif
    for (; k < n; ++k)
        out[k] = in[2 * k];
}

ByteLookup3::ByteLookup3(const uint8_t* table0, const uint8_t* table1, const uint8_t* table2)
{
    std::memcpy(m_bytes[0], table0, 256);
    std::memcpy(m_bytes[1], table1, 256);
    std::memcpy(m_bytes[2], table2, 256);
    for (int i = 0; i < 256; ++i)
        m_packed[i] = uint32_t(table0[i]) | uint32_t(table1[i]) << 8 | uint32_t(table2[i]) << 16;
}

void ByteLookup3::Apply(const uint8_t* index, int64_t n, uint8_t* out0, uint8_t* out1, uint8_t* out2) const
{
    int64_t x = LookUpBytes3Widest(m_bytes, index, index, index, n, out0, out1, out2);
    const uint32_t* packed = m_packed;
    // Four pixels a step: four look-ups, one word stored per plane.
    for (; x + 4 <= n; x += 4) {
        const uint32_t v0 = packed[index[x]], v1 = packed[index[x + 1]];
        const uint32_t v2 = packed[index[x + 2]], v3 = packed[index[x + 3]];
        const uint32_t lo = (v0 & 0xFF) | (v1 & 0xFF) << 8 | (v2 & 0xFF) << 16 | (v3 & 0xFF) << 24;
        const uint32_t mid = (v0 >> 8 & 0xFF) | (v1 & 0xFF00) | (v2 & 0xFF00) << 8 | (v3 & 0xFF00) << 16;
        const uint32_t hi = (v0 >> 16 & 0xFF) | (v1 >> 8 & 0xFF00) | (v2 & 0xFF0000) | (v3 & 0xFF0000) << 8;
        std::memcpy(out0 + x, &lo, 4);
        std::memcpy(out1 + x, &mid, 4);
        std::memcpy(out2 + x, &hi, 4);
    }
    for (; x < n; ++x) {
        const uint32_t v = packed[index[x]];
        out0[x] = static_cast<uint8_t>(v);
        out1[x] = static_cast<uint8_t>(v >> 8);
        out2[x] = static_cast<uint8_t>(v >> 16);
    }
}

void ByteLookup3::ApplyEach(const uint8_t* index0, const uint8_t* index1, const uint8_t* index2, int64_t n,
                            uint8_t* out0, uint8_t* out1, uint8_t* out2) const
{
    for (int64_t x = LookUpBytes3Widest(m_bytes, index0, index1, index2, n, out0, out1, out2); x < n; ++x) {
        out0[x] = m_bytes[0][index0[x]];
        out1[x] = m_bytes[1][index1[x]];
        out2[x] = m_bytes[2][index2[x]];
    }
}

}  // namespace ov
