/*
 * Gives every text of the image plug-in a fixed number and offers two ways to the text behind it.
 * Text looks one up by number and hands back a string of its own. Strings gives the module that
 * holds the table, which code puts in force with a resource scope before it shows texts.
 */
#pragma once
// The texts of the image plug-in, by number, in Russian.

#include <string>

namespace ov {
class ResourceModule;
}

// The enumeration is unscoped and based on int, so a value goes straight into Text and can take
// part in index arithmetic. The numbers are written out and have gaps, so a new entry does not
// shift the ones after it.
enum : int {
    IDS_IMG_UCHAR = 1,
    IDS_IMG_UCHAR_MENU = 2,
    IDS_IMG_CHAR = 3,
    IDS_IMG_CHAR_MENU = 4,
    IDS_IMG_USHORT = 5,
    IDS_IMG_USHORT_MENU = 6,
    IDS_IMG_SHORT = 7,
    IDS_IMG_SHORT_MENU = 8,
    IDS_IMG_ULONG = 9,
    IDS_IMG_ULONG_MENU = 10,
    IDS_IMG_LONG = 11,
    IDS_IMG_LONG_MENU = 12,
    IDS_IMG_FLOAT = 13,
    IDS_IMG_FLOAT_MENU = 14,
    IDS_IMG_DOUBLE = 15,
    IDS_IMG_DOUBLE_MENU = 16,
    IDS_IMG_CFLOAT = 17,
    IDS_IMG_CFLOAT_MENU = 18,
    IDS_IMG_CDOUBLE = 19,
    IDS_IMG_CDOUBLE_MENU = 20,
    IDS_IMG_SET_PIXEL_TYPE = 21,
    IDS_IMG_POSITION = 22,
    IDS_IMG_POSITION_MENU = 23,
    IDS_IMG_COMPOUND = 26,
    IDS_IMG_COMPOUND_MENU = 27,
    IDS_IMG_BAND_COLUMN = 28,
    IDS_IMG_TYPE_COLUMN = 29,
    // Pixel type t has its name at this number plus t - 1, so type 4 is found at 33. The numbers
    // 31 to 39 have no enumerators but are taken.
    IDS_IMG_TYPE_NAME_FIRST = 30,  // 30 .. 39: the names of pixel types 1 .. 10
    IDS_IMG_SCALE_TURN_MENU = 40,
    IDS_IMG_SCALE_TURN = 41,
    IDS_IMG_SIZE = 50,
    IDS_IMG_SIZE_MENU = 52,
    IDS_IMG_INFO = 53,
    IDS_IMG_INFO_MENU = 54,
    IDS_IMG_GROUP = 55,
    IDS_IMG_PIXEL_WORD = 60,
    IDS_IMG_DOC_ACCESS_ERROR = 65,
    IDS_IMG_CONVERTING = 99,
    IDS_IMG_DONE = 101,
    IDS_IMG_NO_DISK_SPACE = 102,
    IDS_IMG_RESIZING = 103,
    IDS_IMG_CANCELLED = 104,
    IDS_IMG_BAD_VALUE = 106,
    // The compound-bands dialog.
    IDS_IMG_CB_TITLE = 300,
    IDS_IMG_CB_ACCEPT = 301,
    IDS_IMG_CB_REJECT = 302,
    IDS_IMG_CB_LAYERS_GROUP = 303,
    IDS_IMG_CB_BANDS_GROUP = 304,
    // The image-size dialog.
    IDS_IMG_IS_WIDTH = 400,
    IDS_IMG_IS_HEIGHT = 401,
    IDS_IMG_IS_PIXELS = 402,
    IDS_IMG_IS_PERCENT = 403,
    IDS_IMG_IS_FILE_SIZE = 404,
    IDS_IMG_IS_RESOLUTION = 405,
    IDS_IMG_IS_RESAMPLE = 406,
    IDS_IMG_IS_PROPORTIONS = 407,
    IDS_IMG_IS_KEEP_GEO = 408,
    IDS_IMG_IS_GEO_BUTTON = 409,
    IDS_IMG_IS_UL_X = 410,
    IDS_IMG_IS_UL_Y = 411,
    IDS_IMG_IS_LR_X = 412,
    IDS_IMG_IS_LR_Y = 413,
    IDS_IMG_IS_CORNERS = 414,
    IDS_IMG_IS_PROJ_X = 415,
    IDS_IMG_IS_PROJ_Y = 416,
    IDS_IMG_IS_PIXEL_GROUP = 417,
    IDS_IMG_IS_UNITS = 418,
    IDS_IMG_IS_OK = 419,
    IDS_IMG_IS_CANCEL = 420,
    IDS_IMG_IS_NEAREST = 421,
    IDS_IMG_IS_BILINEAR = 422,
    IDS_IMG_IS_BIQUADRATIC = 423,
    IDS_IMG_IS_BICUBIC = 424,
    IDS_IMG_IS_INTERPOLATION = 425,
    IDS_IMG_IS_PIXEL_DIMENSIONS = 426,
    IDS_IMG_IS_DOCUMENT_SIZE = 427,
    IDS_IMG_IS_MB = 428,
};

namespace imagefx {
ov::ResourceModule& Strings();
// A text of the plug-in's table; empty for an unknown number.
std::string Text(int id);
}  // namespace imagefx
