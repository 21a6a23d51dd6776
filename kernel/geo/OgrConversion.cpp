#include "geo/AngleConstants.h"
#include "geo/OgrConversion.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_spatialref.h>
#include <proj.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "context/KernelMessage.h"
#include "geo/GeoInfo.h"
#include "geo/GeoRecords.h"
#include "geo/UnitsOfMeasure.h"

namespace {

using ov::kPi;
// The record's mark for a definition that the kernel cannot take.
constexpr int kUnsupportedKind = -1;

std::string_view Attr(const OGRSpatialReference* srs, const char* node)
{
    const char* value = srs->GetAttrValue(node, 0);
    return value ? std::string_view(value) : std::string_view();
}

bool Near(double a, double b, double relative)
{
    return std::fabs(a - b) <= relative * std::fabs(b);
}

// ---- reading

// The linear unit: the EPSG code of the UNIT node when the table has it, else the first unit of
// the table whose length agrees to 1e-12; 0 when none does.
int MatchLinearUnit(const OGRSpatialReference* srs, const char* unitNode)
{
    const char* authority = srs->GetAuthorityName(unitNode);
    const char* codeText = srs->GetAuthorityCode(unitNode);
    if (authority && codeText && std::strcmp(authority, "EPSG") == 0) {
        int code = 0;
        const std::string_view text(codeText);
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), code);
        if (parsed.ec == std::errc() && fnc_UOM::IsLinearUom(code))
            return code;
    }
    double metres = srs->GetLinearUnits(nullptr);
    if (metres == 0.0)
        metres = 1.0;
    for (int i = 0; i < fnc_UOM::GetCountUom(); ++i) {
        const int code = fnc_UOM::GetCodeUom(i);
        if (fnc_UOM::IsLinearUom(code) && Near(fnc_UOM::GetUnitPerMeter(code), metres, 1e-12))
            return code;
    }
    return 0;
}

// The angular unit of a geographic system: degree, grad or radian; 0 for another.
int MatchAngularUnit(const OGRSpatialReference* srs)
{
    const double radians = srs->GetAngularUnits(nullptr);
    for (int code : {9102, 9105, 9101}) {
        if (Near(fnc_UOM::GetUnitPerMeter(code), radians, 1e-12))
            return code;
    }
    return 0;
}

// One parameter read: the record's index and GDAL's name (angles in degrees, distances in
// metres), with the value taken when the definition lacks it.
struct ParamRead {
    int index;
    const char* name;
    double fallback;
};

struct MethodRead {
    const char* names[5];
    int kind;
    ParamRead params[7];
};

constexpr const char* kCM = "central_meridian";
constexpr const char* kLatO = "latitude_of_origin";
constexpr const char* kLonC = "longitude_of_center";
constexpr const char* kLatC = "latitude_of_center";
constexpr const char* kSP1 = "standard_parallel_1";
constexpr const char* kSP2 = "standard_parallel_2";
constexpr const char* kFE = "false_easting";
constexpr const char* kFN = "false_northing";
constexpr const char* kK = "scale_factor";

// Methods read straight into parameters; Mercator and the Hotine family have their own rules
// below. A null name ends a list.
const MethodRead kMethods[] = {
    {{"Transverse_Mercator", "Transverse_Mercator_MapInfo_21", "Transverse_Mercator_MapInfo_22",
      "Transverse_Mercator_MapInfo_23", "Transverse_Mercator_MapInfo_24"},
     1,
     {{0, kCM, 0}, {1, kLatO, 0}, {4, kK, 1}, {2, kFE, 0}, {3, kFN, 0}}},
    {{"Albers_Conic_Equal_Area"},
     4,
     {{2, kLonC, 0}, {3, kLatC, 0}, {0, kSP1, 0}, {1, kSP2, 0}, {4, kFE, 0}, {5, kFN, 0}}},
    {{"Azimuthal_Equidistant"}, 6, {{0, kLonC, 0}, {1, kLatC, 0}, {2, kFE, 0}, {3, kFN, 0}}},
    {{"Cassini_Soldner"}, 9, {{0, kCM, 0}, {1, kLatO, 0}, {2, kFE, 0}, {3, kFN, 0}}},
    {{"Cylindrical_Equal_Area"}, 11, {{0, kCM, 0}, {1, kSP1, 0}, {2, kFE, 0}, {3, kFN, 0}}},
    {{"Eckert_IV"}, 20, {{0, kCM, 0}, {1, kFE, 0}, {2, kFN, 0}}},
    {{"Equidistant_Conic"},
     23,
     {{2, kLonC, 0}, {3, kLatC, 0}, {0, kSP1, 0}, {1, kSP2, 0}, {4, kFE, 0}, {5, kFN, 0}}},
    {{"Gall_Stereographic"}, 26, {{0, kCM, 0}, {1, kFE, 0}, {2, kFN, 0}}},
    {{"Sinusoidal"}, 28, {{0, kCM, 0}}},
    {{"Eckert_VI"}, 29, {{0, kCM, 0}}},
    {{"Lambert_Azimuthal_Equal_Area"}, 35, {{0, kLonC, 0}, {1, kLatC, 0}, {2, kFE, 0}, {3, kFN, 0}}},
    {{"Lambert_Conformal_Conic_2SP", "Lambert_Conformal_Conic_2SP_Belgium"},
     36,
     {{2, kCM, 0}, {3, kLatO, 0}, {0, kSP1, 0}, {1, kSP2, 0}, {4, kFE, 0}, {5, kFN, 0}, {6, kK, 1}}},
    {{"Miller_Cylindrical"}, 42, {{0, kLonC, 0}, {1, kFE, 0}, {2, kFN, 0}}},
    {{"Mollweide"}, 48, {{0, kCM, 0}, {1, kFE, 0}, {2, kFN, 0}}},
    {{"New_Zealand_Map_Grid"}, 55, {}},
    {{"Polyconic"}, 59, {{0, kCM, 0}, {1, kLatO, 0}, {2, kFE, 0}, {3, kFN, 0}}},
    {{"Robinson"}, 69, {{0, kCM, 0}}},
    {{"Swiss_Oblique_Cylindrical"}, 76, {{0, kCM, 0}, {1, kLatO, 0}, {2, kFE, 0}, {3, kFN, 0}, {4, kK, 1}}},
    {{"Stereographic"}, 77, {{0, kCM, 0}, {1, kLatO, 0}, {4, kK, 1}, {2, kFE, 0}, {3, kFN, 0}}},
};

// Kinds that have no false origin of their own: a definition with one cannot be taken.
bool HasNoFalseOrigin(int kind)
{
    return kind == 28 || kind == 29 || kind == 69;
}

double Param(const OGRSpatialReference* srs, const char* name, double fallback)
{
    return srs->GetNormProjParm(name, fallback, nullptr);
}

void ReadParams(const OGRSpatialReference* srs, const ParamRead* params, int count, CGeoProjection* target)
{
    for (int i = 0; i < count && params[i].name != nullptr; ++i)
        target->SetParam(params[i].index, Param(srs, params[i].name, params[i].fallback));
}

// The kind of a projection method with its parameters set; kUnsupportedKind when the kernel has
// no kind for it.
int ReadMethod(const OGRSpatialReference* srs, std::string_view method, CGeoProjection* target)
{

    for (const MethodRead& m : kMethods) {
        for (const char* name : m.names) {
            if (name == nullptr || !EQUAL(std::string(method).c_str(), name))
                continue;
            if (HasNoFalseOrigin(m.kind) && (Param(srs, kFE, 0.0) != 0.0 || Param(srs, kFN, 0.0) != 0.0))
                return kUnsupportedKind;
            ReadParams(srs, m.params, 7, target);
            return m.kind;
        }
    }
    const std::string name(method);
    if (EQUAL(name.c_str(), "Mercator_2SP")) {
        const ParamRead params[] = {{0, kCM, 0}, {1, kSP1, 0}, {2, kFE, 0}, {3, kFN, 0}};
        ReadParams(srs, params, 4, target);
        return 2;
    }
    if (EQUAL(name.c_str(), "Mercator_1SP")) {
        // The kind keeps the latitude of true scale, where the scale on the equator is k0:
        // cos phi / sqrt(1 - e2 sin2 phi) = k0.
        const double k0 = Param(srs, kK, 1.0);
        const double inverseFlattening = srs->GetInvFlattening(nullptr);
        const double f = inverseFlattening != 0.0 ? 1.0 / inverseFlattening : 0.0;
        const double es = 2.0 * f - f * f;
        if (!(k0 > 0.0 && k0 <= 1.0))
            return kUnsupportedKind;
        const double sin2 = (1.0 - k0 * k0) / (1.0 - k0 * k0 * es);
        const ParamRead params[] = {{0, kCM, 0}, {2, kFE, 0}, {3, kFN, 0}};
        ReadParams(srs, params, 3, target);
        target->SetParam(1, std::asin(std::sqrt(sin2)) * 180.0 / kPi);
        return 2;
    }
    if (EQUAL(name.c_str(), "Lambert_Conformal_Conic_1SP")) {
        // One standard parallel is the latitude of origin, with the cone's scale factor there.
        const double phi0 = Param(srs, kLatO, 0.0);
        const ParamRead params[] = {{2, kCM, 0}, {4, kFE, 0}, {5, kFN, 0}, {6, kK, 1}};
        ReadParams(srs, params, 4, target);
        target->SetParam(0, phi0);
        target->SetParam(1, phi0);
        target->SetParam(3, phi0);
        return 36;
    }
    if (EQUAL(name.c_str(), "Polar_Stereographic")) {
        // The stereographic kind at a pole. Variant A names the pole as its latitude of origin,
        // with the scale there; variant B names the latitude of true scale instead, where the
        // scale at the pole follows from it: k0 = m / (2 t) * sqrt((1 + e)^(1 + e) (1 - e)^(1 - e))
        // with m and t of that latitude.
        const double latitude = Param(srs, kLatO, 90.0);
        const double k = Param(srs, kK, 1.0);
        const ParamRead params[] = {{0, kCM, 0}, {2, kFE, 0}, {3, kFN, 0}};
        ReadParams(srs, params, 3, target);
        if (std::fabs(std::fabs(latitude) - 90.0) <= 1e-10) {
            target->SetParam(1, latitude);
            target->SetParam(4, k);
            return 77;
        }
        if (k != 1.0 || latitude == 0.0 || !(std::fabs(latitude) < 90.0))
            return kUnsupportedKind;
        const double inverseFlattening = srs->GetInvFlattening(nullptr);
        const double f = inverseFlattening != 0.0 ? 1.0 / inverseFlattening : 0.0;
        const double e = std::sqrt(2.0 * f - f * f);
        const double phi = std::fabs(latitude) * kPi / 180.0;
        const double sinPhi = std::sin(phi);
        const double m = std::cos(phi) / std::sqrt(1.0 - e * e * sinPhi * sinPhi);
        const double t = std::tan(kPi / 4.0 - phi / 2.0) / std::pow((1.0 - e * sinPhi) / (1.0 + e * sinPhi), e / 2.0);
        const double poleFactor = e == 0.0 ? 2.0 : std::sqrt(std::pow(1.0 + e, 1.0 + e) * std::pow(1.0 - e, 1.0 - e));
        target->SetParam(1, latitude > 0.0 ? 90.0 : -90.0);
        target->SetParam(4, m * poleFactor / (2.0 * t));
        return 77;
    }
    if (EQUAL(name.c_str(), "Hotine_Oblique_Mercator_Azimuth_Center")) {
        // Variant B: the Swiss kind when the line runs east-west with the grid unrotated,
        // else the Hotine kind in azimuth mode when the grid is rotated by the azimuth.
        const double azimuth = Param(srs, "azimuth", 0.0);
        const double gridAngle = Param(srs, "rectified_grid_angle", azimuth);
        if (std::fabs(azimuth - 90.0) <= 1e-10 && std::fabs(gridAngle - 90.0) <= 1e-10) {
            const ParamRead params[] = {{0, kLonC, 0}, {1, kLatC, 0}, {2, kFE, 0}, {3, kFN, 0}, {4, kK, 1}};
            ReadParams(srs, params, 5, target);
            return 76;
        }
        if (std::fabs(azimuth - gridAngle) <= 1e-10) {
            target->SetParam(0, 1.0);
            target->SetParam(1, azimuth);
            target->SetParam(2, Param(srs, kLonC, 0.0));
            target->SetParam(3, 0.0);
            target->SetParam(4, 0.0);
            const ParamRead params[] = {{5, kLatC, 0}, {6, kFE, 0}, {7, kFN, 0}, {8, kK, 1}};
            ReadParams(srs, params, 4, target);
            return 3;
        }
        return kUnsupportedKind;
    }
    return kUnsupportedKind;
}

// A definition the kernel cannot take is refused as a whole, and the user is told which part of
// it was refused: it is never taken as something near it.
void ReportUnsupported(const char* what, const char* shown, std::string_view name)
{
    CPLError(CE_Warning, CPLE_NotSupported, "Coordinate system not supported (%s): %s", what,
             std::string(name).c_str());
    ov::ShowKernelMessage(std::string("Система координат не поддерживается (") + shown + "): " + std::string(name));
}

// The TOWGS84 values of one Helmert. PROJ answers those of the forward operation for the inverse
// of one (its identifier's authority is then "INVERSE(EPSG)"): a shift small enough for TOWGS84
// is inverted by its negation.
bool HelmertValues(PJ_CONTEXT* context, PJ* operation, double t[7])
{
    if (!proj_coordoperation_get_towgs84_values(context, operation, t, 7, 0))
        return false;
    const char* authority = proj_get_id_auth_name(operation, 0);
    if (authority != nullptr && std::strncmp(authority, "INVERSE(", 8) == 0) {
        for (int i = 0; i < 7; ++i)
            t[i] = -t[i];
    }
    return true;
}

// The Helmert of an operation in TOWGS84 order and units: the operation's own, or that of a chain
// whose other steps only turn longitudes to another prime meridian (NTF (Paris) reaches WGS 84
// through NTF); the kernel applies prime meridians before the datum shift.
bool HelmertOf(PJ_CONTEXT* context, PJ* operation, double t[7])
{
    if (HelmertValues(context, operation, t))
        return true;
    if (proj_get_type(operation) != PJ_TYPE_CONCATENATED_OPERATION)
        return false;
    const int steps = proj_concatoperation_get_step_count(context, operation);
    bool found = false;
    for (int i = 0; i < steps; ++i) {
        PJ* step = proj_concatoperation_get_step(context, operation, i);
        bool usable = false;
        double values[7];
        if (step != nullptr && !found && HelmertValues(context, step, values)) {
            for (int k = 0; k < 7; ++k)
                t[k] = values[k];
            found = usable = true;
        } else if (step != nullptr) {
            const char* code = nullptr;
            usable = proj_coordoperation_get_method_info(context, step, nullptr, nullptr, &code) && code != nullptr
                     && std::strcmp(code, "9601") == 0;   // longitude rotation
        }
        proj_destroy(step);
        if (!usable)
            return false;
    }
    return found;
}

// The first transformation of PROJ's ranked list from the geographic system `definition` to
// WGS 84 that is a Helmert (three or seven parameters), in TOWGS84 order and units. PROJ ranks
// by accuracy and area of use; operations that need a grid, chains through another system and
// the ballpark offset have no such parameters and are passed over.
bool BestHelmertToWgs84(const char* definition, double t[7])
{
    PJ_CONTEXT* context = proj_context_create();
    if (context == nullptr)
        return false;
    proj_log_level(context, PJ_LOG_NONE);
    bool found = false;
    PJ* source = proj_create(context, definition);
    PJ* wgs84 = proj_create(context, "EPSG:4326");
    PJ_OPERATION_FACTORY_CONTEXT* factory = proj_create_operation_factory_context(context, nullptr);
    if (source != nullptr && wgs84 != nullptr && factory != nullptr) {
        proj_operation_factory_context_set_spatial_criterion(context, factory,
                                                             PROJ_SPATIAL_CRITERION_PARTIAL_INTERSECTION);
        PJ_OBJ_LIST* operations = proj_create_operations(context, source, wgs84, factory);
        const int count = operations != nullptr ? proj_list_get_count(operations) : 0;
        for (int i = 0; i < count && !found; ++i) {
            PJ* operation = proj_list_get(context, operations, i);
            found = operation != nullptr && HelmertOf(context, operation, t);
            proj_destroy(operation);
        }
        proj_list_destroy(operations);
    }
    proj_operation_factory_context_destroy(factory);
    proj_destroy(wgs84);
    proj_destroy(source);
    proj_context_destroy(context);
    return found;
}

// The EPSG code of a geographic definition: its own, else that of the database's system that
// PROJ identifies it with (confidence at least 90) on the same datum; 0 when there is none.
long GeographicCode(const OGRSpatialReference& geographic)
{
    const char* name = geographic.GetAuthorityName(nullptr);
    const char* code = geographic.GetAuthorityCode(nullptr);
    if (name && code && EQUAL(name, "EPSG")) {
        char* end = nullptr;
        const long number = std::strtol(code, &end, 10);
        return end == code || *end != '\0' || number <= 0 || number > INT_MAX ? 0 : number;
    }
    // A definition without codes (an ESRI projection file) is known by what it defines.
    int entries = 0;
    int* confidences = nullptr;
    OGRSpatialReferenceH* matches = geographic.FindMatches(nullptr, &entries, &confidences);
    long found = 0;
    for (int i = 0; i < entries && found == 0; ++i) {
        const auto* match = OGRSpatialReference::FromHandle(matches[i]);
        if (confidences[i] < 90 || !match->IsGeographic() || !geographic.IsSameGeogCS(match))
            continue;
        const char* matchName = match->GetAuthorityName(nullptr);
        const char* matchCode = match->GetAuthorityCode(nullptr);
        if (matchName && matchCode && EQUAL(matchName, "EPSG"))
            found = std::strtol(matchCode, nullptr, 10);
    }
    OSRFreeSRSArray(matches);
    CPLFree(confidences);
    return found > 0 && found <= INT_MAX ? found : 0;
}

// The shift of the definition's datum to WGS 84 that PROJ would take. A definition whose
// geographic part carries an EPSG code is guessed from the database's own definition of that
// code: PROJ dereferences what is not there when it binds a damaged or hand-edited
// definition that names a code of some other kind of object ("EPSG",4352 is geocentric), and
// the guess goes by the code anyway. A code that names no geographic system gets no guess.
// The shift is the best Helmert of PROJ's ranking, also where several are known (NAD27 has
// dozens, and GDAL's own guess then gives none). Without a code the definition's own
// geographic part is bound, if its angular unit is usable.
bool GuessShiftToWgs84(const OGRSpatialReference& source, double t[7])
{
    // The code is read from the geographic part itself: a projected definition whose own
    // parts disagree answers no authority for "GEOGCS" while its geographic clone keeps one.
    std::unique_ptr<OGRSpatialReference> geographic(source.CloneGeogCS());
    if (!geographic)
        return false;
    const char* authority = geographic->GetAuthorityName(nullptr);
    const bool hasCode = authority && EQUAL(authority, "EPSG") && geographic->GetAuthorityCode(nullptr);
    const long number = GeographicCode(*geographic);
    if (number != 0) {
        geographic = std::make_unique<OGRSpatialReference>();
        if (geographic->importFromEPSG(static_cast<int>(number)) != OGRERR_NONE
            || !geographic->IsGeographic())
            return false;
        const std::string code = "EPSG:" + std::to_string(number);
        return BestHelmertToWgs84(code.c_str(), t);
    }
    if (hasCode)
        return false;
    const double angular = geographic->GetAngularUnits(nullptr);
    if (!std::isfinite(angular) || angular <= 0.0)
        return false;
    return geographic->AddGuessedTOWGS84() == OGRERR_NONE
           && geographic->GetTOWGS84(t, 7) == OGRERR_NONE;
}

// WGS 84 itself: its datum needs no shift, whatever PROJ would find for it.
bool IsWgs84Datum(const OGRSpatialReference& source)
{
    const char* datum = source.GetAttrValue("DATUM", 0);
    if (datum == nullptr)
        return false;
    const char* authority = source.GetAuthorityName("DATUM");
    const char* code = source.GetAuthorityCode("DATUM");
    const bool named = authority && code ? EQUAL(authority, "EPSG") && std::strcmp(code, "6326") == 0
                                         : EQUAL(datum, "WGS_1984") || EQUAL(datum, "WGS84");
    return named && source.GetSemiMajor(nullptr) == 6378137.0
           && std::fabs(source.GetInvFlattening(nullptr) - 298.257223563) <= 1e-9;
}

void ReadDatum(OGRSpatialReference* source, CDatum* datum)
{
    // GDAL leaves the array as it was when the definition has no TOWGS84, and attaches none to
    // EPSG definitions: the shift PROJ would take for the datum is taken then.
    double t[7] = {0, 0, 0, 0, 0, 0, 0};
    bool known = source->GetTOWGS84(t, 7) == OGRERR_NONE;
    if (!known && !IsWgs84Datum(*source)) {
        // A datum without a known shift is not an error here.
        CPLErrorStateBackuper keepState;
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler, nullptr);
        known = GuessShiftToWgs84(*source, t);
        if (!known) {
            for (double& v : t)
                v = 0.0;
        }
    }
    datum->SetParam(0, t[0]);
    datum->SetParam(1, t[1]);
    datum->SetParam(2, t[2]);
    datum->SetParam(3, t[3] / 3600.0 * kPi / 180.0);
    datum->SetParam(4, t[4] / 3600.0 * kPi / 180.0);
    datum->SetParam(5, t[5] / 3600.0 * kPi / 180.0);
    datum->SetParam(6, t[6] / 1000000.0 + 1.0);
    if (!known) {
        // WGS 84 itself, or a datum whose shift is not known: the datum keeps its name, and has
        // none. The datum chain takes the first as WGS 84 and keeps latitude and longitude as
        // they are across the second.
        datum->SetMethod(2);
        return;
    }
    bool huge = false;
    bool rotatesOrScales = false;
    for (int i = 3; i < 7; ++i) {
        huge = huge || std::fabs(t[i]) >= 100000.0;
        rotatesOrScales = rotatesOrScales || t[i] != 0.0;
    }
    datum->SetMethod(rotatesOrScales && !huge ? 1 : 0);
    bool allZero = true;
    for (double v : t)
        allZero = allZero && v == 0.0;
    if (allZero)
        datum->SetName("WGS84");
}

// ---- writing

// Writes the projection method of a record of model type 2; false when GDAL has no method for
// it.
bool WriteMethod(CGeoProjection* s, OGRSpatialReference* t)
{
    const double* p = s->GetParams();
    switch (s->GetType()) {
    case 0: {
        const int zone = s->GetZone();
        if (zone < 1 || zone > 60)
            return false;
        t->SetUTM(zone, p[0] == 1.0 ? FALSE : TRUE);
        return true;
    }
    case 1:
        t->SetTM(p[1], p[0], p[4], p[2], p[3]);
        return true;
    case 2:
        t->SetMercator(p[1], p[0], 1.0, p[2], p[3]);
        return true;
    case 3:
        // Only the azimuth mode is the method GDAL writes (variant B, grid rotated by the
        // azimuth); two-point records have no counterpart.
        if (p[0] != 1.0)
            return false;
        t->SetHOMAC(p[5], p[2], p[1], p[1], p[8], p[6], p[7]);
        return true;
    case 4:
        t->SetACEA(p[0], p[1], p[3], p[2], p[4], p[5]);
        return true;
    case 6:
        t->SetAE(p[1], p[0], p[2], p[3]);
        return true;
    case 9:
        t->SetCS(p[1], p[0], p[2], p[3]);
        return true;
    case 11:
        t->SetCEA(p[1], p[0], p[2], p[3]);
        return true;
    case 20:
        t->SetEckertIV(p[0], p[1], p[2]);
        return true;
    case 23:
        t->SetEC(p[0], p[1], p[3], p[2], p[4], p[5]);
        return true;
    case 26:
        t->SetGS(p[0], p[1], p[2]);
        return true;
    case 28:
        t->SetSinusoidal(p[0], 0.0, 0.0);
        return true;
    case 29:
        t->SetEckertVI(p[0], 0.0, 0.0);
        return true;
    case 35:
        t->SetLAEA(p[1], p[0], p[2], p[3]);
        return true;
    case 36:
        // A scale on the cone is GDAL's one-parallel method, whose parallel is the origin's.
        if (p[6] != 1.0 && p[6] != 0.0) {
            if (p[0] != p[1] || p[0] != p[3])
                return false;
            t->SetLCC1SP(p[3], p[2], p[6], p[4], p[5]);
            return true;
        }
        t->SetLCC(p[0], p[1], p[3], p[2], p[4], p[5]);
        return true;
    case 42:
        t->SetMC(0.0, p[0], p[1], p[2]);
        return true;
    case 48:
        t->SetMollweide(p[0], p[1], p[2]);
        return true;
    case 55:
        t->SetNZMG(-41.0, 173.0, 2510000.0, 6023150.0);
        return true;
    case 59:
        t->SetPolyconic(p[1], p[0], p[2], p[3]);
        return true;
    case 69:
        t->SetRobinson(p[0], 0.0, 0.0);
        return true;
    case 76:
        // What SetSOC writes, with the kind's own scale factor.
        t->SetHOMAC(p[1], p[0], 90.0, 90.0, p[4], p[2], p[3]);
        return true;
    case 77:
        t->SetStereographic(p[1], p[0], p[4], p[2], p[3]);
        return true;
    default:
        return false;
    }
}

}  // namespace

void ConvertOGRToGeoProjection(OGRSpatialReference* source, CGeoProjection* target)
{
    if (source == nullptr || target == nullptr)
        return;
    const std::string_view projcs = Attr(source, "PROJCS");
    const std::string_view geogcs = Attr(source, "GEOGCS");
    const std::string name(!projcs.empty() ? projcs : !geogcs.empty() ? geogcs : std::string_view("unknown"));
    target->SetName(name.c_str());
    target->GetDatum()->SetName(std::string(Attr(source, "DATUM")).c_str());

    bool supported = true;
    const bool geographic = projcs.empty() && !geogcs.empty();
    int unit = 0;
    if (geographic) {
        unit = MatchAngularUnit(source);
        if (unit == 0) {
            ReportUnsupported("angular unit", "единица угла", geogcs);
            supported = false;
            unit = 9102;
        }
    } else {
        const char* unitNode = !projcs.empty()                    ? "PROJCS|UNIT"
                               : source->GetAttrNode("LOCAL_CS") ? "LOCAL_CS|UNIT"
                                                                  : "GEOCCS|UNIT";
        unit = MatchLinearUnit(source, unitNode);
        if (unit == 0) {
            ReportUnsupported("linear unit", "единица длины", name);
            supported = false;
            unit = 9001;
        }
    }
    target->SetUnit(unit);

    if (!projcs.empty())
        target->SetModelType(2);
    else if (!geogcs.empty())
        target->SetModelType(1);

    const std::string_view method = Attr(source, "PROJECTION");
    if (method.empty()) {
        if (source->GetAttrNode("LOCAL_CS") != nullptr)
            target->SetModelType(4);
    } else {
        target->SetModelType(2);
        int kind = ReadMethod(source, method, target);
        // GDAL keeps what WKT 1 cannot say (Web Mercator's sphere, grid shifts) in a PROJ
        // extension; the method name alone would read as something else.
        if (kind != kUnsupportedKind && source->GetExtension("PROJCS", "PROJ4", nullptr) != nullptr)
            kind = kUnsupportedKind;
        if (kind == kUnsupportedKind) {
            ReportUnsupported("projection method", "метод проекции", method);
            supported = false;
        } else {
            target->SetType(kind);
        }
    }
    if (!supported)
        target->SetType(kUnsupportedKind);

    ReadDatum(source, target->GetDatum());
    target->SetZone(source->GetUTMZone(nullptr));

    CSpheroid* spheroid = target->GetSpheroid();
    spheroid->SetSemiMajor(CGeoInfo::TransformUnit(spheroid->GetUnit(), 9001, source->GetSemiMajor(nullptr)));
    spheroid->SetInvFlattening(source->GetInvFlattening(nullptr));
    spheroid->SetName(std::string(Attr(source, "SPHEROID")).c_str());
    CPrimeMeridian* meridian = target->GetPrimeMeridian();
    meridian->SetLongitude(CGeoInfo::TransformUnit(meridian->GetUnit(), 9102, source->GetPrimeMeridian(nullptr)));
    meridian->SetName(std::string(Attr(source, "PRIMEM")).c_str());
}

void ConvertGeoProjectionToOGR(CGeoProjection* source, OGRSpatialReference* target)
{
    if (source == nullptr || target == nullptr)
        return;
    // Callers pass longitude first, as the system's points hold them.
    target->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const int model = source->GetModelType();
    bool expressible = source->GetType() != kUnsupportedKind && model != 3;
    if (expressible && model == 2)
        expressible = WriteMethod(source, target);
    if (!expressible) {
        // An empty reference: GDAL makes no transformation from it, where a geographic one would
        // deliver degrees as metres.
        target->Clear();
        target->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        return;
    }
    if (model == 4)
        target->SetLocalCS("ORV PLAN SCHEME");

    const int unit = source->GetUnit();
    if (model != 4) {
        CDatum* datum = source->GetDatum();
        CSpheroid* spheroid = source->GetSpheroid();
        CPrimeMeridian* meridian = source->GetPrimeMeridian();
        // A geographic system in another angle unit than the degree says so.
        const char* angularUnit = nullptr;
        double toRadians = 0.0;
        char unitName[256] = {};
        if (model == 1 && unit != 9102 && fnc_UOM::IsAngleUom(unit) && fnc_UOM::GetUnitPerMeter(unit) > 0.0 &&
            fnc_UOM::GetUomName(unit, unitName)) {
            angularUnit = unitName;
            toRadians = fnc_UOM::GetUnitPerMeter(unit);
        }
        target->SetGeogCS(source->GetName().c_str(), datum->GetName().c_str(), spheroid->GetName().c_str(),
                          spheroid->GetSemiMajor(9001), spheroid->GetInvFlattening(), meridian->GetName().c_str(),
                          meridian->GetLongitude(9102), angularUnit, toRadians);
    }
    // The records keep false eastings and northings in metres: they follow the unit.
    if (model == 2)
        target->SetLinearUnitsAndUpdateParameters("uom", fnc_UOM::GetUnitPerMeter(unit));
    else if (model == 4)
        target->SetLinearUnits("uom", fnc_UOM::GetUnitPerMeter(unit));
    if (model != 4) {
        CDatum* datum = source->GetDatum();
        const double* d = datum->GetParams();
        if (datum->GetMethod() == 1) {
            target->SetTOWGS84(d[0], d[1], d[2], d[3] * 180.0 / kPi * 3600.0, d[4] * 180.0 / kPi * 3600.0,
                               d[5] * 180.0 / kPi * 3600.0, (d[6] - 1.0) * 1000000.0);
        } else if (datum->GetMethod() == 0) {
            target->SetTOWGS84(d[0], d[1], d[2], 0.0, 0.0, 0.0, 0.0);
        }
    }
}
