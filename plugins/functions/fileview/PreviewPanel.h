#pragma once
// The preview pane ("Предпросмотр"): a small floating pane over the kernel's preview window,
// showing the file selected in the list or the tree, fitted to the pane.

#include <cstdint>

#include "controls/Pane.h"

class CKOR;
class Ckor_Preview;

namespace fileview {

class CPreviewPanel : public COV_Pane {
    Q_OBJECT
public:
    explicit CPreviewPanel(CKOR* kor);
    ~CPreviewPanel() override;

    // The kernel's preview window, made at its first use: the pane stays hidden until a file
    // is chosen, and most starts choose none.
    Ckor_Preview* Preview();
    // Shows the file (an empty path empties the preview).
    void ShowFile(const char* path);

protected:
    void AdjustLayout() override;
    void mousePressEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildBody();

    uint32_t m_paneId = 0;
    CKOR* m_kor;
    Ckor_Preview* m_preview = nullptr;
    QWidget* m_body = nullptr;
};

}  // namespace fileview
