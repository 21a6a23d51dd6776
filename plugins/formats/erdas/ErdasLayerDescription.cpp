// What a written ERDAS IMAGINE band says of itself: raster fields, statistics, projection with
// spheroid and datum, map information, the layer dictionary text and the pyramid levels with
// the numbers by which the block writer decimates into them.
//
// Angles, datum rotations and the datum scale are stored as HFA keeps them (radians, rotations
// with the opposite sign, the scale as a difference), so that the file's readers, ours among
// them, read back the kernel's values.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ErdasModel.h"
#include "ErdasStrings.h"
#include "context/Kor.h"
#include "context/KernelMessage.h"
#include "geo/GeoInfo.h"
#include "geo/GeoRecords.h"
#include "geo/TransformerManager.h"
#include "platform/Cp1251.h"
#include "raster/ImageInfo.h"

namespace {

// MapProjected multiplies by this the parameters that the map marks as angles, so 45 degrees goes
// into the file as about 0.7854.
constexpr double kDegreesToRadians = M_PI / 180.0;

// The HFA projection number of a kernel projection kind; -1 for a kind HFA cannot hold.
int HfaProjectionNumber(int kind)
{
    // The rows are the reverse of ProjectionKind in ErdasModel.cpp, and the two must change
    // together: MapProjected turns kind 1 into number 9 here and then asks ProjectionKind for the
    // parameter map of number 9. A row whose number has no case there would get an empty map and
    // leave its parameters at zero.
    static const struct {
        int kind;
        int number;
    } table[] = {{0, 1},   {1, 9},   {2, 5},   {3, 20},  {4, 3},   {6, 12},  {23, 8},  {28, 16}, {31, 13},
                 {35, 11}, {36, 4},  {38, 21}, {42, 18}, {58, 14}, {59, 7},  {77, 10}, {87, 19}};
    for (const auto& row : table)
        if (row.kind == kind)
            return row.number;
    return -1;
}

// Fills the projection's number, zone and parameters from a projected coordinate system;
// false for a kind that HFA cannot carry.
bool MapProjected(CGeoProjection* cs, CHFAFile::CEprj_ProParameters& p)
{
    const int kind = cs->GetType();
    const int number = HfaProjectionNumber(kind);
    if (number < 0)
        return false;
    const auto k = [cs](int j) { return cs->GetParam(j); };
    // A scale factor that numbers 4 and 10 have no place for.
    if (kind == 36 && k(6) != 0.0 && k(6) != 1.0)
        return false;
    if (kind == 77 && k(4) != 0.0 && k(4) != 1.0)
        return false;
    // P must already have its 15 zeroed entries at this point: entries are set by index, up to 12,
    // and those that no assignment reaches stay zero.
    std::vector<double>& P = p.params;
    p.projectionNumber = static_cast<uint32_t>(number);
    // UTM has no parameter map: the zone travels in its own field and the hemisphere as the sign
    // of P[3], 1.0 when k(0) is zero and -1.0 otherwise.
    if (kind == 0) {
        P[3] = k(0) == 0.0 ? 1.0 : -1.0;
        p.zone = static_cast<uint32_t>(cs->GetZone());
        return true;
    }
    // Hotine: exactly 1.0 selects the azimuth form, which HFA tells by P[12].
    if (kind == 3)
        P[12] = k(0) == 1.0 ? 1.0 : 0.0;
    std::vector<erdas::ParamMap> maps;
    // Called for its map alone. For number 20 it picks between two maps by P[12], so P[12] has to
    // be set before this call.
    erdas::ProjectionKind(static_cast<uint32_t>(number), &maps, P);
    // The maps are written in the reading direction, from HFA index to kernel index, and are used
    // backwards here. For number 9 the entry {4, 2, false} stores k(2) unchanged in P[4], and {0,
    // 4, true} stores k(4) in P[0] as radians.
    for (const erdas::ParamMap& m : maps)
        P[static_cast<size_t>(m.from)] = m.angle ? k(m.to) * kDegreesToRadians : k(m.to);
    // The map of number 8 reaches only P[0] to P[5], so this entry has to be set by hand.
    if (kind == 23)
        P[8] = 1.0;
    if (kind == 28)
        P[6] = P[7] = 0.0;
    if (kind == 38)
        P[6] = P[7] = 0.0;
    return true;
}

// Both halves start from zeros and empty names, so a band that is described again keeps nothing of
// an earlier datum or spheroid, and a missing one simply leaves its half blank.
void FillDatumAndSpheroid(CGeoProjection* cs, CHFAFile::CEprj_ProParameters& p)
{
    p.datumType = 0;
    std::fill(std::begin(p.datumParams), std::end(p.datumParams), 0.0);
    p.datumName.clear();
    p.gridName.clear();
    if (CDatum* datum = cs->GetDatum()) {
        p.datumName = ov::Utf8ToCp1251(datum->GetName());
        const auto d = [datum](int i) { return datum->GetParam(i); };
        // Method 0 fills the three shifts, method 1 all seven values. With d(3) = 0.5 and d(6) =
        // 1.000002 the file gets -0.5 and 0.000002. Any other method leaves the seven zeros, and
        // only the name tells the datum.
        if (datum->GetMethod() == 0) {
            for (int i = 0; i < 3; ++i)
                p.datumParams[i] = d(i);
        } else if (datum->GetMethod() == 1) {
            for (int i = 0; i < 3; ++i)
                p.datumParams[i] = d(i);
            for (int i = 3; i < 6; ++i)
                p.datumParams[i] = -d(i);
            p.datumParams[6] = d(6) - 1.0;
        }
    }
    p.spheroidName.clear();
    p.a = p.b = p.radius = p.eSquared = 0.0;
    if (CSpheroid* spheroid = cs->GetSpheroid()) {
        p.spheroidName = ov::Utf8ToCp1251(spheroid->GetName());
        // 9001 is the code for metres, so all the lengths derived from this one are in metres.
        const double a = spheroid->GetSemiMajor(9001);
        const double inverse = spheroid->GetInvFlattening();
        p.a = a;
        p.radius = a;
        // Zero has to be caught before the division below.
        if (inverse == 0.0) {
            // A sphere.
            p.b = a;
            p.eSquared = 0.0;
        } else {
            // With a = 6378137 and an inverse of 298.257223563, f is about 0.00335281, b about
            // 6356752.314 and the squared eccentricity about 0.00669438.
            const double f = 1.0 / inverse;
            p.b = a - a * f;
            p.eSquared = 2.0 * f - f * f;
        }
    }
}

// HFA's own names of the units it knows; the kernel's name of any other.
std::string HfaUnitName(const CGeoInfo& geo, int unit)
{
    switch (unit) {
    case 9001:
        return "meters";
    case 9002:
        return "international_feet";
    case 9003:
        return "us_survey_feet";
    case 9102:
        return "dd";
    default: {
        // Zeroed, so that a unit for which nothing is written comes out as an empty name.
        char buffer[256] = {};
        geo.GetUnitName(static_cast<unsigned long>(unit), buffer);
        return ov::Utf8ToCp1251(buffer);
    }
    }
}

}  // namespace

// Fills bands[k] from band k of the image. The band's levels must already have their final number,
// because the loop at the end fills the entries it finds and adds none; a k beyond the end of
// bands throws from at().
void CHFAFile::SetupLayer(CKOR* app, COV_ImageInfo* image, int k)
{
    CLayer& band = bands.at(static_cast<size_t>(k));
    const RE_BAND_IMAGE_INFO& record = *image->GetBand(k);
    band.width = static_cast<uint32_t>(record.width);
    band.height = static_cast<uint32_t>(record.height);
    band.layerType = 1;
    band.pixelType = erdas::ToHfaPixelType(static_cast<int>(record.pixelType));
    band.blockWidth = record.blockWidth;
    band.blockHeight = record.blockHeight;
    band.bitsPerPixel = erdas::GetPixelTypeBits(band.pixelType);
    // Rounds up, and gives 0 for a result that 32 bits cannot hold. A width of 1000 in blocks of
    // 64 is 15.625 blocks, so 16 are counted and the last is partly filled.
    const auto ceilTo32 = [](double v) {
        v = std::ceil(v);
        return v >= 0.0 && v <= 4294967295.0 ? static_cast<uint32_t>(v) : 0u;
    };
    band.blocksPerRow = band.blockWidth ? ceilTo32(static_cast<double>(record.width) / band.blockWidth) : 0;
    band.blocksPerColumn = band.blockHeight ? ceilTo32(static_cast<double>(record.height) / band.blockHeight) : 0;
    band.bytesPerBlock = ceilTo32(static_cast<double>(band.blockHeight) * band.blockWidth * band.bitsPerPixel * 0.125);
    const RE_STATISTICS& st = record.statistics;
    const double stats[6] = {st.minimum, st.maximum, st.mean, st.median, st.midRange, st.deviation};
    std::copy(std::begin(stats), std::end(stats), band.statistics);

    CHFAFile::CEprj_ProParameters& p = band.projection;
    // Cleared first, so that a band for which nothing gets mapped below is left marked as having
    // no projection.
    p.present = 0;
    band.projectionSet = 0;
    band.mapInfoPresent = 0;
    std::string projectionName;
    CGeoInfo* geo = image->GetGeoInfoA();
    CGeoProjection* cs = geo ? geo->GetGeoProjection() : nullptr;
    if (geo && cs && cs->GetModelType() != 0) {
        p.projectionType = 0;
        p.SetParamCount(15);
        // For model type 1 these zeros are already the full answer: geographic coordinates need no
        // parameters, and projectionNames[0] is their name.
        p.projectionNumber = 0;
        p.zone = 0;
        p.programName.clear();
        bool mapped = false;
        if (cs->GetModelType() == 1) {
            mapped = true;
        } else if (cs->GetModelType() == 2) {
            mapped = MapProjected(cs, p);
        }
        // A band without a mapped projection still gets its map information further down, with an
        // empty projection name.
        if (!mapped) {
            // Every band carries the image's one georeference: the user hears of the loss once.
            if (k == 0)
                ov::ShowKernelMessage(ErdasString(IDS_ERDAS_PROJECTION_LOST));
        } else {
            p.present = 1;
            band.projectionSet = 1;
            projectionName = p.projectionNumber < projectionNames.size() ? projectionNames[p.projectionNumber] : "";
            p.projectionName = projectionName;
            FillDatumAndSpheroid(cs, p);
        }
    }
    if (geo) {
        band.mapInfoPresent = 1;
        double x[2] = {geo->upperLeftX, geo->lowerRightX};
        double y[2] = {geo->upperLeftY, geo->lowerRightY};
        const double w = geo->pixelWidth;
        const double h = geo->pixelHeight;
        // Both corners move by the same half pixel, right and down, so the extent keeps its size:
        // with pixels of 30, an upper left corner of 500000, 4000000 becomes 500015, 3999985.
        if (geo->pixelKind == 1) {
            for (int i = 0; i < 2; ++i) {
                x[i] += w / 2;
                y[i] -= h / 2;
            }
        }
        // The corners are written in the system with tag zero: the copy gets that tag and serves
        // as the transformer's target. Without a transformer they stay as they are. The pixel size
        // is stored untransformed either way.
        if (cs && cs->GetTag() != 0) {
            Ckor_MainApp* mainApp = app ? app->GetApp() : nullptr;
            CGeoInfo copy(mainApp);
            copy = *geo;
            if (copy.GetGeoProjection())
                copy.GetGeoProjection()->SetTag(0);
            if (ITransformerManager* manager = CGeoInfo::CreateTransformManager(geo, &copy, mainApp)) {
                double z[2] = {0.0, 0.0};
                manager->Transform(x, y, z, 2);
                manager->Release();
            }
        }
        band.upperLeftX = x[0];
        band.upperLeftY = y[0];
        band.lowerRightX = x[1];
        band.lowerRightY = y[1];
        band.pixelWidth = w;
        band.pixelHeight = h;
        band.mapProjectionName = projectionName;
        band.mapUnits = cs ? HfaUnitName(*geo, cs->GetUnit()) : std::string();
    }

    band.layerKind = 0;
    band.dictionaryOffset = 0;
    // For unsigned bytes in blocks of 64 by 64 the text is {4096:cdata,}RasterDMS,. and it must be
    // ready before the loop below, since SetupSubLayer copies it into the levels.
    band.dictionaryText = "{" + std::to_string(band.blockWidth * band.blockHeight) + ":" +
                          erdas::DictionaryTail(band.pixelType);

    band.rrdAlgorithm = "IMAGINE 2X2 Resampling";
    band.rrdNames.clear();
    const std::string base = erdas::StripFolder(secondPath.empty() ? path : secondPath);
    for (size_t s = 0; s < band.levels.size(); ++s) {
        SetupSubLayer(image, k, static_cast<int>(s));
        char name[512];
        std::snprintf(name, sizeof name, "%s(:Layer_%i:_ss_%i_)", base.c_str(), k + 1, 1 << (s + 2));
        band.rrdNames.emplace_back(name);
    }
}

// Relies on SetupLayer having set the band's pixel type, block size and dictionary text, which the
// level takes over. InitSubLayer clears the entry but does not create it.
void CHFAFile::SetupSubLayer(COV_ImageInfo* image, int k, int s)
{
    InitSubLayer(static_cast<size_t>(k), static_cast<size_t>(s));
    const CLayer& band = bands.at(static_cast<size_t>(k));
    CLayer& level = bands[static_cast<size_t>(k)].levels.at(static_cast<size_t>(s));
    const RE_BAND_IMAGE_INFO& record = *image->GetBand(k);
    // The factor doubles from level to level: 2 for s = 0, 8 for s = 2. The divisions below drop
    // the remainder, so 1001 columns become 500 at the first level.
    const uint32_t F = 1u << (s + 1);
    level.decimationFactor = F;
    level.width = static_cast<uint32_t>(record.width) / F;
    level.height = static_cast<uint32_t>(record.height) / F;
    level.layerType = 1;
    level.pixelType = band.pixelType;
    level.blockWidth = band.blockWidth;
    level.blockHeight = band.blockHeight;
    // Works from the sizes and the pixel type set above, so it has to follow them.
    level.Derive();
    level.layerKind = 0;
    level.dictionaryOffset = 0;
    level.dictionaryText = band.dictionaryText;
    // The share of a level block that one full-resolution block fills: 64 columns at F = 4 give
    // 16. Once F exceeds the block size the step falls below one, 0.5 for 64 at F = 128, and
    // rounding up keeps the column count at 1.
    level.decimationStepX = static_cast<double>(level.blockWidth) / F;
    level.decimationStepY = static_cast<double>(level.blockHeight) / F;
    level.decimationColumns = static_cast<uint32_t>(std::ceil(level.decimationStepX));
    level.decimationRows = static_cast<uint32_t>(std::ceil(level.decimationStepY));
}
