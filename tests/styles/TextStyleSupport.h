/*
 * Registers maker functions for four style kinds and gives text-style tests an application to run
 * against. TextStyleApp holds its manager by value, and the manager holds the default polygon the
 * same way, so pointers handed out by the getters are valid only while the app lives.
 */
#pragma once
// Helpers of the text-style tests: kernel makers for every kind, a style manager whose default
// marker and polygon styles are real kernel styles, and record access.

#include <vector>

#include "FakeApp.h"
#include "LineStyleSupport.h"
#include "context/Kor.h"
#include "styles/StylePolygon.h"
#include "styles/StyleText.h"
#include "styles/StyleTextBackground.h"

namespace texttest {

inline void InstallKernelKinds()
{
    ov::SetStyleMaker(OV_STYLE_LINE, &ov::MakeLineStyle);
    ov::SetStyleMaker(OV_STYLE_MARKER, &ov::MakeMarkerStyle);
    ov::SetStyleMaker(OV_STYLE_POLYGON, &ov::MakePolygonStyle);
    ov::SetStyleMaker(OV_STYLE_TEXT, &ov::MakeTextStyle);
}

class DefaultPolygon : public CStylePolygon {
public:
    DefaultPolygon()
        : CStylePolygon(nullptr, "Полигон")
    {
        AddSimple(0x00FF00, 0xFFFFFF, -1, 0x000000, 1.0, nullptr, 0);
    }
    // Constant counts suit an object that is a member of the manager: no Release reports zero, and
    // none deletes it.
    int AddRef() override { return 1; }
    int Release() override { return 1; }
    bool IsDefault() override { return true; }
    void SetRemoved(bool) override {}
};

class TextStyleManager : public linetest::LineStyleManager {
public:
    COV_StylePolygon* GetDefaultStylePolygon() override { return &realPolygon; }
    DefaultPolygon realPolygon;
};

class TextStyleApp : public FakeApp {
public:
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }
    TextStyleManager manager;
};

inline std::vector<uint8_t> RecordOf(COV_StyleObject* style, CKOR* kor = nullptr)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(style->Serialize(kor, nullptr, 0, 0, 0)));
    // The first call, with a null buffer, gives the length; the second must return that same
    // length, otherwise the result is an empty vector.
    if (style->Serialize(kor, bytes.data(), 0, 0, bytes.size()) != static_cast<int>(bytes.size()))
        bytes.clear();
    return bytes;
}

inline CStyleText* NewText(CStyleSet& set)
{
    // Null when the created object is not a CStyleText.
    return dynamic_cast<CStyleText*>(set.CreateStyle(OV_STYLE_TEXT));
}

}  // namespace texttest
