#pragma once
// What the tone commands share: the documents and layers they work on, the enable checks of
// the command table, the selection rules and the plug-in's own module handle.

#include <cstdint>
#include <string>

class CCmdUI;
class CKOR;
class Ckor_Document;
class Ckor_Layer;
class Ckor_MainApp;
class Ckor_MainFrame;
class Ckor_Raster;
class Ckor_Selection;
struct OV_PARAM;

namespace tones {

Ckor_MainApp* AppOf(CKOR* context);
Ckor_MainFrame* FrameOf(CKOR* context);
// The main frame's active document, or the document of its active map view.
Ckor_Document* ActiveDocument(CKOR* context);
Ckor_Document* ActiveViewDocument(CKOR* context);
// The index of the document's active "RASTER" layer, -1 when none.
int ActiveRasterLayer(Ckor_Document* document);
Ckor_Layer* LayerAt(Ckor_Document* document, int index);
Ckor_Raster* RasterAt(Ckor_Document* document, int index);
// The active "SELECT" layer's selection when it has at least one item; with `visibleOnly`
// only when that layer is visible. Its layer index goes to `layerIndex` when given.
Ckor_Selection* ActiveSelection(Ckor_Document* document, bool visibleOnly, int* layerIndex = nullptr);
// The handle under which the history shows this plug-in's pictures.
void* ModuleHandle();
// True for a run: no parameter block or the run message.
bool IsRun(const OV_PARAM* param);
// Shows a text in the status pane (3); empty clears it.
void StatusText(CKOR* context, const std::string& text);

// Enable checks of the command table. Each takes and gives back a use lock.
bool RasterLayerCheck(CKOR* context, CCmdUI* update);
bool ActiveViewRasterCheck(CKOR* context, CCmdUI* update);
bool ModifiedGradientCheck(CKOR* context, CCmdUI* update);
bool GreyRasterCheck(CKOR* context, CCmdUI* update);
// The main frame's active document with an active raster layer in a colour mode other than grey.
bool NonGreyRasterCheck(CKOR* context, CCmdUI* update);
// The check that Curves and Negative share: the active view's document.
bool CurvesRasterCheck(CKOR* context, CCmdUI* update);

// Holds a document lock and gives it back when it goes.
class DocumentLock {
public:
    DocumentLock(Ckor_Document* document, int kind, int value);
    ~DocumentLock();
    DocumentLock(const DocumentLock&) = delete;
    DocumentLock& operator=(const DocumentLock&) = delete;
    bool Held() const { return m_held; }
    void Release();

private:
    Ckor_Document* m_document;
    int m_kind;
    bool m_held = false;
};

}  // namespace tones
