#pragma once
// Small shapefiles and dBASE tables built byte by byte, for the cases that tools do not make
// (damaged sizes, deleted records, tables of other programs).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TestFiles.h"

const std::string& ShapeTestDir();

struct Bytes {
    std::vector<uint8_t> b;
    // The vector's new n bytes at its end. Kept out of line: GCC 12, inlining a growth from an
    // empty vector into a chain of small appends, misreads it as a copy past the vector's end.
    [[gnu::noinline]] uint8_t* Grow(size_t n)
    {
        const size_t at = b.size();
        b.resize(at + n);
        return b.data() + at;
    }
    Bytes& Big(uint32_t v)
    {
        uint8_t* p = Grow(4);
        for (int s = 24, i = 0; s >= 0; s -= 8, ++i)
            p[i] = uint8_t(v >> s);
        return *this;
    }
    template <class T>
    Bytes& Le(T v)
    {
        std::memcpy(Grow(sizeof(T)), &v, sizeof(T));
        return *this;
    }
    Bytes& Raw(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Zeros(size_t n)
    {
        if (n)
            std::memset(Grow(n), 0, n);
        return *this;
    }
    std::string Write(const std::string& name) const
    {
        const std::string path = ShapeTestDir() + "/" + name;
        WriteBytes(path, b);
        return path;
    }
};

// A .shp of the given record contents (each the content after the 8-byte record header, the
// type word first); its header's shape type is `type`.
Bytes ShpOf(int32_t type, const std::vector<Bytes>& contents);
// The content of a PolyLine/Polygon record.
Bytes PolyContent(int32_t type, const std::vector<int32_t>& parts, const std::vector<double>& xy);
Bytes PointContent(double x, double y);

// A dBASE table: fields (name, type, length, decimals) and records (the deletion flag first).
struct DbfSpec {
    struct Field {
        std::string name;
        char type;
        uint8_t length;
        uint8_t decimals;
    };
    std::vector<Field> fields;
    std::vector<std::string> records;   // each of the record length
    uint8_t driver = 0;
};
Bytes DbfOf(const DbfSpec& spec);
