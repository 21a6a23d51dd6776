// The tone plug-in's module: its two exports, the 27 command records and the enable checks.

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <set>
#include <string>

#include "ToneTestSupport.h"
#include "context/ModuleIdentify.h"
#include "platform/Cp1251.h"

namespace {

// Checks the tone module from three sides: the raw bytes of its command table, the commands as the
// application object finds them by name, and the built shared library opened with dlopen.
// ToneRecords has FillCommandTable write into a byte buffer and unpacks the count and records for
// the first test, which compares them with tables held in the same order. The library test repeats
// the two calls through dlsym and then lists the exported symbols with nm. The last test takes one
// document through a series of states, each built on the one before, and asks the enable callbacks
// at each stage.
std::vector<OV_FUNCTION_IDENTIFY> ToneRecords(int* count)
{
    // Filled with a nonzero byte so that a field the module leaves unwritten can't pass for a zero
    // or an empty string in the checks below.
    std::vector<char> buffer(OV_IDENTIFY_FUNCTION_BUFFER, '\x7f');
    EXPECT_EQ(tones::FillCommandTable(reinterpret_cast<int*>(buffer.data())), 1);
    // The buffer starts with the int count, and record i begins at 4 + i *
    // sizeof(OV_FUNCTION_IDENTIFY) with no padding. The records may therefore be misaligned for
    // their pointers, so they are copied out instead of being read in place.
    std::memcpy(count, buffer.data(), sizeof(int));
    std::vector<OV_FUNCTION_IDENTIFY> records(static_cast<size_t>(*count));
    for (int i = 0; i < *count; ++i)
        std::memcpy(&records[static_cast<size_t>(i)], buffer.data() + 4 + i * sizeof(OV_FUNCTION_IDENTIFY),
                    sizeof(OV_FUNCTION_IDENTIFY));
    return records;
}

}  // namespace

TEST(ToneCommandTable, RecordsInOrderWithTheirTextsAndFlags)
{
    int count = 0;
    const auto records = ToneRecords(&count);
    // The loop below uses the count to index keys and flags, which hold 27 entries each, so a
    // wrong count has to stop the test here.
    ASSERT_EQ(count, 27);
    const char* keys[] = {"AutoLevelsRE", "AutoLevelsGR", "AutoLevelsCom", "AutoLevels", "AutoContrastRE",
                          "AutoContrastGR", "AutoContrastCom", "AutoContrast", "AutoColorRE", "AutoColorGR",
                          "AutoColorCom", "AutoColor", "ContrastBrightnessRE", "ContrastBrightnessGR",
                          "ContrastBrightness", "RGBViewBands", "NegativeСom", "Negative", "CurvesCom", "Curves",
                          "HueSaturation", "Histogram", "ColorRamp", "CreateColorGradient", "TransformRasterPixels",
                          "Flutter", "ResetGradient"};
    // Paired with keys by position: index 3, AutoLevels, has flags 5. A new command needs its
    // entry at the same index in both arrays.
    const uint32_t flags[] = {6, 6, 2, 5, 2, 2, 2, 5, 6, 2, 2, 5, 2, 2, 5, 1, 2, 5, 2, 5, 5, 5, 1, 1, 2, 1, 1};
    std::set<std::string> withFactory;
    for (int i = 0; i < count; ++i) {
        const OV_FUNCTION_IDENTIFY& r = records[static_cast<size_t>(i)];
        SCOPED_TRACE(keys[i]);
        // Names are stored one byte per character in code page 1251, while the literals here are
        // UTF-8, so the field is converted before comparing.
        EXPECT_EQ(ov::Cp1251FieldToUtf8(r.name, sizeof(r.name)), keys[i]);
        EXPECT_EQ(r.flags, flags[i]);
        EXPECT_EQ(r.behaviour, 0u);
        EXPECT_EQ(r.state, 4u);
        EXPECT_EQ(r.threaded, 0u);
        EXPECT_EQ(r.hotKey, 0u);
        EXPECT_EQ(r.dataBufferSize, 0u);
        EXPECT_EQ(r.checkMark, nullptr);
        EXPECT_NE(r.execute, nullptr);
        if (r.createArguments)
            withFactory.insert(ov::Cp1251FieldToUtf8(r.name, sizeof(r.name)));
    }
    auto text = [](const char* field) { return ov::Cp1251FieldToUtf8(field, OV_FUNCTION_TEXT); };
    EXPECT_EQ(text(records[1].caption), "Автоматическая коррекция каналов (градиент)");
    EXPECT_EQ(text(records[1].menuPath), "");
    EXPECT_EQ(text(records[1].settingsSection), "Изображение\\Автокоррекция");
    // A backslash separates the levels of a menu path.
    EXPECT_EQ(text(records[14].menuPath), "Изображение\\Коррекция\\Яркость/Контраст...");
    EXPECT_EQ(text(records[14].group), "Изображение");
    EXPECT_EQ(records[14].bitmapId, 1003u);
    // Given the 0x7f fill, an empty string here shows that the terminator was really written.
    EXPECT_STREQ(records[12].settingsSection, "");
    // The Es of the key is Cyrillic: D1 in the record's code page.
    EXPECT_EQ(std::string(records[16].name), "Negative\xD1om");
    EXPECT_EQ(withFactory, (std::set<std::string>{"AutoLevelsCom", "AutoContrastCom", "AutoColorCom",
                                                   "ContrastBrightness", "HueSaturation", "Curves", "Histogram"}));
    // Records 17 and 18 share their execute callback.
    EXPECT_EQ(records[16].execute, records[17].execute);
}

TEST(ToneCommandTable, NegativeKeyNeedsTheCyrillicLetter)
{
    ToneWorld world;
    EXPECT_GE(world.app.Functions().GetFuncIndexByName("NegativeСom"), 0);
    EXPECT_LT(world.app.Functions().GetFuncIndexByName("NegativeCom"), 0);
}

TEST(ToneCommandTable, ModuleExportsOnlyItsTwoEntryPoints)
{
    const std::string path = std::string(OV_PLUGIN_LIB_DIR) + "/px_tones.so";
    // RTLD_NOW resolves every symbol at load, so an unresolved function fails on this call and
    // dlerror can name it. RTLD_LOCAL keeps the module's symbols out of later lookups.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto identify = reinterpret_cast<OV_IdentifyProc>(dlsym(module, "OV_Identify"));
    auto functions = reinterpret_cast<OV_IdentifyFunctionProc>(dlsym(module, "OV_IdentifyFunction"));
    ASSERT_NE(identify, nullptr);
    ASSERT_NE(functions, nullptr);
    OV_MODULE_IDENTIFY answer;
    // Prefilled so that the zero expected in name[127] has to come from the call.
    std::memset(&answer, 0x55, sizeof(answer));
    EXPECT_EQ(identify(nullptr, &answer), 1);
    EXPECT_EQ(answer.code, 101);
    EXPECT_EQ(answer.version, 400);
    EXPECT_EQ(answer.kind, 1001);
    EXPECT_STREQ(answer.name, "Raster functions");
    EXPECT_EQ(answer.name[127], 0);
    std::vector<char> buffer(OV_IDENTIFY_FUNCTION_BUFFER);
    EXPECT_EQ(functions(nullptr, buffer.data()), 1);
    int count = 0;
    std::memcpy(&count, buffer.data(), sizeof(count));
    EXPECT_EQ(count, 27);
    // The two function pointers are dead from here on; the rest works on the file alone.
    dlclose(module);

    const std::string command = "nm -D --defined-only " + path + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        // An nm line reads address, kind, name, as in "0000000000001139 T OV_Identify": the name
        // follows the last space and the kind letter stands just before it.
        const size_t space = text.find_last_of(' ');
        std::string name = text.substr(space + 1);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        // Capital letters mark global symbols: T is code, D, B and R are data, W and V are weak.
        // Below, rfind(prefix, 0) == 0 is a starts-with test.
        const char kind = space >= 1 ? text[space - 1] : ' ';
        // Data and code the module defines; the sanitizers' own hooks are not ours.
        if ((kind == 'T' || kind == 'D' || kind == 'B' || kind == 'R' || kind == 'W' || kind == 'V')
            && name.rfind("__", 0) != 0 && name.rfind("_init", 0) != 0 && name.rfind("_fini", 0) != 0
            && name.find("asan") == std::string::npos && name.find("ubsan") == std::string::npos
            && name.find("sancov") == std::string::npos && name.find("sanitizer") == std::string::npos)
            names.insert(name);
    }
    pclose(pipe);
    // If nm can't run, its output is empty and this comparison fails rather than passing
    // unnoticed.
    EXPECT_EQ(names, (std::set<std::string>{"OV_Identify", "OV_IdentifyFunction"}));
}

TEST(ToneCommandTable, EnableChecksFollowLocksLayersAndGradient)
{
    ToneWorld world;
    CKOR* kor = &world.kor;
    // Looks the record up afresh on each call and runs its enable callback, so the answer follows
    // the document's state at that moment.
    auto enabled = [&](const char* key) {
        OV_FUNCTION_IDENTIFY record;
        world.app.Functions().GetFunctionInfo(world.app.Functions().GetFuncIndexByName(key), &record);
        return record.enable(kor, nullptr);
    };
    const char* checked[] = {"AutoLevels", "AutoContrast", "AutoColor", "ContrastBrightness", "RGBViewBands",
                             "Negative", "Histogram", "ColorRamp", "Flutter", "ResetGradient", "Curves"};
    // No raster layer yet.
    for (const char* key : checked)
        EXPECT_FALSE(enabled(key)) << key;
    const int rgb = world.AddRaster(8, 8, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    ASSERT_EQ(rgb, 0);
    for (const char* key : {"AutoLevels", "ContrastBrightness", "RGBViewBands", "Negative", "Histogram", "Curves"})
        EXPECT_TRUE(enabled(key)) << key;
    // ColorRamp stays off for this three-band layer until the one-band grey layer is added at the
    // end. Flutter and ResetGradient wait for the gradient to be marked modified.
    EXPECT_FALSE(enabled("ColorRamp"));
    EXPECT_FALSE(enabled("Flutter"));
    EXPECT_FALSE(enabled("ResetGradient"));
    world.Raster(rgb)->GetViewBand()->GetGradient()->SetModify(1);
    EXPECT_TRUE(enabled("Flutter"));
    EXPECT_TRUE(enabled("ResetGradient"));

    // Held exclusively by another command: every check answers no and leaves the locks alone.
    ASSERT_NE(world.doc->LockDocument(4, nullptr, -1, 0), 0);
    for (const char* key : checked)
        EXPECT_FALSE(enabled(key)) << key;
    world.doc->UnlockDocument(4, nullptr, -1);
    // With the test's own lock released, a bit still set in 2 or 4 would mean that an enable check
    // had taken a lock and kept it.
    EXPECT_EQ(world.doc->IsLockDocument(2 | 4), 0);

    const int grey = world.AddRaster(8, 8, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    ASSERT_EQ(grey, 1);
    EXPECT_TRUE(enabled("ColorRamp"));
}
