#pragma once
// The colour sheet: a tool window over the main frame with two pages, the colour page and the
// swatch page, and a small flat button at its top right that opens the active page's menu.

#include <QDialog>

#include <cstdint>

#include "context/Kor.h"

class CColorPage;
class CSamplesPage;
class QTabWidget;
class QToolButton;
struct COLOR_SHEET_STATE;

class CColorSamplesSheet : public QDialog {
public:
    CColorSamplesSheet(CKOR* context, COLOR_SHEET_STATE* state, QWidget* parent);
    ~CColorSamplesSheet() override;

    // Starts both pages: the colour page fits the sheet, the swatch page loads its set.
    void Start();
    // Resizes the sheet to the colour page's layout size, keeping its left and top.
    void FitToColorPage();
    // The sheet's rectangle into the state, unless it is minimised.
    void StoreRect();
    // FNMSG_COLOR_CHANGED from someone other than the colour page.
    void OnColorChanged(intptr_t word, void* sender);

    CColorPage* ColorPage() const { return m_colorPage; }
    CSamplesPage* SamplesPage() const { return m_samplesPage; }
    QTabWidget* Tabs() const { return m_tabs; }
    QToolButton* MenuButton() const { return m_menuButton; }
    CKOR* Context() { return &m_context; }
    COLOR_SHEET_STATE* State() const { return m_state; }
    // Where the pages' top-left corner lies in the sheet's client area.
    QPoint PageOrigin() const;
    // The pages' rectangle in the sheet's client area at the sheet's present size.
    QRect PageRect() const;
    // The lower-right corner of the menu button on the screen: where page menus open.
    QPoint MenuPoint() const;
    // Resizes the sheet keeping its left and top, then applies the sizing rule of the active
    // page (the colour page's size is fixed; the swatch page is at least 254 x 174).
    void SetSheetSize(QSize size);
    void ApplySizeRule();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnPageChanged(int index);
    void OnMenuButton();

    // The plug-in's own context: the registry's may end before the sheet.
    CKOR m_context;
    COLOR_SHEET_STATE* m_state;
    QTabWidget* m_tabs = nullptr;
    CColorPage* m_colorPage = nullptr;
    CSamplesPage* m_samplesPage = nullptr;
    QToolButton* m_menuButton = nullptr;
    int m_lastPage = 0;
    bool m_closing = false;
};
