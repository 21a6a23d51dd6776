/*
 * Converts batches of points in place from one datum to another. Run takes them to earth-centred
 * metres on the source spheroid, shifts them to WGS 84, shifts them on to the destination datum
 * and turns them back into longitude, latitude and height. The constructor decides whether these
 * steps exist at all, and without them Run leaves the points alone. A failure travels inside the
 * point itself as HUGE_VAL, so each step tests for it before calculating.
 */
#include "geo/AngleConstants.h"
#include "geo/DatumChain.h"

#include <cmath>
#include <new>

#include "geo/GeoInfo.h"
#include "geo/ProjectionMath.h"

namespace {

using ov::kPi;
using ov::kHalfPi;
// 1.001 times a right angle: latitudes up to this far beyond a pole are taken as the pole.
constexpr double kPoleLimit = 1.5723671231216914;
// Divides the two height formulas in CGeocentricToGeodetic::Convert: dividing by the cosine loses
// precision as it nears 0 at the poles, so below this value the sine is the divisor.
constexpr double kCos67p5 = 0.3826834323650898;
// Toms' factor for the first estimate of the latitude.
constexpr double kTomsFactor = 1.0026;

// A point that an earlier step could not convert.
bool IsMarked(const tagOV_POINT3DD& p)
{
    // One such coordinate is enough; the converters then mark all three, so that later steps see a
    // uniform point.
    return p.x == HUGE_VAL || p.y == HUGE_VAL || p.z == HUGE_VAL;
}

void Mark(tagOV_POINT3DD& p)
{
    p.x = p.y = p.z = HUGE_VAL;
}

struct SpheroidValues {
    double a = 0.0;
    double es = 0.0;
};

// The semi-major axis in metres and e2 of a georeference's spheroid; a sphere has e2 = 0.
SpheroidValues ReadSpheroid(CGeoInfo* geoInfo)
{
    CSpheroid* spheroid = geoInfo->GetGeoProjection()->GetSpheroid();
    SpheroidValues v;
    v.a = spheroid->GetSemiMajor(9001);
    const double inverseFlattening = spheroid->GetInvFlattening();
    // An inverse flattening of 0 stands for a sphere, and testing it first avoids the division by
    // zero. For 298.257223563, f is about 0.0033528 and es about 0.0066944.
    if (inverseFlattening != 0.0) {
        const double f = 1.0 / inverseFlattening;
        const double e = std::sqrt(2.0 * f - f * f);
        v.es = e * e;
    }
    return v;
}

}  // namespace

CGeodeticToGeocentric::CGeodeticToGeocentric(double a, double e2)
    : m_a(a)
    , m_givenEs(e2)
    , m_es(0.0)
{
    if (e2 != 0.0) {
        const double b = a * std::sqrt(1.0 - e2);
        m_es = (a * a - b * b) / (a * a);
    }
}

int CGeodeticToGeocentric::Convert(tagOV_POINT3DD* points, int n) const
{
    int result = 1;
    for (int i = 0; i < n; ++i) {
        tagOV_POINT3DD& p = points[i];
        if (IsMarked(p)) {
            Mark(p);
            result = 0;
            continue;
        }
        double phi = p.y;
        // A latitude slightly past a pole is pulled back to it, a larger one marks the point:
        // 90.05 degrees becomes 90, while 90.1 degrees fails, the limit being 90.09.
        if (phi < -kHalfPi) {
            if (phi > -kPoleLimit) {
                phi = -kHalfPi;
            } else {
                Mark(p);
                result = 0;
                continue;
            }
        } else if (phi > kHalfPi) {
            if (phi < kPoleLimit) {
                phi = kHalfPi;
            } else {
                Mark(p);
                result = 0;
                continue;
            }
        }
        double lambda = p.x;
        // 3.14159265359 is pi rounded up, just above kPi. Without this test it would lose a full
        // turn, y would turn slightly negative and the point would come back at -180 degrees
        // instead of 180. Other longitudes above pi do lose one turn, so 190 degrees becomes -170.
        if (std::fabs(lambda - 3.14159265359) <= 1e-11)
            lambda = kPi;
        else if (lambda > kPi)
            lambda -= 2.0 * kPi;
        const double sinPhi = std::sin(phi);
        const double cosPhi = std::cos(phi);
        // The radius of curvature in the prime vertical: the semi-major axis at the equator,
        // growing towards the poles. For z it is scaled by 1 - e2, so that at a pole with height 0
        // z equals the semi-minor axis.
        const double rn = m_a / std::sqrt(1.0 - m_es * sinPhi * sinPhi);
        const double h = p.z;
        p.x = (rn + h) * cosPhi * std::cos(lambda);
        p.y = (rn + h) * cosPhi * std::sin(lambda);
        p.z = (rn * (1.0 - m_es) + h) * sinPhi;
    }
    return result;
}

CGeocentricToGeodetic::CGeocentricToGeodetic(double a, double e2)
    : m_a(a)
    , m_es(0.0)
    , m_eps(0.0)
    , m_b(a)
{
    // For a sphere m_b stays equal to m_a and both eccentricities stay 0, which makes the
    // correction terms in Convert vanish.
    if (e2 != 0.0) {
        m_b = a * std::sqrt(1.0 - e2);
        m_es = (a * a - m_b * m_b) / (a * a);
        m_eps = (a * a - m_b * m_b) / (m_b * m_b);
    }
}

int CGeocentricToGeodetic::Convert(tagOV_POINT3DD* points, int n) const
{
    int result = 1;
    for (int i = 0; i < n; ++i) {
        tagOV_POINT3DD& p = points[i];
        if (IsMarked(p)) {
            Mark(p);
            result = 0;
            continue;
        }
        const double x = p.x;
        const double y = p.y;
        const double z = p.z;
        bool atPole = false;
        double lambda = 0.0;
        double phi = 0.0;
        // Only a point on the earth's axis reaches the last branch. It has no longitude of its own
        // and keeps 0, and its latitude comes from the sign of z; atPole later protects that
        // latitude from being recalculated as a quotient with a zero cosine.
        if (x != 0.0) {
            lambda = std::atan2(y, x);
        } else if (y > 0.0) {
            lambda = kHalfPi;
        } else if (y < 0.0) {
            lambda = -kHalfPi;
        } else {
            atPole = true;
            if (z > 0.0) {
                phi = kHalfPi;
            } else if (z < 0.0) {
                phi = -kHalfPi;
            } else {
                // The earth's centre has no latitude.
                Mark(p);
                result = 0;
                continue;
            }
        }
        const double w = std::sqrt(x * x + y * y);
        // First estimate of the parametric latitude, as a sine and cosine built from the scaled z
        // and the distance w from the axis. Working with sides of a triangle avoids trigonometric
        // calls.
        const double t0 = z * kTomsFactor;
        const double s0 = std::sqrt(t0 * t0 + w * w);
        const double sinB0 = t0 / s0;
        const double cosB0 = w / s0;
        const double t1 = z + m_b * m_eps * sinB0 * sinB0 * sinB0;
        const double sum = w - m_a * m_es * cosB0 * cosB0 * cosB0;
        const double s1 = std::sqrt(t1 * t1 + sum * sum);
        // Toms' single step leaves up to 5 mm in position and height; a second Bowring step
        // from the parametric latitude of that estimate takes it far below a micrometre.
        const double tb = m_b * (t1 / s1);
        const double ta = m_a * (sum / s1);
        const double r = std::sqrt(tb * tb + ta * ta);
        const double sinB1 = tb / r;
        const double cosB1 = ta / r;
        const double t2 = z + m_b * m_eps * sinB1 * sinB1 * sinB1;
        const double sum2 = w - m_a * m_es * cosB1 * cosB1 * cosB1;
        const double s2 = std::sqrt(t2 * t2 + sum2 * sum2);
        const double sinPhi1 = t2 / s2;
        const double cosPhi1 = sum2 / s2;
        const double rn = m_a / std::sqrt(1.0 - m_es * sinPhi1 * sinPhi1);
        double h = 0.0;
        // Up to 67.5 degrees of latitude the height follows from the distance to the axis, beyond
        // that from z. At a pole w is 0 and the last form gives |z| minus the semi-minor axis.
        if (cosPhi1 >= kCos67p5)
            h = w / cosPhi1 - rn;
        else if (cosPhi1 <= -kCos67p5)
            h = w / -cosPhi1 - rn;
        else
            h = z / sinPhi1 + rn * (m_es - 1.0);
        if (!atPole)
            phi = std::atan(sinPhi1 / cosPhi1);
        p.x = NormalizeLongitude(lambda);
        p.y = phi;
        p.z = h;
    }
    return result;
}

void CDatumShift::ToWGS84(tagOV_POINT3DD* points, int n) const
{
    CDatum* datum = m_geoInfo->GetGeoProjection()->GetDatum();
    const int method = datum->GetMethod();
    // Methods other than these two have no shift to apply, and the points stay as they are.
    if (method != 0 && method != 1)
        return;
    const double dx = datum->GetParam(0);
    const double dy = datum->GetParam(1);
    const double dz = datum->GetParam(2);
    const double rx = datum->GetParam(3);
    const double ry = datum->GetParam(4);
    const double rz = datum->GetParam(5);
    // The scale is a whole factor, not a correction in parts per million: 1 changes nothing, and
    // 1.000001 moves a coordinate of 6378137 m by about 6.4 m. The rotations multiply metres
    // directly and so have to be small angles in radians.
    const double s = datum->GetParam(6);
    for (int i = 0; i < n; ++i) {
        tagOV_POINT3DD& p = points[i];
        // Marked points must not reach the rotation: there infinities of opposite sign could
        // cancel to NaN, which IsMarked would no longer recognise.
        if (IsMarked(p))
            continue;
        if (method == 0) {
            p.x += dx;
            p.y += dy;
            p.z += dz;
        } else {
            // The old values are kept because each new coordinate depends on all three of them.
            const double x = p.x;
            const double y = p.y;
            const double z = p.z;
            p.x = s * (x - rz * y + ry * z) + dx;
            p.y = s * (rz * x + y - rx * z) + dy;
            p.z = s * (-ry * x + rx * y + z) + dz;
        }
    }
}

void CDatumShift::FromWGS84(tagOV_POINT3DD* points, int n) const
{
    CDatum* datum = m_geoInfo->GetGeoProjection()->GetDatum();
    const int method = datum->GetMethod();
    if (method != 0 && method != 1)
        return;
    const double dx = datum->GetParam(0);
    const double dy = datum->GetParam(1);
    const double dz = datum->GetParam(2);
    const double rx = datum->GetParam(3);
    const double ry = datum->GetParam(4);
    const double rz = datum->GetParam(5);
    const double s = datum->GetParam(6);
    for (int i = 0; i < n; ++i) {
        tagOV_POINT3DD& p = points[i];
        if (IsMarked(p))
            continue;
        if (method == 0) {
            p.x -= dx;
            p.y -= dy;
            p.z -= dz;
        } else {
            const double x = p.x;
            const double y = p.y;
            const double z = p.z;
            // The rotation terms carry the opposite signs to those in ToWGS84, so a change of sign
            // convention has to be made in both methods together.
            p.x = (x + rz * y - ry * z) / s - dx;
            p.y = (-rz * x + y + rx * z) / s - dy;
            p.z = (ry * x - rx * y + z) / s - dz;
        }
    }
}

namespace {

// A datum without a shift (method 2) on WGS 84's spheroid is WGS 84 itself, with nothing to shift;
// on any other spheroid its shift to WGS 84 is simply not known.
bool HasUnknownShift(CGeoInfo* geo, const SpheroidValues& spheroid)
{
    const int method = geo->GetGeoProjection()->GetDatum()->GetMethod();
    if (method == 0 || method == 1)
        return false;
    constexpr double kWgs84A = 6378137.0;
    constexpr double kWgs84Es = 0.0066943799901413165;
    // The axis must match exactly, but e2 has a tolerance. It is wide enough for GRS 80, whose e2
    // differs by about 3.3e-11, so a datum without a shift on that spheroid also counts as WGS 84.
    return !(spheroid.a == kWgs84A && std::fabs(spheroid.es - kWgs84Es) <= 5e-11);
}

}  // namespace

CDatumChain::CDatumChain(CGeoInfo* source, CGeoInfo* destination)
{
    const SpheroidValues s = ReadSpheroid(source);
    const SpheroidValues d = ReadSpheroid(destination);
    m_sourceA = s.a;
    m_sourceEs = s.es;
    m_destinationA = d.a;
    m_destinationEs = d.es;
    // The converters for geocentric ends are made before the early returns below, because such an
    // end needs them even when both datums are the same.
    if (source->GetGeoProjection()->GetModelType() == 3)
        m_sourceFromGeocentric = new (std::nothrow) CGeocentricToGeodetic(s.a, s.es);
    if (destination->GetGeoProjection()->GetModelType() == 3)
        m_destinationToGeocentric = new (std::nothrow) CGeodeticToGeocentric(d.a, d.es);
    if (IsSameDatum(source, destination))
        return;
    // A datum whose shift to WGS 84 is not known keeps latitude and longitude as they are: a bare
    // change of spheroid would move points by hundreds of metres with nothing to say it is right.
    if (HasUnknownShift(source, s) || HasUnknownShift(destination, d))
        return;
    // Converters copy the axis and e2 now, whereas each CDatumShift keeps its CGeoInfo pointer and
    // reads the datum on every run. Both georeferences must therefore outlive the chain, and a
    // spheroid changed later is not picked up.
    m_sourceToGeocentric = new (std::nothrow) CGeodeticToGeocentric(s.a, s.es);
    m_destinationFromGeocentric = new (std::nothrow) CGeocentricToGeodetic(d.a, d.es);
    m_fromWGS84 = new (std::nothrow) CDatumShift(destination);
    m_toWGS84 = new (std::nothrow) CDatumShift(source);
}

CDatumChain::~CDatumChain()
{
    // Pointers handed out by DestinationToGeocentric and SourceFromGeocentric end here too, so
    // their users must not outlive the chain.
    delete m_sourceToGeocentric;
    delete m_destinationFromGeocentric;
    delete m_toWGS84;
    delete m_fromWGS84;
    delete m_destinationToGeocentric;
    delete m_sourceFromGeocentric;
}

bool CDatumChain::IsSameDatum(CGeoInfo* source, CGeoInfo* destination)
{
    CDatum* sd = source->GetGeoProjection()->GetDatum();
    CDatum* dd = destination->GetGeoProjection()->GetDatum();
    const int method = sd->GetMethod();
    if (method != dd->GetMethod())
        return false;
    const SpheroidValues s = ReadSpheroid(source);
    const SpheroidValues d = ReadSpheroid(destination);
    if (s.a != d.a)
        return false;
    // A difference that is not a number does not make the spheroids differ.
    if (std::fabs(d.es - s.es) > 5e-11)
        return false;
    // Method 0 compares the three translations, method 1 all seven parameters, and other methods
    // none. The comparison is exact, so parameters differing in the last bit make different
    // datums.
    const int checked = method == 0 ? 3 : method == 1 ? 7 : 0;
    for (int i = 0; i < checked; ++i) {
        if (sd->GetParam(i) != dd->GetParam(i))
            return false;
    }
    return true;
}

int CDatumChain::Run(tagOV_POINT3DD* points, int n) const
{
    if (m_sourceToGeocentric == nullptr && m_destinationFromGeocentric == nullptr)
        return 1;
    // A chain whose steps could not all be made converts nothing and says so.
    if (!m_sourceToGeocentric || !m_destinationFromGeocentric || !m_toWGS84 || !m_fromWGS84)
        return 0;
    int result = m_sourceToGeocentric->Convert(points, n);
    m_toWGS84->ToWGS84(points, n);
    m_fromWGS84->FromWGS84(points, n);
    // The second conversion runs whatever the first one answered, so the good points of a batch
    // are finished even when others failed; a single failure in either step makes the result 0.
    result &= m_destinationFromGeocentric->Convert(points, n);
    return result;
}
