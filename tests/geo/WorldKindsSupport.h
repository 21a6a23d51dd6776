/*
 * Drives the world projection tests from one table: a row pairs a kind code and its stored
 * parameters with an equivalent PROJ operator, and fixes where its sample points are centred and
 * how far they reach. A test walks the table, builds a CGeoInfo from a row, wraps it in a
 * Transformer and feeds it the row's lattice. The lattice is in degrees and the transformers take
 * radians, so the caller converts in between. The tests keep the CGeoInfo alive for as long as the
 * transformer made from it.
 */
#pragma once
// The spherical pseudocylindrical and world kinds, each with a record's parameters and the PROJ
// operator of the same projection, for the tests of these kinds.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "TransformTestSupport.h"
#include "geo/Transformer.h"
#include "geo/TransformerManager.h"

// Rows are brace-initialised by position, so the order of the fields is part of the table below.
struct WorldKind {
    int kind;
    const char* name;
    // The order differs by kind: the Foucaut sinusoidal has its n first, the Urmaev kind has it
    // last.
    std::vector<double> params;   // as the record stores them
    std::string proj;             // PROJ's operator with the same parameters, without the earth
    double centralMeridian;       // degrees, where the lattice is centred
    double latitudeLimit;         // degrees: the lattice stays within it
};

// The central meridian 12.5 keeps the lattice of 5-degree steps off the seam at 180 degrees from
// it, where either side is right.
inline const std::vector<WorldKind>& WorldKinds()
{
    // Built once, on the first call; later calls return the same vector, so references to its rows
    // stay valid.
    static const std::vector<WorldKind> kinds = [] {
        const std::vector<double> common{12.5, 1000.0, -2000.0};
        // Must state the same numbers as common; the leading space lets it follow an operator name
        // directly.
        const std::string origin = " +lon_0=12.5 +x_0=1000 +y_0=-2000";
        auto plain = [&](int kind, const char* name, const char* op) {
            return WorldKind{kind, name, common, std::string("+proj=") + op + origin, 12.5, 89.99};
        };
        std::vector<WorldKind> k;
        WorldKind cc = plain(10, "central cylindrical", "cc");
        // The northing grows as the tangent of the latitude: about 11.4 radii at 85 degrees, but
        // some 5700 at 89.99.
        cc.latitudeLimit = 85.0;
        k.push_back(cc);
        k.push_back({12, "Collignon", {12.5, 0.0, 1000.0, -2000.0}, "+proj=collg" + origin, 12.5, 89.99});
        k.push_back(plain(13, "Craster parabolic", "crast"));
        k.push_back(plain(14, "Eckert I", "eck1"));
        k.push_back(plain(15, "Eckert II", "eck2"));
        k.push_back(plain(16, "Eckert III", "eck3"));
        k.push_back(plain(20, "Eckert IV", "eck4"));
        k.push_back(plain(21, "Eckert V", "eck5"));
        k.push_back({29, "Eckert VI", {12.5}, "+proj=eck6 +lon_0=12.5", 12.5, 89.99});
        // The record holds n before m, the reverse of the operator's text, and neither side has a
        // false origin.
        k.push_back({27, "general sinusoidal series", {1.6, 0.5, 12.5}, "+proj=gn_sinu +m=0.5 +n=1.6 +lon_0=12.5", 12.5,
                     89.99});
        k.push_back(plain(24, "Fahey", "fahey"));
        k.push_back(plain(82, "Foucaut", "fouc"));
        k.push_back({25, "Foucaut sinusoidal", {0.6, 12.5, 1000.0, -2000.0}, "+proj=fouc_s +n=0.6" + origin, 12.5,
                     89.99});
        k.push_back(plain(32, "Hatano", "hatano"));
        k.push_back(plain(79, "Kavraisky V", "kav5"));
        k.push_back(plain(19, "Kavraisky VII", "kav7"));
        k.push_back(plain(48, "Mollweide", "moll"));
        k.push_back(plain(51, "Nell", "nell"));
        k.push_back(plain(52, "Nell-Hammer", "nell_h"));
        k.push_back({37, "loximuthal", {40.0, 12.5, 1000.0, -2000.0}, "+proj=loxim +lat_1=40" + origin, 12.5, 89.99});
        k.push_back(plain(40, "McBryde-Thomas flat-polar parabolic", "mbtfpp"));
        k.push_back(plain(41, "McBryde-Thomas flat-polar quartic", "mbtfpq"));
        k.push_back(plain(39, "McBryde-Thomas flat-pole sine", "mbt_fps"));
        k.push_back(plain(81, "McBryde-Thomas flat-polar sine", "mbt_s"));
        k.push_back({30, "McBryde-Thomas flat-polar sinusoidal", {12.5}, "+proj=mbtfps +lon_0=12.5", 12.5, 89.99});
        k.push_back(plain(17, "Putnins P1", "putp1"));
        k.push_back(plain(60, "Putnins P2", "putp2"));
        k.push_back(plain(61, "Putnins P3", "putp3"));
        k.push_back(plain(62, "Putnins P3'", "putp3p"));
        k.push_back(plain(63, "Putnins P4'", "putp4p"));
        k.push_back(plain(65, "Putnins P5", "putp5"));
        k.push_back(plain(66, "Putnins P5'", "putp5p"));
        k.push_back(plain(67, "Putnins P6", "putp6"));
        k.push_back(plain(68, "Putnins P6'", "putp6p"));
        k.push_back(plain(80, "quartic authalic", "qua_aut"));
        k.push_back({69, "Robinson", {12.5}, "+proj=robin +lon_0=12.5", 12.5, 89.99});
        k.push_back(plain(87, "Van der Grinten", "vandg"));
        // Its parameters are two control points, so 12.5 is no stored meridian but the midpoint of
        // longitudes -30 and 55.
        k.push_back({84, "two-point equidistant", {-30.0, 20.0, 55.0, 40.0},
                     "+proj=tpeqd +lon_1=-30 +lat_1=20 +lon_2=55 +lat_2=40", 12.5, 89.99});
        k.push_back({85, "Urmaev flat-polar sinusoidal", {12.5, 1000.0, -2000.0, 0.8}, "+proj=urmfps +n=0.8" + origin,
                     12.5, 89.99});
        k.push_back(plain(86, "Wagner I", "wag1"));
        k.push_back(plain(90, "Wagner I (code 90)", "wag1"));
        k.push_back(plain(88, "Wagner II", "wag2"));
        // The record keeps the latitude of true scale in radians, PROJ takes degrees: 0.5 rad is
        // 28.64788975654116 degrees.
        k.push_back({89, "Wagner III", {12.5, 0.5, 1000.0, -2000.0},
                     "+proj=wag3 +lat_ts=28.64788975654116" + origin, 12.5, 89.99});
        k.push_back(plain(49, "Wagner IV", "wag4"));
        k.push_back(plain(50, "Wagner V", "wag5"));
        k.push_back(plain(18, "Wagner VI", "wag6"));
        k.push_back(plain(64, "Werenskiold I", "weren"));
        return k;
    }();
    return kinds;
}

// Longitude and latitude in degrees: 5-degree steps out to 179 degrees either side of the
// central meridian and to the kind's latitude limit.
inline std::vector<tagOV_POINT3DD> WorldLattice(const WorldKind& k)
{
    std::vector<double> offsets{-179.0};
    for (double d = -175.0; d <= 175.0; d += 5.0)
        offsets.push_back(d);
    offsets.push_back(179.0);
    std::vector<double> latitudes{-k.latitudeLimit};
    for (double d = -85.0; d <= 85.0; d += 5.0) {
        // Strictly less, so a limit of 85 is not added twice: that gives 35 latitudes, and 89.99
        // gives 37.
        if (std::fabs(d) < k.latitudeLimit)
            latitudes.push_back(d);
    }
    latitudes.push_back(k.latitudeLimit);
    std::vector<tagOV_POINT3DD> points;
    for (double lat : latitudes) {
        // Longitudes are not wrapped: 12.5 + 179 gives 191.5, so a round trip has to be compared
        // modulo a full turn.
        for (double offset : offsets)
            points.push_back({k.centralMeridian + offset, lat, 0.0});
    }
    return points;
}

inline std::unique_ptr<CGeoInfo> MakeWorldKind(const WorldKind& k, const Earth& earth = Earth())
{
    return MakeProjected(k.kind, k.params, earth);
}

inline std::unique_ptr<Transformer> MakeTransformer(CGeoInfo& g)
{
    // The caller owns the result through the unique_ptr, while g stays with whoever made it.
    return std::unique_ptr<Transformer>(CreateTransformer(&g, nullptr));
}
