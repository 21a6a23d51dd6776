// The loaded module of an address: the handle its loader holds, and none outside every module.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "platform/LoadedModule.h"

TEST(LoadedModule, AnAddressInAModuleGivesTheHandleItsLoaderHolds)
{
    const std::string file = std::string(OV_FIXTURE_LIB_DIR) + "/plain_module.so";
    void* loaded = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(loaded, nullptr) << dlerror();
    const void* function = dlsym(loaded, "plain_library_answer");
    ASSERT_NE(function, nullptr);
    // Asked twice: the answer takes no reference of its own, so one dlclose unloads the module.
    EXPECT_EQ(ov::LoadedModuleHandle(function), loaded);
    EXPECT_EQ(ov::LoadedModuleHandle(function), loaded);
    dlclose(loaded);
    EXPECT_EQ(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stayed loaded";

    int onTheStack = 0;
    EXPECT_EQ(ov::LoadedModuleHandle(&onTheStack), nullptr);
    EXPECT_EQ(ov::LoadedModuleHandle(nullptr), nullptr);
}
