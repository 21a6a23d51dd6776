// A reference model of the rectangle-list merge: the plain form, which keeps the waiting
// rectangles in one linked list and walks it, band by band. The kernel's merge must give the
// same rectangles, bit for bit.

#pragma once

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <vector>

#include "core/RegionCmx.h"

namespace listmodel {

// Merges lists of rectangles into horizontal bands. Apply feeds the lists to a BandMerger through
// Take and then calls Run, which orders them by top and left and peels bands off the front. The
// head node opens a band, later nodes widen it, shorten it or end it, and one of the Emit methods
// writes the result to a BandOutput, lengthening an earlier rectangle where one fits. What a node
// has left below the band goes back to its sorted place, so the next head is again the topmost
// node.
constexpr double kEps = 2.220446049250313e-16;
constexpr double kUnionTolerance = 2.220446049250313e-10;

struct Node {
    tagOV_RECTD r;
    int source;   // 1 this region, 0 the other (difference and symmetric difference)
};
using NodeList = std::list<Node>;

// Strict order with no tolerance; tops that are merely close are brought together later, when Run
// builds a band.
bool KeyLess(const tagOV_RECTD& a, const tagOV_RECTD& b)
{
    return a.top < b.top || (a.top == b.top && a.left < b.left);
}

enum class Merge { Union, Reformation, Difference, SymmetricDifference };

// The output of a merge, with an index by bottom edge so that "an earlier rectangle ending where
// this band starts" is found without walking the whole output.
class BandOutput {
public:
    std::vector<tagOV_RECTD> rects;

    void Append(const tagOV_RECTD& r)
    {
        m_byBottom.emplace(r.bottom, rects.size());
        rects.push_back(r);
    }
    // The bottom is the key of the index, so it has to be changed through here, while left and
    // right may be written directly. Several rectangles can share a bottom, hence the search for
    // the entry that holds i.
    void SetBottom(size_t i, double bottom)
    {
        auto range = m_byBottom.equal_range(rects[i].bottom);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == i) {
                m_byBottom.erase(it);
                break;
            }
        }
        rects[i].bottom = bottom;
        m_byBottom.emplace(bottom, i);
    }
    // The last rectangle whose bottom lies within t of `bottom` and that satisfies `pred`.
    template <class Pred>
    long FindLast(double bottom, double t, Pred pred) const
    {
        long best = -1;
        // The window includes its ends and the strict test below narrows it. Entries come in order
        // of bottom, not of position in the output, so the whole window is searched for the
        // highest position; -1 means that none fitted.
        for (auto it = m_byBottom.lower_bound(bottom - t); it != m_byBottom.end() && it->first <= bottom + t; ++it) {
            if (std::fabs(it->first - bottom) < t && static_cast<long>(it->second) > best && pred(rects[it->second]))
                best = static_cast<long>(it->second);
        }
        return best;
    }

private:
    std::multimap<double, size_t> m_byBottom;
};

class BandMerger {
public:
    explicit BandMerger(Merge mode)
        : m_mode(mode)
        , m_t(mode == Merge::Union ? kUnionTolerance : kEps)
        , m_tj(mode == Merge::Union ? kUnionTolerance : 0.0)
    {
    }

    // Takes a rectangle in (normalised; dropped when narrower or lower than the tolerance).
    void Take(const tagOV_RECTD& rect, int source)
    {
        COV_RectD r(rect);
        r.NormalizeRect();
        // Written as negated comparisons so that a NaN width or height is dropped as well.
        if (!(r.right - r.left >= m_t) || !(r.bottom - r.top >= m_t))
            return;
        m_input.push_back(Node{r, source});
    }
    bool Empty() const { return m_input.empty(); }

    std::vector<tagOV_RECTD> Run(bool sorted)
    {
        // Input said to be in order that is not is put in order all the same.
        auto less = [](const Node& a, const Node& b) { return KeyLess(a.r, b.r); };
        // The sort is stable, so rectangles with the same top and left keep the order in which
        // they were taken.
        if (sorted || !std::is_sorted(m_input.begin(), m_input.end(), less))
            std::stable_sort(m_input.begin(), m_input.end(), less);
        // A linked list, because `joined` holds iterators that must stay valid while other nodes
        // are erased or moved.
        NodeList list(m_input.begin(), m_input.end());
        m_input.clear();
        BandOutput out;
        std::vector<NodeList::iterator> joined;
        while (!list.empty()) {
            const auto head = list.begin();
            double L = head->r.left, T = head->r.top, R = head->r.right, B = head->r.bottom;
            joined.assign(1, head);
            for (auto it = std::next(head); it != list.end(); ++it) {
                const tagOV_RECTD& n = it->r;
                // A node level with the band that reaches it widens the band, and the shortest
                // such node limits its depth: 0 to 5 with bottom 10 and 5 to 9 with bottom 4 give
                // a band from 0 to 9 that ends at 4.
                if (std::fabs(n.top - T) < m_t && n.left <= R + m_tj) {
                    joined.push_back(it);
                    R = std::max(R, n.right);
                    B = std::min(B, n.bottom);
                    continue;
                }
                // The list is ordered by top, so the nodes after this one start no higher and the
                // search can end.
                if (n.top >= B - m_tj)
                    break;
                // Outside a union, touching sides count as overlap. Take x 0 to 5, y 0 to 10
                // beside x 5 to 10, y 5 to 10: a union leaves both whole, while reformation ends
                // the first band at 5 and then emits x 0 to 10, y 5 to 10.
                const bool overlap = m_mode == Merge::Union ? (n.right >= L + m_tj && n.left <= R - m_tj)
                                                            : (n.right >= L && n.left <= R);
                if (!overlap)
                    continue;
                // The band must end where a lower node would change its result: one that sticks
                // out sideways, one that is subtracted, or any overlapping node in a symmetric
                // difference. Other nodes lie inside the span, add nothing to it and simply join
                // to be trimmed.
                if (m_mode == Merge::SymmetricDifference || (m_mode == Merge::Difference && it->source == 0) ||
                    n.left < L - m_tj || n.right > R + m_tj) {
                    B = n.top;
                    break;
                }
                joined.push_back(it);
            }

            switch (m_mode) {
            case Merge::Union:
            case Merge::Reformation:
                EmitBand(out, L, T, R, B);
                break;
            case Merge::Difference:
                EmitDifference(out, joined, L, T, R, B);
                break;
            case Merge::SymmetricDifference:
                EmitSymmetric(out, joined, T, B);
                break;
            }

            // The band takes the covered part of every node that joined it.
            for (auto it : joined) {
                // A node can join at top 5 and the next one, also at top 5, then end the band
                // there; the joined node has no part in the band and stays as it is.
                if (!(B > it->r.top))
                    continue;
                if (B >= it->r.bottom - m_tj) {
                    list.erase(it);
                    continue;
                }
                // The top only moves down, so the new place is never before the old one. The
                // splice relinks the node without copying it, behind nodes with an equal key.
                it->r.top = B;
                auto pos = std::next(it);
                while (pos != list.end() && !KeyLess(it->r, pos->r))
                    ++pos;
                list.splice(pos, list, it);
            }
        }
        return std::move(out.rects);
    }

private:
    void EmitBand(BandOutput& out, double L, double T, double R, double B)
    {
        // Looks back only over the unbroken run of latest rectangles that end at T. With 0 to 10
        // wide bands from 0 to 5 and from 5 to 10, the second finds the first and moves its bottom
        // to 10.
        for (size_t i = out.rects.size(); i-- > 0;) {
            const tagOV_RECTD& r = out.rects[i];
            if (!(std::fabs(r.bottom - T) < m_t))
                break;
            if (std::fabs(r.left - L) < m_t && std::fabs(r.right - R) < m_t) {
                out.SetBottom(i, B);
                return;
            }
        }
        out.Append(tagOV_RECTD{L, T, R, B});
    }

    void EmitPiece(BandOutput& out, double l, double T, double r, double B, bool last)
    {
        // A piece continues the rectangle of the same width above it, if there is one. The last
        // piece of a band may instead extend a rectangle of the same height on its left; when both
        // exist, the later one in the output wins.
        const double t = m_t;
        const long down = out.FindLast(T, t, [&](const tagOV_RECTD& o) {
            return std::fabs(o.left - l) < t && std::fabs(o.right - r) < t;
        });
        long right = -1;
        if (last) {
            right = out.FindLast(B, t, [&](const tagOV_RECTD& o) {
                return std::fabs(o.right - l) < t && std::fabs(o.top - T) < t;
            });
        }
        if (down >= 0 && down >= right) {
            out.SetBottom(static_cast<size_t>(down), B);
        } else if (right >= 0) {
            out.rects[static_cast<size_t>(right)].right = r;
        } else {
            out.Append(tagOV_RECTD{l, T, r, B});
        }
    }

    void EmitDifference(BandOutput& out, const std::vector<NodeList::iterator>& joined, double L, double T, double R,
                        double B)
    {
        std::vector<std::pair<double, double>> pieces;
        // The joined nodes cover L to R without a gap, so whatever the other region's nodes leave
        // free belongs to this region. For 0 to 10 less 3 to 7, the cursor yields 0 to 3, jumps to
        // 7, and the rest is 7 to 10.
        double cursor = L;
        for (auto it : joined) {
            if (it->source != 0)
                continue;
            if (it->r.left > cursor)
                pieces.emplace_back(cursor, it->r.left);
            cursor = std::max(cursor, it->r.right);
        }
        if (cursor < R)
            pieces.emplace_back(cursor, R);
        for (size_t i = 0; i < pieces.size(); ++i)
            EmitPiece(out, pieces[i].first, T, pieces[i].second, B, i + 1 == pieces.size());
    }

    void EmitSymmetric(BandOutput& out, const std::vector<NodeList::iterator>& joined, double T, double B)
    {
        // The stretches covered by exactly one node; touching stretches are joined.
        std::vector<std::pair<double, int>> events;
        // The source is not looked at, so this relies on neither list overlapping itself. Spans 0
        // to 10 and 5 to 15 give depth 1, 2, 1 and thus the pieces 0 to 5 and 10 to 15.
        for (auto it : joined) {
            events.emplace_back(it->r.left, +1);
            events.emplace_back(it->r.right, -1);
        }
        std::sort(events.begin(), events.end());
        std::vector<std::pair<double, double>> pieces;
        int depth = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            const double x = events[i].first;
            depth += events[i].second;
            // Depth is judged after the last event at x, otherwise the end of one node and the
            // start of its neighbour would show a false gap.
            if (i + 1 < events.size() && events[i + 1].first == x)
                continue;
            const double next = i + 1 < events.size() ? events[i + 1].first : x;
            if (depth == 1 && next > x) {
                if (!pieces.empty() && pieces.back().second >= x)
                    pieces.back().second = next;
                else
                    pieces.emplace_back(x, next);
            }
        }
        for (const auto& p : pieces) {
            const double t = m_t;
            const long down = out.FindLast(T, t, [&](const tagOV_RECTD& o) {
                return std::fabs(o.left - p.first) < t && std::fabs(o.right - p.second) < t;
            });
            if (down >= 0)
                out.SetBottom(static_cast<size_t>(down), B);
            else
                out.Append(tagOV_RECTD{p.first, T, p.second, B});
        }
    }

    Merge m_mode;
    double m_t;
    // Slack for joining nodes and for dropping thin remainders; zero outside a union, so there
    // nodes must really touch.
    double m_tj;
    std::vector<Node> m_input;
};


enum Op { kUnion, kDifference, kSymmetric, kReformSorted, kReformAsIs };

// The list the kernel's operation leaves, from the list of this region and those of the others
// (none for reformation); `any` false when no rectangle was taken (the operation then changes
// nothing).
inline std::vector<tagOV_RECTD> Apply(Op op, const std::vector<tagOV_RECTD>& a,
                                      const std::vector<std::vector<tagOV_RECTD>>& others, bool& any)
{
    // Both reformations use the same mode and differ in whether Run is told to sort.
    const Merge mode = op == kUnion ? Merge::Union
                       : op == kDifference ? Merge::Difference
                       : op == kSymmetric ? Merge::SymmetricDifference
                                          : Merge::Reformation;
    BandMerger merger(mode);
    for (const tagOV_RECTD& r : a)
        merger.Take(r, 1);
    for (const std::vector<tagOV_RECTD>& b : others)
        for (const tagOV_RECTD& r : b)
            merger.Take(r, op == kUnion ? 1 : 0);
    // Has to be read before Run, which empties the merger's input.
    any = !merger.Empty();
    if (!any)
        return {};
    return merger.Run(op != kReformAsIs);
}

}  // namespace listmodel
