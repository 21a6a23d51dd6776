#pragma once
// The folder tree pane ("Обозреватель файлов"): the shell namespace as a tree rooted at the
// desktop, folders first, then files, children filled when an item expands.

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cstdint>
#include <string>
#include <vector>

#include "ShellItem.h"
#include "WatchEvents.h"
#include "controls/Pane.h"
#include "controls/ToolBar.h"

class CKOR;
struct OV_PARAM;
class QSettings;

namespace fileview {

// The item data of a tree item: its shell item (a child of a file-system folder follows its
// parent's path, so a renamed folder's children stay right).
class FolderTreeItem : public QTreeWidgetItem {
public:
    explicit FolderTreeItem(const ShellItem& item);
    // The item's shell item now.
    ShellItem Shell() const;
    QString Path() const { return Shell().Path(); }
    bool ChildrenFlag() const;
    void SetChildrenFlag(bool on);
    FolderTreeItem* ParentItem() const { return static_cast<FolderTreeItem*>(QTreeWidgetItem::parent()); }

private:
    ShellItem m_item;
};

class CFileView;

class CFileViewTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CFileViewTreeCtrl(CFileView* pane);

    void SetKor(CKOR* kor) { m_kor = kor; }
    FolderTreeItem* Root() const;
    FolderTreeItem* Selected() const;
    FolderTreeItem* Watched() const { return m_watched; }
    bool LabelEditing() const { return m_labelEditing; }

    // Fills an item's children once (folders, then files).
    void FillChildren(FolderTreeItem* item);
    // The path of a folder item; empty when it has none.
    static QString FolderPath(FolderTreeItem* item);
    // The selected path and whether the selected item is a folder; false without a selection.
    bool SelectedPath(QString* path, bool* folder) const;
    FolderTreeItem* ChildByText(FolderTreeItem* parent, const QString& text) const;
    FolderTreeItem* ChildByItem(FolderTreeItem* parent, const ShellItem& item);

    void Open();
    void NewFolder();
    void StartRename();
    void Remove();
    // The tree's path of display texts, each followed by a backslash, without the root.
    QString SavedPath() const;
    void RestorePath(const QString& saved);

    // The watch messages of one read.
    void OnWatch(const std::string& root, const std::vector<WatchMessage>& messages);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void OnSelectionChanged();
    void ConsiderSelected(bool fillList);
    void OnExpanding(QTreeWidgetItem* item);
    void OnCollapsed(QTreeWidgetItem* item);
    void OnCommitRename(QTreeWidgetItem* item, const QString& text);
    FolderTreeItem* Walk(FolderTreeItem* base, const QStringList& parts, int count) const;
    void WatchAdded(FolderTreeItem* base, const QString& name);
    void WatchRemoved(FolderTreeItem* base, const QString& name);
    void WatchRenamed(FolderTreeItem* base, const QString& oldName, const QString& newName);
    void RefillExpanded(FolderTreeItem* item);

    CFileView* m_pane;
    CKOR* m_kor = nullptr;
    FolderTreeItem* m_watched = nullptr;
    bool m_labelEditing = false;
    bool m_committing = false;
    QString m_editOld;
};

class CFileViewToolBar : public COV_ToolBar {
    Q_OBJECT
public:
    CFileViewToolBar(CKOR* kor, CFileView* pane);
    int LoadState(QSettings& profile, const QString& group) override;
    void Rebuild();

private:
    CFileView* m_pane;
};

class CFileView : public COV_Pane {
    Q_OBJECT
public:
    explicit CFileView(CKOR* kor);
    ~CFileView() override;

    CFileViewTreeCtrl* Tree() const { return m_tree; }
    CKOR* Kor() const { return m_kor; }
    bool OnShowPane(bool show) override;
    // The selected folder from the program's profile.
    void LoadState(QSettings& profile);
    void SaveState();

    uint32_t m_paneId = 0;
    uint32_t m_openId = 0, m_renameId = 0, m_removeId = 0, m_newFolderId = 0;
    uint32_t m_browserPanelId = 0;
    uint32_t m_moreId = 0;

protected:
    void AdjustLayout() override;

private:
    CKOR* m_kor;
    CFileViewTreeCtrl* m_tree = nullptr;
    CFileViewToolBar* m_toolBar = nullptr;
    QWidget* m_body = nullptr;
};

// The command callbacks of the tree pane.
bool FileViewPanelOpenExecute(CKOR* kor, OV_PARAM* param);
bool FileViewPanelNewFolderExecute(CKOR* kor, OV_PARAM* param);
bool FileViewPanelRenameExecute(CKOR* kor, OV_PARAM* param);
bool FileViewPanelRemoveExecute(CKOR* kor, OV_PARAM* param);

// The answers to an item's deletion: asks, then moves it to the trash; false when refused or
// failed (an error box then).
bool ConfirmAndTrash(QWidget* owner, const QString& path);
// Renames inside a folder, with an error box when the shell would refuse.
void RenameWithMessage(QWidget* owner, const QString& folder, const QString& oldName, const QString& newName);
// New folder in a folder, with the message box when the folder does not exist.
void NewFolderWithMessage(QWidget* owner, const QString& folder);
// The context menu with its one default entry "Открыть" for a path.
void ShowOpenMenu(CKOR* kor, QWidget* owner, const ShellItem& item, const QPoint& global);

}  // namespace fileview
