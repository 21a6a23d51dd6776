// The MrSID reader as the kernel uses it: its format in the registry's open and save filters,
// and images opened through the registry and read block by block through a read-through raster
// layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MrSidTestSupport.h"
#include "ServicesApp.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "RequirePeers.h"

namespace {

class SidApp : public ServicesApp {
public:
    SidApp()
    {
        SidModule::Get();  // the decoder variable is set before the reader first opens
        module = LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_mrsid.so");
    }
    void* module = nullptr;
};

TEST(MrSidKernel, RegistersForOpeningOnly)
{
    SidApp app;
    ASSERT_NE(app.module, nullptr);
    ASSERT_EQ(app.files.GetFormatCount(), 1);
    const CFileFormat* format = app.files.GetFormat(0);
    EXPECT_EQ(format->extension, "sid");
    EXPECT_EQ(format->filterText, "MrSID Format (*.sid)|*.sid|");
    EXPECT_EQ(format->capability, OV_FORMAT_READ);
    EXPECT_EQ(format->classes, std::vector<std::string>{"RASTER"});
    const std::string open = app.files.BuildFilter(OV_FORMAT_READ, false, {"RASTER"});
    const std::string save = app.files.BuildFilter(OV_FORMAT_WRITE, false, {"RASTER"});
    EXPECT_NE(open.find("MrSID Format (*.sid)|*.sid|"), std::string::npos) << open;
    EXPECT_EQ(save.find("sid"), std::string::npos) << save;
}

// Every block of levels 0 and 1 read through the layer equals python3-gdal's pixels, with the
// decoder's background past the image's edge.
TEST(MrSidKernel, ReadThroughLayerMatchesGdal)
{
    if (!SidModule::Get().handle || FixtureDir().empty())
        OV_PEER_MISSING() << "fmt_mrsid.so or the test images missing";
    SidApp app;
    for (const char* name : {"rgb", "grey"}) {
        const Truth& truth = TruthOf(name);
        ASSERT_FALSE(truth.data.empty());
        CFileInfo* file = app.files.Open(Fixture(std::string(name) + ".sid").c_str());
        ASSERT_NE(file, nullptr) << name;
        ASSERT_EQ(file->GetSize(), 1);
        auto* raster = new CRasterChif(&app);
        int edit = 0;
        ASSERT_EQ(raster->Init(app.GetKor(), file->GetItem(0), &edit), 1);
        ASSERT_EQ(raster->ReadFile(file->GetModule(), file, 0), 1);
        EXPECT_EQ(raster->IsModeEdit(), 0);
        EXPECT_EQ(raster->GetBlockWidth(), 1024u);
        EXPECT_EQ(raster->GetColorMode(), truth.bands == 3 ? OV_COLOR_RGB : OV_COLOR_GRAY);
        std::vector<uint8_t> block(1024 * 1024);
        for (int level : {0, 1}) {
            const int64_t width = (truth.width + (int64_t(1) << level) - 1) >> level;
            const int64_t height = (truth.height + (int64_t(1) << level) - 1) >> level;
            const int64_t across = (width + 1023) / 1024;
            const int64_t down = (height + 1023) / 1024;
            for (int b = 0; b < truth.bands; ++b)
                for (int64_t by = 0; by < down; ++by)
                    for (int64_t bx = 0; bx < across; ++bx) {
                        raster->ReadBlock(static_cast<uint32_t>(b), static_cast<uint32_t>(level), bx, by, block.data());
                        EXPECT_EQ(CompareBlock(block, ExpectedBlock(truth, b, level, bx, by), 1024), "")
                            << name << " band " << b << " level " << level << " block " << bx << "," << by;
                    }
        }
        raster->DeleteObject();
        app.files.Close(file);
    }
    EXPECT_EQ(app.files.GetOpenFileCount(), 0);
    EXPECT_EQ(ReadDecoderCounts().files, 0);
}

}  // namespace
