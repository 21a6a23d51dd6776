#pragma once
// The texts of the own-format plug-in, by number.

namespace ov {
class ResourceModule;
}

enum : int {
    IDS_ORD_READ_VECTOR = 100,
    IDS_ORD_READ_TABLE = 101,
    IDS_ORD_WRITE_VECTOR = 102,
    IDS_ORD_WRITE_TABLE = 103,
    IDS_ORD_WRITE_IMAGE = 104,
    IDS_ORD_PYRAMID = 105,
    IDS_ORD_BAND = 106,
    IDS_ORD_WRITE_SELECT = 107,
    IDS_ORD_READ_SELECT = 108,
    IDS_ORD_WRITE_TEXT = 109,
    IDS_ORD_READ_TEXT = 110,
    IDS_ORD_WRITE_GCP = 111,
    IDS_ORD_READ_GCP = 112,
    IDS_ORD_WRITE_CUSTOM = 113,
    IDS_ORD_READ_CUSTOM = 114,
};

ov::ResourceModule& OrdRussianStrings();
ov::ResourceModule& OrdEnglishStrings();
// A text of the Russian table; empty for an unknown number.
const char* OrdString(int id);
