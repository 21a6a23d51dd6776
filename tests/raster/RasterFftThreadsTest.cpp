// The Fourier transform's workers share one strip of scratch memory, each on its own lines.

#include <gtest/gtest.h>

#include <cmath>

#include "AnalysisSupport.h"
#include "raster/RasterFFT.h"

namespace {

// Sends a two-band image of many small blocks through the forward and inverse transforms and
// checks that each band comes back multiplied by n, which would fail if workers overwrote each
// other's lines.
class RasterFftThreads : public AnalysisTest {};

TEST_F(RasterFftThreads, WorkersTransformDisjointLinesOfOneStrip)
{
    // Blocks of 32 give a grid of 8 by 4, and the float source is read back below, so float
    // rounding of the samples does not count as an error.
    OwnedRaster image = MakeRaster(&app, 256, 128, 2, OV_PIXEL_FLOAT, 32, 32);
    for (int b = 0; b < 2; ++b) {
        SetDisplayRange(image.get(), b, 0, 1, 256);
        FillBand(image.get(), b, [b](int64_t x, int64_t y) { return std::cos(0.1 * x + b) + y % 9; });
    }
    fncMath::COV_FFT fft;
    fncMath::COV_FFT::FFT_DATA forward;
    forward.source = image.get();
    ASSERT_EQ(fft.Fft(nullptr, &forward, true), -1);
    OwnedRaster spectrum(forward.result);
    fncMath::COV_FFT::FFT_DATA inverse;
    inverse.source = spectrum.get();
    ASSERT_EQ(fft.Fft(nullptr, &inverse, false), -1);
    OwnedRaster restored(inverse.result);
    const double n = 256.0 * 128.0;
    for (int b = 0; b < 2; ++b)
        for (int64_t y = 0; y < 128; y += 5)
            for (int64_t x = 0; x < 256; x += 7) {
                float v = 0;
                image->GetPixel(static_cast<uint32_t>(b), 0, x, y, &v, nullptr);
                ASSERT_NEAR(ComplexAt(restored.get(), b, x, y).re, n * v, 1e-9 * n) << b << " " << x << " " << y;
            }
}

}  // namespace
