// Macro groups and macros on disk: folders and free names, saving through a temporary file,
// loading through the format registry, rescans, deletion, renaming and copying.

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "MacrosTestSupport.h"
#include "RequirePeers.h"

namespace {

// The tests here look at the disk directly beside the objects, so that a path the program reports
// is also checked against what is there.
class MacrosStorage : public ::testing::Test {
protected:
    std::string Folder() { return app.MacrosFolder(); }
    static bool Exists(const std::string& path)
    {
        struct stat st {};
        // lstat looks at the entry itself and does not follow a link, so a link that leads nowhere
        // also counts as existing.
        return ::lstat(path.c_str(), &st) == 0;
    }
    static std::vector<std::string> Names(Ckor_GroupMacros* group)
    {
        // The word in front tells a macro from a group with the same name, which a list of bare
        // names could not.
        std::vector<std::string> names;
        for (int i = 0; i < group->GetCount(); ++i) {
            Ckor_MacrosElement* e = group->GetAt(i);
            if (auto* m = dynamic_cast<Ckor_Macros*>(e))
                names.push_back("macro " + m->GetName());
            else if (auto* g = dynamic_cast<Ckor_GroupMacros*>(e))
                names.push_back("group " + g->GetName());
        }
        return names;
    }
    // A macro with items "A" .. in order, saved.
    Ckor_Macros* MacroWithItems(Ckor_GroupMacros* group, const std::string& name, std::vector<const char*> keys)
    {
        Ckor_Macros* macro = group->CreateMacros(name);
        EXPECT_NE(macro, nullptr);
        if (!macro)
            return nullptr;
        // Each item goes behind the one before it. The first has no predecessor and goes to the
        // front of the empty list, so the keys keep their order.
        Ckor_MacrosItem* after = nullptr;
        for (const char* key : keys) {
            auto* item = new COV_MacrosItem(key, nullptr, macro, key, 1, &app);
            macro->InsertItem(item, after);
            after = item;
        }
        // This is the second save, since CreateMacros has already written the empty macro. The
        // counts of saves in the tests below rest on that.
        EXPECT_TRUE(macro->Save());
        return macro;
    }
    static std::vector<std::string> Keys(Ckor_Macros* macro)
    {
        std::vector<std::string> keys;
        for (int i = 0; i < macro->GetCount(); ++i)
            keys.push_back(static_cast<COV_MacrosItem*>(macro->GetAt(i))->GetKey());
        return keys;
    }

    MacrosApp app;
};

TEST_F(MacrosStorage, GroupFolderIsBuiltFromTheNamesAbove)
{
    COV_GroupMacros& root = app.Root();
    EXPECT_EQ(root.GetPath(), Folder());
    EXPECT_TRUE(Exists(Folder()));   // made by the first GetPath
    Ckor_GroupMacros* a = root.CreateGroup("A");
    Ckor_GroupMacros* b = a->CreateGroup("B");
    auto* c = static_cast<COV_GroupMacros*>(b->CreateGroup("C"));
    ASSERT_NE(c, nullptr);
    // The path is put together from the names of the groups above, down from the base folder, and
    // each CreateGroup has made its folder on the way.
    EXPECT_EQ(c->GetPath(), Folder() + "/A/B/C");
    EXPECT_EQ(c->GetParent(), b);
    EXPECT_TRUE(Exists(Folder() + "/A/B/C"));
    Ckor_Macros* macro = c->CreateMacros("Глубоко");
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(static_cast<COV_Macros*>(macro)->GetPath(), Folder() + "/A/B/C/Глубоко.mcr");
    EXPECT_EQ(macro->GetParent(), c);
    // A detached group without a parent is a folder right under the base folder.
    COV_GroupMacros loose(&app.Manager(), nullptr, "Отдельно");
    EXPECT_EQ(loose.GetPath(), Folder() + "/Отдельно");
}

TEST_F(MacrosStorage, WithoutAPerUserFolderNothingIsWritten)
{
    // Done before the root is first used, so that no folder has been made from the usual path yet.
    app.variables.SetPathCurrentUser("");
    COV_GroupMacros& root = app.Root();
    EXPECT_EQ(root.GetPath(), "");
    EXPECT_EQ(root.CreateGroup("A"), nullptr);
    EXPECT_EQ(root.CreateMacros("M"), nullptr);
    root.Refresh();
    EXPECT_EQ(root.GetCount(), 0);
    // An empty base joined with the rest would give an absolute path at the top of the file
    // system. The path must stay empty instead, and creation must fail.
    EXPECT_FALSE(Exists("/Macros/A"));
}

TEST_F(MacrosStorage, SavesReplaceTheFileOnlyWhenComplete)
{
    // Functions of the test format, looked up by name. One counts the calls for options, the other
    // sets the answer to a save: 0 makes it fail, and with 3 it succeeds.
    auto options = app.Hook<int (*)()>("fmt_macros_options");
    auto setAnswer = app.Hook<void (*)(int)>("fmt_macros_set_save_answer");
    ASSERT_TRUE(options && setAnswer);
    const int asked = options();
    Ckor_Macros* macro = MacroWithItems(&app.Root(), "Макрос", {"A", "B"});
    // One call comes from creating the macro and one from saving it with its items.
    ASSERT_NE(macro, nullptr);
    // Every save asks the format's options.
    EXPECT_EQ(options() - asked, 2);
    const std::string path = Folder() + "/Макрос.mcr";
    const QByteArray saved = ReadAll(QString::fromStdString(path));
    // The file is the record and nothing else, so its length equals the serialized size.
    EXPECT_EQ(saved.size(), macro->Serialize(nullptr, 0));

    // A save that fails half-way leaves the old file as it was and no temporary behind.
    macro->InsertItem(new COV_MacrosItem("C", nullptr, macro, "C", 1, &app), nullptr);
    setAnswer(0);
    EXPECT_FALSE(macro->Save());
    setAnswer(3);
    // The item C is in memory by now but not in the file. Comparing the bytes shows that the old
    // contents were not even begun to be overwritten.
    EXPECT_EQ(ReadAll(QString::fromStdString(path)), saved);
    EXPECT_EQ(QtEntries(Folder()), std::vector<std::string>{"Макрос.mcr"});
    // The failed save spoiled nothing in the macro: once the format answers as usual, the same
    // object saves, now with C.
    EXPECT_TRUE(macro->Save());
    EXPECT_EQ(ReadAll(QString::fromStdString(path)).size(), macro->Serialize(nullptr, 0));
    EXPECT_EQ(QtEntries(Folder()), std::vector<std::string>{"Макрос.mcr"});

    // A new macro whose first save fails is not kept.
    setAnswer(0);
    // The failure must be undone on both sides. The count shows that the list holds no second
    // macro, the folder that no file was left.
    EXPECT_EQ(app.Root().CreateMacros("Второй"), nullptr);
    setAnswer(3);
    EXPECT_EQ(app.Root().GetCount(), 1);
    EXPECT_EQ(QtEntries(Folder()), std::vector<std::string>{"Макрос.mcr"});
}

TEST_F(MacrosStorage, RefreshReadsFoldersAndMacroFilesInNameOrder)
{
    COV_GroupMacros& root = app.Root();
    // Made as b, a, X, so the expected order below cannot come from the order of creation.
    MacroWithItems(&root, "b", {"K1", "K2"});
    MacroWithItems(&root, "a", {"K3"});
    Ckor_GroupMacros* x = root.CreateGroup("X");
    MacroWithItems(x, "inner", {});
    // What no format reads as a macro, and a save's leftover, are passed by.
    ASSERT_TRUE(WriteAll(QString::fromStdString(Folder() + "/notes.txt"), "text"));
    ASSERT_TRUE(WriteAll(QString::fromStdString(Folder() + "/~fnb.mcr"), "junk"));
    // An imported macro that was never saved lives in memory only.
    ASSERT_NE(root.ImportMacros(Folder() + "/a.mcr"), nullptr);

    root.Refresh();
    EXPECT_EQ(Names(&root), (std::vector<std::string>{"group X", "macro a", "macro b"}));
    // The children are fetched again, because the Refresh reads the list afresh and pointers from
    // before it must not be used.
    auto* b = dynamic_cast<Ckor_Macros*>(root.GetAt(2));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Keys(b), (std::vector<std::string>{"K1", "K2"}));
    EXPECT_EQ(static_cast<COV_Macros*>(b)->GetPath(), Folder() + "/b.mcr");
    auto* rx = dynamic_cast<Ckor_GroupMacros*>(root.GetAt(0));
    EXPECT_EQ(rx->GetCount(), 0);   // read by its own Refresh only
    rx->Refresh();
    EXPECT_EQ(Names(rx), std::vector<std::string>{"macro inner"});
}

TEST_F(MacrosStorage, LoadTakesThePathAsItIs)
{
    COV_GroupMacros& root = app.Root();
    MacroWithItems(&root, "M", {"K"});
    // The pattern would match M.mcr if it were expanded. It is taken as a literal file name, and
    // there is no such file.
    EXPECT_EQ(root.LoadMacros(Folder() + "/*.mcr", 0), nullptr);
    EXPECT_EQ(root.LoadMacros(Folder() + "/missing.mcr", 0), nullptr);
    EXPECT_EQ(root.LoadMacros("", 0), nullptr);
    EXPECT_EQ(root.LoadMacros(Folder(), 0), nullptr);
    EXPECT_EQ(root.GetCount(), 1);
    // The file already belongs to a child of the root. Loading it again still adds a second macro
    // with the same path, where an import would look for a free one.
    Ckor_Macros* loaded = root.LoadMacros(Folder() + "/M.mcr", 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), "M");
    EXPECT_EQ(static_cast<COV_Macros*>(loaded)->GetPath(), Folder() + "/M.mcr");
    EXPECT_EQ(root.GetCount(), 2);
}

TEST_F(MacrosStorage, ImportTakesAFreeNameAndWritesOnlyOnSave)
{
    QTemporaryDir elsewhere;
    COV_GroupMacros& root = app.Root();
    MacroWithItems(&root, "Чужой", {"K"});
    const std::string outside = elsewhere.path().toStdString() + "/Чужой.mcr";
    // Moved without the program, so the name becomes free on disk although the first macro still
    // exists in memory. rename works only within one file system, so both folders must lie on the
    // same one.
    ASSERT_EQ(::rename((Folder() + "/Чужой.mcr").c_str(), outside.c_str()), 0);
    MacroWithItems(&root, "Чужой", {});   // takes the name in the group's folder
    Ckor_GroupMacros* g = root.CreateGroup("G");

    Ckor_Macros* imported = root.ImportMacros(outside);
    ASSERT_NE(imported, nullptr);
    // The name comes from the outside file and is taken in this folder by the empty macro, hence
    // the number. The key K shows that the contents came from outside and not from the namesake.
    EXPECT_EQ(static_cast<COV_Macros*>(imported)->GetPath(), Folder() + "/Чужой(1).mcr");
    EXPECT_EQ(Keys(imported), std::vector<std::string>{"K"});
    EXPECT_FALSE(Exists(Folder() + "/Чужой(1).mcr"));
    EXPECT_TRUE(imported->Save());
    EXPECT_TRUE(Exists(Folder() + "/Чужой(1).mcr"));
    Ckor_Macros* intoG = g->ImportMacros(outside);
    ASSERT_NE(intoG, nullptr);
    // The group G is empty, so the same file needs no number there. Free names are looked for in
    // the receiving folder only.
    EXPECT_EQ(static_cast<COV_Macros*>(intoG)->GetPath(), Folder() + "/G/Чужой.mcr");
    EXPECT_TRUE(Exists(outside));
}

TEST_F(MacrosStorage, DeleteRemovesFilesAndEmptyFoldersOnly)
{
    COV_GroupMacros& root = app.Root();
    Ckor_Macros* top = MacroWithItems(&root, "top", {});
    Ckor_GroupMacros* a = root.CreateGroup("A");
    MacroWithItems(a, "m1", {});
    Ckor_GroupMacros* b = a->CreateGroup("B");
    MacroWithItems(b, "m2", {});
    ASSERT_TRUE(WriteAll(QString::fromStdString(Folder() + "/A/B/foreign.txt"), "keep"));

    // Not a child: nothing.
    root.DeleteElement(nullptr);
    // The group B is a grandchild of the root. Only direct children can be deleted, so the call
    // must not reach down to it.
    root.DeleteElement(b);
    EXPECT_TRUE(Exists(Folder() + "/A/B/m2.mcr"));

    // A's macros go; B keeps a foreign file, so B and A stay, without their macros.
    root.DeleteElement(a);
    // The group objects stay along with their folders, so a and b can still be used here. Their
    // macros are gone from the lists as well as from the disk.
    EXPECT_EQ(Names(&root), (std::vector<std::string>{"macro top", "group A"}));
    EXPECT_EQ(Names(a), std::vector<std::string>{"group B"});
    EXPECT_EQ(b->GetCount(), 0);
    EXPECT_EQ(FindTree(app.UserFolder()),
              (std::vector<std::string>{"Macros", "Macros/A", "Macros/A/B", "Macros/A/B/foreign.txt", "Macros/top.mcr"}));

    ASSERT_EQ(::unlink((Folder() + "/A/B/foreign.txt").c_str()), 0);
    // With the foreign file gone, the second attempt can remove the folders from the bottom up.
    // After these calls a, b and top point to deleted objects.
    root.DeleteElement(a);
    root.DeleteElement(top);
    EXPECT_EQ(root.GetCount(), 0);
    EXPECT_EQ(FindTree(app.UserFolder()), std::vector<std::string>{"Macros"});
}

TEST_F(MacrosStorage, RenamingAMacroMovesItsFileToAFreeName)
{
    COV_GroupMacros& root = app.Root();
    MacroWithItems(&root, "N", {});
    Ckor_Macros* macro = MacroWithItems(&root, "M", {"K"});
    auto saves = app.Hook<int (*)()>("fmt_macros_saves");
    const int before = saves();
    // N.mcr belongs to the other macro, so the file moves to "N(1).mcr" while the name becomes
    // exactly N.
    macro->Rename("N");
    EXPECT_EQ(macro->GetName(), "N");
    EXPECT_EQ(static_cast<COV_Macros*>(macro)->GetPath(), Folder() + "/N(1).mcr");
    EXPECT_EQ(QtEntries(Folder()), (std::vector<std::string>{"N(1).mcr", "N.mcr"}));
    EXPECT_EQ(saves() - before, 1);
    // A refused name moves nothing; the macro is saved all the same.
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b"}) {
        macro->Rename(bad);
        EXPECT_EQ(macro->GetName(), "N");
    }
    // One save for the accepted name and one for each of the six refused ones: 1 + 6 = 7.
    EXPECT_EQ(saves() - before, 7);
    EXPECT_EQ(QtEntries(Folder()), (std::vector<std::string>{"N(1).mcr", "N.mcr"}));
}

TEST_F(MacrosStorage, RenamingAGroupNeverReplacesAFolderAndMacrosFollow)
{
    COV_GroupMacros& root = app.Root();
    Ckor_GroupMacros* a = root.CreateGroup("A");
    Ckor_GroupMacros* sibling = root.CreateGroup("Z2");
    ASSERT_TRUE(a && sibling);
    Ckor_GroupMacros* c = a->CreateGroup("B")->CreateGroup("C");
    Ckor_Macros* deep = MacroWithItems(c, "Deep", {"K"});
    a->Rename("Z2");   // an existing, empty sibling folder: refused
    EXPECT_EQ(a->GetName(), "A");
    EXPECT_TRUE(Exists(Folder() + "/A/B/C/Deep.mcr"));
    root.Rename("Другое");   // the root keeps the base folder's name
    EXPECT_EQ(root.GetName(), ".");
    EXPECT_EQ(root.GetPath(), Folder());

    a->Rename("Z");
    EXPECT_EQ(a->GetName(), "Z");
    // Only A was renamed. The macro's path follows because it is derived from the groups above it,
    // and the save below proves that the new place is really used.
    EXPECT_EQ(static_cast<COV_Macros*>(deep)->GetPath(), Folder() + "/Z/B/C/Deep.mcr");
    deep->InsertItem(new COV_MacrosItem("K2", nullptr, deep, "K2", 1, &app), nullptr);
    EXPECT_TRUE(deep->Save());
    EXPECT_EQ(FindTree(app.UserFolder()),
              (std::vector<std::string>{"Macros", "Macros/Z", "Macros/Z/B", "Macros/Z/B/C", "Macros/Z/B/C/Deep.mcr",
                                        "Macros/Z2"}));
    EXPECT_EQ(ReadAll(QString::fromStdString(Folder() + "/Z/B/C/Deep.mcr")).size(), deep->Serialize(nullptr, 0));
}

TEST_F(MacrosStorage, CopiesKeepOrderAndNeverCopyIntoThemselves)
{
    COV_GroupMacros& root = app.Root();
    Ckor_GroupMacros* a = root.CreateGroup("A");
    MacroWithItems(a, "m", {"K1", "K2", "K3"});
    Ckor_GroupMacros* b = a->CreateGroup("B");
    MacroWithItems(b, "n", {"K4"});
    Ckor_GroupMacros* ab = root.CreateGroup("AB");
    const std::vector<std::string> before = FindTree(app.UserFolder());

    // Into itself, into its own sub-group, into nothing, and the root into a group below it.
    // Copying into a folder inside the source would keep finding its own output, so these are
    // refused before anything is made.
    EXPECT_EQ(a->CopyTo(a), nullptr);
    EXPECT_EQ(a->CopyTo(b), nullptr);
    EXPECT_EQ(a->CopyTo(nullptr), nullptr);
    EXPECT_EQ(root.CopyTo(ab), nullptr);
    EXPECT_EQ(FindTree(app.UserFolder()), before);

    // "AB" is beside "A", not inside it.
    Ckor_GroupMacros* copy = a->CopyTo(ab);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParent(), ab);
    // The macro was made before the group, and the copy keeps that order as well as the order of
    // the items.
    EXPECT_EQ(Names(copy), (std::vector<std::string>{"macro m", "group B"}));
    EXPECT_EQ(Keys(dynamic_cast<Ckor_Macros*>(copy->GetAt(0))), (std::vector<std::string>{"K1", "K2", "K3"}));
    // Equal bytes on disk show that the copies were saved and not just built in memory, at both
    // levels.
    EXPECT_EQ(ReadAll(QString::fromStdString(Folder() + "/AB/A/m.mcr")),
              ReadAll(QString::fromStdString(Folder() + "/A/m.mcr")));
    EXPECT_EQ(ReadAll(QString::fromStdString(Folder() + "/AB/A/B/n.mcr")),
              ReadAll(QString::fromStdString(Folder() + "/A/B/n.mcr")));
    // A second copy beside the first takes a free name.
    ASSERT_NE(a->CopyTo(ab), nullptr);
    EXPECT_TRUE(Exists(Folder() + "/AB/A(1)/B/n.mcr"));
    // A macro copied into its own group gets a free file name and the same name.
    auto* m = dynamic_cast<Ckor_Macros*>(a->GetAt(0));
    Ckor_Macros* twin = m->CopyTo(a);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->GetName(), "m");
    EXPECT_EQ(static_cast<COV_Macros*>(twin)->GetPath(), Folder() + "/A/m(1).mcr");
    EXPECT_EQ(m->CopyTo(nullptr), nullptr);
}

TEST_F(MacrosStorage, AnImageInTheFolderIsNoMacro)
{
    // A separate application with the image format loaded, so that its registry knows more than
    // macros.
    MacrosApp withTarga(true);
    ASSERT_NE(withTarga.targaModule, nullptr);
    COV_GroupMacros& root = withTarga.Root();
    // Asking for the path also creates the folder, which must exist before convert can write into
    // it.
    const std::string folder = root.GetPath();
    const QByteArray made = RunShell("/usr/bin/convert -size 8x8 xc:red '" + QString::fromStdString(folder) +
                                         "/x.tga' && echo ok",
                                     true);
    if (!made.contains("ok"))
        OV_PEER_MISSING() << "convert failed: " << made.toStdString();
    // The registry accepts the image as a valid file. The refusals below therefore come from its
    // not being a macro, not from an unknown format.
    ASSERT_EQ(withTarga.registry.IsFileValid((folder + "/x.tga").c_str()), 1);
    // A real macro beside the image shows that the rescan passes over the one file and still reads
    // the other.
    ASSERT_NE(root.CreateMacros("Настоящий"), nullptr);
    root.Refresh();
    EXPECT_EQ(Names(&root), std::vector<std::string>{"macro Настоящий"});
    EXPECT_EQ(root.LoadMacros(folder + "/x.tga", 0), nullptr);
    EXPECT_EQ(root.ImportMacros(folder + "/x.tga"), nullptr);
    // The image may be opened to find out what it is, so each refusal has to close it again.
    EXPECT_EQ(withTarga.registry.GetOpenFileCount(), 0);
}

}  // namespace
