// Reading an open MIF/MID pair into a vector layer: the columns, one vector object and one
// attribute row per MIF object, the styles through the layer's own style set, and the
// layer's miniature styles when every object of a kind shares one style.
//
// Regions and texts keep their own look: each Brush fore colour gets a polygon style of the
// layer's set, and each combination of face, font style bits, justification and shadow a text
// style, made once per read and shared by every record with the same key.

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "MapInfoFile.h"
#include "MapInfoPlugin.h"
#include "MapInfoStrings.h"
#include "context/KernelMessage.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "core/StringHelpers.h"
#include "platform/Cp1251.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"
#include "raster/FileInfo.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleObject.h"
#include "styles/StylePolygonItem.h"
#include "styles/StyleSet.h"
#include "styles/StyleText.h"
#include "vector/Vector.h"
#include "vector/VectorColumn.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"

#include "context/LayerObject.h"

namespace {

// Objects made by the layer are given back through DeleteObject, so the early returns in
// ConvertObjectRecord need no cleanup of their own.
struct ObjectDeleter {
    void operator()(Ckor_VectorObject* o) const { Ckor_VectorObject::DeleteObject(o); }
};
using ObjectPtr = std::unique_ptr<Ckor_VectorObject, ObjectDeleter>;

// The layer, its set, the manager's defaults, and the styles this read made per key.
struct ImportStyles {
    Ckor_MainApp* app = nullptr;
    Ckor_Vector* layer = nullptr;
    COV_StyleSet* set = nullptr;
    COV_ManagerVectorStyle* manager = nullptr;
    // Also holds null for a colour whose style could not be made.
    std::map<COLORREF, COV_StylePolygon*> fills;
    std::map<std::tuple<std::string, int, int, bool>, COV_StyleText*> texts;

    // The set's style of the same GUID as `base` (a copy made first when the set has none).
    COV_StyleObject* InSet(COV_StyleObject* base) const
    {
        // Null passes through when there is no base style or no set, so the callers test the
        // result before using it.
        return base && set ? set->AddStyle(base) : nullptr;
    }
    COV_StyleLine* DefaultLine() const
    {
        COV_StyleObject* s = manager ? InSet(manager->GetDefaultStyleLine()) : nullptr;
        return s ? s->GetStyleLine() : nullptr;
    }
    COV_StyleMarker* DefaultMarker() const
    {
        COV_StyleObject* s = manager ? InSet(manager->GetDefaultStyleMarker()) : nullptr;
        return s ? s->GetStyleMarker() : nullptr;
    }
    COV_StyleLine* PatternLine(int pattern) const
    {
        COV_StyleObject* s = InSet(mapinfo::PatternLineStyle(pattern));
        COV_StyleLine* line = s ? s->GetStyleLine() : nullptr;
        // A pattern without a usable line style is drawn with the default line.
        return line ? line : DefaultLine();
    }
    COV_StylePolygon* Fill(COLORREF colour);
    COV_StyleText* Text(const Cfmt_mapinfoFont& font, int justify);
};

// A polygon style of the set with the default polygon style's one solid fill in `colour`.
COV_StylePolygon* ImportStyles::Fill(COLORREF colour)
{
    if (auto it = fills.find(colour); it != fills.end())
        return it->second;
    COV_StylePolygon* base = manager ? manager->GetDefaultStylePolygon() : nullptr;
    COV_StylePolygon* style = nullptr;
    if (base && set) {
        COV_StyleObject* made = set->CreateStyle(OV_STYLE_POLYGON);
        style = made ? made->GetStylePolygon() : nullptr;
        if (style) {
            // These values stand when the default polygon style has no item to copy from.
            uint32_t hatchColour = 0, outlineColour = 0;
            int hatchStyle = -1;
            double outlineWidth = 1.0;
            if (base->GetItemCount() > 0)
                if (COV_StylePolygonItem* item = base->GetItem(0)) {
                    outlineColour = item->GetColor();
                    outlineWidth = item->GetWidth();
                    if (COV_StylePolygonItemSimple* simple = item->GetSimpleItem()) {
                        hatchColour = simple->GetHatchColor();
                        hatchStyle = simple->GetHatchStyle();
                    }
                }
            // Of the default style's first item the hatch and the outline are taken over; the fill
            // colour is the record's own.
            style->AddSimple(colour, hatchColour, hatchStyle, outlineColour, outlineWidth, DefaultLine(), 0);
        }
    }
    // A null result is remembered as well, so a colour that failed is not tried again for the
    // records that follow.
    fills.emplace(colour, style);
    return style;
}

// A text style of the set: the default text style's values with the record's face, font
// style bits, justification and shadow.
COV_StyleText* ImportStyles::Text(const Cfmt_mapinfoFont& font, int justify)
{
    const bool shadow = (font.style & 32) != 0;
    // Only the bits that change the look are in the key: style 33 gives 1 with shadow and so
    // differs from style 1, while a bit outside 7 and 32 makes no new style.
    const auto key = std::make_tuple(font.name, font.style & 7, justify, shadow);
    if (auto it = texts.find(key); it != texts.end())
        return it->second;
    COV_StyleText* base = manager ? manager->GetDefaultStyleText() : nullptr;
    COV_StyleText* style = nullptr;
    if (base && set) {
        COV_StyleObject* made = set->CreateStyle(OV_STYLE_TEXT);
        style = made ? made->GetStyleText() : nullptr;
        if (style) {
            // Everything is copied from the default style first; the setters below then replace
            // single values, so they have to come after it.
            style->SetAll(base->GetColor(), base->GetWidth(), base->GetFaceName(), base->GetAngle(),
                          base->GetOffsetX(), base->GetOffsetY(), base->GetFontFlags(), base->GetHAlign(),
                          base->GetVAlign());
            style->SetFaceName(ov::Cp1251ToUtf8(font.name).c_str());
            // Without clearing, a default style that is bold or italic would pass that on to
            // records that are not.
            style->ClearFontFlags(OV_TEXT_BOLD | OV_TEXT_ITALIC | OV_TEXT_STRIKEOUT | OV_TEXT_UNDERLINE);
            // Bits 1 and 2 keep their value and 4 moves to 8: a font style of 5 gives 1 | 8 = 9.
            style->AddFontFlags((font.style & 3) | ((font.style & 4) * 2));
            // Justification 1 becomes 0 and 3 becomes 2; any other value, 0 included, becomes 1.
            style->SetHAlign(justify == 1 ? 0 : justify == 3 ? 2 : 1);
            style->SetVAlign(1);
            if (shadow)
                if (COV_StyleTextProperties* properties = style->GetProperties())
                    properties->SetShadow(0x808080, 2.0, 2.0);
        }
    }
    texts.emplace(key, style);
    return style;
}

tagOV_POINT3DD Node(const CNode& p)
{
    return tagOV_POINT3DD{p.x, p.y, p.z};
}

// The point of an arc's angle (degrees) on the ellipse inscribed in the two corners.
COV_Point3DD ArcPoint(const CNode& c1, const CNode& c2, double degrees)
{
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    // Absolute differences, so the two corners may come in either order.
    const double a = std::fabs(c2.x - c1.x) / 2.0;
    const double b = std::fabs(c2.y - c1.y) / 2.0;
    const double cx = (c1.x + c2.x) / 2.0;
    const double cy = (c1.y + c2.y) / 2.0;
    double angle = degrees * std::numbers::pi / 180.0;
    if (std::isfinite(angle)) {
        // Brings the angle into 0 to 2 pi, which the quadrant tests below rely on: -90 degrees
        // becomes 270.
        angle = std::fmod(angle, kTwoPi);
        if (angle < 0.0)
            angle += kTwoPi;
        // Adding 2 pi to a tiny negative angle can round to 2 pi itself, which is then taken back
        // to 0.
        if (angle >= kTwoPi)
            angle -= kTwoPi;
    }
    // The point is worked out for the first quadrant from the absolute tangent; its signs are set
    // at the end.
    const double t = std::fabs(std::tan(angle));
    // This is where the ray at the given angle crosses the ellipse, not the ellipse's parameter
    // angle. With a = 2, b = 1 and 45 degrees, t is 1 and d is the root of 5, so dx and dy are
    // both 0.894, and 0.894² / 4 + 0.894² = 1.
    const double d = std::sqrt(b * b + a * a * t * t);
    // d is 0 for a box without extent, and the point is then the centre; the test avoids a
    // division by zero.
    double dx = d > 0.0 ? a * b / d : 0.0;
    double dy = d > 0.0 ? a * b * t / d : 0.0;
    // At 90 degrees the tangent of the rounded angle is huge but finite, and the formulas above
    // already give nearly 0 and b. An angle that is not finite comes here and yields the top of
    // the ellipse.
    if (!std::isfinite(t)) {   // straight up or down
        dx = 0.0;
        dy = b;
    }
    // The left half, quadrants two and three, has negative x; the test after it does the same for
    // y in the lower half.
    if (angle > std::numbers::pi / 2.0 && angle < 3.0 * std::numbers::pi / 2.0)
        dx = -dx;
    if (angle > std::numbers::pi && angle < kTwoPi)
        dy = -dy;
    return COV_Point3DD(cx + dx, cy + dy, 0.0);
}

void SetLine(Ckor_VectorObject* object, COLORREF colour, int width, double ground, COV_StyleLine* style)
{
    VECTOR_LINE_STYLE s{colour, width, ground, 0, style};
    // The object must be a line, since GetObjLine is used without a test; the callers pass objects
    // created as OV_VECTOR_LINE.
    object->GetObjLine()->SetStyle(&s);
}

void SetPatternPen(Ckor_VectorObject* object, const Cfmt_mapinfoPen& pen, const ImportStyles& styles)
{
    // The adjusted width serves both as the pixel width and as the ground width.
    const int width = mapinfo::PatternPixelWidth(pen.width, pen.pattern);
    SetLine(object, pen.colour, width, width, styles.PatternLine(pen.pattern));
}

// The first `count` nodes of section i of a Pline or Region into a point array.
template <typename Record>
void CopySection(COV_PolygonD* target, const Record& record, int i, int count)
{
    // With nothing to copy the target is left as it is. For a Region the count is one less than
    // the section size, so a ring of a single node ends here too.
    if (!target || count <= 0 || !target->SetSize(static_cast<uint32_t>(count)))
        return;
    tagOV_POINT3DD* data = target->GetData();
    for (int j = 0; j < count; ++j)
        data[j] = Node(*record.GetNode(i, j));
    // The nodes were written straight into the array, so the bounds have to be worked out
    // afterwards.
    target->UpdateBoundRect();
}

void SetPolygonLook(Ckor_VectorObject* object, const Cfmt_mapinfoPen& pen, const Cfmt_mapinfoBrush& brush,
                    ImportStyles& styles)
{
    // Fill keeps one style per colour, so asking again for each object creates nothing new. The
    // style may be null and is passed on as such.
    COV_StylePolygon* style = styles.Fill(brush.foreColour);
    if (Ckor_VectorPolygon* polygon = object->GetObjPolygon()) {
        VECTOR_POLYGON_STYLE s{pen.colour, pen.width, static_cast<double>(pen.width), 0, style};
        polygon->SetStyle(&s);
    } else if (Ckor_VectorEllipse* ellipse = object->GetObjEllipse()) {
        VECTOR_ELLIPSE_STYLE s{pen.colour, pen.width, static_cast<double>(pen.width), 0, style};
        ellipse->SetStyle(&s);
    }
}

void SetRing(Ckor_VectorPolygon* polygon, const CNode& c1, const CNode& c2)
{
    polygon->SetPolygonSize(1);
    COV_PolygonD* ring = polygon->GetRegion() ? polygon->GetRegion()->GetPolygon(0) : nullptr;
    if (!ring || !ring->SetSize(4))
        return;
    tagOV_POINT3DD* p = ring->GetData();
    // The corners go round the box without a closing node, like the rings of a Region: (0,0) and
    // (10,5) give (0,0), (10,0), (10,5), (0,5). The first two take their height from c1, the last
    // two from c2.
    p[0] = {c1.x, c1.y, c1.z};
    p[1] = {c2.x, c1.y, c1.z};
    p[2] = {c2.x, c2.y, c2.z};
    p[3] = {c1.x, c2.y, c2.z};
    ring->UpdateBoundRect();
}

// The kernel object of a record, or null for a record that makes none.
ObjectPtr ConvertObjectRecord(const Cfmt_mapinfoObject& record, ImportStyles& styles)
{
    mapinfo::LoadLinePatterns(styles.app);
    Ckor_Vector* layer = styles.layer;
    // The casts below rely on `type` naming the real record type; a new type needs its code and
    // its structure to agree.
    switch (record.type) {
    case MIF_POINT: {
        const auto& r = static_cast<const Cfmt_mapinfoPoint&>(record);
        ObjectPtr o(layer->CreateObject(OV_VECTOR_POINT));
        if (!o)
            return o;
        tagOV_POINT3DD p = Node(r.point);
        o->GetObjPoint()->AddPoints(1, &p);
        VECTOR_POINT_STYLE s{r.symbol.colour, r.symbol.size, static_cast<double>(static_cast<uint32_t>(r.symbol.size)),
                             0.0, 0, styles.DefaultMarker()};
        o->GetObjPoint()->SetStyle(&s);
        return o;
    }
    case MIF_MULTIPOINT: {
        const auto& r = static_cast<const Cfmt_mapinfoMultiPoint&>(record);
        ObjectPtr o(layer->CreateObject(OV_VECTOR_POINT));
        // A MultiPoint without points still gives an object, bare of points and style, so its
        // attribute row is kept.
        if (!o || r.points.empty())
            return o;
        std::vector<tagOV_POINT3DD> points;
        points.reserve(r.points.size());
        // Heights are set to 0 here, while the single point above keeps its own.
        for (const Cfmt_mapinfoPoint& p : r.points)
            points.push_back({p.point.x, p.point.y, 0.0});
        o->GetObjPoint()->SetPoints(static_cast<int>(points.size()), points.data());
        // The kernel object has one style for all its points, so the symbol of the first point
        // stands for the rest.
        const Cfmt_mapinfoSymbol& symbol = r.points.front().symbol;
        VECTOR_POINT_STYLE s{symbol.colour, symbol.size, static_cast<double>(static_cast<uint32_t>(symbol.size)), 0.0,
                             0, styles.DefaultMarker()};
        o->GetObjPoint()->SetStyle(&s);
        return o;
    }
    case MIF_LINE: {
        const auto& r = static_cast<const Cfmt_mapinfoLine&>(record);
        ObjectPtr o(layer->CreateObject(OV_VECTOR_LINE));
        if (!o)
            return o;
        tagOV_POINT3DD points[2] = {Node(r.point1), Node(r.point2)};
        o->GetObjLine()->SetPoints(0, 2, points);
        SetPatternPen(o.get(), r.pen, styles);
        return o;
    }
    case MIF_PLINE: {
        const auto& r = static_cast<const Cfmt_mapinfoPline&>(record);
        ObjectPtr o(layer->CreateObject(OV_VECTOR_LINE));
        if (!o)
            return o;
        const int n = r.GetSectionCount();
        // The sections have to exist before GetPolygon can hand them out to be filled.
        o->GetObjLine()->SetNumSection(n);
        for (int i = 0; i < n; ++i) {
            CopySection(o->GetObjLine()->GetPolygon(i), r, i, r.GetSectionSize(i));
        }
        SetPatternPen(o.get(), r.pen, styles);
        return o;
    }
    case MIF_REGION: {
        const auto& r = static_cast<const Cfmt_mapinfoRegion&>(record);
        ObjectPtr o(layer->CreateObject(OV_VECTOR_POLYGON));
        if (!o)
            return o;
        Ckor_VectorPolygon* polygon = o->GetObjPolygon();
        const int n = r.GetSectionCount();
        polygon->SetPolygonSize(n);
        COV_RegionCmx* region = polygon->GetRegion();
        for (int i = 0; region && i < n; ++i) {
            // The closing node is left out; a polygon without nodes gives an empty ring.
            CopySection(region->GetPolygon(i), r, i, r.GetSectionSize(i) - 1);
        }
        // Comes after the loop, when the rings hold their nodes.
        if (region)
            region->DefineExternal();
        SetPolygonLook(o.get(), r.pen, r.brush, styles);
        return o;
    }
    case MIF_RECT:
    case MIF_ROUNDRECT: {
        const Cfmt_mapinfoPen* pen;
        const Cfmt_mapinfoBrush* brush;
        const CNode *c1, *c2;
        // The two record types share no base with these members, so pointers select them. Both
        // become a polygon of four nodes, and a rounded rectangle therefore gets square corners.
        if (record.type == MIF_RECT) {
            const auto& r = static_cast<const Cfmt_mapinfoRect&>(record);
            pen = &r.pen, brush = &r.brush, c1 = &r.corner1, c2 = &r.corner2;
        } else {
            const auto& r = static_cast<const Cfmt_mapinfoRoundRect&>(record);
            pen = &r.pen, brush = &r.brush, c1 = &r.corner1, c2 = &r.corner2;
        }
        ObjectPtr o(layer->CreateObject(OV_VECTOR_POLYGON));
        if (!o)
            return o;
        SetRing(o->GetObjPolygon(), *c1, *c2);
        SetPolygonLook(o.get(), *pen, *brush, styles);
        return o;
    }
    case MIF_ARC: {
        const auto& r = static_cast<const Cfmt_mapinfoArc&>(record);
        ObjectPtr o(layer->CreateObject(OV_VECTOR_LINE));
        if (!o)
            return o;
        COV_RectD frame(r.corner1.x, r.corner1.y, r.corner2.x, r.corner2.y);
        // The arc's angles are in degrees from the centre of its box; ArcPoint turns both into
        // points on the ellipse, which is what the kernel call takes.
        o->GetObjLine()->CreateLineFromArc(&frame, ArcPoint(r.corner1, r.corner2, r.startAngle),
                                           ArcPoint(r.corner1, r.corner2, r.endAngle));
        // Arcs use the default line and a ground width of 0; the pattern of the pen has no effect
        // here, unlike for Line and Pline.
        SetLine(o.get(), r.pen.colour, r.pen.width, 0.0, styles.DefaultLine());
        return o;
    }
    case MIF_ELLIPSE: {
        const auto& r = static_cast<const Cfmt_mapinfoEllipse&>(record);
        ObjectPtr o(layer->CreateObject(OV_VECTOR_ELLIPSE));
        if (!o)
            return o;
        tagOV_RECT3DD rect{r.corner1.x, r.corner1.y, r.corner2.x, r.corner2.y, r.corner1.z, r.corner2.z};
        o->GetObjEllipse()->SetRect(&rect);
        SetPolygonLook(o.get(), r.pen, r.brush, styles);
        return o;
    }
    case MIF_TEXT: {
        const auto& r = static_cast<const Cfmt_mapinfoText&>(record);
        ObjectPtr o(layer->CreateObject(OV_VECTOR_TEXT));
        if (!o)
            return o;
        Ckor_VectorText* text = o->GetObjText();
        text->SetText(fncString::ReplaceCharacter(r.text, '\n', "\r\n"));
        // The text is anchored at the middle of its box, so the order of the corners does not
        // matter.
        text->SetTextPoint(tagOV_POINT3DD{(r.corner1.x + r.corner2.x) / 2.0, (r.corner1.y + r.corner2.y) / 2.0,
                                          (r.corner1.z + r.corner2.z) / 2.0});
        const double height = std::fabs(r.corner2.y - r.corner1.y);
        int size = r.font.size;
        // Size 0 means that the box gives the size: a height of 12.7 becomes 12. Larger heights
        // are capped, since converting a double beyond the int range is undefined; NaN fails the
        // comparison and takes the cap too.
        if (size == 0)
            size = height < 2147483647.0 ? static_cast<int>(height) : 2147483647;
        VECTOR_TEXT_STYLE s{r.font.foreColour, size, height, r.angle, 1, styles.Text(r.font, r.justify)};
        text->SetStyle(&s);
        return o;
    }
    default:
        // ReadFile adds neither an object nor an attribute row for such a record, but still moves
        // on in both files.
        return nullptr;
    }
}

// One family of the uniform-style tracker: whether every object so far had one style.
struct UniformStyle {
    bool uniform = true;
    // Owns one reference, taken over from GetStyle and released when replaced or when the tracker
    // goes.
    COV_StyleObject* style = nullptr;

    ~UniformStyle()
    {
        if (style)
            style->Release();
    }
    void Track(Ckor_VectorObject* object)
    {
        // Once two styles differ the answer is settled, and later objects are not asked for
        // theirs.
        if (!uniform)
            return;
        COV_StyleObject* s = object->GetStyle();
        // Objects without a style before the first styled one are passed over; after it, one
        // without a style ends uniformity.
        if (!style) {
            style = s;
            return;
        }
        ov::GUID a{}, b{};
        style->GetGuid(&a);
        if (s)
            s->GetGuid(&b);
        // Only the GUIDs are compared, so objects that differ in colour or width still count as
        // alike.
        if (!s || !mapinfo::SameStyle(a, b)) {
            uniform = false;
            if (s)
                s->Release();
            return;
        }
        style->Release();
        // The newer style replaces the older one, so the colour and width ReadFile gives the
        // miniature are those of the last object of the family.
        style = s;
    }
};

// Reads a decimal integer: leading blanks, an optional sign, the digits; 0 without digits.
int64_t ReadInteger(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value < (int64_t(1) << 40))
            value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// Reads the longest decimal number at the start (after blanks); 0 without one. The C locale's
// point whatever the process locale.
double ReadNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    // from_chars accepts no leading plus sign, so the sign is read by hand.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    double value = 0.0;
    const char* begin = text.data() + i;
    // Parsing stops where the number ends: "12.5 m" gives 12.5.
    const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        value = HUGE_VAL;
    } else if (ec != std::errc() || end == begin)
        return 0.0;
    return negative ? -value : value;
}

// The cell of a MID value by the column's type; false when the cell stays unset.
bool ConvertCell(const std::string& text, const CVectorColumn& column, std::vector<uint8_t>& cell)
{
    // Copies no more than the cell holds, so a buffer smaller than the value is not overrun.
    auto put = [&](auto v) { std::memcpy(cell.data(), &v, std::min(sizeof v, cell.size())); };
    switch (column.type) {
    case 1: {
        // Text longer than the column is cut: with a width of 20, 25 bytes are stored as 20 and a
        // closing zero, for which the cell needs 21 bytes.
        const size_t n = std::min(text.size(), static_cast<size_t>(column.TextWidth()));
        if (cell.size() < n + 1)
            return false;
        std::memcpy(cell.data(), text.data(), n);
        cell[n] = 0;
        return true;
    }
    case 2: put(static_cast<uint8_t>(ReadInteger(text))); return true;
    case 3:
    // Negative numbers keep their bit pattern through the unsigned cast: -1 is stored as FFFF,
    // which is -1 again when read as signed 16 bit.
    case 4: put(static_cast<uint16_t>(ReadInteger(text))); return true;
    case 5:
    case 6: put(static_cast<uint32_t>(ReadInteger(text))); return true;
    case 7: put(static_cast<float>(ReadNumber(text))); return true;
    case 8:
    case 9: put(ReadNumber(text)); return true;
    case 10: {
        // A date is eight characters, year, month and day: "19991231" becomes 1999, 12, 31. Any
        // other length, an empty value included, leaves the cell unset.
        if (text.size() != 8)
            return false;
        const uint16_t date[3] = {static_cast<uint16_t>(ReadInteger(text.substr(0, 4))),
                                  static_cast<uint16_t>(ReadInteger(text.substr(4, 2))),
                                  static_cast<uint16_t>(ReadInteger(text.substr(6, 2)))};
        if (cell.size() < sizeof date)
            return false;
        std::memcpy(cell.data(), date, sizeof date);
        return true;
    }
    // Only a value of exactly "T" is stored as 1; the rest, an empty one included, becomes 0 and
    // not an unset cell.
    case 11: put(static_cast<int32_t>(text == "T" ? 1 : 0)); return true;
    default: return false;
    }
}

// The results are the type codes ConvertCell switches on, so both must change together: integer
// goes to a 32-bit cell, smallint to 16 bits, decimal to a double and float to a float. An unknown
// type gives 0, for which ConvertCell stores nothing.
int ColumnType(int mifType)
{
    switch (mifType) {
    case 1: return 1;
    case 2: return 6;
    case 3: return 4;
    case 4: return 9;
    case 5: return 7;
    case 6: return 10;
    case 7: return 11;
    default: return 0;
    }
}

// The result indexes the four trackers in ReadFile: point, line, area and the rest, which for the
// objects made here is text. Polygons and ellipses share one, as both carry a polygon style.
int FamilyOf(int kind)
{
    switch (kind) {
    case OV_VECTOR_POINT: return 0;
    case OV_VECTOR_LINE: return 1;
    case OV_VECTOR_POLYGON:
    case OV_VECTOR_ELLIPSE: return 2;
    default: return 3;
    }
}

}  // namespace

namespace mapinfo {

int ReadFile(COV_FileInfo* fi, Ckor_Document* doc, Ckor_LayerObject* layerObject)
{
    auto* context = static_cast<MAPINFO_FILE_CONTEXT*>(fi->context);
    Cfmt_mapinfoFile* file = context ? context->file : nullptr;
    auto* layer = dynamic_cast<Ckor_Vector*>(layerObject);
    // The file must be open with its header read, since `columns` is used below; the tests come
    // before the table is changed.
    if (!doc || !layerObject || !file || !layer)
        return 0;
    Ckor_VectorTable* table = layer->GetVectorTable();
    if (!table)
        return 0;

    // Columns, each with one value buffer for the whole read.
    Ckor_VectorColumns* columns = table->GetVectorColumns();
    std::vector<int> tableColumns;
    std::vector<std::vector<uint8_t>> cells;
    for (const Cfmt_mapinfoColumn& c : file->columns) {
        const CVectorColumn column(ov::Cp1251ToUtf8(c.name), ColumnType(c.type), c.width, c.decimals);
        // `tableColumns` and `cells` run parallel to the file's columns: index i is the MID field,
        // its place in the table and its buffer.
        tableColumns.push_back(columns->Add(&column));
        cells.emplace_back(static_cast<size_t>(column.GetSize()));
    }

    ImportStyles styles;
    styles.app = fi->GetMainApp();
    styles.layer = layer;
    styles.set = layer->GetStyleSet();
    styles.manager = styles.app ? styles.app->GetStyleManager() : nullptr;
    Ckor_MainFrame* frame = styles.app ? styles.app->GetMainFrame() : nullptr;
    if (frame)
        frame->StartProgress(1);

    Ckor_VectorObjectStream stream(layer, 2);
    file->BeginData();
    // One tracker per family, in the order of FamilyOf; the style references they hold are
    // released on return.
    UniformStyle uniform[4];
    int reported = 0;
    int skipped = 0;
    std::string text;   // keeps its value when a field cannot be delivered
    while (!file->IsEnd()) {
        // The record belongs to the file and is valid until the next ReadObject, so it is
        // converted within this pass.
        const auto* record = static_cast<const Cfmt_mapinfoObject*>(file->ReadObject());
        // A damaged file can give a polyline or region without a point: nothing to keep, and
        // no program takes such an object.
        const bool empty =
            record && ((record->type == MIF_PLINE && static_cast<const Cfmt_mapinfoPline*>(record)->nodes.empty()) ||
                       (record->type == MIF_REGION && static_cast<const Cfmt_mapinfoRegion*>(record)->nodes.empty()));
        skipped += empty ? 1 : 0;
        ObjectPtr object = record && !empty ? ConvertObjectRecord(*record, styles) : nullptr;
        if (object) {
            // Objects are tracked before they are added, so one that the stream refuses still
            // counts towards the uniform style.
            uniform[FamilyOf(object->GetType())].Track(object.get());
            const int64_t id = stream.AddObject(object.get(), 0);
            // A negative id means there is no row to fill, and the attributes are skipped.
            for (size_t i = 0; id >= 0 && i < cells.size(); ++i) {
                file->GetAttribute(static_cast<int>(i), text);
                const CVectorColumn* column = columns->Get(tableColumns[i]);
                // When the value does not convert, SetColumnValue is not called, so what the
                // buffer holds from an earlier row is not stored.
                if (column && ConvertCell(text, *column, cells[i]))
                    table->SetColumnValue(id, tableColumns[i], cells[i].data());
            }
        }
        // Runs for skipped and unconverted records too; leaving it out for them would repeat the
        // same object without end.
        file->NextObject();
        const int percent = static_cast<int>(file->progressPercent);
        // The frame takes increments, not totals: going from 12 to 15 percent reports 3.
        if (frame && percent > reported)
            frame->IncreaseProgress(percent - reported);
        reported = percent;
    }

    // One message with the count at the end, instead of one for each empty object.
    if (skipped > 0) {
        ov::ResourceModuleScope resources(&MapInfoStrings());
        ov::ShowKernelMessage(ov::FormatC(ov::LoadResourceString(IDS_MIF_EMPTY_OBJECTS).c_str(), skipped));
    }
    // `style` is null when the file had no styled object of the family, and the layer's miniature
    // style is then left alone.
    if (uniform[0].uniform && uniform[0].style)
        layer->SetMiniatureStyleMarker(uniform[0].style->GetStyleMarker(), uniform[0].style->GetColor(),
                                       uniform[0].style->GetWidth());
    if (uniform[1].uniform && uniform[1].style)
        layer->SetMiniatureStyleLine(uniform[1].style->GetStyleLine(), uniform[1].style->GetColor(),
                                     uniform[1].style->GetWidth());
    if (uniform[2].uniform && uniform[2].style)
        layer->SetMiniatureStylePolygon(uniform[2].style->GetStylePolygon(), uniform[2].style->GetColor(),
                                        uniform[2].style->GetWidth());
    if (uniform[3].uniform && uniform[3].style)
        layer->SetMiniatureStyleText(uniform[3].style->GetStyleText(), uniform[3].style->GetColor(),
                                     uniform[3].style->GetWidth());
    if (frame)
        frame->EndProgress(1);
    // The grid is updated from the stream, so this comes before the stream is stopped.
    layer->UpdateGrid(&stream);
    stream.Stop();
    return 1;
}

}  // namespace mapinfo
