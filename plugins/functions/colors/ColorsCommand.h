#pragma once
// The colour plug-in's one command, "ColorSamples": a toggle that opens and closes the colour
// sheet, with the state the registry keeps for it between runs and the sheet's settings.

#include <cstddef>
#include <cstdint>

#include "context/FunctionRecords.h"
#include "platform/Dib.h"

class CColorSamplesSheet;
class Ckor_Attributes;
struct OV_MODULE_IDENTIFY;

// The command's data buffer, owned and zeroed by the function registry.
struct COLOR_SHEET_STATE {
    CColorSamplesSheet* sheet;  // the open sheet, null while closed
    int32_t left;               // the sheet's rectangle in screen pixels; all zero: never placed
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t visible;            // 1 when the sheet was open at the last exit
    int32_t model;              // the colour page's model index 0..6
};
static_assert(offsetof(COLOR_SHEET_STATE, sheet) == 0);
static_assert(offsetof(COLOR_SHEET_STATE, left) == 8);
static_assert(offsetof(COLOR_SHEET_STATE, top) == 12);
static_assert(offsetof(COLOR_SHEET_STATE, right) == 16);
static_assert(offsetof(COLOR_SHEET_STATE, bottom) == 20);
static_assert(offsetof(COLOR_SHEET_STATE, visible) == 24);
static_assert(offsetof(COLOR_SHEET_STATE, model) == 28);
static_assert(sizeof(COLOR_SHEET_STATE) == 32);

namespace colors {

inline constexpr const char* kCommandKey = "ColorSamples";

// The 140-byte module record; 1.
int FillModuleRecord(OV_MODULE_IDENTIFY* answer);
// The count 1, then the one command record from byte 4; 1.
int FillCommandTable(int* out);

bool ColorSamplesExecute(CKOR* context, OV_PARAM* param);
void ColorSamplesMessage(CKOR* context, OV_PARAM* param);

// The command's data buffer, found through the registry by the execute callback's address;
// null without a main frame or when the command is not registered.
COLOR_SHEET_STATE* FindState(CKOR* context);

// The three sheet items of "ColorServiceParameters": a missing item is added (options 4)
// with the state's rectangle, 0 or 1 and the state takes that value.
void ReadSheetSettings(Ckor_Attributes* settings, COLOR_SHEET_STATE* state);
void WriteSheetSettings(Ckor_Attributes* settings, const COLOR_SHEET_STATE* state);

// Opens the sheet (placed, started, shown) and closes it (rectangle and settings written).
void OpenSheet(CKOR* context, COLOR_SHEET_STATE* state);
void CloseSheet(CKOR* context, COLOR_SHEET_STATE* state);

// The first placement of a sheet: 269 wide, its left (frame left + client right - 569), its top
// (frame top + client bottom / 100), keeping the given height.
ov::RECT FirstSheetRect(const ov::RECT& frameWindow, const ov::RECT& frameClient, int height);

}  // namespace colors
