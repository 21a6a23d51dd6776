#include "shell/EventLog.h"

#include <QDate>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "platform/Cp1251.h"
#include "services/AppVariables.h"
#include "shell/ProgramStrings.h"

namespace {

// At `offset`.
bool WriteAllAt(int fd, const std::string& bytes, off_t offset)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

CEventLog::~CEventLog()
{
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
    header += kFooter;
    return WriteAllAt(m_fd, header, 0) ? static_cast<off_t>(header.size()) : 0;
}

void CEventLog::AddLine(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    AddLineLocked(text);
}

void CEventLog::AddLineLocked(const std::string& text)
{
    if (!m_opened)
        return;
    off_t size = 0;
    if (!HeldFile(size))
        return;
    // The line replaces the footer: it starts kFooterSize bytes before the end. A file too
    // short to hold the footer cannot be positioned there, and the line is dropped.
    if (size < static_cast<off_t>(kFooterSize))
        return;
    // The buffer is reused so that a line costs no allocation; it holds nothing from one line
    // to the next.
    std::string& line = m_line;
    line.clear();
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        line += text;   // ASCII is the same in Windows-1251
    else
        line += ov::Utf8ToCp1251(text);
    line += "    ";
    line += "          ";
    line += TimeOfDay();
    line += "\r\n<br>";
    line.append(kFooter, kFooterSize);
    WriteAllAt(m_fd, line, size - static_cast<off_t>(kFooterSize));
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
