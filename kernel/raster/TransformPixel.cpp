/*
 * Builds for each band an array of values spaced evenly from its display minimum to its maximum.
 * Init copies the limits, so a later change of the display range shows only after another Init.
 * The arrays belong to the object, and a pointer from GetVector dangles after Clear or the next
 * Init.
 */
#include "raster/TransformPixel.h"

#include <algorithm>
#include <new>

#include "raster/Gradient.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

void COV_TransformPixel::Clear()
{
    for (int32_t i = 0; m_entries && i < m_count; ++i)
        delete[] m_entries[i].values;
    delete[] m_entries;
    m_entries = nullptr;
    m_count = 0;
}

void COV_TransformPixel::Init(Ckor_Raster* raster, int count)
{
    Clear();
    auto* layer = static_cast<CRasterChif*>(raster);
    COV_ImageInfo* info = layer ? layer->Info() : nullptr;
    if (!info)
        return;
    const int bands = info->GetBandsNumber(-1);
    if (bands <= 0)
        return;
    m_entries = new (std::nothrow) Entry[static_cast<size_t>(bands)]();
    if (!m_entries)
        return;
    m_count = bands;
    // Without a given count the largest display table decides, capped at 1073741824 so that it
    // fits an int. With no gradient the count stays 0, and the bands get limits and flags but no
    // values.
    if (count < 1) {
        count = 0;
        Ckor_RasterViewBand* view = raster->GetViewBand();
        Ckor_Gradient* gradient = view ? view->GetGradient() : nullptr;
        for (int c = 0; gradient && c < ov::kViewChannels; ++c)
            if (const tagGRADIENT_DATA* table = gradient->GetGradientData(c))
                count = std::max(count, static_cast<int>(std::min<uint32_t>(table->levels, 1u << 30)));
    }
    for (int b = 0; b < bands; ++b) {
        Entry& e = m_entries[b];
        const RE_BAND_IMAGE_INFO* band = info->GetBand(b);
        e.active = 1;
        e.minimum = band->displayMinimum;
        e.maximum = band->displayMaximum;
        e.values = count > 0 ? new (std::nothrow) double[static_cast<size_t>(count)] : nullptr;
        // A failed allocation gives this band size 0, while the other bands are still built.
        e.count = e.values ? count : 0;
        // A single value has no step: it stands for the minimum.
        const double step = count > 1 ? (e.maximum - e.minimum) / static_cast<double>(count - 1) : 0.0;
        // Five values over 0 to 100 have a step of 25 and become 0, 25, 50, 75 and 100.
        for (int i = 0; i < e.count; ++i)
            e.values[i] = e.minimum + step * static_cast<double>(i);
    }
}

int COV_TransformPixel::GetVectorSize(int band) const
{
    return m_entries && band >= 0 && band < m_count ? m_entries[band].count : 0;
}

double* COV_TransformPixel::GetVector(int band) const
{
    return m_entries && band >= 0 && band < m_count ? m_entries[band].values : nullptr;
}

int COV_TransformPixel::GetActive(int band) const
{
    return m_entries && band >= 0 && band < m_count ? m_entries[band].active : 0;
}

// The value is stored as given, not reduced to 0 or 1.
void COV_TransformPixel::SetActive(int band, int value)
{
    if (!m_entries || band >= m_count)
        return;
    if (band < 0) {
        for (int32_t i = 0; i < m_count; ++i)
            m_entries[i].active = value;
        return;
    }
    m_entries[band].active = value;
}
