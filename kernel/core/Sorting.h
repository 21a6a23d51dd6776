#pragma once
// In-place sorting and k-th smallest selection for the ten pixel types. The members of each
// family differ only in the element type and its ordering: complex sorts order by the real
// part, complex selections by the squared magnitude; both move whole elements. Selection may
// reorder the array or leave it as it was.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "core/GeometryRecords.h"

namespace fncMath {

namespace detail {

template <typename T>
struct PlainLess {
    bool operator()(const T& a, const T& b) const { return a < b; }
};

template <typename C>
struct RealLess {
    bool operator()(const C& a, const C& b) const { return a.re < b.re; }
};

template <typename C>
struct NormLess {
    bool operator()(const C& a, const C& b) const { return a.re * a.re + a.im * a.im < b.re * b.re + b.im * b.im; }
};

// Sorts a[first..last] (inclusive) ascending: Hoare partition around the middle element. The
// smaller part is sorted by recursion and the larger one by the loop, which keeps the stack
// shallow whatever the data; the resulting order is the same either way.
template <typename T, typename Less>
void QuickSort(T* a, int first, int last, Less less)
{
    while (first < last) {
        const T pivot = a[first + (last - first) / 2];
        int i = first;
        int j = last;
        do {
            while (less(a[i], pivot))
                ++i;
            while (less(pivot, a[j]))
                --j;
            if (i <= j) {
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - first < last - i) {
            if (first < j)
                QuickSort(a, first, j, less);
            first = i;
        } else {
            if (i < last)
                QuickSort(a, i, last, less);
            last = j;
        }
    }
}

// Wirth's selection: the k-th smallest (0-based) of n elements; the array is partly reordered.
template <typename T, typename Less>
T KthSmallest(T* a, int n, int k, Less less)
{
    int l = 0;
    int m = n - 1;
    while (l < m) {
        const T x = a[k];
        int i = l;
        int j = m;
        do {
            while (less(a[i], x))
                ++i;
            while (less(x, a[j]))
                --j;
            if (i <= j) {
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j < k)
            l = i;
        if (k < i)
            m = j;
    }
    return a[k];
}

// --- Radix sorting and selection of plain values ---------------------------------------------
// Numbers have an unsigned key that orders like the numbers themselves: integers with their
// sign bit flipped, IEEE values with the sign bit flipped for positives and every bit for
// negatives. Sorting by keys in byte-wide digits, least significant first, touches each value
// a few times instead of log n times; selection narrows down the k-th key one digit at a time,
// most significant first, reading the values without moving them. The keys tell -0 from +0
// and put NaNs at the ends, where comparisons with < do neither: values with a NaN among them
// keep the comparison-based algorithms, whose results they had before.

template <typename T>
struct RadixKey;

template <>
struct RadixKey<uint8_t> {
    using Key = uint8_t;
    static Key Of(uint8_t v) { return v; }
};
template <>
struct RadixKey<int8_t> {
    using Key = uint8_t;
    static Key Of(int8_t v) { return static_cast<uint8_t>(static_cast<uint8_t>(v) ^ 0x80u); }
};
template <>
struct RadixKey<uint16_t> {
    using Key = uint16_t;
    static Key Of(uint16_t v) { return v; }
};
template <>
struct RadixKey<int16_t> {
    using Key = uint16_t;
    static Key Of(int16_t v) { return static_cast<uint16_t>(static_cast<uint16_t>(v) ^ 0x8000u); }
};
template <>
struct RadixKey<uint32_t> {
    using Key = uint32_t;
    static Key Of(uint32_t v) { return v; }
};
template <>
struct RadixKey<int32_t> {
    using Key = uint32_t;
    static Key Of(int32_t v) { return static_cast<uint32_t>(v) ^ 0x80000000u; }
};
template <>
struct RadixKey<float> {
    using Key = uint32_t;
    static Key Of(float v)
    {
        const uint32_t b = std::bit_cast<uint32_t>(v);
        return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
    }
};
template <>
struct RadixKey<double> {
    using Key = uint64_t;
    static Key Of(double v)
    {
        const uint64_t b = std::bit_cast<uint64_t>(v);
        return (b & 0x8000000000000000ull) ? ~b : (b | 0x8000000000000000ull);
    }
};

template <typename T>
bool HasNaN(const T* a, int64_t n)
{
    if constexpr (std::is_floating_point_v<T>) {
        for (int64_t i = 0; i < n; ++i) {
            if (a[i] != a[i])
                return true;
        }
    }
    (void)a;
    (void)n;
    return false;
}

// Below this many values the comparison sort is as quick and needs no buffer.
inline constexpr int64_t kRadixMinimum = 256;

// Sorts a[0..n) by key, least significant byte first, through a buffer of n values; false
// (nothing changed) when the buffer cannot be had.
template <typename T>
bool RadixSort(T* a, int64_t n)
{
    using Key = typename RadixKey<T>::Key;
    constexpr int kDigits = static_cast<int>(sizeof(Key));
    std::unique_ptr<T[]> buffer(new (std::nothrow) T[static_cast<size_t>(n)]);
    if (!buffer)
        return false;
    // All the digits' counts in one reading.
    std::unique_ptr<int64_t[]> counts(new (std::nothrow) int64_t[kDigits * 256]());
    if (!counts)
        return false;
    for (int64_t i = 0; i < n; ++i) {
        const Key k = RadixKey<T>::Of(a[i]);
        for (int d = 0; d < kDigits; ++d)
            ++counts[d * 256 + ((k >> (8 * d)) & 0xFF)];
    }
    T* from = a;
    T* to = buffer.get();
    for (int d = 0; d < kDigits; ++d) {
        int64_t* c = &counts[d * 256];
        // A digit that all values share moves nothing.
        bool shared = false;
        for (int v = 0; v < 256; ++v) {
            if (c[v] == n) {
                shared = true;
                break;
            }
        }
        if (shared)
            continue;
        int64_t start = 0;
        for (int v = 0; v < 256; ++v) {
            const int64_t here = c[v];
            c[v] = start;
            start += here;
        }
        for (int64_t i = 0; i < n; ++i) {
            const T value = from[i];
            to[c[(RadixKey<T>::Of(value) >> (8 * d)) & 0xFF]++] = value;
        }
        std::swap(from, to);
    }
    if (from != a)
        std::copy(from, from + n, a);
    return true;
}

// The k-th smallest (0-based) of a[0..n): the digits of its key from the most significant,
// each found from the counts of the values that share the digits found so far. The first
// digit is 16 bits wide (8 for 8-bit values), which for most data leaves few values sharing
// it; once they are few enough they are copied aside, so that later digits read only them.
template <typename T>
T RadixSelect(T* a, int64_t n, int64_t k)
{
    using Key = typename RadixKey<T>::Key;
    constexpr int kBits = static_cast<int>(8 * sizeof(Key));
    constexpr int kFirst = kBits >= 16 ? 16 : 8;
    std::unique_ptr<int64_t[]> counts(new (std::nothrow) int64_t[size_t{1} << kFirst]);
    if (!counts)
        return KthSmallest(a, static_cast<int>(n), static_cast<int>(k), PlainLess<T>());
    Key prefix = 0;
    Key mask = 0;
    const T* values = a;
    int64_t count = n;
    std::unique_ptr<T[]> aside;
    for (int shift = kBits - kFirst, width = kFirst; shift >= 0; width = 8, shift -= 8) {
        const Key digitMask = static_cast<Key>((Key{1} << width) - 1);
        std::fill(counts.get(), counts.get() + (size_t{1} << width), 0);
        for (int64_t i = 0; i < count; ++i) {
            const Key key = RadixKey<T>::Of(values[i]);
            if ((key & mask) == prefix)
                ++counts[(key >> shift) & digitMask];
        }
        Key v = 0;
        while (k >= counts[v]) {
            k -= counts[v];
            ++v;
        }
        const int64_t sharing = counts[v];
        prefix = static_cast<Key>(prefix | (v << shift));
        mask = static_cast<Key>(mask | (digitMask << shift));
        if (shift > 0 && !aside && sharing <= count / 8) {
            aside.reset(new (std::nothrow) T[static_cast<size_t>(sharing)]);
            if (aside) {
                int64_t m = 0;
                for (int64_t i = 0; i < count; ++i) {
                    if ((RadixKey<T>::Of(values[i]) & mask) == prefix)
                        aside[m++] = values[i];
                }
                values = aside.get();
                count = m;
            }
        }
    }
    for (int64_t i = 0; i < count; ++i) {
        if (RadixKey<T>::Of(values[i]) == prefix)
            return values[i];
    }
    return a[0];  // not reached: the key found is one of the values'
}

// Plain values: radix sorting where it pays and the values allow it, else the comparison sort.
template <typename T>
void SortPlain(T* data, int first, int last)
{
    const int64_t n = static_cast<int64_t>(last) - first + 1;
    if (n >= kRadixMinimum && !HasNaN(data + first, n) && RadixSort(data + first, n))
        return;
    QuickSort(data, first, last, PlainLess<T>());
}

template <typename T>
T SelectPlain(T* a, int n, int k)
{
    if (n >= kRadixMinimum && k >= 0 && k < n && !HasNaN(a, n))
        return RadixSelect(a, n, k);
    return KthSmallest(a, n, k, PlainLess<T>());
}

}  // namespace detail

// Ascending bubble sort of n ints.
inline void Sort(int n, int* values)
{
    for (int p = n - 1; p >= 1; --p) {
        for (int i = 0; i < p; ++i) {
            if (values[i + 1] < values[i])
                std::swap(values[i], values[i + 1]);
        }
    }
}

inline void QuickSort_UCHAR(void* data, int first, int last)
{
    detail::SortPlain(static_cast<uint8_t*>(data), first, last);
}
inline void QuickSort_CHAR(void* data, int first, int last)
{
    detail::SortPlain(static_cast<int8_t*>(data), first, last);
}
inline void QuickSort_USHORT(void* data, int first, int last)
{
    detail::SortPlain(static_cast<uint16_t*>(data), first, last);
}
inline void QuickSort_SHORT(void* data, int first, int last)
{
    detail::SortPlain(static_cast<int16_t*>(data), first, last);
}
inline void QuickSort_ULONG(void* data, int first, int last)
{
    detail::SortPlain(static_cast<uint32_t*>(data), first, last);
}
inline void QuickSort_LONG(void* data, int first, int last)
{
    detail::SortPlain(static_cast<int32_t*>(data), first, last);
}
inline void QuickSort_FLOAT(void* data, int first, int last)
{
    detail::SortPlain(static_cast<float*>(data), first, last);
}
inline void QuickSort_DOUBLE(void* data, int first, int last)
{
    detail::SortPlain(static_cast<double*>(data), first, last);
}
inline void QuickSort_FLOAT_COMPLEX(void* data, int first, int last)
{
    detail::QuickSort(static_cast<tag_RE_COMPLEX_FLOAT*>(data), first, last, detail::RealLess<tag_RE_COMPLEX_FLOAT>());
}
inline void QuickSort_DOUBLE_COMPLEX(void* data, int first, int last)
{
    detail::QuickSort(static_cast<tag_RE_COMPLEX_DOUBLE*>(data), first, last,
                      detail::RealLess<tag_RE_COMPLEX_DOUBLE>());
}

inline uint8_t kth_smallest_BYTE(uint8_t* a, int n, int k)
{
    return detail::SelectPlain(a, n, k);
}
inline int8_t kth_smallest_CHAR(int8_t* a, int n, int k)
{
    return detail::SelectPlain(a, n, k);
}
inline uint16_t kth_smallest_USHORT(uint16_t* a, int n, int k)
{
    return detail::SelectPlain(a, n, k);
}
inline int16_t kth_smallest_SHORT(int16_t* a, int n, int k)
{
    return detail::SelectPlain(a, n, k);
}
inline uint32_t kth_smallest_ULONG(uint32_t* a, int n, int k)
{
    return detail::SelectPlain(a, n, k);
}
inline int32_t kth_smallest_LONG(int32_t* a, int n, int k)
{
    return detail::SelectPlain(a, n, k);
}
inline float kth_smallest_FLOAT(float* a, int n, int k)
{
    return detail::SelectPlain(a, n, k);
}
inline double kth_smallest_DOUBLE(double* a, int n, int k)
{
    return detail::SelectPlain(a, n, k);
}
inline tag_RE_COMPLEX_FLOAT kth_smallest_FLOAT_COMPLEX(tag_RE_COMPLEX_FLOAT* a, int n, int k)
{
    return detail::KthSmallest(a, n, k, detail::NormLess<tag_RE_COMPLEX_FLOAT>());
}
inline tag_RE_COMPLEX_DOUBLE kth_smallest_DOUBLE_COMPLEX(tag_RE_COMPLEX_DOUBLE* a, int n, int k)
{
    return detail::KthSmallest(a, n, k, detail::NormLess<tag_RE_COMPLEX_DOUBLE>());
}

}  // namespace fncMath
