// The tone argument objects: defaults, clamping, the brightness/contrast record and its text,
// and the typed pixel store they share with the pixel paths.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

#include "ToneArguments.h"
#include "TonePixels.h"
#include "platform/ByteIO.h"

TEST(ToneArguments, AutoLevelsDefaultsAndBandList)
{
    Carg_AUTOLEVELS_DATA a;
    // The defaults of -1, together with a null band list, let a reader tell that nothing has been
    // set yet.
    EXPECT_EQ(a.GetLowThreshold(), -1.0);
    EXPECT_EQ(a.GetHighThreshold(), -1.0);
    EXPECT_EQ(a.GetBandCount(), -1);
    EXPECT_EQ(a.GetBandList(), nullptr);
    EXPECT_EQ(a.GetKind(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a.GetInlineData()[i], 0);
    EXPECT_EQ(a.GetSerializeSize(nullptr, 0), 0);
    EXPECT_EQ(a.ToString(), "");
    // The kernel's view of it: the same slots.
    ICarg_AUTOLEVELS_DATA* shared = &a;
    shared->SetLowThreshold(2.5);
    EXPECT_EQ(a.GetLowThreshold(), 2.5);
    // A count without a list still yields a list that is not null, so a reader may go through it
    // by count.
    a.SetBands(3, nullptr);
    EXPECT_EQ(a.GetBandCount(), 3);
    ASSERT_NE(a.GetBandList(), nullptr);
    const int list[] = {4, 5};
    // The second call replaces both the count and the list of the first.
    a.SetBands(2, list);
    EXPECT_EQ(a.GetBandList()[1], 5);
}

TEST(ToneArguments, BrightnessAndContrastHeldToHundred)
{
    struct Case {
        double set;
        double expect;
    };
    // NaN needs a rule of its own: it compares false with both bounds, so a plain clamp could let
    // it through. It becomes 0, while infinity is held to 100 like any large value.
    const Case cases[] = {{150, 100}, {-300, -100}, {20.5, 20.5}, {NAN, 0}, {INFINITY, 100}};
    for (const Case& c : cases) {
        Carg_CONTRAST_BRIGHTNESS_DATA a;
        a.SetBrightness(c.set);
        a.SetContrast(c.set);
        EXPECT_EQ(a.GetBrightness(), c.expect) << c.set;
        EXPECT_EQ(a.GetContrast(), c.expect) << c.set;
    }
}

TEST(ToneArguments, BrightnessRecordWrittenAndReadBack)
{
    Carg_CONTRAST_BRIGHTNESS_DATA a;
    // 4 bytes of size word and two doubles of 8 make 20, with no padding between them.
    EXPECT_EQ(a.Serialize(nullptr, 0), 20);
    EXPECT_EQ(a.GetSerializeSize(nullptr, 0), 20);
    a.SetBrightness(20.5);
    a.SetContrast(-30);
    uint8_t record[20] = {};
    EXPECT_EQ(a.Serialize(record, 0), 20);
    ov::ByteReader reader(record, sizeof(record));
    // The order in the record is fixed: size, brightness, contrast.
    EXPECT_EQ(reader.Get<uint32_t>(), 20u);
    EXPECT_EQ(reader.Get<double>(), 20.5);
    EXPECT_EQ(reader.Get<double>(), -30.0);

    // A record holding 250 reads back through the getter as 100.
    std::vector<uint8_t> stored;
    ov::ByteWriter writer(stored);
    writer.Write<uint32_t>(20);
    writer.Write<double>(250.0);
    // Stored bytes do not pass through the setters, so the same limits have to hold for values
    // that come from a record.
    writer.Write<double>(NAN);
    Carg_CONTRAST_BRIGHTNESS_DATA b;
    EXPECT_EQ(b.ReadRecord(stored.data(), stored.size()), 1);
    EXPECT_EQ(b.GetBrightness(), 100.0);
    EXPECT_EQ(b.GetContrast(), 0.0);

    // The bytes are the little-endian number 36. With 1 as the second argument the size is taken
    // from the record given, not from the object's own 20.
    uint8_t bigger[4] = {36, 0, 0, 0};
    EXPECT_EQ(b.GetSerializeSize(bigger, 1), 36);
}

TEST(ToneArguments, ReplayedRecordsRefusedUnlessWhole)
{
    std::vector<uint8_t> good;
    ov::ByteWriter writer(good);
    writer.Write<uint32_t>(20);
    writer.Write<double>(5.0);
    writer.Write<double>(6.0);
    std::vector<uint8_t> wrongWord = good;
    // Changes the low byte of the size word from 20 to 36 and leaves the length right, so the word
    // alone causes the refusal.
    wrongWord[0] = 36;
    std::vector<uint8_t> longer = good;
    longer.resize(28);
    struct Case {
        const std::vector<uint8_t>* data;
        size_t size;
    };
    // The lengths cover an empty record, the size word alone, one byte short and eight bytes too
    // many.
    const Case refused[] = {{&good, 4}, {&good, 19}, {&wrongWord, 20}, {&longer, 28}, {&good, 0}};
    for (const Case& c : refused) {
        Carg_CONTRAST_BRIGHTNESS_DATA a;
        // A marker value: a refused record must not have changed the brightness, not even in part.
        a.SetBrightness(1);
        EXPECT_EQ(a.ReadRecord(c.data->data(), c.size), 0) << c.size;
        EXPECT_EQ(a.GetBrightness(), 1.0);
    }
    Carg_CONTRAST_BRIGHTNESS_DATA a;
    // The same bytes are accepted at their full length, so the refusals above are not caused by
    // their content.
    EXPECT_EQ(a.ReadRecord(good.data(), good.size()), 1);
    EXPECT_EQ(a.GetBrightness(), 5.0);
    EXPECT_EQ(a.GetContrast(), 6.0);
}

TEST(ToneArguments, TextWithPointAndWords)
{
    Carg_CONTRAST_BRIGHTNESS_DATA a;
    EXPECT_EQ(a.ToString(), "Яркость: 0, Контраст: 0");
    a.SetBrightness(20.5);
    a.SetContrast(-30);
    // The fraction uses a point as its separator, and a whole number is written without one.
    EXPECT_EQ(a.ToString(), "Яркость: 20.5, Контраст: -30");
}

TEST(TonePixels, StoresHeldToTheTypeAndTruncated)
{
    // Maps one pixel to a fixed value, whatever it held, and reads it back. Sixteen aligned bytes
    // are enough for the widest type used here, a complex number of two doubles.
    auto stored = [](uint32_t type, double value) {
        alignas(16) unsigned char pixel[16] = {};
        tones::MapPixels(type, pixel, 1, [&](double, size_t) { return value; });
        return ov::PixelToDouble(pixel, type);
    };
    struct Case {
        uint32_t type;
        double value;
        double expect;
    };
    // Integer types first hold the value to their range and then cut it towards zero: 127.9 gives
    // 127 and -127.9 gives -127, where rounding down would give -128. Holding comes first because
    // converting an out-of-range double to an integer is undefined in C++. Floating types keep the
    // value as it is.
    const Case cases[] = {
        {OV_PIXEL_UCHAR, 300.0, 255},     {OV_PIXEL_UCHAR, -4.0, 0},          {OV_PIXEL_UCHAR, 127.9, 127},
        {OV_PIXEL_CHAR, -127.9, -127},    {OV_PIXEL_CHAR, 1000, 127},         {OV_PIXEL_USHORT, 70000, 65535},
        {OV_PIXEL_SHORT, -40000, -32768}, {OV_PIXEL_ULONG, 5e9, 4294967295.0}, {OV_PIXEL_ULONG, 4294967295.0, 4294967295.0},
        {OV_PIXEL_LONG, -3e9, -2147483648.0}, {OV_PIXEL_FLOAT, 0.75, 0.75},   {OV_PIXEL_DOUBLE, 1e300, 1e300},
        {OV_PIXEL_CFLOAT, 5, 5},          {OV_PIXEL_CDOUBLE, 7.5, 7.5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stored(c.type, c.value), c.expect) << c.type << " " << c.value;

    // A result or a value read that is not a number leaves the pixel as read.
    uint8_t byte = 9;
    // An integer type cannot hold NaN, so the old byte 9 has to stay.
    tones::MapPixels(OV_PIXEL_UCHAR, &byte, 1, [](double, size_t) { return NAN; });
    EXPECT_EQ(byte, 9);
    float nan = std::numeric_limits<float>::quiet_NaN();
    int calls = 0;
    tones::MapPixels(OV_PIXEL_FLOAT, &nan, 1, [&](double, size_t) { return ++calls, 1.0; });
    EXPECT_TRUE(std::isnan(nan));
    // The callback is not run for a pixel that reads as NaN, so a callback that counts or gathers
    // sees real numbers.
    EXPECT_EQ(calls, 0);
    // Complex pixels count by magnitude and come back real.
    std::complex<float> z(3, 4);
    // The callback receives sqrt(3 * 3 + 4 * 4) = 5 and returns it unchanged; storing it sets the
    // imaginary part to 0.
    tones::MapPixels(OV_PIXEL_CFLOAT, &z, 1, [](double v, size_t) { return v; });
    EXPECT_EQ(z, std::complex<float>(5, 0));
}
