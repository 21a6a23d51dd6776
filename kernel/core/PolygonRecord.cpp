/*
 * Gives read access to a stored polygon record without copying its points. Open checks the head
 * and point count against the buffer length, then keeps a pointer into the caller's bytes, so
 * these must outlive the view. The queries pass the view itself to the ring functions, and CopyTo
 * builds an owning polygon.
 */
#include "core/PolygonRecord.h"

#include <cstring>

#include "core/RingOps.h"
#include "platform/ByteIO.h"

namespace ov {

int64_t PolygonRecordView::Open(const void* data, size_t length)
{
    *this = PolygonRecordView();
    ByteReader in(data, length);
    COV_Rect3DD bound;
    bound.left = in.F64();
    bound.top = in.F64();
    bound.right = in.F64();
    bound.bottom = in.F64();
    bound.zTop = in.F64();
    bound.zBottom = in.F64();
    const double decrease = in.F64();
    const int32_t direction = in.I32();
    const int32_t external = in.I32();
    const uint32_t n = in.U32();
    // The stored head size is skipped, as GetPoint relies on kRecordHead instead.
    in.U32();
    // The product needs 64 bits: 178956971 points take 4294967304 bytes, which would wrap to 8 in
    // 32 bits and pass. Bytes beyond the last point are accepted.
    if (!in.Ok() || uint64_t(COV_PolygonD::kPointBytes) * n > in.Remaining())
        return 0;
    m_data = static_cast<const uint8_t*>(data);
    m_count = n;
    m_bound = bound;
    m_decrease = decrease;
    m_direction = direction;
    m_external = external;
    return RecordSize();
}

tagOV_POINT3DD PolygonRecordView::GetPoint(uint32_t i) const
{
    tagOV_POINT3DD p{0.0, 0.0, 0.0};
    if (m_data == nullptr || i >= m_count)
        return p;
    // Point 2 starts at 72 + 24 * 2 = 120.
    const uint8_t* at = m_data + COV_PolygonD::kRecordHead + size_t(COV_PolygonD::kPointBytes) * i;
    // Copied bytewise because the record may lie at an address not aligned for a double.
    std::memcpy(&p.x, at, 8);
    std::memcpy(&p.y, at + 8, 8);
    std::memcpy(&p.z, at + 16, 8);
    return p;
}

int PolygonRecordView::PointBelongPolygon(double x, double y, int honour) const
{
    const int r = ring::PointBelong(*this, x, y);
    return m_external == 0 && honour ? 1 - r : r;
}

int PolygonRecordView::PointLaysOnPolygon(const tagOV_POINT3DD* point, int honour, double tolerance) const
{
    const int r = ring::PointLaysOn(*this, point->x, point->y, tolerance);
    // The outline answer must leave before the inversion, which would turn 2 into -1.
    if (r == 2)
        return 2;
    return m_external == 0 && honour ? 1 - r : r;
}

int PolygonRecordView::HitTestPoint(const COV_Point3DD* point, double tolerance, int* start, COV_Point3DD* out) const
{
    return ring::HitTestPoint(*this, point->x, point->y, tolerance, start, out);
}

int PolygonRecordView::HitTestLine(const COV_Point3DD* point, double tolerance, COV_Point3DD* out) const
{
    return ring::HitTestLine(*this, point->x, point->y, tolerance, out);
}

COV_Point3DD PolygonRecordView::GetRandomPoint() const
{
    return ring::RandomPoint(*this);
}

COV_Point3DD PolygonRecordView::GetCenterPolygon() const
{
    return ring::CenterPoint(*this);
}

int PolygonRecordView::CopyTo(COV_PolygonD& out) const
{
    if (!IsValid())
        return 0;
    // The record was checked when the view was opened; reading it again cannot fail.
    return out.Serialize(const_cast<uint8_t*>(m_data), 1, static_cast<size_t>(RecordSize())) > 0 ? 1 : 0;
}

}  // namespace ov
