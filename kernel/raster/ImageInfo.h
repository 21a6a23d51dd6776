#pragma once
// The description of one raster object: colour mode, bands (size, pixel type, name, block size,
// value and display ranges, background value), whether pyramid levels are wanted, the
// georeference and the print resolution. A format plug-in makes one per raster of a file; the
// raster layer keeps its own copy; plug-ins that make rasters build one with Init.
//
// It is the object description of the registered class "RASTER" and is stored in documents as
// a paged record, written and read field by field.

#include <cstddef>
#include <cstdint>

#include "core/Point.h"
#include "core/Rect.h"
#include "registry/ObjectInfo.h"
#include "raster/BandRecord.h"
#include "raster/PixelTypes.h"

class CGeoInfo;
class COV_RegionCmx;
class Ckor_MainApp;
class Ckor_VirtualMem;

// The plain part of an image description, which plug-ins fill and read in place. The field
// order is fixed; the size follows the 64-bit pointers.
struct tagOV_IMAGEINFO {
    int32_t colorMode;            // OV_COLOR_MODE
    int32_t spectrum;             // 1 in the output of a forward transform, else 0
    int32_t bandCount;
    RE_BAND_IMAGE_INFO* bands;    // bandCount records, owned
    int32_t pyramid;              // 1 asks the edit store to keep pyramid levels
    int32_t reserved;             // producers write 1; copied and stored, otherwise unused
    CGeoInfo* geoInfo;            // owned, may be null
    uint16_t resolutionUnit;      // print resolution: 0 dots per inch, 1 dots per centimetre
    double resolutionX;
    double resolutionY;
    int32_t reserved2;            // 0
};
static_assert(offsetof(tagOV_IMAGEINFO, bands) == 16);
static_assert(offsetof(tagOV_IMAGEINFO, pyramid) == 24);
static_assert(offsetof(tagOV_IMAGEINFO, geoInfo) == 32);
static_assert(offsetof(tagOV_IMAGEINFO, resolutionUnit) == 40);
static_assert(offsetof(tagOV_IMAGEINFO, resolutionX) == 48);
static_assert(offsetof(tagOV_IMAGEINFO, reserved2) == 64);

class COV_ImageInfo : public COV_ObjectInfo, public tagOV_IMAGEINFO {
public:
    // Class "RASTER", id 137: no bands, no georeference, pyramid flag 1, spectrum mark 0,
    // print resolution 0 x 0 per inch, no colour mode (-1), second reserved word 1.
    explicit COV_ImageInfo(Ckor_MainApp* app);
    ~COV_ImageInfo() override;
    COV_ImageInfo(const COV_ImageInfo&) = delete;

    // ---- copies (deep: bands record by record, the georeference into one of the target's)
    COV_ImageInfo& operator=(const COV_ImageInfo& other);
    COV_ObjectInfo& operator=(const COV_ObjectInfo& other) override;
    COV_ObjectInfo* Dublicate() override;
    // 1 when spectrum mark, band count and colour mode are equal and every band has the same
    // width, height and pixel type.
    int operator==(const COV_ImageInfo& other) { return Equals(other); }
    int Equals(const COV_ImageInfo& other) const;
    int operator==(const COV_ObjectInfo& other) override;
    // Frees the bands (count 0) and deletes the georeference.
    void FreeMem();

    // ---- shaping; each returns 0 on failure, leaving the description empty
    // `count` bands of the type (plus an alpha band when `alpha`); mode -1 means RGB for 3
    // bands, grey otherwise; then InitGeoInfo. 1.
    int Init(unsigned long count, int pixelType, int colorMode, int alpha);
    // The colour bands of the mode (plus alpha), UCHAR with range 0..255, then InitGeoInfo.
    // The band count; 0 (nothing changed) for a mode outside 1..6.
    int Init(int colorMode, int alpha);
    // `count` new bands; with a source, its description part, marks, mode, pyramid flag,
    // georeference and print resolution, and band i a copy of the source's band i (band 0
    // when the source has fewer). 1.
    int Init(unsigned long count, COV_ImageInfo* source);
    // A copy of the source; with `alpha` and no alpha band in the source, one more band made
    // from band 0 as the alpha band. The band count.
    int Init(COV_ImageInfo* source, int alpha);

    // ---- bands (indices below the band count unless stated)
    RE_BAND_IMAGE_INFO* GetBand(int band) { return &bands[band]; }
    const RE_BAND_IMAGE_INFO* GetBand(int band) const { return &bands[band]; }
    int GetBandCount() const { return bandCount; }
    // 0 when the description has no bands.
    int64_t GetWidth(int band) const;
    int64_t GetHeight(int band) const;
    uint32_t GetBlockWidth(int band) const { return bands[band].blockWidth; }
    uint32_t GetBlockHeight(int band) const { return bands[band].blockHeight; }
    uint32_t GetPixelSize(int band) const { return static_cast<uint32_t>(ov::PixelSize(bands[band].pixelType)); }
    RE_BLOCK_INFO GetBlockInfo(int band) const { return ov::BlockInfo(bands[band]); }
    // ceil(width / block width) and ceil(height / block height); 0 for a block size of 0.
    int64_t GetNumBlocksWidth(int band) const;
    int64_t GetNumBlocksHeight(int band) const;
    // Bands whose role bits share a bit with the mask (-1 matches every band).
    int GetFirstBand(int64_t mask) const;
    int GetNextBand(int64_t mask, int after) const;
    int GetBandsNumber(int64_t mask) const;
    int GetColorMode() const { return colorMode; }
    void SetColorMode(int mode) { colorMode = mode; }

    // Every band role 1 and this band role 2; nothing for a band outside the range.
    void SetAlpha(int band);
    // The flags word of every band from the source band of the same index.
    void SetEditBands(const COV_ImageInfo* source);
    void SetBlockSize(uint32_t width, uint32_t height);
    void SetImageSize(int64_t width, int64_t height);

    // ---- static helpers
    static void GetDefaultRange(int pixelType, double* minimum, double* maximum, int* levels);
    // max(floor(log2 width), floor(log2 height)) + 1; a size below 1 counts as 1.
    static int GetPyramidCount(int64_t width, int64_t height);
    // The level at which the image fits the view: the larger of floor(log2(width / view
    // width)) and floor(log2(height / view height)), never below 0; a view size of 0 or less
    // counts as 1.
    static int GetCurPyramid(int64_t width, int64_t height, int64_t viewWidth, int64_t viewHeight);

    // ---- georeference and pixel mapping
    // Makes the georeference when there is none and sets it to the initial state for this
    // image; returns it.
    CGeoInfo* InitGeoInfo() override;
    CGeoInfo* GetGeoInfoA() override { return geoInfo; }
    // The pixel of a map point (always written); 1 when it lies inside band 0, else 0.
    int GetPixelXY(const COV_Point3DD* geo, COV_Point64* pixel) const;
    // The same mapping field by field: left and right give columns, top and bottom rows.
    void GetPixelRect(const COV_Rect3DD* geo, COV_Rect64* pixels) const;
    // The pixel's cell (y upward: top is the upper edge).
    void GetPixelGeo(const COV_Point64* pixel, COV_Rect3DD* geo) const;
    void GetPixelCenterGeo(const COV_Point64* pixel, COV_Point3DD* geo) const;
    // Adds to coverage[row x block width + column] the area of each pixel of band 0's block
    // that the region's rectangles cover inside the clip (the region's bound when null). The
    // array is not cleared. 1 when any pixel received area; 0 otherwise, and for a pixel size
    // that is not positive.
    int GetMaskBlockEx(double* coverage, tagOV_POINT64& block, COV_RegionCmx* region, COV_Rect3DD* clip);

    // ---- print resolution
    void SetPrintResolution(int unit, double x, double y);
    // Values below 1e-9 or above 1e10 become the screen's logical pixels per inch (72 without
    // an application), unit 0.
    void CheckPrintResolution();
    // In `unit`: per-centimetre values x 2.54 for 0, per-inch values / 2.54 for 1, else as
    // stored.
    CPare GetPrintResolution(int unit) const;

    // ---- paged record
    int64_t GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context) override;
    // Writes (read 0) or reads the paged record at the offset and returns its size; without a
    // memory, the size. A record that does not hold together is refused with 0 and leaves the
    // description unchanged.
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flags) override;

private:
    // Replaces the bands by `count` new records; false (and no bands) when they cannot be had.
    bool NewBands(unsigned long count);
    void CopyImagePart(const COV_ImageInfo& other);
    void CopyGeoInfo(const COV_ImageInfo& other);
    int64_t SerializedSize(void* context);
    int64_t ReadObjectPart(Ckor_VirtualMem* memory, int64_t offset, int64_t size);
    int64_t ReadRecord(Ckor_VirtualMem* memory, int64_t offset, void* context, int flags);
    int64_t WriteRecord(Ckor_VirtualMem* memory, int64_t offset, void* context, int flags);
};
