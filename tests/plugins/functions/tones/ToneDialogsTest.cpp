// The two dialogs of this module offscreen: brightness/contrast with its edits, sliders, OK and
// Cancel, and the view-band choice with its rows by colour mode, OK and Cancel.

#include <gtest/gtest.h>

#include <QApplication>

#include "ToneQtApp.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "BrightnessDialogWidget.h"
#include "ToneTestSupport.h"
#include "ViewBandsDialog.h"

namespace {

// Works the dialogs as a user would, by finding controls under their numeric object names,
// changing them and then accepting or rejecting. The outcome is read from the layer, its gradient
// or view bands, and from the document's undo steps and modified flag. RowOf copies a gradient row
// so that the state before an edit can be compared with the one after it. ScreenshotOf does
// nothing unless its environment variable is set.
template <class T>
T* Control(QWidget* dialog, const char* id)
{
    return dialog->findChild<T*>(QString::fromLatin1(id));
}

// With OV_TONES_SCREENSHOT_DIR set (a run under xvfb-run on the xcb platform), the screen with
// the dialog shown goes to DIR/name.png.
void ScreenshotOf(QWidget* dialog, const char* name)
{
    const char* dir = std::getenv("OV_TONES_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    dialog->show();
    dialog->raise();
    // Runs the event loop for 300 ms so that the window is painted before the outside program
    // captures the screen.
    QTest::qWait(300);
    const std::string command = std::string("import -window root ") + dir + "/" + name + ".png";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

std::vector<double> RowOf(Ckor_Raster* raster, int channel)
{
    // The pointer leads to the layer's own row, which a later edit can change, so its values are
    // copied out.
    const tagGRADIENT_DATA* row = raster->GetViewBand()->GetGradient()->GetGradientData(channel);
    return std::vector<double>(row->values, row->values + row->levels);
}

}  // namespace

TEST(ToneDialogs, BrightnessEditsClampAndMoveTheirSlider)
{
    // setlocale returns null when the Russian locale isn't installed; the test then runs in the
    // current one and has nothing to restore at the end.
    ToneQtApp();
    // The decimal point stays a point whatever the user's locale.
    const bool russian = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr;
    ToneWorld world;
    Ckor_Raster* raster = world.Raster(world.AddRaster(4, 1, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY));
    Carg_CONTRAST_BRIGHTNESS_DATA arguments;
    arguments.SetBrightness(12.5);
    tones::CBrightnessDlg dialog(&world.kor, &arguments);
    ASSERT_TRUE(dialog.HasRaster());
    auto* edit = Control<QLineEdit>(&dialog, "1004");
    auto* slider = Control<QSlider>(&dialog, "1000");
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(slider, nullptr);
    // The edit keeps the fraction, while the integer slider takes 12 from 12.5.
    EXPECT_EQ(edit->text(), "12.5");
    EXPECT_EQ(slider->value(), 12);
    EXPECT_EQ(slider->minimum(), -100);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->pageStep(), 10);
    EXPECT_EQ(slider->tickInterval(), 100);
    EXPECT_EQ(edit->maxLength(), 5);
    EXPECT_TRUE(Control<QCheckBox>(&dialog, "1028")->isChecked());

    struct Case {
        const char* typed;
        int slider;
        const char* after;
    };
    // Typing moves the slider at once, already clamped, but the text is corrected only when
    // editing ends: "150" puts the slider at 100 and stays "150" until then. Text that isn't a
    // number counts as 0.
    const Case cases[] = {{"150", 100, "100"}, {"-250", -100, "-100"}, {"abc", 0, "0"}, {"33", 33, "33"}};
    const std::vector<double> gradientBefore = RowOf(raster, 0);
    for (const Case& c : cases) {
        // keyClicks adds to what is there, so the previous case's text must go first.
        edit->clear();
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(slider->value(), c.slider) << c.typed;
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.typed)) << "rewritten while typing";
        // Emitted by hand, since typing alone neither presses Enter nor moves the focus away.
        Q_EMIT edit->editingFinished();
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.after));
    }
    // A slider move shows "%i" in both edits and leaves the layer's own gradient alone.
    Control<QSlider>(&dialog, "1001")->setValue(-30);
    EXPECT_EQ(Control<QLineEdit>(&dialog, "1005")->text(), "-30");
    EXPECT_EQ(dialog.Contrast(), -30);
    EXPECT_EQ(RowOf(raster, 0), gradientBefore);
    dialog.reject();
    EXPECT_EQ(RowOf(raster, 0), gradientBefore);
    EXPECT_EQ(world.Steps(), 0);
    if (russian)
        std::setlocale(LC_ALL, "C");
}

TEST(ToneDialogs, BrightnessOkChangesTheViewGradientWithOneStep)
{
    ToneQtApp();
    ToneWorld world;
    Ckor_Raster* raster = world.Raster(world.AddRaster(4, 1, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY));
    Carg_CONTRAST_BRIGHTNESS_DATA arguments;
    tones::CBrightnessDlg dialog(&world.kor, &arguments);
    Control<QSlider>(&dialog, "1000")->setValue(20);
    ScreenshotOf(&dialog, "brightness_contrast");
    dialog.accept();
    EXPECT_EQ(world.Steps(), 1);
    EXPECT_EQ(world.LastStep(), "Яркость/Контраст");
    // 20 percent of 255 is 51, so the darkest entry of the gradient now stands at 51.
    EXPECT_DOUBLE_EQ(RowOf(raster, 0)[0], 51.0);
    EXPECT_TRUE(raster->GetViewBand()->GetGradient()->IsModify());
    EXPECT_EQ(arguments.GetBrightness(), 20);
    EXPECT_EQ(arguments.ToString(), "Яркость: 20, Контраст: 0");
}

TEST(ToneDialogs, ViewBandRowsFollowTheColourMode)
{
    ToneQtApp();
    struct Case {
        int mode;
        int bands;
        const char* first;
        bool rows[4];
    };
    // The grey layer has two bands but gets one row: the rows follow the colour mode, not the
    // number of bands.
    const Case cases[] = {
        {OV_COLOR_GRAY, 2, "Градации серого", {true, false, false, false}},
        {OV_COLOR_RGB, 3, "Красный", {true, true, true, false}},
        {OV_COLOR_LAB, 3, "Lightness", {true, true, true, false}},
        {OV_COLOR_CMYK, 4, "Cyan", {true, true, true, true}},
    };
    int heights[4] = {};
    int i = 0;
    for (const Case& c : cases) {
        ToneWorld world;
        const int index = world.AddRaster(4, 4, c.bands, OV_PIXEL_UCHAR, c.mode);
        tones::CRGBViewBands dialog;
        ASSERT_TRUE(dialog.SetContext(&world.kor, index));
        // isVisible is true only when the parent window is shown too, so the rows can't be checked
        // before this.
        dialog.show();
        EXPECT_EQ(Control<QCheckBox>(&dialog, "1002")->text().toStdString(), c.first);
        const char* checks[] = {"1002", "1004", "1006", "1010"};
        const char* lists[] = {"1000", "1003", "1005", "1009"};
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(Control<QCheckBox>(&dialog, checks[r])->isVisible(), c.rows[r]) << c.mode << " " << r;
            EXPECT_EQ(Control<QComboBox>(&dialog, lists[r])->isVisible(), c.rows[r]) << c.mode << " " << r;
            // The count is checked for hidden rows as well, so all four lists must be filled with
            // every band of the layer.
            EXPECT_EQ(Control<QComboBox>(&dialog, lists[r])->count(), c.bands);
        }
        EXPECT_TRUE(Control<QCheckBox>(&dialog, "1008")->isVisible());
        heights[i++] = dialog.height();
        if (c.mode == OV_COLOR_RGB)
            ScreenshotOf(&dialog, "view_bands_rgb");
        dialog.reject();
    }
    // Hidden rows take up no space: one row makes a lower dialog than three, and three a lower one
    // than four.
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_EQ(heights[1], heights[2]);
    EXPECT_LT(heights[1], heights[3]);
}

TEST(ToneDialogs, ViewBandChoiceShowsAtOnceAndCancelPutsItBack)
{
    ToneQtApp();
    ToneWorld world;
    const int index = world.AddRaster(4, 4, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    Ckor_RasterViewBand* view = world.Raster(index)->GetViewBand();
    // A copy, not a pointer, because the dialog changes the view bands while it is open.
    RE_VIEW_BANDS_ROW before = *view->GetViewBands();
    {
        tones::CRGBViewBands dialog;
        ASSERT_TRUE(dialog.SetContext(&world.kor, index));
        auto* red = Control<QComboBox>(&dialog, "1000");
        red->setCurrentIndex(2);
        // Qt sends activated only for a user's choice and not for setCurrentIndex, so the signal
        // is raised here for the dialog to react.
        Q_EMIT red->activated(2);
        EXPECT_EQ(view->GetBand(0), 2);
        Control<QCheckBox>(&dialog, "1004")->click();
        EXPECT_EQ(view->IsShowBand(1), 0);
        dialog.reject();
    }
    EXPECT_EQ(std::memcmp(view->GetViewBands(), &before, sizeof(before)), 0);
    EXPECT_EQ(view->GetBand(0), 0);

    // Cleared so that the flag read below can come only from the second dialog.
    world.doc->SetModifiedFlag(0);
    {
        tones::CRGBViewBands dialog;
        ASSERT_TRUE(dialog.SetContext(&world.kor, index));
        Control<QCheckBox>(&dialog, "1004")->click();
        dialog.accept();
    }
    EXPECT_EQ(view->IsShowBand(1), 0);
    EXPECT_EQ(world.doc->IsModified(), 1);
    // Unlike OK in the brightness dialog, this one marks the document modified but records no undo
    // step.
    EXPECT_EQ(world.Steps(), 0);
    EXPECT_GE(world.app.Count(FNMSG_LAYER_CHANGED), 1);
}
