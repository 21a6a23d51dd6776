// The image plug-in's module record and command table as the program reads them.

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "CommandTable.h"
#include "ImageSizeArguments.h"
#include "ImageTestSupport.h"
#include "ToolRecords.h"
#include "context/FunctionRecords.h"
#include "context/ModuleIdentify.h"
#include "platform/Cp1251.h"

namespace {

// What one record must hold, with its texts in UTF-8. The three booleans only say whether the
// record carries that function pointer, and buffer is the expected dataBufferSize.
struct TableRow {
    const char* key;
    const char* caption;
    const char* menu;
    const char* group;
    uint32_t bitmap;
    uint32_t behaviour;
    uint32_t flags;
    bool enable;
    bool check;
    bool factory;
    uint32_t buffer;
};

// The order is part of the check: records are matched by index, and the tests below address rows
// 12 to 15 by number. A row put in the middle shifts those numbers.
const TableRow kExpected[] = {
    {"SetPixelTypeUCHAR", "Преобразовать тип пиксела к 1 байту без знака", "Изображение\\Тип пиксела\\1 байт без знака (8 бит)", "", 0, 6, 5, true, true, false, 0},
    {"SetPixelTypeCHAR", "Преобразовать тип пиксела к 1 байту со знаком", "Изображение\\Тип пиксела\\1 байт со знаком (8 бит)", "", 0, 6, 5, true, true, false, 0},
    {"SetPixelTypeUSHORT", "Преобразовать тип пиксела к 2 байтам без знака", "Изображение\\Тип пиксела\\2 байта без знака (16 бит)", "", 0, 6, 5, true, true, false, 0},
    {"SetPixelTypeSHORT", "Преобразовать тип пиксела к 2 байтам со знаком", "Изображение\\Тип пиксела\\2 байта со знаком (16 бит)", "", 0, 6, 5, true, true, false, 0},
    {"SetPixelTypeULONG", "Преобразовать тип пиксела к 4 байтам без знака", "Изображение\\Тип пиксела\\4 байта без знака (32 бита)", "", 0, 6, 5, true, true, false, 0},
    {"SetPixelTypeLONG", "Преобразовать тип пиксела к 4 байтам со знаком", "Изображение\\Тип пиксела\\4 байта со знаком (32 бита)", "", 0, 6, 5, true, true, false, 0},
    {"SetPixelTypeFLOAT", "Преобразовать тип пиксела к действительному числу", "Изображение\\Тип пиксела\\Действительное число", "", 0, 6, 5, true, true, false, 0},
    {"SetPixelTypeDOUBLE", "Преобразовать тип пиксела к действительному числу удвоенной точности", "Изображение\\Тип пиксела\\Действительное удвоенной точности", "", 0, 6, 5, true, true, false, 0},
    {"SetPixelTypeFLOATCOMPLEX", "Преобразовать тип пиксела к действительному комплексному", "Изображение\\Тип пиксела\\Действительный комплексный", "", 0, 6, 5, true, true, false, 0},
    {"SetPixelTypeDOUBLECOMPLEX", "Преобразовать тип пиксела к комплексному удвоенной точности", "Изображение\\Тип пиксела\\Комплексный удвоенной точности", "", 0, 6, 5, true, true, false, 0},
    {"SetPixelTypeCompound", "Установить разные типы пикселов", "Изображение\\Тип пиксела\\Составной набор", "", 0, 6, 5, true, true, false, 0},
    {"ImageSize", "Размер изображения", "Изображение\\Размер...", "", 3008, 0, 5, true, false, true, 0},
    {"SetPixelType", "Установить тип пиксела", "", "", 0, 0, 2, false, false, false, 0},
    {"ImageInfo", "Информация", "Изображение\\Информация", "Изображение", 1331, 0, 2, true, false, false, 0},
    {"ScaleTurn", "Масштабирование и выравнивание", "Изображение\\Масштабирование и выравнивание", "", 3011, 6, 1, true, false, false, 128},
    {"ImagePosition", "Разместить изображение", "Изображение\\Разместить изображение", "Изображение", 3009, 6, 1, true, false, false, 32},
};

// Works for the function in the core and for the module's export alike. The buffer starts with a
// 4-byte count, and the records follow it without a gap.
std::vector<OV_FUNCTION_IDENTIFY> ReadTable(int (*identify)(CKOR*, void*))
{
    // Filled with 0xAB so that a field the table leaves unwritten shows up as a wrong value, for
    // example in the checks for zero hot keys, instead of passing as zero by luck.
    std::vector<uint8_t> buffer(OV_IDENTIFY_FUNCTION_BUFFER, 0xAB);
    // The null program object is deliberate: the table has to be readable without one.
    EXPECT_EQ(identify(nullptr, buffer.data()), 1);
    int32_t count = 0;
    std::memcpy(&count, buffer.data(), 4);
    std::vector<OV_FUNCTION_IDENTIFY> records(static_cast<size_t>(count));
    // Record i starts at 4 + i * sizeof(record). An offset of 4 may not suit the alignment of a
    // record that holds pointers, so each is copied out instead of being read in place.
    for (int i = 0; i < count; ++i)
        std::memcpy(&records[static_cast<size_t>(i)], buffer.data() + 4 + i * sizeof(OV_FUNCTION_IDENTIFY),
                    sizeof(OV_FUNCTION_IDENTIFY));
    return records;
}

// Gives the core's function the signature of the exported one, so that ReadTable can call either.
int TableThroughCore(CKOR*, void* out)
{
    return imagefx::FillCommandTable(static_cast<int*>(out));
}

}  // namespace

TEST(ImageCommandTable, RecordsAsTheProgramReadsThem)
{
    const std::vector<OV_FUNCTION_IDENTIFY> records = ReadTable(TableThroughCore);
    // Must stop the test when it fails, since the loop below indexes the 16 rows of kExpected by
    // record number.
    ASSERT_EQ(records.size(), 16u);
    for (size_t i = 0; i < records.size(); ++i) {
        const OV_FUNCTION_IDENTIFY& r = records[i];
        const TableRow& e = kExpected[i];
        SCOPED_TRACE(e.key);
        EXPECT_STREQ(r.name, e.key);
        // The records hold their texts in code page 1251 and this source is UTF-8, so captions,
        // menu paths and groups are converted before comparing. The keys are plain ASCII and need
        // no conversion.
        EXPECT_EQ(ov::Cp1251ToUtf8(r.caption), e.caption);
        EXPECT_EQ(ov::Cp1251ToUtf8(r.menuPath), e.menu);
        EXPECT_EQ(ov::Cp1251ToUtf8(r.group), e.group);
        EXPECT_EQ(r.bitmapId, e.bitmap);
        EXPECT_EQ(r.behaviour, e.behaviour);
        // The same in all 16 records, as are the hot key fields and threaded below, so they have
        // no column in the table.
        EXPECT_EQ(r.state, 4u);
        EXPECT_EQ(r.flags, e.flags);
        EXPECT_EQ(r.hotKey, 0u);
        EXPECT_EQ(r.hotKeyModifiers, 0u);
        EXPECT_EQ(r.threaded, 0u);
        EXPECT_NE(r.execute, nullptr);
        // Only the presence of a pointer is compared, so a record wired to the wrong function
        // would still pass here.
        EXPECT_EQ(r.enable != nullptr, e.enable);
        EXPECT_EQ(r.checkMark != nullptr, e.check);
        // Only the two tools hear the view's messages.
        EXPECT_EQ(r.onMessage != nullptr, i == 14 || i == 15);
        EXPECT_EQ(r.createArguments != nullptr, e.factory);
        EXPECT_EQ(r.dataBufferSize, e.buffer);
        // A zero first byte means an empty section name; the bytes after it are not looked at.
        EXPECT_EQ(r.settingsSection[0], 0);
    }
    // Together with the table's 128 and 32 this fixes the size of both structures: a field added
    // to one of them fails here until the expected row is changed as well.
    EXPECT_EQ(sizeof(SCALETURN_DATA), records[14].dataBufferSize);
    EXPECT_EQ(sizeof(IMAGEPOSITION_DATA), records[15].dataBufferSize);
}

TEST(ImageCommandTable, ModuleAnswersThroughItsExports)
{
    const std::string path = std::string(OV_BUILD_DIR) + "/LIB/px_image.so";
    // RTLD_NOW resolves the functions the module needs at once, so a missing one fails at this
    // call with a text from dlerror and not later at some first use.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto identify = reinterpret_cast<OV_IdentifyProc>(dlsym(module, "OV_Identify"));
    auto table = reinterpret_cast<OV_IdentifyFunctionProc>(dlsym(module, "OV_IdentifyFunction"));
    ASSERT_NE(identify, nullptr);
    ASSERT_NE(table, nullptr);
    // Only the two entry points leave the module.
    EXPECT_EQ(dlsym(module, "_ZN7imagefx16FillCommandTableEPi"), nullptr);
    OV_MODULE_IDENTIFY answer;
    // A pattern other than zero proves that the module writes the fields itself, including the
    // zero that ends the name.
    std::memset(&answer, 0x55, sizeof(answer));
    EXPECT_EQ(identify(nullptr, &answer), 1);
    EXPECT_EQ(answer.code, 101);
    EXPECT_EQ(answer.version, 400);
    EXPECT_EQ(answer.kind, 1001);
    EXPECT_STREQ(answer.name, "Raster functions");
    // The same reader as for the core, now through the export, so the count and the layout of the
    // built module are checked too.
    const std::vector<OV_FUNCTION_IDENTIFY> records = ReadTable(table);
    ASSERT_EQ(records.size(), 16u);
    EXPECT_STREQ(records[12].name, "SetPixelType");
    // Comes last because the function pointers in the records lead into the module; none of them
    // may be called after this.
    dlclose(module);
}

// Records 1 to 14 act only on the run message; any other is answered false with no change.
TEST(ImageCommandTable, ExecuteIgnoresOtherMessages)
{
    ImageWorld world;
    // A single band whose pixels hold their own x, 0 to 7 in each row.
    const int index = world.AddRaster(8, 8, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, [](int, int64_t x, int64_t) { return x; });
    const std::vector<OV_FUNCTION_IDENTIFY> records = ReadTable(TableThroughCore);
    // Valid arguments, along with the program call mode below, leave the message as the only
    // reason for a command to refuse.
    Carg_IMAGESIZE_DATA args;
    args.document = world.doc.get();
    args.layerIndex = index;
    // Counted from zero these are records 0 to 13; the two tools at 14 and 15 are left out.
    for (int i = 0; i < 14; ++i) {
        // Zeroed afresh on each turn so that nothing one command writes into it reaches the next.
        OV_PARAM param{};
        param.message = FNMSG_APP_CLOSING;
        param.arguments = &args;
        param.callMode = OV_CALL_PROGRAM;
        EXPECT_FALSE(records[static_cast<size_t>(i)].execute(&world.kor, &param)) << records[static_cast<size_t>(i)].name;
    }
    // The pixel type would show a conversion that ran after all, and the width below a resize.
    EXPECT_EQ(world.Raster(index)->GetPixelType(0), static_cast<int>(OV_PIXEL_UCHAR));
    EXPECT_EQ(world.Raster(index)->GetWidth(), 8);
    EXPECT_EQ(world.Steps(), 0);
    // The information sheet and both tools are there for an editable raster layer.
    EXPECT_TRUE(records[13].enable(&world.kor, nullptr));
    EXPECT_TRUE(records[14].enable(&world.kor, nullptr));
    EXPECT_TRUE(records[15].enable(&world.kor, nullptr));
}
