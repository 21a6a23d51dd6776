#pragma once
// The texts of the colour plug-in, by number. Only the Russian table exists: the plug-in never
// selects another language.

#include <string>

namespace ov {
class ResourceModule;
}

enum : int {
    IDS_COLOR_SECTION = 39,
    IDS_COLOR_DIALOG_POS = 40,
    IDS_COLOR_VISIBLE = 41,
    IDS_COLOR_MODEL = 42,
    IDS_COLOR_COUNT_SAMPLES = 43,
    IDS_COLOR_SMALL_TILES = 1001,
    IDS_COLOR_MEDIUM_TILES = 1002,
    IDS_COLOR_LARGE_TILES = 1003,
    IDS_COLOR_TILES = 1004,
    IDS_COLOR_LIST = 1005,
    IDS_COLOR_LOAD = 1011,
    IDS_COLOR_SAVE = 1012,
    IDS_COLOR_RESET = 1013,
    IDS_COLOR_NEW_SWATCH = 1050,
    IDS_COLOR_RELABEL = 1051,
    IDS_COLOR_REMOVE = 1052,
    IDS_COLOR_SWATCH_NAME = 1070,
    IDS_COLOR_MODEL_GREY = 2001,
    IDS_COLOR_MODEL_RGB = 2002,
    IDS_COLOR_MODEL_HSB = 2003,
    IDS_COLOR_MODEL_HLS = 2004,
    IDS_COLOR_MODEL_LAB = 2005,
    IDS_COLOR_MODEL_CMYK = 2006,
    IDS_COLOR_MODEL_WEB = 2007,
    IDS_COLOR_CAPTION = 4000,
    IDS_COLOR_MENU = 4001,
    // Dialog texts (captions, labels, buttons).
    IDS_COLOR_PAGE_SAMPLES = 5001,
    IDS_COLOR_ASK_TITLE = 5010,
    IDS_COLOR_ASK_TEXT = 5011,
    IDS_COLOR_ASK_REPLACE = 5012,
    IDS_COLOR_ASK_ADD = 5013,
    IDS_COLOR_CANCEL = 5014,
    IDS_COLOR_OK = 5015,
    IDS_COLOR_DESC_TITLE = 5020,
    IDS_COLOR_DESC_NAME = 5021,
    IDS_COLOR_DESC_TEXT = 5022,
    IDS_COLOR_DESC_PER_PAGE = 5023,
    IDS_COLOR_NEW_COLOR_TITLE = 5030,
    IDS_COLOR_UNTITLED = 5040,
    IDS_COLOR_DEFAULT_SET = 5041,
};

namespace colors {
// The plug-in's table, registered under "px_colors" for as long as the plug-in is loaded.
ov::ResourceModule& Strings();
// A text of the table; empty for an unknown number.
std::string Text(int id);
}  // namespace colors
