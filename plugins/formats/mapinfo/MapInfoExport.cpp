// Writing a document's active vector layer with its attribute table into a MIF/MID pair, and
// the items of the text layer of its group as MIF Text objects (each with a row of empty
// values, so that readers pairing the n-th object with the n-th row keep every text).
//
// Every write is checked: a failed object, row, flush or close stops the save with error 9,
// or 10 when the disk is full.

#include <ogr_spatialref.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "MapInfoFile.h"
#include "MapInfoPlugin.h"
#include "MapInfoStrings.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "core/StringHelpers.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "geo/XMLGeoProjection.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "styles/StyleObject.h"
#include "styles/StylePolygonItem.h"
#include "styles/StyleText.h"
#include "vector/Vector.h"
#include "vector/VectorColumn.h"
#include "vector/VectorInfo.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"
#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"
#include "vector/text/TextPart.h"
#include "vector/text/TextTransform.h"

namespace {

// Records come from the CreateObjectRecord factory in NewRecord, so they must go back through
// DestroyObjectRecord; a plain delete would bypass that pairing. The deleter takes the base type,
// which lets the derived record pointers share it.
struct RecordDeleter {
    void operator()(Cfmt_mapinfoObject* r) const { mapinfo::DestroyObjectRecord(r); }
};
using RecordPtr = std::unique_ptr<Cfmt_mapinfoObject, RecordDeleter>;

// The cast is not checked at run time, so T must be the class the factory builds for the type
// code, as in MIF_POINT with Cfmt_mapinfoPoint.
template <typename T>
std::unique_ptr<T, RecordDeleter> NewRecord(int type)
{
    return std::unique_ptr<T, RecordDeleter>(static_cast<T*>(mapinfo::CreateObjectRecord(type)));
}

// Drops the reference a style record's GetStyle added.
struct StyleReference {
    // May be null, in which case nothing is released. An instance must not be copied, because each
    // copy would release the same reference again.
    COV_StyleObject* style = nullptr;
    ~StyleReference()
    {
        if (style)
            style->Release();
    }
};

// The pen width code of a pixel width: 1..7 are pixels, wider lines tenths of a point plus 10.
int PenWidthCode(int pixels, double pixelsPerPoint)
{
    // Zero and negative widths also leave here unchanged.
    if (pixels <= 7)
        return pixels;
    // Without a usable scale, 96 pixels to 72 points is assumed. There a width of 8 pixels is 8 /
    // 1.333 = 6 points, which gives the code 10 + 60 = 70.
    const double points = pixels / (pixelsPerPoint > 0.0 ? pixelsPerPoint : 96.0 / 72.0);
    const double code = 10.0 + std::round(points * 10.0);
    // The limit is tested while the value is still a double, so a huge width cannot overflow the
    // conversion to int. 2047 corresponds to 203.7 points.
    return code >= 2047.0 ? 2047 : static_cast<int>(code);
}

CNode NodeOf(const tagOV_POINT3DD& p)
{
    return CNode{p.x, p.y, p.z};
}

// Only colour and size follow the layer's style. Kind and shape are constants, so differing
// markers in the document all come out as the same symbol.
Cfmt_mapinfoSymbol PointSymbol(const VECTOR_POINT_STYLE& s)
{
    Cfmt_mapinfoSymbol symbol;
    symbol.kind = 0;
    symbol.shape = 32;
    symbol.colour = s.colour;
    symbol.size = s.size;
    return symbol;
}

// The colour of the first solid fill of a polygon style; white without one.
COLORREF FillColour(COV_StylePolygon* style)
{
    if (!style)
        return 0xFFFFFF;
    // Null items and items without a simple fill are passed over, so a simple fill further down
    // the list still decides the colour.
    const int n = style->GetItemCount();
    for (int i = 0; i < n; ++i)
        if (COV_StylePolygonItem* item = style->GetItem(i))
            if (COV_StylePolygonItemSimple* simple = item->GetSimpleItem())
                return simple->GetFillColor();
    return 0xFFFFFF;
}

// Shared by polygons and ellipses, so that both get the same outline and fill rules. Without a
// style the pen width is 0 whatever the width argument says, and the fill is white; the outline
// colour is still taken from the object.
void SetAreaClauses(Cfmt_mapinfoPen& pen, Cfmt_mapinfoBrush& brush, uint32_t colour, int width,
                    COV_StylePolygon* style, double pixelsPerPoint)
{
    pen.pattern = 2;
    pen.colour = colour;
    pen.width = style ? PenWidthCode(width, pixelsPerPoint) : 0;
    brush.pattern = 2;
    brush.foreColour = FillColour(style);
    brush.backColour = 0xFFFFFF;
}

// Builds the MIF record for one vector object. A null result means there is nothing to write: an
// unhandled type, a line without sections or a polygon without a usable ring. WriteLayerItem then
// skips the table row too, which keeps the n-th object beside the n-th row. Each case fetches its
// style first and holds the reference until the record is complete.
RecordPtr ConvertVectorObject(Ckor_VectorObject* object, Ckor_MainApp* app, double pixelsPerPoint)
{
    switch (object->GetType()) {
    case OV_VECTOR_POINT: {
        Ckor_VectorPoint* point = object->GetObjPoint();
        VECTOR_POINT_STYLE s{};
        point->GetStyle(&s);
        // Declared right after GetStyle so that both returns below release the style, and only
        // after its last use.
        StyleReference held{s.style};
        const uint32_t n = point->GetNumPoints();
        const tagOV_POINT3DD* data = point->GetData();
        // A single point becomes a Point record. Other counts, and a point without data, go to the
        // MultiPoint below; with no coordinates that record stays empty but is still returned, so
        // the object keeps its row.
        if (n == 1 && data) {
            auto r = NewRecord<Cfmt_mapinfoPoint>(MIF_POINT);
            r->point = NodeOf(data[0]);
            r->symbol = PointSymbol(s);
            return RecordPtr(r.release());
        }
        auto r = NewRecord<Cfmt_mapinfoMultiPoint>(MIF_MULTIPOINT);
        for (uint32_t i = 0; data && i < n; ++i) {
            Cfmt_mapinfoPoint p;
            p.point = NodeOf(data[i]);
            r->points.push_back(std::move(p));
        }
        // Only the first point carries the Symbol; without points there is none.
        if (!r->points.empty())
            r->points.front().symbol = PointSymbol(s);
        return RecordPtr(r.release());
    }
    case OV_VECTOR_LINE: {
        Ckor_VectorLine* line = object->GetObjLine();
        const int sections = static_cast<int>(line->GetNumSection());
        if (sections <= 0)
            return nullptr;
        VECTOR_LINE_STYLE s{};
        line->GetStyle(&s);
        StyleReference held{s.style};
        Cfmt_mapinfoPen pen;
        pen.width = PenWidthCode(s.width, pixelsPerPoint);
        // The pattern is looked up through the style object, so this has to happen while the
        // reference above is still held.
        pen.pattern = mapinfo::LinePatternOf(app, s.style);
        pen.colour = s.colour;
        // One section of exactly two points fits the simpler Line record. A line with more points
        // or more sections becomes a Pline.
        if (sections == 1 && line->GetNumPoints(0) == 2 && line->GetData(0)) {
            auto r = NewRecord<Cfmt_mapinfoLine>(MIF_LINE);
            r->point1 = NodeOf(line->GetData(0)[0]);
            r->point2 = NodeOf(line->GetData(0)[1]);
            r->pen = pen;
            return RecordPtr(r.release());
        }
        auto r = NewRecord<Cfmt_mapinfoPline>(MIF_PLINE);
        for (int i = 0; i < sections; ++i) {
            // The nodes of all sections go into one list, so the section has to be opened before
            // its own nodes are appended.
            r->AddSection();
            const uint32_t m = line->GetNumPoints(i);
            const tagOV_POINT3DD* data = line->GetData(i);
            for (uint32_t j = 0; data && j < m; ++j)
                r->nodes.push_back(NodeOf(data[j]));
        }
        r->pen = pen;
        return RecordPtr(r.release());
    }
    case OV_VECTOR_POLYGON: {
        Ckor_VectorPolygon* polygon = object->GetObjPolygon();
        VECTOR_POLYGON_STYLE s{};
        polygon->GetStyle(&s);
        StyleReference held{s.style};
        COV_RegionCmx* region = polygon->GetRegion();
        auto r = NewRecord<Cfmt_mapinfoRegion>(MIF_REGION);
        // A missing region counts as zero rings and ends in the null return below.
        const int rings = region ? region->GetPolygonSize() : 0;
        for (int i = 0; i < rings; ++i) {
            const COV_PolygonD* ring = region->GetPolygon(i);
            const uint32_t m = ring ? ring->GetSize() : 0;
            // An empty ring has nothing to write and no first point to close it with.
            if (m == 0 || !ring->GetData())
                continue;
            // Opened only after the checks above, so the section count tells how many rings really
            // have nodes.
            r->AddSection();
            const tagOV_POINT3DD* data = ring->GetData();
            for (uint32_t j = 0; j < m; ++j)
                r->nodes.push_back(NodeOf(data[j]));
            // The first point is repeated to close the ring, so a ring of 4 points is written as 5
            // nodes.
            r->nodes.push_back(NodeOf(data[0]));
        }
        // A region without rings is dropped here, together with its table row.
        if (r->GetSectionCount() == 0)
            return nullptr;
        SetAreaClauses(r->pen, r->brush, s.colour, s.width, s.style, pixelsPerPoint);
        return RecordPtr(r.release());
    }
    case OV_VECTOR_ELLIPSE: {
        Ckor_VectorEllipse* ellipse = object->GetObjEllipse();
        VECTOR_ELLIPSE_STYLE s{};
        ellipse->GetStyle(&s);
        StyleReference held{s.style};
        auto r = NewRecord<Cfmt_mapinfoEllipse>(MIF_ELLIPSE);
        // Without a rectangle the corners keep the record's initial values, and the ellipse is
        // still returned.
        if (const tagOV_RECT3DD* rect = ellipse->GetRect()) {
            r->corner1 = CNode{rect->left, rect->top, 0.0};
            r->corner2 = CNode{rect->right, rect->bottom, 0.0};
        }
        SetAreaClauses(r->pen, r->brush, s.colour, s.width, s.style, pixelsPerPoint);
        return RecordPtr(r.release());
    }
    case OV_VECTOR_TEXT: {
        Ckor_VectorText* text = object->GetObjText();
        VECTOR_TEXT_STYLE s{};
        text->GetStyle(&s);
        StyleReference held{s.style};
        auto r = NewRecord<Cfmt_mapinfoText>(MIF_TEXT);
        const tagOV_POINT3DD at = text->GetTextPoint();
        const double g = s.groundSize;
        // The text box is a square of side groundSize centred on the text point, whatever the
        // length of the text. For a point at (100, 200) and a size of 10 the corners are (95, 205)
        // and (105, 195).
        r->corner1 = CNode{at.x - g / 2.0, at.y + g / 2.0, 0.0};
        r->corner2 = CNode{at.x + g / 2.0, at.y - g / 2.0, 0.0};
        r->angle = static_cast<float>(s.angle);
        r->font.foreColour = s.colour;
        const char* chars = text->GetText();
        const int length = text->GetLength();
        // The text is taken by its stated length, not up to a terminator. A null pointer or a
        // length of zero or less gives an empty string.
        r->text = fncString::ConvertSequencesToString(std::string(chars ? chars : "", chars && length > 0 ? length : 0),
                                                      "\r");
        if (COV_StyleText* style = s.style) {
            const char* face = style->GetFaceName();
            r->font.name = ov::Utf8ToCp1251(face ? face : "");
            COV_StyleTextProperties* properties = style->GetProperties();
            // An offset along either axis is enough to set the shadow bit, 32. The font flags
            // below are added to it, so a bold text with a shadow gets 33.
            int bits = properties && (properties->GetShadowOffsetX() != 0.0 || properties->GetShadowOffsetY() != 0.0)
                           ? 32
                           : 0;
            const int flags = style->GetFontFlags();
            if (flags & OV_TEXT_BOLD)
                bits |= 1;
            if (flags & OV_TEXT_ITALIC)
                bits |= 2;
            if (flags & OV_TEXT_UNDERLINE)
                bits |= 4;
            r->font.style = bits;
            // Alignments 0, 1 and 2 become justify 1, 2 and 3. Another value leaves the
            // justification the record was created with.
            switch (style->GetHAlign()) {
            case 0: r->justify = 1; break;
            case 1: r->justify = 2; break;
            case 2: r->justify = 3; break;
            default: break;
            }
        } else {
            // Without a style the font name and style bits also stay as the record was created;
            // only the justification is chosen here.
            r->justify = 2;
        }
        return RecordPtr(r.release());
    }
    default:
        return nullptr;
    }
}

// Uses the same bits as the vector text case above: 1 bold, 2 italic, 4 underline. A weight of 700
// or more counts as bold, so a bold underlined font gives 5.
int FontStyleBits(const ov::LOGFONTA& lf)
{
    return (lf.lfWeight >= 700 ? 1 : 0) | (lf.lfItalic ? 2 : 0) | (lf.lfUnderline ? 4 : 0);
}

std::string FaceOf(const ov::LOGFONTA& lf)
{
    // A face name may fill the whole array without a terminator, so the search for its end is
    // bounded by the array size.
    return std::string(lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName));
}

// Turns one item of the text layer into a single Text record, joining its lines. Null, for a
// missing item or one without lines, makes the caller write neither object nor row.
RecordPtr ConvertTextItem(Ckor_TextItem* item)
{
    if (!item || item->GetLinesCount() == 0)
        return nullptr;
    OV_TEXT_ATTRIBUTES a{};
    item->GetAttributes(a, 0);
    auto r = NewRecord<Cfmt_mapinfoText>(MIF_TEXT);
    // These alignment codes differ from those of GetHAlign in the vector text case: here 6, not 1,
    // stands for justify 2, and 2 stands for 3.
    switch (a.alignH) {
    case 0: r->justify = 1; break;
    case 2: r->justify = 3; break;
    case 6: r->justify = 2; break;
    default: break;
    }
    const COV_Rect3DD rect = item->GetRect();
    // The middle of the rectangle is only the starting value; if the item has a first transform,
    // that transform's centre replaces it.
    COV_Point3DD centre((rect.left + rect.right) / 2.0, (rect.top + rect.bottom) / 2.0, 0.0);
    if (Ckor_TextTransform* transforms = item->GetTransforms())
        if (CTrasformFUNC* first = transforms->GetTransformType(0))
            centre = *first->GetCenterImage();
    COV_Point3DD binding;
    if (const COV_Point3DD* b = item->GetBinding())
        binding = *b;
    const double sx = a.pixelWidth, sy = a.pixelHeight;
    // Corners are measured from the centre in item units, scaled by the pixel size and placed so
    // that the centre lands on the binding point. With a binding of (1000, 2000), a centre of (50,
    // 10), a rectangle from (0, 0) to (100, 20) and a scale of 2, they are (900, 1980) and (1100,
    // 2020).
    r->corner1 = CNode{binding.x - (centre.x - rect.left) * sx, binding.y - (centre.y - rect.top) * sy, 0.0};
    r->corner2 = CNode{binding.x - (centre.x - rect.right) * sx, binding.y - (centre.y - rect.bottom) * sy, 0.0};
    r->angle = static_cast<float>(item->GetAngle());

    ov::LOGFONTA font = a.font.lf;
    // True when the item's own font names a face. That font then holds for the whole text, and the
    // fonts of the parts are ignored.
    const bool defaultFace = FaceOf(font).size() > 0;
    const int lines = item->GetLinesCount();
    for (int i = 0; i < lines; ++i) {
        Ckor_LineItem* line = item->GetLine(i);
        const int parts = line ? line->GetPartsCount() : 0;
        if (parts <= 0)
            continue;
        // Adds a backslash and the letter n, two characters, instead of a real line break, so the
        // joined text stays on one line of the file.
        if (i != 0)
            r->text += "\\n";
        for (int j = 0; j < parts; ++j)
            if (Ckor_PartItem* part = line->GetPart(j))
                if (const char* s = part->GetString())
                    r->text += s;
        // Each line overwrites the font of the one before, so the last part of the last line that
        // has attributes decides. One record carries one font, so differences between parts are
        // lost.
        if (!defaultFace)
            if (Ckor_PartItem* last = line->GetPart(parts - 1))
                if (const tagOV_FONT_ATTRIBUTES* attributes = last->GetAttributes())
                    font = attributes->lf;
    }
    r->font.name = FaceOf(font);
    r->font.style = FontStyleBits(font);
    r->font.foreColour = a.font.color;
    // The background colour is set only for an opaque text; otherwise the record keeps its initial
    // value.
    if (item->GetTransparent() == 0)
        r->font.backColour = a.brush.lbColor;
    return RecordPtr(r.release());
}

// Several table types share one MIF type: 2, 3 and 4 all become 3. An unknown type is declared
// like type 1, and FormatCell leaves its cells empty. Both switches go by the same type numbers,
// so a new type has to be added to both.
int MifColumnType(int type)
{
    switch (type) {
    case 1: return 1;
    case 2:
    case 3:
    case 4: return 3;
    case 5:
    case 6: return 2;
    case 7:
    case 8: return 5;
    case 9: return 4;
    case 10: return 6;
    case 11: return 7;
    default: return 1;
    }
}

// to_chars ignores the locale, so the decimal separator is a point on every system. The largest
// double has 309 digits before the point, which with 6 decimals still fits the buffer; a result
// that does not fit comes back as an empty string.
std::string Fixed(double v, int decimals)
{
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

// The MID text of a cell; empty without a value.
std::string FormatCell(const void* cell, const CVectorColumn& column)
{
    if (!cell)
        return {};
    // The argument only selects the type to read. Copying the bytes avoids reading through a
    // pointer that may not be aligned for that type.
    const auto get = [cell](auto v) {
        std::memcpy(&v, cell, sizeof v);
        return v;
    };
    switch (column.type) {
    case 1: {
        const char* text = static_cast<const char*>(cell);
        // Text that fills its column has no terminator, so the column size bounds the read.
        return std::string(text, strnlen(text, static_cast<size_t>(column.GetSize())));
    }
    case 2: return std::to_string(get(uint8_t{}));
    case 3: return std::to_string(get(uint16_t{}));
    case 4: return std::to_string(get(int16_t{}));
    case 5:
    case 6: return std::to_string(get(int32_t{}));
    case 7: return Fixed(get(float{}), 6);
    case 8: return Fixed(get(double{}), 6);
    case 9: return Fixed(get(double{}), std::clamp(column.decimals, 0, 100));
    // The column's decimals are held within 0 to 100 before formatting. With 2 decimals 3.14159
    // becomes 3.14, while types 7 and 8 are written with six.
    case 10: {
        // A date is three 16-bit numbers in the order year, month, day. 2024, 3, 7 is written as
        // 20240307.
        uint16_t d[3];
        std::memcpy(d, cell, sizeof d);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04i%02i%02i", int(d[0]), int(d[1]), int(d[2]));
        return buf;
    }
    case 11: return get(int32_t{}) != 0 ? "T" : "F";
    default: return {};
    }
}

// Gives -1 for a missing layer, missing attributes or a missing entry. Two layers without a group
// therefore compare as equal in SaveFile.
int LayerGroup(Ckor_Layer* layer)
{
    Ckor_Attributes* attributes = layer ? layer->GetAttributes() : nullptr;
    Ckor_AttributeValue* item = attributes ? attributes->Item("Группа") : nullptr;
    return item ? item->GetInt() : -1;
}

bool IsClass(Ckor_Layer* layer, const char* name)
{
    return layer && Ckor_RegisterClass::IsClass(layer->GetRegisterClass(), name);
}

// The CoordSys text of the document's projected coordinate system; empty for longitude and
// latitude, a plan or a system GDAL cannot express. A projected document keeps its projection:
// its coordinates are metres (or feet), and a longitude-latitude header would misplace them.
std::string ProjectedCoordSys(Ckor_Document* doc)
{
    CGeoInfo* geo = doc->GetDocGeoInfo();
    CXMLGeoProjection* projection = geo ? geo->GetGeoProjection() : nullptr;
    if (!projection)
        return {};
    OGRSpatialReference srs;
    ConvertGeoProjectionToOGR(projection, &srs);
    if (srs.IsEmpty() || !srs.IsProjected())
        return {};
    // GDAL allocates this text, so it is released with CPLFree after being copied, also when the
    // export fails; CPLFree accepts null.
    char* text = nullptr;
    std::string out;
    if (srs.exportToMICoordSys(&text) == OGRERR_NONE && text)
        out = text;
    CPLFree(text);
    // The keyword is cut off so that the result has the same form as the fallback "Earth
    // Projection 1, 0" in WriteLayerItem.
    constexpr std::string_view kPrefix = "CoordSys ";
    if (out.size() >= kPrefix.size() && out.compare(0, kPrefix.size(), kPrefix) == 0)
        out.erase(0, kPrefix.size());
    return out;
}

// The write error of a failed file: 10 for a full disk, else 9.
int WriteError(const Cfmt_mapinfoFile& file)
{
    return file.IsDiskFull() ? OV_FILE_ERROR_DISK_FULL : OV_FILE_ERROR_WRITE;
}

// Writes the chosen layer when `index` is its index; 1 for every other index and after a
// complete write, 0 when the layer has no vector content or a write failed.
int WriteLayerItem(COV_FileInfo* fi, Ckor_Document* doc, int index, std::atomic<int>* cancel)
{
    auto* context = static_cast<MAPINFO_FILE_CONTEXT*>(fi->context);
    // SaveFile calls this for each item of the description. Indexes other than the chosen one
    // count as success, so that its loop goes on.
    if (index != context->layer)
        return 1;
    Ckor_Layers* layers = doc->GetLayers();
    auto* vector = dynamic_cast<Ckor_Vector*>(Ckor_Layer::GetVector(layers->GetLayer(context->layer)));
    Ckor_Text* text = context->textLayer >= 0
                          ? dynamic_cast<Ckor_Text*>(Ckor_Layer::GetText(layers->GetLayer(context->textLayer)))
                          : nullptr;
    if (!vector)
        return 0;
    Cfmt_mapinfoFile& file = *context->file;
    Ckor_MainApp* app = fi->GetMainApp();
    Ckor_MainFrame* frame = app ? app->GetMainFrame() : nullptr;

    ov::ResourceModuleScope resources(&MapInfoStrings());
    Ckor_VectorTable* table = vector->GetVectorTable();
    Ckor_VectorColumns* columns = table ? table->GetVectorColumns() : nullptr;
    // Counts the columns of the source table. It stays 0 when the ID column is added below, so the
    // object loop never asks the table for that column.
    const int columnCount = columns ? columns->GetSize() : 0;
    file.columns.clear();
    for (int j = 0; j < columnCount; ++j) {
        const CVectorColumn* c = columns->Get(j);
        file.columns.push_back({ov::Utf8ToCp1251(c->name), MifColumnType(c->type), c->width, c->decimals});
    }
    if (file.columns.empty())
        file.columns.push_back({ov::LoadResourceString(IDS_MIF_ID_COLUMN), 2, 0, 0});
    // Longitude and latitude, as the format's writer states them, unless the document is
    // projected.
    file.coordSys = ProjectedCoordSys(doc);
    if (file.coordSys.empty())
        file.coordSys = "Earth Projection 1, 0";
    // Columns and coordinate system must be complete before this call, since they belong to the
    // header.
    if (!file.WriteHeader(context->path.c_str())) {
        fi->error = OV_FILE_ERROR_CREATE;
        return 0;
    }

    const std::string objectsText = ov::LoadResourceString(IDS_MIF_WRITE_OBJECTS);
    if (frame) {
        frame->SetMessageBarText(objectsText.c_str(), 3, 1);
        frame->StartProgress(1);
    }
    bool ok = true;
    {
        Ckor_VectorObjectStream stream(vector, 1);
        COV_VectorInfo* info = vector->GetVectorInfo();
        const int64_t count = info ? info->GetObjectsCount() : 0;
        // A cancel ends the loop but leaves ok true, because it is no write error. SaveFile tests
        // the signal itself and returns 0 without setting an error.
        for (int64_t id = 0; ok && id < count && cancel->load() == 0; ++id) {
            if (Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr))
                if (RecordPtr record = ConvertVectorObject(object, app, file.pixelsPerPoint)) {
                    // Object and row are written as a pair. The checks on ok skip the cells and
                    // the row after a failed object, and the loop condition then ends the writing.
                    ok = file.WriteObject(*record) != 0;
                    for (int j = 0; ok && j < columnCount; ++j)
                        file.SetAttribute(j, FormatCell(table->GetColumnValue(id, j), *columns->Get(j)));
                    ok = ok && file.WriteAttributes() != 0;
                }
            if (frame) {
                // Objects that produced no record advance the bar too, so it reaches the end. With
                // 200 objects each step is 0.5; count is above zero here, or the loop would not
                // have run.
                frame->IncreaseProgress(100.0 / static_cast<double>(count));
                frame->CheckCanceledSignal();
            }
        }
        stream.Stop();
    }
    if (frame) {
        frame->SetMessageBarText("", 3, 1);
        frame->EndProgress(1);
    }

    // A cancel during the objects leaves the texts out as well.
    if (ok && text && cancel->load() == 0) {
        const int n = text->GetCount();
        const std::string textsText = ov::LoadResourceString(IDS_MIF_WRITE_TEXTS);
        if (frame) {
            frame->StartProgress(1);
            frame->SetMessageBarText(textsText.c_str(), 3, 1);
        }
        // The cancel signal is not tested in this loop. A cancel raised during the texts is seen
        // by SaveFile after all of them are written.
        for (int i = 0; ok && i < n; ++i) {
            if (RecordPtr record = ConvertTextItem(text->GetAt(i))) {
                ok = file.WriteObject(*record) != 0;
                // Runs over the file's own columns, so the added ID column is covered too. Setting
                // each one to an empty string keeps the values of the last vector object out of
                // this row.
                for (size_t j = 0; ok && j < file.columns.size(); ++j)
                    file.SetAttribute(static_cast<int>(j), std::string());
                ok = ok && file.WriteAttributes() != 0;
            }
            if (frame)
                frame->IncreaseProgress(100.0 / n);
        }
        if (frame) {
            frame->EndProgress(1);
            frame->SetMessageBarText("", 3, 1);
        }
    }
    if (!ok) {
        fi->error = WriteError(file);
        return 0;
    }
    return 1;
}

// Closes the description's state on every way out of the save.
struct CloseOnExit {
    COV_FileInfo* fi;
    ~CloseOnExit() { mapinfo::CloseFile(fi); }
};

}  // namespace

namespace mapinfo {

// Returns 0 for a failure or a cancel, 2 when the description holds a single item of class VECTOR,
// and 3 otherwise. WriteLayerItem does the writing; this function picks the layers, sets up the
// shared context and closes the files.
int SaveFile(CKOR* kor, COV_FileInfo* fi, Ckor_Document* doc, const char* path)
{
    if (!fi)
        return 0;
    Ckor_Layers* layers = doc ? doc->GetLayers() : nullptr;
    if (fi->GetSize() == 0 || !layers || !path) {
        fi->error = OV_FILE_ERROR_DATA;
        return 0;
    }
    std::atomic<int>* cancel = doc->GetCanceledSignal();
    int chosen = layers->GetLayerActive("VECTOR");
    if (chosen < 0)
        chosen = layers->GetLayerActive("TEXT");
    if (chosen < 0) {
        fi->error = OV_FILE_ERROR_DATA;
        return 0;
    }
    const int group = chosen < layers->GetNumberLayers() ? LayerGroup(layers->GetLayer(chosen)) : -1;
    int textLayer = -1;
    // The first text layer with the same group number wins, and later ones are not written. If the
    // chosen layer has no group, its -1 matches a text layer that has none either.
    for (int i = 0; i < layers->GetNumberLayers(); ++i)
        if (IsClass(layers->GetLayer(i), "TEXT") && LayerGroup(layers->GetLayer(i)) == group) {
            textLayer = i;
            break;
        }

    auto context = std::make_unique<MAPINFO_FILE_CONTEXT>();
    context->kor = kor;
    context->path = path;
    context->mode = 1;
    context->layer = chosen;
    context->textLayer = textLayer;
    context->file = new Cfmt_mapinfoFile;
    fi->context = context.release();
    // Created only once the context is attached, because its destructor closes through fi. The
    // references to the state and the file below are valid until it runs on return.
    CloseOnExit closing{fi};
    auto* state = static_cast<MAPINFO_FILE_CONTEXT*>(fi->context);
    fi->GetNames().push_back(Cfmt_mapinfoFile::MidPathOf(path));

    int result = 1;
    for (int i = 0; i < fi->GetSize() && cancel->load() == 0; ++i)
        if (!WriteLayerItem(fi, doc, i, cancel)) {
            result = 0;
            break;
        }
    // Both files are closed here, so that a failed last flush or close fails the save.
    Cfmt_mapinfoFile& file = *state->file;
    // Taken before Reset, which closes the files. If the header never opened them, a close failure
    // is not looked for.
    const bool wrote = file.IsOpen();
    file.Reset();
    // The test of result keeps an error already set by WriteLayerItem from being overwritten here.
    if (wrote && file.HasFailed() && result) {
        fi->error = WriteError(file);
        result = 0;
    }
    if (!result || cancel->load() != 0)
        return 0;
    COV_ObjectInfo* only = fi->GetSize() == 1 ? fi->GetItem(0) : nullptr;
    return only && Ckor_RegisterClass::IsClass(only->GetRegisterClass(), "VECTOR") ? 2 : 3;
}

}  // namespace mapinfo
