// The swatch sets through fmt_colorsets and the swatch grid.
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <fstream>

#include "ColorPage.h"
#include "ColorSheet.h"
#include "ColorsTestSupport.h"
#include "SamplesPage.h"
#include "WndSamples.h"
#include "core/Attributes.h"
#include "view/OpenFileDialog.h"

namespace {

// Settings section the tests read back once the sheet is closed: the number of loaded set files
// and their paths under file-0, file-1 and so on.
const char* const kManager = "ColorServiceParameters\\Manager";

// Opens the sheet through the command itself. Run is a toggle, so this expects the sheet to be
// closed; a further Run in a test closes it again.
CColorSamplesSheet* OpenSheet(ColorsTestApp& app)
{
    // The load-state message goes first, as at program start, so that the run that follows finds
    // the command's state.
    app.Notify(FNMSG_LOAD_STATE);
    app.Run();
    return app.State()->sheet;
}

// Each ColorsTestApp has new temporary folders, so the common Colors folder holds no set until the
// sheet opens and writes the default one.
TEST(SwatchSets, FirstStartWritesTheDefaultSetThatPythonReads)
{
    ColorsTestApp app;
    CColorSamplesSheet* sheet = OpenSheet(app);
    ASSERT_NE(sheet, nullptr);
    CSamplesManager& manager = sheet->SamplesPage()->Manager();
    const std::string path = app.CommonColors() + "/Default Colors.ovs";
    ASSERT_TRUE(QFile::exists(QString::fromStdString(path)));
    ASSERT_EQ(manager.LoadedFiles().size(), 1u);
    EXPECT_EQ(manager.LoadedFiles()[0], path);
    EXPECT_EQ(manager.Current().GetSize(), 512);
    EXPECT_EQ(manager.Current().GetName(), "Default Colors");
    // This second run closes the sheet, and the settings checked next are written at that point.
    app.Run();
    EXPECT_EQ(app.settings.Item(kManager, "CountColorSamples")->GetInt(), 1);
    EXPECT_EQ(app.settings.Item(kManager, "file-0")->GetString(), path);
    EXPECT_EQ(app.settings.Item(kManager, "file-1")->GetString(), "");

    // The file read with python's struct: 512 colours on the 8 x 8 x 8 grid, labelled.
    const std::string script = R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
assert b[:4] == b'OVCS'
version, sets = struct.unpack_from('<II', b, 4)
o = 12 + 512
dlen, = struct.unpack_from('<I', b, o); o += 4 + dlen
per, count = struct.unpack_from('<iI', b, o); o += 8
v = [255, 218, 182, 145, 109, 72, 36, 0]
assert count == 512, count
for i in range(count):
    mode, = struct.unpack_from('<h', b, o)
    label = b[o + 4:o + 264].split(b'\0')[0].decode('cp1251')
    c = struct.unpack_from('<4d', b, o + 264)
    want = (v[i // 64] / 255, v[(i // 8) % 8] / 255, v[i % 8] / 255)
    assert mode == 2 and label == 'color-%d' % i, (i, mode, label)
    assert all(abs(c[k] - want[k]) < 1e-9 for k in range(3)), (i, c)
    o += 296
print('ok', sets, per)
)";
    // The script walks records of 296 bytes: mode at 0, label from 4 to 264, four doubles from
    // 264. Colour 100, for example, must be v[1], v[4], v[4], that is 218, 109, 109 over 255.
    const std::string scriptPath = ::testing::TempDir() + "/colors_default_set.py";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(scriptPath) << script;
    // Standard error is joined to the output, so a failed Python assert shows up in the test's
    // message.
    FILE* pipe = popen(("/usr/bin/python3 '" + scriptPath + "' '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    std::string out;
    while (std::fgets(line, sizeof line, pipe))
        out += line;
    // pclose waits for the script and gives its exit status; a failed assert makes it nonzero. The
    // expected output then means one set with a per-page count of 0.
    EXPECT_EQ(pclose(pipe), 0) << out;
    EXPECT_EQ(out, "ok 1 0\n");
}

TEST(SwatchSets, AddedSetsSumAndSurviveARestartTwelveFilesKeepTen)
{
    ColorsTestApp app;
    CColorSamplesSheet* sheet = OpenSheet(app);
    CSamplesManager& manager = sheet->SamplesPage()->Manager();
    const std::string def = manager.LoadedFiles()[0];
    // A second set of three colours beside the default one.
    Ckor_ColorSamples small;
    // The red byte is the lowest one, so these are red, green and blue in that order.
    for (uint32_t c : {0x0000FFu, 0x00FF00u, 0xFF0000u}) {
        Ckor_ColorItem item(&app);
        item.SetRGB(c, "c");
        small.Add(item);
    }
    small.SetName("Три");
    const std::string second = app.CommonColors() + "/three.ovs";
    manager.SaveSet(&small, second);
    ASSERT_EQ(manager.LoadFile(second, true), 0);
    // The default file is loaded a second time on purpose: a duplicate is neither refused nor
    // merged, so the sum is 512 + 3 + 512 = 1027.
    ASSERT_EQ(manager.LoadFile(def, true), 0);
    EXPECT_EQ(manager.Current().GetSize(), 512 + 3 + 512);
    app.Run();

    // The reopened sheet rebuilds its sets from the settings saved at close, so its manager is
    // fetched anew through State() instead of reusing the earlier reference.
    OpenSheet(app);
    CSamplesManager& again = app.State()->sheet->SamplesPage()->Manager();
    EXPECT_EQ(again.LoadedFiles().size(), 3u);
    EXPECT_EQ(again.Current().GetSize(), 1027);
    // Twelve loaded files: 12 written, ten read back.
    for (int i = 0; i < 9; ++i)
        again.LoadFile(second, true);
    ASSERT_EQ(again.LoadedFiles().size(), 12u);
    app.Run();
    // The stored count is the full 12, yet there is no key file-10: the keys stop at file-9, and
    // reopening gives ten files.
    EXPECT_EQ(app.settings.Item(kManager, "CountColorSamples")->GetInt(), 12);
    EXPECT_FALSE(app.settings.FindAttribute(kManager, "file-10"));
    OpenSheet(app);
    EXPECT_EQ(app.State()->sheet->SamplesPage()->Manager().LoadedFiles().size(), 10u);
}

// Answers the next CAskLoad with the button of that result (1 replace, 3 add, 2 cancel).
void AnswerAskLoad(int result)
{
    // A zero timer fires once an event loop runs, here the one of the modal question. It must
    // therefore be armed before the call that opens the dialog, since that call blocks. The button
    // is found by its object name, which is the result number as text.
    QTimer::singleShot(0, [result] {
        if (auto* ask = dynamic_cast<CAskLoad*>(QApplication::activeModalWidget()))
            if (auto* button = ask->findChild<QPushButton*>(QString::number(result)))
                button->click();
    });
}

// Kept outside the test because ChooseFiles receives nothing but the dialog.
std::string g_chosenFiles;
// Stands in for the dialog's modal loop: it fills in the selection and returns 1, as if the user
// had accepted.
int ChooseFiles(COpenFileDialog* dialog)
{
    dialog->selectFile(QString::fromStdString(g_chosenFiles));
    return 1;
}

TEST(SwatchSets, FolderFilesAndTheLoadCommandReplaceOrAdd)
{
    ColorsTestApp app;
    CColorSamplesSheet* sheet = OpenSheet(app);
    CSamplesPage* page = sheet->SamplesPage();
    CSamplesManager& manager = page->Manager();
    ASSERT_EQ(manager.FolderFiles().size(), 1u);
    // "Добавить" on the folder file: its colours twice, the file listed twice.
    AnswerAskLoad(3);
    page->RunItem(CSamplesPage::kFolderFile);
    EXPECT_EQ(manager.Current().GetSize(), 1024);
    EXPECT_EQ(manager.LoadedFiles().size(), 2u);
    EXPECT_EQ(page->Grid()->Count(), 1024);
    // "Отмена" changes nothing.
    AnswerAskLoad(2);
    page->RunItem(CSamplesPage::kFolderFile);
    EXPECT_EQ(manager.LoadedFiles().size(), 2u);

    // The load command with two chosen files and "Заменить": exactly those two.
    Ckor_ColorSamples one;
    Ckor_ColorItem item(&app);
    item.SetRGB(0x123456, "один");
    one.Add(item);
    one.SetName("Один");
    const std::string a = app.CommonColors() + "/a.ovs";
    const std::string b = app.CommonColors() + "/b.ovs";
    manager.SaveSet(&one, a);
    manager.SaveSet(&one, b);
    // Both paths travel in one string, each in its own double quotes, which is how the dialog
    // tells two files from one.
    g_chosenFiles = "\"" + a + "\" \"" + b + "\"";
    // The earlier hook is kept and put back after the command, so that later dialogs are not
    // answered by ChooseFiles.
    Ckor_OpenFileDialog::ModalHook old = Ckor_OpenFileDialog::SetModalHook(ChooseFiles);
    AnswerAskLoad(1);
    page->RunItem(CSamplesPage::kLoad);
    Ckor_OpenFileDialog::SetModalHook(old);
    // Two files of one colour each replace the 1024 colours, so 2 proves that nothing of the old
    // set stayed.
    EXPECT_EQ(manager.Current().GetSize(), 2);
    EXPECT_EQ(manager.Current().GetName(), "Один");
    ASSERT_EQ(manager.LoadedFiles().size(), 2u);
    EXPECT_EQ(page->Grid()->Count(), 2);
}

TEST(SwatchSets, DamagedFilesAreSkipped)
{
    ColorsTestApp app;
    CColorSamplesSheet* sheet = OpenSheet(app);
    CSamplesManager& manager = sheet->SamplesPage()->Manager();
    const int before = manager.Current().GetSize();
    // A file of one set whose count is -1, 2^31, or whose colours are cut short.
    auto craft = [&](const std::string& name, uint32_t count, size_t cut) {
        std::string bytes("OVCS", 4);
        auto u32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
        u32(1);
        u32(1);
        // Same layout as the Python script reads: magic, version, number of sets, 512 bytes, a
        // length of 0, the per-page value, then the colour count.
        bytes.append(512, '\0');
        u32(0);
        u32(0);
        u32(count);
        // Room for two records whatever the count claims. With a cut of 100 the data is 592 - 100
        // = 492 bytes, so the second record has just 196 of its 296 bytes.
        bytes.append(296 * 2, '\0');
        if (cut)
            bytes.resize(bytes.size() - cut);
        const std::string path = app.CommonColors() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    for (const std::string& path : {craft("minus.ovs", 0xFFFFFFFFu, 0), craft("huge.ovs", 0x80000000u, 0),
                                    craft("cut.ovs", 2, 100)}) {
        // A failed load returns -1 and must leave the current set as it was, with no colours of a
        // half-read file added.
        EXPECT_EQ(manager.LoadFile(path, true), -1) << path;
        EXPECT_EQ(manager.Current().GetSize(), before) << path;
    }
    // Descriptions of a reader that are short, count -1 or 70000, or without a zero: skipped
    // by the bounded reading, the sound set taken; a file of no set still counts as loaded.
    app.LoadFormats(std::string(OV_FIXTURE_LIB_DIR) + "/fmt_badbooks.so");
    const std::string bad = app.CommonColors() + "/bad.ovb";
    const std::string none = app.CommonColors() + "/none.ovb";
    std::ofstream(bad, std::ios::binary) << "BADBOOKS";
    std::ofstream(none, std::ios::binary) << "NOBOOKS!";
    // The colours and the file list are emptied separately, so that the checks below see what
    // these two loads add and nothing else.
    manager.Clear();
    manager.LoadedFiles().clear();
    EXPECT_EQ(manager.LoadFile(bad, true), 0);
    ASSERT_EQ(manager.Current().GetSize(), 2);
    EXPECT_EQ(manager.Current().GetName(), "Годная");
    EXPECT_EQ(manager.Current().GetAt(1)->GetLabel(), "Синий");
    // Success without a set: the result is 0, but neither the colours nor the list change, so the
    // list still holds just the first file.
    EXPECT_EQ(manager.LoadFile(none, true), 0);
    EXPECT_EQ(manager.Current().GetSize(), 2);
    EXPECT_EQ(manager.LoadedFiles(), std::vector<std::string>{bad});
    // LoadedFiles gives a reference that can be assigned. LoadAll then rebuilds the colours from
    // this list, giving none here, and keeps the entry in the list.
    manager.LoadedFiles() = {none};
    manager.LoadAll();
    EXPECT_EQ(manager.Current().GetSize(), 0);
    EXPECT_EQ(manager.LoadedFiles(), std::vector<std::string>{none});

    // The name runs from after the last slash to the last dot, so the dot in the folder b.c is
    // ignored and ".v1" stays.
    EXPECT_EQ(CSamplesPage::FolderFileName("/a/b.c/Мой набор.v1.ovs"), "Мой набор.v1");
    EXPECT_EQ(CSamplesPage::FolderFileName("plain"), "plain");
}

TEST(SwatchSets, SavingTheSecondEntryAsksForTheDescriptionWithSeven)
{
    ColorsTestApp app;
    CColorSamplesSheet* sheet = OpenSheet(app);
    CSamplesPage* page = sheet->SamplesPage();
    // A per-page count of 0 is what makes the description dialog propose 7.
    page->Manager().Current().SetCountOnPage(0);
    const std::string target = app.CommonColors() + "/book.ovb";
    // Stays -1 if the description dialog does not appear, so the check for 7 fails in that case
    // too.
    int shownPerPage = -1;
    // A repeating timer is used because two modal dialogs follow each other within one RunItem
    // call; each tick looks at whichever is active.
    QTimer driver;
    driver.setInterval(0);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* save = qobject_cast<QFileDialog*>(modal)) {
            // A failed ASSERT here leaves the lambda, not the test.
            ASSERT_GE(save->nameFilters().size(), 2);
            save->selectNameFilter(save->nameFilters()[1]);
            save->selectFile(QString::fromStdString(target));
            // accept is protected in QFileDialog but public in QDialog. The cast makes the call
            // possible, and virtual dispatch still reaches the file dialog's own version.
            static_cast<QDialog*>(save)->accept();
        } else if (auto* describe = dynamic_cast<CDlgDescription*>(modal)) {
            shownPerPage = describe->PerPageBox()->value();
            describe->reject();
            driver.stop();
        }
    });
    driver.start();
    page->RunItem(CSamplesPage::kSave);
    EXPECT_EQ(shownPerPage, 7);
    // Cancelled: nothing saved.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));

    // The menu: three sizes, two views, load, save, reset and the folder file.
    std::unique_ptr<QMenu> menu = page->BuildMenu();
    int items = 0;
    for (QAction* a : menu->actions())
        items += a->isSeparator() ? 0 : 1;
    // Separators are left out. 3 + 2 + 3 fixed entries plus the one folder file make 9, with the
    // folder file last.
    EXPECT_EQ(items, 8 + static_cast<int>(page->Manager().FolderFiles().size()));
    EXPECT_EQ(menu->actions().back()->text(), QStringLiteral("Default Colors"));
}

TEST(SwatchGrid, GeometryScrollingAndPicks)
{
    ColorsTestApp app;
    CColorSamplesSheet* sheet = OpenSheet(app);
    // Shown, so that the grid hears of its sizes at once; the first show reads "Size" 0.
    sheet->Tabs()->setCurrentIndex(1);
    CWndSamples* grid = sheet->SamplesPage()->Grid();
    ASSERT_EQ(grid->Count(), 512);
    EXPECT_EQ(grid->Tile(), 12);
    // Tiles are now 18 pixels. Of the width 200, 16 go to the scroll bar, and 184 / 18 gives 10
    // columns; 512 colours need 52 rows, 936 pixels high.
    grid->SetSizeIndex(1);
    grid->resize(200, 150);
    EXPECT_EQ(grid->Columns(), 10);
    EXPECT_EQ(grid->Rows(), 52);
    EXPECT_EQ(grid->Range(), 936 - 150 + 1);
    EXPECT_DOUBLE_EQ(grid->Scale(), 1.0);
    EXPECT_TRUE(grid->ScrollBar()->isEnabled());

    // Tiles of 12 in a narrow, low grid: a range of 5000 pixels gives scale 5.
    grid->SetSizeIndex(0);
    // One pixel less in height than the case below: 6144 - 1144 + 1 = 5001, just past the 5000
    // wanted there.
    grid->resize(16 + 12, 12 * 512 - 5000 + 1 - 1);
    EXPECT_EQ(grid->Columns(), 1);
    EXPECT_EQ(grid->Range(), 12 * 512 - grid->height() + 1);
    grid->resize(16 + 12, 12 * 512 - 5000 + 1);
    ASSERT_EQ(grid->Range(), 5000);
    EXPECT_DOUBLE_EQ(grid->Scale(), 5.0);
    EXPECT_EQ(grid->ScrollBar()->maximum(), 1000);
    // The bar counts in units of the scale: position 500 is offset 2500, and a single step moves 5
    // pixels. The wheel does not follow the scale; a notch of 120 moves 15 pixels.
    grid->ScrollBar()->setSliderPosition(500);
    EXPECT_EQ(grid->Offset(), 2500);
    grid->OnScrollAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(grid->Offset(), 2505);
    grid->OnScrollAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(grid->Offset(), 5000);
    grid->Wheel(120, Qt::NoModifier);
    EXPECT_EQ(grid->Offset(), 4985);

    // The list view narrower than two cells: one column of full width.
    grid->SetSizeIndex(1);
    grid->SetView(1);
    grid->resize(300, 200);
    EXPECT_EQ(grid->Columns(), 1);
    EXPECT_EQ(grid->CellSize(), QSize(284, 20));
    // A list cell is at least 15 * 18 = 270 wide. 561 - 16 = 545 holds two of them, while 284
    // above held one, which took the full width.
    grid->resize(16 + 2 * 15 * 18 + 5, 200);
    EXPECT_EQ(grid->Columns(), 2);

    // Hit tests and the centre pixel of each tile.
    grid->SetView(0);
    grid->resize(200, 150);
    // Back to the top, so that the cells tested are on screen: cell 70 is in row 7, which ends at
    // 8 * 18 = 144, within the height of 150.
    grid->OnScrollAction(QAbstractSlider::SliderToMinimum);
    const QImage shot = grid->grab().toImage();
    // Chosen around the row edge: 9 ends the first row of ten and 10 starts the second.
    for (int i : {0, 9, 10, 57, 70}) {
        const QRect cell = grid->CellRect(i);
        EXPECT_EQ(grid->HitTest(cell.center()), i);
        const QRgb p = shot.pixel(cell.center());
        const uint32_t ref = static_cast<uint32_t>(qRed(p)) | static_cast<uint32_t>(qGreen(p)) << 8 |
                             static_cast<uint32_t>(qBlue(p)) << 16;
        EXPECT_EQ(ref, sheet->SamplesPage()->Manager().Current().GetAt(i)->GetRGB()) << i;
    }
    // x = 185 lies beyond the ten columns, which end at 180, so no tile is hit.
    EXPECT_EQ(grid->HitTest(QPoint(185, 5)), -1);
}

TEST(SwatchGrid, DraggingPicksEachTileAndTheColourPageFollows)
{
    ColorsTestApp app;
    CColorSamplesSheet* sheet = OpenSheet(app);
    sheet->Tabs()->setCurrentIndex(1);
    CWndSamples* grid = sheet->SamplesPage()->Grid();
    grid->resize(200, 150);
    Ckor_ColorSamples& set = sheet->SamplesPage()->Manager().Current();
    // sendEvent delivers at once, so the active colour can be checked straight after each move. As
    // in real Qt moves, the button is NoButton and the held one is in buttons.
    auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(p), grid->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(grid, &event);
    };
    send(QEvent::MouseButtonPress, grid->CellRect(0).center(), Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i < 4; ++i) {
        send(QEvent::MouseMove, grid->CellRect(i).center(), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(app.colours.GetActiveColor()->GetRGB(), set.GetAt(i)->GetRGB()) << i;
    }
    send(QEvent::MouseButtonRelease, grid->CellRect(3).center(), Qt::LeftButton, Qt::NoButton);
    // The colour page shows the last pick (its red byte).
    EXPECT_EQ(sheet->ColorPage()->Edit(0)->text().toInt(), static_cast<int>(set.GetAt(3)->GetRGB() & 0xFF));

    // Removing every colour: the scroll bar goes off and the offset to 0.
    grid->OnScrollAction(QAbstractSlider::SliderToMaximum);
    while (grid->Count() > 0)
        grid->Remove(grid->Count() - 1);
    EXPECT_FALSE(grid->ScrollBar()->isEnabled());
    EXPECT_EQ(grid->Offset(), 0);
    EXPECT_EQ(grid->HitTest(QPoint(1, 1)), -1);
}

TEST(SwatchGrid, CancelledRelabelAndResetWithTheLabelEditOpen)
{
    ColorsTestApp app;
    CColorSamplesSheet* sheet = OpenSheet(app);
    sheet->Tabs()->setCurrentIndex(1);
    CSamplesPage* page = sheet->SamplesPage();
    CWndSamples* grid = page->Grid();
    const uint32_t before = page->Manager().Current().GetAt(5)->GetRGB();
    QTimer::singleShot(0, [] {
        if (auto* dialog = dynamic_cast<CDlgNewColor*>(QApplication::activeModalWidget())) {
            dialog->NameEdit()->setText(QStringLiteral("changed"));
            dialog->reject();
        }
    });
    // Blocks until the timer above has rejected the dialog; the typed name must not reach the
    // colour.
    grid->Relabel(5);
    EXPECT_EQ(page->Manager().Current().GetAt(5)->GetRGB(), before);
    EXPECT_EQ(page->Manager().Current().GetAt(5)->GetLabel(), "color-5");

    // The label edit open on the last colour while "Восстановить" runs, after the set shrank.
    grid->SetView(1);
    grid->StartLabelEdit(511);
    ASSERT_NE(grid->LabelEdit(), nullptr);
    grid->LabelEdit()->setText(QStringLiteral("last"));
    // 20 of 512 colours go from the front while an edit is open on index 511, an index that no
    // longer exists afterwards. The last one is then 491, where the next edit opens.
    for (int i = 0; i < 20; ++i)
        grid->Remove(0);
    grid->StartLabelEdit(491);
    grid->LabelEdit()->setText(QStringLiteral("kept"));
    // Reset swaps the whole set under an open edit, so the edit must be gone when the call returns
    // and its text must not disturb the 512 default colours.
    page->RunItem(CSamplesPage::kReset);
    EXPECT_EQ(grid->LabelEdit(), nullptr);
    EXPECT_EQ(page->Manager().Current().GetSize(), 512);
    // Lets events still queued from the closed edit run now, before the next dialog opens.
    QCoreApplication::processEvents();

    // The first new swatch of a sheet is "Образец-0".
    QTimer::singleShot(0, [] {
        if (auto* dialog = dynamic_cast<CDlgNewColor*>(QApplication::activeModalWidget())) {
            EXPECT_EQ(dialog->NameEdit()->text(), QStringLiteral("Образец-0"));
            dialog->accept();
        }
    });
    // The new swatch goes to the end, index 512, and the counter that supplies the number in its
    // name moves from 0 to 1.
    grid->NewSwatch();
    EXPECT_EQ(page->Manager().Current().GetSize(), 513);
    EXPECT_EQ(page->Manager().Current().GetAt(512)->GetLabel(), "Образец-0");
    EXPECT_EQ(grid->NewSwatchCounter(), 1);
    // The view and size of a shown page are written at close.
    app.Run();
    // View is 1 from SetView above; Size stays 0 because this test does not change it.
    EXPECT_EQ(app.settings.Item("ColorServiceParameters\\Samples", "View")->GetInt(), 1);
    EXPECT_EQ(app.settings.Item("ColorServiceParameters\\Samples", "Size")->GetInt(), 0);
}

}  // namespace
