#pragma once
// The field visitors of the own format's stored records. A record's fields are listed once, by a
// static Fields(record, visit) of the type that has them; writing, reading and measuring the
// record all go through that list, so its layout has one definition. Records are packed and
// little-endian, with fields at any offset.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/ByteIO.h"
#include "platform/Guid.h"
#include "platform/LogFont.h"

// A stored record's fields are listed once, by a static Fields(record, visit) of the type that
// has them: writing puts each field in that order, reading takes each in that order, and the
// record's stored length is the sum of its fields' lengths. A field may itself be a record with
// its own Fields; a char array is a zero-filled text field, any other array its elements in turn.
struct ORD_FIELD_NONE {
    template <class... F>
    constexpr void operator()(const F&...) const
    {
    }
};

template <class R>
concept OrdRecordWithFields = requires(const R& record) { R::Fields(record, ORD_FIELD_NONE{}); };

struct ORD_FIELD_PUT {
    ov::ByteWriter& w;
    template <class... F>
    void operator()(const F&... fields) const
    {
        (Put(fields), ...);
    }
    template <class T>
        requires std::is_arithmetic_v<T>
    void Put(T v) const
    {
        w.Write(v);
    }
    void Put(const ov::GUID& v) const { w.Write(v); }
    void Put(const ov::LOGFONTA& v) const { w.Write(v); }
    template <size_t N>
    void Put(const char (&v)[N]) const
    {
        w.WriteBytes(v, N);
    }
    template <class T, size_t N>
    void Put(const T (&v)[N]) const
    {
        for (const T& e : v)
            Put(e);
    }
    template <OrdRecordWithFields R>
    void Put(const R& v) const
    {
        R::Fields(v, *this);
    }
};

struct ORD_FIELD_GET {
    ov::ByteReader& r;
    template <class... F>
    void operator()(F&... fields) const
    {
        (Get(fields), ...);
    }
    // A number the bytes do not hold is 0; a structure keeps its value.
    template <class T>
        requires std::is_arithmetic_v<T>
    void Get(T& v) const
    {
        v = r.Get<T>();
    }
    void Get(ov::GUID& v) const { r.Read(v); }
    void Get(ov::LOGFONTA& v) const { r.Read(v); }
    // A text field without its terminator still gives at most N - 1 characters.
    template <size_t N>
    void Get(char (&v)[N]) const
    {
        r.ReadBytes(v, N);
        v[N - 1] = 0;
    }
    template <class T, size_t N>
    void Get(T (&v)[N]) const
    {
        for (T& e : v)
            Get(e);
    }
    template <OrdRecordWithFields R>
    void Get(R& v) const
    {
        R::Fields(v, *this);
    }
};

// Adds up the stored lengths of the fields it visits.
struct ORD_FIELD_SIZE {
    uint32_t& n;
    template <class... F>
    constexpr void operator()(const F&... fields) const
    {
        (Add(fields), ...);
    }
    template <class F>
    constexpr void Add(const F& v) const
    {
        if constexpr (OrdRecordWithFields<F>)
            F::Fields(v, *this);
        else
            n += static_cast<uint32_t>(sizeof(F));
    }
};

// The stored length of a record with Fields.
template <class R>
constexpr uint32_t OrdFieldsSize(const R& record)
{
    uint32_t n = 0;
    ORD_FIELD_SIZE{n}(record);
    return n;
}
