#pragma once
// The module record and the two command records of the navigator plug-in.

struct OV_MODULE_IDENTIFY;

namespace navigator {

constexpr int kNavigatorCommandCount = 2;

// The 140-byte module record; 1.
int FillModuleRecord(OV_MODULE_IDENTIFY* answer);
// The count, then "Navigator" and "ColorPicker" from byte 4; 1.
int FillCommandTable(int* out);

}  // namespace navigator
