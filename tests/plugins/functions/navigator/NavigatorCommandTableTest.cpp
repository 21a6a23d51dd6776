// The plug-in's module record and its two command records as the program reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CommandTable.h"
#include "NavigatorCommon.h"
#include "context/FunctionRecords.h"
#include "context/ModuleIdentify.h"
#include "platform/Cp1251.h"

namespace {

TEST(NavigatorCommandTable, ModuleAndCommandRecords)
{
    OV_MODULE_IDENTIFY module;
    ASSERT_EQ(navigator::FillModuleRecord(&module), 1);
    EXPECT_EQ(module.code, 101);
    EXPECT_EQ(module.version, 400);
    EXPECT_EQ(module.kind, 1001);
    EXPECT_STREQ(module.name, "Navigator functions");

    // Every byte starts as 0x55, so the zero and null checks below pass only for fields that
    // FillCommandTable really wrote; a skipped bitmapId would read as 0x55555555.
    std::vector<char> buffer(OV_IDENTIFY_FUNCTION_BUFFER, '\x55');
    ASSERT_EQ(navigator::FillCommandTable(reinterpret_cast<int*>(buffer.data())), 1);
    int32_t count = 0;
    std::memcpy(&count, buffer.data(), 4);
    // An assertion, not an expectation: with a smaller count the loop below would compare records
    // that were never filled.
    ASSERT_EQ(count, 2);
    const struct {
        const char* key;
        const char* caption;
        const char* menu;
        uint32_t size;
        OV_ExecuteProc run;
        OV_MessageProc hook;
    } rows[] = {
        {"Navigator", "Навигатор", "Окно\\Панели\\Навигатор", 16, navigator::NavigatorRun, navigator::NavigatorHook},
        {"ColorPicker", "Инфо", "Окно\\Панели\\Инфо", 24, navigator::InfoRun, navigator::InfoHook},
    };
    for (int i = 0; i < 2; ++i) {
        OV_FUNCTION_IDENTIFY r;
        // Records follow the four-byte count without padding, so record 1 starts at 4 +
        // sizeof(OV_FUNCTION_IDENTIFY). That offset need not suit the alignment of the record's
        // pointers, hence the copy into r.
        std::memcpy(&r, buffer.data() + 4 + i * sizeof(OV_FUNCTION_IDENTIFY), sizeof(r));
        EXPECT_STREQ(r.name, rows[i].key);
        // The record holds its texts in code page 1251 while the expected literals are UTF-8, so
        // both sides match only after conversion; the ASCII key needs none.
        EXPECT_EQ(ov::Cp1251ToUtf8(r.caption), rows[i].caption);
        EXPECT_EQ(ov::Cp1251ToUtf8(r.menuPath), rows[i].menu);
        EXPECT_EQ(r.behaviour, 2u);
        EXPECT_EQ(r.state, 4u);
        EXPECT_EQ(r.flags, 1u);
        EXPECT_EQ(r.dataBufferSize, rows[i].size);
        EXPECT_EQ(r.execute, rows[i].run);
        EXPECT_EQ(r.onMessage, rows[i].hook);
        EXPECT_EQ(r.enable, nullptr);
        EXPECT_EQ(r.checkMark, nullptr);
        EXPECT_EQ(r.createArguments, nullptr);
        EXPECT_EQ(r.bitmapId, 0u);
        EXPECT_EQ(r.group[0], 0);
        EXPECT_EQ(r.settingsSection[0], 0);
    }
    // Without a context there is no buffer, and the run callbacks answer false.
    EXPECT_FALSE(navigator::NavigatorRun(nullptr, nullptr));
    EXPECT_FALSE(navigator::InfoRun(nullptr, nullptr));
    // The hooks give nothing to compare here; the calls check that null arguments do not crash
    // them.
    navigator::NavigatorHook(nullptr, nullptr);
    navigator::InfoHook(nullptr, nullptr);
}

}  // namespace
