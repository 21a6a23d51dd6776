// The document information sheet in the program, against GDAL: the numbers survive OK bit for
// bit, a unit-only system rescales, a projected one reprojects each layer as gdalwarp does, and
// a refused exclusive lock leaves the document as it was with the locks balanced.
#include "DocInfoProgramSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cmath>
#include <cstdlib>

#include "DocumentInfoSheet.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "geo/GeoInfo.h"
#include "geo/GeoRecords.h"
#include "geo/ProjectionsClassifier.h"
#include "RequirePeers.h"

namespace {

// The order of the numbers is the order of the edit fields on the georeference page: 0 is the left
// edge, 2 the right edge and 4 the pixel width.
struct SixNumbers {
    double v[6];
    // Compares bytes and not values, so the last bit counts and 0.0 differs from -0.0. That is
    // what the tests mean by unchanged.
    bool operator==(const SixNumbers& o) const { return std::memcmp(v, o.v, sizeof(v)) == 0; }
};

SixNumbers NumbersOf(const CGeoInfo* g)
{
    return {{g->upperLeftX, g->upperLeftY, g->lowerRightX, g->lowerRightY, g->pixelWidth, g->pixelHeight}};
}

// Starts every test with the program open on one GeoTIFF in degrees. When SetUp skips or fails an
// assertion, googletest does not run the test body, so the tests can use program and document
// without checking them.
class DocInfoDegrees : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DocInfoHasTools())
            OV_PEER_MISSING() << "gdal-bin is missing";
        deg = env.File("deg.tif");
        // 0.01 degrees over 1200 pixels gives a pixel of about 8.33e-6 degrees, which has no exact
        // binary form, so a rounding on the way through the sheet would show.
        ASSERT_EQ(std::system(("gdal_create -of GTiff -outsize 1200 1200 -bands 1 -burn 9 -a_srs EPSG:4326 "
                               "-a_ullr 37.0 56.01 37.01 56.0 '" + deg + "' >/dev/null").c_str()), 0);
        program = std::make_unique<DocInfoProgram>(std::vector<std::string>{deg});
        ASSERT_TRUE(program->started);
        document = program->Document();
        ASSERT_NE(document, nullptr);
    }
    // The test reader gives a metre unit only; the layers and the document take the system GDAL
    // reports for the file, the catalogue's "WGS 84".
    void MakeGeographic()
    {
        IProjectionsClassifier* classifier = program->app->GetProjectionsClassifier();
        ASSERT_NE(classifier, nullptr);
        // The list holds the catalogue's projections while this function runs. The one found is
        // copied into the document and the layers and not kept as a pointer.
        CGeoObjectList<CGeoProjection> all;
        ASSERT_TRUE(classifier->GetProjections(&all, nullptr, 0, nullptr, nullptr, nullptr));
        CGeoProjection* wgs84 = nullptr;
        for (long i = 0; i < all.GetLength(); ++i)
            if (all.GetAt(i)->GetName() == "WGS 84")
                wgs84 = all.GetAt(i);
        ASSERT_NE(wgs84, nullptr);
        document->GetDocGeoInfo()->GetGeoProjection()->CopyFrom(wgs84);
        Ckor_Layers* layers = document->GetLayers();
        for (int i = 0; i < layers->GetNumberLayers(); ++i)
            layers->GetLayer(i)->GetGeoInfoA()->GetGeoProjection()->CopyFrom(wgs84);
    }
    CKOR* Kor() { return program->app->GetKor(); }

    // The environment is declared before the program, so it is destroyed after it. The document
    // belongs to the program and is valid only as long as that runs.
    DocInfoEnvironment env;
    std::string deg;
    std::unique_ptr<DocInfoProgram> program;
    CShellDoc* document = nullptr;
};

// Makes the document and its layers a system of a unit only.
void MakeUnitOnly(Ckor_MainApp* app, Ckor_Document* document, int unit)
{
    // Setting a unit on an otherwise untouched georeference gives model type 4, the unit-only kind
    // the callers need. An assertion that fails here leaves only this helper; the calling test
    // records the failure and goes on.
    CGeoInfo fresh(app);
    fresh.GetGeoProjection()->SetUnit(unit);
    ASSERT_EQ(fresh.GetGeoProjection()->GetModelType(), 4);
    document->GetDocGeoInfo()->GetGeoProjection()->CopyFrom(fresh.GetGeoProjection());
    Ckor_Layers* layers = document->GetLayers();
    for (int i = 0; i < layers->GetNumberLayers(); ++i)
        if (CGeoInfo* g = layers->GetLayer(i)->GetGeoInfoA())
            g->GetGeoProjection()->CopyFrom(fresh.GetGeoProjection());
}

}  // namespace

// The sheet run as the user runs it: the georeference page opened, OK pressed.
TEST_F(DocInfoDegrees, OkLeavesTheSixNumbersBitIdentical)
{
    const SixNumbers before = NumbersOf(document->GetDocGeoInfo());
    const QJsonArray transform = GdalInfo(deg)["geoTransform"].toArray();
    ASSERT_EQ(transform.size(), 6);
    bool shown = false;
    // Run does not return while the sheet is open, so the clicks are queued first and take place
    // inside the sheet's own event loop. If no sheet comes up, shown stays false and the check
    // below fails.
    QTimer::singleShot(0, [&shown] {
        QWidget* sheet = QApplication::activeModalWidget();
        if (!sheet)
            return;
        shown = true;
        sheet->findChild<QTabWidget*>()->setCurrentIndex(1);
        sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_TRUE(program->Run("DocumentInfo"));
    EXPECT_TRUE(shown);
    const SixNumbers after = NumbersOf(document->GetDocGeoInfo());
    EXPECT_TRUE(after == before);
    // gdalinfo prints eleven significant digits; GDAL's Python binding gives the double whole.
    EXPECT_NEAR(document->GetDocGeoInfo()->pixelWidth, transform[1].toDouble(), 1e-9 * transform[1].toDouble());
    const QByteArray exact = RunShell(QString::fromStdString(
        "/usr/bin/python3 -c \"from osgeo import gdal; print(repr(gdal.Open('" + deg + "').GetGeoTransform()[1]))\""));
    // The exact comparison is made only when the Python binding printed a number. repr writes
    // enough digits to read the same double back, so equality without a tolerance is right here.
    if (!exact.trimmed().isEmpty()) {
        EXPECT_EQ(document->GetDocGeoInfo()->pixelWidth, exact.trimmed().toDouble());
    }
    // The sheet holds a lock of kind 2 while it is open; after OK none may remain.
    EXPECT_EQ(document->IsLockDocument(2), 0);
}

TEST_F(DocInfoDegrees, EditedNumberRewritesItsPairInTheSameForm)
{
    docinfo::CDocumentInfoPropSheet sheet("Свойства документа", Kor());
    sheet.Tabs()->setCurrentIndex(1);
    docinfo::CDocGeoPage* page = sheet.GeoPage();
    const double width = document->GetDocGeoInfo()->pixelWidth;
    EXPECT_EQ(page->NumberEdit(4)->text().toStdString(), docinfo::NumberText(width));
    page->NumberEdit(0)->setText(QStringLiteral("37.5"));
    // QLineEdit sends textEdited only for typing and not for setText, so the signal is raised by
    // hand to make the page take the new text.
    emit page->NumberEdit(0)->textEdited(QStringLiteral("37.5"));
    EXPECT_EQ(page->WorkingCopy()->upperLeftX, 37.5);
    // Moving the left edge changes neither the pixel width nor the right edge: only the edited
    // value is rewritten, and the other fields keep what they showed.
    EXPECT_EQ(page->WorkingCopy()->pixelWidth, width);
    EXPECT_EQ(docinfo::ParseNumber(page->NumberEdit(2)->text().toStdString()), document->GetDocGeoInfo()->lowerRightX);
    EXPECT_TRUE(sheet.Buttons()->button(QDialogButtonBox::Apply)->isEnabled());
    // Nothing reaches the document before OK.
    EXPECT_NE(document->GetDocGeoInfo()->upperLeftX, 37.5);
}

TEST_F(DocInfoDegrees, UnitOnlyMetresToKilometresDividesEveryNumberByAThousand)
{
    Ckor_Layers* layers = document->GetLayers();
    ASSERT_GE(layers->AddLayer(deg.c_str(), 1, 0, -1), 1);
    // 9001 is the EPSG code of the metre, 9036 of the kilometre and 9102, used further down, of
    // the degree.
    MakeUnitOnly(program->app.get(), document, 9001);
    const SixNumbers docBefore = NumbersOf(document->GetDocGeoInfo());
    const SixNumbers layerBefore = NumbersOf(layers->GetLayer(1)->GetGeoInfoA());
    {
        // The braces end this sheet before the results are read and before the second sheet is
        // opened on the same document.
        docinfo::CDocumentInfoPropSheet sheet("Свойства документа", Kor());
        sheet.Tabs()->setCurrentIndex(1);
        sheet.GeoPage()->WorkingCopy()->GetGeoProjection()->SetUnit(9036);
        ASSERT_TRUE(sheet.ApplyPages());
    }
    const SixNumbers docAfter = NumbersOf(document->GetDocGeoInfo());
    const SixNumbers layerAfter = NumbersOf(layers->GetLayer(1)->GetGeoInfoA());
    for (int i = 0; i < 6; ++i) {
        // 4e-16 of the value is a little under two rounding steps of a double, which leaves room
        // for multiplying by 0.001 instead of dividing by 1000 and for nothing coarser.
        EXPECT_NEAR(docAfter.v[i], docBefore.v[i] / 1000, std::fabs(docBefore.v[i] / 1000) * 4e-16) << i;
        EXPECT_NEAR(layerAfter.v[i], layerBefore.v[i] / 1000, std::fabs(layerBefore.v[i] / 1000) * 4e-16) << i;
    }
    EXPECT_EQ(document->GetDocGeoInfo()->GetGeoProjection()->GetUnit(), 9036);
    EXPECT_EQ(layers->GetLayer(1)->GetGeoInfoA()->GetGeoProjection()->GetUnit(), 9036);

    // Metres (now kilometres) to degrees changes the system only.
    const SixNumbers kept = NumbersOf(document->GetDocGeoInfo());
    {
        docinfo::CDocumentInfoPropSheet sheet("Свойства документа", Kor());
        sheet.Tabs()->setCurrentIndex(1);
        sheet.GeoPage()->WorkingCopy()->GetGeoProjection()->SetUnit(9102);
        ASSERT_TRUE(sheet.ApplyPages());
    }
    // No constant factor leads from a length to an angle, so the six numbers have to stay the same
    // to the bit while the unit becomes 9102.
    EXPECT_TRUE(NumbersOf(document->GetDocGeoInfo()) == kept);
    EXPECT_EQ(document->GetDocGeoInfo()->GetGeoProjection()->GetUnit(), 9102);
}

TEST_F(DocInfoDegrees, ProjectedSystemReprojectsEachLayerAsGdalwarpDoes)
{
    if (std::system("command -v gdalwarp >/dev/null 2>&1") != 0)
        OV_PEER_MISSING() << "gdalwarp is missing";
    Ckor_Layers* layers = document->GetLayers();
    ASSERT_GE(layers->AddLayer(deg.c_str(), 1, 0, -1), 1);
    ASSERT_EQ(layers->GetNumberLayers(), 2);
    MakeGeographic();
    // Kept for the end of the test, where undo has to bring back exactly these numbers.
    const SixNumbers before[2] = {NumbersOf(layers->GetLayer(0)->GetGeoInfoA()),
                                  NumbersOf(layers->GetLayer(1)->GetGeoInfoA())};
    const std::string warped = env.File("w.tif");
    ASSERT_EQ(std::system(("gdalwarp -q -t_srs EPSG:32637 -r near '" + deg + "' '" + warped + "'").c_str()), 0);
    const QJsonArray t = GdalInfo(warped)["geoTransform"].toArray();
    ASSERT_EQ(t.size(), 6);
    const int itemsBefore = document->GetHistory()->GetItemsCount();
    // Names the system that the Change button then yields, so that nobody has to choose one by
    // hand. The variable holds for the whole process and is removed after use, so that later tests
    // do not inherit it.
    qputenv("OV_MANAGER_PROJECTIONS_PICK", "WGS 84 / UTM zone 37N");
    {
        docinfo::CDocumentInfoPropSheet sheet("Свойства документа", Kor());
        sheet.Tabs()->setCurrentIndex(1);
        sheet.GeoPage()->ChangeButton()->click();
        EXPECT_EQ(sheet.GeoPage()->WorkingCopy()->GetGeoProjection()->GetName(), "WGS 84 / UTM zone 37N");
        // Choosing another system has switched recalculation on; the test does not tick the box
        // itself. With it on, applying the pages reprojects the layers.
        EXPECT_TRUE(sheet.GeoPage()->Recalculate()->isChecked());
        ASSERT_TRUE(sheet.ApplyPages());
    }
    qunsetenv("OV_MANAGER_PROJECTIONS_PICK");
    const double pixel = t[1].toDouble();
    for (int i = 0; i < 2; ++i) {
        CGeoInfo* g = layers->GetLayer(i)->GetGeoInfoA();
        SCOPED_TRACE(i);
        EXPECT_EQ(g->GetGeoProjection()->GetModelType(), 2);
        EXPECT_NEAR(g->pixelWidth, pixel, pixel);
        // gdalwarp's corner is the pixel's corner; ours its centre.
        EXPECT_NEAR(g->upperLeftX - g->pixelWidth / 2, t[0].toDouble(), pixel);
        // Y grows upwards on the map, so the corner lies half a pixel above the centre, while in X
        // it lies half a pixel to the left.
        EXPECT_NEAR(g->upperLeftY + g->pixelHeight / 2, t[3].toDouble(), pixel);
    }
    // Each layer gets a history item of its own, so it takes two undo steps to bring both layers
    // back.
    ASSERT_EQ(document->GetHistory()->GetItemsCount(), itemsBefore + 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(document->GetHistory()->GetItem(itemsBefore + i)->GetDescription(), std::string("Геотрансформация"));
    ASSERT_EQ(document->GetHistory()->UndoItem(0), 1);
    ASSERT_EQ(document->GetHistory()->UndoItem(0), 1);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(NumbersOf(layers->GetLayer(i)->GetGeoInfoA()) == before[i]) << i;
}

TEST_F(DocInfoDegrees, RefusedExclusiveLockLeavesTheDocumentAndBalancesTheLocks)
{
    // The test plays a second holder of lock 2. The sheet can still open beside it, but the
    // exclusive lock it needs for writing is refused.
    ASSERT_TRUE(document->LockDocument(2, nullptr, -1, 0));
    const SixNumbers before = NumbersOf(document->GetDocGeoInfo());
    {
        docinfo::CDocumentInfoPropSheet sheet("Свойства документа", Kor());
        sheet.Tabs()->setCurrentIndex(1);
        sheet.GeoPage()->NumberEdit(0)->setText(QStringLiteral("12"));
        // Gives the sheet a change to write, so that applying really has to ask for the exclusive
        // lock.
        emit sheet.GeoPage()->NumberEdit(0)->textEdited(QStringLiteral("12"));
        EXPECT_FALSE(sheet.ApplyPages());
        EXPECT_TRUE(NumbersOf(document->GetDocGeoInfo()) == before);
        // After the refusal the sheet is back at the lock it had on opening, neither without one
        // nor with two.
        EXPECT_EQ(sheet.HeldLock(), 2);
    }
    // The sheet is gone and has released its own lock only: the test's lock is still there, and
    // one unlock brings the count to zero.
    EXPECT_NE(document->IsLockDocument(2), 0);
    document->UnlockDocument(2, nullptr, -1);
    EXPECT_EQ(document->IsLockDocument(2), 0);
    // A document locked exclusively elsewhere gives no sheet.
    ASSERT_TRUE(document->LockDocument(4, nullptr, -1, 0));
    EXPECT_THROW(docinfo::CDocumentInfoPropSheet("x", Kor()), std::runtime_error);
    // No timer waits here to close a sheet, so the call can return only because none is opened.
    // The command still counts as carried out.
    EXPECT_TRUE(program->Run("DocumentInfo"));
    document->UnlockDocument(4, nullptr, -1);
}

TEST_F(DocInfoDegrees, DescriptionPageNamesTheDocumentAndKeepsLongTexts)
{
    Ckor_Layers* layers = document->GetLayers();
    ASSERT_GT(layers->GetNumberLayers(), 0);
    // Makes layer 0 the edit layer. The list has the document as item 0, so this layer is item 1,
    // the one expected to be selected below.
    layers->SetLayerEdit(0, 1, 0);
    layers->GetLayer(0)->GetAttributes()->Remove("Description");
    Ckor_AttributeValue* description = layers->GetLayer(0)->GetAttributes()->Add("Description", 11, 4000, 0);
    ASSERT_NE(description, nullptr);
    // 700 letters of two bytes each in UTF-8 make 1400 bytes, well within the 4000 the attribute
    // is created with. Applying the page without an edit must not shorten the text.
    std::string longText;
    for (int i = 0; i < 700; ++i)
        longText += "я";
    description->SetString(longText.c_str(), 0);
    docinfo::CDocumentInfoPropSheet sheet("Свойства документа", Kor());
    docinfo::CDocDescriptionPage* page = sheet.DescriptionPage();
    // The edit layer is selected.
    EXPECT_EQ(page->ObjectList()->currentIndex(), 1);
    ASSERT_TRUE(sheet.ApplyPages());
    EXPECT_EQ(layers->GetLayer(0)->GetAttributes()->Item("Description")->GetString(), longText);
    // Renaming the document on item 0 sets its title.
    page->ObjectList()->setCurrentIndex(0);
    // Setting the index in code does not send activated, which a QComboBox sends only for a user's
    // choice, so it is raised by hand to make the page show the document's fields.
    emit page->ObjectList()->activated(0);
    static_cast<QLineEdit*>(page->TextControl(0))->setText(QStringLiteral("Новое имя"));
    ASSERT_TRUE(sheet.ApplyPages());
    EXPECT_EQ(document->GetTitle(), "Новое имя");
}
