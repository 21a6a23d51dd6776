/*
 * Keeps the state of the tone commands' arguments and turns the adjustable values into fixed-size
 * records and text. Band lists are copied into arrays the argument object owns. Brightness and
 * contrast are held to their range in both setters and getters, because loading a record filters
 * out only values that are not finite. Records come in through Serialize, which relies on the
 * caller for the buffer's length, or through ReadRecord, which checks the length first. The
 * factories at the end create the objects in their default state.
 */
#include "ToneArguments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <locale>
#include <new>
#include <sstream>

#include "TonesStrings.h"
#include "platform/ByteIO.h"
#include "platform/StringTable.h"

namespace {

// A value that is not a number reads as 0.
double HeldToHundred(double value)
{
    // NaN needs its own answer because std::clamp would hand it back unchanged; an infinity goes
    // to the limit on its side.
    if (!std::isfinite(value))
        return std::isnan(value) ? 0.0 : (value > 0 ? 100.0 : -100.0);
    return std::clamp(value, -100.0, 100.0);
}

// Gives a new array the caller must free with delete[], or null when count is zero or negative.
int* NewBandList(int count, const int* list)
{
    if (count <= 0)
        return nullptr;
    int* bands = new int[static_cast<size_t>(count)];
    // Without a list the entries stay uninitialised, so they must be written before they are read.
    if (list)
        std::copy(list, list + count, bands);
    return bands;
}

}  // namespace

// SetBandList stores its pointer in this same field, so a list given that way must also come from
// new int[].
Carg_AUTOLEVELS_DATA::~Carg_AUTOLEVELS_DATA()
{
    delete[] m_bands;
}

void Carg_AUTOLEVELS_DATA::SetBands(int count, const int* list)
{
    // The old list goes before the new one is copied, so `list` must not point into this object's
    // own list. Clearing the pointer keeps the destructor from freeing it twice if the allocation
    // throws.
    delete[] m_bands;
    m_bands = nullptr;
    m_bandCount = count;
    m_bands = NewBandList(count, list);
}

ICarg_CONTRAST_BRIGHTNESS_DATA::~ICarg_CONTRAST_BRIGHTNESS_DATA() = default;

Carg_CONTRAST_BRIGHTNESS_DATA::~Carg_CONTRAST_BRIGHTNESS_DATA()
{
    delete[] m_bands;
}

void Carg_CONTRAST_BRIGHTNESS_DATA::SetBands(int count, const int* list)
{
    delete[] m_bands;
    m_bands = nullptr;
    m_bandCount = count;
    m_bands = NewBandList(count, list);
}

void Carg_CONTRAST_BRIGHTNESS_DATA::SetBrightness(double value)
{
    m_brightness = HeldToHundred(value);
}

// Clamps again and stores the result, since a loaded record may hold any finite value: a stored
// 250 stays 250 until this call makes it 100.
double Carg_CONTRAST_BRIGHTNESS_DATA::GetBrightness()
{
    m_brightness = HeldToHundred(m_brightness);
    return m_brightness;
}

void Carg_CONTRAST_BRIGHTNESS_DATA::SetContrast(double value)
{
    m_contrast = HeldToHundred(value);
}

double Carg_CONTRAST_BRIGHTNESS_DATA::GetContrast()
{
    m_contrast = HeldToHundred(m_contrast);
    return m_contrast;
}

// When reading, returns the size word found in the buffer, unchecked, and needs at least four
// bytes there; otherwise returns 4 + 8 + 8 = 20.
int Carg_CONTRAST_BRIGHTNESS_DATA::GetSerializeSize(void* buffer, int read)
{
    if (buffer && read) {
        ov::ByteReader reader(buffer, sizeof(uint32_t));
        return static_cast<int>(reader.Get<uint32_t>());
    }
    return kRecordSize;
}

int Carg_CONTRAST_BRIGHTNESS_DATA::Serialize(void* buffer, int read)
{
    // A null buffer only asks for the size, whichever direction is meant.
    if (!buffer)
        return kRecordSize;
    if (!read) {
        ov::ByteWriter writer(buffer, kRecordSize);
        writer.Write<uint32_t>(kRecordSize);
        writer.Write<double>(m_brightness);
        writer.Write<double>(m_contrast);
        return kRecordSize;
    }
    ov::ByteReader reader(buffer, kRecordSize);
    // The size word is stepped over without comparison; ReadRecord is the one that compares it.
    reader.Skip(4);
    const double brightness = reader.Get<double>();
    const double contrast = reader.Get<double>();
    m_brightness = std::isfinite(brightness) ? brightness : 0.0;
    m_contrast = std::isfinite(contrast) ? contrast : 0.0;
    return kRecordSize;
}

int Carg_CONTRAST_BRIGHTNESS_DATA::ReadRecord(const void* data, size_t size)
{
    if (!data || size != static_cast<size_t>(kRecordSize))
        return 0;
    ov::ByteReader reader(data, size);
    if (reader.Get<uint32_t>() != static_cast<uint32_t>(kRecordSize))
        return 0;
    const double brightness = reader.Get<double>();
    const double contrast = reader.Get<double>();
    // Fields are assigned only after this last check, so a refused record leaves the object as it
    // was.
    if (!reader.Ok())
        return 0;
    m_brightness = std::isfinite(brightness) ? brightness : 0.0;
    m_contrast = std::isfinite(contrast) ? contrast : 0.0;
    return 1;
}

std::string Carg_CONTRAST_BRIGHTNESS_DATA::ToString()
{
    // Must be in place before the two words below are loaded, as it selects the module whose
    // strings are used.
    ov::ResourceModuleScope scope(&tones::Strings());
    std::ostringstream out;
    // The classic locale keeps the decimal point and leaves out digit grouping, whatever the
    // global locale is.
    out.imbue(std::locale::classic());
    out << ov::LoadResourceString(IDS_TONE_BRIGHTNESS_WORD) << ": " << m_brightness << ", "
        << ov::LoadResourceString(IDS_TONE_CONTRAST_WORD) << ": " << m_contrast;
    return out.str();
}

namespace {

// A stored value as the command may truncate it.
double HeldToIntRange(double value)
{
    // Infinities become 0 here, unlike in HeldToHundred. A finite value beyond the range goes to
    // its end, so 3e9 becomes 2147483647; converting it to int unclamped would be undefined.
    if (!std::isfinite(value))
        return 0.0;
    return std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
}

}  // namespace

RE_HUE_SATURATION_DATA::~RE_HUE_SATURATION_DATA() = default;

int RE_HUE_SATURATION_DATA::GetSerializeSize(void* buffer, int read)
{
    if (buffer && read) {
        ov::ByteReader reader(buffer, sizeof(int32_t));
        return reader.Get<int32_t>();
    }
    return kRecordSize;
}

int RE_HUE_SATURATION_DATA::Serialize(void* buffer, int read)
{
    if (!buffer)
        return kRecordSize;
    if (!read) {
        ov::ByteWriter writer(buffer, kRecordSize);
        writer.I32(kRecordSize);
        writer.F64(hue);
        writer.F64(saturation);
        writer.F64(lightness);
        return kRecordSize;
    }
    // The result is dropped and 28 returned either way, so a wrong size word shows only in the
    // fields staying unchanged.
    ReadRecord(buffer, kRecordSize);
    return kRecordSize;
}

int RE_HUE_SATURATION_DATA::ReadRecord(const void* data, size_t size)
{
    if (!data || size != static_cast<size_t>(kRecordSize))
        return 0;
    ov::ByteReader reader(data, size);
    if (reader.I32() != kRecordSize)
        return 0;
    const double h = reader.F64();
    const double s = reader.F64();
    const double l = reader.F64();
    if (!reader.Ok())
        return 0;
    hue = HeldToIntRange(h);
    saturation = HeldToIntRange(s);
    lightness = HeldToIntRange(l);
    return 1;
}

std::string RE_HUE_SATURATION_DATA::ToString()
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Lightness is printed under the label B.
    out << "H: " << hue << ", S: " << saturation << ", B: " << lightness;
    return out.str();
}

ICarg_PIXEL_TRANSFORM::~ICarg_PIXEL_TRANSFORM() = default;
Carg_PIXEL_TRANSFORM::~Carg_PIXEL_TRANSFORM() = default;

namespace tones {

// Gives null instead of throwing when memory runs out; neither parameter is used.
Ckor_Arguments* NewAutoLevelsArguments(CKOR*, int)
{
    return new (std::nothrow) Carg_AUTOLEVELS_DATA;
}

Ckor_Arguments* NewContrastBrightnessArguments(CKOR*, int)
{
    return new (std::nothrow) Carg_CONTRAST_BRIGHTNESS_DATA;
}

Ckor_Arguments* NewHueSaturationArguments(CKOR*, int)
{
    return new (std::nothrow) RE_HUE_SATURATION_DATA;
}

}  // namespace tones
