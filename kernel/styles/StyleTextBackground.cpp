// Text backgrounds: the marker and polygon boxes under a text style's text.

#include "styles/StyleTextBackground.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <QString>

#include <new>

#include "display/MemoryDC.h"
#include "platform/ByteIO.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleMarkerItem.h"
#include "styles/StyleRecordFields.h"
#include "styles/StyleSet.h"
#include "styles/StyleSlot.h"

// --- Base ------------------------------------------------------------------------------------------

CStyleTextBgrd::CStyleTextBgrd(COV_StyleTextProperties* owner, int type)
    : m_type(type)
    , m_owner(owner)
{
}

CStyleTextBgrd::~CStyleTextBgrd() = default;

// The flag has to be stored before the delete, because the derived destructor reads it to decide
// whether to release the held style. The object is gone when this returns, so the caller must drop
// its pointer.
void CStyleTextBgrd::DestroyBgrd(bool teardown)
{
    m_teardown = teardown;
    delete this;
}

// The type word is tested first, then a dynamic_cast crosses to the interface, which is a sibling
// base joined only through a virtual base, so a static_cast cannot do it. A plain CStyleTextBgrd
// built with the marker type still yields null.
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
        // The type is fixed at construction, so reading only checks that the word matches and
        // stores nothing.
        if (!in.Ok() || type != m_type)
            return 0;
        return 4;
    }
    ov::ByteWriter out(buffer, length);
    return out.I32(m_type) ? 4 : 0;
}

// The base has nothing to draw. Derived backgrounds override this one method, and Draw reaches
// them through it.
void CStyleTextBgrd::DrawScaled(Ckor_MemoryDC*, int, int, const QString&, const QFont*, const COV_StringFormat*,
                                double)
{
}

void CStyleTextBgrd::Draw(Ckor_MemoryDC* dc, int x, int y, const QString& text, const QFont* font,
                          const COV_StringFormat* format)
{
    DrawScaled(dc, x, y, text, font, format, 1.0);
}

COV_StyleSet* CStyleTextBgrd::OwnerSet()
{
    COV_StyleText* owner = m_owner ? m_owner->GetOwner() : nullptr;
    if (!owner)
        return nullptr;
    COV_StyleSet* set = owner->GetStyleSet();
    // GetOwner added a reference, so it is given back on this path; the set is returned as a bare
    // pointer.
    owner->Release();
    return set;
}

bool CStyleTextBgrd::OwnerLeftSet()
{
    COV_StyleText* owner = m_owner ? m_owner->GetOwner() : nullptr;
    if (!owner)
        return false;
    // HasLeftSet belongs to the implementation class, not the text interface, hence the cast. An
    // owner of another class counts as not having left.
    const auto* style = dynamic_cast<const CStyleObject*>(owner);
    const bool left = style && style->HasLeftSet();
    owner->Release();
    return left;
}

// --- Backgrounds with a style -----------------------------------------------------------------------

template <class Self, class Style, class Values>
CStyleTextBgrdStyled<Self, Style, Values>::CStyleTextBgrdStyled(COV_StyleTextProperties* owner, int type)
    : CStyleTextBgrd(owner, type)
{
}

template <class Self, class Style, class Values>
CStyleTextBgrdStyled<Self, Style, Values>::~CStyleTextBgrdStyled()
{
    // In a teardown the pointer is simply abandoned, without touching the style.
    if (m_style && !m_teardown)
        m_style->Release();
}

template <class Self, class Style, class Values>
COV_StyleTextBgrd* CStyleTextBgrdStyled<Self, Style, Values>::Clone(COV_StyleTextProperties* owner)
{
    auto* copy = new (std::nothrow) Self(owner);
    if (!copy)
        return nullptr;
    copy->m_values = m_values;
    // Registered in the copy's own set.
    if (Style* style = PeekStyle()) {
        // The copy takes its own hold through SetStyle, so the reference from PeekStyle is
        // released right after.
        copy->SetStyle(style);
        style->Release();
    }
    return copy;
}

template <class Self, class Style, class Values>
void CStyleTextBgrdStyled<Self, Style, Values>::Hold(Style* style)
{
    ov::ReplaceSlotStyle(m_lock, m_style, style);
}

template <class Self, class Style, class Values>
Style* CStyleTextBgrdStyled<Self, Style, Values>::PeekStyle()
{
    return ov::PeekSlotStyle(m_lock, m_style);
}

template <class Self, class Style, class Values>
void CStyleTextBgrdStyled<Self, Style, Values>::SetStyle(Style* style)
{
    // The owner is queried while the arguments are evaluated, before the helper receives the lock.
    ov::HoldSlotStyle(m_lock, m_style, style, OwnerSet(), OwnerLeftSet(), &ov::SlotKind<Style>::Typed);
}

template <class Self, class Style, class Values>
void CStyleTextBgrdStyled<Self, Style, Values>::SetGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    // Only records the GUID; BindStyle resolves it later, and ignores it while a style is already
    // held.
    m_guid = CStyleObject::GuidFromWords(w0, w1, w2, w3);
}

template <class Self, class Style, class Values>
void CStyleTextBgrdStyled<Self, Style, Values>::BindStyle(CKOR* kor)
{
    {
        // The guard covers just this test. Binding calls back into Hold, which works with the same
        // non-recursive mutex, so keeping it locked further down could deadlock.
        std::lock_guard guard(m_lock);
        if (m_style || m_guid.IsNull())
            return;
    }
    COV_StyleSet* set = OwnerSet();
    // Without a set the GUID stays pending, so a later call can try again.
    if (!set)
        return;
    ov::BindSlotStyle<Style>(set, kor, &m_guid, [this](Style* style) { Hold(style); });
    // The GUID is spent after one attempt; another bind does nothing until SetGuid or a read
    // supplies a new one.
    m_guid = ov::GUID{};
}

template <class Self, class Style, class Values>
int CStyleTextBgrdStyled<Self, Style, Values>::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    // The size is the type word, the values and a 16-byte GUID: 4 + (8 + 4 + 8 + 4) + 16 = 44 for
    // a marker, 4 + (4 + 5 × 8) + 16 = 64 for a polygon. Adding a field to Values changes this
    // constant too.
    if (!buffer)
        return Values::kRecord;
    if (!read) {
        // The held style's GUID, else the one read and not yet bound.
        ov::GUID guid = m_guid;
        if (Style* held = PeekStyle()) {
            guid = ov::GUID{};
            held->GetGuid(&guid);
            held->Release();
        }
        ov::ByteWriter out(buffer, length);
        out.I32(m_type);
        m_values.Fields(ov::RecordFieldWriter{out});
        out.Write(guid);
        if (!out.Ok())
            return 0;
        m_guid = ov::GUID{};
        return Values::kRecord;
    }
    ov::ByteReader in(buffer, length);
    const int32_t type = in.I32();
    // Everything is read into locals, so a refused record leaves the current values, style and
    // GUID untouched.
    Values values;
    values.Fields(ov::RecordFieldReader{in});
    ov::GUID guid{};
    in.Read(guid);
    // A record that claims another type than the one announced before it would be written back
    // under that announcement with the wrong length.
    if (!in.Ok() || type != m_type || !ov::AllFieldsFinite(values))
        return 0;
    m_values = values;
    m_guid = guid;
    // The old style must go, since BindStyle returns early while one is held and the GUID just
    // read would never be resolved.
    Hold(nullptr);
    return Values::kRecord;
}

template <class Self, class Style, class Values>
Style* CStyleTextBgrdStyled<Self, Style, Values>::TakeStyle(Ckor_MemoryDC* dc)
{
    Style* style = PeekStyle();
    // A background with no style stays without one; the default replaces only a style marked as
    // removed.
    if (!style || !style->IsRemoved())
        return style;
    Style* def = ov::DefaultStyleOf<Style>(dc ? dc->GetKor() : nullptr);
    // With no default available the removed style is still returned, with its reference.
    if (!def)
        return style;
    style->Release();
    SetStyle(def);
    def->Release();
    // Peeked afresh because the set may register another object than the default passed in. The
    // swap is lasting: later draws and records use the replacement.
    return PeekStyle();
}

// The template's bodies live in this source and the header declares these instantiations extern,
// so a new kind of styled background needs its own line here.
template class CStyleTextBgrdStyled<CStyleTextBgrdMarker, COV_StyleMarker, TextBgrdMarkerValues>;
template class CStyleTextBgrdStyled<CStyleTextBgrdPolygon, COV_StylePolygon, TextBgrdPolygonValues>;

// --- Marker ----------------------------------------------------------------------------------------

CStyleTextBgrdMarker::CStyleTextBgrdMarker(COV_StyleTextProperties* owner)
    : CStyleTextBgrdStyled(owner, OV_TEXT_BGRD_MARKER)
{
}

// Converts pixels to points: a height of 32 at 96 dpi gives 32 × 72 ÷ 96 = 24. The height loses
// its fraction first, so 15.9 counts as 15 and gives 11.
double CStyleTextBgrdMarker::AutoSize(double boxHeight, int dpi)
{
    return ov::TextMulDiv(ov::SatInt(boxHeight), 72, dpi);
}

void CStyleTextBgrdMarker::DrawScaled(Ckor_MemoryDC* dc, int x, int y, const QString& text, const QFont* font,
                                      const COV_StringFormat* format, double scale)
{
    COV_StyleMarker* style = TakeStyle(dc);
    if (!style)
        return;
    double size = m_values.size;
    // Auto size needs both font and format to measure the text; if either is null the stored size
    // is used.
    if (m_values.autoSize && font && format)
        size = AutoSize(ov::TextBox(*font, text, *format, QPointF(0, 0)).height(), ov::SurfaceDpiY(dc));
    style->DrawScaled(dc, x, y, m_values.colour, size * scale, m_values.angle);
    style->Release();
}

// --- Polygon ---------------------------------------------------------------------------------------

CStyleTextBgrdPolygon::CStyleTextBgrdPolygon(COV_StyleTextProperties* owner)
    : CStyleTextBgrdStyled(owner, OV_TEXT_BGRD_POLYGON)
{
}

// Margins push outward, so left and top are subtracted and right and bottom added. A 100 × 20 box
// at (-50, -10) with margins of 5 at scale 2 gives corners from (-60, -20) to (60, 20). The box
// itself is not scaled.
void CStyleTextBgrdPolygon::Corners(double left, double top, double width, double height, double scale,
                                    ov::POINT out[4]) const
{
    const int x0 = ov::SatInt(left - m_values.left * scale);
    const int y0 = ov::SatInt(top - m_values.top * scale);
    const int x1 = ov::SatInt(left + width + m_values.right * scale);
    const int y1 = ov::SatInt(top + height + m_values.bottom * scale);
    out[0] = {x0, y0};
    out[1] = {x1, y0};
    out[2] = {x1, y1};
    out[3] = {x0, y1};
}

void CStyleTextBgrdPolygon::DrawScaled(Ckor_MemoryDC* dc, int, int, const QString& text, const QFont* font,
                                       const COV_StringFormat* format, double scale)
{
    // Tested before TakeStyle so that this return has no reference to release.
    if (!font || !format)
        return;
    COV_StylePolygon* style = TakeStyle(dc);
    if (!style)
        return;
    // Measured at (0, 0) because the painter's frame already sits at the text's origin; the device
    // anchor is therefore unused here.
    const QRectF box = ov::TextBox(*font, text, *format, QPointF(0, 0));
    ov::POINT corners[4];
    Corners(box.left(), box.top(), box.width(), box.height(), scale, corners);
    style->DrawPolygonEx(dc, corners, 4, corners, 4, m_values.colour, m_values.width * scale, nullptr);
    style->Release();
}
