/*
 * Tests CMatrix, a matrix of doubles stored row after row, and the free functions around it. Small
 * cases with known answers come first: access, arithmetic, determinant and inversion. Random
 * matrices are then compared with Eigen, first well-conditioned ones and then singular or nearly
 * singular ones at very different scales. Operations report success as 1 and failure as 0, and the
 * tests also check what a failed call leaves in the object. Det and Invert change the matrix they
 * are called on, which decides the order of the steps in several tests.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <random>

#include "core/Matrix.h"

using fncMath::CMatrix;

namespace {

// Only the pointer reaches the constructor, not the length of the list, so v must hold rows * cols
// values.
CMatrix Make(unsigned rows, unsigned cols, std::initializer_list<double> v)
{
    return CMatrix(rows, cols, std::data(v));
}

}  // namespace

TEST(Matrix, ConstructionAndAccess)
{
    CMatrix m;
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.GetWidth(), 0u);

    // A null source gives a matrix of zeros; the Eigen tests below rely on this to fill one
    // element by element.
    CMatrix z(2, 3, nullptr);
    EXPECT_EQ(z.GetHeight(), 2u);
    EXPECT_EQ(z.GetWidth(), 3u);
    EXPECT_EQ(z.GetElement(1, 2), 0);

    CMatrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(a.GetElement(1, 0), 4);  // row after row
    EXPECT_EQ(a[0][2], 3);
    a.SetElement(0, 0, -7);
    a.Absolute();
    EXPECT_EQ(a[0][0], 7);

    CMatrix copy(a);
    copy[1][1] = 50;
    EXPECT_EQ(a[1][1], 5);  // copies own their elements

    // SetElements gets no count. The array must match the present size, here 2 * 3 values.
    const double fresh[6] = {9, 9, 9, 9, 9, 9};
    a.SetElements(fresh);
    EXPECT_EQ(a[1][2], 9);
    a.Clear(1);
    EXPECT_TRUE(a.IsEmpty());
}

TEST(Matrix, ArithmeticAndSizeMismatches)
{
    CMatrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
    const CMatrix b = Make(3, 2, {1, 0, 0, 1, 1, 1});
    // A size mismatch returns 0 and leaves the left side as it was.
    EXPECT_EQ(a += b, 0);  // 2x3 and 3x2
    EXPECT_EQ(a[0][0], 1);

    // Row 0 of a (1, 2, 3) with column 0 of b (1, 0, 1) gives 1 + 3 = 4; row 1 with column 1 gives
    // 5 + 6 = 11.
    const CMatrix p = a * b;
    ASSERT_EQ(p.GetHeight(), 2u);
    ASSERT_EQ(p.GetWidth(), 2u);
    EXPECT_EQ(p.GetElement(0, 0), 4);
    EXPECT_EQ(p.GetElement(0, 1), 5);
    EXPECT_EQ(p.GetElement(1, 0), 10);
    EXPECT_EQ(p.GetElement(1, 1), 11);
    // The operator has no status to return, so an empty matrix stands for the mismatch.
    EXPECT_TRUE((a * a).IsEmpty());

    CMatrix c(a);
    // In-place multiplication fails without touching c. The successful Multiply below replaces c
    // and its size, from 2x3 to 2x2.
    EXPECT_EQ(c *= a, 0);
    EXPECT_EQ(c.GetWidth(), 3u);
    EXPECT_EQ(c.Multiply(b), 1);
    EXPECT_EQ(c.GetWidth(), 2u);
    EXPECT_EQ(c[1][1], 11);

    const CMatrix s = a + a;
    EXPECT_EQ(s[1][2], 12);
    const CMatrix d = a - a;
    EXPECT_EQ(d[1][2], 0);
    const CMatrix t = fncMath::TransposeMatrix(a);
    EXPECT_EQ(t.GetHeight(), 3u);
    EXPECT_EQ(t[2][1], 6);
    EXPECT_EQ(t[0][1], 4);
}

TEST(Matrix, Determinant)
{
    CMatrix id = Make(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_EQ(id.Det(), 1);
    // A zero first pivot with a usable row below it.
    EXPECT_DOUBLE_EQ(fncMath::DetMatrix(Make(3, 3, {0, 2, 1, 3, 1, 0, 1, 1, 1})), -4);
    // The third row is twice the second minus the first, so the determinant is 0.
    EXPECT_EQ(fncMath::DetMatrix(Make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9})), 0);
    // A matrix that is not square, or is empty, also gives 0. A result of 0 alone does not prove
    // that a square matrix is singular.
    EXPECT_EQ(fncMath::DetMatrix(Make(2, 3, {1, 2, 3, 4, 5, 6})), 0);
    EXPECT_EQ(fncMath::DetMatrix(CMatrix()), 0);
    // Det leaves the eliminated form behind; DetMatrix works on a copy.
    const CMatrix keep = Make(2, 2, {2, 1, 4, 5});
    EXPECT_DOUBLE_EQ(fncMath::DetMatrix(keep), 6);
    EXPECT_EQ(keep[1][0], 4);
    CMatrix m(keep);
    m.Det();
    EXPECT_EQ(m[1][0], 0);
}

TEST(Matrix, Inversion)
{
    // Rows must be swapped before the first division. The result checks by hand: row 0 (0, 2)
    // times column 0 (0, 0.5) is 1.
    CMatrix m = Make(2, 2, {0, 2, 1, 0});  // zero first pivot
    ASSERT_EQ(m.Invert(), 1);
    EXPECT_DOUBLE_EQ(m[0][0], 0);
    EXPECT_DOUBLE_EQ(m[0][1], 1);
    EXPECT_DOUBLE_EQ(m[1][0], 0.5);
    EXPECT_DOUBLE_EQ(m[1][1], 0);

    CMatrix singular = Make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The two failures differ: a singular matrix is emptied, while the 2x3 one below is refused
    // before any change. Callers that need the old values after a failure must keep a copy.
    EXPECT_EQ(singular.Invert(), 0);
    EXPECT_TRUE(singular.IsEmpty());

    CMatrix rect = Make(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(rect.Invert(), 0);
    EXPECT_EQ(rect.GetWidth(), 3u);  // unchanged
}

TEST(Matrix, InversionDoesNotPivotOnRoundingLeftovers)
{
    // Well conditioned (det -52); elimination in order leaves a pivot of about 1e-16 in
    // place of 0 at the third column.
    CMatrix m = Make(4, 4, {3, 2, 2, 0, 2, 0, 0, -1, -2, -3, -3, 2, 1, 3, -1, -3});
    ASSERT_EQ(m.Invert(), 1);
    // The exact inverse times 52, all integers. Check: row (3, 2, 2, 0) times column (12, 17, -9,
    // 24) is 36 + 34 - 18 = 52.
    const double times52[16] = {12, 16, 8, 0, 17, -25, 7, 13, -9, 1, -19, -13, 24, -20, 16, 0};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m[r][c], times52[r * 4 + c] / 52, 1e-14) << r << "," << c;

    // Singular (the third row is the first minus twice the second), though rounding leaves
    // no exact zero pivot.
    CMatrix singular = Make(3, 3, {3, 1, -1, 2, 1, 1, -1, -1, -3});
    // The zero test needs a tolerance: comparing the pivot with exactly 0 would accept this matrix
    // and return huge, meaningless elements.
    EXPECT_EQ(singular.Invert(), 0);
    EXPECT_TRUE(singular.IsEmpty());
}

TEST(Matrix, DeterminantAndInverseMatchEigen)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n = 2; n <= 12; ++n) {
        for (int trial = 0; trial < 20; ++trial) {
            // Diagonally dominant, so well conditioned.
            Eigen::MatrixXd e(n, n);
            // The diagonal is at least n - 1, and the other n - 1 elements of a row are at most 1
            // each in size.
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    e(r, c) = u(rng) + (r == c ? n : 0.0);
            CMatrix m(n, n, nullptr);
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    m.SetElement(r, c, e(r, c));

            // Taken before Invert, which overwrites m; DetMatrix leaves it intact.
            const double det = fncMath::DetMatrix(m);
            // The tolerance is relative because the determinant grows roughly like n^n, near 9e12
            // for n = 12.
            EXPECT_NEAR(det, e.determinant(), 1e-9 * std::fabs(e.determinant())) << n;

            ASSERT_EQ(m.Invert(), 1);
            const Eigen::MatrixXd inv = e.inverse();
            const double scale = inv.cwiseAbs().maxCoeff();
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    EXPECT_NEAR(m.GetElement(r, c), inv(r, c), 1e-9 * scale) << n;
        }
    }
}

namespace {

// The Q factor of a matrix of normal random numbers. Multiplying by it keeps singular values, so
// the caller can choose them freely. The declared return type makes Eigen evaluate Q while the
// temporary QR object still exists.
Eigen::MatrixXd RandomOrthogonal(int n, std::mt19937& rng)
{
    std::normal_distribution<double> g;
    Eigen::MatrixXd a(n, n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            a(r, c) = g(rng);
    return Eigen::HouseholderQR<Eigen::MatrixXd>(a).householderQ();
}

// Copies by index because Eigen stores a MatrixXd column after column; handing its data to the
// constructor would transpose the matrix.
CMatrix FromEigen(const Eigen::MatrixXd& e)
{
    CMatrix m(static_cast<unsigned>(e.rows()), static_cast<unsigned>(e.cols()), nullptr);
    for (int r = 0; r < e.rows(); ++r)
        for (int c = 0; c < e.cols(); ++c)
            m.SetElement(r, c, e(r, c));
    return m;
}

}  // namespace

// Rank-deficient and ill-conditioned matrices, at tiny and huge scales: the inversion decides
// singularity as Eigen's full-pivoting LU does, whatever the scale, and agrees with its inverse.
TEST(Matrix, InverseOfNearSingularMatricesMatchesEigen)
{
    std::mt19937 rng(91);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n = 2; n <= 12; ++n) {
        // An absolute pivot limit cannot pass at all these scales. At 1e-12 an invertible matrix
        // below has a singular value of 1e-20, while at 1e12 the rounding leftovers of a singular
        // one can reach about 1e-4.
        for (const double scale : {1e-12, 1e-3, 1.0, 1e4, 1e12}) {
            for (int trial = 0; trial < 4; ++trial) {
                // Singular: a product through an inner dimension below n.
                const int rank = 1 + trial % (n - 1);
                // An n x rank matrix times a rank x n one has at most that rank. For n = 2 it is 1
                // in each trial; for n = 12 the trials use 1 to 4.
                const Eigen::MatrixXd low = scale * (Eigen::MatrixXd::NullaryExpr(n, rank, [&] { return u(rng); }) *
                                                     Eigen::MatrixXd::NullaryExpr(rank, n, [&] { return u(rng); }));
                // Confirms that Eigen sees the rounded product as singular too, before CMatrix is
                // judged by it.
                ASSERT_LT(low.fullPivLu().rank(), n);
                CMatrix s = FromEigen(low);
                EXPECT_EQ(s.Invert(), 0) << "n " << n << " rank " << rank << " scale " << scale;
                EXPECT_TRUE(s.IsEmpty());

                // Invertible with a condition number of 1e8: singular values 1 down to 1e-8.
                Eigen::VectorXd sv(n);
                // Evenly spaced powers: for n = 3 the values are 1, 1e-4 and 1e-8.
                for (int i = 0; i < n; ++i)
                    sv(i) = std::pow(1e-8, double(i) / (n - 1));
                const Eigen::MatrixXd ill =
                    scale * (RandomOrthogonal(n, rng) * sv.asDiagonal() * RandomOrthogonal(n, rng));
                Eigen::FullPivLU<Eigen::MatrixXd> lu(ill);
                ASSERT_TRUE(lu.isInvertible());
                CMatrix m = FromEigen(ill);
                ASSERT_EQ(m.Invert(), 1) << "n " << n << " scale " << scale;
                const Eigen::MatrixXd inv = lu.inverse();
                const double big = inv.cwiseAbs().maxCoeff();
                // A condition number of 1e8 can raise the double rounding error of 2e-16 to about
                // 2e-8, so the 1e-9 used for the well-conditioned matrices would be too strict.
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c < n; ++c)
                        ASSERT_NEAR(m.GetElement(r, c), inv(r, c), 1e-6 * big) << n << " " << scale;
            }
        }
    }
}

TEST(Matrix, MonomialDesignMatrix)
{
    const CMatrix x = Make(2, 1, {2, 3});
    const CMatrix y = Make(2, 1, {5, 7});
    CMatrix d;
    ASSERT_EQ(d.GenerateMultiplyDegrees(x, y, 2), 1);
    // Degree 2 in two variables has (2 + 1) * (2 + 2) / 2 = 6 monomials, one column each, and one
    // row per point.
    ASSERT_EQ(d.GetWidth(), 6u);
    ASSERT_EQ(d.GetHeight(), 2u);
    const double row1[6] = {1, 3, 7, 9, 21, 49};  // 1, x, y, x^2, xy, y^2
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(d[1][c], row1[c]);

    const CMatrix wide = Make(2, 2, {1, 2, 3, 4});
    // Fails when both arguments have more than one column; the next call fails because the heights
    // 2 and 3 differ.
    EXPECT_EQ(d.GenerateMultiplyDegrees(wide, wide, 1), 0);
    EXPECT_EQ(d.GenerateMultiplyDegrees(x, Make(3, 1, {1, 2, 3}), 1), 0);
    // The first column of a wide argument is used when the other is a single column.
    ASSERT_EQ(d.GenerateMultiplyDegrees(wide, y, 1), 1);
    EXPECT_EQ(d[1][1], 3);
    // The object itself may be an argument.
    CMatrix self = Make(2, 1, {2, 3});
    // The arguments must be read before the object's own elements are replaced. Row 1 is then 1,
    // 3, 3.
    ASSERT_EQ(self.GenerateMultiplyDegrees(self, self, 1), 1);
    EXPECT_EQ(self[1][2], 3);

    EXPECT_EQ(fncMath::FPow(2, 10), 1024);
    // A negative power is not a reciprocal here: the result is 1.
    EXPECT_EQ(fncMath::FPow(2, -1), 1);
    EXPECT_EQ(fncMath::Heviside(-3), 0);
    // Positive input comes back unchanged, not as 1.
    EXPECT_EQ(fncMath::Heviside(3), 3);
}
