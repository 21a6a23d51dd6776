// The readers against ezdxf on drawings that ezdxf writes: every group, header variable,
// class, table and block equal to what ezdxf's tag loaders read; typed records equal to
// ezdxf's entities; texts in the right encoding; cut files reported broken and never hung;
// the same dump in a Russian locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DxfTestSupport.h"
#include "RequirePeers.h"

namespace {

// Each name here is also the stem of the fixture files. R12 is set apart in two places, the
// fixture list and the twin comparison, because the set holds no binary R12 drawing.
const char* const kVersions[] = {"R12", "R2000", "R2007", "R2010", "R2013", "R2018"};

// One drawing to read. The flag picks the reader class in ReadAndDump and ReadPart, the search in
// EndOfEntities and the last column of the checker's list, so it has to agree with the file's real
// form.
struct Fixture {
    std::string name;   // file name in the fixture folder
    bool binary;
};

// Builds 28 names: R12 gives two files, the five later versions three each (17 so far), the
// Cyrillic set adds two for each of its five versions, and the Latin drawing is the last one. A
// new fixture has to be added here before the checker, cutting and locale tests see it.
std::vector<Fixture> AllFixtures()
{
    std::vector<Fixture> all;
    for (const char* v : kVersions) {
        all.push_back({std::string(v) + ".dxf", false});
        all.push_back({std::string(v) + ".crlf.dxf", false});
        if (std::strcmp(v, "R12") != 0)
            all.push_back({std::string(v) + ".bin.dxf", true});
    }
    for (const char* v : {"R2000", "R2007", "R2010", "R2013", "R2018"}) {
        all.push_back({std::string("cyr_") + v + ".dxf", false});
        all.push_back({std::string("cyr_") + v + ".bin.dxf", true});
    }
    all.push_back({"latin_R2000.dxf", false});
    return all;
}

// Reads a fixture through ReadHeader and read document, as the plug-in does; the dump.
std::string ReadAndDump(const std::string& path, bool binary, int* result = nullptr)
{
    // The dump is made inside each branch because the reader lives only there. The header check is
    // an EXPECT since gtest's ASSERT macros cannot be used in a function that returns a value. The
    // caller gets the read's result through the optional pointer and judges it itself.
    int r = 0;
    std::string dump;
    if (binary) {
        CDXFBinaryFile reader;
        EXPECT_EQ(reader.ReadHeader(path.c_str()), 1) << path;
        r = reader.ReadDocument();
        dump = DumpJson(reader, r);
    } else {
        CDXFFile reader;
        EXPECT_EQ(reader.ReadHeader(path.c_str()), 1) << path;
        r = reader.ReadDocument();
        dump = DumpJson(reader, r);
    }
    if (result)
        *result = r;
    return dump;
}

// Holds the fixture folder found in SetUp and the checker's last output. CheckAll fills the
// output, so a test that searches it has to call CheckAll first.
class DxfPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        m_dir = FixtureDir(&why);
        // An empty folder name is the sign that the fixtures are not there, and the reason in why
        // goes into the message.
        if (m_dir.empty())
            OV_PEER_MISSING() << "no ezdxf fixtures: " << why;
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // Dumps every fixture and runs the checker over them with the given check.
    void CheckAll(const char* check)
    {
        // Declared before the loop so that the dumps and the list stay in scope until the checker
        // has run over them.
        ScratchDir scratch;
        std::string list;
        int n = 0;
        for (const Fixture& f : AllFixtures()) {
            // Starts at 0, the value for a broken read, so the check below passes only when
            // ReadAndDump really reports 1.
            int result = 0;
            const std::string dump = ReadAndDump(Path(f.name), f.binary, &result);
            EXPECT_EQ(result, 1) << f.name;
            // Dumps are numbered rather than named after their fixtures; the list ties each number
            // back to its drawing.
            const std::string json = scratch / (std::to_string(n++) + ".json");
            WriteFile(json, dump);
            // One line per fixture with four tab-separated fields: the check's name, the dump, the
            // drawing and its form. The checker thus gets all drawings in a single run instead of
            // being started 28 times.
            list += std::string(check) + "\t" + json + "\t" + Path(f.name) + "\t" + (f.binary ? "bin" : "text") + "\n";
        }
        WriteFile(scratch / "list", list);
        std::string output;
        EXPECT_EQ(RunPeerCheck("'" + (scratch / "list") + "'", output), 0) << output;
        // Kept for the caller, because the exit code says that nothing differed but not which
        // kinds of entity were compared.
        m_output = output;
    }

    std::string m_dir;
    std::string m_output;
};

TEST_F(DxfPeer, GroupsEqualEzdxfTagLoaders)
{
    CheckAll("groups");
}

TEST_F(DxfPeer, TypedRecordsEqualEzdxfEntities)
{
    // The search below puts a space before each kind, so that POLYLINE cannot stand in for LINE,
    // nor MTEXT for TEXT. Without it a kind missing from the fixtures could go unnoticed.
    CheckAll("typed");
    // Every kind of the table met in some fixture.
    for (const char* kind : {"LINE", "CIRCLE", "ELLIPSE", "LWPOLYLINE", "POLYLINE", "VERTEX", "TEXT", "MTEXT",
                             "INSERT", "SPLINE", "HATCH", "DIMENSION"})
        EXPECT_NE(m_output.find(std::string(" ") + kind), std::string::npos) << kind << "\n" << m_output;
}

// The text file, its CR LF twin and its binary twin give one drawing, apart from the widths of
// the binary reader's fixed fields.
TEST_F(DxfPeer, TwinsReadAlike)
{
    for (const char* v : kVersions) {
        CDXFFile lf, crlf;
        ASSERT_EQ(lf.ReadHeader(Path(std::string(v) + ".dxf").c_str()), 1);
        ASSERT_EQ(crlf.ReadHeader(Path(std::string(v) + ".crlf.dxf").c_str()), 1);
        EXPECT_EQ(lf.ReadDocument(), 1);
        EXPECT_EQ(crlf.ReadDocument(), 1);
        // Both dumps get the same literal result, so a difference can come only from what was
        // read. The line ends have to leave no trace, such as a carriage return at the end of a
        // text.
        EXPECT_EQ(DumpJson(lf, 1), DumpJson(crlf, 1)) << v;
        if (std::strcmp(v, "R12") == 0)
            continue;
        CDXFBinaryFile bin;
        ASSERT_EQ(bin.ReadHeader(Path(std::string(v) + ".bin.dxf").c_str()), 1);
        EXPECT_EQ(bin.ReadDocument(), 1);
        // The binary twin is compared by version, encoding and entities instead of by dump, since
        // its fixed-width fields may differ elsewhere. The sizes are asserted because the loop
        // below indexes both lists with one counter.
        ASSERT_EQ(bin.entities.size(), lf.entities.size()) << v;
        EXPECT_EQ(bin.version, lf.version);
        EXPECT_EQ(bin.Encoding(), lf.Encoding());
        for (size_t i = 0; i < lf.entities.size(); ++i) {
            const DXF_ENTITY& a = lf.entities[i];
            const DXF_ENTITY& b = bin.entities[i];
            ASSERT_EQ(a.name, b.name) << v << " entity " << i;
            // Asserted for the same reason as the entity count: the group loop reads b.groups at
            // a's index.
            ASSERT_EQ(a.groups.size(), b.groups.size()) << v << " " << a.name << " " << a.handle;
            for (size_t k = 0; k < a.groups.size(); ++k) {
                EXPECT_EQ(a.groups[k].code, b.groups[k].code);
                EXPECT_EQ(a.groups[k].type, b.groups[k].type) << v << " " << a.name << " group " << k;
                // The type decides which member of the group holds the value, so just that one is
                // compared. Reals are compared exactly: the decimal text has to parse to the very
                // double that the binary file stores.
                if (a.groups[k].type == DXF_VALUE_TEXT)
                    EXPECT_EQ(a.groups[k].Text(), b.groups[k].Text());
                else if (a.groups[k].type == DXF_VALUE_REAL)
                    EXPECT_EQ(a.groups[k].real, b.groups[k].real);
                else
                    EXPECT_EQ(a.groups[k].integer, b.groups[k].integer);
            }
        }
    }
}

TEST_F(DxfPeer, VersionsAndEncodings)
{
    // Up to R2000 the encoding depends on the drawing, so version 1015 appears with both CP1251
    // and CP1252. From R2007 (1021) on it is UTF-8 whatever the language.
    struct Case {
        const char* file;
        int version;
        const char* encoding;
    };
    const Case cases[] = {
        {"R12.dxf", 1009, "CP1252"},          {"R2000.dxf", 1015, "CP1252"},
        {"R2007.dxf", 1021, "UTF-8"},         {"R2010.bin.dxf", 1024, "UTF-8"},
        {"R2013.dxf", 1027, "UTF-8"},         {"R2018.bin.dxf", 1032, "UTF-8"},
        {"cyr_R2000.dxf", 1015, "CP1251"},    {"cyr_R2000.bin.dxf", 1015, "CP1251"},
        {"latin_R2000.dxf", 1015, "CP1252"},
    };
    for (const Case& c : cases) {
        const bool binary = std::string(c.file).find(".bin.") != std::string::npos;
        // Two owners, of which one is filled for each case; the base pointer lets the checks below
        // run on either reader. Both are declared outside the branches so that the reader outlives
        // them.
        std::unique_ptr<CDXFFile> text;
        std::unique_ptr<CDXFBinaryFile> bin;
        CDxfReader* reader;
        if (binary) {
            bin = std::make_unique<CDXFBinaryFile>();
            ASSERT_EQ(bin->ReadHeader(Path(c.file).c_str()), 1);
            reader = bin.get();
        } else {
            text = std::make_unique<CDXFFile>();
            ASSERT_EQ(text->ReadHeader(Path(c.file).c_str()), 1);
            reader = text.get();
        }
        // Known from ReadHeader already, and again after reading the whole header.
        EXPECT_EQ(reader->version, c.version) << c.file;
        EXPECT_EQ(reader->Encoding(), c.encoding) << c.file;
        // The encoding is checked on both sides of this call, because reading the document goes
        // through the header again and must not replace what ReadHeader found.
        EXPECT_EQ(reader->ReadDocument(), 1);
        EXPECT_EQ(reader->version, c.version) << c.file;
        EXPECT_EQ(reader->Encoding(), c.encoding) << c.file;
    }
}

// Windows-1251 text is kept as its bytes: the TEXT of the R2000 drawing holds "Привет" in
// Windows-1251, the R2018 one in UTF-8.
TEST_F(DxfPeer, TextsKeepTheFilesBytes)
{
    CDXFFile cp, utf;
    ASSERT_EQ(cp.ReadHeader(Path("cyr_R2000.dxf").c_str()), 1);
    ASSERT_EQ(utf.ReadHeader(Path("cyr_R2018.dxf").c_str()), 1);
    ASSERT_EQ(cp.ReadDocument(), 1);
    ASSERT_EQ(utf.ReadDocument(), 1);
    // Finds the first TEXT entity and builds its typed record; a drawing without one gives an
    // empty string, which fails the comparisons below.
    auto firstText = [](CDxfReader& r) -> std::string {
        for (const DXF_ENTITY& e : r.entities) {
            if (e.name != "TEXT")
                continue;
            // ReadObject takes its entity from this field, so it has to be set before the call.
            r.currentEntity = &e;
            auto* t = static_cast<DXF_TEXT_RECORD*>(r.ReadObject());
            // The text is copied before FreeObject, since the record belongs to the reader and the
            // pointer is dead after that call.
            std::string s = t ? t->text : "";
            r.FreeObject();
            return s;
        }
        return "";
    };
    // Six bytes, one for each letter. A reader that converted to UTF-8 would give twelve, as in
    // the next comparison.
    EXPECT_EQ(firstText(cp), "\xcf\xf0\xe8\xe2\xe5\xf2");
    EXPECT_EQ(firstText(utf), "Привет");
}

// Each reader keeps its own file's encoding, whichever opened last.
TEST_F(DxfPeer, TwoReadersKeepTheirEncodings)
{
    // The first pass opens the UTF-8 file first, the second pass the Windows-1251 one. An encoding
    // shared between readers would show the last opened file's value in one of them, whichever
    // order hides it in the other.
    for (int order = 0; order < 2; ++order) {
        CDXFFile utf, cp;
        if (order == 0) {
            ASSERT_EQ(utf.ReadHeader(Path("cyr_R2018.dxf").c_str()), 1);
            ASSERT_EQ(cp.ReadHeader(Path("cyr_R2000.dxf").c_str()), 1);
        } else {
            ASSERT_EQ(cp.ReadHeader(Path("cyr_R2000.dxf").c_str()), 1);
            ASSERT_EQ(utf.ReadHeader(Path("cyr_R2018.dxf").c_str()), 1);
        }
        EXPECT_EQ(utf.Encoding(), "UTF-8");
        EXPECT_EQ(cp.Encoding(), "CP1251");
        // The documents are read after both headers, so each read happens while another reader
        // with a different encoding is open.
        EXPECT_EQ(cp.ReadDocument(), 1);
        EXPECT_EQ(utf.ReadDocument(), 1);
        EXPECT_EQ(utf.Encoding(), "UTF-8");
        EXPECT_EQ(cp.Encoding(), "CP1251");
    }
    // A second reader that reads the file another one opened takes the version it is given.
    CDXFFile opener, second;
    ASSERT_EQ(opener.ReadHeader(Path("cyr_R2018.dxf").c_str()), 1);
    // This reader never calls ReadHeader, so the version has to be set before its encoding is
    // asked for and before it reads from the opener's file.
    second.SetVersion(opener.version);
    EXPECT_EQ(second.Encoding(), "UTF-8");
    EXPECT_EQ(second.ReadDocument(opener.File()), 1);
    EXPECT_EQ(second.Encoding(), "UTF-8");
    EXPECT_FALSE(second.entities.empty());
}

// Offset just past the end of the ENTITIES section: after its ENDSEC text (and, in binary
// files, its terminating zero).
size_t EndOfEntities(const std::string& bytes, bool binary)
{
    if (binary) {
        const std::string start("\x02\x00" "ENTITIES", 10);
        // The two bytes in front are group code 2 in little-endian order, so the match is a
        // section name and not the same word inside a text. The length is given because the
        // literal holds a zero, at which a plain C string would end.
        const size_t s = bytes.find(start);
        // Group code 0 as two bytes, the text and its terminating zero: 2 + 6 + 1 = 9 bytes. The
        // offset returned lies after that zero.
        const std::string end("\x00\x00" "ENDSEC\x00", 9);
        const size_t e = bytes.find(end, s);
        return e == std::string::npos ? std::string::npos : e + end.size();
    }
    size_t pos = bytes.find("\nENTITIES");
    // The first "  0" / "ENDSEC" pair after it.
    for (;;) {
        pos = bytes.find("ENDSEC", pos);
        if (pos == std::string::npos)
            return pos;
        // Steps back over two line breaks: the first ends the group code line, the second ends the
        // line before it. What lies between them is the group code that belongs to this text.
        const size_t lineStart = bytes.rfind('\n', pos - 1);
        const size_t codeStart = bytes.rfind('\n', lineStart - 1);
        const std::string code = bytes.substr(codeStart + 1, lineStart - codeStart - 1);
        // Accepts a code line such as "  0", with or without a carriage return. An ENDSEC that is
        // the value of another code, say "  1", is passed over and the search goes on behind it.
        if (code.find('0') != std::string::npos && code.find_first_not_of(" 0\r") == std::string::npos)
            return pos + 6;
        pos += 6;
    }
}

// What a read gave, in short: the count of every kind of record and of the groups.
std::string Summary(const CDxfReader& r, int result)
{
    // Groups are summed over header variables, table entries, block entities and entities, with
    // the application groups of the last three. Classes and blocks add to the counts of records
    // but not to this sum.
    size_t groups = 0, entries = 0, blockEntities = 0;
    for (const DXF_HEADER_VARIABLE& v : r.header)
        groups += v.groups.size();
    for (const DXF_TABLE& t : r.tables)
        for (const DXF_TABLE_ENTRY& e : t.entries) {
            ++entries;
            groups += e.groups.size() + e.app.groups.size();
        }
    for (const DXF_BLOCK& b : r.blocks)
        for (const DXF_ENTITY& e : b.entities) {
            ++blockEntities;
            groups += e.groups.size() + e.app.groups.size();
        }
    for (const DXF_ENTITY& e : r.entities)
        groups += e.groups.size() + e.app.groups.size();
    // The string has to begin with "result N,", because the test of cut files looks for that
    // prefix.
    return "result " + std::to_string(result) + ", header " + std::to_string(r.header.size()) + ", classes " +
           std::to_string(r.classes.size()) + ", entries " + std::to_string(entries) + ", blocks " +
           std::to_string(r.blocks.size()) + " with " + std::to_string(blockEntities) + " entities, entities " +
           std::to_string(r.entities.size()) + ", groups " + std::to_string(groups) + ", version " +
           std::to_string(r.version) + " " + r.Encoding();
}

// Uses a new reader for each part, so nothing from an earlier cut can fill gaps in a later one.
std::string ReadPart(const std::string& bytes, bool binary)
{
    if (binary) {
        CDXFBinaryFile r;
        const int result = ReadBinary(r, bytes);
        return Summary(r, result);
    }
    CDXFFile r;
    const int result = ReadText(r, bytes);
    return Summary(r, result);
}

TEST_F(DxfPeer, CutFilesAreBrokenBeforeTheEndOfEntities)
{
    for (const Fixture& f : AllFixtures()) {
        const std::string bytes = ReadFile(Path(f.name));
        const size_t end = EndOfEntities(bytes, f.binary);
        ASSERT_NE(end, std::string::npos) << f.name;
        const std::string whole = ReadPart(bytes, f.binary);
        // The uncut drawing has to read as complete first, since its summary is the measure for
        // the cuts that lie behind the entities.
        ASSERT_EQ(whole.rfind("result 1,", 0), 0u) << f.name << ": " << whole;
        // 31 cuts spread evenly over the file: with 3200 bytes they fall at 100, 200 and so on up
        // to 3100. The two added after them test the exact boundary, where the cut at end - 1
        // loses the last letter of ENDSEC or, in a binary file, its closing zero.
        std::vector<size_t> cuts;
        for (int k = 1; k < 32; ++k)
            cuts.push_back(bytes.size() * k / 32);
        // Right at the end of the entities, and one byte before.
        cuts.push_back(end);
        cuts.push_back(end - 1);
        for (size_t cut : cuts) {
            const std::string part = ReadPart(bytes.substr(0, cut), f.binary);
            // A cut at or behind the boundary must give the whole drawing's summary. A file that
            // stops right after the entities, without an end-of-file mark, therefore still counts
            // as complete.
            if (cut < end)
                EXPECT_EQ(part.rfind("result 0,", 0), 0u) << f.name << " cut at " << cut << " of " << bytes.size();
            else
                EXPECT_EQ(part, whole) << f.name << " cut at " << cut;
        }
    }
}

TEST_F(DxfPeer, RussianLocaleReadsAlike)
{
    // Copied into a string at once, because the next setlocale call may overwrite the buffer that
    // the returned pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::vector<std::string> inC;
    const std::vector<Fixture> all = AllFixtures();
    // The baseline is taken in the C locale and not in the one the process started with, which
    // could already write decimals with a comma.
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    for (const Fixture& f : all)
        inC.push_back(ReadAndDump(Path(f.name), f.binary));
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) {
        // The old locale is put back before the missing locale is reported, so later tests in this
        // process do not run in the C locale.
        std::setlocale(LC_ALL, previous.c_str());
        OV_PEER_MISSING() << "no ru_RU.UTF-8 locale";
    }
    // The Russian locale uses a decimal comma. Number parsing that followed the locale would stop
    // "0.5" at the point and give 0, and such a value would differ from the dump made in C.
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(ReadAndDump(Path(all[i].name), all[i].binary), inC[i]) << all[i].name;
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
