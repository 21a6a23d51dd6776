/*
 * Converts batches of points in place between angular coordinates and geodetic radians, and
 * prepares what the projected kinds need. The geodetic class reads its unit and prime meridian
 * once per batch and treats each point on its own, so one bad point does not stop the rest. The
 * projected base fixes the ellipsoid's shape at construction, while ReadCallValues fetches size,
 * unit and prime meridian for each batch.
 */
#include "geo/AngleConstants.h"
#include "geo/Transformer.h"

#include "geo/ProjectionKindTable.h"

#include <cmath>

namespace {

using ov::kDegreesToRadians;
using ov::kRadiansToDegrees;

// A latitude past a pole by more than rounding (the datum chain's tolerance, about 90.09°)
// names no point.
constexpr double kGeodeticPoleLimit = 1.5723671231216914;

// The sexagesimal notations go through their text and cannot be reduced to one factor.
bool IsSexagesimal(int unit)
{
    return unit == 9110 || unit == 9116;
}

}  // namespace

double Transformer::PrimeMeridianRadians() const
{
    return Projection()->GetPrimeMeridian()->GetLongitude(9102) * kDegreesToRadians;
}

int TransformerGeodetic::ToGeodetic(tagOV_POINT3DD* points, int n) const
{
    const int unit = Projection()->GetUnit();
    const double pm = PrimeMeridianRadians();
    const double factor = IsSexagesimal(unit) ? 0.0 : CGeoInfo::UnitToDegree(unit, 1.0);
    int result = 1;
    for (int i = 0; i < n; ++i) {
        tagOV_POINT3DD& p = points[i];
        // A point that arrives already failed keeps its mark and leaves the result at 1; a
        // latitude found out of range below is what sets it to 0.
        if (p.x == HUGE_VAL || p.y == HUGE_VAL) {
            p.x = p.y = HUGE_VAL;
            continue;
        }
        if (unit == 9101) {
            p.x += pm;
        } else if (IsSexagesimal(unit)) {
            p.x = CGeoInfo::UnitToDegree(unit, p.x) * kDegreesToRadians + pm;
            p.y = CGeoInfo::UnitToDegree(unit, p.y) * kDegreesToRadians;
        } else {
            p.x = p.x * factor * kDegreesToRadians + pm;
            p.y = p.y * factor * kDegreesToRadians;
        }
        if (std::fabs(p.y) > kGeodeticPoleLimit) {
            p.x = p.y = HUGE_VAL;
            result = 0;
        }
    }
    return result;
}

int TransformerGeodetic::FromGeodetic(tagOV_POINT3DD* points, int n) const
{
    const int unit = Projection()->GetUnit();
    const double pm = PrimeMeridianRadians();
    for (int i = 0; i < n; ++i) {
        tagOV_POINT3DD& p = points[i];
        if (p.x == HUGE_VAL || p.y == HUGE_VAL) {
            p.x = p.y = HUGE_VAL;
            continue;
        }
        if (unit == 9101) {
            p.x -= pm;
        } else {
            // The prime meridian is in radians, so it comes off before the unit conversion: with
            // one at 2.5°, a point at 10° is handed on as 7.5°.
            p.x = CGeoInfo::DegreeToUnit(unit, (p.x - pm) * kRadiansToDegrees);
            p.y = CGeoInfo::DegreeToUnit(unit, p.y * kRadiansToDegrees);
        }
    }
    return 1;
}

TransformerProjected::TransformerProjected(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
    : Transformer(geoInfo, manager)
{
    const double inverseFlattening = Projection()->GetSpheroid()->GetInvFlattening();
    // An inverse flattening of 0 stands for a sphere and keeps the defaults, e = 0 and oneEs = 1.
    // A value of 298.257 gives f = 0.0033528 and m_es = 0.0066944. The shape is read just here, so
    // a change of flattening needs a new transformer.
    if (inverseFlattening != 0.0) {
        const double f = 1.0 / inverseFlattening;
        m_e = std::sqrt(2.0 * f - f * f);
        m_es = m_e * m_e;
        m_oneEs = 1.0 - m_es;
        m_rOneEs = 1.0 / m_oneEs;
    }
}

TransformerProjected::CallValues TransformerProjected::ReadCallValues() const
{
    CGeoProjection* projection = Projection();
    CallValues v;
    v.a = m_fixedSemiMajor > 0.0 ? m_fixedSemiMajor : projection->GetSpheroid()->GetSemiMajor(9001);
    v.metresPerUnit = fnc_UOM::GetUnitPerMeter(projection->GetUnit());
    v.primeMeridian = PrimeMeridianRadians();
    v.tag = projection->GetTag();
    return v;
}

Transformer* CreateProjectedTransformer(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
{
    const ProjectedTransformerFactory factory = ProjectionKindTable::Factory(geoInfo->GetGeoProjection()->GetType());
    return factory ? factory(geoInfo, manager) : nullptr;
}
