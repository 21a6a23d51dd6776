#pragma once
// Integer hue / lightness / saturation on a 0..252 scale (42 units per 60 degrees of hue, so
// red is 0 and 252, green 84, blue 168). The Hue, Saturation, Color and Luminosity blend modes
// run these twice and once per pixel, so they stay inline and use integer arithmetic only.
// Every division truncates toward zero, as C++ integer division does.

#include <cstdint>

// One channel of BlendHLSToRGB: the hue ramp between m1 and m2 at hue h.
inline int16_t BlendHueToValue(int16_t m1, int16_t m2, int16_t hue)
{
    int h = hue;
    if (h < 0) {
        h += 252;
    } else if (h > 252) {
        h -= 252;
    }
    const int lo = m1;
    const int hi = m2;
    if (h < 42) {
        return static_cast<int16_t>(lo + ((hi - lo) * h + 21) / 42);
    }
    if (h < 126) {
        return static_cast<int16_t>(hi);
    }
    if (h < 168) {
        return static_cast<int16_t>(lo + ((hi - lo) * (168 - h) + 21) / 42);
    }
    return static_cast<int16_t>(lo);
}

inline void BlendRGBToHLS(uint8_t red, uint8_t green, uint8_t blue, int16_t* hue, int16_t* lightness,
                          int16_t* saturation)
{
    const int r = red;
    const int g = green;
    const int b = blue;
    const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const int sum = mx + mn;
    const int l = (sum * 252 + 255) / 510;
    *lightness = static_cast<int16_t>(l);
    if (mx == mn) {
        *hue = 0;
        *saturation = 0;
        return;
    }
    const int d = mx - mn;
    const int q = l <= 126 ? sum : 510 - sum;
    *saturation = static_cast<int16_t>((d * 252 + q / 2) / q);
    const int rd = ((mx - r) * 42 + d / 2) / d;
    const int gd = ((mx - g) * 42 + d / 2) / d;
    const int bd = ((mx - b) * 42 + d / 2) / d;
    int h;
    if (r == mx) {
        h = bd - gd;
    } else if (g == mx) {
        h = 84 + rd - bd;
    } else {
        h = 168 + gd - rd;
    }
    if (h < 0) {
        h += 252;
    } else if (h > 252) {
        h -= 252;
    }
    *hue = static_cast<int16_t>(h);
}

inline void BlendHLSToRGB(int16_t hue, int16_t lightness, int16_t saturation, uint8_t* red, uint8_t* green,
                          uint8_t* blue)
{
    const int l = lightness;
    const int s = saturation;
    if (s == 0) {
        const uint8_t v = static_cast<uint8_t>(l * 255 / 252);
        *red = v;
        *green = v;
        *blue = v;
        return;
    }
    const int m2 = l <= 126 ? (l * (252 + s) + 126) / 252 : l + s - (l * s + 126) / 252;
    const int m1 = 2 * l - m2;
    const auto channel = [&](int h) {
        const int v = BlendHueToValue(static_cast<int16_t>(m1), static_cast<int16_t>(m2), static_cast<int16_t>(h));
        return static_cast<uint8_t>((v * 255 + 126) / 252);
    };
    *red = channel(hue + 84);
    *green = channel(hue);
    *blue = channel(hue - 84);
}
