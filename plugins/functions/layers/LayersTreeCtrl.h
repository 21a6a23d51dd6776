#pragma once
// The layers panel's tree: rows of 28 pixels, each with its 64 x 24 state picture (visibility
// on the left half, the edit or active mark on the right), its 32 x 24 picture and its label.
// A press on the lamp half flips the layer's visibility; any other press on a layer selects it
// as the edit layer; Insert and Delete run "LayerFromFile" and "DeleteLayer"; a drag reorders,
// regroups, deletes (dropped on the delete button) or copies into another document.

#include <QPoint>
#include <QTreeWidget>

class CLayersPanel;
class Ckor_Document;

class CLayersTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    // Where a point lies on an item.
    enum Hit : int { kNowhere = 0, kStateIcon = 1, kIcon = 2, kLabel = 3, kBeside = 4 };
    // The state picture and the icon are laid out at fixed offsets from the item's left edge.
    static constexpr int kStateWidth = 64;
    static constexpr int kIconLeft = 68;
    static constexpr int kLabelLeft = 100;
    static constexpr int kRowHeight = 28;

    explicit CLayersTreeCtrl(CLayersPanel* owner);
    ~CLayersTreeCtrl() override;

    CLayersPanel* ownerPanel;
    QTreeWidgetItem* dragItem = nullptr;
    QPoint dragPoint;

    // The left edge of the item's label, in viewport coordinates.
    int LabelLeft(QTreeWidgetItem* item) const;
    Hit HitTest(const QPoint& viewportPoint, QTreeWidgetItem** item) const;
    // The drop of a dragged item on the window under a screen point (also what tests call).
    void Drop(QTreeWidgetItem* dragged, QWidget* window, const QPoint& screenPoint);
    bool Dragging() const { return m_dragging; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void DropInTree(QTreeWidgetItem* dragged, const QPoint& viewportPoint);
    void DropOnDocument(QTreeWidgetItem* dragged, QWidget* window, int type);
    void DropOnToolBar(QTreeWidgetItem* dragged, const QPoint& screenPoint);
    void EndDrag(const QPoint& screenPoint);

    QTreeWidgetItem* m_pressItem = nullptr;
    QPoint m_pressPoint;
    bool m_dragging = false;
};
