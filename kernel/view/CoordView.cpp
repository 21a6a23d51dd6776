/*
 * Converts points and rectangles between ground, document pixel, screen and client coordinates,
 * and keeps the scroll position that links the last two. Each conversion takes a CoordFrame from
 * Frame(), which reads the view's source or returns the frame a CoordFramePin holds for this
 * thread, and then applies the same four linear maps. Integer results pass through limiting
 * helpers, so pixel size 0 or a far vertex still gives a defined number. The scroll half turns a
 * total size into a range and bar steps, which must exist before a position can be set, since
 * positions are clamped to that range.
 */
#include "view/CoordView.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "geo/GeoInfo.h"

namespace ov {

namespace {

// 2^63 is exactly representable; every double below it converts without overflow.
constexpr double kTwo63 = 9223372036854775808.0;

// Converting a double outside the target's range is undefined in C++, so each bound is tested
// before the cast. The upper test uses 2^63 because the largest int64_t, 2^63 - 1, has no exact
// double.
int64_t Limit64(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= kTwo63)
        return std::numeric_limits<int64_t>::max();
    if (v <= -kTwo63)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int32_t Limit32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

}  // namespace

// Adding 0.5 and truncating is not symmetric about zero: 2.7 gives 3, but -2.7 becomes -2.2 and
// gives -2. The vector loops below follow the same rule, so a change here must be made there too.
int64_t NearestInt64(double v) { return Limit64(v + 0.5); }
int32_t NearestInt32(double v) { return Limit32(v + 0.5); }
int64_t TruncInt64(double v) { return Limit64(v); }
// Unlike truncation, floor keeps steps even across zero: -0.3 gives -1, not 0. Tile edges depend
// on this.
int64_t FloorInt64(double v) { return Limit64(std::floor(v)); }

int64_t ScrollExtent(double v)
{
    constexpr double kTwo62 = 4611686018427387904.0;
    // The negated test sends NaN to 0 along with zero and negative sizes.
    if (!(v > 0))
        return 0;
    return v >= kTwo62 ? static_cast<int64_t>(kTwo62) : static_cast<int64_t>(v);
}

}  // namespace ov

// ---------------------------------------------------------------- the frame

namespace {

// The innermost living pin of this thread, head of a chain linked through m_previous. Being
// thread-local it needs no lock, but a worker thread does not see pins made on another thread and
// must make its own.
thread_local ov::CoordFramePin* t_framePin = nullptr;

}  // namespace

ov::CoordFramePin::CoordFramePin(Ckor_CoordView* view)
    : m_view(view)
    , m_previous(t_framePin)
{
    // Read before this pin joins the chain, so a nested pin for the same view takes over the outer
    // pin's frame rather than this pin's own empty one. A null view leaves a pin that matches no
    // view.
    if (view)
        m_frame = view->Frame();
    t_framePin = this;
}

ov::CoordFramePin::~CoordFramePin()
{
    // Pins must end in reverse order of creation and on the thread that made them; otherwise the
    // head would point at a pin that is gone.
    t_framePin = m_previous;
}

ov::CoordFrame Ckor_CoordView::Frame()
{
    // Searches from the innermost pin outward, past pins that belong to other views. While a pin
    // for this view lives, changes of zoom, scroll or window size do not show in the result.
    for (const ov::CoordFramePin* pin = t_framePin; pin; pin = pin->m_previous)
        if (pin->m_view == this)
            return pin->m_frame;
    ov::CoordFrame f;
    // Without a source the default frame is returned, with pixel size 0 and zoom 1. Without a
    // georeference the pixel size also stays 0, but zoom, origin and client size are still read.
    if (!m_source)
        return f;
    if (CGeoInfo* geo = m_source->CoordGeoInfo()) {
        f.px = geo->pixelWidth;
        f.py = geo->pixelHeight;
        f.ulx = geo->upperLeftX;
        f.uly = geo->upperLeftY;
        f.lrx = geo->lowerRightX;
        f.lry = geo->lowerRightY;
        // Conversions work with pixel centres; a point-kind georeference names upper-left points.
        if (geo->pixelKind == OV_PIXEL_POINT) {
            f.ulx += f.px / 2;
            f.lrx += f.px / 2;
            f.uly -= f.py / 2;
            f.lry -= f.py / 2;
        }
    }
    f.z = m_source->CoordZoom();
    const tagOV_POINT64 o = m_source->CoordOrigin();
    f.ox = static_cast<double>(o.x);
    f.oy = static_cast<double>(o.y);
    m_source->CoordClientSize(&f.width, &f.height);
    // A document narrower or lower than the window is drawn centred.
    f.dx = -std::max(0.0, (f.width * f.px / f.z - (f.lrx - f.ulx)) / 2);
    // The offset is half the ground left over, and its sign differs by axis because ground y runs
    // upward. Across, with 800 client pixels, pixel width 2, zoom 1 and a document span of 1000,
    // the window covers 1600, so dx is -300 and the document starts at client x 150.
    f.dy = std::max(0.0, (f.height * f.py / f.z - (f.uly - f.lry)) / 2);
    if (std::isnan(f.dx))
        f.dx = 0;
    if (std::isnan(f.dy))
        f.dy = 0;
    return f;
}

namespace {

// GeoX and ClientX undo each other, as do GeoY and ClientY. With z 2, px 10, ulx 1000, ox 50 and
// no centring, client 30 gives 80 * 10 / 2 + 1000 = 1400, and 1400 gives 2 * 400 / 10 - 50 = 30.
// The order of operations matters, since the vector loops repeat it to get identical rounding.
inline double GeoX(const ov::CoordFrame& f, double cx) { return (cx + f.ox) * f.px / f.z + f.ulx + f.dx; }
inline double GeoY(const ov::CoordFrame& f, double cy) { return f.uly + f.dy - (cy + f.oy) * f.py / f.z; }
inline double ClientX(const ov::CoordFrame& f, double gx) { return f.z * (gx - f.dx - f.ulx) / f.px - f.ox; }
inline double ClientY(const ov::CoordFrame& f, double gy) { return f.z * (f.uly + f.dy - gy) / f.py - f.oy; }

// Many points to rounded client points with exactly ClientX's and ClientY's operations and
// NearestInt32's rule, two lanes at a time. ClientY's (uly + dy) - gy is written as its exact
// negative, (gy - (uly + dy)) divided by -py, so that both lanes run the same operations:
// ((g - c1) - c2) · z / d - o, then + 0.5, NaN to 0, clamped to int32 and truncated.
#if defined(__x86_64__)
// The same, two points at a time where the processor has 256-bit lanes: division is what the
// loop waits for, and the wide form divides four coordinates per instruction.
template <class P>
__attribute__((target("avx"))) int RoundedClientPointsWide(const ov::CoordFrame& f, const P* geo,
                                                            ov::POINT* client, int n)
{
    // The set intrinsics list the highest lane first, so the arguments read y, x, y, x while
    // memory holds x, y, x, y.
    const __m256d c1 = _mm256_set_pd(f.uly + f.dy, f.dx, f.uly + f.dy, f.dx);
    // The y lanes subtract 0 here because uly and dy were already joined in c1, which keeps
    // ClientY's order of operations.
    const __m256d c2 = _mm256_set_pd(0.0, f.ulx, 0.0, f.ulx);
    const __m256d z = _mm256_set1_pd(f.z);
    const __m256d d = _mm256_set_pd(-f.py, f.px, -f.py, f.px);
    const __m256d o = _mm256_set_pd(f.oy, f.ox, f.oy, f.ox);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d lo = _mm256_set1_pd(-2147483648.0);
    const __m256d hi = _mm256_set1_pd(2147483647.0);
    int i = 0;
    for (; i + 1 < n; i += 2) {
        __m256d t = _mm256_set_m128d(_mm_loadu_pd(&geo[i + 1].x), _mm_loadu_pd(&geo[i].x));
        t = _mm256_sub_pd(_mm256_sub_pd(t, c1), c2);
        t = _mm256_div_pd(_mm256_mul_pd(z, t), d);
        t = _mm256_add_pd(_mm256_sub_pd(t, o), half);
        // NaN is unequal to itself, so its mask is all zero bits and the lane becomes 0. This has
        // to come before the limits: max returns its second operand for NaN, which would turn it
        // into the lower limit.
        t = _mm256_and_pd(t, _mm256_cmp_pd(t, t, _CMP_EQ_OQ));
        // Limited before the conversion, which would otherwise turn a too large positive value
        // into the most negative integer.
        t = _mm256_min_pd(_mm256_max_pd(t, lo), hi);
        // Four 32-bit integers fill two client points in one store, so ov::POINT must stay two
        // adjacent 32-bit fields, x first.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&client[i]), _mm256_cvttpd_epi32(t));
    }
    // The number of points done, which is even: for n = 5 the loop handles 4 and leaves the last
    // to the caller.
    return i;
}

bool HasWideLanes()
{
    // The wide function is compiled for AVX whatever the build's target, and calling it on a
    // processor without AVX would stop the program. The answer is found once and kept.
    static const bool wide = __builtin_cpu_supports("avx");
    return wide;
}
#endif

template <class P>
void RoundedClientPoints(const ov::CoordFrame& f, const P* geo, ov::POINT* client, int n)
{
    // The vector loads read two doubles starting at x, so y has to follow without a gap.
    static_assert(offsetof(P, y) == offsetof(P, x) + sizeof(double), "x and y side by side");
#if defined(__x86_64__)
    // The wide form works on pairs only. The pointers and count then move past what it did, and
    // the loop below finishes the rest, or does everything where AVX is absent.
    if (HasWideLanes() && n > 1) {
        const int done = RoundedClientPointsWide(f, geo, client, n);
        geo += done;
        client += done;
        n -= done;
    }
#endif
#if defined(__SSE2__)
    const __m128d c1 = _mm_set_pd(f.uly + f.dy, f.dx);  // lane 0 is x, lane 1 is y
    const __m128d c2 = _mm_set_pd(0.0, f.ulx);
    const __m128d z = _mm_set1_pd(f.z);
    const __m128d d = _mm_set_pd(-f.py, f.px);
    const __m128d o = _mm_set_pd(f.oy, f.ox);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d lo = _mm_set1_pd(-2147483648.0);
    const __m128d hi = _mm_set1_pd(2147483647.0);
    for (int i = 0; i < n; ++i) {
        __m128d t = _mm_loadu_pd(&geo[i].x);
        t = _mm_sub_pd(_mm_sub_pd(t, c1), c2);
        t = _mm_div_pd(_mm_mul_pd(z, t), d);
        t = _mm_add_pd(_mm_sub_pd(t, o), half);
        t = _mm_and_pd(t, _mm_cmpeq_pd(t, t));
        t = _mm_min_pd(_mm_max_pd(t, lo), hi);
        // Stores only the low 8 bytes, exactly one point, so nothing is written past the end of
        // the array.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&client[i]), _mm_cvttpd_epi32(t));
    }
#else
    for (int i = 0; i < n; ++i) {
        client[i].x = ov::NearestInt32(ClientX(f, geo[i].x));
        client[i].y = ov::NearestInt32(ClientY(f, geo[i].y));
    }
#endif
}

// Client coordinates are screen coordinates minus the scroll origin, so a zero origin makes the
// client formulas give screen coordinates. Centring stays in. The frame is a copy, so a pinned
// frame is not changed.
ov::CoordFrame ScreenFrame(ov::CoordFrame f)
{
    f.ox = 0;
    f.oy = 0;
    return f;
}

}  // namespace

COV_Point3DD Ckor_CoordView::GetPixelSize()
{
    const ov::CoordFrame f = Frame();
    return COV_Point3DD(f.px / f.z, f.py / f.z, 0);
}

void Ckor_CoordView::GetPixelSize(COV_Point3DD* out)
{
    *out = GetPixelSize();
}

// ---------------------------------------------------------------- client -> geo

void Ckor_CoordView::ClientPointToGeo(const COV_Point64* client, CPare* geo)
{
    const ov::CoordFrame f = Frame();
    geo->x = GeoX(f, static_cast<double>(client->x));
    geo->y = GeoY(f, static_cast<double>(client->y));
}

void Ckor_CoordView::ClientPointToGeo(const COV_Point64* client, COV_Point3DD* geo)
{
    const ov::CoordFrame f = Frame();
    geo->x = GeoX(f, static_cast<double>(client->x));
    geo->y = GeoY(f, static_cast<double>(client->y));
}

void Ckor_CoordView::ClientPointToGeo(const ov::POINT* client, COV_Point3DD* geo)
{
    const ov::CoordFrame f = Frame();
    geo->x = GeoX(f, client->x);
    geo->y = GeoY(f, client->y);
}

void Ckor_CoordView::ClientToGeo(const ov::RECT* client, COV_RectD* geo)
{
    const ov::CoordFrame f = Frame();
    geo->left = GeoX(f, client->left);
    geo->top = GeoY(f, client->top);
    geo->right = GeoX(f, client->right);
    // Ground y runs upward, so for an upright client rectangle the resulting bottom is smaller
    // than its top.
    geo->bottom = GeoY(f, client->bottom);
}

void Ckor_CoordView::ClientRectToGeo(const COV_Rect64* client, COV_RectD* geo)
{
    const ov::CoordFrame f = Frame();
    geo->left = GeoX(f, static_cast<double>(client->left));
    geo->top = GeoY(f, static_cast<double>(client->top));
    geo->right = GeoX(f, static_cast<double>(client->right));
    geo->bottom = GeoY(f, static_cast<double>(client->bottom));
}

void Ckor_CoordView::ClientToGeo(COV_RectD* geo)
{
    const ov::CoordFrame f = Frame();
    geo->left = GeoX(f, 0);
    geo->top = GeoY(f, 0);
    // The width itself, not width - 1: the result reaches the far side of the last pixel column,
    // and likewise the last row.
    geo->right = GeoX(f, f.width);
    geo->bottom = GeoY(f, f.height);
}

// ---------------------------------------------------------------- geo -> client

void Ckor_CoordView::GeoPointToClient(const CPare* geo, COV_Point64* client)
{
    const ov::CoordFrame f = Frame();
    client->x = ov::NearestInt64(ClientX(f, geo->x));
    client->y = ov::NearestInt64(ClientY(f, geo->y));
}

void Ckor_CoordView::GeoPointsToClient(const CPare* geo, ov::POINT* client, int n)
{
    // The cast hands the loop the plain base type, and the array is then stepped by that type's
    // size. CPare must therefore add no data of its own; the same holds for COV_Point3DD below.
    RoundedClientPoints(Frame(), static_cast<const tagPARE*>(geo), client, n);
}

void Ckor_CoordView::GeoPointsToClient(const COV_Point3DD* geo, ov::POINT* client, int n)
{
    RoundedClientPoints(Frame(), static_cast<const tagOV_POINT3DD*>(geo), client, n);
}

void Ckor_CoordView::GeoPointsToClient(const tagOV_POINT3DD* geo, ov::POINT* client, int n)
{
    RoundedClientPoints(Frame(), geo, client, n);
}

void Ckor_CoordView::GeoPointsToClient(const COV_Point3DD* geo, COV_Point3DD* client, int n)
{
    const ov::CoordFrame f = Frame();
    // One affine map: cx = a·gx + b, cy = c·gy + d.
    const double a = f.z / f.px;
    // Expanding ClientX gives z / px * gx - (dx + ulx) * z / px - ox, so the division is done once
    // for the whole array. Results may differ from ClientX in the last bits. Nothing is limited
    // here: pixel size 0 gives infinite or NaN results.
    const double b = -(f.dx + f.ulx) * a - f.ox;
    const double c = -f.z / f.py;
    const double d = (f.uly + f.dy) * (f.z / f.py) - f.oy;
    for (int i = 0; i < n; ++i) {
        // Each coordinate is read before its own place is written, so geo and client may be the
        // same array. The third component of client is left as it was.
        client[i].x = a * geo[i].x + b;
        client[i].y = c * geo[i].y + d;
    }
}

void Ckor_CoordView::GeoRectToClient(const COV_RectD* geo, COV_Rect64* client)
{
    // Sides are converted one by one and not sorted, so a rectangle whose ground sides are swapped
    // stays swapped in client pixels. HitTestBoundRect sorts them itself for this reason.
    const ov::CoordFrame f = Frame();
    client->left = ov::NearestInt64(ClientX(f, geo->left));
    client->top = ov::NearestInt64(ClientY(f, geo->top));
    client->right = ov::NearestInt64(ClientX(f, geo->right));
    client->bottom = ov::NearestInt64(ClientY(f, geo->bottom));
}

namespace {

// Serves both rectangle types, needing only their four named sides. The caller passes one frame,
// so all n rectangles share the same zoom and origin.
template <class R>
void RectsToClient(const ov::CoordFrame& f, const R* geo, ov::RECT* client, int n)
{
    for (int i = 0; i < n; ++i) {
        client[i].left = ov::NearestInt32(ClientX(f, geo[i].left));
        client[i].top = ov::NearestInt32(ClientY(f, geo[i].top));
        client[i].right = ov::NearestInt32(ClientX(f, geo[i].right));
        client[i].bottom = ov::NearestInt32(ClientY(f, geo[i].bottom));
    }
}

}  // namespace

void Ckor_CoordView::GeoRectsToClient(const COV_RectD* geo, ov::RECT* client, int n)
{
    RectsToClient(Frame(), geo, client, n);
}

void Ckor_CoordView::GeoRectsToClient(const COV_Rect3DD* geo, ov::RECT* client, int n)
{
    RectsToClient(Frame(), geo, client, n);
}

void Ckor_CoordView::GeoRectToClientSq(const COV_RectD* geo, const CPare* pixelSize, COV_Rect64* client,
                                       CGeoInfo* layerGeo)
{
    const ov::CoordFrame f = Frame();
    const double sx = pixelSize ? pixelSize->x : f.px;
    const double sy = pixelSize ? pixelSize->y : f.py;
    // The centring offset is taken off the ground coordinates here, which is why the formulas
    // below use only ulx and uly.
    double x1 = geo->left - f.dx;
    double y1 = geo->top - f.dy;
    double x2 = geo->right - f.dx;
    double y2 = geo->bottom - f.dy;
    // Sides name pixel positions and are widened to the outer edges of those pixels. With left and
    // right both 100 and sx 10, a point-kind layer covers 100 to 110, and an area layer, whose
    // coordinates name centres, covers 95 to 105.
    if (layerGeo && layerGeo->pixelKind == OV_PIXEL_POINT) {
        x2 += sx;
        y2 -= sy;
    } else {
        x1 -= sx / 2;
        y1 += sy / 2;
        x2 += sx / 2;
        y2 -= sy / 2;
    }
    const double X1 = x1 - f.ulx;
    const double Y1 = f.uly - y1;
    const double X2 = x2 - f.ulx;
    const double Y2 = f.uly - y2;
    // The small addition keeps an edge that rounding left just below a whole pixel on that pixel:
    // 4.99999999 gives 5, not 4.
    client->left = ov::FloorInt64(f.z * X1 / f.px - f.ox + 1e-7);
    client->top = ov::FloorInt64(f.z * Y1 / f.py - f.oy + 1e-7);
    // The last pixel before an edge is the first pixel from that edge less one, rounded the way
    // the left and top sides are: a tile's right edge and its neighbour's left edge then give
    // neighbouring pixels. Truncation toward zero would make them share a pixel wherever the
    // edge lies left of or above the client's second pixel, and two drawing workers would write
    // it at once.
    const auto lastBefore = [](double edge) {
        const int64_t first = ov::FloorInt64(edge + 1e-7);
        // The lowest value is returned unchanged because subtracting 1 from it would overflow.
        return first == std::numeric_limits<int64_t>::min() ? first : first - 1;
    };
    // Right and bottom are inclusive. An edge at 5.0 ends one tile at pixel 4 and starts its
    // neighbour at 5. A rectangle with no pixel start inside it, such as 5.2 to 5.6, gives left 5
    // and right 4, which callers must read as empty.
    client->right = lastBefore(f.z * X2 / f.px - f.ox);
    client->bottom = lastBefore(f.z * Y2 / f.py - f.oy);
}

// ---------------------------------------------------------------- screen

void Ckor_CoordView::GeoToScreenPoint(const CPare* geo, COV_Point64* screen)
{
    const ov::CoordFrame f = ScreenFrame(Frame());
    screen->x = ov::NearestInt64(ClientX(f, geo->x));
    screen->y = ov::NearestInt64(ClientY(f, geo->y));
}

void Ckor_CoordView::ScreenPointToGeo(const COV_Point64* screen, CPare* geo)
{
    const ov::CoordFrame f = ScreenFrame(Frame());
    geo->x = GeoX(f, static_cast<double>(screen->x));
    geo->y = GeoY(f, static_cast<double>(screen->y));
}

// ---------------------------------------------------------------- scale

namespace {

// Gives the document column of a ground x, counted from ulx. The round argument picks the rule: at
// 3.7, 0 gives column 3 and 0.5 gives column 4. Division by pixel size 0 is caught by the limits
// in TruncInt64.
inline int64_t ScaleX(const ov::CoordFrame& f, double gx, double round)
{
    return ov::TruncInt64((gx - f.ulx) / f.px + round);
}
inline int64_t ScaleY(const ov::CoordFrame& f, double gy, double round)
{
    return ov::TruncInt64((f.uly - gy) / f.py + round);
}

}  // namespace

void Ckor_CoordView::ClientPointToScale(const COV_Point64* client, COV_Point64* scale)
{
    const ov::CoordFrame f = Frame();
    scale->x = ScaleX(f, GeoX(f, static_cast<double>(client->x)), 0);
    scale->y = ScaleY(f, GeoY(f, static_cast<double>(client->y)), 0);
}

void Ckor_CoordView::ClientRectToScale(const COV_Rect64* client, COV_Rect64* scale)
{
    const ov::CoordFrame f = Frame();
    // Copied first so that client and scale may be the same rectangle; otherwise writing one side
    // could spoil a side not yet read.
    const COV_Rect64 c = *client;
    scale->left = ScaleX(f, GeoX(f, static_cast<double>(c.left)), 0.5);
    scale->top = ScaleY(f, GeoY(f, static_cast<double>(c.top)), 0.5);
    scale->right = ScaleX(f, GeoX(f, static_cast<double>(c.right)), 0.5);
    scale->bottom = ScaleY(f, GeoY(f, static_cast<double>(c.bottom)), 0.5);
}

void Ckor_CoordView::ClientToScale(const ov::RECT* client, COV_Rect64* scale)
{
    const COV_Rect64 c(client->left, client->top, client->right, client->bottom);
    ClientRectToScale(&c, scale);
}

void Ckor_CoordView::ScalePointToClient(const COV_Point64* scale, COV_Point64* client)
{
    const ov::CoordFrame f = Frame();
    // A whole column number stands for the position ulx + column * px. Going through ground
    // coordinates lets ClientX add centring, zoom and scroll as for any other point.
    const double gx = static_cast<double>(scale->x) * f.px + f.ulx;
    const double gy = f.uly - static_cast<double>(scale->y) * f.py;
    client->x = ov::NearestInt64(ClientX(f, gx));
    client->y = ov::NearestInt64(ClientY(f, gy));
}

void Ckor_CoordView::ScalePointToGeo(const COV_Point64* scale, CPare* geo)
{
    const ov::CoordFrame f = Frame();
    geo->x = static_cast<double>(scale->x) * f.px + f.ulx;
    // Rows count downward while ground y runs upward: with uly 100 and py 2, row 3 lies at 94.
    // Centring plays no part, since it moves only the drawing.
    geo->y = f.uly - static_cast<double>(scale->y) * f.py;
}

void Ckor_CoordView::ScaleRectToGeo(const COV_Rect64* scale, COV_RectD* geo)
{
    const ov::CoordFrame f = Frame();
    const COV_Rect64 s = *scale;
    geo->left = static_cast<double>(s.left) * f.px + f.ulx;
    geo->top = f.uly - static_cast<double>(s.top) * f.py;
    geo->right = static_cast<double>(s.right) * f.px + f.ulx;
    geo->bottom = f.uly - static_cast<double>(s.bottom) * f.py;
}

// ---------------------------------------------------------------- handles

namespace {

// A handle is a square of 7 by 7 pixels: for x = 10 it takes 7 to 13.
bool InHandle(int64_t px, int64_t py, int64_t x, int64_t y)
{
    return px >= x - 3 && px < x + 4 && py >= y - 3 && py < y + 4;
}

}  // namespace

int Ckor_CoordView::HitTestBoundRect(const CPare* point, const COV_Rect3DD* rect)
{
    COV_Point64 p;
    GeoPointToClient(point, &p);
    COV_Rect64 r;
    GeoRectToClient(rect, &r);
    // Sorted so that the hit codes name sides as they appear on the screen, whatever the order of
    // the ground corners.
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    // Halves taken without overflow for any 64-bit corners.
    const int64_t cx = r.left / 2 + r.right / 2 + (r.left % 2 + r.right % 2) / 2;
    // The remainders restore what the two halvings drop: for top 3 and bottom 5 the halves give 1
    // + 2, and (1 + 1) / 2 adds 1, making 4.
    const int64_t cy = r.top / 2 + r.bottom / 2 + (r.top % 2 + r.bottom % 2) / 2;
    struct Handle {
        int64_t x, y;
        int code;
    };
    const Handle handles[] = {
        {cx, cy, ov::OV_HIT_MIDDLE},          {r.left, r.top, ov::OV_HIT_TOP_LEFT},
        {cx, r.top, ov::OV_HIT_TOP},          {r.right, r.top, ov::OV_HIT_TOP_RIGHT},
        {r.right, cy, ov::OV_HIT_RIGHT},      {r.right, r.bottom, ov::OV_HIT_BOTTOM_RIGHT},
        {cx, r.bottom, ov::OV_HIT_BOTTOM},    {r.left, r.bottom, ov::OV_HIT_BOTTOM_LEFT},
        {r.left, cy, ov::OV_HIT_LEFT},
    };
    // The first match wins. On a small rectangle the handles overlap, and the middle one, listed
    // first, takes precedence, followed by the others in table order.
    for (const Handle& h : handles)
        if (InHandle(p.x, p.y, h.x, h.y))
            return h.code;
    // Away from the handles, the interior and a margin of about 3 pixels around it also count as
    // the middle.
    if (p.x >= r.left - 3 && p.x < r.right + 3 && p.y >= r.top - 3 && p.y < r.bottom + 3)
        return ov::OV_HIT_MIDDLE;
    return ov::OV_HIT_NOTHING;
}

int Ckor_CoordView::HitTestBoundRect(const COV_Point3DD* point, const COV_Rect3DD* rect)
{
    const CPare p(point->x, point->y);
    return HitTestBoundRect(&p, rect);
}

// ---------------------------------------------------------------- scroll model

tagOV_POINT64 Ckor_Scroll::GetScrollPos()
{
    // The cast is unchecked, so any object reached through Ckor_Scroll must really be a CScroll.
    // The other methods of this class rely on the same rule.
    auto* self = static_cast<CScroll*>(this);
    return {self->m_posX, self->m_posY};
}

tagOV_POINT64 Ckor_Scroll::GetScrollRange()
{
    auto* self = static_cast<CScroll*>(this);
    return {self->m_maxX, self->m_maxY};
}

void Ckor_Scroll::ScrollToPos(tagOV_POINT64 position)
{
    auto* self = static_cast<CScroll*>(this);
    self->SetPos(position.x, position.y);
    // Told only after SetPos has clamped the position, so the owner copies the final value and not
    // the requested one.
    if (self->m_owner)
        self->m_owner->ScrollPositionSet();
}

void Ckor_Scroll::ScrollToGeo(CPare geo)
{
    auto* self = static_cast<CScroll*>(this);
    if (!self->m_coords)
        return;
    COV_Point64 screen;
    // Screen coordinates leave out the scroll origin, so the target does not depend on where the
    // view is scrolled now. They are also the unit of the scroll position and can be passed to
    // SetPos directly.
    self->m_coords->GeoToScreenPoint(&geo, &screen);
    self->SetPos(screen.x, screen.y);
    if (self->m_owner)
        self->m_owner->ScrollPositionSet();
}

CPare Ckor_Scroll::GetScrollGeo()
{
    auto* self = static_cast<CScroll*>(this);
    CPare geo;
    if (self->m_coords) {
        const COV_Point64 origin(0, 0);
        self->m_coords->ClientPointToGeo(&origin, &geo);
    }
    return geo;
}

void CScroll::SetTotalSize(int64_t width, int64_t height)
{
    m_totalX = std::max<int64_t>(width, 0);
    m_totalY = std::max<int64_t>(height, 0);
    UpdateBars();
}

void CScroll::SetPos(int64_t x, int64_t y)
{
    // Saved before the change, so GetPreviousPos lets a caller work out how far the content moved.
    // A second call replaces it, even when the position stays the same.
    m_prevX = m_posX;
    m_prevY = m_posY;
    // The maxima are 0 until a total size larger than the client has been set, so a position set
    // earlier ends up at 0.
    m_posX = std::clamp<int64_t>(x, 0, m_maxX);
    m_posY = std::clamp<int64_t>(y, 0, m_maxY);
    MoveBars();
}

void CScroll::MoveBars()
{
    if (!m_owner)
        return;
    // The ratio is the scroll distance per bar step and stays 0 until the axis has first had a
    // range, so the test also prevents division by zero. With ratio 3.125, position 50000 puts the
    // bar at step 16000.
    if (m_ratioX > 0)
        m_owner->SetScrollBarPos(0, static_cast<int>(std::lround(static_cast<double>(m_posX) / m_ratioX)));
    if (m_ratioY > 0)
        m_owner->SetScrollBarPos(1, static_cast<int>(std::lround(static_cast<double>(m_posY) / m_ratioY)));
}

void CScroll::UpdateBars()
{
    // Only the bar ranges are emptied. Position, maxima and ratios keep their last values and are
    // not recomputed until bars are allowed again.
    if (m_barsOff) {
        if (m_owner) {
            m_owner->SetScrollBarRange(0, 0);
            m_owner->SetScrollBarRange(1, 0);
        }
        return;
    }
    m_prevX = m_posX;
    m_prevY = m_posY;
    int w = 0;
    int h = 0;
    if (m_owner)
        m_owner->ScrollClientSize(&w, &h);
    // The client without bars: what the window would offer once they are gone.
    int64_t bareW = w;
    int64_t bareH = h;
    // A maximum above 0 means the last update showed that bar. The horizontal bar takes height and
    // the vertical one takes width, hence the crossed axes. This must run before UpdateAxis
    // changes the maxima.
    if (m_owner && m_maxX > 0)
        bareH += m_owner->ScrollBarThickness(0);
    if (m_owner && m_maxY > 0)
        bareW += m_owner->ScrollBarThickness(1);
    // Stops two bars from keeping each other alive. With bars 17 thick, a client of 783 by 583 and
    // a total of 790 by 590, each bar seems needed, yet without them the client is 800 by 600 and
    // everything fits.
    if (m_totalX < bareW && m_totalY < bareH) {
        w = static_cast<int>(bareW);
        h = static_cast<int>(bareH);
    }
    UpdateAxis(0, m_totalX, w);
    UpdateAxis(1, m_totalY, h);
}

// Brings one axis up to date; the references let the same steps serve both directions. MoveBars
// and OnScroll later use the ratio, steps and page left here.
void CScroll::UpdateAxis(int bar, int64_t total, int64_t client)
{
    int64_t& pos = bar ? m_posY : m_posX;
    int64_t& max = bar ? m_maxY : m_maxX;
    int& steps = bar ? m_stepsY : m_stepsX;
    double& ratio = bar ? m_ratioY : m_ratioX;
    int64_t& page = bar ? m_pageY : m_pageX;
    // Everything fits, so the position returns to 0 and the bar is hidden. Steps, ratio and page
    // keep their old values.
    if (total <= client) {
        pos = 0;
        max = 0;
        if (m_owner) {
            m_owner->SetScrollBarRange(bar, 0);
            m_owner->SetScrollBarPos(bar, 0);
            m_owner->ShowScrollBarOf(bar, false);
        }
        return;
    }
    max = total - client;
    // Here the maximum is at least 1, so steps is never 0 in the division below. A maximum of 500
    // gives 500 steps and ratio 1; one of 100000 is capped at 32000 steps and gives ratio 3.125.
    steps = static_cast<int>(std::min<int64_t>(max, kMaxBarSteps));
    ratio = static_cast<double>(max) / steps;
    // A smaller surface or a larger window can leave the old position beyond the new maximum.
    pos = std::clamp<int64_t>(pos, 0, max);
    page = client;
    if (m_owner) {
        m_owner->SetScrollBarRange(bar, steps);
        m_owner->SetScrollBarPos(bar, static_cast<int>(std::lround(static_cast<double>(pos) / ratio)));
        m_owner->ShowScrollBarOf(bar, true);
    }
}

void CScroll::OnScroll(int bar, int code, uint32_t thumb)
{
    // Both axes are saved although only one moves, so the difference from the previous position is
    // 0 on the other axis. The owner is not told through ScrollPositionSet here and has to read
    // the new position itself.
    m_prevX = m_posX;
    m_prevY = m_posY;
    int64_t& pos = bar ? m_posY : m_posX;
    const int64_t max = bar ? m_maxY : m_maxX;
    const int64_t line = bar ? m_lineY : m_lineX;
    const int64_t page = bar ? m_pageY : m_pageX;
    const double ratio = bar ? m_ratioY : m_ratioX;
    switch (code) {
    case ov::SB_LINELEFT:
        pos = std::max<int64_t>(pos - line, 0);
        break;
    case ov::SB_LINERIGHT:
        if (pos < max)
            pos = std::min<int64_t>(pos + line, max);
        break;
    case ov::SB_PAGELEFT:
        pos = std::max<int64_t>(pos - page, 0);
        break;
    case ov::SB_PAGERIGHT:
        if (pos < max)
            pos = std::min<int64_t>(pos + page, max);
        break;
    case ov::SB_LEFT:
        pos = 0;
        break;
    case ov::SB_RIGHT:
        pos = max;
        break;
    case ov::SB_THUMBPOSITION:
    case ov::SB_THUMBTRACK:
        // The thumb arrives in bar steps and is scaled back to a scroll distance: step 16000 at
        // ratio 3.125 gives 50000. Positions between two steps cannot be reached by dragging once
        // the ratio exceeds 1.
        pos = std::clamp<int64_t>(ov::TruncInt64(ratio * static_cast<double>(thumb)), 0, max);
        break;
    default:
        break;
    }
    // Runs for every code, so an end-of-scroll message, which leaves the position alone, still
    // sets the bar to match it.
    if (m_owner && ratio > 0)
        m_owner->SetScrollBarPos(bar, static_cast<int>(std::lround(static_cast<double>(pos) / ratio)));
}
