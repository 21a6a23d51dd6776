#pragma once
// A document of 200 × 100 pixels (or another size; ground pixel 1, y upward from 0 to the height
// less 1) shown in a map view of its size, with one vector layer: what the tests that draw a
// vector layer through a real view share.

#include <memory>

#include "FakeApp.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "geo/GeoInfo.h"
#include "registry/ObjectInfo.h"
#include "vector/VectorLayer.h"
#include "view/OrvView.h"
#include "view/ViewDoc.h"

struct VectorViewDocument {
    explicit VectorViewDocument(FakeApp& app, int width = 200, int height = 100)
    {
        doc = new CViewDoc(app.GetKor());
        doc->OnNewDocument();
        doc->SetTitle("V", 0);
        doc->GetInfo()->SetAutoSize(0);
        doc->GetInfo()->SetSize(width, height);
        CGeoInfo* geo = doc->GetDocGeoInfo();
        geo->pixelKind = OV_PIXEL_AREA;
        geo->pixelWidth = geo->pixelHeight = 1;
        geo->upperLeftX = 0;
        geo->upperLeftY = height - 1;
        geo->lowerRightX = width - 1;
        geo->lowerRightY = 0;
        view = std::make_unique<COrvView>(&app);
        view->resize(width, height);
        view->show();
        view->SetDocument(doc);
        COV_ObjectInfo info(&app, "VECTOR", -1);
        const int index = doc->GetLayers()->AddLayer(&info, 0);
        layer = dynamic_cast<CVectorLayer*>(doc->GetLayers()->GetLayer(index)->GetObjectA());
    }
    ~VectorViewDocument()
    {
        view->SetDocument(nullptr);
        view.reset();
        doc->GetLayers()->RemoveAll(0);
        doc->CloseDocument();
    }
    VectorViewDocument(const VectorViewDocument&) = delete;
    VectorViewDocument& operator=(const VectorViewDocument&) = delete;

    CViewDoc* doc = nullptr;
    std::unique_ptr<COrvView> view;
    CVectorLayer* layer = nullptr;
};
