// Text backgrounds: the marker and polygon boxes under a text style's text.

#include "styles/StyleTextBackground.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <QString>

#include <cmath>
#include <new>

#include "display/MemoryDC.h"
#include "platform/ByteIO.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleMarkerItem.h"
#include "styles/StyleSet.h"
#include "styles/StyleSlot.h"

namespace {

bool AllFinite(std::initializer_list<double> values)
{
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// What the marker and polygon backgrounds share: a slot of one style under a lock, named by
// GUID in records until the set binds it.

// The GUID a record stores: the held style's (`held`, with a reference, is let go of), else the
// one read and not yet bound.
ov::GUID GuidToStore(COV_StyleObject* held, const ov::GUID& pending)
{
    ov::GUID guid = pending;
    if (held) {
        guid = ov::GUID{};
        held->GetGuid(&guid);
        held->Release();
    }
    return guid;
}

// Binds the style the record named when the slot holds none (ov::BindSlotStyle).
template <class Style, class OwnerSet>
void BindNamed(std::mutex& lock, Style*& slot, ov::GUID& guid, CKOR* kor, OwnerSet ownerSet)
{
    {
        std::lock_guard guard(lock);
        if (slot || guid.IsNull())
            return;
    }
    COV_StyleSet* set = ownerSet();
    if (!set)
        return;
    ov::BindSlotStyle<Style>(set, kor, &guid, [&](Style* style) { ov::ReplaceSlotStyle(lock, slot, style); });
    guid = ov::GUID{};
}

// The style a draw uses, with a reference: `get()` gives the held one; a removed one first gives
// way to the manager's default, which `set` holds.
template <class Style, class Get, class Set>
Style* TakeHeld(Ckor_MemoryDC* dc, Get get, Set set)
{
    Style* style = get();
    if (!style || !style->IsRemoved())
        return style;
    Style* def = ov::DefaultStyleOf<Style>(dc ? dc->GetKor() : nullptr);
    if (!def)
        return style;
    style->Release();
    set(def);
    def->Release();
    return get();
}

}  // namespace

// --- Base ------------------------------------------------------------------------------------------

CStyleTextBgrd::CStyleTextBgrd(COV_StyleTextProperties* owner, int type)
    : m_type(type)
    , m_owner(owner)
{
}

CStyleTextBgrd::~CStyleTextBgrd() = default;

void CStyleTextBgrd::DestroyBgrd(bool teardown)
{
    m_teardown = teardown;
    delete this;
}

COV_StyleTextBgrdMarker* CStyleTextBgrd::GetBgrdMarker()
{
    return m_type == OV_TEXT_BGRD_MARKER ? dynamic_cast<COV_StyleTextBgrdMarker*>(this) : nullptr;
}

COV_StyleTextBgrdPolygon* CStyleTextBgrd::GetBgrdPolygon()
{
    return m_type == OV_TEXT_BGRD_POLYGON ? dynamic_cast<COV_StyleTextBgrdPolygon*>(this) : nullptr;
}

COV_StyleTextBgrd* CStyleTextBgrd::Clone(COV_StyleTextProperties* owner)
{
    return new (std::nothrow) CStyleTextBgrd(owner, m_type);
}

int CStyleTextBgrd::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    if (!buffer)
        return 4;
    if (read) {
        ov::ByteReader in(buffer, length);
        const int32_t type = in.I32();
        if (!in.Ok() || type != m_type)
            return 0;
        return 4;
    }
    ov::ByteWriter out(buffer, length);
    return out.I32(m_type) ? 4 : 0;
}

void CStyleTextBgrd::DrawScaled(Ckor_MemoryDC*, int, int, const QString&, const QFont*, const COV_StringFormat*,
                                double)
{
}

COV_StyleSet* CStyleTextBgrd::OwnerSet()
{
    COV_StyleText* owner = m_owner ? m_owner->GetOwner() : nullptr;
    if (!owner)
        return nullptr;
    COV_StyleSet* set = owner->GetStyleSet();
    owner->Release();
    return set;
}

bool CStyleTextBgrd::OwnerLeftSet()
{
    COV_StyleText* owner = m_owner ? m_owner->GetOwner() : nullptr;
    if (!owner)
        return false;
    const auto* style = dynamic_cast<const CStyleObject*>(owner);
    const bool left = style && style->HasLeftSet();
    owner->Release();
    return left;
}

// --- Marker ----------------------------------------------------------------------------------------

CStyleTextBgrdMarker::CStyleTextBgrdMarker(COV_StyleTextProperties* owner)
    : CStyleTextBgrd(owner, OV_TEXT_BGRD_MARKER)
{
}

CStyleTextBgrdMarker::~CStyleTextBgrdMarker()
{
    if (m_style && !m_teardown)
        m_style->Release();
}

COV_StyleTextBgrd* CStyleTextBgrdMarker::Clone(COV_StyleTextProperties* owner)
{
    auto* copy = new (std::nothrow) CStyleTextBgrdMarker(owner);
    if (!copy)
        return nullptr;
    copy->m_colour = m_colour;
    copy->m_size = m_size;
    copy->m_angle = m_angle;
    copy->m_autoSize = m_autoSize;
    if (COV_StyleMarker* style = GetMarkerStyle()) {
        copy->SetMarkerStyle(style);
        style->Release();
    }
    return copy;
}

void CStyleTextBgrdMarker::Hold(COV_StyleMarker* style)
{
    ov::ReplaceSlotStyle(m_lock, m_style, style);
}

COV_StyleMarker* CStyleTextBgrdMarker::GetMarkerStyle()
{
    return ov::PeekSlotStyle(m_lock, m_style);
}

void CStyleTextBgrdMarker::SetMarkerStyle(COV_StyleMarker* style)
{
    ov::HoldSlotStyle(m_lock, m_style, style, OwnerSet(), OwnerLeftSet(), &ov::SlotKind<COV_StyleMarker>::Typed);
}

void CStyleTextBgrdMarker::SetMarkerGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    m_guid = CStyleObject::GuidFromWords(w0, w1, w2, w3);
}

void CStyleTextBgrdMarker::BindStyle(CKOR* kor)
{
    BindNamed(m_lock, m_style, m_guid, kor, [this] { return OwnerSet(); });
}

int CStyleTextBgrdMarker::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    if (!buffer)
        return kTextBgrdMarkerRecord;
    if (!read) {
        const ov::GUID guid = GuidToStore(GetMarkerStyle(), m_guid);
        ov::ByteWriter out(buffer, length);
        out.I32(m_type);
        out.F64(m_angle);
        out.U32(m_colour);
        out.F64(m_size);
        out.I32(m_autoSize);
        out.Write(guid);
        if (!out.Ok())
            return 0;
        m_guid = ov::GUID{};
        return kTextBgrdMarkerRecord;
    }
    ov::ByteReader in(buffer, length);
    const int32_t type = in.I32();
    const double angle = in.F64();
    const uint32_t colour = in.U32();
    const double size = in.F64();
    const int32_t autoSize = in.I32();
    ov::GUID guid{};
    in.Read(guid);
    // A record that claims another type than the one announced before it would be written back
    // under that announcement with the wrong length.
    if (!in.Ok() || type != m_type || !AllFinite({angle, size}))
        return 0;
    m_angle = angle;
    m_colour = colour;
    m_size = size;
    m_autoSize = autoSize;
    m_guid = guid;
    Hold(nullptr);
    return kTextBgrdMarkerRecord;
}

double CStyleTextBgrdMarker::AutoSize(double boxHeight, int dpi)
{
    return ov::TextMulDiv(ov::SatInt(boxHeight), 72, dpi);
}

COV_StyleMarker* CStyleTextBgrdMarker::TakeStyle(Ckor_MemoryDC* dc)
{
    return TakeHeld<COV_StyleMarker>(
        dc, [this] { return GetMarkerStyle(); }, [this](COV_StyleMarker* def) { SetMarkerStyle(def); });
}

void CStyleTextBgrdMarker::DrawScaled(Ckor_MemoryDC* dc, int x, int y, const QString& text, const QFont* font,
                                      const COV_StringFormat* format, double scale)
{
    COV_StyleMarker* style = TakeStyle(dc);
    if (!style)
        return;
    double size = m_size;
    if (m_autoSize && font && format)
        size = AutoSize(ov::TextBox(*font, text, *format, QPointF(0, 0)).height(), ov::SurfaceDpiY(dc));
    style->DrawScaled(dc, x, y, m_colour, size * scale, m_angle);
    style->Release();
}

void CStyleTextBgrdMarker::Draw(Ckor_MemoryDC* dc, int x, int y, const QString& text, const QFont* font,
                                const COV_StringFormat* format)
{
    DrawScaled(dc, x, y, text, font, format, 1.0);
}

// --- Polygon ---------------------------------------------------------------------------------------

CStyleTextBgrdPolygon::CStyleTextBgrdPolygon(COV_StyleTextProperties* owner)
    : CStyleTextBgrd(owner, OV_TEXT_BGRD_POLYGON)
{
}

CStyleTextBgrdPolygon::~CStyleTextBgrdPolygon()
{
    if (m_style && !m_teardown)
        m_style->Release();
}

COV_StyleTextBgrd* CStyleTextBgrdPolygon::Clone(COV_StyleTextProperties* owner)
{
    auto* copy = new (std::nothrow) CStyleTextBgrdPolygon(owner);
    if (!copy)
        return nullptr;
    copy->m_colour = m_colour;
    copy->m_width = m_width;
    copy->m_left = m_left;
    copy->m_top = m_top;
    copy->m_right = m_right;
    copy->m_bottom = m_bottom;
    if (COV_StylePolygon* style = GetPolygonStyle()) {
        copy->SetPolygonStyle(style);
        style->Release();
    }
    return copy;
}

void CStyleTextBgrdPolygon::Hold(COV_StylePolygon* style)
{
    ov::ReplaceSlotStyle(m_lock, m_style, style);
}

COV_StylePolygon* CStyleTextBgrdPolygon::GetPolygonStyle()
{
    return ov::PeekSlotStyle(m_lock, m_style);
}

void CStyleTextBgrdPolygon::SetPolygonStyle(COV_StylePolygon* style)
{
    ov::HoldSlotStyle(m_lock, m_style, style, OwnerSet(), OwnerLeftSet(), &ov::SlotKind<COV_StylePolygon>::Typed);
}

void CStyleTextBgrdPolygon::SetPolygonGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    m_guid = CStyleObject::GuidFromWords(w0, w1, w2, w3);
}

void CStyleTextBgrdPolygon::BindStyle(CKOR* kor)
{
    BindNamed(m_lock, m_style, m_guid, kor, [this] { return OwnerSet(); });
}

int CStyleTextBgrdPolygon::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    if (!buffer)
        return kTextBgrdPolygonRecord;
    if (!read) {
        const ov::GUID guid = GuidToStore(GetPolygonStyle(), m_guid);
        ov::ByteWriter out(buffer, length);
        out.I32(m_type);
        out.U32(m_colour);
        out.F64(m_width);
        out.F64(m_left);
        out.F64(m_top);
        out.F64(m_right);
        out.F64(m_bottom);
        out.Write(guid);
        if (!out.Ok())
            return 0;
        m_guid = ov::GUID{};
        return kTextBgrdPolygonRecord;
    }
    ov::ByteReader in(buffer, length);
    const int32_t type = in.I32();
    const uint32_t colour = in.U32();
    const double width = in.F64();
    const double left = in.F64();
    const double top = in.F64();
    const double right = in.F64();
    const double bottom = in.F64();
    ov::GUID guid{};
    in.Read(guid);
    if (!in.Ok() || type != m_type || !AllFinite({width, left, top, right, bottom}))
        return 0;
    m_colour = colour;
    m_width = width;
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
    m_guid = guid;
    Hold(nullptr);
    return kTextBgrdPolygonRecord;
}

void CStyleTextBgrdPolygon::Corners(double left, double top, double width, double height, double scale,
                                    ov::POINT out[4]) const
{
    const int x0 = ov::SatInt(left - m_left * scale);
    const int y0 = ov::SatInt(top - m_top * scale);
    const int x1 = ov::SatInt(left + width + m_right * scale);
    const int y1 = ov::SatInt(top + height + m_bottom * scale);
    out[0] = {x0, y0};
    out[1] = {x1, y0};
    out[2] = {x1, y1};
    out[3] = {x0, y1};
}

COV_StylePolygon* CStyleTextBgrdPolygon::TakeStyle(Ckor_MemoryDC* dc)
{
    return TakeHeld<COV_StylePolygon>(
        dc, [this] { return GetPolygonStyle(); }, [this](COV_StylePolygon* def) { SetPolygonStyle(def); });
}

void CStyleTextBgrdPolygon::DrawScaled(Ckor_MemoryDC* dc, int, int, const QString& text, const QFont* font,
                                       const COV_StringFormat* format, double scale)
{
    if (!font || !format)
        return;
    COV_StylePolygon* style = TakeStyle(dc);
    if (!style)
        return;
    const QRectF box = ov::TextBox(*font, text, *format, QPointF(0, 0));
    ov::POINT corners[4];
    Corners(box.left(), box.top(), box.width(), box.height(), scale, corners);
    style->DrawPolygonEx(dc, corners, 4, corners, 4, m_colour, m_width * scale, nullptr);
    style->Release();
}

void CStyleTextBgrdPolygon::Draw(Ckor_MemoryDC* dc, int x, int y, const QString& text, const QFont* font,
                                 const COV_StringFormat* format)
{
    DrawScaled(dc, x, y, text, font, format, 1.0);
}
