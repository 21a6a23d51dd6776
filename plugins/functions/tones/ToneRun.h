#pragma once
// What the curves and the histogram levels share while their dialog lives: the layer, its
// selection, the live preview on the document's active view and the gradient that the edits
// rewrite (the preview raster's, or a working copy of the layer's when no preview runs), and
// the two ways OK applies: into the layer's view gradient, or into the pixels of a copy.

#include <functional>
#include <string>

class CKOR;
class Ckor_Document;
class Ckor_Gradient;
class Ckor_Raster;
class Ckor_RasterPreview;
class Ckor_Selection;
class Ckor_View;

namespace tones {

class ToneRun {
public:
    ToneRun(CKOR* context, Ckor_Document* document, int layerIndex);
    ~ToneRun();
    ToneRun(const ToneRun&) = delete;
    ToneRun& operator=(const ToneRun&) = delete;

    CKOR* Context() const { return m_context; }
    Ckor_Document* Document() const { return m_document; }
    int LayerIndex() const { return m_layer; }
    Ckor_Raster* Raster() const { return m_raster; }
    Ckor_Selection* Selection() const { return m_selection; }
    Ckor_View* View() const { return m_view; }
    bool HasPreview() const { return m_previewRaster != nullptr; }

    // The layer's view gradient, and the one the edits rewrite.
    Ckor_Gradient* LayerGradient() const;
    Ckor_Gradient* Target() const;

    // Starts the preview and stores both gradients.
    void Start();
    void ShowPreview(bool show);
    // Ends the live preview (redrawing when asked); later calls do nothing.
    void EndPreview(int redraw);
    // Cancel puts the layer's gradient back; "Сначала" the edited one.
    void RestoreLayer();
    void RestoreTarget();
    void RedrawLayer();

    // The edited gradient becomes the layer's, after one undo item; always true.
    bool ApplyGradient(const std::string& name, int bitmap);
    // A copy without pixels, filled by `transform` from the layer's raster; on success one undo
    // item and the copy takes the layer's place. False (the layer, its raster and the history
    // as they were) when the copy cannot be made or the transform fails.
    bool ApplyPixels(const std::string& name, int bitmap, const std::function<bool(Ckor_Raster*)>& transform);

private:
    CKOR* m_context;
    Ckor_Document* m_document;
    int m_layer;
    Ckor_Raster* m_raster = nullptr;
    Ckor_Raster* m_previewRaster = nullptr;
    Ckor_RasterPreview* m_preview = nullptr;
    Ckor_Selection* m_selection = nullptr;
    Ckor_View* m_view = nullptr;
    Ckor_Gradient* m_work = nullptr;
    bool m_previewEnded = false;
};

}  // namespace tones
