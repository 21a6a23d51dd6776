#pragma once
// What the undo history (in the document's folder) needs of the ground-control-point layer (in
// the warp's): a point's 100-byte flat record, the point at an index of a GCP layer object, and
// putting a point back or taking it out. The GCP layer installs these when the kernel loads.

class COV_Object;
class Ckor_LayerObject;

namespace ov {

struct GcpPointsLink {
    // Writes (read 0) or reads (read 1) a point object's flat record of 100 bytes; 0 when the
    // object is not a control point.
    int (*serializePoint)(COV_Object* point, void* buffer, int read);
    // The point object at `index` of a GCP layer object; null outside the list or for another
    // kind of layer object.
    COV_Object* (*pointAt)(Ckor_LayerObject* layer, int index);
    // The number of points; -1 for another kind of layer object.
    int (*pointCount)(Ckor_LayerObject* layer);
    // Inserts the point of a flat record before `index` (0 .. count; count appends).
    void (*insertPoint)(Ckor_LayerObject* layer, int index, const void* record);
    // Removes the point at `index`; throws std::out_of_range outside the list.
    void (*removePoint)(Ckor_LayerObject* layer, int index);
};

void SetGcpPointsLink(const GcpPointsLink* link);
// Null until the GCP layer has installed its link.
const GcpPointsLink* GetGcpPointsLink();

}  // namespace ov
