#pragma once
// Vector styles: named, reference-counted drawing recipes of four kinds (1 line, 2 marker,
// 3 polygon, 4 text), each identified by a 16-byte GUID and held in at most one style set.
//
// COV_StyleObject is the interface every style shows; it is a virtual base of the typed
// interfaces (COV_StyleLine ...) and of CStyleObject, so a style holds exactly one of it.
// CStyleObject implements the shared behaviour: counting, GUIDs and re-keying in the owning
// set, removal and teardown flags, and the 100-byte header that begins every style record.
// The kinds derive from CStyleObject and their typed interface, in that order.
//
// Counts are atomic because the paint thread takes and drops references while another view may
// draw the same layer; a count never reaches 0 outside its set's lock, so a lookup under that
// lock never hands out a style that is being deleted.
//
// Names: the record holds 64 bytes of Windows-1251; a live style holds UTF-8 in its own buffer
// (GetName's pointer stays put), cut to what the record field takes, so a name survives a
// record round trip unchanged.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>

#include "platform/Dib.h"
#include "platform/Guid.h"

class CKOR;
class COV_ManagerVectorStyle;
class QImage;
class COV_StyleSet;
class COV_StyleLine;
class COV_StyleMarker;
class COV_StylePolygon;
class COV_StyleText;

// Style kinds (GetKind); not the vector object kinds.
enum : int {
    OV_STYLE_LINE = 1,
    OV_STYLE_MARKER = 2,
    OV_STYLE_POLYGON = 3,
    OV_STYLE_TEXT = 4,
};

namespace ov {
inline bool IsStyleKind(int kind)
{
    return kind >= OV_STYLE_LINE && kind <= OV_STYLE_TEXT;
}
// A 64-bit device coordinate held to the 32 bits of the records.
inline int32_t ClampToInt32(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}
} // namespace ov

// The size of the header every style record begins with.
constexpr int kStyleHeaderSize = 100;
// The name field of the header, terminator included.
constexpr int kStyleNameField = 64;

class COV_StyleObject {
public:
    COV_StyleObject() = default;
    COV_StyleObject(const COV_StyleObject&) = default;
    // Assignment copies nothing: an interface has no data.
    COV_StyleObject& operator=(const COV_StyleObject&) { return *this; }

    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual int GetKind() = 0;
    virtual ov::GUID* GetGuid(ov::GUID* out) = 0;
    virtual char* GetName() = 0;
    virtual COV_StyleSet* GetStyleSet() = 0;
    virtual uint32_t GetColor() = 0;
    virtual int GetWidth() = 0;
    virtual double GetGroundWidth() = 0;
    virtual int GetMode() = 0;
    virtual void SetGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) = 0;
    virtual void SetName(const char* name) = 0;
    virtual uint32_t SetColor(uint32_t colour) = 0;
    virtual int SetWidth(int width) = 0;
    virtual void SetGroundWidth(double width) = 0;
    virtual int SetMode(int mode) = 0;
    virtual void MoveItemUp(int index) = 0;
    virtual void MoveItemDown(int index) = 0;
    virtual void RemoveItem(int index) = 0;
    virtual COV_StyleObject* Clone(COV_StyleSet* set) = 0;
    // A new preview picture (32-bit, white where nothing is drawn), which the caller deletes.
    virtual QImage* CreatePreview(CKOR* kor) = 0;
    virtual COV_StyleLine* GetStyleLine() = 0;
    virtual COV_StyleMarker* GetStyleMarker() = 0;
    virtual COV_StylePolygon* GetStylePolygon() = 0;
    virtual COV_StyleText* GetStyleText() = 0;
    virtual void BindItemStyles(CKOR* kor) = 0;
    virtual bool IsDefault() = 0;
    virtual bool IsRemoved() = 0;
    virtual bool IsGuidPending() = 0;
    virtual void SetGuidPending(bool pending) = 0;
    virtual void Recalc() = 0;
    // Null buffer: the record's size. Writing (read 0) and reading fill or take at most
    // `length` bytes; 0 when the record does not fit them.
    virtual int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) = 0;

protected:
    virtual ~COV_StyleObject() = default;
};

// The typed interfaces. Their own operations come with each kind; the style set's tables and
// the kinds' holders pass styles around in these forms.
// The line style's operations; styles/StyleLine.h says what they do. The bodies here (in
// StyleLine.cpp) do nothing and return null or 0, for kinds that stand in for a line style.
class Ckor_MemoryDC;
class COV_StyleLineItem;
class COV_StyleLineItemHash;
class COV_StyleLineItemMarker;
class COV_StyleLineItemNormal;
class COV_StyleLineItemSimple;
struct tagOV_POINT3DD;
class COV_StyleLine : public virtual COV_StyleObject {
public:
    COV_StyleLine() = default;
    COV_StyleLine(const COV_StyleLine&) = default;
    COV_StyleLine& operator=(const COV_StyleLine&) { return *this; }

    virtual double GetExtent(double scale);
    virtual bool IsValidExtent(double value);
    virtual ov::RECT InflateRect(void* unused, ov::RECT rect, double width);
    virtual int GetItemCount();
    virtual COV_StyleLineItem* GetItem(int index);
    virtual COV_StyleLineItem** GetItems();
    virtual COV_StyleLineItem* AddItem(COV_StyleLineItem* source);
    virtual COV_StyleLineItem* CreateItem(int type);
    virtual COV_StyleLineItemHash* AddHash(uint32_t colour, double width, uint32_t flags, COV_StyleLine* hashStyle,
                                           double angle, double hashWidth, double offset);
    virtual COV_StyleLineItemMarker* AddMarker(uint32_t colour, double width, uint32_t flags,
                                               COV_StyleMarker* markerStyle, double angle, double offset);
    virtual COV_StyleLineItemNormal* AddNormal(uint32_t colour, double width, uint32_t flags, int cap, int join,
                                               double offset);
    virtual COV_StyleLineItemSimple* AddSimple(uint32_t colour, double width, uint32_t flags, int dashStyle);
    virtual void RemoveAll(bool teardown);
    virtual COV_StyleLineItem* ReplaceItem(int index, COV_StyleLineItem* source);
    virtual void DrawSegmentScaled(Ckor_MemoryDC* dc, int x1, int y1, int x2, int y2, uint32_t colour, double width);
    virtual void DrawSegment(Ckor_MemoryDC* dc, int x1, int y1, int x2, int y2);
    virtual void DrawPolylineD(Ckor_MemoryDC* dc, const tagOV_POINT3DD* points, int count, uint32_t colour,
                               double width);
    // `work` holds at least `count` points; `points` is never changed.
    virtual void DrawPolylineChunked(Ckor_MemoryDC* dc, const ov::POINT* points, ov::POINT* work, int count,
                                     uint32_t colour, double width);
    virtual void DrawPolylineScaled(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour,
                                    double width);
    virtual void DrawPolyline(Ckor_MemoryDC* dc, const ov::POINT* points, int count);
};

// The marker's operations; styles/StyleMarker.h says what they do. The bodies here (in
// StyleMarker.cpp) do nothing and return null or 0, for kinds that stand in for a marker.
class QPainter;
class COV_StyleMarkerItem;
class COV_StyleMarkerItemArrow;
class COV_StyleMarkerItemCharacter;
class COV_StyleMarkerItemSimple;
class COV_StyleMarker : public virtual COV_StyleObject {
public:
    COV_StyleMarker() = default;
    COV_StyleMarker(const COV_StyleMarker&) = default;
    COV_StyleMarker& operator=(const COV_StyleMarker&) { return *this; }

    virtual double GetAngle();
    virtual void SetAngle(double angle);
    virtual ov::RECT* GetBoundRect(ov::RECT* out, Ckor_MemoryDC* dc, const ov::POINT* anchor, uint32_t unused,
                                   double size, bool withEffects, bool update);
    virtual int GetItemCount();
    virtual COV_StyleMarkerItem* GetItem(int index);
    virtual COV_StyleMarkerItem** GetItems();
    virtual COV_StyleMarkerItem* AddItem(COV_StyleMarkerItem* source);
    virtual COV_StyleMarkerItem* CreateItem(uint32_t type);
    virtual COV_StyleMarkerItemArrow* AddArrow(uint32_t colour, double size, double angle, uint32_t flags,
                                               double ratio, double offsetX, double offsetY);
    virtual COV_StyleMarkerItemCharacter* AddCharacter(int code, const char* face, uint32_t colour, double size,
                                                       double angle, uint32_t flags, double offsetX, double offsetY);
    virtual COV_StyleMarkerItemSimple* AddSimple(uint32_t colour, double size, double angle, uint32_t flags,
                                                 int shape, double offsetX, double offsetY);
    virtual void RemoveAll();
    virtual COV_StyleMarkerItem* ReplaceItem(int index, COV_StyleMarkerItem* source);
    virtual void StampImage(Ckor_MemoryDC* dst, const ov::POINT* points, int count, Ckor_MemoryDC* src, int width,
                            int height);
    virtual void DrawPointsScaled(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour,
                                  double size, double angle);
    virtual void DrawPoints(Ckor_MemoryDC* dc, const ov::POINT* points, int count);
    virtual void DrawScaled(Ckor_MemoryDC* dc, int x, int y, uint32_t colour, double size, double angle);
    virtual void Draw(Ckor_MemoryDC* dc, int x, int y);
    // Device-context forms: straight onto a painter, without effects.
    virtual void DrawDCScaled(QPainter* cdc, int x, int y, uint32_t colour, double size, double angle);
    virtual void DrawDC(QPainter* cdc, int x, int y);
};

// The polygon style's operations; styles/StylePolygon.h says what they do. The bodies here (in
// StylePolygon.cpp) do nothing and return null or 0, for kinds that stand in for a polygon style.
class QPainterPath;
class COV_StylePolygonItem;
class COV_StylePolygonItemGradient;
class COV_StylePolygonItemLine;
class COV_StylePolygonItemMarker;
class COV_StylePolygonItemPicture;
class COV_StylePolygonItemSimple;
struct VECTOR_DRAW_FRAME;
class COV_StylePolygon : public virtual COV_StyleObject {
public:
    COV_StylePolygon() = default;
    COV_StylePolygon(const COV_StylePolygon&) = default;
    COV_StylePolygon& operator=(const COV_StylePolygon&) { return *this; }

    virtual COV_StyleLine* GetOutlineStyle();
    virtual int GetItemCount();
    virtual COV_StylePolygonItem* GetItem(int index);
    virtual COV_StylePolygonItem** GetItems();
    virtual COV_StylePolygonItem* AddItem(COV_StylePolygonItem* source);
    virtual COV_StylePolygonItem* CreateItem(CKOR* kor, int type);
    virtual COV_StylePolygonItemGradient* AddGradient(uint32_t colour1, uint32_t colour2, double angle, int mode,
                                                      uint32_t outlineColour, double outlineWidth,
                                                      COV_StyleLine* outlineStyle, uint32_t reserved);
    virtual COV_StylePolygonItemLine* AddLine(uint32_t lineColour, double lineWidth, double angle, double offset,
                                              double spacing, COV_StyleLine* lineStyle, uint32_t outlineColour,
                                              double outlineWidth, COV_StyleLine* outlineStyle, uint32_t reserved);
    virtual COV_StylePolygonItemMarker* AddMarker(uint32_t markerColour, double markerSize, double angle,
                                                  double offsetX, double offsetY, int gapX, int gapY,
                                                  COV_StyleMarker* markerStyle, uint32_t outlineColour,
                                                  double outlineWidth, COV_StyleLine* outlineStyle,
                                                  uint32_t reserved);
    // The picture is copied.
    virtual COV_StylePolygonItemPicture* AddPicture(CKOR* kor, const QImage* picture, double angle, double scaleX,
                                                    double scaleY, uint32_t outlineColour, double outlineWidth,
                                                    COV_StyleLine* outlineStyle, uint32_t reserved);
    virtual COV_StylePolygonItemSimple* AddSimple(uint32_t fillColour, uint32_t hatchColour, int hatchStyle,
                                                  uint32_t outlineColour, double outlineWidth,
                                                  COV_StyleLine* outlineStyle, uint32_t reserved);
    virtual void RemoveAll(bool teardown);
    virtual COV_StylePolygonItem* ReplaceItem(int index, COV_StylePolygonItem* source);
    virtual void DrawPolygonEx(Ckor_MemoryDC* dc, const ov::POINT* fill, int fillCount, const ov::POINT* outline,
                               int outlineCount, uint32_t colour, double width, const VECTOR_DRAW_FRAME* frame);
    virtual void DrawPolygon(Ckor_MemoryDC* dc, const ov::POINT* fill, int fillCount, const ov::POINT* outline,
                             int outlineCount, const VECTOR_DRAW_FRAME* frame);
    virtual void DrawPathEx(Ckor_MemoryDC* dc, const ov::POINT* points, const int* sizes, int rings,
                            const ov::POINT* outline, const int* outlineSizes, uint32_t colour, double width,
                            const VECTOR_DRAW_FRAME* frame);
    virtual void DrawPath(Ckor_MemoryDC* dc, const ov::POINT* points, const int* sizes, int rings,
                          const ov::POINT* outline, const int* outlineSizes, const VECTOR_DRAW_FRAME* frame);
    virtual void DrawEllipseEx(Ckor_MemoryDC* dc, ov::RECT box, uint32_t colour, double width,
                               const VECTOR_DRAW_FRAME* frame);
    virtual void DrawEllipse(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME* frame);
};

// The text style's operations; styles/StyleText.h says what they do. The bodies here (in
// StyleText.cpp) do nothing and return null or 0, for kinds that stand in for a text style.
class COV_PolygonD;
class COV_StyleTextProperties;
class QBrush;
class QFont;
namespace ov {
struct LOGFONTA;
}
// A string format as the text styles use it: the alignment along the line and across it,
// each 0 near, 1 centre, 2 far.
struct COV_StringFormat {
    int alignment = 0;
    int lineAlignment = 0;
};
// What DrawTextEx draws with: a caller's font and brush (neither owned).
struct OV_TEXT_DRAW {
    Ckor_MemoryDC* dc;
    int32_t x;
    int32_t y;
    const char* text;
    int32_t length;
    const QFont* font;
    const QBrush* brush;
    double angle;
    double scale;
};
class COV_StyleText : public virtual COV_StyleObject {
public:
    COV_StyleText() = default;
    COV_StyleText(const COV_StyleText&) = default;
    COV_StyleText& operator=(const COV_StyleText&) { return *this; }

    virtual char* GetFaceName();
    virtual double GetAngle();
    virtual double GetOffsetY();
    virtual double GetOffsetX();
    virtual int GetFontFlags();
    virtual int GetHAlign();
    virtual int GetVAlign();
    virtual COV_StyleTextProperties* GetProperties();
    virtual void SetFaceName(const char* face);
    virtual void SetAngle(double angle);
    virtual void SetOffsetX(double offset);
    virtual void SetOffsetY(double offset);
    virtual int AddFontFlags(int bits);
    virtual int ToggleFontFlags(int bits);
    virtual int ClearFontFlags(int bits);
    virtual void SetHAlign(int align);
    virtual void SetVAlign(int align);
    virtual void ApplyAlignment(COV_StringFormat* format, int horizontal, int vertical);
    virtual ov::LOGFONTA* ApplyFontFlags(ov::LOGFONTA* font, int flags);
    virtual COV_StyleText* SetAll(uint32_t colour, int size, const char* face, double angle, double offsetX,
                                  double offsetY, int flags, int horizontal, int vertical);
    virtual COV_PolygonD* GetTextOutline(Ckor_MemoryDC* dc, int x, int y, const char* text, int length, double size,
                                         double angle, double margin);
    virtual ov::RECT* GetTextBounds(ov::RECT* out, Ckor_MemoryDC* dc, int x, int y, const char* text, int length,
                                    double size, double angle);
    virtual void DrawTextEx(OV_TEXT_DRAW record);
    virtual void DrawTextScaled(Ckor_MemoryDC* dc, int x, int y, const char* text, int length, uint32_t colour,
                                double size, double angle);
    virtual int DrawText(Ckor_MemoryDC* dc, int x, int y, const char* text, int length);
};

class CStyleSet;

class CStyleObject : public virtual COV_StyleObject {
public:
    // A fresh GUID, empty name, colour 0, width 1, ground width 1.0, mode 0, count 1.
    CStyleObject(COV_StyleSet* set, int kind);
    // The same with the given GUID (four little-endian words of its 16 bytes).
    CStyleObject(COV_StyleSet* set, int kind, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
    CStyleObject(COV_StyleSet* set, int kind, const ov::GUID& guid);
    // With a name, stored as SetName stores it.
    CStyleObject(COV_StyleSet* set, int kind, const char* name);
    // A copy of the source's kind, GUID, name, colour, widths and mode, owned by `set`, count 1.
    CStyleObject(COV_StyleSet* set, const CStyleObject& source);
    CStyleObject(const CStyleObject&) = delete;
    CStyleObject& operator=(const CStyleObject&) = delete;

    int AddRef() override;
    int Release() override;
    int GetKind() override { return m_kind; }
    ov::GUID* GetGuid(ov::GUID* out) override;
    char* GetName() override { return m_name; }
    COV_StyleSet* GetStyleSet() override { return m_set.load(std::memory_order_acquire); }
    uint32_t GetColor() override { return m_colour; }
    int GetWidth() override { return m_width; }
    double GetGroundWidth() override { return m_groundWidth; }
    int GetMode() override { return m_mode; }
    void SetGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) override;
    void SetName(const char* name) override;
    uint32_t SetColor(uint32_t colour) override { return m_colour = colour; }
    int SetWidth(int width) override { return m_width = width; }
    void SetGroundWidth(double width) override { m_groundWidth = width; }
    int SetMode(int mode) override { return m_mode = mode; }
    void MoveItemUp(int) override {}
    void MoveItemDown(int) override {}
    void RemoveItem(int) override {}
    COV_StyleObject* Clone(COV_StyleSet*) override { return nullptr; }
    QImage* CreatePreview(CKOR*) override { return nullptr; }
    COV_StyleLine* GetStyleLine() override;
    COV_StyleMarker* GetStyleMarker() override;
    COV_StylePolygon* GetStylePolygon() override;
    COV_StyleText* GetStyleText() override;
    void BindItemStyles(CKOR*) override {}
    bool IsDefault() override { return false; }
    bool IsRemoved() override { return m_removed.load(std::memory_order_acquire); }
    bool IsGuidPending() override { return m_guidPending; }
    void SetGuidPending(bool pending) override { m_guidPending = pending; }
    void Recalc() override {}
    // The header: 100 bytes; reading re-keys the owning set's entry to the GUID read.
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;

    // The deleting destructor of the family.
    ~CStyleObject() override;
    virtual void SetRemoved(bool removed);

    // --- For the style set and the kinds ---
    int GetRefCount() const { return m_count.load(std::memory_order_acquire); }
    // The GUID as stored, without the pending step.
    const ov::GUID& StoredGuid() const { return m_guid; }
    // The set lets go of the style (its destruction, or the style's last release): the style
    // is then detached, which is another state than a style that was never in a set.
    void SetStyleSet(COV_StyleSet* set)
    {
        if (!set)
            m_leftSet.store(true, std::memory_order_release);
        m_set.store(set, std::memory_order_release);
    }
    // Whether the style has left the set it belonged to.
    bool HasLeftSet() const { return m_leftSet.load(std::memory_order_acquire); }
    // Set just before a set tears itself down: the kinds' destructors then leave the styles
    // they refer to alone, since those die in the same pass.
    bool IsSetTeardown() const { return m_teardown; }
    void SetSetTeardown(bool teardown) { m_teardown = teardown; }

    // The four little-endian words of a GUID's 16 bytes, and back.
    static ov::GUID GuidFromWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
    static void GuidToWords(const ov::GUID& guid, uint32_t words[4]);

protected:
    // Stores a new GUID and moves this style's entry in its set to it.
    void Rekey(const ov::GUID& guid);

private:
    // Leaves the set (when it has one) and deletes the style; the count has just dropped to 0
    // under the set's lock.
    int ReleaseLast();

    int m_kind;
    ov::GUID m_guid;
    // UTF-8; at most 63 Windows-1251 characters, each at most 3 UTF-8 bytes.
    char m_name[3 * (kStyleNameField - 1) + 1] = {};
    std::atomic<COV_StyleSet*> m_set{nullptr};
    std::atomic<bool> m_leftSet{false};
    uint32_t m_colour = 0;
    int m_width = 1;
    double m_groundWidth = 1.0;
    int m_mode = 0;
    std::atomic<int> m_count{0};
    std::atomic<bool> m_removed{false};
    bool m_guidPending = false;
    bool m_teardown = false;
};

namespace ov {

// Makers of the kinds' kernel styles: each kind's source installs its own. `guid` null asks for
// a fresh GUID. The style is owned by `set` with count 1. Without a maker a kind makes nothing.
using StyleMaker = CStyleObject* (*)(COV_StyleSet* set, int kind, const GUID* guid);
void SetStyleMaker(int kind, StyleMaker maker);
StyleMaker GetStyleMaker(int kind);
// A new kernel style of the kind, or null (no maker, kind outside 1 to 4).
CStyleObject* MakeStyle(COV_StyleSet* set, int kind, const GUID* guid);
// What a kind's maker does: a new `Style` (kind `Kind`) with the GUID or a fresh one; null for
// another kind or when memory is short.
template <class Style, int Kind>
CStyleObject* NewStyleOfKind(COV_StyleSet* set, int kind, const GUID* guid)
{
    if (kind != Kind)
        return nullptr;
    if (guid)
        return new (std::nothrow) Style(set, *guid);
    return new (std::nothrow) Style(set);
}
// Installs a kind's maker as the kernel loads, as the initial value of a static: true.
inline bool InstallStyleMaker(int kind, StyleMaker maker)
{
    SetStyleMaker(kind, maker);
    return true;
}
// The application's style manager through a kernel context; null without either.
COV_ManagerVectorStyle* StyleManagerOf(CKOR* kor);
// A new preview picture of width × height (32-bit RGB, white where `draw` leaves the surface
// alone), which the caller deletes; null when no surface can be made.
QImage* MakeStylePreview(CKOR* kor, int width, int height, const std::function<void(Ckor_MemoryDC*)>& draw);

}  // namespace ov
