/*
 * Implements one entry of the grid: a tree node that owns its sub-items, keeps a QVariant value
 * beside the original one, draws its cells and runs an in-place editor. FormatProperty turns the
 * value into text and TextToVar reads text back, and painting, editing and change detection all go
 * through that pair. An edit runs from OnEdit, which makes the editor and hands it to the grid,
 * through OnUpdateValue, which stores the text and tells the grid, to OnEndEdit, which drops the
 * editor. The grid pointer, tree item and rectangles are read here but not set, so methods must
 * cope with them being null or empty.
 */
#include "controls/PropertyGridProperty.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "controls/PropertyGridCtrl.h"

namespace ov {

namespace {

// Left margin of the value's text in its cell.
constexpr int kTextMargin = 4;

bool IsBool(const QVariant& v) { return v.typeId() == QMetaType::Bool; }

}  // namespace

// FormatProperty writes this text and TextToVar compares against it exactly, so the shown word and
// the accepted word cannot drift apart. The static is built on the first call, and the reference
// stays usable afterwards.
const QString& PropertyGridProperty::TrueText()
{
    static const QString text = QStringLiteral("True");
    return text;
}

const QString& PropertyGridProperty::FalseText()
{
    static const QString text = QStringLiteral("False");
    return text;
}

// A group leaves m_value invalid. FormatProperty deals with m_group before it looks at the value's
// type, and OnEdit refuses groups.
PropertyGridProperty::PropertyGridProperty(const QString& groupName, uintptr_t data, bool isValueList)
    : m_name(groupName)
    , m_data(data)
    , m_group(true)
    , m_valueList(isValueList)
{
}

// The value is stored twice, so IsModified starts out false. Its type also decides which texts
// TextToVar will accept later. The char pointers may be null and are copied as UTF-8, so the
// caller's buffers need not outlive the call.
PropertyGridProperty::PropertyGridProperty(const QString& name, const QVariant& value, const char* description,
    uintptr_t data, const char* editMask, const char* editTemplate, const char* validChars)
    : m_name(name)
    , m_value(value)
    , m_originalValue(value)
    , m_description(description ? QString::fromUtf8(description) : QString())
    , m_data(data)
    , m_editMask(editMask ? QString::fromUtf8(editMask) : QString())
    , m_editTemplate(editTemplate ? QString::fromUtf8(editTemplate) : QString())
    , m_validChars(validChars ? QString::fromUtf8(validChars) : QString())
{
    if (IsBool(m_value)) {
        // A boolean is picked, never typed.
        m_allowEdit = false;
        // Having options makes HasButton true and makes CreateInPlaceEdit build a combo box
        // instead of a line edit.
        m_options << TrueText() << FalseText();
    }
}

PropertyGridProperty::~PropertyGridProperty()
{
    // CreateInPlaceEdit parents the editor to the list area, so it would outlive the property if
    // it were not deleted here. The QPointer is null when Qt has already destroyed the editor, and
    // deleting null does nothing.
    delete m_inPlace.data();
    for (PropertyGridProperty* sub : m_subItems)
        delete sub;
}

// ---------------------------------------------------------------------------------------------
// The tree

bool PropertyGridProperty::AddSubItem(PropertyGridProperty* property)
{
    // The m_grid test catches a top-level property, which has no parent but already belongs to a
    // grid; taking it would give it two owners. A refusal leaves ownership where it was.
    if (!property || property == this || property->m_parent || property->m_grid)
        return false;
    property->m_parent = this;
    m_subItems.push_back(property);
    // A property with m_valueList but not m_group, such as the range property, is left as it is
    // and goes on showing its own value.
    if (!m_group && !m_valueList)
        m_group = true;   // a value with sub-items becomes their group
    // Without a row of its own this property only links the sub-item; there is no tree item yet to
    // insert it under.
    if (m_grid && m_item)
        m_grid->InsertItems(property, m_item);
    return true;
}

bool PropertyGridProperty::RemoveSubItem(PropertyGridProperty*& property)
{
    // Only direct sub-items are searched. Null is never stored in the list, so passing null ends
    // in false.
    auto it = std::find(m_subItems.begin(), m_subItems.end(), property);
    if (it == m_subItems.end())
        return false;
    // Detach runs while the property is still alive and linked. The iterator found above is used
    // after the call, so Detach must not change m_subItems.
    if (m_grid)
        m_grid->Detach(property);
    m_subItems.erase(it);
    delete property;
    // Clears the caller's own pointer through the reference, so it does not dangle. The layout is
    // adjusted last, when the list no longer holds the freed entry.
    property = nullptr;
    if (m_grid)
        m_grid->AdjustLayout();
    return true;
}

PropertyGridProperty* PropertyGridProperty::GetSubItem(int index) const
{
    if (index < 0 || index >= GetSubItemsCount())
        return nullptr;
    return m_subItems[static_cast<size_t>(index)];
}

void PropertyGridProperty::Expand(bool expand)
{
    if (m_expanded == expand)
        return;
    // Set before setExpanded, because the tree widget emits its expansion signals during that
    // call. A handler that calls back with the same state then stops at the check above.
    m_expanded = expand;
    if (m_item)
        m_item->setExpanded(expand);
    if (m_grid)
        m_grid->AdjustLayout();
}

bool PropertyGridProperty::IsParentExpanded() const
{
    // The property's own m_expanded plays no part, and a top-level property passes because the
    // loop has nothing to visit.
    for (const PropertyGridProperty* p = m_parent; p; p = p->m_parent)
        if (!p->m_expanded)
            return false;
    return true;
}

bool PropertyGridProperty::IsShown() const
{
    // Starts at the property itself, since its own visibility counts. Its own collapsed state does
    // not: a collapsed group still has a row.
    for (const PropertyGridProperty* p = this; p; p = p->m_parent)
        if (!p->m_visible)
            return false;
    return IsParentExpanded();
}

int PropertyGridProperty::GetHierarchyLevel() const
{
    int level = 0;
    for (const PropertyGridProperty* p = m_parent; p; p = p->m_parent)
        ++level;
    return level;
}

// ---------------------------------------------------------------------------------------------
// Fields

void PropertyGridProperty::SetName(const QString& name, bool redraw)
{
    m_name = name;
    if (redraw)
        Redraw();
}

void PropertyGridProperty::SetValue(const QVariant& value)
{
    // The new value's type replaces the old one and governs later TextToVar calls. m_originalValue
    // stays, so IsModified can turn true, and OnPropertyChanged is not called.
    m_value = value;
    // An open editor has to follow, or the next OnUpdateValue would see its old text as an edit
    // and write it back over the new value.
    if (m_inPlaceEdit)
        SetInPlaceText(FormatProperty());
    Redraw();
}

void PropertyGridProperty::ResetOriginalValue()
{
    m_value = m_originalValue;
    Redraw();
}

void PropertyGridProperty::SetDescription(const QString& description)
{
    m_description = description;
    if (m_grid && IsSelected())
        m_grid->UpdateDescription();
}

void PropertyGridProperty::Enable(bool enable)
{
    m_enabled = enable;
    Redraw();
}

void PropertyGridProperty::Show(bool show, bool adjustLayout)
{
    m_visible = show;
    if (m_item)
        m_item->setHidden(!show);
    // Pass adjustLayout as false when changing several rows in turn, then adjust the layout once
    // at the end.
    if (m_grid && adjustLayout)
        m_grid->AdjustLayout();
}

bool PropertyGridProperty::IsSelected() const
{
    return m_grid && m_grid->GetCurSel() == this;
}

bool PropertyGridProperty::AddOption(const QString& option, bool insertUnique)
{
    if (insertUnique && m_options.contains(option))
        return false;
    m_options << option;
    return true;
}

void PropertyGridProperty::RemoveAllOptions()
{
    m_options.clear();
}

QString PropertyGridProperty::GetOption(int index) const
{
    if (index < 0 || index >= m_options.size())
        return {};
    return m_options.at(index);
}

QRect PropertyGridProperty::GetValueRect() const
{
    if (m_rect.isEmpty() || !m_grid)
        return {};
    // QRect's right edge is inclusive, hence the minus one. With a row from x = 0, 200 wide, a
    // left column of 80 and a button starting at 184, the cell covers x = 80 to 183.
    QRect value = m_rect;
    value.setLeft(m_rect.left() + m_grid->GetLeftColumnWidth());
    if (!m_buttonRect.isEmpty())
        value.setRight(m_buttonRect.left() - 1);
    return value;
}

void PropertyGridProperty::Redraw()
{
    // update() only queues a paint, so several changes in a row merge into one repaint.
    if (m_grid && !m_rect.isEmpty())
        m_grid->GetListArea()->update(m_rect);
}

// ---------------------------------------------------------------------------------------------
// Values as text

QString PropertyGridProperty::FormatProperty()
{
    // A plain group shows nothing. A value list joins the texts of its sub-items, each formatted
    // by its own kind: values 1, 2 and 3 give "1, 2, 3".
    if (m_group) {
        if (!m_valueList)
            return {};
        QStringList parts;
        for (PropertyGridProperty* sub : m_subItems)
            parts << sub->FormatProperty();
        return parts.join(QStringLiteral(", "));
    }
    // The C locale keeps the decimal point a dot whatever the user's settings, matching TextToVar.
    // Six decimals are shown, so 0.5 reads "0.500000" and 0.1234567 reads "0.123457".
    const QLocale c = QLocale::c();
    switch (m_value.typeId()) {
    case QMetaType::Bool:
        return m_value.toBool() ? TrueText() : FalseText();
    case QMetaType::Double:
        return c.toString(m_value.toDouble(), 'f', 6);
    case QMetaType::Float:
        return c.toString(static_cast<double>(m_value.toFloat()), 'f', 6);
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(m_value.toLongLong());
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(m_value.toULongLong());
    default:
        return m_value.toString();
    }
}

bool PropertyGridProperty::TextToVar(const QString& text)
{
    // The current value's type picks the conversion. When a text does not convert, m_value is left
    // untouched and the result is false.
    const QLocale c = QLocale::c();
    bool ok = false;
    const QString t = text.trimmed();
    switch (m_value.typeId()) {
    case QMetaType::QString:
        // Stores the text as typed, not the trimmed copy, so leading and trailing spaces survive
        // in strings.
        m_value = text;
        return true;
    case QMetaType::Bool:
        if (text == TrueText())
            m_value = true;
        else if (text == FalseText())
            m_value = false;
        else
            return false;
        return true;
    case QMetaType::Short: {
        // Conversion fails outside -32768 to 32767, so "40000" is refused. QVariant::fromValue
        // keeps the type short, where plain assignment would store an int.
        const short v = c.toShort(t, &ok);
        if (ok)
            m_value = QVariant::fromValue(v);
        return ok;
    }
    case QMetaType::Int:
    case QMetaType::Long: {
        const int v = c.toInt(t, &ok);
        if (ok)
            m_value = v;
        return ok;
    }
    case QMetaType::LongLong: {
        const qlonglong v = c.toLongLong(t, &ok);
        if (ok)
            m_value = v;
        return ok;
    }
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong: {
        const uint v = c.toUInt(t, &ok);
        if (ok)
            m_value = v;
        return ok;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // A decimal comma is accepted as well: "2,5" becomes 2.5. Thousands separators are not:
        // "1,234.5" turns into "1.234.5" and fails.
        QString dotted = t;
        dotted.replace(QLatin1Char(','), QLatin1Char('.'));
        const double v = c.toDouble(dotted, &ok);
        if (ok) {
            // The value must stay a float, because its type selects the branch on the next
            // conversion.
            if (m_value.typeId() == QMetaType::Float)
                m_value = static_cast<float>(v);
            else
                m_value = v;
        }
        return ok;
    }
    default:
        return false;
    }
}

bool PropertyGridProperty::HasButton() const
{
    return m_valueList || !m_options.isEmpty();
}

// ---------------------------------------------------------------------------------------------
// Drawing

void PropertyGridProperty::OnDrawName(QPainter* painter, QRect rect)
{
    const QString text = painter->fontMetrics().elidedText(m_name, Qt::ElideRight, rect.width());
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void PropertyGridProperty::OnDrawValue(QPainter* painter, QRect rect)
{
    const QRect text = rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
    const QString value = FormatProperty();
    const QString shown = painter->fontMetrics().elidedText(value, Qt::ElideRight, text.width());
    // Recorded at paint time, so after a value or column change it is out of date until the next
    // paint.
    m_valueTruncated = shown != value;
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void PropertyGridProperty::OnDrawButton(QPainter* painter, QRect rect)
{
    DrawButtonFace(painter, rect, m_valueList || !m_options.isEmpty());
}

void PropertyGridProperty::DrawButtonFace(QPainter* painter, QRect rect, bool arrow)
{
    QWidget* area = m_grid ? m_grid->GetListArea() : nullptr;
    QStyle* style = area ? area->style() : QApplication::style();
    QStyleOptionButton option;
    if (area)
        option.initFrom(area);
    option.rect = rect;
    // Assigning the state drops the focus and hover flags that initFrom copied from the whole list
    // area; the button shows only its own pressed and enabled states.
    option.state = QStyle::State_Enabled | (m_buttonDown ? QStyle::State_Sunken : QStyle::State_Raised);
    if (!m_enabled)
        option.state &= ~QStyle::State_Enabled;
    style->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, painter, area);
    if (arrow) {
        QStyleOption indicator = option;
        // Insets the arrow by a quarter on each side: a 16 by 16 button gets an 8 by 8 arrow.
        indicator.rect = rect.adjusted(rect.width() / 4, rect.height() / 4, -rect.width() / 4, -rect.height() / 4);
        style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &indicator, painter, area);
    } else {
        painter->drawText(rect, Qt::AlignCenter, QStringLiteral("..."));
    }
}

// ---------------------------------------------------------------------------------------------
// Editing

bool PropertyGridProperty::OnEdit(const QPoint* point)
{
    (void)point;
    if (!m_grid || m_group || !m_enabled || m_rect.isEmpty())
        return false;
    QRect rect = GetValueRect();
    AdjustInPlaceEditRect(rect);
    bool defaultFormat = false;
    QWidget* editor = CreateInPlaceEdit(rect, defaultFormat);
    if (!editor)
        return false;
    // The editing state is complete before SetEditor and setFocus run, so code they trigger
    // already finds the editor. m_combo stays null for other editors, which is how the text
    // helpers tell them apart.
    m_inPlace = editor;
    m_combo = qobject_cast<QComboBox*>(editor);
    m_inPlaceEdit = true;
    m_buttonDown = false;
    editor->setGeometry(rect);
    m_grid->SetEditor(this, editor);
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    // With the whole text selected, the first key typed replaces the old value.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->selectAll();
    return true;
}

QWidget* PropertyGridProperty::CreateInPlaceEdit(QRect rect, bool& defaultFormat)
{
    defaultFormat = true;
    QWidget* parent = m_grid ? m_grid->GetListArea() : nullptr;
    if (!m_options.isEmpty()) {
        if (QComboBox* combo = CreateCombo(parent, rect)) {
            combo->setEditable(m_allowEdit);
            // An override of CreateCombo may have filled the box already; its items are then kept.
            if (combo->count() == 0)
                combo->addItems(m_options);
            const QString current = FormatProperty();
            const int index = combo->findText(current, Qt::MatchExactly);
            // A value that is not among the items gives index -1 and clears the selection. The
            // edit text is therefore set afterwards, so an editable box still shows it.
            combo->setCurrentIndex(index);
            if (m_allowEdit)
                combo->setEditText(current);
            return combo;
        }
    }
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setReadOnly(!m_allowEdit);
    edit->setText(FormatProperty());
    return edit;
}

QComboBox* PropertyGridProperty::CreateCombo(QWidget* parent, QRect rect)
{
    auto* combo = new QComboBox(parent);
    combo->setGeometry(rect);
    return combo;
}

void PropertyGridProperty::AdjustInPlaceEditRect(QRect& rect)
{
    (void)rect;
}

bool PropertyGridProperty::OnEndEdit()
{
    // Cleared before hiding, since hiding a focused editor sends focus events that can lead back
    // here. deleteLater is used because the call may come from one of the editor's own signals.
    m_inPlaceEdit = false;
    if (m_inPlace) {
        m_inPlace->hide();
        m_inPlace->deleteLater();
    }
    // The QPointers would clear themselves only on the actual deletion; until then GetInPlaceText
    // would still read the closing editor.
    m_inPlace = nullptr;
    m_combo = nullptr;
    return true;
}

bool PropertyGridProperty::GetInPlaceText(QString& text) const
{
    if (m_combo) {
        text = m_combo->currentText();
        return true;
    }
    if (auto* line = qobject_cast<QLineEdit*>(m_inPlace)) {
        text = line->text();
        return true;
    }
    return false;
}

void PropertyGridProperty::SetInPlaceText(const QString& text)
{
    if (m_combo) {
        // A box that is not editable ignores a text it does not list and keeps its present choice.
        const int index = m_combo->findText(text, Qt::MatchExactly);
        if (index >= 0)
            m_combo->setCurrentIndex(index);
        if (m_combo->isEditable())
            m_combo->setEditText(text);
    } else if (auto* line = qobject_cast<QLineEdit*>(m_inPlace)) {
        line->setText(text);
    }
}

bool PropertyGridProperty::OnUpdateValue()
{
    QString text;
    if (!GetInPlaceText(text))
        return true;
    // Comparing texts protects digits that are not shown: 0.1234567 appears as "0.123457", and
    // leaving the editor untouched must not round the stored value.
    const bool changed = FormatProperty() != text;
    if (!changed)
        return true;
    // On refused text the old value stays and the grid is not told.
    if (!TextToVar(text))
        return false;
    // Called after the value is stored, so a handler that reads GetValue gets the new one.
    if (m_grid)
        m_grid->OnPropertyChanged(this);
    return true;
}

void PropertyGridProperty::OnSelectCombo()
{
    OnUpdateValue();
    Redraw();
}

void PropertyGridProperty::OnClickButton(QPoint point)
{
    (void)point;
    if (!m_grid || m_options.isEmpty())
        return;
    // m_combo exists only once editing has begun. If EditItem starts no edit, it stays null and no
    // list opens.
    if (!m_inPlaceEdit)
        m_grid->EditItem(this);
    if (m_combo)
        m_combo->showPopup();
}

bool PropertyGridProperty::OnClickValue(Qt::MouseButton button, QPoint point)
{
    if (button != Qt::LeftButton || !m_grid)
        return false;
    return m_grid->EditItem(this, &point);
}

bool PropertyGridProperty::OnDblClk(QPoint point)
{
    (void)point;
    if (!m_inPlaceEdit || m_options.size() < 2)
        return false;
    // The next option after the shown one, round the list.
    QString text;
    GetInPlaceText(text);
    // An unlisted text gives -1, so the step lands on option 0. With three options, index 2 wraps
    // to (2 + 1) % 3 = 0.
    const int index = m_options.indexOf(text);
    SetInPlaceText(m_options.at((index + 1) % m_options.size()));
    OnUpdateValue();
    Redraw();
    return true;
}

void PropertyGridProperty::OnPosSizeChanged(QRect oldRect)
{
    (void)oldRect;
    if (!m_inPlace)
        return;
    // An empty row means it is not on display. The editor is hidden but kept, so typed text is
    // still there when the row returns.
    if (m_rect.isEmpty()) {
        m_inPlace->hide();
        return;
    }
    QRect rect = GetValueRect();
    AdjustInPlaceEditRect(rect);
    m_inPlace->setGeometry(rect);
    m_inPlace->show();
}

}  // namespace ov
