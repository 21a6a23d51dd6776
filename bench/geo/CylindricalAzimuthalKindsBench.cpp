// The cylindrical, oblique, stereographic and perspective kinds beside PROJ, each on its own
// earth: the kinds whose work differs most: an iterative inverse (Mercator's conformal
// latitude, the stereographic's, Laborde's 20 steps), Hotine's oblique cylinder, the space
// oblique Mercator's iterations both ways, the complex Newton inverse of the 50 states and of
// New Zealand, and the orthographic view.

#include "KindsBenchSupport.h"

int main(int argc, char** argv)
{
    using ov::bench::kWgs84Earth;
    constexpr ov::bench::KindEarth kClarke1866{6378206.4, 294.9786982};
    constexpr ov::bench::KindEarth kInternational{6378388.0, 297.0};
    constexpr double kDeg = 0.017453292519943295;
    const std::vector<ov::bench::KindRow> rows = {
        {"merc", 2, {0.0, 0.0, 0.0, 0.0}, kWgs84Earth, "+proj=merc +ellps=WGS84", -170.0, 170.0, -80.0, 80.0},
        {"stere", 77, {5.0, 52.0, 155000.0, 463000.0, 0.9999}, kWgs84Earth,
         "+proj=stere +lat_0=52 +lon_0=5 +k_0=0.9999 +x_0=155000 +y_0=463000 +ellps=WGS84", -5.0, 15.0, 45.0, 59.0},
        {"omerc", 3, {1.0, 30.0, 10.0, 0.0, 0.0, 46.0, 1000.0, 2000.0, 0.9996}, kWgs84Earth,
         "+proj=omerc +lat_0=46 +lonc=10 +alpha=30 +gamma=30 +k_0=0.9996 +x_0=1000 +y_0=2000 +ellps=WGS84", 0.0, 20.0,
         38.0, 54.0},
        {"lsat", 38, {5.0, 30.0}, kWgs84Earth, "+proj=lsat +lsat=5 +path=30 +ellps=WGS84", -115.0, -85.0, 20.0, 60.0},
        {"gs50", 47, {}, kClarke1866, "+proj=gs50 +ellps=clrk66", -160.0, -70.0, 20.0, 65.0},
        {"nzmg", 55, {}, kInternational, "+proj=nzmg +ellps=intl", 166.0, 179.0, -47.0, -34.0},
        {"labrd", 34, {46.437229, -18.9, 18.9 * kDeg, 400000.0, 800000.0, 0.9995}, kInternational,
         "+proj=labrd +lat_0=-18.9 +lon_0=46.437229 +azi=18.9 +k_0=0.9995 +x_0=400000 +y_0=800000 +ellps=intl", 43.0,
         51.0, -26.0, -12.0},
        {"ortho", 58, {10.0, 30.0, 0.0, 0.0}, kWgs84Earth, "+proj=ortho +lat_0=30 +lon_0=10 +R=6378137", -40.0, 60.0,
         -10.0, 70.0},
    };
    return ov::bench::RunKindsBench(argc, argv, rows);
}
