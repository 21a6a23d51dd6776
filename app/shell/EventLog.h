#pragma once
// The event log "fnc_eventlog.htm": an HTML file in the per-user folder in which the program
// records its start-up (folders, every plug-in loaded or rejected, every function registered).
// It is written anew at each start and never read back. The file is a complete HTML document
// after every write: each line goes in front of a fixed footer, which is written again behind
// it. Its text is Windows-1251 with CR LF line breaks, as the program's logs have always been.

#include <mutex>
#include <string>

class CEventLog {
public:
    static constexpr const char* kFileName = "fnc_eventlog.htm";

    CEventLog() = default;
    CEventLog(const CEventLog&) = delete;
    CEventLog& operator=(const CEventLog&) = delete;

    // Creates (or empties) the log in `folder` (the current folder when empty), writes the
    // header and the two opening lines: the date and "Start program ...  ".
    void Start(const std::string& folder);
    // One line (UTF-8): the text, fourteen blanks, the time of day hh:mm:ss and a line break,
    // in front of the footer. Nothing is written before Start or when the file cannot be
    // opened or positioned.
    void AddLine(const std::string& text);

    bool IsOpened() const;
    std::string GetPath() const;

private:
    void WriteHeader();
    void AddLineLocked(const std::string& text);

    mutable std::mutex m_mutex;
    int m_opened = 0;
    std::string m_path;
};
