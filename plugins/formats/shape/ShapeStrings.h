#pragma once
// The texts of the shapefile plug-in, by number.

namespace ov {
class ResourceModule;
}

enum : int {
    IDS_SHAPE_NO_OBJECTS = 100,
    IDS_SHAPE_MIXED_KINDS = 101,
    IDS_SHAPE_RENAMED_FIELDS = 102,
};

ov::ResourceModule& ShapeRussianStrings();
ov::ResourceModule& ShapeEnglishStrings();
// A text of the Russian table; empty for an unknown number.
const char* ShapeString(int id);
