#pragma once
// What the layers plug-in's commands and panes share: the way to the application, frame and
// active document, document locks, layer groups, the "LayersPanel" data buffer and the one
// prompt through which every message box and dialog of the plug-in is shown (tests answer it).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "context/Document.h"
#include "context/FunctionRecords.h"

class CKOR;
class CLayersPanel;
class Ckor_Document;
class Ckor_Layer;
class Ckor_Layers;
class Ckor_MainApp;
class Ckor_MainFrame;
class Ckor_fncFunctions;
class QDialog;

// The data buffer of "LayersPanel": the pane, then twelve words.
struct LAYERS_PANEL_DATA {
    CLayersPanel* panel;
    int32_t listening;
    int32_t bandsWasOn;
    int32_t images[10];
};
static_assert(offsetof(LAYERS_PANEL_DATA, panel) == 0);
static_assert(offsetof(LAYERS_PANEL_DATA, listening) == sizeof(void*));
static_assert(offsetof(LAYERS_PANEL_DATA, bandsWasOn) == sizeof(void*) + 4);
static_assert(offsetof(LAYERS_PANEL_DATA, images) == sizeof(void*) + 8);
static_assert(sizeof(LAYERS_PANEL_DATA) == sizeof(void*) + 48);

// The data buffer of "SetLayerStyle", which the panel's context menu fills: the document, the
// layer's index and the kind of objects to restyle (2 lines, 1 points, 3 polygons, 5 texts).
struct SET_LAYER_STYLE_DATA {
    Ckor_Document* document;
    int32_t layerIndex;
    int32_t objectKind;
};
static_assert(offsetof(SET_LAYER_STYLE_DATA, layerIndex) == sizeof(void*));
static_assert(sizeof(SET_LAYER_STYLE_DATA) == sizeof(void*) + 8);

namespace layersfx {

Ckor_MainApp* AppOf(CKOR* context);
Ckor_MainFrame* FrameOf(CKOR* context);
Ckor_fncFunctions* FunctionsOf(CKOR* context);
Ckor_Document* ActiveDocument(CKOR* context);
Ckor_Layers* LayersOf(Ckor_Document* document);
// The handle under which the history shows this plug-in's pictures.
void* ModuleHandle();
// The plug-in's handle as the program's loader holds it, under which its panes register their
// commands; asked of the loader once for the module's life.
void* LoadedModule();
// A run: no parameter block or the run message.
bool IsRun(const OV_PARAM* param);
// Status pane 3; empty clears it.
void StatusText(CKOR* context, const std::string& text);

// The layer's "Группа" (0 without layer or attribute) and its setting.
int GroupOf(Ckor_Layer* layer);
void SetGroup(Ckor_Layer* layer, int group, int notify);
// The largest group of the list; 0 for none.
int GetMaxLayerGroup(Ckor_Layers* layers);
// The layer's "Название" (UTF-8).
std::string LayerName(Ckor_Layer* layer);

// An active document that nobody holds exclusively.
bool CanEditActiveDocument(CKOR* context, CCmdUI* update = nullptr);
// A panel command's data buffer: the block's own, else that of the registry's record of the
// command (by the block's command id, or by the execute callback without a block).
void* PanelDataBuffer(CKOR* context, OV_PARAM* param, OV_ExecuteProc execute);
// The "LayersPanel" data buffer.
LAYERS_PANEL_DATA* GetLayersPanelData(CKOR* context, OV_PARAM* param);

// A panel command's message callback: hands the function message to the panel the command's
// data holds, when there is one; nothing escapes into the registry.
template <class Data, Data* (*GetData)(CKOR*, OV_PARAM*)>
void RelayToPanel(CKOR* context, OV_PARAM* param)
{
    try {
        Data* data = GetData(context, param);
        if (!data || !data->panel || !param)
            return;
        data->panel->OnFunctionMessage(*param);
    } catch (...) {
    }
}
// The command's index by key and its state; -1 and 0 when it is not registered.
int CommandIndex(CKOR* context, const char* key);
uint32_t CommandState(CKOR* context, int index);
uint32_t CommandId(CKOR* context, int index);
// Switches the panel command of that execute callback on (a plain run) or off (2000016) when
// it is not so already; true when the command was run.
bool SwitchPanelCommand(CKOR* context, OV_ExecuteProc execute, bool on);
// Runs the command of that key with the block (threaded flag as given); false when missing.
bool RunCommand(CKOR* context, const char* key, OV_PARAM* param, int threaded);

// Every modal window of the plug-in goes through here: the dialog's exec (or the test's hook,
// which answers instead). The result is the dialog's.
int RunModal(QDialog* dialog);
void SetModalHook(std::function<int(QDialog*)> hook);
// A message box: Yes/No question (true for Yes), or a plain or error note.
bool AskYesNo(const std::string& text);
void ShowNote(const std::string& text, bool error);

// Holds a document lock (no owner, notify -1 on release) and gives it back when it goes.
class DocumentLock {
public:
    DocumentLock(Ckor_Document* document, int kind, int notify, int value);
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

// The answer of `test` (Ckor_Layers*) for the active document under a use lock; false without
// a document, its layers or the lock.
template <class Test>
bool TestActiveLayers(CKOR* context, Test test)
{
    Ckor_Document* document = ActiveDocument(context);
    Ckor_Layers* layers = LayersOf(document);
    if (!layers)
        return false;
    DocumentLock lock(document, 2, -1, 0);
    return lock.Held() && test(layers);
}

// Runs `body` () -> bool with the document held exclusively and releases it (notify -1)
// whatever happens; false when the lock is refused or the body throws.
template <class Body>
bool WithExclusiveLock(Ckor_Document* document, Body body)
{
    if (!document || !document->LockDocument(4, nullptr, -1, 0))
        return false;
    bool result = false;
    try {
        result = body();
    } catch (...) {
        result = false;
    }
    document->UnlockDocument(4, nullptr, -1);
    return result;
}

}  // namespace layersfx
