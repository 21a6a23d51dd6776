#pragma once
// The browser pane ("Проводник"): the contents of the folder selected in the tree, folders
// first, in one four-column model shown as large icons, small icons, a list or details.

#include <QListView>
#include <QStandardItemModel>
#include <QTreeView>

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
class QStackedWidget;

namespace fileview {

class CBrowser;
class FolderTreeItem;

// The rows' order after an insertion: folders before files, rows without item data last, then
// names byte by byte (UTF-8, that is code-point order).
struct BrowserRowKey {
    bool hasData = false;
    bool folder = false;
    QByteArray name;
};
bool BrowserRowLess(const BrowserRowKey& a, const BrowserRowKey& b);

class CBrowserListCtrl : public QWidget {
    Q_OBJECT
public:
    CBrowserListCtrl(CBrowser* pane, CKOR* kor);

    // View styles: 0 large icons, 1 details, 2 small icons, 3 list.
    void SetStyle(int style);
    int Style() const { return m_style; }
    QStandardItemModel* Model() const { return m_model; }
    QAbstractItemView* View() const;
    FolderTreeItem* CurrentTreeItem() const { return m_treeItem; }
    void SetCurrentTreeItem(FolderTreeItem* item) { m_treeItem = item; }
    // The shown folder (the desktop until the tree sets one).
    const ShellItem& Shown() const { return m_shown; }

    void Fill(FolderTreeItem* treeItem, const ShellItem& folder);
    void Clear();
    // The row at the selection mark, -1 when none.
    int SelectedRow() const;
    void SelectRow(int row);
    ShellItem RowItem(int row) const;
    int FindRow(const QString& label) const;

    void OpenRow(int row);
    void GoUp();
    void NewFolder();
    void StartRename();
    void Remove();

    void OnWatch(const std::string& root, const std::vector<WatchMessage>& messages);
    // Whether this widget or one of its views has the focus.
    bool HasListFocus() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QList<QStandardItem*> MakeRow(const ShellItem& item) const;
    void AppendItem(const ShellItem& item);
    void SortRows();
    void SortModelRows(QStandardItemModel* model);
    void AttachModel(QStandardItemModel* model);
    QString CurrentFolderPath();
    void ConsiderRow(int row);
    void OnRenameCommitted(QStandardItem* item);

    CBrowser* m_pane;
    CKOR* m_kor;
    QStandardItemModel* m_model = nullptr;
    QStackedWidget* m_stack;
    QListView* m_list;
    QTreeView* m_details;
    FolderTreeItem* m_treeItem = nullptr;
    ShellItem m_shown;
    int m_style = 0;
    bool m_labelEditing = false;
    bool m_filling = false;
    QString m_editOld;
};

class CBrowserToolBar : public COV_ToolBar {
    Q_OBJECT
public:
    CBrowserToolBar(CKOR* kor, CBrowser* pane);
    int LoadState(QSettings& profile, const QString& group) override;
    void Rebuild();

private:
    CBrowser* m_pane;
};

class CBrowser : public COV_Pane {
    Q_OBJECT
public:
    explicit CBrowser(CKOR* kor);
    ~CBrowser() override;

    CBrowserListCtrl* List() const { return m_list; }
    CKOR* Kor() const { return m_kor; }
    bool OnShowPane(bool show) override;
    // The list's style from the program's profile.
    void LoadState(QSettings& profile);
    void SaveState();

    uint32_t m_paneId = 0, m_viewMenuId = 0, m_moreId = 0;
    uint32_t m_openId = 0, m_upId = 0, m_newFolderId = 0, m_renameId = 0, m_removeId = 0;
    uint32_t m_iconId = 0, m_smallIconId = 0, m_listId = 0, m_detailId = 0;
    uint32_t m_fileViewPanelId = 0;

private:
    CKOR* m_kor;
    CBrowserListCtrl* m_list = nullptr;
    CBrowserToolBar* m_toolBar = nullptr;
};

bool BrowserOpenExecute(CKOR* kor, OV_PARAM* param);
bool BrowserUpExecute(CKOR* kor, OV_PARAM* param);
bool BrowserNewFolderExecute(CKOR* kor, OV_PARAM* param);
bool BrowserRenameExecute(CKOR* kor, OV_PARAM* param);
bool BrowserRemoveExecute(CKOR* kor, OV_PARAM* param);
bool BrowserIconExecute(CKOR* kor, OV_PARAM* param);
bool BrowserSmallIconExecute(CKOR* kor, OV_PARAM* param);
bool BrowserListExecute(CKOR* kor, OV_PARAM* param);
bool BrowserDetailExecute(CKOR* kor, OV_PARAM* param);

}  // namespace fileview
