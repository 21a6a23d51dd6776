#pragma once
// The dash template of a line item: up to ten (dash, gap) pairs. A normal item strokes with it
// as its pen pattern (in pen widths); hash and marker items place their elements at the
// centres of its dashes.
//
// Record (88 bytes): the scale (f32), the count (i32), then all 20 values (f32). Reading
// refuses a count outside 0 to 10 and any value that is not finite.

#include <cstddef>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/Dib.h"

class COV_StyleLineItem;

constexpr int kLineTemplatePairs = 10;
constexpr int kLineTemplateRecordSize = 88;

class COV_StyleLineTemplate {
public:
    COV_StyleLineTemplate() = default;
    COV_StyleLineTemplate(const COV_StyleLineTemplate&) = default;
    COV_StyleLineTemplate& operator=(const COV_StyleLineTemplate&) { return *this; }

    virtual float GetScale() = 0;
    virtual int GetCount() = 0;
    virtual float* GetValues() = 0;
    // The length of one period at factor k.
    virtual double GetLength(double k) = 0;
    virtual bool HasPattern() = 0;
    virtual void SetScale(float scale) = 0;
    // At most ten pairs are taken; a negative n counts as 0.
    virtual void SetPattern(int n, const float* values) = 0;
    // Clamped to 0..10; pairs beyond the old count become (0, 0).
    virtual void SetCount(int n) = 0;
    // Indices outside 0..9 are ignored.
    virtual void SetDash(int i, double value) = 0;
    virtual void SetGap(int i, double value) = 0;
    virtual void SetPattern5(double d0, double g0, double d1, double g1, double d2, double g2, double d3, double g3,
                             double d4, double g4) = 0;
    virtual void SetPattern4(double d0, double g0, double d1, double g1, double d2, double g2, double d3,
                             double g3) = 0;
    virtual void SetPattern3(double d0, double g0, double d1, double g1, double d2, double g2) = 0;
    virtual void SetPattern2(double d0, double g0, double d1, double g1) = 0;
    virtual void SetPattern1(double d0, double g0) = 0;
    virtual void Clear() = 0;
    virtual void ScaleRatio(double from, double to) = 0;
    virtual void ScaleValues(double factor) = 0;
    // Null buffer: 88. Writing and reading take at most `length` bytes; 0 when they do not
    // fit or (reading) the record holds a count or value no template can have.
    virtual int Serialize(void* buffer, int read, int param, size_t length) = 0;

protected:
    ~COV_StyleLineTemplate() = default;
};

class CStyleLineTemplate : public COV_StyleLineTemplate {
public:
    explicit CStyleLineTemplate(COV_StyleLineItem* owner);
    CStyleLineTemplate(COV_StyleLineItem* owner, const CStyleLineTemplate& source);
    CStyleLineTemplate(const CStyleLineTemplate&) = delete;
    CStyleLineTemplate& operator=(const CStyleLineTemplate&) = delete;
    virtual ~CStyleLineTemplate() = default;

    float GetScale() override { return m_scale; }
    int GetCount() override { return m_count; }
    float* GetValues() override { return m_values; }
    double GetLength(double k) override;
    bool HasPattern() override;
    void SetScale(float scale) override { m_scale = scale; }
    void SetPattern(int n, const float* values) override;
    void SetCount(int n) override;
    void SetDash(int i, double value) override;
    void SetGap(int i, double value) override;
    void SetPattern5(double d0, double g0, double d1, double g1, double d2, double g2, double d3, double g3,
                     double d4, double g4) override;
    void SetPattern4(double d0, double g0, double d1, double g1, double d2, double g2, double d3,
                     double g3) override;
    void SetPattern3(double d0, double g0, double d1, double g1, double d2, double g2) override;
    void SetPattern2(double d0, double g0, double d1, double g1) override;
    void SetPattern1(double d0, double g0) override;
    void Clear() override { m_count = 0; }
    void ScaleRatio(double from, double to) override { ScaleValues(to / from); }
    void ScaleValues(double factor) override;
    int Serialize(void* buffer, int read, int param, size_t length) override;

    // The distance from the centre of the current dash to the centre of the next (from the line
    // start to the first dash's centre when i is 0); advances i. 0.0 without pairs.
    double NextStep(int& i, double k) const;
    // Copies count, scale and values (the owner stays).
    void CopyFrom(const CStyleLineTemplate& source);
    COV_StyleLineItem* GetOwner() const { return m_owner; }
    int Count() const { return m_count; }
    double Length(double k) const;
    bool Patterned() const;

private:
    void SetPairs(int n, const double* values);

    COV_StyleLineItem* m_owner;
    int m_count = 0;
    float m_scale = 1.0f;
    float m_values[2 * kLineTemplatePairs] = {};
};

namespace ov {

// The area in which placed elements can show: elements whose centres lie outside it are skipped
// a whole number of periods at a time.
struct PlaceClip {
    double left, top, right, bottom;
};

// Walks a polyline and calls place(x, y, ux, uy) at every dash centre of the template at factor
// k, with the unit direction of the segment the position lies on. `extra` is added to every
// step after the first (a marker's own width). A position on a vertex takes the direction of the
// following segment; none is placed at the very end; zero-length segments are passed over.
// Nothing is placed when one period (template length + count × extra) is below half a pixel or
// not finite: the walk would otherwise place elements at one spot for ever; nor more than
// `count` elements per period of the line's length. With a clip, the runs of a segment before
// and after it are passed in whole periods without placing, so a line far longer than the
// surface (points near the int range) costs no more than the part that shows.
template <class Place>
void PlaceAlongLine(const POINT* p, int n, const CStyleLineTemplate& tmpl, double k, double extra, Place&& place,
                    const PlaceClip* clip = nullptr)
{
    if (!p || n < 2 || tmpl.Count() < 1)
        return;
    const double period = tmpl.Length(k) + tmpl.Count() * extra;
    if (!(period >= 0.5) || !std::isfinite(period))
        return;
    // How far one step can reach, either way.
    double reach = 0.0;
    {
        int j = 0;
        for (int c = 0; c < tmpl.Count() + 1; ++c)
            reach = std::max(reach, std::fabs(tmpl.NextStep(j, k)) + std::fabs(extra));
    }
    int seg = -1;
    double px = 0, py = 0, ux = 0, uy = 0, left = 0;
    // Moves to the next segment of non-zero length; false at the end of the line.
    auto next = [&]() {
        while (++seg < n - 1) {
            const double dx = double(p[seg + 1].x) - p[seg].x, dy = double(p[seg + 1].y) - p[seg].y;
            const double len = std::sqrt(dx * dx + dy * dy);
            if (len > 0) {
                px = p[seg].x;
                py = p[seg].y;
                ux = dx / len;
                uy = dy / len;
                left = len;
                return true;
            }
        }
        return false;
    };
    // How far along the rest of the current segment the walk can go before it comes within a
    // step (either way) of the clip: the whole rest when it never does.
    auto clear = [&]() {
        double t0 = 0.0, t1 = left;
        const double lo[2] = {clip->left - reach, clip->top - reach}, hi[2] = {clip->right + reach, clip->bottom + reach};
        const double at[2] = {px, py}, dir[2] = {ux, uy};
        for (int a = 0; a < 2; ++a) {
            if (dir[a] == 0) {
                if (at[a] < lo[a] || at[a] > hi[a])
                    return left;
                continue;
            }
            const double e1 = (lo[a] - at[a]) / dir[a], e2 = (hi[a] - at[a]) / dir[a];
            t0 = std::max(t0, std::min(e1, e2));
            t1 = std::min(t1, std::max(e1, e2));
        }
        return t0 > t1 ? left : t0;
    };
    if (!next())
        return;
    // A correct walk places at most `count` elements per period of the line's length; steps that
    // cancel in floating point (huge values of opposite signs) could otherwise stand still.
    double length = 0.0;
    for (int s = 0; s + 1 < n; ++s)
        length += std::hypot(double(p[s + 1].x) - p[s].x, double(p[s + 1].y) - p[s].y);
    const double most = (length / period + 2.0) * tmpl.Count();
    long long budget = most < 1e12 ? static_cast<long long>(most) : 1000000000000LL;
    int i = 0;
    double w = tmpl.NextStep(i, k);
    for (;;) {
        if (!std::isfinite(w))
            return;
        if (clip && w > 0 && w < left) {
            // Whole periods bring the walk back to the same place in the pattern.
            const double skip = std::floor((clear() - w) / period) - 1.0;
            if (skip >= 1.0) {
                px += skip * period * ux;
                py += skip * period * uy;
                left -= skip * period;
                budget -= static_cast<long long>(std::min(skip * tmpl.Count(), 1e15));
                if (budget <= 0)
                    return;
            }
        }
        if (w != 0 && w < left) {
            px += w * ux;
            py += w * uy;
            left -= w;
            w = 0;
        } else if (w != 0) {
            w -= left;
            if (!next())
                return;
        } else {
            if (budget-- <= 0)
                return;
            place(px, py, ux, uy);
            w = tmpl.NextStep(i, k) + extra;
        }
    }
}

}  // namespace ov
