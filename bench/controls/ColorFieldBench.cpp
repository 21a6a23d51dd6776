// The colour-system panel's 256 x 256 field beside the libraries that do the same job: the Lab
// field (radio 1021) beside lcms2 turning the same 65 536 Lab values into blue-green-red bytes,
// the HSB field (radio 1030) beside Qt's HSV colours pixel by pixel, and the field's display
// translation beside cmsDoTransform alone on the same buffer.

#include <lcms2.h>

#include <cstdio>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QObject>

#include "controls/ColorSys.h"
#include "controls/WndImage.h"
#include "raster/ColorItem.h"
#include "raster/ColorProfile.h"
#include "support/RateReporter.h"

namespace {

// The field and both anchors' buffers share this side; kPixels, 65 536, is also the item count per
// pass, so changing the side keeps the rates comparable, though the registered names spell out
// 256.
constexpr int kSide = 256;
constexpr int kPixels = kSide * kSide;
const char* const kSrgbFile = "/usr/share/color/icc/sRGB.icc";

QApplication& App()
{
    // QApplication keeps references to argc and argv, so they are static and live as long as it
    // does. The application is never deleted, and the platform is set before its constructor reads
    // it.
    static int argc = 1;
    static char name[] = "bench_controls_colors";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A panel whose field is 256 x 256, on a colour of the radio's model.
CColorSys& Panel(int radio)
{
    // The application must exist before the first widget is made. The panel itself is made once
    // and reused, so every call sets the size, image, colour and radio again, whatever the
    // previous benchmark left behind.
    App();
    static CColorSys* panel = new CColorSys;
    panel->GetField()->resize(kSide, kSide);
    // Follows the resize so that the image is made for the 256 x 256 field.
    panel->GetField()->CreateImage();
    Ckor_ColorItem item;
    if (radio == 1021)
        item.SetLab({50, 20, -30});
    else
        item.SetHSB({210, 0.5, 0.8});
    // The colour is given before the radio is selected, so the selection already works on the
    // wanted colour. Its fixed components, L 50 for Lab and hue 210 for HSB, are repeated in the
    // anchors.
    panel->SetColorItem(item);
    panel->SelectRadio(radio);
    return *panel;
}

// Panel() does the preparation before the loop, so a pass costs one DrawField() and nothing else.
void LabField(benchmark::State& state)
{
    CColorSys& panel = Panel(1021);
    for (auto _ : state) {
        panel.DrawField();
        benchmark::DoNotOptimize(panel.GetField()->GetBits());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void LcmsLab(benchmark::State& state)
{
    // Gives the Lab profile a white point of 6504 K, the D65 white that sRGB uses; a null pointer
    // would select D50 instead.
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    cmsHPROFILE lab = cmsCreateLab4Profile(&d65);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    // The same values the field shows: L of the colour, a along x and b along y.
    std::vector<cmsCIELab> values(kPixels);
    // Stored row by row, with j as the column. As the side is 256, the factor 255 / 255 cancels
    // and a is simply j - 128: column 0 gives -128, column 128 gives 0 and column 255 gives 127. b
    // follows the row in the same way.
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j)
            values[static_cast<size_t>(i * kSide + j)] = {50.0, 255.0 * j / (kSide - 1) - 128, 255.0 * i / (kSide - 1) - 128};
    std::vector<uint8_t> out(3 * kPixels);
    for (auto _ : state) {
        // The whole field goes through in one call, since both buffers are packed without gaps
        // between rows: 65 536 triples in, 196 608 bytes out. Filling the input is not timed.
        cmsDoTransform(t, values.data(), out.data(), kPixels);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
}

void HsbField(benchmark::State& state)
{
    CColorSys& panel = Panel(1030);
    for (auto _ : state) {
        panel.DrawField();
        benchmark::DoNotOptimize(panel.GetField()->GetBits());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void QtHsv(benchmark::State& state)
{
    std::vector<QRgb> out(kPixels);
    for (auto _ : state) {
        // Saturation grows along x and value along y, both from 0 to exactly 1, at the hue Panel()
        // sets. Each pixel becomes a four-byte QRgb, not the three bytes the lcms2 anchors write.
        for (int i = 0; i < kSide; ++i)
            for (int j = 0; j < kSide; ++j)
                out[static_cast<size_t>(i * kSide + j)] =
                    QColor::fromHsvF(210.0 / 360.0, double(j) / (kSide - 1), double(i) / (kSide - 1)).rgb();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// The main profile's RGB-to-display transform, sRGB on both sides.
struct DisplayProfile {
    // A plain QObject takes the place of the main frame and carries the display profile's path as
    // a dynamic property. The property is set before the object is handed over, so it is there
    // from the first moment main can read it.
    DisplayProfile()
    {
        display.setProperty("displayProfile", QString::fromLatin1(kSrgbFile));
        main.SetMainFrame(&display);
        main.SetProfile(2, kSrgbFile);
        main.SetColorManegment(0);
    }
    ~DisplayProfile() { main.CloseAll(); }
    // Declared before main, so it is destroyed after it: main holds a pointer to this object, and
    // CloseAll() has run before either member goes.
    QObject display;
    Ckor_MainColorProfile main;
};

void FieldTranslation(benchmark::State& state)
{
    CColorSys& panel = Panel(1030);
    panel.DrawField();
    // Kept alive for the whole function, because the transform below comes from it and its
    // destructor closes everything.
    DisplayProfile profile;
    HTRANSFORM t = profile.main.GetTransform(2);
    // Without a transform there is nothing to measure, so the run is reported as skipped and not
    // timed as an empty pass.
    if (!t) {
        state.SkipWithError("no display transform");
        return;
    }
    for (auto _ : state) {
        panel.GetField()->Translate(t);
        benchmark::DoNotOptimize(panel.GetField()->GetBits());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void LcmsTranslation(benchmark::State& state)
{
    CColorSys& panel = Panel(1030);
    // Fills the field with the HSB picture first, so the transform works on the same kind of
    // pixels as in FieldTranslation.
    panel.DrawField();
    cmsHPROFILE a = cmsOpenProfileFromFile(kSrgbFile, "r");
    cmsHPROFILE b = cmsOpenProfileFromFile(kSrgbFile, "r");
    if (!a || !b) {
        state.SkipWithError("no sRGB profile");
        return;
    }
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_BGR_8, b, TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
    CWndImage* field = panel.GetField();
    for (auto _ : state) {
        // Goes row by row through GetRow(), so it assumes nothing about the spacing or order of
        // the rows. Source and target are the same row, which works because both formats take
        // three bytes per pixel; each pass therefore starts from the previous pass's result.
        for (int y = 0; y < field->GetImageHeight(); ++y)
            cmsDoTransform(t, field->GetRow(y), field->GetRow(y), static_cast<cmsUInt32Number>(field->GetImageWidth()));
        benchmark::DoNotOptimize(field->GetBits());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
}

}  // namespace

// main() finds the results by these exact names, so they must match its pairs.
BENCHMARK(LabField)->Name("ColorSys_field_Lab_1021_256")->Unit(benchmark::kMicrosecond);
BENCHMARK(LcmsLab)->Name("lcms2_Lab_DBL_to_BGR_8_256")->Unit(benchmark::kMicrosecond);
BENCHMARK(HsbField)->Name("ColorSys_field_HSB_1030_256")->Unit(benchmark::kMicrosecond);
BENCHMARK(QtHsv)->Name("QColor_fromHsvF_rgb_256")->Unit(benchmark::kMicrosecond);
BENCHMARK(FieldTranslation)->Name("ColorSys_field_display_translation_256")->Unit(benchmark::kMicrosecond);
BENCHMARK(LcmsTranslation)->Name("lcms2_cmsDoTransform_BGR_8_256")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    App();
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nanchor time over ours (1.0 = as fast, above 1 = ours faster):\n");
    const char* pairs[][2] = {
        {"ColorSys_field_Lab_1021_256", "lcms2_Lab_DBL_to_BGR_8_256"},
        {"ColorSys_field_HSB_1030_256", "QColor_fromHsvF_rgb_256"},
        {"ColorSys_field_display_translation_256", "lcms2_cmsDoTransform_BGR_8_256"},
    };
    for (const auto& p : pairs)
        reporter.Pair(p[0], p[1]);
    // The ratio is anchor over ours, so larger is better: 300 us for the anchor and 200 us for
    // ours print 1.500. Pairs lacking a time above zero are left out, which also avoids dividing
    // by zero.
    for (const auto& p : pairs) {
        if (reporter.Time(p[0]) > 0 && reporter.Time(p[1]) > 0)
            std::printf("  %-40s %9.1f us  beside %-32s %9.1f us  %.3f\n", p[0], reporter.Time(p[0]), p[1],
                        reporter.Time(p[1]), reporter.Time(p[1]) / reporter.Time(p[0]));
    }
    benchmark::Shutdown();
    return 0;
}
