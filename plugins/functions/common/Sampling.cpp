/*
 * Evaluates interpolating polynomials over 2x2, 3x3 or 4x4 samples, first along u within each row
 * and then along v across the rows, and fetches raster blocks through a one-block memo. Combine in
 * the header repeats this arithmetic bit for bit, so a change of order here must be made there
 * too.
 */
#include "Sampling.h"

#include "raster/RasterChif.h"

namespace imagefx {

double InterpolateBilinear(double u, double v, const int64_t nodes[4], const double values[4], double low, double high)
{
    const double dx = u - static_cast<double>(nodes[0]);
    const double dy = v - static_cast<double>(nodes[2]);
    // Values 10, 20, 30, 40 with dx 0.5 and dy 0.25 give top 15, bottom 35 and result 20.
    const double top = values[0] + (values[1] - values[0]) * dx;
    const double bottom = values[2] + dx * (values[3] - values[2]);
    return HoldResult(top + dy * (bottom - top), low, high);
}

double InterpolateBiquadratic(double u, double v, const int64_t nodes[6], const double values[9], double low,
                              double high)
{
    double wx[3], wy[3], mx, my;
    QuadraticWeights(u, nodes, wx, mx);
    QuadraticWeights(v, nodes + 3, wy, my);
    double rows[3];
    for (int k = 0; k < 3; ++k) {
        const double* s = values + 3 * k;
        // Subtracted because mx is the middle weight with its sign reversed.
        rows[k] = s[0] * wx[0] - s[1] * mx + s[2] * wx[2];
    }
    return HoldResult(rows[0] * wy[0] - rows[1] * my + rows[2] * wy[2], low, high);
}

double InterpolateBicubic(double u, double v, const int64_t nodes[8], const double values[16], double low, double high)
{
    double wx[4], wy[4];
    CubicWeights(u, nodes, wx);
    CubicWeights(v, nodes + 4, wy);
    double r = 0.0;
    for (int k = 0; k < 4; ++k) {
        const double* s = values + 4 * k;
        const double row = s[0] * wx[0] + s[1] * wx[1] + s[2] * wx[2] + s[3] * wx[3];
        r += row * wy[k];
    }
    return HoldResult(r, low, high);
}

const uint8_t* SourceBand::Block(int64_t column, int64_t row)
{
    // A null result is remembered too, so a block outside the grid is not tested again while it is
    // asked for repeatedly.
    if (column != memoColumn || row != memoRow) {
        memo = column >= 0 && row >= 0 && column < blocksAcross && row < blocksDown
                   ? raster->ReadBlockCash(band, column, row)
                   : nullptr;
        memoColumn = column;
        memoRow = row;
    }
    return memo;
}

}  // namespace imagefx
