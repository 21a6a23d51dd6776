#pragma once
// The plug-in's string table, in Russian (the one in use) and in English.

#include "platform/StringTable.h"

enum : int { IDS_DXF_FILTER = 5000 };

ov::ResourceModule& DxfRussianStrings();
ov::ResourceModule& DxfEnglishStrings();
const char* DxfString(int id);
