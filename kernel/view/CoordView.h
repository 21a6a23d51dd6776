#pragma once
// The coordinate spaces of a map view and its 64-bit scroll model.
//
// geo: the document georeference's coordinates, y upward; scale: document pixel column and row
// (64-bit, row 0 at the top); screen: the whole document at the current zoom in 64-bit screen
// pixels; client: the window's client area, screen minus the scroll origin.
//
// Every quantity is read afresh at each call through the view (CoordSource), so that a drawing
// worker sees the paint's frozen client rectangle and scroll origin while the user scrolls.
// Results that become integers are limited in double before the conversion: NaN gives 0, an
// out-of-range value the nearest end of the target's range. A document may have pixel size 0
// (an empty document) and a vertex may lie at 1e300; neither may reach an integer as it is.

#include <cstdint>

#include "core/Point.h"
#include "core/Rect.h"
#include "platform/Dib.h"

class CGeoInfo;

namespace ov {

// "To the nearest integer": add 0.5 and truncate toward zero, then limit.
int64_t NearestInt64(double v);
int32_t NearestInt32(double v);
// Truncated toward zero, then limited.
int64_t TruncInt64(double v);
// floor, then limited.
int64_t FloorInt64(double v);
// The scroll range of one direction, limited to [0, 2^62].
int64_t ScrollExtent(double v);

// What the conversions read of their view.
class CoordSource {
public:
    virtual ~CoordSource() = default;
    // The document's georeference; null without a document.
    virtual CGeoInfo* CoordGeoInfo() = 0;
    virtual double CoordZoom() = 0;
    // The paint snapshot's origin while a paint runs, else the scroll position.
    virtual tagOV_POINT64 CoordOrigin() = 0;
    // The paint snapshot's client size while a paint runs, else the window's.
    virtual void CoordClientSize(int* width, int* height) = 0;
};

// The values one conversion works with, read once.
struct CoordFrame {
    double px = 0, py = 0;      // pixel width and height
    double ulx = 0, uly = 0;    // centre of the upper-left pixel
    double lrx = 0, lry = 0;    // centre of the lower-right pixel
    double z = 1;               // zoom
    double dx = 0, dy = 0;      // centring offset
    double ox = 0, oy = 0;      // scroll origin
    int width = 0, height = 0;  // client size
};

// The handle hit codes of a rectangle tracker.
enum : int {
    OV_HIT_NOTHING = -1,
    OV_HIT_TOP_LEFT = 0,
    OV_HIT_TOP_RIGHT = 1,
    OV_HIT_BOTTOM_RIGHT = 2,
    OV_HIT_BOTTOM_LEFT = 3,
    OV_HIT_TOP = 4,
    OV_HIT_RIGHT = 5,
    OV_HIT_BOTTOM = 6,
    OV_HIT_LEFT = 7,
    OV_HIT_MIDDLE = 8,
};

}  // namespace ov

class Ckor_CoordView {
public:
    Ckor_CoordView(const Ckor_CoordView&) = delete;
    Ckor_CoordView& operator=(const Ckor_CoordView&) = delete;
    virtual ~Ckor_CoordView() = default;

    // The geographic size of one screen pixel (px / z, py / z, 0).
    COV_Point3DD GetPixelSize();
    void GetPixelSize(COV_Point3DD* out);

    void ClientPointToGeo(const COV_Point64* client, CPare* geo);
    void ClientPointToGeo(const COV_Point64* client, COV_Point3DD* geo);
    void ClientPointToGeo(const ov::POINT* client, COV_Point3DD* geo);
    void ClientToGeo(const ov::RECT* client, COV_RectD* geo);
    void ClientRectToGeo(const COV_Rect64* client, COV_RectD* geo);
    // The whole client rectangle (the visible area).
    void ClientToGeo(COV_RectD* geo);

    void GeoPointToClient(const CPare* geo, COV_Point64* client);
    // Limited to the 32-bit range.
    void GeoPointsToClient(const CPare* geo, ov::POINT* client, int n);
    void GeoPointsToClient(const COV_Point3DD* geo, ov::POINT* client, int n);
    void GeoPointsToClient(const tagOV_POINT3DD* geo, ov::POINT* client, int n);
    // As doubles, without rounding.
    void GeoPointsToClient(const COV_Point3DD* geo, COV_Point3DD* client, int n);
    void GeoRectToClient(const COV_RectD* geo, COV_Rect64* client);
    // n rectangles of the given kind, limited to the 32-bit range.
    void GeoRectsToClient(const COV_RectD* geo, ov::RECT* client, int n);
    void GeoRectsToClient(const COV_Rect3DD* geo, ov::RECT* client, int n);
    // The client pixels (inclusive) that whole layer pixels of the rectangle cover; `pixelSize`
    // null takes the document's, `layerGeo` gives the pixel kind (null: area pixels).
    void GeoRectToClientSq(const COV_RectD* geo, const CPare* pixelSize, COV_Rect64* client, CGeoInfo* layerGeo);

    void GeoToScreenPoint(const CPare* geo, COV_Point64* screen);
    void ScreenPointToGeo(const COV_Point64* screen, CPare* geo);

    void ClientPointToScale(const COV_Point64* client, COV_Point64* scale);
    void ClientRectToScale(const COV_Rect64* client, COV_Rect64* scale);
    void ClientToScale(const ov::RECT* client, COV_Rect64* scale);
    void ScalePointToClient(const COV_Point64* scale, COV_Point64* client);
    void ScalePointToGeo(const COV_Point64* scale, CPare* geo);
    void ScaleRectToGeo(const COV_Rect64* scale, COV_RectD* geo);

    // Which handle of the rectangle's frame the point hits (ov::OV_HIT_*).
    int HitTestBoundRect(const CPare* point, const COV_Rect3DD* rect);
    int HitTestBoundRect(const COV_Point3DD* point, const COV_Rect3DD* rect);

    // The values of the next conversion (tests and the array conversions' callers).
    ov::CoordFrame Frame();

protected:
    Ckor_CoordView() = default;
    ov::CoordSource* m_source = nullptr;
};

namespace ov {

// While it lives, this thread's conversions through `view` work with the frame read when it was
// made instead of reading it again for every call: a drawing pass converts the points of
// thousands of objects through a view whose frame its paint holds still. Pins nest.
class CoordFramePin {
public:
    explicit CoordFramePin(Ckor_CoordView* view);
    ~CoordFramePin();
    CoordFramePin(const CoordFramePin&) = delete;
    CoordFramePin& operator=(const CoordFramePin&) = delete;

private:
    friend class ::Ckor_CoordView;
    Ckor_CoordView* m_view;
    CoordFrame m_frame;
    CoordFramePin* m_previous;
};

}  // namespace ov

class CCoordView : public Ckor_CoordView {
public:
    CCoordView() = default;
    // Bound when the view window is created and again at its initial update.
    void Bind(ov::CoordSource* source) { m_source = source; }
    ov::CoordSource* GetSource() const { return m_source; }
};

// ---------------------------------------------------------------- scroll model

namespace ov {

// The window whose two scroll bars a CScroll drives. Bars: 0 horizontal, 1 vertical.
class ScrollBarHost {
public:
    virtual ~ScrollBarHost() = default;
    // The client size as it is now (with the bars that are shown).
    virtual void ScrollClientSize(int* width, int* height) = 0;
    // The height of the horizontal bar and the width of the vertical one.
    virtual int ScrollBarThickness(int bar) = 0;
    virtual void SetScrollBarRange(int bar, int steps) = 0;
    virtual void SetScrollBarPos(int bar, int pos) = 0;
    virtual void ShowScrollBarOf(int bar, bool show) = 0;
    // The position was set from outside the window (a plug-in through Ckor_Scroll): the window
    // copies it where the coordinate conversions and the panes that follow it read it.
    virtual void ScrollPositionSet() {}
};

// The scroll-bar message codes.
enum : int {
    SB_LINELEFT = 0,
    SB_LINEUP = 0,
    SB_LINERIGHT = 1,
    SB_LINEDOWN = 1,
    SB_PAGELEFT = 2,
    SB_PAGEUP = 2,
    SB_PAGERIGHT = 3,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_LEFT = 6,
    SB_TOP = 6,
    SB_RIGHT = 7,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

}  // namespace ov

class Ckor_Scroll {
public:
    Ckor_Scroll(const Ckor_Scroll&) = delete;
    Ckor_Scroll& operator=(const Ckor_Scroll&) = delete;
    virtual ~Ckor_Scroll() = default;

    tagOV_POINT64 GetScrollPos();
    // The maxima.
    tagOV_POINT64 GetScrollRange();
    // Sets the position (clamped) and moves the bars; the caller invalidates.
    void ScrollToPos(tagOV_POINT64 position);
    // The geo point comes to the client's upper-left corner.
    void ScrollToGeo(CPare geo);
    // The geo point at client (0, 0).
    CPare GetScrollGeo();

protected:
    Ckor_Scroll() = default;
};

class CScroll : public Ckor_Scroll {
public:
    static constexpr int kMaxBarSteps = 32000;

    CScroll() = default;

    void SetBarsOff(int off) { m_barsOff = off; }
    int GetBarsOff() const { return m_barsOff; }
    void Bind(ov::ScrollBarHost* owner, Ckor_CoordView* coords)
    {
        m_owner = owner;
        m_coords = coords;
    }
    void SetLineSize(int64_t x, int64_t y)
    {
        m_lineX = x;
        m_lineY = y;
    }
    // The size of the scrolled surface; then the bars are brought up to date.
    void SetTotalSize(int64_t width, int64_t height);
    void SetPos(int64_t x, int64_t y);
    void UpdateBars();
    // A horizontal (bar 0) or vertical (bar 1) scroll-bar message.
    void OnScroll(int bar, int code, uint32_t thumb);

    int64_t GetTotalWidth() const { return m_totalX; }
    int64_t GetTotalHeight() const { return m_totalY; }
    int64_t GetMaxX() const { return m_maxX; }
    int64_t GetMaxY() const { return m_maxY; }
    int GetBarSteps(int bar) const { return bar ? m_stepsY : m_stepsX; }
    double GetRatio(int bar) const { return bar ? m_ratioY : m_ratioX; }
    tagOV_POINT64 GetPreviousPos() const { return {m_prevX, m_prevY}; }
    int64_t GetPageX() const { return m_pageX; }
    int64_t GetPageY() const { return m_pageY; }

private:
    friend class Ckor_Scroll;
    void UpdateAxis(int bar, int64_t total, int64_t client);
    void MoveBars();

    int64_t m_pageX = 0, m_pageY = 0;
    int64_t m_lineX = 1, m_lineY = 1;
    int64_t m_totalX = 0, m_totalY = 0;
    int64_t m_posX = 0, m_posY = 0;
    int64_t m_prevX = 0, m_prevY = 0;
    ov::ScrollBarHost* m_owner = nullptr;
    int64_t m_maxX = 0, m_maxY = 0;
    int m_stepsX = -1, m_stepsY = -1;
    double m_ratioX = 0, m_ratioY = 0;
    int m_barsOff = 0;
    Ckor_CoordView* m_coords = nullptr;
};
