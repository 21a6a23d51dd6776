/*
 * Transforms a raster into a spectrum and back, and filters and compares spectra, all block by
 * block. Fft checks the grids, sizes one scratch strip, then runs the row pass from source to
 * result, the column pass over the result in place, and the update of the display range. Each pass
 * loads a row or column of blocks into the strip, has worker threads transform its lines, and
 * stores it back. Strip, rasters and grid sizes are members, so one object can run only one
 * transform at a time. Multiply and the two correlations need rasters with equal block grids.
 */
#include "raster/RasterFFT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <vector>

#include "core/VMStream.h"
#include "core/VirtualMem.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/RasterStream.h"
#include "raster/ViewBand.h"

namespace fncMath {

namespace {

using Sample = tag_RE_COMPLEX_DOUBLE;
// Held in 64 bits, so the byte offsets multiplied with it below are computed in 64 bits too.
constexpr int64_t kSample = sizeof(Sample);
// One wait covered this many threads; the work split keeps that bound.
constexpr int kMaxWorkers = 64;

// Colour bands are transformed and compared; alpha bands are not. Channel role bits that a
// producer may add above the two kind bits do not change a band's kind.
bool IsColourBand(const RE_BAND_IMAGE_INFO& band)
{
    // Both kind bits are masked and compared, so a band with both set, or with neither, is not a
    // colour band.
    return (band.role & (OV_BAND_COLOR | OV_BAND_ALPHA)) == OV_BAND_COLOR;
}

// The block grid of a raster: band 0's block size and block counts at level 0.
struct Grid {
    // Grids are equal when block sizes and block counts both match; only then do a block
    // coordinate and a sample index name the same place in two rasters.
    uint32_t blockWidth = 0;
    uint32_t blockHeight = 0;
    int64_t across = 0;
    int64_t down = 0;
    bool operator==(const Grid&) const = default;
    int64_t PaddedPixels() const
    {
        // Whole blocks are counted, padding included: 4 x 2 blocks of 256 x 256 give 1024 * 512 =
        // 524,288.
        return across * static_cast<int64_t>(blockWidth) * down * static_cast<int64_t>(blockHeight);
    }
};

// A null raster, or one without image information or bands, gives the all-zero grid, which the
// callers' tests of across and down then reject.
Grid GridOf(Ckor_Raster* raster)
{
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    if (!info || info->GetBandCount() <= 0)
        return {};
    const COV_Point64 blocks = raster->GetNumberBlocks(0, 0);
    return {info->GetBlockWidth(0), info->GetBlockHeight(0), blocks.x, blocks.y};
}

// The absolute value of one sample; a complex double 3 + 4i gives 5. The sample is copied out, so
// p need not be aligned for it.
double Magnitude(const char* p, uint32_t type)
{
    if (type == OV_PIXEL_CDOUBLE) {
        Sample s;
        std::memcpy(&s, p, sizeof s);
        return std::sqrt(s.re * s.re + s.im * s.im);
    }
    return std::abs(ov::PixelToDouble(p, type));
}

// The colour bands of A among the bands both rasters have, when B is a spectrum on A's grid.
std::vector<int> ComparedBands(Ckor_Raster* a, Ckor_Raster* b)
{
    // An empty list is the refusal that both correlations turn into a return of 0. The pixel type
    // of A is free, because WalkMagnitudes reads each band by its own type.
    COV_ImageInfo* ai = a ? a->GetImageInfo() : nullptr;
    COV_ImageInfo* bi = b ? b->GetImageInfo() : nullptr;
    if (!ai || !bi || ai->GetBandCount() <= 0 || bi->GetBandCount() <= 0)
        return {};
    if (bi->GetBand(0)->pixelType != OV_PIXEL_CDOUBLE)
        return {};
    const Grid g = GridOf(a);
    if (g.across <= 0 || g.down <= 0 || !(g == GridOf(b)))
        return {};
    std::vector<int> bands;
    // With 4 bands in A, the last one alpha, and 3 colour bands in B, the list is 0, 1, 2.
    const int common = std::min(ai->GetBandCount(), bi->GetBandCount());
    for (int i = 0; i < common; ++i)
        if (IsColourBand(*ai->GetBand(i)))
            bands.push_back(i);
    return bands;
}

// Calls visit(k, |a|, |b|) for every sample of every compared band k, block by block over A's
// grid.
template <typename Visit>
void WalkMagnitudes(Ckor_Raster* a, Ckor_Raster* b, const std::vector<int>& bands, Visit visit)
{
    // Relies on ComparedBands having accepted the pair: equal grids let one block position and one
    // sample count serve both rasters.
    const Grid g = GridOf(a);
    COV_ImageInfo* ai = a->GetImageInfo();
    COV_ImageInfo* bi = b->GetImageInfo();
    // One raster compared with itself is read through one stream with two cursors.
    Ckor_RasterStream streamA(a, 2);
    std::unique_ptr<Ckor_RasterStream> own = a == b ? nullptr : std::make_unique<Ckor_RasterStream>(b, 1);
    Ckor_RasterStream& streamB = own ? *own : streamA;
    const int cursorB = own ? 0 : 1;
    const int64_t samples = static_cast<int64_t>(g.blockWidth) * g.blockHeight;
    for (int64_t row = 0; row < g.down; ++row)
        for (int64_t col = 0; col < g.across; ++col)
            for (size_t k = 0; k < bands.size(); ++k) {
                // The visitor gets k, the place in the list, and not the band number: with bands 0
                // and 2 compared, band 2 is reported as k = 1.
                const int band = bands[k];
                const uint32_t ta = ai->GetBand(band)->pixelType;
                const uint32_t tb = bi->GetBand(band)->pixelType;
                const char* pa = streamA.Get_lpBlock(0, band, 0, col, row);
                const char* pb = streamB.Get_lpBlock(cursorB, band, 0, col, row);
                // When either raster cannot supply the block, visit is not called for its samples.
                if (!pa || !pb)
                    continue;
                // The two bands may differ in type, so sample i is found with each type's own
                // size.
                const int64_t sa = ov::PixelSize(ta);
                const int64_t sb = ov::PixelSize(tb);
                for (int64_t i = 0; i < samples; ++i)
                    visit(k, Magnitude(pa + i * sa, ta), Magnitude(pb + i * sb, tb));
            }
}

// Either pointer may be null. perBand follows the order of the compared list and gets at most
// count entries; with count 4 and 3 compared bands, perBand[3] keeps its old value.
void WriteResults(const std::vector<double>& perBandValues, double total, double* result, int count, double* perBand)
{
    if (result)
        *result = total;
    if (perBand)
        for (int k = 0; k < count && k < static_cast<int>(perBandValues.size()); ++k)
            perBand[k] = perBandValues[static_cast<size_t>(k)];
}

}  // namespace

COV_FFT::COV_FFT()
    : m_memory(std::make_unique<Ckor_VirtualMem>())
{
}

COV_FFT::~COV_FFT() = default;

// ---------------------------------------------------------------- steps of the transform

void COV_FFT::FftSetData(Ckor_Raster* source)
{
    // Fft has checked the source before this call, so nothing is tested here. The block counts fit
    // an int because Fft limits width and height to 2^30.
    const Grid g = GridOf(source);
    m_across = static_cast<int>(g.across);
    m_down = static_cast<int>(g.down);
    m_blockWidth = g.blockWidth;
    m_blockHeight = g.blockHeight;
    m_bandCount = source->GetImageInfo()->GetBandCount();
    // hardware_concurrency may report 0, which counts as one processor.
    const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // Row workers share blockHeight lines and column workers share blockWidth, so more workers
    // than the smaller of the two would leave some idle: 16 processors and blocks of 8 x 256 give
    // 8 workers.
    m_workers = static_cast<int>(std::min<int64_t>(
        {processors, static_cast<int64_t>(m_blockWidth), static_cast<int64_t>(m_blockHeight), kMaxWorkers}));
    m_workers = std::max(m_workers, 1);
}

// Exchanges the halves of the grid in both directions, by whole blocks: of 4 columns, 0, 1, 2, 3
// map to 2, 3, 0, 1. Fft admits power-of-two lengths only, so a block count is even or 1. The
// mapping therefore undoes itself, and a count of 1 maps to itself because its half is 0.
COV_Point64 COV_FFT::SetSqBlocks(int64_t column, int64_t row, bool swap) const
{
    if (!swap)
        return COV_Point64(column, row);
    const int64_t hc = m_across / 2;
    const int64_t hr = m_down / 2;
    return COV_Point64(column >= hc ? column - hc : column + hc, row >= hr ? row - hr : row + hr);
}

// Turns a block into complex doubles divided by x, which must not be 0; FftRightWidth sees to
// that. A real sample of 51 with x = 255 becomes 0.2 with an imaginary part of 0.
void COV_FFT::CopyBlockToBuf(const char* block, uint32_t pixelType, uint32_t width, uint32_t height, double x,
                             Sample* out)
{
    const int64_t n = static_cast<int64_t>(width) * height;
    // Samples already in the working format with nothing to scale, as when a spectrum is the
    // source, are copied as bytes.
    if (pixelType == OV_PIXEL_CDOUBLE && x == 1.0) {
        std::memcpy(out, block, static_cast<size_t>(n * kSample));
        return;
    }
    // Complex samples are pairs with the real part first, and both parts are divided.
    if (pixelType == OV_PIXEL_CDOUBLE || pixelType == OV_PIXEL_CFLOAT) {
        for (int64_t i = 0; i < n; ++i) {
            double re, im;
            if (pixelType == OV_PIXEL_CDOUBLE) {
                std::memcpy(&re, block + i * 16, 8);
                std::memcpy(&im, block + i * 16 + 8, 8);
            } else {
                float f[2];
                std::memcpy(f, block + i * 8, 8);
                re = f[0];
                im = f[1];
            }
            out[i] = {re / x, im / x};
        }
        return;
    }
    const int64_t size = ov::PixelSize(pixelType);
    for (int64_t i = 0; i < n; ++i)
        out[i] = {ov::PixelToDouble(block + i * size, pixelType) / x, 0.0};
}

// Transforms rows first, first + step and so on of the row of blocks in the strip. Block c starts
// at c * blockBytes and its row y lies y * bw samples further: for 256 x 256 blocks, c = 2 and y =
// 3 give 2 * 1,048,576 + 3 * 4,096 = byte 2,109,440. The pieces are joined first because the
// transform needs the full width in one line. Workers have different rows, so the samples need no
// lock.
void COV_FFT::RowWorker(const FFT_THREAD_DATA& data)
{
    const int64_t bw = data.blockWidth;
    const int64_t blockBytes = bw * data.blockHeight * kSample;
    Ckor_VMStream stream(data.memory);
    stream.SetPageSize(blockBytes);
    const int64_t n = bw * data.across;
    std::vector<Sample> line(static_cast<size_t>(n));
    for (int64_t y = data.first; y < data.blockHeight; y += data.step) {
        bool whole = true;
        for (int64_t c = 0; c < data.across && whole; ++c) {
            const char* p = stream.Get_Ptr(c * blockBytes + y * bw * kSample, static_cast<uint32_t>(bw * kSample));
            if (p)
                std::memcpy(line.data() + c * bw, p, static_cast<size_t>(bw * kSample));
            whole = p != nullptr;
        }
        // A row with a missing piece stays as it was; the buffer still holds part of the previous
        // row there, and transforming it would mix the two.
        if (!whole)
            continue;
        FftRow(line.data(), static_cast<unsigned long>(n), data.direction);
        for (int64_t c = 0; c < data.across; ++c)
            if (char* p = stream.Get_Ptr(c * blockBytes + y * bw * kSample, static_cast<uint32_t>(bw * kSample)))
                std::memcpy(p, line.data() + c * bw, static_cast<size_t>(bw * kSample));
    }
}

// Here the strip holds one column of blocks, block r at r * blockBytes. The samples of a column
// lie bw apart, so each block is mapped whole. Workers share the blocks but write different
// columns of them.
void COV_FFT::ColumnWorker(const FFT_THREAD_DATA& data)
{
    const int64_t bw = data.blockWidth;
    const int64_t bh = data.blockHeight;
    const int64_t blockBytes = bw * bh * kSample;
    Ckor_VMStream stream(data.memory);
    stream.SetPageSize(blockBytes);
    const int64_t n = bh * data.down;
    std::vector<Sample> line(static_cast<size_t>(n));
    for (int64_t x = data.first; x < bw; x += data.step) {
        bool whole = true;
        for (int64_t r = 0; r < data.down && whole; ++r) {
            const auto* p = reinterpret_cast<const Sample*>(stream.Get_Ptr(r * blockBytes, static_cast<uint32_t>(blockBytes)));
            // Row y of block r becomes sample r * bh + y of the line: with 256 rows to a block,
            // row 3 of block 2 is sample 515.
            for (int64_t y = 0; p && y < bh; ++y)
                line[static_cast<size_t>(r * bh + y)] = p[y * bw + x];
            whole = p != nullptr;
        }
        if (!whole)
            continue;
        FftRow(line.data(), static_cast<unsigned long>(n), data.direction);
        for (int64_t r = 0; r < data.down; ++r) {
            auto* p = reinterpret_cast<Sample*>(stream.Get_Ptr(r * blockBytes, static_cast<uint32_t>(blockBytes)));
            for (int64_t y = 0; p && y < bh; ++y)
                p[y * bw + x] = line[static_cast<size_t>(r * bh + y)];
        }
    }
}

// Transforms the lines of the loaded strip and returns once all workers have finished. Both passes
// read the strip back right afterwards, so they depend on the joins at the end.
void COV_FFT::StartThreadFftBlocks(bool columns, int direction)
{
    std::vector<FFT_THREAD_DATA> args(static_cast<size_t>(m_workers));
    // Worker k takes lines k, k + m_workers and so on: of 4 workers, worker 1 takes 1, 5, 9. The
    // vector has its full size before a thread starts and outlives the joins, because the threads
    // hold references into it.
    for (int k = 0; k < m_workers; ++k)
        args[static_cast<size_t>(k)] = {k, m_workers, direction, m_blockWidth, m_blockHeight, m_across, m_down,
                                        m_memory.get()};
    // Exceptions are caught inside the work itself, since one that left a thread's function would
    // end the program.
    const auto work = [columns](const FFT_THREAD_DATA& d) {
        try {
            if (columns)
                ColumnWorker(d);
            else
                RowWorker(d);
        } catch (const std::exception&) {
            // A line buffer that cannot be had leaves that worker's lines untransformed.
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(args.size());
    for (size_t k = 1; k < args.size(); ++k) {
        try {
            threads.emplace_back(work, std::cref(args[k]));
        } catch (const std::system_error&) {
            // No further thread could be started, so the calling thread does this share before its
            // own.
            work(args[k]);
        }
    }
    work(args[0]);
    for (std::thread& t : threads)
        t.join();
}

// The row pass. Forward, blocks are read in place and written half a grid away, which puts the
// zero frequency at the first sample of block (across / 2, down / 2). Backward, the read undoes
// that exchange and the write is in place. With centred set, both read and write are exchanged in
// either direction.
void COV_FFT::FftRightWidth(bool forward, bool centred)
{
    COV_ImageInfo* si = m_source->GetImageInfo();
    const int64_t blockBytes = static_cast<int64_t>(m_blockWidth) * m_blockHeight * kSample;
    std::vector<Sample> samples(static_cast<size_t>(m_blockWidth) * m_blockHeight);
    std::vector<char> raw;
    Ckor_VMStream main(m_memory.get());
    main.SetPageSize(blockBytes);
    for (int band = 0; band < m_bandCount; ++band) {
        const RE_BAND_IMAGE_INFO& rec = *si->GetBand(band);
        if (!IsColourBand(rec))
            continue;
        // An image is scaled by the band's display maximum; a source marked as a spectrum goes in
        // unscaled.
        double x = si->spectrum ? 1.0 : rec.displayMaximum;
        // Nothing to scale by: the samples go in as they are.
        if (x == 0.0 || !std::isfinite(x))
            x = 1.0;
        raw.resize(si->GetBlockInfo(band).blockBytes);
        for (int64_t r = 0; r < m_down; ++r) {
            for (int64_t c = 0; c < m_across; ++c) {
                const COV_Point64 p = SetSqBlocks(c, r, centred || !forward);
                m_source->ReadBlock(static_cast<uint32_t>(band), 0, p.x, p.y, raw.data());
                CopyBlockToBuf(raw.data(), rec.pixelType, m_blockWidth, m_blockHeight, x, samples.data());
                main.Write(samples.data(), c * blockBytes, static_cast<uint32_t>(blockBytes));
            }
            // The workers start only when the whole row of blocks is in the strip, as each line
            // runs through all of them.
            StartThreadFftBlocks(false, forward ? 1 : 0);
            for (int64_t c = 0; c < m_across; ++c) {
                main.Read(samples.data(), c * blockBytes, static_cast<uint32_t>(blockBytes));
                const COV_Point64 p = SetSqBlocks(c, r, centred || forward);
                m_result->WriteBlock(static_cast<uint32_t>(band), 0, p.x, p.y, samples.data(), 0);
            }
        }
    }
}

// The column pass reads and writes the result alone, so the row pass must have stored its blocks
// before this starts.
void COV_FFT::FftRightHeight(bool forward, bool centred)
{
    COV_ImageInfo* si = m_source->GetImageInfo();
    const int64_t blockBytes = static_cast<int64_t>(m_blockWidth) * m_blockHeight * kSample;
    std::vector<Sample> samples(static_cast<size_t>(m_blockWidth) * m_blockHeight);
    Ckor_VMStream main(m_memory.get());
    main.SetPageSize(blockBytes);
    // The same condition as for the row pass's write, so block (c, r) is found where that pass put
    // it and goes back to the same place.
    const bool swap = centred || forward;
    for (int band = 0; band < m_bandCount; ++band) {
        if (!IsColourBand(*si->GetBand(band)))
            continue;
        for (int64_t c = 0; c < m_across; ++c) {
            for (int64_t r = 0; r < m_down; ++r) {
                const COV_Point64 p = SetSqBlocks(c, r, swap);
                m_result->ReadBlock(static_cast<uint32_t>(band), 0, p.x, p.y, samples.data());
                main.Write(samples.data(), r * blockBytes, static_cast<uint32_t>(blockBytes));
            }
            StartThreadFftBlocks(true, forward ? 1 : 0);
            for (int64_t r = 0; r < m_down; ++r) {
                main.Read(samples.data(), r * blockBytes, static_cast<uint32_t>(blockBytes));
                const COV_Point64 p = SetSqBlocks(c, r, swap);
                m_result->WriteBlock(static_cast<uint32_t>(band), 0, p.x, p.y, samples.data(), 0);
            }
        }
    }
}

// Gives the colour bands of the result the range 0 to o, both as statistics and for display. The
// forward case reads a finished spectrum, so both passes must be complete.
void COV_FFT::UpdateGradient(bool forward)
{
    COV_ImageInfo* si = m_source->GetImageInfo();
    COV_ImageInfo* ri = m_result->GetImageInfo();
    const double n = static_cast<double>(m_across) * m_blockWidth * static_cast<double>(m_down) * m_blockHeight;
    // For a grid of 4 x 4 pixels, n is 16 and o is 16 - 0.125 = 15.875.
    double o = n - 2.0 / n;
    if (forward) {
        std::vector<Sample> samples(static_cast<size_t>(m_blockWidth) * m_blockHeight);
        for (int band = 0; band < m_bandCount; ++band) {
            if (!IsColourBand(*si->GetBand(band)))
                continue;
            // The zero frequency lies in this block whether or not centred was set, because a
            // forward transform exchanges the halves on writing in both cases. The largest one
            // found can raise o, which the bands then share.
            m_result->ReadBlock(static_cast<uint32_t>(band), 0, m_across / 2, m_down / 2, samples.data());
            o = std::max(o, std::sqrt(samples[0].re * samples[0].re + samples[0].im * samples[0].im));
        }
    }
    for (int band = 0; band < m_bandCount && band < ri->GetBandCount(); ++band) {
        if (!IsColourBand(*si->GetBand(band)))
            continue;
        RE_BAND_IMAGE_INFO& rec = *ri->GetBand(band);
        rec.statistics.minimum = 0.0;
        rec.statistics.maximum = o;
        rec.displayMinimum = 0.0;
        rec.displayMaximum = o;
    }
    if (!forward)
        m_result->GetViewBand()->GetGradient()->Reset();
}

// ---------------------------------------------------------------- the transform

int COV_FFT::Fft(CKOR* kor, FFT_DATA* data, bool forward)
{
    // Success is -1 and refusal is 0, while Multiply and the correlations return 1 on success.
    // Neither pass reads or writes bands that are not colour bands.
    if (!data || !data->source)
        return 0;
    Ckor_Raster* source = data->source;
    COV_ImageInfo* si = source->GetImageInfo();
    const Grid grid = GridOf(source);
    if (!si || grid.across <= 0 || grid.down <= 0 || grid.blockWidth == 0 || grid.blockHeight == 0)
        return 0;
    // The radix-2 transform runs over the whole grid: any other length has no bit-reversed
    // order, and its butterflies would index past the line.
    const uint64_t width = static_cast<uint64_t>(grid.across) * grid.blockWidth;
    const uint64_t height = static_cast<uint64_t>(grid.down) * grid.blockHeight;
    // With blocks 256 wide, 3 blocks make 768 and are refused, 4 make 1024 and pass.
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || width > (1u << 30) || height > (1u << 30))
        return 0;
    // The streams take the length of a read or write as 32 bits, and the passes move whole blocks.
    const uint64_t blockBytes = static_cast<uint64_t>(grid.blockWidth) * grid.blockHeight * kSample;
    if (blockBytes > UINT32_MAX)
        return 0;
    const int bands = si->GetBandCount();
    // A result supplied by the caller must not be the source: the row pass writes exchanged blocks
    // while others are still to be read, and would overwrite samples it needs later.
    if (Ckor_Raster* given = data->result) {
        // Samples of 16 bytes go into its blocks at the source's block coordinates.
        COV_ImageInfo* ri = given->GetImageInfo();
        if (!ri || given == source || !(GridOf(given) == grid) || ri->GetBandCount() < bands)
            return 0;
        for (int i = 0; i < bands; ++i)
            if (IsColourBand(*si->GetBand(i)) && ri->GetBand(i)->pixelType != OV_PIXEL_CDOUBLE)
                return 0;
    } else {
        // The new raster follows the source's description, with the colour bands changed to
        // complex double and the others keeping their type. It stays in data->result even if the
        // scratch memory cannot be had further down.
        COV_ImageInfo copy(si->GetApp());
        if (!source->GetRasterInfo(&copy))
            return 0;
        COV_ImageInfo description(si->GetApp());
        description.Init(static_cast<unsigned long>(bands), &copy);
        for (int i = 0; i < description.GetBandCount(); ++i)
            if (IsColourBand(*description.GetBand(i)))
                description.GetBand(i)->pixelType = OV_PIXEL_CDOUBLE;
        description.spectrum = forward ? 1 : 0;
        data->result = source->NewRasterCopy(&description, COV_Point64(0, 0), false, false, true, false);
        if (!data->result)
            return 0;
    }
    m_kor = kor;
    m_source = source;
    m_result = data->result;
    // When this raster is later the source of a transform, FftRightWidth reads the flag and leaves
    // its samples unscaled.
    m_result->GetImageInfo()->spectrum = forward ? 1 : 0;
    if (Ckor_RasterViewBand* from = source->GetViewBand())
        m_result->GetViewBand()->SetViewBands(from->GetViewBands());
    m_result->GetViewBand()->GetGradient()->Init(65536, 2);

    FftSetData(source);
    // The strip holds a row of blocks in one pass and a column in the other, so the longer side
    // decides: 8 x 4 blocks of 1 MiB need 8 MiB. FftSetData has to come first, as it sets both
    // counts.
    const int64_t strip = static_cast<int64_t>(std::max(m_across, m_down)) * static_cast<int64_t>(blockBytes);
    // The memory is kept for later calls and replaced only when a larger strip is needed. After a
    // failure the recorded size is 0, so the next call asks again.
    if (strip > m_scratchBytes) {
        if (!m_memory->InitMemory(strip, nullptr, nullptr, 0)) {
            m_scratchBytes = 0;
            return 0;
        }
        m_scratchBytes = strip;
    }
    m_memory->SetPageSize(static_cast<int64_t>(blockBytes));

    FftRightWidth(forward, data->centred);
    FftRightHeight(forward, data->centred);
    UpdateGradient(forward);
    return -1;
}

// ---------------------------------------------------------------- operations on spectra

double COV_FFT::GetNullFreq(Ckor_Raster* raster, int centred)
{
    // The largest zero-frequency magnitude among the complex colour bands, read from the first
    // sample of one block. With centred set, that is the block where a forward transform puts it:
    // (2, 1) in a grid of 4 x 2. Multiply divides by the result, so 1 is returned when nothing
    // above 0 is found.
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    const Grid g = GridOf(raster);
    if (!info || g.across <= 0 || g.down <= 0)
        return 1.0;
    const int64_t column = centred ? g.across / 2 : 0;
    const int64_t row = centred ? g.down / 2 : 0;
    double best = 0.0;
    std::vector<char> block;
    for (int band = 0; band < info->GetBandCount(); ++band) {
        const RE_BAND_IMAGE_INFO& rec = *info->GetBand(band);
        if (!IsColourBand(rec) || (rec.pixelType != OV_PIXEL_CFLOAT && rec.pixelType != OV_PIXEL_CDOUBLE))
            continue;
        // Cleared first, so bytes that the read does not fill count as 0.
        block.assign(info->GetBlockInfo(band).blockBytes, 0);
        if (block.empty())
            continue;
        raster->ReadBlock(static_cast<uint32_t>(band), 0, column, row, block.data());
        best = std::max(best, Magnitude(block.data(), rec.pixelType));
    }
    return best > 0.0 ? best : 1.0;
}

// Changes the spectrum in place, scaling each sample by the filter's sample at the same position
// divided by g. The phase of a complex filter has no effect, as only its magnitude is used.
int COV_FFT::Multiply(CKOR* kor, Ckor_Raster* spectrum, Ckor_Raster* filter)
{
    (void)kor;
    COV_ImageInfo* si = spectrum ? spectrum->GetImageInfo() : nullptr;
    COV_ImageInfo* fi = filter ? filter->GetImageInfo() : nullptr;
    if (!si || !fi || si->GetBandCount() <= 0 || fi->GetBandCount() <= 0)
        return 0;
    const Grid grid = GridOf(spectrum);
    if (grid.across <= 0 || grid.down <= 0 || !(GridOf(filter) == grid))
        return 0;
    for (int i = 0; i < si->GetBandCount(); ++i)
        if (IsColourBand(*si->GetBand(i)) && si->GetBand(i)->pixelType != OV_PIXEL_CDOUBLE)
            return 0;
    // One divisor for all bands keeps the proportions between the filter's bands. Bands of real
    // doubles do not enter it, so a filter made only of those has g = 1 and is applied as it
    // stands.
    const double g = GetNullFreq(filter, 1);
    const int64_t samples = static_cast<int64_t>(grid.blockWidth) * grid.blockHeight;
    std::vector<char> factors;
    for (int band = 0; band < si->GetBandCount(); ++band) {
        if (!IsColourBand(*si->GetBand(band)))
            continue;
        // A filter with fewer bands lends its last one to the rest: 3 spectrum bands and 2 filter
        // bands use 0, 1, 1.
        const int fb = std::min(band, fi->GetBandCount() - 1);
        // The factors are read as the filter band's own type, so a filter whose bands differ
        // is never read past its blocks.
        const uint32_t type = fi->GetBand(fb)->pixelType;
        if (type != OV_PIXEL_DOUBLE && type != OV_PIXEL_CFLOAT && type != OV_PIXEL_CDOUBLE)
            continue;
        const int64_t size = ov::PixelSize(type);
        factors.assign(fi->GetBlockInfo(fb).blockBytes, 0);
        // The loop below reads samples * size bytes, so a smaller filter block cannot be used.
        if (static_cast<int64_t>(factors.size()) < samples * size)
            continue;
        for (int64_t r = 0; r < grid.down; ++r)
            for (int64_t c = 0; c < grid.across; ++c) {
                filter->ReadBlock(static_cast<uint32_t>(fb), 0, c, r, factors.data());
                char* block = spectrum->Get_lpBlock(static_cast<uint32_t>(band), 0, c, r);
                if (block) {
                    for (int64_t i = 0; i < samples; ++i) {
                        const char* f = factors.data() + i * size;
                        double factor;
                        if (type == OV_PIXEL_DOUBLE)
                            std::memcpy(&factor, f, sizeof factor);
                        else
                            factor = Magnitude(f, type);
                        // A complex filter sample 3 + 4i with g = 10 gives 5 / 10 = 0.5, and the
                        // spectrum sample 2 - 6i becomes 1 - 3i.
                        factor /= g;
                        Sample s;
                        std::memcpy(&s, block + i * kSample, sizeof s);
                        s.re *= factor;
                        s.im *= factor;
                        std::memcpy(block + i * kSample, &s, sizeof s);
                    }
                }
                spectrum->ReleaseLPBlock(static_cast<uint32_t>(band), 0, c, r);
            }
    }
    return 1;
}

// Compares magnitudes only. A pair adds |a - b| / (a + b), from 0 for equal values to 1 where just
// one is zero; 3 and 1 add 0.5. A band's value is 1 minus the mean of these, so identical rasters
// give 1.
int COV_FFT::Correlation(CKOR* kor, Ckor_Raster* a, Ckor_Raster* b, double* result, int count, double* perBand)
{
    (void)kor;
    const std::vector<int> bands = ComparedBands(a, b);
    if (bands.empty())
        return 0;
    std::vector<double> d(bands.size(), 0.0);
    WalkMagnitudes(a, b, bands, [&d](size_t k, double ma, double mb) {
        const double sum = ma + mb;
        // Two zero samples are identical, not 0 / 0.
        if (sum != 0.0)
            d[k] += std::abs((ma - mb) / sum);
    });
    // WalkMagnitudes visits the padding as well, so the mean is taken over the padded count.
    const double pixels = static_cast<double>(GridOf(a).PaddedPixels());
    double total = 0.0;
    std::vector<double> values(bands.size());
    for (size_t k = 0; k < bands.size(); ++k) {
        d[k] /= pixels;
        total += d[k];
        values[k] = 1.0 - d[k];
    }
    // total is the sum of the bands' mean differences, which makes this the average of the values
    // per band.
    WriteResults(values, 1.0 - total / static_cast<double>(bands.size()), result, count, perBand);
    return 1;
}

// A correlation coefficient of the magnitudes for each band, averaged over the bands. The rasters
// are walked twice, because the deviations summed in the second walk need the means from the
// first.
int COV_FFT::CorrelationPirson(CKOR* kor, Ckor_Raster* a, Ckor_Raster* b, double* result, int count,
                               double* perBand)
{
    (void)kor;
    const std::vector<int> bands = ComparedBands(a, b);
    if (bands.empty())
        return 0;
    // Magnitudes from half the zero frequency upwards are left out, since one such value can
    // outweigh all the others in the sums: with 1000, samples of 500 and more are skipped. Each
    // raster has one threshold for all its bands.
    const double ta = GetNullFreq(a, 1) / 2.0;
    const double tb = GetNullFreq(b, 1) / 2.0;
    const size_t n = bands.size();
    std::vector<double> sumA(n, 0.0), sumB(n, 0.0), countA(n, 0.0), countB(n, 0.0);
    WalkMagnitudes(a, b, bands, [&](size_t k, double ma, double mb) {
        if (ma < ta) {
            sumA[k] += ma;
            countA[k] += 1.0;
        }
        if (mb < tb) {
            sumB[k] += mb;
            countB[k] += 1.0;
        }
    });
    std::vector<double> meanA(n), meanB(n), sab(n, 0.0), saa(n, 0.0), sbb(n, 0.0);
    for (size_t k = 0; k < n; ++k) {
        meanA[k] = sumA[k] / countA[k];
        meanB[k] = sumB[k] / countB[k];
    }
    WalkMagnitudes(a, b, bands, [&](size_t k, double ma, double mb) {
        // The means count each raster by its own threshold, but a pair enters these sums only when
        // both magnitudes lie below theirs, so all three sums cover the same samples.
        if (ma < ta && mb < tb) {
            const double da = ma - meanA[k];
            const double db = mb - meanB[k];
            sab[k] += da * db;
            saa[k] += da * da;
            sbb[k] += db * db;
        }
    });
    double total = 0.0;
    std::vector<double> values(n);
    for (size_t k = 0; k < n; ++k) {
        values[k] = sab[k] / std::sqrt(sbb[k] * saa[k]);
        total += values[k];
    }
    WriteResults(values, total / static_cast<double>(n), result, count, perBand);
    return 1;
}

}  // namespace fncMath
