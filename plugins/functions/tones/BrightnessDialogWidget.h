#pragma once
// The brightness/contrast dialog: two sliders with their edits and the preview check box, a
// live preview through the raster's fast preview while it is open.

#include <QDialog>

#include "ToneArguments.h"

class CKOR;
class Ckor_Document;
class Ckor_Gradient;
class Ckor_Raster;
class Ckor_Selection;
class Ckor_View;
class QCheckBox;
class QLineEdit;
class QSlider;

namespace tones {

class CBrightnessDlg : public QDialog {
public:
    CBrightnessDlg(CKOR* context, Carg_CONTRAST_BRIGHTNESS_DATA* arguments, QWidget* parent = nullptr);
    ~CBrightnessDlg() override;

    double Brightness() const { return m_brightness; }
    double Contrast() const { return m_contrast; }
    bool HasRaster() const { return m_raster != nullptr; }
    // The raster the preview shows, null when the view could not give one.
    Ckor_Raster* PreviewRaster() const { return m_previewRaster; }

    void accept() override;
    void reject() override;

private:
    void StartPreview();
    void BuildControls();
    void ComputePreview();
    void InvalidateLayer();
    void OnSlider();
    void OnEditTyped(QLineEdit* edit, QSlider* slider);
    void OnEditDone(QLineEdit* edit, QSlider* slider);
    void TakeSliders();
    void Finish();

    CKOR* m_context;
    Carg_CONTRAST_BRIGHTNESS_DATA* m_arguments;
    Ckor_View* m_view = nullptr;
    Ckor_Document* m_document = nullptr;
    int m_layer = -1;
    Ckor_Raster* m_raster = nullptr;
    Ckor_Selection* m_selection = nullptr;
    int m_selectionLayer = -1;
    double m_brightness = 0;
    double m_contrast = 0;
    Carg_CONTRAST_BRIGHTNESS_DATA m_bands;
    Ckor_Raster* m_previewRaster = nullptr;
    bool m_finished = false;
    QSlider* m_brightnessSlider = nullptr;
    QSlider* m_contrastSlider = nullptr;
    QLineEdit* m_brightnessEdit = nullptr;
    QLineEdit* m_contrastEdit = nullptr;
    QCheckBox* m_preview = nullptr;
};

}  // namespace tones
