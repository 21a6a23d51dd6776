/*
 * Maps positions from 0 to 1, or pixel values scaled to them, through sets of tables that each
 * hold a curve of values and a colour list. Init builds the live set and gives it the ranges of a
 * colour mode; SetRange, Equalize and PowX then reshape it, and the Get methods read it through
 * Lookup or along a straight line. Store and Restore copy whole sets between the live tables and a
 * second, stored set. Serialize writes the live tables and the modified flag, or replaces both
 * from a record that has been checked first. The interface methods reach this state by casting
 * themselves to CGradientImage.
 */
#include "raster/Gradient.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/ByteIO.h"
#include "raster/PixelTypes.h"

namespace {

constexpr int kTableCount = 5;

// The ranges each table takes for a colour mode.
struct Range {
    double minimum;
    double maximum;
};

// The table index is not checked here and must lie in 0..4; ResetColorMode keeps its loop within
// that.
Range ModeRange(int colorMode, int table)
{
    switch (colorMode) {
    case OV_COLOR_HSB:
    case OV_COLOR_HLS: {
        static const Range r[kTableCount] = {{0, 360}, {0, 1}, {0, 1}, {0, 255}, {0, 255}};
        return r[table];
    }
    case OV_COLOR_LAB: {
        static const Range r[kTableCount] = {{0, 100}, {-128, 127}, {-128, 127}, {0, 255}, {0, 255}};
        return r[table];
    }
    case OV_COLOR_CMYK: {
        static const Range r[kTableCount] = {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 255}};
        return r[table];
    }
    default:
        return {0, 255};
    }
}

// A position bound (low or high x n + 0.5) as a level index in 0..n; not a number counts as 0.
int64_t BoundIndex(double value, uint32_t levels)
{
    // The clamp would let a not-a-number through, and converting one to an integer is undefined.
    // Clamping before the conversion also keeps huge values in range. With 256 levels and a bound
    // of 0.25 the value is 64.5, which gives index 64.
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(std::clamp(value, 0.0, static_cast<double>(levels)));
    return static_cast<int64_t>(t);
}

// Bytes of one stored table of n levels and c colours.
uint64_t TableBytes(uint64_t levels, uint64_t colors)
{
    // The 24 bytes are the level count (4), minimum and maximum (8 each) and colour count (4). A
    // table of 256 levels and 256 colours takes 24 + 1,024 + 2,048 = 3,096 bytes.
    return 24 + 4 * colors + 8 * levels;
}

}  // namespace

// ---------------------------------------------------------------- one table

CGradientMatrix::CGradientMatrix()
{
    data.levels = 0;
    data.minimum = 0.0;
    data.maximum = 255.0;
    data.colorCount = 0;
    data.colors = nullptr;
    data.values = nullptr;
}

CGradientMatrix::~CGradientMatrix() = default;

void CGradientMatrix::ReleaseValues()
{
    m_values.reset();
    data.values = nullptr;
}

// Both arrays are obtained before either is installed, so a failure leaves the table unchanged.
// The values are not initialised and the bounds are not touched: the caller has to fill the one
// and call SetBounds for the other, as Serialize does.
bool CGradientMatrix::Allocate(uint32_t levels, uint32_t colors)
{
    std::unique_ptr<double[]> values(levels ? new (std::nothrow) double[levels] : nullptr);
    std::unique_ptr<uint32_t[]> table(colors ? new (std::nothrow) uint32_t[colors]() : nullptr);
    if ((levels && !values) || (colors && !table))
        return false;
    m_values = std::move(values);
    m_colors = std::move(table);
    data.values = m_values.get();
    data.colors = m_colors.get();
    data.levels = levels;
    data.colorCount = colors;
    last = levels ? levels - 1 : 0;
    return true;
}

void CGradientMatrix::SetBounds(double minimum, double maximum)
{
    data.minimum = minimum;
    data.maximum = maximum;
    width = maximum - minimum;
    // A range without width keeps the earlier inverse, so that later products do not meet an
    // infinity.
    if (width != 0.0)
        inverseWidth = 1.0 / width;
}

// Makes a straight curve with a grey ramp, whatever the table held before; a caller that wants to
// keep its colours must put them aside first, as Resample does. The bounds may come in either
// order. Fewer than 2 levels become 2, because LinearFill divides by levels - 1, and 0 colours
// become 256.
int CGradientMatrix::Build(double a, double b, uint32_t levels, uint32_t colors)
{
    if (levels < 2)
        levels = 2;
    if (colors == 0)
        colors = 256;
    // The old values go before the new ones are requested, so the two arrays never take memory
    // together. If an allocation then fails, the table stays at 0 levels and look-ups answer with
    // its minimum.
    ReleaseValues();
    data.levels = 0;
    last = 0;
    std::unique_ptr<double[]> values(new (std::nothrow) double[levels]);
    if (!values)
        return 0;
    if (colors != data.colorCount || !m_colors) {
        std::unique_ptr<uint32_t[]> table(new (std::nothrow) uint32_t[colors]());
        if (!table)
            return 0;
        m_colors = std::move(table);
        data.colors = m_colors.get();
        data.colorCount = colors;
    }
    m_values = std::move(values);
    data.values = m_values.get();
    data.levels = levels;
    GreyRamp();
    // LinearFill reads the minimum and width set here, so the bounds must come first.
    SetBounds(std::min(a, b), std::max(a, b));
    last = levels - 1;
    LinearFill();
    return 1;
}

// Without relinearise only the bounds move and the entries keep their values. A table that has not
// been built is left alone.
void CGradientMatrix::SetRange(double a, double b, int relinearise)
{
    if (!data.values || data.levels < 2)
        return;
    SetBounds(std::min(a, b), std::max(a, b));
    last = data.levels - 1;
    if (relinearise)
        LinearFill();
}

void CGradientMatrix::LinearFill()
{
    if (!data.values || data.levels < 2)
        return;
    // With 5 levels over 0..100 the step is 25 and the entries are 0, 25, 50, 75 and 100.
    const double step = width / static_cast<double>(data.levels - 1);
    for (uint32_t i = 0; i < data.levels; ++i)
        data.values[i] = data.minimum + step * static_cast<double>(i);
}

void CGradientMatrix::GreyRamp()
{
    if (!data.colors)
        return;
    const uint32_t c = data.colorCount;
    for (uint32_t i = 0; i < c; ++i) {
        // A one-colour table has no ramp to spread: its only entry is black.
        const uint32_t g = c > 1 ? ((i * 255u) / (c - 1)) & 0xFFu : 0u;
        // The product repeats the grey in the three low bytes and leaves the top byte 0. With 16
        // colours entry 1 has g = 255 / 15 = 17, which gives 0x111111.
        data.colors[i] = g * 0x010101u;
    }
}

void CGradientMatrix::CopyFrom(const CGradientMatrix& source)
{
    if (&source == this)
        return;
    const tagGRADIENT_DATA& s = source.data;
    // With equal level counts the present value array is reused; otherwise Build makes a new one,
    // and its line and ramp are overwritten further down.
    if (s.levels == data.levels && data.values) {
        data.minimum = s.minimum;
        data.maximum = s.maximum;
        width = source.width;
        if (source.width != 0.0)
            inverseWidth = source.inverseWidth;
    } else if (!Build(s.minimum, s.maximum, s.levels, s.colorCount)) {
        return;
    }
    // Build raises a source of 0 or 1 levels to 2, so the smaller count keeps the copy inside the
    // source's array.
    const uint32_t n = std::min(s.levels, data.levels);
    if (s.values && data.values)
        std::memcpy(data.values, s.values, sizeof(double) * n);
    last = data.levels ? data.levels - 1 : 0;
    // The counts can still differ here: the branch that reuses the values does not look at
    // colours, and Build turns 0 colours into 256.
    if (s.colorCount != data.colorCount) {
        std::unique_ptr<uint32_t[]> table(s.colorCount ? new (std::nothrow) uint32_t[s.colorCount]() : nullptr);
        if (s.colorCount && !table)
            return;
        m_colors = std::move(table);
        data.colors = m_colors.get();
        data.colorCount = s.colorCount;
    }
    if (s.colors && data.colors)
        std::memcpy(data.colors, s.colors, sizeof(uint32_t) * data.colorCount);
}

void CGradientMatrix::Resample(uint32_t levels)
{
    if (levels == data.levels)
        return;
    const uint32_t oldLevels = data.levels;
    // The old values are held here because Build releases those of the table, and the new curve is
    // sampled from them.
    std::unique_ptr<double[]> oldValues = std::move(m_values);
    const bool hadValues = data.values != nullptr;
    data.values = nullptr;
    // The colours go aside too: a table's palette survives a change of its level count.
    std::unique_ptr<uint32_t[]> oldColors = std::move(m_colors);
    const uint32_t colorCount = data.colorCount;
    data.colors = nullptr;
    data.colorCount = 0;
    if (!Build(data.minimum, data.maximum, levels, colorCount))
        return;
    if (oldColors && data.colorCount == colorCount)
        std::memcpy(data.colors, oldColors.get(), sizeof(uint32_t) * colorCount);
    // Below 2 levels the straight line from Build stands, which also avoids dividing by zero in
    // the step.
    if (!hadValues || oldLevels == 0 || levels < 2)
        return;
    const double step = static_cast<double>(oldLevels - 1) / static_cast<double>(levels - 1);
    for (uint32_t i = 0; i < data.levels; ++i) {
        // Takes the old entry at or below the position, without interpolation. From 256 levels to
        // 4 the step is 255 / 3 = 85, so entries 0, 85, 170 and 255 are kept. The limit stops a
        // rounded product from passing the last old entry.
        const auto index = static_cast<uint32_t>(std::min(step * i, static_cast<double>(oldLevels - 1)));
        data.values[i] = oldValues[index];
    }
}

// Returns the entry at or below x, not a blend of two: with 256 levels x = 0.5 gives 127.5 and
// reads entry 127. Positions outside 0..1 read the first or last entry, but either infinity reads
// the first, like a not-a-number.
double CGradientMatrix::Lookup(double x) const
{
    if (!data.values || data.levels == 0)
        return data.minimum;
    if (!std::isfinite(x))
        return data.values[0];
    x = std::clamp(x, 0.0, 1.0);
    // A position that stands for an entry exactly (a pixel value over its display range) can
    // come out a few units in the last place below it; it reads that entry, not the one below.
    const double at = x * static_cast<double>(data.levels - 1);
    const double nearest = std::round(at);
    const double level = std::fabs(at - nearest) <= 1e-9 * std::max(1.0, nearest) ? nearest : std::floor(at);
    const auto index = static_cast<uint32_t>(level);
    return data.values[std::min(index, data.levels - 1)];
}

double CGradientMatrix::ValueAt(int64_t level) const
{
    // The zero test must precede the clamp, since levels - 1 is unsigned and would wrap to
    // 4,294,967,295.
    if (!data.values || data.levels == 0)
        return data.minimum;
    return data.values[std::clamp<int64_t>(level, 0, data.levels - 1)];
}

// The pointer leads into the table itself, so writing through it changes the colour, and it lasts
// only until the colour array is replaced.
uint32_t* CGradientMatrix::ColorAt(double x)
{
    if (!data.colors || data.colorCount == 0) {
        // Set again on each call, because a caller may have written through the pointer it got
        // earlier.
        m_black = 0;
        return &m_black;
    }
    const double v = Lookup(x);
    // The value is read as a palette index: its low byte, held to the colours the table has.
    uint32_t index = 0;
    // The remainder is taken before the conversion so that huge values fit the integer. A value of
    // 300.7 gives 44 and -1 gives 255; in a table of 16 colours both then read entry 15.
    if (std::isfinite(v))
        index = static_cast<uint32_t>(static_cast<int64_t>(std::fmod(std::trunc(v), 256.0))) & 0xFFu;
    return &data.colors[std::min(index, data.colorCount - 1)];
}

// ---------------------------------------------------------------- a set of tables

bool CGradientMatrixImage::Ensure()
{
    if (m_tables)
        return true;
    m_tables.reset(new (std::nothrow) CGradientMatrix[static_cast<size_t>(m_count)]);
    return m_tables != nullptr;
}

// A source without tables changes nothing, so restoring from a stored set that was never filled
// leaves the live one as it is.
void CGradientMatrixImage::CopyFrom(const CGradientMatrixImage& source)
{
    if (&source == this || !source.m_tables)
        return;
    bool rebuild = !m_tables || m_count != source.m_count;
    if (!rebuild) {
        for (int i = 0; i < m_count; ++i) {
            const tagGRADIENT_DATA& s = source.m_tables[i].data;
            const tagGRADIENT_DATA& t = m_tables[i].data;
            if (s.levels != t.levels || s.colorCount != t.colorCount)
                rebuild = true;
        }
    }
    if (rebuild) {
        // A new array is needed only when the number of tables changes; differing level or colour
        // counts are met by rebuilding the tables in place. The old array is given up only once
        // the new one exists.
        if (!m_tables || m_count != source.m_count) {
            std::unique_ptr<CGradientMatrix[]> tables(new (std::nothrow) CGradientMatrix[static_cast<size_t>(source.m_count)]);
            if (!tables)
                return;
            m_tables = std::move(tables);
            m_count = source.m_count;
        }
        for (int i = 0; i < m_count; ++i) {
            const tagGRADIENT_DATA& s = source.m_tables[i].data;
            m_tables[i].Build(s.minimum, s.maximum, s.levels, s.colorCount);
        }
    }
    for (int i = 0; i < m_count; ++i)
        m_tables[i].CopyFrom(source.m_tables[i]);
}

// ---------------------------------------------------------------- the interface

CGradientImage* Ckor_Gradient::Impl()
{
    return static_cast<CGradientImage*>(this);
}

void Ckor_Gradient::Init(uint32_t levels, int colorMode)
{
    CGradientImage* g = Impl();
    if (!g->m_live.Ensure())
        return;
    // The range 0..255 is provisional, since ResetColorMode sets each table's own range and
    // straightens it again. The 0 asks Build for its default of 256 colours.
    for (int i = 0; i < g->m_live.GetCount(); ++i)
        g->m_live.At(i)->Build(0.0, 255.0, levels, 0);
    ResetColorMode(colorMode);
}

void Ckor_Gradient::ResetColorMode(int colorMode)
{
    CGradientMatrixImage& live = Impl()->m_live;
    for (int i = 0; i < live.GetCount() && i < kTableCount; ++i) {
        if (CGradientMatrix* t = live.At(i)) {
            const Range r = ModeRange(colorMode, i);
            t->SetRange(r.minimum, r.maximum, 1);
        }
    }
}

// Straightens the curves within their present ranges; ranges and colours stay.
void Ckor_Gradient::Reset()
{
    CGradientImage* g = Impl();
    for (int i = 0; i < g->m_live.GetCount(); ++i)
        if (CGradientMatrix* t = g->m_live.At(i))
            t->LinearFill();
    g->m_modified = 0;
}

// Band -1 means every table; other bands outside 0..4 are ignored.
void Ckor_Gradient::SetRange(int band, double a, double b, int relinearise)
{
    CGradientMatrixImage& live = Impl()->m_live;
    if (band == -1) {
        for (int i = 0; i < live.GetCount(); ++i)
            if (CGradientMatrix* t = live.At(i))
                t->SetRange(a, b, relinearise);
    } else if (band >= 0 && band < kTableCount) {
        if (CGradientMatrix* t = live.At(band))
            t->SetRange(a, b, relinearise);
    }
}

int Ckor_Gradient::SetScreenRange(int band, int a, int b)
{
    CGradientMatrix* t = Impl()->m_live.At(band);
    if (!t)
        return 0;
    // The curve is kept, so the entries may lie outside the new bounds until they are filled
    // again.
    t->SetRange(a, b, 0);
    return 1;
}

// Gives the minimum below the low position, a straight rise between the two, and the maximum from
// the high position on. A negative band takes in every table, while band 4 or above does nothing.
void Ckor_Gradient::Equalize(int band, double low, double high)
{
    CGradientMatrixImage& live = Impl()->m_live;
    if (band >= 4)
        return;
    const int first = band < 0 ? 0 : band;
    const int lastTable = band < 0 ? live.GetCount() - 1 : band;
    for (int k = first; k <= lastTable; ++k) {
        CGradientMatrix* t = live.At(k);
        if (!t || !t->data.values)
            continue;
        tagGRADIENT_DATA& d = t->data;
        const uint32_t n = d.levels;
        // Signed and held to 0..n: a typed minimum below the range gives a negative bound.
        const int64_t f = BoundIndex(static_cast<double>(n) * low + 0.5, n);
        const int64_t l = BoundIndex(high * static_cast<double>(n) + 0.5, n);
        // With 256 levels, range 0..255, low 0.25 and high 0.75, f is 64 and l is 192, so the step
        // is 255 / 129, about 1.977. Entry 64 is 0, entry 191 is about 251 and entry 192 is 255.
        // The added 1 keeps the divisor at 1 when both bounds fall on the same level.
        const double step = (d.maximum - d.minimum) / static_cast<double>(l - f + 1);
        for (int64_t i = 0; i < n; ++i) {
            if (i < f)
                d.values[i] = d.minimum;
            else if (i < l)
                d.values[i] = d.minimum + step * static_cast<double>(i - f);
            else
                d.values[i] = d.maximum;
        }
    }
}

void Ckor_Gradient::PowX(int band, double power)
{
    CGradientMatrixImage& live = Impl()->m_live;
    if (band > 3)
        return;
    const int first = band < 0 ? 0 : band;
    const int lastTable = band < 0 ? live.GetCount() - 1 : band;
    for (int k = first; k <= lastTable; ++k) {
        CGradientMatrix* t = live.At(k);
        if (!t || !t->data.values)
            continue;
        tagGRADIENT_DATA& d = t->data;
        const double w = d.maximum - d.minimum;
        // A table without width has no curve to bend.
        if (w == 0.0)
            continue;
        // Works on the present values, so repeated calls add up: in 0..255 a power of 2 takes
        // 127.5 to 63.75, and a second call takes that to about 15.9.
        for (uint32_t i = 0; i < d.levels; ++i)
            d.values[i] = d.minimum + w * std::pow((d.values[i] - d.minimum) / w, power);
    }
}

double Ckor_Gradient::GetScreenValue(double x, int band)
{
    const CGradientMatrix* t = Impl()->m_live.At(band);
    return t ? t->Lookup(x) : 0.0;
}

// Ignores the entries and uses only the bounds, so Equalize and PowX have no effect on this
// result.
double Ckor_Gradient::GetScreenValueLine(double x, int band)
{
    const CGradientMatrix* t = Impl()->m_live.At(band);
    if (!t)
        return 0.0;
    return t->data.minimum + t->width * std::clamp(x, 0.0, 1.0);
}

double Ckor_Gradient::GetImageValueLine(int band, double v, double low, double high)
{
    const CGradientMatrix* t = Impl()->m_live.At(band);
    if (!t)
        return low;
    // Carries a value from the table's range to low..high, then holds it there. With a range of
    // 0..255, low 100 and high 200, the value 51 becomes 100 + 51 x 100 / 255 = 120.
    const double r = low + (v - t->data.minimum) * (high - low) * t->inverseWidth;
    const double m = std::min(r, high);
    return low > m ? low : m;
}

double Ckor_Gradient::GetImageValueNew(int band, int level, double low, double high)
{
    const CGradientMatrix* t = Impl()->m_live.At(band);
    if (!t)
        return low;
    return GetImageValueLine(band, t->ValueAt(level), low, high);
}

double Ckor_Gradient::GetImageValueNewEx(int band, double x, double low, double high)
{
    const CGradientMatrix* t = Impl()->m_live.At(band);
    if (!t)
        return low;
    // When low equals high the quotient is not finite, and Lookup answers that with the first
    // entry.
    return GetImageValueLine(band, t->Lookup((x - low) / (high - low)), low, high);
}

uint32_t* Ckor_Gradient::GetRGBValue(int band, double x)
{
    CGradientMatrix* t = Impl()->m_live.At(band);
    return t ? t->ColorAt(x) : nullptr;
}

int Ckor_Gradient::SetColorGradient(int band, const uint32_t* colors, int count)
{
    CGradientMatrix* t = Impl()->m_live.At(band);
    if (!t || !t->data.colors || !colors)
        return 0;
    // Surplus colours are dropped, and entries beyond a shorter list keep their colour. A count of
    // 0 or less copies nothing yet still returns 1.
    const uint32_t n = count > 0 ? std::min(static_cast<uint32_t>(count), t->data.colorCount) : 0;
    std::memcpy(t->data.colors, colors, sizeof(uint32_t) * n);
    return 1;
}

void Ckor_Gradient::ResetColorGradient(int band)
{
    if (CGradientMatrix* t = Impl()->m_live.At(band))
        t->GreyRamp();
}

int Ckor_Gradient::GetColorSize(int band)
{
    const CGradientMatrix* t = Impl()->m_live.At(band);
    return t ? static_cast<int>(t->data.colorCount) : 0;
}

double Ckor_Gradient::GetMinColor(int band)
{
    const CGradientMatrix* t = Impl()->m_live.At(band);
    return t ? t->data.minimum : 0.0;
}

double Ckor_Gradient::GetMaxColor(int band)
{
    const CGradientMatrix* t = Impl()->m_live.At(band);
    return t ? t->data.maximum : 0.0;
}

// Gives direct access to the live table, not a copy. Its array pointers go stale when the table is
// built, resampled or copied to with other sizes, and the record itself goes when Serialize reads
// a new set.
tagGRADIENT_DATA* Ckor_Gradient::GetGradientData(int band)
{
    CGradientMatrix* t = Impl()->m_live.At(band);
    return t ? &t->data : nullptr;
}

tagGRADIENT_DATA* Ckor_Gradient::GetStoreGradientData(int band)
{
    CGradientMatrix* t = Impl()->m_stored.At(band);
    return t ? &t->data : nullptr;
}

int Ckor_Gradient::GetCount()
{
    return Impl()->m_live.GetCount();
}

void Ckor_Gradient::Store()
{
    CGradientImage* g = Impl();
    g->m_stored.CopyFrom(g->m_live);
}

void Ckor_Gradient::Restore()
{
    CGradientImage* g = Impl();
    g->m_live.CopyFrom(g->m_stored);
}

// The stored set is not taken over, so an object from CreateObject starts without its source's
// stored tables.
void Ckor_Gradient::SetGradient(Ckor_Gradient* other)
{
    if (!other || other == this)
        return;
    CGradientImage* g = Impl();
    CGradientImage* o = other->Impl();
    g->m_live.CopyFrom(o->m_live);
    g->m_modified = o->m_modified;
}

Ckor_Gradient* Ckor_Gradient::CreateObject()
{
    auto* copy = new (std::nothrow) CGradientImage;
    if (!copy)
        return nullptr;
    copy->SetGradient(this);
    return copy;
}

void Ckor_Gradient::DestroyObject()
{
    delete Impl();
}

void Ckor_Gradient::DestroyObject(Ckor_Gradient* gradient)
{
    if (gradient)
        gradient->DestroyObject();
}

int Ckor_Gradient::IsModify()
{
    return Impl()->m_modified;
}

void Ckor_Gradient::SetModify(int modified)
{
    Impl()->m_modified = modified;
}

// ---------------------------------------------------------------- the implementation

CGradientImage::CGradientImage()
    : COV_Object(OV_CLASS_GRADIENT)
{
}

CGradientImage::~CGradientImage() = default;

// Like Init, but with one range for every table and no colour mode.
void CGradientImage::InitRange(double a, double b, uint32_t levels)
{
    if (!m_live.Ensure())
        return;
    for (int i = 0; i < m_live.GetCount(); ++i)
        m_live.At(i)->Build(a, b, levels, 256);
}

void CGradientImage::Reduce(uint32_t levels)
{
    for (int i = 0; i < m_live.GetCount(); ++i)
        if (CGradientMatrix* t = m_live.At(i))
            t->Resample(levels);
}

namespace {

// Walks a stored record and checks that it holds five tables of 2..15,999,999 levels, each
// within the bytes left; the record's size, or 0.
uint64_t CheckRecord(ov::ByteReader reader)
{
    const int32_t count = reader.I32();
    if (!reader.Ok() || count != kTableCount)
        return 0;
    for (int k = 0; k < kTableCount; ++k) {
        const int32_t n = reader.I32();
        // Passes over the minimum and maximum, two 8-byte numbers.
        reader.Skip(16);
        const int32_t c = reader.I32();
        if (!reader.Ok() || n < static_cast<int32_t>(ov::kGradientMinLevels)
            || n > static_cast<int32_t>(ov::kGradientMaxLevels) || c < 0)
            return 0;
        // The 24 header bytes have been read already, so only colours and values remain. The size
        // is compared in 64 bits before it is narrowed, which also bounds the colour count by the
        // bytes left.
        const uint64_t body = TableBytes(static_cast<uint64_t>(n), static_cast<uint64_t>(c)) - 24;
        if (body > reader.Remaining() || !reader.Skip(static_cast<size_t>(body)))
            return 0;
    }
    // The modified flag closes the record.
    reader.I32();
    return reader.Ok() ? reader.Position() : 0;
}

}  // namespace

int64_t CGradientImage::GetSerializeSize(const void* buffer, int read, size_t length)
{
    if (buffer && read)
        return static_cast<int64_t>(CheckRecord(ov::ByteReader(buffer, length)));
    // The 8 bytes are the table count in front and the modified flag at the end. Five tables of
    // 256 levels and 256 colours come to 8 + 5 x 3,096 = 15,488 bytes.
    uint64_t size = 8;
    for (int i = 0; i < m_live.GetCount(); ++i) {
        const CGradientMatrix* t = m_live.At(i);
        size += t ? TableBytes(t->data.levels, t->data.colorCount) : TableBytes(0, 0);
    }
    return static_cast<int64_t>(size);
}

int64_t CGradientImage::Serialize(void* buffer, int read, size_t length)
{
    if (!buffer)
        return GetSerializeSize(nullptr, 0, 0);
    if (read) {
        ov::ByteReader reader(buffer, length);
        const uint64_t size = CheckRecord(reader);
        if (size == 0)
            return 0;
        // The tables are read into a set of their own and adopted only when all of it has arrived,
        // so a refused record leaves the live tables and the flag unchanged.
        std::unique_ptr<CGradientMatrix[]> tables(new (std::nothrow) CGradientMatrix[kTableCount]);
        if (!tables)
            return 0;
        reader.I32();
        for (int k = 0; k < kTableCount; ++k) {
            const auto n = static_cast<uint32_t>(reader.I32());
            const double minimum = reader.F64();
            const double maximum = reader.F64();
            const auto c = static_cast<uint32_t>(reader.I32());
            CGradientMatrix& t = tables[k];
            if (!t.Allocate(n, c))
                return 0;
            // Colours precede values in the record, and the writing branch below must keep the
            // same order.
            reader.ReadBytes(t.data.colors, sizeof(uint32_t) * c);
            reader.ReadBytes(t.data.values, sizeof(double) * n);
            t.SetBounds(minimum, maximum);
        }
        const int32_t flag = reader.I32();
        if (!reader.Ok())
            return 0;
        m_live.Adopt(std::move(tables), kTableCount);
        m_modified = flag;
        return static_cast<int64_t>(size);
    }

    ov::ByteWriter writer(buffer, length);
    writer.I32(m_live.GetCount());
    for (int i = 0; i < m_live.GetCount(); ++i) {
        const CGradientMatrix* t = m_live.At(i);
        // Stands in for a missing table: its zero counts write a bare 24-byte header, which agrees
        // with GetSerializeSize.
        const tagGRADIENT_DATA empty{0, 0, 0.0, 255.0, 0, nullptr, nullptr};
        const tagGRADIENT_DATA& d = t ? t->data : empty;
        writer.I32(static_cast<int32_t>(d.levels));
        writer.F64(d.minimum);
        writer.F64(d.maximum);
        writer.I32(static_cast<int32_t>(d.colorCount));
        if (d.colors)
            writer.WriteBytes(d.colors, sizeof(uint32_t) * d.colorCount);
        else
            writer.WriteZeros(sizeof(uint32_t) * d.colorCount);
        if (d.values)
            writer.WriteBytes(d.values, sizeof(double) * d.levels);
        else
            writer.WriteZeros(sizeof(double) * d.levels);
    }
    writer.I32(m_modified);
    return writer.Ok() ? static_cast<int64_t>(writer.Position()) : 0;
}
