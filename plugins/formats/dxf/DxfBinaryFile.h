#pragma once
// A binary DXF file (it begins with the 22-byte sentinel "AutoCAD Binary DXF", CR LF, 26, 0),
// read into the record model.

#include "DxfReader.h"

class CDXFBinaryFile final : public CDxfReader {
public:
    CDXFBinaryFile() : CDxfReader(true) {}
    ~CDXFBinaryFile() = default;

    // Opens an existing regular file for reading and finds its version and code page among
    // the first groups after the sentinel, which is not checked; 1, or 0 with nothing open.
    int ReadHeader(const char* path) override;
    // Binary files are not written.
    int WriteHeader(const char*) override { return 1; }
    int IsEnd() const override { return 1; }
};
