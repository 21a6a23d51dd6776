/*
 * Shows one folder's entries as rows in a dockable pane with its own toolbar and commands. Fill
 * builds a new model from a shell folder and AttachModel hands it to an icon/list view and a
 * details view that share one selection. Keys, double clicks and commands end in methods of the
 * list, which reach the folder tree and the preview through Request calls, often with a
 * FolderRequest block carrying input and answer. The rows follow the disk through OnWatch:
 * creating, renaming and deleting leave them alone until a watch message arrives. While m_filling
 * is set, the handlers for row and item changes ignore what the code itself does to the model.
 */
#include "BrowserPane.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "FileViewHub.h"
#include "FolderTreePane.h"
#include "FileViewStrings.h"
#include "PaneSupport.h"
#include "PreviewPanel.h"
#include "context/CmdUI.h"
#include "context/Functions.h"
#include "context/MainApp.h"
#include "context/WaitCursorScope.h"
#include "services/FileManager.h"

namespace fileview {

namespace {

// Data kept on the first cell of a row. A valid kind marks a row backed by a shell item; the label
// is the text the row was built with, against which an edit is compared.
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;
constexpr int kFolderRole = Qt::UserRole + 3;
constexpr int kLabelRole = Qt::UserRole + 4;

// Null when there is no state or no pane yet; the Enable handlers below then leave their command
// enabled.
CBrowser* BrowserPane(CKOR* kor)
{
    FileViewState* state = FindState(kor);
    return state ? state->browser : nullptr;
}

// The path is passed in the file system's own encoding, and nothing but a result of exactly 1
// counts as readable.
bool ReadableFile(CKOR* kor, const QString& path)
{
    Ckor_MainApp* app = AppOf(kor);
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    return files && !path.isEmpty() && files->IsFileValid(QFile::encodeName(path).constData()) == 1;
}

// "/home/a" gives "/home". A slash at position 0, as in "/etc", and a text without a slash (index
// -1) both give "/", so the result is not empty for them.
QString ParentOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// Without a slash lastIndexOf returns -1, so the cut starts at 0 and the whole text comes back.
QString LeafOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A plain prefix test would take "/a/bc" for a child of "/a/b"; the character after the prefix
// must therefore be a slash. A folder that itself ends in a slash, such as "/", has already
// supplied it.
bool IsAtOrBelow(const QString& path, const QString& folder)
{
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() &&
                              (folder.endsWith(QLatin1Char('/')) || path[folder.size()] == QLatin1Char('/')));
}

}  // namespace

// Order of the rows: those with shell data first, folders before files among them, then by name.
// Names are compared as UTF-8 bytes, so "Zoo" comes before "apple". The folder flag is ignored for
// rows without data, which keeps this a strict ordering as the sort requires.
bool BrowserRowLess(const BrowserRowKey& a, const BrowserRowKey& b)
{
    if (a.hasData != b.hasData)
        return a.hasData;
    if (a.hasData && a.folder != b.folder)
        return a.folder;
    return a.name < b.name;
}

// ---------------------------------------------------------------- list

CBrowserListCtrl::CBrowserListCtrl(CBrowser* pane, CKOR* kor)
    : m_pane(pane)
    , m_kor(kor)
    , m_stack(new QStackedWidget(this))
    , m_list(new QListView)
    , m_details(new QTreeView)
    , m_shown(ShellItem::Desktop())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    // Both views were created without a parent; the stack takes ownership of them here.
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_details);
    // The tree view serves as a flat table: nothing expands, and the header cannot sort because
    // SortModelRows alone sets the order.
    m_details->setRootIsDecorated(false);
    m_details->setItemsExpandable(false);
    m_details->setSortingEnabled(false);
    m_details->header()->setSectionsClickable(false);
    for (int c = 0; c < 4; ++c)
        m_details->setColumnWidth(c, 150);
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(m_list), static_cast<QAbstractItemView*>(m_details)}) {
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
        // Focus and key events arrive at the view itself, mouse and context menu events at its
        // viewport, so the filter is needed on both.
        v->installEventFilter(this);
        v->viewport()->installEventFilter(this);
        connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { OpenRow(index.row()); });
    }
    // The views take their first model from the fill: an empty one attached before it would be
    // set up in both views only to be replaced at once.
    SetStyle(0);
    // No tree item is known at this point. The null makes later actions ask the tree for its
    // selected item.
    Fill(nullptr, ShellItem::Desktop());
}

// Swaps both views to a new model and makes them share the list's selection model. Setting a model
// gives a view a fresh selection model, so the connections are made again for each fill, and the
// order of the steps decides which selection objects may be deleted.
void CBrowserListCtrl::AttachModel(QStandardItemModel* model)
{
    // A fill builds its rows in a model that no view shows yet; the views then take it at once.
    model->setHorizontalHeaderLabels(ShellItem::ColumnTitles());
    QStandardItemModel* old = m_model;
    // Must be read before setModel replaces it. It is null on the first attach; later it is the
    // one object both views were sharing, so a single delete disposes of it.
    QItemSelectionModel* oldSelection = m_list->selectionModel();
    m_model = model;
    m_list->setModel(model);
    m_details->setModel(model);
    QItemSelectionModel* detailsOwn = m_details->selectionModel();
    // With one selection for both views, a change of style keeps the selected row, and SelectedRow
    // can ask the list view whichever view is shown.
    m_details->setSelectionModel(m_list->selectionModel());
    // The views leave the replaced selection models to us.
    delete detailsOwn;
    delete oldSelection;
    // The preview follows the current row, whether it was moved by mouse, by keyboard or by
    // SelectRow.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (m_filling)
                    return;
                if (current.isValid())
                    ConsiderRow(current.row());
                else
                    Request(m_kor, kReqHidePreview);
            });
    connect(model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) { OnRenameCommitted(item); });
    // Applied on each attach, so a column width dragged by the user lasts until the next fill.
    for (int c = 0; c < 4; ++c)
        m_details->setColumnWidth(c, 150);
    // Deletion waits for the event loop, so code further up the call stack that still works with
    // the old model can finish first.
    if (old && old != model)
        old->deleteLater();
}

QAbstractItemView* CBrowserListCtrl::View() const
{
    return m_style == 1 ? static_cast<QAbstractItemView*>(m_details) : static_cast<QAbstractItemView*>(m_list);
}

// Style 0 is large icons, 1 details, 2 small icons, 3 list; another number looks like 0 but is
// kept in m_style as given. Details has its own view and returns early, while the other styles
// reconfigure m_list.
void CBrowserListCtrl::SetStyle(int style)
{
    m_style = style;
    switch (style) {
    case 1:
        m_stack->setCurrentWidget(m_details);
        return;
    case 2:
        // setViewMode leaves properties alone that were set explicitly before. Each style
        // therefore states its own icon size and flow, or the values of the previous style would
        // stay.
        m_list->setViewMode(QListView::IconMode);
        m_list->setIconSize(QSize(16, 16));
        m_list->setFlow(QListView::LeftToRight);
        m_list->setGridSize(QSize());
        break;
    case 3:
        m_list->setViewMode(QListView::ListMode);
        m_list->setIconSize(QSize(16, 16));
        m_list->setFlow(QListView::TopToBottom);
        m_list->setWrapping(true);
        break;
    default:
        m_list->setViewMode(QListView::IconMode);
        m_list->setIconSize(QSize(32, 32));
        m_list->setFlow(QListView::LeftToRight);
        break;
    }
    m_list->setResizeMode(QListView::Adjust);
    // Static keeps the user from dragging the icons out of their layout.
    m_list->setMovement(QListView::Static);
    m_list->setWordWrap(true);
    m_stack->setCurrentWidget(m_list);
}

// Builds the four cells of a row from the item's details, which must supply at least four texts.
// The cells belong to no model yet, so setting their data here emits no itemChanged; the caller
// has to put them into a model, which then owns them.
QList<QStandardItem*> CBrowserListCtrl::MakeRow(const ShellItem& item) const
{
    const QStringList texts = item.Details();
    QList<QStandardItem*> row;
    for (int c = 0; c < 4; ++c) {
        auto* cell = new QStandardItem(texts[c]);
        if (c > 0)
            cell->setEditable(false);
        row.append(cell);
    }
    row[0]->setIcon(item.Icon());
    row[0]->setData(static_cast<int>(item.GetKind()), kKindRole);
    row[0]->setData(item.Path(), kPathRole);
    row[0]->setData(item.IsFolder(), kFolderRole);
    // OnRenameCommitted needs this copy, because by the time it runs the cell text already holds
    // what the user typed.
    row[0]->setData(texts[0], kLabelRole);
    // Editing starts only where the shell would rename.
    row[0]->setEditable(item.CanRename());
    return row;
}

// Appends at the end without regard to order; the caller sorts afterwards, as OnWatch does once
// per batch.
void CBrowserListCtrl::AppendItem(const ShellItem& item)
{
    m_model->appendRow(MakeRow(item));
}

// Removes the rows but keeps the model, m_shown and m_treeItem. The flag stops the loss of the
// current row from sending a preview request. It ends as false whatever it was before, so this is
// not meant to run inside a fill.
void CBrowserListCtrl::Clear()
{
    m_filling = true;
    m_model->removeRows(0, m_model->rowCount());
    m_filling = false;
}

// Replaces the whole content. An invalid folder falls back to the desktop. treeItem may be null,
// and is then looked up when an action first needs it.
void CBrowserListCtrl::Fill(FolderTreeItem* treeItem, const ShellItem& folder)
{
    m_filling = true;
    m_treeItem = treeItem;
    m_shown = folder.IsValid() ? folder : ShellItem::Desktop();
    auto* model = new QStandardItemModel(0, 4, this);
    for (const ShellItem& entry : m_shown.Folders())
        model->appendRow(MakeRow(entry));
    // The computer lists its folders and no files.
    if (m_shown.GetKind() != ShellItem::Kind::Computer)
        for (const ShellItem& entry : m_shown.Files())
            model->appendRow(MakeRow(entry));
    // Sorting comes before attaching, so the views see the rows once, in their final order.
    SortModelRows(model);
    AttachModel(model);
    m_filling = false;
    SetStyle(m_style);
}

// Puts the flag back to its former value, so it may also run while a larger change has it set.
void CBrowserListCtrl::SortRows()
{
    const bool wasFilling = m_filling;
    m_filling = true;
    SortModelRows(m_model);
    m_filling = wasFilling;
}

// Takes the rows out, sorts them and appends them again. Taking a row hands its cells to this
// function without deleting them, so icons, roles and edit flags survive the move.
void CBrowserListCtrl::SortModelRows(QStandardItemModel* model)
{
    const int n = model->rowCount();
    std::vector<std::pair<BrowserRowKey, QList<QStandardItem*>>> rows(static_cast<size_t>(n));
    // From the end, so that no row moves while the others are taken.
    for (int i = n - 1; i >= 0; --i) {
        QList<QStandardItem*> row = model->takeRow(i);
        BrowserRowKey key;
        key.hasData = row[0]->data(kKindRole).isValid();
        key.folder = row[0]->data(kFolderRole).toBool();
        key.name = row[0]->text().toUtf8();
        // Rows are taken from last to first but stored at their old index, so the stable sort
        // keeps the former order of rows with equal keys.
        rows[static_cast<size_t>(i)] = {std::move(key), std::move(row)};
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return BrowserRowLess(a.first, b.first); });
    for (auto& r : rows)
        model->appendRow(r.second);
}

// Returns -1 when nothing is selected. The current index can remain on a row that is no longer
// selected, hence the second test.
int CBrowserListCtrl::SelectedRow() const
{
    const QModelIndex index = m_list->selectionModel()->currentIndex();
    if (!index.isValid() || !m_list->selectionModel()->isRowSelected(index.row(), QModelIndex()))
        return -1;
    return index.row();
}

void CBrowserListCtrl::SelectRow(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    // The Rows flag selects all four cells; isRowSelected in SelectedRow is not satisfied by a row
    // that is selected in part.
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Rebuilds the shell item from the roles that MakeRow stored. A row out of range, -1 included,
// finds no cell and gives an invalid item, so callers may pass SelectedRow's result straight on.
ShellItem CBrowserListCtrl::RowItem(int row) const
{
    QStandardItem* item = m_model->item(row, 0);
    if (!item || !item->data(kKindRole).isValid())
        return {};
    switch (static_cast<ShellItem::Kind>(item->data(kKindRole).toInt())) {
    case ShellItem::Kind::Computer: return ShellItem::Computer();
    case ShellItem::Kind::Desktop: return ShellItem::Desktop();
    case ShellItem::Kind::Path: return ShellItem::FromPath(item->data(kPathRole).toString());
    default: return {};
    }
}

// Exact, case-sensitive match on the first column; -1 if absent. OnWatch relies on it, so the
// labels must equal the names on disk.
int CBrowserListCtrl::FindRow(const QString& label) const
{
    for (int i = 0; i < m_model->rowCount(); ++i)
        if (m_model->item(i, 0)->text() == label)
            return i;
    return -1;
}

// Asks the tree for the path of the folder's item. Without an item it first adopts the tree's
// selected one and remembers it, which is why this method is not const. Callers treat an empty
// result as "no folder" and do no file operation.
QString CBrowserListCtrl::CurrentFolderPath()
{
    if (!m_treeItem) {
        FolderRequest selected;
        Request(m_kor, kReqSelected, &selected);
        m_treeItem = selected.item;
    }
    FolderRequest block;
    block.item = m_treeItem;
    Request(m_kor, kReqItemPath, &block);
    return block.text;
}

// Decides what the preview shows for a row. A file that passes ReadableFile is previewed; a
// folder, an unreadable file or an unknown folder path hides the preview.
void CBrowserListCtrl::ConsiderRow(int row)
{
    const ShellItem item = RowItem(row);
    if (item.IsValid() && !item.IsFolder()) {
        const QString folder = CurrentFolderPath();
        const QString path = folder.isEmpty() ? QString() : JoinPath(folder, m_model->item(row, 0)->text());
        if (ReadableFile(m_kor, path)) {
            FolderRequest block;
            block.text = path;
            Request(m_kor, kReqPreviewFile, &block);
            return;
        }
    }
    Request(m_kor, kReqHidePreview);
}

// A file is opened by the application, a folder by selecting its item in the tree; the list is not
// filled from here. Row -1, from Enter or the open command without a selection, just moves the
// focus to the view.
void CBrowserListCtrl::OpenRow(int row)
{
    View()->setFocus();
    if (row < 0 || row >= m_model->rowCount())
        return;
    const ShellItem item = RowItem(row);
    if (!item.IsFolder()) {
        const QString folder = CurrentFolderPath();
        if (folder.isEmpty())
            return;
        const QString path = JoinPath(folder, m_model->item(row, 0)->text());
        if (Ckor_MainApp* app = AppOf(m_kor))
            app->OpenFile(QFile::encodeName(path).constData(), 1);
        return;
    }
    if (!m_treeItem) {
        FolderRequest selected;
        Request(m_kor, kReqSelected, &selected);
        m_treeItem = selected.item;
    }
    FolderRequest block;
    block.item = m_treeItem;
    block.relative = item;
    Request(m_kor, kReqChildOf, &block);
    // The block's item is input and answer at once: it goes in as the parent and should come back
    // as the child. Null or the unchanged parent means no child was found, and the selection
    // stays.
    if (block.item && block.item != m_treeItem)
        Request(m_kor, kReqSelect, &block);
}

void CBrowserListCtrl::GoUp()
{
    if (!m_treeItem) {
        FolderRequest selected;
        Request(m_kor, kReqSelected, &selected);
        m_treeItem = selected.item;
        return;
    }
    // The item goes in as the current folder and comes back as its parent. A null answer means
    // there is nowhere to go up to.
    FolderRequest block;
    block.item = m_treeItem;
    Request(m_kor, kReqParent, &block);
    if (block.item)
        Request(m_kor, kReqSelect, &block);
}

// Adds no row itself; the new folder appears when the watch reports it.
void CBrowserListCtrl::NewFolder()
{
    const QString folder = CurrentFolderPath();
    if (!folder.isEmpty())
        NewFolderWithMessage(this, folder);
}

// Opens the editor on the name cell of the shown view. The typed text arrives in
// OnRenameCommitted.
void CBrowserListCtrl::StartRename()
{
    const int row = SelectedRow();
    if (row >= 0)
        View()->edit(m_model->index(row, 0));
}

void CBrowserListCtrl::Remove()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    const ShellItem item = RowItem(row);
    if (item.IsValid() && !item.CanDelete())
        return;
    const QString folder = CurrentFolderPath();
    if (!folder.isEmpty()) {
        // The whole path, never cut.
        const QString path = JoinPath(folder, m_model->item(row, 0)->text());
        // The preview is blanked before the file is moved away, not after.
        Request(m_kor, kReqBlankPreview);
        ConfirmAndTrash(this, path);
    }
    // The confirmation takes the focus, so it is given back to the view whether or not something
    // was deleted.
    View()->setFocus();
}

// Runs on each itemChanged signal and filters out changes made by the code, other columns and rows
// without a stored label. For "a.txt" edited to "b.txt" the cell goes back to "a.txt" and the
// rename is requested; the watch message then finds the row by "a.txt" and replaces it. If the
// rename fails, the row is still right.
void CBrowserListCtrl::OnRenameCommitted(QStandardItem* item)
{
    if (m_filling || item->column() != 0 || !item->data(kLabelRole).isValid())
        return;
    const QString text = item->text();
    const QString old = item->data(kLabelRole).toString();
    if (text == old)
        return;
    // The row keeps its label until the watch reports the rename.
    m_filling = true;
    // Restoring the text emits itemChanged again; the flag keeps that from re-entering this
    // method.
    item->setText(old);
    m_filling = false;
    if (text.isEmpty() || text == old)
        return;
    const QString folder = CurrentFolderPath();
    if (folder.isEmpty())
        return;
    Request(m_kor, kReqBlankPreview);
    RenameWithMessage(this, folder, old, text);
}

bool CBrowserListCtrl::HasListFocus() const
{
    return m_list->hasFocus() || m_details->hasFocus();
}

// Handles focus and keys for the views, and context menus for their viewports. The cast tells them
// apart: for a viewport, which is no item view, view is null. Returning true keeps the event from
// the widget.
bool CBrowserListCtrl::eventFilter(QObject* watched, QEvent* e)
{
    auto* view = qobject_cast<QAbstractItemView*>(watched);
    switch (e->type()) {
    case QEvent::FocusIn:
        if (view) {
            // Counts the focus in and is taken back by FocusOut below; the two must stay paired.
            if (FileViewState* state = FindState(m_kor))
                ++state->previewFocus;
            const int row = SelectedRow();
            if (row >= 0)
                ConsiderRow(row);
            else
                Request(m_kor, kReqHidePreview);
        }
        break;
    case QEvent::FocusOut:
        if (view) {
            FileViewState* state = FindState(m_kor);
            if (state) {
                --state->previewFocus;
                // Focus that leaves while the mouse is over the preview or a child of it is not
                // reported as lost, so clicking into the preview does not count as leaving.
                QWidget* under = QApplication::widgetAt(QCursor::pos());
                if (!(under && state->preview && (under == state->preview || state->preview->isAncestorOf(under))))
                    Request(m_kor, kReqFocusLost);
            }
        }
        break;
    case QEvent::KeyPress:
        if (view) {
            auto* key = static_cast<QKeyEvent*>(e);
            switch (key->key()) {
            case Qt::Key_Backspace: GoUp(); return true;
            case Qt::Key_Tab: Request(m_kor, kReqFocusTree); return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (m_labelEditing)
                    m_labelEditing = false;
                else
                    OpenRow(SelectedRow());
                return true;
            case Qt::Key_Delete: Remove(); return true;
            case Qt::Key_F2: StartRename(); return true;
            default: break;
            }
        }
        break;
    case QEvent::ContextMenu:
        if (!view) {
            auto* menuEvent = static_cast<QContextMenuEvent*>(e);
            // The event position is in viewport coordinates, which is what indexAt of the owning
            // view expects.
            auto* owner = qobject_cast<QAbstractItemView*>(static_cast<QWidget*>(watched)->parentWidget());
            const QModelIndex index = owner ? owner->indexAt(menuEvent->pos()) : QModelIndex();
            if (!index.isValid())
                break;
            // The clicked row is selected first, so the selection and the menu refer to the same
            // entry.
            SelectRow(index.row());
            const QString folder = CurrentFolderPath();
            if (!folder.isEmpty())
                ShowOpenMenu(m_kor, this, ShellItem::FromPath(JoinPath(folder, m_model->item(index.row(), 0)->text())),
                             menuEvent->globalPos());
            return true;
        }
        break;
    default: break;
    }
    // Keys not consumed above go on to the view, for arrow movement and its edit key.
    if (view && e->type() == QEvent::KeyPress)
        return false;
    // Remember the label when an edit starts.
    if (view == nullptr && e->type() == QEvent::MouseButtonDblClick)
        return false;
    return QWidget::eventFilter(watched, e);
}

// Applies a batch of file changes to the rows. Names in the messages are relative to the watched
// root, which may lie above the shown folder, so each is joined to a full path and compared with
// that folder. A shown folder without a path, or an empty root, has nothing to match.
void CBrowserListCtrl::OnWatch(const std::string& rootText, const std::vector<WatchMessage>& messages)
{
    const QString shown = m_shown.Path();
    if (rootText.empty() || shown.isEmpty())
        return;
    const QString root = QString::fromStdString(rootText);
    bool inserted = false;
    for (const WatchMessage& m : messages) {
        if (m.code == kWatchOverflow) {
            // Changes were lost: the list is read again.
            if (m_treeItem) {
                FolderRequest block;
                block.item = m_treeItem;
                block.folder = m_shown;
                block.absolute = m_shown;
                Request(m_kor, kReqFillList, &block);
            } else {
                Fill(nullptr, m_shown);
            }
            // The new fill is already sorted; a later addition in the same batch sets the flag
            // again.
            inserted = false;
            continue;
        }
        const QString full = JoinPath(root, QString::fromStdString(m.name));
        if (m.code == kWatchAdded) {
            // The file may already have been listed by a fill that ran after it was created, so a
            // name that is present is not added twice.
            if (ParentOf(full) == shown && FindRow(LeafOf(full)) < 0) {
                AppendItem(ShellItem::FromPath(full));
                inserted = true;
            }
        } else if (m.code == kWatchRemoved) {
            // The shown folder itself or one above it is gone: with "/a/b" shown, the removal of
            // "/a" empties the list.
            if (IsAtOrBelow(shown, full)) {
                Clear();
            } else if (ParentOf(full) == shown) {
                const int row = FindRow(LeafOf(full));
                if (row >= 0)
                    m_model->removeRow(row);
            }
        } else if (m.code == kWatchRenamed) {
            const QString from = JoinPath(root, QString::fromStdString(m.oldName));
            if (IsAtOrBelow(shown, from)) {
                Clear();
                continue;
            }
            // Three cases follow: a rename inside the folder replaces the row, a move out removes
            // it, and a move in, or a row not found under the old name, adds one.
            const int row = ParentOf(from) == shown ? FindRow(LeafOf(from)) : -1;
            if (row >= 0) {
                if (ParentOf(full) == shown) {
                    // A new item from the new path, so that a renamed folder still opens.
                    const bool selected = SelectedRow() == row;
                    // setItem emits itemChanged, which must not be taken for a rename typed by the
                    // user. The row is replaced where it stands, and this alone does not trigger a
                    // sort.
                    m_filling = true;
                    const QList<QStandardItem*> fresh = MakeRow(ShellItem::FromPath(full));
                    for (int c = 0; c < 4; ++c)
                        m_model->setItem(row, c, fresh[c]);
                    m_filling = false;
                    if (selected)
                        SelectRow(row);
                } else {
                    m_model->removeRow(row);
                }
            } else if (ParentOf(full) == shown && FindRow(LeafOf(full)) < 0) {
                AppendItem(ShellItem::FromPath(full));
                inserted = true;
            }
        }
    }
    // One sort for the batch rather than one per added row.
    if (inserted)
        SortRows();
}

// ---------------------------------------------------------------- toolbar

CBrowserToolBar::CBrowserToolBar(CKOR* kor, CBrowser* pane)
    : COV_ToolBar(kor, 1)
    , m_pane(pane)
{
}

// The settings are ignored; the buttons are fixed in code and built anew.
int CBrowserToolBar::LoadState(QSettings&, const QString&)
{
    Rebuild();
    return 1;
}

// Clears first, so a second call does not double the buttons. It reads the command ids from the
// pane, which must be registered before this runs.
void CBrowserToolBar::Rebuild()
{
    RemoveAllButtons();
    CKOR* kor = GetKor();
    AddCommandButton(this, kor, m_pane->m_openId, 3046, IDS_FV_TIP_OPEN);
    AddCommandButton(this, kor, m_pane->m_upId, 3069, IDS_FV_UP);
    AddCommandButton(this, kor, m_pane->m_newFolderId, 3054, IDS_FV_TIP_NEW_FOLDER);
    InsertSeparator();
    AddCommandButton(this, kor, m_pane->m_renameId, 3052, IDS_FV_TIP_RENAME);
    AddCommandButton(this, kor, m_pane->m_removeId, 3041, IDS_FV_TIP_REMOVE);
    InsertSeparator();
    auto* view = new QMenu(this);
    AddMenuCommand(view, kor, m_pane->m_iconId, IDS_FV_STYLE_ICONS);
    AddMenuCommand(view, kor, m_pane->m_smallIconId, IDS_FV_STYLE_SMALL);
    AddMenuCommand(view, kor, m_pane->m_listId, IDS_FV_STYLE_LIST);
    AddMenuCommand(view, kor, m_pane->m_detailId, IDS_FV_STYLE_DETAILS);
    AddCommandButton(this, kor, m_pane->m_viewMenuId, 3064, IDS_FV_TIP_VIEW, view);
    auto* more = new QMenu(this);
    AddMenuCommand(more, kor, m_pane->m_fileViewPanelId, IDS_FV_TREE_PANEL);
    AddCommandButton(this, kor, m_pane->m_moreId, 3059, IDS_FV_TIP_MORE, more);
    setMovable(false);
    setFloatable(false);
}

// ---------------------------------------------------------------- commands

namespace {

// Moves the focus to the shown view before handing out the list, so a command clicked on the
// toolbar acts as if started from the list. Null without a pane.
CBrowserListCtrl* FocusedList(CKOR* kor)
{
    CBrowser* pane = BrowserPane(kor);
    if (!pane || !pane->List())
        return nullptr;
    pane->List()->View()->setFocus();
    return pane->List();
}

bool EnableOpen(CKOR* kor, CCmdUI* ui)
{
    CBrowser* pane = BrowserPane(kor);
    ui->Enable(!pane || pane->List()->SelectedRow() >= 0);
    return true;
}

bool EnableUp(CKOR* kor, CCmdUI* ui)
{
    CBrowser* pane = BrowserPane(kor);
    if (!pane) {
        ui->Enable(1);
        return true;
    }
    // The tree is asked for the parent on each update; the command is enabled if there is a
    // current item and a parent came back.
    FolderRequest block;
    block.item = pane->List()->CurrentTreeItem();
    if (block.item)
        Request(kor, kReqParent, &block);
    ui->Enable(pane->List()->CurrentTreeItem() && block.item);
    return true;
}

bool EnableNewFolder(CKOR* kor, CCmdUI* ui)
{
    CBrowser* pane = BrowserPane(kor);
    if (!pane) {
        ui->Enable(1);
        return true;
    }
    FolderTreeItem* item = pane->List()->CurrentTreeItem();
    if (!item) {
        FolderRequest block;
        Request(kor, kReqSelected, &block);
        FileViewState* state = FindState(kor);
        item = state && state->tree ? state->tree->Tree()->Root() : nullptr;
    }
    const ShellItem s = item ? item->Shell() : ShellItem();
    // ParentItem rules out the root of the tree, which is also the fallback above; the rest
    // demands a real place in the file system that can hold a folder.
    ui->Enable(item && item->ParentItem() && s.IsFileSystem() && (s.IsFolder() || s.HasSubfolder()));
    return true;
}

bool EnableRename(CKOR* kor, CCmdUI* ui)
{
    CBrowser* pane = BrowserPane(kor);
    if (!pane) {
        ui->Enable(1);
        return true;
    }
    const int row = pane->List()->SelectedRow();
    // The same CanRename test that makes the cell editable in MakeRow, so command and in-place
    // editing agree.
    ui->Enable(row >= 0 && pane->List()->RowItem(row).CanRename());
    return true;
}

bool EnableRemove(CKOR* kor, CCmdUI* ui)
{
    CBrowser* pane = BrowserPane(kor);
    if (!pane) {
        ui->Enable(1);
        return true;
    }
    const int row = pane->List()->SelectedRow();
    // Matches the CanDelete check that Remove makes before it acts.
    ui->Enable(row >= 0 && pane->List()->RowItem(row).CanDelete());
    return true;
}

bool EnableAlways(CKOR*, CCmdUI* ui)
{
    ui->Enable(1);
    return true;
}

// A style command of behaviour 6: on gives its style, off gives large icons.
bool StyleRun(CKOR* kor, OV_PARAM* param, bool (*self)(CKOR*, OV_PARAM*), int style)
{
    if (!IsRun(param))
        return false;
    CBrowserListCtrl* list = FocusedList(kor);
    if (!list)
        return true;
    // self identifies the command by its function. With BrowserDetailExecute and style 1, the
    // command being on gives details, and off gives 0.
    list->SetStyle(CommandIsOn(kor, self) ? style : 0);
    return true;
}

}  // namespace

// Like the commands below, it returns false for a call that is not a run, and true for a run even
// when there is no pane to act on.
bool BrowserOpenExecute(CKOR* kor, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    if (CBrowserListCtrl* list = FocusedList(kor))
        list->OpenRow(list->SelectedRow());
    return true;
}

bool BrowserUpExecute(CKOR* kor, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    if (CBrowserListCtrl* list = FocusedList(kor))
        list->GoUp();
    return true;
}

bool BrowserNewFolderExecute(CKOR* kor, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    if (CBrowserListCtrl* list = FocusedList(kor))
        list->NewFolder();
    return true;
}

bool BrowserRenameExecute(CKOR* kor, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    if (CBrowserListCtrl* list = FocusedList(kor))
        list->StartRename();
    return true;
}

bool BrowserRemoveExecute(CKOR* kor, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    if (CBrowserListCtrl* list = FocusedList(kor))
        list->Remove();
    return true;
}

// Large icons are the state the other style commands fall back to, so this one sets 0 without
// asking whether it is on.
bool BrowserIconExecute(CKOR* kor, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    if (CBrowserListCtrl* list = FocusedList(kor))
        list->SetStyle(0);
    return true;
}

bool BrowserSmallIconExecute(CKOR* kor, OV_PARAM* param)
{
    return StyleRun(kor, param, BrowserSmallIconExecute, 2);
}

bool BrowserListExecute(CKOR* kor, OV_PARAM* param)
{
    return StyleRun(kor, param, BrowserListExecute, 3);
}

bool BrowserDetailExecute(CKOR* kor, OV_PARAM* param)
{
    return StyleRun(kor, param, BrowserDetailExecute, 1);
}

// ---------------------------------------------------------------- pane

CBrowser::CBrowser(CKOR* kor)
    : m_kor(kor)
{
    // The ids come first because the toolbar's Rebuild reads them. Without an application the ids
    // fetched here stay 0, which the destructor takes as nothing to release.
    Ckor_MainApp* app = AppOf(kor);
    m_paneId = app ? app->GetID("BrowserPanel", 0) : 0;
    // The two drop-down buttons get an id without a name and no command of their own; they just
    // open their menus.
    m_viewMenuId = app ? app->GetID(nullptr, 0) : 0;
    m_moreId = app ? app->GetID(nullptr, 0) : 0;
    m_openId = RegisterPaneCommand(kor, "BrowserOpen", 3046, OV_BEHAVIOUR_COMMAND, BrowserOpenExecute, EnableOpen);
    m_upId = RegisterPaneCommand(kor, "BrowserUp", 3069, OV_BEHAVIOUR_COMMAND, BrowserUpExecute, EnableUp);
    m_newFolderId = RegisterPaneCommand(kor, "BrowserNewFolder", 3054, OV_BEHAVIOUR_COMMAND, BrowserNewFolderExecute,
                                        EnableNewFolder);
    m_renameId = RegisterPaneCommand(kor, "BrowserRename", 3052, OV_BEHAVIOUR_COMMAND, BrowserRenameExecute,
                                     EnableRename);
    m_removeId = RegisterPaneCommand(kor, "BrowserRemove", 3041, OV_BEHAVIOUR_COMMAND, BrowserRemoveExecute,
                                     EnableRemove);
    m_iconId = RegisterPaneCommand(kor, "BrowserIcon", 0, OV_BEHAVIOUR_TOOL, BrowserIconExecute, EnableAlways);
    m_smallIconId = RegisterPaneCommand(kor, "BrowserSmallIcon", 0, OV_BEHAVIOUR_TOOL, BrowserSmallIconExecute,
                                        EnableAlways);
    m_listId = RegisterPaneCommand(kor, "BrowserList", 0, OV_BEHAVIOUR_TOOL, BrowserListExecute, EnableAlways);
    m_detailId = RegisterPaneCommand(kor, "BrowserDetail", 0, OV_BEHAVIOUR_TOOL, BrowserDetailExecute, EnableAlways);
    // Looked up, not registered: the command belongs elsewhere, so the destructor leaves it alone.
    m_fileViewPanelId = CommandIdByName(kor, "FileViewPanel");

    QMainWindow* frame = MainWindowOf(kor);
    Create(Text(IDS_FV_BROWSER_PANEL).c_str(), frame, QSize(200, 200), true, m_paneId, kAlignLeft);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new CBrowserToolBar(kor, this);
    m_toolBar->Rebuild();
    m_list = new CBrowserListCtrl(this, kor);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_list, 1);
    body->setMinimumSize(100, 100);
    setWidget(body);
    // Without a main window the pane is still built, just not docked.
    if (frame)
        frame->addDockWidget(Qt::LeftDockWidgetArea, this);
    hide();
}

// Undoes the constructor: the nine registered commands are unregistered, then the three ids
// released with the same names they were fetched under. Clearing the list first sends no preview
// request, as Clear suppresses it.
CBrowser::~CBrowser()
{
    if (m_list)
        m_list->Clear();
    for (uint32_t* id : {&m_openId, &m_upId, &m_newFolderId, &m_renameId, &m_removeId, &m_iconId, &m_smallIconId,
                         &m_listId, &m_detailId})
        UnregisterPaneCommand(m_kor, *id);
    if (Ckor_MainApp* app = AppOf(m_kor)) {
        if (m_paneId)
            app->ReleaseID(m_paneId, "BrowserPanel");
        if (m_viewMenuId)
            app->ReleaseID(m_viewMenuId, nullptr);
        if (m_moreId)
            app->ReleaseID(m_moreId, nullptr);
    }
}

// Keeps the shared state, the panel command's on/off state and listeners in step with the pane.
// Note the values: browserShown is 0 on show and 1 on hide.
bool CBrowser::OnShowPane(bool show)
{
    FileViewState* state = FindState(m_kor);
    if (!state)
        return false;
    if (show) {
        state->browserShown = 0;
        SwitchCommand(m_kor, BrowserPanelExecute, true, 0);
        Report(m_kor, kReqShown, kBrowserPaneId);
    } else {
        state->browserShown = 1;
        SwitchCommand(m_kor, BrowserPanelExecute, false, 0);
        Report(m_kor, kReqHidden, kBrowserPaneId);
    }
    return false;
}

void CBrowser::LoadState(QSettings& profile)
{
    if (!m_list)
        return;
    // The number uses SetStyle's numbering; a missing entry reads as 0, large icons.
    const int style = profile.value(ProfileSection() + QStringLiteral("/Browser panel/SettingBrowserStyle"), 0).toInt();
    bool (*run)(CKOR*, OV_PARAM*) = nullptr;
    switch (style) {
    case 0: run = BrowserIconExecute; break;
    case 1: run = BrowserDetailExecute; break;
    case 2: run = BrowserSmallIconExecute; break;
    case 3: run = BrowserListExecute; break;
    default: return;   // another value runs nothing
    }
    // Runs the command instead of calling SetStyle, so the style goes through the same path as a
    // choice made by the user.
    RunCommand(m_kor, run);
}

// Writes the key that LoadState reads, to the user's INI file; 0 stands in when there is no list.
// The local QSettings object flushes the value when it is destroyed.
void CBrowser::SaveState()
{
    QSettings profile(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                      QCoreApplication::applicationName());
    profile.setValue(ProfileSection() + QStringLiteral("/Browser panel/SettingBrowserStyle"), m_list ? m_list->Style() : 0);
}

}  // namespace fileview
