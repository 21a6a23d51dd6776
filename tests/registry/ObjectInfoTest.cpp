// Object descriptions: class lookup, copies of plain and custom descriptions, comparison,
// deletion, the factories and the paged record.

#include <gtest/gtest.h>

#include <QDir>

#include <cstring>

#include "FakeApp.h"
#include "core/Attributes.h"
#include "core/VirtualMem.h"
#include "context/LayerObject.h"
#include "registry/ObjectInfo.h"
#include "context/RuntimeClass.h"

namespace {

// A layer object of a plug-in class; only its address matters here.
struct PluginLayer {
    OV_DECLARE_DYNCREATE(PluginLayer)
    int marker = 77;
};

class Descriptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"UNKNOWN", "RASTER", "VECTOR", "TEXT", "SELECT", "GCP"})
            app.RegisterClassA(name, nullptr);
        app.RegisterClassA("GRADIENT", nullptr);
        app.RegisterClassA("PLUGIN_LAYER", &PluginLayer::classRuntime);
    }
    FakeApp app;
};

TEST_F(Descriptions, ClassAndLayerProperties)
{
    COV_ObjectInfo unknown(&app, "NOBODY", -1);
    EXPECT_STREQ(unknown.GetRegisterClass()->GetNameClass(), "UNKNOWN");
    EXPECT_EQ(unknown.IsUnknown(), 1);
    EXPECT_EQ(unknown.IsCustom(), 0);
    EXPECT_EQ(unknown.IsAutoDelete(), 0);
    EXPECT_EQ(unknown.GetClassID(), -1);
    EXPECT_EQ(unknown.GetApp(), &app);
    EXPECT_EQ(unknown.InitGeoInfo(), nullptr);
    EXPECT_EQ(unknown.GetGeoInfoA(), nullptr);
    ASSERT_NE(unknown.GetAttributes(), nullptr);
    EXPECT_EQ(unknown.GetAttributes()->FindAttribute("Название"), 1);
    EXPECT_EQ(unknown.GetAttributes()->Item("Непрозрачность")->GetInt(), 100);
    unknown.DeleteAttributes();
    EXPECT_EQ(unknown.GetAttributes(), nullptr);
    EXPECT_EQ(unknown.GetSerializeSize(nullptr, 0, 0, nullptr), 0);

    COV_ObjectInfo gradient(&app, "GRADIENT", -1);
    EXPECT_EQ(gradient.IsUnknown(), 0);
    // Without an application there is no class at all.
    COV_ObjectInfo orphan(nullptr, "RASTER", -1);
    EXPECT_EQ(orphan.GetRegisterClass(), nullptr);
    EXPECT_EQ(orphan.IsUnknown(), 0);
    EXPECT_EQ(orphan.CreateLayerObject(), nullptr);
}

TEST_F(Descriptions, PlainCopiesAndComparison)
{
    COV_ObjectInfo a(&app, "GRADIENT", -1);
    a.GetAttributes()->Item("Название")->SetString("Слой", 0);
    COV_ObjectInfo b(&app, "VECTOR", -1);
    // Plain descriptions of different classes compare equal.
    EXPECT_EQ(a.operator==(b), 1);
    b = a;
    // The class stays; the attributes are copied.
    EXPECT_STREQ(b.GetRegisterClass()->GetNameClass(), "VECTOR");
    EXPECT_EQ(b.GetAttributes()->Item("Название")->GetString(), "Слой");
    std::unique_ptr<COV_ObjectInfo> copy(a.Dublicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetRegisterClass()->GetNameClass(), "GRADIENT");
    EXPECT_EQ(copy->GetAttributes()->Item("Название")->GetString(), "Слой");
    EXPECT_NE(copy->GetAttributes(), a.GetAttributes());
    COV_ObjectInfoCustom custom(&app, "GRADIENT", uint32_t(4));
    EXPECT_EQ(a.operator==(custom), 0);
    // DeleteObject destroys the description (ASan watches the rest).
    COV_ObjectInfo* gone = new COV_ObjectInfo(&app, "TEXT", -1);
    gone->DeleteObject();
}

TEST_F(Descriptions, CustomBlocksAreMirrored)
{
    COV_ObjectInfoCustom owner(&app, "GRADIENT", uint32_t(8));
    std::memcpy(owner.GetObjectPtr(), "ABCDEFGH", 8);
    EXPECT_EQ(owner.IsCustom(), 1);
    EXPECT_EQ(owner.GetClassID(), -1);

    // Dublicate of an owning description is an independent copy.
    std::unique_ptr<COV_ObjectInfo> copy(owner.Dublicate());
    auto* c = dynamic_cast<COV_ObjectInfoCustom*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetObjectSize(), 8u);
    EXPECT_NE(c->GetObjectPtr(), owner.GetObjectPtr());
    EXPECT_EQ(std::memcmp(c->GetObjectPtr(), "ABCDEFGH", 8), 0);
    EXPECT_EQ(c->operator==(owner), 1);
    static_cast<char*>(c->GetObjectPtr())[0] = 'Z';
    EXPECT_EQ(c->operator==(owner), 0);

    // A smaller target gets a block of the source's size, not an overrun.
    COV_ObjectInfoCustom small(&app, "VECTOR", uint32_t(2));
    small = owner;
    EXPECT_EQ(small.GetObjectSize(), 8u);
    EXPECT_EQ(std::memcmp(small.GetObjectPtr(), "ABCDEFGH", 8), 0);
    EXPECT_STREQ(small.GetRegisterClass()->GetNameClass(), "GRADIENT");   // takes the class

    // Borrowing descriptions share the pointer and compare by it.
    char data[4] = {1, 2, 3, 4};
    COV_ObjectInfoCustom borrower(&app, "GRADIENT", static_cast<void*>(data));
    EXPECT_EQ(borrower.GetObjectSize(), 0u);
    std::unique_ptr<COV_ObjectInfo> lent(borrower.Dublicate());
    auto* l = dynamic_cast<COV_ObjectInfoCustom*>(lent.get());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->GetObjectPtr(), data);
    EXPECT_EQ(l->operator==(borrower), 1);
    small = borrower;   // frees its own block, borrows
    EXPECT_EQ(small.GetObjectSize(), 0u);
    EXPECT_EQ(small.GetObjectPtr(), data);

    // Comparisons with a shorter, borrowed or emptied block never read past it.
    COV_ObjectInfoCustom shorter(&app, "GRADIENT", uint32_t(4));
    std::memcpy(shorter.GetObjectPtr(), "ABCD", 4);
    EXPECT_EQ(owner.operator==(shorter), 0);
    EXPECT_EQ(owner.operator==(borrower), 0);
    c->DeleteObject();   // frees the block, keeps the description
    EXPECT_EQ(c->GetObjectSize(), 0u);
    EXPECT_EQ(c->GetObjectPtr(), nullptr);
    EXPECT_EQ(owner.operator==(*c), 0);
    EXPECT_EQ(c->GetAttributes() != nullptr, true);
    COV_ObjectInfoCustom empty(&app, "GRADIENT", static_cast<void*>(nullptr));
    EXPECT_EQ(c->operator==(empty), 1);
}

COV_ObjectInfo* MakeSelection(Ckor_MainApp* app)
{
    return new COV_ObjectInfo(app, "SELECT", 555);
}

TEST_F(Descriptions, Factories)
{
    Ckor_RegisterClasses* classes = app.GetRegisterClasses();
    auto* gradientClass = static_cast<CRegisterClass*>(classes->GetClass("GRADIENT"));
    std::unique_ptr<COV_ObjectInfo> gradient(COV_ObjectInfo::CreateObjectInfo(&app, gradientClass));
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->GetClassID(), -1);
    EXPECT_EQ(gradient->IsCustom(), 0);
    EXPECT_STREQ(gradient->GetRegisterClass()->GetNameClass(), "GRADIENT");

    // A built-in class is made by its kind's maker.
    ov::SetBuiltinObjectInfoMaker("SELECT", &MakeSelection);
    std::unique_ptr<COV_ObjectInfo> selection(
        COV_ObjectInfo::CreateObjectInfo(&app, static_cast<CRegisterClass*>(classes->GetClass("SELECT"))));
    EXPECT_EQ(selection->GetClassID(), 555);
    ov::SetBuiltinObjectInfoMaker("SELECT", nullptr);

    // Layer objects: a plug-in class by its run-time class, one without it gives none.
    auto* layer = static_cast<PluginLayer*>(static_cast<void*>(COV_ObjectInfo::CreateLayerObject(&app, "PLUGIN_LAYER")));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->marker, 77);
    delete layer;
    EXPECT_EQ(COV_ObjectInfo::CreateLayerObject(&app, "GRADIENT"), nullptr);
    EXPECT_EQ(COV_ObjectInfo::CreateLayerObject(&app, static_cast<Ckor_RegisterClass*>(nullptr)), nullptr);
    EXPECT_EQ(gradient->CreateLayerObject(), nullptr);

    // A class nobody registered resolves to "UNKNOWN", whose objects are plain layer objects.
    for (const char* name : {"NOBODY", "UNKNOWN"}) {
        std::unique_ptr<Ckor_LayerObject> plain(COV_ObjectInfo::CreateLayerObject(&app, name));
        ASSERT_NE(plain, nullptr) << name;
        EXPECT_EQ(plain->GetClassID(), 10000) << name;
        EXPECT_EQ(plain->GetRuntimeClass(), Ckor_LayerObject::GetThisClass()) << name;
        EXPECT_EQ(plain->GetKor(), nullptr);
        EXPECT_EQ(plain->GetLayer(), nullptr);
        EXPECT_EQ(plain->GetObjectInfo(), nullptr);
    }
    COV_ObjectInfo nobody(&app, "NOBODY", -1);
    std::unique_ptr<Ckor_LayerObject> own(nobody.CreateLayerObject());
    EXPECT_NE(own, nullptr);
}

TEST_F(Descriptions, PagedRecord)
{
    CVirtualMem memory;
    ASSERT_NE(memory.InitMemory(1 << 20, QDir::tempPath().toLocal8Bit().constData(), nullptr, 1), 0);
    COV_ObjectInfo source(&app, "GRADIENT", -1);
    source.GetAttributes()->Item("Название")->SetString("Сохранённый", 0);
    source.GetAttributes()->Add("Plug-in", "Extra", OV_ATTR_INT, 0, 0)->SetInt(5, 0);
    const int64_t size = source.GetSerializeSize(nullptr, 0, 0, nullptr);
    EXPECT_EQ(size, source.GetAttributes()->GetSerializeSize());
    EXPECT_EQ(source.Serialize(nullptr, 0, 0, nullptr, 0), size);
    EXPECT_EQ(source.Serialize(&memory, 4096, 0, nullptr, 0), size);
    EXPECT_EQ(source.GetSerializeSize(&memory, 4096, 1, nullptr), size);

    // A fresh description holds fewer items than the record: it reads the whole record.
    COV_ObjectInfo target(&app, "GRADIENT", -1);
    ASSERT_LT(target.GetSerializeSize(nullptr, 0, 0, nullptr), size);
    EXPECT_EQ(target.Serialize(&memory, 4096, 1, nullptr, 0), size);
    EXPECT_EQ(target.GetAttributes()->Item("Название")->GetString(), "Сохранённый");
    EXPECT_EQ(target.GetAttributes()->Item("Plug-in", "Extra")->GetInt(), 5);
    // A damaged record is refused and the description keeps its properties.
    char* head = memory.Get_Ptr(4096, 4);
    const int32_t bad = 3;
    std::memcpy(head, &bad, 4);
    COV_ObjectInfo third(&app, "GRADIENT", -1);
    EXPECT_EQ(third.Serialize(&memory, 4096, 1, nullptr, 0), 0);
    EXPECT_EQ(third.GetAttributes()->FindAttribute("Название"), 1);
}

}  // namespace
