/*
 * Keeps one band as a stack of pyramid levels and turns level-numbered calls into calls on the
 * matching CRasterBand. Init fixes the block grid and each level's place in memory from the block
 * size held at that moment, so a size other than the default must be set first. Block and pixel
 * access goes through GetLevel, which screens out bad level numbers. Fill writes a constant
 * straight into the levels, while UpdatePyramid derives each coarser level from the one below it
 * after pixels have changed.
 */
#include "raster/RasterImage.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>

#include "platform/Cp1251.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/Raster.h"
#include "raster/RasterProgress.h"
#include "context/MainFrame.h"

namespace {

// Levels with more blocks than this show progress while they are filled.
constexpr int64_t kFillProgressBlocks = 10000;
constexpr int kFillTextId = 156;  // "Инициализация фона ..."

}  // namespace

CRasterImage::CRasterImage(CRaster* owner, ov::RasterProgress* progress)
    : m_owner(owner)
    , m_progress(progress)
{
}

CRasterImage::~CRasterImage() = default;

// Existing levels receive the new size, but the grid counts and level positions are worked out
// only in Init, so call this before it.
void CRasterImage::SetBlockSize(int width, int height)
{
    m_blockWidth = width;
    m_blockHeight = height;
    for (auto& level : m_levels)
        level->SetBlockSize(width, height);
}

// Returns 0 as soon as one level fails; the levels made before it stay in the list, so the band
// must not be used as complete then.
int CRasterImage::Init(Ckor_VirtualMem* memory, const RE_BAND_IMAGE_INFO& band, int pyramid)
{
    m_memory = memory;
    m_width = band.width;
    m_height = band.height;
    m_name = ov::Cp1251FieldToUtf8(band.name, sizeof(band.name));
    m_role = band.role;
    m_pixelType = static_cast<int>(band.pixelType);
    m_pixelSize = ov::PixelSize(band.pixelType);
    m_levelCount = pyramid ? COV_ImageInfo::GetPyramidCount(m_width, m_height) : 1;
    // Rounds up to whole blocks: 1000 pixels in blocks of 64 give 999 / 64 + 1 = 16. Zero is
    // handled apart because (0 - 1) / 64 + 1 would give 1.
    m_across = m_width > 0 ? (m_width - 1) / m_blockWidth + 1 : 0;
    m_down = m_height > 0 ? (m_height - 1) / m_blockHeight + 1 : 0;
    m_total = m_across * m_down;
    m_levels.clear();
    m_blocks = 0;

    int64_t position = band.position;
    for (int l = 0; l < m_levelCount; ++l) {
        auto level = std::make_unique<CRasterBand>(this, l, m_progress);
        level->SetBlockSize(m_blockWidth, m_blockHeight);
        RE_BAND_IMAGE_INFO record = band;
        // Shifting drops odd pixels: a width of 125 becomes 62 on the next level.
        record.width = m_width >> l;
        record.height = m_height >> l;
        record.position = position;
        if (!level->Init(memory, record))
            return 0;
        // The next level starts right behind the space of this one, so the sizes here must match
        // those given to the level's Init.
        position += ov::LevelSpace(record.width, record.height, m_blockWidth, m_blockHeight, m_pixelSize, false);
        m_blocks += level->GetTotal();
        m_levels.push_back(std::move(level));
    }
    return 1;
}

char* CRasterImage::LockBlock(int level, int64_t column, int64_t row)
{
    CRasterBand* b = GetLevel(level);
    return b ? b->LockBlock(column, row) : nullptr;
}

void CRasterImage::UnlockBlock(int level, int64_t column, int64_t row)
{
    if (CRasterBand* b = GetLevel(level))
        b->UnlockBlock(column, row);
}

void CRasterImage::ReadBlock(int level, int64_t column, int64_t row, void* destination)
{
    if (CRasterBand* b = GetLevel(level))
        b->ReadBlock(column, row, destination);
}

void CRasterImage::WriteBlock(int level, int64_t column, int64_t row, const void* source, int flush)
{
    if (CRasterBand* b = GetLevel(level))
        b->WriteBlock(column, row, source, flush);
}

int CRasterImage::ReadPixel(int level, int64_t x, int64_t y, void* destination)
{
    CRasterBand* b = GetLevel(level);
    return b ? b->ReadPixel(x, y, destination) : 0;
}

int CRasterImage::Fill(int level, double value)
{
    if (level < -1 || level >= GetLevelCount())
        return 0;
    // One block is prepared in the band's pixel type and written everywhere, so the value is
    // converted only once per pixel of a block.
    const size_t blockBytes = size_t(m_pixelSize) * size_t(m_blockWidth) * size_t(m_blockHeight);
    std::unique_ptr<char[]> block(new (std::nothrow) char[blockBytes ? blockBytes : 1]);
    if (!block)
        return 0;
    for (size_t i = 0; i + size_t(m_pixelSize) <= blockBytes; i += size_t(m_pixelSize))
        ov::DoubleToPixel(value, block.get() + i, static_cast<uint32_t>(m_pixelType));

    const std::string savedText = m_progress ? m_progress->GetMessageBarText(ov::kStatusPane) : std::string();
    const int first = level == -1 ? 0 : level;
    const int last = level == -1 ? GetLevelCount() - 1 : level;
    int64_t rows = 0;
    for (int l = first; l <= last; ++l)
        rows += m_levels[static_cast<size_t>(l)]->GetDown();
    // Each block row of the chosen levels is one equal step: 10 + 5 + 3 rows give 100 / 18, about
    // 5.6 percent each.
    const double step = rows > 0 ? 100.0 / static_cast<double>(rows) : 0.0;

    bool showProgress = false;
    bool cancelled = false;
    for (int l = first; l <= last && !cancelled; ++l) {
        CRasterBand* b = m_levels[static_cast<size_t>(l)].get();
        if (b->GetTotal() > kFillProgressBlocks && m_progress) {
            showProgress = true;
            char text[512];
            std::snprintf(text, sizeof(text), "%s-p%i: %s", m_name.c_str(), l,
                          m_owner ? m_owner->LoadText(kFillTextId).c_str() : "");
            m_progress->SetMessageBarText(text, ov::kStatusPane, 1);
        }
        for (int64_t r = 0; r < b->GetDown() && !cancelled; ++r) {
            for (int64_t c = 0; c < b->GetAcross(); ++c) {
                b->WriteBlock(c, r, block.get(), 1);
                // Tested after each block; blocks already written keep the new value when the fill
                // is cancelled.
                if (m_progress && m_progress->CheckCanceledSignal()) {
                    cancelled = true;
                    break;
                }
            }
            if (showProgress && !cancelled)
                m_progress->IncreaseProgress(step);
        }
    }
    if (m_progress)
        m_progress->SetMessageBarText(savedText, ov::kStatusPane, 1);
    return cancelled ? 0 : 1;
}

int CRasterImage::UpdatePyramid(int64_t c0, int64_t r0, int64_t c1, int64_t r1, int progress, int firstLevel,
                                int lastLevel)
{
    // n is one past the last level to build. Comparing before adding 1 keeps the default
    // lastLevel, the largest int, from overflowing.
    const int n = lastLevel < GetLevelCount() - 1 ? lastLevel + 1 : GetLevelCount();
    firstLevel = std::max(firstLevel, 1);
    double step = 0.0;
    if (n > 1 && progress) {
        int64_t rows = 0;
        int64_t a = r0, b = r1;
        for (int l = 1; l < n; ++l) {
            a /= 2;
            b /= 2;
            if (l >= firstLevel)
                rows += b - a + 1;
        }
        step = rows > 0 ? 100.0 / static_cast<double>(rows) : 0.0;
    }
    for (int l = 1; l < n; ++l) {
        // Halved on skipped levels too, so the range fits level l when building starts: columns
        // 5..9 become 2..4 on level 1 and 1..2 on level 2.
        c0 /= 2;
        r0 /= 2;
        c1 /= 2;
        r1 /= 2;
        if (l < firstLevel)
            continue;
        // Reads level l - 1, so levels are built in rising order, and with firstLevel above 1 the
        // level before it must already be up to date.
        if (!m_levels[static_cast<size_t>(l)]->BuildFromFiner(c0, c1, r0, r1, m_levels[static_cast<size_t>(l - 1)].get(),
                                                              progress, step))
            return 0;
    }
    return 1;
}
