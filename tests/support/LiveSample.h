#pragma once
// The first check of every test that compares pixels read from a file: the sample holds some
// pixels and they are not all alike. A reader that hands back nothing, or a buffer it never
// filled, would otherwise compare equal to a reference just as blank.
//
//     ASSERT_TRUE(ov_test::LiveSample(pixels));
//     ASSERT_TRUE(ov_test::LiveSample(image));   // a QImage, compared by its RGB values

#include <gtest/gtest.h>

#include <QImage>

#include <cstddef>
#include <iterator>

namespace ov_test {

template <typename Range>
::testing::AssertionResult LiveSample(const Range& sample)
{
    auto it = std::begin(sample);
    const auto end = std::end(sample);
    if (it == end)
        return ::testing::AssertionFailure() << "the sample is empty: no pixels were read";
    const auto first = *it;
    size_t count = 0;
    for (; it != end; ++it, ++count)
        if (!(*it == first))
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "all " << count << " values of the sample are " << +first
                                         << ": nothing varies, so a comparison would show nothing";
}

inline ::testing::AssertionResult LiveSample(const QImage& image)
{
    if (image.isNull() || image.width() * image.height() == 0)
        return ::testing::AssertionFailure() << "the picture is empty: no pixels were read";
    const QRgb first = image.pixel(0, 0) & 0xFFFFFFu;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) != first)
                return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "all " << image.width() * image.height() << " pixels are #" << std::hex
                                         << first << ": nothing varies, so a comparison would show nothing";
}

}  // namespace ov_test
