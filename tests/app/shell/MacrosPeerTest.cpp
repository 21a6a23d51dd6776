// Macros checked against tools that know nothing of the program: a struct decoder and iconv for
// the stored record, find and Qt's directory listing for the folder tree, strace for the
// folder move, zzuf for damaged files and inotifywait for what reaches the disk when.

#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "MacrosTestSupport.h"
#include "RequirePeers.h"

namespace {

// The folder of the test sources is a string literal set by the build, so it joins with the file
// name at compile time.
const QString kScript = QStringLiteral(OV_TEST_SOURCE_DIR "/macro_files.py");

// The single quotes keep the shell from acting on brackets and spaces, as in "M(1).mcr". A path
// given here must not contain a single quote itself.
QString Quote(const std::string& path)
{
    return "'" + QString::fromStdString(path) + "'";
}

bool HasTool(const char* name)
{
    // The shell prints where it finds the tool and prints nothing when there is none, so empty
    // output means missing.
    return !RunShell(QStringLiteral("command -v ") + name).trimmed().isEmpty();
}

// Every group of the tree read afresh (each group's own Refresh), compared with Qt's listing of
// its folder by name.
void ExpectTreeMatchesQt(MacrosApp& app, Ckor_GroupMacros* group, const std::string& folder)
{
    // A Refresh reads one level only, so each group has to be refreshed before its children are
    // compared. The walk below then goes down through the children just read.
    group->Refresh();
    SCOPED_TRACE(folder);
    EXPECT_EQ(ChildEntries(group), QtEntries(folder));
    for (int i = 0; i < group->GetCount(); ++i)
        if (auto* sub = dynamic_cast<Ckor_GroupMacros*>(group->GetAt(i)))
            ExpectTreeMatchesQt(app, sub, folder + "/" + sub->GetName());
}

// These tests need the real path from command to file, so macros are recorded by running commands
// in the application, not put together from items.
class MacrosPeer : public ::testing::Test {
protected:
    // A saved macro with the probe's runs of these values recorded into it.
    Ckor_Macros* Recorded(Ckor_GroupMacros* group, const std::string& name, std::vector<int32_t> values)
    {
        // The null check follows an EXPECT because the fatal ASSERT macros can only be used in
        // functions that return nothing.
        Ckor_Macros* macro = group->CreateMacros(name);
        EXPECT_NE(macro, nullptr);
        if (!macro)
            return nullptr;
        // Commands are taken into the macro only between start and stop. Each run in the loop adds
        // one item with its value as the argument.
        macro->StartRecord(nullptr);
        for (int32_t v : values)
            app.RunCommand("ProbeCommand", v);
        macro->StopRecord();
        return macro;
    }

    MacrosApp app;
};

TEST_F(MacrosPeer, RecordMatchesAnIndependentDecoder)
{
    // Forty letters, eight more than the name field holds, so the stored name is cut at 32 bytes.
    const std::string name = "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежз";
    Ckor_Macros* macro = Recorded(&app.Root(), name, {1234, -5});
    ASSERT_NE(macro, nullptr);
    const std::string path = static_cast<COV_Macros*>(macro)->GetPath();
    const QString decoded = QString::fromUtf8(RunShell("/usr/bin/python3 " + kScript + " decode " + Quote(path), true));
    std::map<QString, QStringList> fields;
    std::vector<QStringList> items;
    // The decoder prints one line per field, a key followed by its values. Lines with the key
    // "item" repeat and are kept in order, and the others go into the map by key.
    for (const QString& line : decoded.split('\n', Qt::SkipEmptyParts)) {
        QStringList parts = line.split(' ');
        const QString key = parts.takeFirst();
        if (key == "item")
            items.push_back(parts);
        else
            fields[key] = parts;
    }
    // Checked first with the whole output as the message: if the script failed to run, the later
    // checks would only report missing fields.
    ASSERT_EQ(fields.count("size"), 1u) << decoded.toStdString();
    // The expected name is made without the program: converted by iconv, cut to 32 bytes and
    // printed as hex. The column width of 32 keeps xxd from breaking the digits over two lines.
    const QByteArray expectedName =
        RunShell("printf '%s' '" + QString::fromStdString(name) + "' | iconv -f UTF-8 -t CP1251 | head -c 32 | xxd -p -c 32")
            .trimmed();
    EXPECT_EQ(fields["name"].value(0), QString::fromLatin1(expectedName));
    EXPECT_EQ(expectedName.size(), 64);   // 32 bytes, none of them a terminator
    EXPECT_EQ(fields["count"].value(0), "2");
    ASSERT_EQ(items.size(), 2u);
    int itemBytes = 0;
    for (const QStringList& item : items) {
        // flags n m k consumed caption key argument
        ASSERT_EQ(item.size(), 8);
        EXPECT_EQ(item[0], "1");
        // For the probe the caption has 13 bytes, the key 12 and the argument 4, so an item takes
        // 16 + 13 + 12 + 4 = 45.
        EXPECT_EQ(item[4].toInt(), 16 + item[1].toInt() + item[2].toInt() + item[3].toInt());
        EXPECT_EQ(QByteArray::fromHex(item[6].toLatin1()), "ProbeCommand");
        EXPECT_EQ(QByteArray::fromHex(item[5].toLatin1()), QByteArray::fromStdString(ov::Utf8ToCp1251("Команда пробы")));
        itemBytes += item[4].toInt();
    }
    // Arguments are stored with the low byte first: 1234 is 0x04D2 and gives d2 04 00 00, and -5
    // is 0xFFFFFFFB and gives fb ff ff ff.
    EXPECT_EQ(items[0][7], "d2040000");
    EXPECT_EQ(items[1][7], "fbffffff");
    // All three numbers must agree on 40 + 2 * 45 = 130. A stray byte after the last item or a
    // wrong stored total would set them apart.
    EXPECT_EQ(fields["total"].value(0).toInt(), 40 + itemBytes);
    EXPECT_EQ(fields["size"].value(0).toInt(), 40 + itemBytes);
    EXPECT_EQ(fields["end"].value(0).toInt(), 40 + itemBytes);

    // Damaged copies written by the same decoder are refused whole.
    QTemporaryDir bad;
    RunShell("/usr/bin/python3 " + kScript + " write-bad " + Quote(path) + " " + bad.path());
    const std::vector<std::string> names = QtEntries(bad.path().toStdString());
    // The names are pinned before the loop, since a script that wrote nothing would leave the loop
    // empty and the test would pass without trying a file.
    ASSERT_EQ(names, (std::vector<std::string>{"count-minus-one.mcr", "item-past-end.mcr", "total-39.mcr",
                                               "total-past-end.mcr"}));
    // Loading and importing both add a child when they succeed, so an unchanged count shows that a
    // refused file left nothing in the list.
    const int before = app.Root().GetCount();
    for (const std::string& file : names) {
        SCOPED_TRACE(file);
        EXPECT_EQ(app.Root().LoadMacros(bad.path().toStdString() + "/" + file, 0), nullptr);
        EXPECT_EQ(app.Root().ImportMacros(bad.path().toStdString() + "/" + file), nullptr);
        EXPECT_EQ(app.Root().GetCount(), before);
    }
    // The refusals happen after the file was opened, so each of those paths has to close it again.
    EXPECT_EQ(app.registry.GetOpenFileCount(), 0);
}

TEST(MacrosFuzz, MutatedFilesLoadWithinTheirBytesOrAreSkipped)
{
    if (!HasTool("zzuf"))
        OV_PEER_MISSING() << "zzuf is not installed";
    // Thousands of small files: in memory where there is such a file system, so that the disk
    // journal of tests that flush in parallel does not hold them up.
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    // The second argument chooses where the user folder goes. It is an empty string when there is
    // no writable file system in memory.
    MacrosApp app(false, shm.isDir() && shm.isWritable() ? shm.filePath() : QString());
    ASSERT_TRUE(app.user.isValid());
    Ckor_Macros* macro = app.Root().CreateMacros("Образец");
    ASSERT_NE(macro, nullptr);
    macro->StartRecord(nullptr);
    app.RunCommand("ProbeCommand", 7);
    app.RunCommand("ProbeCommand", 8);
    macro->StopRecord();
    ASSERT_NE(macro, nullptr);
    const QByteArray good = ReadAll(QString::fromStdString(static_cast<COV_Macros*>(macro)->GetPath()));
    // More than the 40 bytes of the header, so the sample holds items and the flips can also hit
    // their lengths and counts.
    ASSERT_GT(good.size(), 40);
    // The copies go through zzuf back to back in one run; bit flips keep every copy's length.
    constexpr int kCopies = 5000;
    QTemporaryDir work;
    const QString all = work.path() + "/all.bin";
    {
        QByteArray joined;
        for (int i = 0; i < kCopies; ++i)
            joined += good;
        ASSERT_TRUE(WriteAll(all, joined));
    }
    // The fixed seed gives the same damage on each run, so a failure can be repeated. The ratio
    // flips about one bit in a hundred.
    const QByteArray mutated = RunShell("zzuf -r 0.01 -s 0 cat '" + all + "' 2>/dev/null");
    // The output is cut into equal slices below. One byte more or less would shift the later
    // slices away from the start of a record.
    ASSERT_EQ(mutated.size(), good.size() * kCopies);
    // The group is made first, because that creates the folder the loop writes into. The files are
    // put there behind the program's back, and only the Refresh brings them in.
    Ckor_GroupMacros* fuzz = app.Root().CreateGroup("Fuzz");
    ASSERT_NE(fuzz, nullptr);
    const std::string folder = app.MacrosFolder() + "/Fuzz";
    std::map<std::string, qsizetype> sizes;
    int changed = 0;
    for (int i = 0; i < kCopies; ++i) {
        char file[32];
        // Four digits are enough for 0 to 4999 and give each copy a file name of its own.
        std::snprintf(file, sizeof(file), "f%04d.mcr", i);
        const QByteArray copy = mutated.mid(static_cast<qsizetype>(i) * good.size(), good.size());
        changed += copy != good;
        ASSERT_TRUE(WriteAll(QString::fromStdString(folder + "/" + file), copy));
        sizes[file] = copy.size();
    }
    // Makes sure the damage took place. If zzuf passed the bytes through unchanged, every copy
    // would load and the test would say nothing.
    EXPECT_GT(changed, kCopies / 2);
    fuzz->Refresh();
    int loaded = 0;
    for (int i = 0; i < fuzz->GetCount(); ++i) {
        auto* m = dynamic_cast<COV_Macros*>(fuzz->GetAt(i));
        ASSERT_NE(m, nullptr);
        // Cuts off the folder and the slash after it, which leaves the file name used as the key
        // of the size table.
        const std::string file = m->GetPath().substr(folder.size() + 1);
        ASSERT_EQ(sizes.count(file), 1u);
        // A macro cannot hold more than its file gave it. A serialized size above the file's would
        // mean that a damaged length had made the loader take in bytes from beyond the end.
        EXPECT_LE(m->Serialize(nullptr, 0), sizes[file]) << file;
        ++loaded;
    }
    // Some survive (a flip in a name or an argument), many do not.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, kCopies);
    EXPECT_EQ(app.registry.GetOpenFileCount(), 0);
}

TEST_F(MacrosPeer, FolderTreeMatchesFindAndQt)
{
    COV_GroupMacros& root = app.Root();
    // Set in one step and used in later ones through the captured references, so the steps depend
    // on each other and must run in the order of the table.
    Ckor_GroupMacros* a = nullptr;
    Ckor_GroupMacros* c = nullptr;
    Ckor_Macros* deep = nullptr;
    struct Step {
        const char* what;
        std::function<void()> run;
        std::vector<std::string> tree;
    };
    const Step steps[] = {
        {"three groups named A",
         [&] {
             a = root.CreateGroup("A");
             // A group's name is its folder's name, so a taken name gets a number and the group
             // itself is then called "A(1)".
             EXPECT_EQ(root.CreateGroup("A")->GetName(), "A(1)");
             EXPECT_EQ(root.CreateGroup("A")->GetName(), "A(2)");
         },
         {"Macros", "Macros/A", "Macros/A(1)", "Macros/A(2)"}},
        {"two macros named M, and a folder M that blocks nothing",
         [&] {
             // Made directly on disk, without the program. The macro's file is "N.mcr", a
             // different name from the folder's, so no number is needed.
             ASSERT_EQ(::mkdir((app.MacrosFolder() + "/N").c_str(), 0777), 0);
             EXPECT_EQ(static_cast<COV_Macros*>(root.CreateMacros("N"))->GetPath(), app.MacrosFolder() + "/N.mcr");
             root.CreateMacros("M");
             Ckor_Macros* second = root.CreateMacros("M");
             // Unlike a group, a macro keeps the name it was given. Only its file takes the
             // number, so two macros called M can stand side by side.
             EXPECT_EQ(second->GetName(), "M");
             EXPECT_EQ(static_cast<COV_Macros*>(second)->GetPath(), app.MacrosFolder() + "/M(1).mcr");
         },
         {"Macros", "Macros/A", "Macros/A(1)", "Macros/A(2)", "Macros/M(1).mcr", "Macros/M.mcr", "Macros/N",
          "Macros/N.mcr"}},
        {"C under B under A",
         [&] {
             c = a->CreateGroup("B")->CreateGroup("C");
             deep = c->CreateMacros("Глубокий");
         },
         {"Macros", "Macros/A", "Macros/A(1)", "Macros/A(2)", "Macros/A/B", "Macros/A/B/C", "Macros/A/B/C/Глубокий.mcr",
          "Macros/M(1).mcr", "Macros/M.mcr", "Macros/N", "Macros/N.mcr"}},
        {"A renamed to Z, then C's macro saved",
         [&] {
             // The macro three levels down was created while the folder was still called A. Its
             // save must work out the path from the groups above it as they are now, or it would
             // look for a folder that is gone.
             a->Rename("Z");
             deep->InsertItem(new COV_MacrosItem("K", nullptr, deep, "K", 1, &app), nullptr);
             EXPECT_TRUE(deep->Save());
         },
         {"Macros", "Macros/A(1)", "Macros/A(2)", "Macros/M(1).mcr", "Macros/M.mcr", "Macros/N", "Macros/N.mcr",
          "Macros/Z", "Macros/Z/B", "Macros/Z/B/C", "Macros/Z/B/C/Глубокий.mcr"}},
        {"A copied into its own sub-group is refused",
         [&] { EXPECT_EQ(a->CopyTo(c), nullptr); },
         {"Macros", "Macros/A(1)", "Macros/A(2)", "Macros/M(1).mcr", "Macros/M.mcr", "Macros/N", "Macros/N.mcr",
          "Macros/Z", "Macros/Z/B", "Macros/Z/B/C", "Macros/Z/B/C/Глубокий.mcr"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        // The whole tree is compared, not just the expected entries, so a leftover temporary file
        // would show. After the refused copy the tree must be the same as in the step before.
        EXPECT_EQ(FindTree(app.UserFolder()), step.tree);
        // A manager of its own reads the whole tree afresh.
        COV_ManagerMacros reader(&app);
        ExpectTreeMatchesQt(app, reader.GetRootGroup(), app.MacrosFolder());
    }
}

TEST_F(MacrosPeer, RefusedNamesTouchNothing)
{
    COV_GroupMacros& root = app.Root();
    Ckor_GroupMacros* a = root.CreateGroup("A");
    Ckor_Macros* macro = root.CreateMacros("Имя");
    ASSERT_TRUE(a && macro);
    // The stamp lies beside the macro folder and not in it, so it is the time mark for find
    // without being an entry of the tree under test.
    const QString stamp = QString::fromStdString(app.UserFolder()) + "/stamp";
    ASSERT_TRUE(WriteAll(stamp, "x"));
    // Time stamps of the file system move in ticks: the steps must come after the stamp's.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Empty and dot names, both kinds of slash and a control character. From the root "../x" would
    // land in the user folder itself, from A in the macro folder.
    for (const std::string bad : {"", ".", "..", "../x", "a/b", "..\\x", "x\ny", "../../../x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(root.CreateGroup(bad), nullptr);
        EXPECT_EQ(a->CreateGroup(bad), nullptr);
        EXPECT_EQ(root.CreateMacros(bad), nullptr);
        EXPECT_EQ(a->CreateMacros(bad), nullptr);
        a->Rename(bad);
        EXPECT_EQ(a->GetName(), "A");
        macro->Rename(bad);   // still saves
        EXPECT_EQ(macro->GetName(), "Имя");
    }
    // One allowed name at the end proves that the search below does notice a change.
    ASSERT_NE(a->CreateGroup("ok"), nullptr);
    const QByteArray newer =
        RunShell("cd '" + QString::fromStdString(app.UserFolder()) + "' && find . -newer stamp | LC_ALL=C sort");
    // The saves under refused names account for the macro's file and its folder, and the group
    // "ok" for itself and for A. The user folder "." is missing from the list, so nothing was
    // created in it after the stamp.
    EXPECT_EQ(newer, "./Macros\n./Macros/A\n./Macros/A/ok\n./Macros/Имя.mcr\n");
}

TEST_F(MacrosPeer, GroupMoveNeverReplacesASibling)
{
    if (!HasTool("strace"))
        OV_PEER_MISSING() << "strace is not installed";
    const std::string a = app.MacrosFolder() + "/A";
    const std::string b = app.MacrosFolder() + "/B";
    // Called for its effect: the first GetPath creates the macro folder, and mkdir below needs it
    // to exist.
    app.Root().GetPath();
    ASSERT_EQ(::mkdir(a.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(b.c_str(), 0777), 0);
    // Inode numbers tell whether each name still stands for the same folder. Names alone would
    // look right even if one folder had taken the other's place.
    const QByteArray inodes = RunShell("stat -c %i " + Quote(a) + " " + Quote(b));
    const QString trace = QString::fromStdString(app.UserFolder()) + "/trace.txt";
    // LeakSanitizer cannot work under ptrace.
    const QByteArray out = RunShell("ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=renameat2 -o '" + trace +
                                    "' " OV_MACROS_HARNESS " rename-group " + Quote(app.UserFolder()) + " A B");
    const QByteArray calls = ReadAll(trace);
    // A plain rename may replace an empty folder, and B is empty. With RENAME_NOREPLACE the kernel
    // checks and moves in one step and answers EEXIST, so no folder that appears in between can be
    // overwritten.
    EXPECT_TRUE(calls.contains("/Macros/A\", AT_FDCWD, \"" + QByteArray::fromStdString(b) +
                               "\", RENAME_NOREPLACE) = -1 EEXIST"))
        << calls.toStdString();
    // The harness prints the name the group has after the attempt. A refused move must leave the
    // old one.
    EXPECT_EQ(out, "A\n");
    EXPECT_EQ(RunShell("stat -c %i " + Quote(a) + " " + Quote(b)), inodes);
    // To a free name the same call moves the folder.
    const QByteArray moved = RunShell(OV_MACROS_HARNESS " rename-group " + Quote(app.UserFolder()) + " A C");
    EXPECT_EQ(moved, "C\n");
    EXPECT_EQ(QtEntries(app.MacrosFolder()), (std::vector<std::string>{"B", "C"}));
}

// Watches the macro folder with inotifywait while the test works; the events seen until now.
class FolderWatch {
public:
    FolderWatch(const std::string& folder, const std::string& sentinelFolder)
        : m_sentinel(QString::fromStdString(sentinelFolder) + "/done")
    {
        // Its notes (on standard error) and the events come through one channel.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Both folders are watched by one process, so the events of the test and of the sentinel
        // arrive in one stream and their order can be relied on.
        m_process.start(QStringLiteral("inotifywait"),
                        {"-m", "-r", "-e", "modify,create,delete,move", "--format", "%e %w%f",
                         QString::fromStdString(folder), QString::fromStdString(sentinelFolder)});
        QByteArray notes;
        // Changes made before the watches stand would go unseen. The loop ends at the message, or
        // when the process stops or stays silent for ten seconds. Then Ready is false, and the
        // caller has to check it.
        while (!notes.contains("Watches established.\n") && m_process.waitForReadyRead(10000))
            notes += m_process.readAllStandardOutput();
        m_ready = notes.contains("Watches established.\n");
    }
    ~FolderWatch()
    {
        // inotifywait runs on until it is stopped, and the wait makes sure the process has ended
        // before its QProcess object goes.
        m_process.kill();
        m_process.waitForFinished();
    }
    bool Ready() const { return m_ready; }
    // The events so far, but for the sentinel that marks their end.
    std::vector<std::string> Events()
    {
        // Written after the work under test. Events come in the order they happened, so once this
        // file's name is seen, all that came earlier has been read too.
        WriteAll(m_sentinel, "x");
        QByteArray out;
        // At most 100 rounds of 100 ms, about ten seconds, so a lost sentinel event cannot hang
        // the test.
        for (int i = 0; i < 100 && !out.contains(m_sentinel.toUtf8()); ++i) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        std::vector<std::string> events;
        // Making the sentinel can cause more than one event, so the lines are dropped by the path
        // they end with and not by their number.
        for (const QString& line : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts))
            if (!line.endsWith(m_sentinel))
                events.push_back(line.toStdString());
        QFile::remove(m_sentinel);
        return events;
    }

private:
    QProcess m_process;
    QString m_sentinel;
    bool m_ready = false;
};

TEST_F(MacrosPeer, TheDiskChangesOnlyWhenItShould)
{
    if (!HasTool("inotifywait"))
        OV_PEER_MISSING() << "inotifywait is not installed";
    // Both macros are made before the watch starts, so the writes that create and fill them are
    // not among the events.
    Ckor_Macros* macro = app.Root().CreateMacros("Наблюдаемый");
    Ckor_Macros* other = Recorded(&app.Root(), "Другой", {1, 2, 3});
    ASSERT_TRUE(macro && other);
    const std::string path = static_cast<COV_Macros*>(macro)->GetPath();
    QTemporaryDir sentinel;
    {
        FolderWatch watch(app.MacrosFolder(), sentinel.path().toStdString());
        ASSERT_TRUE(watch.Ready());
        macro->StartRecord(nullptr);
        for (int32_t v : {10, 20, 30})
            app.RunCommand("ProbeCommand", v);
        macro->StopRecord();
        const std::vector<std::string> events = watch.Events();
        int renamesOnto = 0;
        // A save goes to a temporary file that is then renamed onto the real one. Counting the
        // renames counts the finished saves, however many writes each one took.
        for (const std::string& e : events)
            renamesOnto += e == "MOVED_TO " + path;
        // Three recorded commands, together with starting and stopping the recording, come to four
        // saves in all. A save missing here would mean that steps wait in memory.
        EXPECT_EQ(renamesOnto, 4);
        EXPECT_EQ(QtEntries(app.MacrosFolder()), (std::vector<std::string>{"Другой.mcr", "Наблюдаемый.mcr"}));
    }
    {
        FolderWatch watch(app.MacrosFolder(), sentinel.path().toStdString());
        ASSERT_TRUE(watch.Ready());
        // Removing an item, playing, rescanning and closing down must leave the disk alone. The
        // order matters: the Refresh reads the list afresh, so the macro is not used after it.
        other->RemoveItem(other->GetAt(1));
        other->Play(0, 0);
        app.Root().Refresh();
        app.macros.reset();
        EXPECT_EQ(watch.Events(), std::vector<std::string>{});
    }
}

}  // namespace
