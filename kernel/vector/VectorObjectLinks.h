#pragma once
// What vector objects reach beyond themselves, kept narrow so that the parts behind it can be
// built on their own:
//  - VectorStyleHandles: the counted style references of the records in a layer's object
//    memory. A record's 32-bit slot at offset 80 holds a handle into this table (0 = none),
//    since a pointer does not fit there.
//  - VectorPainter: the drawing context an object fills and calls to draw itself; the layer's
//    drawing installs its maker.
//  - VectorTextStyleLink: the text style's measuring, outline and label drawing.
//  - CVectorLayerData: what an object's drawing reads of its layer (the layer's own data block
//    grows from it).

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/Dib.h"

class COV_PolygonD;
class CVectorLayerData;
class COV_StyleObject;
class COV_StyleSet;
class COV_StyleText;
class Ckor_MemoryDC;
class Ckor_Vector;
class Ckor_VectorEllipse;
class Ckor_VectorLine;
class Ckor_VectorPoint;
class Ckor_VectorPolygon;
class Ckor_VectorText;
class Ckor_View;

namespace ov {

class VectorStyleHandles {
public:
    VectorStyleHandles() = default;
    VectorStyleHandles(const VectorStyleHandles&) = delete;
    VectorStyleHandles& operator=(const VectorStyleHandles&) = delete;
    // Lets go of every reference still held.
    ~VectorStyleHandles();

    // A handle holding one more reference on the style (0 for null); one handle per style,
    // counted per holder.
    uint32_t Acquire(COV_StyleObject* style);
    // The style of a handle with one reference added for the caller; null for 0 or an unknown
    // handle.
    COV_StyleObject* Get(uint32_t handle);
    // One holder fewer: the reference it held is released.
    void Release(uint32_t handle);
    // Styles held now (tests).
    size_t GetCount();

private:
    struct Entry {
        COV_StyleObject* style = nullptr;
        int64_t holders = 0;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;   // handle h is entry h - 1
    std::vector<uint32_t> m_free;
    std::unordered_map<COV_StyleObject*, uint32_t> m_byStyle;
};

// The least of the drawing context that an object's Draw uses.
class VectorPainter {
public:
    virtual ~VectorPainter() = default;
    virtual void SelectDC(Ckor_MemoryDC* target) = 0;
    virtual void SelectView(Ckor_View* view) = 0;
    virtual void SelectLayer(CVectorLayerData* data) = 0;
    virtual void SelectStyleObject(COV_StyleObject* style) = 0;
    virtual void SetMarkerColor(uint32_t colour) = 0;
    virtual void SetMarkerSizePixel(int size) = 0;
    virtual void SetMarkerSizeGeo(double size) = 0;
    virtual void SetMarkerAngle(double angle) = 0;
    virtual void SetMarkerFlag(bool flag) = 0;
    virtual void SetMarkerMode(int mode) = 0;
    virtual void SetLineColor(uint32_t colour) = 0;
    virtual void SetLinePixelWidth(int width) = 0;
    virtual void SetLineGeoWidth(double width) = 0;
    virtual void SetLineGeoFlag(bool flag) = 0;
    virtual void SetLineMode(int mode) = 0;
    virtual void SetPolygonOutlineColor(uint32_t colour) = 0;
    virtual void SetPolygonOutlinePixel(int width) = 0;
    virtual void SetPolygonOutlineGeo(double width) = 0;
    virtual void SetPolygonFlag(bool flag) = 0;
    virtual void SetPolygonMode(int mode) = 0;
    virtual void SetTextColor(uint32_t colour) = 0;
    virtual void SetTextSizePixel(int size) = 0;
    virtual void SetTextSizeGeo(double size) = 0;
    virtual void SetTextAngle(double angle) = 0;
    virtual void SetTextFlag(bool flag) = 0;
    virtual void SetTextMode(int mode) = 0;
    virtual int DrawMarker(Ckor_VectorPoint* object) = 0;
    virtual int DrawLine(Ckor_VectorLine* object) = 0;
    virtual int DrawPolygon(Ckor_VectorPolygon* object) = 0;
    virtual int DrawEllipse(Ckor_VectorEllipse* object) = 0;
    virtual int DrawTextA(Ckor_VectorText* object) = 0;
};

using VectorPainterMaker = std::unique_ptr<VectorPainter> (*)();
// Without a maker objects draw nothing and Draw answers 0.
void SetVectorPainterMaker(VectorPainterMaker maker);
VectorPainterMaker GetVectorPainterMaker();

// The text style's operations the objects use; null members or no link: nothing measured or
// drawn. Texts are Windows-1251 bytes; sizes are points.
struct VectorTextStyleLink {
    // The client rectangle the text covers at the anchor; 0 when the style gives none.
    int (*getTextBounds)(COV_StyleText* style, Ckor_MemoryDC* target, ov::POINT anchor, const char* text, int length,
                         double size, double angle, ov::RECT* out) = nullptr;
    // The outline of the text grown by `margin` pixels, owned by the caller; null when none.
    COV_PolygonD* (*getTextOutline)(COV_StyleText* style, Ckor_MemoryDC* target, ov::POINT anchor, const char* text,
                                    int length, double size, double angle, int margin) = nullptr;
    // A label centred on (x, y) with the style's own angle and scale 1.
    void (*drawLabel)(COV_StyleText* style, Ckor_MemoryDC* target, int x, int y, const char* text, int length,
                      bool printing) = nullptr;
};
void SetVectorTextStyleLink(const VectorTextStyleLink* link);
const VectorTextStyleLink* GetVectorTextStyleLink();

}  // namespace ov

// What an object's drawing reads of its layer: the layer, its object style set and whether it
// is the active layer of its class (set before each drawing pass).
class CVectorLayerData {
public:
    CVectorLayerData() = default;
    CVectorLayerData(const CVectorLayerData&) = delete;
    CVectorLayerData& operator=(const CVectorLayerData&) = delete;
    virtual ~CVectorLayerData() = default;

    Ckor_Vector* GetLayer() const { return m_layer; }
    COV_StyleSet* GetStyleSet() const { return m_styleSet; }
    int IsActive() const { return m_active; }
    void SetLayer(Ckor_Vector* layer) { m_layer = layer; }
    void SetStyleSet(COV_StyleSet* set) { m_styleSet = set; }
    void SetActive(int active) { m_active = active; }

protected:
    Ckor_Vector* m_layer = nullptr;
    COV_StyleSet* m_styleSet = nullptr;
    int m_active = 0;
};
