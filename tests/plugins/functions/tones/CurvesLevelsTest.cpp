// Curves and levels end to end through the registry: replays with records read back through
// Serialize, the dialogs offscreen (channels and colours, Cancel, OK without a selection, typed
// levels, the fixed end points, picks on a view), what the runs answer, and the histogram kept
// between runs.

#include <QLabel>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "CurveArguments.h"
#include "Curves.h"
#include "FunctionBar.h"
#include "HistogramLevels.h"
#include "ToneQtApp.h"
#include "ToneTestSupport.h"
#include "WndSlider.h"
#include "raster/Histogram.h"
#include "raster/RasterDraw.h"

namespace {

// The search covers all descendants and needs both the object name and the widget type to match.
// It yields null otherwise, and the tests use the result directly, so each id here has to stay in
// step with the dialog's object names.
template <class T>
T* FindIn(QWidget* dialog, const char* id)
{
    return dialog->findChild<T*>(QString::fromLatin1(id));
}

// Runs `action` on the first visible top-level widget of that name once the event loop has it.
void WhenShown(const char* name, std::function<void(QWidget*)> action)
{
    // Must be armed before the run starts, since the run blocks in the dialog's own event loop. A
    // zero interval makes the timer fire on each pass of whatever loop is running, the nested one
    // included.
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, name, action] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QLatin1String(name)) {
                // Stopped before the action, which may spin the event loop itself, as
                // LevelsScreenshot does with qWait; a timer still running would enter the action a
                // second time. It is deleted later because this code runs inside its own signal.
                timer->stop();
                timer->deleteLater();
                action(w);
                // One action per call, even if several windows carry the name; the action may also
                // have closed the window just visited.
                return;
            }
    });
    timer->start();
}

// With OV_TONES_SCREENSHOT_DIR set (a run under xvfb-run on the xcb platform), the screen with
// the dialog shown goes to DIR/name.png.
void LevelsScreenshot(QWidget* dialog, const char* name)
{
    const char* dir = std::getenv("OV_TONES_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    // The whole root window is captured, so the dialog has to lie on top, and the wait gives it
    // time to be painted.
    dialog->raise();
    QTest::qWait(300);
    const std::string command = std::string("import -window root ") + dir + "/" + name + ".png";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// The value at index i is i * step: Ramp(16, 17) runs 0, 17, 34 up to 15 * 17 = 255.
std::vector<double> Ramp(int n, double step)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i * step);
    return v;
}

// The three points lie on y = x * x (0.5 gives 0.25), so the expected result can be computed
// without the curve code. The end points come first in the list and the inner point after them.
// All four limits span 0 to 1, which makes the curve relative and usable for any pixel depth.
Carg_CURVES_DATA SquareCurve()
{
    Carg_CURVES_DATA a;
    tones::CCurve c;
    c.points = {CPare(0, 0), CPare(1, 1), CPare(0.5, 0.25)};
    c.limits[tones::kInMin] = 0;
    c.limits[tones::kInMax] = 1;
    c.limits[tones::kOutMin] = 0;
    c.limits[tones::kOutMax] = 1;
    a.curves.push_back(c);
    return a;
}

// The record written and read back into a fresh object, as a macro file hands it over.
template <class T>
void ThroughRecord(T& from, T& to)
{
    // With a null buffer Serialize only answers the size needed, so the buffer is allocated from
    // the first call and filled by the second.
    std::vector<uint8_t> bytes(static_cast<size_t>(from.Serialize(nullptr, 0)));
    from.Serialize(bytes.data(), 0);
    // Reading has to consume exactly as many bytes as were written; a field stored but not read,
    // or the reverse, shows up here. The assertion leaves this helper only, not the calling test.
    ASSERT_EQ(to.Serialize(bytes.data(), 1), static_cast<int>(bytes.size()));
}

// The block only points at the arguments, so they have to outlive the run. Macro mode replays them
// without a window; with OV_CALL_USER the dialog opens and the same object receives the answer,
// which is how the dialog tests read their results.
OV_PARAM ReplayBlock(Ckor_Arguments* arguments, int mode = OV_CALL_MACRO)
{
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = arguments;
    param.callMode = mode;
    return param;
}

// A view with a window whose client pixel (x, y) lies over raster pixel (x, y) of the test
// rasters' georeference, reached through the raster drawing links as the views install them.
class PickView : public ToneView {
public:
    QWidget* GetHWND() override { return &window; }
    QWidget window;
};

// Only the rectangle form of ClientToGeo carries meaning; the other overrides return neutral
// values to satisfy the interface.
class PickPort : public ov::RasterView {
public:
    double GetZoom() override { return 1; }
    ov::RECT GetUpdateClientRect() override { return {}; }
    ov::RECT GetClientRect() override { return {}; }
    CGeoInfo* GetDocumentGeoInfo() override { return nullptr; }
    COV_RectD ClientToGeo() override { return {}; }
    COV_RectD ClientToGeo(const ov::RECT& c) override
    {
        COV_RectD r;
        // One client pixel is 100 ground units, and y falls as the row grows. Client (3, 1) gives
        // left 500050 + 300 = 500350 and top 4599950 - 100 = 4599850.
        r.left = 500050 + 100.0 * c.left;
        r.top = 4599950 - 100.0 * c.top;
        r.right = 500050 + 100.0 * c.right;
        r.bottom = 4599950 - 100.0 * c.bottom;
        return r;
    }
    COV_Rect64 GeoRectToClientSq(const COV_RectD&, const tagPARE*, CGeoInfo*) override { return {}; }
    uint32_t GetPaintGeneration() override { return 0; }
    int HasWindow() override { return 0; }
    void RedrawView(const ov::RECT*, int, int) override {}
    void InvalidateView(const ov::RECT*, int, int) override {}
    void DisablePaint(int) override {}
    void EnablePaint() override {}
    int GetState() override { return 0; }
    int GetLayerNum(CRasterChif*) override { return -1; }
};

// One port without state serves every PickView, so two views of different documents map a click to
// the same ground position and differ only in their document.
PickPort g_pickPort;

ov::RasterView* PickPortOf(Ckor_View* view)
{
    // A view of another type gets no port, and neither does a null pointer, for which dynamic_cast
    // gives null.
    return dynamic_cast<PickView*>(view) ? &g_pickPort : nullptr;
}

}  // namespace

TEST(CurvesRun, ReplayAppliesTheStoredCurveToThePixels)
{
    // Both steps reach the top of their range at the last of 16 pixels: 15 * 17 = 255 and 15 *
    // 4369 = 65535.
    struct Case {
        uint32_t type;
        double step;
        double hi;
    };
    // The same relative curve on 8 and 16 bits.
    for (const Case c : {Case{OV_PIXEL_UCHAR, 17, 255}, Case{OV_PIXEL_USHORT, 4369, 65535}}) {
        ToneWorld world;
        const int index = world.AddRaster(16, 1, 1, c.type, OV_COLOR_GRAY);
        Ckor_Raster* raster = world.Raster(index);
        SetDisplayRange(raster, 0, 0, c.hi);
        SetBandValues(raster, 0, Ramp(16, c.step));
        Carg_CURVES_DATA stored = SquareCurve();
        Carg_CURVES_DATA replayed;
        // The run gets the object read from the record, so a point or limit lost in Serialize
        // would change the pixels below.
        ThroughRecord(stored, replayed);
        OV_PARAM param = ReplayBlock(&replayed);
        ASSERT_TRUE(world.Run("Curves", &param));
        EXPECT_EQ(world.Steps(), 1);
        const auto values = BandValues(world.Raster(index), 0);
        for (int i = 0; i < 16; ++i) {
            const double u = i * c.step / c.hi;
            // The tolerance is one and a half levels of the type. On 8 bits, i = 8 holds 136, so u
            // = 0.533 and u * u = 0.284, which is a pixel value of about 72.5.
            EXPECT_NEAR(values[static_cast<size_t>(i)] / c.hi, u * u, 1.5 / c.hi) << i;
        }
    }
}

TEST(CurvesRun, ReplayFillsMissingCurvesWithTheIdentity)
{
    ToneWorld world;
    const int index = world.AddRaster(8, 1, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    Ckor_Raster* raster = world.Raster(index);
    for (int b = 0; b < 3; ++b)
        SetBandValues(raster, b, Ramp(8, 30 + b));
    // The composite squares every band; band 0's own curve is a straight line through three
    // points, bands 1 and 2 have none and take the identity.
    Carg_CURVES_DATA stored = SquareCurve();
    // Entry 0 is the composite and entry b + 1 belongs to band b. The copy brings the limits
    // along, and only its points are replaced next.
    stored.curves.push_back(stored.curves[0]);
    stored.curves[1].points = {CPare(0, 0), CPare(1, 1), CPare(0.5, 0.5)};
    OV_PARAM param = ReplayBlock(&stored);
    ASSERT_TRUE(world.Run("Curves", &param));
    for (int b = 0; b < 3; ++b) {
        const auto values = BandValues(world.Raster(index), b);
        for (int i = 0; i < 8; ++i) {
            // With all the band curves neutral only the square remains. Band 1 at i = 5 holds 5 *
            // 31 = 155, and 155 * 155 / 255 = 94.2, so 94 is expected, give or take one level.
            const double v = i * (30.0 + b);
            EXPECT_NEAR(values[static_cast<size_t>(i)], std::trunc(v * v / 255), 1.0) << b << " " << i;
        }
    }
}

TEST(CurvesRun, RunsAnswerOnlyWhatTheyApplied)
{
    ToneWorld world;
    const int index = world.AddRaster(4, 4, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    (void)index;
    // The callbacks themselves: another message is acknowledged without work; no arguments or
    // no mode is nothing; without a raster layer nothing runs and nothing is answered.
    Carg_CURVES_DATA a;
    // Real arguments and a valid mode are passed along, so the message alone decides that nothing
    // is done.
    OV_PARAM other = ReplayBlock(&a);
    other.message = FNMSG_LOAD_STATE;
    EXPECT_TRUE(tones::Curves(&world.kor, &other));
    EXPECT_TRUE(tones::Histogram(&world.kor, &other));
    EXPECT_TRUE(tones::CurvesCom(&world.kor, &other));
    OV_PARAM none = ReplayBlock(nullptr);
    EXPECT_FALSE(tones::Curves(&world.kor, &none));
    EXPECT_FALSE(tones::Histogram(&world.kor, &none));
    // Arguments are present here, but a program call is not a mode in which Curves runs, so it
    // answers false as well.
    OV_PARAM program = ReplayBlock(&a, OV_CALL_PROGRAM);
    EXPECT_FALSE(tones::Curves(&world.kor, &program));
    // No raster is added to this world, so even a well-formed replay finds no layer to work on.
    ToneWorld empty;
    OV_PARAM replay = ReplayBlock(&a);
    EXPECT_FALSE(empty.Run("Curves", &replay));
    Carg_HISTOGRAM_DATA h;
    OV_PARAM levels = ReplayBlock(&h);
    EXPECT_FALSE(empty.Run("Histogram", &levels));
    EXPECT_EQ(world.Steps(), 0);
}

TEST(CurvesDialog, ChannelsColoursCancelAndOk)
{
    // Has to come before any widget is made, because Qt widgets need a running application object.
    ToneQtApp();
    ToneWorld world;
    const int index = world.AddRaster(8, 8, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    Ckor_Raster* raster = world.Raster(index);
    for (int b = 0; b < 3; ++b)
        SetBandValues(raster, b, Ramp(64, 4));
    Ckor_Gradient* gradient = raster->GetViewBand()->GetGradient();
    // A copy, because the dialog changes the table in place; the same gradient pointer is read
    // again after both runs.
    const std::vector<double> before(gradient->GetGradientData(0)->values,
                                     gradient->GetGradientData(0)->values + gradient->GetGradientData(0)->levels);
    const auto pixels = BandValues(raster, 0);

    // Cancel after an edit and "Сначала".
    WhenShown("1005", [&](QWidget* dialog) {
        auto* channels = FindIn<QComboBox>(dialog, "1324");
        // The composite entry plus one for each of the three bands.
        ASSERT_EQ(channels->count(), 4);
        EXPECT_EQ(channels->itemText(0), QString::fromUtf8("Выбранные каналы"));
        EXPECT_TRUE(channels->isEnabled());
        auto* bar = FindIn<tones::CFunctionBar>(dialog, "1011");
        // White for the composite, then one pure primary per channel, going from the low byte up.
        const uint32_t expected[4] = {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bar->GetCurveColor(i), expected[i]) << i;
        QTest::mouseMove(bar, QPoint(130, 60));
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(130, 60));
        // The click adds a point to the composite, which starts with just its two end points; the
        // reset button takes it back to those two.
        EXPECT_EQ(bar->GetCurve(0).points.size(), 3u);
        QTest::mouseClick(FindIn<QPushButton>(dialog, "1008"), Qt::LeftButton);
        EXPECT_EQ(bar->GetCurve(0).points.size(), 2u);
        // The curve is bent again after the reset, so that Cancel has a real edit to drop.
        QTest::mouseMove(bar, QPoint(130, 60));
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(130, 60));
        LevelsScreenshot(dialog, "curves");
        QTest::mouseClick(FindIn<QPushButton>(dialog, "2"), Qt::LeftButton);
    });
    // A cancelled run answers false, adds no undo step, restores the gradient values and leaves
    // its modified flag clear.
    EXPECT_FALSE(world.Run("Curves"));
    EXPECT_EQ(world.Steps(), 0);
    EXPECT_EQ(std::vector<double>(gradient->GetGradientData(0)->values,
                                  gradient->GetGradientData(0)->values + gradient->GetGradientData(0)->levels),
              before);
    EXPECT_FALSE(gradient->IsModify());

    // OK after a bend: one undo item, the gradient changed, the pixels not.
    WhenShown("1005", [&](QWidget* dialog) {
        auto* bar = FindIn<tones::CFunctionBar>(dialog, "1011");
        QTest::mouseMove(bar, QPoint(130, 60));
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(130, 60));
        QTest::mouseClick(FindIn<QPushButton>(dialog, "1"), Qt::LeftButton);
    });
    ASSERT_TRUE(world.Run("Curves"));
    EXPECT_EQ(world.Steps(), 1);
    EXPECT_TRUE(gradient->IsModify());
    // The clicked point lies above the straight line, so the middle of the table has to rise, and
    // by clearly more than rounding could cause.
    EXPECT_GT(gradient->GetGradientData(0)->values[128], before[128] + 20);
    // The interactive run changes the display gradient only, whereas the macro replay in the tests
    // above rewrites the pixels.
    EXPECT_EQ(BandValues(raster, 0), pixels);

    // A one-band layer: the band's name alone, the list disabled.
    ToneWorld grey;
    grey.AddRaster(4, 4, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    WhenShown("1005", [&](QWidget* dialog) {
        auto* channels = FindIn<QComboBox>(dialog, "1324");
        EXPECT_EQ(channels->count(), 1);
        EXPECT_FALSE(channels->isEnabled());
        QTest::mouseClick(FindIn<QPushButton>(dialog, "2"), Qt::LeftButton);
    });
    EXPECT_FALSE(grey.Run("Curves"));
}

namespace {

// A world with one 8 by 8 raster whose bands all hold the same ramp, filled row by row: pixel (x,
// y) holds (8 * y + x) * step. With step 4 the largest value is 63 * 4 = 252, inside a display
// range of 0 to 255. The raster pointer belongs to the world and lives no longer than it.
struct LevelsWorld {
    LevelsWorld(int bands, uint32_t type, int mode, double lo, double hi, double step)
    {
        index = world.AddRaster(8, 8, bands, type, mode);
        raster = world.Raster(index);
        for (int b = 0; b < bands; ++b) {
            SetDisplayRange(raster, b, lo, hi);
            SetBandValues(raster, b, Ramp(64, step));
        }
        // Comes last, after the pixels are written, so that each test starts from a raster marked
        // as unmodified.
        raster->SetModified(0);
    }
    ToneWorld world;
    int index = -1;
    Ckor_Raster* raster = nullptr;
};

// Returns a copy, so that a table taken before a run can be compared with the one the run has
// changed.
std::vector<double> Channel(Ckor_Raster* raster, int channel)
{
    const tagGRADIENT_DATA* t = raster->GetViewBand()->GetGradient()->GetGradientData(channel);
    return std::vector<double>(t->values, t->values + t->levels);
}

}  // namespace

TEST(HistogramDialog, FreshLevelsMapEveryValueToItself)
{
    ToneQtApp();
    LevelsWorld w(3, OV_PIXEL_UCHAR, OV_COLOR_RGB, 0, 255, 4);
    const auto before = Channel(w.raster, 1);
    WhenShown("1010", [&](QWidget* dialog) {
        auto* channels = FindIn<QComboBox>(dialog, "1324");
        ASSERT_EQ(channels->count(), 4);
        EXPECT_EQ(FindIn<QLineEdit>(dialog, "1018")->text(), "0");
        EXPECT_EQ(FindIn<QLineEdit>(dialog, "1019")->text(), "255");
        EXPECT_EQ(FindIn<QLabel>(dialog, "1202")->text(), "64");
        QTest::mouseClick(FindIn<QPushButton>(dialog, "1025"), Qt::LeftButton);
        EXPECT_TRUE(dialog->findChild<QWidget*>("detail")->isVisible());
        LevelsScreenshot(dialog, "histogram");
        QTest::mouseClick(FindIn<QPushButton>(dialog, "1"), Qt::LeftButton);
    });
    ASSERT_TRUE(w.world.Run("Histogram"));
    const auto after = Channel(w.raster, 1);
    ASSERT_EQ(after.size(), before.size());
    // The tolerance is far below one level, so the values may not be rounded to whole numbers on
    // their way through the dialog.
    for (size_t k = 0; k < after.size(); ++k)
        EXPECT_NEAR(after[k], before[k], 1e-9) << k;
    // OK adds its undo step even though no level was moved.
    EXPECT_EQ(w.world.Steps(), 1);
}

TEST(HistogramDialog, TypedLevelsKeepTheirOrder)
{
    ToneQtApp();
    LevelsWorld w(1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, 0, 255, 4);
    Carg_HISTOGRAM_DATA arguments;
    WhenShown("1010", [&](QWidget* dialog) {
        // Setting the text does not emit editingFinished, so the signal is sent by hand to make
        // the dialog take the number.
        auto type = [&](const char* id, const char* text) {
            auto* edit = FindIn<QLineEdit>(dialog, id);
            edit->setText(text);
            emit edit->editingFinished();
        };
        const QString middle = FindIn<QLineEdit>(dialog, "1020")->text();
        type("1018", "250");
        // 250 lies above the middle point, so the black point stops one level below it; with a
        // middle of 127 the box would show 126.
        EXPECT_EQ(FindIn<QLineEdit>(dialog, "1018")->text(), QString::number(middle.toInt() - 1));
        // The output minimum is held at 0. The maximum, typed as 0 afterwards, then has to stay
        // one level above it and becomes 1.
        type("1191", "-5");
        type("1190", "0");
        EXPECT_EQ(FindIn<QLineEdit>(dialog, "1191")->text(), "1");
        QTest::mouseClick(FindIn<QPushButton>(dialog, "1"), Qt::LeftButton);
    });
    OV_PARAM param = ReplayBlock(&arguments, OV_CALL_USER);
    ASSERT_TRUE(w.world.Run("Histogram", &param));
    // A one-band layer stores a single entry, without a separate composite.
    ASSERT_EQ(arguments.GetCount(), 1u);
    // Levels are stored as fractions of the range, so output level 1 of 255 comes back as 1 / 255.
    EXPECT_NEAR(arguments.outputMaxima[0], 1.0 / 255, 1e-12);
    EXPECT_LT(arguments.inputMinima[0], arguments.inputMiddles[0]);
}

TEST(HistogramDialog, FixedEndPointsMoveTogether)
{
    ToneQtApp();
    LevelsWorld w(1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, 0, 255, 4);
    Carg_HISTOGRAM_DATA arguments;
    WhenShown("1010", [&](QWidget* dialog) {
        FindIn<QCheckBox>(dialog, "1028")->setChecked(true);
        auto* slider = FindIn<tones::CWndSlider>(dialog, "1198");
        // The white point first comes down to 200, then the black point is dragged right.
        FindIn<QLineEdit>(dialog, "1019")->setText("200");
        emit FindIn<QLineEdit>(dialog, "1019")->editingFinished();
        // The handle is grabbed where the slider itself draws it. Index 1 is the black point and
        // index 3 the white point.
        const int x = slider->ValueToPosition(slider->GetValue(1));
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, 5));
        QTest::mouseMove(slider, QPoint(slider->ValueToPosition(30), 5));
        // Dragging black to 30 takes white to about 230. The distance of 200 may be off by two
        // levels, as the mouse moves in whole pixels.
        EXPECT_NEAR(slider->GetValue(3) - slider->GetValue(1), 200, 2);
        // Past the range maximum the white point cannot go: the drag stops.
        const double stuck = slider->GetValue(1);
        // Black at 120 would need white at 320, beyond the maximum of 255. The whole move is
        // refused, not shortened, so black stays exactly where it was.
        QTest::mouseMove(slider, QPoint(slider->ValueToPosition(120), 5));
        EXPECT_EQ(slider->GetValue(1), stuck);
        EXPECT_LE(slider->GetValue(3), 255);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->ValueToPosition(120), 5));
        QTest::mouseClick(FindIn<QPushButton>(dialog, "1"), Qt::LeftButton);
    });
    OV_PARAM param = ReplayBlock(&arguments, OV_CALL_USER);
    ASSERT_TRUE(w.world.Run("Histogram", &param));
    EXPECT_NEAR((arguments.inputMaxima[0] - arguments.inputMinima[0]) * 255, 200, 2);
}

TEST(HistogramDialog, PicksComeFromTheDocumentsViewsOnly)
{
    ToneQtApp();
    LevelsWorld w(1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, 0, 255, 4);
    // The view is destroyed before the world that lists it, which is why it must be taken out of
    // the document at the end.
    PickView mine;
    mine.document = w.world.doc.get();
    // One window pixel for each raster pixel, so a click position can be read directly as a column
    // and row.
    mine.window.resize(8, 8);
    mine.window.show();
    w.world.doc->AddView(&mine);
    ToneWorld other;
    PickView theirs;
    theirs.document = other.doc.get();
    theirs.window.resize(8, 8);
    theirs.window.show();
    other.doc->AddView(&theirs);
    // The links are global to the process; they are installed before the dialog opens and taken
    // back at the end so that later tests do not meet them.
    ov::SetRasterDrawLinks(&PickPortOf, nullptr);
    Carg_HISTOGRAM_DATA arguments;
    WhenShown("1010", [&](QWidget* dialog) {
        QTest::mouseClick(FindIn<QWidget>(dialog, "1073"), Qt::LeftButton);
        // Pixel (3, 1) holds (8 + 3) * 4 = 44; the other document's view picks nothing.
        QTest::mouseClick(&theirs.window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(FindIn<QLineEdit>(dialog, "1018")->text(), "0");
        QTest::mouseClick(&mine.window, Qt::LeftButton, Qt::NoModifier, QPoint(3, 1));
        EXPECT_EQ(FindIn<QLineEdit>(dialog, "1018")->text(), "44");
        QTest::mouseClick(FindIn<QPushButton>(dialog, "1"), Qt::LeftButton);
    });
    OV_PARAM param = ReplayBlock(&arguments, OV_CALL_USER);
    ASSERT_TRUE(w.world.Run("Histogram", &param));
    EXPECT_NEAR(arguments.inputMinima[0] * 255, 44, 1e-9);
    w.world.doc->RemoveViewFromList(&mine);
    other.doc->RemoveViewFromList(&theirs);
    ov::SetRasterDrawLinks(nullptr, nullptr);
}

TEST(HistogramDialog, CancelAnswersNothingAndReplaysNeverShowTheWindow)
{
    ToneQtApp();
    LevelsWorld w(3, OV_PIXEL_UCHAR, OV_COLOR_RGB, 0, 255, 4);
    const auto before = Channel(w.raster, 0);
    WhenShown("1010", [&](QWidget* dialog) {
        FindIn<QLineEdit>(dialog, "1018")->setText("100");
        emit FindIn<QLineEdit>(dialog, "1018")->editingFinished();
        QTest::mouseClick(FindIn<QPushButton>(dialog, "2"), Qt::LeftButton);
    });
    EXPECT_FALSE(w.world.Run("Histogram"));
    EXPECT_EQ(w.world.Steps(), 0);
    EXPECT_EQ(Channel(w.raster, 0), before);
    // The histogram of the first run is kept: a second run on the unchanged raster counts nothing.
    const int counted = w.world.frame.starts;
    Carg_HISTOGRAM_DATA stored;
    // The composite and three bands: entry 0 is the composite, and entry 1 is band 0, the only one
    // changed below.
    stored.SetCount(4);
    for (int e = 0; e < 4; ++e) {
        stored.inputMinima[static_cast<size_t>(e)] = 0;
        stored.inputMaxima[static_cast<size_t>(e)] = e == 1 ? 0.5 : 1;
        // The middle is kept halfway between the two ends, so the change for band 0 is a plain
        // stretch without a bend.
        stored.inputMiddles[static_cast<size_t>(e)] = e == 1 ? 0.25 : 0.5;
        stored.outputMinima[static_cast<size_t>(e)] = 0;
        stored.outputMaxima[static_cast<size_t>(e)] = 1;
    }
    bool shown = false;
    // Watches for a window that should not appear. Closing it would end its event loop, so the
    // test would fail and not hang.
    WhenShown("1010", [&](QWidget* dialog) {
        shown = true;
        dialog->close();
    });
    Carg_HISTOGRAM_DATA replayed;
    ThroughRecord(stored, replayed);
    OV_PARAM param = ReplayBlock(&replayed);
    ASSERT_TRUE(w.world.Run("Histogram", &param));
    // The timer fires only while events are processed, so the loop has to turn before the absence
    // of a window means anything.
    QTest::qWait(20);
    EXPECT_FALSE(shown);
    EXPECT_EQ(w.world.frame.starts, counted);
    EXPECT_EQ(w.world.Steps(), 1);
    // Band 0's white point came down to half the range: its middle tones brighten.
    EXPECT_GT(Channel(w.raster, 0)[64], before[64] + 30);
    // A window left visible under this name could be mistaken for the dialog of a later test.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "1010")
            widget->close();
}

TEST(HistogramLevels, EmptyRangesAndMarginsOfFractionalChannels)
{
    // A float band over 0..1: typed levels keep their values (the margin is a thousandth).
    LevelsWorld w(1, OV_PIXEL_FLOAT, OV_COLOR_GRAY, 0, 1, 1.0 / 64);
    tones::LevelsModel model;
    ASSERT_TRUE(model.Prepare(&w.world.kor, w.raster));
    model.LoadLevels(nullptr);
    // Each setter holds its value against the neighbouring levels. Coming from fresh levels, 0.25,
    // 0.75 and 0.5 are all in order at the moment they are set, so none of them is moved.
    model.SetInputMinimum(0, 0.25);
    model.SetInputMaximum(0, 0.75);
    model.SetInputMiddle(0, 0.5);
    EXPECT_DOUBLE_EQ(model.entries[0].inputMinimum, 0.25);
    EXPECT_DOUBLE_EQ(model.entries[0].inputMaximum, 0.75);
    EXPECT_DOUBLE_EQ(model.entries[0].inputMiddle, 0.5);
    model.SetInputMiddle(0, 0.9);
    // The middle stops a thousandth of the range below the white point: 0.75 - 0.001 = 0.749.
    EXPECT_DOUBLE_EQ(model.entries[0].inputMiddle, 0.749);

    // A band whose range is empty is listed but stores neutral fractions.
    LevelsWorld flat(1, OV_PIXEL_FLOAT, OV_COLOR_GRAY, 0, 1, 0);
    // Minimum and maximum coincide, so a level cannot be expressed as a fraction of the range;
    // dividing by its width would mean dividing by zero.
    SetDisplayRange(flat.raster, 0, 0.5, 0.5);
    tones::LevelsModel none;
    ASSERT_TRUE(none.Prepare(&flat.world.kor, flat.raster));
    none.LoadLevels(nullptr);
    ASSERT_EQ(none.entries.size(), 1u);
    EXPECT_FALSE(none.entries[0].usable);
    Carg_HISTOGRAM_DATA stored;
    none.StoreLevels(stored);
    // The stored fractions are those of untouched levels, so the record stays valid and can be
    // replayed, as the last check shows.
    EXPECT_EQ(stored.inputMinima[0], 0);
    EXPECT_EQ(stored.inputMaxima[0], 1);
    EXPECT_EQ(stored.inputMiddles[0], 0.5);
    OV_PARAM param = ReplayBlock(&stored);
    EXPECT_TRUE(flat.world.Run("Histogram", &param));
}
