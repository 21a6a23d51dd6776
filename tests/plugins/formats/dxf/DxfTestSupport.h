#pragma once
// Helpers of the DXF reader tests: scratch folders, DXF files built group by group (text and
// binary), the JSON dump of a parsed drawing that the ezdxf checks compare, and the fixtures
// that ezdxf writes (made once per build tree).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DxfBinaryFile.h"
#include "DxfFile.h"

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
// Runs a shell command; its exit status, and its standard output and error in `output`.
int RunShell(const std::string& command, std::string* output = nullptr);

// A text DXF of code and value lines, each code right-aligned in three characters.
using Groups = std::vector<std::pair<int, std::string>>;
std::string TextDxf(const Groups& groups, const std::string& lineEnd = "\n");
// The groups of a whole drawing around the given ENTITIES groups (a HEADER with $ACADVER, and
// the ENTITIES section).
std::string TextDrawing(const Groups& entities, const std::string& version = "AC1015");

// A binary DXF, group by group, after the sentinel.
class BinaryDxf {
public:
    BinaryDxf();
    BinaryDxf& Text(int code, const std::string& text);
    BinaryDxf& Real(int code, double value);
    BinaryDxf& Int16(int code, int16_t value);
    BinaryDxf& Int32(int code, int32_t value);
    BinaryDxf& Byte(int code, uint8_t value);
    BinaryDxf& Chunk(int code, const std::string& bytes);
    BinaryDxf& Code(int code);
    BinaryDxf& Raw(const std::string& bytes);
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Reads a whole text or binary file from memory; the result of read document.
int ReadText(CDXFFile& reader, const std::string& bytes);
int ReadBinary(CDXFBinaryFile& reader, const std::string& bytes);

// The drawing as JSON: version, encoding, header variables, classes, tables, blocks and
// entities with every field and group (texts as their bytes, one code point per byte), and
// the typed records of the kinds that the ezdxf checks compare.
std::string DumpJson(CDxfReader& reader, int readResult);

// The folder of fixtures that make_fixtures.py writes with ezdxf; empty (and the reason in
// `why`) when they cannot be made.
const std::string& FixtureDir(std::string* why = nullptr);
// A python script beside the tests, run by Debian's interpreter with the arguments; its exit
// status, and its standard output and error in `output`.
int RunScript(const std::string& script, const std::string& arguments, std::string& output);
// The reader's checker, dxf_peer.py.
int RunPeerCheck(const std::string& arguments, std::string& output);

// How often this process has the file open.
int OpenDescriptorsOf(const std::string& path);

// The entity of a parsed drawing with a handle, or null.
const DXF_ENTITY* EntityWithHandle(const CDxfReader& reader, std::string_view handle);
