#pragma once
// Georeferences and transformer managers for the transformation tests.

#include <cmath>
#include <memory>
#include <vector>

#include "core/GeometryRecords.h"
#include "geo/GeoInfo.h"
#include "geo/TransformerManager.h"

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84InvF = 298.257223563;
constexpr double kDeg = 0.017453292519943295;

// A spheroid and datum as the records hold them.
struct Earth {
    double a = kWgs84A;
    double invF = kWgs84InvF;
    int method = 0;                                   // datum method
    double params[7] = {0, 0, 0, 0, 0, 0, 1.0};      // dx dy dz (m), rx ry rz (rad), scale
    const char* datumName = "WGS84";
};

inline Earth Sphere(double radius)
{
    Earth e;
    e.a = radius;
    e.invF = 0.0;
    return e;
}

// Pulkovo 1942 on the Krassowsky spheroid with GDAL's seven-parameter shift (arc-seconds in).
inline Earth Pulkovo()
{
    Earth e;
    e.a = 6378245.0;
    e.invF = 298.3;
    e.method = 1;
    const double arcsec = kDeg / 3600.0;
    const double p[7] = {25.0, -141.0, -78.5, 0.0, 0.35 * arcsec, 0.736 * arcsec, 1.0};
    for (int i = 0; i < 7; ++i)
        e.params[i] = p[i];
    e.datumName = "Pulkovo_1942";
    return e;
}

// Tokyo on the Bessel spheroid with a three-parameter shift.
inline Earth Tokyo()
{
    Earth e;
    e.a = 6377397.155;
    e.invF = 299.1528128;
    e.method = 0;
    e.params[0] = -146.414;
    e.params[1] = 507.337;
    e.params[2] = 680.507;
    e.datumName = "Tokyo";
    return e;
}

inline void SetEarth(CGeoInfo& g, const Earth& earth)
{
    CXMLGeoProjection* p = g.GetGeoProjection();
    p->GetSpheroid()->SetUnit(9001);
    p->GetSpheroid()->SetSemiMajor(earth.a);
    p->GetSpheroid()->SetInvFlattening(earth.invF);
    p->GetDatum()->SetName(earth.datumName);
    p->GetDatum()->SetMethod(earth.method);
    for (int i = 0; i < 7; ++i)
        p->GetDatum()->SetParam(i, earth.params[i]);
}

// Longitude and latitude in an angle unit (degrees unless given).
inline std::unique_ptr<CGeoInfo> MakeGeodetic(const Earth& earth = Earth(), int unit = 9102)
{
    auto g = std::make_unique<CGeoInfo>(nullptr);
    SetEarth(*g, earth);
    g->GetGeoProjection()->SetModelType(1);
    g->GetGeoProjection()->SetUnit(unit);
    return g;
}

// A projected system of one kind with its parameters (p0, p1, ...), in metres unless given.
inline std::unique_ptr<CGeoInfo> MakeProjected(int kind, std::vector<double> params, const Earth& earth = Earth(),
                                               int zone = 0, int unit = 9001)
{
    auto g = std::make_unique<CGeoInfo>(nullptr);
    SetEarth(*g, earth);
    CXMLGeoProjection* p = g->GetGeoProjection();
    p->SetModelType(2);
    p->SetUnit(unit);
    p->SetType(kind);
    p->SetZone(zone);
    for (size_t i = 0; i < params.size(); ++i)
        p->SetParam(static_cast<int>(i), params[i]);
    return g;
}

inline std::unique_ptr<CGeoInfo> MakeGeocentric(const Earth& earth = Earth())
{
    auto g = std::make_unique<CGeoInfo>(nullptr);
    SetEarth(*g, earth);
    g->GetGeoProjection()->SetModelType(3);
    g->GetGeoProjection()->SetUnit(9001);
    return g;
}

// The manager of two georeferences, released at the end of the scope.
struct ManagerDeleter {
    void operator()(ITransformerManager* m) const
    {
        if (m)
            m->Release();
    }
};
using ManagerPtr = std::unique_ptr<ITransformerManager, ManagerDeleter>;

inline ManagerPtr MakeManager(CGeoInfo& source, CGeoInfo& destination)
{
    return ManagerPtr(CGeoInfo::CreateTransformManager(&source, &destination, nullptr));
}

// One point through a manager.
inline tagOV_POINT3DD TransformOne(ITransformerManager& m, double x, double y, double z = 0.0, int* result = nullptr)
{
    tagOV_POINT3DD p{x, y, z};
    const int r = m.Transform(&p, 1);
    if (result)
        *result = r;
    return p;
}
