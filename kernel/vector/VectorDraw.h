#pragma once
// Ckor_VectorDraw: the small drawing context through which one vector object is drawn into a
// memory surface with a style. It converts ground coordinates to client pixels through the
// view, limits widths, clips what lies outside the visible area and hands the pixels to the
// style. Marker images and text fonts are kept per style set in the set's render cache
// (PairOfVectors), which the paint workers of several documents may share: each cache guards
// itself with a mutex and an entry stays alive until the draw that took it is done.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Dib.h"
#include "styles/StyleSet.h"

class CVectorLayerData;
class COV_StyleMarker;
class COV_StyleObject;
class COV_StyleText;
class Ckor_MemoryDC;
class Ckor_Vector;
class Ckor_VectorEllipse;
class Ckor_VectorLine;
class Ckor_VectorPoint;
class Ckor_VectorPolygon;
class Ckor_VectorText;
class COrvView;
class Ckor_View;
class QBrush;
class QFont;

class Ckor_VectorDraw {
public:
    // A new context with every field zero; null when memory is exhausted.
    static Ckor_VectorDraw* Create();
    // Deletes the context (nothing selected is released).
    void Delete();

    Ckor_VectorDraw() = default;
    Ckor_VectorDraw(const Ckor_VectorDraw&) = delete;
    Ckor_VectorDraw& operator=(const Ckor_VectorDraw&) = delete;
    virtual ~Ckor_VectorDraw() = default;

    // Each selection returns the previous one; each setter the previous value.
    Ckor_MemoryDC* SelectDC(Ckor_MemoryDC* target);
    Ckor_View* SelectView(Ckor_View* view);
    Ckor_Vector* SelectLayer(Ckor_Vector* layer);
    CVectorLayerData* SelectLayerData(CVectorLayerData* data);
    COV_StyleObject* SelectStyleObject(COV_StyleObject* style);
    uint32_t SetLineColor(uint32_t colour);
    int SetLinePixelWidth(int width);
    double SetLineGeoWidth(double width);
    bool SetLineGeoFlag(bool flag);
    int SetLineMode(int mode);
    uint32_t SetMarkerColor(uint32_t colour);
    int SetMarkerSizePixel(int size);
    double SetMarkerSizeGeo(double size);
    double SetMarkerAngle(double angle);
    bool SetMarkerFlag(bool flag);
    int SetMarkerMode(int mode);
    uint32_t SetPolygonOutlineColor(uint32_t colour);
    int SetPolygonOutlinePixel(int width);
    double SetPolygonOutlineGeo(double width);
    bool SetPolygonFlag(bool flag);
    int SetPolygonMode(int mode);
    uint32_t SetTextColor(uint32_t colour);
    int SetTextSizePixel(int size);
    double SetTextSizeGeo(double size);
    double SetTextAngle(double angle);
    bool SetTextFlag(bool flag);
    int SetTextMode(int mode);

    int DrawLine(Ckor_VectorLine* line);
    int DrawMarker(Ckor_VectorPoint* points);
    int DrawPolygon(Ckor_VectorPolygon* polygon);
    int DrawEllipse(Ckor_VectorEllipse* ellipse);
    int DrawTextA(Ckor_VectorText* text);

    // The widths and sizes the draws compute, for a ground pixel size p and a surface of
    // `dpi` dots per inch (0 when nothing is drawn).
    double LineWidth(double p) const;
    double PolygonOutlineWidth(double p) const;
    double EllipseOutlineWidth(double p) const;
    double MarkerSize(double p, int dpi) const;
    double TextSize(double p, int dpi) const;

private:
    Ckor_MemoryDC* m_target = nullptr;
    Ckor_View* m_view = nullptr;
    CVectorLayerData* m_layer = nullptr;
    COV_StyleObject* m_style = nullptr;
    uint32_t m_lineColour = 0;
    int m_linePixel = 0;
    double m_lineGround = 0.0;
    bool m_lineFlag = false;
    int m_lineMode = 0;
    uint32_t m_markerColour = 0;
    int m_markerPixel = 0;
    double m_markerGround = 0.0;
    double m_markerAngle = 0.0;
    bool m_markerFlag = false;
    int m_markerMode = 0;
    uint32_t m_polygonColour = 0;
    int m_polygonPixel = 0;
    double m_polygonGround = 0.0;
    bool m_polygonFlag = false;
    int m_polygonMode = 0;
    uint32_t m_textColour = 0;
    int m_textPixel = 0;
    double m_textGround = 0.0;
    double m_textAngle = 0.0;
    bool m_textFlag = false;
    int m_textMode = 0;
};

// The render cache of one style set: at most 10 marker images and 10 text fonts, newest last.
class PairOfVectors final : public COV_StyleRenderCache {
public:
    struct MarkerEntry {
        double angle = 0.0;
        uint32_t colour = 0;
        double size = 0.0;
        COV_StyleMarker* style = nullptr;
        Ckor_MemoryDC* image = nullptr;  // owned
        int width = 0;
        int height = 0;
        ~MarkerEntry();
    };
    struct TextEntry {
        uint32_t colour = 0;
        double size = 0.0;
        COV_StyleText* style = nullptr;
        std::unique_ptr<QFont> font;
        std::unique_ptr<QBrush> brush;
        ~TextEntry();
    };
    static constexpr int kEntries = 10;

    PairOfVectors() = default;
    ~PairOfVectors() override;

    std::shared_ptr<MarkerEntry> FindMarker(COV_StyleMarker* style, double angle, uint32_t colour, double size);
    // Renders and keeps a new entry (the oldest goes beyond 10); null for a null target or style.
    std::shared_ptr<MarkerEntry> AddMarker(Ckor_MemoryDC* target, COV_StyleMarker* style, double angle,
                                           uint32_t colour, double size);
    std::shared_ptr<TextEntry> FindText(COV_StyleText* style, uint32_t colour, double size);
    std::shared_ptr<TextEntry> AddText(Ckor_MemoryDC* target, COV_StyleText* style, uint32_t colour, double size);
    void Clear() override;
    void DropStyle(COV_StyleObject* style) override;
    int GetMarkerCount();
    int GetTextCount();

    // The cache of a style's set, made and installed when the set has none; null without a set.
    static PairOfVectors* Of(COV_StyleObject* style);

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<MarkerEntry>> m_markers;
    std::vector<std::shared_ptr<TextEntry>> m_texts;
};

namespace ov {
class VectorStyleMemo;

// Where the draws of one object could leave pixels, as the drawing context reports it to a
// layer's pass that listens on its thread: the same for every rectangle drawn (the tile), as
// long as the view, the object and its style stay as they are.
struct VectorDrawReach {
    enum Kind : int {
        Unknown = 0,  // nothing to say: every rectangle may get pixels
        Line,         // nothing drawn where `box` grown by `grow` on every side misses the rectangle
        Polygon,      // nothing drawn where `box` misses the rectangle grown by 3 to the right and
                      // down, unless `own` lies inside that grown rectangle
        Stamps,       // nothing drawn where `box` misses the rectangle
    };
    int draws = 0;  // draw operations reported since the listener started
    Kind kind = Unknown;
    ov::RECT box{0, 0, 0, 0};
    ov::RECT own{0, 0, 0, 0};
    int grow = 0;

    // True when the object drew nothing in `rect` (inclusive edges), by a single draw whose
    // reach is known.
    bool Misses(const ov::RECT& rect) const;
};
// Makes the drawing context report to `reach` on this thread (null: to nobody); returns the
// listener before.
VectorDrawReach* ListenVectorDrawReach(VectorDrawReach* reach);

// While it lives, what a layer's pass makes known to the drawing context on this thread: the
// facts of the view it draws through (read once for the pass, not for every object) and the
// client rectangle (GetDrawItemRect with flag 0 into the pass's surface) of the object it is
// about to draw. The view must not change while the scope lives; scopes nest.
class VectorDrawPassScope {
public:
    explicit VectorDrawPassScope(Ckor_View* view);
    ~VectorDrawPassScope();
    VectorDrawPassScope(const VectorDrawPassScope&) = delete;
    VectorDrawPassScope& operator=(const VectorDrawPassScope&) = delete;
    // The object to be drawn next into `surface` and its client rectangle there (null: none
    // known); `polygon` is the object's polygon interface when it is a polygon (else null), so
    // that the polygon's draw knows it without a cast.
    void SetItem(const void* object, const void* polygon, const void* surface, const ov::RECT& item);

    struct State;

private:
    State* m_state;
    State* m_previous;
};
// The style memo of the pass that this thread draws in (null outside a pass): a style it lends
// stays valid until the pass ends.
VectorStyleMemo* PassStyleMemo();
// The map view of the pass that this thread draws in when the pass draws through `view` (null
// otherwise, also for a view that is no map view): what a cast of `view` would give, known
// without one for every object.
COrvView* PassMapView(Ckor_View* view);

// Makes the objects' Draw use Ckor_VectorDraw (installed when the kernel loads).
void InstallVectorDraw();
// A layer's label: the text drawn by the style centred on (x, y), with the style's own angle and
// scale 1, in the font and brush that the render cache of the style's set keeps for the style's
// colour and width.
void DrawCachedLabel(COV_StyleText* style, Ckor_MemoryDC* target, int x, int y, const char* text, int length,
                     bool printing);
}  // namespace ov
