#pragma once
// The texts of the tone plug-in, by number, in Russian and in English.

#include <string>

namespace ov {
class ResourceModule;
}

enum : int {
    IDS_TONE_BRIGHTNESS_CONTRAST = 1,
    IDS_TONE_BRIGHTNESS_CONTRAST_MENU = 2,
    IDS_TONE_AUTO_SECTION = 6,
    IDS_TONE_LOW_THRESHOLD = 7,
    IDS_TONE_HIGH_THRESHOLD = 8,
    IDS_TONE_VIEW_BANDS = 100,
    IDS_TONE_VIEW_BANDS_MENU = 101,
    IDS_TONE_NEGATIVE_MENU = 102,
    IDS_TONE_NEGATIVE = 103,
    IDS_TONE_GROUP = 200,
    IDS_TONE_CURVES_MENU = 201,
    IDS_TONE_CURVES = 202,
    IDS_TONE_HISTOGRAM_MENU = 203,
    IDS_TONE_HISTOGRAM = 204,
    IDS_TONE_COLOR_RAMP = 205,
    IDS_TONE_COLOR_RAMP_MENU = 206,
    IDS_TONE_CREATE_GRADIENT = 207,
    IDS_TONE_CREATE_GRADIENT_MENU = 208,
    IDS_TONE_HUE_SATURATION = 210,
    IDS_TONE_HUE_SATURATION_MENU = 211,
    IDS_TONE_TRANSFORM = 213,
    IDS_TONE_BC_RASTER = 214,
    IDS_TONE_BC_GRADIENT = 215,
    IDS_TONE_FLUTTER = 216,
    IDS_TONE_FLUTTER_MENU = 217,
    IDS_TONE_RESET_GRADIENT = 218,
    IDS_TONE_RESET_GRADIENT_MENU = 219,
    IDS_TONE_AUTO_LEVELS = 220,
    IDS_TONE_AUTO_LEVELS_MENU = 221,
    IDS_TONE_AUTO_LEVELS_RE = 222,
    IDS_TONE_AUTO_LEVELS_GR = 223,
    IDS_TONE_AUTO_CONTRAST = 224,
    IDS_TONE_AUTO_CONTRAST_RE = 225,
    IDS_TONE_AUTO_CONTRAST_GR = 226,
    IDS_TONE_AUTO_CONTRAST_MENU = 227,
    IDS_TONE_AUTO_COLOR = 228,
    IDS_TONE_AUTO_COLOR_RE = 229,
    IDS_TONE_AUTO_COLOR_GR = 230,
    IDS_TONE_AUTO_COLOR_MENU = 231,
    IDS_TONE_BRIGHTNESS_WORD = 603,
    IDS_TONE_CONTRAST_WORD = 604,
    // The brightness/contrast dialog.
    IDS_TONE_BC_TITLE = 1100,
    IDS_TONE_BC_BRIGHTNESS_LABEL = 1101,
    IDS_TONE_BC_CONTRAST_LABEL = 1102,
    IDS_TONE_PREVIEW = 1103,
    IDS_TONE_OK = 1104,
    IDS_TONE_CANCEL = 1105,
    // The view-bands dialog and its labels by colour mode.
    IDS_TONE_VB_TITLE = 1200,
    IDS_TONE_VB_COLOR = 1201,
    IDS_TONE_VB_CHANNEL0 = 1202,
    IDS_TONE_VB_CHANNEL1 = 1203,
    IDS_TONE_VB_CHANNEL2 = 1204,
    IDS_TONE_VB_CHANNEL3 = 1205,
    IDS_TONE_VB_ALPHA = 1206,
    IDS_TONE_VB_GREY = 1210,
    IDS_TONE_VB_RED = 1211,
    IDS_TONE_VB_GREEN = 1212,
    IDS_TONE_VB_BLUE = 1213,
    IDS_TONE_VB_HUE = 1214,
    IDS_TONE_VB_SATURATION = 1215,
    IDS_TONE_VB_BRIGHTNESS = 1216,
    IDS_TONE_VB_LIGHTNESS = 1217,
    IDS_TONE_VB_SAT = 1218,
    IDS_TONE_VB_A = 1219,
    IDS_TONE_VB_B = 1220,
    IDS_TONE_VB_CYAN = 1221,
    IDS_TONE_VB_MAGENTA = 1222,
    IDS_TONE_VB_YELLOW = 1223,
    IDS_TONE_VB_BLACK = 1224,
    IDS_TONE_VB_MODE_GRAY = 1230,
    IDS_TONE_VB_MODE_RGB = 1231,
    IDS_TONE_VB_MODE_HSB = 1232,
    IDS_TONE_VB_MODE_HLS = 1233,
    IDS_TONE_VB_MODE_LAB = 1234,
    IDS_TONE_VB_MODE_CMYK = 1235,
};

namespace tones {
ov::ResourceModule& RussianStrings();
ov::ResourceModule& EnglishStrings();
// The table of the user interface's language. The English table is kept for a platform that
// asks for language 1033; this one never does, so the texts are Russian, as in every module.
ov::ResourceModule& Strings();
// A text of the current language's table; empty for an unknown number.
std::string Text(int id);
}  // namespace tones
