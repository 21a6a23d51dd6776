// The event log: a well-formed HTML file after every write, lines in front of the footer, the
// program's single-byte text, and nothing at all before it was started.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <thread>

#include "ShellTestSupport.h"
#include "platform/Cp1251.h"
#include "shell/EventLog.h"

namespace {

const QByteArray kFooter("\r\n End. \r\n<hr></body></html>");

QByteArray Line(const std::string& utf8)
{
    return QByteArray::fromStdString(ov::Utf8ToCp1251(utf8));
}

}  // namespace

TEST(EventLog, StartWritesTheHeaderTheDateAndTheStartLine)
{
    QTemporaryDir dir;
    CEventLog log;
    log.Start(dir.path().toStdString());
    ASSERT_TRUE(log.IsOpened());
    EXPECT_EQ(QString::fromStdString(log.GetPath()), dir.path() + "/fnc_eventlog.htm");
    const QByteArray file = ReadAll(dir.path() + "/fnc_eventlog.htm");
    EXPECT_TRUE(file.startsWith("<html>\r\n<head>\r\n</head>\r\n<body>\r\n<pre>\r\n<table width=100%  bgcolor=#CFCFE5>\r\n"));
    EXPECT_TRUE(file.contains("<tr> <td> <font face=arial size=+3>\r\nOrvanta\r\n </font></td></tr>  </table>\r\n"));
    EXPECT_TRUE(file.contains("----- Work space -----<br>\r\n"));
    EXPECT_TRUE(file.endsWith(kFooter));
    // The date (English names whatever the locale) and the start line, each with the time.
    const QRegularExpression date(QStringLiteral(
        "\\r\\n[A-Z][a-z]+day, [A-Z][a-z]+ \\d\\d, \\d{4} {14}\\d\\d:\\d\\d:\\d\\d\\r\\n<br>"
        "Start program \\.\\.\\.   {14}\\d\\d:\\d\\d:\\d\\d\\r\\n<br>\\r\\n End\\. "));
    EXPECT_TRUE(date.match(QString::fromLatin1(file)).hasMatch()) << file.constData();
}

TEST(EventLog, LinesGoInFrontOfTheFooterByteForByte)
{
    QTemporaryDir dir;
    CEventLog log;
    log.Start(dir.path().toStdString());
    const QByteArray before = ReadAll(dir.path() + "/fnc_eventlog.htm");
    const std::string texts[] = {
        "Load     - /opt/x%d%s/LIB/fmt_a.so    - Ok.",   // a percent sign stays as it is
        "Загрузка модуля",                              // Windows-1251 on disk
        "",                                              // only the blanks and the time
    };
    for (const std::string& t : texts)
        log.AddLine(t);
    log.Flush();
    const QByteArray after = ReadAll(dir.path() + "/fnc_eventlog.htm");
    ASSERT_TRUE(after.startsWith(before.left(before.size() - kFooter.size())));
    QByteArray added = after.mid(before.size() - kFooter.size());
    ASSERT_TRUE(added.endsWith(kFooter));
    added.chop(kFooter.size());
    const QList<QByteArray> lines = added.split('<');
    for (size_t i = 0; i < std::size(texts); ++i) {
        // Each line: the text, 4 + 10 blanks, hh:mm:ss, CR LF, then "<br>" (split at "<").
        const QByteArray l = i == 0 ? lines[0] : lines[static_cast<qsizetype>(i)].mid(3);
        const QByteArray expected = Line(texts[i]) + QByteArray(14, ' ');
        EXPECT_TRUE(l.startsWith(expected)) << i << ": " << l.constData();
        EXPECT_EQ(l.size(), expected.size() + 10) << i;
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\r\\n$"))
                        .match(QString::fromLatin1(l)).hasMatch()) << i;
    }
}

TEST(EventLog, ASecondStartReplacesTheOldLog)
{
    // After a short run and after one whose log outgrew several blocks of the disk, the new log
    // is byte for byte what a start makes where there was no log.
    for (const int lines : {1, 400}) {
        QTemporaryDir dir;
        {
            CEventLog log;
            log.Start(dir.path().toStdString());
            for (int i = 0; i < lines; ++i)
                log.AddLine("from the first run");
        }
        CEventLog log;
        log.Start(dir.path().toStdString());
        const QByteArray file = ReadAll(dir.path() + "/fnc_eventlog.htm");
        EXPECT_FALSE(file.contains("from the first run")) << lines;
        EXPECT_EQ(file.count("<html>"), 1) << lines;
        QTemporaryDir fresh;
        CEventLog first;
        first.Start(fresh.path().toStdString());
        EXPECT_EQ(file.size(), ReadAll(fresh.path() + "/fnc_eventlog.htm").size()) << lines;
        EXPECT_TRUE(file.endsWith(kFooter)) << lines;
    }
}

TEST(EventLog, NothingIsWrittenBeforeStartOrWhereNoFileCanBeMade)
{
    QTemporaryDir dir;
    CEventLog unstarted;
    unstarted.AddLine("lost");
    EXPECT_FALSE(unstarted.IsOpened());

    CEventLog nowhere;
    nowhere.Start((dir.path() + "/missing/folder").toStdString());
    EXPECT_FALSE(nowhere.IsOpened());
    nowhere.AddLine("lost too");
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/missing"));
}

TEST(EventLog, ALineThatCannotBePositionedIsLostAndTheNextIsTriedAgain)
{
    QTemporaryDir dir;
    CEventLog log;
    log.Start(dir.path().toStdString());
    const QString path = dir.path() + "/fnc_eventlog.htm";
    const QByteArray whole = ReadAll(path);
    // Shorter than the footer: there is nowhere to put the line.
    ASSERT_TRUE(WriteAll(path, whole.left(kFooter.size() - 1)));
    log.AddLine("lost");
    log.Flush();
    EXPECT_EQ(ReadAll(path), whole.left(kFooter.size() - 1));
    // Removed: the line is not written and no file is made.
    QFile::remove(path);
    log.AddLine("lost too");
    log.Flush();
    EXPECT_FALSE(QFileInfo::exists(path));
    // Back again: the next line goes in front of the footer as usual.
    ASSERT_TRUE(WriteAll(path, whole));
    log.AddLine("kept");
    log.Flush();
    const QByteArray after = ReadAll(path);
    EXPECT_TRUE(after.startsWith(whole.left(whole.size() - kFooter.size()) + "kept" + QByteArray(14, ' ')));
    EXPECT_TRUE(after.endsWith(kFooter));
    EXPECT_FALSE(after.contains("lost"));
}

// A log file replaced under its name (saved over by another program) gets the next line, not
// the file it replaced.
TEST(EventLog, AFileReplacedUnderItsNameGetsTheNextLine)
{
    QTemporaryDir dir;
    CEventLog log;
    log.Start(dir.path().toStdString());
    const QString path = dir.path() + "/fnc_eventlog.htm";
    const QByteArray whole = ReadAll(path);
    ASSERT_TRUE(WriteAll(path + ".new", whole));
    ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
    log.AddLine("after");
    log.Flush();
    const QByteArray after = ReadAll(path);
    EXPECT_TRUE(after.startsWith(whole.left(whole.size() - kFooter.size()) + "after" + QByteArray(14, ' ')));
    EXPECT_TRUE(after.endsWith(kFooter));
}

// Lines written a second apart carry their own times, not the time of the line before.
TEST(EventLog, EachLineTakesTheTimeOfItsOwnSecond)
{
    QTemporaryDir dir;
    CEventLog log;
    log.Start(dir.path().toStdString());
    const auto timeOf = [](std::time_t t) {
        std::tm local {};
        char text[16] = {};
        if (localtime_r(&t, &local))
            std::strftime(text, sizeof(text), "%H:%M:%S", &local);
        return QByteArray(text);
    };
    const std::time_t before = std::time(nullptr);
    log.AddLine("first");
    const std::time_t after = std::time(nullptr);
    while (std::time(nullptr) == after)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::time_t secondBefore = std::time(nullptr);
    log.AddLine("second");
    const std::time_t secondAfter = std::time(nullptr);
    log.Flush();

    const QByteArray file = ReadAll(dir.path() + "/fnc_eventlog.htm");
    const QByteArray blanks(14, ' ');
    const qsizetype first = file.indexOf("first" + blanks);
    const qsizetype second = file.indexOf("second" + blanks);
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    const QByteArray firstTime = file.mid(first + 5 + 14, 8);
    const QByteArray secondTime = file.mid(second + 6 + 14, 8);
    EXPECT_TRUE(firstTime == timeOf(before) || firstTime == timeOf(after)) << firstTime.constData();
    EXPECT_TRUE(secondTime == timeOf(secondBefore) || secondTime == timeOf(secondAfter)) << secondTime.constData();
    EXPECT_NE(firstTime, secondTime);
}

// Lines wait for the rest of their burst, but not for a flush: they reach the file by
// themselves, and those still waiting when the log goes are written then. A burst larger than
// the room kept for waiting lines arrives whole and in order.
TEST(EventLog, WaitingLinesReachTheFileByThemselvesInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/fnc_eventlog.htm";
    const auto lineOf = [](int i) { return "line " + std::to_string(i) + std::string(40, '.'); };
    constexpr int kLines = 3000;   // about three times the room
    {
        CEventLog log;
        log.Start(dir.path().toStdString());
        log.AddLine("by itself");
        // (A read in the middle of the write may see its first bytes only.)
        QByteArray file;
        for (int wait = 0; wait < 500 && !(file.contains("by itself") && file.endsWith(kFooter)); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            file = ReadAll(path);
        }
        EXPECT_TRUE(file.contains("by itself"));
        EXPECT_TRUE(file.endsWith(kFooter));
        for (int i = 0; i < kLines; ++i)
            log.AddLine(lineOf(i));
    }
    const QByteArray file = ReadAll(path);
    EXPECT_TRUE(file.endsWith(kFooter));
    EXPECT_EQ(file.count(kFooter), 1);
    qsizetype at = file.indexOf("by itself");
    for (int i = 0; i < kLines && at >= 0; ++i) {
        const qsizetype next = file.indexOf("<br>" + QByteArray::fromStdString(lineOf(i)) + QByteArray(14, ' '), at);
        EXPECT_GT(next, at) << i;
        at = next;
    }
}

// A program ended by a fault or a signal leaves the lines it logged before it went: a crash in
// start-up is found in the log behind the last line written.
TEST(EventLog, LinesThatWaitAreWrittenWhenAFaultOrSignalEndsTheProgram)
{
    const struct {
        const char* name;
        void (*end)();
    } cases[] = {
        {"bad write", [] { *static_cast<volatile int*>(nullptr) = 1; }},
        {"abort", [] { std::abort(); }},
        {"terminated", [] { ::kill(::getpid(), SIGTERM); }},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CEventLog log;
            log.Start(folder);
            log.AddLine(std::string("before the end: ") + c.name);
            c.end();
            std::this_thread::sleep_for(std::chrono::seconds(5));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        const QByteArray file = ReadAll(dir.path() + "/fnc_eventlog.htm");
        EXPECT_TRUE(file.contains(QByteArray("before the end: ") + c.name + QByteArray(14, ' '))) << c.name;
        EXPECT_TRUE(file.endsWith(kFooter)) << c.name;
    }
}
