#pragma once
// What a scanner sends, made into pages: the frames of one page (grey, RGB, or the red, green
// and blue of a three-pass scanner) gathered from the bytes as they arrive, and a finished page
// as the picture the documents are built from (a QImage for the device import, a packed DIB
// for the source import).
//
// Nothing here trusts what the device announced: buffers grow with the bytes that arrive, and a
// page is as high as the whole lines received (never more than the announced count, when there
// is one).

#include <cstddef>
#include <cstdint>
#include <vector>

class QImage;

namespace scan {

// The frame kinds of the scanner interface.
enum FrameFormat : int {
    kFrameGray = 0,
    kFrameRgb = 1,
    kFrameRed = 2,
    kFrameGreen = 3,
    kFrameBlue = 4,
};

// What the device announces for a frame.
struct FrameParams {
    int format = kFrameGray;
    bool lastFrame = true;
    int bytesPerLine = 0;
    int pixelsPerLine = 0;
    int lines = -1;   // -1 while the device does not know
    int depth = 8;
};

enum class PageKind {
    Rgb8,        // rows of R, G, B bytes
    Gray8,       // rows of grey bytes
    Mono,        // rows of bits, the most significant first, 1 black
    Deep16Rgb,   // rows of 16-bit R, G, B samples (host order)
    Deep16Gray,  // rows of 16-bit grey samples (host order)
    Unknown,     // something no picture is made of
};

// A finished page: tightly packed rows, top row first.
struct ScannedPage {
    PageKind kind = PageKind::Unknown;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    double dpi = 0.0;
    std::vector<uint8_t> bytes;
};

// The bytes of a row of `pixels` pixels of the frame format at the depth; 0 when they cannot
// be counted (no pixels, an odd depth, or more than an int holds).
int64_t NeededLineBytes(int format, int pixels, int depth);

// Gathers the frames of one page.
class PageAssembler {
public:
    // False when the frame's line cannot hold its pixels: the page fails.
    bool BeginFrame(const FrameParams& params);
    // False when memory ran out: the page fails.
    bool Append(const uint8_t* data, size_t size);
    // The share of the frame read so far, 0 to 1; 0 while the line count is not known.
    double Progress() const;
    void EndFrame();
    // The page of the frames gathered so far (kind Unknown for a mix that makes no picture);
    // the assembler is empty afterwards.
    ScannedPage Finish(double dpi);
    int FrameCount() const { return static_cast<int>(m_frames.size()); }

private:
    struct Frame {
        FrameParams params;
        std::vector<uint8_t> bytes;
    };
    std::vector<Frame> m_frames;
    bool m_open = false;
};

// The page as the device import's picture: Format_BGR888 for colour, Format_Indexed8 with a
// grey palette for grey, Format_Mono with the palette white, black for line art, and the 16-bit
// formats (Format_RGBX64, Format_Grayscale16) for deep pages; a null image for an unknown page
// or when memory runs out. Dots per metre come from the page's resolution.
QImage PageToImage(const ScannedPage& page);

// The page as a packed DIB (40-byte header, bottom-up rows padded to 4 bytes): 24-bit B, G, R,
// 8-bit with a table of 256 greys, or 1-bit with the table white, black; pels per metre =
// round (dpi / 0.0254). Empty for a page that makes no such DIB (16 bits, unknown, no lines).
std::vector<uint8_t> PageToDib(const ScannedPage& page);

}  // namespace scan
