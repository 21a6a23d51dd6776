// The dash template: pairs, periods, steps between dash centres and the record.

#include "styles/StyleLineTemplate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ByteIO.h"

CStyleLineTemplate::CStyleLineTemplate(COV_StyleLineItem* owner)
    : m_owner(owner)
{
    // A first dash that is not quite 0, as the templates of the catalogue always had.
    m_values[0] = 1e-9f;
}

// Only the owner is new here. The placeholder dash of the other constructor is not set, since all
// 20 values come from the source.
CStyleLineTemplate::CStyleLineTemplate(COV_StyleLineItem* owner, const CStyleLineTemplate& source)
    : m_owner(owner)
{
    CopyFrom(source);
}

// Values past the count are copied too, because the record stores all 20 and a copy must serialize
// to the same bytes.
void CStyleLineTemplate::CopyFrom(const CStyleLineTemplate& source)
{
    m_count = source.m_count;
    m_scale = source.m_scale;
    std::copy(std::begin(source.m_values), std::end(source.m_values), m_values);
}

// The sum covers the dashes and gaps within the count and leaves m_scale out: pairs (4, 2) and (1,
// 3) give 10 at k = 1 and 20 at k = 2.
double CStyleLineTemplate::Length(double k) const
{
    double sum = 0.0;
    for (int i = 0; i < 2 * m_count; ++i)
        sum += m_values[i];
    return k * sum;
}

// Pairs that are all zero count as no pattern, though a single non-zero value within the count is
// enough, even one as small as the placeholder dash.
bool CStyleLineTemplate::Patterned() const
{
    if (m_count < 1)
        return false;
    for (int i = 0; i < 2 * m_count; ++i)
        if (m_values[i] != 0.0f)
            return true;
    return false;
}

double CStyleLineTemplate::GetLength(double k)
{
    return Length(k);
}

bool CStyleLineTemplate::HasPattern()
{
    return Patterned();
}

void CStyleLineTemplate::SetPattern(int n, const float* values)
{
    n = std::clamp(n, 0, kLineTemplatePairs);
    // A null array with pairs asked for leaves the template as it was; with n at 0 it empties it.
    if (n > 0 && !values)
        return;
    std::copy(values, values + 2 * n, m_values);
    m_count = n;
}

// Takes n unchecked, so callers must keep it within 0 to 10; the SetPatternN methods pass 1 to 5.
void CStyleLineTemplate::SetPairs(int n, const double* values)
{
    for (int i = 0; i < 2 * n; ++i)
        m_values[i] = static_cast<float>(values[i]);
    m_count = n;
}

void CStyleLineTemplate::SetCount(int n)
{
    n = std::clamp(n, 0, kLineTemplatePairs);
    // Growing from 1 pair to 3 clears values 2 to 5. Shrinking clears nothing, but the old values
    // cannot return through a later growth.
    for (int i = 2 * m_count; i < 2 * n; ++i)
        m_values[i] = 0.0f;
    m_count = n;
}

// The count does not change, so a dash set beyond it has no effect on the pattern, and SetCount
// zeroes it when growing over it. Set the count first.
void CStyleLineTemplate::SetDash(int i, double value)
{
    if (i >= 0 && i < kLineTemplatePairs)
        m_values[2 * i] = static_cast<float>(value);
}

void CStyleLineTemplate::SetGap(int i, double value)
{
    if (i >= 0 && i < kLineTemplatePairs)
        m_values[2 * i + 1] = static_cast<float>(value);
}

void CStyleLineTemplate::SetPattern5(double d0, double g0, double d1, double g1, double d2, double g2, double d3,
                                     double g3, double d4, double g4)
{
    const double v[] = {d0, g0, d1, g1, d2, g2, d3, g3, d4, g4};
    SetPairs(5, v);
}

void CStyleLineTemplate::SetPattern4(double d0, double g0, double d1, double g1, double d2, double g2, double d3,
                                     double g3)
{
    const double v[] = {d0, g0, d1, g1, d2, g2, d3, g3};
    SetPairs(4, v);
}

void CStyleLineTemplate::SetPattern3(double d0, double g0, double d1, double g1, double d2, double g2)
{
    const double v[] = {d0, g0, d1, g1, d2, g2};
    SetPairs(3, v);
}

void CStyleLineTemplate::SetPattern2(double d0, double g0, double d1, double g1)
{
    const double v[] = {d0, g0, d1, g1};
    SetPairs(2, v);
}

void CStyleLineTemplate::SetPattern1(double d0, double g0)
{
    const double v[] = {d0, g0};
    SetPairs(1, v);
}

void CStyleLineTemplate::ScaleValues(double factor)
{
    m_scale = static_cast<float>(m_scale * factor);
    // The near-zero placeholder dash stays what it is.
    for (float& v : m_values)
        if (v > 1e-9)
            v = static_cast<float>(v * factor);
}

// An even i stands for a dash still to be entered, an odd i for the gap after the current dash.
// With (4, 2), (1, 3) and k = 1, starting at i = 0, the steps are 2, 4.5, 5.5, 4.5 and so on;
// after the first, each round of two adds up to the period of 10.
double CStyleLineTemplate::NextStep(int& i, double k) const
{
    const int period = 2 * m_count;
    if (period <= 0)
        return 0.0;
    i %= period;
    if (i % 2 == 0) {
        const double step = k * m_values[i] / 2;
        i = (i + 1) % period;
        return step;
    }
    const int j = i;
    // Half the current dash, the whole gap and half the next dash; the modulo makes the first dash
    // follow the last gap.
    const double step = k * (m_values[j - 1] / 2.0 + m_values[j] + m_values[(i + 1) % period] / 2.0);
    i = (i + 2) % period;
    return step;
}

int CStyleLineTemplate::Serialize(void* buffer, int read, int, size_t length)
{
    if (!buffer)
        return kLineTemplateRecordSize;
    if (length < static_cast<size_t>(kLineTemplateRecordSize))
        return 0;
    if (read) {
        // The length is checked above: the record is taken whole, and its values are tested
        // together (a value is finite unless all its exponent bits are set), since a style file
        // holds a template for every dashed item.
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        float scale;
        int32_t count;
        std::memcpy(&scale, bytes, 4);
        std::memcpy(&count, bytes + 4, 4);
        uint32_t bits[2 * kLineTemplatePairs];
        std::memcpy(bits, bytes + 8, sizeof(bits));
        bool finite = true;
        for (uint32_t b : bits)
            finite &= (b & 0x7F800000u) != 0x7F800000u;
        if (!finite || count < 0 || count > kLineTemplatePairs || !std::isfinite(scale))
            return 0;
        // Members are assigned only once every check has passed, so a refused record leaves the
        // template unchanged.
        m_scale = scale;
        m_count = count;
        std::memcpy(m_values, bits, sizeof(m_values));
        return kLineTemplateRecordSize;
    }
    ov::ByteWriter out(buffer, length);
    out.F32(m_scale);
    out.I32(m_count);
    for (float v : m_values)
        out.F32(v);
    return out.Ok() ? kLineTemplateRecordSize : 0;
}
