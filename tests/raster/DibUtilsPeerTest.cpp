// The packed-DIB helpers against ImageMagick and the BMP file header: BMP files of every depth
// and header that ImageMagick and a small struct script write, read without their 14-byte file
// header; new images handed back to ImageMagick.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "RasterTestSupport.h"
#include "platform/Dib.h"
#include "raster/DibUtils.h"
#include "RequirePeers.h"

namespace {

// The commands are built from these absolute paths, and SetUp asks for all three tools before a
// test body runs.
const char* const kDibConvert = "/usr/bin/convert";
const char* const kIdentify = "/usr/bin/identify";
const char* const kDibPython = "/usr/bin/python3";

// The bytes are read until the stream ends. A file that cannot be opened gives an empty vector,
// because the stream iterator then equals the end iterator at once; the first test therefore
// checks the size before it looks at offsets.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The files the script writes: a core-header 24-bit file, 16-bit 5-5-5 and 5-6-5 files with
// their masks after a 40-byte header, an 8-bit grey ramp, the same with one entry changed, and
// a top-down 24-bit file.
const char* const kScript = R"PY(
import struct, sys
d = sys.argv[1]
def bmp(name, header, table, rows):
    off = 14 + len(header) + len(table)
    data = header + table + rows
    open(d + '/' + name, 'wb').write(b'BM' + struct.pack('<IHHI', 14 + len(data), 0, 0, off) + data)
def info(w, h, bits, comp=0, used=0, size=0):
    return struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, comp, size, 2834, 2834, used, 0)
def rows(w, h, bpp, f):
    stride = (w * bpp + 3) // 4 * 4
    out = b''
    for y in range(h):
        r = b''.join(f(x, y) for x in range(w))
        out += r + b'\0' * (stride - len(r))
    return out
w, h = 7, 5
bmp('core24.bmp', struct.pack('<IHHHH', 12, w, h, 1, 24), b'', rows(w, h, 3, lambda x, y: bytes((x * 30, y * 40, 200))))
masks555 = struct.pack('<III', 0x7C00, 0x03E0, 0x001F)
masks565 = struct.pack('<III', 0xF800, 0x07E0, 0x001F)
bmp('p555.bmp', info(w, h, 16, 3), masks555, rows(w, h, 2, lambda x, y: struct.pack('<H', (x << 10) | (y << 5) | 9)))
bmp('p565.bmp', info(w, h, 16, 3), masks565, rows(w, h, 2, lambda x, y: struct.pack('<H', (x << 11) | (y << 5) | 9)))
ramp = b''.join(bytes((i, i, i, 0)) for i in range(256))
bmp('ramp.bmp', info(w, h, 8), ramp, rows(w, h, 1, lambda x, y: bytes((x * 20 + y,))))
changed = ramp[:4 * 77] + bytes((77, 78, 77, 0)) + ramp[4 * 78:]
bmp('ramp1.bmp', info(w, h, 8), changed, rows(w, h, 1, lambda x, y: bytes((x * 20 + y,))))
bmp('topdown.bmp', info(w, -h, 24), b'', rows(w, h, 3, lambda x, y: bytes((x * 30, y * 40, 100))))
v4 = struct.pack('<IiiHHIIiiII', 108, w, h, 1, 32, 3, 0, 2834, 2834, 0, 0)
v4 += struct.pack('<IIII', 0xFF0000, 0xFF00, 0xFF, 0xFF000000) + b'sRGB' + bytes(48)
bmp('v4.bmp', v4, b'', rows(w, h, 4, lambda x, y: bytes((x * 30, y * 40, 100, 255))))
)PY";

// GoogleTest builds a new fixture object for each test, so each has a folder of its own and the
// file names of one cannot meet those of the other.
class DibPeer : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool(kDibConvert) || !HaveTool(kIdentify) || !HaveTool(kDibPython))
            OV_PEER_MISSING() << "ImageMagick or python3 missing";
    }
    // Only success or failure counts here: the output, with the error stream joined to it, is
    // dropped. Calls that need the printed text use RunCommand directly.
    bool Run(const std::string& command)
    {
        bool ok = false;
        RunCommand(command + " 2>&1", &ok);
        return ok;
    }
    TempFolder dir;
};

}  // namespace

TEST_F(DibPeer, HelpersReadEveryFileAsImageMagickAndTheFileHeaderDo)
{
    // The fixed seed repeats the picture from run to run. A width of 37 makes row padding matter:
    // 24-bit rows are 111 bytes and fill 112, 8-bit rows 37 and fill 40.
    const std::string plasma = dir.File("plasma.miff");
    ASSERT_TRUE(Run(std::string(kDibConvert) + " -size 37x23 -seed 5 plasma:fractal " + plasma));
    const struct {
        const char* name;
        const char* options;
        // The header size the file must state in the first four bytes after its file header.
        uint32_t header;
    } magick[] = {
        {"p24.bmp", "BMP3:", 40},
        {"p4.bmp", "-type Palette -colors 16 BMP3:", 40},
        {"p8.bmp", "-type Palette -colors 200 -compress none BMP3:", 40},
        {"p1.bmp", "-monochrome BMP3:", 40},
        // ImageMagick 6.9.11 ignores this define and writes a version-5 header.
        {"bmp4.bmp", "-define bmp:format=bmp4 BMP:", 124},
        {"bmp2.bmp", "BMP2:", 12},
        {"plain.bmp", "BMP:", 124},
        {"p32.bmp", "-alpha set -channel A -evaluate set 50% +channel BMP:", 124},
    };
    std::vector<std::string> files;
    for (const auto& m : magick) {
        std::string options = m.options;
        // The last word of the options is the format prefix, which has to be glued to the output
        // path, while the rest stands before it as separate arguments. "-type Palette -colors 16
        // BMP3:" splits into "-type Palette -colors 16" and "BMP3:"; "BMP3:" alone has no space
        // and leaves the first part empty.
        const size_t colon = options.rfind(' ');
        const std::string prefix = colon == std::string::npos ? "" : options.substr(0, colon);
        const std::string format = colon == std::string::npos ? options : options.substr(colon + 1);
        ASSERT_TRUE(Run(std::string(kDibConvert) + " " + plasma + " " + prefix + " " + format + dir.File(m.name))) << m.name;
        files.push_back(m.name);
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream(dir.File("make.py")) << kScript;
    ASSERT_TRUE(Run(std::string(kDibPython) + " " + dir.File("make.py") + " " + dir.File("")));
    for (const char* name : {"core24.bmp", "p555.bmp", "p565.bmp", "ramp.bmp", "ramp1.bmp", "topdown.bmp", "v4.bmp"})
        files.push_back(name);

    // One identify for every file: name, width, height, depth.
    bool ok = false;
    std::string list;
    for (const std::string& name : files)
        list += " " + dir.File(name);
    // %f prints the name without its folder, which is the form that `files` holds, so the answers
    // can be looked up by name below.
    std::istringstream sizes(RunCommand(std::string(kIdentify) + " -format '%f %w %h %z\\n'" + list, &ok));
    ASSERT_TRUE(ok);
    std::map<std::string, std::pair<int64_t, int64_t>> identified;
    // The loop ends when no further name can be read. The depth is taken only to move the stream
    // on to the next name.
    for (std::string name; sizes >> name;) {
        int64_t w = 0, h = 0, depth = 0;
        sizes >> w >> h >> depth;
        identified[name] = {w, h};
    }
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = ReadAll(dir.File(name));
        ASSERT_GT(file.size(), 14u);
        uint32_t offBits;
        // Bytes 10 to 13 of a BMP file hold the offset of the pixels from the start of the file. A
        // packed block starts 14 bytes later, hence the subtraction below: core24.bmp states 14 +
        // 12 = 26 and its pixels are at 12 in the block; p555.bmp states 66 and gives 52.
        std::memcpy(&offBits, file.data() + 10, 4);
        const std::vector<uint8_t> packed(file.begin() + 14, file.end());
        // The script's files match no row of this table, so the header size is compared for
        // ImageMagick's files only.
        for (const auto& m : magick)
            if (name == m.name) {
                uint32_t header;
                std::memcpy(&header, packed.data(), 4);
                EXPECT_EQ(header, m.header);
            }
        ov::DibBlock dib = ov::ValidatePackedDib(packed.data(), packed.size());
        ASSERT_TRUE(dib);
        // This must come before the look-ups, since operator[] would add a 0 by 0 entry for a name
        // that identify did not print.
        ASSERT_EQ(identified.count(name), 1u);
        EXPECT_EQ(DIBWidth(dib.get()), identified[name].first);
        EXPECT_EQ(DIBHeight(dib.get()), identified[name].second);
        // Where the file header puts the pixels, whatever the header and the table.
        EXPECT_EQ(FindDIBBits(packed.data()) - packed.data(), static_cast<ptrdiff_t>(offBits) - 14);
        EXPECT_EQ(FindDIBBits(dib.get()) - dib.get(), static_cast<ptrdiff_t>(offBits) - 14);
        if (name == "ramp.bmp") {
            EXPECT_EQ(DIBColorKind(dib.get()), ov::DIB_KIND_GREY);
        }
        // In ramp1.bmp only the green byte of entry 77 differs from the ramp, and that is enough
        // to make it a palette image.
        if (name == "ramp1.bmp" || name == "p8.bmp") {
            EXPECT_EQ(DIBColorKind(dib.get()), ov::DIB_KIND_PALETTE);
        }
    }

    // ImageMagick writes 8 bits as RLE8 unless told otherwise: that block is refused.
    ASSERT_TRUE(Run(std::string(kDibConvert) + " " + plasma + " -type Palette -colors 200 BMP3:" + dir.File("rle.bmp")));
    // This file is made as p8.bmp was, but without "-compress none", so the refusal is due to the
    // compression and not to the size or the table.
    const std::vector<uint8_t> rle = ReadAll(dir.File("rle.bmp"));
    EXPECT_FALSE(ov::ValidatePackedDib(rle.data() + 14, rle.size() - 14));
}

TEST_F(DibPeer, NewImagesReadBackInImageMagick)
{
    const struct {
        int kind;
        int alpha;
        int depth;
        // The text looked for in ImageMagick's pixel listing. Grey is the mean cut to an integer:
        // (200 + 100 + 50) / 3 = 116. The last row leaves the bracket open because an alpha value
        // may follow the blue one.
        const char* pixel;
    } cases[] = {
        {ov::DIB_KIND_COLOR, 0, 8, "(200,100,50)"},
        {ov::DIB_KIND_GREY, 0, 8, "(116,116,116)"},
        {ov::DIB_KIND_COLOR, 1, 8, "(200,100,50"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        ov::DibBlock dib = CreateDIBGlobal(13, 6, c.kind, c.alpha, ov::RGB(200, 100, 50));
        ASSERT_TRUE(dib);
        // The length is worked out from the layout and not taken from dib.size, which can be
        // larger than header, table and rows. For the 24-bit case it is 40 + 40 * 6 = 280 bytes.
        const uint64_t length = FindDIBBits(dib.get()) - dib.get()
                                + static_cast<uint64_t>(ov::DibRowBytes(13, DIBBytesPerPixel(dib.get()) * 8)) * 6;
        ov::BITMAPFILEHEADER file{};
        // Stored low byte first, this is the letters BM that open a BMP file.
        file.bfType = 0x4D42;
        file.bfSize = static_cast<uint32_t>(14 + length);
        file.bfOffBits = static_cast<uint32_t>(14 + (FindDIBBits(dib.get()) - dib.get()));
        const std::string path = dir.File("new" + std::to_string(n++) + ".bmp");
        {
            // The inner scope closes the stream, so the whole file is on disk before identify
            // reads it.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(&file), 14);
            out.write(reinterpret_cast<const char*>(dib.get()), static_cast<std::streamsize>(length));
        }
        bool ok = false;
        std::istringstream sizes(RunCommand(std::string(kIdentify) + " -format '%w %h %z' " + path, &ok));
        ASSERT_TRUE(ok);
        int w = 0, h = 0, depth = 0;
        sizes >> w >> h >> depth;
        EXPECT_EQ(w, 13);
        EXPECT_EQ(h, 6);
        EXPECT_EQ(depth, c.depth);
        // The crop keeps pixel (12, 5), the bottom right corner of a 13 by 6 image, and txt:
        // prints it as text.
        const std::string text = RunCommand(std::string(kDibConvert) + " " + path + " -crop 1x1+12+5 txt:", &ok);
        EXPECT_NE(text.find(c.pixel), std::string::npos) << text;
    }
}
