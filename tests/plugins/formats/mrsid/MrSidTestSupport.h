#pragma once
// Drives the MrSID reader through its exported entry points with the test decoder, makes the
// test images once per build tree, and gives the pixels each block should hold.

#include <cstdint>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "raster/FileInfo.h"

class CKOR;
struct OV_MODULE_IDENTIFY;

struct SidModule {
    void* handle = nullptr;
    int (*identify)(CKOR*, OV_MODULE_IDENTIFY*) = nullptr;
    int (*getFormats)(CKOR*) = nullptr;
    int (*isValid)(CKOR*, const char*) = nullptr;
    int (*open)(CKOR*, COV_FileInfo*, const char*) = nullptr;
    int (*read)(COV_FileInfo*, int, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST*) = nullptr;
    void (*close)(COV_FileInfo*) = nullptr;

    // Loads fmt_mrsid.so after pointing OV_SID_DECODER at the test decoder.
    static SidModule& Get();
};

// What the test decoder counted since the last reset, and its objects alive.
struct DecoderCounts {
    int setLevel = 0;
    int setViewSize = 0;
    int decodes = 0;
    int imageBuffers = 0;
    int decodeBuffers = 0;
    int files = 0;
    int navigators = 0;
};
DecoderCounts ReadDecoderCounts();
void ResetDecoderCounts();

// The folder of the test images; empty when python3-gdal could not make them.
const std::string& FixtureDir();
std::string Fixture(const std::string& name);

// An image as python3-gdal reads it: band after band, row after row.
struct Truth {
    int64_t width = 0;
    int64_t height = 0;
    int bands = 0;
    std::vector<uint8_t> data;
    uint8_t At(int band, int64_t x, int64_t y) const
    {
        return data[static_cast<size_t>((band * height + y) * width + x)];
    }
};
// "rgb" (3 bands) or "grey" (1 band), 2500 x 1800.
const Truth& TruthOf(const std::string& name);

constexpr uint8_t kBackground = 7;

// Block (column, row) of a band at a level as it should read: the image subsampled by 2^level,
// the background value past its edge.
std::vector<uint8_t> ExpectedBlock(const Truth& truth, int band, int level, int64_t column, int64_t row,
                                   uint32_t size = 1024);
// Empty when equal, else where and how the first few pixels differ.
std::string CompareBlock(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, uint32_t width);

// An image opened through OV_Open; closed with the holder.
struct OpenedSid {
    explicit OpenedSid(const std::string& path);
    ~OpenedSid();
    OpenedSid(const OpenedSid&) = delete;
    OpenedSid& operator=(const OpenedSid&) = delete;

    // Reads one block into a buffer per listed band (each size x size); the answer of OV_Read.
    int Read(int level, int64_t column, int64_t row, const std::vector<int32_t>& bands,
             std::vector<std::vector<uint8_t>>* buffers, uint32_t size = 1024);

    COV_FileInfo file{nullptr};
    int opened = 0;
};

std::string ReadText(const std::string& path);
