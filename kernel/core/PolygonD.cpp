#include "core/PolygonD.h"

#include <algorithm>

COV_PolygonD::COV_PolygonD()
    : m_bound(), m_decrease(0.0), m_direction(0), m_external(1), m_count(0), m_points(nullptr)
{
}

COV_PolygonD::COV_PolygonD(const COV_PolygonD* other) : COV_PolygonD()
{
    if (other)
        *this = *other;
}

COV_PolygonD::COV_PolygonD(const COV_PolygonD& other) : COV_PolygonD()
{
    *this = other;
}

COV_PolygonD::~COV_PolygonD()
{
    delete[] m_points;
}

COV_PolygonD& COV_PolygonD::operator=(const COV_PolygonD& other)
{
    if (this == &other)
        return *this;
    if (other.m_count == 0) {
        delete[] m_points;
        m_points = nullptr;
    } else if (m_points == nullptr || m_count < other.m_count) {
        auto* fresh = new tagOV_POINT3DD[other.m_count];
        delete[] m_points;
        m_points = fresh;
    }
    if (other.m_count != 0)
        std::copy(other.m_points, other.m_points + other.m_count, m_points);
    m_count = other.m_count;
    m_bound = other.m_bound;
    m_decrease = other.m_decrease;
    m_direction = other.m_direction;
    m_external = other.m_external;
    return *this;
}

void COV_PolygonD::RemoveAll()
{
    delete[] m_points;
    m_points = nullptr;
    m_count = 0;
    m_direction = 0;
    m_bound = COV_Rect3DD();
}

void COV_PolygonD::UpdateBoundRect()
{
    if (m_count == 0 || m_points == nullptr) {
        m_bound = COV_Rect3DD();
        return;
    }
    const tagOV_POINT3DD& f = m_points[0];
    double minX = f.x, maxX = f.x, minY = f.y, maxY = f.y, minZ = f.z, maxZ = f.z;
    for (uint32_t i = 1; i < m_count; ++i) {
        const tagOV_POINT3DD& p = m_points[i];
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
    }
    m_bound.SetRect(minX, minY, maxX, maxY);
    m_bound.zTop = maxZ;
    m_bound.zBottom = minZ;
}

uint32_t COV_PolygonD::SetExternal(uint32_t external)
{
    const uint32_t old = static_cast<uint32_t>(m_external);
    m_external = static_cast<int32_t>(external);
    return old;
}

int COV_PolygonD::AddPoints(const tagOV_POINT3DD* points, uint32_t n)
{
    if (n != 0 && points != nullptr) {
        auto* grown = new tagOV_POINT3DD[static_cast<size_t>(m_count) + n];
        if (m_count != 0)
            std::copy(m_points, m_points + m_count, grown);
        std::copy(points, points + n, grown + m_count);
        delete[] m_points;
        m_points = grown;
        m_count += n;
        m_direction = 0;
    }
    UpdateBoundRect();
    return static_cast<int>(m_count) - 1;
}

int COV_PolygonD::CreateRectPolygon(const tagOV_POINT3DD& p1, const tagOV_POINT3DD& p2)
{
    return CreateRectPolygon(p1.x, p1.y, p2.x, p2.y);
}

int COV_PolygonD::CreateRectPolygon(double left, double top, double right, double bottom)
{
    const tagOV_POINT3DD corners[4] = {
        {left, top, 0.0}, {right, top, 0.0}, {right, bottom, 0.0}, {left, bottom, 0.0}};
    RemoveAll();
    AddPoints(corners, 4);
    return 1;
}

int COV_PolygonD::CreateRectPolygon(const tagOV_RECTD* rect)
{
    return CreateRectPolygon(rect->left, rect->top, rect->right, rect->bottom);
}

COV_Point3DD COV_PolygonD::GetCenterPolygon() const
{
    if (m_count == 0 || m_points == nullptr)
        return COV_Point3DD();
    const tagOV_POINT3DD& f = m_points[0];
    double sx = 0.0, sy = 0.0;
    for (uint32_t i = 0; i < m_count; ++i) {
        sx += f.x - m_points[i].x;
        sy += f.y - m_points[i].y;
    }
    return COV_Point3DD(f.x - sx / m_count, f.y - sy / m_count, 0.0);
}
