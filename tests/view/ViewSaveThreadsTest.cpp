// Saves over a file that another document reads on demand while that document's map view draws
// it on its drawing worker: the other document's drawing stops before its layer takes its own
// pixels (a save that cannot stop it fails and changes nothing), and a file that a save replaced
// is read anew by later opens while the reading document keeps what it showed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "ViewFixture.h"
#include "context/KernelMessage.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/Raster.h"
#include "raster/RasterChif.h"

namespace {

// The view's application with the own format and a list of real documents for the save to walk.
// A main frame that runs a hook when a text reaches the message bar: the save announces there
// that it turns a layer read on demand into one that holds its pixels.
class HookFrame : public FakeFrame {
public:
    std::function<void(const std::string&)> hook;

protected:
    void SetPaneText(int pane, const std::string& text) override
    {
        FakeFrame::SetPaneText(pane, text);
        if (hook && !text.empty())
            hook(text);
    }
};

class SaveViewApp : public ViewApp {
public:
    SaveViewApp()
    {
        hooked.app = this;
        hooked.bar = true;
        LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_ord.so");
    }
    Ckor_MainFrame* GetMainFrame() override { return &hooked; }
    std::vector<Ckor_Document*> docs;
    HookFrame hooked;

protected:
    int GetDocumentCount() override { return static_cast<int>(docs.size()); }
    Ckor_Document* GetDocumentAt(int index) override { return docs[static_cast<size_t>(index)]; }
};

std::string Folder()
{
    static const std::string dir = MakeProcessTestDir(std::filesystem::current_path().string(), "view-save");
    return dir;
}

std::vector<char> Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An RGB raster layer in edit mode over the document, every pixel `value`.
Ckor_Raster* AddFilledRaster(SaveViewApp& app, Ckor_Document* doc, int64_t w, int64_t h, uint8_t value)
{
    COV_ImageInfo info(&app);
    info.Init(3, OV_PIXEL_UCHAR, -1, 0);
    info.SetImageSize(w, h);
    CGeoInfo* geo = info.InitGeoInfo();
    geo->pixelKind = OV_PIXEL_AREA;
    geo->pixelWidth = 1;
    geo->pixelHeight = 1;
    geo->upperLeftX = 0;
    geo->upperLeftY = 0;
    geo->CheckLowerRight(w, h);
    const int index = doc->GetLayers()->AddLayer(&info, 0);
    Ckor_Raster* raster = index >= 0 ? Ckor_Layer::GetRaster(doc->GetLayers()->GetLayer(index)) : nullptr;
    if (!raster)
        return nullptr;
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    for (uint32_t band = 0; band < 3; ++band) {
        const COV_Point64 blocks = raster->GetNumberBlocks(band, 0);
        for (int64_t r = 0; r < blocks.y; ++r)
            for (int64_t c = 0; c < blocks.x; ++c) {
                char* p = raster->Get_lpBlock(band, 0, c, r);
                if (p)
                    std::memset(p, value, static_cast<size_t>(bw * bh));
                raster->ReleaseLPBlock(band, 0, c, r);
            }
    }
    raster->UpdateImage(-1, false);
    return raster;
}

// Writes a file of one w x h RGB layer of `value`.
void MakeFile(SaveViewApp& app, const std::string& path, int64_t w, int64_t h, uint8_t value)
{
    CViewDoc* doc = MakeDocument(app, w, h);
    ASSERT_NE(AddFilledRaster(app, doc, w, h, value), nullptr);
    ASSERT_EQ(doc->Save(path.c_str(), 0), 1);
    CloseDocument(doc);
}

double Pixel(Ckor_Raster* raster, int band, int64_t x, int64_t y)
{
    alignas(16) unsigned char pixel[16] = {};
    if (!raster || !raster->GetPixel(static_cast<uint32_t>(band), 0, x, y, pixel, nullptr))
        return -1;
    return ov::PixelToDouble(pixel, static_cast<uint32_t>(raster->GetPixelType(band)));
}

// Adds the file to the document as a layer read on demand, as "layer from file" does.
Ckor_Raster* AddFileLayer(Ckor_Document* doc, const std::string& path, int* index)
{
    *index = doc->GetLayers()->AddLayer(path.c_str(), 0, 0, 0);
    return *index >= 0 ? Ckor_Layer::GetRaster(doc->GetLayers()->GetLayer(*index)) : nullptr;
}

std::vector<std::string> g_messages;

class MessageScope {
public:
    MessageScope() : m_old(ov::SetKernelMessageSink([](const std::string& t) { g_messages.push_back(t); }))
    {
        g_messages.clear();
    }
    ~MessageScope() { ov::SetKernelMessageSink(m_old); }

private:
    ov::KernelMessageSink m_old;
};

constexpr int64_t kWidth = 2000;
constexpr int64_t kHeight = 1500;

}  // namespace

// A edits x.ord and saves it in place while B's view draws B's layer read on demand from x.ord.
TEST(ViewSaveThreads, SavingInPlaceStopsTheReadingDocumentsDrawingFirst)
{
    SaveViewApp app;
    MessageScope messages;
    const std::string path = Folder() + "/x.ord";
    MakeFile(app, path, kWidth, kHeight, 100);
    auto* a = new CViewDoc(app.GetKor());
    ASSERT_EQ(a->OnOpenDocument(path.c_str()), 1);
    app.docs.push_back(a);
    CViewDoc* b = MakeDocument(app, kWidth, kHeight, 1, 0, 0, "B");
    app.docs.push_back(b);
    {
        COrvView view(&app);
        // Large enough that the worker is still reading blocks of the file when the save ends.
        view.resize(1600, 1200);
        view.show();
        // Qt's backing store is written by Qt's own threads, which the checker cannot see.
        view.setUpdatesEnabled(false);
        view.SetDocument(b);
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(round);
            int index = -1;
            Ckor_Raster* shown = AddFileLayer(b, path, &index);
            ASSERT_NE(shown, nullptr);
            ASSERT_FALSE(shown->IsModeEdit());
            view.SetZoom(round % 2 ? 1.0 : 0.5, 0);
            view.ScrollToPosition(static_cast<int>(round * 50), static_cast<int>(round * 30));
            view.RedrawView(nullptr, 1, -1);
            // Right before B's layer takes its pixels, B's view starts drawing it again: the
            // worker reads blocks of the file unless B's drawing was stopped first.
            app.hooked.hook = [&](const std::string& text) {
                if (text != "Перевод слоя в режим редактирования")
                    return;
                view.RedrawView(nullptr, 1, -1);
                for (int wait = 0; wait < 200 && COrvView::GetLiveWorkersAll() == 0; ++wait) {
                    QCoreApplication::processEvents();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            };
            // A changes a pixel and saves while B's worker reads blocks of the file.
            Ckor_Raster* own = Ckor_Layer::GetRaster(a->GetLayers()->GetLayer(0));
            ASSERT_NE(own, nullptr);
            char* block = own->Get_lpBlock(0, 0, 0, 0);
            ASSERT_NE(block, nullptr);
            block[0] = static_cast<char>(10 + round);
            own->ReleaseLPBlock(0, 0, 0, 0);
            a->SetModifiedFlag(1);
            const int result = a->OnFileSave();
            app.hooked.hook = nullptr;
            ASSERT_EQ(result, 1);
            // B's layer took the pixels it had, and draws on.
            EXPECT_TRUE(shown->IsModeEdit());
            EXPECT_EQ(Pixel(shown, 1, 1000, 700), 100);
            view.RedrawView(nullptr, 1, -1);
            ASSERT_TRUE(view.WaitIdle(20000));
            b->GetLayers()->RemoveLayer(index, 1, 0);
        }
        view.SetDocument(nullptr);
    }
    EXPECT_TRUE(g_messages.empty());
    app.docs.clear();
    CloseDocument(b);
    CloseDocument(a);
}

// When the reading document cannot be locked, the save fails with a message and nothing changed:
// the file, the reading layer and the saving document's mark stay as they were.
TEST(ViewSaveThreads, AReadingDocumentThatCannotBeLockedFailsTheSave)
{
    SaveViewApp app;
    MessageScope messages;
    const std::string path = Folder() + "/busy.ord";
    MakeFile(app, path, 300, 200, 100);
    const std::vector<char> before = Bytes(path);
    auto* a = new CViewDoc(app.GetKor());
    ASSERT_EQ(a->OnOpenDocument(path.c_str()), 1);
    app.docs.push_back(a);
    CViewDoc* b = MakeDocument(app, 300, 200, 1, 0, 0, "B");
    app.docs.push_back(b);
    int index = -1;
    Ckor_Raster* shown = AddFileLayer(b, path, &index);
    ASSERT_NE(shown, nullptr);
    // B is in use by another operation.
    ASSERT_EQ(b->LockDocument(2, nullptr, 0, 0), 1);
    a->SetModifiedFlag(1);
    EXPECT_EQ(a->OnFileSave(), 0);
    EXPECT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(Bytes(path), before);
    EXPECT_FALSE(shown->IsModeEdit());
    EXPECT_EQ(a->IsModified(), 1);
    b->UnlockDocument(2, nullptr, 0);
    // Once B is free, the same save goes through.
    EXPECT_EQ(a->OnFileSave(), 1);
    EXPECT_TRUE(shown->IsModeEdit());
    app.docs.clear();
    CloseDocument(b);
    CloseDocument(a);
}

// B reads target.ord (194) on demand and draws it; A saves a new picture (222) as target.ord.
// Opening target.ord again shows the new file; B keeps showing what it read.
TEST(ViewSaveThreads, SaveOverAFileAnotherDocumentReadsLeavesTheNewFileToLaterOpens)
{
    SaveViewApp app;
    MessageScope messages;
    const std::string target = Folder() + "/target.ord";
    MakeFile(app, target, 400, 300, 194);
    CViewDoc* b = MakeDocument(app, 400, 300, 1, 0, 0, "B");
    app.docs.push_back(b);
    int index = -1;
    Ckor_Raster* shown = AddFileLayer(b, target, &index);
    ASSERT_NE(shown, nullptr);
    CViewDoc* a = MakeDocument(app, 400, 300, 1, 0, 0, "A");
    app.docs.push_back(a);
    ASSERT_NE(AddFilledRaster(app, a, 400, 300, 222), nullptr);
    {
        COrvView view(&app);
        view.resize(320, 200);
        view.show();
        view.setUpdatesEnabled(false);
        view.SetDocument(b);
        view.RedrawView(nullptr, 1, -1);
        ASSERT_EQ(a->Save(target.c_str(), 0), 1);
        view.RedrawView(nullptr, 1, -1);
        ASSERT_TRUE(view.WaitIdle(20000));
        view.SetDocument(nullptr);
    }
    EXPECT_EQ(Pixel(shown, 0, 50, 60), 194);

    auto* c = new CViewDoc(app.GetKor());
    ASSERT_EQ(c->OnOpenDocument(target.c_str()), 1);
    app.docs.push_back(c);
    EXPECT_EQ(Pixel(Ckor_Layer::GetRaster(c->GetLayers()->GetLayer(0)), 0, 50, 60), 222);
    // A new layer from the path reads the new file too.
    int again = -1;
    EXPECT_EQ(Pixel(AddFileLayer(b, target, &again), 0, 50, 60), 222);
    EXPECT_TRUE(g_messages.empty());
    app.docs.clear();
    CloseDocument(c);
    CloseDocument(a);
    CloseDocument(b);
}
