// A drag of the detail window's frame with "Перерисовка" on, over a 4000 x 3000 TGA document
// (ImageMagick's plasma, read through the TGA plug-in): each step moves the frame and waits
// until the detail window has been composed and painted again; beside as many
// QPainter::drawImage calls that draw the detail window's area from a QImage of the document
// into a surface of the detail window's size. The ratio is printed at the end (ours / anchor in
// time; below 1 is faster).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ServicesApp.h"
#include "controls/ChipTracker.h"
#include "core/Attributes.h"
#include "services/AppVariables.h"
#include "support/RateReporter.h"
#include "view/OrvView.h"
#include "view/ViewDoc.h"

namespace {

class DragFrame : public QMainWindow, public Ckor_MainFrame {
public:
    explicit DragFrame(Ckor_MainApp* app)
        : m_app(app)
        , m_mdi(new QMdiArea(this))
    {
        setCentralWidget(m_mdi);
        resize(1300, 900);
    }
    Ckor_MainApp* GetApp() override { return m_app; }
    Ckor_View* CreateDocumentWindow(Ckor_Document* document) override
    {
        auto* frame = new QMdiSubWindow;
        auto* view = new COrvView(m_app);
        frame->setWidget(view);
        m_mdi->addSubWindow(frame);
        frame->resize(640, 480);
        frame->show();
        view->SetDocument(document);
        return view;
    }

private:
    Ckor_MainApp* m_app;
    QMdiArea* m_mdi;
};

class DragApp : public ServicesApp {
public:
    DragApp()
        : window(this)
    {
        window.show();
        Ckor_AttributeValue* redraw = settings.Add("Детальный просмотр", "Перерисовка", OV_ATTR_INT, 0, 0);
        redraw->SetInt(1, 0);
    }
    Ckor_MainFrame* GetMainFrame() override { return &window; }
    Ckor_AppVariables* GetAppVariables() override { return &variables; }
    CViewDoc* document = nullptr;
    DragFrame window;
    Ckor_AppVariables variables;

protected:
    int GetDocumentCount() override { return document ? 1 : 0; }
    Ckor_Document* GetDocumentAt(int index) override { return index == 0 ? document : nullptr; }
};

struct DragScene {
    QTemporaryDir dir;
    std::unique_ptr<DragApp> app;
    COrvView* main = nullptr;
    COrvView* detail = nullptr;
    CChipTracker* tracker = nullptr;
    QImage picture;
    bool ready = false;

    DragScene()
    {
        const std::string path = dir.path().toStdString() + "/big.tga";
        if (std::system(("convert -size 4000x3000 plasma: " + path + " >/dev/null 2>&1").c_str()) != 0)
            return;
        // Qt reads no TGA without its image-format plug-ins: the anchor's picture comes from a
        // PNG of the same pixels.
        const std::string png = dir.path().toStdString() + "/big.png";
        if (std::system(("convert " + path + " " + png + " >/dev/null 2>&1").c_str()) != 0)
            return;
        picture = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
        app = std::make_unique<DragApp>();
        app->LoadFormats(std::string(OV_PLUGIN_LIB_DIR) + "/fmt_targa.so");
        app->document = new CViewDoc(app->GetKor());
        if (!app->document->OnOpenDocument(path.c_str()))
            return;
        main = dynamic_cast<COrvView*>(app->window.CreateDocumentWindow(app->document));
        main->SetZoom(0.25, 0);
        main->WaitIdle(10000);
        main->OnViewChip();
        detail = dynamic_cast<COrvView*>(main->GetViewChip());
        tracker = dynamic_cast<CChipTracker*>(main->GetChip());
        if (!detail || !tracker)
            return;
        detail->WaitIdle(10000);
        ready = !picture.isNull();
    }
};

// Made on first use and taken down by main() while the QApplication still lives: its windows
// cannot outlive it (a function-local static would be destroyed after main() returns).
std::unique_ptr<DragScene> g_scene;

DragScene& Scene()
{
    if (!g_scene)
        g_scene = std::make_unique<DragScene>();
    return *g_scene;
}

void BM_DetailDragStep(benchmark::State& state)
{
    DragScene& s = Scene();
    if (!s.ready) {
        state.SkipWithError("no TGA document (ImageMagick's convert or the TGA plug-in missing)");
        return;
    }
    const COV_Rect3DD start = s.tracker->GetArea();
    int i = 0;
    for (auto _ : state) {
        // Back and forth over 40 map units, so that the detail window scrolls every step.
        const double d = (i++ % 20) * 2.0;
        s.tracker->DragStep(CChipTracker::kHitMove, start, d, -d, false);
        s.detail->WaitIdle(10000);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DrawImageOfTheDetailArea(benchmark::State& state)
{
    DragScene& s = Scene();
    if (!s.ready) {
        state.SkipWithError("no TGA document");
        return;
    }
    ov::RECT client{};
    s.detail->GetClientRect(&client);
    QImage surface(client.right, client.bottom, QImage::Format_RGB32);
    const COV_Rect3DD a = s.tracker->GetArea();
    int i = 0;
    for (auto _ : state) {
        const double d = (i++ % 20) * 2.0;
        QPainter painter(&surface);
        painter.drawImage(QRectF(0, 0, client.right, client.bottom),
                          s.picture, QRectF(a.left + d, -a.top + d, a.right - a.left, a.top - a.bottom));
        painter.end();
        benchmark::DoNotOptimize(surface.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_DetailDragStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawImageOfTheDetailArea)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Pair("BM_DetailDragStep", "BM_DrawImageOfTheDetailArea");
    const double ours = reporter.Rate("BM_DetailDragStep");
    const double anchor = reporter.Rate("BM_DrawImageOfTheDetailArea");
    if (ours > 0 && anchor > 0)
        std::printf("detail drag steps per second %.1f, QPainter::drawImage %.1f: ratio (time) %.2f\n", ours, anchor,
                    anchor / ours);
    benchmark::Shutdown();
    g_scene.reset();
    return 0;
}
