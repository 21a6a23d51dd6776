// The MrSID reader through its entry points with the test decoder: the module's frame, the
// description of an opened image, blocks at every level against python3-gdal's reading of the
// same pixels, the spreading over band lists, the decoder calls the reader saves, refused band
// counts and the decoder's injected failures.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "MrSidTestSupport.h"
#include "context/ModuleIdentify.h"
#include "raster/ImageInfo.h"
#include "RequirePeers.h"

namespace {

class MrSidReader : public testing::Test {
protected:
    void SetUp() override
    {
        if (!SidModule::Get().handle)
            GTEST_SKIP() << "fmt_mrsid.so not loaded";
        if (FixtureDir().empty())
            OV_PEER_MISSING() << "python3-gdal could not make the test images";
        ResetDecoderCounts();
    }
};

TEST(MrSidModule, IdentifiesAsRasterFormatAndExportsReadingOnly)
{
    SidModule& m = SidModule::Get();
    if (!m.handle)
        GTEST_SKIP() << "fmt_mrsid.so not loaded";
    OV_MODULE_IDENTIFY id{};
    ASSERT_EQ(m.identify(nullptr, &id), 1);
    EXPECT_EQ(id.code, 101);
    EXPECT_EQ(id.version, 400);
    EXPECT_EQ(id.kind, 1000);
    EXPECT_STREQ(id.name, "Raster Format");
    for (const char* name : {"OV_Identify", "OV_GetFormats", "OV_IsValid", "OV_Open", "OV_Read", "OV_Close"})
        EXPECT_NE(dlsym(m.handle, name), nullptr) << name;
    for (const char* name : {"OV_Prepare", "OV_CanSave", "OV_Options", "OV_Save"})
        EXPECT_EQ(dlsym(m.handle, name), nullptr) << name;
    // Every path is offered to the open, which is the real test.
    EXPECT_EQ(m.isValid(nullptr, "/nowhere/x.sid"), 1);
    EXPECT_EQ(m.isValid(nullptr, ""), 1);
}

TEST_F(MrSidReader, DescribesGreyAndRgbImages)
{
    struct Case {
        const char* file;
        int bands;
        int colorMode;
    } cases[] = {{"rgb.sid", 3, OV_COLOR_RGB}, {"grey.sid", 1, OV_COLOR_GRAY}};
    for (const Case& c : cases) {
        OpenedSid sid(Fixture(c.file));
        ASSERT_EQ(sid.opened, 1) << c.file;
        EXPECT_EQ(sid.file.error, 0);
        ASSERT_EQ(sid.file.GetSize(), 1);
        ASSERT_NE(sid.file.context, nullptr);
        auto* info = dynamic_cast<COV_ImageInfo*>(sid.file.GetItem(0));
        ASSERT_NE(info, nullptr) << c.file;
        EXPECT_EQ(info->GetColorMode(), c.colorMode) << c.file;
        ASSERT_EQ(info->GetBandCount(), c.bands) << c.file;
        for (int b = 0; b < c.bands; ++b) {
            const RE_BAND_IMAGE_INFO& band = *info->GetBand(b);
            EXPECT_EQ(band.role, 0u);
            EXPECT_EQ(band.width, 2500);
            EXPECT_EQ(band.height, 1800);
            EXPECT_EQ(band.pixelType, static_cast<uint32_t>(OV_PIXEL_UCHAR));
            EXPECT_STREQ(band.name, "");
            EXPECT_EQ(band.fixedBlock, 1);
            EXPECT_EQ(band.blockWidth, 1024u);
            EXPECT_EQ(band.blockHeight, 1024u);
            EXPECT_EQ(band.statistics.minimum, 0.0);
            EXPECT_EQ(band.statistics.maximum, 255.0);
            EXPECT_EQ(band.levels, 0);
        }
        EXPECT_EQ(info->pyramid, 0);
        EXPECT_EQ(info->reserved, 1);
        EXPECT_EQ(info->GetGeoInfoA(), nullptr);
        EXPECT_EQ(info->resolutionUnit, 0);
        EXPECT_EQ(info->resolutionX, 0.0);
        EXPECT_EQ(info->resolutionY, 0.0);
    }
}

// Blocks at levels 0 to 3 against python3-gdal's pixels: inside the image at that level the
// subsampled image, the decoder's background beyond it. Level 3 is 313 x 225 pixels, so its
// block (0, 0) is mostly background; the decoder is asked for that level as it stands.
TEST_F(MrSidReader, BlocksMatchGdalAtEveryLevel)
{
    struct Request {
        int level;
        int64_t column;
        int64_t row;
    } requests[] = {{0, 0, 0}, {0, 2, 1}, {0, 1, 1}, {1, 1, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    for (const char* name : {"rgb", "grey"}) {
        const Truth& truth = TruthOf(name);
        ASSERT_FALSE(truth.data.empty()) << name;
        OpenedSid sid(Fixture(std::string(name) + ".sid"));
        ASSERT_EQ(sid.opened, 1) << name;
        std::vector<int32_t> bands;
        for (int b = 0; b < truth.bands; ++b)
            bands.push_back(b);
        for (const Request& r : requests) {
            std::vector<std::vector<uint8_t>> buffers;
            ASSERT_EQ(sid.Read(r.level, r.column, r.row, bands, &buffers), 1) << name << " level " << r.level;
            for (int b = 0; b < truth.bands; ++b)
                EXPECT_EQ(CompareBlock(buffers[b], ExpectedBlock(truth, b, r.level, r.column, r.row), 1024), "")
                    << name << " band " << b << " level " << r.level << " block " << r.column << "," << r.row;
        }
        // Block (2, 1) of level 0 holds columns 2048-2499 and rows 1024-1799: 452 x 776 pixels.
        std::vector<std::vector<uint8_t>> buffers;
        ASSERT_EQ(sid.Read(0, 2, 1, bands, &buffers), 1);
        EXPECT_EQ(buffers[0][775 * 1024 + 451], truth.At(0, 2499, 1799));
        EXPECT_EQ(buffers[0][775 * 1024 + 452], kBackground);
        EXPECT_EQ(buffers[0][776 * 1024 + 451], kBackground);
    }
    EXPECT_EQ(ReadDecoderCounts().files, 0);
}

// Band lists other than all bands in order: a grey image repeats its samples in every buffer,
// an RGB image gives each buffer the samples of its band.
TEST_F(MrSidReader, SpreadsOverTheListedBands)
{
    struct Case {
        const char* name;
        std::vector<int32_t> bands;
        std::vector<int> truthBands;
    } cases[] = {
        {"grey", {0, 0}, {0, 0}},
        {"rgb", {2}, {2}},
        {"rgb", {1, 0}, {1, 0}},
        {"rgb", {2, 2, 0}, {2, 2, 0}},
    };
    for (const Case& c : cases) {
        const Truth& truth = TruthOf(c.name);
        OpenedSid sid(Fixture(std::string(c.name) + ".sid"));
        ASSERT_EQ(sid.opened, 1);
        for (int level : {0, 1}) {
            std::vector<std::vector<uint8_t>> buffers;
            ASSERT_EQ(sid.Read(level, 1, 1, c.bands, &buffers), 1);
            for (size_t i = 0; i < c.bands.size(); ++i)
                EXPECT_EQ(CompareBlock(buffers[i], ExpectedBlock(truth, c.truthBands[i], level, 1, 1), 1024), "")
                    << c.name << " entry " << i << " level " << level;
        }
    }
}

// The blue samples of block (2, 1) against gdal_translate's window of band 3.
TEST_F(MrSidReader, BlueBandMatchesGdalTranslateWindow)
{
    const std::string out = FixtureDir() + "/blue-" + std::to_string(getpid()) + ".envi";
    ASSERT_TRUE(RunCommand("gdal_translate -q -b 3 -srcwin 2048 1024 452 776 -of ENVI " + Fixture("rgb.sid") + " " +
                           out + " >/dev/null 2>&1"));
    const std::vector<uint8_t> gdal = ReadBytes(out);
    std::remove(out.c_str());
    std::remove((out + ".hdr").c_str());
    std::remove((out + ".aux.xml").c_str());
    ASSERT_EQ(gdal.size(), 452u * 776u);
    OpenedSid sid(Fixture("rgb.sid"));
    ASSERT_EQ(sid.opened, 1);
    std::vector<std::vector<uint8_t>> buffers;
    ASSERT_EQ(sid.Read(0, 2, 1, {2}, &buffers), 1);
    int wrong = 0;
    for (int y = 0; y < 776; ++y)
        for (int x = 0; x < 452; ++x)
            wrong += buffers[0][static_cast<size_t>(y * 1024 + x)] != gdal[static_cast<size_t>(y * 452 + x)];
    EXPECT_EQ(wrong, 0);
}

// The navigator's level and size are set only when the level changes or a larger block comes;
// the buffers are made once.
TEST_F(MrSidReader, RepeatedRequestsKeepLevelSizeAndBuffers)
{
    OpenedSid sid(Fixture("rgb.sid"));
    ASSERT_EQ(sid.opened, 1);
    std::vector<std::vector<uint8_t>> buffers;
    ASSERT_EQ(sid.Read(0, 0, 0, {0, 1, 2}, &buffers), 1);
    ASSERT_EQ(sid.Read(0, 1, 1, {0, 1, 2}, &buffers), 1);
    DecoderCounts c = ReadDecoderCounts();
    EXPECT_EQ(c.setLevel, 1);
    EXPECT_EQ(c.setViewSize, 1);
    EXPECT_EQ(c.decodes, 2);
    EXPECT_EQ(c.imageBuffers, 1);
    EXPECT_EQ(c.decodeBuffers, 1);
    // The same block again still moves the view and decodes: the reader keeps no pixels.
    ASSERT_EQ(sid.Read(1, 0, 0, {0, 1, 2}, &buffers), 1);
    c = ReadDecoderCounts();
    EXPECT_EQ(c.setLevel, 2);
    EXPECT_EQ(c.setViewSize, 2);
    EXPECT_EQ(c.imageBuffers, 1);
    EXPECT_EQ(c.decodeBuffers, 1);
    EXPECT_EQ(CompareBlock(buffers[1], ExpectedBlock(TruthOf("rgb"), 1, 1, 0, 0), 1024), "");

    // A larger block remakes both buffers, the image buffer over the new decode buffer.
    ASSERT_EQ(sid.Read(1, 0, 0, {0, 1, 2}, &buffers, 2048), 1);
    c = ReadDecoderCounts();
    EXPECT_EQ(c.setLevel, 3);
    EXPECT_EQ(c.setViewSize, 3);
    EXPECT_EQ(c.imageBuffers, 2);
    EXPECT_EQ(c.decodeBuffers, 2);
    EXPECT_EQ(CompareBlock(buffers[2], ExpectedBlock(TruthOf("rgb"), 2, 1, 0, 0, 2048), 2048), "");
}

// Band counts whose pixels do not fit one or three samples are refused at the open, with
// nothing left behind: no description, no context, the decoder's objects released.
TEST_F(MrSidReader, RefusesBandCountsOtherThanOneAndThree)
{
    for (const char* name : {"two.sid", "four.sid"}) {
        OpenedSid sid(Fixture(name));
        EXPECT_EQ(sid.opened, 0) << name;
        EXPECT_EQ(sid.file.error, 6) << name;
        EXPECT_EQ(sid.file.GetSize(), 0) << name;
        EXPECT_EQ(sid.file.context, nullptr) << name;
        const DecoderCounts c = ReadDecoderCounts();
        EXPECT_EQ(c.files, 0) << name;
        EXPECT_EQ(c.navigators, 0) << name;
    }
}

// Files the decoder refuses and failures it reports on purpose.
TEST_F(MrSidReader, OpenFailuresLeaveNothing)
{
    struct Case {
        const char* name;
        int error;
    } cases[] = {
        {"failopen.sid", 0},    // the decoder cannot open it: no error code
        {"failnav.sid", 0},     // no navigator: no error code, the description dropped
        {"notsid.sid", 0},      // no image at all
        {"missing.sid", 0},
    };
    for (const Case& c : cases) {
        OpenedSid sid(Fixture(c.name));
        EXPECT_EQ(sid.opened, 0) << c.name;
        EXPECT_EQ(sid.file.error, c.error) << c.name;
        EXPECT_EQ(sid.file.GetSize(), 0) << c.name;
        EXPECT_EQ(sid.file.context, nullptr) << c.name;
        const DecoderCounts counts = ReadDecoderCounts();
        EXPECT_EQ(counts.files, 0) << c.name;
        EXPECT_EQ(counts.navigators, 0) << c.name;
    }
}

TEST_F(MrSidReader, AFailedDecodeReportsAReadErrorAndTheNextBlockReads)
{
    OpenedSid sid(Fixture("faildecode_2_1.sid"));
    ASSERT_EQ(sid.opened, 1);
    const Truth& truth = TruthOf("rgb");
    std::vector<std::vector<uint8_t>> buffers;
    ASSERT_EQ(sid.Read(0, 1, 1, {0, 1, 2}, &buffers), 1);
    EXPECT_EQ(sid.file.error, 0);
    EXPECT_EQ(sid.Read(0, 2, 1, {0, 1, 2}, &buffers), 0);
    EXPECT_EQ(sid.file.error, 3);
    ASSERT_EQ(sid.Read(0, 2, 0, {0, 1, 2}, &buffers), 1);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(CompareBlock(buffers[b], ExpectedBlock(truth, b, 0, 2, 0), 1024), "") << b;
    // The failure kept the state: no new level, size or buffer.
    const DecoderCounts c = ReadDecoderCounts();
    EXPECT_EQ(c.setLevel, 1);
    EXPECT_EQ(c.imageBuffers, 1);
    EXPECT_EQ(c.decodeBuffers, 1);
}

// Requests the reader cannot serve answer 0 before the decoder is asked.
TEST_F(MrSidReader, RefusesRequestsItCannotServe)
{
    OpenedSid sid(Fixture("rgb.sid"));
    ASSERT_EQ(sid.opened, 1);
    std::vector<std::vector<uint8_t>> buffers;
    EXPECT_EQ(sid.Read(0, 0, 0, {3}, &buffers), 0);
    EXPECT_EQ(sid.Read(0, 0, 0, {-1, 0}, &buffers), 0);
    EXPECT_EQ(SidModule::Get().read(&sid.file, 0, nullptr, nullptr, nullptr), 0);
    RE_READ_REQUEST noList{};
    noList.blockWidth = noList.blockHeight = 1024;
    EXPECT_EQ(SidModule::Get().read(&sid.file, 0, nullptr, nullptr, &noList), 0);
    EXPECT_EQ(ReadDecoderCounts().decodes, 0);
    EXPECT_EQ(sid.file.error, 0);
    // Without a state there is nothing to read or close.
    COV_FileInfo empty(nullptr);
    EXPECT_EQ(SidModule::Get().read(&empty, 0, nullptr, nullptr, &noList), 0);
    SidModule::Get().close(&empty);
    SidModule::Get().close(nullptr);
}

TEST_F(MrSidReader, CloseReleasesEverything)
{
    auto* file = new COV_FileInfo(nullptr);
    ASSERT_EQ(SidModule::Get().open(nullptr, file, Fixture("grey.sid").c_str()), 1);
    std::vector<uint8_t> block(1024 * 1024);
    int32_t band = 0;
    void* buffer = block.data();
    RE_BAND_LIST list{1, &band, &buffer};
    RE_READ_REQUEST request{};
    request.blockWidth = request.blockHeight = 1024;
    request.bandList = &list;
    ASSERT_EQ(SidModule::Get().read(file, 0, nullptr, nullptr, &request), 1);
    EXPECT_EQ(ReadDecoderCounts().files, 1);
    EXPECT_EQ(ReadDecoderCounts().navigators, 1);
    SidModule::Get().close(file);
    EXPECT_EQ(file->GetSize(), 0);
    EXPECT_EQ(file->context, nullptr);
    EXPECT_EQ(ReadDecoderCounts().files, 0);
    EXPECT_EQ(ReadDecoderCounts().navigators, 0);
    // A second close finds nothing to release.
    SidModule::Get().close(file);
    delete file;
}

}  // namespace
