/*
 * Draws all values once during a build, so that later reads only move a position over a stored
 * array. A build must come first: until then the count is 0, and reads give 0 or null, while
 * shifts leave the position at 0. SetShift and Randomize move the position without touching the
 * values, and each new build drops the old array and starts again at position 0. The integer
 * points also keep an untouched second array, from which Smooth recomputes the visible one.
 */
#include "core/RandomSeq.h"

#include <algorithm>
#include <ctime>

namespace ov {

// Sequences constructed within the same clock tick get the same seed, so equal builds then give
// equal values.
uint32_t Lcg15::TimeSeed()
{
    return static_cast<uint32_t>(std::time(nullptr));
}

}  // namespace ov

namespace fncMath {

namespace {

// Brings any index into 0..count-1, and gives 0 for an empty sequence, where % would divide by
// zero.
int64_t Wrap(int64_t i, int count)
{
    if (count <= 0)
        return 0;
    const int64_t r = i % count;
    // C++ % keeps the sign of the dividend: -7 with count 5 gives -2, which becomes 3.
    return r < 0 ? r + count : r;
}

// Deterministic jump: with count 100, position 0 goes to 2 (2.55 truncated), then 5, 10 and 17.
int64_t NextShuffle(int64_t position, int count)
{
    return Wrap(static_cast<int64_t>((static_cast<double>(position) + 1.7) * 1.5), count);
}

int DrawCount(int k)
{
    return std::clamp(k, 1, 1000);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Cfnc_RandomSeqD::Cfnc_RandomSeqD() : m_rand(ov::Lcg15::TimeSeed()), m_position(0), m_count(0) {}

Cfnc_RandomSeqD::~Cfnc_RandomSeqD() = default;

void Cfnc_RandomSeqD::BuildRandomArray(int n, double lo, double hi)
{
    m_values.reset();
    m_count = 0;
    m_position = 0;
    if (n <= 0)
        return;
    m_values = std::make_unique<double[]>(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        m_values[i] = m_rand.Draw(lo, hi);
    // Set last, so if the allocation throws, the sequence stays empty instead of claiming values
    // it lacks.
    m_count = n;
}

// Averaging pulls the values towards the middle of lo..hi as k grows; k = 1 gives the plain
// uniform draw.
void Cfnc_RandomSeqD::BuildNormalRandomArray(int n, double lo, double hi, int k)
{
    m_values.reset();
    m_count = 0;
    m_position = 0;
    if (n <= 0)
        return;
    k = DrawCount(k);
    m_values = std::make_unique<double[]>(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = 0; j < k; ++j)
            sum += m_rand.Draw(lo, hi);
        m_values[i] = sum / k;
    }
    m_count = n;
}

void Cfnc_RandomSeqD::SetShift(int64_t i)
{
    m_position = Wrap(i, m_count);
}

// The random branch also advances the generator, so it changes what a later build draws. Next ends
// at 32767, so in longer sequences this branch reaches no position beyond that.
void Cfnc_RandomSeqD::Randomize(int random)
{
    m_position = random ? Wrap(m_rand.Next(), m_count) : NextShuffle(m_position, m_count);
}

// ---------------------------------------------------------------------------------------------

Cfnc_RandomSeq3D::Cfnc_RandomSeq3D() : m_rand(ov::Lcg15::TimeSeed()), m_position(0), m_count(0) {}

Cfnc_RandomSeq3D::~Cfnc_RandomSeq3D() = default;

void Cfnc_RandomSeq3D::BuildRandomArray(int n, double xlo, double xhi, double ylo, double yhi, double zlo,
                                        double zhi)
{
    BuildNormalRandomArray(n, xlo, xhi, ylo, yhi, zlo, zhi, 1);
}

void Cfnc_RandomSeq3D::BuildNormalRandomArray(int n, double xlo, double xhi, double ylo, double yhi, double zlo,
                                              double zhi, int k)
{
    m_points.reset();
    m_count = 0;
    m_position = 0;
    if (n <= 0)
        return;
    k = DrawCount(k);
    m_points = std::make_unique<COV_Point3DD[]>(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double sx = 0.0, sy = 0.0, sz = 0.0;
        for (int j = 0; j < k; ++j) {
            // Separate statements fix the draw order; as arguments of one call, the three draws
            // could run in any order.
            sx += m_rand.Draw(xlo, xhi);
            sy += m_rand.Draw(ylo, yhi);
            sz += m_rand.Draw(zlo, zhi);
        }
        m_points[i] = COV_Point3DD(sx / k, sy / k, sz / k);
    }
    m_count = n;
}

// Here the position counts coordinates, not points: with 2 points, position 7 gives point (7 / 3)
// % 2 = 0 and axis 1, its y. GetNext shares the position but moves a whole point per step.
double Cfnc_RandomSeq3D::GetSingleNext()
{
    if (m_count <= 0)
        return 0.0;
    const COV_Point3DD& p = m_points[(m_position / 3) % m_count];
    const int64_t axis = m_position % 3;
    ++m_position;
    return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
}

void Cfnc_RandomSeq3D::SetShift(int64_t i)
{
    m_position = Wrap(i, m_count);
}

void Cfnc_RandomSeq3D::Randomize(int random)
{
    m_position = random ? Wrap(m_rand.Next(), m_count) : NextShuffle(m_position, m_count);
}

// ---------------------------------------------------------------------------------------------

Cfnc_RandomSeqPoint::Cfnc_RandomSeqPoint() : m_rand(ov::Lcg15::TimeSeed()), m_position(0), m_count(0) {}

Cfnc_RandomSeqPoint::~Cfnc_RandomSeqPoint() = default;

void Cfnc_RandomSeqPoint::BuildRandomArray(int n, double xlo, double xhi, double ylo, double yhi)
{
    m_points.reset();
    m_built.reset();
    m_count = 0;
    m_position = 0;
    if (n <= 0)
        return;
    m_points = std::make_unique<ov::POINT[]>(static_cast<size_t>(n));
    m_built = std::make_unique<ov::POINT[]>(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Adding 0.5 before the truncating cast rounds values from zero up to the nearest integer:
        // 2.6 becomes 3.
        const double x = m_rand.Draw(xlo, xhi) + 0.5;
        const double y = m_rand.Draw(ylo, yhi) + 0.5;
        m_points[i] = ov::POINT{static_cast<int32_t>(x), static_cast<int32_t>(y)};
        m_built[i] = m_points[i];
    }
    m_count = n;
}

// The pointer leads into the current array, so writing through it changes later reads, and the
// next build invalidates it.
ov::POINT* Cfnc_RandomSeqPoint::GetValue(int64_t i)
{
    if (m_count <= 0)
        return nullptr;
    return &m_points[Wrap(i, m_count)];
}

void Cfnc_RandomSeqPoint::SetShift(int64_t i)
{
    m_position = Wrap(i, m_count);
}

void Cfnc_RandomSeqPoint::Randomize(int random)
{
    m_position = random ? Wrap(m_rand.Next(), m_count) : NextShuffle(m_position, m_count);
}

// Radius 0 copies the built points back, undoing earlier smoothing. Elements past w * h keep their
// current values.
void Cfnc_RandomSeqPoint::Smooth(int w, int h, int r)
{
    if (m_count <= 0 || w <= 0 || h <= 0)
        return;
    const int64_t count = m_count;
    const int64_t side = 2 * static_cast<int64_t>(r) + 1;
    // Number of points in the box, the divisor of the mean: r = 1 gives 3 x 3 = 9.
    const int64_t cells = side * side;
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            int64_t sx = 0, sy = 0;
            for (int64_t dy = -r; dy <= r; ++dy) {
                for (int64_t dx = -r; dx <= r; ++dx) {
                    int64_t row = y + dy;
                    int64_t col = x + dx;
                    // A loop, since a radius larger than the grid can need several additions
                    // before the index is non-negative.
                    while (row < 0)
                        row += h;
                    while (col < 0)
                        col += w;
                    const ov::POINT& p = m_built[(col + w * row) % count];
                    sx += p.x;
                    sy += p.y;
                }
            }
            // When the grid has more cells than points, several cells share an element and the
            // last one written stays.
            const int64_t index = (x % count + w * (y % count)) % count;
            m_points[index] = ov::POINT{static_cast<int32_t>(sx / cells), static_cast<int32_t>(sy / cells)};
        }
    }
}

}  // namespace fncMath
