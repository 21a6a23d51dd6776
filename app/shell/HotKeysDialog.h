#pragma once
// The dialog "Клавиатурные сокращения": the whole menu as a tree with each command's shortcuts
// beneath it; the user adds, changes, deletes or resets shortcuts by pressing the keys
// themselves. While it is open the frame has no shortcuts; OK makes the edited list live,
// Cancel the list it found.

#include <QDialog>
#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <string>

class CHotKeyTable;
class CMainFrame;
class CHotKeysDialog;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The label editor of a shortcut item: it takes the keys pressed instead of text.
class CHotKeyEdit : public QLineEdit {
public:
    CHotKeyEdit(CHotKeysDialog* dialog, QTreeWidgetItem* item, QWidget* parent);

    QTreeWidgetItem* Item() const { return m_item; }
    bool Captured() const { return m_captured; }
    uint32_t Modifiers() const { return m_modifiers; }
    uint32_t Key() const { return m_key; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;

private:
    CHotKeysDialog* m_dialog;
    QTreeWidgetItem* m_item;
    bool m_captured = false;
    uint32_t m_modifiers = 0;
    uint32_t m_key = 0;
};

class CHotKeysDialog : public QDialog {
public:
    // Item data roles: kind (0 menu item, 1 shortcut), command id, modifiers, key.
    enum { kKindRole = 0x0100 + 1, kIdRole, kModifiersRole, kKeyRole };

    CHotKeysDialog(CMainFrame* frame, CHotKeyTable* table);
    ~CHotKeysDialog() override;

    QTreeWidget* Tree() const { return m_tree; }
    QLabel* Info() const { return m_info; }
    // The buttons by their control ids (1 OK, 2 Cancel, 1040, 1045, 1046, 1047).
    QPushButton* Button(int id) const;
    // The delete question (1 yes); a message box by default.
    void SetQuestion(std::function<int(const QString&)> question) { m_question = std::move(question); }

    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnDefaults();
    void accept() override;
    void reject() override;

    // The editor's side: the key pressed (false when refused) and the end of an edit.
    bool CaptureKey(CHotKeyEdit* edit, uint32_t modifiers, uint32_t key);
    void EndEdit(CHotKeyEdit* edit);
    // The text the tree shows of a command: the path of its item from the top, joined by " > ".
    static QString MenuPath(QTreeWidgetItem* item);
    // The editor while a shortcut is edited.
    CHotKeyEdit* Editor() const { return m_editor; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FillTree();
    void FillMenu(QTreeWidgetItem* parent, const QList<QAction*>& actions);
    QTreeWidgetItem* AddShortcutItem(QTreeWidgetItem* command, uint32_t id, uint32_t modifiers, uint32_t key);
    QTreeWidgetItem* FindShortcutItem(uint32_t modifiers, uint32_t key, QTreeWidgetItem* except) const;
    void StartEdit(QTreeWidgetItem* item);
    void SetInfo(const QString& text, int icon);
    void EnableButtons(bool on);

    CMainFrame* m_frame;
    CHotKeyTable* m_table;
    QTreeWidget* m_tree;
    QLabel* m_icon;
    QLabel* m_info;
    QString m_instruction;
    CHotKeyEdit* m_editor = nullptr;
    std::function<int(const QString&)> m_question;
};
