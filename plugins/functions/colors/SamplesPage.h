#pragma once
// The swatch page: the swatch grid over the current set, the page's menu (tile size, view,
// load, save, reset and the folder files) and the two small dialogs it asks with.

#include <QDialog>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "SamplesManager.h"

class CKOR;
class CColorSamplesSheet;
class CWndSamples;
class QLineEdit;
class QMenu;
class QSpinBox;

// "Заменить текущий цветовой набор выбранным из файла?": 1 replace, 3 add, 2 cancel.
class CAskLoad : public QDialog {
public:
    explicit CAskLoad(QWidget* parent);
};

// The set's name, description and colours per page (1..7).
class CDlgDescription : public QDialog {
public:
    CDlgDescription(QWidget* parent, const std::string& name, const std::string& description, int perPage);
    std::string Name() const;
    std::string Description() const;
    int PerPage() const;
    QSpinBox* PerPageBox() const { return m_perPage; }

private:
    QLineEdit* m_name;
    QLineEdit* m_description;
    QSpinBox* m_perPage;
};

class CSamplesPage : public QWidget {
public:
    // Menu item kinds; a folder file i is kFolderFile + i.
    enum : int {
        kSmall = 1001,
        kMedium = 1002,
        kLarge = 1003,
        kTiles = 1004,
        kList = 1005,
        kLoad = 1011,
        kSave = 1012,
        kReset = 1013,
        kFolderFile = 10000,
    };

    explicit CSamplesPage(CColorSamplesSheet* sheet);
    ~CSamplesPage() override;

    // The manager starts and loads the current set; the grid is given it.
    void Start(CKOR* context, CColorSamplesSheet* sheet);
    void Activated();
    void Deactivated();
    void ShowMenu(QPoint at);
    // The menu, built anew: the previous ids given back, fresh ones taken.
    std::unique_ptr<QMenu> BuildMenu();
    bool OnCommand(unsigned int id);
    // Runs a menu item by its kind.
    void RunItem(int kind);
    void RedrawGrid();

    CSamplesManager& Manager() { return m_manager; }
    CWndSamples* Grid() const { return m_grid; }
    bool WasShown() const { return m_shown; }
    // The command id each item kind had when the menu was last built.
    const std::map<int, unsigned int>& MenuIds() const { return m_ids; }

    // The display name of a folder file: after the last separator, up to the last ".".
    static std::string FolderFileName(const std::string& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LoadCommand();
    void SaveCommand();
    void FolderFileCommand(int index);
    void ReleaseIds();

    CKOR* m_context = nullptr;
    CColorSamplesSheet* m_sheet;
    CSamplesManager m_manager;
    CWndSamples* m_grid = nullptr;
    QRect m_rect;
    bool m_shown = false;
    std::map<int, unsigned int> m_ids;
};
