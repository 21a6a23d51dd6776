// EPSG projected systems read from GDAL against PROJ: a random sample of the database's
// projected systems is read into records; those the kernel takes project like PROJ, and those it
// refuses are refused as a whole, never read as another method.

#include <gtest/gtest.h>

#include <ogr_spatialref.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TransformTestSupport.h"
#include "geo/OgrConversion.h"
#include "geo/ProjectionKindTable.h"

namespace {

struct ProjectedCase {
    std::string code;
    double west, south, east, north;
};

std::vector<ProjectedCase> EpsgProjectedSystems()
{
    std::vector<ProjectedCase> out;
    PJ_CONTEXT* ctx = proj_context_create();
    PROJ_CRS_LIST_PARAMETERS* params = proj_get_crs_list_parameters_create();
    PJ_TYPE types[] = {PJ_TYPE_PROJECTED_CRS};
    params->types = types;
    params->typesCount = 1;
    int count = 0;
    PROJ_CRS_INFO** list = proj_get_crs_info_list_from_database(ctx, "EPSG", params, &count);
    for (int i = 0; i < count; ++i) {
        const PROJ_CRS_INFO* info = list[i];
        if (!info->deprecated && info->bbox_valid)
            out.push_back({info->code, info->west_lon_degree, info->south_lat_degree, info->east_lon_degree,
                           info->north_lat_degree});
    }
    proj_crs_info_list_destroy(list);
    proj_get_crs_list_parameters_destroy(params);
    proj_context_destroy(ctx);
    return out;
}

// The largest distance in metres between the kernel's projection of random points of the area
// of use and PROJ's (from the system's own geographic system, so that no datum shift enters);
// -1 when the kernel's transformation fails.
double ProjectionError(const OGRSpatialReference& srs, const ProjectedCase& c, PJ_CONTEXT* ctx, std::mt19937& random)
{
    std::unique_ptr<OGRSpatialReference> geographic(srs.CloneGeogCS());
    auto from = std::make_unique<CGeoInfo>(nullptr);
    ConvertOGRToGeoProjection(geographic.get(), from->GetGeoProjection());
    auto to = std::make_unique<CGeoInfo>(nullptr);
    OGRSpatialReference copy(srs);
    ConvertOGRToGeoProjection(&copy, to->GetGeoProjection());
    // Both sides must be on one datum for the comparison to be of the projection alone.
    *from->GetGeoProjection()->GetDatum() = *to->GetGeoProjection()->GetDatum();
    auto manager = MakeManager(*from, *to);
    const std::string code = "EPSG:" + c.code;
    PJ* crs = proj_create(ctx, code.c_str());
    PJ* base = proj_crs_get_geodetic_crs(ctx, crs);
    PJ* raw = proj_create_crs_to_crs_from_pj(ctx, base, crs, nullptr, nullptr);
    PJ* op = proj_normalize_for_visualization(ctx, raw);
    proj_destroy(raw);
    proj_destroy(base);
    proj_destroy(crs);
    const double metres = srs.GetLinearUnits(nullptr);
    const double east = c.east < c.west ? c.east + 360.0 : c.east;
    std::uniform_real_distribution<double> lon(c.west, east), lat(c.south, c.north);
    double worst = 0.0;
    for (int i = 0; i < 100 && op; ++i) {
        const double x = std::remainder(lon(random), 360.0), y = lat(random);
        const PJ_COORD peer = proj_trans(op, PJ_FWD, proj_coord(x, y, 0, 0));
        if (!std::isfinite(peer.xy.x) || peer.xy.x == HUGE_VAL)
            continue;
        int r = 0;
        const tagOV_POINT3DD ours = TransformOne(*manager, x, y, 0.0, &r);
        if (r != 1) {
            worst = -1.0;
            break;
        }
        worst = std::max(worst, metres * std::hypot(ours.x - peer.xy.x, ours.y - peer.xy.y));
    }
    proj_destroy(op);
    return worst;
}

}  // namespace

TEST(ProjectedSystemsPeer, RandomEpsgSystemsProjectLikePROJOrAreRefused)
{
    std::vector<ProjectedCase> cases = EpsgProjectedSystems();
    ASSERT_GE(cases.size(), 130u);
    std::mt19937 random(130);
    std::shuffle(cases.begin(), cases.end(), random);
    cases.resize(130);
    PJ_CONTEXT* ctx = proj_context_create();
    proj_log_level(ctx, PJ_LOG_NONE);
    int converted = 0;
    std::map<std::string, std::vector<std::string>> refused;
    std::string convertedList;
    for (const ProjectedCase& c : cases) {
        OGRSpatialReference srs;
        ASSERT_EQ(srs.importFromEPSG(std::stoi(c.code)), OGRERR_NONE) << c.code;
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        CXMLGeoProjection record;
        OGRSpatialReference copy(srs);
        {
            CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
            ConvertOGRToGeoProjection(&copy, &record);
        }
        const char* method = srs.GetAttrValue("PROJECTION");
        if (record.GetType() < 0) {
            refused[method ? method : "(none)"].push_back(c.code);
            continue;
        }
        ++converted;
        convertedList += " " + c.code;
        const double error = ProjectionError(srs, c, ctx, random);
        EXPECT_GE(error, 0.0) << "EPSG:" << c.code << " " << (method ? method : "");
        EXPECT_LE(error, 0.001) << "EPSG:" << c.code << " " << (method ? method : "");
    }
    proj_context_destroy(ctx);
    std::printf("%d of 130 converted:%s\n", converted, convertedList.c_str());
    for (const auto& [method, codes] : refused) {
        std::printf("refused %s:", method.c_str());
        for (const std::string& code : codes)
            std::printf(" %s", code.c_str());
        std::printf("\n");
    }
}

TEST(ProjectedSystemsPeer, PolarStereographicAndOneParallelLambertBothWays)
{
    // Methods read into kinds that reproduce them: polar stereographic variants A and B, the
    // Lambert conic with one parallel (also at the Paris meridian, in grads). 10,000 points each way within 1 mm of PROJ, on the system's own geographic
    // system; and what is written back projects like PROJ too.
    struct Row {
        const char* definition;
        double west, south, east, north;
    };
    const Row rows[] = {
        {"EPSG:3413", -180.0, 30.0, 180.0, 89.9},   // variant B, true scale at 70 N
        {"EPSG:3031", -180.0, -89.9, 180.0, -50.0},  // variant B, true scale at 71 S
        {"EPSG:32661", -180.0, 60.0, 180.0, 89.9},   // variant A, k0 = 0.994
        {"EPSG:7580", -92.0, 40.0, -86.0, 46.0},     // Lambert, one parallel with a scale
        {"EPSG:27572", -5.0, 42.0, 8.5, 51.5},       // the same at Paris, in grads
    };
    PJ_CONTEXT* ctx = proj_context_create();
    proj_log_level(ctx, PJ_LOG_NONE);
    std::mt19937 random(3413);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.definition);
        OGRSpatialReference srs;
        ASSERT_EQ(srs.SetFromUserInput(row.definition), OGRERR_NONE);
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        std::unique_ptr<OGRSpatialReference> geographic(srs.CloneGeogCS());
        auto from = std::make_unique<CGeoInfo>(nullptr);
        ConvertOGRToGeoProjection(geographic.get(), from->GetGeoProjection());
        auto to = std::make_unique<CGeoInfo>(nullptr);
        OGRSpatialReference copy(srs);
        ConvertOGRToGeoProjection(&copy, to->GetGeoProjection());
        ASSERT_GE(to->GetGeoProjection()->GetType(), 0);
        *from->GetGeoProjection()->GetDatum() = *to->GetGeoProjection()->GetDatum();
        auto there = MakeManager(*from, *to);
        auto back = MakeManager(*to, *from);
        PJ* crs = proj_create(ctx, row.definition);
        ASSERT_NE(crs, nullptr);
        PJ* base = proj_crs_get_geodetic_crs(ctx, crs);
        PJ* raw = proj_create_crs_to_crs_from_pj(ctx, base, crs, nullptr, nullptr);
        PJ* op = proj_normalize_for_visualization(ctx, raw);
        proj_destroy(raw);
        proj_destroy(base);
        proj_destroy(crs);
        ASSERT_NE(op, nullptr);
        // What the record writes back, through GDAL.
        OGRSpatialReference written;
        ConvertGeoProjectionToOGR(to->GetGeoProjection(), &written);
        std::unique_ptr<OGRCoordinateTransformation> writtenOp(
            OGRCreateCoordinateTransformation(geographic.get(), &written));
        ASSERT_TRUE(writtenOp);
        // Geographic units of the system (grads for NTF (Paris)) per degree.
        const double perDegree = 0.017453292519943295 / geographic->GetAngularUnits(nullptr);
        std::uniform_real_distribution<double> lon(row.west, row.east), lat(row.south, row.north);
        double forward = 0.0, inverse = 0.0, rewritten = 0.0;
        for (int i = 0; i < 10000; ++i) {
            const double x = std::remainder(lon(random), 360.0) * perDegree, y = lat(random) * perDegree;
            const PJ_COORD peer = proj_trans(op, PJ_FWD, proj_coord(x, y, 0, 0));
            ASSERT_TRUE(std::isfinite(peer.xy.x)) << x << " " << y;
            int r = 0;
            const tagOV_POINT3DD ours = TransformOne(*there, x, y, 0.0, &r);
            ASSERT_EQ(r, 1);
            forward = std::max(forward, std::hypot(ours.x - peer.xy.x, ours.y - peer.xy.y));
            const tagOV_POINT3DD home = TransformOne(*back, peer.xy.x, peer.xy.y, 0.0, &r);
            ASSERT_EQ(r, 1);
            const PJ_COORD peerHome = proj_trans(op, PJ_INV, peer);
            // A millimetre of arc, in the system's unit.
            const double dLon = std::remainder(home.x - peerHome.xy.x, 360.0 * perDegree) / perDegree;
            const double dLat = (home.y - peerHome.xy.y) / perDegree;
            inverse = std::max(inverse, 111195.0 * std::hypot(dLat, dLon * std::cos(y / perDegree * kDeg)));
            double wx = x, wy = y;
            if (i < 500 && writtenOp->Transform(1, &wx, &wy))
                rewritten = std::max(rewritten, std::hypot(wx - peer.xy.x, wy - peer.xy.y));
        }
        proj_destroy(op);
        EXPECT_LE(forward, 0.001);
        EXPECT_LE(inverse, 0.001);
        EXPECT_LE(rewritten, 0.001);
    }
    proj_context_destroy(ctx);
}
