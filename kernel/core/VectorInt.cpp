/*
 * Keeps integers in one owned heap block whose first m_size values are live and the rest spare.
 * Reallocate swaps the block and its capacity but leaves m_size to its caller; insertions and
 * removals shift values within the block.
 */
#include "core/VectorInt.h"

#include <algorithm>

COV_VectorInt::COV_VectorInt(const COV_VectorInt& other)
{
    *this = other;
}

COV_VectorInt& COV_VectorInt::operator=(const COV_VectorInt& other)
{
    if (this == &other)
        return *this;
    // Allocated before any member changes, so a throwing new leaves this array as it was.
    std::unique_ptr<int[]> copy(other.m_capacity > 0 ? new int[other.m_capacity]() : nullptr);
    if (other.m_size > 0)
        std::copy(other.m_data.get(), other.m_data.get() + other.m_size, copy.get());
    m_data = std::move(copy);
    m_grow = other.m_grow;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    return *this;
}

void COV_VectorInt::Clear()
{
    m_data.reset();
    m_size = 0;
    m_capacity = 0;
}

void COV_VectorInt::Reallocate(int capacity, int keep)
{
    capacity = std::max(capacity, 0);
    // Bounded by the old size, so a caller that enlarges m_size must do so after this call.
    keep = std::clamp(keep, 0, std::min(m_size, capacity));
    std::unique_ptr<int[]> fresh(capacity > 0 ? new int[capacity]() : nullptr);
    if (keep > 0)
        std::copy(m_data.get(), m_data.get() + keep, fresh.get());
    m_data = std::move(fresh);
    m_capacity = capacity;
}

void COV_VectorInt::SetSize(int size, int extra)
{
    size = std::max(size, 0);
    const int capacity = extra < 0 ? size : size + extra;
    Reallocate(capacity, std::min(m_size, size));
    m_size = size;
}

void COV_VectorInt::SetMaxSize(int capacity)
{
    capacity = std::max(capacity, 0);
    if (capacity == m_capacity)
        return;
    const int keep = std::min(m_size, capacity);
    Reallocate(capacity, keep);
    m_size = keep;
}

void COV_VectorInt::Insert(int position, int value)
{
    position = std::clamp(position, 0, m_size);
    // With size and capacity 5 and step 5, the new block holds 5 + 1 + 5 = 11; the 1 makes room
    // even at step 0.
    if (m_size >= m_capacity)
        Reallocate(m_size + 1 + m_grow, m_size);
    std::copy_backward(m_data.get() + position, m_data.get() + m_size, m_data.get() + m_size + 1);
    m_data[position] = value;
    ++m_size;
}

void COV_VectorInt::Add(int value)
{
    Insert(m_size, value);
}

void COV_VectorInt::InsertDelEnd(int position, int value)
{
    position = std::clamp(position, 0, m_size);
    if (m_capacity <= 0 || position >= m_capacity)
        return;
    // Full at 3 of 3, inserting at 1: newSize stays 3, the value at 1 moves to 2, and the old one
    // there is lost.
    const int newSize = std::min(m_size + 1, m_capacity);
    // Values from the position move up by one; on a full array the last one falls off.
    std::copy_backward(m_data.get() + position, m_data.get() + newSize - 1, m_data.get() + newSize);
    m_data[position] = value;
    m_size = newSize;
}

void COV_VectorInt::RemoveItem(int position)
{
    if (m_size <= 0)
        return;
    position = std::clamp(position, 0, m_size - 1);
    std::copy(m_data.get() + position + 1, m_data.get() + m_size, m_data.get() + position);
    --m_size;
}
