/*
 * Describes the tone plug-in to its host. One static table holds a row per command, and the host's
 * records are filled by walking those rows. Numbers and function pointers go over unchanged, while
 * captions, menu paths and groups are kept as string ids and are loaded and converted to the
 * single-byte code page only when the table is asked for. Adding a command means adding a row and
 * raising the count in the assertion here and in the header's constant.
 */
#include "CommandTable.h"

#include <cstring>

#include "context/FunctionTable.h"
#include "AutoLevels.h"
#include "BrightnessContrast.h"
#include "ColorRampDialog.h"
#include "CreateGradientDialog.h"
#include "CurveArguments.h"
#include "Curves.h"
#include "HistogramLevels.h"
#include "HueSaturation.h"
#include "Negative.h"
#include "PixelTransform.h"
#include "ToneArguments.h"
#include "ToneCommon.h"
#include "TonesStrings.h"
#include "ViewBandsDialog.h"
#include "context/FunctionRecords.h"
#include "context/ModuleIdentify.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

namespace {

// One command as the table keeps it. Texts are string ids, with 0 for no text, and a null enable
// or factory is handed on as null. In the present rows a menu id and an enable procedure come
// together, with odd flags; rows without a menu id have no enable procedure and even flags. Keep
// to that pattern when adding a row.
struct CommandRow {
    const char* key;
    int caption;
    int menu;
    int group;
    uint32_t bitmap;
    uint32_t flags;
    // True gives the record the shared IDS_TONE_AUTO_SECTION text as its settings section; the
    // automatic commands and Histogram use it.
    bool autoSection;
    OV_ExecuteProc execute;
    OV_EnableProc enable;
    OV_ArgumentsFactory factory;
};

using tones::NewAutoLevelsArguments;
using tones::NewContrastBrightnessArguments;

// The order is the registry's: callers and macro files find the commands by these keys.
const CommandRow kCommands[] = {
    {"AutoLevelsRE", IDS_TONE_AUTO_LEVELS_RE, 0, 0, 0, 6, true, tones::AutoLevelsRE, nullptr, nullptr},
    {"AutoLevelsGR", IDS_TONE_AUTO_LEVELS_GR, 0, 0, 0, 6, true, tones::AutoLevelsGR, nullptr, nullptr},
    {"AutoLevelsCom", IDS_TONE_AUTO_LEVELS, 0, 0, 0, 2, true, tones::AutoLevelsCom, nullptr, NewAutoLevelsArguments},
    {"AutoLevels", IDS_TONE_AUTO_LEVELS, IDS_TONE_AUTO_LEVELS_MENU, 0, 0, 5, true, tones::AutoLevels,
     tones::RasterLayerCheck, nullptr},
    {"AutoContrastRE", IDS_TONE_AUTO_CONTRAST_RE, 0, 0, 0, 2, true, tones::AutoContrastRE, nullptr, nullptr},
    {"AutoContrastGR", IDS_TONE_AUTO_CONTRAST_GR, 0, 0, 0, 2, true, tones::AutoContrastGR, nullptr, nullptr},
    {"AutoContrastCom", IDS_TONE_AUTO_CONTRAST, 0, 0, 0, 2, true, tones::AutoContrastCom, nullptr,
     NewAutoLevelsArguments},
    {"AutoContrast", IDS_TONE_AUTO_CONTRAST, IDS_TONE_AUTO_CONTRAST_MENU, 0, 0, 5, true, tones::AutoContrast,
     tones::RasterLayerCheck, nullptr},
    {"AutoColorRE", IDS_TONE_AUTO_COLOR_RE, 0, 0, 0, 6, true, tones::AutoColorRE, nullptr, nullptr},
    {"AutoColorGR", IDS_TONE_AUTO_COLOR_GR, 0, 0, 0, 2, true, tones::AutoColorGR, nullptr, nullptr},
    {"AutoColorCom", IDS_TONE_AUTO_COLOR, 0, 0, 0, 2, true, tones::AutoColorCom, nullptr, NewAutoLevelsArguments},
    {"AutoColor", IDS_TONE_AUTO_COLOR, IDS_TONE_AUTO_COLOR_MENU, 0, 0, 5, true, tones::AutoColor,
     tones::RasterLayerCheck, nullptr},
    {"ContrastBrightnessRE", IDS_TONE_BC_RASTER, 0, 0, 0, 2, false, tones::ContrastBrightnessRE, nullptr, nullptr},
    {"ContrastBrightnessGR", IDS_TONE_BC_GRADIENT, 0, 0, 0, 2, false, tones::ContrastBrightnessGR, nullptr, nullptr},
    {"ContrastBrightness", IDS_TONE_BRIGHTNESS_CONTRAST, IDS_TONE_BRIGHTNESS_CONTRAST_MENU, IDS_TONE_GROUP, 1003, 5,
     false, tones::ContrastBrightness, tones::ActiveViewRasterCheck, NewContrastBrightnessArguments},
    {"RGBViewBands", IDS_TONE_VIEW_BANDS, IDS_TONE_VIEW_BANDS_MENU, IDS_TONE_GROUP, 1005, 1, false,
     tones::RGBViewBands, tones::ViewBandsCheck, nullptr},
    // The C is the Cyrillic Es.
    {"NegativeСom", IDS_TONE_NEGATIVE, 0, 0, 0, 2, false, tones::Negative, nullptr, nullptr},
    {"Negative", IDS_TONE_NEGATIVE, IDS_TONE_NEGATIVE_MENU, IDS_TONE_GROUP, 1006, 5, false, tones::Negative,
     tones::CurvesRasterCheck, nullptr},
    {"CurvesCom", IDS_TONE_CURVES, 0, 0, 0, 2, false, tones::CurvesCom, nullptr, nullptr},
    {"Curves", IDS_TONE_CURVES, IDS_TONE_CURVES_MENU, IDS_TONE_GROUP, 1007, 5, false, tones::Curves,
     tones::CurvesRasterCheck, tones::NewCurvesArguments},
    {"HueSaturation", IDS_TONE_HUE_SATURATION, IDS_TONE_HUE_SATURATION_MENU, IDS_TONE_GROUP, 0, 5, false,
     tones::HueSaturation, tones::HueSaturationCheck, tones::NewHueSaturationArguments},
    {"Histogram", IDS_TONE_HISTOGRAM, IDS_TONE_HISTOGRAM_MENU, IDS_TONE_GROUP, 1009, 5, true, tones::Histogram,
     tones::ViewBandsCheck, tones::NewHistogramArguments},
    {"ColorRamp", IDS_TONE_COLOR_RAMP, IDS_TONE_COLOR_RAMP_MENU, IDS_TONE_GROUP, 1012, 1, false, tones::ColorRamp,
     tones::GreyRasterCheck, nullptr},
    {"CreateColorGradient", IDS_TONE_CREATE_GRADIENT, IDS_TONE_CREATE_GRADIENT_MENU, IDS_TONE_GROUP, 1016, 1, false,
     tones::CreateColorGradient, tones::CreateColorGradientCheck, nullptr},
    {"TransformRasterPixels", IDS_TONE_TRANSFORM, 0, 0, 0, 2, false, tones::TransformRasterPixels, nullptr, nullptr},
    {"Flutter", IDS_TONE_FLUTTER, IDS_TONE_FLUTTER_MENU, 0, 0, 1, false, tones::Flutter, tones::ModifiedGradientCheck,
     nullptr},
    {"ResetGradient", IDS_TONE_RESET_GRADIENT, IDS_TONE_RESET_GRADIENT_MENU, 0, 0, 1, false, tones::ResetGradient,
     tones::ModifiedGradientCheck, nullptr},
};
constexpr int kCommandCount = static_cast<int>(sizeof(kCommands) / sizeof(kCommands[0]));
// Breaks the build when a row is added or dropped unnoticed. The header's kToneCommandCount is a
// separate literal, so change both together.
static_assert(kCommandCount == 27);

// A text of the table, at most 511 characters, in the records' single-byte code page.
void CopyText(char* field, int id)
{
    // An id of 0 leaves the field as it was, which is empty because the records are zeroed
    // beforehand.
    if (!id)
        return;
    ov::Utf8ToCp1251Field(ov::LoadResourceString(id), field, OV_FUNCTION_TEXT);
}

}  // namespace

namespace tones {

// The module name is a literal here, so unlike the command texts it needs no string table in
// scope.
int FillModuleRecord(OV_MODULE_IDENTIFY* answer)
{
    return ov::FillFunctionModuleRecord(answer, "Raster functions");
}

// Returns 0 without writing when there is no buffer; otherwise passes on the result of
// WriteFunctionTable, which calls back for each record to be filled.
int FillCommandTable(int* out)
{
    if (!out)
        return 0;
    // Must stay alive during the whole write, because CopyText loads its strings inside the
    // callback.
    ov::ResourceModuleScope scope(&Strings());
    return ov::WriteFunctionTable(out, kCommandCount, [&](int i, OV_FUNCTION_IDENTIFY& record) {
        const CommandRow& row = kCommands[i];
        // The key is converted as well, not just the captions: the Cyrillic letter in one of the
        // Negative keys takes two bytes in UTF-8 but one in the record, so a plain byte copy would
        // give a name that lookups in the single-byte code page miss.
        ov::Utf8ToCp1251Field(row.key, record.name, sizeof(record.name));
        CopyText(record.caption, row.caption);
        CopyText(record.menuPath, row.menu);
        CopyText(record.group, row.group);
        if (row.autoSection)
            CopyText(record.settingsSection, IDS_TONE_AUTO_SECTION);
        record.bitmapId = row.bitmap;
        // Behaviour and state are the same for all rows, so they are set here and have no column
        // in the table.
        record.behaviour = OV_BEHAVIOUR_COMMAND;
        record.state = OV_STATE_REST;
        record.flags = row.flags;
        record.execute = row.execute;
        record.enable = row.enable;
        record.createArguments = row.factory;
    });
}

}  // namespace tones
