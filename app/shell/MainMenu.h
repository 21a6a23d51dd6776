#pragma once
// The program's menu bar: menu 128 (Файл, Редактировать, Окно, Справочная информация) with the
// texts and prompts of its entries, and the commands of the function registry put in at their
// menu paths, new top-level menus going before the last two. Choosing an entry routes its
// command id through the main frame; each menu asks the routing for its entries' states before
// it opens.

#include <QObject>

#include <string>
#include <vector>

class CFunctionsList;
class CMainFrame;
class QAction;
class QMenu;
class QMenuBar;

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

    // Builds the bar from menu 128 and the registry's menu paths (the registry may be null).
    // Returns 0.
    int LoadDefaultMenu(QMenuBar* bar, CFunctionsList* functions);
    // The entry of a command id; null when the bar has none.
    QAction* FindAction(unsigned int id) const;
    // Refreshes the enabled and check states of the entries of one menu.
    void UpdateMenu(QMenu* menu);
    // The index among a menu's sub-menus whose text is exactly `name`, or -1.
    static int FindSubMenu(QMenu* menu, const QString& name);

private:
    QAction* AddCommand(QMenu* menu, unsigned int id, const QString& text, const QString& prompt);
    void AddFunctionCommands(QMenuBar* bar, CFunctionsList* functions);
    void Watch(QMenu* menu);

    CMainFrame* m_frame;
    std::vector<QAction*> m_actions;
};
