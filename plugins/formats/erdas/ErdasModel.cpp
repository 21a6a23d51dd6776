// The object model of an ERDAS IMAGINE image: defaults, resets, the projection-name table,
// the GCP points, and the helpers that several parts of the plug-in share.

#include "ErdasModel.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "raster/PixelTypes.h"
#include "warp/GCPLayer.h"

namespace erdas {

// Indexed by the HFA pixel type code, 0 to 12, in the same order as KernelPixelType and
// DictionaryTail, so a change to one table concerns all three. A code outside the range counts as
// 8 bits, the size of code 3, which is also the fallback in DictionaryTail.
uint32_t GetPixelTypeBits(int code)
{
    static const uint32_t bits[13] = {1, 2, 4, 8, 8, 16, 16, 32, 32, 32, 64, 64, 128};
    return code >= 0 && code <= 12 ? bits[code] : 8;
}

// Codes 0 to 2, the 1, 2 and 4 bit pixels, map to the unsigned byte type, which matches the
// unpackers below that spread such pixels to one byte each. Unlike GetPixelTypeBits, this gives 0
// for an unknown code.
uint32_t KernelPixelType(int code)
{
    static const uint32_t types[13] = {OV_PIXEL_UCHAR, OV_PIXEL_UCHAR, OV_PIXEL_UCHAR, OV_PIXEL_UCHAR,
                                       OV_PIXEL_CHAR,  OV_PIXEL_USHORT, OV_PIXEL_SHORT, OV_PIXEL_ULONG,
                                       OV_PIXEL_LONG,  OV_PIXEL_FLOAT,  OV_PIXEL_DOUBLE, OV_PIXEL_CFLOAT,
                                       OV_PIXEL_CDOUBLE};
    return code >= 0 && code <= 12 ? types[code] : 0;
}

// The extension is passed without its dot, because the dot of the path is kept: a/b.img with rrd
// gives a/b.rrd.
std::string ReplaceExtension(const std::string& path, const std::string& extension)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return extension;
    return path.substr(0, dot + 1) + extension;
}

// Cuts after the last slash of either kind, so paths written on Windows work too. A path that ends
// in a slash gives an empty string.
std::string StripFolder(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Reverses KernelPixelType for codes 4 to 12. Anything else becomes 3, unsigned byte, so a band
// that was read as 1, 2 or 4 bit pixels does not get its sub-byte code back.
uint8_t ToHfaPixelType(int kernelType)
{
    switch (kernelType) {
    case OV_PIXEL_CHAR:
        return 4;
    case OV_PIXEL_USHORT:
        return 5;
    case OV_PIXEL_SHORT:
        return 6;
    case OV_PIXEL_ULONG:
        return 7;
    case OV_PIXEL_LONG:
        return 8;
    case OV_PIXEL_FLOAT:
        return 9;
    case OV_PIXEL_DOUBLE:
        return 10;
    case OV_PIXEL_CFLOAT:
        return 11;
    case OV_PIXEL_CDOUBLE:
        return 12;
    default:
        return 3;
    }
}

// The part of the dictionary text behind the pixel count. SetupLayer puts the opening brace, the
// count and a colon in front of it, so the tail must keep its closing brace and final dot.
const char* DictionaryTail(int code)
{
    static const char* const tails[13] = {"1data,}RasterDMS,.", "2data,}RasterDMS,.", "4data,}RasterDMS,.",
                                          "cdata,}RasterDMS,.", "Cdata,}RasterDMS,.", "sdata,}RasterDMS,.",
                                          "Sdata,}RasterDMS,.", "ldata,}RasterDMS,.", "Ldata,}RasterDMS,.",
                                          "fdata,}RasterDMS,.", "ddata,}RasterDMS,.", "mdata,}RasterDMS,.",
                                          "Mdata,}RasterDMS,."};
    return code >= 0 && code <= 12 ? tails[code] : tails[3];
}

// The kernel kind for an HFA projection number, and how its parameters map; -1 for numbers
// that have no kernel kind.
int ProjectionKind(uint32_t number, std::vector<ParamMap>* maps, const std::vector<double>& P)
{
    // P matters only for number 20. A list too short to hold entry 12 reads as zero there and so
    // selects the two-point form.
    auto at = [&](size_t i) { return i < P.size() ? P[i] : 0.0; };
    switch (number) {
    // Number 1 leaves the maps untouched, as does an unknown number, so the caller should pass an
    // empty vector. MapProjected handles this kind itself before it gets here.
    case 1:
        return 0;
    case 3:
        *maps = {{0, 2, true}, {1, 3, true}, {2, 4, true}, {3, 5, true}, {4, 6, false}, {5, 7, false}};
        return 4;
    case 4:
        *maps = {{0, 2, true}, {1, 3, true}, {2, 4, true}, {3, 5, true}, {4, 6, false}, {5, 7, false}};
        return 36;
    // Each entry gives the HFA index, the kernel index and whether the value is an angle. The
    // first one here links P[0], in radians, to kernel parameter 4, in degrees; entries marked
    // false are copied unchanged.
    case 5:
        *maps = {{0, 4, true}, {1, 5, true}, {2, 6, false}, {3, 7, false}};
        return 2;
    case 7:
        *maps = {{0, 4, true}, {1, 5, true}, {2, 6, false}, {3, 7, false}};
        return 59;
    case 8:
        *maps = {{0, 2, true}, {1, 3, true}, {2, 4, true}, {3, 5, true}, {4, 6, false}, {5, 7, false}};
        return 23;
    case 9:
        *maps = {{4, 2, false}, {0, 4, true}, {1, 5, true}, {2, 6, false}, {3, 7, false}};
        return 1;
    case 10:
        *maps = {{0, 4, true}, {1, 5, true}, {2, 6, false}, {3, 7, false}};
        return 77;
    case 11:
        *maps = {{0, 4, true}, {1, 5, true}, {2, 6, false}, {3, 7, false}};
        return 35;
    case 12:
        *maps = {{0, 4, true}, {1, 5, true}, {2, 6, false}, {3, 7, false}};
        return 6;
    case 13:
        *maps = {{0, 4, true}, {1, 5, true}, {2, 6, false}, {3, 7, false}};
        return 31;
    case 14:
        *maps = {{0, 4, true}, {1, 5, true}, {2, 6, false}, {3, 7, false}};
        return 58;
    case 16:
        *maps = {{0, 4, true}};
        return 28;
    case 18:
        *maps = {{0, 4, true}, {1, 6, false}, {2, 7, false}};
        return 42;
    case 19:
        *maps = {{0, 4, true}, {1, 6, false}, {2, 7, false}};
        return 87;
    case 20:
        *maps = {{8, 2, false}};
        // The two forms use the same HFA slots for different things: P[1] goes to kernel parameter
        // 8 when P[12] is zero and to parameter 3 otherwise. The entries added after the branch
        // are common to both.
        if (at(12) == 0.0)
            maps->insert(maps->end(), {{1, 8, true}, {2, 9, true}, {3, 10, true}, {4, 11, true}});
        else
            maps->insert(maps->end(), {{1, 3, true}, {2, 4, true}});
        maps->insert(maps->end(), {{5, 5, true}, {6, 6, false}, {7, 7, false}});
        return 3;
    // Both values are marked as plain numbers, so no degree conversion touches them.
    case 21:
        *maps = {{0, 4, false}, {1, 5, false}};
        return 38;
    default:
        return -1;
    }
}

// Returns the number of bytes really read, which is smaller than count near the end of the file or
// after an error, so callers that need every byte must compare. The read goes by absolute offset
// and does not move the descriptor's file position.
size_t FileReader::ReadAt(uint64_t offset, void* out, size_t count) const
{
    if (fd < 0 || offset >= size)
        return 0;
    // Cut to what the file holds past the offset. The check above guarantees that the subtraction
    // cannot wrap.
    count = static_cast<size_t>(std::min<uint64_t>(count, size - offset));
    size_t done = 0;
    // A single pread may deliver less than asked for, so the loop goes on from where the last one
    // stopped. An interrupted call is repeated; end of file or another error ends the loop with
    // what has arrived so far.
    while (done < count) {
        const ssize_t n = ::pread(fd, static_cast<char*>(out) + done, count - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

namespace {

// One whole pixel in the fixed-point carry of Unpack. The carry stays below twice this value,
// which fits 32 bits.
constexpr uint32_t kModelCarryUnit = 100000000;

// Walks sub-byte pixels: `bits` per pixel, least significant first within each byte.
template <int Bits, int Scale>
void Unpack(uint8_t* dst, const uint8_t* src, uint32_t count, int startBit, double step)
{
    constexpr uint32_t perByte = 8 / Bits;
    constexpr uint32_t mask = (1u << Bits) - 1;
    // The step is split into whole pixels and a fraction in units of a hundred-millionth, so the
    // walk uses integers only. A step of 1.5 gives 1 and 50000000 and visits pixels 0, 1, 3, 4, 6.
    // The step must not be negative, and a step below 1 repeats pixels.
    const uint64_t whole = static_cast<uint64_t>(step);
    const uint32_t fraction = static_cast<uint32_t>((step - std::trunc(step)) * kModelCarryUnit);
    // Pixel position counted from the first pixel of `src`.
    uint64_t q = static_cast<uint64_t>(startBit) / Bits;
    uint32_t carry = 0;
    for (uint32_t k = 0; k < count; ++k) {
        // For 2-bit pixels and q = 5 this takes byte 1 and shifts it by 2. The bounds of src are
        // not checked here: the caller must supply enough bytes for the last position visited.
        const uint32_t value = (src[q / perByte] >> ((q % perByte) * Bits)) & mask;
        dst[k] = static_cast<uint8_t>(value * Scale);
        q += whole;
        carry += fraction;
        if (carry >= kModelCarryUnit) {
            carry %= kModelCarryUnit;
            ++q;
        }
    }
}

// Takes at most four bytes, the first being the most significant: 0x01 0x02 gives 258.
uint32_t BigEndian(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Copies in the machine's own byte order, and through memcpy because the target need not be
// aligned. Sizes other than 1 and 2 are stored as four bytes.
void StorePixel(uint8_t* out, uint32_t value, uint32_t bytes)
{
    switch (bytes) {
    case 1:
        *out = static_cast<uint8_t>(value);
        break;
    case 2: {
        const auto v = static_cast<uint16_t>(value);
        std::memcpy(out, &v, 2);
        break;
    }
    default:
        std::memcpy(out, &value, 4);
    }
}

}  // namespace

// The two values become 0 and 255.
void Unpack1Bit(uint8_t* dst, const uint8_t* src, uint32_t count, int startBit, double step)
{
    Unpack<1, 255>(dst, src, count, startBit, step);
}

// The four values become 0, 64, 128 and 192. As startBit counts bits, 6 means the fourth pixel of
// the first byte.
void Unpack2Bit(uint8_t* dst, const uint8_t* src, uint32_t count, int startBit, double step)
{
    Unpack<2, 64>(dst, src, count, startBit, step);
}

// The sixteen values become multiples of 16, from 0 to 240.
void Unpack4Bit(uint8_t* dst, const uint8_t* src, uint32_t count, int startBit, double step)
{
    Unpack<4, 16>(dst, src, count, startBit, step);
}

namespace {

// The value of `width` bits (0, 1, 2, 4, 8, 16 or 32) at value index i: sub-byte values are
// packed from the least significant bit, whole-byte values are big-endian.
uint32_t RunValue(const uint8_t* values, uint32_t width, uint64_t i)
{
    switch (width) {
    // With a width of zero there are no value bytes at all, and each pixel or run is just the
    // block's minimum.
    case 0:
        return 0;
    case 1:
    case 2:
    case 4: {
        // For width 2 and i = 5 the bit is 10, so byte 1 is shifted right by 2. The caller has
        // checked that the bytes exist.
        const uint64_t bit = i * width;
        return (values[bit / 8] >> (bit % 8)) & ((1u << width) - 1);
    }
    default:
        return BigEndian(values + i * (width / 8), static_cast<int>(width / 8));
    }
}

// Writes `count` pixels of `value` from pixel `first` on: sub-byte pixels packed from the
// least significant bit, as an uncompressed block holds them.
void StoreRun(uint8_t* out, uint64_t first, uint64_t count, uint32_t value, uint32_t bits)
{
    if (bits >= 8) {
        const uint32_t pixelBytes = bits / 8;
        uint8_t* to = out + first * pixelBytes;
        if (pixelBytes == 1)
            std::memset(to, static_cast<int>(value & 0xFF), static_cast<size_t>(count));
        else
            for (uint64_t i = 0; i < count; ++i)
                StorePixel(to + i * pixelBytes, value, pixelBytes);
        return;
    }
    // Only widths below 8 get this far, so the shift is well defined.
    const uint32_t mask = (1u << bits) - 1;
    const uint32_t v = value & mask;
    // Each pixel is merged into its byte so that neighbours already written survive. With 4 bits,
    // pixel 3 starts at bit 12 and goes into the upper half of byte 1.
    for (uint64_t i = first; i < first + count; ++i) {
        const uint64_t bit = i * bits;
        uint8_t& byte = out[bit / 8];
        const uint32_t shift = bit % 8;
        byte = static_cast<uint8_t>((byte & ~(mask << shift)) | (v << shift));
    }
}

}  // namespace

// Expands one compressed block into out, which must have room for all the pixels at the given bit
// size. The block starts with a 13-byte header: minimum, run count, offset of the values and value
// width. The run lengths follow from byte 13 up to that offset, and the values fill the rest.
// Pixels of 64 or 128 bits are refused.
bool DecodeRunLengthBlock(const uint8_t* block, size_t size, uint32_t pixels, uint32_t bits, uint8_t* out)
{
    if (!block || size < 13 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 32))
        return false;
    int32_t minimum = 0;
    int32_t runs = 0;
    int32_t valuesOffset = 0;
    // Copied out because the block need not be aligned.
    std::memcpy(&minimum, block, 4);
    std::memcpy(&runs, block + 4, 4);
    std::memcpy(&valuesOffset, block + 8, 4);
    const uint32_t width = block[12];
    if (width != 0 && width != 1 && width != 2 && width != 4 && width != 8 && width != 16 && width != 32)
        return false;
    // The offset must lie behind the header and inside the block. It may equal the size, which
    // suits a width of zero, where no values are stored.
    if (valuesOffset < 13 || static_cast<uint64_t>(valuesOffset) > size)
        return false;
    const uint8_t* values = block + valuesOffset;
    const uint64_t valuesLeft = size - static_cast<uint64_t>(valuesOffset);
    // Rounds up to whole bytes: three values of 2 bits need one byte. Counting in 64 bits keeps
    // the product from wrapping.
    auto valueBytes = [&](uint64_t count) { return (count * width + 7) / 8; };
    // A run count of -1 marks a block without runs.
    if (runs == -1) {
        // One value per pixel.
        if (valueBytes(pixels) > valuesLeft)
            return false;
        // The sum is taken modulo 2 to the power of 32 and StoreRun keeps the low bits, so a
        // negative minimum works: -5 plus 3 is stored in 16 bits as 0xFFFE, which is -2.
        for (uint32_t i = 0; i < pixels; ++i)
            StoreRun(out, i, 1, static_cast<uint32_t>(minimum) + RunValue(values, width, i), bits);
        return true;
    }
    if (runs < 0 || valueBytes(static_cast<uint64_t>(runs)) > valuesLeft)
        return false;
    // Check the runs before writing, so that a bad block leaves the output untouched.
    for (int pass = 0; pass < 2; ++pass) {
        size_t pos = 13;
        uint64_t written = 0;
        for (int32_t r = 0; r < runs; ++r) {
            // Run lengths must end before the values begin; this and the next check keep the
            // reading position inside that area.
            if (pos >= static_cast<size_t>(valuesOffset))
                return false;
            const uint8_t first = block[pos++];
            // The top two bits tell how many bytes follow, the lower six are the most significant
            // part of the length. The bytes 0x41 0x2C mean one more byte and a length of 1 * 256 +
            // 44 = 300. The longest form has 30 bits.
            const uint32_t extra = first >> 6;
            if (pos + extra > static_cast<size_t>(valuesOffset))
                return false;
            uint64_t length = first & 0x3F;
            for (uint32_t e = 0; e < extra; ++e)
                length = (length << 8) | block[pos++];
            // As written never exceeds pixels, the subtraction cannot wrap, and no run can go past
            // the end of out.
            if (length > pixels - written)
                return false;
            if (pass == 1)
                StoreRun(out, written, length,
                         static_cast<uint32_t>(minimum) + RunValue(values, width, static_cast<uint64_t>(r)), bits);
            written += length;
        }
        // The runs must fill the block exactly; one that comes out short is refused in the first
        // pass.
        if (written != pixels)
            return false;
    }
    return true;
}

}  // namespace erdas

// --- base data and columns -----------------------------------------------------------------

void CHFAFile::EMIF_T_BASEDATA::AllocData()
{
    // Clearing alone would keep the old memory; shrinking asks for its release before the new size
    // is allocated.
    data.clear();
    data.shrink_to_fit();
    const uint64_t values = static_cast<uint64_t>(rows) * columns;
    if (values == 0)
        return;
    // Rounded up to whole bytes: 3 by 3 pixels of 1 bit are 9 bits and take 2 bytes. The values
    // start as zero.
    data.assign(static_cast<size_t>((values * erdas::GetPixelTypeBits(dataType) + 7) / 8), 0);
}

// Sets elementSize from the data type and gives the column zeroed room for its rowCount rows,
// dropping what it held. An unknown type has size 0 and gets no data.
void CHFAFile::CColumn::AllocData()
{
    data.clear();
    data.shrink_to_fit();
    switch (dataType) {
    case 0:
        elementSize = 4;
        break;
    case 1:
        elementSize = 8;
        break;
    case 2:
        elementSize = 16;
        break;
    case 3:
        elementSize = maxNumChars;
        break;
    default:
        elementSize = 0;
    }
    const uint64_t bytes = static_cast<uint64_t>(rowCount) * elementSize;
    if (bytes)
        data.assign(static_cast<size_t>(bytes), 0);
}

bool CHFAFile::CColumn::LoadData(const erdas::FileReader& file)
{
    // Worked out separately, since AllocData sets elementSize only when it allocates. Both
    // switches must agree, or the size checked here is not the size allocated.
    uint32_t element = 0;
    switch (dataType) {
    case 0:
        element = 4;
        break;
    case 1:
        element = 8;
        break;
    case 2:
        element = 16;
        break;
    case 3:
        element = maxNumChars;
        break;
    default:
        break;
    }
    // The column's bytes must be in the file before anything is allocated for them.
    const uint64_t bytes = static_cast<uint64_t>(rowCount) * element;
    // A row count that the file cannot back is refused. The column is left empty with no rows, so
    // ReadGCPPoints, which takes the smallest row count, reads nothing from it.
    if (bytes > file.Left(dataOffset)) {
        data.clear();
        elementSize = element;
        rowCount = 0;
        return false;
    }
    AllocData();
    if (elementSize && !data.empty())
        file.ReadAt(dataOffset, data.data(), data.size());
    return true;
}

void CHFAFile::CEprj_ProParameters::SetParamCount(uint32_t n)
{
    // Discards earlier values, so it has to be called before parameters are filled in.
    params.assign(n, 0.0);
    paramCount = n;
}

// --- layers ----------------------------------------------------------------------------------

bool CHFAFile::CLayer::HasValidRaster() const
{
    // A bytesPerBlock of zero also covers blocks whose size Derive could not express in 32 bits,
    // so those are rejected here as well.
    return width && height && blockWidth && blockHeight && pixelType <= 12 && bytesPerBlock;
}

// Recomputes the fields that follow from size, block size and pixel type, which must be set
// beforehand and the call repeated when one of them changes.
void CHFAFile::CLayer::Derive()
{
    bitsPerPixel = erdas::GetPixelTypeBits(pixelType);
    auto ceilTo32 = [](double v) -> uint32_t {
        v = std::ceil(v);
        return v >= 0.0 && v <= 4294967295.0 ? static_cast<uint32_t>(v) : 0;
    };
    // A block size of zero gives zero blocks instead of a division by zero.
    blocksPerRow = blockWidth ? ceilTo32(static_cast<double>(width) / blockWidth) : 0;
    blocksPerColumn = blockHeight ? ceilTo32(static_cast<double>(height) / blockHeight) : 0;
    // Multiplying by 0.125 turns bits into bytes: 64 by 64 pixels of 1 bit take 512. A block of
    // 65536 by 65536 bytes is one more than 32 bits can hold and gives 0.
    bytesPerBlock = ceilTo32(static_cast<double>(bitsPerPixel) * blockWidth * blockHeight * 0.125);
}

// --- the file ----------------------------------------------------------------------------------

CHFAFile::CHFAFile(uint64_t spillThreshold)
    : m_spillThreshold(spillThreshold)
{
    InitProjectionNames();
}

CHFAFile::~CHFAFile()
{
    // The mapping goes first, while the files are still open.
    CloseMapping();
    CloseFiles();
}

void CHFAFile::CloseFiles()
{
    if (m_file.fd >= 0)
        ::close(m_file.fd);
    if (m_spill.fd >= 0)
        ::close(m_spill.fd);
    // Both readers go back to their default state, so the closed descriptor numbers are not kept.
    m_file = {};
    m_spill = {};
}

void CHFAFile::InitProjectionNames()
{
    // The position in the list is the HFA projection number, 0 to 22, and SetupLayer looks names
    // up by it. Moving or removing an entry would give the projections after it the wrong name.
    projectionNames = {"Geographic(Latitude/Longitude)",
                       "UTM",
                       "State Plane",
                       "Albers Conical Equal Area",
                       "Lambert Conformal Conic",
                       "Mercator",
                       "Polar Stereographic",
                       "Polyconic",
                       "Equidistant Conic",
                       "Transverse Mercator",
                       "Stereographic",
                       "Lambert Azimuthal Equal-area",
                       "Azimuthal Equidistant",
                       "Gnomonic",
                       "Orthographic",
                       "General Vertical Near-Side Perspective",
                       "Sinusoidal",
                       "Equirectangular",
                       "Miller Cylindrical",
                       "Van der Grinten I",
                       "Oblique Mercator (Hotine)",
                       "Space Oblique Mercator",
                       "Modified Transverse Mercator"};
}

// Puts an existing band back to its defaults: no raster, pixel type 3 and a pixel size of 1. The
// levels are removed too, so they have to be added again before SetupLayer, which fills only those
// present.
void CHFAFile::InitLayer(size_t k)
{
    CLayer& band = bands.at(k);
    band.width = band.height = band.blockWidth = band.blockHeight = 0;
    band.pixelType = 3;
    band.compressionType = 0;
    band.modTime[0] = band.modTime[1] = 0;
    band.nextObjectNumber = band.freeListCount = band.blockInfoCount = band.virtualBlockCount = 0;
    std::fill(std::begin(band.statistics), std::end(band.statistics), 0.0);
    band.descriptorRows = 0;
    band.upperLeftX = band.upperLeftY = band.lowerRightX = band.lowerRightY = 0.0;
    band.pixelWidth = band.pixelHeight = 1.0;
    band.mapProjectionName.clear();
    band.mapUnits.clear();
    band.peString.clear();
    band.projection.programName.clear();
    band.projection.projectionName.clear();
    band.projection.zone = 0;
    band.projection.projectionType = 0;
    band.levels.clear();
    band.levelCursor = 0;
    band.externalBase = 0;
}

// The level must exist already, as at() throws for a missing band or level. The list of the band's
// levels keeps its length, so references to its other levels stay valid.
void CHFAFile::InitSubLayer(size_t k, size_t s)
{
    CLayer& level = bands.at(k).levels.at(s);
    level.width = level.height = level.blockWidth = level.blockHeight = 0;
    level.pixelType = 3;
    level.compressionType = 0;
    level.modTime[0] = level.modTime[1] = 0;
    level.nextObjectNumber = level.freeListCount = level.blockInfoCount = level.virtualBlockCount = 0;
    level.levels.clear();
    level.externalBase = 0;
}

// Returns 1 on every path, so the result does not tell whether points were added. Without both
// coordinate columns, each with 8-byte elements, the list stays as it was.
int CHFAFile::ReadGCPPoints(Ckor_GCP* points)
{
    if (!points)
        return 1;
    const CGCPTable& t = gcpTable;
    if (!t.x.present || !t.y.present || t.x.elementSize != 8 || t.y.elementSize != 8)
        return 1;
    // Each column was sized by its own row count: never read past the shortest.
    uint32_t count = std::min({t.rowCount, t.x.rowCount, t.y.rowCount});
    const bool haveNames = t.names.present && t.names.elementSize > 0;
    if (haveNames)
        count = std::min(count, t.names.rowCount);
    for (uint32_t i = 0; i < count; ++i) {
        tagOV_GCP point{};
        if (haveNames) {
            const char* element = reinterpret_cast<const char*>(t.names.data.data()) +
                                  static_cast<size_t>(i) * t.names.elementSize;
            // A name that fills its whole element has no terminator, hence the bounded search. One
            // byte of the zeroed point.name is left free, so the copy always ends in a zero.
            const size_t n = strnlen(element, std::min<size_t>(t.names.elementSize, sizeof(point.name) - 1));
            std::memcpy(point.name, element, n);
        }
        // Points without a name are numbered from zero, as GCP # 0, GCP # 1 and so on.
        if (point.name[0] == 0)
            std::snprintf(point.name, sizeof(point.name), "GCP # %i", static_cast<int>(i));
        std::memcpy(&point.x, t.x.data.data() + static_cast<size_t>(i) * 8, 8);
        std::memcpy(&point.y, t.y.data.data() + static_cast<size_t>(i) * 8, 8);
        point.color = 255;
        points->AddPoint(&point);
    }
    return 1;
}

// The counterpart of ReadGCPPoints. It adds no rows: the table's row count and column buffers must
// have been set up first, and points beyond the row count are not stored.
int CHFAFile::SetGCPPoints(Ckor_GCP* points)
{
    if (!points)
        return 1;
    CGCPTable& t = gcpTable;
    for (uint32_t i = 0; i < t.rowCount; ++i) {
        const tagOV_GCP* point = points->GetPoint(static_cast<int>(i));
        // With fewer points than rows, the remaining rows keep their present contents.
        if (!point)
            break;
        // Each column is checked against its own buffer, so one that is missing or too short is
        // skipped while the others are still filled.
        if (t.names.elementSize && (static_cast<size_t>(i) + 1) * t.names.elementSize <= t.names.data.size()) {
            char* element = reinterpret_cast<char*>(t.names.data.data()) + static_cast<size_t>(i) * t.names.elementSize;
            // Clears what is left of a longer earlier name. The copy below stops one byte short of
            // the element, so the name stays terminated: an element of 10 bytes holds 9
            // characters.
            std::memset(element, 0, t.names.elementSize);
            const size_t n = strnlen(point->name, sizeof(point->name));
            std::memcpy(element, point->name, std::min<size_t>(n, t.names.elementSize - 1));
        }
        if ((static_cast<size_t>(i) + 1) * 8 <= t.x.data.size())
            std::memcpy(t.x.data.data() + static_cast<size_t>(i) * 8, &point->x, 8);
        if ((static_cast<size_t>(i) + 1) * 8 <= t.y.data.size())
            std::memcpy(t.y.data.data() + static_cast<size_t>(i) * 8, &point->y, 8);
    }
    return 1;
}
