// Transform chains: the order of steps, moving and refusing steps, point mapping, the chain
// without steps, and the resampling of each step checked against pixman's bilinear projective
// compositing of the same bits.

#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "TextTestSupport.h"
#include "geo/AngleConstants.h"

namespace {

using ov::kPi;

TEST(TextChain, StepsKeepTheirOrder)
{
    CTextTransform chain(nullptr);
    chain.GetFirstFunc();
    auto* d = chain.InitTransform(OV_TRANSFORM_DISPLACEMENT, 1);
    auto* r = chain.InitTransform(OV_TRANSFORM_ROTATE, 1);
    ASSERT_TRUE(d && r);
    EXPECT_EQ(chain.GetTransformIndex(1), d);
    EXPECT_EQ(chain.GetTransformIndex(2), r);
    // A second rotation is refused and, made through InitTransform, deleted at once.
    auto* second = new CTextRotate;
    EXPECT_EQ(chain.AddTransform(second), -1);
    delete second;
    EXPECT_EQ(chain.InitTransform(OV_TRANSFORM_ROTATE, 1), nullptr);
    EXPECT_EQ(chain.InitTransform(5, 1), nullptr);
    EXPECT_EQ(chain.GetCountTransform(), 3);
    // A step of another type goes before the displacement and the rotation.
    auto* other = new CTrasformFUNC;
    other->SetTypeTransform(3);
    EXPECT_EQ(chain.AddTransform(other), 1);
    EXPECT_EQ(chain.GetTail(), r);
    EXPECT_EQ(chain.GetTransformType(3), other);
}

TEST(TextChain, TransformToPositionKeepsTheBaseFirstAndChecksIndexes)
{
    CTextTransform chain(nullptr);
    chain.GetFirstFunc();
    auto* d = chain.InitTransform(OV_TRANSFORM_DISPLACEMENT, 0);
    auto* r = chain.InitTransform(OV_TRANSFORM_ROTATE, 0);
    EXPECT_EQ(chain.TransformToPosition(0, 2), 0);
    EXPECT_EQ(chain.TransformToPosition(2, 0), 0);
    EXPECT_EQ(chain.TransformToPosition(5, 1), 0);
    EXPECT_EQ(chain.TransformToPosition(1, -1), 0);
    EXPECT_EQ(chain.TransformToPosition(2, 1), 1);
    EXPECT_EQ(chain.GetTransformIndex(1), r);
    EXPECT_EQ(chain.GetTransformIndex(2), d);
    EXPECT_EQ(chain.GetTail(), d);
}

TEST(TextChain, DisabledStepsAreSkippedAndMappingRoundTrips)
{
    CTextTransform chain(nullptr);
    CTrasformFUNC* base = chain.GetFirstFunc();
    COV_Rect3DD bound(-50, 10, 50, -10);
    base->SetBoundRect(&bound);
    CTextRotate* r = chain.GetRotate();
    r->SetAngle(kPi / 6);
    chain.UpdateBoundObject();
    const tagOV_POINT3DD p{7, -3, 5};
    tagOV_POINT3DD q, back;
    chain.GetValue(&p, &q);
    EXPECT_NEAR(q.x, 7 * std::cos(kPi / 6) + 3 * std::sin(kPi / 6), 1e-12);
    EXPECT_EQ(q.z, 5);
    chain.RGetValue(&q, &back);
    EXPECT_NEAR(back.x, 7, 1e-12);
    EXPECT_NEAR(back.y, -3, 1e-12);
    // RGetValues writes its first array from its second.
    tagOV_POINT3DD dst[1]{}, src[1]{q};
    chain.RGetValues(1, dst, src);
    EXPECT_NEAR(dst[0].x, 7, 1e-12);
    r->EnableTransform(0);
    chain.UpdateReferences();
    chain.GetValue(&p, &q);
    EXPECT_EQ(q.x, 7);
    EXPECT_EQ(chain.GetTail(), base);
}

// With no enabled step the item answers from zeroed values that the chain holds.
TEST(TextChain, AnItemWithoutStepsAnswersSafely)
{
    texttest::EnsureGui();
    CTextItem item;
    item.AddString("abc", texttest::Font());
    const COV_Point3DD binding(100, 200, 0);
    item.SetBinding(&binding);
    item.GetTransforms()->DeleteAllTransform();
    ov::BITMAPINFO* header = reinterpret_cast<ov::BITMAPINFO*>(1);
    uint8_t* bits = reinterpret_cast<uint8_t*>(1);
    item.GetRepresent(header, bits);
    EXPECT_EQ(header, nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_TRUE(item.GetTransforms()->GetBoundObject()->IsRectNull());
    EXPECT_EQ(item.GetTransformCenter()->x, 0);
    const COV_Point3DD centre(1, 2, 0);
    item.SetTransformCenter(&centre);
    item.SetDIBRepresent(new uint8_t[16]);   // freed, not leaked
    const COV_Rect3DD r = item.GeoBoundItem();
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.top, 200);
    std::vector<uint8_t> record;
    ov::ByteWriter out(record);
    item.WriteRecord(out);
    EXPECT_EQ(static_cast<int64_t>(record.size()), item.RecordSize());
    // The next rendering makes the base step again.
    item.UpdateItem(nullptr);
    EXPECT_EQ(item.GetTransforms()->GetCountTransform(), 1);
    item.GetRepresent(header, bits);
    EXPECT_NE(bits, nullptr);
}

// --- resampling against pixman ------------------------------------------------------------

constexpr int kW = 100, kH = 20;

TextBits Fixture()
{
    TextBits bits(new uint8_t[kW * kH * 4]);
    for (int y = 0; y < kH; ++y)       // y counted from the top
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = bits.get() + ((kH - 1 - y) * kW + x) * 4;
            p[0] = static_cast<uint8_t>(2 * x);
            p[1] = static_cast<uint8_t>(12 * y);
            p[2] = static_cast<uint8_t>(x ^ y);
            p[3] = 255;
        }
    return bits;
}

struct Matrix {
    double m[3][3];
};

Matrix Mul(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// pixman's bilinear projective composite of the previous step's bits through the step's
// reverse map: destination pixel centres go to source pixel centres, so pixman samples where
// the step does.
std::vector<uint8_t> PixmanStep(CTrasformFUNC* step, const Matrix& reverse)
{
    CTrasformFUNC* prev = step->GetPrev();
    const int wp = prev->Header().bmiHeader.biWidth, hp = prev->Header().bmiHeader.biHeight;
    const int w = step->Header().bmiHeader.biWidth, h = step->Header().bmiHeader.biHeight;
    const double L = std::trunc(step->GetBoundRect()->left), T = std::trunc(step->GetBoundRect()->top);
    const double Lp = std::trunc(prev->GetBoundRect()->left), Tp = std::trunc(prev->GetBoundRect()->top);
    const Matrix in{{{1, 0, L - 0.5}, {0, -1, T + 0.5}, {0, 0, 1}}};
    const Matrix out{{{1, 0, 0.5 - Lp}, {0, -1, Tp + 0.5}, {0, 0, 1}}};
    Matrix t = Mul(out, Mul(reverse, in));
    // Scaled to a denominator about 1, where pixman's fixed-point entries keep their digits.
    pixman_f_transform f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            f.m[i][j] = t.m[i][j] / t.m[2][2];
    pixman_transform_t fixed;
    pixman_transform_from_pixman_f_transform(&fixed, &f);
    uint8_t* srcBits = prev->Bits().get();
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, wp, hp,
                                                   reinterpret_cast<uint32_t*>(srcBits + (hp - 1) * wp * 4), -wp * 4);
    std::vector<uint8_t> result(static_cast<size_t>(w) * h * 4);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, reinterpret_cast<uint32_t*>(result.data()), w * 4);
    pixman_image_set_transform(src, &fixed);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    return result;   // top-down
}

// Compares a rendered step with pixman: close where the back-mapped point lies inside the
// previous bitmap, transparent where it lies outside.
void ExpectLikePixman(CTrasformFUNC* step, const Matrix& reverse)
{
    const std::vector<uint8_t> peer = PixmanStep(step, reverse);
    CTrasformFUNC* prev = step->GetPrev();
    const int wp = prev->Header().bmiHeader.biWidth, hp = prev->Header().bmiHeader.biHeight;
    const int w = step->Header().bmiHeader.biWidth, h = step->Header().bmiHeader.biHeight;
    const double L = std::trunc(step->GetBoundRect()->left), T = std::trunc(step->GetBoundRect()->top);
    const double Lp = std::trunc(prev->GetBoundRect()->left), Tp = std::trunc(prev->GetBoundRect()->top);
    int compared = 0, bad = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const tagOV_POINT3DD at{L + c, T - r, 0};
            tagOV_POINT3DD back;
            step->RGetValue(&at, &back);
            const double u = back.x - Lp, v = Tp - back.y;
            const uint8_t* ours = step->Bits().get() + ((h - 1 - r) * w + c) * 4;
            if (!(u >= 0 && v >= 0 && u < wp && v < hp)) {
                if (ours[0] || ours[1] || ours[2] || ours[3])
                    ++bad;
                continue;
            }
            if (u > wp - 1 || v > hp - 1)
                continue;
            const uint8_t* theirs = peer.data() + (r * w + c) * 4;
            ++compared;
            for (int k = 0; k < 4; ++k)
                if (std::abs(int(ours[k]) - int(theirs[k])) > 3)
                    ++bad;
        }
    EXPECT_GT(compared, 0);
    EXPECT_EQ(bad, 0) << "of " << compared << " pixels";
}

struct Resampled {
    CTextTransform chain{nullptr};
    CTrasformFUNC* base;
    Resampled()
    {
        base = chain.GetFirstFunc();
        COV_Rect3DD bound(-50, 10, 50, -10);
        base->SetBoundRect(&bound);
        base->Header() = ov::text::BitmapHeader(kW, kH);
        base->SetBits(Fixture());
    }
};

TEST(TextResamplePeer, RotationsMatchPixman)
{
    for (double degrees : {0.0, 90.0, 30.0}) {
        SCOPED_TRACE(degrees);
        Resampled s;
        CTextRotate* r = s.chain.GetRotate();
        r->SetAngle(degrees * kPi / 180);
        s.chain.UpdateBoundObject();
        ASSERT_EQ(s.chain.UpdateRepresent(nullptr), 1);
        if (degrees == 0) {
            EXPECT_EQ(std::memcmp(r->Bits().get(), s.base->Bits().get(), kW * kH * 4), 0);
            continue;
        }
        if (degrees == 90) {
            // About 20 by 100: the turned corners carry rounding that floor and ceiling keep.
            EXPECT_NEAR(r->Header().bmiHeader.biWidth, 20, 2);
            EXPECT_NEAR(r->Header().bmiHeader.biHeight, 100, 2);
        }
        const double c = std::cos(r->GetAngle()), sn = std::sin(r->GetAngle());
        ExpectLikePixman(r, Matrix{{{c, sn, 0}, {-sn, c, 0}, {0, 0, 1}}});
    }
}

TEST(TextResamplePeer, DisplacementsMatchPixman)
{
    const tagOV_POINT3DD moved[4] = {{-60, 12, 0}, {55, 8, 0}, {50, -12, 0}, {-45, -9, 0}};
    const tagOV_POINT3DD same[4] = {{-50, 10, 0}, {50, 10, 0}, {50, -10, 0}, {-50, -10, 0}};
    for (const tagOV_POINT3DD* corners : {moved, same}) {
        Resampled s;
        CTextDisplacement* d = s.chain.AddDisplacement();
        ASSERT_EQ(d->SetCorners(corners), 1);
        s.chain.UpdateBoundObject();
        ASSERT_EQ(s.chain.UpdateRepresent(nullptr), 1);
        if (corners == same) {
            // The identity takes every pixel unchanged.
            ASSERT_EQ(d->Header().bmiHeader.biWidth, kW);
            EXPECT_EQ(std::memcmp(d->Bits().get(), s.base->Bits().get(), kW * kH * 4), 0);
            continue;
        }
        // The reverse map as a matrix, from the fitted map's own answers at three points and
        // its coefficients.
        fncMath::Projective2DTransform reverse;
        ASSERT_EQ(reverse.SetCorners(corners, same), 1);
        const double* hh = reverse.GetCoefficients();
        ExpectLikePixman(d, Matrix{{{hh[0], hh[1], hh[2]}, {hh[3], hh[4], hh[5]}, {hh[6], hh[7], hh[8]}}});
    }
}

// A strong trapezoid: the reverse map's horizon crosses the step's bound, where points map to
// infinities; those pixels stay transparent and nothing converts them to integers.
TEST(TextResamplePeer, HorizonInsideTheBoundStaysTransparent)
{
    Resampled s;
    CTextDisplacement* d = s.chain.AddDisplacement();
    const tagOV_POINT3DD trapezoid[4] = {{-500, 10, 0}, {500, 10, 0}, {2, -10, 0}, {-2, -10, 0}};
    ASSERT_EQ(d->SetCorners(trapezoid), 1);
    s.chain.UpdateBoundObject();
    ASSERT_EQ(s.chain.UpdateRepresent(nullptr), 1);
    const int w = d->Header().bmiHeader.biWidth, h = d->Header().bmiHeader.biHeight;
    int opaque = 0;
    for (int i = 0; i < w * h; ++i)
        opaque += d->Bits()[i * 4 + 3] != 0;
    EXPECT_GT(opaque, 0);
    EXPECT_LT(opaque, w * h);
}

TEST(TextResample, UnboundedStepsDoNotRender)
{
    Resampled s;
    CTextDisplacement* d = s.chain.AddDisplacement();
    const tagOV_POINT3DD huge[4] = {{-1e6, 1e6, 0}, {1e6, 1e6, 0}, {1e6, -1e6, 0}, {-1e6, -1e6, 0}};
    ASSERT_EQ(d->SetCorners(huge), 1);
    s.chain.UpdateBoundObject();
    EXPECT_EQ(s.chain.UpdateRepresent(nullptr), 0);
    EXPECT_EQ(d->Bits(), nullptr);
    ov::RECT r{};
    d->BitmapRect(&r);
    EXPECT_EQ(r.right, 0);
}

}  // namespace
