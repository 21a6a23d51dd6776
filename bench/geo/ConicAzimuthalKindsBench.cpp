// The conic, azimuthal and polyconic kinds of the kernel's own engine beside PROJ: the kinds
// whose inverse iterates or runs a series: the Lambert conformal conic (LatitudeFromT), Albers
// (LatitudeFromQ), the oblique azimuthal equidistant, the Lambert azimuthal equal-area, the
// polyconic (Newton), the world polyconic (secant steps) and Bonne.

#include "KindsBenchSupport.h"

int main(int argc, char** argv)
{
    using ov::bench::kWgs84Earth;
    const std::vector<ov::bench::KindRow> rows = {
        {"lcc", 36, {33, 45, -96, 23, 0, 0, 1.0}, kWgs84Earth,
         "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=23 +lon_0=-96 +ellps=WGS84", -125, -65, 20, 55},
        {"aea", 4, {29.5, 45.5, -96, 23, 0, 0}, kWgs84Earth,
         "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +ellps=WGS84", -125, -65, 20, 55},
        {"aeqd", 6, {10, 45, 0, 0}, kWgs84Earth, "+proj=aeqd +lat_0=45 +lon_0=10 +ellps=WGS84", 5, 15, 40, 50},
        {"laea", 35, {10, 52, 0, 0}, kWgs84Earth, "+proj=laea +lat_0=52 +lon_0=10 +ellps=WGS84", -10, 30, 35, 70},
        {"poly", 59, {-96, 30, 0, 0}, kWgs84Earth, "+proj=poly +lat_0=30 +lon_0=-96 +ellps=WGS84", -110, -82, 20, 50},
        {"imw_p", 33, {44, 48, 10, 0, 0}, kWgs84Earth, "+proj=imw_p +lat_1=44 +lat_2=48 +lon_0=10 +ellps=WGS84", 7, 13,
         44, 48},
        {"bonne", 8, {40, 10, 0, 0}, kWgs84Earth, "+proj=bonne +lat_1=40 +lon_0=10 +ellps=WGS84", -20, 40, 10, 70},
    };
    return ov::bench::RunKindsBench(argc, argv, rows);
}
