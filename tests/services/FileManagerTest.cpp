// The format registry: registration, the filter strings of the open and save dialogs, finding
// the reader of a file, keeping files open while layers read them, probing, saving, and a
// "tif" plug-in on GDAL compared with gdalinfo.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <dlfcn.h>

#include "LiveSample.h"
#include "OpenDescriptors.h"
#include "PpmPicture.h"
#include "ServicesApp.h"
#include "raster/ImageInfo.h"

namespace {

// The tests drive a format registry from an empty ServicesApp, filled by hand or from fixture
// plug-ins. A path is matched to a format by its extension and by the plug-in's acceptance, opened
// as a shared CFileInfo, and closed once its readers are gone. What a plug-in was asked to do is
// observed through functions it exports, looked up by name. The last two tests hold a plug-in on
// GDAL against gdalinfo and against known pixels.
const std::string kManagerFixtures = OV_FIXTURE_LIB_DIR;

// The file is closed, and so flushed, when f goes out of scope; the caller can hand the path to a
// plug-in at once.
QString WriteManagedFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.path() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

template <class F>
F Entry(void* module, const char* name)
{
    // F must be the real signature of the exported function, since the cast cannot check it. A
    // name the module does not export gives a null pointer.
    return reinterpret_cast<F>(dlsym(module, name));
}

// The program's texts of the open dialog's group entries.
ov::ResourceModule& DialogTexts()
{
    // Built at the first call and kept until the program ends, so the pointer given to a
    // ResourceModuleScope stays valid.
    static ov::ResourceModule module("ORV-filter-test", {{306, "Все Файлы"},
                                                         {307, "ORV Файлы"},
                                                         {308, "Файлы изображений"},
                                                         {309, "Векторные Файлы"}});
    return module;
}

// Waits up to two minutes and returns standard output only. A command that cannot run therefore
// shows up as an empty string, which the caller has to notice.
QString RunShell(const QString& command)
{
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

TEST(FileManager, RegistrationTakesTheExtensionTrimmedAndTheClassesOnce)
{
    ServicesApp app;
    Ckor_FileManager& files = app.files;
    // The two flags after the name are followed by the number of class names and then the names
    // themselves; that number must match the arguments passed. The result is 1 for a format taken
    // in, 0 when there is no class and -1 for a blank extension, so four of these seven calls
    // count.
    EXPECT_EQ(files.RegisterFileFormat("tif", "GeoTIFF", 1, 1, 1, "RASTER"), 1);
    EXPECT_EQ(files.RegisterFileFormat(" TIF ", "", 0, 1, 1, "RASTER"), 1);
    EXPECT_EQ(files.RegisterFileFormat("   ", "Blank", 1, 0, 1, "RASTER"), -1);
    EXPECT_EQ(files.RegisterFileFormat("dxf", "DXF", 1, 0, 0), 0);
    EXPECT_EQ(files.RegisterFileFormat("dxf", "DXF", 1, 0, 1, static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(files.RegisterFileFormat("shp", "Shape", 1, 1, 3, "VECTOR", "VECTOR", "TEXT"), 1);
    EXPECT_EQ(files.RegisterFileFormat("gcp", "", 0, 0, 1, "GCP"), 1);
    ASSERT_EQ(app.files.GetFormatCount(), 4);

    struct Expect {
        int capability;
        const char* extension;
        const char* filter;
        std::vector<std::string> classes;
    };
    // The flags become bits, the first adding 1 and the second 2: flags 1, 1 give capability 3 and
    // 0, 1 give 2. Without a name the filter text shows the extension instead, and the repeated
    // VECTOR of shp is stored once.
    const Expect expect[] = {
        {3, "tif", "GeoTIFF|*.tif|", {"RASTER"}},
        {2, "tif", "TIF|*.TIF|", {"RASTER"}},
        {3, "shp", "Shape|*.shp|", {"VECTOR", "TEXT"}},
        {0, "gcp", "gcp|*.gcp|", {"GCP"}},
    };
    for (int i = 0; i < 4; ++i) {
        const CFileFormat* f = app.files.GetFormat(i);
        EXPECT_EQ(f->capability, expect[i].capability) << i;
        EXPECT_EQ(f->extension, expect[i].extension) << i;
        EXPECT_EQ(f->filterText, expect[i].filter) << i;
        EXPECT_EQ(f->classes, expect[i].classes) << i;
        // No plug-in has been loaded, so nothing is bound to these formats yet.
        EXPECT_EQ(f->module, nullptr) << i;
    }
    // Letter case is ignored, so both tif and TIF match. The second argument says how many matches
    // to pass over: 0 gives format 0, 1 gives format 1, 2 runs out with -1, and a negative number
    // counts as 0.
    EXPECT_EQ(app.files.FindFormatByExtension("/x/a.TiF", 0), 0);
    EXPECT_EQ(app.files.FindFormatByExtension("/x/a.tif", 1), 1);
    EXPECT_EQ(app.files.FindFormatByExtension("/x/a.tif", 2), -1);
    EXPECT_EQ(app.files.FindFormatByExtension("/x/a.tif", -5), 0);
    EXPECT_EQ(app.files.FindFormatByExtension("/x/tif", 0), -1);   // no extension: the whole path
}

TEST(FileManager, FiltersOfTheOpenAndSaveDialogs)
{
    ov::ResourceModuleScope texts(&DialogTexts());
    ServicesApp app;
    Ckor_FileManager& files = app.files;
    files.RegisterFileFormat("tif", "GeoTIFF", 1, 1, 1, "RASTER");
    files.RegisterFileFormat("shp", "Shape", 1, 1, 2, "VECTOR", "TEXT");
    files.RegisterFileFormat("prb", "Probe", 1, 0, 3, "RASTER", "VECTOR", "PROBE");
    files.RegisterFileFormat("TIF", "", 0, 1, 1, "RASTER");

    // The first argument is a capability mask: 1 leaves out TIF, registered with flags 0, 1, and 2
    // leaves out prb, registered with 1, 0. Entries follow the order of the classes asked for,
    // then that of registration, so TEXT before RASTER puts shp ahead of tif.
    EXPECT_EQ(files.GetFormats(1, 1, "RASTER"), "GeoTIFF|*.tif|Probe|*.prb|");
    EXPECT_EQ(files.GetFormats(2, 2, "TEXT", "RASTER"), "Shape|*.shp|GeoTIFF|*.tif|TIF|*.TIF|");
    EXPECT_EQ(files.GetFormats(1, 0), "");
    EXPECT_EQ(files.GetFormats(1, 1, static_cast<const char*>(nullptr)), "");
    // A format of several classes is listed once, at its first match: RASTER brings tif and prb,
    // then VECTOR adds only shp. The groups keep that collected order, which is why the vector
    // group has prb before shp although shp was registered earlier.
    EXPECT_EQ(app.files.BuildFilter(1, true, {"RASTER", "VECTOR", "GCP"}),
              "Все Файлы (*.*)|*.*|"
              "ORV Файлы (*.tif;*.prb;*.shp)|*.tif;*.prb;*.shp|"
              "Файлы изображений (*.tif;*.prb)|*.tif;*.prb|"
              "Векторные Файлы (*.prb;*.shp)|*.prb;*.shp|"
              "GeoTIFF|*.tif|Probe|*.prb|Shape|*.shp|");
    // Groups without a matching format are left out, so only the entry for all files remains.
    EXPECT_EQ(app.files.BuildFilter(1, true, {"GCP"}), "Все Файлы (*.*)|*.*|");

    // The save dialog: the entry the user picks gives the format of that entry.
    const std::vector<std::string> classes = {"TEXT", "RASTER"};
    const std::string filter = app.files.BuildFilter(2, false, classes);
    EXPECT_EQ(filter, "Shape|*.shp|GeoTIFF|*.tif|TIF|*.TIF|");
    // The number is a position in the filter, the result an index in the registry: entry 0 is shp,
    // registered as 1, and entry 2 is TIF, registered as 3. This holds only while both functions
    // collect formats in the same order and the filter has no group entries in front.
    EXPECT_EQ(app.files.FindFormatByNumber(0, 2, classes), 1);
    EXPECT_EQ(app.files.FindFormatByNumber(1, 2, classes), 0);
    EXPECT_EQ(app.files.FindFormatByNumber(2, 2, classes), 3);
    EXPECT_EQ(app.files.FindFormatByNumber(3, 2, classes), -1);
    EXPECT_EQ(app.files.FindFormatByNumber(-1, 2, classes), -1);

    // Positions count pairs of text and pattern from 0, so shp is 0, tif 1 and TIF 2. A bare
    // extension and a whole pattern are both accepted.
    EXPECT_EQ(CFileManager::FilterPosition(filter, "tif"), 1);
    EXPECT_EQ(CFileManager::FilterPosition(filter, "*.TIF"), 2);
    EXPECT_EQ(CFileManager::FilterPosition(filter, "Tif"), -1);   // patterns compare exactly
    EXPECT_EQ(CFileManager::FilterPosition(filter, "png"), -1);
    EXPECT_EQ(CFileManager::FilterPosition("", "tif"), -1);
}

TEST(FileManager, TheReaderIsThePlugInThatAcceptsTheFile)
{
    QTemporaryDir dir;
    ServicesApp app;
    void* probe = app.LoadFormats(kManagerFixtures + "/fmt_probe.so");
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(app.files.GetFormatCount(), 2);
    EXPECT_EQ(app.files.GetFormat(0)->module, probe);
    EXPECT_EQ(app.files.GetFormat(1)->module, probe);

    const QString good = WriteManagedFile(dir, "a.prb", "PRB:RASTER");
    const QString upper = WriteManagedFile(dir, "b.PRB", "PRB:RASTER");
    const QString text = WriteManagedFile(dir, "t.prb", "hello");
    const QString bare = WriteManagedFile(dir, "prb", "PRB:RASTER");
    QDir(dir.path()).mkdir("folder.prb");
    struct Case {
        QString path;
        int valid;
    };
    // The upper-case extension still matches. The others fail for different reasons: wrong
    // contents, a name that is "prb" with no dot, a folder instead of a file, and a path where
    // nothing exists.
    const Case cases[] = {
        {good, 1}, {upper, 1}, {text, 0}, {bare, 0}, {dir.path() + "/folder.prb", 0}, {dir.path() + "/gone.prb", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app.files.IsFileValid(c.path.toUtf8().constData()), c.valid) << c.path.toStdString();
    EXPECT_EQ(app.files.GetModule(good.toUtf8().constData(), 0), probe);
    EXPECT_EQ(app.files.GetModule(good.toUtf8().constData(), 1), nullptr);
}

TEST(FileManager, AnOpenFileIsSharedAndClosedWhenTheLastReaderGoes)
{
    QTemporaryDir dir;
    ServicesApp app;
    void* probe = app.LoadFormats(kManagerFixtures + "/fmt_probe.so");
    auto opens = Entry<int (*)()>(probe, "fmt_probe_opens");
    auto closes = Entry<int (*)()>(probe, "fmt_probe_closes");
    // The counters live in the plug-in and may already have been raised by an earlier test in this
    // process, so only differences from these starting values are compared.
    const int opened = opens();
    const int closed = closes();
    const QByteArray path = WriteManagedFile(dir, "a.prb", "PRB:RASTER").toUtf8();

    // Open does not count its caller as a reader. Each user calls AddReader after it, and later
    // ReleaseReader followed by Close.
    CFileInfo* first = app.files.Open(path.constData());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetModule(), probe);
    EXPECT_EQ(first->GetFormatIndex(), 0);
    EXPECT_EQ(first->GetPath(), path.toStdString());
    EXPECT_EQ(first->GetSize(), 1);
    first->AddReader();
    CFileInfo* second = app.files.Open(path.constData());
    EXPECT_EQ(second, first);
    second->AddReader();
    EXPECT_EQ(opens() - opened, 1);
    EXPECT_EQ(app.files.GetLastOpenFormat(), 0);

    // Releasing only lowers the count; the closing is left to Close, which keeps the file while a
    // reader remains. Here the count drops from 2 to 1, so the plug-in must not have been asked to
    // close.
    first->ReleaseReader();
    app.files.Close(first);
    EXPECT_EQ(app.files.GetOpenFileCount(), 1);
    EXPECT_EQ(closes() - closed, 0);
    second->ReleaseReader();
    second->ReleaseReader();   // never below 0
    EXPECT_EQ(second->GetReaderCount(), 0);
    app.files.Close(second);
    EXPECT_EQ(app.files.GetOpenFileCount(), 0);
    EXPECT_EQ(closes() - closed, 1);

    // A file the plug-in refuses to open is not kept.
    const QByteArray failing = WriteManagedFile(dir, "f.prb", "PRBFAIL").toUtf8();
    EXPECT_EQ(app.files.Open(failing.constData()), nullptr);
    EXPECT_EQ(app.files.GetOpenFileCount(), 0);
    EXPECT_EQ(app.files.Open((dir.path() + "/t.txt").toUtf8().constData()), nullptr);
}

TEST(FileManager, AProbeLeavesTheObjectsButNoPlugInContext)
{
    QTemporaryDir dir;
    ServicesApp app;
    void* probe = app.LoadFormats(kManagerFixtures + "/fmt_probe.so");
    auto closes = Entry<int (*)()>(probe, "fmt_probe_closes");
    const int closed = closes();
    const QByteArray path = WriteManagedFile(dir, "a.prb", "PRB:VECTOR").toUtf8();

    COV_FileInfo info(&app);
    // The result is the reader's index in the registry, so 0 is a success here and -1 means that
    // no format took the file.
    EXPECT_EQ(app.files.GetFileInfo(path.constData(), &info), 0);
    ASSERT_EQ(info.GetSize(), 1);
    EXPECT_TRUE(Ckor_RegisterClass::IsClass(info.GetItem(0)->GetRegisterClass(), "VECTOR"));
    // The plug-in's state belonged to the probe's file, which is closed again.
    EXPECT_EQ(info.context, nullptr);
    EXPECT_EQ(closes() - closed, 1);
    EXPECT_EQ(app.files.GetOpenFileCount(), 0);

    EXPECT_EQ(app.files.GetFileInfo((dir.path() + "/none.prb").toUtf8().constData(), &info), -1);
    const QByteArray failing = WriteManagedFile(dir, "f.prb", "PRBFAIL").toUtf8();
    COV_FileInfo untouched(&app);
    EXPECT_EQ(app.files.GetFileInfo(failing.constData(), &untouched), 0);   // the reader, though it failed
    // The index alone does not tell that the file was described; the number of objects does.
    EXPECT_EQ(untouched.GetSize(), 0);
}

TEST(FileManager, PrepareAndReadCallThePlugInAndReportOne)
{
    ServicesApp app;
    // RTLD_LOCAL keeps this library's symbols out of the lookup for libraries loaded later, so
    // plug-ins can export entry points of the same name. It registers no format here: Prepare and
    // Read go by the module set in the description.
    void* test = dlopen((kManagerFixtures + "/fmt_test.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(test, nullptr);
    app.modules.push_back(test);
    void* probe = app.LoadFormats(kManagerFixtures + "/fmt_probe.so");
    auto reads = Entry<int (*)()>(test, "FmtTest_Reads");
    auto prepares = Entry<int (*)()>(test, "FmtTest_Prepares");
    auto failMode = Entry<void (*)(int)>(test, "FmtTest_SetFailMode");

    CFileInfo file(&app);
    file.SetModule(test);
    const int read = reads();
    const int prepared = prepares();
    // The plug-in's own answer does not reach the caller, not even a failure.
    failMode(1);
    // 1 says only that the entry point was found and called; the counters below confirm that the
    // calls arrived.
    EXPECT_EQ(app.files.Prepare(&file, 0), 1);
    EXPECT_EQ(app.files.Read(&file, 0, nullptr), 1);
    // The mode is kept inside the library, so it is switched off before anything else reads
    // through it.
    failMode(0);
    EXPECT_EQ(reads() - read, 1);
    EXPECT_EQ(prepares() - prepared, 1);

    // A plug-in without those entry points, and a description of no plug-in.
    CFileInfo other(&app);
    other.SetModule(probe);
    EXPECT_EQ(app.files.Prepare(&other, 0), 0);
    EXPECT_EQ(app.files.Read(&other, 0, nullptr), 0);
    COV_FileInfo plain(&app);
    EXPECT_EQ(app.files.Read(&plain, 0, nullptr), 0);
    // The cache follows the description's module back and forth.
    EXPECT_EQ(app.files.Read(&file, 0, nullptr), 1);
    // Exactly 2: the reads for the other two descriptions must not have gone to the entry point
    // found earlier for this module.
    EXPECT_EQ(reads() - read, 2);
}

TEST(FileManager, SaveTakesTheFirstFormatOfTheExtensionAndHonoursCancelledOptions)
{
    QTemporaryDir dir;
    ServicesApp app;
    Ckor_FileManager& files = app.files;
    files.RegisterFileFormat("jpg", "JPEG", 1, 1, 1, "RASTER");   // a format nobody binds first
    // The loading order matters. Both plug-ins serve tif and Save takes the first match, so
    // fmt_probe has to come first for its counters to see the calls.
    void* probe = app.LoadFormats(kManagerFixtures + "/fmt_probe.so");
    void* gdal = app.LoadFormats(kManagerFixtures + "/fmt_gdaltif.so");
    ASSERT_NE(gdal, nullptr);
    // The hand-made jpg is 0, the two formats of fmt_probe are 1 and 2, and that of fmt_gdaltif is
    // 3.
    ASSERT_EQ(app.files.GetFormatCount(), 4);
    EXPECT_EQ(app.files.GetFormat(0)->module, probe);   // bound with the first plug-in read
    EXPECT_EQ(app.files.GetFormat(3)->module, gdal);

    auto answers = Entry<void (*)(int, int)>(probe, "fmt_probe_set_answers");
    auto options = Entry<int (*)()>(probe, "fmt_probe_options");
    auto saves = Entry<int (*)()>(probe, "fmt_probe_saves");
    auto extra = Entry<int (*)()>(probe, "fmt_probe_last_extra");
    EXPECT_EQ(app.files.CanSave(probe, nullptr), 1);
    EXPECT_EQ(app.files.CanSave(gdal, nullptr), 0);
    EXPECT_EQ(app.files.Options(gdal, nullptr), 0);

    COV_FileInfo document(&app);
    // Its own address serves as a recognizable non-null value, so the check after the saves can
    // tell whether Save touched it.
    document.context = &document;
    const std::string out = (dir.path() + "/out.tif").toStdString();
    struct Case {
        int optionsAnswer;
        int saveAnswer;
        int ask;
        int result;
        int optionsAsked;
        int saved;
    };
    const Case cases[] = {
        {0, 2, 1, 0, 1, 0},   // cancelled: nothing written
        {1, 2, 1, 2, 1, 1},
        {0, 3, 0, 3, 0, 1},   // options not asked
        {1, 0, 1, 0, 1, 1},   // the plug-in failed
    };
    // Save hands back the plug-in's save answer, as 2 in the second row. In the first row the
    // options answer 0, so saving is skipped and the result is 0 although the plug-in would have
    // said 2. In the third row the same 0 does no harm because the options are never asked.
    for (const Case& c : cases) {
        answers(c.optionsAnswer, c.saveAnswer);
        const int asked = options();
        const int saved = saves();
        EXPECT_EQ(files.Save(&document, nullptr, out.c_str(), 12345, 77, c.ask), c.result);
        EXPECT_EQ(options() - asked, c.optionsAsked);
        EXPECT_EQ(saves() - saved, c.saved);
    }
    // The argument before the ask flag reaches the plug-in unchanged.
    EXPECT_EQ(extra(), 77);
    // The caller's description is not changed.
    EXPECT_EQ(document.context, &document);
    EXPECT_EQ(document.GetPath(), "");
    // No format with that extension: nothing happens.
    const int saved = saves();
    EXPECT_EQ(files.Save(&document, nullptr, (dir.path() + "/out.xyz").toUtf8().constData(), 0, 0, 1), 0);
    EXPECT_EQ(saves(), saved);
    // The answers stay in the loaded plug-in, so it is left neither cancelling nor failing.
    answers(1, 2);
}

TEST(FileManager, TiffFilesThroughGdalAgreeWithGdalinfo)
{
    QTemporaryDir dir;
    const QString rgb = dir.path() + "/rgb.tif";
    const QString grey = dir.path() + "/grey.tif";
    RunShell(QStringLiteral("gdal_create -of GTiff -outsize 37 23 -bands 3 -ot Byte -burn 7 '%1'").arg(rgb));
    // Cuts one band of 20 by 11 pixels out of the 37 by 23 picture with three bands. The two files
    // differ in every checked number, and neither is square, so swapped width and height would
    // show.
    RunShell(QStringLiteral("gdal_translate -q -of GTiff -b 1 -srcwin 5 2 20 11 '%1' '%2'").arg(rgb, grey));
    const QString text = WriteManagedFile(dir, "notes.tif", "this is text, not a picture\n");

    ServicesApp app;
    void* gdal = app.LoadFormats(kManagerFixtures + "/fmt_gdaltif.so");
    ASSERT_NE(gdal, nullptr);
    for (const QString& path : {rgb, grey}) {
        const QJsonObject info = QJsonDocument::fromJson(RunShell("gdalinfo -json '" + path + "'").toUtf8()).object();
        const QJsonArray size = info.value("size").toArray();
        // If the GDAL tools gave no output, the parsed object is empty and the test stops here
        // instead of comparing with missing values.
        ASSERT_EQ(size.size(), 2) << path.toStdString();
        COV_FileInfo described(&app);
        EXPECT_EQ(app.files.GetFileInfo(path.toUtf8().constData(), &described), 0);
        ASSERT_EQ(described.GetSize(), 1);
        auto* image = dynamic_cast<COV_ImageInfo*>(described.GetItem(0));
        // The cast gives null if the plug-in described the file with an object of another class.
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetWidth(0), size[0].toInt()) << path.toStdString();
        EXPECT_EQ(image->GetHeight(0), size[1].toInt()) << path.toStdString();
        EXPECT_EQ(image->GetBandCount(), info.value("bands").toArray().size()) << path.toStdString();
        // Describing a file must not leave it open, neither in the manager nor in GDAL.
        EXPECT_EQ(OpenDescriptors(path), 0);
    }

    // Two layers read from one file: one descriptor until the last reader has gone.
    const QByteArray path = rgb.toUtf8();
    CFileInfo* a = app.files.Open(path.constData());
    ASSERT_NE(a, nullptr);
    a->AddReader();
    CFileInfo* b = app.files.Open(path.constData());
    b->AddReader();
    EXPECT_EQ(OpenDescriptors(rgb), 1);
    a->ReleaseReader();
    app.files.Close(a);
    EXPECT_EQ(OpenDescriptors(rgb), 1);
    b->ReleaseReader();
    app.files.Close(b);
    EXPECT_EQ(OpenDescriptors(rgb), 0);

    // Text under a ".tif" name: GDAL cannot open it, so no plug-in reads it.
    auto isValid = Entry<int (*)(CKOR*, const char*)>(gdal, "OV_IsValid");
    // Asked directly and then through the manager: this is the only plug-in loaded, so its refusal
    // leaves the file without a reader.
    EXPECT_EQ(isValid(app.GetKor(), text.toUtf8().constData()), 0);
    EXPECT_EQ(app.files.IsFileValid(text.toUtf8().constData()), 0);
    EXPECT_EQ(app.files.Open(text.toUtf8().constData()), nullptr);
}

// The blocks the plug-in serves hold the file's pixels: a full block and the clipped one at the
// lower-right corner, every band, against the bytes the file was made from.
TEST(FileManager, TiffBlocksThroughGdalHoldTheFilesPixels)
{
    QTemporaryDir dir;
    const QString ppm = dir.path() + "/rgb.ppm";
    const QString tif = dir.path() + "/rgb.tif";
    const ov_test::PpmPicture picture = ov_test::WritePpm(ppm, 37, 23, 3);
    ASSERT_FALSE(picture.bytes.empty());
    RunShell(QStringLiteral("gdal_translate -q -of GTiff '%1' '%2'").arg(ppm, tif));

    ServicesApp app;
    void* gdal = app.LoadFormats(kManagerFixtures + "/fmt_gdaltif.so");
    ASSERT_NE(gdal, nullptr);
    CFileInfo* file = app.files.Open(tif.toUtf8().constData());
    ASSERT_NE(file, nullptr);
    file->AddReader();
    constexpr int kBlock = 16;
    std::vector<std::vector<uint8_t>> blocks(3, std::vector<uint8_t>(kBlock * kBlock, 0));
    // Bands are numbered from 0 here, as in the picture, while GDAL itself counts from 1. The
    // buffers point into the vectors of blocks, which must not be resized while the list is in
    // use.
    int32_t bands[3] = {0, 1, 2};
    void* buffers[3] = {blocks[0].data(), blocks[1].data(), blocks[2].data()};
    RE_BAND_LIST list{3, bands, buffers};
    // With blocks of 16, a picture of 37 by 23 has 3 columns and 2 rows. Block 2,1 starts at pixel
    // 32,16 and holds only 5 by 7 pixels of the picture.
    for (const auto& [column, row] : {std::pair{0, 0}, std::pair{2, 1}}) {
        RE_READ_REQUEST request{};
        request.column = column;
        request.row = row;
        request.blockWidth = kBlock;
        request.blockHeight = kBlock;
        request.bandList = &list;
        // Cleared each time, so that pixels left from the previous block cannot pass for the ones
        // just read.
        for (auto& block : blocks)
            std::fill(block.begin(), block.end(), 0);
        // This 1 only shows that the plug-in was called; whether it delivered is decided by
        // comparing the pixels.
        ASSERT_EQ(app.files.Read(file, 0, &request), 1) << column << "," << row;
        std::vector<uint8_t> sample;
        int wrong = 0;
        for (int b = 0; b < 3; ++b)
            for (int y = 0; y < kBlock && row * kBlock + y < picture.height; ++y)
                for (int x = 0; x < kBlock && column * kBlock + x < picture.width; ++x) {
                    // Rows lie kBlock bytes apart in the buffer, even in the clipped block.
                    const uint8_t got = blocks[b][y * kBlock + x];
                    sample.push_back(got);
                    wrong += got != picture.At(column * kBlock + x, row * kBlock + y, b);
                }
        ASSERT_TRUE(ov_test::LiveSample(sample)) << column << "," << row;
        EXPECT_EQ(wrong, 0) << column << "," << row;
    }
    // A block beyond the image is refused by the plug-in (the manager does not pass its answer on).
    auto read = Entry<OV_READ_PROC>(gdal, "OV_Read");
    RE_READ_REQUEST outside{};
    // Column 3 starts at pixel 48, beyond the width of 37; the row stays 0 from the initializer.
    outside.column = 3;
    outside.blockWidth = kBlock;
    outside.blockHeight = kBlock;
    outside.bandList = &list;
    EXPECT_EQ(read(file, 0, nullptr, nullptr, &outside), 0);
    file->ReleaseReader();
    app.files.Close(file);
}
