// Reprojecting a text layer with both engines against gdaltransform: binding points, pixel
// sizes that follow the new unit, the layer's corners, and an item whose point fails.

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ServicesApp.h"
#include "TestFiles.h"
#include "TextTestSupport.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "GdalTransformPeer.h"
#include "RequirePeers.h"

namespace {

// The function-local static makes the directory on the first call only, so both engine passes get
// the same path.
const std::string& TextReprojectDir()
{
    static const std::string dir = MakeProcessTestDir(OV_TEST_BINARY_DIR, "text-reproject");
    return dir;
}

// The axis strategy puts x as longitude and y as latitude for EPSG:4326, the order in which the
// test fills its points. A failed ASSERT leaves only this helper, so the caller runs on without a
// projection, though the test is already marked as failed.
void SetEpsg(CGeoInfo& geo, int code)
{
    OGRSpatialReference srs;
    ASSERT_EQ(srs.importFromEPSG(code), OGRERR_NONE);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    ConvertOGRToGeoProjection(&srs, geo.GetGeoProjection());
}

TEST(TextReprojectPeer, BothEnginesAgreeWithGdaltransform)
{
    texttest::EnsureGui();
    if (!HaveTool("gdaltransform"))
        OV_PEER_MISSING() << "gdaltransform is not installed";
    for (int engine : {0, 1}) {
        SCOPED_TRACE(engine ? "ORV" : "OGR");
        ServicesApp app;
        app.settings.Add("География", "Тип преобразования проекции", OV_ATTR_ENUM, 0, 0)->SetInt(engine, 0);
        CTextLayer layer(&app);
        CGeoInfo* geo = layer.GetTextInfo()->InitGeoInfo();
        SetEpsg(*geo, 4326);
        // The fixed seed gives both engines the same points. The ranges lie inside UTM zone 37,
        // which spans 36 to 42 degrees east.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> lon(36, 40), lat(54, 57);
        std::vector<std::pair<double, double>> asked;
        const double px = 1e-4, py = 1e-4;
        // Each item asks the peer for three points: its binding, one pixel east and one pixel
        // north. Item i finds its answers at 3i, 3i + 1 and 3i + 2. Odd items carry the
        // ground-size flag, so both kinds face the same expectations.
        for (int i = 0; i < 100; ++i) {
            auto* item = static_cast<CTextItem*>(layer.GetAt(layer.Add(0)));
            item->AddString("t", texttest::Font());
            item->SetPixelSize(px, py);
            if (i % 2)
                item->AddStateFlags(OV_TEXT_GROUND_SIZE);
            const COV_Point3DD b(lon(random), lat(random), 0);
            item->SetBinding(&b);
            item->UpdateItem(nullptr);
            asked.emplace_back(b.x, b.y);
            asked.emplace_back(b.x + px, b.y);
            asked.emplace_back(b.x, b.y + py);
        }
        // An item whose point cannot be projected.
        auto* lost = static_cast<CTextItem*>(layer.GetAt(layer.Add(0)));
        lost->AddString("lost", texttest::Font());
        const COV_Point3DD north(37, 95, 0);
        lost->SetBinding(&north);
        lost->SetPixelSize(px, py);
        lost->UpdateItem(nullptr);
        layer.Update();

        const auto peer = GdalTransformToUtm37(asked, TextReprojectDir());
        // The size must be asserted, since the checks below index the peer's answers up to 3 * 99
        // + 2 = 299.
        ASSERT_EQ(peer.size(), asked.size());
        CGeoInfo target(&app);
        SetEpsg(target, 32637);
        layer.TransformProjection(&target, 0);
        // GDAL fails the point at latitude 95 and the item goes. The own engine on main answers
        // it with a finite point, so there the item stays (and takes part in the corners).
        if (engine == 0)
            ASSERT_EQ(layer.GetCount(), 100);
        else
            ASSERT_GE(layer.GetCount(), 100);
        // If the extra item survives, its rectangle seeds the union here; otherwise item 0 does so
        // in the next loop.
        COV_Rect3DD all;
        for (int i = 100; i < layer.GetCount(); ++i)
            if (i == 100)
                all = static_cast<CTextItem*>(layer.GetAt(i))->GeoBoundItem();
        // The indexes still match the peer's answers because the item that may vanish was added
        // last.
        for (int i = 0; i < 100; ++i) {
            auto* item = static_cast<CTextItem*>(layer.GetAt(i));
            const auto& b = peer[static_cast<size_t>(3 * i)];
            EXPECT_NEAR(item->GetBinding()->x, b.first, 1e-3);
            EXPECT_NEAR(item->GetBinding()->y, b.second, 1e-3);
            const auto& e = peer[static_cast<size_t>(3 * i + 1)];
            const auto& n = peer[static_cast<size_t>(3 * i + 2)];
            // The new pixel size is the length of the projected one-pixel step. It needs both
            // coordinates, because east on the ellipsoid is not exactly along the grid's x axis.
            // At latitude 55, 1e-4 degrees gives about 6.4 m in width and 11.1 m in height.
            const double wantX = std::hypot(e.first - b.first, e.second - b.second);
            const double wantY = std::hypot(n.first - b.first, n.second - b.second);
            EXPECT_NEAR(item->GetPixelSize()->width, wantX, wantX * 1e-3);
            EXPECT_NEAR(item->GetPixelSize()->height, wantY, wantY * 1e-3);
            const COV_Rect3DD r = item->GeoBoundItem();
            // The union reads a copy of the rectangle while it writes the original.
            if (i == 0 && layer.GetCount() == 100)
                all = r;
            else
                all.UnionGeoRect(COV_Rect3DD(all), r);
        }
        const CGeoInfo* after = layer.GetGeoInfoA();
        // Two equal infinities would pass EXPECT_DOUBLE_EQ, so finiteness is checked first.
        EXPECT_TRUE(std::isfinite(after->upperLeftX) && std::isfinite(after->lowerRightY));
        EXPECT_DOUBLE_EQ(after->upperLeftX, all.left);
        EXPECT_DOUBLE_EQ(after->upperLeftY, all.top);
        EXPECT_DOUBLE_EQ(after->lowerRightX, all.right);
        EXPECT_DOUBLE_EQ(after->lowerRightY, all.bottom);
        // A pixel width left in degrees would still be 1e-4 and fail here.
        if (engine == 0) {
            EXPECT_GT(after->pixelWidth, 1);
        }   // metres now, the smallest of the items
    }
}

}  // namespace
