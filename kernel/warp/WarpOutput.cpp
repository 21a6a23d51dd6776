#include "warp/WarpOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "core/Attributes.h"
#include "core/Point.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "raster/RasterChif.h"

InterpolationType GetActiveInterpolationType(CKOR* kor)
{
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    constexpr const char* kSection = "Изображение\\Общие";
    constexpr const char* kKey = "Тип интерполяции";
    if (settings && settings->FindAttribute(kSection, kKey)) {
        if (const Ckor_AttributeValue* item = settings->Item(kSection, kKey))
            return static_cast<InterpolationType>(item->GetInt());
    }
    return OV_INTERPOLATION_BICUBIC;
}

namespace {

// The bounds of the transformed lattice points.
struct LatticeBounds {
    bool any = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;

    // An engine may answer success with an infinite point (a pole of a Mercator): it would
    // make the bounds, and every size derived from them, infinite.
    void Add(double x, double y)
    {
        if (!std::isfinite(x) || !std::isfinite(y))
            return;
        if (!any) {
            minX = maxX = x;
            minY = maxY = y;
            any = true;
            return;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
};

// The lattice of a suggestion: `columns` x `rows` pixel centres every `step` pixels.
struct Lattice {
    const COV_ImageInfo* info;
    int64_t step;
    int64_t columns, rows;

    void Centre(int64_t k, int64_t j, double& x, double& y) const
    {
        const COV_Point64 pixel(k * step, j * step);
        COV_Point3DD centre;
        info->GetPixelCenterGeo(&pixel, &centre);
        x = centre.x;
        y = centre.y;
    }
};

// Every lattice row in one call each; a row whose call fails adds nothing.
LatticeBounds WholeLattice(const Lattice& l, const WarpTransform& forward)
{
    std::vector<double> x(static_cast<size_t>(l.columns)), y(static_cast<size_t>(l.columns));
    LatticeBounds b;
    for (int64_t j = 0; j < l.rows; ++j) {
        for (int64_t k = 0; k < l.columns; ++k)
            l.Centre(k, j, x[static_cast<size_t>(k)], y[static_cast<size_t>(k)]);
        if (!forward(static_cast<int>(l.columns), x.data(), y.data()))
            continue;
        for (int64_t k = 0; k < l.columns; ++k)
            b.Add(x[static_cast<size_t>(k)], y[static_cast<size_t>(k)]);
    }
    return b;
}

// Lattice points transformed together, kept with their lattice places.
struct PointBatch {
    std::vector<double> x, y;

    void Put(const Lattice& l, int64_t k, int64_t j)
    {
        double px, py;
        l.Centre(k, j, px, py);
        x.push_back(px);
        y.push_back(py);
    }
    // False when the call fails or answers a point that is not finite.
    bool Transform(const WarpTransform& forward)
    {
        if (x.empty())
            return true;
        if (x.size() > static_cast<size_t>(std::numeric_limits<int>::max())
            || !forward(static_cast<int>(x.size()), x.data(), y.data()))
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
                return false;
        return true;
    }
};

// Every this many lattice steps a coarse node; lattices narrower than three coarse cells are
// transformed whole.
constexpr int64_t kCoarse = 8;
// How far the curvature seen between coarse nodes is trusted: the bound of the interpolation
// error is taken this many times over.
constexpr double kCurvatureSafety = 4;

// The coarse nodes of one lattice axis: every kCoarse-th place and the last.
std::vector<int64_t> CoarsePlaces(int64_t count)
{
    std::vector<int64_t> places;
    for (int64_t i = 0; i < count - 1; i += kCoarse)
        places.push_back(i);
    places.push_back(count - 1);
    return places;
}

// The largest second derivative of a sequence of values at the given places, from the divided
// differences of each three neighbours.
double LargestBend(const std::vector<double>& values, const std::vector<int64_t>& places, size_t first,
                   size_t stride)
{
    double bend = 0;
    for (size_t i = 1; i + 1 < places.size(); ++i) {
        const double h1 = static_cast<double>(places[i] - places[i - 1]);
        const double h2 = static_cast<double>(places[i + 1] - places[i]);
        const double f0 = values[first + (i - 1) * stride], f1 = values[first + i * stride];
        const double f2 = values[first + (i + 1) * stride];
        bend = std::max(bend, std::abs(2 * ((f2 - f1) / h2 - (f1 - f0) / h1) / (h1 + h2)));
    }
    return bend;
}

// The bounds of the whole lattice from far fewer points, when the transform is smooth and
// answers everywhere: a coarse grid of the lattice's points (its first and last rows and columns
// among them) is transformed, and then every other point whose value, interpolated between its
// coarse points and widened by the largest bend of the transform seen between them, could reach
// a bound. An extreme of the projection inside the source, or along its edge between coarse
// points, is found that way. False, with nothing decided, when any of these points fails: a row
// that fails anywhere counts for nothing, which only the whole lattice can tell.
bool SmoothLattice(const Lattice& l, const WarpTransform& forward, LatticeBounds& b)
{
    const std::vector<int64_t> cols = CoarsePlaces(l.columns), rows = CoarsePlaces(l.rows);
    const size_t nc = cols.size(), nr = rows.size();

    // The coarse nodes, row by row; the first and last rows and columns are among them.
    PointBatch nodes;
    for (int64_t j : rows)
        for (int64_t k : cols)
            nodes.Put(l, k, j);
    if (!nodes.Transform(forward))
        return false;
    for (size_t i = 0; i < nodes.x.size(); ++i)
        b.Add(nodes.x[i], nodes.y[i]);

    // Bilinear interpolation over a cell of hx x hy lattice steps errs by at most
    // hx² / 8 · |∂²f/∂k²| + hy² / 8 · |∂²f/∂j²|.
    double bendX[2] = {0, 0}, bendY[2] = {0, 0};  // along rows, along columns
    for (size_t r = 0; r < nr; ++r) {
        bendX[0] = std::max(bendX[0], LargestBend(nodes.x, cols, r * nc, 1));
        bendY[0] = std::max(bendY[0], LargestBend(nodes.y, cols, r * nc, 1));
    }
    for (size_t c = 0; c < nc; ++c) {
        bendX[1] = std::max(bendX[1], LargestBend(nodes.x, rows, c, nc));
        bendY[1] = std::max(bendY[1], LargestBend(nodes.y, rows, c, nc));
    }
    const double cell = static_cast<double>(kCoarse * kCoarse) / 8 * kCurvatureSafety;
    // Rounding of the values themselves.
    const double roundX = 1e-12 * (std::abs(b.minX) + std::abs(b.maxX));
    const double roundY = 1e-12 * (std::abs(b.minY) + std::abs(b.maxY));
    const double marginX = cell * (bendX[0] + bendX[1]) + roundX;
    const double marginY = cell * (bendY[0] + bendY[1]) + roundY;
    if (!std::isfinite(marginX) || !std::isfinite(marginY))
        return false;

    // Each lattice place's coarse cell and its position across it.
    const auto places = [](const std::vector<int64_t>& coarse, int64_t count, std::vector<size_t>& cellOf,
                           std::vector<double>& across) {
        cellOf.resize(static_cast<size_t>(count));
        across.resize(static_cast<size_t>(count));
        size_t c = 0;
        for (int64_t i = 0; i < count; ++i) {
            while (c + 2 < coarse.size() && coarse[c + 1] <= i)
                ++c;
            cellOf[static_cast<size_t>(i)] = c;
            across[static_cast<size_t>(i)] =
                static_cast<double>(i - coarse[c]) / static_cast<double>(coarse[c + 1] - coarse[c]);
        }
    };
    std::vector<size_t> cellK, cellJ;
    std::vector<double> u, v;
    places(cols, l.columns, cellK, u);
    places(rows, l.rows, cellJ, v);

    const LatticeBounds coarse = b;
    PointBatch candidates;
    const int64_t all = l.columns * l.rows;
    size_t nextRow = 0;
    for (int64_t j = 0; j < l.rows; ++j) {
        const size_t r = cellJ[static_cast<size_t>(j)];
        const double vj = v[static_cast<size_t>(j)];
        const bool coarseRow = nextRow < nr && rows[nextRow] == j;
        if (coarseRow)
            ++nextRow;
        size_t nextColumn = 0;
        for (int64_t k = 0; k < l.columns; ++k) {
            if (nextColumn < nc && cols[nextColumn] == k) {
                ++nextColumn;
                if (coarseRow)
                    continue;
            }
            const size_t c = cellK[static_cast<size_t>(k)];
            const double uk = u[static_cast<size_t>(k)];
            const size_t n00 = r * nc + c, n10 = n00 + 1, n01 = n00 + nc, n11 = n01 + 1;
            const auto at = [&](const std::vector<double>& f) {
                return (1 - vj) * ((1 - uk) * f[n00] + uk * f[n10]) + vj * ((1 - uk) * f[n01] + uk * f[n11]);
            };
            const double ex = at(nodes.x), ey = at(nodes.y);
            if (ex + marginX >= coarse.maxX || ex - marginX <= coarse.minX || ey + marginY >= coarse.maxY
                || ey - marginY <= coarse.minY) {
                candidates.Put(l, k, j);
                // Past a quarter of the points the whole lattice is as cheap.
                if (static_cast<int64_t>(candidates.x.size()) * 4 > all)
                    return false;
            }
        }
    }
    if (!candidates.Transform(forward))
        return false;
    for (size_t i = 0; i < candidates.x.size(); ++i)
        b.Add(candidates.x[i], candidates.y[i]);
    return true;
}

}  // namespace

tagOV_MAPINFO SuggestWarpRasterOutput(CKOR*, Ckor_Raster* source, WarpTransform forward, int step)
{
    tagOV_MAPINFO none{0, 0, 0, 0, 0, 0};
    const COV_ImageInfo* info = source ? source->GetImageInfo() : nullptr;
    if (!info)
        return none;
    const int64_t s = std::max(step, 1);
    const int64_t w = source->GetWidth(), h = source->GetHeight();
    const int64_t columns = (w > 0 ? w / s : 0) + 2, rows = (h > 0 ? h / s : 0) + 2;
    // One call takes a whole row; a row the callable cannot count is no row at all.
    if (columns > std::numeric_limits<int>::max())
        return none;
    if (!forward)
        throw std::bad_function_call();

    const Lattice lattice{info, s, columns, rows};
    LatticeBounds b;
    if (columns < 3 * kCoarse + 1 || rows < 3 * kCoarse + 1 || !SmoothLattice(lattice, forward, b))
        b = WholeLattice(lattice, forward);
    if (!b.any)
        return none;
    const double px = (b.maxX - b.minX) / static_cast<double>(w);
    const double py = (b.maxY - b.minY) / static_cast<double>(h);
    const double p = py < px ? py : px;
    return {b.minX, b.maxY, b.maxX, b.minY, p, p};
}
