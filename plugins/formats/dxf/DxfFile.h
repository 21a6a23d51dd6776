#pragma once
// A text DXF file: read into the record model, or created for the writer.

#include "DxfReader.h"

class CDXFFile final : public CDxfReader {
public:
    CDXFFile() : CDxfReader(false) {}
    ~CDXFFile() = default;

    // Opens an existing regular file for reading and finds its version and code page among
    // the first groups of its HEADER; 1, or 0 with nothing open.
    int ReadHeader(const char* path) override;
    // Creates a new file for reading and writing (mode 0644), failing when the name exists;
    // keeps it open. 1 or 0.
    int WriteHeader(const char* path) override;
    // True while no typed record was built.
    int IsEnd() const override { return currentKind == DXF_KIND_NONE ? 1 : 0; }
};
