// Line properties: the offset of a line and its two end markers.

#include "styles/StyleLineProperty.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "display/MemoryDC.h"
#include "platform/ByteIO.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleLineItem.h"
#include "styles/StyleMarkerItem.h"
#include "styles/StyleSet.h"
#include "styles/StyleObject.h"

namespace {

// The sum is formed in 64 bits and then clamped, so a point near the limit stays there: 2147483647
// + 5 remains 2147483647 and does not wrap to a negative coordinate.
int32_t AddSat(int32_t a, int b)
{
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

// Offsets round half away from zero: adding 0.5 and truncating would put a negative offset
// up to a pixel and a half off its place.
int RoundOffset(double v)
{
    return ov::SatInt(std::round(v));
}

}  // namespace

// --- End markers ----------------------------------------------------------------------------------

CLineMarker::CLineMarker(CStyleLineProperty* property)
    : m_property(property)
{
}

CLineMarker::~CLineMarker()
{
    if (!m_teardown)
        Drop();
    m_style = nullptr;
}

void CLineMarker::Drop()
{
    // The field is cleared before the release, so code that runs during the release finds an empty
    // marker and not a style that is ending.
    COV_StyleMarker* old = m_style;
    m_style = nullptr;
    if (old)
        old->Release();
}

// Only for markers made with new, since it deletes the object. The flag has to be set first
// because the destructor reads it.
void CLineMarker::DestroyWithFlag(bool teardown)
{
    m_teardown = teardown;
    delete this;
}

// For the markers embedded in the property, which cannot be deleted. Their destructors still run
// afterwards, and the flag and the null style leave those nothing to release.
void CLineMarker::EndInPlace(bool teardown)
{
    if (!teardown)
        Drop();
    m_style = nullptr;
    m_teardown = true;
}

// Without a set the call changes nothing and returns the current style. Otherwise the set's
// instance replaces it, or null when `style` is null or the set answers with none. The new
// reference is taken before the old one is released, as both may be the same style. The returned
// pointer carries no reference for the caller, unlike that of GetMarkerStyle.
COV_StyleMarker* CLineMarker::SetMarkerStyle(COV_StyleMarker* style)
{
    COV_StyleSet* set = m_property ? m_property->OwnerSet() : nullptr;
    if (!set)
        return m_style;
    COV_StyleMarker* held = nullptr;
    if (style)
        if (COV_StyleObject* answer = set->AddStyle(style))
            held = answer->GetStyleMarker();
    if (held)
        held->AddRef();
    COV_StyleMarker* old = m_style;
    m_style = held;
    if (old)
        old->Release();
    return m_style;
}

COV_StyleMarker* CLineMarker::GetMarkerStyle()
{
    if (m_style)
        m_style->AddRef();
    return m_style;
}

void CLineMarker::BindStyle(CKOR* kor)
{
    if (m_style || m_pending.IsNull())
        return;
    // Without a set the id stays pending, so binding can be tried again later.
    COV_StyleSet* set = m_property ? m_property->OwnerSet() : nullptr;
    if (!set)
        return;
    // Both FindMarker and GetDefaultStyleMarker hand over a reference, given back once
    // SetMarkerStyle has taken its own. The default stands in for an id the set does not know.
    COV_StyleMarker* found = set->FindMarker(&m_pending);
    if (found) {
        SetMarkerStyle(found);
        found->Release();
    } else if (COV_ManagerVectorStyle* manager = ov::StyleManagerOf(kor)) {
        if (COV_StyleMarker* def = manager->GetDefaultStyleMarker()) {
            SetMarkerStyle(def);
            def->Release();
        }
    }
    // The id is cleared even if no style was found, so the lookup is made only once.
    m_pending = ov::GUID{};
}

void CLineMarker::CopyFrom(CLineMarker& source)
{
    // SetMarkerStyle leaves the old style in place when there is no set, so it is dropped first.
    // `source` must therefore be another marker than this one.
    Drop();
    SetMarkerStyle(source.m_style);
    m_colour = source.m_colour;
    m_size = source.m_size;
    m_angle = source.m_angle;
}

void CLineMarker::Reset()
{
    Drop();
    m_colour = 0;
    m_size = 0.0;
    m_angle = 0.0;
}

int CLineMarker::Serialize(void* buffer, int read, int, size_t length)
{
    if (!buffer)
        return kLineMarkerRecordSize;
    if (length < static_cast<size_t>(kLineMarkerRecordSize))
        return 0;
    if (read) {
        // The length is checked above: the record is taken whole.
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        ov::GUID guid;
        uint32_t colour;
        double size, angle;
        // The fields are copied by bytes because the record is packed: the size starts at byte 20,
        // which need not be aligned for a double. 16 + 4 + 8 + 8 makes 36 bytes.
        std::memcpy(&guid, bytes, 16);
        std::memcpy(&colour, bytes + 16, 4);
        std::memcpy(&size, bytes + 20, 8);
        std::memcpy(&angle, bytes + 28, 8);
        // Refused before anything is assigned, so a bad record leaves the marker as it was.
        if (!std::isfinite(size) || !std::isfinite(angle))
            return 0;
        Drop();
        m_pending = guid;
        m_colour = colour;
        m_size = size;
        m_angle = angle;
        return kLineMarkerRecordSize;
    }
    // A marker that is not bound yet writes back the id it was read with.
    ov::GUID guid = m_pending;
    if (m_style)
        m_style->GetGuid(&guid);
    ov::ByteWriter out(buffer, length);
    out.Write(guid);
    out.U32(m_colour);
    out.F64(m_size);
    out.F64(m_angle);
    return out.Ok() ? kLineMarkerRecordSize : 0;
}

void CLineMarker::ReplaceRemoved(Ckor_MemoryDC* dc)
{
    if (!m_style || !m_style->IsRemoved())
        return;
    COV_ManagerVectorStyle* manager = ov::StyleManagerOf(dc ? dc->GetKor() : nullptr);
    COV_StyleMarker* def = manager ? manager->GetDefaultStyleMarker() : nullptr;
    // With no default to be had, the removed style stays and is still drawn.
    if (!def)
        return;
    SetMarkerStyle(def);
    def->Release();
}

void CLineMarker::Draw(Ckor_MemoryDC* dc, int x, int y, double lineAngle)
{
    DrawSized(dc, x, y, lineAngle, m_size);
}

void CLineMarker::DrawSized(Ckor_MemoryDC* dc, int x, int y, double lineAngle, double size)
{
    if (!m_style || size == 0.0)
        return;
    ReplaceRemoved(dc);
    if (m_style)
        m_style->DrawScaled(dc, x, y, m_colour, size, m_angle + lineAngle);
}

// --- Line property --------------------------------------------------------------------------------

CStyleLineProperty::CStyleLineProperty(COV_StyleLineItem* owner, double offset)
    : m_owner(owner)
    , m_start(&m_ownStart)
    , m_end(&m_ownEnd)
    , m_offset(offset)
{
}

CStyleLineProperty::CStyleLineProperty(COV_StyleLineItem* owner, CStyleLineProperty& source)
    : CStyleLineProperty(owner, source.m_offset)
{
    // The delegated constructor has set the owner by now, so each copied style is taken through
    // the new owner's set.
    m_start->CopyFrom(*source.m_start);
    m_end->CopyFrom(*source.m_end);
}

// Runs before the embedded markers' own destructors, so the teardown flag reaches them in time.
CStyleLineProperty::~CStyleLineProperty()
{
    EndMarker(m_start, m_teardown);
    EndMarker(m_end, m_teardown);
}

void CStyleLineProperty::EndMarker(CLineMarker* marker, bool teardown)
{
    if (marker == &m_ownStart || marker == &m_ownEnd)
        marker->EndInPlace(teardown);
    else
        marker->DestroyWithFlag(teardown);
}

// Takes over both markers, which must be non-null, distinct and made with new: they are used
// without a null test and deleted when the property ends or they are replaced again.
void CStyleLineProperty::ReplaceMarkers(CLineMarker* start, CLineMarker* end)
{
    EndMarker(m_start, false);
    EndMarker(m_end, false);
    m_start = start;
    m_end = end;
}

void CStyleLineProperty::DestroyWithFlag(bool teardown)
{
    m_teardown = teardown;
    delete this;
}

COV_StyleSet* CStyleLineProperty::OwnerSet()
{
    COV_StyleLine* style = m_owner ? m_owner->GetStyle() : nullptr;
    if (!style)
        return nullptr;
    COV_StyleSet* set = style->GetStyleSet();
    style->Release();
    return set;
}

void CStyleLineProperty::BindMarkers(CKOR* kor)
{
    m_start->BindStyle(kor);
    m_end->BindStyle(kor);
}

int CStyleLineProperty::Serialize(void* buffer, int read, int param, size_t length)
{
    if (!buffer)
        return kLinePropertyRecordSize;
    if (length < static_cast<size_t>(kLinePropertyRecordSize))
        return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (read) {
        double offset;
        std::memcpy(&offset, bytes, 8);
        if (!std::isfinite(offset))
            return 0;
        // The start marker takes bytes 8 to 43 and the end marker begins at 44. The offset is
        // assigned last, so a failed read leaves it alone, though the start marker may already
        // have been replaced.
        if (!m_start->Serialize(bytes + 8, 1, param, length - 8) ||
            !m_end->Serialize(bytes + 44, 1, param, length - 44))
            return 0;
        m_offset = offset;
        return kLinePropertyRecordSize;
    }
    std::memcpy(bytes, &m_offset, 8);
    if (!m_start->Serialize(bytes + 8, 0, param, length - 8) || !m_end->Serialize(bytes + 44, 0, param, length - 44))
        return 0;
    return kLinePropertyRecordSize;
}

void CStyleLineProperty::Reset()
{
    m_offset = 0.0;
    m_start->Reset();
    m_end->Reset();
}

void CStyleLineProperty::Scale(double factor)
{
    m_offset *= factor;
    m_start->SetSize(m_start->GetSize() * factor);
    m_end->SetSize(m_end->GetSize() * factor);
}

// Degrees, counterclockwise when y grows downwards: from 0, 0 to 0, -10 gives 90 and to 0, 10
// gives -90. Equal points have no direction and give 0.
double CStyleLineProperty::DirectionAngle(double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1, dy = y2 - y1;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0)
        return 0.0;
    const double a = std::acos(std::clamp(dx / len, -1.0, 1.0)) * 180.0 / M_PI;
    return dy < 0 ? a : -a;
}

// Walks `s` along the line from its start, or from its end when `backwards`. On 0, 0 - 10, 0 - 10,
// 10 with s = 12 the first segment uses up 10 and t = 0.2 on the second gives 10, 2; backwards it
// gives 8, 0. A line no longer than `s` gives the end the walk began at.
ov::POINT CStyleLineProperty::PointAlong(const ov::POINT* points, int count, double s, bool backwards)
{
    auto at = [&](int i) -> const ov::POINT& { return backwards ? points[count - 1 - i] : points[i]; };
    const ov::POINT first = at(0);
    double before = 0.0;
    for (int i = 0; i + 1 < count; ++i) {
        const ov::POINT& a = at(i);
        const ov::POINT& b = at(i + 1);
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        const double len = std::sqrt(dx * dx + dy * dy);
        if (len == 0)
            continue;
        if (before + len > s) {
            const double t = (s - before) / len;
            return {ov::RoundMarker(a.x + dx * t), ov::RoundMarker(a.y + dy * t)};
        }
        before += len;
    }
    return first;
}

void CStyleLineProperty::DrawMarkers(Ckor_MemoryDC* dc, const ov::POINT* points, int count, double sizeFactor)
{
    if (!points || count < 1)
        return;
    const ov::POINT& p0 = points[0];
    const ov::POINT& pn = points[count - 1];
    if (m_start->PeekMarkerStyle()) {
        double angle = 0.0;
        // The first point that differs from p0 sets the direction, so repeated points at the start
        // do not turn the marker to 0. A line of a single place keeps angle 0.
        for (int i = 1; i < count; ++i)
            if (points[i].x != p0.x || points[i].y != p0.y) {
                angle = DirectionAngle(p0.x, p0.y, points[i].x, points[i].y);
                break;
            }
        const double size = m_start->GetSize() * sizeFactor;
        // The marker is placed half its scaled size in from the end of the line.
        const ov::POINT at = PointAlong(points, count, size / 2, false);
        m_start->DrawSized(dc, at.x, at.y, angle, size);
    }
    if (m_end->PeekMarkerStyle()) {
        double angle = 0.0;
        for (int i = count - 2; i >= 0; --i)
            if (points[i].x != pn.x || points[i].y != pn.y) {
                // Measured towards the last point, so the end marker is turned along the line's
                // run, as the start marker is.
                angle = DirectionAngle(points[i].x, points[i].y, pn.x, pn.y);
                break;
            }
        const double size = m_end->GetSize() * sizeFactor;
        const ov::POINT at = PointAlong(points, count, size / 2, true);
        m_end->DrawSized(dc, at.x, at.y, angle, size);
    }
}

void CStyleLineProperty::OffsetPolylineBy(ov::POINT* points, int count, double d)
{
    if (!points || count < 2)
        return;
    // Runs of equal points move together; the offsets come from the original points.
    std::vector<int> firsts;   // index of the first point of each run
    firsts.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        if (i == 0 || points[i].x != points[i - 1].x || points[i].y != points[i - 1].y)
            firsts.push_back(i);
    const size_t runs = firsts.size();
    // If all points coincide there is no direction to offset along, and they stay where they are.
    if (runs < 2)
        return;
    std::vector<double> nx(runs - 1), ny(runs - 1);
    for (size_t s = 0; s + 1 < runs; ++s) {
        const ov::POINT& a = points[firsts[s]];
        const ov::POINT& b = points[firsts[s + 1]];
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        // Neighbouring runs differ in position, so the length is not 0 and the divisions below
        // hold.
        const double len = std::sqrt(dx * dx + dy * dy);
        nx[s] = dy / len;
        ny[s] = -dx / len;
    }
    std::vector<int> ox(runs), oy(runs);
    ox[0] = RoundOffset(d * nx[0]);
    oy[0] = RoundOffset(d * ny[0]);
    for (size_t v = 1; v + 1 < runs; ++v) {
        // An inner corner moves to where the two shifted segments meet: d * (n1 + n2) / (1 + n1 ·
        // n2). For 0, 0 - 10, 0 - 10, 10 and d = 2 the normals are 0, -1 and 1, 0, so e = 1 and
        // the corner moves by 2, -2 to 12, -2.
        const double e = 1.0 + nx[v - 1] * nx[v] + ny[v - 1] * ny[v];
        // Where the line doubles back the normals cancel and e nears 0, so there is no meeting
        // point. The corner is moved along the line instead: 0, 0 - 10, 0 - 0, 0 with d = 2 turns
        // at 12, 0.
        if (std::fabs(e) <= 1e-6) {
            ox[v] = RoundOffset(d * ny[v]);
            oy[v] = -RoundOffset(d * nx[v]);
        } else {
            ox[v] = RoundOffset(d * (nx[v - 1] + nx[v]) / e);
            oy[v] = RoundOffset(d * (ny[v - 1] + ny[v]) / e);
        }
    }
    ox[runs - 1] = RoundOffset(d * nx[runs - 2]);
    oy[runs - 1] = RoundOffset(d * ny[runs - 2]);
    for (size_t r = 0; r < runs; ++r) {
        // A run ends where the next one begins, the last one at `count`.
        const int end = r + 1 < runs ? firsts[r + 1] : count;
        for (int i = firsts[r]; i < end; ++i) {
            points[i].x = AddSat(points[i].x, ox[r]);
            points[i].y = AddSat(points[i].y, oy[r]);
        }
    }
}
