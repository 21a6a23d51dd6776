/*
 * Coordinates the folder tree, the browser list, the preview and the folder-watching thread behind
 * the umbrella command FileViewFuncExecute. Its messages create the panes, restore their layout,
 * close everything down, and carry coded requests that reach a pane through the hub. The shared
 * FileViewState sits in the data buffer registered for that command, and FindState looks it up on
 * each call. Loading comes first, then the layout, then requests and runs; closing joins the
 * thread before freeing the panes, target and events.
 */
#include "FileViewHub.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>

#include <cstring>
#include <memory>

#include "BrowserPane.h"
#include "FolderTreePane.h"
#include "FolderWatcher.h"
#include "PaneSupport.h"
#include "PreviewPanel.h"
#include "context/CmdUI.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/WaitCursorScope.h"

namespace fileview {

// Pins the size to eight pointers and three ints plus tail padding: 64 + 12 + 4 = 80 bytes with
// 8-byte pointers, 32 + 12 = 44 with 4-byte ones.
static_assert(sizeof(FileViewState) == 8 * sizeof(void*) + 3 * sizeof(int) + (sizeof(void*) == 8 ? 4 : 0));

namespace {

Ckor_fncFunctions* HubRegistry(CKOR* kor)
{
    Ckor_MainApp* app = AppOf(kor);
    return app ? app->GetFncFunctions() : nullptr;
}

// Finds a command by its execute procedure and copies out its record. The index is written on
// success alone and may be null; after a failure the record must not be read.
bool Info(CKOR* kor, bool (*execute)(CKOR*, OV_PARAM*), OV_FUNCTION_IDENTIFY* record, int* index)
{
    Ckor_fncFunctions* functions = HubRegistry(kor);
    if (!functions)
        return false;
    const int i = functions->GetFuncIndex(static_cast<OV_ExecuteProc>(execute));
    if (i < 0)
        return false;
    std::memset(record, 0, sizeof(*record));
    if (functions->GetFunctionInfo(i, record) != 1)
        return false;
    if (index)
        *index = i;
    return true;
}

// The click outside the browsing controls hides the preview: nothing forwards the parent
// notifications, so the hub watches the application's left presses itself.
class ClickOutsideFilter : public QObject {
public:
    explicit ClickOutsideFilter(CKOR* kor) : m_kor(kor) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::MouseButtonPress || static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWidgetType())
            return false;
        FileViewState* state = FindState(m_kor);
        if (!state || !state->preview || !state->preview->isVisible() || !CommandIsOn(m_kor, FileViewFuncExecute))
            return false;
        // A press in a view's viewport finds the view one step up. Any item view in the program
        // counts as inside, not just those of the two panes.
        for (QWidget* w = widget; w; w = w->parentWidget()) {
            if (qobject_cast<QAbstractItemView*>(w))
                return false;
            if (w == state->preview)
                return false;
        }
        state->preview->ShowPane(false, false, false);
        // Returning false lets the press go on to its widget, so the click that hides the preview
        // still does its normal work.
        return false;
    }

private:
    CKOR* m_kor;
};

// One filter for the program's one hub.
QPointer<QObject>& ClickFilter()
{
    static QPointer<QObject> filter;
    return filter;
}

// Set while request 1050 brings the preview up.
bool& PreviewShowing()
{
    static bool showing = false;
    return showing;
}

QSettings OpenProfile()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                     QCoreApplication::applicationName());
}

// Keeps the umbrella command on while either pane is flagged as shown: flags 1 and 0 sum to 1 and
// switch it on, 0 and 0 switch it off. SwitchCommand does nothing when the state already fits.
void SynchroniseUmbrella(CKOR* kor, FileViewState* state)
{
    SwitchCommand(kor, FileViewFuncExecute, state->browserShown + state->treeShown > 0, 1);
}

// Whether the framework's saved layout in the profile names the pane.
bool RestoredFromProfile(QSettings& profile, QWidget* pane)
{
    const QByteArray layout = profile.value(QStringLiteral("Workspace/State")).toByteArray();
    if (layout.isEmpty() || !pane)
        return false;
    // QMainWindow's saved state holds object names as big-endian UTF-16, so the name is spelt the
    // same way and searched as raw bytes: 'A' (U+0041) becomes 00 41.
    const QString name = pane->objectName();
    QByteArray utf16;
    for (QChar c : name) {
        utf16.append(static_cast<char>(c.unicode() >> 8));
        utf16.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return layout.contains(utf16);
}

void Start(CKOR* kor, FileViewState* state)
{
    if (state->browser || state->tree)
        return;   // already started
    // Each pane is built under its own handler, so one failing constructor leaves a null pointer
    // and the others still start. Later code therefore tests a pane before using it.
    try {
        state->browser = new CBrowser(kor);
    } catch (...) {
        state->browser = nullptr;
    }
    try {
        state->tree = new CFileView(kor);
    } catch (...) {
        state->tree = nullptr;
    }
    try {
        state->preview = new CPreviewPanel(kor);
    } catch (...) {
        state->preview = nullptr;
    }
    // The events exist before the thread starts.
    state->confirmEvent = new WatchEvent;
    state->endThreadEvent = new WatchEvent;
    state->newPathEvent = new WatchEvent;
    state->previewFocus = 0;
    state->watch = new WatchTarget;
    QPointer<QWidget> list = state->browser ? state->browser->List() : nullptr;
    QPointer<QWidget> tree = state->tree ? state->tree->Tree() : nullptr;
    // Queued calls with copies of the names: the thread never waits for this one.
    state->watch->deliver = [list, tree](const std::string& root, std::vector<WatchMessage>&& messages) {
        // The shared batch lives until the queued call has run. The tree is the call's context
        // object, so Qt runs it in the tree's thread and drops it if the tree is destroyed first.
        auto shared = std::make_shared<std::vector<WatchMessage>>(std::move(messages));
        if (QWidget* t = tree.data())
            QMetaObject::invokeMethod(t, [t, root, shared] {
                static_cast<CFileViewTreeCtrl*>(t)->OnWatch(root, *shared);
            }, Qt::QueuedConnection);
        // The list gets neither open failures nor modifications: a batch of one kWatchModified
        // message reaches the tree but queues nothing for the list.
        std::vector<WatchMessage> forList;
        for (const WatchMessage& m : *shared)
            if (m.code != kWatchCannotOpen && m.code != kWatchModified)
                forList.push_back(m);
        if (forList.empty())
            return;
        auto listShared = std::make_shared<std::vector<WatchMessage>>(std::move(forList));
        if (QWidget* l = list.data())
            QMetaObject::invokeMethod(l, [l, root, listShared] {
                static_cast<CBrowserListCtrl*>(l)->OnWatch(root, *listShared);
            }, Qt::QueuedConnection);
    };
    state->thread = new FolderWatcher(state->watch, state->newPathEvent, state->endThreadEvent, state->confirmEvent);
    state->thread->Start();
    if (!ClickFilter()) {
        auto* filter = new ClickOutsideFilter(kor);
        ClickFilter() = filter;
        qApp->installEventFilter(filter);
    }
}

// A preview placed before the frame was shown, to be placed again at its first showing.
bool& PlacePreviewPending()
{
    static bool pending = false;
    return pending;
}

// The preview floats right of the folder tree, half-way down, a third of the frame's client
// area in size.
void PlacePreview(CKOR* kor, FileViewState* state)
{
    // Needs a preview; both callers check for one. With a tree 250 wide and 600 high, right() is
    // 249, so x is 299 and y is 300; a 1200 by 900 client area gives a 400 by 300 preview. Without
    // a frame the size is 100 by 100.
    QMainWindow* frame = MainWindowOf(kor);
    int x = 50, y = 25;
    if (state->tree) {
        x = state->tree->Tree()->rect().right() + 50;
        y = state->tree->Tree()->height() / 2;
    }
    QWidget* client = frame ? frame->centralWidget() : nullptr;
    const QSize area = client ? client->size() : (frame ? frame->size() : QSize(300, 300));
    state->preview->setFloating(true);
    state->preview->setGeometry(x, y, area.width() / 3, area.height() / 3);
}

// Traced for an empty profile with a frame present: neither pane is found in the saved layout,
// both are docked left as tabs and shown, count reaches 2, the preview is placed and hidden, and
// the umbrella command is switched on.
void LayoutLoaded(CKOR* kor, FileViewState* state)
{
    QSettings profile = OpenProfile();
    const QString section = ProfileSection();
    state->browserShown = profile.value(section + QStringLiteral("/SettingShowBrowser"), 0).toInt();
    state->treeShown = profile.value(section + QStringLiteral("/SettingShowFileView"), 0).toInt();
    // The panes' own states after the framework's, from the same profile: each opening of it
    // looks for its files again.
    if (state->browser)
        state->browser->LoadState(profile);
    if (state->tree)
        state->tree->LoadState(profile);
    QMainWindow* frame = MainWindowOf(kor);
    int count = 0;
    bool firstStart = false;
    if (state->browser) {
        if (!RestoredFromProfile(profile, state->browser)) {
            firstStart = true;
            if (frame)
                frame->addDockWidget(Qt::LeftDockWidgetArea, state->browser);
            state->browser->ShowPane(true, false, true);
            RunCommand(kor, BrowserIconExecute);
            count = 1;
        } else if (!state->browser->isHidden()) {
            // The test is isHidden because isVisible stays false until the frame itself is shown,
            // even for a pane that will appear with it.
            state->browser->ShowPane(true, false, true);
            count = 1;
        }
    }
    if (state->tree) {
        if (!RestoredFromProfile(profile, state->tree)) {
            if (frame) {
                frame->addDockWidget(Qt::LeftDockWidgetArea, state->tree);
                if (state->browser)
                    frame->tabifyDockWidget(state->browser, state->tree);
            }
            state->tree->ShowPane(true, false, true);
            count += 1;
        } else if (!state->tree->isHidden()) {
            state->tree->ShowPane(true, false, true);
            count += 1;
        }
    }
    if (state->preview) {
        if (firstStart) {
            PlacePreview(kor, state);
            // The program shows its frame after the layout loads, so the sizes above may be
            // those of a window not laid out yet: the first showing places the preview again.
            PlacePreviewPending() = frame && !frame->isVisible();
        }
        state->preview->ShowPane(false, false, false);
    }
    if (count > 0)
        SwitchCommand(kor, FileViewFuncExecute, true, 1);
}

void Closing(CKOR* kor, FileViewState* state)
{
    {
        // The inner block destroys the QSettings object, which writes its pending values out,
        // before the panes save their own state.
        QSettings profile = OpenProfile();
        const QString section = ProfileSection();
        profile.setValue(section + QStringLiteral("/SettingShowBrowser"), state->browserShown);
        profile.setValue(section + QStringLiteral("/SettingShowFileView"), state->treeShown);
    }
    if (state->browser)
        state->browser->SaveState();
    if (state->tree)
        state->tree->SaveState();
    // The thread is woken at once and joined before anything it uses goes away.
    if (state->thread)
        state->thread->Stop();
    delete state->thread;
    state->thread = nullptr;
    if (QObject* filter = ClickFilter().data()) {
        qApp->removeEventFilter(filter);
        delete filter;
    }
    // Hiding reports to the hub; the flags were saved above.
    const int browserShown = state->browserShown;
    // The reports reach kReqHidden, which zeroes the flags and may switch the umbrella command, so
    // both values are kept here and put back once the panes are gone.
    const int treeShown = state->treeShown;
    if (state->browser) {
        state->browser->setVisible(false);
        delete state->browser;
        state->browser = nullptr;
    }
    if (state->tree) {
        state->tree->setVisible(false);
        delete state->tree;
        state->tree = nullptr;
    }
    if (state->preview) {
        state->preview->ShowPane(false, false, false);
        delete state->preview;
        state->preview = nullptr;
    }
    state->browserShown = browserShown;
    state->treeShown = treeShown;
    // The target and events go last, after the joined thread that used them. With the pointers
    // nulled, Start can run again, since its guard tests the browser and tree.
    delete state->watch;
    state->watch = nullptr;
    delete state->confirmEvent;
    delete state->endThreadEvent;
    delete state->newPathEvent;
    state->confirmEvent = state->endThreadEvent = state->newPathEvent = nullptr;
    (void)kor;
}

void PlainRun(CKOR* kor, FileViewState* state)
{
    const bool on = CommandIsOn(kor, FileViewFuncExecute);
    if (!on) {
        if (state->browser)
            state->browser->setVisible(false);
        if (state->tree)
            state->tree->setVisible(false);
        if (state->preview)
            state->preview->ShowPane(false, false, false);
        return;
    }
    if (!state->browserShown && !state->treeShown) {
        state->browserShown = state->treeShown = 1;
        if (state->browser)
            state->browser->ShowPane(true, false, true);
        if (state->tree)
            state->tree->ShowPane(true, false, true);
        // A kReqShown request clears the other pane's flag while the command is on: the browser
        // would leave 1 and 0, then the tree 0 and 1. Setting both again lets the next run bring
        // back both.
        state->browserShown = state->treeShown = 1;
        return;
    }
    if (state->browserShown && state->browser) {
        state->browser->setVisible(true);
        state->browser->raise();
    }
    if (state->treeShown && state->tree) {
        // Raised second, so when both flags are set and the panes share a tab group, the tree ends
        // up in front.
        state->tree->setVisible(true);
        state->tree->raise();
    }
}

// The word is a pane id for kReqHidden and kReqShown, and a FolderRequest pointer for the codes
// that use block. Answers are written into the caller's block before the call returns. The result
// is true even when a missing pane or null block meant nothing was done.
bool HandleRequest(CKOR* kor, FileViewState* state, int code, intptr_t word)
{
    auto* block = reinterpret_cast<FolderRequest*>(word);
    CFileViewTreeCtrl* tree = state->tree ? state->tree->Tree() : nullptr;
    switch (code) {
    case kReqHidden:
        if (word == kBrowserPaneId)
            state->browserShown = 0;
        else if (word == kTreePaneId)
            state->treeShown = 0;
        SynchroniseUmbrella(kor, state);
        break;
    case kReqShown:
        // While the umbrella command is on, showing one pane clears the other's flag: 0 and 1
        // become 1 and 0 when the browser shows. While it is off, both flags can be 1.
        if (word == kBrowserPaneId) {
            state->browserShown = 1;
            if (CommandIsOn(kor, FileViewFuncExecute))
                state->treeShown = 0;
        } else if (word == kTreePaneId) {
            state->treeShown = 1;
            if (CommandIsOn(kor, FileViewFuncExecute))
                state->browserShown = 0;
        }
        SynchroniseUmbrella(kor, state);
        break;
    case kReqBlankPreview:
        if (state->preview)
            state->preview->ShowFile("");
        break;
    case kReqChildOf:
        if (block && block->item && tree)
            block->item = tree->ChildByItem(block->item, block->relative);
        break;
    case kReqItemPath:
        if (block)
            block->text = block->item ? CFileViewTreeCtrl::FolderPath(block->item) : QString();
        break;
    case kReqItemText:
        if (block && block->item)
            block->text = block->item->text(0);
        break;
    case kReqParent:
        if (block && block->item)
            block->item = block->item->ParentItem();
        break;
    case kReqSelected:
        if (block)
            block->item = tree ? tree->Selected() : nullptr;
        break;
    case kReqFolderOf:
        if (block && block->item) {
            block->folder = block->item->Shell();
            block->absolute = block->folder;
            block->relative = block->folder;
        }
        break;
    case kReqHidePreview:
        if (state->preview && state->preview->isVisible())
            state->preview->ShowPane(false, false, false);
        break;
    case kReqFocusLost:
        if (PreviewShowing())
            break;   // the focus moved because the preview came up
        // A positive previewFocus keeps the preview open when focus is lost; zero or less hides it
        // and resets the value to 0.
        if (state->preview && state->preview->isVisible() && state->previewFocus <= 0) {
            state->previewFocus = 0;
            state->preview->ShowPane(false, false, false);
        }
        break;
    case kReqFillList:
        if (block && block->item && state->browser) {
            // The folder comes from the block and not from the item, so the caller must set both,
            // for example by sending kReqFolderOf first.
            ov::WaitCursorScope wait(AppOf(kor));
            state->browser->List()->Fill(block->item, block->folder);
        }
        break;
    case kReqSelect:
        if (block && block->item && tree)
            tree->setCurrentItem(block->item);
        break;
    case kReqFocusList:
        if (state->browser)
            state->browser->List()->View()->setFocus();
        break;
    case kReqFocusTree:
        if (tree)
            tree->setFocus();
        break;
    case kReqWatchPath:
        if (block && state->thread)
            state->thread->SetPath(QFile::encodeName(block->text).toStdString());
        break;
    case kReqPreviewFile:
        // The PreviewShowing test ignores a second preview request raised while the first is still
        // bringing up its file.
        if (block && state->preview && state->preview->Preview() && !block->text.isEmpty() && !PreviewShowing()) {
            ov::WaitCursorScope wait(AppOf(kor));
            // Showing the floating pane and loading the file may move the focus; it goes back
            // to the list or the tree that asked, and their focus loss does not count meanwhile.
            QPointer<QWidget> asking = QApplication::focusWidget();
            PreviewShowing() = true;
            if (state->preview->isHidden()) {
                if (PlacePreviewPending()) {
                    PlacePreviewPending() = false;
                    PlacePreview(kor, state);
                }
                state->preview->ShowPane(true, false, false);
            }
            state->preview->ShowFile(QFile::encodeName(block->text).constData());
            if (asking && QApplication::focusWidget() != asking)
                asking->setFocus();
            // Cleared only after the focus is back, because that move too can lead to
            // kReqFocusLost.
            PreviewShowing() = false;
        }
        break;
    default: break;
    }
    return true;
}

}  // namespace

QString ProfileSection()
{
    return QStringLiteral("Settings/FileViewFunc");
}

// Null when the command is not registered or its buffer is smaller than FileViewState, which the
// cast below depends on. The registry's buffer holds the state, so callers must not delete it.
FileViewState* FindState(CKOR* kor)
{
    OV_FUNCTION_IDENTIFY record;
    if (!Info(kor, FileViewFuncExecute, &record, nullptr) || record.dataBufferSize < sizeof(FileViewState))
        return nullptr;
    return static_cast<FileViewState*>(record.dataBuffer);
}

bool CommandIsOn(CKOR* kor, bool (*execute)(CKOR*, OV_PARAM*))
{
    OV_FUNCTION_IDENTIFY record;
    return Info(kor, execute, &record, nullptr) && (record.state & OV_STATE_CHECKED) != 0;
}

void SwitchCommand(CKOR* kor, bool (*execute)(CKOR*, OV_PARAM*), bool on, int threaded)
{
    OV_FUNCTION_IDENTIFY record;
    int index = -1;
    if (!Info(kor, execute, &record, &index))
        return;
    // The commands are registered as toggles, so running one that is already in the wanted state
    // would flip it the wrong way.
    if (((record.state & OV_STATE_CHECKED) != 0) == on)
        return;
    HubRegistry(kor)->DoFunction(index, nullptr, threaded);
}

void RunCommand(CKOR* kor, bool (*execute)(CKOR*, OV_PARAM*))
{
    OV_FUNCTION_IDENTIFY record;
    int index = -1;
    if (Info(kor, execute, &record, &index))
        HubRegistry(kor)->DoFunction(index, nullptr, 0);
}

// Calls the execute procedure directly, without a run through the registry, so the answer is ready
// on return and the call itself does not toggle the command.
bool Request(CKOR* kor, int code, intptr_t word)
{
    OV_PARAM param;
    std::memset(&param, 0, sizeof(param));
    param.message = FNMSG_EXECUTE;
    param.wParam = word;
    param.lParam = code;
    return FileViewFuncExecute(kor, &param);
}

bool Request(CKOR* kor, int code, FolderRequest* block)
{
    return Request(kor, code, reinterpret_cast<intptr_t>(block));
}

// Packs the same message as Request, but sends it through the registry's DoFunction under the
// umbrella command's index.
bool Report(CKOR* kor, int code, int paneId)
{
    OV_FUNCTION_IDENTIFY record;
    int index = -1;
    if (!Info(kor, FileViewFuncExecute, &record, &index))
        return false;
    OV_PARAM param;
    std::memset(&param, 0, sizeof(param));
    param.message = FNMSG_EXECUTE;
    param.wParam = paneId;
    param.lParam = code;
    return HubRegistry(kor)->DoFunction(index, &param, 0);
}

// An execute message whose lParam lies between kReqHidden and kReqPreviewFile is a request; any
// other lParam is a plain run. A new request code must fall inside that range. Exceptions end here
// and come back as false, so none reaches the host.
bool FileViewFuncExecute(CKOR* kor, OV_PARAM* param)
{
    if (!param)
        return false;
    FileViewState* state = FindState(kor);
    if (!state)
        return false;
    try {
        Ckor_MainApp* app = AppOf(kor);
        Ckor_MainFrame* frame = app ? app->GetMainFrame() : nullptr;
        ov::ResourceModuleScope scope(frame ? frame->GetModuleState() : ov::CurrentResourceModule());
        switch (param->message) {
        case FNMSG_LOAD_STATE: Start(kor, state); return true;
        case FNMSG_LAYOUT_LOADED: LayoutLoaded(kor, state); return true;
        case FNMSG_APP_CLOSING: Closing(kor, state); return true;
        case FNMSG_EXECUTE:
            if (param->lParam >= kReqHidden && param->lParam <= kReqPreviewFile)
                return HandleRequest(kor, state, static_cast<int>(param->lParam), param->wParam);
            PlainRun(kor, state);
            return true;
        default: return false;
        }
    } catch (...) {
        return false;
    }
}

bool FileViewFuncEnable(CKOR* kor, CCmdUI* update)
{
    const bool exists = FindState(kor) != nullptr;
    if (update)
        update->Enable(exists);
    return exists;
}

void FileViewFuncMessage(CKOR*, OV_PARAM*)
{
    // The click outside the browsing controls is seen by the application filter.
}

bool BrowserPanelExecute(CKOR* kor, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    FileViewState* state = FindState(kor);
    if (!state || !state->browser || !state->browser->List())
        return true;
    const int a = state->browserShown ? 0 : 1;
    // Directly, past ShowPane, or the flags would recurse.
    state->browser->setVisible(a != 0);
    if (a)
        state->browser->raise();
    // Written after the visibility change, so a report sent during it cannot leave another value
    // in the flag.
    state->browserShown = a;
    return true;
}

// Mirrors BrowserPanelExecute for the tree. The flag, not the widget's real visibility, decides
// the direction: with treeShown at 1 the run hides the pane even if it sits behind another tab.
bool FileViewPanelExecute(CKOR* kor, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    FileViewState* state = FindState(kor);
    if (!state || !state->tree || !state->tree->Tree())
        return true;
    const int a = state->treeShown ? 0 : 1;
    state->tree->setVisible(a != 0);
    if (a)
        state->tree->raise();
    state->treeShown = a;
    return true;
}

}  // namespace fileview
