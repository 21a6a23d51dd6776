#pragma once
// The automatic tone corrections: channel correction ("AutoLevels"), contrast ("AutoContrast")
// and colour correction ("AutoColor"), each as user entry, argument-driven worker ("Com"),
// pixel variant ("RE") and view-gradient variant ("GR"); and the black/white-point routine
// that the histogram dialog shares.

#include <cstdint>

class CKOR;
class Ckor_Attributes;
class Ckor_Histogram;
class Ckor_Raster;
class ICarg_AUTOLEVELS_DATA;
struct HISTOGRAM_POS;
struct OV_PARAM;

namespace tones {

enum class AutoFamily { Levels = 0, Contrast = 1, Color = 2 };

// Reads both saved thresholds into the arguments (creating missing items with the values the
// arguments hold), held to 0..20 and written back.
void ReadThresholds(Ckor_Attributes* settings, ICarg_AUTOLEVELS_DATA* arguments);

// True when the raster's histogram has a composite record (index = band count).
bool HasComposite(Ckor_Raster* raster);

// Brings the raster's histogram up to date for the tone paths; null when there is none or it
// cannot be computed.
Ckor_Histogram* MakeHistogramCurrent(CKOR* context, Ckor_Raster* raster);

// The levels position of histogram record `record` after clipping low and high percent; the
// mean rule takes the mean as middle point, else the median. False (nothing written) for a
// record without bins or whose bins sum to 0.
bool LevelsPosition(Ckor_Histogram* histogram, int record, double low, double high, bool meanRule,
                    HISTOGRAM_POS* out);

// Execute callbacks, in the order of the command table.
bool AutoLevelsRE(CKOR* context, OV_PARAM* param);
bool AutoLevelsGR(CKOR* context, OV_PARAM* param);
bool AutoLevelsCom(CKOR* context, OV_PARAM* param);
bool AutoLevels(CKOR* context, OV_PARAM* param);
bool AutoContrastRE(CKOR* context, OV_PARAM* param);
bool AutoContrastGR(CKOR* context, OV_PARAM* param);
bool AutoContrastCom(CKOR* context, OV_PARAM* param);
bool AutoContrast(CKOR* context, OV_PARAM* param);
bool AutoColorRE(CKOR* context, OV_PARAM* param);
bool AutoColorGR(CKOR* context, OV_PARAM* param);
bool AutoColorCom(CKOR* context, OV_PARAM* param);
bool AutoColor(CKOR* context, OV_PARAM* param);

}  // namespace tones
