// The plug-in as the program meets it: identified and registered through the format registry,
// a file opened and read through the registry, a read-through raster layer over it, and the
// test whether a document can be saved in the format.
#include <gtest/gtest.h>

#include <cstring>

#include "ErdasTestSupport.h"
#include "ServicesApp.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layers.h"
#include "context/LayerObject.h"
#include "context/ModuleIdentify.h"
#include "context/RuntimeClass.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "services/FileManager.h"
#include "warp/GCPLayer.h"

namespace {

// Each test here makes its own application of this kind, loads the shared plug-in's formats into
// its registry or registers layer classes with it, and hands it to the documents and layers it
// builds. The constructor adds the block size setting as 1, yet the raster layer below still
// reports 16, the width of the file's own blocks.
class ErdasApp : public ServicesApp {
public:
    ErdasApp() { settings.Add("Изображение\\Общие", "Размер блока изображения", OV_ATTR_INT, 0, 0)->SetInt(1, 0); }
};

// Bytes wrap modulo 256: from 100, element 60 is 280, stored as 24. As 3 shares no factor with
// 256, a 256-byte block holds every value once, and two blocks with different first bytes differ
// at every position.
std::vector<uint8_t> Pattern(size_t size, uint8_t first)
{
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(first + 3 * i);
    return b;
}

TEST(ErdasRegistry, IdentifiesAndRegistersItsFormat)
{
    ErdasModule& m = ErdasModule::Get();
    ASSERT_NE(m.handle, nullptr);
    OV_MODULE_IDENTIFY id{};
    ASSERT_EQ(m.identify(nullptr, &id), 1);
    EXPECT_EQ(id.code, 101);
    EXPECT_EQ(id.version, 400);
    EXPECT_EQ(id.kind, 1000);
    EXPECT_STREQ(id.name, "Raster Format");
    // The test makes no file of this name, so the answer 1 does not depend on contents written
    // here.
    EXPECT_EQ(m.isValid(nullptr, "anything.img"), 1);
    EXPECT_EQ(m.prepare, nullptr);
    EXPECT_EQ(m.options, nullptr);

    ErdasApp app;
    app.files.ReadModuleFormats(m.handle, app.GetKor());
    // An assertion rather than an expectation, because the format at index 0 is dereferenced next.
    ASSERT_EQ(app.files.GetFormatCount(), 1);
    const CFileFormat* format = app.files.GetFormat(0);
    EXPECT_EQ(format->extension, "img");
    EXPECT_EQ(format->filterText, "Erdas Imagine File Format (*.img)|*.img|");
    EXPECT_EQ(format->capability, OV_FORMAT_READ | OV_FORMAT_WRITE);
    // The format lists RASTER alone, although an opened file can also yield a GCP object, as the
    // next test shows.
    EXPECT_EQ(format->classes, std::vector<std::string>{"RASTER"});
}

TEST(ErdasRegistry, OpensThroughTheRegistryAndReadsThroughARasterLayer)
{
    ErdasModule& m = ErdasModule::Get();
    ASSERT_NE(m.handle, nullptr);
    ErdasApp app;
    app.files.ReadModuleFormats(m.handle, app.GetKor());

    // Two bands of 40 x 24 pixels in 16 x 16 blocks, and a GCP table.
    HfaBuilder builder;
    std::vector<std::vector<uint8_t>> first, second;
    // 40 x 24 pixels need 3 columns and 2 rows of blocks, the last of each partly filled, hence 6
    // per band. First bytes 0 to 5 and 100 to 105 make a swapped block or band show up as wrong
    // pixels.
    for (int i = 0; i < 6; ++i) {
        first.push_back(Pattern(256, static_cast<uint8_t>(i)));
        second.push_back(Pattern(256, static_cast<uint8_t>(100 + i)));
    }
    HfaNode table{"GCP_Table", "Edsc_Table", [](uint32_t) { return Bytes().U32(1).b; }, {}};
    // The coordinates go into the builder first, since the column nodes must carry the positions
    // that Blob returns.
    const uint32_t xs = builder.Blob(Bytes().F64(7.5).b);
    const uint32_t ys = builder.Blob(Bytes().F64(8.5).b);
    // A column's 14 bytes are its row count, the position of its elements, the element type and
    // the characters per element. There is no name column, so the point is expected to come back
    // as "GCP # 0".
    table.children.push_back(
        HfaNode{"GCP_xCoords", "Edsc_Column", [xs](uint32_t) { return Bytes().U32(1).U32(xs).U16(1).U32(0).b; }, {}});
    table.children.push_back(
        HfaNode{"GCP_yCoords", "Edsc_Column", [ys](uint32_t) { return Bytes().U32(1).U32(ys).U16(1).U32(0).b; }, {}});
    // The initialiser copies the table, so its columns have to be added before this.
    const HfaNode root{"root",
                       "root",
                       nullptr,
                       {BandNode("Layer_1", 40, 24, 3, 16, 16, builder, first),
                        BandNode("Layer_2", 40, 24, 3, 16, 16, builder, second), table}};
    const std::string path = TestDir() + "/registry.img";
    WriteBytes(path, builder.Build(root));

    EXPECT_EQ(app.files.IsFileValid(path.c_str()), 1);
    CFileInfo* file = app.files.Open(path.c_str());
    ASSERT_NE(file, nullptr);
    // Both bands form one raster object, at index 0; the GCP table is the second object, at index
    // 1.
    ASSERT_EQ(file->GetSize(), 2);
    EXPECT_TRUE(Ckor_RegisterClass::IsClass(file->GetItem(0)->GetRegisterClass(), "RASTER"));
    EXPECT_TRUE(Ckor_RegisterClass::IsClass(file->GetItem(1)->GetRegisterClass(), "GCP"));

    // The raster layer reads every block through the plug-in.
    auto* raster = new CRasterChif(&app);
    int edit = 0;
    ASSERT_TRUE(raster->Init(app.GetKor(), file->GetItem(0), &edit));
    ASSERT_TRUE(raster->ReadFile(m.handle, file, 0));
    EXPECT_EQ(raster->GetBlockWidth(), 16);
    // Mismatches are counted over all 3072 pixels and checked once, so a broken read gives one
    // failure, not thousands.
    int wrong = 0;
    for (uint32_t band = 0; band < 2; ++band)
        for (int64_t row = 0; row < 2; ++row)
            for (int64_t col = 0; col < 3; ++col) {
                const char* block = raster->Get_lpBlock(band, 0, col, row);
                ASSERT_NE(block, nullptr);
                // Blocks are stored row after row, so column 2 of row 1 is block 5.
                const std::vector<uint8_t>& stored = (band == 0 ? first : second)[static_cast<size_t>(row * 3 + col)];
                for (int64_t y = 0; y < 16; ++y)
                    for (int64_t x = 0; x < 16; ++x) {
                        // Block column 2 starts at x = 32, so its pixels from x = 8 on lie outside
                        // the image. They must read as 0 even though the stored pattern has other
                        // values there.
                        const bool inside = col * 16 + x < 40 && row * 16 + y < 24;
                        const uint8_t want = inside ? stored[static_cast<size_t>(y * 16 + x)] : 0;
                        wrong += static_cast<uint8_t>(block[y * 16 + x]) != want;
                    }
                // Pairs with Get_lpBlock above; the block is compared before it is released.
                raster->ReleaseLPBlock(band, 0, col, row);
            }
    EXPECT_EQ(wrong, 0);
    raster->DeleteObject();

    // The GCP object into a GCP layer.
    CGCP_Layer points(&app);
    EXPECT_EQ(m.read(file, 1, nullptr, &points, nullptr), 1);
    ASSERT_EQ(points.GetSize(), 1);
    EXPECT_STREQ(points.GetPoint(0)->name, "GCP # 0");
    EXPECT_EQ(points.GetPoint(0)->x, 7.5);
    app.files.Close(file);
}

// A layer object that rasterises, as the text layer's does.
struct RasterisableObject : Ckor_LayerObject {
    int IsRasterizable() override { return 1; }
    // The cast fixes which base address the void pointer holds, because a void pointer must be
    // converted back to the type it was made from.
    static void* Make() { return static_cast<Ckor_LayerObject*>(new RasterisableObject); }
    static inline CRuntimeClass runtime{"RasterisableObject", &RasterisableObject::Make};
};

// A layer object that does not, as vector layers do not.
struct PlainObject : Ckor_LayerObject {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new PlainObject); }
    static inline CRuntimeClass runtime{"PlainObject", &PlainObject::Make};
};

// A document whose layer list is a plain member, so a test can fill it directly while canSave
// reaches the same list through GetLayers.
class ListDocument : public Ckor_Document {
public:
    explicit ListDocument(Ckor_MainApp* app)
        : Ckor_Document(app)
        , layers(app)
    {
    }
    Ckor_Layers* GetLayers() override { return &layers; }
    Ckor_Layers layers;
};

TEST(ErdasRegistry, CanSaveARasterOrARasterisableLayer)
{
    ErdasModule& m = ErdasModule::Get();
    ASSERT_NE(m.handle, nullptr);
    ErdasApp app;
    // The names must match those given to the COV_ObjectInfo descriptions below, which select the
    // layer class.
    ASSERT_EQ(app.RegisterClassA("WORDS", &RasterisableObject::runtime), 1);
    ASSERT_EQ(app.RegisterClassA("LINES", &PlainObject::runtime), 1);
    EXPECT_EQ(m.canSave(nullptr), 0);
    ListDocument empty(&app);
    EXPECT_EQ(m.canSave(&empty), 0);

    ListDocument vector(&app);
    COV_ObjectInfo vectorInfo(&app, "LINES", -1);
    ASSERT_GE(vector.layers.AddLayer(&vectorInfo, 0), 0);
    EXPECT_EQ(m.canSave(&vector), 0);

    ListDocument words(&app);
    // The layer that cannot be rasterised goes in first, so the answer 1 shows that one suitable
    // layer is enough and that it need not be the first.
    ASSERT_GE(words.layers.AddLayer(&vectorInfo, 0), 0);
    COV_ObjectInfo wordsInfo(&app, "WORDS", -1);
    ASSERT_GE(words.layers.AddLayer(&wordsInfo, 0), 0);
    EXPECT_EQ(m.canSave(&words), 1);

    ListDocument raster(&app);
    COV_ImageInfo image(&app);
    image.Init(1, OV_PIXEL_UCHAR, -1, 0);
    image.SetImageSize(4, 4);
    ASSERT_GE(raster.layers.AddLayer(&image, 0), 0);
    EXPECT_EQ(m.canSave(&raster), 1);
}

}  // namespace
