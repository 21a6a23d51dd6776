#pragma once
// Pre-computed random sequences: doubles (read one after another by the Dissolve blend), 3-D
// points and integer points with a box smoothing. Each sequence has its own generator, seeded
// from the time by its constructor, so its values never depend on the C run-time's `rand`.
// A position counts the values handed out; the value used is the one at position mod count.
// Not locked: one thread uses a sequence at a time.

#include <cstdint>
#include <memory>

#include "core/Point.h"
#include "platform/Dib.h"

namespace ov {

// The classic linear congruential generator with values 0..32767.
class Lcg15 {
public:
    static constexpr int kMax = 32767;

    explicit Lcg15(uint32_t seed = 1) : m_state(seed) {}
    void Seed(uint32_t seed) { m_state = seed; }
    int Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFFu);
    }
    // lo + (hi - lo) r / 32767 for the next value r.
    double Draw(double lo, double hi) { return lo + (hi - lo) * Next() / static_cast<double>(kMax); }

    // A seed from the current time, as every sequence takes it.
    static uint32_t TimeSeed();

private:
    uint32_t m_state;
};

}  // namespace ov

namespace fncMath {

class Cfnc_RandomSeqD {
public:
    Cfnc_RandomSeqD();
    ~Cfnc_RandomSeqD();
    Cfnc_RandomSeqD(const Cfnc_RandomSeqD&) = delete;
    Cfnc_RandomSeqD& operator=(const Cfnc_RandomSeqD&) = delete;

    // n values lo + (hi - lo) r / 32767; position 0.
    void BuildRandomArray(int n, double lo, double hi);
    void BuildRandomArray(int n) { BuildRandomArray(n, 0.0, 1.0); }
    // n values, each the mean of k draws (k taken into 1..1000).
    void BuildNormalRandomArray(int n, double lo, double hi, int k);
    void BuildNormalRandomArray(int n, int k) { BuildNormalRandomArray(n, 0.0, 1.0, k); }

    // The value at position mod count, then position + 1; 0 when the sequence is empty.
    double GetNext()
    {
        if (m_count <= 0)
            return 0.0;
        return m_values[m_position++ % m_count];
    }
    void SetShift(int64_t i);
    // A random position when `random` is non-zero, else trunc((position + 1.7) x 1.5), mod count.
    void Randomize(int random);

    int GetCount() const { return m_count; }
    int64_t GetPosition() const { return m_position; }

private:
    ov::Lcg15 m_rand;
    std::unique_ptr<double[]> m_values;
    int64_t m_position;
    int m_count;
};

class Cfnc_RandomSeq3D {
public:
    Cfnc_RandomSeq3D();
    ~Cfnc_RandomSeq3D();
    Cfnc_RandomSeq3D(const Cfnc_RandomSeq3D&) = delete;
    Cfnc_RandomSeq3D& operator=(const Cfnc_RandomSeq3D&) = delete;

    // Each coordinate drawn in the order x, y, z in its own range.
    void BuildRandomArray(int n, double xlo, double xhi, double ylo, double yhi, double zlo, double zhi);
    void BuildRandomArray(int n) { BuildRandomArray(n, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0); }
    void BuildNormalRandomArray(int n, double xlo, double xhi, double ylo, double yhi, double zlo, double zhi, int k);
    void BuildNormalRandomArray(int n, int k) { BuildNormalRandomArray(n, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, k); }

    // The point at position mod count, then position + 1; null when the sequence is empty.
    COV_Point3DD* GetNext()
    {
        if (m_count <= 0)
            return nullptr;
        return &m_points[m_position++ % m_count];
    }
    // The coordinates one by one: x0, y0, z0, x1, ...; then position + 1.
    double GetSingleNext();
    void SetShift(int64_t i);
    void Randomize(int random);

    int GetCount() const { return m_count; }

private:
    ov::Lcg15 m_rand;
    std::unique_ptr<COV_Point3DD[]> m_points;
    int64_t m_position;
    int m_count;
};

class Cfnc_RandomSeqPoint {
public:
    Cfnc_RandomSeqPoint();
    ~Cfnc_RandomSeqPoint();
    Cfnc_RandomSeqPoint(const Cfnc_RandomSeqPoint&) = delete;
    Cfnc_RandomSeqPoint& operator=(const Cfnc_RandomSeqPoint&) = delete;

    // n points, x then y, each trunc(lo + (hi - lo) r / 32767 + 0.5); the built points keep a
    // copy for Smooth.
    void BuildRandomArray(int n, double xlo, double xhi, double ylo, double yhi);
    void BuildRandomArray(int n) { BuildRandomArray(n, 0.0, 100.0, 0.0, 100.0); }

    ov::POINT* GetNext()
    {
        if (m_count <= 0)
            return nullptr;
        return &m_points[m_position++ % m_count];
    }
    // The element at i mod count; the position is unchanged.
    ov::POINT* GetValue(int64_t i);
    void SetShift(int64_t i);
    void Randomize(int random);
    // Box smoothing of the built points seen as a w x h grid (wrapping at the edges) into the
    // current points. The source is always the built points, so smoothing does not compound.
    void Smooth(int w, int h, int r);

    int GetCount() const { return m_count; }

private:
    ov::Lcg15 m_rand;
    std::unique_ptr<ov::POINT[]> m_points;
    std::unique_ptr<ov::POINT[]> m_built;
    int64_t m_position;
    int m_count;
};

}  // namespace fncMath
