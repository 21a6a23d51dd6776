// The built-in marker catalogue: 25 marker styles of one kernel item each, all black, nothing
// fixed. The line catalogue refers to some of them by their position.

#include <iterator>

#include "DefaultStyleMarker.h"
#include "DefaultStyleSet.h"

namespace {

// Fills a style set with its stock markers from a constant table. Each row carries a name and the
// values of a single item, and its kind decides which builder of the style receives them. The fill
// function walks the rows from first to last, makes a style for the set, appends the item and then
// hands the style to ov::RegisterBuiltIn. Row order is part of the contract, because other styles
// find these markers by position.
enum class MarkerKind { Simple, Arrow, Character };

// One row layout serves all three kinds. Columns that a kind does not use hold 0 or nullptr and
// are not passed to its builder.
struct MarkerEntry {
    const char* name;
    MarkerKind kind;
    double size;
    // In degrees: "Triangle Down" is shape 4, the same as "Triangle Up", turned by 180.
    double angle;
    int shape;          // simple items
    double ratio;       // arrow items
    int code;           // character items: a UTF-16 unit of the face
    const char* face;   // character items
};

constexpr MarkerEntry kMarkerCatalogue[] = {
    {"Null", MarkerKind::Simple, 0.0, 0.0, 0, 0.0, 0, nullptr},
    {"Circle", MarkerKind::Simple, 7.0, 0.0, 1, 0.0, 0, nullptr},
    {"Square", MarkerKind::Simple, 7.0, 0.0, 2, 0.0, 0, nullptr},
    {"Diamond", MarkerKind::Simple, 7.0, 0.0, 3, 0.0, 0, nullptr},
    {"Triangle Up", MarkerKind::Simple, 7.0, 0.0, 4, 0.0, 0, nullptr},
    {"Triangle Down", MarkerKind::Simple, 7.0, 180.0, 4, 0.0, 0, nullptr},
    {"Circle-1", MarkerKind::Simple, 7.0, 0.0, 5, 0.0, 0, nullptr},
    {"Square-1", MarkerKind::Simple, 7.0, 0.0, 6, 0.0, 0, nullptr},
    {"Diamond-1", MarkerKind::Simple, 6.0, 0.0, 7, 0.0, 0, nullptr},
    {"Triangle Up-1", MarkerKind::Simple, 7.0, 0.0, 8, 0.0, 0, nullptr},
    {"Triangle Down-1", MarkerKind::Simple, 7.0, 180.0, 8, 0.0, 0, nullptr},
    {"Cross", MarkerKind::Simple, 6.0, 0.0, 9, 0.0, 0, nullptr},
    {"X", MarkerKind::Simple, 7.0, 0.0, 10, 0.0, 0, nullptr},
    {"Right angle", MarkerKind::Simple, 5.0, 0.0, 11, 0.0, 0, nullptr},
    {"Arc", MarkerKind::Simple, 7.0, 0.0, 12, 0.0, 0, nullptr},
    {"Angle Up", MarkerKind::Simple, 7.0, 0.0, 13, 0.0, 0, nullptr},
    {"Rect", MarkerKind::Simple, 7.0, 0.0, 14, 0.0, 0, nullptr},
    {"Rect-H", MarkerKind::Simple, 7.0, 0.0, 15, 0.0, 0, nullptr},
    {"Pie", MarkerKind::Simple, 7.0, 0.0, 16, 0.0, 0, nullptr},
    {"Short Arrow", MarkerKind::Arrow, 10.0, 0.0, 0, 0.5, 0, nullptr},
    {"Arrow", MarkerKind::Arrow, 10.0, 0.0, 0, 1.0, 0, nullptr},
    {"Long Arrow", MarkerKind::Arrow, 10.0, 0.0, 0, 2.0, 0, nullptr},
    {"Sharp", MarkerKind::Character, 20.0, 0.0, 0, 0.0, 35, "Arial"},
    {"At", MarkerKind::Character, 20.0, 0.0, 0, 0.0, 64, "Arial"},
    // The degree sign, U+00B0, in whatever face "Symbol" resolves to.
    {"Degree", MarkerKind::Character, 20.0, 0.0, 0, 0.0, 176, "Symbol"},
};
// Catches an added or dropped row at build time, but not two rows that changed places.
static_assert(std::size(kMarkerCatalogue) == 25);

}  // namespace

void FillDefaultMarkerStyles(COV_StyleSet* set)
{
    for (const MarkerEntry& e : kMarkerCatalogue) {
        auto* style = new CDefaultStyleMarker(set, e.name);
        // There is no default case, so a new kind without its own case would register a style with
        // no item.
        switch (e.kind) {
        case MarkerKind::Simple: style->AppendSimple(0, e.size, e.angle, 0, e.shape); break;
        case MarkerKind::Arrow: style->AppendArrow(0, e.size, e.angle, 0, e.ratio); break;
        // The argument order differs from the other two builders: "Degree" becomes code 176, face
        // "Symbol", then colour 0, size 20.0, angle 0.0 and flags 0.
        case MarkerKind::Character: style->AppendCharacter(e.code, e.face, 0, e.size, e.angle, 0); break;
        }
        ov::RegisterBuiltIn(set, style);
    }
}
