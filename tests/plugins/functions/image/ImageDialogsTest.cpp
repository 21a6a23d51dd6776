// The two dialogs offscreen: the compound-bands grid with its sorted layer list and in-place type
// list, and the image-size dialog's numbers in the C locale whatever LC_NUMERIC says.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "CompoundBandsDialog.h"
#include "ImageSizeDialog.h"
#include "ImageSizeModel.h"
#include "ImageTestSupport.h"
#include "core/Attributes.h"

using imagefx::SizeField;

namespace {

void NameLayer(ImageWorld& world, int index, const char* name)
{
    world.doc->GetLayers()->GetLayer(index)->GetAttributes()->Item("Название")->SetString(name, 0);
}

// With OV_IMAGE_SCREENSHOT_DIR set (a run under xvfb-run on the xcb platform), the dialog's
// picture goes to DIR/name.png.
void ScreenshotOf(QWidget* dialog, const char* name)
{
    const char* dir = std::getenv("OV_IMAGE_SCREENSHOT_DIR");
    if (!dir)
        return;
    dialog->show();
    QTest::qWait(200);
    dialog->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

// Keeps LC_NUMERIC Russian (decimal comma) for the life of a test when the system has it.
struct RussianNumbers {
    RussianNumbers() { had = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr; }
    ~RussianNumbers() { std::setlocale(LC_ALL, "C"); }
    bool had = false;
};

}  // namespace

TEST(CompoundBandsDialog, SortedLayersKeepTheirOwnTypes)
{
    ImageWorld world;
    const int b = world.AddRaster(4, 4, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    const int a = world.AddRaster(4, 4, 2, OV_PIXEL_UCHAR);
    NameLayer(world, b, "B");
    NameLayer(world, a, "A");
    CDlgCompoundBands dialog(nullptr);
    dialog.SetDocument(&world.kor, world.doc.get());
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.resize(500, 300);
    dialog.show();
    ASSERT_EQ(dialog.LayerCombo()->count(), 2);
    EXPECT_TRUE(dialog.LayerCombo()->itemText(0).endsWith(" - A"));
    EXPECT_TRUE(dialog.LayerCombo()->itemText(1).endsWith(" - B"));
    EXPECT_EQ(dialog.LayerCombo()->currentIndex(), 0);
    CGrid* grid = dialog.Grid();
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 1)->text().toStdString(), "Целый беззнаковый  (1 байт)");
    const int width = grid->viewport()->width();
    EXPECT_EQ(grid->columnWidth(0), width / 3);
    EXPECT_EQ(grid->columnWidth(1), width * 2 / 3);

    // A click in column 0 does nothing; in column 1 it opens the type list over the cell.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(1, 0)).center());
    EXPECT_FALSE(dialog.TypeCombo()->isVisible());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(1, 1)).center());
    EXPECT_TRUE(dialog.TypeCombo()->isVisible());
    EXPECT_EQ(dialog.TypeCombo()->currentData().toInt(), static_cast<int>(OV_PIXEL_UCHAR));
    EXPECT_TRUE(grid->selectedItems().isEmpty());
    // Closed without a choice: the cell keeps its type and the list hides.
    dialog.TypeCombo()->hidePopup();
    EXPECT_FALSE(dialog.TypeCombo()->isVisible());
    EXPECT_EQ(grid->item(1, 1)->text().toStdString(), "Целый беззнаковый  (1 байт)");

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(1, 1)).center());
    emit dialog.TypeCombo()->activated(6);
    EXPECT_EQ(grid->item(1, 1)->text().toStdString(), "Действительный  (4 байта)");
    // The choice belongs to layer A, whatever the item's place in the sorted list.
    const auto& layers = dialog.GetLayers();
    const auto& types = dialog.GetBandTypes();
    ASSERT_EQ(layers.size(), 2u);
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i] == world.doc->GetLayers()->GetLayer(a))
            EXPECT_EQ(types[i], (std::vector<int>{OV_PIXEL_UCHAR, OV_PIXEL_FLOAT}));
        else
            EXPECT_EQ(types[i], (std::vector<int>(3, OV_PIXEL_UCHAR)));
    }
    // Switching layers and back shows the choice kept.
    dialog.LayerCombo()->setCurrentIndex(1);
    EXPECT_EQ(grid->rowCount(), 3);
    dialog.LayerCombo()->setCurrentIndex(0);
    EXPECT_EQ(grid->item(1, 1)->text().toStdString(), "Действительный  (4 байта)");
    ScreenshotOf(&dialog, "compound_bands");
}

// The command through the registry: the dialog accepted as it opened rebuilds each layer with
// its present types; a rejected dialog changes nothing.
TEST(CompoundBandsDialog, CommandRunsTheDialog)
{
    ImageWorld world;
    const int index = world.AddRaster(6, 3, 2, OV_PIXEL_UCHAR, OV_COLOR_GRAY, [](int, int64_t x, int64_t) { return x; });
    auto answer = [](bool accept) {
        QTimer::singleShot(0, [accept] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                accept ? dialog->accept() : dialog->reject();
        });
    };
    answer(false);
    EXPECT_FALSE(world.Run("SetPixelTypeCompound"));
    EXPECT_EQ(world.Steps(), 0);
    answer(true);
    EXPECT_TRUE(world.Run("SetPixelTypeCompound"));
    EXPECT_EQ(world.Steps(), 1);
    EXPECT_EQ(BandValues(world.Raster(index), 1)[5], 5.0);
}

TEST(ImageSizeDialog, NumbersInTheDialog)
{
    RussianNumbers locale;
    ImageWorld world;
    const int index = world.AddRaster(1001, 600, 1, OV_PIXEL_UCHAR);
    imagefx::ImageSizeModel model(&world.kor, world.doc.get(), index, nullptr, true, true);
    ASSERT_TRUE(model.Start());
    CImageSize dialog(&model);
    dialog.OnInitDialog();
    dialog.show();
    EXPECT_EQ(dialog.SizeUnitLabel()->text(), "Mb");
    dialog.WidthUnitList()->setCurrentIndex(1);
    emit dialog.WidthUnitList()->activated(1);
    QLineEdit* width = dialog.Edit(SizeField::Width);
    EXPECT_EQ(width->text(), "100.00");
    width->selectAll();
    QTest::keyClicks(width, "50");
    EXPECT_EQ(model.NewWidth(), 500);
    EXPECT_EQ(dialog.Edit(SizeField::Height)->text(), "299");
    EXPECT_EQ(width->text(), "50");
    EXPECT_TRUE(dialog.findChild<QLabel*>("1335")->text().contains('.'));

    // A resolution of 0 left behind: 300 per inch and the message.
    dialog.Edit(SizeField::Resolution)->setText("0");
    dialog.Typed(SizeField::Resolution, "0");
    dialog.ResolutionFocusLost();
    EXPECT_EQ(dialog.Edit(SizeField::Resolution)->text(), "300");
    ASSERT_EQ(world.messages.size(), 1u);
    EXPECT_EQ(world.messages[0], "Неверное значение!");

    // The panel shows the corners with "." whatever the locale.
    dialog.ToggleGeoPanel();
    EXPECT_TRUE(dialog.GeoPanel()->isVisible());
    EXPECT_TRUE(dialog.Edit(SizeField::PixelWidth)->text().contains('.'));
    EXPECT_FALSE(dialog.Edit(SizeField::UpperLeftX)->isEnabled());

    // Switching resampling off restores the pixel count and disables the pixel edits.
    dialog.ResampleBox()->click();
    EXPECT_FALSE(model.Resample());
    EXPECT_EQ(model.NewWidth(), 1001);
    EXPECT_FALSE(width->isEnabled());
    ScreenshotOf(&dialog, "image_size");

    // OK refuses a width of 0 with the message and keeps the dialog open.
    dialog.ResampleBox()->click();
    dialog.WidthUnitList()->setCurrentIndex(0);
    emit dialog.WidthUnitList()->activated(0);
    dialog.Edit(SizeField::Width)->setText("0");
    dialog.Typed(SizeField::Width, "0");
    EXPECT_FALSE(dialog.OnOK());
    EXPECT_EQ(world.messages.size(), 2u);
    EXPECT_EQ(dialog.result(), 0);
}
