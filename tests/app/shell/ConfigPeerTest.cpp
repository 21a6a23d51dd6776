// The settings file against the tools: mutated copies from zzuf through the reader, the order of
// the system calls of a save under strace, and a save killed with SIGKILL.

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <random>
#include <thread>

#include "ShellTestSupport.h"
#include "shell/Config.h"

namespace {

const QString kHarness = QStringLiteral(OV_SHELL_HARNESS);

}  // namespace

TEST(ConfigPeer, ZzufCopiesGoThroughTheReader)
{
    // zzuf starts one process per copy, which costs about 60 ms under ASan: the test runs 400
    // copies (the config fuzz target covers the reader at large), and OV_FULL_PEER_CHECKS=1
    // asks for 20 000.
    const int total = qEnvironmentVariableIntValue("OV_FULL_PEER_CHECKS") ? 20000 : 400;
    const int share = total / 8;
    QTemporaryDir dir;
    const QString path = dir.path() + "/Orvanta.cfg";
    COV_Config config;
    config.BuildDefaults();
    ASSERT_EQ(config.WriteFile(path.toStdString()), 1);
    const qint64 size = QFileInfo(path).size();
    // Any allocation above 1 MB (the file has about 24 kB) stops the reader under ASan. The
    // seeds are split over eight pipelines, each printing "<copies> <read whole>".
    const QString command =
        QStringLiteral("seq 0 7 | xargs -P8 -I{} sh -c 'zzuf -r 0.004 -s $(({}*%4)):$((({}+1)*%4)) cat \"%1\" | "
                       "ASAN_OPTIONS=max_allocation_size_mb=1 \"%2\" read-configs %3'")
            .arg(path, kHarness)
            .arg(size)
            .arg(share);
    const QStringList lines = QString::fromLatin1(RunShell(command, true)).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 8) << lines.join('\n').toStdString();
    int copies = 0;
    int whole = 0;
    for (const QString& line : lines) {
        const QStringList counts = line.split(' ');
        ASSERT_EQ(counts.size(), 2) << line.toStdString();
        copies += counts[0].toInt();
        whole += counts[1].toInt();
    }
    EXPECT_EQ(copies, total);
    // Some copies must come through whole and many must be refused.
    EXPECT_GT(whole, 0);
    EXPECT_LT(whole, total);
}

TEST(ConfigPeer, ASaveWritesTheTemporaryFlushesItAndThenRenamesIt)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Orvanta.cfg";
    const QString trace = dir.path() + "/trace.txt";
    RunShell(QStringLiteral("strace -f -e trace=openat,rename,renameat,renameat2,fsync -o '%1' '%2' write-config '%3'")
                 .arg(trace, kHarness, path));
    const QStringList lines = QString::fromUtf8(ReadAll(trace)).split('\n');
    int opened = -1, synced = -1, renamed = -1;
    QString fd;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& l = lines[i];
        if (opened < 0 && l.contains("openat(") && l.contains("Orvanta.cfg.tmp") && l.contains("O_CREAT")) {
            opened = i;
            fd = l.section('=', -1).trimmed();
        } else if (opened >= 0 && synced < 0 && l.contains("fsync(" + fd + ")")) {
            synced = i;
        } else if (synced >= 0 && l.contains("rename") && l.contains("Orvanta.cfg.tmp") && l.contains("= 0")) {
            renamed = i;
        }
    }
    EXPECT_GE(opened, 0) << ReadAll(trace).constData();
    EXPECT_GT(synced, opened);
    EXPECT_GT(renamed, synced);
}

TEST(ConfigPeer, ASaveKilledWithSigkillLeavesAWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Orvanta.cfg";
    std::mt19937 random(12345);
    for (int round = 0; round < 6; ++round) {
        QProcess harness;
        harness.start(kHarness, {QStringLiteral("write-configs"), path});
        ASSERT_TRUE(harness.waitForReadyRead(120000));
        ASSERT_TRUE(harness.readAllStandardOutput().startsWith("ready"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
        ::kill(static_cast<pid_t>(harness.processId()), SIGKILL);
        harness.waitForFinished();
        const QByteArray sums = RunShell(QStringLiteral("sha256sum '%1' '%1.a' '%1.b' | cut -d' ' -f1").arg(path));
        const QList<QByteArray> hashes = sums.trimmed().split('\n');
        ASSERT_EQ(hashes.size(), 3);
        EXPECT_TRUE(hashes[0] == hashes[1] || hashes[0] == hashes[2]) << round;
        COV_Config config;
        EXPECT_EQ(config.ReadFile(path.toStdString()), 1);
    }
}
