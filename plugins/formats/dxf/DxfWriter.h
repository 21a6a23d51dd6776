#pragma once
// The text DXF writer: the fixed content of every file the plug-in writes (header variables,
// classes, symbol tables and blocks, with their handles), the number formatter, the buffered
// output, and the writing of a whole model followed by the fixed tail (OBJECTS and EOF).
//
// The model is the one the readers fill (DxfReader.h), so the writer's records are the same
// types; its texts live in the model's text pool or are static literals.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DxfModel.h"

class CDxfReader;

// One row of the header defaults: the variable, its group code, and its value as a number or
// a text (which of the two follows from the code).
struct DXF_HEADER_DEFAULT {
    const char* name;
    int code;
    double number;
    const char* text;
};

// The 250 variables every file carries, in file order.
extern const DXF_HEADER_DEFAULT DXF_HEADER_DEFAULTS[250];
constexpr int kDxfHeaderVariableCount = 250;

// The fixed text after the ENTITIES section: the OBJECTS section and the end-of-file group.
extern const std::string_view DXF_TAIL_BLOCK;
// The handles that the tail's objects take, as numbers; entities never take one of them.
extern const std::vector<uint32_t>& DxfTailHandles();
// The largest of them.
uint32_t DxfTailLastHandle();

// What a group code's value is written as.
enum class DxfCodeKind { Text, Real, Int16, Int32, None };
DxfCodeKind DxfKindOfCode(int code);

// --- Formatting (C locale, whatever the process's locale) ---
// A real: fixed-point when 0.1 <= |v| < 1e8 or v is 0, else one digit, the point, the rest of
// the digits and a signed exponent of at least three digits; trailing zeros of the fraction
// dropped, the point always kept ("1.", "0.5", "5.e-002"). The digits are the fewest that read
// back as the same double.
std::string DxfFormatReal(double value);
// A 16-bit value right-aligned in six characters ("    -3").
std::string DxfFormatInt16(int64_t value);
// A code line: right-aligned in three characters ("  0", "100").
std::string DxfFormatCode(int code);

// Groups and handles.
std::string DxfHandleText(uint32_t handle);   // lower-case hexadecimal, no leading zeros
// A group of the code's kind from a number or a text (a text code takes the text, the others
// the number); texts are copied into the model's pool.
DXF_GROUP DxfMakeGroup(CDxfReader& model, int code, double number, std::string_view text);

// Every group goes through one 64 KiB buffer that is written to the file descriptor with one
// write per flush (repeated only when the system writes part of it). The first failure is
// kept; later writes are still attempted and the answer of Flush says whether all went well.
class CDxfOutput {
public:
    explicit CDxfOutput(int fd);
    CDxfOutput(const CDxfOutput&) = delete;
    CDxfOutput& operator=(const CDxfOutput&) = delete;

    void Put(std::string_view bytes);
    // The text and CR LF.
    void Line(std::string_view text);
    void Code(int code) { Line(DxfFormatCode(code)); }
    // Empties the buffer into the file; 1 when every write so far succeeded.
    int Flush();
    // errno of the first failed write, 0 when none failed.
    int Error() const { return m_error; }
    uint64_t Written() const { return m_written; }

private:
    void WriteOut(const char* data, size_t size);

    int m_fd;
    std::vector<char> m_buffer;
    size_t m_used = 0;
    uint64_t m_written = 0;
    int m_error = 0;
};

// Builds the fixed content: variable count 250, handle counter 0, then the header, classes,
// tables and blocks (in this order: it fixes the handles), and an empty entity list.
void DxfInitModel(CDxfReader& model);
void DxfBuildHeader(CDxfReader& model);
void DxfBuildClasses(CDxfReader& model);
void DxfBuildTables(CDxfReader& model);
void DxfBuildBlocks(CDxfReader& model);
// The next free entity handle: the counter advanced past the tail's handles.
uint32_t DxfNextEntityHandle(CDxfReader& model);

// A group list; 1 when its writes went well so far.
int DxfWriteGroups(CDxfOutput& out, const std::vector<DXF_GROUP>& groups);
// The five sections and the tail to the model's open file; 1 when every write and the final
// flush succeeded. `error` receives the errno of the first failure.
int DxfWriteFile(CDxfReader& model, int* error = nullptr);

// The model's header variable of that name, or null.
DXF_HEADER_VARIABLE* DxfFindVariable(CDxfReader& model, std::string_view name);
