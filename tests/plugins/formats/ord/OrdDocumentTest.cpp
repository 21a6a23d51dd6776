// The own format keeps a document whole: layers of every class saved through the document,
// closed, and opened again through the document come back with their properties (name,
// visibility, opacity, blend mode and the other attributes) field by field; also over a random
// sweep of documents.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "OrdTestSupport.h"
#include "SaveDocumentApp.h"
#include "SmallDisk.h"
#include "context/KernelMessage.h"
#include "context/Layer.h"
#include "core/Attributes.h"
#include "document/Selection.h"
#include "vector/VectorInfo.h"
#include "vector/text/TextLayer.h"
#include "warp/GCPInfo.h"

std::string TestDir()
{
    return OrdTestDir();
}

namespace fs = std::filesystem;

namespace {

// An application with real kernel documents and the own format registered.
class OrdDocApp : public SaveApp {
public:
    OrdDocApp() { LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_ord.so"); }
    SaveDoc* Open(const std::string& path)
    {
        auto* d = new SaveDoc(&kor, this);
        docs.push_back(d);
        if (!d->OnOpenDocument(path.c_str())) {
            docs.pop_back();
            delete d;
            return nullptr;
        }
        return d;
    }
    void Close(SaveDoc* d)
    {
        std::erase(docs, d);
        delete d;
    }
};

enum LayerKind { kRaster, kVector, kText, kSelect, kGcp, kKinds };

// Adds a layer of the kind; its index, or -1.
int AddLayerOf(OrdDocApp& app, Ckor_Document* document, LayerKind kind)
{
    Ckor_Layers* layers = document->GetLayers();
    switch (kind) {
    case kRaster:
        return AddSaveRaster(app, document, 40, 30, 1, 1, [](int, int64_t x, int64_t y) { return uint8_t(x + y); });
    case kVector: {
        COV_VectorInfo info(&app);
        return layers->AddLayer(&info, 0);
    }
    case kText: {
        COV_TextInfo info(&app);
        return layers->AddLayer(&info, 0);
    }
    case kSelect: {
        COV_SelectionInfo info(&app);
        return layers->AddLayer(&info, 0);
    }
    case kGcp: {
        COV_GCPInfo info(&app);
        return layers->AddLayer(&info, 0);
    }
    default:
        return -1;
    }
}

// Every attribute of a layer by section and name: type, empty mark and value bytes.
std::map<std::string, std::string> Fields(Ckor_Layer* layer)
{
    std::map<std::string, std::string> fields;
    Ckor_Attributes* attributes = layer ? layer->GetAttributes() : nullptr;
    for (Ckor_AttributeValue* a = attributes ? attributes->GetFirstItem() : nullptr; a; a = attributes->GetNextItem(a)) {
        std::string value = std::to_string(a->GetType()) + (a->IsEmpty() ? " empty " : " ");
        if (a->GetType() == OV_ATTR_STRING || a->GetType() == OV_ATTR_PATH)
            value += static_cast<const char*>(a->GetData());
        else if (!a->IsEmpty())
            value.append(static_cast<const char*>(a->GetData()), a->GetSize());
        fields[std::string(a->GetSectionName()) + "/" + a->GetName()] = value;
    }
    return fields;
}

void SetProperties(Ckor_Layer* layer, const std::string& name, int visible, int opacity, int blend)
{
    layer->SetName(name, 0);
    static_cast<CLayer*>(layer)->SetVisible(visible, 0);
    Ckor_Attributes* attributes = layer->GetAttributes();
    attributes->Item("Непрозрачность")->SetInt(opacity, 0);
    attributes->Item("Режим наложения")->SetInt(blend, 0);
}

// Saves the document to the path, opens it again through a new document and compares every
// layer's class and attributes with the saved document's.
void SaveReopenCompare(OrdDocApp& app, SaveDoc* document, const std::string& path)
{
    ASSERT_EQ(document->Save(path.c_str(), 0), 1);
    std::vector<std::string> classes;
    std::vector<std::map<std::string, std::string>> fields;
    Ckor_Layers* layers = document->GetLayers();
    for (int i = 0; i < layers->GetNumberLayers(); ++i) {
        classes.push_back(static_cast<CLayer*>(layers->GetLayer(i))->GetClassName());
        fields.push_back(Fields(layers->GetLayer(i)));
    }
    SaveDoc* reopened = app.Open(path);
    ASSERT_NE(reopened, nullptr);
    Ckor_Layers* again = reopened->GetLayers();
    ASSERT_EQ(again->GetNumberLayers(), static_cast<int>(classes.size()));
    for (int i = 0; i < again->GetNumberLayers(); ++i) {
        SCOPED_TRACE("layer " + std::to_string(i) + " " + classes[static_cast<size_t>(i)]);
        EXPECT_EQ(static_cast<CLayer*>(again->GetLayer(i))->GetClassName(), classes[static_cast<size_t>(i)]);
        const std::map<std::string, std::string> read = Fields(again->GetLayer(i));
        for (const auto& [key, value] : fields[static_cast<size_t>(i)]) {
            // Which layers are edited and active the opening document decides anew.
            if (key == "/Редактируемость" || key == "/Активность")
                continue;
            const auto it = read.find(key);
            if (it == read.end())
                ADD_FAILURE() << key << " is missing";
            else
                EXPECT_EQ(it->second, value) << key;
        }
    }
    app.Close(reopened);
}

}  // namespace

// Six layers of every class with their own names, opacities, blend modes and visibility.
TEST(OrdDocument, LayerPropertiesOfEveryClassSurviveSaveAndReopen)
{
    OrdDocApp app;
    SaveDoc* document = app.NewDocument();
    ASSERT_NE(document, nullptr);
    const LayerKind kinds[] = {kRaster, kVector, kText, kSelect, kGcp, kVector};
    for (int i = 0; i < 6; ++i) {
        const int index = AddLayerOf(app, document, kinds[i]);
        ASSERT_GE(index, 0) << i;
        Ckor_Layer* layer = document->GetLayers()->GetLayer(index);
        SetProperties(layer, "Слой номер " + std::to_string(i), i == 1 || i == 2 ? 0 : 1, 30 + i, i % 5);
        layer->GetAttributes()->Add("Заметки", "Автор съёмки", OV_ATTR_STRING, 64, 0)->SetString("Иванов", 0);
    }
    SaveReopenCompare(app, document, OrdTestDir() + "/properties.ord");
}

// 200 documents of random layer classes and properties.
TEST(OrdDocument, RandomDocumentsSurviveSaveAndReopen)
{
    OrdDocApp app;
    std::mt19937 random(104);
    for (int n = 0; n < 200; ++n) {
        SCOPED_TRACE("document " + std::to_string(n));
        SaveDoc* document = app.NewDocument();
        ASSERT_NE(document, nullptr);
        const int count = 1 + static_cast<int>(random() % 5);
        for (int i = 0; i < count; ++i) {
            const auto kind = static_cast<LayerKind>(random() % kKinds);
            const int index = AddLayerOf(app, document, kind);
            ASSERT_GE(index, 0);
            Ckor_Layer* layer = document->GetLayers()->GetLayer(index);
            std::string name = "Слой ";
            for (int c = static_cast<int>(random() % 12); c > 0; --c)
                name += static_cast<char>('a' + random() % 26);
            SetProperties(layer, name, static_cast<int>(random() % 2), static_cast<int>(random() % 101),
                          static_cast<int>(random() % 5));
            Ckor_Attributes* attributes = layer->GetAttributes();
            if (random() % 2)
                attributes->Item("Description")->SetString(("описание " + std::to_string(random() % 1000)).c_str(), 0);
            if (random() % 2)
                attributes->Add("Свои", "Число", OV_ATTR_INT, 4, 0)->SetInt(static_cast<int>(random()), 0);
            if (random() % 3 == 0)
                static_cast<CLayer*>(layer)->SetEdit(0, 0);
        }
        SaveReopenCompare(app, document, OrdTestDir() + "/random.ord");
        app.Close(document);
        if (HasFatalFailure() || HasNonfatalFailure())
            break;
    }
}

namespace {

std::vector<std::string> g_saveMessages;

}  // namespace

// A save in place onto a full disk keeps the old file and the document's mark, and the user is
// told the disk is full.
TEST(OrdDocument, ASaveOntoAFullDiskTellsTheUser)
{
    const std::string folder = OrdTestDir() + "/fulldisk";
    fs::create_directories(folder);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!MountSmallDisk(folder, 2 << 20))
            ::_exit(99);
        OrdDocApp app;
        ov::SetKernelMessageSink([](const std::string& text) { g_saveMessages.push_back(text); });
        SaveDoc* small = app.NewDocument();
        if (AddLayerOf(app, small, kRaster) < 0 || small->Save((folder + "/x.ord").c_str(), 0) != 1)
            ::_exit(98);
        const std::vector<uint8_t> old = ReadBytes(folder + "/x.ord");
        SaveDoc* document = app.Open(folder + "/x.ord");
        if (!document)
            ::_exit(97);
        AddSaveRaster(app, document, 1500, 1000, 3, 1, [](int b, int64_t x, int64_t y) { return uint8_t(b + x * y); });
        document->SetModifiedFlag(1);
        if (document->OnFileSave() != 0)
            ::_exit(96);
        if (ReadBytes(folder + "/x.ord") != old || document->IsModified() != 1)
            ::_exit(95);
        ::_exit(g_saveMessages == std::vector<std::string>{"Недостаточно свободного места на диске!"} ? 0 : 94);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "no tmpfs could be mounted";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
