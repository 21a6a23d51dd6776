// The colour dialog and its two panels, offscreen: typed entries, the field and strip against
// Qt's own HSV and HSL colours and against lcms2's transicc, the screen picker against
// ImageMagick, colour books through fmt_colorsets, damaged books through a fixture plug-in,
// the kinds and the switching between the panels.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSlider>
#include <QTest>

#include "ColorTestSupport.h"
#include "controls/ColorDialog.h"
#include "controls/ColorSamplesPanel.h"
#include "controls/ColorSys.h"
#include "controls/WndImage.h"
#include "controls/WndImageSamples.h"
#include "core/ColorSpace.h"
#include "platform/Numbers.h"
#include "RequirePeers.h"

using namespace controls_test;

namespace {

// Drives the colour dialog the way a user would and checks what it shows and returns. The pattern
// is the same through nearly all tests: a ColorApp is set up, a handler is registered through
// OnPanel for a panel id ("157" for the colour system, "182" for the colour books), and then
// DoModal or StartDialog runs the dialog while the handler works on the open panel. The handler
// ends by clicking button "1" (OK), "2" (Cancel) or "3" (the other panel), and the test then
// checks the return value and the colour the dialog holds. Expected values come from Qt, transicc,
// ImageMagick or a Python script that writes colour books, with packed colours held as 0x00BBGGRR.
const char* const kPython = "/usr/bin/python3";
// Both profiles go to the program and to transicc alike, so the two sides convert from the same
// data.
const char* const kCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kRgbProfile = "/usr/share/color/icc/sRGB.icc";

// Looks the button up by its object name, which is the button's number as text. A fatal assertion
// leaves just the function it stands in, so after a missing button the caller carries on with its
// next line.
void Click(QWidget* panel, const char* id)
{
    auto* button = panel->findChild<QPushButton*>(QString::fromLatin1(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

// Keys arrive one at a time, so the panel sees each intermediate text: "400" passes through "4"
// and "40" first. Checks made afterwards therefore see the result of the last key.
void Type(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

// Pixel (j, i) of an image window, i counted from the bottom, as 0x00BBGGRR.
uint32_t ImagePixel(CWndImage* w, int j, int i)
{
    // Three bytes a pixel, blue first. The bytes 10, 20, 30 come back as 0x0A141E, with red, 0x1E,
    // in the low byte.
    const uint8_t* p = w->GetRow(i) + 3 * j;
    return p[2] | (p[1] << 8) | (p[0] << 16);
}

// Takes the packed colour apart, red from the low byte, and allows a difference of one per
// channel, because two correct conversions to eight bits may round differently.
void ExpectNear(uint32_t got, QColor expected, const std::string& what)
{
    const int r = static_cast<int>(got & 0xFF), g = static_cast<int>((got >> 8) & 0xFF),
              b = static_cast<int>((got >> 16) & 0xFF);
    EXPECT_LE(std::abs(r - expected.red()), 1) << what;
    EXPECT_LE(std::abs(g - expected.green()), 1) << what;
    EXPECT_LE(std::abs(b - expected.blue()), 1) << what;
}

// python3 struct writes colour books: each argument "file:name:perPage:count[:mode]".
const char* const kBookWriter = R"PY(
import struct, sys
def item(mode, label, c):
    lab = label.encode('cp1251')
    return struct.pack('<hh', mode, 0) + lab + b'\0' * (260 - len(lab)) + struct.pack('<4d', *c)
def book(name, per, items):
    n = name.encode('cp1251')
    return n + b'\0' * (512 - len(n)) + struct.pack('<I', 0) + struct.pack('<iI', per, len(items)) + b''.join(items)
files = {}
for spec in sys.argv[2:]:
    path, name, per, count, mode = (spec.split(':') + ['2'])[:5]
    per, count, mode = int(per), int(count), int(mode)
    base = len(files.get(path, []))
    items = []
    for i in range(count):
        k = base * 7 + i
        if mode == 6:
            c = (0.1 * (i % 10), 0.2, 0.3, 0.4)
        else:
            c = ((k * 37 % 256) / 255.0, (k * 91 % 256) / 256.0, 1.0 - (k * 13 % 256) / 255.0, 0)
        items.append(item(mode, '%s %d' % (name, i), c))
    files.setdefault(path, []).append(book(name, per, items))
for path, books in files.items():
    open(sys.argv[1] + '/' + path, 'wb').write(struct.pack('<4sII', b'OVCS', 1, len(books)) + b''.join(books))
)PY";

// The specs go into the shell command unquoted, so spaces separate the books and a name can hold
// neither a space nor a colon. Specs naming the same file become several books in that one file; a
// missing fifth part means mode 2. Returns true when the script exits with 0.
bool WriteBooks(const std::string& folder, const std::string& specs)
{
    // The folder has to exist before the script is written, because the script's path goes through
    // it with "..".  The script thus lands beside the catalogue and not among its books.
    QDir().mkpath(QString::fromStdString(folder));
    const std::string script = folder + "/../books.py";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before python3 reads it.
    std::ofstream(script) << kBookWriter;
    return RunTool(std::string(kPython) + " " + script + " " + folder + " " + specs) == 0;
}

// Expected bytes pass through the program's own RGBToColor, so swatch colours can be compared
// exactly instead of with a tolerance.
uint32_t Byte3(double r, double g, double b)
{
    int ri = 0, gi = 0, bi = 0;
    fncMath::RGBToColor(r, g, b, ri, gi, bi);
    return static_cast<uint32_t>(ri | gi << 8 | bi << 16);
}

}  // namespace

// Kind 0 opens the colour-system panel. The cases type into one entry after another, and the last
// colour is then followed out through OK to check that no precision is lost on the way.
TEST(ColorSysPanel, TypedEntriesFollowTheirRules)
{
    ColorApp app;
    app.SetKind(0);
    Ckor_ColorDialog dialog(app.frameWindow.get(), nullptr);
    Ckor_ColorItem start(&app);
    start.SetRGB(ov::RGB(40, 100, 200));
    dialog.SetColorItem(&start);
    ASSERT_NE(dialog.GetColorSys(), nullptr);
    OnPanel(QStringLiteral("157"), [&](QWidget* panel) {
        CColorSys* sys = dialog.GetColorSys();
        // A reference, not a copy: the checks below read the panel's colour as it stands after
        // each entry.
        const Ckor_ColorItem& c = sys->GetNewColor();
        const struct {
            // The number of the entry typed into, as GetEntry takes it.
            int field;
            const char* text;
            // The colour mode the entry switches the colour to. Mode 2 is RGB, 3 HSB, 4 HLS, 5 Lab
            // and 6 CMYK.
            int mode;
            double component;
            // Position of the checked value in GetComponents. HLS keeps lightness at 1 and
            // saturation at 2, so "1e1" in entry 1039 reads as 10 percent and gives 0.1 at index
            // 1.
            int index;
        } cases[] = {
            {1024, "400", 3, 360.0, 0},   // H above its range
            {1025, "-12", 3, 0.0, 1},     // S below 0
            {1009, "-5", 2, 0.0, 0},      // R below 0
            {1011, "300", 2, 1.0, 2},     // B above 255
            {1044, "150", 5, 127.0, 1},   // Lab a above 127
            {1043, "70.9", 5, 70.0, 0},   // integers read like atoi
            {1051, "33.3", 6, 0.333, 2},  // Y as a real percentage
            {1039, "1e1", 4, 0.1, 1},     // HLS L read like atof
        };
        // The cases share one colour, so each starts from the colour and mode its predecessor
        // left. Just the typed component is compared, which keeps a case independent of the
        // others' values.
        for (const auto& t : cases) {
            Type(sys->GetEntry(t.field), QString::fromLatin1(t.text));
            EXPECT_EQ(c.GetColorMode(), t.mode) << t.field << " " << t.text;
            // Components are stored as fractions or in their own units, not as typed: "300" in the
            // blue entry is held at 255 and becomes 1.0, while "400" for hue becomes 360.0.
            EXPECT_NEAR(c.GetComponents()[t.index], t.component, 1e-12) << t.field << " " << t.text;
            // The typed field keeps its text; the others follow the colour.
            EXPECT_EQ(sys->GetEntry(t.field)->text(), QString::fromLatin1(t.text));
        }

        // The hexadecimal entry, parsed once: no rewritten field is parsed back.
        Type(sys->GetEntry(1012), QStringLiteral("FF8000"));
        // The text is RRGGBB and the packed colour is the other way round, so FF8000 is expected
        // as 0x0080FF, with red in the low byte.
        EXPECT_EQ(c.GetRGB(), 0x0080FFu);
        EXPECT_EQ(sys->GetEntry(1009)->text(), QStringLiteral("255"));
        EXPECT_EQ(sys->GetEntry(1010)->text(), QStringLiteral("128"));
        EXPECT_EQ(sys->GetEntry(1011)->text(), QStringLiteral("0"));
        EXPECT_EQ(sys->GetEntry(1049)->text(), QStringLiteral("0"));
        // 1 - 128/255 is 0.498, shown as 49: the percentage is cut, not rounded to 50. The hue, 60
        // * 128/255 = 30.1, is shown as 30 in the same way.
        EXPECT_EQ(sys->GetEntry(1050)->text(), QStringLiteral("49"));
        EXPECT_EQ(sys->GetEntry(1024)->text(), QStringLiteral("30"));
        // Text that is no number leaves the colour alone.
        Type(sys->GetEntry(1012), QStringLiteral("zz"));
        EXPECT_EQ(c.GetRGB(), 0x0080FFu);

        // Losing the focus rewrites the field itself.
        QLineEdit* s = sys->GetEntry(1025);
        // While the entry is being typed in it keeps all its digits. Rewriting it after each key
        // would change the text under the user's hands.
        Type(s, QStringLiteral("12.345"));
        EXPECT_EQ(s->text(), QStringLiteral("12.345"));
        // Emitted by hand, since nothing here moves the focus away from the entry.
        emit s->editingFinished();
        EXPECT_EQ(s->text(), QStringLiteral("12.3"));
        // The entry now shows 12.3, but the colour still holds 0.12345. The rewritten text must
        // not be read back, or the last digits would be lost.
        EXPECT_NEAR(c.GetHSB().saturation, 0.12345, 1e-12);
        Click(panel, "1");
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    // The full value has also passed through OK into the dialog, so neither the panel nor the
    // dialog rounds it to what was displayed.
    EXPECT_NEAR(dialog.GetHsbColor().saturation, 0.12345, 1e-12);
}

TEST(ColorSysPanel, WebShowsTheSafeFormAndReturnsTheColour)
{
    ColorApp app;
    Ckor_ColorDialog dialog(app.frameWindow.get(), nullptr);
    // None of the three values is a multiple of 51, so the checkbox has something to change in
    // each channel.
    dialog.SetRGBColor(ov::RGB(40, 100, 200));
    OnPanel(QStringLiteral("157"), [&](QWidget* panel) {
        CColorSys* sys = dialog.GetColorSys();
        EXPECT_EQ(sys->GetEntry(1009)->text(), QStringLiteral("40"));
        sys->GetWebCheck()->setChecked(true);
        // Each channel goes to the nearest multiple of 51: 40 becomes 51, 100 becomes 102 and 200
        // becomes 204, which is CC in the hexadecimal entry.
        EXPECT_EQ(sys->GetEntry(1009)->text(), QStringLiteral("51"));
        EXPECT_EQ(sys->GetEntry(1010)->text(), QStringLiteral("102"));
        EXPECT_EQ(sys->GetEntry(1012)->text(), QStringLiteral("3366CC"));
        // The field draws web-safe colours too.
        const uint32_t corner = ImagePixel(sys->GetField(), 0, 0);
        // Shifts by 0, 8 and 16 pick out red, green and blue. A remainder of 0 by 51 is what the
        // six web levels 0, 51, ... 255 have in common.
        for (int shift : {0, 8, 16})
            EXPECT_EQ(((corner >> shift) & 0xFF) % 51, 0u);
        Click(panel, "1");
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    // The box is still checked when OK is clicked, yet the result is the original colour: the
    // snapping affects what is displayed and not what is stored. The same holds for the colour
    // item read next.
    EXPECT_EQ(dialog.GetRGBColor(), ov::RGB(40, 100, 200));
    Ckor_ColorItem back;
    dialog.GetColorItem(&back);
    EXPECT_EQ(back.GetRGB(), ov::RGB(40, 100, 200));
}

TEST(ColorSysPanel, FieldAndStripMatchQtHsvAndHsl)
{
    ColorApp app;
    Ckor_ColorDialog dialog(app.frameWindow.get(), nullptr);
    Ckor_ColorItem start(&app);
    // Values away from 0 and 1 keep hue and saturation defined, so the colour survives conversion
    // between HSB and HLS and the held component of each picture really matters.
    start.SetHSB({200.0, 0.6, 0.7});
    dialog.SetColorItem(&start);
    OnPanel(QStringLiteral("157"), [&](QWidget* panel) {
        CColorSys* sys = dialog.GetColorSys();
        // Radios 1030 to 1032 put H, S and B on the strip, 1033 to 1035 H, L and S. The two
        // components not on the strip span the field.
        for (int radio = 1030; radio <= 1035; ++radio) {
            sys->SelectRadio(radio);
            EXPECT_EQ(sys->GetColorSysMode(), radio < 1033 ? 3 : 4);
            // Read after SelectRadio, because the radio changes the mode and with it the meaning
            // of the three numbers. In HLS they are H, L, S, while Qt's fromHslF takes H, S, L, so
            // k[1] and k[2] change places below.
            const double* k = sys->GetNewColor().GetComponents();
            // The expected colour of field position (x, y) and of strip value t.
            auto field = [&](double x, double y) {
                switch (radio) {
                case 1030: return QColor::fromHsvF(k[0] / 360, x, y);
                case 1031: return QColor::fromHsvF(x, k[1], y);
                case 1032: return QColor::fromHsvF(x, y, k[2]);
                case 1033: return QColor::fromHslF(k[0] / 360, x, y);
                case 1034: return QColor::fromHslF(x, y, k[1]);
                default: return QColor::fromHslF(x, k[2], y);
                }
            };
            auto strip = [&](double t) {
                // The two hue strips show pure colours whatever the current colour is. The other
                // strips vary their one component and keep the remaining two from the current
                // colour.
                switch (radio) {
                case 1030: return QColor::fromHsvF(t, 1, 1);
                case 1031: return QColor::fromHsvF(k[0] / 360, t, k[2]);
                case 1032: return QColor::fromHsvF(k[0] / 360, k[1], t);
                case 1033: return QColor::fromHslF(t, 1, 0.5);
                case 1034: return QColor::fromHslF(k[0] / 360, k[2], t);
                default: return QColor::fromHslF(k[0] / 360, t, k[1]);
                }
            };
            CWndImage* f = sys->GetField();
            // Positions are divided by the size less one, so the first pixel stands for 0 and the
            // last for exactly 1. Sampling both ends and some points between catches a shift as
            // well as a wrong scale.
            const int n = f->GetImageWidth(), m = f->GetImageHeight();
            for (int j : {0, n / 3, n / 2, n - 1})
                for (int i : {0, m / 5, m - 1})
                    ExpectNear(ImagePixel(f, j, i), field(double(j) / (n - 1), double(i) / (m - 1)),
                               "field " + std::to_string(radio) + " " + std::to_string(j) + "," + std::to_string(i));
            CWndImage* s = sys->GetStrip();
            // The strip runs from 0 in its bottom row to 1 in its top row, the same direction as
            // the field's vertical axis.
            const int sm = s->GetImageHeight();
            for (int i : {0, sm / 4, sm / 2, sm - 1})
                ExpectNear(ImagePixel(s, s->GetImageWidth() / 2, i), strip(double(i) / (sm - 1)),
                           "strip " + std::to_string(radio) + " " + std::to_string(i));
        }
        // The slider follows the component: H 200 of 360 sits 160/360 of the way down.
        sys->SelectRadio(1030);
        QSlider* slider = sys->GetSlider();
        // Computed from the current hue rather than from 200, because the trip through the HLS
        // radios may have changed the last digits, and the cut to a whole number could then differ
        // by one.
        EXPECT_EQ(slider->value(), static_cast<int>((1.0 - sys->GetNewColor().GetHSB().hue / 360.0) * slider->maximum()));
        // Moving it sets the component; a click in the field sets the two axes.
        slider->setValue(0);
        // The top of the slider is 360 and is not wrapped round to 0.
        EXPECT_DOUBLE_EQ(sys->GetNewColor().GetComponents()[0], 360.0);
        QTest::mouseClick(sys->GetField(), Qt::LeftButton, Qt::NoModifier, QPoint(64, 192));
        // Mouse positions count down from the top, components up from the bottom. With hue on the
        // strip the click gives saturation 64/256 = 0.25 and brightness 1 - 192/256 = 0.25.
        EXPECT_DOUBLE_EQ(sys->GetNewColor().GetComponents()[1], 0.25);
        EXPECT_DOUBLE_EQ(sys->GetNewColor().GetComponents()[2], 0.25);
        EXPECT_EQ(sys->GetEntry(1025)->text(), QStringLiteral("25.0"));
        // A click in the strip sets the slider component and moves the slider.
        QTest::mouseClick(sys->GetStrip(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 64));
        // A click 64 down gives 1 - 64/256 = 0.75, and 0.75 * 360 = 270. The slider, counted from
        // the top, then stands at a quarter of its range.
        EXPECT_DOUBLE_EQ(sys->GetNewColor().GetComponents()[0], 270.0);
        EXPECT_EQ(slider->value(), slider->maximum() / 4);
        Click(panel, "2");
    });
    EXPECT_EQ(dialog.DoModal(), 2);
    // Cancelled: the dialog keeps the colour it started with.
    EXPECT_EQ(dialog.GetCurrentColor()->GetColorMode(), 3);
    EXPECT_DOUBLE_EQ(dialog.GetCurrentColor()->GetComponents()[0], 200.0);
}

// Checks the CMYK field once with colour management on, against transicc, and once with it off,
// against the plain formula in fncMath.
TEST(ColorSysPanel, CmykFieldAgainstTransicc)
{
    if (!HaveTool("transicc") || !QFile::exists(kCmykProfile) || !QFile::exists(kRgbProfile))
        OV_PEER_MISSING() << "transicc or the profiles are missing";
    ColorApp app;
    QObject display;
    // The display profile is handed over as a property of the main frame object, so a bare QObject
    // is enough here.
    display.setProperty("displayProfile", QString::fromLatin1(kRgbProfile));
    app.profile->SetMainFrame(&display);
    // The slots carry the mode numbers, 2 for RGB and 6 for CMYK. The display uses the same RGB
    // profile, so pixels on the field can be compared with transicc's RGB output directly.
    app.profile->SetProfile(2, kRgbProfile);
    app.profile->SetProfile(6, kCmykProfile);
    Ckor_ColorDialog dialog(app.frameWindow.get(), nullptr);
    Ckor_ColorItem start(&app);
    start.SetCMYK({0.2, 0.5, 0.1, 0.3});
    dialog.SetColorItem(&start);
    for (int managed : {1, 0}) {
        // Set before the panel opens, since the field is read as it was first drawn. 0 turns
        // management on and -1 turns it off.
        app.profile->SetColorManegment(managed ? 0 : -1);
        OnPanel(QStringLiteral("157"), [&](QWidget* panel) {
            CColorSys* sys = dialog.GetColorSys();
            // A CMYK colour opens the panel with this radio selected: C is held at its value, M
            // runs across the field and Y up it, and K is held too. The points below are built on
            // that layout.
            EXPECT_EQ(sys->GetRadio(), 1040);
            CWndImage* f = sys->GetField();
            const int n = f->GetImageWidth(), m = f->GetImageHeight();
            const double* k = sys->GetNewColor().GetComponents();
            struct Point {
                int j, i;
                double c, m, y, k;
            };
            std::vector<Point> points;
            for (int j : {0, n / 4, n / 2, n - 1})
                for (int i : {0, m / 3, m - 1})
                    points.push_back({j, i, k[0], double(j) / (n - 1), double(i) / (m - 1), k[3]});
            std::string input;
            // transicc reads CMYK as percentages, so the fractions are multiplied by 100. The held
            // C of 0.2 is written as 20.000000.
            for (const Point& p : points)
                input += ov::FormatC("%.6f %.6f %.6f %.6f\n", 100 * p.c, 100 * p.m, 100 * p.y, 100 * p.k);
            std::vector<QColor> expected;
            if (managed) {
                // The process id in the name keeps test programs running at the same time from
                // overwriting each other's input.
                const QString in = QDir::temp().filePath(QStringLiteral("cmyk-%1.txt").arg(QCoreApplication::applicationPid()));
                std::ofstream(in.toStdString()) << input;
                std::string out;
                ASSERT_EQ(RunTool(std::string("transicc -n -t0 -i ") + kCmykProfile + " -o " + kRgbProfile + " < " +
                                      in.toStdString(), &out), 0) << out;
                QFile::remove(in);
                // After transicc's two banner lines, one "R G B" line per colour.
                std::istringstream lines(out);
                std::string line;
                while (std::getline(lines, line)) {
                    double r = 0, g = 0, b = 0;
                    // Lines that do not start with three numbers are passed over. The values come
                    // with decimals and are rounded to the nearest whole byte value.
                    if (std::sscanf(line.c_str(), "%lf %lf %lf", &r, &g, &b) == 3)
                        expected.push_back(QColor(int(std::lround(r)), int(std::lround(g)), int(std::lround(b))));
                }
            } else {
                for (const Point& p : points) {
                    double r = 0, g = 0, b = 0;
                    // Without management the profiles play no part, so the expected colour comes
                    // from the arithmetic conversion and the program's own rounding to bytes.
                    fncMath::CMYKtoRGB(p.c, p.m, p.y, p.k, r, g, b);
                    const uint32_t c = Byte3(r, g, b);
                    expected.push_back(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
                }
            }
            // One result per point, in the same order. A line too many or too few would pair
            // colours with the wrong points, or read past the end of the list.
            ASSERT_EQ(expected.size(), points.size());
            for (size_t p = 0; p < points.size(); ++p)
                ExpectNear(ImagePixel(f, points[p].j, points[p].i), expected[p],
                           (managed ? "managed " : "plain ") + std::to_string(p));
            // Cancelling keeps the starting CMYK colour in the dialog, which the second round
            // needs.
            Click(panel, "2");
        });
        EXPECT_EQ(dialog.DoModal(), 2);
    }
}

TEST(ColorPicker, ScreenPickMatchesImageMagick)
{
    if (!HaveTool("convert"))
        OV_PEER_MISSING() << "ImageMagick's convert is missing";
    ColorApp app;
    // A radius of 3 means a square of 2 * 3 + 1 = 7 pixels a side, matching the 7x7 crop
    // ImageMagick averages.
    app.SetRadius(3);
    const QString png = QDir(app.presets.path()).filePath(QStringLiteral("p.png"));
    // Eight bits a channel, so that Qt and ImageMagick average the very same values.
    ASSERT_EQ(RunTool("convert -size 64x64 plasma:fractal -seed 3 -depth 8 " + png.toStdString()), 0);
    QLabel picture;
    picture.setPixmap(QPixmap(png));
    // No margins, and the picture in the top left corner: a position in the label is then the same
    // pixel in the PNG.
    picture.setContentsMargins(0, 0, 0, 0);
    picture.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Left of and below where the panels open, within the offscreen screen.
    picture.setGeometry(10, 520, 64, 64);
    picture.show();
    // The label has to be on the screen before the picker reads pixels there.
    QApplication::processEvents();

    auto magick = [&](int x, int y) {
        std::string out;
        // The crop starts 3 pixels left of and above the point, so (20, 30) averages 17 to 23
        // across and 27 to 33 down. The mean is cut to a whole number, and the added 1e-6 keeps an
        // exact mean from falling to the number below through floating-point error.
        RunTool(ov::FormatC("convert %s -crop 7x7+%d+%d +repage -format "
                            "'%%[fx:floor(255*mean.r+1e-6)] %%[fx:floor(255*mean.g+1e-6)] %%[fx:floor(255*mean.b+1e-6)]' info:",
                            png.toStdString().c_str(), x - 3, y - 3),
                &out);
        int r = -1, g = -1, b = -1;
        std::istringstream(out) >> r >> g >> b;
        return static_cast<uint32_t>(r | g << 8 | b << 16);
    };
    // Each point lies more than 3 pixels from the edges of the 64x64 picture, so no square is cut
    // short.
    const QPoint points[] = {{20, 30}, {40, 12}, {10, 50}};

    Ckor_ColorDialog dialog(app.frameWindow.get(), nullptr);
    OnPanel(QStringLiteral("157"), [&](QWidget* panel) {
        CColorSys* sys = dialog.GetColorSys();
        EXPECT_EQ(sys->GetRadius(), 3);
        // Until the first release outside the panel, presses are swallowed but pick nothing.
        QTest::mousePress(&picture, Qt::LeftButton, Qt::NoModifier, points[0]);
        // The dialog was given no colour, so 0 shows that the press left it untouched. The release
        // that follows is what arms the picker.
        EXPECT_EQ(sys->GetNewColor().GetRGB(), 0u);
        QTest::mouseRelease(&picture, Qt::LeftButton, Qt::NoModifier, points[0]);
        for (QPoint p : points) {
            const uint32_t expected = magick(p.x(), p.y());
            QTest::mousePress(&picture, Qt::LeftButton, Qt::NoModifier, p);
            // Read while the button is still down: the press itself picks, without waiting for the
            // release. The left button also replaces the old colour.
            EXPECT_EQ(sys->GetNewColor().GetRGB(), expected) << p.x() << "," << p.y();
            EXPECT_EQ(sys->GetOldColor().GetRGB(), expected);
            QTest::mouseRelease(&picture, Qt::LeftButton, Qt::NoModifier, p);
            // The right button alone picks the inverted colour.
            QTest::mousePress(&picture, Qt::RightButton, Qt::NoModifier, p);
            // Subtracting from 0xFFFFFF inverts the three channels separately, since no byte can
            // exceed 0xFF and nothing is borrowed: 0x102030 gives 0xEFDFCF.
            EXPECT_EQ(sys->GetNewColor().GetRGB(), 0xFFFFFFu - expected);
            QTest::mouseRelease(&picture, Qt::RightButton, Qt::NoModifier, p);
        }
        Click(panel, "1");
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    // The last pick was the right button at (10, 50), so the result is the inverse of that
    // average.
    EXPECT_EQ(dialog.GetRGBColor(), 0xFFFFFFu - magick(10, 50));

    // In the samples panel the same pick selects the nearest swatch.
    ASSERT_TRUE(WriteBooks(app.Catalogue(), "a.ovb:Книга:5:40"));
    app.LoadFormats(std::string(OV_PLUGIN_LIB_DIR) + "/fmt_colorsets.so");
    OnPanel(QStringLiteral("182"), [&](QWidget* panel) {
        CColorSamples* samples = dialog.GetColorSamples();
        ASSERT_EQ(samples->GetBook().GetSize(), 40);
        // The expected index comes from the book's own nearest-colour search, fed with
        // ImageMagick's average. That tests the picked colour and the selection, not the search
        // itself.
        for (QPoint p : points) {
            Ckor_ColorItem picked;
            picked.SetRGB(magick(p.x(), p.y()));
            QTest::mousePress(&picture, Qt::LeftButton, Qt::NoModifier, p);
            QTest::mouseRelease(&picture, Qt::LeftButton, Qt::NoModifier, p);
            EXPECT_EQ(samples->GetSamplesWindow()->GetSelected(), samples->GetBook().GetNearestIndex(&picked));
        }
        Click(panel, "2");
    });
    // The third argument names the kind to run, here 1 for the books, whatever kind the dialog ran
    // before.
    EXPECT_EQ(dialog.StartDialog(app.frameWindow.get(), nullptr, 1), 2);
}

TEST(ColorSamplesPanel, BooksOfTheCatalogue)
{
    ColorApp app;
    app.SetKind(1);
    app.LoadFormats(std::string(OV_PLUGIN_LIB_DIR) + "/fmt_colorsets.so");
    // Two specs name a.ovb, so it holds two books, of 4 and 6 swatches. b.OVB holds 3 CMYK
    // swatches (mode 6) and has its extension in capitals.
    ASSERT_TRUE(WriteBooks(app.Catalogue(), "b.OVB:Б:2:3:6 a.ovb:Основная:3:4 a.ovb:Вторая:3:6"));
    // One file has the right extension and the wrong content, the next the right first bytes and
    // the wrong extension. Neither may show up in the list.
    std::ofstream(app.Catalogue() + "/c.ovb") << "not a colour book";
    std::ofstream(app.Catalogue() + "/d.txt") << "OVCS";
    Ckor_ColorDialog dialog(app.frameWindow.get(), nullptr);
    Ckor_ColorItem start(&app);
    start.SetRGB(ov::RGB(0, 0, 255), "Старый цвет с очень длинным названием");
    dialog.SetColorItem(&start);
    OnPanel(QStringLiteral("182"), [&](QWidget* panel) {
        CColorSamples* samples = dialog.GetColorSamples();
        // Both books, the extension matched without case, in name order.
        QComboBox* combo = samples->GetCombo();
        ASSERT_EQ(combo->count(), 2);
        // The order is that of the file names, a.ovb before b.OVB. By title, "Б" would come first.
        EXPECT_EQ(combo->itemText(0), QStringLiteral("Основная"));
        EXPECT_EQ(combo->itemText(1), QStringLiteral("Б"));
        ASSERT_EQ(samples->GetCatalogue().size(), 2u);
        // The file's two books make one of 10 swatches named after the first.
        const Ckor_ColorSamples& book = samples->GetBook();
        EXPECT_EQ(book.GetName(), "Основная");
        EXPECT_EQ(book.GetCountOnPage(), 3);
        ASSERT_EQ(book.GetSize(), 10);
        for (int i = 0; i < 10; ++i) {
            // The script numbers its colours from 7 times the books already in the file. Swatches
            // 0 to 3 use k = 0 to 3, and swatches 4 to 9, from the second book, use 7 to 12.
            const int k = i < 4 ? i : 7 + (i - 4);
            EXPECT_EQ(book.GetAt(i)->GetRGB(), Byte3((k * 37 % 256) / 255.0, (k * 91 % 256) / 256.0,
                                                     1.0 - (k * 13 % 256) / 255.0)) << i;
        }
        // Merging leaves the labels alone: the fifth swatch is number 0 of its own book.
        EXPECT_EQ(book.GetAt(4)->GetLabel(), "Вторая 0");
        // The nearest swatch to the dialog's colour is selected; the slider spans the spreads.
        CWndImageSamples* window = samples->GetSamplesWindow();
        EXPECT_EQ(window->GetSelected(), book.GetNearestIndex(&start));
        // Ten swatches at 3 a page fill 4 pages, or 2 spreads of two pages, so the slider runs
        // from 0 to 1.
        EXPECT_EQ(samples->GetSlider()->maximum(), 1);
        // The old colour's label breaks after its 24th character.
        EXPECT_EQ(samples->GetText(1061)->text(), QStringLiteral("Старый цвет с очень длин\nным названием"));
        EXPECT_EQ(samples->GetText(1057)->text(), QStringLiteral("R:  0"));
        // isVisibleTo asks whether the readout would show with the panel, so the answer does not
        // depend on the window being on the screen. An RGB colour leaves this one hidden.
        EXPECT_FALSE(samples->GetText(1060)->isVisibleTo(panel));

        // The second book: CMYK swatches and their readouts.
        combo->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user,
        // so the test emits it itself.
        emit combo->activated(1);
        ASSERT_EQ(samples->GetBook().GetSize(), 3);
        window->Select(1);
        // The script gives CMYK swatch i the values 0.1 * (i % 10), 0.2, 0.3 and 0.4. Swatch 1
        // therefore reads 10, 20 and 40 percent in the readouts checked here.
        EXPECT_EQ(samples->GetText(1050)->text(), QStringLiteral("C:  10 %"));
        EXPECT_EQ(samples->GetText(1052)->text(), QStringLiteral("M:  20 %"));
        EXPECT_EQ(samples->GetText(1055)->text(), QStringLiteral("K:  40 %"));
        EXPECT_TRUE(samples->GetText(1055)->isVisibleTo(panel));
        EXPECT_EQ(samples->GetText(1056)->text(), QStringLiteral("Б 1"));
        Click(panel, "1");
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    Ckor_ColorItem chosen;
    dialog.GetColorItem(&chosen);
    // OK returns the swatch as the book has it, in CMYK and with its label, not converted to the
    // RGB of the starting colour.
    EXPECT_EQ(chosen.GetColorMode(), 6);
    EXPECT_EQ(chosen.GetLabel(), "Б 1");
}

TEST(ColorSamplesPanel, EmptyCatalogueAndEmptyBookReturnTheOldColour)
{
    ColorApp app;
    app.SetKind(1);
    app.LoadFormats(std::string(OV_PLUGIN_LIB_DIR) + "/fmt_colorsets.so");
    Ckor_ColorDialog dialog(app.frameWindow.get(), nullptr);
    dialog.SetRGBColor(ov::RGB(12, 34, 56));
    // Round 0 runs with no book file at all, round 1 with a file whose one book has no swatches.
    // The list then has 0 or 1 entries, which is why its count equals the round.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            ASSERT_TRUE(WriteBooks(app.Catalogue(), "empty.ovb:Пустая:3:0"));
        }
        OnPanel(QStringLiteral("182"), [&](QWidget* panel) {
            CColorSamples* samples = dialog.GetColorSamples();
            EXPECT_EQ(samples->GetCombo()->count(), round);
            EXPECT_EQ(samples->GetBook().GetSize(), 0);
            EXPECT_EQ(samples->GetSlider()->maximum(), 0);
            CWndImageSamples* window = samples->GetSamplesWindow();
            // Nothing can be selected: keys, clicks, the nearest colour, a set colour.
            for (int key : {Qt::Key_End, Qt::Key_PageDown, Qt::Key_Home})
                QTest::keyClick(window, static_cast<Qt::Key>(key));
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(60, 40));
            QTest::mouseClick(samples->GetStrip(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 5));
            QTest::mouseClick(samples->GetPreview(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 55));
            // Setting a colour on the open panel would normally select the nearest swatch. With
            // none to select, the index has to stay at -1.
            dialog.SetRGBColor(ov::RGB(200, 0, 0));
            EXPECT_EQ(window->GetSelected(), -1);
            // Grabbing renders the widgets, so their painting is also run with an empty book.
            window->grab();
            samples->GetStrip()->grab();
            Click(panel, "1");
        });
        EXPECT_EQ(dialog.StartDialog(app.frameWindow.get(), nullptr, 1), 1);
        // OK with nothing selected gives back the colour from before the panel opened, not the red
        // set while it was open.
        EXPECT_EQ(dialog.GetRGBColor(), ov::RGB(12, 34, 56));
        // Round 1 starts from the same colour even if the check above failed.
        dialog.SetRGBColor(ov::RGB(12, 34, 56));
    }
}

TEST(ColorSamplesPanel, DamagedBookDescriptionsAreSkipped)
{
    ColorApp app;
    // The fixture plug-in stands in for the real format, which lets the files below yield book
    // descriptions that a proper colour book would not.
    app.LoadFormats(std::string(OV_FIXTURE_LIB_DIR) + "/fmt_badbooks.so");
    QDir().mkpath(QString::fromStdString(app.Catalogue()));
    std::ofstream(app.Catalogue() + "/bad.ovb") << "BADBOOKS";
    std::ofstream(app.Catalogue() + "/none.ovb") << "NOBOOKS!";
    Ckor_ColorDialog dialog(app.frameWindow.get(), nullptr);
    OnPanel(QStringLiteral("182"), [&](QWidget* panel) {
        CColorSamples* samples = dialog.GetColorSamples();
        // Files whose first description is no book keep their entries, with empty names.
        ASSERT_EQ(samples->GetCombo()->count(), 2);
        EXPECT_EQ(samples->GetCombo()->itemText(0), QString());
        EXPECT_EQ(samples->GetCombo()->itemText(1), QString());
        // Only the sound book of the first file is loaded.
        const Ckor_ColorSamples& book = samples->GetBook();
        // The list entry takes its name from the first description, which is no book, while the
        // loaded book is named after the sound one. That is why the entry is empty and this name
        // is not.
        EXPECT_EQ(book.GetName(), "Годная");
        ASSERT_EQ(book.GetSize(), 2);
        EXPECT_EQ(book.GetAt(1)->GetLabel(), "Синий");
        // Entry 1 is none.ovb. Loading it has to empty the book, so that no swatches of the first
        // file remain on show.
        samples->LoadBook(1);
        EXPECT_EQ(samples->GetBook().GetSize(), 0);
        Click(panel, "2");
    });
    EXPECT_EQ(dialog.StartDialog(app.frameWindow.get(), nullptr, 1), 2);
}

// Kind 0 is the colour-system panel, 1 the books, and 2 and 3 both end in Qt's own dialog.
TEST(ColorDialogKinds, SettingChoosesThePicker)
{
    ColorApp app;
    for (int kind = 0; kind < 4; ++kind) {
        app.SetKind(kind);
        // Built after SetKind, because a new dialog takes its kind from the setting.
        Ckor_ColorDialog dialog(app.frameWindow.get(), nullptr);
        EXPECT_EQ(dialog.GetKind(), kind);
        dialog.SetRGBColor(ov::RGB(1, 2, 3));
        // Filled in by the handler. If no window of the expected sort opened, it stays empty and
        // the comparison below fails.
        QString seen;
        if (kind < 2) {
            OnPanel(kind == 0 ? QStringLiteral("157") : QStringLiteral("182"), [&](QWidget* panel) {
                seen = panel->windowTitle();
                Click(panel, "2");
            });
        } else {
            OnNextModal([&](QWidget* modal) {
                auto* qt = qobject_cast<QColorDialog*>(modal);
                ASSERT_NE(qt, nullptr);
                seen = QStringLiteral("Qt");
                EXPECT_EQ(qt->currentColor(), QColor(1, 2, 3));
                qt->reject();
            });
        }
        // Rejecting Qt's dialog has to give the same 2 as Cancel on the program's own panels, so
        // callers need not know which picker ran.
        EXPECT_EQ(dialog.DoModal(), 2);
        EXPECT_EQ(seen, kind == 0 ? QStringLiteral("Цвет") : kind == 1 ? QStringLiteral("Библиотеки цветов")
                                                                         : QStringLiteral("Qt"));
    }
    // A kind outside 0..3 runs the colour-system panel.
    Ckor_ColorDialog dialog(app.frameWindow.get(), nullptr);
    OnPanel(QStringLiteral("157"), [&](QWidget* panel) { Click(panel, "2"); });
    EXPECT_EQ(dialog.StartDialog(app.frameWindow.get(), nullptr, 7), 2);
    // The fallback is recorded as well: the dialog reports kind 0, not the 7 it was asked for.
    EXPECT_EQ(dialog.GetKind(), 0);
}

TEST(ColorDialogKinds, SwitchingBetweenThePanels)
{
    ColorApp app;
    app.LoadFormats(std::string(OV_PLUGIN_LIB_DIR) + "/fmt_colorsets.so");
    ASSERT_TRUE(WriteBooks(app.Catalogue(), "a.ovb:Книга:4:12"));
    app.SetKind(0);
    Ckor_ColorDialog dialog(app.frameWindow.get(), nullptr);
    dialog.SetRGBColor(ov::RGB(9, 9, 9));
    // Over to the books, and OK there returns the selected swatch.
    OnPanel(QStringLiteral("157"), [&](QWidget* panel) {
        dialog.GetColorSys()->SetRGBColor(ov::RGB(200, 10, 10));
        Click(panel, "3");
        OnPanel(QStringLiteral("182"), [&](QWidget* books) {
            dialog.GetColorSamples()->GetSamplesWindow()->Select(5);
            Click(books, "1");
        });
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    // The kind follows the switch, so the dialog now counts as the books dialog.
    EXPECT_EQ(dialog.GetKind(), 1);
    Ckor_ColorItem chosen;
    dialog.GetColorItem(&chosen);
    EXPECT_EQ(chosen.GetLabel(), "Книга 5");

    // From the colour system to the books and cancelled there: the colour held at the switch.
    OnPanel(QStringLiteral("157"), [&](QWidget* panel) {
        dialog.GetColorSys()->SetRGBColor(ov::RGB(1, 200, 3));
        Click(panel, "3");
        OnPanel(QStringLiteral("182"), [&](QWidget* books) { Click(books, "2"); });
    });
    EXPECT_EQ(dialog.StartDialog(app.frameWindow.get(), nullptr, 0), 2);
    // Cancel on the second panel does not go back to the colour held before the first one opened.
    // The switch itself had already stored (1, 200, 3).
    EXPECT_EQ(dialog.GetCurrentColor()->GetRGB(), ov::RGB(1, 200, 3));

    // And back from the books to the colour system with the selected swatch.
    uint32_t swatch = 0;
    OnPanel(QStringLiteral("182"), [&](QWidget* books) {
        dialog.GetColorSamples()->GetSamplesWindow()->Select(2);
        swatch = dialog.GetColorSamples()->GetBook().GetAt(2)->GetRGB();
        Click(books, "3");
        OnPanel(QStringLiteral("157"), [&](QWidget* panel) {
            // The colour arrives; its label goes with the radio button the panel checks.
            EXPECT_EQ(dialog.GetColorSys()->GetNewColor().GetRGB(), swatch);
            // The old colour still carries the label, which shows that the whole swatch was handed
            // over and not just its RGB value.
            EXPECT_EQ(dialog.GetColorSys()->GetOldColor().GetLabel(), "Книга 2");
            Click(panel, "1");
        });
    });
    EXPECT_EQ(dialog.StartDialog(app.frameWindow.get(), nullptr, 1), 1);
    EXPECT_EQ(dialog.GetKind(), 0);
}

TEST(ColorDialogKinds, SecondColourSystemPanelAndCopies)
{
    ColorApp app;
    Ckor_ColorDialog first(app.frameWindow.get(), nullptr);
    // Starts at -1, a value no run here is expected to return, so the check for 2 also proves that
    // the handler ran.
    int second = -1;
    OnPanel(QStringLiteral("157"), [&](QWidget* panel) {
        Ckor_ColorDialog other(app.frameWindow.get(), nullptr);
        // No handler is registered for this second dialog, so its 2 does not come from a click on
        // Cancel: the call returns by itself while the first panel is open.
        second = other.StartDialog(app.frameWindow.get(), nullptr, 0);
        Click(panel, "2");
    });
    EXPECT_EQ(first.DoModal(), 2);
    EXPECT_EQ(second, 2);
    // Once both dialogs are finished, no window may be left registered as the one that captures
    // the mouse.
    EXPECT_EQ(app.GetHWNDCaptureTranslate(), nullptr);

    // Copies take the kind, the rectangle and the colour, never the other's picker.
    auto a = std::make_unique<Ckor_ColorDialog>(app.frameWindow.get(), nullptr);
    auto b = std::make_unique<Ckor_ColorDialog>(app.frameWindow.get(), nullptr);
    a->SetRGBColor(ov::RGB(5, 6, 7));
    a->SetWindowRect(ov::RECT{10, 20, 300, 400});
    *b = *a;
    EXPECT_EQ(b->GetCurrentColor()->GetRGB(), ov::RGB(5, 6, 7));
    ov::RECT rect{};
    b->GetWindowRect(&rect);
    EXPECT_EQ(rect.right, 300);
    // The pickers have to be different objects, because each dialog destroys its own.
    EXPECT_NE(a->GetColorSys(), b->GetColorSys());
    // The source goes first. The copy must still be destroyed cleanly afterwards, which a shared
    // picker would prevent.
    a.reset();
    b.reset();
}

// On a real X server the picker grabs the screen, not the program's own window. This runs the
// picker's check again under xvfb-run, and photographs both panels there for review
// (colour-sys.png and colour-samples.png beside the tests).
TEST(ColorPanelsOnX, PickerAndPanelPictures)
{
    // The variable marks the inner run, and stopping here keeps that run from starting yet another
    // X server.
    if (std::getenv("OV_COLOR_SHOTS"))
        GTEST_SKIP() << "this is the run on the X server";
    ASSERT_TRUE(HaveTool("xvfb-run")) << "xvfb is needed (scripts/install-deps.sh installs it)";
    const std::string dir = OV_TEST_BINARY_DIR;
    const std::string pictures[] = {dir + "/colour-sys.png", dir + "/colour-samples.png"};
    for (const std::string& p : pictures)
        std::remove(p.c_str());
    // The link gives the path of the running test program, so the inner run uses the same binary
    // wherever it was started from.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string log;
    // The -a option picks a free display number, so several runs can go side by side. The filter
    // matches two tests, the picker's check and the one that takes the pictures.
    const int status = RunTool("xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb OV_COLOR_SHOTS='" +
                                   dir + "' '" + self + "' --gtest_filter='ColorPicker.*:ColorPanelPictures.*'",
        &log);
    ASSERT_EQ(status, 0) << log;
    // Skipped tests also end with status 0. Asking for 2 passed tests makes sure that both really
    // ran.
    EXPECT_NE(log.find("[  PASSED  ] 2 tests"), std::string::npos) << log;
    for (const std::string& p : pictures) {
        const QImage shot(QString::fromStdString(p));
        ASSERT_FALSE(shot.isNull()) << p;
        // A drawn panel, not an empty screen: many colours (the field, the strip, the swatches).
        QSet<QRgb> colours;
        // Every second pixel in both directions, a quarter of the picture, is enough to tell a
        // drawn panel from a blank one.
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 50) << p;
    }
}

// Run only by the test above, on the X server: each panel as the screen shows it.
TEST(ColorPanelPictures, BothPanels)
{
    const char* dir = std::getenv("OV_COLOR_SHOTS");
    if (!dir)
        GTEST_SKIP() << "runs under xvfb-run, started by ColorPanelsOnX";
    // Waits for the window to be exposed and then a little longer, so that painting has reached
    // the screen.
    auto photograph = [dir](QWidget* panel, const char* name) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        QTest::qWait(200);
        const QRect frame = panel->frameGeometry();
        // Window 0 means the whole screen, cut to the panel's frame. This records what the X
        // server shows, not what the widget would draw into a picture of its own.
        const QPixmap shot = panel->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name)));
    };
    ColorApp app;
    app.SetKind(0);
    Ckor_ColorDialog dialog(app.frameWindow.get(), nullptr);
    Ckor_ColorItem start(&app);
    start.SetRGB(ov::RGB(40, 100, 200));
    dialog.SetColorItem(&start);
    OnPanel(QStringLiteral("157"), [&](QWidget* panel) {
        photograph(panel, "colour-sys.png");
        Click(panel, "2");
    });
    EXPECT_EQ(dialog.DoModal(), 2);

    ASSERT_TRUE(WriteBooks(app.Catalogue(), "a.ovb:Книга:5:40"));
    app.LoadFormats(std::string(OV_PLUGIN_LIB_DIR) + "/fmt_colorsets.so");
    OnPanel(QStringLiteral("182"), [&](QWidget* panel) {
        photograph(panel, "colour-samples.png");
        Click(panel, "2");
    });
    // Cancel closes this panel as well, since the pictures are all that is wanted; the outer test
    // reads them from the folder.
    EXPECT_EQ(dialog.StartDialog(app.frameWindow.get(), nullptr, 1), 2);
}
