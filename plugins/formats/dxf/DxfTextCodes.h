#pragma once
// The inline codes of DXF texts, decoded over Windows-1251 text: the "%%" codes of a TEXT and
// the formatting of an MTEXT (paragraphs, fonts, underline). Both read only within the text.

#include <string>
#include <string_view>
#include <vector>

// A TEXT's characters with %%d, %%p, %%c, %%nnn and %%% decoded; %%u anywhere underlines the
// whole text, %%o and %%k are dropped, and any other "%" stays.
struct DxfPlainText {
    std::string text;
    bool underline = false;
};
DxfPlainText DxfDecodeText(std::string_view cp1251);

// The font that an MTEXT's codes change; a part carries the one in force when it began.
struct DxfMtextFont {
    std::string face;       // empty: the item's own
    int weight = 0;         // 0 as given, 400 or 700 once a \f code named it
    bool italic = false;
    bool underline = false;
};
struct DxfMtextPart {
    std::string text;
    DxfMtextFont font;
};
// Lines of parts; every line has at least one part (an empty one when nothing was in it).
using DxfMtextLines = std::vector<std::vector<DxfMtextPart>>;
DxfMtextLines DxfWalkMtext(std::string_view cp1251);
