/*
 * Shows a tree of properties as rows of a two-column list and runs selection, editing, layout and
 * drawing for them. Each row's item stores its property's pointer and the property points back to
 * the item, so both sides must be linked and unlinked together. Mouse and key input reaches the
 * grid before the tree; it moves the selection, then calls the property's handlers. One property
 * at a time is edited: SetEditor records it and EndEditItem closes it. Whatever moves rows ends in
 * AdjustLayout, which gives the properties their new rectangles. Changes, commands and slider
 * moves leave as signals.
 */
#include "controls/PropertyGridCtrl.h"

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "controls/PropertyGridProperty.h"
#include "controls/PropertyGridStockProperties.h"

namespace ov {

namespace {

// Space between the list and the description pane.
constexpr int kSplitter = 3;

// Visits a property before its sub-items, depth first: A with sub-item a1, followed by B, gives A,
// a1, B. The callback must not add to or remove from the list being walked.
void ForEach(const std::vector<PropertyGridProperty*>& list, const std::function<void(PropertyGridProperty*)>& f)
{
    for (PropertyGridProperty* p : list) {
        f(p);
        for (int i = 0; i < p->GetSubItemsCount(); ++i)
            ForEach({p->GetSubItem(i)}, f);
    }
}

}  // namespace

// Every row is as high as the grid says.
class PropertyGridRowDelegate : public QStyledItemDelegate {
public:
    explicit PropertyGridRowDelegate(PropertyGridCtrl* grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(16, m_grid->GetRowHeight());
    }

private:
    PropertyGridCtrl* m_grid;
};

// The list window: a tree without indentation or branch lines of its own, whose rows the grid
// draws, and whose mouse and key input goes to the grid first.
class PropertyGridList : public QTreeWidget {
public:
    explicit PropertyGridList(PropertyGridCtrl* grid)
        : QTreeWidget(grid)
        , m_grid(grid)
    {
    }

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        m_grid->DrawRow(painter, itemFromIndex(index), option.rect);
    }
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    void mousePressEvent(QMouseEvent* event) override
    {
        if (!m_grid->OnListMousePress(event))
            QTreeWidget::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (!m_grid->OnListMouseDoubleClick(event))
            QTreeWidget::mouseDoubleClickEvent(event);
    }
    // The grid consumes the presses, so moves and releases are kept from the tree as well; its own
    // drag selection would otherwise change the current row.
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!m_grid->OnListKeyPress(event))
            QTreeWidget::keyPressEvent(event);
    }
    void scrollContentsBy(int dx, int dy) override
    {
        // The base class scrolls first, so that AdjustLayout reads the rows' new positions and the
        // properties' child windows can follow them.
        QTreeWidget::scrollContentsBy(dx, dy);
        m_grid->AdjustLayout();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QTreeWidget::resizeEvent(event);
        m_grid->LayoutChildren();
    }

private:
    PropertyGridCtrl* m_grid;
};

// ---------------------------------------------------------------------------------------------

PropertyGridCtrl::PropertyGridCtrl(QWidget* parent)
    : QWidget(parent)
{
    // Listeners that queue or record the signals need the argument type by name.
    qRegisterMetaType<ov::PropertyGridProperty*>("ov::PropertyGridProperty*");
    qRegisterMetaType<QSlider*>("QSlider*");
    // Text height plus 6, but at least 20: a 16 pixel font gives 22, a 12 pixel font gives 20
    // instead of 18.
    m_rowHeight = std::max(fontMetrics().height() + 6, 20);

    m_list = new PropertyGridList(this);
    m_list->setColumnCount(2);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    // With no indentation a row's rectangle starts at the left edge at any depth; DrawRow and
    // OnListMousePress work out the indent from the hierarchy level.
    m_list->setIndentation(0);
    m_list->setUniformRowHeights(true);
    m_list->setItemsExpandable(true);
    m_list->setExpandsOnDoubleClick(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setItemDelegate(new PropertyGridRowDelegate(this));
    m_list->header()->setStretchLastSection(true);
    // The first column changes width only through SetLeftColumnWidth and LayoutChildren, which
    // keep m_leftColumnWidth equal to the header's section; the last column takes the rest.
    m_list->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_list->setFocusPolicy(Qt::StrongFocus);

    m_descriptionPane = new QFrame(this);
    m_descriptionPane->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* layout = new QVBoxLayout(m_descriptionPane);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(1);
    m_descriptionName = new QLabel(m_descriptionPane);
    QFont bold = m_descriptionName->font();
    bold.setBold(true);
    m_descriptionName->setFont(bold);
    m_descriptionText = new QLabel(m_descriptionPane);
    m_descriptionText->setWordWrap(true);
    m_descriptionText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_descriptionName);
    layout->addWidget(m_descriptionText, 1);

    // Reports rows the tree makes current by itself, as with the arrow keys. SetCurSel blocks this
    // signal and does the same work directly.
    connect(m_list, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnCurrentItemChanged(current); });
    connect(m_list, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnItemExpanded(item, true); });
    connect(m_list, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { OnItemExpanded(item, false); });

    LayoutChildren();
}

PropertyGridCtrl::~PropertyGridCtrl()
{
    // The properties' child windows (buttons, sliders, editors, dialogs) go with them, while
    // their parents still exist.
    m_edited = nullptr;
    m_selected = nullptr;
    std::vector<PropertyGridProperty*> properties;
    // The grid's own list is emptied before the first delete, so a layout pass set off by a dying
    // child window finds no properties to walk.
    properties.swap(m_properties);
    for (PropertyGridProperty* p : properties)
        delete p;
}

// ---------------------------------------------------------------------------------------------
// Properties

int PropertyGridCtrl::AddProperty(PropertyGridProperty* property, bool redraw, bool adjustLayout)
{
    // Takes top-level properties that belong to no grid yet. From here on the grid owns the
    // property and deletes it; on -1 it stays with the caller.
    if (!property || property->m_parent || property->m_grid)
        return -1;
    m_properties.push_back(property);
    InsertItems(property, nullptr);
    if (adjustLayout)
        AdjustLayout();
    if (redraw)
        m_list->viewport()->update();
    return GetPropertyCount() - 1;
}

// Creates the row for a property and, recursively, for its sub-items, in their order. Each one
// gets its item and grid pointers here.
void PropertyGridCtrl::InsertItems(PropertyGridProperty* property, QTreeWidgetItem* parent)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_list);
    // Stored as a pointer to the base class, because PropertyOf casts the void pointer back to
    // exactly that type.
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(property)));
    property->m_item = item;
    property->m_grid = this;
    if (property->IsGroup())
        item->setFirstColumnSpanned(true);
    // Hidden, expanded and spanned are states of the list, not of a free item, so they are set
    // after the item has been attached.
    item->setHidden(!property->m_visible);
    for (PropertyGridProperty* sub : property->m_subItems)
        InsertItems(sub, item);
    item->setExpanded(property->m_expanded);
}

// Cuts a property and its sub-items loose from their rows before the rows are deleted. An open
// edit among them is dropped without OnUpdateValue, so the typed value is lost.
void PropertyGridCtrl::ForgetItems(PropertyGridProperty* property)
{
    if (m_selected == property)
        m_selected = nullptr;
    if (m_edited == property) {
        // Cleared before OnEndEdit, so that a focus loss caused by closing the editor no longer
        // finds an edit to end.
        m_edited = nullptr;
        property->OnEndEdit();
    }
    property->m_item = nullptr;
    for (PropertyGridProperty* sub : property->m_subItems)
        ForgetItems(sub);
}

void PropertyGridCtrl::Detach(PropertyGridProperty* property)
{
    QTreeWidgetItem* item = property->m_item;
    // Found out before ForgetItems clears m_selected. The walk goes up from the selection, so
    // removing a group also counts when one of its sub-items was selected.
    const bool wasSelected = [&] {
        for (PropertyGridProperty* p = m_selected; p; p = p->m_parent)
            if (p == property)
                return true;
        return false;
    }();
    ForgetItems(property);
    {
        // The list would make another row current; the grid then has no selection.
        const QSignalBlocker block(m_list);
        delete item;   // takes the rows of the sub-items along
        if (wasSelected)
            m_list->setCurrentItem(nullptr);
    }
    if (wasSelected)
        UpdateDescription();
}

bool PropertyGridCtrl::DeleteProperty(PropertyGridProperty*& property, bool redraw, bool adjustLayout)
{
    if (!property || property->m_grid != this)
        return false;
    // A sub-item is removed by its parent; a top-level property is handled here and the caller's
    // pointer becomes null.
    if (PropertyGridProperty* parent = property->m_parent) {
        if (!parent->RemoveSubItem(property))
            return false;
    } else {
        auto it = std::find(m_properties.begin(), m_properties.end(), property);
        if (it == m_properties.end())
            return false;
        // The row goes first, while the property is still alive, because Detach reads its item,
        // parent links and sub-items.
        Detach(property);
        m_properties.erase(it);
        delete property;
        property = nullptr;
    }
    if (adjustLayout)
        AdjustLayout();
    if (redraw)
        m_list->viewport()->update();
    return true;
}

// Empties the grid in a fixed order: discard the open edit, unlink the properties from their rows,
// clear the list, then delete the properties.
void PropertyGridCtrl::RemoveAll()
{
    EndEditItem(false);
    std::vector<PropertyGridProperty*> properties;
    properties.swap(m_properties);
    for (PropertyGridProperty* p : properties)
        ForgetItems(p);
    // Set before the list is cleared: a current-row signal with no item then matches the null
    // selection, and OnCurrentItemChanged returns at once.
    m_selected = nullptr;
    m_edited = nullptr;
    m_list->clear();
    for (PropertyGridProperty* p : properties)
        delete p;
    UpdateDescription();
}

PropertyGridProperty* PropertyGridCtrl::GetProperty(int index) const
{
    if (index < 0 || index >= GetPropertyCount())
        return nullptr;
    return m_properties[static_cast<size_t>(index)];
}

PropertyGridProperty* PropertyGridCtrl::FindItemByData(uintptr_t data, bool searchSubItems) const
{
    PropertyGridProperty* found = nullptr;
    if (!searchSubItems) {
        for (PropertyGridProperty* p : m_properties)
            if (p->GetData() == data)
                return p;
        return nullptr;
    }
    ForEach(m_properties, [&](PropertyGridProperty* p) {
        // ForEach can't stop early, so the test on found keeps the first match when several
        // properties carry the same data.
        if (!found && p->GetData() == data)
            found = p;
    });
    return found;
}

PropertyGridProperty* PropertyGridCtrl::PropertyOf(QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    return static_cast<PropertyGridProperty*>(item->data(0, Qt::UserRole).value<void*>());
}

// Sets the flag on groups at any depth, also on those without a row. Each row that really changes
// comes back through OnItemExpanded, which ends an edit inside a group being collapsed.
void PropertyGridCtrl::ExpandAll(bool expand)
{
    ForEach(m_properties, [&](PropertyGridProperty* p) {
        if (p->IsGroup()) {
            p->m_expanded = expand;
            if (p->m_item)
                p->m_item->setExpanded(expand);
        }
    });
    AdjustLayout();
}

// ---------------------------------------------------------------------------------------------
// Selection and editing

void PropertyGridCtrl::SetCurSel(PropertyGridProperty* property, bool redraw)
{
    // A property of another grid is ignored; null clears the selection.
    if (property && property->m_grid != this)
        return;
    if (m_selected == property)
        return;
    EndEditItem(true);
    m_selected = property;
    {
        const QSignalBlocker block(m_list);
        m_list->setCurrentItem(property ? property->m_item : nullptr);
    }
    UpdateDescription();
    // Needed although no row has moved: only the selected property gets a drop-down button
    // rectangle, so the old one must lose it and the new one gain it.
    AdjustLayout();
    if (redraw)
        m_list->viewport()->update();
}

void PropertyGridCtrl::OnCurrentItemChanged(QTreeWidgetItem* current)
{
    PropertyGridProperty* property = PropertyOf(current);
    if (property == m_selected)
        return;
    EndEditItem(true);
    m_selected = property;
    UpdateDescription();
    AdjustLayout();
    m_list->viewport()->update();
}

// Opens the editor of an enabled property of this grid. Another property's edit is committed
// first, and if that one refuses its value the new edit doesn't start. The result is then whatever
// the property's OnEdit returns.
bool PropertyGridCtrl::EditItem(PropertyGridProperty* property, const QPoint* point)
{
    if (!property || property->m_grid != this || !property->IsEnabled())
        return false;
    if (m_edited == property)
        return true;
    if (!EndEditItem(true))
        return false;
    if (m_selected != property)
        SetCurSel(property);
    return property->OnEdit(point);
}

// Closes the open edit, with the value committed or discarded. False means that the property
// refused the value and its editor stays open; with no edit open the answer is true.
bool PropertyGridCtrl::EndEditItem(bool updateValue)
{
    // Committing or closing can take the focus from the editor, and eventFilter then calls this
    // method again. m_ending makes that inner call return without touching the edit.
    if (!m_edited || m_ending)
        return true;
    PropertyGridProperty* property = m_edited;
    m_ending = true;
    if (updateValue && !property->OnUpdateValue()) {
        m_ending = false;
        return false;
    }
    m_edited = nullptr;
    property->OnEndEdit();
    m_ending = false;
    property->Redraw();
    // The list takes the focus only when no widget of the application has it, as after the focused
    // editor was closed; a control the user has just clicked keeps it.
    if (m_list->isVisible() && !m_list->hasFocus() && QApplication::focusWidget() == nullptr)
        m_list->setFocus();
    return true;
}

// Makes the property the edited one and watches its editor, so that eventFilter sees focus losses
// and double clicks.
void PropertyGridCtrl::SetEditor(PropertyGridProperty* property, QWidget* editor)
{
    m_edited = property;
    editor->installEventFilter(this);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // An editable combo box has a line edit that gets events of its own, so it needs the
        // filter too.
        if (QLineEdit* line = combo->lineEdit())
            line->installEventFilter(this);
        connect(combo, &QComboBox::activated, this, [this, property, combo](int) {
            // The connection can outlast the edit. m_edited is compared before the property is
            // touched, so a late activation doesn't reach a property that is no longer being
            // edited.
            if (m_edited == property && property->GetComboWnd() == combo)
                property->OnSelectCombo();
        });
    }
}

bool PropertyGridCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && m_edited) {
        // A double click on the editor is the property's, as one on its value cell.
        QWidget* editor = m_edited->GetInPlaceWnd();
        auto* widget = qobject_cast<QWidget*>(watched);
        if (editor && widget && (widget == editor || editor->isAncestorOf(widget))) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Property rectangles are in the coordinates of the list's viewport, so the editor's
            // point is converted by way of the screen.
            const QPoint point = GetListArea()->mapFromGlobal(mouse->globalPosition().toPoint());
            if (m_edited->OnDblClk(point))
                return true;
        }
    }
    if (event->type() == QEvent::FocusOut && m_edited) {
        QWidget* editor = m_edited->GetInPlaceWnd();
        auto* widget = qobject_cast<QWidget*>(watched);
        if (editor && widget && (widget == editor || editor->isAncestorOf(widget))) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            QWidget* next = QApplication::focusWidget();
            // Moving between a combo box and its line edit stays inside the editor. With no
            // focused widget at all the editor counts as left.
            const bool staysInEditor = next && (next == editor || editor->isAncestorOf(next));
            // An open drop-down list keeps the editor open.
            if (!staysInEditor && reason != Qt::PopupFocusReason && !QApplication::activePopupWidget()) {
                // A refused value can't hold an editor that has lost the focus, so the second call
                // closes it and discards the value.
                if (!EndEditItem(true))
                    EndEditItem(false);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Layout

QTreeWidget* PropertyGridCtrl::GetList() const { return m_list; }

QWidget* PropertyGridCtrl::GetListArea() const { return m_list->viewport(); }

QRect PropertyGridCtrl::GetDescriptionRect() const
{
    // Empty while the pane is switched off, otherwise in the grid's own coordinates and not those
    // of the list area.
    if (!m_showDescription)
        return {};
    return m_descriptionPane->geometry();
}

void PropertyGridCtrl::EnableDescriptionArea(bool enable)
{
    m_showDescription = enable;
    LayoutChildren();
}

void PropertyGridCtrl::SetDescriptionRows(int rows)
{
    m_descriptionRows = std::max(rows, 1);
    LayoutChildren();
}

void PropertyGridCtrl::SetLeftColumnWidth(int width)
{
    // From now on LayoutChildren keeps this width instead of halving the list.
    m_leftColumnSet = true;
    m_leftColumnWidth = std::max(width, 0);
    m_list->header()->resizeSection(0, m_leftColumnWidth);
    AdjustLayout();
    m_list->viewport()->update();
}

void PropertyGridCtrl::LayoutChildren()
{
    const QRect client = rect();
    int descriptionHeight = 0;
    if (m_showDescription) {
        // The configured text rows, one more line for the name and 8 pixels of margin, at most
        // half the grid. With 3 rows of 16 pixels that is 72; in a grid 400 high the list gets 400
        // - 72 - 3 = 325 and the pane starts at 328.
        descriptionHeight = m_descriptionRows * fontMetrics().height() + fontMetrics().height() + 8;
        descriptionHeight = std::min(descriptionHeight, std::max(client.height() / 2, 0));
    }
    const int listHeight = std::max(client.height() - (m_showDescription ? descriptionHeight + kSplitter : 0), 0);
    // A new size re-enters this method through the list's resizeEvent. The inner pass finds the
    // geometry already equal and goes on to the column and the rows.
    if (m_list->geometry() != QRect(0, 0, client.width(), listHeight))
        m_list->setGeometry(0, 0, client.width(), listHeight);
    m_descriptionPane->setVisible(m_showDescription);
    if (m_showDescription)
        m_descriptionPane->setGeometry(0, client.height() - descriptionHeight, client.width(), descriptionHeight);
    if (!m_leftColumnSet)
        m_leftColumnWidth = m_list->viewport()->width() / 2;
    if (m_list->header()->sectionSize(0) != m_leftColumnWidth)
        m_list->header()->resizeSection(0, m_leftColumnWidth);
    AdjustLayout();
}

// Gives each property its row rectangle in viewport coordinates, empty when it has no row or isn't
// shown, then calls OnPosSizeChanged with the old one so that it can move its child windows.
void PropertyGridCtrl::AdjustLayout()
{
    // Moving or creating child windows in OnPosSizeChanged can lead back here; the inner call is
    // dropped, as the outer pass is still handing out rectangles.
    if (m_inLayout)
        return;
    m_inLayout = true;
    ForEach(m_properties, [this](PropertyGridProperty* p) {
        const QRect old = p->m_rect;
        p->m_rect = (p->m_item && p->IsShown()) ? m_list->visualItemRect(p->m_item) : QRect();
        if (!p->m_rect.isEmpty() && p == m_selected && p->HasButton()) {
            const int side = p->m_rect.height();
            // A square at the right end of the row. QRect::right is the last pixel inside, hence
            // the + 1: right 299 and height 20 give x 280 to 299.
            p->m_buttonRect = QRect(p->m_rect.right() - side + 1, p->m_rect.top(), side, side);
        } else {
            p->m_buttonRect = QRect();
        }
        p->OnPosSizeChanged(old);
    });
    m_inLayout = false;
}

void PropertyGridCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutChildren();
}

void PropertyGridCtrl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    LayoutChildren();
}

void PropertyGridCtrl::UpdateDescription()
{
    if (m_selected) {
        m_descriptionName->setText(m_selected->GetName());
        m_descriptionText->setText(m_selected->GetDescription());
    } else {
        m_descriptionName->clear();
        m_descriptionText->clear();
    }
}

void PropertyGridCtrl::OnItemExpanded(QTreeWidgetItem* item, bool expanded)
{
    if (PropertyGridProperty* p = PropertyOf(item)) {
        p->m_expanded = expanded;
        if (!expanded && m_edited) {
            // An editor inside a collapsing group would lose its row, so the edit is committed.
            // The walk starts at the parent: a property edited in its own row keeps its editor
            // when its sub-items are folded away.
            for (PropertyGridProperty* q = m_edited->m_parent; q; q = q->m_parent)
                if (q == p) {
                    EndEditItem(true);
                    break;
                }
        }
    }
    AdjustLayout();
}

// ---------------------------------------------------------------------------------------------
// Notifications

void PropertyGridCtrl::OnPropertyChanged(PropertyGridProperty* property)
{
    // A null property is still announced, just without a redraw.
    if (property)
        property->Redraw();
    emit propertyChanged(property);
}

void PropertyGridCtrl::UpdateColor(COLORREF color)
{
    // The colour goes to the selected property, so whoever offers a colour must select its
    // property first; with another kind selected the call does nothing.
    auto* property = dynamic_cast<PropertyGridColorProperty*>(m_selected);
    if (!property)
        return;
    // Compared before SetColor overwrites the old colour. Choosing the same colour again sets and
    // redraws it but sends no change signal.
    const bool changed = property->GetColor() != color;
    property->SetColor(color);
    if (changed)
        OnPropertyChanged(property);
    property->Redraw();
}

void PropertyGridCtrl::OnCommand(unsigned int id)
{
    emit commandIssued(id);
}

void PropertyGridCtrl::OnHScroll(QSlider* slider, int position)
{
    emit sliderScrolled(slider, position);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void PropertyGridCtrl::DrawRow(QPainter* painter, QTreeWidgetItem* item, const QRect& rect)
{
    PropertyGridProperty* p = PropertyOf(item);
    if (!p)
        return;
    const QPalette pal = palette();
    // One indent step is as wide as a row is high. With rows of 20 a name at level 0 starts at 20
    // and at level 1 at 40, leaving room for the expand box.
    const int indent = m_rowHeight;
    const int level = p->GetHierarchyLevel();
    const bool selected = p == m_selected;
    // An open editor holds the focus itself, so its row counts as focused and keeps the highlight
    // colour.
    const bool focused = m_list->hasFocus() || (m_edited && m_edited == p);
    painter->save();
    painter->setClipRect(rect);

    if (p->IsGroup()) {
        painter->fillRect(rect, pal.color(QPalette::Button));
        // The expand box.
        const QRect box(rect.left() + level * indent + (indent - 9) / 2, rect.top() + (rect.height() - 9) / 2, 9, 9);
        painter->setPen(pal.color(QPalette::Dark));
        painter->setBrush(pal.color(QPalette::Base));
        // drawRect with a one-pixel pen paints one pixel more than the rectangle's size, so it is
        // shrunk to keep the box 9 by 9.
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        painter->setPen(pal.color(QPalette::Text));
        const int cy = box.top() + 4;
        painter->drawLine(box.left() + 2, cy, box.right() - 2, cy);
        // The extra upright line turns the minus of an open group into the plus of a closed one.
        if (!p->IsExpanded())
            painter->drawLine(box.left() + 4, box.top() + 2, box.left() + 4, box.bottom() - 2);
        QFont bold = painter->font();
        bold.setBold(true);
        painter->setFont(bold);
        QRect name = rect;
        name.setLeft(rect.left() + (level + 1) * indent);
        // A value list is a group with a value of its own, so its name stops at the column edge;
        // the name of a plain group runs across the whole row.
        if (p->IsValueList())
            name.setRight(rect.left() + m_leftColumnWidth - 1);
        if (selected) {
            painter->fillRect(name, pal.color(focused ? QPalette::Highlight : QPalette::Mid));
            painter->setPen(pal.color(focused ? QPalette::HighlightedText : QPalette::Text));
        } else {
            painter->setPen(pal.color(p->IsEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        }
        p->OnDrawName(painter, name.adjusted(2, 0, 0, 0));
        if (p->IsValueList()) {
            painter->setFont(font());
            painter->setPen(pal.color(QPalette::Text));
            QRect value = rect;
            value.setLeft(rect.left() + m_leftColumnWidth);
            p->OnDrawValue(painter, value);
        }
        painter->restore();
        return;
    }

    const QRect name(rect.left(), rect.top(), m_leftColumnWidth, rect.height());
    QRect value = rect;
    value.setLeft(rect.left() + m_leftColumnWidth);
    // The gutter of the group levels.
    painter->fillRect(QRect(rect.left(), rect.top(), (level + 1) * indent, rect.height()), pal.color(QPalette::Button));
    QRect nameCell = name;
    nameCell.setLeft(rect.left() + (level + 1) * indent);
    const QPalette::ColorGroup group = p->IsEnabled() ? QPalette::Active : QPalette::Disabled;
    if (selected) {
        painter->fillRect(nameCell, pal.color(focused ? QPalette::Highlight : QPalette::Mid));
        painter->setPen(pal.color(focused ? QPalette::HighlightedText : QPalette::Text));
    } else {
        painter->fillRect(nameCell, pal.color(QPalette::Base));
        painter->setPen(pal.color(group, QPalette::Text));
    }
    p->OnDrawName(painter, nameCell.adjusted(3, 0, -2, 0));

    painter->fillRect(value, pal.color(QPalette::Base));
    painter->setPen(pal.color(group, QPalette::Text));
    QRect valueCell = value;
    // The value ends one pixel before the drop-down button, so long text doesn't run beneath it.
    if (!p->GetButtonRect().isEmpty())
        valueCell.setRight(p->GetButtonRect().left() - 1);
    p->OnDrawValue(painter, valueCell);
    if (!p->GetButtonRect().isEmpty())
        p->OnDrawButton(painter, p->GetButtonRect());

    // Grid lines between the rows and between the columns.
    painter->setPen(pal.color(QPalette::Midlight));
    // Starts at the name cell, which leaves the gutter on the left as one unbroken strip. The
    // upright line below takes the last pixel of the name column.
    painter->drawLine(nameCell.left(), rect.bottom(), rect.right(), rect.bottom());
    painter->drawLine(value.left() - 1, rect.top(), value.left() - 1, rect.bottom());
    painter->restore();
}

// ---------------------------------------------------------------------------------------------
// Input

bool PropertyGridCtrl::OnListMousePress(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* item = m_list->itemAt(pos);
    PropertyGridProperty* p = PropertyOf(item);
    // Taking the focus makes a focused editor lose it, so eventFilter normally ends the open edit
    // before the press is worked out any further.
    m_list->setFocus(Qt::MouseFocusReason);
    if (!p) {
        EndEditItem(true);
        event->accept();
        return true;
    }
    if (p->IsGroup()) {
        // The sensitive area is the whole indent up to the name, wider than the drawn box: with
        // rows of 20 it is the first 20 pixels at level 0 and 40 at level 1.
        const int boxRight = p->m_rect.left() + (p->GetHierarchyLevel() + 1) * m_rowHeight;
        SetCurSel(p);
        if (event->button() == Qt::LeftButton && pos.x() < boxRight)
            p->Expand(!p->IsExpanded());
        event->accept();
        return true;
    }
    if (m_selected != p) {
        // When the edited property refuses its value the press is used up and the selection stays
        // where it is.
        if (!EndEditItem(true)) {
            event->accept();
            return true;
        }
        SetCurSel(p);
    }
    if (p->IsEnabled() && pos.x() >= p->m_rect.left() + m_leftColumnWidth) {
        // Read after SetCurSel, whose layout pass has just placed the button, so one click on an
        // unselected row can already hit it. Presses in the name column only select.
        if (!p->GetButtonRect().isEmpty() && p->GetButtonRect().contains(pos) && event->button() == Qt::LeftButton)
            p->OnClickButton(pos);
        else
            p->OnClickValue(event->button(), pos);
    }
    event->accept();
    return true;
}

bool PropertyGridCtrl::OnListMouseDoubleClick(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    PropertyGridProperty* p = PropertyOf(m_list->itemAt(pos));
    event->accept();
    if (!p)
        return true;
    if (p->IsGroup()) {
        // The second of two quick clicks arrives as a double click, not as a press. On the expand
        // box the group therefore toggles twice, elsewhere on its row once.
        p->Expand(!p->IsExpanded());
        return true;
    }
    // Double clicks on the drop-down button are swallowed, so they don't also count as a double
    // click on the value.
    if (p->IsEnabled() && pos.x() >= p->m_rect.left() + m_leftColumnWidth
        && (p->GetButtonRect().isEmpty() || !p->GetButtonRect().contains(pos)))
        p->OnDblClk(pos);
    return true;
}

bool PropertyGridCtrl::OnListKeyPress(QKeyEvent* event)
{
    // False hands the key to the tree. The arrow keys take that way and come back as a changed
    // current row.
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_edited) {
            EndEditItem(false);
            event->accept();
            return true;
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter commits an open edit, else toggles a selected group, else starts editing the
        // selected property; it is consumed even with nothing selected.
        if (m_edited) {
            EndEditItem(true);
        } else if (m_selected && m_selected->IsGroup()) {
            m_selected->Expand(!m_selected->IsExpanded());
        } else if (m_selected) {
            EditItem(m_selected);
        }
        event->accept();
        return true;
    case Qt::Key_F4:
        if (m_selected && m_selected->IsEnabled() && !m_selected->GetButtonRect().isEmpty()) {
            // F4 stands for a click in the middle of the drop-down button and works only where the
            // layout has placed one.
            m_selected->OnClickButton(m_selected->GetButtonRect().center());
            event->accept();
            return true;
        }
        return false;
    default:
        return false;
    }
}

}  // namespace ov
