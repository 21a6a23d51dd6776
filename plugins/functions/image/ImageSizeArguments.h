#pragma once
// The argument object of "ImageSize": the scales in percent, the interpolation, whether the
// georeferenced extent is kept, and, for a program call, the document and the layer.
// Stored form (25 bytes, little-endian): u32 size 25, f64 scaleX, f64 scaleY, i32
// interpolation, u8 keepGeoCoordinates.

#include <cstdint>
#include <string>

#include "context/Arguments.h"

class CKOR;
class Ckor_Document;

class Carg_IMAGESIZE_DATA : public Ckor_Arguments {
public:
    static constexpr int kRecordSize = 25;

    ~Carg_IMAGESIZE_DATA() override;
    int GetSerializeSize(void* buffer, int read) override;
    // Reading takes only a record whose size word is 25 and whose scales are finite; any other
    // gives 0 and leaves the object as it was.
    int Serialize(void* buffer, int read) override;
    std::string ToString() override;
    int ReadRecord(const void* data, size_t size) override;

    double scaleX = 100.0;
    double scaleY = 100.0;
    int32_t interpolation = -1;
    uint8_t keepGeoCoordinates = 0;
    Ckor_Document* document = nullptr;
    int32_t layerIndex = -1;
};

namespace imagefx {
Ckor_Arguments* NewImageSizeArguments(CKOR* context, int reserved);
}
