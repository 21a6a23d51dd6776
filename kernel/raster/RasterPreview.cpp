/*
 * Shows changed pixels in place of a layer, or over it, without touching the layer itself. The
 * fast part builds a small raster from the visible blocks of the pyramid level on screen, while
 * the detail part holds a replacement raster, by default made from the layer. CRasterPreview keeps
 * the view and the shown and fast flags that both parts set when they start, and Draw picks the
 * part by the fast flag. Starting a part installs its raster, ResetPreview copies the layer's
 * pixels in again, and EndPreview frees both rasters and forgets the view.
 */
#include "raster/RasterPreview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "raster/RasterDraw.h"
#include "raster/ViewBand.h"

namespace {

// Layer blocks of one level copied into level 0 of another raster; only blocks the target has.
void CopyLevelBlocks(CRasterChif* from, int level, const COV_Rect64& blocks, CRasterChif* to)
{
    // Bands are paired by index, and those that only one raster has are left out.
    const int bands = std::min(from->GetBandCount(), to->GetBandCount());
    for (int b = 0; b < bands; ++b) {
        const auto band = static_cast<uint32_t>(b);
        const COV_Point64 target = to->GetNumberBlocks(band, 0);
        // The block rectangle includes its right and bottom edges, hence the <= tests; the
        // target's own grid limits the copy as well.
        for (int64_t r = 0; r <= blocks.bottom - blocks.top && r < target.y; ++r)
            for (int64_t c = 0; c <= blocks.right - blocks.left && c < target.x; ++c) {
                char* block = from->Get_lpBlock(band, static_cast<uint32_t>(level), blocks.left + c, blocks.top + r);
                // A block the source cannot supply is skipped, and the target keeps what it had
                // there.
                if (block)
                    to->WriteBlock(band, 0, c, r, block, 0);
                from->ReleaseLPBlock(band, static_cast<uint32_t>(level), blocks.left + c, blocks.top + r);
            }
    }
}

// The display gradient (and the channel table) of a layer onto another's view band.
void CopyDisplay(CRasterChif* from, CRasterChif* to)
{
    if (!from->GetViewBand() || !to->GetViewBand())
        return;
    to->GetViewBand()->SetSafeViewBands(from);
    to->GetViewBand()->GetGradient()->SetGradient(from->GetViewBand()->GetGradient());
}

}  // namespace

// ------------------------------------------------------------------ fast part

Ckor_RasterPreviewFast::Ckor_RasterPreviewFast(CRasterPreview* owner)
    : m_owner(owner)
{
}

Ckor_RasterPreviewFast::~Ckor_RasterPreviewFast()
{
    Release();
}

// Gives up the lock taken when the raster was installed and deletes the raster only if nobody else
// holds one. Both pointers are cleared either way, so a second call does nothing.
void Ckor_RasterPreviewFast::Release()
{
    if (!m_raster)
        return;
    m_raster->Unlock();
    if (!m_raster->IsLock())
        m_raster->DeleteObject();
    m_raster = nullptr;
    m_made = nullptr;
}

// Works on the level in m_level, which must be set beforehand, and needs the layer's draw raster.
// The visible rectangle is in pixels of that level, the other in blocks, both with inclusive
// edges.
void Ckor_RasterPreviewFast::CurrentBlocks(COV_Rect64* visible, COV_Rect64* blocks) const
{
    CRasterChif* layer = m_owner->m_layer;
    COV_Rect64 v;
    layer->GetDrawRaster()->GetDrawRect(&v);
    const COV_Point64 size = layer->GetWHPyramid(m_level);
    // The inner max keeps the upper limit from falling below 0 for an empty level, which
    // std::clamp does not allow.
    v.left = std::clamp<int64_t>(v.left, 0, std::max<int64_t>(size.x - 1, 0));
    v.right = std::clamp<int64_t>(v.right, 0, std::max<int64_t>(size.x - 1, 0));
    v.top = std::clamp<int64_t>(v.top, 0, std::max<int64_t>(size.y - 1, 0));
    v.bottom = std::clamp<int64_t>(v.bottom, 0, std::max<int64_t>(size.y - 1, 0));
    *visible = v;
    // A block size of 0 is raised to 1 so the divisions below are defined. With blocks of 64,
    // pixels 130..400 give columns 2..6.
    const int64_t bw = std::max<int64_t>(layer->GetBlockWidth(), 1);
    const int64_t bh = std::max<int64_t>(layer->GetBlockHeight(), 1);
    *blocks = COV_Rect64(v.left / bw, v.top / bh, v.right / bw, v.bottom / bh);
}

// Expects m_raster to have been laid out for m_blocks, since block (left, top) of the layer lands
// in block (0, 0) of the target. Edits made to the preview's copied blocks are overwritten.
void Ckor_RasterPreviewFast::CopyPixels()
{
    auto* target = static_cast<CRasterChif*>(m_raster);
    CRasterChif* layer = m_owner->m_layer;
    CopyDisplay(layer, target);
    CopyLevelBlocks(layer, m_level, m_blocks, target);
}

// Returns 1 only when a new raster has been made and filled. Any earlier fast raster is released
// before that, so a failed start leaves none.
int Ckor_RasterPreviewFast::StartPreview(ov::RasterView* view, int drawLayerBelow)
{
    if (!view || !view->HasWindow())
        return 0;
    CRasterChif* layer = m_owner->m_layer;
    m_lock.Wait();
    // Stored before ShowPreview, which redraws the layer in this view.
    m_owner->m_view = view;
    m_owner->ShowPreview(1);
    m_owner->m_fast = 1;
    m_below = drawLayerBelow;

    (void)view->GetClientRect();
    // Painting stays off until the end, so the view does not draw while the old raster is released
    // and the new one is still being filled.
    view->DisablePaint(1);
    CDrawRaster* drawing = layer->GetDrawRaster();
    if (drawing)
        drawing->Draw(view, nullptr);

    Release();
    int ok = 0;
    if (drawing && layer->Info()) {
        auto* made = new (std::nothrow) CRasterChif(layer->GetApp());
        if (made) {
            made->SetPreviewTarget(1);
            made->SetSkipZero(1);
            // This is the lock that Release or SetRaster later gives back.
            made->Lock();
            m_raster = m_made = made;

            COV_ImageInfo description(layer->GetApp());
            description.Init(layer->Info(), 0);
            // Must come before CurrentBlocks, which reads the level from the member.
            m_level = drawing->GetActivePyramid(view, nullptr);
            COV_Rect64 visible;
            CurrentBlocks(&visible, &m_blocks);
            m_visible = visible;
            const COV_Point64 levelSize = layer->GetWHPyramid(m_level);
            const int64_t bw = layer->GetBlockWidth();
            const int64_t bh = layer->GetBlockHeight();
            // Whole blocks, but no wider than the level and at least one pixel: columns 0..7 of 64
            // make 512, cut to 500 on a level 500 wide.
            const int64_t width = std::max<int64_t>(
                std::min(bw * (m_blocks.right - m_blocks.left + 1), levelSize.x), 1);
            const int64_t height = std::max<int64_t>(
                std::min(bh * (m_blocks.bottom - m_blocks.top + 1), levelSize.y), 1);
            description.SetImageSize(width, height);
            if (CGeoInfo* geo = description.GetGeoInfoA()) {
                const double* pixel = drawing->GetLevelPixelSize();
                // Centred on the level's pixels, as the layer's own tiles are.
                geo->upperLeftX += (pixel[0] - geo->pixelWidth) / 2;
                // The shift is half the difference of the pixel sizes, so it has to be applied
                // before they are overwritten: from 1 to 4 units it is 1.5. Map y grows upwards,
                // hence the minus.
                geo->upperLeftY -= (pixel[1] - geo->pixelHeight) / 2;
                geo->pixelWidth = pixel[0];
                geo->pixelHeight = pixel[1];
                // Moves the origin to the first copied block: column 2 with blocks of 64 and
                // pixels of 4 units lies 512 units to the right.
                geo->upperLeftX += static_cast<double>(m_blocks.left * bw) * pixel[0];
                geo->upperLeftY -= static_cast<double>(m_blocks.top * bh) * pixel[1];
                // Corners are pixel centres, so the span is one pixel less than the width: 320
                // pixels of 4 units span 1276.
                geo->lowerRightX = geo->upperLeftX + static_cast<double>(width - 1) * pixel[0];
                geo->lowerRightY = geo->upperLeftY - static_cast<double>(height - 1) * pixel[1];
            }
            int edit = 1;
            if (made->Init(layer->GetKor(), &description, &edit)) {
                CopyPixels();
                ok = 1;
            } else {
                made->DeleteObject();
                // Cleared so that Release and ResetPreview do not reach the deleted raster.
                m_raster = m_made = nullptr;
            }
        }
    }
    view->EnablePaint();
    m_lock.Set();
    return ok;
}

// Brings the fast preview back to the layer's current pixels. When the view still shows the same
// level and blocks, the raster is kept and refilled; otherwise it is built anew.
int Ckor_RasterPreviewFast::ResetPreview()
{
    ov::RasterView* view = m_owner->m_view;
    if (view && view->GetState() != 4)
        return 0;
    CRasterChif* layer = m_owner->m_layer;
    const int level = view && layer->GetDrawRaster() ? layer->GetDrawRaster()->GetActivePyramid(view, nullptr) : m_level;
    COV_Rect64 visible, blocks;
    const int oldLevel = m_level;
    // CurrentBlocks takes its level from the member, so the new level is put there for the call
    // and the old one restored for the comparison below.
    m_level = level;
    CurrentBlocks(&visible, &blocks);
    m_level = oldLevel;
    // A raster put in by SetRaster is not m_made and may have another layout, so it leads to a
    // rebuild instead of being refilled.
    if (m_raster && m_raster == m_made && level == m_level && blocks == m_blocks) {
        // The visible part can move within the same blocks, so it is stored even when nothing is
        // rebuilt.
        m_visible = visible;
        CopyPixels();
        return 1;
    }
    // A rebuild that fails has deleted the preview raster: say so.
    return StartPreview(view, m_below);
}

// Fades the preview's alpha band by how much of each pixel the region covers. The result is
// written back over the band, so a second call without a refill fades it again.
void Ckor_RasterPreviewFast::ApplyAlphaCoverage(COV_RegionCmx* region)
{
    auto* raster = static_cast<CRasterChif*>(m_raster);
    ov::RasterView* view = m_owner->m_view;
    if (!raster || !region || !view)
        return;
    COV_ImageInfo* info = raster->Info();
    CGeoInfo* geo = info ? info->GetGeoInfoA() : nullptr;
    if (!geo)
        return;
    // The mask gives covered area in map units; a pixel's area turns it into a share.
    const tagOV_PIXELSIZE size = geo->GetPixelSize();
    const double pixelArea = size.width * size.height;
    if (!std::isfinite(pixelArea) || !(pixelArea > 0.0))
        return;
    // With pixels of 2 x 2 units, a covered area of 1 becomes a share of 0.25.
    const double scale = 1.0 / pixelArea;

    Ckor_RasterViewBand* viewBand = raster->GetViewBand();
    // The alpha band already chosen in the view band wins; if it is missing or out of range, the
    // first alpha band is used, and without one nothing changes.
    int alpha = viewBand ? viewBand->alphaGetBand() : -1;
    if (alpha < 0 || alpha >= info->GetBandCount())
        alpha = info->GetFirstBand(2);  // role bit 2: alpha
    if (alpha < 0)
        return;
    // The alpha band is made the shown one, since otherwise the changed coverage might not affect
    // the drawing.
    if (viewBand) {
        viewBand->alphaSetBand(alpha);
        viewBand->alphaShow(1);
    }
    const RE_BAND_IMAGE_INFO* band = info->GetBand(alpha);
    const double minimum = band->displayMinimum;
    const uint32_t type = band->pixelType;
    const int64_t bw = info->GetBlockWidth(alpha);
    const int64_t bh = info->GetBlockHeight(alpha);
    const int pixelBytes = ov::PixelSize(type);
    if (bw <= 0 || bh <= 0 || pixelBytes <= 0)
        return;
    const size_t pixels = static_cast<size_t>(bw) * static_cast<size_t>(bh);
    std::vector<double> coverage(pixels);
    std::vector<char> pixelsOut(pixels * static_cast<size_t>(pixelBytes));
    COV_Rect3DD clip;
    static_cast<COV_RectD&>(clip) = view->ClientToGeo();

    const auto alphaBand = static_cast<uint32_t>(alpha);
    const COV_Point64 blocks = raster->GetNumberBlocks(alphaBand, 0);
    for (int64_t r = 0; r < blocks.y; ++r)
        for (int64_t c = 0; c < blocks.x; ++c) {
            // Cleared for each block so that no area from the previous one carries over.
            std::fill(coverage.begin(), coverage.end(), 0.0);
            tagOV_POINT64 position{c, r};
            info->GetMaskBlockEx(coverage.data(), position, region, &clip);
            char* block = raster->Get_lpBlock(alphaBand, 0, c, r);
            // The pixels are copied out so that the block can be released before it is changed and
            // written back.
            if (block)
                std::memcpy(pixelsOut.data(), block, pixelsOut.size());
            raster->ReleaseLPBlock(alphaBand, 0, c, r);
            // A block the raster cannot supply is left alone.
            if (!block)
                continue;
            for (size_t i = 0; i < pixels; ++i) {
                char* pixel = pixelsOut.data() + i * static_cast<size_t>(pixelBytes);
                // Limited to 1 so that rounding in the area cannot push alpha above its stored
                // value.
                const double f = std::min(coverage[i] * scale, 1.0);
                const double v = ov::PixelToDouble(pixel, type);
                // Fades towards the display minimum, not towards 0: with minimum 10, value 210 and
                // share 0.25 the result is 10 + 0.25 * 200 = 60.
                ov::DoubleToPixel(minimum + f * (v - minimum), pixel, type);
            }
            raster->WriteBlock(alphaBand, 0, c, r, pixelsOut.data(), 0);
        }
}

void Ckor_RasterPreviewFast::GetViewRect(COV_Rect64* out) const
{
    m_owner->m_layer->GetDrawRaster()->GetDrawRect(out);
}

COV_Point64 Ckor_RasterPreviewFast::GetPreviewImgOffset() const
{
    COV_Rect64 r;
    GetViewRect(&r);
    return COV_Point64(r.left, r.top);
}

// Where the view's corner lies inside the preview raster, in pixels: a draw rectangle starting at
// 130 with first block 2 of 64 gives 130 - 128 = 2. The block range is that of the last build,
// while the draw rectangle is read now and is not clamped.
COV_Point64 Ckor_RasterPreviewFast::GetPreviewBlockOffset() const
{
    COV_Rect64 r;
    GetViewRect(&r);
    const int64_t bw = m_raster ? m_raster->GetBlockWidth() : m_owner->m_layer->GetBlockWidth();
    const int64_t bh = m_raster ? m_raster->GetBlockHeight() : m_owner->m_layer->GetBlockHeight();
    return COV_Point64(r.left - bw * m_blocks.left, r.top - bh * m_blocks.top);
}

int Ckor_RasterPreviewFast::GetPyramid() const
{
    ov::RasterView* view = m_owner->m_view;
    CDrawRaster* drawing = m_owner->m_layer->GetDrawRaster();
    return view && drawing ? drawing->GetActivePyramid(view, nullptr) : 0;
}

// Swaps the raster and moves the lock and the preview mark to the new one. The old raster is
// returned unlocked but not deleted, so the caller must dispose of it. Passing the current raster
// changes nothing and does not redraw.
Ckor_Raster* Ckor_RasterPreviewFast::SetRaster(Ckor_Raster* raster, int redraw)
{
    Ckor_Raster* old = m_raster;
    if (raster == old)
        return old;
    if (old) {
        static_cast<CRasterChif*>(old)->SetPreviewTarget(0);
        old->Unlock();
    }
    if (raster) {
        static_cast<CRasterChif*>(raster)->SetPreviewTarget(1);
        raster->Lock();
    }
    m_raster = raster;
    if (redraw)
        m_owner->RedrawLayer(m_owner->m_view, 1, redraw);
    return old;
}

void Ckor_RasterPreviewFast::ReplaceRaster(Ckor_Raster* raster, int redraw)
{
    Ckor_Raster* old = SetRaster(raster, redraw);
    // SetRaster returns the same pointer when nothing was swapped, and that raster must survive.
    if (old && old != raster) {
        // Forgotten before deletion, so ResetPreview cannot match a later raster at the same
        // address.
        if (old == m_made)
            m_made = nullptr;
        old->DeleteObject();
    }
}

// ------------------------------------------------------------------ detail part

Ckor_RasterPreviewDetail::Ckor_RasterPreviewDetail(CRasterPreview* owner)
    : m_owner(owner)
{
}

Ckor_RasterPreviewDetail::~Ckor_RasterPreviewDetail()
{
    Ckor_Raster::DeleteRaster(m_replacement);
}

// Takes over the given raster, which is later deleted here; with null it asks the layer for a
// copy. Returns 0 when neither gives a raster, though the preview is by then already switched to
// detail mode.
int Ckor_RasterPreviewDetail::StartPreview(ov::RasterView* view, Ckor_Raster* raster)
{
    m_owner->ShowPreview(1);
    // Restarting with the raster already held must not delete it.
    if (m_replacement != raster)
        Ckor_Raster::DeleteRaster(m_replacement);
    m_replacement = nullptr;
    m_owner->m_fast = 0;
    m_owner->m_view = view;
    m_window = view;
    CRasterChif* layer = m_owner->m_layer;
    if (!raster && layer && layer->Info())
        raster = layer->NewRasterCopy(false, false, false, false, false);
    m_replacement = raster;
    return m_replacement ? 1 : 0;
}

void Ckor_RasterPreviewDetail::EndPreview(int redraw)
{
    Ckor_Raster::DeleteRaster(m_replacement);
    m_replacement = nullptr;
    if (redraw && m_window && m_window->HasWindow())
        m_window->RedrawView(nullptr, 1, m_window->GetLayerNum(m_owner->m_layer));
}

// With releaseOld 0 the former raster is not deleted, so the caller must still hold a pointer to
// it or it is lost.
void Ckor_RasterPreviewDetail::ReplaceRaster(Ckor_Raster* raster, int releaseOld, int redraw)
{
    if (releaseOld && m_replacement != raster)
        Ckor_Raster::DeleteRaster(m_replacement);
    m_replacement = raster;
    if (redraw)
        m_owner->RedrawLayer(m_owner->m_view, 0, 1);
}

int Ckor_RasterPreviewDetail::ResetPreview()
{
    CRasterChif* layer = m_owner->m_layer;
    auto* target = static_cast<CRasterChif*>(m_replacement);
    // Blocks are copied one to one by index, so size, band count and block size must all agree;
    // otherwise 0 is returned and the replacement stays as it is.
    if (!target || !layer || target->GetWidth() != layer->GetWidth() || target->GetHeight() != layer->GetHeight()
        || target->GetBandCount() != layer->GetBandCount() || target->GetBlockWidth() != layer->GetBlockWidth()
        || target->GetBlockHeight() != layer->GetBlockHeight())
        return 0;
    const COV_Point64 n = layer->GetNumberBlocks(0, 0);
    // The block rectangle has inclusive edges, hence the - 1. Band 0's grid is used for all bands.
    CopyLevelBlocks(layer, 0, COV_Rect64(0, 0, n.x - 1, n.y - 1), target);
    // Comes after the copy because only level 0 has been written so far.
    target->UpdateImage(-1, false, false);
    return 1;
}

void Ckor_RasterPreviewDetail::ResetGrad()
{
    if (m_replacement && m_owner->m_layer->GetViewBand())
        m_replacement->GetViewBand()->GetGradient()->SetGradient(m_owner->m_layer->GetViewBand()->GetGradient());
}

// ------------------------------------------------------------------ the preview

CRasterPreview::CRasterPreview(CRasterChif* layer)
    : m_layer(layer)
    , m_fastPart(this)
    , m_detailPart(this)
{
}

// With a live window the rasters are freed while painting is off and without a redraw. Otherwise
// the destructors of the two parts free them.
CRasterPreview::~CRasterPreview()
{
    if (m_view && m_view->HasWindow()) {
        m_view->DisablePaint(1);
        m_fastPart.Release();
        m_detailPart.EndPreview(0);
        m_view->EnablePaint();
        m_view = nullptr;
    }
}

void CRasterPreview::RedrawLayer(ov::RasterView* view, int invalidateOnly, int flag)
{
    if (!view || !view->HasWindow())
        return;
    const int layer = view->GetLayerNum(m_layer);
    if (invalidateOnly)
        view->InvalidateView(nullptr, flag, layer);
    else
        view->RedrawView(nullptr, flag, layer);
}

// A fast preview counts only in the view it was built for, since it holds just that view's blocks.
// A detail preview counts for whichever view is passed, as long as a view is set and a replacement
// exists.
bool CRasterPreview::IsActive(ov::RasterView* view) const
{
    if (!view && !m_view)
        return false;
    if (!m_shown)
        return false;
    if (m_fast)
        return m_fastPart.GetRaster() != nullptr && view == m_view;
    return m_view != nullptr && m_detailPart.GetRaster() != nullptr;
}

void CRasterPreview::Draw(ov::RasterView* view, ov::DrawSurface* surface)
{
    // In detail mode the replacement is drawn instead of the layer, and without one nothing is
    // drawn.
    if (!m_fast) {
        if (auto* replacement = static_cast<CRasterChif*>(m_detailPart.GetRaster()))
            replacement->DrawInto(view, surface);
        return;
    }
    // The layer goes first so that the preview lies on top of it.
    if (m_fastPart.GetDrawLayerBelow() && m_layer->GetDrawRaster())
        m_layer->GetDrawRaster()->Draw(view, surface);
    if (auto* raster = static_cast<CRasterChif*>(m_fastPart.GetRaster()))
        raster->DrawInto(view, surface);
}

CRasterPreview* Ckor_RasterPreview::Impl()
{
    return static_cast<CRasterPreview*>(this);
}

// Does nothing without a view that still has a window. The view pointer is cleared last because
// painting must be switched on again through it.
void Ckor_RasterPreview::EndPreview(int redraw)
{
    CRasterPreview* p = Impl();
    if (!p->m_view || !p->m_view->HasWindow())
        return;
    p->m_view->DisablePaint(1);
    p->m_fastPart.Release();
    p->m_detailPart.EndPreview(redraw);
    p->m_view->EnablePaint();
    p->m_view = nullptr;
}

void Ckor_RasterPreview::ShowPreview(int show)
{
    CRasterPreview* p = Impl();
    // Set before the redraw, since IsActive reads this flag.
    p->m_shown = show;
    p->RedrawLayer(p->m_view, 0, 1);
}

// Only chooses which part is drawn; it neither builds nor frees a raster, so the chosen part
// should have been started.
void Ckor_RasterPreview::SetActive(int fast, int redraw)
{
    CRasterPreview* p = Impl();
    p->m_fast = fast;
    if (redraw)
        p->RedrawLayer(p->m_view, 0, 1);
}

int Ckor_RasterPreview::GetPyramid()
{
    CRasterPreview* p = Impl();
    // Detail mode reports level 0, the full resolution that its replacement holds.
    return p->m_fast ? p->m_fastPart.GetPyramid() : 0;
}

void Ckor_RasterPreview::GetViewBlocks(COV_Rect64* out)
{
    CRasterPreview* p = Impl();
    *out = COV_Rect64();
    if (p->m_fast) {
        p->m_fastPart.GetViewBlocks(out);
        return;
    }
    if (Ckor_Raster* r = p->m_detailPart.GetRaster()) {
        // The detail raster covers the whole image, so the range is its entire level 0 grid with
        // inclusive edges.
        const COV_Point64 n = r->GetNumberBlocks(0, 0);
        *out = COV_Rect64(0, 0, n.x - 1, n.y - 1);
    }
}

Ckor_Raster* Ckor_RasterPreview::GetRaster()
{
    CRasterPreview* p = Impl();
    return p->m_fast ? p->m_fastPart.GetRaster() : p->m_detailPart.GetRaster();
}

ov::RasterView* Ckor_RasterPreview::GetView()
{
    return Impl()->m_view;
}

Ckor_RasterPreviewFast* Ckor_RasterPreview::GetFastPreview()
{
    // Points into the preview object itself, so it must not be deleted or kept beyond the
    // preview's life.
    return &Impl()->m_fastPart;
}

Ckor_RasterPreviewDetail* Ckor_RasterPreview::GetDetailPreview()
{
    return &Impl()->m_detailPart;
}
