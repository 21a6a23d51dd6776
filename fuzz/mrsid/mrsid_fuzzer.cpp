// The MrSID reader driven by a decoder whose every answer comes from the input: image size,
// band count, background pixel, failures at each step, then a run of block requests with any
// level, position, block size and band list. The decoder checks each decode against the image
// buffer's length and writes the whole view, so a buffer too small for its view, or spreading
// past the decoded pixels, shows as a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/SidDecoder.h"
#include "raster/FileInfo.h"

class CKOR;

extern "C" int OV_Open(CKOR*, COV_FileInfo*, const char*);
extern "C" int OV_Read(COV_FileInfo*, int, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST*);
extern "C" void OV_Close(COV_FileInfo*);

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint64_t Bytes(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint64_t(Byte()) << (8 * i);
        return v;
    }
    bool More() const { return at < size; }
};

Input* g_in = nullptr;

// Bit k of the failure byte makes step k throw.
enum Step { kOpen = 1, kNavigator = 2, kProperties = 4, kLevel = 8, kSize = 16, kBackground = 32, kDecode = 64 };
uint8_t g_failures = 0;

void MaybeFail(Step step)
{
    if (g_failures & step)
        throw ov::sid::Exception("fuzzed failure");
}

class FuzzFile : public ov::sid::File {
public:
    FuzzFile()
    {
        m_width = static_cast<int64_t>(g_in->Bytes(8));
        m_height = static_cast<int64_t>(g_in->Bytes(8));
        m_samples = static_cast<int>(static_cast<int8_t>(g_in->Byte()));
        m_backgroundSamples = g_in->Byte() % 8;
    }
    int64_t Width() const override
    {
        MaybeFail(kProperties);
        return m_width;
    }
    int64_t Height() const override { return m_height; }
    int SamplesPerPixel() const override { return m_samples; }
    ov::sid::Pixel BackgroundPixel() const override
    {
        MaybeFail(kBackground);
        ov::sid::Pixel p;
        p.samples.assign(m_backgroundSamples, 7);
        return p;
    }

private:
    int64_t m_width;
    int64_t m_height;
    int m_samples;
    size_t m_backgroundSamples;
};

class FuzzNavigator : public ov::sid::Navigator {
public:
    void SetLevel(int) override { MaybeFail(kLevel); }
    void SetViewSize(uint32_t width, uint32_t height) override
    {
        MaybeFail(kSize);
        m_width = width;
        m_height = height;
    }
    void SetCenter(int32_t, int32_t) override {}
    void Decode(ov::sid::ImageBuffer& buffer) override
    {
        MaybeFail(kDecode);
        const uint64_t bytes = uint64_t(m_width) * m_height * buffer.PixelBytes();
        if (bytes > buffer.Length())
            throw ov::sid::Exception("the view does not fit the image buffer");
        if (bytes)
            std::memset(buffer.Data(), 0x5A, static_cast<size_t>(bytes));
    }

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

class FuzzDecoder : public ov::sid::Decoder {
public:
    ov::sid::File* OpenFile(const char*) override
    {
        MaybeFail(kOpen);
        return new FuzzFile;
    }
    ov::sid::Navigator* MakeNavigator(ov::sid::File&) override
    {
        MaybeFail(kNavigator);
        return new FuzzNavigator;
    }
};

}  // namespace

// In place of the module the reader would load.
namespace ov::sid {
Decoder* ProcessDecoder(const void*)
{
    static FuzzDecoder decoder;
    return &decoder;
}
}  // namespace ov::sid

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    g_in = &in;
    g_failures = in.Byte();
    const uint8_t lateFailures = in.Byte();
    COV_FileInfo file(nullptr);
    if (!OV_Open(nullptr, &file, "fuzz.sid"))
        return 0;
    // Failures of the later steps start after the first request.
    g_failures = 0;
    static const uint32_t kSizes[8] = {0, 1, 3, 64, 100, 255, 256, 1024};
    for (int r = 0; r < 8 && in.More(); ++r) {
        RE_READ_REQUEST request{};
        request.level = static_cast<int32_t>(static_cast<int8_t>(in.Byte()));
        request.column = static_cast<int64_t>(in.Bytes(8));
        request.row = static_cast<int64_t>(in.Bytes(8));
        request.blockWidth = kSizes[in.Byte() % 8];
        request.blockHeight = kSizes[in.Byte() % 8];
        const int count = in.Byte() % 5;
        std::vector<int32_t> bands(static_cast<size_t>(count));
        std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(count));
        std::vector<void*> pointers(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            bands[i] = static_cast<int32_t>(in.Byte() % 7) - 2;
            buffers[i].resize(size_t(request.blockWidth) * request.blockHeight);
            pointers[i] = buffers[i].empty() ? nullptr : buffers[i].data();
        }
        RE_BAND_LIST list{count, bands.data(), pointers.data()};
        request.bandList = &list;
        OV_Read(&file, 0, nullptr, nullptr, &request);
        g_failures = r == 0 ? lateFailures : 0;
    }
    OV_Close(&file);
    return 0;
}
