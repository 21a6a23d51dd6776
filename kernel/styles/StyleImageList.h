#pragma once
// The preview list of a style table: pictures of one size, in 32-bit ARGB, where the mask
// colour of each added picture has become fully transparent.

#include <cstdint>
#include <vector>

#include <QImage>

class CStyleImageList {
public:
    CStyleImageList(int width, int height, int initialCount, int grow)
        : m_width(width)
        , m_height(height)
        , m_grow(grow)
    {
        m_images.reserve(initialCount > 0 ? static_cast<size_t>(initialCount) : 0);
    }

    // Appends the picture (scaled to the list's size when it differs) with `mask` (0x00BBGGRR)
    // turned transparent; its index.
    int Add(const QImage& picture, uint32_t mask);

    int GetImageCount() const { return static_cast<int>(m_images.size()); }
    const QImage& GetImage(int index) const { return m_images.at(static_cast<size_t>(index)); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetGrow() const { return m_grow; }

private:
    int m_width;
    int m_height;
    int m_grow;
    std::vector<QImage> m_images;
};
