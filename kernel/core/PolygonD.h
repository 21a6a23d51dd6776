#pragma once
// The kernel's ring of 3-D points: storage, bound and the few shape queries that the
// transforms use. The shape operations of the editors and the record form are added beside
// these members.

#include <cstdint>

#include "core/Point.h"
#include "core/Rect.h"

class COV_PolygonD {
public:
    COV_PolygonD();
    explicit COV_PolygonD(const COV_PolygonD* other);
    COV_PolygonD(const COV_PolygonD& other);
    ~COV_PolygonD();

    COV_PolygonD& operator=(const COV_PolygonD& other);

    // Frees the points; count, direction and bound become zero, decrease and external stay.
    void RemoveAll();

    uint32_t GetSize() const { return m_count; }
    tagOV_POINT3DD* GetData() { return m_points; }
    const tagOV_POINT3DD* GetData() const { return m_points; }

    COV_Rect3DD GetBoundRect() const { return m_bound; }
    void UpdateBoundRect();
    void UpdateData() { UpdateBoundRect(); }

    void SetDecrease(double decrease) { m_decrease = decrease; }
    double GetDecrease() const { return m_decrease; }
    uint32_t SetExternal(uint32_t external);
    int GetExternal() const { return m_external; }
    int GetDirection() const { return m_direction; }

    // Appends n points and updates the bound; returns count - 1.
    int AddPoints(const tagOV_POINT3DD* points, uint32_t n);

    // Four corners (p1.x, p1.y), (p2.x, p1.y), (p2.x, p2.y), (p1.x, p2.y) with z 0; returns 1.
    int CreateRectPolygon(const tagOV_POINT3DD& p1, const tagOV_POINT3DD& p2);
    int CreateRectPolygon(double left, double top, double right, double bottom);
    int CreateRectPolygon(const tagOV_RECTD* rect);

    // Mean of the points' x and y, z 0; zeros for an empty polygon.
    COV_Point3DD GetCenterPolygon() const;

protected:
    COV_Rect3DD m_bound;
    double m_decrease;
    int32_t m_direction;
    int32_t m_external;
    uint32_t m_count;
    tagOV_POINT3DD* m_points;
};
