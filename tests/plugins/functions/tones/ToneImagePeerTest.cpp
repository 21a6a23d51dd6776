// The tone commands against ImageMagick on the fixtures it makes: the negative beside -negate,
// brightness and contrast beside -brightness-contrast, channel correction beside -level.

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <gdal.h>
#include <string>

#include "ToneArguments.h"
#include "ToneTestPeers.h"
#include "ToneTestSupport.h"
#include "RequirePeers.h"

namespace {

// Runs tone commands on images and compares the pixels with those ImageMagick gives for the same
// file. The fixture makes the input files once in a temporary directory, and Convert runs one
// operation and reads its output back. Each test loads a file into a ToneWorld, runs a command and
// compares band by band, exactly or within a tolerance for rounding. If a tool is missing, ready
// stays false and SetUp reports it before each test. Float negatives are compared with a value
// computed in the test itself.
class TonePeer : public ::testing::Test {
protected:
    // The fixtures are made once for the suite.
    static void SetUpTestSuite()
    {
        if (!ToolRuns("convert -version") || !ToolRuns("gdal_translate --version"))
            return;
        // The process id keeps test runs going on at the same time out of each other's files.
        dir = std::filesystem::temp_directory_path() / ("tones_peer_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ready = MakeToneFixtures(dir.string());
    }
    static void TearDownTestSuite()
    {
        // The path is still empty when the tools were missing, and then there is nothing to
        // remove.
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    void SetUp() override
    {
        if (!ready)
            OV_PEER_MISSING() << "convert or gdal_translate missing, or the fixtures could not be made";
    }
    static std::string At(const std::string& name) { return (dir / name).string(); }
    static bool Make(const std::string& command) { return ToolRuns(command); }
    // convert's answer for one operation on one fixture, as read back through GDAL.
    static PeerImage Convert(const std::string& input, const std::string& operation)
    {
        const std::string out = At("peer.tif");
        // Each call writes to the same file, so the old one is removed first; otherwise an earlier
        // answer could be read as this one's. A failed command returns an image with no bands,
        // which is why callers check the band count before indexing.
        std::filesystem::remove(out);
        if (!Make("convert -quiet " + At(input) + " " + operation + " " + out))
            return {};
        return ReadPeerImage(out);
    }

    static inline std::filesystem::path dir;
    static inline bool ready = false;
};

}  // namespace

TEST_F(TonePeer, NegativeMatchesNegateBitForBit)
{
    for (const char* file : {"rgb8.tif", "rgb16.tif"}) {
        SCOPED_TRACE(file);
        ToneWorld world;
        const PeerImage image = ReadPeerImage(At(file));
        ASSERT_EQ(image.bands.size(), 3u);
        const int index = LoadPeerImage(world, image);
        // This command changes the layer itself, so the result is read from the raster that was
        // loaded. The "RE" commands below hand back a separate raster through their arguments.
        ASSERT_TRUE(world.Run("Negative"));
        const PeerImage reference = Convert(file, "-negate");
        ASSERT_EQ(reference.bands.size(), 3u);
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(BandValues(world.Raster(index), b), reference.bands[static_cast<size_t>(b)]) << b;
    }
    // Float bands against 1 - a in single precision.
    ToneWorld world;
    const PeerImage image = ReadPeerImage(At("f32.tif"));
    const int index = LoadPeerImage(world, image);
    ASSERT_TRUE(world.Run("Negative"));
    for (int b = 0; b < 3; ++b) {
        const auto values = BandValues(world.Raster(index), b);
        // The subtraction must be done in float and widened afterwards: in double it could keep
        // bits that a float can't hold, and the exact comparison would fail.
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(values[i], static_cast<double>(1.0f - static_cast<float>(image.bands[static_cast<size_t>(b)][i])));
    }
}

TEST_F(TonePeer, BrightnessContrastBesideImageMagick)
{
    struct Case {
        double brightness;
        double contrast;
        double tolerance;
    };
    // -30 moves by 76.5 levels: ImageMagick rounds the half up where we truncate.
    const Case cases[] = {{20, 0, 0}, {-30, 0, 1}, {0, 50, 1}, {0, -50, 1}};
    for (const char* file : {"ramp.tif", "rgb8.tif"}) {
        const PeerImage image = ReadPeerImage(At(file));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(file) + " " + std::to_string(c.brightness) + "x" + std::to_string(c.contrast));
            ToneWorld world;
            Ckor_Raster* raster = world.Raster(LoadPeerImage(world, image));
            Carg_CONTRAST_BRIGHTNESS_DATA a;
            a.SetRaster(raster);
            a.SetBrightness(c.brightness);
            a.SetContrast(c.contrast);
            // SetBands takes a count and a pointer; the list names every band from 0 up and stays
            // alive until the command has run.
            std::vector<int> bands;
            for (size_t b = 0; b < image.bands.size(); ++b)
                bands.push_back(static_cast<int>(b));
            a.SetBands(static_cast<int>(bands.size()), bands.data());
            OV_PARAM param{};
            param.message = FNMSG_EXECUTE;
            param.arguments = &a;
            ASSERT_TRUE(world.Run("ContrastBrightnessRE", &param));
            OwnedRaster made(a.GetResultRaster());
            // The casts drop any fraction, so a case must use whole numbers for both sides to get
            // the same setting.
            const PeerImage reference =
                Convert(file, "-brightness-contrast " + std::to_string(static_cast<int>(c.brightness)) + "x" +
                                  std::to_string(static_cast<int>(c.contrast)));
            ASSERT_EQ(reference.bands.size(), image.bands.size());
            for (size_t b = 0; b < image.bands.size(); ++b) {
                const auto ours = BandValues(made.get(), static_cast<int>(b));
                for (size_t i = 0; i < ours.size(); ++i)
                    ASSERT_NEAR(ours[i], reference.bands[b][i], c.tolerance) << "band " << b << " pixel " << i;
            }
        }
    }
}

TEST_F(TonePeer, ChannelCorrectionBesideLevel)
{
    // One pixel of 10, ten each of the 150 values from 50 to 199, and one of 250 make the 1502
    // pixels written below. The lone pixels at the ends are outliers that the correction has to
    // cut off.
    std::vector<double> values{10};
    for (int v = 50; v <= 199; ++v)
        values.insert(values.end(), 10, v);
    values.push_back(250);
    ASSERT_TRUE(WritePeerImage(At("fx.tif"), 1502, values));
    const PeerImage image = ReadPeerImage(At("fx.tif"));
    ASSERT_EQ(image.bands.size(), 1u);
    ToneWorld world;
    Ckor_Raster* raster = world.Raster(LoadPeerImage(world, image));
    Carg_AUTOLEVELS_DATA a;
    a.SetRaster(raster);
    const int band = 0;
    a.SetBands(1, &band);
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = &a;
    ASSERT_TRUE(world.Run("AutoLevelsRE", &param));
    OwnedRaster made(a.GetResultRaster());
    // The percentages are the expected limits on a scale of 255: 50 / 255 is 19.607843 percent and
    // 199 / 255 is 78.039216 percent. Thus 10 and 50 both go to 0, 199 and 250 both to 255, and
    // 124 to (124 - 50) / 149 * 255, about 126.6.
    const PeerImage reference = Convert("fx.tif", "-level 19.607843%,78.039216%");
    ASSERT_EQ(reference.bands.size(), 1u);
    const auto ours = BandValues(made.get(), 0);
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(ours[i], reference.bands[0][i], 1.0) << values[i];
}
