// Text items: content editing, attributes, the caret and selection setters, the transform
// chain's item-side members and the item record.

#include "vector/text/TextItem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "context/Document.h"
#include "core/VirtualMem.h"
#include "vector/text/TextLayer.h"
#include "geo/AngleConstants.h"

namespace {
}

namespace ov::text {

// A pixel size still at 0 is filled in by SetLayer, so it is not set here.
OV_TEXT_ATTRIBUTES DefaultAttributes()
{
    OV_TEXT_ATTRIBUTES a{};
    a.alignV = 8;
    a.transparent = 1;
    a.brush = ov::LOGBRUSH{0, 0xFFFFFF, 3};
    a.pen = ov::LOGPEN{0, 1, 1, 0xFFFFFF};
    return a;
}

}  // namespace ov::text

CTextItem::CTextItem()
    : m_chain(this)
{
    m_attributes = ov::text::DefaultAttributes();
    m_selection.m_owner = this;
    m_chain.GetFirstFunc();
}

// An item destroyed while it holds the caret first has its layer leave editing, so that the layer
// does not go on editing an item that is gone.
CTextItem::~CTextItem()
{
    if ((m_state.load() & OV_TEXT_CARET) && m_layer)
        m_layer->LeaveTextEditingOf(this);
}

// Replaces all flags at once and keeps the selection's m_editing in step with the caret flag.
void CTextItem::SetStateFlags(uint32_t state)
{
    m_state.store(state);
    m_selection.m_editing = (state & OV_TEXT_CARET) ? 1 : 0;
}

void CTextItem::MarkBase()
{
    m_chain.GetFirstFunc()->SetModified();
}

// --- lines ---------------------------------------------------------------------------------

Ckor_LineItem* CTextItem::GetLine(int i)
{
    if (i < 0 || i >= GetLinesCount())
        throw std::out_of_range("line index");
    return &m_lines[static_cast<size_t>(i)];
}

Ckor_LineItem* CTextItem::InsertLine(int i)
{
    if (i < 0 || i >= GetLinesCount()) {
        if (i > GetLinesCount())
            m_lines.resize(static_cast<size_t>(i));
        m_lines.emplace_back();
        return &m_lines.back();
    }
    return &*m_lines.emplace(m_lines.begin() + i);
}

void CTextItem::RemoveLine(int i)
{
    if (i < 0 || i >= GetLinesCount())
        throw std::out_of_range("line index");
    m_lines.erase(m_lines.begin() + i);
}

// Appends one line per piece of the text, split at the two characters backslash and n, not at a
// real line feed. An empty text still adds one line, whose empty part carries the font.
int CTextItem::AddString(const char* text, const tagOV_FONT_ATTRIBUTES& a)
{
    if (!text)
        return 0;
    std::string collected;
    // Ends the current piece: it becomes a line of a single part with the given font, and
    // collecting starts afresh.
    auto finish = [&] {
        CLineText line;
        CText part;
        part.SetChars(collected);
        part.SetAttributes(a);
        line.Parts().push_back(std::move(part));
        m_lines.push_back(std::move(line));
        collected.clear();
    };
    for (const char* p = text; *p; ++p) {
        if (*p == '\\' && p[1] == 'n') {
            finish();
            ++p;
        } else if (*p == '\\' && p[1]) {
            // Any other backslash pair is kept whole and stepped over together, so in a double
            // backslash followed by n the second backslash does not start a line break.
            collected += p[0];
            collected += p[1];
            ++p;
        } else {
            collected += *p;
        }
    }
    finish();
    MarkBase();
    return 1;
}

// Clamps the line first, since the range of the position depends on it. The position may equal the
// line's length: the caret can stand behind the last character.
void CTextItem::LimitPosition(int* line, int* position) const
{
    const int n = static_cast<int>(m_lines.size());
    if (n == 0) {
        *line = 0;
        *position = 0;
        return;
    }
    *line = std::clamp(*line, 0, n - 1);
    *position = std::clamp(*position, 0, m_lines[static_cast<size_t>(*line)].Length());
}

void CTextItem::GetCursorPos(int& line, int& position)
{
    line = m_selection.m_caretLine;
    position = m_selection.m_caretPos;
}

// Moving the caret also collapses the selection onto it; use SetSelectArea afterwards when a
// selection has to remain.
void CTextItem::SetCursorPos(int line, int position)
{
    LimitPosition(&line, &position);
    m_selection.m_caretLine = m_selection.m_startLine = m_selection.m_endLine = line;
    m_selection.m_caretPos = m_selection.m_startPos = m_selection.m_endPos = position;
}

void CTextItem::GetSelectArea(ov::SIZE& start, ov::SIZE& end)
{
    // The SIZE pairs carry a line in cx and a position in cy.
    start = ov::SIZE{m_selection.m_startLine, m_selection.m_startPos};
    end = ov::SIZE{m_selection.m_endLine, m_selection.m_endPos};
}

// Both ends are clamped before they are compared, then swapped if needed, so the stored start
// never lies behind the stored end. The caret itself does not move.
void CTextItem::SetSelectArea(ov::SIZE start, ov::SIZE end)
{
    LimitPosition(&start.cx, &start.cy);
    LimitPosition(&end.cx, &end.cy);
    if (end.cx < start.cx || (end.cx == start.cx && end.cy < start.cy))
        std::swap(start, end);
    m_selection.m_startLine = start.cx;
    m_selection.m_startPos = start.cy;
    m_selection.m_endLine = end.cx;
    m_selection.m_endPos = end.cy;
}

// 0 hides the caret, 1 shows it and 2 flips it in one atomic step; other values change nothing.
void CTextItem::StatusCaret(uint32_t status)
{
    if (status == 0)
        m_selection.m_caretShown.store(0);
    else if (status == 1)
        m_selection.m_caretShown.store(1);
    else if (status == 2)
        m_selection.m_caretShown.fetch_xor(1);
}

// --- editing -------------------------------------------------------------------------------

int CTextItem::DeleteSelectArea()
{
    if (m_lines.empty() || m_lines.front().Parts().empty())
        return 0;
    // Copied before anything is removed: if the whole text goes, the empty line put back takes
    // this font, so typing has a part to start from.
    const tagOV_FONT_ATTRIBUTES saved = m_lines.front().Parts().front().Attributes();
    const int last = static_cast<int>(m_lines.size()) - 1;
    const int ls = std::max(m_selection.m_startLine, 0);
    const int le = std::min(m_selection.m_endLine, last);
    const int ps = std::max(m_selection.m_startPos, 0);
    const int pe = std::max(m_selection.m_endPos, 0);
    if (ls > le || (ls == le && ps >= pe))
        return 0;
    bool removed = false;
    for (int i = le; i >= ls; --i) {
        CLineText& line = m_lines[static_cast<size_t>(i)];
        bool edge = false;
        if (i > ls && i < le) {
            m_lines.erase(m_lines.begin() + i);
            removed = true;
            continue;
        }
        if (i == le && le != ls) {
            removed |= line.RemoveRange(0, pe) != 0;
            edge = true;
        }
        if (i == ls) {
            removed |= line.RemoveRange(ps, ls == le ? pe : line.Length()) != 0;
            edge = true;
        }
        // An edge line left without characters goes too, instead of staying as a blank line.
        if (edge && line.Length() == 0) {
            m_lines.erase(m_lines.begin() + i);
            removed = true;
        }
    }
    if (m_lines.empty()) {
        CLineText line;
        line.Parts().emplace_back();
        line.Parts().back().SetAttributes(saved);
        m_lines.push_back(std::move(line));
    }
    if (removed) {
        MarkBase();
        // Called once the lines are final, because it clamps the position to them; it also drops
        // the selection, which describes text that is gone.
        SetCursorPos(ls, ps);
    }
    return removed ? 1 : 0;
}

int CTextItem::InsertSymbol(uint32_t character, const OV_TEXT_ATTRIBUTES& attributes)
{
    // A zero would end the part's string early and a value above a byte is not a character of
    // the code page: callers convert typed characters first.
    if (character == 0 || character > 255)
        return 0;
    int result = DeleteSelectArea();
    // Read only after the deletion, which may have moved the caret to the start of the removed
    // range.
    const int l = m_selection.m_caretLine;
    const int p = m_selection.m_caretPos;
    if (l < 0 || l >= static_cast<int>(m_lines.size()))
        return 0;
    int newLine = l, newPos = p;
    if (character == 13) {
        // The line is inserted before the two references are taken, since a growing vector would
        // invalidate them.
        m_lines.insert(m_lines.begin() + l + 1, CLineText());
        CLineText& line = m_lines[static_cast<size_t>(l)];
        CLineText& next = m_lines[static_cast<size_t>(l) + 1];
        if (line.Parts().empty())
            return result;
        // Copies, not references, because the line's parts are replaced below. They give a font to
        // whichever side of the split ends up without parts.
        const tagOV_FONT_ATTRIBUTES first = line.Parts().front().Attributes();
        const tagOV_FONT_ATTRIBUTES lastAttr = line.Parts().back().Attributes();
        std::vector<CText> kept;
        int start = 0;
        for (CText& part : line.Parts()) {
            const int len = part.Length();
            const int end = start + len;
            // Splits at the caret: for parts "abc" and "def" with p = 4, the first ends at 3 and
            // is kept, the second is cut at 1, so "d" stays and "ef" moves down. A part wholly
            // behind the caret has cut 0 and moves entire.
            if (end > p) {
                const int cut = std::max(p - start, 0);
                CText moved;
                moved.SetChars(part.Text().substr(static_cast<size_t>(cut)));
                moved.SetAttributes(part.Attributes());
                next.Parts().push_back(std::move(moved));
                if (cut > 0) {
                    part.SetChars(part.Text().substr(0, static_cast<size_t>(cut)));
                    kept.push_back(part);
                }
            } else {
                kept.push_back(part);
            }
            start = end;
        }
        line.Parts() = std::move(kept);
        // The caret stood at the start: the upper line keeps an empty part in the font the text
        // began with.
        if (line.Parts().empty()) {
            line.Parts().emplace_back();
            line.Parts().back().SetAttributes(first);
        }
        // The caret stood at the end: the new line goes on in the font of the last part.
        if (next.Parts().empty()) {
            next.Parts().emplace_back();
            next.Parts().back().SetAttributes(lastAttr);
        }
        newLine = l + 1;
        newPos = 0;
        result = 1;
    } else {
        result = m_lines[static_cast<size_t>(l)].InsertSymbol(p, static_cast<char>(character), attributes.font);
        newPos = p + 1;
    }
    if (result == 1) {
        SetCursorPos(newLine, newPos);
        MarkBase();
    }
    return result;
}

// Removes the selection if there is one, otherwise one character after (forward) or before the
// caret; where the line has none on that side, it is joined with its neighbour. Returns 1 when
// something changed.
int CTextItem::DeleteSymbol(int forward)
{
    if (DeleteSelectArea())
        return 1;
    int l = m_selection.m_caretLine;
    int p = m_selection.m_caretPos;
    if (l < 0 || l >= static_cast<int>(m_lines.size()))
        return 0;
    CLineText& line = m_lines[static_cast<size_t>(l)];
    if (line.DeleteSymbol(p, forward)) {
        // A character removed before the caret pulls it back by one; a forward deletion leaves it
        // in place.
        if (!forward)
            --p;
    } else {
        const int last = static_cast<int>(m_lines.size()) - 1;
        // There is no line to join before the first or after the last.
        if ((!forward && l == 0) || (forward && l == last))
            return 0;
        const int earlier = forward ? l : l - 1;
        CLineText& a = m_lines[static_cast<size_t>(earlier)];
        const int length = a.Length();
        CLineText& b = m_lines[static_cast<size_t>(earlier) + 1];
        for (CText& part : b.Parts())
            a.Parts().push_back(part);
        // Erased only after the parts are copied, as b refers to this very line.
        m_lines.erase(m_lines.begin() + earlier + 1);
        l = earlier;
        p = length;
    }
    SetCursorPos(l, p);
    MarkBase();
    return 1;
}

// Without a selection request it returns the item's own attributes, with 1 if they differ from the
// caller's. With one, the font comes from the parts in range, and 1 means that at least one line
// gave a font.
int CTextItem::GetAttributes(OV_TEXT_ATTRIBUTES& t, int selection)
{
    // The chain holds the angle and the state flags hold the ground size, so both are brought up
    // to date before m_attributes is compared or copied.
    m_attributes.angle = GetAngle();
    m_attributes.groundSize = (m_state.load() & OV_TEXT_GROUND_SIZE) ? 1 : 0;
    if (!selection) {
        if (std::memcmp(&t, &m_attributes, sizeof t) == 0)
            return 0;
        t = m_attributes;
        return 1;
    }
    // The caller's font survives when no part in range supplies one.
    const tagOV_FONT_ATTRIBUTES callers = t.font;
    t = m_attributes;
    t.font = callers;
    if (m_lines.empty())
        return 0;
    int sl = 0, sp = 0, el = static_cast<int>(m_lines.size()) - 1, ep = m_lines.back().Length();
    // While the item holds the caret, the range is its selection; otherwise it is the whole text.
    if (m_state.load() & OV_TEXT_CARET) {
        sl = m_selection.m_startLine;
        sp = m_selection.m_startPos;
        el = m_selection.m_endLine;
        ep = m_selection.m_endPos;
    }
    sl = std::max(sl, 0);
    el = std::min(el, static_cast<int>(m_lines.size()) - 1);
    bool any = false;
    for (int i = sl; i <= el; ++i) {
        CLineText& line = m_lines[static_cast<size_t>(i)];
        // Only the first and last lines are taken in part; a line between them counts from 0 to
        // its length.
        const int from = i == sl ? sp : 0;
        const int to = i == el ? ep : line.Length();
        tagOV_FONT_ATTRIBUTES a{};
        if (!line.GetAttributes(from, to, a))
            continue;
        // The first font found is taken as it is, and those of later lines are merged into it.
        if (!any)
            t.font = a;
        else
            MergeFontAttributes(t.font, a);
        any = true;
    }
    return any ? 1 : 0;
}

// Takes over the item's attributes and, with `selection`, also gives the font to the parts in
// range. Without it the parts keep their fonts. Returns 1 when something changed.
int CTextItem::SetAttributes(const OV_TEXT_ATTRIBUTES& t, int selection)
{
    if (m_layer) {
        if (CGeoInfo* geo = m_layer->GetTextInfo()->GetGeoInfoA()) {
            // The layer's pixel size only ever shrinks here, 0 counting as unset: at 2.0 an
            // incoming 0.5 is taken, and a later 1.0 leaves 0.5.
            if (t.pixelHeight > 0 && (geo->pixelHeight == 0 || geo->pixelHeight > t.pixelHeight))
                geo->pixelHeight = t.pixelHeight;
            if (t.pixelWidth > 0 && (geo->pixelWidth == 0 || geo->pixelWidth > t.pixelWidth))
                geo->pixelWidth = t.pixelWidth;
        }
    }
    // Stored as a state flag too, because GetAttributes rebuilds groundSize from the flag.
    if (t.groundSize)
        AddStateFlags(OV_TEXT_GROUND_SIZE);
    else
        ClearStateFlags(OV_TEXT_GROUND_SIZE);
    int result = 0;
    if (std::memcmp(&t, &m_attributes, sizeof t) != 0) {
        // Compared before m_attributes is overwritten, or the change of angle would go unnoticed.
        // The attributes hold degrees and the chain radians: 90 becomes about 1.571.
        if (t.angle != m_attributes.angle)
            if (CTextRotate* r = m_chain.GetRotate())
                r->SetAngle(t.angle * ov::kPi / 180.0);
        m_attributes = t;
        result = 1;
    }
    if (selection && !m_lines.empty()) {
        int sl = 0, sp = 0, el = static_cast<int>(m_lines.size()) - 1, ep = m_lines.back().Length();
        if (m_state.load() & OV_TEXT_CARET) {
            sl = m_selection.m_startLine;
            sp = m_selection.m_startPos;
            el = m_selection.m_endLine;
            ep = m_selection.m_endPos;
        }
        sl = std::max(sl, 0);
        el = std::min(el, static_cast<int>(m_lines.size()) - 1);
        for (int i = sl; i <= el; ++i) {
            CLineText& line = m_lines[static_cast<size_t>(i)];
            const int from = i == sl ? sp : 0;
            const int to = i == el ? ep : line.Length();
            if (line.SetAttributes(from, to, t.font))
                result = 1;
        }
    }
    // An unchanged item is not marked, so setting equal attributes costs no new rendering.
    if (result == 1)
        MarkBase();
    return result;
}

// Copies content and transforms but not the place in a layer: the caret, frame and overlay flags
// are left out and the copy belongs to no layer until SetLayer. The source must really be a
// CTextItem, as the cast is unchecked.
Ckor_TextItem& CTextItem::operator=(Ckor_TextItem& source)
{
    auto& s = static_cast<CTextItem&>(source);
    if (&s == this)
        return *this;
    SetStateFlags(s.m_state.load() & ~(OV_TEXT_CARET | OV_TEXT_FRAME | OV_TEXT_OVERLAY));
    m_binding = s.m_binding;
    m_attributes = s.m_attributes;
    // The selection is copied field by field, so its m_owner goes on pointing to this item and not
    // to the source.
    m_selection.m_caretShown.store(s.m_selection.m_caretShown.load());
    m_selection.m_editing = s.m_selection.m_editing;
    m_selection.m_caretLine = s.m_selection.m_caretLine;
    m_selection.m_caretPos = s.m_selection.m_caretPos;
    m_selection.m_startLine = s.m_selection.m_startLine;
    m_selection.m_startPos = s.m_selection.m_startPos;
    m_selection.m_endLine = s.m_selection.m_endLine;
    m_selection.m_endPos = s.m_selection.m_endPos;
    m_selection.m_caretPoints.clear();
    m_selection.m_polygons.clear();
    m_chain = s.m_chain;
    m_lines = s.m_lines;
    m_layer = nullptr;
    return *this;
}

void CTextItem::SetLayer(Ckor_Text* layer)
{
    m_layer = static_cast<CTextLayer*>(layer);
    // A pixel size already complete is kept, for instance one that came with a copy or a record.
    // If either side is 0, both are replaced.
    if (m_attributes.pixelWidth != 0 && m_attributes.pixelHeight != 0)
        return;
    // 1.0 stands when there is no layer, document or geo information to ask.
    m_attributes.pixelWidth = m_attributes.pixelHeight = 1.0;
    Ckor_Document* doc = m_layer ? m_layer->GetDocument() : nullptr;
    if (CGeoInfo* geo = doc ? doc->GetDocGeoInfo() : nullptr) {
        const tagOV_PIXELSIZE p = geo->GetPixelSize();
        m_attributes.pixelWidth = p.width;
        m_attributes.pixelHeight = p.height;
    }
}

Ckor_Text* CTextItem::GetLayer()
{
    return m_layer;
}

void CTextItem::SetVisible(int visible)
{
    if (visible)
        ClearStateFlags(OV_TEXT_HIDDEN);
    else
        AddStateFlags(OV_TEXT_HIDDEN);
}

void CTextItem::SetAlignment(uint32_t horizontal, uint32_t vertical)
{
    m_attributes.alignH = horizontal;
    m_attributes.alignV = vertical;
    MarkBase();
}

void CTextItem::GetAlignment(uint32_t* horizontal, uint32_t* vertical)
{
    *horizontal = m_attributes.alignH;
    *vertical = m_attributes.alignV;
}

void CTextItem::SetSpace(int32_t x, int32_t y)
{
    m_attributes.spaceX = x;
    m_attributes.spaceY = y;
}

void CTextItem::GetSpace(int32_t* x, int32_t* y)
{
    *x = m_attributes.spaceX;
    *y = m_attributes.spaceY;
}

void CTextItem::SetStylePen(const ov::LOGPEN* pen)
{
    if (pen)
        m_attributes.pen = *pen;
}

void CTextItem::SetStyleBrush(const ov::LOGBRUSH* brush)
{
    if (brush)
        m_attributes.brush = *brush;
}

void CTextItem::SetPixelSize(double x, double y)
{
    m_attributes.pixelWidth = x;
    m_attributes.pixelHeight = y;
}

// The pointer leads to a member refreshed on each call: writing through it does not change the
// item, and the next call overwrites it.
tagOV_PIXELSIZE* CTextItem::GetPixelSize()
{
    m_pixelSize = tagOV_PIXELSIZE{m_attributes.pixelWidth, m_attributes.pixelHeight};
    return &m_pixelSize;
}

void CTextItem::SetBinding(const COV_Point3DD* point)
{
    if (point)
        m_binding = *point;
}

// The planar point leaves the binding's z as it was.
void CTextItem::SetBinding(const CPare* point)
{
    if (point) {
        m_binding.x = point->x;
        m_binding.y = point->y;
    }
}

// --- chain members -------------------------------------------------------------------------

void CTextItem::SetAngle(double degrees)
{
    // The angle is kept twice, in degrees here and in radians in the chain's rotation; GetAngle
    // answers from the chain.
    m_attributes.angle = degrees;
    if (CTextRotate* r = m_chain.GetRotate())
        r->SetAngle(degrees * ov::kPi / 180.0);
}

// Reads 0 when the chain has no rotation.
double CTextItem::GetAngle()
{
    auto* r = static_cast<CTextRotate*>(m_chain.GetTransformType(OV_TRANSFORM_ROTATE));
    return r ? r->GetAngle() * 180.0 / ov::kPi : 0.0;
}

void CTextItem::SetRect(const COV_Rect3DD& rect)
{
    // Sets the bound of the untransformed text first, then has the chain update its bounds from
    // it.
    m_chain.SetBaseBound(&rect);
    m_chain.UpdateBoundObject();
}

// The bound of the base, not of the transformed picture; a default rectangle when the chain has no
// base.
COV_Rect3DD CTextItem::GetRect()
{
    CTrasformFUNC* base = m_chain.GetTransformType(OV_TRANSFORM_BASE);
    return base ? *base->GetBoundRect() : COV_Rect3DD();
}

void CTextItem::SetTransformCenter(const COV_Point3DD* centre)
{
    if (centre)
        m_chain.SetCenter(centre, 0);
}

void CTextItem::SetTransformCenter(const CPare* centre)
{
    if (!centre)
        return;
    const COV_Point3DD p(centre->x, centre->y, 0.0);
    m_chain.SetCenter(&p, 0);
}

// Puts the centre in the middle of the base bound: left 10 and right 30 give x = 20. The base
// receives it before the chain is set, which then takes the head's centre image, or this point
// when there is no head.
void CTextItem::InitDefaultCenter()
{
    CTrasformFUNC* base = m_chain.GetTransformType(OV_TRANSFORM_BASE);
    if (!base)
        return;
    const COV_Rect3DD& b = *base->GetBoundRect();
    const COV_Point3DD centre((b.left + b.right) / 2.0, (b.top + b.bottom) / 2.0, 0.0);
    base->SetCenterImage(&centre);
    m_chain.SetCenter(m_chain.GetHead() ? m_chain.GetHead()->GetCenterImage() : &centre, 1);
}

void CTextItem::GetRepresent(ov::BITMAPINFO*& header, uint8_t*& bits)
{
    // The tail is the end of the chain, so its picture is the one with the transforms applied.
    CTrasformFUNC* tail = m_chain.GetTail();
    if (!tail) {
        header = nullptr;
        bits = nullptr;
        return;
    }
    tail->GetRepresent(header, bits);
}

// Takes over `bits`, which must come from new[]: without a tail to pass them to, they are freed
// here, so the caller must not free them.
void CTextItem::SetDIBRepresent(uint8_t* bits)
{
    CTrasformFUNC* tail = m_chain.GetTail();
    if (!tail) {
        delete[] bits;
        return;
    }
    tail->SetDIBRepresent(bits);
    PublishPicture();
}

// Unlike SetDIBRepresent this copies the bits, and the caller keeps its own. The header is stored
// even when the bits are then not taken.
void CTextItem::SetRepresent(const ov::BITMAPINFO* header, const uint8_t* bits)
{
    CTrasformFUNC* tail = m_chain.GetTail();
    if (!tail || !header)
        return;
    const auto& h = header->bmiHeader;
    tail->Header() = *header;
    // Marked before the new bits are set, so that the mark applies to the old picture and not to
    // the one just given.
    tail->SetModified();
    // Only a bottom-up 32-bit picture within the bitmap limits is taken; otherwise the tail
    // stays without bits and the next UpdateItem renders the item.
    if (h.biBitCount == 32 && h.biWidth >= 1 && h.biHeight >= 1 && h.biWidth <= kTextMaxBitmapSide &&
        h.biHeight <= kTextMaxBitmapSide && bits) {
        // Computed only after both sides passed their limits, which keeps the product bounded.
        const size_t bytes = static_cast<size_t>(h.biHeight) * static_cast<size_t>(ov::text::Stride(h.biWidth));
        // A failed allocation does not throw; the tail is simply left without bits.
        TextBits copy(new (std::nothrow) uint8_t[bytes]);
        if (copy) {
            std::memcpy(copy.get(), bits, bytes);
            tail->SetBits(std::move(copy));
        }
    }
    PublishPicture();
}

// --- records -------------------------------------------------------------------------------

int64_t CTextItem::RecordSize() const
{
    // 216 is the fixed part that WriteRecord puts out: 4 for the state, 24 for the binding, 32 for
    // the eight selection values, 4 for the line count and the rest for the attributes. A field
    // added there must be counted here, or the buffer Serialize asks for is too short.
    int64_t n = 216 + m_chain.RecordSize();
    for (const CLineText& l : m_lines)
        n += l.RecordSize();
    return n;
}

// The order of the fields is the format: ReadRecord takes them back in the same sequence.
void CTextItem::WriteRecord(ov::ByteWriter& out) const
{
    out.U32(m_state.load());
    out.F64(m_binding.x);
    out.F64(m_binding.y);
    out.F64(m_binding.z);
    out.Write(m_attributes);
    out.I32(m_selection.m_caretShown.load());
    out.I32(m_selection.m_editing);
    out.I32(m_selection.m_caretLine);
    out.I32(m_selection.m_caretPos);
    out.I32(m_selection.m_startLine);
    out.I32(m_selection.m_startPos);
    out.I32(m_selection.m_endLine);
    out.I32(m_selection.m_endPos);
    m_chain.WriteRecord(out);
    out.I32(static_cast<int32_t>(m_lines.size()));
    for (const CLineText& l : m_lines)
        l.Write(out);
}

// Reads everything into locals first and touches the item only once the record has proved whole,
// so a false result leaves the item as it was.
bool CTextItem::ReadRecord(ov::ByteReader& in)
{
    uint32_t state = in.U32();
    COV_Point3DD binding;
    binding.x = in.F64();
    binding.y = in.F64();
    binding.z = in.F64();
    OV_TEXT_ATTRIBUTES attributes{};
    in.Read(attributes);
    // In order: caret shown, editing, caret line and position, start line and position, end line
    // and position.
    int32_t caret[8];
    for (int32_t& v : caret)
        v = in.I32();
    if (!in.Ok())
        return false;
    CTextTransform chain(this);
    if (!chain.ReadRecord(in))
        return false;
    // Checked before the vector is sized, so a damaged count cannot ask for more lines than the
    // bytes could hold: 1000 lines need at least 12000 bytes left. The product is taken in 64 bits
    // and cannot overflow.
    const int32_t n = in.I32();
    // Every line record takes at least 12 bytes.
    if (!in.Ok() || n < 0 || static_cast<uint64_t>(n) * 12 > in.Remaining())
        return false;
    std::vector<CLineText> lines(static_cast<size_t>(n));
    for (CLineText& l : lines)
        if (!l.Read(in))
            return false;

    // The record is whole: it replaces the item's content.
    SetStateFlags(state & ~(OV_TEXT_FRAME | OV_TEXT_OVERLAY));
    m_binding = binding;
    m_attributes = attributes;
    m_selection.m_caretPoints.clear();
    m_selection.m_polygons.clear();
    m_selection.m_caretShown.store(caret[0]);
    m_selection.m_editing = caret[1];
    m_chain.Adopt(chain);
    // The lines have to be in place before the positions are set, as these are clamped against
    // them.
    m_lines = std::move(lines);
    // Positions from outside are kept within the lines read.
    SetSelectArea(ov::SIZE{caret[4], caret[5]}, ov::SIZE{caret[6], caret[7]});
    // Set directly and not through SetCursorPos, which would collapse the selection just restored.
    int line = caret[2], pos = caret[3];
    LimitPosition(&line, &pos);
    m_selection.m_caretLine = line;
    m_selection.m_caretPos = pos;
    // A record without a picture is rendered now; one that brought its bits only has them
    // published.
    CTrasformFUNC* tail = m_chain.GetTail();
    if (!tail || !tail->Bits())
        UpdateItem(nullptr);
    else
        PublishPicture();
    return true;
}

// Returns the bytes read or written, 0 on failure, and for a null memory the size that writing
// would take.
int64_t CTextItem::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read)
{
    if (!memory)
        return RecordSize();
    if (read) {
        const int64_t used = memory->GetMemSize(1);
        if (offset < 0 || used <= offset)
            return 0;
        // The length of this record is not known beforehand, so all that is left is mapped, up to
        // 1 GiB to fit the 32-bit size; the reader's position then tells how much was used.
        const int64_t left = std::min<int64_t>(used - offset, int64_t{1} << 30);
        char* p = memory->Get_Ptr(offset, static_cast<uint32_t>(left));
        if (!p)
            return 0;
        ov::ByteReader in(p, static_cast<size_t>(left));
        return ReadRecord(in) ? static_cast<int64_t>(in.Position()) : 0;
    }
    const int64_t size = RecordSize();
    // Larger records are refused before the size is narrowed to 32 bits for Get_Ptr.
    if (size > (int64_t{1} << 31))
        return 0;
    char* p = memory->Get_Ptr(offset, static_cast<uint32_t>(size));
    if (!p)
        return 0;
    ov::ByteWriter out(p, static_cast<size_t>(size));
    WriteRecord(out);
    return out.Ok() ? size : 0;
}
