/*
 * Compares the mapping between map coordinates and pixels with the answers of the GDAL
 * command-line tools on the same raster file. One test sends a thousand random points and two
 * corner points through gdallocationinfo and matches pixel, line and inside flag one by one. The
 * other takes the geotransform from gdalinfo and checks the centre of the first pixel and the
 * outer edges of the last. Both need the tools and the test plug-in.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <vector>

#include "FmtTestModule.h"
#include "RasterTestSupport.h"
#include "geo/GeoInfo.h"
#include "RequirePeers.h"

namespace {

// One answer of the tool; off is set when the point lies outside the raster, and pixel and line
// are still filled.
struct Located {
    int64_t pixel = 0;
    int64_t line = 0;
    bool off = false;
};

// gdallocationinfo's answers for points read from its standard input, one report each.
std::vector<Located> LocateWithGdal(const std::string& raster, const std::vector<COV_Point3DD>& points,
                                    const TempFolder& folder)
{
    const std::string input = folder.File("points.txt");
    {
        // The inner block closes the stream, so every point is on disk before the command reads
        // the file.
        std::ofstream out(input);
        char line[128];
        for (const COV_Point3DD& p : points) {
            // Seventeen significant digits bring a double back unchanged, so both sides map the
            // same point.
            std::snprintf(line, sizeof(line), "%.17g %.17g\n", p.x, p.y);
            out << line;
        }
    }
    bool ok = false;
    const std::string report = RunCommand("gdallocationinfo -geoloc -b 1 '" + raster + "' < '" + input + "'", &ok);
    std::vector<Located> found;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        long long pixel = 0, row = 0;
        // A location line opens a new entry, and a later "off this file" line marks the newest
        // one. The answers therefore stay in the order of the points.
        const size_t at = line.find("Location: (");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "Location: (%lldP,%lldL)", &pixel, &row) == 2)
            found.push_back({pixel, row, false});
        else if (line.find("off this file") != std::string::npos && !found.empty())
            found.back().off = true;
    }
    return found;
}

TEST(GeoMappingPeer, PixelOfMapPointsAsGdallocationinfo)
{
    const TestRaster* peer = GeoRaster();
    if (!peer || !HaveTool("gdallocationinfo") || !FmtTestModule::Get().handle)
        OV_PEER_MISSING() << "peer tools or fmt_test.so missing";
    OpenedRaster raster(peer->path);
    ASSERT_TRUE(raster.opened);
    const COV_ImageInfo& info = raster.description;
    ASSERT_NE(info.geoInfo, nullptr);
    EXPECT_EQ(info.geoInfo->pixelKind, OV_PIXEL_AREA);

    // Points over the image and a margin of about 30 pixels around it.
    std::mt19937_64 random(20240611);
    // The margin is 300 map units, which at 10 units a pixel makes 30 pixels. The generator's seed
    // is fixed, so a failing point turns up again on the next run.
    std::uniform_real_distribution<double> x(499700.0, 503310.0), y(4597710.0, 4600300.0);
    std::vector<COV_Point3DD> points;
    for (int i = 0; i < 1000; ++i)
        points.emplace_back(x(random), y(random), 0.0);
    points.emplace_back(500000.5, 4599999.5, 0.0);  // just inside the upper-left corner
    points.emplace_back(503009.5, 4598010.5, 0.0);  // just inside the lower-right corner

    TempFolder folder;
    const std::vector<Located> expected = LocateWithGdal(peer->path, points, folder);
    // Answers are paired with points by index, so a lost report would shift all that follow.
    ASSERT_EQ(expected.size(), points.size());
    int inside = 0, mismatches = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        COV_Point64 pixel;
        // The pixel is compared for outside points as well, so GetPixelXY must fill it even when
        // it returns 0.
        const int in = info.GetPixelXY(&points[i], &pixel);
        inside += in;
        if (pixel.x != expected[i].pixel || pixel.y != expected[i].line || in != (expected[i].off ? 0 : 1)) {
            // Every mismatch counts, but only the first five are printed.
            if (++mismatches <= 5)
                ADD_FAILURE() << std::setprecision(17) << points[i].x << " " << points[i].y << ": " << pixel.x << ","
                              << pixel.y << " in " << in << "; gdal " << expected[i].pixel << "," << expected[i].line
                              << (expected[i].off ? " off" : "");
        }
    }
    EXPECT_EQ(mismatches, 0);
    // About 3010/3610 * 1990/2590, or 64 percent, of the random points fall inside. The two bounds
    // make sure that both outcomes were really tested.
    EXPECT_GT(inside, 500);
    EXPECT_LT(inside, 1000);
}

TEST(GeoMappingPeer, CentreOfTheFirstPixelAsGdalinfo)
{
    const TestRaster* peer = GeoRaster();
    if (!peer || !HaveTool("gdalinfo") || !FmtTestModule::Get().handle)
        OV_PEER_MISSING() << "peer tools or fmt_test.so missing";
    bool ok = false;
    const std::string json = RunCommand("gdalinfo -json '" + peer->path + "'", &ok);
    ASSERT_TRUE(ok);
    // Elements 0 and 3 are the upper-left corner, 1 and 5 the pixel width and height; the height
    // is negative in a north-up image.
    const QJsonArray gt = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object()["geoTransform"].toArray();
    ASSERT_EQ(gt.size(), 6);

    OpenedRaster raster(peer->path);
    ASSERT_TRUE(raster.opened);
    const COV_Point64 first(0, 0);
    COV_Point3DD centre;
    raster.description.GetPixelCenterGeo(&first, &centre);
    // With the corner at x = 500000 and pixels 10 wide, the centre is at 500005.
    EXPECT_DOUBLE_EQ(centre.x, gt[0].toDouble() + gt[1].toDouble() / 2);
    EXPECT_DOUBLE_EQ(centre.y, gt[3].toDouble() + gt[5].toDouble() / 2);

    // The far edges of the last pixel are those of the whole image, so an error in the pixel size
    // would show here multiplied by the width or height.
    const COV_Point64 last(peer->width - 1, peer->height - 1);
    COV_Rect3DD cell;
    raster.description.GetPixelGeo(&last, &cell);
    EXPECT_DOUBLE_EQ(cell.right, gt[0].toDouble() + gt[1].toDouble() * peer->width);
    EXPECT_DOUBLE_EQ(cell.bottom, gt[3].toDouble() + gt[5].toDouble() * peer->height);
}

}  // namespace
