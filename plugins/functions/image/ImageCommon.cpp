/*
 * Walks from the context to the frame, active document, layer and raster, passing a missing link
 * on as null, so callers need to test only the final pointer. Messages go to the status bar or to
 * a box that one process-wide hook can take over. Document locks live in a scope object that
 * unlocks at most once.
 */
#include "ImageCommon.h"

#include <dlfcn.h>

#include <QApplication>
#include <QMessageBox>

#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"
#include "raster/RasterChif.h"

namespace imagefx {

Ckor_MainApp* AppOf(CKOR* context)
{
    return context ? context->GetApp() : nullptr;
}

Ckor_fncFunctions* FunctionsOf(CKOR* context)
{
    Ckor_MainApp* app = AppOf(context);
    return app ? app->GetFncFunctions() : nullptr;
}

int ProjectionUnitOf(const CGeoInfo* geo)
{
    CXMLGeoProjection* projection = geo ? geo->GetGeoProjection() : nullptr;
    return projection ? static_cast<int>(projection->GetUnit()) : 10000;
}

Ckor_MainFrame* FrameOf(CKOR* context)
{
    if (!context)
        return nullptr;
    if (Ckor_MainFrame* frame = context->GetMainFrame())
        return frame;
    Ckor_MainApp* app = context->GetApp();
    return app ? app->GetMainFrame() : nullptr;
}

Ckor_Document* ActiveDocument(CKOR* context)
{
    Ckor_MainFrame* frame = FrameOf(context);
    return frame ? frame->GetActiveDocument() : nullptr;
}

Ckor_Layer* LayerAt(Ckor_Document* document, int index)
{
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    // A negative index, such as the -1 of a failed layer search, stops here and gives null.
    return layers && index >= 0 ? layers->GetLayer(index) : nullptr;
}

Ckor_Raster* RasterAt(Ckor_Document* document, int index)
{
    Ckor_Layer* layer = LayerAt(document, index);
    return layer ? Ckor_Layer::GetRaster(layer) : nullptr;
}

void* ModuleHandle()
{
    // The address of a static inside this module lets dladdr find the module's load base. If that
    // fails, the address itself still serves as a unique non-null handle.
    static int anchor = 0;
    Dl_info info{};
    if (dladdr(&anchor, &info) && info.dli_fbase)
        return info.dli_fbase;
    return &anchor;
}

bool IsRun(const OV_PARAM* param)
{
    return !param || param->message == FNMSG_EXECUTE;
}

void StatusText(CKOR* context, const std::string& text)
{
    if (Ckor_MainFrame* frame = FrameOf(context))
        frame->SetMessageBarText(text.c_str(), 3, 1);
}

namespace {
// A static inside the function is built on first use, so a hook can be set during static
// initialisation elsewhere.
std::function<void(const std::string&)>& BoxHook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}
}  // namespace

void SetMessageBoxHook(std::function<void(const std::string&)> hook)
{
    BoxHook() = std::move(hook);
}

void MessageBox(const std::string& text, bool error)
{
    if (BoxHook()) {
        BoxHook()(text);
        return;
    }
    // The cast also fails for a plain QCoreApplication, which cannot show widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Warning, QString(), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.exec();
}

DocumentLock::DocumentLock(Ckor_Document* document, int kind, int value)
    : m_document(document)
    , m_kind(kind)
{
    // A null document or a refused lock leaves this false, and Release then unlocks nothing.
    m_held = document && document->LockDocument(kind, nullptr, -1, value) != 0;
}

DocumentLock::~DocumentLock()
{
    Release();
}

void DocumentLock::Release()
{
    if (m_held)
        m_document->UnlockDocument(m_kind, nullptr, -1);
    // Cleared so that the destructor does not unlock again after an explicit Release.
    m_held = false;
}

}  // namespace imagefx
