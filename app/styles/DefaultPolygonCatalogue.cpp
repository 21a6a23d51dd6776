// The built-in polygon catalogue: 76 polygon styles of colour fills, overlays of coloured line
// hatches, hatch-brush fills and line hatches. Outlines and hatch lines are the built-in line
// styles at positions 1 "Simple", 5 "Dashed 8-2", 22 "Dashed 6-2-1-2" and 23 "Dashed 6-2-1-2-1-2".
// Items are listed top first: the kernel draws the last one first.

#include <iterator>

#include "DefaultStylePolygon.h"
#include "DefaultStyleSet.h"

namespace {

// Fills a style set with its stock polygon styles from a table built at compile time. Small
// constexpr helpers turn short rows into entries of one to three items, so that each row states
// only what varies. Line styles appear in the table as positions, and the fill function turns them
// into pointers of the given set while it builds the items. The line styles therefore have to be
// in the set before the polygon styles are filled in.
constexpr int kNoLine = -1;
constexpr int kSimpleLine = 1;
constexpr int kDashed82 = 5;
constexpr int kDashed6212 = 22;
constexpr int kDashed621212 = 23;

// Holds a position instead of a pointer because the table is constant, while the line styles
// belong to a set that is known only at run time.
struct PolygonOutline {
    uint32_t colour;
    double width;
    int line;   // position of the outline's line style, or kNoLine
};

// kNoLine makes the lookup give null for the outline's style; the zero colour and width are still
// passed to the builder.
constexpr PolygonOutline kNoOutline{0x000000, 0.0, kNoLine};
constexpr PolygonOutline kBlackOutline{0x000000, 1.0, kSimpleLine};

// One fill item: a line hatch (`hatchLine` >= 0) or a solid or hatch-brush fill.
struct PolygonItemEntry {
    // The fill function branches on this flag and does not test hatchLine. Lines() sets it;
    // Solid() and Hatch() clear it.
    bool lineHatch;
    // The rows fit blue in the high byte and red in the low one: "Yellow" is 0xBEFFFF, with red
    // and green at 0xFF and blue at 0xBE.
    uint32_t colour;        // line colour, or fill colour
    uint32_t hatchColour;   // hatch-brush fills
    int hatchStyle;         // hatch-brush fills; -1 solid
    double widthFactor;     // line hatches
    double angle;
    // Shifts one set of lines against another of the same angle and spacing. "Noise Overlay" has
    // both its hatches at 45 with spacing 8, the wide one at offset 0 and the narrow one at offset
    // 2.
    double offset;
    double spacing;
    int hatchLine;          // line hatches: position of the hatch line style
    PolygonOutline outline;
};

// The outline defaults to none, so that a fill lying under a hatch does not add a second outline
// to the one the hatch carries.
constexpr PolygonItemEntry Solid(uint32_t fill, PolygonOutline outline = kNoOutline)
{
    return {false, fill, 0x000000, -1, 0.0, 0.0, 0.0, 0.0, kNoLine, outline};
}

// Only the hatch style varies. The white background and the black outline are part of the item
// itself, so these rows need no Solid() beneath them.
constexpr PolygonItemEntry Hatch(int style)
{
    return {false, 0xFFFFFF, 0x000000, style, 0.0, 0.0, 0.0, 0.0, kNoLine, kBlackOutline};
}

// The hatch-brush fields are plain zeros here, because the fill function does not read them for a
// line hatch. Note the order of the numbers: width factor, angle, offset, spacing.
constexpr PolygonItemEntry Lines(uint32_t colour, double widthFactor, double angle, double offset, double spacing,
                                 int hatchLine, PolygonOutline outline = kNoOutline)
{
    return {true, colour, 0, 0, widthFactor, angle, offset, spacing, hatchLine, outline};
}

// The array has a fixed size so that the entry can be a compile-time constant, and count tells how
// many slots are in use. An unused slot is all zeros, which is not an empty item: hatch style 0
// and line position 0 are both real values, so a loop must stop at count.
struct PolygonEntry {
    const char* name;
    PolygonItemEntry items[3];
    int count;
};

// One, Two and Three set count to match the items given, so a row cannot state a wrong number.
constexpr PolygonEntry One(const char* name, PolygonItemEntry a)
{
    return {name, {a, {}, {}}, 1};
}
constexpr PolygonEntry Two(const char* name, PolygonItemEntry a, PolygonItemEntry b)
{
    return {name, {a, b, {}}, 2};
}
constexpr PolygonEntry Three(const char* name, PolygonItemEntry a, PolygonItemEntry b, PolygonItemEntry c)
{
    return {name, {a, b, c}, 3};
}

// A line hatch of the last group: black lines of "Simple" with a black outline over white.
constexpr PolygonEntry Hatched(const char* name, double angle, double widthFactor, double spacing)
{
    // The angle comes before the width factor in this helper but after it in Lines(), and swapped
    // numbers would still compile. For example, "Vertical4 Hatch" with 90, 2, 4 becomes Lines()
    // with factor 2, angle 90, offset 0 and spacing 4, above a white fill.
    return Two(name, Lines(0x000000, widthFactor, angle, 0.0, spacing, kSimpleLine, kBlackOutline),
               Solid(0xFFFFFF));
}

// The crossing ones: a second set of lines at the second angle, without an outline.
constexpr PolygonEntry CrossHatched(const char* name, double angle1, double angle2, double widthFactor,
                                    double spacing)
{
    // Drawing runs from the last item to the first: white, then the lines at angle2, then those at
    // angle1 together with the outline. Only the top item has the outline, so it is drawn once and
    // above everything else.
    return Three(name, Lines(0x000000, widthFactor, angle1, 0.0, spacing, kSimpleLine, kBlackOutline),
                 Lines(0x000000, widthFactor, angle2, 0.0, spacing, kSimpleLine), Solid(0xFFFFFF));
}

// Names are not unique: "Green" is at rows 0 and 8 and "Blue" at rows 1 and 10, with different
// colours, so a search by name cannot tell them apart.
constexpr PolygonEntry kPolygonCatalogue[] = {
    // Colour fills.
    One("Green", Solid(0x73B273)),
    One("Blue", Solid(0xF2DB97)),
    One("Sun", Solid(0x73FFFF)),
    One("Lake", Solid(0xF2DB97, {0xEB6540, 1.0, kSimpleLine})),
    One("Rose", Solid(0xBEBEFF, kBlackOutline)),
    One("Beige", Solid(0xBEEAFF, kBlackOutline)),
    One("Yellow", Solid(0xBEFFFF, kBlackOutline)),
    One("Olive", Solid(0xBEFFE9, kBlackOutline)),
    One("Green", Solid(0xBEFFD3, kBlackOutline)),
    One("Jade", Solid(0xE8FFBE, kBlackOutline)),
    One("Blue", Solid(0xFFE8BE, kBlackOutline)),
    One("Med Blue", Solid(0xFFD2BE, kBlackOutline)),
    One("Lilac", Solid(0xFFBEE8, kBlackOutline)),
    One("Violet", Solid(0xE8BEFF, kBlackOutline)),
    One("Gray", Solid(0xE1E1E1, kBlackOutline)),
    One("Orange", Solid(0x669EDE, kBlackOutline)),
    One("Coral", Solid(0x9385D6, kBlackOutline)),
    One("Pink", Solid(0xCFB0F0, kBlackOutline)),
    One("Tan", Solid(0xBEE4EF, kBlackOutline)),
    One("Lt Orange", Solid(0x67C5F6, kBlackOutline)),
    One("Med Green", Solid(0xB0F1AE, kBlackOutline)),
    One("Med Yellow", Solid(0xA0F1EE, kBlackOutline)),
    // Overlays.
    Two("100 Year Flood Overlay", Lines(0xAE7E6B, 1, 45, 0, 8, kSimpleLine, {0x937E6B, 1.0, kSimpleLine}),
        Lines(0xD2D2D2, 4, 45, 1.25, 8, kSimpleLine)),
    Two("500 Year Flood Overlay", Lines(0x937E6B, 1, 45, 0, 8, kSimpleLine, {0x937E6B, 1.0, kSimpleLine}),
        Lines(0xD2D2D2, 2, 45, 2, 8, kDashed82)),
    Two("Potential Flood Overlay", Lines(0x937E6B, 1, 45, 0, 8, kSimpleLine, {0x937E6B, 1.0, kSimpleLine}),
        Lines(0xD2D2D2, 2, 45, 2, 8, kDashed6212)),
    Two("Biohazard Overlay", Lines(0x000000, 1, 45, 2, 8, kSimpleLine, kBlackOutline),
        Lines(0x007FFF, 4, 45, 0, 8, kSimpleLine)),
    Three("Chemical Overlay", Lines(0x000000, 1, 45, 4, 8, kDashed6212, kBlackOutline),
          Lines(0x000000, 1, 45, 0, 8, kDashed621212), Lines(0x00FFFF, 3, 45, 2, 8, kSimpleLine)),
    Two("Radiation Overlay", Lines(0x0000BC, 1, 45, 2, 8, kSimpleLine, {0x0000BC, 1.0, kSimpleLine}),
        Lines(0x00BCFF, 4, 45, 0, 8, kSimpleLine)),
    Two("Poison Overlay", Lines(0x1FC7FF, 4, 45, 0, 8, kSimpleLine, kBlackOutline),
        Lines(0x000000, 1, 45, 2, 8, kDashed82)),
    Two("Noise Overlay", Lines(0xD2D2D2, 4, 45, 0, 8, kSimpleLine, {0x931919, 1.0, kSimpleLine}),
        Lines(0x931919, 1, 45, 2, 8, kSimpleLine)),
    Two("Reservoir", Lines(0xEB6540, 1, 45, 2, 8, kSimpleLine, {0xEB6540, 1.0, kSimpleLine}),
        Lines(0xF2DB97, 3, 45, 0, 8, kSimpleLine)),
    Three("Wetlands", Lines(0xFFFFFF, 1, 45, 1, 8, kSimpleLine, {0xEB6540, 1.0, kSimpleLine}),
          Lines(0x43BB6D, 3, 45, 0, 8, kSimpleLine), Solid(0xF2DB97)),
    One("Black", Solid(0x000000, kBlackOutline)),
    // Hatch-brush fills: black on white, by hatch style.
    One("Horisontal Hatch", Hatch(0)),
    One("Vertical Hatch", Hatch(1)),
    One("BackwardDiagonal Hatch", Hatch(3)),
    One("ForwardDiagonal Hatch", Hatch(2)),
    One("Cross Hatch", Hatch(4)),
    One("DiagonalCross Hatch", Hatch(5)),
    One("90Percent Hatch", Hatch(17)),
    One("80Percent Hatch", Hatch(16)),
    One("70Percent Hatch", Hatch(14)),
    One("50Percent Hatch", Hatch(12)),
    One("25Percent Hatch", Hatch(9)),
    One("20Percent Hatch", Hatch(8)),
    One("05Percent Hatch", Hatch(6)),
    // Line hatches.
    Hatched("Horisontal1 Hatch", 0, 1, 8),
    Hatched("Horisontal2 Hatch", 0, 4, 8),
    Hatched("Horisontal3 Hatch", 0, 1, 4),
    Hatched("Horisontal4 Hatch", 0, 2, 4),
    Hatched("Horisontal5 Hatch", 0, 1, 2),
    Hatched("Vertical1 Hatch", 90, 1, 8),
    Hatched("Vertical2 Hatch", 90, 4, 8),
    Hatched("Vertical3 Hatch", 90, 1, 4),
    Hatched("Vertical4 Hatch", 90, 2, 4),
    Hatched("Vertical5 Hatch", 90, 1, 2),
    Hatched("BackwardDiagonal1 Hatch", 45, 1, 8),
    Hatched("BackwardDiagonal2 Hatch", 45, 2, 8),
    Hatched("BackwardDiagonal3 Hatch", 45, 1, 4),
    Hatched("BackwardDiagonal4 Hatch", 45, 2, 4),
    Hatched("BackwardDiagonal5 Hatch", 45, 1, 2),
    Hatched("ForwardDiagonal1 Hatch", -45, 1, 8),
    Hatched("ForwardDiagonal2 Hatch", -45, 2, 8),
    Hatched("ForwardDiagonal3 Hatch", -45, 1, 4),
    Hatched("ForwardDiagonal4 Hatch", -45, 2, 4),
    Hatched("ForwardDiagonal5 Hatch", -45, 1, 2),
    CrossHatched("Cross1 Hatch", 0, 90, 1, 8),
    CrossHatched("Cross2 Hatch", 0, 90, 4, 8),
    CrossHatched("Cross3 Hatch", 0, 90, 1, 4),
    CrossHatched("Cross4 Hatch", 0, 90, 2, 4),
    CrossHatched("Cross5 Hatch", 0, 90, 1, 2),
    CrossHatched("DiagonalCross1 Hatch", 45, -45, 1, 8),
    CrossHatched("DiagonalCross2 Hatch", 45, -45, 4, 8),
    CrossHatched("DiagonalCross3 Hatch", 45, -45, 1, 4),
    CrossHatched("DiagonalCross4 Hatch", 45, -45, 2, 4),
    CrossHatched("DiagonalCross5 Hatch", 45, -45, 1, 2),
};
// The groups add up as 22 colour fills, 11 rows under overlays, 13 hatch-brush fills and 30 line
// hatches.
static_assert(std::size(kPolygonCatalogue) == 76);

// The set's line style at a position (with the reference a built-in style does not count), or
// null for none or a position the set does not hold.
COV_StyleLine* CatalogueLine(COV_StyleSet* set, int position)
{
    // The sign test keeps kNoLine from reaching GetLine as a position.
    return set && position >= 0 ? set->GetLine(position) : nullptr;
}

}  // namespace

// Positions are resolved during this call. If the set has no line styles yet, the lookups give
// null and the items are built without their lines; nothing here fills them in later.
void FillDefaultPolygonStyles(COV_StyleSet* set)
{
    for (const PolygonEntry& e : kPolygonCatalogue) {
        auto* style = new CDefaultStylePolygon(set, e.name);
        // Items are appended in table order, so the top item of a row is also the first item of
        // the style.
        for (int i = 0; i < e.count; ++i) {
            const PolygonItemEntry& item = e.items[i];
            // Both kinds of item can have an outline, so it is looked up before the branch. For
            // "Lake" the position is 1, which gives the set's "Simple" line; for "Sun" it is -1,
            // which gives null.
            COV_StyleLine* outline = CatalogueLine(set, item.outline.line);
            if (item.lineHatch)
                style->AppendLine(item.colour, item.widthFactor, item.angle, item.offset, item.spacing,
                                  CatalogueLine(set, item.hatchLine), item.outline.colour, item.outline.width,
                                  outline, 0);
            else
                style->AppendSimple(item.colour, item.hatchColour, item.hatchStyle, item.outline.colour,
                                    item.outline.width, outline, 0);
        }
        // Registered only after its items are in, so the set receives a finished style.
        ov::RegisterBuiltIn(set, style);
    }
}
