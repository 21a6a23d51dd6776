// The pseudocylindrical and world kinds beside PROJ, over the whole map but its outermost
// degree: Mollweide (Newton forward), Robinson (table search and Newton inverse), Eckert IV,
// Putnins P6, Hatano, Van der Grinten (cubic inverse) and the two-point equidistant.

#include "KindsBenchSupport.h"

int main(int argc, char** argv)
{
    using ov::bench::kWgs84Earth;
    const auto row = [](const char* name, int kind, std::vector<double> params, const char* proj) {
        return ov::bench::KindRow{name, kind, std::move(params), kWgs84Earth, proj, 12.5 - 179.0, 12.5 + 179.0,
                                  -89.0, 89.0};
    };
    const std::vector<ov::bench::KindRow> rows = {
        row("moll", 48, {12.5, 1000.0, -2000.0}, "+proj=moll +lon_0=12.5 +x_0=1000 +y_0=-2000 +ellps=WGS84"),
        row("robin", 69, {12.5}, "+proj=robin +lon_0=12.5 +ellps=WGS84"),
        row("eck4", 20, {12.5, 1000.0, -2000.0}, "+proj=eck4 +lon_0=12.5 +x_0=1000 +y_0=-2000 +ellps=WGS84"),
        row("putp6", 67, {12.5, 1000.0, -2000.0}, "+proj=putp6 +lon_0=12.5 +x_0=1000 +y_0=-2000 +ellps=WGS84"),
        row("hatano", 32, {12.5, 1000.0, -2000.0}, "+proj=hatano +lon_0=12.5 +x_0=1000 +y_0=-2000 +ellps=WGS84"),
        row("vandg", 87, {12.5, 1000.0, -2000.0}, "+proj=vandg +lon_0=12.5 +x_0=1000 +y_0=-2000 +ellps=WGS84"),
        row("tpeqd", 84, {-30.0, 20.0, 55.0, 40.0}, "+proj=tpeqd +lon_1=-30 +lat_1=20 +lon_2=55 +lat_2=40 +ellps=WGS84"),
    };
    return ov::bench::RunKindsBench(argc, argv, rows);
}
