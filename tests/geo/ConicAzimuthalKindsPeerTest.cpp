// The conic, polyconic, azimuthal, Bonne, Cassini and sinusoidal kinds against PROJ's operators
// in process, against the proj program where a behaviour was mended, and against GDAL's engine
// on the definitions that ConvertGeoProjectionToOGR writes for them.

#include <gtest/gtest.h>

#include <ogr_spatialref.h>
#include <proj.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "ProjHandle.h"
#include "TransformTestSupport.h"
#include "geo/OgrConversion.h"
#include "geo/Transformer.h"
#include "RequirePeers.h"

namespace {

// One PROJ operation on geodetic radians and projected metres.
class ConicProjOperation : public ProjHandle {
public:
    using ProjHandle::ProjHandle;

    // False where PROJ refuses the point.
    bool Forward(double lonDeg, double latDeg, double& x, double& y) const
    {
        const PJ_COORD c = proj_trans(m_op, PJ_FWD, proj_coord(lonDeg * kDeg, latDeg * kDeg, 0, 0));
        x = c.xy.x;
        y = c.xy.y;
        return std::isfinite(x) && std::isfinite(y) && x != HUGE_VAL;
    }
    bool Inverse(double x, double y, double& lonDeg, double& latDeg) const
    {
        const PJ_COORD c = proj_trans(m_op, PJ_INV, proj_coord(x, y, 0, 0));
        lonDeg = c.lp.lam / kDeg;
        latDeg = c.lp.phi / kDeg;
        return std::isfinite(lonDeg) && std::isfinite(latDeg) && c.lp.lam != HUGE_VAL;
    }
};

// Longitudes and latitudes from the first to the last value in steps, degrees.
struct ConicLattice {
    double lon0, lon1, lat0, lat1, step;
};

std::vector<tagOV_POINT3DD> Points(const ConicLattice& l)
{
    std::vector<tagOV_POINT3DD> points;
    const int nLon = static_cast<int>(std::lround((l.lon1 - l.lon0) / l.step));
    const int nLat = static_cast<int>(std::lround((l.lat1 - l.lat0) / l.step));
    for (int i = 0; i <= nLon; ++i) {
        for (int j = 0; j <= nLat; ++j)
            points.push_back({l.lon0 + i * l.step, l.lat0 + j * l.step, 0.0});
    }
    return points;
}

// The angle between two geodetic points, radians; infinite when either is not a number.
double AngleBetween(double lon1, double lat1, double lon2, double lat2)
{
    if (!std::isfinite(lon1) || !std::isfinite(lat1) || !std::isfinite(lon2) || !std::isfinite(lat2))
        return INFINITY;
    const double dLon = std::remainder(lon1 - lon2, 360.0) * kDeg;
    return std::max(std::fabs(lat1 - lat2) * kDeg, std::fabs(dLon) * std::cos(lat2 * kDeg));
}

double Distance(double x1, double y1, double x2, double y2)
{
    const double d = std::hypot(x1 - x2, y1 - y2);
    return std::isnan(d) ? INFINITY : d;
}

// Great-circle distance on the sphere of radius a, metres; for choosing points near a centre.
double GroundDistance(double lon1, double lat1, double lon2, double lat2)
{
    const double c = std::sin(lat1 * kDeg) * std::sin(lat2 * kDeg) +
                     std::cos(lat1 * kDeg) * std::cos(lat2 * kDeg) * std::cos((lon1 - lon2) * kDeg);
    return kWgs84A * std::acos(std::min(1.0, std::max(-1.0, c)));
}

struct Outcome {
    double forward = 0.0;   // metres
    double inverse = 0.0;   // radians
    int forwardPoints = 0;
    int inversePoints = 0;
    int refusals = 0;         // points that PROJ refuses forward
    int refusalsMissed = 0;   // of those, points we give a position
    int spuriousFailures = 0;   // points PROJ answers where we give HUGE_VAL
};

struct Centre {
    double lon = 0.0, lat = 0.0, maxDistance = 0.0;   // metres; 0: every point
};

// Our forward from geodetic degrees against PROJ's on every lattice point PROJ answers, and our
// inverse of PROJ's projected points against PROJ's inverse where PROJ answers that too.
Outcome Compare(int kind, const std::vector<double>& params, const Earth& earth, const ConicProjOperation& proj,
                const std::vector<tagOV_POINT3DD>& lattice, const Centre& centre = {})
{
    auto geodetic = MakeGeodetic(earth);
    auto system = MakeProjected(kind, params, earth);
    auto forward = MakeManager(*geodetic, *system);
    auto inverse = MakeManager(*system, *geodetic);
    Outcome o;
    std::vector<tagOV_POINT3DD> input, ours, expected;
    for (const tagOV_POINT3DD& p : lattice) {
        if (centre.maxDistance > 0.0 && GroundDistance(p.x, p.y, centre.lon, centre.lat) > centre.maxDistance)
            continue;
        input.push_back(p);
    }
    ours = input;
    EXPECT_EQ(forward->Transform(ours.data(), static_cast<int>(ours.size())), 1);
    std::vector<tagOV_POINT3DD> projected;   // PROJ's points, for the inverse
    for (size_t i = 0; i < input.size(); ++i) {
        double x = 0.0, y = 0.0;
        const bool answered = proj.Forward(input[i].x, input[i].y, x, y);
        const bool failed = ours[i].x == HUGE_VAL && ours[i].y == HUGE_VAL;
        if (!answered) {
            ++o.refusals;
            if (!failed)
                ++o.refusalsMissed;
            continue;
        }
        if (failed)
            ++o.spuriousFailures;
        o.forward = std::max(o.forward, Distance(ours[i].x, ours[i].y, x, y));
        ++o.forwardPoints;
        projected.push_back({x, y, 0.0});
    }
    std::vector<tagOV_POINT3DD> back = projected;
    EXPECT_EQ(inverse->Transform(back.data(), static_cast<int>(back.size())), 1);
    for (size_t i = 0; i < projected.size(); ++i) {
        double lon = 0.0, lat = 0.0;
        if (!proj.Inverse(projected[i].x, projected[i].y, lon, lat))
            continue;
        o.inverse = std::max(o.inverse, AngleBetween(back[i].x, back[i].y, lon, lat));
        ++o.inversePoints;
    }
    return o;
}

std::string Degrees(double radians)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.17g", radians / kDeg);
    return text;
}

const Earth kPeerSphere = Sphere(kWgs84A);

}  // namespace

TEST(ConicAzimuthalKindsPeer, EveryKindAgainstItsProjOperator)
{
    struct Row {
        const char* what;
        int kind;
        std::vector<double> params;
        std::string proj;   // without the earth
        ConicLattice lattice;
        bool ellipsoidToo;  // the kind has ellipsoidal formulas: also on WGS 84
        double inverseTolerance = 1e-10;
        bool projInverts = true;   // PROJ 9.1 cannot invert southern Bonne projections
    };
    const ConicLattice world{-172.5, 172.5, -85.0, 85.0, 5.0};
    const std::string sp1 = Degrees(0.5);
    const std::string sp2 = Degrees(1.0);
    const std::string simple = " +lat_1=" + sp1 + " +lat_2=" + sp2 + " +lat_0=40 +lon_0=10";
    const std::vector<double> simpleParams{0.5, 1.0, 10.0, 40.0, 1000.0, 2000.0};
    const std::string falseOrigin = " +x_0=1000 +y_0=2000";
    const std::vector<Row> rows = {
        {"Albers", 4, {20, 60, -96, 40, 1000, 2000}, "+proj=aea +lat_1=20 +lat_2=60 +lat_0=40 +lon_0=-96" + falseOrigin,
         {-170, 0, -60, 85, 5}, true},
        {"Lambert equal-area conic, north", 5, {0, 30, 10, 40, 1000, 2000},
         "+proj=leac +lat_1=30 +lat_0=40 +lon_0=10" + falseOrigin, {-165, 185, -80, 85, 5}, true},
        {"Lambert equal-area conic, south", 5, {1, -30, 10, -40, 1000, 2000},
         "+proj=leac +south +lat_1=-30 +lat_0=-40 +lon_0=10" + falseOrigin, {-165, 185, -85, 80, 5}, true},
        {"azimuthal equidistant, oblique", 6, {10, 45, 1000, 2000}, "+proj=aeqd +lat_0=45 +lon_0=10" + falseOrigin,
         world, false},
        {"azimuthal equidistant, equatorial", 6, {10, 0, 1000, 2000}, "+proj=aeqd +lat_0=0 +lon_0=10" + falseOrigin,
         world, false},
        {"azimuthal equidistant, north polar", 6, {10, 90, 1000, 2000}, "+proj=aeqd +lat_0=90 +lon_0=10" + falseOrigin,
         {-175, 175, -80, 90, 5}, true},
        {"azimuthal equidistant, south polar", 6, {10, -90, 1000, 2000},
         "+proj=aeqd +lat_0=-90 +lon_0=10" + falseOrigin, {-175, 175, -90, 80, 5}, true},
        {"bipolar conic, no skew", 7, {1, -90, 1000, 2000}, "+proj=bipc +ns +lon_0=-90" + falseOrigin,
         {-170, -30, -55, 75, 5}, false},
        {"bipolar conic", 7, {0, -90, 1000, 2000}, "+proj=bipc +lon_0=-90" + falseOrigin, {-170, -30, -55, 75, 5},
         false},
        {"Bonne 40N", 8, {40, 10, 1000, 2000}, "+proj=bonne +lat_1=40 +lon_0=10" + falseOrigin, world, true},
        {"Bonne 40S", 8, {-40, 10, 1000, 2000}, "+proj=bonne +lat_1=-40 +lon_0=10" + falseOrigin, world, true, 1e-10,
         false},
        {"Bonne 10S", 8, {-10, 10, 1000, 2000}, "+proj=bonne +lat_1=-10 +lon_0=10" + falseOrigin, world, true, 1e-10,
         false},
        // The ellipsoidal inverse is the series of the working manual: a millimetre within a
        // degree of the central meridian (the wider lattice is in the mended-behaviour test).
        {"Cassini", 9, {10, 30, 1000, 2000}, "+proj=cass +lat_0=30 +lon_0=10" + falseOrigin, {9, 11, 0, 70, 0.5},
         true, 1e-3 / kWgs84A},
        {"equidistant conic", 23, {20, 60, 10, 40, 1000, 2000},
         "+proj=eqdc +lat_1=20 +lat_2=60 +lat_0=40 +lon_0=10" + falseOrigin, {-165, 185, -80, 85, 5}, true},
        {"Lambert conformal conic", 36, {33, 45, -96, 23, 1000, 2000, 0.9999},
         "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=23 +lon_0=-96 +k_0=0.9999" + falseOrigin, {-175, -15, -60, 85, 5}, true},
        {"Tissot", 70, simpleParams, "+proj=tissot" + simple + falseOrigin, {-165, 185, -80, 85, 5}, false},
        {"Murdoch I", 71, simpleParams, "+proj=murd1" + simple + falseOrigin, {-165, 185, -80, 85, 5}, false},
        // Murdoch II's map ends 90 degrees from its mean parallel sigma.
        {"Murdoch II", 72, simpleParams, "+proj=murd2" + simple + falseOrigin, {-165, 185, -45, 85, 5}, false},
        {"Murdoch III", 73, simpleParams, "+proj=murd3" + simple + falseOrigin, {-165, 185, -80, 85, 5}, false},
        {"Euler", 74, simpleParams, "+proj=euler" + simple + falseOrigin, {-165, 185, -80, 85, 5}, false},
        {"Vitkovsky I", 75, simpleParams, "+proj=vitk1" + simple + falseOrigin, {-165, 185, -80, 85, 5}, false},
        {"southern Murdoch II", 72, {-0.5, -1.0, 10, -40, 1000, 2000},
         "+proj=murd2 +lat_1=" + Degrees(-0.5) + " +lat_2=" + Degrees(-1.0) + " +lat_0=-40 +lon_0=10" + falseOrigin,
         {-165, 185, -85, 45, 5}, false},
        {"gnomonic, oblique", 31, {10, 45, 1000, 2000}, "+proj=gnom +lat_0=45 +lon_0=10" + falseOrigin, world, false},
        {"gnomonic, equatorial", 31, {10, 0, 1000, 2000}, "+proj=gnom +lat_0=0 +lon_0=10" + falseOrigin, world, false},
        {"gnomonic, north polar", 31, {10, 90, 1000, 2000}, "+proj=gnom +lat_0=90 +lon_0=10" + falseOrigin, world,
         false},
        {"gnomonic, south polar", 31, {10, -90, 1000, 2000}, "+proj=gnom +lat_0=-90 +lon_0=10" + falseOrigin, world,
         false},
        {"Lambert azimuthal, oblique", 35, {10, 45, 1000, 2000}, "+proj=laea +lat_0=45 +lon_0=10" + falseOrigin, world,
         true},
        {"Lambert azimuthal, equatorial", 35, {10, 0, 1000, 2000}, "+proj=laea +lat_0=0 +lon_0=10" + falseOrigin,
         world, true},
        {"Lambert azimuthal, north polar", 35, {10, 90, 1000, 2000}, "+proj=laea +lat_0=90 +lon_0=10" + falseOrigin,
         {-175, 175, -85, 90, 5}, true},
        {"Lambert azimuthal, south polar", 35, {10, -90, 1000, 2000}, "+proj=laea +lat_0=-90 +lon_0=10" + falseOrigin,
         {-175, 175, -90, 85, 5}, true},
        {"world polyconic", 33, {30, 50, 10, 1000, 2000}, "+proj=imw_p +lat_1=30 +lat_2=50 +lon_0=10" + falseOrigin,
         {4, 16, 28, 52, 0.5}, true},
        {"world polyconic from the equator", 33, {0, 4, 10, 1000, 2000},
         "+proj=imw_p +lat_1=0 +lat_2=4 +lon_0=10" + falseOrigin, {4, 16, -2, 6, 0.5}, true},
        {"polyconic", 59, {10, 30, 1000, 2000}, "+proj=poly +lat_0=30 +lon_0=10" + falseOrigin, {-30, 50, -80, 80, 5},
         true},
        {"sinusoidal", 28, {10}, "+proj=sinu +lon_0=10", {-165, 185, -85, 85, 5}, true},
    };
    for (const Row& row : rows) {
        for (bool ellipsoid : {false, true}) {
            if (ellipsoid && !row.ellipsoidToo)
                continue;
            const std::string definition = row.proj + (ellipsoid ? " +ellps=WGS84" : " +R=6378137");
            SCOPED_TRACE(std::string(row.what) + ": " + definition);
            ConicProjOperation proj(definition);
            ASSERT_TRUE(proj.Valid());
            const Outcome o = Compare(row.kind, row.params, ellipsoid ? Earth() : kPeerSphere, proj, Points(row.lattice));
            EXPECT_GT(o.forwardPoints, 0);
            EXPECT_LE(o.forward, 1e-3);
            EXPECT_EQ(o.spuriousFailures, 0);
            EXPECT_LE(o.inverse, row.inverseTolerance);
            EXPECT_EQ(o.inversePoints > 0, row.projInverts);
            // The gnomonic gives no point wherever PROJ refuses one.
            if (row.kind == 31) {
                EXPECT_GT(o.refusals, 0);
                EXPECT_EQ(o.refusalsMissed, 0);
            }
        }
    }
}

TEST(ConicAzimuthalKindsPeer, EllipsoidalAzimuthalEquidistantNearItsCentre)
{
    // PROJ follows the geodesic; the kind follows the series of the working manual, which
    // keeps to a millimetre within 50 km of the centre.
    // The equatorial aspect drifts a little sooner along the diagonals: 1 mm at 40 km.
    struct Aspect {
        double lat0;
        double radius;   // metres
        const char* proj;
    };
    for (const Aspect& a : {Aspect{45.0, 50e3, "+proj=aeqd +lat_0=45 +lon_0=10 +ellps=WGS84"},
                            Aspect{0.0, 40e3, "+proj=aeqd +lat_0=0 +lon_0=10 +ellps=WGS84"}}) {
        SCOPED_TRACE(a.proj);
        ConicProjOperation proj(a.proj);
        const ConicLattice near{9.3, 10.7, a.lat0 - 0.5, a.lat0 + 0.5, 0.05};
        const Outcome o = Compare(6, {10, a.lat0, 0, 0}, Earth(), proj, Points(near), Centre{10.0, a.lat0, a.radius});
        EXPECT_GT(o.forwardPoints, 100);
        EXPECT_LE(o.forward, 1e-3);
        EXPECT_LE(o.inverse, 1e-3 / kWgs84A);
        // Recorded, not pass marks: how far the series drifts from the geodesic, worst of eight
        // directions.
        for (double km : {100.0, 300.0, 800.0}) {
            std::vector<tagOV_POINT3DD> ring;
            for (int k = 0; k < 8; ++k) {
                const double az = k * 45.0 * kDeg;
                const double d = km / 111.2;
                ring.push_back({10.0 + d * std::sin(az) / std::cos(a.lat0 * kDeg), a.lat0 + d * std::cos(az), 0.0});
            }
            const Outcome far = Compare(6, {10, a.lat0, 0, 0}, Earth(), proj, ring);
            std::printf("aeqd lat_0=%g, series against the geodesic at %g km: %.4g m forward, %.4g m inverse\n",
                        a.lat0, km, far.forward, far.inverse * kWgs84A);
        }
    }
}

TEST(ConicAzimuthalKindsPeer, MendedBehavioursAgainstProj)
{
    // Cassini: the fifth-order term of the forward is subtracted, as PROJ does: at 5 degrees
    // from the central meridian the two agree to a millimetre.
    {
        ConicProjOperation proj("+proj=cass +lat_0=30 +ellps=WGS84");
        const Outcome o = Compare(9, {0, 30, 0, 0}, Earth(), proj, Points({-5, 5, 0, 70, 0.5}));
        EXPECT_LE(o.forward, 1e-3);
        std::printf("Cassini inverse (series) against PROJ within 5 degrees of the central meridian: %.3g mm\n",
                    o.inverse * kWgs84A * 1e3);
    }
    if (!HaveTool("proj"))
        OV_PEER_MISSING() << "proj is not installed";
    // Snyder's worked example on Clarke 1866 (the program's answer, and the published one).
    {
        Earth clarke;
        clarke.a = 6378206.4;
        clarke.invF = 294.9786982;
        auto geodetic = MakeGeodetic(clarke);
        auto cassini = MakeProjected(9, {-75, 40, 0, 0}, clarke);
        const tagOV_POINT3DD ours = TransformOne(*MakeManager(*geodetic, *cassini), -73.0, 43.0);
        bool ok = false;
        const std::string out =
            RunCommand("echo '-73 43' | proj -f %.6f +proj=cass +lat_0=40 +lon_0=-75 +ellps=clrk66", &ok);
        ASSERT_TRUE(ok);
        double x = 0.0, y = 0.0;
        ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf", &x, &y), 2) << out;
        EXPECT_NEAR(ours.x, x, 1e-3);
        EXPECT_NEAR(ours.y, y, 1e-3);
        EXPECT_NEAR(ours.x, 163071.13, 0.006);
        EXPECT_NEAR(ours.y, 335127.59, 0.006);
    }
    // Lambert conformal conic: the far pole has no point, as with proj; the near pole is the apex.
    {
        bool ok = false;
        const std::string out =
            RunCommand("printf '0 -90\\n0 90\\n' | proj -f %.6f +proj=lcc +lat_1=33 +lat_2=45 +ellps=WGS84", &ok);
        ASSERT_TRUE(ok);
        std::istringstream lines(out);
        std::string southX, southY;
        double northX = 0.0, northY = 0.0;
        lines >> southX >> southY >> northX >> northY;
        EXPECT_EQ(southX, "*");
        auto geodetic = MakeGeodetic();
        auto lcc = MakeProjected(36, {33, 45, 0, 0, 0, 0, 1.0});
        auto m = MakeManager(*geodetic, *lcc);
        for (double lon : {0.0, 45.0, -120.0}) {
            const tagOV_POINT3DD south = TransformOne(*m, lon, -90.0);
            EXPECT_EQ(south.x, HUGE_VAL);
            EXPECT_EQ(south.y, HUGE_VAL);
            const tagOV_POINT3DD north = TransformOne(*m, lon, 90.0);
            EXPECT_NEAR(north.x, northX, 1e-6);
            EXPECT_NEAR(north.y, northY, 1e-6);
        }
    }
}

TEST(ConicAzimuthalKindsPeer, WorldPolyconicCentralMeridianAgainstProj)
{
    if (!HaveTool("proj"))
        OV_PEER_MISSING() << "proj is not installed";
    // The whole central meridian of the sheet, and beyond it to near the pole, in one run of
    // proj -I.
    const std::string definition = "+proj=imw_p +lat_1=30 +lat_2=50 +lon_0=10 +ellps=WGS84";
    std::vector<double> northings;
    for (double y = -1.0e6; y <= 6.6e6; y += 50e3)
        northings.push_back(y);
    TempFolder folder;
    const std::string input = folder.File("in.txt");
    {
        std::ofstream out(input);
        for (double y : northings)
            out << "0 " << y << '\n';
    }
    bool ok = false;
    const std::string text = RunCommand("proj -I -f %.12f " + definition + " < " + ShellQuote(input), &ok);
    ASSERT_TRUE(ok);
    std::vector<tagOV_POINT3DD> expected;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        tagOV_POINT3DD p{};
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf", &p.x, &p.y), 2) << line;
        expected.push_back(p);
    }
    ASSERT_EQ(expected.size(), northings.size());

    auto geodetic = MakeGeodetic();
    auto imw = MakeProjected(33, {30, 50, 10, 0, 0});
    auto m = MakeManager(*imw, *geodetic);
    std::vector<tagOV_POINT3DD> points;
    for (double y : northings)
        points.push_back({0.0, y, 0.0});
    // This used to hang: on the central meridian the longitude step divided zero by zero.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m->Transform(points.data(), static_cast<int>(points.size())), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i].x, 10.0, 1e-12) << northings[i];
        // A millimetre on the ground.
        EXPECT_NEAR(points[i].y, expected[i].y, 1e-3 / 111e3) << northings[i];
    }
}

namespace {

OGRSpatialReference Wgs84Gdal()
{
    OGRSpatialReference wgs;
    wgs.importFromEPSG(4326);
    wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return wgs;
}

}  // namespace

TEST(ConicAzimuthalKindsPeer, BothEnginesThroughGdal)
{
    struct Row {
        int kind;
        std::vector<double> params;
        ConicLattice lattice;   // 10 x 10 points
        double inverseTolerance = 1e-10;
    };
    const std::vector<Row> rows = {
        {4, {20, 60, -96, 40, 1000, 2000}, {-130, -62, 20, 65, 0}},
        // Within 50 km of the centre, where the series keeps to the geodesic.
        {6, {10, 45, 1000, 2000}, {9.6, 10.4, 44.75, 45.25, 0}, 1e-3 / kWgs84A},
        {9, {10, 30, 1000, 2000}, {9.0, 11.0, 10, 60, 0}, 1e-3 / kWgs84A},
        {23, {20, 60, 10, 40, 1000, 2000}, {-30, 50, 10, 70, 0}},
        {28, {10}, {-150, 170, -80, 80, 0}},
        {35, {10, 45, 1000, 2000}, {-30, 50, 10, 80, 0}},
        // GDAL's two-parallel Lambert conic has no scale factor: the record's is 1.
        {36, {33, 45, -96, 23, 1000, 2000, 1.0}, {-130, -62, 20, 65, 0}},
        {59, {10, 30, 1000, 2000}, {-20, 40, -60, 70, 0}},
    };
    OGRSpatialReference wgs = Wgs84Gdal();
    auto geodetic = MakeGeodetic();
    for (const Row& row : rows) {
        SCOPED_TRACE("kind " + std::to_string(row.kind));
        auto g = MakeProjected(row.kind, row.params);
        g->GetGeoProjection()->SetName("test");
        OGRSpatialReference srs;
        ConvertGeoProjectionToOGR(g->GetGeoProjection(), &srs);
        ASSERT_FALSE(srs.IsEmpty());
        std::unique_ptr<OGRCoordinateTransformation> there(OGRCreateCoordinateTransformation(&wgs, &srs));
        std::unique_ptr<OGRCoordinateTransformation> back(OGRCreateCoordinateTransformation(&srs, &wgs));
        ASSERT_NE(there, nullptr);
        ASSERT_NE(back, nullptr);
        std::vector<double> lon, lat;
        const ConicLattice& l = row.lattice;
        for (int i = 0; i < 10; ++i) {
            for (int j = 0; j < 10; ++j) {
                lon.push_back(l.lon0 + (l.lon1 - l.lon0) * i / 9.0);
                lat.push_back(l.lat0 + (l.lat1 - l.lat0) * j / 9.0);
            }
        }
        std::vector<double> x = lon, y = lat;
        ASSERT_TRUE(there->Transform(static_cast<int>(x.size()), x.data(), y.data()));
        std::vector<tagOV_POINT3DD> ours;
        for (size_t i = 0; i < lon.size(); ++i)
            ours.push_back({lon[i], lat[i], 0.0});
        EXPECT_EQ(MakeManager(*geodetic, *g)->Transform(ours.data(), static_cast<int>(ours.size())), 1);
        double forward = 0.0;
        for (size_t i = 0; i < ours.size(); ++i)
            forward = std::max(forward, Distance(ours[i].x, ours[i].y, x[i], y[i]));
        EXPECT_LE(forward, 1e-3);

        // Back from GDAL's projected points, both ways.
        std::vector<double> bx = x, by = y;
        ASSERT_TRUE(back->Transform(static_cast<int>(bx.size()), bx.data(), by.data()));
        std::vector<tagOV_POINT3DD> inverse;
        for (size_t i = 0; i < x.size(); ++i)
            inverse.push_back({x[i], y[i], 0.0});
        EXPECT_EQ(MakeManager(*g, *geodetic)->Transform(inverse.data(), static_cast<int>(inverse.size())), 1);
        double worst = 0.0;
        for (size_t i = 0; i < inverse.size(); ++i)
            worst = std::max(worst, AngleBetween(inverse[i].x, inverse[i].y, bx[i], by[i]));
        EXPECT_LE(worst, row.inverseTolerance);
    }
}

TEST(ConicAzimuthalKindsPeer, SinusoidalInverseOverItsWholePlaneAsProj)
{
    // The inverse over the whole plane of the map and beyond it: inside the outline, beyond
    // its edge (longitudes past +-180 from the centre wrap as PROJ wraps them), and beyond the
    // poles, where PROJ's sphere answers the latitude past the pole as it comes and its
    // ellipsoid refuses the point, as the kind does. On the poles' own rows the longitude is that
    // of a single point and any value is right: there the latitude alone is compared.
    for (const bool sphere : {true, false}) {
        const Earth earth = sphere ? Sphere(kWgs84A) : Earth();
        SCOPED_TRACE(sphere ? "sphere" : "ellipsoid");
        const ConicProjOperation proj(std::string("+proj=sinu +lon_0=10 ") + (sphere ? "+R=6378137" : "+ellps=WGS84"));
        ASSERT_TRUE(proj.Valid());
        auto system = MakeProjected(28, {10.0}, earth);
        std::unique_ptr<Transformer> t(CreateTransformer(system.get(), nullptr));
        ASSERT_NE(t, nullptr);
        const double quarter = sphere ? kWgs84A * M_PI / 2 : 10001965.729313;
        int compared = 0;
        for (int j = -110; j <= 110; ++j) {
            const double fy = j / 100.0;
            const double y = fy * quarter;
            const bool poleRow = std::abs(j) == 100;
            for (int i = -120; i <= 120; ++i) {
                // Across the outline's width at that northing, or the equator's beyond the poles.
                const double width = kWgs84A * M_PI * (std::abs(j) < 100 ? std::cos(fy * M_PI / 2) : 1.0);
                const double x = i / 100.0 * width;
                double lon = 0.0, lat = 0.0;
                const bool answered = proj.Inverse(x, y, lon, lat);
                tagOV_POINT3DD p{x, y, 0.0};
                t->ToGeodetic(&p, 1);
                const bool ours = p.x != HUGE_VAL && std::isfinite(p.x) && std::isfinite(p.y);
                ASSERT_EQ(ours, answered) << x << " " << y;
                if (!answered)
                    continue;
                ++compared;
                EXPECT_NEAR(p.y, lat * kDeg, 1e-12) << x << " " << y;
                if (!poleRow) {
                    EXPECT_NEAR(std::remainder(p.x - lon * kDeg, 2 * M_PI), 0.0, 1e-9) << x << " " << y;
                }
            }
        }
        EXPECT_GT(compared, 40000);
    }
}
