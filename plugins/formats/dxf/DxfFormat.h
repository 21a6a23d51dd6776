#pragma once
// The DXF format as the plug-in's entry points run it: recognising a text or binary DXF,
// opening it as one vector layer, reading the drawing into the document, closing it. The
// exports of fmt_dxf forward here; tests, the fuzzer and the benchmark call these directly.

#include <memory>

#include "DxfBinaryFile.h"
#include "DxfFile.h"

class CKOR;
class COV_FileInfo;
class Ckor_Document;
class Ckor_LayerObject;

// The plug-in's state in the file description's context: the opened reader (which owns the
// file) and whether the file is binary, decided when it was opened.
struct DXF_READ_CONTEXT {
    CKOR* application = nullptr;
    std::unique_ptr<CDXFFile> textFile;
    std::unique_ptr<CDXFBinaryFile> binaryFile;
    CDxfReader* reader = nullptr;   // the one of the two that is open
    int version = 0;
    int binary = 0;
    int keep = 0;   // 0: closing frees the file description's object descriptions
};

// 1 text DXF, 2 binary DXF, 0 neither (or the file cannot be opened).
int DxfProbe(const char* path);
int DxfIsValid(const char* path);
int DxfOpen(CKOR* application, COV_FileInfo* file, const char* path);
// 1 read; 0 with error 6 when the file is damaged or would make too many objects, 0 without
// a vector layer.
int DxfRead(COV_FileInfo* file, Ckor_Document* document, Ckor_LayerObject* object);
void DxfClose(COV_FileInfo* file);
int DxfCanSave(Ckor_Document* document);
