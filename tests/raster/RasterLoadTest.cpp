// Reading a file into a raster layer: read-through and whole loads through the test format
// plug-in, failed and cancelled loads, modules that cannot read, the automatic correction at
// load, and a layer list reading a TGA file through the TGA plug-in end to end.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "RasterLayerSupport.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "raster/RasterArguments.h"
#include "RequirePeers.h"

namespace {

// Loads raster files through a test plug-in and compares the outcome with call counts kept by the
// plug-in and with pixels read separately by GDAL. The fixture resets the plug-in before and after
// each test, because its counters and fail mode live in one shared object and would leak from test
// to test. Most tests build a FileLayer, whose last argument picks read-through (0) or a whole
// load (1), then check its return flags, the read count and the progress calls recorded by the
// application object. The correction tests instead register commands that log their arguments in a
// global list, which has to be cleared before each load that is checked.
class RasterLoad : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, which is why
        // TearDown checks the handle again before it resets.
        if (!FmtTestModule::Get().handle)
            GTEST_SKIP() << "fmt_test.so not loaded";
        if (TestRasters().empty())
            OV_PEER_MISSING() << "convert or gdal_translate missing";
        FmtTestModule::Get().reset();
    }
    void TearDown() override
    {
        if (FmtTestModule::Get().handle)
            FmtTestModule::Get().reset();
    }
    LayerApp app;
};

// Read-through mode: loading only prepares the file, and blocks are fetched when asked for. The
// counts are exact, so an extra read during the load or a separate read for each band would fail
// here.
TEST_F(RasterLoad, ReadThroughPreparesOnceAndReadsOnDemand)
{
    const TestRaster& t = *GeoRaster();
    FileLayer layer(app, t.path, 0);
    ASSERT_EQ(layer.loaded, 1);
    EXPECT_EQ(FmtTestModule::Get().prepares(), 1);
    EXPECT_EQ(FmtTestModule::Get().reads(), 0);
    EXPECT_EQ(layer.raster->GetReadFile(), &layer.file);
    EXPECT_EQ(layer.raster->GetWidth(), 301);
    // Three bands of one block cost one read.
    for (uint32_t b = 0; b < 3; ++b) {
        EXPECT_NE(layer.raster->Get_lpBlock(b, 0, 1, 1), nullptr);
        layer.raster->ReleaseLPBlock(b, 0, 1, 1);
    }
    EXPECT_EQ(FmtTestModule::Get().reads(), 1);

    // Writing to a read-through layer changes nothing.
    std::vector<uint8_t> before(layer.raster->GetBlockSize(0)), after(before.size());
    layer.raster->ReadBlock(0, 0, 0, 0, before.data());
    std::vector<uint8_t> ones(before.size(), 1);
    // Passes a block of ones through the normal write call. The layer must drop it silently, so
    // the two reads around it have to give equal bytes.
    layer.raster->WriteBlock(0, 0, 0, 0, ones.data(), 1);
    layer.raster->ReadBlock(0, 0, 0, 0, after.data());
    EXPECT_EQ(before, after);
    EXPECT_EQ(layer.raster->FillBackground(static_cast<double*>(nullptr)), 0);

    // Band indices are checked as in edit mode.
    uint8_t v = 0;
    // The raster has bands 0 to 2, so 3 is the first bad index. Each accessor has to throw rather
    // than return a failure code, and must not keep the file locked while the exception leaves it.
    EXPECT_THROW(layer.raster->Get_lpBlock(3, 0, 0, 0), std::out_of_range);
    EXPECT_THROW(layer.raster->ReleaseLPBlock(3, 0, 0, 0), std::out_of_range);
    EXPECT_THROW(layer.raster->ReadBlock(7, 0, 0, 0, before.data()), std::out_of_range);
    EXPECT_THROW(layer.raster->ReadBlockGrad(3, 0, 0, 0, before.data()), std::out_of_range);
    EXPECT_THROW(layer.raster->GetPixel(3, 0, 0, 0, &v, nullptr), std::out_of_range);
    EXPECT_THROW(layer.raster->GetBlockSize(3), std::out_of_range);
    EXPECT_THROW(layer.raster->GetPixelType(3), std::out_of_range);
    // The lock of the file is free: another read goes through.
    EXPECT_EQ(layer.raster->GetPixel(0, 0, 5, 5, &v, nullptr), 1);
}

TEST_F(RasterLoad, WholeLoadShowsProgressAndBuildsLevels)
{
    const TestRaster& t = *GeoRaster();
    FileLayer layer(app, t.path, 1);
    ASSERT_EQ(layer.loaded, 1);
    EXPECT_EQ(layer.raster->GetReadFile(), nullptr);
    // 301 / 128 rounds up to 3 columns and 199 / 128 to 2 rows, so 6 reads. One read serves all
    // three bands, otherwise the count would be 18.
    EXPECT_EQ(FmtTestModule::Get().reads(), 3 * 2);  // 128 x 128 blocks of 301 x 199
    EXPECT_EQ(app.frame.starts, app.frame.ends);
    EXPECT_GE(app.frame.starts, 1);
    // At least one progress step for each of the two block rows.
    EXPECT_GE(app.frame.increases, 2);
    const BandPixels green = ReadBandWithGdal(t.path, 1);
    uint8_t v = 0;
    // The coordinates are full-resolution ones: level 2 is a quarter of the size, about 76 pixels
    // wide, so x = 120 would lie outside it. Both 120 and 36 are multiples of 4 and fall on level
    // pixel (30, 9), which is expected to hold the source value itself and not an average.
    ASSERT_EQ(layer.raster->GetPixel(1, 2, 120, 36, &v, nullptr), 1);
    EXPECT_EQ(v, *green.At(120, 36));
}

TEST_F(RasterLoad, FailedReadsFailTheLoad)
{
    const TestRaster& t = *GeoRaster();
    for (int mode : {1, 2}) {
        // The read count has to start from zero for each mode, since exactly one read is expected
        // below.
        FmtTestModule::Get().reset();
        FmtTestModule::Get().setFailMode(mode);
        app.frame.starts = app.frame.ends = 0;
        FileLayer layer(app, t.path, 1);
        ASSERT_EQ(layer.initialised, 1);
        // Initialising succeeds and only the load reports failure. The load gives up at the first
        // failed read instead of trying the remaining blocks, and still closes the progress
        // display it opened.
        EXPECT_EQ(layer.loaded, 0) << mode;
        EXPECT_EQ(app.frame.starts, app.frame.ends);
        EXPECT_EQ(FmtTestModule::Get().reads(), 1);
    }
}

TEST_F(RasterLoad, ACancelledLoadKeepsTheRowsReadSoFar)
{
    // Set before the layer is created, so that the load uses it. With 64-pixel blocks the raster
    // has 5 columns (301 / 64 rounded up) and 4 rows (199 / 64 rounded up), which leaves a row to
    // lose when the load is cancelled.
    app.SetInt("Изображение\\Общие", "Размер блока изображения", 0);  // 64 x 64: four block rows
    const TestRaster& t = *GeoRaster();
    app.frame.cancelAt = 3;
    FileLayer layer(app, t.path, 1);
    // A cancelled load counts as a success, unlike a failed read.
    ASSERT_EQ(layer.loaded, 1);
    // Three finished block rows of 5 blocks each; the fourth row is never read.
    EXPECT_EQ(FmtTestModule::Get().reads(), 3 * 5);
    const BandPixels red = ReadBandWithGdal(t.path, 0);
    int wrong = 0;
    for (int64_t y = 0; y < t.height; ++y)
        for (int64_t x = 0; x < t.width; ++x) {
            uint8_t v = 0;
            layer.raster->GetPixel(0, 0, x, y, &v, nullptr);
            // Three rows of 64 pixels reach up to y = 191, so those must match the file, while y =
            // 192 to 198 must be 0. Mismatches are counted so that a fault gives one message
            // instead of one per pixel.
            wrong += v != (y < 192 ? *red.At(x, y) : 0);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(RasterLoad, AModuleThatCannotReadGivesNoLayer)
{
    // A library that loads properly but is no raster plug-in, so ReadFile gets a valid handle that
    // lacks what it needs. The null handle below must give the same result.
    void* plain = dlopen(OV_FIXTURE_LIB_DIR "/plain_library.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plain, nullptr);
    FmtTestModule& m = FmtTestModule::Get();
    for (int edit : {0, 1}) {
        COV_FileInfo file(&app);
        ASSERT_TRUE(m.open(app.GetKor(), &file, GeoRaster()->path.c_str()));
        CRasterChif raster(&app);
        ASSERT_EQ(raster.Init(app.GetKor(), file.GetItem(0), &edit), 1);
        EXPECT_EQ(raster.ReadFile(plain, &file, 0), 0) << edit;
        EXPECT_EQ(raster.ReadFile(nullptr, &file, 0), 0) << edit;
        // The file was opened by the test plug-in, so the same plug-in closes it, after both
        // attempts in this pass are done with it.
        m.close(&file);
    }
    dlclose(plain);
}

// The argument object of the automatic corrections, as the tone functions make it.
struct LevelsArgs : ICarg_AUTOLEVELS_DATA {
    Ckor_Document* SetDocument(Ckor_Document* d) override { return document = d; }
    Ckor_Document* GetDocument() override { return document; }
    Ckor_Raster* SetRaster(Ckor_Raster* r) override { return raster = r; }
    Ckor_Raster* GetRaster() override { return raster; }
    // The result raster, band count, band list and result gradient are accepted but not stored;
    // their getters return fixed values.
    Ckor_Raster* SetResultRaster(Ckor_Raster* r) override { return r; }
    Ckor_Raster* GetResultRaster() override { return nullptr; }
    void SetLowThreshold(double t) override { low = t; }
    double GetLowThreshold() override { return low; }
    void SetHighThreshold(double t) override { high = t; }
    double GetHighThreshold() override { return high; }
    Ckor_Selection* SetSelection(Ckor_Selection* s) override { return selection = s; }
    Ckor_Selection* GetSelection() override { return selection; }
    int SetBandCount(int n) override { return n; }
    int GetBandCount() override { return -1; }
    int* SetBandList(int* list) override { return list; }
    int* GetBandList() override { return nullptr; }
    Ckor_Gradient* SetResultGradient(Ckor_Gradient* g) override { return g; }
    Ckor_Gradient* GetResultGradient() override { return nullptr; }
    int* GetInlineData() override { return flags; }
    int GetKind() override { return 5; }
    void SetBands(int, const int*) override {}
    // A non-null marker that must not be dereferenced. It differs from the null the test expects,
    // so a null seen later proves that the load called SetDocument. The selection marker and the
    // zero thresholds, expected to become -1, work the same way.
    Ckor_Document* document = reinterpret_cast<Ckor_Document*>(1);
    Ckor_Raster* raster = nullptr;
    double low = 0;
    double high = 0;
    Ckor_Selection* selection = reinterpret_cast<Ckor_Selection*>(1);
    int flags[5] = {};
};
// Copy of the arguments at the moment of the call, so the checks don't depend on how long the
// argument object lives. RunCorrection fills it by position, so the order of the fields matters.
struct CorrectionRun {
    std::string command;
    int callMode = -1;
    uint32_t message = 0;
    Ckor_Raster* raster = nullptr;
    Ckor_Document* document = nullptr;
    double low = 0, high = 0;
    Ckor_Selection* selection = nullptr;
};
// Global because the registered commands are plain functions and have no test object to write to.
std::vector<CorrectionRun> g_runs;

// Each index makes a separate function, so a logged run tells which registered record was
// executed.
template <int Which>
bool RunCorrection(CKOR*, OV_PARAM* p)
{
    static const char* const names[] = {"AutoLevelsCom", "AutoContrastCom", "AutoColorCom"};
    // Arguments of another type, or none, give null here; the call then fails and leaves no entry
    // in the log.
    auto* a = dynamic_cast<LevelsArgs*>(p->arguments);
    if (!a)
        return false;
    g_runs.push_back({names[Which], p->callMode, p->message, a->raster, a->document, a->low, a->high, a->selection});
    return true;
}

TEST_F(RasterLoad, AutomaticCorrectionAtLoad)
{
    OV_FUNCTION_IDENTIFY levels = MakeRecord("AutoLevelsCom");
    levels.execute = &RunCorrection<0>;
    // A lambda without captures converts to the plain function pointer the record holds. The new
    // object goes to the caller; the test keeps no pointer to it.
    levels.createArguments = [](CKOR*, int) -> Ckor_Arguments* { return new LevelsArgs; };
    OV_FUNCTION_IDENTIFY contrast = MakeRecord("AutoContrastCom");
    contrast.execute = &RunCorrection<1>;
    contrast.createArguments = levels.createArguments;
    app.Functions().RegisterFunction(nullptr, &levels, 0);
    // AutoColorCom is deliberately left unregistered, which gives the loop below a valid setting,
    // 3, with no command behind it.
    app.Functions().RegisterFunction(nullptr, &contrast, 0);
    const std::string path = GeoRaster()->path;

    g_runs.clear();
    // The setting counts from 1: 1 runs AutoLevelsCom and 2 runs AutoContrastCom.
    app.SetInt("Изображение\\Автокоррекция", "Автокоррекция при загрузке", 2);
    {
        FileLayer layer(app, path, 0);
        ASSERT_EQ(layer.loaded, 1);
        ASSERT_EQ(g_runs.size(), 1u);
        EXPECT_EQ(g_runs[0].command, "AutoContrastCom");
        EXPECT_EQ(g_runs[0].callMode, OV_CALL_BROADCAST);
        EXPECT_EQ(g_runs[0].message, FNMSG_EXECUTE);
        EXPECT_EQ(g_runs[0].raster, static_cast<Ckor_Raster*>(layer.raster));
        EXPECT_EQ(g_runs[0].document, nullptr);
        EXPECT_EQ(g_runs[0].low, -1.0);
        EXPECT_EQ(g_runs[0].high, -1.0);
        EXPECT_EQ(g_runs[0].selection, nullptr);
    }
    // Values without a registered command, or outside 1..3, run nothing; 0 is off.
    for (int value : {3, 4, 0, -1}) {
        g_runs.clear();
        app.SetInt("Изображение\\Автокоррекция", "Автокоррекция при загрузке", value);
        FileLayer layer(app, path, 1);
        // A correction that doesn't run must not make the load fail.
        EXPECT_EQ(layer.loaded, 1);
        EXPECT_TRUE(g_runs.empty()) << value;
    }

    // In a preview document nothing runs; in an ordinary one the document is handed over.
    app.SetInt("Изображение\\Автокоррекция", "Автокоррекция при загрузке", 1);
    RasterDocument document(&app);
    Ckor_Layers list(&app);
    list.SetDocument(&document);
    COV_FileInfo file(&app);
    ASSERT_TRUE(FmtTestModule::Get().open(app.GetKor(), &file, path.c_str()));
    auto* description = static_cast<COV_ImageInfo*>(file.GetItem(0));
    for (bool preview : {true, false}) {
        g_runs.clear();
        // Only whether the pointer is null matters here; the document's own address serves as a
        // non-null value and is no real preview object.
        document.preview = preview ? reinterpret_cast<Ckor_Preview*>(&document) : nullptr;
        const int index = list.AddLayer(description, 0);
        ASSERT_GE(index, 0);
        auto* raster = static_cast<CRasterChif*>(Ckor_Layer::GetRaster(list.GetLayer(index)));
        EXPECT_EQ(raster->ReadFile(FmtTestModule::Get().handle, &file, 0), 1);
        if (preview) {
            EXPECT_TRUE(g_runs.empty());
        } else {
            ASSERT_EQ(g_runs.size(), 1u);
            EXPECT_EQ(g_runs[0].command, "AutoLevelsCom");
            EXPECT_EQ(g_runs[0].document, &document);
        }
    }
    // The layers were loaded from this file, so they are removed before it is closed.
    list.RemoveAll(0);
    FmtTestModule::Get().close(&file);
}

// A layer list reads a TGA file through the TGA plug-in into raster layers, read-through and in
// edit mode, with the pixels GDAL reads from the same file.
TEST_F(RasterLoad, LayerListReadsATgaFileEndToEnd)
{
    // SetUp is content with either convert or gdal_translate, but this test needs convert itself
    // to make the TGA file.
    if (!HaveTool("convert"))
        OV_PEER_MISSING() << "ImageMagick missing";
    TempFolder dir;
    const std::string tga = dir.File("rose.tga");
    const std::string png = GeoRaster()->path.substr(0, GeoRaster()->path.rfind('/')) + "/rgb.png";
    bool ok = false;
    RunCommand("convert " + png + " -compress RLE " + tga, &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(app.LoadFormats(OV_BUILD_DIR "/LIB/fmt_targa.so"), nullptr) << dlerror();
    const TestRaster peer{"rose", tga, 301, 199, 3, "Byte"};
    std::vector<BandPixels> gdal;
    for (int b = 0; b < 3; ++b)
        gdal.push_back(ReadBandWithGdal(tga, b));
    // Stops here if GDAL read nothing, before the loops below index into the empty pixels.
    ASSERT_FALSE(gdal[0].bytes.empty());

    RasterDocument document(&app);
    Ckor_Layers list(&app);
    list.SetDocument(&document);
    for (int edit : {0, 1}) {
        const int index = list.AddLayer(tga.c_str(), edit, 0, -1);
        ASSERT_GE(index, 0) << edit;
        Ckor_Raster* raster = Ckor_Layer::GetRaster(list.GetLayer(index));
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(raster->IsModeEdit(), edit);
        EXPECT_EQ(list.GetLayer(index)->GetLayerName(), "rose");
        int mismatches = 0;
        for (int b = 0; b < 3; ++b)
            for (int64_t y = 0; y < 199; ++y)
                for (int64_t x = 0; x < 301; ++x) {
                    uint8_t v = 0;
                    raster->GetPixel(static_cast<uint32_t>(b), 0, x, y, &v, nullptr);
                    mismatches += v != *gdal[static_cast<size_t>(b)].At(x, y);
                }
        EXPECT_EQ(mismatches, 0) << edit;
    }
    // The read-through layer becomes editable and lets go of the file.
    Ckor_Raster* first = Ckor_Layer::GetRaster(list.GetLayer(0));
    ASSERT_EQ(first->RasterToEditMode(false, false), 1);
    // Zero also shows that the edit-mode layer holds no file open; the read-through layer was the
    // last one using it.
    EXPECT_EQ(app.files.GetOpenFileCount(), 0);
    uint8_t v = 0;
    // The last pixel of the last band, in the partly filled corner block, has to survive the
    // switch to edit mode.
    first->GetPixel(2, 0, 300, 198, &v, nullptr);
    EXPECT_EQ(v, *gdal[2].At(300, 198));
    list.RemoveAll(0);
}

}  // namespace
