#pragma once
// The navigator pane: the active document in a small preview with a red frame around the part
// that the active view shows. Dragging the frame scrolls the view; a zoom box, two buttons and
// a slider under the preview change the view's zoom about its centre.
//
// The frame is painted over the preview's window, not into its composed picture: a move of the
// view repaints, from the picture the preview has, only the part of the window where the frame
// was and goes, and draws the frame anew; the miniature is composed again only when the
// document's drawing changes. Everything here runs on the user-interface thread.

#include <QPointer>
#include <QRegion>
#include <QString>

#include <cstdint>

#include "PaneBase.h"
#include "platform/Dib.h"

class COrvView;
class Ckor_Preview;
class Ckor_View;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QSlider;
class QWidget;
struct NAVIGATOR_DATA;

class CNavigatorPanel : public CNavigatorPaneBase {
public:
    // The height of the control strip under the preview.
    static constexpr int kStripHeight = 22;
    // The notification of a control whose focus goes (EN_KILLFOCUS).
    static constexpr uint32_t kKillFocus = 0x200;

    CNavigatorPanel(CKOR* context, NAVIGATOR_DATA* data);
    ~CNavigatorPanel() override;

    // Creates the pane in the main window with its controls and preview (hidden).
    bool CreatePane(QMainWindow* frame);

    // The view whose document the preview shows and whose area the frame marks.
    void SetView(Ckor_View* view);
    // SetView with the active document's view.
    void Refresh();
    void FitPreview();
    void UpdateZoomControls();
    // Zooms the current view to z about its centre; 0 steps up.
    void ZoomAboutCentre(double zoom);
    // A window command of one of the pane's controls (id and notification); false for other ids.
    bool OnControlCommand(unsigned int id, unsigned int code);
    // The press of a mouse button at a point of the pane's client area: starts the frame drag
    // when the point is on the frame. True when the drag ran.
    bool PressAt(QPoint clientPoint);
    void MoveAt(QPoint clientPoint);

    Ckor_View* GetCurrentView() const;
    NAVIGATOR_DATA* GetData() const { return m_data; }
    Ckor_Preview* GetPreview() const { return m_preview; }
    COrvView* GetPreviewView() const;
    QWidget* GetClient() const { return m_client; }
    QLineEdit* GetZoomBox() const { return m_zoomBox; }
    QSlider* GetSlider() const { return m_slider; }
    QPushButton* GetMinusButton() const { return m_minus; }
    QPushButton* GetPlusButton() const { return m_plus; }
    unsigned int GetZoomBoxId() const { return m_zoomBoxId; }
    unsigned int GetSliderId() const { return m_sliderId; }
    unsigned int GetMinusId() const { return m_minusId; }
    unsigned int GetPlusId() const { return m_plusId; }
    // The frame as last drawn, in the preview's client coordinates.
    ov::RECT GetFrameRect() const;
    // The frame the overlay would draw now.
    ov::RECT ComputeFrameRect();

    void OnSizingPane(unsigned int side, QRect* rect) override;

    // Paints the frame over the preview's window.
    void PaintFrame(QPainter& painter);
    // Where a move of the frame changes the preview's window: about the frames that may still
    // show and the frame as it would be painted now.
    QRegion FrameChangeArea();

    // Places the controls; the client area runs it whenever it changes size.
    void LayOut() { AdjustLayout(); }

protected:
    void AdjustLayout() override;

private:
    friend class NavigatorDragLoop;
    // Hands the current view to the frame (none without a view).
    void StoreVisibleArea();
    QPoint ToPreview(QPoint clientPoint) const;
    bool InFrame(QPoint previewPoint) const;
    // The preview's window, in its own coordinates.
    QRect WindowRect() const;
    void OnSliderMoved(int position);
    void OnZoomBoxDone();
    void DragFrame(QPoint previewPoint);

    NAVIGATOR_DATA* m_data;
    unsigned int m_zoomBoxId = 0;
    unsigned int m_sliderId = 0;
    unsigned int m_minusId = 0;
    unsigned int m_plusId = 0;
    Ckor_View* m_view = nullptr;
    // The current view's window: gone means the view is gone.
    QPointer<QWidget> m_viewWindow;
    Ckor_Preview* m_preview = nullptr;
    QWidget* m_client = nullptr;
    QLineEdit* m_zoomBox = nullptr;
    QLabel* m_percent = nullptr;
    QSlider* m_slider = nullptr;
    QPushButton* m_minus = nullptr;
    QPushButton* m_plus = nullptr;
    int m_settingSlider = 0;
    // The zoom box's text for the zoom last shown.
    double m_zoomShown = 0;
    QString m_zoomText;
    bool m_dragging = false;

    // The view whose visible area the frame shows, and the frame as last painted.
    COrvView* m_liveView = nullptr;
    ov::RECT m_frame{0, 0, 0, 0};
    // Where the window may show a frame painted before: what a move of the frame paints again.
    QRegion m_frameShown;
    // Whether the frame last painted (m_frame) was painted whole.
    bool m_frameWhole = false;
};
