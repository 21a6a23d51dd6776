// The vector layer's drawing: the object pass over the grid from the coarsest visited level,
// the label pass, the active-objects frame and the move preview.

#include <QGuiApplication>
#include <QImage>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "context/Layer.h"
#include "context/MainApp.h"
#include "controls/ResourcePictures.h"
#include "core/DibPicture.h"
#include "styles/StylePolygonItem.h"
#include "core/Attributes.h"
#include "display/DeviceContext.h"
#include "display/MemoryDC.h"
#include "display/ViewCompositor.h"
#include "geo/GeoInfo.h"
#include "platform/Cp1251.h"
#include "platform/FileMapping.h"
#include "styles/StyleObject.h"
#include "vector/VectorCategory.h"
#include "vector/VectorDraw.h"
#include "vector/VectorGridIndex.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStore.h"
#include "vector/VectorObjectStream.h"
#include "view/CoordView.h"
#include "view/OrvView.h"

namespace ov {

ov::RECT VectorClientRectOf(Ckor_View* view, const COV_Rect3DD& ground)
{
    ov::RECT r{0, 0, 0, 0};
    auto* map = dynamic_cast<COrvView*>(view);
    if (map)
        map->GetCoordView()->GeoRectsToClient(&ground, &r, 1);
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    return r;
}

}  // namespace ov

namespace {

bool Intersect(const ov::RECT& a, const ov::RECT& b, ov::RECT* out)
{
    out->left = std::max(a.left, b.left);
    out->top = std::max(a.top, b.top);
    out->right = std::min(a.right, b.right);
    out->bottom = std::min(a.bottom, b.bottom);
    return out->left <= out->right && out->top <= out->bottom;
}

// The miniature's backgrounds, opaque: the surface's own fill leaves alpha 0 (a layer surface is
// transparent where nothing is drawn), and Qt's blending of a sample over such pixels drops their
// colour, which would leave the picture black around every sample. Right and bottom excluded.
void FillMiniatureRect(Ckor_MemoryDC* dc, const ov::RECT& r, uint32_t colour)
{
    const ov::BITMAPINFOHEADER& h = dc->GetBitmapInfo()->bmiHeader;
    const int width = int(h.biWidth), height = int(std::abs(h.biHeight));
    const uint8_t pixel[4] = {ov::GetBValue(colour), ov::GetGValue(colour), ov::GetRValue(colour), 0xFF};
    for (int y = std::max(0, r.top); y < std::min(height, r.bottom); ++y) {
        uint8_t* row = ov::DibRowFromTop(dc->GetBits(), h, y);
        for (int x = std::max(0, r.left); x < std::min(width, r.right); ++x)
            std::memcpy(row + 4 * x, pixel, 4);
    }
}

// The object pass's tests that need no more of an object than its kind, size and bound, made
// on the grid's entry for it: false when the pass would skip the object.
bool MayDraw(const ov::VectorGridEntryBound& e, double scale, const COV_Rect3DD& passRect, const COV_Rect3DD& viewRect,
             const CVectorGrid& grid, int col, int row, const ov::GridCellRange& range)
{
    if (e.kind == 0)
        return false;
    if (e.size != 0.0 && !(e.size > scale))
        return false;
    const COV_Rect3DD& t = e.kind == OV_VECTOR_TEXT ? viewRect : passRect;
    if (!(t.right >= e.left && t.left <= e.right && t.bottom <= e.top && t.top >= e.bottom))
        return false;
    return grid.IsOwnerCell(e.kind, COV_Rect3DD(e.left, e.top, e.right, e.bottom), col, row, &range);
}

// What the object passes of one composition of a view's tiles learn about the objects they
// open: an object's client rectangle and where its draw can leave pixels. Each tile's pass meets
// the objects around its tile again (its clip rectangle is three tiles wide), and most of them
// leave nothing in it; with what an earlier tile learnt, such an object is counted without being
// opened or drawn again. Kept on the drawing thread, for one layer, view, surface and
// composition at a time; any invalidation of layer content, a new composition or another view
// state starts it over.
struct PassMemo {
    // One cache line an entry: every tile's pass reads the entries of all the objects around it.
    struct alignas(64) Entry {
        int64_t id = -1;  // the object of the slot when the entry was made
        ov::RECT item{0, 0, 0, 0};
        // The reach, kept as what its test reads: a reach of several draws says nothing, as
        // one of an unknown kind does.
        ov::RECT box{0, 0, 0, 0};
        ov::RECT own{0, 0, 0, 0};
        ov::VectorDrawReach::Kind kind = ov::VectorDrawReach::Unknown;
        int grow = 0;

        void Learn(const ov::VectorDrawReach& reach)
        {
            kind = reach.draws == 1 ? reach.kind : ov::VectorDrawReach::Unknown;
            box = reach.box;
            own = reach.own;
            grow = reach.grow;
        }
        bool Misses(const ov::RECT& rect) const
        {
            if (kind == ov::VectorDrawReach::Unknown)
                return false;
            ov::VectorDrawReach reach;
            reach.draws = 1;
            reach.kind = kind;
            reach.box = box;
            reach.own = own;
            reach.grow = grow;
            return reach.Misses(rect);
        }
    };
    static_assert(sizeof(Entry) == 64);
    struct Key {
        const CVectorLayer* layer = nullptr;
        const CViewCompositor* compositor = nullptr;
        const Ckor_MemoryDC* dc = nullptr;
        uint64_t composition = 0;
        uint64_t invalidations = 0;
        ov::RECT client{0, 0, 0, 0};
        COV_RectD whole;
        bool categories = false;
        bool operator==(const Key& o) const
        {
            return layer == o.layer && compositor == o.compositor && dc == o.dc && composition == o.composition &&
                   invalidations == o.invalidations && client.left == o.client.left && client.top == o.client.top &&
                   client.right == o.client.right && client.bottom == o.client.bottom && whole.left == o.whole.left &&
                   whole.top == o.whole.top && whole.right == o.whole.right && whole.bottom == o.whole.bottom &&
                   categories == o.categories;
        }
    };
    // At most so many entries (64 MB), copied bounds included: the blocks met beyond them are not
    // remembered.
    static constexpr size_t kMostEntries = size_t{1} << 20;
    // The entries live in chunks of 8 MB advised to be backed by large pages: every pass reads
    // the entries of the objects around its tile, which lie all over the memo, and with pages
    // of 4 KB most of those reads would first miss the address translation.
    static constexpr size_t kChunkBytes = size_t{8} << 20;
    static constexpr size_t kChunkEntries = kChunkBytes / sizeof(Entry);
    struct ChunkFree {
        void operator()(Entry* p) const { std::free(p); }
    };

    Key key;
    std::vector<std::unique_ptr<Entry, ChunkFree>> chunks;
    size_t chunkAt = 0;      // the chunk entries are taken from
    size_t chunkUsed = 0;    // the entries taken from it
    // The entries of a grid block's slots and their count, by the block: the passes walk them in
    // the same order.
    std::unordered_map<int64_t, std::pair<Entry*, int>> blocks;
    size_t total = 0;
    // The entry bounds of the blocks of crowded cells copied into the chunks, by the block, with
    // their count: the grid keeps them in pages of 4 KB, and every pass reads them all over.
    std::unordered_map<int64_t, std::pair<const ov::VectorGridEntryBound*, int>> boundCopies;
    // The bins of the crowded cells met so far, by the cell's first block: null for a cell
    // without bins, or one that holds a text (a text is tested against the whole view, which
    // a pass's marks do not cover).
    std::unordered_map<int64_t, std::shared_ptr<const ov::VectorGridCellBins>> cells;

    void Bind(const Key& k)
    {
        if (k == key)
            return;
        key = k;
        blocks.clear();
        cells.clear();
        boundCopies.clear();
        total = 0;
        // The chunks the last composition filled serve the next; any beyond them go.
        if (chunks.size() > chunkAt + 1)
            chunks.resize(chunkAt + 1);
        chunkAt = 0;
        chunkUsed = 0;
    }
    // The bins through which passes of this composition may visit only the entries of a cell
    // near their rectangle; null when every entry is to be visited.
    const ov::VectorGridCellBins* CellBins(CVectorGridIndex* grid, int level, int col, int row, int64_t first)
    {
        const auto found = cells.find(first);
        if (found != cells.end())
            return found->second.get();
        std::shared_ptr<const ov::VectorGridCellBins> bins = grid->GetCellBins(level, col, row);
        if (bins && (bins->chain.empty() || bins->chain.front() != first))
            bins = nullptr;
        // Read once a composition: the kinds of the cell's entries, as the grid registered them.
        ov::VectorGridBlockWindows windows;
        for (size_t k = 0; bins && k < bins->chain.size(); ++k) {
            const int64_t* ids = nullptr;
            const ov::VectorGridEntryBound* bounds = nullptr;
            const ov::VectorGridEntryBox* boxes = nullptr;
            int count = 0;
            int64_t next = -1;
            if (!grid->MapBlock(bins->chain[k], &windows, &ids, &count, &next, &bounds, &boxes) ||
                (count > 0 && !bounds)) {
                bins = nullptr;
                break;
            }
            for (int i = 0; i < count; ++i)
                if (bounds[i].kind == OV_VECTOR_TEXT) {
                    bins = nullptr;
                    break;
                }
            if (bins && count > 0) {
                const size_t bytes = size_t(count) * sizeof(ov::VectorGridEntryBound);
                if (Entry* room = Take((bytes + sizeof(Entry) - 1) / sizeof(Entry))) {
                    auto* copy = reinterpret_cast<ov::VectorGridEntryBound*>(room);
                    std::memcpy(copy, bounds, bytes);
                    boundCopies[bins->chain[k]] = {copy, count};
                }
            }
        }
        CVirtualMem::ReleaseWindow(&windows.ids);
        CVirtualMem::ReleaseWindow(&windows.bounds);
        CVirtualMem::ReleaseWindow(&windows.boxes);
        return cells.emplace(first, std::move(bins)).first->second.get();
    }
    // The copied entry bounds of a block of `count` entries; null when there are none.
    const ov::VectorGridEntryBound* BoundCopy(int64_t block, int count) const
    {
        const auto found = boundCopies.find(block);
        return found != boundCopies.end() && found->second.second == count ? found->second.first : nullptr;
    }
    // The entries of the `count` slots of a block; null when there is no more room.
    Entry* Slots(int64_t block, int count)
    {
        const auto found = blocks.find(block);
        if (found != blocks.end() && found->second.second == count)
            return found->second.first;
        Entry* entries = count > 0 ? Take(size_t(count)) : nullptr;
        if (!entries)
            return nullptr;
        std::uninitialized_fill_n(entries, count, Entry{});
        blocks[block] = {entries, count};
        return entries;
    }
    // Room for `n` entries in the chunks (not initialised); null when there is no more room.
    Entry* Take(size_t n)
    {
        if (n > kChunkEntries || total + n > kMostEntries)
            return nullptr;
        if (chunkAt < chunks.size() && chunkUsed + n > kChunkEntries) {
            ++chunkAt;
            chunkUsed = 0;
        }
        if (chunkAt == chunks.size()) {
            auto* chunk = static_cast<Entry*>(std::aligned_alloc(size_t{2} << 20, kChunkBytes));
            if (!chunk)
                return nullptr;
            ov::FileMapping::AdviseHugePages(chunk, kChunkBytes);
            chunks.emplace_back(chunk);
        }
        Entry* room = chunks[chunkAt].get() + chunkUsed;
        chunkUsed += n;
        total += n;
        return room;
    }
};

// A few memos on each drawing thread, so that the layers of one view, drawn tile after tile in
// turn, each keep their own; the one used longest ago makes room for another layer.
struct PassMemos {
    static constexpr int kCount = 4;
    PassMemo memo[kCount];
    uint64_t used[kCount] = {};
    uint64_t clock = 0;

    PassMemo& For(const PassMemo::Key& k)
    {
        int pick = 0;
        for (int i = 0; i < kCount; ++i) {
            if (memo[i].key.layer == k.layer && memo[i].key.dc == k.dc) {
                pick = i;
                break;
            }
            if (used[i] < used[pick])
                pick = i;
        }
        used[pick] = ++clock;
        memo[pick].Bind(k);
        return memo[pick];
    }
};

thread_local PassMemos t_passMemos;

// Listens to the reach of the draws of one object for as long as it lives.
class ReachListener {
public:
    explicit ReachListener(ov::VectorDrawReach* reach) : m_previous(ov::ListenVectorDrawReach(reach)) {}
    ~ReachListener() { ov::ListenVectorDrawReach(m_previous); }
    ReachListener(const ReachListener&) = delete;
    ReachListener& operator=(const ReachListener&) = delete;

private:
    ov::VectorDrawReach* m_previous;
};

bool SameRect(const ov::RECT& a, const ov::RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

bool CVectorLayer::DrawsTilesConcurrently(Ckor_View* view)
{
    CVectorObjectStore* store = m_data.GetStore();
    return dynamic_cast<COrvView*>(view) && !view->IsPrinting() && store && store->GetActiveCount() == 0 &&
           m_symbology == SymbologySingle && !m_drawLabels && GetTextCount() == 0;
}

bool CVectorLayer::DrawsTilesApart(Ckor_View* view)
{
    return dynamic_cast<COrvView*>(view) && !view->IsPrinting();
}

void CVectorLayer::Draw(Ckor_View* view, Ckor_MemoryDC* dc, void* extra)
{
    (void)extra;
    m_drawLimit.store(10000, std::memory_order_relaxed);
    auto* map = dynamic_cast<COrvView*>(view);
    CGeoInfo* geo = GetGeoInfoA();
    if (!map || !dc || !geo)
        return;
    const COV_Point3DD pixel = map->GetCoordView()->GetPixelSize();
    const COV_Rect3DD extent(geo->upperLeftX, geo->upperLeftY, geo->lowerRightX, geo->lowerRightY);
    const ov::RECT layerRect = ov::VectorClientRectOf(view, extent);
    ov::RECT client{};
    view->GetClientRect(&client);
    ov::RECT visible{};
    if (!Intersect(layerRect, client, &visible))
        return;
    const double cw = std::max(1, client.right - client.left);
    const double ch = std::max(1, client.bottom - client.top);
    const double fraction = (visible.right - visible.left) / cw * ((visible.bottom - visible.top) / ch);
    const int drawLimit = int(std::pow(std::max(fraction, 0.0), 0.75) * 10000);
    m_drawLimit.store(drawLimit, std::memory_order_relaxed);
    const double w = std::fabs(extent.right - extent.left), h = std::fabs(extent.top - extent.bottom);
    const bool point = extent.left == extent.right && extent.top == extent.bottom;
    if (w <= m_data.GetLevelFactor() * pixel.x && h <= m_data.GetLevelFactor() * pixel.y && !point)
        return;
    if (m_symbology == SymbologyCategories)
        ObjectPass(view, dc, true, drawLimit);
    else if (m_symbology != SymbologyNone)
        ObjectPass(view, dc, false, drawLimit);
    if (m_drawLabels)
        LabelPass(view, dc);
}

void CVectorLayer::ObjectPass(Ckor_View* view, Ckor_MemoryDC* dc, bool categories, int drawLimit)
{
    auto* map = static_cast<COrvView*>(view);
    CVectorGridIndex* grid = m_data.GetGridIndex();
    CVectorObjectStore* store = m_data.GetStore();
    if (!grid || !store || grid->GetLevelCount() == 0)
        return;
    Ckor_VectorObjectStream stream(this, 1);
    int active = 0;
    if (Ckor_Layer* layer = GetLayer())
        if (Ckor_Attributes* a = layer->GetAttributes())
            if (const Ckor_AttributeValue* item = a->Item("Активность"))
                active = item->GetInt();
    m_data.SetActive(active);
    const bool suppressFrame = store->GetActiveCount() == 1 && store->GetActiveMode(store->GetActiveObjectID(0)) == 2;
    const COV_Point3DD pixel = map->GetCoordView()->GetPixelSize();
    const double s = std::max(pixel.x, pixel.y);
    const int viewLevel = std::min(m_data.GetViewLevel(pixel.x, pixel.y), grid->GetLevelCount() - 1);
    ov::RECT tile{};
    map->GetUpdateCurSubRect(&tile);
    const int tw = tile.right - tile.left, th = tile.bottom - tile.top;
    ov::RECT grown{tile.left - tw, tile.top - th, tile.right + tw, tile.bottom + th};
    ov::RECT client{};
    view->GetClientRect(&client);
    ov::RECT clip{};
    if (!Intersect(grown, client, &clip))
        return;
    COV_RectD pass, whole;
    map->GetCoordView()->ClientToGeo(&clip, &pass);
    map->GetCoordView()->ClientToGeo(&whole);
    const COV_Rect3DD passRect(std::min(pass.left, pass.right), std::max(pass.top, pass.bottom),
                               std::max(pass.left, pass.right), std::min(pass.top, pass.bottom));
    const COV_Rect3DD viewRect(std::min(whole.left, whole.right), std::max(whole.top, whole.bottom),
                               std::max(whole.left, whole.right), std::min(whole.top, whole.bottom));
    int64_t editing = -1;
    int drawn = 0;
    int floor = viewLevel;
    // What earlier tiles of this composition learnt, when the pass draws the compositor's tile.
    PassMemo* memo = nullptr;
    if (CViewCompositor* compositor = map->GetCompositor(); compositor && !view->IsPrinting()) {
        const ov::RECT* update = view->GetUpdateClientRect();
        if (update && SameRect(*update, tile)) {
            memo = &t_passMemos.For(PassMemo::Key{this, compositor, dc, compositor->GetComposition(),
                                                  compositor->GetInvalidationCount(), client, whole, categories});
        }
    }
    const bool anyActive = store->GetActiveCount() > 0;
    ov::VectorDrawPassScope scope(view);
    // The bounds the grid registered beside a block's entries: where the grid vouches for them,
    // the tests below that read only the object's kind, size and bound are made on them first,
    // so that a candidate those tests turn away is never opened (a tile's pass meets several
    // times more candidates than it draws).
    const auto bounds = std::make_unique<ov::VectorGridEntryBound[]>(ov::kGridBlockCapacity);
    // The entries of a block that must be opened, in block order: the tests that need no record
    // are made on the whole block first, so that the references and records of the ones to open
    // can be asked for a few entries ahead (each lies somewhere in large memories).
    const auto toOpen = std::make_unique<int[]>(ov::kGridBlockCapacity);
    constexpr int kRefAhead = 8, kRecordAhead = 3;
    // In read mode no writer changes the grid while the stream is started: its blocks and
    // entry bounds are read where they lie.
    ov::VectorGridBlockWindows windows;
    ov::VectorGridBlock b;
    // The marks of the entries of a crowded cell whose boxes may meet the pass's rectangle:
    // the others fail the bound test below, so they are passed over unread.
    std::vector<uint64_t> marks;
    for (int level = grid->GetLevelCount() - 1; level >= floor; --level) {
        CVectorGrid* g = grid->GetLevel(level);
        const ov::GridCellRange range = g->GetCellRange(passRect);
        for (int row = range.row0; row <= range.row1; ++row)
            for (int col = range.col0; col <= range.col1; ++col) {
                int64_t block = g->GetFirstBlock(col, row);
                const ov::VectorGridCellBins* bins = memo && block >= 0 ? memo->CellBins(grid, level, col, row, block)
                                                                         : nullptr;
                if (bins)
                    bins->Mark(passRect.left, passRect.bottom, passRect.right, passRect.top, &marks);
                size_t chainAt = 0;
                while (block >= 0) {
                    // The marks of this block's entries (null: every entry is visited).
                    const uint64_t* marked = nullptr;
                    if (bins) {
                        constexpr size_t kWords = size_t(ov::VectorGridCellBins::kBlockPositions) / 64;
                        if (chainAt < bins->chain.size() && bins->chain[chainAt] == block) {
                            marked = marks.data() + chainAt * kWords;
                            if (std::all_of(marked, marked + kWords, [](uint64_t w) { return w == 0; })) {
                                ++chainAt;
                                block = chainAt < bins->chain.size() ? bins->chain[chainAt] : -1;
                                continue;
                            }
                        }
                        ++chainAt;
                    }
                    const int64_t* ids = nullptr;
                    const ov::VectorGridEntryBound* entryBounds = nullptr;
                    const ov::VectorGridEntryBox* boxes = nullptr;
                    int count = 0;
                    int64_t next = -1;
                    if (!grid->MapBlock(block, &windows, &ids, &count, &next, &entryBounds, &boxes)) {
                        VECTOR_GRID_BLOCK header;
                        if (!grid->ReadBlock(block, &header, b.storage, &count))
                            break;
                        ids = b.storage;
                        next = header.next > 0 ? header.next : -1;
                        entryBounds = grid->ReadBlockBounds(block, count, bounds.get()) ? bounds.get() : nullptr;
                    }
                    const bool bounded = entryBounds != nullptr;
                    if (!bounded)
                        marked = nullptr;
                    else if (bins)
                        if (const ov::VectorGridEntryBound* copy = memo->BoundCopy(block, count))
                            entryBounds = copy;
                    PassMemo::Entry* learnt = memo && bounded ? memo->Slots(block, count) : nullptr;
                    int opens = 0;
                    // The next entry at or after `from` to visit.
                    const auto visit = [marked, count](int from) {
                        if (!marked)
                            return from;
                        while (from < count) {
                            const uint64_t w = marked[from >> 6] >> (from & 63);
                            if (w)
                                return std::min(count, from + __builtin_ctzll(w));
                            from = (from | 63) + 1;
                        }
                        return count;
                    };
                    // The id, memo entry and bound of an entry a few visits ahead are asked for
                    // early: with the marks the visits skip about, so each is a line of its own
                    // (a bound of 48 bytes may span two).
                    constexpr int kScanAhead = 8;
                    const auto askEarly = [ids, entryBounds, learnt](int at) {
                        __builtin_prefetch(ids + at);
                        if (learnt)
                            __builtin_prefetch(learnt + at);
                        if (entryBounds) {
                            __builtin_prefetch(entryBounds + at);
                            __builtin_prefetch(&entryBounds[at].kind);
                        }
                    };
                    int ahead = visit(0);
                    for (int k = 0; k < kScanAhead && ahead < count; ++k, ahead = visit(ahead + 1))
                        askEarly(ahead);
                    for (int i = visit(0); i < count; i = visit(i + 1)) {
                        if (ahead < count) {
                            askEarly(ahead);
                            ahead = visit(ahead + 1);
                        }
                        const int64_t id = ids[i];
                        if (id < 0)
                            continue;
                        const PassMemo::Entry* known = learnt && learnt[i].id == id ? &learnt[i] : nullptr;
                        // An object seen before in this composition that is not active: its
                        // client rectangle decides whether it counts, its reach whether it draws.
                        // Once the count can no longer stop the descent (it already stopped at
                        // this level, or this is the last level), an object that draws nothing
                        // here needs none of the grid's tests.
                        if (known && (!anyActive || store->GetActiveMode(id) == 0)) {
                            ov::RECT meet{};
                            if (!Intersect(known->item, clip, &meet))
                                continue;
                            const bool misses = known->Misses(tile);
                            if (misses && floor == level)
                                continue;
                            if (!MayDraw(entryBounds[i], s, passRect, viewRect, *g, col, row, range))
                                continue;
                            if (misses) {
                                if (entryBounds[i].kind != OV_VECTOR_POINT && ++drawn > drawLimit)
                                    floor = level;
                                continue;
                            }
                        } else if (bounded && !MayDraw(entryBounds[i], s, passRect, viewRect, *g, col, row, range)) {
                            continue;
                        }
                        toOpen[opens++] = i;
                    }
                    for (int k = 0; k < std::min(opens, kRefAhead); ++k)
                        stream.Prefetch(ids[toOpen[k]], false);
                    for (int k = 0; k < std::min(opens, kRecordAhead); ++k)
                        stream.Prefetch(ids[toOpen[k]], true);
                    for (int k = 0; k < opens; ++k) {
                        if (k + kRefAhead < opens)
                            stream.Prefetch(ids[toOpen[k + kRefAhead]], false);
                        if (k + kRecordAhead < opens)
                            stream.Prefetch(ids[toOpen[k + kRecordAhead]], true);
                        const int i = toOpen[k];
                        const int64_t id = ids[i];
                        PassMemo::Entry* known = learnt && learnt[i].id == id ? &learnt[i] : nullptr;
                        int mode = 0;
                        Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, &mode);
                        if (!object)
                            continue;
                        ov::VectorCommon c;
                        object->GetCommon(&c);
                        if (c.kind == 0)
                            continue;
                        if (c.objectSize != 0.0 && !(c.objectSize > s))
                            continue;
                        const COV_Rect3DD& t = c.kind == OV_VECTOR_TEXT ? viewRect : passRect;
                        const COV_Rect3DD& o = c.bound;
                        if (!(t.right >= o.left && t.left <= o.right && t.bottom <= o.top && t.top >= o.bottom))
                            continue;
                        // An object met before in this composition has its client rectangle
                        // in the memo already (the same view, surface and content).
                        ov::RECT itemRect{}, meet{};
                        if (known)
                            itemRect = known->item;
                        else
                            object->GetDrawItemRect(view, dc, &itemRect, 0);
                        if (learnt) {
                            known = &learnt[i];
                            *known = PassMemo::Entry{};
                            known->id = id;
                            known->item = itemRect;
                        }
                        if (!Intersect(itemRect, clip, &meet))
                            continue;
                        if (!g->IsOwnerCell(c.kind, o, col, row, &range))
                            continue;
                        if (mode == 2) {
                            editing = id;
                            continue;
                        }
                        // The reach is learnt from the draws of an object that is not active.
                        ov::VectorDrawReach reach;
                        ReachListener listener(known && mode == 0 ? &reach : nullptr);
                        bool done = false;
                        scope.SetItem(object, c.kind == OV_VECTOR_POLYGON ? object->GetObjPolygon() : nullptr, dc,
                                      itemRect);
                        if (categories && m_categories && m_categories->GetCount() > 0) {
                            // The first category whose condition holds draws the object.
                            for (int k = 0; k < m_categories->GetCount() && !done; ++k) {
                                COV_VectorCategory* category = m_categories->Get(k);
                                if (!category || !category->Match(m_data.GetTable(), id))
                                    continue;
                                COV_StyleObject* style = category->GetStyle();
                                object->DrawStyled(view, &m_data, dc, mode, style,
                                                   static_cast<const VECTOR_DRAW_PARAMETERS*>(category->GetValues()));
                                if (style)
                                    style->Release();
                                done = true;
                            }
                        }
                        if (!done)
                            object->DrawData(view, &m_data, dc, mode);
                        scope.SetItem(nullptr, nullptr, nullptr, ov::RECT{0, 0, 0, 0});
                        if (known && mode == 0)
                            known->Learn(reach);
                        if (c.kind != OV_VECTOR_POINT && ++drawn > drawLimit)
                            floor = level;
                    }
                    block = next;
                }
            }
    }
    CVirtualMem::ReleaseWindow(&windows.ids);
    CVirtualMem::ReleaseWindow(&windows.bounds);
    CVirtualMem::ReleaseWindow(&windows.boxes);
    if (editing >= 0)
        if (Ckor_VectorObject* object = stream.GetVectorObject(editing, nullptr, nullptr))
            object->DrawData(view, &m_data, dc, 2);
    if (!suppressFrame && active && !(store->GetActiveBoundRect().IsRectNull()))
        DrawActiveFrame(view, dc);
    stream.Stop();
}

void CVectorLayer::LabelPass(Ckor_View* view, Ckor_MemoryDC* dc)
{
    if (m_labelField < 0)
        return;
    auto* map = static_cast<COrvView*>(view);
    CVectorGridIndex* grid = m_data.GetGridIndex();
    CVectorTable* table = m_data.GetTable();
    if (!grid || !table || grid->GetLevelCount() == 0)
        return;
    // The stored cells are decoded by the columns that describe them now.
    const CVectorColumns& columns = table->GetCurrentColumns();
    if (m_labelField >= columns.GetSize())
        return;
    const CVectorColumn& column = columns.At(m_labelField);
    Ckor_VectorObjectStream stream(this, 1);
    const COV_Point3DD pixel = map->GetCoordView()->GetPixelSize();
    const double s = std::max(pixel.x, pixel.y);
    const int viewLevel = std::min(m_data.GetViewLevel(pixel.x, pixel.y), grid->GetLevelCount() - 1);
    ov::RECT tile{};
    map->GetUpdateCurSubRect(&tile);
    const int tw = tile.right - tile.left, th = tile.bottom - tile.top;
    ov::RECT grown{tile.left - tw, tile.top - th, tile.right + tw, tile.bottom + th};
    ov::RECT client{};
    view->GetClientRect(&client);
    ov::RECT clip{};
    if (!Intersect(grown, client, &clip))
        return;
    COV_RectD pass;
    map->GetCoordView()->ClientToGeo(&clip, &pass);
    const COV_Rect3DD passRect(std::min(pass.left, pass.right), std::max(pass.top, pass.bottom),
                               std::max(pass.left, pass.right), std::min(pass.top, pass.bottom));
    for (int level = grid->GetLevelCount() - 1; level >= viewLevel; --level) {
        CVectorGrid* g = grid->GetLevel(level);
        const ov::GridCellRange range = g->GetCellRange(passRect);
        for (int row = range.row0; row <= range.row1; ++row)
            for (int col = range.col0; col <= range.col1; ++col) {
                int64_t block = g->GetFirstBlock(col, row);
                while (block >= 0) {
                    ov::VectorGridBlock b;
                    VECTOR_GRID_BLOCK header;
                    int count = 0;
                    if (!grid->ReadBlock(block, &header, b.storage, &count))
                        break;
                    for (int i = 0; i < count; ++i) {
                        const int64_t id = b.storage[i];
                        Ckor_VectorObject* object = id >= 0 ? stream.GetVectorObject(id, nullptr, nullptr) : nullptr;
                        if (!object)
                            continue;
                        ov::VectorCommon c;
                        object->GetCommon(&c);
                        if (c.objectSize != 0.0 && !(c.objectSize > s))
                            continue;
                        ov::RECT itemRect{}, meet{};
                        object->GetDrawItemRect(view, dc, &itemRect, 0);
                        if (!Intersect(itemRect, clip, &meet))
                            continue;
                        const void* cell = table->GetColumnValue(id, m_labelField);
                        if (!cell)
                            continue;
                        // Labels draw Windows-1251 bytes, as the objects' own texts are.
                        const std::string text = ov::Utf8ToCp1251(CVectorTable::BuildStringValue(
                            cell, column.type, column.width, column.decimals, column.GetSize()));
                        object->DrawLabel(view, dc, text.c_str(), int(text.size()), m_labelStyle);
                    }
                    block = header.next > 0 ? header.next : -1;
                }
            }
    }
    stream.Stop();
}

void CVectorLayer::DrawActiveFrame(Ckor_View* view, Ckor_MemoryDC* dc)
{
    COV_Graphics* g = dc ? dc->GetGraphics() : nullptr;
    if (!g || !GetStore())
        return;
    const ov::RECT r = ov::VectorClientRectOf(view, GetStore()->GetActiveBoundRect());
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const int e = (r.right - r.left) / 8, f = (r.bottom - r.top) / 8;
    g->save();
    g->setRenderHint(QPainter::Antialiasing, false);
    g->setPen(QPen(QColor(0x64, 0xFF, 0xC8, 0xFF), 1.0));
    g->setBrush(Qt::NoBrush);
    const int xs[3] = {r.left, cx, r.right};
    const int ys[3] = {r.top, cy, r.bottom};
    for (int yi = 0; yi < 3; ++yi)
        for (int xi = 0; xi < 3; ++xi)
            g->drawEllipse(xs[xi] - 4, ys[yi] - 4, 8, 8);
    auto side = [&](int a, int m, int b, int len, int fixed, bool horizontal) {
        const int spans[4][2] = {{a + 6, a + 6 + len}, {m - 4 - len, m - 4}, {m + 6, m + 6 + len}, {b - 4 - len, b - 4}};
        for (const auto& sp : spans) {
            if (horizontal)
                g->drawLine(sp[0], fixed, sp[1], fixed);
            else
                g->drawLine(fixed, sp[0], fixed, sp[1]);
        }
    };
    side(r.left, cx, r.right, e, r.top, true);
    side(r.left, cx, r.right, e, r.bottom, true);
    side(r.top, cy, r.bottom, f, r.left, false);
    side(r.top, cy, r.bottom, f, r.right, false);
    g->drawLine(cx - 10, cy, cx - 4, cy);
    g->drawLine(cx, cy - 10, cx, cy - 4);
    g->drawLine(cx + 4, cy, cx + 10, cy);
    g->drawLine(cx, cy + 4, cx, cy + 10);
    g->restore();
}

void CVectorLayer::DrawMoveBound(Ckor_View* view, Ckor_MemoryDC* target, COV_Point3DD shift)
{
    COV_VectorInfo* info = GetVectorInfo();
    CGeoInfo* geo = GetGeoInfoA();
    if (!info || !geo || !target)
        return;
    const int64_t existing = GetPointCount() + GetLineCount() + GetPolygonCount() + GetTextCount();
    if (existing == 0)
        return;
    if (existing <= 256) {
        Ckor_VectorObjectStream stream(this, 1);
        for (int64_t id = 0; id < info->GetObjectsCount(); ++id) {
            Ckor_VectorObject* record = stream.GetVectorObject(id, nullptr, nullptr);
            Ckor_VectorObject* copy = record ? CreateObject(record) : nullptr;
            if (!copy)
                continue;
            copy->Offest(shift);
            copy->Draw(view, target, this, 4);
            Ckor_VectorObject::DeleteObject(copy);
        }
        return;
    }
    COV_Graphics* g = target->GetGraphics();
    if (!g)
        return;
    const tagOV_MAPCOORDINATE ul = geo->GetUpperLeftCenter();
    const tagOV_MAPCOORDINATE lr = geo->GetLowerRightCenter();
    const COV_Rect3DD moved(ul.x + shift.x, ul.y + shift.y, lr.x + shift.x, lr.y + shift.y);
    const ov::RECT r = ov::VectorClientRectOf(view, moved);
    QBrush brush(QColor(0xE6, 0x46, 0xAA, 0xFF), Qt::Dense6Pattern);
    g->save();
    g->fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), QColor(0x46, 0xAA, 0xE6, 0x80));
    g->fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), brush);
    g->restore();
}

void* CVectorLayer::GetMiniature(ov::SIZE size, int* flag)
{
    if (flag)
        *flag = 1;
    const int64_t counts[4] = {GetLineCount(), GetPointCount(), GetPolygonCount(), GetTextCount()};
    int present[4];
    int k = 0;
    for (int group = 0; group < 4; ++group)
        if (counts[group] > 0)
            present[k++] = group;
    if (k == 0) {
        // The program's picture of an empty vector layer.
        QImage stock;
        if (QGuiApplication::instance())
            stock = ov::LoadResourcePicture(m_app ? m_app->GetModuleState() : nullptr, 2002).toImage();
        if (stock.isNull())
            return nullptr;
        ov::DibPicture picture = ov::DibPicture::FromQImage(stock);
        return picture.IsNull() ? nullptr : new (std::nothrow) ov::DibPicture(std::move(picture));
    }
    const int a = size.cx, b = size.cy;
    if (a < 1 || b < 1)
        return nullptr;
    Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(m_kor);
    if (!dc)
        return nullptr;
    if (dc->CreateObjectMemDC(nullptr, a, b, 32) < 0 || !dc->GetBits()) {
        Ckor_MemoryDC::DeleteObject(dc);
        return nullptr;
    }
    FillMiniatureRect(dc, ov::RECT{0, 0, a, b}, 0xC0C0C0);
    // Regions: 0 whole; 1, 2 halves; 5 to 8 quarters.
    static const int layouts[5][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 0, 0}, {5, 6, 7, 0}, {5, 6, 7, 8}};
    for (int i = 0; i < k; ++i) {
        const int group = present[i];
        const int region = layouts[k][i];
        ov::RECT r{0, 0, a, b};
        ov::POINT anchor{a / 2, b / 2};
        int g = std::min(a, b);
        switch (region) {
        case 1: r = {0, 0, a / 2, b}; anchor = {a / 4, b / 2}; g = std::min(a / 2, b); break;
        case 2: r = {a / 2, 0, a, b}; anchor = {3 * a / 4, b / 2}; g = std::min(a / 2, b); break;
        case 5: r = {0, 0, a / 2, b / 2}; anchor = {a / 4, b / 4}; g = std::min(a / 2, b / 2); break;
        case 6: r = {a / 2, 0, a, b / 2}; anchor = {3 * a / 4, b / 4}; g = std::min(a / 2, b / 2); break;
        case 7: r = {0, b / 2, a / 2, b}; anchor = {a / 4, 3 * b / 4}; g = std::min(a / 2, b / 2); break;
        case 8: r = {a / 2, b / 2, a, b}; anchor = {3 * a / 4, 3 * b / 4}; g = std::min(a / 2, b / 2); break;
        default: break;
        }
        FillMiniatureRect(dc, r, m_miniatureBack[group]);
        if (!m_miniature[group]) {
            static const int sizes[4] = {1, 10, 1, 10};
            SetMiniatureStyle(group, nullptr, 0, sizes[group]);
        }
        COV_StyleObject* style = m_miniature[group];
        if (!style)
            continue;
        switch (group) {
        case 0:
            if (COV_StyleLine* line = style->GetStyleLine()) {
                ov::POINT pts[2] = {{0, b}, {a, 0}};
                if (region == 1)
                    pts[1] = {a / 2, 0};
                else if (region == 5)
                    pts[0] = {0, b / 2}, pts[1] = {a / 2, 0};
                line->DrawPolyline(dc, pts, 2);
            }
            break;
        case 1:
            if (COV_StyleMarker* marker = style->GetStyleMarker())
                marker->Draw(dc, anchor.x, anchor.y);
            break;
        case 2:
            if (COV_StylePolygon* polygon = style->GetStylePolygon()) {
                const int m = (g - 3) / 2, x = anchor.x, y = anchor.y;
                const ov::POINT ring[5] = {{x - m, y - m}, {x, y}, {x + m, y - m}, {x + m, y + m}, {x - m, y + m}};
                VECTOR_DRAW_FRAME frame{ov::RECT{0, 0, a, b}, r, 0};
                polygon->DrawPolygon(dc, ring, 5, ring, 5, &frame);
            }
            break;
        case 3:
            if (COV_StyleText* text = style->GetStyleText())
                text->DrawText(dc, anchor.x, anchor.y, "A", 1);
            break;
        default:
            break;
        }
    }
    if (COV_Graphics* gr = dc->GetGraphics()) {
        gr->save();
        gr->setRenderHint(QPainter::Antialiasing, false);
        gr->setPen(QPen(QColor(0x60, 0x6B, 0x77), 1.0));
        gr->setBrush(Qt::NoBrush);
        gr->drawRect(0, 0, a - 1, b - 1);
        gr->restore();
    }
    ov::DibPicture picture = ov::DibPicture::FromRows(a, b, 32, dc->GetBits(), int64_t(a) * 4);
    Ckor_MemoryDC::DeleteObject(dc);
    return picture.IsNull() ? nullptr : new (std::nothrow) ov::DibPicture(std::move(picture));
}
