#pragma once
// The program's menu bar: menu 128 (Файл, Редактировать, Окно, Справочная информация) with the
// texts and prompts of its entries, and the commands of the function registry put in at their
// menu paths, new top-level menus going before the last two. Choosing an entry routes its
// command id through the main frame; each menu asks the routing for its entries' states before
// it opens, and then tells the functions (2001060) so that a command may add entries to it.
//
// The bar is kept as a tree of buttons (text, command id, the command's key) from which the
// Qt menus are made. The bar's own popups get their entries (and their sub-menus') when they
// first open, not at every start: most of the program's few hundred entries are never looked
// at in a session. Whatever walks the entries without opening the menus fills them first. A saved bar is stored as nested lists by command key; loading it drops the
// items of commands that are gone (and popups left empty) and adds the commands of the default
// menu that it lacks, so adding or removing a plug-in needs no reset of the menus.

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CFunctionsList;
class CMainFrame;
class QAction;
class QMenu;
class QMenuBar;
class QSettings;

// A button of the bar: a command (id > 0), a separator (id 0, no text), a popup (id -1), or an
// item whose command is gone (id 0 with a text). The key names a registered command.
struct CMainMenuButton {
    QString text;
    int64_t id = 0;
    std::string key;
    std::vector<CMainMenuButton> children;

    bool IsPopup() const { return id == -1; }
    // Whether the button is in this subtree.
    bool HasCommand(int64_t commandId) const;
};

class CMainMenu : public QObject {
public:
    // One entry of menu 128: a command (id, text, prompt), a separator (id 0, no text), a
    // sub-menu (id -1: text opens it, `depth` goes one down) or its end (id -2).
    struct Item {
        int id;
        const char* text;
        const char* prompt;
    };
    // The entries of menu 128 in order.
    static const std::vector<Item>& Menu128();
    // The text of a command of menu 128 with every ampersand removed; empty when it has none.
    static std::string CommandText(unsigned int id);

    explicit CMainMenu(CMainFrame* frame);
    ~CMainMenu() override;

    // Builds the bar from menu 128 and the registry's menu paths (the registry may be null),
    // with the pictures of the standard commands and of the commands that have one. Returns 0,
    // or -1 without a bar.
    int LoadDefaultMenu(QMenuBar* bar, CFunctionsList* functions);
    // The saved bar under `group` ("MenuBar"), reconciled with the default menu; 0 when none
    // was saved or it cannot be read (the default menu stays).
    int LoadState(QSettings& profile, const QString& group);
    void SaveState(QSettings& profile, const QString& group) const;
    // The bar's buttons and the default menu's.
    const std::vector<CMainMenuButton>& Buttons() const { return m_buttons; }
    const std::vector<CMainMenuButton>& DefaultButtons() const { return m_default; }
    // Adds a command at a path of the bar's buttons ("Head\Rest…"); a new top-level button
    // goes before the last two.
    static void AddByPath(std::vector<CMainMenuButton>& top, const QString& path, int64_t id);
    // Takes out the removable buttons: items of gone commands and popups left empty.
    static void Prune(std::vector<CMainMenuButton>& buttons);
    // Makes the Qt menus from the buttons.
    void Rebuild();
    // The function list is going.
    void ForgetFunctions() { m_functions = nullptr; }
    // The bar's Qt widget.
    QMenuBar* Bar() const { return m_bar; }
    // The entry of a command id, the first in the menus' order; null when the bar has none.
    QAction* FindAction(unsigned int id);
    // Gives every popup of the bar that has not opened yet its entries.
    void FillAll();
    // Refreshes the enabled and check states of the entries of one menu.
    void UpdateMenu(QMenu* menu);
    // The index among a menu's sub-menus whose text is exactly `name`, or -1.
    static int FindSubMenu(QMenu* menu, const QString& name);

    // Before a popup opens: entries that commands added the last time go, the states are
    // refreshed, and 2001060 goes to the functions with the menu.
    void OnAboutToShow(QMenu* menu);

private:
    QAction* AddCommand(QWidget* menu, unsigned int id, const QString& text, const QString& prompt);
    void AddFunctionCommands(std::vector<CMainMenuButton>& top, CFunctionsList* functions);
    void AddImages(CFunctionsList* functions);
    void Watch(QMenu* menu);
    void Fill(QWidget* menu, const std::vector<CMainMenuButton>& buttons, bool topLevel);
    // The popup's entries when it is one of the bar's that has not opened yet.
    void FillUnopened(QMenu* menu);
    QString Prompt(unsigned int id) const;

    CMainFrame* m_frame;
    QMenuBar* m_bar = nullptr;
    CFunctionsList* m_functions = nullptr;
    std::vector<CMainMenuButton> m_buttons;
    std::vector<CMainMenuButton> m_default;
    std::set<QAction*> m_own;
    // The bar's popups without their entries yet, with their place in m_buttons.
    std::map<QMenu*, size_t> m_unopened;
};
