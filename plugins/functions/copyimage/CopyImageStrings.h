/*
 * Numbers the texts and the bitmap of the module and declares the two functions that reach them.
 */
#pragma once
// The texts of px_copyimage (Russian only).

namespace ov {
class ResourceModule;
}

enum : int {
    IDS_CI_COPY = 3000,
    IDS_CI_GROUP = 3001,
    IDS_CI_COPY_MENU = 3002,
    IDS_CI_INIT_ERROR = 3004,
    IDS_CI_COPYING = 3005,
    IDS_CI_OPTIONS_SECTION = 3006,
    IDS_CI_PIXEL_INSIDE = 3007,
    IDS_CI_FIXED_SIZE = 3008,
    IDS_CI_SMOOTH_EDGES = 3009,
    IDS_CI_IMAGE_SECTION = 3010,
    IDS_CI_COPY_SUFFIX = 3011,
    IDS_CI_CLEAR = 3012,
    IDS_CI_CLEAR_MENU = 3013,
    // Shares the number 3001 with IDS_CI_GROUP. It is passed only as a bitmap id, never to
    // CopyImageString.
    IDB_CI_COPY = 3001,
};

ov::ResourceModule& CopyImageStrings();
const char* CopyImageString(int id);
