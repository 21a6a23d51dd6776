#pragma once
// Hue and saturation: the colour adjustment, its pixel transform by colour mode, the raster
// transform into an edit copy, the preview raster (built once in HLS, afterwards changed only
// through its view gradient) and the command with its call modes.

#include <cstdint>
#include <memory>
#include <vector>

class CCmdUI;
class CKOR;
class Ckor_Document;
class Ckor_Raster;
class Ckor_RasterPreview;
class Ckor_Selection;
class Ckor_View;
class RE_HUE_SATURATION_DATA;
struct OV_PARAM;

namespace tones {

// tan((45 x + 45) degrees) with x = saturation / 100, the angle held below 90; 1 for 0.
double SaturationFactor(double saturation);

// The adjustment the dialog's three integers ask for.
struct HueShift {
    HueShift(int hue, int saturation, int lightness);
    double hue;
    double lightness;  // lightness / 100
    double factor;     // SaturationFactor(saturation)
};

// One colour in HLS (hue in degrees, lightness and saturation 0..1).
void AdjustHls(double& h, double& l, double& s, const HueShift& shift);
// One pixel of normalised display channels u[0..3] of a colour mode 2..6, in place; mode 1
// and others are left alone.
void TransformColor(int colorMode, double* u, const HueShift& shift);
// A pixel of a colour mode 2..6 as HLS (hue in degrees), as the preview raster holds it.
void ColorToHls(int colorMode, const double* u, double& h, double& l, double& s);
// The whole block as doubles (v - minimum) / range, complex pixels by their magnitude.
void NormaliseBlock(uint32_t pixelType, uint32_t width, uint32_t height, double* out, const void* in, double minimum,
                    double range);

// What the command works on between set-up and apply: the layer, its selection and the live
// preview on the document's active view (none without a view).
class HueSaturationRun {
public:
    HueSaturationRun(CKOR* context, Ckor_Document* document, int layerIndex);
    ~HueSaturationRun();
    HueSaturationRun(const HueSaturationRun&) = delete;
    HueSaturationRun& operator=(const HueSaturationRun&) = delete;

    Ckor_Raster* Raster() const { return m_raster; }
    Ckor_Raster* PreviewRaster() const { return m_previewRaster; }
    Ckor_Selection* Selection() const { return m_selection; }
    Ckor_Document* Document() const { return m_document; }
    int LayerIndex() const { return m_layer; }
    bool HasPreview() const { return m_previewRaster != nullptr; }

    // Rewrites the preview raster's hue, lightness and saturation tables from their stored
    // copies and invalidates the layer in the view.
    void UpdatePreview(int hue, int saturation, int lightness);
    void ShowPreview(bool show);
    // Ends the live preview (redrawing when asked); later calls do nothing.
    void EndPreview(int redraw);
    // The pixels of an edit copy transformed, one undo item, the copy taking the layer's place;
    // false (nothing recorded, nothing changed) when the copy cannot be made.
    bool Apply(int hue, int saturation, int lightness);

private:
    void BuildPreviewRaster();

    CKOR* m_context;
    Ckor_Document* m_document;
    int m_layer;
    Ckor_Raster* m_raster = nullptr;
    Ckor_Raster* m_previewRaster = nullptr;
    Ckor_RasterPreview* m_preview = nullptr;
    Ckor_Selection* m_selection = nullptr;
    Ckor_View* m_view = nullptr;
    bool m_previewEnded = false;
};

// Transforms the source's display channels block by block into the target (the source itself
// when null), each pixel moving by the share of its area inside the selection.
void TransformHueSaturation(CKOR* context, Ckor_Raster* source, Ckor_Raster* target, Ckor_Selection* selection,
                            const HueShift& shift);
// A raster of the preview raster's layout in HLS (8-bit bands unless the source is HLS) with
// its pixels converted; null when it cannot be made.
Ckor_Raster* BuildHlsPreview(Ckor_Raster* preview);

bool HueSaturation(CKOR* context, OV_PARAM* param);
// An active document not held exclusively, an active raster layer that is not grey.
bool HueSaturationCheck(CKOR* context, CCmdUI* update);

// The dialog's run (HueSaturationDialog.cpp): true on OK with the change applied; the values
// applied go to `hue`, `saturation` and `lightness`.
bool RunHueSaturationDialog(CKOR* context, HueSaturationRun& run, int& hue, int& saturation, int& lightness);

}  // namespace tones
