#pragma once
// The document the own-format benchmarks save: nothing but its layer list, emptied when it goes.
#include "ServicesApp.h"
#include "context/Document.h"
#include "context/Layers.h"

class OrdBenchDocument : public Ckor_Document {
public:
    explicit OrdBenchDocument(ServicesApp& app)
        : Ckor_Document(&app)
        , layers(&app)
    {
    }
    ~OrdBenchDocument() override { layers.RemoveAll(0); }
    Ckor_Layers* GetLayers() override { return &layers; }
    Ckor_Layers layers;
};
