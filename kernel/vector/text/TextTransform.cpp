/*
 * Carries the picture of a text item through a chain of steps: a flat base, a four-corner
 * displacement, a rotation, and generic steps that map points unchanged. The chain owns its steps
 * in one list and links the enabled ones from head to tail; points run forward along the links,
 * and backward through the reverse maps. Bounds have to be brought up to date before rendering,
 * because a step sizes its bitmap from its own bound and samples the bitmap of the step before it.
 * The record keeps the parameters of the steps and the tail's picture, and loading replaces the
 * chain after the whole record has been read.
 */
#include "vector/text/TextTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/VirtualMem.h"
#include "vector/text/TextItem.h"

namespace ov::text {

// A positive height makes the bitmap bottom-up: its first row in memory is the lowest one, which
// is why Resample counts rows from h - 1 down. The remaining fields stay zero, which means
// uncompressed pixels.
BITMAPINFO BitmapHeader(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    return info;
}

}  // namespace ov::text

namespace {


bool Finite(double v)
{
    return std::isfinite(v);
}

// Six doubles, 48 bytes, in the order ReadRect takes them back.
void WriteRect(ov::ByteWriter& out, const COV_Rect3DD& r)
{
    out.F64(r.left);
    out.F64(r.top);
    out.F64(r.right);
    out.F64(r.bottom);
    out.F64(r.zTop);
    out.F64(r.zBottom);
}

COV_Rect3DD ReadRect(ov::ByteReader& in)
{
    COV_Rect3DD r;
    r.left = in.F64();
    r.top = in.F64();
    r.right = in.F64();
    r.bottom = in.F64();
    r.zTop = in.F64();
    r.zBottom = in.F64();
    return r;
}

void WritePoint(ov::ByteWriter& out, const tagOV_POINT3DD& p)
{
    out.F64(p.x);
    out.F64(p.y);
    out.F64(p.z);
}

tagOV_POINT3DD ReadPoint(ov::ByteReader& in)
{
    tagOV_POINT3DD p;
    p.x = in.F64();
    p.y = in.F64();
    p.z = in.F64();
    return p;
}

}  // namespace

// --- CTrasformFUNC -------------------------------------------------------------------------

CTrasformFUNC::CTrasformFUNC()
{
    m_header = ov::text::BitmapHeader(0, 0);
}

CTrasformFUNC::~CTrasformFUNC() = default;

// Copies the parameters but neither the picture nor the place in a chain. The copy has no parent
// and no neighbours until a chain sets its parent and calls UpdateReferences, and it has to be
// rendered anew.
CTrasformFUNC& CTrasformFUNC::operator=(const CTrasformFUNC& other)
{
    if (this == &other)
        return *this;
    m_enabled = other.m_enabled;
    m_header = other.m_header;
    m_type = other.m_type;
    m_centre = other.m_centre;
    m_bound = other.m_bound;
    m_parent = nullptr;
    m_prev = m_next = nullptr;
    m_bits.reset();
    return *this;
}

int CTrasformFUNC::UpdateRepresent(void* window)
{
    (void)window;
    return Resample();
}

void CTrasformFUNC::GetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    for (uint32_t i = 0; i < n; ++i)
        GetValue(src + i, dst + i);
}

void CTrasformFUNC::RGetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    for (uint32_t i = 0; i < n; ++i)
        RGetValue(src + i, dst + i);
}

// A step without a map of its own passes points through unchanged, in both directions.
void CTrasformFUNC::GetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    *dst = *src;
}

void CTrasformFUNC::RGetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    *dst = *src;
}

// Maps the four corners with the step's own GetValues and takes the box around them, rounded
// outward to whole units: x from 1.2 to 7.6 gives left 1 and right 8. The y axis points up, so top
// is the larger value.
void CTrasformFUNC::CalculateBoundRect(COV_Rect3DD* previous)
{
    const tagOV_POINT3DD corners[4] = {{previous->left, previous->top, 0.0},
                                       {previous->right, previous->top, 0.0},
                                       {previous->right, previous->bottom, 0.0},
                                       {previous->left, previous->bottom, 0.0}};
    tagOV_POINT3DD mapped[4];
    GetValues(4, corners, mapped);
    double minX = mapped[0].x, maxX = mapped[0].x, minY = mapped[0].y, maxY = mapped[0].y;
    for (const auto& p : mapped) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    m_bound.left = std::floor(minX);
    m_bound.top = std::ceil(maxY);
    m_bound.right = std::ceil(maxX);
    m_bound.bottom = std::floor(minY);
}

long CTrasformFUNC::ArchiveParameters(void* buffer, int read)
{
    (void)buffer;
    (void)read;
    return 0;
}

// Without memory this returns the size the record needs. Otherwise it returns that size on success
// and 0 if the memory cannot be reached or the record does not fit or read.
long CTrasformFUNC::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read)
{
    const int size = RecordSize();
    if (!memory)
        return size;
    char* p = memory->Get_Ptr(offset, static_cast<uint32_t>(size));
    if (!p)
        return 0;
    if (read) {
        ov::ByteReader in(p, static_cast<size_t>(size));
        return ReadRecord(in) ? size : 0;
    }
    ov::ByteWriter out(p, static_cast<size_t>(size));
    WriteRecord(out);
    return out.Ok() ? size : 0;
}

// The common part of a step record is 44 + 4 + 24 + 48 = 120 bytes, which is kTextStepRecord. The
// derived steps append their own values behind it, and the chain reader looks for the type right
// after the 44-byte header.
void CTrasformFUNC::WriteRecord(ov::ByteWriter& out) const
{
    out.Write(m_header);
    out.I32(m_type);
    WritePoint(out, m_centre);
    WriteRect(out, m_bound);
}

bool CTrasformFUNC::ReadRecord(ov::ByteReader& in)
{
    ov::BITMAPINFO header{};
    in.Read(header);
    const int32_t type = in.I32();
    const tagOV_POINT3DD centre = ReadPoint(in);
    const COV_Rect3DD bound = ReadRect(in);
    // The fields are assigned after the whole common part has been read, so a short record changes
    // nothing here.
    if (!in.Ok())
        return false;
    m_bits.reset();
    m_header = header;
    m_type = type;
    m_centre = centre;
    m_bound = bound;
    // The record has no flag for enabled, so a step that was read takes part in the chain.
    m_enabled = 1;
    return true;
}

// Both pointers lead into the step, which keeps ownership. The bits are null while there is no
// picture.
void CTrasformFUNC::GetRepresent(ov::BITMAPINFO*& header, uint8_t*& bits)
{
    header = &m_header;
    bits = m_bits.get();
}

// The step takes ownership, so the caller hands over a buffer allocated the way Resample allocates
// its own and does not free it.
void CTrasformFUNC::SetDIBRepresent(uint8_t* bits)
{
    m_bits = TextBits(bits);
}

void CTrasformFUNC::BitmapRect(ov::RECT* rect) const
{
    int w = 0, h = 0;
    rect->left = rect->top = 0;
    // BitmapSize may have written a size before refusing its area, so both values are set back to
    // zero.
    if (!BitmapSize(&w, &h))
        w = h = 0;
    rect->right = w;
    rect->bottom = h;
}

bool CTrasformFUNC::BitmapSize(int* width, int* height) const
{
    const double w = m_bound.right - m_bound.left + 0.5;
    const double h = m_bound.top - m_bound.bottom + 0.5;
    // Checked as doubles, because converting NaN or a value outside the range of int is undefined.
    // Below 32768 the truncated side is at most 32767.
    if (!Finite(w) || !Finite(h) || w < 0.0 || h < 0.0 || w >= kTextMaxBitmapSide + 1.0 ||
        h >= kTextMaxBitmapSide + 1.0)
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    // The product is formed in 64 bits. A picture of 32767 by 512 is 16776704 pixels and passes;
    // 32767 by 513 is 16809471 and fails.
    return int64_t{*width} * *height <= kTextMaxBitmapPixels;
}

// Renders this step from the picture of the previous one by mapping its pixels backward, so the
// target gets no holes. It returns 1 if nothing had to be done or the picture was made, and 0 if
// the source, the size or the memory is missing, in which case the old header and bits stay.
int CTrasformFUNC::Resample()
{
    if (!IsModify())
        return 1;
    CTrasformFUNC* prev = m_prev;
    if (!prev || !prev->m_bits)
        return 0;
    int w = 0, h = 0;
    if (!BitmapSize(&w, &h) || w <= 0 || h <= 0)
        return 0;
    const int wp = prev->m_header.bmiHeader.biWidth;
    const int hp = prev->m_header.bmiHeader.biHeight;
    if (wp <= 0 || hp <= 0)
        return 0;
    // Pixel 0, 0 of either picture sits at the truncated left and top of its bound, so whole
    // ground units fall on whole pixels.
    const double left = std::trunc(m_bound.left), top = std::trunc(m_bound.top);
    const double lp = std::trunc(prev->m_bound.left), tp = std::trunc(prev->m_bound.top);
    if (!Finite(left) || !Finite(top) || !Finite(lp) || !Finite(tp))
        return 0;
    // The trailing parentheses clear the buffer, so pixels whose source lies outside the previous
    // picture stay all zero.
    TextBits bits(new (std::nothrow) uint8_t[static_cast<size_t>(w) * static_cast<size_t>(h) * 4]());
    if (!bits)
        return 0;
    const uint8_t* src = prev->m_bits.get();
    const size_t strideP = static_cast<size_t>(wp) * 4;
    for (int r = 0; r < h; ++r) {
        // r counts rows from the top, while the first row in memory is the lowest.
        uint8_t* row = bits.get() + static_cast<size_t>(h - 1 - r) * static_cast<size_t>(w) * 4;
        for (int c = 0; c < w; ++c) {
            const tagOV_POINT3DD at{left + c, top - r, 0.0};
            tagOV_POINT3DD back;
            RGetValue(&at, &back);
            // u and v are the source position in pixels, to the right and down from the previous
            // picture's top left corner.
            const double u = back.x - lp;
            const double v = tp - back.y;
            // Checked in double: points near a projective horizon come back infinite or NaN.
            if (!(u >= 0.0 && v >= 0.0 && u < wp && v < hp))
                continue;
            const int i = static_cast<int>(std::floor(u));
            const int j = static_cast<int>(std::floor(v));
            const double fu = u - i, fv = v - j;
            // In the last column and row the neighbour is the pixel itself, so sampling never
            // reads past the source.
            const int i1 = std::min(i + 1, wp - 1);
            const int j1 = std::min(j + 1, hp - 1);
            const uint8_t* r0 = src + static_cast<size_t>(hp - 1 - j) * strideP;
            const uint8_t* r1 = src + static_cast<size_t>(hp - 1 - j1) * strideP;
            // Weights of the four pixels around the source point, which add up to 1. For u = 2.25
            // and v = 2.5, fu is 0.25 and fv 0.5, which gives 0.375 for the two left pixels and
            // 0.125 for the two right ones.
            const double w00 = (1 - fu) * (1 - fv), w10 = fu * (1 - fv), w01 = (1 - fu) * fv, w11 = fu * fv;
            uint8_t* out = row + static_cast<size_t>(c) * 4;
            for (int k = 0; k < 4; ++k) {
                const double value = w00 * r0[i * 4 + k] + w10 * r0[i1 * 4 + k] + w01 * r1[i * 4 + k] +
                                     w11 * r1[i1 * 4 + k];
                out[k] = static_cast<uint8_t>(std::min(255.0, value));
            }
        }
    }
    // Header and bits are replaced together at the end, so the size always matches the buffer.
    m_header = ov::text::BitmapHeader(w, h);
    m_bits = std::move(bits);
    return 1;
}

// --- CTextBase -----------------------------------------------------------------------------

CTextBase::CTextBase()
{
    m_type = OV_TRANSFORM_BASE;
}

// The base takes its bound as given, without rounding.
void CTextBase::CalculateBoundRect(COV_Rect3DD* previous)
{
    m_bound = *previous;
}

// The cast relies on the parent being a CTextTransform, which is what the chain passes to
// SetParent. A step outside a chain has no item.
CTextItem* CTextBase::GetItem() const
{
    auto* chain = static_cast<CTextTransform*>(m_parent);
    return chain ? chain->GetOwner() : nullptr;
}

// --- CTextDisplacement ---------------------------------------------------------------------

CTextDisplacement::CTextDisplacement()
{
    m_type = OV_TRANSFORM_DISPLACEMENT;
}

// Takes the base type so that the chain can copy steps through base references. From a step of
// another class just the common fields are copied.
CTrasformFUNC& CTextDisplacement::operator=(const CTrasformFUNC& other)
{
    CTrasformFUNC::operator=(other);
    if (const auto* d = dynamic_cast<const CTextDisplacement*>(&other)) {
        std::memcpy(m_corners, d->m_corners, sizeof m_corners);
        m_forward = d->m_forward;
        m_reverse = d->m_reverse;
    }
    return *this;
}

void CTextDisplacement::GetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    for (uint32_t i = 0; i < n; ++i)
        GetValue(src + i, dst + i);
}

void CTextDisplacement::RGetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    for (uint32_t i = 0; i < n; ++i)
        RGetValue(src + i, dst + i);
}

void CTextDisplacement::GetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    // The projective map works in the plane, so z is saved before the call and carried over.
    // Saving it first also keeps it when src and dst are the same point.
    const double z = src->z;
    m_forward.GetValue(src, dst);
    dst->z = z;
}

void CTextDisplacement::RGetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    const double z = src->z;
    m_reverse.GetValue(src, dst);
    dst->z = z;
}

// The order is left top, right top, right bottom, left bottom, the same as in m_corners and in the
// chain's GetCorners. The step must be linked, since the corners come from the previous step's
// bound.
bool CTextDisplacement::SourceCorners(tagOV_POINT3DD out[4]) const
{
    if (!m_prev)
        return false;
    const COV_Rect3DD& b = *m_prev->GetBoundRect();
    out[0] = {b.left, b.top, 0.0};
    out[1] = {b.right, b.top, 0.0};
    out[2] = {b.right, b.bottom, 0.0};
    out[3] = {b.left, b.bottom, 0.0};
    return true;
}

// Fits both maps from the previous bound and the stored corners. They are assigned together once
// both fits succeed, so m_forward and m_reverse stay a matching pair.
bool CTextDisplacement::Refit()
{
    tagOV_POINT3DD source[4];
    if (!SourceCorners(source))
        return false;
    fncMath::Projective2DTransform forward, reverse;
    if (!forward.SetCorners(source, m_corners) || !reverse.SetCorners(m_corners, source))
        return false;
    m_forward = forward;
    m_reverse = reverse;
    return true;
}

// Null maps the previous bound onto itself, which leaves the text undistorted. Corners that cannot
// be fitted in both directions are refused with 0 and the stored ones stay.
int CTextDisplacement::SetCorners(const tagOV_POINT3DD* points)
{
    tagOV_POINT3DD source[4];
    if (!SourceCorners(source))
        return 0;
    const tagOV_POINT3DD* target = points ? points : source;
    fncMath::Projective2DTransform forward, reverse;
    if (forward.SetCorners(source, target) && reverse.SetCorners(target, source)) {
        std::memcpy(m_corners, target, sizeof m_corners);
        m_forward = forward;
        m_reverse = reverse;
        SetModified();
        return 1;
    }
    // The refused corners are not kept, but the previous bound may have changed since the last
    // fit, so the maps are fitted again to the stored corners.
    Refit();
    return 0;
}

void CTextDisplacement::CalculateBoundRect(COV_Rect3DD* previous)
{
    // The previous bound is the source of the maps, so they have to follow it before its corners
    // are mapped. If the fit fails, the old bound stays.
    if (!Refit())
        return;
    const tagOV_POINT3DD corners[4] = {{previous->left, previous->top, 0.0},
                                       {previous->right, previous->top, 0.0},
                                       {previous->right, previous->bottom, 0.0},
                                       {previous->left, previous->bottom, 0.0}};
    tagOV_POINT3DD mapped[4];
    GetValues(4, corners, mapped);
    double minX = mapped[0].x, maxX = mapped[0].x, minY = mapped[0].y, maxY = mapped[0].y;
    for (const auto& p : mapped) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Unlike in the generic step the box is not rounded outward, so it touches the corners
    // exactly.
    m_bound.left = minX;
    m_bound.top = maxY;
    m_bound.right = maxX;
    m_bound.bottom = minY;
}

// The parameters are the four corners, 4 * 24 = 96 bytes. A null buffer asks for that size.
// Reading fits the maps again and marks the step as modified, since its picture no longer matches.
long CTextDisplacement::ArchiveParameters(void* buffer, int read)
{
    if (!buffer)
        return 96;
    if (read) {
        ov::ByteReader in(buffer, 96);
        for (auto& c : m_corners)
            c = ReadPoint(in);
        Refit();
        SetModified();
        return 96;
    }
    ov::ByteWriter out(buffer, 96);
    for (const auto& c : m_corners)
        WritePoint(out, c);
    return 96;
}

// Behind the common 120 bytes come the corners with 96 and the two maps with 72 each, 360 in all,
// as kTextDisplacementRecord says.
void CTextDisplacement::WriteRecord(ov::ByteWriter& out) const
{
    CTrasformFUNC::WriteRecord(out);
    for (const auto& c : m_corners)
        WritePoint(out, c);
    for (int i = 0; i < 9; ++i)
        out.F64(m_forward.GetCoefficients()[i]);
    for (int i = 0; i < 9; ++i)
        out.F64(m_reverse.GetCoefficients()[i]);
}

bool CTextDisplacement::ReadRecord(ov::ByteReader& in)
{
    if (!CTrasformFUNC::ReadRecord(in))
        return false;
    tagOV_POINT3DD corners[4];
    for (auto& c : corners)
        c = ReadPoint(in);
    // The stored maps follow from the corners; they are fitted again once the chain is linked.
    in.Skip(144);
    if (!in.Ok())
        return false;
    std::memcpy(m_corners, corners, sizeof m_corners);
    return true;
}

// --- CTextRotate ---------------------------------------------------------------------------

CTextRotate::CTextRotate()
{
    m_type = OV_TRANSFORM_ROTATE;
}

CTrasformFUNC& CTextRotate::operator=(const CTrasformFUNC& other)
{
    CTrasformFUNC::operator=(other);
    if (const auto* r = dynamic_cast<const CTextRotate*>(&other)) {
        m_angle = r->m_angle;
        m_cos = r->m_cos;
        m_sin = r->m_sin;
    }
    return *this;
}

// An unchanged angle returns early, which saves rendering the step again. The cosine and sine are
// kept beside the angle, so the point maps need no trigonometry per pixel.
void CTextRotate::SetAngle(double radians)
{
    if (radians == m_angle)
        return;
    m_angle = radians;
    m_cos = std::cos(radians);
    m_sin = std::sin(radians);
    SetModified();
}

// At angle zero the previous picture is copied byte for byte with its header, which avoids the
// blur of resampling. Other angles go through Resample.
int CTextRotate::UpdateRepresent(void* window)
{
    if (!IsModify())
        return 1;
    if (m_angle != 0.0)
        return CTrasformFUNC::UpdateRepresent(window);
    if (!m_prev || !m_prev->Bits())
        return 0;
    const ov::BITMAPINFO& header = m_prev->Header();
    const size_t bytes = static_cast<size_t>(header.bmiHeader.biWidth) * static_cast<size_t>(header.bmiHeader.biHeight) * 4;
    // At least one byte is asked for, even for a picture without pixels.
    TextBits copy(new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1]);
    if (!copy)
        return 0;
    std::memcpy(copy.get(), m_prev->Bits().get(), bytes);
    m_header = header;
    m_bits = std::move(copy);
    return 1;
}

// Turns counter-clockwise about the origin of the ground coordinates, with y up; m_centre plays no
// part. At a quarter turn (1, 0) becomes (0, 1), and RGetValue brings it back. x and y are read
// first, so src and dst may be the same point.
void CTextRotate::GetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    const double x = src->x, y = src->y;
    dst->x = x * m_cos - y * m_sin;
    dst->y = y * m_cos + x * m_sin;
    dst->z = src->z;
}

void CTextRotate::RGetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    const double x = src->x, y = src->y;
    dst->x = x * m_cos + y * m_sin;
    dst->y = y * m_cos - x * m_sin;
    dst->z = src->z;
}

void CTextRotate::GetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    for (uint32_t i = 0; i < n; ++i)
        GetValue(src + i, dst + i);
}

void CTextRotate::RGetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    for (uint32_t i = 0; i < n; ++i)
        RGetValue(src + i, dst + i);
}

long CTextRotate::ArchiveParameters(void* buffer, int read)
{
    if (!buffer)
        return 8;
    if (read) {
        double a;
        std::memcpy(&a, buffer, 8);
        // Going through SetAngle refreshes the cosine and sine and marks the step as modified if
        // the angle differs.
        SetAngle(a);
    } else {
        std::memcpy(buffer, &m_angle, 8);
    }
    return 8;
}

void CTextRotate::WriteRecord(ov::ByteWriter& out) const
{
    CTrasformFUNC::WriteRecord(out);
    out.F64(m_angle);
}

bool CTextRotate::ReadRecord(ov::ByteReader& in)
{
    if (!CTrasformFUNC::ReadRecord(in))
        return false;
    const double a = in.F64();
    if (!in.Ok())
        return false;
    m_angle = a;
    // The cosine and sine are not in the record and have to follow the angle.
    m_cos = std::cos(a);
    m_sin = std::sin(a);
    m_bits.reset();
    return true;
}

// --- CTextTransform ------------------------------------------------------------------------

CTextTransform::CTextTransform(CTextItem* owner)
    : m_owner(owner)
{
}

CTextTransform::~CTextTransform()
{
    for (CTrasformFUNC* s : m_steps)
        delete s;
}

// Replaces the steps with copies and keeps the owner. The copies carry no pictures, so the chain
// has to be rendered before it can show anything.
CTextTransform& CTextTransform::operator=(const CTextTransform& other)
{
    if (this == &other)
        return *this;
    DeleteAllTransform();
    for (CTrasformFUNC* s : other.m_steps) {
        CTrasformFUNC* copy = s->MakeSame();
        *copy = *s;
        // Set after the assignment, because a step's operator= clears the parent.
        copy->SetParent(this);
        m_steps.push_back(copy);
    }
    UpdateReferences();
    return *this;
}

Ckor_TextItem* CTextTransform::GetTextItem()
{
    return m_owner;
}

CTrasformFUNC* CTextTransform::GetTransformIndex(int i)
{
    return i >= 0 && i < GetCountTransform() ? m_steps[static_cast<size_t>(i)] : nullptr;
}

// Searches from the end, so with several steps of one type the last one is found. Disabled steps
// are found too.
CTrasformFUNC* CTextTransform::GetTransformType(int type)
{
    for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it)
        if ((*it)->GetTypeTransform() == type)
            return *it;
    return nullptr;
}

// Makes a displacement or a rotation; other types give null. With ordered set, AddTransform picks
// the place and refuses a second step of the type. Otherwise the step goes to the end without
// either check.
CTrasformFUNC* CTextTransform::InitTransform(int type, int ordered)
{
    CTrasformFUNC* step = nullptr;
    if (type == OV_TRANSFORM_DISPLACEMENT)
        step = new CTextDisplacement;
    else if (type == OV_TRANSFORM_ROTATE)
        step = new CTextRotate;
    else
        return nullptr;
    if (ordered) {
        // A step the chain refused belongs to nobody: it goes at once.
        if (AddTransform(step) < 0) {
            delete step;
            return nullptr;
        }
    } else {
        step->SetParent(this);
        m_steps.push_back(step);
        UpdateReferences();
    }
    return step;
}

// The chain takes ownership of the step. The index is clamped to the list, and the one used is
// returned.
int CTextTransform::InsertAt(int index, CTrasformFUNC* step)
{
    index = std::clamp(index, 0, GetCountTransform());
    m_steps.insert(m_steps.begin() + index, step);
    step->SetModified();
    step->SetParent(this);
    UpdateReferences();
    return index;
}

// Keeps the order of base, generic steps, displacement, rotation, and refuses a second base,
// displacement or rotation. On -1 the step still belongs to the caller, who has to delete it.
int CTextTransform::AddTransform(CTrasformFUNC* step)
{
    if (!step)
        return -1;
    const int type = step->GetTypeTransform();
    const int n = GetCountTransform();
    auto typeAt = [&](int i) { return m_steps[static_cast<size_t>(i)]->GetTypeTransform(); };
    if (type == OV_TRANSFORM_BASE) {
        if (GetTransformType(OV_TRANSFORM_BASE))
            return -1;
        return InsertAt(0, step);
    }
    if (type == OV_TRANSFORM_DISPLACEMENT) {
        if (GetTransformType(OV_TRANSFORM_DISPLACEMENT))
            return -1;
        if (n > 0 && typeAt(n - 1) == OV_TRANSFORM_ROTATE)
            return InsertAt(n - 1, step);
        return InsertAt(n, step);
    }
    if (type == OV_TRANSFORM_ROTATE) {
        if (GetTransformType(OV_TRANSFORM_ROTATE))
            return -1;
        return InsertAt(n, step);
    }
    // A generic step goes before a trailing displacement and rotation. With base, displacement,
    // rotation n is 3, both of the last two are special, and the new step lands at index 1.
    auto special = [&](int i) { return typeAt(i) == OV_TRANSFORM_DISPLACEMENT || typeAt(i) == OV_TRANSFORM_ROTATE; };
    int at = n;
    if (n > 0 && special(n - 1)) {
        at = n - 1;
        if (n > 1 && special(n - 2))
            at = n - 2;
    }
    return InsertAt(at, step);
}

// Position 0 belongs to the base, so neither index may be 0. Moving 1 to 3 in a chain b, x, y, z
// gives b, y, z, x.
int CTextTransform::TransformToPosition(int from, int to)
{
    const int n = GetCountTransform();
    if (from <= 0 || to <= 0 || from >= n || to >= n)
        return 0;
    if (from != to) {
        CTrasformFUNC* step = m_steps[static_cast<size_t>(from)];
        m_steps.erase(m_steps.begin() + from);
        m_steps.insert(m_steps.begin() + std::min(to, static_cast<int>(m_steps.size())), step);
        UpdateReferences();
        // The smaller index is the first place whose step changed. Marking it is enough, since
        // UpdateRepresent renders the steps after it as well.
        m_steps[static_cast<size_t>(std::min(from, to))]->SetModified();
    }
    return 1;
}

void CTextTransform::DeleteTransform(int type)
{
    // Running backward keeps the indexes still to be visited valid after an erase.
    for (size_t i = m_steps.size(); i-- > 0;)
        if (m_steps[i]->GetTypeTransform() == type) {
            delete m_steps[i];
            m_steps.erase(m_steps.begin() + static_cast<long>(i));
        }
    // Until this call the links of the remaining steps may still point at deleted ones.
    UpdateReferences();
}

void CTextTransform::DeleteAllTransform()
{
    for (CTrasformFUNC* s : m_steps)
        delete s;
    m_steps.clear();
    m_head = m_tail = nullptr;
}

// Has to follow a change to m_steps or to the enabled state of a step. Disabled steps stay in the
// list and in the record but get no links: with base, a disabled displacement and a rotation, the
// base is joined directly to the rotation. Head and tail are null if no step is enabled.
void CTextTransform::UpdateReferences()
{
    m_head = m_tail = nullptr;
    CTrasformFUNC* prev = nullptr;
    for (CTrasformFUNC* s : m_steps) {
        s->SetPrev(nullptr);
        s->SetNext(nullptr);
        if (!s->TransformIsEnable())
            continue;
        s->SetPrev(prev);
        if (prev)
            prev->SetNext(s);
        else
            m_head = s;
        prev = s;
    }
    m_tail = prev;
}

// The points are where the corners should appear at the end of the chain. A missing displacement
// is created first, even if points is null.
void CTextTransform::SetCorners(const COV_Point3DD* points)
{
    CTextDisplacement* d = static_cast<CTextDisplacement*>(GetTransformType(OV_TRANSFORM_DISPLACEMENT));
    if (!d)
        d = AddDisplacement();
    if (!d || !points)
        return;
    tagOV_POINT3DD work[4];
    for (int i = 0; i < 4; ++i)
        work[i] = points[i];
    // Undoes the steps behind the displacement, starting from the tail, because its corners are
    // stored as they are before a later rotation.
    for (CTrasformFUNC* s = m_tail; s && s != d; s = s->GetPrev()) {
        tagOV_POINT3DD back[4];
        s->RGetValues(4, work, back);
        std::memcpy(work, back, sizeof work);
    }
    d->SetCorners(work);
}

// Gives the corners of the head's bound after the whole chain, in the order that SetCorners
// expects. Without enabled steps four default points are returned.
void CTextTransform::GetCorners(COV_Point3DD* out)
{
    if (!m_head) {
        for (int i = 0; i < 4; ++i)
            out[i] = COV_Point3DD();
        return;
    }
    const COV_Rect3DD& b = *m_head->GetBoundRect();
    const tagOV_POINT3DD corners[4] = {
        {b.left, b.top, 0.0}, {b.right, b.top, 0.0}, {b.right, b.bottom, 0.0}, {b.left, b.bottom, 0.0}};
    tagOV_POINT3DD mapped[4];
    GetValues(4, corners, mapped);
    for (int i = 0; i < 4; ++i)
        out[i] = mapped[i];
}

void CTextTransform::GetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    // memmove, because the two arrays may overlap.
    if (dst != src)
        std::memmove(dst, src, sizeof(tagOV_POINT3DD) * n);
    // The steps write into a separate buffer, so none of them gets the same array as source and
    // target.
    std::vector<tagOV_POINT3DD> work(n);
    for (CTrasformFUNC* s = m_head; s; s = s->GetNext()) {
        s->GetValues(n, dst, work.data());
        std::memcpy(dst, work.data(), sizeof(tagOV_POINT3DD) * n);
    }
}

// The destination comes before the source here, the reverse of the order in GetValues. The steps
// run from tail to head, since the last map has to be undone first.
void CTextTransform::RGetValues(uint32_t n, tagOV_POINT3DD* dst, const tagOV_POINT3DD* src)
{
    if (dst != src)
        std::memmove(dst, src, sizeof(tagOV_POINT3DD) * n);
    std::vector<tagOV_POINT3DD> work(n);
    for (CTrasformFUNC* s = m_tail; s; s = s->GetPrev()) {
        s->RGetValues(n, dst, work.data());
        std::memcpy(dst, work.data(), sizeof(tagOV_POINT3DD) * n);
    }
}

void CTextTransform::GetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    tagOV_POINT3DD p = *src;
    for (CTrasformFUNC* s = m_head; s; s = s->GetNext()) {
        tagOV_POINT3DD q;
        s->GetValue(&p, &q);
        p = q;
    }
    *dst = p;
}

void CTextTransform::RGetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst)
{
    tagOV_POINT3DD p = *src;
    for (CTrasformFUNC* s = m_tail; s; s = s->GetPrev()) {
        tagOV_POINT3DD q;
        s->RGetValue(&p, &q);
        p = q;
    }
    *dst = p;
}

// The head's bound is the input and is left alone. The order matters, since a step builds its
// bound from the one just computed before it.
void CTextTransform::UpdateBoundObject()
{
    if (!m_head)
        return;
    for (CTrasformFUNC* s = m_head->GetNext(); s; s = s->GetNext())
        s->CalculateBoundRect(s->GetPrev()->GetBoundRect());
}

COV_Rect3DD* CTextTransform::GetBoundObject()
{
    if (!m_tail) {
        // Reset on each call, so what a caller wrote through an earlier pointer does not come
        // back.
        m_emptyBound = COV_Rect3DD();
        return &m_emptyBound;
    }
    return m_tail->GetBoundRect();
}

COV_Point3DD* CTextTransform::GetTailCenter()
{
    if (!m_tail) {
        m_emptyCentre = COV_Point3DD();
        return &m_emptyCentre;
    }
    return m_tail->GetCenterImage();
}

// Creates the base at the front if the chain has none, so callers always get a step.
CTrasformFUNC* CTextTransform::GetFirstFunc()
{
    if (CTrasformFUNC* base = GetTransformType(OV_TRANSFORM_BASE))
        return base;
    auto* base = new CTextBase;
    InsertAt(0, base);
    return base;
}

CTextRotate* CTextTransform::GetRotate()
{
    if (auto* r = static_cast<CTextRotate*>(GetTransformType(OV_TRANSFORM_ROTATE)))
        return r;
    auto* r = new CTextRotate;
    if (AddTransform(r) < 0) {
        delete r;
        return nullptr;
    }
    return r;
}

// Puts a displacement before a trailing rotation without looking for an existing one; SetCorners
// calls it after finding none.
CTextDisplacement* CTextTransform::AddDisplacement()
{
    auto* d = new CTextDisplacement;
    const int n = GetCountTransform();
    if (n > 0 && m_steps.back()->GetTypeTransform() == OV_TRANSFORM_ROTATE)
        InsertAt(n - 1, d);
    else
        InsertAt(n, d);
    // Comes after InsertAt, which links the step: the corners are taken from the previous step's
    // bound.
    d->SetCorners(nullptr);
    return d;
}

void CTextTransform::SetBaseBound(const COV_Rect3DD* bound)
{
    GetFirstFunc()->SetBoundRect(bound);
}

// Renders from the first modified step to the tail. With a clean base, a modified displacement and
// a clean rotation, the base is kept and the other two are made again. The first step that fails
// ends the pass with 0.
int CTextTransform::UpdateRepresent(void* window)
{
    // What the pass would make, counted before anything is made.
    int64_t pixels = 0;
    bool counting = false;
    for (CTrasformFUNC* s = m_head; s; s = s->GetNext()) {
        // Once one step is modified the later ones count as well, because they will be rendered
        // too.
        counting = counting || s->IsModify();
        int w = 0, h = 0;
        if (counting && s->BitmapSize(&w, &h))
            pixels += int64_t{w} * h;
    }
    if (pixels > kTextMaxChainPixels)
        return 0;
    bool rendered = false;
    for (CTrasformFUNC* s = m_head; s; s = s->GetNext()) {
        if (rendered || s->IsModify()) {
            // Its source picture has just changed, so the step must not return early as
            // unmodified.
            s->SetModified();
            if (!s->UpdateRepresent(window))
                return 0;
            rendered = true;
        }
    }
    return 1;
}

// Sets the centre at one end and carries it to the other. A rotation moves the point, forward with
// GetValue or backward with RGetValue; other steps pass it on unchanged.
void CTextTransform::SetCenter(const COV_Point3DD* point, int fromHead)
{
    if (!m_head)
        return;
    if (fromHead) {
        m_head->SetCenterImage(point);
        for (CTrasformFUNC* s = m_head->GetNext(); s; s = s->GetNext()) {
            COV_Point3DD c = *s->GetPrev()->GetCenterImage();
            if (s->GetTypeTransform() == OV_TRANSFORM_ROTATE) {
                tagOV_POINT3DD out;
                s->GetValue(&c, &out);
                c = out;
            }
            s->SetCenterImage(&c);
        }
    } else {
        m_tail->SetCenterImage(point);
        for (CTrasformFUNC* s = m_tail; s->GetPrev(); s = s->GetPrev()) {
            COV_Point3DD c = *s->GetCenterImage();
            if (s->GetTypeTransform() == OV_TRANSFORM_ROTATE) {
                tagOV_POINT3DD out;
                s->RGetValue(&c, &out);
                c = out;
            }
            s->GetPrev()->SetCenterImage(&c);
        }
    }
}

// Takes over the steps themselves instead of copying them. The other chain is left empty, so its
// destructor does not delete them, and this chain keeps its owner.
void CTextTransform::Adopt(CTextTransform& other)
{
    if (&other == this)
        return;
    DeleteAllTransform();
    m_steps = std::move(other.m_steps);
    other.m_steps.clear();
    other.m_head = other.m_tail = nullptr;
    for (CTrasformFUNC* s : m_steps)
        s->SetParent(this);
    UpdateReferences();
}

// The 4 bytes are the step count and the 44 the picture's header, which is written even without a
// picture.
int64_t CTextTransform::RecordSize() const
{
    int64_t n = 4 + 44;
    for (const CTrasformFUNC* s : m_steps)
        n += kTextClassBlock + s->RecordSize();
    if (m_tail && m_tail->Bits()) {
        const auto& h = m_tail->Header().bmiHeader;
        n += int64_t{h.biHeight} * ov::text::Stride(h.biWidth);
    }
    return n;
}

// Of the pictures just the tail's is stored, as it is the finished one.
void CTextTransform::WriteRecord(ov::ByteWriter& out) const
{
    out.I32(static_cast<int32_t>(m_steps.size()));
    for (const CTrasformFUNC* s : m_steps) {
        // The class block: 4 + 4 + 4 + 16 = 28 bytes, which is kTextClassBlock. The reader uses
        // the tag and skips the rest.
        out.U32(0);
        out.I32(s->ClassTag());
        out.U32(0xFFFF);
        out.WriteZeros(16);
        s->WriteRecord(out);
    }
    ov::BITMAPINFO header = ov::text::BitmapHeader(0, 0);
    const uint8_t* bits = nullptr;
    if (m_tail) {
        header = m_tail->Header();
        bits = m_tail->Bits().get();
        if (!bits)
            header.bmiHeader.biWidth = header.bmiHeader.biHeight = 0;
    }
    out.Write(header);
    if (bits)
        out.WriteBytes(bits, static_cast<size_t>(int64_t{header.bmiHeader.biHeight} *
                                                 ov::text::Stride(header.bmiHeader.biWidth)));
}

// Builds the steps and the picture aside and replaces the chain after everything has been read, so
// a bad record leaves the current chain as it is.
bool CTextTransform::ReadRecord(ov::ByteReader& in)
{
    const int32_t n = in.I32();
    // A step takes at least 28 + 120 = 148 bytes, so the count is held against what is left before
    // anything is allocated for it.
    if (!in.Ok() || n < 0 || static_cast<uint64_t>(n) * (kTextClassBlock + kTextStepRecord) > in.Remaining())
        return false;
    std::vector<std::unique_ptr<CTrasformFUNC>> steps;
    for (int32_t i = 0; i < n; ++i) {
        in.Skip(4);
        const int32_t tag = in.I32();
        in.Skip(20);
        if (!in.Ok())
            return false;
        std::unique_ptr<CTrasformFUNC> step;
        if (tag == kTextBaseTag) {
            // The base step and the generic step have one designed size; the stored type
            // (4 bytes after the header) tells which of the two rendered the picture.
            int32_t type = -1;
            // Looks ahead without moving the reader, since ReadRecord has to start at the header.
            if (in.Has(48))
                std::memcpy(&type, in.Data() + in.Position() + 44, 4);
            step.reset(type == OV_TRANSFORM_BASE ? new CTextBase : new CTrasformFUNC);
        } else if (tag == kTextDisplacementTag) {
            step.reset(new CTextDisplacement);
        } else if (tag == kTextRotateTag) {
            step.reset(new CTextRotate);
        } else {
            return false;
        }
        if (!step->ReadRecord(in))
            return false;
        steps.push_back(std::move(step));
    }
    ov::BITMAPINFO header{};
    in.Read(header);
    if (!in.Ok())
        return false;
    const auto& h = header.bmiHeader;
    TextBits bits;
    if (h.biWidth != 0 || h.biHeight != 0) {
        // The side limits keep the byte count below well within size_t, and without steps there
        // would be no tail to hold the picture.
        if (h.biSize != 40 || h.biBitCount != 32 || h.biWidth < 1 || h.biHeight < 1 || h.biWidth > kTextMaxBitmapSide ||
            h.biHeight > kTextMaxBitmapSide || steps.empty())
            return false;
        const size_t bytes = static_cast<size_t>(h.biHeight) * static_cast<size_t>(ov::text::Stride(h.biWidth));
        const uint8_t* p = in.Take(bytes);
        if (!p)
            return false;
        bits.reset(new (std::nothrow) uint8_t[bytes]);
        if (!bits)
            return false;
        std::memcpy(bits.get(), p, bytes);
    }
    DeleteAllTransform();
    for (auto& s : steps) {
        s->SetParent(this);
        m_steps.push_back(s.release());
    }
    // The links come before AfterRead, because a displacement needs its previous step to fit its
    // maps.
    UpdateReferences();
    for (CTrasformFUNC* s = m_head; s; s = s->GetNext())
        s->AfterRead();
    if (m_tail) {
        // The picture belongs to the tail, so its header replaces the one from the step's own
        // record.
        m_tail->Header() = header;
        if (bits)
            m_tail->SetBits(std::move(bits));
    }
    return true;
}
