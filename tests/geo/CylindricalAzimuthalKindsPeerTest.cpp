// The cylindrical, oblique, stereographic and perspective kinds against their PROJ operators
// in process, the mended stereographic inverse and the hidden far side against PROJ's own
// programs, and the kinds GDAL can express through both engines: the kernel's transformer
// manager and GDAL's coordinate transformation of the definition ConvertGeoProjectionToOGR
// writes.

#include <gtest/gtest.h>

#include <ogr_spatialref.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "ProjHandle.h"
#include "TransformTestSupport.h"
#include "geo/OgrConversion.h"
#include "geo/AngleConstants.h"
#include "RequirePeers.h"

namespace {

using ov::kPi;

// One PROJ operation on geodetic radians and projected metres.
class ProjOperation : public ProjHandle {
public:
    using ProjHandle::ProjHandle;

    // False where PROJ refuses the point.
    bool Forward(double lambda, double phi, double& x, double& y) const
    {
        // PROJ keeps its error number on the operation until it is reset. Without this, one
        // refused point would make the points after it look refused too.
        proj_errno_reset(m_op);
        const PJ_COORD c = proj_trans(m_op, PJ_FWD, proj_coord(lambda, phi, 0, 0));
        x = c.xy.x;
        y = c.xy.y;
        return proj_errno(m_op) == 0 && std::isfinite(x) && std::isfinite(y) && x != HUGE_VAL;
    }
    // The mirror of Forward: metres in, radians out. lambda and phi are written even when the
    // point is refused, so a caller must look at the result before using them.
    bool Inverse(double x, double y, double& lambda, double& phi) const
    {
        proj_errno_reset(m_op);
        const PJ_COORD c = proj_trans(m_op, PJ_INV, proj_coord(x, y, 0, 0));
        lambda = c.lp.lam;
        phi = c.lp.phi;
        return proj_errno(m_op) == 0 && std::isfinite(lambda) && std::isfinite(phi) && lambda != HUGE_VAL;
    }
};

// Both ends of each range are lattice points, so a region has to lie wholly where the projection
// is defined.
struct CylindricalRegion {
    double lon0, lon1, lat0, lat1;   // degrees
};

// An n x n lattice over the region, in degrees.
std::vector<tagOV_POINT3DD> CylindricalLattice(const CylindricalRegion& r, int n)
{
    std::vector<tagOV_POINT3DD> points;
    // Longitude is the outer loop and latitude the inner one. n must be at least 2, because the
    // step divides by n - 1. With n = 15 the latitudes -26 to -12 come out exactly one degree
    // apart.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            points.push_back({r.lon0 + (r.lon1 - r.lon0) * i / (n - 1), r.lat0 + (r.lat1 - r.lat0) * j / (n - 1), 0.0});
    }
    return points;
}

// Radians. The remainder takes out whole turns, so 179.9 and -179.9 degrees differ by 0.2 degrees
// and not by 359.8; longitudes on either side of the antimeridian then compare as neighbours.
double AngleDifference(double a, double b)
{
    return std::fabs(std::remainder(a - b, 2.0 * kPi));
}

// The largest differences found and the counts that give them meaning. Both maxima start at zero,
// so a run that compared nothing would look perfect; a caller has to check the counts as well.
struct Worst {
    double forward = 0.0;   // metres
    double inverse = 0.0;   // radians
    int compared = 0;
    int refusedByProj = 0;
    int refusedByUs = 0;
};

// The manager from geodetic degrees on the same earth into the system, against PROJ's forward
// on the lattice; then our inverse against PROJ's inverse at PROJ's projected points.
Worst Compare(CGeoInfo& system, const Earth& earth, const ProjOperation& proj, const CylindricalRegion& region, int n)
{
    // The geodetic side made with 9101 works in radians here, the unit ProjOperation uses, so both
    // engines get the very same input numbers and no conversion adds to the difference.
    auto geodetic = MakeGeodetic(earth, 9101);
    auto forward = MakeManager(*geodetic, system);
    auto inverse = MakeManager(system, *geodetic);
    std::vector<tagOV_POINT3DD> input = CylindricalLattice(region, n);
    for (tagOV_POINT3DD& p : input) {
        p.x *= kDeg;
        p.y *= kDeg;
    }
    // Transform overwrites its array, and the loop below still needs the untouched input for PROJ.
    std::vector<tagOV_POINT3DD> ours = input;
    EXPECT_EQ(forward->Transform(ours.data(), static_cast<int>(ours.size())), 1);
    Worst w;
    std::vector<tagOV_POINT3DD> projected;
    for (size_t i = 0; i < input.size(); ++i) {
        double x = 0.0, y = 0.0;
        // PROJ is asked first, so a point that both engines refuse counts as refused by PROJ. A
        // point reaches projected when both accepted it.
        if (!proj.Forward(input[i].x, input[i].y, x, y)) {
            ++w.refusedByProj;
            continue;
        }
        if (ours[i].x == HUGE_VAL) {
            ++w.refusedByUs;
            continue;
        }
        w.forward = std::max(w.forward, std::hypot(ours[i].x - x, ours[i].y - y));
        // PROJ's own result is kept and not ours, so an error in our forward cannot leak into the
        // comparison of the inverses.
        projected.push_back({x, y, 0.0});
    }
    std::vector<tagOV_POINT3DD> back = projected;
    EXPECT_EQ(inverse->Transform(back.data(), static_cast<int>(back.size())), 1);
    // back was copied from projected and transformed in place, so index i means the same point in
    // both. It no longer matches the index in input once a point has been skipped.
    for (size_t i = 0; i < projected.size(); ++i) {
        double lambda = 0.0, phi = 0.0;
        // A point PROJ cannot invert is left out of compared, which is why the caller asks for a
        // minimum count.
        if (!proj.Inverse(projected[i].x, projected[i].y, lambda, phi))
            continue;
        // Longitude is compared modulo a full turn; latitude does not wrap, so a plain difference
        // will do.
        w.inverse = std::max(w.inverse, std::max(AngleDifference(back[i].x, lambda), std::fabs(back[i].y - phi)));
        ++w.compared;
    }
    return w;
}

// Given to the kinds 43 to 47 in the first test. The values are passed on to PROJ as +a and +rf,
// so both engines compute on the same figure.
Earth PeerClarke1866()
{
    Earth e;
    e.a = 6378206.4;
    e.invF = 294.9786982;
    return e;
}

Earth PeerInternational()
{
    Earth e;
    e.a = 6378388.0;
    e.invF = 297.0;
    return e;
}

// Seventeen significant digits bring a double back unchanged when the text is parsed, so PROJ
// reads the same value the kernel was given. A shorter format would show up as a false difference.
std::string Number(double v)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.17g", v);
    return text;
}

}  // namespace

// Each row states one projection twice, as the kernel's kind and parameters and as a PROJ string.
// The rows are first adjusted by kind, then run in up to two passes, ellipsoid and sphere. Compare
// gathers the differences, and the checks at the end use the row's own tolerances.
TEST(CylindricalAzimuthalKindsPeer, EveryKindAgainstItsProjOperator)
{
    // The members with defaults may be left out of a row, and most rows stop at the region. A new
    // member has to go after the existing ones, since the rows are filled by position.
    struct Row {
        const char* what;
        int kind;
        std::vector<double> params;
        std::string proj;       // without the earth
        CylindricalRegion region;
        bool onEllipsoid = true;    // compare on the kind's ellipsoid
        bool onSphere = true;       // and on a sphere of radius a
        Earth ellipsoid = Earth();
        double forwardTolerance = 1e-3;
        // Radians: on a radius of 6378137 m, 1e-10 is about 0.64 mm, so the inverse is held about
        // as tightly as the forward.
        double inverseTolerance = 1e-10;
        bool sphereInverse = true;   // PROJ's ellipsoidal inverse is a peer too
        bool ellipsoidInverse = true;
    };
    // The kernel takes this azimuth in radians, while the latitude of origin in the same row is in
    // degrees.
    const double az = 18.9 * kDeg;
    // Angles are not in one unit throughout: the 0.5 of eqc and the 0.3 of oea are radians for the
    // kernel and go through Number(v / kDeg) for PROJ, 0.5 becoming about 28.65 degrees. In the
    // ocea azimuth row 30 faces alpha=210, the same great circle followed the opposite way.
    std::vector<Row> rows = {
        {"merc lat_ts=0", 2, {10.0, 0.0, 1000.0, 2000.0}, "+proj=merc +lat_ts=0 +lon_0=10 +x_0=1000 +y_0=2000",
         {-160.0, 179.0, -85.0, 85.0}},
        {"merc lat_ts=60", 2, {10.0, 60.0, 1000.0, 2000.0}, "+proj=merc +lat_ts=60 +lon_0=10 +x_0=1000 +y_0=2000",
         {-160.0, 179.0, -85.0, 85.0}},
        {"mill", 42, {10.0, 100.0, 200.0}, "+proj=mill +lon_0=10 +x_0=100 +y_0=200 +R=6378137",
         {-160.0, 179.0, -89.0, 89.0}},
        {"cea lat_ts=30", 11, {10.0, 30.0, 100.0, 200.0}, "+proj=cea +lat_ts=30 +lon_0=10 +x_0=100 +y_0=200",
         {-160.0, 179.0, -89.0, 89.0}},
        {"eqc", 22, {10.0, 0.5, 100.0, 200.0},
         "+proj=eqc +lat_ts=" + Number(0.5 / kDeg) + " +lon_0=10 +x_0=100 +y_0=200", {-160.0, 179.0, -89.0, 89.0}},
        {"gall", 26, {10.0, 100.0, 200.0}, "+proj=gall +lon_0=10 +x_0=100 +y_0=200", {-160.0, 179.0, -89.0, 89.0}},
        {"labrd", 34, {46.437229, -18.9, az, 400000.0, 800000.0, 0.9995},
         "+proj=labrd +lat_0=-18.9 +lon_0=46.437229 +azi=18.9 +k_0=0.9995 +x_0=400000 +y_0=800000",
         {43.0, 51.0, -26.0, -12.0}},
        {"omerc azimuth", 3, {1.0, 30.0, 10.0, 0.0, 0.0, 46.0, 1000.0, 2000.0, 0.9996},
         "+proj=omerc +lat_0=46 +lonc=10 +alpha=30 +gamma=30 +k_0=0.9996 +x_0=1000 +y_0=2000",
         {0.0, 20.0, 38.0, 54.0}},
        {"omerc two points", 3, {0.0, -120.0, 30.0, -80.0, 45.0, 40.0, 1000.0, 2000.0, 0.9996},
         "+proj=omerc +lat_0=40 +lat_1=30 +lon_1=-120 +lat_2=45 +lon_2=-80 +k_0=0.9996 +x_0=1000 +y_0=2000",
         {-125.0, -75.0, 25.0, 50.0}},
        {"ocea azimuth", 56, {1.0, 30.0, 20.0, 0.0, 0.0, 1000.0, 2000.0, 0.9},
         "+proj=ocea +lonc=20 +alpha=210 +k_0=0.9 +x_0=1000 +y_0=2000", {-10.0, 50.0, -40.0, 40.0}},
        {"ocea two points", 56, {0.0, 10.0, 20.0, 60.0, 50.0, 1000.0, 2000.0, 0.9},
         "+proj=ocea +lat_1=20 +lon_1=10 +lat_2=50 +lon_2=60 +k_0=0.9 +x_0=1000 +y_0=2000",
         {0.0, 70.0, 0.0, 60.0}},
        {"lsat 5 30", 38, {5.0, 30.0}, "+proj=lsat +lsat=5 +path=30", {-115.0, -85.0, 20.0, 60.0}},
        {"lsat 1 1", 38, {1.0, 1.0}, "+proj=lsat +lsat=1 +path=1", {115.0, 145.0, -40.0, 40.0}},
        {"stere oblique", 77, {5.0, 52.0, 155000.0, 463000.0, 0.9999},
         "+proj=stere +lat_0=52 +lon_0=5 +k_0=0.9999 +x_0=155000 +y_0=463000", {-9.0, 19.0, 43.0, 61.0}},
        {"stere equatorial", 77, {5.0, 0.0, 155000.0, 463000.0, 0.9999},
         "+proj=stere +lat_0=0 +lon_0=5 +k_0=0.9999 +x_0=155000 +y_0=463000", {-4.0, 14.0, -9.0, 9.0}},
        {"stere north polar", 77, {-45.0, 90.0, 2000000.0, 2000000.0, 0.994},
         "+proj=stere +lat_0=90 +lon_0=-45 +k_0=0.994 +x_0=2000000 +y_0=2000000", {-180.0, 179.0, 81.0, 89.9}},
        {"stere south polar", 77, {0.0, -90.0, 2000000.0, 2000000.0, 0.994},
         "+proj=stere +lat_0=-90 +lon_0=0 +k_0=0.994 +x_0=2000000 +y_0=2000000", {-180.0, 179.0, -89.9, -81.0}},
        {"nsper", 53, {10.0, 30.0, 100.0, 200.0, 35800000.0}, "+proj=nsper +h=35800000 +lat_0=30 +lon_0=10 +x_0=100 +y_0=200",
         {-40.0, 60.0, -20.0, 80.0}},
        {"tpers", 54, {10.0, 30.0, 100.0, 200.0, 35800000.0, 30.0, 45.0},
         "+proj=tpers +h=35800000 +tilt=30 +azi=45 +lat_0=30 +lon_0=10 +x_0=100 +y_0=200", {-40.0, 60.0, -20.0, 80.0}},
        {"ortho", 58, {10.0, 30.0, 100.0, 200.0}, "+proj=ortho +lat_0=30 +lon_0=10 +x_0=100 +y_0=200",
         {-50.0, 70.0, -20.0, 85.0}, false},
        {"oea", 57, {10.0, 30.0, 100.0, 200.0, 2.0, 1.0, 0.3},
         "+proj=oea +m=1 +n=2 +theta=" + Number(0.3 / kDeg) + " +lat_0=30 +lon_0=10 +x_0=100 +y_0=200",
         {-20.0, 40.0, 5.0, 55.0}},
        {"lee_os", 44, {}, "+proj=lee_os", {-195.0, -135.0, -40.0, 20.0}},
        {"mil_os", 43, {}, "+proj=mil_os", {-10.0, 50.0, -15.0, 50.0}},
        {"alsk", 46, {}, "+proj=alsk", {-170.0, -135.0, 55.0, 72.0}},
        {"gs50", 47, {}, "+proj=gs50", {-160.0, -70.0, 20.0, 65.0}},
        {"gs48", 45, {}, "+proj=gs48", {-125.0, -70.0, 25.0, 50.0}},
        {"nzmg", 55, {}, "+proj=nzmg", {166.0, 179.0, -47.0, -34.0}},
    };
    // The loop takes rows by reference because it changes them. It must run before the
    // comparisons, which read the ellipsoid, the tolerance and the inverse flag set here.
    for (Row& row : rows) {
        if (row.kind == 34 || row.kind == 55)
            row.ellipsoid = PeerInternational();
        if (row.kind == 43 || row.kind == 44 || row.kind == 45 || row.kind == 46 || row.kind == 47)
            row.ellipsoid = PeerClarke1866();
        // Hotine within 2e-6 m of PROJ's omerc.
        if (row.kind == 3)
            row.forwardTolerance = 2e-6;
        // PROJ's gs48 on an ellipsoid does not invert its own forward.
        if (row.kind == 45)
            row.ellipsoidInverse = false;
    }

    for (const Row& row : rows) {
        // Pass 0 is the ellipsoid and pass 1 the sphere. A row can opt out of either; ortho runs
        // on the sphere alone.
        for (int pass = 0; pass < 2; ++pass) {
            const bool sphere = pass == 1;
            if ((sphere && !row.onSphere) || (!sphere && !row.onEllipsoid))
                continue;
            // The kinds tied to 6 370 997 m are compared on that sphere: PROJ's inverse keeps the
            // axis given, not the one its forward fixes.
            const bool fixedSphere = row.kind == 45 || row.kind == 46 || row.kind == 47;
            // Other kinds take the sphere's radius from the row's ellipsoid, so kind 34 runs on
            // 6378388 m and a row with the default earth on that earth's axis.
            const Earth earth = sphere ? Sphere(fixedSphere ? 6370997.0 : row.ellipsoid.a) : row.ellipsoid;
            std::string definition = row.proj;
            // Miller is the sphere of radius a whatever the spheroid; its row names R itself.
            if (definition.find("+R=") == std::string::npos) {
                // The figure is spelled out in numbers and not as a named ellipsoid, so PROJ
                // cannot round or choose differently from the Earth handed to MakeProjected.
                definition += sphere ? " +R=" + Number(earth.a)
                                     : " +a=" + Number(earth.a) + " +rf=" + Number(earth.invF);
            }
            SCOPED_TRACE(std::string(row.what) + (sphere ? " on a sphere" : " on the ellipsoid") + ": " + definition);
            ProjOperation proj(definition);
            ASSERT_TRUE(proj.Valid());
            auto system = MakeProjected(row.kind, row.params, earth);
            // 15 by 15 gives 225 points for each pass.
            const Worst w = Compare(*system, earth, proj, row.region, 15);
            std::printf("%-18s %-9s forward %.3g m, inverse %.3g rad\n", row.what, sphere ? "sphere" : "ellipsoid",
                        w.forward, w.inverse);
            // With both refusal counts at zero, the forward maximum covers all 225 points. A
            // refusal is a failure here, because the regions are meant to stay inside each
            // projection's domain.
            EXPECT_EQ(w.refusedByProj, 0);
            EXPECT_EQ(w.refusedByUs, 0);
            EXPECT_LE(w.forward, row.forwardTolerance);
            // The flag belonging to the current pass decides. Where it is false, the forward is
            // still judged and the inverse figure is merely printed.
            if (sphere ? row.sphereInverse : row.ellipsoidInverse) {
                EXPECT_GT(w.compared, 100);
                EXPECT_LE(w.inverse, row.inverseTolerance);
            }
        }
    }
}

namespace {

// a and b are in the order the program prints them: x and y, or longitude and latitude with -I.
// When ok is false they hold no usable result.
struct ProjPoint {
    double a, b;
    bool ok;
};

// Runs PROJ's `proj` program on the pairs (degrees, or metres with -I) and reads its answers.
std::vector<ProjPoint> RunProj(const std::string& options, const std::vector<std::pair<double, double>>& input)
{
    TempFolder folder;
    const std::string file = folder.File("in.txt");
    {
        // The inner scope closes the stream, and so writes it out, before the command opens the
        // file. Precision 17 keeps the doubles intact.
        std::ofstream out(file);
        out.precision(17);
        for (const auto& p : input)
            out << p.first << ' ' << p.second << '\n';
    }
    bool ok = false;
    // The -f format also makes the inverse print decimal degrees; by default proj writes degrees,
    // minutes and seconds, which the scan below would misread.
    const std::string text = RunCommand("proj -f %.12f " + options + " " + ShellQuote(file) + " 2>/dev/null", &ok);
    std::vector<ProjPoint> result;
    std::istringstream lines(text);
    std::string line;
    // A failed command yields an empty result, so a caller must compare the sizes before indexing.
    while (ok && std::getline(lines, line)) {
        ProjPoint p{0.0, 0.0, false};
        // proj prints asterisks for a point it refuses. The scan then finds no two numbers and ok
        // stays false, but the entry is still added, keeping the answers in step with the input.
        p.ok = std::sscanf(line.c_str(), "%lf %lf", &p.a, &p.b) == 2;
        result.push_back(p);
    }
    return result;
}

}  // namespace

// PROJ's library projects the points, then its program and the kernel each invert them. Both
// inverses start from identical metres, so the distance measured is between the inverses alone.
TEST(CylindricalAzimuthalKindsPeer, StereographicInverseMatchesProjsProgram)
{
    if (!HaveTool("proj"))
        OV_PEER_MISSING() << "proj is not installed";
    // Points from the origin out to 1 000 km in eight directions, for origins north, south and
    // on the equator, on WGS 84 and on a sphere: our inverse at PROJ's forward points equals
    // `proj -I` within a millimetre (the published EPSG inverse missed by 78 m at 550 km).
    for (const Earth& earth : {Earth(), Sphere(kWgs84A)}) {
        for (double lat0 : {52.0, -35.0, 0.0}) {
            std::string definition = "+proj=stere +lat_0=" + Number(lat0) +
                                     " +lon_0=5 +k_0=0.9999 +x_0=155000 +y_0=463000";
            // An inverse flattening of zero stands for the sphere; its radius here has to equal
            // the one in earth.
            definition += earth.invF == 0.0 ? " +R=6378137" : " +ellps=WGS84";
            SCOPED_TRACE(definition);
            ProjOperation proj(definition);
            ASSERT_TRUE(proj.Valid());
            std::vector<std::pair<double, double>> projected;
            // Six distances by eight directions make 48 points. At 0 km all eight fall on the
            // origin itself, where the distance from the centre is zero.
            for (double km : {0.0, 55.0, 110.0, 220.0, 550.0, 1000.0}) {
                for (int direction = 0; direction < 8; ++direction) {
                    const double a = direction * kPi / 4;
                    // Distance over radius is the angle: 1000 km is about 0.157 rad, or 9 degrees.
                    // From 52 north the farthest latitude is about 61, so the cosine divided by on
                    // the next line stays well above zero.
                    const double lat = lat0 * kDeg + km * 1000.0 / kWgs84A * std::cos(a);
                    const double lon = 5.0 * kDeg + km * 1000.0 / kWgs84A * std::sin(a) / std::cos(lat);
                    double x = 0.0, y = 0.0;
                    ASSERT_TRUE(proj.Forward(lon, lat, x, y));
                    projected.push_back({x, y});
                }
            }
            const std::vector<ProjPoint> expected = RunProj("-I " + definition, projected);
            // This also catches a program that failed to run, and it guards the indexing of
            // expected below.
            ASSERT_EQ(expected.size(), projected.size());
            auto system = MakeProjected(77, {5.0, lat0, 155000.0, 463000.0, 0.9999}, earth);
            auto geodetic = MakeGeodetic(earth);
            auto m = MakeManager(*system, *geodetic);
            double worst = 0.0;
            for (size_t i = 0; i < projected.size(); ++i) {
                ASSERT_TRUE(expected[i].ok) << i;
                const tagOV_POINT3DD q = TransformOne(*m, projected[i].first, projected[i].second);
                // Degrees are turned into metres on the ground. The east part is wrapped at 360
                // degrees and shrunk by the cosine of the latitude, as a degree of longitude
                // shortens towards the poles.
                const double north = (q.y - expected[i].b) * kDeg * kWgs84A;
                const double east = std::remainder(q.x - expected[i].a, 360.0) * kDeg * kWgs84A * std::cos(q.y * kDeg);
                worst = std::max(worst, std::hypot(north, east));
            }
            // proj prints 12 decimals of a degree: 0.1 mm.
            EXPECT_LT(worst, 1e-3);
        }
    }
}

// PROJ's verdict at each lattice point decides what is expected: HUGE_VAL in both coordinates
// where it refuses, agreement within a millimetre where it answers.
TEST(CylindricalAzimuthalKindsPeer, HiddenFarSideAsProjRefusesIt)
{
    // The sample command PROJ's users know: the far side of an equatorial orthographic view.
    if (HaveTool("proj")) {
        // 120 degrees from the centre is past the 90 degree rim, so the program must answer with
        // asterisks.
        const std::string out = RunCommand("echo '120 0' | proj +proj=ortho +lat_0=0 +R=1");
        EXPECT_NE(out.find('*'), std::string::npos) << out;
    }
    struct Row {
        int kind;
        std::vector<double> params;
        std::string proj;
    };
    // The rim depends on the height: the visible cap reaches acos(R / (R + h)). For h = 5000000
    // that is acos(0.561), about 56 degrees, and for 35800000 about 81.
    const std::vector<Row> rows = {
        {58, {10.0, 0.0, 0.0, 0.0}, "+proj=ortho +lat_0=0 +lon_0=10"},
        {58, {10.0, 35.0, 0.0, 0.0}, "+proj=ortho +lat_0=35 +lon_0=10"},
        {58, {10.0, 90.0, 0.0, 0.0}, "+proj=ortho +lat_0=90 +lon_0=10"},
        {58, {10.0, -90.0, 0.0, 0.0}, "+proj=ortho +lat_0=-90 +lon_0=10"},
        {53, {10.0, 35.0, 0.0, 0.0, 35800000.0}, "+proj=nsper +h=35800000 +lat_0=35 +lon_0=10"},
        {53, {10.0, 0.0, 0.0, 0.0, 5000000.0}, "+proj=nsper +h=5000000 +lat_0=0 +lon_0=10"},
        {53, {10.0, 90.0, 0.0, 0.0, 35800000.0}, "+proj=nsper +h=35800000 +lat_0=90 +lon_0=10"},
        {54, {10.0, 35.0, 0.0, 0.0, 35800000.0, 30.0, 45.0},
         "+proj=tpers +h=35800000 +tilt=30 +azi=45 +lat_0=35 +lon_0=10"},
        {54, {10.0, -90.0, 0.0, 0.0, 35800000.0, 20.0, 10.0},
         "+proj=tpers +h=35800000 +tilt=20 +azi=10 +lat_0=-90 +lon_0=10"},
    };
    const Earth sphere = Sphere(kWgs84A);
    auto geodetic = MakeGeodetic(sphere, 9101);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.proj);
        ProjOperation proj(row.proj + " +R=6378137");
        ASSERT_TRUE(proj.Valid());
        auto system = MakeProjected(row.kind, row.params, sphere);
        auto m = MakeManager(*geodetic, *system);
        int hidden = 0;
        double worst = 0.0;
        for (int i = 0; i < 72; ++i) {
            // 72 longitudes by 37 latitudes, poles included. Some points lie right on the rim: in
            // the first row i = 56 gives 100 degrees, exactly 90 from the centre, and on the
            // equator the kernel must side with PROJ there too.
            for (int j = 0; j <= 36; ++j) {
                const double lon = (-180.0 + 5.0 * i) * kDeg;
                const double lat = (-90.0 + 5.0 * j) * kDeg;
                double x = 0.0, y = 0.0;
                const bool seen = proj.Forward(lon, lat, x, y);
                int result = 0;
                const tagOV_POINT3DD ours = TransformOne(*m, lon, lat, 0.0, &result);
                // The call reports 1 for hidden points as well; a refusal shows in the coordinates
                // and not in the result.
                EXPECT_EQ(result, 1);
                if (!seen) {
                    ++hidden;
                    EXPECT_EQ(ours.x, HUGE_VAL) << lon / kDeg << " " << lat / kDeg;
                    EXPECT_EQ(ours.y, HUGE_VAL) << lon / kDeg << " " << lat / kDeg;
                } else {
                    worst = std::max(worst, std::hypot(ours.x - x, ours.y - y));
                }
            }
        }
        // Proves that the lattice really reached the far side, since otherwise the HUGE_VAL checks
        // might never have run.
        EXPECT_GT(hidden, 100);
        EXPECT_LE(worst, 1e-3);
    }
    // Off the orthographic disc the inverse has no point.
    auto ortho = MakeProjected(58, {10.0, 35.0, 0.0, 0.0}, sphere);
    auto back = MakeManager(*ortho, *geodetic);
    // The disc has radius R around a zero false origin, so a point 2R out would need an angle
    // whose sine is 2.
    const tagOV_POINT3DD off = TransformOne(*back, 2.0 * kWgs84A, 0.0);
    EXPECT_EQ(off.x, HUGE_VAL);
    EXPECT_EQ(off.y, HUGE_VAL);
}

// GDAL's definition is made from the kernel's own projection object, so the test covers the
// converter's parameter order and units along with the arithmetic of both engines.
TEST(CylindricalAzimuthalKindsPeer, KindsGdalExpressesAgreeThroughBothEngines)
{
    struct Row {
        int kind;
        std::vector<double> params;
        CylindricalRegion region;
    };
    // On the WGS 84 datum: no datum shift enters either engine.
    const std::vector<Row> rows = {
        {2, {10.0, 30.0, 1000.0, 2000.0}, {-60.0, 80.0, -80.0, 80.0}},
        {3, {1.0, 30.0, 10.0, 0.0, 0.0, 46.0, 1000.0, 2000.0, 0.9996}, {0.0, 20.0, 38.0, 54.0}},
        {11, {10.0, 30.0, 1000.0, 2000.0}, {-60.0, 80.0, -80.0, 80.0}},
        {26, {10.0, 1000.0, 2000.0}, {-60.0, 80.0, -80.0, 80.0}},
        {55, {}, {166.0, 179.0, -47.0, -34.0}},
        {77, {5.0, 52.0, 155000.0, 463000.0, 0.9999}, {-9.0, 19.0, 43.0, 61.0}},
        {77, {5.0, 0.0, 155000.0, 463000.0, 0.9999}, {-4.0, 14.0, -9.0, 9.0}},
        {77, {-45.0, 90.0, 2000000.0, 2000000.0, 0.994}, {-180.0, 170.0, 70.0, 89.0}},
    };
    OGRSpatialReference wgs;
    wgs.SetWellKnownGeogCS("WGS84");
    // Keeps longitude first for GDAL. Otherwise GDAL 3 would follow the authority's axis order for
    // WGS 84 and take the latitude first, swapping x and y.
    wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    auto geodetic = MakeGeodetic();
    for (const Row& row : rows) {
        SCOPED_TRACE("kind " + std::to_string(row.kind));
        auto g = MakeProjected(row.kind, row.params);
        g->GetGeoProjection()->SetName("test");
        OGRSpatialReference srs;
        ConvertGeoProjectionToOGR(g->GetGeoProjection(), &srs);
        ASSERT_FALSE(srs.IsEmpty());
        std::unique_ptr<OGRCoordinateTransformation> toGdal(OGRCreateCoordinateTransformation(&wgs, &srs));
        std::unique_ptr<OGRCoordinateTransformation> fromGdal(OGRCreateCoordinateTransformation(&srs, &wgs));
        // GDAL returns null when it cannot build a transformation, so both are checked before use.
        ASSERT_NE(toGdal, nullptr);
        ASSERT_NE(fromGdal, nullptr);
        auto forward = MakeManager(*geodetic, *g);
        auto inverse = MakeManager(*g, *geodetic);

        std::vector<tagOV_POINT3DD> points = CylindricalLattice(row.region, 10);
        // GDAL takes separate coordinate arrays and overwrites them: x and y go from degrees to
        // metres here, and back to degrees further down.
        std::vector<double> x, y;
        for (const tagOV_POINT3DD& p : points) {
            x.push_back(p.x);
            y.push_back(p.y);
        }
        const int n = static_cast<int>(points.size());
        ASSERT_TRUE(toGdal->Transform(n, x.data(), y.data()));
        std::vector<tagOV_POINT3DD> ours = points;
        ASSERT_EQ(forward->Transform(ours.data(), n), 1);
        double worstForward = 0.0;
        // Refusals need no count of their own: a HUGE_VAL from one engine alone makes the distance
        // infinite and fails the limit.
        for (int i = 0; i < n; ++i)
            worstForward = std::max(worstForward, std::hypot(ours[i].x - x[i], ours[i].y - y[i]));
        EXPECT_LE(worstForward, 1e-3);

        // Back from GDAL's projected points by both engines.
        std::vector<tagOV_POINT3DD> back(n);
        // Must come before fromGdal runs, which replaces the metres in x and y with degrees.
        for (int i = 0; i < n; ++i)
            back[i] = {x[i], y[i], 0.0};
        ASSERT_EQ(inverse->Transform(back.data(), n), 1);
        ASSERT_TRUE(fromGdal->Transform(n, x.data(), y.data()));
        double worstInverse = 0.0;
        for (int i = 0; i < n; ++i) {
            const double north = (back[i].y - y[i]) * kDeg * kWgs84A;
            // By now y[i] is GDAL's latitude in degrees, so it can serve in the cosine. The wrap
            // matters for the polar row, whose longitudes begin at -180, where one engine may
            // answer 180.
            const double east = std::remainder(back[i].x - x[i], 360.0) * kDeg * kWgs84A * std::cos(y[i] * kDeg);
            worstInverse = std::max(worstInverse, std::hypot(north, east));
        }
        EXPECT_LE(worstInverse, 1e-3);
    }
}
