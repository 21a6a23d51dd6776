/*
 * Turns curve sets and histogram level arrays into flat byte records and back. A record opens with
 * its own total in bytes and an entry count, and the payload follows as doubles. Serialize writes
 * through a writer bounded by RecordSize, or takes the total from the first word and hands it to
 * ReadRecord. ReadRecord parses into locals and assigns the members last, so a refusal leaves the
 * object as it was. Writer, reader and size constants describe the same layout and have to change
 * together.
 */
#include "CurveArguments.h"

#include <cmath>
#include <limits>

#include "platform/ByteIO.h"

namespace {

constexpr size_t kCurvesHeader = 8;
// A 4-byte point count and four 8-byte limits; the points come on top at two doubles each.
constexpr size_t kCurveFixed = 36;
constexpr size_t kCurvePoint = 16;
constexpr size_t kLevelsEntry = 40;

// The total a stored record names in its first word; 0 without one.
size_t StoredTotal(const void* buffer)
{
    ov::ByteReader reader(buffer, sizeof(uint32_t));
    return reader.Get<uint32_t>();
}

bool AllFinite(const double* values, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

}  // namespace

Carg_CURVES_DATA::~Carg_CURVES_DATA() = default;

size_t Carg_CURVES_DATA::RecordSize() const
{
    // Two curves with 2 and 3 points give 8 + (36 + 32) + (36 + 48) = 160 bytes.
    size_t total = kCurvesHeader;
    for (const tones::CCurve& c : curves)
        total += kCurveFixed + kCurvePoint * c.points.size();
    return total;
}

int Carg_CURVES_DATA::GetSerializeSize(void* buffer, int read)
{
    if (buffer && read)
        return static_cast<int>(StoredTotal(buffer));
    return static_cast<int>(RecordSize());
}

int Carg_CURVES_DATA::Serialize(void* buffer, int read)
{
    if (!buffer)
        return static_cast<int>(RecordSize());
    if (read) {
        const size_t total = StoredTotal(buffer);
        return ReadRecord(buffer, total) ? static_cast<int>(total) : 0;
    }
    const size_t total = RecordSize();
    ov::ByteWriter writer(buffer, total);
    writer.U32(static_cast<uint32_t>(total));
    writer.U32(static_cast<uint32_t>(curves.size()));
    for (const tones::CCurve& c : curves) {
        writer.U32(static_cast<uint32_t>(c.points.size()));
        for (const CPare& p : c.points) {
            writer.F64(p.x);
            writer.F64(p.y);
        }
        // These four go out in index order 0 to 3, which lets ReadRecord fill the limits with a
        // plain loop.
        writer.F64(c.limits[tones::kInMin]);
        writer.F64(c.limits[tones::kInMax]);
        writer.F64(c.limits[tones::kOutMin]);
        writer.F64(c.limits[tones::kOutMax]);
    }
    return writer.Ok() ? static_cast<int>(writer.Position()) : 0;
}

int Carg_CURVES_DATA::ReadRecord(const void* data, size_t size)
{
    if (!data || size < kCurvesHeader || size > std::numeric_limits<uint32_t>::max())
        return 0;
    ov::ByteReader reader(data, size);
    if (reader.U32() != size)
        return 0;
    const uint32_t count = reader.U32();
    // Bounds the count before it sizes a vector: a 160-byte record has room for at most (160 - 8)
    // / 36 = 4 curves.
    if (count > (size - kCurvesHeader) / kCurveFixed)
        return 0;
    std::vector<tones::CCurve> read(count);
    for (tones::CCurve& c : read) {
        const uint32_t n = reader.U32();
        // Tested before the resize, so a count larger than the record can't size the array. The 32
        // bytes are the four limits, and the cast keeps the product out of 32-bit arithmetic where
        // size_t is wider.
        if (n < 2 || !reader.Has(static_cast<size_t>(n) * kCurvePoint + 32))
            return 0;
        c.points.resize(n);
        for (CPare& p : c.points) {
            p.x = reader.F64();
            p.y = reader.F64();
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return 0;
        }
        for (double& v : c.limits)
            v = reader.F64();
        if (!AllFinite(c.limits, 4) || !(c.limits[tones::kInMin] <= c.limits[tones::kInMax])
            || !(c.limits[tones::kOutMin] <= c.limits[tones::kOutMax]))
            return 0;
    }
    if (!reader.Ok() || reader.Position() != size)
        return 0;
    // Colour, nominal limits and the integer flag aren't stored, so a curve read here has them at
    // zero.
    curves = std::move(read);
    return 1;
}

Carg_HISTOGRAM_DATA::~Carg_HISTOGRAM_DATA() = default;

void Carg_HISTOGRAM_DATA::SetCount(uint32_t n)
{
    count = n;
    for (auto* a : {&inputMinima, &inputMaxima, &inputMiddles, &outputMinima, &outputMaxima})
        a->assign(n, 0.0);
}

int Carg_HISTOGRAM_DATA::GetSerializeSize(void* buffer, int read)
{
    if (buffer && read)
        return static_cast<int>(StoredTotal(buffer));
    return static_cast<int>(RecordSize());
}

int Carg_HISTOGRAM_DATA::Serialize(void* buffer, int read)
{
    if (!buffer)
        return static_cast<int>(RecordSize());
    if (read) {
        const size_t total = StoredTotal(buffer);
        return ReadRecord(buffer, total) ? static_cast<int>(total) : 0;
    }
    const size_t total = RecordSize();
    ov::ByteWriter writer(buffer, total);
    writer.U32(static_cast<uint32_t>(total));
    writer.U32(count);
    // The arrays are public and may differ in length from count; padding with 0 and stopping at
    // count keeps the bytes written equal to RecordSize.
    for (const auto* a : {&inputMinima, &inputMaxima, &inputMiddles, &outputMinima, &outputMaxima})
        for (uint32_t i = 0; i < count; ++i)
            writer.F64(i < a->size() ? (*a)[i] : 0.0);
    return writer.Ok() ? static_cast<int>(writer.Position()) : 0;
}

int Carg_HISTOGRAM_DATA::ReadRecord(const void* data, size_t size)
{
    if (!data || size < 8 || size > std::numeric_limits<uint32_t>::max())
        return 0;
    ov::ByteReader reader(data, size);
    if (reader.U32() != size)
        return 0;
    const uint32_t n = reader.U32();
    // The division comes first so that the product can't overflow. For size 90 it allows n = 2,
    // but 8 + 40 * 2 = 88 is not 90, so the record is refused; 8 bytes with n = 0 pass.
    if (n > (size - 8) / kLevelsEntry || 8 + kLevelsEntry * n != size)
        return 0;
    std::vector<double> arrays[5];
    for (auto& a : arrays) {
        a.resize(n);
        for (double& v : a)
            v = reader.F64();
        if (!AllFinite(a.data(), n))
            return 0;
    }
    if (!reader.Ok() || reader.Position() != size)
        return 0;
    count = n;
    inputMinima = std::move(arrays[0]);
    inputMaxima = std::move(arrays[1]);
    inputMiddles = std::move(arrays[2]);
    outputMinima = std::move(arrays[3]);
    outputMaxima = std::move(arrays[4]);
    return 1;
}

namespace tones {

Ckor_Arguments* NewCurvesArguments(CKOR*, int)
{
    return new Carg_CURVES_DATA;
}

Ckor_Arguments* NewHistogramArguments(CKOR*, int)
{
    return new Carg_HISTOGRAM_DATA;
}

}  // namespace tones
