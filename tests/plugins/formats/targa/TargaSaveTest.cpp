// Saving documents as TGA through the plug-in's OV_Save: the layer that "Сохранение" chooses,
// merging, rasterising and colour-mode conversion in a temporary document that is always
// closed, the answers 2 and 3, cancelling and unwritable folders; documents made of GeoTIFF
// files saved through the format registry with every choice of the options dialog and read
// back by GDAL and ImageMagick.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SaveDocumentApp.h"
#include "TargaTestSupport.h"
#include "TargaWriter.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "document/OrvDoc.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterArguments.h"
#include "raster/RasterChif.h"
#include "registry/ObjectInfo.h"
#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"
#include "RequirePeers.h"

namespace fs = std::filesystem;

namespace {

QApplication& Gui()
{
    static int argc = 1;
    static char name[] = "test_targa";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return *app;
}


struct TargaEntries {
    int (*canSave)(Ckor_Document*) = nullptr;
    int (*save)(CKOR*, COV_FileInfo*, Ckor_Document*, const char*, int) = nullptr;
    static TargaEntries Get()
    {
        TargaEntries e;
        if (void* h = TargaModule::Get().handle) {
            e.canSave = reinterpret_cast<decltype(e.canSave)>(dlsym(h, "OV_CanSave"));
            e.save = reinterpret_cast<decltype(e.save)>(dlsym(h, "OV_Save"));
        }
        return e;
    }
};


uint8_t PixelOf(Ckor_Raster* raster, int band, int64_t x, int64_t y)
{
    uint8_t v = 0;
    raster->GetPixel(static_cast<uint32_t>(band), 0, x, y, &v, nullptr);
    return v;
}

// What a save must leave of the user's document: its layers with their names, blend modes,
// opacities, visibility and classes, and the modified mark.
struct DocumentState {
    std::vector<std::string> rows;
    int modified = 0;
    bool operator==(const DocumentState&) const = default;
};

DocumentState StateOf(Ckor_Document* document)
{
    DocumentState s;
    Ckor_Layers* layers = document->GetLayers();
    for (int i = 0; i < layers->GetNumberLayers(); ++i) {
        Ckor_Layer* layer = layers->GetLayer(i);
        Ckor_Attributes* a = layer->GetAttributes();
        const auto item = [a](const char* name) {
            Ckor_AttributeValue* v = a ? a->Item(name) : nullptr;
            return v ? std::to_string(v->GetInt()) : std::string("-");
        };
        Ckor_Raster* raster = Ckor_Layer::GetRaster(layer);
        s.rows.push_back(layer->GetLayerName() + "|" + layer->GetRegisterClass()->GetNameClass() + "|" +
                         item("Режим наложения") + "|" + item("Непрозрачность") + "|" +
                         std::to_string(layers->IsLayerVisible(i)) + "|" +
                         (raster ? std::to_string(raster->GetColorMode()) + "/" +
                                       std::to_string(raster->GetImageInfo()->GetBandCount()) + "/" +
                                       std::to_string(raster->GetImageInfo()->pyramid)
                                 : std::string()));
    }
    s.modified = document->IsModified();
    return s;
}

std::vector<std::string> LeftOver(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(".part~") != std::string::npos || name.rfind("~fn", 0) == 0)
            found.push_back(name);
    }
    return found;
}

class TargaSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        Gui();
        entries = TargaEntries::Get();
        if (!entries.save || !entries.canSave)
            GTEST_SKIP() << "fmt_targa.so not loaded";
        module = app.LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_targa.so");
        ASSERT_NE(module, nullptr);
        folder = TestDir() + "/save_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder);
        document = app.NewDocument();
        ASSERT_NE(document, nullptr);
    }

    // OV_Save with a description of the document's layers, as the document's save makes it.
    int Save(const std::string& path, int* error = nullptr)
    {
        CFileInfo file(&app);
        document->GetLayers()->SetLayersFileInfo(&file);
        const int answer = entries.save(&app.kor, &file, document, path.c_str(), 0);
        if (error)
            *error = file.error;
        EXPECT_EQ(file.context, nullptr);
        return answer;
    }

    SaveApp app;
    TargaEntries entries;
    void* module = nullptr;
    std::string folder;
    SaveDoc* document = nullptr;
};

uint8_t Colour(int band, int64_t x, int64_t y)
{
    return static_cast<uint8_t>(band * 60 + x * 5 + y * 3);
}

// "Сохранение" picks the layer: the edit layer (0), the visible raster or rasterisable layers
// (1), or all of them (2); several are merged in a document of the save's own, which is closed
// afterwards; a document with one raster layer is bound (2), any other answers 3.
TEST_F(TargaSave, SaveModeChoosesTheLayerAndTheAnswer)
{
    const int a = AddSaveRaster(app, document, 40, 30, 3, OV_COLOR_RGB, Colour);
    ASSERT_EQ(a, 0);
    EXPECT_EQ(Save(folder + "/one.tga"), 2);
    DecodedImage back;
    ASSERT_EQ(ReadTarga(folder + "/one.tga", 0, 64, 64, &back), 1);
    EXPECT_EQ(back.bands[1][static_cast<size_t>(7 * 40 + 9)], Colour(1, 9, 7));

    // A second raster, half transparent over the first through its opacity, hidden.
    const int b = AddSaveRaster(app, document, 40, 30, 3, OV_COLOR_RGB, [](int, int64_t, int64_t) { return 200; });
    ASSERT_EQ(b, 1);
    document->GetLayers()->GetLayer(b)->GetAttributes()->Item("Непрозрачность")->SetInt(50, 0);
    document->GetLayers()->SetLayerVisible(b, 0, 0);
    document->GetLayers()->SetLayerEdit(b, 1, 0);
    document->SetModified(0);
    const DocumentState before = StateOf(document);
    const struct {
        int mode;
        int answer;
        bool merged;
        uint8_t value;  // band 0 at (9, 7)
    } cases[] = {
        {0, 3, false, 200},  // the edit layer, the hidden one
        {1, 3, false, Colour(0, 9, 7)},  // only the visible layer
        {2, 3, true, 0},     // both, merged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        app.SetSaveMode(c.mode);
        const int closes = app.closes;
        const std::string path = folder + "/mode" + std::to_string(c.mode) + ".tga";
        ASSERT_EQ(Save(path), c.answer);
        ASSERT_EQ(ReadTarga(path, 0, 64, 64, &back), 1);
        uint8_t want = c.value;
        if (c.merged) {
            std::vector<int> both = {0, 1};
            Ckor_Layer* merged = document->MergeLayers(2, both.data(), 0, "RASTER");
            ASSERT_NE(merged, nullptr);
            want = PixelOf(Ckor_Layer::GetRaster(merged), 0, 9, 7);
            Ckor_Layers::DeleteLayer(merged);
            EXPECT_NE(want, Colour(0, 9, 7));
            EXPECT_NE(want, 200);
        }
        EXPECT_EQ(back.bands[0][static_cast<size_t>(7 * 40 + 9)], want);
        EXPECT_EQ(app.docs.size(), 1u);
        EXPECT_EQ(app.closes, closes + (c.merged ? 1 : 0));
        EXPECT_EQ(StateOf(document), before);
    }
}

// Nothing to write: no layer, or only layers that are neither rasters nor rasterisable.
TEST_F(TargaSave, NothingToWriteAnswersZero)
{
    int error = -1;
    EXPECT_EQ(entries.canSave(document), 0);
    EXPECT_EQ(entries.canSave(nullptr), 0);
    EXPECT_EQ(Save(folder + "/none.tga", &error), 0);
    EXPECT_EQ(error, OV_FILE_ERROR_DATA);  // a description without objects

    COV_SelectionInfo selection(&app);
    ASSERT_GE(document->GetLayers()->AddLayer(&selection, 0), 0);
    EXPECT_EQ(entries.canSave(document), 0);
    error = -1;
    EXPECT_EQ(Save(folder + "/selection.tga", &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(fs::exists(folder + "/selection.tga"));

    // A null document is invalid data.
    CFileInfo file(&app);
    document->GetLayers()->SetLayersFileInfo(&file);
    EXPECT_EQ(entries.save(&app.kor, &file, nullptr, (folder + "/x.tga").c_str(), 0), 0);
    EXPECT_EQ(file.error, OV_FILE_ERROR_DATA);
}

// Defaults follow the written raster: grey gives type 3 at 8 bits, RGB 24 bits, an alpha band
// 32 bits; the stored settings add the colour map and compression.
TEST_F(TargaSave, DefaultsFollowTheRasterAndTheSettings)
{
    const struct {
        int bands;
        int mode;
        bool map;
        int type;
        int depth;
    } cases[] = {
        {1, OV_COLOR_GRAY, false, 3, 8},
        {3, OV_COLOR_RGB, false, 2, 24},
        {4, OV_COLOR_RGB, false, 2, 32},
        {3, OV_COLOR_RGB, true, 9, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bands);
        document->GetLayers()->RemoveAll(0);
        ASSERT_EQ(AddSaveRaster(app, document, 20, 10, c.bands, c.mode, Colour), 0);
        if (c.bands == 4)
            Ckor_Layer::GetRaster(document->GetLayers()->GetLayer(0))->GetImageInfo()->SetAlpha(3);
        app.settings.Add("Форматы файлов\\TGA", "IsPallete", OV_ATTR_INT, 0, 0)->SetInt(c.map ? 1 : 0, 0);
        app.settings.Add("Форматы файлов\\TGA", "Compression", OV_ATTR_INT, 0, 0)->SetInt(c.map ? 1 : 0, 0);
        const std::string path = folder + "/d" + std::to_string(c.bands) + (c.map ? "m" : "") + ".tga";
        ASSERT_EQ(Save(path), 2);
        const std::vector<uint8_t> bytes = ReadBytes(path);
        ASSERT_GE(bytes.size(), 18u);
        EXPECT_EQ(bytes[2], c.type);
        EXPECT_EQ(bytes[16], c.depth);
        DecodedImage back;
        ASSERT_EQ(ReadTarga(path, 0, 64, 64, &back), 1);
        // Grey is replicated; the pixel at (3, 2) of the first band.
        EXPECT_EQ(back.bands[c.bands == 1 ? 2 : 0][2 * 20 + 3], Colour(0, 3, 2));
    }
    app.settings.Add("Форматы файлов\\TGA", "IsPallete", OV_ATTR_INT, 0, 0)->SetInt(0, 0);
    app.settings.Add("Форматы файлов\\TGA", "Compression", OV_ATTR_INT, 0, 0)->SetInt(0, 0);
}

// A colour-mode command's argument object for the tests' "ConvertToRGB": the CMYK raster's
// bands as 255 - (C + K) and so on, in a new raster.
struct RgbArgs : ICarg_ColorMode {
    void SetRaster(Ckor_Raster* r) override { raster = r; }
    Ckor_Raster* GetResultRaster() override { return result; }
    Ckor_Raster* raster = nullptr;
    Ckor_Raster* result = nullptr;
};
SaveApp* g_convertApp = nullptr;

bool ConvertCmyk(CKOR*, OV_PARAM* p)
{
    auto* a = p ? dynamic_cast<RgbArgs*>(p->arguments) : nullptr;
    if (!a || !a->raster || !g_convertApp)
        return false;
    Ckor_Raster* source = a->raster;
    const int64_t w = source->GetWidth(), h = source->GetHeight();
    COV_ImageInfo info(g_convertApp);
    info.Init(3, OV_PIXEL_UCHAR, OV_COLOR_RGB, 0);
    info.SetImageSize(w, h);
    Ckor_Raster* out = Ckor_Raster::NewRaster(&info, nullptr);
    if (!out)
        return false;
    for (int b = 0; b < 3; ++b)
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                const int v = 255 - std::min(255, PixelOf(source, b, x, y) + PixelOf(source, 3, x, y));
                const int64_t bw = out->GetBlockWidth(), bh = out->GetBlockHeight();
                char* block = out->Get_lpBlock(static_cast<uint32_t>(b), 0, x / bw, y / bh);
                block[(y % bh) * bw + x % bw] = static_cast<char>(v);
                out->ReleaseLPBlock(static_cast<uint32_t>(b), 0, x / bw, y / bh);
            }
    a->result = out;
    return true;
}

// A CMYK raster is written as RGB: converted in a document of the save's own, while the user's
// raster stays CMYK. Without a conversion command nothing is written.
TEST_F(TargaSave, CmykRastersAreWrittenAsRgb)
{
    ASSERT_EQ(AddSaveRaster(app, document, 30, 20, 4, OV_COLOR_CMYK,
                        [](int band, int64_t x, int64_t y) { return static_cast<uint8_t>(band == 3 ? 10 : band * 40 + x + y); }),
              0);
    const DocumentState before = StateOf(document);
    EXPECT_EQ(Save(folder + "/none.tga"), 0);
    EXPECT_FALSE(fs::exists(folder + "/none.tga"));
    EXPECT_EQ(app.docs.size(), 1u);

    g_convertApp = &app;
    OV_FUNCTION_IDENTIFY record = MakeRecord("ConvertToRGB");
    record.createArguments = [](CKOR*, int) -> Ckor_Arguments* { return new RgbArgs; };
    record.execute = &ConvertCmyk;
    app.Functions().RegisterFunction(nullptr, &record, 0);
    const int closes = app.closes;
    ASSERT_EQ(Save(folder + "/cmyk.tga"), 2);
    EXPECT_EQ(app.closes, closes + 1);
    EXPECT_EQ(app.docs.size(), 1u);
    EXPECT_EQ(StateOf(document), before);
    const std::vector<uint8_t> bytes = ReadBytes(folder + "/cmyk.tga");
    ASSERT_GE(bytes.size(), 18u);
    EXPECT_EQ(bytes[16], 24);
    DecodedImage back;
    ASSERT_EQ(ReadTarga(folder + "/cmyk.tga", 0, 64, 64, &back), 1);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(back.bands[static_cast<size_t>(b)][5 * 30 + 7], 255 - (b * 40 + 12 + 10)) << b;
    g_convertApp = nullptr;
}

// A text layer over a raster is merged and rasterised into the written raster; a selection
// layer, which cannot be rasterised, leaves the raster alone. The document keeps all its layers, their
// blend modes and opacities.
TEST_F(TargaSave, TextOverRasterIsTheMergedRaster)
{
    ASSERT_EQ(AddSaveRaster(app, document, 64, 48, 3, OV_COLOR_RGB, Colour), 0);
    COV_SelectionInfo selection(&app);
    ASSERT_EQ(document->GetLayers()->AddLayer(&selection, 0), 1);
    document->GetLayers()->GetLayer(1)->GetAttributes()->Item("Непрозрачность")->SetInt(70, 0);
    DocumentState before = StateOf(document);
    ASSERT_EQ(Save(folder + "/selection.tga"), 3);
    DecodedImage back;
    ASSERT_EQ(ReadTarga(folder + "/selection.tga", 0, 64, 64, &back), 1);
    EXPECT_EQ(back.bands[2][10 * 64 + 20], Colour(2, 20, 10));
    EXPECT_EQ(StateOf(document), before);

    COV_TextInfo textInfo(&app);
    const int t = document->GetLayers()->AddLayer(&textInfo, 0);
    ASSERT_EQ(t, 2);
    auto* text = dynamic_cast<CTextLayer*>(Ckor_Layer::GetText(document->GetLayers()->GetLayer(t)));
    ASSERT_NE(text, nullptr);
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
    Ckor_Attributes* a = document->GetLayers()->GetLayer(t)->GetAttributes();
    a->Item("Режим наложения")->SetInt(0, 0);
    a->Item("Непрозрачность")->SetInt(60, 0);
    document->SetModified(0);
    before = StateOf(document);

    const int closes = app.closes;
    ASSERT_EQ(Save(folder + "/text.tga"), 3);
    EXPECT_EQ(app.closes, closes + 1);
    EXPECT_EQ(app.docs.size(), 1u);
    EXPECT_EQ(StateOf(document), before);
    ASSERT_EQ(ReadTarga(folder + "/text.tga", 0, 64, 64, &back), 1);

    std::vector<int> both = {0, t};
    Ckor_Layer* merged = document->MergeLayers(2, both.data(), 0, "RASTER");
    ASSERT_NE(merged, nullptr);
    Ckor_Raster* expected = Ckor_Layer::GetRaster(merged);
    ASSERT_EQ(expected->GetWidth(), back.width);
    ASSERT_EQ(expected->GetHeight(), back.height);
    int differ = 0, touched = 0;
    for (int64_t y = 0; y < back.height; ++y)
        for (int64_t x = 0; x < back.width; ++x)
            for (int b = 0; b < 3; ++b) {
                const uint8_t want = PixelOf(expected, b, x, y);
                differ += back.bands[static_cast<size_t>(b)][static_cast<size_t>(y * back.width + x)] != want;
                touched += want != Colour(b, x, y);
            }
    Ckor_Layers::DeleteLayer(merged);
    EXPECT_EQ(differ, 0);
    EXPECT_GT(touched, 0) << "the text left no mark on the merged raster";
}

// A save cancelled from the progress and a save into a folder without write permission leave
// no file and no "*.part~"; an existing target keeps its bytes; the document is unchanged.
TEST_F(TargaSave, CancelledOrUnwritableSavesLeaveNothing)
{
    ASSERT_EQ(AddSaveRaster(app, document, 300, 260, 3, OV_COLOR_RGB, Colour), 0);
    const DocumentState before = StateOf(document);
    const std::string target = folder + "/kept.tga";
    WriteBytes(target, {1, 2, 3, 4, 5});
    for (int rle : {0, 1}) {
        SCOPED_TRACE(rle);
        app.settings.Add("Форматы файлов\\TGA", "Compression", OV_ATTR_INT, 0, 0)->SetInt(rle, 0);
        app.frame.cancelAt = app.frame.checks + 2;
        int error = -1;
        EXPECT_EQ(Save(target, &error), 0);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    }
    app.frame.cancelAt = 0;
    app.settings.Add("Форматы файлов\\TGA", "Compression", OV_ATTR_INT, 0, 0)->SetInt(0, 0);

    // The user's document cancel flag stops the save too.
    document->CancelSignal(1);
    EXPECT_EQ(Save(folder + "/flag.tga"), 0);
    document->CancelSignal(0);
    EXPECT_FALSE(fs::exists(folder + "/flag.tga"));
    EXPECT_EQ(app.frame.starts, app.frame.ends);

    const std::string locked = folder + "/locked";
    fs::create_directories(locked);
    WriteBytes(locked + "/old.tga", {9, 8, 7});
    ::chmod(locked.c_str(), 0555);
    if (::access(locked.c_str(), W_OK) != 0) {
        int error = 0;
        EXPECT_EQ(Save(locked + "/old.tga", &error), 0);
        EXPECT_EQ(error, OV_FILE_ERROR_CREATE);
        EXPECT_EQ(ReadBytes(locked + "/old.tga"), (std::vector<uint8_t>{9, 8, 7}));
        EXPECT_TRUE(LeftOver(locked).empty());
    }
    ::chmod(locked.c_str(), 0755);
    EXPECT_TRUE(LeftOver(folder).empty());
    EXPECT_EQ(StateOf(document), before);
    EXPECT_EQ(app.docs.size(), 1u);
}

// The source of the GeoTIFF: at most 60 colours in cells of 7 x 5 pixels, so that the colour
// map's half-size sample sees each; alpha a function of the colour.
uint8_t Palette(int band, int64_t x, int64_t y)
{
    const int k = static_cast<int>((x / 7 + y / 5 * 3) % 60);
    switch (band) {
    case 0:
        return static_cast<uint8_t>(k * 4);
    case 1:
        return static_cast<uint8_t>(255 - k * 3);
    case 2:
        return static_cast<uint8_t>((k * 37) & 255);
    default:
        return static_cast<uint8_t>(k % 2 ? 255 : 128);
    }
}

// Answers the options dialog once it is shown: the depth's radio button, the colour map and
// compression boxes, then Save.
void AnswerOptions(uint32_t depth, bool map, bool rle, bool accept)
{
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no options dialog";
            return;
        }
        const QString radio = QString::fromUtf8(depth >= 24 ? "&%1 бита" : "&%1 бит").arg(depth);
        for (QRadioButton* b : dialog->findChildren<QRadioButton*>())
            if (b->text() == radio)
                b->setChecked(true);
        for (QCheckBox* c : dialog->findChildren<QCheckBox*>()) {
            if (c->text() == QString::fromUtf8("&Палитра"))
                c->setChecked(map);
            if (c->text() == QString::fromUtf8("&Сжатие (RLE)"))
                c->setChecked(rle);
        }
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
}

// A document made of a GeoTIFF, saved through the format registry with every choice of the
// options dialog: GDAL reads each file back exactly (16-bit channels as round(v x 31 / 255) << 3)
// and ImageMagick's compare finds no differing pixel where GDAL is exact.
TEST_F(TargaSave, GeoTiffDocumentThroughTheRegistryReadsBackInGdal)
{
    if (!HaveTool("gdal_translate"))
        OV_PEER_MISSING() << "gdal_translate missing";
    ASSERT_NE(app.LoadFormats(OV_FIXTURE_LIB_DIR "/fmt_gdalblocks.so"), nullptr);
    const int64_t w = 70, h = 50;
    std::vector<uint8_t> bip;
    std::string ppm = "P6\n70 50\n255\n";
    std::string pam = "P7\nWIDTH 70\nHEIGHT 50\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            for (int b = 0; b < 4; ++b) {
                bip.push_back(Palette(b, x, y));
                pam.push_back(static_cast<char>(Palette(b, x, y)));
                if (b < 3)
                    ppm.push_back(static_cast<char>(Palette(b, x, y)));
            }
    WriteBytes(folder + "/src.bip", bip);
    WriteBytes(folder + "/src.ppm", std::vector<uint8_t>(ppm.begin(), ppm.end()));
    WriteBytes(folder + "/src.pam", std::vector<uint8_t>(pam.begin(), pam.end()));
    const std::string hdr = "ENVI\nsamples = 70\nlines = 50\nbands = 4\nheader offset = 0\nfile type = ENVI Standard\n"
                            "data type = 1\ninterleave = bip\nbyte order = 0\n";
    WriteBytes(folder + "/src.hdr", std::vector<uint8_t>(hdr.begin(), hdr.end()));
    const std::string tif = folder + "/src.tif";
    ASSERT_TRUE(RunCommand("gdal_translate -q -of GTiff -a_srs EPSG:32632 -a_ullr 500000 5600000 500070 5599950 " +
                           folder + "/src.bip " + tif));

    Ckor_Document* opened = app.OpenFile(tif.c_str(), 0);
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->GetLayers()->GetNumberLayers(), 1);
    Ckor_Raster* raster = Ckor_Layer::GetRaster(opened->GetLayers()->GetLayer(0));
    ASSERT_NE(raster, nullptr);

    const bool im = HaveTool("compare");
    for (uint32_t depth : {8u, 16u, 24u, 32u})
        for (int map : {0, 1})
            for (int rle : {0, 1}) {
                const std::string name = "g" + std::to_string(depth) + "m" + std::to_string(map) + "r" + std::to_string(rle);
                SCOPED_TRACE(name);
                const std::string path = folder + "/" + name + ".tga";
                CFileInfo file(&app);
                opened->GetLayers()->SetLayersFileInfo(&file);
                AnswerOptions(depth, map, rle, true);
                ASSERT_EQ(app.files.Save(&file, opened, path.c_str(), 0, 1), 2);
                EXPECT_EQ(file.context, nullptr);
                const bool five = depth == 16;
                const bool grey = depth == 8 && !map;
                const bool alpha = depth == 32;
                const std::string back = path + ".bip";
                ASSERT_TRUE(RunCommand("gdal_translate -q -of ENVI -co INTERLEAVE=BIP -ot Byte " +
                                       std::string(map ? "-expand rgba " : "") + path + " " + back));
                const std::vector<uint8_t> g = ReadBytes(back);
                const size_t gb = g.size() / static_cast<size_t>(w * h);
                ASSERT_EQ(gb, grey ? 1u : (map || alpha) ? 4u : 3u);
                int bad = 0;
                for (int64_t i = 0; i < w * h; ++i)
                    for (size_t b = 0; b < std::min<size_t>(gb, alpha ? 4 : 3); ++b) {
                        int want = Palette(static_cast<int>(b), i % w, i / w);
                        if (five && b < 3)
                            want = static_cast<int>(TgaFiveBit(static_cast<uint32_t>(want))) << 3;
                        bad += g[static_cast<size_t>(i) * gb + b] != want;
                    }
                EXPECT_EQ(bad, 0) << "against GDAL";
                if (im && !five && !grey) {
                    const std::string ext = alpha ? ".pam" : ".ppm";
                    EXPECT_TRUE(RunCommand("convert " + path + " -auto-orient " + path + ext + " && compare -metric AE " +
                                           folder + "/src" + ext + " " + path + ext + " null: 2>/dev/null"))
                        << "against ImageMagick";
                }
            }

    // Cancel in the dialog writes nothing and leaves no state behind.
    CFileInfo file(&app);
    opened->GetLayers()->SetLayersFileInfo(&file);
    AnswerOptions(24, false, false, false);
    EXPECT_EQ(app.files.Save(&file, opened, (folder + "/cancelled.tga").c_str(), 0, 1), 0);
    EXPECT_FALSE(fs::exists(folder + "/cancelled.tga"));
    EXPECT_TRUE(LeftOver(folder).empty());
}

}  // namespace
