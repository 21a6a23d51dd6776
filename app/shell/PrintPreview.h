#pragma once
// The print preview: the active document placed on one printer page (margins or centred,
// printed width, height or scale, or fitted to the page), shown on a white page in the
// printable area's proportions, and printed from there.

#include <QDialog>

#include <cstdint>

class CPreview;
class Ckor_Document;
class Ckor_MainApp;
class Ckor_MainFrame;
class QCheckBox;
class QLineEdit;
class QPrinter;
class QPushButton;
class QSpinBox;

namespace ov {

// The printable area: pixels (HORZRES, VERTRES) and whole millimetres (HORZSIZE, VERTSIZE).
struct PrintMetrics {
    int horzRes = 0;
    int vertRes = 0;
    int horzSize = 0;
    int vertSize = 0;
    double pxPerMmX = 0;
    double pxPerMmY = 0;
    double aspect = 0;
};
// False when the printer gives no printable area.
bool ReadPrintMetrics(const QPrinter& printer, PrintMetrics* metrics);

struct PrintLayoutInput {
    int64_t docWidthPx = 1;
    int64_t docHeightPx = 1;
    double docWidthCm = 1;
    double docHeightCm = 1;
    bool fit = false;
    bool centre = true;
    double width = 0;       // printed width and height, centimetres
    double height = 0;
    double marginLeft = 0;  // centimetres
    double marginTop = 0;
};
struct PrintLayout {
    int imageWidth = 0;     // printer pixels
    int imageHeight = 0;
    int offsetX = 0;
    int offsetY = 0;
    double zoom = 0;        // printer pixels per document pixel
};
PrintLayout ComputePrintLayout(const PrintMetrics& metrics, const PrintLayoutInput& input);

// The page on screen inside the placeholder (x, y, width, height), for a printer of that aspect.
struct PrintPage {
    int left, top, width, height;
};
PrintPage ComputePrintPage(int placeholderLeft, int placeholderTop, int placeholderWidth, int placeholderHeight,
                           const PrintMetrics& metrics);

}  // namespace ov

class CPrintPreview : public QDialog {
public:
    // The printer is the application's; page setup may change it.
    CPrintPreview(Ckor_MainFrame* frame, QPrinter* printer, QWidget* parent = nullptr);
    ~CPrintPreview() override;

    // Initialisation and the modal loop; 0 when there is no document or no printer information.
    int exec() override;
    // What exec runs first; false ends the dialog with 0.
    bool InitDialog();

    // Handlers.
    void OnCentreOrFit();
    void OnMarginChanged();
    void OnWidthChanged();
    void OnHeightChanged();
    void OnScaleChanged();
    void OnSpinChanged(int position);
    void OnFocusLost(QLineEdit* edit);
    // "Печать": 1 printed (or failed: the dialog closes), 0 when the print dialog was cancelled.
    int OnPrint();
    void OnPageSetup();

    // The dialogs of OnPrint and OnPageSetup for tests: 1 accepted, 0 cancelled.
    enum class PrinterDialog { Print, PageSetup };
    using DialogHook = int (*)(PrinterDialog kind, QPrinter* printer);
    static DialogHook SetDialogHook(DialogHook hook);

    const ov::PrintLayout& GetLayout() const { return m_layout; }
    const ov::PrintMetrics& GetMetrics() const { return m_metrics; }
    CPreview* GetPreview() const { return m_preview; }
    QWidget* GetPageWindow() const { return m_page; }
    QWidget* GetPlaceholder() const { return m_placeholder; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Layout();
    bool UpdateMetrics();
    void EnableStates();
    void Rebuild();
    double Field(QLineEdit* edit) const;
    void SetField(QLineEdit* edit, double value);
    void SetSides(double scale);

    Ckor_MainFrame* m_frame;
    QPrinter* m_printer;
    Ckor_Document* m_document = nullptr;
    int64_t m_docWidth = 0;
    int64_t m_docHeight = 0;
    double m_docWidthCm = 0;
    double m_docHeightCm = 0;
    ov::PrintMetrics m_metrics;
    bool m_haveMetrics = false;
    QString m_metricsKey;   // printer name, page layout and resolution the metrics belong to
    ov::PrintLayout m_layout;
    CPreview* m_preview = nullptr;
    QWidget* m_page = nullptr;
    QWidget* m_placeholder;
    QLineEdit* m_left;
    QLineEdit* m_top;
    QCheckBox* m_centre;
    QLineEdit* m_width;
    QLineEdit* m_height;
    QLineEdit* m_scale;
    QSpinBox* m_spin;
    QCheckBox* m_fit;
    int m_updating = 0;
};
