// The hash item and the marker item: elements repeated at the dash centres of a template.

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "display/MemoryDC.h"
#include "platform/ByteIO.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleLineItem.h"
#include "styles/StyleMarkerItem.h"
#include "styles/StyleObject.h"
#include "styles/StyleSet.h"
#include "styles/StyleSlot.h"

namespace {

// The set of the item's owning style, or null (no owner, or a style that lost its set).
COV_StyleSet* SetOf(CStyleLineItem* item)
{
    // GetStyle hands out a counted reference, so it is given back as soon as the set has been
    // read. The set is returned without taking a reference on it here.
    COV_StyleLine* style = item->GetStyle();
    if (!style)
        return nullptr;
    COV_StyleSet* set = style->GetStyleSet();
    style->Release();
    return set;
}

// The surface widened by how far an element reaches from its centre.
ov::PlaceClip SurfaceClip(Ckor_MemoryDC* dc, double reach)
{
    // Without a surface or bitmap info both sides count as 0, which leaves a box of `reach` around
    // the origin. The sides are made absolute because a bitmap header may carry a negative height.
    // A surface of 800 by 600 with a reach of 27 gives a box from -27, -27 to 827, 627.
    const ov::BITMAPINFO* info = dc ? dc->GetBitmapInfo() : nullptr;
    const double w = info ? std::abs(double(info->bmiHeader.biWidth)) : 0.0;
    const double h = info ? std::abs(double(info->bmiHeader.biHeight)) : 0.0;
    return {-reach, -reach, w + reach, h + reach};
}

// How deep this thread is inside hash marks drawn by hash line styles.
thread_local int t_hashDepth = 0;

// Counts one level for as long as it lives, so the depth drops again whichever way the block is
// left. Copying is barred since a copy would count down without having counted up.
struct HashNesting {
    HashNesting() { ++t_hashDepth; }
    ~HashNesting() { --t_hashDepth; }
    HashNesting(const HashNesting&) = delete;
    HashNesting& operator=(const HashNesting&) = delete;
};

// Reads the tail shared by hash and marker records: template, property and the flag byte.
bool SerializeTail(CStyleLineTemplate& tmpl, CStyleLineProperty& property, bool flag, uint8_t* at, int read,
                   int param, size_t length)
{
    // The flag byte follows the two records, hence the 1. Testing the sum first means that a
    // record that is too short touches neither the template nor the property, and that the
    // subtraction below cannot wrap.
    if (length < static_cast<size_t>(kLineTemplateRecordSize + kLinePropertyRecordSize + 1))
        return false;
    if (!tmpl.Serialize(at, read, param, length) ||
        !property.Serialize(at + kLineTemplateRecordSize, read, param, length - kLineTemplateRecordSize))
        return false;
    if (!read)
        at[kLineTemplateRecordSize + kLinePropertyRecordSize] = flag ? 1 : 0;
    return true;
}

// The widest of the item, its end markers and the placed style counts, not their sum. The offset
// moves the line to one side, so a band centred on the unshifted line must grow by twice the
// offset, whatever its sign: width 2, a marker of 5 and an offset of -3 give 5 + 6 = 11.
double MaxStyleWidth(double w, CStyleLineProperty* property, COV_StyleObject* own)
{
    for (CLineMarker* marker : {property->Start(), property->End()})
        if (COV_StyleMarker* style = marker->PeekMarkerStyle())
            w = std::max(w, static_cast<double>(style->GetWidth()));
    if (own)
        w = std::max(w, static_cast<double>(own->GetWidth()));
    return w + 2 * std::fabs(property->GetOffset());
}

// Takes a reference on `style` and lets go of the one `slot` held.
template <class Style>
void HoldIn(Style*& slot, Style* style)
{
    // The new reference is taken before the old one is dropped: when both are the same style,
    // releasing first could end it while it is still wanted.
    if (style)
        style->AddRef();
    Style* old = slot;
    slot = style;
    if (old)
        old->Release();
}

// What the hash and marker items share: the style whose elements they place, held through
// `hold`, and the line property of their offset and end markers.

// The set's instance of `style` (null: none) is held, when the item's style has a set.
template <class Style, class Hold>
void HoldFromSet(CStyleLineItem* item, Style* style, Hold hold)
{
    // Without a set nothing changes, even when `style` is null, so the item keeps what it held.
    COV_StyleSet* set = SetOf(item);
    if (!set)
        return;
    // What the set answers is held, which need not be the instance offered. A null `style`, or
    // null as the answer, empties the slot. `hold` takes its own reference, so none is taken here.
    COV_StyleObject* answer = style ? set->AddStyle(style) : nullptr;
    hold(answer ? ov::SlotKind<Style>::Typed(answer) : nullptr);
    item->Update();
}

// The caller receives a reference of its own and must release it; null passes through.
template <class Style>
Style* Referenced(Style* style)
{
    if (style)
        style->AddRef();
    return style;
}

// Binds the end markers and, when the item holds no style, the one its record named.
template <class Style, class Hold>
void BindPlaced(CStyleLineItem* item, Style* held, CStyleLineProperty* property, ov::GUID& pending, CKOR* kor,
                Hold hold)
{
    if (held)
        return;
    property->BindMarkers(kor);
    if (pending.IsNull())
        return;
    // Leaving here keeps `pending`, so a later call can still resolve the id once the owning style
    // belongs to a set. After the lookup the id is cleared, whatever was found.
    COV_StyleSet* set = SetOf(item);
    if (!set)
        return;
    ov::BindSlotStyle<Style>(set, kor, &pending, hold);
    pending = ov::GUID{};
}

// A style removed from its set gives way to the manager's default of the kind (`set` holds it).
template <class Style, class Set>
void ReplaceRemovedStyle(Style* held, Ckor_MemoryDC* dc, Set set)
{
    if (!held || !held->IsRemoved())
        return;
    // DefaultStyleOf hands over a reference, which is given back after `set` has taken its own.
    // With no default the removed style stays held. `held` must not be used after `set`, which may
    // have released the last reference to it.
    Style* def = ov::DefaultStyleOf<Style>(dc ? dc->GetKor() : nullptr);
    if (!def)
        return;
    set(def);
    def->Release();
}

}  // namespace

// --- Hash item --------------------------------------------------------------------------------------

CStyleLineItemHash::CStyleLineItemHash(COV_StyleLine* owner, uint32_t c, double w, uint32_t f,
                                       COV_StyleLine* hashStyle, double angle, double hashWidth, double offset)
    : CStyleLinePatternItem(owner, OV_LINE_ITEM_HASH, c, w, f, offset)
    , m_angle(angle)
    , m_hashWidth(hashWidth)
{
    // The base has stored the owner by now, and SetLineStyle needs it to reach the set. When there
    // is no set, SetLineStyle returns before its own Update, so the constructor calls Update
    // itself.
    SetLineStyle(hashStyle);
    Update();
}

CStyleLineItemHash::CStyleLineItemHash(COV_StyleLine* owner, uint32_t c, double w, uint32_t f, double offset)
    : CStyleLinePatternItem(owner, OV_LINE_ITEM_HASH, c, w, f, offset)
    , m_angle(0.0)
    , m_hashWidth(0.0)
{
    Update();
}

CStyleLineItemHash::CStyleLineItemHash(COV_StyleLine* owner, CStyleLineItemHash& source)
    : COV_StyleLineItem()
    , CStyleLinePatternItem(owner, source)
    , m_angle(source.m_angle)
    , m_hashWidth(source.m_hashWidth)
{
    // The style goes through the new owner's set instead of being copied as a pointer, so a clone
    // made for another set holds that set's instance. An owner without a set does not take the
    // style over.
    SetLineStyle(source.m_hashStyle);
    Update();
}

// The frame's destructor ends the property.
CStyleLineItemHash::~CStyleLineItemHash()
{
    // With m_teardown set the style is not touched at all, so it may already have ended before the
    // item does.
    if (m_hashStyle && !m_teardown)
        m_hashStyle->Release();
}

COV_StyleLineItem* CStyleLineItemHash::Clone(COV_StyleLine* owner)
{
    // A failed allocation gives null instead of an exception, so callers have to test the result.
    return new (std::nothrow) CStyleLineItemHash(owner, *this);
}

void CStyleLineItemHash::Hold(COV_StyleLine* style)
{
    HoldIn(m_hashStyle, style);
}

void CStyleLineItemHash::SetLineStyle(COV_StyleLine* style)
{
    HoldFromSet(this, style, [this](COV_StyleLine* held) { Hold(held); });
}

COV_StyleLine* CStyleLineItemHash::GetLineStyle()
{
    return Referenced(m_hashStyle);
}

void CStyleLineItemHash::BindStyle(CKOR* kor)
{
    BindPlaced(this, m_hashStyle, m_property, m_pending, kor, [this](COV_StyleLine* held) { Hold(held); });
}

// The first 16 bytes are left to SerializeBase. Then come the style's id (16 bytes), the angle and
// the mark width (8 bytes each), and from byte 48 the shared tail. A null buffer asks for the
// record size; 0 means failure.
int CStyleLineItemHash::Serialize(CKOR*, void* buffer, int read, int param, size_t length)
{
    if (!buffer)
        return kLineItemHashSize;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (length < static_cast<size_t>(kLineItemHashSize))
        return 0;
    if (read) {
        ov::ByteReader in(bytes + 16, 32);
        ov::GUID guid;
        in.Read(guid);
        const double angle = in.F64();
        const double hashWidth = in.F64();
        // SerializeBase stands last in the chain, so a bad angle or width is refused before the
        // item changes. A failure in the tail comes later, when the style, id, angle and mark
        // width have already been replaced.
        if (!in.Ok() || !std::isfinite(angle) || !std::isfinite(hashWidth) || !SerializeBase(bytes, 1, length))
            return 0;
        // The old style is dropped and only the new id is noted. Turning it into a style needs the
        // owner's set, which is left to BindStyle.
        Hold(nullptr);
        m_pending = guid;
        m_angle = angle;
        m_hashWidth = hashWidth;
        return SerializeTail(m_template, *m_property, false, bytes + 48, 1, param, length - 48) ? kLineItemHashSize
                                                                                               : 0;
    }
    if (!SerializeBase(bytes, 0, length))
        return 0;
    // An item whose style is not bound yet writes the id it was read with, so loading and saving
    // without binding keeps the reference.
    ov::GUID guid = m_pending;
    if (m_hashStyle)
        m_hashStyle->GetGuid(&guid);
    ov::ByteWriter out(bytes + 16, 32);
    out.Write(guid);
    out.F64(m_angle);
    out.F64(m_hashWidth);
    return SerializeTail(m_template, *m_property, m_offsetFlag, bytes + 48, 0, param, length - 48) ? kLineItemHashSize
                                                                                                  : 0;
}

double CStyleLineItemHash::GetWidth()
{
    return MaxStyleWidth(width, m_property, m_hashStyle);
}

void CStyleLineItemHash::Reset()
{
    Hold(nullptr);
    // At 90 degrees the marks stand across the line. The constructor that takes no style starts
    // angle and mark width at 0 instead.
    m_angle = 90.0;
    m_hashWidth = 1.0;
    m_template.Clear();
    m_property->Reset();
}

void CStyleLineItemHash::ReplaceRemoved(Ckor_MemoryDC* dc)
{
    // Going through SetLineStyle brings the default into the owner's set. It also means that an
    // item without a set keeps its removed style and goes on drawing with it.
    ReplaceRemovedStyle(m_hashStyle, dc, [this](COV_StyleLine* def) { SetLineStyle(def); });
}

// Builds the half mark from the line's unit direction and its normal (uy, -ux), which points up
// for a line running right when y grows downwards. Angle 0 lies along the line and 90 across it:
// centre 100, 50, direction 1, 0, w = 10 and angle 90 give the ends 100, 55 and 100, 45.
void CStyleLineItemHash::MarkEnds(double x, double y, double ux, double uy, double w, double angle,
                                  ov::POINT ends[2])
{
    const double a = angle * M_PI / 180.0;
    const double nx = uy, ny = -ux;
    const double hx = (w / 2) * (std::cos(a) * ux + std::sin(a) * nx);
    const double hy = (w / 2) * (std::cos(a) * uy + std::sin(a) * ny);
    // Half away from zero, so a mark stays symmetric about its centre on either side of 0.
    ends[0] = {ov::SatInt(std::round(x - hx)), ov::SatInt(std::round(y - hy))};
    ends[1] = {ov::SatInt(std::round(x + hx)), ov::SatInt(std::round(y + hy))};
}

void CStyleLineItemHash::DrawAt(Ckor_MemoryDC* dc, ov::POINT* points, int count, uint32_t c, double factor)
{
    // Returning here leaves out the end markers too, not just the marks.
    if (!m_hashStyle || !m_template.Patterned() || !points || count < 1)
        return;
    ReplaceRemoved(dc);
    // The slot can be empty after the replacement, when the set gave no instance for the default,
    // so it is tested again.
    if (!m_hashStyle)
        return;
    // Scaling works on a copy, so m_template keeps its own values for the next draw at another
    // factor. The returned `w` serves as the length of a mark, while hashWidth is the width its
    // style is drawn with.
    CStyleLineTemplate tmpl(this, m_template);
    const double w = ScaleAndShift(tmpl, points, count, factor);
    // The mark's own width takes the factor with the item's.
    double hashWidth = m_hashWidth;
    if (factor != 1.0 && !IsWidthFixed())
        hashWidth *= factor;
    // The placed style may hold hash items itself and could lead back to this one. The depth
    // counter ends such a chain at kHashNestingLimit; at that depth only the marks are left out,
    // and the end markers are still drawn.
    if (t_hashDepth < kHashNestingLimit) {
        HashNesting nesting;
        COV_StyleLine* style = m_hashStyle;
        const double angle = m_angle;
        // A mark reaches half its length, and its own style's width (offsets, end markers) about
        // twice the drawing width, from its centre.
        const ov::PlaceClip clip = SurfaceClip(dc, std::fabs(w) / 2 + 2 * std::fabs(hashWidth) + 16);
        ov::PlaceAlongLine(
            points, count, tmpl, w, 0.0,
            [&](double x, double y, double ux, double uy) {
                ov::POINT ends[2];
                MarkEnds(x, y, ux, uy, w, angle, ends);
                style->DrawSegmentScaled(dc, ends[0].x, ends[0].y, ends[1].x, ends[1].y, c, hashWidth);
            },
            &clip);
    }
    m_property->DrawMarkers(dc, points, count, factor);
}

// --- Marker item ------------------------------------------------------------------------------------

CStyleLineItemMarker::CStyleLineItemMarker(COV_StyleLine* owner)
    : CStyleLinePatternItem(owner, OV_LINE_ITEM_MARKER, 0, 1.0, 0, 0.0)
{
    Update();
}

CStyleLineItemMarker::CStyleLineItemMarker(COV_StyleLine* owner, uint32_t c, double w, uint32_t f, double offset)
    : CStyleLinePatternItem(owner, OV_LINE_ITEM_MARKER, c, w, f, offset)
{
    Update();
}

CStyleLineItemMarker::CStyleLineItemMarker(COV_StyleLine* owner, uint32_t c, double w, uint32_t f,
                                           COV_StyleMarker* markerStyle, double angle, double offset)
    : CStyleLinePatternItem(owner, OV_LINE_ITEM_MARKER, c, w, f, offset)
    , m_angle(angle)
{
    SetMarkerStyle(markerStyle);
    Update();
}

CStyleLineItemMarker::CStyleLineItemMarker(COV_StyleLine* owner, CStyleLineItemMarker& source)
    : COV_StyleLineItem()
    , CStyleLinePatternItem(owner, source)
    , m_angle(source.m_angle)
{
    SetMarkerStyle(source.m_markerStyle);
    Update();
}

// The frame's destructor ends the property.
CStyleLineItemMarker::~CStyleLineItemMarker()
{
    if (m_markerStyle && !m_teardown)
        m_markerStyle->Release();
}

COV_StyleLineItem* CStyleLineItemMarker::Clone(COV_StyleLine* owner)
{
    return new (std::nothrow) CStyleLineItemMarker(owner, *this);
}

void CStyleLineItemMarker::Hold(COV_StyleMarker* style)
{
    HoldIn(m_markerStyle, style);
}

void CStyleLineItemMarker::SetMarkerStyle(COV_StyleMarker* style)
{
    HoldFromSet(this, style, [this](COV_StyleMarker* held) { Hold(held); });
}

COV_StyleMarker* CStyleLineItemMarker::GetMarkerStyle()
{
    return Referenced(m_markerStyle);
}

void CStyleLineItemMarker::BindStyle(CKOR* kor)
{
    BindPlaced(this, m_markerStyle, m_property, m_pending, kor, [this](COV_StyleMarker* held) { Hold(held); });
}

// Laid out like the hash record but with a single number: the id at byte 16, the angle at byte 32
// and the tail at byte 40. The angle is checked before SerializeBase changes the item.
int CStyleLineItemMarker::Serialize(CKOR*, void* buffer, int read, int param, size_t length)
{
    if (!buffer)
        return kLineItemMarkerSize;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (length < static_cast<size_t>(kLineItemMarkerSize))
        return 0;
    if (read) {
        ov::ByteReader in(bytes + 16, 24);
        ov::GUID guid;
        in.Read(guid);
        const double angle = in.F64();
        if (!in.Ok() || !std::isfinite(angle) || !SerializeBase(bytes, 1, length))
            return 0;
        Hold(nullptr);
        m_pending = guid;
        m_angle = angle;
        return SerializeTail(m_template, *m_property, false, bytes + 40, 1, param, length - 40) ? kLineItemMarkerSize
                                                                                               : 0;
    }
    if (!SerializeBase(bytes, 0, length))
        return 0;
    ov::GUID guid = m_pending;
    if (m_markerStyle)
        m_markerStyle->GetGuid(&guid);
    ov::ByteWriter out(bytes + 16, 24);
    out.Write(guid);
    out.F64(m_angle);
    return SerializeTail(m_template, *m_property, m_offsetFlag, bytes + 40, 0, param, length - 40)
               ? kLineItemMarkerSize
               : 0;
}

double CStyleLineItemMarker::GetWidth()
{
    return MaxStyleWidth(width, m_property, m_markerStyle);
}

void CStyleLineItemMarker::Reset()
{
    Hold(nullptr);
    m_angle = 0.0;
    m_template.Clear();
    m_property->Reset();
}

void CStyleLineItemMarker::ReplaceRemoved(Ckor_MemoryDC* dc)
{
    ReplaceRemovedStyle(m_markerStyle, dc, [this](COV_StyleMarker* def) { SetMarkerStyle(def); });
}

// Turns the unit direction into degrees, counterclockwise when y grows downwards, and adds the
// item's own angle. The clamp keeps acos from giving NaN when rounding pushes ux past 1. Direction
// 0.6, 0.8 with an item angle of 10 gives -53.13 + 10 = -43.13.
double CStyleLineItemMarker::PlacementAngle(double ux, double uy, double itemAngle)
{
    double a = std::acos(std::clamp(ux, -1.0, 1.0)) * 57.29577951308232;
    if (uy > 0)
        a = -a;
    return a + itemAngle;
}

void CStyleLineItemMarker::DrawAt(Ckor_MemoryDC* dc, ov::POINT* points, int count, uint32_t c, double factor)
{
    if (!m_markerStyle || !m_template.Patterned() || !points || count < 1)
        return;
    ReplaceRemoved(dc);
    if (!m_markerStyle)
        return;
    CStyleLineTemplate tmpl(this, m_template);
    const double size = ScaleAndShift(tmpl, points, count, factor);
    COV_Graphics* g = dc ? dc->GetGraphics() : nullptr;
    // Without an active painter only the stamping is skipped; the end markers below are still
    // asked to draw.
    if (g && g->isActive()) {
        COV_StyleMarker* marker = m_markerStyle;
        const int dpi = g->Image().logicalDpiY() > 0 ? g->Image().logicalDpiY() : 96;
        // Converts the size from points to pixels, 72 points to the inch: size 12 at 96 dpi gives
        // 16.
        const double k = dpi * size / 72.0;
        // The marker's own width is added to the spacing as it is, in points.
        const double extra = marker->GetWidth();
        // Rendered once per call into a stamp, which every position then draws turned.
        const ov::POINT origin{0, 0};
        ov::RECT r1{}, r2{};
        marker->GetBoundRect(&r1, dc, &origin, 0, size, false, false);
        marker->GetBoundRect(&r2, dc, &origin, 0, size, true, false);
        // The sides are computed in 64 bits, as the difference of two saturated int edges can
        // overflow an int.
        const int64_t w1 = int64_t{r1.right} - r1.left, h1 = int64_t{r1.bottom} - r1.top;
        const int64_t w2 = int64_t{r2.right} - r2.left, h2 = int64_t{r2.bottom} - r2.top;
        // An empty rectangle has nothing to stamp, and the side limit bounds the memory one stamp
        // can take.
        if (w2 > 0 && h2 > 0 && w2 <= kLineStampMaxSide && h2 <= kLineStampMaxSide) {
            // The centre of r1, measured from the left edge of r2, since r2 gives the stamp its
            // size. With r1 from -5 to 5 and r2 from -7 to 7 this is 5 + 7 - 5 = 7.
            const int cx = static_cast<int>(w1 / 2 - r2.left + r1.left);
            const int cy = static_cast<int>(h1 / 2 - r2.top + r1.top);
            Ckor_MemoryDC* stamp = Ckor_MemoryDC::CreateMemoryDC(dc->GetKor());
            if (stamp && stamp->CreateObjectMemDC(dc->GetPtrDC(), static_cast<int>(w2), static_cast<int>(h2), 32) >= 0 &&
                stamp->GetBits()) {
                marker->DrawScaled(stamp, cx + 1, cy + 1, c, size, 0.0);
                const ov::BITMAPINFOHEADER& header = stamp->GetBitmapInfo()->bmiHeader;
                // Bitmap rows are padded to whole 32-bit words: 10 pixels of 32 bits give 351 / 32
                // = 10 words, so 40 bytes.
                const int stride = ((header.biBitCount * header.biWidth + 31) / 32) * 4;
                // The surface's rows run bottom-up: the stamp is made upright once, and drawn
                // under the target's flip like everything else.
                const QImage upright = QImage(stamp->GetBits(), header.biWidth, header.biHeight, stride,
                                              QImage::Format_ARGB32)
                                           .mirrored(false, true)
                                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
                const QTransform base = g->worldTransform();
                const double itemAngle = m_angle;
                // Half the diagonal of a centred stamp is at most about 0.71 of its longer side,
                // so the full side plus 2 leaves room at any turn.
                const ov::PlaceClip clip = SurfaceClip(dc, static_cast<double>(std::max(w2, h2)) + 2);
                ov::PlaceAlongLine(
                    points, count, tmpl, k, extra,
                    [&](double x, double y, double ux, double uy) {
                        // Qt applies the last call first: the stamp is turned about its centre,
                        // which the draw at -cx, -cy puts on the origin, then moved to x, y, then
                        // taken through the painter's own transform. The angle is negated because
                        // Qt turns clockwise for positive values when y grows downwards.
                        QTransform t;
                        t.translate(x, y);
                        t.rotate(-PlacementAngle(ux, uy, itemAngle));
                        g->setWorldTransform(t * base);
                        g->drawImage(QPointF(-cx, -cy), upright);
                    },
                    &clip);
                // The end markers and later drawing must find the painter's transform as it was
                // before the stamps.
                g->setWorldTransform(base);
            }
            Ckor_MemoryDC::DeleteObject(stamp);
        }
    }
    m_property->DrawMarkers(dc, points, count, factor);
}
