/*
 * Shows the menu bar as a tree whose leaves are key combinations, and lets the user change them by
 * pressing keys. Opening the dialog loads the frame's shortcuts into the table, backs them up and
 * builds the tree from menu and table. An edit places a line editor over a shortcut item; each key
 * press is checked against the table, but the table changes when the edit ends. Tree and table are
 * separate copies linked by the modifiers and key pair, so each change must reach both. OK applies
 * the table to the frame, while Cancel restores the backup first and then applies it.
 */
#include "shell/HotKeysDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shell/HotKeys.h"
#include "shell/MainMenu.h"
#include "shell/MainWindow.h"
#include "shell/ProgramStrings.h"

namespace {

enum { kNoIcon = 0, kInfoIcon, kErrorIcon, kWarningIcon };

// The program string is decoded as UTF-8, which is what fromStdString expects.
QString DialogText(int id)
{
    return QString::fromStdString(ov::ProgramString(id));
}

}  // namespace

// ---------------------------------------------------------------- editor

CHotKeyEdit::CHotKeyEdit(CHotKeysDialog* dialog, QTreeWidgetItem* item, QWidget* parent)
    : QLineEdit(parent)
    , m_dialog(dialog)
    , m_item(item)
{
    // Typing and pasting cannot alter the text, while setText still can, so the field shows what
    // keyPressEvent puts there.
    setReadOnly(true);
}

bool CHotKeyEdit::event(QEvent* e)
{
    // Tab and every shortcut of the window are keys to capture here.
    if (e->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the combination as an ordinary key press instead
        // of firing a menu action that has the same shortcut.
        e->accept();
        return true;
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Swallowed here because QWidget would otherwise move the focus on Tab, and losing the
        // focus ends the edit.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)
            return true;
    }
    if (e->type() == QEvent::FocusOut && m_dialog && m_dialog->Editor() == this) {
        // Clicking elsewhere ends the edit as Enter does.
        QTimer::singleShot(0, m_dialog, [dialog = m_dialog, self = this] {
            if (dialog->Editor() == self)
                dialog->EndEdit(self);
        });
    }
    return QLineEdit::event(e);
}

void CHotKeyEdit::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_dialog->EndEdit(this);
        return;
    case Qt::Key_Escape:
        // Dropping the captured state makes EndEdit keep the item's old combination, or delete the
        // item if it was newly added and has no key yet.
        m_captured = false;
        m_dialog->EndEdit(this);
        return;
    case Qt::Key_Tab:
    // A modifier pressed alone is not a shortcut; it is read from the event of the key that
    // follows it.
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Shift:
    case Qt::Key_Meta:
        return;
    default:
        break;
    }
    // The flags add up as bits: Ctrl+Shift with a letter gives 2 | 4 = 6.
    uint32_t modifiers = 0;
    if (e->modifiers() & Qt::AltModifier)
        modifiers |= ov::kHotAlt;
    if (e->modifiers() & Qt::ControlModifier)
        modifiers |= ov::kHotCtrl;
    if (e->modifiers() & Qt::ShiftModifier)
        modifiers |= ov::kHotShift;
    const uint32_t key = ov::VirtualKeyFromQt(e->key(), e->modifiers());
    // The combination is kept here until EndEdit; a later accepted press replaces it, so the last
    // one accepted counts.
    if (m_dialog->CaptureKey(this, modifiers, key)) {
        m_captured = true;
        m_modifiers = modifiers;
        m_key = key;
        setText(QString::fromStdString(ov::HotKeyName(modifiers, key)));
    } else {
        clear();
    }
}

// ---------------------------------------------------------------- dialog

CHotKeysDialog::CHotKeysDialog(CMainFrame* frame, CHotKeyTable* table)
    : QDialog(frame)
    , m_frame(frame)
    , m_table(table)
    , m_tree(new QTreeWidget(this))
    , m_icon(new QLabel(this))
    , m_info(new QLabel(this))
{
    setWindowTitle(DialogText(116));
    m_instruction = DialogText(1042);
    m_tree->setObjectName(QStringLiteral("1039"));
    m_tree->setHeaderHidden(true);
    m_icon->setObjectName(QStringLiteral("1043"));
    m_info->setObjectName(QStringLiteral("1042"));
    m_info->setWordWrap(true);
    m_icon->setFixedSize(32, 32);

    auto* buttons = new QVBoxLayout;
    const struct {
        int id;
        const char* text;
    } kButtons[] = {{1, "OK"}, {2, "Отмена"}, {1040, "По умолчанию"}, {1045, "Добавить"}, {1047, "Редактировать"},
                    {1046, "Удалить"}};
    for (const auto& b : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text), this);
        // The number as object name is what Button() searches for, so it must be set before the
        // connections below.
        button->setObjectName(QString::number(b.id));
        // Without this QDialog would make one of the buttons the default, and Enter, which here
        // ends an edit or opens a tree item, could press it.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    connect(Button(1), &QPushButton::clicked, this, &CHotKeysDialog::accept);
    connect(Button(2), &QPushButton::clicked, this, &CHotKeysDialog::reject);
    connect(Button(1040), &QPushButton::clicked, this, &CHotKeysDialog::OnDefaults);
    connect(Button(1045), &QPushButton::clicked, this, &CHotKeysDialog::OnAdd);
    connect(Button(1047), &QPushButton::clicked, this, &CHotKeysDialog::OnEdit);
    connect(Button(1046), &QPushButton::clicked, this, &CHotKeysDialog::OnDelete);

    auto* info = new QHBoxLayout;
    info->addWidget(m_icon, 0, Qt::AlignTop);
    info->addWidget(m_info, 1);
    auto* left = new QVBoxLayout;
    left->addWidget(m_tree, 1);
    left->addLayout(info);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    resize(520, 460);

    // No shortcut fires while the dialog is open: the live table becomes the working list.
    if (m_table) {
        // The order matters: the backup must hold the list just taken from the frame, since Cancel
        // returns to it, and FillTree below reads the same list.
        m_table->TakeFromFrame(1);
        m_table->Backup();
    }
    FillTree();
    SetInfo(m_instruction, kInfoIcon);
}

CHotKeysDialog::~CHotKeysDialog() = default;

QPushButton* CHotKeysDialog::Button(int id) const
{
    return findChild<QPushButton*>(QString::number(id));
}

void CHotKeysDialog::SetInfo(const QString& text, int icon)
{
    m_info->setText(text);
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
    if (icon == kErrorIcon)
        pixmap = QStyle::SP_MessageBoxCritical;
    else if (icon == kWarningIcon)
        pixmap = QStyle::SP_MessageBoxWarning;
    m_icon->setPixmap(icon == kNoIcon ? QPixmap() : style()->standardIcon(pixmap).pixmap(32, 32));
}

void CHotKeysDialog::EnableButtons(bool on)
{
    for (int id : {1045, 1047, 1046})
        Button(id)->setEnabled(on);
}

void CHotKeysDialog::FillTree()
{
    m_tree->clear();
    if (!m_frame)
        return;
    // Every entry is listed, those of menus not opened yet too.
    if (CMainMenu* menu = m_frame->GetMenu())
        menu->FillAll();
    FillMenu(nullptr, m_frame->menuBar()->actions());
}

void CHotKeysDialog::FillMenu(QTreeWidgetItem* parent, const QList<QAction*>& actions)
{
    const QString panes = DialogText(106);
    for (QAction* action : actions) {
        QString text = action->text().left(255);
        text.remove(QLatin1Char('&'));
        if (text.isEmpty() || action->isSeparator())
            continue;
        // A submenu gets a value outside all the id ranges tested below, so it can be left out by
        // its title alone.
        const uint32_t id = action->menu() ? 0xFFFFFFFFu : action->data().toUInt();
        // The recent files, the panes' list, the standard toolbar and the system's own range.
        if ((id >= 57616 && id <= 57631) || (action->menu() && text == panes) || id == 59392
            || (id >= 65280 && id <= 65535))
            continue;
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        item->setText(0, text);
        item->setData(0, kKindRole, 0);
        item->setData(0, kIdRole, action->menu() ? -1 : static_cast<qlonglong>(id));
        if (action->menu()) {
            FillMenu(item, action->menu()->actions());
            continue;
        }
        bool any = false;
        // A command may have several shortcuts, so the search goes on after each index found.
        // Without a table the index starts at -1 and the loop body never runs.
        for (int i = m_table ? m_table->FindById(id) : -1; i >= 0; i = m_table->FindNextById(id, i)) {
            const OV_HOT_KEY* h = m_table->Get(i);
            AddShortcutItem(item, id, h->modifiers, h->key);
            any = true;
        }
        if (any)
            item->setExpanded(true);
    }
}

QTreeWidgetItem* CHotKeysDialog::AddShortcutItem(QTreeWidgetItem* command, uint32_t id, uint32_t modifiers,
                                                 uint32_t key)
{
    auto* item = new QTreeWidgetItem(command);
    // Key 0 marks a shortcut just added and not yet pressed; it has a blank label and no entry in
    // the table.
    item->setText(0, key ? QString::fromStdString(ov::HotKeyName(modifiers, key)) : QString());
    item->setData(0, kKindRole, 1);
    item->setData(0, kIdRole, static_cast<qlonglong>(id));
    item->setData(0, kModifiersRole, modifiers);
    item->setData(0, kKeyRole, key);
    return item;
}

QTreeWidgetItem* CHotKeysDialog::FindShortcutItem(uint32_t modifiers, uint32_t key, QTreeWidgetItem* except) const
{
    // Walks the whole tree, because a combination may belong to a command in another menu. The
    // item passed as except is skipped so that an edited shortcut does not conflict with itself.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        if (item != except && item->data(0, kKindRole).toInt() == 1
            && item->data(0, kModifiersRole).toUInt() == modifiers && item->data(0, kKeyRole).toUInt() == key)
            return item;
    }
    return nullptr;
}

QString CHotKeysDialog::MenuPath(QTreeWidgetItem* item)
{
    // Parents are put in front while climbing, so an item "Open" under "File" gives "File > Open".
    // A null item gives an empty string.
    QStringList parts;
    for (; item; item = item->parent())
        parts.prepend(item->text(0));
    return parts.join(QStringLiteral(" > "));
}

void CHotKeysDialog::OnAdd()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    // With a shortcut selected, the new one goes to the same command, beside it.
    if (item && item->data(0, kKindRole).toInt() == 1)
        item = item->parent();
    // Submenus carry id -1 and take no shortcuts.
    if (!item || item->data(0, kKindRole).toInt() != 0 || item->data(0, kIdRole).toLongLong() < 0)
        return;
    for (int i = 0; i < item->childCount(); ++i)
        if (item->child(i)->data(0, kKindRole).toInt() == 0)
            return;
    // The item exists in the tree alone for now; EndEdit adds it to the table once a key is
    // captured, or deletes it.
    QTreeWidgetItem* shortcut = AddShortcutItem(item, static_cast<uint32_t>(item->data(0, kIdRole).toLongLong()), 0, 0);
    item->setExpanded(true);
    m_tree->setCurrentItem(shortcut);
    m_tree->scrollToItem(shortcut);
    StartEdit(shortcut);
}

void CHotKeysDialog::OnEdit()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item || item->data(0, kKindRole).toInt() != 1)
        return;
    m_tree->scrollToItem(item);
    StartEdit(item);
}

void CHotKeysDialog::StartEdit(QTreeWidgetItem* item)
{
    // Menu items are not edited; one edit at a time.
    if (!item || item->data(0, kKindRole).toInt() != 1 || m_editor)
        return;
    SetInfo(QString(), kNoIcon);
    // Set before the focus moves, because the editor's focus handling and EndEdit both recognise
    // the current edit by this pointer.
    m_editor = new CHotKeyEdit(this, item, m_tree);
    m_editor->setText(item->text(0));
    m_tree->setItemWidget(item, 0, m_editor);
    m_editor->setFocus();
    EnableButtons(false);
}

bool CHotKeysDialog::CaptureKey(CHotKeyEdit* edit, uint32_t modifiers, uint32_t key)
{
    if (!ov::IsShortcutKey(key)) {
        SetInfo(DialogText(421), kErrorIcon);
        return false;
    }
    // The table tells whether the combination is taken, the tree under which command. The same
    // command's other shortcut is refused as a duplicate; another command's is accepted with a
    // warning, as EndEdit will move it. Pressing the edited item's own combination finds no other
    // item and passes without a message.
    if (m_table && m_table->FindByKey(modifiers, key) >= 0) {
        QTreeWidgetItem* shown = FindShortcutItem(modifiers, key, edit->Item());
        if (shown && shown->parent() == edit->Item()->parent()) {
            SetInfo(DialogText(423) + QLatin1Char(' ') + MenuPath(shown->parent()) + QLatin1Char('!'), kErrorIcon);
            return false;
        }
        if (shown) {
            SetInfo(DialogText(422) + QLatin1Char(' ') + MenuPath(shown->parent()) + QLatin1Char('!'), kWarningIcon);
            return true;
        }
    }
    SetInfo(QString(), kNoIcon);
    return true;
}

void CHotKeysDialog::EndEdit(CHotKeyEdit* edit)
{
    if (!edit || edit != m_editor)
        return;
    // Cleared first, so that the focus loss caused by removing the editor, or a delayed call, does
    // not end the same edit twice.
    m_editor = nullptr;
    QTreeWidgetItem* item = edit->Item();
    const uint32_t oldModifiers = item->data(0, kModifiersRole).toUInt();
    const uint32_t oldKey = item->data(0, kKeyRole).toUInt();
    const uint32_t id = static_cast<uint32_t>(item->data(0, kIdRole).toLongLong());
    // The result is copied out of the editor before the tree lets go of it.
    const bool captured = edit->Captured();
    const uint32_t modifiers = edit->Modifiers();
    const uint32_t key = edit->Key();
    m_tree->removeItemWidget(item, 0);
    // Example: command A changes Ctrl+K to Ctrl+L, which B holds. The Ctrl+K entry is removed, the
    // Ctrl+L entry gets A's id, B's item leaves the tree and A's item takes the new label. Each
    // combination thus keeps a single owner.
    if (captured && (modifiers != oldModifiers || key != oldKey) && m_table) {
        if (oldKey) {
            const int old = m_table->FindByKey(oldModifiers, oldKey);
            if (old >= 0)
                m_table->Remove(old);
        }
        // Looked up after the removal above, which can shift the indexes.
        const int taken = m_table->FindByKey(modifiers, key);
        if (taken >= 0)
            m_table->Get(taken)->id = id;   // the key moves to this command
        else
            m_table->Add(id, modifiers, key);
        if (QTreeWidgetItem* shown = FindShortcutItem(modifiers, key, item))
            delete shown;
        item->setData(0, kModifiersRole, modifiers);
        item->setData(0, kKeyRole, key);
        item->setText(0, QString::fromStdString(ov::HotKeyName(modifiers, key)));
    } else if (!captured && oldKey == 0) {
        delete item;
    }
    EnableButtons(true);
    SetInfo(QString(), kNoIcon);
    m_tree->setFocus();
}

void CHotKeysDialog::OnDelete()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item || item->data(0, kKindRole).toInt() != 1)
        return;
    const int yes = m_question ? m_question(DialogText(424))
                               : QMessageBox::question(this, windowTitle(), DialogText(424), QMessageBox::Yes | QMessageBox::No)
                                     == QMessageBox::Yes;
    if (!yes)
        return;
    if (m_table) {
        // Tree items store no table index, so the entry is found by its combination.
        const int index = m_table->FindByKey(item->data(0, kModifiersRole).toUInt(), item->data(0, kKeyRole).toUInt());
        if (index >= 0)
            m_table->Remove(index);
    }
    delete item;
}

void CHotKeysDialog::OnDefaults()
{
    if (m_table)
        m_table->SetDefaults(0);
    // Items do not follow the table by themselves, so the whole tree is built anew.
    FillTree();
}

void CHotKeysDialog::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        QTreeWidgetItem* item = m_tree->currentItem();
        // Enter opens or closes an item with children and edits a shortcut; the return keeps it
        // from QDialog's own handling.
        if (m_tree->hasFocus() && item) {
            if (item->childCount() > 0)
                item->setExpanded(!item->isExpanded());
            else if (item->data(0, kKindRole).toInt() == 1)
                OnEdit();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

void CHotKeysDialog::accept()
{
    // An edit still open is finished first, so that its captured key is in the table when the
    // frame receives it.
    if (m_editor)
        EndEdit(m_editor);
    if (m_table)
        m_table->ApplyToFrame();
    QDialog::accept();
}

void CHotKeysDialog::reject()
{
    // Must come before Restore: ended later, the edit would write its captured key into the
    // restored list.
    if (m_editor)
        EndEdit(m_editor);
    if (m_table) {
        m_table->Restore();
        // Needed on Cancel too, since the frame has had no shortcuts since the dialog opened.
        m_table->ApplyToFrame();
    }
    QDialog::reject();
}
