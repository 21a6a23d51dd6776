// The document: saving through a writer that answers as told, with the old file kept whatever
// goes wrong; the modified mark after saves and undo; the built-in functions replayed without a
// document; the argument record; closing while a lock is held.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ServicesApp.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "document/LockManager.h"
#include "document/OrvDoc.h"
#include "registry/ObjectInfo.h"
#include "RequirePeers.h"

namespace fs = std::filesystem;

namespace {

const std::string kSaveFixtures = OV_FIXTURE_LIB_DIR;

// Gives the tests a layer without a real format behind it: SetUp registers the runtime class as
// "PROBE" and then adds a layer of that name. Make converts to Ckor_LayerObject* before the
// pointer becomes void*, since void* forgets the type and the address must be that of the base
// part.
struct ProbeObject : Ckor_LayerObject {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new ProbeObject); }
    static inline CRuntimeClass runtime{"ProbeObject", &ProbeObject::Make};
};

// The program's side of a document as the tests play it: the save dialog and the questions
// answer what the test set; closing records instead of deleting.
class TestDoc : public COrvDoc {
public:
    explicit TestDoc(CKOR* kor)
        : COrvDoc(kor)
    {
    }
    std::string chosen;      // empty: the dialog is cancelled
    int chosenFilter = 0;    // 0: the filter selected at first
    int answer = 1;
    int closes = 0;
    std::vector<std::string> questions;

protected:
    // A cancelled dialog returns 0 and leaves both outputs unset. As chosenFilter 0 stands for the
    // initial filter, a test names another entry with a nonzero value.
    int AskSavePath(const std::string&, const std::string&, int initialFilter, std::string* path, int* filter) override
    {
        if (chosen.empty())
            return 0;
        *path = chosen;
        *filter = chosenFilter ? chosenFilter : initialFilter;
        return 1;
    }
    // The text is stored before the answer is given, so a test can count the questions as well as
    // steer them. The SaveModified test uses 0 as Cancel and 2 as No.
    int Ask(const std::string& text, int) override
    {
        questions.push_back(text);
        return answer;
    }
    // The fixture's unique_ptr owns the document. Counting here keeps it alive, so a test may
    // still look at it after the close.
    void FrameworkClose() override { ++closes; }
};

class SaveApp : public ServicesApp {
public:
    // Borrowed pointers, put in and taken out by the fixture. An entry must leave the list before
    // its document is destroyed.
    std::vector<Ckor_Document*> open;

protected:
    int GetDocumentCount() override { return static_cast<int>(open.size()); }
    Ckor_Document* GetDocumentAt(int index) override { return open[static_cast<size_t>(index)]; }
};

std::string ReadAll(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string, so comparing with non-empty content
    // also proves that the file exists.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& path, const std::string& text)
{
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next step reads it. Earlier content is truncated.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> TemporaryFiles(const fs::path& folder)
{
    std::vector<std::string> found;
    // rfind with position 0 can match only at the start of the name: "~fnmap.prb" counts,
    // "map~fn.prb" does not. Subfolders are not searched.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("~fn", 0) == 0)
            found.push_back(entry.path().filename().string());
    return found;
}

class DocumentSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The plug-in has to be loaded first, because the two setters below are looked up in its
        // handle.
        probe = app.LoadFormats(kSaveFixtures + "/fmt_probe.so");
        ASSERT_NE(probe, nullptr);
        setAnswers = reinterpret_cast<void (*)(int, int)>(dlsym(probe, "fmt_probe_set_answers"));
        setWrite = reinterpret_cast<void (*)(int, int, int)>(dlsym(probe, "fmt_probe_set_write"));
        ASSERT_NE(setAnswers, nullptr);
        ASSERT_NE(setWrite, nullptr);
        // Start from a plug-in that saves successfully. The second argument of setWrite says
        // whether it can save and the third is the pause after writing; setAnswers takes the
        // answer of the options and then that of the writer.
        setWrite(1, 1, 0);
        setAnswers(1, 2);
        app.RegisterClassA("PROBE", &ProbeObject::runtime);
        // Process id and test name together keep tests that run at the same time out of each
        // other's folder. Leftovers under the same name are removed before the folder is made.
        folder = fs::temp_directory_path() / ("orv_save_" + std::to_string(::getpid()) + "_"
                                             + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The document receives a raw pointer to this context, so the context must live longer.
        // TearDown resets only the document, and the context goes later with the fixture.
        kor = std::make_unique<CKOR>(&app, &app.frame);
        document = std::make_unique<TestDoc>(kor.get());
        app.open.push_back(document.get());
        document->OnNewDocument();
        COV_ObjectInfo info(&app, "PROBE", -1);
        document->GetLayers()->AddLayer(&info, 0);
    }
    void TearDown() override
    {
        // The setters take no object, so what they set stays with the loaded plug-in and would
        // carry over into later tests.
        setWrite(0, 1, 0);
        setAnswers(1, 2);
        // The list is emptied first so that the application cannot hand out a pointer to a deleted
        // document.
        app.open.clear();
        document.reset();
        fs::remove_all(folder);
    }

    // Declared first and so destroyed last: the context and the document built on it are gone by
    // then.
    SaveApp app;
    void* probe = nullptr;
    void (*setAnswers)(int, int) = nullptr;
    void (*setWrite)(int, int, int) = nullptr;
    fs::path folder;
    std::unique_ptr<CKOR> kor;
    std::unique_ptr<TestDoc> document;
};

TEST_F(DocumentSave, TemporaryNameCutsAtEitherSeparator)
{
    // The folder part is kept and rejoined with "/", even after a backslash path, and a bare name
    // gets no folder. Staying in the target's folder lets the finished file be renamed over it, as
    // a rename cannot cross file systems.
    EXPECT_EQ(COrvDoc::TemporaryName("/home/u/map.ord"), "/home/u/~fnmap.ord");
    EXPECT_EQ(COrvDoc::TemporaryName("C:\\maps\\map.ord"), "C:\\maps/~fnmap.ord");
    EXPECT_EQ(COrvDoc::TemporaryName("map.ord"), "~fnmap.ord");
}

// Every way a save can fail leaves the existing target as it was and no temporary behind,
// whether the target is the document's own file or another one chosen in Save As.
TEST_F(DocumentSave, FailedOrCancelledSavesKeepTheOldFile)
{
    // Each row departs in one value from the combination that succeeds, which is 1, 2, 1, "prb",
    // so a refusal can be put down to that value.
    const struct {
        const char* name;
        int options;
        int save;
        int canSave;
        const char* extension;
    } cases[] = {
        {"writer answers 0", 1, 0, 1, "prb"},
        {"writer answers 1", 1, 1, 1, "prb"},
        {"options cancelled", 0, 2, 1, "prb"},
        {"cannot save", 1, 2, 0, "prb"},
        {"unknown extension", 1, 2, 1, "xyz"},
    };
    for (const auto& c : cases) {
        for (const bool own : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (own ? ", own file" : ", Save As over another file"));
            const fs::path target = folder / (std::string(own ? "own." : "other.") + c.extension);
            // Written afresh on each of the ten passes, so that one case does not start from what
            // another left.
            WriteAll(target, "ORIGINAL CONTENT");
            setAnswers(c.options, c.save);
            setWrite(1, c.canSave, 0);
            int result = 0;
            if (own) {
                document->SetPathName(target.string(), false);
                // The third argument, 1, has the options asked. Without it the "options cancelled"
                // row would have no answer to act on.
                result = document->DoSave(target.string(), -1, 1, 0);
            } else {
                // The document is bound to source.prb, which makes the target a different file
                // from its own.
                document->SetPathName((folder / "source.prb").string(), false);
                document->chosen = target.string();
                std::string where;
                result = document->SaveAs(where);
            }
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ReadAll(target), "ORIGINAL CONTENT");
            EXPECT_TRUE(TemporaryFiles(folder).empty());
            // A successful save leaves a companion named after the target plus ".c1", so none may
            // appear after a failed one.
            EXPECT_FALSE(fs::exists(fs::path(target.string() + ".c1")));
        }
    }
}

TEST_F(DocumentSave, SuccessReplacesTheTargetAndMovesCompanions)
{
    const fs::path target = folder / "map.prb";
    WriteAll(target, "ORIGINAL CONTENT");
    document->SetPathName(target.string(), false);
    document->SetModified(1);
    setAnswers(1, 2);
    ASSERT_EQ(document->OnFileSave(), 1);
    EXPECT_EQ(ReadAll(target), "PRB:RASTER\nwritten\n");
    EXPECT_EQ(ReadAll(folder / "map.prb.c1"), ".c1");
    EXPECT_EQ(ReadAll(folder / "map.prb.c2"), ".c2");
    EXPECT_TRUE(TemporaryFiles(folder).empty());
    // Answer 2 clears the mark; the options are asked only at the first save.
    EXPECT_EQ(document->IsModified(), 0);
    EXPECT_EQ(document->GetAskOptions(), 0);

    // Answer 3 writes but leaves the document marked.
    document->SetModified(1);
    setAnswers(1, 3);
    ASSERT_EQ(document->OnFileSave(), 1);
    EXPECT_EQ(document->IsModified(), 1);
}

TEST_F(DocumentSave, KilledWhileWritingLeavesTheTarget)
{
    const fs::path target = folder / "killed.prb";
    WriteAll(target, "ORIGINAL CONTENT");
    document->SetPathName(target.string(), false);
    // The child works on a copy of the memory, so the delay it sets does not reach the parent's
    // plug-in. It leaves through _exit, which skips TearDown and so does not delete the folder the
    // parent still examines.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The writer sleeps after it wrote; the process dies there.
        setWrite(1, 1, 5000);
        document->DoSave(target.string(), -1, 0, 0);
        ::_exit(0);
    }
    // Killed once the writer has begun (its temporary exists), or after a bound.
    for (int i = 0; i < 300 && !fs::exists(folder / "~fnkilled.prb"); ++i)
        ::usleep(10000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that got through its save would end in _exit(0) and not count as signalled. This
    // shows that the kill came before the child was done.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadAll(target), "ORIGINAL CONTENT");
}

TEST_F(DocumentSave, SaveAsBindsOnlyWithTheFirstFilter)
{
    document->SetPathName((folder / "a.prb").string(), false);
    document->SetModified(1);
    document->chosen = (folder / "b.prb").string();
    std::string where;
    ASSERT_EQ(document->SaveAs(where), 1);
    EXPECT_EQ(where, folder.string());
    EXPECT_EQ(document->GetPathName(), (folder / "b.prb").string());
    EXPECT_EQ(document->GetTitle(), "b.prb");
    EXPECT_EQ(document->IsModified(), 0);

    // Another filter entry: written, but the document keeps its path.
    document->chosen = (folder / "c.prb").string();
    // The dialog now returns entry 2 in place of the initial filter.
    document->chosenFilter = 2;
    ASSERT_EQ(document->SaveAs(where), 1);
    EXPECT_EQ(document->GetPathName(), (folder / "b.prb").string());
    EXPECT_TRUE(fs::exists(folder / "c.prb"));

    // Cancel changes no flag.
    document->chosen.clear();
    document->SetSaveAs(1);
    EXPECT_EQ(document->SaveAs(where), 0);
    EXPECT_EQ(document->GetSaveAs(), 1);
}

TEST_F(DocumentSave, SaveGoesToSaveAsForTwoLayersWithoutTheOwnExtension)
{
    COV_ObjectInfo info(&app, "PROBE", -1);
    document->GetLayers()->AddLayer(&info, 0);
    for (const char* name : {"two.prb", "two.ORD"}) {
        SCOPED_TRACE(name);
        document->SetPathName((folder / name).string(), false);
        document->chosen.clear();  // Save As is cancelled
        // Saving in place would have created the file, as the single layer does below. The 0 and
        // the absent file come from the cancelled dialog, and "two.ORD" in capitals takes the same
        // way as "two.prb".
        EXPECT_EQ(document->SaveNoLock(), 0);
        EXPECT_FALSE(fs::exists(folder / name));
    }
    // One layer saves in place whatever the extension.
    document->GetLayers()->RemoveLayer(1, 0, 0);
    document->SetPathName((folder / "one.prb").string(), false);
    EXPECT_EQ(document->SaveNoLock(), 1);
    EXPECT_TRUE(fs::exists(folder / "one.prb"));
}

TEST_F(DocumentSave, ModifiedMarkAfterSaveAndUndo)
{
    const fs::path target = folder / "mark.prb";
    document->SetPathName(target.string(), false);
    // The save is made with item 0 applied. Undoing it moves away from the saved state and sets
    // the mark; redoing it returns there and clears the mark, without another save.
    document->History().AddItem("edit", 0, nullptr, 0);
    document->SetModified(1);
    ASSERT_EQ(document->OnFileSave(), 1);
    EXPECT_EQ(document->IsModified(), 0);
    document->History().UndoItem(0);
    EXPECT_EQ(document->IsModified(), 1);  // item 0 is older than the file
    document->History().RedoItem(0);
    EXPECT_EQ(document->IsModified(), 0);
}

TEST_F(DocumentSave, WaitCursorEndsOnEveryExit)
{
    // Drops the lines recorded during SetUp, so that only those of the save are counted.
    app.TakeTrace();
    setAnswers(1, 0);
    document->DoSave((folder / "w.prb").string(), -1, 0, 0);
    int balance = 0;
    // Each "wait on" adds one and each "wait off" takes one away, so nested pairs also end at 0:
    // on, on, off, off gives 1, 2, 1, 0.
    for (const std::string& line : app.TakeTrace())
        balance += line == "wait on" ? 1 : line == "wait off" ? -1 : 0;
    EXPECT_EQ(balance, 0);
}

TEST_F(DocumentSave, BuiltInFunctionsWithoutADocument)
{
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    Carg_doc save;
    param.arguments = &save;
    // The record names no document, so there is nothing to save and the call fails. Closing under
    // the same condition counts as done.
    EXPECT_FALSE(COrvDoc::SaveDocumentProc(kor.get(), &param));
    Carg_doc close;
    param.arguments = &close;
    EXPECT_TRUE(COrvDoc::CloseDocumentProc(kor.get(), &param));
    // Any other message is a success that does nothing.
    param.message = FNMSG_APP_CLOSING;
    EXPECT_TRUE(COrvDoc::SaveDocumentProc(kor.get(), &param));
}

TEST_F(DocumentSave, ArgumentRecordIsReadWithinItsBytes)
{
    Carg_doc written(nullptr, "/home/u/maps");
    std::vector<char> bytes(static_cast<size_t>(written.GetSerializeSize(nullptr, 0)));
    // 4 bytes of total, 4 bytes of text length and the 12 characters of the path make 20; no
    // terminating zero is stored.
    ASSERT_EQ(written.Serialize(bytes.data(), 0), 20);
    Carg_doc read;
    ASSERT_EQ(read.ReadRecord(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(read.GetText(), "/home/u/maps");

    // Overwrites the two leading fields, the total at offset 0 and the length at offset 4, and
    // leaves the text alone.
    const auto patched = [&](int32_t total, int32_t length) {
        std::vector<char> b = bytes;
        std::memcpy(b.data(), &total, 4);
        std::memcpy(b.data() + 4, &length, 4);
        return b;
    };
    // The total must equal the length plus 8. In the 400 and 392 row the two agree with each
    // other, so only the comparison with the bytes given can refuse it. The last row ends inside
    // the 8-byte header.
    const struct {
        const char* name;
        std::vector<char> record;
        size_t size;
    } bad[] = {
        {"total below 8", patched(7, -1), bytes.size()},
        {"total past the bytes", patched(400, 392), bytes.size()},
        {"length disagrees", patched(20, 30), bytes.size()},
        {"negative length", patched(20, -4), bytes.size()},
        {"cut short", bytes, 6},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        // The text set beforehand shows that a refused record leaves the object unchanged.
        Carg_doc target(nullptr, "kept");
        EXPECT_EQ(target.ReadRecord(c.record.data(), c.size), 0);
        EXPECT_EQ(target.GetText(), "kept");
    }
}

TEST_F(DocumentSave, MutatedArgumentRecordsStayWithinTheirBytes)
{
    // The Cyrillic letters take two bytes each in UTF-8, so the stored length counts bytes and not
    // letters.
    Carg_doc written(nullptr, "/home/u/maps/Проект");
    std::vector<char> good(static_cast<size_t>(written.GetSerializeSize(nullptr, 0)));
    ASSERT_GT(written.Serialize(good.data(), 0), 0);
    // 5 000 copies back to back through zzuf in one run: bit flips keep every copy's length,
    // so the output splits into the mutated records again.
    const size_t kCopies = 5000;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orv-carg-doc-" + std::to_string(::getpid()) + ".bin")).string();
    {
        // The block closes the stream, so all copies are on disk before the command reads the
        // file.
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < kCopies; ++i)
            out.write(good.data(), static_cast<std::streamsize>(good.size()));
    }
    std::string all;
    // A ratio of 0.02 touches about one bit in fifty, and the fixed seed repeats the same
    // mutations on every run. With error output discarded, a tool that is not installed shows up
    // as empty output.
    if (FILE* p = ::popen(("zzuf -r 0.02 -s 1 cat '" + path + "' 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0)
            all.append(buffer, n);
        ::pclose(p);
    }
    std::filesystem::remove(path);
    if (all.empty())
        OV_PEER_MISSING() << "zzuf is not available";
    // Cutting at multiples of the record size below is right only if no byte was added or lost.
    ASSERT_EQ(all.size(), kCopies * good.size());
    size_t accepted = 0;
    for (size_t i = 0; i < kCopies; ++i) {
        // Each record in a buffer of exactly its bytes, so that ASan sees any read past them.
        std::unique_ptr<char[]> exact(new char[good.size()]);
        std::memcpy(exact.get(), all.data() + i * good.size(), good.size());
        Carg_doc target(nullptr, "kept");
        const int read = target.ReadRecord(exact.get(), good.size());
        if (read == 0) {
            EXPECT_EQ(target.GetText(), "kept");
            continue;
        }
        ++accepted;
        // Flips within the text may pass as other characters, but the text can never be longer
        // than the record without its 8-byte header.
        EXPECT_LE(target.GetText().size(), good.size() - 8);
    }
    // Both outcomes must occur, or one branch of the loop was not tried. The header has 64 bits,
    // and 0.98 to the power of 64 is about 0.27, so roughly a quarter of the copies keep it
    // intact.
    EXPECT_GT(accepted, 0u);
    EXPECT_LT(accepted, kCopies);
}

TEST_F(DocumentSave, CloseWaitsForTheLastUnlock)
{
    // A command holds the document: the close is deferred and the cancel flag raised.
    ASSERT_EQ(document->LockDocument(4, nullptr, 0, 0), 1);
    document->CloseDocument();
    EXPECT_EQ(document->closes, 0);
    EXPECT_EQ(document->GetCanceledSignal()->load(), 1);
    // Releasing the last lock carries out the deferred close, and the return value tells the
    // caller so.
    EXPECT_EQ(document->UnlockDocument(4, nullptr, 0), OV_UNLOCK_CLOSED);
    EXPECT_EQ(document->closes, 1);
}

TEST_F(DocumentSave, SaveModifiedAsksOnlyForLayersAndChanges)
{
    document->SetModified(0);
    EXPECT_EQ(document->SaveModified(), 1);
    EXPECT_TRUE(document->questions.empty());
    document->SetModified(1);
    document->answer = 0;  // Cancel
    EXPECT_EQ(document->SaveModified(), 0);
    document->answer = 2;  // No
    // No lets the caller go on although nothing was saved; only Cancel stops it.
    EXPECT_EQ(document->SaveModified(), 1);
    // Stops the test here if the count is wrong, before element 0 is read.
    ASSERT_EQ(document->questions.size(), 2u);
    EXPECT_NE(document->questions[0].find("Сохранить измененный документ?"), std::string::npos);
    document->GetLayers()->RemoveAll(0);
    EXPECT_EQ(document->SaveModified(), 1);
    EXPECT_EQ(document->questions.size(), 2u);
}

}  // namespace
