/*
 * Carries one layer's tone edit from the opening of a dialog to OK or Cancel. The constructor
 * resolves the raster, the view and a working gradient; Start() then tries a live preview and
 * stores the gradients that the Restore methods return to. Edits go to whatever Target() answers,
 * and EndPreview() copies the preview's gradient into m_work so that they outlive the preview. OK
 * ends in ApplyGradient() or ApplyPixels(), both of which add the undo item before they touch the
 * layer.
 */
#include "ToneRun.h"

#include "PixelTransform.h"
#include "ToneCommon.h"
#include "context/Document.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/MainFrame.h"
#include "context/View.h"
#include "raster/Gradient.h"
#include "raster/RasterChif.h"
#include "raster/RasterDraw.h"
#include "raster/RasterPreview.h"
#include "raster/ViewBand.h"

namespace tones {

namespace {

constexpr int kToneRunViewKind = 4;

// Answers null when the raster, its view band or the gradient is missing, so callers test only the
// result.
Ckor_Gradient* ToneRunGradient(Ckor_Raster* raster)
{
    Ckor_RasterViewBand* view = raster ? raster->GetViewBand() : nullptr;
    return view ? view->GetGradient() : nullptr;
}

}  // namespace

ToneRun::ToneRun(CKOR* context, Ckor_Document* document, int layerIndex)
    : m_context(context)
    , m_document(document)
    , m_layer(layerIndex)
{
    m_raster = RasterAt(document, layerIndex);
    Ckor_MainFrame* frame = FrameOf(context);
    Ckor_View* active = frame ? frame->GetActiveView(kToneRunViewKind) : nullptr;
    // A view of another document is refused, since the preview would be drawn over the wrong
    // image; Start() then runs without one.
    m_view = active && document && active->GetDocument() == document ? active : nullptr;
    if (Ckor_Gradient* gradient = LayerGradient())
        m_work = gradient->CreateObject();
}

ToneRun::~ToneRun()
{
    // An exception leaving a destructor would end the program. m_work is destroyed last because
    // EndPreview() still writes to it.
    try {
        EndPreview(1);
    } catch (...) {
    }
    Ckor_Gradient::DestroyObject(m_work);
}

Ckor_Gradient* ToneRun::LayerGradient() const
{
    return ToneRunGradient(m_raster);
}

// The answer changes when the preview starts or ends, so fetch it for each edit instead of keeping
// the pointer.
Ckor_Gradient* ToneRun::Target() const
{
    if (m_previewRaster && !m_previewEnded)
        if (Ckor_Gradient* gradient = ToneRunGradient(m_previewRaster))
            return gradient;
    return m_work;
}

void ToneRun::Start()
{
    if (!m_raster)
        return;
    m_selection = ActiveSelection(m_document, true);
    Ckor_RasterPreview* preview = m_raster->GetPreview();
    Ckor_RasterPreviewFast* fast = preview ? preview->GetFastPreview() : nullptr;
    ov::RasterView* port = m_view ? ov::RasterViewFor(m_view) : nullptr;
    if (fast && port && fast->StartPreview(port, m_selection ? 1 : 0)) {
        m_preview = preview;
        m_previewRaster = fast->GetRaster();
        fast->SetAlpha(m_selection);
    }
    if (Ckor_Gradient* gradient = LayerGradient())
        gradient->Store();
    // Stored even when a preview runs, because Target() falls back to it once the preview has
    // ended.
    if (m_work)
        m_work->Store();
    if (Ckor_Gradient* gradient = ToneRunGradient(m_previewRaster))
        gradient->Store();
}

void ToneRun::ShowPreview(bool show)
{
    if (m_preview && !m_previewEnded)
        m_preview->ShowPreview(show ? 1 : 0);
}

void ToneRun::EndPreview(int redraw)
{
    if (!m_preview || m_previewEnded)
        return;
    // The edits so far stay in the working copy, which OK may still apply.
    if (Ckor_Gradient* gradient = ToneRunGradient(m_previewRaster))
        if (m_work)
            m_work->SetGradient(gradient);
    // Both members are set before the preview is told to end, so a nested call or a later one
    // after an exception cannot end it twice.
    m_previewEnded = true;
    m_previewRaster = nullptr;
    m_preview->EndPreview(redraw);
}

void ToneRun::RestoreLayer()
{
    if (Ckor_Gradient* gradient = LayerGradient())
        gradient->Restore();
}

void ToneRun::RestoreTarget()
{
    if (Ckor_Gradient* gradient = Target())
        gradient->Restore();
}

void ToneRun::RedrawLayer()
{
    if (m_document)
        m_document->InvalidateViews(1, m_layer);
}

bool ToneRun::ApplyGradient(const std::string& name, int bitmap)
{
    Ckor_Gradient* gradient = LayerGradient();
    Ckor_Gradient* edited = Target();
    if (!gradient || !edited)
        return false;
    Ckor_Layer* layer = LayerAt(m_document, m_layer);
    Ckor_History* history = m_document ? m_document->GetHistory() : nullptr;
    // Added while the gradient still holds its old values. Without a history or a layer the edit
    // is applied with no undo item.
    if (history && layer)
        history->AddItem(name.c_str(), 1, m_layer, static_cast<CGradientImage*>(gradient), 1, nullptr, ModuleHandle(),
                         bitmap);
    gradient->SetGradient(edited);
    gradient->SetModify(1);
    if (layer)
        layer->SetModified(1);
    return true;
}

bool ToneRun::ApplyPixels(const std::string& name, int bitmap, const std::function<bool(Ckor_Raster*)>& transform)
{
    if (!m_raster)
        return false;
    // The preview must let go of the layer before its raster may be replaced.
    EndPreview(0);
    Ckor_Raster* copy = NewTransformTarget(m_raster);
    if (!copy)
        return false;
    bool done = false;
    try {
        // An exception counts as a failed transform: the copy is deleted and the layer keeps its
        // raster.
        done = transform(copy);
    } catch (...) {
        done = false;
    }
    if (!done) {
        Ckor_Raster::DeleteRaster(copy);
        return false;
    }
    Ckor_Layer* layer = LayerAt(m_document, m_layer);
    Ckor_History* history = m_document ? m_document->GetHistory() : nullptr;
    // The item takes the whole layer, not just its gradient, and must come before SetRaster()
    // replaces the pixels.
    if (history && layer)
        history->AddItem(name.c_str(), 1, m_layer, static_cast<COV_Object*>(layer), 1, nullptr, ModuleHandle(), bitmap);
    m_raster->SetRaster(copy);
    if (layer)
        layer->SetModified(1);
    return true;
}

}  // namespace tones
