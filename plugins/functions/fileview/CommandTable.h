#pragma once
// The module record and the three command records of the file browser plug-in.

struct OV_MODULE_IDENTIFY;

namespace fileview {

constexpr int kFileViewCommandCount = 3;

int FillModuleRecord(OV_MODULE_IDENTIFY* answer);
// The count, then the records one after another from byte 4 (each zeroed first); 1.
int FillCommandTable(int* out);

}  // namespace fileview
