#pragma once
// The module record and the 22 command records of the view-tools plug-in.

struct OV_MODULE_IDENTIFY;

namespace docinfo {

constexpr int kDocInfoCommandCount = 22;

// The 140-byte module record; 1.
int FillModuleRecord(OV_MODULE_IDENTIFY* answer);
// The count, then the records one after another from byte 4 (each zeroed first); 1.
int FillCommandTable(int* out);

}  // namespace docinfo
