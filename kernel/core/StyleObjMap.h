#pragma once
// Per-object style parameters of vector objects and styles: a map from integer property keys
// to 8-byte values. The map neither knows nor checks the keys; their meaning, and whether a
// value is read as an int, its first byte or a double, belongs to the vector styles.
//
// Flat record (little-endian): i32 total size (8 + 12 × n), i32 n, then n entries of i32 key
// and the value's 8 bytes, in ascending key order so that a record repeats exactly.

#include <cstddef>
#include <cstdint>
#include <map>

// The value of one entry; all eight bytes are stored and copied whatever member was written.
union OV_StyleValue {
    int32_t i32;
    uint8_t u8;
    double f64 = 0.0;   // a new value is all zero bytes
};
static_assert(sizeof(OV_StyleValue) == 8);

class Ckor_StyleObjMap {
public:
    // An opaque place in the iteration; nullptr past the last entry.
    using POSITION = const void*;

    Ckor_StyleObjMap() = default;
    Ckor_StyleObjMap(const Ckor_StyleObjMap& other) = default;
    // Sets every entry of the source here; entries whose keys the source lacks stay.
    Ckor_StyleObjMap& operator=(const Ckor_StyleObjMap& other);
    ~Ckor_StyleObjMap() = default;

    void SetValue(int key, OV_StyleValue value) { m_map[key] = value; }
    // 1 with the value copied to `value` when the key is present, else 0 (`value` untouched).
    int GetValue(int key, OV_StyleValue* value) const;
    int RemoveKey(int key) { return m_map.erase(key) ? 1 : 0; }
    size_t GetCount() const { return m_map.size(); }

    // Iteration in ascending key order.
    POSITION GetStartPosition() const;
    // The entry at `position`; `position` moves to the next one (nullptr after the last).
    void GetNextValue(POSITION& position, int& key, OV_StyleValue& value) const;

    // With a buffer of at least 4 bytes and a non-zero read flag: the size stored at its start;
    // otherwise 8 + 12 × n.
    int GetSerializeSize(const void* buffer = nullptr, int read = 0, size_t length = 0) const;
    // Null buffer: the size. Writing: the record into `length` bytes, returning its size (0 when
    // it does not fit). Reading: replaces every entry with those of the record and returns the
    // stored total size; a record whose sizes do not agree or run past `length` is refused
    // with 0 and the map stays as it was.
    int Serialize(void* buffer, int read, size_t length);

private:
    std::map<int, OV_StyleValue> m_map;
};
