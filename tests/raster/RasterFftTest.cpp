// The raster Fourier transform against FFTW, and the operations on spectra.

#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "AnalysisSupport.h"
#include "raster/RasterFFT.h"

namespace {

using fncMath::COV_FFT;

// Runs the raster Fourier transform on images whose samples are a known function of band, x and y,
// then compares the spectrum with FFTW or with values worked out by hand. A test sets
// FFT_DATA::source, calls Fft with the direction flag, and puts data.result into an OwnedRaster.
// That spectrum then feeds the inverse transform, the correlations or Multiply. Fft answers -1
// when it has done the work and 0 when it refuses, while the correlations and Multiply answer 1
// and 0.
class RasterFft : public AnalysisTest {
protected:
    // A Float64 image of w x h with the given blocks; `bands` bands plus an alpha band when
    // `alpha`. Display maximum m.
    OwnedRaster Image(int64_t w, int64_t h, uint32_t block, int bands = 1, double m = 255.0)
    {
        OwnedRaster r = MakeRaster(&app, w, h, bands, OV_PIXEL_DOUBLE, block, block);
        for (int b = 0; b < bands; ++b) {
            // The transform divides each sample by the band's display maximum, so m sets the scale
            // of the whole spectrum and the expected values must divide by it too.
            SetDisplayRange(r.get(), b, 0, m, 256);
            FillBand(r.get(), b, [b](int64_t x, int64_t y) { return Value(b, x, y); });
        }
        return r;
    }
    static double Value(int band, int64_t x, int64_t y)
    {
        // The x * y term keeps the pattern from splitting into a row part times a column part, and
        // the sine makes the samples non-integer. For band 0 at (1, 2) the sum is 37 + 182 + 26 =
        // 245, which fmod leaves alone, plus 0.25 * sin(5), giving about 244.76. Samples stay
        // below 255.
        return std::fmod(static_cast<double>(x * 37 + y * 91 + x * y * 13 + band * 101), 251.0) +
               0.25 * std::sin(static_cast<double>(x + 2 * y));
    }
    // FFTW's transform of band 0 / m with the sign the direction flag gives.
    static std::vector<std::complex<double>> Fftw(Ckor_Raster* r, int band, int w, int h, double m, int sign)
    {
        std::vector<std::complex<double>> in(static_cast<size_t>(w) * h), out(in.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double v = 0;
                r->GetPixel(static_cast<uint32_t>(band), 0, x, y, &v, nullptr);
                // Stored row by row and divided by m, as the transform under test scales its
                // input.
                in[static_cast<size_t>(y) * w + x] = v / m;
            }
        // FFTW takes the slowest varying dimension first, hence h before w. The casts hold because
        // std::complex<double> is laid out as two doubles, like fftw_complex. FFTW_ESTIMATE plans
        // without overwriting the arrays, so the input may be filled before the plan is made.
        fftw_plan p = fftw_plan_dft_2d(h, w, reinterpret_cast<fftw_complex*>(in.data()),
                                       reinterpret_cast<fftw_complex*>(out.data()), sign, FFTW_ESTIMATE);
        fftw_execute(p);
        fftw_destroy_plan(p);
        return out;
    }
};

// The spectrum is checked against FFTW first and then fed to the inverse. Neither direction
// divides by the number of samples, so the round trip returns n times the scaled input. The 1024 x
// 256 grid, 8 blocks by 2, would expose an exchange of width and height that a square grid hides.
TEST_F(RasterFft, ForwardEqualsFftwShiftedAndInverseGivesNTimesTheInput)
{
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{512, 512}, Case{1024, 256}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const double m = 255.0;
        OwnedRaster image = Image(c.w, c.h, 128, 1, m);
        COV_FFT fft;
        COV_FFT::FFT_DATA data;
        data.source = image.get();
        // With data.result left null the transform makes the target raster itself, and the caller
        // takes it over in the next line.
        ASSERT_EQ(fft.Fft(nullptr, &data, true), -1);
        OwnedRaster spectrum(data.result);
        ASSERT_NE(spectrum.get(), nullptr);
        EXPECT_EQ(spectrum->GetPixelType(0), static_cast<int>(OV_PIXEL_CDOUBLE));
        EXPECT_EQ(spectrum->GetImageInfo()->spectrum, 1);

        // The direction flag 1 gives the sign +1, FFTW's backward transform.
        const auto expected = Fftw(image.get(), 0, c.w, c.h, m, FFTW_BACKWARD);
        // The tolerance is relative to the largest coefficient, because rounding errors grow with
        // the size of the sums.
        double largest = 0;
        for (const auto& v : expected)
            largest = std::max(largest, std::abs(v));
        double worst = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // The blocks are swapped by half the grid: an fftshift for even block counts.
                const auto& e = expected[static_cast<size_t>((y + c.h / 2) % c.h) * c.w + (x + c.w / 2) % c.w];
                // On the 512 x 512 grid the sample (0, 0) is compared with FFTW's bin (256, 256),
                // and the sample (256, 256) with bin (0, 0).
                const tag_RE_COMPLEX_DOUBLE s = ComplexAt(spectrum.get(), 0, x, y);
                worst = std::max(worst, std::abs(std::complex<double>(s.re, s.im) - e));
            }
        EXPECT_LE(worst, 1e-9 * largest);
        EXPECT_DOUBLE_EQ(COV_FFT::GetNullFreq(spectrum.get(), 1), std::abs(expected[0]));
        const double n = static_cast<double>(c.w) * c.h;
        // All scaled samples lie below 1, so their sum stays below n and the first term decides
        // here. For 512 x 512 that is 262144 - 2 / 262144. ConstantImageAndSingleBlock covers the
        // case where the zero frequency is larger.
        EXPECT_EQ(spectrum->GetImageInfo()->GetBand(0)->displayMaximum, std::max(n - 2 / n, std::abs(expected[0])));

        COV_FFT::FFT_DATA back;
        // The inverse gets the spectrum in its swapped layout, just as the forward call left it.
        back.source = spectrum.get();
        ASSERT_EQ(fft.Fft(nullptr, &back, false), -1);
        OwnedRaster restored(back.result);
        EXPECT_EQ(restored->GetImageInfo()->spectrum, 0);
        worst = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const tag_RE_COMPLEX_DOUBLE s = ComplexAt(restored.get(), 0, x, y);
                worst = std::max(worst, std::abs(std::complex<double>(s.re, s.im) - n * Value(0, x, y) / m));
            }
        EXPECT_LE(worst, 1e-9 * n);
    }
}

// Each grid has three or five blocks along one axis and a single block along the other, with width
// and height both tried. A refusal must return 0 and leave data.result null, so the caller has
// nothing to release.
TEST_F(RasterFft, GridsThatAreNotPowersOfTwoAreRefused)
{
    // Three blocks of 256 across: the transform used to spin in its reordering.
    struct Case {
        int w, h;
        uint32_t block;
    };
    for (const Case c : {Case{768, 256, 256}, Case{256, 768, 256}, Case{384, 128, 128}, Case{640, 128, 128}}) {
        OwnedRaster image = Image(c.w, c.h, c.block);
        COV_FFT fft;
        COV_FFT::FFT_DATA data;
        data.source = image.get();
        EXPECT_EQ(fft.Fft(nullptr, &data, true), 0) << c.w << "x" << c.h;
        OwnedRaster made(data.result);
        EXPECT_EQ(made.get(), nullptr);
    }
}

// A constant image has all its energy in the zero frequency, so expected values follow by hand.
// With 50 / 200 on 128 x 128 samples the zero frequency is 16384 * 0.25 = 4096, and other samples
// vanish.
TEST_F(RasterFft, ConstantImageAndSingleBlock)
{
    // One block: nothing is swapped, the zero frequency sits at sample (0, 0).
    OwnedRaster one = MakeRaster(&app, 128, 128, 1, OV_PIXEL_UCHAR, 128, 128);
    SetDisplayRange(one.get(), 0, 0, 200, 256);
    FillBand(one.get(), 0, [](int64_t, int64_t) { return 50; });
    COV_FFT fft;
    COV_FFT::FFT_DATA data;
    data.source = one.get();
    ASSERT_EQ(fft.Fft(nullptr, &data, true), -1);
    OwnedRaster spectrum(data.result);
    const double n = 128.0 * 128.0;
    EXPECT_NEAR(ComplexAt(spectrum.get(), 0, 0, 0).re, n * 50 / 200, 1e-9);
    EXPECT_NEAR(std::abs(ComplexAt(spectrum.get(), 0, 5, 0).re), 0, 1e-9);
    // With one block the centre and the first sample coincide, so both values of the second
    // argument must find the same number.
    EXPECT_DOUBLE_EQ(COV_FFT::GetNullFreq(spectrum.get(), 1), COV_FFT::GetNullFreq(spectrum.get(), 0));
    EXPECT_EQ(spectrum->GetImageInfo()->GetBand(0)->displayMaximum, n - 2 / n);

    // Four blocks: the zero frequency moves to the centre of the grid.
    OwnedRaster four = MakeRaster(&app, 256, 256, 1, OV_PIXEL_UCHAR, 128, 128);
    // A display maximum of 1 leaves the samples at 3, so the zero frequency, 65536 * 3 = 196608,
    // exceeds n and becomes the display maximum of the spectrum.
    SetDisplayRange(four.get(), 0, 0, 1, 256);
    FillBand(four.get(), 0, [](int64_t, int64_t) { return 3; });
    // Clears the result pointer of the first run. Otherwise the old 128 x 128 spectrum would be
    // offered as the target for the 256 x 256 image.
    data = {};
    data.source = four.get();
    ASSERT_EQ(fft.Fft(nullptr, &data, true), -1);
    OwnedRaster centred(data.result);
    const double big = 256.0 * 256.0 * 3;
    EXPECT_NEAR(ComplexAt(centred.get(), 0, 128, 128).re, big, 1e-6);
    EXPECT_NEAR(std::abs(ComplexAt(centred.get(), 0, 0, 0).re), 0, 1e-6);
    EXPECT_EQ(centred->GetImageInfo()->GetBand(0)->displayMaximum, big);
    EXPECT_EQ(centred->GetImageInfo()->GetBand(0)->statistics.maximum, big);
}

// The flag is set in both directions, and the round trip must still put each sample back in its
// place. The probes take the corners and points inside inner blocks: with blocks of 64, x = 130
// lies in the third column and y = 77 in the second row.
TEST_F(RasterFft, CentredFlagSwapsBothWays)
{
    OwnedRaster image = Image(256, 256, 64);
    COV_FFT fft;
    COV_FFT::FFT_DATA data;
    data.source = image.get();
    data.centred = true;
    ASSERT_EQ(fft.Fft(nullptr, &data, true), -1);
    OwnedRaster spectrum(data.result);
    COV_FFT::FFT_DATA back;
    back.source = spectrum.get();
    back.centred = true;
    ASSERT_EQ(fft.Fft(nullptr, &back, false), -1);
    OwnedRaster restored(back.result);
    const double n = 256.0 * 256.0;
    for (int64_t y : {0, 77, 255})
        for (int64_t x : {0, 130, 255})
            EXPECT_NEAR(ComplexAt(restored.get(), 0, x, y).re, n * Value(0, x, y) / 255, 1e-9 * n);
}

// A target supplied by the caller is used only if it matches in size, block size and complex
// double type. The first case fits, and each of the others breaks one of these conditions.
TEST_F(RasterFft, GivenResultsMustFitTheSource)
{
    OwnedRaster image = Image(256, 256, 128);
    COV_FFT fft;
    struct Case {
        int64_t w, h;
        uint32_t block, type;
        int expected;
    };
    const Case cases[] = {
        {256, 256, 128, OV_PIXEL_CDOUBLE, -1}, {256, 256, 128, OV_PIXEL_CFLOAT, 0}, {256, 256, 128, OV_PIXEL_DOUBLE, 0},
        {256, 256, 64, OV_PIXEL_CDOUBLE, 0},   {128, 256, 128, OV_PIXEL_CDOUBLE, 0},
    };
    for (const Case& c : cases) {
        OwnedRaster target = MakeRaster(&app, c.w, c.h, 1, c.type, c.block, c.block);
        // Read before the call, so that a refused target can be shown to keep its first sample.
        const tag_RE_COMPLEX_DOUBLE before = ComplexAt(target.get(), 0, 0, 0);
        COV_FFT::FFT_DATA data;
        data.source = image.get();
        data.result = target.get();
        EXPECT_EQ(fft.Fft(nullptr, &data, true), c.expected) << c.w << " " << c.block << " " << c.type;
        // The pointer stays the caller's own in both outcomes. It is not wrapped in a second
        // OwnedRaster, since target already owns it.
        EXPECT_EQ(data.result, target.get());
        if (c.expected == 0)
            EXPECT_EQ(ComplexAt(target.get(), 0, 0, 0).re, before.re);
        else
            EXPECT_NE(ComplexAt(target.get(), 0, 128, 128).re, 0);
    }
}

// A spectrum of RGBA: the alpha band is neither transformed nor compared.
TEST_F(RasterFft, SpectraOfColourImagesWithAlpha)
{
    OwnedRaster image = Image(256, 256, 128, 3);
    ASSERT_EQ(image->AddAlphaBand(false), 1);
    ASSERT_EQ(image->GetImageInfo()->GetBandCount(), 4);
    COV_FFT fft;
    COV_FFT::FFT_DATA data;
    data.source = image.get();
    ASSERT_EQ(fft.Fft(nullptr, &data, true), -1);
    OwnedRaster spectrum(data.result);
    EXPECT_EQ(spectrum->GetPixelType(3), image->GetPixelType(3)) << "alpha keeps its type";

    double result = 0;
    // The -7 marks entries that a call has not written. Room for four values is offered below, yet
    // only the three colour bands may be filled.
    double perBand[4] = {-7, -7, -7, -7};
    ASSERT_EQ(COV_FFT::Correlation(nullptr, spectrum.get(), spectrum.get(), &result, 4, perBand), 1);
    EXPECT_DOUBLE_EQ(result, 1.0);
    EXPECT_DOUBLE_EQ(perBand[2], 1.0);
    EXPECT_EQ(perBand[3], -7) << "three colour bands compared";
    ASSERT_EQ(COV_FFT::CorrelationPirson(nullptr, spectrum.get(), spectrum.get(), &result, 0, perBand), 1);
    EXPECT_NEAR(result, 1.0, 1e-12);
    EXPECT_EQ(perBand[0], 1.0) << "a count of 0 writes nothing";

    // Against a different spectrum both correlations fall below 1.
    OwnedRaster other = Image(256, 256, 128, 3);
    // Only band 1 is replaced, so band 0 must still correlate at 1 while band 1 and the overall
    // result fall below it.
    FillBand(other.get(), 1, [](int64_t x, int64_t y) { return static_cast<double>((x ^ y) & 63); });
    ASSERT_EQ(other->AddAlphaBand(false), 1);
    COV_FFT::FFT_DATA second;
    second.source = other.get();
    ASSERT_EQ(fft.Fft(nullptr, &second, true), -1);
    OwnedRaster otherSpectrum(second.result);
    ASSERT_EQ(COV_FFT::Correlation(nullptr, spectrum.get(), otherSpectrum.get(), &result, 4, perBand), 1);
    EXPECT_LT(result, 1.0);
    EXPECT_DOUBLE_EQ(perBand[0], 1.0);
    EXPECT_LT(perBand[1], 1.0);
    ASSERT_EQ(COV_FFT::CorrelationPirson(nullptr, spectrum.get(), otherSpectrum.get(), &result, 4, perBand), 1);
    EXPECT_TRUE(std::isfinite(result));
    EXPECT_LT(result, 1.0);
    EXPECT_NEAR(perBand[0], 1.0, 1e-12);
}

// The second raster is in turn a real image, a spectrum on a smaller grid, and null. Each must
// give 0 and leave both outputs at -5, which is checked once after all the calls.
TEST_F(RasterFft, CorrelationsRefuseWhatIsNotASpectrum)
{
    OwnedRaster image = Image(256, 256, 128);
    COV_FFT fft;
    COV_FFT::FFT_DATA data;
    data.source = image.get();
    ASSERT_EQ(fft.Fft(nullptr, &data, true), -1);
    OwnedRaster spectrum(data.result);
    OwnedRaster small = MakeRaster(&app, 128, 128, 1, OV_PIXEL_CDOUBLE, 128, 128);
    double result = -5;
    double perBand[1] = {-5};
    for (auto* fn : {&COV_FFT::Correlation, &COV_FFT::CorrelationPirson}) {
        EXPECT_EQ(fn(nullptr, spectrum.get(), image.get(), &result, 1, perBand), 0);
        EXPECT_EQ(fn(nullptr, spectrum.get(), small.get(), &result, 1, perBand), 0);
        EXPECT_EQ(fn(nullptr, spectrum.get(), nullptr, &result, 1, perBand), 0);
    }
    EXPECT_EQ(result, -5);
    EXPECT_EQ(perBand[0], -5);

    // Samples that are zero in both rasters are alike, not 0 / 0.
    OwnedRaster zeros = MakeRaster(&app, 256, 256, 1, OV_PIXEL_CDOUBLE, 128, 128);
    ASSERT_EQ(COV_FFT::Correlation(nullptr, zeros.get(), zeros.get(), &result, 1, perBand), 1);
    EXPECT_EQ(result, 1.0);
}

TEST_F(RasterFft, MultiplyByAOneBandFilter)
{
    OwnedRaster image = Image(256, 256, 128, 3);
    COV_FFT fft;
    COV_FFT::FFT_DATA data;
    data.source = image.get();
    ASSERT_EQ(fft.Fft(nullptr, &data, true), -1);
    OwnedRaster spectrum(data.result);
    // Multiply changes the spectrum in place, so the samples to compare are saved first. They come
    // from bands 1 and 2 to show that a filter of one band is applied to the other bands as well.
    const tag_RE_COMPLEX_DOUBLE before1 = ComplexAt(spectrum.get(), 1, 10, 20);
    const tag_RE_COMPLEX_DOUBLE before2 = ComplexAt(spectrum.get(), 2, 200, 3);

    // A Float64 filter: 4 at the centre block's first sample (its zero frequency), 2 elsewhere.
    OwnedRaster filter = MakeRaster(&app, 256, 256, 1, OV_PIXEL_DOUBLE, 128, 128);
    FillBand(filter.get(), 0, [](int64_t x, int64_t y) { return x == 128 && y == 128 ? 4.0 : 2.0; });
    // GetNullFreq looks only at complex bands; a real filter divides by 1.
    ASSERT_EQ(fft.Multiply(nullptr, spectrum.get(), filter.get()), 1);
    // Had the 4 at the centre been taken as a divisor, the factor would be 2 / 4 = 0.5 instead of
    // 2.
    EXPECT_DOUBLE_EQ(ComplexAt(spectrum.get(), 1, 10, 20).re, before1.re * 2);
    EXPECT_DOUBLE_EQ(ComplexAt(spectrum.get(), 2, 200, 3).im, before2.im * 2);

    // A complex filter is normalised by its own zero frequency.
    OwnedRaster complexFilter = MakeRaster(&app, 256, 256, 1, OV_PIXEL_CDOUBLE, 128, 128);
    // Block (1, 1) of 128 x 128 blocks starts at sample (128, 128), the zero frequency of this
    // grid. The block is lent and must be given back with the same indices once written.
    char* p = complexFilter->Get_lpBlock(0, 0, 1, 1);
    ASSERT_NE(p, nullptr);
    const tag_RE_COMPLEX_DOUBLE dc{0, 8};
    std::memcpy(p, &dc, sizeof dc);
    const tag_RE_COMPLEX_DOUBLE half{3, 4};
    // One complex double takes 16 bytes, so this is the next sample in the row, (129, 128).
    std::memcpy(p + 16, &half, sizeof half);
    complexFilter->ReleaseLPBlock(0, 0, 1, 1);
    // Taken after the first Multiply, so the factor 2 is already in it.
    const tag_RE_COMPLEX_DOUBLE at = ComplexAt(spectrum.get(), 0, 129, 128);
    ASSERT_EQ(fft.Multiply(nullptr, spectrum.get(), complexFilter.get()), 1);
    // The filter acts by its modulus: |3 + 4i| = 5 over |8i| = 8. A true complex product would mix
    // the imaginary part into the real one.
    EXPECT_DOUBLE_EQ(ComplexAt(spectrum.get(), 0, 129, 128).re, at.re * 5 / 8);
    EXPECT_EQ(ComplexAt(spectrum.get(), 0, 0, 0).re, 0);

    // Filters on another grid, and spectra that are not complex, are refused untouched.
    OwnedRaster wrongGrid = MakeRaster(&app, 128, 256, 1, OV_PIXEL_DOUBLE, 128, 128);
    const tag_RE_COMPLEX_DOUBLE kept = ComplexAt(spectrum.get(), 1, 10, 20);
    EXPECT_EQ(fft.Multiply(nullptr, spectrum.get(), wrongGrid.get()), 0);
    EXPECT_EQ(fft.Multiply(nullptr, image.get(), filter.get()), 0);
    EXPECT_EQ(fft.Multiply(nullptr, spectrum.get(), nullptr), 0);
    EXPECT_EQ(ComplexAt(spectrum.get(), 1, 10, 20).re, kept.re);
}

}  // namespace
