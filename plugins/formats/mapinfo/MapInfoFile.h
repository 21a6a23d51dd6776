#pragma once
// One MIF/MID pair: the ".mif" file with the header and the graphic objects, and beside it the
// ".mid" file with one attribute record per object, in the same order. A file object is used
// in one direction only.
//
// Reading: ReadHeader, BeginData, then while IsEnd is 0: ReadObject, GetAttribute per column,
// NextObject; finally Reset. Writing: fill `columns` (and `coordSys` when the document has a
// coordinate system), WriteHeader, then per object WriteObject, SetAttribute per column and
// WriteAttributes; finally Reset, which closes both files, and HasFailed.
//
// Text is kept as Windows-1251 bytes: records, MID values, font and column names. A file
// whose Charset names another code page is converted to Windows-1251 as it is read.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FeatureFile.h"
#include "MapInfoRecords.h"
#include "MidFile.h"
#include "TextFile.h"

namespace ov {
class Cp1251Converter;
}

// An attribute column: name, type code (0 unknown, 1 char, 2 integer, 3 smallint, 4 decimal,
// 5 float, 6 date, 7 logical), width and decimals.
struct Cfmt_mapinfoColumn {
    std::string name;
    int type = 0;
    int width = 0;
    int decimals = 0;
};

class Cfmt_mapinfoFile final : public CFeatureFile, public CTextFile {
public:
    Cfmt_mapinfoFile();
    ~Cfmt_mapinfoFile();

    // --- The feature file ---
    int ReadHeader(const char* path) override;
    int WriteHeader(const char* path) override;
    void Reset() override;
    void BeginData() override;
    void NextObject() override;
    int IsEnd() const override { return currentType == -1 ? 1 : 0; }
    // The current object's record (a Cfmt_mapinfoObject), kept until the next ReadObject or
    // Reset; null when there is no current object.
    void* ReadObject() override;
    // Writes one record (a Cfmt_mapinfoObject); nonzero when every line was written.
    int WriteObject(void* record) override;
    int WriteObject(const Cfmt_mapinfoObject& record);

    // --- Attributes ---
    // Value of column i of the current MID record; 0 (out unchanged) without a MID or column.
    int GetAttribute(int i, std::string& out);
    // Value of column i of the MID record being built; char values are quoted.
    void SetAttribute(int i, const std::string& text);
    // Writes the MID record being built; 0 without a MID or when the write failed.
    int WriteAttributes();

    // Nonzero once a write of the MIF or MID file failed, the flush and close in Reset
    // included; cleared by the next ReadHeader or WriteHeader.
    int HasFailed() const { return failed; }
    // Nonzero when a write of the MIF or MID file failed because the disk was full.
    int IsDiskFull() const { return DiskFull() || mid.DiskFull() ? 1 : 0; }

    // --- Word reader over the MIF file ---
    std::string ReadWord();
    std::string ReadLine();
    // Reads words until one equals the keyword (1, just after it), or one equals a stop word
    // or the file ends (0, back where the search began). Compared without case.
    int FindKeyword(std::string_view keyword, std::initializer_list<std::string_view> stops = {});
    // Reads words until one is an object keyword; its type code, or -1 at the end of the file.
    int ReadTypeKeyword();

    // --- Record handling ---
    void NewObject(int type);
    void FreeObject();
    // Pen width of a file in pixels: 1..7 as they are, 11..2047 tenths of a point.
    int PenWidthToPixels(int width) const;

    // The MID path of a MIF path: its extension replaced by ".mid", or ".mid" appended.
    static std::string MidPathOf(std::string_view path);
    static std::string StripQuotes(const std::string& s);
    static std::string StripParens(const std::string& s);
    static std::vector<int> ParseIntList(std::string_view text);
    static std::vector<double> ParseDoubleList(std::string_view text);
    // Splits at the separator outside double quotes, dropping the quotes; always one piece
    // at least.
    static std::vector<std::string> SplitQuoted(std::string_view text, char separator);
    // The iconv name of a MIF Charset, or empty when its text is taken as it is.
    static std::string CodePageOfCharset(std::string_view charset);

    // --- Members (header values, cursor) ---
    CMidFile mid;
    int version = 0;
    std::string charset;
    std::string coordSys;
    std::string delimiter;
    std::vector<int> uniqueColumns;
    std::vector<int> indexColumns;
    int hasTransform = 0;
    std::vector<double> transform;   // x multiplier, y multiplier, x displacement, y displacement
    MapInfoRecordPtr currentObject;
    int currentType = -1;
    double pixelsPerPoint = 96.0 / 72.0;
    double progressPercent = 0.0;
    std::vector<Cfmt_mapinfoColumn> columns;

private:
    void ReadColumns(int count);
    std::string ReadDelimiterValue();
    std::string FromFileText(std::string text);

    // Object reading.
    bool ReadNumberWord(double& value);
    double ReadNumber();
    float ReadFloat() { return static_cast<float>(ReadNumber()); }
    void ReadPoint(CNode& point);
    // Appends up to `count` nodes; stops at the end of the file.
    void ReadNodes(std::vector<CNode>& nodes, int count);
    int64_t BytesLeft() const;
    void ReadPlineBody(Cfmt_mapinfoPline& pline);
    void ReadRegionBody(Cfmt_mapinfoRegion& region);
    void ReadMultiPointBody(Cfmt_mapinfoMultiPoint& multiPoint);
    void ReadTextBody(Cfmt_mapinfoText& text);
    void ReadCollectionBody(Cfmt_mapinfoCollection& collection);
    // The clause loop of objects that may have several clauses, starting with `word` when it
    // was read already.
    struct ClauseTargets;
    void ClauseLoop(const ClauseTargets& targets, bool haveWord);
    // The one clause line of Point, Line, Arc and MultiPoint.
    void OneLineClause(Cfmt_mapinfoPen* pen, Cfmt_mapinfoSymbol* symbol);
    std::string ClauseLine();
    void ParsePen(std::string_view list, Cfmt_mapinfoPen& pen) const;
    void ParseBrush(std::string_view list, Cfmt_mapinfoBrush& brush) const;
    void ParseSymbol(std::string_view list, Cfmt_mapinfoSymbol& symbol);
    void ParseFont(std::string_view list, Cfmt_mapinfoFont& font);
    void ApplyTransform(Cfmt_mapinfoObject& record) const;
    void TransformPoint(CNode& point) const;

    // Object writing.
    int WriteRecordLines(const Cfmt_mapinfoObject& record);
    int WritePen(const Cfmt_mapinfoPen& pen);
    int WriteBrush(const Cfmt_mapinfoBrush& brush);
    int WriteSymbol(const Cfmt_mapinfoSymbol& symbol);
    int WriteFont(const Cfmt_mapinfoFont& font);
    int WritePline(const Cfmt_mapinfoPline& pline);
    int WriteRegion(const Cfmt_mapinfoRegion& region);
    int WriteMultiPoint(const Cfmt_mapinfoMultiPoint& multiPoint);
    int WriteNodes(const std::vector<int>& starts, const std::vector<CNode>& nodes);

    Position m_headerEnd;            // where the search for "Data" starts
    std::unique_ptr<ov::Cp1251Converter> m_converter;   // null: text taken as it is
    std::string m_word;              // scratch words of the object reader
    std::string m_out;               // the line being formatted by the writer
    int failed = 0;
};
