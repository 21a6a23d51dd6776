// The georeference checked against what GDAL reports of the same placement: images made with
// ImageMagick, placed with gdal_translate and read back with gdalinfo.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <string>

#include "PeerTools.h"
#include "geo/GeoInfo.h"
#include "platform/Numbers.h"
#include "RequirePeers.h"

namespace {

// The tests need all three tools at once: one draws the image, one places it and one reads the
// placement back.
bool HaveGdalAndImageMagick()
{
    return HaveTool("gdalinfo") && HaveTool("gdal_translate") && HaveTool("convert");
}

// Runs gdalinfo and returns its report as a JSON object. A failed command is recorded with EXPECT
// because the fatal ASSERT form cannot be used in a function that returns a value. Output that
// does not parse gives an empty object, so later lookups yield defaults and the callers' own
// checks fail.
QJsonObject GdalInfo(const std::string& path)
{
    bool ok = false;
    const std::string out = RunCommand("gdalinfo -json " + ShellQuote(path), &ok);
    EXPECT_TRUE(ok) << out;
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

// A corner that the report lacks becomes NaN, which equals nothing, so the comparison fails
// instead of matching a zero by chance.
tagOV_MAPCOORDINATE Corner(const QJsonObject& info, const char* name)
{
    const QJsonArray xy = info["cornerCoordinates"].toObject()[name].toArray();
    return {xy.at(0).toDouble(std::nan("")), xy.at(1).toDouble(std::nan(""))};
}

}  // namespace

TEST(GeoInfoPeer, CornersAgreeWithGdalinfo)
{
    if (!HaveGdalAndImageMagick())
        OV_PEER_MISSING() << "GDAL or ImageMagick tools are not installed";
    TempFolder folder;
    const std::string plain = folder.File("plain.png");
    const std::string placed = folder.File("placed.tif");
    bool ok = false;
    RunCommand("convert -size 300x150 xc:gray " + ShellQuote(plain), &ok);
    ASSERT_TRUE(ok);
    // The outer edges span 300 by 150 units for 300 by 150 pixels, which makes each pixel exactly
    // one unit wide and high.
    RunCommand("gdal_translate -q -a_srs EPSG:32632 -a_ullr 500000 4500000 500300 4499850 " + ShellQuote(plain) + " " +
                   ShellQuote(placed),
        &ok);
    ASSERT_TRUE(ok);
    const QJsonObject info = GdalInfo(placed);
    ASSERT_EQ(info["size"].toArray().at(0).toInt(), 300);
    ASSERT_EQ(info["size"].toArray().at(1).toInt(), 150);

    // Pixel centres of an area-pixel image; gdalinfo names the outer corners.
    CGeoInfo g(nullptr);
    g.GetGeoProjection()->SetUnit(9001);
    // The centre of the first pixel lies half a pixel inside the outer corner: 500000 + 0.5 and
    // 4500000 - 0.5.
    g.upperLeftX = 500000.5;
    g.upperLeftY = 4499999.5;
    g.pixelWidth = 1;
    g.pixelHeight = 1;
    g.pixelKind = 0;
    // Derives the last pixel's centre from the first: 500000.5 + 299 * 1 = 500299.5 and 4499999.5
    // - 149 * 1 = 4499850.5.
    g.CheckLowerRight(300, 150);

    // Asking an image of kind 0 for kind 1 moves the position out by half a pixel, to 500000 and
    // 4500000. The unit asked for is the stored one, so no conversion rounds the numbers and exact
    // comparison holds.
    const tagOV_MAPCOORDINATE upperLeft = g.GetUpperLeftCenter(9001, 1);
    EXPECT_EQ(upperLeft.x, Corner(info, "upperLeft").x);
    EXPECT_EQ(upperLeft.y, Corner(info, "upperLeft").y);
    // Halfway between the two centres is also halfway between the outer edges: (500000.5 +
    // 500299.5) / 2 = 500150.
    const tagOV_MAPCOORDINATE centre = g.GetMiddleCenter(9001, 0);
    EXPECT_EQ(centre.x, Corner(info, "center").x);
    EXPECT_EQ(centre.y, Corner(info, "center").y);
    const tagOV_MAPCOORDINATE lowerRight = g.GetLowerRightCenter();
    EXPECT_EQ(lowerRight.x + 0.5, Corner(info, "lowerRight").x);
    EXPECT_EQ(lowerRight.y - 0.5, Corner(info, "lowerRight").y);

    // Back from the centres to the pixel size.
    g.pixelWidth = g.pixelHeight = 7;
    // The wrong size 7 has to be replaced by the distance between the corner centres over the
    // steps between them: (500299.5 - 500000.5) / 299 = 1.
    g.CheckMapinfo(300, 150);
    EXPECT_EQ(g.pixelWidth, 1.0);
    EXPECT_EQ(g.pixelHeight, 1.0);
    // With one pixel along an axis there are no steps between centres, so the division used above
    // has a zero divisor there. The results still have to be finite.
    for (const auto& size : {std::pair<long long, long long>{1, 150}, {300, 1}}) {
        CGeoInfo thin(nullptr);
        thin = g;
        thin.CheckMapinfo(size.first, size.second);
        for (double v : {thin.upperLeftX, thin.upperLeftY, thin.lowerRightX, thin.lowerRightY, thin.pixelWidth,
                 thin.pixelHeight})
            EXPECT_TRUE(std::isfinite(v)) << size.first << "x" << size.second;
    }
}

TEST(GeoInfoPeer, PrintResolutionAsGdalReadsIt)
{
    if (!HaveGdalAndImageMagick())
        OV_PEER_MISSING() << "GDAL or ImageMagick tools are not installed";
    // Both rows describe the same pixel: 2.54 cm / 254 and 1 cm / 100 are each 0.01 cm.
    struct Case {
        const char* density;
        const char* units;
    } const cases[] = {
        {"254", "PixelsPerInch"},
        {"100", "PixelsPerCentimeter"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder.File((std::string(c.units) + ".tif").c_str());
        bool ok = false;
        RunCommand(std::string("convert -size 100x50 xc:gray -density ") + c.density + " -units " + c.units + " " +
                       ShellQuote(path),
            &ok);
        ASSERT_TRUE(ok) << c.units;
        const QJsonObject info = GdalInfo(path);
        const QJsonObject tags = info["metadata"].toObject()[""].toObject();
        // TIFF resolution units: 2 inch, 3 centimetre; the georeference knows 1 as centimetre
        // and takes anything else as inch.
        const int tiffUnit = ov::ParseLeadingInt(tags["TIFFTAG_RESOLUTIONUNIT"].toString().toStdString());
        // Stops before the mapping below, where a unit other than 3 is passed on and would be read
        // as inch.
        ASSERT_TRUE(tiffUnit == 2 || tiffUnit == 3) << c.units;
        ov::GeoImageFacts facts;
        facts.resolutionUnit = tiffUnit == 3 ? 1 : tiffUnit;
        facts.xResolution = ov::ParseLeadingDouble(tags["TIFFTAG_XRESOLUTION"].toString().toStdString());
        facts.yResolution = ov::ParseLeadingDouble(tags["TIFFTAG_YRESOLUTION"].toString().toStdString());
        facts.width = info["size"].toArray().at(0).toInt();
        facts.height = info["size"].toArray().at(1).toInt();

        CGeoInfo g(nullptr);
        g.InitialGeoInfo(facts);
        EXPECT_EQ(g.GetGeoProjection()->GetUnit(), 10002) << c.units;
        EXPECT_DOUBLE_EQ(g.pixelWidth, 0.01) << c.units;
        EXPECT_DOUBLE_EQ(g.pixelHeight, 0.01) << c.units;
        // The position is that of the last pixel's centre, 99 steps right and 49 steps down: 99 *
        // 0.01 = 0.99 and -(49 * 0.01) = -0.49.
        EXPECT_DOUBLE_EQ(g.lowerRightX, 0.99) << c.units;
        EXPECT_DOUBLE_EQ(g.lowerRightY, -0.49) << c.units;
    }
}
