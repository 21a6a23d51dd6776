#pragma once
// The kernel's property grid: a list of properties (PropertyGridProperty) in two columns, the
// name and the value, with groups that expand and collapse, over a QTreeWidget, and a
// description pane under the list that shows the selected property's name and description.
//
// The grid owns its properties. It tells its owner of changes through Qt signals, each raised
// by a virtual operation that a derived grid can take over: a changed value
// (OnPropertyChanged), a button command of a property's button (OnCommand, with the button's
// command id) and the moves of a property's slider (OnHScroll).

#include <cstdint>
#include <vector>

#include <QWidget>

#include "platform/Dib.h"

class QFrame;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPainter;
class QSlider;
class QTreeWidget;
class QTreeWidgetItem;

namespace ov {

class PropertyGridList;
class PropertyGridProperty;

class PropertyGridCtrl : public QWidget {
    Q_OBJECT
public:
    explicit PropertyGridCtrl(QWidget* parent = nullptr);
    // Frees the properties (and with them their child windows) before the windows go.
    ~PropertyGridCtrl() override;

    // ---- properties
    // Takes a top-level property; its index, or -1 for null or a property already placed.
    int AddProperty(PropertyGridProperty* property, bool redraw = true, bool adjustLayout = true);
    // Frees the property wherever it stands and nulls the pointer; false when it is not here.
    bool DeleteProperty(PropertyGridProperty*& property, bool redraw = true, bool adjustLayout = true);
    void RemoveAll();
    int GetPropertyCount() const { return static_cast<int>(m_properties.size()); }
    PropertyGridProperty* GetProperty(int index) const;
    PropertyGridProperty* FindItemByData(uintptr_t data, bool searchSubItems = true) const;
    // The property of a row of the list.
    PropertyGridProperty* PropertyOf(QTreeWidgetItem* item) const;
    void ExpandAll(bool expand = true);

    // ---- selection and editing
    PropertyGridProperty* GetCurSel() const { return m_selected; }
    // Ends editing of the previous selection, selects the property (null: none) and shows its
    // description.
    void SetCurSel(PropertyGridProperty* property, bool redraw = true);
    // Starts editing the property (it is selected first).
    bool EditItem(PropertyGridProperty* property, const QPoint* point = nullptr);
    // Ends the current in-place editing; with `updateValue` the editor's text is taken first,
    // and a text that is not taken keeps the editor open (false).
    bool EndEditItem(bool updateValue = true);
    PropertyGridProperty* GetEditedProperty() const { return m_edited; }

    // ---- layout
    // The list window and its viewport, in which the properties' rectangles lie.
    QTreeWidget* GetList() const;
    QWidget* GetListArea() const;
    // The description pane in this window's coordinates; empty while it is not shown.
    QRect GetDescriptionRect() const;
    void EnableDescriptionArea(bool enable = true);
    bool IsDescriptionArea() const { return m_showDescription; }
    void SetDescriptionRows(int rows);
    // The name column's width; until it is set, half of the list's width.
    int GetLeftColumnWidth() const { return m_leftColumnWidth; }
    void SetLeftColumnWidth(int width);
    int GetRowHeight() const { return m_rowHeight; }
    // Recomputes every property's rectangle and lets each place its child windows.
    void AdjustLayout();

    // ---- notifications
    virtual void OnPropertyChanged(PropertyGridProperty* property);
    // A colour picked for the selected colour property: sets it, and notifies when it changed.
    virtual void UpdateColor(COLORREF color);
    virtual void OnCommand(unsigned int id);
    virtual void OnHScroll(QSlider* slider, int position);

    // Drawing of one row of the list (the list calls it).
    void DrawRow(QPainter* painter, QTreeWidgetItem* item, const QRect& rect);
    // Mouse and key input of the list area; true when handled.
    bool OnListMousePress(QMouseEvent* event);
    bool OnListMouseDoubleClick(QMouseEvent* event);
    bool OnListKeyPress(QKeyEvent* event);

signals:
    void propertyChanged(ov::PropertyGridProperty* property);
    void commandIssued(unsigned int id);
    void sliderScrolled(QSlider* slider, int position);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PropertyGridList;
    friend class PropertyGridProperty;

    // Builds the list rows of a property and its sub-items under `parent` (null: top level).
    void InsertItems(PropertyGridProperty* property, QTreeWidgetItem* parent);
    void ForgetItems(PropertyGridProperty* property);
    // Drops every reference to a property that is about to be freed.
    void Detach(PropertyGridProperty* property);
    void LayoutChildren();
    void UpdateDescription();
    void OnCurrentItemChanged(QTreeWidgetItem* current);
    void OnItemExpanded(QTreeWidgetItem* item, bool expanded);
    void SetEditor(PropertyGridProperty* property, QWidget* editor);

    std::vector<PropertyGridProperty*> m_properties;
    PropertyGridList* m_list = nullptr;
    QFrame* m_descriptionPane = nullptr;
    QLabel* m_descriptionName = nullptr;
    QLabel* m_descriptionText = nullptr;
    PropertyGridProperty* m_selected = nullptr;
    PropertyGridProperty* m_edited = nullptr;
    bool m_showDescription = true;
    int m_descriptionRows = 3;
    int m_leftColumnWidth = 0;
    bool m_leftColumnSet = false;
    int m_rowHeight = 20;
    bool m_inLayout = false;
    bool m_ending = false;
};

}  // namespace ov
