#pragma once
// The preview of a raster layer: what a function shows before it applies its settings. A detail
// preview draws another raster (by default a copy of the layer) in place of the layer; a fast
// preview copies only the blocks the view shows, at the level it shows, into a small raster
// that is drawn instead of the layer (optionally over it).
//
// Views are reached through ov::RasterView (raster/RasterDraw.h).

#include <cstdint>

#include "core/Point.h"
#include "core/Rect.h"
#include "platform/Event.h"

class COV_RegionCmx;
class CRasterChif;
class CRasterPreview;
class Ckor_Raster;
class Ckor_Selection;

namespace ov {
class RasterView;
struct DrawSurface;
}  // namespace ov

class Ckor_RasterPreviewFast {
public:
    explicit Ckor_RasterPreviewFast(CRasterPreview* owner);
    ~Ckor_RasterPreviewFast();
    Ckor_RasterPreviewFast(const Ckor_RasterPreviewFast&) = delete;
    Ckor_RasterPreviewFast& operator=(const Ckor_RasterPreviewFast&) = delete;

    // Builds the preview raster from the blocks the view shows; 1 on success.
    int StartPreview(ov::RasterView* view, int drawLayerBelow);
    // Copies the pixels again while the view shows the same blocks, else builds anew; the result
    // of that rebuild, 0 when the view is not ready.
    int ResetPreview();
    void GetViewBlocks(COV_Rect64* out) const { *out = m_blocks; }
    void GetViewRect(COV_Rect64* out) const;
    COV_Point64 GetPreviewImgOffset() const;
    COV_Point64 GetPreviewBlockOffset() const;
    int GetPyramid() const;
    // Installs another preview raster and returns the old one, not deleted.
    Ckor_Raster* SetRaster(Ckor_Raster* raster, int redraw);
    void ReplaceRaster(Ckor_Raster* raster, int redraw);
    Ckor_Raster* GetRaster() const { return m_raster; }
    int GetDrawLayerBelow() const { return m_below; }

    // Limits the preview to the selection: each pixel of the preview raster's alpha band moves
    // toward the band's display minimum by the share of the pixel the selection leaves out.
    // Nothing without a preview raster or an alpha band. The selection lives above the raster
    // layer, so this is defined beside it (document/SelectionPreviewAlpha.cpp).
    void SetAlpha(Ckor_Selection* selection);

    // Takes the preview raster's lock off and deletes it when no lock remains.
    void Release();

private:
    // SetAlpha's work on the selection's surface region.
    void ApplyAlphaCoverage(COV_RegionCmx* region);
    // The layer's visible blocks at the preview's level, from the drawing state.
    void CurrentBlocks(COV_Rect64* visible, COV_Rect64* blocks) const;
    void CopyPixels();

    CRasterPreview* m_owner;
    Ckor_Raster* m_raster = nullptr;
    Ckor_Raster* m_made = nullptr;
    COV_Rect64 m_blocks;
    int m_below = 0;
    ov::Event m_lock{ov::Event::Mode::AutoReset, true};
    COV_Rect64 m_visible;
    int m_level = 0;
};

class Ckor_RasterPreviewDetail {
public:
    explicit Ckor_RasterPreviewDetail(CRasterPreview* owner);
    ~Ckor_RasterPreviewDetail();
    Ckor_RasterPreviewDetail(const Ckor_RasterPreviewDetail&) = delete;
    Ckor_RasterPreviewDetail& operator=(const Ckor_RasterPreviewDetail&) = delete;

    // 1 when there is a replacement raster afterwards (the given one or a new copy of the layer).
    int StartPreview(ov::RasterView* view, Ckor_Raster* raster);
    void EndPreview(int redraw);
    Ckor_Raster* GetRaster() const { return m_replacement; }
    void ReplaceRaster(Ckor_Raster* raster, int releaseOld, int redraw);
    // Copies the layer's pixels into the replacement again; 0 without one or when they differ
    // in size or bands.
    int ResetPreview();
    void ResetGrad();
    ov::RasterView* GetWindow() const { return m_window; }

private:
    CRasterPreview* m_owner;
    Ckor_Raster* m_replacement = nullptr;
    ov::RasterView* m_window = nullptr;
};

class Ckor_RasterPreview {
public:
    virtual ~Ckor_RasterPreview() = default;
    void EndPreview(int redraw);
    void ShowPreview(int show);
    void SetActive(int fast, int redraw);
    int GetPyramid();
    void GetViewBlocks(COV_Rect64* out);
    Ckor_Raster* GetRaster();
    ov::RasterView* GetView();
    Ckor_RasterPreviewFast* GetFastPreview();
    Ckor_RasterPreviewDetail* GetDetailPreview();

private:
    CRasterPreview* Impl();
};

class CRasterPreview : public Ckor_RasterPreview {
public:
    static constexpr unsigned kClassId = 124;

    explicit CRasterPreview(CRasterChif* layer);
    ~CRasterPreview() override;
    CRasterPreview(const CRasterPreview&) = delete;
    CRasterPreview& operator=(const CRasterPreview&) = delete;

    // Whether the preview draws in place of the layer in this view.
    bool IsActive(ov::RasterView* view) const;
    void Draw(ov::RasterView* view, ov::DrawSurface* surface);

    CRasterChif* GetLayer() const { return m_layer; }
    int IsFast() const { return m_fast; }
    int IsShown() const { return m_shown; }
    // Redraws (or only invalidates) the layer in the preview's view when it has a window.
    void RedrawLayer(ov::RasterView* view, int invalidateOnly, int flag);

private:
    friend class Ckor_RasterPreview;
    friend class Ckor_RasterPreviewFast;
    friend class Ckor_RasterPreviewDetail;

    ov::RasterView* m_view = nullptr;
    int m_fast = 1;
    CRasterChif* m_layer;
    Ckor_RasterPreviewFast m_fastPart;
    Ckor_RasterPreviewDetail m_detailPart;
    int m_shown = 1;
};
