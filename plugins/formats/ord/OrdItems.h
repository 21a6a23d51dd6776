#pragma once
// The item readers and writers of the own format and the record the plug-in keeps in a file
// description. Readers and writers of further layer classes add themselves to the class table
// of OrdPlugin.cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OrdFile.h"

class CGeoInfo;
class COV_FileInfo;
class Ckor_Attributes;
class Ckor_Document;
class Ckor_GCP;
class Ckor_Selection;
class Ckor_LayerObject;
class Ckor_MainFrame;
class Ckor_Raster;
struct RE_READ_REQUEST;

// What fmt_ord keeps in the plug-in context of a file description.
struct ORD_CONTEXT {
    std::string path;
    int mode = 0;   // 0 opened for reading, 1 being saved
    std::unique_ptr<ORD_FILE_STATE> state;
};

// ---- object descriptions and common items
bool ReadObjectInfos(ORD_FILE_STATE& state, COV_FileInfo* file);
bool GeoInfoFromRecord(CGeoInfo* geo, const uint8_t* record);
void GeoInfoToRecord(CGeoInfo* geo, uint8_t record[kOrdGeoInfoSize]);
bool ReadAttributes(ORD_FILE_STATE& state, const ORD_ITEM_HEADER& item, Ckor_Attributes* attributes);
bool WriteGeoInfo(uint64_t* parent, uint64_t* sibling, ORD_FILE_STATE& state, CGeoInfo* geo);
bool WriteAttribute(uint64_t* parent, uint64_t* sibling, ORD_FILE_STATE& state, Ckor_Attributes* attributes, int index);

// ---- raster layers
int WriteRasterLayer(COV_FileInfo* file, Ckor_Raster* raster, ORD_FILE_STATE& state, int index, uint64_t* topLink);
int PrepareRaster(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_Document* document, Ckor_LayerObject* layer);
int ReadRasterBlock(ORD_FILE_STATE& state, COV_FileInfo* file, int index, RE_READ_REQUEST* request);

// ---- other layer kinds
int WriteSelectLayer(int index, Ckor_Selection* selection, ORD_FILE_STATE& state, COV_FileInfo* file,
                     uint64_t* topLink);
int ReadSelectLayer(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_LayerObject* layer);
int WriteGCPLayer(int index, Ckor_GCP* gcp, ORD_FILE_STATE& state, COV_FileInfo* file, uint64_t* topLink);
int ReadGCPLayer(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_LayerObject* layer);

// The main frame of the state's application, or null.
Ckor_MainFrame* OrdMainFrame(const ORD_FILE_STATE& state);

// ---- the stored histogram, read into plain values
struct OrdHistogramBand {
    uint32_t bins = 0;
    double statistics[6] = {};
    std::vector<uint64_t> counts;
};
// Reads an "Image Histogram" item's data; false (nothing kept) on any read failure. Counts are
// bounded by the bytes the file holds after them.
bool ReadHistogramItem(ORD_FILE_STATE& state, const ORD_ITEM_HEADER& item, std::vector<OrdHistogramBand>* bands);
