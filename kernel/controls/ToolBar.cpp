/*
 * Keeps a toolbar's buttons as actions and shows them in rows of its own or through QToolBar's
 * layout. The action list is the master; in row mode the widgets and the layout's items follow it
 * index by index, because the layout looks its buttons up by position. Changes go to the list
 * first and then to the widgets, whose making can wait until a hidden toolbar is shown. Saved
 * states are restored by command name, and the widgets are then rebuilt once from the finished
 * list.
 */
#include "controls/ToolBar.h"

#include <QEvent>
#include <QFrame>
#include <QLayout>
#include <QMouseEvent>
#include <QSettings>
#include <QToolButton>
#include <QVariant>

#include <algorithm>
#include <memory>

#include "context/CmdUI.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "controls/CommandImages.h"
#include "platform/Cp1251.h"

namespace {

// Marks a restored button whose command could not be found. LoadState sets it, CheckBadFunctions
// removes such buttons, and UpdateCmdUI passes over them.
constexpr uint32_t kUnknownCommand = 0xFFFFFFFFu;
constexpr int kRowGap = 5;
constexpr int kSeparatorWidth = 6;

// Returns null when the CKOR pointer, its application or the function table is absent, so callers
// need a single test.
Ckor_fncFunctions* FunctionsOf(CKOR* kor)
{
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    return app ? app->GetFncFunctions() : nullptr;
}

// The buttons in rows: a separator that starts a row, or carries the wrap flag, takes no space;
// a row ends after a button with the wrap flag and the next starts 5 pixels below the tallest
// button of the row; separators take the row's height. Vertically every button is a line.
class RowLayout : public QLayout {
public:
    RowLayout(QWidget* parent, const COV_ToolBar* bar)
        : QLayout(parent)
        , m_bar(bar)
    {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(0);
    }
    ~RowLayout() override
    {
        // QLayout leaves its items to the subclass. Deleting an item does not delete its widget,
        // which belongs to the parent widget.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { m_items.push_back(item); }
    // QLayout can only append, so the widget is adopted and its item inserted by hand. The index
    // must be the button's index in the toolbar, or Place would pair the widget with another
    // button's flags.
    void insertWidgetAt(int index, QWidget* widget)
    {
        addChildWidget(widget);
        m_items.insert(m_items.begin() + index, new QWidgetItem(widget));
        invalidate();
    }
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? m_items[static_cast<size_t>(i)] : nullptr; }
    // Hands the item to the caller, who must delete it. Null past the end is what stops the loops
    // that empty the layout.
    QLayoutItem* takeAt(int i) override
    {
        if (i < 0 || i >= count())
            return nullptr;
        QLayoutItem* item = m_items[static_cast<size_t>(i)];
        m_items.erase(m_items.begin() + i);
        return item;
    }
    void clearItems()
    {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    QSize sizeHint() const override { return Place(nullptr); }
    QSize minimumSize() const override { return Place(nullptr); }
    void setGeometry(const QRect& r) override
    {
        QLayout::setGeometry(r);
        Place(&r);
    }
    void SetVertical(bool v) { m_vertical = v; }

private:
    // One walk both measures and places, so the two cannot disagree: without an area nothing is
    // moved. Three buttons of 23 by 22 need 70 by 22, counting the leading pixel. With the wrap
    // flag on the second, the third goes to (1, 27) and the size becomes 47 by 49.
    QSize Place(const QRect* area) const
    {
        const QSize cell = DefaultCell();
        const int n = count();
        if (n == 0)
            return cell;
        QSize size = cell;
        const QPoint origin = area ? area->topLeft() : QPoint();
        int x = m_vertical ? 0 : 1;
        int y = m_vertical ? 1 : 0;
        int rowHeight = 0;
        std::vector<int> rowItems;
        // Stretches the row's visible separators once its height is known, and returns that
        // height. A row with nothing in it but collapsed separators counts as one default cell
        // high.
        const auto endRow = [&] {
            const int h = rowHeight ? rowHeight : cell.height();
            if (area)
                for (int k : rowItems) {
                    COV_ToolBarButton* b = m_bar->GetButton(k);
                    QWidget* w = m_items[static_cast<size_t>(k)]->widget();
                    if (b && b->IsSeparator() && w && !w->isHidden() && w->width() > 0)
                        w->setGeometry(w->x(), w->y(), w->width(), h);
                }
            rowItems.clear();
            return h;
        };
        for (int i = 0; i < n; ++i) {
            COV_ToolBarButton* b = m_bar->GetButton(i);
            QLayoutItem* item = m_items[static_cast<size_t>(i)];
            // The widget's own size: a separator hidden at a row's start still has one.
            QWidget* widget = item->widget();
            QSize s = widget ? widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize())
                             : item->sizeHint();
            const bool wrap = b && b->Wraps();
            // Wrap flags and row starts have no effect here; the items simply follow one another
            // downwards.
            if (m_vertical) {
                if (area)
                    item->setGeometry(QRect(origin + QPoint(x, y), s));
                size.setWidth(std::max(size.width(), x + s.width()));
                y += s.height();
                size.setHeight(std::max(size.height(), y));
                continue;
            }
            // x is still 1 until something has taken width, so several separators in succession at
            // a row's start all collapse.
            const bool startsRow = x == 1;
            // A separator with the wrap flag vanishes but still ends the row further down.
            if (b && b->IsSeparator() && (startsRow || wrap))
                s = QSize(0, 0);
            if (area) {
                item->setGeometry(QRect(origin + QPoint(x, y), s));
                // A collapsed separator is hidden, and shown again when a later layout puts it
                // inside a row.
                if (QWidget* w = item->widget())
                    w->setVisible(s.width() > 0 || !(b && b->IsSeparator()));
            }
            rowItems.push_back(i);
            rowHeight = std::max(rowHeight, s.height());
            x += s.width();
            size.setWidth(std::max(size.width(), x));
            size.setHeight(std::max(size.height(), y + s.height()));
            // A wrap flag on the last button opens no empty row below it.
            if (wrap && i + 1 < n) {
                y += endRow() + kRowGap;
                x = 1;
                rowHeight = 0;
            }
        }
        // The last row is not closed by a wrap, so its separators get their height here.
        if (!m_vertical)
            endRow();
        return size;
    }
    QSize DefaultCell() const { return QSize(23, 22); }

    const COV_ToolBar* m_bar;
    std::vector<QLayoutItem*> m_items;
    bool m_vertical = false;
};

}  // namespace

// ---------------------------------------------------------------- button

COV_ToolBarButton::COV_ToolBarButton(CKOR* kor, uint32_t id, const QString& text, uint32_t style)
    : QAction(text)
    , m_kor(kor)
    , m_id(0)
    , m_style(0)
{
    SetID(id);
    SetStyle(style);
}

COV_ToolBarButton::~COV_ToolBarButton() = default;

// Id 0 makes the action a separator. The id is also stored as the action's data, where a listener
// that receives just a QAction can read it. When no picture exists for the command, the current
// icon stays.
void COV_ToolBarButton::SetID(uint32_t id)
{
    m_id = id;
    setData(id);
    setSeparator(id == 0);
    if (id != 0 && id != kUnknownCommand) {
        const QIcon icon = ov::CommandImages::Icon(id);
        if (!icon.isNull())
            setIcon(icon);
    }
}

void COV_ToolBarButton::SetStyle(uint32_t style)
{
    m_style = style;
    // The low byte selects the kind of button; the state flags are tested on the whole style. A
    // checked state makes the action checkable whatever its kind, since an action that is not
    // checkable never counts as checked.
    const uint32_t behaviour = style & 0xFF;
    setCheckable(behaviour == kCheckBox || behaviour == kCheckGroup || (style & kStateChecked));
    if (style & kStateChecked)
        setChecked(true);
    // Disabled and hidden are acted on when set; a later style without them leaves the action as
    // it is.
    if (style & kStateDisabled)
        setEnabled(false);
    if (style & kStateHidden)
        setVisible(false);
}

// Changes the flag alone. The rows move at the next layout, when Place reads it.
void COV_ToolBarButton::SetWrap(bool wrap)
{
    m_style = wrap ? (m_style | kWrap) : (m_style & ~kWrap);
}

// The caller owns the copy. Its states come from the stored style, not from what the action shows
// now, while the icon and tooltip are copied afterwards because they may have been set apart from
// the command.
COV_ToolBarButton* COV_ToolBarButton::Clone() const
{
    auto* copy = new COV_ToolBarButton(m_kor, m_id, text(), m_style);
    copy->setIcon(icon());
    copy->setToolTip(toolTip());
    return copy;
}

QWidget* COV_ToolBarButton::CreateWidget(QWidget* parent)
{
    if (IsSeparator()) {
        auto* line = new QFrame(parent);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setFixedWidth(kSeparatorWidth);
        return line;
    }
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    // The widget follows the action's icon, text, enabled and checked state but does not own it,
    // so widgets can be deleted and made again while the button lives on.
    button->setDefaultAction(this);
    return button;
}

// ---------------------------------------------------------------- toolbar

COV_ToolBar::COV_ToolBar()
    : COV_ToolBar(nullptr, 0)
{
}

COV_ToolBar::COV_ToolBar(CKOR* kor, int locked)
    : m_kor(kor)
    , m_locked(locked != 0)
{
    setMovable(!m_locked);
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("ToolBarRows"));
    new RowLayout(m_area, this);
    // This action stands for the row area inside QToolBar; Rebuild shows or hides the rows through
    // it.
    m_areaAction = addWidget(m_area);
    // The direction must be set before the size is asked for, because sizeHint measures in the
    // layout's current direction.
    connect(this, &QToolBar::orientationChanged, this, [this](Qt::Orientation o) {
        auto* layout = static_cast<RowLayout*>(m_area->layout());
        layout->SetVertical(o == Qt::Vertical);
        layout->invalidate();
        m_area->setFixedSize(layout->sizeHint());
    });
}

COV_ToolBar::~COV_ToolBar()
{
    // Control buttons post nothing once the window is going; their widgets go first, while
    // the toolbar can still answer them.
    m_commandsEnabled = false;
    for (QWidget* w : m_widgets)
        w->removeEventFilter(this);
    // Takes the row layout and the button widgets with it, so m_widgets is only cleared
    // afterwards. The actions are deleted last, since the tool buttons refer to them.
    delete m_area;
    m_area = nullptr;
    m_widgets.clear();
    for (COV_ToolBarButton* b : m_buttons)
        delete b;
    m_buttons.clear();
}

void COV_ToolBar::Init(CKOR* kor)
{
    m_kor = kor;
    for (COV_ToolBarButton* b : m_buttons)
        b->Init(kor);
}

void COV_ToolBar::SetFrameworkLayout(bool on)
{
    if (m_frameworkLayout == on)
        return;
    m_frameworkLayout = on;
    Rebuild();
}

COV_ToolBarButton* COV_ToolBar::GetButton(int index) const
{
    return index >= 0 && index < GetCount() ? m_buttons[static_cast<size_t>(index)] : nullptr;
}

// Gives null when the toolbar uses QToolBar's layout or its widgets are still to be made, even for
// a valid button index.
QWidget* COV_ToolBar::ButtonWidget(int index) const
{
    return index >= 0 && index < static_cast<int>(m_widgets.size()) ? m_widgets[static_cast<size_t>(index)] : nullptr;
}

// Returns the first match. Separators have id 0, so asking for 0 finds the first separator.
int COV_ToolBar::FindID(uint32_t id) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (m_buttons[static_cast<size_t>(i)]->GetID() == id)
            return i;
    return -1;
}

// Takes ownership of the button and returns the position really used; a position outside the list
// appends, and a null button gives -1. A button that already has its CKOR keeps it.
int COV_ToolBar::InsertButton(COV_ToolBarButton* button, int position)
{
    if (!button)
        return -1;
    if (position < 0 || position > GetCount())
        position = GetCount();
    if (!button->GetKor())
        button->Init(m_kor);
    QString tip;
    if (!button->IsSeparator() && OnUserToolTip(button, tip))
        button->setToolTip(tip);
    // The list grows before the widget is made, because the layout reads the button's flags from
    // it at the same index.
    m_buttons.insert(m_buttons.begin() + position, button);
    AttachButton(button, position);
    return position;
}

// A new toolbar also counts as hidden until it is first shown; the explicit show/hide attribute
// tells it from one that was hidden on purpose. Only the latter puts off its widgets.
bool COV_ToolBar::WidgetsWait() const
{
    return m_widgetsPending || (m_widgets.empty() && isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide));
}

void COV_ToolBar::setVisible(bool visible)
{
    // The widgets come before the showing, so that the toolbar shows at its full size at once.
    if (visible && m_widgetsPending) {
        m_widgetsPending = false;
        // The toolbar is still hidden at this point, so without the flag Rebuild would put the
        // widgets off once more.
        m_makingWidgets = true;
        Rebuild();
        m_makingWidgets = false;
    }
    QToolBar::setVisible(visible);
}

void COV_ToolBar::AttachButton(COV_ToolBarButton* button, int position)
{
    // One widget more; the others stay.
    if (m_frameworkLayout) {
        // The new button is already in the list, so its successor is one further on. Null makes
        // insertAction append.
        QAction* before = position + 1 < GetCount() ? m_buttons[static_cast<size_t>(position) + 1] : nullptr;
        insertAction(before, button);
        return;
    }
    if (WidgetsWait()) {
        m_widgetsPending = true;
        return;
    }
    auto* layout = static_cast<RowLayout*>(m_area->layout());
    QWidget* w = button->CreateWidget(m_area);
    w->installEventFilter(this);
    ForwardTriggers(w);
    layout->insertWidgetAt(position, w);
    // A child added to a parent that is already visible stays hidden until it is shown itself.
    w->show();
    m_widgets.insert(m_widgets.begin() + position, w);
    Relayout();
}

void COV_ToolBar::ForwardTriggers(QWidget* w)
{
    // The buttons live in the toolbar's own row widget, not in QToolBar's layout, so QToolBar
    // never hears of their triggers: pass them on, so that a listener of actionTriggered hears
    // every button whichever layout the toolbar uses.
    if (auto* button = qobject_cast<QToolButton*>(w))
        connect(button, &QToolButton::triggered, this, &QToolBar::actionTriggered);
}

void COV_ToolBar::Relayout()
{
    auto* layout = static_cast<RowLayout*>(m_area->layout());
    layout->SetVertical(orientation() == Qt::Vertical);
    layout->invalidate();
    m_area->setFixedSize(layout->sizeHint());
    // Places the widgets at once instead of waiting for the next layout event.
    layout->setGeometry(QRect(QPoint(0, 0), m_area->size()));
}

int COV_ToolBar::InsertSeparator(int position)
{
    return InsertButton(new COV_ToolBarButton(m_kor, 0), position);
}

// The button leaves the list first, then its layout item and widget go, so the three agree again
// when Relayout walks them. The action is deleted last because the widget refers to it. While
// widgets are pending there is just the list to change.
void COV_ToolBar::RemoveButton(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    COV_ToolBarButton* b = m_buttons[static_cast<size_t>(index)];
    m_buttons.erase(m_buttons.begin() + index);
    if (m_frameworkLayout) {
        removeAction(b);
    } else if (!m_widgetsPending) {
        auto* layout = static_cast<RowLayout*>(m_area->layout());
        delete layout->takeAt(index);
        delete m_widgets[static_cast<size_t>(index)];
        m_widgets.erase(m_widgets.begin() + index);
        Relayout();
    }
    delete b;
}

void COV_ToolBar::RemoveAllButtons()
{
    std::vector<COV_ToolBarButton*> old;
    // Emptying the list first makes Rebuild remove the widgets, after which the actions they
    // showed can be deleted.
    old.swap(m_buttons);
    Rebuild();
    for (COV_ToolBarButton* b : old)
        delete b;
}

void COV_ToolBar::Rebuild()
{
    // Widgets are made anew for the current list: buttons change rarely, and a toolbar holds few.
    auto* layout = static_cast<RowLayout*>(m_area->layout());
    // The items point at the widgets deleted next, so they go first.
    layout->clearItems();
    for (QWidget* w : m_widgets)
        delete w;
    m_widgets.clear();
    // actions() returns a copy of the list, so actions can be removed during the loop. The row
    // area's own action must stay.
    for (QAction* a : actions())
        if (a != m_areaAction)
            removeAction(a);
    if (m_frameworkLayout) {
        m_areaAction->setVisible(false);
        for (COV_ToolBarButton* b : m_buttons)
            addAction(b);
        return;
    }
    m_areaAction->setVisible(true);
    m_widgetsPending = false;
    // A toolbar hidden on purpose makes its widgets in setVisible. An empty one has nothing to put
    // off and goes on to Relayout, which gives it the default cell's size.
    if (!m_makingWidgets && !m_buttons.empty() && isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        m_widgetsPending = true;
        return;
    }
    for (COV_ToolBarButton* b : m_buttons) {
        QWidget* w = b->CreateWidget(m_area);
        w->installEventFilter(this);
        ForwardTriggers(w);
        // Appending in list order gives widget, item and button the same index.
        layout->addWidget(w);
        w->show();
        m_widgets.push_back(w);
    }
    Relayout();
}

// Turns the layout for the measurement and back again, without moving a widget. When the layout
// holds no items, as in QToolBar's layout or with widgets pending, the result is the default cell
// of 23 by 22.
QSize COV_ToolBar::CalcSize(bool vertical) const
{
    auto* layout = static_cast<RowLayout*>(m_area->layout());
    const bool was = orientation() == Qt::Vertical;
    layout->SetVertical(vertical);
    const QSize size = layout->sizeHint();
    layout->SetVertical(was);
    return size;
}

// The tip is the command's caption from the function table, converted from a fixed-size
// Windows-1251 field. On false the text is left untouched, so the caller keeps the tip it had.
bool COV_ToolBar::OnUserToolTip(const COV_ToolBarButton* button, QString& text) const
{
    Ckor_fncFunctions* functions = FunctionsOf(m_kor);
    if (!functions || !button)
        return false;
    const int index = functions->GetFuncIndexByID(button->GetID());
    if (index < 0)
        return false;
    auto record = std::make_unique<OV_FUNCTION_IDENTIFY>();
    if (functions->GetFunctionInfo(index, record.get()) == -1)
        return false;
    text = QString::fromStdString(ov::Cp1251FieldToUtf8(record->caption, sizeof(record->caption)));
    return true;
}

bool COV_ToolBar::NotifyControlCommand(COV_ToolBarButton* button, bool accelerator, int notifyCode, intptr_t lParam)
{
    if (!button)
        return false;
    // An accelerator skips the button's own test of the notification code.
    if (!accelerator && !ButtonAcceptsNotify(button, notifyCode))
        return false;
    // Reports the notification as handled although nothing is posted.
    if (!m_commandsEnabled)
        return true;
    const unsigned int id = button->GetID();
    // The signal is sent from the event loop, after the caller has returned. It carries the id,
    // not the button, because the button may be gone by then; the call is dropped if the toolbar
    // itself is destroyed first.
    QMetaObject::invokeMethod(this, [this, id, notifyCode, lParam] {
        emit controlCommand(id, notifyCode, static_cast<qintptr>(lParam));
    }, Qt::QueuedConnection);
    return true;
}

// Writes three lists with one entry per button, so that an index means the same button in all of
// them. The key is the command's name, which survives a change of ids; it stays empty for
// separators and commands not found in the table, and then the number alone is used on loading.
int COV_ToolBar::SaveState(QSettings& profile, const QString& group) const
{
    Ckor_fncFunctions* functions = FunctionsOf(m_kor);
    QStringList keys;
    QStringList ids;
    QVariantList data;
    for (const COV_ToolBarButton* b : m_buttons) {
        data << b->SaveButtonData();
        QString key;
        const int index = functions && !b->IsSeparator() ? functions->GetFuncIndexByID(b->GetID()) : -1;
        if (index >= 0) {
            auto record = std::make_unique<OV_FUNCTION_IDENTIFY>();
            if (functions->GetFunctionInfo(index, record.get()) != -1)
                key = QString::fromStdString(ov::Cp1251FieldToUtf8(record->name, sizeof(record->name)));
        }
        keys << key;
        ids << QString::number(b->GetID());
    }
    profile.setValue(group + QStringLiteral("/Keys"), keys);
    profile.setValue(group + QStringLiteral("/Ids"), ids);
    profile.setValue(group + QStringLiteral("/Data"), data);
    return 1;
}

int COV_ToolBar::LoadState(QSettings& profile, const QString& group)
{
    const QVariant keysValue = profile.value(group + QStringLiteral("/Keys"));
    const QVariant idsValue = profile.value(group + QStringLiteral("/Ids"));
    // Without saved keys and ids, or with lists of different lengths, 0 is returned and the
    // present buttons stay. The data list may be missing or shorter.
    if (!keysValue.isValid() || !idsValue.isValid())
        return 0;
    const QStringList keys = keysValue.toStringList();
    const QStringList ids = idsValue.toStringList();
    if (keys.size() != ids.size())
        return 0;
    const QVariantList data = profile.value(group + QStringLiteral("/Data")).toList();
    // 1. Copies of the creator's buttons.
    std::vector<COV_ToolBarButton*> copies;
    // Cloned because the present buttons are deleted before the new list is completed.
    for (const COV_ToolBarButton* b : m_buttons)
        copies.push_back(b->Clone());
    // 2. The saved buttons: a key names the command, whatever its id is now.
    Ckor_fncFunctions* functions = FunctionsOf(m_kor);
    std::vector<COV_ToolBarButton*> restored;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        uint32_t id = 0;
        QString text;
        // A key that is no longer known marks the button as unknown even when its saved number
        // would be valid. An empty key falls back to the number, so "0" restores a separator.
        if (!keys[i].isEmpty()) {
            const int index = functions ? functions->GetFuncIndexByName(keys[i].toUtf8().constData()) : -1;
            auto record = std::make_unique<OV_FUNCTION_IDENTIFY>();
            if (index >= 0 && functions->GetFunctionInfo(index, record.get()) != -1) {
                id = static_cast<uint32_t>(functions->GetFunctionIDByIndex(index));
                text = QString::fromStdString(ov::Cp1251FieldToUtf8(record->caption, sizeof(record->caption)));
            } else {
                id = kUnknownCommand;
            }
        } else {
            bool ok = false;
            id = ids[i].toUInt(&ok);
            if (!ok)
                id = kUnknownCommand;
        }
        // Where the creator has the same command, its button (text, style, kind) is kept.
        COV_ToolBarButton* like = nullptr;
        // Separators share id 0 and are not matched; each is made new. If several of the creator's
        // buttons have the id, the last one serves as the pattern.
        for (COV_ToolBarButton* c : copies)
            if (c->GetID() == id && id != 0)
                like = c;
        COV_ToolBarButton* b = like ? like->Clone() : new COV_ToolBarButton(m_kor, id, text);
        // The button's own data; a bad value leaves the creator's.
        if (i < data.size() && !data[i].toByteArray().isEmpty())
            b->LoadButtonData(data[i].toByteArray());
        restored.push_back(b);
    }
    std::vector<COV_ToolBarButton*> old;
    old.swap(m_buttons);
    for (COV_ToolBarButton* b : old)
        delete b;
    m_buttons = std::move(restored);
    // The tip is looked up again, since a button made new has none and a caption may have changed.
    for (COV_ToolBarButton* b : m_buttons) {
        QString tip;
        if (!b->IsSeparator() && OnUserToolTip(b, tip))
            b->setToolTip(tip);
    }
    // 3. The gone commands out, the new ones in.
    CheckBadFunctions();
    // The creator's commands missing from the restored list are appended at its end. This and the
    // check before it change the list alone; the Rebuild below brings the widgets in line.
    CheckNewFunctions(copies);
    for (COV_ToolBarButton* c : copies)
        delete c;
    Rebuild();
    return 1;
}

bool COV_ToolBar::CheckBadFunctions()
{
    bool removed = false;
    // Runs backwards so that erasing does not shift buttons still to be checked.
    for (int i = GetCount() - 1; i >= 0; --i)
        if (m_buttons[static_cast<size_t>(i)]->GetID() == kUnknownCommand) {
            delete m_buttons[static_cast<size_t>(i)];
            m_buttons.erase(m_buttons.begin() + i);
            removed = true;
        }
    return removed;
}

void COV_ToolBar::CheckNewFunctions(const std::vector<COV_ToolBarButton*>& copies)
{
    // The search includes buttons just added, so an id is added at most once; a separator is added
    // only if the list has none.
    for (COV_ToolBarButton* c : copies)
        if (FindID(c->GetID()) < 0)
            m_buttons.push_back(c->Clone());
}

// Asks the callback for each command's state and applies the differences. The callback must not
// insert or remove buttons, because the list is being walked.
void COV_ToolBar::UpdateCmdUI(const std::function<void(CCmdUI*)>& update)
{
    if (!update)
        return;
    for (COV_ToolBarButton* b : m_buttons) {
        if (b->IsSeparator() || b->GetID() == kUnknownCommand)
            continue;
        CCmdUI ui(b->GetID(), false);
        update(&ui);
        if (b->isEnabled() != ui.m_enabled)
            b->setEnabled(ui.m_enabled);
        // A button first reported as checked becomes checkable and stays so, which lets a later
        // update uncheck it.
        if (ui.m_checked && !b->isCheckable())
            b->setCheckable(true);
        if (b->isCheckable() && b->isChecked() != ui.m_checked)
            b->setChecked(ui.m_checked);
    }
}

void COV_ToolBar::mousePressEvent(QMouseEvent* e)
{
    // m_click holds the last left press in toolbar coordinates, whether it came here or through
    // eventFilter.
    if (e->button() == Qt::LeftButton)
        m_click = e->position().toPoint();
    QToolBar::mousePressEvent(e);
}

bool COV_ToolBar::eventFilter(QObject* watched, QEvent* e)
{
    // A press on a button is a press on the toolbar, in the toolbar's coordinates.
    if (e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton)
            if (auto* w = qobject_cast<QWidget*>(watched))
                m_click = w->mapTo(this, me->position().toPoint());
    }
    // The press is recorded, not consumed, so the button still receives it.
    return QToolBar::eventFilter(watched, e);
}

// ---------------------------------------------------------------- function toolbar

COV_FunctionToolBar::COV_FunctionToolBar(CKOR* kor, int locked)
    : COV_ToolBar(kor, locked)
{
    // The base constructor has done the whole setup; this flag is what is added here.
    m_functionToolbar = true;
}

COV_FunctionToolBar::~COV_FunctionToolBar() = default;
