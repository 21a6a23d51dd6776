#pragma once
// The histogram dialog: the histogram of every channel with its statistics, five levels per
// channel on two sliders and in edits, a detail view of the input range, picks from the image
// in the document's views, and a live preview. Controls carry their template numbers as
// object names. The interactive run keeps the main window enabled, so that the views take the
// picking clicks, which an application event filter watches.

#include <QCursor>
#include <QDialog>

#include <vector>

class CKOR;
class Ckor_View;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tones {

class CKlin;
class CWndSlider;
class GraphButton;
class LevelsModel;
class ToneRun;

class CHistogram : public QDialog {
public:
    // The pick modes.
    enum { kPickNone = -1, kPickMinimum = 0, kPickMiddle = 1, kPickMaximum = 2 };

    CHistogram(CKOR* context, ToneRun& run, LevelsModel& model, QWidget* parent = nullptr);
    ~CHistogram() override;

    bool Applied() const { return m_applied; }
    int PickMode() const { return m_pickMode; }
    int SelectedEntry() const;

    void accept() override;
    void reject() override;

    // Slider reports, reached through the sliders' plain callbacks.
    void OnInputChanging(int thumb);
    void OnInputChanged();
    void OnOutputChanged();
    void OnDetailChanging(int thumb);
    void OnDetailChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillGraph();
    void OnChannel();
    void ShowStatistics();
    void ShowLevels();
    void MoveSliders();
    void OnTyped(int edit);
    void OnReset();
    void OnAuto();
    void OnDetail();
    void RebuildDetail();
    void UpdatePreview();
    void Follow(bool redraw);
    // The view of the dialog's document under a widget, or null.
    Ckor_View* ViewUnder(QWidget* widget) const;
    bool InsideRaster(Ckor_View* view, const QPoint& global, double& mx, double& my) const;
    void Pick(Ckor_View* view, double mx, double my, bool release);
    QString Level(double v) const;

    CKOR* m_context;
    ToneRun& m_run;
    LevelsModel& m_model;
    GraphButton* m_graph = nullptr;
    GraphButton* m_detailGraph = nullptr;
    CWndSlider* m_input = nullptr;
    CWndSlider* m_output = nullptr;
    CWndSlider* m_detailSlider = nullptr;
    CKlin* m_strip = nullptr;
    QComboBox* m_channels = nullptr;
    QLineEdit* m_edits[8] = {};
    QLabel* m_statistics[6] = {};
    QPushButton* m_detailButton = nullptr;
    QGroupBox* m_detailGroup = nullptr;
    QCheckBox* m_fixed = nullptr;
    QCheckBox* m_preview = nullptr;
    QToolButton* m_picks[3] = {};
    int m_pickMode = kPickNone;
    bool m_detailShown = false;
    bool m_applied = false;
    std::vector<double> m_values;
    QCursor m_cursors[3];
};

}  // namespace tones
