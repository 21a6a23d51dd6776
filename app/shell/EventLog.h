#pragma once
// The event log "fnc_eventlog.htm": an HTML file in the per-user folder in which the program
// records its start-up (folders, every plug-in loaded or rejected, every function registered,
// the menu bar). It is written anew at each start and never read back. The file is a complete
// HTML document after every write: each line goes in front of a fixed footer, which is written
// again behind it. Its text is Windows-1251 with CR LF line breaks, byte for byte as the
// program's logs have always been, and it declares no character set.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

class Ckor_MainApp;

class CEventLog {
public:
    static constexpr const char* kFileName = "fnc_eventlog.htm";
    // The footer as it lies on disk: every line goes in front of it, so a line is written
    // kFooterSize bytes before the end of the file.
    static constexpr const char kFooter[] = "\r\n End. \r\n<hr></body></html>";
    static constexpr int kFooterSize = sizeof(kFooter) - 1;

    CEventLog() = default;
    ~CEventLog();
    CEventLog(const CEventLog&) = delete;
    CEventLog& operator=(const CEventLog&) = delete;

    // Starts the log of the running application (the kernel's external context): creates or
    // empties the file in the per-user folder its settings tree found (through the application
    // variables; the current folder while that folder is still unknown), writes the header and the two opening lines, the date
    // and "Start program ...  ". Without an application the log stays unopened.
    void Start();
    // The same in a given folder (the current folder when empty).
    void Start(const std::string& folder);
    // One line (UTF-8): the text, fourteen blanks, the time of day hh:mm:ss and a line break,
    // in front of the footer. The text is written as it is: a "%" stays a "%". Nothing is
    // written before Start or when the file cannot be opened or positioned.
    //
    // The lines of a burst (start-up writes hundreds a second) reach the file together, within
    // kGatherTime of the first of them, each write leaving a whole document behind it; they are
    // written at once when the log is destroyed or flushed and when the program is ended by a
    // fault or a signal. A line waits with its own time of day.
    void AddLine(const std::string& text);
    // Writes the lines that wait, now.
    void Flush();

    static constexpr std::chrono::milliseconds kGatherTime {20};

    bool IsOpened() const;
    std::string GetPath() const;
    Ckor_MainApp* GetApplication() const;

private:
    void StartLocked(const std::string& folder);
    // The bytes of the header at the start of the file; 0 when none could be written.
    off_t WriteHeader();
    void AddLineLocked(const std::string& text);
    // The waiting lines, footer behind them, in front of the file's footer; waiting lines that
    // cannot be placed are dropped.
    void FlushLocked();
    void WriterLoop();
    bool HeldFile(off_t& size);
    const char* TimeOfDay();
    void CloseFile();

    // Lines arrive from the user-interface thread and, through the kernel, from workers.
    mutable std::mutex m_mutex;
    int m_opened = 0;
    int m_fd = -1;
    std::string m_path;
    Ckor_MainApp* m_application = nullptr;
    // The time of day of the last line and the second it was formatted for.
    std::time_t m_timeSecond = -1;
    char m_time[16] = {};
    // The lines not in the file yet. Its room is kept for the log's life, so that adding a line
    // allocates nothing and a fault's handler can write it as it stands.
    std::string m_pending;
    // Writes the waiting lines kGatherTime after the first of them arrived.
    std::thread m_writer;
    std::condition_variable m_wake;
    bool m_stop = false;

    friend struct EventLogFaultFlush;
};
