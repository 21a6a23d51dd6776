/*
 * Keeps the table that says which raster band feeds each display channel and whether that channel
 * is hidden, together with the display gradient. The interface methods reach this state through
 * Impl, and the owner layer's colour mode decides how many channels count and which per-mode
 * members take effect. Indices are stored unchecked and tested against the layer's band count by
 * HasBand, so a stored index alone does not mean that a channel can be shown.
 */
#include "raster/ViewBand.h"

#include <algorithm>
#include <cstring>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "platform/ByteIO.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/RasterTexts.h"

namespace {

bool ValidChannel(int channel)
{
    return channel >= 0 && channel < ov::kViewChannels;
}

}  // namespace

// ---------------------------------------------------------------- the implementation

CViewBand::CViewBand(CRasterChif* owner)
    : COV_Object(OV_CLASS_VIEW_BAND)
    , m_owner(owner)
{
    // Index -1 marks a channel without a band. The hidden flag starts at 0, so a channel shows as
    // soon as it gets a band the layer has.
    for (RE_VIEW_BAND& c : m_table.channels)
        c = RE_VIEW_BAND{-1, 0};
    m_gradient.InitRange(0.0, 255.0, 256);
}

CViewBand::~CViewBand() = default;

// The two empty cases differ: without an owner the mode is gray and GetCount gives 1, while an
// owner without a description gives OV_COLOR_NONE, for which GetCount gives 3.
int CViewBand::GetColorMode() const
{
    if (!m_owner)
        return OV_COLOR_GRAY;
    const COV_ImageInfo* info = m_owner->Info();
    return info ? info->GetColorMode() : OV_COLOR_NONE;
}

bool CViewBand::HasBand(int channel) const
{
    if (!ValidChannel(channel))
        return false;
    const int band = m_table.channels[channel].band;
    if (band < 0)
        return false;
    // An index from a stored table or a plug-in may name a band the layer does not have.
    return !m_owner || band < m_owner->GetBandCount();
}

// Passes over indices that HasBand rejects, so -1 finds nothing here, whereas GetIndex compares
// the raw table and answers -1 with the first empty channel. A band used in two channels gives the
// lower one.
int CViewBand::ChannelOf(int band) const
{
    for (int c = 0; c < ov::kViewChannels; ++c)
        if (m_table.channels[c].band == band && HasBand(c))
            return c;
    return -1;
}

// A null buffer asks for the size needed; otherwise the result is the number of bytes used, or 0
// on failure. The record is the channel table followed by the gradient's own record.
int64_t CViewBand::Serialize(void* buffer, int read, size_t length)
{
    constexpr size_t kTable = sizeof(RE_VIEW_BANDS_ROW);
    if (!buffer)
        return static_cast<int64_t>(kTable) + m_gradient.GetSerializeSize(nullptr, 0, 0);
    // Checked first because length is unsigned: with a shorter buffer, length - kTable below would
    // wrap to a huge size.
    if (length < kTable)
        return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (read) {
        ov::ByteReader reader(bytes, kTable);
        RE_VIEW_BANDS_ROW table;
        for (RE_VIEW_BAND& c : table.channels) {
            c.band = reader.I32();
            c.hidden = reader.I32();
        }
        // The gradient refuses a bad record without changing; only then the table changes.
        const int64_t used = m_gradient.Serialize(bytes + kTable, 1, length - kTable);
        if (!reader.Ok() || used == 0)
            return 0;
        m_table = table;
        return static_cast<int64_t>(kTable) + used;
    }
    ov::ByteWriter writer(bytes, kTable);
    for (const RE_VIEW_BAND& c : m_table.channels) {
        writer.I32(c.band);
        writer.I32(c.hidden);
    }
    const int64_t used = m_gradient.Serialize(bytes + kTable, 0, length - kTable);
    return writer.Ok() && used > 0 ? static_cast<int64_t>(kTable) + used : 0;
}

// ---------------------------------------------------------------- the interface

CViewBand* Ckor_RasterViewBand::Impl()
{
    // The downcast is unchecked and relies on the interface object being a CViewBand.
    return static_cast<CViewBand*>(this);
}

int Ckor_RasterViewBand::GetCount()
{
    switch (Impl()->GetColorMode()) {
    case OV_COLOR_GRAY:
        return 1;
    case OV_COLOR_CMYK:
        return 4;
    default:
        return 3;
    }
}

int Ckor_RasterViewBand::GetBand(int channel)
{
    return ValidChannel(channel) ? Impl()->m_table.channels[channel].band : -1;
}

// Returns the former index, so -1 can mean either an empty channel or a wrong channel number. The
// hidden flag is left alone.
int Ckor_RasterViewBand::SetBand(int channel, int band)
{
    if (!ValidChannel(channel))
        return -1;
    const int previous = Impl()->m_table.channels[channel].band;
    Impl()->m_table.channels[channel].band = band;
    return previous;
}

// The table keeps the opposite of show: a nonzero show stores 0.
void Ckor_RasterViewBand::ShowBand(int channel, int show)
{
    if (ValidChannel(channel))
        Impl()->m_table.channels[channel].hidden = show == 0 ? 1 : 0;
}

int Ckor_RasterViewBand::IsShowBand(int channel)
{
    CViewBand* v = Impl();
    return v->HasBand(channel) && v->m_table.channels[channel].hidden == 0 ? 1 : 0;
}

int Ckor_RasterViewBand::GetIndex(int band)
{
    for (int c = 0; c < ov::kViewChannels; ++c)
        if (Impl()->m_table.channels[c].band == band)
            return c;
    return -1;
}

int Ckor_RasterViewBand::GetTypeBand(int position)
{
    return static_cast<int>(ov::ChannelRoleBit(Impl()->GetColorMode(), position));
}

// Gives the live table, not a copy, so writing through the pointer changes the view's channels
// directly.
RE_VIEW_BANDS_ROW* Ckor_RasterViewBand::GetViewBands()
{
    return &Impl()->m_table;
}

void Ckor_RasterViewBand::SetViewBands(const RE_VIEW_BANDS_ROW* table)
{
    // memmove still works when the caller passes back the pointer it got from this object's
    // GetViewBands.
    if (table)
        std::memmove(&Impl()->m_table, table, sizeof(RE_VIEW_BANDS_ROW));
}

void Ckor_RasterViewBand::SetSafeViewBands(Ckor_Raster* other)
{
    Ckor_RasterViewBand* source = other ? other->GetViewBand() : nullptr;
    if (!source)
        return;
    // alpha refers into the table that SetViewBands overwrites, while kept is a copy made before.
    // With an own alpha band of 3, a source alpha of -1 leaves 3 and its hidden flag in place; a
    // source alpha of 4 replaces it.
    RE_VIEW_BAND& alpha = Impl()->m_table.channels[ov::kAlphaChannel];
    const RE_VIEW_BAND kept = alpha;
    SetViewBands(source->GetViewBands());
    if (kept.band >= 0 && alpha.band < 0)
        alpha = kept;
}

void Ckor_RasterViewBand::SetDefaultBands(COV_ImageInfo* description)
{
    if (!description)
        return;
    const COV_ImageInfo& info = *description;
    RE_VIEW_BAND* ch = Impl()->m_table.channels;
    int d[4];
    d[0] = info.GetFirstBand(OV_BAND_COLOR);
    if (d[0] < 0)
        d[0] = 0;
    // A missing band falls back to the first one, and the next search starts again from there:
    // with only bands 0 and 1 as colour bands, d becomes 0, 1, 0, 1.
    for (int k = 1; k < 4; ++k) {
        const int next = info.GetNextBand(OV_BAND_COLOR, d[k - 1]);
        d[k] = next >= 0 ? next : d[0];
    }
    ch[ov::kAlphaChannel].band = info.GetFirstBand(OV_BAND_ALPHA);

    auto roleOr = [&](int64_t role, int fallback) {
        const int b = info.GetFirstBand(role);
        return b >= 0 ? b : fallback;
    };
    const int mode = info.GetColorMode();
    switch (mode) {
    case OV_COLOR_GRAY:
        ch[0].band = d[0];
        ch[1].band = -1;
        ch[2].band = -1;
        break;
    case OV_COLOR_RGB:
    case OV_COLOR_HSB:
    case OV_COLOR_HLS:
    case OV_COLOR_LAB:
    case OV_COLOR_CMYK:
        // A band marked with the channel's own role wins over its position; d fills in for roles
        // that no band has.
        for (int c = 0; c < (mode == OV_COLOR_CMYK ? 4 : 3); ++c)
            ch[c].band = roleOr(ov::ChannelRoleBit(mode, c), d[c]);
        break;
    default:
        for (int c = 0; c < 3; ++c)
            ch[c].band = d[c];
        break;
    }
}

std::string Ckor_RasterViewBand::GetAssociatedName(CKOR* kor, int colorMode, int channel)
{
    // The row is the mode number less one, so the rows must keep the order of the mode constants:
    // mode 2 with channel 0 reads " R". Channel 3 of a three-channel mode reads null and ends in
    // an empty name.
    static const char* const kSuffixes[6][4] = {
        {" Grayscale", " Grayscale", " Grayscale", " Grayscale"},
        {" R", " G", " B", nullptr},
        {" H", " S", " B", nullptr},
        {" H", " L", " S", nullptr},
        {" L", " a", " b", nullptr},
        {" C", " M", " Y", " K"},
    };
    const char* suffix = nullptr;
    // Gray ignores the channel number, so even -1 gets a name.
    if (colorMode == OV_COLOR_GRAY)
        suffix = kSuffixes[0][0];
    else if (colorMode >= OV_COLOR_RGB && colorMode <= OV_COLOR_CMYK && channel >= 0 && channel < 4)
        suffix = kSuffixes[colorMode - 1][channel];
    if (!suffix)
        return std::string();
    const std::string base = kor ? ov::RasterText(kor->GetApp(), ov::kTextChannel) : std::string();
    return base + suffix;
}

Ckor_Gradient* Ckor_RasterViewBand::GetGradient()
{
    return &Impl()->m_gradient;
}

// Takes the largest level count among the bands, then lowers it to the smallest existing table:
// bands of 256 and 65536 levels with tables of 4096 and 1024 levels give 1024.
void Ckor_RasterViewBand::ReduceGradient()
{
    CViewBand* v = Impl();
    const COV_ImageInfo* info = v->m_owner ? v->m_owner->Info() : nullptr;
    if (!info)
        return;
    int64_t n = 0;
    for (int i = 0; i < info->GetBandCount(); ++i)
        n = std::max<int64_t>(n, info->GetBand(i)->levels);
    CGradientMatrixImage& live = v->m_gradient.Live();
    for (int i = 0; i < live.GetCount(); ++i)
        if (const CGradientMatrix* t = live.At(i))
            n = std::min<int64_t>(n, t->data.levels);
    v->m_gradient.Reduce(static_cast<uint32_t>(std::max<int64_t>(n, 0)));
}

int Ckor_RasterViewBand::alphaGetBand()
{
    return GetBand(ov::kAlphaChannel);
}

void Ckor_RasterViewBand::alphaSetBand(int band)
{
    SetBand(ov::kAlphaChannel, band);
}

void Ckor_RasterViewBand::alphaShow(int show)
{
    ShowBand(ov::kAlphaChannel, show);
}

int Ckor_RasterViewBand::alphaIsShow()
{
    return IsShowBand(ov::kAlphaChannel);
}

int Ckor_RasterViewBand::grayGetBand()
{
    return GetBand(0);
}

// Empties channels 1 to 3 as well, so no earlier colour assignment remains there. The gray and
// alpha members act in every colour mode, unlike the Mode functions below.
void Ckor_RasterViewBand::graySetBand(int band)
{
    RE_VIEW_BAND* ch = Impl()->m_table.channels;
    ch[0].band = band;
    ch[1].band = ch[2].band = ch[3].band = -1;
}

void Ckor_RasterViewBand::grayShow(int show)
{
    ShowBand(0, show);
}

int Ckor_RasterViewBand::grayIsShow()
{
    return IsShowBand(0);
}

int Ckor_RasterViewBand::ModeGet(int mode, int channel)
{
    return Impl()->GetColorMode() == mode ? GetBand(channel) : -1;
}

// Modes share the channel slots: channel 0 is red in RGB and cyan in CMYK. The check makes
// rgbSetRed do nothing on a CMYK layer instead of replacing its cyan band.
void Ckor_RasterViewBand::ModeSet(int mode, int channel, int band)
{
    if (Impl()->GetColorMode() == mode)
        SetBand(channel, band);
}

void Ckor_RasterViewBand::ModeShow(int mode, int channel, int show)
{
    if (Impl()->GetColorMode() == mode)
        ShowBand(channel, show);
}

int Ckor_RasterViewBand::ModeIsShow(int mode, int channel)
{
    return Impl()->GetColorMode() == mode ? IsShowBand(channel) : 0;
}

// The per-mode family: four members per channel, each bound to its mode and channel.
#define OV_VIEW_CHANNEL(prefix, name, mode, channel)                                                     \
    int Ckor_RasterViewBand::prefix##Get##name() { return ModeGet(mode, channel); }                     \
    void Ckor_RasterViewBand::prefix##Set##name(int band) { ModeSet(mode, channel, band); }             \
    void Ckor_RasterViewBand::prefix##Show##name(int show) { ModeShow(mode, channel, show); }           \
    int Ckor_RasterViewBand::prefix##IsShow##name() { return ModeIsShow(mode, channel); }

// Each line defines four members, here rgbGetRed, rgbSetRed, rgbShowRed and rgbIsShowRed, so a
// text search for these names does not find their definitions. The channel numbers follow the
// columns of kSuffixes: S is channel 1 in HSB but channel 2 in HLS.
OV_VIEW_CHANNEL(rgb, Red, OV_COLOR_RGB, 0)
OV_VIEW_CHANNEL(rgb, Green, OV_COLOR_RGB, 1)
OV_VIEW_CHANNEL(rgb, Blue, OV_COLOR_RGB, 2)
OV_VIEW_CHANNEL(lab, L, OV_COLOR_LAB, 0)
OV_VIEW_CHANNEL(lab, A, OV_COLOR_LAB, 1)
OV_VIEW_CHANNEL(lab, B, OV_COLOR_LAB, 2)
OV_VIEW_CHANNEL(hsb, H, OV_COLOR_HSB, 0)
OV_VIEW_CHANNEL(hsb, S, OV_COLOR_HSB, 1)
OV_VIEW_CHANNEL(hsb, B, OV_COLOR_HSB, 2)
OV_VIEW_CHANNEL(hls, H, OV_COLOR_HLS, 0)
OV_VIEW_CHANNEL(hls, L, OV_COLOR_HLS, 1)
OV_VIEW_CHANNEL(hls, S, OV_COLOR_HLS, 2)
OV_VIEW_CHANNEL(cmyk, C, OV_COLOR_CMYK, 0)
OV_VIEW_CHANNEL(cmyk, M, OV_COLOR_CMYK, 1)
OV_VIEW_CHANNEL(cmyk, Y, OV_COLOR_CMYK, 2)
OV_VIEW_CHANNEL(cmyk, K, OV_COLOR_CMYK, 3)

#undef OV_VIEW_CHANNEL
