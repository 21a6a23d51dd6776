// The watch thread beside inotifywait on one run of changes: every event inotifywait prints
// comes in our log, in order, with a rename as one message and names relative to the folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "FolderWatcher.h"
#include "RequirePeers.h"

namespace {

using fileview::WatchMessage;

// Messages arrive through the watcher's deliver callback while the test polls for them from its
// own thread, so both methods take the lock.
class PeerLog {
public:
    void Add(std::vector<WatchMessage>&& m)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (auto& x : m)
            messages.push_back(std::move(x));
    }
    std::vector<WatchMessage> Snapshot()
    {
        std::lock_guard<std::mutex> hold(lock);
        // The copy is finished before the guard lets go of the lock, and the caller can then
        // compare it at leisure while more messages arrive.
        return messages;
    }
    std::mutex lock;
    std::vector<WatchMessage> messages;
};

// inotifywait's lines "EVENTS|cookie|path" as our messages.
std::vector<WatchMessage> MapPeerLines(const QString& output, const QString& root)
{
    std::vector<WatchMessage> out;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The closing slash keeps a sibling folder whose name merely starts like the root's from being
    // cut; a path that does not match is passed on whole.
    const QString prefix = root + "/";
    auto rel = [&](const QString& p) { return (p.startsWith(prefix) ? p.mid(prefix.size()) : p).toStdString(); };
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(QLatin1Char('|'));
        if (f.size() < 3)
            continue;
        // A folder's events come as a list such as "CREATE,ISDIR", so the name is looked up among
        // the items instead of being compared with the whole field.
        const QStringList events = f[0].split(QLatin1Char(','));
        if (events.contains("MOVED_FROM")) {
            // Only the very next line can be the partner, and only with the same cookie; otherwise
            // the half is treated as a removal.
            if (i + 1 < lines.size()) {
                const QStringList g = lines[i + 1].split(QLatin1Char('|'));
                if (g.size() >= 3 && g[0].split(',').contains("MOVED_TO") && g[1] == f[1]) {
                    out.push_back({1029, rel(f[2]), rel(g[2])});
                    // Steps over the MOVED_TO line, which would otherwise be counted again as an
                    // addition.
                    ++i;
                    continue;
                }
            }
            // The script's move of b.tga to ../out ends here, as that folder is not watched and no
            // second half is printed.
            out.push_back({1026, {}, rel(f[2])});
        } else if (events.contains("MOVED_TO") || events.contains("CREATE")) {
            out.push_back({1025, {}, rel(f[2])});
        } else if (events.contains("DELETE")) {
            out.push_back({1026, {}, rel(f[2])});
        }
    }
    return out;
}

TEST(WatchPeer, SameEventsAsInotifywaitInOrder)
{
    if (QStandardPaths::findExecutable("inotifywait").isEmpty())
        OV_PEER_MISSING() << "inotifywait is missing";
    QTemporaryDir top;
    const QString d = top.path() + "/D";
    ASSERT_TRUE(QDir().mkpath(d));
    // Lies beside D in the same temporary folder, so mv between them is a plain rename on one file
    // system and gives MOVED_FROM or MOVED_TO instead of a copy and a delete.
    ASSERT_TRUE(QDir().mkpath(top.path() + "/out"));

    fileview::WatchTarget target;
    fileview::WatchEvent newPath, endThread, confirm;
    PeerLog log;
    // Set before Start so that the thread finds it in place. It holds a reference to log, which is
    // declared before the watcher and so outlives it.
    target.deliver = [&log](const std::string&, std::vector<WatchMessage>&& m) { log.Add(std::move(m)); };
    fileview::FolderWatcher watcher(&target, &newPath, &endThread, &confirm);
    ASSERT_TRUE(watcher.Start());
    watcher.SetPath(d.toStdString());

    QProcess peer;
    // With -m it runs until killed, and the format gives the three fields that MapPeerLines
    // splits: events, cookie and full path.
    peer.start("inotifywait", {"-m", "-r", "-e", "create,delete,moved_from,moved_to", "--format", "%e|%c|%w%f", d});
    ASSERT_TRUE(peer.waitForStarted());
    // inotifywait says on stderr when its watches stand.
    QByteArray said;
    // The notice may arrive in pieces, so the text is gathered over up to 100 waits of 50 ms,
    // about 5 seconds.
    for (int i = 0; i < 100 && !said.contains("established"); ++i) {
        peer.waitForReadyRead(50);
        said += peer.readAllStandardError();
    }
    ASSERT_TRUE(said.contains("established")) << said.constData();
    // The script must not start before our watch on D stands, or its first events would be missing
    // from the log. Waits about a second at most.
    for (int i = 0; i < 200 && watcher.WatchedFolders() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // Pauses between steps so that a new folder's watch stands before its contents come (for
    // both watchers alike).
    const QString script =
        "set -e; cd \"$1\"; touch a.tga; mkdir -p d; sleep 0.2; mkdir -p d/e; sleep 0.2; touch d/e/f; "
        "mv a.tga b.tga; mv b.tga ../out/; sleep 0.2; mv ../out/b.tga .; rm d/e/f; touch f_{1..5000}";
    QProcess run;
    // The second "bash" becomes $0 and the folder $1, which the script changes into. The range
    // {1..5000} is expanded by bash itself; a plain sh may take it as one file name.
    run.start("bash", {"-c", script, "bash", d});
    ASSERT_TRUE(run.waitForFinished(30000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();

    // The 8 are the creations of a.tga, d, d/e and d/e/f, the rename to b.tga, its move out, its
    // move back and the removal of d/e/f.
    const size_t expectedCount = 8 + 5000;
    for (int i = 0; i < 400 && log.Snapshot().size() < expectedCount; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QByteArray printed;
    for (int i = 0; i < 100; ++i) {
        peer.waitForReadyRead(20);
        printed += peer.readAllStandardOutput();
        if (static_cast<size_t>(printed.count('\n')) >= expectedCount)
            break;
    }
    peer.kill();
    peer.waitForFinished();
    // Stop is timed because it has to wake a thread that may be waiting for events; it gets one
    // second.
    const auto t0 = std::chrono::steady_clock::now();
    watcher.Stop();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(),
              1000);

    const std::vector<WatchMessage> ours = log.Snapshot();
    const std::vector<WatchMessage> theirs = MapPeerLines(QString::fromUtf8(printed), d);
    ASSERT_EQ(theirs.size(), expectedCount);
    ASSERT_EQ(ours.size(), theirs.size());
    size_t firstDiff = 0;
    // Both lists are indexed by the length of ours, which the size checks above make valid.
    while (firstDiff < ours.size() && ours[firstDiff] == theirs[firstDiff])
        ++firstDiff;
    // The streamed text is evaluated only when the check fails, and then firstDiff is below the
    // size; on success it equals the size and must not be used as an index.
    EXPECT_EQ(firstDiff, ours.size()) << "first difference at " << firstDiff << ": ours " << ours[firstDiff].code
                                      << " " << ours[firstDiff].name << ", inotifywait "
                                      << theirs[firstDiff].code << " " << theirs[firstDiff].name;
    // The rename is one message, relative to D.
    EXPECT_EQ(ours[4], (WatchMessage{1029, "a.tga", "b.tga"}));
}

}  // namespace
