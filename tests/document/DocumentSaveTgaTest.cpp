// Saving a document opened from a real TGA file through the TGA plug-in: an in-place save
// writes the "~fn" name and renames it over the file, never truncating the file that the
// document still reads; failed, cancelled and refused saves leave every existing target as it
// was and no temporary behind, whether the target is the document's own file or another one.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ServicesApp.h"
#include "TestFiles.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "document/OrvDoc.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "RequirePeers.h"

namespace fs = std::filesystem;

namespace {

const std::string kPlugins = OV_PLUGIN_LIB_DIR;
const std::string kTgaFixtures = OV_FIXTURE_LIB_DIR;

QApplication& Gui()
{
    static int argc = 1;
    static char name[] = "test_document";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return *app;
}

// The program's side as the tests play it: the save dialog answers what the test set.
class TgaDoc : public COrvDoc {
public:
    using COrvDoc::COrvDoc;
    std::string chosen;

protected:
    int AskSavePath(const std::string&, const std::string&, int initialFilter, std::string* path, int* filter) override
    {
        if (chosen.empty())
            return 0;
        *path = chosen;
        *filter = initialFilter;
        return 1;
    }
    int Ask(const std::string&, int) override { return 1; }
    void FrameworkClose() override {}
};

std::string ReadWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Output(const std::string& command)
{
    std::string all;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0)
            all.append(buffer, n);
        ::pclose(p);
    }
    return all;
}

// The "Checksum=" lines of gdalinfo.
std::string Checksums(const std::string& path)
{
    std::istringstream lines(Output("gdalinfo -checksum '" + path + "' 2>/dev/null"));
    std::string line, sums;
    while (std::getline(lines, line))
        if (line.find("Checksum=") != std::string::npos)
            sums += line + "\n";
    return sums;
}

std::vector<std::string> Temporaries(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("~fn", 0) == 0 || name.find(".part~") != std::string::npos)
            found.push_back(name);
    }
    return found;
}

class DocumentSaveTga : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool("convert") || !HaveTool("gdalinfo"))
            OV_PEER_MISSING() << "ImageMagick or gdal-bin missing";
        Gui();
        targa = app.LoadFormats(kPlugins + "/fmt_targa.so");
        probe = app.LoadFormats(kTgaFixtures + "/fmt_probe.so");
        ASSERT_NE(targa, nullptr);
        ASSERT_NE(probe, nullptr);
        setAnswers = reinterpret_cast<void (*)(int, int)>(dlsym(probe, "fmt_probe_set_answers"));
        setWrite = reinterpret_cast<void (*)(int, int, int)>(dlsym(probe, "fmt_probe_set_write"));
        ASSERT_NE(setAnswers, nullptr);
        ASSERT_NE(setWrite, nullptr);
        setWrite(1, 1, 0);
        setAnswers(1, 2);
        app.settings.Add("Общие", "Временный каталог", OV_ATTR_STRING, 256, 0)
            ->SetData(fs::temp_directory_path().c_str(), fs::temp_directory_path().string().size() + 1, 0);
        // A traced child of the in-place test works in the folder its parent names.
        const char* helper = std::getenv("OV_TGA_INPLACE_HELPER");
        folder = helper ? fs::path(helper)
                        : fs::path(MakeProcessTestDir(OV_TEST_BINARY_DIR, "tga_save")) /
                              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder);
        source = (folder / "rgb.tga").string();
        ASSERT_TRUE(RunCommand("convert -size 64x48 gradient:red-blue '" + source + "'"));
        kor = std::make_unique<CKOR>(&app, &app.frame);
        document = std::make_unique<TgaDoc>(kor.get());
        app.open.push_back(document.get());
        ASSERT_EQ(document->OnOpenDocument(source.c_str()), 1);
        ASSERT_EQ(document->GetLayers()->GetNumberLayers(), 1);
        document->SetPathName(source, false);
    }
    void TearDown() override
    {
        if (setWrite)
            setWrite(0, 1, 0);
        if (setAnswers)
            setAnswers(1, 2);
        app.open.clear();
        document.reset();
    }

    class App : public ServicesApp {
    public:
        std::vector<Ckor_Document*> open;

    protected:
        int GetDocumentCount() override { return static_cast<int>(open.size()); }
        Ckor_Document* GetDocumentAt(int index) override { return open[static_cast<size_t>(index)]; }
    };

    App app;
    void* targa = nullptr;
    void* probe = nullptr;
    void (*setAnswers)(int, int) = nullptr;
    void (*setWrite)(int, int, int) = nullptr;
    fs::path folder;
    std::string source;
    std::unique_ptr<CKOR> kor;
    std::unique_ptr<TgaDoc> document;
};

// An in-place save without edits leaves the pixels as they were (gdalinfo's checksums) and no
// temporary; the layer that read the old file has taken its pixels before the rename.
TEST_F(DocumentSaveTga, InPlaceSaveKeepsThePixels)
{
    const std::string before = Checksums(source);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(document->DoSave(source, -1, 0, 0), 1);
    EXPECT_EQ(Checksums(source), before);
    EXPECT_TRUE(Temporaries(folder).empty());
    EXPECT_EQ(document->IsModified(), 0);
    Ckor_Raster* raster = Ckor_Layer::GetRaster(document->GetLayers()->GetLayer(0));
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->IsModeEdit(), 1);
    // Saved again from the pixels it now holds.
    ASSERT_EQ(document->DoSave(source, -1, 0, 0), 1);
    EXPECT_EQ(Checksums(source), before);
}

// The in-place save as strace sees it, run in a child process of this test binary: the file
// is written under "~fnrgb.tga" and renamed over rgb.tga, which is never opened with O_TRUNC.
TEST_F(DocumentSaveTga, InPlaceSaveNeverTruncatesTheFile)
{
    if (std::getenv("OV_TGA_INPLACE_HELPER")) {
        // The child: the save, then out (before the leak check, which cannot run traced).
        ::_exit(document->DoSave(source, -1, 0, 0) == 1 ? 0 : 3);
    }
    if (!HaveTool("strace"))
        OV_PEER_MISSING() << "strace missing";
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    const std::string log = (folder / "strace.log").string();
    const std::string filter = "DocumentSaveTga.InPlaceSaveNeverTruncatesTheFile";
    const fs::path child = folder / "child";
    const bool ran = RunCommand("OV_TGA_INPLACE_HELPER='" + child.string() + "' strace -f -qq -e trace=%file -o '" + log +
                                "' '" + std::string(self) + "' --gtest_filter=" + filter + " >/dev/null 2>&1");
    const std::string trace = ReadWholeFile(log);
    if (trace.empty())
        GTEST_SKIP() << "strace cannot trace here";
    EXPECT_TRUE(ran) << "the traced save failed";
    std::istringstream lines(trace);
    std::string line;
    bool temporaryWritten = false, renamed = false, truncated = false;
    const std::string target = (child / "rgb.tga").string();
    const std::string temporary = (child / "~fnrgb.tga").string();
    // ImageMagick's convert, which made the fixture, created rgb.tga with O_TRUNC: its lines
    // (by process id) do not count.
    std::vector<std::string> tools;
    const auto pidOf = [](const std::string& l) { return l.substr(0, l.find(' ')); };
    while (std::getline(lines, line)) {
        if (line.find("execve(") != std::string::npos && line.find("convert\"") != std::string::npos)
            tools.push_back(pidOf(line));
        if (std::find(tools.begin(), tools.end(), pidOf(line)) != tools.end())
            continue;
        if (line.find("~fnrgb.tga") != std::string::npos && line.find("O_CREAT") != std::string::npos)
            temporaryWritten = true;
        if (line.find("rename") != std::string::npos && line.find("\"" + temporary + "\"") != std::string::npos &&
            line.find("\"" + target + "\"") != std::string::npos)
            renamed = true;
        if (line.find("\"" + target + "\"") != std::string::npos && line.find("O_TRUNC") != std::string::npos &&
            line.find("open") != std::string::npos)
            truncated = true;
    }
    EXPECT_TRUE(temporaryWritten) << trace.substr(0, 4000);
    EXPECT_TRUE(renamed);
    EXPECT_FALSE(truncated);
    EXPECT_TRUE(Temporaries(child).empty());
}

// Raster undo through GDAL: 500 rectangle fills of a 3000 x 2000 TGA, all undone, then saved
// with the document's Save as out.tga: gdalinfo's checksums are those of the file it came from,
// and the snapshot memory holds little more than the rectangles' own records.
TEST_F(DocumentSaveTga, UndoneFillsSaveTheOriginalPixels)
{
    const std::string big = (folder / "big.tga").string();
    ASSERT_TRUE(RunCommand("convert -size 3000x2000 gradient:red-blue '" + big + "'"));
    TgaDoc bigDocument(kor.get());
    app.open.push_back(&bigDocument);
    ASSERT_EQ(bigDocument.OnOpenDocument(big.c_str()), 1);
    Ckor_Raster* raster = Ckor_Layer::GetRaster(bigDocument.GetLayers()->GetLayer(0));
    ASSERT_NE(raster, nullptr);
    if (!raster->IsModeEdit()) {
        ASSERT_EQ(raster->RasterToEditMode(false, false), 1);
    }
    CHistory& history = bigDocument.History();
    history.SetMaxSize(1000);
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    int64_t records = 0;
    for (int i = 0; i < 500; ++i) {
        const int64_t x = (i * 379) % 2900;
        const int64_t y = (i * 211) % 1900;
        COV_Rect64 rect(x, y, x + 8 + (i % 9) * 11, y + 6 + (i % 7) * 13);
        ASSERT_GE(history.AddItem("fill", OV_HISTORY_CHANGED, 0, static_cast<COV_Object*>(static_cast<CRasterChif*>(raster)),
                                  0, &rect, nullptr, 0),
                  0);
        auto* item = static_cast<CHistoryItem*>(history.GetItem(history.GetCurSel()));
        ASSERT_EQ(item->GetActionCount(), 1);
        records += item->GetAction(0)->GetBeforeSize();
        for (uint32_t band = 0; band < 3; ++band)
            for (int64_t row = rect.top / bh; row <= (rect.bottom - 1) / bh; ++row)
                for (int64_t col = rect.left / bw; col <= (rect.right - 1) / bw; ++col) {
                    char* p = raster->Get_lpBlock(band, 0, col, row);
                    for (int64_t py = 0; p && py < bh; ++py)
                        for (int64_t px = 0; px < bw; ++px) {
                            const int64_t gx = col * bw + px, gy = row * bh + py;
                            if (gx >= rect.left && gx < rect.right && gy >= rect.top && gy < rect.bottom)
                                p[py * bw + px] = static_cast<char>(i * 7 + band);
                        }
                    raster->ReleaseLPBlock(band, 0, col, row);
                }
    }
    EXPECT_LE(history.GetTop(), records + records / 10);
    // The last fill is in the raster until it is undone.
    uint8_t filled = 0, after = 0;
    const int64_t lx = (499 * 379) % 2900, ly = (499 * 211) % 1900;
    raster->GetPixel(1, 0, lx, ly, &filled, nullptr);
    EXPECT_EQ(filled, static_cast<uint8_t>(499 * 7 + 1));
    ASSERT_EQ(history.SetCurSel(0, 0), 1);
    raster->GetPixel(1, 0, lx, ly, &after, nullptr);
    EXPECT_NE(after, filled);
    const std::string out = (folder / "out.tga").string();
    ASSERT_EQ(bigDocument.Save(out.c_str(), 0), 1);
    EXPECT_EQ(Checksums(out), Checksums(big));
    EXPECT_FALSE(Checksums(out).empty());
    history.RemoveAllItems(0);
    app.open.pop_back();
}

// Answers the next options dialog with Cancel.
void CancelOptions()
{
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
        else
            ADD_FAILURE() << "no options dialog";
    });
}

// A table of saves that fail or are refused, each for the document's own rgb.tga and for
// another existing file chosen in Save As: the existing target keeps its bytes and no "~fn*"
// or "*.part~" file is left.
TEST_F(DocumentSaveTga, FailedSavesKeepEveryTarget)
{
    enum How { kCancelledWriter, kWriterAnswersOne, kOptionsCancelled, kUnknownExtension };
    const struct {
        const char* name;
        How how;
        const char* extension;  // of the other target
    } cases[] = {
        {"TGA writer cancelled (answer 0)", kCancelledWriter, "tga"},
        {"writer answers 1", kWriterAnswersOne, "prb"},
        {"options dialog cancelled", kOptionsCancelled, "tga"},
        {"unknown extension", kUnknownExtension, "xyz"},
    };
    for (const auto& c : cases) {
        for (const bool own : {true, false}) {
            // The document's own file is a TGA file: the probe's and the unknown extension's
            // cases concern other files only.
            if (own && std::string(c.extension) != "tga")
                continue;
            SCOPED_TRACE(std::string(c.name) + (own ? ", own rgb.tga" : ", Save As over another file"));
            const std::string target = own ? source : (folder / (std::string("other.") + c.extension)).string();
            if (!own)
                WriteBytes(target, {'O', 'L', 'D'});
            const std::string kept = ReadWholeFile(target);
            setAnswers(1, c.how == kWriterAnswersOne ? 1 : 2);
            app.frame.cancelAt = c.how == kCancelledWriter ? app.frame.checks + 1 : 0;
            int result = 0;
            if (c.how == kOptionsCancelled)
                CancelOptions();
            if (own) {
                result = document->DoSave(target, -1, c.how == kOptionsCancelled ? 1 : 0, 0);
            } else {
                document->chosen = target;
                std::string where;
                if (c.how != kOptionsCancelled && std::string(c.extension) == "tga") {
                    // Save As asks the options: accept them unchanged.
                    QTimer::singleShot(0, [] {
                        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                            dialog->accept();
                    });
                }
                result = document->SaveAs(where);
            }
            app.frame.cancelAt = 0;
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ReadWholeFile(target), kept);
            EXPECT_TRUE(Temporaries(folder).empty());
            EXPECT_EQ(document->GetPathName(), source);
        }
    }
    // The unknown extension's case ran without a dialog; flush a pending answer.
    QCoreApplication::processEvents();
}

}  // namespace

namespace {

// A merged or rasterised layer outlives the document member that made it: it keeps the
// application's own context, which its attribute callback reads on every change.
TEST(MergedLayerContext, IsTheApplications)
{
    ServicesApp app;
    CKOR kor(&app, &app.frame);
    TgaDoc document(&kor);
    document.OnNewDocument();
    COV_ImageInfo info(&app);
    info.Init(3, OV_PIXEL_UCHAR, OV_COLOR_RGB, 0);
    info.SetImageSize(8, 6);
    CGeoInfo* geo = info.InitGeoInfo();
    geo->pixelWidth = geo->pixelHeight = 1;
    geo->upperLeftX = 0.5;
    geo->upperLeftY = 5.5;
    geo->CheckLowerRight(8, 6);
    ASSERT_EQ(document.GetLayers()->AddLayer(&info, 0), 0);
    ASSERT_EQ(document.GetLayers()->AddLayer(&info, 0), 1);
    int both[2] = {0, 1};
    Ckor_Layer* merged = document.MergeLayers(2, both, 0, "RASTER");
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetKor(), app.GetKor());
    const int index = document.GetLayers()->AddLayer(merged, 0);
    ASSERT_EQ(index, 2);
    // The name change runs the layer's callback with notification.
    document.GetLayers()->GetLayer(index)->SetName("Объединенный", 1);
    EXPECT_EQ(document.GetLayers()->GetLayer(index)->GetLayerName(), "Объединенный");
    document.GetLayers()->RemoveAll(0);
}

}  // namespace
