#pragma once
// Plane mappings fitted to point pairs: a bilinear mapping of four points and the projective
// mapping of four corners onto four corners (both solved with pivoting on coordinates brought
// to a unit scale), and a piecewise-affine mapping of a polygon onto another over a fan of
// triangles around each polygon's outline centre (Cramer's rule on each triangle).
// Only x and y of the points take part; z is never used for the mapping.

#include <memory>

#include "core/GeometryRecords.h"
#include "core/Point.h"
#include "core/PolygonD.h"

namespace fncMath {

class C1DPolynom {
public:
    C1DPolynom();

    // 1 after fitting; -1 when the source points admit no fit (singular within rounding, at
    // any offset and size), in which case the factors stay and the constant terms become the
    // translation between the midpoints of points 0 and 3.
    int SetParam(const tagOV_POINT3DD* source, const tagOV_POINT3DD* destination);
    // 0 unless both polygons hold exactly four points; else as above.
    int SetParam(const COV_PolygonD* source, const COV_PolygonD* destination);

    void GetValue(const tagOV_POINT3DD* in, tagOV_POINT3DD* out) const
    {
        const double x = in->x - m_origin.x;
        const double y = in->y - m_origin.y;
        const double xy = x * y;
        out->x = m_c0.x + m_cx.x * x + m_cy.x * y + m_cxy.x * xy;
        out->y = m_c0.y + m_cx.y * x + m_cy.y * y + m_cxy.y * xy;
    }
    // Maps count points and sets z to 0; `in` and `out` may be the same array.
    void GetValues(int count, const tagOV_POINT3DD* in, tagOV_POINT3DD* out) const;
    // Replaces the destination's points with the mapped source points (z 0).
    void GetValues(const COV_PolygonD* source, COV_PolygonD* destination) const;

private:
    int m_count;
    // Coefficient pairs: .x for the x result, .y for the y result, of the polynomial in the
    // point's offset from m_origin. A fit puts the origin at the source points' centroid, so
    // that figures far from (0, 0) lose no digits; a new object and a singular fit use (0, 0).
    CPare m_c0;
    CPare m_cx;
    CPare m_cy;
    CPare m_cxy;
    CPare m_origin;
};

class Projective2DTransform {
public:
    Projective2DTransform();

    // 1 after fitting; 0 when the system is singular, with the coefficients unchanged.
    int SetCorners(const tagOV_POINT3DD* source, const tagOV_POINT3DD* destination);

    void GetValue(const tagOV_POINT3DD* in, tagOV_POINT3DD* out) const
    {
        const double* g = m_local;
        const double x = in->x - m_srcOrigin.x;
        const double y = in->y - m_srcOrigin.y;
        const double w = g[6] * x + g[7] * y + g[8];
        out->x = m_dstOrigin.x + (g[0] * x + g[1] * y + g[2]) / w;
        out->y = m_dstOrigin.y + (g[3] * x + g[4] * y + g[5]) / w;
    }
    // x and y only; z untouched.
    void GetValues(int count, const tagOV_POINT3DD* in, tagOV_POINT3DD* out) const
    {
        for (int i = 0; i < count; ++i)
            GetValue(in + i, out + i);
    }

    // h0..h8 of x' = (h0·x + h1·y + h2) / w, y' = (h3·x + h4·y + h5) / w,
    // w = h6·x + h7·y + h8, scaled so that w is 1 at the fourth source corner.
    const double* GetCoefficients() const { return m_h; }

private:
    double m_h[9];
    // The same mapping written about the source and destination corners' centroids, which
    // GetValue uses: about (0, 0) a figure far from the origin would lose its digits to the
    // offset. All 0 in a new object, like h0..h8.
    double m_local[9];
    CPare m_srcOrigin;
    CPare m_dstOrigin;
};

class AffineTransform {
public:
    AffineTransform();
    ~AffineTransform();
    AffineTransform(const AffineTransform&) = delete;
    AffineTransform& operator=(const AffineTransform&) = delete;

    // 0 when n is below 3; else fits every sector and returns 1.
    int SetCorners(int n, const tagOV_POINT3DD* source, const tagOV_POINT3DD* destination);
    // The search for a point's sector starts at the sector that ends at corner k.
    void SetTopCorner(int k);
    // Writes x and y of the out point; nothing while no corners are set.
    void GetValue(const tagOV_POINT3DD* in, tagOV_POINT3DD* out) const;
    void GetValues(int count, const tagOV_POINT3DD* in, tagOV_POINT3DD* out) const;
    void ClearMemory();

    const tagOV_POINT3DD& GetSourceCenter() const { return m_srcCenter; }
    const tagOV_POINT3DD& GetDestinationCenter() const { return m_dstCenter; }

private:
    std::unique_ptr<CPare[]> m_rayA;
    std::unique_ptr<CPare[]> m_rayB;
    std::unique_ptr<int[]> m_sign;
    int m_topCorner;
    int m_startSector;
    tagOV_POINT3DD m_srcCenter;
    tagOV_POINT3DD m_dstCenter;
    std::unique_ptr<tagOV_POINT3DD[]> m_src;
    std::unique_ptr<tagOV_POINT3DD[]> m_dst;
    int m_count;
    std::unique_ptr<CPare[]> m_c0;
    std::unique_ptr<CPare[]> m_cx;
    std::unique_ptr<CPare[]> m_cy;
};

}  // namespace fncMath
