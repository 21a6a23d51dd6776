/*
 * Gives the layers commands null-tolerant ways to reach the application, frame, registry and
 * active document, and wraps command runs, modal windows and document locks. Lookups chain from
 * the context downward, and a missing link yields null, 0, -1 or false instead of a crash.
 * Registry helpers turn a key or execute callback into an index, then copy that command's record
 * to read its state, id or data buffer. Message boxes are routed through RunModal, so an installed
 * hook can answer them without a window.
 */
#include "LayersCommon.h"

#include <dlfcn.h>

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <cstring>

#include "LayersCommands.h"
#include "context/Document.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "platform/LoadedModule.h"

namespace layersfx {

Ckor_MainApp* AppOf(CKOR* context)
{
    return context ? context->GetApp() : nullptr;
}

// The context's own frame is preferred; the application's frame is asked only when the context has
// none.
Ckor_MainFrame* FrameOf(CKOR* context)
{
    if (!context)
        return nullptr;
    if (Ckor_MainFrame* frame = context->GetMainFrame())
        return frame;
    Ckor_MainApp* app = context->GetApp();
    return app ? app->GetMainFrame() : nullptr;
}

Ckor_fncFunctions* FunctionsOf(CKOR* context)
{
    Ckor_MainApp* app = AppOf(context);
    return app ? app->GetFncFunctions() : nullptr;
}

Ckor_Document* ActiveDocument(CKOR* context)
{
    Ckor_MainFrame* frame = FrameOf(context);
    return frame ? frame->GetActiveDocument() : nullptr;
}

Ckor_Layers* LayersOf(Ckor_Document* document)
{
    return document ? document->GetLayers() : nullptr;
}

// dladdr maps the address of a static inside this module to the module's load base. If that fails,
// the static's own address is returned, so the result is never null.
void* ModuleHandle()
{
    static int anchor = 0;
    Dl_info info{};
    if (dladdr(&anchor, &info) && info.dli_fbase)
        return info.dli_fbase;
    return &anchor;
}

// The static is initialised on the first call, and whatever the loader answers then, even null, is
// returned by later calls.
void* LoadedModule()
{
    static void* const handle = ov::LoadedModuleHandle(reinterpret_cast<const void*>(&LoadedModule));
    return handle;
}

bool IsRun(const OV_PARAM* param)
{
    return !param || param->message == FNMSG_EXECUTE;
}

void StatusText(CKOR* context, const std::string& text)
{
    if (Ckor_MainFrame* frame = FrameOf(context))
        frame->SetMessageBarText(text, 3);
}

int GroupOf(Ckor_Layer* layer)
{
    Ckor_Attributes* attributes = layer ? layer->GetAttributes() : nullptr;
    Ckor_AttributeValue* item = attributes ? attributes->Item("Группа") : nullptr;
    return item ? item->GetInt() : 0;
}

// A layer without the attribute is left as it is; no attribute is created for it.
void SetGroup(Ckor_Layer* layer, int group, int notify)
{
    Ckor_Attributes* attributes = layer ? layer->GetAttributes() : nullptr;
    if (Ckor_AttributeValue* item = attributes ? attributes->Item("Группа") : nullptr)
        item->SetInt(group, notify);
}

// The maximum starts at 0, so negative groups do not lower it: groups 0, 3 and 2 give 3.
int GetMaxLayerGroup(Ckor_Layers* layers)
{
    int most = 0;
    if (!layers)
        return 0;
    for (int i = 0; i < layers->GetNumberLayers(); ++i)
        if (Ckor_Layer* layer = layers->GetLayer(i))
            most = std::max(most, GroupOf(layer));
    return most;
}

std::string LayerName(Ckor_Layer* layer)
{
    return layer ? layer->GetLayerName() : std::string();
}

bool CanEditActiveDocument(CKOR* context, CCmdUI*)
{
    Ckor_Document* document = ActiveDocument(context);
    return document && document->IsLockDocument(4) == 0;
}

// The block's own buffer wins and needs no registry. Otherwise the command's record is fetched,
// and null comes back if the frame, registry, command or record is missing.
void* PanelDataBuffer(CKOR* context, OV_PARAM* param, OV_ExecuteProc execute)
{
    if (param && param->dataBuffer)
        return param->dataBuffer;
    if (!context || !FrameOf(context))
        return nullptr;
    Ckor_fncFunctions* functions = FunctionsOf(context);
    if (!functions)
        return nullptr;
    const int index = param ? functions->GetFuncIndexByID(param->commandId) : functions->GetFuncIndex(execute);
    if (index == -1)
        return nullptr;
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof(record));
    if (functions->GetFunctionInfo(index, &record) != 1)
        return nullptr;
    return record.dataBuffer;
}

LAYERS_PANEL_DATA* GetLayersPanelData(CKOR* context, OV_PARAM* param)
{
    return static_cast<LAYERS_PANEL_DATA*>(PanelDataBuffer(context, param, LayersPanelExecute));
}

int CommandIndex(CKOR* context, const char* key)
{
    Ckor_fncFunctions* functions = FunctionsOf(context);
    return functions ? functions->GetFuncIndexByName(key) : -1;
}

// A result of 0 can mean an unregistered command as well as one with no state bits set, so callers
// that must tell them apart check the index first.
uint32_t CommandState(CKOR* context, int index)
{
    Ckor_fncFunctions* functions = FunctionsOf(context);
    if (!functions || index < 0)
        return 0;
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof(record));
    return functions->GetFunctionInfo(index, &record) == 1 ? record.state : 0;
}

uint32_t CommandId(CKOR* context, int index)
{
    Ckor_fncFunctions* functions = FunctionsOf(context);
    if (!functions || index < 0)
        return 0;
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof(record));
    return functions->GetFunctionInfo(index, &record) == 1 ? record.commandId : 0;
}

// Returns false when the checked bit already equals the wanted state, which keeps a repeated
// request from toggling the panel back. True means the command was run, not that it succeeded.
bool SwitchPanelCommand(CKOR* context, OV_ExecuteProc execute, bool on)
{
    Ckor_fncFunctions* functions = FunctionsOf(context);
    const int index = functions ? functions->GetFuncIndex(execute) : -1;
    if (index < 0 || ((CommandState(context, index) & OV_STATE_CHECKED) != 0) == on)
        return false;
    if (on) {
        functions->DoFunction(index, nullptr, 0);
    } else {
        OV_PARAM param{};
        param.message = FNMSG_TOOL_DEACTIVATE;
        functions->DoFunction(index, &param, 1);
    }
    return true;
}

bool RunCommand(CKOR* context, const char* key, OV_PARAM* param, int threaded)
{
    Ckor_fncFunctions* functions = FunctionsOf(context);
    const int index = functions ? functions->GetFuncIndexByName(key) : -1;
    return index >= 0 && functions->DoFunction(index, param, threaded);
}

namespace {
std::function<int(QDialog*)>& ModalHook()
{
    static std::function<int(QDialog*)> hook;
    return hook;
}
}  // namespace

// The hook comes before the window-system test, so hooked code gets its answer even without a
// QApplication.
int RunModal(QDialog* dialog)
{
    if (!dialog)
        return 0;
    if (ModalHook())
        return ModalHook()(dialog);
    // Code that runs without a window system stays quiet and takes the cancel answer.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    return dialog->exec();
}

void SetModalHook(std::function<int(QDialog*)> hook)
{
    ModalHook() = std::move(hook);
}

// Anything but Yes counts as a refusal, including the 0 that RunModal returns without a window
// system.
bool AskYesNo(const std::string& text)
{
    QMessageBox box(QMessageBox::Question, QString(), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No);
    return RunModal(&box) == QMessageBox::Yes;
}

void ShowNote(const std::string& text, bool error)
{
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::NoIcon, QString(), QString::fromStdString(text),
                    QMessageBox::Ok);
    RunModal(&box);
}

// A null document or a refused lock leaves m_held false, so callers must test Held() before
// touching the document.
DocumentLock::DocumentLock(Ckor_Document* document, int kind, int notify, int value)
    : m_document(document)
    , m_kind(kind)
{
    m_held = document && document->LockDocument(kind, nullptr, notify, value) != 0;
}

DocumentLock::~DocumentLock()
{
    Release();
}

// Clearing m_held makes a second call harmless: an early Release followed by the destructor
// unlocks once. The document must still exist at that point.
void DocumentLock::Release()
{
    if (m_held)
        m_document->UnlockDocument(m_kind, nullptr, -1);
    m_held = false;
}

}  // namespace layersfx
