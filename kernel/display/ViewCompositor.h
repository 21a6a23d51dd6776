#pragma once
// The drawing state of one view: a 24-bit screen surface and one 32-bit surface per layer of
// the document, all of the client area's size and tiled 256 by 256. A paint brings the layer
// surfaces in step with the layer list, decides what must be drawn again (zoom change,
// scroll, pending invalidation) and composes the invalid screen tiles: the tile is cleared to
// the background colour, each visible layer draws its own tile when that is invalid and is
// blended in with its blend mode, opacity and transparency colour, the overlay callbacks draw
// over it, and the tile goes to the window (or, printing with colour management on, to the
// printer's colour profile). A scroll moves the surfaces' pixels instead of drawing them.
//
// Threads: a paint runs on one thread at a time (the view's paint worker, the user-interface
// thread or the print routine); the user-interface thread invalidates meanwhile. Tile states,
// the pending invalidation, the remembered scroll origin and the background colour are atomic
// or locked; an invalidation that arrives while a tile is drawn survives the drawing. The
// window copies from the screen surface only under the screen lock, which the paint holds
// while it clears, blends, draws overlays, scrolls or resizes the screen surface.
//
// The window's copy: the painting thread keeps an upright 32-bit picture of the screen surface
// in step with it (each composed tile is turned upright as it goes to the window, a scroll
// moves the picture's origin where it moves the surface's pixels), so that the window's paint handler
// only copies pixels. Whatever the compositor cannot follow (printing, a restored backup,
// overlay callbacks, a new surface size) makes the next window copy turn the whole surface
// upright again; once the screen surface or its bits have been handed out for drawing by
// others, every window copy turns its rectangle upright from the surface itself.
//
// Layers drawn on several threads: the invalid tiles of a layer object that says its drawing
// may run concurrently (COV_ConcurrentTileDraw) are drawn by a few threads ahead of the
// composition, when every tile of its surface is to be drawn again. Each thread draws its tiles
// into a surface of its own, with its tile as the current tile and the view's update rectangle
// for that thread alone, and copies the tile into the layer's surface; the composition then
// blends the tiles in their usual order. Everything else draws on the painting thread.

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/GeometryRecords.h"
#include "display/ConcurrentTileDraw.h"
#include "display/DeviceContext.h"
#include "display/MemoryDC.h"
#include "platform/Dib.h"

class CKOR;
class CTileThreads;
class Ckor_Layer;
class Ckor_Layers;
class Ckor_MainApp;
class Ckor_View;

// The uncovered part of a client rectangle `a` after a scroll that keeps `b`: `a` becomes the
// horizontal strip, `b` the vertical one (both computed from the values on entry). 1.
int NormalizeRectPair(ov::RECT* a, ov::RECT* b);

class CViewCompositor {
public:
    static constexpr int64_t kNoOrigin = -10000000000LL;

    explicit CViewCompositor(CKOR* kor);
    ~CViewCompositor();
    CViewCompositor(const CViewCompositor&) = delete;
    CViewCompositor& operator=(const CViewCompositor&) = delete;

    // When the view's window is created, with a device context of the window.
    void AttachScreenDC(CDC* windowDC);

    // 0 composed, 1 cancelled, 2 nothing to paint (no document, or no screen surface of the
    // client's size). `cancel` (may be null) is polled after every composed tile.
    int Paint(CDC* dc, Ckor_View* view, const std::atomic<int>* cancel);
    // Whether a paint now would compose nothing and change no surface: the surfaces stand for
    // the document's layers at the view's size, zoom and scroll position, nothing is pending
    // and every screen tile is up to date. On the painting thread, like Paint; it reads only the
    // layer list and the layers' redraw-always flags of the document. A request for the overlays
    // that would compose the same screen is done with here, as the paint would do with it.
    bool IsUpToDate(Ckor_View* view);

    // Invalidation, from any thread. Layers changed with an index below -1 names no layer: the
    // whole screen is to be composed again for what the overlay callbacks draw over it. That
    // is decided at the next paint, where the overlay list holds still: a screen that holds
    // nothing drawn over it and has no overlay to draw is composed already.
    void InvalidateRect(Ckor_View* view, const ov::RECT* rect, int layersChanged, int index);
    void InvalidateLayer(int index);
    void InvalidateAll() { InvalidateLayer(-1); }

    // Gives new layers their surfaces before the next paint; runs with the view's painting
    // disabled. 1 when surfaces were made.
    int RefreshForView(Ckor_View* view);

    // The screen surface for others to draw into (see the window's copy above).
    CDC* GetScreenDC();
    unsigned char* GetScreenBits();
    ov::BITMAPINFO* GetScreenBitmapInfo();
    CMemoryDC* GetScreenMemDC() const
    {
        m_screenHandedOut.store(true);
        return m_screen;
    }
    int GetScreenMemBitmap(ov::BITMAPINFO*& info, unsigned char*& bits);
    // The screen surface for measuring on (its resolution): nothing is drawn into it, so the
    // window's copy goes on following the screen.
    CMemoryDC* GetScreenMemDCToMeasure() const { return m_screen; }
    CMemoryDC* GetLayerMemDC(int index) const;
    CDC* GetLayerDC(int index) const;
    int GetLayerMemDCCount() const { return static_cast<int>(m_layers.size()); }
    // The tile being drawn: on a thread that draws a layer's tile ahead of the composition its
    // own tile, else the composition's.
    void GetCurrentTileRect(ov::RECT* rect) const;
    void GetCurrentTile(ov::POINT* tile) const;
    // How many threads draw the tiles of a layer that may draw on several (the painting thread
    // one of them; 1 draws every tile on it); 0, the default, as many as the processors this
    // process may run on, up to 8. For a paint that starts after the call.
    void SetTileThreads(int count) { m_tileThreadsAsked.store(std::clamp(count, 0, 8)); }
    // The view's update rectangle for the calling thread while it draws a layer's tile ahead of
    // the composition (the tile); null on any other thread.
    ov::RECT* ThreadUpdateRect() const;
    ov::SIZE GetTileSize() const { return ov::SIZE{CMemoryDC::kTileSize, CMemoryDC::kTileSize}; }

    // The colour of empty screen; invalidates nothing.
    void SetBackgroundColor(uint32_t colour) { m_background.store(colour); }
    uint32_t GetBackgroundColor() const { return m_background.load(); }

    void BackupScreen();
    void RestoreScreen();
    void DeleteBackupBitmap();

    // A bound layer surface reports its redraw-always flag.
    void CountRedrawAlways(int flag);
    int GetRedrawAlwaysCount() const { return m_redrawAlways.load(); }

    // The window's paint handler: copies the exposed rectangle (top-down client pixels) of the
    // screen surface, upright, under the screen lock. The part of it copied (empty when none).
    // `window`, when given, is the size of the window (the part of the picture it can show).
    QRect CopyToWindow(QPainter* painter, const QRect& exposed, const QSize& window = QSize());
    // What the window must do to show the picture as it is now, when it showed the whole
    // picture as it was at the last call (or the last copy of the whole picture): move its
    // pixels by `shift`, then copy `changed` again. False when that cannot be told (a picture
    // made anew, a picture smaller than the window's `client` area, a copy of part of a newer
    // picture meanwhile): the window copies the whole picture. Either way the changes are
    // taken.
    bool TakeWindowChanges(const QSize& client, QPoint* shift, QRegion* changed);
    // Whether the window shows the picture as it is now, so that a paint of part of it leaves
    // the rest right: the whole picture was copied to it since the picture changed last.
    bool WindowShowsPicture();
    std::mutex& ScreenLock() { return m_screenLock; }

    // Screen tiles composed since construction (what a paint had to redraw).
    int64_t GetComposedTileCount() const { return m_composedTiles.load(); }
    // Which composition of the tiles is under way (or was the last): a layer may keep what it
    // learnt in one tile for the next tiles of the same composition. With the number of
    // invalidations of layer content so far, which ends what was learnt before.
    uint64_t GetComposition() const { return m_compositions.load(); }
    uint64_t GetInvalidationCount() const { return m_invalidations.load(); }
    // Whether the paint composing now was given a cancel flag and that flag is set. A layer
    // that asks may stop inside the tile: once it was told so, the tile is left to the next
    // paint. A paint without a flag (printing, a refresh) always draws whole tiles.
    bool IsPaintCancelled();

    // --- Scroll reuse ---
    int ScrollUpdate(CDC* dc, Ckor_View* view);
    int ComputeScroll(Ckor_View* view, VIEW_SCROLL_INFO* info);

private:
    int SyncLayers(CDC* dc, Ckor_View* view);
    int ResizeLayerMemDCs(CDC* dc, Ckor_Layers* layers);
    void BindLayerMemDCs(Ckor_Layers* layers);
    int SetSurfaceSize(int width, int height, Ckor_View* view);
    int SizeLayerMemDCs(int width, int height, int bitCount);
    int ComposeTiles(CDC* dc, Ckor_View* view, Ckor_Layers* layers, const std::atomic<int>* cancel,
                     uint64_t pendingSeen);
    int IsTileValid(int column, int row, int index);
    // Draws the tiles that the composition will need of the layers that may draw on several
    // threads, before it starts; 1 when the paint was cancelled meanwhile.
    int DrawLayerTilesAhead(Ckor_View* view, Ckor_Layers* layers, const std::atomic<int>* cancel);
    // Draws one tile of a layer into `scratch` on the calling thread and copies it into the
    // layer's surface `s`; false when the layer stopped inside it (the tile stays invalid).
    bool DrawTileAhead(Ckor_View* view, Ckor_Layer* layer, CMemoryDC* s, CMemoryDC* scratch, int column, int row,
                       const ov::RECT& tile);
    // The drawing surface of tile thread `k` made the size of the layer's surface `like`;
    // nullptr when it cannot be made.
    CMemoryDC* TileScratch(size_t k, const CMemoryDC* like);
    int ClipToLayer(Ckor_View* view, Ckor_Layer* layer, const ov::RECT& tile, ov::RECT* out);
    void BlendLayerTile(CMemoryDC* source, const ov::RECT& clip, int mode, int opacity, const uint32_t* key);
    void BlitToWindow(CDC* dc, const ov::RECT& rect);
    // The window's picture (under the screen lock): the rectangle of client pixels turned
    // upright from the screen surface; the kept part of a scroll moved; made whole again.
    void UprightRect(const QRect& r, QImage* to, const QPoint& at) const;
    void KeepWindowRect(const ov::RECT& rect);
    // The pieces of a rectangle of the window's picture (inside it) as the picture stores them
    // about its origin: each piece with the place where its pixels are stored.
    template <typename Piece>
    void ForWindowPieces(const QRect& r, Piece piece) const;
    void ScrollWindowPicture(const VIEW_SCROLL_INFO& info);
    bool WindowPictureUsable() const;
    void DropWindowPicture();
    void ApplyPrinterProfile(CDC* dc, const ov::RECT& rect);
    // Whether a composition for the overlays changes the screen: overlays are registered, or the
    // screen may hold pixels that the layers did not give it.
    bool OverlaysChangeScreen(Ckor_View* view);
    void RememberScroll(Ckor_View* view);
    void InvalidateLayerTiles(int index);
    void InvalidateLayerTilesInRect(const ov::RECT& rect, int index);
    CMemoryDC* NewLayerSurface(CDC* dc);

    Ckor_MainApp* m_app = nullptr;
    CKOR* m_kor;
    double m_lastZoom = -1.0;
    std::atomic<int64_t> m_originX{kNoOrigin};
    std::atomic<int64_t> m_originY{kNoOrigin};
    CMemoryDC* m_screen = nullptr;
    // The layer surfaces; the array changes only on the painting thread and under this lock,
    // which invalidations from other threads take to reach the surfaces.
    std::vector<CMemoryDC*> m_layers;
    bool m_layersMade = false;
    mutable std::mutex m_layersLock;
    std::unique_ptr<CMemoryDC> m_backup;
    std::atomic<uint32_t> m_background{0};
    std::atomic<int> m_redrawAlways{0};
    // 0 none; otherwise the number of the latest invalidation that changed layer content.
    std::atomic<uint64_t> m_pending{0};
    std::atomic<uint64_t> m_invalidations{0};
    // 0 none; otherwise the number of the latest request to compose the screen for the overlays.
    std::atomic<uint64_t> m_overlayAsk{0};
    std::atomic<uint64_t> m_overlayAsks{0};
    // The screen may hold pixels that are not the layers' blend: overlays drew into it, or a
    // backup or a printer profile was applied to it. Cleared by a composition of every tile
    // without overlays.
    std::atomic<bool> m_drawnOver{false};
    std::atomic<uint64_t> m_compositions{0};
    ov::RECT m_savedUpdate{};
    ov::RECT m_currentRect{};
    ov::POINT m_currentTile{};
    std::mutex m_screenLock;
    std::atomic<int64_t> m_composedTiles{0};
    // The cancel flag of the paint composing now; null between paints.
    std::atomic<const std::atomic<int>*> m_paintCancel{nullptr};
    // A layer drawing the tile in hand was told that the paint is cancelled.
    std::atomic<bool> m_cancelSeen{false};
    // The window's picture of the screen surface and whether it shows the surface as it is
    // (both under the screen lock); whether the surface was ever handed out for drawing.
    QImage m_window;
    // Where the picture's top left pixel is stored in m_window: a scroll moves this origin
    // instead of the pixels, the picture's columns and rows wrapping round its edges.
    QPoint m_windowOrigin;
    bool m_windowValid = false;
    // Since the window last showed the whole picture (under the screen lock): how far the
    // picture's pixels moved, which of them were written again (in the picture's coordinates
    // now), whether it changed beyond telling, and whether the window copied part of it since.
    QPoint m_windowShift;
    QRegion m_windowChanged;
    bool m_windowAllChanged = true;
    bool m_windowAhead = false;
    mutable std::atomic<bool> m_screenHandedOut{false};
    // The threads that draw layer tiles ahead of the composition and a surface for each (the
    // painting thread's first), made at the first such draw.
    std::unique_ptr<CTileThreads> m_tileThreads;
    int m_tileThreadCount = 0;
    std::atomic<int> m_tileThreadsAsked{0};
    std::vector<std::unique_ptr<CMemoryDC>> m_tileScratch;
};
