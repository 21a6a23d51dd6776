#pragma once
// The one thread of the plug-in that talks to the scanner interface. Its backends are not
// re-entrant, so every call goes through here, in order: the session starts when the thread
// starts (for the thread of the program's start-up, once its event loop is first idle); the
// devices are enumerated at once and then every few seconds while no device is open (the
// interface has no connect events), the list copied at once since the backend owns it; devices
// are opened, set up, scanned and closed by jobs that the user-interface thread posts; and the
// session ends as the thread's last call before it is joined.
//
// A listing cannot be interrupted (a backend's network probe waits out its own time-outs, a few
// seconds in all), so the program's close does not wait for one: the last holder asks the thread
// to end, and the thread is joined when an object the holder names (the main window) goes, which
// the program does before it unloads its plug-ins; a thread asked to end starts no further step.
//
// The user-interface thread posts a job and waits for it in a local event loop (RunAndWait),
// so that windows keep working; the job reports its end and its progress through atomics that
// the waiting side reads on a timer.

#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScanPages.h"

class QObject;

namespace scan {

struct ScanDevice {
    std::string name;
    std::string vendor;
    std::string model;
    std::string type;
};

// The options of an opened device that the dialogs show.
struct DeviceOptions {
    bool hasMode = false;
    std::vector<std::string> modes;
    std::string mode;
    bool hasResolution = false;
    std::vector<int> resolutions;  // a list of values, or empty for a range
    int minimum = 0;
    int maximum = 0;
    int resolution = 0;
    bool hasDepth = false;
    bool hasSource = false;
    std::vector<std::string> sources;
    std::string source;
};

// What a scan is asked for; empty texts and 0 leave the device's values.
struct ScanSettings {
    std::string mode;
    int resolution = 0;
    std::string source;
    // Select the feeder when the device has one (the device import always does).
    bool preferFeeder = false;
};

enum class ScanStatus { Good, Cancelled, Failed };

struct ScanResult {
    ScanStatus status = ScanStatus::Good;
    std::vector<ScannedPage> pages;
};

// Percent of the frame being read.
using ProgressSink = std::function<void(int percent)>;

// A "source" entry that names a document feeder ("ADF" or "Feeder", compared without case).
bool IsFeederSource(const std::string& source);
// A real option value as an integer: + 0.5 and truncated.
int RoundFixed(double value);

class CScannerThread {
public:
    explicit CScannerThread(int enumerateIntervalMs = 5000);
    ~CScannerThread();
    CScannerThread(const CScannerThread&) = delete;
    CScannerThread& operator=(const CScannerThread&) = delete;

    // Starts the thread, which opens the session and enumerates at once; false when no thread
    // could be made (a loaded machine may refuse one), when the object stands without a session.
    bool Start();
    // Start, but the thread opens the session and enumerates only once the user-interface
    // thread's event loop first waits for events (at the latest 200 ms after the loop's first
    // pass, or at once when a job comes first). Called on the user-interface thread during
    // start-up, this keeps the interface's loading and probing of its backends away from the
    // main window's building and first showing; called on another thread, it is Start.
    bool StartWhenIdle();
    // Asks the thread to end without waiting: it runs the jobs still queued, starts no further
    // listing and ends the session.
    void RequestStop();
    // RequestStop, then joins the thread.
    void Stop();

    // The number of devices of the latest enumeration (never waits on the thread).
    int DeviceCount() const { return m_count.load(); }
    // A copy of the latest enumeration.
    std::vector<ScanDevice> Devices() const;
    // Whether the session is open (the last start of it succeeded).
    bool SessionOpen() const { return m_session.load(); }

    // Queues a job for the thread.
    void Post(std::function<void()> job);

    // ---- on the scanner thread only (inside a posted job)
    // An opened device, or null.
    void* OpenDevice(const std::string& name);
    bool ReadOptions(void* handle, DeviceOptions* options);
    // Sets mode, depth, resolution and source as asked; true when the source in force is a
    // document feeder. The resolution in force, in dots per inch, goes to *dpi.
    bool ApplySettings(void* handle, const ScanSettings& settings, double* dpi);
    // Scans one page, or pages until the feeder is empty.
    ScanResult ScanPages(void* handle, bool feeder, double dpi, const std::atomic<int>* cancel,
                         const ProgressSink& progress);
    void CloseDevice(void* handle);

private:
    void Loop();
    bool StartThread(bool waitIdle);
    void EndIdleWait();
    bool StopRequested() const;
    void StartSession();
    void Enumerate();

    const int m_intervalMs;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    // The session waits for the user-interface thread's first idle pass.
    bool m_waitIdle = false;
    // What waits for that pass, on the user-interface thread: the connection to its event
    // dispatcher and the time limit belong to this object, so neither outlives the thread
    // object (nor the plug-in's code they run).
    std::unique_ptr<QObject> m_idle;
    QMetaObject::Connection m_idleConnection;
    std::vector<ScanDevice> m_devices;
    std::atomic<int> m_count{0};
    std::atomic<bool> m_session{false};
    // Touched on the scanner thread only.
    int m_openDevices = 0;
};

// Runs the job on the scanner thread while the calling (user-interface) thread waits in a
// local event loop, which quits once the job reported "done".
void RunAndWait(CScannerThread& thread, const std::function<void()>& job);

// The plug-in's one scanner thread, started by its first holder (its session opened once the
// user-interface thread is first idle, see StartWhenIdle) and stopped by its last. Every
// holder is counted and gets the object, even when its thread could not be started (then the
// next holder tries again). A thread still ending from the last holder of before is joined
// first, as two sessions never overlap.
CScannerThread* AcquireScanner();
// With `endWith` (the main window), the last holder does not wait for the thread: it is asked to
// end and joined when `endWith` is destroyed (or by the next AcquireScanner, if sooner). Without
// it, the last holder ends and joins the thread before it returns.
void ReleaseScanner(QObject* endWith = nullptr);
// The enumeration interval of the next thread started (5000 ms unless a test shortens it).
void SetScannerInterval(int milliseconds);

}  // namespace scan
