// The ERDAS IMAGINE writer driven directly: the head, the dictionary and the node tree as
// bytes; pixels of every pixel type, pyramid levels and the spill layout as GDAL reads them;
// coordinate systems as GDAL and our own reader read them back; write failures under a file
// size limit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ErdasModel.h"
#include "ErdasTestSupport.h"
#include "TransformTestSupport.h"
#include "context/KernelMessage.h"
#include <ogr_spatialref.h>

#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "geo/XMLGeoProjection.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "RequirePeers.h"

namespace {

struct WriterShape {
    int64_t width;
    int64_t height;
    int bands;
    int pixelType;
    uint32_t block;
    int colorMode = 0;  // 0: grey for one band, else RGB
};

uint8_t WriterByte(int band, int64_t x, int64_t y, uint32_t j)
{
    return static_cast<uint8_t>(x * 7 + y * 13 + band * 31 + j * 101 + (x * y) % 5);
}

// An image description of the shape, one unit per pixel, without georeference.
std::unique_ptr<COV_ImageInfo> WriterInfo(const WriterShape& s)
{
    auto info = std::make_unique<COV_ImageInfo>(nullptr);
    const int mode = s.colorMode ? s.colorMode : (s.bands == 1 ? OV_COLOR_GRAY : OV_COLOR_RGB);
    info->Init(static_cast<unsigned long>(s.bands), s.pixelType, mode, 0);
    info->SetImageSize(s.width, s.height);
    for (int b = 0; b < s.bands; ++b) {
        info->GetBand(b)->blockWidth = s.block;
        info->GetBand(b)->blockHeight = s.block;
        info->GetBand(b)->statistics.minimum = 1.5 + b;
        info->GetBand(b)->statistics.deviation = 4.25;
    }
    delete info->geoInfo;
    info->geoInfo = nullptr;
    return info;
}

// Writes the image as the save does, block row by block row; zero pixels outside the image.
// The source bytes band after band go to `raw` when it is given. The answer of EndWrite, or
// the layout's when it failed.
int WriteWithWriter(const std::string& path, COV_ImageInfo& info, const WriterShape& s, uint64_t threshold,
                    const std::string& raw = std::string(), CHFAFile** keep = nullptr)
{
    auto file = std::make_unique<CHFAFile>(threshold);
    if (!file->Create(path, path))
        return -10;
    const int begun = file->BeginWrite(nullptr, &info);
    if (begun != 0)
        return begun;
    const uint32_t e = info.GetPixelSize(0);
    const int64_t across = (s.width + s.block - 1) / s.block;
    const int64_t down = (s.height + s.block - 1) / s.block;
    std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(s.bands),
                                              std::vector<uint8_t>(static_cast<size_t>(s.block) * s.block * e));
    std::vector<void*> pointers;
    std::vector<int32_t> indices;
    for (int b = 0; b < s.bands; ++b) {
        pointers.push_back(buffers[static_cast<size_t>(b)].data());
        indices.push_back(b);
    }
    for (int64_t by = 0; by < down; ++by)
        for (int64_t bx = 0; bx < across; ++bx) {
            for (int b = 0; b < s.bands; ++b) {
                uint8_t* p = buffers[static_cast<size_t>(b)].data();
                for (uint32_t y = 0; y < s.block; ++y)
                    for (uint32_t x = 0; x < s.block; ++x) {
                        const int64_t gx = bx * s.block + x, gy = by * s.block + y;
                        for (uint32_t j = 0; j < e; ++j)
                            *p++ = gx < s.width && gy < s.height ? WriterByte(b, gx, gy, j) : 0;
                    }
            }
            file->WriteBlock(bx, by, s.bands, indices.data(), pointers.data());
        }
    const int ended = file->EndWrite();
    if (!raw.empty()) {
        std::ofstream out(raw, std::ios::binary);
        for (int b = 0; b < s.bands; ++b)
            for (int64_t y = 0; y < s.height; ++y)
                for (int64_t x = 0; x < s.width; ++x)
                    for (uint32_t j = 0; j < e; ++j)
                        out.put(static_cast<char>(WriterByte(b, x, y, j)));
    }
    if (keep)
        *keep = file.release();
    return ended;
}

std::string WriterDir()
{
    const std::string dir = TestDir() + "/writer";
    std::filesystem::create_directories(dir);
    return dir;
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The dictionary as the format's published type definitions give it.
const char* const kWriterDictionary =
    "{1:lversion,1:LfreeList,1:LrootEntryPtr,1:sentryHeaderLength,1:LdictionaryPtr,}Ehfa_File,"
    "{1:Lnext,1:Lprev,1:Lparent,1:Lchild,1:Ldata,1:ldataSize,64:cname,32:ctype,1:tmodTime,}Ehfa_Entry,"
    "{16:clabel,1:LheaderPtr,}Ehfa_HeaderTag,"
    "{1:LfreeList,1:lfreeSize,}Ehfa_FreeListNode,"
    "{1:lsize,1:Lptr,}Ehfa_Data,"
    "{1:lwidth,1:lheight,1:e3:thematic,athematic,fft of real-valued data,layerType,1:e13:u1,u2,u4,u8,s8,u16,s16,u32,"
    "s32,f32,f64,c64,c128,pixelType,1:lblockWidth,1:lblockHeight,}Eimg_Layer,"
    "{1:lwidth,1:lheight,1:e3:thematic,athematic,fft of real-valued data,layerType,1:e13:u1,u2,u4,u8,s8,u16,s16,u32,"
    "s32,f32,f64,c64,c128,pixelType,1:lblockWidth,1:lblockHeight,}Eimg_Layer_SubSample,"
    "{1:e2:raster,vector,type,1:ldictionaryPtr,}Ehfa_Layer,"
    "{1:sfileCode,1:Loffset,1:lsize,1:e2:false,true,logvalid,1:e2:no compression,ESRI GRID compression,"
    "compressionType,}Edms_VirtualBlockInfo,"
    "{1:lmin,1:lmax,}Edms_FreeIDList,"
    "{1:lnumvirtualblocks,1:lnumobjectsperblock,1:lnextobjectnum,1:e2:no compression,RLC compression,"
    "compressionType,0:poEdms_VirtualBlockInfo,blockinfo,0:poEdms_FreeIDList,freelist,1:tmodTime,}Edms_State,"
    "{0:pcstring,}Emif_String,"
    "{1:oEmif_String,algorithm,0:poEmif_String,nameList,}Eimg_RRDNamesList,"
    "{1:oEmif_String,projection,1:oEmif_String,units,}Eimg_MapInformation,"
    "{1:oEmif_String,dependent,}Eimg_DependentFile,"
    "{1:oEmif_String,ImageLayerName,}Eimg_DependentLayerName,"
    "{1:lnumrows,1:lnumcolumns,1:e13:EGDA_TYPE_U1,EGDA_TYPE_U2,EGDA_TYPE_U4,EGDA_TYPE_U8,EGDA_TYPE_S8,"
    "EGDA_TYPE_U16,EGDA_TYPE_S16,EGDA_TYPE_U32,EGDA_TYPE_S32,EGDA_TYPE_F32,EGDA_TYPE_F64,EGDA_TYPE_C64,"
    "EGDA_TYPE_C128,datatype,1:e4:EGDA_SCALAR_OBJECT,EGDA_TABLE_OBJECT,EGDA_MATRIX_OBJECT,EGDA_RASTER_OBJECT,"
    "objecttype,}Egda_BaseData,"
    "{1:*bvalueBD,}Eimg_NonInitializedValue,"
    "{1:oEmif_String,fileName,2:LlayerStackValidFlagsOffset,2:LlayerStackDataOffset,1:LlayerStackCount,"
    "1:LlayerStackIndex,}ImgExternalRaster,"
    "{1:*bvalidFlags,}ImgValidFlags,"
    "{1:llayerStackCount,1:lwidth,1:lheight,1:lblockWidth,1:lblockHeight,1:e13:u1,u2,u4,u8,s8,u16,s16,u32,s32,f32,"
    "f64,c64,c128,pixelType,}ImgExternalLayerStackHeader,"
    "{1:LspaceUsedForRasterData,}ImgFormatInfo831,"
    "{1:dx,1:dy,}Eprj_Coordinate,"
    "{1:dwidth,1:dheight,}Eprj_Size,"
    "{0:pcproName,1:*oEprj_Coordinate,upperLeftCenter,1:*oEprj_Coordinate,lowerRightCenter,1:*oEprj_Size,"
    "pixelSize,0:pcunits,}Eprj_MapInfo,"
    "{0:pcdatumname,1:e3:EPRJ_DATUM_PARAMETRIC,EPRJ_DATUM_GRID,EPRJ_DATUM_REGRESSION,type,0:pdparams,"
    "0:pcgridname,}Eprj_Datum,"
    "{0:pcsphereName,1:da,1:db,1:deSquared,1:dradius,}Eprj_Spheroid,"
    "{1:e2:EPRJ_INTERNAL,EPRJ_EXTERNAL,proType,1:lproNumber,0:pcproExeName,0:pcproName,1:lproZone,0:pdproParams,"
    "1:*oEprj_Spheroid,proSpheroid,}Eprj_ProParameters,"
    "{1:lnumrows,}Edsc_Table,"
    "{1:lnumRows,1:LcolumnDataPtr,1:e4:integer,real,complex,string,dataType,1:lmaxNumChars,}Edsc_Column,"
    "{1:lnumBins,1:e4:direct,linear,logarithmic,explicit,binFunctionType,1:dminLimit,1:dmaxLimit,1:*bbinLimits,}"
    "Edsc_BinFunction,"
    "{1:dminimum,1:dmaximum,1:dmean,1:dmedian,1:dmode,1:dstddev,}Esta_Statistics,"
    "{0:poEmif_String,LayerNames,1:*bExcludedValues,1:oEmif_String,AOIname,1:lSkipFactorX,1:lSkipFactorY,"
    "1:*oEdsc_BinFunction,BinFunction,}Eimg_StatisticsParameters830,"
    ".";

// The head, the raster space, the node links and the dictionary of a small grey file.
TEST(ErdasWriter, HeadTreeAndDictionaryBytes)
{
    const WriterShape s{100, 70, 1, OV_PIXEL_UCHAR, 64};
    auto info = WriterInfo(s);
    const std::string path = WriterDir() + "/head.img";
    ASSERT_EQ(WriteWithWriter(path, *info, s, erdas::kSpillThreshold), 1);
    const std::vector<uint8_t> b = ReadBytes(path);
    ASSERT_GT(b.size(), 3120u + 174u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "EHFA_HEADER_TAG");
    EXPECT_EQ(U32At(b, 16), 20u);
    EXPECT_EQ(U32At(b, 20), 1u);
    EXPECT_EQ(U32At(b, 28), 38u);
    EXPECT_EQ(b[32] | b[33] << 8, 136);
    // 2 x 2 blocks of 4096 bytes, one level (50 x 35) of one block.
    const uint32_t R = 4 * 4096 + 4096;
    EXPECT_EQ(U32At(b, 38 + 12), 174 + R);  // the root's first child
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 38 + 24)), "root");

    const uint32_t dictionary = U32At(b, 34);
    ASSERT_EQ(std::strlen(kWriterDictionary), 3120u);
    ASSERT_EQ(b.size(), dictionary + 3120u);
    EXPECT_EQ(std::string(b.begin() + dictionary, b.end()), kWriterDictionary);

    // The first node is "IMGFormatInfo" with R; its sibling the band node, whose last child
    // chain ends at the level's "Ehfa_Layer".
    const size_t info0 = 174 + R;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + info0 + 24)), "IMGFormatInfo");
    EXPECT_EQ(U32At(b, info0 + 136), R);
    const uint32_t layer = U32At(b, info0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + layer + 24)), "Layer_1");
    EXPECT_EQ(U32At(b, layer), 0u);      // the last band
    EXPECT_EQ(U32At(b, layer + 4), info0);
    EXPECT_EQ(U32At(b, layer + 8), 38u);
    std::vector<std::string> children;
    for (uint32_t c = U32At(b, layer + 12); c; c = U32At(b, c))
        children.emplace_back(reinterpret_cast<const char*>(b.data() + c + 24));
    EXPECT_EQ(children, (std::vector<std::string>{"Statistics", "RasterDMS", "Ehfa_Layer", "_ss_4_"}));

    // The reader takes the file back: the same pixels, the statistics as stored.
    LevelImage back;
    ASSERT_EQ(ReadLevel(path, 0, &back), 1);
    ASSERT_EQ(back.width, 100);
    for (int64_t y : {0, 33, 69})
        for (int64_t x : {0, 64, 99})
            EXPECT_EQ(back.bands[0][static_cast<size_t>(y * 100 + x)], WriterByte(0, x, y, 0)) << x << "," << y;
}

// Every pixel type, and grey with an alpha band, against GDAL: the bytes of every band, the
// overview count, and the pyramid levels by the decimation rule, also where a level factor
// passes the block size.
TEST(ErdasWriter, PixelsAndLevelsAsGdalReadsThem)
{
    if (!HaveTool("gdalinfo"))
        OV_PEER_MISSING() << "GDAL's tools are not installed";
    const struct {
        int type;
        const char* numpy;  // element type for GDAL's ReadRaster bytes
        int bands;
        int mode;
    } cases[] = {
        {OV_PIXEL_UCHAR, "u1", 3, OV_COLOR_RGB},   {OV_PIXEL_CHAR, "i1", 1, 0},  {OV_PIXEL_USHORT, "u2", 1, 0},
        {OV_PIXEL_SHORT, "i2", 1, 0},              {OV_PIXEL_ULONG, "u4", 1, 0}, {OV_PIXEL_LONG, "i4", 1, 0},
        {OV_PIXEL_FLOAT, "f4", 1, 0},              {OV_PIXEL_DOUBLE, "f8", 1, 0}, {OV_PIXEL_CFLOAT, "c8", 1, 0},
        {OV_PIXEL_CDOUBLE, "c16", 1, 0},           {OV_PIXEL_UCHAR, "u1", 2, OV_COLOR_GRAY},
    };
    std::ostringstream script;
    script << "from osgeo import gdal\nimport numpy as np, sys\ngdal.UseExceptions()\nbad = []\n"
              "def check(img, raw, n, w, h, e, B, levels):\n"
              "    ds = gdal.Open(img)\n"
              "    if ds.RasterCount != n: bad.append((img, 'bands', ds.RasterCount)); return\n"
              "    src = np.fromfile(raw, np.uint8).reshape(-1, h, w * e)\n"
              "    for b in range(n):\n"
              "        band = ds.GetRasterBand(b + 1)\n"
              "        got = np.frombuffer(band.ReadRaster(), np.uint8).reshape(h, w * e)\n"
              "        if not np.array_equal(got, src[b]): bad.append((img, 'band', b)); continue\n"
              "        if band.GetOverviewCount() != levels: bad.append((img, 'ovr', band.GetOverviewCount())); continue\n"
              "        px = src[b].reshape(h, w, e)\n"
              "        bh = -(-h // B) * B; bw = -(-w // B) * B\n"
              "        pad = np.zeros((bh, bw, e), np.uint8); pad[:h, :w] = px\n"
              "        for s in range(levels):\n"
              "            F = 2 ** (s + 1); o = band.GetOverview(s); ow, oh = o.XSize, o.YSize\n"
              "            got = np.frombuffer(o.ReadRaster(), np.uint8).reshape(oh, ow, e)\n"
              "            if F <= B: want = pad[::F, ::F][:oh, :ow]\n"
              "            else:\n"
              "                r = (np.arange(oh) + 1) * F - B; c = (np.arange(ow) + 1) * F - B\n"
              "                want = pad[r][:, c]\n"
              "            if (ow, oh) != (w // F, h // F) or not np.array_equal(got, want): bad.append((img, 'level', s))\n";
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.numpy);
        // 16-pixel blocks: levels 4 and 5 have factors 32 and 64, coarser than a block.
        const WriterShape s{300, 150, c.bands, c.type, 16, c.mode};
        auto info = WriterInfo(s);
        const std::string base = WriterDir() + "/type" + std::to_string(index++);
        ASSERT_EQ(WriteWithWriter(base + ".img", *info, s, erdas::kSpillThreshold, base + ".raw"), 1);
        const int n = c.mode == OV_COLOR_GRAY ? 1 : c.bands;
        // 300 x 150 in 16-pixel blocks halves five times before it fits.
        script << "check('" << base << ".img', '" << base << ".raw', " << n << ", 300, 150, "
               << info->GetPixelSize(0) << ", 16, 5)\n";
    }
    script << "print(bad)\nsys.exit(1 if bad else 0)\n";
    EXPECT_TRUE(RunPython(script.str()));
}

// A spill file through the seam: its head, valid flags and interleaved blocks, the
// "ExternalRasterDMS" nodes, and the pixels as GDAL and our reader read them.
TEST(ErdasWriter, SpillFileLayout)
{
    const WriterShape s{300, 200, 3, OV_PIXEL_USHORT, 64};
    auto info = WriterInfo(s);
    const std::string base = WriterDir() + "/spill";
    std::filesystem::remove(base + ".ige");
    CHFAFile* kept = nullptr;
    // 491,520 bytes of bands and 221,184 of levels: above the seam's limit together, the levels
    // alone below it.
    ASSERT_EQ(WriteWithWriter(base + ".img", *info, s, 300000, base + ".raw", &kept), 1);
    std::unique_ptr<CHFAFile> file(kept);
    ASSERT_TRUE(file->HasSpill());
    // Levels: 150 x 100 (3 x 2 blocks), 75 x 50 (2 x 1), 37 x 25 (1 x 1): 9 blocks of 8192
    // bytes per band, all in the ".img".
    EXPECT_EQ(file->RasterSpace(), 3u * 9 * 8192);
    for (int k = 0; k < 3; ++k) {
        const CHFAFile::CLayer& band = file->bands[static_cast<size_t>(k)];
        EXPECT_EQ(band.externalName, "spill.ige");
        EXPECT_EQ(band.validFlagsOffset, 49);
        EXPECT_EQ(band.layerStackCount, 3u);
        EXPECT_EQ(band.layerStackIndex, static_cast<uint32_t>(k));
        EXPECT_EQ(band.layerStackDataOffset, 49 + 3 * (20 + 4 * 1));
    }
    file.reset();

    const std::vector<uint8_t> ige = ReadBytes(base + ".ige");
    ASSERT_GE(ige.size(), 121u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ige.data())), "ERDAS_IMG_EXTERNAL_RASTER");
    EXPECT_EQ(ige[26], 1);
    EXPECT_EQ(U32At(ige, 27), 3u);
    EXPECT_EQ(U32At(ige, 31), 300u);
    EXPECT_EQ(U32At(ige, 35), 200u);
    // Valid flags of the first band: 1, 0, 4 rows, 5 columns, u1, u16, then 0x1F per row.
    EXPECT_EQ(U32At(ige, 49), 1u);
    EXPECT_EQ(U32At(ige, 57), 4u);
    EXPECT_EQ(U32At(ige, 61), 5u);
    EXPECT_EQ(ige[67], 5);
    EXPECT_EQ(ige[69], 0x1F);
    EXPECT_EQ(ige.size(), 121u + 3u * 20 * 8192);
    // Block 7 of band 2 at data offset + (7 x 3 + 2) x 8192: pixel (2 x 64, 1 x 64).
    uint16_t first = 0;
    std::memcpy(&first, ige.data() + 121 + (7 * 3 + 2) * 8192, 2);
    EXPECT_EQ(first, WriterByte(2, 128, 64, 0) | WriterByte(2, 128, 64, 1) << 8);

    LevelImage back;
    ASSERT_EQ(ReadLevel(base + ".img", 0, &back), 1);
    ASSERT_EQ(back.bands.size(), 3u);
    EXPECT_EQ(back.bands[1][(199 * 300 + 299) * 2], WriterByte(1, 299, 199, 0));
    if (HaveTool("gdalinfo")) {
        EXPECT_TRUE(RunPython("from osgeo import gdal\nimport numpy as np, sys\nds = gdal.Open('" + base +
                              ".img')\nsrc = np.fromfile('" + base + ".raw', np.uint8).reshape(3, -1)\n"
                              "ok = all(np.array_equal(np.frombuffer(ds.GetRasterBand(b + 1).ReadRaster(), np.uint8), "
                              "src[b]) for b in range(3))\nsys.exit(0 if ok else 1)\n"));
    }
}

// Under a file size limit with SIGXFSZ ignored, a limit inside the reservation fails the
// layout (-1) and one past it fails a later write: EndWrite answers 0 with an errno, never 1.
TEST(ErdasWriter, WriteFailuresAreReported)
{
    const WriterShape s{400, 300, 3, OV_PIXEL_UCHAR, 64};
    auto info = WriterInfo(s);
    const struct {
        rlim_t limit;
        int answer;
    } cases[] = {{20000, -1}, {174 + 4096 * 3 * (35 + 12 + 4 + 1) + 2000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const std::string path = WriterDir() + "/full" + std::to_string(c.limit) + ".img";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            CHFAFile* kept = nullptr;
            const int answer = WriteWithWriter(path, *info, s, erdas::kSpillThreshold, std::string(), &kept);
            const bool errnoKept = !kept || kept->WriteError() == EFBIG;
            _exit(answer == c.answer && errnoKept ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// A georeference whose coordinate system comes from GDAL's definition of an EPSG code.
std::unique_ptr<CGeoInfo> FromEpsg(int code)
{
    auto g = std::make_unique<CGeoInfo>(nullptr);
    OGRSpatialReference srs;
    srs.importFromEPSG(code);
    ConvertOGRToGeoProjection(&srs, g->GetGeoProjection());
    return g;
}

// Coordinate systems as GDAL reads them from the written file, and the corners: GDAL's origin
// is the upper-left centre less half a pixel.
TEST(ErdasWriter, CoordinateSystemsAsGdalReadsThem)
{
    if (!HaveTool("gdalinfo"))
        OV_PEER_MISSING() << "GDAL's tools are not installed";
    const double arcsec = kDeg / 3600.0;
    Earth bessel;
    bessel.a = 6377397.155;
    bessel.invF = 299.1528128;
    bessel.method = 1;
    const double p[7] = {565.417, 50.3319, 465.552, -0.398957 * arcsec, 0.343988 * arcsec, -1.8774 * arcsec,
                         1.0000040725};
    std::copy(std::begin(p), std::end(p), bessel.params);
    Earth nad83;
    nad83.invF = 298.257222101;
    nad83.datumName = "NAD83";
    struct Row {
        const char* name;
        std::unique_ptr<CGeoInfo> geo;
        const char* check;  // python over the proj4 parameters `d`
    };
    std::vector<Row> rows;
    rows.push_back({"utm37n", MakeProjected(0, {0.0}, Earth(), 37),
                    "d['proj'] == 'utm' and d['zone'] == '37' and 'south' not in d"});
    rows.push_back({"utm37s", MakeProjected(0, {1.0}, Earth(), 37), "d['proj'] == 'utm' and 'south' in d"});
    rows.push_back({"tmerc_krass", MakeProjected(1, {39.0, 0.0, 500000.0, 0.0, 1.0}, Pulkovo()),
                    "d['proj'] == 'tmerc' and near(d['lon_0'], 39) and near(d['x_0'], 500000) and "
                    "tw(d, [25, -141, -78.5, 0, 0.35, 0.736, 0])"});
    rows.push_back({"tmerc_bessel", MakeProjected(1, {9.0, 0.0, 0.0, 0.0, 0.9996}, bessel),
                    "d['proj'] == 'tmerc' and near(d['k'], 0.9996) and near(d['lon_0'], 9) and "
                    "tw(d, [565.417, 50.3319, 465.552, -0.398957, 0.343988, -1.8774, 4.0725])"});
    rows.push_back({"lcc", MakeProjected(36, {33.0, 45.0, -96.0, 23.0, 0.0, 0.0, 1.0}, nad83),
                    "d['proj'] == 'lcc' and near(d['lat_1'], 33) and near(d['lat_2'], 45) and "
                    "near(d['lon_0'], -96) and near(d['lat_0'], 23)"});
    rows.push_back({"aea", MakeProjected(4, {29.5, 45.5, -96.0, 23.0, 100.0, 200.0}, nad83),
                    "d['proj'] == 'aea' and near(d['lat_1'], 29.5) and near(d['x_0'], 100) and near(d['y_0'], 200)"});
    rows.push_back({"merc", MakeProjected(2, {20.0, 10.0, 1000.0, 0.0}),
                    "d['proj'] == 'merc' and near(d['lon_0'], 20) and near(d['lat_ts'], 10)"});
    rows.push_back({"feet", MakeProjected(1, {39.0, 0.0, 0.0, 0.0, 1.0}, Earth(), 0, 9002),
                    "d['proj'] == 'tmerc' and d.get('units') == 'ft'"});
    rows.push_back({"geodetic", MakeGeodetic(), "d['proj'] == 'longlat'"});
    rows.push_back({"epsg4326", FromEpsg(4326), "d['proj'] == 'longlat' and d.get('datum', d.get('ellps')) == 'WGS84'"});
    rows.push_back({"epsg2227", FromEpsg(2227),
                    "d['proj'] == 'lcc' and d.get('units') == 'us-ft' and near(d['lat_1'], 38.4333333333333) and "
                    "near(d['x_0'], 2000000.0001016)"});
    rows.push_back({"sphere", MakeProjected(2, {0.0, 0.0, 0.0, 0.0}, Sphere(6370997.0)),
                    "d['proj'] == 'merc' and (d.get('ellps') == 'sphere' or near(d.get('R', 0), 6370997))"});
    std::ostringstream script;
    script << "from osgeo import gdal, osr\nimport sys\nbad = []\n"
              "def near(a, b): return abs(float(a) - b) <= 1e-9 * max(1.0, abs(b))\n"
              "def tw(d, want): v = [float(x) for x in d['towgs84'].split(',')]; "
              "return all(abs(a - b) <= 1e-9 * max(1.0, abs(b)) for a, b in zip(v, want))\n"
              "def row(img, check):\n"
              "    ds = gdal.Open(img)\n"
              "    s = osr.SpatialReference(wkt=ds.GetProjection()).ExportToProj4()\n"
              "    d = {}\n"
              "    for t in s.split():\n"
              "        k, _, v = t.lstrip('+').partition('=')\n"
              "        d[k] = v\n"
              "    gt = ds.GetGeoTransform()\n"
              "    ok = abs(gt[0] - 1000.0) < 1e-6 and abs(gt[3] - 5000.0) < 1e-6 and gt[1] == 10.0 and gt[5] == -10.0\n"
              "    try: ok = ok and eval(check)\n"
              "    except Exception as e: ok = False\n"
              "    if not ok: bad.append((img, s, gt))\n";
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        const WriterShape s{40, 30, 1, OV_PIXEL_UCHAR, 64};
        auto info = WriterInfo(s);
        CGeoInfo* geo = info->InitGeoInfo();
        *geo = *r.geo;
        geo->pixelKind = OV_PIXEL_AREA;
        geo->pixelWidth = geo->pixelHeight = 10.0;
        geo->upperLeftX = 1005.0;
        geo->upperLeftY = 4995.0;
        geo->lowerRightX = 1005.0 + 39 * 10.0;
        geo->lowerRightY = 4995.0 - 29 * 10.0;
        const std::string path = WriterDir() + "/cs_" + r.name + ".img";
        ASSERT_EQ(WriteWithWriter(path, *info, s, erdas::kSpillThreshold), 1);
        script << "row('" << path << "', \"" << r.check << "\")\n";
    }
    script << "print(bad)\nsys.exit(1 if bad else 0)\n";
    EXPECT_TRUE(RunPython(script.str()));
}

std::vector<std::string> g_writerMessages;
void KeepWriterMessage(const std::string& text)
{
    g_writerMessages.push_back(text);
}

// Through our own reader: a Hotine record in azimuth mode keeps its mode and parameters; a
// kind HFA cannot hold warns once for the three bands and writes no projection; a point georeference
// moves both corners by half a pixel.
TEST(ErdasWriter, ProjectionsBackThroughTheReader)
{
    const ov::KernelMessageSink before = ov::SetKernelMessageSink(&KeepWriterMessage);
    g_writerMessages.clear();
    const struct {
        const char* name;
        int kind;
        std::vector<double> k;
        bool kept;
    } cases[] = {
        {"hotine", 3, {1.0, 40.0, 30.0, 0, 0, -75.0, 1000.0, 2000.0, 0.9999}, true},
        {"hotine2", 3, {0.0, 10.0, 20.0, 30.0, 40.0, -75.0, 1000.0, 2000.0, 0.9999}, true},
        {"robinson", 95, {0.0}, false},
        {"lcc_k", 36, {33.0, 45.0, -96.0, 23.0, 0.0, 0.0, 0.9999}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WriterShape s{40, 30, 3, OV_PIXEL_UCHAR, 64};
        auto info = WriterInfo(s);
        CGeoInfo* geo = info->InitGeoInfo();
        *geo = *MakeProjected(c.kind, c.k);
        geo->pixelKind = OV_PIXEL_POINT;
        geo->pixelWidth = geo->pixelHeight = 10.0;
        geo->upperLeftX = 1000.0;
        geo->upperLeftY = 5000.0;
        const std::string path = WriterDir() + "/p_" + c.name + ".img";
        g_writerMessages.clear();
        ASSERT_EQ(WriteWithWriter(path, *info, s, erdas::kSpillThreshold), 1);
        EXPECT_EQ(g_writerMessages.size(), c.kept ? 0u : 1u);
        for (const std::string& text : g_writerMessages)
            EXPECT_EQ(text, "Текущая проекция не поддерживается форматом IMG. Данные о проекции будут потеряны!");
        ErdasModule& m = ErdasModule::Get();
        COV_FileInfo file(nullptr);
        ASSERT_EQ(m.open(nullptr, &file, path.c_str()), 1);
        auto* back = dynamic_cast<COV_ImageInfo*>(file.GetItem(0));
        ASSERT_NE(back, nullptr);
        CGeoInfo* g = back->GetGeoInfoA();
        ASSERT_NE(g, nullptr);
        EXPECT_DOUBLE_EQ(g->upperLeftX, 1005.0);
        EXPECT_DOUBLE_EQ(g->upperLeftY, 4995.0);
        CXMLGeoProjection* cs = g->GetGeoProjection();
        if (c.kept) {
            EXPECT_EQ(cs->GetType(), 3);
            for (size_t j = 0; j < c.k.size(); ++j)
                EXPECT_NEAR(cs->GetParam(static_cast<int>(j)), c.k[j], 1e-12 * std::max(1.0, std::fabs(c.k[j]))) << j;
        } else {
            EXPECT_NE(cs->GetModelType(), 2);
        }
        m.close(&file);
    }
    ov::SetKernelMessageSink(before);
}

}  // namespace

namespace {

// At the real threshold: a 3-band 27,000 x 27,000 Byte image (about 2.2 GB of blocks) puts its
// bands into the spill file and keeps its levels in the ".img"; GDAL reads pixels of both.
// Run alone (ctest -L large): it needs minutes and some 3 GB of disk.
TEST(ErdasLarge, DISABLED_SpillAtTheRealThreshold)
{
    const WriterShape s{27000, 27000, 3, OV_PIXEL_UCHAR, 64};
    auto info = WriterInfo(s);
    const std::string base = WriterDir() + "/large";
    CHFAFile* kept = nullptr;
    ASSERT_EQ(WriteWithWriter(base + ".img", *info, s, erdas::kSpillThreshold, std::string(), &kept), 1);
    std::unique_ptr<CHFAFile> file(kept);
    EXPECT_TRUE(file->HasSpill());
    EXPECT_LE(file->RasterSpace(), erdas::kSpillThreshold);
    EXPECT_FALSE(file->bands[0].levels.empty());
    file.reset();
    if (HaveTool("gdalinfo")) {
        std::ostringstream script;
        script << "from osgeo import gdal\nimport sys\nds = gdal.Open('" << base << ".img')\nok = True\n"
               << "for b, x, y in ((0, 0, 0), (2, 26999, 26999), (1, 12345, 20001)):\n"
               << "    v = ds.GetRasterBand(b + 1).ReadRaster(x, y, 1, 1)[0]\n"
               << "    ok = ok and v == (x * 7 + y * 13 + b * 31 + (x * y) % 5) % 256\n"
               << "ok = ok and ds.GetRasterBand(1).GetOverviewCount() > 0\nsys.exit(0 if ok else 1)\n";
        EXPECT_TRUE(RunPython(script.str()));
    }
    std::filesystem::remove(base + ".img");
    std::filesystem::remove(base + ".ige");
}

}  // namespace
