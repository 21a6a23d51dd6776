// The plug-in's records as the host reads them from the module, and the argument object of
// "ManagerProjections".

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ProjectionsCommands.h"
#include "context/FunctionRecords.h"
#include "context/ModuleIdentify.h"
#include "geo/XMLGeoProjection.h"
#include "platform/Cp1251.h"

namespace {

// Checks the plug-in from two sides. One test loads the built library, calls its two exported
// identify functions on buffers pre-filled with junk, and compares the bytes written with a table
// of expected records. It then uses the factory pointer from the first record to make an argument
// object inside the library. The other test needs no loading: it drives the argument class
// directly to show how it holds a projection. The library handle lives as long as the struct, so
// pointers taken from the module are valid only within that scope.
struct ProjectionsModule {
    ProjectionsModule() { handle = dlopen(OV_PLUGIN_LIB_DIR "/px_projections.so", RTLD_NOW | RTLD_LOCAL); }
    ~ProjectionsModule()
    {
        if (handle)
            dlclose(handle);
    }
    void* handle = nullptr;
};

std::string FieldText(const char* field)
{
    // The length is capped at the field size, so a text that fills its field without a terminator
    // is not read past its end. The module stores CP1251 while the literals here are UTF-8, hence
    // the conversion.
    return ov::Cp1251ToUtf8(std::string(field, strnlen(field, OV_FUNCTION_TEXT)));
}

TEST(ProjectionsRecords, ModuleAndCommandRecords)
{
    ProjectionsModule module;
    // This must stop the test: with glibc a null handle makes dlsym search the running program
    // instead of the library.
    ASSERT_NE(module.handle, nullptr) << dlerror();
    auto identify = reinterpret_cast<int (*)(CKOR*, OV_MODULE_IDENTIFY*)>(dlsym(module.handle, "OV_Identify"));
    auto functions = reinterpret_cast<OV_IdentifyFunctionProc>(dlsym(module.handle, "OV_IdentifyFunction"));
    ASSERT_NE(identify, nullptr);
    ASSERT_NE(functions, nullptr);

    OV_MODULE_IDENTIFY answer;
    // Non-zero filler makes a field that the module leaves unset fail its comparison instead of
    // passing by chance.
    std::memset(&answer, 0xAB, sizeof(answer));
    ASSERT_EQ(identify(nullptr, &answer), 1);
    EXPECT_EQ(answer.code, 101);
    EXPECT_EQ(answer.version, 400);
    EXPECT_EQ(answer.kind, 1001);
    EXPECT_STREQ(answer.name, "Projection functions");

    std::vector<uint8_t> buffer(OV_IDENTIFY_FUNCTION_BUFFER, 0xCD);
    ASSERT_EQ(functions(nullptr, buffer.data()), 1);
    int32_t count = 0;
    // The buffer starts with a 4-byte count, and the records follow without a gap: record 1 begins
    // at 4 + sizeof(OV_FUNCTION_IDENTIFY). Copying out avoids reading through a misaligned
    // pointer.
    std::memcpy(&count, buffer.data(), 4);
    ASSERT_EQ(count, 2);
    struct Expected {
        const char* key;
        const char* caption;
        const char* menu;
        uint32_t bitmap;
        uint32_t size;
        bool factory;
    };
    const Expected expected[2] = {
        {"ManagerProjections", "Менеджер проекций", "География\\Менеджер проекций", 7005, 4, true},
        {"GeoCalculator", "Геокалькулятор", "География\\Геокалькулятор", 7004, sizeof(projections::GeoCalculatorState),
         false},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].key);
        OV_FUNCTION_IDENTIFY r;
        std::memcpy(&r, buffer.data() + 4 + i * sizeof(r), sizeof(r));
        EXPECT_EQ(FieldText(r.name), expected[i].key);
        EXPECT_EQ(FieldText(r.caption), expected[i].caption);
        EXPECT_EQ(FieldText(r.menuPath), expected[i].menu);
        EXPECT_EQ(FieldText(r.group), "География");
        EXPECT_EQ(r.bitmapId, expected[i].bitmap);
        EXPECT_EQ(r.behaviour, 0u);
        EXPECT_EQ(r.state, 4u);
        EXPECT_EQ(r.flags, 1u);
        EXPECT_EQ(r.hotKey, 0u);
        EXPECT_EQ(r.hotKeyModifiers, 0u);
        EXPECT_EQ(r.threaded, 0u);
        EXPECT_NE(r.execute, nullptr);
        EXPECT_EQ(r.enable, nullptr);
        EXPECT_EQ(r.checkMark, nullptr);
        EXPECT_EQ(r.onMessage, nullptr);
        EXPECT_EQ(r.createArguments != nullptr, expected[i].factory);
        EXPECT_EQ(r.dataBufferSize, expected[i].size);
        EXPECT_EQ(r.module, nullptr);
        EXPECT_EQ(r.dataBuffer, nullptr);
        EXPECT_EQ(r.commandId, 0u);
        EXPECT_EQ(r.settingsSection[0], '\0');
        // Cleared before it was filled: no byte of the text fields past the text is left over.
        EXPECT_EQ(r.name[sizeof(r.name) - 1], '\0');
    }
    // The factory gives an empty argument object of the interface.
    OV_FUNCTION_IDENTIFY manager;
    std::memcpy(&manager, buffer.data() + 4, sizeof(manager));
    // Declared after the module, so it is destroyed first, while the library holding its code is
    // still loaded.
    std::unique_ptr<Ckor_Arguments> made(manager.createArguments(nullptr, 0));
    auto* data = dynamic_cast<ICarg_PROJECTION_DATA*>(made.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetProjection(), nullptr);
}

TEST(ProjectionsRecords, ArgumentObjectKeepsItsOwnClone)
{
    projections::Carg_PROJECTION_DATA data;
    EXPECT_EQ(data.GetSerializeSize(nullptr, 0), 0);
    EXPECT_EQ(data.Serialize(nullptr, 0), 0);
    EXPECT_EQ(data.ToString(), "");
    CXMLGeoProjection first;
    first.SetName("Первая");
    first.SetModelType(1);
    data.SetProjection(&first);
    ASSERT_NE(data.GetProjection(), nullptr);
    // A different address with equal content proves a copy; the original is a local that the
    // object must not own.
    EXPECT_NE(data.GetProjection(), &first);
    EXPECT_TRUE(data.GetProjection()->IsEqual(&first, 0));
    // Handing back the projection held keeps an equal copy.
    data.SetProjection(data.GetProjection());
    // Compared with the original because the pointer passed in may no longer be valid after the
    // call.
    EXPECT_TRUE(data.GetProjection()->IsEqual(&first, 0));
    data.SetProjection(nullptr);
    EXPECT_EQ(data.GetProjection(), nullptr);
}

}  // namespace
