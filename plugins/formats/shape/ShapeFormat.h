#pragma once
// The shapefile format as the plug-in's entry points run it: one shapefile opened as one vector
// layer, and the active vector layer of a document saved as a shapefile with its .shx, .dbf,
// .prj and .cpg. The exports of fmt_shape forward here; tests, the fuzzer and the benchmark
// call these directly.

#include <memory>
#include <string>

#include "ShapeFile.h"

class CKOR;
class COV_FileInfo;
class Ckor_Document;
class Ckor_LayerObject;

// The plug-in's state in the file description's context.
struct SHAPE_FILE_CONTEXT {
    std::string path;
    std::unique_ptr<CShapeFile> file;
    int layer = -1;   // the layer being saved
    int saving = 0;   // 0 after an open, 1 during a save
};

int ShapeIsValid(const char* path);
int ShapeOpen(COV_FileInfo* file, const char* path);
int ShapeRead(COV_FileInfo* file, Ckor_Document* document, Ckor_LayerObject* object);
void ShapeClose(COV_FileInfo* file);
int ShapeCanSave(Ckor_Document* document);
// 2 saved (one vector item), 3 saved, 0 failed or cancelled (the error code says why).
int ShapeSave(COV_FileInfo* file, Ckor_Document* document, const char* path);
