#pragma once
// Rectification from ground control points: a two-dimensional polynomial fitted by least squares
// in each direction, and the warp of a raster through the pair of fits (one from the source's map
// coordinates to the output's, one fitted on its own the other way).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "warp/WarpTypes.h"

class CKOR;
class Ckor_Raster;

// One control point as the GCP warp takes it. The fit reads x and y (the map position on the
// point's side); the other members are the caller's and are carried along untouched.
struct GCPoint {
    uint64_t id;
    double other0;
    double other1;
    double other2;
    double x;
    double y;
    double other3;
};
static_assert(sizeof(GCPoint) == 56);
static_assert(offsetof(GCPoint, x) == 32);
static_assert(offsetof(GCPoint, y) == 40);

// The (order + 1)(order + 2) / 2 monomials x^i y^j with i + j <= order, i outer and j inner:
// order 1 gives (1, y, x), order 2 (1, y, y², x, xy, x²). Empty for an order below 1.
std::vector<double> GcpPolynomialTerms(double x, double y, int order);

// A fitted mapping from one side's map coordinates to the other's. The fit works on the
// from-points centred on their mean and divided by their largest deviation: with projected
// coordinates (x near 5e5, y near 6e6) the raw monomials of order 2 and more are so nearly
// dependent that the singular-value cut drops real directions. The centre and scale are kept
// beside the coefficients and applied at every call.
class GcpPolynomialTransform {
public:
    // Throws std::exception for fewer than 3 points, an order above the highest that n points
    // admit (floor((sqrt(8n + 1) - 3) / 2)) or a coordinate that is not finite; an order of 0 or
    // less fits order 1. Degenerate sets (collinear or repeated points) drop the directions at
    // or below the tolerance and give the least-squares solution of smallest norm.
    GcpPolynomialTransform(const GCPoint* from, const GCPoint* to, int n, int order);

    // Replaces each (x[i], y[i]) by its image; 1 always (also for a count below 1).
    int operator()(int count, double* x, double* y) const;

    int GetOrder() const { return m_order; }
    // The coefficients over the terms of the normalised coordinates.
    const std::vector<double>& GetCoefficientsX() const { return m_cx; }
    const std::vector<double>& GetCoefficientsY() const { return m_cy; }
    double GetCentreX() const { return m_centreX; }
    double GetCentreY() const { return m_centreY; }
    double GetScale() const { return m_scale; }

private:
    int m_order = 1;
    double m_centreX = 0.0;
    double m_centreY = 0.0;
    double m_scale = 1.0;
    std::vector<double> m_cx;
    std::vector<double> m_cy;
};

// The raster rectified through the fits of order `order` on the n point pairs (source side in the
// source's map coordinates, target side in the output's): WarpRaster with the user's interpolation
// setting. `output` null suggests the placement from the forward fit. The caller owns the result.
// A bad point set throws before any raster is made.
Ckor_Raster* WarpRasterGCP(CKOR* kor, Ckor_Raster* source, GCPoint* sourcePoints, GCPoint* targetPoints, int n,
                           int order, tagOV_MAPINFO* output);

// The placement SuggestWarpRasterOutput derives from the forward fit, sampling every `step` pixels.
tagOV_MAPINFO SuggestWarpRasterGCPOutput(CKOR* kor, Ckor_Raster* source, GCPoint* sourcePoints,
                                         GCPoint* targetPoints, int n, int order, int step);
