#pragma once
// Marker items: the layers of a marker style, each drawn centred on the style's anchor and
// shifted by its own offset. CStyleMarkerItem is the plain item (type 0, draws nothing) and the
// base of the arrow head (3), the font character (2) and the simple shape (1).
//
// Every item draws in two ways: into a Ckor_MemoryDC by rendering a small straight-alpha image
// and handing it to CStyleEffects, which adds the item's shadow, box, glow, outline and relief;
// or straight onto a painter, without effects, for previews and other device output.
//
// Sizes are in points (pixels = 96 × size ÷ 72 on a memory surface, the painter device's
// logical dpi otherwise); offsets are in target pixels; angles in degrees, counter-clockwise
// on the screen.
//
// The pixel extents are filled lazily by whichever paint thread measures first; they sit in
// one atomic word, so two views may draw one item at once. Setters run on the user-interface
// thread under the document's exclusive lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "core/StyleObjMap.h"
#include "platform/Dib.h"
#include "platform/LogFont.h"
#include "styles/StyleItemValues.h"

class CKOR;
class Ckor_MemoryDC;
class QPainter;
class QImage;
class COV_StyleMarker;
class COV_StyleMarkerItemArrow;
class COV_StyleMarkerItemCharacter;
class COV_StyleMarkerItemSimple;

// Item types: the GetType value and the type word of a style record.
enum : int {
    OV_MARKER_ITEM_PLAIN = 0,
    OV_MARKER_ITEM_SIMPLE = 1,
    OV_MARKER_ITEM_CHARACTER = 2,
    OV_MARKER_ITEM_ARROW = 3,
};

// Flags: values a style's bulk changes leave alone.
enum : uint32_t {
    OV_MARKER_COLOR_FIXED = 1,
    OV_MARKER_SIZE_FIXED = 2,
    OV_MARKER_ANGLE_FIXED = 4,
};

// The size of the common item record, before the effects map.
constexpr int kMarkerItemCommonSize = 48;
// An item image larger than this on a side, or empty, draws nothing.
constexpr int kMarkerImageMaxSide = 4096;

namespace ov {
// A double as an int, saturating at the int range; NaN gives 0.
int SatInt(double value);
// Rounding of marker points: add 0.5 and truncate toward zero, saturating.
inline int RoundMarker(double value) { return SatInt(value + 0.5); }
}  // namespace ov

// The common item data, in record order.
struct STYLE_MARKER_ITEM {
    int32_t type = 0;
    uint32_t colour = 0;
    double size = 10.0;
    double angle = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double reserved = 0.0;
    uint32_t flags = 0;
    Ckor_StyleObjMap effects;
};

class COV_StyleMarkerItem : public COV_StyleKindItem<COV_StyleMarkerItem, COV_StyleMarker, COV_StyleItem> {
public:
    virtual void Release() = 0;
    virtual double GetSize() = 0;
    virtual double GetAngle() = 0;
    virtual double GetOffsetX() = 0;
    virtual double GetOffsetY() = 0;
    virtual Ckor_StyleObjMap* GetEffects() = 0;
    // The owner after an AddRef, which the caller releases; null without owner.
    virtual COV_StyleMarker* GetStyle() = 0;
    virtual void SetSize(double size) = 0;
    virtual void SetAngle(double angle) = 0;
    virtual void SetOffsetX(double offset) = 0;
    virtual void SetOffsetY(double offset) = 0;
    virtual double GetExtent() = 0;
    virtual ov::RECT* GetBoundRect(ov::RECT* out, Ckor_MemoryDC* dc, bool withEffects) = 0;
    virtual bool IsSizeFixed() = 0;
    virtual bool IsAngleFixed() = 0;
    virtual void SetSizeIfFree(double size) = 0;
    virtual void SetAngleIfFree(double angle) = 0;
    virtual COV_StyleMarkerItemArrow* GetArrow() = 0;
    virtual COV_StyleMarkerItemCharacter* GetCharacter() = 0;
    virtual COV_StyleMarkerItemSimple* GetSimple() = 0;
    virtual void Rotate(double delta) = 0;
    virtual void Scale(double factor) = 0;
    virtual void Reset() = 0;
    virtual void FreeCache() = 0;
    virtual void Update() = 0;
    virtual void Draw(Ckor_MemoryDC* dc, int x, int y) = 0;
    virtual void DrawDC(QPainter* cdc, int x, int y) = 0;
    virtual void DrawScaled(Ckor_MemoryDC* dc, int x, int y, uint32_t colour, double factor, double angle) = 0;
    virtual void DrawDCScaled(QPainter* cdc, int x, int y, uint32_t colour, double factor, double angle) = 0;
    virtual void DrawPoints(Ckor_MemoryDC* dc, const ov::POINT* points, int count) = 0;
    virtual void DrawPointsScaled(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour,
                                  double factor, double angle) = 0;

protected:
    ~COV_StyleMarkerItem() override = default;
};

class COV_StyleMarkerItemArrow : public virtual COV_StyleMarkerItem {
public:
    virtual double GetRatio() = 0;
    virtual void SetRatio(double ratio) = 0;
};

// The code getter is GetCharCode: GetCharacter already names the item's down-cast.
class COV_StyleMarkerItemCharacter : public virtual COV_StyleMarkerItem {
public:
    virtual int GetCharCode() = 0;
    virtual ov::LOGFONTA* GetLogFont() = 0;
    virtual char* GetFaceName() = 0;
    virtual void SetCharacter(int code) = 0;
    virtual void SetLogFont(const ov::LOGFONTA* font) = 0;
};

class COV_StyleMarkerItemSimple : public virtual COV_StyleMarkerItem {
public:
    virtual int GetShape() = 0;
    virtual void SetShape(int shape) = 0;
};

// Where a marker item keeps the values of the shared contract (see StyleItemValues.h).
struct MarkerItemValues {
    static constexpr uint32_t kColourFixed = OV_MARKER_COLOR_FIXED;
    static constexpr auto colour = &STYLE_MARKER_ITEM::colour;
    static constexpr auto flags = &STYLE_MARKER_ITEM::flags;
    static constexpr auto changed = &COV_StyleMarkerItem::Update;
};

class CStyleMarkerItem : public CStyleItemValues<CStyleMarkerItem, COV_StyleMarkerItem, MarkerItemValues>,
                         public STYLE_MARKER_ITEM {
public:
    CStyleMarkerItem(COV_StyleMarker* owner, int type);
    CStyleMarkerItem(COV_StyleMarker* owner, int type, uint32_t colour, double size, double angle, uint32_t flags,
                     double offsetX, double offsetY);
    CStyleMarkerItem(COV_StyleMarker* owner, const CStyleMarkerItem& source);
    ~CStyleMarkerItem() override = default;

    COV_StyleMarkerItem* Clone(COV_StyleMarker* owner) override;
    void Release() override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;
    int GetType() override { return type; }
    double GetSize() override { return size; }
    double GetAngle() override { return angle; }
    double GetOffsetX() override { return offsetX; }
    double GetOffsetY() override { return offsetY; }
    Ckor_StyleObjMap* GetEffects() override { return &effects; }
    COV_StyleMarker* GetStyle() override;
    void SetSize(double value) override { size = value; Update(); }
    void SetAngle(double value) override { angle = value; Update(); }
    void SetOffsetX(double value) override { offsetX = value; Update(); }
    void SetOffsetY(double value) override { offsetY = value; Update(); }
    double GetExtent() override { return 0.0; }
    ov::RECT* GetBoundRect(ov::RECT* out, Ckor_MemoryDC* dc, bool withEffects) override;
    bool IsSizeFixed() override { return flags & OV_MARKER_SIZE_FIXED; }
    bool IsAngleFixed() override { return flags & OV_MARKER_ANGLE_FIXED; }
    void SetSizeIfFree(double value) override;
    void SetAngleIfFree(double value) override;
    COV_StyleMarkerItemArrow* GetArrow() override;
    COV_StyleMarkerItemCharacter* GetCharacter() override;
    COV_StyleMarkerItemSimple* GetSimple() override;
    void Rotate(double delta) override;
    void Scale(double factor) override;
    void ScaleRatio(double oldValue, double newValue) override { Scale(newValue / oldValue); }
    void Reset() override {}
    void FreeCache() override {}
    void Update() override {}
    void Draw(Ckor_MemoryDC* dc, int x, int y) override;
    void DrawDC(QPainter* cdc, int x, int y) override;
    void DrawScaled(Ckor_MemoryDC* dc, int x, int y, uint32_t colour, double factor, double angle) override;
    void DrawDCScaled(QPainter* cdc, int x, int y, uint32_t colour, double factor, double angle) override;
    void DrawPoints(Ckor_MemoryDC* dc, const ov::POINT* points, int count) override;
    void DrawPointsScaled(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour, double factor,
                          double angle) override;

    COV_StyleMarker* Owner() const { return m_owner; }
    // The cached pixel extents; -1 while not computed.
    int CachedWidth() const;
    int CachedHeight() const;

    // The values one drawing uses: the item's own, or the scaled drawing's temporary ones.
    struct Look {
        uint32_t colour;
        double size;
        double angle;
        double offsetX;
        double offsetY;
        const Ckor_StyleObjMap* effects;
        bool temporary;
    };
    // The effect map scaled by a factor, as Scale and the scaled drawing do it.
    static void ScaleEffects(Ckor_StyleObjMap& map, double factor);
    // The rectangle of a w by h item image centred on 0; with effects, grown by their margins
    // and moved by the item's offset.
    static ov::RECT EffectRect(int w, int h, bool withEffects, const Ckor_StyleObjMap& map, double offsetX,
                               double offsetY);

protected:
    // The item's image for a look at a resolution: ARGB32, straight alpha, top-down; a null
    // image draws nothing. The base item has none.
    virtual QImage RenderImage(const Look& look, int dpi);
    // Paints the item onto a painter at (x, y) with a look.
    virtual void PaintDC(QPainter* cdc, int x, int y, const Look& look) { (void)cdc, (void)x, (void)y, (void)look; }
    // The pixel width and height at a resolution for the item's own values.
    virtual void ComputeExtents(int dpi, int* width, int* height);
    // The trailing record of a kind: size, writing, reading. Reading gives -1 on a bad tail.
    virtual int TailSize() { return 0; }
    virtual void WriteTail(uint8_t* out) { (void)out; }
    virtual int ReadTail(const uint8_t* in, size_t length) { (void)in, (void)length; return 0; }
    // Sets the cached extents to -1.
    void ResetExtents();
    // Fills the cached extents when they are not computed yet.
    void EnsureExtents(int dpi);
    // The item's own look.
    Look OwnLook() const;
    // The look of a scaled drawing; `scaled` receives the scaled effects copy. False when the
    // item's own look applies.
    bool ScaledLook(uint32_t colour, double factor, double angleDelta, Look* look, Ckor_StyleObjMap* scaled) const;
    // Renders once and composites at every point.
    void DrawLook(Ckor_MemoryDC* dc, const ov::POINT* points, int count, const Look& look);

private:
    COV_StyleMarker* m_owner;
    // Width in the high, height in the low 32 bits; all ones while not computed.
    std::atomic<uint64_t> m_extents{~uint64_t{0}};
};

// What the drawn kinds (arrow, character, simple) share: a copy is made by the kind's own copy
// constructor, and an update frees the kind's cache and drops the pixel extents, which the
// next measure fills again.
template <class Self, class Face>
class CStyleMarkerItemKind : public CStyleMarkerItem, public Face {
public:
    using CStyleMarkerItem::CStyleMarkerItem;

    COV_StyleMarkerItem* Clone(COV_StyleMarker* owner) override
    {
        return new (std::nothrow) Self(owner, static_cast<const Self&>(*this));
    }
    void Update() override
    {
        FreeCache();
        ResetExtents();
    }
};

class CStyleMarkerItemArrow : public CStyleMarkerItemKind<CStyleMarkerItemArrow, COV_StyleMarkerItemArrow> {
public:
    CStyleMarkerItemArrow(COV_StyleMarker* owner, uint32_t colour, double size, double angle, uint32_t flags,
                          double ratio, double offsetX, double offsetY);
    CStyleMarkerItemArrow(COV_StyleMarker* owner, const CStyleMarkerItemArrow& source);

    double GetExtent() override;
    ov::RECT* GetBoundRect(ov::RECT* out, Ckor_MemoryDC* dc, bool withEffects) override;
    void Reset() override;
    void FreeCache() override;
    double GetRatio() override { return m_ratio; }
    void SetRatio(double ratio) override { m_ratio = ratio; Update(); }

    // The three corners relative to the centre for a pixel size, angle and ratio.
    static void Corners(double s, double angle, double ratio, double out[6]);

protected:
    QImage RenderImage(const Look& look, int dpi) override;
    void PaintDC(QPainter* cdc, int x, int y, const Look& look) override;
    void ComputeExtents(int dpi, int* width, int* height) override;
    int TailSize() override { return 8; }
    void WriteTail(uint8_t* out) override;
    int ReadTail(const uint8_t* in, size_t length) override;

private:
    double m_ratio;
};

class CStyleMarkerItemCharacter
    : public CStyleMarkerItemKind<CStyleMarkerItemCharacter, COV_StyleMarkerItemCharacter> {
public:
    CStyleMarkerItemCharacter(COV_StyleMarker* owner, uint32_t colour, double size, double angle, uint32_t flags,
                              double offsetX, double offsetY);
    // The face name is cut at 31 bytes.
    CStyleMarkerItemCharacter(COV_StyleMarker* owner, int code, const char* face, uint32_t colour, double size,
                              double angle, uint32_t flags, double offsetX, double offsetY);
    CStyleMarkerItemCharacter(COV_StyleMarker* owner, const CStyleMarkerItemCharacter& source);

    double GetExtent() override;
    ov::RECT* GetBoundRect(ov::RECT* out, Ckor_MemoryDC* dc, bool withEffects) override;
    void Reset() override;
    void FreeCache() override;
    int GetCharCode() override { return m_code; }
    ov::LOGFONTA* GetLogFont() override { return &m_font; }
    char* GetFaceName() override { return m_font.lfFaceName; }
    void SetCharacter(int code) override { m_code = code; Update(); }
    // Copies the 60 bytes; the face name's last byte becomes 0.
    void SetLogFont(const ov::LOGFONTA* font) override;

    // The glyph's box at a pixel height and angle, outward-rounded, relative to the pen
    // position (y down); empty when there is nothing to draw.
    struct Glyph {
        int left = 0, top = 0, width = 0, height = 0;
        double advance = 0.0;
    };
    Glyph Measure(double size, double angle, int dpi) const;

protected:
    QImage RenderImage(const Look& look, int dpi) override;
    void PaintDC(QPainter* cdc, int x, int y, const Look& look) override;
    void ComputeExtents(int dpi, int* width, int* height) override;
    int TailSize() override { return 64; }
    void WriteTail(uint8_t* out) override;
    int ReadTail(const uint8_t* in, size_t length) override;

private:
    int m_code;
    ov::LOGFONTA m_font{};
};

class CStyleMarkerItemSimple : public CStyleMarkerItemKind<CStyleMarkerItemSimple, COV_StyleMarkerItemSimple> {
public:
    CStyleMarkerItemSimple(COV_StyleMarker* owner, uint32_t colour, double size, double angle, uint32_t flags,
                           int shape, double offsetX, double offsetY);
    CStyleMarkerItemSimple(COV_StyleMarker* owner, const CStyleMarkerItemSimple& source);

    double GetExtent() override;
    ov::RECT* GetBoundRect(ov::RECT* out, Ckor_MemoryDC* dc, bool withEffects) override;
    void Reset() override { m_shape = 1; }
    void FreeCache() override;
    int GetShape() override { return m_shape; }
    void SetShape(int shape) override { m_shape = shape; Update(); }

    // The figure of a kind: points relative to (cx, cy) rounded as the kind rounds them. `lines`
    // receives the segments for the two-segment kinds (9, 10). Kinds outside 0..16 read as 1.
    static std::vector<ov::POINT> Figure(int kind, double s, double angle, double cx, double cy);
    // The device-context pen width for a size.
    static int PenWidth(double size) { int t = ov::SatInt(size) / 5; return t < 1 ? 1 : t; }

protected:
    QImage RenderImage(const Look& look, int dpi) override;
    void PaintDC(QPainter* cdc, int x, int y, const Look& look) override;
    void ComputeExtents(int dpi, int* width, int* height) override;
    int TailSize() override { return 4; }
    void WriteTail(uint8_t* out) override;
    int ReadTail(const uint8_t* in, size_t length) override;

private:
    int m_shape;
};
