// The built-in line catalogue: 134 line styles, each a name and its items, written as one line
// of text per style and built by a small reader. The marker styles they draw come from the
// marker catalogue by position, the hash marks from line style 1 ("Simple").
//
// An item: its kind (S simple, N dashed, H hash, M marker), its colour by name, w and its
// width, then in any order: fixed (the item keeps its colour), flat (flat caps), pen and a pen
// style, off and a sideways offset, a bracketed dash list (dash and gap alternately, in item
// widths; n/d a quotient), k and the template's factor, line 'name' (hash line style), a
// quoted marker name (marker items), angle, mark and the hash mark width, and start or end,
// a marker name, a colour, size and, optionally, angle: an end marker.

#include <cassert>
#include <charconv>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DefaultStyleLine.h"
#include "DefaultStyleSet.h"

namespace {

// Both pointers refer to string literals, so the string views the reader cuts from `items` stay
// valid for as long as the program runs.
struct LineEntry {
    const char* name;
    const char* items;
};

// The row order matters: rows are registered from the top, and hash items fetch line style 1, so
// "Simple" has to stay the second row. Names are no unique key: "Rail 5-10-10" occurs three times,
// "BlackRed" and "RedBlack" twice. Dash lengths scale with the item's width: in "Rail 4-8" the w5
// item's 0.2 dash is 0.2 * 5 = 1 unit long, with gaps of 1 * 5 = 5 units beside it.
constexpr LineEntry kLineCatalogue[] = {
    {"Null", "S black w0 pen 5"},
    {"Simple", "S black w1 pen 0"},
    {"Dashed 1-2", "N black w1 [1.2 2.2]"},
    {"Dashed 2-2", "N black w1 [2 2]"},
    {"Dashed 4-2", "N black w1 [4 2]"},
    {"Dashed 8-2", "N black w1 [8 2]"},
    {"Dashed 16-4", "N black w1 [16 4]"},
    {"Dashed 32-8", "N black w1 [32 8]"},
    {"Dashed 5-5", "N black w1 [5 5]"},
    {"Dashed 1-7", "N black w1 [1 7]"},
    {"Dashed 4-8", "N black w1 [4 8]"},
    {"Dashed 8-8", "N black w1 [8 8]"},
    {"Dashed 16-16", "N black w1 [16 16]"},
    {"Dashed 11-5-1-5", "N black w1 [11 5 1 5]"},
    {"Dashed 18-3-1-3", "N black w1 [18 3 1 3]"},
    {"Dashed 20-2-4-2", "N black w1 [20 2 4 2]"},
    {"Dashed 32-12-6-12", "N black w1 [32 12 6 12]"},
    {"Dashed 32-6-4-6-4-6", "N black w1 [32 6 4 6 4 6]"},
    {"Dashed 32-6-4-6-4-6-4-6", "N black w1 [32 6 4 6 4 6 4 6]"},
    {"Dashed 11-5-1-5-1-5", "N black w1 [11 5 1 5 1 5]"},
    {"Dashed 20-4-1-4-1-4", "N black w1 [20 4 1 4 1 4]"},
    {"Dashed 20-4-1-4-1-4-1-4", "N black w1 [20 4 1 4 1 4 1 4]"},
    {"Dashed 6-2-1-2", "N black w1 [6 2 1 2]"},
    {"Dashed 6-2-1-2-1-2", "N black w1 [6 2 1 2 1 2]"},
    {"Dashed 10-2-1-2-4-2-1-2", "N black w1 [10 2 1 2 4 2 1 2]"},
    {"Rail 4-8", "N black w5 flat [1e-9 1 0.2 1] k 0.2 ; N black w1"},
    {"Rail 5-15", "N black w5 flat [1e-9 1 0.2 2] k 0.2 ; N black w1"},
    {"Rail 5-25", "N black w5 flat [1e-9 1 0.2 4] k 0.2 ; N black w1"},
    {"Rail 5-10-10", "N black w3 flat off 1.500001 [1e-9 5/3 1/3 14/3] k 1/3 ; N black w3 flat off -1.500001 [1e-9 5 1/3 4/3] k 1/3 ; N black w1"},
    {"Rail 5-1-10-1-10", "N black w3 flat off 1.500001 [1e-9 4/3 1/3 5] k 1/3 ; N black w3 flat off 1.500001 [1e-9 2 1/3 13/3] k 1/3 ; N black w3 flat off -1.500001 [1e-9 14/3 1/3 5/3] k 1/3 ; N black w3 flat off -1.500001 [1e-9 16/3 1/3 1] k 1/3 ; N black w1"},
    {"Rail 5-1-1-10", "N black w5 flat [1e-9 0.8 0.2 3] k 0.2 ; N black w5 flat [1e-9 1.2 0.2 2.6] k 0.2 ; N black w1"},
    {"Rail 9-9", "N black w5 flat [1e-9 1.8 0.2 2.8] k 0.2 ; N black w1 [19 5]"},
    {"Rail 8-1-8", "N black w5 flat [1e-9 1.6 0.2 3] k 0.2 ; N black w5 flat [1e-9 2 0.2 2.6] k 0.2 ; N black w1 [19 5]"},
    {"Rail 5-10-10", "N black w3 flat off 1.500001 [1e-9 8/3 1/3 13] k 1/3 ; N black w3 flat off -1.500001 [1e-9 32/3 1/3 5] k 1/3 ; N black w1 [19 5]"},
    {"Rail 5-10-10", "N black w3 flat off 1.500001 [1e-9 7/3 1/3 40/3] k 1/3 ; N black w3 flat off 1.500001 [1e-9 3 1/3 38/3] k 1/3 ; N black w3 flat off -1.500001 [1e-9 31/3 1/3 16/3] k 1/3 ; N black w3 flat off -1.500001 [1e-9 11 1/3 14/3] k 1/3 ; N black w1 [19 5]"},
    {"Unknown 8-4", "N black w3 flat [1/3 11/3] k 1/3 ; N black w3 flat [1e-9 8/3 1/3 1] k 1/3 ; N black w1 [8 4]"},
    {"Unknown 16-6", "N black w5 flat [0.2 4.2] k 0.2 ; N black w5 flat [1e-9 3.2 0.2 1] k 0.2 ; N black w1 [16 6]"},
    {"Cross 25", "H black w6 line 'Simple' angle 45 mark 1 [29/6 1/6] k 1/6 ; H black w6 line 'Simple' angle 135 mark 1 [29/6 1/6] k 1/6 ; N black w1"},
    {"Cross 25 dashed", "H black w5 line 'Simple' angle 45 mark 1 [1e-9 6] ; H black w5 line 'Simple' angle 135 mark 1 [1e-9 6] ; N black w1 flat [1e-9 6 18 6]"},
    {"Cross upright dashed", "N black w5 flat [1e-9 5.2 0.2 1.6] k 0.2 ; N black w1 [18 6 5 6]"},
    {"Thick-3-3-5-4", "N black w3 [1 4] ; N black w1 [3 3 5 4]"},
    {"Thick-6-3-5-4", "N black w3 [1 5] ; N black w1 [6 3 5 4]"},
    {"Thick-6-3-5-4-5-4", "N black w3 [1 8] ; N black w1 [6 3 5 4 5 4]"},
    {"Thick-3-3-4-3-4-3-4-3-4-3", "N black w3 [1 11] ; N black w1 [6 3 5 4 5 4 5 4]"},
    {"Thick-5-2-18", "N black w3 [1 6] ; N black w1"},
    {"Hash A", "N black w5 flat [1e-9 0.4 0.2 0.4] k 0.2"},
    {"Hash B", "N black w3 flat [1/3 11/3] k 1/3 ; N black w1 [4 8]"},
    {"Hash C", "N black w4 flat off 1.500001 [1e-9 0.25 0.25 0.25] k 0.25 ; N black w1"},
    {"Hash D", "N black w4 flat off -1.500001 [1e-9 0.25 0.25 0.25] k 0.25 ; N black w1"},
    {"Hash E", "N black w4 flat off 1.500001 [1e-9 0.5 0.25 0.75] k 0.25 ; N black w1"},
    {"Hash F", "N black w4 flat off -1.500001 [1e-9 0.5 0.25 0.75] k 0.25 ; N black w1"},
    {"Hash G", "N black w2.5 flat off 1.500001 [1e-9 2 0.4 1.6 0.4 3.6] k 0.4 ; N black w1 [16 4]"},
    {"Hash H", "N black w2.5 flat off -1.500001 [1e-9 2 0.4 1.6 0.4 3.6] k 0.4 ; N black w1 [16 4]"},
    {"Angle-Right-line", "M black w5 'Right angle' angle 135 [0.2 2] k 0.2 ; N black w1 fixed"},
    {"Angle-Left-line", "M black w5 'Right angle' angle -45 [0.2 2] k 0.2 ; N black w1 fixed"},
    {"Angle-RightLeft-line", "M black w5 'Right angle' angle -45 [2.4 2.4] k 0.2 ; M black w5 'Right angle' angle 135 [4.6 0.2] k 0.2 ; N black w1 fixed"},
    {"Angle-Right", "M black w5 'Right angle' angle 135 [0.2 2] k 0.2"},
    {"Angle-Left", "M black w5 'Right angle' angle -45 [0.2 2] k 0.2"},
    {"Angle-end", "N black w1 fixed end 'Right angle' black size 5 angle 135"},
    {"Angle-first", "N black w1 fixed start 'Right angle' black size 5 angle -45"},
    {"Angle-first-end", "N black w1 fixed start 'Right angle' black size 5 angle -45 end 'Right angle' black size 5 angle 135"},
    {"First-cup-line", "N black w4 [0.75 16777215] k 0.25 ; N black w1 fixed"},
    {"WhiteRed", "N white w1 fixed ; N red w3"},
    {"RedWhiteRed", "N red w1 ; N white w3 fixed ; N red w5"},
    {"RedBlack", "N red w1 ; N black w3 fixed"},
    {"BlackRedBlack", "N black w1 fixed ; N red w3 ; N black w5 fixed"},
    {"BlackRed", "N black w1 fixed ; N red w3"},
    {"WhiteRedDashed", "N white w1 fixed ; N red w3 [10/3 5/3] k 1/3"},
    {"WhiteRedHashed", "N red w7 flat [1e-9 4/7 1/7 2] k 1/7 ; N white w1 fixed ; N red w3"},
    {"BlackRed", "N black w1 fixed [12 12] ; N red w1"},
    {"12-Black-4-12-Red-4", "N black w1 fixed [12 20] ; N red w1 [12 4 12 4]"},
    {"RedBlackDashed", "N red w1 ; N black w3 fixed [20/3 8/3] k 1/3"},
    {"WhiteDashedRed", "N white w1 fixed [1e-9 16777215] ; N red w1 [1e-9 10 9 1] ; N white w1 fixed ; N red w3"},
    {"RedDashedBlack", "N red w1 [1e-9 16777215] ; N black w1 fixed [1e-9 10 9 1] ; N red w1 ; N black w3 fixed"},
    {"WhiteRedDashedBlack", "N white w1 fixed [1e-9 16777215] ; N red w1 fixed [1e-9 10 9 1] ; N white w1 fixed ; N black w3 fixed"},
    {"RedWhiteRedRed", "N white w1 fixed [1e-9 16777215] ; N red w1 [1e-9 10 19 1] ; N white w1 fixed ; N black w3 fixed"},
    {"BlackWhiteDashedRed", "N black w1 fixed [1e-9 16777215] ; N white w1 fixed [1e-9 10 10 1] ; N black w1 fixed ; N red w3"},
    {"Circle-first", "N black w1 fixed start 'Circle' red size 5"},
    {"Circle-end", "N black w1 fixed end 'Circle' red size 5"},
    {"Circle-first-end", "N black w1 fixed start 'Circle' red size 5 end 'Circle' red size 5"},
    {"Circle-line", "N red w5 [1e-9 1] ; N black w1 fixed"},
    {"Circle", "N black w5 [1e-9 1]"},
    {"Circle-dot", "N red w5 [1 1] ; N black w1 fixed [1 4]"},
    {"Circle-inner", "N red w5 [1e-9 1] ; N black w1 fixed off 3 ; N black w1 fixed off -2"},
    {"Circle-outer", "N red w5 [1e-9 1] ; N black w1 fixed off 4 ; N black w1 fixed off -3"},
    {"Square-first", "N black w1 fixed start 'Square' red size 5"},
    {"Square-end", "N black w1 fixed end 'Square' red size 5"},
    {"Square-first-end", "N black w1 fixed start 'Square' red size 5 end 'Square' red size 5"},
    {"Square-line", "N red w5 flat [1 1] ; N black w1 fixed"},
    {"Square", "N black w5 flat [1 1]"},
    {"Square-dot", "N red w5 flat [1 1] ; N black w1 fixed flat [1e-9 7 1 2]"},
    {"Square-inner", "N red w5 flat [1 1] ; N black w1 fixed off 3 ; N black w1 fixed off -2"},
    {"Square-outer", "N red w5 flat [1 1] ; N black w1 fixed off 4 ; N black w1 fixed off -3"},
    {"Triangle-first", "N black w1 fixed start 'Triangle Up' red size 7"},
    {"Triangle-end", "N black w1 fixed end 'Triangle Up' red size 7"},
    {"Triangle-first-end", "N black w1 fixed start 'Triangle Up' red size 7 end 'Triangle Up' red size 7"},
    {"Triangle-line", "M red w7 'Triangle Up' [1e-9 1] ; N black w1 fixed"},
    {"Triangle", "M black w7 'Triangle Up' [1e-9 1]"},
    {"Triangle-dot", "M red w7 'Triangle Up' [1e-9 1/7] k 1/7 ; N black w1 fixed [1e-9 1 1/7 6/7] k 1/7"},
    {"Triangle-inner", "M red w7 'Triangle Up' [1e-9 1] ; N black w1 fixed off 3 ; N black w1 fixed off -2"},
    {"Triangle-outer", "M red w7 'Triangle Up' [1e-9 1] ; N black w1 fixed off 4 ; N black w1 fixed off -3"},
    {"Diamond-first", "N black w1 fixed start 'Diamond' red size 5"},
    {"Diamond-end", "N black w1 fixed end 'Diamond' red size 5"},
    {"Diamond-first-end", "N black w1 fixed start 'Diamond' red size 5 end 'Diamond' red size 5"},
    {"Diamond-line", "M red w5 'Diamond' [1e-9 1] ; N black w1 fixed"},
    {"Diamond", "M black w5 'Diamond' [1e-9 1]"},
    {"Diamond-dot", "M red w5 'Diamond' [1e-9 1] ; N black w1 fixed [1 5]"},
    {"Diamond-inner", "M red w5 'Diamond' [0.2 2] ; N black w1 fixed off 4 ; N black w1 fixed off -2"},
    {"Diamond-outer", "M red w5 'Diamond' [0.2 2] ; N black w1 fixed off 5 ; N black w1 fixed off -3"},
    {"Front", "M black w7 'Arc' [1e-9 0.6] k 0.6"},
    {"Shore break line", "M black w10 'Arc' off 5 [1e-9 0.8 0.2 0.8] k 0.2 ; M black w10 'Arc' angle 180 off -5 [1.65 0.05 0.05 0.05] k 0.05"},
    {"Line Break", "M black w8 'Angle Up' [1e-9 0.1] k 0.1"},
    {"Rect Line", "M black w7 'Rect-H' [1/7 6/7] k 1/7"},
    {"Warm Front", "M black w7 'Pie' off 1 [1/7 10/7] k 1/7 ; N black w1.5"},
    {"Cold Front", "M black w7 'Triangle Up' off 2.7 [1/7 10/7] k 1/7 ; N black w1.7"},
    {"Stationary Front", "M black w7 'Pie' off 1 [9/7 1/7] k 1/7 ; M black w7 'Triangle Up' off 2.7 [1e-9 10/7] k 1/7 ; N black w1.7"},
    {"Nautical Dashed", "M black w5 'Square' off 3.5 [0.2 2] k 0.2 ; N black w1"},
    {"Railroad", "N red w9 flat [1e-9 1/3 1/9 1/3] k 1/9 ; N black w1 fixed off 2.5 ; N black w1 fixed off -2"},
    {"Highway", "N red w3.4 flat"},
    {"Highway Ramp", "N red w1.7 flat"},
    {"Expressway", "N black w0.8 fixed flat ; N yellow w2.6 flat ; N black w5 fixed flat"},
    {"Expressway Ramp", "N yellow w1.1 flat ; N black w2 fixed flat"},
    {"Major Road", "N black w1.5 flat"},
    {"Arterial Street", "N black w0.8 flat"},
    {"Collector Street", "N black w0.4 flat"},
    {"Residential Street", "N black w0.2 flat"},
    {"River", "N blue w1 flat"},
    {"Freeway", "N red w2.6 flat ; N black w5 fixed flat"},
    {"Freeway Ramp", "N red w1.1 flat ; N black w2 fixed flat"},
    {"Stacked Multi Roadway", "N cyan w2.6 flat ; N black w5 fixed flat"},
    {"Stacked Multi Roadway Ramp", "N cyan w1.1 flat ; N black w2 fixed flat"},
    {"Toll Road", "N pink w2.6 flat ; N black w5 fixed flat"},
    {"RedBlack", "N red w1 [12 12] ; N black w1 fixed"},
    {"12-Red-4-12-Black-4", "N red w1 [12 20] ; N black w1 fixed [12 4 12 4]"},
};
// Adding or dropping a row stops the build until this count is changed too. It does not notice
// rows that changed places, which would shift the position of each style between them.
static_assert(std::size(kLineCatalogue) == 134);

// Colours by name (0x00BBGGRR).
uint32_t CatalogueColour(std::string_view name)
{
    struct Named {
        const char* name;
        uint32_t colour;
    };
    // Red sits in the lowest byte, so 0x0000FF is red and 0xFFFF00 is cyan. "blue" is not the pure
    // colour: 0xFF7F00 has blue 255, green 127 and red 0.
    static constexpr Named kColours[] = {
        {"black", 0x000000}, {"red", 0x0000FF},  {"white", 0xFFFFFF}, {"yellow", 0x00FFFF},
        {"blue", 0xFF7F00},  {"cyan", 0xFFFF00}, {"pink", 0xFFBFFF},
    };
    // The comparison is exact, so the catalogue text has to use these lower-case names.
    for (const Named& c : kColours)
        if (name == c.name)
            return c.colour;
    // An unknown name is an error rather than a default colour. The exception passes through the
    // readers to FillDefaultLineStyles, which ends the unfinished style and throws on.
    throw std::invalid_argument("line catalogue: colour " + std::string(name));
}

// Marker styles by name: their positions in the marker catalogue.
int CatalogueMarker(std::string_view name)
{
    struct Named {
        const char* name;
        int position;
    };
    // These numbers have to agree with the order of the marker catalogue. Nothing here compares
    // the two, so a marker moved there needs its number changed here, or the lines would ask the
    // set for a different marker. The names serve only as keys for the line texts.
    static constexpr Named kMarkers[] = {
        {"Circle", 1}, {"Square", 2}, {"Diamond", 3}, {"Triangle Up", 4}, {"Right angle", 13},
        {"Arc", 14},   {"Angle Up", 15}, {"Rect-H", 17}, {"Pie", 18},
    };
    for (const Named& m : kMarkers)
        if (name == m.name)
            return m.position;
    throw std::invalid_argument("line catalogue: marker " + std::string(name));
}

// One item of a catalogue line, as read.
struct CatalogueLineItem {
    char kind = 0;
    uint32_t colour = 0;
    double width = 0.0;
    uint32_t flags = 0;
    // Caps are round unless the text says flat. No word changes the join: normal items are built
    // with OV_JOIN_ROUND.
    int cap = OV_CAP_ROUND;
    int pen = OV_DASH_SOLID;
    double offset = 0.0;
    // Consulted for marker items only, whose offset is set in a separate step. Normal items pass
    // `offset` on directly, with 0 when the text has none.
    bool hasOffset = false;
    // Dash and gap lengths in turn. After reading, the list is either empty or holds 2, 4, 6, 8 or
    // 10 numbers, the sizes SetCatalogueDashes has a case for.
    std::vector<double> dashes;
    double factor = 1.0;
    // Tells a factor that was written from the default 1.0. Only a written one reaches the
    // template, and it also rules out the short way of building a normal item.
    bool hasFactor = false;
    // Used by hash and marker items. An angle that follows an end marker's size is stored in that
    // End instead.
    double angle = 0.0;
    double mark = 0.0;
    int marker = -1;          // marker items: position of the marker style
    // The marker position decides whether the rest counts: with -1 the colour, size and angle are
    // not passed on.
    struct End {
        int marker = -1;      // -1: none
        uint32_t colour = 0;
        double size = 0.0;
        double angle = 0.0;
    } start, end;
};

// A cursor over one item's text, also used for the inside of a dash list. It copies nothing: the
// text must outlive the reader and the words it hands out. The position only moves forward, and
// the Peek methods let a caller look at the next word before deciding who reads it.
class CatalogueItemReader {
public:
    explicit CatalogueItemReader(std::string_view text)
        : m_text(text)
    {
    }

    bool AtEnd()
    {
        // Blanks are skipped first so that trailing ones do not count as another word. Next may be
        // called without failing for lack of text when this returns false.
        SkipBlanks();
        return m_pos >= m_text.size();
    }
    // The next word, a quoted name (without its quotes) or a bracketed list (with them).
    std::string_view Next()
    {
        SkipBlanks();
        // This also catches a keyword whose argument is missing: "pen" as the last word makes
        // Number call Next here and throw.
        if (m_pos >= m_text.size())
            Fail("unexpected end");
        const size_t start = m_pos;
        // A quoted name runs to the closing quote, so 'Triangle Up' comes back as one word despite
        // its blank. The position moves past the quote that is left out of the result.
        if (m_text[m_pos] == '\'') {
            const size_t close = m_text.find('\'', m_pos + 1);
            if (close == std::string_view::npos)
                Fail("open quote");
            m_pos = close + 1;
            return m_text.substr(start + 1, close - start - 1);
        }
        // The brackets stay in the result because ReadCatalogueItem recognises a dash list by its
        // first character. A list holds blanks, so it has to be taken whole here rather than by
        // the plain word scan below.
        if (m_text[m_pos] == '[') {
            const size_t close = m_text.find(']', m_pos);
            if (close == std::string_view::npos)
                Fail("open list");
            m_pos = close + 1;
            return m_text.substr(start, close + 1 - start);
        }
        while (m_pos < m_text.size() && m_text[m_pos] != ' ')
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }
    bool PeekQuoted()
    {
        // Callers have to ask this before Next, because Next drops the quotes and a marker name
        // could then not be told from a keyword.
        SkipBlanks();
        return m_pos < m_text.size() && m_text[m_pos] == '\'';
    }
    bool PeekWord(std::string_view word)
    {
        SkipBlanks();
        const size_t end = m_text.find(' ', m_pos);
        // When no blank follows, the word is the last one and npos as the length takes the rest.
        // At the end of the text this gives an empty view, not an exception, because the position
        // never exceeds the size.
        const std::string_view next = m_text.substr(m_pos, end == std::string_view::npos ? end : end - m_pos);
        return next == word;
    }
    double Number() { return ParseNumber(Next()); }

    static double ParseNumber(std::string_view word)
    {
        // A quotient is split at its first slash and both sides are parsed again: "14/3" gives 14
        // / 3 = 4.666... This lets the catalogue state thirds and sevenths to full double
        // precision.
        const size_t slash = word.find('/');
        if (slash != std::string_view::npos)
            return ParseNumber(word.substr(0, slash)) / ParseNumber(word.substr(slash + 1));
        double value = 0.0;
        // from_chars ignores the locale, so the decimal point is read alike on every system. It
        // accepts a leading minus, as in "-1.500001", but no plus sign and no blanks.
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        // The end check refuses words that only begin with a number, such as "5x". An empty word
        // fails as well, so "3/" is an error.
        if (error != std::errc() || end != word.data() + word.size())
            throw std::invalid_argument("line catalogue: number " + std::string(word));
        return value;
    }
    // Marked noreturn so that the compiler knows the code after a failed check is not reached;
    // callers need no return of their own.
    [[noreturn]] static void Fail(const char* what)
    {
        throw std::invalid_argument(std::string("line catalogue: ") + what);
    }

private:
    void SkipBlanks()
    {
        // Only the space character separates words. A tab would become part of a word and make it
        // unknown.
        while (m_pos < m_text.size() && m_text[m_pos] == ' ')
            ++m_pos;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

// Expects "start" or "end" to be consumed already and shares the caller's reader, which afterwards
// stands behind the marker's words. Name, colour and size come in fixed order: "'Right angle'
// black size 5 angle 135" gives marker 13, colour 0, size 5 and angle 135.
CatalogueLineItem::End ReadCatalogueEndMarker(CatalogueItemReader& in)
{
    CatalogueLineItem::End end;
    end.marker = CatalogueMarker(in.Next());
    end.colour = CatalogueColour(in.Next());
    if (in.Next() != "size")
        CatalogueItemReader::Fail("end marker without size");
    end.size = in.Number();
    // An angle straight after the size is claimed for this end marker, so an angle meant for the
    // whole item has to be written before "start" or "end".
    if (!in.AtEnd() && in.PeekWord("angle")) {
        in.Next();
        end.angle = in.Number();
    }
    return end;
}

// Kind, colour and width are read by position; the loop takes the remaining words in any order. A
// repeated setting overwrites the earlier one, except that a second dash list is added to the
// first. A word that fits nowhere throws, so a misspelt option cannot pass unnoticed.
CatalogueLineItem ReadCatalogueItem(std::string_view text)
{
    CatalogueItemReader in(text);
    CatalogueLineItem item;
    const std::string_view kind = in.Next();
    if (kind != "S" && kind != "N" && kind != "H" && kind != "M")
        CatalogueItemReader::Fail("item kind");
    item.kind = kind[0];
    item.colour = CatalogueColour(in.Next());
    // The width is glued to its letter, so "w2.5" arrives as one word and its number starts at the
    // second character.
    const std::string_view width = in.Next();
    if (width.empty() || width[0] != 'w')
        CatalogueItemReader::Fail("item width");
    item.width = CatalogueItemReader::ParseNumber(width.substr(1));
    while (!in.AtEnd()) {
        // The marker name has no keyword before it, so it must be caught while its quotes are
        // still visible. In another kind of item a bare quoted name falls through to the words
        // below and is refused.
        if (item.kind == 'M' && in.PeekQuoted()) {
            item.marker = CatalogueMarker(in.Next());
            continue;
        }
        const std::string_view word = in.Next();
        if (word == "fixed") {
            item.flags |= OV_LINE_COLOR_FIXED;
        } else if (word == "flat") {
            item.cap = OV_CAP_FLAT;
        } else if (word == "pen") {
            item.pen = static_cast<int>(in.Number());
        } else if (word == "off") {
            item.offset = in.Number();
            item.hasOffset = true;
        } else if (word == "k") {
            item.factor = in.Number();
            item.hasFactor = true;
        } else if (word == "angle") {
            item.angle = in.Number();
        } else if (word == "mark") {
            item.mark = in.Number();
        } else if (word == "line") {
            // Hash marks are always drawn with line style 1, "Simple".
            if (in.Next() != "Simple")
                CatalogueItemReader::Fail("hash line style");
        } else if (word == "start") {
            item.start = ReadCatalogueEndMarker(in);
        } else if (word == "end") {
            item.end = ReadCatalogueEndMarker(in);
        } else if (!word.empty() && word.front() == '[') {
            // A second reader goes over the text between the brackets: "[1e-9 5/3 1/3 14/3]"
            // yields four numbers.
            CatalogueItemReader list(word.substr(1, word.size() - 2));
            while (!list.AtEnd())
                item.dashes.push_back(list.Number());
            // The template takes one to five pairs of dash and gap. Without this check an odd or
            // longer list would reach the default case of SetCatalogueDashes and be dropped
            // silently.
            if (item.dashes.empty() || item.dashes.size() % 2 != 0 || item.dashes.size() > 10)
                CatalogueItemReader::Fail("dash list");
        } else {
            throw std::invalid_argument("line catalogue: word " + std::string(word));
        }
    }
    // This can be checked only after the loop, since the name may stand anywhere among the
    // options. Without it, -1 would go to the set as a marker position.
    if (item.kind == 'M' && item.marker < 0)
        CatalogueItemReader::Fail("marker item without a marker");
    return item;
}

// Shared by the three kinds of item that have a template. The pattern method is chosen by the
// number of pairs, so four numbers go to SetPattern2.
void SetCatalogueDashes(COV_StyleLineTemplate* tmpl, const CatalogueLineItem& item)
{
    const std::vector<double>& d = item.dashes;
    switch (d.size()) {
    case 2: tmpl->SetPattern1(d[0], d[1]); break;
    case 4: tmpl->SetPattern2(d[0], d[1], d[2], d[3]); break;
    case 6: tmpl->SetPattern3(d[0], d[1], d[2], d[3], d[4], d[5]); break;
    case 8: tmpl->SetPattern4(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]); break;
    case 10: tmpl->SetPattern5(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9]); break;
    // An empty list leaves the template's pattern as it is. That happens for a normal item that
    // has end markers but no dashes, such as "Circle-end".
    default: break;
    }
    // Without k in the text, the template keeps the scale it already has.
    if (item.hasFactor)
        tmpl->SetScale(static_cast<float>(item.factor));
}

void BuildCatalogueItem(CDefaultStyleLine* style, COV_StyleSet* set, const CatalogueLineItem& item)
{
    // A normal item needs a template or a property only for dashes, a factor or end markers. With
    // none of them the one-call form below is enough, and it still carries the cap and the offset.
    const bool plainNormal = item.dashes.empty() && !item.hasFactor && item.start.marker < 0 && item.end.marker < 0;
    switch (item.kind) {
    case 'S':
        // A simple item takes the pen style and no cap, offset or dashes; those words in an "S"
        // text would have no effect.
        style->AddItemSimple(item.colour, item.width, item.flags, item.pen);
        return;
    case 'N': {
        if (plainNormal) {
            style->AddItemNormal(item.colour, item.width, item.flags, item.cap, OV_JOIN_ROUND, item.offset);
            return;
        }
        // The item is made by hand to reach its template and property, is filled in completely,
        // and joins the style only at the end. The hash and marker cases follow the same order.
        auto* normal = new CDefaultStyleLineItemNormal(style, item.colour, item.width, item.flags, item.cap,
                                                       OV_JOIN_ROUND, item.offset);
        SetCatalogueDashes(normal->GetTemplate(), item);
        CDefaultStyleLineProperty* property = normal->GetProperty();
        if (item.start.marker >= 0) {
            // The reference GetMarker adds is a built-in style's, which counts nothing.
            property->SetStartMarkerStyle(set ? set->GetMarker(item.start.marker) : nullptr);
            property->SetStartColor(item.start.colour);
            property->SetStartSize(item.start.size);
            property->SetStartAngle(item.start.angle);
        }
        // Both ends are independent: "Angle-first-end" sets both, "Angle-end" only this one.
        // Without a set the marker style is null, while colour, size and angle are still stored.
        if (item.end.marker >= 0) {
            property->SetEndMarkerStyle(set ? set->GetMarker(item.end.marker) : nullptr);
            property->SetEndColor(item.end.colour);
            property->SetEndSize(item.end.size);
            property->SetEndAngle(item.end.angle);
        }
        style->AppendItem(normal);
        return;
    }
    case 'H': {
        // Line style 1 has to be in the set by now. It is, because each style is registered before
        // the next row is built and the first hash item comes long after "Simple".
        auto* hash = new CDefaultStyleLineItemHash(style, item.colour, item.width, item.flags,
                                                   set ? set->GetLine(1) : nullptr, item.angle, item.mark, 0.0);
        SetCatalogueDashes(hash->GetTemplate(), item);
        style->AppendItem(hash);
        return;
    }
    case 'M': {
        auto* marker = new CDefaultStyleLineItemMarker(style, item.colour, item.width, item.flags,
                                                       set ? set->GetMarker(item.marker) : nullptr, item.angle, 0.0);
        SetCatalogueDashes(marker->GetTemplate(), item);
        // The constructor call carries no offset, so it is set through the property, and only when
        // the text has "off".
        if (item.hasOffset)
            marker->GetProperty()->SetOffset(item.offset);
        style->AppendItem(marker);
        return;
    }
    default: return;
    }
}

// The items of one catalogue line; std::invalid_argument for text the reader does not know.
std::vector<CatalogueLineItem> ReadCatalogueLine(std::string_view text)
{
    std::vector<CatalogueLineItem> items;
    size_t from = 0;
    while (from <= text.size()) {
        // The separator includes its blanks. A semicolon without a blank on both sides would stay
        // inside the item and be refused as part of an unknown word.
        size_t to = text.find(" ; ", from);
        if (to == std::string_view::npos)
            to = text.size();
        // Items keep the order of the text: "N white w1 fixed ; N red w3" gives the white item
        // first, then the red one. An empty piece, as from an empty text, makes the reader throw.
        items.push_back(ReadCatalogueItem(text.substr(from, to - from)));
        // Skips the three characters of the separator. After the last item `to` is the text's
        // size, so `from` lands beyond it and the loop ends.
        from = to + 3;
    }
    return items;
}

}  // namespace

// Builds each catalogue row as a style and hands it to the set. The set's marker styles have to be
// there first, since items look them up while they are built. With a null set the styles are still
// built, but RegisterBuiltIn then ends each of them.
void FillDefaultLineStyles(COV_StyleSet* set)
{
    for (const LineEntry& e : kLineCatalogue) {
        auto* style = new CDefaultStyleLine(set, e.name);
        try {
            // The whole line is read before the first item is built, so an error in the text
            // leaves the style without items.
            for (const CatalogueLineItem& item : ReadCatalogueLine(e.items))
                BuildCatalogueItem(style, set, item);
        } catch (...) {
            // Until it is registered the style has no other owner, so it is ended here before the
            // exception goes on. Styles from earlier rows stay in the set.
            style->Destroy();
            throw;
        }
        // Registering comes last so that the set receives a finished style. The pointer must not
        // be used afterwards, because a style the set does not keep is already deleted.
        ov::RegisterBuiltIn(set, style);
    }
}
