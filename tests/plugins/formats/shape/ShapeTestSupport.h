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
    Bytes& Big(uint32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(uint8_t(v >> s));
        return *this;
    }
    template <class T>
    Bytes& Le(T v)
    {
        // Grow, then copy: GCC 12 misreads a small range insert at the end as a write past it.
        const size_t at = b.size();
        b.resize(at + sizeof(T));
        std::memcpy(b.data() + at, &v, sizeof(T));
        return *this;
    }
    Bytes& Raw(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Zeros(size_t n)
    {
        b.insert(b.end(), n, 0);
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
