#include "DxfEntityRecords.h"

#include <algorithm>
#include <cstring>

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
// later one is appended, when it was a 1 the next one creates the text anew.
class JoinedText {
public:
    explicit JoinedText(std::string& text) : m_text(text) {}
    void Add(const DXF_GROUP& g)
    {
        if (m_appending) {
            m_text.append(g.Text());
        } else {
            m_text.assign(g.Text());
            m_appending = g.code == 3;
        }
    }

private:
    std::string& m_text;
    bool m_appending = false;
};

// First subclass marker in one field, every later one in the second.
void Markers(std::string& first, std::string& second, bool& seen, const DXF_GROUP& g, size_t width1, size_t width2,
             const Fill& f)
{
    if (!seen) {
        f.Name(first, g, width1);
        seen = true;
    } else {
        f.Name(second, g, width2);
    }
}

// ---------------------------------------------------------------------------------------------
// Kinds

void FillFace(DXF_3DFACE_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        if (g.code == 100)
            f.Name(r.subclass, g, 11);
        else if (g.code == 70)
            r.invisibleEdges = I32(g);
        else
            for (int i = 0; i < 4; ++i)
                if (Point(r.corners[i], g, 10 + i))
                    break;
    });
}

void FillModeler(DXF_MODELER_RECORD& r, Fill& f)
{
    bool seen = false;
    bool started = false;
    JoinedText joined(r.modelerData);
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100:
            if (r.kind == DXF_KIND_3DSOLID)
                Markers(r.subclass, r.subclass2, seen, g, 19, 11, f);
            else
                f.Name(r.subclass, g, 19);
            break;
        case 70: r.version = I16(g); break;
        case 1:
        case 3:
            if (r.kind == DXF_KIND_REGION) {
                // The first one creates the text, every later one is appended.
                if (started)
                    r.modelerData.append(g.Text());
                else
                    r.modelerData.assign(g.Text());
                started = true;
            } else {
                joined.Add(g);
            }
            break;
        case 350:
            if (r.kind == DXF_KIND_3DSOLID)
                r.historyHandle = T(g);
            break;
        default: break;
        }
    });
}

void FillProxy(DXF_PROXY_RECORD& r, Fill& f)
{
    bool first310 = true;
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 15); break;
        case 90: r.proxyClassId = I32(g); break;
        case 91: r.appClassId = I32(g); break;
        case 92: r.graphicsSize = I32(g); break;
        case 310:
            if (first310)
                r.graphicsData = T(g);
            else
                r.entityData = T(g);
            first310 = false;
            break;
        case 93: r.entityDataSize = I32(g); break;
        case 330:
        case 340:
        case 350:
        case 360: r.objectId = T(g); break;
        case 94: r.value94 = I32(g); break;
        case 95: r.objectDrawingFormat = I32(g); break;
        case 70: r.customDataFormat = I16(g); break;
        default: break;
        }
    });
}

void FillArc(DXF_ARC_RECORD& r, Fill& f)
{
    bool seen = false;
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: Markers(r.subclass, r.subclass2, seen, g, 11, 7, f); break;
        case 39: r.thickness = R(g); break;
        case 40: r.radius = R(g); break;
        case 50: r.startAngle = R(g); break;
        case 51: r.endAngle = R(g); break;
        default: Point(r.centre, g, 10) || Point(r.extrusion, g, 210); break;
        }
    });
}

void FillAttdef(DXF_ATTDEF_RECORD& r, Fill& f)
{
    bool seen = false;
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: Markers(r.subclass, r.subclass2, seen, g, 11, 27, f); break;
        case 39: r.thickness = R(g); break;
        case 40: r.height = R(g); break;
        case 1: r.defaultValue = T(g); break;
        case 50: r.rotation = R(g); break;
        case 41: r.widthFactor = R(g); break;
        case 51: r.oblique = R(g); break;
        case 7: f.Name(r.textStyle, g, 31); break;
        case 71: r.generation = I16(g); break;
        case 72: r.hJustify = I16(g); break;
        case 3: r.prompt = T(g); break;
        case 2: r.tag = T(g); break;
        case 70: r.flags = I16(g); break;
        case 73: r.fieldLength = I16(g); break;
        case 74: r.vJustify = I16(g); break;
        case 280: r.value280 = U8(g); break;
        default: Point(r.textPoint, g, 10) || Point(r.alignPoint, g, 11) || Point(r.extrusion, g, 210); break;
        }
    });
}

void FillAttrib(DXF_ATTRIB_RECORD& r, Fill& f)
{
    bool seen = false;
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: Markers(r.subclass, r.subclass2, seen, g, 11, 15, f); break;
        case 39: r.thickness = R(g); break;
        case 40: r.height = R(g); break;
        case 1: r.value = T(g); break;
        case 2: r.tag = T(g); break;
        case 70: r.flags = I16(g); break;
        case 73: r.fieldLength = I16(g); break;
        case 50: r.rotation = R(g); break;
        case 41: r.widthFactor = R(g); break;
        case 51: r.oblique = R(g); break;
        case 7: f.Name(r.textStyle, g, 31); break;
        case 71: r.generation = I16(g); break;
        case 72: r.hJustify = I16(g); break;
        case 74: r.vJustify = I16(g); break;
        case 280: r.value280 = U8(g); break;
        default: Point(r.textPoint, g, 10) || Point(r.alignPoint, g, 11) || Point(r.extrusion, g, 210); break;
        }
    });
}

void FillCircle(DXF_CIRCLE_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 11); break;
        case 39: r.thickness = R(g); break;
        case 40: r.radius = R(g); break;
        default: Point(r.centre, g, 10) || Point(r.extrusion, g, 210); break;
        }
    });
}

void FillDimension(DXF_DIMENSION_RECORD& r, Fill& f)
{
    bool seen = false;
    f.Walk([&](const DXF_GROUP& g) {
        const int c = g.code;
        switch (c) {
        case 100: {
            if (!seen) {
                f.Name(r.subclass, g, 13);
                seen = true;
                break;
            }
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
            break;
        }
        case 2: f.Name(r.blockName, g, 261); break;
        case 70: r.dimType = I16(g); break;
        case 71: r.attachment = I16(g); break;
        case 72: r.lineSpacingStyle = I16(g); break;
        case 41: r.lineSpacingFactor = R(g); break;
        case 42: r.measurement = R(g); break;
        case 1: f.Name(r.textOverride, g, 4); break;
        case 53: r.textRotation = R(g); break;
        case 51: r.horizontalDirection = R(g); break;
        case 3: f.Name(r.styleName, g, 29); break;
        default:
            if (Point(r.defPoint, g, 10) || Point(r.textMidpoint, g, 11) || Point(r.extrusion, g, 210) ||
                Point(r.insertion, g, 12) || Point(r.arc16, g, 16))
                break;
            // 13, 14 and 15 belong to the subtype that the later 100 named; a subtype without
            // such a point passes them over.
            if (r.subtype == DXF_DIM_ALIGNED) {
                Point(r.aligned13, g, 13) || Point(r.aligned14, g, 14);
            } else if (r.subtype == DXF_DIM_ANGULAR) {
                Point(r.angular13, g, 13) || Point(r.angular14, g, 14) || Point(r.angular15, g, 15);
            } else if (r.subtype == DXF_DIM_ORDINATE) {
                Point(r.ordinate13, g, 13) || Point(r.ordinate14, g, 14);
            } else if (r.subtype == DXF_DIM_DIAMETRIC) {
                Point(r.diametric15, g, 15);
            }
            break;
        }
    });
}

void FillEllipse(DXF_ELLIPSE_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 11); break;
        case 40: r.ratio = R(g); break;
        case 41: r.startParam = R(g); break;
        case 42: r.endParam = R(g); break;
        default: Point(r.centre, g, 10) || Point(r.majorAxis, g, 11) || Point(r.extrusion, g, 210); break;
        }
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

    void Run()
    {
        m_f.Walk([&](const DXF_GROUP& g) { On(g); });
        ClosePath();
        CloseLine();
        m_paths.Finish(m_r.pathCount);
        m_lines.Finish(m_r.patternLineCount);
        m_seeds.Finish(m_r.seedCount);
    }

private:
    enum Phase { Head, Paths, Pattern, Seeds };

    void On(const DXF_GROUP& g)
    {
        const int c = g.code;
        if (m_phase == Paths && Boundary(g))
            return;
        switch (c) {
        case 100: m_f.Name(m_r.subclass, g, 11); return;
        case 2: m_f.Name(m_r.patternName, g, 255); return;
        case 70: m_r.solidFill = I16(g); return;
        case 63: m_r.value63 = I16(g); return;
        case 71: m_r.associativity = I16(g); return;
        case 91:
            ClosePath();
            m_paths.Make(g.Integer(), m_f.Left());
            m_pathDone = false;
            m_phase = Paths;
            return;
        case 75:
            m_r.hatchStyle = I16(g);
            EndPaths();
            return;
        case 76:
        case 73:
            m_r.patternType = I16(g);
            EndPaths();
            return;
        case 52: m_r.patternAngle = R(g); return;
        case 41: m_r.patternScale = R(g); return;
        case 77: m_r.patternDouble = I16(g); return;
        case 78:
            CloseLine();
            m_lines.Make(g.Integer(), m_f.Left());
            return;
        case 53:
            // Each pattern line starts with its angle.
            CloseLine();
            if (DXF_HATCH_LINE* l = m_lines.Current()) {
                m_lineOpen = true;
                l->angle = R(g);
            }
            return;
        case 43:
        case 44:
        case 45:
        case 46:
            if (DXF_HATCH_LINE* l = Line()) {
                double* fields[] = {&l->baseX, &l->baseY, &l->offsetX, &l->offsetY};
                *fields[c - 43] = R(g);
            }
            return;
        case 79:
            if (DXF_HATCH_LINE* l = Line()) {
                m_dashes = std::make_unique<Array<double>>(l->dashes);
                m_dashes->Make(g.Integer(), m_f.Left());
            }
            return;
        case 49:
            if (double* d = m_dashes ? m_dashes->Current() : nullptr) {
                *d = R(g);
                m_dashes->Next();
            }
            return;
        case 47: m_r.pixelSize = R(g); return;
        case 98:
            EndPaths();
            m_seeds.Make(g.Integer(), m_f.Left());
            m_phase = Seeds;
            return;
        case 11: m_r.offset = R(g); return;
        case 99: m_r.value99 = I32(g); return;
        case 450: m_r.gradient450 = I32(g); return;
        case 451: m_r.gradient451 = I32(g); return;
        case 452: m_r.gradient452 = I32(g); return;
        case 453: m_r.gradient453 = I32(g); return;
        case 460: m_r.gradient460 = R(g); return;
        case 461: m_r.gradient461 = R(g); return;
        case 462: m_r.gradient462 = R(g); return;
        case 463: m_r.gradient463 = R(g); return;
        case 470: m_f.Name(m_r.gradientName, g, 255); return;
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
            return;
        default: Point(m_r.extrusion, g, 210); return;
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

void FillHelix(DXF_HELIX_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 11); break;
        case 90: r.value90 = I32(g); break;
        case 91: r.value91 = I32(g); break;
        case 40: r.radius = R(g); break;
        case 41: r.turns = R(g); break;
        case 42: r.turnHeight = R(g); break;
        case 290: r.handedness = U8(g); break;
        case 280: r.constraint = U8(g); break;
        default: Point(r.axisBase, g, 10) || Point(r.start, g, 11) || Point(r.axisVector, g, 12); break;
        }
    });
}

void FillImage(DXF_IMAGE_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 15); break;
        case 90: r.classVersion = I32(g); break;
        case 13: r.sizeX = R(g); break;
        case 23: r.sizeY = R(g); break;
        case 340: r.imageDefHandle = T(g); break;
        case 70: r.displayFlags = I16(g); break;
        case 280: r.clipping = U8(g); break;
        case 281: r.brightness = U8(g); break;
        case 282: r.contrast = U8(g); break;
        case 283: r.fade = U8(g); break;
        case 360: r.reactorHandle = T(g); break;
        case 71: r.clipType = I16(g); break;
        case 91: r.clipCount = I32(g); break;
        case 14: r.clipX = R(g); break;
        case 24: r.clipY = R(g); break;
        default: Point(r.insertion, g, 10) || Point(r.u, g, 11) || Point(r.v, g, 12); break;
        }
    });
}

void FillInsert(DXF_INSERT_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 19); break;
        case 66: r.attributesFollow = I16(g); break;
        case 2: r.blockName = T(g); break;
        case 41: r.scaleX = R(g); break;
        case 42: r.scaleY = R(g); break;
        case 43: r.scaleZ = R(g); break;
        case 50: r.rotation = R(g); break;
        case 70: r.columns = I16(g); break;
        case 71: r.rows = I16(g); break;
        case 44: r.columnSpacing = R(g); break;
        case 45: r.rowSpacing = R(g); break;
        default: Point(r.insertion, g, 10) || Point(r.extrusion, g, 210); break;
        }
    });
}

void FillLeader(DXF_LEADER_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 11); break;
        case 3: r.dimStyle = T(g); break;
        case 71: r.arrowhead = I16(g); break;
        case 72: r.pathType = I16(g); break;
        case 73: r.creation = I16(g); break;
        case 74: r.hookDirection = I16(g); break;
        case 75: r.hookFlag = I16(g); break;
        case 40: r.textHeight = R(g); break;
        case 41: r.textWidth = R(g); break;
        case 76: r.vertexCount = I16(g); break;
        case 77: r.colour = I16(g); break;
        case 340: r.annotationHandle = T(g); break;
        default:
            Point(r.vertex, g, 10) || Point(r.normal, g, 210) || Point(r.horizontalDirection, g, 211) ||
                Point(r.blockOffset, g, 212) || Point(r.annotationOffset, g, 213);
            break;
        }
    });
}

void FillLight(DXF_LIGHT_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 11); break;
        case 90: r.version = I32(g); break;
        case 1: r.name = T(g); break;
        case 70: r.lightType = I16(g); break;
        case 290: r.status = U8(g); break;
        case 291: r.plotGlyph = U8(g); break;
        case 40: r.intensity = R(g); break;
        case 72: r.attenuation = I16(g); break;
        case 292: r.useLimits = U8(g); break;
        case 41: r.startLimit = R(g); break;
        case 42: r.endLimit = R(g); break;
        case 50: r.hotspot = R(g); break;
        case 51: r.falloff = R(g); break;
        case 293: r.castShadows = U8(g); break;
        case 73: r.shadowType = I16(g); break;
        case 91: r.shadowMapSize = I32(g); break;
        case 280: r.shadowSoftness = U8(g); break;
        default: Point(r.position, g, 10) || Point(r.target, g, 11); break;
        }
    });
}

void FillLine(DXF_LINE_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 11); break;
        case 39: r.thickness = R(g); break;
        default: Point(r.start, g, 10) || Point(r.end, g, 11) || Point(r.extrusion, g, 210); break;
        }
    });
}

void FillLwPolyline(DXF_LWPOLYLINE_RECORD& r, Fill& f)
{
    Array<DXF_POINT> vertices(r.vertices);
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 15); break;
        case 90: vertices.Make(g.Integer(), f.Left()); break;
        case 70: r.flags = I16(g); break;
        case 43: r.constantWidth = R(g); break;
        case 38: r.elevation = R(g); break;
        case 39: r.thickness = R(g); break;
        case 10:
            if (DXF_POINT* v = vertices.Current())
                v->x = R(g);
            break;
        case 20:
            if (DXF_POINT* v = vertices.Current()) {
                v->y = R(g);
                v->z = 0.0;
                vertices.Next();
            }
            break;
        case 40: r.startWidth = R(g); break;
        case 41: r.endWidth = R(g); break;
        case 42: r.bulge = R(g); break;
        default: Point(r.extrusion, g, 210); break;
        }
    });
    vertices.Finish(r.vertexCount);
}

void FillMline(DXF_MLINE_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 11); break;
        case 2: r.styleName = T(g); break;
        case 340: r.styleHandle = T(g); break;
        case 40: r.scale = R(g); break;
        case 70: r.justification = I16(g); break;
        case 71: r.flags = I16(g); break;
        case 72: r.vertexCount = I16(g); break;
        case 73: r.elementCount = I16(g); break;
        case 74: r.parameterCount = I16(g); break;
        case 41: r.parameter = R(g); break;
        case 75: r.fillParameterCount = I16(g); break;
        case 42: r.fillParameter = R(g); break;
        default:
            Point(r.start, g, 10) || Point(r.extrusion, g, 210) || Point(r.vertex, g, 11) ||
                Point(r.segmentDirection, g, 12) || Point(r.miterDirection, g, 13);
            break;
        }
    });
}

void FillMtext(DXF_MTEXT_RECORD& r, Fill& f)
{
    JoinedText text(r.text);
    bool seen63 = false;
    f.Walk([&](const DXF_GROUP& g) {
        const int c = g.code;
        switch (c) {
        case 100: f.Name(r.subclass, g, 11); break;
        case 40: r.height = R(g); break;
        case 41: r.referenceWidth = R(g); break;
        case 71: r.attachment = I16(g); break;
        case 72: r.direction = I16(g); break;
        case 1:
        case 3: text.Add(g); break;
        case 7: f.Name(r.textStyle, g, 31); break;
        case 42: r.value42 = R(g); break;
        case 43: r.value43 = R(g); break;
        case 50: r.rotation = R(g); break;
        case 73: r.lineSpacingStyle = I16(g); break;
        case 44: r.lineSpacingFactor = R(g); break;
        case 90: r.backgroundFill = I32(g); break;
        case 63:
            if (!seen63)
                r.backgroundColour = I16(g);
            else
                r.second63 = R(g);
            seen63 = true;
            break;
        case 45: r.fillBoxScale = R(g); break;
        case 441: r.transparency = I32(g); break;
        default:
            if (c >= 420 && c <= 429)
                r.trueColour = I32(g);
            else if (c >= 430 && c <= 439)
                r.colourName = T(g);
            else
                Point(r.insertion, g, 10) || Point(r.extrusion, g, 210) || Point(r.xDirection, g, 11);
            break;
        }
    });
}

void FillOleFrame(DXF_OLEFRAME_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 13); break;
        case 70: r.version = I16(g); break;
        case 90: r.dataLength = I32(g); break;
        case 310: r.data = T(g); break;
        case 1: f.Name(r.name1, g, 3); break;
        default: break;
        }
    });
}

void FillOle2Frame(DXF_OLE2FRAME_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 13); break;
        case 70: r.version = I16(g); break;
        case 3: r.text3 = T(g); break;
        case 71: r.objectType = I16(g); break;
        case 72: r.tileMode = I16(g); break;
        case 90: r.dataLength = I32(g); break;
        case 310: r.data = T(g); break;
        case 1: f.Name(r.name1, g, 3); break;
        default: Point(r.upperLeft, g, 10) || Point(r.lowerRight, g, 11); break;
        }
    });
}

void FillPoint(DXF_POINT_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 11); break;
        case 39: r.thickness = R(g); break;
        case 50: r.xAxisAngle = R(g); break;
        default: Point(r.location, g, 10) || Point(r.extrusion, g, 210); break;
        }
    });
}

void FillPolyline(DXF_POLYLINE_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 19); break;
        case 39: r.thickness = R(g); break;
        case 70: r.flags = I16(g); break;
        case 40: r.startWidth = R(g); break;
        case 41: r.endWidth = R(g); break;
        case 71: r.count71 = I16(g); break;
        case 72: r.count72 = I16(g); break;
        case 73: r.count73 = I16(g); break;
        case 74: r.count74 = I16(g); break;
        case 75: r.curveType = I16(g); break;
        default: Point(r.elevation, g, 10) || Point(r.extrusion, g, 210); break;
        }
    });
}

void FillRay(DXF_RAY_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        if (g.code == 100)
            f.Name(r.subclass, g, 11);
        else
            Point(r.base, g, 10) || Point(r.direction, g, 11);
    });
}

// Points of an array, one per x/y/z run: the z group moves on to the next point.
void ArrayPoint(Array<DXF_POINT>& points, const DXF_GROUP& g, int base)
{
    if (DXF_POINT* p = points.Current()) {
        SetCoordinate(*p, g.code, base, g.Real());
        if (g.code == base + 20)
            points.Next();
    }
}

void FillSection(DXF_SECTION_RECORD& r, Fill& f)
{
    Array<DXF_POINT> vertices(r.vertices);
    Array<DXF_POINT> back(r.backVertices);
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 11); break;
        case 90: r.state = I32(g); break;
        case 91: r.flags = I32(g); break;
        case 1: r.name = T(g); break;
        case 40: r.topHeight = R(g); break;
        case 41: r.bottomHeight = R(g); break;
        case 70: r.transparency = I16(g); break;
        case 63: r.colour = I16(g); break;
        case 92: vertices.Make(g.Integer(), f.Left()); break;
        case 93: back.Make(g.Integer(), f.Left()); break;
        case 11:
        case 21:
        case 31: ArrayPoint(vertices, g, 11); break;
        case 12:
        case 22:
        case 32: ArrayPoint(back, g, 12); break;
        case 360: r.geometryHandle = T(g); break;
        default: Point(r.verticalDirection, g, 10); break;
        }
    });
    vertices.Finish(r.vertexCount);
    back.Finish(r.backCount);
}

void FillShape(DXF_SHAPE_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 11); break;
        case 39: r.thickness = R(g); break;
        case 40: r.size = R(g); break;
        case 2: r.name = T(g); break;
        case 50: r.rotation = R(g); break;
        case 41: r.widthFactor = R(g); break;
        case 51: r.oblique = R(g); break;
        default: Point(r.insertion, g, 10) || Point(r.extrusion, g, 210); break;
        }
    });
}

void FillSolid(DXF_SOLID_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        if (g.code == 100) {
            f.Name(r.subclass, g, 11);
        } else if (g.code == 39) {
            r.thickness = R(g);
        } else if (!Point(r.extrusion, g, 210)) {
            for (int i = 0; i < 4; ++i)
                if (Point(r.corners[i], g, 10 + i))
                    break;
        }
    });
}

void FillSpline(DXF_SPLINE_RECORD& r, Fill& f)
{
    Array<double> knots(r.knots);
    Array<DXF_POINT> controls(r.controls);
    Array<DXF_POINT> fits(r.fits);
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 11); break;
        case 70: r.flags = I16(g); break;
        case 71: r.degree = I16(g); break;
        case 72: knots.Make(g.Integer(), f.Left()); break;
        case 73: controls.Make(g.Integer(), f.Left()); break;
        case 74: fits.Make(g.Integer(), f.Left()); break;
        case 42: r.knotTolerance = R(g); break;
        case 43: r.controlTolerance = R(g); break;
        case 44: r.fitTolerance = R(g); break;
        case 40:
            if (double* k = knots.Current()) {
                *k = R(g);
                knots.Next();
            }
            break;
        case 41: r.weight = R(g); break;
        case 10:
        case 20:
        case 30: ArrayPoint(controls, g, 10); break;
        case 11:
        case 21:
        case 31: ArrayPoint(fits, g, 11); break;
        default: Point(r.normal, g, 210) || Point(r.startTangent, g, 12) || Point(r.endTangent, g, 13); break;
        }
    });
    knots.Finish(r.knotCount);
    controls.Finish(r.controlCount);
    fits.Finish(r.fitCount);
}

void FillSun(DXF_SUN_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 7); break;
        case 90: r.version = I32(g); break;
        case 290: r.status = U8(g); break;
        case 63: r.colour = I16(g); break;
        case 40: r.intensity = R(g); break;
        case 291: r.shadows = U8(g); break;
        case 91: r.julianDay = I32(g); break;
        case 92: r.time = I32(g); break;
        case 292: r.daylightSaving = U8(g); break;
        case 70: r.shadowType = I16(g); break;
        case 71: r.shadowMapSize = I16(g); break;
        case 280: r.shadowSoftness = U8(g); break;
        default: break;
        }
    });
}

// SURFACE: the n-th occurrence of a code goes to its n-th field (the last field takes the rest),
// and the transform codes fill their 16 values in order.
void FillSurface(DXF_SURFACE_RECORD& r, Fill& f)
{
    int count[1100] = {};
    size_t matrixFill[5] = {0, 0, 0, 0, 0};
    bool modelerStarted = false;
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
        case 3:
            // The first creates the modeler text, every later one is appended.
            if (modelerStarted)
                r.modelerData.append(g.Text());
            else
                r.modelerData.assign(g.Text());
            modelerStarted = true;
            break;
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

void FillTable(DXF_TABLE_RECORD& r, Fill& f)
{
    bool first92 = true;
    bool inCell = false;
    auto appendCell = [&](const DXF_GROUP& g) {
        // The cell text holds at most 249 characters in all.
        const std::string_view add = g.Text().substr(0, 249 - std::min<size_t>(249, r.cellText.size()));
        r.cellText.append(add);
    };
    f.Walk([&](const DXF_GROUP& g) {
        const int c = g.code;
        if (c == 3 && inCell) {
            appendCell(g);
            return;
        }
        inCell = false;
        switch (c) {
        case 100: f.Name(r.subclass, g, 31); break;
        case 92:
            if (first92)
                r.first92 = I32(g);
            else
                r.later92 = I32(g);
            first92 = false;
            break;
        case 310: f.Name(r.blockRecordData, g, 255); break;
        case 2: r.blockName = T(g); break;
        case 342: f.Name(r.value342, g, 3); break;
        case 343: f.Name(r.value343, g, 3); break;
        case 90: r.value90 = I32(g); break;
        case 91: r.value91 = I32(g); break;
        case 93: r.value93 = I32(g); break;
        case 94: r.value94 = I32(g); break;
        case 95: r.value95 = I32(g); break;
        case 96: r.value96 = I32(g); break;
        case 141: r.value141 = R(g); break;
        case 142: r.value142 = R(g); break;
        case 145: r.value145 = R(g); break;
        case 344: f.Name(r.value344, g, 3); break;
        case 1:
            r.cellText.clear();
            appendCell(g);
            inCell = true;
            break;
        case 340: f.Name(r.value340, g, 3); break;
        case 144: r.value144 = R(g); break;
        case 179: r.value179 = I16(g); break;
        case 331: f.Name(r.value331, g, 5); break;
        case 300: r.value300 = T(g); break;
        case 7: r.textStyle = T(g); break;
        case 140: r.value140 = R(g); break;
        case 170: r.value170 = I16(g); break;
        case 63: r.value63 = I16(g); break;
        case 64: r.value64 = I16(g); break;
        case 65: r.value65 = I16(g); break;
        case 66: r.value66 = I16(g); break;
        case 68: r.value68 = I16(g); break;
        case 69: r.value69 = I16(g); break;
        case 283: r.value283 = U8(g); break;
        default:
            if (c >= 171 && c <= 178)
                r.values171[c - 171] = I16(g);
            else if (c >= 274 && c <= 279)
                r.value274 = I16(g);
            else if (c >= 284 && c <= 289)
                r.value284 = U8(g);
            else
                Point(r.insertion, g, 10) || Point(r.horizontalDirection, g, 11);
            break;
        }
    });
}

void FillText(DXF_TEXT_RECORD& r, Fill& f)
{
    bool seen = false;
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: Markers(r.subclass, r.subclass2, seen, g, 11, 9, f); break;
        case 39: r.thickness = R(g); break;
        case 40: r.height = R(g); break;
        case 1: r.text = T(g); break;
        case 50: r.rotation = R(g); break;
        case 41: r.widthFactor = R(g); break;
        case 51: r.oblique = R(g); break;
        case 7: f.Name(r.textStyle, g, 31); break;
        case 71: r.generation = I16(g); break;
        case 72: r.hJustify = I16(g); break;
        case 73: r.vJustify = I16(g); break;
        default:
            Point(r.firstAlignment, g, 10) || Point(r.secondAlignment, g, 11) || Point(r.extrusion, g, 210);
            break;
        }
    });
}

void FillTolerance(DXF_TOLERANCE_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 7); break;
        case 3: r.dimStyle = T(g); break;
        case 1: r.text = T(g); break;
        default: Point(r.insertion, g, 10) || Point(r.extrusion, g, 210) || Point(r.xDirection, g, 11); break;
        }
    });
}

void FillUnderlay(DXF_UNDERLAY_RECORD& r, Fill& f)
{
    bool haveX = false;
    double x = 0.0;
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 21); break;
        case 340: f.Name(r.definitionHandle, g, 13); break;
        case 41: r.scaleX = R(g); break;
        case 42: r.scaleY = R(g); break;
        case 43: r.scaleZ = R(g); break;
        case 50: r.rotation = R(g); break;
        case 280: r.flags = U8(g); break;
        case 281: r.contrast = U8(g); break;
        case 282: r.fade = U8(g); break;
        case 11:
            x = R(g);
            haveX = true;
            break;
        case 21:
            // One boundary point per 11/21 pair.
            if (haveX)
                r.boundary.push_back(DXF_POINT{x, R(g), 0.0});
            haveX = false;
            break;
        default: Point(r.insertion, g, 10) || Point(r.normal, g, 210); break;
        }
    });
}

void FillVertex(DXF_VERTEX_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 24); break;
        case 40: r.startWidth = R(g); break;
        case 41: r.endWidth = R(g); break;
        case 42: r.bulge = R(g); break;
        case 70: r.flags = I16(g); break;
        case 50: r.tangent = R(g); break;
        case 71: r.index71 = I16(g); break;
        case 72: r.index72 = I16(g); break;
        case 73: r.index73 = I16(g); break;
        case 74: r.index74 = I16(g); break;
        default: Point(r.location, g, 10); break;
        }
    });
}

void FillViewport(DXF_VIEWPORT_RECORD& r, Fill& f)
{
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 19); break;
        case 40: r.width = R(g); break;
        case 41: r.height = R(g); break;
        case 68: r.status = I16(g); break;
        case 69: r.id = I16(g); break;
        case 12: r.viewCentreX = R(g); break;
        case 22: r.viewCentreY = R(g); break;
        case 13: r.snapBaseX = R(g); break;
        case 23: r.snapBaseY = R(g); break;
        case 14: r.snapSpacingX = R(g); break;
        case 24: r.snapSpacingY = R(g); break;
        case 15: r.gridSpacingX = R(g); break;
        case 25: r.gridSpacingY = R(g); break;
        case 42: r.lensLength = R(g); break;
        case 43: r.frontClip = R(g); break;
        case 44: r.backClip = R(g); break;
        case 45: r.viewHeight = R(g); break;
        case 50: r.snapAngle = R(g); break;
        case 51: r.twistAngle = R(g); break;
        case 72: r.circleSides = I16(g); break;
        case 331: f.Name(r.frozenLayer, g, 9); break;
        case 90: r.statusFlags = I32(g); break;
        case 340: f.Name(r.value340, g, 3); break;
        case 1: r.plotStyleSheet = T(g); break;
        case 281: r.renderMode = U8(g); break;
        case 71: r.ucsPerViewport = I16(g); break;
        case 74: r.ucsIcon = I16(g); break;
        case 345: r.value345 = T(g); break;
        case 346: r.value346 = T(g); break;
        case 79: r.orthographicType = I16(g); break;
        case 146:
        case 61: r.elevation = R(g); break;
        case 170: r.shadePlotMode = I16(g); break;
        case 332: r.value332 = T(g); break;
        case 333: r.value333 = T(g); break;
        case 348: r.value348 = T(g); break;
        case 292: r.defaultLighting = U8(g); break;
        case 282: r.lightingType = U8(g); break;
        case 141: r.brightness = R(g); break;
        case 142: r.contrast = R(g); break;
        case 63: r.ambientColour = R(g); break;
        case 421: r.ambientTrueColour = I32(g); break;
        case 431: f.Name(r.colourName, g, 31); break;
        case 361: r.sunHandle = T(g); break;
        default:
            Point(r.centre, g, 10) || Point(r.viewDirection, g, 16) || Point(r.viewTarget, g, 17) ||
                Point(r.ucsOrigin, g, 110) || Point(r.ucsXAxis, g, 111) || Point(r.ucsYAxis, g, 112);
            break;
        }
    });
}

void FillWipeout(DXF_WIPEOUT_RECORD& r, Fill& f)
{
    Array<DXF_POINT> clip(r.clipVertices);
    f.Walk([&](const DXF_GROUP& g) {
        switch (g.code) {
        case 100: f.Name(r.subclass, g, 15); break;
        case 90: r.classVersion = I32(g); break;
        case 13: r.sizeX = R(g); break;
        case 23: r.sizeY = R(g); break;
        case 340: f.Name(r.definitionHandle, g, 7); break;
        case 70: r.displayFlags = I16(g); break;
        case 280: r.clipping = U8(g); break;
        case 281: r.brightness = U8(g); break;
        case 282: r.contrast = U8(g); break;
        case 283: r.fade = U8(g); break;
        case 360: f.Name(r.reactorHandle, g, 7); break;
        case 71: r.clipType = I16(g); break;
        case 91: clip.Make(g.Integer(), f.Left()); break;
        case 14:
            if (DXF_POINT* p = clip.Current())
                p->x = R(g);
            break;
        case 24:
            if (DXF_POINT* p = clip.Current()) {
                p->y = R(g);
                clip.Next();
            }
            break;
        default: Point(r.insertion, g, 10) || Point(r.u, g, 11) || Point(r.v, g, 12); break;
        }
    });
    clip.Finish(r.clipCount);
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
    Fill f(groups, utf8);
    switch (record.kind) {
    case DXF_KIND_3DFACE: FillFace(static_cast<DXF_3DFACE_RECORD&>(record), f); break;
    case DXF_KIND_3DSOLID:
    case DXF_KIND_BODY:
    case DXF_KIND_REGION: FillModeler(static_cast<DXF_MODELER_RECORD&>(record), f); break;
    case DXF_KIND_ACAD_PROXY_ENTITY: FillProxy(static_cast<DXF_PROXY_RECORD&>(record), f); break;
    case DXF_KIND_ARC: FillArc(static_cast<DXF_ARC_RECORD&>(record), f); break;
    case DXF_KIND_ATTDEF: FillAttdef(static_cast<DXF_ATTDEF_RECORD&>(record), f); break;
    case DXF_KIND_ATTRIB: FillAttrib(static_cast<DXF_ATTRIB_RECORD&>(record), f); break;
    case DXF_KIND_CIRCLE: FillCircle(static_cast<DXF_CIRCLE_RECORD&>(record), f); break;
    case DXF_KIND_DIMENSION: FillDimension(static_cast<DXF_DIMENSION_RECORD&>(record), f); break;
    case DXF_KIND_ELLIPSE: FillEllipse(static_cast<DXF_ELLIPSE_RECORD&>(record), f); break;
    case DXF_KIND_HATCH: HatchFill(static_cast<DXF_HATCH_RECORD&>(record), f).Run(); break;
    case DXF_KIND_HELIX: FillHelix(static_cast<DXF_HELIX_RECORD&>(record), f); break;
    case DXF_KIND_IMAGE: FillImage(static_cast<DXF_IMAGE_RECORD&>(record), f); break;
    case DXF_KIND_INSERT: FillInsert(static_cast<DXF_INSERT_RECORD&>(record), f); break;
    case DXF_KIND_LEADER: FillLeader(static_cast<DXF_LEADER_RECORD&>(record), f); break;
    case DXF_KIND_LIGHT: FillLight(static_cast<DXF_LIGHT_RECORD&>(record), f); break;
    case DXF_KIND_LINE: FillLine(static_cast<DXF_LINE_RECORD&>(record), f); break;
    case DXF_KIND_LWPOLYLINE: FillLwPolyline(static_cast<DXF_LWPOLYLINE_RECORD&>(record), f); break;
    case DXF_KIND_MLINE: FillMline(static_cast<DXF_MLINE_RECORD&>(record), f); break;
    case DXF_KIND_MTEXT: FillMtext(static_cast<DXF_MTEXT_RECORD&>(record), f); break;
    case DXF_KIND_OLEFRAME: FillOleFrame(static_cast<DXF_OLEFRAME_RECORD&>(record), f); break;
    case DXF_KIND_OLE2FRAME: FillOle2Frame(static_cast<DXF_OLE2FRAME_RECORD&>(record), f); break;
    case DXF_KIND_POINT: FillPoint(static_cast<DXF_POINT_RECORD&>(record), f); break;
    case DXF_KIND_POLYLINE: FillPolyline(static_cast<DXF_POLYLINE_RECORD&>(record), f); break;
    case DXF_KIND_RAY:
    case DXF_KIND_XLINE: FillRay(static_cast<DXF_RAY_RECORD&>(record), f); break;
    case DXF_KIND_SECTION: FillSection(static_cast<DXF_SECTION_RECORD&>(record), f); break;
    case DXF_KIND_SHAPE: FillShape(static_cast<DXF_SHAPE_RECORD&>(record), f); break;
    case DXF_KIND_SOLID:
    case DXF_KIND_TRACE: FillSolid(static_cast<DXF_SOLID_RECORD&>(record), f); break;
    case DXF_KIND_SPLINE: FillSpline(static_cast<DXF_SPLINE_RECORD&>(record), f); break;
    case DXF_KIND_SUN: FillSun(static_cast<DXF_SUN_RECORD&>(record), f); break;
    case DXF_KIND_SURFACE: FillSurface(static_cast<DXF_SURFACE_RECORD&>(record), f); break;
    case DXF_KIND_TABLE: FillTable(static_cast<DXF_TABLE_RECORD&>(record), f); break;
    case DXF_KIND_TEXT: FillText(static_cast<DXF_TEXT_RECORD&>(record), f); break;
    case DXF_KIND_TOLERANCE: FillTolerance(static_cast<DXF_TOLERANCE_RECORD&>(record), f); break;
    case DXF_KIND_UNDERLAY: FillUnderlay(static_cast<DXF_UNDERLAY_RECORD&>(record), f); break;
    case DXF_KIND_VERTEX: FillVertex(static_cast<DXF_VERTEX_RECORD&>(record), f); break;
    case DXF_KIND_VIEWPORT: FillViewport(static_cast<DXF_VIEWPORT_RECORD&>(record), f); break;
    case DXF_KIND_WIPEOUT: FillWipeout(static_cast<DXF_WIPEOUT_RECORD&>(record), f); break;
    default: break;   // SEQEND holds only its kind
    }
}
