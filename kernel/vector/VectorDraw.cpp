/*
 * Draws lines, markers, polygons, ellipses and texts by converting their ground points to client
 * pixels, dropping what adds nothing on screen and handing the rest to the selected style. A
 * caller first selects the target, view, layer and style and sets colours and sizes; a draw
 * without a target, view, style or object answers 0. Around many draws, a pass scope on the same
 * thread can keep the view's facts, its coordinate frame and the last marker stamp, and a listener
 * can learn how far a draw reaches. Rendered stamps, fonts and brushes live in a cache attached to
 * the style set, shared by reference so that an entry outlives its eviction while in use.
 */
#include "vector/VectorDraw.h"

#include <QBrush>
#include <QFont>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/LineClip.h"
#include "core/PolygonClipper.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "core/VirtualMem.h"
#include "display/DeviceContext.h"
#include "display/MemoryDC.h"
#include "platform/LogFont.h"
#include "styles/StylePolygonItem.h"
#include "styles/StyleText.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectLinks.h"
#include "vector/VectorObjectOps.h"
#include "vector/VectorObjectStore.h"
#include "vector/VectorRecordView.h"
#include "vector/VectorStreamLinks.h"
#include "view/CoordView.h"
#include "view/OrvView.h"

namespace {

// What the draws need to know of a view. ViewOf fills it; for a view that is not a COrvView the
// pointers stay null, and a draw that finds no coords answers 0.
struct DrawView {
    COrvView* map = nullptr;
    Ckor_CoordView* coords = nullptr;
    double p = 0.0;  // ground height of one screen pixel
    bool printing = false;
};

}  // namespace

// The state of one pass on one thread, reached by the draws through t_pass.
struct ov::VectorDrawPassScope::State {
    Ckor_View* view = nullptr;
    DrawView facts;
    // The view's frame, read once for the pass's conversions.
    std::unique_ptr<ov::CoordFramePin> frame;
    // The object announced by SetItem and its rectangle on that surface. The three pointers are
    // only compared, never followed, so they need not keep anything alive.
    const void* object = nullptr;
    const void* polygon = nullptr;
    const void* surface = nullptr;
    ov::RECT item{0, 0, 0, 0};
    ov::VectorStyleMemo styles;
    // The stamp that the pass's last marker was drawn with and what it was found for, holding
    // its style: the markers of one style, angle, colour and size mostly follow one another,
    // and each would otherwise look the stamp up in the style set's cache under its locks.
    struct Stamp {
        COV_StyleObject* holder = nullptr;  // one reference held
        const COV_StyleMarker* style = nullptr;
        double angle = 0.0;
        uint32_t colour = 0;
        double size = 0.0;
        std::shared_ptr<PairOfVectors::MarkerEntry> entry;

        Stamp() = default;
        Stamp(const Stamp&) = delete;
        Stamp& operator=(const Stamp&) = delete;
        ~Stamp()
        {
            if (holder)
                holder->Release();
        }
        // Angle and size are compared exactly, so any difference leads to a new lookup. Without an
        // entry the answer is false, which covers a pass that has not drawn a marker yet.
        bool For(const COV_StyleMarker* s, double a, uint32_t c, double z) const
        {
            return entry && style == s && angle == a && colour == c && size == z;
        }
        void Keep(COV_StyleObject* h, const COV_StyleMarker* s, double a, uint32_t c, double z,
                  std::shared_ptr<PairOfVectors::MarkerEntry> e)
        {
            // The new reference is taken before the old one is released, since both are often the
            // same style. Holding the style also keeps its address from being reused by another
            // one, which For would take for the same.
            h->AddRef();
            if (holder)
                holder->Release();
            holder = h;
            style = s;
            angle = a;
            colour = c;
            size = z;
            entry = std::move(e);
        }
    } stamp;
};

namespace {

// The innermost pass scope of this thread, null outside a pass. Other threads do not see it, so
// its state needs no lock.
thread_local ov::VectorDrawPassScope::State* t_pass = nullptr;

DrawView ViewOf(Ckor_View* view)
{
    // The pass answers only for its own view; a draw into another view during the pass reads that
    // view afresh.
    if (t_pass && t_pass->view == view && view)
        return t_pass->facts;
    DrawView v;
    v.map = dynamic_cast<COrvView*>(view);
    if (v.map) {
        v.coords = v.map->GetCoordView();
        v.p = v.coords->GetPixelSize().y;
        v.printing = view->IsPrinting() != 0;
    }
    return v;
}

ov::POINT ToClient(Ckor_CoordView* coords, const tagOV_POINT3DD& g)
{
    // Only x and y take part; the height is dropped. The 64-bit result is clamped, so a point far
    // outside the view lands at the edge of the 32-bit range instead of wrapping round to the
    // other side.
    const CPare geo{g.x, g.y};
    COV_Point64 c;
    coords->GeoPointToClient(&geo, &c);
    return ov::POINT{ov::ClampToInt32(c.x), ov::ClampToInt32(c.y)};
}

// The same rounded client points for `n` ground points at once: the view's state is read once,
// not for every point.
void ToClient(Ckor_CoordView* coords, const tagOV_POINT3DD* g, ov::POINT* out, size_t n)
{
    // The view takes its count as an int, so long arrays go in blocks of 1048576 points: 2500000
    // points are converted as two full blocks and one of 402848.
    constexpr size_t kChunk = size_t{1} << 20;
    for (size_t at = 0; at < n; at += kChunk)
        coords->GeoPointsToClient(g + at, out + at, int(std::min(kChunk, n - at)));
}

// A line's vertices of one section, to be read before the next call: a stored record's where
// they lie or, when the record does not hold them aligned, copied into this thread's scratch,
// so that drawing never makes the live copy of the record's whole region.
const tagOV_POINT3DD* LineData(Ckor_VectorLine* line, int section)
{
    // The exact type is tested, not just the base: a class derived from the record view goes
    // through its own GetData, and the static_cast below is certain to fit.
    if (typeid(*line) == typeid(CVectorRecordView)) {
        thread_local std::vector<tagOV_POINT3DD> scratch;
        return static_cast<CVectorRecordView*>(line)->ReadData(section, &scratch);
    }
    return line->GetData(section);
}

// The client box of the points of the sections that have two points or more; false when there
// are none.
bool LineClientBox(Ckor_VectorLine* line, Ckor_CoordView* coords, ov::RECT* box)
{
    bool any = false;
    const uint32_t sections = line->GetNumSection();
    for (uint32_t s = 0; s < sections; ++s) {
        const uint32_t n = line->GetNumPoints(int(s));
        const tagOV_POINT3DD* data = LineData(line, int(s));
        if (n < 2 || !data)
            continue;
        // Points are converted in blocks of up to 64 on the stack, each block when its first point
        // is reached: 100 points take one call for 64 and one for 36. No buffer of the line's
        // length is needed just to measure it.
        ov::POINT converted[64];
        for (uint32_t i = 0; i < n; ++i) {
            if (i % 64 == 0)
                ToClient(coords, data + i, converted, std::min<size_t>(64, n - i));
            const ov::POINT q = converted[i % 64];
            // The first point sets all four sides, since the caller's box has no meaningful start
            // value; later points only widen it.
            if (!any)
                *box = ov::RECT{q.x, q.y, q.x, q.y};
            box->left = std::min(box->left, q.x);
            box->top = std::min(box->top, q.y);
            box->right = std::max(box->right, q.x);
            box->bottom = std::max(box->bottom, q.y);
            any = true;
        }
    }
    return any;
}

double Clamp100(double w)
{
    // Written as a negated test so that NaN ends here as well: NaN, 0 and 0.3 give 1, and 250
    // gives 100.
    if (!(w >= 1.0))
        return 1.0;
    return w > 100.0 ? 100.0 : w;
}

// Keeps a layer's scratch array for one draw, or buffers of the draw's own when another draw
// holds it or there is no layer (a point set's draw has none): a few points in place, more in
// memory of their own.
class PointBuffer {
public:
    PointBuffer(CVectorLayerData* layer, size_t n)
    {
        // m_layer is set only when the layer really lent its array, so the destructor gives back
        // just what was taken. A refused request falls through to the buffers below.
        if (layer && (m_points = layer->TakeScratchPoints(n))) {
            m_layer = layer;
        } else if (n <= kInPlace) {
            std::fill_n(m_inPlace, n, ov::POINT{0, 0});
            m_points = m_inPlace;
        } else {
            m_own.assign(n, ov::POINT{0, 0});
            m_points = m_own.data();
        }
    }
    ~PointBuffer()
    {
        if (m_layer)
            m_layer->GiveScratchPoints();
    }
    // A copy would point into the other object's in-place array and would give the layer's array
    // back twice.
    PointBuffer(const PointBuffer&) = delete;
    PointBuffer& operator=(const PointBuffer&) = delete;
    ov::POINT* Data() { return m_points; }

private:
    static constexpr size_t kInPlace = 16;
    CVectorLayerData* m_layer = nullptr;
    ov::POINT* m_points = nullptr;
    ov::POINT m_inPlace[kInPlace];
    std::vector<ov::POINT> m_own;
};

// The page unit switch of printing: the stand-in painter always works in device pixels, so
// the switch keeps the calls and changes nothing.
struct PrintUnitScope {
    explicit PrintUnitScope(bool printing) : m_printing(printing) {}
    bool m_printing;
};

int64_t ObjectIdOf(void* kindInterface, int kind)
{
    // The void pointer must be exactly the interface pointer that the kind names, because a cast
    // back from void adjusts nothing. The dynamic_cast then crosses from that interface to the
    // object that has the ID; other kinds give -1.
    Ckor_VectorObject* object = nullptr;
    switch (kind) {
    case OV_VECTOR_LINE: object = dynamic_cast<Ckor_VectorObject*>(static_cast<Ckor_VectorLine*>(kindInterface)); break;
    case OV_VECTOR_POLYGON: object = dynamic_cast<Ckor_VectorObject*>(static_cast<Ckor_VectorPolygon*>(kindInterface)); break;
    default: break;
    }
    return object ? object->GetID() : -1;
}

CVectorNodeTable* NodesOf(CVectorLayerData* layer)
{
    CVectorObjectStore* store = layer ? layer->GetStore() : nullptr;
    return store ? &store->GetNodeTable() : nullptr;
}

// Set by ListenVectorDrawReach for the thread that calls it.
thread_local ov::VectorDrawReach* t_reach = nullptr;

// The reach of the draw under way, for the listener of this thread; null when none listens.
ov::VectorDrawReach* BeginReach()
{
    if (!t_reach)
        return nullptr;
    // The kind starts as Unknown for each draw and is changed only once a box is known. A draw
    // that returns early therefore leaves Unknown, for which Misses answers false.
    ++t_reach->draws;
    t_reach->kind = ov::VectorDrawReach::Unknown;
    return t_reach;
}

bool Disjoint(const ov::RECT& a, const ov::RECT& b)
{
    // All edges are inclusive, so rectangles that share a single pixel column do not count as
    // apart: a right edge of 10 meets a left edge of 10 but misses one of 11.
    return a.right < b.left || a.left > b.right || a.bottom < b.top || a.top > b.bottom;
}

}  // namespace

bool ov::VectorDrawReach::Misses(const ov::RECT& rect) const
{
    // The box describes only the last draw. After several draws it would leave out the earlier
    // ones, and after none it says nothing, so neither case may be ruled out.
    if (draws != 1)
        return false;
    switch (kind) {
    case Line:
        return Disjoint(ov::RECT{box.left - grow, box.top - grow, box.right + grow, box.bottom + grow}, rect);
    case Polygon: {
        // The same 3 pixels and the same inside test as in DrawPolygon; the two must change
        // together. A polygon whose own rectangle lies inside is drawn whatever its box says, so
        // it cannot be called a miss.
        const ov::RECT grown{rect.left, rect.top, rect.right + 3, rect.bottom + 3};
        const bool inside =
            own.left >= grown.left && own.right <= grown.right && own.top >= grown.top && own.bottom <= grown.bottom;
        return !inside && Disjoint(box, grown);
    }
    case Stamps:
        return Disjoint(box, rect);
    default:
        return false;
    }
}

ov::VectorDrawReach* ov::ListenVectorDrawReach(VectorDrawReach* reach)
{
    // The former listener is returned so that the caller can put it back afterwards; null ends the
    // listening.
    return std::exchange(t_reach, reach);
}

// Scopes can nest: each remembers the one before it and brings it back on destruction, so they
// must end in reverse order and on the thread that made them.
ov::VectorDrawPassScope::VectorDrawPassScope(Ckor_View* view)
    : m_state(new State), m_previous(t_pass)
{
    // The facts are read before the scope serves them.
    m_state->facts = ViewOf(view);
    m_state->view = view;
    if (m_state->facts.coords)
        m_state->frame = std::make_unique<ov::CoordFramePin>(m_state->facts.coords);
    // Set last, when the state is complete. Until here an outer scope, if there is one, still
    // answers, and for the same view it even supplies the facts read above.
    t_pass = m_state;
}

ov::VectorDrawPassScope::~VectorDrawPassScope()
{
    // The earlier scope is put back before the state is freed, so t_pass does not point to freed
    // memory. Deleting the state also lets go of the frame and of the style held by the stamp.
    t_pass = m_previous;
    delete m_state;
}

ov::VectorStyleMemo* ov::PassStyleMemo()
{
    // The memo belongs to the innermost pass on this thread, whichever view that pass is for.
    return t_pass ? &t_pass->styles : nullptr;
}

COrvView* ov::PassMapView(Ckor_View* view)
{
    // Null also when the pass runs for another view, so a caller must then find the map view
    // itself.
    return t_pass && view && t_pass->view == view ? t_pass->facts.map : nullptr;
}

// To be called before the object is drawn, with the rectangle that the object itself would report
// for this view and surface: DrawPolygon uses it in place of asking the object again.
void ov::VectorDrawPassScope::SetItem(const void* object, const void* polygon, const void* surface,
                                      const ov::RECT& item)
{
    m_state->object = object;
    m_state->polygon = polygon;
    m_state->surface = surface;
    m_state->item = item;
}

// ---------------------------------------------------------------- fields

Ckor_VectorDraw* Ckor_VectorDraw::Create()
{
    return new (std::nothrow) Ckor_VectorDraw;
}

void Ckor_VectorDraw::Delete()
{
    delete this;
}

// The setters below return the value they replace, so a caller can change a setting for one draw
// and restore it afterwards.
template <class T>
static T Exchange(T& field, T value)
{
    const T old = field;
    field = value;
    return old;
}

Ckor_MemoryDC* Ckor_VectorDraw::SelectDC(Ckor_MemoryDC* target) { return Exchange(m_target, target); }
Ckor_View* Ckor_VectorDraw::SelectView(Ckor_View* view) { return Exchange(m_view, view); }
CVectorLayerData* Ckor_VectorDraw::SelectLayerData(CVectorLayerData* data) { return Exchange(m_layer, data); }
Ckor_Vector* Ckor_VectorDraw::SelectLayer(Ckor_Vector* layer)
{
    // Only the layer's data is kept, so the layer to return is found again through the previous
    // data.
    CVectorLayerData* previous = Exchange(m_layer, ov::vops::LayerDataOf(layer));
    return previous ? previous->GetLayer() : nullptr;
}
COV_StyleObject* Ckor_VectorDraw::SelectStyleObject(COV_StyleObject* style) { return Exchange(m_style, style); }
uint32_t Ckor_VectorDraw::SetLineColor(uint32_t c) { return Exchange(m_lineColour, c); }
int Ckor_VectorDraw::SetLinePixelWidth(int w) { return Exchange(m_linePixel, w); }
double Ckor_VectorDraw::SetLineGeoWidth(double w) { return Exchange(m_lineGround, w); }
bool Ckor_VectorDraw::SetLineGeoFlag(bool f) { return Exchange(m_lineFlag, f); }
int Ckor_VectorDraw::SetLineMode(int m) { return Exchange(m_lineMode, m); }
uint32_t Ckor_VectorDraw::SetMarkerColor(uint32_t c) { return Exchange(m_markerColour, c); }
int Ckor_VectorDraw::SetMarkerSizePixel(int s) { return Exchange(m_markerPixel, s); }
double Ckor_VectorDraw::SetMarkerSizeGeo(double s) { return Exchange(m_markerGround, s); }
double Ckor_VectorDraw::SetMarkerAngle(double a) { return Exchange(m_markerAngle, a); }
bool Ckor_VectorDraw::SetMarkerFlag(bool f) { return Exchange(m_markerFlag, f); }
int Ckor_VectorDraw::SetMarkerMode(int m) { return Exchange(m_markerMode, m); }
uint32_t Ckor_VectorDraw::SetPolygonOutlineColor(uint32_t c) { return Exchange(m_polygonColour, c); }
int Ckor_VectorDraw::SetPolygonOutlinePixel(int w) { return Exchange(m_polygonPixel, w); }
double Ckor_VectorDraw::SetPolygonOutlineGeo(double w) { return Exchange(m_polygonGround, w); }
bool Ckor_VectorDraw::SetPolygonFlag(bool f) { return Exchange(m_polygonFlag, f); }
int Ckor_VectorDraw::SetPolygonMode(int m) { return Exchange(m_polygonMode, m); }
uint32_t Ckor_VectorDraw::SetTextColor(uint32_t c) { return Exchange(m_textColour, c); }
int Ckor_VectorDraw::SetTextSizePixel(int s) { return Exchange(m_textPixel, s); }
double Ckor_VectorDraw::SetTextSizeGeo(double s) { return Exchange(m_textGround, s); }
double Ckor_VectorDraw::SetTextAngle(double a) { return Exchange(m_textAngle, a); }
bool Ckor_VectorDraw::SetTextFlag(bool f) { return Exchange(m_textFlag, f); }
int Ckor_VectorDraw::SetTextMode(int m) { return Exchange(m_textMode, m); }

// ---------------------------------------------------------------- widths

double Ckor_VectorDraw::LineWidth(double p) const
{
    // A ground width is turned into pixels by the height of one pixel: 5 ground units at 0.5 a
    // pixel give 10. A view without a pixel size gives 0, which the clamp raises to 1.
    return Clamp100(m_lineFlag ? (p > 0.0 ? m_lineGround / p : 0.0) : double(m_linePixel));
}

// Ground-sized outlines are pixels, as the polygon items take them and as lines draw.
double Ckor_VectorDraw::PolygonOutlineWidth(double p) const
{
    return Clamp100(m_polygonFlag ? (p > 0.0 ? m_polygonGround / p : 0.0) : double(m_polygonPixel));
}

double Ckor_VectorDraw::EllipseOutlineWidth(double p) const
{
    // Not held to 1 ... 100 as the polygon outline is: a width of 0 or one above 100 reaches the
    // style unchanged.
    if (!m_polygonFlag)
        return m_polygonPixel;
    return p > 0.0 ? m_polygonGround / p : 0.0;
}

double Ckor_VectorDraw::MarkerSize(double p, int dpi) const
{
    if (!m_markerFlag)
        return Clamp100(m_markerPixel);
    // Ground units become pixels and then points of 1/72 inch: 10 units at 0.5 a pixel are 20
    // pixels, at 96 dpi 15 points. A pixel size is used as it is, without the dpi.
    return Clamp100(p > 0.0 && dpi > 0 ? m_markerGround / p * 72.0 / dpi : 0.0);
}

double Ckor_VectorDraw::TextSize(double p, int dpi) const
{
    if (!m_textFlag)
        return m_textPixel;
    const double a = p > 0.0 ? m_textGround / p : 0.0;
    // Ground-sized text below 4 pixels gives 0, which DrawTextA takes as too small to draw; NaN
    // ends here too. From 4 pixels on it becomes points: 8 pixels at 96 dpi give 6.
    if (!(a >= 4.0))
        return 0.0;
    return a * 72.0 / (dpi > 0 ? dpi : 96);
}

// ---------------------------------------------------------------- lines

int Ckor_VectorDraw::DrawLine(Ckor_VectorLine* line)
{
    // Called before the checks, so that a draw that gives up early is counted as well.
    ov::VectorDrawReach* reach = BeginReach();
    if (!m_target || !m_view || !m_style || !line)
        return 0;
    COV_StyleLine* style = m_style->GetStyleLine();
    const DrawView v = ViewOf(m_view);
    if (!style || !v.coords)
        return 0;
    const uint32_t sections = line->GetNumSection();
    // One buffer serves all sections in turn, so it is sized by the longest. A line without any
    // section of two points has nothing to draw and answers 0.
    uint32_t largest = 0;
    for (uint32_t s = 0; s < sections; ++s)
        largest = std::max(largest, line->GetNumPoints(int(s)));
    if (largest < 2)
        return 0;
    PrintUnitScope unit(v.printing);
    const double w = LineWidth(v.p);
    const ov::RECT clip = *m_view->GetUpdateClientRect();
    ov::RECT visible{};
    m_view->GetClientRect(&visible);
    // For a style that reports no extent, segments are tested against the update rectangle grown
    // by the line width. Other styles are tested against the whole client rectangle, and the early
    // return below does not apply to them.
    if (style->GetExtent(1.0) == 0.0) {
        visible = ov::RECT{clip.left - int(w), clip.top - int(w), clip.right + int(w), clip.bottom + int(w)};
        // A line whose points all lie more than a pixel beyond one side of that rectangle has no
        // segment to draw there, and without node handles nothing else is drawn: the clip is not
        // even set up. Near a tile most lines of a pass are such lines.
        ov::RECT box{};
        // Node handles are drawn beside the line itself, so the shortcut is taken only in mode 0.
        if (m_lineMode == 0 && LineClientBox(line, v.coords, &box)) {
            if (reach) {
                reach->kind = ov::VectorDrawReach::Line;
                reach->box = box;
                // The box grown by the width and one pixel makes Misses decide as the test below
                // does, which grows the clip by the width and the box by one pixel.
                reach->grow = int(w) + 1;
            }
            if (Disjoint(ov::RECT{box.left - 1, box.top - 1, box.right + 1, box.bottom + 1}, visible))
                return 1;
        }
    }
    COV_Graphics* g = m_target->GetGraphics();
    // The painter's clip is remembered here and put back at the end, since other draws share the
    // painter. The 1 added to width and height accounts for the inclusive right and bottom edges
    // of the update rectangle.
    const bool hadClip = g && g->hasClipping();
    const QRegion oldClip = hadClip ? g->clipRegion() : QRegion();
    if (g)
        g->setClipRect(QRect(clip.left, clip.top, clip.right - clip.left + 1, clip.bottom - clip.top + 1));

    // Points, the work half for the style, and each kept point's index in its section.
    PointBuffer buffer(m_layer, size_t(largest) * 2);
    ov::POINT* points = buffer.Data();
    ov::POINT* work = points + largest;
    // Kept only for the node handles.
    std::vector<int> source(m_lineMode != 0 ? largest : 0);
    fncMath::CV_FCclip clipper;
    // The clipper gets its rectangle with y growing upwards, so y is mirrored about the bottom
    // edge: with bottom 600, client y 100 becomes 500. The segment ends below must be mirrored in
    // the same way.
    const double bottom = visible.bottom;
    clipper.SetClipRect(visible.left, bottom - visible.top, visible.right, bottom - visible.bottom);
    auto inside = [&](const ov::POINT& q) {
        return q.x >= visible.left && q.x < visible.right && q.y >= visible.top && q.y < visible.bottom;
    };
    CVectorNodeTable* nodes = m_lineMode != 0 ? NodesOf(m_layer) : nullptr;
    const int64_t id = nodes ? ObjectIdOf(line, OV_VECTOR_LINE) : -1;
    for (uint32_t s = 0; s < sections; ++s) {
        const uint32_t n = line->GetNumPoints(int(s));
        const tagOV_POINT3DD* data = LineData(line, int(s));
        if (n < 2 || !data)
            continue;
        int kept = 0;
        // Converted into the work half, which the style uses only after.
        ToClient(v.coords, data, work, n);
        for (uint32_t i = 0; i < n; ++i) {
            // A point on the same pixel as the one kept before it is dropped. Only neighbours are
            // compared, so a line that returns to an earlier pixel keeps that point.
            const ov::POINT q = work[i];
            if (kept > 0 && q.x == points[kept - 1].x && q.y == points[kept - 1].y)
                continue;
            // Dropping points shifts the indices, so the original index is noted for the node
            // lookup below.
            if (!source.empty())
                source[size_t(kept)] = int(i);
            points[kept++] = q;
        }
        if (kept >= 2) {
            int i = 0;
            // Draws the visible stretches one by one. Each starts with the first segment that
            // meets the rectangle, goes on while points lie inside, and includes the point after
            // them, so that the segment leaving the rectangle is drawn too. Of points 0 to 5 with
            // only 2 and 3 inside and no segment between outer points crossing it, segment 1-2 is
            // the first hit and points 1 to 4 are drawn as one polyline.
            while (i < kept - 1) {
                int j = i;
                for (; j < kept - 1; ++j) {
                    // The ends are copied for each test, because the clipper gets their addresses
                    // and may move them; the points to draw must stay as they are.
                    double x0 = points[j].x, y0 = bottom - points[j].y;
                    double x1 = points[j + 1].x, y1 = bottom - points[j + 1].y;
                    if (clipper.V_FCclip(&x0, &y0, &x1, &y1))
                        break;
                }
                // No segment from here to the end meets the rectangle.
                if (j >= kept - 1)
                    break;
                int k = j + 1;
                while (k < kept && inside(points[k]))
                    ++k;
                // The inside run can go on to the last point, where there is no point after it to
                // include. The end is always at least j + 1, so each round draws a segment and
                // moves forward.
                const int end = std::min(k, kept - 1);
                style->DrawPolylineChunked(m_target, points + j, work, end - j + 1, m_lineColour, w);
                // The next search starts at the last point drawn, so the segment that follows it
                // is tested and not skipped.
                i = end;
            }
        }
        if (m_lineMode != 0 && g) {
            QPen pen(QColor(0xFF, 0, 0), 2.0);
            for (int i = 0; i < kept; ++i) {
                int h = 3;
                if (m_layer) {
                    // The node table knows the vertices by their index in the stored section,
                    // hence the way through source. Active nodes get a larger handle with a
                    // thicker pen.
                    const bool on = nodes && nodes->NodeFlagOf(id, int(s), source[size_t(i)]) != 0;
                    pen.setWidthF(on ? 3.0 : 2.0);
                    pen.setColor(on ? QColor(0xFF, 0, 0) : QColor(0xFF, 0x45, 0));
                    h = on ? 4 : 3;
                } else {
                    pen.setWidthF(2.0);
                    pen.setColor(QColor(0, 0x8B, 0x8B));
                }
                g->setPen(pen);
                g->setBrush(Qt::NoBrush);
                g->drawRect(points[i].x - h, points[i].y - h, 2 * h, 2 * h);
            }
        }
    }
    if (g) {
        // A painter that had no clip must go back to having none; setting the empty region instead
        // would hide whatever is drawn later.
        if (hadClip)
            g->setClipRegion(oldClip);
        else
            g->setClipping(false);
    }
    return 1;
}

// ---------------------------------------------------------------- markers

int Ckor_VectorDraw::DrawMarker(Ckor_VectorPoint* object)
{
    ov::VectorDrawReach* reach = BeginReach();
    if (!m_target || !m_view || !m_style || !object)
        return 0;
    COV_StyleMarker* style = m_style->GetStyleMarker();
    const DrawView v = ViewOf(m_view);
    if (!style || !v.coords)
        return 0;
    PrintUnitScope unit(v.printing);
    const uint32_t n = object->GetNumPoints();
    const tagOV_POINT3DD* data = object->GetData();
    // An object without points counts as drawn, unlike a missing target or style, which answers 0.
    if (n == 0 || !data)
        return 1;
    PointBuffer buffer(m_layer, n);
    ov::POINT* points = buffer.Data();
    int kept = 0;
    // Converted in place; the points kept are moved down over them.
    ToClient(v.coords, data, points, n);
    for (uint32_t i = 0; i < n; ++i) {
        const ov::POINT q = points[i];
        // In mode 2 each point is kept, even where several fall on the same pixel; otherwise a
        // repeated pixel would blend the same marker over itself.
        if (m_markerMode != 2 && kept > 0 && q.x == points[kept - 1].x && q.y == points[kept - 1].y)
            continue;
        points[kept++] = q;
    }
    const double size = MarkerSize(v.p, ov::SurfaceDpiY(m_target));
    // In a pass through this view, the stamp of the marker before serves when it was found for
    // the same style, angle, colour and size.
    ov::VectorDrawPassScope::State* pass = t_pass && t_pass->view == m_view ? t_pass : nullptr;
    std::shared_ptr<PairOfVectors::MarkerEntry> found;
    const bool again = pass && pass->stamp.For(style, m_markerAngle, m_markerColour, size);
    if (!again) {
        // There is no cache when the style's set cannot hold one. The entry then stays null and
        // the markers are drawn one by one further down.
        PairOfVectors* cache = PairOfVectors::Of(style);
        found = cache ? cache->FindMarker(style, m_markerAngle, m_markerColour, size) : nullptr;
        if (!found && cache)
            found = cache->AddMarker(m_target, style, m_markerAngle, m_markerColour, size);
        // A failed lookup is not remembered, so the next marker tries again. The holder passed is
        // the style object, whose reference keeps the marker style usable as a key.
        if (pass && found)
            pass->stamp.Keep(m_style, style, m_markerAngle, m_markerColour, size, found);
    }
    // The plain pointer is good for the rest of the draw, because either found or the pass's stamp
    // holds the entry.
    const PairOfVectors::MarkerEntry* entry = again ? pass->stamp.entry.get() : found.get();
    if (entry && entry->image) {
        // A stamp that misses the rectangle being drawn (the compositor's tile) is left out: it
        // would only touch pixels that the tile does not show, and in a tile drawn before it
        // would blend the marker a second time over itself.
        if (!v.printing) {
            const ov::RECT clip = *m_view->GetUpdateClientRect();
            // Half the size lies left of and above the point: a stamp 9 wide covers x - 4 to x +
            // 4, one 8 wide covers x - 4 to x + 3. AddMarker places the marker's centre in the
            // image by the same halves.
            const int left = entry->width >> 1, top = entry->height >> 1;
            ov::RECT box{};
            int meeting = 0;
            for (int i = 0; i < kept; ++i) {
                const ov::RECT stamp{points[i].x - left, points[i].y - top, points[i].x - left + entry->width - 1,
                                     points[i].y - top + entry->height - 1};
                if (i == 0)
                    box = stamp;
                // The box takes in the stamps left out as well, since a listener asks about other
                // rectangles than the one being drawn.
                box = ov::RECT{std::min(box.left, stamp.left), std::min(box.top, stamp.top),
                               std::max(box.right, stamp.right), std::max(box.bottom, stamp.bottom)};
                // Points that remain are moved down in place; meeting never passes i, so no unread
                // point is overwritten.
                if (!Disjoint(stamp, clip))
                    points[meeting++] = points[i];
            }
            if (reach && kept > 0) {
                reach->kind = ov::VectorDrawReach::Stamps;
                reach->box = box;
            }
            kept = meeting;
        }
        style->StampImage(m_target, points, kept, entry->image, entry->width, entry->height);
    } else {
        // Without a stamp each marker is rendered directly by the style. The reach stays Unknown
        // on this path, so a listener cannot skip the object elsewhere.
        for (int i = 0; i < kept; ++i)
            style->DrawScaled(m_target, points[i].x, points[i].y, m_markerColour, size, m_markerAngle);
    }
    return 1;
}

// ---------------------------------------------------------------- polygons and ellipses

namespace {

// The vectors of one polygon's draw.
struct PolygonScratch {
    // Cleared before each use while the memory stays, so the contents mean nothing from one
    // polygon to the next.
    std::vector<int> counts;
    std::vector<ov::POINT> clipped;
    std::vector<int> clippedCounts;
    std::vector<ov::POINT> packed;
    std::vector<int> packedCounts;
};

}  // namespace

int Ckor_VectorDraw::DrawPolygon(Ckor_VectorPolygon* polygon)
{
    ov::VectorDrawReach* reach = BeginReach();
    if (!m_target || !m_view || !m_style || !polygon)
        return 0;
    COV_StylePolygon* style = m_style->GetStylePolygon();
    const DrawView v = ViewOf(m_view);
    if (!style || !v.coords)
        return 0;
    // A stored record's rings are read where they lie (its region, which the record lends as a
    // copy, holds the same rings, empty ones included); a live object keeps its region.
    auto* record = dynamic_cast<CVectorRecordView*>(polygon);
    COV_RegionCmx* region = record ? nullptr : polygon->GetRegion();
    // A live polygon without a region has nothing to draw and counts as done.
    if (!record && !region)
        return 1;
    const int ringCount = record ? int(record->GetNumSection()) : region->GetPolygonSize();
    auto ringSize = [&](int r) -> uint32_t {
        if (record)
            return record->GetNumPoints(r);
        COV_PolygonD* ring = region->GetPolygon(r);
        return ring ? ring->GetSize() : 0;
    };
    auto ringData = [&](int r) -> const tagOV_POINT3DD* {
        if (record)
            return record->GetData(r);
        COV_PolygonD* ring = region->GetPolygon(r);
        return ring ? ring->GetData() : nullptr;
    };
    PrintUnitScope unit(v.printing);
    // All rings lie one after another in one buffer, so it is sized by their sum, before any
    // vertex is dropped.
    size_t total = 0;
    for (int r = 0; r < ringCount; ++r)
        total += ringSize(r);
    PointBuffer buffer(m_layer, total);
    ov::POINT* points = buffer.Data();
    // The rings' and the clipped rings' vectors are kept on each drawing thread from polygon to
    // polygon: most fit what an earlier one left, so a draw allocates none of them.
    thread_local PolygonScratch t_scratch;
    PolygonScratch& scratch = t_scratch;
    std::vector<int>& counts = scratch.counts;
    counts.clear();
    std::vector<int> nodeIndex;  // running vertex index of every kept point (node handles only)
    const bool editing = m_polygonMode == 2;
    size_t at = 0;
    int running = 0;
    for (int r = 0; r < ringCount; ++r) {
        const uint32_t n = ringSize(r);
        const tagOV_POINT3DD* data = n ? ringData(r) : nullptr;
        const size_t start = at;
        std::vector<int> ringIndex;
        // Converted in place after the points kept so far; those kept are moved down over them.
        if (data)
            ToClient(v.coords, data, points + start, n);
        // The kept points never outnumber those read, so writing at the front of the ring's
        // stretch does not reach a vertex still to be read.
        for (uint32_t i = 0; i < n && data; ++i) {
            const ov::POINT q = points[start + i];
            // Outside the editing mode a vertex within one pixel of the one kept before it
            // adds nothing on screen.
            if (m_polygonMode != 2 && at > start && std::abs(q.x - points[at - 1].x) <= 1 &&
                std::abs(q.y - points[at - 1].y) <= 1)
                continue;
            points[at++] = q;
            if (editing)
                ringIndex.push_back(running + int(i));
        }
        // Advances by the full ring, dropped vertices and dropped rings included, so that the
        // indices stay those of the stored polygon: after a first ring of 5 vertices the second
        // starts at 5.
        running += int(n);
        // A ring reduced to fewer than two points is taken back by resetting the write position.
        // Its indices are not copied either, so nodeIndex stays in step with the points.
        if (at - start < 2) {
            at = start;
            continue;
        }
        counts.push_back(int(at - start));
        if (editing)
            nodeIndex.insert(nodeIndex.end(), ringIndex.begin(), ringIndex.end());
    }
    if (counts.empty())
        return 1;
    const double w = PolygonOutlineWidth(v.p);
    ov::RECT tile{};
    v.map->GetUpdateCurSubRect(&tile);
    // Must stay equal to the rectangle in VectorDrawReach::Misses, which repeats this decision for
    // the listener.
    const ov::RECT grown{tile.left, tile.top, tile.right + 3, tile.bottom + 3};
    ov::RECT own{0, 0, 0, 0};
    // The rectangle depends on view and target, so the pass's value serves only when view, polygon
    // and surface are all the same; otherwise the object is asked.
    if (t_pass && t_pass->view == m_view && t_pass->polygon == polygon && t_pass->surface == m_target)
        own = t_pass->item;  // what the pass asked of this object for this surface a moment ago
    else if (Ckor_VectorObject* object = dynamic_cast<Ckor_VectorObject*>(polygon))
        object->GetDrawItemRect(m_view, m_target, &own, 0);
    VECTOR_DRAW_FRAME frame{grown, own, v.printing ? 1 : 0};
    // Decided by the object's own rectangle, not by the box of its points. When it holds, the
    // rings go to the style unclipped.
    const bool inside = own.left >= grown.left && own.right <= grown.right && own.top >= grown.top &&
                        own.bottom <= grown.bottom;
    const int rings = int(counts.size());
    // Rings wholly beyond one side of the clip rectangle clip away to nothing, and without node
    // handles nothing else is drawn.
    if (m_polygonMode != 2) {
        ov::RECT box{points[0].x, points[0].y, points[0].x, points[0].y};
        for (size_t i = 1; i < at; ++i)
            box = ov::RECT{std::min(box.left, points[i].x), std::min(box.top, points[i].y),
                           std::max(box.right, points[i].x), std::max(box.bottom, points[i].y)};
        // Recorded before the early return, so that the listener learns the box even when nothing
        // is drawn here.
        if (reach) {
            reach->kind = ov::VectorDrawReach::Polygon;
            reach->box = box;
            reach->own = own;
        }
        if (!inside && Disjoint(box, grown))
            return 1;
    }
    if (inside) {
        if (rings == 1)
            style->DrawPolygonEx(m_target, points, counts[0], points, counts[0], m_polygonColour, w, &frame);
        else
            style->DrawPathEx(m_target, points, counts.data(), rings, points, counts.data(), m_polygonColour, w, &frame);
    } else {
        COV_Clipper clipper;
        std::vector<ov::POINT>& clipped = scratch.clipped;
        clipped.clear();
        if (rings == 1) {
            // The clipped ring goes to the style for drawing together with the whole ring. Fewer
            // than three points left enclose no area, and nothing is drawn.
            const unsigned n = clipper.SimpleClip(points, counts[0], clipped, grown);
            if (n > 2)
                style->DrawPolygonEx(m_target, clipped.data(), int(n), points, counts[0], m_polygonColour, w, &frame);
        } else {
            std::vector<int>& clippedCounts = scratch.clippedCounts;
            clippedCounts.clear();
            clipper.MultiSimpleClip(points, counts.data(), rings, clipped, clippedCounts, grown);
            std::vector<ov::POINT>& packed = scratch.packed;
            std::vector<int>& packedCounts = scratch.packedCounts;
            packed.clear();
            packedCounts.clear();
            // Rings that were clipped away have a count of 0 and are left out, because the style
            // gets only rings with points: counts of 4, 0 and 3 become 4 and 3 with 7 points in a
            // row. The read position moves by each count, so the later rings are found where they
            // lie.
            size_t from = 0;
            for (int c : clippedCounts) {
                if (c > 0) {
                    packed.insert(packed.end(), clipped.begin() + long(from), clipped.begin() + long(from) + c);
                    packedCounts.push_back(c);
                }
                from += size_t(std::max(c, 0));
            }
            if (!packedCounts.empty())
                style->DrawPathEx(m_target, packed.data(), packedCounts.data(), int(packedCounts.size()), points,
                                  counts.data(), m_polygonColour, w, &frame);
        }
    }
    COV_Graphics* g = m_target->GetGraphics();
    CVectorNodeTable* nodes = m_polygonMode == 2 ? NodesOf(m_layer) : nullptr;
    if (nodes && g) {
        const int64_t id = ObjectIdOf(polygon, OV_VECTOR_POLYGON);
        // Runs over the kept points of all rings without a restart, as nodeIndex does. That list
        // is filled in mode 2 only, the same mode in which nodes is set.
        int k = 0;
        for (int c : counts)
            for (int i = 0; i < c; ++i, ++k) {
                const ov::POINT& q = points[k];
                // The table describes the nodes of one object at a time, so its flags count only
                // when that object is this polygon.
                const bool on = nodes->GetObjectId() == id && nodes->IsNodeActive(nodeIndex[size_t(k)]) != 0;
                g->setBrush(Qt::NoBrush);
                if (on) {
                    g->setPen(QPen(QColor(0xFF, 0x0A, 0x0A), 2.5));
                    g->drawRect(q.x - 4, q.y - 4, 8, 8);
                } else {
                    g->setPen(QPen(QColor(0xC8, 0x0A, 0x14), 1.5));
                    g->drawRect(q.x - 3, q.y - 3, 6, 6);
                }
            }
    }
    return 1;
}

int Ckor_VectorDraw::DrawEllipse(Ckor_VectorEllipse* ellipse)
{
    // Counts the draw but gives no box, so Misses never rules an ellipse out; DrawTextA does the
    // same.
    BeginReach();
    if (!m_target || !m_view || !m_style || !ellipse)
        return 0;
    COV_StylePolygon* style = m_style->GetStylePolygon();
    const DrawView v = ViewOf(m_view);
    const tagOV_RECT3DD* rect = ellipse->GetRect();
    if (!style || !v.coords || !rect)
        return 0;
    PrintUnitScope unit(v.printing);
    // Two opposite corners are converted and then put in order, since the ground's top and bottom
    // can come out either way round on screen.
    const ov::POINT a = ToClient(v.coords, tagOV_POINT3DD{rect->left, rect->top, 0});
    const ov::POINT b = ToClient(v.coords, tagOV_POINT3DD{rect->right, rect->bottom, 0});
    const ov::RECT box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    // The first rectangle stays empty because an ellipse is not clipped here; the second is its
    // full box.
    VECTOR_DRAW_FRAME frame{ov::RECT{0, 0, 0, 0}, box, v.printing ? 1 : 0};
    style->DrawEllipseEx(m_target, box, m_polygonColour, EllipseOutlineWidth(v.p), &frame);
    return 1;
}

// ---------------------------------------------------------------- texts

int Ckor_VectorDraw::DrawTextA(Ckor_VectorText* text)
{
    BeginReach();
    if (!m_target || !m_view || !m_style || !text)
        return 0;
    COV_StyleText* style = m_style->GetStyleText();
    const DrawView v = ViewOf(m_view);
    if (!style || !v.coords)
        return 0;
    const double s = TextSize(v.p, ov::SurfaceDpiY(m_target));
    // Only ground-sized text is dropped for being too small; a pixel size of 0 goes on to the
    // style.
    if (m_textFlag && s == 0.0)
        return 0;
    PrintUnitScope unit(v.printing);
    const ov::POINT anchor = ToClient(v.coords, text->GetTextPoint());
    PairOfVectors* cache = PairOfVectors::Of(style);
    // The entry is held by this shared pointer until the text is drawn, so the font and brush stay
    // alive even if another thread pushes the entry out of the cache meanwhile.
    std::shared_ptr<PairOfVectors::TextEntry> entry = cache ? cache->FindText(style, m_textColour, s) : nullptr;
    if (!entry && cache)
        entry = cache->AddText(m_target, style, m_textColour, s);
    if (!entry)
        return 1;
    const int width = style->GetWidth();
    // The ratio of the wanted size to the style's own: size 18 for a style of width 12 gives 1.5.
    // A style of width 0 gives 1, which avoids a division by zero.
    const double scale = width != 0 ? s / width : 1.0;
    style->DrawTextEx(OV_TEXT_DRAW{m_target, anchor.x, anchor.y, text->GetText(), text->GetLength(),
                                   entry->font.get(), entry->brush.get(), m_textAngle, scale});
    return 1;
}

void ov::DrawCachedLabel(COV_StyleText* style, Ckor_MemoryDC* target, int x, int y, const char* text, int length,
                         bool printing)
{
    if (!style || !target || !text || length < 1)
        return;
    // Colour, size and angle come from the style alone, so the scale is 1. The cache is the same
    // one DrawTextA uses, and equal settings share an entry.
    const uint32_t colour = style->GetColor();
    const double size = style->GetWidth();
    PairOfVectors* cache = PairOfVectors::Of(style);
    std::shared_ptr<PairOfVectors::TextEntry> entry = cache ? cache->FindText(style, colour, size) : nullptr;
    if (!entry && cache)
        entry = cache->AddText(target, style, colour, size);
    if (!entry)
        return;
    PrintUnitScope unit(printing);
    style->DrawTextEx(
        OV_TEXT_DRAW{target, x, y, text, length, entry->font.get(), entry->brush.get(), style->GetAngle(), 1.0});
}

// ---------------------------------------------------------------- render cache

PairOfVectors::MarkerEntry::~MarkerEntry()
{
    // The entry owns its image. This runs when the last holder lets go, which can be a pass's
    // stamp long after the cache has dropped the entry.
    Ckor_MemoryDC::DeleteObject(image);
}

PairOfVectors::TextEntry::~TextEntry() = default;

PairOfVectors::~PairOfVectors() = default;

PairOfVectors* PairOfVectors::Of(COV_StyleObject* style)
{
    auto* set = style ? dynamic_cast<CStyleSet*>(style->GetStyleSet()) : nullptr;
    if (!set)
        return nullptr;
    // Looking up and creating happen under one lock of the set, so two threads cannot both install
    // a cache and destroy the one the other has just been given.
    std::lock_guard<std::recursive_mutex> guard(set->Lock());
    if (auto* cache = dynamic_cast<PairOfVectors*>(set->GetRenderCache()))
        return cache;
    // The set already holds a render cache of another class. It is left in place, and the caller
    // draws without cached entries.
    if (set->GetRenderCache())
        return nullptr;
    set->SetRenderCache(std::make_unique<PairOfVectors>());
    return dynamic_cast<PairOfVectors*>(set->GetRenderCache());
}

std::shared_ptr<PairOfVectors::MarkerEntry> PairOfVectors::FindMarker(COV_StyleMarker* style, double angle,
                                                                      uint32_t colour, double size)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Searched from the newest entry back. The style is compared by address, so an entry must be
    // dropped before its style goes away.
    for (auto it = m_markers.rbegin(); it != m_markers.rend(); ++it) {
        const MarkerEntry& e = **it;
        if (e.style == style && e.angle == angle && e.colour == colour && e.size == size)
            return *it;
    }
    return nullptr;
}

std::shared_ptr<PairOfVectors::MarkerEntry> PairOfVectors::AddMarker(Ckor_MemoryDC* target, COV_StyleMarker* style,
                                                                     double angle, uint32_t colour, double size)
{
    if (!target || !style)
        return nullptr;
    auto entry = std::make_shared<MarkerEntry>();
    entry->angle = angle;
    entry->colour = colour;
    entry->size = size;
    entry->style = style;
    // Rendered outside the lock: the style may take its own.
    ov::RECT extent{};
    const ov::POINT origin{0, 0};
    // Measured about the origin, so the rectangle gives the size of the marker rather than a place
    // on the target.
    style->GetBoundRect(&extent, target, &origin, 0, size, true, false);
    // The rectangle's edges are inclusive: -4 to 4 is 9 pixels. At least one pixel is kept, so an
    // empty extent still gives a valid image.
    const int w = std::max(1, extent.right - extent.left + 1);
    const int h = std::max(1, extent.bottom - extent.top + 1);
    // A stamp this large would take 64 MB or more at 32 bits if both sides passed the limit. Null
    // makes DrawMarker draw the marker directly instead.
    if (w > 4096 || h > 4096)
        return nullptr;
    entry->image = Ckor_MemoryDC::CreateMemoryDC(target->GetKor());
    if (!entry->image || entry->image->CreateObjectMemDC(target->GetPtrDC(), w, h, 32) < 0)
        return nullptr;
    entry->width = w;
    entry->height = h;
    // The marker's point sits at half the size, which is where DrawMarker's rectangle test expects
    // it.
    const ov::POINT centre{w / 2, h / 2};
    style->DrawPointsScaled(entry->image, &centre, 1, colour, size, angle);
    // The entry is shared only now that it is complete, so other threads never see a half-drawn
    // image.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_markers.push_back(entry);
    // The oldest entry goes first, by age and not by last use; whoever still holds it can go on
    // drawing with it.
    if (m_markers.size() > size_t(kEntries))
        m_markers.erase(m_markers.begin());
    return entry;
}

std::shared_ptr<PairOfVectors::TextEntry> PairOfVectors::FindText(COV_StyleText* style, uint32_t colour, double size)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (auto it = m_texts.rbegin(); it != m_texts.rend(); ++it) {
        const TextEntry& e = **it;
        if (e.style == style && e.colour == colour && e.size == size)
            return *it;
    }
    return nullptr;
}

std::shared_ptr<PairOfVectors::TextEntry> PairOfVectors::AddText(Ckor_MemoryDC* target, COV_StyleText* style,
                                                                 uint32_t colour, double size)
{
    if (!target || !style)
        return nullptr;
    auto entry = std::make_shared<TextEntry>();
    entry->colour = colour;
    entry->size = size;
    entry->style = style;
    ov::LOGFONTA font{};
    // A negative height in a LOGFONT means the character height in pixels: 12 points at 96 dpi
    // give -16.
    const double height = ov::SurfaceDpiY(target) * size / -72.0;
    // Values that are not finite or are out of all proportion become 0, because converting them to
    // an integer would be undefined.
    font.lfHeight = std::isfinite(height) && std::fabs(height) < 1e6 ? int32_t(height) : 0;
    font.lfCharSet = 1;
    // The structure starts zeroed, so a name cut off at 31 characters still ends with a zero.
    if (const char* face = style->GetFaceName())
        std::strncpy(font.lfFaceName, face, 31);
    style->ApplyFontFlags(&font, style->GetFontFlags());
    entry->font = std::make_unique<QFont>(ov::FontFromLogFont(font));
    // Red is in the low byte, as in a COLORREF: 0x00102030 gives red 0x30, green 0x20 and blue
    // 0x10. The text is always opaque.
    entry->brush = std::make_unique<QBrush>(QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF),
                                                   int((colour >> 16) & 0xFF), 255));
    std::lock_guard<std::mutex> guard(m_mutex);
    m_texts.push_back(entry);
    if (m_texts.size() > size_t(kEntries))
        m_texts.erase(m_texts.begin());
    return entry;
}

void PairOfVectors::Clear()
{
    // Draws under way keep the entries they hold; those are freed when the last of them ends.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_markers.clear();
    m_texts.clear();
}

// Entries are found by the style's address, so one left behind could later be taken for a new
// style at the same place. A null style, or one without a marker or text part, removes nothing of
// that kind.
void PairOfVectors::DropStyle(COV_StyleObject* style)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const COV_StyleMarker* marker = style ? style->GetStyleMarker() : nullptr;
    const COV_StyleText* text = style ? style->GetStyleText() : nullptr;
    m_markers.erase(std::remove_if(m_markers.begin(), m_markers.end(),
                                   [&](const auto& e) { return marker && e->style == marker; }),
                    m_markers.end());
    m_texts.erase(std::remove_if(m_texts.begin(), m_texts.end(), [&](const auto& e) { return text && e->style == text; }),
                  m_texts.end());
}

int PairOfVectors::GetMarkerCount()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_markers.size());
}

int PairOfVectors::GetTextCount()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_texts.size());
}

// ---------------------------------------------------------------- the objects' painter

namespace {

// Lets the vector objects draw through the abstract painter: each call goes straight to a
// Ckor_VectorDraw of its own, so settings do not carry over from one painter to the next.
class VectorDrawPainter final : public ov::VectorPainter {
public:
    // Every object's draw makes a painter and lets it go again: each thread keeps the memory of
    // one for the next.
    static void* operator new(size_t size)
    {
        // Only a request of exactly this size may take the spare block. Taking it also empties the
        // slot, so a second painter alive on the same thread gets memory of its own.
        if (size == sizeof(VectorDrawPainter))
            if (void* kept = std::exchange(t_spare.block, nullptr))
                return kept;
        return ::operator new(size);
    }
    static void operator delete(void* block, size_t size)
    {
        // One block is kept for each thread and any further one is freed. The block joins the
        // spare of the thread that deletes the painter, whichever thread allocated it.
        if (size == sizeof(VectorDrawPainter) && !t_spare.block)
            t_spare.block = block;
        else
            ::operator delete(block);
    }

    void SelectDC(Ckor_MemoryDC* t) override { m_draw.SelectDC(t); }
    void SelectView(Ckor_View* v) override { m_draw.SelectView(v); }
    void SelectLayer(CVectorLayerData* d) override { m_draw.SelectLayerData(d); }
    void SelectStyleObject(COV_StyleObject* s) override { m_draw.SelectStyleObject(s); }
    void SetMarkerColor(uint32_t c) override { m_draw.SetMarkerColor(c); }
    void SetMarkerSizePixel(int s) override { m_draw.SetMarkerSizePixel(s); }
    void SetMarkerSizeGeo(double s) override { m_draw.SetMarkerSizeGeo(s); }
    void SetMarkerAngle(double a) override { m_draw.SetMarkerAngle(a); }
    void SetMarkerFlag(bool f) override { m_draw.SetMarkerFlag(f); }
    void SetMarkerMode(int m) override { m_draw.SetMarkerMode(m); }
    void SetLineColor(uint32_t c) override { m_draw.SetLineColor(c); }
    void SetLinePixelWidth(int w) override { m_draw.SetLinePixelWidth(w); }
    void SetLineGeoWidth(double w) override { m_draw.SetLineGeoWidth(w); }
    void SetLineGeoFlag(bool f) override { m_draw.SetLineGeoFlag(f); }
    void SetLineMode(int m) override { m_draw.SetLineMode(m); }
    void SetPolygonOutlineColor(uint32_t c) override { m_draw.SetPolygonOutlineColor(c); }
    void SetPolygonOutlinePixel(int w) override { m_draw.SetPolygonOutlinePixel(w); }
    void SetPolygonOutlineGeo(double w) override { m_draw.SetPolygonOutlineGeo(w); }
    void SetPolygonFlag(bool f) override { m_draw.SetPolygonFlag(f); }
    void SetPolygonMode(int m) override { m_draw.SetPolygonMode(m); }
    void SetTextColor(uint32_t c) override { m_draw.SetTextColor(c); }
    void SetTextSizePixel(int s) override { m_draw.SetTextSizePixel(s); }
    void SetTextSizeGeo(double s) override { m_draw.SetTextSizeGeo(s); }
    void SetTextAngle(double a) override { m_draw.SetTextAngle(a); }
    void SetTextFlag(bool f) override { m_draw.SetTextFlag(f); }
    void SetTextMode(int m) override { m_draw.SetTextMode(m); }
    int DrawMarker(Ckor_VectorPoint* o) override { return m_draw.DrawMarker(o); }
    int DrawLine(Ckor_VectorLine* o) override { return m_draw.DrawLine(o); }
    int DrawPolygon(Ckor_VectorPolygon* o) override { return m_draw.DrawPolygon(o); }
    int DrawEllipse(Ckor_VectorEllipse* o) override { return m_draw.DrawEllipse(o); }
    int DrawTextA(Ckor_VectorText* o) override { return m_draw.DrawTextA(o); }

private:
    struct Spare {
        void* block = nullptr;
        // Frees the kept block when its thread ends.
        ~Spare() { ::operator delete(block); }
    };
    static thread_local Spare t_spare;

    Ckor_VectorDraw m_draw;
};

thread_local VectorDrawPainter::Spare VectorDrawPainter::t_spare;

std::unique_ptr<ov::VectorPainter> MakeVectorDrawPainter()
{
    return std::make_unique<VectorDrawPainter>();
}

// Installs the maker during static initialisation; the comma expression only gives the constant a
// value. Calling InstallVectorDraw again sets the same function once more and does no harm.
const bool g_vectorDrawInstalled = (ov::InstallVectorDraw(), true);

}  // namespace

namespace ov {
void InstallVectorDraw()
{
    SetVectorPainterMaker(&MakeVectorDrawPainter);
}
}  // namespace ov
