// The unit table and the angle notations checked against PROJ: its EPSG database, and what
// cs2cs makes of linear units and of angles written in degrees, minutes and seconds.

#include <gtest/gtest.h>

#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "geo/GeoInfo.h"
#include "geo/UnitsOfMeasure.h"
#include "geo/UomTable.h"
#include "platform/Numbers.h"
#include "RequirePeers.h"

namespace {

// GetUomCell counts the header as row 0, so these are rows 1 to 78. Row 79 is Unknown, and it and
// the rows after it are left out of the comparison.
constexpr int kEpsgRows = 78;

// The second argument is the reference that scales the tolerance. With a reference of 0 only an
// exact 0 passes, and NaN on either side fails.
bool CloseRelative(double a, double b, double relative)
{
    return std::fabs(a - b) <= relative * std::fabs(b);
}

}  // namespace

TEST(UnitsPeer, EpsgRowsMatchProjDatabase)
{
    // PROJ names its database; the factors are read with sqlite3 at full precision (PROJ's own
    // unit listing rounds them to fifteen digits).
    PJ_CONTEXT* context = proj_context_create();
    const char* database = proj_context_get_database_path(context);
    ASSERT_NE(database, nullptr) << "PROJ has no database";
    // Copied because the pointer belongs to the context, which is destroyed on the next line.
    const std::string path = database;
    proj_context_destroy(context);
    if (!HaveTool("sqlite3"))
        OV_PEER_MISSING() << "sqlite3 is not installed";
    bool ok = false;
    // quote() also turns a missing factor into the text NULL. Printed as an empty last cell it
    // would vanish in the split below, leaving three fields, and the row would be skipped.
    const std::string out = RunCommand("sqlite3 -separator '|' " + ShellQuote(path) +
                                           " \"select code, name, type, quote(conv_factor) from unit_of_measure "
                                           "where auth_name = 'EPSG'\"",
        &ok);
    ASSERT_TRUE(ok) << out;
    struct ProjUnit {
        std::string name;
        std::string type;
        std::string factor;   // "NULL" when there is none
    };
    std::map<int, ProjUnit> byCode;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '|'))
            fields.push_back(cell);
        // Lines that don't split into exactly four cells are passed over; a code lost that way
        // shows up as absent in the lookup below.
        if (fields.size() == 4)
            byCode[std::atoi(fields[0].c_str())] = {fields[1], fields[2], fields[3]};
    }

    // Rows whose factor the table keeps at its 2007 value although PROJ's database has a newer
    // one: none so far. An entry would read {code, 2007 value, PROJ's value}.
    struct KeptRow {
        int code;
        double ours;
        double projs;
    };
    const std::vector<KeptRow> kept = {};

    for (int row = 1; row <= kEpsgRows; ++row) {
        const int code = ov::ParseLeadingInt(fnc_UOM::GetUomCell(row, "uom_code"));
        const auto found = byCode.find(code);
        // Ends the whole test at the first absent code, since the iterator is dereferenced next.
        // The checks after it let the loop go on.
        ASSERT_NE(found, byCode.end()) << code;
        const ProjUnit& unit = found->second;
        EXPECT_EQ(fnc_UOM::GetUomCell(row, "unit_of_meas_name"), unit.name) << code;
        EXPECT_EQ(fnc_UOM::GetUomCell(row, "unit_of_meas_type"), unit.type) << code;

        // GetUomCell returns null for an unknown column or row, and a std::string must not be
        // built from null, so the column names have to match the table's.
        const std::string b = fnc_UOM::GetUomCell(row, "factor_b");
        const std::string c = fnc_UOM::GetUomCell(row, "factor_c");
        // A unit with no factor in the table must have none in PROJ either.
        if (b.empty() && c.empty()) {
            EXPECT_EQ(unit.factor, "NULL") << code;
            continue;
        }
        // The factor is stored as a quotient: for grad, 3.14159265358979 / 200.
        const double ours = ov::ParseLeadingDouble(b) / ov::ParseLeadingDouble(c);
        const double projs = ov::ParseLeadingDouble(unit.factor);
        bool isKept = false;
        for (const KeptRow& k : kept) {
            if (k.code == code) {
                isKept = true;
                // Both sides are pinned exactly, so an entry stops passing as soon as either value
                // changes.
                EXPECT_EQ(ours, k.ours) << code;
                EXPECT_EQ(projs, k.projs) << code;
            }
        }
        if (!isKept) {
            // 1e-15 leaves room for a few steps in the last bit, each about 1.1e-16 to 2.2e-16 of
            // the value, such as the division adds.
            EXPECT_TRUE(CloseRelative(ours, projs, 1e-15)) << code << ": " << ours << " vs " << unit.factor;
        }
    }
    // The angle rows share the dataset's pi text.
    EXPECT_EQ(fnc_UOM::GetUnitPerMeter(9102), 0.017453292519943278);
    // The length lookup accepts angle codes and yields radians per unit. Full pi would give
    // 0.015707963267948967, so the exact comparison notices a change of pi.
    double grad = 0;
    fnc_UOM::GetUOMLengthInfo(9105, nullptr, &grad);
    EXPECT_EQ(grad, 0.01570796326794895);
}

TEST(UnitsPeer, LinearUnitsAgreeWithCs2cs)
{
    if (!HaveTool("cs2cs"))
        OV_PEER_MISSING() << "cs2cs is not installed";
    struct Unit {
        const char* id;
        int code;
    } const units[] = {
        {"mm", 10001}, {"cm", 10002}, {"m", 9001}, {"ft", 9002}, {"us-ft", 9003}, {"fath", 9014},
        {"kmi", 9030}, {"us-ch", 9033}, {"us-mi", 9035}, {"km", 9036}, {"ind-ft", 9081}, {"ind-yd", 9085},
        {"mi", 9093}, {"yd", 9096}, {"ch", 9097}, {"link", 9098}, {"in", 10003},
    };
    for (const Unit& unit : units) {
        bool ok = false;
        // Source and target differ only in +units, so the output is the metres divided by the
        // unit's length: 500000 becomes 500 for km.
        const std::string out = RunCommand(
            std::string("echo '500000 4500000' | cs2cs -f %.17g +proj=utm +zone=32 +datum=WGS84 "
                        "+to +proj=utm +zone=32 +datum=WGS84 +units=") +
                unit.id,
            &ok);
        ASSERT_TRUE(ok) << unit.id;
        std::istringstream in(out);
        double x = 0;
        double y = 0;
        ASSERT_TRUE(in >> x >> y) << unit.id << ": " << out;
        // The target code comes first, then the source. A relative 1e-12 of 500000 m is half a
        // micrometre.
        EXPECT_TRUE(CloseRelative(CGeoInfo::TransformUnit(unit.code, 9001, 500000.0), x, 1e-12))
            << unit.id << " x " << x;
        EXPECT_TRUE(CloseRelative(CGeoInfo::TransformUnit(unit.code, 9001, 4500000.0), y, 1e-12))
            << unit.id << " y " << y;
    }
    // PROJ's US survey foot is the table's fifteen-digit value.
    EXPECT_EQ(fnc_UOM::GetUnitPerMeter(9003), 0.304800609601219);
}

namespace {

// DDD.MMSSsss written the way cs2cs reads angles: 12d34'50"E.
std::string AsDegreesMinutesSeconds(std::string text)
{
    // The sign is taken off and returns as the letter W, so -0.3000 becomes 0d30'00"W and keeps
    // its sign although its degrees are zero.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.erase(0, 1);
    const size_t point = text.find('.');
    // Without a point, find gives npos and the whole text counts as degrees.
    const std::string degrees = text.substr(0, point);
    std::string decimals = point == std::string::npos ? "" : text.substr(point + 1);
    // Zeros go on the right because a lone digit means tens: 12.3 becomes 12d30'00"E, not three
    // minutes.
    while (decimals.size() < 4)
        decimals += '0';
    std::string dms = degrees + "d" + decimals.substr(0, 2) + "'" + decimals.substr(2, 2);
    // Digits past the fourth are decimals of a second: 179.5959999 gives 179d59'59.999"E.
    if (decimals.size() > 4)
        dms += "." + decimals.substr(4);
    return dms + "\"" + (negative ? "W" : "E");
}

}  // namespace

TEST(UnitsPeer, SexagesimalTextsAgreeWithCs2cs)
{
    if (!HaveTool("cs2cs"))
        OV_PEER_MISSING() << "cs2cs is not installed";
    const std::vector<std::string> texts = {
        "12.3", "12.345", "45.3015", "-0.3000", "45", "12.", "179.5959999", "0.0001", "-73.5912345", "12.05"};
    TempFolder folder;
    {
        // The inner block closes the stream, so the file is fully written before cs2cs reads it.
        std::ofstream input(folder.File("angles.txt"));
        for (const std::string& text : texts)
            input << AsDegreesMinutesSeconds(text) << " 0\n";
    }
    bool ok = false;
    // Both systems are the same, so cs2cs merely parses each angle and prints it in decimal
    // degrees.
    const std::string out = RunCommand("cs2cs -f %.15f +proj=longlat +datum=WGS84 +to +proj=longlat +datum=WGS84 < " +
                                           ShellQuote(folder.File("angles.txt")),
        &ok);
    ASSERT_TRUE(ok) << out;
    std::istringstream lines(out);
    // Relies on one output line for each input line, in the same order.
    for (const std::string& text : texts) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << text;
        const double theirs = ov::ParseLeadingDouble(line);
        // The finest digit in the texts is a thousandth of an arc-second, about 2.8e-7 degrees,
        // far above this tolerance.
        EXPECT_NEAR(fnc_UOM::AngleStringToDegree(9110, text.c_str()), theirs, 1e-12)
            << text << " as " << AsDegreesMinutesSeconds(text);
    }
    // 12 degrees 34 minutes 50 seconds, as cs2cs reads it.
    const std::string example = RunCommand("echo '12d34'\\''50\"E 0' | cs2cs -f %.15f +proj=longlat +datum=WGS84 "
                                           "+to +proj=longlat +datum=WGS84");
    EXPECT_EQ(ov::ParseLeadingDouble(example), 12.580555555555556);
}
