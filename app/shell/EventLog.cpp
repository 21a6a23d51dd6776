#include "shell/EventLog.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Cp1251.h"
#include "shell/ProgramStrings.h"

namespace {

// The footer as the program's text has it; "\n" reaches the disk as CR LF.
constexpr const char* kFooter = "\n End. \n<hr></body></html>";

std::string OnDisk(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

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

void CEventLog::Start(const std::string& folder)
{
    std::lock_guard lock(m_mutex);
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
    std::string header;
    header += "<html>\n";
    header += "<head>\n";
    header += "</head>\n";
    header += "<body>\n";
    header += "<pre>\n";
    header += "<table width=100%  bgcolor=#CFCFE5>\n";
    header += "<tr> <td> <font face=arial size=+3>\n";
    header += ov::Utf8ToCp1251(ov::ProgramString(23));
    header += "\n </font></td></tr>  </table>\n";
    header += "<table width=* cellspacing=0 cellpadding=0>\n";
    header += "<pre><tr><td><h3>------- Program started: ------- </td></h3></tr></pre>\n";
    header += "</table> \n";
    header += "<table width=100% bgcolor=#DFDFE5>\n";
    header += "<tr><td><font face=arial size=+2> \n";
    header += "----- Work space -----<br>\n";
    header += "</font></td></tr> \n";
    header += "</table>\n";
    header += kFooter;
    WriteAllAt(fd, OnDisk(header), 0);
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
    const std::string time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")).toStdString();
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    const std::string footer = OnDisk(kFooter);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(footer.size())) {
        ::close(fd);
        return;
    }
    // The text is written byte for byte: a "%" in a path stays a "%".
    std::string line = ov::Utf8ToCp1251(text);
    line += "    ";
    line += "          ";
    line += time;
    line += OnDisk("\n<br>");
    line += footer;
    WriteAllAt(fd, line, st.st_size - static_cast<off_t>(footer.size()));
    ::close(fd);
}
