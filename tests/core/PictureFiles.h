#pragma once
// Test helpers: BMP files to and from pictures, a scratch folder, and running command-line
// tools (ImageMagick, iconv) at test time.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "core/DibPicture.h"
#include "platform/ByteIO.h"
#include "platform/Dib.h"

namespace testfiles {

inline bool HaveTool(const char* name)
{
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs a shell command; returns its exit status and what it printed (stdout and stderr).
inline int Run(const std::string& command, std::string* output = nullptr)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, n);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh folder removed with its contents at the end of the scope.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ov-core-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            m_path = buf.data();
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// An uncompressed (or standard bit-field) bottom-up BMP of 24 or 32 bits.
inline ov::DibPicture LoadBmp(const std::string& path)
{
    const std::vector<uint8_t> file = ReadFile(path);
    ov::ByteReader in(file.data(), file.size());
    const ov::BITMAPFILEHEADER fh = in.Get<ov::BITMAPFILEHEADER>();
    const ov::BITMAPINFOHEADER ih = in.Get<ov::BITMAPINFOHEADER>();
    if (!in.Ok() || fh.bfType != 0x4D42 || ih.biHeight <= 0)
        return {};
    if (ih.biCompression != ov::BI_RGB && ih.biCompression != ov::BI_BITFIELDS)
        return {};
    const int64_t row = ov::DibRowBytes(ih.biWidth, ih.biBitCount);
    if (fh.bfOffBits + row * ih.biHeight > static_cast<int64_t>(file.size()))
        return {};
    return ov::DibPicture::FromRows(ih.biWidth, ih.biHeight, ih.biBitCount, file.data() + fh.bfOffBits, row);
}

// Writes a 24-bit picture with the 40-byte header, a 32-bit one with a V4 header whose bit
// fields include alpha, so that readers keep the alpha channel.
inline bool SaveBmp(const std::string& path, const ov::DibPicture& p)
{
    if (p.IsNull() || (p.BitCount() != 24 && p.BitCount() != 32))
        return false;
    const bool v4 = p.BitCount() == 32;
    const uint32_t infoSize = v4 ? 108 : 40;
    std::vector<uint8_t> bytes;
    ov::ByteWriter out(bytes);
    const uint32_t offBits = 14 + infoSize;
    out.U16(0x4D42);
    out.U32(offBits + static_cast<uint32_t>(p.BitsSize()));
    out.U16(0);
    out.U16(0);
    out.U32(offBits);
    out.U32(infoSize);
    out.I32(p.Width());
    out.I32(p.Height());
    out.U16(1);
    out.U16(p.BitCount());
    out.U32(v4 ? ov::BI_BITFIELDS : ov::BI_RGB);
    out.U32(static_cast<uint32_t>(p.BitsSize()));
    out.I32(2835);
    out.I32(2835);
    out.U32(0);
    out.U32(0);
    if (v4) {
        out.U32(0x00FF0000);   // red
        out.U32(0x0000FF00);   // green
        out.U32(0x000000FF);   // blue
        out.U32(0xFF000000);   // alpha
        out.U32(0x73524742);   // "sRGB"
        out.WriteZeros(36 + 12);
    }
    out.WriteBytes(p.Bits(), p.BitsSize());
    WriteFile(path, bytes.data(), bytes.size());
    return true;
}

// `compare -metric AE` of two images: the number of differing pixels, or -1 when it fails.
inline long CompareAE(const std::string& a, const std::string& b)
{
    std::string out;
    Run("compare -metric AE '" + a + "' '" + b + "' null:", &out);
    char* end = nullptr;
    const long v = std::strtol(out.c_str(), &end, 10);
    return end == out.c_str() ? -1 : v;
}

}  // namespace testfiles
