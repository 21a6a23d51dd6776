// The menu bar and the toolbars of the started program, with the two menu probe plug-ins: where
// the commands of the plug-ins land, what a saved bar keeps after a plug-in came or went, the
// program's toolbars and the plug-in toolbars of the frame's facade, and the saved buttons as
// another reader of the profile finds them.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolBar>

#include "BarsTestSupport.h"
#include "context/CmdUI.h"
#include "controls/CommandImages.h"
#include "controls/ToolBar.h"
#include "registry/FunctionsList.h"
#include "shell/MainMenu.h"
#include "shell/ToolBars.h"

namespace {

// Copies the bar the program saved when it closed into a profile of the test's own.
void KeepSavedBar(const BarsEnvironment& env, QSettings& into)
{
    QSettings ini(env.Ini(), QSettings::IniFormat);
    into.setValue(QStringLiteral("Workspace/MenuBar"), ini.value(QStringLiteral("Workspace/MenuBar")));
    into.sync();
}

QAction* FindEntry(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* a : actions)
        if (a->text() == text)
            return a;
    return nullptr;
}

}  // namespace

// The default menu: a three-part path makes its popups between "Редактировать" and "Окно", a path
// into "Файл" lands after "Выход", a one-part path closes the bar, a command without a path has
// no entry; the whole bar against the text it must show (the probes load in name order).
TEST(MenuBar, PluginCommandsLandAtTheirPaths)
{
    BarsEnvironment env;
    env.AddPlugin("px_menuprobe_a");
    env.AddPlugin("px_menuprobe_b");
    BarsApp s;
    ASSERT_TRUE(s.started);
    const QString dump = DumpMenuBar(s.Frame()->GetMenu(), s.app->GetFunctionList());
    const QString golden = QStringLiteral(
        "Файл >\n"
        "  Новый [57600]\n"
        "  Открыть... [57601]\n"
        "  Открыть как... [114]\n"
        "  Закрыть [57602]\n"
        "  Сохранить [57603]\n"
        "  Сохранить Как... [57604]\n"
        "  -\n"
        "  Импортировать >\n"
        "    -\n"
        "  -\n"
        "  Печать... [57607]\n"
        "  Предварительный просмотр... [110]\n"
        "  Параметры печати... [57606]\n"
        "  -\n"
        "  Установить стандартные настройки [602]\n"
        "  -\n"
        "  Файлы... [57616]\n"
        "  -\n"
        "  Выход [57665]\n"
        "  X [MenuProbeFileX]\n"
        "Редактировать >\n"
        "  Отменить действие [57643]\n"
        "  Вернуть ранее отмененное действие [57644]\n"
        "  -\n"
        "  Вырезать [57635]\n"
        "  Копировать [57634]\n"
        "  Копировать в cтандартный буфер [112]\n"
        "  Вставить [57637]\n"
        "  -\n"
        "  Клавиатурные сокращения [115]\n"
        "Тест >\n"
        "  Подменю >\n"
        "    Команда [MenuProbeDeep]\n"
        "Окно >\n"
        "  Новое окно [57648]\n"
        "  Каскад [57650]\n"
        "  Черепица вертикальная [57652]\n"
        "  Черепица горизонтальная [57651]\n"
        "  Упорядочить [57649]\n"
        "  Закрыть все документы [113]\n"
        "  -\n"
        "  Отображать закладками [32819]\n"
        "  -\n"
        "  Инструменты >\n"
        "    Главная панель [59392]\n"
        "  Панели >\n"
        "    -\n"
        "  Панель статуса [59393]\n"
        "  Стиль >\n"
        "    Windows 2000 [210]\n"
        "    Office XP [211]\n"
        "    Windows XP [212]\n"
        "    Office 2003 [213]\n"
        "    Visual Studio 2005 [214]\n"
        "    Visual Studio 2008 [215]\n"
        "    Windows 7 [216]\n"
        "    Office 2007 >\n"
        "      Blue Style [217]\n"
        "      Black Style [218]\n"
        "      Silver Style [219]\n"
        "      Aqua Style [220]\n"
        // The one-part command closed the bar before the second plug-in's popup came: "before
        // the last two" then means before "Справочная информация" and "Один".
        "Тест2 >\n"
        "  Только [MenuProbeOther]\n"
        "Справочная информация >\n"
        "  Статьи справки [57667]\n"
        "  -\n"
        "  О программе... [57664]\n"
        "Один [MenuProbeTop]\n");
    EXPECT_EQ(dump.toStdString(), golden.toStdString());
    // The one-part command is a working entry of the bar itself.
    QAction* top = FindEntry(s.Frame()->menuBar()->actions(), QStringLiteral("Один"));
    ASSERT_NE(top, nullptr);
    top->trigger();
    EXPECT_EQ(ProbeRuns(env.Lib("px_menuprobe_a"), "MenuProbeTop"), 1);
    // Standard commands and the plug-in's command show their pictures.
    EXPECT_GE(ov::CommandImages::IndexOf(57600), 0);
    EXPECT_GE(ov::CommandImages::IndexOf(112), 0);
    EXPECT_GE(ov::CommandImages::IndexOf(s.Id("MenuProbeDeep")), 0);
    EXPECT_FALSE(s.Frame()->GetMenu()->FindAction(s.Id("MenuProbeDeep"))->icon().isNull());
    EXPECT_LT(ov::CommandImages::IndexOf(s.Id("MenuProbeTop")), 0);
}

// A restart with the same plug-ins brings the saved bar back as it was; a plug-in taken away
// takes its entries and the popups only it filled; a plug-in that came after the bar was saved
// puts its commands in, the one-part command as a working top-level entry.
TEST(MenuBar, SavedBarFollowsThePlugIns)
{
    BarsEnvironment env;
    env.AddPlugin("px_menuprobe_a");
    env.AddPlugin("px_menuprobe_b");
    QTemporaryDir keep;
    QSettings both(keep.path() + "/both.ini", QSettings::IniFormat);
    QString before;
    {
        BarsApp s;
        ASSERT_TRUE(s.started);
        before = DumpMenuBar(s.Frame()->GetMenu(), s.app->GetFunctionList());
        ASSERT_TRUE(s.Frame()->close());
    }
    KeepSavedBar(env, both);
    ASSERT_TRUE(both.value(QStringLiteral("Workspace/MenuBar")).isValid());
    {
        BarsApp again;
        ASSERT_TRUE(again.started);
        EXPECT_EQ(DumpMenuBar(again.Frame()->GetMenu(), again.app->GetFunctionList()).toStdString(),
                  before.toStdString());
        FindEntry(again.Frame()->menuBar()->actions(), QStringLiteral("Один"))->trigger();
        EXPECT_EQ(ProbeRuns(env.Lib("px_menuprobe_a"), "MenuProbeTop"), 1);
        ASSERT_TRUE(again.Frame()->close());
    }

    // Without the first plug-in: its saved items go, and so does the popup only it filled.
    env.RemovePlugin("px_menuprobe_a");
    QSettings onlyB(keep.path() + "/b.ini", QSettings::IniFormat);
    {
        BarsApp s;
        ASSERT_TRUE(s.started);
        ASSERT_TRUE(s.Frame()->close());
    }
    KeepSavedBar(env, onlyB);
    {
        BarsApp s;
        ASSERT_TRUE(s.started);
        ASSERT_EQ(s.Frame()->GetMenu()->LoadState(both, QStringLiteral("Workspace/MenuBar")), 1);
        const QString dump = DumpMenuBar(s.Frame()->GetMenu(), s.app->GetFunctionList());
        EXPECT_FALSE(dump.contains(QStringLiteral("Тест >")));
        EXPECT_FALSE(dump.contains(QStringLiteral("Подменю")));
        EXPECT_FALSE(dump.contains(QStringLiteral("X [")));
        EXPECT_FALSE(dump.contains(QStringLiteral("Один")));
        EXPECT_TRUE(dump.contains(QStringLiteral("Тест2 >\n  Только [MenuProbeOther]\n")));
        // The resource's own popups with only a separator stay.
        EXPECT_TRUE(dump.contains(QStringLiteral("  Импортировать >\n    -\n")));
    }

    // The first plug-in comes back after a bar was saved without it.
    env.AddPlugin("px_menuprobe_a");
    BarsApp s;
    ASSERT_TRUE(s.started);
    ASSERT_EQ(s.Frame()->GetMenu()->LoadState(onlyB, QStringLiteral("Workspace/MenuBar")), 1);
    QStringList top;
    for (QAction* a : s.Frame()->menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top, (QStringList{"Файл", "Редактировать", "Тест2", "Тест", "Один", "Окно", "Справочная информация"}));
    QAction* file = FindEntry(s.Frame()->menuBar()->actions(), QStringLiteral("Файл"));
    emit file->menu()->aboutToShow();
    EXPECT_EQ(file->menu()->actions().back()->text(), QStringLiteral("X"));
    QAction* one = FindEntry(s.Frame()->menuBar()->actions(), QStringLiteral("Один"));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->menu(), nullptr);
    EXPECT_EQ(one->data().toUInt(), s.Id("MenuProbeTop"));
    one->trigger();
    EXPECT_EQ(ProbeRuns(env.Lib("px_menuprobe_a"), "MenuProbeTop"), 1);
}

// Adding by path and pruning, on the bar's buttons alone.
TEST(MenuBar, PathsCompareExactlyAndPruneTakesEmptiedPopups)
{
    const auto popup = [](const char* text, std::vector<CMainMenuButton> children) {
        CMainMenuButton b;
        b.text = QString::fromUtf8(text);
        b.id = -1;
        b.children = std::move(children);
        return b;
    };
    const auto item = [](const char* text, int64_t id) {
        CMainMenuButton b;
        b.text = QString::fromUtf8(text);
        b.id = id;
        return b;
    };
    std::vector<CMainMenuButton> bar{popup("Файл", {item("Выход", 57665)}), popup("Окно", {}),
                                     popup("Справочная информация", {})};
    CMainMenu::AddByPath(bar, QStringLiteral("файл\\Малая"), 20001);
    CMainMenu::AddByPath(bar, QStringLiteral("Файл\\Y"), 20002);
    CMainMenu::AddByPath(bar, QStringLiteral("А\\Б\\В"), 20003);
    CMainMenu::AddByPath(bar, QStringLiteral("А\\Б\\Г"), 20004);
    CMainMenu::AddByPath(bar, QStringLiteral("Верх"), 20005);
    ASSERT_EQ(bar.size(), 6u);
    EXPECT_EQ(bar[0].children.back().id, 20002);
    EXPECT_EQ(bar[1].text, QStringLiteral("файл"));
    EXPECT_EQ(bar[2].text, QStringLiteral("А"));
    ASSERT_EQ(bar[2].children.size(), 1u);
    EXPECT_EQ(bar[2].children[0].children.size(), 2u);
    EXPECT_EQ(bar[3].text, QStringLiteral("Верх"));
    EXPECT_EQ(bar[3].id, 20005);

    // Items of gone commands (id 0 with text) go, and so do popups they alone filled.
    std::vector<CMainMenuButton> saved{popup("Файл", {item("Выход", 57665), item("", 0), item("Старое", 0)}),
                                       popup("Плагин", {popup("Внутри", {item("Нет", 0)})}),
                                       popup("Панели", {item("", 0)})};
    CMainMenu::Prune(saved);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].children.size(), 2u);
    EXPECT_EQ(saved[1].text, QStringLiteral("Панели"));
}

// A saved bar that is not as written leaves the default menu.
TEST(MenuBar, MalformedSavedBarKeepsTheDefault)
{
    BarsEnvironment env;
    BarsApp s;
    ASSERT_TRUE(s.started);
    const QString before = DumpMenuBar(s.Frame()->GetMenu(), s.app->GetFunctionList());
    QTemporaryDir keep;
    QSettings bad(keep.path() + "/bad.ini", QSettings::IniFormat);
    for (const QVariant& value : {QVariant(QStringLiteral("Файл")), QVariant(QVariantList{QVariantList{1, 2}}),
                                  QVariant(QVariantList{QVariantList{"A", "", "x", QVariantList{}}}),
                                  QVariant(QVariantList{})}) {
        bad.setValue(QStringLiteral("MenuBar"), value);
        EXPECT_EQ(s.Frame()->GetMenu()->LoadState(bad, QStringLiteral("MenuBar")), 0);
        EXPECT_EQ(s.Frame()->GetMenu()->LoadState(bad, QStringLiteral("Missing")), 0);
    }
    EXPECT_EQ(DumpMenuBar(s.Frame()->GetMenu(), s.app->GetFunctionList()), before);
}

// Before a popup opens the functions hear 2001060 with the menu; an entry a command adds then
// runs as the frame's command (273 to the functions), and is gone the next time the popup opens.
TEST(MenuBar, PopupNotificationLetsCommandsAddEntries)
{
    BarsEnvironment env;
    BarsApp s;
    ASSERT_TRUE(s.started);
    QAction* file = FindEntry(s.Frame()->menuBar()->actions(), QStringLiteral("Файл"));
    ASSERT_NE(file, nullptr);
    QMenu* menu = file->menu();
    emit menu->aboutToShow();
    const int count = static_cast<int>(menu->actions().size());
    ASSERT_GT(count, 0);
    // What a command would do on 2001060: an entry with the id of "Новый".
    auto* added = menu->addAction(QStringLiteral("Источник"));
    added->setData(57600u);
    added->trigger();
    EXPECT_EQ(s.app->GetDocTemplate()->GetCount(), 1);
    emit menu->aboutToShow();
    EXPECT_EQ(menu->actions().size(), count);
}

// The bar's popups get their entries when they first open: opened by the user, each shows what
// the whole bar filled at once shows, sub-menus and all, and opening it again adds nothing; a
// command's entry in a menu never opened is found all the same.
TEST(MenuBar, PopupsFilledAtFirstOpeningShowTheWholeBar)
{
    BarsEnvironment env;
    env.AddPlugin("px_menuprobe_a");
    QString whole;
    {
        BarsApp s;
        ASSERT_TRUE(s.started);
        // "Silver Style", three menus down in "Окно", and a plug-in's entry two menus down.
        QAction* deep = s.Frame()->GetMenu()->FindAction(219);
        ASSERT_NE(deep, nullptr);
        EXPECT_EQ(deep->text(), QStringLiteral("Silver Style"));
        QAction* probe = s.Frame()->GetMenu()->FindAction(s.Id("MenuProbeDeep"));
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe->data().toUInt(), s.Id("MenuProbeDeep"));
        whole = DumpMenuBar(s.Frame()->GetMenu(), s.app->GetFunctionList());
    }
    BarsApp s;
    ASSERT_TRUE(s.started);
    for (int round = 0; round < 2; ++round)
        for (QAction* a : s.Frame()->menuBar()->actions())
            if (a->menu())
                emit a->menu()->aboutToShow();
    QString opened;
    DumpMenu(s.Frame()->menuBar()->actions(), 0, opened, s.app->GetFunctionList());
    EXPECT_EQ(opened.toStdString(), whole.toStdString());
}

// The standard toolbar, visible, with its fifteen buttons; one hidden toolbar per command group
// with the commands that have pictures, in registry order; the disabled state bit, which the
// command update then lifts; past the last index nothing.
TEST(ToolBars, StandardAndFunctionToolBars)
{
    BarsEnvironment env;
    env.AddPlugin("px_menuprobe_a");
    env.AddPlugin("px_menuprobe_b");
    BarsApp s;
    ASSERT_TRUE(s.started);
    CToolBars* bars = s.Frame()->GetToolBars();
    ASSERT_EQ(bars->GetCount(), 2);
    EXPECT_EQ(bars->GetToolBar(2), nullptr);
    COV_ToolBar* standard = bars->FindToolBar(QStringLiteral("Файл"));
    ASSERT_EQ(standard, bars->GetToolBar(0));
    EXPECT_FALSE(standard->isHidden());
    std::vector<uint32_t> ids;
    for (int i = 0; i < standard->GetCount(); ++i)
        ids.push_back(standard->GetButton(i)->GetID());
    EXPECT_EQ(ids, (std::vector<uint32_t>{57600, 57601, 57603, 0, 57643, 57644, 0, 57635, 57634, 57637, 0, 57607, 0,
                                          57664, 57669}));
    EXPECT_FALSE(standard->GetButton(0)->icon().isNull());

    COV_ToolBar* probe = bars->FindToolBar(QStringLiteral("Проба"));
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(probe->isHidden());
    const int deep = probe->FindID(s.Id("MenuProbeDeep"));
    const int other = probe->FindID(s.Id("MenuProbeOther"));
    ASSERT_GE(deep, 0);
    ASSERT_GE(other, 0);
    CFunctionsList* functions = s.app->GetFunctionList();
    EXPECT_EQ(deep < other, functions->GetFuncIndexByName("MenuProbeDeep") < functions->GetFuncIndexByName("MenuProbeOther"));
    EXPECT_EQ(probe->GetCount(), 2);
    EXPECT_TRUE(probe->GetButton(deep)->GetStyle() & COV_ToolBarButton::kStateDisabled);
    EXPECT_EQ(probe->GetButton(deep)->toolTip(), QStringLiteral("MenuProbeDeep"));
    // The command's enable callback allows it.
    s.Frame()->UpdateCmdUI();
    EXPECT_TRUE(probe->GetButton(deep)->isEnabled());
    // Undo has nothing to undo without a document.
    EXPECT_FALSE(standard->GetButton(4)->isEnabled());
    // "Главная панель" hides and shows the standard toolbar and is checked while it shows.
    s.Frame()->OnCommand(ov::ID_VIEW_TOOLBAR);
    EXPECT_TRUE(standard->isHidden());
    CCmdUI shown(ov::ID_VIEW_TOOLBAR, true);
    s.Frame()->UpdateCommand(&shown);
    EXPECT_FALSE(shown.m_checked);
    s.Frame()->OnCommand(ov::ID_VIEW_TOOLBAR);
    EXPECT_FALSE(standard->isHidden());
}

// A plug-in toolbar: named "Edit_2" for index 2 and "Edit" for 0, each with the persistent id of
// its name; the program's resources are current again afterwards; removed, it is the caller's.
TEST(ToolBars, PlugInToolBarsThroughTheFacade)
{
    BarsEnvironment env;
    BarsApp s;
    ASSERT_TRUE(s.started);
    CMainFrame* frame = s.Frame();
    ov::ResourceModule plugin("bars_test_plugin", {});
    for (const auto& [index, name] : {std::pair{2, "Edit_2"}, std::pair{0, "Edit"}, std::pair{-1, "Edit"}}) {
        COV_ToolBar bar(nullptr, 0);
        ov::ResourceModule* before = ov::CurrentResourceModule();
        ASSERT_EQ(static_cast<Ckor_MainFrame*>(frame)->CreateToolBar(&plugin, &bar, "Edit", index, 0, 0xE81E, QPoint()), 1);
        EXPECT_EQ(ov::CurrentResourceModule(), before);
        EXPECT_EQ(bar.windowTitle(), QString::fromUtf8(name));
        EXPECT_NE(s.app->GetID(name, 1), 0xFFFFFFFFu);
        EXPECT_EQ(frame->toolBarArea(&bar), Qt::BottomToolBarArea);
        EXPECT_EQ(bar.GetKor(), frame->GetKor());
        // The general update reaches it although the collection does not keep it.
        EXPECT_EQ(frame->GetToolBars()->GetCount(), 1);
        frame->RemoveToolBar(&bar);
        EXPECT_TRUE(bar.isHidden());
        EXPECT_EQ(bar.parent(), nullptr);
    }
}

// The saved toolbars by command key, as a separate reader of the profile finds them; a button
// the creator added after the save comes last, and the button of a removed plug-in is gone.
TEST(ToolBars, SavedButtonsAreKeptByCommandKey)
{
    BarsEnvironment env;
    env.AddPlugin("px_menuprobe_a");
    env.AddPlugin("px_menuprobe_b");
    {
        BarsApp s;
        ASSERT_TRUE(s.started);
        ASSERT_TRUE(s.Frame()->close());
    }
    QSettings ini(env.Ini(), QSettings::IniFormat);
    const QStringList keys = ini.value(QStringLiteral("Workspace/Toolbars/Проба/Keys")).toStringList();
    EXPECT_EQ(keys.size(), 2);
    EXPECT_TRUE(keys.contains(QStringLiteral("MenuProbeDeep")));
    EXPECT_TRUE(keys.contains(QStringLiteral("MenuProbeOther")));
    // Framework commands keep their ids, without a key.
    EXPECT_EQ(ini.value(QStringLiteral("Workspace/Toolbars/Файл/Keys")).toStringList(), QStringList(15, QString()));
    EXPECT_EQ(ini.value(QStringLiteral("Workspace/Toolbars/Файл/Ids")).toStringList().first(), QStringLiteral("57600"));

    // The saved state names a command that is gone and lacks one the creator has now.
    BarsApp s;
    ASSERT_TRUE(s.started);
    COV_ToolBar* probe = s.Frame()->GetToolBars()->FindToolBar(QStringLiteral("Проба"));
    QTemporaryDir keep;
    QSettings saved(keep.path() + "/saved.ini", QSettings::IniFormat);
    saved.setValue(QStringLiteral("T/Keys"), QStringList{"MenuProbeGone", "MenuProbeOther", ""});
    saved.setValue(QStringLiteral("T/Ids"), QStringList{"31000", "31001", "0"});
    ASSERT_EQ(probe->LoadState(saved, QStringLiteral("T")), 1);
    ASSERT_EQ(probe->GetCount(), 3);
    EXPECT_EQ(probe->GetButton(0)->GetID(), s.Id("MenuProbeOther"));
    EXPECT_TRUE(probe->GetButton(1)->IsSeparator());
    EXPECT_EQ(probe->GetButton(2)->GetID(), s.Id("MenuProbeDeep"));
    // Nothing saved, or lists that do not pair: the buttons stay.
    saved.setValue(QStringLiteral("U/Keys"), QStringList{"a", "b"});
    saved.setValue(QStringLiteral("U/Ids"), QStringList{"1"});
    EXPECT_EQ(probe->LoadState(saved, QStringLiteral("U")), 0);
    EXPECT_EQ(probe->LoadState(saved, QStringLiteral("V")), 0);
    EXPECT_EQ(probe->GetCount(), 3);
}

// The command update pass reaches the listening commands as 867 from the main frame, as the
// frame's idle update did: the magnifying glass and the plug-ins' pane controls follow it.
TEST(ToolBars, UpdatePassReachesTheListeners)
{
    BarsEnvironment env;
    env.AddPlugin("px_cmdprobe");
    BarsApp s;
    ASSERT_TRUE(s.started);
    void* module = dlopen(env.Lib("px_cmdprobe").toUtf8().constData(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    using Sink = void (*)(const char*);
    auto setSink = reinterpret_cast<void (*)(Sink)>(dlsym(module, "CommandProbe_SetSink"));
    ASSERT_NE(setSink, nullptr);
    static std::vector<std::string> lines;
    lines.clear();
    setSink([](const char* line) { lines.emplace_back(line); });
    s.Frame()->UpdateCmdUI();
    setSink(nullptr);
    dlclose(module);
    int heard = 0;
    for (const std::string& line : lines)
        heard += line.rfind("Listener msg 867 w1=0 ", 0) == 0;
    EXPECT_EQ(heard, 1);
}
