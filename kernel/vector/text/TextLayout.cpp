// Layout of a text item in the base step's plane (x right, y up, the text centred on the
// origin): measuring, the base bitmap with its coverage alpha, the caret and selection
// rectangles and the character under a point.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <cmath>
#include <new>

#include "vector/text/TextFont.h"
#include "vector/text/TextItem.h"
#include "display/ColorRef.h"

namespace {

using ov::text::kDeviceDpi;

struct Margins {
    int halfPenX = 0, halfPenY = 0, spaceX = 0, spaceY = 0;
};

Margins MarginsOf(const OV_TEXT_ATTRIBUTES& a)
{
    Margins m;
    if (a.transparent == 0) {
        m.halfPenX = a.pen.lopnWidthX / 2;
        m.halfPenY = a.pen.lopnWidthY / 2;
        m.spaceX = a.spaceX;
        m.spaceY = a.spaceY;
    }
    return m;
}

int LineOffset(const OV_TEXT_ATTRIBUTES& a, const Margins& m, const CLineText& line, int x)
{
    switch (a.alignH) {
    case 0:
        return m.halfPenX + m.spaceX;
    case 2:
        return x - line.m_width - m.halfPenX - m.spaceX;
    case 6:
        return (x - line.m_width) / 2;
    default:
        return 0;
    }
}

int PartOffset(const OV_TEXT_ATTRIBUTES& a, const Margins& m, const CLineText& line, const CText& part)
{
    switch (a.alignV) {
    case 0:
        return m.halfPenY + m.spaceY;
    case 6:
        return (line.m_height - part.m_height) / 2 + m.halfPenY + m.spaceY;
    case 8:
        return line.m_height + m.halfPenY - part.m_height + m.spaceY;
    default:
        return 0;
    }
}

// The extent of characters [from, to) of a part in its font; 0 when the font cannot be made.
int PartExtent(CText& part, int from, int to)
{
    QFont font;
    if (to <= from || !ov::text::MakeFont(*part.GetAttributes(), kDeviceDpi, &font))
        return 0;
    return ov::text::TextWidth(font, part.Chars() + from, to - from);
}

int PartFontHeight(CText& part)
{
    QFont font;
    if (!ov::text::MakeFont(*part.GetAttributes(), kDeviceDpi, &font))
        return 0;
    return ov::text::TextHeight(font);
}

bool BaseSize(const COV_Rect3DD& b, int* w, int* h, int* n)
{
    const double ww = b.right - b.left + 0.5;
    const double hh = b.top - b.bottom + 0.5;
    if (!std::isfinite(ww) || !std::isfinite(hh) || ww < 0 || hh < 0 || ww >= kTextMaxBitmapSide ||
        hh >= kTextMaxBitmapSide)
        return false;
    *w = static_cast<int>(ww) + 1;
    *h = static_cast<int>(hh) + 1;
    *n = static_cast<int>(b.right - b.left);
    return int64_t{*w} * *h <= kTextMaxBitmapPixels;
}

}  // namespace

// --- measuring -----------------------------------------------------------------------------

void CTextItem::MeasureLines()
{
    for (CLineText& line : m_lines) {
        line.m_width = 0;
        line.m_height = 0;
        for (CText& part : line.Parts()) {
            QFont font;
            part.m_width = part.m_height = 0;
            if (ov::text::MakeFont(*part.GetAttributes(), kDeviceDpi, &font)) {
                if (part.Length() > 0) {
                    part.m_width = ov::text::TextWidth(font, part.Chars(), part.Length());
                    part.m_height = ov::text::TextHeight(font);
                } else {
                    part.m_width = 0;
                    part.m_height = ov::text::TextHeight(font);
                }
            }
            line.m_width += part.m_width;
            line.m_height = std::max(line.m_height, part.m_height);
        }
    }
}

void CTextItem::GetTextExtent(void* dc, ov::SIZE* size)
{
    (void)dc;
    MeasureLines();
    // In 64 bits and held to int: pen widths and spacing come from records.
    int64_t w = 0, h = 0;
    for (const CLineText& line : m_lines) {
        w = std::max<int64_t>(w, line.m_width);
        h += line.m_height;
    }
    if (m_attributes.transparent == 0) {
        w += int64_t{m_attributes.pen.lopnWidthX} + 2 * int64_t{m_attributes.spaceX};
        h += int64_t{m_attributes.pen.lopnWidthY} + 2 * int64_t{m_attributes.spaceY};
    }
    const auto clampInt = [](int64_t v) {
        return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    if (size)
        *size = ov::SIZE{clampInt(w), clampInt(h)};
}

void CTextItem::UpdateBoundObject(void* window)
{
    ov::SIZE extent{};
    GetTextExtent(window, &extent);
    const double w = extent.cx, h = extent.cy;
    COV_Rect3DD bound(std::floor(-w / 2.0), std::ceil(h / 2.0), std::ceil(w / 2.0), std::floor(-h / 2.0));
    m_chain.SetBaseBound(&bound);
    m_chain.UpdateBoundObject();
    if (CTrasformFUNC* head = m_chain.GetHead()) {
        const COV_Point3DD centre = *head->GetCenterImage();
        m_chain.SetCenter(&centre, 1);
    }
}

// --- rendering -----------------------------------------------------------------------------

TextBits CTextItem::RenderText(int width, int height)
{
    QImage colour = ov::text::DeviceImage(width, height);
    QImage mask = ov::text::DeviceImage(width, height);
    if (colour.isNull() || mask.isNull())
        return nullptr;
    colour.fill(Qt::black);
    mask.fill(Qt::black);
    const OV_TEXT_ATTRIBUTES& a = m_attributes;
    const Margins m = MarginsOf(a);
    QPainter pc(&colour);
    QPainter pm(&mask);
    if (!pc.isActive() || !pm.isActive())
        return nullptr;

    if (a.transparent == 0) {
        // The box covers columns 0 … W-2 and rows 0 … H-2, as a rectangle drawn to (W-1, H-1)
        // excludes its right and bottom edges.
        const QRect box(0, 0, width - 1, height - 1);
        auto brushOf = [&](const QColor& c) -> QBrush {
            if (a.brush.lbStyle == ov::BS_NULL)
                return Qt::NoBrush;
            if (a.brush.lbStyle == ov::BS_HATCHED) {
                static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                         Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
                return QBrush(c, hatches[a.brush.lbHatch < 6 ? a.brush.lbHatch : 0]);
            }
            return QBrush(c);
        };
        const QBrush bc = brushOf(ov::ToQColor(a.brush.lbColor));
        const QBrush bm = brushOf(Qt::white);
        if (bc.style() != Qt::NoBrush) {
            pc.fillRect(box, bc);
            pm.fillRect(box, bm);
        }
        if (a.pen.lopnStyle != ov::PS_NULL) {
            const int px = std::clamp(a.pen.lopnWidthX, 1, std::max(1, std::min(box.width(), box.height()) / 2));
            const int py = std::clamp(a.pen.lopnWidthY, 1, px);
            const QColor penColour = ov::ToQColor(a.pen.lopnColor);
            const QRect edges[] = {QRect(box.left(), box.top(), box.width(), py),
                                   QRect(box.left(), box.bottom() - py + 1, box.width(), py),
                                   QRect(box.left(), box.top(), px, box.height()),
                                   QRect(box.right() - px + 1, box.top(), px, box.height())};
            for (const QRect& e : edges) {
                pc.fillRect(e, penColour);
                pm.fillRect(e, Qt::white);
            }
        }
    }

    int top = 0;
    for (CLineText& line : m_lines) {
        int x = LineOffset(a, m, line, width);
        for (CText& part : line.Parts()) {
            QFont font;
            const int start = x;
            x += part.m_width;
            if (part.Length() == 0 || !ov::text::MakeFont(*part.GetAttributes(), kDeviceDpi, &font))
                continue;
            const int y = top + PartOffset(a, m, line, part) + ov::text::TextAscent(font);
            const QString text = ov::text::FromCp1251(part.Chars(), part.Length());
            pc.setFont(font);
            pc.setPen(ov::ToQColor(part.Attributes().color));
            pc.drawText(start, y, text);
            pm.setFont(font);
            pm.setPen(Qt::white);
            pm.drawText(start, y, text);
        }
        top += line.m_height;
    }
    pc.end();
    pm.end();

    const size_t stride = static_cast<size_t>(width) * 4;
    TextBits bits(new (std::nothrow) uint8_t[stride * static_cast<size_t>(height)]);
    if (!bits)
        return nullptr;
    for (int y = 0; y < height; ++y) {
        const uint8_t* cr = colour.constScanLine(y);
        const uint8_t* mr = mask.constScanLine(y);
        uint8_t* out = bits.get() + static_cast<size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const uint8_t* c = cr + x * 4;
            const uint8_t* k = mr + x * 4;
            const double cover = (k[0] + k[1] + k[2]) / 3.0;
            uint8_t* o = out + x * 4;
            if (cover == 0.0) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            for (int i = 0; i < 3; ++i)
                o[i] = static_cast<uint8_t>(std::min(255.0, c[i] * 255.0 / cover));
            o[3] = static_cast<uint8_t>(cover);
        }
    }
    return bits;
}

int CTextBase::UpdateRepresent(void* window)
{
    (void)window;
    if (!IsModify())
        return 1;
    CTextItem* item = GetItem();
    if (!item)
        return 0;
    int w = 0, h = 0, n = 0;
    if (!BaseSize(m_bound, &w, &h, &n))
        return 0;
    TextBits bits = item->RenderText(w, h);
    if (!bits)
        return 0;
    m_header = ov::text::BitmapHeader(w, h);
    m_bits = std::move(bits);
    return 1;
}

// --- caret, selection, point ---------------------------------------------------------------

int CTextItem::GetCaretRect(COV_Rect3DD* out, int l, int p)
{
    *out = COV_Rect3DD();
    CTrasformFUNC* base = m_chain.GetTransformType(OV_TRANSFORM_BASE);
    if (!base || m_lines.empty())
        return 0;
    const COV_Rect3DD& b = *base->GetBoundRect();
    int w = 0, h = 0, n = 0;
    if (!BaseSize(b, &w, &h, &n))
        return 0;
    const Margins m = MarginsOf(m_attributes);
    l = std::clamp(l, 0, static_cast<int>(m_lines.size()) - 1);
    int y = 0;
    for (int i = 0; i < l; ++i)
        y += m_lines[static_cast<size_t>(i)].m_height;
    CLineText& line = m_lines[static_cast<size_t>(l)];
    const int offset = LineOffset(m_attributes, m, line, n);
    if (line.Parts().empty()) {
        // A line without parts is an empty run at its offset, with no caret height.
        out->left = out->right = b.left + offset;
        out->top = out->bottom = b.top - y;
        return 1;
    }
    if (p < 0)
        p = 0;
    if (p > line.Length())
        p = line.Length();
    int start = 0, widths = 0;
    size_t j = 0;
    for (; j < line.Parts().size(); ++j) {
        const int end = start + line.Parts()[j].Length();
        widths += line.Parts()[j].m_width;
        if (end >= p)
            break;
        start = end;
    }
    if (j == line.Parts().size()) {
        --j;
        p = line.Length();
    }
    CText& part = line.Parts()[j];
    const int at = std::clamp(p - start, 0, part.Length());
    const int rest = PartExtent(part, at, part.Length());
    const int cw = at < part.Length() ? PartExtent(part, at, at + 1) : 0;
    const int ch = PartFontHeight(part);
    const int x = offset + widths - rest;
    y += PartOffset(m_attributes, m, line, part);
    out->left = b.left + x;
    out->top = b.top - y;
    out->right = out->left + cw;
    out->bottom = out->top - ch;
    return 1;
}

int CTextItem::GetSelectionRect(COV_Rect3DD* out, int l, uint32_t from, uint32_t to)
{
    *out = COV_Rect3DD();
    CTrasformFUNC* base = m_chain.GetTransformType(OV_TRANSFORM_BASE);
    if (!base || m_lines.empty())
        return 0;
    const COV_Rect3DD& b = *base->GetBoundRect();
    int w = 0, h = 0, n = 0;
    if (!BaseSize(b, &w, &h, &n))
        return 0;
    const Margins m = MarginsOf(m_attributes);
    l = std::clamp(l, 0, static_cast<int>(m_lines.size()) - 1);
    int top = 0;
    for (int i = 0; i < l; ++i)
        top += m_lines[static_cast<size_t>(i)].m_height;
    CLineText& line = m_lines[static_cast<size_t>(l)];
    const int length = line.Length();
    const int f = static_cast<int>(std::min<uint32_t>(from, static_cast<uint32_t>(length)));
    const int t = static_cast<int>(std::min<uint32_t>(to, static_cast<uint32_t>(length)));
    const int offset = LineOffset(m_attributes, m, line, n);
    int x1 = 0, x2 = 0;
    bool found = false;
    int start = 0, before = 0;
    for (CText& part : line.Parts()) {
        const int len = part.Length();
        const int end = start + len;
        if (!found && end >= f) {
            x1 = before + PartExtent(part, 0, f - start);
            x2 = x1;
            found = true;
        }
        if (found) {
            const int a = std::clamp(f - start, 0, len);
            const int z = std::clamp(t - start, 0, len);
            x2 += PartExtent(part, a, z);
        }
        before += part.m_width;
        start = end;
    }
    out->left = b.left + x1 + offset;
    out->right = b.left + x2 + offset;
    out->top = b.top - (top + m.halfPenY + m.spaceY);
    out->bottom = out->top - (line.Parts().empty() ? 0 : line.m_height);
    if (line.Parts().empty())
        out->right = out->left;
    return 1;
}

void CTextItem::GetPositionFromPoint(int out[2], const tagOV_POINT3DD* point)
{
    out[0] = out[1] = -1;
    CTrasformFUNC* base = m_chain.GetTransformType(OV_TRANSFORM_BASE);
    if (!base || m_lines.empty())
        return;
    const COV_Rect3DD& b = *base->GetBoundRect();
    int w = 0, h = 0, n = 0;
    if (!BaseSize(b, &w, &h, &n))
        return;
    const double fx = point->x - b.left, fy = b.top - point->y;
    // A point mapped back from near a projective horizon may be anything: test before converting.
    if (!(std::fabs(fx) < 1e9) || !(std::fabs(fy) < 1e9))
        return;
    int dx = static_cast<int>(std::trunc(fx));
    const int dy = static_cast<int>(std::trunc(fy));
    const Margins m = MarginsOf(m_attributes);
    int bottom = 0;
    size_t l = 0;
    for (; l < m_lines.size(); ++l) {
        bottom += m_lines[l].m_height;
        if (bottom >= dy - m.halfPenY - m.spaceY)
            break;
    }
    if (l == m_lines.size())
        return;
    out[0] = static_cast<int>(l);
    out[1] = 0;
    CLineText& line = m_lines[l];
    if (line.Parts().empty())
        return;
    dx -= LineOffset(m_attributes, m, line, n);
    int running = 0, start = 0;
    size_t j = 0;
    for (; j < line.Parts().size(); ++j) {
        if (running + line.Parts()[j].m_width >= dx)
            break;
        running += line.Parts()[j].m_width;
        start += line.Parts()[j].Length();
    }
    if (j == line.Parts().size()) {
        --j;
        running -= line.Parts()[j].m_width;
        start -= line.Parts()[j].Length();
        dx = line.m_width;
    }
    CText& part = line.Parts()[j];
    QFont font;
    const bool haveFont = ov::text::MakeFont(*part.GetAttributes(), kDeviceDpi, &font);
    int right = running;
    for (int k = 0; k < part.Length(); ++k) {
        const int cw = haveFont ? ov::text::TextWidth(font, part.Chars() + k, 1) : 0;
        right += cw;
        if (right >= dx + cw / 2.0) {
            out[1] = start + k;
            return;
        }
    }
    out[1] = start + part.Length();
}

int CTextBase::GetCaretRect(COV_Rect3DD* out, int line, int position, void* window)
{
    (void)window;
    CTextItem* item = GetItem();
    if (!item) {
        *out = COV_Rect3DD();
        return 0;
    }
    return item->GetCaretRect(out, line, position);
}

int CTextBase::GetSelectionRect(COV_Rect3DD* out, int line, uint32_t from, uint32_t to, void* window)
{
    (void)window;
    CTextItem* item = GetItem();
    if (!item) {
        *out = COV_Rect3DD();
        return 0;
    }
    return item->GetSelectionRect(out, line, from, to);
}

int CTextBase::GetPositionFromPoint(int out[2], const tagOV_POINT3DD* point, void* window)
{
    (void)window;
    CTextItem* item = GetItem();
    if (!item) {
        out[0] = out[1] = 0;
        return 0;
    }
    item->GetPositionFromPoint(out, point);
    return 1;
}
