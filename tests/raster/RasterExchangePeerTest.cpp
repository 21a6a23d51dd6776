// Region exchange, the layer's paged record, band operations and the miniature against real
// peers: BMP files of every depth written and read by ImageMagick, GeoTIFFs read by GDAL, band
// selections by gdal_translate, resampling by gdalwarp.
#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ExchangeSupport.h"
#include "TestApp.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "core/DibPicture.h"
#include "core/VirtualMem.h"
#include "raster/BandInfoCopy.h"
#include "raster/ViewBand.h"
#include "RequirePeers.h"

namespace {

// Debian's own ImageMagick and interpreter, whatever else comes first on PATH.
const char* const kConvert = "/usr/bin/convert";
const char* const kCompare = "/usr/bin/compare";
const char* const kPython = "/usr/bin/python3";

// A file that cannot be opened gives an empty vector; the caller's check of the size reports it.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Tells only whether the command succeeded. Its error output is joined to the normal output, and
// both are dropped.
bool Succeeds(const std::string& command)
{
    bool ok = false;
    RunCommand(command + " 2>&1", &ok);
    return ok;
}

// The pixels ImageMagick decodes, top-down, 8 bits per channel.
std::vector<uint8_t> Decoded(const std::string& path, const char* format)
{
    // The pixels come through standard output as raw interleaved bytes without any header. A
    // failed command gives an empty vector, which the caller's size check catches.
    bool ok = false;
    const std::string out = RunCommand(std::string(kConvert) + " " + path + " -depth 8 " + format + ":-", &ok);
    return ok ? std::vector<uint8_t>(out.begin(), out.end()) : std::vector<uint8_t>{};
}

// Puts the 14-byte file header before a packed DIB, whose own header, colour table and pixels are
// written as they are.
void WriteBmp(const std::string& path, const std::vector<uint8_t>& packed)
{
    ov::BITMAPFILEHEADER file{};
    // The letters BM, read as a little-endian 16-bit number.
    file.bfType = 0x4D42;
    file.bfSize = static_cast<uint32_t>(14 + packed.size());
    uint32_t header = 0;
    std::memcpy(&header, packed.data(), 4);
    int32_t colorsUsed = 0;
    // The number of colours used stands at byte 32 of the DIB header, and each colour table entry
    // takes four bytes. For the 24- and 32-bit DIBs written here the table is empty and the pixels
    // start at 14 + 40 + 0 = 54.
    std::memcpy(&colorsUsed, packed.data() + 32, 4);
    file.bfOffBits = 14 + header + static_cast<uint32_t>(colorsUsed) * 4;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), 14);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
}

// Common ground of the peer tests: the external tools are looked for before each test, and every
// file made goes to a temporary folder of that test.
class ExchangePeer : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool(kConvert) || !HaveTool(kCompare) || !HaveTool("gdal_translate") || !HaveTool("gdalwarp"))
            OV_PEER_MISSING() << "ImageMagick or GDAL tools missing";
    }
    std::string File(const std::string& name) const { return dir.File(name); }

    // Members are built in this order and destroyed in reverse, so the texts are in place before
    // the application object exists and stay until it is gone.
    ov::ResourceModuleScope scope{&TestProgramTexts()};
    LayerApp app;
    TempFolder dir;
};

// Each file is decoded both by the raster and by ImageMagick and compared pixel by pixel; then
// parts of it are copied, and finally the raster is written back to a DIB that ImageMagick
// compares with the source file.
TEST_F(ExchangePeer, DibsOfEveryDepthReadAsImageMagickDecodesThem)
{
    // The fixed seed gives the same picture in each run. A width of 37 needs row padding at every
    // depth but 32 bits: at 24 bits, for example, 111 bytes become 112.
    const std::string plasma = std::string(kConvert) + " -seed 5 -size 37x23 plasma:fractal ";
    ASSERT_TRUE(Succeeds(plasma + "-monochrome BMP3:" + File("p1.bmp")));
    ASSERT_TRUE(Succeeds(plasma + "-colors 16 -type Palette BMP3:" + File("p4.bmp")));
    // ImageMagick packs 8-bit BMP3 pixels with run-length coding unless told otherwise.
    ASSERT_TRUE(Succeeds(plasma + "-colors 200 -type Palette -compress none BMP3:" + File("p8.bmp")));
    ASSERT_TRUE(Succeeds(plasma + "-type TrueColor BMP3:" + File("p24.bmp")));
    ASSERT_TRUE(Succeeds(plasma + "-alpha set -channel A -fx 'i/w' +channel -define bmp3:alpha=true BMP3:" + File("p32.bmp")));
    // 16-bit files: 5-5-5 plain, 5-6-5 with its masks after the header (ImageMagick 6 writes
    // neither).
    const std::string script = File("mk16.py");
    // The script writes rows bottom-up and pads them to four bytes: 74 become 76. Without masks
    // the compression field is 0 and the words stay below 0x8000, leaving the unused top bit
    // clear. With masks it is 3, and the three masks lie between header and pixels, which the
    // pixel offset takes into account.
    std::ofstream(script) << R"(import random, struct, sys
def bmp16(path, w, h, words, masks=None):
    stride = (w * 2 + 3) // 4 * 4
    rows = b''
    for y in range(h - 1, -1, -1):
        row = b''.join(struct.pack('<H', words[y * w + x]) for x in range(w))
        rows += row + b'\0' * (stride - len(row))
    extra = b'' if masks is None else struct.pack('<III', *masks)
    header = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 16, 0 if masks is None else 3, len(rows), 2834, 2834, 0, 0)
    offset = 14 + 40 + len(extra)
    with open(path, 'wb') as f:
        f.write(struct.pack('<2sIHHI', b'BM', offset + len(rows), 0, 0, offset) + header + extra + rows)
random.seed(3)
bmp16(sys.argv[1], 37, 23, [0x7FFF] + [random.randrange(0x8000) for _ in range(37 * 23 - 1)])
bmp16(sys.argv[2], 37, 23, [random.randrange(0x10000) for _ in range(37 * 23)], (0xF800, 0x07E0, 0x001F))
)";
    ASSERT_TRUE(Succeeds(std::string(kPython) + " " + script + " " + File("p16.bmp") + " " + File("p565.bmp")));

    for (const char* name : {"p1", "p4", "p8", "p16", "p565", "p24", "p32"}) {
        SCOPED_TRACE(name);
        const bool alpha = std::string(name) == "p32";
        const std::string path = File(std::string(name) + ".bmp");
        std::vector<uint8_t> bmp = ReadFile(path);
        ASSERT_GT(bmp.size(), 54u);
        // A packed DIB is the BMP file without its 14-byte file header, so colour table or masks
        // and the pixels follow the DIB header directly.
        std::vector<uint8_t> packed(bmp.begin() + 14, bmp.end());
        const std::vector<uint8_t> want = Decoded(path, alpha ? "rgba" : "rgb");
        const int channels = alpha ? 4 : 3;
        ASSERT_EQ(want.size(), size_t(37 * 23 * channels));

        auto d = MakeDescription(&app, 37, 23, channels, OV_PIXEL_UCHAR, OV_COLOR_RGB);
        // Blocks of 32 make the 37 columns span two block columns, of 32 and 5 pixels, so each
        // full copy crosses a block border.
        d->SetBlockSize(32, 32);
        if (alpha)
            d->SetAlpha(3);
        OwnedRaster r(Ckor_Raster::NewRaster(d.get(), nullptr));
        ASSERT_EQ(r->CopyRasterFromDib(packed.data(), {0, 0}, {37, 23}, {0, 0}, true), 1);
        // Differences are counted and checked once, so a wrong decoder gives one failure and not
        // one for each sample.
        int wrong = 0;
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                for (int c = 0; c < channels; ++c)
                    wrong += PixelValue(r.get(), c, x, y) != want[static_cast<size_t>((y * 37 + x) * channels + c)];
        EXPECT_EQ(wrong, 0);

        // One column, one row and a region ending one pixel into the next block column and row.
        OwnedRaster parts(Ckor_Raster::NewRaster(d.get(), nullptr));
        ASSERT_EQ(parts->CopyRasterFromDib(packed.data(), {36, 0}, {1, 23}, {36, 0}, false), 1);
        ASSERT_EQ(parts->CopyRasterFromDib(packed.data(), {0, 22}, {37, 1}, {0, 22}, false), 1);
        ASSERT_EQ(parts->CopyRasterFromDib(packed.data(), {0, 0}, {33, 20}, {0, 0}, false), 1);
        wrong = 0;
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                // The three copies cover the last column, the last row and the area up to x = 32
                // and y = 19. Any other pixel, such as (34, 5), must still hold the 0 of a fresh
                // raster.
                const bool copied = x == 36 || y == 22 || (x <= 32 && y < 20);
                wrong += PixelValue(parts.get(), 0, x, y) != (copied ? want[static_cast<size_t>((y * 37 + x) * channels)] : 0);
            }
        EXPECT_EQ(wrong, 0);

        // Back into a fresh DIB (32 bits with the alpha band): ImageMagick finds no pixel that
        // differs from the source.
        for (int bits : {alpha ? 32 : 24}) {
            PackedDibBytes out = PackedDibBytes::Make(37, 23, bits);
            ASSERT_EQ(r->CopyRasterToDib(out.data(), {0, 0}, {37, 23}, {0, 0}, true), 1);
            const std::string written = File(std::string(name) + "-" + std::to_string(bits) + ".bmp");
            WriteBmp(written, out.bytes);
            bool ok = false;
            // The AE metric is the number of differing pixels. The compare tool prints it on its
            // error output, hence the redirection, and null: drops the difference picture.
            const std::string ae = RunCommand(std::string(kCompare) + " -metric AE " + path + " " + written + " null: 2>&1", &ok);
            EXPECT_EQ(ae, "0") << bits;
        }
    }
}

// ---------------------------------------------------------------- GeoTIFF peers

class GdalPeer : public ExchangePeer {
protected:
    void SetUp() override
    {
        ExchangePeer::SetUp();
        // A skip in the base class only leaves the base SetUp, so it has to be asked for here
        // before going on.
        if (IsSkipped())
            return;
        if (!FmtTestModule::Get().handle)
            GTEST_SKIP() << "fmt_test.so not loaded";
        if (TestRasters().empty())
            OV_PEER_MISSING() << "test rasters missing";
        FmtTestModule::Get().reset();
        list.SetDocument(&document);
    }
    // The layers are removed while the document and the application object still exist, as
    // TearDown runs before the fixture's members are destroyed.
    void TearDown() override { list.RemoveAll(0); }

    // A layer of the document holding a copy of the file's pixels and its georeference.
    Ckor_Raster* AddFileLayer(const std::string& path)
    {
        // The file layer lives only until this function returns, which is why its pixels are
        // copied into the new layer. Null is returned when opening, adding or copying fails.
        FileLayer file(app, path, 0);
        if (!(file.opened && file.initialised && file.loaded))
            return nullptr;
        const int index = list.AddLayer(file.file.GetItem(0), 0);
        Ckor_Raster* r = index >= 0 ? Ckor_Layer::GetRaster(list.GetLayer(index)) : nullptr;
        if (!r || !file.raster->CopyRaster(r, true, false))
            return nullptr;
        return r;
    }
    // Returns how many pixels differ in any byte, or -1 when size or pixel type width does not
    // match, so that a comparison with 0 fails in that case too.
    static int DifferingPixels(Ckor_Raster* r, int band, const BandPixels& want)
    {
        if (want.width != r->GetWidth() || want.height != r->GetHeight() || want.pixelSize != r->GetPixelSize(band))
            return -1;
        int wrong = 0;
        alignas(16) unsigned char pixel[16];
        for (int64_t y = 0; y < want.height; ++y)
            for (int64_t x = 0; x < want.width; ++x) {
                r->GetPixel(static_cast<uint32_t>(band), 0, x, y, pixel, nullptr);
                wrong += std::memcmp(pixel, want.At(x, y), static_cast<size_t>(want.pixelSize)) != 0;
            }
        return wrong;
    }
    // The bands of r against the bands of a file gdal_translate selects from `source`.
    void ExpectSelection(Ckor_Raster* r, const std::string& source, const std::string& bands, const char* name)
    {
        const std::string out = File(std::string(name) + ".tif");
        // The order and repetition of the -b options define the order of the bands in the file.
        // The tool counts bands from 1, the layer from 0.
        ASSERT_TRUE(Succeeds("gdal_translate -q " + bands + " " + source + " " + out));
        GDALAllRegister();
        // The smart pointer closes the dataset when the helper ends. It serves only for the band
        // count, since ReadBandWithGdal is given the path.
        std::unique_ptr<GDALDataset> ds(static_cast<GDALDataset*>(GDALOpen(out.c_str(), GA_ReadOnly)));
        ASSERT_TRUE(ds);
        ASSERT_EQ(r->GetImageInfo()->GetBandCount(), ds->GetRasterCount()) << name;
        for (int b = 0; b < ds->GetRasterCount(); ++b)
            EXPECT_EQ(DifferingPixels(r, b, ReadBandWithGdal(out, b)), 0) << name << " band " << b;
    }

    RasterDocument document{&app};
    Ckor_Layers list{&app};
};

// Writes the whole layer to paged memory and reads it back into another raster, then saves a strip
// of that raster, spoils the strip and restores it. The original file, read by GDAL, is the
// reference both times.
TEST_F(GdalPeer, WholeLayerAndSnapshotRecordsKeepEveryBlock)
{
    const TestRaster* peer = FindTestRaster("rgb300");
    ASSERT_NE(peer, nullptr);
    FileLayer layer(app, peer->path, 1, 128);
    ASSERT_TRUE(layer.opened && layer.initialised && layer.loaded);
    Ckor_Raster* r = layer.raster;
    // These settings differ from a fresh view band's, so that finding them again after reading
    // shows that the record carries them.
    r->GetViewBand()->SetBand(2, 0);
    r->GetViewBand()->GetGradient()->PowX(1, 0.5);
    r->GetViewBand()->GetGradient()->SetModify(1);

    Ckor_VirtualMem memory;
    ASSERT_NE(memory.InitMemory(1 << 16, nullptr, nullptr, 1), 0);
    // A third argument of 0 writes and 1 reads; the result is the number of bytes the record
    // takes.
    const int64_t size = r->Serialize(&memory, 0, 0, nullptr, 0);
    // Without a memory object nothing is written and only the size is returned. Taking the two
    // descriptive parts off leaves the pixel blocks: 294912 = 18 * 16384, six blocks of 128 x 128
    // bytes for each of the three bands.
    const int64_t head = r->GetImageInfo()->Serialize(nullptr, 0, 0, nullptr, 0)
        + layer.raster->GetViewBandImpl()->Serialize(nullptr, 0, 0);
    EXPECT_EQ(size - head, 294912);

    // The target starts with another size and band count on purpose: reading the record has to
    // replace both.
    OwnedRaster back = MakeRaster(&app, 5, 5, 1);
    ASSERT_EQ(back->Serialize(&memory, 0, 1, nullptr, 0), size);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(DifferingPixels(back.get(), b, ReadBandWithGdal(peer->path, b)), 0) << b;
    EXPECT_EQ(back->GetViewBand()->GetBand(2), 0);
    EXPECT_EQ(back->GetViewBand()->GetGradient()->GetScreenValue(0.3, 1),
              r->GetViewBand()->GetGradient()->GetScreenValue(0.3, 1));
    EXPECT_EQ(back->GetGeoInfoA()->upperLeftX, r->GetGeoInfoA()->upperLeftX);

    // The snapshot of (-10, -10, 5000, 20) puts a scribbled area back exactly.
    COV_Rect64 rect(-10, -10, 5000, 20);
    // The snapshot goes behind the whole record, at offset size, and leaves that record intact.
    const int64_t snapshot = back->Serialize(&memory, size, 0, &rect, 0);
    // Whole blocks are saved: columns 0 to 299 touch three block columns and rows 0 to 20 one
    // block row, in each of three bands. The rectangle comes back cut to the layer, with its right
    // and bottom edges included.
    EXPECT_EQ(snapshot, 3 * 3 * 16384);
    EXPECT_EQ(rect.right, 299);
    EXPECT_EQ(rect.bottom, 20);
    // Inverting changes each pixel it touches, because 255 is odd and no byte equals 255 minus
    // itself: 127 becomes 128.
    for (int b = 0; b < 3; ++b)
        for (int64_t y = 0; y < 21; ++y)
            for (int64_t x = 0; x < 300; x += 2)
                SetPixelValue(back.get(), b, x, y, 255 - PixelValue(back.get(), b, x, y));
    // The write cut the rectangle to the layer, so the original one is set again; reading must
    // arrive at the same area and size.
    rect = COV_Rect64(-10, -10, 5000, 20);
    ASSERT_EQ(back->Serialize(&memory, size, 1, &rect, 0), snapshot);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(DifferingPixels(back.get(), b, ReadBandWithGdal(peer->path, b)), 0) << b;
}

// The steps build on one another: the layer goes from three bands to four, back to three, to four
// by the insertion and to five by the copy. Each result is compared with files GDAL makes or
// reads.
TEST_F(GdalPeer, BandOperationsEqualGdalBandSelectionsAndWarps)
{
    const TestRaster* t = GeoRaster();
    ASSERT_NE(t, nullptr);
    Ckor_Raster* r = AddFileLayer(t->path);
    ASSERT_NE(r, nullptr);

    // The copy is placed directly behind its original, so the file's bands appear as 1, 1, 2, 3,
    // and deleting band 1 restores the first order.
    ASSERT_EQ(r->DuplicateBand(0), 1);
    ExpectSelection(r, t->path, "-b 1 -b 1 -b 2 -b 3", "dup");
    ASSERT_EQ(r->DeleteBand(1), 1);
    ExpectSelection(r, t->path, "-b 1 -b 2 -b 3", "del");
    RE_BAND_IMAGE_INFO band = *r->GetImageInfo()->GetBand(0);
    // The inserted band is filled with its background, and for byte pixels 7.9 is cut to 7, not
    // rounded to 8.
    band.background = 7.9;
    ASSERT_EQ(r->InsertBand(&band, 1), 1);
    ASSERT_EQ(r->GetImageInfo()->GetBandCount(), 4);
    // The band is read only for its size and pixel type; its bytes are then replaced by the
    // expected constant.
    BandPixels seven = ReadBandWithGdal(t->path, 0);
    std::fill(seven.bytes.begin(), seven.bytes.end(), 7);
    EXPECT_EQ(DifferingPixels(r, 1, seven), 0);
    EXPECT_EQ(DifferingPixels(r, 2, ReadBandWithGdal(t->path, 1)), 0);

    // s.tif: the top-left 250 x 150 of t.tif moved a third of a pixel left and up.
    const double third = 10.0 / 3.0;
    const std::string s = File("s.tif");
    char ullr[160];
    // The pixels are 10 m wide, so 250 x 150 of them span 2500 m by 1500 m, and all four edges
    // move by the same third of a pixel.
    std::snprintf(ullr, sizeof(ullr), "-a_ullr %.12f %.12f %.12f %.12f", 500000 - third, 4600000 + third,
                  500000 - third + 2500, 4600000 + third - 1500);
    ASSERT_TRUE(Succeeds("gdal_translate -q -b 2 -srcwin 0 0 250 150 " + std::string(ullr) + " " + t->path + " " + s));
    Ckor_Raster* source = AddFileLayer(s);
    ASSERT_NE(source, nullptr);
    // This value must fill the part of the target that the smaller source does not reach;
    // INIT_DEST gives gdalwarp the same one.
    source->GetImageInfo()->GetBand(0)->background = 17;
    const std::string ref = File("ref.tif");
    // The extent and size are those of the target layer. By the nearest rule the centre of column
    // 249 falls at source position 249.8, still inside, while column 250 falls at 250.8, outside
    // the 250 columns, and keeps 17.
    ASSERT_TRUE(Succeeds("gdalwarp -q -r near -te 500000 4598010 503010 4600000 -ts 301 199 -wo INIT_DEST=17 " + s + " "
                    + ref));
    // The entry names the layer added last, which is the shifted source, and its band 0.
    RE_BAND_INFO_COPY entry{&document, list.GetLayer(list.GetNumberLayers() - 1), 0};
    // The position -1 appends the copy behind the four existing bands, as band 4.
    ASSERT_EQ(r->CopyBands(&entry, 1, -1), 1);
    ASSERT_EQ(r->GetImageInfo()->GetBandCount(), 5);
    EXPECT_EQ(DifferingPixels(r, 4, ReadBandWithGdal(ref, 0)), 0);
    EXPECT_EQ(DifferingPixels(r, 0, ReadBandWithGdal(t->path, 0)), 0);
}

TEST_F(GdalPeer, MiniatureEqualsImageMagicksSampleOfTheLevel)
{
    const std::string png = File("g.png");
    const std::string tif = File("g.tif");
    ASSERT_TRUE(Succeeds(std::string(kConvert) + " -size 4000x1000 gradient: -depth 8 " + png));
    // The corners span 40000 m by 10000 m, which gives the 4000 x 1000 picture square pixels of 10
    // m.
    ASSERT_TRUE(Succeeds("gdal_translate -q -a_srs EPSG:32633 -a_ullr 500000 4600000 540000 4590000 " + png + " " + tif));
    FileLayer layer(app, tif, 1, 128);
    ASSERT_TRUE(layer.opened && layer.initialised && layer.loaded);
    ASSERT_EQ(layer.raster->GetColorMode(), OV_COLOR_GRAY);

    // Level 5 (125 x 31) as numpy takes it, fitted with ImageMagick's point sampling.
    const std::string level = File("lv.pgm");
    // Every 32nd row and column is taken, starting at 0: 4000 / 32 = 125 columns and, after
    // cutting 1000 rows to 992, 31 rows. They are written as a binary grey map.
    ASSERT_TRUE(Succeeds(std::string(kPython) + " -c \"from osgeo import gdal; a = gdal.Open('" + tif
                    + "').ReadAsArray()[:992:32, :4000:32]; f = open('" + level
                    + "', 'wb'); f.write(b'P5 %d %d 255\\n' % (a.shape[1], a.shape[0])); f.write(a.tobytes())\""));
    bool ok = false;
    // On a light grey square of 100 the picture keeps a margin of one pixel at each side, so it is
    // 98 wide. Its height is 98 * 31 / 125 = 24.3, cut to 24, and (100 - 24) / 2 = 38 centres it.
    // The offset 0 makes the sampling take the first pixel of each cell instead of the middle one.
    const std::string want = RunCommand(std::string(kConvert) + " -size 100x100 xc:'rgb(192,192,192)' \\( " + level
                                            + " -define sample:offset=0 -sample 98x24! \\) -geometry +1+38 -composite"
                                              " -depth 8 rgb:-",
                                        &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(want.size(), 30000u);

    int flag = 0;
    auto* picture = static_cast<ov::DibPicture*>(layer.raster->GetMiniature(ov::SIZE{100, 100}, &flag));
    ASSERT_NE(picture, nullptr);
    // The miniature belongs to the caller, who has to delete it.
    std::unique_ptr<ov::DibPicture> owned(picture);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(picture->Width(), 100);
    ASSERT_EQ(picture->BitCount(), 24);
    int wrong = 0;
    for (int y = 0; y < 100; ++y) {
        // Rows of the picture are counted from the bottom and its bytes are blue, green, red,
        // while the reference runs top-down in red, green, blue; hence 99 - y here and 2 - c
        // below.
        const uint8_t* row = picture->Row(99 - y);
        for (int x = 0; x < 100; ++x)
            for (int c = 0; c < 3; ++c)
                wrong += row[x * 3 + 2 - c] != static_cast<uint8_t>(want[static_cast<size_t>((y * 100 + x) * 3 + c)]);
    }
    EXPECT_EQ(wrong, 0);
    // Outside the colour modes there is nothing to show.
    layer.raster->GetImageInfo()->SetColorMode(OV_COLOR_NONE);
    EXPECT_EQ(layer.raster->GetMiniature(ov::SIZE{100, 100}, nullptr), nullptr);
}

}  // namespace
