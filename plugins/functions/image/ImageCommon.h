#pragma once
// What the image commands share: the documents and layers they work on, document locks, the
// status pane, message boxes and the plug-in's own module handle.

#include <functional>
#include <string>

class CGeoInfo;
class CKOR;
class Ckor_Document;
class Ckor_Layer;
class Ckor_MainApp;
class Ckor_MainFrame;
class Ckor_fncFunctions;
class Ckor_Raster;
struct OV_PARAM;

namespace imagefx {

Ckor_MainApp* AppOf(CKOR* context);
Ckor_MainFrame* FrameOf(CKOR* context);
Ckor_fncFunctions* FunctionsOf(CKOR* context);
Ckor_Document* ActiveDocument(CKOR* context);
Ckor_Layer* LayerAt(Ckor_Document* document, int index);
Ckor_Raster* RasterAt(Ckor_Document* document, int index);
// The unit code of a georeference's projection; 10000 (the pixel) without one.
int ProjectionUnitOf(const CGeoInfo* geo);
// The handle under which the history shows this plug-in's pictures.
void* ModuleHandle();
// True for a run: no parameter block or the run message.
bool IsRun(const OV_PARAM* param);
// Shows a text in status pane 3; empty clears it.
void StatusText(CKOR* context, const std::string& text);
// A message box with an OK button (the warning icon unless `error`); nothing without a
// QApplication, so that code run without a window stays quiet.
void MessageBox(const std::string& text, bool error = false);
// Tests and callers without a user take the texts instead of a window; null restores boxes.
void SetMessageBoxHook(std::function<void(const std::string&)> hook);

// Holds a document lock (no owner, notify -1) and gives it back when it goes.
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

constexpr int kUseLock = 2;
constexpr int kExclusiveLock = 4;

}  // namespace imagefx
