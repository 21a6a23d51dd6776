#pragma once
// The texts of the MapInfo plug-in, by number.

namespace ov {
class ResourceModule;
}

enum : int {
    IDS_MIF_ID_COLUMN = 1,
    IDS_MIF_WRITE_OBJECTS = 100,
    IDS_MIF_WRITE_TEXTS = 102,
    IDS_MIF_EMPTY_OBJECTS = 103,
};

// The Russian table and its English twin.
ov::ResourceModule& MapInfoRussianStrings();
ov::ResourceModule& MapInfoEnglishStrings();
// The table of the interface language: English when the messages locale names another
// language than Russian, Russian otherwise (also for the C locale).
ov::ResourceModule& MapInfoStrings();
