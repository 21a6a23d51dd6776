// A colour's value in one band of a raster: what fill and clear commands store for the
// background or foreground colour.

#include <stdexcept>

#include "raster/ColorItem.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

// Turns a colour into the sample that one band stores for it. The first view channel showing the
// band picks a component of the colour in the image's colour mode, and that component is mapped
// linearly onto the band's display range. A missing colour, missing image info or a band number
// out of range gives 0.0, while a band that no channel shows gets component 0 and so its
// displayMinimum.
double Ckor_Raster::GetColorValue(Ckor_ColorItem* color, int band)
{
    COV_ImageInfo* info = GetImageInfo();
    if (!color || !info || band < 0 || band >= info->GetBandCount())
        return 0.0;
    const RE_BAND_IMAGE_INFO& record = *info->GetBand(band);
    const double low = record.displayMinimum;
    const double high = record.displayMaximum;
    Ckor_RasterViewBand* view = GetViewBand();
    int channel = -1;
    // The search stops at the first match, so a band shown in channels 0 and 2 counts as channel
    // 0.
    if (view)
        for (int c = 0; c < 4 && channel < 0; ++c)
            if (view->GetBand(c) == band)
                channel = c;
    double component = 0.0;
    if (channel >= 0) {
        switch (info->GetColorMode()) {
        case OV_COLOR_GRAY:
            component = channel == 0 ? color->GetBrightness() : 0.0;
            break;
        case OV_COLOR_RGB: {
            double rgb[3] = {0.0, 0.0, 0.0};
            color->GetRGBValues(&rgb[0], &rgb[1], &rgb[2]);
            component = channel < 3 ? rgb[channel] : 0.0;
            break;
        }
        case OV_COLOR_HSB: {
            const fncMath::HSB v = color->GetHSB();
            const double c3[3] = {v.hue / 360.0, v.saturation, v.brightness};
            component = channel < 3 ? c3[channel] : 0.0;
            break;
        }
        case OV_COLOR_HLS: {
            const fncMath::HLS v = color->GetHLS();
            const double c3[3] = {v.hue / 360.0, v.lightness, v.saturation};
            component = channel < 3 ? c3[channel] : 0.0;
            break;
        }
        case OV_COLOR_LAB: {
            const fncMath::LAB v = color->GetLab();
            // Shifts a and b from -128..127 to 0..1: a = 0 becomes 128 / 255, about 0.502.
            const double c3[3] = {v.L / 100.0, (v.a + 128.0) / 255.0, (v.b + 128.0) / 255.0};
            component = channel < 3 ? c3[channel] : 0.0;
            break;
        }
        case OV_COLOR_CMYK: {
            const fncMath::CMYK v = color->GetCMYK();
            const double c4[4] = {v.cyan, v.magenta, v.yellow, v.black};
            // Needs no bound check, as the search above yields only channels 0..3.
            component = c4[channel];
            break;
        }
        default:
            break;
        }
    }
    // Not rounded: a range of 0..255 and component 0.5 give 127.5.
    return low + (high - low) * component;
}
