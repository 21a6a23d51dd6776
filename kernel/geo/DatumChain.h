#pragma once
// The datum chain of a transformer manager: it moves geodetic points from the source datum and
// spheroid to the destination's through earth-centred coordinates and WGS 84, and it owns the
// geocentric converters that the geocentric transformers of either end run.
//
// A point that a converter cannot take (a latitude more than 0.1 % beyond a pole, the earth's
// centre) becomes (HUGE_VAL, HUGE_VAL, HUGE_VAL) and the call answers 0; every other point is
// converted as usual, and later steps leave a marked point as it is.

#include "core/GeometryRecords.h"

class CGeoInfo;

// Geodetic (longitude, latitude in radians, ellipsoidal height in metres) to earth-centred X,
// Y, Z in metres.
class CGeodeticToGeocentric {
public:
    CGeodeticToGeocentric(double a, double e2);
    int Convert(tagOV_POINT3DD* points, int n) const;

private:
    double m_a;
    double m_givenEs;
    double m_es;
};

// Earth-centred X, Y, Z in metres to geodetic, by Bowring's method in Toms' form.
class CGeocentricToGeodetic {
public:
    CGeocentricToGeodetic(double a, double e2);
    int Convert(tagOV_POINT3DD* points, int n) const;

private:
    double m_a;
    double m_es;
    double m_eps;   // second eccentricity squared
    double m_b;
};

// The shift between a georeference's datum and WGS 84, on earth-centred metres. The datum's
// method and parameters are read at every call.
class CDatumShift {
public:
    explicit CDatumShift(CGeoInfo* geoInfo)
        : m_geoInfo(geoInfo)
    {
    }
    void ToWGS84(tagOV_POINT3DD* points, int n) const;
    // The transposed rotation: the usual approximation of the inverse for small rotations.
    void FromWGS84(tagOV_POINT3DD* points, int n) const;

private:
    CGeoInfo* m_geoInfo;
};

class CDatumChain {
public:
    CDatumChain(CGeoInfo* source, CGeoInfo* destination);
    ~CDatumChain();
    CDatumChain(const CDatumChain&) = delete;
    CDatumChain& operator=(const CDatumChain&) = delete;

    // Same method, same spheroid, and the same parameters that the method uses; names are not
    // compared.
    static bool IsSameDatum(CGeoInfo* source, CGeoInfo* destination);

    // From source geodetic to destination geodetic; nothing when the datums are the same. 0 when
    // a point could not be converted (that point holds HUGE_VAL).
    int Run(tagOV_POINT3DD* points, int n) const;

    // The converters that the geocentric transformers run: on the destination spheroid when the
    // destination is geocentric, on the source spheroid when the source is; else null.
    const CGeodeticToGeocentric* DestinationToGeocentric() const { return m_destinationToGeocentric; }
    const CGeocentricToGeodetic* SourceFromGeocentric() const { return m_sourceFromGeocentric; }

private:
    double m_sourceA = 0.0;
    double m_sourceEs = 0.0;
    double m_destinationA = 0.0;
    double m_destinationEs = 0.0;
    CGeodeticToGeocentric* m_sourceToGeocentric = nullptr;
    CGeocentricToGeodetic* m_destinationFromGeocentric = nullptr;
    CDatumShift* m_toWGS84 = nullptr;
    CDatumShift* m_fromWGS84 = nullptr;
    CGeodeticToGeocentric* m_destinationToGeocentric = nullptr;
    CGeocentricToGeodetic* m_sourceFromGeocentric = nullptr;
};
