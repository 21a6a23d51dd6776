#pragma once
// The texts of the projections plug-in, by number. Only the Russian table exists.

#include <string>

namespace ov {
class ResourceModule;
}

enum : int {
    IDS_PRJ_GROUP = 2002,
    IDS_PRJ_MANAGER_CAPTION = 7000,
    IDS_PRJ_MANAGER_MENU = 7001,
    IDS_PRJ_CALCULATOR_CAPTION = 7002,
    IDS_PRJ_CALCULATOR_MENU = 7003,
    IDS_PRJ_TEMPLATES_ROOT = 7004,
    IDS_PRJ_DEFINED_ROOT = 7005,
    IDS_PRJ_NOT_DEFINED = 7006,
    IDS_PRJ_DESCRIPTION = 7007,
    IDS_PRJ_DESCRIPTION_PROJECTED = 7008,
    IDS_PRJ_DELETE_FAILED = 7009,
    IDS_PRJ_ADD_FAILED = 7010,
    IDS_PRJ_SAVE_FAILED = 7011,
    IDS_PRJ_DESCRIPTION_PLAN = 7014,
    IDS_PRJ_NON_EARTH = 7015,
    IDS_PRJ_ADD_CAPTION = 7017,
    IDS_PRJ_ADD_ASK = 7018,
    IDS_PRJ_DELETE_CAPTION = 7019,
    IDS_PRJ_DELETE_ASK = 7020,
    IDS_PRJ_SAVE_CAPTION = 7021,
    IDS_PRJ_SAVE_ASK = 7022,
    IDS_PRJ_NOTHING_SIMILAR = 7048,
};

namespace projections {
// The plug-in's table, registered under "px_projections" for as long as the plug-in is loaded.
ov::ResourceModule& Strings();
// A text of the table; empty for an unknown number.
std::string Text(int id);
}  // namespace projections
