#include "core/RectTransform.h"

#include <cmath>

namespace fncMath {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

double Dot(const CPare& a, const CPare& b)
{
    return a.x * b.x + a.y * b.y;
}

double Length(const CPare& a)
{
    return std::sqrt(a.x * a.x + a.y * a.y);
}

CPare Scale(const CPare& a, double k)
{
    return CPare(a.x * k, a.y * k);
}

// Distance from p to the line through a and b. A side whose corners coincide (a box of zero
// width or height) still has a line: the one through a across the box's `across` direction.
// When the box has no extent that way either, the distance is 0.
double DistanceToLine(const CPare& p, const CPare& a, const CPare& b, const CPare& across)
{
    const double length = Length(b - a);
    if (length >= kEpsilon)
        return std::fabs(a.x * b.y - b.x * a.y + (b.x - a.x) * p.y + (a.y - b.y) * p.x) / length;
    const double la = Length(across);
    return la >= kEpsilon ? std::fabs(Dot(p - a, across)) / la : 0.0;
}

// The dragged side's corners A, B and their far neighbours A', B' for side handles 4..7.
struct Side {
    int a;
    int b;
    int farA;
    int farB;
};
constexpr Side kSides[4] = {{0, 1, 3, 2}, {1, 2, 0, 3}, {2, 3, 1, 0}, {3, 0, 2, 1}};

}  // namespace

CRectTransform::CRectTransform() : m_offset(0.0, 0.0), m_ref1(), m_ref2() {}

CRectTransform::~CRectTransform() = default;

void CRectTransform::SetRect(const COV_RectD& rect)
{
    CreateRectPolygon(rect.left, rect.top, rect.right, rect.bottom);
}

void CRectTransform::SetPolygon(const COV_PolygonD& polygon)
{
    if (polygon.GetSize() == 4)
        COV_PolygonD::operator=(polygon);
}

void CRectTransform::SetOffsetPointToCenter()
{
    const COV_Point3DD c = GetCenterPolygon();
    m_offset = CPare(c.x, c.y);
}

void CRectTransform::Rotate(double angle)
{
    for (uint32_t i = 0; i < m_count; ++i) {
        const CPare p(m_points[i].x, m_points[i].y);
        const CPare r = m_offset + CPare::RotatePare(p - m_offset, angle);
        m_points[i].x = r.x;
        m_points[i].y = r.y;
    }
}

void CRectTransform::InitTransform(int handle)
{
    if (m_count != 4)
        return;
    const CPare& o = m_offset;
    if (handle >= 0 && handle < 4) {
        m_ref1 = o - Corner(handle);
        m_ref2 = o - Corner((handle + 2) % 4);
    } else if (handle >= 4 && handle < 8) {
        // The dragged side's line, then the opposite side's line.
        const Side& s = kSides[handle - 4];
        const CPare across = Scale(Corner(s.farA) + Corner(s.farB), 0.5) - Scale(Corner(s.a) + Corner(s.b), 0.5);
        m_ref1 = CPare(DistanceToLine(o, Corner(s.a), Corner(s.b), across), 0.0);
        m_ref2 = CPare(DistanceToLine(o, Corner(s.farA), Corner(s.farB), across), 0.0);
    }
}

void CRectTransform::Transform(int handle, const CPare& step, int anchored, int free, int /*unused*/)
{
    if (m_count != 4)
        return;
    if (handle >= 0 && handle < 4) {
        const int k = handle;
        const int io = (k + 2) % 4;
        const int ia = (k + 3) % 4;
        const int ib = (k + 1) % 4;
        if (free && !anchored) {
            MoveCorner(k, step);
            return;
        }
        const CPare po = Corner(io);
        const CPare ea = po - Corner(ia);
        const CPare eb = po - Corner(ib);
        const double la = Length(ea);
        const double lb = Length(eb);
        if (la < kEpsilon || lb < kEpsilon)
            return;
        const CPare ua = Scale(ea, 1.0 / la);
        const CPare ub = Scale(eb, 1.0 / lb);
        const CPare da = Scale(ua, Dot(ua, step));
        const CPare db = Scale(ub, Dot(ub, step));
        if (anchored && !free) {
            const double dena = Dot(ua, m_ref1);
            const double denb = Dot(ub, m_ref1);
            const double ra = dena == 0.0 ? 0.0 : Dot(ua, m_ref2) / dena;
            const double rb = denb == 0.0 ? 0.0 : Dot(ub, m_ref2) / denb;
            MoveCorner(k, step);
            MoveCorner(ia, da + Scale(db, rb));
            MoveCorner(ib, db + Scale(da, ra));
            MoveCorner(io, Scale(da, ra) + Scale(db, rb));
        } else {
            MoveCorner(k, step);
            MoveCorner(ia, da);
            MoveCorner(ib, db);
        }
        return;
    }
    if (handle >= 4 && handle < 8) {
        const Side& s = kSides[handle - 4];
        const CPare a = Corner(s.a);
        const CPare b = Corner(s.b);
        const CPare fa = Corner(s.farA);
        const CPare fb = Corner(s.farB);
        const CPare e1 = fa - a;
        const CPare e2 = fb - b;
        const double l1 = Length(e1);
        const double l2 = Length(e2);
        const double r = !anchored || m_ref1.x == 0.0 ? 0.0 : m_ref2.x / m_ref1.x;
        if (l1 < kEpsilon && l2 < kEpsilon) {
            // The side lies on the opposite one (a box of zero height or width): no side runs
            // across to slide along, so the side moves along its own normal by the step's
            // component on it. A side shrunk to a point has no normal: nothing moves.
            const CPare along = b - a;
            const double la = Length(along);
            if (la < kEpsilon)
                return;
            const CPare normal(-along.y / la, along.x / la);
            const CPare by = Scale(normal, Dot(step, normal));
            MoveCorner(s.a, by);
            MoveCorner(s.b, by);
            MoveCorner(s.farA, Scale(by, -r));
            MoveCorner(s.farB, Scale(by, -r));
            return;
        }
        if (l1 < kEpsilon || l2 < kEpsilon)
            return;
        // Across the shape, from the dragged side to the opposite one.
        const CPare m = Scale(fa + fb, 0.5) - Scale(a + b, 0.5);
        const double lm = Length(m);
        if (lm < kEpsilon)
            return;
        const double d = Dot(step, m) / lm;
        const double k1 = d * l1 / lm;
        const double k2 = d * l2 / lm;
        const CPare u1 = Scale(e1, 1.0 / l1);
        const CPare u2 = Scale(e2, 1.0 / l2);
        MoveCorner(s.a, Scale(u1, k1));
        MoveCorner(s.b, Scale(u2, k2));
        if (anchored) {
            MoveCorner(s.farA, Scale(u1, -r * k1));
            MoveCorner(s.farB, Scale(u2, -r * k2));
        }
    }
}

}  // namespace fncMath
