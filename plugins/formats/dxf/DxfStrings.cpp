/*
 * Keeps the file filter's text in a Russian and an English table; DxfString asks the Russian one
 * and turns a missing id into an empty text.
 */
#include "DxfStrings.h"

ov::ResourceModule& DxfRussianStrings()
{
    static ov::ResourceModule table("fmt_dxf", {
        {IDS_DXF_FILTER, "AutoCAD 2007 file формат DXF (*.dxf)"},
    });
    return table;
}

ov::ResourceModule& DxfEnglishStrings()
{
    static ov::ResourceModule table("fmt_dxf.en", {
        {IDS_DXF_FILTER, "AutoCAD 2007 file format DXF (*.dxf)"},
    });
    return table;
}

const char* DxfString(int id)
{
    const char* text = DxfRussianStrings().Find(id);
    return text ? text : "";
}
