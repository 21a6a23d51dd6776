// The pseudocylindrical and world kinds against their peers: every kind beside its PROJ operator
// in process on a world lattice, on a sphere and on WGS 84; Mollweide near the poles and Robinson
// beside the proj program; and Eckert IV and VI, Mollweide and Robinson written into GDAL and
// run through GDAL's engine beside ours.

#include <gtest/gtest.h>

#include <ogr_spatialref.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "ProjHandle.h"
#include "WorldKindsSupport.h"
#include "geo/OgrConversion.h"
#include "RequirePeers.h"

namespace {

// One PROJ operation on geodetic radians and projected metres.
class ProjOperator : public ProjHandle {
public:
    using ProjHandle::ProjHandle;

    // Points in place: x and y in radians or metres; a point PROJ refuses becomes HUGE_VAL.
    void Run(std::vector<tagOV_POINT3DD>& points, PJ_DIRECTION direction) const
    {
        const size_t stride = sizeof(tagOV_POINT3DD);
        proj_trans_generic(m_op, direction, &points[0].x, stride, points.size(), &points[0].y, stride, points.size(),
                           nullptr, 0, 0, nullptr, 0, 0);
    }
};

bool Finite(const tagOV_POINT3DD& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The angle between two longitudes in radians, across the seam.
double LongitudeGap(double a, double b)
{
    return std::fabs(std::remainder(a - b, 2.0 * M_PI));
}

struct PeerDifferences {
    double forward = 0.0;            // metres
    double inverse = 0.0;            // radians, away from the poles' 5 degrees
    double inverseNearPoles = 0.0;   // radians, within 5 degrees of a pole
    double inverseOnGround = 0.0;    // metres on the sphere of radius a, from the lattice point
    int compared = 0;
    int refused = 0;                 // lattice points that PROJ refused
};

// Our managers between geodetic degrees and the kind against PROJ: forward on the lattice, and
// inverse at PROJ's own projected points.
PeerDifferences CompareWithProj(const WorldKind& k, const Earth& earth, const std::string& earthParameters)
{
    PeerDifferences d;
    ProjOperator proj(k.proj + " " + earthParameters);
    EXPECT_TRUE(proj.Valid()) << k.proj;
    if (!proj.Valid())
        return d;
    auto geodetic = MakeGeodetic(earth);
    auto system = MakeWorldKind(k, earth);
    auto forward = MakeManager(*geodetic, *system);
    auto inverse = MakeManager(*system, *geodetic);
    EXPECT_NE(forward, nullptr);
    if (!forward || !inverse)
        return d;

    const std::vector<tagOV_POINT3DD> lattice = WorldLattice(k);
    std::vector<tagOV_POINT3DD> expected = lattice;
    for (tagOV_POINT3DD& p : expected) {
        p.x *= kDeg;
        p.y *= kDeg;
    }
    proj.Run(expected, PJ_FWD);
    std::vector<tagOV_POINT3DD> ours = lattice;
    EXPECT_EQ(forward->Transform(ours.data(), static_cast<int>(ours.size())), 1);

    std::vector<tagOV_POINT3DD> back = expected;
    EXPECT_EQ(inverse->Transform(back.data(), static_cast<int>(back.size())), 1);
    std::vector<tagOV_POINT3DD> projBack = expected;
    proj.Run(projBack, PJ_INV);

    for (size_t i = 0; i < lattice.size(); ++i) {
        if (!Finite(expected[i]) || !Finite(projBack[i])) {
            ++d.refused;
            continue;
        }
        ++d.compared;
        const double gap = std::hypot(ours[i].x - expected[i].x, ours[i].y - expected[i].y);
        d.forward = std::max(d.forward, std::isnan(gap) ? HUGE_VAL : gap);
        const double lonGap = LongitudeGap(back[i].x * kDeg, projBack[i].x);
        const double latGap = std::fabs(back[i].y * kDeg - projBack[i].y);
        double inverseGap = std::max(lonGap, latGap);
        if (std::isnan(inverseGap))
            inverseGap = HUGE_VAL;
        double& bucket = std::fabs(lattice[i].y) > 85.0 ? d.inverseNearPoles : d.inverse;
        bucket = std::max(bucket, inverseGap);
        const double lonMiss = LongitudeGap(back[i].x * kDeg, lattice[i].x * kDeg);
        const double latMiss = std::fabs(back[i].y - lattice[i].y) * kDeg;
        const double ground = kWgs84A * std::hypot(lonMiss * std::cos(lattice[i].y * kDeg), latMiss);
        d.inverseOnGround = std::max(d.inverseOnGround, std::isnan(ground) ? HUGE_VAL : ground);
    }
    return d;
}

}  // namespace

TEST(WorldKindsPeer, EveryKindAgainstItsProjOperator)
{
    struct EarthRow {
        const char* what;
        Earth earth;
        const char* proj;
    };
    const EarthRow earths[] = {
        {"sphere of WGS 84's a", Sphere(kWgs84A), "+R=6378137"},
        {"WGS 84", Earth(), "+ellps=WGS84"},
    };
    for (const EarthRow& e : earths) {
        for (const WorldKind& k : WorldKinds()) {
            SCOPED_TRACE(std::string(k.name) + " on " + e.what);
            const PeerDifferences d = CompareWithProj(k, e.earth, e.proj);
            EXPECT_GT(d.compared, 2000);
            EXPECT_EQ(d.refused, 0);
            if (k.kind == 69) {
                // PROJ keeps Robinson's table in single precision: 2 m both ways. Its own inverse
                // misses its forward by up to 2.05 m next to the nodes (40 degrees, for one),
                // so ours is held to the lattice point that PROJ projected.
                EXPECT_LE(d.forward, 2.0);
                EXPECT_LE(d.inverseOnGround, 2.0);
                continue;
            }
            EXPECT_LE(d.forward, 1e-3);
            EXPECT_LE(d.inverse, 1e-10);
            // Van der Grinten's cubic is ill-conditioned near the poles.
            EXPECT_LE(d.inverseNearPoles, k.kind == 87 ? 1e-7 : 1e-10);
        }
    }
}

TEST(WorldKindsPeer, MollweideNearThePoleMatchesProj)
{
    // The parallels near the pole keep their length: 807 km either side at 89.5 degrees.
    auto geodetic = MakeGeodetic(Sphere(kWgs84A));
    auto moll = MakeProjected(48, {0.0, 0.0, 0.0}, Sphere(kWgs84A));
    auto m = MakeManager(*geodetic, *moll);
    EXPECT_NEAR(TransformOne(*m, 180.0, 89.5).x, 807438.545, 1e-3);

    ProjOperator proj("+proj=moll +R=6378137");
    std::vector<tagOV_POINT3DD> points;
    for (double lat : {60.0, 85.0, 89.0, 89.15, 89.5, 89.9, 89.99, 89.999, 89.9999, 89.99999, 89.999999}) {
        for (double lon : {-179.9, -91.0, 1.0, 45.0, 179.0})
            points.push_back({lon, lat, 0.0});
        points.push_back({180.0, -lat, 0.0});
    }
    std::vector<tagOV_POINT3DD> expected = points;
    for (tagOV_POINT3DD& p : expected) {
        p.x *= kDeg;
        p.y *= kDeg;
    }
    proj.Run(expected, PJ_FWD);
    std::vector<tagOV_POINT3DD> ours = points;
    ASSERT_EQ(m->Transform(ours.data(), static_cast<int>(ours.size())), 1);
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(ours[i].x, expected[i].x, 1e-3) << points[i].x << " " << points[i].y;
        EXPECT_NEAR(ours[i].y, expected[i].y, 1e-3) << points[i].x << " " << points[i].y;
    }

    // The proj program agrees at 89.5 degrees.
    if (HaveTool("proj")) {
        const std::string out = RunCommand("echo '180 89.5' | proj -f %.6f +proj=moll +R=6378137");
        double x = 0.0;
        double y = 0.0;
        ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf", &x, &y), 2) << out;
        EXPECT_NEAR(x, 807438.545, 1e-3);
        EXPECT_NEAR(TransformOne(*m, 180.0, 89.5).y, y, 1e-3);
    }
}

TEST(WorldKindsPeer, RobinsonAgainstTheProjProgram)
{
    if (!HaveTool("proj") || !HaveTool("invproj"))
        OV_PEER_MISSING() << "proj is not installed";
    auto geodetic = MakeGeodetic(Sphere(kWgs84A));
    auto robin = MakeProjected(69, {0.0}, Sphere(kWgs84A));
    auto forward = MakeManager(*geodetic, *robin);
    auto inverse = MakeManager(*robin, *geodetic);

    // 40 degrees lies on the published node: PROJ keeps 0.4958 (in single precision).
    const std::string out = RunCommand("printf '0 40\\n100 -37.5\\n' | proj -f %.6f +proj=robin +R=6378137");
    std::istringstream lines(out);
    const double input[2][2] = {{0.0, 40.0}, {100.0, -37.5}};
    for (const auto& in : input) {
        double x = 0.0;
        double y = 0.0;
        ASSERT_TRUE(lines >> x >> y) << out;
        const tagOV_POINT3DD ours = TransformOne(*forward, in[0], in[1]);
        EXPECT_NEAR(ours.x, x, 2.0) << in[1];
        EXPECT_NEAR(ours.y, y, 2.0) << in[1];
    }

    // Below the map's bottom edge PROJ prints '*', and we refuse the point too.
    const std::string refused = RunCommand("echo '0 -8929391.8' | invproj -f %.6f +proj=robin +R=6378137");
    EXPECT_NE(refused.find('*'), std::string::npos) << refused;
    const tagOV_POINT3DD below = TransformOne(*inverse, 0.0, -1.4 * kWgs84A);
    EXPECT_EQ(below.x, HUGE_VAL);
    EXPECT_EQ(below.y, HUGE_VAL);
}

namespace {

OGRSpatialReference GeographicWgs84()
{
    OGRSpatialReference wgs;
    wgs.importFromEPSG(4326);
    wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return wgs;
}

}  // namespace

TEST(WorldKindsPeer, BothEnginesThroughGdal)
{
    struct Row {
        int kind;
        std::vector<double> params;
        const char* fragment;
        double tolerance;   // metres
    };
    const Row rows[] = {
        {20, {12.5, 1000.0, -2000.0}, "+proj=eck4 ", 1e-3},
        {29, {12.5}, "+proj=eck6 ", 1e-3},
        {48, {12.5, 1000.0, -2000.0}, "+proj=moll ", 1e-3},
        // PROJ keeps Robinson's table in single precision.
        {69, {12.5}, "+proj=robin ", 2.0},
    };
    OGRSpatialReference wgs = GeographicWgs84();
    auto geodetic = MakeGeodetic();
    for (const Row& row : rows) {
        SCOPED_TRACE("kind " + std::to_string(row.kind));
        auto g = MakeProjected(row.kind, row.params);
        g->GetGeoProjection()->SetName("test");
        OGRSpatialReference srs;
        ConvertGeoProjectionToOGR(g->GetGeoProjection(), &srs);
        char* text = nullptr;
        srs.exportToProj4(&text);
        const std::string proj4 = text ? text : "";
        CPLFree(text);
        EXPECT_NE(proj4.find(row.fragment), std::string::npos) << proj4;
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        std::unique_ptr<OGRCoordinateTransformation> toGdal(OGRCreateCoordinateTransformation(&wgs, &srs));
        std::unique_ptr<OGRCoordinateTransformation> fromGdal(OGRCreateCoordinateTransformation(&srs, &wgs));
        ASSERT_NE(toGdal, nullptr);
        ASSERT_NE(fromGdal, nullptr);
        auto forward = MakeManager(*geodetic, *g);
        auto inverse = MakeManager(*g, *geodetic);

        std::vector<double> lon;
        std::vector<double> lat;
        for (int i = 0; i < 10; ++i) {
            for (int j = 0; j < 10; ++j) {
                lon.push_back(12.5 - 170.0 + 340.0 * i / 9.0);
                lat.push_back(-80.0 + 160.0 * j / 9.0);
            }
        }
        std::vector<double> x = lon;
        std::vector<double> y = lat;
        ASSERT_TRUE(toGdal->Transform(static_cast<int>(x.size()), x.data(), y.data()));
        std::vector<double> backLon = x;
        std::vector<double> backLat = y;
        ASSERT_TRUE(fromGdal->Transform(static_cast<int>(backLon.size()), backLon.data(), backLat.data()));
        for (size_t i = 0; i < lon.size(); ++i) {
            const tagOV_POINT3DD ours = TransformOne(*forward, lon[i], lat[i]);
            EXPECT_NEAR(ours.x, x[i], row.tolerance) << lon[i] << " " << lat[i];
            EXPECT_NEAR(ours.y, y[i], row.tolerance) << lon[i] << " " << lat[i];
            // Back from GDAL's projected point, in degrees: the tolerance on the ground.
            const tagOV_POINT3DD back = TransformOne(*inverse, x[i], y[i]);
            const double toMetres = kDeg * kWgs84A;
            EXPECT_NEAR(std::remainder(back.x - backLon[i], 360.0) * toMetres * std::cos(lat[i] * kDeg), 0.0,
                        row.tolerance)
                << lon[i] << " " << lat[i];
            EXPECT_NEAR((back.y - backLat[i]) * toMetres, 0.0, row.tolerance) << lon[i] << " " << lat[i];
        }
    }
}
