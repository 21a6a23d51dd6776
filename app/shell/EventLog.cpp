#include "shell/EventLog.h"

#include <QDate>
#include <QLocale>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "platform/Cp1251.h"
#include "services/AppVariables.h"
#include "shell/ProgramStrings.h"

namespace {

// The room kept for waiting lines: a start's lines (a few hundred) fit it whole.
constexpr size_t kPendingRoom = 64 * 1024;

// `bytes` and then `tail` at `offset`, in one call where the system takes them whole.
bool WriteAllAt(int fd, const char* bytes, size_t size, const char* tail, size_t tailSize, off_t offset)
{
    iovec parts[2] = {{const_cast<char*>(bytes), size}, {const_cast<char*>(tail), tailSize}};
    iovec* part = parts;
    int count = 2;
    while (count > 0) {
        if (part->iov_len == 0) {
            ++part;
            --count;
            continue;
        }
        const ssize_t n = ::pwritev(fd, part, count, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        offset += static_cast<off_t>(n);
        size_t done = static_cast<size_t>(n);
        for (; count > 0 && done >= part->iov_len; ++part, --count)
            done -= part->iov_len;
        if (count > 0) {
            part->iov_base = static_cast<char*>(part->iov_base) + done;
            part->iov_len -= done;
        }
    }
    return true;
}

}  // namespace

// Lines that wait when the program is ended by a fault or a signal are written before it goes:
// the log tells what start-up did up to the fault. The log last started is the one written; a
// handler finds it busy only when the fault struck while it was being written, and then leaves it.
struct EventLogFaultFlush {
    static constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGQUIT};
    static inline std::atomic<CEventLog*> live {nullptr};
    static inline struct sigaction previous[NSIG] {};

    static void Install()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            for (const int sig : kSignals) {
                struct sigaction old {};
                if (::sigaction(sig, nullptr, &old) != 0 || (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN))
                    continue;   // a signal the program was told to ignore stays ignored
                previous[sig] = old;
                struct sigaction act {};
                act.sa_sigaction = &Handle;
                act.sa_flags = SA_SIGINFO | SA_ONSTACK;
                sigemptyset(&act.sa_mask);
                ::sigaction(sig, &act, nullptr);
            }
        });
    }

    static void Handle(int sig, siginfo_t* info, void*)
    {
        const int saved = errno;
        if (CEventLog* log = live.load(std::memory_order_acquire); log && log->m_mutex.try_lock()) {
            log->FlushLocked();
            log->m_mutex.unlock();
        }
        // The signal then takes the course it had before: a fault returns to the instruction,
        // which faults again under the earlier action; a signal that was sent is sent again.
        ::sigaction(sig, &previous[sig], nullptr);
        if (!info || info->si_code <= 0)
            ::raise(sig);
        errno = saved;
    }
};

CEventLog::~CEventLog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    CEventLog* self = this;
    EventLogFaultFlush::live.compare_exchange_strong(self, nullptr);
    std::lock_guard lock(m_mutex);
    FlushLocked();
    CloseFile();
}

void CEventLog::CloseFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

namespace {

// The link count and the size of an open file. Only these two are asked for: a call that also
// reports the file's times (fstat) marks them as seen, and the next write must then stamp the
// file with a fresh fine-grained time, which on ext4 journals the inode again for every line and
// cost more than the rest of the line together.
bool LinksAndSize(int fd, nlink_t& links, off_t& size)
{
    struct statx sx {};
    constexpr unsigned kWanted = STATX_NLINK | STATX_SIZE;
    if (::statx(fd, "", AT_EMPTY_PATH, kWanted, &sx) == 0 && (sx.stx_mask & kWanted) == kWanted) {
        links = static_cast<nlink_t>(sx.stx_nlink);
        size = static_cast<off_t>(sx.stx_size);
        return true;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    links = st.st_nlink;
    size = st.st_size;
    return true;
}

}  // namespace

// The log's file as its path names it now, held open between lines: opening it again for every
// line cost more than all else a line does. A file taken out of its folder (removed, or replaced
// by another under the same name) is let go and the path opened again; none is made.
bool CEventLog::HeldFile(off_t& size)
{
    nlink_t links = 0;
    if (m_fd >= 0 && (!LinksAndSize(m_fd, links, size) || links == 0))
        CloseFile();
    if (m_fd < 0) {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0 || !LinksAndSize(m_fd, links, size)) {
            CloseFile();
            return false;
        }
    }
    return true;
}

bool CEventLog::IsOpened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened != 0;
}

std::string CEventLog::GetPath() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

Ckor_MainApp* CEventLog::GetApplication() const
{
    std::lock_guard lock(m_mutex);
    return m_application;
}

void CEventLog::Start()
{
    std::lock_guard lock(m_mutex);
    CKOR* kor = GetExternalKor();
    m_application = kor ? kor->GetApp() : nullptr;
    if (!m_application)
        return;
    // The per-user folder the settings tree found while it loaded its file, which the
    // application variables carry; before that the log lands in the current folder.
    std::string folder;
    if (Ckor_AppVariables* variables = m_application->GetAppVariables())
        variables->GetPathCurrentUser(folder);
    StartLocked(folder);
}

void CEventLog::Start(const std::string& folder)
{
    std::lock_guard lock(m_mutex);
    StartLocked(folder);
}

void CEventLog::StartLocked(const std::string& folder)
{
    // English day and month names whatever the user's locale, as "%A, %B %d, %Y" gives them.
    const std::string date = QLocale::c().toString(QDate::currentDate(), QStringLiteral("dddd, MMMM dd, yyyy")).toStdString();
    FlushLocked();   // lines of an earlier start go to the file they were written for
    m_path = folder.empty() ? std::string(kFileName) : folder + "/" + kFileName;
    CloseFile();
    // The old log is cut to the new header once that is written, not emptied on opening: a file
    // emptied and written again is written out to the disk when it is closed (ext4 guards
    // replacing a file that way), which cost a start more than everything else the log does.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    m_opened = m_fd >= 0 ? 1 : 0;
    const off_t header = WriteHeader();
    if (m_fd >= 0 && ::ftruncate(m_fd, header) != 0) {
        // A file that cannot be cut keeps its old tail behind the footer; the lines still go in
        // front of the footer, where they are read.
    }
    AddLineLocked(date);
    AddLineLocked("Start program ...  ");
    FlushLocked();
    if (!m_opened)
        return;
    EventLogFaultFlush::live.store(this, std::memory_order_release);
    EventLogFaultFlush::Install();
    if (!m_writer.joinable())
        m_writer = std::thread([this] { WriterLoop(); });
}

off_t CEventLog::WriteHeader()
{
    off_t size = 0;
    if (!m_opened || !HeldFile(size))
        return 0;
    // The pieces as the program has always written them, the mis-nested "</td></h3>" included:
    // browsers and HTML parsers take it (an HTML check only warns about the stray end tag).
    std::string header;
    header += "<html>\r\n";
    header += "<head>\r\n";
    header += "</head>\r\n";
    header += "<body>\r\n";
    header += "<pre>\r\n";
    header += "<table width=100%  bgcolor=#CFCFE5>\r\n";
    header += "<tr> <td> <font face=arial size=+3>\r\n";
    header += ov::Utf8ToCp1251(ov::ProgramString(23));
    header += "\r\n </font></td></tr>  </table>\r\n";
    header += "<table width=* cellspacing=0 cellpadding=0>\r\n";
    header += "<pre><tr><td><h3>------- Program started: ------- </td></h3></tr></pre>\r\n";
    header += "</table> \r\n";
    header += "<table width=100% bgcolor=#DFDFE5>\r\n";
    header += "<tr><td><font face=arial size=+2> \r\n";
    header += "----- Work space -----<br>\r\n";
    header += "</font></td></tr> \r\n";
    header += "</table>\r\n";
    return WriteAllAt(m_fd, header.data(), header.size(), kFooter, kFooterSize, 0)
               ? static_cast<off_t>(header.size() + kFooterSize)
               : 0;
}

void CEventLog::AddLine(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    AddLineLocked(text);
}

void CEventLog::Flush()
{
    std::lock_guard lock(m_mutex);
    FlushLocked();
}

void CEventLog::AddLineLocked(const std::string& text)
{
    if (!m_opened)
        return;
    if (m_pending.capacity() < kPendingRoom)
        m_pending.reserve(kPendingRoom);
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string converted = ascii ? std::string() : ov::Utf8ToCp1251(text);
    const std::string& bytes = ascii ? text : converted;   // ASCII is the same in Windows-1251
    const char* time = TimeOfDay();
    const size_t size = bytes.size() + 14 + std::char_traits<char>::length(time) + 6;
    if (!m_pending.empty() && m_pending.size() + size > m_pending.capacity())
        FlushLocked();
    const bool first = m_pending.empty();
    m_pending += bytes;
    m_pending += "    ";
    m_pending += "          ";
    m_pending += time;
    m_pending += "\r\n<br>";
    if (first)
        m_wake.notify_one();
}

void CEventLog::FlushLocked()
{
    if (m_pending.empty())
        return;
    off_t size = 0;
    // A file too short to hold the footer cannot be positioned in front of it, and the lines
    // are dropped.
    if (m_opened && HeldFile(size) && size >= static_cast<off_t>(kFooterSize))
        WriteAllAt(m_fd, m_pending.data(), m_pending.size(), kFooter, kFooterSize, size - static_cast<off_t>(kFooterSize));
    m_pending.clear();
}

void CEventLog::WriterLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
        // The rest of the burst gathers behind the first line.
        if (m_stop || m_wake.wait_for(lock, kGatherTime, [this] { return m_stop; }))
            return;   // the destructor writes what waits
        FlushLocked();
    }
}

// hh:mm:ss, formatted once a second: start-up writes hundreds of lines a second. localtime_r, not
// QTime: it does not look at the time-zone file again for every line.
const char* CEventLog::TimeOfDay()
{
    const std::time_t now = std::time(nullptr);
    if (now == m_timeSecond)
        return m_time;
    std::tm local {};
    if (!localtime_r(&now, &local) || std::strftime(m_time, sizeof(m_time), "%H:%M:%S", &local) == 0) {
        m_time[0] = '\0';
        m_timeSecond = -1;
        return m_time;
    }
    m_timeSecond = now;
    return m_time;
}
