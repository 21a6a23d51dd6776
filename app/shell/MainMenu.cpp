#include "shell/MainMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include "context/CmdUI.h"
#include "registry/FunctionsList.h"
#include "shell/MainWindow.h"

namespace {

constexpr int kSeparator = 0;
constexpr int kPopup = -1;
constexpr int kEnd = -2;

QString StripAmpersands(const char* text)
{
    QString s = QString::fromUtf8(text);
    s.remove(QLatin1Char('&'));
    return s;
}

}  // namespace

const std::vector<CMainMenu::Item>& CMainMenu::Menu128()
{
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

CMainMenu::CMainMenu(CMainFrame* frame)
    : m_frame(frame)
{
}

CMainMenu::~CMainMenu() = default;

QAction* CMainMenu::AddCommand(QMenu* menu, unsigned int id, const QString& text, const QString& prompt)
{
    QAction* action = menu->addAction(text);
    action->setData(id);
    action->setStatusTip(prompt);
    connect(action, &QAction::triggered, this, [this, id] {
        if (m_frame)
            m_frame->OnCommand(id);
    });
    m_actions.push_back(action);
    return action;
}

void CMainMenu::Watch(QMenu* menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
}

int CMainMenu::LoadDefaultMenu(QMenuBar* bar, CFunctionsList* functions)
{
    if (!bar)
        return -1;
    bar->clear();
    m_actions.clear();
    std::vector<QMenu*> stack;
    for (const Item& item : Menu128()) {
        QMenu* current = stack.empty() ? nullptr : stack.back();
        if (item.id == kPopup) {
            QMenu* menu = current ? current->addMenu(QString::fromUtf8(item.text))
                                  : bar->addMenu(QString::fromUtf8(item.text));
            Watch(menu);
            stack.push_back(menu);
        } else if (item.id == kEnd) {
            stack.pop_back();
        } else if (item.id == kSeparator) {
            if (current)
                current->addSeparator();
        } else if (current) {
            AddCommand(current, static_cast<unsigned int>(item.id), QString::fromUtf8(item.text),
                       QString::fromUtf8(item.prompt ? item.prompt : ""));
        }
    }
    AddFunctionCommands(bar, functions);
    return 0;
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

void CMainMenu::AddFunctionCommands(QMenuBar* bar, CFunctionsList* functions)
{
    if (!functions)
        return;
    for (int i = 0; i < functions->GetCount(); ++i) {
        const SDllFunctionsInfo* e = functions->GetEntry(i);
        if (!e || e->menuPath.empty())
            continue;
        const QStringList parts = QString::fromStdString(e->menuPath).split(QLatin1Char('\\'));
        QMenu* current = nullptr;
        for (qsizetype k = 0; k + 1 < parts.size(); ++k) {
            const QList<QAction*> level = current ? current->actions() : bar->actions();
            QMenu* found = nullptr;
            for (QAction* a : level)
                if (a->menu() && a->text() == parts[k])
                    found = a->menu();
            if (!found) {
                found = new QMenu(parts[k], current ? static_cast<QWidget*>(current) : static_cast<QWidget*>(bar));
                Watch(found);
                if (current) {
                    current->addMenu(found);
                } else {
                    // New top-level menus go before the last two (Окно, Справочная информация).
                    const QList<QAction*> top = bar->actions();
                    const qsizetype at = top.size() >= 2 ? top.size() - 2 : 0;
                    bar->insertMenu(at < top.size() ? top[at] : nullptr, found);
                }
            }
            current = found;
        }
        if (current)
            AddCommand(current, e->id, parts.back(), QString::fromStdString(e->caption));
    }
}

QAction* CMainMenu::FindAction(unsigned int id) const
{
    for (QAction* action : m_actions)
        if (action->data().toUInt() == id)
            return action;
    return nullptr;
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
        action->setCheckable(ui.m_checked || action->isCheckable());
        action->setChecked(ui.m_checked);
    }
}
