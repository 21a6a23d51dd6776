#pragma once
// The MID file: one attribute record per line, fields split at the delimiter outside double
// quotes. Records end in CR LF, LF or CR.

#include <string>
#include <vector>

#include "TextFile.h"

class CMidFile : public CTextFile {
public:
    // Reads the record at the current position: its fields, quotes kept, and one line end.
    // Every record has at least one field; at the end of the file it is one empty field.
    void ReadRecord();
    // The first record of the file.
    void FirstRecord();
    // The record after the current one.
    void NextRecord();

    // Field i of the current record; empty when the record has fewer fields.
    std::string GetField(int i) const;
    int GetFieldCount() const { return static_cast<int>(m_fields.size()); }
    // Field i of the record being built; the record grows to i + 1 fields, new ones empty.
    void SetField(int i, const std::string& text);
    // Writes the record being built as one line and empties it; the write's result.
    int WriteRecord();

    // Closes the file and empties the fields; 0 when a write had failed.
    int Close();
    void SetDelimiter(char delimiter) { m_delimiter = delimiter; }
    char GetDelimiter() const { return m_delimiter; }

private:
    std::string m_line;
    std::vector<std::string> m_fields;
    char m_delimiter = '\t';
};
