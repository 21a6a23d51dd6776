/*
 * Reads and writes dBASE tables, with the 32-byte header kept as raw bytes in m_header and the
 * field descriptors in m_fields. When reading, Open checks the sizes once and fixes the record
 * count; FirstRecord and NextRecord then point m_record into the file window, and GetFieldText
 * copies bytes out of it. When writing, InitHeader and AddField build up the two lengths inside
 * m_header, WriteHeader stores them and sizes m_buffer, and SetFieldText and WriteRecord fill and
 * append that buffer. Fields must therefore be complete before WriteHeader, and a last WriteHeader
 * is needed to put the final count in the file.
 */
#include "DBF.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "DbfCells.h"
#include "ShapeNames.h"
#include "platform/ByteIO.h"
#include "platform/CaseFold.h"
#include "platform/CodePage.h"

namespace {

// A .cpg file is a few bytes; anything longer is not one.
constexpr uint64_t kMaxCpgSize = 256;

std::string Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return std::string(s.substr(b, e - b));
}

bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string CodePageOfNumber(std::string_view digits)
{
    // The digit limit keeps std::stoi from overflowing, since it would throw on a number too large
    // for int.
    if (!AllDigits(digits) || digits.size() > 6)
        return {};
    const int n = std::stoi(std::string(digits));
    // Empty means that no conversion is needed, because Windows-1251 is already the target of
    // ToCp1251.
    if (n == 1251)
        return {};
    if (n == 65001)
        return "UTF-8";
    // Maps the Windows numbers of the ISO 8859 family to their part: 28592 - 28590 = 2 gives
    // "ISO-8859-2".
    if (n >= 28591 && n <= 28599)
        return "ISO-8859-" + std::to_string(n - 28590);
    return "CP" + std::to_string(n);
}

}  // namespace

CDBF::CDBF() = default;

CDBF::~CDBF()
{
    Close();
}

void CDBF::SetStatus(int status)
{
    m_status = status;
    OnError(status);
}

// The lengths live in m_header itself, so reading, AddField and WriteHeader work from the same two
// values. memcpy is used because it needs no alignment; the bytes are taken in the host's order.
uint16_t CDBF::HeaderLength() const
{
    uint16_t v;
    std::memcpy(&v, m_header + 8, 2);
    return v;
}

uint16_t CDBF::RecordLength() const
{
    uint16_t v;
    std::memcpy(&v, m_header + 10, 2);
    return v;
}

std::string CDBF::CodePageOfCpg(std::string_view text)
{
    std::string t = Trim(text);
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (t == "UTF-8" || t == "UTF8")
        return "UTF-8";
    if (AllDigits(t))
        return CodePageOfNumber(t);
    // "CP1252", "ANSI 1252", "ANSI1252" and "WINDOWS-1252" all end up as "CP1252". A prefix counts
    // only when nothing but digits follows it, so for "ANSI 1252" the entry with the blank is the
    // one that matches.
    for (std::string_view prefix : {"CP", "ANSI ", "ANSI", "WINDOWS-"})
        if (t.rfind(prefix, 0) == 0 && AllDigits(std::string_view(t).substr(prefix.size())))
            return CodePageOfNumber(std::string_view(t).substr(prefix.size()));
    // Finds the part number wherever the family name stands: "ISO 8859-5" and "ISO-8859-5" both
    // give "ISO-8859-5".
    const size_t at = t.find("8859-");
    if (at != std::string::npos && AllDigits(std::string_view(t).substr(at + 5)))
        return "ISO-8859-" + t.substr(at + 5);
    return {};
}

std::string CDBF::CodePageOfDriver(uint8_t driver)
{
    switch (driver) {
    case 0x57:
    case 0x03: return "CP1252";
    case 0x26:
    case 0x65: return "CP866";
    case 0x01: return "CP437";
    default: return {};   // 0xC9 and everything unknown: Windows-1251
    }
}

// Drops the state of both reading and writing, but leaves m_header, m_fileName and m_status alone,
// so the status stays readable after a failure or a Close. m_record must go together with the
// window, whose memory it points into.
void CDBF::Reset()
{
    m_window.Close();
    m_out.Close();
    m_fields.clear();
    m_record = nullptr;
    m_current = 0;
    m_recordCount = 0;
    m_written = 0;
    std::vector<uint8_t>().swap(m_buffer);
    m_codePage.clear();
    m_converter.reset();
}

int CDBF::Open(const char* path)
{
    Reset();
    std::memset(m_header, 0, sizeof(m_header));
    if (!path || !m_window.Open(path)) {
        SetStatus(DBF_CANNOT_OPEN);
        return 0;
    }
    const uint64_t size = m_window.Size();
    // An empty file returns 0 like a failure, but with DBF_NO_ERROR, which lets a caller tell it
    // from a damaged table.
    if (size == 0) {
        m_window.Close();
        SetStatus(DBF_NO_ERROR);
        return 0;
    }
    if (size < kHeaderSize) {
        m_window.Close();
        SetStatus(DBF_SHORT_HEADER);
        return 0;
    }
    if (!m_window.ReadAt(0, m_header, kHeaderSize)) {
        m_window.Close();
        SetStatus(DBF_READ_ERROR);
        return 0;
    }
    const uint16_t headerLength = HeaderLength();
    const uint16_t recordLength = RecordLength();
    // The descriptors end at the terminator or at the header length, whichever comes first.
    std::vector<uint8_t> block(headerLength > kHeaderSize ? headerLength - kHeaderSize : 0);
    // The header length is checked against the file size before the descriptors are read; a length
    // of 32 or less gives an empty block and no fields.
    bool ok = headerLength <= size && m_window.ReadAt(kHeaderSize, block.data(), block.size());
    // Offsets start at 1, after the deletion flag, and grow by the field lengths. Fields of 10 and
    // 8 bytes get offsets 1 and 11 and leave offset at 19, the smallest record length accepted
    // below.
    uint32_t offset = 1;
    for (size_t at = 0; ok && at + kDescriptorSize <= block.size() && block[at] != 0x0D; at += kDescriptorSize) {
        ov::ByteReader r(block.data() + at, kDescriptorSize);
        CDescriptor d;
        r.ReadFixedString(11, d.name);
        d.type = static_cast<char>(std::toupper(r.U8()));
        r.Skip(4);   // the stored offset: the fields' lengths decide
        d.length = r.U8();
        d.decimals = r.U8();
        r.Skip(13);
        d.last = r.U8();
        d.offset = offset;
        offset += d.length;
        m_fields.push_back(std::move(d));
    }
    // GetFieldText relies on this check: with the record at least as long as the flag and the
    // fields together, a field's bytes cannot reach past the mapped record.
    if (!ok || recordLength == 0 || recordLength < offset) {
        Reset();
        SetStatus(DBF_READ_ERROR);
        return 0;
    }
    uint32_t stored;
    std::memcpy(&stored, m_header + 4, 4);
    // With a header of 97 bytes, records of 19 and a file of 300, (300 - 97) / 19 gives 10 whole
    // records, so a stored count of 12 becomes 10.
    m_recordCount = std::min<int64_t>(stored, static_cast<int64_t>((size - headerLength) / recordLength));

    // The code page: the .cpg beside the table, else the language driver.
    std::vector<uint8_t> cpg;
    const std::string cpgPath = ov::FindCompanion(path, "cpg");
    {
        ov::FileWindow f;
        if (f.Open(cpgPath) && f.Size() <= kMaxCpgSize) {
            cpg.resize(static_cast<size_t>(f.Size()));
            if (!f.ReadAt(0, cpg.data(), cpg.size()))
                cpg.clear();
        }
    }
    // A .cpg with content decides alone, even when its text yields an empty name. The driver byte
    // is used when the .cpg is absent, empty, too long or unreadable.
    if (!cpg.empty())
        m_codePage = CodePageOfCpg(std::string_view(reinterpret_cast<const char*>(cpg.data()), cpg.size()));
    else
        m_codePage = CodePageOfDriver(m_header[29]);
    if (!m_codePage.empty()) {
        m_converter = std::make_unique<ov::Cp1251Converter>(m_codePage);
        // If the converter does not accept the name, both members are cleared, so that GetCodePage
        // and ToCp1251 agree that text passes through unchanged.
        if (!m_converter->IsValid()) {
            m_converter.reset();
            m_codePage.clear();
        }
    }
    m_fileName = path;
    m_status = DBF_NO_ERROR;
    return 1;
}

std::string CDBF::ToCp1251(std::string text) const
{
    return m_converter ? m_converter->Convert(text) : text;
}

// Record n starts at header length + n * record length: with 97 and 19, record 3 is at 154. The
// pointer belongs to m_window and is good until the window maps again or closes.
bool CDBF::MapRecord()
{
    const uint64_t at = static_cast<uint64_t>(m_current) * RecordLength() + HeaderLength();
    m_record = m_window.Map(at, RecordLength());
    return m_record != nullptr;
}

int CDBF::FirstRecord()
{
    m_current = 0;
    m_record = nullptr;
    if (!m_window.IsOpen() || m_recordCount <= 0)
        return 0;
    return MapRecord() ? 1 : 0;
}

int CDBF::NextRecord()
{
    if (!m_window.IsOpen())
        return 0;
    ++m_current;
    // Cleared before the end test and the mapping, so HasRecord is false both past the end and
    // after a failed read.
    m_record = nullptr;
    if (m_current >= m_recordCount)
        return 0;
    return MapRecord() ? 1 : 0;
}

std::string CDBF::GetFieldName(int i) const
{
    if (i < 0 || i >= GetFieldCount())
        return {};
    return ov::UpperCaseCp1251(Trim(m_fields[size_t(i)].name));
}

char CDBF::GetFieldType(int i) const
{
    return i < 0 || i >= GetFieldCount() ? 0 : m_fields[size_t(i)].type;
}

int CDBF::GetFieldLength(int i) const
{
    return i < 0 || i >= GetFieldCount() ? 0 : m_fields[size_t(i)].length;
}

int CDBF::GetFieldDecimals(int i) const
{
    return i < 0 || i >= GetFieldCount() ? 0 : m_fields[size_t(i)].decimals;
}

std::string CDBF::GetFieldText(int i) const
{
    if (i < 0 || i >= GetFieldCount() || !m_record)
        return {};
    const CDescriptor& d = m_fields[size_t(i)];
    const char* p = reinterpret_cast<const char*>(m_record + d.offset);
    // A field that fills its whole length has no NUL, so the search is bounded by the length and
    // the full length is taken when none is found.
    const void* zero = std::memchr(p, 0, d.length);
    return std::string(p, zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : d.length);
}

int CDBF::Create(const char* path)
{
    Reset();
    if (!path || !m_out.Create(path)) {
        SetStatus(DBF_CANNOT_CREATE);
        return 0;
    }
    m_fileName = path;
    m_status = DBF_NO_ERROR;
    return 1;
}

void CDBF::InitHeader(int version)
{
    // Once records have been appended, the layout in m_header must stay as it was written.
    if (m_written)
        return;
    std::memset(m_header, 0, sizeof(m_header));
    m_header[0] = static_cast<uint8_t>(version);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    m_header[1] = static_cast<uint8_t>(utc.tm_year);
    m_header[2] = static_cast<uint8_t>(utc.tm_mon + 1);
    m_header[3] = static_cast<uint8_t>(utc.tm_mday);
    // The lengths of a table without fields: 32 header bytes plus the terminator, and the deletion
    // flag alone. AddField adds 32 and the field's length, so a C field of 10 and an N field of 15
    // lead to 97 and 26.
    const uint16_t headerLength = 33, recordLength = 1;
    std::memcpy(m_header + 8, &headerLength, 2);
    std::memcpy(m_header + 10, &recordLength, 2);
}

// Call it after InitHeader, which sets the starting lengths, and before WriteHeader, which sizes
// the record buffer from them.
void CDBF::AddField(std::string_view name, char type, int length, int decimals)
{
    if (m_written || !m_out.IsOpen())
        return;
    CDescriptor d;
    d.name = ov::UpperCaseCp1251(Trim(name)).substr(0, 10);
    d.type = static_cast<char>(std::toupper(static_cast<unsigned char>(type)));
    int l = 0, dec = 0;
    switch (d.type) {
    // The length is brought into range before it is narrowed to the descriptor's single byte; D, L
    // and M ignore the length passed in.
    case 'C': l = std::clamp(length, 1, 254); break;
    case 'D': l = 8; break;
    case 'L': l = 1; break;
    case 'M': l = 10; break;
    case 'N':
        l = std::clamp(length, 1, kMaxNumberLength);
        // Never more decimals than the stored length leaves room for beside the point.
        dec = std::clamp(decimals, 0, l - 1);
        break;
    default: break;
    }
    d.length = static_cast<uint8_t>(l);
    d.decimals = static_cast<uint8_t>(dec);
    d.offset = m_fields.empty() ? 1 : m_fields.back().offset + m_fields.back().length;
    const uint16_t headerLength = static_cast<uint16_t>(HeaderLength() + kDescriptorSize);
    const uint16_t recordLength = static_cast<uint16_t>(RecordLength() + d.length);
    std::memcpy(m_header + 8, &headerLength, 2);
    std::memcpy(m_header + 10, &recordLength, 2);
    m_fields.push_back(std::move(d));
}

int CDBF::WriteHeader()
{
    if (!m_out.IsOpen())
        return 0;
    std::vector<uint8_t> bytes;
    bytes.reserve(HeaderLength());
    ov::ByteWriter w(bytes);
    // The count is 0 on the first call and final on the last. Rewriting at offset 0 replaces the
    // same number of bytes as long as the fields are unchanged.
    std::memcpy(m_header + 4, &m_written, 4);
    w.WriteBytes(m_header, kHeaderSize);
    for (const CDescriptor& d : m_fields) {
        w.WriteFixedString(d.name, 11);
        w.U8(static_cast<uint8_t>(d.type));
        w.U32(d.offset);
        w.U8(d.length);
        w.U8(d.decimals);
        w.WriteZeros(13);
        w.U8(d.last);
    }
    w.U8(0x0D);
    if (!m_out.WriteAt(0, bytes.data(), bytes.size())) {
        SetStatus(DBF_WRITE_ERROR);
        return 0;
    }
    // The buffer exists from here on; while it is empty, SetFieldText does nothing and WriteRecord
    // fails. The blank in byte 0 marks the record as not deleted.
    m_buffer.assign(RecordLength(), 0);
    m_buffer[0] = ' ';
    return 1;
}

void CDBF::SetFieldText(int i, std::string_view text)
{
    if (i < 0 || i >= GetFieldCount() || m_buffer.empty())
        return;
    const CDescriptor& d = m_fields[size_t(i)];
    // Clearing first removes the rest of a longer earlier value. Text beyond the field's length is
    // cut, and shorter text is followed by NULs, where GetFieldText stops.
    std::memset(m_buffer.data() + d.offset, 0, d.length);
    std::memcpy(m_buffer.data() + d.offset, text.data(), std::min<size_t>(text.size(), d.length));
}

int CDBF::WriteRecord()
{
    if (m_buffer.empty() || !m_out.Append(m_buffer.data(), m_buffer.size())) {
        SetStatus(DBF_WRITE_ERROR);
        return 0;
    }
    ++m_written;
    // Starts after byte 0 to keep the deletion flag; a field not set for the next record is then
    // written as NULs, not with the previous record's value.
    std::fill(m_buffer.begin() + 1, m_buffer.end(), 0);
    return 1;
}

int CDBF::Close()
{
    // Both results are taken before Reset, which closes m_out again. The failure goes straight
    // into m_status, without a call to OnError.
    const bool writing = m_out.IsOpen();
    const bool ok = m_out.Close();
    if (writing && !ok)
        m_status = DBF_WRITE_ERROR;
    Reset();
    return writing ? (ok ? 1 : 0) : 1;
}
