// Reading damaged coordinate-system records: every length, count and size is checked against
// the bytes at hand, a bad record is refused with 0, and the object keeps what it held.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "GeoTestSupport.h"
#include "geo/XMLGeoProjection.h"

namespace {

std::vector<uint8_t> RecordOf(CXMLGeoProjection& p)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(p.GetSerializeSize(nullptr, 0)));
    p.Serialize(bytes.data(), 0);
    return bytes;
}

void PutInt(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

int32_t GetInt(const std::vector<uint8_t>& bytes, size_t offset)
{
    int32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

}  // namespace

TEST(RecordsRead, DamagedProjectionRecordsAreRefused)
{
    CXMLGeoProjection source;
    FillProjection(source);
    source.SetName("P");
    source.SetCategory("");
    const std::vector<uint8_t> good = RecordOf(source);
    const size_t size = good.size();
    // Offsets in this record: the name length at 4, the category length at 9, the datum record
    // at 13 (its name length at 17, its parameter count after its 5-byte name and method), the
    // projection's parameter count 100 bytes before the end.
    const size_t datum = 13;
    const size_t datumCount = datum + 4 + 4 + 5 + 4;
    const size_t projectionCount = size - 16 - 80 - 4;
    ASSERT_EQ(GetInt(good, datum + 4), 5);
    ASSERT_EQ(GetInt(good, datumCount), 7);
    ASSERT_EQ(GetInt(good, projectionCount), 10);

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        size_t available;   // bytes the reader may look at
    } const cases[] = {
        {"negative name length", [](auto& b) { PutInt(b, 4, -1); }, size},
        {"name length past the record", [&](auto& b) { PutInt(b, 4, static_cast<int32_t>(size)); }, size},
        {"huge name length", [](auto& b) { PutInt(b, 4, 0x7fffffff); }, size},
        {"negative category length", [](auto& b) { PutInt(b, 9, -7); }, size},
        {"negative datum parameter count", [&](auto& b) { PutInt(b, datumCount, -1); }, size},
        {"negative projection parameter count", [&](auto& b) { PutInt(b, projectionCount, -3); }, size},
        {"total below what is read", [](auto& b) { PutInt(b, 0, 100); }, size},
        {"total below its own field", [](auto& b) { PutInt(b, 0, 2); }, size},
        {"negative total", [](auto& b) { PutInt(b, 0, -236); }, size},
        {"total beyond the buffer", [&](auto& b) { PutInt(b, 0, static_cast<int32_t>(size + 100)); }, size},
        {"datum total beyond the projection", [&](auto& b) { PutInt(b, datum, static_cast<int32_t>(size)); }, size},
        {"negative datum total", [&](auto& b) { PutInt(b, datum, -1); }, size},
        {"buffer one byte short", [](auto&) {}, size - 1},
        {"buffer of three bytes", [](auto&) {}, 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        CXMLGeoProjection target;
        FillProjection(target);
        target.SetName("kept");
        std::unique_ptr<CGeoProjection> before(target.Clone());

        ov::ByteReader reader(bad.data(), c.available);
        EXPECT_EQ(target.ReadRecord(reader), 0) << c.what;
        EXPECT_FALSE(reader.Ok()) << c.what;
        EXPECT_EQ(target.IsEqual(before.get(), 0), 1) << c.what;
        EXPECT_EQ(target.GetName(), "kept") << c.what;
    }

    // The undamaged record reads, and the reader moves past it.
    std::vector<uint8_t> twice = good;
    twice.insert(twice.end(), good.begin(), good.end());
    ov::ByteReader reader(twice.data(), twice.size());
    CXMLGeoProjection first;
    CXMLGeoProjection second;
    EXPECT_EQ(first.ReadRecord(reader), static_cast<long>(size));
    EXPECT_EQ(second.ReadRecord(reader), static_cast<long>(size));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(second.IsEqual(&source, 0), 1);

    // The sized form reads no more than it is given.
    CXMLGeoProjection sized;
    std::vector<uint8_t> copy = good;
    EXPECT_EQ(sized.Serialize(copy.data(), 1, size - 1), 0);
    EXPECT_EQ(sized.Serialize(copy.data(), 1, size), static_cast<long>(size));
    EXPECT_EQ(sized.IsEqual(&source, 0), 1);

    // Through the bare-pointer form the record's own total bounds the reading.
    std::vector<uint8_t> bad = good;
    PutInt(bad, 4, static_cast<int32_t>(size));
    CXMLGeoProjection target;
    EXPECT_EQ(target.Serialize(bad.data(), 1), 0);
    PutInt(bad, 4, 1);
    PutInt(bad, 0, -1);
    EXPECT_EQ(target.Serialize(bad.data(), 1), 0);
    EXPECT_EQ(target.GetName(), "");
}

TEST(RecordsRead, ParameterCountsAreClippedAndMayBeShort)
{
    // A datum record that says nine parameters: seven are read, the rest is left unread.
    std::vector<uint8_t> bytes;
    ov::ByteWriter w(bytes);
    w.I32(4 + 4 + 2 + 4 + 4 + 9 * 8);
    w.I32(2);
    w.WriteBytes("D1", 2);
    w.I32(0);
    w.I32(9);
    for (int i = 0; i < 9; ++i)
        w.F64(i + 1.0);
    CXMLDatum datum;
    ov::ByteReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(datum.ReadRecord(reader), 2 + 72);
    EXPECT_EQ(datum.GetName(), "D1");
    EXPECT_EQ(datum.GetMethod(), 0);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(datum.GetParam(i), i + 1.0);
    EXPECT_EQ(reader.Position(), static_cast<size_t>(2 + 72));

    // Three parameters: the other four keep their values.
    std::vector<uint8_t> shortRecord;
    ov::ByteWriter s(shortRecord);
    s.I32(4 + 4 + 0 + 4 + 4 + 3 * 8);
    s.I32(0);
    s.I32(1);
    s.I32(3);
    for (int i = 0; i < 3; ++i)
        s.F64(-1.0);
    CXMLDatum partial;
    for (int i = 0; i < 7; ++i)
        partial.SetParam(i, 5.0);
    ov::ByteReader shortReader(shortRecord.data(), shortRecord.size());
    EXPECT_EQ(partial.ReadRecord(shortReader), static_cast<long>(shortRecord.size()));
    EXPECT_EQ(partial.GetParam(2), -1.0);
    EXPECT_EQ(partial.GetParam(3), 5.0);
    EXPECT_EQ(partial.GetParam(6), 5.0);
}

TEST(RecordsRead, PartsRefuseTruncatedRecords)
{
    CXMLSpheroid spheroid;
    spheroid.SetName("Krassowsky 1940");
    spheroid.SetSemiMajor(6378245.0);
    spheroid.SetInvFlattening(298.3);
    std::vector<uint8_t> bytes(static_cast<size_t>(spheroid.GetSerializeSize(nullptr, 0)));
    ASSERT_EQ(spheroid.Serialize(bytes.data(), 0), static_cast<long>(bytes.size()));
    for (size_t available = 0; available < bytes.size(); ++available) {
        CXMLSpheroid target;
        ov::ByteReader reader(bytes.data(), available);
        EXPECT_EQ(target.ReadRecord(reader), 0) << available;
        EXPECT_EQ(target.GetName(), "") << available;
        EXPECT_EQ(target.GetSemiMajor(9001), 0.0) << available;
    }
    CXMLSpheroid target;
    ov::ByteReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(target.ReadRecord(reader), static_cast<long>(bytes.size()));
    EXPECT_EQ(target.IsEqual(&spheroid, 0), 1);

    CXMLPrimeMeridian meridian;
    meridian.SetName("Pulkovo");
    meridian.SetLongitude(30.3);
    std::vector<uint8_t> mb(static_cast<size_t>(meridian.GetSerializeSize(nullptr, 0)));
    meridian.Serialize(mb.data(), 0);
    PutInt(mb, 4, -2);
    CXMLPrimeMeridian m;
    EXPECT_EQ(m.Serialize(mb.data(), 1), 0);
    EXPECT_EQ(m.GetName(), "");
}
