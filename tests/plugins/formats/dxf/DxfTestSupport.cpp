/*
 * Builds DXF inputs for reader tests and turns what a reader parsed into comparable text. Text
 * drawings come from code and value pairs, binary ones from chained calls, and both can reach a
 * reader as a memory buffer. The dump walks the drawing through a small JSON writer whose single
 * comma flag serves all nesting depths, so opens and closes must pair up. Entities pass through
 * the reader's current-entity slot to get their typed record, so the reader cannot be const. A
 * Python script makes the fixtures under a file lock, and they are reused until its text changes.
 */
#include "DxfTestSupport.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

ScratchDir::ScratchDir()
{
    // mkdtemp replaces the six X characters in place, so the pattern has to be a string that can
    // be written to. If it fails, m_path stays empty and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "ov_dxf_XXXXXX").string();
    if (mkdtemp(pattern.data()))
        m_path = pattern;
}

ScratchDir::~ScratchDir()
{
    if (!m_path.empty()) {
        // The error code overload reports a failed removal here instead of throwing, which a
        // destructor must not do.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

// The length comes from the string, so NUL bytes inside it are written too. An older file at the
// path is emptied first.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string. FixtureDir relies on this for a stamp
// that does not exist yet.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns -1 both when the pipe cannot be opened, which leaves output untouched, and when the
// shell was ended by a signal. In a list such as "a; b" the appended redirection covers only b.
int RunShell(const std::string& command, std::string* output)
{
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    // Reading to the end comes before pclose: closing the pipe early could end a child that is
    // still writing, with SIGPIPE, and change its status.
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, n);
    const int status = ::pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Three is a minimum width, not a limit: 10 becomes " 10" and 1234 stays "1234". An empty value
// still takes a line of its own, so codes and values stay in step.
std::string TextDxf(const Groups& groups, const std::string& lineEnd)
{
    std::string out;
    char code[16];
    for (const auto& [c, value] : groups) {
        std::snprintf(code, sizeof(code), "%3d", c);
        out += code + lineEnd + value + lineEnd;
    }
    return out;
}

std::string TextDrawing(const Groups& entities, const std::string& version)
{
    Groups all = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, version}, {0, "ENDSEC"},
                  {0, "SECTION"}, {2, "ENTITIES"}};
    all.insert(all.end(), entities.begin(), entities.end());
    all.push_back({0, "ENDSEC"});
    all.push_back({0, "EOF"});
    return TextDxf(all);
}

BinaryDxf::BinaryDxf()
{
    // The length is given because the 21 bytes are 18 characters of text, CR, LF and 0x1A; the
    // closing NUL is added on its own, which makes a sentinel of 22 bytes.
    m_bytes.assign("AutoCAD Binary DXF\r\n\x1a", 21);
    m_bytes.push_back('\0');
}

// Writes the code as two bytes, low byte first: 1001 is 0x03E9 and goes out as E9 03. The typed
// calls go through here before adding their value.
BinaryDxf& BinaryDxf::Code(int code)
{
    m_bytes.push_back(static_cast<char>(code & 0xFF));
    m_bytes.push_back(static_cast<char>((code >> 8) & 0xFF));
    return *this;
}

BinaryDxf& BinaryDxf::Raw(const std::string& bytes)
{
    m_bytes += bytes;
    return *this;
}

BinaryDxf& BinaryDxf::Text(int code, const std::string& text)
{
    Code(code);
    m_bytes += text;
    m_bytes.push_back('\0');
    return *this;
}

// The eight bytes are copied in the order of the host, which agrees with the low-byte-first order
// of Code on little-endian machines. Int16 and Int32 work the same way.
BinaryDxf& BinaryDxf::Real(int code, double value)
{
    Code(code);
    char b[8];
    std::memcpy(b, &value, 8);
    m_bytes.append(b, 8);
    return *this;
}

BinaryDxf& BinaryDxf::Int16(int code, int16_t value)
{
    Code(code);
    char b[2];
    std::memcpy(b, &value, 2);
    m_bytes.append(b, 2);
    return *this;
}

BinaryDxf& BinaryDxf::Int32(int code, int32_t value)
{
    Code(code);
    char b[4];
    std::memcpy(b, &value, 4);
    m_bytes.append(b, 4);
    return *this;
}

BinaryDxf& BinaryDxf::Byte(int code, uint8_t value)
{
    Code(code);
    m_bytes.push_back(static_cast<char>(value));
    return *this;
}

// One byte holds the length, so a chunk can carry at most 255 bytes; a longer value has to be
// split over several groups.
BinaryDxf& BinaryDxf::Chunk(int code, const std::string& bytes)
{
    Code(code);
    m_bytes.push_back(static_cast<char>(bytes.size()));
    m_bytes += bytes;
    return *this;
}

int ReadText(CDXFFile& reader, const std::string& bytes)
{
    return reader.ReadDocument(bytes.data(), bytes.size());
}

int ReadBinary(CDXFBinaryFile& reader, const std::string& bytes)
{
    return reader.ReadDocument(bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------------------------
// JSON

namespace {

// m_first means that the next value needs no comma. One flag is enough for any depth: Open sets it
// for the new container, and Close clears it, because the container just closed is itself a member
// of the one around it.
class Json {
public:
    std::string out;

    void Text(std::string_view s)
    {
        out += '"';
        for (unsigned char c : s) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c >= 0x7F) {
                // One code point per byte: the checker reads the bytes back as Latin-1.
                char b[8];
                std::snprintf(b, sizeof(b), "\\u%04x", c);
                out += b;
            } else {
                out += static_cast<char>(c);
            }
        }
        out += '"';
    }
    void Number(double v)
    {
        if (std::isnan(v)) {
            out += "NaN";
        } else if (std::isinf(v)) {
            out += v > 0 ? "Infinity" : "-Infinity";
        } else {
            char b[64];
            // to_chars gives the shortest text that reads back as the same double, in any locale.
            // So 0.1 stays 0.1, 1e22 keeps its exponent form, and 3 comes out as "3" and gets its
            // ".0" below.
            auto [p, ec] = std::to_chars(b, b + sizeof(b), v);
            out.append(b, p);
            // Keep floats floats, so the checker sees the type.
            if (std::string_view(b, static_cast<size_t>(p - b)).find_first_of(".eEn") == std::string_view::npos)
                out += ".0";
        }
    }
    void Integer(int64_t v) { out += std::to_string(v); }
    void Key(const char* k)
    {
        Comma();
        Text(k);
        out += ':';
        m_first = true;   // the value follows without a comma
    }
    void Open(char c)
    {
        Comma();
        out += c;
        m_first = true;
    }
    void Close(char c)
    {
        out += c;
        m_first = false;
    }
    // Before a value: a comma unless it is the first of its container or follows a key.
    void Comma()
    {
        if (!m_first)
            out += ',';
        m_first = false;
    }
    void Value(std::string_view s)
    {
        Comma();
        Text(s);
    }
    void Value(double v)
    {
        Comma();
        Number(v);
    }
    // Integers need a method with its own name: passed to Value, 5 would convert to double and
    // print as 5.0.
    void Int(int64_t v)
    {
        Comma();
        Integer(v);
    }
    // The branch is chosen at compile time from the field's type. What is neither a string, a
    // string view nor a floating type must convert to int64_t, or the call does not compile.
    template <class T>
    void Field(const char* k, const T& v)
    {
        Key(k);
        m_first = true;
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>)
            Value(std::string_view(v));
        else if constexpr (std::is_floating_point_v<T>)
            Value(static_cast<double>(v));
        else
            Int(static_cast<int64_t>(v));
    }
    void Point(const char* k, const DXF_POINT& p)
    {
        Key(k);
        Open('[');
        Value(p.x);
        Value(p.y);
        Value(p.z);
        Close(']');
    }

private:
    bool m_first = true;
};

// A group becomes a triple of code, type letter and value, so 10 with 1.5 gives [10,"r",1.5]. With
// skipSynthetic the walk starts at the second group.
void DumpGroups(Json& j, const char* key, const std::vector<DXF_GROUP>& groups, bool skipSynthetic = false)
{
    j.Key(key);
    j.Open('[');
    for (size_t i = skipSynthetic ? 1 : 0; i < groups.size(); ++i) {
        const DXF_GROUP& g = groups[i];
        j.Open('[');
        j.Int(g.code);
        switch (g.type) {
        case DXF_VALUE_TEXT:
            j.Value("t");
            j.Value(g.Text());
            break;
        case DXF_VALUE_REAL:
            j.Value("r");
            j.Value(g.real);
            break;
        // Integers of all widths share the letter i, so the dump does not show whether a value was
        // held in 16, 32 or 64 bits.
        default:
            j.Value("i");
            j.Int(g.integer);
            break;
        }
        j.Close(']');
    }
    j.Close(']');
}

void DumpApp(Json& j, const DXF_APP_GROUP& app)
{
    j.Key("app");
    j.Open('{');
    j.Field("name", app.name);
    DumpGroups(j, "groups", app.groups);
    j.Close('}');
}

void DumpPoints(Json& j, const char* key, const std::vector<DXF_POINT>& points)
{
    j.Key(key);
    j.Open('[');
    for (const DXF_POINT& p : points) {
        j.Open('[');
        j.Value(p.x);
        j.Value(p.y);
        j.Value(p.z);
        j.Close(']');
    }
    j.Close(']');
}

// record.kind alone decides the cast, so it has to match the real type of the record: the casts
// are static and nothing checks them. A kind without a case is dumped as its kind only.
void DumpRecord(Json& j, const DXF_RECORD& record)
{
    j.Key("record");
    j.Open('{');
    j.Field("kind", record.kind);
    switch (record.kind) {
    case DXF_KIND_LINE: {
        const auto& r = static_cast<const DXF_LINE_RECORD&>(record);
        j.Point("start", r.start);
        j.Point("end", r.end);
        j.Field("thickness", r.thickness);
        break;
    }
    case DXF_KIND_CIRCLE: {
        const auto& r = static_cast<const DXF_CIRCLE_RECORD&>(record);
        j.Point("center", r.centre);
        j.Field("radius", r.radius);
        j.Field("thickness", r.thickness);
        break;
    }
    case DXF_KIND_ELLIPSE: {
        const auto& r = static_cast<const DXF_ELLIPSE_RECORD&>(record);
        j.Point("center", r.centre);
        j.Point("major_axis", r.majorAxis);
        j.Field("ratio", r.ratio);
        j.Field("start_param", r.startParam);
        j.Field("end_param", r.endParam);
        break;
    }
    case DXF_KIND_LWPOLYLINE: {
        const auto& r = static_cast<const DXF_LWPOLYLINE_RECORD&>(record);
        // The stored count is written beside the points and not taken from their number, so a
        // difference between the two shows up. Splines do the same for knots, control points and
        // fit points.
        j.Field("count", r.vertexCount);
        DumpPoints(j, "points", r.vertices);
        j.Field("elevation", r.elevation);
        j.Field("flags", r.flags);
        j.Field("thickness", r.thickness);
        break;
    }
    case DXF_KIND_POLYLINE: {
        const auto& r = static_cast<const DXF_POLYLINE_RECORD&>(record);
        j.Field("flags", r.flags);
        break;
    }
    case DXF_KIND_VERTEX: {
        const auto& r = static_cast<const DXF_VERTEX_RECORD&>(record);
        j.Point("location", r.location);
        break;
    }
    case DXF_KIND_TEXT: {
        const auto& r = static_cast<const DXF_TEXT_RECORD&>(record);
        j.Point("insert", r.firstAlignment);
        j.Field("height", r.height);
        j.Field("rotation", r.rotation);
        j.Field("halign", r.hJustify);
        j.Field("valign", r.vJustify);
        j.Field("text", r.text);
        j.Field("thickness", r.thickness);
        break;
    }
    case DXF_KIND_MTEXT: {
        const auto& r = static_cast<const DXF_MTEXT_RECORD&>(record);
        j.Point("insert", r.insertion);
        j.Field("text", r.text);
        j.Field("attachment_point", r.attachment);
        j.Point("text_direction", r.xDirection);
        j.Field("rotation", r.rotation);
        break;
    }
    case DXF_KIND_INSERT: {
        const auto& r = static_cast<const DXF_INSERT_RECORD&>(record);
        j.Field("name", r.blockName);
        j.Point("insert", r.insertion);
        j.Field("xscale", r.scaleX);
        j.Field("yscale", r.scaleY);
        j.Field("zscale", r.scaleZ);
        j.Field("rotation", r.rotation);
        break;
    }
    case DXF_KIND_SPLINE: {
        const auto& r = static_cast<const DXF_SPLINE_RECORD&>(record);
        j.Key("knots");
        j.Open('[');
        for (double k : r.knots)
            j.Value(k);
        j.Close(']');
        j.Field("knot_count", r.knotCount);
        j.Field("weight", r.weight);
        DumpPoints(j, "control_points", r.controls);
        j.Field("control_count", r.controlCount);
        DumpPoints(j, "fit_points", r.fits);
        j.Field("fit_count", r.fitCount);
        break;
    }
    case DXF_KIND_HATCH: {
        const auto& r = static_cast<const DXF_HATCH_RECORD&>(record);
        j.Point("elevation", r.elevation);
        j.Field("path_count", r.pathCount);
        j.Field("paths", static_cast<int64_t>(r.paths.size()));
        j.Field("g450", r.gradient450);
        j.Field("g451", r.gradient451);
        j.Field("g452", r.gradient452);
        j.Field("g453", r.gradient453);
        break;
    }
    case DXF_KIND_DIMENSION: {
        const auto& r = static_cast<const DXF_DIMENSION_RECORD&>(record);
        j.Point("defpoint", r.defPoint);
        j.Point("text_midpoint", r.textMidpoint);
        j.Field("subtype", r.subtype);
        j.Point("aligned13", r.aligned13);
        j.Point("aligned14", r.aligned14);
        j.Point("diametric15", r.diametric15);
        j.Point("angular13", r.angular13);
        j.Point("angular14", r.angular14);
        j.Point("angular15", r.angular15);
        j.Point("arc16", r.arc16);
        break;
    }
    default: break;
    }
    j.Close('}');
}

void DumpEntity(Json& j, CDxfReader& reader, const DXF_ENTITY& e)
{
    j.Open('{');
    j.Field("name", e.name);
    j.Field("handle", e.handle);
    j.Field("owner", e.owner);
    DumpApp(j, e.app);
    j.Field("subclass", e.subclass);
    j.Field("paperSpace", e.paperSpace);
    j.Field("layoutName", e.layoutName);
    j.Field("layer", e.layer);
    j.Field("linetype", e.linetype);
    j.Field("material", e.material);
    j.Field("colour", e.colour);
    j.Field("lineweight", e.lineweight);
    j.Field("linetypeScale", e.linetypeScale);
    j.Field("visibility", e.visibility);
    j.Field("proxySize", e.proxySize);
    j.Field("proxyData", e.proxyData);
    j.Field("trueColour", e.trueColour);
    j.Field("colourName", e.colourName);
    j.Field("transparency", e.transparency);
    j.Field("shadowMode", e.shadowMode);
    // A leading 62 held as a real marks the colour group that the reader adds itself. It is
    // reported through the flag and left out of the list, so the list can be compared with the
    // groups of the file.
    const bool synthetic = !e.groups.empty() && e.groups[0].code == 62 && e.groups[0].type == DXF_VALUE_REAL;
    j.Field("synthetic", synthetic ? 1 : 0);
    DumpGroups(j, "groups", e.groups, synthetic);
    // ReadObject takes no argument and works on currentEntity, so that is set first. FreeObject
    // follows whether or not a record came back, and the slot is cleared so that it does not keep
    // pointing at this entity.
    reader.currentEntity = &e;
    if (const auto* record = static_cast<const DXF_RECORD*>(reader.ReadObject()))
        DumpRecord(j, *record);
    reader.FreeObject();
    reader.currentEntity = nullptr;
    j.Close('}');
}

}  // namespace

// readResult is written as given and decides nothing here, so a drawing that was read only in part
// can be dumped as well.
std::string DumpJson(CDxfReader& reader, int readResult)
{
    Json j;
    j.Open('{');
    j.Field("result", readResult);
    j.Field("version", reader.version);
    j.Field("encoding", reader.Encoding());
    j.Key("header");
    j.Open('[');
    // Variables, tables and blocks are arrays and not objects keyed by name: file order is kept,
    // and a repeated name does not hide the earlier one.
    for (const DXF_HEADER_VARIABLE& v : reader.header) {
        j.Open('{');
        j.Field("name", v.name);
        DumpGroups(j, "groups", v.groups);
        j.Close('}');
    }
    j.Close(']');
    j.Key("classes");
    j.Open('[');
    for (const DXF_CLASS& c : reader.classes) {
        j.Open('{');
        j.Field("record", c.recordName);
        j.Field("class", c.className);
        j.Field("app", c.appName);
        j.Field("flags", c.flags);
        j.Field("wasProxy", c.wasProxy);
        j.Field("isEntity", c.isEntity);
        j.Close('}');
    }
    j.Close(']');
    j.Field("hasTables", reader.tables.empty() ? 0 : 1);
    j.Key("tables");
    j.Open('[');
    for (const DXF_TABLE& t : reader.tables) {
        j.Open('{');
        j.Field("name", t.name);
        j.Field("handle", t.handle);
        j.Field("xdictName", t.xdictName);
        j.Field("xdictHandle", t.xdictHandle);
        j.Field("owner", t.owner);
        j.Field("subclass", t.subclass);
        j.Field("maxEntries", t.maxEntries);
        j.Key("entries");
        j.Open('[');
        for (const DXF_TABLE_ENTRY& e : t.entries) {
            j.Open('{');
            j.Field("kind", e.kind);
            j.Field("handle", e.handle);
            DumpApp(j, e.app);
            j.Field("owner", e.owner);
            j.Field("subclass", e.subclass);
            DumpGroups(j, "groups", e.groups);
            j.Close('}');
        }
        j.Close(']');
        j.Close('}');
    }
    j.Close(']');
    j.Key("blocks");
    j.Open('[');
    for (const DXF_BLOCK& b : reader.blocks) {
        j.Open('{');
        j.Field("handle", b.handle);
        DumpApp(j, b.app);
        j.Field("owner", b.owner);
        j.Field("entitySubclass", b.entitySubclass);
        j.Field("paperSpace", b.paperSpace);
        j.Field("layer", b.layer);
        j.Field("blockSubclass", b.subclass);
        j.Field("name", b.name);
        j.Field("flags", b.flags);
        j.Point("base", DXF_POINT{b.base[0], b.base[1], b.base[2]});
        j.Field("name2", b.name2);
        j.Field("xrefPath", b.xrefPath);
        j.Field("description", b.description);
        j.Key("entities");
        j.Open('[');
        for (const DXF_ENTITY& e : b.entities)
            DumpEntity(j, reader, e);
        j.Close(']');
        j.Field("endHandle", b.end.handle);
        j.Field("endEntitySubclass", b.end.entitySubclass);
        j.Field("endPaperSpace", b.end.paperSpace);
        j.Field("endLayer", b.end.layer);
        j.Field("endSubclass", b.end.subclass);
        j.Close('}');
    }
    j.Close(']');
    j.Key("entities");
    j.Open('[');
    for (const DXF_ENTITY& e : reader.entities)
        DumpEntity(j, reader, e);
    j.Close(']');
    j.Close('}');
    return j.out;
}

// ---------------------------------------------------------------------------------------------
// Fixtures

namespace {

std::string SourceDir() { return OV_TEST_SOURCE_DIR; }

}  // namespace

const std::string& FixtureDir(std::string* why)
{
    // reason is declared ahead of dir because the lambda that sets up dir writes to it. Both are
    // static, so the work is done once per process and later calls return the same answer, a
    // failure included.
    static std::string reason;
    static const std::string dir = []() -> std::string {
        const std::string folder = std::string(OV_TEST_BINARY_DIR) + "/dxf_fixtures";
        const std::string script = SourceDir() + "/make_fixtures.py";
        const std::string stamp = folder + "/stamp";
        const std::string wanted = ReadFile(script);
        // Tests run in parallel processes: one makes the fixtures while the others wait.
        const int lock = ::open((std::string(OV_TEST_BINARY_DIR) + "/dxf_fixtures.lock").c_str(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock < 0) {
            reason = "cannot create the lock file";
            return "";
        }
        ::flock(lock, LOCK_EX);
        std::string result = folder;
        // The stamp holds the whole text of the script, so an edit to the script makes the
        // fixtures anew. It is read only once the lock is held: a process that waited then finds
        // the finished stamp and skips the work.
        if (ReadFile(stamp) != wanted) {
            std::error_code ec;
            // Clearing the folder first keeps files that an earlier script wrote from staying
            // among the new ones.
            std::filesystem::remove_all(folder, ec);
            std::string output;
            if (RunShell("/usr/bin/python3 '" + script + "' '" + folder + "'", &output) != 0) {
                reason = "make_fixtures.py failed: " + output;
                result.clear();
            } else {
                // Written last and only on success: after a failure there is no matching stamp, so
                // the next process tries again.
                WriteFile(stamp, wanted);
            }
        }
        ::flock(lock, LOCK_UN);
        ::close(lock);
        return result;
    }();
    if (why)
        *why = reason;
    return dir;
}

// The arguments are pasted in without quotes so that one string can hold several; a path with
// blanks in it must be quoted by the caller.
int RunScript(const std::string& script, const std::string& arguments, std::string& output)
{
    return RunShell("/usr/bin/python3 '" + SourceDir() + "/" + script + "' " + arguments, &output);
}

int RunPeerCheck(const std::string& arguments, std::string& output)
{
    return RunScript("dxf_peer.py", arguments, output);
}

// Searches the drawing's own entities before those of blocks, and the first match wins. The
// pointer leads into the reader's data, so it is good only until the reader is reset or reads
// again.
const DXF_ENTITY* EntityWithHandle(const CDxfReader& reader, std::string_view handle)
{
    for (const DXF_ENTITY& e : reader.entities)
        if (e.handle == handle)
            return &e;
    for (const DXF_BLOCK& b : reader.blocks)
        for (const DXF_ENTITY& e : b.entities)
            if (e.handle == handle)
                return &e;
    return nullptr;
}

int OpenDescriptorsOf(const std::string& path)
{
    std::error_code ec;
    // The links under /proc/self/fd hold resolved paths, so the path is resolved as well before
    // comparing. A file that does not exist gives 0.
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec)
        return 0;
    int n = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        // A descriptor may be gone by the time its link is read; the error is then taken here, and
        // the empty path matches nothing.
        std::error_code linkError;
        if (std::filesystem::read_symlink(fd.path(), linkError) == target)
            ++n;
    }
    return n;
}
