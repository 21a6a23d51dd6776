#pragma once
// What the MapInfo plug-in's reading and writing share: the private state a file description
// carries, the module-wide table that maps MIF pen patterns to the built-in set's line styles,
// and the records' creation and destruction.

#include <string>

#include "MapInfoRecords.h"
#include "platform/Guid.h"

class CKOR;
class COV_FileInfo;
class COV_StyleLine;
class Ckor_Document;
class Ckor_LayerObject;
class Ckor_MainApp;
class Cfmt_mapinfoFile;

// The plug-in's state in a file description's context: made by OV_Open (mode 0) or OV_Save
// (mode 1), freed by OV_Close.
struct MAPINFO_FILE_CONTEXT {
    CKOR* kor = nullptr;
    std::string path;             // the MIF file being written (mode 1)
    int mode = 0;                 // 0 opened for reading, 1 made by a save
    int layer = -1;               // the layer a save writes
    int textLayer = -1;           // the text layer of that layer's group, -1 without
    Cfmt_mapinfoFile* file = nullptr;
};

namespace mapinfo {

// Fills the pattern table from the application's built-in style set, once per loaded module.
void LoadLinePatterns(Ckor_MainApp* app);
// A pen width in pixels scaled by the pattern's line style width (1 for patterns from 128 on).
int PatternPixelWidth(int width, int pattern);
// The built-in line style of a pattern (1 the set's first), or null.
COV_StyleLine* PatternLineStyle(int pattern);
// The pattern (1..128) of a line style of the built-in set; 1 for any other style.
int LinePatternOf(Ckor_MainApp* app, COV_StyleLine* style);
// 1 when the two GUIDs are equal byte for byte.
int SameStyle(const ov::GUID& a, const ov::GUID& b);

Cfmt_mapinfoObject* CreateObjectRecord(int type);
void DestroyObjectRecord(Cfmt_mapinfoObject* record);

// The reading and the writing of the exports (MapInfoImport.cpp, MapInfoExport.cpp).
int ReadFile(COV_FileInfo* fi, Ckor_Document* doc, Ckor_LayerObject* layer);
int SaveFile(CKOR* kor, COV_FileInfo* fi, Ckor_Document* doc, const char* path);
// Ends a description's state: the file closed and deleted, the context freed and cleared;
// the descriptions OV_Open added are freed as well.
void CloseFile(COV_FileInfo* fi);

}  // namespace mapinfo
