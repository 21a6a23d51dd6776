/*
 * Runs two scanner commands over one shared scanner object: a one-shot import led by modal
 * dialogs, and a counted manager that lists devices in a menu and keeps a source window open in a
 * nested event loop. Each command keeps its state in the data buffer of its own record, found
 * again through the address of its callback. The load message fills that buffer and the closing
 * message empties it; calls outside that span find nothing to work with. Work on an open device
 * goes through RunAndWait, while windows and document building stay in the calling code. In both
 * paths scanned pages are converted one at a time and handed to a document builder.
 */
#include "ScanCommands.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>

#include <cstring>
#include <type_traits>

#include "ScanDialogs.h"
#include "ScanDocuments.h"
#include "ScanStrings.h"
#include "context/FunctionRecords.h"
#include "context/FunctionTable.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

namespace scan {

// The buffer arrives as raw zeroed bytes and ImportData merely casts it, so the struct has to keep
// a plain layout; adding a virtual function, for example, stops the build here.
static_assert(std::is_standard_layout_v<IMPORT_DATA>);

namespace {

// The Win32 WM_COMMAND number (0x111), compared with the message a hook receives.
constexpr uint32_t kWmCommand = 273;

// A null at either step comes out as null, so callers test one pointer only.
Ckor_fncFunctions* FunctionsOf(CKOR* context)
{
    Ckor_MainApp* app = context ? context->GetApp() : nullptr;
    return app ? app->GetFncFunctions() : nullptr;
}

// Goes from the callback's address to an index, from the index to a record, and takes the buffer
// pointer from it. The record is a local copy, but the buffer it points to belongs to the registry
// and outlives this call.
template <class Callback>
void* OwnBuffer(CKOR* context, Callback callback)
{
    Ckor_fncFunctions* functions = FunctionsOf(context);
    if (!functions)
        return nullptr;
    const int index = functions->GetFuncIndex(callback);
    if (index < 0)
        return nullptr;
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof(record));
    if (functions->GetFunctionInfo(index, &record) != 1)
        return nullptr;
    return record.dataBuffer;
}

IMPORT_DATA* ImportData(CKOR* context)
{
    return static_cast<IMPORT_DATA*>(OwnBuffer(context, &ImportFromDeviceExecute));
}

// The buffer is one pointer wide, so this gives the address of the slot and not the manager
// itself; the load and closing messages write through it.
CTWManager** TwainSlot(CKOR* context)
{
    return static_cast<CTWManager**>(OwnBuffer(context, &ImportTwainExecute));
}

// The wait cursor while a device import runs.
class OverrideCursorScope {
public:
    OverrideCursorScope() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~OverrideCursorScope() { QGuiApplication::restoreOverrideCursor(); }
    OverrideCursorScope(const OverrideCursorScope&) = delete;
    OverrideCursorScope& operator=(const OverrideCursorScope&) = delete;
};

// Clears the busy mark on every way out, exceptions included. It does not set the mark: create it
// only after winning the exchange from 0 to 1, or it would clear the mark of another run.
class BusyScope {
public:
    explicit BusyScope(std::atomic<int>& busy)
        : m_busy(busy)
    {
    }
    ~BusyScope() { m_busy.store(0); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<int>& m_busy;
};

// False means that no run began, for want of a scanner or because another run holds the mark. Once
// begun, a cancelled dialog, a device that does not open or a failed page still returns true, as
// the user has made the choice or seen the message.
bool RunDeviceImport(CKOR* context, IMPORT_DATA* data)
{
    CScannerThread* scanner = data->scanner;
    if (!scanner)
        return false;
    int idle = 0;
    // The dialogs below handle events while this call is on the stack; a second call made
    // meanwhile finds 1 here and leaves.
    if (!data->busy.compare_exchange_strong(idle, 1))
        return false;
    BusyScope busy(data->busy);
    OverrideCursorScope wait;
    QWidget* parent = MainWindowOf(context);

    const std::vector<ScanDevice> devices = scanner->Devices();
    const int chosen = SelectDevice(parent, devices);
    if (chosen < 0)
        return true;
    const std::string name = devices[static_cast<size_t>(chosen)].name;
    void* handle = nullptr;
    DeviceOptions options;
    // The lambda writes to locals that are read right after it, which relies on RunAndWait
    // returning only when the lambda has finished.
    RunAndWait(*scanner, [&] {
        handle = scanner->OpenDevice(name);
        if (handle)
            scanner->ReadOptions(handle, &options);
    });
    if (!handle) {
        ShowScanError(context, Text(IDS_SCAN_FAILED));
        return true;
    }
    ScanSettings settings;
    // The handle is open from here on, so the cancel path has to close it itself; the scanning
    // path closes it after the last page.
    if (!AskScanSettings(parent, options, &settings)) {
        RunAndWait(*scanner, [&] { scanner->CloseDevice(handle); });
        return true;
    }
    // A device with a document feeder always scans from it.
    settings.preferFeeder = true;
    // Shared with the progress dialog and the scan: the button raises this counter and the scan is
    // given its address. Both atomics are declared outside the block so that they outlive the
    // dialog.
    std::atomic<int> cancel{0};
    std::atomic<int> percent{-1};
    ScanResult result;
    {
        CProgressDlg progress(parent, &cancel, &percent);
        // Shown without exec(), so the call goes on to scan while the dialog is up. The block's
        // end removes it before any error box or document appears.
        progress.show();
        const ProgressSink sink = [&percent](int value) { percent.store(value); };
        RunAndWait(*scanner, [&] {
            double dpi = 0.0;
            // The settings come first because their answers, feeder or not and the resolution, are
            // arguments of the scan.
            const bool feeder = scanner->ApplySettings(handle, settings, &dpi);
            result = scanner->ScanPages(handle, feeder, dpi, &cancel, sink);
            scanner->CloseDevice(handle);
        });
    }
    // A failed scan is reported, but the pages it did deliver are still built below.
    if (result.status == ScanStatus::Failed)
        ShowScanError(context, Text(IDS_SCAN_FAILED));
    for (ScannedPage& page : result.pages) {
        const QImage image = PageToImage(page);
        // Drops the raw page before the document is built, so finished pages do not pile up in
        // memory. The image must not lean on the page's storage after this.
        page = ScannedPage{};
        if (image.isNull()) {
            ShowScanError(context, Text(IDS_SCAN_NO_BITS));
            break;
        }
        // The count goes up before the build, so a failed picture uses up its number: after 4, the
        // next one is number 5 whether or not it succeeds.
        const BuildOutcome outcome = BuildImageDocument(context, image, ++data->imageCount);
        if (outcome.result == BuildResult::Built)
            continue;
        if (outcome.result == BuildResult::Failed)
            ShowScanError(context, outcome.error);
        // The first page that is not built ends the batch. A silent result does so without a
        // message.
        break;
    }
    return true;
}

// Sees the main window's close while a source is open.
class MainCloseFilter : public QObject {
public:
    MainCloseFilter(QWidget* window, std::function<void()> onClose)
        : m_window(window)
        , m_onClose(std::move(onClose))
    {
        window->installEventFilter(this);
    }
    ~MainCloseFilter() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Close) {
            // Refusing the event and returning true keeps the main window open for now;
            // StartAcquisition asks for the close again when the source is gone.
            event->ignore();
            m_onClose();
            return true;
        }
        return false;
    }

private:
    // Turns null by itself if the window is destroyed first, so the destructor does not reach into
    // a dead object.
    QPointer<QWidget> m_window;
    std::function<void()> m_onClose;
};

}  // namespace

// Also null when the frame is not a widget; dialogs then open without a parent.
QWidget* MainWindowOf(CKOR* context)
{
    return context ? dynamic_cast<QWidget*>(context->GetMainFrame()) : nullptr;
}

void ShowScanError(CKOR* context, const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, QString(), QString::fromStdString(text), QMessageBox::Ok,
                    MainWindowOf(context));
    box.exec();
}

// ---- the source import

CTWManager::CTWManager(CKOR* context)
    : m_context(context)
    , m_scanner(AcquireScanner())
{
}

// Reached only through Release. The device is closed first because that still needs the scanner,
// which is given back last.
CTWManager::~CTWManager()
{
    CloseSource();
    ReleaseIds();
    ReleaseScanner(MainWindowOf(m_context));
}

void CTWManager::AddRef()
{
    m_references.fetch_add(1);
}

void CTWManager::Release()
{
    // fetch_sub answers the count before the subtraction: with two holders the first call sees 2
    // and the second sees 1 and deletes. A caller must not touch the object after giving up its
    // own reference.
    if (m_references.fetch_sub(1) == 1)
        delete this;
}

void CTWManager::ReleaseIds()
{
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    for (const EX_TW_IDENTITY& s : m_sources)
        if (app)
            app->ReleaseID(s.id, nullptr);
    m_sources.clear();
}

void CTWManager::BuildSourceList(QMenu* menu)
{
    // The old ids go back before the tests below, so a popup during an open source leaves an empty
    // list and OnCommand matches nothing.
    ReleaseIds();
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    if (!app || !m_scanner || !m_scanner->SessionOpen() || SourceOpen())
        return;
    for (const ScanDevice& device : m_scanner->Devices()) {
        EX_TW_IDENTITY source;
        source.id = app->GetID(nullptr, 0);
        source.device = device;
        m_sources.push_back(source);
        if (menu) {
            // The id travels as the action's data; OnCommand finds the source again by the same
            // number.
            QAction* action = menu->addAction(QString::fromStdString(device.model + " (" + device.name + ")"));
            action->setData(source.id);
        }
    }
}

bool CTWManager::OnCommand(unsigned int id)
{
    for (size_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i].id == id) {
            if (!StartAcquisition(i))
                ShowScanError(m_context, Text(IDS_SCAN_SOURCE_FAILED));
            // True even when the source failed to open, as the error was shown here. Leaving at
            // once matters too: the list may have been rebuilt during the acquisition, so the loop
            // must not go on.
            return true;
        }
    return false;
}

// Opens the device, shows its window and stays in a local event loop until CloseSource ends it.
// True means the acquisition ran its course, not that a page was scanned; false comes only before
// a window exists.
bool CTWManager::StartAcquisition(size_t index)
{
    if (SourceOpen() || !m_scanner || !m_scanner->SessionOpen() || index >= m_sources.size())
        return false;
    // A copy, because a menu popup during the waits below makes BuildSourceList clear the list.
    const ScanDevice device = m_sources[index].device;
    DeviceOptions options;
    void* handle = nullptr;
    CScannerThread* scanner = m_scanner;
    RunAndWait(*scanner, [&] {
        handle = scanner->OpenDevice(device.name);
        if (handle)
            scanner->ReadOptions(handle, &options);
    });
    if (!handle)
        return false;
    m_handle = handle;
    // Keeps the manager alive across the nested loop, in which the closing message may give up the
    // slot's reference. The matching Release comes after the last use of a member.
    AddRef();
    QWidget* mainWindow = MainWindowOf(m_context);
    m_window = std::make_unique<CSourceWindow>(mainWindow, QString::fromStdString(device.model + " (" + device.name + ")"),
                                               options);
    // A good transfer leaves the window open for another scan. A failed one closes the source
    // first and then shows the text, if there is one.
    m_window->onScan = [this] {
        if (Transfer())
            return;
        const std::string error = m_errorText;
        CloseSource();
        if (!error.empty())
            ShowScanError(m_context, error);
    };
    m_window->onClose = [this] { CloseSource(); };
    m_window->show();
    std::unique_ptr<MainCloseFilter> filter;
    if (mainWindow)
        filter = std::make_unique<MainCloseFilter>(mainWindow, [this] {
            // Only remembered here; the close is repeated after the loop has ended.
            m_closeMainWindow = true;
            CloseSource();
        });
    QEventLoop wait;
    m_wait = &wait;
    // A quit() before exec() has no effect, so a source already closed by now must not enter the
    // loop, or nothing would end it.
    if (SourceOpen())
        wait.exec();
    // The window is destroyed here and not in CloseSource, which can be running inside one of the
    // window's own callbacks. The pointer to the local loop is cleared first, before that loop
    // goes out of scope.
    m_wait = nullptr;
    filter.reset();
    m_window.reset();
    if (m_closeMainWindow && mainWindow) {
        m_closeMainWindow = false;
        // Queued, so the close is handled after control is back in an event loop; the filter is
        // gone by then and lets it through.
        QMetaObject::invokeMethod(mainWindow, &QWidget::close, Qt::QueuedConnection);
    }
    Release();
    return true;
}

// Unlike the device import, a bad page does not stop the others: with the second of three
// unreadable, pages one and three become documents and the answer is false. The last error text
// wins.
bool CTWManager::Transfer()
{
    m_errorText.clear();
    if (!SourceOpen() || !m_window)
        return false;
    const ScanSettings settings = m_window->Settings();
    CScannerThread* scanner = m_scanner;
    void* handle = m_handle;
    ScanResult result;
    RunAndWait(*scanner, [&] {
        double dpi = 0.0;
        const bool feeder = scanner->ApplySettings(handle, settings, &dpi);
        result = scanner->ScanPages(handle, feeder, dpi, nullptr, {});
    });
    bool ok = result.status != ScanStatus::Failed;
    for (ScannedPage& page : result.pages) {
        const std::vector<uint8_t> dib = PageToDib(page);
        page = ScannedPage{};
        if (dib.empty()) {
            m_errorText = Text(IDS_SCAN_UNKNOWN_FORMAT);
            ok = false;
            continue;
        }
        const BuildOutcome outcome = BuildDibDocument(m_context, dib.data(), dib.size());
        if (outcome.result != BuildResult::Built) {
            if (!outcome.error.empty())
                m_errorText = outcome.error;
            ok = false;
        }
    }
    return ok;
}

void CTWManager::CloseSource()
{
    if (m_window)
        m_window->hide();
    if (m_handle && m_scanner) {
        void* handle = m_handle;
        CScannerThread* scanner = m_scanner;
        // Cleared before the wait, so a CloseSource entered meanwhile cannot close the same handle
        // twice and SourceOpen already says no.
        m_handle = nullptr;
        RunAndWait(*scanner, [&] { scanner->CloseDevice(handle); });
    }
    if (m_wait)
        m_wait->quit();
}

// ---- records and callbacks

int FillModuleRecord(OV_MODULE_IDENTIFY* answer)
{
    return ov::FillFunctionModuleRecord(answer, "Import from device");
}

int FillCommandTable(int* out)
{
    // The count of 2 and the branch on the index belong together: 0 is the device import, 1 the
    // source import.
    return ov::WriteFunctionTable(out, 2, [](int i, OV_FUNCTION_IDENTIFY& r) {
        // The record's texts are Windows-1251; the string table's are UTF-8.
        auto copy = [](char* to, const std::string& text) { ov::Utf8ToCp1251Field(text, to, OV_FUNCTION_TEXT); };
        r.state = OV_STATE_REST;
        r.flags = 1;
        if (i == 0) {
            copy(r.name, "ImportFromDevice");
            copy(r.caption, Text(IDS_SCAN_CAPTION));
            copy(r.menuPath, Text(IDS_SCAN_MENU_PATH));
            r.behaviour = OV_BEHAVIOUR_COMMAND;
            r.execute = &ImportFromDeviceExecute;
            r.enable = &ImportFromDeviceEnable;
            // The buffer holds pointers and an atomic: its own size, not the 32-bit one.
            r.dataBufferSize = sizeof(IMPORT_DATA);
        } else {
            copy(r.name, "ImportTwain");
            copy(r.caption, Text(IDS_SCAN_TWAIN_CAPTION));
            r.behaviour = OV_BEHAVIOUR_TOGGLE;
            r.execute = &ImportTwainExecute;
            r.onMessage = &ImportTwainHook;
            r.dataBufferSize = sizeof(CTWManager*);
        }
    });
}

// A missing parameter counts as a plain execute, whereas ImportTwainExecute answers it without
// doing anything.
bool ImportFromDeviceExecute(CKOR* context, OV_PARAM* param)
{
    ov::ResourceModuleScope resources(&Strings());
    IMPORT_DATA* data = ImportData(context);
    if (!data)
        return false;
    const uint32_t message = param ? param->message : FNMSG_EXECUTE;
    switch (message) {
    case FNMSG_LOAD_STATE:
        data->context = context;
        // A repeated load message acquires nothing more, so the single release at closing balances
        // it.
        if (!data->scanner)
            data->scanner = AcquireScanner();
        return true;
    case FNMSG_APP_CLOSING:
        if (data->scanner) {
            // Cleared before the release, so that later enable and execute calls find no scanner.
            data->scanner = nullptr;
            // The close does not wait for a listing in progress: the main window ends the thread.
            ReleaseScanner(MainWindowOf(context));
        }
        return true;
    case FNMSG_EXECUTE:
        try {
            return RunDeviceImport(context, data);
        } catch (...) {
            return false;
        }
    default: return false;
    }
}

bool ImportFromDeviceEnable(CKOR* context, CCmdUI*)
{
    // Never waits on the scanner: the count of the latest enumeration is atomic.
    IMPORT_DATA* data = ImportData(context);
    return data && data->scanner && data->busy.load() == 0 && data->scanner->DeviceCount() > 0;
}

bool ImportTwainExecute(CKOR* context, OV_PARAM* param)
{
    ov::ResourceModuleScope resources(&Strings());
    CTWManager** slot = TwainSlot(context);
    if (!slot)
        return false;
    if (!param)
        return true;
    switch (param->message) {
    case FNMSG_LOAD_STATE: {
        if (!*slot)
            *slot = new CTWManager(context);
        // Switched on once, so that its hook hears the menus and commands.
        if (Ckor_fncFunctions* functions = FunctionsOf(context)) {
            const int index = functions->GetFuncIndexByID(param->commandId);
            if (index >= 0)
                functions->DoFunction(index, nullptr, 1);
        }
        return true;
    }
    case FNMSG_EXECUTE: return true;
    case FNMSG_APP_CLOSING:
        if (*slot) {
            // The slot is emptied first, so the hook finds no manager any more, even if a running
            // acquisition still keeps the object alive.
            CTWManager* manager = *slot;
            *slot = nullptr;
            manager->Release();
        }
        return true;
    default: return false;
    }
}

// Does the real work of the source import: a popup of the import submenu gets the device list, and
// a command is offered to the manager as a possible source id.
void ImportTwainHook(CKOR* context, OV_PARAM* param)
{
    if (!param)
        return;
    ov::ResourceModuleScope resources(&Strings());
    CTWManager** slot = TwainSlot(context);
    CTWManager* manager = slot ? *slot : nullptr;
    if (!manager)
        return;
    try {
        if (param->message == FNMSG_MENU_POPUP) {
            auto* menu = reinterpret_cast<QMenu*>(param->wParam);
            if (menu && menu->title() == QString::fromStdString(Text(IDS_SCAN_IMPORT_MENU)))
                manager->BuildSourceList(menu);
        } else if (param->message == kWmCommand && param->lParam == 0) {
            // A zero lParam marks a menu or shortcut command, not one from a control. The extra
            // reference covers OnCommand, which does not return until the source window closes.
            manager->AddRef();
            manager->OnCommand(static_cast<unsigned int>(param->wParam));
            manager->Release();
        }
    } catch (...) {
        // A hook answers nothing; what failed was shown or leaves things as they were.
    }
}

}  // namespace scan
