/*
 * Puts button widgets into a property grid: push buttons in a property's row or in the description
 * area, and check buttons that show a boolean value. A property sets its button up at the first
 * layout that finds it shown; later layouts move, show, hide and enable it. Input reaches the
 * button's event(), which lets the base button act, writes the new state to the property, tells
 * the grid of the change and then sends the command. Command ids that a property drew for itself
 * go back to the application in its destructor.
 */
#include "controls/PropertyGridButtons.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "controls/PropertyGridCtrl.h"
#include "controls/ResourcePictures.h"
#include "core/ButtonValue.h"
#include "platform/StringTable.h"

namespace {

// Program resources of the check button.
constexpr int kStringOn = 425;
constexpr int kStringOff = 426;
constexpr int kPictureUnchecked = 205;
constexpr int kPictureChecked = 202;

// The main frame's module state, where the program's resources are.
ov::ResourceModule* FrameModule(CKOR* kor)
{
    // Without a kor or a main frame, the module that is current anyway is used.
    Ckor_MainFrame* frame = kor ? kor->GetMainFrame() : nullptr;
    return frame ? frame->GetModuleState() : ov::CurrentResourceModule();
}

unsigned int FreshId(CKOR* kor)
{
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    // Without an application the id is 0, the same value that the button property's constructors
    // read as no id given.
    return app ? app->GetID(nullptr, 0) : 0;
}

void GiveIdBack(CKOR* kor, unsigned int id)
{
    if (Ckor_MainApp* app = kor ? kor->GetApp() : nullptr)
        app->ReleaseID(id, nullptr);
}

}  // namespace

namespace ov {

QRect ButtonRectInRow(const QRect& row, int nameColumnWidth)
{
    // The button leaves 2 pixels after the name column and 1 at the row's right end: for a row at
    // 0 that is 200 wide and a name column of 80 it covers pixels 82 to 198, a width of 117.
    const int left = row.left() + nameColumnWidth + 2;
    const int right = row.left() + row.width() - 1;   // exclusive
    return QRect(left, row.top(), right - left, row.height());
}

}  // namespace ov

// ---------------------------------------------------------------------------------------------
// COV_PropertyButton

COV_PropertyButton::COV_PropertyButton() = default;

int COV_PropertyButton::Create(const char* title, uint32_t style, const QRect& rect, QWidget* grid,
    ov::PropertyGridProperty* property, unsigned int id)
{
    // A second call is refused and leaves the existing button as it is; callers finish the setup
    // only after a 1.
    if (m_created || !grid)
        return 0;
    m_property = property;
    // The grid argument is just the widget the button stands in, which can be the list area.
    // Notices and commands go to the property's own control, kept here.
    m_grid = property ? property->GetWnd() : nullptr;
    m_id = id;
    setParent(grid);
    setObjectName(QString::number(id));
    m_title = QString::fromUtf8(title ? title : "");
    setText(m_title);
    // The low four bits hold the kind of button as one number, so they are compared as a whole and
    // not tested as flags.
    setCheckable((style & 0xFu) == kAutoCheckBox);
    SetAlignLeft((style & kAlignLeft) != 0);
    // A flat button still covers the value cell it stands on, as a button window does.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setGeometry(rect);
    setVisible((style & kVisible) != 0);
    m_created = true;
    return 1;
}

void COV_PropertyButton::SetCheckTitle(const QString& on, const QString& off)
{
    m_onTitle = on;
    m_offTitle = off;
}

void COV_PropertyButton::SetCheckState(int state)
{
    // On a button that is not checkable both calls have no effect, so the state has to be set
    // again once Create has made it a check button.
    setChecked(state != 0);
    UpdateCheckTitle(state);
}

void COV_PropertyButton::UpdateCheckTitle(int checked)
{
    if (!isCheckable())
        return;
    // A fixed title wins over the on and off titles, so such a button keeps its text in both
    // states.
    if (!m_title.isEmpty())
        setText(m_title);
    else
        setText(checked ? m_onTitle : m_offTitle);
}

bool COV_PropertyButton::CurrentState() const
{
    // A check button answers with its own check, a push button with the property's value read as a
    // boolean; without a property that is false.
    if (isCheckable())
        return isChecked();
    return m_property && m_property->GetValue().toBool();
}

void COV_PropertyButton::SetPropertyState(bool state)
{
    if (m_property)
        m_property->SetValue(QVariant(state));
    // The text is refreshed here directly, so it follows the new state whatever SetValue does with
    // the button.
    UpdateCheckTitle(state);
}

void COV_PropertyButton::NotifyGrid()
{
    // The cast gives null when the property had no grid at creation, and the notice is then
    // dropped.
    if (auto* grid = qobject_cast<ov::PropertyGridCtrl*>(m_grid))
        grid->OnPropertyChanged(m_property);
}

void COV_PropertyButton::SendCommand()
{
    if (auto* grid = qobject_cast<ov::PropertyGridCtrl*>(m_grid))
        grid->OnCommand(m_id);
}

bool COV_PropertyButton::PreTranslateMessage(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyRelease: {
        // Space clicks the button when it is let go; the value then takes the state the click
        // left, so the value and the check shown never disagree.
        auto* key = static_cast<QKeyEvent*>(event);
        // A held key sends repeated releases; only the real one counts. Returning false leaves the
        // event to the base class.
        if (key->key() != Qt::Key_Space || key->isAutoRepeat() || !m_ownHandling || !parentWidget())
            return false;
        // This is read before the base class sees the release, which lets the button up and would
        // make isDown() false.
        const bool clicks = isDown();
        ov::FlatButton::event(event);
        // For a check button this is the state after the toggle. A push button has no check, so
        // the property gets its own value back as a boolean.
        SetPropertyState(CurrentState());
        NotifyGrid();
        if (clicks)
            SendCommand();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // A release ends a click when the button is still pushed under the pointer.
        const bool endsClick = m_ownHandling && isDown() && hitButton(mouse->position().toPoint());
        // The state is taken before the base class toggles the check. After a click its opposite
        // is what a check button now shows; for a push button it inverts the property's boolean.
        const bool before = CurrentState();
        ov::FlatButton::event(event);
        if (endsClick)
            SetPropertyState(!before);
        // The grid is told after any left release, even one that ended beside the button; the
        // value and the command need a completed click.
        NotifyGrid();
        if (endsClick)
            SendCommand();
        return true;
    }
    default:
        return false;
    }
}

bool COV_PropertyButton::event(QEvent* event)
{
    // True means that the base class has already had the event inside PreTranslateMessage; passing
    // it on again would handle one release twice.
    if (PreTranslateMessage(event))
        return true;
    return ov::FlatButton::event(event);
}

// ---------------------------------------------------------------------------------------------
// COV_PropertyGridButtonProperty

COV_PropertyGridButtonProperty::COV_PropertyGridButtonProperty(CKOR* kor, const QString& name, const QVariant& value,
    const char* title, unsigned int id, ov::FlatButton::FlatStyle style)
    : ov::PropertyGridProperty(name, value)
    , m_kor(kor)
    , m_title(QString::fromUtf8(title ? title : ""))
    , m_style(style)
    , m_id(id)
{
    // An id of 0 asks for a fresh one. The flag records that it was drawn here, so that the
    // destructor gives back just those and leaves a caller's id alone.
    if (m_id == 0) {
        m_id = FreshId(kor);
        m_freshId = true;
    }
}

COV_PropertyGridButtonProperty::COV_PropertyGridButtonProperty(CKOR* kor, const QString& name, const QVariant& value,
    const char* description, COV_ButtonValue* button)
    : ov::PropertyGridProperty(name, value, description)
    , m_kor(kor)
    , m_title(QString::fromUtf8(button ? button->GetTitle() : ""))
    , m_style(button ? static_cast<int>(button->GetStyle()) : 0)
    , m_id(button ? button->GetID() : 0)
{
    // Without a button value the rectangle and the layout flag keep their defaults, and the id of
    // 0 leads to a fresh one below.
    if (button) {
        const ov::RECT r = button->GetRect();
        m_left = r.left;
        m_top = r.top;
        m_right = r.right;
        m_bottom = r.bottom;
        m_layout = button->IsLayoutProp();
    }
    if (m_id == 0) {
        m_id = FreshId(kor);
        m_freshId = true;
    }
}

COV_PropertyGridButtonProperty::~COV_PropertyGridButtonProperty()
{
    if (m_freshId)
        GiveIdBack(m_kor, m_id);
}

void COV_PropertyGridButtonProperty::EnableButton(int enable)
{
    Enable(enable != 0);
    // A button not created yet takes the state from the property later, in Place.
    if (m_button.IsCreated())
        m_button.setEnabled(enable != 0);
}

QRect COV_PropertyGridButtonProperty::GetStoredRect() const
{
    // The stored right and bottom are exclusive, so the size is their plain difference: left 5 and
    // right 85 give a width of 80, where QRect's constructor from two corners would give 81.
    return QRect(QPoint(m_left, m_top), QSize(m_right - m_left, m_bottom - m_top));
}

void COV_PropertyGridButtonProperty::OnPosSizeChanged(QRect oldRect)
{
    (void)oldRect;
    ov::PropertyGridCtrl* grid = GetWnd();
    if (!grid)
        return;
    // The layout flag puts the button in the property's own row; otherwise it stands in the grid's
    // description area at its stored rectangle.
    if (m_layout) {
        OnPosSizeChangedProp(GetRect());
        return;
    }
    QRect area = grid->GetDescriptionRect();
    // The usable area lies one pixel inside the description on each side. An area without height
    // is not shrunk, as that would make the height negative.
    if (area.height() > 0)
        area.adjust(1, 1, -1, -1);
    OnPosSizeChangedDesc(area);
}

void COV_PropertyGridButtonProperty::OnPosSizeChangedProp(QRect row)
{
    // The grid is used without a null test here; OnPosSizeChanged has made that test before
    // calling.
    ov::PropertyGridCtrl* grid = GetWnd();
    QWidget* list = grid->GetListArea();
    Place(ov::ButtonRectInRow(row, grid->GetLeftColumnWidth()), list, list->rect());
}

void COV_PropertyGridButtonProperty::OnPosSizeChangedDesc(QRect area)
{
    Place(OnUpdateButtonRect(area), GetWnd(), area);
}

QRect COV_PropertyGridButtonProperty::OnUpdateButtonRect(QRect area)
{
    // The stored rectangle counts from the area's corner: left 5, top 3 in an area at (1, 301)
    // becomes (6, 304).
    return GetStoredRect().translated(area.topLeft());
}

void COV_PropertyGridButtonProperty::Place(const QRect& rect, QWidget* parent, const QRect& visible)
{
    // A property that is not shown (hidden, or in a collapsed group) shows no button.
    if (!IsShown()) {
        if (m_button.IsCreated())
            m_button.hide();
        return;
    }
    if (m_button.IsCreated()) {
        // Touching the visible area is enough for a push button, while the check button below has
        // to lie almost wholly inside the list.
        const bool show = rect.intersects(visible);
        if (show && m_button.geometry() != rect)
            m_button.setGeometry(rect);
        m_button.setVisible(show);
        if (show)
            m_button.raise();
    } else {
        ov::ResourceModuleScope scope(FrameModule(m_kor));
        // The byte array must live until Create returns, since constData() points into it.
        const QByteArray title = m_title.toUtf8();
        if (m_button.Create(title.constData(), COV_PropertyButton::kVisible | COV_PropertyButton::kPushButton, rect,
                parent, this, m_id)) {
            m_button.SetFlatStyle(m_style);
            m_button.SizeToContent();
            m_button.raise();
        }
    }
    // The enabled state is applied at every layout that gets here, so one set before the button
    // existed reaches it as well.
    if (m_button.IsCreated())
        m_button.setEnabled(IsEnabled());
}

QWidget* COV_PropertyGridButtonProperty::CreateInPlaceEdit(QRect rect, bool& defaultFormat)
{
    (void)rect;
    // There is no edit control to hand out: the user works on this property through its button.
    defaultFormat = false;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// COV_PropertyGridCheckButtonProperty

COV_PropertyGridCheckButtonProperty::COV_PropertyGridCheckButtonProperty(CKOR* kor, const QString& name,
    const QVariant& value, const char* title, ov::FlatButton::FlatStyle style)
    : ov::PropertyGridProperty(name, value)
    , m_kor(kor)
    , m_title(QString::fromUtf8(title ? title : ""))
    , m_style(style)
    , m_id(FreshId(kor))
{
    // The scope covers both string loads, which are to come from the main frame's module.
    ov::ResourceModuleScope scope(FrameModule(kor));
    m_button.SetCheckTitle(QString::fromStdString(ov::LoadResourceString(kStringOn)),
        QString::fromStdString(ov::LoadResourceString(kStringOff)));
}

COV_PropertyGridCheckButtonProperty::~COV_PropertyGridCheckButtonProperty()
{
    // The constructor always draws this id itself, so it goes back without a flag, unlike in the
    // button property.
    GiveIdBack(m_kor, m_id);
}

void COV_PropertyGridCheckButtonProperty::EnableButton(int enable)
{
    Enable(enable != 0);
    if (m_button.IsCreated())
        m_button.setEnabled(enable != 0);
}

void COV_PropertyGridCheckButtonProperty::SetValue(const QVariant& value)
{
    // The base class stores the value first because UpdateState reads it back. A value of another
    // type is stored but leaves the check as it was.
    ov::PropertyGridProperty::SetValue(value);
    if (value.typeId() == QMetaType::Bool)
        UpdateState();
}

void COV_PropertyGridCheckButtonProperty::UpdateState()
{
    m_button.SetCheckState(GetValue().toBool() ? 1 : 0);
}

void COV_PropertyGridCheckButtonProperty::OnPosSizeChanged(QRect oldRect)
{
    (void)oldRect;
    ov::PropertyGridCtrl* grid = GetWnd();
    if (!grid)
        return;
    if (!IsShown()) {
        if (m_button.IsCreated())
            m_button.hide();
        return;
    }
    QWidget* list = grid->GetListArea();
    const QRect rect = ov::ButtonRectInRow(GetRect(), grid->GetLeftColumnWidth());
    const QRect area = list->rect();
    if (m_button.IsCreated()) {
        // Inside the list across, and within it up and down but for 3 pixels.
        const bool inside = rect.left() >= area.left() && rect.right() <= area.right()
            && rect.top() >= area.top() - 3 && rect.bottom() <= area.bottom() + 3;
        // With the list's top at 0, a button at -3 still shows and one at -4 is hidden. A button
        // outside keeps its old geometry until it comes back in.
        if (inside && m_button.geometry() != rect)
            m_button.setGeometry(rect);
        m_button.setVisible(inside);
    } else {
        ov::ResourceModuleScope scope(FrameModule(m_kor));
        const QByteArray title = m_title.toUtf8();
        if (m_button.Create(title.constData(),
                COV_PropertyButton::kVisible | COV_PropertyButton::kAutoCheckBox | COV_PropertyButton::kAlignLeft, rect,
                list, this, m_id)) {
            // Both pictures go in before SizeToContent, which measures the picture along with the
            // text.
            m_button.SetImage(ov::LoadResourcePicture(kPictureUnchecked));
            m_button.SetCheckedImage(ov::LoadResourcePicture(kPictureChecked));
            m_button.SetFlatStyle(m_style);
            m_button.SizeToContent();
            // Create makes the button checkable but sets no state, so the property's present value
            // is put in here, and with it the matching on or off title.
            m_button.SetCheckState(GetValue().toBool() ? 1 : 0);
        }
    }
    if (m_button.IsCreated())
        m_button.setEnabled(IsEnabled());
}

QWidget* COV_PropertyGridCheckButtonProperty::CreateInPlaceEdit(QRect rect, bool& defaultFormat)
{
    (void)rect;
    defaultFormat = false;
    return nullptr;
}
