#pragma once
// "Управление цветом": which band each display channel of a raster layer shows, each channel
// and the alpha channel switched on or off, shown in the views at once; Cancel puts the view
// band back as it was, OK keeps it without an undo step.

#include <QDialog>
#include <memory>

#include "raster/ViewBand.h"

class CCmdUI;
class CKOR;
class COV_ImageInfo;
class Ckor_Document;
class Ckor_Raster;
class QCheckBox;
class QComboBox;
class QLabel;
struct OV_PARAM;

namespace tones {

class CRGBViewBands : public QDialog {
public:
    explicit CRGBViewBands(QWidget* parent = nullptr);
    ~CRGBViewBands() override;

    // Takes the active document's layer and the snapshot of its view band; false without a
    // raster (the dialog then cannot be shown).
    bool SetContext(CKOR* context, int layerIndex);
    const RE_VIEW_BANDS_ROW& Snapshot() const { return m_snapshot; }

    void done(int result) override;

private:
    void BuildControls();
    void ArrangeRows();
    void SetLabels();
    void FillBands();
    void Changed();

    int m_bandCount = 0;
    CKOR* m_context = nullptr;
    Ckor_Document* m_document = nullptr;
    int m_layer = -1;
    Ckor_Raster* m_raster = nullptr;
    std::unique_ptr<COV_ImageInfo> m_info;
    RE_VIEW_BANDS_ROW m_snapshot{};
    QComboBox* m_lists[5] = {};
    QCheckBox* m_shown[5] = {};
    QLabel* m_mode = nullptr;
    QLabel* m_name = nullptr;
};

bool RGBViewBands(CKOR* context, OV_PARAM* param);
// The enable check of "RGBViewBands" and "Histogram".
bool ViewBandsCheck(CKOR* context, CCmdUI* update);

}  // namespace tones
