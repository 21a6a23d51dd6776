#pragma once
// Drawing a raster layer into a view: the pyramid level a view shows, the visible part of the
// layer, and the display tiles (one device-independent bitmap per block) that are rendered on a
// pool of worker threads and stretched into the layer's memory device context.
//
// The view and the memory device context belong to higher folders; the drawing reaches them
// through the small interfaces declared here (ov::RasterView, ov::DrawSurface), which the
// program's views implement and tests fake. The blit of one tile uses the kernel's blitters and
// is compiled with them (kernel/display).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Rect.h"
#include "platform/Dib.h"

class CDrawRaster;
class CGeoInfo;
class CRasterChif;
class Ckor_MemoryDC;
class Ckor_View;

namespace ov {

// The bottom-up bitmap that tiles are blitted into (a layer memory device context's DIB).
struct DrawSurface {
    BITMAPINFO* info = nullptr;
    unsigned char* bits = nullptr;
};

// What drawing a raster layer and its previews need of a view.
class RasterView {
public:
    virtual ~RasterView() = default;
    // 1 = one document pixel per screen pixel, below 1 zoomed out.
    virtual double GetZoom() = 0;
    // The client rectangle being repainted; all four 0 mean the whole client area.
    virtual RECT GetUpdateClientRect() = 0;
    virtual RECT GetClientRect() = 0;
    // The document's georeference; null without a document.
    virtual CGeoInfo* GetDocumentGeoInfo() = 0;
    // The whole client area, and a client rectangle, as geographic rectangles (x0, y0, x1, y1 with
    // y upward, not normalised).
    virtual COV_RectD ClientToGeo() = 0;
    virtual COV_RectD ClientToGeo(const RECT& client) = 0;
    // The inclusive client rectangle that whole layer pixels of a geographic rectangle cover.
    virtual COV_Rect64 GeoRectToClientSq(const COV_RectD& geo, const tagPARE* pixelSize, CGeoInfo* layerGeo) = 0;
    // A value taken at the start of every paint that no other paint, of this view or another
    // one, shares: the layer's converted tiles are kept for one paint only.
    virtual uint32_t GetPaintGeneration() = 0;
    // Non-zero once the paint that draws now is to stop: the blocks not yet drawn are left.
    virtual int IsDrawCancel() { return 0; }
    // A geographic rectangle as a client rectangle (rounded, right and bottom inclusive), and the
    // view's pixel size in map units; false when the view cannot say.
    virtual bool GeoRectToClient(const COV_RectD& geo, RECT* client)
    {
        (void)geo;
        (void)client;
        return false;
    }
    virtual bool GetViewPixelSize(double* width, double* height)
    {
        (void)width;
        (void)height;
        return false;
    }

    // ---- what previews use
    virtual int HasWindow() = 0;
    virtual void RedrawView(const RECT* rect, int flag, int layer) = 0;
    virtual void InvalidateView(const RECT* rect, int flag, int layer) = 0;
    virtual void DisablePaint(int wait) = 0;
    virtual void EnablePaint() = 0;
    // The view's state value (4: shown and ready).
    virtual int GetState() = 0;
    // The index of the layer in the view's layer list; -1 when the view has none.
    virtual int GetLayerNum(CRasterChif* layer) = 0;
};

// How a layer's Draw (Ckor_View*, Ckor_MemoryDC*) finds these interfaces: the views install
// the two conversions. Until they do, a layer draws nothing through that entry.
using RasterViewOf = RasterView* (*)(Ckor_View* view);
using DrawSurfaceOf = bool (*)(Ckor_MemoryDC* dc, DrawSurface* out);
void SetRasterDrawLinks(RasterViewOf view, DrawSurfaceOf surface);
RasterView* RasterViewFor(Ckor_View* view);
bool DrawSurfaceFor(Ckor_MemoryDC* dc, DrawSurface* out);

// Worker count for a processor count the system reports: at least 1, at most 16.
int RenderThreadCount(unsigned reported);
constexpr int kMaxRenderThreads = 16;
// The height of a view's screen tiles; the edge-column cache holds two of them.
constexpr int kScreenTileHeight = 256;

}  // namespace ov

// A device-independent bitmap in one buffer: a 40-byte header, then the pixel rows bottom-up.
class CDibBase {
public:
    CDibBase() = default;
    virtual ~CDibBase();
    CDibBase(const CDibBase&) = delete;
    CDibBase& operator=(const CDibBase&) = delete;

    // Keeps the buffer when the header already has this size; else sizes it for the rows plus
    // 1,068 bytes. 1, or 0 when it cannot be allocated.
    int Create(int width, int height, int bitCount, int alpha);
    // Moves the content by (dx, dy) pixels, rows counted in buffer order; what the move
    // uncovers keeps its old values (DibUtils.cpp).
    void ShiftContent(int dx, int dy);

    ov::BITMAPINFO* Info() const { return reinterpret_cast<ov::BITMAPINFO*>(m_header); }
    ov::BITMAPINFOHEADER* Header() const { return m_header; }
    unsigned char* Bits() const { return m_bits; }
    int BytesPerPixel() const { return m_bytesPerPixel; }
    int Stride() const { return m_stride; }
    size_t AllocatedSize() const { return m_allocated; }

protected:
    std::unique_ptr<unsigned char[]> m_buffer;
    size_t m_allocated = 0;
    int m_bytesPerPixel = 3;
    int m_stride = 0;
    ov::BITMAPINFOHEADER* m_header = nullptr;
    unsigned char* m_bits = nullptr;
};

// One display tile: the bitmap of one block at one level.
class CDib : public CDibBase {
public:
    // A tile of the renderer's tile size and colour mode. 1, or 0 without memory.
    int Init(CDrawRaster* renderer);
    // Rebuilds the tile from the layer's blocks; thread -1 uses thread 0's work buffer.
    void Render(int64_t column, int64_t row, int level, CRasterChif* raster, int thread);
    // Stretches the tile into the surface where the view puts the tile's rectangle. Compiled
    // with the blitters.
    void BlitToMemoryDC(ov::RasterView* view, ov::DrawSurface* surface);

    void MarkEmpty() { m_column = m_row = -1000; }
    int64_t Column() const { return m_column; }
    int64_t Row() const { return m_row; }
    // x of the first column, y of the first row, x of the last column, y of the last row (pixel
    // centres in the layer's georeference).
    const COV_RectD& GeoRect() const { return m_geo; }
    void SetGeoRect(const COV_RectD& geo) { m_geo = geo; }

private:
    void RenderGrey(CRasterChif* raster, int level, int w, int h, unsigned char* work);
    void RenderRgb(CRasterChif* raster, int level, int w, int h, unsigned char* work);
    void RenderConverted(CRasterChif* raster, int mode, int level, int w, int h, unsigned char* work);
    void RenderAlpha(CRasterChif* raster, int level, int w, int h, unsigned char* work);
    // The byte each value of a byte band shows as in a channel: the draw's own look-up when it
    // made one for that band, else one made here into `local`.
    const uint8_t* ChannelBytes(CRasterChif* raster, int channel, int band, uint8_t* local) const;
    // Tile row of block row i (rows are bottom-up).
    unsigned char* TileRow(int h, int i) const { return m_bits + static_cast<size_t>(h - 1 - i) * m_stride; }

    int64_t m_column = -1000;
    int64_t m_row = -1000;
    COV_RectD m_geo;
    CDrawRaster* m_renderer = nullptr;
    int m_alphaBand = -1;
};

// The drawing object of one raster layer, with its tile renderer and worker pool. A view's
// drawing thread may still be inside Draw or DrawBlocks when the owner destroys the object on
// another thread: the destructor stops that draw between blocks and waits for it to return.
// The owner must not start a call once the destructor has returned.
class CDrawRaster {
public:
    explicit CDrawRaster(CRasterChif* owner);
    virtual ~CDrawRaster();
    CDrawRaster(const CDrawRaster&) = delete;
    CDrawRaster& operator=(const CDrawRaster&) = delete;

    // Draws the visible part of the layer into the surface (null: compute and render only).
    void Draw(ov::RasterView* view, ov::DrawSurface* surface);
    // The level the view shows of the layer; the level's pixel size (unit of the document's
    // projection) into `pixelSize` when given.
    int GetActivePyramid(ov::RasterView* view, double* pixelSize);
    void GetDrawRect(COV_Rect64* out) const { *out = m_drawRect; }
    const COV_RectD& GetVisibleRect() const { return m_visible; }
    const double* GetLevelPixelSize() const { return m_levelPixel; }

    // Renders, and blits when a surface is given, every block the pixel rectangle touches.
    void DrawBlocks(CRasterChif* raster, const COV_Rect64& pixels, ov::RasterView* view, ov::DrawSurface* surface);
    CDib* GetTile(int64_t column, int64_t row, int thread);
    int InitTiles(CRasterChif* raster);

    // Workers a draw uses (1..16); the system's processor count by default.
    void SetThreadCount(int count);
    int GetThreadCount() const { return m_threadCount; }
    // The least work a draw hands to the workers, in pixels of a layer shown as it is (byte bands
    // through their tables, no colour profile); a pixel of any other kind counts as
    // kCostlyPixel of them. A smaller draw, a screen tile of such a layer say, renders on the
    // calling thread: waking the workers would cost it more than they save.
    static constexpr int64_t kPooledWork = int64_t{1} << 17;
    static constexpr int kCostlyPixel = 8;
    void SetPooledWork(int64_t pixels) { m_pooledWork = pixels; }
    // Tiles rendered since construction (cache hits are not counted).
    int64_t GetRenderCount() const { return m_renders.load(std::memory_order_relaxed); }
    int GetCacheLength() const { return static_cast<int>(m_cache.size()); }
    int GetTileWidth() const { return m_tileWidth; }
    int GetTileHeight() const { return m_tileHeight; }
    int GetColorModeOfTiles() const { return m_colorMode; }
    const COV_Rect64& GetBlockRect() const { return m_blocks; }

private:
    friend class CDib;

    // Held by a Draw or DrawBlocks call while it runs; false once the destructor has begun, and
    // the call then draws nothing.
    class Use {
    public:
        explicit Use(CDrawRaster& drawer);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        explicit operator bool() const { return m_entered; }

    private:
        CDrawRaster& m_drawer;
        bool m_entered;
    };

    struct Job {
        COV_Rect64 blocks;
        ov::RasterView* view = nullptr;
        ov::DrawSurface* surface = nullptr;
        int stride = 1;
    };

    void FreeTiles();
    // Runs the worker loop of thread index t for a job.
    void RenderColumns(const Job& job, int t);
    void StartThreads();
    void StopThreads();
    void WorkerMain(int t, uint64_t seen);
    // The look-ups of the shown channels whose bands are byte bands, for the blocks of one draw.
    void MakeDrawLookUps(CRasterChif* raster);
    unsigned char* WorkBuffer(int thread) { return m_work[static_cast<size_t>(thread < 0 ? 0 : thread)].get(); }

    // ---- drawing state
    COV_Rect64 m_drawRect;
    COV_RectD m_layerRect;
    COV_RectD m_visible;
    double m_levelPixel[2] = {0.0, 0.0};
    CRasterChif* m_owner;

    // ---- renderer
    int m_alphaPresent = 0;
    int m_colorMode = -1;
    uint32_t m_paintGeneration = 0;
    ov::RasterView* m_view = nullptr;
    CRasterChif* m_raster = nullptr;
    COV_Rect64 m_blocks;
    int m_tileWidth = 0;
    int m_tileHeight = 0;
    std::vector<std::unique_ptr<CDib>> m_spare;
    std::vector<std::unique_ptr<CDib>> m_cache;
    int m_level = -1;
    size_t m_rawSize = 0;
    std::atomic<int> m_cancel{0};
    int m_threadCount = 1;
    std::vector<std::unique_ptr<unsigned char[]>> m_work;
    // One mutex over the edge-column cache: its search and its rotation.
    std::mutex m_cacheMutex;
    std::atomic<int64_t> m_renders{0};
    // What each value of a byte band shows as, per channel (red, green, blue, -, alpha), made
    // once by DrawBlocks before its workers start and dropped when they are done: a block would
    // otherwise look all 256 values up again, which costs as much as mapping its pixels. Outside
    // a draw (GetTile called on its own) each block makes its own.
    static constexpr int kLookUpChannels = 5;
    struct DrawLookUps {
        bool ready = false;
        int band[kLookUpChannels] = {-1, -1, -1, -1, -1};  // -1: none made for the channel
        uint8_t bytes[kLookUpChannels][256] = {};
        int greyBand = -1;  // the grey mode's colours of channel 0
        uint32_t grey[256] = {};
        // Every shown channel has its look-up and no colour profile follows: the blocks render
        // at a few bytes' moves a pixel.
        bool plain = false;
    };
    DrawLookUps m_lookUps;
    int64_t m_pooledWork = kPooledWork;

    // ---- the calls in progress: the destructor waits for them before it stops the workers
    std::mutex m_useMutex;
    std::condition_variable m_useEnd;
    int m_uses = 0;                      // under m_useMutex
    std::atomic<bool> m_closing{false};  // set under m_useMutex; read by the workers too

    // ---- persistent workers: thread t runs the columns first + t, first + t + n ...
    std::mutex m_poolMutex;
    std::condition_variable m_poolWake;
    std::condition_variable m_poolDone;
    std::vector<std::thread> m_threads;
    int m_started = 0;
    uint64_t m_jobSerial = 0;
    int m_pending = 0;
    bool m_quit = false;
    Job m_job;
};
