/*
 * Writes the resize settings as a fixed-size record and reads them back, checking everything
 * before any field changes. The record starts with its own size, followed by both scales, the
 * interpolation kind and the georeference flag. Bytes of unknown length go through ReadRecord,
 * since Serialize takes it for granted that kRecordSize bytes are there.
 */
#include "ImageSizeArguments.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <cstring>
#include <locale>
#include <sstream>

#include "platform/ByteIO.h"

Carg_IMAGESIZE_DATA::~Carg_IMAGESIZE_DATA() = default;

int Carg_IMAGESIZE_DATA::GetSerializeSize(void* buffer, int read)
{
    if (!buffer || !read)
        return kRecordSize;
    uint32_t size = 0;
    std::memcpy(&size, buffer, sizeof(size));
    // Capped so that a size word such as 0xFFFFFFFF does not turn negative as an int.
    return static_cast<int>(std::min<uint32_t>(size, 0x7fffffff));
}

int Carg_IMAGESIZE_DATA::Serialize(void* buffer, int read)
{
    if (!buffer)
        return kRecordSize;
    if (!read) {
        ov::ByteWriter out(buffer, kRecordSize);
        out.Write(static_cast<uint32_t>(GetSerializeSize(nullptr, 0)));
        out.Write(scaleX);
        out.Write(scaleY);
        out.Write(interpolation);
        out.Write(keepGeoCoordinates);
        return out.Ok() ? kRecordSize : 0;
    }
    ov::ByteReader in(buffer, kRecordSize);
    if (in.U32() != kRecordSize)
        return 0;
    const double x = in.F64();
    const double y = in.F64();
    const int32_t kind = in.I32();
    const uint8_t keep = in.U8();
    // Nothing is assigned before this test, so a NaN or infinite scale leaves the object as it
    // was.
    if (!in.Ok() || !std::isfinite(x) || !std::isfinite(y))
        return 0;
    scaleX = x;
    scaleY = y;
    // An unknown kind does not fail the record: 3 stays 3, but 7 becomes -1.
    interpolation = kind >= -1 && kind <= 3 ? kind : -1;
    keepGeoCoordinates = keep ? 1 : 0;
    return kRecordSize;
}

int Carg_IMAGESIZE_DATA::ReadRecord(const void* data, size_t size)
{
    // The size word must match the bytes there are before Serialize may read them.
    if (!data || size < 4 || size != static_cast<size_t>(kRecordSize))
        return 0;
    if (GetSerializeSize(const_cast<void*>(data), 1) != static_cast<int>(size))
        return 0;
    return Serialize(const_cast<void*>(data), 1) == kRecordSize ? 1 : 0;
}

std::string Carg_IMAGESIZE_DATA::ToString()
{
    std::ostringstream text;
    // Keeps the decimal point whatever the global locale is.
    text.imbue(std::locale::classic());
    text << "X: " << scaleX << "%, Y: " << scaleY << "%";
    return text.str();
}

namespace imagefx {

Ckor_Arguments* NewImageSizeArguments(CKOR*, int)
{
    // Gives null instead of throwing when memory runs out.
    return new (std::nothrow) Carg_IMAGESIZE_DATA;
}

}  // namespace imagefx
