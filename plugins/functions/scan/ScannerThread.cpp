#include "ScannerThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>

namespace scan {

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

SANE_Handle AsHandle(void* handle)
{
    return static_cast<SANE_Handle>(handle);
}

// The index and descriptor of a named option, or -1.
int FindOption(SANE_Handle h, const char* name, const SANE_Option_Descriptor** found)
{
    SANE_Int count = 0;
    if (sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return -1;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (d && d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap)) {
            if (found)
                *found = d;
            return i;
        }
    }
    return -1;
}

int WordToInt(SANE_Value_Type type, SANE_Word w)
{
    return type == SANE_TYPE_FIXED ? RoundFixed(SANE_UNFIX(w)) : static_cast<int>(w);
}

bool GetNumber(SANE_Handle h, int index, const SANE_Option_Descriptor* d, int* value)
{
    if ((d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size < static_cast<SANE_Int>(sizeof(SANE_Word)))
        return false;
    std::vector<SANE_Word> words(static_cast<size_t>(d->size) / sizeof(SANE_Word) + 1, 0);
    if (sane_control_option(h, index, SANE_ACTION_GET_VALUE, words.data(), nullptr) != SANE_STATUS_GOOD)
        return false;
    *value = WordToInt(d->type, words[0]);
    return true;
}

bool GetText(SANE_Handle h, int index, const SANE_Option_Descriptor* d, std::string* value)
{
    if (d->type != SANE_TYPE_STRING || d->size <= 0)
        return false;
    std::vector<char> text(static_cast<size_t>(d->size) + 1, 0);
    if (sane_control_option(h, index, SANE_ACTION_GET_VALUE, text.data(), nullptr) != SANE_STATUS_GOOD)
        return false;
    *value = text.data();
    return true;
}

void SetNumber(SANE_Handle h, const char* name, int value)
{
    const SANE_Option_Descriptor* d = nullptr;
    const int index = FindOption(h, name, &d);
    if (index < 0 || !SANE_OPTION_IS_SETTABLE(d->cap) || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED))
        return;
    std::vector<SANE_Word> words(static_cast<size_t>(std::max<SANE_Int>(d->size, sizeof(SANE_Word))) / sizeof(SANE_Word), 0);
    const SANE_Word w = d->type == SANE_TYPE_FIXED ? SANE_FIX(static_cast<double>(value)) : static_cast<SANE_Word>(value);
    std::fill(words.begin(), words.end(), w);
    sane_control_option(h, index, SANE_ACTION_SET_VALUE, words.data(), nullptr);
}

void SetText(SANE_Handle h, const char* name, const std::string& value)
{
    const SANE_Option_Descriptor* d = nullptr;
    const int index = FindOption(h, name, &d);
    if (index < 0 || !SANE_OPTION_IS_SETTABLE(d->cap) || d->type != SANE_TYPE_STRING || d->size <= 0)
        return;
    std::vector<char> text(static_cast<size_t>(d->size), 0);
    std::memcpy(text.data(), value.data(), std::min(value.size(), text.size() - 1));
    sane_control_option(h, index, SANE_ACTION_SET_VALUE, text.data(), nullptr);
}

std::vector<std::string> StringList(const SANE_Option_Descriptor* d)
{
    std::vector<std::string> list;
    if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list)
        for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
            list.emplace_back(*s);
    return list;
}

// The resolution option in force: "resolution", else "x-resolution".
int ResolutionOption(SANE_Handle h, const SANE_Option_Descriptor** d)
{
    const int index = FindOption(h, SANE_NAME_SCAN_RESOLUTION, d);
    return index >= 0 ? index : FindOption(h, SANE_NAME_SCAN_X_RESOLUTION, d);
}

// How long a session started when idle waits at most for a loop that never waits for events.
constexpr int kIdleWaitLimitMs = 200;

std::mutex g_holderLock;
CScannerThread* g_scanner = nullptr;
int g_holders = 0;
// Threads asked to end whose end objects have not gone yet.
std::vector<CScannerThread*> g_ending;
int g_interval = 5000;

}  // namespace

bool IsFeederSource(const std::string& source)
{
    const std::string s = Lower(source);
    return s.find("adf") != std::string::npos || s.find("feeder") != std::string::npos;
}

int RoundFixed(double value)
{
    return static_cast<int>(value + 0.5);
}

CScannerThread::CScannerThread(int enumerateIntervalMs)
    : m_intervalMs(enumerateIntervalMs > 0 ? enumerateIntervalMs : 5000)
{
}

CScannerThread::~CScannerThread()
{
    // The idle wait goes first: nothing of it may call into a thread object being taken apart.
    m_idle.reset();
    Stop();
}

bool CScannerThread::Start()
{
    return StartThread(false);
}

bool CScannerThread::StartWhenIdle()
{
    QCoreApplication* app = QCoreApplication::instance();
    QAbstractEventDispatcher* dispatcher = app ? QAbstractEventDispatcher::instance(app->thread()) : nullptr;
    if (!dispatcher || QThread::currentThread() != app->thread())
        return StartThread(false);
    if (m_thread.joinable())
        return true;
    // A refused thread leaves no idle wait behind; the next holder's start makes its own.
    if (!StartThread(true))
        return false;
    // The first time the loop is about to wait for events, the window it showed is drawn and
    // nothing else is due; a loop that never waits (one pumped by hand) gets there by the time
    // limit. The limit counts from the loop's first pass, not from now: a start-up that takes
    // longer than the limit would otherwise open the session just as its window is first shown.
    m_idle = std::make_unique<QObject>();
    m_idleConnection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_idle.get(),
                                        [this] { EndIdleWait(); });
    auto* limit = new QTimer(m_idle.get());
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, m_idle.get(), [this] { EndIdleWait(); });
    QTimer::singleShot(0, limit, [limit] { limit->start(kIdleWaitLimitMs); });
    return true;
}

bool CScannerThread::StartThread(bool waitIdle)
{
    if (m_thread.joinable())
        return true;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
        m_waitIdle = waitIdle;
    }
    try {
        m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        std::lock_guard lock(m_mutex);
        m_waitIdle = false;
        return false;
    }
    return true;
}

void CScannerThread::EndIdleWait()
{
    // The dispatcher's signal comes on every pass of the loop: only the first one counts.
    QObject::disconnect(m_idleConnection);
    {
        std::lock_guard lock(m_mutex);
        if (!m_waitIdle)
            return;
        m_waitIdle = false;
    }
    m_wake.notify_all();
}

void CScannerThread::RequestStop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
}

void CScannerThread::Stop()
{
    if (!m_thread.joinable())
        return;
    RequestStop();
    m_thread.join();
}

bool CScannerThread::StopRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

std::vector<ScanDevice> CScannerThread::Devices() const
{
    std::lock_guard lock(m_mutex);
    return m_devices;
}

void CScannerThread::Post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void CScannerThread::Loop()
{
    // Asked to end before anything needed the session: it is not opened. Once open, a thread
    // asked to end skips the listing; only the jobs still queued use the session before it ends.
    // A session started when idle waits for the idle pass, a job or the end, whichever is first.
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_waitIdle || !m_jobs.empty() || m_stopping; });
        if (m_stopping && m_jobs.empty())
            return;
    }
    StartSession();
    if (!StopRequested())
        Enumerate();
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_jobs.empty()) {
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            try {
                job();
            } catch (...) {
                // A job reports by its own result; nothing leaves the thread's top.
            }
            lock.lock();
            continue;
        }
        if (m_stopping)
            break;
        if (m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [this] { return !m_jobs.empty() || m_stopping; }))
            continue;
        lock.unlock();
        if (m_openDevices == 0)
            Enumerate();
        lock.lock();
    }
    lock.unlock();
    if (m_session.load()) {
        sane_exit();
        m_session.store(false);
    }
}

void CScannerThread::StartSession()
{
    SANE_Int version = 0;
    m_session.store(sane_init(&version, nullptr) == SANE_STATUS_GOOD);
}

void CScannerThread::Enumerate()
{
    // One session serves the thread's whole life: the backends look for devices again on every
    // listing. Restarting SANE to find new ones left each backend's descriptors behind (USB
    // contexts, event and timer descriptors) until select() in a backend failed past FD_SETSIZE.
    if (!m_session.load())
        StartSession();
    std::vector<ScanDevice> found;
    const SANE_Device** list = nullptr;
    if (m_session.load() && sane_get_devices(&list, SANE_FALSE) == SANE_STATUS_GOOD && list)
        for (const SANE_Device** d = list; *d; ++d)
            found.push_back({(*d)->name ? (*d)->name : "", (*d)->vendor ? (*d)->vendor : "",
                             (*d)->model ? (*d)->model : "", (*d)->type ? (*d)->type : ""});
    const int count = static_cast<int>(found.size());
    {
        std::lock_guard lock(m_mutex);
        m_devices = std::move(found);
    }
    m_count.store(count);
}

void* CScannerThread::OpenDevice(const std::string& name)
{
    if (!m_session.load())
        return nullptr;
    SANE_Handle h = nullptr;
    if (sane_open(name.c_str(), &h) != SANE_STATUS_GOOD || !h)
        return nullptr;
    ++m_openDevices;
    return h;
}

void CScannerThread::CloseDevice(void* handle)
{
    if (!handle)
        return;
    sane_close(AsHandle(handle));
    --m_openDevices;
}

bool CScannerThread::ReadOptions(void* handle, DeviceOptions* options)
{
    SANE_Handle h = AsHandle(handle);
    if (!h || !options)
        return false;
    *options = DeviceOptions{};
    const SANE_Option_Descriptor* d = nullptr;
    int index = FindOption(h, SANE_NAME_SCAN_MODE, &d);
    if (index >= 0 && GetText(h, index, d, &options->mode)) {
        options->hasMode = true;
        options->modes = StringList(d);
    }
    index = ResolutionOption(h, &d);
    if (index >= 0 && GetNumber(h, index, d, &options->resolution)) {
        options->hasResolution = true;
        if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
            const SANE_Word n = d->constraint.word_list[0];
            for (SANE_Word i = 1; i <= n && i <= 4096; ++i)
                options->resolutions.push_back(WordToInt(d->type, d->constraint.word_list[i]));
        } else if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
            options->minimum = WordToInt(d->type, d->constraint.range->min);
            options->maximum = WordToInt(d->type, d->constraint.range->max);
        } else {
            options->minimum = 1;
            options->maximum = 100000;
        }
    }
    options->hasDepth = FindOption(h, SANE_NAME_BIT_DEPTH, nullptr) >= 0;
    index = FindOption(h, SANE_NAME_SCAN_SOURCE, &d);
    if (index >= 0 && GetText(h, index, d, &options->source)) {
        options->hasSource = true;
        options->sources = StringList(d);
    }
    return true;
}

bool CScannerThread::ApplySettings(void* handle, const ScanSettings& settings, double* dpi)
{
    SANE_Handle h = AsHandle(handle);
    if (!h)
        return false;
    if (!settings.mode.empty()) {
        SetText(h, SANE_NAME_SCAN_MODE, settings.mode);
        // 8 bits, or 1 for line art, where the device lets the depth be chosen.
        SetNumber(h, SANE_NAME_BIT_DEPTH, Lower(settings.mode) == "lineart" ? 1 : 8);
    }
    if (settings.resolution > 0) {
        if (FindOption(h, SANE_NAME_SCAN_RESOLUTION, nullptr) >= 0) {
            SetNumber(h, SANE_NAME_SCAN_RESOLUTION, settings.resolution);
        } else {
            SetNumber(h, SANE_NAME_SCAN_X_RESOLUTION, settings.resolution);
            SetNumber(h, SANE_NAME_SCAN_Y_RESOLUTION, settings.resolution);
        }
    }
    const SANE_Option_Descriptor* d = nullptr;
    int index = FindOption(h, SANE_NAME_SCAN_SOURCE, &d);
    if (index >= 0) {
        if (settings.preferFeeder) {
            for (const std::string& s : StringList(d))
                if (IsFeederSource(s)) {
                    SetText(h, SANE_NAME_SCAN_SOURCE, s);
                    break;
                }
        } else if (!settings.source.empty()) {
            SetText(h, SANE_NAME_SCAN_SOURCE, settings.source);
        }
    }
    int resolution = 0;
    index = ResolutionOption(h, &d);
    if (dpi)
        *dpi = index >= 0 && GetNumber(h, index, d, &resolution) ? resolution : 0.0;
    std::string source;
    index = FindOption(h, SANE_NAME_SCAN_SOURCE, &d);
    return index >= 0 && GetText(h, index, d, &source) && IsFeederSource(source);
}

ScanResult CScannerThread::ScanPages(void* handle, bool feeder, double dpi, const std::atomic<int>* cancel,
                                     const ProgressSink& progress)
{
    ScanResult result;
    SANE_Handle h = AsHandle(handle);
    if (!h) {
        result.status = ScanStatus::Failed;
        return result;
    }
    auto cancelled = [cancel] { return cancel && cancel->load() != 0; };
    std::vector<uint8_t> buffer(64 * 1024);
    bool reading = false;   // a frame was started and has not reached its end
    auto end = [&](ScanStatus status) {
        sane_cancel(h);
        // A backend that reads ahead (a reader process or thread, as the test backend has) is
        // only done with the cancelled frame once a read says so; closing or starting again
        // before that waited on it for ever.
        if (reading) {
            SANE_Int length = 0;
            for (int i = 0; i < 100000; ++i)
                if (sane_read(h, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length) != SANE_STATUS_GOOD)
                    break;
        }
        result.status = status;
        return std::move(result);
    };
    for (int page = 0;; ++page) {
        PageAssembler pages;
        for (;;) {
            if (cancelled())
                return end(ScanStatus::Cancelled);
            const SANE_Status started = sane_start(h);
            if (started == SANE_STATUS_NO_DOCS && pages.FrameCount() == 0 && page > 0)
                return end(ScanStatus::Good);
            if (started == SANE_STATUS_CANCELLED)
                return end(ScanStatus::Cancelled);
            if (started != SANE_STATUS_GOOD)
                return end(ScanStatus::Failed);
            reading = true;
            SANE_Parameters p;
            std::memset(&p, 0, sizeof(p));
            if (sane_get_parameters(h, &p) != SANE_STATUS_GOOD)
                return end(ScanStatus::Failed);
            FrameParams frame;
            frame.format = static_cast<int>(p.format);
            frame.lastFrame = p.last_frame != 0;
            frame.bytesPerLine = p.bytes_per_line;
            frame.pixelsPerLine = p.pixels_per_line;
            frame.lines = p.lines;
            frame.depth = p.depth;
            if (!pages.BeginFrame(frame))
                return end(ScanStatus::Failed);
            int shown = -1;
            for (;;) {
                const int percent = static_cast<int>(pages.Progress() * 100.0);
                if (percent != shown && progress) {
                    shown = percent;
                    progress(percent);
                }
                if (cancelled())
                    return end(ScanStatus::Cancelled);
                SANE_Int length = 0;
                const SANE_Status status = sane_read(h, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length);
                if (status == SANE_STATUS_EOF) {
                    reading = false;
                    break;
                }
                if (status != SANE_STATUS_GOOD)
                    reading = false;   // the backend ended the frame itself
                if (status == SANE_STATUS_CANCELLED)
                    return end(ScanStatus::Cancelled);
                if (status != SANE_STATUS_GOOD)
                    return end(ScanStatus::Failed);
                if (length < 0 || static_cast<size_t>(length) > buffer.size())
                    return end(ScanStatus::Failed);
                if (!pages.Append(buffer.data(), static_cast<size_t>(length)))
                    return end(ScanStatus::Failed);
            }
            pages.EndFrame();
            if (frame.lastFrame)
                break;
        }
        try {
            result.pages.push_back(pages.Finish(dpi));
        } catch (const std::bad_alloc&) {
            return end(ScanStatus::Failed);
        }
        if (!feeder)
            return end(ScanStatus::Good);
    }
}

void RunAndWait(CScannerThread& thread, const std::function<void()>& job)
{
    // The end comes back through an atomic that a timer of the local loop reads: queued calls
    // would pass it through Qt's own event queue, whose ordering the thread checker cannot see.
    std::atomic<bool> done{false};
    thread.Post([&done, &job] {
        job();
        done.store(true, std::memory_order_release);
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done.load(std::memory_order_acquire))
            loop.quit();
    });
    poll.start(2);
    if (!done.load(std::memory_order_acquire))
        loop.exec();
    poll.stop();
    while (!done.load(std::memory_order_acquire))
        std::this_thread::yield();
}

namespace {

// Joins a thread that its last holder asked to end once its end object goes.
class ScannerEnd final : public QObject {
public:
    ScannerEnd(QObject* parent, CScannerThread* thread)
        : QObject(parent)
        , m_thread(thread)
    {
    }
    ~ScannerEnd() override
    {
        {
            std::lock_guard lock(g_holderLock);
            g_ending.erase(std::remove(g_ending.begin(), g_ending.end(), m_thread), g_ending.end());
        }
        delete m_thread;
    }

private:
    CScannerThread* m_thread;
};

}  // namespace

CScannerThread* AcquireScanner()
{
    std::lock_guard lock(g_holderLock);
    if (!g_scanner) {
        // Still owned by their end objects, which delete them later; only joined here.
        for (CScannerThread* ending : g_ending)
            ending->Stop();
        g_scanner = new CScannerThread(g_interval);
    }
    // Counted before the start, which may fail: the holder releases what it was given either way.
    ++g_holders;
    g_scanner->StartWhenIdle();
    return g_scanner;
}

void ReleaseScanner(QObject* endWith)
{
    CScannerThread* last = nullptr;
    {
        std::lock_guard lock(g_holderLock);
        if (g_holders == 0)
            return;
        if (--g_holders == 0) {
            last = g_scanner;
            g_scanner = nullptr;
            if (last && endWith) {
                last->RequestStop();
                g_ending.push_back(last);
            }
        }
    }
    if (!last)
        return;
    if (endWith)
        new ScannerEnd(endWith, last);
    else
        delete last;
}

void SetScannerInterval(int milliseconds)
{
    std::lock_guard lock(g_holderLock);
    g_interval = milliseconds;
}

}  // namespace scan
