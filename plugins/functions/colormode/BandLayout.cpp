// Which bands a converted raster has and in which order, and the copies of the bands that are
// not colour channels into it.

#include <algorithm>
#include <cstring>
#include <vector>

#include "ColorModeData.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

namespace colormode {

int ChannelCount(int mode)
{
    switch (mode) {
    case OV_COLOR_GRAY:
        return 1;
    case OV_COLOR_CMYK:
        return 4;
    case OV_COLOR_RGB:
    case OV_COLOR_HSB:
    case OV_COLOR_HLS:
    case OV_COLOR_LAB:
        return 3;
    default:
        return 0;
    }
}

uint32_t ChannelRole(int mode, int channel)
{
    // Indexed by the mode number, so the rows must stay in the order of the OV_COLOR_ constants 1
    // to 6; row 0 is no mode.
    static const uint32_t kRoles[7][4] = {
        {0, 0, 0, 0},
        {OV_ROLE_GRAY, 0, 0, 0},
        {OV_ROLE_RED, OV_ROLE_GREEN, OV_ROLE_BLUE, 0},
        {OV_ROLE_HSB_H, OV_ROLE_HSB_S, OV_ROLE_HSB_B, 0},
        {OV_ROLE_HLS_H, OV_ROLE_HLS_L, OV_ROLE_HLS_S, 0},
        {OV_ROLE_LAB_L, OV_ROLE_LAB_A, OV_ROLE_LAB_B, 0},
        {OV_ROLE_CYAN, OV_ROLE_MAGENTA, OV_ROLE_YELLOW, OV_ROLE_BLACK},
    };
    if (mode < 1 || mode > 6 || channel < 0 || channel >= ChannelCount(mode))
        return 0;
    // Grey is marked by OV_BAND_COLOR alone; the other modes add the channel's own role.
    return mode == OV_COLOR_GRAY ? OV_BAND_COLOR : (kRoles[mode][channel] | OV_BAND_COLOR);
}

int ViewRow(Ckor_Raster* raster, int row)
{
    Ckor_RasterViewBand* view = raster ? raster->GetViewBand() : nullptr;
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    if (!view || !info)
        return -1;
    // A view may name a band the image does not have; -1 stands for that as for a missing view, so
    // callers test one value.
    const int band = view->GetBand(row);
    return band >= 0 && band < info->GetBandCount() ? band : -1;
}

void ViewRows(Ckor_Raster* raster, int rows[5])
{
    // Rows 0 to 3 are the colour channels and row 4 is alpha.
    for (int r = 0; r < 5; ++r)
        rows[r] = ViewRow(raster, r);
}

Ckor_MainFrame* FrameOf(CKOR* kor)
{
    if (!kor)
        return nullptr;
    if (Ckor_MainFrame* frame = kor->GetMainFrame())
        return frame;
    return kor->GetApp() ? kor->GetApp()->GetMainFrame() : nullptr;
}

bool LayOutTargetBands(const COV_ImageInfo& source, const int rowsIn[5], COV_ImageInfo& target,
                       std::vector<int>* colorBandsOut, int* alphaOut)
{
    // Read before Init, which is given the source's description, and set again after it.
    const int targetMode = target.GetColorMode();
    const int nT = ChannelCount(targetMode);
    const int nS = ChannelCount(source.GetColorMode());
    if (nT == 0 || nS == 0)
        return false;
    const int S = source.GetBandCount();
    if (S <= 0)
        return false;
    int rows[5];
    for (int r = 0; r < 5; ++r)
        rows[r] = rowsIn[r] >= 0 && rowsIn[r] < S ? rowsIn[r] : -1;
    auto isColour = [&](int band) {
        for (int r = 0; r < 4; ++r)
            if (rows[r] == band)
                return true;
        return false;
    };

    std::vector<int> used;
    // A band counts once even when several rows show it, or T below would come out too small.
    for (int c = 0; c < nS && c < 4; ++c)
        if (rows[c] != -1 && std::find(used.begin(), used.end(), rows[c]) == used.end())
            used.push_back(rows[c]);
    const int a = rows[4];
    // An alpha row that shows a colour band needs a band of its own in the target, since the
    // conversion writes new values into the colour bands.
    const bool shared = a != -1 && std::find(used.begin(), used.end(), a) != used.end();
    const int s = shared ? a : -1;
    // RGB with alpha to CMYK: 4 - 3 + 4 = 5 bands. Grey whose only band is also its alpha, to RGB:
    // 1 - 1 + 3 + 1 = 4.
    const int T = S - static_cast<int>(used.size()) + nT + (shared ? 1 : 0);

    // The colour bands take the places of the source's colour bands; further ones follow the
    // last index in K (appended ones included).
    std::vector<int> K;
    int m = -1;
    for (int i = 0; i < T && static_cast<int>(K.size()) < nT; ++i) {
        if (i < S) {
            if (isColour(i)) {
                K.push_back(i);
                m = std::max(m, i);
            }
        } else {
            while (static_cast<int>(K.size()) < nT) {
                K.push_back(m + 1);
                m = m + 1;
            }
        }
    }
    // A source whose colour rows do not cover nT places (more target channels than source
    // bands before T): the remaining channels follow the last one.
    while (static_cast<int>(K.size()) < nT) {
        K.push_back(m + 1);
        m = m + 1;
    }
    int alpha = -1;
    // Right after the last colour band; in the grey example K is 0, 1, 2 and alpha is 3.
    if (shared)
        alpha = std::min(m + 1, T - 1);

    if (!target.Init(static_cast<unsigned long>(T), const_cast<COV_ImageInfo*>(&source)))
        return false;
    // Bands the source does not have start from its last band's record, so that they too have a
    // pixel type and display range.
    for (int i = S; i < T; ++i)
        *target.GetBand(i) = *source.GetBand(S - 1);
    target.SetColorMode(targetMode);

    auto inK = [&](int k) { return std::find(K.begin(), K.end(), k) != K.end(); };
    int j = 0;
    // k walks the target and j the source, and a source colour band is passed over because the
    // colour places are already in K. For RGB with alpha to CMYK, K is 0 to 3, so j passes 0, 1, 2
    // and source band 3 lands at k = 4, which becomes the alpha band.
    for (int k = 0; k < T;) {
        RE_BAND_IMAGE_INFO& record = *target.GetBand(k);
        record.role = 0;
        // Colour places, and places left when the source has run out, keep the record they have.
        if (j >= S || inK(k)) {
            ++k;
        } else if (isColour(j)) {
            ++j;
        } else if (shared && k == alpha) {
            record = *source.GetBand(s);
            ++k;
        } else {
            record = *source.GetBand(j);
            record.role = 0;
            // The band that receives the source's alpha record is the alpha band, so that the
            // alpha record and its values stay together.
            if (!shared && j == a)
                alpha = k;
            ++j;
            ++k;
        }
    }
    // Comes after the walk, which clears or replaces the roles.
    for (int c = 0; c < nT; ++c)
        target.GetBand(K[static_cast<size_t>(c)])->role = ChannelRole(targetMode, c);
    if (alpha != -1)
        target.GetBand(alpha)->role = OV_BAND_ALPHA;
    if (colorBandsOut)
        *colorBandsOut = K;
    if (alphaOut)
        *alphaOut = alpha;
    return true;
}

bool LayOutTargetBands(Carg_CONVERT_DATA* data)
{
    if (!data || !data->sourceInfo || !data->targetInfo)
        return false;
    int rows[5];
    ViewRows(data->sourceRaster, rows);
    return LayOutTargetBands(*data->sourceInfo, rows, *data->targetInfo, &data->colorBands, &data->alphaBand);
}

void ApplyLayoutView(Carg_CONVERT_DATA* data)
{
    Ckor_RasterViewBand* view = data->resultRaster ? data->resultRaster->GetViewBand() : nullptr;
    if (!view)
        return;
    // Rows beyond the channel count get -1, so an RGB result has nothing in row 3.
    for (int c = 0; c < 4; ++c)
        view->SetBand(c, c < static_cast<int>(data->colorBands.size()) ? data->colorBands[static_cast<size_t>(c)] : -1);
    view->SetBand(ov::kAlphaChannel, data->alphaBand);
}

namespace {

// Copies one band's blocks over the new raster's grid; `sameType` compares pixel types and
// block sizes first. False when cancelled.
bool CopyBandBlocks(Carg_CONVERT_DATA* data, int sourceBand, int targetBand, bool sameType)
{
    Ckor_Raster* src = data->sourceRaster;
    Ckor_Raster* dst = data->resultRaster;
    const uint32_t srcBytes = src->GetBlockSize(static_cast<uint32_t>(sourceBand));
    const uint32_t dstBytes = dst->GetBlockSize(static_cast<uint32_t>(targetBand));
    // Not a failure: the band is left out and the caller goes on with the next.
    if (sameType && (src->GetPixelType(sourceBand) != dst->GetPixelType(targetBand) || srcBytes != dstBytes))
        return true;
    Ckor_MainFrame* frame = FrameOf(data->context);
    const COV_Point64 grid = dst->GetNumberBlocks(0, 0);
    std::vector<char> in(std::max<uint32_t>(srcBytes, 1));
    std::vector<char> out(std::max<uint32_t>(dstBytes, 1));
    const double step = data->blocksTotal > 0 ? 100.0 / static_cast<double>(data->blocksTotal) : 0.0;
    for (int64_t row = 0; row < grid.y; ++row)
        for (int64_t col = 0; col < grid.x; ++col) {
            if (frame)
                frame->IncreaseProgress(step);
            src->ReadBlockGrad(static_cast<uint32_t>(sourceBand), 0, col, row, in.data());
            // Clears the tail when the target block is the larger; a smaller one takes just the
            // bytes that fit.
            std::memset(out.data(), 0, out.size());
            std::memcpy(out.data(), in.data(), std::min(srcBytes, dstBytes));
            dst->WriteBlock(static_cast<uint32_t>(targetBand), 0, col, row, out.data(), 0);
            // Asked after each block, so blocks already written stay in the result.
            if (frame && frame->CheckCanceledSignal())
                return false;
        }
    return true;
}

// Looks at all five rows, alpha included, which leaves the alpha band to CopyAlphaBand.
bool Listed(const int rows[5], int band)
{
    for (int r = 0; r < 5; ++r)
        if (rows[r] == band)
            return true;
    return false;
}

}  // namespace

bool CopyPlainBands(Carg_CONVERT_DATA* data)
{
    if (!data || !data->sourceRaster || !data->resultRaster)
        return false;
    int srcRows[5], dstRows[5];
    ViewRows(data->sourceRaster, srcRows);
    ViewRows(data->resultRaster, dstRows);
    const int S = data->sourceRaster->GetImageInfo()->GetBandCount();
    const int T = data->resultRaster->GetImageInfo()->GetBandCount();
    int j = 0, k = 0;
    // Pairs the source bands its view does not show with the result bands its view does not show,
    // in ascending order, so the result's view must already have the new layout. With source
    // colours in 0 to 2 and target CMYK in 0 to 3, source band 3 goes to target band 4.
    while (k < T && j < S) {
        if (Listed(srcRows, j)) {
            ++j;
        } else if (Listed(dstRows, k)) {
            ++k;
        } else {
            if (!CopyBandBlocks(data, j, k, true))
                return false;
            ++j;
            ++k;
        }
    }
    return true;
}

bool CopyAlphaBand(Carg_CONVERT_DATA* data)
{
    if (!data || !data->sourceRaster || !data->resultRaster)
        return false;
    const int from = ViewRow(data->sourceRaster, ov::kAlphaChannel);
    const int to = ViewRow(data->resultRaster, ov::kAlphaChannel);
    // If either side lacks an alpha band there is nothing to copy, and that counts as success.
    if (from == -1 || to == -1)
        return true;
    return CopyBandBlocks(data, from, to, false);
}

}  // namespace colormode
