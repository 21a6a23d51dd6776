// The kernel toolbar's row layout, tooltips and control commands; the command pictures with
// their silver turned to the button face colour; the docking panes against Qt's own answers
// (tab groups, areas, the saved layout) and their three hooks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPalette>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FakeApp.h"
#include "controls/CommandImages.h"
#include "controls/Pane.h"
#include "controls/ToolBar.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"
#include "TestApplication.h"

namespace {

QApplication* PaneTestApp()
{
    return ov_test::WidgetApp("test_controls");
}

// A button shown by a fixed-size widget, as the kinds that host controls are.
class FixedButton : public COV_ToolBarButton {
public:
    FixedButton(uint32_t id, QSize size, bool wrap = false)
        : COV_ToolBarButton(nullptr, id)
        , m_size(size)
    {
        SetWrap(wrap);
    }
    QWidget* CreateWidget(QWidget* parent) override
    {
        if (IsSeparator())
            return COV_ToolBarButton::CreateWidget(parent);
        auto* w = new QLabel(parent);
        w->setFixedSize(m_size);
        return w;
    }
    COV_ToolBarButton* Clone() const override { return new FixedButton(GetID(), m_size, Wraps()); }

private:
    QSize m_size;
};

// An application whose id map knows some command keys; an unknown key answers -1.
class KeyedApp : public FakeApp {
public:
    unsigned int GetID(const char* name, int lookupOnly) override
    {
        const auto it = ids.find(name ? name : "");
        if (it != ids.end())
            return it->second;
        return lookupOnly ? 0xFFFFFFFFu : FakeApp::GetID(name, lookupOnly);
    }
    std::map<std::string, unsigned int> ids;
};

// A pane that writes down what it hears.
class TracePane : public COV_Pane {
public:
    explicit TracePane(std::vector<std::string>* trace)
        : trace(trace)
    {
    }
    void OnCloseMiniFrame() override { trace->push_back(objectName().toStdString() + " close"); }
    bool OnShowPane(bool show) override
    {
        trace->push_back(objectName().toStdString() + (show ? " show" : " hide"));
        return false;
    }
    std::vector<std::string>* trace;
};

struct Frame {
    Frame()
    {
        window.resize(800, 600);
        window.setCentralWidget(new QWidget);
        window.show();
    }
    TracePane* Pane(unsigned int id, uint32_t side = COV_Pane::kAlignLeft)
    {
        auto* pane = new TracePane(&trace);
        pane->Create("pane", &window, QSize(200, 200), true, id, side);
        window.addDockWidget(side == COV_Pane::kAlignRight ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea, pane);
        pane->show();
        return pane;
    }
    // The application before the window.
    QApplication* app = PaneTestApp();
    QMainWindow window;
    std::vector<std::string> trace;
};

}  // namespace

// The row layout: a separator that starts a row or wraps takes no space, separators take the
// row's height, rows are 5 pixels apart; vertically each button is a line of its own.
TEST(ToolBarRows, SeparatorsAndRowGaps)
{
    PaneTestApp();
    COV_ToolBar bar(nullptr, 0);
    bar.InsertButton(new FixedButton(0, {}));                        // starts the row
    bar.InsertButton(new FixedButton(1, QSize(30, 22)));
    bar.InsertButton(new FixedButton(2, QSize(30, 18)));
    bar.InsertButton(new FixedButton(0, {}));
    bar.InsertButton(new FixedButton(3, QSize(30, 22), true));     // ends the row
    bar.InsertButton(new FixedButton(0, {}));                        // starts the next
    bar.InsertButton(new FixedButton(4, QSize(40, 20)));
    bar.InsertButton(new FixedButton(0, {}, true));                  // wraps: no space
    bar.InsertButton(new FixedButton(5, QSize(30, 22)));
    bar.show();
    QApplication::processEvents();
    const auto geometry = [&](int i) { return bar.ButtonWidget(i)->geometry(); };
    EXPECT_FALSE(bar.ButtonWidget(0)->isVisible());
    EXPECT_EQ(geometry(1), QRect(1, 0, 30, 22));
    EXPECT_EQ(geometry(2), QRect(31, 0, 30, 18));
    EXPECT_EQ(geometry(3).x(), 61);
    EXPECT_EQ(geometry(3).height(), 22);
    EXPECT_EQ(geometry(4), QRect(61 + geometry(3).width(), 0, 30, 22));
    EXPECT_FALSE(bar.ButtonWidget(5)->isVisible());
    EXPECT_EQ(geometry(6), QRect(1, 27, 40, 20));
    EXPECT_FALSE(bar.ButtonWidget(7)->isVisible());
    // The wrapping separator ended the second row.
    EXPECT_EQ(geometry(8), QRect(1, 52, 30, 22));
    EXPECT_EQ(bar.CalcSize(false), QSize(91 + geometry(3).width(), 74));
    // Vertically: one line per button, separators included.
    const QSize vertical = bar.CalcSize(true);
    EXPECT_EQ(vertical.width(), 40);
    EXPECT_GE(vertical.height(), 1 + 22 + 18 + 22 + 20 + 22);
    // No buttons: the default cell.
    COV_ToolBar empty(nullptr, 0);
    EXPECT_EQ(empty.CalcSize(false), QSize(23, 22));
}

// A toolbar hidden on purpose (as the function toolbars start) keeps its buttons but makes
// their widgets at its first showing; shown, it stands as one that had them from the start, and
// while hidden it saves, loses and takes buttons as any other.
TEST(ToolBarRows, HiddenToolBarMakesItsWidgetsWhenFirstShown)
{
    PaneTestApp();
    QMainWindow window;
    const auto fill = [](COV_ToolBar* bar) {
        bar->InsertButton(new FixedButton(1, QSize(30, 22)));
        bar->InsertButton(new FixedButton(0, {}));
        bar->InsertButton(new FixedButton(2, QSize(40, 20), true));
        bar->InsertButton(new FixedButton(9, QSize(10, 10)));
        bar->InsertButton(new FixedButton(3, QSize(30, 18)));
        bar->RemoveButton(3);
    };
    auto* shown = new COV_ToolBar(nullptr, 0);
    window.addToolBar(shown);
    fill(shown);
    auto* hidden = new COV_ToolBar(nullptr, 0);
    window.addToolBar(hidden);
    hidden->hide();
    fill(hidden);
    ASSERT_EQ(hidden->GetCount(), shown->GetCount());
    for (int i = 0; i < hidden->GetCount(); ++i) {
        EXPECT_EQ(hidden->GetButton(i)->GetID(), shown->GetButton(i)->GetID()) << i;
        EXPECT_EQ(hidden->ButtonWidget(i), nullptr) << i;
    }
    QTemporaryDir dir;
    QSettings saved(dir.path() + QStringLiteral("/bars.ini"), QSettings::IniFormat);
    shown->SaveState(saved, QStringLiteral("Shown"));
    hidden->SaveState(saved, QStringLiteral("Hidden"));
    EXPECT_EQ(saved.value(QStringLiteral("Hidden/Ids")), saved.value(QStringLiteral("Shown/Ids")));

    window.show();
    hidden->show();
    QApplication::processEvents();
    EXPECT_EQ(hidden->sizeHint(), shown->sizeHint());
    for (int i = 0; i < hidden->GetCount(); ++i) {
        ASSERT_NE(hidden->ButtonWidget(i), nullptr) << i;
        EXPECT_EQ(hidden->ButtonWidget(i)->geometry(), shown->ButtonWidget(i)->geometry()) << i;
        EXPECT_EQ(hidden->ButtonWidget(i)->isVisible(), shown->ButtonWidget(i)->isVisible()) << i;
    }
    // Once shown, a button put in while hidden again has its widget at once.
    hidden->hide();
    const int at = hidden->InsertButton(new FixedButton(4, QSize(20, 20)));
    EXPECT_NE(hidden->ButtonWidget(at), nullptr);
}

// Tooltips are the registry's captions; a control command is posted, and nothing is posted once
// the toolbar is going.
TEST(ToolBarButtons, TooltipsAndControlCommands)
{
    PaneTestApp();
    FakeApp app;
    OV_FUNCTION_IDENTIFY r;
    std::memset(&r, 0, sizeof(r));
    std::strcpy(r.name, "Tip");
    ov::Utf8ToCp1251Field("Подсказка", r.caption, sizeof(r.caption));
    r.execute = [](CKOR*, OV_PARAM*) { return true; };
    const uint32_t id = app.functions->RegisterFunction(nullptr, &r, 0);
    CKOR kor(&app, nullptr);
    auto* bar = new COV_ToolBar(&kor, 0);
    auto* known = new COV_ToolBarButton(nullptr, id, QStringLiteral("own"));
    auto* unknown = new COV_ToolBarButton(nullptr, 4242, QStringLiteral("own"));
    bar->InsertButton(known);
    bar->InsertButton(unknown);
    EXPECT_EQ(known->toolTip(), QStringLiteral("Подсказка"));
    EXPECT_EQ(unknown->toolTip(), QStringLiteral("own"));
    EXPECT_EQ(known->GetKor(), &kor);

    std::vector<std::pair<unsigned int, int>> posted;
    QObject::connect(bar, &COV_ToolBar::controlCommand, [&](unsigned int i, int code, qintptr) { posted.emplace_back(i, code); });
    EXPECT_TRUE(bar->NotifyControlCommand(known, false, 9, 0));
    EXPECT_TRUE(posted.empty());
    QApplication::processEvents();
    EXPECT_EQ(posted, (std::vector<std::pair<unsigned int, int>>{{id, 9}}));

    // A control whose widget goes with the toolbar finds commands disabled.
    class Closing : public COV_ToolBarButton {
    public:
        Closing(COV_ToolBar* owner, bool* seen)
            : COV_ToolBarButton(nullptr, 77)
            , owner(owner)
            , seen(seen)
        {
        }
        QWidget* CreateWidget(QWidget* parent) override
        {
            auto* w = new QWidget(parent);
            QObject::connect(w, &QObject::destroyed, [o = owner, s = seen] { *s = o->CommandsEnabled(); });
            return w;
        }
        COV_ToolBar* owner;
        bool* seen;
    };
    bool seen = true;
    bar->InsertButton(new Closing(bar, &seen));
    EXPECT_TRUE(bar->CommandsEnabled());
    delete bar;
    EXPECT_FALSE(seen);
    QApplication::processEvents();
    EXPECT_EQ(posted.size(), 1u);
}

// Silver becomes the button face colour in palette and true-colour pictures alike; a non-zero
// size stretches; a missing picture is null; an image bound to -1 is added but bound to nothing.
TEST(CommandImages, SilverTurnsButtonFaceAndBinding)
{
    PaneTestApp();
    QPalette palette = QGuiApplication::palette();
    const QPalette old = palette;
    palette.setColor(QPalette::Button, QColor(10, 20, 30));
    QGuiApplication::setPalette(palette);
    ov::ResourceModule pictures("controls_test", {});
    for (uint32_t picture : {1u, 2u}) {
        const QImage image = ov::LoadResourceBitmap(&pictures, picture, 0, 0);
        ASSERT_FALSE(image.isNull()) << picture;
        EXPECT_EQ(image.size(), QSize(4, 4));
        EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(10, 20, 30)) << picture;
        EXPECT_EQ(QColor(image.pixel(1, 1)), QColor(200, 0, 0)) << picture;
    }
    EXPECT_EQ(ov::LoadResourceBitmap(&pictures, 1, 8, 0).size(), QSize(8, 4));
    EXPECT_EQ(ov::LoadResourceBitmap(&pictures, 2, 0, 6).size(), QSize(4, 6));
    EXPECT_TRUE(ov::LoadResourceBitmap(&pictures, 3, 0, 0).isNull());
    EXPECT_TRUE(ov::LoadResourceBitmap(nullptr, 1, 0, 0).isNull());

    ov::CommandImages::Clear();
    ov::CommandImages::SetCmdImage(0xFFFFFFFFu, &pictures, 1);
    EXPECT_EQ(ov::CommandImages::Count(), 1);
    EXPECT_EQ(ov::CommandImages::IndexOf(0xFFFFFFFFu), -1);
    ov::CommandImages::SetCmdImage(500, &pictures, 2);
    EXPECT_EQ(ov::CommandImages::IndexOf(500), 1);
    ov::CommandImages::SetCmdImage(501, &pictures, 3);
    EXPECT_EQ(ov::CommandImages::Count(), 2);
    EXPECT_EQ(ov::CommandImages::IndexOf(501), -1);
    // Decoded when first drawn, yet as it was when bound: stretched to 20 × 20, silver in the
    // face colour of the binding although the palette changed since.
    const QImage boundEarlier = ov::LoadResourceBitmap(&pictures, 2, 20, 20).convertToFormat(QImage::Format_ARGB32);
    QPalette later = palette;
    later.setColor(QPalette::Button, QColor(90, 90, 90));
    QGuiApplication::setPalette(later);
    ov::CommandImages::SetCmdImage(600, &pictures, 1);
    const QImage boundLater = ov::LoadResourceBitmap(&pictures, 1, 20, 20).convertToFormat(QImage::Format_ARGB32);
    ASSERT_NE(boundEarlier, boundLater);
    for (const auto& [command, expected] : {std::pair{500u, boundEarlier}, std::pair{600u, boundLater}}) {
        const QIcon icon = ov::CommandImages::Icon(command);
        ASSERT_FALSE(icon.isNull()) << command;
        EXPECT_EQ(icon.actualSize(QSize(20, 20)), QSize(20, 20)) << command;
        EXPECT_EQ(icon.pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32), expected) << command;
    }
    ov::CommandImages::Clear();
    QGuiApplication::setPalette(old);
}

// DockPane against Qt's answers: with the navigator's key the pane joins its tab group; with a
// side it docks beside it; with show FALSE it joins the group hidden; with the navigator hidden
// it falls back to the side search and then to the main window's side; only the last key known
// still finds it.
TEST(Panes, DockPaneFindsItsNeighbour)
{
    const struct {
        const char* what;
        int show;
        uint32_t dockTo;
        bool navigatorHidden;
        std::vector<const char*> keys;
        bool tabbed;
        Qt::DockWidgetArea area;
        bool visible;
    } cases[] = {
        {"tab", 1, 0xF000, false, {"CNavigatorPanel"}, true, Qt::RightDockWidgetArea, true},
        {"last key known", 1, 0xF000, false, {"Unknown", "CNavigatorPanel"}, true, Qt::RightDockWidgetArea, true},
        {"beside", 1, 0x8000, false, {"CNavigatorPanel"}, false, Qt::RightDockWidgetArea, true},
        {"hidden tab", 0, 0x8000, false, {"CNavigatorPanel"}, true, Qt::RightDockWidgetArea, false},
        {"navigator hidden", 1, 0xF000, true, {"CNavigatorPanel"}, false, Qt::RightDockWidgetArea, true},
        {"no key", 1, 0xF000, false, {}, false, Qt::RightDockWidgetArea, true},
    };
    for (const auto& c : cases) {
        Frame f;
        KeyedApp app;
        app.ids["CNavigatorPanel"] = 3001;
        TracePane* navigator = f.Pane(3001, COV_Pane::kAlignRight);
        TracePane* other = f.Pane(3002, COV_Pane::kAlignLeft);
        if (c.navigatorHidden)
            navigator->hide();
        auto* pane = new TracePane(&f.trace);
        pane->Create("new", &f.window, QSize(100, 100), true, 3003, COV_Pane::kAlignRight);
        std::vector<std::string> keys(c.keys.begin(), c.keys.end());
        EXPECT_NE(pane->DockPaneKeys(c.show, &app, 0x4000, c.dockTo, keys), 0) << c.what;
        QApplication::processEvents();
        EXPECT_EQ(!pane->isHidden(), c.visible) << c.what;
        if (!c.visible)
            pane->show();
        QApplication::processEvents();
        EXPECT_EQ(f.window.tabifiedDockWidgets(pane).contains(navigator), c.tabbed) << c.what;
        EXPECT_FALSE(f.window.tabifiedDockWidgets(pane).contains(other)) << c.what;
        EXPECT_EQ(f.window.dockWidgetArea(pane), c.area) << c.what;
    }
    // With nothing on the right, the pane goes to the main window's right side.
    Frame f;
    KeyedApp app;
    f.Pane(3002, COV_Pane::kAlignLeft);
    auto* pane = new TracePane(&f.trace);
    pane->Create("new", &f.window, QSize(100, 100), true, 3003, 0);
    EXPECT_EQ(pane->DockPane(1, &app, 0x4000, 0xF000, "CNavigatorPanel", nullptr), 1);
    EXPECT_EQ(f.window.dockWidgetArea(pane), Qt::RightDockWidgetArea);
    EXPECT_TRUE(f.window.tabifiedDockWidgets(pane).isEmpty());
    // Without a main window nothing docks.
    TracePane lone(&f.trace);
    EXPECT_EQ(lone.DockPane(1, &app, 0x4000, 0xF000, nullptr), 0);
}

// The pane's id is its object name; the saved layout comes back with the same areas and tab
// groups in a new window with the same panes.
TEST(Panes, SavedLayoutComesBack)
{
    QByteArray state;
    {
        Frame f;
        KeyedApp app;
        app.ids["CNavigatorPanel"] = 3001;
        f.Pane(3001, COV_Pane::kAlignRight);
        f.Pane(3002, COV_Pane::kAlignLeft);
        auto* pane = new TracePane(&f.trace);
        pane->Create("new", &f.window, QSize(100, 100), true, 3003, 0);
        pane->DockPane(1, &app, 0x4000, 0xF000, "CNavigatorPanel", nullptr);
        EXPECT_EQ(pane->objectName(), QStringLiteral("3003"));
        state = f.window.saveState();
    }
    Frame f;
    TracePane* navigator = f.Pane(3001, COV_Pane::kAlignLeft);
    TracePane* other = f.Pane(3002, COV_Pane::kAlignLeft);
    TracePane* pane = f.Pane(3003, COV_Pane::kAlignLeft);
    ASSERT_TRUE(f.window.restoreState(state));
    EXPECT_EQ(f.window.dockWidgetArea(navigator), Qt::RightDockWidgetArea);
    EXPECT_EQ(f.window.dockWidgetArea(pane), Qt::RightDockWidgetArea);
    EXPECT_EQ(f.window.dockWidgetArea(other), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(f.window.tabifiedDockWidgets(pane).contains(navigator));
}

// Closing a floating pane: OnCloseMiniFrame, then OnShowPane (FALSE), once each; a docked
// pane's close goes through ShowPane (FALSE) and is heard too.
TEST(Panes, ClosingTellsThePane)
{
    Frame f;
    TracePane* floating = f.Pane(3001);
    TracePane* docked = f.Pane(3002);
    floating->setFloating(true);
    floating->show();
    QApplication::processEvents();
    f.trace.clear();
    EXPECT_TRUE(floating->close());
    EXPECT_EQ(f.trace, (std::vector<std::string>{"3001 close", "3001 hide"}));
    EXPECT_TRUE(floating->isHidden());
    f.trace.clear();
    EXPECT_TRUE(docked->close());
    EXPECT_EQ(f.trace, (std::vector<std::string>{"3002 hide"}));
    // ShowPane tells first.
    f.trace.clear();
    docked->ShowPane(true, false, true);
    EXPECT_EQ(f.trace, (std::vector<std::string>{"3002 show"}));
    EXPECT_FALSE(docked->isHidden());
}

// A tab group's close button: with three visible tabs only the active one is hidden and told;
// with one visible tab the whole group closes. Its hooks reach every tab.
TEST(Panes, TabGroupCloseButtonAndHooks)
{
    Frame f;
    TracePane* a = f.Pane(3001);
    TracePane* b = f.Pane(3002);
    TracePane* c = f.Pane(3003);
    f.window.tabifyDockWidget(a, b);
    f.window.tabifyDockWidget(a, c);
    QApplication::processEvents();
    COV_TabbedPane group(a);
    ASSERT_EQ(group.Tabs().size(), 3u);
    f.trace.clear();
    group.OnPressCloseButton(b);
    EXPECT_EQ(f.trace, (std::vector<std::string>{"3002 hide"}));
    EXPECT_TRUE(b->isHidden());
    EXPECT_FALSE(a->isHidden());
    EXPECT_FALSE(c->isHidden());
    f.trace.clear();
    group.OnCloseMiniFrame();
    EXPECT_EQ(f.trace, (std::vector<std::string>{"3001 close", "3002 close", "3003 close"}));
    f.trace.clear();
    EXPECT_FALSE(group.OnShowPane(false));
    EXPECT_EQ(f.trace, (std::vector<std::string>{"3001 hide", "3003 hide"}));
    c->hide();
    f.trace.clear();
    group.OnPressCloseButton(a);
    EXPECT_TRUE(a->isHidden());
    EXPECT_EQ(f.trace.front(), "3001 hide");
    // Without visible tabs the group answers TRUE.
    EXPECT_TRUE(group.OnShowPane(false));
}

// Creation: the caption bits become a gripper, the side bits the alignment, outlook tabs
// count as regular ones, the multi-float bit is kept.
TEST(Panes, CreateReadsTheStyle)
{
    Frame f;
    COV_Pane* pane = new COV_Pane;
    ASSERT_TRUE(pane->CreateEx(0, "Навигатор", &f.window, QRect(0, 0, 150, 90), false, 4100,
                               0x00C00000 | 0x40 | 0x4000, 0x40));
    EXPECT_TRUE(pane->HasGripper());
    EXPECT_TRUE(pane->FloatsMulti());
    EXPECT_EQ(pane->GetAlignment(), 0x4000u);
    EXPECT_EQ(pane->TabbedStyle(), 0x20u);
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Навигатор"));
    EXPECT_EQ(pane->GetID(), 4100u);
    EXPECT_EQ(pane->size(), QSize(150, 90));
    COV_FunctionToolBar bar(nullptr, 1);
    EXPECT_TRUE(bar.IsFunctionToolBar());
    EXPECT_FALSE(bar.AllowShowOnList());
    EXPECT_TRUE(bar.IsLocked());
}
