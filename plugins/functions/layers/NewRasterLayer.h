#pragma once
// "NewRasterLayer": an empty raster layer filled with a background colour. The argument object
// carries what the macro recorder stores and the player replays.

#include <cstddef>
#include <cstdint>
#include <string>

#include "context/Arguments.h"
#include "context/FunctionRecords.h"

class CGeoInfo;
class CKOR;
class Ckor_Document;
class Ckor_MainFrame;

class NEW_RASTER_LAYER_DATA : public Ckor_Arguments {
public:
    static constexpr uint32_t kRecordSize = 60;

    int GetSerializeSize(void* buffer, int read) override;
    int Serialize(void* buffer, int read) override;
    // Refuses a record whose size word is not 60 or that is shorter than 60 bytes.
    int ReadRecord(const void* data, size_t size) override;

    Ckor_Document* document = nullptr;
    std::string name;
    int64_t width = 0;
    int64_t height = 0;
    int32_t colorMode = 2;
    int32_t bandCount = 3;
    int32_t pixelType = 1;
    uint32_t backgroundColor = 0;
    int32_t blendMode = 0;
    int32_t opacity = 0;
    int32_t group = 0;
    int32_t visible = 1;
    int32_t editable = 1;
    CGeoInfo* geoInfo = nullptr;
    int32_t transparent = 1;
};

Ckor_Arguments* CreateNewRasterLayerData(CKOR* context, int reserved);

namespace layersfx {

// The limits of the dialog: sizes from 1, 1..100 bands, pixel types 1..10, colour modes 1..6,
// blend modes 0..16, opacity 0..100, and a store (bands + 1) x pixels that fits in 63 bits.
bool IsCreatableRaster(int64_t width, int64_t height, int colorMode, int bandCount, int pixelType, int blendMode,
                       int opacity);

// Inserts the layer after the first edit layer, filled with the background, as one undo step,
// and makes it the edit layer; true when it was inserted.
bool CreateNewRasterLayer(Ckor_MainFrame* frame, Ckor_Document* document, const std::string& name, int64_t width,
                          int64_t height, int colorMode, int bandCount, int pixelType, uint32_t backgroundColor,
                          int blendMode, int opacity, int group, int visible, int editable, CGeoInfo* geoInfo,
                          int transparent);

}  // namespace layersfx

bool ExecNewRasterLayer(CKOR* context, OV_PARAM* param);
