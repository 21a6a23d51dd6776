#pragma once
// The curves dialog: the curve editor with its two gradient strips, the channel list, the
// read-outs under the cursor and the preview switch. Controls carry their template numbers as
// object names.

#include <QDialog>

class CKOR;
class QCheckBox;
class QComboBox;
class QLabel;

namespace tones {

class CFunctionBar;
class CFunctionCurves;
class CKlin;
class ToneRun;

class CCurves : public QDialog {
public:
    CCurves(CKOR* context, ToneRun& run, CFunctionCurves& curves, QWidget* parent = nullptr);
    ~CCurves() override;

    bool Applied() const { return m_applied; }
    CFunctionBar* Editor() const { return m_bar; }

    void accept() override;
    void reject() override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void OnChannel(int entry);
    void OnCurveChanged();
    void OnCursor(int x, int y);
    void OnReset();
    void OnAuto();
    void UpdatePreview();

    ToneRun& m_run;
    CFunctionCurves& m_result;
    CFunctionBar* m_bar = nullptr;
    CKlin* m_vertical = nullptr;
    CKlin* m_horizontal = nullptr;
    QComboBox* m_channels = nullptr;
    QLabel* m_input = nullptr;
    QLabel* m_output = nullptr;
    QCheckBox* m_preview = nullptr;
    bool m_applied = false;
};

}  // namespace tones
