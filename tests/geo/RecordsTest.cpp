#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "GeoTestSupport.h"
#include "core/UserException.h"
#include "geo/XMLGeoProjection.h"
#include "platform/Cp1251.h"

TEST(Records, NewProjectionDefaults)
{
    CXMLGeoProjection p;
    EXPECT_EQ(p.IsEmpty(), 1);
    EXPECT_EQ(p.HasNode(), 0);
    EXPECT_EQ(p.GetName(), "");
    EXPECT_EQ(p.GetCategory(), "");
    EXPECT_EQ(p.GetUnit(), 10000);
    EXPECT_EQ(p.GetModelType(), 0);
    EXPECT_EQ(p.GetType(), 0);
    EXPECT_EQ(p.GetZone(), 0);
    EXPECT_EQ(p.GetTag(), 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p.GetParam(i), 0.0);
    EXPECT_EQ(p.GetDatum()->GetMethod(), 2);
    EXPECT_EQ(p.GetSpheroid()->GetUnit(), 9001);
    EXPECT_EQ(p.GetPrimeMeridian()->GetUnit(), 9102);

    // A unit on a projection of no model makes it a local plane; a model once set stays.
    p.SetUnit(9001);
    EXPECT_EQ(p.GetModelType(), 4);
    EXPECT_EQ(p.IsEmpty(), 0);
    p.SetModelType(2);
    p.SetUnit(9002);
    EXPECT_EQ(p.GetModelType(), 2);
}

TEST(Records, ParametersOutsideTheArrayAreIgnored)
{
    CXMLGeoProjection p;
    p.SetParam(10, 5.0);
    p.SetParam(-1, 5.0);
    EXPECT_EQ(p.GetParam(10), 0.0);
    EXPECT_EQ(p.GetParam(-1), 0.0);
    p.GetParams()[9] = 3.5;
    EXPECT_EQ(p.GetParam(9), 3.5);
    p.GetDatum()->SetParam(7, 1.0);
    EXPECT_EQ(p.GetDatum()->GetParam(7), 0.0);
    p.GetDatum()->GetParams()[6] = 1.5;
    EXPECT_EQ(p.GetDatum()->GetParam(6), 1.5);
}

TEST(Records, ProjectionEquality)
{
    struct Case {
        const char* what;
        std::function<void(CXMLGeoProjection&)> change;
        int equalWithNames;
        int equalIgnoringNames;
    } const cases[] = {
        {"unchanged", [](CXMLGeoProjection&) {}, 1, 1},
        {"parameter 9 by 1e-11", [](CXMLGeoProjection& p) { p.SetParam(9, 1e-11); }, 1, 1},
        {"parameter 9 by 1e-10", [](CXMLGeoProjection& p) { p.SetParam(9, 1e-10); }, 0, 0},
        {"name", [](CXMLGeoProjection& p) { p.SetName("other"); }, 0, 1},
        {"name case", [](CXMLGeoProjection& p) { p.SetName("wgs 84 / utm zone 32n"); }, 0, 1},
        {"category", [](CXMLGeoProjection& p) { p.SetCategory("Other"); }, 0, 1},
        {"zone", [](CXMLGeoProjection& p) { p.SetZone(33); }, 0, 0},
        {"kind", [](CXMLGeoProjection& p) { p.SetType(5); }, 0, 0},
        {"model", [](CXMLGeoProjection& p) { p.SetModelType(1); }, 0, 0},
        {"unit", [](CXMLGeoProjection& p) { p.SetUnit(9002); }, 0, 0},
        {"tag", [](CXMLGeoProjection& p) { p.SetTag(1); }, 0, 0},
        // A datum's method counts only together with its name.
        {"datum method", [](CXMLGeoProjection& p) { p.GetDatum()->SetMethod(1); }, 0, 1},
        {"datum name", [](CXMLGeoProjection& p) { p.GetDatum()->SetName("WGS 1984"); }, 0, 1},
        {"datum shift", [](CXMLGeoProjection& p) { p.GetDatum()->SetParam(3, 0.375 + 1e-9); }, 0, 0},
        {"spheroid name", [](CXMLGeoProjection& p) { p.GetSpheroid()->SetName("WGS84"); }, 0, 1},
        {"axis by exactly 1 m", [](CXMLGeoProjection& p) { p.GetSpheroid()->SetSemiMajor(6378138.0); }, 1, 1},
        {"axis by 1.5 m", [](CXMLGeoProjection& p) { p.GetSpheroid()->SetSemiMajor(6378138.5); }, 0, 0},
        {"axis in feet",
         [](CXMLGeoProjection& p) {
             p.GetSpheroid()->SetUnit(9002);
             p.GetSpheroid()->SetSemiMajor(6378137.0 / 0.3048);
         },
         1, 1},
        {"inverse flattening by 5e-7",
         [](CXMLGeoProjection& p) { p.GetSpheroid()->SetInvFlattening(298.257223563 + 5e-7); }, 1, 1},
        {"inverse flattening by 2e-6",
         [](CXMLGeoProjection& p) { p.GetSpheroid()->SetInvFlattening(298.257223563 + 2e-6); }, 0, 0},
        {"meridian name", [](CXMLGeoProjection& p) { p.GetPrimeMeridian()->SetName("Paris"); }, 0, 1},
        {"meridian by 2e-7 degrees", [](CXMLGeoProjection& p) { p.GetPrimeMeridian()->SetLongitude(2e-7); }, 0, 0},
    };
    CXMLGeoProjection base;
    FillProjection(base);
    for (const Case& c : cases) {
        std::unique_ptr<CGeoProjection> other(base.Clone());
        c.change(*static_cast<CXMLGeoProjection*>(other.get()));
        EXPECT_EQ(base.IsEqual(other.get(), 0), c.equalWithNames) << c.what;
        EXPECT_EQ(base.IsEqual(other.get(), 1), c.equalIgnoringNames) << c.what;
        EXPECT_EQ(other->IsEqual(&base, 0), c.equalWithNames) << c.what << " (reversed)";
    }
    EXPECT_EQ(base.IsEqual(nullptr, 1), 0);

    // Two new records are equal with and without names.
    CXMLGeoProjection a;
    CXMLGeoProjection b;
    EXPECT_EQ(a.IsEqual(&b, 0), 1);
    EXPECT_EQ(a.IsEqual(&b, 1), 1);
}

TEST(Records, PrimeMeridiansCompareInDegrees)
{
    CXMLPrimeMeridian grad;
    grad.SetUnit(9105);
    grad.SetLongitude(0.5);
    CXMLPrimeMeridian degrees;
    degrees.SetLongitude(0.45);
    EXPECT_EQ(grad.IsEqual(&degrees, 0), 1);
    EXPECT_NEAR(grad.GetLongitude(9102), 0.45, 1e-15);
    EXPECT_DOUBLE_EQ(degrees.GetLongitude(9101), 0.45 / 180 * 3.141592653589793);
    // A unit of another kind leaves the number as it is.
    EXPECT_EQ(degrees.GetLongitude(9001), 0.45);
    // Setting the unit changes the code, not the number.
    degrees.SetUnit(9105);
    EXPECT_EQ(degrees.GetLongitude(9105), 0.45);
}

TEST(Records, SpheroidAxisInUnits)
{
    CXMLSpheroid s;
    s.SetUnit(9002);
    s.SetSemiMajor(1000.0);
    EXPECT_EQ(s.GetSemiMajor(9002), 1000.0);
    EXPECT_DOUBLE_EQ(s.GetSemiMajor(9001), 304.8);
    EXPECT_DOUBLE_EQ(s.GetSemiMajor(9036), 0.3048);
    EXPECT_EQ(s.GetSemiMajor(9102), 1000.0);
}

TEST(Records, DatumsWithDifferentMethods)
{
    CXMLDatum a;
    CXMLDatum b;
    a.SetMethod(0);
    b.SetMethod(1);
    EXPECT_EQ(a.IsEqual(&b, 1), 1);
    EXPECT_EQ(a.IsEqual(&b, 0), 0);
    b.SetParam(0, 1e-10);
    EXPECT_EQ(a.IsEqual(&b, 1), 0);
}

TEST(Records, CatalogueNodesAreSharedByCopies)
{
    FakeNode wgs(std::string("datum-6326"));
    FakeNode wgsAgain(std::string("datum-6326"));
    FakeNode pulkovo(std::string("datum-4284"));
    FakeNode noId(std::nullopt);
    {
        CXMLDatum unbound;
        CXMLDatum alsoUnbound;
        EXPECT_EQ(unbound.IsSameNode(&alsoUnbound), 0);

        CXMLDatum a(&wgs);
        CXMLDatum b(&wgsAgain);
        CXMLDatum c(&pulkovo);
        CXMLDatum d(&noId);
        CXMLDatum e(&noId);
        EXPECT_EQ(wgs.refs, 2);
        EXPECT_EQ(a.HasNode(), 1);
        EXPECT_EQ(a.IsSameNode(&b), 1);
        EXPECT_EQ(a.IsSameNode(&c), 0);
        EXPECT_EQ(a.IsSameNode(&unbound), 0);
        EXPECT_EQ(d.IsSameNode(&e), 0);

        std::unique_ptr<CDatum> clone(a.Clone());
        EXPECT_EQ(wgs.refs, 3);
        EXPECT_EQ(clone->IsSameNode(&a), 1);
        // Copying an unbound record drops the node; copying onto oneself keeps it.
        clone->CopyFrom(&unbound);
        EXPECT_EQ(clone->HasNode(), 0);
        EXPECT_EQ(wgs.refs, 2);
        a.CopyFrom(&a);
        EXPECT_EQ(wgs.refs, 2);
        c.CopyFrom(&a);
        EXPECT_EQ(pulkovo.refs, 1);
        EXPECT_EQ(wgs.refs, 3);

        CXMLGeoProjection projection;
        projection.SetNode(&wgs);
        projection.GetSpheroid()->CopyFrom(nullptr);
        std::unique_ptr<CGeoProjection> copy(projection.Clone());
        EXPECT_EQ(copy->HasNode(), 1);
        EXPECT_EQ(wgs.refs, 5);
        projection.SetNode(&pulkovo);
        EXPECT_EQ(wgs.refs, 4);
        EXPECT_EQ(pulkovo.refs, 2);
    }
    // Every reference taken was given back.
    EXPECT_EQ(wgs.refs, 1);
    EXPECT_EQ(wgsAgain.refs, 1);
    EXPECT_EQ(pulkovo.refs, 1);
    EXPECT_EQ(noId.refs, 1);
}

TEST(Records, CloneAndCopyAreDeep)
{
    CXMLGeoProjection base;
    FillProjection(base);
    std::unique_ptr<CGeoProjection> clone(base.Clone());
    EXPECT_EQ(clone->IsEqual(&base, 0), 1);
    EXPECT_NE(clone->GetDatum(), base.GetDatum());
    clone->GetDatum()->SetName("changed");
    clone->SetParam(0, 99);
    EXPECT_EQ(base.GetDatum()->GetName(), "WGS84");
    EXPECT_EQ(base.GetParam(0), 0.25);

    // A null source changes nothing.
    CXMLGeoProjection target;
    FillProjection(target);
    target.CopyFrom(nullptr);
    EXPECT_EQ(target.IsEqual(&base, 0), 1);

    // The spheroid copy keeps the number in the other's unit.
    CXMLSpheroid feet;
    feet.SetUnit(9002);
    feet.SetSemiMajor(20925646.0);
    CXMLSpheroid copy;
    copy.CopyFrom(&feet);
    EXPECT_EQ(copy.GetUnit(), 9002);
    EXPECT_EQ(copy.GetSemiMajor(9002), 20925646.0);
}

TEST(Records, ReplacingPartsRefusesTheHeldOneAndNull)
{
    CXMLGeoProjection p;
    FillProjection(p);
    CDatum* held = p.GetDatum();
    p.SetDatum(held);
    p.SetSpheroid(p.GetSpheroid());
    p.SetPrimeMeridian(p.GetPrimeMeridian());
    EXPECT_EQ(p.GetDatum(), held);
    EXPECT_EQ(held->GetName(), "WGS84");
    p.SetDatum(nullptr);
    p.SetSpheroid(nullptr);
    p.SetPrimeMeridian(nullptr);
    ASSERT_NE(p.GetDatum(), nullptr);
    ASSERT_NE(p.GetSpheroid(), nullptr);
    ASSERT_NE(p.GetPrimeMeridian(), nullptr);
    // The record can still be copied, compared and stored.
    std::unique_ptr<CGeoProjection> copy(p.Clone());
    EXPECT_EQ(copy->IsEqual(&p, 0), 1);
    std::vector<uint8_t> buffer(static_cast<size_t>(p.GetSerializeSize(nullptr, 0)));
    EXPECT_EQ(p.Serialize(buffer.data(), 0), static_cast<long>(buffer.size()));

    // A new part replaces the old one and is owned from then on.
    auto* datum = new CXMLDatum();
    datum->SetName("Pulkovo 1942");
    p.SetDatum(datum);
    EXPECT_EQ(p.GetDatum(), datum);
    auto* spheroid = new CXMLSpheroid();
    p.SetSpheroid(spheroid);
    EXPECT_EQ(p.GetSpheroid(), spheroid);
    auto* meridian = new CXMLPrimeMeridian();
    p.SetPrimeMeridian(meridian);
    EXPECT_EQ(p.GetPrimeMeridian(), meridian);
}

TEST(Records, RecordSizes)
{
    CXMLDatum datum;
    datum.SetName("WGS84");
    EXPECT_EQ(datum.GetSerializeSize(nullptr, 0), 77);
    CXMLSpheroid spheroid;
    EXPECT_EQ(spheroid.GetSerializeSize(nullptr, 0), 28);
    CXMLPrimeMeridian meridian;
    EXPECT_EQ(meridian.GetSerializeSize(nullptr, 0), 20);
    CXMLGeoProjection projection;
    EXPECT_EQ(projection.GetSerializeSize(nullptr, 0), 72 + 28 + 20 + 116);
    // Lengths count the stored Windows-1251 bytes, one per Cyrillic letter.
    datum.SetName("Пулково 1942");
    EXPECT_EQ(datum.GetSerializeSize(nullptr, 0), 12 + 72);

    // With a buffer being read, the size is the record's first int32, whatever follows.
    uint8_t bytes[8] = {0x39, 0x30, 0, 0, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(datum.GetSerializeSize(bytes, 1), 12345);
    EXPECT_EQ(spheroid.GetSerializeSize(bytes, 1), 12345);
    EXPECT_EQ(meridian.GetSerializeSize(bytes, 1), 12345);
    EXPECT_EQ(projection.GetSerializeSize(bytes, 1), 12345);
    EXPECT_EQ(projection.GetSerializeSize(bytes, 0), 236);
}

TEST(Records, DatumRecordLayout)
{
    CXMLDatum datum;
    datum.SetName("WGS84");
    datum.SetMethod(1);
    for (int i = 0; i < 7; ++i)
        datum.SetParam(i, i + 0.5);
    std::vector<uint8_t> buffer(77);
    ASSERT_EQ(datum.Serialize(buffer.data(), 0), 77);
    ov::ByteReader r(buffer.data(), buffer.size());
    EXPECT_EQ(r.I32(), 77);
    EXPECT_EQ(r.I32(), 5);
    std::string name;
    r.ReadString(5, name);
    EXPECT_EQ(name, "WGS84");
    EXPECT_EQ(r.I32(), 1);
    EXPECT_EQ(r.I32(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(r.F64(), i + 0.5);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(Records, ProjectionRoundTrip)
{
    CXMLGeoProjection source;
    FillProjection(source);
    source.SetName("Пулково 1942 / Гаусс-Крюгер зона 7");
    source.GetDatum()->SetName("Пулково 1942");
    source.GetSpheroid()->SetName("Красовского 1940");
    source.GetPrimeMeridian()->SetName("Гринвич");
    source.SetParam(9, -1.5);
    source.SetTag(1);
    const long size = source.GetSerializeSize(nullptr, 0);
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    ASSERT_EQ(source.Serialize(buffer.data(), 0), size);

    // The name is stored in Windows-1251.
    const std::string cp1251 = ov::Utf8ToCp1251("Пулково 1942 / Гаусс-Крюгер зона 7");
    int32_t length = 0;
    std::memcpy(&length, buffer.data() + 4, 4);
    EXPECT_EQ(length, static_cast<int32_t>(cp1251.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()) + 8, cp1251.size()), cp1251);

    CXMLGeoProjection target;
    EXPECT_EQ(target.Serialize(buffer.data(), 1), size);
    EXPECT_EQ(target.IsEqual(&source, 0), 1);
    EXPECT_EQ(target.GetName(), source.GetName());
    EXPECT_EQ(target.GetSpheroid()->GetName(), "Красовского 1940");

    // A new projection's record reads back equal too.
    CXMLGeoProjection empty;
    std::vector<uint8_t> small(236);
    ASSERT_EQ(empty.Serialize(small.data(), 0), 236);
    EXPECT_EQ(target.Serialize(small.data(), 1), 236);
    EXPECT_EQ(target.IsEqual(&empty, 0), 1);
}

TEST(Records, SerializingIntoNullIsMisuse)
{
    CXMLGeoProjection projection;
    CXMLDatum datum;
    CXMLSpheroid spheroid;
    CXMLPrimeMeridian meridian;
    EXPECT_THROW(projection.Serialize(nullptr, 0), ov::UserException);
    EXPECT_THROW(projection.Serialize(nullptr, 1), ov::UserException);
    EXPECT_THROW(datum.Serialize(nullptr, 0), ov::UserException);
    EXPECT_THROW(spheroid.Serialize(nullptr, 1), ov::UserException);
    try {
        meridian.Serialize(nullptr, 0);
        ADD_FAILURE() << "no exception";
    } catch (const ov::UserException& e) {
        EXPECT_STREQ(e.what(), "Erroneous use of function of serialization (CXMLPrimeMeridian::Serialize)!");
    }
}

namespace {

int g_destroyed[4];
int g_destroyedCount = 0;

class CountedDatum : public CXMLDatum {
public:
    explicit CountedDatum(int id)
        : m_id(id)
    {
    }
    ~CountedDatum() override { g_destroyed[g_destroyedCount++] = m_id; }

private:
    int m_id;
};

}  // namespace

TEST(Records, ObjectListOwnsItsRecords)
{
    g_destroyedCount = 0;
    {
        CGeoObjectList<CDatum> list;
        EXPECT_EQ(list.GetLength(), 0);
        EXPECT_THROW(list.GetAt(0), std::out_of_range);
        list.AddObject(new CountedDatum(1));
        list.AddObject(new CountedDatum(2));
        list.AddObject(new CountedDatum(3));
        EXPECT_EQ(list.GetLength(), 3);
        list.GetAt(1)->SetName("second");
        EXPECT_EQ(list.GetAt(1)->GetName(), "second");
        EXPECT_THROW(list.GetAt(3), std::out_of_range);
        EXPECT_THROW(list.GetAt(-1), std::out_of_range);
        list.RemoveAll();
        EXPECT_EQ(list.GetLength(), 0);
        ASSERT_EQ(g_destroyedCount, 3);
        EXPECT_EQ(g_destroyed[0], 1);
        EXPECT_EQ(g_destroyed[1], 2);
        EXPECT_EQ(g_destroyed[2], 3);
        list.AddObject(new CountedDatum(4));
    }
    // The destructor empties the list too.
    ASSERT_EQ(g_destroyedCount, 4);
    EXPECT_EQ(g_destroyed[3], 4);
}
