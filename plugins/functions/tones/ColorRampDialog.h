#pragma once
// The colour ramp dialog: one of the user's gradients mapped onto the displayed band's colour
// table of a grey raster and stretched over a value range, optionally in classes and inverted.
// Only the raster's view gradient changes; OK keeps it with one undo item, Cancel restores it.

#include <QDialog>
#include <QImage>

#include "GradientSet.h"

class CKOR;
class Ckor_Document;
class Ckor_Raster;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
struct OV_PARAM;

namespace tones {

class SpinButtons;

class CColorRamp : public QDialog {
public:
    explicit CColorRamp(QWidget* parent = nullptr);
    // Takes the layer's raster and stores its view gradient; then builds the dialog.
    void SetContext(CKOR* context, Ckor_Document* document, int layerIndex);

    CGradientSet& Set() { return m_set; }
    int ClassCount() const { return m_classes; }
    double UserMinimum() const { return m_userMin; }
    double UserMaximum() const { return m_userMax; }
    double DataMinimum() const { return m_dataMin; }
    double DataMaximum() const { return m_dataMax; }
    int Inverted() const { return m_invert; }
    const QImage& Legend() const { return m_legend; }
    QTreeWidget* ClassList() const { return m_list; }

    void LoadRange();
    void ReadStatistics();
    // Applies the selected gradient to the view gradient; nothing while the set is empty or a
    // range is empty.
    void ApplyRamp();
    void RefreshClasses(bool invalidateLegend);
    void DrawLegend();
    void Commit();

    void accept() override;

private:
    void BuildRampImages();
    void OnRangeMode();
    void SetClassCount(int count, bool writeBack, bool apply);
    void SetUserMinimum(double value);
    void SetUserMaximum(double value);
    void ApplyAndRedraw();
    int Selected() const;

    int m_swatchWidth = 0;
    int m_swatchHeight = 0;
    CKOR* m_context = nullptr;
    Ckor_Document* m_document = nullptr;
    Ckor_Raster* m_raster = nullptr;
    int m_layer = -1;
    CGradientSet m_set;
    double m_userMin = 0;
    double m_userMax = 0;
    double m_dataMin = 0;
    double m_dataMax = 0;
    int m_low = 0;
    int m_high = 255;
    int m_classes = 0;
    int m_invert = 0;
    QImage m_legend;
    QLabel* m_dataMinText = nullptr;
    QLabel* m_dataMaxText = nullptr;
    QLineEdit* m_classText = nullptr;
    QLineEdit* m_nameText = nullptr;
    QComboBox* m_ramps = nullptr;
    QComboBox* m_range = nullptr;
    QTreeWidget* m_list = nullptr;
    QLineEdit* m_minEdit = nullptr;
    QLineEdit* m_maxEdit = nullptr;
    SpinButtons* m_minSpin = nullptr;
    SpinButtons* m_maxSpin = nullptr;
    QCheckBox* m_invertBox = nullptr;
    QLabel* m_legendArea = nullptr;
};

// The command: the dialog on the active raster layer under a use lock; true on OK.
bool ColorRamp(CKOR* context, OV_PARAM* param);

}  // namespace tones
