/*
 * Builds the fixed content of a new drawing in a CDxfReader's model and writes such a model out as
 * DXF text. DxfInitModel comes first: it resets the model and fills header, classes, tables and
 * blocks. Entities then take their handles from DxfNextEntityHandle, and DxfWriteFile sends the
 * sections and the ready-made tail through CDxfOutput's buffer to the model's open file. One
 * counter in the model numbers tables, entries, blocks and entities, and the tail names some of
 * those numbers as fixed text, so the build order must not change.
 */
#include "DxfWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "DxfReader.h"

namespace {

bool In(int code, int low, int high) { return code >= low && code <= high; }

// Codes whose header value is a point, and the four variables that keep only x and y.
bool IsPointCode(int code)
{
    return In(code, 10, 18) || In(code, 110, 112) || code == 210 || In(code, 1010, 1013);
}

bool IsTwoDimensional(std::string_view name)
{
    return name == "$LIMMIN" || name == "$LIMMAX" || name == "$PLIMMAX" || name == "$PLIMMIN";
}

// A group list from rows of (code, number, text).
struct GroupRow {
    int code;
    double number;
    // Null when the row has no text; GroupsOf turns it into "", because a string_view cannot be
    // made from null. Rows with a text code ignore `number`, the others ignore `text`.
    const char* text;
};

std::vector<DXF_GROUP> GroupsOf(CDxfReader& model, std::initializer_list<GroupRow> rows)
{
    std::vector<DXF_GROUP> groups;
    groups.reserve(rows.size());
    for (const GroupRow& r : rows)
        groups.push_back(DxfMakeGroup(model, r.code, r.number, r.text ? r.text : ""));
    return groups;
}

// Handles of the fixed content: tables take counter + 1 and advance it by two, entries take
// the counter and advance it by one, blocks take two successive values.
std::string_view TakeTableHandle(CDxfReader& model)
{
    // The value skipped before each table is left for an object of the tail. From a counter of 0
    // the nine tables skip 0, 3, 5, 7, A, F, 12, 15 and 1A (hex), and apart from 0 each of these
    // is in DxfTailHandles. Another table or entry placed among them shifts the pattern and can
    // give two objects the same handle.
    const uint32_t handle = model.handleCounter + 1;
    model.handleCounter += 2;
    // The pool keeps the characters, since DxfHandleText returns a temporary that the view would
    // outlive.
    return model.texts.Add(DxfHandleText(handle));
}

std::string_view TakeEntryHandle(CDxfReader& model)
{
    return model.texts.Add(DxfHandleText(model.handleCounter++));
}

}  // namespace

// ---------------------------------------------------------------- codes and formatting

DxfCodeKind DxfKindOfCode(int code)
{
    // The ranges do not overlap, so the order of the tests is free. DxfMakeGroup picks the stored
    // type by this function and DxfWriteGroups the printed form, so a range moved here changes
    // both together. Code 0 falls in no range; the writer puts it out through Pair.
    if (In(code, 1, 9) || code == 100 || code == 102 || code == 105 || In(code, 300, 369) || In(code, 390, 399) ||
        In(code, 410, 419) || In(code, 430, 439) || In(code, 470, 1009))
        return DxfCodeKind::Text;
    if (In(code, 10, 59) || In(code, 110, 149) || In(code, 210, 239) || In(code, 460, 469) || In(code, 1010, 1059))
        return DxfCodeKind::Real;
    if (In(code, 60, 79) || In(code, 170, 179) || In(code, 270, 289) || In(code, 370, 389) || In(code, 400, 409) ||
        In(code, 1060, 1070))
        return DxfCodeKind::Int16;
    if (In(code, 90, 99) || In(code, 290, 299) || In(code, 420, 429) || In(code, 440, 449) || code == 1071)
        return DxfCodeKind::Int32;
    return DxfCodeKind::None;
}

std::string DxfFormatReal(double value)
{
    // Not a number a drawing can hold: written as 0 rather than as text no reader takes.
    if (value == 0.0 || !std::isfinite(value))
        return "0.";
    // The shortest digits that read back as the same double, with their decimal exponent.
    char buffer[64];
    // For 420 this gives "4.2e+02", which the lines below split into the digits "42" and the
    // exponent 2.
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<size_t>(done.ptr - buffer));
    const size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so the plus is stepped over.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    std::string out;
    if (mantissa.front() == '-') {
        out.push_back('-');
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const double magnitude = std::fabs(value);
    // Plain notation inside these bounds, exponent notation outside. 0.1 has exponent -1, so one
    // "0." before the digits is enough; anything smaller would need more zeros. Below 1e8 at most
    // eight digits stand before the point.
    if (magnitude >= 0.1 && magnitude < 1e8) {
        // exponent is -1 .. 7 here.
        if (exponent < 0) {
            out += "0.";
            out += digits;
        } else {
            // 420 has the digits "42" and three whole places, so one zero is added: "420.". 2.5
            // has "25" and one whole place: "2.5". The point is written even without a fraction.
            const size_t whole = static_cast<size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                out += digits;
                out.append(whole - digits.size(), '0');
                out.push_back('.');
            } else {
                out.append(digits, 0, whole);
                out.push_back('.');
                out.append(digits, whole, std::string::npos);
            }
        }
        return out;
    }
    // 0.05 becomes "5.e-002" and 150000000 becomes "1.5e+008": one digit before the point and at
    // least three in the exponent.
    out.push_back(digits[0]);
    out.push_back('.');
    out.append(digits, 1, std::string::npos);
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    std::string power = std::to_string(exponent < 0 ? -exponent : exponent);
    if (power.size() < 3)
        power.insert(0, 3 - power.size(), '0');
    out += power;
    return out;
}

std::string DxfFormatInt16(int64_t value)
{
    // Pads to six places on the left and cuts nothing, which is why DxfWriteFile can also use it
    // for the wider class flags.
    std::string text = std::to_string(value);
    if (text.size() < 6)
        text.insert(0, 6 - text.size(), ' ');
    return text;
}

std::string DxfFormatCode(int code)
{
    std::string text = std::to_string(code);
    if (text.size() < 3)
        text.insert(0, 3 - text.size(), ' ');
    return text;
}

std::string DxfHandleText(uint32_t handle)
{
    // Lower-case hex without leading zeros: 27 becomes "1b". A 32-bit handle needs at most eight
    // digits, so the buffer cannot run out.
    char buffer[16];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, handle, 16);
    return std::string(buffer, done.ptr);
}

DXF_GROUP DxfMakeGroup(CDxfReader& model, int code, double number, std::string_view text)
{
    const auto c = static_cast<uint16_t>(code);
    switch (DxfKindOfCode(code)) {
    case DxfCodeKind::Text:
        return model.texts.MakeText(c, text);
    case DxfCodeKind::Real:
        return DXF_GROUP::MakeReal(c, number);
    case DxfCodeKind::Int16:
        // The cast drops a fraction, and the number must fit the type: converting a double outside
        // its range is undefined.
        return DXF_GROUP::MakeInteger(c, DXF_VALUE_INT16, static_cast<int16_t>(number));
    case DxfCodeKind::Int32:
        return DXF_GROUP::MakeInteger(c, DXF_VALUE_INT32, static_cast<int32_t>(number));
    case DxfCodeKind::None:
        break;
    }
    DXF_GROUP g;
    g.code = c;
    return g;
}

// ---------------------------------------------------------------- output

CDxfOutput::CDxfOutput(int fd)
    : m_fd(fd)
    , m_buffer(64 * 1024)
{
}

void CDxfOutput::Put(std::string_view bytes)
{
    // Text longer than the free space goes in pieces, with a flush whenever the buffer is full, so
    // a value may be of any length.
    while (!bytes.empty()) {
        if (m_used == m_buffer.size())
            Flush();
        const size_t n = std::min(bytes.size(), m_buffer.size() - m_used);
        std::memcpy(m_buffer.data() + m_used, bytes.data(), n);
        m_used += n;
        bytes.remove_prefix(n);
    }
}

void CDxfOutput::Line(std::string_view text)
{
    Put(text);
    Put("\r\n");
}

void CDxfOutput::WriteOut(const char* data, size_t size)
{
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
    // broken off by a signal is repeated.
    while (size > 0) {
        const ssize_t n = m_fd >= 0 ? ::write(m_fd, data, size) : -1;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The first failure is kept, so a later one cannot hide its cause.
            if (!m_error)
                m_error = n < 0 && m_fd >= 0 ? errno : EIO;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
        m_written += static_cast<uint64_t>(n);
    }
}

int CDxfOutput::Flush()
{
    if (m_used > 0)
        WriteOut(m_buffer.data(), m_used);
    // Emptied even after a failure: Put needs free space to move on and would never end with a
    // full buffer.
    m_used = 0;
    return m_error ? 0 : 1;
}

// ---------------------------------------------------------------- the fixed content

DXF_HEADER_VARIABLE* DxfFindVariable(CDxfReader& model, std::string_view name)
{
    // The pointer returned leads into model.header and is void once DxfBuildHeader runs again or
    // the vector grows.
    for (DXF_HEADER_VARIABLE& v : model.header)
        if (v.name == name)
            return &v;
    return nullptr;
}

void DxfBuildHeader(CDxfReader& model)
{
    model.header.clear();
    const int count = std::min(model.variableCount, kDxfHeaderVariableCount);
    model.header.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const DXF_HEADER_DEFAULT& row = DXF_HEADER_DEFAULTS[i];
        DXF_HEADER_VARIABLE v;
        v.name = row.name;
        if (IsPointCode(row.code)) {
            // The same number goes to each axis: code 10 gives groups 10, 20 and 30, or just 10
            // and 20 for a two-dimensional variable.
            const int axes = IsTwoDimensional(row.name) ? 2 : 3;
            for (int a = 0; a < axes; ++a)
                v.groups.push_back(DXF_GROUP::MakeReal(static_cast<uint16_t>(row.code + 10 * a), row.number));
        } else {
            v.groups.push_back(DxfMakeGroup(model, row.code, row.number, row.text));
        }
        model.header.push_back(std::move(v));
    }
}

void DxfBuildClasses(CDxfReader& model)
{
    static constexpr struct {
        const char* record;
        const char* name;
        int32_t proxy, instances;
    } kClasses[] = {
        {"ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault", 0, 1},
        {"DICTIONARYVAR", "AcDbDictionaryVar", 0, 3},
        {"TABLESTYLE", "AcDbTableStyle", 4095, 1},
        {"MATERIAL", "AcDbMaterial", 1024, 3},
        {"VISUALSTYLE", "AcDbVisualStyle", 4095, 16},
    };
    model.classes.clear();
    for (const auto& k : kClasses) {
        DXF_CLASS c;
        c.recordName = k.record;
        c.className = k.name;
        c.appName = "ObjectDBX Classes";
        c.proxyFlags = k.proxy;
        // Here `flags` carries the instance count; DxfWriteFile puts it out under code 91.
        c.flags = k.instances;
        model.classes.push_back(c);
    }
}

void DxfBuildTables(CDxfReader& model)
{
    model.tables.clear();
    // Room for the nine tables below, so the references that `table` returns stay valid; a tenth
    // push could move them all.
    model.tables.reserve(9);
    auto table = [&](const char* name, int16_t count) -> DXF_TABLE& {
        DXF_TABLE t;
        t.name = name;
        t.handle = TakeTableHandle(model);
        t.owner = "0";
        t.subclass = "AcDbSymbolTable";
        t.maxEntries = count;
        model.tables.push_back(std::move(t));
        return model.tables.back();
    };
    auto entry = [&](DXF_TABLE& t, std::vector<DXF_GROUP> groups) {
        DXF_TABLE_ENTRY e;
        e.kind = t.name;
        // Handles follow the order of the calls, so an entry added in the middle renumbers
        // everything after it.
        e.handle = TakeEntryHandle(model);
        e.owner = t.handle;
        e.subclass = "AcDbSymbolTableRecord";
        e.groups = std::move(groups);
        t.entries.push_back(std::move(e));
    };

    DXF_TABLE& vport = table("VPORT", 1);
    entry(vport, GroupsOf(model, {{100, 0, "AcDbViewportTableRecord"}, {2, 0, "*Active"}, {70, 0, nullptr},
                                  {10, 0, nullptr}, {20, 0, nullptr}, {11, 1, nullptr}, {21, 1, nullptr},
                                  {12, 210, nullptr}, {22, 210, nullptr}, {13, 0, nullptr}, {23, 0, nullptr},
                                  {14, 10, nullptr}, {24, 10, nullptr}, {15, 10, nullptr}, {25, 10, nullptr},
                                  {16, 0, nullptr}, {26, 0, nullptr}, {36, 0, nullptr}, {17, 0, nullptr},
                                  {27, 0, nullptr}, {37, 0, nullptr}, {40, 420, nullptr}, {41, 1.8, nullptr},
                                  {42, 50, nullptr}, {43, 420, nullptr}, {44, 0, nullptr}, {50, 0, nullptr},
                                  {51, 0, nullptr}, {71, 0, nullptr}, {72, 1000, nullptr}, {73, 1, nullptr},
                                  {74, 3, nullptr}, {75, 0, nullptr}, {76, 0, nullptr}, {77, 0, nullptr},
                                  {78, 0, nullptr}, {281, 0, nullptr}, {65, 1, nullptr}, {110, 0, nullptr},
                                  {120, 0, nullptr}, {130, 0, nullptr}, {111, 1, nullptr}, {121, 0, nullptr},
                                  {131, 0, nullptr}, {112, 0, nullptr}, {122, 1, nullptr}, {132, 0, nullptr},
                                  {79, 0, nullptr}, {146, 0, nullptr}, {348, 0, "F5"}, {60, 2, nullptr},
                                  {61, 5, nullptr}, {292, 1, nullptr}, {282, 1, nullptr}, {141, 0, nullptr},
                                  {142, 0, nullptr}, {63, 250, nullptr}, {421, 3355443, nullptr}}));
    // Empty tables, yet part of the numbering: they take the handles 4 and 6 and leave 3 and 5 to
    // the tail.
    table("VIEW", 0);
    table("UCS", 0);
    DXF_TABLE& style = table("STYLE", 1);
    entry(style, GroupsOf(model, {{100, 0, "AcDbTextStyleTableRecord"}, {2, 0, "Standard"}, {70, 0, nullptr},
                                  {40, 0, nullptr}, {41, 1, nullptr}, {50, 0, nullptr}, {71, 0, nullptr},
                                  {42, 2.5, nullptr}, {3, 0, "txt"}, {4, 0, ""}}));
    DXF_TABLE& ltype = table("LTYPE", 3);
    for (const auto& [name, description] : {std::pair{"ByBlock", ""}, std::pair{"ByLayer", ""},
                                            std::pair{"Continuous", "Solid line"}})
        entry(ltype, GroupsOf(model, {{100, 0, "AcDbLinetypeTableRecord"}, {2, 0, name}, {70, 0, nullptr},
                                      {3, 0, description}, {72, 65, nullptr}, {73, 0, nullptr}, {40, 0, nullptr}}));
    DXF_TABLE& layer = table("LAYER", 1);
    // The layer points into the tail: 390 names the placeholder "F", 347 the material "EE". Both
    // must stay the handles used there.
    entry(layer, GroupsOf(model, {{100, 0, "AcDbLayerTableRecord"}, {2, 0, "0"}, {70, 0, nullptr}, {62, 7, nullptr},
                                  {6, 0, "Continuous"}, {370, -3, nullptr}, {390, 0, "F"}, {347, 0, "EE"}}));
    DXF_TABLE& dimstyle = table("DIMSTYLE", 1);
    entry(dimstyle,
          GroupsOf(model, {{100, 0, "AcDbDimStyleTableRecord"}, {2, 0, "ISO-25"}, {70, 0, nullptr}, {41, 2.5, nullptr},
                           {42, 0.625, nullptr}, {43, 3.75, nullptr}, {44, 1.25, nullptr}, {73, 0, nullptr},
                           {74, 0, nullptr}, {77, 1, nullptr}, {78, 8, nullptr}, {140, 2.5, nullptr},
                           {141, 2.5, nullptr}, {143, 0.4, nullptr}, {147, 0.625, nullptr}, {171, 3, nullptr},
                           {172, 1, nullptr}, {271, 2, nullptr}, {272, 2, nullptr}, {274, 3, nullptr},
                           {278, 44, nullptr}, {283, 0, nullptr}, {284, 8, nullptr}, {340, 0, ""}}));
    // The counter stands at 21 here, so the table gets 16 and its records 17, 18 and 19 in hex.
    // The tail's layouts name these three records by exactly these texts; an extra handle taken
    // earlier would tie the layouts to the wrong objects.
    DXF_TABLE& records = table("BLOCK_RECORD", 3);
    for (const char* name : {"*Model_Space", "*Paper_Space", "*Paper_Space0"})
        entry(records, GroupsOf(model, {{100, 0, "AcDbBlockTableRecord"}, {2, 0, name}, {340, 0, ""},
                                        {70, 0, nullptr}, {280, 1, nullptr}, {281, 0, nullptr}}));
    // Room for three application ids, two of them used.
    DXF_TABLE& appid = table("APPID", 3);
    for (const char* name : {"ACAD", "ACAD_PSEXT"})
        entry(appid, GroupsOf(model, {{100, 0, "AcDbRegAppTableRecord"}, {2, 0, name}, {70, 0, nullptr}}));
}

// Needs the tables already built: each block finds its owner by looking up its own name under code
// 2 in the BLOCK_RECORD entries. Without that table the owner is not set here.
void DxfBuildBlocks(CDxfReader& model)
{
    model.blocks.clear();
    const DXF_TABLE* records = nullptr;
    for (const DXF_TABLE& t : model.tables)
        if (t.name == "BLOCK_RECORD")
            records = &t;
    for (const char* name : {"*Model_Space", "*Paper_Space", "*Paper_Space0"}) {
        DXF_BLOCK b;
        // BLOCK and ENDBLK have a handle each. After DxfBuildTables the three blocks take 1e to 23
        // in hex, leaving the counter at 24.
        b.handle = model.texts.Add(DxfHandleText(model.handleCounter++));
        b.end.handle = model.texts.Add(DxfHandleText(model.handleCounter++));
        for (size_t i = 0; records && i < records->entries.size(); ++i)
            for (const DXF_GROUP& g : records->entries[i].groups)
                if (g.code == 2 && g.Text() == name)
                    b.owner = records->entries[i].handle;
        b.entitySubclass = b.end.entitySubclass = "AcDbEntity";
        b.layer = b.end.layer = "0";
        b.subclass = "AcDbBlockBegin";
        b.end.subclass = "AcDbBlockEnd";
        b.name = b.name2 = name;
        b.paperSpace = b.end.paperSpace = std::string_view(name) == "*Model_Space" ? 0 : 1;
        model.blocks.push_back(std::move(b));
    }
}

void DxfInitModel(CDxfReader& model)
{
    model.Reset();
    model.variableCount = kDxfHeaderVariableCount;
    // The tail's fixed handles fit only a count that starts at 0.
    model.handleCounter = 0;
    DxfBuildHeader(model);
    DxfBuildClasses(model);
    DxfBuildTables(model);
    DxfBuildBlocks(model);
    model.entities.clear();
}

uint32_t DxfNextEntityHandle(CDxfReader& model)
{
    const std::vector<uint32_t>& taken = DxfTailHandles();   // sorted
    // The counter moves on before it is used, so the first entity after DxfInitModel gets 25 in
    // hex. Values of the tail are passed over: after EB comes ED, since EC is a material there.
    do {
        ++model.handleCounter;
    } while (std::binary_search(taken.begin(), taken.end(), model.handleCounter));
    return model.handleCounter;
}

// ---------------------------------------------------------------- writing

int DxfWriteGroups(CDxfOutput& out, const std::vector<DXF_GROUP>& groups)
{
    // The kind is worked out from the code again, so a group must hold the value type that
    // DxfKindOfCode gives for its code, as those from DxfMakeGroup do.
    for (const DXF_GROUP& g : groups) {
        out.Code(g.code);
        switch (DxfKindOfCode(g.code)) {
        case DxfCodeKind::Text:
            out.Line(g.Text());
            break;
        case DxfCodeKind::Real:
            out.Line(DxfFormatReal(g.Real()));
            break;
        case DxfCodeKind::Int16:
            out.Line(DxfFormatInt16(static_cast<int16_t>(g.Integer())));
            break;
        case DxfCodeKind::Int32:
            out.Line(std::to_string(static_cast<int32_t>(g.Integer())));
            break;
        case DxfCodeKind::None:
            break;
        }
    }
    // Tells of a failure anywhere in this output so far; bytes still in the buffer have not been
    // tried yet.
    return out.Error() ? 0 : 1;
}

namespace {

void Pair(CDxfOutput& out, int code, std::string_view value)
{
    out.Code(code);
    out.Line(value);
}

void BeginSection(CDxfOutput& out, std::string_view name)
{
    Pair(out, 0, "SECTION");
    Pair(out, 2, name);
}

void EndSection(CDxfOutput& out) { Pair(out, 0, "ENDSEC"); }

// Optional groups are left out at their default: no 67 in model space, no 48 at a scale of 1, no
// 60 for a visibility of 0. Layer and colour are written in any case. The groups from the record's
// own list come last, after this common head.
void WriteEntity(CDxfOutput& out, const DXF_ENTITY& e)
{
    Pair(out, 0, e.name);
    Pair(out, 5, e.handle);
    Pair(out, 100, "AcDbEntity");
    if (e.paperSpace)
        Pair(out, 67, DxfFormatInt16(e.paperSpace));
    Pair(out, 8, e.layer);
    if (!e.linetype.empty())
        Pair(out, 6, e.linetype);
    Pair(out, 62, DxfFormatInt16(e.colour));
    if (e.linetypeScale != 1.0)
        Pair(out, 48, DxfFormatReal(e.linetypeScale));
    if (e.visibility)
        Pair(out, 60, DxfFormatInt16(e.visibility));
    DxfWriteGroups(out, e.groups);
}

// A BLOCK's or an ENDBLK's head, from its 0 to its second subclass marker.
void WriteBlockHead(CDxfOutput& out, std::string_view name, const DXF_BLOCK_HEAD& head, std::string_view owner)
{
    Pair(out, 0, name);
    Pair(out, 5, head.handle);
    Pair(out, 330, owner);
    Pair(out, 100, head.entitySubclass);
    if (head.paperSpace)
        Pair(out, 67, DxfFormatInt16(head.paperSpace));
    Pair(out, 8, head.layer);
    Pair(out, 100, head.subclass);
}

}  // namespace

int DxfWriteFile(CDxfReader& model, int* error)
{
    CDxfOutput out(model.File());

    BeginSection(out, "HEADER");
    for (const DXF_HEADER_VARIABLE& v : model.header) {
        Pair(out, 9, v.name);
        DxfWriteGroups(out, v.groups);
    }
    EndSection(out);

    BeginSection(out, "CLASSES");
    for (const DXF_CLASS& c : model.classes) {
        Pair(out, 0, "CLASS");
        Pair(out, 1, c.recordName);
        Pair(out, 2, c.className);
        Pair(out, 3, c.appName);
        Pair(out, 90, DxfFormatInt16(c.proxyFlags));
        Pair(out, 91, DxfFormatInt16(c.flags));
        Pair(out, 280, DxfFormatInt16(c.wasProxy));
        Pair(out, 281, DxfFormatInt16(c.isEntity));
    }
    EndSection(out);

    BeginSection(out, "TABLES");
    for (const DXF_TABLE& t : model.tables) {
        Pair(out, 0, "TABLE");
        Pair(out, 2, t.name);
        Pair(out, 5, t.handle);
        if (!t.xdictName.empty()) {
            Pair(out, 102, t.xdictName);
            Pair(out, 360, t.xdictHandle);
            Pair(out, 102, "}");
        }
        Pair(out, 330, t.owner);
        Pair(out, 100, t.subclass);
        Pair(out, 70, DxfFormatInt16(t.maxEntries));
        const bool dimstyle = t.name == "DIMSTYLE";
        if (dimstyle) {
            Pair(out, 100, "AcDbDimStyleTable");
            Pair(out, 71, DxfFormatInt16(1));
            Pair(out, 340, "");
        }
        for (const DXF_TABLE_ENTRY& e : t.entries) {
            Pair(out, 0, e.kind);
            // DIMSTYLE entries carry their handle under 105, as DXF uses 5 for something else
            // there.
            Pair(out, dimstyle ? 105 : 5, e.handle);
            Pair(out, 330, e.owner);
            Pair(out, 100, e.subclass);
            DxfWriteGroups(out, e.groups);
        }
        Pair(out, 0, "ENDTAB");
    }
    EndSection(out);

    BeginSection(out, "BLOCKS");
    for (const DXF_BLOCK& b : model.blocks) {
        WriteBlockHead(out, "BLOCK", b, b.owner);
        Pair(out, 2, b.name);
        Pair(out, 70, DxfFormatInt16(b.flags));
        for (int axis = 0; axis < 3; ++axis)
            Pair(out, 10 + 10 * axis, DxfFormatReal(b.base[axis]));
        Pair(out, 3, b.name2);
        Pair(out, 1, b.xrefPath);
        for (const DXF_ENTITY& e : b.entities)
            WriteEntity(out, e);
        WriteBlockHead(out, "ENDBLK", b.end, b.owner);
    }
    EndSection(out);

    BeginSection(out, "ENTITIES");
    for (const DXF_ENTITY& e : model.entities)
        WriteEntity(out, e);
    EndSection(out);

    // The tail holds the OBJECTS section and the end-of-file mark, so nothing may be written after
    // it.
    out.Put(DXF_TAIL_BLOCK);
    // The flush comes before the error is read, since the last bytes are tried only here; earlier
    // failures show up in the same result.
    const int ok = out.Flush();
    if (error)
        *error = out.Error();
    return ok;
}
