// The image information sheet: the texts of its pages, OK on an untouched georeference page
// (bit for bit, no question), a pixel size that is no number, description edits through Apply
// and Cancel, and a layer without "Software".

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstring>

#include "ImageInfoSheet.h"
#include "ImageTestSupport.h"
#include "core/Attributes.h"
#include "core/AttributesCollection.h"
#include "geo/GeoInfo.h"

namespace {

// Runs "ImageInfo" with the sheet worked by `work` in place of the user; its answer is the
// sheet's result.
bool RunSheet(ImageWorld& world, const std::function<bool(CImageInfoPropSheet*)>& work)
{
    imagefx::SetImageInfoSheetHook(work);
    const bool ok = world.Run("ImageInfo");
    imagefx::SetImageInfoSheetHook(nullptr);
    return ok;
}

std::string Value(QLineEdit* edit)
{
    return edit->text().toStdString();
}

QTreeWidgetItem* FindRow(QTreeWidget* list, const QString& name)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        for (int j = 0; j < list->topLevelItem(i)->childCount(); ++j)
            if (list->topLevelItem(i)->child(j)->text(0) == name)
                return list->topLevelItem(i)->child(j);
    return nullptr;
}

}  // namespace

TEST(ImageInfoSheet, CharacteristicsPage)
{
    ImageWorld world;
    const int index = world.AddRaster(1024, 768, 1, OV_PIXEL_UCHAR);
    world.Raster(index)->GetImageInfo()->SetPrintResolution(0, 72, 72);
    EXPECT_FALSE(RunSheet(world, [](CImageInfoPropSheet* sheet) {
        CImageInfoPage* page = sheet->infoPage;
        EXPECT_NE(page, nullptr);
        if (!page)
            return false;
        const char* want[11] = {"растр", "1024", "768", "серое", "1", "unsigned char ( 8 bits )", nullptr, nullptr,
                                "72", "72", "дюйм"};
        for (int i = 0; i < 11; ++i)
            if (want[i]) {
                EXPECT_EQ(Value(page->field[i]), want[i]) << i;
            }
        // The other pages are made only when shown.
        EXPECT_EQ(sheet->descriptionPage, nullptr);
        EXPECT_EQ(sheet->geoPage, nullptr);
        return false;
    }));

    ImageWorld rgb;
    rgb.AddRaster(8, 8, 3, OV_PIXEL_USHORT, 3);
    RunSheet(rgb, [](CImageInfoPropSheet* sheet) {
        EXPECT_EQ(Value(sheet->infoPage->field[3]), "");
        EXPECT_EQ(Value(sheet->infoPage->field[4]), "3");
        EXPECT_EQ(Value(sheet->infoPage->field[5]), "unsigned short ( 16 bits )");
        return false;
    });
}

// Shortest texts read back as the same doubles: OK writes the georeference bit for bit and
// asks nothing, even for a pixel of 2.6875e-7.
TEST(ImageInfoSheet, UntouchedGeoreferenceSurvivesOk)
{
    ImageWorld world;
    const int index = world.AddRaster(64, 64, 3, OV_PIXEL_USHORT, OV_COLOR_RGB);
    CGeoInfo* g = world.Raster(index)->GetGeoInfoA();
    g->pixelWidth = g->pixelHeight = 2.6875e-7;
    g->upperLeftX = 10.000000134375;
    g->upperLeftY = 49.999999865625;
    g->CheckLowerRight(64, 64);
    const CGeoInfo before(*g);
    int questions = 0;
    imagefx::SetQuestionHook([&](const std::string&) { ++questions; return true; });
    EXPECT_TRUE(RunSheet(world, [](CImageInfoPropSheet* sheet) {
        sheet->ShowPage(2);
        EXPECT_EQ(Value(sheet->geoPage->number[4]), "2.6875e-07");
        sheet->OnOK();
        return sheet->result() == QDialog::Accepted;
    }));
    imagefx::SetQuestionHook(nullptr);
    const double now[6] = {g->upperLeftX, g->upperLeftY, g->lowerRightX, g->lowerRightY, g->pixelWidth, g->pixelHeight};
    const double then[6] = {before.upperLeftX,  before.upperLeftY, before.lowerRightX,
                            before.lowerRightY, before.pixelWidth, before.pixelHeight};
    EXPECT_EQ(std::memcmp(now, then, sizeof(now)), 0);
    EXPECT_EQ(g->pixelKind, before.pixelKind);
    EXPECT_EQ(questions, 0);
}

TEST(ImageInfoSheet, GeoreferenceEditsAndRefusals)
{
    ImageWorld world;
    const int index = world.AddRaster(10, 5, 1, OV_PIXEL_UCHAR);
    CGeoInfo* g = world.Raster(index)->GetGeoInfoA();
    const CGeoInfo before(*g);
    for (const char* bad : {"abc", "0", "-1", "nan", "inf", ""}) {
        world.messages.clear();
        EXPECT_FALSE(RunSheet(world, [&](CImageInfoPropSheet* sheet) {
            sheet->ShowPage(2);
            sheet->geoPage->number[4]->setText(QString::fromUtf8(bad));
            sheet->OnOK();
            return sheet->result() == QDialog::Accepted;
        })) << bad;
        EXPECT_EQ(world.messages, std::vector<std::string>{"Неверное значение!"}) << bad;
        EXPECT_EQ(g->pixelWidth, before.pixelWidth) << bad;
        EXPECT_EQ(g->upperLeftX, before.upperLeftX) << bad;
    }
    // A new upper-left x moves the lower-right x with it; a new lower-right x changes the
    // pixel width.
    EXPECT_TRUE(RunSheet(world, [](CImageInfoPropSheet* sheet) {
        sheet->ShowPage(2);
        CImageGeoPage* page = sheet->geoPage;
        page->number[0]->setText(QStringLiteral("100.5"));
        emit page->number[0]->textEdited(page->number[0]->text());
        EXPECT_EQ(Value(page->number[2]), "109.5");
        page->number[2]->setText(QStringLiteral("118.5"));
        emit page->number[2]->textEdited(page->number[2]->text());
        EXPECT_EQ(Value(page->number[4]), "2");
        EXPECT_TRUE(sheet->applyButton->isEnabled());
        sheet->OnOK();
        return sheet->result() == QDialog::Accepted;
    }));
    EXPECT_EQ(g->upperLeftX, 100.5);
    EXPECT_EQ(g->lowerRightX, 118.5);
    EXPECT_EQ(g->pixelWidth, 2.0);
}

TEST(ImageInfoSheet, DescriptionThroughApplyAndCancel)
{
    ImageWorld world;
    const int index = world.AddRaster(4, 4, 1, OV_PIXEL_UCHAR);
    Ckor_Attributes* attributes = world.doc->GetLayers()->GetLayer(index)->GetAttributes();
    EXPECT_FALSE(RunSheet(world, [](CImageInfoPropSheet* sheet) {
        sheet->ShowPage(1);
        CImageDescriptionPage* page = sheet->descriptionPage;
        EXPECT_FALSE(sheet->applyButton->isEnabled());
        page->field[0]->setText(QStringLiteral("Снимок"));
        emit page->field[0]->textEdited(page->field[0]->text());
        page->description->setPlainText(QStringLiteral("две\nстроки"));
        EXPECT_TRUE(sheet->applyButton->isEnabled());
        sheet->applyButton->click();
        EXPECT_FALSE(sheet->applyButton->isEnabled());
        sheet->ShowPage(3);
        QTreeWidgetItem* row = FindRow(sheet->metadataPage->list, QStringLiteral("Название"));
        EXPECT_NE(row, nullptr);
        if (row) {
            EXPECT_EQ(row->text(1), QStringLiteral("Снимок"));
        }
        sheet->reject();
        return sheet->result() == QDialog::Accepted;
    }));
    EXPECT_EQ(attributes->Item("Название")->GetString(), "Снимок");
    EXPECT_EQ(attributes->Item("Description")->GetString(), "две\nстроки");
}

// A layer read from a file without "Software": an empty text leaves it missing, a typed one
// makes it as the layer set-up would.
TEST(ImageInfoSheet, LayerWithoutSoftware)
{
    ImageWorld world;
    const int index = world.AddRaster(4, 4, 1, OV_PIXEL_UCHAR);
    Ckor_Attributes* attributes = world.doc->GetLayers()->GetLayer(index)->GetAttributes();
    // As a layer whose attributes came from a file that had no "Software" (the set-up's items
    // cannot be removed one by one).
    CAttributesCollection read;
    for (Ckor_AttributeValue* item = attributes->GetFirstItem(); item; item = attributes->GetNextItem(item))
        if (std::strcmp(item->GetName(), "Software") != 0)
            read.Add(item->GetSectionName(), item->GetName(), item->GetType(), item->GetSize(), 0)
                ->SetData(item->GetData(), item->GetSize(), 0);
    ASSERT_EQ(attributes->CopyFrom(&read, 0, 0), 1);
    ASSERT_EQ(attributes->Item("Software"), nullptr);
    EXPECT_TRUE(RunSheet(world, [](CImageInfoPropSheet* sheet) {
        sheet->ShowPage(1);
        EXPECT_EQ(Value(sheet->descriptionPage->field[4]), "");
        sheet->OnOK();
        return sheet->result() == QDialog::Accepted;
    }));
    EXPECT_EQ(attributes->Item("Software"), nullptr);
    EXPECT_TRUE(RunSheet(world, [](CImageInfoPropSheet* sheet) {
        sheet->ShowPage(1);
        sheet->descriptionPage->field[4]->setText(QStringLiteral("Orvanta"));
        sheet->OnOK();
        return sheet->result() == QDialog::Accepted;
    }));
    Ckor_AttributeValue* made = attributes->Item("Software");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetString(), "Orvanta");
    EXPECT_EQ(made->GetSize(), 256u);
}

// Enable follows the editable raster layers; without one the command does nothing.
TEST(ImageInfoSheet, EnableAndExecuteNeedAnEditableRaster)
{
    ImageWorld world;
    EXPECT_FALSE(imagefx::ImageInfoEnable(&world.kor, nullptr));
    bool shown = false;
    EXPECT_FALSE(RunSheet(world, [&](CImageInfoPropSheet*) { shown = true; return true; }));
    EXPECT_FALSE(shown);
    world.AddRaster(4, 4, 1, OV_PIXEL_UCHAR);
    EXPECT_TRUE(imagefx::ImageInfoEnable(&world.kor, nullptr));
    world.doc->LockDocument(4, nullptr, 0, 0);
    EXPECT_FALSE(imagefx::ImageInfoEnable(&world.kor, nullptr));
    world.doc->UnlockDocument(4, nullptr, 0);
}

// The metadata page's two columns share the list's width once the sheet is on screen, also when
// the page was made for a tab not shown before: the name column came out 25 pixels wide.
TEST(ImageInfoSheet, MetadataColumnsShareTheWidth)
{
    ImageWorld world;
    world.AddRaster(4, 4, 1, OV_PIXEL_UCHAR);
    RunSheet(world, [](CImageInfoPropSheet* sheet) {
        sheet->resize(600, 450);
        sheet->show();
        QCoreApplication::processEvents();
        sheet->ShowPage(3);
        QCoreApplication::processEvents();
        QTreeWidget* list = sheet->metadataPage->list;
        const int width = list->viewport()->width();
        EXPECT_GT(width, 300);
        EXPECT_GE(list->columnWidth(0), width / 2 - 20);
        EXPECT_GE(list->columnWidth(1), width / 2);
        sheet->reject();
        return false;
    });
}
