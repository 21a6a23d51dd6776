#include "DxfReader.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "DxfGroupReader.h"
#include "DxfInput.h"
#include "platform/Numbers.h"

namespace {

// The binary DXF sentinel's length: the reader starts after it.
constexpr int64_t kSentinelSize = 22;

constexpr std::array<std::string_view, 9> kTableKinds = {"APPID", "BLOCK_RECORD", "DIMSTYLE", "LAYER", "LTYPE",
                                                         "STYLE", "UCS",          "VIEW",     "VPORT"};

bool IsTableKind(std::string_view kind)
{
    for (std::string_view k : kTableKinds)
        if (k == kind)
            return true;
    return false;
}

bool Is(const DXF_GROUP& g, int code, std::string_view text) { return g.code == code && g.Text() == text; }

// The section parser: one pass over the groups of a file, filling the reader's roots. Text and
// binary files differ only in their group source and in the widths of the fixed fields.
class SectionParser {
public:
    SectionParser(CDxfReader& reader, CDxfGroupReader& groups, bool binary)
        : m_r(reader), m_groups(groups), m_binary(binary),
          m_w(binary ? DxfFieldWidths::Binary() : DxfFieldWidths::Text())
    {
    }

    int Run();
    // What the parser expected where a whole group stood but the file did not go on as it
    // must (a broken group is the group reader's to tell).
    std::string expected;

private:
    enum class End { Section, Broken };

    bool Next(DXF_GROUP& g) { return m_groups.Next(g); }
    // A kept copy of a group (its text in the reader's pool).
    DXF_GROUP Keep(const DXF_GROUP& g) { return g.type == DXF_VALUE_TEXT ? m_r.texts.MakeText(g.code, g.Text()) : g; }
    // A fixed field: the text cut to its width, kept in the pool.
    std::string_view Field(const DXF_GROUP& g, size_t width) { return m_r.texts.Add(DxfCut(g.Text(), width, m_r.IsUtf8())); }
    // A 0 group that ends whatever section it meets: ENDSEC (consumed), or the end-of-file
    // group (left for the section loop, which stops there).
    bool EndsSection(const DXF_GROUP& g)
    {
        if (g.code != 0)
            return false;
        const std::string_view t = g.Text();
        if (t == "ENDSEC")
            return true;
        if (t == "EOF") {
            m_groups.PutBack();
            return true;
        }
        return false;
    }
    // Passes over groups up to the end of the section.
    End SkipSection();
    // Whether a section of `record` records goes on at group g with the next record; where it
    // ends there, or goes on with anything else (passed over up to its end), `end` says how.
    bool AtRecord(const DXF_GROUP& g, std::string_view record, End& end)
    {
        if (Is(g, 0, record))
            return true;
        end = EndsSection(g) ? End::Section : SkipSection();
        return false;
    }
    // Reads the groups of one record into g up to the next 0, which stays in g, and hands each
    // to `on`, which answers false to stop there. False when the file ended first or `on`
    // stopped.
    template <class On>
    bool Record(DXF_GROUP& g, On&& on)
    {
        while (Next(g)) {
            if (g.code == 0)
                return true;
            if (!on())
                return false;
        }
        return false;
    }
    // The first group of a section of `record` records, read into g: as AtRecord.
    bool Open(DXF_GROUP& g, std::string_view record, End& end)
    {
        if (Next(g))
            return AtRecord(g, record, end);
        end = End::Broken;
        return false;
    }
    End Header();
    End Classes();
    End Tables();
    // One table entry of the given kind; reads up to (and puts back) the next 0.
    bool TableEntry(std::string_view kind, DXF_TABLE* table);
    End Blocks();
    // A group of a BLOCK's or an ENDBLK's head, kept in `head` cut to `widths` (its 330 in
    // `owner`); false for any other group. `markers` counts the 100s that the record has had.
    bool BlockHead(const DXF_GROUP& g, DXF_BLOCK_HEAD& head, const DxfFieldWidths::Head& widths, int& markers,
                   std::string_view& owner);
    End Entities();
    // One entity whose name was read; reads up to (and puts back) the next 0. False when the
    // file ended first.
    bool Entity(std::string_view name, DXF_ENTITY& e);
    // The groups of the entity being read; an entity's own list is made once at its end, at
    // its size.
    std::vector<DXF_GROUP> m_scratch;
    // Groups up to the next 0, passed over.
    bool SkipToZero();
    // One 102 bracket opened by `open`: the inner groups, and the closing group when asked.
    bool Bracket(const DXF_GROUP& open, DXF_APP_GROUP& app, bool keepClosing);
    void NoteVersion(const DXF_HEADER_VARIABLE& v);

    CDxfReader& m_r;
    CDxfGroupReader& m_groups;
    bool m_binary;
    const DxfFieldWidths& m_w;
};

int SectionParser::Run()
{
    DXF_GROUP g;
    for (;;) {
        if (!Next(g)) {
            expected = "ожидалось 0 SECTION или 0 EOF, файл кончился";
            return 0;   // broken, or the file ended before ENTITIES
        }
        if (Is(g, 0, "EOF"))
            return 1;
        if (!Is(g, 0, "SECTION")) {
            // Binary files hold nothing between sections; text files may (comments).
            if (m_binary) {
                expected = "ожидалось 0 SECTION, прочитана группа " + std::to_string(g.code);
                return 0;
            }
            continue;
        }
        if (!Next(g)) {
            expected = "ожидалось имя секции (группа 2), файл кончился";
            return 0;
        }
        std::string_view name = g.code == 2 ? g.Text() : std::string_view();
        End end;
        if (name == "HEADER") {
            end = Header();
        } else if (name == "CLASSES") {
            end = Classes();
        } else if (name == "TABLES") {
            end = Tables();
        } else if (name == "BLOCKS") {
            end = Blocks();
        } else if (name == "ENTITIES") {
            // Reading ends with the entities: OBJECTS and later sections stay unread.
            end = Entities();
            if (end == End::Broken)
                expected = "ожидалось 0 ENDSEC секции ENTITIES, файл кончился";
            return end == End::Broken ? 0 : 1;
        } else {
            if (m_binary) {
                expected = "ожидалось имя секции HEADER, CLASSES, TABLES, BLOCKS или ENTITIES";
                return 0;
            }
            if (g.code != 2)
                m_groups.PutBack();
            end = SkipSection();
        }
        if (end == End::Broken) {
            expected = "ожидалось 0 ENDSEC секции " + std::string(name) + ", файл кончился";
            return 0;
        }
    }
}

SectionParser::End SectionParser::SkipSection()
{
    DXF_GROUP g;
    while (Next(g))
        if (EndsSection(g))
            return End::Section;
    return End::Broken;
}

void SectionParser::NoteVersion(const DXF_HEADER_VARIABLE& v)
{
    if (v.groups.empty() || v.groups[0].type != DXF_VALUE_TEXT)
        return;
    if (v.name == "$ACADVER") {
        m_r.SetVersion(CDxfReader::VersionOf(v.groups[0].Text()));
    } else if (v.name == "$DWGCODEPAGE") {
        m_r.SetCodePage(v.groups[0].Text());
    }
}

SectionParser::End SectionParser::Header()
{
    m_r.header.clear();
    DXF_GROUP g;
    DXF_HEADER_VARIABLE* current = nullptr;
    while (Next(g)) {
        if (g.code == 9 || g.code == 0) {
            if (current)
                NoteVersion(*current);
            current = nullptr;
        }
        if (g.code == 0) {
            if (EndsSection(g))
                return End::Section;
            continue;
        }
        if (g.code == 9) {
            m_r.header.emplace_back();
            current = &m_r.header.back();
            current->name = Field(g, m_w.variableName);
        } else if (current) {
            // Value groups: one, or 10/20/30 for a point.
            current->groups.push_back(Keep(g));
        }
    }
    return End::Broken;
}

SectionParser::End SectionParser::Classes()
{
    m_r.classes.clear();
    DXF_GROUP g;
    End end;
    if (!Open(g, "CLASS", end))
        return end;
    for (;;) {
        DXF_CLASS c;
        bool first = true;
        bool unnamed = false;
        const bool read = Record(g, [&] {
            // A class that does not start with its record name drops every class.
            unnamed = first && g.code != 1;
            if (unnamed)
                return false;
            first = false;
            switch (g.code) {
            case 1: c.recordName = Field(g, m_w.className); break;
            case 2: c.className = Field(g, m_w.className); break;
            case 3: c.appName = Field(g, m_w.className); break;
            case 90:
            case 91: c.flags = static_cast<int32_t>(g.Integer()); break;
            case 280: c.wasProxy = static_cast<uint8_t>(g.Integer()); break;
            case 281: c.isEntity = static_cast<uint8_t>(g.Integer()); break;
            default: break;
            }
            return true;
        });
        if (unnamed) {
            m_r.classes.clear();
            return SkipSection();
        }
        if (!read)
            return End::Broken;
        m_r.classes.push_back(c);
        if (!AtRecord(g, "CLASS", end))
            return end;
    }
}

bool SectionParser::SkipToZero()
{
    DXF_GROUP g;
    if (!Record(g, [] { return true; }))
        return false;
    m_groups.PutBack();
    return true;
}

bool SectionParser::Bracket(const DXF_GROUP& open, DXF_APP_GROUP& app, bool keepClosing)
{
    app.name = Field(open, m_w.appName);
    app.groups.clear();
    DXF_GROUP g;
    while (Next(g)) {
        if (g.code == 0) {
            m_groups.PutBack();
            return true;
        }
        if (g.code == 102) {
            const std::string_view t = g.Text();
            if (!t.empty() && t.front() == '{') {
                // A new bracket without a closing group: it ends this one.
                m_groups.PutBack();
            } else if (keepClosing) {
                app.groups.push_back(Keep(g));
            }
            return true;
        }
        app.groups.push_back(Keep(g));
    }
    return false;
}

bool IsOpening(const DXF_GROUP& g)
{
    const std::string_view t = g.Text();
    return g.code == 102 && !t.empty() && t.front() == '{';
}

SectionParser::End SectionParser::Tables()
{
    m_r.tables.assign(9, DXF_TABLE());
    DXF_GROUP g;
    End end;
    if (!Open(g, "TABLE", end))
        return end;
    size_t index = 0;
    for (;;) {
        // A tenth table is read and dropped.
        DXF_TABLE dropped;
        DXF_TABLE* t = index < m_r.tables.size() ? &m_r.tables[index] : &dropped;
        ++index;
        bool subclassSeen = false;
        // The table head, up to its first entry.
        const bool read = Record(g, [&] {
            switch (g.code) {
            case 2: t->name = Field(g, m_w.tableName); break;
            case 5: t->handle = Field(g, m_w.tableHandle); break;
            case 102:
                if (IsOpening(g))
                    t->xdictName = Field(g, m_w.tableXdictName);
                break;
            case 360: t->xdictHandle = Field(g, m_w.tableXdictHandle); break;
            case 330: t->owner = Field(g, m_w.tableOwner); break;
            case 100:
                // DIMSTYLE's second marker, its 71 and 340 are passed over.
                if (!subclassSeen)
                    t->subclass = Field(g, m_w.tableSubclass);
                subclassSeen = true;
                break;
            case 70: t->maxEntries = static_cast<int16_t>(g.Integer()); break;
            default: break;
            }
            return true;
        });
        if (!read)
            return End::Broken;
        // The entries, up to ENDTAB.
        for (;;) {
            if (EndsSection(g))
                return End::Section;
            if (Is(g, 0, "ENDTAB"))
                break;
            if (!TableEntry(g.Text(), t))
                return End::Broken;
            if (!Next(g))
                return End::Broken;
        }
        if (!Open(g, "TABLE", end))
            return end;
    }
}

bool SectionParser::TableEntry(std::string_view kind, DXF_TABLE* table)
{
    if (!IsTableKind(kind))
        return SkipToZero();   // another record kind: read to its next 0 and dropped
    DXF_TABLE_ENTRY e;
    e.kind = m_r.texts.Add(DxfCut(kind, m_w.entryKind, m_r.IsUtf8()));
    // The head (handle, brackets, owner, first marker) in any order, then every later group.
    bool head = true;
    bool subclassSeen = false;
    DXF_GROUP g;
    for (;;) {
        if (!Next(g))
            return false;
        if (g.code == 0) {
            m_groups.PutBack();
            break;
        }
        if (head) {
            switch (g.code) {
            case 5:
            case 105: e.handle = Field(g, m_w.entryHandle); continue;
            case 102:
                if (IsOpening(g)) {
                    if (!Bracket(g, e.app, true))
                        return false;
                }
                continue;
            case 330: e.owner = Field(g, m_w.entryOwner); continue;
            case 100:
                if (!subclassSeen) {
                    e.subclass = Field(g, m_w.entrySubclass);
                    subclassSeen = true;
                    continue;
                }
                break;
            default: break;
            }
            head = false;
        }
        e.groups.push_back(Keep(g));
    }
    table->entries.push_back(std::move(e));
    return true;
}

SectionParser::End SectionParser::Blocks()
{
    m_r.blocks.clear();
    DXF_GROUP g;
    End end;
    if (!Open(g, "BLOCK", end))
        return end;
    for (;;) {
        // g is the 0 that opens the block.
        DXF_BLOCK b;
        int markers = 0;
        int last = 0;
        const bool read = Record(g, [&] {
            switch (g.code) {
            case 102:
                if (IsOpening(g) && !Bracket(g, b.app, false))
                    return false;
                break;
            case 2: b.name = Field(g, m_w.blockName); break;
            case 70: b.flags = static_cast<int16_t>(g.Integer()); break;
            case 10: b.base[0] = g.Real(); break;
            case 20: b.base[1] = g.Real(); break;
            case 30: b.base[2] = g.Real(); break;
            case 3: b.name2 = Field(g, m_w.blockName2); break;
            case 1:
                if (last == 3)
                    b.xrefPath = Field(g, m_w.blockPath);
                break;
            case 4: b.description = Field(g, m_w.blockDescription); break;
            default: BlockHead(g, b, m_w.block, markers, b.owner); break;
            }
            last = g.code;
            return true;
        });
        if (!read)
            return End::Broken;
        // The block's entities, up to ENDBLK. A name outside the kind table keeps only its
        // name; its groups are dropped.
        bool ended = false;
        while (!Is(g, 0, "ENDBLK")) {
            if (EndsSection(g)) {
                ended = true;
                break;
            }
            DXF_ENTITY e;
            if (DxfEntityKindOf(DxfCut(g.Text(), m_w.entityName, m_r.IsUtf8())) >= 0) {
                if (!Entity(g.Text(), e))
                    return End::Broken;
            } else {
                e.name = Field(g, m_w.entityName);
                if (!SkipToZero())
                    return End::Broken;
            }
            b.entities.push_back(std::move(e));
            if (!Next(g))
                return End::Broken;
        }
        if (ended) {
            m_r.blocks.push_back(std::move(b));
            return End::Section;
        }
        // ENDBLK's own groups.
        markers = 0;
        const bool endRead = Record(g, [&] {
            BlockHead(g, b.end, m_w.end, markers, b.owner);
            return true;
        });
        m_r.blocks.push_back(std::move(b));
        if (!endRead)
            return End::Broken;
        if (EndsSection(g))
            return End::Section;
        // Anything else opens the next block.
    }
}

bool SectionParser::BlockHead(const DXF_GROUP& g, DXF_BLOCK_HEAD& head, const DxfFieldWidths::Head& widths,
                              int& markers, std::string_view& owner)
{
    switch (g.code) {
    case 5: head.handle = Field(g, widths.handle); return true;
    case 330: owner = Field(g, m_w.blockOwner); return true;
    case 100:
        if (markers == 0)
            head.entitySubclass = Field(g, widths.entitySubclass);
        else if (markers == 1)
            head.subclass = Field(g, widths.subclass);
        ++markers;
        return true;
    case 67: head.paperSpace = static_cast<int16_t>(g.Integer()); return true;
    case 8: head.layer = Field(g, widths.layer); return true;
    default: return false;
    }
}

bool SectionParser::Entity(std::string_view name, DXF_ENTITY& e)
{
    e.name = m_r.texts.Add(DxfCut(name, m_w.entityName, m_r.IsUtf8()));
    std::vector<DXF_GROUP>& groups = m_scratch;
    groups.clear();
    groups.push_back(DXF_GROUP::MakeReal(62, 256.0));
    std::string proxy;
    bool haveProxy = false;
    bool subclassSeen = false;
    DXF_GROUP g;
    for (;;) {
        if (!Next(g))
            return false;
        switch (g.code) {
        case 0:
            m_groups.PutBack();
            e.groups.assign(groups.begin(), groups.end());
            if (haveProxy)
                e.proxyData = m_r.texts.Add(proxy);
            return true;
        case 5: e.handle = Field(g, m_w.entityHandle); break;
        case 6: e.linetype = Field(g, m_w.entityLinetype); break;
        case 8: e.layer = Field(g, m_w.entityLayer); break;
        case 48: e.linetypeScale = g.Real(); break;
        case 60: e.visibility = static_cast<int16_t>(g.Integer()); break;
        case 62: e.colour = static_cast<int16_t>(g.Integer()); break;
        case 67: e.paperSpace = static_cast<int16_t>(g.Integer()); break;
        case 92: e.proxySize = static_cast<int32_t>(g.Integer()); break;
        case 102:
            if (IsOpening(g) && !Bracket(g, e.app, false))
                return false;
            break;
        case 284: e.shadowMode = static_cast<int16_t>(g.Integer()); break;
        case 310:
            // Every proxy graphics line of the entity, joined.
            proxy.append(g.Text());
            haveProxy = true;
            break;
        case 330: e.owner = Field(g, m_w.entityOwner); break;
        case 347: e.material = Field(g, m_w.entityMaterial); break;
        case 370: e.lineweight = static_cast<int16_t>(g.Integer()); break;
        case 390: break;   // the plot style handle is not kept
        case 410: e.layoutName = m_r.texts.Add(g.Text()); break;
        case 420: e.trueColour = static_cast<int32_t>(g.Integer()); break;
        case 430: e.colourName = Field(g, m_w.entityColourName); break;
        case 440: e.transparency = static_cast<int32_t>(g.Integer()); break;
        case 100:
            if (!subclassSeen) {
                e.subclass = Field(g, m_w.entitySubclass);
                subclassSeen = true;
                break;
            }
            groups.push_back(Keep(g));
            break;
        default: groups.push_back(Keep(g)); break;
        }
    }
}

SectionParser::End SectionParser::Entities()
{
    m_r.entities.clear();
    DXF_GROUP g;
    if (!Next(g))
        return End::Broken;
    // Groups before the first entity are passed over.
    while (g.code != 0)
        if (!Next(g))
            return End::Broken;
    for (;;) {
        if (EndsSection(g))
            return End::Section;
        if (!Entity(g.Text(), m_r.entities.emplace_back())) {
            // The entities before the cut stay.
            m_r.entities.pop_back();
            return End::Broken;
        }
        if (!Next(g))
            return End::Broken;
    }
}

}  // namespace

CDxfReader::~CDxfReader()
{
    Reset();
    CloseFile();
}

void CDxfReader::Reset()
{
    currentObject.reset();
    currentKind = DXF_KIND_NONE;
    currentEntity = nullptr;
    header.clear();
    header.shrink_to_fit();
    classes.clear();
    classes.shrink_to_fit();
    tables.clear();
    tables.shrink_to_fit();
    blocks.clear();
    blocks.shrink_to_fit();
    entities.clear();
    entities.shrink_to_fit();
    texts.Clear();
}

void* CDxfReader::ReadObject()
{
    currentObject.reset();
    currentKind = DXF_KIND_NONE;
    if (!currentEntity)
        return nullptr;
    const int kind = DxfEntityKindOf(currentEntity->name);
    if (kind < 0)
        return nullptr;
    currentObject = DxfCreateRecord(kind);
    DxfFillRecord(*currentObject, currentEntity->groups, IsUtf8());
    currentKind = kind;
    return currentObject.get();
}

int CDxfReader::ParseDocument(CDxfGroupReader& groups)
{
    Reset();
    m_error.clear();
    m_readFailed = false;
    SectionParser parser(*this, groups, m_binary);
    const int read = parser.Run();
    if (!read) {
        m_readFailed = groups.ReadFailed();
        const std::string& why = groups.Broken() ? groups.Expected() : parser.expected;
        m_error = ov::FormatC(m_binary ? "Файл DXF повреждён: смещение %lld: %s" : "Файл DXF повреждён: строка %lld: %s",
                              static_cast<long long>(groups.Where() + (m_binary ? m_skipped : 0)), why.c_str());
    }
    return read;
}

int CDxfReader::ReadDocument()
{
    return ReadDocument(m_file);
}

int CDxfReader::ReadDocument(int file)
{
    if (file < 0) {
        Reset();
        m_error = "Файл DXF не открыт";
        m_readFailed = true;
        return 0;
    }
    CDxfInput input(file, m_binary ? kSentinelSize : 0);
    CDxfGroupReader groups(input, m_binary);
    return ParseDocument(groups);
}

int CDxfReader::ReadDocument(const void* data, size_t size)
{
    const size_t skip = m_binary ? std::min<size_t>(size, kSentinelSize) : 0;
    CDxfInput input(static_cast<const char*>(data) + skip, size - skip);
    CDxfGroupReader groups(input, m_binary);
    // Offsets in the message count from the start of the file, the sentinel included.
    m_skipped = static_cast<int64_t>(skip);
    const int read = ParseDocument(groups);
    m_skipped = 0;
    return read;
}

void CDxfReader::ScanVersion(int64_t offset)
{
    // $ACADVER and $DWGCODEPAGE stand among the first variables of the HEADER.
    CDxfInput input(m_file, offset);
    CDxfGroupReader groups(input, m_binary);
    DXF_GROUP g;
    std::string variable;
    std::string versionText;
    bool haveVersion = false;
    m_codePage.clear();
    for (int n = 0; n < 64 && groups.Next(g); ++n) {
        if (Is(g, 0, "ENDSEC"))
            break;
        if (g.code == 9) {
            variable.assign(g.Text());
        } else if (!variable.empty() && g.type == DXF_VALUE_TEXT) {
            if (variable == "$ACADVER") {
                versionText.assign(g.Text());
                haveVersion = true;
            } else if (variable == "$DWGCODEPAGE") {
                m_codePage.assign(g.Text());
            }
            variable.clear();
        }
    }
    version = haveVersion ? VersionOf(versionText) : 0;
    SetEncoding();
}

void CDxfReader::SetVersion(int v)
{
    version = v;
    SetEncoding();
}

void CDxfReader::SetCodePage(std::string_view codePage)
{
    m_codePage.assign(codePage);
    SetEncoding();
}

void CDxfReader::SetEncoding()
{
    m_encoding = EncodingOf(version, m_codePage);
    m_utf8 = m_encoding == "UTF-8";
}

int CDxfReader::VersionOf(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    static constexpr int kKnown[] = {1006, 1009, 1012, 1014, 1015, 1018, 1021, 1024, 1027, 1032};
    if (text.size() != 6 || text[0] != 'A' || text[1] != 'C')
        return 0;
    int32_t number = 0;
    if (!ov::ParseInt(text.substr(2), number))
        return 0;
    for (int k : kKnown)
        if (k == number)
            return number;
    return 0;
}

std::string CDxfReader::EncodingOf(int version, std::string_view codePage)
{
    if (version >= 1021)
        return "UTF-8";
    // "ANSI_1252" and the like; the prefix's case does not matter.
    if (codePage.size() > 5) {
        std::string prefix(codePage.substr(0, 5));
        for (char& c : prefix)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        int32_t page = 0;
        if (prefix == "ANSI_" && ov::ParseInt(codePage.substr(5), page)) {
            static constexpr int kPages[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
            for (int p : kPages)
                if (p == page)
                    return "CP" + std::to_string(page);
        }
    }
    return "CP1251";
}

int CDxfReader::ReleaseFile()
{
    const int file = m_file;
    m_file = -1;
    return file;
}

void CDxfReader::CloseFile()
{
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
}
