#pragma once
// A dBASE III table (.dbf): read record by record through a mapped window, or written front to
// back with one record buffer. A shapefile keeps its attributes in one, a record per shape.
//
// Reading: Open, FirstRecord, then per record GetFieldText and NextRecord, Close.
// Writing: Create, InitHeader(3), AddField per field, WriteHeader, then per record SetFieldText
// and WriteRecord, WriteHeader again (the final record count) and Close.
//
// Text fields hold single-byte text as stored. A table that declares another code page than
// Windows-1251 (its .cpg file, else its language-driver byte) is converted with ToCp1251.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FileWindow.h"

namespace ov {
class Cp1251Converter;
}

enum DBF_STATUS : int {
    DBF_NO_ERROR = 100,
    DBF_CANNOT_CREATE = 103,
    DBF_CANNOT_OPEN = 104,
    DBF_READ_ERROR = 106,
    DBF_WRITE_ERROR = 107,
    DBF_SHORT_HEADER = 109,
};

// One field.
struct CDescriptor {
    std::string name;      // as stored (single-byte text), without its NUL padding
    char type = 0;         // upper case
    uint32_t offset = 0;   // inside a record; the first field is at 1, after the deletion flag
    uint8_t length = 0;
    uint8_t decimals = 0;
    uint8_t last = 0;      // the descriptor's last byte, kept and written back
};

class CDBF {
public:
    static constexpr size_t kHeaderSize = 32;
    static constexpr size_t kDescriptorSize = 32;

    CDBF();
    virtual ~CDBF();
    CDBF(const CDBF&) = delete;
    CDBF& operator=(const CDBF&) = delete;

    // Called with every status the table records; nothing here.
    virtual void OnError(int status) { (void)status; }

    // --- Reading ---
    // Fails (and leaves nothing open) when the file cannot be read, or when its header and
    // descriptors do not describe records that fit: a record length of 0 or below the fields'
    // sum, or a header longer than the file. The record count is held to the whole records the
    // file has.
    int Open(const char* path);
    int FirstRecord();
    // False at the end; past the last record no record is current.
    int NextRecord();
    // Whether a record is current, and whether it is flagged deleted ('*').
    bool HasRecord() const { return m_record != nullptr; }
    bool IsDeleted() const { return m_record && m_record[0] == '*'; }
    int64_t GetRecordCount() const { return m_recordCount; }

    int GetFieldCount() const { return static_cast<int>(m_fields.size()); }
    // Trimmed and upper-cased; empty out of range.
    std::string GetFieldName(int i) const;
    // The type letter; 0 out of range.
    char GetFieldType(int i) const;
    int GetFieldLength(int i) const;
    int GetFieldDecimals(int i) const;
    // The field's bytes in the current record up to the first NUL; empty out of range or when
    // no record is current. Blanks stay.
    std::string GetFieldText(int i) const;
    // Text of the table's code page in Windows-1251 (unchanged for a Windows-1251 table).
    std::string ToCp1251(std::string text) const;
    // iconv's name of the declared code page; empty for Windows-1251.
    const std::string& GetCodePage() const { return m_codePage; }

    // --- Writing ---
    int Create(const char* path);
    void InitHeader(int version);
    void AddField(std::string_view name, char type, int length, int decimals);
    int WriteHeader();
    void SetFieldText(int i, std::string_view text);
    int WriteRecord();

    // Releases everything; while writing, false when any write failed (then WriteError says
    // why).
    int Close();
    int IsOpen() const { return m_window.IsOpen() || m_out.IsOpen(); }
    int GetStatus() const { return m_status; }
    int WriteError() const { return m_out.Error(); }
    const std::string& GetFileName() const { return m_fileName; }
    const uint8_t* GetHeader() const { return m_header; }

    // The iconv name of a .cpg text or a language-driver byte; empty for Windows-1251 and for
    // what is not recognised.
    static std::string CodePageOfCpg(std::string_view text);
    static std::string CodePageOfDriver(uint8_t driver);

private:
    void SetStatus(int status);
    void Reset();
    uint16_t HeaderLength() const;
    uint16_t RecordLength() const;
    bool MapRecord();

    std::string m_fileName;
    int m_status = DBF_NO_ERROR;
    ov::FileWindow m_window;
    ov::AppendFile m_out;
    uint8_t m_header[kHeaderSize] = {};
    std::vector<CDescriptor> m_fields;
    int64_t m_current = 0;
    int64_t m_recordCount = 0;
    const uint8_t* m_record = nullptr;      // reading: the current record in the window
    std::vector<uint8_t> m_buffer;          // writing: the record being built
    uint32_t m_written = 0;                 // writing: records written
    std::string m_codePage;
    std::unique_ptr<ov::Cp1251Converter> m_converter;
};
