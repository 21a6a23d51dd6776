// The plug-in as the format registry loads it: its format registered by OV_GetFormats, and
// a file found, opened and read through the registry.
#include <gtest/gtest.h>

#include "FakeApp.h"
#include "TargaTestSupport.h"
#include "core/AttributesCollection.h"
#include "services/FileManager.h"
#include "context/Kor.h"
#include "raster/ImageInfo.h"

namespace {

class RegistryApp : public FakeApp {
public:
    // Both members are already constructed when this body runs, so Init receives a complete
    // manager.
    RegistryApp() { files.Init(this); }
    Ckor_FileManager* GetFileManager() override { return &files; }
    Ckor_Attributes* GetAttributes() override { return &settings; }
    CFileManager files;
    CAttributesCollection settings;
};

TEST(TargaRegistry, RegistersTgaAndOpensThroughTheRegistry)
{
    if (!TargaModule::Get().handle)
        GTEST_SKIP() << "fmt_targa.so not loaded";
    RegistryApp app;
    // The context takes pointers to app and its frame, so app is declared first and destroyed
    // last.
    CKOR context(&app, &app.frame);
    app.files.ReadModuleFormats(TargaModule::Get().handle, &context);
    ASSERT_EQ(app.files.GetFormatCount(), 1);
    const CFileFormat* format = app.files.GetFormat(0);
    EXPECT_EQ(format->extension, "tga");
    EXPECT_EQ(format->filterText, "Targa формат TGA  (*.tga)|*.tga|");
    EXPECT_EQ(format->capability, OV_FORMAT_READ | OV_FORMAT_WRITE);
    EXPECT_EQ(format->classes, std::vector<std::string>{"RASTER"});
    EXPECT_EQ(format->module, TargaModule::Get().handle);

    // A run-length-encoded file, so that the paged memory takes the temporary folder from
    // the settings.
    app.settings.Add("Общие", "Временный каталог", OV_ATTR_STRING, 256, 0)->SetData(TestDir().c_str(), TestDir().size() + 1, 0);
    TgaBytes t;
    t.Header(0, 0, 10, 0, 0, 0, 3, 1, 24, 0);
    // 0x82 has the high bit set, marking a run; its low seven bits hold 2, meaning 2 + 1 = 3
    // pixels. One blue, green, red triple thus fills the whole 3 x 1 row.
    t.Add({0x82, 1, 2, 3});
    const std::string path = t.Write("registry.tga");
    EXPECT_EQ(app.files.IsFileValid(path.c_str()), 1);
    CFileInfo* file = app.files.Open(path.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetSize(), 1);
    auto* info = dynamic_cast<COV_ImageInfo*>(file->GetItem(0));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetBandCount(), 3);
    EXPECT_EQ(app.files.Prepare(file, 0), 1);
    // Sixteen bytes per band hold one full 4 x 4 block, although the image covers only three of
    // its pixels.
    std::vector<uint8_t> red(16), green(16), blue(16);
    int32_t bands[3] = {0, 1, 2};
    void* buffers[3] = {red.data(), green.data(), blue.data()};
    RE_BAND_LIST list{3, bands, buffers};
    RE_READ_REQUEST request{};
    request.blockWidth = 4;
    request.blockHeight = 4;
    request.bandList = &list;
    EXPECT_EQ(app.files.Read(file, 0, &request), 1);
    // Band 0 is red, the third byte of the stored triple, hence 3 here and 1 for blue.
    EXPECT_EQ(red[2], 3);
    EXPECT_EQ(green[2], 2);
    EXPECT_EQ(blue[2], 1);
    // Column 3 lies past the image's right edge and must still read zero.
    EXPECT_EQ(red[3], 0);
    app.files.Close(file);
}

}  // namespace
