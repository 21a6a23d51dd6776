// Saving: the answers and error codes, the old file kept whole when a save fails (also when the
// disk refuses the bytes), readers of the old file undisturbed by a save over it, and what the
// entry points leave in the file description.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
