/*
 * Turns a point through polar form with y negated for the y-down frame: (1, 0) turned by 90
 * degrees gives about (0, -1), up on the screen.
 */
#include "core/Point.h"

#include <cmath>

CPare CPare::RotatePare(const CPare& p, double angle)
{
    constexpr double pi = 3.141592653589793;
    const double r = std::sqrt(p.x * p.x + p.y * p.y);
    double theta;
    if (p.x == 0.0)
        theta = p.y > 0.0 ? -pi / 2.0 : pi / 2.0;
    else
        theta = std::atan2(-p.y, p.x);
    theta += angle * (pi / 180.0);
    if (theta > pi)
        theta -= 2.0 * pi;
    else if (theta < -pi)
        theta += 2.0 * pi;
    return CPare(r * std::cos(theta), -r * std::sin(theta));
}
