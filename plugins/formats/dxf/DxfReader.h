#pragma once
// What the text and the binary DXF reader share: the parsed drawing (the five section roots),
// the one section parser that fills it from a source of groups, the typed record of the current
// entity, and the file's version and encoding.
//
// Reading: ReadHeader (the concrete reader's) opens the file and finds the version; read
// document parses the sections HEADER, CLASSES, TABLES, BLOCKS and ENTITIES into the roots;
// then, per entity, the caller sets `currentEntity`, calls ReadObject, converts the record and
// frees it with FreeObject. Reset frees everything; the file stays open until it is released,
// closed or the reader is destroyed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "DxfEntityRecords.h"
#include "DxfModel.h"
#include "FeatureFile.h"

class CDxfGroupReader;

class CDxfReader : public CFeatureFile {
public:
    // --- The feature file (ReadHeader, WriteHeader and IsEnd are the concrete reader's) ---
    // Frees the current typed record and every section record; the file stays open.
    void Reset() override;
    void BeginData() override {}
    void NextObject() override {}
    // The typed record of the current entity (a DXF_RECORD), kept until FreeObject or Reset;
    // null for a name outside the kind table, leaving the current kind at -1.
    void* ReadObject() override;
    int WriteObject(void*) override { return 1; }

    // --- Reading the document ---
    // Parses the sections into the roots (emptied first) from the reader's own file, from
    // another open file, or from memory (the whole file, the binary sentinel included). 1 when
    // the file was read whole; 0 when it is broken: it ends inside a section or a group, a code
    // line is not an integer, a binary code has no known value size, a binary text has no
    // terminator, or (binary files) a section has another name than the five. The roots read
    // so far stay.
    int ReadDocument();
    int ReadDocument(int file);
    int ReadDocument(const void* data, size_t size);
    // Why the last ReadDocument answered 0, for the user: where (the line of a text file, the
    // byte offset of a binary one) and what was expected there. Empty after a whole read.
    const std::string& ErrorText() const { return m_error; }
    // Whether it answered 0 because the file could not be read (not because of its content).
    bool ReadFailed() const { return m_readFailed; }

    // --- Typed records ---
    // Frees the current typed record with everything it owns; nothing without one.
    void FreeObject() { currentObject.reset(); }
    // An empty typed record of a kind, with its defaults; null outside the kind table.
    static std::unique_ptr<DXF_RECORD> CreateObject(int kind) { return DxfCreateRecord(kind); }

    // --- Version and encoding ---
    // Sets the version (for a reader that reads a file another reader opened) or the code page
    // ($DWGCODEPAGE); the encoding follows both.
    void SetVersion(int v);
    void SetCodePage(std::string_view codePage);
    // 1006 ... 1032 from "AC1006" ... "AC1032", 0 when not recognised.
    static int VersionOf(std::string_view text);
    // The iconv name of the encoding of the texts: "UTF-8" from AC1021 on; before that the
    // page that $DWGCODEPAGE names ("CP1252" for "ANSI_1252" ...), and "CP1251" when it names
    // Windows-1251, nothing or a page not known.
    static std::string EncodingOf(int version, std::string_view codePage);
    const std::string& Encoding() const { return m_encoding; }
    bool IsUtf8() const { return m_utf8; }

    // --- The file ---
    int File() const { return m_file; }
    // Hands the open file to the caller, who closes it; the reader forgets it.
    int ReleaseFile();
    void CloseFile();

    // --- The parsed drawing ---
    std::vector<DXF_HEADER_VARIABLE> header;
    std::vector<DXF_CLASS> classes;
    std::vector<DXF_TABLE> tables;   // nine once a TABLES section was read, in file order
    std::vector<DXF_BLOCK> blocks;
    // Entities by the hundred thousand: a deque grows without moving them.
    std::deque<DXF_ENTITY> entities;
    CDxfTextPool texts;              // the bytes of every text above

    // The entity whose typed record ReadObject builds; set by the caller.
    const DXF_ENTITY* currentEntity = nullptr;
    int currentKind = DXF_KIND_NONE;
    std::unique_ptr<DXF_RECORD> currentObject;

    int variableCount = 0;           // used by the writer
    uint32_t handleCounter = 0;      // used by the writer
    int version = 0;

protected:
    explicit CDxfReader(bool binary) : m_binary(binary) {}
    ~CDxfReader();

    // The version and code page among the first groups of the HEADER section.
    void ScanVersion(int64_t offset);
    int ParseDocument(CDxfGroupReader& groups);

    bool m_binary;
    int m_file = -1;

private:
    void SetEncoding();

    std::string m_codePage;          // $DWGCODEPAGE as found
    std::string m_error;
    bool m_readFailed = false;
    int64_t m_skipped = 0;           // bytes before the memory a parse reads (the sentinel)
    std::string m_encoding = "CP1251";
    bool m_utf8 = false;
};
