// Reading GDAL's spatial references into projection records and writing records back: units,
// methods and parameters, datum shifts, what the kernel cannot take, and what GDAL cannot say.

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TransformTestSupport.h"
#include "context/KernelMessage.h"
#include "geo/OgrConversion.h"
#include "geo/AngleConstants.h"

namespace {

using ov::kPi;

OGRSpatialReference FromEpsg(int code)
{
    OGRSpatialReference srs;
    EXPECT_EQ(srs.importFromEPSG(code), OGRERR_NONE) << code;
    return srs;
}

OGRSpatialReference FromProj4(const char* text)
{
    OGRSpatialReference srs;
    EXPECT_EQ(srs.importFromProj4(text), OGRERR_NONE) << text;
    return srs;
}

OGRSpatialReference FromWkt(const char* text)
{
    OGRSpatialReference srs;
    EXPECT_EQ(srs.importFromWkt(text), OGRERR_NONE) << text;
    return srs;
}

// A fresh record read from the definition.
std::unique_ptr<CXMLGeoProjection> Read(OGRSpatialReference srs)
{
    auto p = std::make_unique<CXMLGeoProjection>();
    ConvertOGRToGeoProjection(&srs, p.get());
    return p;
}

std::string Proj4(OGRSpatialReference& srs)
{
    char* text = nullptr;
    srs.exportToProj4(&text);
    std::string s = text ? text : "";
    CPLFree(text);
    return s;
}

// A projected record on WGS 84 with a zero three-parameter shift.
std::unique_ptr<CXMLGeoProjection> Record(int kind, std::initializer_list<double> params, int zone = 0)
{
    auto g = MakeProjected(kind, params, Earth(), zone);
    auto p = std::make_unique<CXMLGeoProjection>();
    p->CopyFrom(g->GetGeoProjection());
    p->SetName("test");
    p->GetSpheroid()->SetName("WGS 84");
    p->GetPrimeMeridian()->SetName("Greenwich");
    return p;
}

}  // namespace

TEST(OgrRead, TransverseMercatorAndUtm)
{
    OGRSpatialReference tm;
    tm.SetProjCS("TM 39");
    tm.SetWellKnownGeogCS("WGS84");
    tm.SetTM(0.0, 39.0, 1.0, 7500000.0, 0.0);
    auto p = Read(tm);
    EXPECT_EQ(p->GetModelType(), 2);
    EXPECT_EQ(p->GetType(), 1);
    EXPECT_EQ(p->GetParam(0), 39.0);
    EXPECT_EQ(p->GetParam(4), 1.0);
    EXPECT_EQ(p->GetParam(2), 7500000.0);
    EXPECT_EQ(p->GetUnit(), 9001);
    EXPECT_EQ(p->GetZone(), 0);
    EXPECT_EQ(p->GetName(), "TM 39");

    auto utm = Read(FromEpsg(32632));
    EXPECT_EQ(utm->GetType(), 1);
    EXPECT_EQ(utm->GetZone(), 32);
    EXPECT_EQ(utm->GetParam(4), 0.9996);
    EXPECT_EQ(utm->GetParam(0), 9.0);
    EXPECT_EQ(utm->GetSpheroid()->GetSemiMajor(9001), kWgs84A);
}

TEST(OgrRead, LinearAndAngularUnits)
{
    struct Case {
        double metres;
        int unit;
    };
    // Both spellings of the US survey foot are the US survey foot.
    const Case cases[] = {{0.304800609601219, 9003}, {0.3048006096012192, 9003}, {0.3048, 9002}, {1.0, 9001},
                          {1000.0, 9036}};
    for (const Case& c : cases) {
        OGRSpatialReference srs;
        srs.SetWellKnownGeogCS("WGS84");
        srs.SetTM(0.0, 9.0, 1.0, 0.0, 0.0);
        srs.SetLinearUnits("some unit", c.metres);
        EXPECT_EQ(Read(srs)->GetUnit(), c.unit) << c.metres;
    }
    // A unit that the table lacks cannot be taken.
    OGRSpatialReference odd;
    odd.SetWellKnownGeogCS("WGS84");
    odd.SetTM(0.0, 9.0, 1.0, 0.0, 0.0);
    odd.SetLinearUnits("odd", 0.7);
    EXPECT_EQ(Read(odd)->GetType(), -1);

    // The UNIT node's own EPSG code, and the feet read in metres.
    auto ca = Read(FromEpsg(2227));
    EXPECT_EQ(ca->GetUnit(), 9003);
    EXPECT_EQ(ca->GetType(), 36);
    EXPECT_NEAR(ca->GetParam(4), 2000000.0001016, 1e-6);

    // Geographic systems take their angle unit.
    auto wgs = Read(FromEpsg(4326));
    EXPECT_EQ(wgs->GetModelType(), 1);
    EXPECT_EQ(wgs->GetUnit(), 9102);
    auto ntf = Read(FromEpsg(4807));
    EXPECT_EQ(ntf->GetModelType(), 1);
    EXPECT_EQ(ntf->GetUnit(), 9105);
    EXPECT_NEAR(ntf->GetPrimeMeridian()->GetLongitude(9102), 2.33722917, 1e-12);
    // Angles of the parameters come in degrees whatever the definition's unit: 50 grads is 45
    // degrees.
    auto grads = Read(FromWkt(
        "PROJCS[\"grads\",GEOGCS[\"g\",DATUM[\"d\",SPHEROID[\"s\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
        "UNIT[\"grad\",0.015707963267949]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",50],"
        "PARAMETER[\"central_meridian\",10],PARAMETER[\"scale_factor\",1],PARAMETER[\"false_easting\",0],"
        "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]"));
    EXPECT_NEAR(grads->GetParam(1), 45.0, 1e-12);
    EXPECT_NEAR(grads->GetParam(0), 9.0, 1e-12);
}

TEST(OgrRead, DatumShifts)
{
    struct Case {
        const char* towgs84;   // null: none
        int method;
        const char* name;
    };
    const Case cases[] = {
        {"0,0,0,0,0,0,0", 0, "WGS84"},
        {"100,0,0,0,0,0,0", 0, "my datum"},
        {"0,0,0,0,0,0.554,0.219", 1, "my datum"},
        {"0,0,0,0,0,0.554,0", 1, "my datum"},
        {"0,0,0,0,0,0,2.5", 1, "my datum"},
        {"1,2,3,0,0,200000,0", 0, "my datum"},
        {nullptr, 2, "my datum"},
    };
    for (const Case& c : cases) {
        OGRSpatialReference srs;
        srs.SetGeogCS("my geogcs", "my datum", "my spheroid", 6378000.0, 300.0);
        if (c.towgs84) {
            double t[7];
            std::sscanf(c.towgs84, "%lf,%lf,%lf,%lf,%lf,%lf,%lf", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]);
            srs.SetTOWGS84(t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
        }
        auto p = Read(srs);
        EXPECT_EQ(p->GetDatum()->GetMethod(), c.method) << (c.towgs84 ? c.towgs84 : "none");
        EXPECT_EQ(p->GetDatum()->GetName(), c.name) << (c.towgs84 ? c.towgs84 : "none");
        EXPECT_EQ(p->GetSpheroid()->GetSemiMajor(9001), 6378000.0);
        EXPECT_EQ(p->GetSpheroid()->GetInvFlattening(), 300.0);
    }
    // One arc-second reads in radians and writes back to the last bit.
    OGRSpatialReference one;
    one.SetGeogCS("g", "d", "s", 6378000.0, 300.0);
    one.SetTOWGS84(0, 0, 0, 1.0, 0, 0, 0);
    auto p = Read(one);
    EXPECT_EQ(p->GetDatum()->GetParam(3), 4.84813681109536e-06);
    OGRSpatialReference written;
    ConvertGeoProjectionToOGR(p.get(), &written);
    double t[7] = {};
    ASSERT_EQ(written.GetTOWGS84(t, 7), OGRERR_NONE);
    EXPECT_EQ(t[3], 1.0);

    // EPSG datums carry no TOWGS84: GDAL's guess for the datum is taken.
    auto pulkovo = Read(FromEpsg(4284));
    EXPECT_EQ(pulkovo->GetDatum()->GetMethod(), 1);
    EXPECT_EQ(pulkovo->GetDatum()->GetParam(0), 25.0);
    EXPECT_NEAR(pulkovo->GetDatum()->GetParam(5), 0.736 / 3600.0 * kPi / 180.0, 1e-20);
    auto tokyo = Read(FromEpsg(4301));
    EXPECT_EQ(tokyo->GetDatum()->GetMethod(), 0);
    EXPECT_EQ(tokyo->GetDatum()->GetParam(1), 507.337);
    // WGS 84 itself needs no shift; datums with several known transformations and no single
    // guess of GDAL's (NAD27, OSGB36, ED50) take the best Helmert of PROJ's ranking.
    auto wgs = Read(FromEpsg(4326));
    EXPECT_EQ(wgs->GetDatum()->GetMethod(), 2);
    EXPECT_EQ(wgs->GetDatum()->GetName(), "WGS_1984");
    for (int code : {4267, 4277, 4230}) {
        auto many = Read(FromEpsg(code));
        EXPECT_NE(many->GetDatum()->GetMethod(), 2) << code;
        EXPECT_NE(many->GetDatum()->GetParam(0), 0.0) << code;
    }

    // A geographic part that names the code of a geocentric system (EPSG 4352) took PROJ into a
    // null dereference when it guessed the shift: the datum is read as it stands instead.
    auto misnamed = Read(FromWkt(
        "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4352\"]]"));
    EXPECT_EQ(misnamed->GetDatum()->GetMethod(), 2);
    EXPECT_EQ(misnamed->GetSpheroid()->GetSemiMajor(9001), 6378137.0);
    // The same code under a projected system whose metre is 0: GDAL answers no geographic
    // authority for the whole, but the geographic part keeps the code.
    auto projected = Read(FromWkt(
        "PROJCS[\"UTM 32N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
        "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],"
        "AUTHORITY[\"EPSG\",\"4352\"]],PROJECTION[\"Transverse_Mercator\"],"
        "PARAMETER[\"central_meridian\",9],PARAMETER[\"scale_factor\",0.9996],"
        "PARAMETER[\"false_easting\",500000],UNIT[\"metre\",0]]"));
    EXPECT_EQ(projected->GetDatum()->GetMethod(), 2);
}

TEST(OgrRead, MethodsAndTheirParameters)
{
    // Mercator keeps the latitude of true scale: from the scale on the equator for one standard
    // parallel, the parallel itself for two.
    auto batavia = Read(FromEpsg(3001));
    EXPECT_EQ(batavia->GetType(), 2);
    const double phi = batavia->GetParam(1) * kPi / 180.0;
    const double f = 1.0 / 299.1528128;
    const double es = 2 * f - f * f;
    EXPECT_NEAR(std::cos(phi) / std::sqrt(1.0 - es * std::sin(phi) * std::sin(phi)), 0.997, 1e-14);
    EXPECT_EQ(batavia->GetParam(0), 110.0);
    EXPECT_EQ(batavia->GetParam(2), 3900000.0);
    EXPECT_EQ(Read(FromEpsg(3395))->GetParam(1), 0.0);
    auto twoSp = Read(FromProj4("+proj=merc +lat_ts=30 +lon_0=10 +x_0=1 +y_0=2 +ellps=WGS84"));
    EXPECT_EQ(twoSp->GetType(), 2);
    EXPECT_EQ(twoSp->GetParam(1), 30.0);

    // The azimuthal equidistant keeps its false origin.
    auto aeqd = Read(FromProj4("+proj=aeqd +lat_0=30 +lon_0=10 +x_0=100 +y_0=200 +ellps=WGS84"));
    EXPECT_EQ(aeqd->GetType(), 6);
    EXPECT_EQ(aeqd->GetParam(0), 10.0);
    EXPECT_EQ(aeqd->GetParam(1), 30.0);
    EXPECT_EQ(aeqd->GetParam(2), 100.0);
    EXPECT_EQ(aeqd->GetParam(3), 200.0);

    // Oblique Mercator, variant B: east-west is the Swiss kind, a grid rotated by the azimuth
    // the Hotine kind in azimuth mode, anything else not supported.
    auto swiss = Read(FromEpsg(21781));
    EXPECT_EQ(swiss->GetType(), 76);
    EXPECT_NEAR(swiss->GetParam(0), 7.439583333333333, 1e-12);
    EXPECT_NEAR(swiss->GetParam(1), 46.95240555555556, 1e-12);
    EXPECT_EQ(swiss->GetParam(2), 600000.0);
    EXPECT_EQ(swiss->GetParam(3), 200000.0);
    EXPECT_EQ(swiss->GetParam(4), 1.0);
    EXPECT_EQ(Read(FromEpsg(2056))->GetType(), 76);
    auto hotine = Read(FromProj4("+proj=omerc +lat_0=46 +lonc=10 +alpha=30 +gamma=30 +k=0.9 +x_0=1000 +y_0=2000 "
                                 "+ellps=WGS84"));
    EXPECT_EQ(hotine->GetType(), 3);
    const double expected[10] = {1.0, 30.0, 10.0, 0.0, 0.0, 46.0, 1000.0, 2000.0, 0.9, 0.0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(hotine->GetParam(i), expected[i]) << i;
    EXPECT_EQ(Read(FromProj4("+proj=omerc +lat_0=46 +lonc=10 +alpha=30 +gamma=20 +ellps=WGS84"))->GetType(), -1);
    OGRSpatialReference variantA;
    variantA.SetWellKnownGeogCS("WGS84");
    variantA.SetHOM(46.0, 10.0, 30.0, 90.0, 0.9, 1.0, 2.0);
    EXPECT_EQ(Read(variantA)->GetType(), -1);

    // Sinusoidal, Eckert VI and Robinson have no false origin of their own.
    EXPECT_EQ(Read(FromProj4("+proj=sinu +lon_0=10 +ellps=WGS84"))->GetType(), 28);
    EXPECT_EQ(Read(FromProj4("+proj=sinu +lon_0=10 +x_0=5 +ellps=WGS84"))->GetType(), -1);
    EXPECT_EQ(Read(FromProj4("+proj=robin +lon_0=10 +y_0=5 +ellps=WGS84"))->GetType(), -1);
}

TEST(OgrRead, WhatTheKernelCannotTake)
{
    // Methods no kind reproduces: the double stereographic, Krovak, Hotine's variant A, Van der
    // Grinten on the authalic sphere, and Web Mercator, whose sphere lives only in GDAL's PROJ
    // extension. Each is refused as a whole, and the user is told.
    static std::vector<std::string> messages;
    messages.clear();
    const ov::KernelMessageSink previous =
        ov::SetKernelMessageSink([](const std::string& text) { messages.push_back(text); });
    for (const char* code : {"EPSG:28992", "EPSG:5514", "EPSG:6810", "ESRI:54029", "EPSG:3857"}) {
        OGRSpatialReference srs;
        ASSERT_EQ(srs.SetFromUserInput(code), OGRERR_NONE) << code;
        messages.clear();
        auto p = Read(srs);
        ASSERT_EQ(messages.size(), 1u) << code;
        EXPECT_EQ(messages[0].rfind("Система координат не поддерживается (метод проекции): ", 0), 0u) << messages[0];
        EXPECT_EQ(p->GetType(), -1) << code;
        EXPECT_EQ(p->GetModelType(), 2) << code;
        auto g = std::make_unique<CGeoInfo>(nullptr);
        g->GetGeoProjection()->CopyFrom(p.get());
        auto wgs = MakeGeodetic();
        auto m = MakeManager(*wgs, *g);
        tagOV_POINT3DD point{2.0, 48.0, 0.0};
        EXPECT_EQ(m->Transform(&point, 1), 0) << code;
        EXPECT_EQ(point.x, 2.0);
        OGRSpatialReference back;
        ConvertGeoProjectionToOGR(p.get(), &back);
        EXPECT_TRUE(back.IsEmpty()) << code;
    }
    ov::SetKernelMessageSink(previous);
    // A local system keeps its kind.
    OGRSpatialReference local;
    local.SetLocalCS("plan");
    local.SetLinearUnits("metre", 1.0);
    auto p = std::make_unique<CXMLGeoProjection>();
    p->SetType(7);
    ConvertOGRToGeoProjection(&local, p.get());
    EXPECT_EQ(p->GetModelType(), 4);
    EXPECT_EQ(p->GetType(), 7);
    EXPECT_EQ(p->GetUnit(), 9001);
}

TEST(OgrWrite, ModelTypesAndUtm)
{
    // UTM: the zone and its hemisphere.
    for (double p0 : {0.0, 1.0}) {
        auto r = Record(0, {p0}, 37);
        OGRSpatialReference srs;
        ConvertGeoProjectionToOGR(r.get(), &srs);
        int north = -1;
        EXPECT_EQ(srs.GetUTMZone(&north), 37);
        EXPECT_EQ(north, p0 == 1.0 ? 0 : 1);
        EXPECT_EQ(srs.GetAxisMappingStrategy(), OAMS_TRADITIONAL_GIS_ORDER);
    }
    // A local plane.
    auto local = Record(0, {});
    local->SetModelType(4);
    local->SetUnit(9003);
    OGRSpatialReference srs;
    ConvertGeoProjectionToOGR(local.get(), &srs);
    EXPECT_TRUE(srs.IsLocal());
    EXPECT_STREQ(srs.GetAttrValue("LOCAL_CS"), "ORV PLAN SCHEME");
    const char* unitName = nullptr;
    EXPECT_NEAR(srs.GetLinearUnits(&unitName), 0.304800609601219, 1e-15);
    EXPECT_STREQ(unitName, "uom");
    EXPECT_EQ(srs.GetAttrNode("GEOGCS"), nullptr);

    // A false easting in metres stays in metres in a system of feet.
    auto feet = Record(1, {9.0, 0.0, 500000.0, 0.0, 0.9996});
    feet->SetUnit(9003);
    OGRSpatialReference ft;
    ConvertGeoProjectionToOGR(feet.get(), &ft);
    const std::string text = Proj4(ft);
    EXPECT_NE(text.find("+x_0=500000 "), std::string::npos) << text;
    EXPECT_NE(text.find("+units=us-ft"), std::string::npos) << text;

    // A datum without a known shift writes none.
    auto none = Record(1, {9.0, 0.0, 500000.0, 0.0, 0.9996});
    none->GetDatum()->SetMethod(2);
    OGRSpatialReference n;
    ConvertGeoProjectionToOGR(none.get(), &n);
    double t[7];
    EXPECT_NE(n.GetTOWGS84(t, 7), OGRERR_NONE);
}

TEST(OgrWrite, WhatGdalCannotSay)
{
    OGRSpatialReference wgs;
    wgs.SetWellKnownGeogCS("WGS84");
    wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<CXMLGeoProjection> records[] = {Record(5, {20.0, 40.0, 10.0, 30.0}), Record(78, {0.0}),
                                                    Record(3, {0.0, 46.0, 10.0, 47.0, 12.0}), Record(0, {0.0}, 61),
                                                    Record(1, {9.0})};
    records[4]->SetModelType(3);
    for (auto& r : records) {
        OGRSpatialReference srs;
        EXPECT_NO_THROW(ConvertGeoProjectionToOGR(r.get(), &srs));
        EXPECT_TRUE(srs.IsEmpty()) << r->GetType() << " " << r->GetModelType();
        CPLPushErrorHandler(CPLQuietErrorHandler);
        OGRCoordinateTransformation* ct = OGRCreateCoordinateTransformation(&wgs, &srs);
        CPLPopErrorHandler();
        EXPECT_EQ(ct, nullptr);
        OGRCoordinateTransformation::DestroyCT(ct);
    }
}
