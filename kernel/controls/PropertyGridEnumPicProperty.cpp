/*
 * Ties an enumeration attribute to a grid row that can show pictures. The constructor turns the
 * attribute's entry texts into options and settles the picture mode, which later decides how the
 * row draws, edits and reacts to clicks. Two numberings run side by side: m_curSel holds an entry
 * index, while combo rows and m_images go by option index, and m_optionEntries translates between
 * them. A key step in the drop-down list runs through Step, OnSelectCombo and SetCurSelItem to
 * OnUpdateValue, which redraws the row. In mode 2 a click leads to InitPictureDialog instead,
 * which closes the editor and then creates or reuses one dialog.
 */
#include "controls/PropertyGridEnumPicProperty.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "controls/PictureDialog.h"
#include "controls/PropertyGridCtrl.h"
#include "core/Attributes.h"
#include "platform/StringTable.h"

namespace {

// The value cell: the picture 3 pixels in, the in-place editor 22 pixels in and the text 26.
constexpr int kPictureLeft = 3;
constexpr int kEditOffset = 22;
constexpr int kTextOffset = 26;
// The longest folder text taken from the "_path" item.
constexpr uint32_t kFolderSize = 1024;

// Gives a null pixmap for a missing or unreadable picture, which callers test before drawing.
// Other sizes are stretched without keeping their proportions: with side 16, a 32 by 16 image is
// squeezed to 16 by 16, so the fixed offsets of the layout hold.
QPixmap PictureOf(const ov::DibPicture* picture, int side)
{
    if (!picture)
        return {};
    const QImage image = picture->ToQImage();
    if (image.isNull())
        return {};
    if (image.width() == side && image.height() == side)
        return QPixmap::fromImage(image);
    return QPixmap::fromImage(image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// Draws a row of the picture list: the entry's picture at the left, its text 23 pixels further
// right, on one line, in the highlight colours when selected.
class ListComboDelegate : public QStyledItemDelegate {
public:
    // The combo is the parent as well as the source of the pictures, so Qt deletes the delegate
    // along with it.
    explicit ListComboDelegate(CListCombo* combo)
        : QStyledItemDelegate(combo)
        , m_combo(combo)
    {
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // The view goes on to paint other rows with the same painter, so the pen set below must
        // not leak out.
        painter->save();
        painter->fillRect(option.rect, option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
        // The row number serves as option index, which works because the combo's rows are added in
        // the order of the property's options.
        const QPixmap picture = m_combo->GetPicture(index.row());
        if (!picture.isNull())
            painter->drawPixmap(option.rect.left() + 1,
                option.rect.top() + (option.rect.height() - picture.height()) / 2, picture);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QRect text = option.rect.adjusted(CListCombo::kTextOffset, 0, 0, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The taller of picture and text sets the height, plus 2 pixels: a font 14 pixels high
        // gives 18, one of 20 gives 22.
        const int height = std::max(CListCombo::kPictureSize + 2, option.fontMetrics.height() + 2);
        const int width = CListCombo::kTextOffset + option.fontMetrics.horizontalAdvance(index.data().toString()) + 4;
        return QSize(width, height);
    }

private:
    CListCombo* m_combo;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// CListCombo

CListCombo::CListCombo(COV_PropertyGridEnumPicProperty* property, QWidget* parent)
    : QComboBox(parent)
    , m_property(property)
{
    setObjectName(QString::number(kControlId));
    setItemDelegate(new ListComboDelegate(this));
    view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const int itemHeight = std::max(kPictureSize + 2, fontMetrics().height() + 2);
    // The drop height is turned into a row count: with rows of 18 pixels, 400 / 18 gives 22. The
    // lower bound of 1 covers a font taller than the whole drop height.
    setMaxVisibleItems(std::max(kDropHeight / itemHeight, 1));
    // While the list is dropped down, its view gets the keys, not the combo; the filter sends the
    // arrows to Step there too.
    view()->installEventFilter(this);
    Ckor_AttributeValue* attribute = property ? property->GetAttributeValue() : nullptr;
    // Pictures are converted once, here, so painting needs no scaling. An option without a picture
    // still gets a null pixmap, which keeps m_images in step with the option indices.
    for (int option = 0; property && option < property->GetOptionCount(); ++option) {
        const int entry = property->GetOptionEntry(option);
        m_images.push_back(attribute && entry >= 0 ? PictureOf(attribute->GetEnumBitmap(static_cast<uint32_t>(entry)),
                                                         kPictureSize)
                                                   : QPixmap());
    }
}

QPixmap CListCombo::GetPicture(int option) const
{
    if (option < 0 || option >= static_cast<int>(m_images.size()))
        return {};
    return m_images[static_cast<size_t>(option)];
}

void CListCombo::Step(int step)
{
    if (count() == 0)
        return;
    // With nothing selected, a step in either direction lands on the first option. Otherwise the
    // clamp holds it at the ends: among 5 options, a step of 1 from index 4 gives 5 and is cut
    // back to 4.
    const int from = currentIndex() < 0 ? 0 : currentIndex() + step;
    const int to = std::clamp(from, 0, count() - 1);
    if (to != currentIndex()) {
        setCurrentIndex(to);
        // The open list keeps a highlight of its own, which must be moved along with the combo's
        // index.
        if (view()->isVisible())
            view()->setCurrentIndex(model()->index(to, 0));
    }
    // Every step takes effect at once.
    if (m_property)
        m_property->OnSelectCombo();
}

void CListCombo::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        Step(-1);
        event->accept();
        return;
    case Qt::Key_Down:
        Step(1);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Swallowed: the list stays as it is.
        event->accept();
        return;
    default:
        QComboBox::keyPressEvent(event);
    }
}

bool CListCombo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? -1 : 1);
            // Consuming the key stops the view from moving its highlight a second time.
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// COV_PropertyGridEnumPicProperty

COV_PropertyGridEnumPicProperty::COV_PropertyGridEnumPicProperty(CKOR* kor, Ckor_AttributeValue* attribute,
    const QString& name, const QVariant& value, const char* description, uintptr_t data, const char* editMask,
    const char* editTemplate, const char* validChars)
    : ov::PropertyGridProperty(name, value, description, data, editMask, editTemplate, validChars)
    , m_kor(kor)
    , m_propertyName(name)
    , m_attribute(attribute)
{
    SetList(attribute);
    if (!attribute)
        return;
    // The starting entry comes from the attribute's own selection, not from the value passed in.
    m_curSel = attribute->GetEnumSel();
    // One entry with a picture is enough for mode 1; entries without one then show just their
    // text.
    for (uint32_t i = 0; i < attribute->GetEnumValuesCount(); ++i)
        if (attribute->GetEnumBitmap(i)) {
            m_mode = 1;
            break;
        }
    // Tested last, so a folder takes precedence over the entries' own pictures.
    if (Ckor_AttributeValue* folder = attribute->GetAttributeEnumImagesPath()) {
        // Zero-filled, so the test of the first character below finds an empty text even if
        // nothing is written.
        char text[kFolderSize + 1] = {};
        folder->GetString(text, sizeof(text));
        if (text[0]) {
            m_folder = QString::fromUtf8(text);
            m_mode = 2;
        }
    }
}

COV_PropertyGridEnumPicProperty::~COV_PropertyGridEnumPicProperty()
{
    // The dialog may already have been destroyed; the QPointer is then null and the delete does
    // nothing. Otherwise it has to go now, because it was built with a pointer to this property.
    delete m_dialog.data();
}

// Fills m_options and m_optionEntries in parallel. Entries "A", "" and "C" give options "A" and
// "C" with entry indices 0 and 2. The current entry and the picture mode are left as they are.
void COV_PropertyGridEnumPicProperty::SetList(Ckor_AttributeValue* attribute)
{
    RemoveAllOptions();
    m_optionEntries.clear();
    m_attribute = attribute;
    if (!attribute)
        return;
    const uint32_t n = attribute->GetEnumValuesCount();
    for (uint32_t i = 0; i < n; ++i) {
        const char* text = attribute->GetEnumString(i);
        if (!text || !*text)
            continue;
        // Options stand beside their entries, so duplicates are kept.
        m_options << QString::fromUtf8(text);
        m_optionEntries.push_back(static_cast<int>(i));
    }
}

int COV_PropertyGridEnumPicProperty::GetOptionEntry(int option) const
{
    if (option < 0 || option >= static_cast<int>(m_optionEntries.size()))
        return -1;
    return m_optionEntries[static_cast<size_t>(option)];
}

// The reverse of GetOptionEntry. With option entries 0 and 2, entry 2 gives option 1, and entry 1,
// whose text was empty, gives -1.
int COV_PropertyGridEnumPicProperty::GetEntryOption(int entry) const
{
    auto it = std::find(m_optionEntries.begin(), m_optionEntries.end(), entry);
    return it == m_optionEntries.end() ? -1 : static_cast<int>(it - m_optionEntries.begin());
}

int COV_PropertyGridEnumPicProperty::GetEntryCount() const
{
    return m_attribute ? static_cast<int>(m_attribute->GetEnumValuesCount()) : 0;
}

bool COV_PropertyGridEnumPicProperty::IsEntry(int index) const
{
    return index >= 0 && index < GetEntryCount();
}

void COV_PropertyGridEnumPicProperty::SetCurSelItem(int index)
{
    // Stored before the range check, so an index outside the entries is kept while value and
    // editor stay untouched.
    m_curSel = index;
    if (!IsEntry(index))
        return;
    const char* entry = m_attribute->GetEnumString(static_cast<uint32_t>(index));
    const QString text = QString::fromUtf8(entry ? entry : "");
    // During editing the new text goes to the open editor, or to the combo as an option index;
    // m_value is written directly just when no editor is open.
    if (m_inPlaceEdit && m_inPlace) {
        if (m_combo) {
            // An empty entry is no option: the list then shows none.
            m_combo->setCurrentIndex(GetEntryOption(index));
        } else {
            SetInPlaceText(text);
        }
    } else {
        m_value = text;
    }
    OnUpdateValue();
}

// Works in the list area's coordinates, like the row's rectangle. For a row at left 0, top 40 and
// height 20 with a name column of 100, the picture lies at 103, 42. Without a row or grid the
// result is empty, so a hit test on it fails.
QRect COV_PropertyGridEnumPicProperty::GetBitmapRect()
{
    const QRect row = GetRect();
    const ov::PropertyGridCtrl* grid = GetWnd();
    if (row.isEmpty() || !grid)
        return {};
    const int side = CListCombo::kPictureSize;
    return QRect(row.left() + grid->GetLeftColumnWidth() + kPictureLeft, row.top() + (row.height() - side) / 2,
        side, side);
}

void COV_PropertyGridEnumPicProperty::OnDrawValue(QPainter* painter, QRect rect)
{
    if (m_mode == 0) {
        ov::PropertyGridProperty::OnDrawValue(painter, rect);
        return;
    }
    // Only an index of one of the entries has a picture.
    if (IsEntry(m_curSel)) {
        const QPixmap picture = PictureOf(m_attribute->GetEnumBitmap(static_cast<uint32_t>(m_curSel)),
            CListCombo::kPictureSize);
        if (!picture.isNull())
            painter->drawPixmap(rect.left() + kPictureLeft, rect.top() + (rect.height() - picture.height()) / 2,
                picture);
    }
    const QRect text = rect.adjusted(kTextOffset, 0, 0, 0);
    const QString value = FormatProperty();
    // A cell narrower than the text offset would give a negative width, hence the floor of 0.
    const QString shown = painter->fontMetrics().elidedText(value, Qt::ElideRight, std::max(text.width(), 0));
    // Records whether the text had to be shortened to fit.
    m_valueTruncated = shown != value;
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

bool COV_PropertyGridEnumPicProperty::OnUpdateValue()
{
    // The picture folder mode bypasses the base class: no editor text is taken, and the grid is
    // notified on each call, even if the entry is the same as before.
    if (m_mode == 2) {
        if (ov::PropertyGridCtrl* grid = GetWnd())
            grid->OnPropertyChanged(this);
        Redraw();
        return true;
    }
    const bool taken = ov::PropertyGridProperty::OnUpdateValue();
    const QString text = FormatProperty();
    // Brings the current entry back in line with the value's text. A text that matches no option
    // leaves m_curSel alone.
    const int option = m_options.indexOf(text);
    if (option >= 0)
        m_curSel = m_optionEntries[static_cast<size_t>(option)];
    Redraw();
    return taken;
}

bool COV_PropertyGridEnumPicProperty::OnEdit(const QPoint* point)
{
    // A click on the picture opens the dialog, and false reports that no in-place editing began.
    // Without a point, or with one beside the picture, normal editing follows.
    if (m_mode == 2 && point && GetBitmapRect().contains(*point)) {
        InitPictureDialog();
        return false;
    }
    return ov::PropertyGridProperty::OnEdit(point);
}

bool COV_PropertyGridEnumPicProperty::OnEndEdit()
{
    return ov::PropertyGridProperty::OnEndEdit();
}

void COV_PropertyGridEnumPicProperty::OnSelectCombo()
{
    if (!m_combo)
        return;
    // An empty combo selection gives -1 here, and the current entry then stays.
    const int entry = GetOptionEntry(m_combo->currentIndex());
    if (entry >= 0)
        SetCurSelItem(entry);
    Redraw();
}

void COV_PropertyGridEnumPicProperty::OnClickButton(QPoint point)
{
    if (m_mode == 2) {
        InitPictureDialog();
        return;
    }
    ov::PropertyGridProperty::OnClickButton(point);
}

bool COV_PropertyGridEnumPicProperty::OnDblClk(QPoint point)
{
    if (m_mode == 2) {
        InitPictureDialog();
        return true;
    }
    return ov::PropertyGridProperty::OnDblClk(point);
}

QWidget* COV_PropertyGridEnumPicProperty::CreateInPlaceEdit(QRect rect, bool& defaultFormat)
{
    return ov::PropertyGridProperty::CreateInPlaceEdit(rect, defaultFormat);
}

QComboBox* COV_PropertyGridEnumPicProperty::CreateCombo(QWidget* parent, QRect rect)
{
    switch (m_mode) {
    case 0:
        return ov::PropertyGridProperty::CreateCombo(parent, rect);
    case 1: {
        auto* combo = new CListCombo(this, parent);
        // The constructor has already built the pictures from the same options, so rows added in
        // this order match them.
        combo->setGeometry(rect);
        combo->addItems(m_options);
        return combo;
    }
    default:
        // The picture dialog stands in for a list.
        return nullptr;
    }
}

void COV_PropertyGridEnumPicProperty::AdjustInPlaceEditRect(QRect& rect)
{
    // Moves just the left edge, so the editor narrows by 22 pixels and clears the picture, which
    // ends at 3 + 16 = 19.
    if (m_mode != 0)
        rect.setLeft(rect.left() + kEditOffset);
}

void COV_PropertyGridEnumPicProperty::InitPictureDialog()
{
    ov::PropertyGridCtrl* grid = GetWnd();
    if (!grid)
        return;
    // A second click while the dialog is open accepts and closes it, so the button works as a
    // toggle.
    if (CPictureDialog* dialog = m_dialog.data()) {
        if (dialog->isVisible()) {
            dialog->accept();
            return;
        }
    }
    // The editor goes as the dialog takes the focus; its text is not the value's in this mode.
    grid->EndEditItem(false);

    Ckor_MainFrame* frame = m_kor ? m_kor->GetMainFrame() : nullptr;
    // The program's main frame is its main window as well as the facade.
    QWidget* frameWindow = dynamic_cast<QWidget*>(frame);
    if (!frameWindow)
        frameWindow = grid->window();
    if (!m_dialog) {
        // The scope lasts to the end of this block and so covers both the dialog's construction
        // and the loading of its pictures.
        ov::ResourceModuleScope scope(frame ? frame->GetModuleState() : ov::CurrentResourceModule());
        auto* dialog = new CPictureDialog(this, m_kor, frameWindow);
        Ckor_MainApp* app = m_kor ? m_kor->GetApp() : nullptr;
        // Runs just when a dialog is created; a hidden one is shown again with the pictures it
        // has.
        dialog->LoadPictures(m_folder, app ? app->GetFileManager() : nullptr);
        m_dialog = dialog;
    }
    QWidget* list = grid->GetListArea();
    // Row and frame belong to different windows, so both are converted to screen coordinates
    // before the dialog is placed.
    const QRect row(list->mapToGlobal(GetRect().topLeft()), GetRect().size());
    const QRect client(frameWindow->mapToGlobal(QPoint(0, 0)), frameWindow->size());
    m_dialog->Place(row, client);
    m_dialog->ShowPicker();
}
