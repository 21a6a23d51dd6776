/*
 * Builds shapefile and DBF images in memory, byte by byte, for tests. The content builders produce
 * record bodies that ShpOf wraps in headers, while DbfOf writes a whole table from its spec.
 */
#include "ShapeTestSupport.h"

const std::string& ShapeTestDir()
{
    // Created on the first call only; later calls share the same path.
    static const std::string dir = MakeProcessTestDir(OV_TEST_BINARY_DIR, "shape");
    return dir;
}

Bytes ShpOf(int32_t type, const std::vector<Bytes>& contents)
{
    // Counted in bytes but stored in 16-bit words: one 20-byte point gives 100 + 8 + 20 = 128,
    // written as 64.
    size_t total = 100;
    for (const Bytes& c : contents)
        total += 8 + c.b.size();
    Bytes out;
    out.Big(9994).Zeros(20).Big(uint32_t(total / 2)).Le<int32_t>(1000).Le<int32_t>(type).Zeros(64);
    uint32_t n = 1;
    for (const Bytes& c : contents) {
        out.Big(n++).Big(uint32_t(c.b.size() / 2));
        out.b.insert(out.b.end(), c.b.begin(), c.b.end());
    }
    return out;
}

Bytes PolyContent(int32_t type, const std::vector<int32_t>& parts, const std::vector<double>& xy)
{
    Bytes c;
    // The bounding box stays zero; xy holds x,y pairs, so its size is halved.
    c.Le<int32_t>(type).Zeros(32).Le<int32_t>(int32_t(parts.size())).Le<int32_t>(int32_t(xy.size() / 2));
    for (int32_t p : parts)
        c.Le<int32_t>(p);
    for (double v : xy)
        c.Le<double>(v);
    return c;
}

Bytes PointContent(double x, double y)
{
    Bytes c;
    c.Le<int32_t>(1).Le<double>(x).Le<double>(y);
    return c;
}

Bytes DbfOf(const DbfSpec& spec)
{
    // Starts at 1 for the deletion flag, which each record string must already include.
    uint16_t recordLength = 1;
    for (const auto& f : spec.fields)
        recordLength = uint16_t(recordLength + f.length);
    Bytes out;
    out.Le<uint8_t>(3).Le<uint8_t>(125).Le<uint8_t>(1).Le<uint8_t>(1);
    out.Le<uint32_t>(uint32_t(spec.records.size()));
    out.Le<uint16_t>(uint16_t(33 + 32 * spec.fields.size())).Le<uint16_t>(recordLength);
    out.Zeros(17).Le<uint8_t>(spec.driver).Zeros(2);
    for (const auto& f : spec.fields) {
        std::string name = f.name;
        // Pads or cuts to 11 bytes, keeping the descriptor at 32.
        name.resize(11, '\0');
        out.Raw(name).Le<uint8_t>(uint8_t(f.type)).Zeros(4).Le<uint8_t>(f.length).Le<uint8_t>(f.decimals).Zeros(14);
    }
    out.Le<uint8_t>(0x0D);
    for (const std::string& r : spec.records)
        out.Raw(r);
    return out;
}
