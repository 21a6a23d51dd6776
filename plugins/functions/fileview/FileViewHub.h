#pragma once
// The hub of the file browser: the hidden umbrella command "FileViewFunc" owns the three panes
// and the folder watch, keeps its own state equal to whether a browsing pane is shown, and
// answers the panes' requests (the panes never call one another).

#include <QString>

#include <cstdint>
#include <string>

#include "ShellItem.h"

class CKOR;
class CCmdUI;
struct OV_PARAM;
class QObject;

namespace fileview {

class CBrowser;
class CFileView;
class CPreviewPanel;
class FolderTreeItem;
class FolderWatcher;
class WatchEvent;
struct WatchTarget;

// The registry-owned data buffer of FileViewFunc; zeroed bytes are its initial state.
struct FileViewState {
    WatchTarget* watch;
    CBrowser* browser;
    CFileView* tree;
    CPreviewPanel* preview;
    FolderWatcher* thread;
    WatchEvent* confirmEvent;
    WatchEvent* endThreadEvent;
    WatchEvent* newPathEvent;
    int browserShown;
    int treeShown;
    int previewFocus;
};

// The block of a request; which fields a request reads or fills is given per code.
struct FolderRequest {
    FolderTreeItem* item = nullptr;
    QString text;
    ShellItem folder;     // the folder object of a tree item
    ShellItem absolute;   // its absolute identity
    ShellItem relative;   // a child's identity within its parent
};

// Pane identifiers of the visibility reports.
enum : int { kBrowserPaneId = 1054, kTreePaneId = 1055 };

// Request codes.
enum : int {
    kReqHidden = 1034,
    kReqShown = 1035,
    kReqBlankPreview = 1036,
    kReqChildOf = 1037,
    kReqItemPath = 1038,
    kReqItemText = 1039,
    kReqParent = 1040,
    kReqSelected = 1041,
    kReqFolderOf = 1042,
    kReqHidePreview = 1043,
    kReqFocusLost = 1044,
    kReqFillList = 1045,
    kReqSelect = 1046,
    kReqFocusList = 1047,
    kReqFocusTree = 1048,
    kReqWatchPath = 1049,
    kReqPreviewFile = 1050,
};

// The callbacks of the command records.
bool FileViewFuncExecute(CKOR* kor, OV_PARAM* param);
bool FileViewFuncEnable(CKOR* kor, CCmdUI* update);
void FileViewFuncMessage(CKOR* kor, OV_PARAM* param);
bool BrowserPanelExecute(CKOR* kor, OV_PARAM* param);
bool FileViewPanelExecute(CKOR* kor, OV_PARAM* param);

// FileViewFunc's data buffer, or null.
FileViewState* FindState(CKOR* kor);
// A request straight to the hub (word: a FolderRequest* or a pane id).
bool Request(CKOR* kor, int code, intptr_t word = 0);
bool Request(CKOR* kor, int code, FolderRequest* block);
// A visibility report through the registry, which flips FileViewFunc first.
bool Report(CKOR* kor, int code, int paneId);
// Runs the command of that execute callback when its state is not `on` already.
void SwitchCommand(CKOR* kor, bool (*execute)(CKOR*, OV_PARAM*), bool on, int threaded);
// Runs a command by its callback once, with no parameters.
void RunCommand(CKOR* kor, bool (*execute)(CKOR*, OV_PARAM*));
// Whether a command's state bit 0 is set.
bool CommandIsOn(CKOR* kor, bool (*execute)(CKOR*, OV_PARAM*));

// The program's profile and the section of FileViewFunc in it.
QString ProfileSection();

}  // namespace fileview
