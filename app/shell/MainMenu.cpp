/*
 * Builds the main menu bar from a tree of buttons, shows it as Qt menus and sends chosen commands
 * to the main frame. LoadDefaultMenu has to come first: it makes the tree from a fixed table and
 * the function list, and keeps a copy. LoadState may then put a saved tree in its place, completed
 * from that copy. Either way Rebuild makes the widgets; the bar's popups stay empty until they
 * open or FindAction needs them. A set of own actions tells the entries made here from those that
 * commands add to a popup.
 */
#include "shell/MainMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

#include <dlfcn.h>
#include <link.h>

#include <functional>

#include "context/CmdUI.h"
#include "context/MainApp.h"
#include "controls/CommandImages.h"
#include "registry/FunctionsList.h"
#include "shell/MainWindow.h"
#include "shell/ProgramStrings.h"

namespace {

// These ids in the menu table are not commands. kPopup opens a level and also marks popups in the
// button trees; kEnd closes a level and does not get into a tree. In a tree, 0 is a separator when
// the text is empty; with a text it is a command that could not be resolved.
constexpr int kSeparator = 0;
constexpr int kPopup = -1;
constexpr int kEnd = -2;
constexpr uint32_t kMenuPopupMessage = 2001060;

// The pictures of the framework's standard commands (command id, picture of the program).
constexpr struct {
    unsigned int id;
    unsigned int bitmap;
} kStandardImages[] = {
    {57600, 183}, {57601, 186}, {57603, 188}, {57643, 189}, {57644, 191}, {57635, 192},
    {57634, 193}, {57637, 194}, {57607, 195}, {57664, 196}, {57669, 197}, {112, 198},
};

// The resources of the plug-in a command came from: the module registered under the plug-in's
// file name without its extension.
ov::ResourceModule* ModuleResources(void* handle)
{
    if (!handle)
        return nullptr;
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return nullptr;
    // For example "/opt/app/libshapes.7.so" becomes "libshapes.7.so" and then "libshapes": the cut
    // is at the first dot, not the last. A name without a slash or a dot stays whole.
    std::string name = map->l_name;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return ov::FindResourceModule(name);
}

QVariantList SaveButtons(const std::vector<CMainMenuButton>& buttons)
{
    QVariantList list;
    // Four fields in a fixed order, which ReadButtons expects: text, key, id as decimal text, and
    // the children as a nested list of the same shape.
    for (const CMainMenuButton& b : buttons)
        list.push_back(QVariantList{b.text, QString::fromStdString(b.key), QString::number(b.id),
                                    SaveButtons(b.children)});
    return list;
}

// A saved button list; false when an entry is not as written.
bool ReadButtons(const QVariant& value, std::vector<CMainMenuButton>& out, int depth)
{
    // The top list has depth 0, so 17 levels are accepted; a deeper value is refused, which bounds
    // the recursion on a damaged profile. On false, out may hold the entries read so far, and the
    // caller has to drop it.
    if (depth > 16 || value.typeId() != QMetaType::QVariantList)
        return false;
    for (const QVariant& entry : value.toList()) {
        const QVariantList fields = entry.toList();
        if (entry.typeId() != QMetaType::QVariantList || fields.size() != 4)
            return false;
        CMainMenuButton b;
        b.text = fields[0].toString();
        b.key = fields[1].toString().toStdString();
        bool ok = false;
        b.id = fields[2].toString().toLongLong(&ok);
        // The limits fit the later use: -1 is a popup, and command ids are cast to a 32-bit
        // unsigned int. An id of "-2" or "4294967296" makes the whole list invalid.
        if (!ok || b.id < -1 || b.id > 0xFFFFFFFFll)
            return false;
        if (fields[3].isValid() && !fields[3].toList().isEmpty() && !ReadButtons(fields[3], b.children, depth + 1))
            return false;
        out.push_back(std::move(b));
    }
    return true;
}


QString StripAmpersands(const char* text)
{
    QString s = QString::fromUtf8(text);
    s.remove(QLatin1Char('&'));
    return s;
}

}  // namespace

const std::vector<CMainMenu::Item>& CMainMenu::Menu128()
{
    // Made once, on the first call. Each kPopup needs its kEnd, since LoadDefaultMenu follows them
    // with a stack. The order at the top counts too: new menus are put in before the last two, so
    // a popup added at the end of the table would shift that place.
    static const std::vector<Item> items = {
        {kPopup, "Файл", nullptr},
        {0xE100, "Новый", "Новый документ"},
        {0xE101, "Открыть...", "Открыть файл"},
        {114, "Открыть как...", "Открыть файл как..."},
        {0xE102, "Закрыть", "Закрыть файл"},
        {0xE103, "Сохранить", "Сохранить файл"},
        {0xE104, "Сохранить Как...", "Сохранить файл как..."},
        {kSeparator, nullptr, nullptr},
        {kPopup, "Импортировать", nullptr},
        {kSeparator, nullptr, nullptr},
        {kEnd, nullptr, nullptr},
        {kSeparator, nullptr, nullptr},
        {0xE107, "Печать...", "Печать документа"},
        {110, "Предварительный просмотр...", "Предварительный просмотр печати"},
        {0xE106, "Параметры печати...", "Параметры печати"},
        {kSeparator, nullptr, nullptr},
        {602, "Установить стандартные настройки", "Установить стандартные настройки"},
        {kSeparator, nullptr, nullptr},
        {0xE110, "Файлы...", "Открыть этот файл"},
        {kSeparator, nullptr, nullptr},
        {0xE141, "Выход", "Выход из программы"},
        {kEnd, nullptr, nullptr},
        {kPopup, "Редактировать", nullptr},
        {0xE12B, "Отменить &действие", "Отменить действие"},
        {0xE12C, "Верну&ть ранее отмененное действие", "Вернуть ранее отмененное действие"},
        {kSeparator, nullptr, nullptr},
        {0xE123, "Вы&резать", "Вырезать в буфер обмена"},
        {0xE122, "&Копировать", "Копировать в буфер обмена"},
        {112, "Копировать в &cтандартный буфер", "Копировать в cтандартный буфер"},
        {0xE125, "&Вставить", "Вставить из буфера обмена"},
        {kSeparator, nullptr, nullptr},
        {115, "Клавиатурные сокращения", "Клавиатурные сокращения"},
        {kEnd, nullptr, nullptr},
        {kPopup, "Окно", nullptr},
        {0xE130, "&Новое окно", "Новое окно"},
        {0xE132, "&Каскад", "Каскад"},
        {0xE134, "Черепица &вертикальная", ""},
        {0xE133, "&Черепица горизонтальная", "Черепица"},
        {0xE131, "&Упорядочить", "Упорядочить окна"},
        {113, "Закрыть все документы", "Закрыть все документы"},
        {kSeparator, nullptr, nullptr},
        {32819, "Отображать закладками", "Отображать окна закладками"},
        {kSeparator, nullptr, nullptr},
        {kPopup, "Инструменты", nullptr},
        {0xE800, "Главная панель", "Показать или спрятать главную панель инструментов"},
        {kEnd, nullptr, nullptr},
        {kPopup, "Панели", nullptr},
        {kSeparator, nullptr, nullptr},
        {kEnd, nullptr, nullptr},
        {0xE801, "&Панель статуса", "Панель статуса"},
        {kPopup, "&Стиль", nullptr},
        {210, "Windows &2000", ""},
        {211, "Office &XP", ""},
        {212, "&Windows XP", ""},
        {213, "Office 200&3", ""},
        {214, "Visual Studio 200&5", ""},
        {215, "Visual Studio 200&8", ""},
        {216, "Windows 7", ""},
        {kPopup, "Office 200&7", nullptr},
        {217, "&Blue Style", ""},
        {218, "B&lack Style", ""},
        {219, "&Silver Style", ""},
        {220, "&Aqua Style", ""},
        {kEnd, nullptr, nullptr},
        {kEnd, nullptr, nullptr},
        {kEnd, nullptr, nullptr},
        {kPopup, "Справочная информация", nullptr},
        {0xE143, "&Статьи справки", "Статьи справки"},
        {kSeparator, nullptr, nullptr},
        {0xE140, "&О программе...", "Информация о программе"},
        {kEnd, nullptr, nullptr},
    };
    return items;
}

std::string CMainMenu::CommandText(unsigned int id)
{
    for (const Item& item : Menu128())
        if (item.id > 0 && static_cast<unsigned int>(item.id) == id)
            return StripAmpersands(item.text).toStdString();
    return {};
}

bool CMainMenuButton::HasCommand(int64_t commandId) const
{
    if (id == commandId)
        return true;
    for (const CMainMenuButton& c : children)
        if (c.HasCommand(commandId))
            return true;
    return false;
}

CMainMenu::CMainMenu(CMainFrame* frame)
    : m_frame(frame)
{
}

CMainMenu::~CMainMenu() = default;

QString CMainMenu::Prompt(unsigned int id) const
{
    // The table's own prompt wins; for a command found in the function list alone its caption
    // serves, and an unknown id gives an empty text.
    for (const Item& item : Menu128())
        if (item.id > 0 && static_cast<unsigned int>(item.id) == id)
            return QString::fromUtf8(item.prompt ? item.prompt : "");
    const int index = m_functions ? m_functions->GetFuncIndexByID(id) : -1;
    const SDllFunctionsInfo* e = index >= 0 ? m_functions->GetEntry(index) : nullptr;
    return e ? QString::fromStdString(e->caption) : QString();
}

QAction* CMainMenu::AddCommand(QWidget* menu, unsigned int id, const QString& text, const QString& prompt)
{
    QAction* action = new QAction(text, menu);
    menu->addAction(action);
    // The id travels with the action: UpdateMenu and FindAction read it from here.
    action->setData(id);
    action->setStatusTip(prompt);
    const QIcon icon = ov::CommandImages::Icon(id);
    if (!icon.isNull())
        action->setIcon(icon);
    connect(action, &QAction::triggered, this, [this, id] {
        if (m_frame)
            m_frame->OnCommand(id);
    });
    m_own.insert(action);
    return action;
}

void CMainMenu::Watch(QMenu* menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { OnAboutToShow(menu); });
    // Entries that a command put in route as commands of the frame, which tells the functions.
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        // Own entries are left out because AddCommand has already connected them; otherwise one
        // click would reach OnCommand twice.
        if (!m_own.count(action) && !action->menu() && m_frame && action->data().isValid())
            m_frame->OnCommand(action->data().toUInt());
    });
}

int CMainMenu::LoadDefaultMenu(QMenuBar* bar, CFunctionsList* functions)
{
    if (!bar)
        return -1;
    m_bar = bar;
    m_functions = functions;
    // The pictures come before the actions, since AddCommand asks for the icon at the moment it
    // makes one.
    AddImages(functions);
    // Menu 128 as buttons.
    std::vector<CMainMenuButton> top;
    // The stack holds pointers into the tree being built. They stay valid because a list gets no
    // new entry while the children of its last button are open: it is on top again only after kEnd
    // has popped them.
    std::vector<std::vector<CMainMenuButton>*> stack{&top};
    for (const Item& item : Menu128()) {
        std::vector<CMainMenuButton>& current = *stack.back();
        if (item.id == kEnd) {
            stack.pop_back();
            continue;
        }
        CMainMenuButton b;
        b.id = item.id;
        // Without ampersands, so that the paths of the commands compare with the texts exactly.
        if (item.text)
            b.text = StripAmpersands(item.text);
        current.push_back(std::move(b));
        if (item.id == kPopup)
            stack.push_back(&current.back().children);
    }
    AddFunctionCommands(top, functions);
    // LoadState merges from this copy, so it is taken after the function commands are in and
    // before top is moved away.
    m_default = top;
    m_buttons = std::move(top);
    Rebuild();
    return 0;
}

void CMainMenu::AddImages(CFunctionsList* functions)
{
    ov::CommandImages::Clear();
    // The program's own pictures are set first, then those of the functions, each from the module
    // its command came from; a bitmapId of 0 means no picture.
    for (const auto& s : kStandardImages)
        ov::CommandImages::SetCmdImage(s.id, ov::ProgramResources(), s.bitmap);
    if (!functions)
        return;
    for (int i = 0; i < functions->GetCount(); ++i) {
        const SDllFunctionsInfo* e = functions->GetEntry(i);
        if (e && e->bitmapId)
            ov::CommandImages::SetCmdImage(e->id, ModuleResources(e->module), e->bitmapId);
    }
}

int CMainMenu::FindSubMenu(QMenu* menu, const QString& name)
{
    if (!menu)
        return -1;
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = 0; i < actions.size(); ++i)
        if (actions[i]->menu() && actions[i]->text() == name)
            return static_cast<int>(i);
    return -1;
}

void CMainMenu::AddFunctionCommands(std::vector<CMainMenuButton>& top, CFunctionsList* functions)
{
    if (!functions)
        return;
    for (int i = 0; i < functions->GetCount(); ++i) {
        const SDllFunctionsInfo* e = functions->GetEntry(i);
        if (!e || e->menuPath.empty())
            continue;
        const QStringList parts = QString::fromStdString(e->menuPath).split(QLatin1Char('\\'));
        std::vector<CMainMenuButton>* current = &top;
        // For the path "A\B\C" the loop walks A and B, makes the popups that are missing and
        // leaves current at the children of B; C becomes the command. A path without a backslash
        // skips the loop and goes into the bar's own list.
        for (qsizetype k = 0; k + 1 < parts.size(); ++k) {
            CMainMenuButton* found = nullptr;
            for (CMainMenuButton& b : *current)
                if (b.IsPopup() && b.text == parts[k]) {
                    found = &b;
                    break;
                }
            if (!found) {
                CMainMenuButton popup;
                popup.text = parts[k];
                popup.id = kPopup;
                if (current == &top) {
                    // New top-level menus go before the last two (Окно, Справочная информация).
                    const size_t at = top.size() >= 2 ? top.size() - 2 : 0;
                    // insert may move the elements of top, so the pointer is taken from its
                    // result. With four menus in the bar, at is 2 and the new one becomes the
                    // third.
                    found = &*top.insert(top.begin() + static_cast<std::ptrdiff_t>(at), std::move(popup));
                } else {
                    current->push_back(std::move(popup));
                    found = &current->back();
                }
            }
            current = &found->children;
        }
        CMainMenuButton item;
        item.text = parts.back();
        item.id = e->id;
        // The key goes with the button so that LoadState can find the command again when its id
        // has changed.
        item.key = e->key;
        current->push_back(std::move(item));
    }
}

void CMainMenu::AddByPath(std::vector<CMainMenuButton>& top, const QString& path, int64_t id)
{
    const QStringList parts = path.split(QLatin1Char('\\'));
    CMainMenuButton* button = nullptr;
    // A button with the same text is taken as it is, whatever its id; when the whole path already
    // exists, nothing is changed.
    for (CMainMenuButton& b : top)
        if (b.text == parts[0]) {
            button = &b;
            break;
        }
    if (!button) {
        CMainMenuButton b;
        b.text = parts[0];
        // A path of one part is the command itself; a longer one opens a popup.
        b.id = parts.size() == 1 ? id : kPopup;
        const size_t at = top.size() >= 2 ? top.size() - 2 : 0;
        button = &*top.insert(top.begin() + static_cast<std::ptrdiff_t>(at), std::move(b));
    }
    for (qsizetype k = 1; k < parts.size(); ++k) {
        CMainMenuButton* child = nullptr;
        for (CMainMenuButton& c : button->children)
            if (c.text == parts[k]) {
                child = &c;
                break;
            }
        if (!child) {
            CMainMenuButton c;
            c.text = parts[k];
            c.id = k + 1 == parts.size() ? id : kPopup;
            button->children.push_back(std::move(c));
            child = &button->children.back();
        }
        button = child;
    }
}

void CMainMenu::Prune(std::vector<CMainMenuButton>& buttons)
{
    // Runs backwards, so that an erase shifts just the buttons already looked at. A command with
    // id 0 and a text goes, and so does a popup whose last child went that way; separators and
    // popups that were empty from the start stay.
    for (size_t i = buttons.size(); i-- > 0;) {
        CMainMenuButton& b = buttons[i];
        bool removable;
        if (!b.children.empty()) {
            Prune(b.children);
            removable = b.children.empty();
        } else {
            removable = b.id == 0 && !b.text.isEmpty();
        }
        if (removable)
            buttons.erase(buttons.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

int CMainMenu::LoadState(QSettings& profile, const QString& group)
{
    std::vector<CMainMenuButton> saved;
    const QVariant value = profile.value(group);
    // A missing, damaged or empty list answers 0 before any member is touched, so the menu on show
    // stays as it is.
    if (!value.isValid() || !ReadButtons(value, saved, 0) || saved.empty())
        return 0;
    // Keys name the commands whatever their ids are now; an unknown key leaves id 0.
    std::function<void(std::vector<CMainMenuButton>&)> resolve = [&](std::vector<CMainMenuButton>& list) {
        for (CMainMenuButton& b : list) {
            if (!b.key.empty()) {
                const int index = m_functions ? m_functions->GetFuncIndexByName(b.key.c_str()) : -1;
                const SDllFunctionsInfo* e = index >= 0 ? m_functions->GetEntry(index) : nullptr;
                // The current id replaces the saved one: a button saved with 40001 whose key now
                // belongs to 40007 gets 40007. A button without a key keeps its saved id.
                b.id = e ? e->id : 0;
                if (e)
                    b.key = e->key;
            }
            resolve(b.children);
        }
    };
    resolve(saved);
    Prune(saved);
    // The default menu's commands that the saved bar lacks.
    std::function<void(const std::vector<CMainMenuButton>&, const QString&)> merge =
        [&](const std::vector<CMainMenuButton>& list, const QString& prefix) {
            for (const CMainMenuButton& b : list) {
                if (b.id == 0)
                    continue;
                const QString path = prefix.isEmpty() ? b.text : prefix + QLatin1Char('\\') + b.text;
                if (b.IsPopup()) {
                    merge(b.children, path);
                    continue;
                }
                bool found = false;
                // The whole saved bar is searched, not just the same path, so a command that sits
                // in another menu is not added twice. One that is nowhere in it comes back under
                // its default path at each load.
                for (const CMainMenuButton& s : saved)
                    found = found || s.HasCommand(b.id);
                if (!found)
                    AddByPath(saved, path.left(1024), b.id);
            }
        };
    merge(m_default, QString());
    // Keys of the commands that the merge put in.
    std::function<void(std::vector<CMainMenuButton>&)> keys = [&](std::vector<CMainMenuButton>& list) {
        for (CMainMenuButton& b : list) {
            // Buttons from the merge arrive with an id alone. With the key added, the next saved
            // list can follow a command through a change of ids.
            if (b.id > 0 && b.key.empty() && m_functions) {
                const int index = m_functions->GetFuncIndexByID(static_cast<uint32_t>(b.id));
                if (const SDllFunctionsInfo* e = index >= 0 ? m_functions->GetEntry(index) : nullptr)
                    b.key = e->key;
            }
            keys(b.children);
        }
    };
    keys(saved);
    m_buttons = std::move(saved);
    Rebuild();
    return 1;
}

void CMainMenu::SaveState(QSettings& profile, const QString& group) const
{
    // The tree is written and not the live menus, so entries that commands put into an opening
    // popup are not saved.
    profile.setValue(group, SaveButtons(m_buttons));
}

void CMainMenu::Fill(QWidget* menu, const std::vector<CMainMenuButton>& buttons, bool topLevel)
{
    // topLevel may be true for m_buttons alone: the index noted for an unopened popup is used by
    // FillUnopened to find its children in m_buttons again.
    for (size_t i = 0; i < buttons.size(); ++i) {
        const CMainMenuButton& b = buttons[i];
        if (b.IsPopup()) {
            auto* popup = new QMenu(b.text, menu);
            Watch(popup);
            // The bar's popups are filled, sub-menus and all, when they first open.
            if (topLevel)
                m_unopened.emplace(popup, i);
            else
                Fill(popup, b.children, false);
            menu->addAction(popup->menuAction());
            m_own.insert(popup->menuAction());
        } else if (b.id == 0 && b.text.isEmpty()) {
            if (!topLevel) {
                auto* separator = new QAction(menu);
                separator->setSeparator(true);
                menu->addAction(separator);
                m_own.insert(separator);
            }
        } else if (b.id > 0) {
            AddCommand(menu, static_cast<unsigned int>(b.id), b.text, Prompt(static_cast<unsigned int>(b.id)));
        }
    }
}

void CMainMenu::Rebuild()
{
    if (!m_bar)
        return;
    // clear() takes the actions off the bar but leaves the QMenu objects, which are its children,
    // so they are deleted by hand. Only direct children are listed: sub-menus go with their
    // parent, and listing them too would delete them twice.
    m_bar->clear();
    for (QMenu* menu : m_bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        delete menu;
    // Both hold pointers to objects that are gone now; a later action at a reused address would
    // otherwise pass for an own one.
    m_own.clear();
    m_unopened.clear();
    Fill(m_bar, m_buttons, true);
}

void CMainMenu::FillUnopened(QMenu* menu)
{
    const auto it = m_unopened.find(menu);
    if (it == m_unopened.end())
        return;
    // Read before the erase, which ends the iterator. Erasing ahead of the filling also lets
    // FillAll's loop come to its end and keeps a popup from being filled twice.
    const size_t index = it->second;
    m_unopened.erase(it);
    if (index < m_buttons.size())
        Fill(menu, m_buttons[index].children, false);
}

void CMainMenu::FillAll()
{
    while (!m_unopened.empty())
        FillUnopened(m_unopened.begin()->first);
}

void CMainMenu::OnAboutToShow(QMenu* menu)
{
    if (!menu)
        return;
    // The framework made each popup afresh; here what commands added last time goes instead.
    for (QAction* action : menu->actions())
        if (!m_own.count(action)) {
            // The loop runs over the copy that actions() returned, so entries can be taken out on
            // the way. An action with another parent belongs to someone else and is removed
            // without being deleted.
            menu->removeAction(action);
            if (action->parent() == menu)
                delete action;
        }
    // At the first opening the entries must exist before UpdateMenu can set their states. The
    // functions are told last, so what they add now comes after the own entries.
    FillUnopened(menu);
    UpdateMenu(menu);
    if (m_frame)
        if (Ckor_MainApp* app = m_frame->GetApp())
            app->SendMessageToFunctions(kMenuPopupMessage, reinterpret_cast<intptr_t>(menu), 0, menu);
}

QAction* CMainMenu::FindAction(unsigned int id)
{
    if (!m_bar)
        return nullptr;
    // Commands in popups that have not opened yet would be missed, so these are filled first. When
    // an id occurs twice, the first in bar order is returned.
    FillAll();
    // Depth first through the bar's own entries: the order in which they were made.
    const std::function<QAction*(const QList<QAction*>&)> find = [&](const QList<QAction*>& actions) -> QAction* {
        for (QAction* action : actions) {
            if (!m_own.count(action))
                continue;
            if (QMenu* popup = action->menu()) {
                if (QAction* found = find(popup->actions()))
                    return found;
            } else if (!action->isSeparator() && action->data().toUInt() == id) {
                return action;
            }
        }
        return nullptr;
    };
    return find(m_bar->actions());
}

void CMainMenu::UpdateMenu(QMenu* menu)
{
    if (!menu || !m_frame)
        return;
    for (QAction* action : menu->actions()) {
        if (action->menu() || action->isSeparator() || !action->data().isValid())
            continue;
        CCmdUI ui(action->data().toUInt(), true);
        m_frame->UpdateCommand(&ui);
        action->setEnabled(ui.m_enabled);
        // setChecked has no effect on an action that is not checkable, so this comes first. An
        // action once checked stays checkable and can show the cleared state; a plain command does
        // not become checkable.
        action->setCheckable(ui.m_checked || action->isCheckable());
        action->setChecked(ui.m_checked);
    }
}
