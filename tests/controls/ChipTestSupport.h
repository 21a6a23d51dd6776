#pragma once
// What the detail-window tests share: an application whose main frame is a main window with an
// MDI area that makes real map views for documents, documents that paint one grey, the detail
// settings as items of the settings tree, and a scripted drag (the drag runs its own loop, so
// the moves and the release are queued before the press).

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "controls/ChipTracker.h"
#include "core/Attributes.h"
#include "display/MemoryDC.h"
#include "geo/GeoInfo.h"
#include "registry/ObjectInfo.h"
#include "services/AppVariables.h"
#include "view/OrvView.h"
#include "view/ViewDoc.h"

namespace chip_test {

// A layer that paints every pixel of every tile in one colour (grey 128 by default).
struct FlatObject : Ckor_LayerObject {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new FlatObject); }
    static inline CRuntimeClass runtime{"ChipFlatObject", &FlatObject::Make};
    static inline std::atomic<uint32_t> colour{0x808080};
    int IsAlphaEnable() override { return 1; }
    void Draw(Ckor_View* view, Ckor_MemoryDC* dc, void*) override
    {
        const ov::RECT tile = *view->GetUpdateClientRect();
        const ov::BITMAPINFOHEADER& h = dc->GetBitmapInfo()->bmiHeader;
        const uint32_t c = colour.load();
        for (int y = std::max(tile.top, 0); y <= std::min<int>(tile.bottom, h.biHeight - 1); ++y) {
            uint8_t* row = ov::DibRowFromTop(dc->GetBits(), h, y);
            for (int x = std::max(tile.left, 0); x <= std::min<int>(tile.right, h.biWidth - 1); ++x) {
                uint8_t* p = row + x * 4;
                p[0] = (c >> 16) & 0xFF;
                p[1] = (c >> 8) & 0xFF;
                p[2] = c & 0xFF;
                p[3] = 255;
            }
        }
    }
};

// A layer whose every pixel tells where it lies in the view's scrolled surface, so that a
// picture moved by a scroll shows where it went wrong.
struct PatternObject : Ckor_LayerObject {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new PatternObject); }
    static inline CRuntimeClass runtime{"ChipPatternObject", &PatternObject::Make};
    int IsAlphaEnable() override { return 1; }
    void Draw(Ckor_View* view, Ckor_MemoryDC* dc, void*) override
    {
        const ov::RECT tile = *view->GetUpdateClientRect();
        const tagOV_POINT64 origin = view->GetOrigin();
        const ov::BITMAPINFOHEADER& h = dc->GetBitmapInfo()->bmiHeader;
        for (int y = std::max(tile.top, 0); y <= std::min<int>(tile.bottom, h.biHeight - 1); ++y) {
            uint8_t* row = ov::DibRowFromTop(dc->GetBits(), h, y);
            const int64_t sy = origin.y + y;
            for (int x = std::max(tile.left, 0); x <= std::min<int>(tile.right, h.biWidth - 1); ++x) {
                const int64_t sx = origin.x + x;
                uint8_t* p = row + x * 4;
                p[0] = static_cast<uint8_t>(sx * 7 + sy);
                p[1] = static_cast<uint8_t>(sy * 5);
                p[2] = static_cast<uint8_t>((sx ^ sy) * 3);
                p[3] = 255;
            }
        }
    }
};

// The main frame: each new document window is a child frame of the MDI area with a map view.
class ChipFrame : public QMainWindow, public Ckor_MainFrame {
public:
    explicit ChipFrame(Ckor_MainApp* app)
        : mdi(new QMdiArea(this))
        , m_app(app)
    {
        setCentralWidget(mdi);
        resize(1000, 760);
    }
    Ckor_MainApp* GetApp() override { return m_app; }
    Ckor_View* CreateDocumentWindow(Ckor_Document* document) override
    {
        auto* frame = new QMdiSubWindow;
        auto* view = new COrvView(m_app);
        frame->setWidget(view);
        frame->setAttribute(Qt::WA_DeleteOnClose, false);
        mdi->addSubWindow(frame);
        frame->resize(480, 360);
        frame->show();
        view->SetDocument(document);
        ++windows;
        return view;
    }
    void OnCommand(unsigned int id) override { commands.push_back(id); }

    QMdiArea* mdi;
    int windows = 0;
    std::vector<unsigned int> commands;

private:
    Ckor_MainApp* m_app;
};

class ChipApp : public ServicesApp {
public:
    ChipApp()
    {
        controls_test::App();
        {
            ov::ResourceModuleScope scope(ov::ProgramResources());
            frameWindow = std::make_unique<ChipFrame>(this);
        }
        frameWindow->show();
        RegisterClassA("CHIPFLAT", &FlatObject::runtime);
        RegisterClassA("CHIPPATTERN", &PatternObject::runtime);
        SetSetting("Цвет рамки", 0xFFFFFF);
        SetSetting("Толщина рамки", 1);
        SetSetting("Ширина окна", 500);
        SetSetting("Высота окна", 500);
        SetSetting("Автоперемещение", 1);
        SetSetting("Перерисовка", 0);
    }
    ~ChipApp() override
    {
        while (!docs.empty())
            Close(docs.back());
        frameWindow.reset();
    }
    Ckor_MainFrame* GetMainFrame() override { return frameWindow.get(); }
    Ckor_AppVariables* GetAppVariables() override { return &variables; }

    // The item as the settings file may hold it: the raw value, whatever its range.
    void SetSetting(const char* key, int value)
    {
        Ckor_AttributeValue* item = settings.Item("Детальный просмотр", key);
        if (!item)
            item = settings.Add("Детальный просмотр", key, OV_ATTR_INT, 0, 0);
        item->SetInt(value, 0);
    }

    // A document of w x h pixels of size 1 (upper-left pixel centre at 0, 0), one flat layer
    // (or one of the class given).
    CViewDoc* NewDocument(int64_t w, int64_t h, const char* layerClass = "CHIPFLAT")
    {
        auto* doc = new CViewDoc(GetKor());
        doc->OnNewDocument();
        doc->SetTitle("chip", 0);
        doc->GetInfo()->SetAutoSize(0);
        doc->GetInfo()->SetSize(w, h);
        CGeoInfo* geo = doc->GetDocGeoInfo();
        geo->pixelKind = OV_PIXEL_AREA;
        geo->pixelWidth = 1;
        geo->pixelHeight = 1;
        geo->upperLeftX = 0;
        geo->upperLeftY = 0;
        geo->lowerRightX = static_cast<double>(w - 1);
        geo->lowerRightY = -static_cast<double>(h - 1);
        COV_ObjectInfo info(this, layerClass, -1);
        doc->GetLayers()->AddLayer(&info, 0);
        docs.push_back(doc);
        return doc;
    }
    COrvView* NewWindow(CViewDoc* doc) { return dynamic_cast<COrvView*>(frameWindow->CreateDocumentWindow(doc)); }
    // Closes a document window as the program does: the view leaves its document, then goes.
    static void CloseWindow(COrvView* view)
    {
        QWidget* frame = view->parentWidget();
        while (frame && !qobject_cast<QMdiSubWindow*>(frame))
            frame = frame->parentWidget();
        view->SetDocument(nullptr);
        if (frame)
            delete frame;
        else
            delete view;
    }
    void Close(CViewDoc* doc)
    {
        for (COrvView* v : ov::DocumentViews(doc))
            CloseWindow(v);
        // No longer an open document once its windows are gone.
        docs.erase(std::remove(docs.begin(), docs.end(), doc), docs.end());
        doc->GetLayers()->RemoveAll(0);
        doc->CloseDocument();
    }
    // "DefaultFunction" in the registry, checked or not.
    int RegisterDefaultTool(bool checked)
    {
        OV_FUNCTION_IDENTIFY r = MakeRecord("DefaultFunction", OV_BEHAVIOUR_TOOL, checked ? 5u : 4u);
        functions->RegisterFunction(nullptr, &r, 0);
        return functions->GetFuncIndexByName("DefaultFunction");
    }

    std::unique_ptr<ChipFrame> frameWindow;
    Ckor_AppVariables variables;
    std::vector<CViewDoc*> docs;

protected:
    int GetDocumentCount() override { return static_cast<int>(docs.size()); }
    Ckor_Document* GetDocumentAt(int index) override
    {
        return index >= 0 && index < GetDocumentCount() ? docs[static_cast<size_t>(index)] : nullptr;
    }
};

inline CChipTracker* TrackerOf(COrvView* view)
{
    return view ? dynamic_cast<CChipTracker*>(view->GetChip()) : nullptr;
}

inline void Settle(std::initializer_list<COrvView*> views)
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        for (COrvView* v : views)
            v->WaitIdle(3000);
    }
}

// One step of a scripted drag: a move to a point, or the end (left release, Esc, right press),
// with a check run once the step has been handled (not for the step that ends the drag).
struct DragStep {
    enum Kind { Move, Release, Escape, RightPress } kind;
    QPoint at;
    std::function<void()> check;
};

// Presses the tracker's frame at `press` and plays the steps from inside the drag's loop.
inline int PlayDrag(CChipTracker* tracker, QPoint press, std::vector<DragStep> steps)
{
    QWidget* viewport = tracker->GetView()->viewport();
    auto script = std::make_shared<std::vector<DragStep>>(std::move(steps));
    auto index = std::make_shared<size_t>(0);
    auto next = std::make_shared<std::function<void()>>();
    *next = [viewport, script, index, next] {
        if (*index > 0 && (*script)[*index - 1].check)
            (*script)[*index - 1].check();
        if (*index >= script->size())
            return;
        const DragStep step = (*script)[(*index)++];
        switch (step.kind) {
        case DragStep::Move: QTest::mouseMove(viewport, step.at); break;
        case DragStep::Release: QTest::mouseRelease(viewport, Qt::LeftButton, {}, step.at); break;
        case DragStep::Escape: QTest::keyClick(viewport, Qt::Key_Escape); break;
        case DragStep::RightPress: QTest::mousePress(viewport, Qt::RightButton, {}, step.at); break;
        }
        // Checks and the next step run after the queued step was applied.
        QTimer::singleShot(5, viewport, [next] {
            if (*next)
                (*next)();
        });
    };
    QTimer::singleShot(0, viewport, [next] {
        if (*next)
            (*next)();
    });
    const int hit = tracker->Press(press.x(), press.y());
    // The step that ended the drag has no check of its own: the caller checks after the return.
    script->back().check = nullptr;
    *next = nullptr;
    return hit;
}

}  // namespace chip_test
