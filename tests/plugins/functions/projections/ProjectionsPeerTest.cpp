// The dialogs against PROJ and GDAL: records typed from PROJ's database keep their values
// through the editors and the catalogue file, and coordinate systems built in the editors
// transform as cs2cs does and convert to spatial references that projinfo and gdalsrsinfo read.

#include "ProjectionsDialogsSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <ogr_spatialref.h>

#include <cmath>
#include <random>

#include "RecordEditors.h"
#include "RecordManagers.h"
#include "SystemEditors.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "geo/TransformerManager.h"
#include "geo/UnitsOfMeasure.h"
#include "RequirePeers.h"

namespace {

// Stops at the first tool the shell cannot find, so a test calls this before anything that would
// run one of the three commands.
bool PeerToolsPresent()
{
    for (const char* tool : {"projinfo", "cs2cs", "gdalsrsinfo"})
        if (!HaveProjectionsTool(tool))
            return false;
    return true;
}

// Output that is no JSON gives an empty object, and its absent keys read as 0 or an empty string.
// The exact checks on the values read from it therefore fail instead of going on with nothing.
QJsonObject ProjJson(const QString& arguments)
{
    return QJsonDocument::fromJson(RunShell("projinfo -q -o PROJJSON " + arguments)).object();
}

// Runs cs2cs over the points (x y per line) and reads back what it prints.
std::vector<std::array<double, 2>> Cs2cs(const QString& folder, const QString& from, const QString& to,
                                         const std::vector<std::array<double, 2>>& points)
{
    // The name is fixed, so a second call in the same folder overwrites the first call's points.
    const QString input = folder + "/cs2cs_in.txt";
    {
        // The block ends before cs2cs runs: its end destroys the stream and then the file, which
        // flushes and closes it. Without it the tool could read a file that is still partly in the
        // buffer.
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        QTextStream out(&f);
        // Seventeen significant digits are enough for a double to survive being written as text
        // and read back. The default of six would add an error far above the tolerances of the
        // tests.
        out.setRealNumberPrecision(17);
        for (const auto& p : points)
            out << p[0] << ' ' << p[1] << " 0\n";
    }
    const QByteArray text = RunShell("cs2cs -d 10 " + from + " +to " + to + " '" + input + "'");
    std::vector<std::array<double, 2>> result;
    for (const QByteArray& line : text.split('\n')) {
        // simplified() turns tabs and runs of spaces into single spaces. The empty piece after the
        // last line end has fewer than two parts and is dropped, so the result keeps one entry for
        // each printed point.
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2)
            result.push_back({parts[0].toDouble(), parts[1].toDouble()});
    }
    return result;
}

// Gives 1000 points spread evenly over the box, longitude first. The seed is fixed by the caller,
// so a failure comes back on the next run.
std::vector<std::array<double, 2>> PeerPoints(double lon0, double lon1, double lat0, double lat1, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> lon(lon0, lon1), lat(lat0, lat1);
    std::vector<std::array<double, 2>> points(1000);
    for (auto& p : points)
        p = {lon(random), lat(random)};
    return points;
}

// The kernel's transformation of the points from one system to another.
std::vector<std::array<double, 2>> KernelTransform(Ckor_MainApp* app, CGeoProjection* from, CGeoProjection* to,
                                                   const std::vector<std::array<double, 2>>& points, int* ok)
{
    // The transformation works on copies of both systems, so the caller's objects are only read
    // here.
    CGeoInfo source(app), destination(app);
    source.GetGeoProjection()->CopyFrom(from);
    destination.GetGeoProjection()->CopyFrom(to);
    ITransformerManager* manager = app->CreateTransformManager(&source, &destination);
    // Heights go in as zeros, as in the input written for cs2cs, and are not returned.
    std::vector<double> x, y, z(points.size(), 0.0);
    for (const auto& p : points) {
        x.push_back(p[0]);
        y.push_back(p[1]);
    }
    *ok = manager ? manager->Transform(x.data(), y.data(), z.data(), static_cast<int>(points.size())) : 0;
    // The manager is given back through Release, not deleted.
    if (manager)
        manager->Release();
    // Transform works in place, so the results are read from the arrays that held the input. When
    // no manager was made the points come back unchanged with *ok at 0, so a caller has to check
    // *ok as well as the numbers.
    std::vector<std::array<double, 2>> result;
    for (size_t i = 0; i < points.size(); ++i)
        result.push_back({x[i], y[i]});
    return result;
}

// Takes the largest absolute difference in either coordinate, in the unit of the points. For
// differences (0.1, -0.3) and (0.2, 0) it gives 0.3.
double LargestDifference(const std::vector<std::array<double, 2>>& a, const std::vector<std::array<double, 2>>& b)
{
    // Empty or unequal lists count as infinitely far apart. A peer command that printed nothing
    // then fails the comparison instead of passing it with a difference of 0.
    if (a.size() != b.size() || a.empty())
        return HUGE_VAL;
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max({worst, std::fabs(a[i][0] - b[i][0]), std::fabs(a[i][1] - b[i][1])});
    return worst;
}

// Chooses the row of that name in the list manager that the button opens.
void ChooseInManager(QDialog& editor, int button, const char* managerName, int list, const QString& row)
{
    // The script is armed before the button is clicked, because the click does not return until
    // the manager it opens has closed.
    WhenDialog(managerName, [list, row](QDialog& m) {
        // A missing row gives -1. The check is not fatal, so the manager is still closed through
        // button 1 and the outer dialog's script can go on.
        const int found = FindRow(m, list, row);
        EXPECT_GE(found, 0) << row.toStdString();
        SelectRow(m, list, found);
        Click(m, 1);
    });
    Click(editor, button);
}

}  // namespace

using ProjectionsPeer = ProjectionsDialogTest;

// Takes values from PROJ, types them into the editors, restarts the program and compares what was
// stored. It then opens and confirms the same records unchanged and compares the catalogue files
// byte for byte.
TEST_F(ProjectionsPeer, SpheroidsAndMeridiansKeepPROJsValuesThroughTheEditorsAndTheFile)
{
    if (!PeerToolsPresent())
        OV_PEER_MISSING() << "proj-bin or gdal-bin is not installed";
    // The option -k ellipsoid makes projinfo look the code up as an ellipsoid and not as a
    // coordinate system.
    const QJsonObject clarke = QJsonDocument::fromJson(RunShell("projinfo -q -k ellipsoid -o PROJJSON EPSG:7055")).object();
    const QJsonObject krassowsky = QJsonDocument::fromJson(RunShell("projinfo -q -k ellipsoid -o PROJJSON EPSG:7024")).object();
    const QJsonObject parisJson = ProjJson("EPSG:4807")["datum"].toObject()["prime_meridian"].toObject();
    // This ellipsoid is defined in feet, so its axes come as objects with a value and a unit. The
    // Krassowsky axis below is in metres and comes as a plain number.
    const double clarkeA = clarke["semi_major_axis"].toObject()["value"].toDouble();
    const double clarkeB = clarke["semi_minor_axis"].toObject()["value"].toDouble();
    // The checks after the restart use literal numbers, so a PROJ database with other values has
    // to stop the test here.
    ASSERT_EQ(clarkeA, 20926202.0);
    ASSERT_EQ(clarke["semi_major_axis"].toObject()["unit"].toObject()["name"].toString(), "foot");
    // The record is defined by its two axes, while the editor takes the inverse flattening, a / (a
    // - b). Here a - b is 71307 feet, and 20926202 / 71307 gives about 293.4663.
    const double clarkeRf = clarkeA / (clarkeA - clarkeB);
    const double krassA = krassowsky["semi_major_axis"].toDouble();
    const double krassRf = krassowsky["inverse_flattening"].toDouble();
    ASSERT_EQ(krassA, 6378245.0);
    ASSERT_EQ(parisJson["longitude"].toObject()["unit"].toObject()["name"].toString(), "grad");
    const double parisLongitude = parisJson["longitude"].toObject()["value"].toDouble();
    ASSERT_EQ(parisLongitude, 2.5969213);

    struct Typed {
        QString name, a, rf;
        int unit;
    };
    // Seventeen digits keep the typed text equal to the double read from PROJ. The last value is
    // the unit code: 9002 for the foot, 9001 for the metre.
    for (const Typed& t : {Typed{"Clarke 1880 (international foot)", QString::number(clarkeA, 'g', 17),
                                 QString::number(clarkeRf, 'g', 17), 9002},
                           Typed{"Krassowsky 1940 (EPSG)", QString::number(krassA, 'g', 17),
                                 QString::number(krassRf, 'g', 17), 9001}}) {
        CManagerSpheroids manager(Kor());
        ASSERT_EQ(RunDialog(manager,
                            [&](QDialog& d) {
                                // The nested scripts may capture by reference, because RunDialog
                                // returns only after the manager has closed, while t and the other
                                // locals are still alive.
                                WhenDialog("2005", [&](QDialog& e) {
                                    Type(e, 2009, t.name);
                                    Type(e, 2029, t.a);
                                    Type(e, 2030, t.rf);
                                    // Choose takes a row, so the unit code is first turned into
                                    // its index. The unit is picked after the numbers, and the
                                    // later check for 20926202 in unit 9002 relies on the numbers
                                    // staying as typed.
                                    Choose(e, 7024, fnc_UOM::GetUomIndex(t.unit));
                                    Click(e, 1);
                                });
                                Click(d, 2041);
                                // The answer is armed before the click that raises the question,
                                // since the message box runs its own loop inside that click.
                                AnswerBox(QMessageBox::Yes);
                                Click(d, 7004);
                                Click(d, 1);
                            }),
                  1);
    }
    {
        CManagerPrimeMeridian manager(Kor());
        ASSERT_EQ(RunDialog(manager,
                            [&](QDialog& d) {
                                WhenDialog("7041", [&](QDialog& e) {
                                    Type(e, 2009, "Paris (grads)");
                                    Type(e, 7023, QString::number(parisLongitude, 'g', 17));
                                    // The longitude is typed in grads, as PROJ gives it, with unit
                                    // 9105 to match.
                                    Choose(e, 7024, fnc_UOM::GetUomIndex(9105));
                                    Click(e, 1);
                                });
                                Click(d, 7017);
                                AnswerBox(QMessageBox::Yes);
                                Click(d, 7015);
                                Click(d, 1);
                            }),
                  1);
    }
    // Written at the exit and read again by the next start.
    Start();
    // Start has already closed the old program and loaded its file. This further exit and start
    // put the records through one more load before they are compared.
    Exit();
    Start();
    CGeoObjectList<CSpheroid> spheroids;
    CGeoObjectList<CPrimeMeridian> meridians;
    ASSERT_TRUE(C().GetSpheroids(&spheroids));
    ASSERT_TRUE(C().GetPrimeMeridians(&meridians));
    // These pointers lead into the two lists above, which therefore have to stay in scope for as
    // long as the pointers are used. A name that is not found leaves its pointer null and stops
    // the test below.
    CSpheroid* storedClarke = nullptr;
    CSpheroid* storedKrass = nullptr;
    CPrimeMeridian* storedParis = nullptr;
    for (long i = 0; i < spheroids.GetLength(); ++i) {
        if (spheroids.GetAt(i)->GetName() == "Clarke 1880 (international foot)")
            storedClarke = spheroids.GetAt(i);
        if (spheroids.GetAt(i)->GetName() == "Krassowsky 1940 (EPSG)")
            storedKrass = spheroids.GetAt(i);
    }
    for (long i = 0; i < meridians.GetLength(); ++i)
        if (meridians.GetAt(i)->GetName() == "Paris (grads)")
            storedParis = meridians.GetAt(i);
    ASSERT_TRUE(storedClarke && storedKrass && storedParis);
    // The tolerances are relative, one part in 10^9, so each allowed error follows the size of its
    // value: about 0.02 feet here.
    EXPECT_NEAR(storedClarke->GetSemiMajor(9002), 20926202.0, 20926202.0 * 1e-9);
    // The same axis in metres: 20926202 * 0.3048 = 6378306.3696.
    EXPECT_NEAR(storedClarke->GetSemiMajor(9001), 6378306.3696, 6378306.3696 * 1e-9);
    EXPECT_NEAR(storedClarke->GetInvFlattening(), 293.46630765562986, 293.47 * 1e-9);
    EXPECT_NEAR(storedKrass->GetSemiMajor(9001), 6378245.0, 6378245.0 * 1e-9);
    EXPECT_NEAR(storedKrass->GetInvFlattening(), 298.3, 298.3 * 1e-9);
    // The stored grads read as degrees: 2.5969213 * 0.9 = 2.33722917.
    EXPECT_NEAR(storedParis->GetLongitude(9102), 2.33722917, 2.33722917 * 1e-9);

    // "Изменить" and OK change nothing: the manager keeps "Сохранить в шаблон" disabled, and
    // writing the editors' results back leaves the file byte for byte as it was.
    const QString before = ScratchFolder() + "/before.xml";
    // QFile::copy does not overwrite an existing file, so each snapshot in this test has a name of
    // its own.
    ASSERT_TRUE(QFile::copy(WorkingFile(), before));
    for (CSpheroid* stored : {storedClarke, storedKrass}) {
        CManagerSpheroids manager(Kor());
        manager.SetCurrent(std::unique_ptr<CSpheroid>(stored->Clone()));
        // Starts as true so that a script that never reaches the button fails the check below.
        bool saveEnabled = true;
        ASSERT_EQ(RunDialog(manager,
                            [&](QDialog& d) {
                                WhenDialog("2005", [](QDialog& e) { Click(e, 1); });
                                Click(d, 2042);
                                // Read after the editor has closed and before the manager does,
                                // the only moment when the button shows the outcome of the edit.
                                saveEnabled = Enabled(d, 2045);
                                Click(d, 1);
                            }),
                  1);
        EXPECT_FALSE(saveEnabled);
        EXPECT_TRUE(manager.GetCurrent()->IsEqual(stored, 0));
        EXPECT_EQ(C().UpdateSpheroid(manager.GetCurrent()), 1);
    }
    // The program has to exit before the files are compared, because the catalogue is written on
    // exit.
    Exit();
    EXPECT_TRUE(SameFiles(before, WorkingFile()));

    // The meridian: its file holds degrees, so each load and write of a meridian in grads moves
    // the last digits (the unit table's grad factor is 0.8999999999999991 one way and 0.9 the
    // other). What the editor gives back is the stored value to the 15th decimal, and it writes
    // exactly what writing the stored record writes.
    Start();
    const QString beforeMeridian = ScratchFolder() + "/before_meridian.xml";
    ASSERT_TRUE(QFile::copy(WorkingFile(), beforeMeridian));
    // The clone outlives the list of the block below and the exit of the program, so it can still
    // be compared later.
    std::unique_ptr<CPrimeMeridian> stored;
    {
        CGeoObjectList<CPrimeMeridian> again;
        ASSERT_TRUE(C().GetPrimeMeridians(&again));
        for (long i = 0; i < again.GetLength(); ++i)
            if (again.GetAt(i)->GetName() == "Paris (grads)")
                stored.reset(again.GetAt(i)->Clone());
    }
    ASSERT_TRUE(stored);
    CManagerPrimeMeridian manager(Kor());
    manager.SetCurrent(std::unique_ptr<CPrimeMeridian>(stored->Clone()));
    bool saveEnabled = true;
    ASSERT_EQ(RunDialog(manager,
                        [&](QDialog& d) {
                            WhenDialog("7041", [](QDialog& e) { Click(e, 1); });
                            Click(d, 7021);
                            saveEnabled = Enabled(d, 7016);
                            Click(d, 1);
                        }),
              1);
    EXPECT_FALSE(saveEnabled);
    EXPECT_TRUE(manager.GetCurrent()->IsEqual(stored.get(), 0));
    EXPECT_NEAR(manager.GetCurrent()->GetLongitude(9105), stored->GetLongitude(9105), 1e-15);
    EXPECT_EQ(C().UpdatePrimeMeridian(manager.GetCurrent()), 1);
    Exit();
    const QString edited = ScratchFolder() + "/edited.xml";
    ASSERT_TRUE(QFile::copy(WorkingFile(), edited));
    // The target is removed first, since the copy would otherwise fail. With the snapshot back in
    // place, the second write starts from the same file as the first, and the two results differ
    // only by what the editor did.
    ASSERT_TRUE(QFile::remove(WorkingFile()));
    ASSERT_TRUE(QFile::copy(beforeMeridian, WorkingFile()));
    Start();
    std::unique_ptr<CPrimeMeridian> untouched;
    {
        CGeoObjectList<CPrimeMeridian> again;
        ASSERT_TRUE(C().GetPrimeMeridians(&again));
        for (long i = 0; i < again.GetLength(); ++i)
            if (again.GetAt(i)->GetName() == "Paris (grads)")
                untouched.reset(again.GetAt(i)->Clone());
    }
    ASSERT_TRUE(untouched);
    // Writes the record as loaded, without any editor, to give the reference for the edited file.
    EXPECT_EQ(C().UpdatePrimeMeridian(untouched.get()), 1);
    Exit();
    EXPECT_TRUE(SameFiles(edited, WorkingFile()));
}

// Datum "Pulkovo test" made in the datum manager and a geographic system on Krassowsky 1940
// with it, in degrees, made in the geographic editor.
class ProjectionsPeerChain : public ProjectionsDialogTest {
protected:
    // The base set-up comes first, because the managers and editors need its running program. The
    // datum has to be stored before the geographic editor, which picks it by name from the
    // manager's list.
    void SetUp() override
    {
        ProjectionsDialogTest::SetUp();
        if (!PeerToolsPresent())
            OV_PEER_MISSING() << "proj-bin or gdal-bin is not installed";
        // +towgs84=25,-141,-78.5,0,0.35,0.736,0 in the records' radians and scale factor.
        const QStringList pulkovo = {"25", "-141", "-78.5", "0", "1.6968478838833757e-06", "3.5682286929661845e-06", "1.0"};
        {
            CManagerDatums manager(Kor());
            ASSERT_EQ(RunDialog(manager,
                                [&](QDialog& d) {
                                    WhenDialog("2004", [&](QDialog& e) {
                                        Type(e, 2009, "Pulkovo test");
                                        Choose(e, 2011, 1);
                                        // The ids are not in numeric order: the second shift,
                                        // -141, goes to 2014 and the third, -78.5, to 2013. The
                                        // rotations follow in radians, 0.35 arc seconds being 0.35
                                        // * pi / 648000 = 1.6968e-06, and a scale correction of 0
                                        // is typed as the factor 1.0.
                                        const int ids[7] = {2012, 2014, 2013, 2015, 2016, 2017, 2019};
                                        for (int i = 0; i < 7; ++i)
                                            Type(e, ids[i], pulkovo[i]);
                                        Click(e, 1);
                                    });
                                    Click(d, 7018);
                                    AnswerBox(QMessageBox::Yes);
                                    Click(d, 7015);
                                    Click(d, 1);
                                }),
                      1);
            EXPECT_EQ(manager.GetCurrent()->GetMethod(), 1);
        }
        // A geographic system on Krassowsky 1940 in degrees.
        CEditGeographic geographic(Kor());
        ASSERT_EQ(RunDialog(geographic,
                            [&](QDialog& d) {
                                Type(d, 2009, "Pulkovo test geographic");
                                Choose(d, 2025, fnc_UOM::GetUomIndex(9102));
                                ChooseInManager(d, 2042, "7009", 7007, "Krassowsky 1940");
                                ChooseInManager(d, 2041, "7017", 7011, "Pulkovo test");
                                ChooseInManager(d, 2043, "7008", 7025, "Greenwich");
                                Click(d, 1);
                            }),
                  1);
        // The editor is local to this method, so the system is cloned to outlive it.
        pulkovoGeographic.reset(geographic.GetProjection()->Clone());
        ASSERT_EQ(pulkovoGeographic->GetUnit(), 9102);
        wgs84 = CatalogueSystem(C(), "WGS 84");
        ASSERT_TRUE(wgs84);
    }
    // Owned by the fixture and filled in SetUp. The tests clone them or lend out raw pointers.
    std::unique_ptr<CGeoProjection> pulkovoGeographic;
    std::unique_ptr<CGeoProjection> wgs84;
};

TEST_F(ProjectionsPeerChain, DatumsTransformAsCs2csDoes)
{
    // The test works on a copy because it replaces the datum further down.
    std::unique_ptr<CGeoProjection> krass(pulkovoGeographic->Clone());
    const auto points = PeerPoints(20, 60, 30, 70, 7);
    int ok = 0;
    auto ours = KernelTransform(&App(), krass.get(), wgs84.get(), points, &ok);
    EXPECT_EQ(ok, 1);
    auto peer = Cs2cs(ScratchFolder(), "+proj=longlat +ellps=krass +towgs84=25,-141,-78.5,0,0.35,0.736,0",
                      "+proj=longlat +datum=WGS84", points);
    // The differences are in degrees, and 1e-8 of a degree is about a millimetre on the ground.
    EXPECT_LT(LargestDifference(ours, peer), 1e-8);

    // "3 параметра" in the datum's editor: the shift alone.
    CEditDatum three(Kor());
    three.SetDatum(std::unique_ptr<CDatum>(krass->GetDatum()->Clone()));
    ASSERT_EQ(RunDialog(three,
                        [](QDialog& e) {
                            Choose(e, 2011, 0);
                            Click(e, 1);
                        }),
              1);
    // A clone is handed over because the editor keeps its own datum.
    krass->SetDatum(three.GetDatum()->Clone());
    ASSERT_EQ(krass->GetDatum()->GetMethod(), 0);
    ours = KernelTransform(&App(), krass.get(), wgs84.get(), points, &ok);
    EXPECT_EQ(ok, 1);
    // The peer gets only the three shifts, so agreement shows that the kernel leaves out the
    // rotations once the method is 0.
    peer = Cs2cs(ScratchFolder(), "+proj=longlat +ellps=krass +towgs84=25,-141,-78.5", "+proj=longlat +datum=WGS84",
                 points);
    EXPECT_LT(LargestDifference(ours, peer), 1e-8);

}

// Builds each grid in the projected editor, then checks its exported definition with projinfo and
// gdalsrsinfo and its coordinates with cs2cs.
TEST_F(ProjectionsPeerChain, ProjectedSystemsMatchProjinfoGdalsrsinfoAndCs2cs)
{
    int ok = 0;
    // Gauss-Krüger: Gauss-Krüger zone 7 on Krassowsky and "Pulkovo test", UTM 33 on WGS 84.
    struct Grid {
        const char* name;
        // Serves both as the row to choose in list 2011 and as the type expected from the finished
        // system.
        int kind;
        int zone;
        std::vector<std::pair<int, QString>> params;   // (edit id, text)
        const char* spheroid;
        const char* datum;
        // Borrowed from the fixture. It has the same datum as the grid, so the comparison measures
        // the projection and no datum shift.
        CGeoProjection* geographic;
        // In degrees. For UTM zone 33 it is 33 * 6 - 183 = 15, and for Gauss-Krüger zone 7 it is 7
        // * 6 - 3 = 39, whose false easting 7500000 carries the zone number in front of 500000.
        double centralMeridian;
        const char* peerFrom;
        const char* epsg;
        QStringList proj;
    };
    const Grid grids[] = {
        {"GK 7", 1, 0, {{2012, "39"}, {2013, "7500000"}, {2016, "1"}}, "Krassowsky 1940", "Pulkovo test",
         pulkovoGeographic.get(), 39, "+proj=longlat +ellps=krass", "EPSG:28407",
         {"+proj=tmerc", "+lon_0=39", "+k=1", "+x_0=7500000", "+ellps=krass"}},
        {"UTM 33", 0, 33, {}, "WGS 84", "WGS 84", wgs84.get(), 15, "+proj=longlat +datum=WGS84", "EPSG:32633",
         {"+proj=utm", "+zone=33"}},
    };
    for (const Grid& g : grids) {
        SCOPED_TRACE(g.name);
        CEditProjected editor(Kor());
        ASSERT_EQ(RunDialog(editor,
                            [&](QDialog& d) {
                                Type(d, 2009, g.name);
                                Choose(d, 2025, fnc_UOM::GetUomIndex(9001));
                                Choose(d, 2011, g.kind);
                                Type(d, 2022, QString::number(g.zone));
                                for (const auto& [id, text] : g.params)
                                    Type(d, id, text);
                                ChooseInManager(d, 2042, "7009", 7007, g.spheroid);
                                ChooseInManager(d, 2041, "7017", 7011, g.datum);
                                ChooseInManager(d, 2043, "7008", 7025, "Greenwich");
                                Click(d, 1);
                            }),
                  1);
        // The pointer belongs to the editor, so it is valid only until the end of this pass.
        CGeoProjection* grid = editor.GetProjection();
        EXPECT_EQ(grid->GetModelType(), 2);
        EXPECT_EQ(grid->GetType(), g.kind);

        OGRSpatialReference srs;
        ConvertGeoProjectionToOGR(grid, &srs);
        char* proj4 = nullptr;
        ASSERT_EQ(srs.exportToProj4(&proj4), OGRERR_NONE);
        // projinfo wraps long strings.
        const QString viaProjinfo =
            QString::fromUtf8(RunShell(QString("projinfo -q -o PROJ '") + proj4 + "'")).simplified() + " ";
        CPLFree(proj4);
        // The added space lets the last part match like the others and makes the match end at a
        // whole value: "+k=1 " is not found in "+k=1.5 ".
        for (const QString& part : g.proj)
            EXPECT_TRUE(viaProjinfo.contains(part + " ")) << part.toStdString() << " in " << viaProjinfo.toStdString();
        char* wkt = nullptr;
        ASSERT_EQ(srs.exportToWkt(&wkt), OGRERR_NONE);
        const QString wktFile = ScratchFolder() + "/grid.wkt";
        // The text goes through a file because WKT is full of quotes that a shell command line
        // would have to escape. QByteArray copies it, so the GDAL buffer can be freed afterwards.
        ASSERT_TRUE(WriteAll(wktFile, QByteArray(wkt)));
        CPLFree(wkt);
        EXPECT_TRUE(RunShell("gdalsrsinfo -V '" + wktFile + "' -o proj4", true).contains("Validate Succeeds"));

        // Three degrees to either side of the central meridian is the width of the zone, so the
        // points stay where the projection is meant to be used.
        const auto near = PeerPoints(g.centralMeridian - 3, g.centralMeridian + 3, 30, 70, 11);
        auto projected = KernelTransform(&App(), g.geographic, grid, near, &ok);
        EXPECT_EQ(ok, 1);
        // Line breaks in projinfo's output are folded into spaces, because the definition becomes
        // part of the cs2cs command line.
        const QString target = QString::fromUtf8(RunShell(QString("projinfo -q -o PROJ ") + g.epsg)).simplified();
        const auto peerGrid = Cs2cs(ScratchFolder(), g.peerFrom, target, near);
        // Both results are in metres here, so the limit is one millimetre.
        EXPECT_LT(LargestDifference(projected, peerGrid), 1e-3);
    }
}
