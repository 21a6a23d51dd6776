#pragma once
// Helpers of the MIF/MID tests: a scratch folder per test, files written byte for byte, the
// reading loop of a file object, and Windows-1251 literals.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MapInfoFile.h"
#include "TestFiles.h"

// A fresh folder for one test, removed with it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Windows-1251 bytes of a UTF-8 literal, and back.
std::string W(const std::string& utf8);
std::string U(const std::string& cp1251);

// One object as the reading loop met it: a copy of its record and its attribute values.
struct ReadObjectResult {
    int type = -1;
    MapInfoRecordPtr record;
    std::vector<std::string> values;
};

// A deep copy of a record.
MapInfoRecordPtr CopyRecord(const Cfmt_mapinfoObject& record);

// ReadHeader, BeginData, then ReadObject, GetAttribute per column and NextObject until IsEnd
// (at most `limit` objects). Answers ReadHeader's result.
int ReadAll(Cfmt_mapinfoFile& file, const std::string& path, std::vector<ReadObjectResult>& out,
            size_t limit = 1000000);

// Writes a MIF and a MID file from their texts (the MID may be absent) and reads them whole.
std::vector<ReadObjectResult> ReadText(const ScratchDir& dir, const std::string& mif, const std::string& mid = {},
                                       bool withMid = true);

// Field-by-field comparison of two records; the first difference, or empty when equal.
std::string DiffRecords(const Cfmt_mapinfoObject& a, const Cfmt_mapinfoObject& b, double tolerance = 0.0);

template <class T>
const T& As(const ReadObjectResult& r)
{
    return static_cast<const T&>(*r.record);
}
