/*
 * Numbers the plug-in's texts and declares access to them. A number chosen here is used in the
 * command table and in the dialogs, and leads to its text through the single table behind
 * Strings().
 */
#pragma once
// The texts of the view-tools plug-in, by number (Russian only).

#include <string>

namespace ov {
class ResourceModule;
}

// The values are lookup keys, so gaps are harmless but duplicates would make two texts compete for
// one number. Each must stay above 0: the command table reads 0 as "no text" and -1 as the marker
// for an empty settings section, and its copy routine skips both.
enum : int {
    IDS_DI_GLASS = 44,
    IDS_DI_GLASS_MENU = 45,
    IDS_DI_GLASS_SECTION = 46,
    IDS_DI_GLASS_WIDTH = 47,
    IDS_DI_GLASS_HEIGHT = 48,
    IDS_DI_GLASS_ZOOM = 49,
    IDS_DI_DOCUMENT = 50,
    IDS_DI_LAYER = 51,
    IDS_DI_DOCUMENT_INFO = 66,
    IDS_DI_DOCUMENT_INFO_MENU = 69,
    IDS_DI_FILE_GROUP = 70,
    IDS_DI_INCREASE = 100,
    IDS_DI_VIEW_GROUP = 102,
    IDS_DI_DECREASE = 103,
    IDS_DI_FIT = 104,
    IDS_DI_ACTUAL = 105,
    IDS_DI_ZOOM_TOOL = 106,
    IDS_DI_CHIP = 107,
    IDS_DI_ZOOM = 109,
    IDS_DI_INCREASE_MENU = 110,
    IDS_DI_DECREASE_MENU = 111,
    IDS_DI_FIT_MENU = 112,
    IDS_DI_ACTUAL_MENU = 113,
    IDS_DI_CHIP_MENU = 114,
    IDS_DI_HAND = 115,
    IDS_DI_POINTER = 116,
    IDS_DI_TILE3 = 117,
    IDS_DI_TILE3_MENU = 118,
    IDS_DI_TILE2 = 119,
    IDS_DI_TILE2_MENU = 120,
    IDS_DI_TILE31_MENU = 121,
    IDS_DI_TILE31 = 122,
    IDS_DI_REDRAW = 125,
    IDS_DI_REDRAW_MENU = 126,
    IDS_DI_FIT_LAYER = 127,
    IDS_DI_FIT_LAYER_MENU = 128,
    IDS_DI_BACKWARD = 129,
    IDS_DI_FORWARD = 130,
    IDS_DI_BACKWARD_MENU = 131,
    IDS_DI_FORWARD_MENU = 132,
    IDS_DI_CLOSE_CHIP = 134,
    IDS_DI_CLOSE_CHIP_MENU = 135,
    IDS_DI_CAPTURE = 136,
    IDS_DI_CAPTURE_MENU = 137,
    IDS_DI_CAPTURE_ERROR = 139,
    IDS_DI_CAPTURE_TITLE = 140,
    IDS_DI_LOAD_CHIP = 141,
    IDS_DI_SAVE_CHIP = 142,
    IDS_DI_LOAD_CHIP_MENU = 143,
    IDS_DI_SAVE_CHIP_MENU = 144,
    IDS_DI_CHIP_SECTION = 150,
    IDS_DI_SAVING_NOTICE = 151,
    IDS_DI_PIXEL_POINT = 310,
    IDS_DI_PIXEL_AREA = 311,
    IDS_DI_GEO_TRANSFORM = 401,
};

namespace docinfo {

// The table the module's loader answers from.
ov::ResourceModule& Strings();
// A text of the table; empty when the number is not in it.
std::string Text(int id);

}  // namespace docinfo
