/*
 * Does dense matrix arithmetic on one array that each matrix owns. SetElements is where arrays are
 * sized: construction, copying and SetSize all lead to it, and it keeps width, height and count in
 * step. Det and Invert eliminate inside the matrix's own array, so their input values are lost;
 * DetMatrix, InvertMatrix and TransposeMatrix work on a copy to spare the argument. The product is
 * built in a new matrix, which operator*= then swaps in.
 */
#include "core/Matrix.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fncMath {

CMatrix::CMatrix() : m_width(0), m_height(0), m_count(0), m_elements(nullptr) {}

CMatrix::CMatrix(unsigned rows, unsigned columns, const double* values) : CMatrix()
{
    SetElements(rows, columns, values);
}

// Runs the default constructor first, because the assignment ends in SetElements, which deletes
// m_elements and so needs it to be null rather than unset.
CMatrix::CMatrix(const CMatrix& other) : CMatrix()
{
    *this = other;
}

CMatrix::~CMatrix()
{
    Clear(1);
}

CMatrix& CMatrix::operator=(const CMatrix& other)
{
    if (this != &other)
        SetElements(other.m_height, other.m_width, other.m_elements);
    return *this;
}

void CMatrix::SetElements(unsigned rows, unsigned columns, const double* values)
{
    const size_t n = static_cast<size_t>(rows) * columns;
    // The new array is allocated and filled before the old one is freed. A failed allocation
    // therefore leaves the matrix as it was, and values may point into the present elements.
    double* fresh = n != 0 ? new double[n] : nullptr;
    if (n != 0) {
        if (values)
            std::copy(values, values + n, fresh);
        else
            std::fill(fresh, fresh + n, 0.0);
    }
    delete[] m_elements;
    m_elements = fresh;
    // A zero in either size makes both sizes zero, so 0 x 5 is stored as 0 x 0. IsEmpty and
    // m_count == 0 then agree.
    m_height = n != 0 ? rows : 0;
    m_width = n != 0 ? columns : 0;
    m_count = static_cast<int>(n);
}

void CMatrix::SetElements(const double* values)
{
    if (values && m_count > 0)
        std::copy(values, values + m_count, m_elements);
}

void CMatrix::Clear(int release)
{
    if (release)
        delete[] m_elements;
    m_elements = nullptr;
    m_width = 0;
    m_height = 0;
    m_count = 0;
}

void CMatrix::Absolute()
{
    for (int i = 0; i < m_count; ++i) {
        if (m_elements[i] < 0.0)
            m_elements[i] *= -1.0;
    }
}

int CMatrix::operator+=(const CMatrix& other)
{
    // Equal width and height also mean equal m_count, so one flat loop covers both arrays.
    if (m_width != other.m_width || m_height != other.m_height)
        return 0;
    for (int i = 0; i < m_count; ++i)
        m_elements[i] += other.m_elements[i];
    return 1;
}

int CMatrix::operator-=(const CMatrix& other)
{
    if (m_width != other.m_width || m_height != other.m_height)
        return 0;
    for (int i = 0; i < m_count; ++i)
        m_elements[i] -= other.m_elements[i];
    return 1;
}

int CMatrix::operator*=(const CMatrix& other)
{
    // The product is complete before this matrix changes, so other may be this matrix. After the
    // swaps the old elements belong to product, whose destructor frees them.
    CMatrix product = *this * other;
    if (product.IsEmpty())
        return 0;
    std::swap(m_width, product.m_width);
    std::swap(m_height, product.m_height);
    std::swap(m_count, product.m_count);
    std::swap(m_elements, product.m_elements);
    return 1;
}

double CMatrix::Det()
{
    if (IsEmpty() || m_width != m_height)
        return 0.0;
    constexpr double tiny = 2.220446049250313e-10;
    const unsigned n = m_width;
    double* a = m_elements;
    for (unsigned i = 0; i < n; ++i) {
        double* ri = a + static_cast<size_t>(i) * n;
        // A pivot near zero is mended by adding a lower row that has a usable value in this
        // column, which leaves the determinant unchanged, where a row swap would flip its sign.
        // For rows (0, 1) and (2, 3) the first row becomes (2, 4), the second (0, -1), and the
        // result is 2 * -1 = -2.
        if (std::fabs(ri[i]) < tiny) {
            unsigned q = i + 1;
            while (q < n && !(std::fabs(a[static_cast<size_t>(q) * n + i]) >= tiny))
                ++q;
            if (q >= n)
                return 0.0;
            const double* rq = a + static_cast<size_t>(q) * n;
            // Starting at column i is enough, since both rows already hold zeros to its left.
            for (unsigned k = i; k < n; ++k)
                ri[k] += rq[k];
        }
        for (unsigned j = i + 1; j < n; ++j) {
            double* rj = a + static_cast<size_t>(j) * n;
            const double f = rj[i] / ri[i];
            for (unsigned k = i + 1; k < n; ++k)
                rj[k] -= f * ri[k];
            rj[i] = 0.0;
        }
    }
    double det = 1.0;
    for (unsigned i = 0; i < n; ++i)
        det *= a[static_cast<size_t>(i) * n + i];
    return det;
}

int CMatrix::Invert()
{
    if (IsEmpty() || m_width != m_height)
        return 0;
    const unsigned n = m_width;
    const size_t sn = n;
    double* a = m_elements;
    std::vector<double> inv(sn * sn, 0.0);
    double* b = inv.data();
    for (size_t i = 0; i < sn; ++i)
        b[i * sn + i] = 1.0;

    // A pivot that is only what rounding left of a zero must not be divided by: pivots are
    // chosen largest first and judged against the size of the matrix (its largest row sum),
    // so the decision does not depend on the units the elements are written in.
    double norm = 0.0;
    for (size_t r = 0; r < sn; ++r) {
        double sum = 0.0;
        for (size_t c = 0; c < sn; ++c)
            sum += std::fabs(a[r * sn + c]);
        norm = std::max(norm, sum);
    }
    // With n = 2 and a largest row sum of 6 this is about 2.7e-15.
    const double tolerance = static_cast<double>(n) * 2.220446049250313e-16 * norm;

    for (size_t i = 0; i < sn; ++i) {
        size_t p = i;
        for (size_t j = i + 1; j < sn; ++j) {
            if (std::fabs(a[j * sn + i]) > std::fabs(a[p * sn + i]))
                p = j;
        }
        // Written as a negated comparison so that a NaN pivot is refused too, as is the zero pivot
        // of an all-zero matrix, whose tolerance is 0. The array is half reduced by now, hence the
        // Clear.
        if (!(std::fabs(a[p * sn + i]) > tolerance)) {
            Clear(1);
            return 0;
        }
        double* ai = a + i * sn;
        double* bi = b + i * sn;
        if (p != i) {
            std::swap_ranges(ai, ai + sn, a + p * sn);
            // Rows of b follow those of a through every step, which is what turns the identity
            // into the inverse.
            std::swap_ranges(bi, bi + sn, b + p * sn);
        }
        // Kept in a variable because the scaling loop below turns ai[i] into 1 partway along the
        // row.
        const double pivot = ai[i];
        for (size_t j = 0; j < sn; ++j) {
            if (j == i)
                continue;
            double* aj = a + j * sn;
            double* bj = b + j * sn;
            const double f = aj[i] / pivot;
            if (f == 0.0)
                continue;
            for (size_t k = 0; k < sn; ++k) {
                aj[k] -= f * ai[k];
                bj[k] -= f * bi[k];
            }
        }
        for (size_t k = 0; k < sn; ++k) {
            ai[k] /= pivot;
            bi[k] /= pivot;
        }
    }
    std::copy(inv.begin(), inv.end(), m_elements);
    return 1;
}

void CMatrix::Transpose()
{
    if (m_count == 0)
        return;
    // Done through a second array, as rows and columns differ in length. In a 2 x 3 matrix,
    // element (0, 2) moves from index 2 to 0 + 2 * 2 = 4, which is (2, 0) at the new width of 2.
    double* t = new double[static_cast<size_t>(m_count)];
    for (unsigned r = 0; r < m_height; ++r) {
        for (unsigned c = 0; c < m_width; ++c)
            t[r + static_cast<size_t>(c) * m_height] = m_elements[c + static_cast<size_t>(r) * m_width];
    }
    delete[] m_elements;
    m_elements = t;
    std::swap(m_width, m_height);
}

int CMatrix::GenerateMultiplyDegrees(const CMatrix& x, const CMatrix& y, int degree)
{
    if ((x.m_width != 1 && y.m_width != 1) || x.m_height != y.m_height)
        return 0;
    // Read the first columns before anything is written: x or y may be this matrix.
    const unsigned rows = x.m_height;
    std::vector<double> xs(rows), ys(rows);
    for (unsigned i = 0; i < rows; ++i) {
        xs[i] = x.m_width ? x.m_elements[static_cast<size_t>(i) * x.m_width] : 0.0;
        ys[i] = y.m_width ? y.m_elements[static_cast<size_t>(i) * y.m_width] : 0.0;
    }
    // One column per monomial: degree 2 gives 3 * 4 / 2 = 6. The point (2, 3) then fills its row
    // with 1, 2, 3, 4, 6, 9.
    const int columns = (degree + 1) * (degree + 2) / 2;
    SetSize(rows, columns > 0 ? static_cast<unsigned>(columns) : 0u);
    if (IsEmpty())
        return 1;
    for (unsigned i = 0; i < rows; ++i) {
        double* row = (*this)[i];
        unsigned c = 0;
        for (int k = 0; k <= degree; ++k) {
            for (int l = 0; l <= k; ++l)
                row[c++] = FPow(xs[i], k - l) * FPow(ys[i], l);
        }
    }
    return 1;
}

double DetMatrix(const CMatrix& m)
{
    CMatrix copy(m);
    return copy.Det();
}

CMatrix InvertMatrix(const CMatrix& m)
{
    // A singular m comes back as an empty matrix, because Invert clears the copy.
    CMatrix copy(m);
    copy.Invert();
    return copy;
}

CMatrix TransposeMatrix(const CMatrix& m)
{
    CMatrix copy(m);
    copy.Transpose();
    return copy;
}

CMatrix operator+(const CMatrix& a, const CMatrix& b)
{
    CMatrix r(a);
    r += b;
    return r;
}

CMatrix operator-(const CMatrix& a, const CMatrix& b)
{
    CMatrix r(a);
    r -= b;
    return r;
}

CMatrix operator*(const CMatrix& a, const CMatrix& b)
{
    CMatrix r;
    // The inner sizes must agree: a 2 x 3 by a 3 x 4 gives 2 x 4. Otherwise r stays empty, which
    // operator*= reads as failure.
    if (a.GetWidth() != b.GetHeight() || a.IsEmpty() || b.IsEmpty())
        return r;
    const unsigned rows = a.GetHeight();
    const unsigned cols = b.GetWidth();
    const unsigned inner = a.GetWidth();
    r.SetSize(rows, cols);
    for (unsigned i = 0; i < rows; ++i) {
        for (unsigned j = 0; j < cols; ++j) {
            double s = 0.0;
            for (unsigned k = 0; k < inner; ++k)
                s += a.GetElement(i, k) * b.GetElement(k, j);
            r.SetElement(i, j, s);
        }
    }
    return r;
}

}  // namespace fncMath
