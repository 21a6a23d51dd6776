#pragma once
// The fixed values of a style part's record (a text background's, a pattern fill's) listed once:
// a values struct hands each field, in record order, to a visitor through
//
//   template <class Visit> void Fields(Visit&& visit) { visit(first); visit(second); ... }
//
// so that writing, reading and the check that every number is finite follow the same list.

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "platform/ByteIO.h"

namespace ov {

// Writes each field by its type: f64, u32 and i32.
struct RecordFieldWriter {
    ByteWriter& out;
    void operator()(const double& v) { out.F64(v); }
    void operator()(const uint32_t& v) { out.U32(v); }
    void operator()(const int32_t& v) { out.I32(v); }
};

// Reads each field by its type; a failed read leaves the reader failed.
struct RecordFieldReader {
    ByteReader& in;
    void operator()(double& v) { v = in.F64(); }
    void operator()(uint32_t& v) { v = in.U32(); }
    void operator()(int32_t& v) { v = in.I32(); }
};

// Whether every floating-point field of the values is finite; a record holding another is refused.
template <class Values>
bool AllFieldsFinite(Values& values)
{
    bool finite = true;
    values.Fields([&finite](const auto& v) {
        if constexpr (std::is_floating_point_v<std::remove_cvref_t<decltype(v)>>)
            finite = finite && std::isfinite(v);
    });
    return finite;
}

}  // namespace ov
