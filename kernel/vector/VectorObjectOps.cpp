/*
 * Draws a vector object and answers questions about it on the screen: the client rectangle it
 * covers, whether a client point hits it, and which handle of its bound lies under a point. Each
 * view operation first gathers the view's coordinate conversion and printing state into a small
 * fact record, and gives up when the conversion it needs is missing. Styles are reached through a
 * scoped look that knows whether its reference must be released; the manager's default style
 * stands in for a missing one. Drawing goes through a painter made by an installed maker, and text
 * measuring through an installed link, both kept in process-wide atomics. Hit tests on points and
 * ellipses build on the rectangle computation, while the other kinds are tested on their own
 * geometry.
 */
#include "vector/VectorObjectOps.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <typeinfo>

#include "context/Kor.h"
#include "context/MainFrame.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "display/MemoryDC.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleObject.h"
#include "styles/StyleSet.h"
#include "vector/VectorDraw.h"
#include "vector/VectorObject.h"
#include "vector/Vector.h"
#include "vector/VectorObjectLinks.h"
#include "vector/VectorRecordView.h"
#include "vector/VectorStreamLinks.h"
#include "view/OrvView.h"

namespace ov {

namespace {
std::atomic<VectorPainterMaker> g_painterMaker{nullptr};
// Only the pointer is kept, not a copy of the structure, so the link given to the setter must stay
// alive for as long as it is installed.
std::atomic<const VectorTextStyleLink*> g_textLink{nullptr};
}  // namespace

void SetVectorPainterMaker(VectorPainterMaker maker)
{
    g_painterMaker.store(maker);
}

VectorPainterMaker GetVectorPainterMaker()
{
    return g_painterMaker.load();
}

void SetVectorTextStyleLink(const VectorTextStyleLink* link)
{
    g_textLink.store(link);
}

const VectorTextStyleLink* GetVectorTextStyleLink()
{
    return g_textLink.load();
}

}  // namespace ov

namespace ov::vops {

namespace {

// What the screen operations read of a view: its coordinate conversion, its printing state and
// ratio and, when `screen` asks for it, its screen surface to measure on. A view that is not a
// map view gives none of them. The surface is taken only to measure (nothing is drawn into it):
// taking it to draw would tell the view's compositor that others may draw into it, after which
// every window copy turns its pixels upright anew.
struct ViewFacts {
    // Null coordinates are the sign that nothing can be converted to or from client pixels;
    // callers test this before they use the other facts for geometry.
    Ckor_CoordView* coords = nullptr;
    bool printing = false;
    double ratio = 1.0;
    Ckor_MemoryDC* screen = nullptr;
};

// The object's own style, as GetStyle gives it: a stored record met in a layer's pass borrows it
// from the pass, which holds it (no reference, no lookup under the style table's lock); any
// other object's comes with a reference, let go of with the look.
struct StyleLook {
    // The object must not be null, since its dynamic type is read at once. The style may still be
    // null afterwards, so users of the look test it.
    explicit StyleLook(Ckor_VectorObject* object)
    {
        // The exact type is compared, so a class derived from the record view takes the GetStyle
        // way, and the static cast below is valid.
        if (typeid(*object) == typeid(CVectorRecordView))
            if (VectorStyleMemo* memo = PassStyleMemo()) {
                const auto* record = static_cast<CVectorRecordView*>(object);
                style = memo->Lend(record->StyleTable(), record->GetStyleHandle());
                // Set even when the memo answers null: the record then counts as having no style,
                // and GetStyle is not asked a second time.
                lent = true;
            }
        if (!lent)
            style = object->GetStyle();
    }
    // Releases only a reference the look owns. A lent style belongs to the pass's memo, and
    // releasing it here would take away the memo's own reference.
    ~StyleLook()
    {
        if (style && !lent)
            style->Release();
    }
    // A copy would release the same reference twice.
    StyleLook(const StyleLook&) = delete;
    StyleLook& operator=(const StyleLook&) = delete;

    COV_StyleObject* style = nullptr;
    bool lent = false;
};

ViewFacts FactsOf(Ckor_View* view, bool screen = false)
{
    ViewFacts f;
    if (!view)
        return f;
    // Read before the map view is looked for, so the printing state is filled for any view that is
    // not null, even one that has no coordinates to give.
    f.printing = view->IsPrinting() != 0;
    // The pass's answer is tried first; the dynamic cast runs only when the pass has no map view
    // for this view.
    COrvView* map = PassMapView(view);
    if (!map)
        map = dynamic_cast<COrvView*>(view);
    if (map) {
        f.coords = map->GetCoordView();
        f.ratio = map->GetPrintScale();
        if (screen)
            f.screen = map->GetScreenMemDCToMeasure();
    }
    return f;
}

CKOR* KorOf(Ckor_MemoryDC* target)
{
    CKOR* kor = target ? target->GetKor() : nullptr;
    // The external context stands in when there is no target or the target has none. The result
    // can still be null, which LogPixelsY tests for.
    return kor ? kor : GetExternalKor();
}

int LogPixelsY(Ckor_MemoryDC* target)
{
    CKOR* kor = KorOf(target);
    Ckor_MainFrame* frame = kor ? kor->GetMainFrame() : nullptr;
    const int dpi = frame ? frame->GetLogPixelsY() : 96;
    // The result is always positive, so SizePoints can divide by it; without a frame, or with a
    // useless value from it, 96 is used.
    return dpi > 0 ? dpi : 96;
}

uint32_t Inverse(uint32_t colour)
{
    // Flips the three colour bytes and clears the top one: 0x000000FF becomes 0x00FFFF00.
    return ~colour & 0x00FFFFFFu;
}

// The pixel height of one screen pixel in ground units (0 without a map view).
double PixelHeight(const ViewFacts& f)
{
    return f.coords ? f.coords->GetPixelSize().y : 0.0;
}

// The object's width in pixels for its screen extent.
int WidthPixels(const VECTOR_DRAW_PARAMETERS& v, const ViewFacts& f)
{
    if (!v.groundFlag)
        return v.pixel;
    // A ground width is divided by the pixel height and rounded up: 5 ground units at 2 units a
    // pixel is 2.5, so 3 pixels. The negated comparison also turns away a NaN pixel size.
    const double p = PixelHeight(f);
    if (!(p > 0.0))
        return 0;
    const double w = std::ceil(v.ground / p);
    // Converting a double that does not fit an int is undefined, so infinite, NaN and huge widths
    // become 0 before the cast.
    return std::isfinite(w) && std::fabs(w) < 1e9 ? static_cast<int>(w) : 0;
}

// A marker or text size in points.
double SizePoints(const VECTOR_DRAW_PARAMETERS& v, const ViewFacts& f, Ckor_MemoryDC* target)
{
    // Without the ground flag the stored value is already in points and is passed on unchanged.
    if (!v.groundFlag)
        return v.pixel;
    const double p = PixelHeight(f);
    // Ground units become pixels, then points at 72 to the inch: 10 units at 0.5 units a pixel is
    // 20 pixels, which at 96 dpi is 15 points.
    return p > 0.0 ? v.ground / p * 72.0 / LogPixelsY(target) : 0.0;
}

// Without coordinates the result is the all-zero rectangle, which looks like a real one at the
// origin; callers therefore check the coordinates first.
ov::RECT ClientRectOf(const ViewFacts& f, const COV_Rect3DD& bound)
{
    ov::RECT r{0, 0, 0, 0};
    if (f.coords)
        f.coords->GeoRectsToClient(&bound, &r, 1);
    return r;
}

void Inflate(ov::RECT& r, int d)
{
    r.left -= d;
    r.top -= d;
    r.right += d;
    r.bottom += d;
}

}  // namespace

// Ellipses share the polygon style kind. An unknown object kind gives 0, for which DefaultStyle
// has no style.
int StyleKindOf(int objectKind)
{
    switch (objectKind) {
    case OV_VECTOR_POINT: return OV_STYLE_MARKER;
    case OV_VECTOR_LINE: return OV_STYLE_LINE;
    case OV_VECTOR_POLYGON:
    case OV_VECTOR_ELLIPSE: return OV_STYLE_POLYGON;
    case OV_VECTOR_TEXT: return OV_STYLE_TEXT;
    default: return 0;
    }
}

// Takes no reference for the caller, so whoever keeps the style beyond the call adds one, as Draw
// does. Null when there is no manager, no default or no such kind.
COV_StyleObject* DefaultStyle(CKOR* kor, int objectKind)
{
    COV_ManagerVectorStyle* manager = ov::StyleManagerOf(kor ? kor : GetExternalKor());
    if (!manager)
        return nullptr;
    switch (StyleKindOf(objectKind)) {
    case OV_STYLE_LINE:
        if (COV_StyleLine* s = manager->GetDefaultStyleLine())
            return s;
        return nullptr;
    case OV_STYLE_MARKER:
        if (COV_StyleMarker* s = manager->GetDefaultStyleMarker())
            return s;
        return nullptr;
    case OV_STYLE_POLYGON:
        if (COV_StylePolygon* s = manager->GetDefaultStylePolygon())
            return s;
        return nullptr;
    case OV_STYLE_TEXT:
        if (COV_StyleText* s = manager->GetDefaultStyleText())
            return s;
        return nullptr;
    default:
        return nullptr;
    }
}

CVectorLayerData* LayerDataOf(Ckor_Vector* layer)
{
    // The cast gives null both for a null layer and for one that does not host layer data, so
    // neither needs a test of its own.
    auto* host = dynamic_cast<ov::VectorLayerHost*>(layer);
    return host ? host->GetLayerData() : nullptr;
}

// Returns the painter's answer, or 0 for a null object, an unknown kind or when no painter can be
// made. Note that the style repair comes before the painter is made, so an object may be given a
// new style even when nothing is drawn.
int Draw(Ckor_VectorObject* object, Ckor_View* view, CVectorLayerData* data, Ckor_MemoryDC* target, int mode,
         COV_StyleObject* given, const VECTOR_DRAW_PARAMETERS* parameters)
{
    if (!object)
        return 0;
    const int kind = object->GetType();
    CKOR* kor = KorOf(target);

    // The style check: a missing or removed style gives way to the manager's default style,
    // which the layer's set registers and the object keeps. Without layer data the default
    // draws this once, registered nowhere.
    // A stored record drawn in a layer's pass borrows its style from the pass, which holds it.
    StyleLook look(object);
    // These are references into the look, so whatever the repair below leaves in them is what the
    // look's destructor releases or leaves alone. The two must change together.
    COV_StyleObject*& own = look.style;
    bool& lent = look.lent;
    if (!own || own->IsRemoved()) {
        COV_StyleObject* fallback = DefaultStyle(kor, kind);
        COV_StyleSet* set = data ? data->GetStyleSet() : nullptr;
        if (fallback && set) {
            if (COV_StyleObject* added = set->AddStyle(fallback)) {
                // Changes the object itself, so later draws find the registered style. If the set
                // returns null, the object and the look keep what they had, even a removed style.
                object->SetStyle(added);
                if (own && !lent)
                    own->Release();
                // GetStyle hands over a reference, so the look now owns one even if it began with
                // a lent style.
                own = object->GetStyle();
                lent = false;
            }
        } else if (fallback) {
            if (own && !lent)
                own->Release();
            own = fallback;
            // The default comes without a reference; this one balances the release in the look's
            // destructor.
            own->AddRef();
            lent = false;
        }
    }
    COV_StyleObject* style = own;
    // A given style of another kind is ignored, so a line style passed for a whole layer does not
    // reach its texts. It is only borrowed for the call.
    if (given && given->GetKind() == StyleKindOf(kind))
        style = given;

    // Given parameters replace the whole set of values and are not merged with the object's. The
    // object's own are still fetched because the print factor below looks at their ground flag.
    VECTOR_DRAW_PARAMETERS own_values;
    object->GetDrawValues(&own_values);
    const VECTOR_DRAW_PARAMETERS v = parameters ? *parameters : own_values;

    const ViewFacts facts = FactsOf(view);
    int factor = 1;
    if ((kind == OV_VECTOR_LINE || kind == OV_VECTOR_POLYGON || kind == OV_VECTOR_ELLIPSE) && facts.printing &&
        !own_values.groundFlag)
        factor = static_cast<int>(2.0 * facts.ratio / 3.0);

    const VectorPainterMaker maker = GetVectorPainterMaker();
    // Each call has a painter of its own. It is declared after the look, so it is destroyed first
    // and the style it was given outlives it.
    std::unique_ptr<VectorPainter> painter = maker ? maker() : nullptr;
    if (!painter)
        return 0;
    painter->SelectDC(target);
    painter->SelectView(view);
    if (kind != OV_VECTOR_POINT)
        painter->SelectLayer(data);
    painter->SelectStyleObject(style);

    // An inactive layer passes mode 0 to the painter, while a draw without layer data keeps its
    // mode. The inversion below tests the original mode, so it applies on an inactive layer too.
    const int passed = data && !data->IsActive() ? 0 : mode;
    const bool inverse = (mode & 8) != 0;
    const uint32_t colour = inverse ? Inverse(v.colour) : v.colour;
    switch (kind) {
    case OV_VECTOR_POINT:
        painter->SetMarkerColor(colour);
        painter->SetMarkerSizePixel(v.pixel);
        painter->SetMarkerSizeGeo(v.ground);
        painter->SetMarkerAngle(v.angle);
        painter->SetMarkerFlag(v.groundFlag != 0);
        painter->SetMarkerMode(passed);
        return painter->DrawMarker(object->GetObjPoint());
    case OV_VECTOR_LINE:
        painter->SetLineColor(colour);
        painter->SetLinePixelWidth(v.pixel * factor);
        painter->SetLineGeoWidth(v.ground);
        painter->SetLineGeoFlag(v.groundFlag != 0);
        painter->SetLineMode(passed);
        return painter->DrawLine(object->GetObjLine());
    case OV_VECTOR_POLYGON:
    case OV_VECTOR_ELLIPSE:
        // Only the ellipse shows inversion in its outline colour; an inverted polygon keeps its
        // colour and changes style instead.
        painter->SetPolygonOutlineColor(kind == OV_VECTOR_ELLIPSE ? colour : v.colour);
        painter->SetPolygonOutlinePixel(v.pixel * factor);
        painter->SetPolygonOutlineGeo(v.ground);
        painter->SetPolygonFlag(v.groundFlag != 0);
        if (inverse && kind == OV_VECTOR_POLYGON) {
            // Must follow the ordinary settings, because it overrides them: the default polygon
            // style with an outline one pixel wide, whatever the object's width or the print
            // factor.
            painter->SelectStyleObject(DefaultStyle(kor, kind));
            painter->SetPolygonOutlinePixel(1);
            painter->SetPolygonFlag(false);
        }
        painter->SetPolygonMode(passed);
        return kind == OV_VECTOR_POLYGON ? painter->DrawPolygon(object->GetObjPolygon())
                                         : painter->DrawEllipse(object->GetObjEllipse());
    case OV_VECTOR_TEXT:
        painter->SetTextColor(colour);
        painter->SetTextSizePixel(v.pixel);
        painter->SetTextSizeGeo(v.ground);
        painter->SetTextAngle(v.angle);
        painter->SetTextFlag(v.groundFlag != 0);
        painter->SetTextMode(passed);
        return painter->DrawTextA(object->GetObjText());
    default:
        return 0;
    }
}

// Centres the label on the object's bound: a client rectangle from (10, 20) to (30, 60) puts it at
// (20, 40). A null style means the manager's default text style; with neither, nothing is drawn.
void DrawLabel(Ckor_VectorObject* object, Ckor_View* view, Ckor_MemoryDC* target, const char* text, int length,
               COV_StyleText* style)
{
    if (!object || !view || !target || !text || length < 1)
        return;
    if (!style) {
        COV_ManagerVectorStyle* manager = ov::StyleManagerOf(KorOf(target));
        style = manager ? manager->GetDefaultStyleText() : nullptr;
    }
    const ViewFacts facts = FactsOf(view);
    if (!style || !facts.coords)
        return;
    COV_Rect3DD bound;
    object->GetBoundRect(&bound, 0);
    const ov::RECT r = ClientRectOf(facts, bound);
    ov::DrawCachedLabel(style, target, (r.left + r.right) / 2, (r.top + r.bottom) / 2, text, length, facts.printing);
}

// Returns 0 to 3 for the corners clockwise from the top left, 4 to 7 for the edge middles
// clockwise from the top, 8 for the inside and -1 for a miss. The rectangle may come with its
// sides swapped.
int BoundHandle(ov::RECT r, int x, int y)
{
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    const int xc = (r.left + r.right) / 2;
    const int yc = (r.top + r.bottom) / 2;
    const struct {
        int code;
        int cx;
        int cy;
    } handles[] = {{0, r.left, r.top},   {4, xc, r.top},       {1, r.right, r.top}, {5, r.right, yc},
                   {2, r.right, r.bottom}, {6, xc, r.bottom}, {3, r.left, r.bottom}, {7, r.left, yc}};
    // Each handle is a 7 by 7 pixel square, reaching 3 pixels outside the rectangle. In a
    // rectangle from (0, 0) to (100, 50), the point (52, 2) lies in the top middle square, 47 to
    // 53 across, and gives 4. Where squares of a small rectangle overlap, the first in the list
    // wins, so corner 0 comes before the rest.
    for (const auto& h : handles)
        if (h.cx - 3 <= x && x < h.cx + 4 && h.cy - 3 <= y && y < h.cy + 4)
            return h.code;
    // Tested after the handles, so that they win over the inside; the right and bottom edges do
    // not count as inside.
    if (r.left <= x && x < r.right && r.top <= y && y < r.bottom)
        return 8;
    return -1;
}

// The point is in ground coordinates and is converted to client pixels, so the handles keep their
// size at any zoom. Returns BoundHandle's code, or -1 when an argument or the coordinates are
// missing.
int HitTestBoundRect(Ckor_VectorObject* object, Ckor_View* view, COV_Point3DD* point)
{
    const ViewFacts facts = FactsOf(view);
    if (!object || !point || !facts.coords)
        return -1;
    COV_Rect3DD bound;
    object->GetBoundRect(&bound, 0);
    const ov::RECT r = ClientRectOf(facts, bound);
    ov::POINT p{0, 0};
    facts.coords->GeoPointsToClient(point, &p, 1);
    return BoundHandle(r, p.x, p.y);
}

// Leaves the output untouched when the rectangle cannot be found, so a caller who must tell this
// apart fills it beforehand, as IsPointBelongScreen does. The flag matters only for point objects.
void GetDrawItemRect(Ckor_VectorObject* object, Ckor_View* view, Ckor_MemoryDC* target, ov::RECT* out, int flag)
{
    const ViewFacts facts = FactsOf(view);
    if (!object || !out || !facts.coords)
        return;
    VECTOR_DRAW_PARAMETERS v;
    object->GetDrawValues(&v);
    COV_Rect3DD bound;
    object->GetBoundRect(&bound, 0);
    switch (object->GetType()) {
    case OV_VECTOR_POINT: {
        Ckor_VectorPoint* points = object->GetObjPoint();
        // Has to stay in scope until the marker has been used, since the marker is reached through
        // the style the look holds.
        const StyleLook look(object);
        COV_StyleMarker* marker = look.style ? look.style->GetStyleMarker() : nullptr;
        if (!marker) {
            COV_StyleObject* d = DefaultStyle(KorOf(target), OV_VECTOR_POINT);
            marker = d ? d->GetStyleMarker() : nullptr;
        }
        const uint32_t n = points ? points->GetNumPoints() : 0;
        const tagOV_POINT3DD* data = points ? points->GetData() : nullptr;
        if (marker && data && n) {
            // Most point objects hold a few points: those need no allocation.
            ov::POINT few[16];
            std::unique_ptr<ov::POINT[]> many(n > 16 ? new ov::POINT[n] : nullptr);
            ov::POINT* client = many ? many.get() : few;
            constexpr uint32_t kChunk = uint32_t{1} << 20;
            // Converts in blocks because the count is passed as an int: 2,500,000 points go as two
            // blocks of 1,048,576 and one of 402,848.
            for (uint32_t at = 0; at < n; at += kChunk)
                facts.coords->GeoPointsToClient(data + at, client + at, int(std::min(kChunk, n - at)));
            marker->GetBoundRect(out, target, client, n, SizePoints(v, facts, target), flag != 0, facts.printing);
        }
        return;
    }
    case OV_VECTOR_LINE: {
        ov::RECT r = ClientRectOf(facts, bound);
        // Half the line's width lies on each side of its geometry, and one more pixel covers the
        // rounding down: a width of 5 grows the rectangle by 3.
        Inflate(r, WidthPixels(v, facts) / 2 + 1);
        *out = r;
        return;
    }
    case OV_VECTOR_POLYGON: {
        ov::RECT r = ClientRectOf(facts, bound);
        // The outline adds half its width, rounded down, with no extra pixel: 5 gives 2.
        Inflate(r, static_cast<int>(WidthPixels(v, facts) * 0.5));
        *out = r;
        return;
    }
    case OV_VECTOR_ELLIPSE: {
        Ckor_VectorEllipse* e = object->GetObjEllipse();
        const tagOV_RECT3DD* er = e ? e->GetRect() : nullptr;
        // Uses the ellipse's own rectangle rather than the object's bound, and adds nothing for
        // the outline width.
        if (er)
            *out = ClientRectOf(facts, COV_Rect3DD(*er));
        return;
    }
    case OV_VECTOR_TEXT: {
        Ckor_VectorText* t = object->GetObjText();
        const VectorTextStyleLink* link = GetVectorTextStyleLink();
        if (!t || !link || !link->getTextBounds)
            return;
        const StyleLook look(object);
        COV_StyleText* ts = look.style ? look.style->GetStyleText() : nullptr;
        if (!ts) {
            COV_StyleObject* d = DefaultStyle(KorOf(target), OV_VECTOR_TEXT);
            ts = d ? d->GetStyleText() : nullptr;
        }
        if (ts && t->GetText()) {
            COV_Point3DD anchor(t->GetTextPoint());
            ov::POINT a{0, 0};
            facts.coords->GeoPointsToClient(&anchor, &a, 1);
            link->getTextBounds(ts, target, a, t->GetText(), t->GetLength(), SizePoints(v, facts, target), v.angle,
                                out);
        }
        return;
    }
    default:
        return;
    }
}

int IsPointBelongScreen(Ckor_VectorObject* object, Ckor_View* view, ov::POINT* client, int tolerance)
{
    const ViewFacts facts = FactsOf(view, true);
    if (!object || !client || !facts.coords)
        return 0;
    VECTOR_DRAW_PARAMETERS v;
    object->GetDrawValues(&v);
    const int kind = object->GetType();
    if (kind == OV_VECTOR_POINT || kind == OV_VECTOR_ELLIPSE) {
        // Starts inverted, with left beyond right, so that a rectangle GetDrawItemRect could not
        // fill is recognised below and counts as a miss.
        ov::RECT r{1, 1, 0, 0};
        GetDrawItemRect(object, view, facts.screen, &r, 0);
        if (r.left > r.right)
            return 0;
        // Tests against the rectangle grown by the tolerance on all sides, edges included, so a
        // click in the empty corner of an ellipse's rectangle is a hit.
        return r.left <= client->x + tolerance && client->x - tolerance <= r.right &&
                       r.top <= client->y + tolerance && client->y - tolerance <= r.bottom
                   ? 1
                   : 0;
    }
    COV_Point3DD geo;
    facts.coords->ClientPointToGeo(client, &geo);
    if (kind == OV_VECTOR_LINE) {
        const double pw = facts.coords->GetPixelSize().x;
        // The reach is summed in pixels and then turned into ground units, as the object's test
        // works there: tolerance 3 plus half of width 5 is 5 pixels, or 10 units at 2 units a
        // pixel.
        return object->IsPointBelong(&geo, (tolerance + WidthPixels(v, facts) / 2) * pw);
    }
    if (kind == OV_VECTOR_POLYGON) {
        Ckor_VectorPolygon* polygon = object->GetObjPolygon();
        COV_RegionCmx* region = polygon ? polygon->GetRegion() : nullptr;
        if (!region)
            return 0;
        // One ring that contains the point is enough. The tolerance plays no part for polygons.
        for (int i = 0; i < region->GetPolygonSize(); ++i)
            if (const COV_PolygonD* ring = region->GetPolygon(i))
                if (ring->PointBelongPolygon(geo.x, geo.y, 0))
                    return 1;
        return 0;
    }
    if (kind == OV_VECTOR_TEXT) {
        Ckor_VectorText* t = object->GetObjText();
        const VectorTextStyleLink* link = GetVectorTextStyleLink();
        if (!t || !t->GetText() || !link || !link->getTextOutline)
            return 0;
        const StyleLook look(object);
        COV_StyleText* ts = look.style ? look.style->GetStyleText() : nullptr;
        if (!ts) {
            COV_StyleObject* d = DefaultStyle(KorOf(facts.screen), OV_VECTOR_TEXT);
            ts = d ? d->GetStyleText() : nullptr;
        }
        int hit = 0;
        if (ts) {
            COV_Point3DD anchor(t->GetTextPoint());
            ov::POINT a{0, 0};
            facts.coords->GeoPointsToClient(&anchor, &a, 1);
            double size = v.pixel;
            if (v.groundFlag) {
                const double p = PixelHeight(facts);
                size = p > 0.0 ? v.ground / p : 0.0;
            }
            // The caller owns the outline, hence the unique_ptr. It is in client pixels and
            // already grown by the tolerance, so the point is tested against it in pixels with no
            // further margin.
            std::unique_ptr<COV_PolygonD> outline(
                link->getTextOutline(ts, facts.screen, a, t->GetText(), t->GetLength(), size, v.angle, tolerance));
            if (outline)
                hit = outline->PointBelongPolygon(double(client->x), double(client->y), 0);
        }
        return hit;
    }
    return 0;
}

}  // namespace ov::vops
