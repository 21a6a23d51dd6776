#pragma once
// A view, a document and picture layers for the compositor's tests. A picture layer shows a
// window of a large straight-alpha picture: client pixel (x, y) is picture pixel
// (x + origin x, y + origin y), transparent outside the picture. It draws only the tile the
// view reports, counts its draws and can run a hook inside a draw.

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "FakeApp.h"
#include "context/Document.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/View.h"
#include "core/Attributes.h"
#include "display/MemoryDC.h"
#include "display/OverDraw.h"
#include "display/ViewCompositor.h"
#include "platform/Event.h"
#include "registry/ObjectInfo.h"

class TestView : public Ckor_View {
public:
    Ckor_Document* document = nullptr;
    int width = 600;
    int height = 300;
    double zoom = 1.0;
    tagOV_POINT64 origin{0, 0};
    ov::RECT update{};
    const CViewCompositor* compositor = nullptr;
    int printing = 0;
    COverDraw overlays;
    std::atomic<int> disables{0};
    std::atomic<int> enables{0};
    std::mutex originLock;
    // Stands for the view's paint-disable counter: a disabled view does not paint.
    std::mutex paintGate;

    TestView() { overlays.SetView(this); }
    Ckor_Document* GetDocument() override { return document; }
    void GetClientRect(ov::RECT* rect) override { *rect = ov::RECT{0, 0, width, height}; }
    double GetZoom() override { return zoom; }
    tagOV_POINT64 GetOrigin() override
    {
        std::lock_guard lock(originLock);
        return origin;
    }
    void SetOrigin(int64_t x, int64_t y)
    {
        std::lock_guard lock(originLock);
        origin = tagOV_POINT64{x, y};
    }
    // As a map view's: a thread drawing a layer's tile ahead of the composition has its own.
    ov::RECT* GetUpdateClientRect() override
    {
        ov::RECT* own = compositor ? compositor->ThreadUpdateRect() : nullptr;
        return own ? own : &update;
    }
    int IsPrinting() override { return printing; }
    int IsDrawCancel() override { return 0; }
    Ckor_OverDraw* GetOverDraw() override { return &overlays; }
    void DisablePaint(int) override
    {
        paintGate.lock();
        disables.fetch_add(1);
    }
    void EnablePaint() override
    {
        enables.fetch_add(1);
        paintGate.unlock();
    }
    // A whole-client paint as the view's paint routine runs it.
    int Paint(CViewCompositor& compositor, CDC* dc, const std::atomic<int>* cancel = nullptr,
              const ov::RECT* exposed = nullptr)
    {
        std::lock_guard lock(paintGate);
        update = exposed ? *exposed : ov::RECT{0, 0, width, height};
        return compositor.Paint(dc, this, cancel);
    }
};

class TestDocument : public Ckor_Document {
public:
    explicit TestDocument(Ckor_MainApp* app)
        : Ckor_Document(app)
        // No application for the list: its memory check would make the tests depend on how
        // much memory the machine has free.
        , layers(nullptr)
    {
        layers.SetDocument(this);
    }
    ~TestDocument() override = default;
    Ckor_Layers* GetLayers() override { return &layers; }
    Ckor_Layers layers;
};

struct PictureObject : Ckor_LayerObject {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new PictureObject); }
    static inline CRuntimeClass runtime{"PictureObject", &PictureObject::Make};

    const QImage* picture = nullptr;  // Format_ARGB32, straight alpha
    int alpha = 1;
    std::atomic<int> draws{0};
    std::function<void()> hook;

    int IsAlphaEnable() override { return alpha; }
    void Draw(Ckor_View* view, Ckor_MemoryDC* dc, void*) override
    {
        draws.fetch_add(1);
        if (hook)
            hook();
        if (!picture)
            return;
        const ov::RECT tile = *view->GetUpdateClientRect();
        const tagOV_POINT64 o = view->GetOrigin();
        const ov::BITMAPINFOHEADER& h = dc->GetBitmapInfo()->bmiHeader;
        for (int y = std::max(tile.top, 0); y <= std::min<int>(tile.bottom, h.biHeight - 1); ++y) {
            const int64_t py = y + o.y;
            if (py < 0 || py >= picture->height())
                continue;
            uint8_t* row = ov::DibRowFromTop(dc->GetBits(), h, y);
            const auto* src = reinterpret_cast<const uint8_t*>(picture->constScanLine(static_cast<int>(py)));
            // The tile's columns that fall on the picture, copied as one run.
            const int64_t x0 = std::max<int64_t>({tile.left, 0, -o.x});
            const int64_t x1 = std::min<int64_t>({tile.right, h.biWidth - 1, picture->width() - 1 - o.x});
            if (x0 <= x1)
                std::memcpy(row + x0 * 4, src + (x0 + o.x) * 4, static_cast<size_t>(x1 - x0 + 1) * 4);
        }
    }
};

// An application with the picture layer class registered, a document and a view on it.
struct CompositorScene {
    FakeApp app;
    TestDocument* document;
    TestView view;
    std::unique_ptr<CViewCompositor> compositor;

    explicit CompositorScene(uint32_t background = 0)
    {
        app.RegisterClassA("PICTURE", &PictureObject::runtime);
        document = new TestDocument(&app);
        view.document = document;
        compositor = std::make_unique<CViewCompositor>(app.GetKor());
        view.compositor = compositor.get();
        compositor->SetBackgroundColor(background);
        compositor->AttachScreenDC(nullptr);
    }
    ~CompositorScene()
    {
        compositor.reset();
        document->layers.RemoveAll(0);
        delete document;
    }
    PictureObject* AddLayer(const QImage* picture, int opacity = 100)
    {
        COV_ObjectInfo info(&app, "PICTURE", -1);
        const int index = document->layers.AddLayer(&info, 0);
        Ckor_Layer* layer = document->layers.GetLayer(index);
        layer->GetAttributes()->Item("Непрозрачность")->SetInt(opacity, 0);
        auto* object = static_cast<PictureObject*>(layer->GetObjectA());
        object->picture = picture;
        return object;
    }
    Ckor_Layer* Layer(int i) { return document->layers.GetLayer(i); }
};

// A window's device context that records the rectangles it was asked to present.
class RecordingWindowDC : public CDC {
public:
    void Present(const ov::RECT& rect) override
    {
        std::lock_guard lock(m_lock);
        presented.push_back(rect);
    }
    std::vector<ov::RECT> Take()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(presented, {});
    }

private:
    std::mutex m_lock;
    std::vector<ov::RECT> presented;
};
