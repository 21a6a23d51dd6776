// Vector objects beside OGR and GEOS: measures and membership of shapes made from WKT in
// process, records that come back as the same WKB, and the stream's area search beside a GEOS
// STR-tree over the same envelopes.

#include <gtest/gtest.h>

#include <geos_c.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "FakeApp.h"
#include "VectorStreamDoubles.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "vector/VectorItem.h"
#include "view/SearchVectorObject.h"
#include "VectorObjectPtr.h"

namespace {

using PeerObjectPtr = VectorObjectPtr;

// createFromWkt moves the pointer it is given along the text, hence the separate variable. A parse
// error is recorded without stopping, so the result can be null, and the caller owns what is
// returned.
std::unique_ptr<OGRGeometry> FromWkt(const std::string& wkt)
{
    OGRGeometry* g = nullptr;
    const char* text = wkt.c_str();
    EXPECT_EQ(OGRGeometryFactory::createFromWkt(&text, nullptr, &g), OGRERR_NONE) << wkt;
    return std::unique_ptr<OGRGeometry>(g);
}

// Copies the vertices as they stand, including the repeated closing vertex of a ring, and sets z
// to 0. Keeping the closing vertex is what lets a ring be rebuilt with the same number of points.
std::vector<tagOV_POINT3DD> RingPoints(const OGRSimpleCurve* c)
{
    std::vector<tagOV_POINT3DD> v;
    for (int i = 0; i < c->getNumPoints(); ++i)
        v.push_back({c->getX(i), c->getY(i), 0.0});
    return v;
}

void AddRing(Ckor_VectorPolygon* polygon, const OGRLinearRing* ring, int external)
{
    std::vector<tagOV_POINT3DD> v = RingPoints(ring);
    COV_PolygonD p;
    p.AddPoints(v.data(), uint32_t(v.size()));
    polygon->AddPolygon(&p);
    COV_RegionCmx* r = polygon->GetRegion();
    // The flag is set on the last ring of the region, the one just appended. FromObject later
    // relies on it to decide where a new polygon starts.
    r->GetPolygon(r->GetPolygonSize() - 1)->SetExternal(uint32_t(external));
}

// Loads an OGR geometry into a new object through the kind interfaces.
PeerObjectPtr ToObject(const OGRGeometry* g)
{
    // Flattening removes the Z and M variants, so one case serves each kind. Single and multi
    // geometries share an object kind, and a type without a case gives a null object.
    switch (wkbFlatten(g->getGeometryType())) {
    case wkbPoint: {
        PeerObjectPtr o(CreateVectorItem(OV_VECTOR_POINT));
        const auto* p = g->toPoint();
        tagOV_POINT3DD q{p->getX(), p->getY(), 0.0};
        o->GetObjPoint()->SetPoints(1, &q);
        return o;
    }
    case wkbMultiPoint: {
        PeerObjectPtr o(CreateVectorItem(OV_VECTOR_POINT));
        std::vector<tagOV_POINT3DD> v;
        for (const OGRPoint* p : *g->toMultiPoint())
            v.push_back({p->getX(), p->getY(), 0.0});
        o->GetObjPoint()->SetPoints(int(v.size()), v.data());
        return o;
    }
    case wkbLineString:
    case wkbMultiLineString: {
        PeerObjectPtr o(CreateVectorItem(OV_VECTOR_LINE));
        std::vector<const OGRLineString*> parts;
        if (wkbFlatten(g->getGeometryType()) == wkbLineString)
            parts.push_back(g->toLineString());
        else
            for (const OGRLineString* l : *g->toMultiLineString())
                parts.push_back(l);
        // The number of sections is set first, because SetPoints then fills them by index.
        o->GetObjLine()->SetNumSection(int(parts.size()));
        for (size_t i = 0; i < parts.size(); ++i) {
            std::vector<tagOV_POINT3DD> v = RingPoints(parts[i]);
            o->GetObjLine()->SetPoints(int(i), int(v.size()), v.data());
        }
        return o;
    }
    case wkbPolygon:
    case wkbMultiPolygon: {
        PeerObjectPtr o(CreateVectorItem(OV_VECTOR_POLYGON));
        std::vector<const OGRPolygon*> polys;
        if (wkbFlatten(g->getGeometryType()) == wkbPolygon)
            polys.push_back(g->toPolygon());
        else
            for (const OGRPolygon* p : *g->toMultiPolygon())
                polys.push_back(p);
        for (const OGRPolygon* p : polys) {
            // Each outer ring is added ahead of its own holes. In the flat list of rings this
            // order is the sole link between a hole and its polygon, and FromObject reads it back
            // the same way.
            AddRing(o->GetObjPolygon(), p->getExteriorRing(), 1);
            for (int i = 0; i < p->getNumInteriorRings(); ++i)
                AddRing(o->GetObjPolygon(), p->getInteriorRing(i), 0);
        }
        return o;
    }
    default:
        return nullptr;
    }
}

// Rebuilds the OGR geometry of the original's type from an object.
std::unique_ptr<OGRGeometry> FromObject(Ckor_VectorObject* o, OGRwkbGeometryType type)
{
    type = wkbFlatten(type);
    if (type == wkbPoint || type == wkbMultiPoint) {
        Ckor_VectorPoint* p = o->GetObjPoint();
        if (type == wkbPoint)
            return std::make_unique<OGRPoint>(p->GetData()[0].x, p->GetData()[0].y);
        auto m = std::make_unique<OGRMultiPoint>();
        for (uint32_t i = 0; i < p->GetNumPoints(); ++i)
            m->addGeometryDirectly(new OGRPoint(p->GetData()[i].x, p->GetData()[i].y));
        // addGeometryDirectly and addRingDirectly take ownership of what they are given, which is
        // why the parts here and below are made with plain new and not deleted.
        return m;
    }
    if (type == wkbLineString || type == wkbMultiLineString) {
        Ckor_VectorLine* l = o->GetObjLine();
        auto make = [&](int s) {
            auto* ls = new OGRLineString;
            for (uint32_t k = 0; k < l->GetNumPoints(s); ++k)
                ls->addPoint(l->GetData(s)[k].x, l->GetData(s)[k].y);
            return ls;
        };
        if (type == wkbLineString)
            return std::unique_ptr<OGRGeometry>(make(0));
        auto m = std::make_unique<OGRMultiLineString>();
        for (uint32_t s = 0; s < l->GetNumSection(); ++s)
            m->addGeometryDirectly(make(int(s)));
        return m;
    }
    COV_RegionCmx* r = o->GetObjPolygon()->GetRegion();
    auto ring = [&](int i) {
        auto* lr = new OGRLinearRing;
        const COV_PolygonD* p = r->GetPolygon(i);
        for (uint32_t k = 0; k < p->GetSize(); ++k)
            lr->addPoint(p->GetData()[k].x, p->GetData()[k].y);
        return lr;
    };
    auto m = std::make_unique<OGRMultiPolygon>();
    OGRPolygon* current = nullptr;
    for (int i = 0; i < r->GetPolygonSize(); ++i) {
        // An external ring opens a new polygon, and any other ring joins the current one. The
        // first ring must therefore be external, or current would still be null; ToObject
        // guarantees that order.
        if (r->GetPolygon(i)->GetExternal()) {
            current = new OGRPolygon;
            m->addGeometryDirectly(current);
        }
        current->addRingDirectly(ring(i));
    }
    if (type == wkbPolygon)
        return std::unique_ptr<OGRGeometry>(m->getGeometryRef(0)->clone());
    return m;
}

// The byte order is fixed, so two results can be compared byte for byte. Equality then means the
// same type, the same structure and bit-identical coordinates.
std::vector<unsigned char> Wkb(const OGRGeometry& g)
{
    std::vector<unsigned char> b(size_t(g.WkbSize()));
    g.exportToWkb(wkbNDR, b.data());
    return b;
}

// A star of n vertices around (0, 0) with radii in [50, 100], and three square holes near it.
std::string StarWkt(std::mt19937& rng, int n)
{
    std::uniform_real_distribution<double> radius(50.0, 100.0);
    std::string wkt = "POLYGON((";
    // The first vertex is kept as text and repeated at the end, so the ring closes on exactly the
    // same rounded numbers.
    std::string first;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        const double r = radius(rng);
        const std::string p = std::to_string(r * std::cos(a)) + " " + std::to_string(r * std::sin(a));
        if (i == 0)
            first = p;
        wkt += p + ",";
    }
    wkt += first + ")";
    // Lower left corners of squares with side 8. The farthest corner, (-5, 33), is about 33.4 from
    // the centre, well inside the smallest radius of 50, so with many vertices the holes stay
    // within the star whatever radii are drawn.
    const double holes[3][2] = {{-20, -20}, {10, 5}, {-5, 25}};
    for (const auto& h : holes) {
        const double x = h[0], y = h[1], s = 8;
        wkt += ",(" + std::to_string(x) + " " + std::to_string(y) + "," + std::to_string(x) + " " +
               std::to_string(y + s) + "," + std::to_string(x + s) + " " + std::to_string(y + s) + "," +
               std::to_string(x + s) + " " + std::to_string(y) + "," + std::to_string(x) + " " +
               std::to_string(y) + ")";
    }
    return wkt + ")";
}

double SegmentDistance(double px, double py, const tagOV_POINT3DD& a, const tagOV_POINT3DD& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // t is the foot of the perpendicular along the segment, clamped to its ends. For a = (0, 0), b
    // = (10, 0) and the point (13, 4), t is 1.3, becomes 1, and the distance is 5. A segment of
    // zero length uses a, which avoids dividing by zero.
    double t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

double EdgeDistance(COV_RegionCmx* r, double x, double y)
{
    double d = INFINITY;
    for (int i = 0; i < r->GetPolygonSize(); ++i) {
        const COV_PolygonD* p = r->GetPolygon(i);
        const uint32_t n = p->GetSize();
        // The modulo joins the last vertex to the first. For a ring that already repeats its first
        // vertex this adds a segment of zero length, which SegmentDistance handles and which
        // changes nothing.
        for (uint32_t k = 0; k < n; ++k)
            d = std::min(d, SegmentDistance(x, y, p->GetData()[k], p->GetData()[(k + 1) % n]));
    }
    return d;
}

// The first two shapes differ only in the direction of the hole, so area and membership must not
// depend on it. Their area is 100 - 4 = 96 and their length 40 + 8 = 48. The generator is local,
// so each call returns the same star.
std::vector<std::string> PeerShapes()
{
    std::mt19937 rng(51);
    return {
        "POLYGON((0 0,10 0,10 10,0 10,0 0),(4 4,6 4,6 6,4 6,4 4))",
        "POLYGON((0 0,10 0,10 10,0 10,0 0),(4 4,4 6,6 6,6 4,4 4))",
        "MULTIPOLYGON(((0 0,10 0,10 10,0 10,0 0)),((20 0,20 5,25 5,25 0,20 0)))",
        StarWkt(rng, 1000),
        "MULTILINESTRING((0 0,3 4,3 10),(10 10,20 10),(-5 -5,-5 5,5 5,5 -4))",
    };
}

}  // namespace

TEST(VectorPeers, MeasuresAndMembershipBesideOgr)
{
    std::mt19937 rng(5151);
    for (const std::string& wkt : PeerShapes()) {
        std::unique_ptr<OGRGeometry> g = FromWkt(wkt);
        ASSERT_TRUE(g);
        PeerObjectPtr o = ToObject(g.get());
        ASSERT_TRUE(o);
        double length = 0, area = 0;
        o->GetMeasures(&length, &area);
        const OGRwkbGeometryType type = wkbFlatten(g->getGeometryType());
        SCOPED_TRACE(wkt.substr(0, 60));
        if (type == wkbPolygon || type == wkbMultiPolygon) {
            const double ogrArea = type == wkbPolygon ? g->toPolygon()->get_Area() : g->toMultiPolygon()->get_Area();
            double ogrLength = 0.0;
            // Outer rings and holes both add to the length, as GetMeasures is expected to count
            // them, while holes reduce the area.
            auto rings = [&](const OGRPolygon* p) {
                ogrLength += p->getExteriorRing()->get_Length();
                for (int i = 0; i < p->getNumInteriorRings(); ++i)
                    ogrLength += p->getInteriorRing(i)->get_Length();
            };
            if (type == wkbPolygon)
                rings(g->toPolygon());
            else
                for (const OGRPolygon* p : *g->toMultiPolygon())
                    rings(p);
            EXPECT_NEAR(area, ogrArea, 1e-9 * ogrArea);
            EXPECT_NEAR(length, ogrLength, 1e-9 * ogrLength);

            // Membership away from every edge, as OGR's Within says. Within is asked of the
            // polygon prepared once in GEOS (the engine OGR's Within calls), which answers the
            // same for points off the edges and does not convert the polygon per point.
            GEOSContextHandle_t geos = OGRGeometry::createGEOSContext();
            GEOSGeometry* geosPolygon = g->exportToGEOS(geos);
            ASSERT_NE(geosPolygon, nullptr);
            const GEOSPreparedGeometry* prepared = GEOSPrepare_r(geos, geosPolygon);
            int checkedWithOgr = 0;
            OGREnvelope env;
            g->getEnvelope(&env);
            // One unit beyond the envelope on each side, so points clearly outside are drawn as
            // well as points inside, in holes and between parts.
            std::uniform_real_distribution<double> ux(env.MinX - 1, env.MaxX + 1), uy(env.MinY - 1, env.MaxY + 1);
            COV_RegionCmx* region = o->GetObjPolygon()->GetRegion();
            // Only the star's text is longer than 1000 characters, so it gets the larger number of
            // points.
            const int wanted = wkt.size() > 1000 ? 10000 : 2000;
            for (int tested = 0; tested < wanted;) {
                const double x = ux(rng), y = uy(rng);
                // On an edge the two engines may rightly differ by rounding, so such points are
                // drawn again. They are not counted, which keeps the number of compared points at
                // the wanted total.
                if (EdgeDistance(region, x, y) < 1e-6)
                    continue;
                ++tested;
                COV_Point3DD q(x, y, 0);
                GEOSGeometry* point = GEOSGeom_createPointFromXY_r(geos, x, y);
                // The prepared polygon containing the point is the converse of the point lying
                // within the polygon. Comparing with 1 keeps the error value 2 from being taken
                // for a yes.
                const bool within = GEOSPreparedContains_r(geos, prepared, point) == 1;
                GEOSGeom_destroy_r(geos, point);
                // OGR's own Within on a sample, to tie the two together.
                if (checkedWithOgr < 50) {
                    ++checkedWithOgr;
                    OGRPoint p(x, y);
                    ASSERT_EQ(p.Within(g.get()) != 0, within);
                }
                ASSERT_EQ(o->IsPointBelong(&q, 0.0) != 0, within) << x << " " << y;
            }
            // The prepared geometry refers to the polygon and both belong to the context, so they
            // are released in this order.
            GEOSPreparedGeom_destroy_r(geos, prepared);
            GEOSGeom_destroy_r(geos, geosPolygon);
            OGRGeometry::freeGEOSContext(geos);
        } else {
            // For the one line shape the length is (5 + 6) + 10 + (10 + 10 + 9) = 50.
            EXPECT_NEAR(length, g->toMultiLineString()->get_Length(), 1e-9 * length);
            std::uniform_real_distribution<double> u(-8, 23);
            std::uniform_real_distribution<double> tol(0.01, 2.0);
            for (int i = 0; i < 3000; ++i) {
                const double x = u(rng), y = u(rng), t = tol(rng);
                OGRPoint p(x, y);
                const double d = p.Distance(g.get());
                COV_Point3DD q(x, y, 0);
                const bool belongs = o->IsPointBelong(&q, t) != 0;
                // Two one-sided checks. Within t of the line the object must say yes, and beyond t
                // times the square root of 2, the corner distance of a square with half side t, it
                // must say no. With t = 1 a point at 1.3 may go either way.
                if (d <= t) {
                    EXPECT_TRUE(belongs) << x << " " << y << " " << t;
                }
                if (belongs) {
                    EXPECT_LE(d, t * std::sqrt(2.0) + 1e-12) << x << " " << y << " " << t;
                }
            }
        }
    }
}

TEST(VectorPeers, StoredRecordsGiveBackTheSameWkb)
{
    FakeApp app;
    FakeVectorLayer layer(nullptr, &app);
    std::vector<std::string> shapes = PeerShapes();
    shapes.push_back("MULTIPOINT((1 2),(3 4),(-5 6))");
    // Very large coordinates of both signs show that the record keeps the full double.
    shapes.push_back("POINT(1e300 -1e300)");
    shapes.push_back("LINESTRING(0 0,1 1,2 0)");
    Ckor_VectorObjectStream stream(&layer, 2);
    for (const std::string& wkt : shapes) {
        SCOPED_TRACE(wkt.substr(0, 60));
        std::unique_ptr<OGRGeometry> g = FromWkt(wkt);
        PeerObjectPtr o = ToObject(g.get());
        const int64_t id = stream.AddObject(o.get(), 0);
        ASSERT_GE(id, 0);
        Ckor_VectorObject* record = stream.GetVectorObject(id, nullptr, nullptr);
        ASSERT_NE(record, nullptr);
        std::vector<uint8_t> copy(size_t(record->GetRecordSize()));
        // With 0 as the second argument the record is written to the buffer, with 1 it is read
        // from it. Both must report the full size, so a partial write or read fails before the
        // geometry is compared.
        ASSERT_EQ(record->Serialize(copy.data(), 0, copy.size()), int64_t(copy.size()));
        // An object of its own, filled from the copied bytes alone, so it shows that a record is
        // complete without the stream it came from.
        PeerObjectPtr live(CreateVectorItem(record->GetType()));
        ASSERT_EQ(live->Serialize(copy.data(), 1, copy.size()), int64_t(copy.size()));
        std::unique_ptr<OGRGeometry> back = FromObject(live.get(), g->getGeometryType());
        // The rebuilt geometries are two-dimensional, so the original is brought to the same form
        // before the bytes, which include the type code, are compared.
        g->flattenTo2D();
        EXPECT_EQ(Wkb(*back), Wkb(*g));
        // The record in place answers the same geometry as the live copy.
        std::unique_ptr<OGRGeometry> inPlace = FromObject(record, g->getGeometryType());
        EXPECT_EQ(Wkb(*inPlace), Wkb(*g));
    }
}

TEST(VectorPeers, AreaSearchBesideGeosStrTree)
{
    FakeApp app;
    FakeVectorLayer layer(nullptr, &app);
    GEOSContextHandle_t geos = GEOS_init_r();
    GEOSSTRtree* tree = GEOSSTRtree_create_r(geos, 10);
    std::vector<GEOSGeometry*> envelopes;
    std::mt19937 rng(515151);
    std::uniform_real_distribution<double> pos(-5000, 5000);
    // An exponent, not a size: widths and heights run from 0.001 to 1000, with small objects as
    // frequent as large ones.
    std::uniform_real_distribution<double> logSize(-3, 3);
    const int objects = 2000;
    std::set<int64_t> removed;
    {
        Ckor_VectorObjectStream writer(&layer, 2);
        for (int i = 0; i < objects; ++i) {
            const double x = pos(rng), y = pos(rng);
            const double w = std::pow(10.0, logSize(rng));
            const double h = std::pow(10.0, logSize(rng));
            PeerObjectPtr o;
            double x1 = x, y1 = y;
            // Of every eight objects two are points, one is a horizontal line and five are
            // rectangles, which makes 500, 250 and 1250 in all. Points and lines give envelopes
            // without area, the cases an area search can easily lose.
            if (i % 4 == 0) {
                o.reset(CreateVectorItem(OV_VECTOR_POINT));
                tagOV_POINT3DD p{x, y, 0};
                o->GetObjPoint()->SetPoints(1, &p);
            } else if (i % 8 == 1) {
                // A horizontal line: an envelope of height 0.
                o.reset(CreateVectorItem(OV_VECTOR_LINE));
                tagOV_POINT3DD p[2] = {{x, y, 0}, {x + w, y, 0}};
                o->GetObjLine()->SetPoints(0, 2, p);
                x1 = x + w;
            } else {
                o.reset(CreateVectorItem(OV_VECTOR_POLYGON));
                // The arguments are left, top, right and bottom with y pointing up, so the larger
                // y comes second.
                COV_Rect3DD r(x, y + h, x + w, y);
                o->GetObjPolygon()->AddRect(&r, 0);
                x1 = x + w;
                y1 = y + h;
            }
            const int64_t id = writer.AddObject(o.get(), 0);
            // The tree below stores i as its item, so results can be compared as identifiers only
            // while the stream hands them out in the same order from 0.
            ASSERT_EQ(id, i);
            GEOSGeometry* env = x1 == x && y1 == y ? GEOSGeom_createPointFromXY_r(geos, x, y)
                                                   : GEOSGeom_createRectangle_r(geos, x, y, x1, y1);
            ASSERT_NE(env, nullptr);
            envelopes.push_back(env);
            // The index travels inside the pointer value and is turned back in the query callback;
            // nothing is pointed to. The tree does not own the envelopes, so they are kept in the
            // vector until it is destroyed. All insertions come before the first query, after
            // which a GEOS tree accepts no more.
            GEOSSTRtree_insert_r(geos, tree, env, reinterpret_cast<void*>(intptr_t(i)));
        }
        // Takes out 7, 104, ... 1947, which is 21 objects. They stay in the tree and are erased
        // from each expected result instead.
        for (int64_t id = 7; id < objects; id += 97) {
            writer.RemoveObject(id);
            removed.insert(id);
        }
    }
    // Opened after the writer's scope has ended, so the search sees the finished layer with its
    // removals.
    Ckor_VectorObjectStream reader(&layer, 1);
    std::uniform_real_distribution<double> qsize(0.1, 2000);
    for (int q = 0; q < 200; ++q) {
        const double x = pos(rng), y = pos(rng), w = qsize(rng), h = qsize(rng);
        std::set<int64_t> expected;
        GEOSGeometry* query = GEOSGeom_createRectangle_r(geos, x, y, x + w, y + h);
        GEOSSTRtree_query_r(
            geos, tree, query,
            [](void* item, void* user) {
                static_cast<std::set<int64_t>*>(user)->insert(int64_t(reinterpret_cast<intptr_t>(item)));
            },
            &expected);
        GEOSGeom_destroy_r(geos, query);
        for (int64_t id : removed)
            expected.erase(id);
        Ckor_SearchVectorObject search;
        search.SetArea(x, y, x + w, y + h);
        // A multiset keeps repeats, so an object that the search returns twice makes the
        // comparison fail; a set would hide it.
        std::multiset<int64_t> got;
        for (Ckor_VectorObject* o = reader.GetFirstObjectBound(&search, nullptr, nullptr); o;
             o = reader.GetNextObjectBound(&search, nullptr, nullptr))
            got.insert(o->GetID());
        EXPECT_EQ(got, std::multiset<int64_t>(expected.begin(), expected.end())) << "query " << q;
    }
    // The tree goes first because it still refers to the envelopes, and the context last because
    // all the other calls need it.
    GEOSSTRtree_destroy_r(geos, tree);
    for (GEOSGeometry* e : envelopes)
        GEOSGeom_destroy_r(geos, e);
    GEOS_finish_r(geos);
}
