// A device's frames over any bytes: up to three frames, each announced as format, depth, pixels
// and bytes per line, line count and how many of the following bytes arrive for it, fed in
// uneven pieces; the page is then made into the import's picture and DIB.

#include <QImage>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ScanPages.h"

namespace {

struct ScanFuzzInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    unsigned Byte() { return at < size ? data[at++] : 0; }
    unsigned Word() { return Byte() | Byte() << 8; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ScanFuzzInput in{data, size};
    scan::PageAssembler pages;
    const unsigned frames = in.Byte() % 3 + 1;
    for (unsigned f = 0; f < frames; ++f) {
        scan::FrameParams p;
        p.format = static_cast<int>(in.Byte() % 6);
        const int depths[] = {1, 8, 16, 4};
        p.depth = depths[in.Byte() % 4];
        p.pixelsPerLine = static_cast<int>(in.Word());
        p.bytesPerLine = static_cast<int>(in.Word());
        p.lines = static_cast<int>(static_cast<int16_t>(in.Word()));
        p.lastFrame = f + 1 == frames;
        size_t arriving = in.Word();
        if (!pages.BeginFrame(p))
            break;
        while (arriving > 0 && in.at < in.size) {
            const size_t piece = std::min({arriving, in.size - in.at, static_cast<size_t>(in.Byte() % 97 + 1)});
            if (!pages.Append(in.data + in.at, std::min(piece, in.size - in.at)))
                break;
            in.at += std::min(piece, in.size - in.at);
            arriving -= std::min(arriving, piece);
            (void)pages.Progress();
        }
        pages.EndFrame();
    }
    const scan::ScannedPage page = pages.Finish(static_cast<double>(in.Byte()));
    const QImage image = scan::PageToImage(page);
    (void)image;
    const std::vector<uint8_t> dib = scan::PageToDib(page);
    (void)dib;
    return 0;
}
