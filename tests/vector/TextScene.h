/*
 * Wires an application, a document, a view and a compositor into a scene where text items can be
 * built and drawn. The constructor registers the layer classes, then links the view to the
 * document and sets up the compositor. AddTextLayer goes through the document's layer list, and
 * Build fills the layer it returns. The scene holds the document by raw pointer and frees it
 * itself.
 */
#pragma once
// A document with a georeference (upper left (0, 1000), one ground unit per pixel), a view on
// it with its compositor, and text layers in its list.

#include <memory>

#include "CompositorFixture.h"
#include "TextTestSupport.h"
#include "geo/GeoInfo.h"

class GeoDocument : public TestDocument {
public:
    explicit GeoDocument(Ckor_MainApp* app)
        : TestDocument(app)
        , geo(app)
    {
        // Ground y falls as rows go down, so the point 100 units below the top edge has y = 900.
        geo.upperLeftX = 0;
        geo.upperLeftY = 1000;
        geo.lowerRightX = 1000;
        geo.lowerRightY = 0;
        geo.pixelWidth = 1;
        geo.pixelHeight = 1;
    }
    CGeoInfo* GetDocGeoInfo() override { return &geo; }
    CGeoInfo geo;
};

struct TextScene {
    FakeApp app;
    GeoDocument* document;
    TestView view;
    std::unique_ptr<CViewCompositor> compositor;

    TextScene()
    {
        texttest::EnsureGui();
        for (const char* name : {"UNKNOWN", "RASTER", "VECTOR", "TEXT", "SELECT", "GCP"})
            app.RegisterClassA(name, nullptr);
        document = new GeoDocument(&app);
        view.document = document;
        compositor = std::make_unique<CViewCompositor>(app.GetKor());
        compositor->SetBackgroundColor(0xFFFFFF);
        compositor->AttachScreenDC(nullptr);
    }
    ~TextScene()
    {
        // The compositor goes before the layers and the document, and all three go while the
        // application member is still alive.
        compositor.reset();
        document->layers.RemoveAll(0);
        delete document;
    }
    CTextLayer* AddTextLayer()
    {
        COV_ObjectInfo info(&app, "TEXT", -1);
        const int index = document->layers.AddLayer(&info, 0);
        Ckor_Layer* layer = document->layers.GetLayer(index);
        // The cast gives null if the layer holds no text layer.
        return dynamic_cast<CTextLayer*>(Ckor_Layer::GetText(layer));
    }
    // An item as a format plug-in builds one: text, attributes, update, binding.
    static CTextItem* Build(CTextLayer* layer, const char* text, double x, double y, bool ground = false)
    {
        auto* item = static_cast<CTextItem*>(layer->GetAt(layer->Add(0)));
        item->AddString(text, texttest::Font("Liberation Sans", 240, 0x0000FF));
        OV_TEXT_ATTRIBUTES a{};
        // Reading the attributes first keeps all but groundSize as they were.
        item->GetAttributes(a, 0);
        a.groundSize = ground ? 1 : 0;
        item->SetAttributes(a, 0);
        item->UpdateItem(nullptr);
        const CPare b{x, y};
        item->SetBinding(&b);
        layer->Update();
        return item;
    }
};
