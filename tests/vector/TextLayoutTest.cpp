// Layout and rendering of text items: extents, the base bitmap against QPainter's own text
// drawing, boxes, alignment, and the caret and the character under a point against Qt's text
// layout, including lines without parts and items without lines.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

#include "TextTestSupport.h"
#include "platform/Cp1251.h"
#include "vector/text/TextFont.h"

using texttest::Font;

namespace {

// Checks a text item's measured geometry and rendered pixels against values computed separately
// with Qt from the same font at 96 dpi. The fixture prepares the GUI before each test, since Qt
// fonts need it. Tests build an item, set its style, and call UpdateItem before reading carets,
// bounds or bits. Two vertical directions meet here: item coordinates grow upward, so going down
// the text subtracts from bound.top, while QImage rows count from the top and the item's bitmap
// stores its bottom row first.
class TextLayout : public ::testing::Test {
protected:
    void SetUp() override { texttest::EnsureGui(); }
};

// One byte per character in this code page, so byte positions in a part equal QString indexes
// after FromCp1251; the caret comparison depends on that.
const std::string kPrivet = ov::Utf8ToCp1251("Привет, мир");

// The results come back through reference parameters because a gtest ASSERT can only stand in a
// function returning void.
void Bits(CTextItem& item, ov::BITMAPINFO*& header, uint8_t*& bits)
{
    item.GetRepresent(header, bits);
    ASSERT_NE(bits, nullptr);
}

TEST_F(TextLayout, ExtentOfAnEmptyLineAndOfABox)
{
    CTextItem item;
    // An empty string still makes a line with one part, which gives the line its font height and
    // makes Parts()[0] below valid.
    item.AddString("", Font());
    ov::SIZE s{};
    item.GetTextExtent(nullptr, &s);
    QFont font;
    tagOV_FONT_ATTRIBUTES f = Font();
    ASSERT_TRUE(ov::text::MakeFont(f, 96, &font));
    EXPECT_EQ(s.cx, 0);
    EXPECT_EQ(s.cy, ov::text::TextHeight(font));
    item.SetTransparent(0);
    item.SetSpace(3, 4);
    item.GetTextExtent(nullptr, &s);
    // The box adds the space on both sides plus one pixel: with no text, 0 + 1 + 2 * 3 = 7 wide.
    // The height grows by 1 + 2 * 4 = 9.
    EXPECT_EQ(s.cx, 1 + 2 * 3);
    EXPECT_EQ(s.cy, ov::text::TextHeight(font) + 1 + 2 * 4);
    // The size in twips becomes the pixel height of the font at 96 dpi.
    EXPECT_EQ(item.Lines()[0].Parts()[0].Attributes().lf.lfHeight, -16);
}

TEST_F(TextLayout, RenderingMatchesQPainterOverWhite)
{
    CTextItem item;
    // The size is in twips: 240 * 96 / 1440 = 16 pixels. The colour has red in its low byte, so
    // 0x0000FF is the QColor(255, 0, 0) used for the peer.
    const tagOV_FONT_ATTRIBUTES f = Font("Liberation Sans", 240, 0x0000FF);
    // The doubled backslash puts a backslash and an n into the string, and AddString splits there,
    // giving two lines.
    item.AddString((kPrivet + "\\nAVAWA 0123").c_str(), f);
    item.UpdateItem(nullptr);
    ov::BITMAPINFO* header = nullptr;
    uint8_t* bits = nullptr;
    Bits(item, header, bits);
    const int w = header->bmiHeader.biWidth, h = header->bmiHeader.biHeight;

    QImage peer = ov::text::DeviceImage(w, h);
    peer.fill(Qt::white);
    QPainter painter(&peer);
    tagOV_FONT_ATTRIBUTES copy = f;
    QFont font;
    ASSERT_TRUE(ov::text::MakeFont(copy, 96, &font));
    painter.setFont(font);
    painter.setPen(QColor(255, 0, 0));
    const int ascent = QFontMetrics(font, &peer).ascent();
    int top = 0;
    for (const CLineText& line : item.Lines()) {
        const CText& part = line.Parts()[0];
        // drawText wants the baseline: go down to the line's bottom, up by the part's height, then
        // down by the ascent.
        painter.drawText(0, top + line.m_height - part.m_height + ascent,
                         ov::text::FromCp1251(part.Chars(), part.Length()));
        top += line.m_height;
    }
    painter.end();
    int worst = 0, inked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are stored bottom up with four bytes per pixel. With w = 10 and h = 5, pixel
            // (2, 0) is at (4 * 10 + 2) * 4 = 168.
            const uint8_t* p = bits + ((h - 1 - y) * w + x) * 4;
            const double a = p[3] / 255.0;
            inked += p[3] != 0;
            const QRgb q = peer.pixel(x, y);
            // The bytes are blue, green, red, alpha, with colour not multiplied by alpha. Blending
            // over white gives what the peer shows: a green byte of 0 at alpha 128 becomes 255 *
            // (1 - 128 / 255) = 127.
            const int ours[3] = {int(std::lround(p[2] * a + 255 * (1 - a))), int(std::lround(p[1] * a + 255 * (1 - a))),
                                 int(std::lround(p[0] * a + 255 * (1 - a)))};
            const int theirs[3] = {qRed(q), qGreen(q), qBlue(q)};
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(ours[k] - theirs[k]));
        }
    // Guards the comparison below, which would prove little if hardly any text had been drawn.
    EXPECT_GT(inked, 100);
    EXPECT_LE(worst, 2);
}

TEST_F(TextLayout, UncoveredPixelsAreEmptyAndABoxIsOpaque)
{
    CTextItem item;
    item.AddString("Box", Font("Liberation Sans", 240, 0));
    item.SetTransparent(0);
    const ov::LOGBRUSH brush{ov::BS_SOLID, 0x00FF00, 0};
    item.SetStyleBrush(&brush);
    const ov::LOGPEN pen{ov::PS_SOLID, 2, 2, 0xFF0000};
    item.SetStylePen(&pen);
    item.SetSpace(4, 4);
    item.UpdateItem(nullptr);
    ov::BITMAPINFO* header = nullptr;
    uint8_t* bits = nullptr;
    Bits(item, header, bits);
    const int w = header->bmiHeader.biWidth, h = header->bmiHeader.biHeight;
    // Captures bits by reference along with this box's w and h, so it must not be used after Bits
    // points bits at the bare item's picture.
    auto px = [&](int x, int y) { return bits + ((h - 1 - y) * w + x) * 4; };
    // Inside the pen and left of the text: the brush, opaque.
    for (int y = 2; y < h - 3; ++y) {
        // The pen covers columns 0 and 1, and the space of 4 keeps the text further right, so
        // column 2 shows brush only.
        const uint8_t* p = px(2, y);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], 255);
        EXPECT_EQ(p[2], 0);
        EXPECT_EQ(p[3], 255);
    }
    // The pen.
    EXPECT_EQ(px(0, 5)[0], 255);
    EXPECT_EQ(px(0, 5)[3], 255);
    // The box ends before the last column and row; they stay empty.
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(std::memcmp(px(w - 1, y), "\0\0\0\0", 4), 0);
    CTextItem bare;
    // The letter has no descender, so the lowest rows of the picture hold no ink.
    bare.AddString("i", Font());
    bare.UpdateItem(nullptr);
    Bits(bare, header, bits);
    const uint8_t* corner = bits;   // bottom-left pixel: no glyph there
    EXPECT_EQ(std::memcmp(corner, "\0\0\0\0", 4), 0);
}

TEST_F(TextLayout, RightAlignedCaretEndsAtTheBoundWidth)
{
    CTextItem item;
    // The second line is shorter than the first, so only a real shift to the right can bring its
    // end to the bound's edge.
    item.AddString("right\\nr", Font());
    item.SetAlignment(2, 8);
    item.UpdateItem(nullptr);
    const COV_Rect3DD bound = item.GetRect();
    const int n = static_cast<int>(bound.right - bound.left);
    COV_Rect3DD caret;
    ASSERT_TRUE(item.GetCaretRect(&caret, 1, 1));
    EXPECT_EQ(caret.left, bound.left + n);
    ov::BITMAPINFO* header = nullptr;
    uint8_t* bits = nullptr;
    Bits(item, header, bits);
    // The bitmap is one column wider than the bound.
    EXPECT_EQ(header->bmiHeader.biWidth, n + 1);
}

TEST_F(TextLayout, VerticalAlignmentPlacesSmallParts)
{
    for (uint32_t align : {0u, 8u}) {
        CTextItem item;
        item.AddString("Big", Font("Liberation Sans", 480));
        OV_TEXT_ATTRIBUTES t = ov::text::DefaultAttributes();
        t.font = Font("Liberation Sans", 160);
        item.SetCursorPos(0, 3);
        // The smaller font makes this symbol a second part of the same line, and boundary 4 lies
        // behind it.
        item.InsertSymbol('s', t);
        item.SetAlignment(0, align);
        item.UpdateItem(nullptr);
        const CLineText& line = item.Lines()[0];
        COV_Rect3DD big, small;
        item.GetCaretRect(&big, 0, 0);
        item.GetCaretRect(&small, 0, 4);
        const COV_Rect3DD bound = item.GetRect();
        if (align == 0) {
            EXPECT_EQ(small.top, bound.top);
        } else {
            EXPECT_EQ(small.top, bound.top - (line.m_height - line.Parts()[1].m_height));
            EXPECT_EQ(small.top - (small.top - small.bottom), big.bottom);
        }
    }
}

TEST_F(TextLayout, CaretAndPointFollowQtsTextLayout)
{
    CTextItem item;
    const tagOV_FONT_ATTRIBUTES f = Font("Liberation Serif", 280);
    item.AddString((kPrivet + "\\nAVAWA 0123").c_str(), f);
    item.UpdateItem(nullptr);
    const COV_Rect3DD bound = item.GetRect();
    tagOV_FONT_ATTRIBUTES copy = f;
    QFont font;
    ASSERT_TRUE(ov::text::MakeFont(copy, 96, &font));
    for (int l = 0; l < 2; ++l) {
        const CText& part = item.Lines()[static_cast<size_t>(l)].Parts()[0];
        const QString text = ov::text::FromCp1251(part.Chars(), part.Length());
        // Only supplies the resolution for the layout; nothing is drawn on it.
        QImage device = ov::text::DeviceImage(1, 1);
        QTextLayout layout(text, font, &device);
        layout.beginLayout();
        QTextLine qline = layout.createLine();
        layout.endLayout();
        // Runs up to and including Length(), since n characters have n + 1 caret boundaries.
        for (int k = 0; k <= part.Length(); ++k) {
            COV_Rect3DD caret;
            item.GetCaretRect(&caret, l, k);
            EXPECT_NEAR(caret.left - bound.left, qline.cursorToX(k), 0.5) << "line " << l << " boundary " << k;
        }
        double lineTop = 0;
        for (int i = 0; i < l; ++i)
            lineTop += item.Lines()[static_cast<size_t>(i)].m_height;
        for (int i = 0; i < 200; ++i) {
            // The samples run almost 10 pixels past the text, so points behind the last character
            // are covered too.
            const double x = (part.m_width + 10) * i / 200.0;
            // Near the middle of a character either side is right.
            bool nearMiddle = false;
            for (int k = 0; k < part.Length(); ++k) {
                const double mid = (qline.cursorToX(k) + qline.cursorToX(k + 1)) / 2;
                // Compares the truncated x, as the expectation below does. For a middle at 7.4, x
                // from 7 up to 8 is skipped (0.4 away), while 8 is tested (0.6 away).
                nearMiddle |= std::fabs(std::trunc(x) - mid) <= 0.5;
            }
            if (nearMiddle)
                continue;
            int out[2];
            // The extra 2 puts the point inside line l instead of on its upper edge.
            const tagOV_POINT3DD p{bound.left + x, bound.top - lineTop - 2, 0};
            item.GetPositionFromPoint(out, &p);
            EXPECT_EQ(out[0], l);
            EXPECT_EQ(out[1], qline.xToCursor(std::trunc(x), QTextLine::CursorBetweenCharacters)) << "x " << x;
        }
    }
    // Below every line: no position, which the setters turn into line 0.
    int out[2];
    const tagOV_POINT3DD below{bound.left + 3, bound.bottom - 50, 0};
    item.GetPositionFromPoint(out, &below);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], -1);
}

TEST_F(TextLayout, LinesWithoutPartsAndItemsWithoutLines)
{
    CTextItem item;
    item.AddString("ab", Font());
    item.InsertLine(-1);
    item.AddString("cd", Font());
    item.UpdateItem(nullptr);
    COV_Rect3DD r;
    // Position 5 does not exist on this line; the call still succeeds and gives a rectangle of no
    // size.
    ASSERT_TRUE(item.GetCaretRect(&r, 1, 5));
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_EQ(r.top - r.bottom, 0);
    item.GetSelectionRect(&r, 1, 0, 0xFFFFFFFFu);
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_EQ(r.top - r.bottom, 0);
    // A point on the boundary between the empty line and the next line falls on the empty one.
    const COV_Rect3DD bound = item.GetRect();
    int out[2];
    const tagOV_POINT3DD p{bound.left + 5, bound.top - item.Lines()[0].m_height - 0.5, 0};
    item.GetPositionFromPoint(out, &p);
    EXPECT_EQ(out[0], 0);   // line 0's bottom reaches the point first
    const tagOV_POINT3DD q{bound.left + 5, bound.top - item.Lines()[0].m_height - 1.5, 0};
    item.GetPositionFromPoint(out, &q);
    EXPECT_EQ(out[0], 2);   // the empty line has no height
    // Text editing on the empty line builds its geometry without touching line -1 or part -1.
    item.SetStateFlags(OV_TEXT_CARET);
    item.StatusCaret(1);
    item.SetCursorPos(1, 0);
    item.SetSelectArea(ov::SIZE{0, 1}, ov::SIZE{2, 1});
    item.UpdateItem(nullptr);
    EXPECT_TRUE(item.Selection().m_caretPoints.empty());
    // The empty line keeps its own polygon, without points, so polygon indexes still match the
    // selected lines.
    ASSERT_EQ(item.Selection().m_polygons.size(), 3u);
    EXPECT_EQ(item.Selection().m_polygons[1].GetSize(), 0u);
    EXPECT_GT(item.Selection().m_polygons[0].GetSize(), 0u);

    CTextItem none;
    none.UpdateItem(nullptr);
    ASSERT_FALSE(none.GetCaretRect(&r, 0, 0));
    // On failure the rectangle is nulled too, so r does not keep its earlier values.
    EXPECT_TRUE(r.IsRectNull());
    none.GetPositionFromPoint(out, &p);
    EXPECT_EQ(out[0], -1);
    const CPare click{0, 0};
    none.SetCursorPos(click, nullptr);
    int l = -1, pos = -1;
    none.GetCursorPos(l, pos);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(pos, 0);
}

TEST_F(TextLayout, ParagraphOfSelectedLinesBuildsOnePolygonEach)
{
    CTextItem item;
    item.AddString("first\\nsecond\\nthird", Font());
    item.SetStateFlags(OV_TEXT_CARET);
    // Starts and ends inside a line, so the first and last lines are selected in part and the
    // middle one whole.
    item.SetSelectArea(ov::SIZE{0, 2}, ov::SIZE{2, 2});
    item.UpdateItem(nullptr);
    ASSERT_EQ(item.Selection().m_polygons.size(), 3u);
    for (const COV_PolygonD& polygon : item.Selection().m_polygons)
        EXPECT_GT(polygon.GetSize(), 8u);
}

}  // namespace
