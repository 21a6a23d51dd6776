#pragma once
// gdaltransform as the reference for lon/lat pairs taken to EPSG:32637: one process for all the
// points, its files in `dir`.

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "TestFiles.h"

// The answers in order; empty when gdaltransform failed.
inline std::vector<std::pair<double, double>> GdalTransformToUtm37(const std::vector<std::pair<double, double>>& points,
                                                                   const std::string& dir)
{
    const std::string in = dir + "/gdaltransform-in.txt", out = dir + "/gdaltransform-out.txt";
    {
        std::ofstream f(in);
        f.precision(17);
        for (const auto& p : points)
            f << p.first << ' ' << p.second << '\n';
    }
    std::vector<std::pair<double, double>> result;
    if (!RunCommand("gdaltransform -s_srs EPSG:4326 -t_srs EPSG:32637 -output_xy < " + in + " > " + out))
        return result;
    std::ifstream f(out);
    double x, y;
    while (f >> x >> y)
        result.emplace_back(x, y);
    return result;
}
