#pragma once
// The view band of a raster layer: which band feeds each display channel of the layer's colour
// mode (channels 0 to 3) and the alpha channel (4), whether each channel is shown, and the
// layer's display gradient. It steers only the display and the few kernel operations that
// render a layer; the pixels stay as they are.
//
// Ckor_RasterViewBand is the exported interface; every Ckor_RasterViewBand* points at a
// CViewBand. No lock guards it: render threads read it while a paint runs, commands change it
// and repaint.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Object.h"
#include "raster/Gradient.h"

class CKOR;
class COV_ImageInfo;
class CRasterChif;
class CViewBand;
class Ckor_Raster;

// One display channel: its band (-1 none) and its hidden flag.
struct RE_VIEW_BAND {
    int32_t band;
    int32_t hidden;
};

// The channel table, exchanged whole with plug-ins and stored whole with the layer.
struct RE_VIEW_BANDS_ROW {
    RE_VIEW_BAND channels[5];
};
static_assert(sizeof(RE_VIEW_BANDS_ROW) == 40);

namespace ov {
constexpr int kViewChannels = 5;
constexpr int kAlphaChannel = 4;
}  // namespace ov

class Ckor_RasterViewBand {
public:
    // Channels the colour mode uses: 1 grey, 4 CMYK, 3 for every other mode.
    int GetCount();
    // The stored band index of a channel; -1 outside 0..4.
    int GetBand(int channel);
    // Stores the band index and returns the previous one; -1 (nothing changed) outside 0..4.
    int SetBand(int channel, int band);
    void ShowBand(int channel, int show);
    // 1 when the channel has a band of the layer and is not hidden.
    int IsShowBand(int channel);
    // The first channel 0..4 whose band index equals `band`; -1 when none.
    int GetIndex(int band);
    // The band role bit of a position of the colour mode (its channels, then alpha); -1 none.
    int GetTypeBand(int position);
    RE_VIEW_BANDS_ROW* GetViewBands();
    void SetViewBands(const RE_VIEW_BANDS_ROW* table);
    // Copies another layer's channel table, keeping this one's alpha channel when the other has
    // none.
    void SetSafeViewBands(Ckor_Raster* other);
    // The default channels from the band roles of an image description.
    void SetDefaultBands(COV_ImageInfo* description);
    // "Канал" and the channel's suffix (" R", " Grayscale" ...); empty for a channel the mode
    // lacks. Without a context the suffix alone.
    static std::string GetAssociatedName(CKOR* kor, int colorMode, int channel);
    Ckor_Gradient* GetGradient();
    // Shrinks the gradient's tables to the largest level count of the layer's bands.
    void ReduceGradient();

    int alphaGetBand();
    void alphaSetBand(int band);
    void alphaShow(int show);
    int alphaIsShow();
    int grayGetBand();
    // Channel 0 := band, channels 1 to 3 := none, whatever the colour mode.
    void graySetBand(int band);
    void grayShow(int show);
    int grayIsShow();

    // Per colour mode: each acts only while the view band's mode is the member's mode.
    int rgbGetRed();
    int rgbGetGreen();
    int rgbGetBlue();
    void rgbSetRed(int band);
    void rgbSetGreen(int band);
    void rgbSetBlue(int band);
    void rgbShowRed(int show);
    void rgbShowGreen(int show);
    void rgbShowBlue(int show);
    int rgbIsShowRed();
    int rgbIsShowGreen();
    int rgbIsShowBlue();

    int labGetL();
    int labGetA();
    int labGetB();
    void labSetL(int band);
    void labSetA(int band);
    void labSetB(int band);
    void labShowL(int show);
    void labShowA(int show);
    void labShowB(int show);
    int labIsShowL();
    int labIsShowA();
    int labIsShowB();

    int hsbGetH();
    int hsbGetS();
    int hsbGetB();
    void hsbSetH(int band);
    void hsbSetS(int band);
    void hsbSetB(int band);
    void hsbShowH(int show);
    void hsbShowS(int show);
    void hsbShowB(int show);
    int hsbIsShowH();
    int hsbIsShowS();
    int hsbIsShowB();

    int hlsGetH();
    int hlsGetL();
    int hlsGetS();
    void hlsSetH(int band);
    void hlsSetL(int band);
    void hlsSetS(int band);
    void hlsShowH(int show);
    void hlsShowL(int show);
    void hlsShowS(int show);
    int hlsIsShowH();
    int hlsIsShowL();
    int hlsIsShowS();

    int cmykGetC();
    int cmykGetM();
    int cmykGetY();
    int cmykGetK();
    void cmykSetC(int band);
    void cmykSetM(int band);
    void cmykSetY(int band);
    void cmykSetK(int band);
    void cmykShowC(int show);
    void cmykShowM(int show);
    void cmykShowY(int show);
    void cmykShowK(int show);
    int cmykIsShowC();
    int cmykIsShowM();
    int cmykIsShowY();
    int cmykIsShowK();

protected:
    Ckor_RasterViewBand() = default;
    ~Ckor_RasterViewBand() = default;
    Ckor_RasterViewBand(const Ckor_RasterViewBand&) = default;
    Ckor_RasterViewBand& operator=(const Ckor_RasterViewBand&) = default;

private:
    CViewBand* Impl();
    int ModeGet(int mode, int channel);
    void ModeSet(int mode, int channel, int band);
    void ModeShow(int mode, int channel, int show);
    int ModeIsShow(int mode, int channel);
};

class CViewBand : public COV_Object, public Ckor_RasterViewBand {
public:
    // Every channel without a band and shown; the gradient 0..255 with 256 levels.
    explicit CViewBand(CRasterChif* owner);
    ~CViewBand() override;
    CViewBand(const CViewBand&) = delete;
    CViewBand& operator=(const CViewBand&) = delete;

    // The owner's colour mode (-1 when it has no description); 1 without an owner.
    int GetColorMode() const;
    // True when the channel's band is a band of the owner (any index from 0 on without one).
    bool HasBand(int channel) const;
    // The first channel 0..4 that has `band` as a band of the owner; -1 when none.
    int ChannelOf(int band) const;
    CGradientImage& Gradient() { return m_gradient; }
    const RE_VIEW_BANDS_ROW& Table() const { return m_table; }
    CRasterChif* GetOwner() const { return m_owner; }
    void SetOwner(CRasterChif* owner) { m_owner = owner; }

    // The flat record: the 40-byte channel table, then the gradient's record. With a null
    // buffer the size writing needs; reading refuses (0, nothing changed) a record that does
    // not hold together within `length`; else the bytes used.
    int64_t Serialize(void* buffer, int read, size_t length);

private:
    friend class Ckor_RasterViewBand;
    RE_VIEW_BANDS_ROW m_table;
    CRasterChif* m_owner;
    CGradientImage m_gradient;
};
