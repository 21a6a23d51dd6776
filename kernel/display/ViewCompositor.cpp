#include "display/ViewCompositor.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <new>
#include <thread>
#include <utility>

#ifdef __linux__
#include <sched.h>
#endif

#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/MainApp.h"
#include "context/Layers.h"
#include "context/View.h"
#include "display/Blitters.h"
#include "display/OverDraw.h"
#include "raster/DibUtils.h"

namespace {

bool SameRect(const ov::RECT& a, const ov::RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

ov::RECT ClientOf(Ckor_View* view)
{
    ov::RECT client{};
    view->GetClientRect(&client);
    return client;
}

// How far beyond its left and right edges a tile's scratch is cleared before the tile is drawn
// on it: twice the widest run Qt blends in (8 pixels with AVX2).
constexpr int kTileSeam = 16;

// The tile a thread draws ahead of the composition, while it draws it.
struct ThreadTile {
    const CViewCompositor* owner = nullptr;
    ov::RECT rect{};
    // The view's update rectangle for the thread: handed out for writing, as the view's is.
    ov::RECT update{};
    ov::POINT tile{};
    bool cancelSeen = false;
};

thread_local ThreadTile* t_tile = nullptr;

class ThreadTileScope {
public:
    explicit ThreadTileScope(ThreadTile* tile) : m_previous(std::exchange(t_tile, tile)) {}
    ~ThreadTileScope() { t_tile = m_previous; }
    ThreadTileScope(const ThreadTileScope&) = delete;
    ThreadTileScope& operator=(const ThreadTileScope&) = delete;

private:
    ThreadTile* m_previous;
};

// How many threads draw layer tiles: the processors this process may run on, at most 8 (a
// view of some million pixels has a few dozen tiles).
int TileThreadCount()
{
    static const int count = [] {
        int n = 0;
#ifdef __linux__
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0)
            n = CPU_COUNT(&set);
#endif
        if (n <= 0)
            n = static_cast<int>(std::thread::hardware_concurrency());
        return std::clamp(n, 1, 8);
    }();
    return count;
}

// Copies a rectangle (inside both) between two surfaces of the same size and depth.
void CopySurfaceRect(CMemoryDC* from, CMemoryDC* to, const ov::RECT& r)
{
    const ov::BITMAPINFOHEADER& hf = from->GetBitmapInfo()->bmiHeader;
    const ov::BITMAPINFOHEADER& ht = to->GetBitmapInfo()->bmiHeader;
    const int b = from->GetBitCount() / 8;
    const auto bytes = static_cast<size_t>(r.right - r.left + 1) * static_cast<size_t>(b);
    for (int y = r.top; y <= r.bottom; ++y)
        std::memcpy(ov::DibRowFromTop(to->GetBits(), ht, y) + int64_t{r.left} * b,
                    ov::DibRowFromTop(from->GetBits(), hf, y) + int64_t{r.left} * b, bytes);
}

// The tile threads' drawing surfaces, shared by the compositors of the process: a paint takes
// those it needs and gives them back at its end, so that the views keep as many between them as
// one paint uses, instead of so many each. Made once and never destroyed: a surface must not
// outlive the toolkit at the program's exit.
class TileScratchPool {
public:
    static TileScratchPool& Instance()
    {
        static auto* pool = new TileScratchPool;
        return *pool;
    }

    // A surface made for `kor`, of that size when one is free; nullptr when none is.
    std::unique_ptr<CMemoryDC> Take(CKOR* kor, int width, int height, int bitCount)
    {
        std::lock_guard lock(m_lock);
        auto best = m_free.end();
        for (auto it = m_free.begin(); it != m_free.end(); ++it) {
            if ((*it)->GetKor() != kor)
                continue;
            best = it;
            if ((*it)->GetWidth() == width && (*it)->GetHeight() == height && (*it)->GetBitCount() == bitCount)
                break;
        }
        if (best == m_free.end())
            return nullptr;
        std::unique_ptr<CMemoryDC> surface = std::move(*best);
        m_free.erase(best);
        return surface;
    }

    // Takes the surfaces back (emptying `surfaces`); the oldest beyond what one paint uses go.
    void Give(std::vector<std::unique_ptr<CMemoryDC>>& surfaces)
    {
        std::vector<std::unique_ptr<CMemoryDC>> gone;
        {
            std::lock_guard lock(m_lock);
            for (std::unique_ptr<CMemoryDC>& surface : surfaces)
                if (surface)
                    m_free.push_back(std::move(surface));
            while (m_free.size() > kKept) {
                gone.push_back(std::move(m_free.front()));
                m_free.erase(m_free.begin());
            }
        }
        surfaces.clear();
    }

private:
    static constexpr size_t kKept = 8;
    std::mutex m_lock;
    std::vector<std::unique_ptr<CMemoryDC>> m_free;
};

}  // namespace

// The threads beside the painting thread that draw layer tiles: they wait for a job, each runs
// it with its number (1 on), and the painting thread runs it as number 0 meanwhile.
class CTileThreads {
public:
    explicit CTileThreads(int helpers)
    {
        for (int i = 0; i < helpers; ++i)
            m_threads.emplace_back([this, i] { Serve(i + 1); });
    }
    ~CTileThreads()
    {
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    CTileThreads(const CTileThreads&) = delete;
    CTileThreads& operator=(const CTileThreads&) = delete;

    void Run(const std::function<void(int)>& job)
    {
        {
            std::lock_guard lock(m_lock);
            m_job = &job;
            m_running = static_cast<int>(m_threads.size());
            ++m_generation;
        }
        m_wake.notify_all();
        job(0);
        std::unique_lock lock(m_lock);
        m_done.wait(lock, [this] { return m_running == 0; });
        m_job = nullptr;
    }

private:
    void Serve(int number)
    {
        uint64_t seen = 0;
        std::unique_lock lock(m_lock);
        while (true) {
            m_wake.wait(lock, [this, seen] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            const std::function<void(int)>* job = m_job;
            lock.unlock();
            (*job)(number);
            lock.lock();
            if (--m_running == 0)
                m_done.notify_all();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int)>* m_job = nullptr;
    uint64_t m_generation = 0;
    int m_running = 0;
    bool m_stop = false;
};

CViewCompositor::CViewCompositor(CKOR* kor)
    : m_kor(kor)
{
    m_app = kor ? kor->GetApp() : nullptr;
    m_screen = new (std::nothrow) CMemoryDC(kor);
}

CViewCompositor::~CViewCompositor()
{
    m_tileThreads.reset();
    TileScratchPool::Instance().Give(m_tileScratch);
    DeleteBackupBitmap();
    delete m_screen;
    std::lock_guard lock(m_layersLock);
    for (CMemoryDC* surface : m_layers)
        delete surface;
    m_layers.clear();
}

void CViewCompositor::AttachScreenDC(CDC* windowDC)
{
    if (m_screen)
        m_screen->AttachDC(windowDC, this);
}

// --- Paint ---------------------------------------------------------------------------------

int CViewCompositor::Paint(CDC* dc, Ckor_View* view, const std::atomic<int>* cancel)
{
    Ckor_Document* document = view ? view->GetDocument() : nullptr;
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    if (!layers)
        return 2;
    const ov::RECT client = ClientOf(view);
    const int r = SyncLayers(dc, view);
    if (r < 0)
        return 2;
    const uint64_t pending = m_pending.load();
    // A request for the overlays that would compose the same screen is done with here.
    uint64_t overlayAsk = m_overlayAsk.load();
    if (overlayAsk && !OverlaysChangeScreen(view)) {
        m_overlayAsk.compare_exchange_strong(overlayAsk, 0);
        overlayAsk = 0;
    }
    ov::RECT update = *view->GetUpdateClientRect();
    if (view->GetZoom() != m_lastZoom || r != 0) {
        InvalidateLayer(-1);
    } else {
        // The scroll comes first whatever is pending: the surfaces must follow the origin the
        // pending marks were made for, or the layers' valid tiles would be blended at the old
        // offset.
        ScrollUpdate(dc, view);
        if (overlayAsk)
            m_screen->InvalidateAllTiles();
        if (pending) {
            if (SameRect(update, client))
                m_screen->InvalidateAllTiles();
            else
                m_screen->SetTilesInRect(client, update, 0);
        }
    }
    m_paintCancel.store(cancel);
    const int result = ComposeTiles(dc, view, layers, cancel, pending);
    m_paintCancel.store(nullptr);
    // The tile threads' surfaces, a view's size each, go back to the process's pool: an open
    // view that is not painting holds none.
    TileScratchPool::Instance().Give(m_tileScratch);
    // Only the request seen before the composition is done; a newer one stays.
    if (result == 0 && overlayAsk)
        m_overlayAsk.compare_exchange_strong(overlayAsk, 0);
    RememberScroll(view);
    return result;
}

bool CViewCompositor::OverlaysChangeScreen(Ckor_View* view)
{
    Ckor_OverDraw* overlays = view->GetOverDraw();
    return m_drawnOver.load() || m_screenHandedOut.load() || (overlays && overlays->GetCount() > 0);
}

bool CViewCompositor::IsUpToDate(Ckor_View* view)
{
    Ckor_Document* document = view ? view->GetDocument() : nullptr;
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    if (!layers || !m_screen || !m_screen->HasBitmap() || !m_layersMade || m_pending.load() != 0 ||
        view->GetZoom() != m_lastZoom)
        return false;
    if (uint64_t overlayAsk = m_overlayAsk.load()) {
        if (OverlaysChangeScreen(view))
            return false;
        // Done with as a paint would be: it would compose the same screen.
        m_overlayAsk.compare_exchange_strong(overlayAsk, 0);
    }
    const tagOV_POINT64 origin = view->GetOrigin();
    if (origin.x != m_originX.load() || origin.y != m_originY.load())
        return false;
    // The sizes that SyncLayers would give the surfaces, and the layers they are bound to.
    const ov::RECT client = ClientOf(view);
    const int width = client.right - client.left + 1;
    const int height = client.bottom - client.top + 1;
    if (m_screen->GetWidth() != width || m_screen->GetHeight() != height || m_screen->GetBitCount() != 24)
        return false;
    const int n = layers->GetNumberLayers();
    if (n != static_cast<int>(m_layers.size()))
        return false;
    for (int i = 0; i < n; ++i) {
        Ckor_Layer* layer = layers->GetLayer(i);
        const CMemoryDC* surface = m_layers[i];
        if (surface->GetBoundLayer() != layer || (layer && layer->GetRedrawAlways()) || surface->GetWidth() != width ||
            surface->GetHeight() != height || surface->GetBitCount() != 32)
            return false;
    }
    const int columns = m_screen->GetNumBlocksWidth();
    const int rows = m_screen->GetNumBlocksHeight();
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            if (!m_screen->GetTileState(column, row))
                return false;
    return true;
}

int CViewCompositor::SyncLayers(CDC* dc, Ckor_View* view)
{
    Ckor_Document* document = view ? view->GetDocument() : nullptr;
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    if (!layers || !m_screen)
        return -1;
    if (ResizeLayerMemDCs(dc, layers))
        m_screen->InvalidateAllTiles();
    BindLayerMemDCs(layers);
    const ov::RECT client = ClientOf(view);
    return SetSurfaceSize(client.right - client.left + 1, client.bottom - client.top + 1, view);
}

CMemoryDC* CViewCompositor::NewLayerSurface(CDC* dc)
{
    CKOR* kor = m_app ? m_app->GetKor() : m_kor;
    auto* surface = new CMemoryDC(kor);
    surface->AttachDC(dc, this);
    return surface;
}

int CViewCompositor::ResizeLayerMemDCs(CDC* dc, Ckor_Layers* layers)
{
    const int n = std::max(layers->GetNumberLayers(), 0);
    const int count = static_cast<int>(m_layers.size());
    if (m_layersMade && n == count)
        return 0;
    std::vector<CMemoryDC*> surfaces(static_cast<size_t>(n), nullptr);
    for (int i = 0; i < std::min(count, n); ++i)
        surfaces[i] = m_layers[i];
    for (int i = count; i < n; ++i)
        surfaces[i] = NewLayerSurface(dc);
    std::vector<CMemoryDC*> gone;
    for (int i = n; i < count; ++i)
        gone.push_back(m_layers[i]);
    {
        std::lock_guard lock(m_layersLock);
        m_layers.swap(surfaces);
        m_layersMade = true;
    }
    for (CMemoryDC* surface : gone)
        delete surface;
    return 1;
}

void CViewCompositor::BindLayerMemDCs(Ckor_Layers* layers)
{
    m_redrawAlways.store(0);
    const int n = std::min(static_cast<int>(m_layers.size()), layers->GetNumberLayers());
    const uint32_t background = m_background.load();
    for (int i = 0; i < n; ++i) {
        Ckor_Layer* layer = layers->GetLayer(i);
        CMemoryDC* surface = m_layers[i];
        surface->ResetBinding(layer);
        surface->SetKeyColour(background);
        surface->BindLayer(layer);
    }
}

void CViewCompositor::CountRedrawAlways(int flag)
{
    if (flag)
        m_redrawAlways.fetch_add(1);
}

int CViewCompositor::SetSurfaceSize(int width, int height, Ckor_View* view)
{
    Ckor_Document* document = view ? view->GetDocument() : nullptr;
    if (!document)
        return -1;
    if (document->GetApp())
        m_app = document->GetApp();
    int r = SizeLayerMemDCs(width, height, 32);
    if (r >= 0) {
        std::lock_guard lock(m_screenLock);
        r = m_screen->SetSize(width, height, 24);
        if (r != 0)
            DropWindowPicture();
    }
    return r;
}

int CViewCompositor::SizeLayerMemDCs(int width, int height, int bitCount)
{
    if (m_layers.empty())
        return 0;
    int result = -1;
    bool first = true;
    for (CMemoryDC* surface : m_layers) {
        const int r = surface->SetSize(width, height, bitCount);
        result = first ? r : std::max(result, r);
        first = false;
        if (result < 0)
            break;
    }
    return result;
}

int CViewCompositor::IsTileValid(int column, int row, int index)
{
    if (index < 0)
        return m_redrawAlways.load() > 0 ? 0 : m_screen->IsTileValid(column, row);
    CMemoryDC* surface = GetLayerMemDC(index);
    return surface ? surface->IsTileValid(column, row) : 0;
}

int CViewCompositor::ClipToLayer(Ckor_View* view, Ckor_Layer* layer, const ov::RECT& tile, ov::RECT* out)
{
    *out = tile;
    Ckor_LayerObject* object = layer->GetObjectA();
    if (!layer->GetGeoInfoA() || !object)
        return 1;
    ov::RECT extent{};
    object->GetClientExtent(view, &extent);
    out->left = std::max(tile.left, extent.left);
    out->top = std::max(tile.top, extent.top);
    out->right = std::min(tile.right, extent.right);
    out->bottom = std::min(tile.bottom, extent.bottom);
    if (out->left <= out->right && out->top <= out->bottom)
        return 1;
    *out = ov::RECT{0, 0, 0, 0};
    return 0;
}

void CViewCompositor::GetCurrentTileRect(ov::RECT* rect) const
{
    *rect = t_tile && t_tile->owner == this ? t_tile->rect : m_currentRect;
}

void CViewCompositor::GetCurrentTile(ov::POINT* tile) const
{
    *tile = t_tile && t_tile->owner == this ? t_tile->tile : m_currentTile;
}

ov::RECT* CViewCompositor::ThreadUpdateRect() const
{
    return t_tile && t_tile->owner == this ? &t_tile->update : nullptr;
}

bool CViewCompositor::IsPaintCancelled()
{
    const std::atomic<int>* cancel = m_paintCancel.load();
    if (!cancel || !cancel->load())
        return false;
    if (t_tile && t_tile->owner == this)
        t_tile->cancelSeen = true;
    else
        m_cancelSeen.store(true);
    return true;
}

int CViewCompositor::DrawLayerTilesAhead(Ckor_View* view, Ckor_Layers* layers, const std::atomic<int>* cancel)
{
    const int asked = m_tileThreadsAsked.load();
    const int threads = asked > 0 ? asked : TileThreadCount();
    if (threads < 2 || view->IsPrinting())
        return 0;
    const ov::RECT client = ClientOf(view);
    const int columns = m_screen->GetNumBlocksWidth();
    const int rows = m_screen->GetNumBlocksHeight();
    const int n = layers->GetNumberLayers();
    for (int i = 0; i < n; ++i) {
        Ckor_Layer* layer = layers->GetLayer(i);
        CMemoryDC* s = GetLayerMemDC(i);
        if (!layer || !s || !s->HasBitmap() || s->GetRedrawAlways() || !layers->IsLayerVisible(i))
            continue;
        auto* concurrent = dynamic_cast<COV_ConcurrentTileDraw*>(layer->GetObjectA());
        if (!concurrent || !concurrent->DrawsTilesConcurrently(view))
            continue;
        // Only a layer whose every tile is to be drawn again: drawn one after another, a tile's
        // drawing may touch its neighbours' pixels, which their own drawing then clears, while
        // drawn apart it leaves them alone.
        bool allInvalid = s->GetNumBlocksWidth() == columns && s->GetNumBlocksHeight() == rows;
        std::vector<std::pair<ov::POINT, ov::RECT>> tiles;
        for (int row = 0; row < rows && allInvalid; ++row)
            for (int column = 0; column < columns && allInvalid; ++column) {
                if (s->GetTileState(column, row)) {
                    allInvalid = false;
                    break;
                }
                const ov::RECT tile = m_screen->GetTileRect(column, row, client);
                ov::RECT clip;
                if (!IsTileValid(column, row, -1) && ClipToLayer(view, layer, tile, &clip))
                    tiles.emplace_back(ov::POINT{column, row}, tile);
            }
        if (!allInvalid || tiles.size() < 2)
            continue;
        const int used = std::min(threads, static_cast<int>(tiles.size()));
        if (m_tileThreadCount < threads) {
            m_tileThreads.reset();
            m_tileThreads = std::make_unique<CTileThreads>(threads - 1);
            m_tileThreadCount = threads;
        }
        bool made = true;
        for (int k = 0; k < used && made; ++k)
            made = TileScratch(static_cast<size_t>(k), s) != nullptr;
        if (!made)
            return 0;
        // Each thread takes the tiles of a run of its own, column by column, so that what its
        // layer learns about the objects around one tile serves the next ones; a thread done
        // with its run helps the others through theirs.
        std::stable_sort(tiles.begin(), tiles.end(),
                         [](const auto& a, const auto& b) { return a.first.x < b.first.x; });
        struct Run {
            std::atomic<size_t> next{0};
            size_t end = 0;
        };
        const auto runs = std::make_unique<Run[]>(static_cast<size_t>(used));
        const size_t share = (tiles.size() + static_cast<size_t>(used) - 1) / static_cast<size_t>(used);
        for (size_t k = 0; k < static_cast<size_t>(used); ++k) {
            runs[k].next = std::min(k * share, tiles.size());
            runs[k].end = std::min((k + 1) * share, tiles.size());
        }
        const std::function<void(int)> job = [&](int worker) {
            if (worker >= used)
                return;
            CMemoryDC* scratch = m_tileScratch[static_cast<size_t>(worker)].get();
            for (int r = 0; r < used; ++r) {
                Run& run = runs[static_cast<size_t>((worker + r) % used)];
                while (!(cancel && cancel->load())) {
                    const size_t k = run.next.fetch_add(1);
                    if (k >= run.end)
                        break;
                    if (!DrawTileAhead(view, layer, s, scratch, tiles[k].first.x, tiles[k].first.y, tiles[k].second))
                        return;
                }
            }
        };
        m_tileThreads->Run(job);
        if (cancel && cancel->load())
            return 1;
    }
    return 0;
}

CMemoryDC* CViewCompositor::TileScratch(size_t k, const CMemoryDC* like)
{
    if (m_tileScratch.size() <= k)
        m_tileScratch.resize(k + 1);
    std::unique_ptr<CMemoryDC>& scratch = m_tileScratch[k];
    if (!scratch) {
        CKOR* kor = m_app ? m_app->GetKor() : m_kor;
        scratch = TileScratchPool::Instance().Take(kor, like->GetWidth(), like->GetHeight(), like->GetBitCount());
        if (!scratch) {
            scratch.reset(new (std::nothrow) CMemoryDC(kor));
            if (scratch)
                scratch->AttachDC(m_screen->GetPtrDC(), nullptr);
        }
    }
    const bool made = scratch && scratch->SetSize(like->GetWidth(), like->GetHeight(), like->GetBitCount()) >= 0 &&
                      scratch->HasBitmap();
    return made ? scratch.get() : nullptr;
}

bool CViewCompositor::DrawTileAhead(Ckor_View* view, Ckor_Layer* layer, CMemoryDC* s, CMemoryDC* scratch, int column,
                                    int row, const ov::RECT& tile)
{
    ThreadTile mine;
    mine.owner = this;
    mine.rect = tile;
    mine.update = tile;
    mine.tile = ov::POINT{column, row};
    ThreadTileScope scope(&mine);
    const uint64_t ticket = s->BeginTile(column, row);
    // Cleared as the layer's surface clears a tile before its drawing, and a seam beside its
    // left and right edges too: Qt blends into a surface of straight (not premultiplied) alpha
    // in runs of up to 8 pixels that start where the drawn span starts, and rounds the opaque
    // pixels of a run otherwise when another pixel of the run is not opaque. A run across the
    // tile's edge would make the tile's pixels depend on what the tiles drawn on this scratch
    // before left beside it (which tiles a thread drew first, or what the scratch held).
    const uint32_t key = s->GetRGBOpacity();
    const ov::RECT cleared{tile.left - kTileSeam, tile.top, tile.right + kTileSeam, tile.bottom};
    scratch->FillColor(&cleared, &key);
    static_cast<CLayer*>(layer)->Draw(view, scratch);
    if (mine.cancelSeen)
        return false;
    CopySurfaceRect(scratch, s, tile);
    s->FinishTile(column, row, ticket);
    return true;
}

int CViewCompositor::ComposeTiles(CDC* dc, Ckor_View* view, Ckor_Layers* layers, const std::atomic<int>* cancel,
                                  uint64_t pendingSeen)
{
    m_compositions.fetch_add(1);
    const int n = layers->GetNumberLayers();
    const ov::RECT client = ClientOf(view);
    ov::RECT* update = view->GetUpdateClientRect();
    m_savedUpdate = *update;
    if (DrawLayerTilesAhead(view, layers, cancel)) {
        *update = m_savedUpdate;
        return 1;
    }
    const int columns = m_screen->GetNumBlocksWidth();
    const int rows = m_screen->GetNumBlocksHeight();
    auto* overlays = static_cast<COverDraw*>(view->GetOverDraw());
    // Whether every tile is composed here from the layers alone.
    int plainTiles = 0;
    // Per layer, whether its tiles are drawn apart from its surface (asked once, on need): its
    // drawing of a tile reaches past the tile, into tiles already drawn and blended, which must
    // keep their own drawing for a later composition from the layers' surfaces.
    std::vector<signed char> drawnApart(static_cast<size_t>(std::max(n, 0)), -1);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            m_currentTile = ov::POINT{column, row};
            const ov::RECT tile = m_screen->GetTileRect(column, row, client);
            m_currentRect = tile;
            *update = tile;
            if (IsTileValid(column, row, -1))
                continue;
            const uint64_t screenTicket = m_screen->BeginTile(column, row);
            const uint32_t background = m_background.load();
            {
                std::lock_guard lock(m_screenLock);
                m_screen->FillColor(&tile, &background);
            }
            for (int i = 0; i < n; ++i) {
                Ckor_Layer* layer = layers->GetLayer(i);
                CMemoryDC* s = GetLayerMemDC(i);
                ov::RECT clip;
                if (!layer || !s || !s->HasBitmap() || !layers->IsLayerVisible(i) ||
                    !ClipToLayer(view, layer, tile, &clip))
                    continue;
                const uint32_t key = s->GetRGBOpacity();
                if (!IsTileValid(column, row, i)) {
                    signed char& apart = drawnApart[static_cast<size_t>(i)];
                    if (apart < 0) {
                        auto* concurrent = dynamic_cast<COV_ConcurrentTileDraw*>(layer->GetObjectA());
                        apart = concurrent && !s->GetRedrawAlways() && concurrent->DrawsTilesApart(view);
                    }
                    CMemoryDC* scratch = apart ? TileScratch(0, s) : nullptr;
                    bool drawn = true;
                    if (scratch) {
                        drawn = DrawTileAhead(view, layer, s, scratch, column, row, tile);
                    } else {
                        const uint64_t ticket = s->BeginTile(column, row);
                        s->FillColor(&tile, nullptr);
                        m_cancelSeen.store(false);
                        static_cast<CLayer*>(layer)->Draw(view, s);
                        drawn = !m_cancelSeen.load();
                        if (drawn)
                            s->FinishTile(column, row, ticket);
                    }
                    if (!drawn) {
                        // The layer stopped inside the tile: the layer's and the screen's tile
                        // stay invalid, and the window keeps what it showed.
                        *update = m_savedUpdate;
                        return 1;
                    }
                }
                if (s->IsKeyColourOn())
                    s->ApplyKeyColour(&tile, nullptr);
                CMemoryDC* source = s->ApplyMask(tile.left, tile.top, tile.right, tile.bottom);
                std::lock_guard lock(m_screenLock);
                BlendLayerTile(source, clip, s->GetBlendMode(), s->GetOpacity(), s->IsAlphaEnable() ? nullptr : &key);
            }
            bool drawnOver = false;
            if (overlays) {
                std::lock_guard lock(m_screenLock);
                drawnOver = overlays->GetCount() > 0;
                overlays->Draw(view, m_screen);
            }
            if (drawnOver || view->IsPrinting())
                m_drawnOver.store(true);
            else
                ++plainTiles;
            if (view->IsPrinting()) {
                Ckor_MainColorProfile* profile = ov::MainColorProfileOf(m_app);
                if (profile && profile->IsColorManagment())
                    ApplyPrinterProfile(dc, tile);
                std::lock_guard lock(m_screenLock);
                DropWindowPicture();
            } else {
                {
                    // An overlay callback may draw outside the tile in hand.
                    std::lock_guard lock(m_screenLock);
                    if (drawnOver)
                        DropWindowPicture();
                    else
                        KeepWindowRect(tile);
                }
                BlitToWindow(dc, tile);
            }
            m_screen->FinishTile(column, row, screenTicket);
            m_composedTiles.fetch_add(1);
            if (cancel && cancel->load()) {
                *update = m_savedUpdate;
                return 1;
            }
        }
    }
    *update = m_savedUpdate;
    if (plainTiles == rows * columns)
        m_drawnOver.store(false);
    // Only the invalidations seen before the composition are done; a newer one stays pending.
    uint64_t expected = pendingSeen;
    m_pending.compare_exchange_strong(expected, 0);
    m_lastZoom = view->GetZoom();
    return 0;
}

void CViewCompositor::BlendLayerTile(CMemoryDC* source, const ov::RECT& clip, int mode, int opacity,
                                     const uint32_t* key)
{
    const int x = clip.left;
    const int y = clip.top;
    const int w = clip.right - clip.left + 1;
    const int h = clip.bottom - clip.top + 1;
    const auto m = static_cast<uint32_t>(mode);
    const auto o = static_cast<unsigned char>(std::clamp(opacity, 0, 255));
    if (key)
        OVStretchVector(m_screen->GetBitmapInfo(), m_screen->GetBits(), x, y, w, h, x, y, w, h,
                        source->GetBitmapInfo(), source->GetBits(), m, o, *key);
    else
        OVStretchDIB(m_screen->GetBitmapInfo(), m_screen->GetBits(), x, y, w, h, x, y, w, h, source->GetBitmapInfo(),
                     source->GetBits(), m, o);
}

void CViewCompositor::BlitToWindow(CDC* dc, const ov::RECT& rect)
{
    if (!dc || !m_screen)
        return;
    const int64_t w = std::abs(int64_t{rect.right} - rect.left) + 1;
    const int64_t h = std::abs(int64_t{rect.bottom} - rect.top) + 1;
    BitBlt(dc, rect.left, rect.top, static_cast<int>(std::min<int64_t>(w, INT32_MAX)),
           static_cast<int>(std::min<int64_t>(h, INT32_MAX)), m_screen->GetPtrDC(), rect.left, rect.top, ov::SRCCOPY);
}

void CViewCompositor::ApplyPrinterProfile(CDC* dc, const ov::RECT& rect)
{
    Ckor_MainColorProfile* main = ov::MainColorProfileOf(m_app);
    HPROFILE display = main ? main->GetDisplayProfile() : nullptr;
    const std::string file = dc ? dc->GetICMProfile() : std::string();
    if (!display || file.empty())
        return;
    HPROFILE printer = cmsOpenProfileFromFile(file.c_str(), "r");
    if (!printer)
        return;
    // Best mode: the high-resolution grid.
    std::unique_ptr<COV_ColorTransform> transform =
        COV_ColorTransform::Create(display, printer, INTENT_PERCEPTUAL, 3);
    if (transform)
        m_screen->TransformToProfile(transform.get(), &rect);
    cmsCloseProfile(printer);
}

void CViewCompositor::RememberScroll(Ckor_View* view)
{
    const tagOV_POINT64 origin = view->GetOrigin();
    m_originY.store(origin.y);
    m_originX.store(origin.x);
}

// --- Invalidation --------------------------------------------------------------------------

void CViewCompositor::InvalidateRect(Ckor_View* view, const ov::RECT* rect, int layersChanged, int index)
{
    const ov::RECT client = ClientOf(view);
    const ov::RECT r = rect ? *rect : client;
    const bool all = SameRect(r, client);
    if (layersChanged && index < -1 && all) {
        m_overlayAsk.store(m_overlayAsks.fetch_add(1) + 1);
        return;
    }
    if (layersChanged)
        m_pending.store(m_invalidations.fetch_add(1) + 1);
    if (layersChanged) {
        if (all) {
            InvalidateLayer(index);
        } else {
            if (m_screen)
                m_screen->SetTilesInRect(client, r, 0);
            InvalidateLayerTilesInRect(r, index);
        }
    } else if (index >= 0 && m_screen) {
        if (all)
            m_screen->InvalidateAllTiles();
        else
            m_screen->SetTilesInRect(client, r, 0);
    }
}

void CViewCompositor::InvalidateLayer(int index)
{
    std::lock_guard lock(m_layersLock);
    const int k = std::min(index, static_cast<int>(m_layers.size()) - 1);
    // Only a change of every layer starts the scroll measurement over; the other layers'
    // valid tiles must still follow the next scroll.
    if (k == -1) {
        m_originY.store(kNoOrigin);
        m_originX.store(kNoOrigin);
    }
    if (m_screen)
        m_screen->InvalidateAllTiles();
    if (k == -1)
        for (CMemoryDC* surface : m_layers)
            surface->InvalidateAllTiles();
    else if (k >= 0)
        m_layers[k]->InvalidateAllTiles();
}

void CViewCompositor::InvalidateLayerTiles(int index)
{
    std::lock_guard lock(m_layersLock);
    const int k = std::min(index, static_cast<int>(m_layers.size()) - 1);
    if (k == -1)
        for (CMemoryDC* surface : m_layers)
            surface->InvalidateAllTiles();
    else if (k >= 0)
        m_layers[k]->InvalidateAllTiles();
}

void CViewCompositor::InvalidateLayerTilesInRect(const ov::RECT& rect, int index)
{
    std::lock_guard lock(m_layersLock);
    const int k = std::min(index, static_cast<int>(m_layers.size()) - 1);
    const ov::RECT none{};
    if (k == -1)
        for (CMemoryDC* surface : m_layers)
            surface->SetTilesInRect(none, rect, 0);
    else if (k >= 0)
        m_layers[k]->SetTilesInRect(none, rect, 0);
}

int CViewCompositor::RefreshForView(Ckor_View* view)
{
    if (!view)
        return 0;
    // A paint worker may be between its paint-enabled test and its drawing lock: the surfaces
    // change only while painting is disabled.
    view->DisablePaint(0);
    int result = 0;
    Ckor_Document* document = view->GetDocument();
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    if (layers && layers->GetNumberLayers() > static_cast<int>(m_layers.size()) && m_screen) {
        SyncLayers(m_screen->GetPtrDC(), view);
        result = 1;
    }
    view->EnablePaint();
    return result;
}

// --- Surfaces ------------------------------------------------------------------------------

CDC* CViewCompositor::GetScreenDC()
{
    m_screenHandedOut.store(true);
    return m_screen ? m_screen->GetPtrDC() : nullptr;
}

unsigned char* CViewCompositor::GetScreenBits()
{
    m_screenHandedOut.store(true);
    return m_screen ? m_screen->GetBits() : nullptr;
}

ov::BITMAPINFO* CViewCompositor::GetScreenBitmapInfo() { return m_screen ? m_screen->GetBitmapInfo() : nullptr; }

int CViewCompositor::GetScreenMemBitmap(ov::BITMAPINFO*& info, unsigned char*& bits)
{
    if (!m_screen || !m_screen->GetBits())
        return 0;
    m_screenHandedOut.store(true);
    info = m_screen->GetBitmapInfo();
    bits = m_screen->GetBits();
    return 1;
}

CMemoryDC* CViewCompositor::GetLayerMemDC(int index) const
{
    return index >= 0 && index < static_cast<int>(m_layers.size()) ? m_layers[index] : nullptr;
}

CDC* CViewCompositor::GetLayerDC(int index) const
{
    CMemoryDC* surface = GetLayerMemDC(index);
    return surface ? surface->GetPtrDC() : nullptr;
}

void CViewCompositor::BackupScreen()
{
    if (!m_screen || !m_screen->GetPtrDC()->GetSafeHdc() || !m_screen->HasBitmap())
        return;
    m_backup.reset();
    auto backup = std::make_unique<CMemoryDC>(m_kor);
    backup->AttachDC(m_screen->GetPtrDC(), nullptr);
    if (backup->SetSize(m_screen->GetWidth(), m_screen->GetHeight(), m_screen->GetBitCount()) < 0)
        return;
    std::lock_guard lock(m_screenLock);
    BitBlt(backup->GetPtrDC(), 0, 0, m_screen->GetWidth(), m_screen->GetHeight(), m_screen->GetPtrDC(), 0, 0,
           ov::SRCCOPY);
    m_backup = std::move(backup);
}

void CViewCompositor::RestoreScreen()
{
    if (!m_backup || !m_screen)
        return;
    std::lock_guard lock(m_screenLock);
    BitBlt(m_screen->GetPtrDC(), 0, 0, m_backup->GetWidth(), m_backup->GetHeight(), m_backup->GetPtrDC(), 0, 0,
           ov::SRCCOPY);
    m_drawnOver.store(true);
    DropWindowPicture();
}

void CViewCompositor::DeleteBackupBitmap() { m_backup.reset(); }

void CViewCompositor::UprightRect(const QRect& r, QImage* to, const QPoint& at) const
{
    const ov::BITMAPINFOHEADER& header = m_screen->GetBitmapInfo()->bmiHeader;
    for (int y = 0; y < r.height(); ++y) {
        const uint8_t* src = ov::DibRowFromTop(m_screen->GetBits(), header, r.y() + y) + r.x() * 3;
        auto* dst = reinterpret_cast<QRgb*>(to->scanLine(at.y() + y)) + at.x();
        // A DIB pixel's bytes (blue, green, red) are a QRgb's low three bytes in memory.
        if constexpr (std::endian::native == std::endian::little) {
            ov::BgrToOpaqueWords(src, r.width(), dst);
        } else {
            for (int x = 0; x < r.width(); ++x, src += 3)
                dst[x] = qRgb(src[2], src[1], src[0]);
        }
    }
}

bool CViewCompositor::WindowPictureUsable() const
{
    return m_windowValid && m_screen && m_screen->HasBitmap() && m_window.width() == m_screen->GetWidth() &&
           m_window.height() == m_screen->GetHeight();
}

template <typename Piece>
void CViewCompositor::ForWindowPieces(const QRect& r, Piece piece) const
{
    // Where the rectangle's columns and rows lie in the picture: from the origin on, the part
    // past the picture's edge from its start.
    const int w = m_window.width();
    const int h = m_window.height();
    const int x = (r.x() + m_windowOrigin.x()) % w;
    const int y = (r.y() + m_windowOrigin.y()) % h;
    const int left = std::min(r.width(), w - x);
    const int top = std::min(r.height(), h - y);
    piece(QRect(r.x(), r.y(), left, top), QPoint(x, y));
    if (left < r.width())
        piece(QRect(r.x() + left, r.y(), r.width() - left, top), QPoint(0, y));
    if (top < r.height()) {
        piece(QRect(r.x(), r.y() + top, left, r.height() - top), QPoint(x, 0));
        if (left < r.width())
            piece(QRect(r.x() + left, r.y() + top, r.width() - left, r.height() - top), QPoint(0, 0));
    }
}

void CViewCompositor::KeepWindowRect(const ov::RECT& rect)
{
    if (!WindowPictureUsable())
        return;
    const QRect r = QRect(QPoint(rect.left, rect.top), QPoint(rect.right, rect.bottom))
                        .normalized()
                        .intersected(QRect(0, 0, m_window.width(), m_window.height()));
    if (!r.isEmpty()) {
        ForWindowPieces(r, [this](const QRect& piece, const QPoint& stored) { UprightRect(piece, &m_window, stored); });
        m_windowChanged += r;
    }
}

void CViewCompositor::DropWindowPicture()
{
    m_windowValid = false;
    m_windowAllChanged = true;
}

bool CViewCompositor::TakeWindowChanges(const QSize& client, QPoint* shift, QRegion* changed)
{
    std::lock_guard lock(m_screenLock);
    const bool followed = !m_windowAllChanged && !m_windowAhead && !m_screenHandedOut.load() &&
                          WindowPictureUsable() && m_window.width() >= client.width() &&
                          m_window.height() >= client.height();
    if (followed) {
        *shift = m_windowShift;
        *changed = m_windowChanged;
    }
    // Told or not, the window is brought up to the picture now: what changes next is new.
    m_windowAllChanged = false;
    m_windowAhead = false;
    m_windowShift = QPoint();
    m_windowChanged = QRegion();
    return followed;
}

bool CViewCompositor::WindowShowsPicture()
{
    std::lock_guard lock(m_screenLock);
    return !m_windowAllChanged && !m_windowAhead && !m_screenHandedOut.load() && WindowPictureUsable() &&
           m_windowShift.isNull() && m_windowChanged.isEmpty();
}

void CViewCompositor::ScrollWindowPicture(const VIEW_SCROLL_INFO& info)
{
    if (info.count == 0 || !WindowPictureUsable())
        return;
    const QRect bounds(0, 0, m_window.width(), m_window.height());
    const bool shifted = info.shifted.left != 0 || info.shifted.top != 0 || info.shifted.right != 0 ||
                         info.shifted.bottom != 0;
    if (shifted && info.dx > -bounds.width() && info.dx < bounds.width() && info.dy > -bounds.height() &&
        info.dy < bounds.height()) {
        // The kept part shows the pixels that were (dx, dy) up and to the left of it, as on the
        // screen surface: the picture's origin moves the other way instead of its pixels. The
        // rest of the picture is the uncovered strips, turned upright below.
        const int dx = static_cast<int>(info.dx);
        const int dy = static_cast<int>(info.dy);
        m_windowOrigin.setX(((m_windowOrigin.x() - dx) % bounds.width() + bounds.width()) % bounds.width());
        m_windowOrigin.setY(((m_windowOrigin.y() - dy) % bounds.height() + bounds.height()) % bounds.height());
        // What the window still has to be told moves with the pixels; what moved out of the
        // picture is gone with them.
        m_windowShift += QPoint(dx, dy);
        m_windowChanged.translate(dx, dy);
        m_windowChanged &= bounds;
    } else {
        m_windowAllChanged = true;
    }
    for (int i = 0; i < info.count && i < 2; ++i)
        KeepWindowRect(info.exposed[i]);
}

QRect CViewCompositor::CopyToWindow(QPainter* painter, const QRect& exposed, const QSize& window)
{
    if (!painter)
        return {};
    std::lock_guard lock(m_screenLock);
    if (!m_screen || !m_screen->HasBitmap())
        return {};
    const int w = m_screen->GetWidth();
    const int h = m_screen->GetHeight();
    const QRect r = exposed.intersected(QRect(0, 0, w, h));
    if (r.isEmpty())
        return {};
    if (m_screenHandedOut.load()) {
        // Others may draw into the surface at any time: the band is turned upright here, at
        // every paint. (Into 32-bit pixels here: Qt would otherwise convert it on its own
        // worker threads, which the window's thread need not share with anybody.)
        QImage band(r.width(), r.height(), QImage::Format_RGB32);
        UprightRect(r, &band, QPoint(0, 0));
        painter->drawImage(r.topLeft(), band);
        return r;
    }
    if (!WindowPictureUsable()) {
        if (m_window.width() != w || m_window.height() != h)
            m_window = QImage(w, h, QImage::Format_RGB32);
        if (m_window.isNull())
            return {};
        UprightRect(QRect(0, 0, w, h), &m_window, QPoint(0, 0));
        m_windowOrigin = QPoint();
        m_windowValid = true;
        m_windowAllChanged = true;
    }
    ForWindowPieces(r, [this, painter](const QRect& piece, const QPoint& stored) {
        painter->drawImage(piece.topLeft(), m_window, QRect(stored, piece.size()));
    });
    const QSize shown = window.isValid() ? window.boundedTo(QSize(w, h)) : QSize(w, h);
    if (r.contains(QRect(QPoint(0, 0), shown))) {
        // The window shows the whole picture as it is now.
        m_windowAllChanged = false;
        m_windowAhead = false;
        m_windowShift = QPoint();
        m_windowChanged = QRegion();
    } else if (m_windowAllChanged || !m_windowShift.isNull() || !m_windowChanged.isEmpty()) {
        // Part of the window shows a newer picture than the rest: only a whole copy makes it
        // one picture again.
        m_windowAhead = true;
    }
    return r;
}
