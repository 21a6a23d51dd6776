// Writing object records as MIF text: one or more lines per object, its clauses, an empty line.
#include <charconv>
#include <cstdio>

#include "MapInfoFile.h"

namespace {

// "%f": fixed point, six decimals, a point as separator whatever the locale.
void AppendFixed(std::string& out, double v)
{
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, so the buffer holds any value.
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, 6);
    if (ec == std::errc())
        out.append(buf, end);
}

// "%i".
void AppendInt(std::string& out, long long v)
{
    // A 64-bit number takes at most 20 characters with its sign.
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), v);
    if (ec == std::errc())
        out.append(buf, end);
}

// A colour reference as the file writes it: red x 65536 + green x 256 + blue.
int FileColour(COLORREF c)
{
    // The swap clears the top byte, so the result fits an int and is not negative: pure red,
    // 0x0000FF, becomes 16711680.
    return static_cast<int>(SwapRedBlue(c));
}

// "%f %f" of a point, after a separator when the line is not empty.
void AppendPoint(std::string& out, const CNode& p)
{
    // Lets the same call continue a keyword or begin a line: "Point" grows to "Point 1.000000
    // 2.000000", while an empty string gets no leading space. z is not written.
    if (!out.empty() && out.back() != ' ')
        out += ' ';
    AppendFixed(out, p.x);
    out += ' ';
    AppendFixed(out, p.y);
}

}  // namespace

int Cfmt_mapinfoFile::WritePen(const Cfmt_mapinfoPen& pen)
{
    // An absent clause counts as success, so callers can combine the result into ok without
    // testing the pattern themselves.
    if (pen.pattern == -1)
        return 1;
    // m_out is a line buffer shared by the writing methods; each line must be handed to WriteLine
    // before another method refills it. Width 1, pattern 2 and pure blue give "Pen (1,2,255)".
    m_out = "Pen (";
    AppendInt(m_out, pen.width);
    m_out += ',';
    AppendInt(m_out, pen.pattern);
    m_out += ',';
    AppendInt(m_out, FileColour(pen.colour));
    m_out += ')';
    return WriteLine(m_out);
}

int Cfmt_mapinfoFile::WriteBrush(const Cfmt_mapinfoBrush& brush)
{
    if (brush.pattern == -1)
        return 1;
    m_out = "Brush (";
    AppendInt(m_out, brush.pattern);
    m_out += ',';
    AppendInt(m_out, FileColour(brush.foreColour));
    // Tested before conversion, because FileColour drops the top byte and would turn "no colour"
    // into 16777215, which is white.
    if (brush.backColour != kMapInfoNoColour) {
        m_out += ',';
        AppendInt(m_out, FileColour(brush.backColour));
    }
    m_out += ')';
    return WriteLine(m_out);
}

int Cfmt_mapinfoFile::WriteSymbol(const Cfmt_mapinfoSymbol& s)
{
    // Kinds 0 and 1 share shape, colour and size, and kind 1 adds font name, style and rotation.
    // Kind 2 begins with the file name instead of a shape. Any other kind, -1 included, writes
    // nothing and succeeds.
    switch (s.kind) {
    case 0:
    case 1:
        m_out = "Symbol (";
        AppendInt(m_out, s.shape);
        m_out += ',';
        AppendInt(m_out, FileColour(s.colour));
        m_out += ',';
        AppendInt(m_out, s.size);
        if (s.kind == 1) {
            m_out += ",\"" + s.fontName + "\",";
            AppendInt(m_out, s.style);
            m_out += ',';
            AppendFixed(m_out, s.rotation);
        }
        m_out += ')';
        break;
    case 2:
        m_out = "Symbol (\"" + s.fileName + "\",";
        AppendInt(m_out, FileColour(s.colour));
        m_out += ',';
        AppendInt(m_out, s.size);
        m_out += ',';
        AppendInt(m_out, s.style);
        m_out += ')';
        break;
    default:
        return 1;
    }
    return WriteLine(m_out);
}

int Cfmt_mapinfoFile::WriteFont(const Cfmt_mapinfoFont& font)
{
    // The name marks whether the clause exists, so a font without one is left out even if its size
    // or colours are set.
    if (font.name.empty())
        return 1;
    m_out = "Font (\"" + font.name + "\",";
    AppendInt(m_out, font.style);
    m_out += ',';
    AppendInt(m_out, font.size);
    m_out += ',';
    AppendInt(m_out, FileColour(font.foreColour));
    // As with the brush, the background is compared in its raw form, before the conversion loses
    // the marker.
    if (font.backColour != kMapInfoNoColour) {
        m_out += ',';
        AppendInt(m_out, FileColour(font.backColour));
    }
    m_out += ')';
    return WriteLine(m_out);
}

// Writes each section as a line with its node count followed by one line per node. Starts {0, 2}
// with 5 nodes give "2", two pairs, "3", three pairs. The count comes from the same starts that
// index the nodes, so the two agree.
int Cfmt_mapinfoFile::WriteNodes(const std::vector<int>& starts, const std::vector<CNode>& nodes)
{
    // One failed line clears ok and later successes cannot set it again, though the remaining
    // lines are still attempted. The other methods gather their results the same way.
    int ok = 1;
    for (size_t s = 0; s < starts.size(); ++s) {
        const int size = mapinfo_sections::Size(starts, nodes, static_cast<int>(s));
        m_out.clear();
        AppendInt(m_out, size);
        ok &= WriteLine(m_out);
        for (int j = 0; j < size; ++j) {
            m_out.clear();
            AppendPoint(m_out, nodes[static_cast<size_t>(starts[s] + j)]);
            ok &= WriteLine(m_out);
        }
    }
    return ok;
}

int Cfmt_mapinfoFile::WritePline(const Cfmt_mapinfoPline& pline)
{
    int ok = 1;
    // The plain form carries no section count, so it serves exactly one section; any other number
    // is written out, as in "Pline Multiple 3".
    if (pline.sectionStarts.size() == 1) {
        ok &= WriteLine("Pline");
    } else {
        m_out = "Pline Multiple ";
        AppendInt(m_out, static_cast<long long>(pline.sectionStarts.size()));
        ok &= WriteLine(m_out);
    }
    ok &= WriteNodes(pline.sectionStarts, pline.nodes);
    if (pline.smooth != 0)
        ok &= WriteLine("Smooth");
    ok &= WritePen(pline.pen);
    return ok;
}

int Cfmt_mapinfoFile::WriteRegion(const Cfmt_mapinfoRegion& region)
{
    int ok = 1;
    m_out = "Region ";
    AppendInt(m_out, static_cast<long long>(region.polygonStarts.size()));
    ok &= WriteLine(m_out);
    ok &= WriteNodes(region.polygonStarts, region.nodes);
    // The centre line stands between the nodes and the style clauses, and only when the flag is
    // set; the coordinates alone do not tell whether a centre was given.
    if (region.hasCentre != 0) {
        m_out = "Center";
        AppendPoint(m_out, region.centre);
        ok &= WriteLine(m_out);
    }
    ok &= WritePen(region.pen);
    ok &= WriteBrush(region.brush);
    return ok;
}

int Cfmt_mapinfoFile::WriteMultiPoint(const Cfmt_mapinfoMultiPoint& multiPoint)
{
    int ok = 1;
    m_out = "MultiPoint ";
    AppendInt(m_out, static_cast<long long>(multiPoint.points.size()));
    ok &= WriteLine(m_out);
    // One pair per line: readers that take the points line by line read them all.
    for (const Cfmt_mapinfoPoint& p : multiPoint.points) {
        m_out.clear();
        AppendPoint(m_out, p.point);
        ok &= WriteLine(m_out);
    }
    // One Symbol clause stands for the whole object and is taken from the first point; symbols of
    // the later points are not written. The test also guards front(), which needs a non-empty
    // vector.
    if (!multiPoint.points.empty())
        ok &= WriteSymbol(multiPoint.points.front().symbol);
    return ok;
}

int Cfmt_mapinfoFile::WriteRecordLines(const Cfmt_mapinfoObject& record)
{
    int ok = 1;
    // Builds the one-line form of keyword and two points shared by Line, Rect, RoundRect, Arc and
    // Ellipse, for example "Rect 0.000000 0.000000 10.000000 5.000000".
    auto corners = [this](const char* keyword, const CNode& a, const CNode& b) {
        m_out = keyword;
        AppendPoint(m_out, a);
        AppendPoint(m_out, b);
        return WriteLine(m_out);
    };
    // The casts below trust the type code: it must match the class the record was created as,
    // since the records have no virtual functions to check it by.
    switch (record.type) {
    case MIF_NONE: ok &= WriteLine("None"); break;
    case MIF_POINT: {
        const auto& r = static_cast<const Cfmt_mapinfoPoint&>(record);
        m_out = "Point";
        AppendPoint(m_out, r.point);
        ok &= WriteLine(m_out);
        ok &= WriteSymbol(r.symbol);
        break;
    }
    case MIF_LINE: {
        const auto& r = static_cast<const Cfmt_mapinfoLine&>(record);
        ok &= corners("Line", r.point1, r.point2);
        ok &= WritePen(r.pen);
        break;
    }
    case MIF_PLINE: ok &= WritePline(static_cast<const Cfmt_mapinfoPline&>(record)); break;
    case MIF_REGION: ok &= WriteRegion(static_cast<const Cfmt_mapinfoRegion&>(record)); break;
    case MIF_RECT: {
        const auto& r = static_cast<const Cfmt_mapinfoRect&>(record);
        ok &= corners("Rect", r.corner1, r.corner2);
        ok &= WritePen(r.pen);
        ok &= WriteBrush(r.brush);
        break;
    }
    case MIF_ROUNDRECT: {
        const auto& r = static_cast<const Cfmt_mapinfoRoundRect&>(record);
        ok &= corners("RoundRect", r.corner1, r.corner2);
        // The radius goes on a line of its own, after the corners and before the style clauses.
        m_out.clear();
        AppendFixed(m_out, r.radius);
        ok &= WriteLine(m_out);
        ok &= WritePen(r.pen);
        ok &= WriteBrush(r.brush);
        break;
    }
    case MIF_ARC: {
        const auto& r = static_cast<const Cfmt_mapinfoArc&>(record);
        ok &= corners("Arc", r.corner1, r.corner2);
        // Both angles share one line, start first.
        m_out.clear();
        AppendFixed(m_out, r.startAngle);
        m_out += ' ';
        AppendFixed(m_out, r.endAngle);
        ok &= WriteLine(m_out);
        ok &= WritePen(r.pen);
        break;
    }
    case MIF_ELLIPSE: {
        const auto& r = static_cast<const Cfmt_mapinfoEllipse&>(record);
        ok &= corners("Ellipse", r.corner1, r.corner2);
        ok &= WritePen(r.pen);
        ok &= WriteBrush(r.brush);
        break;
    }
    case MIF_TEXT: {
        const auto& r = static_cast<const Cfmt_mapinfoText&>(record);
        // The text as the record holds it: the caller escapes it.
        ok &= WriteLine("Text \"" + r.text + "\"");
        // Cleared so that the first corner opens the line; the second then gets its separator from
        // AppendPoint.
        m_out.clear();
        AppendPoint(m_out, r.corner1);
        AppendPoint(m_out, r.corner2);
        ok &= WriteLine(m_out);
        ok &= WriteFont(r.font);
        // Exact comparison works because 1.0, 1.5 and 2.0 are exact in a float. Any other spacing,
        // the default 0 included, writes no clause.
        if (r.spacing == 1.0f)
            ok &= WriteLine("Spacing 1.0");
        else if (r.spacing == 1.5f)
            ok &= WriteLine("Spacing 1.5");
        else if (r.spacing == 2.0f)
            ok &= WriteLine("Spacing 2.0");
        if (r.justify == 1)
            ok &= WriteLine("Justify Left");
        else if (r.justify == 2)
            ok &= WriteLine("Justify Center");
        else if (r.justify == 3)
            ok &= WriteLine("Justify Right");
        // Zero is the record's default and is expressed by leaving the clause out.
        if (r.angle != 0.0f) {
            m_out = "Angle ";
            AppendFixed(m_out, r.angle);
            ok &= WriteLine(m_out);
        }
        if (r.labelLine == 1 || r.labelLine == 2) {
            m_out = r.labelLine == 1 ? "Label Line simple" : "Label Line arrow";
            AppendPoint(m_out, r.labelPoint);
            ok &= WriteLine(m_out);
        }
        break;
    }
    case MIF_MULTIPOINT: ok &= WriteMultiPoint(static_cast<const Cfmt_mapinfoMultiPoint&>(record)); break;
    case MIF_COLLECTION: {
        const auto& r = static_cast<const Cfmt_mapinfoCollection&>(record);
        // The count covers the same three pointers that are tested below, so it matches the parts
        // that follow: a region and a multipoint give "Collection 2". The parts go through their
        // own writers, not WriteObject, so no empty line separates them.
        m_out = "Collection ";
        AppendInt(m_out, r.GetPartCount());
        ok &= WriteLine(m_out);
        if (r.region)
            ok &= WriteRegion(*r.region);
        if (r.pline)
            ok &= WritePline(*r.pline);
        if (r.multiPoint)
            ok &= WriteMultiPoint(*r.multiPoint);
        break;
    }
    default:
        return 0;
    }
    return ok;
}

// Writes one complete object: its lines, then the empty line that closes it, which is attempted
// even when an earlier line failed.
int Cfmt_mapinfoFile::WriteObject(const Cfmt_mapinfoObject& record)
{
    // A record of an unknown type writes nothing.
    if (record.type < MIF_NONE || record.type > MIF_COLLECTION)
        return 0;
    int ok = WriteRecordLines(record);
    ok &= WriteLine("");
    // failed is only ever set here, not cleared, so one bad object stays visible after later ones
    // succeed.
    if (!ok)
        failed = 1;
    return ok;
}

// Entry for callers that hold an untyped pointer. It must point to the Cfmt_mapinfoObject base of
// a record, as the cast checks nothing. Null returns 0 and leaves failed as it was.
int Cfmt_mapinfoFile::WriteObject(void* record)
{
    if (!record)
        return 0;
    return WriteObject(*static_cast<const Cfmt_mapinfoObject*>(record));
}
