#include "DxfEntityRecords.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cassert>
#include <cstring>
#include <initializer_list>
#include <span>
#include <type_traits>

namespace {

// ---------------------------------------------------------------------------------------------
// Values

int16_t I16(const DXF_GROUP& g) { return static_cast<int16_t>(g.Integer()); }
int32_t I32(const DXF_GROUP& g) { return static_cast<int32_t>(g.Integer()); }
// 280-299 are kept through their low byte.
uint8_t U8(const DXF_GROUP& g) { return static_cast<uint8_t>(g.Integer()); }
double R(const DXF_GROUP& g) { return g.Real(); }
std::string T(const DXF_GROUP& g) { return std::string(g.Text()); }

// One fill: the group list, where the walk stands and how name fields are cut.
class Fill {
public:
    Fill(const std::vector<DXF_GROUP>& groups, bool utf8) : m_groups(groups), m_utf8(utf8) {}

    template <class F>
    void Walk(F&& on)
    {
        for (m_index = 0; m_index < m_groups.size(); ++m_index)
            on(m_groups[m_index]);
    }
    // Groups after the current one: no array made by a count may be larger.
    size_t Left() const { return m_groups.size() - m_index - 1; }
    // A name field: the text cut to the field's width.
    void Name(std::string& field, const DXF_GROUP& g, size_t width) const
    {
        field.assign(DxfCut(g.Text(), width, m_utf8));
    }

private:
    const std::vector<DXF_GROUP>& m_groups;
    size_t m_index = 0;
    bool m_utf8;
};

// Sets the coordinate of `point` that `code` names in the family whose x code is `base`
// (10 → x, 20 → y, 30 → z for base 10); false when the code is not of that family.
bool SetCoordinate(DXF_POINT& point, int code, int base, double value)
{
    if (code == base)
        point.x = value;
    else if (code == base + 10)
        point.y = value;
    else if (code == base + 20)
        point.z = value;
    else
        return false;
    return true;
}

bool Point(DXF_POINT& point, const DXF_GROUP& g, int base) { return SetCoordinate(point, g.code, base, g.Real()); }

// An array made by a count group, filled element by element. A negative count makes none; an
// array never holds more elements than there are groups left to fill it; a later count group
// replaces it; at the end it keeps the elements that were filled.
template <class T>
class Array {
public:
    explicit Array(std::vector<T>& items) : m_items(items) { m_items.clear(); }

    void Make(int64_t count, size_t left)
    {
        m_items.clear();
        m_filled = 0;
        m_exists = count >= 0;
        if (m_exists)
            m_items.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), left)));
    }
    // The element being filled, or null when there is no array or it is full.
    T* Current() { return m_exists && m_filled < m_items.size() ? &m_items[m_filled] : nullptr; }
    // The element filled last, or null.
    T* Previous() { return m_filled > 0 ? &m_items[m_filled - 1] : nullptr; }
    void Next()
    {
        if (Current())
            ++m_filled;
    }
    bool Exists() const { return m_exists; }
    size_t Filled() const { return m_filled; }
    // Drops the unfilled tail; answers the element count.
    template <class C>
    void Finish(C& count)
    {
        m_items.resize(m_filled);
        count = static_cast<C>(m_filled);
    }

private:
    std::vector<T>& m_items;
    size_t m_filled = 0;
    bool m_exists = false;
};

// Text made of 1 and 3 groups in file order: the first creates it; when that was a 3, every
// later one is appended, when it was a 1 the next one creates the text anew. A text that
// `appendAll` is set for appends every group after the first whatever its code.
class JoinedText {
public:
    explicit JoinedText(std::string& text, bool appendAll = false) : m_text(text), m_appendAll(appendAll) {}
    void Add(const DXF_GROUP& g)
    {
        if (m_appending) {
            m_text.append(g.Text());
        } else {
            m_text.assign(g.Text());
            m_appending = m_appendAll || g.code == 3;
        }
    }

private:
    std::string& m_text;
    bool m_appendAll;
    bool m_appending = false;
};

// Points of an array, one per x/y/z run: the z group moves on to the next point.
void ArrayPoint(Array<DXF_POINT>& points, const DXF_GROUP& g, int base)
{
    if (DXF_POINT* p = points.Current()) {
        SetCoordinate(*p, g.code, base, g.Real());
        if (g.code == base + 20)
            points.Next();
    }
}

// ---------------------------------------------------------------------------------------------
// Field tables: for each kind, the group codes that fill a field of its record, and one reader
// that walks a group list through them.

// A group's value in a field of the field's type.
void Assign(int16_t& v, const DXF_GROUP& g) { v = I16(g); }
void Assign(int32_t& v, const DXF_GROUP& g) { v = I32(g); }
void Assign(uint8_t& v, const DXF_GROUP& g) { v = U8(g); }
void Assign(double& v, const DXF_GROUP& g) { v = R(g); }
void Assign(std::string& v, const DXF_GROUP& g) { v = T(g); }
// A point takes the coordinate that its code names: x0 the x, x0 + 10 the y, x0 + 20 the z of
// the family whose x code is x0 (10, 110, 210 ...). The table routes only those codes here.
void Assign(DXF_POINT& p, const DXF_GROUP& g)
{
    double* axes[] = {&p.x, &p.y, &p.z};
    *axes[(g.code % 100) / 10 - 1] = g.Real();
}

using Setter = void (*)(DXF_RECORD&, const DXF_GROUP&, const Fill&);

template <class>
struct MemberOf;
template <class C, class V>
struct MemberOf<V C::*> {
    using Record = C;
    using Value = V;
};

// The field that member pointer M names in a record of its kind.
template <auto M>
auto& FieldOf(DXF_RECORD& r)
{
    return static_cast<typename MemberOf<decltype(M)>::Record&>(r).*M;
}

template <auto M>
void Put(DXF_RECORD& r, const DXF_GROUP& g, const Fill&)
{
    Assign(FieldOf<M>(r), g);
}
// Element I of an array field.
template <auto M, size_t I>
void PutAt(DXF_RECORD& r, const DXF_GROUP& g, const Fill&)
{
    Assign(FieldOf<M>(r)[I], g);
}
// The element of an array field that the code names, counted from code `First`.
template <auto M, int First>
void PutIndexed(DXF_RECORD& r, const DXF_GROUP& g, const Fill&)
{
    Assign(FieldOf<M>(r)[g.code - First], g);
}
// A name field: the text cut to `Width`.
template <auto M, size_t Width>
void PutName(DXF_RECORD& r, const DXF_GROUP& g, const Fill& f)
{
    f.Name(FieldOf<M>(r), g, Width);
}

// The codes `code`, `code + step` ... (`count` of them) fill a field through `set`; a field with
// `later` set takes only the first of its groups through `set`, every later one through `later`.
struct Field {
    int code;
    Setter set;
    int count = 1;
    int step = 1;
    Setter later = nullptr;
};

template <class V>
constexpr int kPointCount = std::is_same_v<V, DXF_POINT> ? 3 : 1;

// A field of one code; a point takes its x, y and z code.
template <auto M>
Field F(int code)
{
    return {code, &Put<M>, kPointCount<typename MemberOf<decltype(M)>::Value>, 10};
}
template <auto M, size_t I>
Field At(int code)
{
    return {code, &PutAt<M, I>, kPointCount<std::remove_extent_t<typename MemberOf<decltype(M)>::Value>>, 10};
}
template <auto M, size_t Width>
Field Name(int code)
{
    return {code, &PutName<M, Width>};
}
// Every code from `first` to `last` fills one field.
template <auto M>
Field Range(int first, int last)
{
    return {first, &Put<M>, last - first + 1};
}
// The first group of a code fills one field, every later one another.
Field Twice(int code, Setter first, Setter later) { return {code, first, 1, 1, later}; }

using FieldList = std::vector<Field>;

// One kind's fields with their look-up by code.
class Fields {
public:
    static constexpr size_t kCodes = 512;   // every code that a table names is below

    Fields() = default;
    Fields(std::initializer_list<Field> fields) : Fields(FieldList(fields)) {}
    explicit Fields(FieldList fields) : m_fields(std::move(fields))
    {
        assert(m_fields.size() < 256);
        // Points first: a field of a single code takes precedence over a point's y or z.
        for (const bool points : {true, false}) {
            for (size_t i = 0; i < m_fields.size(); ++i) {
                const Field& field = m_fields[i];
                if ((field.step == 10) != points)
                    continue;
                for (int n = 0; n < field.count; ++n) {
                    const int code = field.code + n * field.step;
                    assert(code >= 0 && static_cast<size_t>(code) < kCodes);
                    m_index[static_cast<size_t>(code)] = static_cast<uint8_t>(i + 1);
                }
            }
        }
    }
    // The field that a code fills, with its place in the table; null when none does.
    const Field* Find(int code, size_t* place) const
    {
        if (static_cast<size_t>(code) >= kCodes)
            return nullptr;
        const uint8_t i = m_index[static_cast<size_t>(code)];
        if (i == 0)
            return nullptr;
        *place = i - 1u;
        return &m_fields[i - 1u];
    }

private:
    FieldList m_fields;
    std::array<uint8_t, kCodes> m_index{};
};

// A kind's table: the fields of the groups that it shares with other kinds, then its own.
Fields With(std::initializer_list<std::span<const Field>> shared, std::initializer_list<Field> own)
{
    size_t size = own.size();
    for (const std::span<const Field> group : shared)
        size += group.size();
    FieldList all;
    all.reserve(size);
    for (const std::span<const Field> group : shared)
        all.insert(all.end(), group.begin(), group.end());
    all.insert(all.end(), own.begin(), own.end());
    return Fields(std::move(all));
}

// The one reader: each group goes first to the kind's own rule (true when the rule took it),
// then to the field of the kind's table that its code names; other groups are passed over.
template <class Rule>
void Read(DXF_RECORD& r, Fill& f, const Fields& table, Rule&& rule)
{
    std::bitset<256> seen;   // the fields with a first and a later field that had their first
    f.Walk([&](const DXF_GROUP& g) {
        if (rule(g))
            return;
        size_t place = 0;
        const Field* field = table.Find(g.code, &place);
        if (!field)
            return;
        if (field->later && seen[place]) {
            field->later(r, g, f);
            return;
        }
        seen[place] = true;
        field->set(r, g, f);
    });
}

void Read(DXF_RECORD& r, Fill& f, const Fields& table)
{
    Read(r, f, table, [](const DXF_GROUP&) { return false; });
}

// ---------------------------------------------------------------------------------------------
// Fields of their own

// A DIMENSION's later subclass markers name its subtype.
void DimensionMarker(DXF_RECORD& record, const DXF_GROUP& g, const Fill&)
{
    auto& r = static_cast<DXF_DIMENSION_RECORD&>(record);
    const std::string_view m = g.Text();
    if (m == "AcDbAlignedDimension") {
        r.subtype = DXF_DIM_ALIGNED;
        r.alignedMarker = T(g);
    } else if (m == "AcDbRadialDimension" || m == "AcDbDiametricDimension") {
        r.subtype = m == "AcDbRadialDimension" ? DXF_DIM_RADIAL : DXF_DIM_DIAMETRIC;
        r.radialMarker = T(g);
    } else if (m == "AcDb3PointAngularDimension") {
        r.subtype = DXF_DIM_ANGULAR;
        r.angularMarker = T(g);
    } else if (m == "AcDbOrdinateDimension") {
        r.subtype = DXF_DIM_ORDINATE;
        r.ordinateMarker = T(g);
    }
}

// 13, 14 and 15 belong to the DIMENSION subtype that the later 100 named; a subtype without
// such a point passes them over.
void DimensionPoint(DXF_RECORD& record, const DXF_GROUP& g, const Fill&)
{
    auto& r = static_cast<DXF_DIMENSION_RECORD&>(record);
    if (r.subtype == DXF_DIM_ALIGNED) {
        Point(r.aligned13, g, 13) || Point(r.aligned14, g, 14);
    } else if (r.subtype == DXF_DIM_ANGULAR) {
        Point(r.angular13, g, 13) || Point(r.angular14, g, 14) || Point(r.angular15, g, 15);
    } else if (r.subtype == DXF_DIM_ORDINATE) {
        Point(r.ordinate13, g, 13) || Point(r.ordinate14, g, 14);
    } else if (r.subtype == DXF_DIM_DIAMETRIC) {
        Point(r.diametric15, g, 15);
    }
}

// ---------------------------------------------------------------------------------------------
// The tables

// The fields of each group that several kinds share, in every kind that has the group.
auto RoundFields()
{
    using R = DXF_ROUND_FIELDS;
    return std::array{F<&R::radius>(40), F<&R::centre>(10)};
}

auto GlyphFields()
{
    using R = DXF_GLYPH_FIELDS;
    return std::array{F<&R::height>(40), F<&R::rotation>(50), F<&R::widthFactor>(41), F<&R::oblique>(51)};
}

// A TEXT's vertical justification is its 73; an attribute's is its 74, its 73 being the field
// length.
auto TextFields(int vJustifyCode)
{
    using R = DXF_TEXT_FIELDS;
    return std::array{Name<&R::textStyle, 31>(7), F<&R::generation>(71), F<&R::hJustify>(72),
                      F<&R::vJustify>(vJustifyCode)};
}

auto AttributeFields()
{
    using R = DXF_ATTRIBUTE_FIELDS;
    return std::array{F<&R::tag>(2), F<&R::flags>(70), F<&R::fieldLength>(73), F<&R::value280>(280),
                      F<&R::textPoint>(10), F<&R::alignPoint>(11)};
}

auto PlacedFields()
{
    using R = DXF_PLACED_FIELDS;
    return std::array{F<&R::insertion>(10), F<&R::scaleX>(41), F<&R::scaleY>(42), F<&R::scaleZ>(43),
                      F<&R::rotation>(50)};
}

auto TextLayoutFields(int spacingStyleCode, int spacingFactorCode)
{
    using R = DXF_TEXT_LAYOUT_FIELDS;
    return std::array{F<&R::attachment>(71), F<&R::lineSpacingStyle>(spacingStyleCode),
                      F<&R::lineSpacingFactor>(spacingFactorCode)};
}

// The handles cut to `HandleWidth` (whole at kWhole). A WIPEOUT's clip count (91) goes to its
// rule, which comes first.
constexpr size_t kWhole = static_cast<size_t>(-1);

template <size_t HandleWidth>
auto FrameFields()
{
    using R = DXF_FRAME_FIELDS;
    return std::array{F<&R::classVersion>(90), Name<&R::definitionHandle, HandleWidth>(340), F<&R::sizeX>(13),
                      F<&R::sizeY>(23), F<&R::displayFlags>(70), F<&R::clipping>(280), F<&R::brightness>(281), F<&R::contrast>(282),
                      F<&R::fade>(283), Name<&R::reactorHandle, HandleWidth>(360), F<&R::clipType>(71),
                      F<&R::clipCount>(91), F<&R::insertion>(10), F<&R::u>(11), F<&R::v>(12)};
}

auto OleFields()
{
    using R = DXF_OLE_FIELDS;
    return std::array{F<&R::version>(70), F<&R::dataLength>(90), F<&R::data>(310), Name<&R::name1, 3>(1)};
}

auto LightingFields(int shadowsCode, int shadowTypeCode)
{
    using R = DXF_LIGHTING_FIELDS;
    return std::array{F<&R::version>(90), F<&R::status>(290), F<&R::intensity>(40), F<&R::shadows>(shadowsCode),
                      F<&R::shadowType>(shadowTypeCode), F<&R::shadowSoftness>(280)};
}

// R is the record: the group's struct is made on the record's other base.
template <class R>
auto WidthFields()
{
    return std::array{F<&R::startWidth>(40), F<&R::endWidth>(41)};
}

using Tables = std::array<Fields, DXF_KIND_COUNT>;

// The field tables of the kinds whose groups each fill one field, in every order.
void PlainTables(Tables& t)
{
    {
        using R = DXF_3DFACE_RECORD;
        t[DXF_KIND_3DFACE] = {Name<&R::subclass, 11>(100), F<&R::invisibleEdges>(70), At<&R::corners, 0>(10),
                              At<&R::corners, 1>(11), At<&R::corners, 2>(12), At<&R::corners, 3>(13)};
    }
    {
        using R = DXF_ARC_RECORD;
        t[DXF_KIND_ARC] = With({RoundFields()}, {Twice(100, &PutName<&R::subclass, 11>, &PutName<&R::subclass2, 7>),
                                                 F<&R::thickness>(39), F<&R::startAngle>(50), F<&R::endAngle>(51),
                                                 F<&R::extrusion>(210)});
    }
    {
        using R = DXF_ATTDEF_RECORD;
        t[DXF_KIND_ATTDEF] = With({GlyphFields(), TextFields(74), AttributeFields()},
                                  {Twice(100, &PutName<&R::subclass, 11>, &PutName<&R::subclass2, 27>),
                                   F<&R::thickness>(39), F<&R::defaultValue>(1), F<&R::prompt>(3),
                                   F<&R::extrusion>(210)});
    }
    {
        using R = DXF_ATTRIB_RECORD;
        t[DXF_KIND_ATTRIB] = With({GlyphFields(), TextFields(74), AttributeFields()},
                                  {Twice(100, &PutName<&R::subclass, 11>, &PutName<&R::subclass2, 15>),
                                   F<&R::thickness>(39), F<&R::value>(1), F<&R::extrusion>(210)});
    }
    {
        using R = DXF_CIRCLE_RECORD;
        t[DXF_KIND_CIRCLE] = With({RoundFields()},
                                  {Name<&R::subclass, 11>(100), F<&R::thickness>(39), F<&R::extrusion>(210)});
    }
    {
        using R = DXF_DIMENSION_RECORD;
        t[DXF_KIND_DIMENSION] = With({TextLayoutFields(72, 41)},
                                     {Twice(100, &PutName<&R::subclass, 13>, &DimensionMarker),
                                      Name<&R::blockName, 261>(2), F<&R::dimType>(70), F<&R::measurement>(42),
                                      Name<&R::textOverride, 4>(1), F<&R::textRotation>(53),
                                      F<&R::horizontalDirection>(51), Name<&R::styleName, 29>(3), F<&R::defPoint>(10),
                                      F<&R::textMidpoint>(11), F<&R::extrusion>(210), F<&R::insertion>(12),
                                      F<&R::arc16>(16), {13, &DimensionPoint, 3, 10}, {14, &DimensionPoint, 3, 10},
                                      {15, &DimensionPoint, 3, 10}});
    }
    {
        using R = DXF_ELLIPSE_RECORD;
        t[DXF_KIND_ELLIPSE] = {Name<&R::subclass, 11>(100), F<&R::ratio>(40), F<&R::startParam>(41),
                               F<&R::endParam>(42), F<&R::centre>(10), F<&R::majorAxis>(11), F<&R::extrusion>(210)};
    }
    {
        using R = DXF_HELIX_RECORD;
        t[DXF_KIND_HELIX] = {Name<&R::subclass, 11>(100), F<&R::value90>(90), F<&R::value91>(91), F<&R::radius>(40),
                             F<&R::turns>(41), F<&R::turnHeight>(42), F<&R::handedness>(290),
                             F<&R::constraint>(280), F<&R::axisBase>(10), F<&R::start>(11), F<&R::axisVector>(12)};
    }
    {
        using R = DXF_IMAGE_RECORD;
        t[DXF_KIND_IMAGE] = With({FrameFields<kWhole>()}, {Name<&R::subclass, 15>(100), F<&R::clipX>(14), F<&R::clipY>(24)});
    }
    {
        using R = DXF_INSERT_RECORD;
        t[DXF_KIND_INSERT] = With({PlacedFields()},
                                  {Name<&R::subclass, 19>(100), F<&R::attributesFollow>(66), F<&R::blockName>(2),
                                   F<&R::columns>(70), F<&R::rows>(71), F<&R::columnSpacing>(44),
                                   F<&R::rowSpacing>(45), F<&R::extrusion>(210)});
    }
    {
        using R = DXF_LEADER_RECORD;
        t[DXF_KIND_LEADER] = {Name<&R::subclass, 11>(100), F<&R::dimStyle>(3), F<&R::arrowhead>(71),
                              F<&R::pathType>(72), F<&R::creation>(73), F<&R::hookDirection>(74), F<&R::hookFlag>(75),
                              F<&R::textHeight>(40), F<&R::textWidth>(41), F<&R::vertexCount>(76), F<&R::colour>(77),
                              F<&R::annotationHandle>(340), F<&R::vertex>(10), F<&R::extrusion>(210),
                              F<&R::horizontalDirection>(211), F<&R::blockOffset>(212),
                              F<&R::annotationOffset>(213)};
    }
    {
        using R = DXF_LIGHT_RECORD;
        t[DXF_KIND_LIGHT] = With({LightingFields(293, 73)},
                                 {Name<&R::subclass, 11>(100), F<&R::name>(1), F<&R::lightType>(70),
                                  F<&R::plotGlyph>(291), F<&R::attenuation>(72), F<&R::useLimits>(292),
                                  F<&R::startLimit>(41), F<&R::endLimit>(42), F<&R::hotspot>(50), F<&R::falloff>(51),
                                  F<&R::shadowMapSize>(91), F<&R::position>(10), F<&R::target>(11)});
    }
    {
        using R = DXF_LINE_RECORD;
        t[DXF_KIND_LINE] = {Name<&R::subclass, 11>(100), F<&R::thickness>(39), F<&R::start>(10), F<&R::end>(11),
                            F<&R::extrusion>(210)};
    }
    {
        using R = DXF_MLINE_RECORD;
        t[DXF_KIND_MLINE] = {Name<&R::subclass, 11>(100), F<&R::styleName>(2), F<&R::styleHandle>(340),
                             F<&R::scale>(40), F<&R::justification>(70), F<&R::flags>(71), F<&R::vertexCount>(72),
                             F<&R::elementCount>(73), F<&R::parameterCount>(74), F<&R::parameter>(41),
                             F<&R::fillParameterCount>(75), F<&R::fillParameter>(42), F<&R::start>(10),
                             F<&R::extrusion>(210), F<&R::vertex>(11), F<&R::segmentDirection>(12),
                             F<&R::miterDirection>(13)};
    }
    {
        using R = DXF_OLEFRAME_RECORD;
        t[DXF_KIND_OLEFRAME] = With({OleFields()}, {Name<&R::subclass, 13>(100)});
    }
    {
        using R = DXF_OLE2FRAME_RECORD;
        t[DXF_KIND_OLE2FRAME] = With({OleFields()}, {Name<&R::subclass, 13>(100), F<&R::text3>(3), F<&R::objectType>(71),
                                                     F<&R::tileMode>(72), F<&R::upperLeft>(10), F<&R::lowerRight>(11)});
    }
    {
        using R = DXF_POINT_RECORD;
        t[DXF_KIND_POINT] = {Name<&R::subclass, 11>(100), F<&R::thickness>(39), F<&R::xAxisAngle>(50),
                             F<&R::location>(10), F<&R::extrusion>(210)};
    }
    {
        using R = DXF_POLYLINE_RECORD;
        t[DXF_KIND_POLYLINE] = With({WidthFields<R>()},
                                    {Name<&R::subclass, 19>(100), F<&R::thickness>(39), F<&R::flags>(70),
                                     F<&R::count71>(71), F<&R::count72>(72), F<&R::count73>(73), F<&R::count74>(74),
                                     F<&R::curveType>(75), F<&R::elevation>(10), F<&R::extrusion>(210)});
    }
    {
        using R = DXF_RAY_RECORD;
        t[DXF_KIND_RAY] = t[DXF_KIND_XLINE] = {Name<&R::subclass, 11>(100), F<&R::base>(10), F<&R::direction>(11)};
    }
    {
        using R = DXF_SHAPE_RECORD;
        t[DXF_KIND_SHAPE] = With({GlyphFields()}, {Name<&R::subclass, 11>(100), F<&R::thickness>(39), F<&R::name>(2),
                                                   F<&R::insertion>(10), F<&R::extrusion>(210)});
    }
    {
        using R = DXF_SOLID_RECORD;
        t[DXF_KIND_SOLID] = t[DXF_KIND_TRACE] = {
            Name<&R::subclass, 11>(100), F<&R::thickness>(39), F<&R::extrusion>(210), At<&R::corners, 0>(10),
            At<&R::corners, 1>(11),      At<&R::corners, 2>(12), At<&R::corners, 3>(13)};
    }
    {
        using R = DXF_SUN_RECORD;
        t[DXF_KIND_SUN] = With({LightingFields(291, 70)},
                               {Name<&R::subclass, 7>(100), F<&R::colour>(63), F<&R::julianDay>(91), F<&R::time>(92),
                                F<&R::daylightSaving>(292), F<&R::shadowMapSize>(71)});
    }
    {
        using R = DXF_TEXT_RECORD;
        t[DXF_KIND_TEXT] = With({GlyphFields(), TextFields(73)},
                                {Twice(100, &PutName<&R::subclass, 11>, &PutName<&R::subclass2, 9>),
                                 F<&R::thickness>(39), F<&R::text>(1), F<&R::firstAlignment>(10),
                                 F<&R::secondAlignment>(11), F<&R::extrusion>(210)});
    }
    {
        using R = DXF_TOLERANCE_RECORD;
        t[DXF_KIND_TOLERANCE] = {Name<&R::subclass, 7>(100), F<&R::dimStyle>(3), F<&R::text>(1),
                                 F<&R::insertion>(10), F<&R::extrusion>(210), F<&R::xDirection>(11)};
    }
    {
        using R = DXF_VERTEX_RECORD;
        t[DXF_KIND_VERTEX] = With({WidthFields<R>()},
                                  {Name<&R::subclass, 24>(100), F<&R::bulge>(42), F<&R::flags>(70), F<&R::tangent>(50),
                                   F<&R::index71>(71), F<&R::index72>(72), F<&R::index73>(73), F<&R::index74>(74),
                                   F<&R::location>(10)});
    }
    {
        using R = DXF_VIEWPORT_RECORD;
        t[DXF_KIND_VIEWPORT] = {
            Name<&R::subclass, 19>(100), F<&R::width>(40), F<&R::height>(41), F<&R::status>(68), F<&R::id>(69),
            F<&R::viewCentreX>(12), F<&R::viewCentreY>(22), F<&R::snapBaseX>(13), F<&R::snapBaseY>(23),
            F<&R::snapSpacingX>(14), F<&R::snapSpacingY>(24), F<&R::gridSpacingX>(15), F<&R::gridSpacingY>(25),
            F<&R::lensLength>(42), F<&R::frontClip>(43), F<&R::backClip>(44), F<&R::viewHeight>(45),
            F<&R::snapAngle>(50), F<&R::twistAngle>(51), F<&R::circleSides>(72), Name<&R::frozenLayer, 9>(331),
            F<&R::statusFlags>(90), Name<&R::value340, 3>(340), F<&R::plotStyleSheet>(1), F<&R::renderMode>(281),
            F<&R::ucsPerViewport>(71), F<&R::ucsIcon>(74), F<&R::value345>(345), F<&R::value346>(346),
            F<&R::orthographicType>(79), F<&R::elevation>(146), F<&R::elevation>(61), F<&R::shadePlotMode>(170),
            F<&R::value332>(332), F<&R::value333>(333), F<&R::value348>(348), F<&R::defaultLighting>(292),
            F<&R::lightingType>(282), F<&R::brightness>(141), F<&R::contrast>(142), F<&R::ambientColour>(63),
            F<&R::ambientTrueColour>(421), Name<&R::colourName, 31>(431), F<&R::sunHandle>(361), F<&R::centre>(10),
            F<&R::viewDirection>(16), F<&R::viewTarget>(17), F<&R::ucsOrigin>(110), F<&R::ucsXAxis>(111),
            F<&R::ucsYAxis>(112)};
    }
}

// The tables of the kinds that also have groups of their own: arrays made by counts, joined
// texts, groups routed by the phase of the record.
void RuledTables(Tables& t)
{
    {
        using R = DXF_MODELER_RECORD;
        t[DXF_KIND_3DSOLID] = {Twice(100, &PutName<&R::subclass, 19>, &PutName<&R::subclass2, 11>),
                               F<&R::version>(70), F<&R::historyHandle>(350)};
        t[DXF_KIND_BODY] = t[DXF_KIND_REGION] = {Name<&R::subclass, 19>(100), F<&R::version>(70)};
    }
    {
        using R = DXF_PROXY_RECORD;
        t[DXF_KIND_ACAD_PROXY_ENTITY] = {
            Name<&R::subclass, 15>(100), F<&R::proxyClassId>(90), F<&R::appClassId>(91), F<&R::graphicsSize>(92),
            Twice(310, &Put<&R::graphicsData>, &Put<&R::entityData>), F<&R::entityDataSize>(93),
            F<&R::objectId>(330), F<&R::objectId>(340), F<&R::objectId>(350), F<&R::objectId>(360),
            F<&R::value94>(94), F<&R::objectDrawingFormat>(95), F<&R::customDataFormat>(70)};
    }
    {
        using R = DXF_HATCH_RECORD;
        t[DXF_KIND_HATCH] = {Name<&R::subclass, 11>(100), Name<&R::patternName, 255>(2), F<&R::solidFill>(70),
                             F<&R::value63>(63), F<&R::associativity>(71), F<&R::patternAngle>(52),
                             F<&R::patternScale>(41), F<&R::patternDouble>(77), F<&R::pixelSize>(47),
                             F<&R::offset>(11), F<&R::value99>(99), F<&R::gradient450>(450),
                             F<&R::gradient451>(451), F<&R::gradient452>(452), F<&R::gradient453>(453),
                             F<&R::gradient460>(460), F<&R::gradient461>(461), F<&R::gradient462>(462),
                             F<&R::gradient463>(463), Name<&R::gradientName, 255>(470), F<&R::extrusion>(210)};
    }
    {
        using R = DXF_LWPOLYLINE_RECORD;
        t[DXF_KIND_LWPOLYLINE] = With({WidthFields<R>()},
                                      {Name<&R::subclass, 15>(100), F<&R::flags>(70), F<&R::constantWidth>(43),
                                       F<&R::elevation>(38), F<&R::thickness>(39), F<&R::bulge>(42),
                                       F<&R::extrusion>(210)});
    }
    {
        using R = DXF_MTEXT_RECORD;
        t[DXF_KIND_MTEXT] = With({TextLayoutFields(73, 44)}, {
                             Name<&R::subclass, 11>(100), F<&R::height>(40), F<&R::referenceWidth>(41),
                             F<&R::direction>(72), Name<&R::textStyle, 31>(7),
                             F<&R::value42>(42), F<&R::value43>(43), F<&R::rotation>(50), F<&R::backgroundFill>(90),
                             Twice(63, &Put<&R::backgroundColour>, &Put<&R::second63>), F<&R::fillBoxScale>(45),
                             F<&R::transparency>(441), Range<&R::trueColour>(420, 429),
                             Range<&R::colourName>(430, 439), F<&R::insertion>(10), F<&R::extrusion>(210),
                             F<&R::xDirection>(11)});
    }
    {
        using R = DXF_SECTION_RECORD;
        t[DXF_KIND_SECTION] = {Name<&R::subclass, 11>(100), F<&R::state>(90), F<&R::flags>(91), F<&R::name>(1),
                               F<&R::topHeight>(40), F<&R::bottomHeight>(41), F<&R::transparency>(70),
                               F<&R::colour>(63), F<&R::geometryHandle>(360), F<&R::verticalDirection>(10)};
    }
    {
        using R = DXF_SPLINE_RECORD;
        t[DXF_KIND_SPLINE] = {Name<&R::subclass, 11>(100), F<&R::flags>(70), F<&R::degree>(71),
                              F<&R::knotTolerance>(42), F<&R::controlTolerance>(43), F<&R::fitTolerance>(44),
                              F<&R::weight>(41), F<&R::extrusion>(210), F<&R::startTangent>(12), F<&R::endTangent>(13)};
    }
    {
        using R = DXF_TABLE_RECORD;
        t[DXF_KIND_TABLE] = {
            Name<&R::subclass, 31>(100), Twice(92, &Put<&R::first92>, &Put<&R::later92>),
            Name<&R::blockRecordData, 255>(310), F<&R::blockName>(2), Name<&R::value342, 3>(342),
            Name<&R::value343, 3>(343), F<&R::value90>(90), F<&R::value91>(91), F<&R::value93>(93),
            F<&R::value94>(94), F<&R::value95>(95), F<&R::value96>(96), F<&R::value141>(141), F<&R::value142>(142),
            F<&R::value145>(145), Name<&R::value344, 3>(344), Name<&R::value340, 3>(340), F<&R::value144>(144),
            F<&R::value179>(179), Name<&R::value331, 5>(331), F<&R::value300>(300), F<&R::textStyle>(7),
            F<&R::value140>(140), F<&R::value170>(170), F<&R::value63>(63), F<&R::value64>(64), F<&R::value65>(65),
            F<&R::value66>(66), F<&R::value68>(68), F<&R::value69>(69), F<&R::value283>(283),
            {171, &PutIndexed<&R::values171, 171>, 8}, Range<&R::value274>(274, 279),
            Range<&R::value284>(284, 289), F<&R::insertion>(10), F<&R::horizontalDirection>(11)};
    }
    {
        using R = DXF_UNDERLAY_RECORD;
        t[DXF_KIND_UNDERLAY] = With({PlacedFields()},
                                    {Name<&R::subclass, 21>(100), Name<&R::definitionHandle, 13>(340), F<&R::flags>(280),
                                     F<&R::contrast>(281), F<&R::fade>(282), F<&R::extrusion>(210)});
    }
    {
        using R = DXF_WIPEOUT_RECORD;
        t[DXF_KIND_WIPEOUT] = With({FrameFields<7>()}, {Name<&R::subclass, 15>(100)});
    }
}

const Tables& TheTables()
{
    static const Tables tables = [] {
        Tables t;
        PlainTables(t);
        RuledTables(t);
        return t;
    }();
    return tables;
}

// ---------------------------------------------------------------------------------------------
// The rules of the kinds with groups of their own

// 3DSOLID, BODY and REGION: the modeler data of 1 and 3 groups. A REGION's first group creates
// it and every later one is appended.
void FillModeler(DXF_MODELER_RECORD& r, Fill& f, const Fields& table)
{
    JoinedText joined(r.modelerData, r.kind == DXF_KIND_REGION);
    Read(r, f, table, [&](const DXF_GROUP& g) {
        if (g.code != 1 && g.code != 3)
            return false;
        joined.Add(g);
        return true;
    });
}

// HATCH. Before the path count (91) a 10/20/30 is the elevation point. Between 91 and the
// hatch style (75), pattern type (76) or seed count (98) the boundary groups go to the current
// path: its source object count (97) ends it, and the next boundary group starts the next
// path. In a polyline path (type flags with bit 2) 72, 73 and 93 are the has-bulge flag, the
// closed flag and the vertex count, 10/20 (and 42) the vertices; in other paths 93 is the edge
// count, each 72 starts the next edge of that type and the other groups are its fields, a
// spline edge's knots and control points filling the arrays its 95 and 96 made. Pattern lines
// start at their angle (53). After 98 a 10/20 pair is the next seed point.
class HatchFill {
public:
    HatchFill(DXF_HATCH_RECORD& r, Fill& f) : m_r(r), m_f(f), m_paths(r.paths), m_lines(r.patternLines), m_seeds(r.seeds) {}

    void Run(const Fields& table)
    {
        Read(m_r, m_f, table, [&](const DXF_GROUP& g) { return On(g); });
        ClosePath();
        CloseLine();
        m_paths.Finish(m_r.pathCount);
        m_lines.Finish(m_r.patternLineCount);
        m_seeds.Finish(m_r.seedCount);
    }

private:
    enum Phase { Head, Paths, Pattern, Seeds };

    // The groups whose place depends on the phase; false for a group the table fills.
    bool On(const DXF_GROUP& g)
    {
        const int c = g.code;
        if (m_phase == Paths && Boundary(g))
            return true;
        switch (c) {
        case 91:
            ClosePath();
            m_paths.Make(g.Integer(), m_f.Left());
            m_pathDone = false;
            m_phase = Paths;
            return true;
        case 75:
            m_r.hatchStyle = I16(g);
            EndPaths();
            return true;
        case 76:
        case 73:
            m_r.patternType = I16(g);
            EndPaths();
            return true;
        case 78:
            CloseLine();
            m_lines.Make(g.Integer(), m_f.Left());
            return true;
        case 53:
            // Each pattern line starts with its angle.
            CloseLine();
            if (DXF_HATCH_LINE* l = m_lines.Current()) {
                m_lineOpen = true;
                l->angle = R(g);
            }
            return true;
        case 43:
        case 44:
        case 45:
        case 46:
            if (DXF_HATCH_LINE* l = Line()) {
                double* fields[] = {&l->baseX, &l->baseY, &l->offsetX, &l->offsetY};
                *fields[c - 43] = R(g);
            }
            return true;
        case 79:
            if (DXF_HATCH_LINE* l = Line()) {
                m_dashes = std::make_unique<Array<double>>(l->dashes);
                m_dashes->Make(g.Integer(), m_f.Left());
            }
            return true;
        case 49:
            if (double* d = m_dashes ? m_dashes->Current() : nullptr) {
                *d = R(g);
                m_dashes->Next();
            }
            return true;
        case 98:
            EndPaths();
            m_seeds.Make(g.Integer(), m_f.Left());
            m_phase = Seeds;
            return true;
        case 10:
        case 20:
        case 30:
            if (m_phase == Head) {
                Point(m_r.elevation, g, 10);
            } else if (m_phase == Seeds && c != 30) {
                if (DXF_POINT* p = m_seeds.Current()) {
                    if (c == 10) {
                        p->x = R(g);
                    } else {
                        p->y = R(g);
                        m_seeds.Next();
                    }
                }
            }
            return true;
        default: return false;
        }
    }

    void EndPaths()
    {
        if (m_phase == Paths) {
            ClosePath();
            m_phase = Pattern;
        }
    }

    // The path that a boundary group belongs to: after a 97 the next group opens the next path.
    DXF_HATCH_PATH* Path()
    {
        if (m_pathDone) {
            ClosePath();
            m_pathDone = false;
        }
        DXF_HATCH_PATH* p = m_paths.Current();
        if (p)
            m_pathOpen = true;
        return p;
    }

    // Ends the open path: its arrays keep what was filled, and the next element is current.
    void ClosePath()
    {
        if (!m_pathOpen)
            return;
        DXF_HATCH_PATH* p = m_paths.Current();
        CloseEdge();
        if (m_vertices)
            m_vertices->Finish(p->vertexCount);
        if (m_edges)
            m_edges->Finish(p->edgeCount);
        m_vertices.reset();
        m_edges.reset();
        m_pathOpen = false;
        m_paths.Next();
    }

    DXF_HATCH_EDGE* Edge() { return m_edgeOpen && m_edges ? m_edges->Current() : nullptr; }

    // Ends the open edge of the open path; its spline arrays keep what was filled.
    void CloseEdge()
    {
        if (DXF_HATCH_EDGE* e = Edge()) {
            if (m_knots)
                m_knots->Finish(e->knotCount);
            if (m_controls)
                m_controls->Finish(e->controlCount);
            m_edges->Next();
        }
        m_knots.reset();
        m_controls.reset();
        m_edgeOpen = false;
    }

    DXF_HATCH_LINE* Line() { return m_lineOpen ? m_lines.Current() : nullptr; }

    void CloseLine()
    {
        if (DXF_HATCH_LINE* l = Line()) {
            if (m_dashes)
                m_dashes->Finish(l->dashCount);
            m_lines.Next();
        }
        m_dashes.reset();
        m_lineOpen = false;
    }

    // A group between the path count and the end of the paths; false when it is not one of
    // the boundary codes.
    bool Boundary(const DXF_GROUP& g)
    {
        const int c = g.code;
        switch (c) {
        case 92: case 72: case 73: case 93: case 10: case 20: case 42: case 11: case 21:
        case 40: case 50: case 51: case 74: case 94: case 95: case 96: case 97: case 330:
            break;
        default: return false;
        }
        DXF_HATCH_PATH* p = Path();
        if (!p)
            return true;   // beyond the path count: passed over
        if (c == 92) {
            p->typeFlags = I32(g);
            return true;
        }
        if (c == 97) {
            p->sourceCount = I32(g);
            m_pathDone = true;
            return true;
        }
        if (c == 330) {
            m_f.Name(p->sourceHandle, g, 31);
            return true;
        }
        if (p->typeFlags & 2)
            return PolylineGroup(*p, g);
        return EdgeGroup(*p, g);
    }

    bool PolylineGroup(DXF_HATCH_PATH& p, const DXF_GROUP& g)
    {
        switch (g.code) {
        case 72: p.hasBulge = I16(g); break;
        case 73: p.closed = I16(g); break;
        case 93:
            m_vertices = std::make_unique<Array<DXF_HATCH_VERTEX>>(p.vertices);
            m_vertices->Make(g.Integer(), m_f.Left());
            break;
        case 10:
            if (DXF_HATCH_VERTEX* v = m_vertices ? m_vertices->Current() : nullptr)
                v->x = R(g);
            break;
        case 20:
            if (DXF_HATCH_VERTEX* v = m_vertices ? m_vertices->Current() : nullptr) {
                v->y = R(g);
                m_vertices->Next();
            }
            break;
        case 42:
            // The bulge follows its vertex.
            if (DXF_HATCH_VERTEX* v = m_vertices ? m_vertices->Previous() : nullptr)
                v->bulge = R(g);
            break;
        default: OutsideEdge(g); break;
        }
        return true;
    }

    // A 73 outside an edge is the pattern type, an 11 the offset vector.
    void OutsideEdge(const DXF_GROUP& g)
    {
        if (g.code == 73)
            m_r.patternType = I16(g);
        else if (g.code == 11)
            m_r.offset = R(g);
    }

    bool EdgeGroup(DXF_HATCH_PATH& p, const DXF_GROUP& g)
    {
        const int c = g.code;
        if (c == 93) {
            CloseEdge();
            m_edges = std::make_unique<Array<DXF_HATCH_EDGE>>(p.edges);
            m_edges->Make(g.Integer(), m_f.Left());
            return true;
        }
        if (c == 72) {
            // Each edge starts with its type.
            CloseEdge();
            if (DXF_HATCH_EDGE* e = m_edges ? m_edges->Current() : nullptr) {
                m_edgeOpen = true;
                e->type = I16(g);
            }
            return true;
        }
        DXF_HATCH_EDGE* e = Edge();
        if (!e) {
            OutsideEdge(g);
            return true;
        }
        const bool spline = e->type == 4;
        switch (c) {
        case 10:
        case 20:
            if (spline && m_controls) {
                if (DXF_POINT* q = m_controls->Current()) {
                    if (c == 10) {
                        q->x = R(g);
                    } else {
                        q->y = R(g);
                        m_controls->Next();
                    }
                }
            } else {
                Point(e->p10, g, 10);
            }
            break;
        case 11:
        case 21: Point(e->p11, g, 11); break;
        case 40:
            if (spline && m_knots) {
                if (double* k = m_knots->Current()) {
                    *k = R(g);
                    m_knots->Next();
                }
            } else {
                e->value40 = R(g);
            }
            break;
        case 50: e->startAngle = R(g); break;
        case 51: e->endAngle = R(g); break;
        case 73: e->value73 = I16(g); break;
        case 74: e->value74 = I16(g); break;
        case 94: e->degree = I32(g); break;
        case 95:
            m_knots = std::make_unique<Array<double>>(e->knots);
            m_knots->Make(g.Integer(), m_f.Left());
            break;
        case 96:
            m_controls = std::make_unique<Array<DXF_POINT>>(e->controls);
            m_controls->Make(g.Integer(), m_f.Left());
            break;
        case 42: e->value42 = R(g); break;
        default: break;
        }
        return true;
    }

    DXF_HATCH_RECORD& m_r;
    Fill& m_f;
    Phase m_phase = Head;
    Array<DXF_HATCH_PATH> m_paths;
    bool m_pathOpen = false;
    bool m_pathDone = false;
    std::unique_ptr<Array<DXF_HATCH_VERTEX>> m_vertices;
    std::unique_ptr<Array<DXF_HATCH_EDGE>> m_edges;
    bool m_edgeOpen = false;
    std::unique_ptr<Array<double>> m_knots;
    std::unique_ptr<Array<DXF_POINT>> m_controls;
    Array<DXF_HATCH_LINE> m_lines;
    bool m_lineOpen = false;
    std::unique_ptr<Array<double>> m_dashes;
    Array<DXF_POINT> m_seeds;
};

// LWPOLYLINE's vertices and WIPEOUT's clip boundary: flat points, one per x/y pair (x code
// `Base`), in an array that a count group (`CountCode`) makes.
template <int CountCode, int Base, class C>
void FillFlatPoints(DXF_RECORD& r, Fill& f, const Fields& table, std::vector<DXF_POINT>& items, C& count)
{
    Array<DXF_POINT> points(items);
    Read(r, f, table, [&](const DXF_GROUP& g) {
        switch (g.code) {
        case CountCode: points.Make(g.Integer(), f.Left()); return true;
        case Base:
            if (DXF_POINT* p = points.Current())
                p->x = R(g);
            return true;
        case Base + 10:
            if (DXF_POINT* p = points.Current()) {
                p->y = R(g);
                points.Next();
            }
            return true;
        default: return false;
        }
    });
    points.Finish(count);
}

void FillMtext(DXF_MTEXT_RECORD& r, Fill& f, const Fields& table)
{
    JoinedText text(r.text);
    Read(r, f, table, [&](const DXF_GROUP& g) {
        if (g.code != 1 && g.code != 3)
            return false;
        text.Add(g);
        return true;
    });
}

void FillSection(DXF_SECTION_RECORD& r, Fill& f, const Fields& table)
{
    Array<DXF_POINT> vertices(r.vertices);
    Array<DXF_POINT> back(r.backVertices);
    Read(r, f, table, [&](const DXF_GROUP& g) {
        switch (g.code) {
        case 92: vertices.Make(g.Integer(), f.Left()); return true;
        case 93: back.Make(g.Integer(), f.Left()); return true;
        case 11:
        case 21:
        case 31: ArrayPoint(vertices, g, 11); return true;
        case 12:
        case 22:
        case 32: ArrayPoint(back, g, 12); return true;
        default: return false;
        }
    });
    vertices.Finish(r.vertexCount);
    back.Finish(r.backCount);
}

void FillSpline(DXF_SPLINE_RECORD& r, Fill& f, const Fields& table)
{
    Array<double> knots(r.knots);
    Array<DXF_POINT> controls(r.controls);
    Array<DXF_POINT> fits(r.fits);
    Read(r, f, table, [&](const DXF_GROUP& g) {
        switch (g.code) {
        case 72: knots.Make(g.Integer(), f.Left()); return true;
        case 73: controls.Make(g.Integer(), f.Left()); return true;
        case 74: fits.Make(g.Integer(), f.Left()); return true;
        case 40:
            if (double* k = knots.Current()) {
                *k = R(g);
                knots.Next();
            }
            return true;
        case 10:
        case 20:
        case 30: ArrayPoint(controls, g, 10); return true;
        case 11:
        case 21:
        case 31: ArrayPoint(fits, g, 11); return true;
        default: return false;
        }
    });
    knots.Finish(r.knotCount);
    controls.Finish(r.controlCount);
    fits.Finish(r.fitCount);
}

// SURFACE: the n-th occurrence of a code goes to its n-th field (the last field takes the rest),
// and the transform codes fill their 16 values in order.
void FillSurface(DXF_SURFACE_RECORD& r, Fill& f)
{
    int count[1100] = {};
    size_t matrixFill[5] = {0, 0, 0, 0, 0};
    JoinedText modeler(r.modelerData, true);
    auto matrix = [&](std::array<double, 16>& m, size_t& n, double v) {
        if (n < m.size())
            m[n++] = v;
    };
    f.Walk([&](const DXF_GROUP& g) {
        const int c = g.code;
        const int n = c < 1100 ? count[c]++ : 0;
        auto slot = [n](int fields) { return std::min(n, fields - 1); };
        switch (c) {
        case 100: f.Name(r.markers[slot(6)], g, 255); break;
        case 1:
        case 3: modeler.Add(g); break;
        case 310: r.data310[slot(2)] = T(g); break;
        case 10:
        case 20:
        case 30: SetCoordinate(r.points10[slot(2)], c, 10, R(g)); break;
        case 11:
        case 21:
        case 31: SetCoordinate(r.points11[slot(4)], c, 11, R(g)); break;
        case 41:
            if (n < 2)
                r.values41[n] = R(g);
            else
                matrix(r.matrix41, matrixFill[1], R(g));
            break;
        case 42:
            if (n < 2)
                r.values42[n] = R(g);
            else
                matrix(r.matrix42, matrixFill[2], R(g));
            break;
        case 43: r.values43[slot(4)] = R(g); break;
        case 44: r.values44[slot(4)] = R(g); break;
        case 45: r.values45[slot(4)] = R(g); break;
        case 70: r.values70[slot(4)] = I16(g); break;
        case 90: r.values90[slot(4)] = I32(g); break;
        case 40: matrix(r.matrix40, matrixFill[0], R(g)); break;
        case 46: matrix(r.matrix46, matrixFill[3], R(g)); break;
        case 47: matrix(r.matrix47, matrixFill[4], R(g)); break;
        default:
            if (c >= 290 && c <= 296)
                r.values29x[c - 290][slot(4)] = U8(g);
            break;
        }
    });
}

// TABLE: a 1 starts the cell text and the 3s right after it continue it.
void FillTable(DXF_TABLE_RECORD& r, Fill& f, const Fields& table)
{
    bool inCell = false;
    auto appendCell = [&](const DXF_GROUP& g) {
        // The cell text holds at most 249 characters in all.
        const std::string_view add = g.Text().substr(0, 249 - std::min<size_t>(249, r.cellText.size()));
        r.cellText.append(add);
    };
    Read(r, f, table, [&](const DXF_GROUP& g) {
        if (g.code == 3 && inCell) {
            appendCell(g);
            return true;
        }
        inCell = false;
        if (g.code != 1)
            return false;
        r.cellText.clear();
        appendCell(g);
        inCell = true;
        return true;
    });
}

// UNDERLAY: one boundary point per 11/21 pair.
void FillUnderlay(DXF_UNDERLAY_RECORD& r, Fill& f, const Fields& table)
{
    bool haveX = false;
    double x = 0.0;
    Read(r, f, table, [&](const DXF_GROUP& g) {
        if (g.code == 11) {
            x = R(g);
            haveX = true;
            return true;
        }
        if (g.code != 21)
            return false;
        if (haveX)
            r.boundary.push_back(DXF_POINT{x, R(g), 0.0});
        haveX = false;
        return true;
    });
}

}  // namespace

std::unique_ptr<DXF_RECORD> DxfCreateRecord(int kind)
{
    switch (kind) {
    case DXF_KIND_3DFACE: return std::make_unique<DXF_3DFACE_RECORD>();
    case DXF_KIND_3DSOLID:
    case DXF_KIND_BODY:
    case DXF_KIND_REGION: return std::make_unique<DXF_MODELER_RECORD>(kind);
    case DXF_KIND_ACAD_PROXY_ENTITY: return std::make_unique<DXF_PROXY_RECORD>();
    case DXF_KIND_ARC: return std::make_unique<DXF_ARC_RECORD>();
    case DXF_KIND_ATTDEF: return std::make_unique<DXF_ATTDEF_RECORD>();
    case DXF_KIND_ATTRIB: return std::make_unique<DXF_ATTRIB_RECORD>();
    case DXF_KIND_CIRCLE: return std::make_unique<DXF_CIRCLE_RECORD>();
    case DXF_KIND_DIMENSION: return std::make_unique<DXF_DIMENSION_RECORD>();
    case DXF_KIND_ELLIPSE: return std::make_unique<DXF_ELLIPSE_RECORD>();
    case DXF_KIND_HATCH: return std::make_unique<DXF_HATCH_RECORD>();
    case DXF_KIND_HELIX: return std::make_unique<DXF_HELIX_RECORD>();
    case DXF_KIND_IMAGE: return std::make_unique<DXF_IMAGE_RECORD>();
    case DXF_KIND_INSERT: return std::make_unique<DXF_INSERT_RECORD>();
    case DXF_KIND_LEADER: return std::make_unique<DXF_LEADER_RECORD>();
    case DXF_KIND_LIGHT: return std::make_unique<DXF_LIGHT_RECORD>();
    case DXF_KIND_LINE: return std::make_unique<DXF_LINE_RECORD>();
    case DXF_KIND_LWPOLYLINE: return std::make_unique<DXF_LWPOLYLINE_RECORD>();
    case DXF_KIND_MLINE: return std::make_unique<DXF_MLINE_RECORD>();
    case DXF_KIND_MTEXT: return std::make_unique<DXF_MTEXT_RECORD>();
    case DXF_KIND_OLEFRAME: return std::make_unique<DXF_OLEFRAME_RECORD>();
    case DXF_KIND_OLE2FRAME: return std::make_unique<DXF_OLE2FRAME_RECORD>();
    case DXF_KIND_POINT: return std::make_unique<DXF_POINT_RECORD>();
    case DXF_KIND_POLYLINE: return std::make_unique<DXF_POLYLINE_RECORD>();
    case DXF_KIND_RAY:
    case DXF_KIND_XLINE: return std::make_unique<DXF_RAY_RECORD>(kind);
    case DXF_KIND_SECTION: return std::make_unique<DXF_SECTION_RECORD>();
    case DXF_KIND_SEQEND: return std::make_unique<DXF_SEQEND_RECORD>();
    case DXF_KIND_SHAPE: return std::make_unique<DXF_SHAPE_RECORD>();
    case DXF_KIND_SOLID:
    case DXF_KIND_TRACE: return std::make_unique<DXF_SOLID_RECORD>(kind);
    case DXF_KIND_SPLINE: return std::make_unique<DXF_SPLINE_RECORD>();
    case DXF_KIND_SUN: return std::make_unique<DXF_SUN_RECORD>();
    case DXF_KIND_SURFACE: return std::make_unique<DXF_SURFACE_RECORD>();
    case DXF_KIND_TABLE: return std::make_unique<DXF_TABLE_RECORD>();
    case DXF_KIND_TEXT: return std::make_unique<DXF_TEXT_RECORD>();
    case DXF_KIND_TOLERANCE: return std::make_unique<DXF_TOLERANCE_RECORD>();
    case DXF_KIND_UNDERLAY: return std::make_unique<DXF_UNDERLAY_RECORD>();
    case DXF_KIND_VERTEX: return std::make_unique<DXF_VERTEX_RECORD>();
    case DXF_KIND_VIEWPORT: return std::make_unique<DXF_VIEWPORT_RECORD>();
    case DXF_KIND_WIPEOUT: return std::make_unique<DXF_WIPEOUT_RECORD>();
    default: return nullptr;
    }
}

void DxfFillRecord(DXF_RECORD& record, const std::vector<DXF_GROUP>& groups, bool utf8)
{
    if (record.kind < 0 || record.kind >= DXF_KIND_COUNT)
        return;
    Fill f(groups, utf8);
    const Fields& table = TheTables()[static_cast<size_t>(record.kind)];
    switch (record.kind) {
    case DXF_KIND_3DSOLID:
    case DXF_KIND_BODY:
    case DXF_KIND_REGION: FillModeler(static_cast<DXF_MODELER_RECORD&>(record), f, table); break;
    case DXF_KIND_HATCH: HatchFill(static_cast<DXF_HATCH_RECORD&>(record), f).Run(table); break;
    case DXF_KIND_LWPOLYLINE: {
        auto& r = static_cast<DXF_LWPOLYLINE_RECORD&>(record);
        FillFlatPoints<90, 10>(r, f, table, r.vertices, r.vertexCount);
        break;
    }
    case DXF_KIND_MTEXT: FillMtext(static_cast<DXF_MTEXT_RECORD&>(record), f, table); break;
    case DXF_KIND_SECTION: FillSection(static_cast<DXF_SECTION_RECORD&>(record), f, table); break;
    case DXF_KIND_SPLINE: FillSpline(static_cast<DXF_SPLINE_RECORD&>(record), f, table); break;
    case DXF_KIND_SURFACE: FillSurface(static_cast<DXF_SURFACE_RECORD&>(record), f); break;
    case DXF_KIND_TABLE: FillTable(static_cast<DXF_TABLE_RECORD&>(record), f, table); break;
    case DXF_KIND_UNDERLAY: FillUnderlay(static_cast<DXF_UNDERLAY_RECORD&>(record), f, table); break;
    case DXF_KIND_WIPEOUT: {
        auto& r = static_cast<DXF_WIPEOUT_RECORD&>(record);
        FillFlatPoints<91, 14>(r, f, table, r.clipVertices, r.clipCount);
        break;
    }
    default: Read(record, f, table); break;   // SEQEND's table is empty: it holds only its kind
    }
}
