// New rasters made from a raster layer: a copy of the whole raster (optionally with an alpha
// band, optionally with the display gradient burnt into the pixels) and a region cut out into a
// raster the caller describes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "geo/GeoInfo.h"
#include "raster/Raster.h"
#include "raster/RasterChif.h"
#include "raster/RasterStream.h"
#include "raster/ViewBand.h"

namespace {

// The outcome of a block copy.
enum CopyResult { kCopied = 1, kFailed = 0, kCancelled = -1 };

// What a copy reports to while it runs: the main frame's progress (when asked for) and its Esc.
struct CopyProgress {
    // May be null; then nothing is shown and no cancel is noticed.
    Ckor_MainFrame* frame = nullptr;
    bool show = false;
    // Percent added per block.
    double step = 0.0;
    bool started = false;

    // Opens the progress at most once, with one unit per block and band: 3 bands of 4 by 5 blocks
    // make 60 units, so each adds about 1.67 percent.
    void Start(double units)
    {
        if (show && frame && !started) {
            frame->StartProgress(1);
            started = true;
            step = units > 0 ? 100.0 / units : 0.0;
        }
    }
    // Closes only what Start opened, so callers may call it on every way out, even when the copy
    // ended before Start ran.
    void End()
    {
        if (started)
            frame->EndProgress(1);
        started = false;
    }
    // After one block: asks for a cancel, then advances.
    bool Cancelled()
    {
        // Esc is asked for even when no progress is shown, so a silent copy can be cancelled too.
        if (frame && frame->CheckCanceledSignal())
            return true;
        if (show && frame)
            frame->IncreaseProgress(step);
        return false;
    }
};

struct Rect {
    int64_t left, top, right, bottom;  // inclusive
    // Edges are inclusive, so a rectangle with left equal to right is still one pixel wide.
    bool Empty() const { return right < left || bottom < top; }
    Rect Intersect(const Rect& o) const
    {
        // Rectangles that do not meet come out with right < left or bottom < top, which Empty()
        // reports.
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
    Rect Moved(int64_t dx, int64_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
};

// Copies band pixels of `source` into `target` for bands 0..bands - 1: target pixel (X, Y)
// receives source pixel (X + ox, Y + oy) where X, Y lie in `area` (target coordinates, already
// held to both images). Target blocks are taken one by one, the source blocks over each through
// a stream with one cursor per band, plainly or through the display gradient. Every block that
// cannot be had fails the copy.
CopyResult CopyRegion(CRasterChif& source, CRasterChif& target, const Rect& area, int64_t ox, int64_t oy, int bands,
                      bool throughGradient, CopyProgress& progress)
{
    // Nothing to copy counts as success, so callers go on to their update step.
    if (area.Empty() || bands <= 0)
        return kCopied;
    const int64_t tbw = target.GetBlockWidth();
    const int64_t tbh = target.GetBlockHeight();
    const int64_t sbw = source.GetBlockWidth();
    const int64_t sbh = source.GetBlockHeight();
    if (tbw <= 0 || tbh <= 0 || sbw <= 0 || sbh <= 0)
        return kFailed;
    // Block numbers from pixel positions; the division rounds down correctly only because the area
    // never has negative coordinates. Pixels 100..600 over blocks 256 wide give columns 0..2.
    const Rect blocks{area.left / tbw, area.top / tbh, area.right / tbw, area.bottom / tbh};
    progress.Start(static_cast<double>(bands) * static_cast<double>(blocks.bottom - blocks.top + 1)
                   * static_cast<double>(blocks.right - blocks.left + 1));
    Ckor_RasterStream stream(&source, bands);
    for (int j = 0; j < bands; ++j) {
        const int64_t pixel = source.GetPixelSize(j);
        for (int64_t row = blocks.top; row <= blocks.bottom; ++row) {
            for (int64_t column = blocks.left; column <= blocks.right; ++column) {
                char* out = target.Get_lpBlock(static_cast<uint32_t>(j), 0, column, row);
                if (!out) {
                    target.ReleaseLPBlock(static_cast<uint32_t>(j), 0, column, row);
                    return kFailed;
                }
                // Blocks at the edge of the area are cut to it, so pixels outside the area keep
                // their content.
                const Rect part = Rect{column * tbw, row * tbh, column * tbw + tbw - 1, row * tbh + tbh - 1}.Intersect(area);
                const Rect from = part.Moved(ox, oy);
                bool ok = true;
                // One target block can lie over several source blocks. With blocks 256 wide on
                // both sides and ox = 100, target column 0 needs source pixels 100..355, which lie
                // in source columns 0 and 1.
                for (int64_t sr = from.top / sbh; ok && sr <= from.bottom / sbh; ++sr) {
                    for (int64_t sc = from.left / sbw; ok && sc <= from.right / sbw; ++sc) {
                        const char* in = throughGradient ? stream.Get_lpBlockGrad(j, j, 0, sc, sr)
                                                         : stream.Get_lpBlock(j, j, 0, sc, sr);
                        if (!in) {
                            // Only noted here, so that the target block is still released below
                            // before the copy fails.
                            ok = false;
                            break;
                        }
                        // The source block's rectangle brought into target coordinates and cut to
                        // this part. In the example above, source column 1 covers 256..511, moves
                        // to 156..411 and is cut to 156..255.
                        const Rect piece =
                            Rect{sc * sbw, sr * sbh, sc * sbw + sbw - 1, sr * sbh + sbh - 1}.Moved(-ox, -oy).Intersect(part);
                        if (piece.Empty())
                            continue;
                        // The source's pixel size serves both sides, so the two bands must have
                        // the same pixel type.
                        const size_t bytes = static_cast<size_t>((piece.right - piece.left + 1) * pixel);
                        for (int64_t y = piece.top; y <= piece.bottom; ++y) {
                            const int64_t sy = y + oy - sr * sbh;
                            const int64_t sx = piece.left + ox - sc * sbw;
                            const int64_t ty = y - row * tbh;
                            const int64_t tx = piece.left - column * tbw;
                            // Lines inside a block lie a full block width apart, also in blocks
                            // that reach past the image edge. In the example, sx is 0 and tx is
                            // 156.
                            std::memcpy(out + (ty * tbw + tx) * pixel, in + (sy * sbw + sx) * pixel, bytes);
                        }
                    }
                }
                // Comes before both exits below, so neither a failure nor a cancel leaves the
                // block held.
                target.ReleaseLPBlock(static_cast<uint32_t>(j), 0, column, row);
                if (!ok)
                    return kFailed;
                if (progress.Cancelled())
                    return kCancelled;
            }
        }
    }
    return kCopied;
}

}  // namespace

// Copies the bands and pixels that both rasters share, counted from their upper left corners, then
// updates that rectangle in the target. Any differing pixel type returns 0 before a pixel is
// written, but a failure or cancel during the copy returns 0 with the blocks done so far left in
// the target.
int CRasterChif::CopyBlocksInto(CRasterChif* target, bool progress)
{
    if (!target)
        return 0;
    const int bands = std::min(GetBandCount(), target->GetBandCount());
    for (int j = 0; j < bands; ++j)
        if (GetPixelType(j) != target->GetPixelType(j))
            return 0;
    CopyProgress report{Frame(), progress};
    const Rect area{0, 0, std::min(m_width, target->m_width) - 1, std::min(m_height, target->m_height) - 1};
    const CopyResult copied = CopyRegion(*this, *target, area, 0, 0, bands, false, report);
    int result = 0;
    if (copied == kCopied)
        result = target->UpdateImageRect(-1, COV_Rect64(area.left, area.top, area.right, area.bottom), progress, true);
    report.End();
    return result;
}

// Builds a raster from this one's description, then fills it by whole blocks or through
// CopyRegion. Every failure or cancel after the new raster exists deletes it and returns null, so
// the caller never receives a half-filled copy.
Ckor_Raster* Ckor_Raster::NewRasterCopy(bool copyPixels, bool update, bool progress, bool addAlpha, bool throughGradient)
{
    CRasterChif* r = Impl();
    if (!r->Info())
        return nullptr;
    COV_ImageInfo description(r->m_app);
    if (!description.Init(r->Info(), addAlpha ? 1 : 0))
        return nullptr;
    auto* made = new (std::nothrow) CRasterChif(r->m_app);
    if (!made)
        return nullptr;
    int edit = 1;
    if (!made->Init(r->GetKor(), &description, &edit)) {
        made->DeleteObject();
        return nullptr;
    }
    made->Info()->SetEditBands(r->Info());
    made->GetViewBand()->SetSafeViewBands(this);
    // The gradient goes along only when the pixels are copied raw. Once it is burnt into the
    // pixels, carrying it over as well would apply it twice.
    if (!throughGradient) {
        made->GetViewBand()->GetGradient()->SetGradient(r->m_viewBand->GetGradient());
        made->GetViewBand()->ReduceGradient();
    }
    // Returns before the update step, so `update` has no effect without pixels.
    if (!copyPixels)
        return made;

    const int bands = r->GetBandCount();
    CopyProgress report{r->Frame(), progress};
    auto fail = [&] {
        report.End();
        made->DeleteObject();
        return nullptr;
    };

    // Block for block when both rasters have the same blocks; otherwise pixel by pixel.
    bool sameBlocks = made->m_blockWidth == r->m_blockWidth && made->m_blockHeight == r->m_blockHeight;
    // Whole blocks are read straight into the target's memory below, so their byte sizes must
    // agree in every band, not just their width and height.
    for (int l = 0; sameBlocks && l < bands; ++l)
        sameBlocks = made->GetBlockSize(static_cast<uint32_t>(l)) == GetBlockSize(static_cast<uint32_t>(l));
    if (!sameBlocks) {
        const Rect area{0, 0, r->m_width - 1, r->m_height - 1};
        const CopyResult copied = CopyRegion(*r, *made, area, 0, 0, bands, throughGradient, report);
        if (copied != kCopied)
            return fail();
    } else {
        const int64_t across = r->Info()->GetNumBlocksWidth(0);
        const int64_t down = r->Info()->GetNumBlocksHeight(0);
        report.Start(static_cast<double>(bands) * static_cast<double>(across) * static_cast<double>(down));
        // At most ten cursors, shared by band number modulo 10: with 12 bands, band 10 takes
        // cursor 0 again and band 11 cursor 1.
        std::unique_ptr<Ckor_RasterStream> stream(new Ckor_RasterStream(made, std::min(bands, 10)));
        for (int64_t row = 0; row < down; ++row) {
            for (int64_t column = 0; column < across; ++column) {
                for (int l = 0; l < bands; ++l) {
                    char* block = stream->Get_lpBlock(l % 10, l, 0, column, row);
                    if (!block) {
                        // The stream works on the new raster, so it has to go before fail()
                        // deletes that raster.
                        stream.reset();
                        return fail();
                    }
                    if (throughGradient)
                        ReadBlockGrad(static_cast<uint32_t>(l), 0, column, row, block);
                    else
                        ReadBlock(static_cast<uint32_t>(l), 0, column, row, block);
                    if (report.Cancelled()) {
                        stream.reset();
                        return fail();
                    }
                }
            }
        }
    }
    // The stream has already gone out of scope here, so it no longer works on the raster when the
    // update starts.
    if (update && !made->UpdateImage(-1, true, true))
        return fail();
    report.End();
    return made;
}

// Pixel (0, 0) of the new raster corresponds to pixel `origin` of this one; the origin may be
// negative or the size larger than this raster, and pixels without a source are not written.
Ckor_Raster* Ckor_Raster::NewRasterCopy(COV_ImageInfo* description, COV_Point64 origin, bool copyPixels, bool update,
                                        bool keepGradient, bool progress)
{
    CRasterChif* r = Impl();
    if (!description || !r->Info())
        return nullptr;
    const int bands = std::min(r->GetBandCount(), description->GetBandCount());
    // Sample bytes are copied as they are: every band copied must have one pixel type in both.
    if (copyPixels)
        for (int j = 0; j < bands; ++j)
            if (static_cast<int>(description->GetBand(j)->pixelType) != GetPixelType(j))
                return nullptr;

    // Moves the caller's own geo information, so using the same description for a second call
    // shifts it again. Y falls as rows go down: origin (100, 50) with pixels of size 2 adds 200 to
    // X and takes 100 from Y.
    if (CGeoInfo* geo = description->geoInfo) {
        geo->upperLeftX += static_cast<double>(origin.x) * geo->pixelWidth;
        geo->upperLeftY -= static_cast<double>(origin.y) * geo->pixelHeight;
        geo->CheckLowerRight(description->GetWidth(0), description->GetHeight(0));
    }
    auto* made = new (std::nothrow) CRasterChif(r->m_app);
    if (!made)
        return nullptr;
    int edit = 1;
    if (!made->Init(r->GetKor(), description, &edit)) {
        made->DeleteObject();
        return nullptr;
    }
    // The gradient is either kept live here or, through !keepGradient in the CopyRegion call
    // below, burnt into the pixels, never both.
    if (keepGradient)
        made->GetViewBandImpl()->Gradient().Live().CopyFrom(r->GetViewBandImpl()->Gradient().Live());
    made->GetViewBand()->SetSafeViewBands(this);
    if (!copyPixels)
        return made;

    // Only pixels whose source lies inside this raster are written.
    const Rect area = Rect{0, 0, made->m_width - 1, made->m_height - 1}.Intersect(
        Rect{-origin.x, -origin.y, r->m_width - 1 - origin.x, r->m_height - 1 - origin.y});
    CopyProgress report{r->Frame(), progress};
    // With origin.x = -10, this raster 100 wide and the new one 200 wide, the area spans columns
    // 10..109, and column 10 reads source column 0.
    const CopyResult copied = CopyRegion(*r, *made, area, origin.x, origin.y, bands, !keepGradient, report);
    // The update runs only after a complete copy. An area without overlap counts as complete, so
    // the caller still gets a raster.
    if (copied != kCopied || (update && !made->UpdateImage(-1, progress, true))) {
        report.End();
        made->DeleteObject();
        return nullptr;
    }
    report.End();
    return made;
}
