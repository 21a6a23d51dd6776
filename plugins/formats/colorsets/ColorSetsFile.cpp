/*
 * Converts between the bytes of a colour-set file and Ckor_ColorSamples objects. Load reads the
 * file whole and lets Parse index it; the resulting records hold offsets into those bytes, so they
 * mean something only beside the same buffer. FillSet copies through the offsets without checking
 * bounds again and relies on Parse having done so. In the other direction Serialize builds a
 * one-set file in memory, which WriteReplacing then stores.
 */
#include "ColorSetsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/ByteIO.h"
#include "platform/Cp1251.h"
#include "raster/ColorItem.h"
#include "raster/ColorSamples.h"
#include "raster/FileInfo.h"
#include "ReplaceFile.h"

namespace colorsets {

bool Parse(const uint8_t* data, size_t size, std::vector<SetRecord>& sets)
{
    sets.clear();
    ov::ByteReader in(data, size);
    char magic[4] = {};
    in.ReadBytes(magic, 4);
    const uint32_t version = in.U32();
    const uint32_t setCount = in.U32();
    if (!in.Ok() || std::memcmp(magic, "OVCS", 4) != 0 || version != kVersion)
        return false;
    // The set count needs no limit of its own: each set takes at least 524 bytes (512 + 4 + 4 +
    // 4), so an inflated count fails once the data runs out.
    for (uint32_t s = 0; s < setCount; ++s) {
        SetRecord set;
        set.nameOffset = in.Position();
        in.Skip(kNameSize);
        const uint32_t textLength = in.U32();
        if (!in.Ok() || textLength > kMaxText || !in.ReadString(textLength, set.description))
            return false;
        set.perPage = in.I32();
        set.count = in.U32();
        if (!in.Ok() || set.count > kMaxCount)
            return false;
        set.itemsOffset = in.Position();
        if (!in.Skip(static_cast<size_t>(set.count) * kItemSize))
            return false;
        sets.push_back(std::move(set));
    }
    return true;
}

bool Load(const char* path, SetFile& out)
{
    out = SetFile{};
    if (!path)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxFileSize;
    if (ok) {
        out.bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < out.bytes.size()) {
            const ssize_t n = ::pread(fd, out.bytes.data() + done, out.bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            // A read of 0 before the expected size means the file shrank meanwhile, which counts
            // as failure.
            if (n <= 0)
                ok = false;
            else
                done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    if (ok)
        ok = Parse(out.bytes.data(), out.bytes.size(), out.sets);
    // Parse can fail after storing some sets, so the partial result is dropped here.
    if (!ok)
        out = SetFile{};
    return ok;
}

bool FillSet(const SetFile& file, int index, Ckor_ColorSamples& target)
{
    if (index < 0 || static_cast<size_t>(index) >= file.sets.size())
        return false;
    const SetRecord& set = file.sets[static_cast<size_t>(index)];
    target.SetName(ov::Cp1251FieldToUtf8(reinterpret_cast<const char*>(file.bytes.data() + set.nameOffset), kNameSize));
    target.SetDescription(ov::Cp1251ToUtf8(set.description));
    target.SetCountOnPage(set.perPage);
    // The book keeps its size: with 10 swatches and a set of 4, items 4 to 9 stay as they were.
    const int n = std::min<int>(target.GetSize(), static_cast<int>(set.count));
    for (int i = 0; i < n; ++i) {
        COLOR_ITEM_DATA data;
        // Copied out because a description of any length precedes the records, so they may lie
        // unaligned.
        std::memcpy(&data, file.bytes.data() + set.itemsOffset + static_cast<size_t>(i) * kItemSize, kItemSize);
        target.GetAt(i)->SetData(&data);
    }
    return true;
}

bool Serialize(const Ckor_ColorSamples& set, std::vector<uint8_t>& out)
{
    out.clear();
    if (set.GetSize() > static_cast<int>(kMaxCount))
        return false;
    // Cut after conversion, as the limit counts Windows-1251 bytes; with one byte per character,
    // no character is split.
    std::string description = ov::Utf8ToCp1251(set.GetDescription());
    if (description.size() > kMaxText)
        description.resize(kMaxText);
    ov::ByteWriter w(out);
    w.WriteBytes("OVCS", 4);
    w.U32(kVersion);
    w.U32(1);
    char name[kNameSize];
    ov::Utf8ToCp1251Field(set.GetName(), name, kNameSize);
    w.WriteBytes(name, kNameSize);
    w.U32(static_cast<uint32_t>(description.size()));
    w.WriteBytes(description.data(), description.size());
    w.I32(set.GetCountOnPage());
    w.U32(static_cast<uint32_t>(set.GetSize()));
    for (int i = 0; i < set.GetSize(); ++i) {
        COLOR_ITEM_DATA data;
        // Zeroed first so that padding and anything GetData leaves unset reach the file as zeros.
        std::memset(&data, 0, sizeof data);
        set.GetAt(i)->GetData(&data);
        w.WriteBytes(&data, sizeof data);
    }
    return w.Ok();
}

int WriteReplacing(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return ov::WriteFileReplacing(path, bytes, ".~ovcs");
}

}  // namespace colorsets
