// The line pattern table: MIF pen pattern p is the (p-1)-th line style of the application's
// built-in style set, its pen width scaled by that style's width. The table is filled once per
// loaded module and then only read, so documents on several threads may convert at once.
// Built-in styles ignore counting, so the table holds them without references.

#include <cmath>
#include <cstring>
#include <mutex>

#include "MapInfoPlugin.h"
#include "context/MainApp.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleObject.h"
#include "styles/StyleSet.h"

namespace {

struct PatternTable {
    std::once_flag once;
    COV_StyleLine* line[128] = {};
    double width[129] = {};   // width[0] stays 0; width[i + 1] belongs to line[i]
};

PatternTable& Table()
{
    static PatternTable table;
    return table;
}

ov::GUID GuidOf(COV_StyleObject* style)
{
    ov::GUID guid{};
    style->GetGuid(&guid);
    return guid;
}

}  // namespace

namespace mapinfo {

void LoadLinePatterns(Ckor_MainApp* app)
{
    PatternTable& t = Table();
    std::call_once(t.once, [&] {
        COV_ManagerVectorStyle* manager = app ? app->GetStyleManager() : nullptr;
        COV_StyleSet* set = manager ? manager->GetDefaultStyleSet() : nullptr;
        if (!set)
            return;
        for (int i = 0; i < 128; ++i) {
            COV_StyleLine* style = set->GetLine(i);
            t.line[i] = style;
            t.width[i + 1] = style ? static_cast<double>(style->GetWidth()) : 1.0;
            // The set's lookup added a reference; built-in styles keep theirs whatever it says.
            if (style)
                style->Release();
        }
    });
}

int PatternPixelWidth(int width, int pattern)
{
    if (pattern >= 128)
        return 1;
    const double x = width * Table().width[pattern & 127];
    const double f = std::floor(x);
    return static_cast<int>(x - f < 0.5 ? f : std::ceil(x));
}

COV_StyleLine* PatternLineStyle(int pattern)
{
    if (pattern >= 128)
        return nullptr;
    const int k = pattern & 127;
    return k == 0 ? nullptr : Table().line[k - 1];
}

int LinePatternOf(Ckor_MainApp* app, COV_StyleLine* style)
{
    LoadLinePatterns(app);
    if (!style)
        return 1;
    const ov::GUID guid = GuidOf(style);
    PatternTable& t = Table();
    for (int i = 0; i < 128; ++i)
        if (t.line[i] && SameStyle(GuidOf(t.line[i]), guid))
            return i + 1;
    return 1;
}

int SameStyle(const ov::GUID& a, const ov::GUID& b)
{
    return std::memcmp(&a, &b, sizeof(ov::GUID)) == 0 ? 1 : 0;
}

Cfmt_mapinfoObject* CreateObjectRecord(int type)
{
    return NewMapInfoRecord(type);
}

void DestroyObjectRecord(Cfmt_mapinfoObject* record)
{
    DeleteMapInfoRecord(record);
}

}  // namespace mapinfo
