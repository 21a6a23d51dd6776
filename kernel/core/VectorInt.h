#pragma once
// A small growable array of integers (the function registry keeps its recent commands in one).

#include <cstdint>
#include <memory>

class COV_VectorInt {
public:
    COV_VectorInt() = default;
    COV_VectorInt(const COV_VectorInt& other);
    COV_VectorInt& operator=(const COV_VectorInt& other);
    ~COV_VectorInt() = default;

    // Frees the storage; size and capacity 0.
    void Clear();
    // Size 0; the storage stays.
    void RemoveAll() { m_size = 0; }
    int IsEmpty() const { return m_size <= 0 ? 1 : 0; }
    int GetSize() const { return m_size; }
    int GetMaxSize() const { return m_capacity; }
    int* GetData() { return m_data.get(); }
    const int* GetData() const { return m_data.get(); }

    // No range test: the caller keeps the position below the size.
    int GetItem(int position) const { return m_data[position]; }
    void SetItem(int position, int value) { m_data[position] = value; }

    // Growth step used when an insertion finds the array full; negative values count as 0.
    void SetGrow(int grow) { m_grow = grow < 0 ? 0 : grow; }
    // New storage of size + extra elements (size alone for a negative extra) keeping the first
    // min(old size, size) values; the size becomes `size`.
    void SetSize(int size, int extra);
    // New storage of that capacity keeping min(size, capacity) values.
    void SetMaxSize(int capacity);

    // Inserts before the position (clamped to [0, size]), growing when full.
    void Insert(int position, int value);
    void Add(int value);
    // Inserts at the position (clamped to [0, size]) without growing: a full array loses its last
    // value. Nothing changes without capacity or at the end of a full array.
    void InsertDelEnd(int position, int value);
    // Removes the value at the position (clamped to [0, size - 1]); nothing for an empty array.
    void RemoveItem(int position);

private:
    void Reallocate(int capacity, int keep);

    int m_grow = 5;
    int m_size = 0;
    int m_capacity = 0;
    std::unique_ptr<int[]> m_data;
};
