/*
 * Loads the TGA plug-in library and turns a file on disk into plain byte bands that tests can
 * compare. ReadTarga calls the entry points in the order open, prepare, read for each block,
 * close, and copies the blocks into one image, so callers need not know the block layout. The byte
 * builder composes files in memory and stores them in a directory shared by the whole test
 * process. A test must find a non-null module handle before it calls ReadTarga, which calls
 * straight through the function pointers.
 */
#include "TargaTestSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "raster/ImageInfo.h"

TargaModule& TargaModule::Get()
{
    // The initialiser runs on the first call only, so a failed dlopen is remembered: later calls
    // get the same null handle and null entry points.
    static TargaModule module = [] {
        TargaModule m;
        m.handle = dlopen(OV_PLUGIN_LIB_DIR "/fmt_targa.so", RTLD_NOW | RTLD_LOCAL);
        if (!m.handle)
            return m;
        m.identify = reinterpret_cast<decltype(m.identify)>(dlsym(m.handle, "OV_Identify"));
        m.isValid = reinterpret_cast<decltype(m.isValid)>(dlsym(m.handle, "OV_IsValid"));
        m.open = reinterpret_cast<decltype(m.open)>(dlsym(m.handle, "OV_Open"));
        m.prepare = reinterpret_cast<decltype(m.prepare)>(dlsym(m.handle, "OV_Prepare"));
        m.read = reinterpret_cast<decltype(m.read)>(dlsym(m.handle, "OV_Read"));
        m.close = reinterpret_cast<decltype(m.close)>(dlsym(m.handle, "OV_Close"));
        return m;
    }();
    return module;
}

int ReadTarga(const std::string& path, int level, uint32_t bw, uint32_t bh, DecodedImage* image, int* readFailures,
              int* error)
{
    TargaModule& m = TargaModule::Get();
    COV_FileInfo file(nullptr);
    const int opened = m.open(nullptr, &file, path.c_str());
    if (error)
        *error = file.error;
    if (readFailures)
        *readFailures = 0;
    // When the open is refused, *image stays as the caller passed it and close is not called.
    if (!opened)
        return 0;
    auto* info = dynamic_cast<COV_ImageInfo*>(file.GetItem(0));
    const int n = info ? info->GetBandCount() : 0;
    *image = DecodedImage{};
    image->bands.assign(static_cast<size_t>(n), {});
    if (n > 0) {
        // The shift rounds down: 5 pixels at level 1 give 2.
        image->width = info->GetWidth(0) >> level;
        image->height = info->GetHeight(0) >> level;
        for (int b = 0; b < n; ++b) {
            image->bands[static_cast<size_t>(b)].assign(static_cast<size_t>(image->width * image->height), 0);
            image->roles.push_back(info->GetBand(b)->role);
            image->maxima.push_back(info->GetBand(b)->statistics.maximum);
        }
    }
    m.prepare(&file, 0, nullptr, nullptr);
    std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(n), std::vector<uint8_t>(size_t(bw) * bh));
    std::vector<void*> pointers;
    std::vector<int32_t> indices;
    for (int b = 0; b < n; ++b) {
        pointers.push_back(buffers[static_cast<size_t>(b)].data());
        indices.push_back(b);
    }
    // The list holds raw pointers into the vectors above, so these must not grow from here on.
    RE_BAND_LIST list{n, indices.data(), pointers.data()};
    // Rounds up so that a partial block counts: 70 pixels in blocks of 64 give (70 + 63) / 64 = 2.
    const int64_t across = (image->width + bw - 1) / bw;
    const int64_t down = (image->height + bh - 1) / bh;
    for (int64_t by = 0; n > 0 && by < down; ++by)
        for (int64_t bx = 0; bx < across; ++bx) {
            // The non-zero fill exposes bytes that the plug-in leaves unwritten, which could
            // otherwise pass for zeros or for the previous block's pixels.
            for (auto& b : buffers)
                std::memset(b.data(), 0xA5, b.size());
            RE_READ_REQUEST request{};
            request.level = level;
            request.column = bx;
            request.row = by;
            request.blockWidth = bw;
            request.blockHeight = bh;
            request.bandList = &list;
            if (!m.read(&file, 0, nullptr, nullptr, &request)) {
                if (readFailures)
                    ++*readFailures;
                // The pixels of a failed block keep the 0 assigned before the loop.
                continue;
            }
            for (int b = 0; b < n; ++b)
                for (int64_t y = 0; y < bh; ++y)
                    for (int64_t x = 0; x < bw; ++x) {
                        const int64_t ix = bx * bw + x;
                        const int64_t iy = by * bh + y;
                        const uint8_t v = buffers[static_cast<size_t>(b)][static_cast<size_t>(y * bw + x)];
                        if (ix < image->width && iy < image->height)
                            image->bands[static_cast<size_t>(b)][static_cast<size_t>(iy * image->width + ix)] = v;
                        else if (v != 0)
                            ++image->dirtyOutside;
                    }
        }
    if (error)
        *error = file.error;
    m.close(&file);
    return opened;
}

void TgaBytes::Header(int idLength, int mapType, int imageType, int mapFirst, int mapLength, int mapBits, int width,
                      int height, int depth, int descriptor)
{
    // Starts the file afresh, so the header must come before any other bytes. The fields add up to
    // 18 bytes, with both image origins 0.
    bytes.clear();
    U8(idLength);
    U8(mapType);
    U8(imageType);
    U16(mapFirst);
    U16(mapLength);
    U8(mapBits);
    U16(0);
    U16(0);
    U16(width);
    U16(height);
    U8(depth);
    U8(descriptor);
}

std::string TgaBytes::Write(const std::string& name) const
{
    const std::string path = TestDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The stream's destructor flushes and closes the file on return, so the caller can open the
    // path at once.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string TestDir()
{
    static const std::string dir = MakeProcessTestDir(OV_TEST_BINARY_DIR, "targa");
    return dir;
}

