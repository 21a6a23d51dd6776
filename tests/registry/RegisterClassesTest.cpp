// The layer-class registry: registration, lookup with its fallback, re-linking and the walks
// over base and derived classes.

#include <gtest/gtest.h>

#include <stdexcept>

#include "FakeApp.h"
#include "context/RuntimeClass.h"

namespace {

struct Made {
    OV_DECLARE_DYNCREATE(Made)
    int value = 42;
};

class LayerClasses : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"UNKNOWN", "RASTER", "VECTOR", "TEXT", "SELECT", "GCP"})
            ASSERT_EQ(app.RegisterClassA(name, nullptr), 1);
    }
    Ckor_RegisterClasses* reg() { return app.GetRegisterClasses(); }
    FakeApp app;
};

TEST_F(LayerClasses, BuiltinsAndLookup)
{
    EXPECT_EQ(reg()->GetCount(), 6);
    EXPECT_EQ(reg()->GetCountTOPBases(), 6);
    EXPECT_STREQ(reg()->GetAt(1)->GetNameClass(), "RASTER");
    EXPECT_STREQ(reg()->GetClass("VECTOR")->GetNameClass(), "VECTOR");
    // Case matters; an unknown name falls back to "UNKNOWN".
    EXPECT_STREQ(reg()->GetClass("raster")->GetNameClass(), "UNKNOWN");
    EXPECT_STREQ(reg()->GetClass("GRADIENT")->GetNameClass(), "UNKNOWN");
    EXPECT_EQ(reg()->CreateObject("GRADIENT"), nullptr);
    EXPECT_EQ(reg()->CreateObject("RASTER"), nullptr);
    EXPECT_THROW(reg()->GetAt(6), std::out_of_range);
    EXPECT_THROW(reg()->GetAt(-1), std::out_of_range);
    EXPECT_THROW(reg()->GetClassTOPBase(6), std::out_of_range);
    EXPECT_THROW(reg()->GetAt(0)->GetTOPBase(0), std::out_of_range);
    EXPECT_THROW(reg()->GetAt(0)->GetDOWNChild(0), std::out_of_range);
}

TEST_F(LayerClasses, IsClassComparesExactlyAndAcceptsNull)
{
    Ckor_RegisterClass* raster = reg()->GetClass("RASTER");
    EXPECT_EQ(raster->IsClass("RASTER"), 1);
    EXPECT_EQ(raster->IsClass("Raster"), 0);
    EXPECT_EQ(raster->IsClass(nullptr), 0);
    EXPECT_EQ(Ckor_RegisterClass::IsClass(raster, "RASTER"), 1);
    EXPECT_EQ(Ckor_RegisterClass::IsClass(nullptr, "RASTER"), 0);
    EXPECT_EQ(Ckor_RegisterClass::IsClass(nullptr, nullptr), 0);
}

TEST_F(LayerClasses, RuntimeClassIsGivenOnce)
{
    EXPECT_EQ(app.RegisterClassA("RASTER", &Made::classRuntime), 1);
    EXPECT_EQ(app.RegisterClassA("RASTER", &Made::classRuntime), 0);
    EXPECT_EQ(app.RegisterClassA("RASTER", nullptr), 0);
    EXPECT_EQ(reg()->GetCount(), 6);
    auto* object = static_cast<Made*>(reg()->CreateObject("RASTER"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->value, 42);
    delete object;
    // A new name without a run-time class is registered but cannot create objects.
    EXPECT_EQ(app.RegisterClassA("GRADIENT", nullptr), 1);
    EXPECT_EQ(reg()->GetClass("GRADIENT")->CreateObject(), nullptr);
}

TEST_F(LayerClasses, RelinkingBuildsEachLinkOnce)
{
    ASSERT_EQ(app.RegisterClassA("STYLE", nullptr, "RASTER", "VECTOR", nullptr), 1);
    ASSERT_EQ(app.RegisterClassA("SUBSTYLE", nullptr, "STYLE", "NOSUCH", nullptr), 1);
    // Classes with base names are not roots; nothing is linked before the first re-link.
    EXPECT_EQ(reg()->GetCountTOPBases(), 6);
    Ckor_RegisterClass* raster = reg()->GetClass("RASTER");
    Ckor_RegisterClass* style = reg()->GetClass("STYLE");
    Ckor_RegisterClass* sub = reg()->GetClass("SUBSTYLE");
    EXPECT_EQ(raster->GetCountDOWNChild(), 0);

    app.classes.Relink();
    app.classes.Relink();
    EXPECT_EQ(raster->GetCountDOWNChild(), 1);
    EXPECT_EQ(raster->GetDOWNChild(0), style);
    EXPECT_EQ(style->GetCountTOPBase(), 2);
    EXPECT_EQ(sub->GetCountTOPBase(), 1);
    EXPECT_EQ(raster->ClassIsBase(sub), 1);
    EXPECT_EQ(sub->ClassIsDerivative(raster), 1);
    EXPECT_EQ(sub->ClassIsBase(raster), 0);
    EXPECT_EQ(raster->ClassIsBase(raster), 0);
    EXPECT_EQ(raster->ClassIsBase(nullptr), 0);
    EXPECT_EQ(reg()->GetClass("TEXT")->ClassIsBase(sub), 0);

    // Once linked, a registration links at once; base names of an existing class are ignored.
    ASSERT_EQ(app.RegisterClassA("NOSUCH", nullptr), 1);
    EXPECT_EQ(sub->GetCountTOPBase(), 2);
    EXPECT_EQ(app.RegisterClassA("STYLE", nullptr, "TEXT", nullptr), 0);
    EXPECT_EQ(style->GetCountTOPBase(), 2);
}

TEST_F(LayerClasses, SelfBasesAndCyclesEnd)
{
    // A plug-in class that names itself as its base is not its own base.
    ASSERT_EQ(app.RegisterClassA("LOOP", nullptr, "LOOP", nullptr), 1);
    // Two classes that name each other.
    ASSERT_EQ(app.RegisterClassA("PING", nullptr, "PONG", nullptr), 1);
    ASSERT_EQ(app.RegisterClassA("PONG", nullptr, "PING", nullptr), 1);
    app.classes.Relink();
    Ckor_RegisterClass* loop = reg()->GetClass("LOOP");
    EXPECT_EQ(loop->GetCountTOPBase(), 0);
    EXPECT_EQ(loop->GetCountDOWNChild(), 0);
    EXPECT_EQ(loop->ClassIsBase(loop), 0);
    Ckor_RegisterClass* ping = reg()->GetClass("PING");
    Ckor_RegisterClass* pong = reg()->GetClass("PONG");
    EXPECT_EQ(ping->ClassIsBase(pong), 1);
    EXPECT_EQ(pong->ClassIsBase(ping), 1);
    EXPECT_EQ(ping->ClassIsDerivative(pong), 1);
    EXPECT_EQ(ping->ClassIsBase(reg()->GetClass("RASTER")), 0);
    EXPECT_EQ(ping->ClassIsDerivative(reg()->GetClass("RASTER")), 0);
}

}  // namespace
