/*
 * Keeps a multi-band image as blocks in one memory store, where the pyramids of the bands lie one
 * after another. Init has to succeed before the image is used: it settles the block size, sums the
 * bytes of the bands' levels, opens the store and sets up one CRasterImage per band at its own
 * offset. Block, pixel and fill calls then pick the band and leave the work to its CRasterImage.
 * The description given to the constructor is shared state, since Init writes names, block size
 * and band positions back into it. After level 0 changes, the pyramid updates rebuild the coarser
 * levels, on several threads when the area is large.
 */
#include "raster/Raster.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "context/MainFrame.h"
#include "platform/Cp1251.h"
#include "platform/SysInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterProgress.h"

namespace {

constexpr int kBandTextId = 166;    // "Канал"
constexpr int kUpdateTextId = 158;  // "Инициализация ...."

// Level-0 blocks from which the bands of a pyramid update are rebuilt side by side.
constexpr int64_t kThreadedBlocks = 256;

// Blocks are addressed with 32-bit byte counts.
constexpr int64_t kMaxBlockBytes = int64_t(1) << 31;

std::string SystemTempDir()
{
    // The error_code overload reports a missing temporary folder without throwing, which matters
    // because the constructor's initialiser list calls this.
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : p.string();
}

}  // namespace

CRaster::CRaster(COV_ImageInfo* description, Ckor_MainFrame* mainFrame, ov::RasterProgress* progress)
    : m_tempDir(SystemTempDir())
    , m_mainFrame(mainFrame)
    , m_progress(progress)
    , m_info(description)
{
}

CRaster::~CRaster()
{
    // Levels first: they hold streams onto the memory.
    m_images.clear();
}

// An empty folder keeps the current one. The folder is handed to the store inside Init, so a
// change takes effect at the next Init.
void CRaster::SetTempDir(const std::string& folder)
{
    if (!folder.empty())
        m_tempDir = folder;
}

// Belongs before Init: UpdateRect and GetViewBlocks divide by these values, while the bands keep
// the block size Init gave them. Values are not checked here; Init refuses those of zero or less,
// and a fixed block size in band 0 replaces them.
void CRaster::SetBlockSize(int width, int height)
{
    m_blockWidth = width;
    m_blockHeight = height;
}

// The main frame's resource module is asked first, and the built-in texts serve when there is no
// frame, no module or no such entry. An unknown id gives an empty string.
std::string CRaster::LoadText(int id) const
{
    if (m_mainFrame) {
        if (const ov::ResourceModule* module = m_mainFrame->GetInstance()) {
            if (const char* text = module->Find(id))
                return text;
        }
    }
    switch (id) {
    case kBandTextId:
        return "Канал";
    case 156:
        return "Инициализация фона ...";
    case kUpdateTextId:
        return "Инициализация ....";
    default:
        return std::string();
    }
}

// Bytes one band needs for its levels, or -1 when a level has no valid size or the sum overflows.
// Init uses it both for the total and for the band offsets, so the two agree.
int64_t CRaster::GetLevelSize(const RE_BAND_IMAGE_INFO& band) const
{
    const int levels = m_info && m_info->pyramid ? COV_ImageInfo::GetPyramidCount(band.width, band.height) : 1;
    const int pixelSize = ov::PixelSize(band.pixelType);
    int64_t sum = 0;
    for (int l = 0; l < levels; ++l) {
        // Each level halves the sides by a shift, rounding down: a width of 1001 gives 500, then
        // 250.
        const int64_t space = ov::LevelSpace(band.width >> l, band.height >> l, m_blockWidth, m_blockHeight, pixelSize, true);
        if (space < 0 || __builtin_add_overflow(sum, space, &sum))
            return -1;
    }
    return sum;
}

int CRaster::Init(int memoryMode)
{
    // Stays 0 on each early return below and becomes 1 only at the very end, after the alpha bands
    // are filled.
    m_ready = 0;
    if (!m_info)
        return 0;
    COV_ImageInfo& info = *m_info;
    m_bandCount = info.GetBandCount();
    if (m_bandCount <= 0)
        return 0;

    const std::string bandText = LoadText(kBandTextId);
    for (int i = 0; i < m_bandCount; ++i) {
        RE_BAND_IMAGE_INFO& band = *info.GetBand(i);
        // Only unnamed bands get a name, numbered from 1, such as "Канал_1" for band 0. It is
        // composed as UTF-8 and converted to CP1251 for the field.
        if (band.name[0] == '\0') {
            char name[160];
            std::snprintf(name, sizeof(name), "%s_%i", bandText.c_str(), i + 1);
            ov::Utf8ToCp1251Field(name, band.name, sizeof(band.name));
        }
    }

    const RE_BAND_IMAGE_INFO& first = *info.GetBand(0);
    m_width = first.width;
    m_height = first.height;
    // Band 0 decides the block size for the whole raster. A zero side keeps the size set earlier,
    // and the cap keeps a large unsigned value from turning negative as an int.
    if (first.fixedBlock) {
        if (first.blockWidth > 0)
            m_blockWidth = static_cast<int>(std::min<uint32_t>(first.blockWidth, INT32_MAX));
        if (first.blockHeight > 0)
            m_blockHeight = static_cast<int>(std::min<uint32_t>(first.blockHeight, INT32_MAX));
    }
    if (m_blockWidth <= 0 || m_blockHeight <= 0)
        return 0;
    // Block byte counts are 32-bit: a block that does not fit cannot be stored.
    for (int i = 0; i < m_bandCount; ++i) {
        // Pixel types may differ between bands, so each is checked. A block of 32768 by 65536
        // one-byte pixels is exactly 2^31 bytes and is refused.
        const int64_t bytes = int64_t(m_blockWidth) * m_blockHeight * ov::PixelSize(info.GetBand(i)->pixelType);
        if (bytes >= kMaxBlockBytes)
            return 0;
    }
    info.SetBlockSize(static_cast<uint32_t>(m_blockWidth), static_cast<uint32_t>(m_blockHeight));

    // Division rounded up: with 256-pixel blocks a width of 1024 gives 1023 / 256 + 1 = 4 columns,
    // and 1025 gives 5. An empty image needs the separate case, because -1 / 256 + 1 would count
    // one column.
    const int64_t across = m_width > 0 ? (m_width - 1) / m_blockWidth + 1 : 0;
    const int64_t down = m_height > 0 ? (m_height - 1) / m_blockHeight + 1 : 0;
    // The edges are inclusive, so 4 columns are stored as 0 to 3 and an empty image has -1 as its
    // right or bottom edge.
    m_blockRect = COV_Rect64(0, 0, across - 1, down - 1);
    m_levelCount = info.pyramid ? COV_ImageInfo::GetPyramidCount(m_width, m_height) : 1;

    // A damaged description can ask for more bytes than 63 bits count: no store for it.
    int64_t total = 0;
    for (int i = 0; i < m_bandCount; ++i) {
        const int64_t size = GetLevelSize(*info.GetBand(i));
        if (size < 0 || __builtin_add_overflow(total, size, &total)) {
            // The count is cleared in the description too, so that code looping over its bands
            // finds none without a store behind them.
            m_bandCount = 0;
            info.bandCount = 0;
            return 0;
        }
    }

    // The old levels hold streams onto the store, so they have to go before InitMemory sets it up
    // again.
    m_images.clear();
    if (!m_memory.InitMemory(total, m_tempDir.c_str(), nullptr, memoryMode)) {
        m_bandCount = 0;
        info.bandCount = 0;
        return 0;
    }

    int64_t position = 0;
    for (int i = 0; i < m_bandCount; ++i) {
        RE_BAND_IMAGE_INFO& band = *info.GetBand(i);
        // Bands follow each other without gaps: three bands of 1000 bytes start at 0, 1000 and
        // 2000. The position must be set before the image's Init, which receives the band
        // description.
        band.position = position;
        position += GetLevelSize(band);
        auto image = std::make_unique<CRasterImage>(this, m_progress);
        image->SetBlockSize(m_blockWidth, m_blockHeight);
        if (!image->Init(&m_memory, band, info.pyramid))
            return 0;
        m_images.push_back(std::move(image));
    }

    // A new alpha band is opaque; colour bands keep the zeros of the new memory.
    for (int i = 0; i < m_bandCount; ++i) {
        const RE_BAND_IMAGE_INFO& band = *info.GetBand(i);
        if ((band.role & OV_BAND_ALPHA) && !m_images[static_cast<size_t>(i)]->Fill(-1, band.displayMaximum))
            return 0;
    }
    m_ready = 1;
    return 1;
}

// Throws on a bad index, unlike ReadBlock and WriteBlock, which check the index themselves and
// return silently.
CRasterImage& CRaster::Band(int band) const
{
    if (band < 0 || band >= static_cast<int>(m_images.size()))
        throw std::out_of_range("raster band index");
    return *m_images[static_cast<size_t>(band)];
}

// A level beyond the coarsest becomes the coarsest. Negative levels pass through, so the callers
// reject them first.
int CRaster::ClampLevel(const CRasterImage& image, int level) const
{
    return std::min(level, image.GetLevelCount() - 1);
}

char* CRaster::LockBlock(int band, int level, int64_t column, int64_t row)
{
    CRasterImage& image = Band(band);
    if (level < 0)
        return nullptr;
    return image.LockBlock(ClampLevel(image, level), column, row);
}

// Clamps the level exactly as LockBlock does, so passing the same arguments releases the same
// block even when the level was too high.
void CRaster::UnlockBlock(int band, int level, int64_t column, int64_t row)
{
    CRasterImage& image = Band(band);
    if (level < 0)
        return;
    image.UnlockBlock(ClampLevel(image, level), column, row);
}

void CRaster::ReadBlock(int band, int level, int64_t column, int64_t row, void* destination)
{
    if (!destination || band < 0 || band >= static_cast<int>(m_images.size()))
        return;
    m_images[static_cast<size_t>(band)]->ReadBlock(level, column, row, destination);
}

void CRaster::WriteBlock(int band, int level, int64_t column, int64_t row, const void* source, int flush)
{
    if (!source || band < 0 || band >= static_cast<int>(m_images.size()))
        return;
    m_images[static_cast<size_t>(band)]->WriteBlock(level, column, row, source, flush);
}

int CRaster::ReadPixel(int band, int level, int64_t x, int64_t y, void* destination)
{
    return Band(band).ReadPixel(level, x, y, destination);
}

// Band -1 means all bands. With a null value each band is filled with the background from its own
// description. The first failure ends the loop, but the progress is still closed.
int CRaster::FillBackground(int band, int level, const double* value)
{
    if (band < -1 || band >= m_bandCount || !m_info)
        return 0;
    const int first = band == -1 ? 0 : band;
    const int last = band == -1 ? m_bandCount - 1 : band;
    const int count = last - first + 1;
    if (m_progress)
        m_progress->StartProgress(count);
    int result = 1;
    for (int i = first; i <= last && result; ++i) {
        const double v = value ? *value : m_info->GetBand(i)->background;
        CRasterImage* image = GetImage(i);
        result = image ? image->Fill(level, v) : 0;
    }
    if (m_progress)
        m_progress->EndProgress(count);
    return result;
}

// Takes a pixel rectangle with inclusive corners: with 256-pixel blocks, x from 300 to 700 covers
// columns 1 to 2. An x1 equal to the width may land one column too far, which UpdatePyramid trims.
int CRaster::UpdateRect(int band, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int progress, int firstLevel,
                        int lastLevel)
{
    x0 = std::clamp<int64_t>(x0, 0, m_width);
    x1 = std::clamp<int64_t>(x1, 0, m_width);
    y0 = std::clamp<int64_t>(y0, 0, m_height);
    y1 = std::clamp<int64_t>(y1, 0, m_height);
    return UpdatePyramid(band, x0 / m_blockWidth, y0 / m_blockHeight, x1 / m_blockWidth, y1 / m_blockHeight, progress,
                         firstLevel, lastLevel);
}

int CRaster::UpdateAll(int band, int progress)
{
    return UpdateRect(band, 0, 0, m_width - 1, m_height - 1, progress);
}

int CRaster::UpdatePyramid(int band, int64_t c0, int64_t r0, int64_t c1, int64_t r1, int progress, int firstLevel,
                           int lastLevel)
{
    if (band < -1 || band >= m_bandCount || m_images.empty())
        return 0;
    c0 = std::max<int64_t>(c0, 0);
    r0 = std::max<int64_t>(r0, 0);
    // For band -1 the block counts of band 0 limit the rectangle for all bands.
    const CRasterImage& ref = *m_images[static_cast<size_t>(band == -1 ? 0 : band)];
    c1 = std::min(c1, ref.GetAcross() - 1);
    r1 = std::min(r1, ref.GetDown() - 1);

    const int first = band == -1 ? 0 : band;
    const int last = band == -1 ? m_bandCount - 1 : band;
    const bool show = progress && m_progress && m_progress->HasWindow();
    int oldCancel = 0;
    if (show) {
        m_progress->SetMessageBarText(LoadText(kUpdateTextId), ov::kStatusPane, 1);
        m_progress->StartProgress(last - first + 1);
        // Cancelling is off while the levels are rebuilt, and the previous setting is put back
        // afterwards.
        oldCancel = m_progress->ProgressEnableCancel(0);
    }
    int result = 1;
    // Threads pay off only for a large rectangle; a few blocks after a brush stroke are rebuilt
    // on the calling thread. The work is the blocks of the first level rebuilt, a quarter of
    // the finer level's at each step: from level 2 on, the rectangle of level 0 is 16 times
    // what is done.
    int64_t work = (c1 - c0 + 1) * (r1 - r0 + 1);
    // For 4096 level-0 blocks and firstLevel 3 the work is 4096 / 4 / 4 = 256, just enough for
    // threads; 4000 blocks come to 250 and stay on the calling thread. Once below the threshold
    // the answer is settled, so the loop stops.
    for (int l = 1; l < firstLevel && work >= kThreadedBlocks; ++l)
        work /= 4;
    if (!show && last > first && work >= kThreadedBlocks)
        result = UpdateBandsOnThreads(first, last, c0, r0, c1, r1, firstLevel, lastLevel);
    else
        for (int i = first; i <= last && result; ++i)
            result = m_images[static_cast<size_t>(i)]->UpdatePyramid(c0, r0, c1, r1, show ? 1 : 0, firstLevel, lastLevel);
    if (show) {
        m_progress->ProgressEnableCancel(oldCancel);
        m_progress->SetMessageBarText(std::string(), ov::kStatusPane, 1);
        m_progress->EndProgress(last - first + 1);
    }
    return result;
}

int CRaster::UpdateBandsOnThreads(int first, int last, int64_t c0, int64_t r0, int64_t c1, int64_t r1, int firstLevel,
                                  int lastLevel)
{
    // Bands share nothing but the memory, which does not grow here, and each level has its own
    // block lock: the bands' pyramids are rebuilt side by side. Without progress nothing is
    // reported and nothing cancels, so the threads need no main frame.
    const int count = last - first + 1;
    // The calling thread is one of these: 4 bands on 8 processors give 4 workers, of which 3 are
    // started.
    const int threads = std::min(count, ov::ProcessorCount());
    std::atomic<int> next{first};
    std::atomic<bool> stop{false};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto work = [&] {
        try {
            // The atomic counter hands each band to one worker only. A raised stop flag keeps
            // further bands from starting, while those already running finish.
            for (int i = next++; i <= last && !stop; i = next++) {
                if (!m_images[static_cast<size_t>(i)]->UpdatePyramid(c0, r0, c1, r1, 0, firstLevel, lastLevel))
                    stop = true;
            }
        } catch (...) {
            // An exception leaving a std::thread would end the program, so it is caught here. The
            // first one is kept for the caller.
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: the ones there take the remaining bands
        }
    }
    work();
    for (std::thread& t : pool)
        t.join();
    // Rethrown only after the joins, because destroying a joinable std::thread terminates the
    // program and the workers use this function's locals.
    if (failure)
        std::rethrow_exception(failure);
    return stop ? 0 : 1;
}

// Turns a pixel rectangle into the blocks that cover it at a reduced scale. The block counts come
// from the first band.
void CRaster::GetViewBlocks(int64_t divisorMinusOne, const COV_Rect64* pixels, COV_Rect64* blocks)
{
    if (m_images.empty())
        throw std::out_of_range("raster without bands");
    if (!pixels || !blocks)
        return;
    const CRasterImage& image = *m_images.front();
    // Negative input counts as no reduction.
    const int64_t divisor = divisorMinusOne >= 0 ? divisorMinusOne + 1 : 1;
    const int64_t lastColumn = image.GetAcross() - 1;
    const int64_t lastRow = image.GetDown() - 1;
    // With divisorMinusOne 3 and 256-pixel blocks, pixel 5000 becomes 5000 / 4 = 1250 and then
    // column 4. Only the upper end is limited here, to the last column or row.
    blocks->left = std::min(pixels->left / divisor / m_blockWidth, lastColumn);
    blocks->right = std::min(pixels->right / divisor / m_blockWidth, lastColumn);
    blocks->top = std::min(pixels->top / divisor / m_blockHeight, lastRow);
    blocks->bottom = std::min(pixels->bottom / divisor / m_blockHeight, lastRow);
}
