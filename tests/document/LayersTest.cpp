// Layers and layer lists with a small layer class registered by the tests: null-safe kind
// getters, the active and edit rules, moves, removal under the document lock, the moved file
// reference and the layer's paged record.

#include <gtest/gtest.h>

#include "ScopedLayerMaker.h"

#include <memory>
#include <string>
#include <vector>

#include "KernelMessageCatch.h"
#include "LockTestSupport.h"
#include "core/Attributes.h"
#include "core/VirtualMem.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/KernelMessage.h"
#include "context/Layers.h"
#include "registry/ObjectInfo.h"
#include "services/FileManager.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"

namespace {

// Adds nothing to its base. A dynamic_cast to this type shows that a layer's object was built from
// the class registered as TESTLAYER, whether it came from a description or from a paged record.
struct TestObject : Ckor_LayerObject {
    // The cast to the base comes before the pointer turns into void*, because a void* may only be
    // cast back to the type it was made from. Handing out a plain TestObject* would go wrong as
    // soon as the base did not sit at the start of the object.
    static void* Make() { return static_cast<Ckor_LayerObject*>(new TestObject); }
    static inline CRuntimeClass runtime{"TestObject", &TestObject::Make};
};

// A second class, so that a case can tell rules kept per class from rules kept for the whole list.
struct OtherObject : Ckor_LayerObject {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new OtherObject); }
    static inline CRuntimeClass runtime{"OtherObject", &OtherObject::Make};
};

class LayersFixture : public ::testing::Test {
protected:
    // First, so that the application exists before anything of a case and the messages are
    // caught until its end.
    ov_test::KernelMessageCatch said;

    // Both names are registered before a case can call Add: a description made with an
    // unregistered name counts as unknown, as the NOBODY case below shows.
    void SetUp() override
    {
        ASSERT_EQ(app.RegisterClassA("TESTLAYER", &TestObject::runtime), 1);
        ASSERT_EQ(app.RegisterClassA("OTHERLAYER", &OtherObject::runtime), 1);
        document = new LockTestDocument(&app);
        list = std::make_unique<Ckor_Layers>(&app);
        list->SetDocument(document);
    }
    // googletest calls this even when an ASSERT in SetUp stopped it early, hence the null check on
    // the document. The list goes first because it was given the document's pointer, and the
    // document is deleted only if TryClose agrees.
    void TearDown() override
    {
        list.reset();
        if (document && document->TryClose())
            delete document;
    }
    // Adds a layer through an object description and returns its index, or the negative answer of
    // AddLayer untouched. The edit flag is cleared at the end, so each case starts with no
    // editable layer and switches editing on itself.
    int Add(const char* className, const char* name, int group = 0)
    {
        COV_ObjectInfo info(&app, className, -1);
        const int index = list->AddLayer(&info, 0);
        if (index >= 0) {
            list->GetLayer(index)->SetName(name, 0);
            auto* layer = static_cast<CLayer*>(list->GetLayer(index));
            // Layers with the same non-zero group number are edited together; group 0, the default
            // here, leaves a layer on its own.
            layer->GetAttributes()->Item("Группа")->SetInt(group, 0);
            layer->SetEdit(0, 0);
        }
        return index;
    }
    // Joins the names in list order, so one-letter names turn the whole order into one string such
    // as "CABD".
    std::string Names() const
    {
        std::string s;
        for (int i = 0; i < list->GetNumberLayers(); ++i)
            s += list->GetLayer(i)->GetLayerName();
        return s;
    }

    MessageApp app;
    LockTestDocument* document = nullptr;
    std::unique_ptr<Ckor_Layers> list;
};

TEST_F(LayersFixture, KindGettersAreNullSafe)
{
    ASSERT_EQ(Add("TESTLAYER", "A"), 0);
    EXPECT_EQ(Ckor_Layer::GetRaster(nullptr), nullptr);
    EXPECT_EQ(Ckor_Layer::GetSelection(nullptr), nullptr);
    EXPECT_EQ(Ckor_Layer::GetVector(list->GetLayer(0)), nullptr);
    ASSERT_NE(list->GetLayer(0)->GetObjectA(), nullptr);
    EXPECT_NE(dynamic_cast<TestObject*>(list->GetLayer(0)->GetObjectA()), nullptr);
    // The way back from an object to its position; a null object answers -1, not an index.
    EXPECT_EQ(list->GetLayerNum(list->GetLayer(0)->GetObjectA()), 0);
    EXPECT_EQ(list->GetLayerNum(nullptr), -1);
    // The layer's own property set, with its defaults.
    auto* layer = static_cast<CLayer*>(list->GetLayer(0));
    EXPECT_EQ(layer->IsVisible(), 1);
    EXPECT_NE(layer->GetAttributes()->Item("Software"), nullptr);
    EXPECT_NE(layer->GetAttributes()->Item("Непрозрачность"), nullptr);
}

TEST_F(LayersFixture, MovesAndNames)
{
    for (const char* n : {"A", "B", "C", "D"})
        Add("TESTLAYER", n);
    // The second argument is the position after the move: C goes from 2 to 0 and ABCD becomes
    // CABD. Next, C goes from 0 to 3, counted with C already taken out, which gives ABDC.
    list->SetLayerPos(2, 0, 0, 0);
    EXPECT_EQ(Names(), "CABD");
    list->SetLayerPos(0, 3, 0, 0);
    EXPECT_EQ(Names(), "ABDC");
    // Drops the messages gathered so far, so that the emptiness check below speaks of the next two
    // calls alone.
    app.Take();
    // Up means towards the higher index. Layer 3 is already last and layer 0 already first, so
    // neither call moves anything or sends a message, while LayerUp(0) swaps A and B.
    list->LayerUp(3, 1);
    list->LayerDown(0, 1);
    EXPECT_TRUE(app.Take().empty());
    list->LayerUp(0, 1);
    EXPECT_EQ(Names(), "BADC");

    // An empty base falls back to the default layer name. No layer in the list bears either base,
    // so the numbers do not come from a clash of names.
    EXPECT_EQ(list->GenerateNewName(""), "Новый слой 1");
    EXPECT_EQ(list->GenerateNewName("Слой"), "Слой 2");
}

TEST_F(LayersFixture, ActiveAndEditRules)
{
    // Layers 0 to 2 are TESTLAYER and layer 3 is OTHERLAYER; layers 1 and 2 share group 3.
    const int groups[] = {0, 3, 3, 5};
    for (int i = 0; i < 4; ++i)
        Add(i == 3 ? "OTHERLAYER" : "TESTLAYER", "L", groups[i]);
    // The active layer is kept per class: activating layer 1 leaves OTHERLAYER with its own active
    // layer, 3. A null class name finds none.
    list->SetLayerActive(1, 0);
    EXPECT_EQ(list->GetLayerActive("TESTLAYER"), 1);
    EXPECT_EQ(list->GetLayerActive("OTHERLAYER"), 3);
    EXPECT_EQ(list->GetLayerActive(nullptr), -1);

    // Editing layer 1 takes layer 2 along, since both are in group 3, hence two editable layers.
    list->SetLayerEdit(1, 1, 0);
    EXPECT_EQ(list->GetNumFirstEditLayer(), 1);
    EXPECT_EQ(list->GetNumberEditLayers(), 2);
    std::vector<int> walk;
    // The walk ends at a negative index; the bound of 10 keeps a broken chain from looping
    // forever.
    for (int i = list->GetNumFirstEditLayer(); i >= 0 && walk.size() < 10; i = list->GetNumNextEditLayer(i))
        walk.push_back(i);
    EXPECT_EQ(walk, (std::vector<int>{1, 2}));
    EXPECT_THROW(list->GetNumNextEditLayer(9), std::out_of_range);

    // Layer 0 has group 0, so it becomes editable alone and group 3 loses the edit. The list
    // remembers layer 1 as the previous holder.
    list->SetLayerEdit(0, 1, 0);
    EXPECT_EQ(list->GetNumberEditLayers(), 1);
    EXPECT_EQ(list->GetRememberedEditLayer(), 1);
    // Removing the only editable layer gives the edit back to the remembered one.
    list->RemoveLayer(0, 0, 0);
    EXPECT_EQ(list->GetNumFirstEditLayer(), 1);
}

TEST_F(LayersFixture, RemoveOutOfRangeLeavesTheDocumentUnlocked)
{
    Add("TESTLAYER", "A");
    Add("TESTLAYER", "B");
    list->RemoveLayer(99, 1, 1);
    // 1 is the answer expected of an unlocked document here, in spite of the method's name.
    EXPECT_EQ(document->IsLockDocument(0), 1);
    list->RemoveLayer(0, 1, 1);
    EXPECT_EQ(document->IsLockDocument(0), 1);
    EXPECT_EQ(Names(), "B");
    // A refused lock removes nothing.
    ASSERT_EQ(document->LockDocument(2, nullptr, 0, 0), 1);
    list->RemoveLayer(0, 1, 1);
    EXPECT_EQ(list->GetNumberLayers(), 1);
    document->UnlockDocument(2, nullptr, 0);
}

// The releaser is a plain function pointer and cannot capture, so its record lives at namespace
// scope and the case clears it before use.
std::vector<COV_FileInfo*> g_released;
void RecordRelease(COV_FileInfo* file)
{
    g_released.push_back(file);
}

TEST_F(LayersFixture, TakingOverALayerMovesItsFileReference)
{
    Add("TESTLAYER", "A");
    // Installed before a layer is given the made-up file below: this releaser merely notes the
    // pointer and never looks inside it.
    ov::SetLayerFileReleaser(&RecordRelease);
    g_released.clear();
    auto* donor = static_cast<CLayer*>(list->CreateLayer(nullptr));
    EXPECT_EQ(donor, nullptr);  // no description, no layer
    COV_ObjectInfo info(&app, "OTHERLAYER", -1);
    donor = static_cast<CLayer*>(list->CreateLayer(&info));
    ASSERT_NE(donor, nullptr);
    // Not a real object, just an address to compare. Nothing in this case may dereference it.
    auto* file = reinterpret_cast<COV_FileInfo*>(0x1000);
    donor->SetFile(file, 4);
    Ckor_LayerObject* object = donor->GetObjectA();
    list->ReplaceLayer(0, donor, 0);  // deletes the donor
    auto* layer = static_cast<CLayer*>(list->GetLayer(0));
    EXPECT_EQ(layer->GetObjectA(), object);
    EXPECT_EQ(layer->GetFile(), file);
    // The file reference moves with the object, but the index does not: the donor had 4, the layer
    // that took over answers -1.
    EXPECT_EQ(layer->GetObjectIndex(), -1);
    // The donor is already deleted here, so an empty record shows that it gave up its reference
    // without releasing it.
    EXPECT_TRUE(g_released.empty());
    list->RemoveAll(0);
    EXPECT_EQ(g_released, std::vector<COV_FileInfo*>{file});  // given back exactly once
    // Taken off after RemoveAll, so that the made-up pointer has gone back through the recording
    // releaser and no other.
    ov::SetLayerFileReleaser(nullptr);
    // The list is empty by now, so index 0 is already out of range.
    EXPECT_THROW(list->ReplaceLayer(0, nullptr, 0), std::out_of_range);
}

TEST_F(LayersFixture, PagedRecordOfAPluginClass)
{
    Add("TESTLAYER", "Named");
    auto* layer = static_cast<CLayer*>(list->GetLayer(0));
    // With no memory given, Serialize writes nothing and answers the size the record would take.
    const int64_t objectSize = layer->GetObjectA()->Serialize(nullptr, 0, 0, nullptr, 1);
    const int64_t size = layer->Serialize(nullptr, 0, 0, 0);
    // The layer's part is 49 bytes here, and the rest is the object's own record.
    EXPECT_EQ(size, 4 + 9 + 36 + objectSize);

    Ckor_VirtualMem memory;
    ASSERT_NE(memory.InitMemory(1 << 16, nullptr, nullptr, 1), 0);
    // The offset is not zero, so a record that ignored it would not be found again by the read at
    // 100.
    ASSERT_EQ(layer->Serialize(&memory, 100, 0, 0), size);

    // Made without a description and never added to the list, so its object and name can come from
    // the record alone. The third argument of Serialize is 1 for reading and 0 for writing, and
    // both directions answer the same size.
    CLayer copy(app.GetKor(), list.get());
    EXPECT_EQ(copy.Serialize(&memory, 100, 1, 0), size);
    EXPECT_NE(dynamic_cast<TestObject*>(copy.GetObjectA()), nullptr);
    EXPECT_EQ(copy.GetLayerName(), "Named");
}

TEST_F(LayersFixture, LayersOfAClassNobodyRegisteredAreKept)
{
    // UNKNOWN is the class that stands in for names nobody registered. It has no runtime class
    // here, yet layers of it still get an object.
    ASSERT_EQ(app.RegisterClassA("UNKNOWN", nullptr), 1);
    COV_ObjectInfo info(&app, "NOBODY", -1);
    // This layer never enters the list, so the case owns it and frees it with the list's own
    // deleter.
    ASSERT_EQ(info.IsUnknown(), 1);
    std::unique_ptr<Ckor_Layer, void (*)(Ckor_Layer*)> made(Ckor_Layer::CreateLayer(app.GetKor(), list.get(), &info),
                                                           &Ckor_Layers::DeleteLayer);
    ASSERT_NE(made, nullptr);

    // The layer takes its name from this attribute of the description, even though its class is
    // unknown.
    info.GetAttributes()->Item("Название")->SetString("Чужой", 0);
    ASSERT_EQ(list->AddLayer(&info, 0), 0);
    auto* layer = static_cast<CLayer*>(list->GetLayer(0));
    ASSERT_NE(layer->GetObjectA(), nullptr);
    EXPECT_EQ(layer->GetObjectA()->GetClassID(), 10000);
    EXPECT_STREQ(layer->GetClassName(), "UNKNOWN");
    EXPECT_EQ(layer->GetLayerName(), "Чужой");

    // Its paged record reads back into a layer of the same class and name.
    const int64_t size = layer->Serialize(nullptr, 0, 0, 0);
    Ckor_VirtualMem memory;
    ASSERT_NE(memory.InitMemory(1 << 16, nullptr, nullptr, 1), 0);
    ASSERT_EQ(layer->Serialize(&memory, 64, 0, 0), size);
    CLayer copy(app.GetKor(), list.get());
    EXPECT_EQ(copy.Serialize(&memory, 64, 1, 0), size);
    ASSERT_NE(copy.GetObjectA(), nullptr);
    EXPECT_EQ(copy.GetObjectA()->GetClassID(), 10000);
    EXPECT_STREQ(copy.GetClassName(), "UNKNOWN");
    EXPECT_EQ(copy.GetLayerName(), "Чужой");
}

namespace {

// The undo history's kind of reader: the layer record stored at the offset the user data
// holds.
int ReadStoredLayer(Ckor_Layer* layer, Ckor_VirtualMem* memory, int* offset)
{
    // Turns Serialize's byte count into the reader's answer: 1 for a layer that was read, 0 for a
    // failure.
    return static_cast<CLayer*>(layer)->Serialize(memory, *offset, 1, 0) > 0 ? 1 : 0;
}

int RefuseLayer(Ckor_Layer*, Ckor_VirtualMem*, int*)
{
    return 0;
}

}  // namespace

// B is stored at offset 256 and removed, then read back in at position 0, so AB becomes A and then
// BA.
TEST_F(LayersFixture, InsertionThroughAReaderFunction)
{
    Add("TESTLAYER", "A");
    Add("TESTLAYER", "B");
    Ckor_VirtualMem memory;
    ASSERT_NE(memory.InitMemory(1 << 16, nullptr, nullptr, 1), 0);
    ASSERT_GT(static_cast<CLayer*>(list->GetLayer(1))->Serialize(&memory, 256, 0, 0), 0);
    list->RemoveLayer(1, 1, 0);
    // The removal has set the flag and sent messages of its own; both are cleared so that the
    // checks below see the insertion alone.
    document->SetModifiedFlag(0);
    app.Take();

    int offset = 256;
    EXPECT_EQ(list->InsertLayer(0, &ReadStoredLayer, &memory, &offset, 1), 0);
    EXPECT_EQ(Names(), "BA");
    EXPECT_NE(dynamic_cast<TestObject*>(list->GetLayer(0)->GetObjectA()), nullptr);
    EXPECT_EQ(list->GetLayer(0)->GetLayers(), list.get());
    const auto messages = app.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, 2001007u);
    // The message carries the position of the new layer, 0 here.
    EXPECT_EQ(messages[0].w1, 0);
    EXPECT_EQ(document->IsModified(), 1);

    // Out of range appends; a reader that fails leaves the list as it was and says nothing.
    EXPECT_EQ(list->InsertLayer(9, &ReadStoredLayer, &memory, &offset, 0), 2);
    EXPECT_EQ(Names(), "BAB");
    document->SetModifiedFlag(0);
    EXPECT_EQ(list->InsertLayer(1, &RefuseLayer, &memory, &offset, 1), -1);
    // A null reader counts as one that failed.
    EXPECT_EQ(list->InsertLayer(1, nullptr, &memory, &offset, 1), -1);
    EXPECT_EQ(Names(), "BAB");
    // Nothing was taken since the first insertion, so this also covers the append above: with 0 as
    // its last argument it sent no message.
    EXPECT_TRUE(app.Take().empty());
    EXPECT_EQ(document->IsModified(), 0);
}

namespace {

std::vector<std::string> g_kernelMessages;
void KeepMessage(const std::string& text)
{
    g_kernelMessages.push_back(text);
}

}  // namespace

TEST_F(LayersFixture, PreviewDocumentsSayNothingOfUnreadableFiles)
{
    g_kernelMessages.clear();
    // Replaces the sink of the fixture's own catcher for this case. The checks that follow are
    // EXPECTs, which do not leave the function, so the previous sink is put back even when one
    // fails.
    const ov::KernelMessageSink previous = ov::SetKernelMessageSink(&KeepMessage);
    document->SetPreviewDocument(1);
    // Preview or not, the call answers -1; the flag decides only whether the user is told.
    EXPECT_EQ(list->AddLayer("/nowhere/picture.xyz", 0, 1, -1), -1);
    EXPECT_TRUE(g_kernelMessages.empty());
    document->SetPreviewDocument(0);
    EXPECT_EQ(list->AddLayer("/nowhere/picture.xyz", 0, 1, -1), -1);
    EXPECT_EQ(g_kernelMessages, (std::vector<std::string>{"Неизвестный тип файла!"}));
    ov::SetKernelMessageSink(previous);
    EXPECT_EQ(list->GetNumberLayers(), 0);
}

// The document stays modified while at least one layer is: clearing layer 0 changes nothing as
// long as layer 1 is still marked.
TEST_F(LayersFixture, ModifiedFlagsReachTheDocument)
{
    Add("TESTLAYER", "A");
    Add("TESTLAYER", "B");
    document->SetModifiedFlag(0);
    list->GetLayer(0)->SetModified(1);
    list->GetLayer(1)->SetModified(1);
    EXPECT_EQ(document->IsModified(), 1);
    list->GetLayer(0)->SetModified(0);
    EXPECT_EQ(document->IsModified(), 1);
    list->GetLayer(1)->SetModified(0);
    EXPECT_EQ(document->IsModified(), 0);
}

}  // namespace

namespace {

// Notes which objects received a message, and in what order. The list is static because the layers
// make their own Listener objects, which the case does not hold beforehand.
struct Listener : Ckor_LayerObject {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new Listener); }
    static inline CRuntimeClass runtime{"Listener", &Listener::Make};
    static inline std::vector<Ckor_LayerObject*> calls;
    bool WndProc(void*, CKOR*, unsigned int, unsigned int, long) override
    {
        calls.push_back(this);
        // Answering true does not stop the message: the case below expects the next edit layer to
        // receive it too.
        return true;
    }
};

TEST_F(LayersFixture, BrokenEditReadPutsTheFilesDescriptionBack)
{
    // No maker for "RASTER" objects here: the read fails after the edit copy was put in.
    app.RegisterClassA("RASTER", nullptr);
    COV_FileInfo file(&app);
    file.SetPath("/data/city.tif");
    auto* image = new COV_ImageInfo(&app);
    // A known starting value, so that a change leaking from the edit copy into the file's own
    // description would show.
    image->pyramid = 0;
    // AddPtrItem stores this very pointer, which lets the case check by identity that the original
    // is back in its place.
    ASSERT_EQ(file.AddPtrItem(image), 1);
    CLayer layer(app.GetKor(), list.get());
    EXPECT_EQ(layer.ReadFromFile(&file, nullptr, 0, 1), 0);
    EXPECT_EQ(file.GetItem(0), image);
    EXPECT_EQ(image->pyramid, 0);
    EXPECT_EQ(layer.IsBroken(), 1);
    // The file describes one object, so index 5 fails as well.
    EXPECT_EQ(layer.ReadFromFile(&file, nullptr, 5, 1), 0);
}

// Only the part after the last dot is cut off, so a.b.c gives "a.b", and a path without a dot
// keeps its whole file name.
TEST_F(LayersFixture, ReadNamesTheLayerAfterTheFile)
{
    struct Row {
        const char* path;
        const char* name;
    };
    // A name left empty (a file name that is all extension) takes the default name.
    for (const Row& r : {Row{"/data/city.tif", "city"}, Row{"/data/a.b.c", "a.b"}, Row{"/data/noext", "noext"},
                         Row{"/data/.hidden", "Новый слой"}}) {
        COV_FileInfo file(&app);
        file.SetPath(r.path);
        COV_ObjectInfo info(&app, "TESTLAYER", -1);
        ASSERT_EQ(file.AddItem(&info), 1);
        CLayer layer(app.GetKor(), list.get());
        EXPECT_EQ(layer.ReadFromFile(&file, nullptr, 0, 0), 0);  // no plug-in to read with
        // The name is set although the read failed, but the layer keeps no hold on the file.
        EXPECT_EQ(layer.GetLayerName(), r.name) << r.path;
        EXPECT_EQ(layer.GetFile(), nullptr);
    }
}

TEST_F(LayersFixture, EditGroupReceivesMessagesAndFileDescription)
{
    app.RegisterClassA("LISTENER", &Listener::runtime);
    Add("LISTENER", "A", 4);
    Add("LISTENER", "B", 0);
    Add("LISTENER", "C", 4);
    // Layer 2 brings layer 0 along through group 4, while B in group 0 stays out. The message
    // reaches layer 2 first and then layer 0.
    list->SetLayerEdit(2, 1, 0);
    Listener::calls.clear();
    list->PassMessageToEditLayers(nullptr, 1, 0, 0);
    ASSERT_EQ(Listener::calls.size(), 2u);
    EXPECT_EQ(Listener::calls[0], list->GetLayer(2)->GetObjectA());
    EXPECT_EQ(Listener::calls[1], list->GetLayer(0)->GetObjectA());

    COV_FileInfo file(&app);
    // Unlike the message, the file description takes in all three layers, editable or not.
    list->SetLayersFileInfo(&file);
    ASSERT_EQ(file.GetSize(), 3);
    EXPECT_NE(file.GetItem(0), list->GetLayer(0)->GetObjectA()->GetObjectInfo());  // a copy
}

}  // namespace

namespace {

// A raster read on demand whose plug-in read fails for object 1.
struct OnDemandRaster : Ckor_LayerObject {
    // Stands in for the plug-in and touches no file, so the paths in the cases below need not
    // exist.
    int ReadFile(void*, COV_FileInfo*, int index) override { return index == 1 ? 0 : 1; }
};

Ckor_LayerObject* MakeOnDemand(Ckor_MainApp*)
{
    return new OnDemandRaster;
}

TEST_F(LayersFixture, FileReferencesGoBackExactlyOnce)
{
    // RASTER is registered without a runtime class, so its objects come from this maker; without
    // one the read fails, as in the broken edit case above.
    ScopedLayerMaker maker("RASTER", &MakeOnDemand);
    app.RegisterClassA("RASTER", nullptr);
    CFileInfo file(&app);
    file.SetPath("/data/two.tif");
    for (int i = 0; i < 3; ++i) {
        COV_ObjectInfo info(&app, "RASTER", -1);
        file.AddItem(&info);
    }
    // Position -1 appends, so objects 0 and 2 become layers 0 and 1.
    EXPECT_EQ(list->ReadFileObjectToLayer(&file, 0, -1, 0, 0), 0);
    EXPECT_EQ(list->ReadFileObjectToLayer(&file, 2, -1, 0, 0), 1);
    EXPECT_EQ(file.GetReaderCount(), 2);  // two on-demand layers read the one open file
    EXPECT_EQ(list->ReadFileObjectToLayer(&file, 1, -1, 0, 0), -1);
    EXPECT_EQ(said.messages.size(), 1u);  // the failure is the user's to know
    EXPECT_EQ(list->GetNumberLayers(), 2);
    EXPECT_EQ(file.GetReaderCount(), 2);  // the failed object took nobody else's reference

    // In edit mode the layers keep no reference.
    EXPECT_EQ(list->ReadFileObjectToLayer(&file, 0, 0, 1, 0), 0);
    EXPECT_EQ(file.GetReaderCount(), 2);
    EXPECT_EQ(static_cast<CLayer*>(list->GetLayer(0))->GetFile(), nullptr);

    // The edit layer was put in at 0, which moved the two on-demand layers to 1 and 2. Removing
    // layer 2 gives one reference back, and RemoveAll gives back the other, since the edit layer
    // holds none.
    list->RemoveLayer(2, 1, 0);
    EXPECT_EQ(file.GetReaderCount(), 1);
    // The file is local to the case and is gone before TearDown runs, so its layers must be
    // removed here.
    list->RemoveAll(0);
    EXPECT_EQ(file.GetReaderCount(), 0);
}

}  // namespace

namespace {

TEST_F(LayersFixture, ReadingShowsItsProgressInTheMessageBar)
{
    ScopedLayerMaker maker("RASTER", &MakeOnDemand);
    app.RegisterClassA("RASTER", nullptr);
    CFileInfo file(&app);
    file.SetPath("/data/two.tif");
    for (int i = 0; i < 2; ++i) {
        COV_ObjectInfo info(&app, "RASTER", -1);
        file.AddItem(&info);
    }
    using Texts = std::vector<std::pair<int, std::string>>;

    // Without a message bar window nothing is written, and reading goes on all the same.
    EXPECT_EQ(list->ReadFileObjectToLayer(&file, 0, -1, 0, 0), 0);
    EXPECT_TRUE(app.frame.texts.empty());

    app.frame.bar = true;
    app.frame.panes[2] = "snap";
    EXPECT_EQ(list->ReadFileObjectToLayer(&file, 0, -1, 0, 0), 1);
    // The text names the file without its directory and gives the index of the object in the file,
    // 0, not the layer's position, 1. A successful read ends by emptying pane 2.
    EXPECT_EQ(app.frame.texts, (Texts{{0, "Чтение файла 'two.tif', слой 0"}, {2, ""}}));

    app.frame.texts.clear();
    EXPECT_EQ(list->ReadFileObjectToLayer(&file, 1, -1, 0, 0), -1);
    // On failure the second text goes to pane 0, over the progress text, and pane 2 is left alone.
    EXPECT_EQ(app.frame.texts, (Texts{{0, "Чтение файла 'two.tif', слой 1"}, {0, "Loading error... "}}));

    // The string form answers the pane's previous text.
    EXPECT_EQ(app.frame.SetMessageBarText("x", 0), "Loading error... ");
    list->RemoveAll(0);
}

}  // namespace
