#include "shell/EventLog.h"

#include <QDate>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The log's file as its path names it now, held open between lines: opening it again for every
// line cost more than all else a line does. A file taken out of its folder (removed, or replaced
// by another under the same name) is let go and the path opened again; none is made.
bool CEventLog::HeldFile(off_t& size)
{
    struct stat st {};
    if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || st.st_nlink == 0))
        CloseFile();
    if (m_fd < 0) {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
            CloseFile();
            return false;
        }
    }
    size = st.st_size;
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
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    m_opened = m_fd >= 0 ? 1 : 0;
    WriteHeader();
    AddLineLocked(date);
    AddLineLocked("Start program ...  ");
}

void CEventLog::WriteHeader()
{
    off_t size = 0;
    if (!m_opened || !HeldFile(size))
        return;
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
    WriteAllAt(m_fd, header, 0);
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
    // localtime_r, not QTime: it does not look at the time-zone file again for every line.
    char time[16] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (!localtime_r(&now, &local) || std::strftime(time, sizeof(time), "%H:%M:%S", &local) == 0)
        time[0] = '\0';
    off_t size = 0;
    if (!HeldFile(size))
        return;
    // The line replaces the footer: it starts kFooterSize bytes before the end. A file too
    // short to hold the footer cannot be positioned there, and the line is dropped.
    if (size < static_cast<off_t>(kFooterSize))
        return;
    std::string line = ov::Utf8ToCp1251(text);
    line += "    ";
    line += "          ";
    line += time;
    line += "\r\n<br>";
    line += kFooter;
    WriteAllAt(m_fd, line, size - static_cast<off_t>(kFooterSize));
}
