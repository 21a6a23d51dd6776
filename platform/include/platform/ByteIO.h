#pragma once
// Bounded little-endian readers and writers for stored records.
//
// Every record that comes from outside (a file, the clipboard, a settings item, undo memory)
// is read through ByteReader, which knows how many bytes it may look at: a read past the end
// fails, and once a read has failed every later one fails too, so a parser can check Ok()
// once at the end. Nothing is ever read past the buffer.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ov {

static_assert(std::endian::native == std::endian::little, "stored records are little-endian");

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data))
        , m_size(data ? size : 0)
    {
    }

    size_t Size() const { return m_size; }
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_ok ? m_size - m_pos : 0; }
    bool Ok() const { return m_ok; }
    // Marks the record as bad (for checks the reader cannot make itself).
    void Fail() { m_ok = false; }
    const uint8_t* Data() const { return m_data; }

    // True when `n` more bytes can be read.
    bool Has(size_t n) const { return m_ok && n <= m_size - m_pos; }

    bool Skip(size_t n)
    {
        if (!Has(n))
            return Fail(), false;
        m_pos += n;
        return true;
    }

    bool Seek(size_t pos)
    {
        if (!m_ok || pos > m_size)
            return Fail(), false;
        m_pos = pos;
        return true;
    }

    bool ReadBytes(void* out, size_t n)
    {
        if (!Has(n))
            return Fail(), false;
        if (n)
            std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }

    // A pointer to the next `n` bytes, which are then consumed; nullptr when there are fewer.
    const uint8_t* Take(size_t n)
    {
        if (!Has(n))
            return Fail(), nullptr;
        const uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }

    template <class T>
    bool Read(T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return ReadBytes(&value, sizeof(T));
    }

    // The value, or T{} (and a failed reader) when the bytes are not there.
    template <class T>
    T Get()
    {
        T v{};
        if (!Read(v))
            return T{};
        return v;
    }

    int8_t I8() { return Get<int8_t>(); }
    uint8_t U8() { return Get<uint8_t>(); }
    int16_t I16() { return Get<int16_t>(); }
    uint16_t U16() { return Get<uint16_t>(); }
    int32_t I32() { return Get<int32_t>(); }
    uint32_t U32() { return Get<uint32_t>(); }
    int64_t I64() { return Get<int64_t>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    float F32() { return Get<float>(); }
    double F64() { return Get<double>(); }

    // The raw bytes of a fixed field of `fieldSize`, up to its first zero.
    bool ReadFixedString(size_t fieldSize, std::string& out)
    {
        const uint8_t* p = Take(fieldSize);
        if (!p)
            return false;
        const void* zero = std::memchr(p, 0, fieldSize);
        const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) : fieldSize;
        out.assign(reinterpret_cast<const char*>(p), n);
        return true;
    }

    // `n` raw bytes as a string (a length-prefixed text whose length was read before).
    bool ReadString(size_t n, std::string& out)
    {
        const uint8_t* p = Take(n);
        if (!p)
            return false;
        out.assign(reinterpret_cast<const char*>(p), n);
        return true;
    }

    // A reader over the next `n` bytes alone; this reader moves past them.
    ByteReader Sub(size_t n)
    {
        const uint8_t* p = Take(n);
        if (!p) {
            ByteReader bad;
            bad.m_ok = false;
            return bad;
        }
        return ByteReader(p, n);
    }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Writes a record either into a growing byte vector or into a fixed buffer of known capacity;
// a write that does not fit fails (and leaves the writer failed) instead of overrunning.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out)
        : m_vector(&out)
        , m_start(out.size())
    {
    }
    ByteWriter(void* buffer, size_t capacity)
        : m_buffer(static_cast<uint8_t*>(buffer))
        , m_capacity(buffer ? capacity : 0)
    {
    }

    bool Ok() const { return m_ok; }
    // Bytes written by this writer.
    size_t Position() const { return m_pos; }

    // The vector's new n bytes at its end. Kept out of line: GCC 12, inlining a growth at a
    // known offset into a small record's writer, misreads it as a write past the vector's end.
    [[gnu::noinline]] static uint8_t* GrowVector(std::vector<uint8_t>& v, size_t n)
    {
        const size_t at = v.size();
        v.resize(at + n);
        return v.data() + at;
    }

    bool WriteBytes(const void* data, size_t n)
    {
        if (!m_ok)
            return false;
        if (m_vector) {
            if (n)
                std::memcpy(GrowVector(*m_vector, n), data, n);
        } else {
            if (n > m_capacity - m_pos)
                return m_ok = false;
            if (n)
                std::memcpy(m_buffer + m_pos, data, n);
        }
        m_pos += n;
        return true;
    }

    bool WriteZeros(size_t n)
    {
        if (!m_ok)
            return false;
        if (m_vector) {
            m_vector->insert(m_vector->end(), n, 0);
        } else {
            if (n > m_capacity - m_pos)
                return m_ok = false;
            std::memset(m_buffer + m_pos, 0, n);
        }
        m_pos += n;
        return true;
    }

    // The next n bytes, zeroed, for the caller to fill in place of a write; null (the writer
    // failed) when they do not fit. They stay the caller's until the next write.
    uint8_t* Claim(size_t n)
    {
        if (!m_ok)
            return nullptr;
        uint8_t* at = nullptr;
        if (m_vector) {
            at = GrowVector(*m_vector, n);
        } else {
            if (n > m_capacity - m_pos) {
                m_ok = false;
                return nullptr;
            }
            at = m_buffer + m_pos;
            std::memset(at, 0, n);
        }
        m_pos += n;
        return at;
    }

    template <class T>
    bool Write(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return WriteBytes(&value, sizeof(T));
    }

    bool I8(int8_t v) { return Write(v); }
    bool U8(uint8_t v) { return Write(v); }
    bool I16(int16_t v) { return Write(v); }
    bool U16(uint16_t v) { return Write(v); }
    bool I32(int32_t v) { return Write(v); }
    bool U32(uint32_t v) { return Write(v); }
    bool I64(int64_t v) { return Write(v); }
    bool U64(uint64_t v) { return Write(v); }
    bool F32(float v) { return Write(v); }
    bool F64(double v) { return Write(v); }

    // A fixed field of `fieldSize` bytes: at most fieldSize - 1 bytes of `bytes`, then zeros.
    bool WriteFixedString(std::string_view bytes, size_t fieldSize)
    {
        if (fieldSize == 0)
            return true;
        const size_t n = bytes.size() < fieldSize - 1 ? bytes.size() : fieldSize - 1;
        return WriteBytes(bytes.data(), n) && WriteZeros(fieldSize - n);
    }

    // Overwrites a value already written at `pos` (a size or count known only at the end).
    template <class T>
    bool PatchAt(size_t pos, const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!m_ok || pos > m_pos || sizeof(T) > m_pos - pos)
            return m_ok = false;
        uint8_t* base = m_vector ? m_vector->data() + m_start : m_buffer;
        std::memcpy(base + pos, &value, sizeof(T));
        return true;
    }

private:
    std::vector<uint8_t>* m_vector = nullptr;
    size_t m_start = 0;
    uint8_t* m_buffer = nullptr;
    size_t m_capacity = 0;
    size_t m_pos = 0;
    bool m_ok = true;
};

}  // namespace ov
