// Editing the content of text items: escaped strings, typing, deleting, selections, font
// attributes of ranges, and the guards on positions and characters that come from callers.

#include <gtest/gtest.h>

#include "TextTestSupport.h"

using texttest::Font;
using texttest::ItemText;
using texttest::LineText;

namespace {

// Edits text in memory and compares the result with the expected lines, parts and caret. An item
// holds lines, a line holds parts, and a part is a run of characters with one font; ItemText joins
// the lines with a vertical bar. A typical test fills an item with AddString, places the caret or
// a selection, makes an edit and reads the item back. Edits return 1 when they take effect and 0
// when they do not. Positions count from 0, with the line first.
struct AddStringCase {
    const char* text;
    const char* lines;
};

class AddStringTable : public ::testing::TestWithParam<AddStringCase> {};

TEST_P(AddStringTable, SplitsAtBackslashN)
{
    CTextItem item;
    ASSERT_EQ(item.AddString(GetParam().text, Font()), 1);
    EXPECT_EQ(ItemText(item), GetParam().lines);
}

// In these literals a double backslash is one character. A backslash and n split the line, so two
// such pairs alone give three empty lines. Other escapes and a backslash at the end stay as they
// are. In the last case two backslashes stand before the n; the pair is kept and nothing splits.
INSTANTIATE_TEST_SUITE_P(Cases, AddStringTable,
                         ::testing::Values(AddStringCase{"a\\nb", "a|b"}, AddStringCase{"a\\tb", "a\\tb"},
                                           AddStringCase{"ab\\", "ab\\"}, AddStringCase{"", ""},
                                           AddStringCase{"\\n\\n", "||"}, AddStringCase{"x\\\\ny", "x\\\\ny"}));

TEST(TextContent, AddStringOfNullChangesNothing)
{
    CTextItem item;
    EXPECT_EQ(item.AddString(nullptr, Font()), 0);
    EXPECT_EQ(item.GetLinesCount(), 0);
}

// Builds an item of one line "hello" in font A and places the caret.
CTextItem* OneLine(const char* text, int caret)
{
    auto* item = new CTextItem;
    item->AddString(text, Font("Liberation Sans"));
    item->SetCursorPos(0, caret);
    return item;
}

// The caret at 2 divides hello into he and llo, with X between them in its own part, and moves on
// to 3. In the part's own font no split is needed: Y at 0 makes the first part Yhe.
TEST(TextContent, TypingInAnotherFontInsideAPartSplitsItInThree)
{
    std::unique_ptr<CTextItem> item(OneLine("hello", 2));
    OV_TEXT_ATTRIBUTES t = ov::text::DefaultAttributes();
    t.font = Font("Liberation Serif");
    ASSERT_EQ(item->InsertSymbol('X', t), 1);
    const auto& parts = item->Lines()[0].Parts();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].Text(), "he");
    EXPECT_EQ(parts[1].Text(), "X");
    EXPECT_STREQ(parts[1].Attributes().lf.lfFaceName, "Liberation Serif");
    EXPECT_EQ(parts[2].Text(), "llo");
    int l = -1, p = -1;
    item->GetCursorPos(l, p);
    EXPECT_EQ(p, 3);
    // The same font goes into the part itself.
    t.font = Font("Liberation Sans");
    item->SetCursorPos(0, 0);
    ASSERT_EQ(item->InsertSymbol('Y', t), 1);
    EXPECT_EQ(item->Lines()[0].Parts()[0].Text(), "Yhe");
}

TEST(TextContent, LineBreakMovesTheRestOfEveryPartToANewLine)
{
    CTextItem item;
    item.AddString("abc", Font("Liberation Sans"));
    item.SetCursorPos(0, 3);
    OV_TEXT_ATTRIBUTES t = ov::text::DefaultAttributes();
    t.font = Font("Liberation Serif");
    item.InsertSymbol('d', t);
    item.InsertSymbol('e', t);
    item.SetCursorPos(0, 2);
    ASSERT_EQ(item.InsertSymbol(13, t), 1);
    EXPECT_EQ(ItemText(item), "ab|cde");
    ASSERT_EQ(item.Lines()[1].Parts().size(), 2u);
    EXPECT_STREQ(item.Lines()[1].Parts()[1].Attributes().lf.lfFaceName, "Liberation Serif");
    int l = -1, p = -1;
    item.GetCursorPos(l, p);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(p, 0);
    // At the end of a line the new line gets an empty part in the last part's font.
    item.SetCursorPos(1, 3);
    ASSERT_EQ(item.InsertSymbol(13, t), 1);
    ASSERT_EQ(item.GetLinesCount(), 3);
    ASSERT_EQ(item.Lines()[2].Parts().size(), 1u);
    EXPECT_EQ(item.Lines()[2].Parts()[0].Length(), 0);
    EXPECT_STREQ(item.Lines()[2].Parts()[0].Attributes().lf.lfFaceName, "Liberation Serif");
}

// DeleteSymbol(0) removes to the left of the caret, DeleteSymbol(1) to its right. At (3, 0)
// nothing stands to the left, so cd is appended to ab and the caret lands at 2, the old end of ab.
TEST(TextContent, BackspaceAtLineStartJoinsWithThePreviousLine)
{
    CTextItem item;
    item.AddString("l0\\nline1\\nab\\ncd", Font());
    item.SetCursorPos(3, 0);
    ASSERT_EQ(item.DeleteSymbol(0), 1);
    EXPECT_EQ(ItemText(item), "l0|line1|abcd");
    int l = -1, p = -1;
    item.GetCursorPos(l, p);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(p, 2);
    // Forward deletion at the end of the last line and backward at the very start do nothing.
    item.SetCursorPos(2, 4);
    EXPECT_EQ(item.DeleteSymbol(1), 0);
    item.SetCursorPos(0, 0);
    EXPECT_EQ(item.DeleteSymbol(0), 0);
    item.SetCursorPos(0, 1);
    EXPECT_EQ(item.DeleteSymbol(0), 1);
    EXPECT_EQ(ItemText(item), "0|line1|abcd");
}

TEST(TextContent, DeletingASelectionAcrossLinesKeepsTheTwoEnds)
{
    CTextItem item;
    item.AddString("l0\\nabcdef\\nmiddle\\nuvwxyz", Font());
    item.SetSelectArea(ov::SIZE{3, 3}, ov::SIZE{1, 2});   // ordered by the setter
    ASSERT_EQ(item.DeleteSelectArea(), 1);
    EXPECT_EQ(ItemText(item), "l0|ab|xyz");
    int l = -1, p = -1;
    item.GetCursorPos(l, p);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(p, 2);
    // An empty selection removes nothing.
    EXPECT_EQ(item.DeleteSelectArea(), 0);
}

// A line keeps one part even when its last character goes, so the font, here of size 480, is still
// there for the next character.
TEST(TextContent, DeletingTheOnlyCharacterKeepsOneEmptyPartWithItsFont)
{
    CTextItem item;
    item.AddString("a", Font("Liberation Serif", 480));
    item.SetCursorPos(0, 1);
    ASSERT_EQ(item.DeleteSymbol(0), 1);
    ASSERT_EQ(item.GetLinesCount(), 1);
    ASSERT_EQ(item.Lines()[0].Parts().size(), 1u);
    EXPECT_EQ(item.Lines()[0].Parts()[0].Length(), 0);
    EXPECT_EQ(item.Lines()[0].Parts()[0].Attributes().size, 480);
    // And so does a whole-line selection.
    CTextItem other;
    other.AddString("abc", Font("Liberation Serif", 480));
    other.SetSelectArea(ov::SIZE{0, 0}, ov::SIZE{0, 3});
    ASSERT_EQ(other.DeleteSelectArea(), 1);
    ASSERT_EQ(other.GetLinesCount(), 1);
    EXPECT_EQ(other.Lines()[0].Parts()[0].Attributes().size, 480);
}

// The end of the range is not included: 3 to 8 takes de from the first part and fgh from the
// second. An empty range such as (2, 2) returns 0.
TEST(TextContent, RemoveRangeAcrossTwoParts)
{
    CLineText line;
    line.InsertPart(-1)->SetString("abcde");
    line.InsertPart(-1)->SetString("fghij");
    ASSERT_EQ(line.RemoveRange(3, 8), 1);
    ASSERT_EQ(line.Parts().size(), 2u);
    EXPECT_EQ(line.Parts()[0].Text(), "abc");
    EXPECT_EQ(line.Parts()[1].Text(), "ij");
    EXPECT_EQ(line.RemoveRange(2, 2), 0);
}

// The range 0 to 3 ends where the second part begins, so just the first counts. The range 2 to 5
// covers c and de: the font names differ and become empty, and italic differs and becomes 0.
TEST(TextContent, FontOfARangeMergesOnlyThePartsItTouches)
{
    CLineText line;
    tagOV_FONT_ATTRIBUTES a = Font("Liberation Sans", 240);
    tagOV_FONT_ATTRIBUTES b = Font("Liberation Serif", 240);
    b.lf.lfItalic = 1;
    auto* p0 = line.InsertPart(-1);
    p0->SetString("abc");
    p0->SetAttributes(a);
    auto* p1 = line.InsertPart(-1);
    p1->SetString("def");
    p1->SetAttributes(b);
    tagOV_FONT_ATTRIBUTES got{};
    ASSERT_EQ(line.GetAttributes(0, 3, got), 1);
    EXPECT_STREQ(got.lf.lfFaceName, "Liberation Sans");
    ASSERT_EQ(line.GetAttributes(2, 5, got), 1);
    EXPECT_STREQ(got.lf.lfFaceName, "");
    EXPECT_EQ(got.lf.lfItalic, 0);
    EXPECT_EQ(got.size, 240);   // equal sizes survive the merge
    // A caret at the boundary takes the left part.
    ASSERT_EQ(line.GetAttributes(3, 3, got), 1);
    EXPECT_STREQ(got.lf.lfFaceName, "Liberation Sans");
}

// Positions 3 to 7 cover de and fg, from different parts. They become one part, defg, with the new
// font, between the remaining abc and hij, so two parts turn into three.
TEST(TextContent, SetAttributesOfARangeGathersItIntoOnePart)
{
    CLineText line;
    line.InsertPart(-1)->SetString("abcde");
    line.InsertPart(-1)->SetString("fghij");
    const tagOV_FONT_ATTRIBUTES b = Font("Liberation Serif");
    ASSERT_EQ(line.SetAttributes(3, 7, b), 1);
    ASSERT_EQ(line.Parts().size(), 3u);
    EXPECT_EQ(line.Parts()[0].Text(), "abc");
    EXPECT_EQ(line.Parts()[1].Text(), "defg");
    EXPECT_STREQ(line.Parts()[1].Attributes().lf.lfFaceName, "Liberation Serif");
    EXPECT_EQ(line.Parts()[2].Text(), "hij");
    // On a line of empty parts, the attributes of a caret take effect.
    CLineText empty;
    empty.InsertPart(-1);
    empty.InsertPart(-1);
    ASSERT_EQ(empty.SetAttributes(0, 0, b), 1);
    ASSERT_EQ(empty.Parts().size(), 1u);
    EXPECT_STREQ(empty.Parts()[0].Attributes().lf.lfFaceName, "Liberation Serif");
}

TEST(TextContent, ItemAttributesCompareAndCollect)
{
    CTextItem item;
    item.AddString("abc", Font("Liberation Sans", 300));
    OV_TEXT_ATTRIBUTES t{};
    // The return value says whether the block changed. A zeroed block differs from the item, so
    // the first call fills it and returns 1.
    EXPECT_EQ(item.GetAttributes(t, 0), 1);
    EXPECT_EQ(item.GetAttributes(t, 0), 0);   // equal to the block now
    EXPECT_EQ(t.alignV, 8u);
    EXPECT_EQ(t.transparent, 1);
    OV_TEXT_ATTRIBUTES s{};
    ASSERT_EQ(item.GetAttributes(s, 1), 1);
    EXPECT_EQ(s.font.size, 300);
    // Setting a new angle turns the rotation step; the angle comes back from it.
    t.angle = 30.0;
    t.groundSize = 1;
    ASSERT_EQ(item.SetAttributes(t, 0), 1);
    EXPECT_NEAR(item.GetAngle(), 30.0, 1e-12);
    EXPECT_TRUE(item.GetStyle() & OV_TEXT_GROUND_SIZE);
}

// Positions and characters that come from callers stay inside the characters.
TEST(TextContent, GuardsOnPositionsAndCharacters)
{
    CText part;
    part.SetString("abc");
    // The arguments are the text, a count and a position. A count of -1 takes the whole string,
    // and a position beyond the end is brought back to it, so XY lands at 3. With a count of 1
    // just the Q of QRS goes in.
    EXPECT_EQ(part.InsertString("XY", -1, 99), 1);
    EXPECT_EQ(part.Text(), "abcXY");
    EXPECT_EQ(part.InsertString("Z", -1, 1), 1);
    EXPECT_EQ(part.Text(), "aZbcXY");
    EXPECT_EQ(part.InsertString("QRS", 1, 0), 1);
    EXPECT_EQ(part.Text(), "QaZbcXY");
    // Here the start comes first. A start of -1 is refused, and a count of 99 is cut to what is
    // left: from 5 in QaZbcXY that is XY. Afterwards 5 is the length itself, so nothing remains to
    // remove.
    EXPECT_EQ(part.RemoveString(-1, 2), 0);
    EXPECT_EQ(part.RemoveString(5, 99), 1);
    EXPECT_EQ(part.Text(), "QaZbc");
    EXPECT_EQ(part.RemoveString(5, 1), 0);

    CTextItem item;
    item.AddString("abc", Font());
    item.SetCursorPos(0, 1);
    const OV_TEXT_ATTRIBUTES t = ov::text::DefaultAttributes();
    // Zero is refused, and so is 0x410, the Unicode number of the letter that Windows-1251 stores
    // as 0xC0: it does not fit in one byte.
    EXPECT_EQ(item.InsertSymbol(0, t), 0);
    EXPECT_EQ(item.InsertSymbol(0x410, t), 0);
    EXPECT_EQ(ItemText(item), "abc");
    EXPECT_EQ(item.InsertSymbol(0xC0, t), 1);   // a Windows-1251 letter
    // The literal is split because a hex escape takes in every hex digit that follows, and b and c
    // are such digits.
    EXPECT_EQ(LineText(item, 0), "a\xC0"
                                 "bc");

    // Caret and selection setters limit what they are given.
    item.SetCursorPos(-5, -100);
    int l = -1, p = -1;
    item.GetCursorPos(l, p);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(p, 0);
    item.SetCursorPos(1000, 1000);
    item.GetCursorPos(l, p);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(p, 4);
    CTextItem empty;
    // An item without lines keeps its caret at (0, 0) and has no line to type into, so
    // InsertSymbol returns 0.
    empty.SetCursorPos(3, 3);
    empty.GetCursorPos(l, p);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(empty.DeleteSelectArea(), 0);
    EXPECT_EQ(empty.InsertSymbol('a', t), 0);
}

TEST(TextContent, ArrayOperationsOutOfRangeThrow)
{
    CTextItem item;
    item.AddString("a", Font());
    EXPECT_THROW(item.GetLine(1), std::out_of_range);
    EXPECT_THROW(item.RemoveLine(-1), std::out_of_range);
    EXPECT_THROW(item.GetLine(0)->GetPart(2), std::out_of_range);
    // Inserting beyond the end fills the gap.
    item.InsertLine(3);
    EXPECT_EQ(item.GetLinesCount(), 4);
    EXPECT_EQ(item.GetLine(2)->GetPartsCount(), 0);
}

TEST(TextContent, CopyCarriesTextAndChainButNoBitmapOrEditingBits)
{
    texttest::EnsureGui();
    CTextItem source;
    source.AddString("copy", Font());
    source.SetAngle(15);
    source.SetStateFlags(OV_TEXT_CARET | OV_TEXT_FRAME | OV_TEXT_SELECTED | OV_TEXT_OVERLAY);
    // Rendering the source and setting four state bits shows what a copy leaves behind: of the
    // bits just the selected one comes over, and the bitmap stays with the source.
    source.UpdateItem(nullptr);
    CTextItem copy;
    copy = source;
    EXPECT_EQ(copy.GetStyle(), static_cast<int>(OV_TEXT_SELECTED));
    EXPECT_EQ(ItemText(copy), "copy");
    EXPECT_EQ(copy.GetTransforms()->GetCountTransform(), 2);
    EXPECT_NEAR(copy.GetAngle(), 15.0, 1e-9);
    ov::BITMAPINFO* header = nullptr;
    uint8_t* bits = nullptr;
    copy.GetRepresent(header, bits);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(copy.GetLayer(), nullptr);
}

}  // namespace
