// The open-file dialog: its filters and their memory in the settings, the information panel
// against files made by ImageMagick and GDAL, the preview, and the paths it hands back.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>

#include <gdal_priv.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "TestFiles.h"
#include "ViewFixture.h"
#include "core/Attributes.h"
#include "platform/StringTable.h"
#include "view/OpenFileDialog.h"
#include "view/Preview.h"
#include "RequirePeers.h"

namespace {

// The directory is made once, on the first call, and every later test of the process shares it, so
// the file names must differ between tests. A test that checks an exact listing works in a
// subdirectory of its own.
const std::string& OpenDialogDir()
{
    static const std::string dir = MakeProcessTestDir(std::filesystem::current_path().string(), "open-dialog");
    return dir;
}

// The program's texts of the summary entries, so that each filter has its own text.
ov::ResourceModule* OpenDialogStrings()
{
    // Static because the fixture's scope object is handed a plain pointer to it.
    // FiltersListFilesWithoutCase finds the all-files filter by the text given here for 306, so
    // the two must change together.
    static ov::ResourceModule module("open-dialog-test", {{306, "Все Файлы"}, {307, "ORV Файлы"},
                                                          {308, "Файлы изображений"}, {309, "Векторные Файлы"}});
    return &module;
}

// The application with the project's TGA reader and a GDAL-backed "tif" reader.
struct OpenDialogFixture : ::testing::Test {
    // Declared before app on purpose: members are built in this order and destroyed in reverse, so
    // the texts are in place before the application starts and stay until it is gone.
    ov::ResourceModuleScope strings{OpenDialogStrings()};
    OpenDialogFixture()
    {
        app.LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_targa.so");
        app.LoadFormats(OV_FIXTURE_LIB_DIR "/fmt_gdalblocks.so");
    }
    // The caller owns the returned wrapper; the tests put it in a unique_ptr at once. The class
    // name decides the filter list, and through its signature whether a remembered filter applies.
    Ckor_OpenFileDialog* Make(const char* first = "RASTER")
    {
        return new Ckor_OpenFileDialog(app.GetMainFrame(), 1, 0, 1, 1, first);
    }
    ViewApp app;
};

// Answers the modal run with whatever the test put here.
int g_openAnswer = 1;
// The hook is a plain function pointer without a context argument, so its answer travels through
// globals. They outlive a test: each test that runs the dialog sets what it needs first.
std::vector<std::string> g_openSelect;
int g_openFilterAtStart = 0;
// Stands in for the modal loop: it selects the prepared paths in order and returns the prepared
// code, 1 for OK or 2 for Cancel, without waiting for a user.
int AnswerOpenDialog(COpenFileDialog* dialog)
{
    g_openFilterAtStart = dialog->GetFilterIndex();
    for (const std::string& path : g_openSelect)
        dialog->selectFile(QString::fromStdString(path));
    return g_openAnswer;
}

// Puts the former hook back in the destructor, so a failed ASSERT that leaves the test early can't
// leave this hook installed for the next one.
struct ModalHookScope {
    ModalHookScope() { previous = Ckor_OpenFileDialog::SetModalHook(&AnswerOpenDialog); }
    ~ModalHookScope() { Ckor_OpenFileDialog::SetModalHook(previous); }
    Ckor_OpenFileDialog::ModalHook previous;
};

TEST(OpenDialogFilters, BecomeQtNameFiltersAndASignature)
{
    // The string is a run of text|pattern pairs closed by a final bar, so six parts give three
    // filters.
    const std::string filter = "Все Файлы (*.*)|*.*|Files|*.tga;*.png|TGA|*.tga|";
    const QStringList filters = ov::OpenDialogNameFilters(filter);
    ASSERT_EQ(filters.size(), 3);
    // The pattern *.* turns into a single star, because in Qt's matching *.* needs a dot and would
    // hide names without an extension. The old bracketed pattern in the text is replaced, not
    // doubled.
    EXPECT_EQ(filters[0].toStdString(), "Все Файлы (*)");
    EXPECT_EQ(filters[1].toStdString(), "Files (*.tga *.png)");
    EXPECT_EQ(filters[2].toStdString(), "TGA (*.tga)");
    // Only the patterns enter the signature. The display texts are left out, so the same classes
    // in another language still match.
    EXPECT_EQ(ov::OpenDialogFilterSignature(filter), "*.*|*.tga;*.png|*.tga|");
    // A megabyte is 1000000 bytes here: 1500000 gives 1.500, where 1048576 would give 1.431. Two
    // spaces before the unit are part of the text.
    EXPECT_EQ(ov::OpenDialogFileSizeText(1500000), "1.500  Mb");
    EXPECT_EQ(ov::OpenDialogPixelTypeText(0), "unknown");
    EXPECT_EQ(ov::OpenDialogPixelTypeText(11), "unknown");
    EXPECT_EQ(ov::OpenDialogColorModeText(7), "Неизвестное");
}

TEST_F(OpenDialogFixture, RemembersTheFilterChosenWithOk)
{
    ModalHookScope hook;
    g_openSelect.clear();
    std::unique_ptr<Ckor_OpenFileDialog> first(Make());
    const int count = first->GetDialog()->GetFilterCount();
    ASSERT_GE(count, 4);
    EXPECT_EQ(first->GetDialog()->GetFilterIndex(), 1);
    // SetFilterIndex is 0-based; values below 0 select the first.
    for (auto [given, selected] : {std::pair{-5, 1}, {0, 1}, {2, 3}}) {
        // The setter counts from 0 and the getter from 1, so 2 reads back as 3. The last pair
        // matters beyond this loop: it leaves filter 3 selected for the OK below to store.
        first->SetFilterIndex(given);
        EXPECT_EQ(first->GetDialog()->GetFilterIndex(), selected) << given;
    }
    g_openAnswer = 1;
    EXPECT_EQ(first->DoModal(), 1);
    // The first dialog is destroyed before the second is built, so the 3 read next can't come from
    // a live dialog.
    first.reset();

    // The same classes start where OK left them; a Cancel stores nothing.
    std::unique_ptr<Ckor_OpenFileDialog> second(Make());
    EXPECT_EQ(second->GetDialog()->GetFilterIndex(), 3);
    // Selects filter 2 before the Cancel; if Cancel stored it, the next dialog would start at 2
    // instead of 3.
    second->SetFilterIndex(1);
    g_openAnswer = 2;
    EXPECT_EQ(second->DoModal(), 2);
    second.reset();
    EXPECT_EQ(std::unique_ptr<Ckor_OpenFileDialog>(Make())->GetDialog()->GetFilterIndex(), 3);

    // Another class list has another signature.
    EXPECT_EQ(std::unique_ptr<Ckor_OpenFileDialog>(Make("VECTOR"))->GetDialog()->GetFilterIndex(), 1);

    // A stored index outside the list (the settings file is outside input) starts at 1.
    for (int stored : {0, 99, -3}) {
        // Only the index is overwritten, with 0 and -3 below the 1-based range and 99 above it.
        app.settings.Item("OpenFileSection", "CurSelIndex")->SetInt(stored, 0);
        EXPECT_EQ(std::unique_ptr<Ckor_OpenFileDialog>(Make())->GetDialog()->GetFilterIndex(), 1) << stored;
    }
    EXPECT_EQ(app.settings.Item("OpenFileSection", "Filter")->GetOptions(), 6u);
}

TEST_F(OpenDialogFixture, PanelDescribesFilesOfEveryKind)
{
    if (!HaveTool("convert") || !HaveTool("gdalinfo"))
        OV_PEER_MISSING() << "ImageMagick or GDAL tools missing";
    const std::string dir = OpenDialogDir();
    std::unique_ptr<Ckor_OpenFileDialog> wrapper(Make());
    COpenFileDialog* dialog = wrapper->GetDialog();
    ASSERT_NE(dialog->GetPreview(), nullptr);
    using F = COpenFileDialog;

    struct TypeCase {
        const char* gdal;
        const char* text;
    };
    // The texts name types by their 32-bit meaning: long stands for Int32 even where the C++ long
    // has 64 bits.
    const TypeCase types[] = {{"Byte", "unsigned char"}, {"Int16", "short"},   {"UInt16", "unsigned short"},
                              {"Int32", "long"},         {"UInt32", "unsigned long"}, {"Float32", "float"},
                              {"Float64", "double"},     {"CFloat32", "float complex"}, {"CFloat64", "double complex"}};
    // The files gdal_create makes, made through the same library in process: nine runs of the
    // tool take seconds on a busy machine.
    GDALAllRegister();
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    ASSERT_NE(gtiff, nullptr);
    for (const TypeCase& c : types) {
        const std::string path = dir + "/t_" + c.gdal + ".tif";
        // Width and height differ, so fields filled in the wrong order would show.
        GDALDataset* made = gtiff->Create(path.c_str(), 7, 5, 1, GDALGetDataTypeByName(c.gdal), nullptr);
        ASSERT_NE(made, nullptr) << c.gdal;
        // Closing writes out what GDAL still holds in memory; without it the dialog could meet an
        // incomplete file.
        GDALClose(made);
    }
    for (const TypeCase& c : types) {
        const std::string path = dir + "/t_" + c.gdal + ".tif";
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        dialog->ShowInfo(path);
        EXPECT_EQ(dialog->FieldText(F::PixelType).toStdString(), c.text) << c.gdal;
        EXPECT_EQ(dialog->FieldText(F::Width).toStdString(), "7");
        EXPECT_EQ(dialog->FieldText(F::Height).toStdString(), "5");
    }

    const std::string tga = dir + "/t.tga";
    ASSERT_TRUE(RunCommand("convert -size 300x200 xc:red " + tga));
    dialog->ShowInfo(tga);
    EXPECT_EQ(dialog->FieldText(F::Type).toStdString(), "Растровое изображение");
    EXPECT_EQ(dialog->FieldText(F::ColorMode).toStdString(), "Цветное ( RGB )");
    EXPECT_EQ(dialog->FieldText(F::Bands).toStdString(), "3");
    EXPECT_EQ(dialog->FieldText(F::Objects).toStdString(), "1");
    EXPECT_EQ(dialog->FieldText(F::PixelType).toStdString(), "unsigned char");
    // The size GDAL reports for the same file.
    const std::string json = dir + "/t.json";
    ASSERT_TRUE(RunCommand("gdalinfo -json " + tga + " > " + json));
    const std::vector<uint8_t> bytes = ReadBytes(json);
    // Matches gdalinfo's own line break and indentation between width and height, so another JSON
    // layout fails here even with the right numbers.
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("300,\n    200"), std::string::npos);
    EXPECT_EQ(dialog->FieldText(F::Width).toStdString(), "300");
    EXPECT_EQ(dialog->FieldText(F::Height).toStdString(), "200");
    EXPECT_EQ(dialog->FieldText(F::FileSize).toStdString(), ov::OpenDialogFileSizeText(std::filesystem::file_size(tga)));
    // The preview shows the file, and emptied at once when it is switched off.
    ASSERT_NE(dialog->GetPreview()->GetOwnDocument(), nullptr);
    EXPECT_FALSE(dialog->GetPreview()->GetView()->isHidden());
    // ShowInfo was called directly above, so the file is now also made the current selection. The
    // second click then has to bring its layer back without a new selection.
    dialog->OnSelectionChanged(QString::fromStdString(tga));
    dialog->OnPreviewClicked();
    EXPECT_EQ(dialog->GetPreviewOn(), 0);
    EXPECT_EQ(dialog->GetPreview()->GetOwnDocument()->GetLayers()->GetNumberLayers(), 0);
    dialog->OnPreviewClicked();
    EXPECT_EQ(dialog->GetPreview()->GetOwnDocument()->GetLayers()->GetNumberLayers(), 1);

    // No plug-in reads it: every field says so, and the size still shows.
    const std::string zero = dir + "/z.bin";
    ASSERT_TRUE(RunCommand("head -c 1500000 /dev/zero > " + zero));
    dialog->ShowInfo(zero);
    // Relies on FileSize coming after the other fields in the enum; a field added behind it would
    // not be checked.
    for (int f = 0; f < F::FileSize; ++f)
        EXPECT_EQ(dialog->FieldText(static_cast<F::Field>(f)).toStdString(), "Неизвестно") << f;
    EXPECT_EQ(dialog->FieldText(F::FileSize).toStdString(), "1.500  Mb");

    // A TGA of image type 0 has no image data: a description without bands.
    std::vector<uint8_t> empty(18, 0);
    // Bytes 12 and 14 are the low bytes of width and height, and byte 16 is the bits per pixel: a
    // valid 4 x 3 header at 24 bits, with the image type in byte 2 left at 0.
    empty[12] = 4;
    empty[14] = 3;
    empty[16] = 24;
    WriteBytes(dir + "/none.tga", empty);
    dialog->ShowInfo(dir + "/none.tga");
    EXPECT_EQ(dialog->FieldText(F::Bands).toStdString(), "0");
    EXPECT_EQ(dialog->FieldText(F::PixelType).toStdString(), "unknown");
}

TEST_F(OpenDialogFixture, LongPathsComeBackWhole)
{
    if (!HaveTool("convert"))
        OV_PEER_MISSING() << "ImageMagick missing";
    ModalHookScope hook;
    std::string dir = OpenDialogDir() + "/long";
    // Each round adds 27 characters. The whole path passes the 260 of the classic Windows limit,
    // while each single name stays far below the 255 a file system usually allows.
    while (dir.size() < 300)
        dir += "/abcdefghijklmnopqrstuvwxyz";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/deep.tga";
    ASSERT_GE(path.size(), 300u);
    ASSERT_TRUE(RunCommand("convert -size 4x3 xc:blue '" + path + "'"));
    g_openSelect = {path};
    g_openAnswer = 1;
    std::unique_ptr<Ckor_OpenFileDialog> wrapper(Make());
    wrapper->GetDialog()->setDirectory(QString::fromStdString(dir));
    ASSERT_EQ(wrapper->DoModal(), 1);
    void* position = wrapper->GetStartPosition();
    ASSERT_NE(position, nullptr);
    // The call moves position on by reference, and null marks the end, so one selected file takes
    // exactly one call.
    EXPECT_EQ(std::string(wrapper->GetNextPathName(position)), path);
    EXPECT_EQ(position, nullptr);
    g_openSelect.clear();
    // The path opens.
    QWidget parent;
    // Declared after parent, so it is destroyed first, while the widget it was created in still
    // exists.
    CPreview preview(&app);
    preview.Create(&parent, ov::RECT{0, 0, 50, 50});
    EXPECT_EQ(preview.PreviewFile(path.c_str(), 0), 1);
}

TEST_F(OpenDialogFixture, FiltersListFilesWithoutCase)
{
    const std::string dir = OpenDialogDir() + "/listing";
    std::filesystem::create_directories(dir);
    // Only the names count here; the three bytes are no readable image.
    for (const char* name : {"a.tga", "c.TGA", "noext"})
        WriteBytes(dir + "/" + name, {1, 2, 3});
    std::unique_ptr<Ckor_OpenFileDialog> wrapper(Make());
    COpenFileDialog* dialog = wrapper->GetDialog();
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const auto listed = [&](const QString& filter) {
        dialog->selectNameFilter(filter);
        dialog->setDirectory(QString::fromStdString(dir));
        const QModelIndex root = model->index(QString::fromStdString(dir));
        QElapsedTimer timer;
        timer.start();
        // QFileSystemModel reads directories on another thread and delivers rows through events,
        // so the loop must keep processing them. After three seconds it gives up and the
        // comparison below reports what was listed.
        while (timer.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (model->rowCount(root) > 0 && !model->canFetchMore(root))
                break;
        }
        QStringList names;
        for (int i = 0; i < model->rowCount(root); ++i)
            names << model->fileName(model->index(i, 0, root));
        // Sorting makes the result independent of the order in which the model holds its rows.
        names.sort();
        return names.join(',').toStdString();
    };
    QString tgaFilter;
    QString allFilter;
    for (const QString& f : dialog->nameFilters()) {
        // One star means one pattern, which passes over the combined filters that list *.tga among
        // others. The first match is kept.
        if (f.contains("*.tga") && !f.contains(' ' + QStringLiteral("*.img")) && tgaFilter.isEmpty() && f.count('*') == 1)
            tgaFilter = f;
        if (f.startsWith(QStringLiteral("Все Файлы")))
            allFilter = f;
    }
    ASSERT_FALSE(tgaFilter.isEmpty());
    ASSERT_FALSE(allFilter.isEmpty());
    EXPECT_EQ(listed(tgaFilter), "a.tga,c.TGA");
    // The name without an extension appears only because the all-files pattern became a single
    // star.
    EXPECT_EQ(listed(allFilter), "a.tga,c.TGA,noext");
}

}  // namespace
