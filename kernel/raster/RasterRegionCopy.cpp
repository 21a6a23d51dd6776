// Copying a region of one raster layer into another, sample bytes unchanged, and what the
// region copies share: the clipping of the region and their progress.
#include <cstring>
#include <limits>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "raster/RasterChif.h"
#include "raster/RasterRegion.h"

namespace ov {

namespace {

using Wide = __int128;

// Saturates at the int64_t limits where a plain cast would wrap.
int64_t Clamp64(Wide v)
{
    constexpr Wide lo = std::numeric_limits<int64_t>::min();
    constexpr Wide hi = std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(v < lo ? lo : v > hi ? hi : v);
}

// One axis: the destination span inside the destination, the size, and the part whose source
// lies inside the source. Wide arithmetic: the origins come from callers and plug-ins.
bool ClipAxis(int64_t destinationLength, int64_t sourceLength, int64_t d, int64_t length, int64_t s, int64_t& first,
              int64_t& last, int64_t& offset)
{
    if (length <= 0 || destinationLength <= 0 || sourceLength <= 0)
        return false;
    // Adding o to a destination coordinate gives the source coordinate, so a destination x is
    // usable when x + o lies in 0..sourceLength - 1.
    const Wide o = Wide(s) - Wide(d);
    Wide a = std::max<Wide>(Wide(d), 0);
    Wide b = std::min<Wide>(Wide(d) + length - 1, Wide(destinationLength) - 1);
    // The source limits, moved into destination coordinates. With destination length 100, source
    // length 50, d = -10, length = 80 and s = 5, o is 15; the destination limits give 0..69 and
    // the source limits cut that to 0..34, which reads source 15..49.
    a = std::max<Wide>(a, -o);
    b = std::min<Wide>(b, Wide(sourceLength) - 1 - o);
    if (b < a)
        return false;
    // Once the span is known not to be empty, all three values fit in 64 bits, because both a and
    // a + o are valid pixel coordinates.
    first = Clamp64(a);
    last = Clamp64(b);
    offset = Clamp64(o);
    return true;
}

}  // namespace

CopyRegion ClipRegion(int64_t destinationWidth, int64_t destinationHeight, int64_t sourceWidth, int64_t sourceHeight,
                      COV_Point64 destinationOrigin, COV_Point64 size, COV_Point64 sourceOrigin)
{
    CopyRegion r;
    if (!ClipAxis(destinationWidth, sourceWidth, destinationOrigin.x, size.x, sourceOrigin.x, r.destination.left,
                  r.destination.right, r.offsetX)
        || !ClipAxis(destinationHeight, sourceHeight, destinationOrigin.y, size.y, sourceOrigin.y, r.destination.top,
                     r.destination.bottom, r.offsetY)) {
        // The x axis may already be filled in when y fails, so a fresh region is returned; its
        // default right of -1 makes it empty.
        return CopyRegion{};
    }
    r.source = r.destination.Moved(r.offsetX, r.offsetY);
    return r;
}

void RegionProgress::Start(double units)
{
    if (m_show && !m_started) {
        m_frame->StartProgress(1);
        m_started = true;
        // With no units the step stays 0 and nothing is divided by zero.
        m_step = units > 0 ? 100.0 / units : 0.0;
    }
}

void RegionProgress::End()
{
    // Runs again from the destructor, so the flag keeps the one opened level from being ended
    // twice.
    if (m_started)
        m_frame->EndProgress(1);
    m_started = false;
}

bool RegionProgress::BlockDone()
{
    if (m_frame && m_frame->CheckCanceledSignal())
        return true;
    if (m_started)
        m_frame->IncreaseProgress(m_step);
    return false;
}

}  // namespace ov

int Ckor_Raster::CopyRaster(Ckor_Raster* destination, bool update, bool progress)
{
    CRasterChif* r = Impl();
    return CopyRaster(destination, COV_Point64(0, 0), COV_Point64(r->GetWidth(), r->GetHeight()), COV_Point64(0, 0),
                      update, progress);
}

// Returns 0 when the copy is refused, the clipped region is empty or Esc is pressed. Cancelling
// undoes nothing: blocks copied so far keep their new pixels, and the image update is skipped.
int Ckor_Raster::CopyRaster(Ckor_Raster* destination, COV_Point64 destinationOrigin, COV_Point64 size,
                            COV_Point64 sourceOrigin, bool update, bool progress)
{
    CRasterChif* source = Impl();
    // The same raster would lend one level's block twice at once and wait for itself.
    if (!destination || destination == this || !source->Info())
        return 0;
    CRasterChif* target = destination->Impl();
    if (!target->Info())
        return 0;
    // Writing through a read-through raster's block pointers would write into the read
    // source's shared buffers: only an edit store takes pixels.
    if (!target->IsModeEdit())
        return 0;
    // Bands beyond the smaller count are left as they are.
    const int bands = std::min(source->GetBandCount(), target->GetBandCount());
    // Samples are copied byte for byte: a narrower destination band would be overrun.
    for (int b = 0; b < bands; ++b)
        if (source->GetPixelType(b) != target->GetPixelType(b))
            return 0;
    const ov::CopyRegion region = ov::ClipRegion(target->GetWidth(), target->GetHeight(), source->GetWidth(),
                                                 source->GetHeight(), destinationOrigin, size, sourceOrigin);
    if (region.Empty())
        return 0;
    const int64_t tbw = target->GetBlockWidth();
    const int64_t tbh = target->GetBlockHeight();
    const int64_t sbw = source->GetBlockWidth();
    const int64_t sbh = source->GetBlockHeight();
    if (tbw <= 0 || tbh <= 0 || sbw <= 0 || sbh <= 0)
        return 0;

    Ckor_MainApp* app = source->GetApp();
    ov::RegionProgress report(app ? app->GetMainFrame() : nullptr, progress);
    // The outer loops follow the destination's block grid with inclusive edges: columns 100..300
    // with blocks 128 wide are blocks 0..2.
    const ov::PixelRect blocks = ov::BlocksOf(region.destination, tbw, tbh);
    report.Start(static_cast<double>(source->GetBandCount()) * static_cast<double>(blocks.Height())
                 * static_cast<double>(blocks.Width()));
    const int64_t ox = region.offsetX;
    const int64_t oy = region.offsetY;
    for (int b = 0; b < bands; ++b) {
        const auto band = static_cast<uint32_t>(b);
        const int64_t pixel = source->GetPixelSize(b);
        for (int64_t row = blocks.top; row <= blocks.bottom; ++row) {
            for (int64_t column = blocks.left; column <= blocks.right; ++column) {
                char* out = destination->Get_lpBlock(band, 0, column, row);
                if (out) {
                    // Only the part of this block inside the region is written; its other pixels
                    // keep their values.
                    const ov::PixelRect part =
                        ov::PixelRect{column * tbw, row * tbh, column * tbw + tbw - 1, row * tbh + tbh - 1}.Intersect(
                            region.destination);
                    const ov::PixelRect from = part.Moved(ox, oy);
                    // The two grids need not line up, so one destination part may draw on several
                    // source blocks. Clipping has made these coordinates non-negative, so the
                    // division rounds down.
                    for (int64_t sr = from.top / sbh; sr <= from.bottom / sbh; ++sr) {
                        for (int64_t sc = from.left / sbw; sc <= from.right / sbw; ++sc) {
                            const char* in = Get_lpBlock(band, 0, sc, sr);
                            if (in) {
                                // The source block's area in destination coordinates. With tbw =
                                // 128, sbw = 100 and ox = 10, destination block 0 needs source
                                // 10..137: source block 0 supplies destination 0..89 and block 1
                                // supplies 90..127.
                                const ov::PixelRect piece =
                                    ov::PixelRect{sc * sbw, sr * sbh, sc * sbw + sbw - 1, sr * sbh + sbh - 1}
                                        .Moved(-ox, -oy)
                                        .Intersect(part);
                                const auto bytes = static_cast<size_t>(piece.Width() * pixel);
                                for (int64_t y = piece.top; !piece.Empty() && y <= piece.bottom; ++y) {
                                    // Positions inside each block. The row stride is the full
                                    // block width, also for blocks that cross the image edge.
                                    const int64_t sy = y + oy - sr * sbh;
                                    const int64_t sx = piece.left + ox - sc * sbw;
                                    const int64_t ty = y - row * tbh;
                                    const int64_t tx = piece.left - column * tbw;
                                    std::memcpy(out + (ty * tbw + tx) * pixel, in + (sy * sbw + sx) * pixel, bytes);
                                }
                            }
                            ReleaseLPBlock(band, 0, sc, sr);
                        }
                    }
                }
                // Released also when the pointer was null, and before the Esc check, so that a
                // cancelled copy leaves with no block held.
                destination->ReleaseLPBlock(band, 0, column, row);
                if (report.BlockDone())
                    return 0;
            }
        }
    }
    if (!update)
        return 1;
    // Only the clipped region is updated, and the caller gets the result of that update.
    return destination->UpdateImageRect(-1,
                                        COV_Rect64(region.destination.left, region.destination.top,
                                                   region.destination.right, region.destination.bottom),
                                        progress, true);
}
