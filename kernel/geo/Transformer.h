#pragma once
// Transformers convert the points of one georeference between its own coordinate system and
// geodetic longitude and latitude in radians on its own spheroid. There is one class per model
// type: geodetic (an angular unit), geocentric (earth-centred metres, with the transformer
// manager) and projected, which has one class per projection kind.
//
// Every projected kind runs the same frame around its formulas (ProjectedFrame below): metres
// from the projection's unit, the false origin, division by the semi-major axis, the central and
// prime meridians, the pole clamp and the geocentric-latitude tag. A kind gives only the
// per-point formulas, Forward and Inverse, in units of the semi-major axis.
//
// A point that a kind cannot settle gets HUGE_VAL in both outputs; the frame passes such a point
// through every later stage unchanged, so a failed point never turns into a plausible one.
// Transformers keep nothing that changes while they transform: one transformer may serve
// several threads at once while its georeference stays unchanged.

#include <cmath>

#include "core/GeometryRecords.h"
#include "geo/GeoInfo.h"
#include "geo/ProjectionMath.h"
#include "geo/UnitsOfMeasure.h"

class CGeoTransformerManager;

class Transformer {
public:
    Transformer(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : m_geoInfo(geoInfo)
        , m_manager(manager)
    {
    }
    Transformer(const Transformer&) = delete;
    Transformer& operator=(const Transformer&) = delete;

    // From the georeference's system to geodetic radians; 1 on success.
    virtual int ToGeodetic(tagOV_POINT3DD* points, int n) const = 0;
    // From geodetic radians to the georeference's system; 1 on success.
    virtual int FromGeodetic(tagOV_POINT3DD* points, int n) const = 0;
    virtual ~Transformer() = default;

    CGeoInfo* GetGeoInfo() const { return m_geoInfo; }
    CGeoTransformerManager* GetManager() const { return m_manager; }

protected:
    // The projection is read through the georeference at every call.
    CGeoProjection* Projection() const { return m_geoInfo->GetGeoProjection(); }
    // The prime meridian's Greenwich longitude in radians.
    double PrimeMeridianRadians() const;

    CGeoInfo* m_geoInfo;
    CGeoTransformerManager* m_manager;
};

// Model type 1: longitude and latitude in the projection's angular unit, counted from its prime
// meridian. Longitudes are not normalised; z is not touched.
class TransformerGeodetic : public Transformer {
public:
    using Transformer::Transformer;
    int ToGeodetic(tagOV_POINT3DD* points, int n) const override;
    int FromGeodetic(tagOV_POINT3DD* points, int n) const override;
};

// Model type 2: the base of every projection kind.
class TransformerProjected : public Transformer {
public:
    TransformerProjected(CGeoInfo* geoInfo, CGeoTransformerManager* manager);

protected:
    // What the frame reads of the georeference once per call.
    struct CallValues {
        double a;            // semi-major axis, metres
        double metresPerUnit;
        double primeMeridian;   // radians
        int tag;
    };
    CallValues ReadCallValues() const;

    // From the projection's spheroid at construction. Spherical-only kinds set m_es to 0 and keep
    // the other three for the frame's geocentric-latitude tag.
    double m_e = 0.0;
    double m_es = 0.0;
    double m_oneEs = 1.0;
    double m_rOneEs = 1.0;
    const double m_poleTolerance = 1e-12;
    const double m_tolerance = 1e-10;

    // The frame's inputs, set by each kind's constructor: false easting and northing in metres
    // and the central meridian in radians.
    double m_falseEasting = 0.0;
    double m_falseNorthing = 0.0;
    double m_centralMeridian = 0.0;

    // Departures of single kinds from the frame; the defaults are the common frame.
    // A kind without a false origin clears this: offsets are taken from (0, 0).
    bool m_hasFalseOrigin = true;
    // A kind tied to one semi-major axis (metres) sets it; 0 reads the spheroid's.
    double m_fixedSemiMajor = 0.0;
    // How near a pole a latitude snaps to it, and within which the tag leaves it alone; a kind
    // whose iteration needs a wider band sets it.
    double m_poleSnap = 1e-12;
};

// A kind whose inverse works on the offsets from the false origin in metres, with the semi-major
// axis given, instead of in units of a (its tolerances are in metres).
template <class Kind>
concept InverseInMetres = requires(const Kind& kind, double& out) {
    kind.InverseMetres(0.0, 0.0, 1.0, out, out);
};

// The frame around a kind's per-point formulas. Kind provides
//   void Forward(double lambda, double phi, double& x, double& y) const;  // x, y in units of a
//   void Inverse(double x, double y, double& lambda, double& phi) const;  // lambda from lambda0
// or, in place of Inverse,
//   void InverseMetres(double x, double y, double a, double& lambda, double& phi) const;
// and its constructor sets the frame's inputs. Either inverse gives lambda from the central
// meridian: the frame adds the central meridian once.
template <class Kind>
class ProjectedFrame : public TransformerProjected {
public:
    using TransformerProjected::TransformerProjected;

    int ToGeodetic(tagOV_POINT3DD* points, int n) const override
    {
        const CallValues v = ReadCallValues();
        const double fe = m_hasFalseOrigin ? m_falseEasting : 0.0;
        const double fn = m_hasFalseOrigin ? m_falseNorthing : 0.0;
        const Kind& kind = static_cast<const Kind&>(*this);
        for (int i = 0; i < n; ++i) {
            tagOV_POINT3DD& p = points[i];
            if (p.x == HUGE_VAL || p.y == HUGE_VAL) {
                p.x = p.y = HUGE_VAL;
                continue;
            }
            double lambda = 0.0;
            double phi = 0.0;
            if constexpr (InverseInMetres<Kind>) {
                kind.InverseMetres(p.x * v.metresPerUnit - fe, p.y * v.metresPerUnit - fn, v.a, lambda, phi);
            } else {
                const double xs = (p.x * v.metresPerUnit - fe) / v.a;
                const double ys = (p.y * v.metresPerUnit - fn) / v.a;
                kind.Inverse(xs, ys, lambda, phi);
            }
            if (lambda == HUGE_VAL || phi == HUGE_VAL) {
                p.x = p.y = HUGE_VAL;
                continue;
            }
            lambda = NormalizeLongitude(lambda + m_centralMeridian + v.primeMeridian);
            if (v.tag != 0 && std::fabs(std::fabs(phi) - M_PI_2) > m_poleSnap)
                phi = std::atan(std::tan(phi) * m_oneEs);
            p.x = lambda;
            p.y = phi;
        }
        return 1;
    }

    int FromGeodetic(tagOV_POINT3DD* points, int n) const override
    {
        const CallValues v = ReadCallValues();
        const double fe = m_hasFalseOrigin ? m_falseEasting : 0.0;
        const double fn = m_hasFalseOrigin ? m_falseNorthing : 0.0;
        const Kind& kind = static_cast<const Kind&>(*this);
        for (int i = 0; i < n; ++i) {
            tagOV_POINT3DD& p = points[i];
            if (p.x == HUGE_VAL || p.y == HUGE_VAL) {
                p.x = p.y = HUGE_VAL;
                continue;
            }
            double phi = p.y;
            if (std::fabs(std::fabs(phi) - M_PI_2) <= m_poleSnap)
                phi = phi >= 0.0 ? M_PI_2 : -M_PI_2;
            else if (v.tag != 0)
                phi = std::atan(std::tan(phi) * m_rOneEs);
            const double lambda = NormalizeLongitude(p.x - v.primeMeridian - m_centralMeridian);
            double x = 0.0;
            double y = 0.0;
            kind.Forward(lambda, phi, x, y);
            if (x == HUGE_VAL || y == HUGE_VAL) {
                p.x = p.y = HUGE_VAL;
                continue;
            }
            p.x = FromMetres(v.a * x + fe, v.metresPerUnit);
            p.y = FromMetres(v.a * y + fn, v.metresPerUnit);
        }
        return 1;
    }

private:
    // As CGeoInfo::MeterToUnit: a unit without a length passes the value unchanged.
    static double FromMetres(double metres, double metresPerUnit)
    {
        return metresPerUnit == 0.0 ? metres : metres / metresPerUnit;
    }
};

// The transformer of the projection's kind (ProjectionKindTable); null for a kind outside 0 to
// 90, a kind whose family is not built, or a record that the kind refuses.
Transformer* CreateProjectedTransformer(CGeoInfo* geoInfo, CGeoTransformerManager* manager);
