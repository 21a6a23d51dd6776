#pragma once
// The texts of the TGA plug-in, by number.

namespace ov {
class ResourceModule;
}

enum : int {
    IDS_TGA_FILTER = 1000,
    IDS_TGA_MAP_DEPTH = 1001,
    IDS_TGA_RESOLUTION = 1002,
};

// The Russian table (all texts) and the English one (the filter text only).
ov::ResourceModule& TgaRussianStrings();
ov::ResourceModule& TgaEnglishStrings();
// A text of the Russian table; empty for an unknown number.
const char* TgaString(int id);
