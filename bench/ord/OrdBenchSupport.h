#pragma once
// What the own-format benchmarks share: the document they save, nothing but its layer list,
// emptied when it goes; and the line that prints one rate of ours over its anchor's.
#include <cstdio>

#include "ServicesApp.h"
#include "context/Document.h"
#include "context/Layers.h"
#include "support/RateReporter.h"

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

// "what: ours / anchor = ratio", when both ran.
inline void PrintOrdRatio(const ov::bench::RateReporter& reporter, const char* what, const char* ours,
                          const char* anchor)
{
    reporter.Pair(ours, anchor);
    if (reporter.HasRate(ours) && reporter.Rate(anchor) > 0)
        std::printf("%s: %s / %s = %.2f\n", what, ours, anchor, reporter.Rate(ours) / reporter.Rate(anchor));
}
