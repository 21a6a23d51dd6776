// The object records of a vector layer item and their conversion to and from the kernel's vector
// objects. The style of an object is stored as its fields and the GUID of its style; on reading
// the GUID is looked up in the layer's style set, and an unknown one gives the default style of
// the object's kind, which then joins the set.

#include <cmath>
#include <cstring>

#include "OrdVector.h"
#include "context/Kor.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "styles/StyleObject.h"
#include "styles/StyleSet.h"
#include "vector/Vector.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectOps.h"

namespace {

// Sizes in bytes of the fixed parts of a record. GetSize adds them up, while the Put and Take
// helpers move the bytes field by field, so a change to a field has to be made in both places.
constexpr uint64_t kPointSize = 24;
// A style block with its angle: colour 4, pixel size 4, ground size 8, angle 8, ground flag 4 and
// GUID 16 make 44. Without the angle it is 36, which is kLineBlock.
constexpr uint64_t kPointBlock = 44;
constexpr uint64_t kLineBlock = 36;
// One element of a multipoint: two 32-bit words, a point of 24 bytes and a point block of 44, so 8
// + 24 + 44 = 76.
constexpr uint64_t kElementSize = 76;
// TakeSections copies stored bytes straight over an array of these structs, which works only while
// the struct has no padding and no further field.
static_assert(sizeof(tagOV_POINT3DD) == kPointSize, "a stored point is three doubles");

void PutPoint(ov::ByteWriter& w, const tagOV_POINT3DD& p)
{
    w.F64(p.x);
    w.F64(p.y);
    w.F64(p.z);
}

tagOV_POINT3DD TakePoint(ov::ByteReader& r)
{
    tagOV_POINT3DD p{};
    p.x = r.F64();
    p.y = r.F64();
    p.z = r.F64();
    return p;
}

void PutGuid(ov::ByteWriter& w, const ov::GUID& g)
{
    w.U32(g.Data1);
    w.U16(g.Data2);
    w.U16(g.Data3);
    w.WriteBytes(g.Data4, sizeof(g.Data4));
}

ov::GUID TakeGuid(ov::ByteReader& r)
{
    ov::GUID g;
    g.Data1 = r.U32();
    g.Data2 = r.U16();
    g.Data3 = r.U16();
    r.ReadBytes(g.Data4, sizeof(g.Data4));
    return g;
}

// Writes 44 bytes with the angle and 36 without. TakeBlock has to read the same fields in the same
// order with the same withAngle, or everything after the block is shifted.
void PutBlock(ov::ByteWriter& w, const OrdStyleBlock& s, bool withAngle)
{
    w.U32(s.colour);
    w.I32(s.pixel);
    w.F64(s.ground);
    if (withAngle)
        w.F64(s.angle);
    w.U32(s.groundFlag);
    PutGuid(w, s.guid);
}

// Does not test the reader itself: Read returns r.Ok() after its fields are taken, which covers a
// block that was cut short. Without an angle in the record the field keeps the default of
// OrdStyleBlock.
OrdStyleBlock TakeBlock(ov::ByteReader& r, bool withAngle)
{
    OrdStyleBlock s;
    s.colour = r.U32();
    s.pixel = r.I32();
    s.ground = r.F64();
    if (withAngle)
        s.angle = r.F64();
    s.groundFlag = r.U32();
    s.guid = TakeGuid(r);
    return s;
}

// The points of sections or rings: a count and, per section, its point count and points. A ring
// repeats its first point at its end; an empty one is stored with a count of 0 and no repeat.
void PutSections(ov::ByteWriter& w, const CFeature& f, bool closed)
{
    w.U32(static_cast<uint32_t>(f.starts.size()));
    for (size_t s = 0; s < f.starts.size(); ++s) {
        const size_t from = f.starts[s];
        // starts holds the index of each section's first point, and a section runs to the next
        // start or to the end of the points. With starts {0, 3} and 5 points the sections have 3
        // and 2 points; closed, they are stored with counts 4 and 3.
        const size_t to = s + 1 < f.starts.size() ? f.starts[s + 1] : f.points.size();
        const size_t n = to - from;
        w.U32(static_cast<uint32_t>(n + (closed && n ? 1 : 0)));
        for (size_t k = from; k < to; ++k)
            PutPoint(w, f.points[k]);
        if (closed && n)
            PutPoint(w, f.points[from]);
    }
}

// Sections as stored; a section of no points adds none. False when a count does not fit.
bool TakeSections(ov::ByteReader& r, CFeature& f)
{
    const uint32_t count = r.U32();
    // Each section takes at least the 4 bytes of its own count, so a larger number cannot be true
    // and is refused before the loop.
    if (!r.Ok() || count > r.Remaining() / 4)
        return false;
    for (uint32_t s = 0; s < count; ++s) {
        const uint32_t n = r.U32();
        // Dividing the bytes left avoids the overflow that multiplying n could bring. With 100
        // bytes left, at most 4 points are accepted. The check also bounds the resize below.
        if (!r.Ok() || n > r.Remaining() / kPointSize)
            return false;
        // After this skip, starts can hold fewer entries than the stored count, so section numbers
        // in memory may differ from those in the record.
        if (n == 0)
            continue;
        f.starts.push_back(static_cast<uint32_t>(f.points.size()));
        // The points lie packed as the record stores them (the count was held to the bytes).
        const uint8_t* bytes = r.Take(size_t(n) * kPointSize);
        if (!bytes)
            return false;
        const size_t at = f.points.size();
        f.points.resize(at + n);
        std::memcpy(f.points.data() + at, bytes, size_t(n) * kPointSize);
    }
    return r.Ok();
}

// The number of bytes PutSections writes for the same arguments. For starts {0, 3} and 5 points,
// open sections take 4 + 8 + 120 = 132 bytes; closed ones repeat two points and take 180.
uint64_t SectionBytes(const CFeature& f, bool closed)
{
    uint64_t n = 4 + 4 * f.starts.size() + kPointSize * f.points.size();
    if (closed)
        for (size_t s = 0; s < f.starts.size(); ++s) {
            const size_t to = s + 1 < f.starts.size() ? f.starts[s + 1] : f.points.size();
            if (to > f.starts[s])
                n += kPointSize;
        }
    return n;
}

// A missing point reads as the origin, so Write still puts out the full fixed size that GetSize
// has announced.
tagOV_POINT3DD PointAt(const CFeature& f, size_t k)
{
    return k < f.points.size() ? f.points[k] : tagOV_POINT3DD{};
}

}  // namespace

// Gives the exact length of what Write puts out for the same type, without the type number itself.
// The cases of GetSize, Write and Read describe one layout three times and must change together.
// Types without a body give 0.
uint64_t CFeature::GetSize() const
{
    switch (type) {
    case ORD_FEATURE_POINT: return kPointSize + kPointBlock;
    case ORD_FEATURE_MULTIPOINT: return 4 + kElementSize * points.size() + kPointBlock;
    case ORD_FEATURE_LINE:
    case ORD_FEATURE_RECT: return 2 * kPointSize + kLineBlock;
    case ORD_FEATURE_ROUNDRECT: return 2 * kPointSize + 4 + kLineBlock;
    case ORD_FEATURE_POLYLINE: return SectionBytes(*this, false) + 4 + kLineBlock;
    case ORD_FEATURE_REGION: return SectionBytes(*this, true) + 4 + 24 + kLineBlock;
    case ORD_FEATURE_CIRCLE: return kPointSize + 4 + kLineBlock;
    case ORD_FEATURE_ELLIPSE: return kPointSize + 12 + kLineBlock + 8;
    case ORD_FEATURE_ARC: return 72;
    // The extra 1 is the closing zero byte. The text "abc" gives 24 + 4 + 3 + 1 + 44 = 76.
    case ORD_FEATURE_ANNOTATION: return kPointSize + 4 + text.size() + 1 + kPointBlock;
    case ORD_FEATURE_COLLECTION: {
        uint64_t n = 4;
        // Each member is preceded by its 4-byte type number, which its own GetSize does not count.
        for (const auto& m : members)
            n += 4 + m->GetSize();
        return n;
    }
    default: return 0;
    }
}

// Writes the body alone; the type of a top-level record is not part of it. Only a collection
// writes type numbers, those of its members, because Read needs them to create each member.
void CFeature::Write(ov::ByteWriter& w) const
{
    switch (type) {
    case ORD_FEATURE_POINT:
        PutPoint(w, PointAt(*this, 0));
        PutBlock(w, style, true);
        break;
    case ORD_FEATURE_MULTIPOINT:
        w.U32(static_cast<uint32_t>(points.size()));
        // Each element is laid out like a point record of its own with a zeroed style block. The
        // one style that counts follows after the last element, and Read skips the two words and
        // the block of every element.
        for (const tagOV_POINT3DD& p : points) {
            w.U32(0);
            w.U32(ORD_FEATURE_POINT);
            PutPoint(w, p);
            w.WriteZeros(kPointBlock);
        }
        PutBlock(w, style, true);
        break;
    case ORD_FEATURE_LINE:
    case ORD_FEATURE_RECT:
    case ORD_FEATURE_ROUNDRECT:
        PutPoint(w, PointAt(*this, 0));
        PutPoint(w, PointAt(*this, 1));
        if (type == ORD_FEATURE_ROUNDRECT)
            w.F32(radius);
        PutBlock(w, style, false);
        break;
    case ORD_FEATURE_POLYLINE:
        PutSections(w, *this, false);
        w.U32(0);
        PutBlock(w, style, false);
        break;
    case ORD_FEATURE_REGION:
        PutSections(w, *this, true);
        // These 4 bytes and the 24 below are the 28 that Read skips between the rings and the
        // style; a polyline has just the 4.
        w.U32(0);
        w.WriteZeros(24);
        PutBlock(w, style, false);
        break;
    case ORD_FEATURE_CIRCLE:
        PutPoint(w, PointAt(*this, 0));
        w.F32(radius);
        PutBlock(w, style, false);
        break;
    case ORD_FEATURE_ELLIPSE:
        PutPoint(w, PointAt(*this, 0));
        w.F32(axisX);
        w.F32(axisY);
        w.F32(angle);
        PutBlock(w, style, false);
        w.WriteZeros(8);
        break;
    case ORD_FEATURE_ARC:
        w.WriteZeros(72);
        break;
    case ORD_FEATURE_ANNOTATION:
        PutPoint(w, PointAt(*this, 0));
        // The stored length counts the closing zero: "abc" is stored with length 4.
        w.U32(static_cast<uint32_t>(text.size() + 1));
        w.WriteBytes(text.data(), text.size());
        w.U8(0);
        PutBlock(w, style, true);
        break;
    case ORD_FEATURE_COLLECTION:
        w.U32(static_cast<uint32_t>(members.size()));
        for (const auto& m : members) {
            w.U32(m->type);
            m->Write(w);
        }
        break;
    default: break;
    }
}

// Reads the body for the type the feature was created with. Points and sections are appended, so a
// feature used before must go through Clear first. On false the fields read so far stay filled.
// The member flag tells that the feature stands in a collection.
bool CFeature::Read(ov::ByteReader& r, bool member)
{
    switch (type) {
    case ORD_FEATURE_NULL: return true;
    case ORD_FEATURE_POINT:
        points.push_back(TakePoint(r));
        style = TakeBlock(r, true);
        break;
    case ORD_FEATURE_MULTIPOINT: {
        const uint32_t n = r.U32();
        // Bounds the count by the bytes left, at 76 bytes an element, before the loop adds any
        // point.
        if (!r.Ok() || n > r.Remaining() / kElementSize)
            return false;
        for (uint32_t k = 0; k < n; ++k) {
            r.Skip(8);
            points.push_back(TakePoint(r));
            r.Skip(kPointBlock);
        }
        style = TakeBlock(r, true);
        break;
    }
    case ORD_FEATURE_LINE:
    case ORD_FEATURE_RECT:
    case ORD_FEATURE_ROUNDRECT:
        points.push_back(TakePoint(r));
        points.push_back(TakePoint(r));
        if (type == ORD_FEATURE_ROUNDRECT)
            radius = r.F32();
        style = TakeBlock(r, false);
        break;
    case ORD_FEATURE_POLYLINE:
    case ORD_FEATURE_REGION:
        if (!TakeSections(r, *this))
            return false;
        // Steps over the filler between the sections and the style: 4 bytes for a polyline, 4 + 24
        // for a region.
        r.Skip(type == ORD_FEATURE_REGION ? 28 : 4);
        style = TakeBlock(r, false);
        break;
    case ORD_FEATURE_CIRCLE:
        points.push_back(TakePoint(r));
        radius = r.F32();
        style = TakeBlock(r, false);
        break;
    case ORD_FEATURE_ELLIPSE:
        points.push_back(TakePoint(r));
        axisX = r.F32();
        axisY = r.F32();
        angle = r.F32();
        style = TakeBlock(r, false);
        r.Skip(8);
        break;
    case ORD_FEATURE_ARC:
        // Nothing is built from an arc: its first 60 bytes are taken and left.
        r.Skip(60);
        // The last 12 of an arc's 72 bytes may be missing, as at the end of the data. Skipping no
        // more than what remains keeps the reader from failing there, so a 60-byte arc still reads
        // as good.
        r.Skip(r.Remaining() < 12 ? r.Remaining() : 12);
        break;
    case ORD_FEATURE_ANNOTATION: {
        points.push_back(TakePoint(r));
        const uint32_t length = r.U32();
        const uint8_t* bytes = r.Ok() && length <= r.Remaining() ? r.Take(length) : nullptr;
        if (!bytes)
            return false;
        // The text ends at its first zero, which drops the terminator that Write adds. When there
        // is no zero, the whole stored length is taken.
        const void* zero = std::memchr(bytes, 0, length);
        text.assign(reinterpret_cast<const char*>(bytes),
                    zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : length);
        style = TakeBlock(r, true);
        break;
    }
    case ORD_FEATURE_COLLECTION: {
        // A collection inside a collection ends the member list it stands in.
        if (member)
            return false;
        const uint32_t n = r.U32();
        // Every member takes at least the 4 bytes of its type, so a count beyond a quarter of the
        // bytes left is refused.
        if (!r.Ok() || n > r.Remaining() / 4)
            return false;
        members.clear();
        // A member that cannot be read ends the loop, but those before it are kept. The result
        // then depends on the reader alone: a nested collection found as the third member leaves
        // two members and still gives true if no read ran past the end.
        for (uint32_t k = 0; k < n && r.Ok(); ++k) {
            const uint32_t t = r.U32();
            if (!r.Ok() || t == ORD_FEATURE_COLLECTION)
                break;
            std::unique_ptr<CFeature> m(CreateFeature(t));
            if (!m)
                continue;  // a member type above 11 has no body
            if (!m->Read(r, true))
                break;
            members.push_back(std::move(m));
        }
        return r.Ok();
    }
    default: return false;
    }
    return r.Ok();
}

// Resets everything except the type, so the same feature can read another record of its kind.
void CFeature::Clear()
{
    points.clear();
    starts.clear();
    radius = 0.0f;
    axisX = 0.0f;
    axisY = 0.0f;
    angle = 0.0f;
    text.clear();
    style = OrdStyleBlock{};
    members.clear();
}

// Accepts every number from 0 to the collection type and gives null above it. The caller owns the
// feature and hands it to DeleteFeature, or holds it in a unique_ptr as the code here does.
CFeature* CreateFeature(uint32_t type)
{
    return type <= ORD_FEATURE_COLLECTION ? new CFeature(type) : nullptr;
}

void DeleteFeature(CFeature* feature)
{
    delete feature;
}

namespace {

// The style fields of a record and the GUID of the object's style (zeros for none); the
// reference the record's style carries is dropped once the GUID is copied.
template <class Record>
void TakeStyle(Record& record, OrdStyleBlock* block, double angle, bool hasAngle)
{
    block->colour = record.colour;
    // Chosen at compile time by the fields the record has: records with a size fill pixel and
    // ground from it, the others from their width. The branch not taken is not compiled for that
    // record, so it may name fields the record lacks.
    if constexpr (requires { record.size; }) {
        block->pixel = record.size;
        block->ground = record.groundSize;
    } else {
        block->pixel = record.width;
        block->ground = record.groundWidth;
    }
    block->angle = hasAngle ? angle : 0.0;
    block->groundFlag = record.groundFlag ? 1 : 0;
    // Filling the record gave this code a reference to the style. It is released just once, and
    // after the GUID is copied, as the release may be the last one.
    if (record.style) {
        COV_StyleObject* s = record.style;
        s->GetGuid(&block->guid);
        s->Release();
    }
}

// The start is recorded even when there is no data, so an empty ring or line section keeps its
// place in the order.
void AppendSection(CFeature* f, const tagOV_POINT3DD* data, uint32_t n)
{
    f->starts.push_back(static_cast<uint32_t>(f->points.size()));
    if (data)
        f->points.insert(f->points.end(), data, data + n);
}

}  // namespace

// The caller owns the result; the object is only read. The kernel's kinds are fewer than the
// record types, so a rectangle or circle that was read from a record comes back as a region or an
// ellipse. An object of unknown kind, or one whose geometry cannot be got, gives null.
CFeature* FeatureFromObject(Ckor_VectorObject* object)
{
    if (!object)
        return nullptr;
    std::unique_ptr<CFeature> f;
    switch (object->GetType()) {
    case 0: return CreateFeature(ORD_FEATURE_NULL);
    case OV_VECTOR_POINT: {
        Ckor_VectorPoint* point = object->GetObjPoint();
        if (!point)
            return nullptr;
        const uint32_t n = point->GetNumPoints();
        // Exactly one point makes a point record. No points at all make a multipoint with a count
        // of 0, because a point record has no way to say that it is empty.
        f.reset(CreateFeature(n == 1 ? ORD_FEATURE_POINT : ORD_FEATURE_MULTIPOINT));
        if (const tagOV_POINT3DD* data = point->GetData())
            f->points.assign(data, data + n);
        else if (n)
            return nullptr;
        VECTOR_POINT_STYLE s{};
        point->GetStyle(&s);
        TakeStyle(s, &f->style, s.angle, true);
        break;
    }
    case OV_VECTOR_LINE: {
        Ckor_VectorLine* line = object->GetObjLine();
        const int sections = line ? static_cast<int>(line->GetNumSection()) : 0;
        if (sections <= 0)
            return nullptr;
        // One section of two points fits the fixed-size line record. Everything else, such as two
        // sections or a single section of three points, becomes a polyline.
        const bool two = sections == 1 && line->GetNumPoints(0) == 2;
        f.reset(CreateFeature(two ? ORD_FEATURE_LINE : ORD_FEATURE_POLYLINE));
        for (int s = 0; s < sections; ++s)
            AppendSection(f.get(), line->GetData(s), line->GetNumPoints(s));
        // A line record has no sections: its ends are simply points 0 and 1.
        if (two)
            f->starts.clear();
        VECTOR_LINE_STYLE st{};
        line->GetStyle(&st);
        TakeStyle(st, &f->style, 0.0, false);
        break;
    }
    case OV_VECTOR_POLYGON: {
        Ckor_VectorPolygon* polygon = object->GetObjPolygon();
        if (!polygon)
            return nullptr;
        f.reset(CreateFeature(ORD_FEATURE_REGION));
        // The rings are taken open, without a repeated first point, as Write adds that point
        // itself. Read, by contrast, leaves the repeat in the points, and ObjectFromFeature relies
        // on it being there. The two forms of a region feature are therefore not interchangeable.
        if (COV_RegionCmx* region = polygon->GetRegion())
            for (int r = 0; r < region->GetPolygonSize(); ++r) {
                const COV_PolygonD* ring = region->GetPolygon(r);
                AppendSection(f.get(), ring ? ring->GetData() : nullptr, ring ? ring->GetSize() : 0);
            }
        VECTOR_POLYGON_STYLE st{};
        polygon->GetStyle(&st);
        TakeStyle(st, &f->style, 0.0, false);
        break;
    }
    case OV_VECTOR_ELLIPSE: {
        Ckor_VectorEllipse* ellipse = object->GetObjEllipse();
        const tagOV_RECT3DD* rect = ellipse ? ellipse->GetRect() : nullptr;
        if (!rect)
            return nullptr;
        f.reset(CreateFeature(ORD_FEATURE_ELLIPSE));
        // The centre and half axes come from the bounding rectangle: left 6, right 14, top 23 and
        // bottom 17 give centre (10, 20) and axes 4 and 3. The absolute values below keep the axes
        // positive whichever way the rectangle runs.
        f->points.push_back({(rect->left + rect->right) * 0.5, (rect->top + rect->bottom) * 0.5, 0.0});
        f->axisX = static_cast<float>(std::fabs(rect->right - rect->left)) * 0.5f;
        f->axisY = static_cast<float>(std::fabs(rect->bottom - rect->top)) * 0.5f;
        VECTOR_ELLIPSE_STYLE st{};
        ellipse->GetStyle(&st);
        TakeStyle(st, &f->style, 0.0, false);
        break;
    }
    case OV_VECTOR_TEXT: {
        Ckor_VectorText* text = object->GetObjText();
        if (!text)
            return nullptr;
        f.reset(CreateFeature(ORD_FEATURE_ANNOTATION));
        f->points.push_back(text->GetTextPoint());
        const char* bytes = text->GetText();
        const int length = text->GetLength();
        // Stops at a zero inside the given length, so the stored text holds no zero before its
        // terminator and Read gets back the same bytes.
        if (bytes && length > 0)
            f->text.assign(bytes, strnlen(bytes, static_cast<size_t>(length)));
        VECTOR_TEXT_STYLE st{};
        text->GetStyle(&st);
        TakeStyle(st, &f->style, st.angle, true);
        break;
    }
    default: return nullptr;
    }
    return f.release();
}

namespace {

// The layer's style of the kind with the GUID, else the default style of the object kind added
// to the layer's set. No reference is kept for the caller: the set holds the style.
COV_StyleObject* BindStyle(Ckor_Vector* layer, CKOR* kor, int objectKind, const ov::GUID& guid)
{
    COV_StyleSet* set = layer->GetStyleSet();
    COV_StyleObject* found = nullptr;
    // A null GUID marks an object stored without a style, so there is nothing to look up and the
    // default is used.
    if (set && !guid.IsNull()) {
        switch (objectKind) {
        case OV_VECTOR_POINT: found = set->FindMarker(&guid); break;
        case OV_VECTOR_LINE: found = set->FindLine(&guid); break;
        case OV_VECTOR_TEXT: found = set->FindText(&guid); break;
        // Ellipses are filled shapes and share the polygon styles, so they take this branch too.
        default: found = set->FindPolygon(&guid); break;
        }
    }
    if (found) {
        // The lookup hands out a reference of its own. The set keeps the style alive after this
        // release, so the returned pointer is good as long as the style stays in the set.
        found->Release();
        return found;
    }
    COV_StyleObject* fallback = ov::vops::DefaultStyle(kor, objectKind);
    return fallback && set ? set->AddStyle(fallback) : nullptr;
}

// The reverse of TakeStyle for the plain fields. It leaves record->style alone: each caller sets
// that from BindStyle, since the kind of style differs.
template <class Record>
void FillStyle(Record* record, const OrdStyleBlock& b)
{
    record->colour = b.colour;
    if constexpr (requires { record->size; }) {
        record->size = b.pixel;
        record->groundSize = b.ground;
        record->angle = b.angle;
    } else {
        record->width = b.pixel;
        record->groundWidth = b.ground;
    }
    record->groundFlag = b.groundFlag ? 1 : 0;
}

void SetPolygonRing(COV_PolygonD* ring, const tagOV_POINT3DD* points, uint32_t n)
{
    if (!ring)
        return;
    ring->SetSize(n);
    // The size is read back to see whether the ring really got its room; copying without it could
    // write past the buffer. A ring that did not is left as it is, and the caller is not told.
    if (ring->GetSize() != n)
        return;
    if (n)
        std::memcpy(ring->GetData(), points, n * sizeof(tagOV_POINT3DD));
    // The bound does not follow a copy straight into the buffer, so it is computed anew here.
    ring->UpdateBoundRect();
}

// The points of a point or multipoint record into a point object; false when they do not fit.
bool SetRecordPoints(Ckor_VectorPoint* point, const CFeature* f)
{
    const uint32_t n = static_cast<uint32_t>(f->points.size());
    // Passing no data only makes room for n points; they are copied below once the size and the
    // buffer are confirmed.
    point->SetPoints(static_cast<int>(n), nullptr);
    if (point->GetNumPoints() != n || (n && !point->GetData()))
        return false;
    if (n)
        std::memcpy(point->GetData(), f->points.data(), n * sizeof(tagOV_POINT3DD));
    return true;
}

void SetPointStyle(Ckor_VectorPoint* point, const OrdStyleBlock& block, COV_StyleObject* style)
{
    VECTOR_POINT_STYLE s{};
    FillStyle(&s, block);
    s.style = style ? style->GetStyleMarker() : nullptr;
    point->SetStyle(&s);
}

// Owns an object while it is being filled, so that every early return in ObjectFromFeature deletes
// the unfinished object. Release hands it over and leaves null behind for the destructor.
struct NewObject {
    Ckor_VectorObject* object = nullptr;
    ~NewObject() { Ckor_VectorObject::DeleteObject(object); }
    Ckor_VectorObject* Release()
    {
        Ckor_VectorObject* o = object;
        object = nullptr;
        return o;
    }
};

}  // namespace

// Creates an object of the matching kind through the layer, sets its geometry, then its style, and
// gives it to the caller, who must delete it or pass it on. BindStyle may add a default style to
// the layer's set on the way. Null, arc and collection records give null.
Ckor_VectorObject* ObjectFromFeature(const CFeature* f, Ckor_Vector* layer, CKOR* kor)
{
    if (!f || !layer)
        return nullptr;
    NewObject made;
    const auto sectionEnd = [f](size_t s) {
        return s + 1 < f->starts.size() ? f->starts[s + 1] : static_cast<uint32_t>(f->points.size());
    };
    switch (f->type) {
    case ORD_FEATURE_POINT:
    case ORD_FEATURE_MULTIPOINT: {
        made.object = layer->CreateObject(OV_VECTOR_POINT);
        Ckor_VectorPoint* point = made.object ? made.object->GetObjPoint() : nullptr;
        if (!point || !SetRecordPoints(point, f))
            return nullptr;
        SetPointStyle(point, f->style, BindStyle(layer, kor, OV_VECTOR_POINT, f->style.guid));
        break;
    }
    case ORD_FEATURE_LINE:
    case ORD_FEATURE_POLYLINE: {
        made.object = layer->CreateObject(OV_VECTOR_LINE);
        Ckor_VectorLine* line = made.object ? made.object->GetObjLine() : nullptr;
        if (!line)
            return nullptr;
        if (f->type == ORD_FEATURE_LINE) {
            line->SetNumSection(1);
            // Copies two points without looking at the count, so a line feature must hold both
            // ends, as Read leaves it.
            SetPolygonRing(line->GetPolygon(0), f->points.data(), 2);
        } else {
            line->SetNumSection(static_cast<int>(f->starts.size()));
            for (size_t s = 0; s < f->starts.size(); ++s)
                SetPolygonRing(line->GetPolygon(static_cast<int>(s)), f->points.data() + f->starts[s],
                               sectionEnd(s) - f->starts[s]);
        }
        VECTOR_LINE_STYLE s{};
        FillStyle(&s, f->style);
        COV_StyleObject* style = BindStyle(layer, kor, OV_VECTOR_LINE, f->style.guid);
        s.style = style ? style->GetStyleLine() : nullptr;
        line->SetStyle(&s);
        break;
    }
    case ORD_FEATURE_RECT:
    case ORD_FEATURE_ROUNDRECT:
    case ORD_FEATURE_REGION: {
        made.object = layer->CreateObject(OV_VECTOR_POLYGON);
        Ckor_VectorPolygon* polygon = made.object ? made.object->GetObjPolygon() : nullptr;
        if (!polygon)
            return nullptr;
        // The region is made with the rings.
        polygon->SetPolygonSize(f->type == ORD_FEATURE_REGION ? static_cast<int>(f->starts.size()) : 1);
        COV_RegionCmx* region = polygon->GetRegion();
        if (!region)
            return nullptr;
        if (f->type == ORD_FEATURE_REGION) {
            for (size_t s = 0; s < f->starts.size(); ++s) {
                // The stored ring ends with its first point once more.
                const uint32_t n = sectionEnd(s) - f->starts[s];
                // Leaves out the repeated point: a square stored with 5 points becomes a ring of
                // 4. An empty section must stay at 0, as n - 1 would wrap around in unsigned
                // arithmetic.
                SetPolygonRing(region->GetPolygon(static_cast<int>(s)), f->points.data() + f->starts[s],
                               n ? n - 1 : 0);
            }
            // Has to come after the loop, because it works from the bounds of the filled rings to
            // mark the outer ones.
            region->DefineExternal();
        } else {
            const tagOV_POINT3DD a = PointAt(*f, 0);
            const tagOV_POINT3DD b = PointAt(*f, 1);
            // Two opposite corners become a ring of four: (0, 0) and (4, 3) give (0, 0), (4, 0),
            // (4, 3), (0, 3). The added corners take their z from a and b in turn. The radius of a
            // rounded rectangle is not used.
            const tagOV_POINT3DD corners[4] = {a, {b.x, a.y, a.z}, b, {a.x, b.y, b.z}};
            SetPolygonRing(region->GetPolygon(0), corners, 4);
        }
        VECTOR_POLYGON_STYLE s{};
        FillStyle(&s, f->style);
        COV_StyleObject* style = BindStyle(layer, kor, OV_VECTOR_POLYGON, f->style.guid);
        s.style = style ? style->GetStylePolygon() : nullptr;
        polygon->SetStyle(&s);
        break;
    }
    case ORD_FEATURE_CIRCLE:
    case ORD_FEATURE_ELLIPSE: {
        made.object = layer->CreateObject(OV_VECTOR_ELLIPSE);
        Ckor_VectorEllipse* ellipse = made.object ? made.object->GetObjEllipse() : nullptr;
        if (!ellipse)
            return nullptr;
        const tagOV_POINT3DD c = PointAt(*f, 0);
        const double a = f->type == ORD_FEATURE_CIRCLE ? f->radius : f->axisX;
        const double b = f->type == ORD_FEATURE_CIRCLE ? f->radius : f->axisY;
        // A circle lies at height 0, while an ellipse keeps the z of its centre.
        const double z = f->type == ORD_FEATURE_CIRCLE ? 0.0 : c.z;
        tagOV_RECT3DD rect{};
        // The top is the larger y. Centre (10, 20) with axes 4 and 3 gives left 6, top 23, right
        // 14 and bottom 17, from which FeatureFromObject gets the same centre and axes back.
        rect.left = c.x - a;
        rect.top = c.y + b;
        rect.right = c.x + a;
        rect.bottom = c.y - b;
        rect.zBottom = z;
        rect.zTop = z;
        ellipse->SetRect(&rect);
        VECTOR_ELLIPSE_STYLE s{};
        FillStyle(&s, f->style);
        COV_StyleObject* style = BindStyle(layer, kor, OV_VECTOR_ELLIPSE, f->style.guid);
        s.style = style ? style->GetStylePolygon() : nullptr;
        ellipse->SetStyle(&s);
        break;
    }
    case ORD_FEATURE_ANNOTATION: {
        made.object = layer->CreateObject(OV_VECTOR_TEXT);
        Ckor_VectorText* text = made.object ? made.object->GetObjText() : nullptr;
        if (!text)
            return nullptr;
        text->SetTextPoint(PointAt(*f, 0));
        text->SetText(f->text.c_str(), static_cast<int>(f->text.size()));
        VECTOR_TEXT_STYLE s{};
        FillStyle(&s, f->style);
        COV_StyleObject* style = BindStyle(layer, kor, OV_VECTOR_TEXT, f->style.guid);
        s.style = style ? style->GetStyleText() : nullptr;
        text->SetStyle(&s);
        break;
    }
    default: return nullptr;
    }
    return made.Release();
}

// Creates no objects yet: the kept point and polygon are made when the first record that can use
// them arrives.
OrdRecordObjects::OrdRecordObjects(Ckor_Vector* layer, CKOR* kor)
    : m_layer(layer)
    , m_kor(kor)
{
}

// Everything Make has returned is owned here and ends with this object. The three pointers never
// share an object, since each is set from its own creation, so none is deleted twice.
OrdRecordObjects::~OrdRecordObjects()
{
    Ckor_VectorObject::DeleteObject(m_made);
    Ckor_VectorObject::DeleteObject(m_point.object);
    Ckor_VectorObject::DeleteObject(m_polygon.object);
}

namespace {

// Whether a kept object may take a record whose style is `styled`. The kept object is a new
// one's equal once its geometry and its style are set, but for the GUID of the last style it
// was stored with: once it has had a style, a record without one gets a new object.
bool KeptTakes(bool keptStyled, bool styled)
{
    // A record with a style fits any kept object. One without fits only while the kept object has
    // not had a style yet.
    return styled || !keptStyled;
}

}  // namespace

// Gives the single ring of the kept polygon, making the polygon on first use. Null means that it
// could not be set up, and Make then builds the region through ObjectFromFeature instead.
COV_PolygonD* OrdRecordObjects::KeptRing()
{
    if (!m_polygon.object) {
        m_polygon.object = m_layer->CreateObject(OV_VECTOR_POLYGON);
        if (Ckor_VectorPolygon* polygon = m_polygon.object ? m_polygon.object->GetObjPolygon() : nullptr)
            polygon->SetPolygonSize(1);
    }
    Ckor_VectorPolygon* polygon = m_polygon.object ? m_polygon.object->GetObjPolygon() : nullptr;
    COV_RegionCmx* region = polygon ? polygon->GetRegion() : nullptr;
    return region && region->GetPolygonSize() == 1 ? region->GetPolygon(0) : nullptr;
}

// Fills the kept polygon, or a new one when the kept one may not take the record. Make calls it
// only for a region with exactly one section and after KeptRing has succeeded; the code relies on
// both for starts[0] and for m_polygon.object.
Ckor_VectorObject* OrdRecordObjects::MakeRing(const CFeature* f)
{
    COV_StyleObject* style = BindStyle(m_layer, m_kor, OV_VECTOR_POLYGON, f->style.guid);
    // A style that yields no polygon style counts as none, because the object would then be given
    // a null style.
    const bool styled = style && style->GetStylePolygon();
    Ckor_VectorObject* object = m_polygon.object;
    if (KeptTakes(m_polygon.styled, styled)) {
        // Once set, the flag stays set, as the kept polygon goes on carrying the GUID of a style
        // it has had.
        m_polygon.styled = m_polygon.styled || styled;
    } else {
        // Held in m_made as well, so that the next Make or the destructor deletes it.
        object = m_made = m_layer->CreateObject(OV_VECTOR_POLYGON);
        if (Ckor_VectorPolygon* polygon = object ? object->GetObjPolygon() : nullptr)
            polygon->SetPolygonSize(1);
    }
    Ckor_VectorPolygon* polygon = object ? object->GetObjPolygon() : nullptr;
    COV_RegionCmx* region = polygon ? polygon->GetRegion() : nullptr;
    COV_PolygonD* ring = region && region->GetPolygonSize() == 1 ? region->GetPolygon(0) : nullptr;
    if (!ring)
        return nullptr;
    // The stored ring ends with its first point once more.
    const uint32_t stored = static_cast<uint32_t>(f->points.size()) - f->starts[0];
    const uint32_t n = stored ? stored - 1 : 0;
    ring->SetSize(n);
    if (ring->GetSize() != n)
        return nullptr;
    if (n)
        std::memcpy(ring->GetData(), f->points.data() + f->starts[0], n * sizeof(tagOV_POINT3DD));
    // A lone ring is outer, as DefineExternal makes it; the bound that DefineExternal would
    // compute first (SetSize has zeroed it) the stream computes as it adds the object.
    ring->SetExternal(1);
    VECTOR_POLYGON_STYLE s{};
    FillStyle(&s, f->style);
    s.style = style ? style->GetStylePolygon() : nullptr;
    polygon->SetStyle(&s);
    return object;
}

// Gives an object for the record that stays owned here. It is good until the next call, which
// deletes a new object or refills a kept one in place, so the caller must be done with it by then.
// Reusing the kept objects saves creating one for each point or single-ring region.
Ckor_VectorObject* OrdRecordObjects::Make(const CFeature* f)
{
    Ckor_VectorObject::DeleteObject(m_made);
    // Cleared at once, as several returns below leave m_made unset and the next call would delete
    // the old object again.
    m_made = nullptr;
    if (!f || !m_layer)
        return nullptr;
    if (f->type == ORD_FEATURE_REGION && f->starts.size() == 1 && KeptRing())
        return MakeRing(f);
    // Other kinds, and regions with several rings or none, get a new object each time.
    if (f->type != ORD_FEATURE_POINT && f->type != ORD_FEATURE_MULTIPOINT)
        return m_made = ObjectFromFeature(f, m_layer, m_kor);
    if (!m_point.object)
        m_point.object = m_layer->CreateObject(OV_VECTOR_POINT);
    Ckor_VectorPoint* point = m_point.object ? m_point.object->GetObjPoint() : nullptr;
    // The kept object gets the points before it is known whether it may be used. If it may not,
    // the new object below is given the same points again.
    if (!point || !SetRecordPoints(point, f))
        return nullptr;
    COV_StyleObject* style = BindStyle(m_layer, m_kor, OV_VECTOR_POINT, f->style.guid);
    // Besides the style's GUID, a kept point keeps its bound, which only points set anew: a
    // record without points gets a new object.
    const bool styled = style && style->GetStyleMarker();
    if (!f->points.empty() && KeptTakes(m_point.styled, styled)) {
        m_point.styled = m_point.styled || styled;
        SetPointStyle(point, f->style, style);
        return m_point.object;
    }
    // Reached by a record without points, or by one without a style after the kept point has had
    // one. The kept point stays for later records.
    m_made = m_layer->CreateObject(OV_VECTOR_POINT);
    point = m_made ? m_made->GetObjPoint() : nullptr;
    if (!point || !SetRecordPoints(point, f))
        return nullptr;
    SetPointStyle(point, f->style, style);
    return m_made;
}
