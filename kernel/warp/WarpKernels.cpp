/*
 * Both kernels turn s into column weights and t into row weights, then sum the weighted window.
 */
#include "warp/WarpKernels.h"

double WarpBiquadraticKernel(const double* values, double s, double t)
{
    double ws[3], wt[3];
    ov::warp::BiquadraticWeights(s, ws);
    ov::warp::BiquadraticWeights(t, wt);
    return ov::warp::SeparableSum<3>(values, ws, wt);
}

double WarpBicubicKernel(const double* values, double s, double t)
{
    double ws[4], wt[4];
    ov::warp::BicubicWeights(s, ws);
    ov::warp::BicubicWeights(t, wt);
    // At s = t = 0 both weight sets are 0, 1, 0, 0, which leaves values[5].
    return ov::warp::SeparableSum<4>(values, ws, wt);
}
