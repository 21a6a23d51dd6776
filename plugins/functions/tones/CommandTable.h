#pragma once
// The module record and the 27 command records of the tone plug-in.

struct OV_MODULE_IDENTIFY;

namespace tones {

constexpr int kToneCommandCount = 27;

// The 140-byte module record; 1.
int FillModuleRecord(OV_MODULE_IDENTIFY* answer);
// The count, then the records one after another from byte 4 (each zeroed first); 1.
int FillCommandTable(int* out);

}  // namespace tones
