#include "shell/EventLog.h"

#include <QDate>
#include <QLocale>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "platform/Cp1251.h"
#include "services/AppVariables.h"
#include "shell/ProgramStrings.h"

namespace {

// From the file's current position.
bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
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
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    m_opened = fd >= 0 ? 1 : 0;
    if (fd >= 0)
        ::close(fd);
    WriteHeader();
    AddLineLocked(date);
    AddLineLocked("Start program ...  ");
}

void CEventLog::WriteHeader()
{
    if (!m_opened)
        return;
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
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
    WriteAll(fd, header);
    ::close(fd);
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
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The line replaces the footer: it starts kFooterSize bytes before the end. A file too
    // short to hold the footer cannot be positioned there, and the line is dropped.
    if (::lseek(fd, -static_cast<off_t>(kFooterSize), SEEK_END) < 0) {
        ::close(fd);
        return;
    }
    std::string line = ov::Utf8ToCp1251(text);
    line += "    ";
    line += "          ";
    line += time;
    line += "\r\n<br>";
    line += kFooter;
    WriteAll(fd, line);
    ::close(fd);
}
