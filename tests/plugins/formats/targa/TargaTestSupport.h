#pragma once
// Drives the TGA plug-in through its exported entry points, as the kernel does, and builds
// TGA files byte by byte.

#include <cstdint>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "raster/FileInfo.h"

class CKOR;
struct OV_MODULE_IDENTIFY;

struct TargaModule {
    void* handle = nullptr;
    int (*identify)(CKOR*, OV_MODULE_IDENTIFY*) = nullptr;
    int (*isValid)(CKOR*, const char*) = nullptr;
    int (*open)(CKOR*, COV_FileInfo*, const char*) = nullptr;
    int (*prepare)(COV_FileInfo*, int, Ckor_Document*, Ckor_LayerObject*) = nullptr;
    int (*read)(COV_FileInfo*, int, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST*) = nullptr;
    void (*close)(COV_FileInfo*) = nullptr;

    static TargaModule& Get();
};

// One band per vector, level pixels row after row, top row first.
struct DecodedImage {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<std::vector<uint8_t>> bands;
    std::vector<uint32_t> roles;
    std::vector<double> maxima;
    // Bytes of edge blocks outside the image that did not read 0.
    int64_t dirtyOutside = 0;
};

// Opens, prepares and reads every block of a level with the given block size. Returns the
// answer of OV_Open; `readFailures` counts blocks whose OV_Read answered 0; `error` is the
// description's error code afterwards.
int ReadTarga(const std::string& path, int level, uint32_t blockWidth, uint32_t blockHeight, DecodedImage* image,
              int* readFailures = nullptr, int* error = nullptr);

// A TGA file in memory.
struct TgaBytes {
    std::vector<uint8_t> bytes;
    void Header(int idLength, int mapType, int imageType, int mapFirst, int mapLength, int mapBits, int width,
                int height, int depth, int descriptor);
    void U8(int v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void U16(int v)
    {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void Add(std::initializer_list<int> values)
    {
        for (int v : values)
            U8(v);
    }
    std::string Write(const std::string& name) const;
};

std::string TestDir();
// Runs a shell command; true when it exited with 0.
