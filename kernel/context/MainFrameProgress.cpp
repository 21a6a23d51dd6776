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
#include <chrono>
#include <cmath>
#include <ctime>

#include "context/MainApp.h"
#include "context/MainThreadCall.h"
#include "core/Attributes.h"

namespace ov {

int64_t TickCountMs()
{
    // The coarse monotonic clock: millisecond gates need no finer tick, and a progress loop
    // reads it twice per item, where the precise clock costs several times more.
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace ov

namespace {

constexpr int64_t kRepaintIntervalMs = 250;
constexpr int64_t kCancelPollIntervalMs = 500;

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
    std::lock_guard<std::mutex> lock(m_progressLock);
    m_progressRunning.store(1);
    if (m_nesting.load() == 0) {
        // A progress starts from idle: the dialog's delay counts from here.
        m_startDelay.store(m_dialogDelay.load());
        m_startTick.store(ov::TickCountMs());
        m_generation.fetch_add(1);
    }
    m_nesting.store(std::max<int64_t>(0, m_nesting.load() + levels));
    ShowProgress();
}

void Ckor_MainFrame::IncreaseProgress(double step)
{
    if (!HasFrameWindow())
        return;
    const int64_t now = ov::TickCountMs();
    // The accumulation is never throttled; a NaN step adds nothing.
    double value = m_accumulated.load();
    for (;;) {
        const double cap = static_cast<double>(m_nesting.load()) * 100.0;
        double next = std::isnan(step) ? value : std::min(value + step, cap);
        if (std::isnan(next))
            next = value;
        if (m_accumulated.compare_exchange_weak(value, next))
            break;
    }
    if (!PassGate(m_lastRepaint, now, kRepaintIntervalMs))
        return;
    std::lock_guard<std::mutex> lock(m_progressLock);
    if (m_nesting.load() != 0)
        ShowProgress();
}

void Ckor_MainFrame::EndProgress(int levels)
{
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
        const double percent = m_accumulated.load() / static_cast<double>(nesting);
        d.percent = percent >= 100.0 ? 100 : percent > 0.0 ? static_cast<int>(percent) : 0;
    }
    d.generation = m_generation.load();
    d.startTick = m_startTick.load();
    d.delayMs = std::max(0, m_startDelay.load()) * 100;
    d.cancelAllowed = m_cancelAllowed.load();
    return d;
}

int Ckor_MainFrame::CheckCanceledSignal()
{
    if (!PassGate(m_lastCancelPoll, ov::TickCountMs(), kCancelPollIntervalMs))
        return 0;
    if (!QCoreApplication::instance() || !ov::IsUserInterfaceThread())
        return 0;
    EscapeWatch watch(m_cancelAllowed);
    QCoreApplication::processEvents();
    return watch.Seen() ? 1 : 0;
}
