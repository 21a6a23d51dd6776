// The MIF/MID file layer: header, columns, the object cursor, attribute values and Reset.
#include "MapInfoFile.h"

#include <algorithm>
#include <fstream>

#include "context/Kor.h"
#include "context/MainFrame.h"
#include "platform/CaseFold.h"
#include "platform/CodePage.h"
#include "platform/Numbers.h"

namespace {

// Cuts blanks and TABs from the end only; the result is a view into the caller's text, so that
// text must outlive it.
std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A char value as the MID file holds it: between double quotes, every quote inside doubled.
std::string QuoteCharValue(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        // The added quote goes in front of the original one: 5" pipe is written as "5"" pipe",
        // which GetAttribute turns back into 5" pipe.
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Reverses the doubling of QuoteCharValue in place. The enclosing quotes must be gone by then, or
// they would be taken for part of a pair.
void UndoubleQuotes(std::string& s)
{
    if (s.find("\"\"") == std::string::npos)
        return;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        // The second quote of a pair is stepped over, so it cannot open a new pair: three quotes
        // in a row give two, not one.
        if (s[i] == '"' && i + 1 < s.size() && s[i + 1] == '"')
            ++i;
    }
    s.swap(out);
}

// Whether the file's bytes are UTF-8 (a missing file counts as such); `nonAscii` is set when
// some byte is not ASCII.
bool FileIsUtf8(const std::string& path, bool* nonAscii)
{
    // `nonAscii` is set but not cleared here, so a caller can pass one flag through several files
    // and learn whether one of them had such a byte.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return true;
    int pending = 0;  // continuation bytes still due
    uint32_t first = 0;  // the lead byte of the sequence, for the overlong and surrogate checks
    char buffer[1 << 16];
    // The last block is usually shorter than the buffer, which makes read() fail although bytes
    // arrived; gcount() lets that tail be checked too. `pending` and `first` live outside the
    // loop, so a sequence split between two blocks is still followed.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const std::streamsize n = in.gcount();
        for (std::streamsize i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(buffer[i]);
            if (pending > 0) {
                if ((c & 0xC0) != 0x80)
                    return false;
                // The second byte bounds the code point: no overlong forms, no surrogates,
                // nothing past U+10FFFF.
                if (first != 0) {
                    // For example E0 80 80 would be an overlong form: after the lead byte E0 the
                    // second byte 80 is below A0, so the file is not UTF-8.
                    if ((first == 0xE0 && c < 0xA0) || (first == 0xED && c > 0x9F) || (first == 0xF0 && c < 0x90) ||
                        (first == 0xF4 && c > 0x8F))
                        return false;
                    // Zero marks the second byte as checked; a third or fourth byte has to pass
                    // the continuation test alone.
                    first = 0;
                }
                --pending;
                continue;
            }
            if (c < 0x80)
                continue;
            *nonAscii = true;
            // Lead bytes start at C2 because C0 and C1 could only begin overlong forms. A
            // continuation byte without a lead byte, 80 to BF, ends in the last branch as well.
            if (c >= 0xC2 && c <= 0xDF)
                pending = 1;
            else if (c >= 0xE0 && c <= 0xEF)
                pending = 2;
            else if (c >= 0xF0 && c <= 0xF4)
                pending = 3;
            else
                return false;
            first = c;
        }
    }
    // A file that ends in the middle of a sequence is not UTF-8.
    return pending == 0;
}

}  // namespace

Cfmt_mapinfoFile::Cfmt_mapinfoFile()
{
    // The resolution of the main window's device context gives the points of pen widths.
    CKOR kor;
    Ckor_MainFrame* frame = kor.GetMainFrame();
    // Without a main window 96 pixels per inch are assumed, which gives 96 / 72 = 1.33 pixels per
    // point.
    const int pixelsPerInch = frame ? frame->GetLogPixelsY() : 96;
    pixelsPerPoint = pixelsPerInch / 72.0;
}

Cfmt_mapinfoFile::~Cfmt_mapinfoFile()
{
    // A failure while closing here can no longer be asked for, so a writer calls Reset itself and
    // then HasFailed before the object goes.
    Reset();
}

// ---------------------------------------------------------------------------------------------
// Header utilities

std::string Cfmt_mapinfoFile::MidPathOf(std::string_view path)
{
    // Only a point in the last path element starts an extension: "/data/v1.2/roads" keeps its
    // folder.
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        return std::string(path.substr(0, dot)) + ".mid";
    return std::string(path) + ".mid";
}

// The two ends are tested separately, so a quote at one end alone is dropped as well. Text shorter
// than two characters comes back unchanged, a single quote included, while a pair of quotes gives
// an empty string.
std::string Cfmt_mapinfoFile::StripQuotes(const std::string& s)
{
    if (s.size() < 2)
        return s;
    std::string out = s;
    if (out.back() == '"')
        out.pop_back();
    if (!out.empty() && out.front() == '"')
        out.erase(0, 1);
    return out;
}

// Works on the ends separately like StripQuotes: "(10,2)" gives "10,2", and "(20" without its
// closing parenthesis still gives "20".
std::string Cfmt_mapinfoFile::StripParens(const std::string& s)
{
    if (s.size() < 2)
        return s;
    std::string out = s;
    if (out.back() == ')')
        out.pop_back();
    if (!out.empty() && out.front() == '(')
        out.erase(0, 1);
    return out;
}

// Empty pieces are left out, so an index in the result need not be the position in the text:
// "1,,3" gives {1, 3}.
std::vector<int> Cfmt_mapinfoFile::ParseIntList(std::string_view text)
{
    std::vector<int> list;
    size_t start = 0;
    // After the last piece `start` becomes size + 1, which ends the loop. For "1,,3" it takes the
    // values 0, 2, 3 and 5.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        if (comma > start)
            list.push_back(ov::ParseLeadingInt(text.substr(start, comma - start)));
        start = comma + 1;
    }
    return list;
}

// Skips empty pieces as ParseIntList does. ReadHeader relies on the count: "1,1,,0" gives three
// numbers, so that Transform is dropped as a whole.
std::vector<double> Cfmt_mapinfoFile::ParseDoubleList(std::string_view text)
{
    std::vector<double> list;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        if (comma > start)
            list.push_back(ov::ParseLeadingDouble(text.substr(start, comma - start)));
        start = comma + 1;
    }
    return list;
}

// Empty pieces are kept, unlike in the two list parsers, so positions stay meaningful. `"a,b",c`
// split at the comma gives `a,b` and `c`; after a quote that is not closed, separators count as
// text up to the end.
std::vector<std::string> Cfmt_mapinfoFile::SplitQuoted(std::string_view text, char separator)
{
    std::vector<std::string> pieces(1);
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (c == separator && !quoted)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

std::string Cfmt_mapinfoFile::CodePageOfCharset(std::string_view charset)
{
    static const struct {
        const char* charset;
        const char* codePage;
    } kCodePages[] = {
        {"WindowsLatin1", "CP1252"},      {"WindowsLatin2", "CP1250"},      {"WindowsArabic", "CP1256"},
        {"WindowsGreek", "CP1253"},       {"WindowsHebrew", "CP1255"},      {"WindowsTurkish", "CP1254"},
        {"WindowsBalticRim", "CP1257"},   {"WindowsVietnamese", "CP1258"},  {"WindowsThai", "CP874"},
        {"WindowsTradChinese", "CP950"},  {"WindowsSimpChinese", "CP936"},  {"WindowsJapanese", "CP932"},
        {"WindowsKorean", "CP949"},       {"CodePage437", "CP437"},         {"CodePage850", "CP850"},
        {"CodePage852", "CP852"},         {"CodePage855", "CP855"},         {"CodePage857", "CP857"},
        {"CodePage860", "CP860"},         {"CodePage861", "CP861"},         {"CodePage862", "CP862"},
        {"CodePage863", "CP863"},         {"CodePage864", "CP864"},         {"CodePage865", "CP865"},
        {"CodePage866", "CP866"},         {"CodePage869", "CP869"},         {"ISO8859_1", "ISO-8859-1"},
        {"ISO8859_2", "ISO-8859-2"},      {"ISO8859_3", "ISO-8859-3"},      {"ISO8859_4", "ISO-8859-4"},
        {"ISO8859_5", "ISO-8859-5"},      {"ISO8859_6", "ISO-8859-6"},      {"ISO8859_7", "ISO-8859-7"},
        {"ISO8859_8", "ISO-8859-8"},      {"ISO8859_9", "ISO-8859-9"},      {"ISO8859_10", "ISO-8859-10"},
        {"ISO8859_13", "ISO-8859-13"},    {"ISO8859_14", "ISO-8859-14"},    {"ISO8859_15", "ISO-8859-15"},
        {"UTF-8", "UTF-8"},               {"UTF8", "UTF-8"},
    };
    // "WindowsCyrillic", "Neutral" and names we do not know are taken as they are.
    for (const auto& entry : kCodePages)
        if (ov::EqualNoCaseCp1251(charset, entry.charset))
            return entry.codePage;
    // An empty result makes ReadHeader go on without a converter, so the bytes are taken as
    // Windows-1251.
    return {};
}

// Depends on m_converter, which ReadHeader sets at the Charset clause, before the column names are
// read and before GetAttribute can be called.
std::string Cfmt_mapinfoFile::FromFileText(std::string text)
{
    if (!m_converter)
        return text;
    return m_converter->Convert(text);
}

int Cfmt_mapinfoFile::PenWidthToPixels(int width) const
{
    if (width >= 1 && width <= 7)
        return width;
    // Width 30 means (30 - 10) / 10 = 2 points; at 1.33 pixels per point that is 2.67, which
    // adding 0.5 and truncating rounds to 3 pixels.
    if (width >= 11 && width <= 2047)
        return static_cast<int>((width - 10) / 10.0 * pixelsPerPoint + 0.5);
    // Widths outside both ranges, such as 0, 8 to 10, negative ones and those above 2047, are
    // drawn one pixel wide.
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Words

std::string Cfmt_mapinfoFile::ReadWord()
{
    std::string word;
    ReadWordInto(word);
    return word;
}

std::string Cfmt_mapinfoFile::ReadLine()
{
    std::string line;
    ReadLineInto(line);
    return line;
}

int Cfmt_mapinfoFile::FindKeyword(std::string_view keyword, std::initializer_list<std::string_view> stops)
{
    // Kept for the failing case: a clause that is missing must not move the cursor, or the
    // searches after it would start too far on.
    const Position entry = GetPosition();
    std::string word;
    while (ReadWordInto(word)) {
        // The keyword is tested before the stop words, so a word that is in both counts as found.
        if (ov::EqualNoCaseCp1251(word, keyword))
            return 1;
        for (std::string_view stop : stops)
            if (ov::EqualNoCaseCp1251(word, stop)) {
                SetPosition(entry);
                return 0;
            }
    }
    SetPosition(entry);
    return 0;
}

int Cfmt_mapinfoFile::ReadTypeKeyword()
{
    // Words that name no object type are passed over, so what remains of an object that was not
    // read to its end is skipped on the way to the next one. The shared m_word saves a new string
    // per call.
    while (ReadWordInto(m_word)) {
        const int type = TypeFromKeyword(m_word);
        if (type >= 0)
            return type;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Header

std::string Cfmt_mapinfoFile::ReadDelimiterValue()
{
    // A quoted value is read up to its closing quote, so that a space or a TAB can be the
    // delimiter; an unquoted one is one word.
    int c;
    // TAB is not skipped here, unlike blanks and line ends.
    do {
        c = NextByte();
    } while (c == ' ' || c == '\r' || c == '\n');
    if (c < 0)
        return {};
    if (c != '"') {
        // The byte just read is the first one of the word, so it goes back before ReadWord runs.
        UnreadByte();
        return StripQuotes(ReadWord());
    }
    std::string value;
    for (;;) {
        c = NextByte();
        // A line end closes the value too, so a missing closing quote cannot swallow the clauses
        // that follow.
        if (c < 0 || c == '"' || c == '\r' || c == '\n')
            break;
        value += static_cast<char>(c);
    }
    return value;
}

void Cfmt_mapinfoFile::ReadColumns(int count)
{
    columns.clear();
    std::string line;
    for (int i = 0; i < count; ++i) {
        // Columns are added as their definitions are read: a count larger than the file ends
        // at the "Data" line or the end of the file.
        const Position before = GetPosition();
        if (!ReadLineInto(line))
            break;
        // The line was read only to look at it; the cursor returns to its start so that the name
        // and the type can be read as words.
        SetPosition(before);
        // The whole line is compared, not its first word: a column defined as "Data Char(10)" is
        // still taken as a column.
        if (ov::EqualNoCaseCp1251(TrimRight(line), "Data"))
            break;

        Cfmt_mapinfoColumn column;
        ReadWordInto(column.name);
        column.name = FromFileText(std::move(column.name));
        std::string typeWord = ReadWord();
        std::string sizeText;
        // "Char(20)" arrives as one word and is cut into the type "Char" and the size "(20)"; for
        // "Char (20)" the size is still empty and gatherSize fetches it.
        if (const size_t paren = typeWord.find('('); paren != std::string::npos) {
            sizeText = typeWord.substr(paren);
            typeWord.erase(paren);
        }
        // The size in parentheses may be split over several words: "Char (", "20", ")".
        auto gatherSize = [&] {
            std::string word;
            if (sizeText.empty()) {
                if (!ReadWordInto(word))
                    return;
                if (ov::EqualNoCaseCp1251(word, "data")) {
                    RestorePosition();
                    return;
                }
                sizeText = word;
            }
            while (sizeText.find(')') == std::string::npos) {
                if (!ReadWordInto(word))
                    break;
                // "Data" inside an unfinished size means the definitions have ended. The position
                // is restored so that the keyword is still there for the check at the top of the
                // loop.
                if (ov::EqualNoCaseCp1251(word, "data")) {
                    RestorePosition();
                    break;
                }
                // Words are joined without a blank, so "(10," and "2)" become "(10,2)".
                sizeText += word;
            }
        };
        if (ov::EqualNoCaseCp1251(typeWord, "char")) {
            column.type = 1;
            gatherSize();
            column.width = ov::ParseLeadingInt(StripParens(sizeText));
        } else if (ov::EqualNoCaseCp1251(typeWord, "integer")) {
            column.type = 2;
        } else if (ov::EqualNoCaseCp1251(typeWord, "smallint")) {
            column.type = 3;
        } else if (ov::EqualNoCaseCp1251(typeWord, "decimal")) {
            column.type = 4;
            gatherSize();
            const std::vector<int> sizes = ParseIntList(StripParens(sizeText));
            // "(10,2)" sets width 10 and decimals 2, "(10)" the width alone; with another count of
            // numbers both stay 0.
            if (sizes.size() == 1) {
                column.width = sizes[0];
            } else if (sizes.size() == 2) {
                column.width = sizes[0];
                column.decimals = sizes[1];
            }
        } else if (ov::EqualNoCaseCp1251(typeWord, "float")) {
            column.type = 5;
        } else if (ov::EqualNoCaseCp1251(typeWord, "date")) {
            column.type = 6;
        } else if (ov::EqualNoCaseCp1251(typeWord, "logical")) {
            column.type = 7;
        }
        // A column of unknown type is added too, with type 0: the index in `columns` is also the
        // field index in the MID record, and leaving one out would shift those after it.
        columns.push_back(std::move(column));
    }
}

int Cfmt_mapinfoFile::ReadHeader(const char* path)
{
    Reset();
    progressPercent = 0.0;
    // Cleared after Reset, because closing a pair that was still open may set it.
    failed = 0;
    if (!path || !OpenRead(path)) {
        Reset();
        return 0;
    }
    // Without its MID the file still reads, without attributes.
    mid.OpenRead(MidPathOf(path).c_str());

    // Each clause is looked for from where the previous one was found, up to the column
    // definitions: a column named like a clause is not taken for it.
    const std::initializer_list<std::string_view> header = {"Columns", "Data"};
    std::string word;
    if (FindKeyword("Version", header))
        version = ov::ParseLeadingInt(ReadWord());
    if (FindKeyword("Charset", header)) {
        charset = StripQuotes(ReadWord());
        std::string codePage = CodePageOfCharset(charset);
        // "Neutral" names no code page: text that is UTF-8 throughout (what other programs
        // write under it, and show) is read as UTF-8, anything else as Windows-1251.
        bool nonAscii = false;
        // Both files must pass, as one converter serves them both. A pair that is pure ASCII needs
        // no converter, hence the test of `nonAscii`.
        if (ov::EqualNoCaseCp1251(charset, "Neutral") && FileIsUtf8(path, &nonAscii) &&
            FileIsUtf8(MidPathOf(path), &nonAscii) && nonAscii)
            codePage = "UTF-8";
        if (!codePage.empty()) {
            m_converter = std::make_unique<ov::Cp1251Converter>(codePage);
            // When the converter cannot handle the code page it is dropped, and the text then
            // passes through FromFileText unchanged.
            if (!m_converter->IsValid())
                m_converter.reset();
        }
    }
    if (FindKeyword("Delimiter", header)) {
        delimiter = ReadDelimiterValue();
        // Only the first character counts, and it has to be set before BeginData fetches the first
        // MID record.
        if (mid.IsOpen() && !delimiter.empty())
            mid.SetDelimiter(delimiter[0]);
    }
    if (FindKeyword("Unique", header))
        uniqueColumns = ParseIntList(ReadLine());
    if (FindKeyword("Index", header))
        indexColumns = ParseIntList(ReadLine());
    if (FindKeyword("CoordSys", header))
        coordSys = ReadLine();
    if (FindKeyword("Transform", header)) {
        transform = ParseDoubleList(ReadLine());
        hasTransform = 1;
        // Anything but four numbers is treated as if there were no Transform clause.
        if (transform.size() != 4) {
            transform.clear();
            hasTransform = 0;
        }
    }
    // A negative count is read as no columns.
    if (FindKeyword("Columns", {"Data"}))
        ReadColumns(std::max(0, ov::ParseLeadingInt(ReadWord())));
    m_headerEnd = GetPosition();
    // Missing clauses are no error: their members keep the values Reset gave them. Reading fails
    // only when the MIF cannot be opened.
    return 1;
}

int Cfmt_mapinfoFile::WriteHeader(const char* path)
{
    progressPercent = 0.0;
    failed = 0;
    // Reset is not called here, since it would clear the `columns` and `coordSys` the caller has
    // just filled in. When the MIF cannot be opened, HasFailed stays 0, so the return value must
    // be checked.
    if (!path || !OpenWrite(path))
        return 0;
    // These three are fixed whatever the members held before; the charset matches the Windows-1251
    // bytes in which text is kept.
    version = 300;
    charset = "WindowsCyrillic";
    delimiter = ",";
    if (coordSys.empty())
        coordSys = "Earth Projection 1, 0";

    int ok = 1;
    ok &= WriteLine(ov::FormatC("Version %i", version));
    ok &= WriteLine("Charset \"" + charset + "\"");
    ok &= WriteLine("Delimiter \"" + delimiter + "\"");
    ok &= WriteLine("CoordSys " + coordSys);
    ok &= WriteLine(ov::FormatC("Columns %i", static_cast<int>(columns.size())));
    for (const Cfmt_mapinfoColumn& c : columns) {
        const char* name = c.name.c_str();
        std::string line;
        switch (c.type) {
        case 1: line = ov::FormatC("%s char (%i)", name, c.width); break;
        case 2: line = ov::FormatC("%s integer", name); break;
        case 3: line = ov::FormatC("%s smallint", name); break;
        case 4: line = ov::FormatC("%s decimal (%i,%i)", name, c.width, c.decimals); break;
        case 5: line = ov::FormatC("%s float", name); break;
        case 6: line = ov::FormatC("%s date", name); break;
        case 7: line = ov::FormatC("%s logical", name); break;
        // A column of unknown type is declared as text of 32 characters, so it still has its place
        // in the record.
        default: line = ov::FormatC("%s char (%i)", name, 32); break;
        }
        ok &= WriteLine(line);
    }
    ok &= WriteLine("");
    ok &= WriteLine("Data");

    if (!mid.OpenWrite(MidPathOf(path).c_str()))
        ok = 0;
    mid.SetDelimiter(delimiter[0]);
    if (!ok) {
        // A failed header leaves neither file open, so SetAttribute and WriteAttributes then do
        // nothing.
        CTextFile::Close();
        mid.Close();
        failed = 1;
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Cursor

void Cfmt_mapinfoFile::BeginData()
{
    progressPercent = 0.0;
    if (IsOpen()) {
        // "Data" is looked for after the column definitions, so that a column named "Data"
        // is not taken for it.
        if (m_headerEnd.block >= 0)
            SetPosition(m_headerEnd);
        else
            Rewind();
        // Without "Data" currentType is not touched; after ReadHeader it is -1, so IsEnd reports
        // the end at once.
        if (FindKeyword("Data"))
            currentType = ReadTypeKeyword();
    }
    if (mid.IsOpen())
        mid.FirstRecord();
}

void Cfmt_mapinfoFile::NextObject()
{
    currentType = ReadTypeKeyword();
    const int64_t size = GetSize();
    // An empty size would divide by zero. With 2000 bytes in all and the cursor at 500 the
    // progress is 25.
    if (size > 0)
        progressPercent = static_cast<double>(Tell()) / static_cast<double>(size) * 100.0;
    // The MID moves on one record per object, even if the object was not used, because the two
    // files are matched by order alone.
    if (mid.IsOpen())
        mid.NextRecord();
}

// ---------------------------------------------------------------------------------------------
// Attributes

int Cfmt_mapinfoFile::GetAttribute(int i, std::string& out)
{
    if (!mid.IsOpen() || i < 0 || static_cast<size_t>(i) >= columns.size())
        return 0;
    std::string value = mid.GetField(i);
    if (columns[static_cast<size_t>(i)].type == 1) {
        // The outer quotes go first: an empty value is stored as two quotes, and undoubling those
        // first would leave a single quote that StripQuotes keeps.
        value = StripQuotes(value);
        UndoubleQuotes(value);
    }
    out = FromFileText(std::move(value));
    return 1;
}

void Cfmt_mapinfoFile::SetAttribute(int i, const std::string& text)
{
    if (!mid.IsOpen() || i < 0 || static_cast<size_t>(i) >= columns.size())
        return;
    // Quoting keeps a delimiter inside a char value from splitting the record. Other types are
    // written exactly as given, so the caller formats numbers and dates.
    mid.SetField(i, columns[static_cast<size_t>(i)].type == 1 ? QuoteCharValue(text) : text);
}

int Cfmt_mapinfoFile::WriteAttributes()
{
    // Without a MID the result is 0, but `failed` is not set, as no write was tried.
    if (!mid.IsOpen())
        return 0;
    const int ok = mid.WriteRecord();
    if (!ok)
        failed = 1;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Reset

void Cfmt_mapinfoFile::Reset()
{
    // `failed` is only set in Reset, not cleared, so the outcome of closing both files can still
    // be asked for afterwards.
    if (!CTextFile::Close())
        failed = 1;
    FreeObject();
    currentType = -1;
    version = 0;
    charset.clear();
    coordSys.clear();
    delimiter.clear();
    hasTransform = 0;
    uniqueColumns.clear();
    indexColumns.clear();
    transform.clear();
    columns.clear();
    if (mid.IsOpen() && !mid.Close())
        failed = 1;
    // A default position has no valid block, which sends BeginData to the start of the file
    // instead.
    m_headerEnd = Position();
    m_converter.reset();
}
