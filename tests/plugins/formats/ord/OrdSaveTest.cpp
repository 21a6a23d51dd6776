// Saving: the answers and error codes, the old file kept whole when a save fails (also when the
// disk refuses the bytes), readers of the old file undisturbed by a save over it, and what the
// entry points leave in the file description.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "OrdTestSupport.h"
#include "SmallDisk.h"
#include "context/LayerObject.h"
#include "registry/ObjectInfo.h"

namespace fs = std::filesystem;

namespace {

// A layer object whose own serialisation always fails.
struct ProbeObject : Ckor_LayerObject {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new ProbeObject); }
    int64_t Serialize(Ckor_VirtualMem*, int64_t, int, void*, int) override { return -1; }
    static inline CRuntimeClass runtime{"ProbeObject", &ProbeObject::Make};
};

// Files in the folder whose names start with the save's temporary prefix.
int Leftovers(const std::string& folder)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        n += e.path().filename().string().rfind(".~ord_", 0) == 0 ? 1 : 0;
    return n;
}

TEST(OrdSave, AnswersAndErrorCodes)
{
    OrdApp app;
    const std::string folder = OrdTestDir();
    {
        // Nothing to save: 6, and no file.
        OrdDocument empty(app);
        int error = 0;
        EXPECT_EQ(OrdModule::Get().canSave(&empty), 1);
        EXPECT_EQ(empty.Save(folder + "/none.ord", &error), 0);
        EXPECT_EQ(error, 6);
        EXPECT_FALSE(fs::exists(folder + "/none.ord"));
    }
    OrdDocument doc(app);
    auto d = Describe(&app, 20, 10, 1);
    ASSERT_NE(doc.AddRaster(d.get()), nullptr);
    {
        // A folder that does not exist: 8.
        int error = 0;
        EXPECT_EQ(doc.Save(folder + "/no/such/folder/x.ord", &error), 0);
        EXPECT_EQ(error, 8);
    }
    {
        // A layer whose serialisation fails fails the save after the other layers were
        // written; the old file stays and no temporary is left.
        const std::string path = folder + "/mixed.ord";
        WriteBytes(path, {'o', 'l', 'd'});
        app.RegisterClassA("PROBE", &ProbeObject::runtime);
        COV_ObjectInfo probe(&app, "PROBE", -1);
        ASSERT_EQ(doc.layers.AddLayer(&probe, 0), 1);
        int error = 0;
        EXPECT_EQ(doc.Save(path, &error), 0);
        EXPECT_EQ(error, 9);
        EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(Leftovers(folder), 0);
    }
}

TEST(OrdSave, EntryPointsLeaveTheDescriptionClean)
{
    OrdApp app;
    OrdDocument doc(app);
    auto d = Describe(&app, 20, 10, 1);
    ASSERT_NE(doc.AddRaster(d.get()), nullptr);
    const std::string path = OrdTestDir() + "/clean.ord";
    COV_FileInfo file(&app);
    doc.layers.SetLayersFileInfo(&file);
    COV_ObjectInfo* hosts = file.GetItem(0);
    ASSERT_EQ(OrdModule::Get().save(app.GetKor(), &file, &doc, path.c_str(), 0), 2);
    // The host's descriptions stay; nothing is left in the context field.
    EXPECT_EQ(file.context, nullptr);
    EXPECT_EQ(file.GetSize(), 1);
    EXPECT_EQ(file.GetItem(0), hosts);
    // Closing a description that holds no context does nothing.
    OrdModule::Get().close(&file);
    EXPECT_EQ(file.GetSize(), 1);
    OrdModule::Get().close(nullptr);

    COV_FileInfo opened(&app);
    ASSERT_EQ(OrdModule::Get().open(app.GetKor(), &opened, path.c_str()), 1);
    EXPECT_NE(opened.context, nullptr);
    EXPECT_EQ(opened.GetSize(), 1);
    // Without a reading layer every read answers 0.
    RE_READ_REQUEST request{};
    EXPECT_EQ(OrdModule::Get().read(&opened, 0, nullptr, nullptr, &request), 0);
    OrdModule::Get().close(&opened);
    EXPECT_EQ(opened.context, nullptr);
    EXPECT_EQ(opened.GetSize(), 0);
    OrdModule::Get().close(&opened);

    COV_FileInfo missing(&app);
    EXPECT_EQ(OrdModule::Get().open(app.GetKor(), &missing, (OrdTestDir() + "/missing.ord").c_str()), 0);
    EXPECT_EQ(missing.error, 2);
    EXPECT_EQ(missing.context, nullptr);
}

// A document that reads x.ord block by block while another document is saved to x.ord keeps
// reading the pixels it had.
TEST(OrdSave, SavingOverAFileBeingRead)
{
    OrdApp app;
    const std::string path = OrdTestDir() + "/shared.ord";
    OrdDocument first(app);
    auto d1 = Describe(&app, 300, 200, 1);
    Ckor_Raster* r1 = first.AddRaster(d1.get());
    ASSERT_NE(r1, nullptr);
    FillPattern(r1);
    ASSERT_EQ(first.Save(path), 2);

    OpenedOrd reader(app, path);
    ASSERT_TRUE(reader.Ok());
    ASSERT_EQ(reader.Prepare(), 1);
    const Dump before = reader.DumpLevel(0, 0);

    OrdDocument second(app);
    auto d2 = Describe(&app, 600, 500, 1);
    ASSERT_NE(second.AddRaster(d2.get()), nullptr);
    ASSERT_EQ(second.Save(path), 2);

    const Dump after = reader.DumpLevel(0, 0);
    EXPECT_EQ(after.failedReads, 0);
    EXPECT_EQ(after.bands, before.bands);
    OpenedOrd fresh(app, path);
    ASSERT_TRUE(fresh.Ok());
    EXPECT_EQ(fresh.Image()->GetWidth(0), 600);
}

// A disk that refuses the bytes: past the file-size limit (EFBIG) the save answers 0 with error 9,
// on a full disk (ENOSPC, a small tmpfs) with error 10; either way the old file is unchanged and
// no temporary is left.
TEST(OrdSave, RefusedWriteKeepsTheOldFileAndSaysWhy)
{
    OrdApp app;
    const struct {
        const char* name;
        bool fullDisk;
        int error;
    } cases[] = {{"limited", false, 9}, {"full", true, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = OrdTestDir() + "/" + c.name;
        fs::create_directories(folder);
        const std::string path = folder + "/x.ord";
        OrdDocument big(app);
        auto d2 = Describe(&app, 2000, 1500, 1);
        ASSERT_NE(big.AddRaster(d2.get()), nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.fullDisk && !MountSmallDisk(folder, 1 << 20))
                ::_exit(99);
            OrdDocument small(app);
            auto d1 = Describe(&app, 30, 20, 1);
            if (!small.AddRaster(d1.get()) || small.Save(path) != 2)
                ::_exit(98);
            const std::vector<uint8_t> old = ReadBytes(path);
            ::signal(SIGXFSZ, SIG_IGN);
            if (!c.fullDisk) {
                struct rlimit limit {1 << 20, 1 << 20};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            int error = 0;
            const int result = big.Save(path, &error);
            if (ReadBytes(path) != old)
                ::_exit(97);
            if (Leftovers(folder) != 0)
                ::_exit(96);
            ::_exit(result * 10 + error);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 99) << "no tmpfs could be mounted";
        EXPECT_EQ(WEXITSTATUS(status), c.error);
    }
}

// What saves killed mid-write left goes at the next save into the folder: only files named as
// the save names its temporaries, owned by this user, held by nobody and not just made.
TEST(OrdSave, NextSaveRemovesTemporariesOfKilledSaves)
{
    OrdApp app;
    const std::string folder = OrdTestDir() + "/leftovers";
    fs::create_directories(folder);
    const auto make = [&](const std::string& name, bool old) {
        WriteBytes(folder + "/" + name, {'x'});
        if (old) {
            const struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0);
        }
    };
    make(".~ord_AbC123", true);    // stale: goes
    make(".~ord_Held00", true);    // a live save holds it
    make(".~ord_Young0", false);   // just made: its save may not hold it yet
    make(".~ord_TooLong", true);   // not the pattern
    make("~ord_AbC123", true);     // not the pattern
    make(".~ord_Other0", true);    // another user's
    make("target", true);
    ASSERT_EQ(::chown((folder + "/.~ord_Other0").c_str(), 65534, 65534), 0);
    fs::create_symlink(folder + "/target", folder + "/.~ord_Link00");
    // -o: the lock stays with flock itself, so that ending it ends the lock.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::execlp("flock", "flock", "-o", (folder + "/.~ord_Held00").c_str(), "sleep", "30", nullptr);
        ::_exit(127);
    }
    // Until the holder has the lock, a non-blocking one of ours succeeds.
    for (int i = 0; i < 500; ++i) {
        const int fd = ::open((folder + "/.~ord_Held00").c_str(), O_RDONLY | O_CLOEXEC);
        const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0)
            ::close(fd);
        if (held)
            break;
        ::usleep(10000);
    }

    OrdDocument doc(app);
    auto d = Describe(&app, 20, 10, 1);
    ASSERT_NE(doc.AddRaster(d.get()), nullptr);
    EXPECT_EQ(doc.Save(folder + "/x.ord"), 2);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".~ord_Held00", ".~ord_Link00", ".~ord_Other0", ".~ord_TooLong",
                                               ".~ord_Young0", "target", "x.ord", "~ord_AbC123"}));
}

}  // namespace
