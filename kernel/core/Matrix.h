#pragma once
// A dense matrix of doubles, row after row: element (row, column) at column + row x width.
// Size mismatches are reported by a 0 result or an empty matrix, never by an exception.

#include <cstddef>
#include <cstdint>

namespace fncMath {

class CMatrix {
public:
    CMatrix();
    // Sized and filled from `values` (rows x columns of them), or zero when values is null.
    CMatrix(unsigned rows, unsigned columns, const double* values);
    CMatrix(const CMatrix& other);
    ~CMatrix();

    CMatrix& operator=(const CMatrix& other);

    // Releases the old elements and allocates rows x columns, copied from values or zero.
    void SetElements(unsigned rows, unsigned columns, const double* values);
    void SetSize(unsigned rows, unsigned columns) { SetElements(rows, columns, nullptr); }
    // Copies count values into the existing elements; nothing when values is null.
    void SetElements(const double* values);

    // Element access without bounds checks.
    void SetElement(unsigned row, unsigned column, double value) { m_elements[column + row * m_width] = value; }
    double& GetElement(unsigned row, unsigned column) { return m_elements[column + row * m_width]; }
    const double& GetElement(unsigned row, unsigned column) const { return m_elements[column + row * m_width]; }
    double* operator[](unsigned row) { return m_elements + static_cast<size_t>(row) * m_width; }
    const double* operator[](unsigned row) const { return m_elements + static_cast<size_t>(row) * m_width; }

    unsigned GetWidth() const { return m_width; }
    unsigned GetHeight() const { return m_height; }
    int IsEmpty() const { return m_width == 0 || m_height == 0 ? 1 : 0; }

    // Releases the elements when `release` is non-zero; the matrix becomes empty either way.
    void Clear(int release);
    // Every negative element is negated.
    void Absolute();

    // Element by element; 0 and no change when the sizes differ.
    int operator+=(const CMatrix& other);
    int operator-=(const CMatrix& other);
    // this = this x other; 0 and no change when the product is empty.
    int operator*=(const CMatrix& other);
    int Multiply(const CMatrix& other) { return *this *= other; }

    // The determinant by Gaussian elimination in place: the matrix holds the eliminated form
    // afterwards. 0 for an empty or non-square matrix and for a singular one.
    double Det();
    // Gauss-Jordan inversion in place with partial pivoting; 0 and no change for an empty or
    // non-square matrix, 0 with the matrix emptied when it is singular (a pivot no larger than
    // rounding leaves, relative to the matrix's norm).
    int Invert();
    void Transpose();

    // The monomials of the points (first columns of x and y) up to `degree`, one row per
    // point: 1; x, y; x^2, xy, y^2; ... 0 when neither x nor y is a single column or their
    // heights differ.
    int GenerateMultiplyDegrees(const CMatrix& x, const CMatrix& y, int degree);

private:
    unsigned m_width;
    unsigned m_height;
    int m_count;
    double* m_elements;
};

// x when x > 0, else 0.
inline double Heviside(double x)
{
    return x > 0.0 ? x : 0.0;
}

// x to the power n by repeated multiplication; 1 when n <= 0.
inline double FPow(double x, int n)
{
    double r = 1.0;
    for (int i = 0; i < n; ++i)
        r *= x;
    return r;
}

// The determinant of a copy; the argument is left as it is.
double DetMatrix(const CMatrix& m);
CMatrix InvertMatrix(const CMatrix& m);
CMatrix TransposeMatrix(const CMatrix& m);
CMatrix operator+(const CMatrix& a, const CMatrix& b);
CMatrix operator-(const CMatrix& a, const CMatrix& b);
// The product; empty when a's width differs from b's height.
CMatrix operator*(const CMatrix& a, const CMatrix& b);

}  // namespace fncMath
