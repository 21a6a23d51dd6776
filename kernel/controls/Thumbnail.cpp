/*
 * Samples the first raster of a file into a small RGB picture. The checks come first and return a
 * null image; then one buffer per used band is set up, and the loop maps each picture pixel to a
 * source pixel, reading a new block when that pixel lies outside the current one. A guard object
 * closes the file on the way out.
 */
#include "controls/Thumbnail.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "services/FileManager.h"

namespace ov {

namespace {

constexpr uint32_t kBlock = 32;

// Closes the file on every way out.
class OpenFile {
public:
    OpenFile(Ckor_FileManager* files, COV_FileInfo* file)
        : m_files(files)
        , m_file(file)
    {
    }
    ~OpenFile()
    {
        if (m_file)
            m_files->Close(m_file);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

private:
    Ckor_FileManager* m_files;
    COV_FileInfo* m_file;
};

}  // namespace

QImage ReadThumbnail(Ckor_FileManager* files, const char* path, int width, int height)
{
    if (!files || !path || width <= 0 || height <= 0)
        return {};
    CFileInfo* file = files->Open(path);
    if (!file)
        return {};
    OpenFile closer(files, file);

    COV_ObjectInfo* first = file->GetItem(0);
    if (!first || !Ckor_RegisterClass::IsClass(first->GetRegisterClass(), "RASTER"))
        return {};
    // The registered class name does not prove the C++ type, so the cast is checked as well.
    auto* image = dynamic_cast<COV_ImageInfo*>(first);
    if (!image || image->GetBandCount() <= 0)
        return {};
    const int64_t sourceWidth = image->GetWidth(0);
    const int64_t sourceHeight = image->GetHeight(0);
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return {};

    const int bandsUsed = std::min(image->GetBandCount(), 3);
    std::vector<int32_t> bandNumbers(static_cast<size_t>(bandsUsed));
    std::vector<std::vector<uint8_t>> blocks(static_cast<size_t>(bandsUsed));
    std::vector<void*> buffers(static_cast<size_t>(bandsUsed));
    std::vector<bool> bytes(static_cast<size_t>(bandsUsed));
    for (int b = 0; b < bandsUsed; ++b) {
        const size_t k = static_cast<size_t>(b);
        bandNumbers[k] = b;
        // The buffer is sized by the band's own pixel size, since bands of other types are read
        // too, although their pixels are not used.
        blocks[k].assign(static_cast<size_t>(kBlock) * kBlock * static_cast<size_t>(image->GetPixelSize(b)), 0);
        buffers[k] = blocks[k].data();
        bytes[k] = image->GetBand(b)->pixelType == OV_PIXEL_UCHAR;
    }
    // The list points into the vectors above, which must not be resized while it is in use.
    RE_BAND_LIST bandList{bandsUsed, bandNumbers.data(), buffers.data()};

    files->Prepare(file, 0);
    QImage picture(width, height, QImage::Format_RGB888);
    // A band that does not contribute leaves its channel at this black.
    picture.fill(Qt::black);
    // No block has number -1, so the first pixel forces a read.
    int64_t column = -1;
    int64_t row = -1;
    for (int y = 0; y < height; ++y) {
        const int64_t sy = static_cast<int64_t>(y) * sourceHeight / height;
        uint8_t* line = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int64_t sx = static_cast<int64_t>(x) * sourceWidth / width;
            const int64_t c = sx / kBlock;
            const int64_t r = sy / kBlock;
            // One block is kept at a time, so a picture line that crosses several blocks reads
            // them again for the next line.
            if (c != column || r != row) {
                column = c;
                row = r;
                // Cleared so that whatever the read leaves unfilled shows as 0, not as pixels of
                // the previous block.
                for (auto& block : blocks)
                    std::fill(block.begin(), block.end(), 0);
                RE_READ_REQUEST request{};
                request.level = 0;
                request.column = c;
                request.row = r;
                request.blockWidth = kBlock;
                request.blockHeight = kBlock;
                request.bandList = &bandList;
                files->Read(file, 0, &request);
            }
            // This counts pixels, which equals bytes only in 8-bit bands; hence the test of bytes
            // before it is used. Source pixel (70, 33) lies at 1 * 32 + 6 = 38.
            const size_t offset = static_cast<size_t>((sy % kBlock) * kBlock + sx % kBlock);
            uint8_t* rgb = line + 3 * x;
            if (bandsUsed >= 3) {
                for (int b = 0; b < 3; ++b)
                    if (bytes[static_cast<size_t>(b)])
                        rgb[b] = blocks[static_cast<size_t>(b)][offset];
            } else if (bytes[0]) {
                rgb[0] = rgb[1] = rgb[2] = blocks[0][offset];
            }
        }
    }
    return picture;
}

}  // namespace ov
