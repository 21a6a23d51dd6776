#pragma once
// A document's description: its size in pixels, its georeference (the common frame in which
// the views show all layers), its print resolution, the auto-size switch and the document's
// metadata. The size and frame follow the layers while auto-size is on.

#include <cstdint>
#include <memory>

#include "core/Point.h"
#include "services/PrintResolution.h"

class CGeoInfo;
class CAttributesCollection;
class Ckor_Attributes;
class Ckor_Document;
class Ckor_Layers;
class Ckor_MainApp;

class CDocumentInfo {
public:
    CDocumentInfo(Ckor_MainApp* app, Ckor_Document* document);
    ~CDocumentInfo();
    CDocumentInfo(const CDocumentInfo&) = delete;
    CDocumentInfo& operator=(const CDocumentInfo&) = delete;

    int64_t GetWidth() const { return m_width; }
    int64_t GetHeight() const { return m_height; }
    void SetSize(int64_t width, int64_t height);
    int64_t GetDefaultSize() const { return m_defaultSize; }
    int IsAutoSize() const { return m_autoSize; }
    void SetAutoSize(int on) { m_autoSize = on; }
    CGeoInfo* GetGeoInfo() const { return m_geo.get(); }
    Ckor_Attributes* GetAttributes() const;
    CPrintResolution& GetPrintResolution() { return m_printResolution; }

    // Recomputes the extent, pixel size and size from the layers; 1 when the georeference's
    // corners or pixel size changed.
    int UpdateFromLayers(const Ckor_Layers* layers);
    // keep 0, or exactly one layer: pixel size 0 and default size 10000; then recomputes.
    int ResetPixelSize(int keep, const Ckor_Layers* layers);
    // A square of the default size in unit pixels, centred on the origin.
    void SetDefaultGeoInfo();
    // The first raster with a usable print resolution sets it; otherwise (0, 0, 0).
    void SetPrintResolutionFromLayers(const Ckor_Layers* layers);
    int IsEmpty() const;
    void Reset();

    // A georeference with finite corners and pixel size whose corners are in order. Values
    // read from files may be anything; a quotient of them must never reach an integer.
    static bool IsUsable(const CGeoInfo* geo);

private:
    CPrintResolution m_printResolution;
    Ckor_Document* m_document;
    int64_t m_width = 0;
    int64_t m_height = 0;
    int64_t m_defaultSize = 10000;
    int m_autoSize = 1;
    std::unique_ptr<CGeoInfo> m_geo;
    std::unique_ptr<CAttributesCollection> m_attributes;
};
