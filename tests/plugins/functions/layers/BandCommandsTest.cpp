// The band commands run from the band list's context menu: each leaves one history item whose
// undo gives back the bands before it; a duplicate stopped by the user renames nothing; the
// colour model change keeps the pixels without recalculation and is undone with it.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <random>

#include "BandDialogs.h"
#include "BandsTestSupport.h"
#include "context/History.h"
#include "raster/ImageInfo.h"
#include "raster/RasterArguments.h"

namespace {

// Three random Byte bands of 31 x 19 pixels, named "0", "1" and "2".
int RandomBands(LayersTestApp& app, Ckor_Document* doc, unsigned seed)
{
    // A std::mt19937 gives the same sequence for the same seed on every platform, so a failure can
    // be repeated. Values are laid out band by band and row by row: band 1, row 0, column 0 is at
    // (1 * 19 + 0) * 31 = 589.
    std::mt19937 random(seed);
    std::vector<double> values(3 * 31 * 19);
    for (double& v : values)
        v = static_cast<double>(random() % 256);
    const int index = AddTestRaster(app, doc, 31, 19, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB,
                                    [&](int b, int64_t x, int64_t y) { return values[static_cast<size_t>((b * 19 + y) * 31 + x)]; });
    for (int b = 0; b < 3; ++b)
        NameBand(RasterAt(doc, index), b, std::to_string(b));
    return index;
}

// A snapshot of the pixels by value. The outer size is the band count, so comparing two snapshots
// also catches a band that was added or lost.
std::vector<std::vector<double>> AllBands(Ckor_Raster* raster)
{
    std::vector<std::vector<double>> out;
    for (int b = 0; b < raster->GetImageInfo()->GetBandCount(); ++b)
        out.push_back(BandPixels(raster, b));
    return out;
}

// The colour conversion a colour-mode plug-in would do, as a fixture: the result is a copy
// whose first band is inverted, in HSB.
class FixtureColorMode : public ICarg_ColorMode {
public:
    // The caller sets the source and the conversion fills in the result. Both are plain pointers
    // that this class never deletes, so ownership of the copy stays with whoever takes the result.
    void SetRaster(Ckor_Raster* raster) override { source = raster; }
    Ckor_Raster* GetRaster() override { return source; }
    void SetResultRaster(Ckor_Raster* raster) override { result = raster; }
    Ckor_Raster* GetResultRaster() override { return result; }
    Ckor_Raster* source = nullptr;
    Ckor_Raster* result = nullptr;
};

Ckor_Arguments* MakeFixtureColorMode(CKOR*, int)
{
    // Allocated with new and handed out, so the receiver has to release it.
    return new FixtureColorMode;
}

bool FixtureConvertToHsb(CKOR*, OV_PARAM* param)
{
    // Anything but a program call with arguments of this very type and a source raster is refused
    // before work starts. A null param gives null arguments and ends in the same branch.
    auto* arguments = param ? dynamic_cast<FixtureColorMode*>(param->arguments) : nullptr;
    if (!arguments || param->callMode != OV_CALL_PROGRAM || !arguments->source)
        return false;
    Ckor_Raster* copy = arguments->source->NewRasterCopy(true, false, false, false, false);
    if (!copy)
        return false;
    // Read from the source as one flat row-major array, while the copy is written block by block;
    // the index in the inner loop translates between the two layouts.
    const std::vector<double> band0 = BandPixels(arguments->source, 0);
    const int64_t w = copy->GetWidth(), bw = copy->GetBlockWidth(), bh = copy->GetBlockHeight();
    // Blocks at the right and bottom edges can reach past the image, so both the block size and
    // the image size bound the inner loops. A block that could not be got (null) is skipped. A
    // source value of 10 becomes 255 - 10 = 245.
    for (int64_t row = 0; row * bh < copy->GetHeight(); ++row)
        for (int64_t col = 0; col * bw < w; ++col) {
            auto* p = reinterpret_cast<uint8_t*>(copy->Get_lpBlock(0, 0, col, row));
            for (int64_t y = 0; p && y < bh && row * bh + y < copy->GetHeight(); ++y)
                for (int64_t x = 0; x < bw && col * bw + x < w; ++x)
                    p[y * bw + x] = static_cast<uint8_t>(255 - band0[static_cast<size_t>((row * bh + y) * w + col * bw + x)]);
            // Releases the block with the same four indexes it was got with, once per turn of the
            // loop.
            copy->ReleaseLPBlock(0, 0, col, row);
        }
    // Only the mode is changed. The pixels are not real HSB values, but the inverted first band
    // lets a test tell that this conversion ran.
    Ckor_Raster::SetColorMode(copy, OV_COLOR_HSB, 0);
    arguments->result = copy;
    return true;
}

void RegisterFixtureConversion(LayersTestApp& app)
{
    OV_FUNCTION_IDENTIFY record{};
    // The record is zeroed and one byte less than the field is copied, so the name is terminated
    // whatever its length.
    std::strncpy(record.name, "ConvertToHSB", sizeof record.name - 1);
    record.execute = FixtureConvertToHsb;
    record.createArguments = MakeFixtureColorMode;
    app.Functions().RegisterFunction(nullptr, &record, 0);
}

class BandCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two documents with different seeds, so pixels taken from the wrong one would not compare
        // equal. The first is made active before the panel scope is built, and the second gets the
        // title "u" by which the paste test finds it.
        doc = app.NewDocument();
        ASSERT_GE(RandomBands(app, doc, 5), 0);
        other = app.NewDocument();
        other->SetTitle("u", 0);
        ASSERT_GE(RandomBands(app, other, 9), 0);
        app.docFrame.active = doc;
        scope = std::make_unique<BandsPanelScope>(app);
        list = scope->List();
        ASSERT_NE(list, nullptr);
        raster = RasterAt(doc, 0);
        history = doc->GetHistory();
    }
    void TearDown() override
    {
        // The panel goes while the application and the documents still exist. Hooks set by the
        // tests hold references to their local variables, so they must not be called once a test
        // has ended.
        scope.reset();
        RefuseEveryPrompt();
    }
    // Runs a menu entry on a row (band rows start at 1) and checks that one history item
    // came and that its undo gives back the bands as they were.
    void RunAndUndo(int row, const char* entry, const std::function<void()>& check)
    {
        // Takes a snapshot, runs the entry, lets the caller check the result, then undoes and
        // redoes it. The document is left with the command done, so a later call in the same test
        // builds on its bands.
        const auto before = AllBands(raster);
        const int current = history->GetCurSel();
        ASSERT_TRUE(ChooseFromMenu(list, row, entry));
        EXPECT_EQ(history->GetCurSel(), current + 1) << entry;
        // The selection is an index and the other value a count: from item 0 the command must lead
        // to item 1 of 2. An extra item, or a leftover one after the new item, breaks the count.
        EXPECT_EQ(history->GetItemsCount(), current + 2) << entry;
        check();
        ASSERT_EQ(history->UndoItem(1), 1);
        // Undo and redo may put another raster object in the layer, so the pointer is fetched
        // after each of them. Tests that call the undo themselves have to do the same.
        raster = RasterAt(doc, 0);
        EXPECT_EQ(AllBands(raster), before) << entry;
        ASSERT_EQ(history->RedoItem(1), 1);
        raster = RasterAt(doc, 0);
    }

    LayersTestApp app;
    FunctionTestDoc* doc = nullptr;
    FunctionTestDoc* other = nullptr;
    std::unique_ptr<BandsPanelScope> scope;
    CBandsListBox* list = nullptr;
    Ckor_Raster* raster = nullptr;
    Ckor_History* history = nullptr;
};

}  // namespace

TEST_F(BandCommands, DuplicateAndDeleteBands)
{
    NameBand(raster, 0, "Красный");
    // The name was changed behind the list's back, so the list has to be filled again before its
    // menu is used.
    list->Refill();
    const auto original = AllBands(raster);
    RunAndUndo(1, "Дублировать канал", [&] {
        ASSERT_EQ(raster->GetImageInfo()->GetBandCount(), 4);
        // The copy goes right behind its source and pushes the rest up: old band 2 is now band 3.
        EXPECT_EQ(BandPixels(raster, 1), original[0]);
        EXPECT_EQ(BandPixels(raster, 3), original[2]);
        EXPECT_EQ(BandNameOf(raster, 0), "Красный");
        EXPECT_EQ(BandNameOf(raster, 1), "Красный Копия 1");
        // A finished command clears the context band, so a later one can't act on a stale row.
        EXPECT_EQ(list->contextBand, -1);
    });
    // The duplicate was redone, so the raster has four bands. Row 2 is band 1, the copy, and
    // deleting it must give the three original bands.
    RunAndUndo(2, "Удалить канал", [&] { EXPECT_EQ(AllBands(raster), original); });
}

TEST_F(BandCommands, DuplicateStoppedByTheUserRenamesNothing)
{
    // The user's Esc arrives while the menu is open, after every lock of the list is gone.
    bool chosen = false;
    // Stands in for the open menu: it raises the cancel signal and then returns the chosen action,
    // so the command starts with the cancel already pending.
    CBandsListBox::MenuRunner() = [&](QMenu* menu, const QPoint&) -> QAction* {
        QAction* action = FindMenuAction(menu, QStringLiteral("Дублировать канал"));
        chosen = action != nullptr;
        doc->CancelSignal(1);
        return action;
    };
    // Row 3 is band 2. A real context menu event is sent to the viewport, so the list picks the
    // row and builds the menu by its usual path.
    const QPoint point = NamePoint(list, 3);
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, list->viewport()->mapToGlobal(point));
    QApplication::sendEvent(list->viewport(), &event);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(raster->GetImageInfo()->GetBandCount(), 3);
    // The names are checked along with the count, because a rename done ahead of the copying would
    // leave a changed name on a raster that still has three bands.
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(BandNameOf(raster, b), std::to_string(b));
}

TEST_F(BandCommands, NewBandWithFillAndAsAlpha)
{
    std::string title;
    layersfx::SetModalHook([&](QDialog* dialog) {
        title = dialog->windowTitle().toStdString();
        dialog->findChild<QLineEdit*>(QStringLiteral("3019"))->setText(QStringLiteral("7"));
        dialog->accept();
        return dialog->result();
    });
    // Called on row 1, the new band goes in front of band 0 and takes its name from it: "0" gives
    // "0 Новый канал 1".
    RunAndUndo(1, "Новый канал", [&] {
        ASSERT_EQ(raster->GetImageInfo()->GetBandCount(), 4);
        EXPECT_EQ(BandPixels(raster, 0), std::vector<double>(31 * 19, 7.0));
        EXPECT_EQ(BandNameOf(raster, 0), "0 Новый канал 1");
    });
    EXPECT_EQ(title, "Новый канал");

    // "Альфа канал": the fill becomes the type's opaque value and the band the alpha band.
    double fill = 0;
    layersfx::SetModalHook([&](QDialog* dialog) {
        dialog->findChild<QCheckBox*>(QStringLiteral("3031"))->click();
        // The fill is read after the click and before the dialog closes, as the dialog may be gone
        // once the hook has returned.
        fill = dynamic_cast<CDlgNewBand*>(dialog)->fill;
        dialog->accept();
        return dialog->result();
    });
    // Row -1 means no band row, so the band is added at the end. The first new band was redone,
    // hence five bands with the alpha band at index 4, filled with 255 for Byte.
    RunAndUndo(-1, "Новый канал", [&] {
        ASSERT_EQ(raster->GetImageInfo()->GetBandCount(), 5);
        EXPECT_EQ(BandPixels(raster, 4), std::vector<double>(31 * 19, 255.0));
        EXPECT_EQ(raster->GetViewBand()->alphaGetBand(), 4);
    });
    EXPECT_EQ(fill, 255.0);

    // A fill that is no number keeps the dialog open; cancelling makes nothing.
    layersfx::SetModalHook([&](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("3019"))->setText(QStringLiteral("seven"));
        dialog->accept();
        // accept() must leave the result at 0 for text that can't be read as a number, which is
        // how the test sees that the dialog stayed open.
        EXPECT_EQ(dialog->result(), 0);
        return 0;
    });
    const int items = history->GetItemsCount();
    ASSERT_TRUE(ChooseFromMenu(list, 1, "Новый канал"));
    EXPECT_EQ(history->GetItemsCount(), items);
}

TEST_F(BandCommands, PasteABandOfAnotherDocument)
{
    // Copied before the command runs, so the comparison doesn't depend on the source raster
    // afterwards.
    const std::vector<double> source = BandPixels(RasterAt(other, 0), 2);
    std::vector<std::string> offered;
    layersfx::SetModalHook([&](QDialog* dialog) {
        auto* paste = dynamic_cast<CDlgPasteBands*>(dialog);
        QComboBox* documents = paste->Documents();
        for (int i = 0; i < documents->count(); ++i)
            offered.push_back(documents->itemText(i).toStdString());
        documents->setCurrentIndex(documents->findText(QStringLiteral("u")));
        // Ticking a band in the tree is enough to put it in the chosen list; column 2 of its row
        // there shows the band's name, "2".
        paste->Bands()->topLevelItem(2)->setCheckState(0, Qt::Checked);
        EXPECT_EQ(paste->ChosenList()->topLevelItemCount(), 1);
        EXPECT_EQ(paste->ChosenList()->topLevelItem(0)->text(2).toStdString(), "2");
        dialog->accept();
        return dialog->result();
    });
    RunAndUndo(-1, "Вставить каналы", [&] {
        ASSERT_EQ(raster->GetImageInfo()->GetBandCount(), 4);
        // Without a context band the pasted one is appended as band 3, behind the three existing
        // ones.
        EXPECT_EQ(BandPixels(raster, 3), source);
    });
    // Both open documents are offered, the destination included.
    EXPECT_EQ(offered.size(), 2u);
}

TEST_F(BandCommands, PasteDialogChoicesMatchByLayerAndBand)
{
    CDlgPasteBands dialog(&app.kor, doc, doc->GetLayers()->GetLayer(0));
    // Band 1 is left as the only edit band of the other raster, so the automatic choice has
    // exactly one band to find there.
    RasterAt(other, 0)->SetEditBand(1, 1);
    RasterAt(other, 0)->SetEditBand(0, 0);
    RasterAt(other, 0)->SetEditBand(2, 0);
    dialog.AutoSelect();
    // Only edit bands, never the destination's own.
    for (const RE_BAND_INFO_COPY& r : dialog.chosen)
        EXPECT_NE(r.layer, doc->GetLayers()->GetLayer(0));
    ASSERT_EQ(dialog.chosen.size(), 1u);
    EXPECT_EQ(dialog.chosen[0].band, 1);
    dialog.SelectAll();
    // Selecting all takes 3 bands from each of the 2 documents. Unlike the automatic choice it
    // doesn't leave out the destination layer.
    EXPECT_EQ(dialog.chosen.size(), 6u);
    dialog.ClearAll();
    EXPECT_TRUE(dialog.chosen.empty());
}

TEST_F(BandCommands, ChangeModelKeepsOrRecalculatesThePixels)
{
    const auto original = AllBands(raster);
    auto choose = [&](int model, bool recalculate) {
        // Captures by value, because the hook runs after this lambda has returned and its
        // parameters are gone. The combo box counts from 0 and the colour modes from 1, hence
        // model - 1.
        layersfx::SetModalHook([=](QDialog* dialog) {
            dialog->findChild<QComboBox*>(QStringLiteral("3020"))->setCurrentIndex(model - 1);
            dialog->findChild<QCheckBox*>(QStringLiteral("3021"))->setChecked(recalculate);
            dialog->accept();
            return dialog->result();
        });
    };
    // No conversion is registered yet, so this run also shows that changing the model alone
    // doesn't need one.
    choose(OV_COLOR_HSB, false);
    RunAndUndo(-1, "Изменить цветовую модель", [&] {
        EXPECT_EQ(raster->GetColorMode(), OV_COLOR_HSB);
        EXPECT_EQ(AllBands(raster), original);
    });
    // RunAndUndo ended with a redo, so the raster is in HSB. One more undo brings back RGB as the
    // starting point for the run with recalculation.
    ASSERT_EQ(history->UndoItem(1), 1);
    EXPECT_EQ(RasterAt(doc, 0)->GetColorMode(), OV_COLOR_RGB);
    raster = RasterAt(doc, 0);

    RegisterFixtureConversion(app);
    choose(OV_COLOR_HSB, true);
    RunAndUndo(-1, "Изменить цветовую модель", [&] {
        EXPECT_EQ(raster->GetColorMode(), OV_COLOR_HSB);
        // The fixture inverts the first band, so a first pixel of 255 - v proves that the pixels
        // came from the registered conversion.
        EXPECT_EQ(BandPixels(raster, 0)[0], 255.0 - original[0][0]);
    });
    ASSERT_EQ(history->UndoItem(1), 1);
    EXPECT_EQ(RasterAt(doc, 0)->GetColorMode(), OV_COLOR_RGB);
    EXPECT_EQ(AllBands(RasterAt(doc, 0)), original);
}

TEST_F(BandCommands, RefusedLockChangesNothingAndAnswersFalse)
{
    // Every dialog would be confirmed as it opens.
    layersfx::SetModalHook([](QDialog* dialog) {
        dialog->accept();
        return dialog->result();
    });
    const struct {
        const char* key;
        bool (*execute)(CKOR*, OV_PARAM*);
    } commands[] = {{"NewBand", NewBandExecute},       {"DuplicateBand", DuplicateBandExecute},
                    {"PasteBands", PasteBandsExecute}, {"DeleteBand", DeleteBandExecute},
                    {"ChangeModel", ChangeModelExecute}};
    const auto before = AllBands(raster);
    const int items = history->GetItemsCount();
    // Held across the whole loop, so each command meets a locked document. It has to be released
    // with the same value before the history and the pixels are compared.
    ASSERT_TRUE(doc->LockDocument(4, nullptr, 0, 0));
    for (const auto& command : commands) {
        list->contextBand = 1;
        EXPECT_FALSE(command.execute(&app.kor, nullptr)) << command.key;
        // A refused command leaves the context band alone, while a successful duplicate sets it to
        // -1.
        EXPECT_EQ(list->contextBand, 1) << command.key;
    }
    doc->UnlockDocument(4, nullptr, 0);
    EXPECT_EQ(history->GetItemsCount(), items);
    EXPECT_EQ(AllBands(RasterAt(doc, 0)), before);
    // Another message than the run, or no context band where one is needed: nothing either.
    OV_PARAM other{};
    other.message = FNMSG_TOOL_DEACTIVATE;
    list->contextBand = -1;
    for (const auto& command : commands)
        EXPECT_FALSE(command.execute(&app.kor, &other)) << command.key;
    // The document is unlocked by now, so these three are refused for the lack of a context band
    // and not because of the lock.
    EXPECT_FALSE(DuplicateBandExecute(&app.kor, nullptr));
    EXPECT_FALSE(DeleteBandExecute(&app.kor, nullptr));
    EXPECT_FALSE(SplitCurrentBandExecute(&app.kor, nullptr));
    EXPECT_EQ(history->GetItemsCount(), items);
}
