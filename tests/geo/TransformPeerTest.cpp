// The kernel's own engine against PROJ: the transverse Mercator, UTM, Swiss and transverse
// cylindrical equal-area kinds against PROJ's operators in process, and the datum chain against
// cct's Helmert pipelines.

#include <gtest/gtest.h>

#include <proj.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "ProjHandle.h"
#include "TransformTestSupport.h"
#include "RequirePeers.h"

namespace {

// One PROJ operation on projected metres and geodetic radians.
class PeerProjOperation : public ProjHandle {
public:
    using ProjHandle::ProjHandle;

    // Longitude and latitude in radians to x, y.
    PJ_COORD Forward(double lambda, double phi) const
    {
        // A bare +proj= operation takes longitude first and radians, so callers multiply their
        // degrees by kDeg before coming here.
        return proj_trans(m_op, PJ_FWD, proj_coord(lambda, phi, 0, 0));
    }
    // The answer is in radians too; Compare turns it into degrees with proj_todeg before setting
    // it beside ours.
    PJ_COORD Inverse(double x, double y) const { return proj_trans(m_op, PJ_INV, proj_coord(x, y, 0, 0)); }
};

struct PeerRegion {
    double lon0, lon1, lat0, lat1;
};

// Both fields are the worst case over all compared points, not averages. The inverse figure is the
// larger of the longitude and latitude differences, with longitude not shortened by the cosine of
// the latitude.
struct Differences {
    double forward = 0.0;   // metres (or units of the sphere's radius)
    double inverse = 0.0;   // degrees
};

// Our manager from geodetic degrees into the system against PROJ on `count` random points of
// the region, forward, and inverse at PROJ's projected points.
Differences Compare(CGeoInfo& system, const Earth& earth, const PeerProjOperation& proj, const PeerRegion& r, int count,
                    unsigned seed)
{
    // The geodetic side takes the same earth the caller built the system on, so no datum shift
    // enters and the differences measure the projection alone.
    auto geodetic = MakeGeodetic(earth);
    auto forward = MakeManager(*geodetic, system);
    auto inverse = MakeManager(system, *geodetic);
    // A fixed seed makes a failing row draw the same points again on the next run.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> lon(r.lon0, r.lon1);
    std::uniform_real_distribution<double> lat(r.lat0, r.lat1);
    std::vector<tagOV_POINT3DD> points(count);
    std::vector<PJ_COORD> expected(count);
    for (int i = 0; i < count; ++i) {
        points[i] = {lon(random), lat(random), 0.0};
        // The points stay in degrees for our manager, and only PROJ's copy is scaled to radians.
        expected[i] = proj.Forward(points[i].x * kDeg, points[i].y * kDeg);
    }
    // Transform writes its results over its input, so it gets a copy.
    std::vector<tagOV_POINT3DD> projected = points;
    EXPECT_EQ(forward->Transform(projected.data(), count), 1);
    std::vector<tagOV_POINT3DD> back(count);
    // The inverse starts from PROJ's projected points rather than ours; otherwise a forward error
    // would show up a second time as an inverse one.
    for (int i = 0; i < count; ++i)
        back[i] = {expected[i].xy.x, expected[i].xy.y, 0.0};
    EXPECT_EQ(inverse->Transform(back.data(), count), 1);
    Differences d;
    for (int i = 0; i < count; ++i) {
        d.forward = std::max(d.forward, std::hypot(projected[i].x - expected[i].xy.x, projected[i].y - expected[i].xy.y));
        const PJ_COORD inv = proj.Inverse(expected[i].xy.x, expected[i].xy.y);
        // Longitudes a full turn apart are the same place: 179.9999 against -179.9999 differs by
        // 359.9998, which the remainder brings down to -0.0002.
        const double lonDifference = std::remainder(back[i].x - proj_todeg(inv.lp.lam), 360.0);
        d.inverse = std::max(d.inverse, std::max(std::fabs(lonDifference), std::fabs(back[i].y - proj_todeg(inv.lp.phi))));
    }
    return d;
}

}  // namespace

TEST(TransformPeer, KindsAgainstProjOperators)
{
    const Earth wgs84;
    const Earth sphere = Sphere(6370997.0);
    const Earth unit = Sphere(1.0);
    Earth bessel;
    bessel.a = 6377397.155;
    bessel.invF = 299.1528128;
    const PeerRegion utmRegion{-6.0, 24.0, -80.0, 80.0};   // out to 15 degrees from 9 degrees east
    // 15 degrees either side of the central meridian at 39 degrees east.
    const PeerRegion tmRegion{24.0, 54.0, -60.0, 80.0};
    struct Row {
        const char* what;
        std::unique_ptr<CGeoInfo> system;
        Earth earth;
        std::string proj;
        PeerRegion region;
        double forwardTolerance;
    };
    // The order of the rows matters for reproducing a result: each row takes the next seed, so
    // inserting one changes the random points of all rows after it.
    std::vector<Row> rows;
    // With +approx PROJ uses its shorter transverse Mercator series instead of its default one,
    // which is why 1e-5 m can hold even 15 degrees out.
    rows.push_back({"UTM 32N", MakeProjected(0, {0.0}, wgs84, 32), wgs84,
                    "+proj=utm +zone=32 +ellps=WGS84 +approx", utmRegion, 1e-5});
    // The first parameter of kind 0 picks the hemisphere: 1.0 adds the 10000000 m northing that
    // +south adds in PROJ.
    rows.push_back({"UTM 32S", MakeProjected(0, {1.0}, wgs84, 32), wgs84,
                    "+proj=utm +zone=32 +south +ellps=WGS84 +approx", utmRegion, 1e-5});
    // PROJ's utm operation refuses a sphere, so the zone is spelled out as tmerc: zone 32 has its
    // central meridian at 32 * 6 - 183 = 9 degrees.
    rows.push_back({"UTM 32 on a sphere", MakeProjected(0, {0.0}, sphere, 32), sphere,
                    "+proj=tmerc +lon_0=9 +k_0=0.9996 +x_0=500000 +R=6370997 +approx", utmRegion, 1e-5});
    rows.push_back({"UTM 32S on a sphere", MakeProjected(0, {1.0}, sphere, 32), sphere,
                    "+proj=tmerc +lon_0=9 +k_0=0.9996 +x_0=500000 +y_0=10000000 +R=6370997 +approx", utmRegion,
                    1e-5});
    // Our parameters run longitude, latitude, false easting, false northing, scale. The PROJ
    // string names the latitude first, so the two must be matched by meaning and not by position.
    rows.push_back({"TM 30N 39E", MakeProjected(1, {39.0, 30.0, 7500000.0, 0.0, 0.9999}, wgs84), wgs84,
                    "+proj=tmerc +lat_0=30 +lon_0=39 +k_0=0.9999 +x_0=7500000 +ellps=WGS84 +approx", tmRegion, 1e-5});
    rows.push_back({"TM 30N 39E on a sphere", MakeProjected(1, {39.0, 30.0, 7500000.0, 0.0, 0.9999}, sphere), sphere,
                    "+proj=tmerc +lat_0=30 +lon_0=39 +k_0=0.9999 +x_0=7500000 +R=6370997 +approx", tmRegion, 1e-5});
    rows.push_back({"Swiss oblique Mercator",
                    MakeProjected(76, {7.439583333333333, 46.95240555555556, 600000.0, 200000.0, 1.0}, bessel), bessel,
                    "+proj=somerc +lat_0=46.95240555555556 +lon_0=7.439583333333333 +k_0=1 +x_0=600000 +y_0=200000 "
                    "+ellps=bessel",
                    PeerRegion{2.0, 13.0, 43.0, 50.0}, 1e-6});
    // On a radius of 1 the tolerance counts in radii: 1e-9 would be about 6 mm on the Earth.
    rows.push_back({"TCEA on the unit sphere", MakeProjected(83, {0.0, 10.0, 0.0, 0.0, 2.0}, unit), unit,
                    "+proj=tcea +lat_0=10 +k_0=2 +R=1", PeerRegion{-60.0, 60.0, -70.0, 70.0}, 1e-9});
    rows.push_back({"TCEA on WGS 84", MakeProjected(83, {0.0, 10.0, 0.0, 0.0, 2.0}, wgs84), wgs84,
                    "+proj=tcea +lat_0=10 +k_0=2 +ellps=WGS84", PeerRegion{-60.0, 60.0, -70.0, 70.0}, 1e-5});
    unsigned seed = 1;
    for (Row& row : rows) {
        PeerProjOperation proj(row.proj);
        // Compare uses the operation without checking it, so a string PROJ rejects has to stop the
        // test here.
        ASSERT_TRUE(proj.Valid()) << row.proj;
        const Differences d = Compare(*row.system, row.earth, proj, row.region, 2000, seed++);
        EXPECT_LE(d.forward, row.forwardTolerance) << row.what;
        // 1e-10 degrees is about 0.01 mm on the ground, the same order as the 1e-5 m forward
        // limit.
        EXPECT_LE(d.inverse, 1e-10) << row.what;
    }
}

TEST(TransformPeer, UtmAgainstTheExactTransverseMercator)
{
    // PROJ's own UTM uses a series good to nanometres; ours is the classic one. Within 6 degrees
    // of the central meridian they agree to a millimetre.
    PeerProjOperation exact("+proj=utm +zone=32 +ellps=WGS84");
    auto utm = MakeProjected(0, {0.0}, Earth(), 32);
    const Differences within6 = Compare(*utm, Earth(), exact, PeerRegion{3.0, 15.0, -80.0, 80.0}, 2000, 77);
    EXPECT_LE(within6.forward, 1e-3);
    // Recorded, not a pass mark: the series drifts further out.
    for (double offset : {9.0, 15.0}) {
        // The strip is only 1e-9 degrees wide, so practically every point lies at the stated
        // offset: 9 gives longitudes just below 18. The distance is only printed, but Compare
        // still fails the test if a point cannot be transformed.
        const Differences far =
            Compare(*utm, Earth(), exact, PeerRegion{9.0 + offset - 1e-9, 9.0 + offset, 0.0, 60.0}, 200, 78);
        std::printf("UTM series against exact tmerc at %.0f degrees from the central meridian: %.4g m\n", offset,
                    far.forward);
    }
    std::printf("UTM series against exact tmerc within 6 degrees: %.4g m\n", within6.forward);
}

namespace {

struct CctPoint {
    double lon, lat, h;
};

// Runs cct on the points and reads its answer back; empty when cct failed.
std::vector<CctPoint> RunCct(const std::string& pipeline, const std::vector<CctPoint>& points)
{
    TempFolder folder;
    const std::string input = folder.File("in.txt");
    {
        // The inner scope closes the stream, so the whole file is on disk before cct opens it.
        std::ofstream out(input);
        // 17 significant digits carry a double through text unchanged, so both engines start from
        // identical coordinates.
        out.precision(17);
        for (const CctPoint& p : points)
            out << p.lon << ' ' << p.lat << ' ' << p.h << '\n';
    }
    bool ok = false;
    // The pipeline stays unquoted so that the shell splits it into separate arguments, while the
    // path is quoted. Ten decimals of a degree resolve about 0.01 mm, well under the chain's
    // tolerance.
    const std::string text = RunCommand("cct -d 10 " + pipeline + " " + ShellQuote(input) + " 2>/dev/null", &ok);
    std::vector<CctPoint> result;
    if (!ok)
        return result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        CctPoint p{};
        double t = 0.0;
        // The fourth column is cct's time, which is read and dropped. Lines with fewer than three
        // numbers are skipped, and the callers notice the loss because they compare the counts.
        if (std::sscanf(line.c_str(), "%lf %lf %lf %lf", &p.lon, &p.lat, &p.h, &t) >= 3)
            result.push_back(p);
    }
    return result;
}

// A millimetre, in metres.
constexpr double kChainTolerance = 1e-3;

struct ChainDifferences {
    double horizontal = 0.0;   // metres
    double vertical = 0.0;
};

// Pairs the points by index, so expected must hold at least as many entries as points; callers
// assert the sizes first.
ChainDifferences CompareChain(ITransformerManager& manager, const std::vector<CctPoint>& points,
                              const std::vector<CctPoint>& expected)
{
    std::vector<tagOV_POINT3DD> ours(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        ours[i] = {points[i].lon, points[i].lat, points[i].h};
    EXPECT_EQ(manager.Transform(ours.data(), static_cast<int>(ours.size())), 1);
    ChainDifferences d;
    for (size_t i = 0; i < points.size(); ++i) {
        // One degree is taken as kDeg * kWgs84A, about 111319 m. A sphere is accurate enough for
        // turning differences this small into metres.
        const double north = (ours[i].y - expected[i].lat) * kDeg * kWgs84A;
        // Meridians converge towards the pole: at 60 degrees north a degree of longitude counts
        // only half as much as one of latitude.
        const double east = (ours[i].x - expected[i].lon) * kDeg * kWgs84A * std::cos(expected[i].lat * kDeg);
        d.horizontal = std::max(d.horizontal, std::hypot(north, east));
        d.vertical = std::max(d.vertical, std::fabs(ours[i].z - expected[i].h));
    }
    return d;
}

}  // namespace

TEST(TransformPeer, DatumChainAgainstCct)
{
    if (!HaveTool("cct"))
        OV_PEER_MISSING() << "cct is not installed";
    std::mt19937 random(30);
    std::uniform_real_distribution<double> lon(20.0, 60.0);
    std::uniform_real_distribution<double> lat(30.0, 70.0);
    std::uniform_real_distribution<double> height(0.0, 3000.0);
    std::vector<CctPoint> points(10000);
    for (CctPoint& p : points)
        p = {lon(random), lat(random), height(random)};

    struct Row {
        const char* what;
        Earth earth;
        std::string ellps;
        std::string helmert;
    };
    // PROJ reads the rotations in arc-seconds, while Pulkovo() stores radians: 0.35 becomes about
    // 1.7e-6. The convention fixes the sign of the rotations, so Tokyo, which only shifts, needs
    // none.
    const Row rows[] = {
        {"Pulkovo 1942", Pulkovo(), "krass",
         "+proj=helmert +x=25 +y=-141 +z=-78.5 +ry=0.35 +rz=0.736 +convention=position_vector"},
        {"Tokyo", Tokyo(), "bessel", "+proj=helmert +x=-146.414 +y=507.337 +z=680.507"},
    };
    for (const Row& row : rows) {
        auto local = MakeGeodetic(row.earth);
        auto wgs = MakeGeodetic();
        // Geodetic to cartesian on the local spheroid, then the shift, then back to geodetic on
        // WGS 84.
        const std::vector<CctPoint> toWgs = RunCct("+proj=pipeline +step +proj=cart +ellps=" + row.ellps + " +step " +
                                                       row.helmert + " +step +inv +proj=cart +ellps=WGS84",
                                                   points);
        ASSERT_EQ(toWgs.size(), points.size()) << row.what;
        const ChainDifferences forward = CompareChain(*MakeManager(*local, *wgs), points, toWgs);
        EXPECT_LE(forward.horizontal, kChainTolerance) << row.what;
        EXPECT_LE(forward.vertical, kChainTolerance) << row.what;
        std::printf("%s to WGS 84 against cct: %.2f mm horizontally, %.2f mm in height\n", row.what,
                    forward.horizontal * 1e3, forward.vertical * 1e3);

        // The same chain backwards: +inv goes in front of the Helmert step and the two spheroids
        // change places.
        const std::vector<CctPoint> fromWgs = RunCct("+proj=pipeline +step +proj=cart +ellps=WGS84 +step +inv " +
                                                         row.helmert + " +step +inv +proj=cart +ellps=" + row.ellps,
                                                     points);
        ASSERT_EQ(fromWgs.size(), points.size()) << row.what;
        // Besides, the shift from WGS 84 is the transposed rotation, not the exact inverse.
        const ChainDifferences reverse = CompareChain(*MakeManager(*wgs, *local), points, fromWgs);
        // The transpose departs from the exact inverse by about the angle squared: 0.8 arc-seconds
        // is 4e-6, which gives roughly 0.1 mm at the Earth's radius and stays within the
        // tolerance.
        EXPECT_LE(reverse.horizontal, kChainTolerance) << row.what;
        EXPECT_LE(reverse.vertical, kChainTolerance) << row.what;
        std::printf("WGS 84 to %s against cct: %.2f mm horizontally, %.2f mm in height\n", row.what,
                    reverse.horizontal * 1e3, reverse.vertical * 1e3);
    }
}

TEST(TransformPeer, OneBadLatitudeSpoilsOnlyItsPoint)
{
    auto pulkovo = MakeGeodetic(Pulkovo());
    auto wgs = MakeGeodetic();
    auto m = MakeManager(*pulkovo, *wgs);
    std::mt19937 random(95);
    std::uniform_real_distribution<double> lon(20.0, 60.0);
    std::uniform_real_distribution<double> lat(30.0, 70.0);
    std::vector<tagOV_POINT3DD> points(1000);
    for (tagOV_POINT3DD& p : points)
        p = {lon(random), lat(random), 100.0};
    // The bad point sits mid-batch, so good points both before and after it are checked.
    points[500].y = 95.0;
    // Copied after the bad latitude is set and before Transform overwrites the batch, to feed the
    // single-point runs below.
    const std::vector<tagOV_POINT3DD> input = points;
    // One failed point is enough to make the whole call return 0, although the other points are
    // still converted.
    EXPECT_EQ(m->Transform(points.data(), 1000), 0);
    EXPECT_EQ(points[500].x, HUGE_VAL);
    EXPECT_EQ(points[500].y, HUGE_VAL);
    EXPECT_EQ(points[500].z, HUGE_VAL);
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == 500)
            continue;
        const tagOV_POINT3DD alone = TransformOne(*m, input[i].x, input[i].y, input[i].z);
        // Exact equality is intended: a point's result must not depend on the batch it travels in,
        // not even in the last bit.
        ASSERT_EQ(points[i].x, alone.x) << i;
        ASSERT_EQ(points[i].y, alone.y) << i;
        ASSERT_EQ(points[i].z, alone.z) << i;
    }
}
