/*
 * Numbers the texts of px_colormode and declares the table accessor and the lookup by id.
 */
#pragma once
// The texts of px_colormode (Russian only).

namespace ov {
class ResourceModule;
}

enum : int {
    IDS_CM_LAB = 4000,
    IDS_CM_LAB_MENU = 4001,
    IDS_CM_HSB = 4002,
    IDS_CM_HSB_MENU = 4003,
    IDS_CM_HLS = 4004,
    IDS_CM_HLS_MENU = 4005,
    IDS_CM_PROGRESS = 4006,
    IDS_CM_UNDO = 4007,
    IDS_CM_RGB = 4009,
    IDS_CM_RGB_MENU = 4010,
    IDS_CM_GRAY = 4011,
    IDS_CM_CMYK = 4012,
    IDS_CM_GRAY_MENU = 4013,
    IDS_CM_CMYK_MENU = 4014,
    // Has the same value as IDS_CM_LAB_MENU, so the number alone does not tell the two apart.
    IDB_CM_UNDO = 4001,
};

ov::ResourceModule& ColorModeStrings();
const char* ColorModeString(int id);
