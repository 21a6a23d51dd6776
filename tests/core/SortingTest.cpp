/*
 * Checks the typed quicksorts, the k-th smallest selections and the plain Sort, first on small
 * arrays with known answers and then against the standard library. The quicksorts take an
 * inclusive first and last index, while the selections take a count and a zero-based k. Two
 * helpers carry the random checks: one compares through key functions, so that complex numbers can
 * be ordered, and the other compares whole values in long arrays. Both give each call its own copy
 * of the data, because the functions work on a mutable array. Arrays with NaN have no valid
 * std::sort reference and are compared bit by bit with the comparison routines in fncMath::detail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/Sorting.h"

using namespace fncMath;

TEST(Sorting, KnownArrays)
{
    int32_t l[5] = {5, -3, 9, -3, 0};
    QuickSort_LONG(l, 0, 4);
    const int32_t ls[5] = {-3, -3, 0, 5, 9};
    EXPECT_EQ(std::memcmp(l, ls, sizeof l), 0);

    uint32_t u[5];
    const int32_t src[5] = {5, -3, 9, -3, 0};
    // The signed bits are copied unchanged, so each -3 reads as 4294967293 and the expected order
    // is 0, 5, 9 and then those two.
    std::memcpy(u, src, sizeof u);
    QuickSort_ULONG(u, 0, 4);
    EXPECT_EQ(u[0], 0u);
    EXPECT_EQ(u[2], 9u);
    EXPECT_EQ(int32_t(u[3]), -3);  // negative bit patterns go last
    EXPECT_EQ(int32_t(u[4]), -3);

    int32_t one[3] = {3, 2, 1};
    // A range of a single element must leave the array as it is. The next call covers indices 1 to
    // 2, turning {3, 2, 1} into {3, 1, 2}.
    QuickSort_LONG(one, 1, 1);
    EXPECT_EQ(one[0], 3);
    EXPECT_EQ(one[1], 2);
    QuickSort_LONG(one, 1, 2);  // only the range moves
    EXPECT_EQ(one[0], 3);
    EXPECT_EQ(one[1], 1);

    uint8_t b[5] = {7, 1, 5, 3, 9};
    // k counts from zero: in order the values are 1, 3, 5, 7, 9, and index 2 holds 5.
    EXPECT_EQ(kth_smallest_BYTE(b, 5, 2), 5);

    tag_RE_COMPLEX_DOUBLE c[2] = {{3, 4}, {0, 5}};
    // Both squared magnitudes are 25, so either element is a correct answer and only the magnitude
    // is checked.
    const tag_RE_COMPLEX_DOUBLE k0 = kth_smallest_DOUBLE_COMPLEX(c, 2, 0);
    EXPECT_EQ(k0.re * k0.re + k0.im * k0.im, 25);  // (3, 4) and (0, 5) compare equal

    int bubble[6] = {4, -1, 4, 0, 9, -7};
    Sort(6, bubble);
    const int sorted[6] = {-7, -1, 0, 4, 4, 9};
    EXPECT_EQ(std::memcmp(bubble, sorted, sizeof bubble), 0);
}

namespace {

// The sorted keys must agree with std::sort's, and the selected element's key with the k-th
// key of std::nth_element, on random arrays with many duplicates.
template <typename T, typename Gen, typename SortFn, typename KthFn, typename SortKey, typename KthKey>
void CompareWithStandard(Gen gen, SortFn sortFn, KthFn kthFn, SortKey sortKey, KthKey kthKey)
{
    std::mt19937 rng(31);
    // Size 1 gives the range 0 to 0, the smallest one a caller can pass.
    for (int n : {1, 2, 3, 10, 257, 5000}) {
        std::vector<T> data(n);
        for (T& v : data)
            v = gen(rng);
        std::vector<T> ours = data;
        sortFn(ours.data(), 0, n - 1);
        std::vector<T> ref = data;
        // Elements with equal keys may end up in a different order here than in ours, so the loop
        // below compares keys and not whole elements.
        std::sort(ref.begin(), ref.end(), [&](const T& a, const T& b) { return sortKey(a) < sortKey(b); });
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(sortKey(ours[i]), sortKey(ref[i])) << n << " at " << i;

        // Small sizes repeat some positions: n = 3 tries 0, 1, 1 and 2, and n = 1 tries 0 four
        // times.
        for (int k : {0, n / 3, n / 2, n - 1}) {
            std::vector<T> sel = data;
            const T got = kthFn(sel.data(), n, k);
            std::vector<T> nth = data;
            std::nth_element(nth.begin(), nth.begin() + k, nth.end(),
                             [&](const T& a, const T& b) { return kthKey(a) < kthKey(b); });
            ASSERT_EQ(kthKey(got), kthKey(nth[k])) << n << " k " << k;
        }
    }
}

// Values are drawn as int and then cast, because the standard distribution is not defined for
// 8-bit types. Both bounds are inclusive and must fit in T.
template <typename T>
auto SmallInts(int lo, int hi)
{
    return [lo, hi](std::mt19937& rng) { return T(std::uniform_int_distribution<int>(lo, hi)(rng)); };
}

}  // namespace

TEST(Sorting, MatchesTheStandardLibrary)
{
    auto self = [](auto v) { return v; };
    CompareWithStandard<uint8_t>(SmallInts<uint8_t>(0, 255), QuickSort_UCHAR, kth_smallest_BYTE, self, self);
    CompareWithStandard<int8_t>(SmallInts<int8_t>(-128, 127), QuickSort_CHAR, kth_smallest_CHAR, self, self);
    CompareWithStandard<uint16_t>(SmallInts<uint16_t>(0, 40), QuickSort_USHORT, kth_smallest_USHORT, self, self);
    CompareWithStandard<int16_t>(SmallInts<int16_t>(-20, 20), QuickSort_SHORT, kth_smallest_SHORT, self, self);
    // The largest product is 49 * 0x05000000 = 0xF5000000, which still fits in 32 bits. Multiples
    // from 26 up set the top bit, so comparing them as signed numbers would give a wrong order.
    CompareWithStandard<uint32_t>([](std::mt19937& rng) { return uint32_t(rng() % 50) * 0x05000000u; },
                                  QuickSort_ULONG, kth_smallest_ULONG, self, self);
    CompareWithStandard<int32_t>(SmallInts<int32_t>(-30, 30), QuickSort_LONG, kth_smallest_LONG, self, self);
    // Quarters from -8 to 7.75 are exact in binary and give only 64 distinct values, so the larger
    // arrays are full of duplicates.
    CompareWithStandard<float>([](std::mt19937& rng) { return float(int(rng() % 64) - 32) / 4.0f; },
                               QuickSort_FLOAT, kth_smallest_FLOAT, self, self);
    CompareWithStandard<double>([](std::mt19937& rng) { return double(int(rng() % 64) - 32) / 8.0; },
                                QuickSort_DOUBLE, kth_smallest_DOUBLE, self, self);

    // Complex sorts order by the real part, complex selections by the squared magnitude.
    auto realKey = [](const auto& c) { return c.re; };
    // Parts are whole numbers from -4 to 4, so the key is at most 32 and exact, and equality of
    // keys can be tested directly.
    auto normKey = [](const auto& c) { return c.re * c.re + c.im * c.im; };
    CompareWithStandard<tag_RE_COMPLEX_FLOAT>(
        [](std::mt19937& rng) { return tag_RE_COMPLEX_FLOAT{float(int(rng() % 9) - 4), float(int(rng() % 9) - 4)}; },
        QuickSort_FLOAT_COMPLEX, kth_smallest_FLOAT_COMPLEX, realKey, normKey);
    CompareWithStandard<tag_RE_COMPLEX_DOUBLE>(
        [](std::mt19937& rng) { return tag_RE_COMPLEX_DOUBLE{double(int(rng() % 9) - 4), double(int(rng() % 9) - 4)}; },
        QuickSort_DOUBLE_COMPLEX, kth_smallest_DOUBLE_COMPLEX, realKey, normKey);
}

// The random check of complex sorts looks at real parts only. Here each imaginary part is ten
// times its real part, so a sort that moved the real parts alone would leave 30 beside 0.
TEST(Sorting, ComplexSortsMoveWholeElements)
{
    tag_RE_COMPLEX_DOUBLE c[4] = {{3, 30}, {1, 10}, {2, 20}, {0, 0}};
    QuickSort_DOUBLE_COMPLEX(c, 0, 3);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c[i].re, i);
        EXPECT_EQ(c[i].im, 10 * i);
    }
}

namespace {

// Long arrays take the radix road; they must hold the same values in the order std::sort
// gives, whatever the extremes, and select what std::nth_element selects.
template <typename T, typename SortFn, typename KthFn>
void CheckLongArray(std::vector<T> data, SortFn sortFn, KthFn kthFn)
{
    // The array needs at least two elements, since k = 1 and k = n - 2 are both selected below.
    const int n = static_cast<int>(data.size());
    std::vector<T> ours = data;
    sortFn(ours.data(), 0, n - 1);
    std::vector<T> ref = data;
    std::sort(ref.begin(), ref.end());
    // Equality treats 0.0 and -0.0 as the same, so their relative order is free. A NaN would fail
    // even against itself, so data with NaN cannot go through this helper.
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(ours[i] == ref[i]) << "at " << i;
    for (int k : {0, 1, n / 2, n - 2, n - 1}) {
        std::vector<T> sel = data;
        std::vector<T> nth = data;
        std::nth_element(nth.begin(), nth.begin() + k, nth.end());
        ASSERT_TRUE(kthFn(sel.data(), n, k) == nth[k]) << "k " << k;
    }
}

// Needs n of at least 12, as index 11 is written. Drawing in int64_t holds the bounds of every
// type used here, and halving them gives -64 to 63 for int8_t; the true limits are then planted so
// that they are certain to occur.
template <typename T>
std::vector<T> WithExtremes(std::mt19937& rng, int n)
{
    std::vector<T> v(n);
    std::uniform_int_distribution<int64_t> d(std::numeric_limits<T>::lowest() / 2, std::numeric_limits<T>::max() / 2);
    for (T& x : v)
        x = static_cast<T>(d(rng));
    v[3] = std::numeric_limits<T>::lowest();
    v[7] = std::numeric_limits<T>::max();
    v[11] = 0;
    return v;
}

}  // namespace

TEST(Sorting, LongArraysAcrossTheWholeRange)
{
    std::mt19937 rng(5);
    CheckLongArray(WithExtremes<uint8_t>(rng, 3000), QuickSort_UCHAR, kth_smallest_BYTE);
    CheckLongArray(WithExtremes<int8_t>(rng, 3000), QuickSort_CHAR, kth_smallest_CHAR);
    CheckLongArray(WithExtremes<uint16_t>(rng, 3000), QuickSort_USHORT, kth_smallest_USHORT);
    CheckLongArray(WithExtremes<int16_t>(rng, 3000), QuickSort_SHORT, kth_smallest_SHORT);
    CheckLongArray(WithExtremes<uint32_t>(rng, 3000), QuickSort_ULONG, kth_smallest_ULONG);
    CheckLongArray(WithExtremes<int32_t>(rng, 3000), QuickSort_LONG, kth_smallest_LONG);

    for (int round = 0; round < 2; ++round) {
        std::vector<float> f(3000);
        std::vector<double> d(3000);
        // The spread is 1 in the first round and 1e30 in the second, so exponents differ widely
        // between rounds. Divided by 1e10, the floats lie around 1e-10 and then 1e20, well inside
        // their range.
        std::normal_distribution<double> g(0.0, round == 0 ? 1.0 : 1e30);
        for (int i = 0; i < 3000; ++i) {
            d[i] = g(rng);
            f[i] = static_cast<float>(d[i] / 1e10);
        }
        // Infinities, the largest and smallest numbers, both zeros and denormals.
        const double specials[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                                   0.0, -0.0, std::numeric_limits<double>::denorm_min(), -1e-310};
        // The eight values land on indices 0, 5, and so on up to 35. Narrowed to float, the two
        // double denormals become zeros of either sign.
        for (size_t i = 0; i < std::size(specials); ++i) {
            d[i * 5] = specials[i];
            f[i * 5] = static_cast<float>(specials[i]);
        }
        CheckLongArray(f, QuickSort_FLOAT, kth_smallest_FLOAT);
        CheckLongArray(d, QuickSort_DOUBLE, kth_smallest_DOUBLE);
    }
}

// A NaN among the values leaves the comparison algorithms in charge, with their results.
TEST(Sorting, LongArraysWithNaNKeepTheComparisonResults)
{
    std::mt19937 rng(9);
    std::vector<float> data(1000);
    for (float& x : data)
        x = float(int(rng() % 100) - 50);
    // One NaN of each sign is planted among whole numbers from -50 to 49.
    data[17] = std::numeric_limits<float>::quiet_NaN();
    data[500] = -std::numeric_limits<float>::quiet_NaN();

    std::vector<float> ours = data;
    QuickSort_FLOAT(ours.data(), 0, 999);
    std::vector<float> old = data;
    // With NaN present the result depends on the exact steps of the algorithm, so the reference
    // runs on an identical copy over the same range. memcmp is needed because NaN never equals
    // itself.
    fncMath::detail::QuickSort(old.data(), 0, 999, fncMath::detail::PlainLess<float>());
    EXPECT_EQ(std::memcmp(ours.data(), old.data(), ours.size() * sizeof(float)), 0);

    std::vector<float> sel = data;
    std::vector<float> oldSel = data;
    // The selected value may itself be a NaN, so it is also compared by its bytes.
    const float got = kth_smallest_FLOAT(sel.data(), 1000, 400);
    const float want = fncMath::detail::KthSmallest(oldSel.data(), 1000, 400, fncMath::detail::PlainLess<float>());
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
}
