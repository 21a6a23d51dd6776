#pragma once
// The texts of the navigator plug-in, by number. The plug-in carries only a Russian table.

#include <string>

namespace ov {
class ResourceModule;
}

enum : int {
    IDS_NAV_INFO_MENU = 40,
    IDS_NAV_BITS_PER_CHANNEL = 42,
    IDS_NAV_DPI = 43,
    IDS_NAV_NAVIGATOR = 1000,
    IDS_NAV_NAVIGATOR_MENU = 1002,
    IDS_NAV_INFO = 1003,
    IDS_NAV_COLOR_CURRENT = 2000,
    IDS_NAV_COLOR_GREY = 2001,
    IDS_NAV_COLOR_RGB = 2002,
    IDS_NAV_COLOR_HSB = 2003,
    IDS_NAV_COLOR_HLS = 2004,
    IDS_NAV_COLOR_LAB = 2005,
    IDS_NAV_COLOR_CMYK = 2006,
    IDS_NAV_PIXEL_VALUE = 2007,
    IDS_NAV_PERCENT_VALUE = 2008,
    IDS_NAV_UNIT_CURRENT = 3000,
    IDS_NAV_UNIT_PIXELS = 3001,
    // The labels of the information pane.
    IDS_NAV_LABEL_X = 4000,
    IDS_NAV_LABEL_Y = 4001,
    IDS_NAV_LABEL_W = 4002,
    IDS_NAV_LABEL_H = 4003,
    IDS_NAV_LABEL_GREY = 4010,
    IDS_NAV_LABEL_RED = 4011,
    IDS_NAV_LABEL_GREEN = 4012,
    IDS_NAV_LABEL_BLUE = 4013,
    IDS_NAV_LABEL_HUE = 4014,
    IDS_NAV_LABEL_SATURATION = 4015,
    IDS_NAV_LABEL_BRIGHTNESS = 4016,
    IDS_NAV_LABEL_LIGHTNESS = 4017,
    IDS_NAV_LABEL_LAB_L = 4018,
    IDS_NAV_LABEL_LAB_A = 4019,
    IDS_NAV_LABEL_LAB_B = 4020,
    IDS_NAV_LABEL_CYAN = 4021,
    IDS_NAV_LABEL_MAGENTA = 4022,
    IDS_NAV_LABEL_YELLOW = 4023,
    IDS_NAV_LABEL_BLACK = 4024,
    // The first texts of the pane's statics, replaced at once.
    IDS_NAV_INIT_SIZE = 4030,
    IDS_NAV_INIT_DPI = 4031,
    IDS_NAV_INIT_BITS = 4032,
};

namespace navigator {
ov::ResourceModule& Strings();
// A text of the table; empty for an unknown number.
std::string Text(int id);
}  // namespace navigator
