// The create-gradient, colour ramp and hue/saturation dialogs offscreen: a fresh store's list,
// the key count and key colours through the colour dialog, adding and saving; the colour ramp on
// a grey ramp raster with two classes, OK and undo, a band shown in channel 0 that is not band 0,
// and an empty store; the hue edits held to their slider's range.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>

#include "ToneQtApp.h"
#include <QCheckBox>
#include <QColorDialog>
#include <QSlider>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "ColorRampDialog.h"
#include "CreateGradientDialog.h"
#include "HueSaturation.h"
#include "HueSaturationDialog.h"
#include "NextModal.h"
#include "ToneTestSupport.h"
#include "services/AppFolders.h"

namespace {

namespace fs = std::filesystem;

// The id is the widget's object name, matched exactly and together with the type. The result is
// null if either differs, and the tests use it without checking.
template <class T>
T* Find(QWidget* dialog, const char* id)
{
    return dialog->findChild<T*>(QString::fromLatin1(id));
}

// With OV_TONES_SCREENSHOT_DIR set (a run under xvfb-run on the xcb platform), the screen with
// the dialog shown goes to DIR/name.png.
void GradientScreenshot(QWidget* dialog, const char* name)
{
    const char* dir = std::getenv("OV_TONES_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    // These dialogs are built directly and not run modally, so they have to be shown before the
    // screen can be captured.
    dialog->show();
    dialog->raise();
    QTest::qWait(300);
    const std::string command = std::string("import -window root ") + dir + "/" + name + ".png";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// A temporary all-users folder for one test, with or without the gradient format.
struct DialogWorld {
    explicit DialogWorld(bool withFormat = true)
    {
        // The process id keeps parallel test processes apart, and the counter keeps apart the
        // worlds made within one process.
        static int serial = 0;
        root = fs::temp_directory_path() / ("tones_dialogs_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        // Process ids are reused, so a folder left by an earlier run may bear the same name; its
        // store would no longer be a fresh one.
        fs::remove_all(root);
        fs::create_directories(root);
        // Has to be set before the path is asked for below and before a dialog opens its store,
        // since both depend on this root.
        ov::SetAllUsersDataRoot(root.string());
        if (withFormat)
            world.app.LoadFormats(std::string(OV_PLUGIN_LIB_DIR) + "/fmt_cgr.so");
        std::string all;
        world.app.variables.GetPathAllUsers(all);
        defaultFile = all + "/Grad/default.cgr";
        // Colour dialogs are Qt's own, so that a test can answer them.
        world.app.SetInt("Цветовые настройки", "Панель выбора цвета", 2);
    }
    // The root is shared by the whole process, so it is taken back before the folder is removed.
    // The world member is still alive at this point, as members are destroyed after this body has
    // run.
    ~DialogWorld()
    {
        ov::SetAllUsersDataRoot(std::string());
        fs::remove_all(root);
    }
    // A copy would remove the folder in its own destructor while the first object was still using
    // it.
    DialogWorld(const DialogWorld&) = delete;
    DialogWorld& operator=(const DialogWorld&) = delete;

    // Reads the file anew on each call, so two results show whether it was written in between. A
    // missing file gives an empty vector.
    std::vector<uint8_t> DefaultBytes() const
    {
        std::ifstream in(defaultFile, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    ToneWorld world;
    fs::path root;
    std::string defaultFile;
};

// A copy of the colour table, which has its own length, colorCount, apart from the number of
// levels that ChannelValues uses.
std::vector<uint32_t> ChannelColors(Ckor_Raster* raster, int channel)
{
    const tagGRADIENT_DATA* t = raster->GetViewBand()->GetGradient()->GetGradientData(channel);
    return std::vector<uint32_t>(t->colors, t->colors + t->colorCount);
}

std::vector<double> ChannelValues(Ckor_Raster* raster, int channel)
{
    const tagGRADIENT_DATA* t = raster->GetViewBand()->GetGradient()->GetGradientData(channel);
    return std::vector<double>(t->values, t->values + t->levels);
}

}  // namespace

TEST(GradientDialogs, CreateGradientOnAFreshStore)
{
    ToneQtApp();
    DialogWorld w;
    std::vector<uint8_t> saved;
    {
        tones::CCreateGradient dialog;
        dialog.Setup(&w.world.kor);
        GradientScreenshot(&dialog, "create_gradient");
        // Opening the dialog on a folder without a store already offers 24 gradients.
        EXPECT_EQ(dialog.GradientCombo()->count(), 24);
        EXPECT_EQ(Find<QLabel>(&dialog, "1055")->text(), "24");
        EXPECT_EQ(Find<QLineEdit>(&dialog, "1053")->text(), "default_0");
        EXPECT_EQ(Find<QLineEdit>(&dialog, "1054")->text(), "new gradient");
        // The pictures are opaque, their frame black.
        const QImage picture = dialog.GradientCombo()->itemIcon(0).pixmap(dialog.GradientCombo()->iconSize()).toImage();
        EXPECT_FALSE(picture.hasAlphaChannel());
        EXPECT_EQ(picture.pixel(0, 0) & 0xFFFFFFu, 0u);

        auto* count = Find<QLineEdit>(&dialog, "1047");
        count->setFocus();
        count->selectAll();
        // The box and the key gradient have different upper limits: typing 300 leaves 256 in the
        // box but 255 keys in the gradient.
        QTest::keyClicks(count, "300");
        // Typing alone does not finish the edit, as neither Enter is pressed nor the focus moved,
        // so the signal is sent by hand.
        Q_EMIT count->editingFinished();
        EXPECT_EQ(count->text(), "256");
        EXPECT_EQ(dialog.KeyGradient().GetKeyCount(), 255);
        count->selectAll();
        QTest::keyClicks(count, "3");
        Q_EMIT count->editingFinished();
        ASSERT_EQ(dialog.KeyGradient().GetKeyCount(), 3);
        EXPECT_EQ(dialog.KeyCombo()->count(), 3);
        EXPECT_EQ(dialog.KeyCombo()->itemText(0), "   1");

        // Key colours through the colour dialog: it opens with the key's colour.
        const QColor colors[3] = {Qt::red, Qt::green, Qt::blue};
        QColor opened;
        for (int k = 0; k < 3; ++k) {
            dialog.KeyCombo()->setCurrentIndex(k);
            // Armed before the double click, because the colour dialog blocks until it is closed.
            // The key number is captured by value, as the loop moves on.
            OnNextModal([&, k](QWidget* modal) {
                // The cast succeeds only with Qt's own colour dialog, which the setting made in
                // DialogWorld selects.
                auto* qt = qobject_cast<QColorDialog*>(modal);
                ASSERT_NE(qt, nullptr);
                if (k == 0)
                    opened = qt->currentColor();
                qt->setCurrentColor(colors[k]);
                qt->accept();
            });
            QTest::mouseDClick(dialog.KeyCombo(), Qt::LeftButton);
        }
        EXPECT_EQ(opened, QColor(Qt::black));
        // The preview runs red, green, blue (column x shows colour 255 x / (w - 1)).
        const QImage& preview = dialog.Preview();
        // The sampled columns lie next to the key positions, not exactly on them: column 1 shows
        // colour 255 / (w - 1), already slightly past pure red. Six steps in each channel allow
        // for that.
        auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6
                   && std::abs(qBlue(a) - qBlue(b)) <= 6;
        };
        EXPECT_TRUE(near(preview.pixel(1, 1), qRgb(255, 0, 0)));
        EXPECT_TRUE(near(preview.pixel(preview.width() / 2, 5), qRgb(0, 255, 0)));
        EXPECT_TRUE(near(preview.pixel(preview.width() - 2, 1), qRgb(0, 0, 255)));
        // Column 0 belongs to the black frame, which is why the red end was sampled at column 1.
        EXPECT_EQ(preview.pixel(0, 1) & 0xFFFFFFu, 0u);

        // The key dialog reopened on the red key shows pure red.
        dialog.KeyCombo()->setCurrentIndex(0);
        OnNextModal([&](QWidget* modal) {
            auto* qt = qobject_cast<QColorDialog*>(modal);
            ASSERT_NE(qt, nullptr);
            opened = qt->currentColor();
            // Rejected, so that reading the colour leaves the key as it is for the gradient added
            // next.
            qt->reject();
        });
        dialog.EditKey(0);
        EXPECT_EQ(opened, QColor(Qt::red));

        Find<QLineEdit>(&dialog, "1054")->setText("RGB");
        // The new gradient goes to the end of the list, becomes the selected one (index 24 of 25)
        // and takes its name from the box filled just before.
        Find<QPushButton>(&dialog, "1049")->click();
        EXPECT_EQ(dialog.GradientCombo()->count(), 25);
        EXPECT_EQ(dialog.GradientCombo()->currentIndex(), 24);
        EXPECT_EQ(Find<QLineEdit>(&dialog, "1053")->text(), "RGB");
        EXPECT_EQ(Find<QLabel>(&dialog, "1055")->text(), "25");
        saved = w.DefaultBytes();
        // The file exists before OK is pressed, so the comparison after accept shows that OK
        // writes it again with other contents.
        ASSERT_FALSE(saved.empty());
        dialog.accept();
    }
    EXPECT_NE(w.DefaultBytes(), saved);
    // Reopened: 25; a rename and a deletion dismissed with Cancel change nothing on disk.
    tones::CCreateGradient again;
    again.Setup(&w.world.kor);
    EXPECT_EQ(again.GradientCombo()->count(), 25);
    const std::vector<uint8_t> before = w.DefaultBytes();
    auto* name = Find<QLineEdit>(&again, "1053");
    name->setText("renamed");
    Q_EMIT name->editingFinished();
    // The rename reaches the set in memory as soon as the edit ends, while the file is left alone
    // until the dialog is accepted.
    EXPECT_EQ(again.Set().GetNameUtf8(0), "renamed");
    again.GradientCombo()->setCurrentIndex(3);
    // Deletes the selected gradient, number 3, and the selection moves to the one before it,
    // number 2.
    Find<QPushButton>(&again, "1051")->click();
    EXPECT_EQ(again.GradientCombo()->count(), 24);
    EXPECT_EQ(again.GradientCombo()->currentIndex(), 2);
    again.reject();
    EXPECT_EQ(w.DefaultBytes(), before);
}

TEST(GradientDialogs, DeletingNeedsTwoGradientsAndAnEmptyStoreOffersNothing)
{
    ToneQtApp();
    // Without the format plug-in the list starts empty, so a single addition leads to the smallest
    // set, from which the deletion button removes nothing.
    DialogWorld w(false);
    tones::CCreateGradient dialog;
    dialog.Setup(&w.world.kor);
    EXPECT_EQ(dialog.GradientCombo()->count(), 0);
    EXPECT_EQ(Find<QLabel>(&dialog, "1055")->text(), "0");
    Find<QPushButton>(&dialog, "1049")->click();
    EXPECT_EQ(dialog.GradientCombo()->count(), 1);
    Find<QPushButton>(&dialog, "1051")->click();
    EXPECT_EQ(dialog.GradientCombo()->count(), 1);

    // The colour ramp over an empty store: nothing applied, black swatches and legend.
    const int index = w.world.AddRaster(16, 4, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    Ckor_Raster* raster = w.world.Raster(index);
    const auto colors = ChannelColors(raster, 0);
    tones::CColorRamp ramp;
    ramp.SetContext(&w.world.kor, w.world.doc.get(), index);
    EXPECT_EQ(ramp.Set().GetCount(), 0);
    Find<QLineEdit>(&ramp, "1030")->setText("2");
    // Setting the text from code emits textChanged but not textEdited, so the signal an actual
    // edit would send is added by hand.
    Q_EMIT Find<QLineEdit>(&ramp, "1030")->textEdited("2");
    Find<QCheckBox>(&ramp, "1028")->click();
    ramp.ApplyRamp();
    // Classes were entered and the ramp applied, yet with no gradient to take colours from the
    // channel keeps its own table.
    EXPECT_EQ(ChannelColors(raster, 0), colors);
    EXPECT_EQ(ramp.Legend().pixel(5, 5) & 0xFFFFFFu, 0u);
    ramp.reject();
}

TEST(GradientDialogs, ColourRampOnAGreyRamp)
{
    ToneQtApp();
    DialogWorld w;
    const int index = w.world.AddRaster(256, 64, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    Ckor_Raster* raster = w.world.Raster(index);
    std::vector<double> values(256 * 64);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>(255 - i / 256 * 4);
    SetBandValues(raster, 0, values);
    const auto colorsBefore = ChannelColors(raster, 0);
    const auto valuesBefore = ChannelValues(raster, 0);
    {
        tones::CColorRamp dialog;
        dialog.SetContext(&w.world.kor, w.world.doc.get(), index);
        GradientScreenshot(&dialog, "colour_ramp");
        EXPECT_EQ(Find<QComboBox>(&dialog, "1035")->currentText(), "Полный диапазон");
        EXPECT_EQ(Find<QLineEdit>(&dialog, "1040")->text(), "0.000");
        EXPECT_EQ(Find<QLineEdit>(&dialog, "1041")->text(), "255.000");
        EXPECT_TRUE(Find<QLineEdit>(&dialog, "1040")->isReadOnly());
        EXPECT_EQ(Find<QLineEdit>(&dialog, "1030")->text(), "256");
        EXPECT_EQ(dialog.ClassList()->topLevelItemCount(), 256);
        EXPECT_EQ(Find<QLineEdit>(&dialog, "1051")->text(), "default_0");
        // Opening the dialog must not touch the raster; its colours and the modified flag stay as
        // they were until the first edit.
        EXPECT_EQ(ChannelColors(raster, 0), colorsBefore);
        EXPECT_FALSE(raster->GetViewBand()->GetGradient()->IsModify());

        auto* classes = Find<QLineEdit>(&dialog, "1030");
        classes->setText("2");
        Q_EMIT classes->textEdited("2");
        ASSERT_EQ(dialog.ClassList()->topLevelItemCount(), 2);
        for (int column : {2, 3}) {
            // With two classes over 0 to 255 the second one holds just the maximum and the first
            // everything below it, shown to three decimals as 254.999.
            EXPECT_EQ(dialog.ClassList()->topLevelItem(0)->text(column), "0.000 - 254.999");
            EXPECT_EQ(dialog.ClassList()->topLevelItem(1)->text(column), "255.000 - 255.000");
        }
        const auto two = ChannelColors(raster, 0);
        // Two classes leave two colours in the whole table, the black and white ends of the first
        // gradient.
        EXPECT_EQ(std::set<uint32_t>(two.begin(), two.end()), (std::set<uint32_t>{0x000000u, 0xFFFFFFu}));
        EXPECT_TRUE(raster->GetViewBand()->GetGradient()->IsModify());
        // A user minimum typed above the maximum stops at it.
        Find<QComboBox>(&dialog, "1035")->setCurrentIndex(1);
        // Choosing an entry from code does not emit activated, which Qt sends only for a choice by
        // the user.
        Q_EMIT Find<QComboBox>(&dialog, "1035")->activated(1);
        // The maximum is lowered first, so the minimum of 300 meets a limit of 100 and is held
        // there.
        Find<QLineEdit>(&dialog, "1041")->setText("100");
        Q_EMIT Find<QLineEdit>(&dialog, "1041")->textEdited("100");
        Find<QLineEdit>(&dialog, "1040")->setText("300");
        Q_EMIT Find<QLineEdit>(&dialog, "1040")->textEdited("300");
        EXPECT_EQ(dialog.UserMinimum(), 100.0);
        // The bounds go back to the full range, minimum first, so that OK keeps the same two
        // colours as before.
        Find<QLineEdit>(&dialog, "1040")->setText("0");
        Q_EMIT Find<QLineEdit>(&dialog, "1040")->textEdited("0");
        Find<QLineEdit>(&dialog, "1041")->setText("255");
        Q_EMIT Find<QLineEdit>(&dialog, "1041")->textEdited("255");
        const int steps = w.world.Steps();
        dialog.accept();
        // However many edits came before it, OK adds a single undo step.
        EXPECT_EQ(w.world.Steps(), steps + 1);
        EXPECT_EQ(w.world.LastStep(), "Цветовой ряд");
    }
    const auto kept = ChannelColors(raster, 0);
    EXPECT_EQ(std::set<uint32_t>(kept.begin(), kept.end()), (std::set<uint32_t>{0x000000u, 0xFFFFFFu}));
    // That one step has to bring back both tables, the colours and the values, as they were before
    // the dialog opened.
    ASSERT_NE(w.world.doc->History().UndoItem(1), 0);
    EXPECT_EQ(ChannelColors(raster, 0), colorsBefore);
    EXPECT_EQ(ChannelValues(raster, 0), valuesBefore);
}

TEST(GradientDialogs, ColourRampColoursChannelZeroWhateverBandItShows)
{
    ToneQtApp();
    DialogWorld w;
    const int index = w.world.AddRaster(8, 2, 6, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    Ckor_Raster* raster = w.world.Raster(index);
    // Channel 0 now shows band 5, so code that took the band number for the channel number would
    // colour the wrong table.
    raster->GetViewBand()->SetBand(0, 5);
    const auto before3 = ChannelColors(raster, 3);
    tones::CColorRamp dialog;
    dialog.SetContext(&w.world.kor, w.world.doc.get(), index);
    dialog.Set();
    auto* ramps = Find<QComboBox>(&dialog, "1034");
    ramps->setCurrentIndex(1);
    Q_EMIT ramps->activated(1);
    // Kind 1 runs black to red: every colour of channel 0 is a red.
    const auto red = ChannelColors(raster, 0);
    // Red is in the top byte of these colours and green and blue in the lower two, so the mask
    // 0xFFFF below has to give zero for each entry.
    EXPECT_GE(red.back() >> 16, 254u);
    for (uint32_t c : red)
        ASSERT_EQ(c & 0xFFFFu, 0u);
    EXPECT_EQ(ChannelColors(raster, 3), before3);
    dialog.reject();
}

TEST(GradientDialogs, HueEditsAreHeldAndOkAddsOneStep)
{
    ToneQtApp();
    DialogWorld w;
    const int index = w.world.AddRaster(4, 1, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    // Made before the dialog that is given it, and so destroyed after it.
    tones::HueSaturationRun run(&w.world.kor, w.world.doc.get(), index);
    tones::CHueSaturation dialog(&w.world.kor, run, 0, 0, 0);
    GradientScreenshot(&dialog, "hue_saturation");
    // Without a view there is nothing to preview.
    EXPECT_FALSE(Find<QCheckBox>(&dialog, "1028")->isEnabled());
    auto* hue = Find<QLineEdit>(&dialog, "1059");
    hue->selectAll();
    QTest::keyClicks(hue, "500");
    // The hue box leaves 500 standing while it is typed and brings it to 180 only when the edit
    // ends; the slider then follows.
    EXPECT_EQ(hue->text(), "500");
    Q_EMIT hue->editingFinished();
    EXPECT_EQ(hue->text(), "180");
    EXPECT_EQ(Find<QSlider>(&dialog, "1056")->value(), 180);
    auto* saturation = Find<QLineEdit>(&dialog, "1060");
    saturation->selectAll();
    QTest::keyClicks(saturation, "ab");
    Q_EMIT saturation->editingFinished();
    // Letters give no number, and the box falls back to 0.
    EXPECT_EQ(saturation->text(), "0");
    // The lightness box shows the held number while typing.
    auto* lightness = Find<QLineEdit>(&dialog, "1062");
    lightness->selectAll();
    QTest::keyClicks(lightness, "300");
    EXPECT_EQ(lightness->text(), "100");
    // The coupling works the other way too: moving the slider rewrites the box, and this later
    // value is the one OK takes.
    Find<QSlider>(&dialog, "1064")->setValue(-20);
    EXPECT_EQ(lightness->text(), "-20");
    const int steps = w.world.Steps();
    dialog.accept();
    EXPECT_TRUE(dialog.Applied());
    EXPECT_EQ(dialog.Hue(), 180);
    EXPECT_EQ(dialog.Lightness(), -20);
    // Hue and lightness were both changed, yet OK records them as one undo step.
    EXPECT_EQ(w.world.Steps(), steps + 1);
}
