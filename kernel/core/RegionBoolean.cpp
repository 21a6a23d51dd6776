// Boolean combination of complex regions by their contours, and the splitting of a
// self-intersecting polygon into simple loops.
//
// The combination splits the edges of both operands at every crossing, classifies each piece
// of edge by whether its midpoint lies inside the other operand (or on its boundary), walks the
// kept pieces into closed contours and confirms each contour by an interior point. Every
// tolerance derives from the size of the operands.

#include <algorithm>
#include <limits>
#include <cmath>
#include <new>
#include <vector>

#include "core/RegionCmx.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;

// Vertex flags.
enum : uint32_t {
    kInExcluded = 0x1,      // the incoming edge is excluded (or already used)
    kOutExcluded = 0x2,     // the outgoing edge is excluded (or already used)
    kInClassified = 0x4,
    kOutClassified = 0x8,
    kOutOnBoundary = 0x10,  // the outgoing edge lies on the other operand's boundary
    kInOnBoundary = 0x20,   // the incoming edge lies on the other operand's boundary
};

struct CrossVertex {
    tagOV_POINT3DD p;
    int prev = -1;
    int next = -1;
    int self = -1;
    int cross = 0;
    int contour = -1;
    uint32_t flags = 0;
};

struct Link {
    int side = -1;
    int index = -1;
};

struct CrossPare {
    tagOV_POINT3DD p{0.0, 0.0, 0.0};
    std::vector<Link> links;
};

struct Ref {
    int side;
    int index;
    bool operator==(const Ref& o) const { return side == o.side && index == o.index; }
};

double Dist(const tagOV_POINT3DD& a, const tagOV_POINT3DD& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// The combined bound of the operands' points, with y upward: the scale of every tolerance.
void WidenBound(const COV_RegionCmx& r, bool& any, double& l, double& b, double& rt, double& t)
{
    for (int i = 0; i < r.GetPolygonSize(); ++i) {
        const COV_PolygonD* c = r.GetPolygon(i);
        if (!c)
            continue;
        const tagOV_POINT3DD* p = c->GetData();
        for (uint32_t k = 0; k < c->GetSize(); ++k) {
            if (!any) {
                l = rt = p[k].x;
                b = t = p[k].y;
                any = true;
            }
            l = std::min(l, p[k].x);
            rt = std::max(rt, p[k].x);
            b = std::min(b, p[k].y);
            t = std::max(t, p[k].y);
        }
    }
}

class Combiner {
public:
    Combiner(const COV_RegionCmx& a, const COV_RegionCmx& b, int type)
        : m_op{&a, &b}
        , m_type(type)
    {
        bool any = false;
        double l = 0, bo = 0, r = 0, t = 0;
        WidenBound(a, any, l, bo, r, t);
        WidenBound(b, any, l, bo, r, t);
        const double s = std::sqrt((r - l) * (t - bo));
        m_minContour = s / 10000.0;
        m_dist = s * 2.220446049250313e-08;
        m_param = s * 2.220446049250313e-13;
        m_edgeLimit = kEps;
    }

    // Builds the result contours; throws std::bad_alloc when memory runs out.
    std::vector<std::unique_ptr<COV_PolygonD>> Run()
    {
        BuildRings(0);
        BuildRings(1);
        m_cross.reserve(m_v[0].size() + m_v[1].size() + 1);
        m_cross.emplace_back();   // record 0: the sentinel without links
        FindCrossings();
        Classify(0);
        Classify(1);
        std::vector<std::unique_ptr<COV_PolygonD>> result;
        WalkContours(result);
        CheckResult(result);
        return result;
    }

private:
    CrossVertex& V(const Ref& r) { return m_v[r.side][static_cast<size_t>(r.index)]; }
    bool HasLinks(const CrossVertex& v) const { return v.cross != 0 && !m_cross[static_cast<size_t>(v.cross)].links.empty(); }

    void BuildRings(int side)
    {
        const COV_RegionCmx& region = *m_op[side];
        std::vector<CrossVertex>& v = m_v[side];
        size_t total = 0;
        for (int i = 0; i < region.GetPolygonSize(); ++i)
            total += region.GetPolygon(i) ? region.GetPolygon(i)->GetSize() : 0;
        v.reserve(total * 2);
        for (int c = 0; c < region.GetPolygonSize(); ++c) {
            const COV_PolygonD* contour = region.GetPolygon(c);
            if (!contour || contour->GetSize() < 3)
                continue;
            const int base = static_cast<int>(v.size());
            const int n = static_cast<int>(contour->GetSize());
            for (int k = 0; k < n; ++k) {
                CrossVertex cv;
                cv.p = contour->GetData()[k];
                cv.prev = base + k - 1;
                cv.next = base + k + 1;
                cv.self = base + k;
                cv.contour = c;
                v.push_back(cv);
            }
            v[static_cast<size_t>(base)].prev = base + n - 1;
            v[static_cast<size_t>(base + n - 1)].next = base;
        }
    }

    // Position of P along start-end, by x, or by y for an edge standing on one x; in [0, 1].
    double PosAlong(const tagOV_POINT3DD& s, const tagOV_POINT3DD& e, const tagOV_POINT3DD& p) const
    {
        double t;
        if (std::fabs(e.x - s.x) <= m_param)
            t = (p.y - s.y) / (e.y - s.y);
        else
            t = (p.x - s.x) / (e.x - s.x);
        if (!(t > 0.0))
            return 0.0;
        return t < 1.0 ? t : 1.0;
    }

    // The crossing parameter along p1-p2 from the signed distances of its ends from the other
    // edge's line; false when the edge does not reach across that line.
    bool CrossParam(double d1, double d2, double& t) const
    {
        if (std::fabs(d1) <= m_dist) {
            t = 0.0;
            return true;
        }
        if (std::fabs(d2) <= m_dist) {
            t = 1.0;
            return true;
        }
        if (d1 * d2 > 0.0 || std::fabs(d1 - d2) <= m_dist)
            return false;
        t = d1 < d2 ? d1 / (d1 - d2) : 1.0 - d2 / (d2 - d1);
        t = std::clamp(t, 0.0, 1.0);
        return true;
    }

    // The vertex for parameter t on the edge starting at `e`: its start, its end, or a new vertex
    // linked in between.
    int Choose(int side, int e, double t)
    {
        std::vector<CrossVertex>& v = m_v[side];
        if (t <= m_param)
            return e;
        const int end = v[static_cast<size_t>(e)].next;
        if (t >= 1.0 - m_param)
            return end;
        const tagOV_POINT3DD a = v[static_cast<size_t>(e)].p;
        const tagOV_POINT3DD b = v[static_cast<size_t>(end)].p;
        CrossVertex nv;
        nv.p = tagOV_POINT3DD{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
        nv.prev = e;
        nv.next = end;
        nv.self = static_cast<int>(v.size());
        nv.contour = v[static_cast<size_t>(e)].contour;
        v.push_back(nv);
        v[static_cast<size_t>(end)].prev = nv.self;
        v[static_cast<size_t>(e)].next = nv.self;
        return nv.self;
    }

    // One candidate of a pair; false when the pair is to be left.
    bool Candidate(int i, int j, double tA, double tB, bool collinear, bool same, uint32_t flagsA, uint32_t flagsB)
    {
        const bool startA = tA <= m_param, endA = !startA && tA >= 1.0 - m_param;
        const bool startB = tB <= m_param, endB = !startB && tB >= 1.0 - m_param;
        if (collinear) {
            // Collinear edges that touch at one point only share no stretch.
            bool drop;
            if (same)
                drop = (startA && tB >= 1.0 - m_param) || (endA && tB <= m_param) ||
                       (startB && tA >= 1.0 - m_param) || (endB && tA <= m_param);
            else
                drop = (startA && tB <= m_param) || (endA && tB >= 1.0 - m_param) || (startB && tA <= m_param) ||
                       (endB && tA >= 1.0 - m_param);
            if (drop)
                return false;
        }
        const int ia = Choose(0, i, tA);
        const int ib = Choose(1, j, tB);
        CrossVertex& va = m_v[0][static_cast<size_t>(ia)];
        CrossVertex& vb = m_v[1][static_cast<size_t>(ib)];
        va.flags |= flagsA;
        vb.flags |= flagsB;
        int rec;
        if (va.cross != 0) {
            if (vb.cross != 0 && vb.cross != va.cross)
                return false;
            rec = va.cross;
        } else if (vb.cross != 0) {
            rec = vb.cross;
        } else {
            rec = static_cast<int>(m_cross.size());
            m_cross.emplace_back();
        }
        va.cross = rec;
        vb.cross = rec;
        CrossPare& cp = m_cross[static_cast<size_t>(rec)];
        cp.p = va.p;
        cp.links.push_back(Link{0, ia});
        cp.links.push_back(Link{1, ib});
        return true;
    }

    void FindCrossings()
    {
        std::vector<CrossVertex>& A = m_v[0];
        std::vector<CrossVertex>& B = m_v[1];
        for (size_t i = 0; i < A.size(); ++i) {
            for (size_t j = 0; j < B.size(); ++j) {
                // The A edge shrinks as it is split; its remainder is an edge of its own that
                // the outer loop reaches later.
                const tagOV_POINT3DD p1 = A[i].p;
                const tagOV_POINT3DD p2 = A[static_cast<size_t>(A[i].next)].p;
                const double a1 = p1.y - p2.y, b1 = p2.x - p1.x;
                const double L1 = std::sqrt(a1 * a1 + b1 * b1);
                if (L1 <= m_edgeLimit)
                    break;
                const tagOV_POINT3DD q1 = B[j].p;
                const tagOV_POINT3DD q2 = B[static_cast<size_t>(B[j].next)].p;
                if (std::max(p1.x, p2.x) < std::min(q1.x, q2.x) || std::max(q1.x, q2.x) < std::min(p1.x, p2.x) ||
                    std::max(p1.y, p2.y) < std::min(q1.y, q2.y) || std::max(q1.y, q2.y) < std::min(p1.y, p2.y))
                    continue;
                const double a2 = q1.y - q2.y, b2 = q2.x - q1.x;
                const double L2 = std::sqrt(a2 * a2 + b2 * b2);
                if (L2 <= m_edgeLimit)
                    continue;
                // Signed distances from a line, worked from a point of it so that large
                // coordinates do not cancel.
                auto distA = [&](const tagOV_POINT3DD& P) { return (a1 * (P.x - p1.x) + b1 * (P.y - p1.y)) / L1; };
                auto distB = [&](const tagOV_POINT3DD& P) { return (a2 * (P.x - q1.x) + b2 * (P.y - q1.y)) / L2; };
                const double sine = std::fabs(b2 * a1 - a2 * b1) / (L1 * L2);
                if (sine > m_dist) {
                    double tA, tB;
                    if (!CrossParam(distB(p1), distB(p2), tA) || !CrossParam(distA(q1), distA(q2), tB))
                        continue;
                    Candidate(static_cast<int>(i), static_cast<int>(j), tA, tB, false, false, 0, 0);
                    continue;
                }
                if (std::fabs(distA(q1)) > m_dist)
                    continue;
                const double dot = a1 * a2 + b1 * b2;
                const bool same = dot > m_param;
                if (!same && !(dot < -m_param))
                    continue;
                for (int k = 0; k < 2; ++k) {
                    const tagOV_POINT3DD s1 = A[i].p;
                    const tagOV_POINT3DD s2 = A[static_cast<size_t>(A[i].next)].p;
                    const tagOV_POINT3DD r1 = B[j].p;
                    const tagOV_POINT3DD r2 = B[static_cast<size_t>(B[j].next)].p;
                    const double tA = PosAlong(s1, s2, k == 0 ? r1 : r2);
                    const tagOV_POINT3DD& own = same ? (k == 0 ? s1 : s2) : (k == 0 ? s2 : s1);
                    const double tB = PosAlong(r1, r2, own);
                    uint32_t fA, fB;
                    if (same) {
                        fA = fB = k == 0 ? (kOutOnBoundary | kOutExcluded) : (kInOnBoundary | kInExcluded);
                    } else {
                        fA = k == 0 ? (kInOnBoundary | kInExcluded) : (kOutOnBoundary | kOutExcluded);
                        fB = k == 0 ? (kOutOnBoundary | kOutExcluded) : (kInOnBoundary | kInExcluded);
                    }
                    if (!Candidate(static_cast<int>(i), static_cast<int>(j), tA, tB, true, same, fA, fB))
                        break;
                }
            }
        }
    }

    bool Excluded(int side, int inside) const
    {
        switch (m_type) {
        case COV_RegionCmx::kIntersection:
            return inside == 0;
        case COV_RegionCmx::kDifference:
            return side == 0 ? inside == 1 : inside == 0;
        case COV_RegionCmx::kUnion:
            return inside == 1;
        default:
            return false;
        }
    }

    void Classify(int side)
    {
        const COV_RegionCmx& other = *m_op[1 - side];
        std::vector<CrossVertex>& v = m_v[side];
        const size_t guard = v.size() + 1;
        for (size_t idx = 0; idx < v.size(); ++idx) {
            if (!(v[idx].flags & (kOutClassified | kOutOnBoundary))) {
                const CrossVertex& a = v[idx];
                const CrossVertex& b = v[static_cast<size_t>(a.next)];
                const tagOV_POINT3DD mid{(a.p.x + b.p.x) / 2.0, (a.p.y + b.p.y) / 2.0, 0.0};
                const int r = other.PointLaysOnPolygon(&mid, m_param);
                if (r == 2) {
                    v[idx].flags |= kOutOnBoundary | kOutExcluded;
                    v[static_cast<size_t>(a.next)].flags |= kInOnBoundary | kInExcluded;
                } else {
                    const uint32_t e = Excluded(side, r) ? 1 : 0;
                    size_t cur = idx;
                    for (size_t n = 0; n < guard; ++n) {
                        v[cur].flags |= 2 * e + kOutClassified;
                        const size_t nx = static_cast<size_t>(v[cur].next);
                        v[nx].flags |= e + kInClassified;
                        cur = nx;
                        if (HasLinks(v[cur]) || (v[cur].flags & kOutClassified))
                            break;
                    }
                }
            }
            if (!(v[idx].flags & (kInClassified | kInOnBoundary))) {
                const CrossVertex& a = v[idx];
                const CrossVertex& b = v[static_cast<size_t>(a.prev)];
                const tagOV_POINT3DD mid{(a.p.x + b.p.x) / 2.0, (a.p.y + b.p.y) / 2.0, 0.0};
                const int r = other.PointLaysOnPolygon(&mid, m_param);
                if (r == 2) {
                    v[idx].flags |= kInOnBoundary | kInExcluded;
                    v[static_cast<size_t>(a.prev)].flags |= kOutOnBoundary | kOutExcluded;
                } else if (!(v[idx].flags & kInExcluded)) {
                    const uint32_t e = Excluded(side, r) ? 1 : 0;
                    size_t cur = idx;
                    for (size_t n = 0; n < guard; ++n) {
                        v[cur].flags |= e + kInClassified;
                        const size_t pv = static_cast<size_t>(v[cur].prev);
                        v[pv].flags |= 2 * e + kOutClassified;
                        cur = pv;
                        if (HasLinks(v[cur]) || (v[cur].flags & kInExcluded))
                            break;
                    }
                }
            }
        }
    }

    // In the crossing record of `at`: removes the first link to `at` itself and gives the first
    // link to the other side.
    bool TakeLink(const Ref& at, Ref& target)
    {
        const int rec = V(at).cross;
        if (rec == 0)
            return false;
        std::vector<Link>& links = m_cross[static_cast<size_t>(rec)].links;
        bool found = false;
        for (const Link& l : links) {
            if (l.side != at.side) {
                target = Ref{l.side, l.index};
                found = true;
                break;
            }
        }
        for (auto it = links.begin(); it != links.end(); ++it) {
            if (it->side == at.side && it->index == at.index) {
                links.erase(it);
                break;
            }
        }
        return found;
    }

    void WalkContours(std::vector<std::unique_ptr<COV_PolygonD>>& result)
    {
        std::vector<tagOV_POINT3DD> buf;
        buf.reserve(m_v[0].size() + m_v[1].size());
        COV_PolygonD scratch;
        std::vector<std::pair<Ref, uint32_t>> cleared;
        // Every step uses up a flag or a link, moves along a ring or appends a point; a walk
        // that runs longer than this is going round without end and is given up.
        const size_t maxSteps = 4 * (m_v[0].size() + m_v[1].size()) + 16;
        for (int side0 = 0; side0 < 2; ++side0) {
            for (size_t sidx = 0; sidx < m_v[side0].size(); ++sidx) {
                const Ref S{side0, static_cast<int>(sidx)};
                const uint32_t f = V(S).flags;
                bool boundary = false;
                int dir;
                if ((f & (kInExcluded | kOutExcluded)) == (kInExcluded | kOutExcluded)) {
                    if (side0 == 1)
                        continue;
                    if (f & kOutOnBoundary)
                        dir = 1;
                    else if (f & kInOnBoundary)
                        dir = -1;
                    else
                        continue;
                    boundary = true;
                } else {
                    dir = (f & kOutExcluded) ? -1 : 1;
                }
                buf.clear();
                cleared.clear();
                Ref cur = S;
                bool undecided = false;
                bool closed = false;
                bool ended = false;
                for (size_t steps = 0; steps < maxSteps && !closed && !ended; ++steps) {
                    CrossVertex& v = V(cur);
                    const uint32_t onBoundary = dir > 0 ? kOutOnBoundary : kInOnBoundary;
                    const uint32_t used = dir > 0 ? kOutExcluded : kInExcluded;
                    const uint32_t mark = dir > 0 ? kInExcluded : kOutExcluded;
                    if (boundary) {
                        if (!(v.flags & onBoundary)) {
                            ended = true;
                            break;
                        }
                        cleared.push_back({cur, v.flags});
                        v.flags &= ~(kOutOnBoundary | kInOnBoundary);
                        buf.push_back(v.p);
                        cur.index = dir > 0 ? v.next : v.prev;
                    } else if (v.flags & onBoundary) {
                        bool found = false;
                        if (v.cross != 0) {
                            for (const Link& l : m_cross[static_cast<size_t>(v.cross)].links) {
                                const Ref r{l.side, l.index};
                                const uint32_t lf = V(r).flags;
                                if ((lf & (kInExcluded | kOutExcluded)) != (kInExcluded | kOutExcluded) || r == S) {
                                    cur = r;
                                    found = true;
                                    break;
                                }
                            }
                        }
                        if (found) {
                            undecided = true;
                        } else {
                            buf.push_back(v.p);
                            cur.index = dir > 0 ? v.next : v.prev;
                        }
                    } else if (!(v.flags & used)) {
                        v.flags |= kInExcluded | kOutExcluded;
                        buf.push_back(v.p);
                        const int nx = dir > 0 ? v.next : v.prev;
                        m_v[cur.side][static_cast<size_t>(nx)].flags |= mark;
                        cur.index = nx;
                    } else {
                        v.flags |= kInExcluded | kOutExcluded;
                        Ref target{};
                        if (TakeLink(cur, target))
                            cur = target;
                        undecided = true;
                    }

                    // Settle where the walk goes on from here.
                    for (size_t n = 0; n < maxSteps; ++n) {
                        if (cur == S) {
                            closed = true;
                            break;
                        }
                        if (!undecided)
                            break;
                        const uint32_t wf = V(cur).flags;
                        if (!(wf & kOutExcluded)) {
                            dir = 1;
                            undecided = false;
                            break;
                        }
                        if (!(wf & kInExcluded)) {
                            dir = -1;
                            undecided = false;
                            break;
                        }
                        Ref target{};
                        if (TakeLink(cur, target)) {
                            cur = target;
                            continue;
                        }
                        // No link leads on: the nearest usable vertex of this ring, either way.
                        const tagOV_POINT3DD from = V(cur).p;
                        Ref F = cur, G = cur;
                        double dF = 0.0, dG = 0.0;
                        bool settled = false;
                        for (size_t m = 0; m < maxSteps; ++m) {
                            if (!(V(F).flags & kOutExcluded)) {
                                cur = F;
                                dir = 1;
                                settled = true;
                                break;
                            }
                            if (dF < dG) {
                                F.index = V(F).next;
                                dF = Dist(from, V(F).p);
                            } else {
                                G.index = V(G).prev;
                                dG = Dist(from, V(G).p);
                            }
                            if (F == G)
                                break;
                            if (!(V(G).flags & kInExcluded)) {
                                cur = G;
                                dir = -1;
                                settled = true;
                                break;
                            }
                        }
                        if (!settled) {
                            ended = true;
                            break;
                        }
                        undecided = false;
                    }
                }
                if (!closed && boundary) {
                    // A stretch of shared boundary that does not close on itself is part of a
                    // longer outline: the ordinary walks still need its boundary marks.
                    for (auto it = cleared.rbegin(); it != cleared.rend(); ++it)
                        V(it->first).flags = it->second;
                }
                if (!closed || buf.size() < 3)
                    continue;
                double s2 = 0.0;
                for (size_t k = 0; k < buf.size(); ++k) {
                    const tagOV_POINT3DD& p = buf[k];
                    const tagOV_POINT3DD& q = buf[k == 0 ? buf.size() - 1 : k - 1];
                    s2 += (q.y - p.y) * (p.x + q.x);
                }
                if (!(std::sqrt(std::fabs(s2) / 2.0) >= m_minContour))
                    continue;
                scratch.SetSize(static_cast<uint32_t>(buf.size()));
                std::copy(buf.begin(), buf.end(), scratch.GetData());
                scratch.UpdateData();
                result.push_back(std::make_unique<COV_PolygonD>(scratch));
            }
        }
    }

    // A point inside contour `c` (even-odd) with no boundary of any contour of the result between
    // it and c's own boundary: on a horizontal line through the widest gap between the vertex
    // heights of the result, halfway from c's leftmost crossing to the next crossing of any
    // contour. So the point is inside exactly c and the contours that enclose c. (The point near
    // the leftmost vertex may instead land in a hole of c, on the far edge of a triangle, or
    // outside an outline that passes through one vertex twice.)
    static COV_Point3DD TestPoint(const COV_PolygonD& c, const std::vector<std::unique_ptr<COV_PolygonD>>& all)
    {
        const uint32_t n = c.GetSize();
        const tagOV_POINT3DD* P = c.GetData();
        if (n == 0)
            return COV_Point3DD();
        double lo = P[0].y, hi = P[0].y;
        for (uint32_t k = 1; k < n; ++k) {
            lo = std::min(lo, P[k].y);
            hi = std::max(hi, P[k].y);
        }
        std::vector<double> ys{lo, hi};
        for (const auto& other : all) {
            for (uint32_t k = 0; k < other->GetSize(); ++k) {
                const double y = other->GetData()[k].y;
                if (y > lo && y < hi)
                    ys.push_back(y);
            }
        }
        std::sort(ys.begin(), ys.end());
        double gap = 0.0, y = lo;
        for (size_t k = 0; k + 1 < ys.size(); ++k) {
            if (ys[k + 1] - ys[k] > gap) {
                gap = ys[k + 1] - ys[k];
                y = ys[k] + gap / 2.0;
            }
        }
        if (!(gap > 0.0) || !(y > lo) || !(y < hi))
            return COV_Point3DD(P[0].x, P[0].y, 0.0);
        auto crossings = [y](const COV_PolygonD& ring, auto&& visit) {
            const tagOV_POINT3DD* q = ring.GetData();
            const uint32_t m = ring.GetSize();
            for (uint32_t k = 0; k < m; ++k) {
                const tagOV_POINT3DD& a = q[k];
                const tagOV_POINT3DD& b = q[k + 1 == m ? 0 : k + 1];
                if ((a.y < y) != (b.y < y))
                    visit(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
            }
        };
        const double inf = std::numeric_limits<double>::infinity();
        double x0 = inf;
        crossings(c, [&](double x) { x0 = std::min(x0, x); });
        double x1 = inf;
        for (const auto& other : all)
            crossings(*other, [&](double x) {
                if (x > x0)
                    x1 = std::min(x1, x);
            });
        if (!std::isfinite(x0) || !std::isfinite(x1))
            return COV_Point3DD(P[0].x, P[0].y, 0.0);
        return COV_Point3DD(x0 + (x1 - x0) / 2.0, y, 0.0);
    }

    void CheckResult(std::vector<std::unique_ptr<COV_PolygonD>>& result) const
    {
        for (size_t i = 0; i < result.size();) {
            const COV_Point3DD p = TestPoint(*result[i], result);
            const int inA = m_op[0]->PointBelongRegion(p.x, p.y);
            const int inB = m_op[1]->PointBelongRegion(p.x, p.y);
            int expected;
            switch (m_type) {
            case COV_RegionCmx::kIntersection:
                expected = inA && inB;
                break;
            case COV_RegionCmx::kDifference:
                expected = inA && !inB;
                break;
            case COV_RegionCmx::kUnion:
                expected = inA || inB;
                break;
            default:
                expected = 1;
                break;
            }
            for (size_t k = 0; k < result.size(); ++k) {
                if (k != i && result[k]->Point3DBelongPolygon(&p, 0))
                    expected = !expected;
            }
            if (!expected)
                result.erase(result.begin() + static_cast<long>(i));
            else
                ++i;
        }
    }

    const COV_RegionCmx* m_op[2];
    int m_type;
    double m_minContour = 0.0;
    double m_dist = 0.0;
    double m_param = 0.0;
    double m_edgeLimit = kEps;
    std::vector<CrossVertex> m_v[2];
    std::vector<CrossPare> m_cross;
};

// ---------------------------------------------------------------------------------------------
// Simple loops of one polygon

struct CrossPare3D {
    int edge;
    int other;
    double dist;
    tagOV_POINT3DD p;
    bool visited;
    bool crossing;
};

}  // namespace

int COV_RegionCmx::Add(const COV_RegionCmx* other, int type)
{
    if (other == nullptr)
        return GetPolygonSize();
    try {
        if (other == this) {
            // The operand must survive the rebuilding of this region.
            const COV_RegionCmx copy(*this);
            return Combine(copy, type);
        }
        return Combine(*other, type);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int COV_RegionCmx::Combine(const COV_RegionCmx& other, int type)
{
    if (type == kReplace || (type == kUnion && m_capacity == 0)) {
        *this = other;
        return GetPolygonSize();
    }
    if (type == kSymmetricDifference) {
        COV_RegionCmx both(*this);
        COV_RegionCmx common(*this);
        common.Combine(other, kIntersection);
        both.Combine(other, kUnion);
        both.Combine(common, kDifference);
        m_contours.swap(both.m_contours);
        m_capacity = both.m_capacity;
        m_bound = both.m_bound;
        RemoveRegions();
        return GetPolygonSize();
    }
    // This region is only read until the result is complete, so it serves as its own working
    // copy.
    Combiner combiner(*this, other, type);
    std::vector<std::unique_ptr<COV_PolygonD>> result = combiner.Run();
    // Nothing below allocates: the region changes only once the result is complete.
    RemoveRegions();
    m_contours.swap(result);
    m_capacity = m_contours.empty() ? 0 : static_cast<int32_t>((m_contours.size() + 99) / 100 * 100);
    DefineExternal();
    UpdateBoundRect();
    return GetPolygonSize();
}

int COV_RegionCmx::Add(const COV_PolygonD* polygon, int type)
{
    if (polygon == nullptr)
        return GetPolygonSize();
    try {
        if (type == kReplace) {
            BuildSimplePolygons(polygon);
            return GetPolygonSize();
        }
        if (type < kIntersection || type > kSymmetricDifference)
            return GetPolygonSize();
        COV_RegionCmx loops;
        loops.BuildSimplePolygons(polygon);
        return Add(&loops, type);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int COV_RegionCmx::BuildSimplePolygons(const COV_PolygonD* polygon)
{
    if (polygon == nullptr || polygon->GetData() == nullptr || polygon->GetSize() < 3) {
        RemovePolygons();
        return -1;
    }
    const int n = static_cast<int>(polygon->GetSize());
    const tagOV_POINT3DD* P = polygon->GetData();
    std::vector<std::vector<CrossPare3D>> lists(static_cast<size_t>(n));
    std::vector<char> done(static_cast<size_t>(n), 0);
    auto startRecord = [&](int e) {
        return CrossPare3D{e, e, 0.0, P[e], false, false};
    };
    constexpr double kDet = 2.220446049250313e-10;
    constexpr double kDegenerate = 2.220446049250313e-10;
    constexpr double kHigh = 1.0000000002220446;
    // Position of X along s-t measured from the end t: 1 at s, 0 at t.
    auto position = [](const tagOV_POINT3DD& s, const tagOV_POINT3DD& t, double X, double Y, double& px, double& py) {
        const bool degX = std::fabs(t.x - s.x) <= kDegenerate;
        const bool degY = std::fabs(t.y - s.y) <= kDegenerate;
        px = degX ? 1.0 : (t.x - X) / (t.x - s.x);
        py = degY ? 1.0 : (t.y - Y) / (t.y - s.y);
        if (degX && !degY)
            px = py;
        if (degY && !degX)
            py = px;
    };
    for (int e = 0; e < n; ++e) {
        std::vector<CrossPare3D>& le = lists[static_cast<size_t>(e)];
        if (le.empty())
            le.push_back(startRecord(e));
        const int e1 = (e + 1) % n;
        const double dxe = P[e1].x - P[e].x, dye = P[e1].y - P[e].y;
        for (int d = 0; d < n; ++d) {
            const int d1 = (d + 1) % n;
            if (done[static_cast<size_t>(d)] || d == e || d == e1 || d1 == e)
                continue;
            std::vector<CrossPare3D>& ld = lists[static_cast<size_t>(d)];
            if (ld.empty())
                ld.push_back(startRecord(d));
            const double dxd = P[d1].x - P[d].x, dyd = P[d1].y - P[d].y;
            // a_e b_d - a_d b_e of the lines a = y_s - y_t, b = x_t - x_s.
            const double det = dxe * dyd - dye * dxd;
            if (!(std::fabs(det) > kDet))
                continue;
            // The crossing, worked from e's start so that large coordinates do not cancel.
            const double t = ((P[d].x - P[e].x) * dyd - (P[d].y - P[e].y) * dxd) / det;
            const double X = P[e].x + t * dxe;
            const double Y = P[e].y + t * dye;
            double pxe, pye, pxd, pyd;
            position(P[e], P[e1], X, Y, pxe, pye);
            position(P[d], P[d1], X, Y, pxd, pyd);
            if ((pxe <= 0.0 && pye <= 0.0) || (pxe > kHigh && pye > kHigh))
                continue;
            if ((pxd <= 0.0 && pyd <= 0.0) || pxd > kHigh || pyd > kHigh)
                continue;
            const tagOV_POINT3DD x{X, Y, 0.0};
            const CrossPare3D re{e, d, Dist(P[e], x), x, false, true};
            auto ie = le.begin() + 1;
            while (ie != le.end() && ie->crossing && !(ie->dist > re.dist))
                ++ie;
            le.insert(ie, re);
            const CrossPare3D rd{d, e, Dist(P[d], x), x, false, true};
            auto id = ld.begin() + 1;
            while (id != ld.end() && id->crossing && id->dist < rd.dist)
                ++id;
            ld.insert(id, rd);
        }
        le.push_back(CrossPare3D{e1, e1, 0.0, P[e1], false, false});
        done[static_cast<size_t>(e)] = 1;
    }

    // Trace loops from the start of edge 0 and from every crossing the walks pass.
    struct At {
        int e;
        size_t k;
    };
    std::vector<At> starts{At{0, 0}};
    std::vector<std::unique_ptr<COV_PolygonD>> loops;
    std::vector<tagOV_POINT3DD> pts;
    size_t records = 0;
    for (const auto& l : lists)
        records += l.size();
    for (size_t s = 0; s < starts.size(); ++s) {
        const At R = starts[s];
        if (lists[static_cast<size_t>(R.e)][R.k].visited)
            continue;
        const tagOV_POINT3DD P0 = lists[static_cast<size_t>(R.e)][R.k].p;
        pts.clear();
        At cur = R;
        for (size_t guard = 0; guard <= records; ++guard) {
            CrossPare3D& r = lists[static_cast<size_t>(cur.e)][cur.k];
            pts.push_back(r.p);
            r.visited = true;
            if (r.crossing) {
                const int te = r.other;
                const std::vector<CrossPare3D>& lt = lists[static_cast<size_t>(te)];
                size_t twin = 0;
                for (size_t q = 1; q + 1 < lt.size(); ++q) {
                    if (lt[q].edge == te && lt[q].other == cur.e) {
                        twin = q;
                        break;
                    }
                }
                if (twin == 0)
                    break;
                if (!lt[twin].visited)
                    starts.push_back(At{te, twin});
                if (!lt[twin + 1].crossing)
                    cur = At{(te + 1) % n, 0};
                else
                    cur = At{te, twin + 1};
            } else {
                const std::vector<CrossPare3D>& lv = lists[static_cast<size_t>(r.edge)];
                if (lv.size() > 1 && lv[1].crossing)
                    cur = At{r.edge, 1};
                else
                    cur = At{(r.edge + 1) % n, 0};
            }
            const CrossPare3D& nx = lists[static_cast<size_t>(cur.e)][cur.k];
            if ((nx.p.x == P0.x && nx.p.y == P0.y) || nx.visited)
                break;
        }
        if (pts.size() < 3)
            continue;
        auto loop = std::make_unique<COV_PolygonD>();
        loop->AddPoints(pts.data(), static_cast<uint32_t>(pts.size()));
        loops.push_back(std::move(loop));
    }

    // Drop degenerate loops and loops lying inside another of the same sense.
    std::vector<int> dir(loops.size());
    std::vector<char> alive(loops.size(), 1);
    for (size_t i = 0; i < loops.size(); ++i) {
        dir[i] = loops[i]->DirectionPolygon();
        if (dir[i] == 0)
            alive[i] = 0;
    }
    auto area = [](const COV_PolygonD& p) {
        const COV_Rect3DD b = p.GetBoundRect();
        return (b.right - b.left) * (b.bottom - b.top);
    };
    for (size_t i = 0; i < loops.size(); ++i) {
        for (size_t m = 0; m < i && alive[i]; ++m) {
            if (!alive[m] || dir[m] != dir[i])
                continue;
            const size_t small = area(*loops[m]) < area(*loops[i]) ? m : i;
            const size_t big = small == m ? i : m;
            const COV_Point3DD p = loops[small]->GetRandomPoint();
            if (loops[big]->Point3DBelongPolygon(&p, 0))
                alive[small] = 0;
        }
    }
    std::vector<std::unique_ptr<COV_PolygonD>> kept;
    for (size_t i = 0; i < loops.size(); ++i) {
        if (alive[i])
            kept.push_back(std::move(loops[i]));
    }
    RemoveRegions();
    RemovePolygons();
    if (kept.empty())
        return -1;
    m_contours = std::move(kept);
    m_capacity = static_cast<int32_t>(m_contours.size());
    DefineExternal();
    UpdateBoundRect();
    return GetPolygonSize();
}
