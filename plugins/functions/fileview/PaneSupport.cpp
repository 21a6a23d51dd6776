/*
 * Connects the panes to the program's command registry, which is reached from the CKOR context
 * through its application object. A pane registers a command, keeps the returned id and hands it
 * to toolbar buttons and menu entries, whose clicks look the command up by that id and run it. An
 * id of 0 stands for no command throughout, and a missing context, application or registry makes
 * the calls do nothing or return 0 or null.
 */
#include "PaneSupport.h"

#include <QAction>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>

#include <cstring>

#include "FileViewStrings.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "controls/ToolBar.h"
#include "platform/Cp1251.h"
#include "platform/LoadedModule.h"

namespace fileview {

Ckor_MainApp* AppOf(CKOR* kor)
{
    return kor ? kor->GetApp() : nullptr;
}

QMainWindow* MainWindowOf(CKOR* kor)
{
    Ckor_MainApp* app = AppOf(kor);
    Ckor_MainFrame* frame = app ? app->GetMainFrame() : nullptr;
    // The context's own frame is the fallback when the application is missing or has no frame yet.
    // The dynamic_cast gives null for a frame that is not a QMainWindow.
    if (!frame && kor)
        frame = kor->GetMainFrame();
    return frame ? dynamic_cast<QMainWindow*>(frame) : nullptr;
}

namespace {

Ckor_fncFunctions* PaneRegistry(CKOR* kor)
{
    Ckor_MainApp* app = AppOf(kor);
    return app ? app->GetFncFunctions() : nullptr;
}

// This plug-in's own module handle, as the loader gave the registry its commands' modules;
// asked once for the module's life (every pane command of every start registers with it).
void* OwnModule()
{
    static void* const handle = ov::LoadedModuleHandle(reinterpret_cast<const void*>(&OwnModule));
    return handle;
}

}  // namespace

uint32_t RegisterPaneCommand(CKOR* kor, const char* key, uint32_t bitmap, uint32_t behaviour, OV_ExecuteProc execute,
                             OV_EnableProc enable)
{
    Ckor_fncFunctions* functions = PaneRegistry(kor);
    if (!functions)
        return 0;
    OV_FUNCTION_IDENTIFY record;
    // Fields not set below reach the registry as zero.
    std::memset(&record, 0, sizeof(record));
    ov::Utf8ToCp1251Field(key, record.name, sizeof(record.name));
    record.bitmapId = bitmap;
    record.behaviour = behaviour;
    record.state = OV_STATE_REST;
    record.execute = execute;
    record.enable = enable;
    // Stays in force until the return, so it covers the RegisterFunction call.
    ov::ResourceModuleScope scope(&Strings());
    return functions->RegisterFunction(OwnModule(), &record, 0);
}

// The caller's id is zeroed even when no registry is left, so a second call does nothing.
void UnregisterPaneCommand(CKOR* kor, uint32_t& id)
{
    if (Ckor_fncFunctions* functions = PaneRegistry(kor); functions && id)
        functions->UnregisterFunction(id);
    id = 0;
}

// The registry answers a name with an index, not an id, so the record is fetched to read its
// commandId. Any result other than 1 counts as absent.
uint32_t CommandIdByName(CKOR* kor, const char* key)
{
    Ckor_fncFunctions* functions = PaneRegistry(kor);
    if (!functions)
        return 0;
    const int index = functions->GetFuncIndexByName(key);
    if (index < 0)
        return 0;
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof(record));
    if (functions->GetFunctionInfo(index, &record) != 1)
        return 0;
    return record.commandId;
}

// The index is looked up at each run, because only the id is kept by buttons and menus; an id no
// longer registered is ignored.
void RunCommandId(CKOR* kor, uint32_t id)
{
    Ckor_fncFunctions* functions = PaneRegistry(kor);
    if (!functions || !id)
        return;
    const int index = functions->GetFuncIndexByID(id);
    if (index >= 0)
        functions->DoFunction(index, nullptr, 0);
}

void AddCommandButton(COV_ToolBar* bar, CKOR* kor, uint32_t id, uint32_t bitmap, int tip, QMenu* menu)
{
    const QString tipText = QString::fromStdString(Text(tip));
    // The first line break splits the string: "Open\nOpens the file" gives the title "Open" and
    // the description "Opens the file". Without a break the whole text is the title.
    const int cut = tipText.indexOf(QLatin1Char('\n'));
    const QString title = cut < 0 ? tipText : tipText.left(cut);
    const QString description = cut < 0 ? QString() : tipText.mid(cut + 1);
    auto* button = new COV_ToolBarButton(kor, id, title);
    button->setIcon(QIcon(QPixmap(QStringLiteral(":/px_fileview/bitmaps/%1.png").arg(bitmap))));
    if (!title.isEmpty())
        button->setToolTip(description.isEmpty() ? title : title + QLatin1Char('\n') + description);
    if (menu) {
        button->setMenu(menu);
        // With a menu, a click does not run the id. The menu is read from the button at click
        // time, so a replaced or deleted one is handled.
        QObject::connect(button, &QAction::triggered, button, [button] {
            if (QMenu* m = button->menu())
                m->popup(QCursor::pos());
        });
    } else {
        // The button is the connection's context, so the link ends with it; kor is held as a bare
        // pointer and must outlive the button.
        QObject::connect(button, &QAction::triggered, button, [kor, id] { RunCommandId(kor, id); });
    }
    bar->InsertButton(button);
}

void AddMenuCommand(QMenu* menu, CKOR* kor, uint32_t id, int text)
{
    QAction* action = menu->addAction(QString::fromStdString(Text(text)));
    // The id is also stored on the action, so code holding only the action can tell which command
    // it runs.
    action->setData(id);
    QObject::connect(action, &QAction::triggered, menu, [kor, id] { RunCommandId(kor, id); });
}

// A call without a parameter block counts as a run; other messages must not trigger the command.
bool IsRun(const OV_PARAM* param)
{
    return !param || param->message == FNMSG_EXECUTE;
}

}  // namespace fileview
