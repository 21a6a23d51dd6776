#pragma once
// The texts of the projections plug-in, by number (Russian only).

#include <string>

namespace ov {
class ResourceModule;
}

enum : int {
    // Commands, projections manager.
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
    IDS_PRJ_THREE_PARAMS = 7023,
    IDS_PRJ_SEVEN_PARAMS = 7024,
    // List managers.
    IDS_PRJ_SPHEROID_REFUSED = 7012,
    IDS_PRJ_SPHEROID_DESCRIPTION = 7013,
    IDS_PRJ_SPHEROID_SAVE_FAILED = 7016,
    IDS_PRJ_DATUM_DESCRIPTION = 7025,
    IDS_PRJ_DATUM_SAVE_FAILED = 7026,
    IDS_PRJ_DATUM_REFUSED = 7027,
    IDS_PRJ_SPHEROID_ADD_CAPTION = 7028,
    IDS_PRJ_SPHEROID_DELETE_CAPTION = 7029,
    IDS_PRJ_SPHEROID_SAVE_CAPTION = 7030,
    IDS_PRJ_SPHEROID_ADD_QUESTION = 7031,
    IDS_PRJ_SPHEROID_DELETE_QUESTION = 7032,
    IDS_PRJ_SPHEROID_SAVE_QUESTION = 7033,
    IDS_PRJ_DATUM_ADD_CAPTION = 7034,
    IDS_PRJ_DATUM_DELETE_CAPTION = 7035,
    IDS_PRJ_DATUM_SAVE_CAPTION = 7036,
    IDS_PRJ_DATUM_ADD_QUESTION = 7037,
    IDS_PRJ_DATUM_DELETE_QUESTION = 7038,
    IDS_PRJ_DATUM_SAVE_QUESTION = 7039,
    IDS_PRJ_NOT_FOUND = 7048,
    IDS_PRJ_MERIDIAN_DESCRIPTION = 7049,
    IDS_PRJ_MERIDIAN_SAVE_CAPTION = 7050,
    IDS_PRJ_MERIDIAN_ADD_CAPTION = 7051,
    IDS_PRJ_MERIDIAN_ADD_QUESTION = 7052,
    IDS_PRJ_MERIDIAN_SAVE_QUESTION = 7053,
    IDS_PRJ_MERIDIAN_SAVE_FAILED = 7054,
    IDS_PRJ_MERIDIAN_REFUSED = 7055,
    IDS_PRJ_MERIDIAN_DELETE_CAPTION = 7056,
    IDS_PRJ_MERIDIAN_DELETE_QUESTION = 7057,
    // Category manager.
    IDS_PRJ_CATEGORY_ADD_CAPTION = 7040,
    IDS_PRJ_CATEGORY_DELETE_CAPTION = 7041,
    IDS_PRJ_CATEGORY_SAVE_CAPTION = 7042,
    IDS_PRJ_CATEGORY_ADD_QUESTION = 7043,
    IDS_PRJ_CATEGORY_DELETE_QUESTION = 7044,
    IDS_PRJ_CATEGORY_SAVE_QUESTION = 7045,
    IDS_PRJ_CATEGORY_SAVE_FAILED = 7046,
    IDS_PRJ_CATEGORY_DELETE_FAILED = 7047,
    // The dialogs' own texts (captions, labels, buttons). Dialog templates number their captions
    // apart from the string table, and some of their numbers are strings too (7040, 7041), so
    // the template texts live in a range of their own.
    IDS_PRJ_T_DATUM = 20000,         // dialog 2004
    IDS_PRJ_T_SPHEROID,              // dialog 2005
    IDS_PRJ_T_MERIDIAN,              // dialog 7041
    IDS_PRJ_T_GEOGRAPHIC,            // dialog 7005
    IDS_PRJ_T_GEOCENTRIC,            // dialog 7006
    IDS_PRJ_T_PROJECTED,             // dialog 7007
    IDS_PRJ_T_CATEGORIES,            // dialog 7040
    IDS_PRJ_T_DATUMS,                // dialog 7017
    IDS_PRJ_T_SPHEROIDS,             // dialog 7009
    IDS_PRJ_T_MERIDIANS,             // dialog 7008
    IDS_PRJ_T_NAME,
    IDS_PRJ_T_TYPE,
    IDS_PRJ_T_PARAM,                 // "Параметр %d:"
    IDS_PRJ_T_A,
    IDS_PRJ_T_RF,
    IDS_PRJ_T_UNITS,
    IDS_PRJ_T_LONGITUDE,
    IDS_PRJ_T_OK,
    IDS_PRJ_T_CANCEL,
    IDS_PRJ_T_CATEGORY,
    IDS_PRJ_T_MERIDIAN_FIELD,
    IDS_PRJ_T_DATUM_FIELD,
    IDS_PRJ_T_SPHEROID_FIELD,
    IDS_PRJ_T_UNIT_FIELD,
    IDS_PRJ_T_KIND,
    IDS_PRJ_T_ZONE,
    IDS_PRJ_T_ADD,
    IDS_PRJ_T_SAVE,
    IDS_PRJ_T_DELETE,
    IDS_PRJ_T_CHOOSE_CATEGORY,
    IDS_PRJ_T_CHOOSE_DATUM,
    IDS_PRJ_T_CHOOSE_SPHEROID,
    IDS_PRJ_T_CHOOSE_MERIDIAN,
    IDS_PRJ_T_CURRENT,
    IDS_PRJ_T_CHANGE,
    IDS_PRJ_T_NEW,
    IDS_PRJ_T_SIMILAR,
    IDS_PRJ_T_BROWSE,                // "..."
    IDS_PRJ_T_UNKNOWN,               // "<не известны>"
    IDS_PRJ_T_POSITIVE_NUMBER,       // the framework's message for an unsigned number
    // The images of the lists: datum and spheroid 3, category 4, prime meridian 5.
    IDB_PRJ_LIST_IMAGES = 7001,
};

namespace projections {

// The table the module's loader answers from; its name is the plug-in's, so that its pictures
// are found under ":/px_projections/bitmaps/".
ov::ResourceModule& Strings();
// A text of the table; empty when the number is not in it.
std::string Text(int id);

}  // namespace projections
