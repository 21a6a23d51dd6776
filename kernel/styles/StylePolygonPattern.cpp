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
#include "styles/StyleSet.h"

namespace {

// The tile surface's pixels as an upright ARGB32 picture (its background has alpha 0).
QImage UprightTile(Ckor_MemoryDC* tile)
{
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
    if (tile->CreateObjectMemDC(dc->GetPtrDC(), w, h, 32) < 0 || !tile->GetBits() || !tile->GetGraphics()) {
        Ckor_MemoryDC::DeleteObject(tile);
        return nullptr;
    }
    tile->FillColor(nullptr, nullptr);
    return tile;
}

bool Finite(const QTransform& t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) && std::isfinite(t.m22()) &&
           std::isfinite(t.dx()) && std::isfinite(t.dy());
}

// Rotation by -angle about the pattern's origin, that origin placed at (x, y).
QTransform PatternTransform(double x, double y, double angle)
{
    QTransform t;
    t.translate(x, y);
    t.rotate(-angle);
    return t;
}

// The brush that tiles `tile` turned by -angle from (x, y); false when that cannot be placed.
bool TileBrush(const QImage& tile, double x, double y, double angle, QBrush* brush)
{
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

template <class Self, class Style>
CStylePolygonItemStyled<Self, Style>::CStylePolygonItemStyled(COV_StylePolygon* owner, int type, Style* style,
                                                              uint32_t outlineColour, double outlineWidth,
                                                              COV_StyleLine* outlineStyle, uint32_t reserved)
    : CStylePolygonItemTiled(owner, type, outlineColour, outlineWidth, outlineStyle, reserved)
{
    HoldStyle(style);
}

template <class Self, class Style>
CStylePolygonItemStyled<Self, Style>::CStylePolygonItemStyled(COV_StylePolygon* owner,
                                                              CStylePolygonItemStyled& source)
    : CStylePolygonItemTiled(owner, source)
{
    Style* held = source.PeekStyle();
    HoldStyle(held);
    if (held)
        held->Release();
}

template <class Self, class Style>
CStylePolygonItemStyled<Self, Style>::~CStylePolygonItemStyled()
{
    if (m_patternStyle && !m_teardown)
        m_patternStyle->Release();
}

template <class Self, class Style>
COV_StylePolygonItem* CStylePolygonItemStyled<Self, Style>::Clone(COV_StylePolygon* owner)
{
    return new (std::nothrow) Self(owner, static_cast<Self&>(*this));
}

template <class Self, class Style>
void CStylePolygonItemStyled<Self, Style>::BindStyle(CKOR* kor)
{
    CStylePolygonItem::BindStyle(kor);
    BindPending(kor, m_patternStyle, m_patternPending);
}

template <class Self, class Style>
Style* CStylePolygonItemStyled<Self, Style>::PeekStyle()
{
    return Peek(m_patternStyle);
}

template <class Self, class Style>
void CStylePolygonItemStyled<Self, Style>::HoldStyle(Style* style)
{
    Hold(m_patternStyle, style);
}

template <class Self, class Style>
void CStylePolygonItemStyled<Self, Style>::SetStyleGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    m_patternPending = CStyleObject::GuidFromWords(w0, w1, w2, w3);
}

template <class Self, class Style>
ov::GUID CStylePolygonItemStyled<Self, Style>::RecordGuid()
{
    ov::GUID guid = m_patternPending;
    if (m_patternStyle)
        m_patternStyle->GetGuid(&guid);
    return guid;
}

template <class Self, class Style>
void CStylePolygonItemStyled<Self, Style>::ForgetStyle(const ov::GUID& guid)
{
    Replace<Style>(m_patternStyle, nullptr);
    m_patternPending = guid;
}

template class CStylePolygonItemStyled<CStylePolygonItemLine, COV_StyleLine>;
template class CStylePolygonItemStyled<CStylePolygonItemMarker, COV_StyleMarker>;

// --- Line fill -----------------------------------------------------------------------------------

CStylePolygonItemLine::CStylePolygonItemLine(COV_StylePolygon* owner, uint32_t lineColour, double lineWidth,
                                             double angle, double offset, double spacing, COV_StyleLine* lineStyle,
                                             uint32_t outlineColour, double outlineWidth,
                                             COV_StyleLine* outlineStyle, uint32_t reserved)
    : CStylePolygonItemStyled(owner, OV_POLYGON_ITEM_LINE, lineStyle, outlineColour, outlineWidth, outlineStyle,
                              reserved)
    , m_lineColour(lineColour)
    , m_lineWidth(lineWidth)
    , m_angle(angle)
    , m_offset(offset)
    , m_spacing(spacing)
{
    CreatePen();
}

CStylePolygonItemLine::CStylePolygonItemLine(COV_StylePolygon* owner, CStylePolygonItemLine& source)
    : COV_StylePolygonItem()
    , CStylePolygonItemStyled(owner, source)
    , m_lineColour(source.m_lineColour)
    , m_lineWidth(source.m_lineWidth)
    , m_angle(source.m_angle)
    , m_offset(source.m_offset)
    , m_spacing(source.m_spacing)
{
    CreatePen();
}

void CStylePolygonItemLine::SetLineColor(uint32_t colour)
{
    m_lineColour = colour;
    CreatePen();
}

void CStylePolygonItemLine::SetLineWidth(double width)
{
    m_lineWidth = width;
    CreatePen();
}

void CStylePolygonItemLine::SetAngle(double angle)
{
    m_angle = angle;
    CreatePen();
}

void CStylePolygonItemLine::SetOffset(double offset)
{
    m_offset = offset;
    CreatePen();
}

void CStylePolygonItemLine::SetSpacing(double spacing)
{
    m_spacing = spacing;
    CreatePen();
}

void CStylePolygonItemLine::TileSize(double extent, bool validExtent, double lineWidth, double spacing, int* w,
                                     int* h)
{
    const double p = validExtent ? extent : 10.0;
    const double width = p * lineWidth;
    *w = std::clamp(ov::SatInt(width >= 1.0 ? width : 1.0), 1, kLineTileMaxWidth);
    *h = std::clamp(ov::SatInt(spacing >= 1.0 ? spacing : 1.0), 1, kLineTileMaxHeight);
}

bool CStylePolygonItemLine::MakeTile(Ckor_MemoryDC* dc, COV_StyleLine* style, QImage* tile)
{
    const double extent = style->GetExtent(1.0);
    int w = 1, h = 1;
    TileSize(extent, style->IsValidExtent(extent), m_lineWidth, m_spacing, &w, &h);
    Ckor_MemoryDC* surface = NewTile(dc, w, h);
    if (!surface)
        return false;
    // One period of the line along the tile, through its middle row.
    style->DrawSegmentScaled(surface, 0, h / 2, w, h / 2, m_lineColour, m_lineWidth);
    *tile = UprightTile(surface);
    Ckor_MemoryDC::DeleteObject(surface);
    return !tile->isNull();
}

void CStylePolygonItemLine::Fill(Ckor_MemoryDC* dc, const QPainterPath& path, const VECTOR_DRAW_FRAME* frame)
{
    if (!dc || path.isEmpty())
        return;
    // A style removed from its set gives way to the manager's default of the kind.
    COV_StyleLine* style = Take(m_patternStyle, dc->GetKor());
    if (!style)
        return;
    const double x = m_offset + (frame ? frame->object.left : 0);
    const double y = m_offset + (frame ? frame->object.top : 0);
    QImage tile;
    QBrush brush;
    if (MakeTile(dc, style, &tile) && TileBrush(tile, x, y, m_angle, &brush))
        FillWith(dc, path, brush);
    style->Release();
}

int CStylePolygonItemLine::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    if (!buffer)
        return kPolygonItemLineSize;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (length < static_cast<size_t>(kPolygonItemLineSize))
        return 0;
    if (read) {
        ov::ByteReader in(bytes + kPolygonItemBaseSize, kPolygonItemLineSize - kPolygonItemBaseSize);
        const uint32_t colour = in.U32();
        const double width = in.F64(), angle = in.F64(), offset = in.F64(), spacing = in.F64();
        ov::GUID guid;
        in.Read(guid);
        if (!in.Ok() || !std::isfinite(width) || !std::isfinite(angle) || !std::isfinite(offset) ||
            !std::isfinite(spacing) || !SerializeBase(bytes, 1, length))
            return 0;
        m_lineColour = colour;
        m_lineWidth = width;
        m_angle = angle;
        m_offset = offset;
        m_spacing = spacing;
        ForgetStyle(guid);
        return kPolygonItemLineSize;
    }
    if (!SerializeBase(bytes, 0, length))
        return 0;
    const ov::GUID guid = RecordGuid();
    ov::ByteWriter out(bytes + kPolygonItemBaseSize, kPolygonItemLineSize - kPolygonItemBaseSize);
    out.U32(m_lineColour);
    out.F64(m_lineWidth);
    out.F64(m_angle);
    out.F64(m_offset);
    out.F64(m_spacing);
    out.Write(guid);
    return out.Ok() ? kPolygonItemLineSize : 0;
}

// --- Marker fill ---------------------------------------------------------------------------------

CStylePolygonItemMarker::CStylePolygonItemMarker(COV_StylePolygon* owner, uint32_t markerColour, double markerSize,
                                                 double angle, double offsetX, double offsetY, int gapX, int gapY,
                                                 COV_StyleMarker* markerStyle, uint32_t outlineColour,
                                                 double outlineWidth, COV_StyleLine* outlineStyle, uint32_t reserved)
    : CStylePolygonItemStyled(owner, OV_POLYGON_ITEM_MARKER, markerStyle, outlineColour, outlineWidth, outlineStyle,
                              reserved)
    , m_markerColour(markerColour)
    , m_markerSize(markerSize)
    , m_angle(angle)
    , m_offsetX(offsetX)
    , m_offsetY(offsetY)
    , m_gapX(gapX)
    , m_gapY(gapY)
{
    CreatePen();
}

CStylePolygonItemMarker::CStylePolygonItemMarker(COV_StylePolygon* owner, CStylePolygonItemMarker& source)
    : COV_StylePolygonItem()
    , CStylePolygonItemStyled(owner, source)
    , m_markerColour(source.m_markerColour)
    , m_markerSize(source.m_markerSize)
    , m_angle(source.m_angle)
    , m_offsetX(source.m_offsetX)
    , m_offsetY(source.m_offsetY)
    , m_gapX(source.m_gapX)
    , m_gapY(source.m_gapY)
{
    CreatePen();
}

void CStylePolygonItemMarker::SetMarkerColor(uint32_t colour)
{
    m_markerColour = colour;
    CreatePen();
}

void CStylePolygonItemMarker::SetMarkerSize(double size)
{
    m_markerSize = size;
    CreatePen();
}

void CStylePolygonItemMarker::SetAngle(double angle)
{
    m_angle = angle;
    CreatePen();
}

void CStylePolygonItemMarker::SetOffsetX(double offset)
{
    m_offsetX = offset;
    CreatePen();
}

void CStylePolygonItemMarker::SetOffsetY(double offset)
{
    m_offsetY = offset;
    CreatePen();
}

void CStylePolygonItemMarker::SetGapX(int gap)
{
    m_gapX = gap;
    CreatePen();
}

void CStylePolygonItemMarker::SetGapY(int gap)
{
    m_gapY = gap;
    CreatePen();
}

int CStylePolygonItemMarker::TileSide(int gap, int64_t box)
{
    return static_cast<int>(std::clamp<int64_t>(int64_t{gap} + box, 1, kMarkerTileMax));
}

bool CStylePolygonItemMarker::MakeTile(Ckor_MemoryDC* dc, COV_StyleMarker* style, bool printing, QImage* tile)
{
    const ov::POINT origin{0, 0};
    ov::RECT box{};
    style->GetBoundRect(&box, dc, &origin, 1, m_markerSize, true, printing);
    if (printing)
        for (int i = 0; i < style->GetItemCount(); ++i)
            if (COV_StyleMarkerItem* item = style->GetItem(i))
                item->Update();
    const int w = TileSide(m_gapX, int64_t{box.right} - box.left);
    const int h = TileSide(m_gapY, int64_t{box.bottom} - box.top);
    Ckor_MemoryDC* surface = NewTile(dc, w, h);
    if (!surface)
        return false;
    style->DrawScaled(surface, w / 2, h / 2, m_markerColour, m_markerSize, 0.0);
    *tile = UprightTile(surface);
    Ckor_MemoryDC::DeleteObject(surface);
    return !tile->isNull();
}

void CStylePolygonItemMarker::Fill(Ckor_MemoryDC* dc, const QPainterPath& path, const VECTOR_DRAW_FRAME* frame)
{
    if (!dc || path.isEmpty())
        return;
    // A style removed from its set gives way to the manager's default of the kind.
    COV_StyleMarker* style = Take(m_patternStyle, dc->GetKor());
    if (!style)
        return;
    const double x = m_offsetX + (frame ? frame->object.left : 0);
    const double y = m_offsetY + (frame ? frame->object.top : 0);
    QImage tile;
    QBrush brush;
    if (MakeTile(dc, style, frame && frame->printing, &tile) && TileBrush(tile, x, y, m_angle, &brush))
        FillWith(dc, path, brush);
    style->Release();
}

int CStylePolygonItemMarker::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    if (!buffer)
        return kPolygonItemMarkerSize;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (length < static_cast<size_t>(kPolygonItemMarkerSize))
        return 0;
    if (read) {
        ov::ByteReader in(bytes + kPolygonItemBaseSize, kPolygonItemMarkerSize - kPolygonItemBaseSize);
        const uint32_t colour = in.U32();
        const double size = in.F64(), angle = in.F64(), ox = in.F64(), oy = in.F64();
        const int32_t gx = in.I32(), gy = in.I32();
        ov::GUID guid;
        in.Read(guid);
        if (!in.Ok() || !std::isfinite(size) || !std::isfinite(angle) || !std::isfinite(ox) || !std::isfinite(oy) ||
            !SerializeBase(bytes, 1, length))
            return 0;
        m_markerColour = colour;
        m_markerSize = size;
        m_angle = angle;
        m_offsetX = ox;
        m_offsetY = oy;
        m_gapX = gx;
        m_gapY = gy;
        ForgetStyle(guid);
        return kPolygonItemMarkerSize;
    }
    if (!SerializeBase(bytes, 0, length))
        return 0;
    const ov::GUID guid = RecordGuid();
    ov::ByteWriter out(bytes + kPolygonItemBaseSize, kPolygonItemMarkerSize - kPolygonItemBaseSize);
    out.U32(m_markerColour);
    out.F64(m_markerSize);
    out.F64(m_angle);
    out.F64(m_offsetX);
    out.F64(m_offsetY);
    out.I32(m_gapX);
    out.I32(m_gapY);
    out.Write(guid);
    return out.Ok() ? kPolygonItemMarkerSize : 0;
}

// --- Picture fill --------------------------------------------------------------------------------

namespace {

// The bytes a picture adds to its record (description and rows), or 0 when it stores none: none
// at all, or one too large for a record.
int64_t PictureBytes(const QImage* picture)
{
    if (!picture || picture->isNull())
        return 0;
    const int64_t bytes = 24 + int64_t{picture->width()} * 4 * picture->height();
    return bytes + kPolygonItemPictureSize + 4 * 1024 < INT32_MAX ? bytes : 0;
}

}  // namespace

CStylePolygonItemPicture::CStylePolygonItemPicture(COV_StylePolygon* owner, CKOR* kor, const QImage* picture,
                                                   double angle, double scaleX, double scaleY,
                                                   uint32_t outlineColour, double outlineWidth,
                                                   COV_StyleLine* outlineStyle, uint32_t reserved)
    : CStylePolygonItem(owner, OV_POLYGON_ITEM_PICTURE, outlineColour, outlineWidth, outlineStyle, reserved)
    , m_angle(angle)
    , m_scaleX(scaleX)
    , m_scaleY(scaleY)
    , m_kor(kor)
{
    CopyBitmap(picture);
    CreatePen();
}

CStylePolygonItemPicture::CStylePolygonItemPicture(COV_StylePolygon* owner, const CStylePolygonItemPicture& source)
    : COV_StylePolygonItem()
    , CStylePolygonItem(owner, source)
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

QImage CStylePolygonItemPicture::DeviceForm(const QImage& picture)
{
    // Premultiplied pixels are the picture over black; dropping their alpha keeps exactly that.
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .convertToFormat(QImage::Format_RGB32)
        .convertToFormat(QImage::Format_ARGB32);
}

void CStylePolygonItemPicture::CopyBitmap(const QImage* source)
{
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
    m_picture.reset(picture);
    CreatePen();
}

void CStylePolygonItemPicture::SetAngle(double angle)
{
    m_angle = angle;
    CreatePen();
}

void CStylePolygonItemPicture::SetScaleX(double scale)
{
    m_scaleX = scale;
    CreatePen();
}

void CStylePolygonItemPicture::SetScaleY(double scale)
{
    m_scaleY = scale;
    CreatePen();
}

void CStylePolygonItemPicture::ReleasePen()
{
    CStylePolygonItem::ReleasePen();
    m_brush.reset();
}

void CStylePolygonItemPicture::CreatePen()
{
    CStylePolygonItem::CreatePen();
    m_brush.reset();
    if (!m_picture || m_picture->isNull())
        return;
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
    brush.setTransform(m_brush->transform() * QTransform::fromTranslate(frame->object.left, frame->object.top));
    FillWith(dc, path, brush);
}

void CStylePolygonItemPicture::FillPolygon(Ckor_MemoryDC* dc, const ov::POINT* points, int count,
                                           const VECTOR_DRAW_FRAME* frame)
{
    if (m_brush)
        Fill(dc, RingPath(points, count), frame);
}

void CStylePolygonItemPicture::FillPath(Ckor_MemoryDC* dc, const QPainterPath* path, const VECTOR_DRAW_FRAME* frame)
{
    if (path)
        Fill(dc, *path, frame);
}

void CStylePolygonItemPicture::FillEllipse(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME* frame)
{
    if (m_brush)
        Fill(dc, EllipsePath(box), frame);
}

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
    if (!in.Ok() || width <= 0 || width > kPolygonPictureMaxSide || height == 0 || height < -kPolygonPictureMaxSide ||
        height > kPolygonPictureMaxSide || planes != 1 || (bits != 16 && bits != 24 && bits != 32))
        return QImage();
    const int64_t rowsTall = height < 0 ? -int64_t{height} : height;
    if (widthBytes < ov::DibRowBytes(width, bits) || int64_t{widthBytes} * rowsTall != static_cast<int64_t>(available))
        return QImage();
    QImage picture(width, static_cast<int>(rowsTall), QImage::Format_ARGB32);
    if (picture.isNull())
        return picture;
    for (int64_t y = 0; y < rowsTall; ++y) {
        // Positive heights store the rows bottom-up.
        const uint8_t* src = rows + (height > 0 ? rowsTall - 1 - y : y) * widthBytes;
        auto* dst = reinterpret_cast<QRgb*>(picture.scanLine(static_cast<int>(y)));
        for (int x = 0; x < width; ++x) {
            if (bits == 16) {
                const unsigned v = src[2 * x] | (src[2 * x + 1] << 8);
                const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                dst[x] = qRgb(int((r << 3) | (r >> 2)), int((g << 3) | (g >> 2)), int((b << 3) | (b >> 2)));
            } else {
                // The fourth byte of 32-bit rows is not alpha: the stored form is opaque.
                const uint8_t* p = src + x * (bits / 8);
                dst[x] = qRgb(p[2], p[1], p[0]);
            }
        }
    }
    return picture;
}

int CStylePolygonItemPicture::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    const int64_t pictureBytes = PictureBytes(m_picture.get());
    if (!buffer)
        return static_cast<int>(kPolygonItemPictureSize + pictureBytes);
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (read) {
        ov::ByteReader in(bytes, length);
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
            const uint8_t* block = in.Take(static_cast<size_t>(n));
            picture = DecodeRows(block, block + 24, static_cast<size_t>(n) - 24);
        }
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
        return static_cast<int>(in.Position());
    }
    const int64_t total = kPolygonItemPictureSize + pictureBytes;
    if (length < static_cast<size_t>(total) || !SerializeBase(bytes, 0, length))
        return 0;
    ov::ByteWriter out(bytes + kPolygonItemBaseSize, static_cast<size_t>(total) - kPolygonItemBaseSize);
    out.I32(static_cast<int32_t>(pictureBytes));
    if (pictureBytes) {
        const QImage rows = DeviceForm(*m_picture);
        const int w = rows.width(), h = rows.height();
        out.I32(0);
        out.I32(w);
        out.I32(h);
        out.I32(w * 4);
        out.U16(1);
        out.U16(32);
        out.U32(0);
        for (int y = h - 1; y >= 0; --y)
            out.WriteBytes(rows.constScanLine(y), static_cast<size_t>(w) * 4);
    }
    out.F64(m_angle);
    out.F64(m_scaleX);
    out.F64(m_scaleY);
    return out.Ok() ? static_cast<int>(total) : 0;
}
