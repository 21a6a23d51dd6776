#pragma once
// The texts of the ERDAS IMAGINE plug-in, by number.

namespace ov {
class ResourceModule;
}

enum : int {
    IDS_ERDAS_PROJECTION_LOST = 100,
    IDS_ERDAS_SAVING_LAYER = 101,
};

ov::ResourceModule& ErdasRussianStrings();
ov::ResourceModule& ErdasEnglishStrings();
// A text of the Russian table; empty for an unknown number.
const char* ErdasString(int id);
