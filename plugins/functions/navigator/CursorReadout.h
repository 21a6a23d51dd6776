#pragma once
// What the information pane shows for the point under the cursor, as plain values and texts:
// the band values converted into a colour mode and formatted, the coordinate and size texts,
// and the image texts. The pane reads the raster and the view; everything here is pure, so
// that it can be checked against other tools without windows.

#include <array>
#include <cstdint>
#include <string>

namespace navigator {

// The colour modes of the system: 1 grey, 2 RGB, 3 HSB, 4 HLS, 5 Lab, 6 CMYK.
constexpr int kChannelCount = 4;

// One displayed channel: the band it shows (-1 none, or a band the raster does not have),
// the value read and the band's display range and pixel type.
struct ChannelSample {
    int band = -1;
    double value = 0;
    double low = 0;
    double high = 0;
    int pixelType = 0;
};

struct ReadoutInput {
    int rasterMode = 1;    // the raster's own colour mode
    int displayMode = 0;   // 0 the raster's own mode, else 1 to 6
    int showPercent = 0;
    ChannelSample channels[kChannelCount];
    // The numbers show only when the last band read succeeded.
    bool valuesValid = false;
};

// Whether two inputs give the same texts: every field alike, the numbers bit for bit (-0 and 0
// read differently, and a NaN is the same as itself).
bool SameInput(const ReadoutInput& a, const ReadoutInput& b);

// The mode the values are shown in: the display mode, or the raster's own for 0.
int EffectiveMode(const ReadoutInput& input);
// Up to four numbers in the effective mode (see the pane's conversion rules).
std::array<double, kChannelCount> ConvertValues(const ReadoutInput& input);
// The texts of C0 to C3: each label followed by its number (the label alone without numbers).
std::array<std::string, kChannelCount> ChannelTexts(const ReadoutInput& input);

// "X : %.3f" and the like for a coordinate in a unit (coordinate units 0, 2, 3, 4).
std::string CoordinateText(int labelId, double value);
// "X : %I64i" for a pixel coordinate; the label alone when there is none.
std::string PixelText(int labelId, const int64_t* value);
// The column (or row) of a map coordinate: floor((q - ul + p / 2) / p) for x and
// floor((ul - q + p / 2) / p) for y. False when the quotient is not finite or does not fit
// 64 bits (a pixel size of 0 from a file, a point at 1e300).
bool PixelIndex(double offset, double pixelSize, int64_t* index);

// "%.1f X %.1f  %s".
std::string ImageSizeText(double width, double height, const std::string& unitName);
// "%i  dpi" of a print resolution rounded half up; empty when it is not finite or does not
// fit an int.
std::string ResolutionText(double dotsPerInch);
// "%i  Бит/Канал".
std::string BitsText(int bitsPerChannel);

}  // namespace navigator
