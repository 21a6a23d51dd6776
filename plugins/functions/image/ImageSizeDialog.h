#pragma once
// The image-size dialog (template 205): a window over ImageSizeModel, built in code with the
// template's control ids as object names. OK runs the model's check and, when it passes,
// closes; the command then applies the model.

#include <map>
#include <memory>

#include <QDialog>

#include "ImageSizeModel.h"

class CCmdUI;
class CKOR;
struct OV_PARAM;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

class CImageSize : public QDialog {
public:
    CImageSize(imagefx::ImageSizeModel* model, QWidget* parent = nullptr);
    ~CImageSize() override;

    // The window side of the dialog start (the model was started before).
    void OnInitDialog();
    // The OK handler: closes with OK when the values pass, else shows the message and focuses
    // the field. True when it closed.
    bool OnOK();
    // The whole run: without a user the OK handler runs at once and the window opens only when
    // the values are refused. True when the dialog ended with OK.
    bool Run();

    QLineEdit* Edit(imagefx::SizeField field) const;
    QCheckBox* ResampleBox() const { return m_resample; }
    QCheckBox* ProportionsBox() const { return m_proportions; }
    QCheckBox* KeepGeoBox() const { return m_keepGeo; }
    QComboBox* WidthUnitList() const { return m_widthUnit; }
    QComboBox* ResolutionUnitList() const { return m_resolutionUnit; }
    QComboBox* InterpolationList() const { return m_interpolation; }
    QGroupBox* GeoPanel() const { return m_panel; }
    QLabel* SizeUnitLabel() const { return m_mb; }

    // Feeds a typed text to the model as the user's edit of that field (and refreshes).
    void Typed(imagefx::SizeField field, const QString& text);
    void ResolutionFocusLost();
    void ToggleGeoPanel();

private:
    void Refresh(QLineEdit* except = nullptr);
    void UpdateEnabling();
    QComboBox* UnitList(bool longNames, bool perUnit, const char* name);
    static void SelectCode(QComboBox* list, int code);

    imagefx::ImageSizeModel* m_model;
    std::map<imagefx::SizeField, QLineEdit*> m_edits;
    QCheckBox* m_resample = nullptr;
    QCheckBox* m_proportions = nullptr;
    QCheckBox* m_keepGeo = nullptr;
    QComboBox* m_widthUnit = nullptr;
    QComboBox* m_heightUnit = nullptr;
    QComboBox* m_docWidthUnit = nullptr;
    QComboBox* m_docHeightUnit = nullptr;
    QComboBox* m_resolutionUnit = nullptr;
    QComboBox* m_panelUnit = nullptr;
    QComboBox* m_interpolation = nullptr;
    QGroupBox* m_panel = nullptr;
    QGroupBox* m_corners = nullptr;
    QLabel* m_mb = nullptr;
    bool m_refreshing = false;
};

namespace imagefx {
// Callbacks of "ImageSize".
bool ImageSizeExecute(CKOR* context, OV_PARAM* param);
bool ImageSizeEnable(CKOR* context, CCmdUI* update);
}  // namespace imagefx
