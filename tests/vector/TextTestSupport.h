#pragma once
// What the text layer's tests share: a GUI application for Qt's font engine (offscreen), font
// records, and items built as a format plug-in builds them.

#include <QApplication>

#include <cstring>
#include <string>

#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"

namespace texttest {

inline void EnsureGui()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_vector";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // widgets too: the attribute table view shares the process
    }
}

// A font of `face`, `twips` in size (240 = 12 pt), colour 0x00BBGGRR.
inline tagOV_FONT_ATTRIBUTES Font(const char* face = "Liberation Sans", int twips = 240, uint32_t colour = 0)
{
    tagOV_FONT_ATTRIBUTES a{};
    a.size = twips;
    a.lf.lfWeight = 400;
    a.lf.lfCharSet = 204;
    std::strncpy(a.lf.lfFaceName, face, sizeof a.lf.lfFaceName - 1);
    a.color = colour;
    return a;
}

// The characters of a line, parts joined.
inline std::string LineText(CTextItem& item, int line)
{
    std::string s;
    for (const CText& p : item.Lines()[static_cast<size_t>(line)].Parts())
        s += p.Text();
    return s;
}

inline std::string ItemText(CTextItem& item)
{
    std::string s;
    for (int i = 0; i < item.GetLinesCount(); ++i)
        s += (i ? "|" : "") + LineText(item, i);
    return s;
}

}  // namespace texttest
