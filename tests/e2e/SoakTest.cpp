// The real program as a separate process on the X server that xvfb-run gives the test: left idle,
// then driven by a loop of key presses through xdotool, for OV_SOAK_SECONDS (600 unless set).
// Its open descriptors (/proc/PID/fd) and resident memory (VmRSS) are sampled all along; both
// stay flat and the program lives to the end. It runs with the system's own SANE set-up.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int CountDescriptors(qint64 pid)
{
    return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System).size());
}

// VmRSS in kilobytes; -1 when the process is gone.
long ResidentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

QByteArray Shell(const QString& command)
{
    QProcess p;
    p.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// 64 x 48, 24 bits, top-left origin.
QByteArray SmallTga()
{
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = 64;
    tga[14] = 48;
    tga[16] = 24;
    tga[17] = 0x20;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            tga.append(static_cast<char>(x * 4));
            tga.append(static_cast<char>(y * 5));
            tga.append(static_cast<char>(x ^ y));
        }
    return tga;
}

struct Sample {
    int second;
    int fds;
    long rssKb;
};

}  // namespace

TEST(FaultSoak, IdleThenDrivenTheProgramKeepsDescriptorsAndMemoryFlat)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under xvfb-run";
    const int seconds = std::max(60, qEnvironmentVariableIntValue("OV_SOAK_SECONDS") > 0
                                         ? qEnvironmentVariableIntValue("OV_SOAK_SECONDS")
                                         : 600);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString image = home.path() + "/soak.tga";
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(SmallTga());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + "/config");
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + "/data");
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + "/cache");
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // AddressSanitizer keeps freed blocks in a quarantine of up to 256 MB, which reads as growth
    // of the resident set; a small one leaves the program's own memory to be measured.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:quarantine_size_mb=16:abort_on_error=0"));
    QProcess orv;
    orv.setProcessEnvironment(env);
    orv.setWorkingDirectory(QStringLiteral(OV_BUILD_DIR));
    orv.setProcessChannelMode(QProcess::MergedChannels);
    orv.setStandardOutputFile(home.path() + "/orv.log");
    orv.start(QStringLiteral(OV_ORV_PROGRAM), {QStringLiteral("-nosplash"), image});
    ASSERT_TRUE(orv.waitForStarted(30000));
    const qint64 pid = orv.processId();

    // The main window, for the key presses.
    QByteArray window;
    QElapsedTimer clock;
    clock.start();
    while (window.isEmpty() && clock.elapsed() < 120000 && orv.state() == QProcess::Running) {
        window = Shell(QStringLiteral("xdotool search --pid %1 --onlyvisible --name Orvanta 2>/dev/null | head -1").arg(pid))
                     .trimmed();
        if (window.isEmpty())
            window = Shell(QStringLiteral("xdotool search --pid %1 --onlyvisible 2>/dev/null | head -1").arg(pid)).trimmed();
        QThread::msleep(500);
    }
    ASSERT_FALSE(window.isEmpty()) << "no window of the program";
    // Start-up (plug-ins, first drawing) is over before the first sample.
    QThread::sleep(10);

    std::vector<Sample> samples;
    const int idleUntil = seconds / 2;
    clock.restart();
    int step = 0;
    // Without an event loop here QProcess learns of the end only when asked; /proc tells at once
    // (an ended process, a zombie too, has no resident set).
    auto running = [&] { return ResidentKb(pid) >= 0; };
    while (clock.elapsed() < seconds * 1000LL && running()) {
        const int second = static_cast<int>(clock.elapsed() / 1000);
        const Sample sample{second, CountDescriptors(pid), ResidentKb(pid)};
        if (sample.rssKb < 0)
            break;
        samples.push_back(sample);
        if (second >= idleUntil) {
            // Zoom in, zoom out, fit, and the open dialog shown and dismissed.
            static const char* const keys[] = {"KP_Add", "KP_Subtract", "ctrl+0", "KP_Add", "ctrl+o", "Escape"};
            for (const char* key : keys) {
                Shell(QStringLiteral("xdotool windowactivate --sync %1 >/dev/null 2>&1; xdotool key --window %1 %2")
                          .arg(QString::fromLatin1(window), QLatin1String(key)));
                QThread::msleep(200);
            }
            ++step;
        } else {
            QThread::sleep(5);
        }
    }
    const bool alive = running();
    const int endSecond = static_cast<int>(clock.elapsed() / 1000);
    if (alive) {
        samples.push_back({endSecond, CountDescriptors(pid), ResidentKb(pid)});
        orv.terminate();
        if (!orv.waitForFinished(30000))
            orv.kill();
    }
    orv.waitForFinished(10000);
    const QByteArray log = [&] {
        QFile f(home.path() + "/orv.log");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    for (const Sample& s : samples)
        if (s.second % 30 < 5 || &s == &samples.back())
            std::printf("soak %4d s: %4d descriptors, %7ld kB resident\n", s.second, s.fds, s.rssKb);
    std::printf("soak: %d driven rounds\n", step);

    EXPECT_TRUE(alive) << "the program ended after " << endSecond << " s; its output ends:\n"
                       << log.right(3000).constData();
    EXPECT_FALSE(log.contains("ERROR: AddressSanitizer")) << log.right(6000).constData();
    ASSERT_GE(samples.size(), 2u);
    // Flat: the descriptors at the end are those after start-up within a handful (a dialog's
    // or a worker's, coming and going), and over the second half the resident set grows by at
    // most 32 MB and a tenth (caches warm up in the first half; a leak keeps growing).
    const Sample& first = samples.front();
    const Sample& last = samples.back();
    auto mid = std::find_if(samples.begin(), samples.end(), [&](const Sample& s) { return s.second >= seconds / 2; });
    if (mid == samples.end())
        mid = samples.end() - 1;
    int maxFds = 0;
    for (const Sample& s : samples)
        maxFds = std::max(maxFds, s.fds);
    EXPECT_LE(last.fds, first.fds + 8) << "descriptors " << first.fds << " at start, " << last.fds << " at "
                                       << last.second << " s";
    EXPECT_LE(maxFds, first.fds + 32) << "descriptors peaked at " << maxFds;
    EXPECT_LE(last.rssKb, mid->rssKb + 32 * 1024 + mid->rssKb / 10)
        << "resident " << mid->rssKb << " kB at " << mid->second << " s, " << last.rssKb << " kB at " << last.second
        << " s";
}
