/*
 * Gathers the raw bytes of a scan into one page and converts that page into either of two picture
 * layouts. BeginFrame opens a frame, Append feeds it, EndFrame trims it to whole lines, and a
 * three-pass scan repeats this once per colour. Finish then drops the row padding, merges three
 * passes into one picture and empties the assembler. PageToImage and PageToDib only read the
 * finished page, so both can be called on the same one.
 */
#include "ScanPages.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace scan {

namespace {

// A red, green or blue frame holds one sample per pixel, like grey; only kFrameRgb interleaves
// three.
int ChannelsOf(int format)
{
    return format == kFrameRgb ? 3 : 1;
}

// Writes by shifts, so the DIB header is little-endian whatever the host's byte order.
void PutLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void PutLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Rows of a frame, tightly packed, at most `rows` of them.
void CopyRows(const std::vector<uint8_t>& from, int fromStride, int rows, int tight, uint8_t* to)
{
    for (int y = 0; y < rows; ++y)
        std::memcpy(to + static_cast<size_t>(y) * static_cast<size_t>(tight),
                    from.data() + static_cast<size_t>(y) * static_cast<size_t>(fromStride), static_cast<size_t>(tight));
}

// 300 dpi gives 300 / 0.0254 = 11811.02, rounded to 11811. Zero stands for an unknown resolution.
int32_t PelsPerMetre(double dpi)
{
    const double v = std::round(dpi / 0.0254);
    // Written as a negation so that NaN also ends up here, along with zero and negative values.
    if (!(v > 0.0))
        return 0;
    return v >= static_cast<double>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                         : static_cast<int32_t>(v);
}

}  // namespace

int64_t NeededLineBytes(int format, int pixels, int depth)
{
    if (pixels <= 0 || (depth != 1 && depth != 8 && depth != 16))
        return 0;
    // Widened to 64 bits before multiplying, because pixels * channels * depth can exceed an int.
    // Ten 1-bit grey pixels make 10 bits, rounded up to 2 bytes; ten 8-bit RGB pixels make 30
    // bytes.
    const int64_t bits = static_cast<int64_t>(pixels) * ChannelsOf(format) * depth;
    const int64_t bytes = (bits + 7) / 8;
    return bytes > std::numeric_limits<int>::max() ? 0 : bytes;
}

bool PageAssembler::BeginFrame(const FrameParams& params)
{
    // Cleared first, so after a refused frame Append returns false instead of adding bytes to the
    // previous frame.
    m_open = false;
    if (params.format < kFrameGray || params.format > kFrameBlue || params.bytesPerLine <= 0)
        return false;
    const int64_t needed = NeededLineBytes(params.format, params.pixelsPerLine, params.depth);
    // A line longer than needed is accepted: the surplus is padding, which Finish leaves out. This
    // check also guarantees a non-zero bytesPerLine, by which EndFrame and Finish divide.
    if (needed <= 0 || params.bytesPerLine < needed)
        return false;
    try {
        m_frames.push_back(Frame{params, {}});
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_open = true;
    return true;
}

bool PageAssembler::Append(const uint8_t* data, size_t size)
{
    // With nothing to add, the answer is just whether a frame is open.
    if (!m_open || !data || size == 0)
        return m_open;
    Frame& f = m_frames.back();
    size_t keep = size;
    // Lines past the announced count are dropped.
    if (f.params.lines >= 0) {
        // With 10 lines of 100 bytes announced and 950 bytes held, a block of 80 adds only 50.
        // Dropped bytes are no error, so the call still returns true. A negative line count sets
        // no limit.
        const size_t limit = static_cast<size_t>(f.params.lines) * static_cast<size_t>(f.params.bytesPerLine);
        keep = f.bytes.size() >= limit ? 0 : std::min(size, limit - f.bytes.size());
    }
    try {
        f.bytes.insert(f.bytes.end(), data, data + keep);
    } catch (const std::bad_alloc&) {
        // The page fails anyway, so the memory it had gathered is released at once.
        f.bytes.clear();
        f.bytes.shrink_to_fit();
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

double PageAssembler::Progress() const
{
    if (m_frames.empty())
        return 0.0;
    const Frame& f = m_frames.back();
    if (f.params.lines <= 0)
        return 0.0;
    // Computed in double, since lines * bytesPerLine may not fit an int.
    const double total = static_cast<double>(f.params.lines) * f.params.bytesPerLine;
    return std::min(1.0, static_cast<double>(f.bytes.size()) / total);
}

void PageAssembler::EndFrame()
{
    if (!m_open)
        return;
    m_open = false;
    Frame& f = m_frames.back();
    // Only whole lines count.
    const size_t stride = static_cast<size_t>(f.params.bytesPerLine);
    // Integer division rounds down: 250 bytes with a stride of 100 become 200, and the broken
    // third line is cut off.
    f.bytes.resize(f.bytes.size() / stride * stride);
}

ScannedPage PageAssembler::Finish(double dpi)
{
    ScannedPage page;
    page.dpi = dpi;
    std::vector<Frame> frames;
    // Swapping into a local empties the assembler on every way out, early returns and exceptions
    // included.
    frames.swap(m_frames);
    m_open = false;
    try {
        // A lone red, green or blue frame does not qualify; it falls through to the last return
        // with kind Unknown.
        if (frames.size() == 1 && (frames[0].params.format == kFrameGray || frames[0].params.format == kFrameRgb)) {
            const Frame& f = frames[0];
            const FrameParams& p = f.params;
            const bool rgb = p.format == kFrameRgb;
            if (p.depth == 8)
                page.kind = rgb ? PageKind::Rgb8 : PageKind::Gray8;
            else if (p.depth == 16)
                page.kind = rgb ? PageKind::Deep16Rgb : PageKind::Deep16Gray;
            else if (p.depth == 1 && !rgb)
                page.kind = PageKind::Mono;
            else
                return page;
            const int tight = static_cast<int>(NeededLineBytes(p.format, p.pixelsPerLine, p.depth));
            // Rounding down also leaves out a partial last line when EndFrame was not called. With
            // no whole line the height is 0, and both converters then return an empty result.
            const int rows = static_cast<int>(std::min<size_t>(f.bytes.size() / static_cast<size_t>(p.bytesPerLine),
                                                               static_cast<size_t>(std::numeric_limits<int>::max())));
            page.width = p.pixelsPerLine;
            page.height = rows;
            page.bytesPerLine = tight;
            page.bytes.resize(static_cast<size_t>(tight) * static_cast<size_t>(rows));
            CopyRows(f.bytes, p.bytesPerLine, rows, tight, page.bytes.data());
            return page;
        }
        if (frames.size() == 3) {
            const Frame* planes[3] = {nullptr, nullptr, nullptr};
            // Planes are sorted by colour, so the passes may arrive in any order. A repeated
            // colour overwrites its slot and leaves another one null, which makes the page
            // Unknown.
            for (const Frame& f : frames)
                if (f.params.format >= kFrameRed && f.params.format <= kFrameBlue)
                    planes[f.params.format - kFrameRed] = &f;
            if (!planes[0] || !planes[1] || !planes[2])
                return page;
            const FrameParams& p = planes[0]->params;
            for (const Frame* f : planes)
                if (f->params.pixelsPerLine != p.pixelsPerLine || f->params.depth != p.depth)
                    return page;
            if (p.depth != 8 && p.depth != 16)
                return page;
            // The shortest plane sets the height: passes of 100, 100 and 98 lines give 98 rows, so
            // no plane is read past its end.
            size_t rows = std::numeric_limits<int>::max();
            for (const Frame* f : planes)
                rows = std::min(rows, f->bytes.size() / static_cast<size_t>(f->params.bytesPerLine));
            const int sample = p.depth / 8;
            const int tight = p.pixelsPerLine * 3 * sample;
            page.kind = p.depth == 8 ? PageKind::Rgb8 : PageKind::Deep16Rgb;
            page.width = p.pixelsPerLine;
            page.height = static_cast<int>(rows);
            page.bytesPerLine = tight;
            page.bytes.resize(static_cast<size_t>(tight) * rows);
            for (size_t y = 0; y < rows; ++y) {
                uint8_t* out = page.bytes.data() + y * static_cast<size_t>(tight);
                for (int c = 0; c < 3; ++c) {
                    // Each plane steps by its own bytesPerLine, as only width and depth have to
                    // match between passes.
                    const uint8_t* in = planes[c]->bytes.data() + y * static_cast<size_t>(planes[c]->params.bytesPerLine);
                    // Interleaves the planes: green (c = 1) of pixel 2 goes to sample 2 * 3 + 1 =
                    // 7, which is byte 7 at 8 bits and byte 14 at 16 bits.
                    for (int x = 0; x < p.pixelsPerLine; ++x)
                        std::memcpy(out + (static_cast<size_t>(x) * 3 + static_cast<size_t>(c)) * sample, in + static_cast<size_t>(x) * sample,
                                    static_cast<size_t>(sample));
                }
            }
            return page;
        }
    } catch (const std::bad_alloc&) {
        // The kind and size may already be set when the allocation throws, so a fresh Unknown page
        // is returned instead of a half-filled one.
        return ScannedPage{};
    }
    return page;
}

QImage PageToImage(const ScannedPage& page)
{
    // The loops below trust bytesPerLine and height, so a buffer shorter than their product is
    // refused here.
    if (page.width <= 0 || page.height <= 0 ||
        page.bytes.size() < static_cast<size_t>(page.bytesPerLine) * static_cast<size_t>(page.height))
        return QImage();
    QImage image;
    switch (page.kind) {
    case PageKind::Rgb8: image = QImage(page.width, page.height, QImage::Format_BGR888); break;
    case PageKind::Gray8: image = QImage(page.width, page.height, QImage::Format_Indexed8); break;
    case PageKind::Mono: image = QImage(page.width, page.height, QImage::Format_Mono); break;
    case PageKind::Deep16Rgb: image = QImage(page.width, page.height, QImage::Format_RGBX64); break;
    case PageKind::Deep16Gray: image = QImage(page.width, page.height, QImage::Format_Grayscale16); break;
    case PageKind::Unknown: return QImage();
    }
    if (image.isNull())
        return QImage();
    if (page.kind == PageKind::Gray8) {
        QList<QRgb> greys(256);
        for (int i = 0; i < 256; ++i)
            greys[i] = qRgb(i, i, i);
        image.setColorTable(greys);
    } else if (page.kind == PageKind::Mono) {
        // The scanner's bit 1 is black.
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    }
    const size_t w = static_cast<size_t>(page.width);
    // Copied row by row because QImage aligns its scan lines to 4 bytes while the page's rows are
    // packed tightly.
    for (int y = 0; y < page.height; ++y) {
        const uint8_t* in = page.bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(page.bytesPerLine);
        uint8_t* out = image.scanLine(y);
        switch (page.kind) {
        case PageKind::Rgb8:
            // The page holds R, G, B, while Format_BGR888 stores B, G, R in memory.
            for (size_t x = 0; x < w; ++x) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
            break;
        case PageKind::Deep16Rgb: {
            auto* o = reinterpret_cast<uint16_t*>(out);
            for (size_t x = 0; x < w; ++x) {
                // Three 16-bit samples take 6 bytes in the page but sit in a group of four in the
                // image; the unused fourth must be 0xFFFF for RGBX64.
                std::memcpy(o + 4 * x, in + 6 * x, 6);
                o[4 * x + 3] = 0xFFFF;
            }
            break;
        }
        default: std::memcpy(out, in, static_cast<size_t>(page.bytesPerLine)); break;
        }
    }
    const int32_t ppm = PelsPerMetre(page.dpi);
    // Without a known resolution the image keeps the one QImage gave it.
    if (ppm > 0) {
        image.setDotsPerMeterX(ppm);
        image.setDotsPerMeterY(ppm);
    }
    return image;
}

std::vector<uint8_t> PageToDib(const ScannedPage& page)
{
    int bits = 0;
    switch (page.kind) {
    case PageKind::Rgb8: bits = 24; break;
    case PageKind::Gray8: bits = 8; break;
    case PageKind::Mono: bits = 1; break;
    default: return {};
    }
    if (page.width <= 0 || page.height <= 0 ||
        page.bytes.size() < static_cast<size_t>(page.bytesPerLine) * static_cast<size_t>(page.height))
        return {};
    // Rounds the row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, so 4 words or 16
    // bytes, of which 15 are used.
    const size_t stride = (static_cast<size_t>(page.width) * static_cast<size_t>(bits) + 31) / 32 * 4;
    const size_t colours = bits == 24 ? 0 : (bits == 8 ? 256 : 2);
    // The pixels follow the header and its 4-byte colour entries: at 40 for 24-bit, 40 + 1024 =
    // 1064 for 8-bit and 48 for 1-bit.
    const size_t offset = 40 + 4 * colours;
    const size_t image = stride * static_cast<size_t>(page.height);
    std::vector<uint8_t> dib;
    try {
        // The zero fill supplies whatever is not written later: row padding, the reserved byte of
        // each colour entry, the black entry and the header's colour counts, where 0 means the
        // full table.
        dib.assign(offset + image, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    uint8_t* h = dib.data();
    PutLe32(h, 40);
    PutLe32(h + 4, static_cast<uint32_t>(page.width));
    // A positive height declares the rows bottom-up, which the row loop below has to match.
    PutLe32(h + 8, static_cast<uint32_t>(page.height));
    PutLe16(h + 12, 1);
    PutLe16(h + 14, static_cast<uint16_t>(bits));
    PutLe32(h + 16, 0);
    // Zero is a permitted size for uncompressed pixels, so it stands in for one that does not fit
    // the field.
    PutLe32(h + 20, image > std::numeric_limits<uint32_t>::max() ? 0u : static_cast<uint32_t>(image));
    const int32_t ppm = PelsPerMetre(page.dpi);
    PutLe32(h + 24, static_cast<uint32_t>(ppm));
    PutLe32(h + 28, static_cast<uint32_t>(ppm));
    uint8_t* table = h + 40;
    if (bits == 8)
        for (size_t i = 0; i < 256; ++i)
            table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = static_cast<uint8_t>(i);
    else if (bits == 1)
        table[0] = table[1] = table[2] = 255;  // index 0 white, index 1 black
    const size_t w = static_cast<size_t>(page.width);
    for (int y = 0; y < page.height; ++y) {
        const uint8_t* in = page.bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(page.bytesPerLine);
        // The top row goes last: with a height of 3, row 0 lands at 2 * stride and row 2 at the
        // start of the pixels.
        uint8_t* out = dib.data() + offset + static_cast<size_t>(page.height - 1 - y) * stride;
        if (bits == 24) {
            for (size_t x = 0; x < w; ++x) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
        } else {
            std::memcpy(out, in, static_cast<size_t>(page.bytesPerLine));
        }
    }
    return dib;
}

}  // namespace scan
