#pragma once
// The GCP layer: the layer content of class "GCP", an ordered list of ground control points drawn
// as coloured target marks with their names, read through a format plug-in, stored in paged
// memory with the document and its undo history, moved, merged and reprojected. CGCP_Layer is the
// layer object (class id 134), Ckor_GCP its exported interface on the same object.

#include <cstdint>
#include <memory>
#include <vector>

#include "context/LayerObject.h"
#include "core/Point.h"
#include "warp/GCPInfo.h"

class CGeoInfo;
class Ckor_MainApp;
class ITransformerManager;
class OGRCoordinateTransformation;
class QImage;

// The GCP layer as plug-ins, the layers panel and the undo history see it.
class Ckor_GCP {
public:
    virtual ~Ckor_GCP() = default;
    virtual COV_GCPInfo* GetGCPInfo() = 0;
    // The description's point count.
    virtual int GetSize() = 0;
    // Point i's record; null outside the list. Valid until the list changes.
    virtual tagOV_GCP* GetPoint(int i) = 0;
    // Appends a copy with a fresh identifier and answers the new point count.
    virtual int AddPoint(tagOV_GCP* point) = 0;
    // Point i; null outside the list.
    virtual Ckor_GCPItem* GetItem(int i) = 0;
    // Removes point i; throws std::out_of_range (and changes nothing) outside the list.
    virtual void RemovePoint(int i) = 0;
    virtual void RemoveAll() = 0;
    // Shifts every point by the offset and recomputes the georeference from the points. Not the
    // layer object's Move, which does nothing for this layer.
    void Move(CPare offset);
};

class CGCP_Layer : public Ckor_LayerObject, public Ckor_GCP {
public:
    // For the run-time class factory: no context, no description.
    CGCP_Layer();
    // With a new, empty description for the application; no points and no mark until Init.
    explicit CGCP_Layer(Ckor_MainApp* app);
    ~CGCP_Layer() override;
    CGCP_Layer(const CGCP_Layer&) = delete;
    using Ckor_LayerObject::operator=;

    // --- Layer-object operations ---
    const CRuntimeClass* GetRuntimeClass() const override;
    CGeoInfo* GetGeoInfoA() override;
    // The georeference's corners in client coordinates, 100 pixels larger on every side; 0 without
    // a georeference.
    int GetClientExtent(Ckor_View* view, ov::RECT* rect) override;
    // A new description (assigned from `info` when given) and the mark picture; the points stay.
    int Init(CKOR* kor, COV_ObjectInfo* info, void* extra) override;
    // The plug-in adds the points. 0 when its OV_Read fails (the points added so far stay);
    // otherwise the georeference follows the points, and 1.
    int ReadFile(void* module, COV_FileInfo* file, int index) override;
    int IsAlphaEnable() override { return 0; }
    void Draw(Ckor_View* view, Ckor_MemoryDC* dc, void* extra) override;
    Ckor_Profile* GetColorProfile() override { return nullptr; }
    // Adds every point to the target's GCP content; 0 when the target has none.
    int PutToLayer(Ckor_Layer* target, int flag) override;
    int IsRasterizable() override { return 0; }
    // The paged record: the description's record, the point count, 100 bytes a point. Reading
    // refuses (0, layer unchanged) a record that does not hold together.
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag) override;
    // Carries the points into the target's coordinate system by the engine of the settings and
    // takes the target's projection; 0 always.
    Ckor_LayerObject* TransformProjection(CGeoInfo* target, int flag) override;
    // A new layer with copies of the points moved through `forward`.
    Ckor_LayerObject* Transform(OV_CoordinateFunction forward, OV_CoordinateFunction backward) override;

    // --- Ckor_GCP ---
    COV_GCPInfo* GetGCPInfo() override;
    int GetSize() override;
    tagOV_GCP* GetPoint(int i) override;
    int AddPoint(tagOV_GCP* point) override;
    Ckor_GCPItem* GetItem(int i) override;
    void RemovePoint(int i) override;
    void RemoveAll() override;

    // Inserts a copy (fresh identifier) before point `index`, 0 <= index <= count (count appends:
    // the undo history puts a removed last point back there); any other index is ignored.
    void InsertPoint(int index, const tagOV_GCP* point);
    // The georeference from the points: no unit, corners at the points' bounds. 0 without one.
    int InitGeoInfoFromPoints();
    void MovePoints(CPare offset);

    // The paged record's bytes; a refused record gives false and leaves the layer as it was.
    std::vector<uint8_t> WriteRecordBytes();
    bool ReadRecordBytes(const uint8_t* data, size_t size);

    // The two reprojection passes: the source's points are added to the target when the layers
    // differ, then each target point is moved alone. A point whose transformation fails or gives
    // a non-finite position keeps its coordinates; the corners come from the points that moved.
    static void TransformGCPLayerOGR(CGCP_Layer* source, CGCP_Layer* target, OGRCoordinateTransformation* transform);
    static void TransformGCPLayerManager(CGCP_Layer* source, CGCP_Layer* target, ITransformerManager* manager,
                                         double* heights);

    static void* CreateObject();
    static const CRuntimeClass* GetThisClass();

    const QImage* GetMark() const { return m_mark.get(); }
    int GetMarkWidth() const { return m_markWidth; }
    int GetMarkHeight() const { return m_markHeight; }

private:
    Ckor_MainApp* App() const;
    std::unique_ptr<CGCP> MakePoint(const tagOV_GCP& record);
    void LoadMark();
    // Moves each point alone through `move`; the corners of the georeference become the bounds
    // of the points that moved (inverted extremes when none did).
    void MoveEachPoint(const std::function<int(double*, double*)>& move);

    Ckor_MainApp* m_app = nullptr;
    std::vector<std::unique_ptr<CGCP>> m_points;
    std::unique_ptr<QImage> m_mark;
    int m_markWidth = 0;
    int m_markHeight = 0;
    uint64_t m_nextId = 1;
};
