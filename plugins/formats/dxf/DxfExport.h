#pragma once
// Saving a document as a text DXF file: the vector objects of every vector layer from the
// chosen active layer to the end of the list, as POINT, LINE, LWPOLYLINE, CIRCLE and ELLIPSE
// entities on layer "0" with a colour number, inside the writer's fixed content.

#include <cstdint>
#include <memory>
#include <vector>

#include "DxfEntityRecords.h"

class CDXFFile;
class CDxfReader;
class CKOR;
class COV_FileInfo;
class Ckor_Document;
class Ckor_VectorObject;

// The plug-in's state in the file description's context while it saves.
struct DXF_SAVE_CONTEXT {
    CKOR* application = nullptr;
    int saving = 1;
    CDXFFile* file = nullptr;
};

// What the entities take of an object's style: its colour (red in the low byte) and its width
// or size in pixels.
struct DXF_STYLE_VALUES {
    uint32_t colour = 0;
    int32_t width = 0;
};

using DxfRecords = std::vector<std::unique_ptr<DXF_RECORD>>;

// 2 saved (the description held one "VECTOR" item), 3 saved, 0 failed or cancelled (the error
// code says why: 6 nothing to save, 8 cannot create, 9 write error, 10 disk full).
int DxfSave(CKOR* application, COV_FileInfo* file, Ckor_Document* document, const char* path);

// Appends the entities of layer `index` when it is a vector layer. 1 went on, 0 cancelled.
int DxfAddLayerEntities(Ckor_Document* document, int index, COV_FileInfo* file);
// The typed records of one object (and its style values): one per section of a polyline, ring
// of a polygon, point of a point set; one for an ellipse; none for a text or an empty object.
DxfRecords DxfEntityFromObject(Ckor_VectorObject* object, DXF_STYLE_VALUES& style);
// Fills an entity of the model from a typed record: a new handle, the name, the colour and the
// kind's groups.
DXF_ENTITY& DxfFillEntity(CDxfReader& model, const DXF_RECORD& record, DXF_ENTITY& entity,
                          const DXF_STYLE_VALUES& style);
// The nearest palette entry (1-256) by squared RGB distance; ties to the lower number.
int DxfColorNumber(uint32_t colour);
void DxfSetHeaderExtents(Ckor_Document* document, CDxfReader& model);
void DxfSetViewport(Ckor_Document* document, CDxfReader& model);
