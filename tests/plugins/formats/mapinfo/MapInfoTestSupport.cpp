/*
 * Puts test text on disk, drives a Cfmt_mapinfoFile over it and keeps what came back in a form
 * that tests can compare. ReadText writes the files into a ScratchDir and hands the path to
 * ReadAll, which reads the header, then loops over the objects and stores a record copy and the
 * column values of each. DiffRecords compares two records through a Differ, which keeps just the
 * first difference it meets. CopyRecord and DiffRecords both choose the concrete class from the
 * record's type field, so that field has to agree with the object's real class.
 */
#include "MapInfoTestSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/Cp1251.h"

ScratchDir::ScratchDir()
{
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
    // that ends in them.
    std::string pattern = (std::filesystem::temp_directory_path() / "ov_mapinfo_XXXXXX").string();
    // m_path is set only on success; an empty m_path therefore means that no folder was made, and
    // the destructor relies on this.
    if (mkdtemp(pattern.data()))
        m_path = pattern;
}

ScratchDir::~ScratchDir()
{
    if (!m_path.empty()) {
        // The error_code overload reports a failed removal through ec instead of throwing, since
        // an exception leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps "\r\n" and Windows-1251 bytes unchanged on every platform, and trunc drops
    // the content of an earlier file with the same name.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The braces make an end-of-stream iterator. A file that cannot be opened gives an empty
    // string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

std::string W(const std::string& utf8)
{
    return ov::Utf8ToCp1251(utf8);
}

std::string U(const std::string& cp1251)
{
    return ov::Cp1251ToUtf8(cp1251);
}

namespace {

// Copies through T's copy constructor. The cast is unchecked, so T must be the real class of r;
// CopyRecord ensures this by its switch on the type.
template <class T>
MapInfoRecordPtr Clone(const Cfmt_mapinfoObject& r)
{
    return MapInfoRecordPtr(new T(static_cast<const T&>(r)));
}

}  // namespace

// Simple records go through Clone; a collection is rebuilt part by part. A type without a case
// gives a null pointer, so callers that dereference the result need a known type.
MapInfoRecordPtr CopyRecord(const Cfmt_mapinfoObject& r)
{
    switch (r.type) {
    case MIF_NONE: return Clone<Cfmt_mapinfoNone>(r);
    case MIF_POINT: return Clone<Cfmt_mapinfoPoint>(r);
    case MIF_LINE: return Clone<Cfmt_mapinfoLine>(r);
    case MIF_PLINE: return Clone<Cfmt_mapinfoPline>(r);
    case MIF_REGION: return Clone<Cfmt_mapinfoRegion>(r);
    case MIF_RECT: return Clone<Cfmt_mapinfoRect>(r);
    case MIF_ROUNDRECT: return Clone<Cfmt_mapinfoRoundRect>(r);
    case MIF_ARC: return Clone<Cfmt_mapinfoArc>(r);
    case MIF_ELLIPSE: return Clone<Cfmt_mapinfoEllipse>(r);
    case MIF_TEXT: return Clone<Cfmt_mapinfoText>(r);
    case MIF_MULTIPOINT: return Clone<Cfmt_mapinfoMultiPoint>(r);
    case MIF_COLLECTION: {
        // The parts are owned through unique_ptr, which cannot be copied, so Clone would not
        // compile for this class. Each part present gets its own new object, and an absent part
        // stays null in the copy.
        const auto& c = static_cast<const Cfmt_mapinfoCollection&>(r);
        auto* copy = new Cfmt_mapinfoCollection;
        if (c.region)
            copy->region = std::make_unique<Cfmt_mapinfoRegion>(*c.region);
        if (c.pline)
            copy->pline = std::make_unique<Cfmt_mapinfoPline>(*c.pline);
        if (c.multiPoint)
            copy->multiPoint = std::make_unique<Cfmt_mapinfoMultiPoint>(*c.multiPoint);
        return MapInfoRecordPtr(copy);
    }
    default: return nullptr;
    }
}

int ReadAll(Cfmt_mapinfoFile& file, const std::string& path, std::vector<ReadObjectResult>& out, size_t limit)
{
    // Cleared before the header is tried, so a failed read leaves no objects of an earlier call
    // behind.
    out.clear();
    if (!file.ReadHeader(path.c_str()))
        return 0;
    file.BeginData();
    // The limit ends the loop even if IsEnd never becomes true. With a limit of 0 only the header
    // is read, and the answer is still 1.
    while (!file.IsEnd() && out.size() < limit) {
        ReadObjectResult r;
        // The type is taken before ReadObject is called, so it is recorded even when that call
        // returns null and r.record stays empty.
        r.type = file.currentType;
        if (auto* record = static_cast<Cfmt_mapinfoObject*>(file.ReadObject()))
            r.record = CopyRecord(*record);
        for (size_t i = 0; i < file.columns.size(); ++i) {
            // The marker stays in the result when GetAttribute leaves the string alone, which
            // tells an untouched value from one that was read as empty.
            std::string value = "<none>";
            file.GetAttribute(static_cast<int>(i), value);
            r.values.push_back(value);
        }
        out.push_back(std::move(r));
        // Moves on only after the record and its values are stored, because both are taken from
        // the current object.
        file.NextObject();
    }
    return 1;
}

std::vector<ReadObjectResult> ReadText(const ScratchDir& dir, const std::string& mif, const std::string& mid,
                                       bool withMid)
{
    const std::string path = dir / "t.mif";
    WriteFile(path, mif);
    // A test may call this repeatedly with one folder. Without the removal, a call with withMid
    // false would find the MID of the call before. Removing a file that does not exist is no
    // error.
    std::filesystem::remove(dir / "t.mid");
    if (withMid)
        WriteFile(dir / "t.mid", mid);
    Cfmt_mapinfoFile file;
    std::vector<ReadObjectResult> out;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one. After a failed header the caller gets an empty
    // vector.
    EXPECT_EQ(ReadAll(file, path, out), 1);
    file.Reset();
    return out;
}

namespace {

// Collects the comparison of two records. Every check does nothing once result is filled, so calls
// can be chained without tests in between and the message names the earliest difference in call
// order.
class Differ {
public:
    explicit Differ(double tolerance) : m_tolerance(tolerance) {}
    std::string result;

    void Num(const char* what, double a, double b)
    {
        if (!result.empty())
            return;
        // NaN never equals itself, so two NaN values are accepted here before the arithmetic
        // below.
        if (std::isnan(a) && std::isnan(b))
            return;
        // With tolerance 0.25, 1.5 against 1.75 passes and 1.5 against 2 gives "what: 1.5 != 2".
        // The second condition serves exact comparison: a NaN against a number makes the first one
        // false, but a != b is true.
        if (std::fabs(a - b) > m_tolerance || (m_tolerance == 0.0 && a != b)) {
            std::ostringstream s;
            // 17 significant digits are enough to tell any two different doubles apart in the
            // message.
            s.precision(17);
            s << what << ": " << a << " != " << b;
            result = s.str();
        }
    }
    void Int(const char* what, long long a, long long b)
    {
        if (result.empty() && a != b)
            result = std::string(what) + ": " + std::to_string(a) + " != " + std::to_string(b);
    }
    void Str(const char* what, const std::string& a, const std::string& b)
    {
        if (result.empty() && a != b)
            result = std::string(what) + ": \"" + a + "\" != \"" + b + "\"";
    }
    void Node(const char* what, const CNode& a, const CNode& b)
    {
        Num(what, a.x, b.x);
        Num(what, a.y, b.y);
        Num(what, a.z, b.z);
    }
    void Pen(const Cfmt_mapinfoPen& a, const Cfmt_mapinfoPen& b)
    {
        Int("pen.width", a.width, b.width);
        Int("pen.pattern", a.pattern, b.pattern);
        Int("pen.colour", a.colour, b.colour);
    }
    void Brush(const Cfmt_mapinfoBrush& a, const Cfmt_mapinfoBrush& b)
    {
        Int("brush.pattern", a.pattern, b.pattern);
        Int("brush.foreColour", a.foreColour, b.foreColour);
        Int("brush.backColour", a.backColour, b.backColour);
    }
    void Symbol(const Cfmt_mapinfoSymbol& a, const Cfmt_mapinfoSymbol& b)
    {
        Int("symbol.kind", a.kind, b.kind);
        Int("symbol.shape", a.shape, b.shape);
        Int("symbol.colour", a.colour, b.colour);
        Int("symbol.size", a.size, b.size);
        Str("symbol.fontName", a.fontName, b.fontName);
        Str("symbol.fileName", a.fileName, b.fileName);
        Int("symbol.style", a.style, b.style);
        Num("symbol.rotation", a.rotation, b.rotation);
    }
    void Font(const Cfmt_mapinfoFont& a, const Cfmt_mapinfoFont& b)
    {
        Str("font.name", a.name, b.name);
        Int("font.style", a.style, b.style);
        Int("font.size", a.size, b.size);
        Int("font.foreColour", a.foreColour, b.foreColour);
        Int("font.backColour", a.backColour, b.backColour);
    }
    void Nodes(const std::vector<int>& sa, const std::vector<CNode>& na, const std::vector<int>& sb,
               const std::vector<CNode>& nb)
    {
        // The counts come first because the loops index both sides by the size of the first. If
        // they differ, result is filled and neither loop runs, so sb and nb are never read past
        // their end.
        Int("section count", static_cast<long long>(sa.size()), static_cast<long long>(sb.size()));
        Int("node count", static_cast<long long>(na.size()), static_cast<long long>(nb.size()));
        for (size_t i = 0; result.empty() && i < sa.size(); ++i)
            Int("section start", sa[i], sb[i]);
        for (size_t i = 0; result.empty() && i < na.size(); ++i)
            Node("node", na[i], nb[i]);
    }
    void MultiPoint(const Cfmt_mapinfoMultiPoint& a, const Cfmt_mapinfoMultiPoint& b)
    {
        Int("point count", static_cast<long long>(a.points.size()), static_cast<long long>(b.points.size()));
        // Stops at the first difference, and is not entered when the counts differ, which keeps
        // the index valid for b.points.
        for (size_t i = 0; result.empty() && i < a.points.size(); ++i) {
            Node("point", a.points[i].point, b.points[i].point);
            Symbol(a.points[i].symbol, b.points[i].symbol);
        }
    }
    void Region(const Cfmt_mapinfoRegion& a, const Cfmt_mapinfoRegion& b)
    {
        Nodes(a.polygonStarts, a.nodes, b.polygonStarts, b.nodes);
        Int("hasCentre", a.hasCentre, b.hasCentre);
        // The centre takes part even when hasCentre is 0 on both sides, so leftover coordinates
        // count as a difference.
        Node("centre", a.centre, b.centre);
        Pen(a.pen, b.pen);
        Brush(a.brush, b.brush);
    }
    void Pline(const Cfmt_mapinfoPline& a, const Cfmt_mapinfoPline& b)
    {
        Nodes(a.sectionStarts, a.nodes, b.sectionStarts, b.nodes);
        Int("smooth", a.smooth, b.smooth);
        Pen(a.pen, b.pen);
    }

private:
    double m_tolerance;
};

// Two corners, a pen and a brush.
template <class T>
void RectLike(Differ& d, const Cfmt_mapinfoObject& a, const Cfmt_mapinfoObject& b)
{
    // These casts are valid because DiffRecords has already found both types equal and picks T
    // from that type.
    const auto& x = static_cast<const T&>(a);
    const auto& y = static_cast<const T&>(b);
    d.Node("corner1", x.corner1, y.corner1);
    d.Node("corner2", x.corner2, y.corner2);
    d.Pen(x.pen, y.pen);
    d.Brush(x.brush, y.brush);
}

}  // namespace

std::string DiffRecords(const Cfmt_mapinfoObject& a, const Cfmt_mapinfoObject& b, double tolerance)
{
    Differ d(tolerance);
    // The types must agree before the switch, since each case casts b to the class chosen by
    // a.type.
    d.Int("type", a.type, b.type);
    if (!d.result.empty())
        return d.result;
    switch (a.type) {
    case MIF_POINT: {
        const auto& x = static_cast<const Cfmt_mapinfoPoint&>(a);
        const auto& y = static_cast<const Cfmt_mapinfoPoint&>(b);
        d.Node("point", x.point, y.point);
        d.Symbol(x.symbol, y.symbol);
        break;
    }
    case MIF_LINE: {
        const auto& x = static_cast<const Cfmt_mapinfoLine&>(a);
        const auto& y = static_cast<const Cfmt_mapinfoLine&>(b);
        d.Node("point1", x.point1, y.point1);
        d.Node("point2", x.point2, y.point2);
        d.Pen(x.pen, y.pen);
        break;
    }
    case MIF_PLINE: d.Pline(static_cast<const Cfmt_mapinfoPline&>(a), static_cast<const Cfmt_mapinfoPline&>(b)); break;
    case MIF_REGION:
        d.Region(static_cast<const Cfmt_mapinfoRegion&>(a), static_cast<const Cfmt_mapinfoRegion&>(b));
        break;
    case MIF_RECT: RectLike<Cfmt_mapinfoRect>(d, a, b); break;
    case MIF_ELLIPSE: RectLike<Cfmt_mapinfoEllipse>(d, a, b); break;
    case MIF_ROUNDRECT: {
        const auto& x = static_cast<const Cfmt_mapinfoRoundRect&>(a);
        const auto& y = static_cast<const Cfmt_mapinfoRoundRect&>(b);
        d.Node("corner1", x.corner1, y.corner1);
        d.Node("corner2", x.corner2, y.corner2);
        d.Pen(x.pen, y.pen);
        d.Brush(x.brush, y.brush);
        d.Num("radius", x.radius, y.radius);
        break;
    }
    case MIF_ARC: {
        const auto& x = static_cast<const Cfmt_mapinfoArc&>(a);
        const auto& y = static_cast<const Cfmt_mapinfoArc&>(b);
        d.Node("corner1", x.corner1, y.corner1);
        d.Node("corner2", x.corner2, y.corner2);
        d.Num("startAngle", x.startAngle, y.startAngle);
        d.Num("endAngle", x.endAngle, y.endAngle);
        d.Pen(x.pen, y.pen);
        break;
    }
    case MIF_TEXT: {
        const auto& x = static_cast<const Cfmt_mapinfoText&>(a);
        const auto& y = static_cast<const Cfmt_mapinfoText&>(b);
        d.Node("corner1", x.corner1, y.corner1);
        d.Node("corner2", x.corner2, y.corner2);
        d.Str("text", x.text, y.text);
        d.Num("spacing", x.spacing, y.spacing);
        d.Int("justify", x.justify, y.justify);
        d.Num("angle", x.angle, y.angle);
        d.Int("labelLine", x.labelLine, y.labelLine);
        d.Node("labelPoint", x.labelPoint, y.labelPoint);
        d.Font(x.font, y.font);
        break;
    }
    case MIF_MULTIPOINT:
        d.MultiPoint(static_cast<const Cfmt_mapinfoMultiPoint&>(a), static_cast<const Cfmt_mapinfoMultiPoint&>(b));
        break;
    case MIF_COLLECTION: {
        const auto& x = static_cast<const Cfmt_mapinfoCollection&>(a);
        const auto& y = static_cast<const Cfmt_mapinfoCollection&>(b);
        // Presence is compared first, as 0 or 1. Once these agree, a part found in x also exists
        // in y, so the dereferences below cannot meet a null pointer.
        d.Int("region part", x.region != nullptr, y.region != nullptr);
        d.Int("pline part", x.pline != nullptr, y.pline != nullptr);
        d.Int("multipoint part", x.multiPoint != nullptr, y.multiPoint != nullptr);
        if (d.result.empty() && x.region)
            d.Region(*x.region, *y.region);
        if (d.result.empty() && x.pline)
            d.Pline(*x.pline, *y.pline);
        if (d.result.empty() && x.multiPoint)
            d.MultiPoint(*x.multiPoint, *y.multiPoint);
        break;
    }
    // MIF_NONE and unknown types have no fields compared here; two such records of the same type
    // count as equal.
    default: break;
    }
    return d.result;
}
