#pragma once
// The projections manager: a modal dialog that shows the projections classifier as a tree,
// lets the user pick a coordinate system, build a new one or change the current one in the
// coordinate-system editors, and add, overwrite or delete catalogue entries.
//
// Every tree item owns the record that says what it stands for (TREEITEMINFO and its kinds);
// folders fill on demand when expanded and lose their children when collapsed, so that the
// next expansion shows the catalogue as it is now. The plan-scheme root keeps its children.

#include <QDialog>
#include <QTreeWidgetItem>

#include <memory>
#include <vector>

class CKOR;
class CGeoProjection;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace projections {

struct ManagerState;

// Kinds of tree records.
enum : int {
    TREE_TEMPLATES = 0,
    TREE_DEFINED = 1,
    TREE_PLAN_SCHEMES = 2,
    TREE_MODEL = 3,
    TREE_CATEGORY = 4,
    TREE_PROJECTION = 5,
    TREE_PLAN_SCHEME = 6,
};

struct TREEITEMINFO {
    explicit TREEITEMINFO(int itemKind, int itemModelType = 0)
        : kind(itemKind)
        , modelType(itemModelType)
    {
    }
    TREEITEMINFO(const TREEITEMINFO&) = delete;
    TREEITEMINFO& operator=(const TREEITEMINFO&) = delete;
    virtual ~TREEITEMINFO() = default;
    int kind;
    // The model type of a model or category folder.
    int modelType;
};

struct TREEITEMTEMPLATESINFO : TREEITEMINFO {
    TREEITEMTEMPLATESINFO() : TREEITEMINFO(TREE_TEMPLATES) {}
};
struct TREEITEMDEFINESINFO : TREEITEMINFO {
    TREEITEMDEFINESINFO() : TREEITEMINFO(TREE_DEFINED) {}
};
struct TREEITEMPLANSCHEMESINFO : TREEITEMINFO {
    TREEITEMPLANSCHEMESINFO() : TREEITEMINFO(TREE_PLAN_SCHEMES) {}
};
struct TREEITEMMODELINFO : TREEITEMINFO {
    explicit TREEITEMMODELINFO(int type) : TREEITEMINFO(TREE_MODEL, type) {}
};
struct TREEITEMCATEGORYINFO : TREEITEMINFO {
    explicit TREEITEMCATEGORYINFO(int type) : TREEITEMINFO(TREE_CATEGORY, type) {}
};
// A leaf: kind 5, or 6 when the projection is a plan scheme (model type 4). Owns its clone.
struct TREEITEMPTOJECTIONINFO : TREEITEMINFO {
    explicit TREEITEMPTOJECTIONINFO(CGeoProjection* clone);
    ~TREEITEMPTOJECTIONINFO() override;
    CGeoProjection* projection;
};

// A tree item that owns its record; deleting the item (also through clear ()) deletes it.
class CProjectionTreeItem : public QTreeWidgetItem {
public:
    explicit CProjectionTreeItem(TREEITEMINFO* info) : m_info(info) {}
    TREEITEMINFO* Info() const { return m_info.get(); }

private:
    std::unique_ptr<TREEITEMINFO> m_info;
};

class CManagerProjections : public QDialog {
public:
    // `buffer` is the command's data buffer (may be null); the dialog has no parent window.
    CManagerProjections(CKOR* context, ManagerState* buffer);
    ~CManagerProjections() override;

    // Replaces the current system with a clone of the projection and shows it; a nonzero flag
    // selects the matching tree entry, at once when the tree is built, else when it is.
    void SetCurrentProjection(CGeoProjection* projection, int selectFlag);
    CGeoProjection* GetCurrentProjection() const { return m_current; }
    // The reset menu's entries (32774 this session, 32775 the template) and every other
    // command; true when the command was one of the two.
    bool OnCommand(unsigned int id);
    int exec() override;
    void reject() override;

    // Handlers of the buttons, public for the tests that press them directly.
    void OnClear();
    void OnNewProjection();
    void OnEditCurrent();
    void OnAddToTemplate();
    void OnSaveToTemplate();
    void OnDeleteFromTemplate();
    void OnReset();
    void OnFindSimilar();

    QTreeWidget* Tree() const { return m_tree; }
    QPlainTextEdit* Description() const { return m_text; }
    QPushButton* Button(int id) const;
    QTreeWidgetItem* TemplatesRoot() const { return m_templatesRoot; }
    QTreeWidgetItem* PlanSchemesRoot() const { return m_planRoot; }
    QTreeWidgetItem* DefinedRoot() const { return m_definedRoot; }
    static TREEITEMINFO* InfoOf(QTreeWidgetItem* item);
    // Builds the tree; exec runs it first. Public for the tests that drive the dialog unshown.
    void OnInitDialog();

private:
    void BuildRoots();
    void InsertTemplatesRoot();
    void InsertPlanSchemes();
    void InsertDefinedRoot();
    QTreeWidgetItem* NewItem(QTreeWidgetItem* parent, TREEITEMINFO* info, const QString& text, bool button);
    void SetButton(QTreeWidgetItem* item, bool button);
    void Expand(QTreeWidgetItem* item);
    void CollapseReset(QTreeWidgetItem* item);
    void OnItemExpanded(QTreeWidgetItem* item);
    void OnItemCollapsed(QTreeWidgetItem* item);
    void OnSelectionChanged(QTreeWidgetItem* current);
    void OnDoubleClicked();
    void Fill(QTreeWidgetItem* item);
    void FillModels(QTreeWidgetItem* item);
    void FillCategories(QTreeWidgetItem* item);
    void FillProjections(QTreeWidgetItem* item);
    void FillDefined(QTreeWidgetItem* item);
    void ShowCurrent();
    void UpdateButtons();
    void AddDefined(CGeoProjection* projection);
    void RemoveDefined(CGeoProjection* projection);
    void SelectInTemplates(CGeoProjection* projection);
    void SelectPlanScheme(CGeoProjection* projection);
    void SelectStored(CGeoProjection* projection);
    void Select(QTreeWidgetItem* item);
    // The selected leaf's record when it is a child of the defined root and of kind 5.
    TREEITEMPTOJECTIONINFO* SelectedDefinedLeaf(bool reportOutside);
    CGeoProjection* NewEmptySystem() const;
    void ShowError(const QString& text);
    bool Ask(const QString& caption, const QString& text);

    CKOR* m_context;
    ManagerState* m_buffer;
    CGeoProjection* m_current;
    std::vector<std::unique_ptr<CGeoProjection>> m_defined;
    int m_selectFlag = 0;
    bool m_built = false;
    QTreeWidget* m_tree;
    QPlainTextEdit* m_text;
    QTreeWidgetItem* m_templatesRoot = nullptr;
    QTreeWidgetItem* m_planRoot = nullptr;
    QTreeWidgetItem* m_definedRoot = nullptr;
};

}  // namespace projections
