// The main frame's progress indicator and the polling for Esc.
//
// Every value the progress operations change is atomic, and the frame's widgets follow that
// state on the user-interface thread (ShowProgress), so a worker reporting progress never waits
// for that thread, not even while it holds the progress lock.

#include "context/MainFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include <algorithm>
#include <cmath>
#include <limits>

#include "context/MainApp.h"
#include "context/MainThreadCall.h"
#include "context/ProgressClock.h"
#include "core/Attributes.h"

namespace ov {

__thread PendingProgress t_pendingProgress __attribute__((tls_model("initial-exec"))) = {};

}  // namespace ov

namespace {

constexpr int64_t kRepaintIntervalMs = 250;

constexpr double kHandOverAmount = 1.0;

// Numbers every progress started from idle on any frame, so a thread's steps never reach a
// later progress.
std::atomic<uint64_t> s_progressSerials{0};

// The shared tick while a progress runs, the system clock's otherwise.
int64_t CurrentTick()
{
    const int64_t tick = ov::ProgressClock::SharedMs();
    return tick != ov::ProgressClock::kNotRefreshed ? tick : ov::TickCountMs();
}

// The frame's value with `amount` added: capped at nesting x 100, unchanged by a NaN.
double AddCapped(double value, double amount, int64_t nesting)
{
    const double next = std::min(value + amount, static_cast<double>(nesting) * 100.0);
    return std::isnan(next) ? value : next;
}

// True when at least `interval` ms passed since `last` and the clock did not go back; then
// `last` becomes `now`. Of several threads passing the gate at once only one wins.
bool PassGate(std::atomic<int64_t>& last, int64_t now, int64_t interval)
{
    int64_t previous = last.load(std::memory_order_relaxed);
    if (now < previous || now - previous < interval)
        return false;
    return last.compare_exchange_strong(previous, now);
}

// Notes an Esc key press while the events waiting for the user-interface thread run. The key
// still goes on to its window: the filter only watches.
class EscapeWatch : public QObject {
public:
    explicit EscapeWatch(const std::atomic<int>& cancelAllowed)
        : m_cancelAllowed(cancelAllowed)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~EscapeWatch() override
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }
    bool Seen() const { return m_seen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            m_cancelAllowed.load() != 0)
            m_seen = true;
        return QObject::eventFilter(watched, event);
    }

private:
    const std::atomic<int>& m_cancelAllowed;
    bool m_seen = false;
};

}  // namespace

void Ckor_MainFrame::ReadProgressSettings()
{
    // A running progress keeps the indicator it started with, and the change is not taken up
    // later either.
    if (m_progressRunning.load())
        return;
    Ckor_MainApp* app = GetApp();
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    Ckor_AttributeValue* type = settings ? settings->Item("Общие", "Тип индикатора процесса") : nullptr;
    m_indicatorType.store(type && type->GetBool() != 0 ? 1 : 0);
    if (Ckor_AttributeValue* delay = settings ? settings->Item("Общие", "Задержка диалога") : nullptr)
        m_dialogDelay.store(delay->GetInt());
}

void Ckor_MainFrame::StartProgress(int levels)
{
    HandOverPendingProgress();
    std::lock_guard<std::mutex> lock(m_progressLock);
    m_progressRunning.store(1);
    const int64_t before = m_nesting.load();
    if (before == 0) {
        // A progress starts from idle: the dialog's delay counts from here.
        m_startDelay.store(m_dialogDelay.load());
        m_startTick.store(ov::TickCountMs());
        m_generation.fetch_add(1);
        m_progressSerial.store(s_progressSerials.fetch_add(1) + 1);
    }
    const int64_t nesting = std::max<int64_t>(0, before + levels);
    m_nesting.store(nesting);
    RunProgressClock(nesting > 0);
    ShowProgress();
}

void Ckor_MainFrame::RunProgressClock(bool run)
{
    if (run == m_clockAcquired)
        return;
    m_clockAcquired = run;
    if (run)
        ov::ProgressClock::Acquire();
    else
        ov::ProgressClock::Release();
}

void Ckor_MainFrame::HandOverPendingProgress()
{
    ov::PendingProgress& pending = ov::t_pendingProgress;
    if (pending.serial != m_progressSerial.load(std::memory_order_relaxed))
        return;
    const double amount = pending.Total();
    pending.amount = 0.0;
    pending.count = 0;
    if (amount == 0.0)
        return;
    double value = m_accumulated.load();
    while (!m_accumulated.compare_exchange_weak(value, AddCapped(value, amount, m_nesting.load()))) {
    }
}

double Ckor_MainFrame::GetAccumulatedProgress() const
{
    const double value = m_accumulated.load();
    const ov::PendingProgress& pending = ov::t_pendingProgress;
    const double amount = pending.Total();
    if (pending.serial != m_progressSerial.load(std::memory_order_relaxed) || amount == 0.0 ||
        !HasFrameWindow())
        return value;
    return AddCapped(value, amount, m_nesting.load());
}

void Ckor_MainFrame::AddProgress(double step)
{
    // The accumulation is never throttled: the calling thread reads its own steps at once, the
    // others within a tick.
    ov::PendingProgress& pending = ov::t_pendingProgress;
    const uint64_t serial = m_progressSerial.load(std::memory_order_relaxed);
    if (pending.serial != serial)
        pending = ov::PendingProgress{serial, pending.tick, 0.0, 0.0, 0, 0};
    // A NaN step adds nothing.
    pending.amount = pending.Total() + (std::isnan(step) ? 0.0 : step);
    pending.count = 0;
    pending.step = step;
    // Zero steps repeat without end, tiny ones up to about 2^62 times. A frame that never ran
    // a progress counts no repeats, so that every call to it comes here: a frame standing in
    // for the program's may take them all itself.
    const double size = std::fabs(step);
    pending.limit = serial == 0 ? 0
                    : size > 0.0 && size < kHandOverAmount
                        ? static_cast<int64_t>(std::min(kHandOverAmount / size, 0x1p62))
                    : size == 0.0 ? std::numeric_limits<int64_t>::max()
                                  : 0;
    const int64_t now = CurrentTick();
    if (now == pending.tick && std::fabs(pending.amount) < kHandOverAmount)
        return;
    pending.tick = now;
    // Without a window the frame takes no progress: what the thread reported goes.
    if (!HasFrameWindow()) {
        pending.amount = 0.0;
        return;
    }
    HandOverPendingProgress();
    if (!PassGate(m_lastRepaint, now, kRepaintIntervalMs))
        return;
    std::lock_guard<std::mutex> lock(m_progressLock);
    if (m_nesting.load() != 0)
        ShowProgress();
}

void Ckor_MainFrame::EndProgress(int levels)
{
    HandOverPendingProgress();
    std::lock_guard<std::mutex> lock(m_progressLock);
    // The finished level's share goes; neither value drops below 0.
    double value = m_accumulated.load();
    while (!m_accumulated.compare_exchange_weak(value, std::max(0.0, value - 100.0))) {
    }
    const int64_t nesting = std::max<int64_t>(0, m_nesting.load() - levels);
    m_nesting.store(nesting);
    if (nesting == 0) {
        m_accumulated.store(0.0);
        m_progressRunning.store(0);
    }
    RunProgressClock(nesting > 0);
    ShowProgress();
}

int Ckor_MainFrame::ProgressEnableCancel(int allowed)
{
    if (!HasFrameWindow())
        return 1;
    const int previous = m_cancelAllowed.exchange(allowed);
    ShowProgress();
    return previous;
}

Ckor_MainFrame::ProgressDisplay Ckor_MainFrame::GetProgressDisplay() const
{
    ProgressDisplay d;
    const int64_t nesting = m_nesting.load();
    d.running = nesting > 0;
    d.type = m_indicatorType.load();
    if (d.running) {
        const double percent = GetAccumulatedProgress() / static_cast<double>(nesting);
        d.percent = percent >= 100.0 ? 100 : percent > 0.0 ? static_cast<int>(percent) : 0;
    }
    d.generation = m_generation.load();
    d.startTick = m_startTick.load();
    d.delayMs = std::max(0, m_startDelay.load()) * 100;
    d.cancelAllowed = m_cancelAllowed.load();
    return d;
}

int Ckor_MainFrame::PollCanceledSignal()
{
    if (!PassGate(m_lastCancelPoll, CurrentTick(), kCancelPollIntervalMs))
        return 0;
    if (!QCoreApplication::instance() || !ov::IsUserInterfaceThread())
        return 0;
    EscapeWatch watch(m_cancelAllowed);
    QCoreApplication::processEvents();
    return watch.Seen() ? 1 : 0;
}
