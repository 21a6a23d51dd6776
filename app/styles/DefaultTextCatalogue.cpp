// The built-in text catalogue: 16 text styles, one per class of map label, each centred on its
// anchor without rotation or offset. The water names are blue and italic; "Country 2" casts a
// light grey shadow.

#include <iterator>
#include <string_view>

#include "DefaultStyleMarker.h"
#include "DefaultStyleSet.h"

namespace {

struct TextEntry {
    const char* name;
    uint32_t colour;
    int size;
    const char* face;
    int flags;
};

constexpr const char* kTimes = "Times New Roman";
constexpr const char* kArialUnicode = "Arial Unicode MS";
constexpr uint32_t kWater = 0xE65C00;

constexpr TextEntry kTextCatalogue[] = {
    {"Country 1", 0x000000, 14, kTimes, 0},
    {"Country 2", 0x6C6B6B, 14, kArialUnicode, 0},
    {"Country 3", 0x000000, 12, kArialUnicode, 0},
    {"Capital", 0x000000, 10, kTimes, 0},
    {"Country", 0x000000, 8, kArialUnicode, 0},
    {"Large City", 0x000000, 8, kArialUnicode, 0},
    {"City", 0x000000, 8, kArialUnicode, 0},
    {"Town", 0x000000, 6, kArialUnicode, 0},
    {"Street", 0x000000, 5, kArialUnicode, 0},
    {"Physical Region", 0x000000, 11, kArialUnicode, 0},
    {"Historic Region", 0x4B4B74, 9, kArialUnicode, 0},
    {"Coastal Region", kWater, 10, kArialUnicode, OV_TEXT_ITALIC},
    {"Ocean", kWater, 14, kArialUnicode, OV_TEXT_ITALIC},
    {"Sea", kWater, 11, kArialUnicode, OV_TEXT_ITALIC},
    {"River", kWater, 8, kArialUnicode, OV_TEXT_ITALIC},
    {"Stream", kWater, 6, kArialUnicode, OV_TEXT_ITALIC},
};
static_assert(std::size(kTextCatalogue) == 16);

}  // namespace

void FillDefaultTextStyles(COV_StyleSet* set)
{
    for (const TextEntry& e : kTextCatalogue) {
        auto* style = new CDefaultStyleText(set, e.name);
        // SetAll keeps the face as written: fontconfig resolves it when the text is drawn.
        style->SetAll(e.colour, e.size, e.face, 0.0, 0.0, 0.0, e.flags, 1, 1);
        if (std::string_view(e.name) == "Country 2")
            style->GetProperties()->SetShadow(0xD5D5D6, 1.0, 1.0);
        ov::RegisterBuiltIn(set, style);
    }
}
