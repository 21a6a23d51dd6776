#pragma once
// The hue and saturation dialog: three sliders with their edits, the preview check box and the
// hue strip, over a HueSaturationRun that holds the layer and its live preview.

#include <QDialog>

class CKOR;
class QCheckBox;
class QLineEdit;
class QSlider;

namespace tones {

class CWndImage;
class HueSaturationRun;

// The strip: the upper third the reference spectrum (with `full`), the middle third white, the
// lower third every reference hue turned by `hue`, at the saturation and lightness asked for.
void DrawHueStrip(CWndImage* strip, int hue, int saturation, int lightness, bool full);

class CHueSaturation : public QDialog {
public:
    CHueSaturation(CKOR* context, HueSaturationRun& run, int hue, int saturation, int lightness,
                   QWidget* parent = nullptr);
    ~CHueSaturation() override;

    int Hue() const { return m_hue; }
    int Saturation() const { return m_saturation; }
    int Lightness() const { return m_lightness; }
    bool Applied() const { return m_applied; }
    CWndImage* Strip() const { return m_strip; }

    void accept() override;

private:
    enum Field { kHue, kSaturation, kLightness };
    void OnSlider(Field field);
    void OnEditTyped(Field field);
    void OnEditDone(Field field);
    int& Member(Field field);
    void Redraw(bool full);

    HueSaturationRun& m_run;
    int m_hue;
    int m_saturation;
    int m_lightness;
    bool m_applied = false;
    QSlider* m_sliders[3] = {};
    QLineEdit* m_edits[3] = {};
    QCheckBox* m_preview = nullptr;
    CWndImage* m_strip = nullptr;
};

}  // namespace tones
