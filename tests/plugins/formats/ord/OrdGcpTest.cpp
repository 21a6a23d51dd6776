// GCP layers in the own format: points saved through the document save and read back through
// OV_Read in file order, coordinates bit for bit, names of 32 bytes whole, each point with a
// fresh id; an empty layer; a stored count larger than the file holds.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "OrdTestSupport.h"
#include "context/Layer.h"
#include "geo/GeoInfo.h"
#include "warp/GCPInfo.h"
#include "warp/GCPLayer.h"

namespace {

struct GcpLayerDeleter {
    void operator()(CGCP_Layer* layer) const { layer->DeleteObject(); }
};

struct OrdGcp : ::testing::Test {
    OrdApp app;

    // Saves a document of one GCP layer holding the points; the file's path.
    std::string Save(const std::vector<tagOV_GCP>& points, const char* name)
    {
        OrdDocument document(app);
        COV_GCPInfo info(&app);
        info.InitGeoInfo()->pixelWidth = 2.5;
        EXPECT_EQ(document.layers.AddLayer(&info, 0), 0);
        auto* layer = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(document.layers.GetLayer(0)));
        EXPECT_NE(layer, nullptr);
        for (tagOV_GCP p : points)
            layer->AddPoint(&p);
        const std::string path = OrdTestDir() + "/" + name;
        EXPECT_EQ(document.Save(path), 2);
        return path;
    }

    // Opens the file and reads its first object into a new GCP layer; OV_Read's answer.
    int Read(const std::string& path, std::unique_ptr<CGCP_Layer, GcpLayerDeleter>* layer)
    {
        OpenedOrd file(app, path);
        if (!file.Ok() || file.File().GetSize() != 1)
            return -1;
        EXPECT_TRUE(Ckor_RegisterClass::IsClass(file.File().GetItem(0)->GetRegisterClass(), "GCP"));
        // The georeference comes back from the layer's "GeoInfo" child.
        CGeoInfo* geo = file.File().GetItem(0)->GetGeoInfoA();
        EXPECT_TRUE(geo && geo->pixelWidth == 2.5);
        layer->reset(new CGCP_Layer(&app));
        return OrdModule::Get().read(&file.File(), 0, nullptr, static_cast<Ckor_LayerObject*>(layer->get()), nullptr);
    }
};

tagOV_GCP Point(double x, double y, const char* name, size_t nameBytes)
{
    tagOV_GCP p{};
    p.x = x;
    p.y = y;
    for (int i = 0; i < 4; ++i)
        p.further[i] = x * (i + 2) + 0.1;
    p.color = 0x00C80000u + static_cast<uint32_t>(nameBytes);
    std::memcpy(p.name, name, nameBytes);
    return p;
}

}  // namespace

TEST_F(OrdGcp, PointsReadBackInFileOrderWithFreshIds)
{
    // Windows-1251: 31 Cyrillic letters and a terminator; 32 bytes without one.
    const std::string cyrillic(31, '\xC6');
    const std::string full(32, 'N');
    const std::vector<tagOV_GCP> points = {
        Point(0.1, -1e300, cyrillic.c_str(), 32),
        Point(std::numeric_limits<double>::denorm_min(), 6000795.25, full.data(), 32),
        Point(-7.5, 3.0, "GCP #3", 7),
    };
    const std::string path = Save(points, "gcp.ord");
    const std::vector<uint8_t> bytes = ReadBytes(path);

    std::unique_ptr<CGCP_Layer, GcpLayerDeleter> layer;
    ASSERT_EQ(Read(path, &layer), 1);
    ASSERT_EQ(layer->GetSize(), 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const tagOV_GCP* got = layer->GetPoint(k);
        const tagOV_GCP& want = points[static_cast<size_t>(k)];
        EXPECT_EQ(std::memcmp(&got->x, &want.x, 8), 0);
        EXPECT_EQ(std::memcmp(&got->y, &want.y, 8), 0);
        EXPECT_EQ(std::memcmp(got->further, want.further, sizeof want.further), 0);
        EXPECT_EQ(got->color, want.color);
        EXPECT_EQ(std::memcmp(got->name, want.name, 32), 0);
        for (int j = 0; j < k; ++j)
            EXPECT_NE(got->GetID(), layer->GetPoint(j)->GetID());
    }
    // The records lie after the u64 count, 84 bytes each, names whole.
    const std::string needle = std::string(reinterpret_cast<const char*>(&points[1].color), 4) + full;
    const size_t at = std::string(bytes.begin(), bytes.end()).find(needle);
    ASSERT_NE(at, std::string::npos);
    uint64_t count = 0;
    std::memcpy(&count, bytes.data() + at - 48 - 84 - 8, 8);
    EXPECT_EQ(count, 3u);
}

TEST_F(OrdGcp, EmptyLayersAndCountsBeyondTheFile)
{
    std::unique_ptr<CGCP_Layer, GcpLayerDeleter> layer;
    const std::string empty = Save({}, "gcp-empty.ord");
    ASSERT_EQ(Read(empty, &layer), 1);
    EXPECT_EQ(layer->GetSize(), 0);

    // A count of 2^40 reads the records the file holds and no more.
    const std::string path = Save({Point(1, 2, "A", 2), Point(3, 4, "B", 2)}, "gcp-count.ord");
    std::vector<uint8_t> bytes = ReadBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const size_t first = text.find(std::string("A\0", 2)) - 52;
    const uint64_t huge = uint64_t{1} << 40;
    std::memcpy(bytes.data() + first - 8, &huge, 8);
    WriteBytes(path, bytes);
    ASSERT_EQ(Read(path, &layer), 1);
    EXPECT_GE(layer->GetSize(), 2);
    EXPECT_LE(static_cast<uint64_t>(layer->GetSize()), bytes.size() / 84);
    EXPECT_EQ(layer->GetPoint(1)->y, 4.0);

    OpenedOrd file(app, empty);
    ASSERT_TRUE(file.Ok());
    EXPECT_EQ(OrdModule::Get().read(&file.File(), 0, nullptr, nullptr, nullptr), 0);
}
