// The TGA writer: every output form is written in one pass over the raster's block rows from
// the last to the first, so rows leave bottom-up without holding the image.

#include "TargaWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"

namespace {

// Output colour of one pixel: blue, green, red, alpha.
struct Bgra {
    uint8_t c[4];
};

// Buffered output that remembers the first failure.
class Output {
public:
    explicit Output(FILE* f)
        : m_file(f)
    {
    }
    void Put(const void* bytes, size_t n)
    {
        // After the first failure later writes do nothing, so callers may write a whole row and
        // ask Ok once.
        if (m_ok && std::fwrite(bytes, 1, n, m_file) != n)
            m_ok = false;
    }
    void U8(int v)
    {
        const uint8_t b = static_cast<uint8_t>(v);
        Put(&b, 1);
    }
    void U16(int v)
    {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    bool Ok() const { return m_ok; }

private:
    FILE* m_file;
    bool m_ok = true;
};

// The wider types are copied out with memcpy, so the pointer need not be aligned for them. Complex
// pixels give their modulus (3 and 4 give 5) and an unknown type gives 0.
double PixelValue(uint32_t type, const void* p)
{
    switch (type) {
    case OV_PIXEL_UCHAR:
        return *static_cast<const uint8_t*>(p);
    case OV_PIXEL_CHAR:
        return *static_cast<const int8_t*>(p);
    case OV_PIXEL_USHORT: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case OV_PIXEL_SHORT: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case OV_PIXEL_ULONG: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case OV_PIXEL_LONG: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case OV_PIXEL_FLOAT: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case OV_PIXEL_DOUBLE: {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    case OV_PIXEL_CFLOAT: {
        float v[2];
        std::memcpy(v, p, 8);
        return std::abs(std::complex<double>(v[0], v[1]));
    }
    case OV_PIXEL_CDOUBLE: {
        double v[2];
        std::memcpy(v, p, 16);
        return std::abs(std::complex<double>(v[0], v[1]));
    }
    default:
        return 0;
    }
}

// Reads one block row of every band at a level into rows of BGRA colours (top row first).
// Grey sources give the grey value in blue, green and red; a missing alpha band gives 255.
bool ReadStrip(TgaPixelSource& source, int level, int64_t blockRow, int64_t width, int64_t rows,
               std::vector<Bgra>& strip)
{
    const int bands = source.BandCount();
    const int64_t bw = source.BlockWidth();
    const int64_t bh = source.BlockHeight();
    strip.assign(static_cast<size_t>(width * rows), Bgra{{0, 0, 0, 255}});
    std::vector<uint8_t> block;
    for (int b = 0; b < bands && b < 4; ++b) {
        const uint32_t type = source.PixelType(b);
        const size_t ps = static_cast<size_t>(ov::PixelSize(type));
        // A whole block even at the image's edge, because ReadBlock fills BlockWidth x BlockHeight
        // pixels; the loops below take just the part inside the image.
        block.assign(static_cast<size_t>(bw * bh) * ps, 0);
        const double lo = source.DisplayMinimum(b);
        const double hi = source.DisplayMaximum(b);
        for (int64_t bx = 0; bx * bw < width; ++bx) {
            if (!source.ReadBlock(b, level, bx, blockRow, block.data()))
                return false;
            const int64_t cols = std::min(bw, width - bx * bw);
            for (int64_t y = 0; y < rows; ++y)
                for (int64_t x = 0; x < cols; ++x) {
                    const uint8_t v = TgaBandByte(type, block.data() + static_cast<size_t>(y * bw + x) * ps, lo, hi);
                    Bgra& px = strip[static_cast<size_t>(y * width + bx * bw + x)];
                    if (bands == 1) {
                        px.c[0] = px.c[1] = px.c[2] = v;
                    } else if (b < 3) {
                        // Bands come as red, green, blue and the colour is stored as blue, green,
                        // red: band 0 goes to c[2], band 2 to c[0].
                        px.c[2 - b] = v;
                    } else {
                        px.c[3] = v;
                    }
                }
        }
    }
    return true;
}

// Walks the image bottom-up, row by row, handing each row of colours to `row`.
template <typename RowFn>
int EachRowBottomUp(TgaPixelSource& source, RowFn row)
{
    const int64_t width = source.Width();
    const int64_t height = source.Height();
    const int64_t bh = source.BlockHeight();
    std::vector<Bgra> strip;
    // The block row count is rounded up: height 300 with blocks of 128 gives (300 + 127) / 128 =
    // 3, so the walk starts at block row 2, which holds just 300 - 256 = 44 rows.
    for (int64_t by = (height + bh - 1) / bh - 1; by >= 0; --by) {
        const int64_t rows = std::min(bh, height - by * bh);
        if (!ReadStrip(source, 0, by, width, rows, strip))
            return OV_FILE_ERROR_DATA;
        // The last row goes first because the header leaves the top-origin bit of the descriptor
        // clear, which tells readers that the first stored row is the bottom one.
        for (int64_t y = rows - 1; y >= 0; --y)
            if (!row(&strip[static_cast<size_t>(y * width)]))
                return OV_FILE_ERROR_WRITE;
        if (source.Cancelled())
            return -1;
    }
    return 0;
}

// Red takes bits 10 to 14, green 5 to 9 and blue 0 to 4; bit 15 stays 0. Red 255, green 128, blue
// 0 become 31, 16, 0 and pack to 0x7E00.
uint16_t Pack16(const Bgra& p)
{
    return static_cast<uint16_t>((TgaFiveBit(p.c[2]) << 10) | (TgaFiveBit(p.c[1]) << 5) | TgaFiveBit(p.c[0]));
}

// The stored bytes of one true-colour or grey pixel.
int PixelBytes(const Bgra& p, uint32_t depth, uint8_t* out)
{
    switch (depth) {
    case 8:
        out[0] = p.c[2];  // the first request band
        return 1;
    case 16: {
        const uint16_t w = Pack16(p);
        out[0] = static_cast<uint8_t>(w & 0xFF);
        out[1] = static_cast<uint8_t>(w >> 8);
        return 2;
    }
    case 24:
        std::memcpy(out, p.c, 3);
        return 3;
    default:
        std::memcpy(out, p.c, 4);
        return 4;
    }
}

// Run packets only: up to 128 equal pixels, across row ends.
class RunEncoder {
public:
    explicit RunEncoder(Output& out)
        : m_out(out)
    {
    }
    // Equality is judged by `key` alone and the bytes are kept from the run's first pixel, so
    // callers must give equal keys only to pixels with equal bytes.
    void Add(const uint8_t* bytes, int size, uint32_t key)
    {
        if (m_count > 0 && (key != m_key || m_count == 128))
            Flush();
        if (m_count == 0) {
            std::memcpy(m_bytes, bytes, static_cast<size_t>(size));
            m_size = size;
            m_key = key;
        }
        ++m_count;
    }
    // Has to be called once more after the last pixel, since Add leaves the current run pending.
    // With nothing pending it writes nothing.
    void Flush()
    {
        if (m_count == 0)
            return;
        // The high bit marks a run packet and the other seven hold the count less one, hence the
        // limit of 128: five pixels give 0x84, a single one 0x80 and 128 give 0xFF.
        m_out.U8(0x80 | (m_count - 1));
        m_out.Put(m_bytes, static_cast<size_t>(m_size));
        m_count = 0;
    }

private:
    Output& m_out;
    uint8_t m_bytes[4] = {};
    int m_size = 0;
    uint32_t m_key = 0;
    int m_count = 0;
};

uint32_t Key(const Bgra& p)
{
    uint32_t k;
    std::memcpy(&k, p.c, 4);
    return k;
}

struct MapEntry {
    uint64_t count = 0;
    Bgra colour{{0, 0, 0, 0}};
};

// The comparison key of a colour in a map of `entryBits`: 5-bit channels for 16-bit entries,
// blue, green and red otherwise.
uint32_t MapKey(const Bgra& p, uint32_t entryBits)
{
    // Colours that a 16-bit entry cannot tell apart share one key. Alpha is left out of both
    // forms.
    if (entryBits == 16)
        return Pack16(p);
    return static_cast<uint32_t>(p.c[0] | (p.c[1] << 8) | (p.c[2] << 16));
}

// Brings frequent colours to the front without sorting the table completely.
void Order(std::vector<MapEntry>& t, int64_t lo, int64_t hi)
{
    // A pass leaves in lo..m the entries with the higher counts, none below any in the rest, and
    // the recursion then refines just that front part: with hi = 8 the fronts end at 4, 2 and 1.
    // `hi` is inclusive.
    const int64_t m = (hi + 1) / 2;
    for (int64_t j = lo; j <= m; ++j)
        for (int64_t k = hi; k >= m; --k)
            if (t[static_cast<size_t>(k)].count > t[static_cast<size_t>(j)].count)
                std::swap(t[static_cast<size_t>(j)], t[static_cast<size_t>(k)]);
    if (m - lo >= 2)
        Order(t, lo, m);
}

// The colour table from the image sampled at the sample level.
bool BuildColourTable(TgaPixelSource& source, const TGA_SAVE_OPTIONS& options, std::vector<MapEntry>& table)
{
    const int level = TgaSampleLevel(source.Width(), source.Height());
    const int64_t width = source.Width() >> level;
    const int64_t height = source.Height() >> level;
    const int64_t bh = source.BlockHeight();
    std::vector<Bgra> strip;
    std::vector<MapEntry> found;
    std::unordered_map<uint32_t, size_t> where;
    int64_t samples = 0;
    for (int64_t by = 0; by * bh < height; ++by) {
        const int64_t rows = std::min(bh, height - by * bh);
        if (!ReadStrip(source, level, by, width, rows, strip))
            return false;
        for (const Bgra& p : strip) {
            ++samples;
            const uint32_t key = MapKey(p, options.depth);
            auto it = where.find(key);
            if (it != where.end()) {
                ++found[it->second].count;
                continue;
            }
            where.emplace(key, found.size());
            found.push_back(MapEntry{1, p});
        }
    }
    // Order takes an inclusive upper end and so reads found.size(), one past the last colour;
    // there are at most `samples` colours, so samples + 1 entries are enough. At least mapSize
    // entries let the caller write a full map, padded with black when colours are few.
    const size_t size = std::max<size_t>(static_cast<size_t>(samples) + 1, options.mapSize);
    table.assign(size, MapEntry{});
    std::copy(found.begin(), found.end(), table.begin());
    Order(table, 0, static_cast<int64_t>(found.size()));
    return true;
}

}  // namespace

TGA_SAVE_OPTIONS TgaDefaultOptions(const COV_ImageInfo& info)
{
    TGA_SAVE_OPTIONS o;
    if (info.GetColorMode() == OV_COLOR_GRAY)
        o.depth = 8;
    else
        o.depth = info.GetBandsNumber(OV_BAND_ALPHA) > 0 ? 32 : 24;
    return o;
}

TGA_HEADER TgaOutputHeader(const TgaPixelSource& source, const TGA_SAVE_OPTIONS& options)
{
    TGA_HEADER h;
    h.width = static_cast<uint16_t>(source.Width());
    h.height = static_cast<uint16_t>(source.Height());
    if (options.colorMap) {
        h.colorMapType = 1;
        // TGA types are 1 for mapped, 2 for true colour and 3 for grey, with 8 added for
        // run-length encoding.
        h.imageType = options.compression ? 9 : 1;
        h.mapLength = options.mapSize;
        h.mapEntryBits = options.depth == 16 ? 16 : options.depth == 32 ? 32 : 24;
        h.depth = options.mapSize <= 256 ? 8 : 16;
    } else {
        h.imageType = options.depth == 8 ? (options.compression ? 11 : 3) : (options.compression ? 10 : 2);
        h.depth = static_cast<uint8_t>(options.depth);
        // Declares the alpha bits, so that readers keep the fourth channel.
        h.descriptor = options.depth == 32 ? 8 : 0;
    }
    return h;
}

uint8_t TgaBandByte(uint32_t type, const void* pixel, double minimum, double maximum)
{
    if (type == OV_PIXEL_UCHAR)
        return *static_cast<const uint8_t*>(pixel);
    // Written as a negation so that a NaN bound also gives 0.
    if (!(maximum > minimum))
        return 0;
    // The fraction is cut off: 500 in a range of 0 to 1000 gives 127.5 and so 127.
    const double v = std::trunc(255.0 / (maximum - minimum) * (PixelValue(type, pixel) - minimum));
    // NaN and negative values end here, before the cast, which is undefined for a double outside
    // the target type's range.
    if (!(v > 0))
        return 0;
    return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

int TgaSampleLevel(int64_t width, int64_t height)
{
    int level = 0;
    // Width 5000: 5000 / 50 = 100, 100 / ln 2 is about 144.3, its logarithm about 4.97, so the
    // level is 5.
    if (width >= 50)
        level = static_cast<int>(std::ceil(std::log(static_cast<double>(width / 50) / std::log(2.0))));
    level = std::max(level, 0);
    // An image of 2000 x 10 starts at level 5 and goes down to 3, where 10 >> 3 still leaves one
    // row.
    while (level > 0 && ((width >> level) < 1 || (height >> level) < 1))
        --level;
    return level;
}

int TgaWriteFile(const std::string& path, TgaPixelSource& source, const TGA_SAVE_OPTIONS& options)
{
    const int64_t width = source.Width();
    const int64_t height = source.Height();
    // The sides must fit the header's 16-bit fields and the block sizes serve as divisors. These
    // checks come before fopen, so a refused call creates no file.
    if (width < 1 || height < 1 || width > 65535 || height > 65535 || source.BandCount() < 1 ||
        source.BlockWidth() == 0 || source.BlockHeight() == 0)
        return OV_FILE_ERROR_DATA;
    if (options.depth != 8 && options.depth != 16 && options.depth != 24 && options.depth != 32)
        return OV_FILE_ERROR_DATA;
    if (options.colorMap && options.mapSize == 0)
        return OV_FILE_ERROR_DATA;

    // A name beside the target keeps the rename within one folder, and a file already at `path`
    // stays as it is until then.
    const std::string temporary = path + ".part~";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return OV_FILE_ERROR_CREATE;
    Output out(f);
    const TGA_HEADER h = TgaOutputHeader(source, options);
    // The fixed 18-byte header, written field by field so that neither struct padding nor the
    // host's byte order reaches the file.
    out.U8(h.idLength);
    out.U8(h.colorMapType);
    out.U8(h.imageType);
    out.U16(h.mapFirst);
    out.U16(h.mapLength);
    out.U8(h.mapEntryBits);
    out.U16(h.xOrigin);
    out.U16(h.yOrigin);
    out.U16(h.width);
    out.U16(h.height);
    out.U8(h.depth);
    out.U8(h.descriptor);

    int result = out.Ok() ? 0 : OV_FILE_ERROR_WRITE;
    RunEncoder runs(out);
    if (result == 0 && options.colorMap) {
        std::vector<MapEntry> table;
        if (!BuildColourTable(source, options, table)) {
            result = OV_FILE_ERROR_DATA;
        } else {
            const uint32_t bits = h.mapEntryBits;
            for (size_t e = 0; e < options.mapSize; ++e) {
                const Bgra& c = table[e].colour;
                if (bits == 16)
                    out.U16(Pack16(c));
                else
                    out.Put(c.c, bits / 8);
            }
            // Index of a colour: the entry of equal colour, else the nearest by the sum of
            // channel differences, the first on ties.
            std::unordered_map<uint32_t, uint16_t> cache;
            // The map is searched once for each distinct key and later pixels use the cache. This
            // holds because the distance depends on nothing the key leaves out.
            auto indexOf = [&](const Bgra& p) -> uint16_t {
                const uint32_t key = MapKey(p, bits);
                auto it = cache.find(key);
                if (it != cache.end())
                    return it->second;
                int best = 0;
                int bestDistance = -1;
                for (size_t e = 0; e < options.mapSize; ++e) {
                    int d = 0;
                    const Bgra& c = table[e].colour;
                    for (int ch = 0; ch < 3; ++ch) {
                        // 16-bit entries are compared in the five bits the file keeps, so colours
                        // that are stored alike have distance 0.
                        const int a = bits == 16 ? static_cast<int>(TgaFiveBit(p.c[ch])) : p.c[ch];
                        const int b = bits == 16 ? static_cast<int>(TgaFiveBit(c.c[ch])) : c.c[ch];
                        d += std::abs(a - b);
                    }
                    if (bestDistance < 0 || d < bestDistance) {
                        bestDistance = d;
                        best = static_cast<int>(e);
                        if (d == 0)
                            break;
                    }
                }
                cache.emplace(key, static_cast<uint16_t>(best));
                return static_cast<uint16_t>(best);
            };
            const int indexBytes = h.depth / 8;
            result = EachRowBottomUp(source, [&](const Bgra* row) {
                for (int64_t x = 0; x < width; ++x) {
                    const uint16_t index = indexOf(row[x]);
                    const uint8_t bytes[2] = {static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8)};
                    // The key is the full colour, not the index. Equal colours have equal indexes,
                    // so a run never mixes indexes, but two colours sharing an index start
                    // separate packets.
                    if (options.compression)
                        runs.Add(bytes, indexBytes, Key(row[x]));
                    else
                        out.Put(bytes, static_cast<size_t>(indexBytes));
                }
                return out.Ok();
            });
        }
    } else if (result == 0) {
        result = EachRowBottomUp(source, [&](const Bgra* row) {
            uint8_t bytes[4];
            for (int64_t x = 0; x < width; ++x) {
                const int n = PixelBytes(row[x], options.depth, bytes);
                if (options.compression) {
                    // Starts at 0 because fewer than four bytes may be copied in. Built from the
                    // stored bytes, so colours that pack to the same 16-bit word continue one run.
                    uint32_t key = 0;
                    std::memcpy(&key, bytes, static_cast<size_t>(n));
                    runs.Add(bytes, n, key);
                } else {
                    out.Put(bytes, static_cast<size_t>(n));
                }
            }
            return out.Ok();
        });
    }
    // Before fclose, or the last run would be lost.
    runs.Flush();
    // fclose writes out what stdio still buffers, so a full disk may show only here. An earlier
    // error is kept.
    if (std::fclose(f) != 0 && result == 0)
        result = OV_FILE_ERROR_WRITE;
    // Catches a failure of the last Flush, which comes after the final row's check.
    if (result == 0 && !out.Ok())
        result = OV_FILE_ERROR_WRITE;
    if (result == 0 && std::rename(temporary.c_str(), path.c_str()) != 0)
        result = OV_FILE_ERROR_WRITE;
    if (result != 0)
        ::unlink(temporary.c_str());
    return result;
}
