#pragma once
// The texts of the acquisition plug-in, by number. Only the Russian table exists.

#include <string>

namespace ov {
class ResourceModule;
}

enum : int {
    IDS_SCAN_FAILED = 8,
    IDS_SCAN_STOPPING = 9,
    IDS_SCAN_TITLE = 10,
    IDS_SCAN_NO_BITS = 11,
    IDS_SCAN_NO_DOCUMENT = 13,
    IDS_SCAN_NO_LAYER = 14,
    IDS_SCAN_NO_RASTER = 15,
    IDS_SCAN_BUILDING = 16,
    IDS_SCAN_NO_PALETTE = 17,
    IDS_SCAN_FILL_FAILED = 18,
    IDS_SCAN_TWAIN_LIBRARY = 19,
    IDS_SCAN_TWAIN_LOAD_FAILED = 20,
    IDS_SCAN_TWAIN_CAPTION = 21,
    IDS_SCAN_IMPORT_MENU = 22,
    IDS_SCAN_SOURCE_FAILED = 23,
    IDS_SCAN_UNKNOWN_FORMAT = 24,
    IDS_SCAN_PROGRESS_DIALOG = 102,
    IDS_SCAN_MENU_PATH = 1000,
    IDS_SCAN_CAPTION = 1001,
    IDS_SCAN_READING = 1002,
    IDS_SCAN_PROCESSING = 1003,
    IDS_SCAN_TRANSFERRING = 1004,
    // The dialogs' own texts.
    IDS_SCAN_SELECT_TITLE = 5001,
    IDS_SCAN_SELECT_LABEL = 5002,
    IDS_SCAN_OPTIONS_TITLE = 5003,
    IDS_SCAN_MODE = 5004,
    IDS_SCAN_RESOLUTION = 5005,
    IDS_SCAN_SOURCE = 5006,
    IDS_SCAN_OK = 5007,
    IDS_SCAN_CANCEL = 5008,
    IDS_SCAN_SCAN = 5009,
    IDS_SCAN_CLOSE = 5010,
};

namespace scan {
// The plug-in's table, registered under "px_scan" for as long as the plug-in is loaded.
ov::ResourceModule& Strings();
// A text of the table; empty for an unknown number.
std::string Text(int id);
// A text with its one "%d" replaced by the number and "%%" by "%".
std::string TextWithNumber(int id, int number);
}  // namespace scan
