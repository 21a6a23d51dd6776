// The event log written from several threads at once (the kernel's lines may come from
// workers): every line arrives whole, and the file still ends in its footer.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <thread>
#include <vector>

#include "ShellTestSupport.h"
#include "shell/EventLog.h"

TEST(EventLogThreads, LinesFromFourThreadsArriveWholeInFrontOfTheFooter)
{
    QTemporaryDir dir;
    CEventLog log;
    log.Start(dir.path().toStdString());
    constexpr int kThreads = 4;
    constexpr int kLines = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log.AddLine("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (std::thread& thread : threads)
        thread.join();
    log.Flush();

    const QByteArray file = ReadAll(dir.path() + "/fnc_eventlog.htm");
    EXPECT_TRUE(file.endsWith(CEventLog::kFooter));
    EXPECT_EQ(file.count(CEventLog::kFooter), 1);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i) {
            const QByteArray line = QByteArray("thread ") + QByteArray::number(t) + " line " + QByteArray::number(i)
                + QByteArray(14, ' ');
            EXPECT_EQ(file.count("\r\n<br>" + line), 1) << line.constData();
        }
}
