#pragma once
// The module record and the 16 command records of the image plug-in.

struct OV_MODULE_IDENTIFY;

namespace imagefx {

constexpr int kImageCommandCount = 16;

// The 140-byte module record; 1.
int FillModuleRecord(OV_MODULE_IDENTIFY* answer);
// The count 0, the records one after another from byte 4 (each zeroed first), then the count.
int FillCommandTable(int* out);

}  // namespace imagefx
