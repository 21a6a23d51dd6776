/*
 * Shows the desktop's folders and files as a tree that reads a folder when it is needed and drops
 * its children on collapse. A selection goes through Request to the hub, which is asked to watch a
 * folder, fill the list and show or hide the preview. Rename, delete and new folder act on the
 * disk alone; the tree follows when OnWatch gets the change, with paths counted from m_watched.
 * The pane registers its commands before it builds the toolbar, and gives the tree its context
 * last.
 */
#include "FolderTreePane.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include <cstring>

#include "FileViewHub.h"
#include "FileViewStrings.h"
#include "PaneSupport.h"
#include "PreviewPanel.h"
#include "context/CmdUI.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/WaitCursorScope.h"
#include "services/FileManager.h"

namespace fileview {

namespace {

// The item data slot of the children flag. Writing it on an item that is already in the tree
// raises itemChanged, just as a new label does.
constexpr int kFlagRole = Qt::UserRole + 20;

QString Tr(int id)
{
    return QString::fromStdString(Text(id));
}

bool FileIsReadable(CKOR* kor, const QString& path)
{
    Ckor_MainApp* app = AppOf(kor);
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    // Without an application, a file manager or a path the answer is false, so callers need no
    // checks of their own before they ask.
    return files && !path.isEmpty() && files->IsFileValid(QFile::encodeName(path).constData()) == 1;
}

CFileView* TreePane(CKOR* kor)
{
    FileViewState* state = FindState(kor);
    return state ? state->tree : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- shared file operations

bool ConfirmAndTrash(QWidget* owner, const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString name = QFileInfo(path).fileName();
    // No is the default button, so pressing Enter at once deletes nothing. The result is true only
    // when the item has really gone to the trash.
    const auto answer = QMessageBox::question(owner, Tr(IDS_FV_DELETE_CAPTION), Tr(IDS_FV_DELETE_QUESTION).arg(name),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    // The whole path, never cut: a shortened one could name another item.
    if (!QFile::moveToTrash(path)) {
        QMessageBox::critical(owner, Tr(IDS_FV_DELETE_CAPTION), Tr(IDS_FV_DELETE_FAILED).arg(name));
        return false;
    }
    return true;
}

void RenameWithMessage(QWidget* owner, const QString& folder, const QString& oldName, const QString& newName)
{
    // RenameInFolder returns 0 on success, while MakeNewFolder below returns 0 on failure, so the
    // two tests must not be made alike.
    if (RenameInFolder(folder, oldName, newName) != 0)
        QMessageBox::critical(owner, Tr(IDS_FV_RENAME_CAPTION), Tr(IDS_FV_RENAME_FAILED).arg(newName));
}

void NewFolderWithMessage(QWidget* owner, const QString& folder)
{
    if (MakeNewFolder(folder, Tr(IDS_FV_NEW_FOLDER), nullptr) == 0)
        QMessageBox::critical(owner, Tr(IDS_FV_MKDIR_CAPTION), Tr(IDS_FV_MKDIR_FAILED));
}

void ShowOpenMenu(CKOR* kor, QWidget* owner, const ShellItem& item, const QPoint& global)
{
    QMenu menu(owner);
    QAction* open = menu.addAction(Tr(IDS_FV_OPEN_MENU));
    menu.setDefaultAction(open);
    // exec blocks until the menu closes and returns null when it is dismissed, which also ends
    // here. An item outside the file system has no path to open.
    if (menu.exec(global) != open || !item.IsFileSystem())
        return;
    Ckor_MainApp* app = AppOf(kor);
    // A file that the program can read opens in the program itself. Folders and other files go to
    // the desktop's handler for their path.
    if (!item.IsFolder() && FileIsReadable(kor, item.Path()) && app)
        app->OpenFile(QFile::encodeName(item.Path()).constData(), 1);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(item.Path()));
}

// ---------------------------------------------------------------- items

FolderTreeItem::FolderTreeItem(const ShellItem& item)
    : m_item(item)
{
    setText(0, item.DisplayText());
    setIcon(0, item.Icon());
    // Every item is marked editable here; whether a given one may be renamed is decided in
    // CFileViewTreeCtrl::edit when editing starts.
    setFlags(flags() | Qt::ItemIsEditable);
}

// Builds the identity from the labels and not from the stored item: under a parent at D:/Work, a
// child labelled a.txt yields those two joined. A changed label therefore moves the item and
// everything below it without touching their stored items. The top item, and items whose parent
// has no file-system path, keep the stored identity.
ShellItem FolderTreeItem::Shell() const
{
    FolderTreeItem* parent = ParentItem();
    if (parent && m_item.IsFileSystem()) {
        const ShellItem p = parent->Shell();
        if (p.IsFileSystem())
            return ShellItem::FromPath(JoinPath(p.Path(), text(0)));
    }
    return m_item;
}

bool FolderTreeItem::ChildrenFlag() const
{
    return data(0, kFlagRole).toBool();
}

void FolderTreeItem::SetChildrenFlag(bool on)
{
    setData(0, kFlagRole, on);
    // The forced indicator lets a folder show its expand button before its children have been
    // read. With the flag off, the button depends on children being present.
    setChildIndicatorPolicy(on ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// ---------------------------------------------------------------- tree control

CFileViewTreeCtrl::CFileViewTreeCtrl(CFileView* pane)
    : m_pane(pane)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAutoScrollMargin(16);
    auto* root = new FolderTreeItem(ShellItem::Desktop());
    root->SetChildrenFlag(true);
    addTopLevelItem(root);
    // The slots must be connected before the root is expanded at the end of the constructor,
    // because it is OnExpanding that fills the first level.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnExpanding(item); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { OnCollapsed(item); });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        // itemChanged comes for any change of an item's data. Only a change while a label editor
        // is open, and not one made by the tree itself, counts as a rename by the user.
        if (m_labelEditing && !m_committing)
            OnCommitRename(item, item->text(0));
    });
    // The first selection happens before the tree has its context: it neither fills the list
    // nor sets a watch.
    setCurrentItem(root);
    root->setExpanded(true);
}

FolderTreeItem* CFileViewTreeCtrl::Root() const
{
    return static_cast<FolderTreeItem*>(topLevelItem(0));
}

FolderTreeItem* CFileViewTreeCtrl::Selected() const
{
    const QList<QTreeWidgetItem*> items = selectedItems();
    return items.isEmpty() ? nullptr : static_cast<FolderTreeItem*>(items.first());
}

// Empty means no item, a file, or a folder without a file-system path, such as a virtual one;
// callers use the empty result as the test for all three.
QString CFileViewTreeCtrl::FolderPath(FolderTreeItem* item)
{
    if (!item)
        return {};
    const ShellItem s = item->Shell();
    return s.IsFileSystem() && s.IsFolder() ? s.Path() : QString();
}

// Returns false only when nothing is selected. True can still come with an empty path, for a
// virtual folder or for a file whose parent has no path, so callers test the path as well.
bool CFileViewTreeCtrl::SelectedPath(QString* path, bool* folder) const
{
    FolderTreeItem* item = Selected();
    if (!item)
        return false;
    const QString p = FolderPath(item);
    if (!p.isEmpty() || item->Shell().IsFolder()) {
        *path = p;
        *folder = true;
        return true;
    }
    *folder = false;
    const QString parent = FolderPath(item->ParentItem());
    *path = parent.isEmpty() ? QString() : JoinPath(parent, item->text(0));
    return true;
}

// The comparison is exact, including case, and the first match wins.
FolderTreeItem* CFileViewTreeCtrl::ChildByText(FolderTreeItem* parent, const QString& text) const
{
    if (!parent)
        return nullptr;
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text)
            return static_cast<FolderTreeItem*>(parent->child(i));
    return nullptr;
}

FolderTreeItem* CFileViewTreeCtrl::ChildByItem(FolderTreeItem* parent, const ShellItem& item)
{
    if (!parent)
        return nullptr;
    parent->setExpanded(true);
    // Expanding an item that is already expanded sends no signal, so the fill is also called
    // directly; it does nothing when children are there.
    FillChildren(parent);
    for (int i = 0; i < parent->childCount(); ++i) {
        auto* child = static_cast<FolderTreeItem*>(parent->child(i));
        if (child->Shell() == item)
            return child;
    }
    return nullptr;
}

void CFileViewTreeCtrl::FillChildren(FolderTreeItem* item)
{
    // Having children is the sign of a filled folder. An empty folder has no such sign and is read
    // again on each call.
    if (!item || item->childCount() > 0)
        return;
    const ShellItem folder = item->Shell();
    if (!folder.IsFolder())
        return;
    ov::WaitCursorScope wait(AppOf(m_kor));
    const bool virtualParent = folder.GetKind() == ShellItem::Kind::Computer;
    for (const ShellItem& entry : folder.Folders()) {
        auto* child = new FolderTreeItem(entry);
        // The expand button is given unless the entry is a plain path with neither subfolders nor
        // files. Entries under Computer get it without being looked into, so listing them does not
        // probe each one.
        bool flag = true;
        if (!virtualParent && entry.GetKind() == ShellItem::Kind::Path && !entry.HasSubfolder())
            flag = entry.HasFiles();
        child->SetChildrenFlag(flag);
        item->addChild(child);
    }
    if (folder.GetKind() == ShellItem::Kind::Computer)
        return;
    for (const ShellItem& entry : folder.Files()) {
        auto* child = new FolderTreeItem(entry);
        child->SetChildrenFlag(false);
        item->addChild(child);
    }
}

void CFileViewTreeCtrl::OnExpanding(QTreeWidgetItem* item)
{
    FillChildren(static_cast<FolderTreeItem*>(item));
}

void CFileViewTreeCtrl::OnCollapsed(QTreeWidgetItem* item)
{
    // Collapsing removes the children; the next expansion enumerates again.
    auto* tree = static_cast<FolderTreeItem*>(item);
    // Taken before the children go: a folder that had some keeps its expand button, while one that
    // had none keeps the flag it had.
    const bool hadChildren = tree->childCount() > 0;
    FolderTreeItem* selected = Selected();
    // Climbs from the selection to see whether it lies below the collapsed item. If so the
    // selection moves up first, because the item it stands on is about to be deleted.
    for (FolderTreeItem* s = selected; s; s = s->ParentItem())
        if (s->ParentItem() == tree) {
            setCurrentItem(tree);
            break;
        }
    // m_watched is a plain pointer into the tree and must not outlive its item. It is cleared only
    // when it lies below the collapsed item, not when it is that item.
    for (FolderTreeItem* w = m_watched; w; w = w->ParentItem())
        if (w->ParentItem() == tree) {
            m_watched = nullptr;
            break;
        }
    qDeleteAll(tree->takeChildren());
    if (hadChildren)
        tree->SetChildrenFlag(true);
}

void CFileViewTreeCtrl::OnSelectionChanged()
{
    if (!m_kor)
        return;
    FolderTreeItem* n = Selected();
    if (!n)
        return;
    // 1. The watch: the folder above the shown one, or the shown one when its parent has no
    //    file-system path.
    FolderTreeItem* parent = n->ParentItem();
    // With D:/Work/a selected the watch is on D:/Work, so a rename or removal of a itself is
    // reported too.
    m_watched = parent && !FolderPath(parent).isEmpty() ? parent : n;
    const QString watchPath = FolderPath(m_watched);
    // Without a path no new watch is asked for. Messages of the earlier watch then fail the path
    // comparison in OnWatch and are dropped.
    if (!watchPath.isEmpty()) {
        FolderRequest block;
        block.text = watchPath;
        Request(m_kor, kReqWatchPath, &block);
    }
    ConsiderSelected(true);
}

// Passes the selection on to the other panes. A new selection also fills the list; a mere return
// of the focus passes false, which leaves the list alone and only brings the preview up to date.
void CFileViewTreeCtrl::ConsiderSelected(bool fillList)
{
    FolderTreeItem* n = Selected();
    if (!n)
        return;
    const ShellItem s = n->Shell();
    if (s.IsFolder()) {
        if (fillList) {
            // The children are read before the request goes out, so the hub gets an item that is
            // already filled.
            FillChildren(n);
            FolderRequest block;
            block.item = n;
            block.folder = s;
            block.absolute = s;
            Request(m_kor, kReqFillList, &block);
        }
        Request(m_kor, kReqHidePreview);
        return;
    }
    // Reached for files only. A parent without a path leaves the path empty, which FileIsReadable
    // rejects, so the preview is hidden.
    const QString parent = FolderPath(n->ParentItem());
    const QString path = parent.isEmpty() ? QString() : JoinPath(parent, n->text(0));
    if (FileIsReadable(m_kor, path)) {
        FolderRequest block;
        block.text = path;
        Request(m_kor, kReqPreviewFile, &block);
    } else {
        Request(m_kor, kReqHidePreview);
    }
}

void CFileViewTreeCtrl::Open()
{
    FolderTreeItem* item = Selected();
    if (!item)
        return;
    // For a folder the expansion is the whole effect; the program's OpenFile is called for files
    // only.
    item->setExpanded(true);
    QString path;
    bool folder = false;
    if (SelectedPath(&path, &folder) && !folder && !path.isEmpty())
        if (Ckor_MainApp* app = AppOf(m_kor))
            app->OpenFile(QFile::encodeName(path).constData(), 1);
    setFocus();
}

void CFileViewTreeCtrl::NewFolder()
{
    QString path;
    bool folder = false;
    if (!SelectedPath(&path, &folder) || !folder || path.isEmpty())
        return;
    NewFolderWithMessage(this, path);
}

void CFileViewTreeCtrl::StartRename()
{
    FolderTreeItem* item = Selected();
    // editItem ends up in edit below, which turns away items that can't be renamed.
    if (item)
        editItem(item, 0);
}

void CFileViewTreeCtrl::Remove()
{
    FolderTreeItem* item = Selected();
    if (!item || !item->Shell().CanDelete())
        return;
    QString path;
    bool folder = false;
    if (!SelectedPath(&path, &folder) || path.isEmpty())
        return;
    // The request to blank the preview goes out before the question is asked, so it is sent even
    // when the user answers No. The item itself stays in the tree until the watch reports the
    // removal.
    Request(m_kor, kReqBlankPreview);
    ConfirmAndTrash(this, path);
    setFocus();
}

bool CFileViewTreeCtrl::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    auto* item = static_cast<FolderTreeItem*>(itemFromIndex(index));
    // Every way into label editing passes here, by key or by command, so this one test covers them
    // all.
    if (item && !item->Shell().CanRename())
        return false;
    const bool started = QTreeWidget::edit(index, trigger, event);
    if (started && item) {
        m_labelEditing = true;
        // The old label is kept because itemChanged arrives when the item already holds the new
        // one.
        m_editOld = item->text(0);
    }
    return started;
}

void CFileViewTreeCtrl::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Qt commits an accepted text before it closes the editor, so OnCommitRename has run by now.
    // After a cancel nothing was committed, and clearing the flag keeps later label changes from
    // being taken for a rename.
    QTreeWidget::closeEditor(editor, hint);
    m_labelEditing = false;
}

void CFileViewTreeCtrl::OnCommitRename(QTreeWidgetItem* item, const QString& text)
{
    auto* tree = static_cast<FolderTreeItem*>(item);
    const QString old = m_editOld;
    m_labelEditing = false;
    // The label changes only when the watch reports the rename.
    m_committing = true;
    // Putting the old label back raises itemChanged again; m_committing keeps that from starting a
    // second rename. It also keeps the item's path, which is built from labels, equal to the name
    // still on disk.
    tree->setText(0, old);
    m_committing = false;
    if (text.isEmpty() || text == old)
        return;
    // The rename needs a real folder to work in; under a virtual parent the edit is dropped
    // without a message.
    const QString folder = FolderPath(tree->ParentItem());
    if (folder.isEmpty())
        return;
    Request(m_kor, kReqBlankPreview);
    RenameWithMessage(this, folder, old, text);
}

bool CFileViewTreeCtrl::event(QEvent* e)
{
    // Qt moves the focus along its chain on Tab before the key reaches keyPressEvent; here Tab
    // goes to the list.
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        // Only a plain Tab is taken. With Ctrl, Alt or Shift the key goes the usual way through
        // Qt.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QTreeWidget::event(e);
}

void CFileViewTreeCtrl::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Tab) {
        Request(m_kor, kReqFocusList);
        e->accept();
        return;
    }
    QTreeWidget::keyPressEvent(e);
    // The selection is read after Qt has handled the key, so it is the one that the key left
    // behind.
    FolderTreeItem* item = Selected();
    if (!item)
        return;
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter toggles a folder and opens a file. Collapsing deletes the children, but the
        // selection is on the item itself here and stays valid.
        item->setExpanded(!item->isExpanded());
        QString path;
        bool folder = false;
        if (SelectedPath(&path, &folder) && !folder && !path.isEmpty())
            if (Ckor_MainApp* app = AppOf(m_kor))
                app->OpenFile(QFile::encodeName(path).constData(), 1);
    } else if (e->key() == Qt::Key_Delete) {
        Remove();
    }
}

void CFileViewTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    QTreeWidget::mouseDoubleClickEvent(e);
    QString path;
    bool folder = false;
    if (SelectedPath(&path, &folder) && !folder && !path.isEmpty())
        if (Ckor_MainApp* app = AppOf(m_kor))
            app->OpenFile(QFile::encodeName(path).constData(), 1);
    setFocus();
}

void CFileViewTreeCtrl::focusInEvent(QFocusEvent* e)
{
    QTreeWidget::focusInEvent(e);
    // The tree's focus gain does not count for the preview; its loss does.
    if (m_kor)
        ConsiderSelected(false);
}

void CFileViewTreeCtrl::focusOutEvent(QFocusEvent* e)
{
    QTreeWidget::focusOutEvent(e);
    FileViewState* state = FindState(m_kor);
    if (!state)
        return;
    --state->previewFocus;
    // When the pointer is over the preview or one of its child widgets, as after a click into it,
    // the loss is not reported. The count above has gone down in either case.
    QWidget* under = QApplication::widgetAt(QCursor::pos());
    if (!(under && state->preview && (under == state->preview || state->preview->isAncestorOf(under))))
        Request(m_kor, kReqFocusLost);
}

void CFileViewTreeCtrl::contextMenuEvent(QContextMenuEvent* e)
{
    auto* item = static_cast<FolderTreeItem*>(itemAt(e->pos()));
    if (!item) {
        QTreeWidget::contextMenuEvent(e);
        return;
    }
    // SelectedPath reads the selection, so the clicked item must become current first. A right
    // click thus also updates the list and the watch like any other selection.
    setCurrentItem(item);
    QString path;
    bool folder = false;
    if (SelectedPath(&path, &folder) && !path.isEmpty())
        ShowOpenMenu(m_kor, this, ShellItem::FromPath(path), e->globalPos());
}

// ---------------------------------------------------------------- watch messages

FolderTreeItem* CFileViewTreeCtrl::Walk(FolderTreeItem* base, const QStringList& parts, int count) const
{
    // Follows labels downwards and gives null as soon as one is missing, for example in a folder
    // that has not been read yet. A count of 0 returns the base itself.
    for (int i = 0; i < count && base; ++i)
        base = ChildByText(base, parts[i]);
    return base;
}

void CFileViewTreeCtrl::WatchAdded(FolderTreeItem* base, const QString& name)
{
    // A folder without the flag has shown no children, so the expand button is enough: the next
    // expansion reads the new entry from disk.
    if (!base->ChildrenFlag()) {
        base->SetChildrenFlag(true);
        return;
    }
    if (base->childCount() == 0 || ChildByText(base, name))
        return;   // not filled yet, or a queued addition that trails a fill
    const QString folder = FolderPath(base);
    if (folder.isEmpty())
        return;
    const ShellItem s = ShellItem::FromPath(JoinPath(folder, name));
    auto* child = new FolderTreeItem(s);
    // A new folder starts without an expand button and gets one when the watch reports something
    // added inside it. New items go to the end, after the files, until the folder is read again.
    child->SetChildrenFlag(false);
    base->addChild(child);
}

void CFileViewTreeCtrl::WatchRemoved(FolderTreeItem* base, const QString& name)
{
    FolderTreeItem* m = ChildByText(base, name);
    if (!m)
        return;
    // Only a removal of the selected item or one of its ancestors moves the selection.
    FolderTreeItem* selected = Selected();
    bool hitsSelection = false;
    for (FolderTreeItem* s = selected; s; s = s->ParentItem())
        if (s == m)
            hitsSelection = true;
    if (hitsSelection) {
        // The next sibling takes the selection, then the previous one, then the folder. With a, b
        // and c, removing b selects c, removing c selects b, and removing an only child selects
        // the folder.
        const int at = base->indexOfChild(m);
        QTreeWidgetItem* next = at + 1 < base->childCount() ? base->child(at + 1) : nullptr;
        QTreeWidgetItem* previous = at > 0 ? base->child(at - 1) : nullptr;
        setCurrentItem(next ? next : previous ? previous : base);
    }
    // Unlike the climb in OnCollapsed, this one starts the test at the watched item itself, since
    // that may be the one removed.
    for (FolderTreeItem* w = m_watched; w; w = w->ParentItem())
        if (w == m) {
            m_watched = nullptr;
            break;
        }
    if (base->childCount() > 1) {
        delete m;
    } else {
        // Collapsing and setting the flag both change item data, which raises itemChanged;
        // m_committing keeps it from being read as a finished label edit.
        m_committing = true;
        base->setExpanded(false);
        qDeleteAll(base->takeChildren());
        // Must come after the collapse, because OnCollapsed turns the flag on for a folder that
        // had children and the button would stay on an empty folder.
        base->SetChildrenFlag(false);
        m_committing = false;
    }
}

void CFileViewTreeCtrl::WatchRenamed(FolderTreeItem* base, const QString& oldName, const QString& newName)
{
    FolderTreeItem* m = ChildByText(base, oldName);
    if (!m)
        return;
    // The new label is enough to move the item and its whole subtree, as paths are put together
    // from labels.
    m_committing = true;
    m->setText(0, newName);
    m_committing = false;
}

void CFileViewTreeCtrl::RefillExpanded(FolderTreeItem* item)
{
    if (!item || !item->isExpanded())
        return;
    // Labels are kept and not pointers, because every child is deleted and made anew below. Only
    // direct children that were expanded are opened again.
    QList<FolderTreeItem*> expanded;
    for (int i = 0; i < item->childCount(); ++i)
        if (item->child(i)->isExpanded())
            expanded.append(static_cast<FolderTreeItem*>(item->child(i)));
    QStringList names;
    for (FolderTreeItem* e : expanded)
        names.append(e->text(0));
    FolderTreeItem* selected = Selected();
    QString selectedText;
    bool selectedBelow = false;
    for (FolderTreeItem* s = selected; s; s = s->ParentItem())
        if (s->ParentItem() == item)
            selectedBelow = true;
    if (selectedBelow) {
        selectedText = selected->text(0);
        // The selection moves to the folder before its children are deleted, and this in turn
        // resets the watch through OnSelectionChanged.
        setCurrentItem(item);
    }
    if (m_watched && m_watched != item)
        for (FolderTreeItem* w = m_watched->ParentItem(); w; w = w->ParentItem())
            if (w == item)
                m_watched = nullptr;
    qDeleteAll(item->takeChildren());
    FillChildren(item);
    for (const QString& n : names)
        if (FolderTreeItem* again = ChildByText(item, n))
            again->setExpanded(true);
    // A label that no longer exists leaves the selection on the folder.
    if (!selectedText.isEmpty())
        if (FolderTreeItem* again = ChildByText(item, selectedText))
            setCurrentItem(again);
}

void CFileViewTreeCtrl::OnWatch(const std::string& root, const std::vector<WatchMessage>& messages)
{
    FolderTreeItem* base = m_watched ? m_watched : Selected();
    if (!base || root.empty() || FolderPath(base) != QString::fromStdString(root)) {
        // Messages of a folder that is no longer watched.
        return;
    }
    for (const WatchMessage& m : messages) {
        if (m.code == kWatchOverflow) {
            RefillExpanded(base);
            continue;
        }
        if (m.code != kWatchAdded && m.code != kWatchRemoved && m.code != kWatchRenamed)
            continue;
        // Names are relative to the watched folder. For a/b/c.txt there are three parts: the walk
        // takes two of them to reach b, and c.txt is the leaf.
        const QStringList parts = QString::fromStdString(m.code == kWatchRenamed ? m.oldName : m.name)
                                      .split(QLatin1Char('/'));
        FolderTreeItem* at = Walk(base, parts, static_cast<int>(parts.size()) - 1);
        // The parent is not in the tree, so there is nothing to update; reading that folder later
        // brings in its current content.
        if (!at)
            continue;
        const QString leaf = parts.last();
        if (m.code == kWatchRemoved) {
            // The folders on the way that hold no items lose their expand button.
            FolderTreeItem* walk = base;
            for (int i = 0; i + 1 < parts.size() && walk; ++i) {
                walk = ChildByText(walk, parts[i]);
                if (walk && walk->childCount() == 0)
                    walk->SetChildrenFlag(false);
            }
        }
        if (m.code == kWatchAdded) {
            WatchAdded(at, leaf);
        } else if (m.code == kWatchRemoved) {
            WatchRemoved(at, leaf);
        } else {
            const QStringList to = QString::fromStdString(m.name).split(QLatin1Char('/'));
            // Comparing everything but the last part tells a rename from a move: a/old.txt to
            // a/new.txt changes a label, while a/x.txt to b/x.txt is handled as a removal and an
            // addition.
            if (to.mid(0, to.size() - 1) == parts.mid(0, parts.size() - 1)) {
                WatchRenamed(at, leaf, to.last());
            } else {
                // Moved to another folder of the subtree: gone here, new there.
                WatchRemoved(at, leaf);
                if (FolderTreeItem* target = Walk(base, to, static_cast<int>(to.size()) - 1))
                    WatchAdded(target, to.last());
            }
        }
        base = m_watched ? m_watched : Selected();
        if (!base)
            return;
    }
}

// ---------------------------------------------------------------- state

QString CFileViewTreeCtrl::SavedPath() const
{
    QString path;
    // Climbs from the selection and puts each label in front, each with a closing backslash,
    // leaving out the top item: Computer, then Work, gives Computer\Work\. Labels also cover
    // virtual folders, which have no path. With the top item selected the result is empty.
    for (FolderTreeItem* item = Selected(); item && item->ParentItem(); item = item->ParentItem())
        path.prepend(item->text(0) + QLatin1Char('\\'));
    return path;
}

void CFileViewTreeCtrl::RestorePath(const QString& saved)
{
    FolderTreeItem* current = Root();
    if (!current || saved.isEmpty())
        return;
    int from = 0;
    while (from < saved.size()) {
        const int slash = saved.indexOf(QLatin1Char('\\'), from);
        if (slash < 0)
            return;
        const QString part = saved.mid(from, slash - from);
        // The children must exist before the label can be looked up. Folders opened on the way
        // stay open even when a later component is missing.
        FillChildren(current);
        current->setExpanded(true);
        FolderTreeItem* next = ChildByText(current, part);
        if (!next)
            return;   // a missing component ends the walk and selects nothing
        current = next;
        from = slash + 1;
    }
    current->setExpanded(true);
    // Selecting only at the end means that one selection, not one per level, reaches the list and
    // the watch.
    setCurrentItem(current);
}

// ---------------------------------------------------------------- toolbar

CFileViewToolBar::CFileViewToolBar(CKOR* kor, CFileView* pane)
    : COV_ToolBar(kor, 1)
    , m_pane(pane)
{
}

int CFileViewToolBar::LoadState(QSettings&, const QString&)
{
    // A saved state is ignored: the buttons are always this pane's own.
    Rebuild();
    return 1;
}

void CFileViewToolBar::Rebuild()
{
    // Old buttons go first, because this runs from the pane's constructor and again on each
    // LoadState.
    RemoveAllButtons();
    CKOR* kor = GetKor();
    // The pane's command ids must be registered by now. For the four commands the number after the
    // id is the same as the one in their registration.
    AddCommandButton(this, kor, m_pane->m_openId, 3046, IDS_FV_TIP_OPEN);
    AddCommandButton(this, kor, m_pane->m_newFolderId, 3054, IDS_FV_TIP_NEW_FOLDER);
    InsertSeparator();
    AddCommandButton(this, kor, m_pane->m_renameId, 3052, IDS_FV_TIP_RENAME);
    AddCommandButton(this, kor, m_pane->m_removeId, 3041, IDS_FV_TIP_REMOVE);
    InsertSeparator();
    auto* more = new QMenu(this);
    AddMenuCommand(more, kor, m_pane->m_browserPanelId, IDS_FV_BROWSER_PANEL);
    AddCommandButton(this, kor, m_pane->m_moreId, 3059, IDS_FV_TIP_MORE, more);
    setMovable(false);
    setFloatable(false);
}

// ---------------------------------------------------------------- pane

namespace {

bool TreeEnableOpen(CKOR* kor, CCmdUI* ui)
{
    CFileView* pane = TreePane(kor);
    // Without a pane the command stays enabled; its execute callback then does nothing but return
    // true.
    ui->Enable(!pane || pane->Tree()->Selected() != nullptr);
    return true;
}

bool TreeEnableNewFolder(CKOR* kor, CCmdUI* ui)
{
    CFileView* pane = TreePane(kor);
    if (!pane) {
        ui->Enable(1);
        return true;
    }
    FolderTreeItem* item = pane->Tree()->Selected();
    const ShellItem s = item ? item->Shell() : ShellItem();
    // The top item is left out even if it has a path. NewFolder tests the selection again and does
    // nothing without a folder path.
    ui->Enable(item && item->ParentItem() && s.IsFileSystem() && (s.IsFolder() || s.HasSubfolder()));
    return true;
}

bool TreeEnableRename(CKOR* kor, CCmdUI* ui)
{
    CFileView* pane = TreePane(kor);
    FolderTreeItem* item = pane ? pane->Tree()->Selected() : nullptr;
    ui->Enable(!pane || (item && item->Shell().CanRename()));
    return true;
}

bool TreeEnableRemove(CKOR* kor, CCmdUI* ui)
{
    CFileView* pane = TreePane(kor);
    FolderTreeItem* item = pane ? pane->Tree()->Selected() : nullptr;
    ui->Enable(!pane || (item && item->Shell().CanDelete()));
    return true;
}

}  // namespace

bool FileViewPanelOpenExecute(CKOR* kor, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    if (CFileView* pane = TreePane(kor)) {
        pane->Tree()->setFocus();
        pane->Tree()->Open();
    }
    return true;
}

bool FileViewPanelNewFolderExecute(CKOR* kor, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    if (CFileView* pane = TreePane(kor)) {
        pane->Tree()->setFocus();
        pane->Tree()->NewFolder();
    }
    return true;
}

bool FileViewPanelRenameExecute(CKOR* kor, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    if (CFileView* pane = TreePane(kor)) {
        pane->Tree()->setFocus();
        pane->Tree()->StartRename();
    }
    return true;
}

bool FileViewPanelRemoveExecute(CKOR* kor, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    if (CFileView* pane = TreePane(kor)) {
        pane->Tree()->setFocus();
        pane->Tree()->Remove();
    }
    return true;
}

CFileView::CFileView(CKOR* kor)
    : m_kor(kor)
{
    Ckor_MainApp* app = AppOf(kor);
    // Without an application the ids stay 0, which the destructor takes as nothing to release.
    m_paneId = app ? app->GetID("FileViewPanel", 0) : 0;
    m_moreId = app ? app->GetID(nullptr, 0) : 0;
    m_openId = RegisterPaneCommand(kor, "FileViewPanelOpen", 3046, OV_BEHAVIOUR_COMMAND, FileViewPanelOpenExecute,
                                   TreeEnableOpen);
    m_newFolderId = RegisterPaneCommand(kor, "FileViewPanelNewFolder", 3054, OV_BEHAVIOUR_COMMAND,
                                        FileViewPanelNewFolderExecute, TreeEnableNewFolder);
    m_renameId = RegisterPaneCommand(kor, "FileViewPanelRename", 3052, OV_BEHAVIOUR_COMMAND,
                                     FileViewPanelRenameExecute, TreeEnableRename);
    m_removeId = RegisterPaneCommand(kor, "FileViewPanelRemove", 3041, OV_BEHAVIOUR_COMMAND,
                                     FileViewPanelRemoveExecute, TreeEnableRemove);
    // The browser pane's command is only looked up, not registered, so the destructor leaves it
    // alone.
    m_browserPanelId = CommandIdByName(kor, "BrowserPanel");

    QMainWindow* frame = MainWindowOf(kor);
    Create(Text(IDS_FV_TREE_PANEL).c_str(), frame, QSize(300, 400), true, m_paneId, kAlignLeft);
    m_body = new QWidget(this);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new CFileViewToolBar(kor, this);
    m_toolBar->Rebuild();
    m_tree = new CFileViewTreeCtrl(this);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_tree, 1);
    setWidget(m_body);
    // Only now the tree answers selections.
    m_tree->SetKor(kor);
    if (frame)
        frame->addDockWidget(Qt::LeftDockWidgetArea, this);
    hide();
}

CFileView::~CFileView()
{
    UnregisterPaneCommand(m_kor, m_openId);
    UnregisterPaneCommand(m_kor, m_newFolderId);
    UnregisterPaneCommand(m_kor, m_renameId);
    UnregisterPaneCommand(m_kor, m_removeId);
    // An id is released with the same name it was taken with: the pane's own name here, null for
    // the one below.
    if (Ckor_MainApp* app = AppOf(m_kor); app && m_paneId)
        app->ReleaseID(m_paneId, "FileViewPanel");
    if (Ckor_MainApp* app = AppOf(m_kor); app && m_moreId)
        app->ReleaseID(m_moreId, nullptr);
}

void CFileView::AdjustLayout()
{
    // The minimum never exceeds the pane's own size: at 60 by 300 it becomes 60 by 100.
    if (m_body && (width() < 100 || height() < 100))
        m_body->setMinimumSize(std::min(100, width()), std::min(100, height()));
}

// Brings the command in line with a pane that was shown or hidden, then reports the change.
// SwitchCommand leaves a command that already has the wanted state alone, so a change started by
// the command does not run it again.
bool CFileView::OnShowPane(bool show)
{
    FileViewState* state = FindState(m_kor);
    if (!state)
        return false;
    if (show) {
        state->treeShown = 0;
        SwitchCommand(m_kor, FileViewPanelExecute, true, 0);
        Report(m_kor, kReqShown, kTreePaneId);
    } else {
        state->treeShown = 1;
        SwitchCommand(m_kor, FileViewPanelExecute, false, 0);
        Report(m_kor, kReqHidden, kTreePaneId);
    }
    return false;
}

void CFileView::LoadState(QSettings& profile)
{
    const QString saved = profile.value(ProfileSection() + QStringLiteral("/Fileview panel/SettingFilePath")).toString();
    // The tree has its context by now, so a restored selection fills the list and sets the watch
    // like a click.
    m_tree->RestorePath(saved);
}

void CFileView::SaveState()
{
    QSettings profile(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                      QCoreApplication::applicationName());
    // The key must stay the same as the one LoadState reads, or the saved selection is not found
    // again.
    profile.setValue(ProfileSection() + QStringLiteral("/Fileview panel/SettingFilePath"), m_tree->SavedPath());
}

}  // namespace fileview
