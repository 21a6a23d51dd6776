// The members of a vector layer's data block that keep its grid: sizing, the regrid decision,
// rebuilding, extending the layer, the level of a view and the pixel-size fallback.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "context/Document.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/MainApp.h"
#include "core/Attributes.h"
#include "core/VirtualMem.h"
#include "geo/GeoInfo.h"
#include "vector/Vector.h"
#include "vector/VectorGridIndex.h"
#include "vector/VectorInfo.h"
#include "vector/VectorObjectLinks.h"
#include "vector/VectorObjectStore.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"

namespace {

// The document description's default size: the count of the pixel-size fallback.
constexpr double kFallbackCount = 10000.0;

// The test is exact and leaves the column and row counts out, so the one-cell grid of an empty
// rectangle counts as all zero.
bool AllZeroLevel(const VECTOR_GRID_LEVEL& l)
{
    return l.left == 0.0 && l.top == 0.0 && l.right == 0.0 && l.bottom == 0.0;
}

VECTOR_GRID_LEVEL LevelOf(const COV_Rect3DD& r, int columns, int rows)
{
    VECTOR_GRID_LEVEL l{};
    l.left = r.left;
    l.top = r.top;
    l.right = r.right;
    l.bottom = r.bottom;
    l.columns = columns;
    l.rows = rows;
    return l;
}

// The larger of a cell's width and height, as one figure to compare two grids by. Counts below 1
// are taken as 1 to avoid dividing by zero.
double Side(const VECTOR_GRID_LEVEL& l)
{
    return std::max((l.right - l.left) / std::max(l.columns, 1), std::fabs(l.bottom - l.top) / std::max(l.rows, 1));
}

}  // namespace

CVectorLayerData::CVectorLayerData() = default;
CVectorLayerData::~CVectorLayerData() = default;

void CVectorLayerData::ReplaceTable(std::unique_ptr<CVectorTable> table)
{
    m_table = std::move(table);
}

// The wait marker goes with the store and grid, since it is a record number of that store and
// would mean nothing for the next one.
void CVectorLayerData::ReleaseParts()
{
    m_store.reset();
    m_grid.reset();
    m_gridPendingFrom = -1;
    m_table.reset();
    m_scratch.reset();
}

// Builds the parts anew, starting with a one-cell grid that ExtendLayer later stretches. In each
// step the call stands before "&& ok", so a failure does not skip the parts after it: on false
// they have still been created.
bool CVectorLayerData::Init(Ckor_MainApp* app, CVectorTableOwner* tableOwner)
{
    m_app = app;
    m_tempDir.clear();
    if (Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr)
        if (const Ckor_AttributeValue* item = settings->Item("Общие", "Временный каталог")) {
            char buffer[1025] = {};
            item->GetString(buffer, 1024);
            m_tempDir = buffer;
        }
    // Without a configured folder the scratch memory is given null, not an empty path.
    const char* folder = m_tempDir.empty() ? nullptr : m_tempDir.c_str();
    bool ok = true;
    // False means no object has set the extent yet; the first ExtendLayer then replaces the extent
    // instead of widening it.
    m_sized = false;
    m_gridPendingFrom = -1;
    m_grid = std::make_unique<CVectorGridIndex>(this);
    ok = m_grid->Build(LevelOf(COV_Rect3DD(), 1, 1), this) && ok;
    m_scratch = std::make_unique<Ckor_VirtualMem>();
    ok = m_scratch->InitMemory(0, folder, nullptr, 0) != 0 && ok;
    m_store = std::make_unique<CVectorObjectStore>();
    ok = m_store->Init(this) && ok;
    m_table = std::make_unique<CVectorTable>();
    m_table->Init(tableOwner);
    return ok;
}

// Null while there is no layer or no description. The grid methods below check for that before
// they use it.
CGeoInfo* CVectorLayerData::GetGeoInfo() const
{
    COV_VectorInfo* info = m_layer ? m_layer->GetVectorInfo() : nullptr;
    return info ? info->GetGeoInfoA() : nullptr;
}

int64_t CVectorLayerData::GetObjectCount() const
{
    COV_VectorInfo* info = m_layer ? m_layer->GetVectorInfo() : nullptr;
    return info ? info->GetObjectsCount() : 0;
}

// Answers the pixel size without changing the description, unlike SetLayerPixelSize. If either
// size is 0, both are replaced by the shorter side of the extent over 10000: 50000 by 20000 gives
// 2.
void CVectorLayerData::GetLevelPixelSize(double* px, double* py) const
{
    *px = *py = 1.0;
    CGeoInfo* geo = GetGeoInfo();
    if (!geo)
        return;
    *px = geo->pixelWidth;
    *py = geo->pixelHeight;
    if (*px != 0.0 && *py != 0.0)
        return;
    // The layer is held through its vector interface, so this casts across to the layer object. A
    // failed cast ends in the 1.0 answer below.
    auto* object = dynamic_cast<Ckor_LayerObject*>(m_layer);
    Ckor_Layer* layer = object ? object->GetLayer() : nullptr;
    if (!layer) {
        *px = *py = 1.0;
        return;
    }
    // The object cannot be null here, because a layer was obtained through it.
    if (!object->GetDocument())
        return;
    const double side = std::min(std::fabs(geo->lowerRightX - geo->upperLeftX),
                                 std::fabs(geo->lowerRightY - geo->upperLeftY)) /
                        kFallbackCount;
    *px = *py = side;
}

// Stores the fallback in the description when either size is 0, overwriting both. Once both are
// nonzero, later growth of the extent no longer changes them.
void CVectorLayerData::SetLayerPixelSize()
{
    CGeoInfo* geo = GetGeoInfo();
    if (!geo || (geo->pixelWidth != 0.0 && geo->pixelHeight != 0.0))
        return;
    const double side = std::min(std::fabs(geo->lowerRightX - geo->upperLeftX),
                                 std::fabs(geo->lowerRightY - geo->upperLeftY)) /
                        kFallbackCount;
    geo->pixelWidth = side;
    geo->pixelHeight = side;
}

// Picks a cell count from two estimates, then square cells that cover the extent. Top is the
// larger y, so the rows run downwards and any overhang falls at the right and bottom.
VECTOR_GRID_LEVEL CVectorLayerData::ComputeGridSize(const COV_Rect3DD& e) const
{
    const double W = e.right - e.left;
    const double H = std::fabs(e.bottom - e.top);
    const int64_t n = GetObjectCount();
    const double A = m_areaSum;
    // One cell per 1024 objects, rounded up: 100000 objects give 98.
    const int64_t a = (n + 1023) / 1024;
    int64_t b = 0;
    // The second estimate is how many cells fit if each has the area of 1024 average objects. With
    // a mean area of 5 and an extent of 1000 by 500, 500000 / 5120 rounds up to 98. The cap is
    // applied before the conversion, so a huge quotient cannot overflow the integer.
    if (A > 1e-11 && n > 0) {
        const double q = std::ceil(W * H / (A * 1024.0 / double(n)));
        b = std::isnan(q) ? 0 : q >= 1024.0 ? 1024 : int64_t(std::max(q, 0.0));
    }
    const int64_t cells = std::min<int64_t>(std::max<int64_t>((a + b) / 2, 16), 2048);
    VECTOR_GRID_LEVEL l{};
    l.left = e.left;
    l.top = e.top;
    if (!(W > 0.0) && !(H > 0.0)) {
        // A single point (or nothing): one cell of side 0.
        l.right = e.left;
        l.bottom = e.top;
        l.columns = l.rows = 1;
        return l;
    }
    // The larger side over the cell count keeps a skinny extent within `cells` cells; the
    // square roots apart keep coordinates near the double range from overflowing.
    const double s = std::max(std::sqrt(std::max(W, 0.0)) * std::sqrt(H / double(cells)),
                              std::max(W, H) / double(cells));
    // For 1000 by 10 and 16 cells, the area alone would give side 25 and 40 columns; the longer
    // side gives 62.5, hence 16 columns and 1 row.
    const int columns = std::max(1, ov::GridToInt(std::ceil(W / s), 1));
    const int rows = std::max(1, ov::GridToInt(std::ceil(H / s), 1));
    l.columns = columns;
    l.rows = rows;
    l.right = e.left + columns * s;
    l.bottom = e.top - rows * s;
    return l;
}

// Widens level 0 to take in the rectangle by whole old cells, so the old cell borders stay where
// they were. With cells 10 wide from 0 to 100 and a new left of -25, the left becomes -30 and
// there are 13 columns. The old cells must have a nonzero width and height, which ChooseRegrid
// checks first.
VECTOR_GRID_LEVEL CVectorLayerData::ComputeGrownGrid(const COV_Rect3DD& r) const
{
    const VECTOR_GRID_LEVEL& L0 = m_grid->GetLevel(0)->GetRecord();
    const double uLeft = std::min(L0.left, r.left), uRight = std::max(L0.right, r.right);
    const double uTop = std::max(L0.top, r.top), uBottom = std::min(L0.bottom, r.bottom);
    const double cw = (L0.right - L0.left) / L0.columns;
    const double ch = std::fabs(L0.bottom - L0.top) / L0.rows;
    VECTOR_GRID_LEVEL g{};
    g.left = L0.left - std::ceil((L0.left - uLeft) / cw) * cw;
    g.top = L0.top + std::ceil((uTop - L0.top) / ch) * ch;
    g.right = L0.right + std::ceil((uRight - L0.right) / cw) * cw;
    g.bottom = L0.bottom - std::ceil((L0.bottom - uBottom) / ch) * ch;
    g.columns = ov::GridToInt(std::ceil((g.right - g.left) / cw), 0);
    g.rows = ov::GridToInt(std::ceil(std::fabs(g.bottom - g.top) / ch), 0);
    return g;
}

// Answers 0 to keep the grid, 1 to stretch the single cell, 2 to grow on the old lattice, 3 to
// build from the new sizing. The sizing is left in next, except on the single-cell path, which
// returns before filling it.
int CVectorLayerData::ChooseRegrid(const COV_Rect3DD& r, int force, VECTOR_GRID_LEVEL* next) const
{
    const VECTOR_GRID_LEVEL& L0 = m_grid->GetLevel(0)->GetRecord();
    const int64_t cells0 = int64_t(L0.columns) * L0.rows;
    const bool inside = r.left >= L0.left && r.right <= L0.right && r.top <= L0.top && r.bottom >= L0.bottom;
    if (cells0 == 1 && GetObjectCount() < 2048)
        return inside ? 0 : 1;
    *next = ComputeGridSize(r);
    if (force)
        return 3;
    const int64_t cellsN = int64_t(next->columns) * next->rows;
    const double side0 = Side(L0), sideN = Side(*next);
    int answer;
    // Counts within a factor of four are close enough: for 100 old cells, 25 to 400 new ones.
    // Beyond that, the old lattice is kept if the cell sides differ by less than a factor of two.
    if (4 * cellsN >= cells0 && cellsN <= 4 * cells0)
        answer = inside ? 0 : 2;
    else
        answer = std::fabs(side0) / 2 < std::fabs(sideN) && std::fabs(sideN) < 2 * std::fabs(side0) ? 2 : 3;
    if (answer == 2) {
        // Growing on the old lattice needs a lattice, and must not multiply the cells: an
        // extent that grew far beyond the old cells is sized anew.
        const double cw = (L0.right - L0.left) / L0.columns;
        const double ch = std::fabs(L0.bottom - L0.top) / L0.rows;
        if (!(cw > 0.0) || !(ch > 0.0) || !std::isfinite(cw) || !std::isfinite(ch))
            return 3;
        // If 10 by 10 cells over 100 by 100 had to reach 1000 by 1000, the old lattice would need
        // 10000 cells. With 100 cells in the new sizing the limit is 400, so the grid is sized
        // anew.
        const VECTOR_GRID_LEVEL g = ComputeGrownGrid(r);
        const int64_t grown = int64_t(g.columns) * g.rows;
        if (g.columns < 1 || g.rows < 1 || grown > 4 * std::max(cells0, cellsN))
            return 3;
    }
    return answer;
}

// The new index is filled before it replaces the old one. If it cannot be built, the old grid and
// the wait marker both stay, and UpdateGrid then registers the waiting objects in the old grid.
void CVectorLayerData::RebuildGrid(const VECTOR_GRID_LEVEL& level0, Ckor_VectorObjectStream* stream)
{
    auto index = std::make_unique<CVectorGridIndex>(this);
    if (!index->Build(level0, this))
        return;
    index->Reindex(stream, m_store ? m_store->GetRecordCount() : 0);
    m_grid = std::move(index);
    // Every object is registered, those whose registration waited too.
    m_gridPendingFrom = -1;
}

// Marks the current record count as the start of the objects still to be registered. A second call
// while some wait keeps the earlier start, so none of them is passed over.
void CVectorLayerData::DeferGridAdds()
{
    if (m_grid && m_store && m_gridPendingFrom < 0)
        m_gridPendingFrom = m_store->GetRecordCount();
}

// Registers the records added since DeferGridAdds: with a mark at 500 and 700 records now, the
// reindex starts from 500. Does nothing when no mark is set.
void CVectorLayerData::CatchUpGrid(Ckor_VectorObjectStream* stream)
{
    assert(!stream || stream->GetMode() == 2);
    if (m_gridPendingFrom < 0)
        return;
    const int64_t from = m_gridPendingFrom;
    m_gridPendingFrom = -1;
    if (m_grid && m_store)
        m_grid->Reindex(stream, m_store->GetRecordCount(), from);
}

// Fits the grid to the given rectangle, or to the description's extent when it is null, and
// registers waiting objects either way.
void CVectorLayerData::UpdateGrid(const COV_Rect3DD* rect, int force, Ckor_VectorObjectStream* stream)
{
    // A rebuild frees the cells a reader walks: only a writer (or the layer's own writer, opened
    // here) may run it.
    assert(!stream || stream->GetMode() == 2);
    if (!m_grid || m_grid->GetLevelCount() == 0)
        return;
    COV_Rect3DD r;
    if (rect) {
        r = *rect;
    } else if (CGeoInfo* geo = GetGeoInfo()) {
        r = COV_Rect3DD(geo->upperLeftX, geo->upperLeftY, geo->lowerRightX, geo->lowerRightY);
    }
    VECTOR_GRID_LEVEL next{};
    const int answer = ChooseRegrid(r, force, &next);
    const bool rebuild = answer == 2 || answer == 3;
    std::unique_ptr<Ckor_VectorObjectStream> own;
    // A writer is opened here when there is grid work to do and the caller brought none.
    if ((rebuild || GridAddsDeferred()) && !stream && m_layer) {
        own = std::make_unique<Ckor_VectorObjectStream>(m_layer, 2);
        stream = own.get();
    }
    // Objects whose registration waited go into the grid they were added to, before the pixel
    // size (which chooses an object's level) is set, as one by one they would have; a rebuild
    // registers them with all the others.
    if (!rebuild)
        CatchUpGrid(stream);
    SetLayerPixelSize();
    switch (answer) {
    case 1:
        m_grid->ResizeSingleCell(r);
        break;
    case 2:
        RebuildGrid(ComputeGrownGrid(r), stream);
        break;
    case 3:
        RebuildGrid(next, stream);
        break;
    default:
        break;
    }
    // A rebuild that could not make its memories kept the old grid.
    CatchUpGrid(stream);
    own.reset();
    if (m_store)
        m_store->UpdateActiveBoundRect(-1);
}

// Widens the layer's extent to take in a rectangle and, if asked, refits the grid to it.
void CVectorLayerData::ExtendLayer(const COV_Rect3DD& r, int regrid, Ckor_VectorObjectStream* stream)
{
    assert(!stream || stream->GetMode() == 2);
    CGeoInfo* geo = GetGeoInfo();
    if (!m_grid || m_grid->GetLevelCount() == 0 || !geo)
        return;
    COV_Rect3DD extent;
    // A grid of a size was built over an extent that a description gave.
    if (m_sized || !AllZeroLevel(m_grid->GetLevel(0)->GetRecord())) {
        // Top takes the maximum and bottom the minimum, as y grows upwards.
        extent.left = std::min(geo->upperLeftX, r.left);
        extent.right = std::max(geo->lowerRightX, r.right);
        extent.top = std::max(geo->upperLeftY, r.top);
        extent.bottom = std::min(geo->lowerRightY, r.bottom);
    } else {
        // The first object sets the extent by itself. Joined with zero corners, an object at
        // 500000 would stretch the layer all the way back to the origin.
        extent = COV_Rect3DD(r.left, r.top, r.right, r.bottom);
        m_grid->ResizeSingleCell(extent);
    }
    m_sized = true;
    // The extent is passed explicitly because the description still holds the old corners at this
    // point.
    if (regrid)
        UpdateGrid(&extent, 0, stream);
    geo->upperLeftX = extent.left;
    geo->upperLeftY = extent.top;
    geo->lowerRightX = extent.right;
    geo->lowerRightY = extent.bottom;
}

// Each level stands for a doubling of the view's scale over the layer's pixel size, taking the
// larger of the two axes. A ratio of 10 gives level 3, and a ratio below 2 gives level 0.
int CVectorLayerData::GetViewLevel(double sx, double sy) const
{
    CGeoInfo* geo = GetGeoInfo();
    const double px = geo ? geo->pixelWidth : 0.0;
    const double py = geo ? geo->pixelHeight : 0.0;
    const int m = std::max(ov::GridToInt(sy / py, 0), ov::GridToInt(sx / px, 0));
    if (m <= 0)
        return 0;
    return int(int64_t(std::log2(double(m))));
}

// Lends the shared point buffer without waiting. When it is in use or cannot grow, the answer is
// null and no lock is kept. Otherwise the lock stays held until GiveScratchPoints, and the points
// still carry whatever the last user left.
ov::POINT* CVectorLayerData::TakeScratchPoints(size_t points)
{
    if (!m_scratchMutex.try_lock())
        return nullptr;
    try {
        if (m_scratchPoints.size() < points)
            m_scratchPoints.resize(points, ov::POINT{0, 0});
    } catch (...) {
        m_scratchMutex.unlock();
        return nullptr;
    }
    return m_scratchPoints.data();
}

// Call once for each successful take, on the same thread; the pointer must not be used afterwards,
// since the next taker may resize the buffer.
void CVectorLayerData::GiveScratchPoints()
{
    m_scratchMutex.unlock();
}
