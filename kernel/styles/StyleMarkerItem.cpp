// Marker items: the common item, the arrow head and the font character. Simple shapes are in
// StyleMarkerSimple.cpp.

#include "styles/StyleMarkerItem.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "display/MemoryDC.h"
#include "platform/Cp1251.h"
#include "styles/StyleEffects.h"
#include "styles/StyleObject.h"
#include "display/ColorRef.h"

namespace ov {

// Converting a double outside the int range is undefined in C++, so such values stop at the
// nearest limit and NaN becomes 0. The rest is cut toward zero: 2.7 gives 2 and -2.7 gives -2.
int SatInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace ov

namespace {

constexpr int kMemoryDpi = 96;

double Fold(double angle)
{
    // The result lies strictly between -360 and 360 and keeps its sign, so -370 becomes -10 and
    // not 350.
    return std::fabs(angle) >= 360.0 ? std::fmod(angle, 360.0) : angle;
}

int PainterDpi(QPainter* painter)
{
    // A painter that is not active has no device. The painter itself must not be null; the draw
    // methods test it before they get here.
    QPaintDevice* device = painter->device();
    return device ? device->logicalDpiY() : kMemoryDpi;
}

bool SideOk(int side)
{
    // The limit also bounds the pixel buffers that DrawLook allocates from the two sides.
    return side > 0 && side <= kMarkerImageMaxSide;
}

// A rectangle that holds both.
void Unite(ov::RECT& r, const ov::RECT& o)
{
    r.left = std::min(r.left, o.left);
    r.top = std::min(r.top, o.top);
    r.right = std::max(r.right, o.right);
    r.bottom = std::max(r.bottom, o.bottom);
}

// The edges are moved in 64 bits and then clamped, because a large margin taken from a rectangle
// near the range limit would overflow 32 bits.
ov::RECT Inflate(const ov::RECT& r, int d)
{
    return {ov::ClampToInt32(int64_t{r.left} - d), ov::ClampToInt32(int64_t{r.top} - d), ov::ClampToInt32(int64_t{r.right} + d),
            ov::ClampToInt32(int64_t{r.bottom} + d)};
}

// The item rectangle of w by h pixels centred on 0, grown by the enabled effects and moved by
// the offset when effects count.
ov::RECT ItemRect(int w, int h, bool withEffects, const Ckor_StyleObjMap& map, double offsetX, double offsetY)
{
    ov::RECT start;
    // The right edge is worked out from the left one and not as w / 2, so an odd size keeps its
    // full width: 11 gives -5..6.
    start.left = -(w / 2);
    start.right = ov::ClampToInt32(int64_t{w} + start.left);
    start.top = -(h / 2);
    start.bottom = ov::ClampToInt32(int64_t{h} + start.top);
    if (!withEffects)
        return start;
    const CStyleEffects effects(&map);
    const CStyleEffects::Params& p = effects.GetParams();
    // Each effect grows the bare rectangle and is then united with the result, so margins do not
    // add up: a box margin of 3 with a glow of 5 widens the rectangle by 5, not 8.
    ov::RECT r = start;
    if (p.shadow) {
        Unite(r, Inflate(start, p.shadowSize));
        // Only the side the shadow moves toward is pushed out, so the shape itself stays covered.
        // From -5..5, a shadow size of 2 gives -7..7, and an x offset of 3 then gives -7..10.
        if (p.shadowOffsetX > 0)
            r.right = ov::ClampToInt32(int64_t{r.right} + p.shadowOffsetX);
        else
            r.left = ov::ClampToInt32(int64_t{r.left} + p.shadowOffsetX);
        // The effects place a positive y offset above the shape.
        if (p.shadowOffsetY > 0)
            r.top = ov::ClampToInt32(int64_t{r.top} - p.shadowOffsetY);
        else
            r.bottom = ov::ClampToInt32(int64_t{r.bottom} - p.shadowOffsetY);
    }
    if (p.box)
        Unite(r, Inflate(start, p.boxMargin));
    if (p.glow)
        Unite(r, Inflate(start, p.glowSize));
    if (p.outline)
        Unite(r, Inflate(start, p.outlineWidth));
    // The offsets are cut to whole pixels in the same way as in DrawLook, so the bounds move
    // exactly as far as the drawn image does.
    const int dx = ov::SatInt(offsetX), dy = ov::SatInt(offsetY);
    return {ov::ClampToInt32(int64_t{r.left} + dx), ov::ClampToInt32(int64_t{r.top} + dy), ov::ClampToInt32(int64_t{r.right} + dx),
            ov::ClampToInt32(int64_t{r.bottom} + dy)};
}

template <typename T>
void Put(uint8_t* out, int offset, T value)
{
    // Record fields sit at unaligned offsets, such as doubles at 4 and 12, so they are copied
    // bytewise; a cast pointer could fault or be undefined there.
    std::memcpy(out + offset, &value, sizeof(T));
}

template <typename T>
T Get(const uint8_t* in, int offset)
{
    T value;
    std::memcpy(&value, in + offset, sizeof(T));
    return value;
}

}  // namespace

ov::RECT CStyleMarkerItem::EffectRect(int w, int h, bool withEffects, const Ckor_StyleObjMap& map, double offsetX,
                                      double offsetY)
{
    return ItemRect(w, h, withEffects, map, offsetX, offsetY);
}

// --- Common item ---------------------------------------------------------------------------------

CStyleMarkerItem::CStyleMarkerItem(COV_StyleMarker* owner, int itemType)
    : m_owner(owner)
{
    // The record fields belong to a base class, so they cannot be named in this constructor's
    // initializer list and are assigned in the body.
    type = itemType;
}

CStyleMarkerItem::CStyleMarkerItem(COV_StyleMarker* owner, int itemType, uint32_t c, double s, double a, uint32_t f,
                                   double ox, double oy)
    : m_owner(owner)
{
    type = itemType;
    colour = c;
    size = s;
    angle = a;
    flags = f;
    offsetX = ox;
    offsetY = oy;
}

// The whole record, effects map included, comes from the source while the owner is the new one.
// The cached extents are not carried over, so the copy measures itself.
CStyleMarkerItem::CStyleMarkerItem(COV_StyleMarker* owner, const CStyleMarkerItem& source)
    : COV_StyleMarkerItem()
    , STYLE_MARKER_ITEM(source)
    , m_owner(owner)
{
}

COV_StyleMarkerItem* CStyleMarkerItem::Clone(COV_StyleMarker* owner)
{
    return new (std::nothrow) CStyleMarkerItem(owner, *this);
}

void CStyleMarkerItem::Release()
{
    // FreeCache has to run before the delete: once the derived part is destroyed, a virtual call
    // would no longer reach its version. The item must have been made with new, and nothing may
    // touch it after this call.
    FreeCache();
    delete this;
}

COV_StyleMarker* CStyleMarkerItem::GetStyle()
{
    // The caller receives a reference of its own and has to release it. The item's own pointer to
    // the style is stored without one, so it does not keep the style alive.
    if (m_owner)
        m_owner->AddRef();
    return m_owner;
}

int CStyleMarkerItem::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    // A null buffer asks for the size only. Otherwise the result is the number of bytes written or
    // consumed, and 0 means failure.
    if (!buffer)
        return kMarkerItemCommonSize + effects.Serialize(nullptr, 0, 0) + TailSize();
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (!read) {
        // The full size is checked before the first byte goes out, so a buffer that is too short
        // is left unwritten.
        const int total = kMarkerItemCommonSize + effects.Serialize(nullptr, 0, 0) + TailSize();
        if (length < static_cast<size_t>(total))
            return 0;
        Put(bytes, 0, colour);
        Put(bytes, 4, size);
        Put(bytes, 12, angle);
        Put(bytes, 20, offsetX);
        Put(bytes, 28, offsetY);
        Put(bytes, 36, reserved);
        Put(bytes, 44, flags);
        const int map = effects.Serialize(bytes + kMarkerItemCommonSize, 0, length - kMarkerItemCommonSize);
        // The map has a variable size, so the place of the kind's own tail depends on what the map
        // reports as written.
        WriteTail(bytes + kMarkerItemCommonSize + map);
        return total;
    }
    if (length < static_cast<size_t>(kMarkerItemCommonSize))
        return 0;
    // Values are first read into locals, and the item is changed only after the checks have
    // passed, so a refused record leaves the common fields as they were.
    const double s = Get<double>(bytes, 4), a = Get<double>(bytes, 12);
    const double ox = Get<double>(bytes, 20), oy = Get<double>(bytes, 28);
    if (!std::isfinite(s) || !std::isfinite(a) || !std::isfinite(ox) || !std::isfinite(oy))
        return 0;
    // This first pass into a scratch map finds the map's size, which says where the tail begins,
    // and rejects a broken map while the item's own effects are still intact.
    Ckor_StyleObjMap map;
    const int mapSize = map.Serialize(bytes + kMarkerItemCommonSize, 1, length - kMarkerItemCommonSize);
    if (mapSize <= 0)
        return 0;
    const size_t used = kMarkerItemCommonSize + static_cast<size_t>(mapSize);
    // ReadTail stores the kind's fields itself when it succeeds, so it has to be the last step
    // that can fail. Moved earlier, a later refusal would leave the item half replaced.
    const int tail = ReadTail(bytes + used, length - used);
    if (tail < 0)
        return 0;
    colour = Get<uint32_t>(bytes, 0);
    size = s;
    angle = a;
    offsetX = ox;
    offsetY = oy;
    reserved = Get<double>(bytes, 36);
    flags = Get<uint32_t>(bytes, 44);
    // Starting from an empty map keeps effects that the item had before, but the record lacks,
    // from surviving the read.
    effects = Ckor_StyleObjMap();
    effects.Serialize(bytes + kMarkerItemCommonSize, 1, length - kMarkerItemCommonSize);
    // The consumed length tells the caller where the next record starts.
    return static_cast<int>(used) + tail;
}

ov::RECT* CStyleMarkerItem::GetBoundRect(ov::RECT* out, Ckor_MemoryDC*, bool)
{
    if (!out)
        return out;
    // This default is a square of the item's size centred on 0, with effects and offsets left out.
    // Size 11 gives -5..6 on both axes.
    const int t = ov::SatInt(size);
    out->left = out->top = -(t / 2);
    out->right = out->bottom = ov::ClampToInt32(int64_t{t} + out->left);
    return out;
}

void CStyleMarkerItem::SetSizeIfFree(double value)
{
    if (!IsSizeFixed())
        SetSize(value);
}

void CStyleMarkerItem::SetAngleIfFree(double value)
{
    if (!IsAngleFixed())
        SetAngle(value);
}

COV_StyleMarkerItemArrow* CStyleMarkerItem::GetArrow()
{
    // The type is tested first, and the cast still confirms it: a plain item object that merely
    // carries the arrow type yields null instead of a wrong pointer.
    return type == OV_MARKER_ITEM_ARROW ? dynamic_cast<COV_StyleMarkerItemArrow*>(this) : nullptr;
}

COV_StyleMarkerItemCharacter* CStyleMarkerItem::GetCharacter()
{
    return type == OV_MARKER_ITEM_CHARACTER ? dynamic_cast<COV_StyleMarkerItemCharacter*>(this) : nullptr;
}

COV_StyleMarkerItemSimple* CStyleMarkerItem::GetSimple()
{
    return type == OV_MARKER_ITEM_SIMPLE ? dynamic_cast<COV_StyleMarkerItemSimple*>(this) : nullptr;
}

void CStyleMarkerItem::Rotate(double delta)
{
    // The angle-fixed flag is not consulted here, so such an item turns with its style; the flag
    // holds back SetAngleIfFree and the scaled drawing.
    angle = Fold(angle + delta);
}

void CStyleMarkerItem::ScaleEffects(Ckor_StyleObjMap& map, double f)
{
    OV_StyleValue v;
    auto scaleInt = [&](int id) {
        // An entry missing from the map stays missing, so scaling does not add explicit values
        // where defaults apply.
        if (map.GetValue(id, &v)) {
            v.i32 = ov::SatInt(v.i32 * f);
            map.SetValue(id, v);
        }
    };
    auto scaleAtLeastOne = [&](int id) {
        if (map.GetValue(id, &v)) {
            // A visible width must not vanish when scaled down: 3 * 0.2 is cut to 0 and raised to
            // 1. A stored 0 stays 0, so nothing appears that was not there before.
            if (v.i32 != 0)
                v.i32 = std::max(ov::SatInt(v.i32 * f), 1);
            map.SetValue(id, v);
        }
    };
    auto scaleReal = [&](int id) {
        if (map.GetValue(id, &v)) {
            v.f64 *= f;
            map.SetValue(id, v);
        }
    };
    // Each effect's measures are scaled only when the effect's own key is found in the map.
    if (map.GetValue(OV_EFFECT_SHADOW, &v)) {
        scaleInt(OV_EFFECT_SHADOW_SIZE);
        scaleReal(OV_EFFECT_SHADOW_OFFSET_X);
        scaleReal(OV_EFFECT_SHADOW_OFFSET_Y);
    }
    if (map.GetValue(OV_EFFECT_BOX, &v))
        scaleAtLeastOne(OV_EFFECT_BOX_MARGIN);
    if (map.GetValue(OV_EFFECT_GLOW, &v))
        scaleInt(OV_EFFECT_GLOW_SIZE);
    if (map.GetValue(OV_EFFECT_OUTLINE, &v))
        scaleAtLeastOne(OV_EFFECT_OUTLINE_WIDTH);
    if (map.GetValue(OV_EFFECT_RELIEF, &v))
        scaleAtLeastOne(OV_EFFECT_RELIEF_DEPTH);
}

void CStyleMarkerItem::Scale(double factor)
{
    // A fixed size here stops the offsets and effects as well, so the item stays as a whole.
    // ScaledLook differs: there the flag holds only the size.
    if (IsSizeFixed())
        return;
    size *= factor;
    offsetX *= factor;
    offsetY *= factor;
    ScaleEffects(effects, factor);
    Update();
}

int CStyleMarkerItem::CachedWidth() const
{
    // Width sits in the high 32 bits and height in the low ones of a single atomic, so a reader
    // cannot see halves of two different measurements. All bits set means not measured yet,
    // reported as -1.
    const uint64_t v = m_extents.load(std::memory_order_acquire);
    return v == ~uint64_t{0} ? -1 : static_cast<int>(static_cast<uint32_t>(v >> 32));
}

int CStyleMarkerItem::CachedHeight() const
{
    const uint64_t v = m_extents.load(std::memory_order_acquire);
    return v == ~uint64_t{0} ? -1 : static_cast<int>(static_cast<uint32_t>(v));
}

void CStyleMarkerItem::ResetExtents()
{
    m_extents.store(~uint64_t{0}, std::memory_order_release);
}

void CStyleMarkerItem::EnsureExtents(int dpi)
{
    // The resolution is not part of the cache: the first measurement stays until ResetExtents,
    // whatever dpi later calls pass. Callers that share an item therefore need to agree on one
    // dpi.
    if (m_extents.load(std::memory_order_acquire) != ~uint64_t{0})
        return;
    int w = 0, h = 0;
    ComputeExtents(dpi, &w, &h);
    // Negative extents become 0. Besides making sense as sizes, this guarantees that a stored pair
    // cannot equal the all-ones mark for "not measured".
    w = std::max(w, 0);
    h = std::max(h, 0);
    // Racing threads compute the same pair; the first store wins and later ones are no-ops.
    uint64_t expected = ~uint64_t{0};
    m_extents.compare_exchange_strong(expected, (uint64_t{static_cast<uint32_t>(w)} << 32) | static_cast<uint32_t>(h),
                                      std::memory_order_acq_rel);
}

void CStyleMarkerItem::ComputeExtents(int, int* width, int* height)
{
    *width = *height = ov::SatInt(size);
}

CStyleMarkerItem::Look CStyleMarkerItem::OwnLook() const
{
    // The look points at the item's own effects map without copying it, so it must not outlive the
    // item or a change of its effects.
    return {colour, size, angle, offsetX, offsetY, &effects, false};
}

bool CStyleMarkerItem::ScaledLook(uint32_t c, double f, double a, Look* look, Ckor_StyleObjMap* scaled) const
{
    const bool colourFixed = flags & OV_MARKER_COLOR_FIXED;
    // False means the request changes nothing and look is left unset, so the caller falls back on
    // OwnLook and saves copying the map. A different colour does not count when the item's colour
    // is fixed.
    if (!((!colourFixed && c != colour) || f != 1.0 || a != 0.0))
        return false;
    // For a free item of size 10 at angle 340, a factor of 1.5 and a turn of 30 give size 15 and
    // angle 10. Fixed flags pin colour, size and angle one by one, while offsets and effects
    // follow the factor regardless.
    look->colour = colourFixed ? colour : c;
    look->size = (flags & OV_MARKER_SIZE_FIXED) ? size : f * size;
    look->angle = (flags & OV_MARKER_ANGLE_FIXED) ? angle : Fold(angle + a);
    look->offsetX = f * offsetX;
    look->offsetY = f * offsetY;
    *scaled = effects;
    ScaleEffects(*scaled, f);
    // The look refers to the caller's map, so that map has to live until drawing is finished.
    look->effects = scaled;
    look->temporary = true;
    return true;
}

QImage CStyleMarkerItem::RenderImage(const Look&, int)
{
    // The common item has no picture; DrawLook stops at the null image, so a plain item draws
    // nothing.
    return QImage();
}

void CStyleMarkerItem::DrawLook(Ckor_MemoryDC* dc, const ov::POINT* points, int count, const Look& look)
{
    // A negative or empty size (a negative factor, a hostile record) has no image.
    if (!dc || !points || count <= 0 || !(look.size > 0))
        return;
    // The image is rendered once for all the points, since only the position differs between them.
    const QImage image = RenderImage(look, kMemoryDpi);
    if (image.isNull() || !SideOk(image.width()) || !SideOk(image.height()))
        return;
    const int w = image.width(), h = image.height();
    // The effects take bottom-up rows and scale the alpha bytes in place, so every point gets a
    // fresh copy of the rendered rows.
    std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 4);
    // QImage keeps its top row first, so rows are turned over on copying: with a height of 3,
    // image row 0 goes to row 2 of the buffer.
    for (int y = 0; y < h; ++y)
        std::memcpy(rows.data() + static_cast<size_t>(h - 1 - y) * w * 4, image.constScanLine(y),
                    static_cast<size_t>(w) * 4);
    std::vector<uint8_t> bits(rows.size());
    ov::BITMAPINFO info{};
    CStyleEffects::MakeBitmapHeader(&info.bmiHeader, 32, 1, 0, w, h);
    CStyleEffects effects(look.effects);
    // The offset is cut to whole pixels before it is added, so every point is shifted by the same
    // amount: -0.5 counts as 0.
    const double dx = std::trunc(look.offsetX), dy = std::trunc(look.offsetY);
    for (int i = 0; i < count; ++i) {
        std::memcpy(bits.data(), rows.data(), rows.size());
        effects.Draw(dc, ov::SatInt(points[i].x + dx), ov::SatInt(points[i].y + dy), bits.data(), &info, 255);
    }
}

void CStyleMarkerItem::Draw(Ckor_MemoryDC* dc, int x, int y)
{
    const ov::POINT p{x, y};
    DrawLook(dc, &p, 1, OwnLook());
}

void CStyleMarkerItem::DrawPoints(Ckor_MemoryDC* dc, const ov::POINT* points, int count)
{
    DrawLook(dc, points, count, OwnLook());
}

void CStyleMarkerItem::DrawScaled(Ckor_MemoryDC* dc, int x, int y, uint32_t c, double f, double a)
{
    const ov::POINT p{x, y};
    DrawPointsScaled(dc, &p, 1, c, f, a);
}

void CStyleMarkerItem::DrawPointsScaled(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t c, double f,
                                        double a)
{
    Look look;
    Ckor_StyleObjMap scaled;
    // Both locals stay alive through the call, which the look needs because it may point at the
    // scaled map.
    DrawLook(dc, points, count, ScaledLook(c, f, a, &look, &scaled) ? look : OwnLook());
}

void CStyleMarkerItem::DrawDC(QPainter* cdc, int x, int y)
{
    // Written this way round, the test also turns away a NaN size, as well as zero and negative
    // ones.
    if (cdc && size > 0)
        PaintDC(cdc, x, y, OwnLook());
}

void CStyleMarkerItem::DrawDCScaled(QPainter* cdc, int x, int y, uint32_t c, double f, double a)
{
    if (!cdc)
        return;
    Look look;
    Ckor_StyleObjMap scaled;
    // When OwnLook is chosen, the reference binds to a temporary whose life is extended to the end
    // of the function, so it stays valid for PaintDC.
    const Look& used = ScaledLook(c, f, a, &look, &scaled) ? look : OwnLook();
    if (used.size > 0)
        PaintDC(cdc, x, y, used);
}

// --- Arrow ---------------------------------------------------------------------------------------

CStyleMarkerItemArrow::CStyleMarkerItemArrow(COV_StyleMarker* owner, uint32_t c, double s, double a, uint32_t f,
                                             double ratio, double ox, double oy)
    : CStyleMarkerItemKind(owner, OV_MARKER_ITEM_ARROW, c, s, a, f, ox, oy)
    , m_ratio(ratio)
{
    // Update is called from the body so that the ratio is already in place when it runs.
    Update();
}

CStyleMarkerItemArrow::CStyleMarkerItemArrow(COV_StyleMarker* owner, const CStyleMarkerItemArrow& source)
    : COV_StyleMarkerItem()
    , CStyleMarkerItemKind(owner, source)
    , m_ratio(source.m_ratio)
{
    Update();
}

double CStyleMarkerItemArrow::GetExtent()
{
    // A ratio below 1 counts as 1, since the base is then longer than the arrow. Size 10, ratio
    // 2.5 and offsets 3 and -4 give 4 + 25 = 29.
    return std::max(std::fabs(offsetX), std::fabs(offsetY)) + std::max(m_ratio, 1.0) * size;
}

ov::RECT* CStyleMarkerItemArrow::GetBoundRect(ov::RECT* out, Ckor_MemoryDC*, bool withEffects)
{
    if (!out)
        return out;
    // Bounds are measured at the dpi DrawLook renders with, so they match what appears in a memory
    // DC.
    EnsureExtents(kMemoryDpi);
    *out = ItemRect(CachedWidth(), CachedHeight(), withEffects, effects, offsetX, offsetY);
    return out;
}

void CStyleMarkerItemArrow::Reset()
{
    // Only the ratio goes back to its default; colour, size, angle, offsets and effects are kept.
    m_ratio = 1.0;
    Update();
}

void CStyleMarkerItemArrow::FreeCache() {}

// Writes the three corners as x, y pairs about 0, 0: one end of the base, the tip, the other end.
// The base is s long and the arrow s * d. With s 20, d 1 and angle 0 they are (-10, 10), (10, 0)
// and (-10, -10), pointing right; at 90 the tip is (0, -10), which is up since y grows downward.
void CStyleMarkerItemArrow::Corners(double s, double a, double d, double out[6])
{
    // atan(1) is 45 degrees in radians, so this turns degrees into radians.
    const double t = std::atan(1.0) * a / 45.0;
    const double e = (s / 2) * std::cos(t);
    const double c = -(s / 2) * std::sin(t);
    out[0] = -(c + d * e);
    out[1] = e - d * c;
    out[2] = d * e;
    out[3] = d * c;
    out[4] = c - d * e;
    out[5] = -(e + d * c);
}

void CStyleMarkerItemArrow::ComputeExtents(int dpi, int* width, int* height)
{
    double p[6];
    // Size is in points, 72 to the inch, so 12 points at 96 dpi make 16 pixels.
    Corners(dpi * size / 72.0, angle, m_ratio, p);
    int xs[3], ys[3];
    for (int i = 0; i < 3; ++i) {
        xs[i] = ov::RoundMarker(p[2 * i]);
        ys[i] = ov::RoundMarker(p[2 * i + 1]);
    }
    *width = ov::ClampToInt32(int64_t{*std::max_element(xs, xs + 3)} - *std::min_element(xs, xs + 3) + 1);
    *height = ov::ClampToInt32(int64_t{*std::max_element(ys, ys + 3)} - *std::min_element(ys, ys + 3) + 1);
}

QImage CStyleMarkerItemArrow::RenderImage(const Look& look, int dpi)
{
    double p[6];
    Corners(dpi * look.size / 72.0, look.angle, m_ratio, p);
    int64_t xs[3], ys[3];
    for (int i = 0; i < 3; ++i) {
        xs[i] = ov::RoundMarker(p[2 * i]);
        ys[i] = ov::RoundMarker(p[2 * i + 1]);
    }
    const int64_t minX = *std::min_element(xs, xs + 3), minY = *std::min_element(ys, ys + 3);
    const int64_t w = *std::max_element(xs, xs + 3) - minX + 1, h = *std::max_element(ys, ys + 3) - minY + 1;
    // The sides are tested while still 64 bits wide, before they are narrowed to int and an image
    // of that size is allocated.
    if (w > kMarkerImageMaxSide || h > kMarkerImageMaxSide)
        return QImage();
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    // A new QImage holds undefined pixels, so it is cleared to fully transparent before anything
    // is drawn.
    image.fill(0);
    QPoint poly[3];
    // Corners may be negative, being relative to the centre; subtracting the minimum puts the
    // leftmost and topmost ones on column 0 and row 0.
    for (int i = 0; i < 3; ++i)
        poly[i] = QPoint(static_cast<int>(xs[i] - minX), static_cast<int>(ys[i] - minY));
    QPainter painter(&image);
    painter.setPen(QPen(ov::ToQColor(look.colour), 1.0));
    painter.setBrush(ov::ToQColor(look.colour));
    painter.drawPolygon(poly, 3, Qt::OddEvenFill);
    return image;
}

void CStyleMarkerItemArrow::PaintDC(QPainter* cdc, int x, int y, const Look& look)
{
    double p[6];
    Corners(PainterDpi(cdc) * look.size / 72.0, look.angle, m_ratio, p);
    QPoint poly[3];
    // Position, offset and corner are added first and rounded once, so the fraction of the offset
    // counts here, unlike in DrawLook.
    for (int i = 0; i < 3; ++i)
        poly[i] = QPoint(ov::RoundMarker(x + look.offsetX + p[2 * i]), ov::RoundMarker(y + look.offsetY + p[2 * i + 1]));
    // The painter belongs to the caller, so its pen, brush and hints are put back after drawing.
    cdc->save();
    cdc->setRenderHint(QPainter::Antialiasing, false);
    cdc->setPen(QPen(ov::ToQColor(look.colour), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    cdc->setBrush(ov::ToQColor(look.colour));
    cdc->drawPolygon(poly, 3, Qt::OddEvenFill);
    cdc->restore();
}

void CStyleMarkerItemArrow::WriteTail(uint8_t* out)
{
    Put(out, 0, m_ratio);
}

int CStyleMarkerItemArrow::ReadTail(const uint8_t* in, size_t length)
{
    // The ratio is stored only after both checks, because -1 makes Serialize refuse the record and
    // the item must then be unchanged.
    if (length < 8)
        return -1;
    const double ratio = Get<double>(in, 0);
    if (!std::isfinite(ratio))
        return -1;
    m_ratio = ratio;
    return 8;
}

// --- Character -----------------------------------------------------------------------------------

namespace {

// The glyph's font and outline at a pixel height; false when nothing can be drawn.
bool GlyphPath(const ov::LOGFONTA& logFont, int code, double size, double angle, int dpi, QFont* fontOut,
               QPainterPath* pathOut, QString* textOut)
{
    // Code -1 marks an item that has no character.
    if (code == -1)
        return false;
    // MulDiv rounds the quotient half away from zero.
    const int64_t points = ov::SatInt(size);
    // The size has already been cut to whole points, so 10.9 counts as 10, and at 96 dpi that
    // gives (960 + 36) / 72 = 13 pixels. The product is 64 bits wide because a saturated size
    // times dpi would overflow an int.
    const int64_t scaled = points * dpi;
    const int64_t pixels = (scaled >= 0 ? scaled + 36 : scaled - 36) / 72;
    // Height 0 would be the face's default height; a marker scaled below a point draws nothing.
    // Beyond what Qt's pixel size takes, nothing can be drawn either.
    if (pixels <= 0 || pixels > 32767)
        return false;
    QFont font(QString::fromStdString(ov::Cp1251FieldToUtf8(logFont.lfFaceName, sizeof logFont.lfFaceName)));
    font.setPixelSize(static_cast<int>(pixels));
    // A weight of 0 or less leaves the font's own default; others are held within the range Qt
    // accepts.
    if (logFont.lfWeight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(logFont.lfWeight, 1, 1000)));
    font.setItalic(logFont.lfItalic != 0);
    font.setUnderline(logFont.lfUnderline != 0);
    font.setStrikeOut(logFont.lfStrikeOut != 0);
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    // Only the low 16 bits of the code select the character.
    const QString text(QChar(static_cast<char16_t>(code & 0xFFFF)));
    QPainterPath path;
    // The text starts on the baseline at 0, 0, which is also the point the outline is turned
    // about. The angle is negated because Qt turns clockwise for positive values, while marker
    // angles run anticlockwise, as in Corners.
    path.addText(0, 0, font, text);
    *pathOut = QTransform().rotate(-angle).map(path);
    *fontOut = font;
    *textOut = text;
    return true;
}

}  // namespace

CStyleMarkerItemCharacter::CStyleMarkerItemCharacter(COV_StyleMarker* owner, uint32_t c, double s, double a,
                                                     uint32_t f, double ox, double oy)
    : CStyleMarkerItemKind(owner, OV_MARKER_ITEM_CHARACTER, c, s, a, f, ox, oy)
    , m_code(-1)
{
    Update();
}

CStyleMarkerItemCharacter::CStyleMarkerItemCharacter(COV_StyleMarker* owner, int code, const char* face, uint32_t c,
                                                     double s, double a, uint32_t f, double ox, double oy)
    : CStyleMarkerItemKind(owner, OV_MARKER_ITEM_CHARACTER, c, s, a, f, ox, oy)
    , m_code(code)
{
    // At most all but the last byte of the field is written, so a longer face name is cut short.
    if (face)
        std::strncpy(m_font.lfFaceName, face, sizeof m_font.lfFaceName - 1);
    Update();
}

CStyleMarkerItemCharacter::CStyleMarkerItemCharacter(COV_StyleMarker* owner, const CStyleMarkerItemCharacter& source)
    : COV_StyleMarkerItem()
    , CStyleMarkerItemKind(owner, source)
    , m_code(source.m_code)
    , m_font(source.m_font)
{
    Update();
}

double CStyleMarkerItemCharacter::GetExtent()
{
    return std::max(std::fabs(offsetX), std::fabs(offsetY)) + size;
}

ov::RECT* CStyleMarkerItemCharacter::GetBoundRect(ov::RECT* out, Ckor_MemoryDC*, bool withEffects)
{
    if (!out)
        return out;
    // Without a character there is nothing to measure, and the rectangle stays empty even when
    // effects are enabled.
    if (m_code == -1) {
        *out = {0, 0, 0, 0};
        return out;
    }
    EnsureExtents(kMemoryDpi);
    *out = ItemRect(CachedWidth(), CachedHeight(), withEffects, effects, offsetX, offsetY);
    return out;
}

void CStyleMarkerItemCharacter::Reset()
{
    // Unlike the -1 of a newly created item, this is a code that GlyphPath accepts; the font and
    // the common fields are kept.
    m_code = 35;
    Update();
}

void CStyleMarkerItemCharacter::FreeCache()
{
    // The extents depend on code, font, size and angle; clearing them makes the next GetBoundRect
    // measure again.
    ResetExtents();
}

void CStyleMarkerItemCharacter::SetLogFont(const ov::LOGFONTA* font)
{
    if (!font)
        return;
    std::memcpy(&m_font, font, sizeof m_font);
    // The copied structure may come without a terminator in its face name, so one is forced before
    // the name is used as text.
    m_font.lfFaceName[sizeof m_font.lfFaceName - 1] = 0;
    Update();
}

CStyleMarkerItemCharacter::Glyph CStyleMarkerItemCharacter::Measure(double s, double a, int dpi) const
{
    Glyph glyph;
    QFont font;
    QPainterPath path;
    QString text;
    if (!GlyphPath(m_font, m_code, s, a, dpi, &font, &path, &text))
        return glyph;
    const QRectF box = path.boundingRect();
    if (box.isEmpty())
        return glyph;
    // The edges are rounded outward so that partly covered pixels count: an outline from 0.3 to
    // 7.2 becomes 0..8, a width of 8.
    glyph.left = ov::SatInt(std::floor(box.left()));
    glyph.top = ov::SatInt(std::floor(box.top()));
    glyph.width = ov::ClampToInt32(int64_t{ov::SatInt(std::ceil(box.right()))} - glyph.left);
    glyph.height = ov::ClampToInt32(int64_t{ov::SatInt(std::ceil(box.bottom()))} - glyph.top);
    // The advance belongs to the unturned text, because PaintDC applies it along the baseline
    // after rotating the painter.
    glyph.advance = QFontMetricsF(font).horizontalAdvance(text);
    return glyph;
}

void CStyleMarkerItemCharacter::ComputeExtents(int dpi, int* width, int* height)
{
    const Glyph glyph = Measure(size, angle, dpi);
    *width = glyph.width;
    *height = glyph.height;
}

QImage CStyleMarkerItemCharacter::RenderImage(const Look& look, int dpi)
{
    QFont font;
    QPainterPath path;
    QString text;
    if (!GlyphPath(m_font, m_code, look.size, look.angle, dpi, &font, &path, &text))
        return QImage();
    const QRectF box = path.boundingRect();
    if (box.isEmpty())
        return QImage();
    const double left = std::floor(box.left()), top = std::floor(box.top());
    const double w = std::ceil(box.right()) - left, h = std::ceil(box.bottom()) - top;
    // The negated form also refuses NaN, and testing the doubles first keeps the casts to int
    // below within range.
    if (!(w >= 1 && h >= 1 && w <= kMarkerImageMaxSide && h <= kMarkerImageMaxSide))
        return QImage();
    // Coverage first: the glyph in white over black, grey antialiasing only.
    QImage mask(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
    if (mask.isNull())
        return mask;
    mask.fill(0xFF000000u);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The outline lies around the baseline origin, often at negative y, so it is shifted until
        // its box starts at 0, 0.
        painter.translate(-left, -top);
        painter.fillPath(path, Qt::white);
    }
    // The colour bytes hold the item's colour wherever the glyph covers anything, so that the
    // straight-alpha blend gives clean edges over any background.
    QImage image(mask.width(), mask.height(), QImage::Format_ARGB32);
    const QRgb rgb = ov::ToQColor(look.colour).rgb() & 0x00FFFFFFu;
    for (int y = 0; y < mask.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < mask.width(); ++x) {
            // White on black leaves the three channels equal to the share of the pixel that is
            // covered, so their mean is an alpha from 0 to 255.
            const unsigned coverage = (qRed(in[x]) + qGreen(in[x]) + qBlue(in[x])) / 3;
            // Half coverage, 128, gives the full colour with alpha 0x80; the colour is not
            // multiplied by alpha. Uncovered pixels are zero throughout.
            out[x] = coverage ? (rgb | (coverage << 24)) : 0;
        }
    }
    return image;
}

void CStyleMarkerItemCharacter::PaintDC(QPainter* cdc, int x, int y, const Look& look)
{
    QFont font;
    QPainterPath path;
    QString text;
    const int dpi = PainterDpi(cdc);
    if (!GlyphPath(m_font, m_code, look.size, look.angle, dpi, &font, &path, &text))
        return;
    const Glyph glyph = Measure(look.size, look.angle, dpi);
    if (glyph.width <= 0 || glyph.height <= 0)
        return;
    // The advance centred on x, the black box centred vertically on y.
    const double penX = x + std::trunc(look.offsetX);
    // With a top of -12 and a height of 13 the baseline goes to y + 12 - 6 = y + 6, so the box
    // runs from y - 6 to y + 7.
    const double penY = y + std::trunc(look.offsetY) - glyph.top - static_cast<unsigned>(glyph.height) / 2;
    cdc->save();
    cdc->setRenderHint(QPainter::Antialiasing, true);
    cdc->setFont(font);
    cdc->setPen(ov::ToQColor(look.colour));
    // The order matters: the origin moves to the pen position, the axes turn about it, and the
    // text then starts half its advance back along the turned baseline.
    cdc->translate(penX, penY);
    cdc->rotate(-look.angle);
    cdc->drawText(QPointF(-glyph.advance / 2, 0), text);
    cdc->restore();
}

void CStyleMarkerItemCharacter::WriteTail(uint8_t* out)
{
    // The code takes the first 4 bytes and the font follows as raw memory; ReadTail relies on the
    // same layout and on 64 bytes in all.
    Put(out, 0, static_cast<int32_t>(m_code));
    std::memcpy(out + 4, &m_font, sizeof m_font);
}

int CStyleMarkerItemCharacter::ReadTail(const uint8_t* in, size_t length)
{
    if (length < 64)
        return -1;
    m_code = Get<int32_t>(in, 0);
    std::memcpy(&m_font, in + 4, sizeof m_font);
    // A face name from a record may fill its whole field, so the last byte is forced to zero.
    m_font.lfFaceName[sizeof m_font.lfFaceName - 1] = 0;
    return 64;
}
