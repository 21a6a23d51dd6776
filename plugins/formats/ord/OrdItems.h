#pragma once
// The item readers and writers of the own format and the record the plug-in keeps in a file
// description. Readers and writers of further layer classes add themselves to the class table
// of OrdPlugin.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OrdFile.h"
#include "OrdStrings.h"
#include "context/MainFrame.h"

class CGeoInfo;
class COV_FileInfo;
class Ckor_Attributes;
class Ckor_Document;
class Ckor_GCP;
class Ckor_Selection;
class Ckor_Layer;
class Ckor_LayerObject;
class Ckor_MainFrame;
class Ckor_Raster;
class Ckor_Text;
class Ckor_TextItem;
class COV_ObjectInfo;
class Ckor_Vector;
class Ckor_VectorObject;
class COV_StyleObject;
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

// ---- vector layers
// Writes the layer item, its object records and its children; non-zero when every write
// succeeded.
int WriteVectorLayer(int index, Ckor_Vector* layer, ORD_FILE_STATE& state, COV_FileInfo* file, uint64_t* topLink);
// Writes the "Vector Table" child: one row per directory entry, the row of the entry's object id.
int WriteVectorTable(ORD_FILE_STATE& state, Ckor_Vector* layer, uint64_t* parent, uint64_t* sibling,
                     const std::vector<int64_t>& rowIds);
// Reads the item's style sets, objects and table into an empty layer; 0 when a part of the
// file cannot be reached or the user cancels (the objects read so far stay).
int ReadVectorLayer(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_Vector* layer);
// Stores row k of the item's table into the row of object entryIds[k]; entries without an
// object (-1) skip their rows.
int ReadVectorTable(ORD_FILE_STATE& state, Ckor_Vector* layer, const CORD_FileItem* item,
                    const std::vector<int64_t>& entryIds);
// Keeps the style all objects of one kind share; clears the flag at the first that differs.
void TrackCommonStyle(Ckor_VectorObject* object, bool* flag, COV_StyleObject** kept);

// ---- other layer kinds
int WriteSelectLayer(int index, Ckor_Selection* selection, ORD_FILE_STATE& state, COV_FileInfo* file,
                     uint64_t* topLink);
int ReadSelectLayer(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_LayerObject* layer);
int WriteGCPLayer(int index, Ckor_GCP* gcp, ORD_FILE_STATE& state, COV_FileInfo* file, uint64_t* topLink);
int ReadGCPLayer(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_LayerObject* layer);


// ---- what layer items share
Ckor_MainFrame* OrdMainFrame(const ORD_FILE_STATE& state);
// The progress of one layer's records with its message in pane 3 of the message bar.
class LayerProgress {
public:
    LayerProgress(ORD_FILE_STATE& state, int message, uint64_t count)
        : m_frame(OrdMainFrame(state))
        , m_step(count ? 100.0 / static_cast<double>(count) : 0.0)
    {
        if (!m_frame)
            return;
        m_frame->StartProgress(1);
        m_frame->SetMessageBarText(OrdString(message), 3, 1);
    }
    ~LayerProgress()
    {
        if (!m_frame)
            return;
        m_frame->EndProgress(1);
        m_frame->SetMessageBarText("", 3);
    }
    LayerProgress(const LayerProgress&) = delete;
    LayerProgress& operator=(const LayerProgress&) = delete;
    void Step()
    {
        if (m_frame)
            m_frame->IncreaseProgress(m_step);
    }

private:
    Ckor_MainFrame* m_frame;
    double m_step;
};

// The children of a layer item other than a raster or vector: its georeference when it has
// one, then its attributes.
bool WriteLayerChildren(uint64_t item, ORD_FILE_STATE& state, COV_ObjectInfo* info, CGeoInfo* geo);
// A u64 record count, a directory of `count` entries and the records that `record` (index,
// start) makes, each entry filled once its record is written whole; false when a write failed.
bool WriteDirectoryRecords(ORD_FILE_STATE& state, int count, int message,
                           const std::function<std::vector<uint8_t>(size_t, uint64_t)>& record);
// The directory of a layer item, read ahead a block of entries at a time with file reads: the
// mapping window then stays on the records, which follow the directory and may lie further
// from it than a window reaches.
class OrdDirectory {
public:
    OrdDirectory(ORD_FILE_STATE& state, uint64_t start, uint64_t count)
        : m_state(state)
        , m_start(start)
        , m_count(count)
    {
    }
    // Entry k (below the count); false when it cannot be read.
    bool Entry(uint64_t k, ORD_DIRECTORY_ENTRY* entry);

private:
    ORD_FILE_STATE& m_state;
    uint64_t m_start;
    uint64_t m_count;
    uint64_t m_first = 0;   // the first entry in the block
    uint64_t m_held = 0;    // entries in the block
    std::vector<uint8_t> m_block;
};
// Where a layer item's data starts and its u64 count; false for an index outside the items or
// a count outside the file.
bool ReadLayerCount(ORD_FILE_STATE& state, int index, uint64_t* data, uint64_t* count);
// Where the directory of a layer item's records starts (after its count) and how many entries it
// has, held to the entries the file can hold after it; false as for ReadLayerCount.
bool ReadLayerDirectory(ORD_FILE_STATE& state, int index, uint64_t* directory, uint64_t* count);
// What a directory entry names: no record (an offset of 0, or a length below `minLength`, which
// is at least 1), a record not wholly inside the file, or its bytes through the mapping window,
// which may fail to map them.
enum class OrdEntryRecord { None, Outside, Reached, Unreachable };
OrdEntryRecord ReachEntryRecord(ORD_FILE_STATE& state, const ORD_DIRECTORY_ENTRY& entry, uint32_t minLength,
                                const uint8_t** record);
// Reads the directory of a layer item entry by entry: `read(entry)` for each, the layer's
// progress stepped after each. 0 when the directory cannot be read or `read` returns false;
// else 1, once `done()` has run while the progress still shows.
template <class Read, class Done>
int ReadLayerEntries(ORD_FILE_STATE& state, int index, int message, Read read, Done done)
{
    uint64_t directory = 0;
    uint64_t count = 0;
    if (!ReadLayerDirectory(state, index, &directory, &count))
        return 0;
    LayerProgress progress(state, message, count);
    OrdDirectory entries(state, directory, count);
    for (uint64_t k = 0; k < count; ++k) {
        ORD_DIRECTORY_ENTRY entry;
        if (!entries.Entry(k, &entry) || !read(entry))
            return 0;
        progress.Step();
    }
    done();
    return 1;
}
// Starts a layer item at the output's end, linked after the previous top-level item; its
// position. `ok` takes the header's write.
uint64_t BeginLayerItem(ORD_FILE_STATE& state, int index, uint32_t kind, uint64_t* topLink, bool* ok);
// Ends a layer item begun at `item` with the children of the file's description of layer `index`
// (its georeference, then its attributes); 1 when they and `ok` (the layer's own writes) held.
int EndLayerItem(uint64_t item, ORD_FILE_STATE& state, COV_FileInfo* file, int index, bool ok);

// ---- text layers
int WriteTextLayer(int index, Ckor_Text* text, ORD_FILE_STATE& state, COV_FileInfo* file, uint64_t* topLink);
// One text item's record for a record that starts at `start`: header, lines, transforms and
// picture (when its pixel bytes stay below 4 GiB).
std::vector<uint8_t> WriteTextItem(Ckor_TextItem* item, uint64_t start);
int ReadTextLayer(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_Text* text);

// ---- layers of classes registered by other plug-ins: the class name and the layer object's
// own paged serialisation
int WriteCustomLayer(int index, Ckor_Layer* layer, ORD_FILE_STATE& state, COV_FileInfo* file, uint64_t* topLink);
// 0 for a null layer, a size beyond the file, memory that cannot be made or filled, or a
// serialisation that refuses the bytes; the layer object is never given bytes that were not read.
int ReadCustomLayer(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_LayerObject* layer);

// ---- the stored histogram, read into plain values
struct OrdHistogramBand {
    uint32_t bins = 0;
    double statistics[6] = {};
    std::vector<uint64_t> counts;
};
// Reads an "Image Histogram" item's data; false (nothing kept) on any read failure. Counts are
// bounded by the bytes the file holds after them.
bool ReadHistogramItem(ORD_FILE_STATE& state, const ORD_ITEM_HEADER& item, std::vector<OrdHistogramBand>* bands);
