// The projections catalogue against tools that know the same things: PROJ's database for the
// template's numbers and the units, xmllint and Python's ElementTree for the file's layout,
// Python's uuid for the record ids, iconv for the old code page, and kill -9 and truncation for
// what a damaged file does.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <cmath>
#include <csignal>
#include <regex>
#include <map>
#include <string>
#include <vector>

#include "BigCatalogue.h"
#include "ProjectionsTestSupport.h"
#include "shell/XmlDocument.h"

namespace {

// The interpreter and the database are named by absolute path, while sqlite3, xmllint, iconv and
// sed are found through the shell's search path, so a machine needs all of them for these tests to
// pass.
const char* const kPython = "/usr/bin/python3";
const char* const kProjDb = "/usr/share/proj/proj.db";

// Only text comes back, trimmed at both ends so that it compares without the trailing newline. A
// caller that needs the exit status appends "; echo $?" and reads it as part of the text.
std::string Shell(const std::string& command)
{
    return RunShell(QString::fromStdString(command)).trimmed().toStdString();
}

// Single quotes keep the shell from splitting or expanding the path. The path itself must hold no
// single quote, which would end the quoting early.
std::string Quote(const QString& path)
{
    return "'" + path.toStdString() + "'";
}

// Empty fields are kept and the result has at least one part: "a||b" gives "a", "" and "b", and
// empty text gives one empty string. A query that finds no row therefore yields one part, and one
// that finds two rows of three columns yields five, so the callers' checks on the size reject both
// before any number is parsed.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        // A separator at the very end puts this at the text's length, where substr still returns
        // an empty string, so "a|" gives "a" and "".
        from = at + 1;
    }
}

// The tolerance is one part in 1e9 of the expected value, about 6 mm on an earth radius of 6378137
// m. The floor under the scale only prevents a division by zero; with an expected zero practically
// no deviation would pass, which is why callers compare zeros with EXPECT_EQ instead.
void ExpectRelative(double actual, double expected, const std::string& what)
{
    const double scale = std::max(std::fabs(expected), 1e-300);
    EXPECT_LE(std::fabs(actual - expected) / scale, 1e-9) << what << ": " << actual << " against " << expected;
}

// The expression stands in double quotes on the command line, so string literals inside it must
// use single quotes, and it must hold no character that the shell expands there.
std::string XPath(const QString& file, const std::string& expression)
{
    return Shell("xmllint --xpath \"" + expression + "\" " + Quote(file));
}

}  // namespace

// The template's spheroids, prime meridians and the Pulkovo datum shift are PROJ's.
TEST_F(ClassifierTest, TemplateAgreesWithProjsDatabase)
{
    // xmllint prints nothing for a well-formed file, so the whole output is the status "0". With
    // stderr merged in, a warning alone also fails the comparison.
    EXPECT_EQ(Shell("xmllint --noout " + Quote(ShippedTemplate()) + " 2>&1; echo $?"), "0");
    ASSERT_EQ(C().Load(), 1);

    CGeoObjectList<CSpheroid> spheroids;
    ASSERT_EQ(C().GetSpheroids(&spheroids), 1);
    ASSERT_EQ(spheroids.GetLength(), 4);
    for (long i = 0; i < spheroids.GetLength(); ++i) {
        CSpheroid* s = spheroids.GetAt(i);
        // The name is the key into the database, so a spheroid whose name is spelled differently
        // from EPSG's finds no row and stops at the size check below. It is pasted into an SQL
        // literal and must hold no apostrophe.
        const auto row = Split(Shell(std::string("sqlite3 ") + kProjDb +
                                     " \"select semi_major_axis, inv_flattening, uom_code from ellipsoid where "
                                     "auth_name='EPSG' and name='" + s->GetName() + "'\""),
                               '|');
        ASSERT_EQ(row.size(), 3u) << s->GetName();
        EXPECT_EQ(s->GetUnit(), std::stoi(row[2])) << s->GetName();
        // The axis is asked for in the spheroid's own unit, which the line before has compared
        // with the database's unit code, so both sides are in the same unit and no conversion is
        // involved.
        ExpectRelative(s->GetSemiMajor(s->GetUnit()), std::stod(row[0]), s->GetName() + " a");
        ExpectRelative(s->GetInvFlattening(), std::stod(row[1]), s->GetName() + " rf");
    }

    CGeoObjectList<CPrimeMeridian> meridians;
    ASSERT_EQ(C().GetPrimeMeridians(&meridians), 1);
    ASSERT_EQ(meridians.GetLength(), 2);
    for (long i = 0; i < meridians.GetLength(); ++i) {
        CPrimeMeridian* m = meridians.GetAt(i);
        const auto row = Split(Shell(std::string("sqlite3 ") + kProjDb +
                                     " \"select longitude, uom_code from prime_meridian where auth_name='EPSG' and "
                                     "name='" + m->GetName() + "'\""),
                               '|');
        ASSERT_EQ(row.size(), 2u) << m->GetName();
        EXPECT_EQ(m->GetUnit(), std::stoi(row[1])) << m->GetName();
        const double expected = std::stod(row[0]);
        // A relative deviation from zero has no meaning, so a meridian at longitude 0 has to match
        // exactly.
        if (expected == 0.0)
            EXPECT_EQ(m->GetLongitude(m->GetUnit()), 0.0);
        else
            ExpectRelative(m->GetLongitude(m->GetUnit()), expected, m->GetName());
    }

    // TOWGS84 holds the position-vector rotations: the coordinate-frame ones with signs turned.
    const auto row = Split(Shell(std::string("sqlite3 ") + kProjDb +
                                 " \"select tx, ty, tz, rx, ry, rz, scale_difference, method_code from "
                                 "helmert_transformation_table where auth_name='EPSG' and code='15865'\""),
                           '|');
    ASSERT_EQ(row.size(), 8u);
    // The sign change on the rotations below holds only for this method, EPSG's coordinate-frame
    // rotation. If the database gave the position-vector form, the rotations would have to be
    // taken as they are.
    EXPECT_EQ(row[7], "9607");
    CGeoObjectList<CDatum> datums;
    ASSERT_EQ(C().GetDatums(&datums), 1);
    CDatum* pulkovo = nullptr;
    for (long i = 0; i < datums.GetLength(); ++i)
        if (datums.GetAt(i)->GetName() == "Pulkovo 1942")
            pulkovo = datums.GetAt(i);
    ASSERT_NE(pulkovo, nullptr);
    EXPECT_EQ(pulkovo->GetMethod(), 1);
    const double arcsecond = M_PI / 180.0 / 3600.0;
    // The shifts are compared as the database gives them, the rotations turn from arcseconds into
    // radians with the sign reversed, and the scale difference in parts per million becomes a
    // factor. For example, a rotation of -0.35 becomes about +1.697e-6, and a scale difference of
    // -0.12 becomes 0.99999988. The query does not read the unit columns, so these units are
    // assumed.
    const double expected[7] = {std::stod(row[0]), std::stod(row[1]), std::stod(row[2]),
                                -std::stod(row[3]) * arcsecond, -std::stod(row[4]) * arcsecond,
                                -std::stod(row[5]) * arcsecond, 1.0 + std::stod(row[6]) / 1e6};
    for (int i = 0; i < 7; ++i) {
        // A zero rotation comes out of the negation above as -0.0, which still equals 0.0 and so
        // takes the exact comparison.
        if (expected[i] == 0.0)
            EXPECT_EQ(pulkovo->GetParam(i), 0.0) << i;
        else
            ExpectRelative(pulkovo->GetParam(i), expected[i], "Pulkovo param " + std::to_string(i));
    }

    // The projections' names are PROJ's too.
    std::unique_ptr<CGeoProjection> utm(C().FindProjection(-1, 2, nullptr, nullptr, nullptr, nullptr));
    // The unique_ptr owns the projection that FindProjection returned. Its name is compared with
    // that of EPSG 32601, the first northern UTM zone on WGS 84.
    ASSERT_NE(utm, nullptr);
    EXPECT_EQ(utm->GetName(), Shell(std::string("sqlite3 ") + kProjDb +
                                    " \"select name from projected_crs where auth_name='EPSG' and code='32601'\""));
}

// Shares one set of edits between the test of the file's layout and the test that repeats them, so
// both look at the same records.
class ClassifierFileLayout : public ClassifierTest {
protected:
    // The edits of one session: a category, one record of each kind and a projected projection
    // that uses them. Returns the ids the new records got.
    std::vector<std::string> Edit()
    {
        // The checks in this method are EXPECT ones because ASSERT returns without a value, which
        // a function returning a vector cannot do. A failed step therefore does not stop the later
        // ones.
        EXPECT_EQ(C().Load(), 1);
        EXPECT_EQ(C().AddCategory("Тестовая"), 1);
        CXMLDatum datum;
        datum.SetName("Test");
        datum.SetMethod(0);
        // Only the first parameter is set here, yet the layout test expects param0 to param6 in
        // the file. The projection likewise sets one parameter and is expected to be written with
        // ten.
        datum.SetParam(0, 24.0);
        EXPECT_EQ(C().AddDatum(&datum), 1);
        CXMLSpheroid spheroid;
        spheroid.SetName("Test");
        spheroid.SetSemiMajor(6378137);
        spheroid.SetInvFlattening(298.257223563);
        EXPECT_EQ(C().AddSpheroid(&spheroid), 1);
        CXMLPrimeMeridian meridian;
        meridian.SetName("Test");
        meridian.SetLongitude(12.5);
        EXPECT_EQ(C().AddPrimeMeridian(&meridian), 1);
        CXMLGeoProjection projection;
        projection.SetName("Тестовая проекция");
        projection.SetCategory("Тестовая");
        projection.SetModelType(2);
        projection.SetUnit(9001);
        projection.SetType(1);
        projection.SetZone(3);
        projection.SetParam(0, 0.9996);
        // The projection gets clones because the three records live on this method's stack and are
        // still needed for their ids below. They are cloned after the Add calls, so the copies are
        // of the records as added.
        projection.SetDatum(datum.Clone());
        projection.SetSpheroid(spheroid.Clone());
        projection.SetPrimeMeridian(meridian.Clone());
        EXPECT_EQ(C().AddProjection(&projection), 1);
        // The ids are read from the nodes, which the records have to hold once they have been
        // added. The order datum, spheroid, meridian decides which id becomes ID0, ID1 and ID2
        // when the files of two runs are compared.
        std::vector<std::string> ids(3);
        datum.GetNode()->GetId(ids[0]);
        spheroid.GetNode()->GetId(ids[1]);
        meridian.GetNode()->GetId(ids[2]);
        return ids;
    }
};

TEST_F(ClassifierFileLayout, TheFileAsXmllintAndElementTreeReadIt)
{
    const std::vector<std::string> ids = Edit();
    StartApp();   // exit: the changes are written
    // The value 6378137 is exact in a double, so its fifteen decimals are all zeros and the text
    // can be compared as a string.
    EXPECT_EQ(XPath(WorkingFile(), "string(//spheroid[@name='Test']/@a)"), "6378137.000000000000000");
    ASSERT_EQ(C().Load(), 1);
    CGeoObjectList<CDatum> datums;
    C().GetDatums(&datums);
    // The number of datums the loaded catalogue reports has to equal the number of elements an
    // independent reader counts, so a record dropped or doubled on either side shows up.
    EXPECT_EQ(XPath(WorkingFile(), "count(/*/datums/datum)"), std::to_string(datums.GetLength()));

    // ElementTree keeps attributes and children in document order, so the printed lists check the
    // order as well as the names. A record that is not found makes find return None and the script
    // end in a traceback, which the merged stderr carries into the failure message.
    const std::string script =
        "import sys, xml.etree.ElementTree as ET\n"
        "r = ET.parse(sys.argv[1]).getroot()\n"
        "print(list(r.find(\"projections/category[@name='Тестовая']\").attrib))\n"
        "p = r.find(\"projections/category[@name='Тестовая']/projection\")\n"
        "print(list(p.attrib))\n"
        "print([c.tag for c in p])\n"
        "print(list(r.find(\"datums/datum[@name='Test']\").attrib))\n"
        "print([c.tag for c in r.find(\"datums/datum[@name='Test']\")])\n"
        "print(list(r.find(\"spheroids/spheroid[@name='Test']\").attrib))\n"
        "print(list(r.find(\"primeMeridians/primeMeridian[@name='Test']\").attrib))\n";
    QTemporaryDir dir;
    ASSERT_TRUE(WriteAll(dir.path() + "/layout.py", QByteArray::fromStdString(script)));
    const std::string out = Shell(std::string(kPython) + " " + Quote(dir.path() + "/layout.py") + " " +
                                  Quote(WorkingFile()) + " 2>&1");
    // The category is missing from the projection's own attributes because the nesting under the
    // category element expresses it.
    EXPECT_EQ(out,
              "['name']\n"
              "['name', 'modelType', 'unit', 'primeMeridianId', 'datumId', 'spheroidId']\n"
              "['type', 'zone', 'param0', 'param1', 'param2', 'param3', 'param4', 'param5', 'param6', 'param7', "
              "'param8', 'param9']\n"
              "['id', 'name', 'type']\n"
              "['param0', 'param1', 'param2', 'param3', 'param4', 'param5', 'param6']\n"
              "['id', 'name', 'a', 'rf', 'uom']\n"
              "['id', 'name', 'GreenwichLongitude', 'uom']");
}

// Two runs of the same edits write the same bytes, but for the new ids.
TEST_F(ClassifierFileLayout, TheSameEditsWriteTheSameFile)
{
    // The working file is removed before the first start so that a run does not begin with the
    // records of the run before it. The second start writes the edits out before the bytes are
    // read.
    auto run = [&] {
        QFile::remove(WorkingFile());
        StartApp();
        const std::vector<std::string> ids = Edit();
        StartApp();
        std::string bytes = ReadAll(WorkingFile()).toStdString();
        // Every occurrence of an id is masked, so a reference from the projection is replaced
        // along with the record's own id. The inner loop ends because "ID0" does not contain the
        // id it replaces; an empty id would be found without end, so Edit must have filled all
        // three.
        for (size_t i = 0; i < ids.size(); ++i)
            for (size_t at; (at = bytes.find(ids[i])) != std::string::npos;)
                bytes.replace(at, ids[i].size(), "ID" + std::to_string(i));
        return bytes;
    };
    const std::string first = run();
    EXPECT_EQ(run(), first);
}

TEST_F(ClassifierTest, ACatalogueInTheOldCodePageLoadsWithItsCyrillicNames)
{
    ASSERT_EQ(C().Load(), 1);
    ASSERT_EQ(C().AddCategory("Ещё одна категория"), 1);
    // The catalogue is closed before iconv reads the file, since the new category has to be on
    // disk by then.
    C().Close();
    const QString cp1251 = UserFolder() + "/cp1251.xml";
    // Bytes and declaration must change together: iconv converts the text, then sed corrects the
    // encoding named in the first line, which is plain ASCII and so reads the same in both code
    // pages. The letter ё in the added name is worth having, as CP1251 keeps it apart from the run
    // of the other Cyrillic letters.
    Shell("iconv -f UTF-8 -t CP1251 " + Quote(WorkingFile()) + " | sed '1s/encoding=\"UTF-8\"/encoding=\"windows-1251\"/' > " +
          Quote(cp1251));
    // Proves that sed found its pattern. If the declaration were written differently, sed would
    // change nothing and report no error.
    ASSERT_TRUE(ReadAll(cp1251).startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
    // QFile::rename refuses to replace an existing file, so the old one has to go first.
    ASSERT_TRUE(QFile::remove(WorkingFile()));
    ASSERT_TRUE(QFile::rename(cp1251, WorkingFile()));
    ASSERT_EQ(C().Load(), 1);
    std::vector<std::string> names;
    C().GetCategories(&names, 0);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "Географические");
    EXPECT_EQ(names[3], "Ещё одна категория");
    // A ".bad" copy would mean that the file had been rejected and the template loaded in its
    // place.
    EXPECT_FALSE(QFileInfo::exists(WorkingFile() + ".bad"));
}

// A spheroid in feet and a prime meridian in grads keep their values through a save and a load;
// the file holds metres and degrees.
TEST_F(ClassifierTest, UnitsSurviveSaveAndLoad)
{
    ASSERT_EQ(C().Load(), 1);
    CXMLSpheroid clarke;
    clarke.SetName("Clarke 1880 (international foot)");
    clarke.SetUnit(9002);
    // The axis is in feet: 20926202 * 0.3048 = 6378306.3696, the metres looked for in the file
    // below.
    clarke.SetSemiMajor(20926202);
    clarke.SetInvFlattening(293.46630765562986);
    ASSERT_EQ(C().AddSpheroid(&clarke), 1);
    CXMLPrimeMeridian paris;
    paris.SetName("Paris");
    paris.SetUnit(9105);
    // The longitude is in grads: 2.5969213 * 0.9 = 2.33722917 degrees.
    paris.SetLongitude(2.5969213);
    CGeoObjectList<CPrimeMeridian> meridians;
    C().GetPrimeMeridians(&meridians);
    // The template has Paris already; this one is the user's own copy.
    paris.SetName("Paris (user)");
    ASSERT_EQ(C().AddPrimeMeridian(&paris), 1);
    // The code below reads the file and then lists the records without a Load of its own, so
    // Restart has to leave the changes written and the catalogue loaded.
    Restart();

    // Metres and degrees, in "%.15lf".
    const std::string a = XPath(WorkingFile(), "string(//spheroid[@name='Clarke 1880 (international foot)']/@a)");
    EXPECT_TRUE(std::regex_match(a, std::regex("^6378306\\.[0-9]{15}$"))) << a;
    ExpectRelative(std::stod(a), 6378306.3696, "a in the file");
    const std::string longitude =
        XPath(WorkingFile(), "string(//primeMeridian[@name='Paris (user)']/@GreenwichLongitude)");
    // This pattern checks only the format, since the value in grads begins with 2 as well. The
    // comparison on the next line is what tells degrees from grads.
    EXPECT_TRUE(std::regex_match(longitude, std::regex("^2\\.[0-9]{15}$"))) << longitude;
    ExpectRelative(std::stod(longitude), 2.33722917, "longitude in the file");
    const std::string projA = Shell(std::string("sqlite3 ") + kProjDb +
                                    " \"select semi_major_axis from ellipsoid where auth_name='EPSG' and code='7055'\"");
    const std::string projParis = Shell(std::string("sqlite3 ") + kProjDb +
                                        " \"select longitude from prime_meridian where auth_name='EPSG' and code='8903'\"");

    CGeoObjectList<CSpheroid> spheroids;
    C().GetSpheroids(&spheroids);
    // The added spheroid is expected at the end of the list, as is the added meridian below. Its
    // axis has gone from feet to metres and back, hence a tolerance and not an exact match.
    CSpheroid* s = spheroids.GetAt(spheroids.GetLength() - 1);
    EXPECT_EQ(s->GetUnit(), 9002);
    ExpectRelative(s->GetSemiMajor(9002), std::stod(projA), "a in feet");
    // The list was filled before the restart, so it is emptied before it takes the reloaded
    // records.
    meridians.RemoveAll();
    C().GetPrimeMeridians(&meridians);
    CPrimeMeridian* m = meridians.GetAt(meridians.GetLength() - 1);
    EXPECT_EQ(m->GetUnit(), 9105);
    ExpectRelative(m->GetLongitude(9105), std::stod(projParis), "Paris in grads");

    // An editor's own copies of both resolve to them, so a projection on them is accepted.
    CXMLGeoProjection projection;
    projection.SetName("On Clarke");
    projection.SetCategory("Географические");
    projection.SetModelType(1);
    projection.SetUnit(9102);
    // The spheroid and the meridian are handed to the projection and not deleted here, so the
    // projection takes them over. Their names, units and values repeat those of the records added
    // above, which is what lets them resolve.
    auto* spheroid = new CXMLSpheroid;
    spheroid->SetName("Clarke 1880 (international foot)");
    spheroid->SetUnit(9002);
    spheroid->SetSemiMajor(20926202);
    spheroid->SetInvFlattening(293.46630765562986);
    projection.SetSpheroid(spheroid);
    auto* meridian = new CXMLPrimeMeridian;
    meridian->SetName("Paris (user)");
    meridian->SetUnit(9105);
    meridian->SetLongitude(2.5969213);
    projection.SetPrimeMeridian(meridian);
    CGeoObjectList<CDatum> datums;
    C().GetDatums(&datums);
    // Any datum will do for this check. It is cloned because the projection must not take over the
    // one in the list.
    projection.SetDatum(datums.GetAt(0)->Clone());
    EXPECT_EQ(C().AddProjection(&projection), 1);
}

TEST(CatalogueIds, AgreeWithPythonsUuid)
{
    QTemporaryDir dir;
    std::string lines;
    for (int i = 0; i < 1000; ++i) {
        const ov::GUID g = ov::NewGuid();
        char hex[40];
        const auto* bytes = reinterpret_cast<const uint8_t*>(&g);
        // Each call writes two digits and a terminator, and the next call overwrites that
        // terminator, so 33 of the 40 characters are used. The bytes go out in memory order, which
        // is what bytes_le in the script expects on a little-endian machine.
        for (int b = 0; b < 16; ++b)
            std::snprintf(hex + 2 * b, 3, "%02x", bytes[b]);
        lines += std::string(hex) + " " + ov::CatalogueIdOf(g) + "\n";
    }
    ASSERT_TRUE(WriteAll(dir.path() + "/ids.txt", QByteArray::fromStdString(lines)));
    // The script builds the id independently: the last eight bytes are read as two little-endian
    // 32-bit numbers, and no field is padded, so a time_mid of 0x00ab prints as "ab". Dropped
    // zeros are why the pattern allows short fields, and with 1000 random ids such cases are
    // practically certain to occur. Mismatches are printed before the count, so a failure shows
    // the ids concerned.
    const std::string script =
        "import re, sys, uuid\n"
        "bad = 0\n"
        "for line in open(sys.argv[1]):\n"
        "    h, ours = line.split()\n"
        "    b = bytes.fromhex(h)\n"
        "    u = uuid.UUID(bytes_le=b)\n"
        "    want = '%x-%x-%x-%x%x' % (u.time_low, u.time_mid, u.time_hi_version,\n"
        "        int.from_bytes(b[8:12], 'little'), int.from_bytes(b[12:16], 'little'))\n"
        "    if ours != want or not re.match(r'^[0-9a-f]{1,8}-[0-9a-f]{1,4}-[0-9a-f]{1,4}-[0-9a-f]{2,16}$', ours):\n"
        "        bad += 1\n"
        "        print(h, ours, want)\n"
        "print('mismatches', bad)\n";
    ASSERT_TRUE(WriteAll(dir.path() + "/ids.py", QByteArray::fromStdString(script)));
    EXPECT_EQ(Shell(std::string(kPython) + " " + Quote(dir.path() + "/ids.py") + " " + Quote(dir.path() + "/ids.txt") +
                    " 2>&1"),
              "mismatches 0");
}

// A working file cut anywhere before its last closing tag is kept as it was and the template
// takes its place.
TEST_F(ClassifierTest, TruncatedWorkingFilesFallBackToTheTemplate)
{
    WriteTemplate(SmallCatalogue());
    ASSERT_EQ(C().Load(), 1);
    C().Close();
    // The working file as the first load made it from the template is the reference that each
    // later fallback has to reproduce byte for byte.
    const QByteArray whole = ReadAll(WorkingFile());
    const qsizetype lastTag = whole.lastIndexOf("</");
    ASSERT_GT(lastTag, 0);
    // The fixed seed gives the same hundred cuts on each run, so a failure can be repeated.
    QRandomGenerator random(39);
    for (int i = 0; i < 100; ++i) {
        // The upper bound is exclusive, so the cut falls before the root's closing tag and the
        // rest is not well-formed; a cut of 0 leaves an empty file. A cut after that tag could
        // lose just a trailing newline and still load.
        const qsizetype cut = random.bounded(lastTag);
        const QByteArray damaged = whole.left(cut);
        ASSERT_TRUE(WriteAll(WorkingFile(), damaged));
        ASSERT_EQ(C().Load(), 1) << cut;
        // Each round has to replace the ".bad" file of the round before, or this would compare
        // with older bytes.
        ASSERT_EQ(ReadAll(WorkingFile() + ".bad"), damaged) << cut;
        ASSERT_EQ(ReadAll(WorkingFile()), whole) << cut;
        C().Close();
    }
    const std::string log = EventLog();
    size_t lines = 0;
    // Each fallback has to name the ".bad" file in the log exactly once, which makes 100 mentions
    // for 100 rounds.
    for (size_t at = 0; (at = log.find((WorkingFile() + ".bad").toStdString(), at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 100u);
}

// kill -9 in the middle of saving a large catalogue leaves the old or the new file, whole.
TEST(CatalogueSave, AKilledSaveLeavesTheOldOrTheNewFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/projections.xml";
    ASSERT_TRUE(WriteAll(path, QByteArray::fromStdString(ov::test::BigCatalogue())));
    // Each round loads and saves 10,000 projections under the sanitizers: one round by default,
    // more through OV_PROJECTIONS_KILL_ROUNDS.
    const int rounds = std::max(1, qEnvironmentVariableIntValue("OV_PROJECTIONS_KILL_ROUNDS"));
    QRandomGenerator random(43);
    for (int round = 0; round < rounds; ++round) {
        QProcess harness;
        harness.start(QStringLiteral(OV_PROJECTIONS_HARNESS), {path});
        ASSERT_TRUE(harness.waitForStarted(10000));
        // The first output comes after a complete save, so from here on the file has its
        // "generation" attribute and the harness is past loading. The kill then falls in the loop
        // of saves.
        ASSERT_TRUE(harness.waitForReadyRead(180000)) << "no save finished";
        // The saves differ only in the root's "generation": one saved file gives both.
        const std::string saved = ReadAll(path).toStdString();
        std::string a = saved;
        std::string b = saved;
        const size_t at = saved.find("generation=\"");
        ASSERT_NE(at, std::string::npos);
        // The text generation=" is 12 characters long, so at + 12 is the attribute's one-letter
        // value. Setting it to A and to B gives both files the harness can write, whichever one
        // was read.
        a[at + 12] = 'A';
        b[at + 12] = 'B';
        // A wait of 0 to 1499 ms spreads the kills over different moments of a save.
        QThread::msleep(random.bounded(1500));
        ::kill(static_cast<pid_t>(harness.processId()), SIGKILL);
        // The file is read only once the process is gone. The next round loads whatever this kill
        // left behind, so a damaged file would also stop the harness there.
        harness.waitForFinished(10000);

        EXPECT_EQ(Shell("xmllint --noout " + Quote(path) + " 2>&1; echo $?"), "0") << round;
        const std::string now = ReadAll(path).toStdString();
        EXPECT_TRUE(now == a || now == b) << round;
        // The comparison above would also hold for a small file, so the size confirms that the
        // large catalogue is what was being saved.
        EXPECT_GT(now.size(), 6000000u);
    }
    // No temporary outlives the next save's rename; whatever a kill left is not the file.
    EXPECT_EQ(QDir(dir.path()).entryList({"projections.xml"}, QDir::Files).size(), 1);
}

// The program itself, started on an empty user folder, copies the template to the user's
// catalogue during its start.
TEST(OrvProgram, FirstStartCopiesTheProjectionsTemplate)
{
    TempUserData data;
    QTemporaryDir home;
    QProcess orv;
    // The program inherits the test's environment, with its home, data, config and cache folders
    // redirected to temporary ones, so it finds no user catalogue and leaves the real user's files
    // alone. The offscreen platform lets it start without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.Path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + "/config");
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + "/cache");
    orv.setProcessEnvironment(env);
    orv.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = QStringLiteral(OV_ORV_PROGRAM);
    orv.setWorkingDirectory(QFileInfo(program).absolutePath());
    orv.start(program, {});
    ASSERT_TRUE(orv.waitForStarted(10000));

    const QString working = data.ProductFolder() + "/projections.xml";
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(working) && clock.elapsed() < 60000 && orv.state() == QProcess::Running)
        QThread::msleep(100);
    // The state is taken before the kill, after which a program that was still running could not
    // be told from one that had ended by itself.
    const bool running = orv.state() == QProcess::Running;
    orv.kill();
    orv.waitForFinished(10000);
    ASSERT_TRUE(QFileInfo::exists(working)) << orv.readAll().toStdString();
    EXPECT_TRUE(running) << "the program ended during its start";

    // Both files go through the same Load and ToBytes, so the documents are compared as parsed and
    // not as raw files.
    CXmlDocument copied;
    CXmlDocument shipped;
    ASSERT_EQ(copied.Load(working.toStdString()), 1);
    ASSERT_EQ(shipped.Load(ShippedTemplate().toStdString()), 1);
    EXPECT_EQ(copied.ToBytes(), shipped.ToBytes());
}
