// Datum shifts read from EPSG and ESRI definitions, against PROJ: every geographic system of
// the database that has a Helmert to WGS 84 (a sample of them) is read and transformed to
// WGS 84 by the kernel's engine beside PROJ's own choice of operation.

#include <gtest/gtest.h>

#include <ogr_spatialref.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "TransformTestSupport.h"
#include "geo/OgrConversion.h"

namespace {

// Two separate tests share these helpers, and both get the kernel's systems through the same OGR
// conversion. The first lists the database, sorts its systems by whether a Helmert is found, and
// compares a shuffled sample at random points inside each area of use. Only the distance to the
// best Helmert and the transform's own result are checked per point; the comparison with PROJ's
// choice is counted and printed. The second sends EPSG codes through projection files and compares
// the datum read back with the one read from the code. PROJ objects are plain pointers here, so
// whoever receives one destroys it.
struct HelmertCase {
    std::string code;
    double west, south, east, north;   // the system's area of use, degrees
    double accuracy;                   // of the best Helmert, metres; negative when unknown
};

std::unique_ptr<CGeoInfo> GeoInfoFrom(const OGRSpatialReference& srs)
{
    auto g = std::make_unique<CGeoInfo>(nullptr);
    // The conversion takes a pointer to a non-const system, so it works on a copy and the caller's
    // object stays as it was.
    OGRSpatialReference copy(srs);
    ConvertOGRToGeoProjection(&copy, g->GetGeoProjection());
    return g;
}

// A code that cannot be imported is reported as a failure, but the conversion still runs and a
// non-null object is returned.
std::unique_ptr<CGeoInfo> GeoInfoFromEpsg(int code)
{
    OGRSpatialReference srs;
    EXPECT_EQ(srs.importFromEPSG(code), OGRERR_NONE) << code;
    return GeoInfoFrom(srs);
}

// A Helmert, or a chain of a Helmert and turns of longitude to another prime meridian.
bool IsHelmert(PJ_CONTEXT* ctx, PJ* op)
{
    double t[7];
    // Only the answer matters, the seven values are dropped. The last argument asks PROJ not to
    // raise an error when the operation is no Helmert, which is an ordinary outcome here.
    if (proj_coordoperation_get_towgs84_values(ctx, op, t, 7, 0))
        return true;
    if (proj_get_type(op) != PJ_TYPE_CONCATENATED_OPERATION)
        return false;
    // A chain passes with exactly one Helmert when each other step has method 9601, the turn of
    // longitude. A Helmert and a turn give 1 and no others, so true; two Helmerts give 2, so
    // false.
    int helmerts = 0;
    bool others = false;
    for (int i = 0; i < proj_concatoperation_get_step_count(ctx, op); ++i) {
        PJ* step = proj_concatoperation_get_step(ctx, op, i);
        const char* code = nullptr;
        if (proj_coordoperation_get_towgs84_values(ctx, step, t, 7, 0))
            ++helmerts;
        else if (!proj_coordoperation_get_method_info(ctx, step, nullptr, nullptr, &code) || !code
                 || std::string(code) != "9601")
            others = true;
        proj_destroy(step);
    }
    return helmerts == 1 && !others;
}

// The first Helmert of PROJ's ranked operations to WGS 84; null when the system has none.
PJ* BestHelmert(PJ_CONTEXT* ctx, PJ* source, PJ* wgs84)
{
    PJ_OPERATION_FACTORY_CONTEXT* factory = proj_create_operation_factory_context(ctx, nullptr);
    // Operations whose area only partly overlaps the system's are accepted too; under PROJ's
    // strict criterion they would be left out.
    proj_operation_factory_context_set_spatial_criterion(ctx, factory, PROJ_SPATIAL_CRITERION_PARTIAL_INTERSECTION);
    PJ_OBJ_LIST* ops = proj_create_operations(ctx, source, wgs84, factory);
    PJ* best = nullptr;
    // A null list counts as empty, so the function then returns null.
    const int n = ops ? proj_list_get_count(ops) : 0;
    for (int i = 0; i < n && best == nullptr; ++i) {
        // Each object taken from the list is separate from it and must be destroyed on its own.
        // The one that is kept therefore survives the list's destruction and passes to the caller.
        PJ* op = proj_list_get(ctx, ops, i);
        if (IsHelmert(ctx, op))
            best = op;
        else
            proj_destroy(op);
    }
    proj_list_destroy(ops);
    proj_operation_factory_context_destroy(factory);
    return best;
}

// The EPSG geographic 2D systems of PROJ's database, split into those with a Helmert to WGS 84
// and those without.
void ListGeographicSystems(std::vector<HelmertCase>* withHelmert, std::vector<std::string>* without)
{
    PJ_CONTEXT* ctx = proj_context_create();
    proj_log_level(ctx, PJ_LOG_NONE);
    PROJ_CRS_LIST_PARAMETERS* params = proj_get_crs_list_parameters_create();
    // The parameters hold only a pointer to this array, so it has to live until the database has
    // been queried.
    PJ_TYPE types[] = {PJ_TYPE_GEOGRAPHIC_2D_CRS};
    params->types = types;
    params->typesCount = 1;
    int count = 0;
    PROJ_CRS_INFO** list = proj_get_crs_info_list_from_database(ctx, "EPSG", params, &count);
    PJ* wgs84 = proj_create(ctx, "EPSG:4326");
    for (int i = 0; i < count; ++i) {
        const PROJ_CRS_INFO* info = list[i];
        // The area of use must be valid because the test draws its points from it, and WGS 84
        // itself is left out as it is the target.
        if (info->deprecated || !info->bbox_valid || std::string(info->code) == "4326")
            continue;
        PJ* source = proj_create(ctx, (std::string("EPSG:") + info->code).c_str());
        if (source == nullptr)
            continue;
        PJ* helmert = BestHelmert(ctx, source, wgs84);
        proj_destroy(source);
        if (helmert == nullptr)
            without->push_back(info->code);
        else
            withHelmert->push_back({info->code, info->west_lon_degree, info->south_lat_degree,
                                    info->east_lon_degree, info->north_lat_degree,
                                    proj_coordoperation_get_accuracy(ctx, helmert)});
        // Reached with null as well, which proj_destroy accepts; the accuracy has been read by
        // now.
        proj_destroy(helmert);
    }
    proj_destroy(wgs84);
    proj_crs_info_list_destroy(list);
    proj_get_crs_list_parameters_destroy(params);
    proj_context_destroy(ctx);
}

// Treats the small area between the points as flat on a sphere, with longitude shrunk by the
// cosine of the mean latitude, which suits the short distances compared here. The remainder takes
// the short way round: 179.9995 and -179.9995 are 0.001 degrees apart, about 111 m on the equator.
// A NaN coordinate gives NaN unless the other difference is infinite, and the callers' tests are
// written with that in mind.
double DistanceMetres(double lon0, double lat0, double lon1, double lat1)
{
    double dLon = std::remainder(lon1 - lon0, 360.0);
    const double dLat = lat1 - lat0;
    return 6371000.0 * kDeg * std::hypot(dLat, dLon * std::cos(0.5 * (lat0 + lat1) * kDeg));
}

}  // namespace

TEST(DatumShiftPeer, EpsgGeographicSystemsFollowPROJToWgs84)
{
    std::vector<HelmertCase> cases;
    std::vector<std::string> without;
    ListGeographicSystems(&cases, &without);
    // Keeps an empty or unreadable database from passing as a comparison of nothing.
    ASSERT_GE(cases.size(), 200u);
    const size_t withHelmert = cases.size();
    // The fixed seed makes the sample and its points repeat from run to run with the same library
    // and database.
    std::mt19937 random(105);
    std::shuffle(cases.begin(), cases.end(), random);
    cases.resize(std::min<size_t>(cases.size(), 250));

    auto wgs = GeoInfoFromEpsg(4326);
    // WGS 84 has to read as method 2, no shift, so that the source's shift is the only one in
    // play.
    EXPECT_EQ(wgs->GetGeoProjection()->GetDatum()->GetMethod(), 2);
    PJ_CONTEXT* ctx = proj_context_create();
    proj_log_level(ctx, PJ_LOG_NONE);
    PJ* wgs84 = proj_create(ctx, "EPSG:4326");
    int compared = 0;
    int offHelmert = 0;        // farther than 1 mm from the best Helmert as PROJ applies it
    int offChoice = 0;         // farther from PROJ's choice at the point than the two accuracies
    int otherOperation = 0;    // points where PROJ chose another operation than the best Helmert
    double worstHelmert = 0.0;
    double worstChoice = 0.0;
    std::string worstHelmertAt;
    std::string worstChoiceAt;
    for (const HelmertCase& c : cases) {
        auto source = GeoInfoFromEpsg(std::stoi(c.code));
        auto manager = MakeManager(*source, *wgs);
        ASSERT_NE(manager, nullptr);
        const std::string code = "EPSG:" + c.code;
        PJ* sourceCrs = proj_create(ctx, code.c_str());
        PJ* best = BestHelmert(ctx, sourceCrs, wgs84);
        proj_destroy(sourceCrs);
        ASSERT_NE(best, nullptr) << code;
        // EPSG geographic systems put latitude first; normalizing makes PROJ take and give
        // longitude then latitude in degrees, the order used for the manager. It returns a new
        // object, so the first can go once its name is copied.
        PJ* helmert = proj_normalize_for_visualization(ctx, best);
        const std::string bestName = proj_get_name(best);
        proj_destroy(best);
        // Unlike the single Helmert above, this object may hold several candidate operations and
        // picks one for each point.
        PJ* raw = proj_create_crs_to_crs(ctx, code.c_str(), "EPSG:4326", nullptr);
        ASSERT_NE(raw, nullptr) << code;
        PJ* choice = proj_normalize_for_visualization(ctx, raw);
        proj_destroy(raw);
        // An unstated accuracy is taken as the usual one of a three-parameter shift.
        const auto accuracyOf = [](double stated) { return stated >= 0.0 ? stated : 10.0; };
        // An area across the 180th meridian has east below west. From 177 to -175, east becomes
        // 185; a draw of 182 is then brought back to -178 by the remainder below.
        const double east = c.east < c.west ? c.east + 360.0 : c.east;
        std::uniform_real_distribution<double> lon(c.west, east);
        std::uniform_real_distribution<double> lat(c.south, c.north);
        for (int i = 0; i < 100; ++i) {
            const double x = std::remainder(lon(random), 360.0);
            const double y = lat(random);
            const std::string at = code + " at (" + std::to_string(x) + ", " + std::to_string(y) + "): ";
            int r = 0;
            const tagOV_POINT3DD ours = TransformOne(*manager, x, y, 0.0, &r);
            EXPECT_EQ(r, 1) << at;
            ++compared;
            const PJ_COORD same = proj_trans(helmert, PJ_FWD, proj_coord(x, y, 0, 0));
            const double d = DistanceMetres(ours.x, ours.y, same.xy.x, same.xy.y);
            // Written as a negated comparison so that a NaN distance counts as a miss; d > 0.001
            // would let it through.
            if (!(d <= 0.001)) {
                ++offHelmert;
                if (!(d <= worstHelmert)) {
                    worstHelmert = d;
                    worstHelmertAt = at + std::to_string(d) + " m from " + bestName;
                }
            }
            const PJ_COORD peer = proj_trans(choice, PJ_FWD, proj_coord(x, y, 0, 0));
            // PROJ marks a point it could not transform with HUGE_VAL, and there is then no choice
            // to compare with.
            if (peer.xy.x == HUGE_VAL)
                continue;
            PJ* used = proj_trans_get_last_used_operation(choice);
            const std::string usedName = used ? proj_get_name(used) : "";
            // Where PROJ knows nothing but its ballpark, there is no accuracy to compare with.
            if (usedName.find(bestName) == std::string::npos && usedName.find("Ballpark") == std::string::npos) {
                ++otherOperation;
                // The two operations may each be off by their own accuracy, so the sum is allowed.
                // With 2 m stated and the other unknown the bound is 12 m; a distance of 15 m
                // gives e = 3 and is counted.
                const double bound = accuracyOf(c.accuracy) + accuracyOf(used ? proj_coordoperation_get_accuracy(ctx, used) : -1);
                const double e = DistanceMetres(ours.x, ours.y, peer.xy.x, peer.xy.y) - bound;
                if (!(e <= 0.0)) {
                    ++offChoice;
                    if (!(e <= worstChoice)) {
                        worstChoice = e;
                        worstChoiceAt = at + std::to_string(e + bound) + " m from " + usedName + ", bound "
                                        + std::to_string(bound) + " m";
                    }
                }
            }
            // The last used operation is handed over as an object of its own, one per point, and
            // may be null.
            proj_destroy(used);
        }
        proj_destroy(choice);
        proj_destroy(helmert);
    }
    proj_destroy(wgs84);
    proj_context_destroy(ctx);
    std::printf("%zu EPSG geographic systems with a Helmert to WGS 84, %zu without; %zu sampled, %d points; "
                "%d farther than 1 mm from the best Helmert (worst %s); PROJ chose another operation at %d, "
                "%d of them beyond the two accuracies (worst %s)\n",
                withHelmert, without.size(), cases.size(), compared, offHelmert,
                worstHelmertAt.c_str(), otherOperation, offChoice, worstChoiceAt.c_str());
    // Systems beyond the two accuracies do not fail the test, since PROJ may well prefer a
    // different operation there.
    EXPECT_EQ(offHelmert, 0) << worstHelmertAt;
}

TEST(DatumShiftPeer, EsriProjectionFilesKeepTheDatumShift)
{
    // What ogr2ogr writes beside a shapefile names no codes: the datum is known by what the
    // definition says, and takes the shift of the EPSG system it is, as read from the code.
    if (!HaveTool("ogr2ogr"))
        GTEST_SKIP() << "ogr2ogr is not installed";
    TempFolder folder;
    const std::string points = folder.File("point.geojson");
    {
        std::FILE* f = std::fopen(points.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The coordinates play no part: -a_srs only labels the data with a system, and just the
        // .prj file is read afterwards.
        std::fputs("{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                   "\"geometry\":{\"type\":\"Point\",\"coordinates\":[1,2]}}]}",
                   f);
        std::fclose(f);
    }
    // Twenty datums, geographic and projected.
    const int codes[] = {28404, 4267, 27700, 23032, 4301, 31467, 26914, 4283, 32633, 3035,
                         4312,  4322, 4202,  4203,  4275, 4674,  4148,  4156, 4300,  2056};
    for (int code : codes) {
        const std::string shp = folder.File(("c" + std::to_string(code) + ".shp").c_str());
        bool ok = false;
        RunCommand("ogr2ogr -f 'ESRI Shapefile' -a_srs EPSG:" + std::to_string(code) + " " + ShellQuote(shp) + " "
                       + ShellQuote(points) + " 2>&1",
                   &ok);
        ASSERT_TRUE(ok) << code;
        // Replaces the four characters of ".shp" to reach the projection file written beside it.
        std::ifstream prj(shp.substr(0, shp.size() - 4) + ".prj");
        const std::string text((std::istreambuf_iterator<char>(prj)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty()) << code;
        // Confirms the premise of the test: with an authority code in the text, the datum could be
        // found without its definition.
        EXPECT_EQ(text.find("AUTHORITY"), std::string::npos) << text;
        // The import expects an array of lines ended by a null pointer; the whole text goes in as
        // one line, and the string must outlive the call.
        char* lines[] = {const_cast<char*>(text.c_str()), nullptr};
        OGRSpatialReference esri;
        ASSERT_EQ(esri.importFromESRI(lines), OGRERR_NONE) << text;
        auto fromFile = GeoInfoFrom(esri);
        auto fromCode = GeoInfoFromEpsg(code);
        // These pointers are not owned here and are used only while fromFile and fromCode are
        // alive.
        const CDatum* read = fromFile->GetGeoProjection()->GetDatum();
        const CDatum* expected = fromCode->GetGeoProjection()->GetDatum();
        // Every datum but WGS 84 itself has a shift.
        EXPECT_EQ(expected->GetMethod() == 2, code == 32633) << code;
        // Method and all seven parameters must match exactly, whether or not the method uses each
        // of them.
        EXPECT_EQ(read->GetMethod(), expected->GetMethod()) << code;
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(read->GetParam(i), expected->GetParam(i)) << code << " parameter " << i;
    }
}
