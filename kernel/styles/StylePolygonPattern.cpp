// Polygon pattern fills: parallel lines drawn with a line style, a grid of markers drawn with a
// marker style, and a tiled picture. The line and marker fills paint one tile per fill into a
// small surface, made upright (surfaces are bottom-up) and tiled by a texture brush.

#include <QBrush>
#include <QImage>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "context/Kor.h"
#include "display/MemoryDC.h"
#include "platform/ByteIO.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleMarkerItem.h"
#include "styles/StylePolygonItem.h"
#include "styles/StyleRecordFields.h"
#include "styles/StyleSet.h"

namespace {

// The tile surface's pixels as an upright ARGB32 picture (its background has alpha 0).
QImage UprightTile(Ckor_MemoryDC* tile)
{
    // The image built from GetBits wraps the surface's own memory, so callers run this before they
    // delete the surface.
    const ov::BITMAPINFOHEADER& h = tile->GetBitmapInfo()->bmiHeader;
    const int stride = static_cast<int>(ov::DibRowBytes(h.biWidth, h.biBitCount));
    return QImage(tile->GetBits(), h.biWidth, h.biHeight, stride, QImage::Format_ARGB32).mirrored(false, true);
}

// A fresh tile surface compatible with dc, cleared to its transparent background; null when it
// cannot be made.
Ckor_MemoryDC* NewTile(Ckor_MemoryDC* dc, int w, int h)
{
    Ckor_MemoryDC* tile = Ckor_MemoryDC::CreateMemoryDC(dc->GetKor());
    if (!tile)
        return nullptr;
    // A surface that lacks its bitmap, pixels or graphics is deleted here, because the caller sees
    // only null and has nothing left to free.
    if (tile->CreateObjectMemDC(dc->GetPtrDC(), w, h, 32) < 0 || !tile->GetBits() || !tile->GetGraphics()) {
        Ckor_MemoryDC::DeleteObject(tile);
        return nullptr;
    }
    tile->FillColor(nullptr, nullptr);
    return tile;
}

bool Finite(const QTransform& t)
{
    // Six elements are enough: the transforms tested here are built from translation, rotation and
    // scaling alone, so the projective column stays 0, 0, 1. A NaN angle or an infinite offset
    // shows up in one of the six.
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) && std::isfinite(t.m22()) &&
           std::isfinite(t.dx()) && std::isfinite(t.dy());
}

// Rotation by -angle about the pattern's origin, that origin placed at (x, y).
QTransform PatternTransform(double x, double y, double angle)
{
    // Qt puts each later step in front of the earlier ones, so a point is turned first and then
    // moved. With angle 90 and origin (10, 20), tile point (1, 0) turns to (0, -1) and lands at
    // (10, 19), which is upwards on a surface whose y grows downwards.
    QTransform t;
    t.translate(x, y);
    t.rotate(-angle);
    return t;
}

// The brush that tiles `tile` turned by -angle from (x, y); false when that cannot be placed.
bool TileBrush(const QImage& tile, double x, double y, double angle, QBrush* brush)
{
    // The check comes before the brush is assigned, so on false the caller's brush is left as it
    // was.
    const QTransform t = PatternTransform(x, y, angle);
    if (!Finite(t))
        return false;
    *brush = QBrush(tile);
    brush->setTransform(t);
    return true;
}

}  // namespace

// --- Tiled fills ---------------------------------------------------------------------------------

void CStylePolygonItemTiled::FillPolygon(Ckor_MemoryDC* dc, const ov::POINT* points, int count,
                                         const VECTOR_DRAW_FRAME* frame)
{
    // Polygon, path and ellipse calls all end in the same Fill, which the derived items supply, so
    // a new kind of tiled fill needs only that one method.
    Fill(dc, RingPath(points, count), frame);
}

void CStylePolygonItemTiled::FillPath(Ckor_MemoryDC* dc, const QPainterPath* path, const VECTOR_DRAW_FRAME* frame)
{
    if (path)
        Fill(dc, *path, frame);
}

void CStylePolygonItemTiled::FillEllipse(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME* frame)
{
    Fill(dc, EllipsePath(box), frame);
}

// --- Fills with a referenced style ---------------------------------------------------------------

template <class Self, class Face, class Style, class Values>
CStylePolygonItemStyled<Self, Face, Style, Values>::CStylePolygonItemStyled(
    COV_StylePolygon* owner, int type, const Values& values, Style* style, uint32_t outlineColour,
    double outlineWidth, COV_StyleLine* outlineStyle, uint32_t reserved)
    : CStylePolygonItemTiled(owner, type, outlineColour, outlineWidth, outlineStyle, reserved)
    , m_values(values)
{
    HoldStyle(style);
    CreatePen();
}

// The source is not const because PeekStyle is called on it. That call returns a counted
// reference, which is given back once HoldStyle has taken this item's own; dropping the Release
// would leak one reference per copy.
template <class Self, class Face, class Style, class Values>
CStylePolygonItemStyled<Self, Face, Style, Values>::CStylePolygonItemStyled(COV_StylePolygon* owner,
                                                                            CStylePolygonItemStyled& source)
    : CStylePolygonItemTiled(owner, source)
    , m_values(source.m_values)
{
    Style* held = source.PeekStyle();
    HoldStyle(held);
    if (held)
        held->Release();
    CreatePen();
}

template <class Self, class Face, class Style, class Values>
CStylePolygonItemStyled<Self, Face, Style, Values>::~CStylePolygonItemStyled()
{
    // Gives back the reference HoldStyle took, unless m_teardown is set, in which case the style
    // is not touched.
    if (m_patternStyle && !m_teardown)
        m_patternStyle->Release();
}

template <class Self, class Face, class Style, class Values>
COV_StylePolygonItem* CStylePolygonItemStyled<Self, Face, Style, Values>::Clone(COV_StylePolygon* owner)
{
    // Self's copying constructor does the work, so the clone has the full derived type. The result
    // is null when memory runs out.
    return new (std::nothrow) Self(owner, static_cast<Self&>(*this));
}

template <class Self, class Face, class Style, class Values>
void CStylePolygonItemStyled<Self, Face, Style, Values>::BindStyle(CKOR* kor)
{
    CStylePolygonItem::BindStyle(kor);
    // Resolves the GUID that SetStyleGuid or a Serialize read left in m_patternPending, after the
    // base class has done its own binding.
    BindPending(kor, m_patternStyle, m_patternPending);
}

template <class Self, class Face, class Style, class Values>
Style* CStylePolygonItemStyled<Self, Face, Style, Values>::PeekStyle()
{
    return Peek(m_patternStyle);
}

template <class Self, class Face, class Style, class Values>
void CStylePolygonItemStyled<Self, Face, Style, Values>::HoldStyle(Style* style)
{
    Hold(m_patternStyle, style);
}

template <class Self, class Face, class Style, class Values>
void CStylePolygonItemStyled<Self, Face, Style, Values>::SetStyleGuid(uint32_t w0, uint32_t w1, uint32_t w2,
                                                                      uint32_t w3)
{
    // Only records the GUID. A style already held stays in place, and Serialize writes the held
    // style's GUID in preference to this one.
    m_patternPending = CStyleObject::GuidFromWords(w0, w1, w2, w3);
}

template <class Self, class Face, class Style, class Values>
void CStylePolygonItemStyled<Self, Face, Style, Values>::Fill(Ckor_MemoryDC* dc, const QPainterPath& path,
                                                              const VECTOR_DRAW_FRAME* frame)
{
    if (!dc || path.isEmpty())
        return;
    // A style removed from its set gives way to the manager's default of the kind.
    Style* style = Take(m_patternStyle, dc->GetKor());
    // Past this point the reference from Take must reach the Release at the end, so failures below
    // skip the drawing instead of returning early.
    if (!style)
        return;
    // With a frame, the pattern is anchored to the object's corner and moves with it: an origin of
    // 5 and an object left of 100 give 105. Without a frame it is anchored to the surface, at 5.
    const double x = m_values.OriginX() + (frame ? frame->object.left : 0);
    const double y = m_values.OriginY() + (frame ? frame->object.top : 0);
    Self& self = static_cast<Self&>(*this);
    QImage tile;
    bool made = false;
    // Only a marker's tile depends on printing: its items measure for the printer.
    if constexpr (requires { self.MakeTile(dc, style, true, &tile); })
        made = self.MakeTile(dc, style, frame && frame->printing, &tile);
    else
        made = self.MakeTile(dc, style, &tile);
    QBrush brush;
    // When the tile cannot be made or placed, the area is left unfilled.
    if (made && TileBrush(tile, x, y, m_values.angle, &brush))
        FillWith(dc, path, brush);
    style->Release();
}

template <class Self, class Face, class Style, class Values>
int CStylePolygonItemStyled<Self, Face, Style, Values>::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    // The record is the base part followed by this tail, which holds the values and then the
    // style's GUID. Its size is fixed, so a call with a null buffer can return it without looking
    // at the item.
    constexpr int kTail = Values::kRecord - kPolygonItemBaseSize;
    if (!buffer)
        return Values::kRecord;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (length < static_cast<size_t>(Values::kRecord))
        return 0;
    if (read) {
        // The tail goes into locals and is checked before SerializeBase runs and before members
        // are assigned, so a record with a short tail or a non-finite value leaves the values, the
        // held style and the pending GUID unchanged.
        ov::ByteReader in(bytes + kPolygonItemBaseSize, kTail);
        Values values;
        values.Fields(ov::RecordFieldReader{in});
        ov::GUID guid;
        in.Read(guid);
        if (!in.Ok() || !ov::AllFieldsFinite(values) || !SerializeBase(bytes, 1, length))
            return 0;
        m_values = values;
        // No style is held after a read: the record's GUID waits for BindStyle.
        Replace<Style>(m_patternStyle, nullptr);
        m_patternPending = guid;
        return Values::kRecord;
    }
    if (!SerializeBase(bytes, 0, length))
        return 0;
    // The held style's GUID, else the one still pending.
    ov::GUID guid = m_patternPending;
    if (m_patternStyle)
        m_patternStyle->GetGuid(&guid);
    ov::ByteWriter out(bytes + kPolygonItemBaseSize, kTail);
    m_values.Fields(ov::RecordFieldWriter{out});
    out.Write(guid);
    return out.Ok() ? Values::kRecord : 0;
}

// The template's members are defined in this source file, so other sources can link to them only
// through these explicit instantiations. A further kind of styled fill needs its own line here.
template class CStylePolygonItemStyled<CStylePolygonItemLine, COV_StylePolygonItemLine, COV_StyleLine,
                                       PolygonLineFillValues>;
template class CStylePolygonItemStyled<CStylePolygonItemMarker, COV_StylePolygonItemMarker, COV_StyleMarker,
                                       PolygonMarkerFillValues>;

// --- Line fill -----------------------------------------------------------------------------------

CStylePolygonItemLine::CStylePolygonItemLine(COV_StylePolygon* owner, uint32_t lineColour, double lineWidth,
                                             double angle, double offset, double spacing, COV_StyleLine* lineStyle,
                                             uint32_t outlineColour, double outlineWidth,
                                             COV_StyleLine* outlineStyle, uint32_t reserved)
    : CStylePolygonItemStyled(owner, OV_POLYGON_ITEM_LINE, {{lineColour, lineWidth, angle}, offset, spacing},
                              lineStyle, outlineColour, outlineWidth, outlineStyle, reserved)
{
}

// The COV_StylePolygonItem base starts out default-constructed; the copied state comes through the
// styled base.
CStylePolygonItemLine::CStylePolygonItemLine(COV_StylePolygon* owner, CStylePolygonItemLine& source)
    : COV_StylePolygonItem()
    , CStylePolygonItemStyled(owner, source)
{
}

// Width is one period of the line style at the line's width, and height is the distance between
// neighbouring lines. An extent of 8, a line width of 2 and a spacing of 12 give a 16 by 12 tile,
// limits permitting. The comparisons with 1.0 are written so that NaN fails them and becomes 1, as
// do zero and negative values.
void CStylePolygonItemLine::TileSize(double extent, bool validExtent, double lineWidth, double spacing, int* w,
                                     int* h)
{
    // A style without a valid extent still needs some tile width, so a period of 10 per unit of
    // line width is used: 20 for a width of 2.
    const double p = validExtent ? extent : 10.0;
    const double width = p * lineWidth;
    *w = std::clamp(ov::SatInt(width >= 1.0 ? width : 1.0), 1, kLineTileMaxWidth);
    *h = std::clamp(ov::SatInt(spacing >= 1.0 ? spacing : 1.0), 1, kLineTileMaxHeight);
}

bool CStylePolygonItemLine::MakeTile(Ckor_MemoryDC* dc, COV_StyleLine* style, QImage* tile)
{
    // The extent is asked for at width 1 because TileSize multiplies it by the line width; passing
    // the real width here would scale it twice.
    const double extent = style->GetExtent(1.0);
    int w = 1, h = 1;
    TileSize(extent, style->IsValidExtent(extent), m_values.size, m_values.spacing, &w, &h);
    Ckor_MemoryDC* surface = NewTile(dc, w, h);
    if (!surface)
        return false;
    // One period of the line along the tile, through its middle row.
    style->DrawSegmentScaled(surface, 0, h / 2, w, h / 2, m_values.colour, m_values.size);
    *tile = UprightTile(surface);
    // The surface may go only after UprightTile has read its pixels.
    Ckor_MemoryDC::DeleteObject(surface);
    return !tile->isNull();
}

// --- Marker fill ---------------------------------------------------------------------------------

CStylePolygonItemMarker::CStylePolygonItemMarker(COV_StylePolygon* owner, uint32_t markerColour, double markerSize,
                                                 double angle, double offsetX, double offsetY, int gapX, int gapY,
                                                 COV_StyleMarker* markerStyle, uint32_t outlineColour,
                                                 double outlineWidth, COV_StyleLine* outlineStyle, uint32_t reserved)
    : CStylePolygonItemStyled(owner, OV_POLYGON_ITEM_MARKER,
                              {{markerColour, markerSize, angle}, offsetX, offsetY, gapX, gapY}, markerStyle,
                              outlineColour, outlineWidth, outlineStyle, reserved)
{
}

CStylePolygonItemMarker::CStylePolygonItemMarker(COV_StylePolygon* owner, CStylePolygonItemMarker& source)
    : COV_StylePolygonItem()
    , CStylePolygonItemStyled(owner, source)
{
}

// The sum is taken in 64 bits so that a large gap and box cannot overflow before the clamp. A gap
// of 4 with a box of 12 gives 16; a gap of -20 gives -8, which becomes 1. A negative gap thus
// overlaps or cuts the markers but never yields an empty tile.
int CStylePolygonItemMarker::TileSide(int gap, int64_t box)
{
    return static_cast<int>(std::clamp<int64_t>(int64_t{gap} + box, 1, kMarkerTileMax));
}

bool CStylePolygonItemMarker::MakeTile(Ckor_MemoryDC* dc, COV_StyleMarker* style, bool printing, QImage* tile)
{
    const ov::POINT origin{0, 0};
    ov::RECT box{};
    // The marker is measured at the origin because only the width and height of its box matter for
    // the tile.
    style->GetBoundRect(&box, dc, &origin, 1, m_values.size, true, printing);
    if (printing)
        for (int i = 0; i < style->GetItemCount(); ++i)
            if (COV_StyleMarkerItem* item = style->GetItem(i))
                item->Update();
    // The edges are widened before the subtraction for the same overflow reason. A box from -6 to
    // 6 with a gap of 4 gives a side of 16, and the marker is then drawn at 8, leaving the gap
    // split around it.
    const int w = TileSide(m_values.gapX, int64_t{box.right} - box.left);
    const int h = TileSide(m_values.gapY, int64_t{box.bottom} - box.top);
    Ckor_MemoryDC* surface = NewTile(dc, w, h);
    if (!surface)
        return false;
    // The pattern's angle is not applied here: TileBrush turns the whole grid, markers included.
    style->DrawScaled(surface, w / 2, h / 2, m_values.colour, m_values.size, 0.0);
    *tile = UprightTile(surface);
    Ckor_MemoryDC::DeleteObject(surface);
    return !tile->isNull();
}

// --- Picture fill --------------------------------------------------------------------------------

namespace {

// The bytes a picture adds to its record (description and rows), or 0 when it stores none: none
// at all, or one too large for a record.
int64_t PictureBytes(const QImage* picture)
{
    if (!picture || picture->isNull())
        return 0;
    // The count is 24 bytes of description plus four bytes per pixel, so a 10 by 5 picture adds
    // 224.
    const int64_t bytes = 24 + int64_t{picture->width()} * 4 * picture->height();
    // The margin keeps the whole record's size within an int, which is what Serialize returns. A
    // picture beyond it is left out of the record but stays in the item and is still drawn.
    return bytes + kPolygonItemPictureSize + 4 * 1024 < INT32_MAX ? bytes : 0;
}

}  // namespace

CStylePolygonItemPicture::CStylePolygonItemPicture(COV_StylePolygon* owner, CKOR* kor, const QImage* picture,
                                                   double angle, double scaleX, double scaleY,
                                                   uint32_t outlineColour, double outlineWidth,
                                                   COV_StyleLine* outlineStyle, uint32_t reserved)
    : CStylePolygonItemTiled(owner, OV_POLYGON_ITEM_PICTURE, outlineColour, outlineWidth, outlineStyle, reserved)
    , m_angle(angle)
    , m_scaleX(scaleX)
    , m_scaleY(scaleY)
    , m_kor(kor)
{
    // The picture has to be in place before CreatePen, which builds the fill brush from it.
    CopyBitmap(picture);
    CreatePen();
}

CStylePolygonItemPicture::CStylePolygonItemPicture(COV_StylePolygon* owner, const CStylePolygonItemPicture& source)
    : COV_StylePolygonItem()
    , CStylePolygonItemTiled(owner, source)
    , m_angle(source.m_angle)
    , m_scaleX(source.m_scaleX)
    , m_scaleY(source.m_scaleY)
    , m_kor(source.m_kor)
{
    CopyBitmap(source.m_picture.get());
    CreatePen();
}

CStylePolygonItemPicture::~CStylePolygonItemPicture() = default;

COV_StylePolygonItem* CStylePolygonItemPicture::Clone(COV_StylePolygon* owner)
{
    return new (std::nothrow) CStylePolygonItemPicture(owner, *this);
}

// A white pixel with alpha 128, for example, becomes an opaque grey of 128. The final format has
// four bytes per pixel, which the record's rows rely on.
QImage CStylePolygonItemPicture::DeviceForm(const QImage& picture)
{
    // Premultiplied pixels are the picture over black; dropping their alpha keeps exactly that.
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .convertToFormat(QImage::Format_RGB32)
        .convertToFormat(QImage::Format_ARGB32);
}

void CStylePolygonItemPicture::CopyBitmap(const QImage* source)
{
    // A null pointer keeps the present picture, while a null image clears it. Passing the item's
    // own picture must stop here, since the reset below would destroy the source. The brush is not
    // rebuilt in this method; both constructors call CreatePen afterwards.
    if (!source || source == m_picture.get())
        return;
    m_picture.reset();
    if (source->isNull())
        return;
    QImage copy = DeviceForm(*source);
    if (!copy.isNull())
        m_picture.reset(new (std::nothrow) QImage(std::move(copy)));
}

void CStylePolygonItemPicture::SetBitmap(QImage* picture)
{
    if (picture == m_picture.get())
        return;
    // The item takes ownership, so the caller must not delete the picture; null removes it. The
    // image is kept in the format given, without the conversion CopyBitmap makes, and the brush is
    // rebuilt at once to match.
    m_picture.reset(picture);
    CreatePen();
}

void CStylePolygonItemPicture::ReleasePen()
{
    CStylePolygonItem::ReleasePen();
    // With the brush gone, Fill draws nothing until CreatePen is called again.
    m_brush.reset();
}

void CStylePolygonItemPicture::CreatePen()
{
    CStylePolygonItem::CreatePen();
    // The old brush is dropped first, so a missing picture, a transform that is not finite or a
    // failed allocation leaves no brush at all, which Fill takes as nothing to draw.
    m_brush.reset();
    if (!m_picture || m_picture->isNull())
        return;
    // The later step acts first, so the picture is scaled along its own axes and then turned. With
    // scaleX 2 and angle 90, picture point (1, 0) goes to (2, 0) and then to (0, -2).
    QTransform t;
    t.rotate(-m_angle);
    t.scale(m_scaleX, m_scaleY);
    if (!Finite(t))
        return;
    m_brush.reset(new (std::nothrow) QBrush(*m_picture));
    if (m_brush)
        m_brush->setTransform(t);
}

void CStylePolygonItemPicture::Fill(Ckor_MemoryDC* dc, const QPainterPath& path, const VECTOR_DRAW_FRAME* frame)
{
    if (!m_brush)
        return;
    if (!frame) {
        FillWith(dc, path, *m_brush);
        return;
    }
    // The object's corner moves the scaled and turned picture in surface pixels, so the pattern
    // moves with the object; the cached brush keeps its own transform.
    QBrush brush(*m_brush);
    // The translation is multiplied on the right so that it acts last and is not scaled. At scale
    // 2, angle 0 and an object left of 100, picture x 10 lands at 120; calling translate on the
    // brush's transform would give 220.
    brush.setTransform(m_brush->transform() * QTransform::fromTranslate(frame->object.left, frame->object.top));
    FillWith(dc, path, brush);
}

// Returns a null image for a description it does not accept, and Serialize then goes on without a
// picture. The caller must supply 24 readable description bytes and the exact number of row bytes.
QImage CStylePolygonItemPicture::DecodeRows(const uint8_t* description, const uint8_t* rows, size_t available)
{
    ov::ByteReader in(description, 24);
    in.I32();   // type
    const int32_t width = in.I32();
    const int32_t height = in.I32();
    const int32_t widthBytes = in.I32();
    const uint16_t planes = in.U16();
    const uint16_t bits = in.U16();
    in.U32();   // the bits pointer of the writer's memory
    // The height is bounded on both sides before it is negated below. Zero is refused, while a
    // negative value is valid and means rows stored top-down.
    if (!in.Ok() || width <= 0 || width > kPolygonPictureMaxSide || height == 0 || height < -kPolygonPictureMaxSide ||
        height > kPolygonPictureMaxSide || planes != 1 || (bits != 16 && bits != 24 && bits != 32))
        return QImage();
    const int64_t rowsTall = height < 0 ? -int64_t{height} : height;
    // A row may be wider than its pixels need but not narrower, and the rows must fill the block
    // exactly; together these keep the reads below inside it. Three 32-bit pixels need 12 bytes a
    // row, so two such rows without padding need exactly 24.
    if (widthBytes < ov::DibRowBytes(width, bits) || int64_t{widthBytes} * rowsTall != static_cast<int64_t>(available))
        return QImage();
    QImage picture(width, static_cast<int>(rowsTall), QImage::Format_ARGB32);
    if (picture.isNull())
        return picture;
    // For a height of 3, picture row 0 comes from stored row 2 and picture row 2 from stored row
    // 0; for -3 the row numbers are the same.
    for (int64_t y = 0; y < rowsTall; ++y) {
        // Positive heights store the rows bottom-up.
        const uint8_t* src = rows + (height > 0 ? rowsTall - 1 - y : y) * widthBytes;
        auto* dst = reinterpret_cast<QRgb*>(picture.scanLine(static_cast<int>(y)));
        for (int x = 0; x < width; ++x) {
            if (bits == 16) {
                const unsigned v = src[2 * x] | (src[2 * x + 1] << 8);
                // Each colour has five bits and the top bit is ignored. Repeating the high bits at
                // the bottom stretches the range to 0 to 255: 31 becomes 255 and 16 becomes 132.
                const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                dst[x] = qRgb(int((r << 3) | (r >> 2)), int((g << 3) | (g >> 2)), int((b << 3) | (b >> 2)));
            } else {
                // The fourth byte of 32-bit rows is not alpha: the stored form is opaque.
                const uint8_t* p = src + x * (bits / 8);
                // The bytes lie in the order blue, green, red, and qRgb sets the alpha to 255.
                dst[x] = qRgb(p[2], p[1], p[0]);
            }
        }
    }
    return picture;
}

int CStylePolygonItemPicture::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    // The record is the base part, a byte count, that many bytes of picture, then the angle and
    // the two scales. Its size therefore depends on the picture, and a buffer must be sized by a
    // call with null on the same item state.
    const int64_t pictureBytes = PictureBytes(m_picture.get());
    if (!buffer)
        return static_cast<int>(kPolygonItemPictureSize + pictureBytes);
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (read) {
        ov::ByteReader in(bytes, length);
        // The base part is stepped over for now; SerializeBase reads it once the rest of the
        // record has passed its checks.
        if (!in.Skip(kPolygonItemBaseSize))
            return 0;
        const int32_t n = in.I32();
        if (!in.Ok())
            return 0;
        QImage picture;
        if (n != 0) {
            // A count that the record cannot hold refuses it; a description this reader does not
            // take leaves the item without a picture and skips what the count covers.
            if (n < 24 || !in.Has(static_cast<size_t>(n)))
                return 0;
            // The whole block is taken before decoding, so the numbers after it are read from the
            // right place even when DecodeRows refuses the picture.
            const uint8_t* block = in.Take(static_cast<size_t>(n));
            picture = DecodeRows(block, block + 24, static_cast<size_t>(n) - 24);
        }
        // Initialisers in one declaration run from left to right, so the three values are read in
        // the order they are written. Passing the reads as arguments of a single call would not
        // guarantee that.
        const double angle = in.F64(), sx = in.F64(), sy = in.F64();
        if (!in.Ok() || !std::isfinite(angle) || !std::isfinite(sx) || !std::isfinite(sy) ||
            !SerializeBase(bytes, 1, length))
            return 0;
        m_picture.reset();
        if (!picture.isNull())
            m_picture.reset(new (std::nothrow) QImage(std::move(picture)));
        m_angle = angle;
        m_scaleX = sx;
        m_scaleY = sy;
        // The return value is the number of bytes used, which may be less than the length given.
        return static_cast<int>(in.Position());
    }
    const int64_t total = kPolygonItemPictureSize + pictureBytes;
    if (length < static_cast<size_t>(total) || !SerializeBase(bytes, 0, length))
        return 0;
    ov::ByteWriter out(bytes + kPolygonItemBaseSize, static_cast<size_t>(total) - kPolygonItemBaseSize);
    out.I32(static_cast<int32_t>(pictureBytes));
    if (pictureBytes) {
        // The picture may have come through SetBitmap in another format, so it is converted before
        // its rows are written as four bytes per pixel.
        const QImage rows = DeviceForm(*m_picture);
        const int w = rows.width(), h = rows.height();
        // The type here and the pointer field further down are written as zero; DecodeRows reads
        // past both.
        out.I32(0);
        out.I32(w);
        out.I32(h);
        out.I32(w * 4);
        out.U16(1);
        out.U16(32);
        out.U32(0);
        // The height was written as positive, so the bottom row has to go first; DecodeRows turns
        // the order back.
        for (int y = h - 1; y >= 0; --y)
            out.WriteBytes(rows.constScanLine(y), static_cast<size_t>(w) * 4);
    }
    out.F64(m_angle);
    out.F64(m_scaleX);
    out.F64(m_scaleY);
    return out.Ok() ? static_cast<int>(total) : 0;
}
