#pragma once
// Button properties of the kernel's property grid: a push button, placed in the property's
// value cell or in the grid's description pane, and a check button in the value cell that shows
// "Вкл" or "Выкл" when it has no title of its own. A property's boolean value follows its
// button; every left-button release on the button tells the grid that the property changed.
//
// The buttons are real child windows whose object names are their command ids. Their clicks
// reach the grid as button commands with that id (PropertyGridCtrl::OnCommand); the panel that
// owns the grid matches them to their properties with GetButtonID.

#include <cstdint>

#include <QString>

#include "controls/FlatButton.h"
#include "controls/PropertyGridProperty.h"

class CKOR;
class COV_ButtonValue;

class COV_PropertyButton : public ov::FlatButton {
public:
    // Style bits of Create.
    enum : uint32_t {
        kPushButton = 0x0,
        kAutoCheckBox = 0x3,
        kAlignLeft = 0x100,
        kVisible = 0x10000000,
    };

    COV_PropertyButton();

    // Makes the button a child of `grid` (the grid's list area or the grid itself) over `rect`,
    // with the title, the command id as its object name, and the property whose value it
    // carries. 0 when it exists already or there is no parent window.
    int Create(const char* title, uint32_t style, const QRect& rect, QWidget* grid,
        ov::PropertyGridProperty* property, unsigned int id);
    bool IsCreated() const { return m_created; }

    void SetCheckTitle(const QString& on, const QString& off);
    // Checks or unchecks the button and shows the matching title.
    void SetCheckState(int state);
    // A check button shows its title, or the on or off title when the title is empty.
    void UpdateCheckTitle(int checked);
    // The button's own handling of space and the left-button release; true when the event was
    // dealt with here.
    bool PreTranslateMessage(QEvent* event);

protected:
    bool event(QEvent* event) override;

private:
    // The check state of a check button, else the property's value as a boolean.
    bool CurrentState() const;
    // Sets the property's value (a boolean) and the title that goes with it.
    void SetPropertyState(bool state);
    void NotifyGrid();
    void SendCommand();

    QWidget* m_grid = nullptr;
    ov::PropertyGridProperty* m_property = nullptr;
    QString m_title;
    QString m_onTitle;
    QString m_offTitle;
    int m_ownHandling = 1;
    bool m_created = false;
    unsigned int m_id = 0;
};

class COV_PropertyGridButtonProperty : public ov::PropertyGridProperty {
public:
    // A button in the value cell with that title. Command id 0 takes a fresh id from the
    // application's id map, which goes back when the property is freed; any other id is used
    // as it is and stays with its owner.
    COV_PropertyGridButtonProperty(CKOR* kor, const QString& name, const QVariant& value, const char* title,
        unsigned int id, ov::FlatButton::FlatStyle style);
    // A button as an attribute's button value describes it: title, style, id, rectangle in the
    // description pane and whether it stands in the property's row.
    COV_PropertyGridButtonProperty(CKOR* kor, const QString& name, const QVariant& value, const char* description,
        COV_ButtonValue* button);
    ~COV_PropertyGridButtonProperty() override;

    unsigned int GetButtonID() const { return m_id; }
    ov::FlatButton* GetButton() { return &m_button; }
    CKOR* GetKor() const { return m_kor; }
    // Enables the property and, when it exists, the button window.
    void EnableButton(int enable);
    // The stored rectangle in the description pane and the placement flag.
    QRect GetStoredRect() const;
    int IsLayoutProp() const { return m_layout; }

    void OnPosSizeChanged(QRect oldRect) override;
    virtual void OnPosSizeChangedProp(QRect row);
    virtual void OnPosSizeChangedDesc(QRect area);
    // The stored rectangle moved by the area's top-left corner.
    virtual QRect OnUpdateButtonRect(QRect area);
    // The button is the editor: no in-place editing.
    QWidget* CreateInPlaceEdit(QRect rect, bool& defaultFormat) override;

private:
    // Shows the button over `rect` of `parent` when it meets `visible`, creating it first.
    void Place(const QRect& rect, QWidget* parent, const QRect& visible);

    CKOR* m_kor;
    QString m_title;
    COV_PropertyButton m_button;
    int m_style;
    unsigned int m_id;
    int m_layout = 1;
    int m_left = 0;
    int m_top = 0;
    int m_right = 0;
    int m_bottom = 0;
    bool m_freshId = false;
};

class COV_PropertyGridCheckButtonProperty : public ov::PropertyGridProperty {
public:
    // A check button in the value cell; it always takes a fresh command id, given back when the
    // property is freed. The on and off titles are the program's strings 425 and 426.
    COV_PropertyGridCheckButtonProperty(CKOR* kor, const QString& name, const QVariant& value, const char* title,
        ov::FlatButton::FlatStyle style);
    ~COV_PropertyGridCheckButtonProperty() override;

    unsigned int GetButtonID() const { return m_id; }
    ov::FlatButton* GetButton() { return &m_button; }
    void EnableButton(int enable);

    // A boolean value also sets the button's check state.
    void SetValue(const QVariant& value) override;
    virtual void UpdateState();
    void OnPosSizeChanged(QRect oldRect) override;
    QWidget* CreateInPlaceEdit(QRect rect, bool& defaultFormat) override;

private:
    CKOR* m_kor;
    QString m_title;
    COV_PropertyButton m_button;
    int m_style;
    unsigned int m_id;
};

namespace ov {

// The value column of a row, where the row's buttons stand: from the name column's right edge
// plus 2 to the row's right edge minus 1.
QRect ButtonRectInRow(const QRect& row, int nameColumnWidth);

}  // namespace ov
