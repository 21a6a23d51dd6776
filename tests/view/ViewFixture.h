#pragma once
// An offscreen application, documents of a given size and pixel size shown in real map views,
// and a layer that paints each document pixel by its quadrant, for the view's tests.

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "ServicesApp.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "display/MemoryDC.h"
#include "geo/GeoInfo.h"
#include "registry/ObjectInfo.h"
#include "services/AppVariables.h"
#include "view/OrvView.h"
#include "view/ViewDoc.h"

inline QApplication* EnsureApplication()
{
    static int argc = 1;
    static char name[] = "test_view";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// The application with its variables (snap mode, background) and a window kind for the views'
// parents: a parent marked as a document frame answers object type 2.
class ViewApp : public ServicesApp {
public:
    ViewApp()
    {
        EnsureApplication();
        frame.bar = true;
    }
    Ckor_AppVariables* GetAppVariables() override { return &variables; }
    Ckor_AppVariables variables;
    const void* documentFrame = nullptr;

protected:
    int ClassifyObject(const void* object) override { return object && object == documentFrame ? 2 : 0; }
};

// A layer object that paints every document pixel with the colour of its quadrant (red, green
// / blue, yellow), reading the view's conversions as a raster layer does.
struct QuadObject : Ckor_LayerObject {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new QuadObject); }
    static inline CRuntimeClass runtime{"QuadObject", &QuadObject::Make};
    static inline std::atomic<int64_t> width{2};
    static inline std::atomic<int64_t> height{2};
    // Pixels from this column and row on are outside the layer (0: no limit).
    static inline std::atomic<int64_t> limitWidth{0};
    static inline std::atomic<int64_t> limitHeight{0};
    std::atomic<int> draws{0};

    int IsAlphaEnable() override { return 1; }
    void Draw(Ckor_View* view, Ckor_MemoryDC* dc, void*) override
    {
        draws.fetch_add(1);
        auto* v = dynamic_cast<COrvView*>(view);
        if (!v)
            return;
        const ov::RECT tile = *view->GetUpdateClientRect();
        const ov::BITMAPINFOHEADER& h = dc->GetBitmapInfo()->bmiHeader;
        const int64_t w = width.load();
        const int64_t hh = height.load();
        for (int y = std::max(tile.top, 0); y <= std::min<int>(tile.bottom, h.biHeight - 1); ++y) {
            uint8_t* row = ov::DibRowFromTop(dc->GetBits(), h, y);
            for (int x = std::max(tile.left, 0); x <= std::min<int>(tile.right, h.biWidth - 1); ++x) {
                // The document pixel under the client pixel's centre decides.
                const COV_Point64 c(x, y);
                CPare g;
                v->GetCoordView()->ClientPointToGeo(&c, &g);
                CGeoInfo* geo = view->GetDocument()->GetDocGeoInfo();
                const double fx = std::floor((g.x - geo->upperLeftX) / geo->pixelWidth + 0.5 / v->GetZoom() + 0.5);
                const double fy = std::floor((geo->upperLeftY - g.y) / geo->pixelHeight + 0.5 / v->GetZoom() + 0.5);
                uint8_t* p = row + x * 4;
                const int64_t lw = limitWidth.load() ? limitWidth.load() : w;
                const int64_t lh = limitHeight.load() ? limitHeight.load() : hh;
                if (fx < 0 || fy < 0 || fx >= std::min(w, lw) || fy >= std::min(hh, lh)) {
                    p[0] = p[1] = p[2] = p[3] = 0;
                    continue;
                }
                const bool right = fx >= w / 2;
                const bool bottom = fy >= hh / 2;
                // BGRA
                uint8_t r = 0, gg = 0, b = 0;
                if (!bottom && !right) r = 255;
                else if (!bottom && right) gg = 255;
                else if (bottom && !right) b = 255;
                else r = gg = 255;
                p[0] = b;
                p[1] = gg;
                p[2] = r;
                p[3] = 255;
            }
        }
    }
};

// A document of w x h pixels of size p, its upper-left pixel centre at (x0, y0).
inline CViewDoc* MakeDocument(ViewApp& app, int64_t w, int64_t h, double p = 1, double x0 = 0, double y0 = 0,
                              const std::string& title = "A")
{
    auto* doc = new CViewDoc(app.GetKor());
    doc->OnNewDocument();
    doc->SetTitle(title, 0);
    doc->GetInfo()->SetAutoSize(0);
    doc->GetInfo()->SetSize(w, h);
    CGeoInfo* geo = doc->GetDocGeoInfo();
    geo->pixelKind = OV_PIXEL_AREA;
    geo->pixelWidth = p;
    geo->pixelHeight = p;
    geo->upperLeftX = x0;
    geo->upperLeftY = y0;
    geo->lowerRightX = x0 + static_cast<double>(w - 1) * p;
    geo->lowerRightY = y0 - static_cast<double>(h - 1) * p;
    return doc;
}

inline QuadObject* AddQuadLayer(ViewApp& app, CViewDoc* doc)
{
    app.RegisterClassA("QUAD", &QuadObject::runtime);
    COV_ObjectInfo info(&app, "QUAD", -1);
    Ckor_Layers* layers = doc->GetLayers();
    const int index = layers->AddLayer(&info, 0);
    return static_cast<QuadObject*>(layers->GetLayer(index)->GetObjectA());
}

// Closes a document the test made (views detached first).
inline void CloseDocument(CViewDoc* doc)
{
    for (COrvView* v : ov::DocumentViews(doc))
        v->SetDocument(nullptr);
    doc->GetLayers()->RemoveAll(0);
    doc->CloseDocument();
}
