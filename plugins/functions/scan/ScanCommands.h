#pragma once
// The acquisition plug-in's two commands: "ImportFromDevice" (a device picked from the list,
// its options asked, every page into a new document) and "ImportTwain" (the devices appended to
// the "Импортировать" submenu, a chosen one scanned from its own window), with their records
// and data buffers. Both talk to the scanner through the plug-in's one scanner thread.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ScannerThread.h"

class CCmdUI;
class CKOR;
class QEventLoop;
class QMenu;
class QObject;
class QWidget;
struct OV_MODULE_IDENTIFY;
struct OV_PARAM;

namespace scan {

class CSourceWindow;

// The data buffer of "ImportFromDevice" (allocated zeroed by the registry).
struct IMPORT_DATA {
    CKOR* context;
    // Set by a run from before it starts anything until its documents are built.
    std::atomic<int> busy;
    // The pictures turned into documents since the program started.
    int imageCount;
    CScannerThread* scanner;
};

// One source of the list: its menu id and the device.
struct EX_TW_IDENTITY {
    unsigned int id = 0;
    ScanDevice device;
};

// The source import's state: the source list of the last popup, the open source and its
// window. Reference counted; created with the count 1.
class CTWManager final {
public:
    explicit CTWManager(CKOR* context);
    virtual void AddRef();
    virtual void Release();

    // The popup of "Импортировать" opened: the previous ids go back, and the latest
    // enumeration is appended as "model (name)" unless a source is open.
    void BuildSourceList(QMenu* menu);
    // A menu command: when it names a source of the list, acquires from it until its window
    // closes; false when the id is none of the list.
    bool OnCommand(unsigned int id);

    bool SourceOpen() const { return m_handle != nullptr; }
    const std::vector<EX_TW_IDENTITY>& Sources() const { return m_sources; }
    CSourceWindow* Window() const { return m_window.get(); }

private:
    ~CTWManager();
    void ReleaseIds();
    // Opens the device and shows its window; false when it cannot be opened.
    bool StartAcquisition(size_t index);
    // The window's "Сканировать": every page becomes a document; false when one failed.
    bool Transfer();
    // Closes the window (hidden now, destroyed when the acquisition returns) and the device,
    // and ends the acquisition's wait.
    void CloseSource();

    std::atomic<int> m_references{1};
    CKOR* m_context;
    CScannerThread* m_scanner;
    std::vector<EX_TW_IDENTITY> m_sources;
    void* m_handle = nullptr;
    std::unique_ptr<CSourceWindow> m_window;
    QEventLoop* m_wait = nullptr;
    QObject* m_closeFilter = nullptr;
    bool m_closeMainWindow = false;
    std::string m_errorText;
};

int FillModuleRecord(OV_MODULE_IDENTIFY* answer);
int FillCommandTable(int* out);

bool ImportFromDeviceExecute(CKOR* context, OV_PARAM* param);
bool ImportFromDeviceEnable(CKOR* context, CCmdUI* update);
bool ImportTwainExecute(CKOR* context, OV_PARAM* param);
void ImportTwainHook(CKOR* context, OV_PARAM* param);

// The main frame's window, or null.
QWidget* MainWindowOf(CKOR* context);
// A message box with the error icon and no caption, owned by the main frame.
void ShowScanError(CKOR* context, const std::string& text);

}  // namespace scan
