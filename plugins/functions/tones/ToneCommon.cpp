/*
 * Finds the frame, document, layer, raster or selection a tone command works on, and decides
 * whether the command is enabled. The lookups build on one another from the context downwards, and
 * a missing link comes out as null or -1 instead of being dereferenced. The enable checks differ
 * only in which document they start from and which condition they put to its raster; CheckDocument
 * does the locking and layer lookup for them. DocumentLock ties a lock to a scope, so each way out
 * gives it back.
 */
#include "ToneCommon.h"

#include <dlfcn.h>

#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/View.h"
#include "document/Selection.h"
#include "raster/Gradient.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

namespace tones {

namespace {

// A lock kind the enable checks look with.
constexpr int kUseLock = 2;
constexpr int kExclusiveLock = 4;
// A view kind for GetActiveView, unrelated to the lock kind above that has the same value.
constexpr int kMapView = 4;

}  // namespace

Ckor_MainApp* AppOf(CKOR* context)
{
    return context ? context->GetApp() : nullptr;
}

// The context's own frame comes first; the application's frame is asked only when there is none.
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

Ckor_Document* ActiveViewDocument(CKOR* context)
{
    Ckor_MainFrame* frame = FrameOf(context);
    Ckor_View* view = frame ? frame->GetActiveView(kMapView) : nullptr;
    return view ? view->GetDocument() : nullptr;
}

int ActiveRasterLayer(Ckor_Document* document)
{
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    return layers ? layers->GetLayerActive("RASTER") : -1;
}

Ckor_Layer* LayerAt(Ckor_Document* document, int index)
{
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    // Refusing negative indexes lets the -1 from ActiveRasterLayer be passed straight in, giving
    // null.
    return layers && index >= 0 ? layers->GetLayer(index) : nullptr;
}

Ckor_Raster* RasterAt(Ckor_Document* document, int index)
{
    Ckor_Layer* layer = LayerAt(document, index);
    return layer ? Ckor_Layer::GetRaster(layer) : nullptr;
}

Ckor_Selection* ActiveSelection(Ckor_Document* document, bool visibleOnly, int* layerIndex)
{
    // Set first, so each early return below leaves -1; the real index is written only once the
    // selection is accepted.
    if (layerIndex)
        *layerIndex = -1;
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    if (!layers)
        return nullptr;
    const int index = layers->GetLayerActive("SELECT");
    if (index < 0 || (visibleOnly && !layers->IsLayerVisible(index)))
        return nullptr;
    // The cast gives null both for a missing selection and for one of another type, so a single
    // test covers the two.
    auto* selection = dynamic_cast<Ckor_Selection*>(Ckor_Layer::GetSelection(layers->GetLayer(index)));
    if (!selection || selection->GetSize() < 1)
        return nullptr;
    if (layerIndex)
        *layerIndex = index;
    return selection;
}

void* ModuleHandle()
{
    // The address of a static object lies inside the binary holding this code, so dladdr reports
    // that binary's load base. If the lookup fails, the object's own address serves as a non-null
    // handle.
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

// Taking the lock can fail, and a null document never gets one, so callers must test Held() before
// relying on it. The document must outlive this object.
DocumentLock::DocumentLock(Ckor_Document* document, int kind, int value)
    : m_document(document)
    , m_kind(kind)
{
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
    // Clearing the flag makes a second call harmless, such as the destructor running after an
    // explicit Release.
    m_held = false;
}

namespace {

// The common part of every check: a document not held exclusively, a use lock while looking,
// an active raster layer, and the extra condition on its raster.
template <class Condition>
bool CheckDocument(Ckor_Document* document, Condition condition)
{
    if (!document || document->IsLockDocument(kExclusiveLock))
        return false;
    // Lives until the function returns, so the layer lookup and the condition both run under the
    // lock, and an exception gives it back too.
    DocumentLock lock(document, kUseLock, 0);
    if (!lock.Held())
        return false;
    const int index = ActiveRasterLayer(document);
    if (index < 0)
        return false;
    // The raster may be null here even though a layer is active, so each condition has to cope
    // with that.
    return condition(RasterAt(document, index));
}

// Accepts a null raster as well: an active raster layer is enough.
bool AnyRaster(Ckor_Raster*)
{
    return true;
}

// A raster without a view band, or a band without a gradient, counts as unmodified.
bool ModifiedGradient(Ckor_Raster* raster)
{
    Ckor_RasterViewBand* band = raster ? raster->GetViewBand() : nullptr;
    Ckor_Gradient* gradient = band ? band->GetGradient() : nullptr;
    return gradient && gradient->IsModify();
}

bool GreyRaster(Ckor_Raster* raster)
{
    return raster && raster->GetColorMode() == OV_COLOR_GRAY;
}

// Not the plain opposite of GreyRaster, since a null raster fails both.
bool ColourRaster(Ckor_Raster* raster)
{
    return raster && raster->GetColorMode() != OV_COLOR_GRAY;
}

}  // namespace

bool RasterLayerCheck(CKOR* context, CCmdUI*)
{
    // Any exception reads as a disabled command instead of reaching the caller; the other checks
    // do the same.
    try {
        return CheckDocument(ActiveDocument(context), AnyRaster);
    } catch (...) {
        return false;
    }
}

bool ActiveViewRasterCheck(CKOR* context, CCmdUI*)
{
    try {
        return CheckDocument(ActiveViewDocument(context), AnyRaster);
    } catch (...) {
        return false;
    }
}

bool ModifiedGradientCheck(CKOR* context, CCmdUI*)
{
    try {
        return CheckDocument(ActiveViewDocument(context), ModifiedGradient);
    } catch (...) {
        return false;
    }
}

bool GreyRasterCheck(CKOR* context, CCmdUI*)
{
    try {
        return CheckDocument(ActiveDocument(context), GreyRaster);
    } catch (...) {
        return false;
    }
}

bool NonGreyRasterCheck(CKOR* context, CCmdUI*)
{
    try {
        return CheckDocument(ActiveDocument(context), ColourRaster);
    } catch (...) {
        return false;
    }
}

// Takes the same route and condition as ActiveViewRasterCheck, but separately, so a change to one
// does not reach the other.
bool CurvesRasterCheck(CKOR* context, CCmdUI*)
{
    try {
        return CheckDocument(ActiveViewDocument(context), AnyRaster);
    } catch (...) {
        return false;
    }
}

}  // namespace tones
