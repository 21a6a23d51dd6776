#pragma once
// Small bottom-up DIBs for the blitter tests. Buffers are allocated to their exact size, so the
// address sanitizer catches any byte read or written outside them.

#include <cstdint>
#include <random>
#include <vector>

#include "platform/Dib.h"

namespace ovtest {

struct TestDib {
    ov::BITMAPINFO info{};
    std::vector<uint8_t> bits;

    TestDib() = default;
    TestDib(int width, int height, int bitCount)
    {
        info.bmiHeader = ov::MakeDibHeader(width, height, static_cast<uint16_t>(bitCount));
        const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
        bits.assign(static_cast<size_t>(ov::DibRowBytes(width, bitCount) * rows), 0);
    }

    int Width() const { return info.bmiHeader.biWidth; }
    int Height() const { return info.bmiHeader.biHeight; }
    int Bytes() const { return info.bmiHeader.biBitCount / 8; }
    int64_t Stride() const { return ov::DibRowBytes(info.bmiHeader.biWidth, info.bmiHeader.biBitCount); }

    // Pixel (x, y), y counted from the top of the picture.
    uint8_t* At(int x, int y) { return bits.data() + (Height() - 1 - y) * Stride() + x * Bytes(); }
    const uint8_t* At(int x, int y) const { return bits.data() + (Height() - 1 - y) * Stride() + x * Bytes(); }

    void Set(int x, int y, std::initializer_list<int> bytes)
    {
        uint8_t* p = At(x, y);
        for (int b : bytes) {
            *p++ = static_cast<uint8_t>(b);
        }
    }
    void Fill(std::initializer_list<int> bytes)
    {
        for (int y = 0; y < Height(); ++y) {
            for (int x = 0; x < Width(); ++x) {
                Set(x, y, bytes);
            }
        }
    }
    void Randomise(std::mt19937& rng)
    {
        std::uniform_int_distribution<int> byte(0, 255);
        for (auto& b : bits) {
            b = static_cast<uint8_t>(byte(rng));
        }
    }
};

}  // namespace ovtest
