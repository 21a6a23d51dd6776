/*
 * Prepares pictures for the list: each is converted, fitted to the list's size and cleared where
 * it matches the mask.
 */
#include "styles/StyleImageList.h"

int CStyleImageList::Add(const QImage& picture, uint32_t mask)
{
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    if (image.width() != m_width || image.height() != m_height)
        image = image.scaled(m_width, m_height);
    // Red is the mask's low byte but sits in bits 16 to 23 of QRgb: 0x0000FF becomes 0xFFFF0000.
    const QRgb key = qRgb(static_cast<int>(mask & 0xFF), static_cast<int>((mask >> 8) & 0xFF),
                          static_cast<int>((mask >> 16) & 0xFF));
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & 0x00FFFFFFu) == (key & 0x00FFFFFFu))
                row[x] = 0;
    }
    m_images.push_back(std::move(image));
    return static_cast<int>(m_images.size()) - 1;
}
