// The layer list and the document description against real files and GDAL's own tools:
// rasters made with gdal_create, read by a GDAL-backed format plug-in into a small raster layer
// class of the tests, compared with what gdalinfo and gdalbuildvrt say; and the file kept open
// while on-demand layers read it, seen in /proc/self/fd.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <memory>
#include <string>

#include "LiveSample.h"
#include "OpenDescriptors.h"
#include "PpmPicture.h"
#include "LockTestSupport.h"
#include "KernelMessageCatch.h"
#include "ServicesApp.h"
#include "document/DocumentInfo.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "registry/ObjectInfo.h"
#include "geo/GeoInfo.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"

namespace {

const std::string kFixtures = OV_FIXTURE_LIB_DIR;

// A raster layer object that takes its georeference from the image description it is made
// from, as the program's raster layer does, and leaves the reading to the format plug-in.
struct PeerRaster : Ckor_LayerObject {
    explicit PeerRaster(Ckor_MainApp* app) : geo(app) {}
    int Init(CKOR* kor, COV_ObjectInfo* info, void* extra) override
    {
        auto* image = dynamic_cast<COV_ImageInfo*>(info);
        hasGeo = image && image->geoInfo;
        if (hasGeo)
            geo = *image->geoInfo;
        return Ckor_LayerObject::Init(kor, info, extra);
    }
    CGeoInfo* GetGeoInfoA() override { return hasGeo ? &geo : nullptr; }

    CGeoInfo geo;
    bool hasGeo = false;
};

Ckor_LayerObject* MakePeerRaster(Ckor_MainApp* app)
{
    return new PeerRaster(app);
}

// A document whose size and frame follow its layer list.
class PeerDocument : public LockTestDocument {
public:
    explicit PeerDocument(Ckor_MainApp* app)
        : LockTestDocument(app)
        , info(app, this)
    {
    }
    int UpdateDocSize(int, int) override { return layers ? info.UpdateFromLayers(layers) : 0; }

    CDocumentInfo info;
    Ckor_Layers* layers = nullptr;
};

QByteArray RunTool(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    const bool finished = p.waitForFinished(120000);
    EXPECT_TRUE(finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
        << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// What gdalinfo says of a raster: its size, pixel size and pixel-edge extent.
struct GdalExtent {
    int64_t width = 0;
    int64_t height = 0;
    double pixelWidth = 0;
    double pixelHeight = 0;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

GdalExtent GdalInfo(const QString& path)
{
    const QJsonObject info = QJsonDocument::fromJson(RunTool("gdalinfo", {"-json", path})).object();
    const QJsonArray size = info.value("size").toArray();
    const QJsonArray gt = info.value("geoTransform").toArray();
    const QJsonObject corners = info.value("cornerCoordinates").toObject();
    const QJsonArray ul = corners.value("upperLeft").toArray();
    const QJsonArray lr = corners.value("lowerRight").toArray();
    EXPECT_TRUE(size.size() == 2 && gt.size() == 6 && ul.size() == 2 && lr.size() == 2) << path.toStdString();
    GdalExtent e;
    e.width = size[0].toInteger();
    e.height = size[1].toInteger();
    e.pixelWidth = gt[1].toDouble();
    e.pixelHeight = -gt[5].toDouble();
    e.left = ul[0].toDouble();
    e.top = ul[1].toDouble();
    e.right = lr[0].toDouble();
    e.bottom = lr[1].toDouble();
    return e;
}

class LayersPeer : public ::testing::Test {
protected:
    // First, so that the application exists before anything of a case and the messages are
    // caught until its end.
    ov_test::KernelMessageCatch said;

    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QString d = s_dir->path();
        const QStringList raster = {"-of", "GTiff", "-outsize", "500", "300", "-bands", "3", "-ot", "Byte",
                                    "-a_srs", "EPSG:32637"};
        // b.tif: the same pixels as city.tif, 500 m east and 300 m north of it.
        RunTool("gdal_create", raster + QStringList{"-a_ullr", "500000", "6000600", "501000", "6000000", d + "/city.tif"});
        RunTool("gdal_create", raster + QStringList{"-a_ullr", "500500", "6000900", "501500", "6000300", d + "/b.tif"});
        RunTool("gdalbuildvrt", {"-q", d + "/u.vrt", d + "/city.tif", d + "/b.tif"});
        // two.tif: city.tif's directory followed by b.tif's.
        QFile::copy(d + "/city.tif", d + "/two.tif");
        RunTool("gdal_translate", {"-q", "-co", "APPEND_SUBDATASET=YES", d + "/b.tif", d + "/two.tif"});
        // three.tif: a picture, city.tif's directory (the one the plug-in fails) and another picture.
        s_first = new ov_test::PpmPicture(ov_test::WritePpm(d + "/p0.pgm", 45, 29, 1, 0));
        s_third = new ov_test::PpmPicture(ov_test::WritePpm(d + "/p2.pgm", 45, 29, 1, 2));
        RunTool("gdal_translate", {"-q", "-of", "GTiff", d + "/p0.pgm", d + "/three.tif"});
        RunTool("gdal_translate", {"-q", "-co", "APPEND_SUBDATASET=YES", "-b", "1", "-outsize", "45", "29",
                                   d + "/city.tif", d + "/three.tif"});
        RunTool("gdal_translate", {"-q", "-co", "APPEND_SUBDATASET=YES", d + "/p2.pgm", d + "/three.tif"});
    }
    static void TearDownTestSuite()
    {
        delete s_first;
        delete s_third;
        s_first = s_third = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        previousMaker = ov::SetBuiltinLayerObjectMaker("RASTER", &MakePeerRaster);
        module = app.LoadFormats(kFixtures + "/fmt_gdalraster.so");
        ASSERT_NE(module, nullptr) << dlerror();
        opens = reinterpret_cast<int (*)()>(dlsym(module, "GdalRaster_Opens"));
        closes = reinterpret_cast<int (*)()>(dlsym(module, "GdalRaster_Closes"));
        reads = reinterpret_cast<int (*)()>(dlsym(module, "GdalRaster_Reads"));
        ASSERT_TRUE(opens && closes && reads);
        document = new PeerDocument(&app);
        list = std::make_unique<Ckor_Layers>(&app);
        list->SetDocument(document);
        document->layers = list.get();
    }
    void TearDown() override
    {
        list.reset();
        if (document) {
            document->layers = nullptr;
            if (document->TryClose())
                delete document;
        }
        ov::SetBuiltinLayerObjectMaker("RASTER", previousMaker);
    }

    ov::LayerObjectMaker previousMaker = nullptr;
    static QString File(const char* name) { return s_dir->path() + "/" + name; }
    int Add(const QString& path, int object = -1) { return list->AddLayer(path.toUtf8().constData(), 0, 0, object); }
    CLayer* LayerAt(int i) const { return static_cast<CLayer*>(list->GetLayer(i)); }

    // The document's size, pixel size and extent against gdalinfo's.
    void ExpectDocumentSpans(const GdalExtent& e) const
    {
        const CDocumentInfo& info = document->info;
        const CGeoInfo* g = info.GetGeoInfo();
        EXPECT_EQ(info.GetWidth(), e.width);
        EXPECT_EQ(info.GetHeight(), e.height);
        EXPECT_DOUBLE_EQ(g->pixelWidth, e.pixelWidth);
        EXPECT_DOUBLE_EQ(g->pixelHeight, e.pixelHeight);
        EXPECT_NEAR(g->upperLeftX, e.left, 1e-9);
        EXPECT_NEAR(g->upperLeftY, e.top, 1e-9);
        EXPECT_NEAR(g->lowerRightX, e.right, 1e-9);
        EXPECT_NEAR(g->lowerRightY, e.bottom, 1e-9);
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline ov_test::PpmPicture* s_first = nullptr;
    static inline ov_test::PpmPicture* s_third = nullptr;
    ServicesApp app;
    void* module = nullptr;
    int (*opens)() = nullptr;
    int (*closes)() = nullptr;
    int (*reads)() = nullptr;
    PeerDocument* document = nullptr;
    std::unique_ptr<Ckor_Layers> list;
};

TEST_F(LayersPeer, OneRasterSpansThePixelEdgesGdalinfoReports)
{
    const GdalExtent city = GdalInfo(File("city.tif"));
    EXPECT_EQ(Add(File("city.tif")), 0);
    ASSERT_EQ(list->GetNumberLayers(), 1);
    EXPECT_EQ(list->GetLayer(0)->GetLayerName(), "city");
    ExpectDocumentSpans(city);
}

TEST_F(LayersPeer, TwoRastersSpanTheirVirtualMosaic)
{
    const GdalExtent mosaic = GdalInfo(File("u.vrt"));
    EXPECT_EQ(Add(File("city.tif")), 0);
    EXPECT_EQ(Add(File("b.tif")), 1);
    ExpectDocumentSpans(mosaic);
}

TEST_F(LayersPeer, WithoutAutoSizeASecondRasterChangesNothing)
{
    const GdalExtent city = GdalInfo(File("city.tif"));
    ASSERT_EQ(Add(File("city.tif")), 0);
    document->info.SetAutoSize(0);
    EXPECT_EQ(Add(File("b.tif")), 1);
    ExpectDocumentSpans(city);
}

TEST_F(LayersPeer, OneOpenFileServesTwoOnDemandLayers)
{
    const QString city = File("city.tif");
    const int opened = opens();
    const int closed = closes();
    EXPECT_EQ(Add(city), 0);
    EXPECT_EQ(Add(city), 1);
    EXPECT_EQ(opens() - opened, 1);
    EXPECT_EQ(OpenDescriptors(city), 1);
    auto* file = dynamic_cast<CFileInfo*>(LayerAt(0)->GetFile());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(LayerAt(1)->GetFile(), file);
    EXPECT_EQ(file->GetReaderCount(), 2);

    list->RemoveLayer(0, 1, 0);
    EXPECT_EQ(OpenDescriptors(city), 1);
    EXPECT_EQ(closes() - closed, 0);
    list->RemoveLayer(0, 1, 0);
    EXPECT_EQ(OpenDescriptors(city), 0);
    EXPECT_EQ(closes() - closed, 1);
    EXPECT_EQ(app.files.GetOpenFileCount(), 0);
}

TEST_F(LayersPeer, AFailedObjectLeavesTheFileOpenForTheOthers)
{
    const QString two = File("two.tif");
    const int closed = closes();
    const int read = reads();
    // Object 1 fails to read: the call reports it, to the user once, object 0 stays.
    EXPECT_EQ(Add(two), -1);
    ASSERT_EQ(said.messages.size(), 1u);
    EXPECT_NE(said.messages[0].find("two.tif"), std::string::npos) << said.messages[0];
    EXPECT_EQ(reads() - read, 2);
    ASSERT_EQ(list->GetNumberLayers(), 1);
    EXPECT_EQ(list->GetLayer(0)->GetLayerName(), "two");
    auto* file = dynamic_cast<CFileInfo*>(LayerAt(0)->GetFile());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 2);
    EXPECT_EQ(file->GetReaderCount(), 1);
    EXPECT_EQ(OpenDescriptors(two), 1);
    EXPECT_EQ(closes() - closed, 0);
    // The document spans what is left: the first directory, which is city.tif's.
    ExpectDocumentSpans(GdalInfo(File("city.tif")));

    // A removal that cannot happen leaves the document unlocked and the file open.
    list->RemoveLayer(99, 1, 1);
    EXPECT_EQ(document->IsLockDocument(0), 1);
    EXPECT_EQ(OpenDescriptors(two), 1);

    list->RemoveLayer(0, 1, 1);
    EXPECT_EQ(document->IsLockDocument(0), 1);
    EXPECT_EQ(list->GetNumberLayers(), 0);
    EXPECT_EQ(OpenDescriptors(two), 0);
    EXPECT_EQ(closes() - closed, 1);
    EXPECT_EQ(app.files.GetOpenFileCount(), 0);
}

// The blocks a raster layer asks for hold the pixels of the object's own directory: objects 0
// and 2 of three.tif against the pictures they were made from, in two blocks each (the second
// clipped by the image's corner); object 1 stays the failing one.
TEST_F(LayersPeer, BlocksHoldThePixelsOfTheObjectsDirectory)
{
    const QByteArray path = File("three.tif").toUtf8();
    CFileInfo* file = app.files.Open(path.constData());
    ASSERT_NE(file, nullptr);
    file->AddReader();
    ASSERT_EQ(file->GetSize(), 3);
    constexpr int kBlock = 32;
    std::vector<uint8_t> block(kBlock * kBlock);
    int32_t band = 0;
    void* buffer = block.data();
    RE_BAND_LIST list{1, &band, &buffer};
    RE_READ_REQUEST request{};
    request.blockWidth = kBlock;
    request.blockHeight = kBlock;
    request.bandList = &list;
    for (const auto& [object, picture] : {std::pair{0, s_first}, std::pair{2, s_third}}) {
        for (const auto& [column, row] : {std::pair{0, 0}, std::pair{1, 0}}) {
            std::fill(block.begin(), block.end(), 0);
            request.column = column;
            request.row = row;
            ASSERT_EQ(app.files.Read(file, object, &request), 1) << object;
            std::vector<uint8_t> sample;
            int wrong = 0;
            for (int y = 0; y < kBlock && row * kBlock + y < picture->height; ++y)
                for (int x = 0; x < kBlock && column * kBlock + x < picture->width; ++x) {
                    sample.push_back(block[y * kBlock + x]);
                    wrong += block[y * kBlock + x] != picture->At(column * kBlock + x, row * kBlock + y, 0);
                }
            ASSERT_TRUE(ov_test::LiveSample(sample)) << object << ": " << column << "," << row;
            EXPECT_EQ(wrong, 0) << object << ": " << column << "," << row;
        }
    }
    // The plug-in's own answer (the manager does not pass it on).
    auto read = reinterpret_cast<OV_READ_PROC>(dlsym(module, "OV_Read"));
    ASSERT_NE(read, nullptr);
    request.column = 0;
    EXPECT_EQ(read(file, 1, nullptr, nullptr, &request), 0);
    EXPECT_EQ(read(file, 2, nullptr, nullptr, &request), 1);
    file->ReleaseReader();
    app.files.Close(file);
}

}  // namespace
