/*
 * Wraps the plain single and double precision complex records in classes that add zero
 * initialisation, comparison and magnitude. Equality looks at the two parts, while greater,
 * smaller and Abs share one private sum of squares, so that only Abs pays for a square root.
 */
#pragma once
// Complex pixel values of the CFLOAT and CDOUBLE pixel types. Ordering compares squared
// magnitudes, so two values of equal magnitude are neither greater nor smaller.

#include <cmath>

#include "core/GeometryRecords.h"

class COV_ComplexFloat : public tag_RE_COMPLEX_FLOAT {
public:
    COV_ComplexFloat() : tag_RE_COMPLEX_FLOAT{0.0f, 0.0f} {}
    COV_ComplexFloat(const tag_RE_COMPLEX_FLOAT& c) : tag_RE_COMPLEX_FLOAT(c) {}

    COV_ComplexFloat& operator=(const tag_RE_COMPLEX_FLOAT& c)
    {
        re = c.re;
        im = c.im;
        return *this;
    }

    // Exact comparison of both parts: -0 equals 0, and a NaN part makes a value unequal even to
    // itself.
    bool operator==(const tag_RE_COMPLEX_FLOAT& c) const { return re == c.re && im == c.im; }
    bool operator!=(const tag_RE_COMPLEX_FLOAT& c) const { return !(*this == c); }
    // 3+4i against 5+0i gives 25 on both sides, so neither > nor < holds although == is false;
    // equality cannot be derived from the ordering.
    bool operator>(const tag_RE_COMPLEX_FLOAT& c) const { return Norm() > c.re * c.re + c.im * c.im; }
    bool operator<(const tag_RE_COMPLEX_FLOAT& c) const { return Norm() < c.re * c.re + c.im * c.im; }

    float Abs() const { return std::sqrt(Norm()); }

private:
    float Norm() const { return re * re + im * im; }
};

class COV_ComplexDouble : public tag_RE_COMPLEX_DOUBLE {
public:
    COV_ComplexDouble() : tag_RE_COMPLEX_DOUBLE{0.0, 0.0} {}
    COV_ComplexDouble(const tag_RE_COMPLEX_DOUBLE& c) : tag_RE_COMPLEX_DOUBLE(c) {}

    COV_ComplexDouble& operator=(const tag_RE_COMPLEX_DOUBLE& c)
    {
        re = c.re;
        im = c.im;
        return *this;
    }

    bool operator==(const tag_RE_COMPLEX_DOUBLE& c) const { return re == c.re && im == c.im; }
    bool operator!=(const tag_RE_COMPLEX_DOUBLE& c) const { return !(*this == c); }
    bool operator>(const tag_RE_COMPLEX_DOUBLE& c) const { return Norm() > c.re * c.re + c.im * c.im; }
    bool operator<(const tag_RE_COMPLEX_DOUBLE& c) const { return Norm() < c.re * c.re + c.im * c.im; }

    double Abs() const { return std::sqrt(Norm()); }

private:
    double Norm() const { return re * re + im * im; }
};

// Stops the build if a new field or virtual function makes a class larger than its record.
static_assert(sizeof(COV_ComplexFloat) == sizeof(tag_RE_COMPLEX_FLOAT));
static_assert(sizeof(COV_ComplexDouble) == sizeof(tag_RE_COMPLEX_DOUBLE));
