#pragma once
// The argument object of the six colour-mode commands and the steps of one conversion: the
// target band layout, the block conversion of the colour bands and the copies of the bands
// that are not colour channels.

#include <cstdint>
#include <vector>

#include "raster/RasterArguments.h"

class CKOR;
class COV_ImageInfo;
class Ckor_MainFrame;
class Ckor_Raster;
struct RE_VIEW_BANDS_ROW;

class Carg_CONVERT_DATA : public ICarg_ColorMode {
public:
    explicit Carg_CONVERT_DATA(CKOR* kor)
        : context(kor)
    {
    }
    ~Carg_CONVERT_DATA() override;
    int GetSerializeSize(void*, int) override { return 0; }
    int Serialize(void*, int) override { return 0; }
    std::string ToString() override { return {}; }
    void SetRaster(Ckor_Raster* raster) override { sourceRaster = raster; }
    Ckor_Raster* GetRaster() override { return sourceRaster; }
    void SetResultRaster(Ckor_Raster* raster) override { resultRaster = raster; }
    Ckor_Raster* GetResultRaster() override { return resultRaster; }
    void SetColorTransform(COV_ColorTransform* transform) override { colorTransform = transform; }
    COV_ColorTransform* GetColorTransform() override { return colorTransform; }

    CKOR* context = nullptr;
    Ckor_Raster* sourceRaster = nullptr;
    Ckor_Raster* resultRaster = nullptr;
    COV_ImageInfo* sourceInfo = nullptr;
    COV_ImageInfo* targetInfo = nullptr;
    int64_t blocksTotal = 0;
    COV_ColorTransform* colorTransform = nullptr;

    // What the layout chose: the target band of each colour channel and the alpha band (-1).
    std::vector<int> colorBands;
    int alphaBand = -1;
};

namespace colormode {

// Channels of a colour mode: grey 1, CMYK 4, the others 3; 0 outside 1..6.
int ChannelCount(int mode);
// The role a target colour band of the mode gets for channel c (its channel bit plus 1).
uint32_t ChannelRole(int mode, int channel);

// Row c (0..4) of the raster's view-band table; a row naming a band the raster does not have
// counts as none (-1), so that a stored table never leads a block call out of the bands.
int ViewRow(Ckor_Raster* raster, int row);
// The five rows as ViewRow reads them.
void ViewRows(Ckor_Raster* raster, int rows[5]);

// The main frame of the context (null when the program has none yet).
Ckor_MainFrame* FrameOf(CKOR* kor);

// Fills the target description from the source description, the source's view rows and the
// target mode already set in it. False when either mode is outside 1..6. Pure: usable without
// a raster.
bool LayOutTargetBands(const COV_ImageInfo& source, const int rows[5], COV_ImageInfo& target,
                       std::vector<int>* colorBands, int* alphaBand);
bool LayOutTargetBands(Carg_CONVERT_DATA* data);

// Gives the new raster the view rows of the layout (colour channels and alpha).
void ApplyLayoutView(Carg_CONVERT_DATA* data);

bool CopyPlainBands(Carg_CONVERT_DATA* data);
bool CopyAlphaBand(Carg_CONVERT_DATA* data);

// The block conversion of the pair (source mode, target mode); false when cancelled or when
// the pair is not one of the thirty.
bool ConvertBlocks(Carg_CONVERT_DATA* data, int sourceMode, int targetMode);

}  // namespace colormode
