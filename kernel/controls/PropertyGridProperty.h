#pragma once
// One entry of the kernel's property grid (PropertyGridCtrl): a group of entries, or a named
// value with its description, an optional list of options, a drop-down button at the right end
// of the value cell while it is selected, and an in-place editor.
//
// A property is owned by its group or, at the top, by the grid, and is freed with it. Rectangles
// are in the coordinates of the grid's list area (PropertyGridCtrl::GetListArea), the viewport
// of its QTreeWidget. The kinds override the virtual operations as the framework's property
// kinds did: drawing, editing, the button and placing child windows when the row moves.

#include <cstdint>
#include <vector>

#include <QComboBox>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

class QPainter;
class QPoint;
class QTreeWidgetItem;
class QWidget;

namespace ov {

class PropertyGridCtrl;

class PropertyGridProperty {
public:
    // A group; a value list shows its sub-items' values joined in its own value cell.
    explicit PropertyGridProperty(const QString& groupName, uintptr_t data = 0, bool isValueList = false);
    // A value. A boolean value gets the options "True" and "False" and cannot be typed. The
    // edit mask, template and valid characters are kept for the kinds that use them.
    PropertyGridProperty(const QString& name, const QVariant& value, const char* description = nullptr,
        uintptr_t data = 0, const char* editMask = nullptr, const char* editTemplate = nullptr,
        const char* validChars = nullptr);
    // Frees the sub-items.
    virtual ~PropertyGridProperty();
    PropertyGridProperty(const PropertyGridProperty&) = delete;
    PropertyGridProperty& operator=(const PropertyGridProperty&) = delete;

    // The texts of the two boolean options.
    static const QString& TrueText();
    static const QString& FalseText();

    // ---- the tree
    // Takes the property; false (and nothing taken) for null or a property that has a parent.
    bool AddSubItem(PropertyGridProperty* property);
    // Unlinks and frees the sub-item; false when it is not one.
    bool RemoveSubItem(PropertyGridProperty*& property);
    int GetSubItemsCount() const { return static_cast<int>(m_subItems.size()); }
    PropertyGridProperty* GetSubItem(int index) const;
    PropertyGridProperty* GetParent() const { return m_parent; }
    bool IsGroup() const { return m_group; }
    bool IsValueList() const { return m_valueList; }
    bool IsExpanded() const { return m_expanded; }
    void Expand(bool expand = true);
    // True when every group above is expanded.
    bool IsParentExpanded() const;
    // Visible, and every group above expanded and visible.
    bool IsShown() const;
    // Nesting depth: 0 for a top-level property.
    int GetHierarchyLevel() const;

    // ---- fields
    const QString& GetName() const { return m_name; }
    void SetName(const QString& name, bool redraw = true);
    const QVariant& GetValue() const { return m_value; }
    virtual void SetValue(const QVariant& value);
    const QVariant& GetOriginalValue() const { return m_originalValue; }
    void SetOriginalValue(const QVariant& value) { m_originalValue = value; }
    void ResetOriginalValue();
    bool IsModified() const { return m_value != m_originalValue; }
    const QString& GetDescription() const { return m_description; }
    void SetDescription(const QString& description);
    uintptr_t GetData() const { return m_data; }
    void SetData(uintptr_t data) { m_data = data; }
    bool IsEnabled() const { return m_enabled; }
    void Enable(bool enable = true);
    bool IsVisible() const { return m_visible; }
    void Show(bool show = true, bool adjustLayout = true);
    bool IsAllowEdit() const { return m_allowEdit; }
    void AllowEdit(bool allow = true) { m_allowEdit = allow; }
    bool IsSelected() const;

    // ---- options
    // With `insertUnique`, an option already present is not added again (false).
    bool AddOption(const QString& option, bool insertUnique = true);
    void RemoveAllOptions();
    int GetOptionCount() const { return m_options.size(); }
    // An empty text outside 0 .. count - 1.
    QString GetOption(int index) const;

    // ---- the window
    PropertyGridCtrl* GetWnd() const { return m_grid; }
    // The row; empty while the property is not shown.
    QRect GetRect() const { return m_rect; }
    // The value cell: the row from the name column's right edge on, without the button.
    QRect GetValueRect() const;
    // The drop-down button; empty unless the property is selected and has one.
    QRect GetButtonRect() const { return m_buttonRect; }
    bool IsButtonDown() const { return m_buttonDown; }
    bool IsInPlaceEditing() const { return m_inPlaceEdit; }
    QWidget* GetInPlaceWnd() const { return m_inPlace.data(); }
    QComboBox* GetComboWnd() const { return m_combo.data(); }
    // Repaints the row.
    void Redraw();

    // ---- the kinds' operations
    // The value as the grid shows it.
    virtual QString FormatProperty();
    // Stores a typed text as a value of the value's type; false when it does not read as one.
    virtual bool TextToVar(const QString& text);
    // True when the row shows a drop-down button while selected.
    virtual bool HasButton() const;
    virtual void OnDrawName(QPainter* painter, QRect rect);
    virtual void OnDrawValue(QPainter* painter, QRect rect);
    virtual void OnDrawButton(QPainter* painter, QRect rect);
    // Starts in-place editing (the point is where the user clicked, or null); true when an
    // editor was made.
    virtual bool OnEdit(const QPoint* point);
    // The in-place editor over `rect` of the list area: a combo box of the options when there
    // are options (CreateCombo), else a line edit (read-only unless editing is allowed). Null
    // for a property that is not edited in place.
    virtual QWidget* CreateInPlaceEdit(QRect rect, bool& defaultFormat);
    virtual QComboBox* CreateCombo(QWidget* parent, QRect rect);
    // Lets a kind move the editor's rectangle.
    virtual void AdjustInPlaceEditRect(QRect& rect);
    // Ends in-place editing and frees the editor.
    virtual bool OnEndEdit();
    // Takes the editor's text as the value and tells the grid when it changed; true when the
    // text was taken (also when there is no editor).
    virtual bool OnUpdateValue();
    // An option was picked in the combo box.
    virtual void OnSelectCombo();
    virtual void OnClickButton(QPoint point);
    // A click in the value cell of the selected property: starts editing.
    virtual bool OnClickValue(Qt::MouseButton button, QPoint point);
    // While editing with options: the next option.
    virtual bool OnDblClk(QPoint point);
    // The row moved or changed size; kinds with child windows place them here.
    virtual void OnPosSizeChanged(QRect oldRect);

protected:
    // The drop-down button's face: an arrow, or three dots for a button that opens a dialog.
    void DrawButtonFace(QPainter* painter, QRect rect, bool arrow);
    // The text of the in-place editor; false when there is none.
    bool GetInPlaceText(QString& text) const;
    void SetInPlaceText(const QString& text);

    QString m_name;
    QVariant m_value;
    QVariant m_originalValue;
    QString m_description;
    uintptr_t m_data = 0;
    QString m_editMask;
    QString m_editTemplate;
    QString m_validChars;
    QStringList m_options;
    bool m_group = false;
    bool m_valueList = false;
    bool m_expanded = true;
    bool m_enabled = true;
    bool m_visible = true;
    bool m_allowEdit = true;
    bool m_buttonDown = false;
    bool m_inPlaceEdit = false;
    bool m_valueTruncated = false;
    QRect m_rect;
    QRect m_buttonRect;
    QPointer<QWidget> m_inPlace;
    QPointer<QComboBox> m_combo;

private:
    friend class PropertyGridCtrl;

    PropertyGridCtrl* m_grid = nullptr;
    PropertyGridProperty* m_parent = nullptr;
    std::vector<PropertyGridProperty*> m_subItems;
    QTreeWidgetItem* m_item = nullptr;
};

}  // namespace ov
