// Saving documents as ERDAS IMAGINE through the plug-in's OV_Save: the layer that
// "Сохранение" chooses, merged in a temporary document that is always closed; the answers 2
// and 3; the GCP table of the active GCP layer; colour-mode conversion and its absence;
// cancelling; full disks, directly and through the document's save, which leaves nothing
// behind; the spill file, through a second build of the module with a small threshold, and the
// shipped module's threshold that nothing outside changes; a GeoTIFF document as GDAL reads the
// written file.
#include <gtest/gtest.h>

#include <QApplication>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ErdasModel.h"
#include "ErdasTestSupport.h"
#include "SaveDocumentApp.h"
#include "context/KernelMessage.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterArguments.h"
#include "raster/RasterChif.h"
#include "warp/GCPInfo.h"
#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"
#include "warp/GCPLayer.h"
#include "RequirePeers.h"

namespace fs = std::filesystem;

namespace {


uint8_t ErdasColour(int band, int64_t x, int64_t y)
{
    return static_cast<uint8_t>(band * 60 + x * 5 + y * 3);
}

using ErdasSaveProc = int (*)(CKOR*, COV_FileInfo*, Ckor_Document*, const char*, int);

// The shipped module, or the tests' second build of it whose save spills above 100,000 bytes.
constexpr const char* kShippedErdas = OV_PLUGIN_LIB_DIR "/fmt_erdas.so";
constexpr const char* kSmallSpillErdas = OV_FIXTURE_LIB_DIR "/fmt_erdas_smallspill.so";
constexpr uint64_t kSmallSpillThreshold = 100000;

ErdasSaveProc ErdasSaveEntry(const char* module)
{
    void* h = std::strcmp(module, kShippedErdas) == 0 ? ErdasModule::Get().handle
                                                      : dlopen(module, RTLD_NOW | RTLD_LOCAL);
    return h ? reinterpret_cast<ErdasSaveProc>(dlsym(h, "OV_Save")) : nullptr;
}

// One run of a save under a file size limit.
struct FullDiskCase {
    rlim_t limit;
    bool throughDocument;
    int error;  // 0: either 9 or 10
};

class ErdasSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        save = ErdasSaveEntry(Module());
        if (!save)
            GTEST_SKIP() << Module() << " not loaded";
        ASSERT_NE(app.LoadFormats(Module()), nullptr);
        folder = TestDir() + "/save_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder);
        document = app.NewDocument();
        ASSERT_NE(document, nullptr);
        // The documents' own coordinate system (a unit alone) has no HFA form: its warning is
        // kept here rather than printed.
        m_sink = ov::SetKernelMessageSink(&KeepSaveMessage);
    }
    void TearDown() override { ov::SetKernelMessageSink(m_sink); }
    virtual const char* Module() const { return kShippedErdas; }
    static void KeepSaveMessage(const std::string&) {}
    ov::KernelMessageSink m_sink = nullptr;

    // OV_Save with a description of the document's layers, as the document's save makes it.
    int Save(const std::string& path, int* error = nullptr)
    {
        CFileInfo file(&app);
        document->GetLayers()->SetLayersFileInfo(&file);
        const int answer = save(&app.kor, &file, document, path.c_str(), 0);
        if (error)
            *error = file.error;
        EXPECT_EQ(file.context, nullptr);
        return answer;
    }

    // Band 0 of level 0 of a written file, or empty.
    std::vector<uint8_t> Band(const std::string& path, int band = 0, int64_t* width = nullptr)
    {
        LevelImage back;
        if (ReadLevel(path, 0, &back) != 1 || static_cast<int>(back.bands.size()) <= band)
            return {};
        if (width)
            *width = back.width;
        return back.bands[static_cast<size_t>(band)];
    }

    // Each case in a child process under its file size limit: the save answers 0 with the
    // case's error. Through the document's save, the file "kept.img" that was there keeps its
    // bytes and the folder holds nothing else but the direct saves' file.
    void RunFullDisk(const std::vector<FullDiskCase>& cases)
    {
        const std::string target = folder + "/kept.img";
        WriteBytes(target, {1, 2, 3, 4, 5});
        for (const auto& c : cases) {
            SCOPED_TRACE(c.limit);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{c.limit, c.limit};
                setrlimit(RLIMIT_FSIZE, &limit);
                if (c.throughDocument)
                    _exit(document->Save(target.c_str(), 0) == 0 ? 0 : 1);
                CFileInfo file(&app);
                document->GetLayers()->SetLayersFileInfo(&file);
                const int answer = save(&app.kor, &file, document, (folder + "/direct.img").c_str(), 0);
                const bool errorOk = c.error ? file.error == c.error
                                             : file.error == OV_FILE_ERROR_WRITE || file.error == OV_FILE_ERROR_DISK_FULL;
                _exit(answer == 0 && errorOk ? 0 : 2);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            if (c.throughDocument) {
                EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
                std::vector<std::string> names;
                for (const auto& e : fs::directory_iterator(folder))
                    names.push_back(e.path().filename().string());
                std::sort(names.begin(), names.end());
                std::vector<std::string> want{"kept.img"};
                if (fs::exists(folder + "/direct.img"))
                    want.insert(want.begin(), "direct.img");
                EXPECT_EQ(names, want);
            }
        }
    }

    // Saves a 300 x 200 RGB document (180,000 bytes of full-resolution blocks) as "s.img":
    // whether its blocks went into "s.ige" is `spills`; the levels stay in the ".img" within
    // the spill threshold, and the file reads back the document's pixels.
    void SaveAndCheckSpill(bool spills)
    {
        ASSERT_EQ(AddSaveRaster(app, document, 300, 200, 3, OV_COLOR_RGB, ErdasColour), 0);
        const std::string img = folder + "/s.img";
        ASSERT_EQ(Save(img), 2);
        EXPECT_EQ(fs::exists(folder + "/s.ige"), spills);
        {
            CHFAFile file;
            ASSERT_TRUE(file.Open(img));
            EXPECT_EQ(file.HasSpill(), spills);
            ASSERT_EQ(file.bands.size(), 3u);
            EXPECT_EQ(file.bands[2].externalName, spills ? "s.ige" : "");
            ASSERT_FALSE(file.bands[0].levels.empty());
            EXPECT_TRUE(file.bands[0].levels[0].externalName.empty());
            if (spills) {
                EXPECT_LE(file.spaceUsed, kSmallSpillThreshold);
            }
        }
        LevelImage back;
        ASSERT_EQ(ReadLevel(img, 0, &back), 1);
        ASSERT_EQ(back.bands.size(), 3u);
        ASSERT_EQ(back.width, 300);
        int wrong = 0;
        for (int b = 0; b < 3; ++b)
            for (int64_t y = 0; y < 200; ++y)
                for (int64_t x = 0; x < 300; ++x)
                    wrong += back.bands[static_cast<size_t>(b)][static_cast<size_t>(y * 300 + x)] != ErdasColour(b, x, y);
        EXPECT_EQ(wrong, 0);
    }

    SaveApp app;
    ErdasSaveProc save = nullptr;
    std::string folder;
    SaveDoc* document = nullptr;
};

class ErdasSaveSmallSpill : public ErdasSave {
protected:
    const char* Module() const override { return kSmallSpillErdas; }
};


// "Сохранение" picks the layer: the edit layer (0), the visible raster layers (1) or all (2);
// several are merged in a temporary document that is closed; one raster layer answers 2.
TEST_F(ErdasSave, SaveModeChoosesTheLayerAndTheAnswer)
{
    ASSERT_EQ(AddSaveRaster(app, document, 130, 70, 3, OV_COLOR_RGB, ErdasColour), 0);
    document->GetLayers()->SetLayerEdit(0, 0, 0);
    app.SetSaveMode(0);
    int error = -1;
    EXPECT_EQ(Save(folder + "/none.img", &error), 0);  // no edit layer
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(fs::exists(folder + "/none.img"));

    document->GetLayers()->SetLayerEdit(0, 1, 0);
    ASSERT_EQ(Save(folder + "/one.img"), 2);
    int64_t w = 0;
    std::vector<uint8_t> b1 = Band(folder + "/one.img", 1, &w);
    ASSERT_EQ(w, 130);
    EXPECT_EQ(b1[static_cast<size_t>(69 * 130 + 129)], ErdasColour(1, 129, 69));

    ASSERT_EQ(AddSaveRaster(app, document, 130, 70, 3, OV_COLOR_RGB, [](int, int64_t, int64_t) { return 200; }), 1);
    ASSERT_EQ(AddSaveRaster(app, document, 130, 70, 3, OV_COLOR_RGB, [](int, int64_t, int64_t) { return 90; }), 2);
    document->GetLayers()->SetLayerVisible(2, 0, 0);
    const struct {
        int mode;
        std::vector<int> merged;
    } cases[] = {{1, {0, 1}}, {2, {0, 1, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        app.SetSaveMode(c.mode);
        const int closes = app.closes;
        const std::string path = folder + "/mode" + std::to_string(c.mode) + ".img";
        ASSERT_EQ(Save(path), 3);
        EXPECT_EQ(app.closes, closes + 1);
        EXPECT_EQ(app.docs.size(), 1u);
        const std::vector<uint8_t> b0 = Band(path);
        ASSERT_FALSE(b0.empty());
        std::vector<int> indices = c.merged;
        Ckor_Layer* merged = document->MergeLayers(static_cast<int>(indices.size()), indices.data(), 0, "RASTER");
        ASSERT_NE(merged, nullptr);
        uint8_t want = 0;
        Ckor_Layer::GetRaster(merged)->GetPixel(0, 0, 9, 7, &want, nullptr);
        Ckor_Layers::DeleteLayer(merged);
        EXPECT_EQ(b0[7 * 130 + 9], want);
    }
}

// The active GCP layer's points become the file's GCP table, which the reader takes back; a
// GCP layer without points writes none.
TEST_F(ErdasSave, GcpTableOfTheActiveLayer)
{
    ASSERT_EQ(AddSaveRaster(app, document, 40, 30, 1, OV_COLOR_GRAY, ErdasColour), 0);
    COV_GCPInfo info(&app);
    const int g = document->GetLayers()->AddLayer(&info, 0);
    ASSERT_EQ(g, 1);
    document->GetLayers()->SetLayerActive(g, 0);
    ASSERT_EQ(document->GetLayers()->GetLayerActive("GCP"), g);
    auto* points = dynamic_cast<Ckor_GCP*>(Ckor_Layer::GetGCP(document->GetLayers()->GetLayer(g)));
    ASSERT_NE(points, nullptr);
    app.SetSaveMode(1);
    ASSERT_EQ(Save(folder + "/empty.img"), 3);
    {
        CHFAFile file;
        ASSERT_TRUE(file.Open(folder + "/empty.img"));
        EXPECT_EQ(file.gcpTablePresent, 0);
    }

    for (int i = 0; i < 5; ++i) {
        tagOV_GCP p{};
        p.x = 100.0 + i;
        p.y = -20.5 * i;
        std::snprintf(p.name, sizeof p.name, "Точка %d", i);
        points->AddPoint(&p);
    }
    CFileInfo file(&app);
    document->GetLayers()->SetLayersFileInfo(&file);
    ASSERT_EQ(save(&app.kor, &file, document, (folder + "/gcp.img").c_str(), 0), 3);
    CHFAFile back;
    ASSERT_TRUE(back.Open(folder + "/gcp.img"));
    ASSERT_EQ(back.gcpTablePresent, 1);
    CGCP_Layer read(nullptr);
    back.ReadGCPPoints(&read);
    ASSERT_EQ(read.GetSize(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(read.GetPoint(i)->name, points->GetPoint(i)->name);
        EXPECT_EQ(read.GetPoint(i)->x, 100.0 + i);
        EXPECT_EQ(read.GetPoint(i)->y, -20.5 * i);
    }
    // The six column nodes in order, each with its 14-byte header and elements.
    const std::vector<uint8_t> bytes = ReadBytes(folder + "/gcp.img");
    const auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    const uint32_t table = u32(38 + 12);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + table + 24), "GCP_Table");
    EXPECT_EQ(u32(table + 136), 5u);
    const struct {
        const char* name;
        uint32_t rows;
        uint16_t type;
        uint32_t chars;
        uint32_t size;
    } columns[] = {{"GCP_Names", 5, 3, 256, 14 + 5 * 256}, {"GCP_xCoords", 5, 1, 0, 14 + 40}, {"GCP_yCoords", 5, 1, 0, 54},
                   {"GCP_Red", 0, 1, 0, 14},               {"GCP_Green", 0, 1, 0, 14},       {"GCP_Blue", 0, 1, 0, 14}};
    uint32_t at = u32(table + 12);
    uint32_t previous = 0;
    for (const auto& c : columns) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(at, 0u);
        EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + at + 24), c.name);
        EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + at + 88), "Edsc_Column");
        EXPECT_EQ(u32(at + 4), previous);
        EXPECT_EQ(u32(at + 8), table);
        EXPECT_EQ(u32(at + 20), c.size);
        EXPECT_EQ(u32(at + 136), c.rows);
        EXPECT_EQ(u32(at + 140), at + 136 + 14);
        EXPECT_EQ(bytes[at + 144], c.type);
        EXPECT_EQ(u32(at + 146), c.chars);
        previous = at;
        at = u32(at);
    }
    EXPECT_EQ(at, 0u);
    // The table's next node is the format information right after the last column.
    EXPECT_EQ(u32(table), previous + 136 + 14);
}

// Text is laid out on Qt's font engine, which needs the application object.
void ErdasGui()
{
    static int argc = 1;
    static char name[] = "test_erdas";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

// A text layer with one bold "WWW" in ground units over the raster.
int AddErdasText(SaveApp& app, Ckor_Document* document)
{
    COV_TextInfo textInfo(&app);
    const int t = document->GetLayers()->AddLayer(&textInfo, 0);
    auto* text = t >= 0 ? dynamic_cast<CTextLayer*>(Ckor_Layer::GetText(document->GetLayers()->GetLayer(t))) : nullptr;
    if (!text)
        return -1;
    auto* item = static_cast<CTextItem*>(text->GetAt(text->Add(0)));
    tagOV_FONT_ATTRIBUTES font{};
    font.size = 480;
    font.lf.lfWeight = 700;
    font.lf.lfCharSet = 204;
    std::strncpy(font.lf.lfFaceName, "Liberation Sans", sizeof font.lf.lfFaceName - 1);
    font.color = 0x0000FF;
    item->AddString("WWW", font);
    OV_TEXT_ATTRIBUTES attributes{};
    item->GetAttributes(attributes, 0);
    attributes.groundSize = 1;
    item->SetAttributes(attributes, 0);
    item->UpdateItem(nullptr);
    const CPare at{8, 40};
    item->SetBinding(&at);
    text->Update();
    return t;
}

// A GCP layer of `count` points from x0.
int AddErdasPoints(SaveApp& app, Ckor_Document* document, int count, double x0)
{
    COV_GCPInfo info(&app);
    const int g = document->GetLayers()->AddLayer(&info, 0);
    auto* points = g >= 0 ? dynamic_cast<Ckor_GCP*>(Ckor_Layer::GetGCP(document->GetLayers()->GetLayer(g))) : nullptr;
    if (!points)
        return -1;
    for (int i = 0; i < count; ++i) {
        tagOV_GCP p{};
        p.x = x0 + i;
        p.y = 2.0 * i;
        points->AddPoint(&p);
    }
    return g;
}

// Band `b` of the layer's raster, row after row.
std::vector<uint8_t> ErdasPixels(Ckor_Raster* raster, int b)
{
    std::vector<uint8_t> out;
    for (int64_t y = 0; y < raster->GetHeight(); ++y)
        for (int64_t x = 0; x < raster->GetWidth(); ++x) {
            uint8_t v = 0;
            raster->GetPixel(static_cast<uint32_t>(b), 0, x, y, &v, nullptr);
            out.push_back(v);
        }
    return out;
}

// A text layer in edit mode is rasterised in a temporary document and written; a single text
// candidate beside two GCP layers is rasterised too (it has no raster to copy), and the merged
// points make the table.
TEST_F(ErdasSave, TextLayersAreRasterised)
{
    ErdasGui();
    ASSERT_EQ(AddSaveRaster(app, document, 64, 48, 3, OV_COLOR_RGB, ErdasColour), 0);
    const int t = AddErdasText(app, document);
    ASSERT_EQ(t, 1);
    Ckor_Layers* layers = document->GetLayers();
    layers->SetLayerEdit(0, 0, 0);
    layers->SetLayerEdit(t, 1, 0);
    Ckor_Layer* expected = document->CreateRasterizeLayer(t, 0, 0);
    ASSERT_NE(expected, nullptr);
    Ckor_Raster* want = Ckor_Layer::GetRaster(expected);
    const std::vector<uint8_t> wantRed = ErdasPixels(want, 0);
    const int64_t wantWidth = want->GetWidth();
    Ckor_Layers::DeleteLayer(expected);

    app.SetSaveMode(0);
    const int closes = app.closes;
    ASSERT_EQ(Save(folder + "/text.img"), 3);
    EXPECT_EQ(app.closes, closes + 1);
    int64_t width = 0;
    EXPECT_EQ(Band(folder + "/text.img", 0, &width), wantRed);
    EXPECT_EQ(width, wantWidth);

    ASSERT_EQ(AddErdasPoints(app, document, 2, 10.0), 2);
    ASSERT_EQ(AddErdasPoints(app, document, 3, 20.0), 3);
    layers->SetLayerVisible(0, 0, 0);
    app.SetSaveMode(1);
    ASSERT_EQ(Save(folder + "/text_gcp.img"), 3);
    EXPECT_EQ(Band(folder + "/text_gcp.img"), wantRed);
    CHFAFile back;
    ASSERT_TRUE(back.Open(folder + "/text_gcp.img"));
    EXPECT_EQ(back.gcpTable.rowCount, 5u);
    EXPECT_EQ(app.docs.size(), 1u);
}

// A colour-mode command's argument object for the tests' "ConvertToRGB".
struct ErdasRgbArgs : ICarg_ColorMode {
    void SetRaster(Ckor_Raster* r) override { raster = r; }
    Ckor_Raster* GetResultRaster() override { return result; }
    Ckor_Raster* raster = nullptr;
    Ckor_Raster* result = nullptr;
};
SaveApp* g_erdasConvertApp = nullptr;

// CMYK to RGB as 255 - (C + K), ...
bool ErdasConvertCmyk(CKOR*, OV_PARAM* p)
{
    auto* a = p ? dynamic_cast<ErdasRgbArgs*>(p->arguments) : nullptr;
    if (!a || !a->raster || !g_erdasConvertApp)
        return false;
    Ckor_Raster* source = a->raster;
    const int64_t w = source->GetWidth(), h = source->GetHeight();
    COV_ImageInfo info(g_erdasConvertApp);
    info.Init(3, OV_PIXEL_UCHAR, OV_COLOR_RGB, 0);
    info.SetImageSize(w, h);
    Ckor_Raster* out = Ckor_Raster::NewRaster(&info, nullptr);
    if (!out)
        return false;
    const int64_t bw = out->GetBlockWidth(), bh = out->GetBlockHeight();
    for (int b = 0; b < 3; ++b)
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                uint8_t c = 0, k = 0;
                source->GetPixel(static_cast<uint32_t>(b), 0, x, y, &c, nullptr);
                source->GetPixel(3, 0, x, y, &k, nullptr);
                char* block = out->Get_lpBlock(static_cast<uint32_t>(b), 0, x / bw, y / bh);
                block[(y % bh) * bw + x % bw] = static_cast<char>(255 - std::min(255, c + k));
                out->ReleaseLPBlock(static_cast<uint32_t>(b), 0, x / bw, y / bh);
            }
    a->result = out;
    return true;
}

// A CMYK raster is written as RGB from a temporary document; without a conversion command the
// save fails with invalid data before any file is made.
TEST_F(ErdasSave, CmykIsConvertedOrRefused)
{
    ASSERT_EQ(AddSaveRaster(app, document, 30, 20, 4, OV_COLOR_CMYK,
                             [](int band, int64_t x, int64_t y) { return static_cast<uint8_t>(band == 3 ? 10 : band * 40 + x + y); }),
              0);
    int error = 0;
    EXPECT_EQ(Save(folder + "/none.img", &error), 0);
    EXPECT_EQ(error, OV_FILE_ERROR_DATA);
    EXPECT_FALSE(fs::exists(folder + "/none.img"));
    EXPECT_EQ(app.docs.size(), 1u);

    g_erdasConvertApp = &app;
    OV_FUNCTION_IDENTIFY record = MakeRecord("ConvertToRGB");
    record.createArguments = [](CKOR*, int) -> Ckor_Arguments* { return new ErdasRgbArgs; };
    record.execute = &ErdasConvertCmyk;
    app.Functions().RegisterFunction(nullptr, &record, 0);
    const int closes = app.closes;
    ASSERT_EQ(Save(folder + "/cmyk.img"), 2);
    EXPECT_EQ(app.closes, closes + 1);
    EXPECT_EQ(Ckor_Layer::GetRaster(document->GetLayers()->GetLayer(0))->GetColorMode(), OV_COLOR_CMYK);
    LevelImage back;
    ASSERT_EQ(ReadLevel(folder + "/cmyk.img", 0, &back), 1);
    ASSERT_EQ(back.bands.size(), 3u);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(back.bands[static_cast<size_t>(b)][5 * 30 + 7], 255 - (b * 40 + 12 + 10)) << b;
    g_erdasConvertApp = nullptr;
}

// The document's cancel flag stops the save: answer 0 without an error.
TEST_F(ErdasSave, CancelAnswersZero)
{
    ASSERT_EQ(AddSaveRaster(app, document, 300, 200, 3, OV_COLOR_RGB, ErdasColour), 0);
    document->CancelSignal(1);
    int error = -1;
    EXPECT_EQ(Save(folder + "/cancel.img", &error), 0);
    EXPECT_EQ(error, 0);
    document->CancelSignal(0);
    EXPECT_EQ(app.frame.starts, app.frame.ends);
}

// Under a file size limit (SIGXFSZ ignored, so writes fail with EFBIG) the save answers 0:
// error 10 when the limit falls inside the reservation, 9 when a later write fails. Through the
// document's save the existing file keeps its bytes and nothing else is left in the folder.
TEST_F(ErdasSave, FullDiskIsAFailure)
{
    ASSERT_EQ(AddSaveRaster(app, document, 300, 200, 3, OV_COLOR_RGB, ErdasColour), 0);
    ASSERT_EQ(Save(folder + "/probe.img"), 2);
    CHFAFile probe;
    ASSERT_TRUE(probe.Open(folder + "/probe.img"));
    const rlim_t R = probe.spaceUsed;
    ASSERT_GT(R, 0u);
    fs::remove(folder + "/probe.img");
    RunFullDisk({{174 + R / 2, false, OV_FILE_ERROR_DISK_FULL},
                 {174 + R + 300, false, OV_FILE_ERROR_WRITE},
                 {174 + R + 300, true, 0}});
}

// The shipped module takes its spill threshold from nowhere but itself: a variable in the
// environment that names a small one changes nothing.
TEST_F(ErdasSave, EnvironmentDoesNotMoveTheSpillThreshold)
{
    struct Variable {
        Variable() { setenv("OV_ERDAS_SPILL_THRESHOLD", "100000", 1); }
        ~Variable() { unsetenv("OV_ERDAS_SPILL_THRESHOLD"); }
    } variable;
    SaveAndCheckSpill(false);
}

// A save above the threshold: the full-resolution blocks in the ".ige", the levels in the ".img".
TEST_F(ErdasSaveSmallSpill, SaveAboveTheThresholdSpills)
{
    SaveAndCheckSpill(true);
}

// The same document in a build that spills it: a limit that stops the spill file leaves
// neither the ".img" nor its ".ige".
TEST_F(ErdasSaveSmallSpill, FullDiskLeavesNoSpillFile)
{
    ASSERT_EQ(AddSaveRaster(app, document, 300, 200, 3, OV_COLOR_RGB, ErdasColour), 0);
    RunFullDisk({{4000, true, 0}});
}

// A document of a tiled GeoTIFF saved through the document's save: GDAL reads the same
// pixels, and the georeference's corners less half a pixel as its origin.
TEST_F(ErdasSave, GeoTiffDocumentAsGdalReadsIt)
{
    if (!HaveTool("gdal_translate"))
        OV_PEER_MISSING() << "GDAL's tools are not installed";
    ASSERT_NE(app.LoadFormats(OV_FIXTURE_LIB_DIR "/fmt_gdalblocks.so"), nullptr);
    const std::string tif = folder + "/src.tif";
    ASSERT_TRUE(RunPython("from osgeo import gdal\nimport numpy as np\n"
                          "y, x = np.mgrid[0:300, 0:520]\n"
                          "ds = gdal.GetDriverByName('MEM').Create('', 520, 300, 3, gdal.GDT_Byte)\n"
                          "for b in range(3): ds.GetRasterBand(b + 1).WriteArray(((x * (b + 3) + y * 7 + b * 40) % 251).astype(np.uint8))\n"
                          "ds.SetGeoTransform([500000, 10, 0, 5600000, 0, -10])\n"
                          "gdal.GetDriverByName('GTiff').CreateCopy('" + tif + "', ds, options=['TILED=YES', 'BLOCKXSIZE=64', 'BLOCKYSIZE=64'])\n"));
    Ckor_Document* opened = app.OpenFile(tif.c_str(), 0);
    ASSERT_NE(opened, nullptr);
    const std::string img = folder + "/copy.img";
    ASSERT_EQ(opened->Save(img.c_str(), 0), 1);
    EXPECT_TRUE(RunPython("from osgeo import gdal\nimport numpy as np, sys\n"
                          "a = gdal.Open('" + tif + "'); b = gdal.Open('" + img + "')\n"
                          "ok = all(np.array_equal(a.GetRasterBand(i).ReadAsArray(), b.GetRasterBand(i).ReadAsArray()) for i in (1, 2, 3))\n"
                          "ok = ok and b.RasterCount == 3 and b.GetRasterBand(1).GetOverviewCount() == 4\n"
                          "gt = b.GetGeoTransform()\n"
                          "ok = ok and abs(gt[0] - 500000) < 1e-6 and abs(gt[3] - 5600000) < 1e-6 and gt[1] == 10\n"
                          "print(gt)\nsys.exit(0 if ok else 1)\n"));
}

}  // namespace
