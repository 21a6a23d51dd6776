/*
 * Ties each text number to a name and declares two ways to the texts: the table itself and a
 * lookup of one text.
 */
#pragma once
// The texts of the file browser plug-in, by number.

#include <string>

namespace ov {
class ResourceModule;
}

// Each name has an entry in the table of Strings; a new name needs one too, or Text returns an
// empty string for it. The numbers have gaps and are out of order, so don't loop over them as a
// range.
enum : int {
    IDS_FV_UMBRELLA = 3001,
    IDS_FV_TREE_PANEL = 3002,
    IDS_FV_TREE_PANEL_MENU = 3003,
    IDS_FV_BROWSER_PANEL = 3004,
    IDS_FV_BROWSER_PANEL_MENU = 3005,
    IDS_FV_NEW_FOLDER = 3007,
    IDS_FV_PREVIEW = 3009,
    IDS_FV_MKDIR_FAILED = 3010,
    IDS_FV_MKDIR_CAPTION = 3011,
    IDS_FV_STYLE_ICONS = 3012,
    IDS_FV_STYLE_SMALL = 3013,
    IDS_FV_STYLE_LIST = 3014,
    IDS_FV_STYLE_DETAILS = 3015,
    IDS_FV_OPEN_MENU = 3016,
    IDS_FV_DESKTOP = 3017,
    IDS_FV_COMPUTER = 3018,
    IDS_FV_COL_NAME = 3030,
    IDS_FV_COL_SIZE = 3031,
    IDS_FV_COL_TYPE = 3032,
    IDS_FV_COL_DATE = 3033,
    IDS_FV_RENAME_FAILED = 3040,
    IDS_FV_RENAME_CAPTION = 3041,
    IDS_FV_DELETE_QUESTION = 3042,
    IDS_FV_DELETE_CAPTION = 3043,
    IDS_FV_DELETE_FAILED = 3044,
    IDS_FV_UP = 3021,
    IDS_FV_TIP_OPEN = 32783,
    IDS_FV_TIP_NEW_FOLDER = 32785,
    IDS_FV_TIP_RENAME = 32786,
    IDS_FV_TIP_VIEW = 32787,
    IDS_FV_TIP_REMOVE = 32791,
    IDS_FV_TIP_MORE = 32803,
};

namespace fileview {
ov::ResourceModule& Strings();
// A text of the table; empty for an unknown number.
std::string Text(int id);
}  // namespace fileview
