#pragma once
// In-place sorting and k-th smallest selection for the ten pixel types. The members of each
// family differ only in the element type and its ordering: complex sorts order by the real
// part, complex selections by the squared magnitude; both move whole elements.

#include <cstdint>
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
    detail::QuickSort(static_cast<uint8_t*>(data), first, last, detail::PlainLess<uint8_t>());
}
inline void QuickSort_CHAR(void* data, int first, int last)
{
    detail::QuickSort(static_cast<int8_t*>(data), first, last, detail::PlainLess<int8_t>());
}
inline void QuickSort_USHORT(void* data, int first, int last)
{
    detail::QuickSort(static_cast<uint16_t*>(data), first, last, detail::PlainLess<uint16_t>());
}
inline void QuickSort_SHORT(void* data, int first, int last)
{
    detail::QuickSort(static_cast<int16_t*>(data), first, last, detail::PlainLess<int16_t>());
}
inline void QuickSort_ULONG(void* data, int first, int last)
{
    detail::QuickSort(static_cast<uint32_t*>(data), first, last, detail::PlainLess<uint32_t>());
}
inline void QuickSort_LONG(void* data, int first, int last)
{
    detail::QuickSort(static_cast<int32_t*>(data), first, last, detail::PlainLess<int32_t>());
}
inline void QuickSort_FLOAT(void* data, int first, int last)
{
    detail::QuickSort(static_cast<float*>(data), first, last, detail::PlainLess<float>());
}
inline void QuickSort_DOUBLE(void* data, int first, int last)
{
    detail::QuickSort(static_cast<double*>(data), first, last, detail::PlainLess<double>());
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
    return detail::KthSmallest(a, n, k, detail::PlainLess<uint8_t>());
}
inline int8_t kth_smallest_CHAR(int8_t* a, int n, int k)
{
    return detail::KthSmallest(a, n, k, detail::PlainLess<int8_t>());
}
inline uint16_t kth_smallest_USHORT(uint16_t* a, int n, int k)
{
    return detail::KthSmallest(a, n, k, detail::PlainLess<uint16_t>());
}
inline int16_t kth_smallest_SHORT(int16_t* a, int n, int k)
{
    return detail::KthSmallest(a, n, k, detail::PlainLess<int16_t>());
}
inline uint32_t kth_smallest_ULONG(uint32_t* a, int n, int k)
{
    return detail::KthSmallest(a, n, k, detail::PlainLess<uint32_t>());
}
inline int32_t kth_smallest_LONG(int32_t* a, int n, int k)
{
    return detail::KthSmallest(a, n, k, detail::PlainLess<int32_t>());
}
inline float kth_smallest_FLOAT(float* a, int n, int k)
{
    return detail::KthSmallest(a, n, k, detail::PlainLess<float>());
}
inline double kth_smallest_DOUBLE(double* a, int n, int k)
{
    return detail::KthSmallest(a, n, k, detail::PlainLess<double>());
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
