#pragma once
// The raster layer: the layer object of the registered class "RASTER" and the raster as the
// program and the plug-ins see it (Ckor_Raster). It owns its own image description and its
// parts: the edit store that holds the pixels in paged memory once the layer is in edit mode,
// the read source that fetches blocks through the format plug-in otherwise, the block cache and
// the view band with the display gradient.
//
// Every block operation goes to the edit store in edit mode and to the read source otherwise;
// the caller does not know which. A block taken with Get_lpBlock is given back with
// ReleaseLPBlock before the caller asks for another of the same raster.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/Point.h"
#include "core/Rect.h"
#include "context/LayerObject.h"
#include "raster/ImageInfo.h"

class CBlockCache;
class CDrawRaster;
class CRasterPreview;
class Ckor_ColorItem;
class Ckor_Profile;
class Ckor_RasterPreview;
class CGeoInfo;
class CRaster;
class CRasterChif;
class CRasterReadSource;
class CViewBand;
class Ckor_Gradient;
class Ckor_Histogram;
class Ckor_ImageMask;
class Ckor_MainApp;
class Ckor_MainFrame;
class Ckor_RasterViewBand;
struct RE_BAND_INFO_COPY;

namespace ov {
class DibPicture;
class RasterProgress;
class RasterView;
struct DrawSurface;
}

class Ckor_Raster {
public:
    Ckor_Raster() = default;
    virtual ~Ckor_Raster();
    Ckor_Raster(const Ckor_Raster&) = delete;
    Ckor_Raster& operator=(const Ckor_Raster&) = delete;

    // ---- blocks (bands and levels as in the image description; a band outside the layer's
    // bands throws std::out_of_range)
    // The block, lent until ReleaseLPBlock with the same arguments. Edit mode: a level above
    // the last means the last; null outside the level. Read-through: the file's block-read
    // lock is held until the release, also when the block is null.
    char* Get_lpBlock(uint32_t band, uint32_t level, int64_t column, int64_t row);
    void ReleaseLPBlock(uint32_t band, uint32_t level, int64_t column, int64_t row);
    void ReadBlock(uint32_t band, uint32_t level, int64_t column, int64_t row, void* destination);
    // ReadBlock, then every pixel through the display curve while the gradient is switched on.
    void ReadBlockGrad(uint32_t band, uint32_t level, int64_t column, int64_t row, void* destination);
    // Edit mode only; a read-through layer ignores it.
    void WriteBlock(uint32_t band, uint32_t level, int64_t column, int64_t row, void* source, int flush);
    uint32_t GetBlockSize(uint32_t band);
    uint32_t GetBlockWidth();
    uint32_t GetBlockHeight();
    COV_Point64 GetNumberBlocks(uint32_t band, uint32_t level);

    // ---- the description
    // A deep copy of the layer's description; 0 when either is missing.
    int GetRasterInfo(COV_ImageInfo* out);
    // The layer's own description (a change through it changes the layer).
    COV_ImageInfo* GetImageInfo();
    CGeoInfo* GetGeoInfoA();
    int GetPixelType(int band);
    int GetPixelSize(int band);
    int64_t GetWidth();
    int64_t GetHeight();
    void SetPrintResolution(CPare resolution, int unit);
    // The role bits of the view-band channels that show the band (2 for the alpha channel);
    // -1 when none does or the band is outside the image.
    int GetBandType(uint32_t band);

    // ---- pyramids and change notification (band -1: all)
    int UpdateImage(int band, bool notify);
    int UpdateBlocks(int band, COV_Rect64 blocks, bool progress, bool notify);
    int UpdateImageRect(int band, COV_Rect64 pixels, bool progress, bool notify);
    int UpdateImageRects(int band, int count, COV_Rect64* rectangles, bool progress, bool notify);
    COV_Point64 GetWHPyramid(int level);
    // max(0, log2 a - log2 b), truncated or rounded up.
    static int GetPyramid(int64_t a, int64_t b, int truncate);

    // ---- pixels (full-resolution coordinates)
    int GetPixel(uint32_t band, uint32_t level, int64_t x, int64_t y, void* destination, double* value);
    int GetPixel(uint32_t band, uint32_t level, COV_Point3DD geo, void* destination, double* value);
    int FillBackground(double* value);
    int FillBackground(int band, int level, double* value);

    // ---- block cache
    int StartCashing(int64_t count, int level, int throughGradient);
    void EndCashing();
    unsigned char* ReadBlockCash(int band, int64_t column, int64_t row);

    // ---- use count, edit bands, flags
    void Lock();
    void Unlock();
    int IsLock();
    void SetEditBand(int band, int on);
    int IsEditBand(int band);
    int IsModeEdit();
    int IsModified();
    void SetModified(int modified);
    Ckor_RasterViewBand* GetViewBand();
    // The level the layer's drawing shows in the view; 0 for a view the drawing cannot reach.
    int GetActivePyramid(Ckor_View* view);
    Ckor_Profile* GetColorProfile();
    Ckor_RasterPreview* GetPreview();

    // ---- colour mode
    int GetColorMode();
    // The colour's component for the band (through the colour mode and the display channel
    // that shows the band; 0 for a band no colour channel shows) in the band's display range.
    double GetColorValue(Ckor_ColorItem* color, int band);
    int SetColorModeInterface(int mode, int convert);
    static Ckor_Raster* SetColorMode(Ckor_Raster* raster, int mode, int convert);

    // ---- whole-store operations
    int AddAlphaBand(bool message);
    // Takes over the other raster's edit store and deletes the other. 0, nothing changed, for a
    // null other, the raster itself or a store without pixels.
    int SetRaster(Ckor_Raster* other);
    int RasterToEditMode(bool addAlpha, bool message);
    int Flutter();

    // ---- new rasters
    static Ckor_Raster* NewRaster(COV_ImageInfo* description, Ckor_Gradient* gradient);
    Ckor_Raster* NewRasterCopy(bool copyPixels, bool update, bool progress, bool addAlpha, bool throughGradient);
    Ckor_Raster* NewRasterCopy(COV_ImageInfo* description, COV_Point64 origin, bool copyPixels, bool update,
                               bool keepGradient, bool progress);

    // ---- region copies, DIB exchange, band operations and the paged record
    // Region arguments: destination origin, size (x width, y height), source origin; pixel
    // (x, y) of the destination receives (x + sx - dx, y + sy - dy) of the source. Each
    // returns 0 on refusal, cancellation or an empty region.
    // Sample bytes of bands 0 .. min(counts) - 1 into an edit-mode destination whose copied
    // bands have this raster's pixel types.
    int CopyRaster(Ckor_Raster* destination, COV_Point64 destinationOrigin, COV_Point64 size, COV_Point64 sourceOrigin,
                   bool update, bool progress);
    int CopyRaster(Ckor_Raster* destination, bool update, bool progress);
    // A packed DIB (header, colour table, bottom-up rows) into the first three colour bands
    // and, from 32 bits, the alpha band of this edit-mode raster.
    int CopyRasterFromDib(void* dib, COV_Point64 rasterOrigin, COV_Point64 size, COV_Point64 dibOrigin, bool progress);
    // The region as displayed into the caller's allocated 8-, 24- or 32-bit packed DIB.
    int CopyRasterToDib(void* dib, COV_Point64 dibOrigin, COV_Point64 size, COV_Point64 rasterOrigin, bool progress);
    // Band-list changes: a new store with the new bands, which this raster then takes over.
    int InsertBand(RE_BAND_IMAGE_INFO* band, int position);
    int DuplicateBand(int band);
    int DeleteBand(int band);
    int CopyBands(RE_BAND_INFO_COPY* list, int count, int position);
    // The layer object's paged record (whole layer, or the blocks of a COV_Rect64).
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* rectangle, int notify);

    // ---- analysis: the layer's histogram and image mask, made on first use (never null)
    Ckor_Histogram* GetHistogram();
    Ckor_ImageMask* GetImageMask();

    // Deletes the raster (its layer object's virtual destructor).
    void DeleteObject();
    // The same for a raster that may be null.
    static void DeleteRaster(Ckor_Raster* raster);

private:
    CRasterChif* Impl();
};

// What a layer merge is handed: the source layer object, the target raster, blend mode,
// opacity 0..1 and the caller's flag.
namespace ov {
using RasterLayerMerge = int (*)(CKOR* kor, Ckor_LayerObject* source, Ckor_Raster* target, int blendMode,
                                 double opacity, int flag);
// The document's raster-onto-raster merge installs itself here; until then PutToLayer merges
// nothing.
void SetRasterLayerMerge(RasterLayerMerge merge);
}  // namespace ov

class CRasterChif : public Ckor_LayerObject, public Ckor_Raster {
public:
    // A layer object with its parts and an empty description of the application.
    explicit CRasterChif(Ckor_MainApp* app);
    // The run-time class's object: no parts, which no Init accepts.
    CRasterChif();
    ~CRasterChif() override;

    // ---- layer-object operations
    const CRuntimeClass* GetRuntimeClass() const override;
    CGeoInfo* GetGeoInfoA() override;
    // `extra` points at an int edit-mode flag (null: read-through). 1 or 0.
    int Init(CKOR* kor, COV_ObjectInfo* info, void* extra) override;
    // Reads the item through the plug-in module: prepares read-through, or loads every block
    // into the edit store. 0 when the module cannot read (no OV_Read) or the load fails.
    int ReadFile(void* module, COV_FileInfo* file, int index) override;
    int IsAlphaEnable() override { return 1; }
    // The georeference's corners in the view's client pixels, one layer pixel wider on each
    // side; 0 without a description, a georeference or a view that converts.
    int GetClientExtent(Ckor_View* view, ov::RECT* rect) override;
    int PutToLayer(Ckor_Layer* target, int flag) override;
    int IsRasterizable() override { return 0; }
    // The preview draws when it takes the view; otherwise the layer's drawing object.
    void Draw(Ckor_View* view, Ckor_MemoryDC* dc, void* extra) override;
    Ckor_Profile* GetColorProfile() override;
    bool WndProc(void* object, CKOR* kor, unsigned int message, unsigned int wParam, long lParam) override;
    // Reprojects in place; always null.
    Ckor_LayerObject* TransformProjection(CGeoInfo* target, int flag) override;
    using Ckor_LayerObject::DeleteObject;
    // The paged record. With a null `context` the whole layer: the image description's record,
    // the view band's flat record, then the level-0 blocks of every band (rows from the top,
    // columns from the left). With a COV_Rect64 of pixels (clamped in place to the image) only
    // the level-0 blocks that meet it, band by band, as an undo snapshot. Without memory the
    // size; otherwise the bytes written or read, 0 on failure. `flag` asks the pyramid rebuild
    // after a read to announce the change.
    int64_t GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context) override;
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag) override;
    // A 24-bit picture of the raster fitted into the size on light grey: a heap ov::DibPicture
    // that the caller deletes; null for a size below 1 or a colour mode outside 1..6.
    void* GetMiniature(ov::SIZE size, int* flag) override;
    ov::DibPicture MakeMiniature(int32_t width, int32_t height);

    static void* CreateObject();
    static const CRuntimeClass* GetThisClass();

    // ---- internal operations the other raster code uses
    using Ckor_Raster::UpdateImage;
    // UpdateImage with the caller's progress flag instead of one chosen by the pixel count.
    int UpdateImage(int band, bool progress, bool notify);
    // (value - display minimum) / (display maximum - display minimum).
    double GetNormalisedValue(int band, double value);
    RE_BLOCK_INFO GetBlockInfo(int band);
    void GetBlockRect(int64_t divisorMinusOne, const COV_Rect64* pixels, COV_Rect64* blocks);
    // The description as the layer's own type.
    COV_ImageInfo* Info() const { return static_cast<COV_ImageInfo*>(m_info); }
    CRaster* GetStore() const { return m_store.get(); }
    CRasterReadSource* GetReadSource() const { return m_source.get(); }
    CViewBand* GetViewBandImpl() const { return m_viewBand.get(); }
    Ckor_MainApp* GetApp() const { return m_app; }
    int GetBandCount() const { return Info() ? Info()->GetBandCount() : 0; }
    // The file whose blocks a read-through layer reads; null in edit mode or before ReadFile.
    COV_FileInfo* GetReadFile() const;
    int IsPreviewTarget() const { return m_previewTarget; }
    CDrawRaster* GetDrawRaster() const { return m_draw.get(); }
    CRasterPreview* GetPreviewImpl() const { return m_preview.get(); }
    // Draws through the view and surface interfaces (what Draw resolves its arguments to).
    void DrawInto(ov::RasterView* view, ov::DrawSurface* surface);
    // Zero pixels of the tiles leave the destination untouched (previews drawn over the layer).
    int GetSkipZero() const { return m_skipZero; }
    void SetSkipZero(int on) { m_skipZero = on; }
    void SetPreviewTarget(int on) { m_previewTarget = on; }

private:
    friend class Ckor_Raster;

    void BuildParts();
    void FreeParts();
    // The block size rule: a power of two from 32 to 4096 stays, else the setting's size.
    uint32_t BlockSizeFor(uint32_t requested) const;
    // Block size, print resolution and georeference of a new description, as Init and SetRaster
    // share them.
    void PrepareDescription();
    void PrepareBandRanges();
    void MarkEditBands();
    void CacheSizes();
    std::string TempDirSetting() const;
    int LoadWhole(void* module, COV_FileInfo* file, int index);
    void AutoCorrect(int value);
    void CheckBand(int band) const;
    bool GradientOn();
    // Sends 2001003 with the layer's index and the document when the layer is in a list.
    void Notify(bool requireLayerClass);
    Ckor_MainFrame* Frame() const;
    // The display curve of a block of the band, in place.
    void ApplyDisplayCurve(int band, void* block);
    int CopyBlocksInto(CRasterChif* target, bool progress);
    // The paged record's parts (RasterSerialize.cpp).
    int64_t WholeRecordSize();
    int64_t WriteWhole(Ckor_VirtualMem* memory, int64_t offset);
    int64_t ReadWhole(Ckor_VirtualMem* memory, int64_t offset, int notify);
    int64_t BlocksOfRect(Ckor_VirtualMem* memory, int64_t offset, int read, COV_Rect64* rect, int notify);

    std::atomic<int> m_lockCount{0};
    std::unique_ptr<CRaster> m_store;
    // The progress the store reports to; it moves with the store when another layer adopts it.
    std::unique_ptr<ov::RasterProgress> m_storeProgress;
    std::unique_ptr<CRasterReadSource> m_source;
    std::unique_ptr<CBlockCache> m_cache;
    std::unique_ptr<CViewBand> m_viewBand;
    int m_modified = 1;
    uint32_t m_blockWidth = 0;
    uint32_t m_blockHeight = 0;
    int64_t m_width = 0;
    int64_t m_height = 0;
    Ckor_MainApp* m_app = nullptr;
    int m_editMode = 0;
    int m_previewTarget = 0;
    // ---- analysis parts (RasterAnalysis.cpp)
    std::unique_ptr<Ckor_Histogram> m_histogram;
    std::unique_ptr<Ckor_ImageMask> m_imageMask;
    int m_skipZero = 0;
    std::unique_ptr<Ckor_Profile> m_profile;
    std::unique_ptr<CDrawRaster> m_draw;
    std::unique_ptr<CRasterPreview> m_preview;
};
