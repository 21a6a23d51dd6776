// The coordinate-system editors: defaults, the kind list, the zone field and the choices made
// in the category manager and the list managers.

#include "ProjectionsDialogsSupport.h"

#include "SystemEditors.h"
#include "geo/GeoInfo.h"
#include "geo/UnitsOfMeasure.h"


using SystemEditors = ProjectionsDialogTest;

// Runs the coordinate-system editors as real dialogs and checks both what their controls show and
// what GetProjection() holds afterwards. RunDialog opens an editor and hands it to a lambda, which
// finds controls by number, reads them while the dialog is up and ends it with button 1 or 2; that
// number comes back as the result. A system enters an editor as a clone passed to SetProjection,
// so the caller's object can be compared later. Answers to nested dialogs and message boxes have
// to be set up before the click or key that opens them.
TEST_F(SystemEditors, NewSystemsReturnTheirModelTypeWithoutAUnit)
{
    struct Case {
        const char* what;
        std::function<std::unique_ptr<CEditCoordinateSystem>(CKOR*)> make;
        int modelType;
        const char* objectName;
    };
    const Case cases[] = {
        {"geographic", [](CKOR* k) { return std::make_unique<CEditGeographic>(k); }, 1, "7005"},
        {"projected", [](CKOR* k) { return std::make_unique<CEditProjected>(k); }, 2, "7007"},
        {"geocentric", [](CKOR* k) { return std::make_unique<CEditGeocentric>(k); }, 3, "7006"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CEditCoordinateSystem> editor = c.make(Kor());
        EXPECT_EQ(editor->objectName(), c.objectName);
        QStringList texts;
        // Qt gives -1 for a combo box with no selection, so -2 can only mean that the lambda never
        // stored a row.
        int unitRow = -2;
        ASSERT_EQ(RunDialog(*editor,
                            [&](QDialog& d) {
                                for (int id : {7009, 2009, 7011, 7007, 7008})
                                    texts << TextOf(d, id);
                                unitRow = Control<QComboBox>(d, 2025)->currentIndex();
                                Click(d, 1);
                            }),
                  1);
        EXPECT_EQ(texts, (QStringList{"", "", "", "", ""}));
        // The unit table has a row for "no unit" (10000), so that row is the one selected.
        EXPECT_EQ(unitRow, fnc_UOM::GetUomIndex(10000));
        EXPECT_EQ(editor->GetProjection()->GetModelType(), c.modelType);
        EXPECT_EQ(editor->GetProjection()->GetUnit(), 10000);
    }
}

TEST_F(SystemEditors, ProjectedListsEveryKindByTheKernelsNamesAndKeepsParametersOnAKindChange)
{
    CEditProjected editor(Kor());
    // SetProjection takes ownership, so the test fills in a clone of the editor's own system and
    // moves it in before the dialog opens.
    std::unique_ptr<CGeoProjection> system(editor.GetProjection()->Clone());
    system->SetType(1);
    system->SetParam(0, 39);
    system->SetParam(2, 7500000);
    system->SetParam(4, 1);
    editor.SetProjection(std::move(system));
    QStringList kinds;
    int selected = -1;
    QString label;
    ASSERT_EQ(RunDialog(editor,
                        [&](QDialog& d) {
                            auto* box = Control<QComboBox>(d, 2011);
                            for (int i = 0; i < box->count(); ++i)
                                kinds << box->itemText(i);
                            selected = box->currentIndex();
                            // Row numbers double as kind numbers: type 1 shows up as row 1, and
                            // choosing row 36 leaves GetType() at 36.
                            Choose(d, 2011, 36);
                            Click(d, 1);
                        }),
              1);
    // This has to stop the test on failure, because rows 23, 86 and 90 are indexed below and 90 is
    // the last valid index of 91.
    ASSERT_EQ(kinds.size(), 91);
    for (const QString& k : kinds)
        EXPECT_FALSE(k.isEmpty());
    EXPECT_EQ(selected, 1);
    EXPECT_NE(kinds[23], "Orvanta");
    // Two rows carry the same name, so a kind can't be found again from its text; the row index
    // has to identify it.
    EXPECT_EQ(kinds[86], kinds[90]);
    // The program's own table is active here, and still not asked.
    CGeoInfo names(&App());
    char buffer[256];
    names.GetTransMethodName(23, buffer);
    EXPECT_STRNE(buffer, "Orvanta");
    EXPECT_EQ(QString::fromUtf8(buffer), kinds[23]);

    EXPECT_EQ(editor.GetProjection()->GetType(), 36);
    EXPECT_EQ(editor.GetProjection()->GetParam(0), 39.0);
    EXPECT_EQ(editor.GetProjection()->GetParam(2), 7500000.0);
    EXPECT_EQ(editor.GetProjection()->GetParam(4), 1.0);
}

TEST_F(SystemEditors, ZoneTakesDigitsAndAnEmptyFieldKeepsTheZone)
{
    CEditProjected editor(Kor());
    std::unique_ptr<CGeoProjection> system(editor.GetProjection()->Clone());
    system->SetZone(33);
    editor.SetProjection(std::move(system));
    QString shown;
    // The box appears while the lambda is still running, so its record is shared and can be read
    // after the dialog has closed.
    std::shared_ptr<BoxSeen> cleared;
    std::shared_ptr<BoxSeen> onOk;
    int zoneAfterClear = -1;
    bool openAfterOk = false;
    const int result = RunDialog(editor, [&](QDialog& d) {
        shown = TextOf(d, 2022);
        auto* zone = Control<QLineEdit>(d, 2022);
        cleared = AnswerBox(QMessageBox::Ok);
        zone->selectAll();
        QTest::keyClick(zone, Qt::Key_Delete);
        // Read before any further typing: the field is empty now, yet the system still has to hold
        // 33.
        zoneAfterClear = editor.GetProjection()->GetZone();
        // Letters do not get in.
        QTest::keyClicks(zone, "x");
        onOk = AnswerBox(QMessageBox::Ok);
        Click(d, 1);
        openAfterOk = d.isVisible();
        // The field is empty at this point, so the keys 3, a, 4 leave "34" once the letter is
        // dropped, and the second OK closes the dialog with zone 34.
        QTest::keyClicks(zone, "3a4");
        Click(d, 1);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shown, "33");
    ASSERT_TRUE(cleared->shown);
    EXPECT_FALSE(cleared->text.isEmpty());
    EXPECT_EQ(zoneAfterClear, 33);
    EXPECT_TRUE(onOk->shown);
    EXPECT_TRUE(openAfterOk);
    EXPECT_EQ(editor.GetProjection()->GetZone(), 34);
}

TEST_F(SystemEditors, ChoicesGoIntoTheWorkingCopyOnly)
{
    std::unique_ptr<CGeoProjection> opener = CatalogueSystem(C(), "WGS 84");
    ASSERT_TRUE(opener);
    std::unique_ptr<CGeoProjection> before(opener->Clone());

    // A datum chosen in the list manager, then Cancel: the opener's system is as it was.
    {
        CEditGeographic editor(Kor());
        editor.SetProjection(std::unique_ptr<CGeoProjection>(opener->Clone()));
        QString shownDatum;
        const int result = RunDialog(editor, [&](QDialog& d) {
            // Set up before the click on 2041, since the list manager opens inside that click and
            // the lambda only continues once it has closed.
            WhenDialog("7017", [](QDialog& m) {
                SelectRow(m, 7011, FindRow(m, 7011, "Pulkovo 1942"));
                Click(m, 1);
            });
            Click(d, 2041);
            shownDatum = TextOf(d, 7007);
            Click(d, 2);
        });
        EXPECT_EQ(result, 2);
        EXPECT_EQ(shownDatum, "Pulkovo 1942");
        // After Cancel the editor holds a geographic system with an empty name, so neither the
        // clone it was given nor the datum picked above can be taken for a result.
        EXPECT_EQ(editor.GetProjection()->GetModelType(), 1);
        EXPECT_EQ(editor.GetProjection()->GetName(), "");
        EXPECT_TRUE(opener->IsEqual(before.get(), 0));
    }

    // With OK the choices are the result; a category typed but never added is returned, and a
    // list manager closed with Cancel changes nothing.
    CEditGeographic editor(Kor());
    editor.SetProjection(std::unique_ptr<CGeoProjection>(opener->Clone()));
    QString category;
    QString spheroid;
    const int result = RunDialog(editor, [&](QDialog& d) {
        WhenDialog("7040", [](QDialog& m) {
            Type(m, 7015, "Новая категория");
            Click(m, 1);
        });
        Click(d, 7010);
        category = TextOf(d, 7009);
        // Control numbers belong to one dialog: 7007 is the list inside this manager but the datum
        // text in the editor, and "7009" names the manager while 7009 is the editor's category
        // field.
        WhenDialog("7009", [](QDialog& m) {
            SelectRow(m, 7007, FindRow(m, 7007, "Krassowsky 1940"));
            Click(m, 2);
        });
        Click(d, 2042);
        spheroid = TextOf(d, 7008);
        WhenDialog("7017", [](QDialog& m) {
            SelectRow(m, 7011, FindRow(m, 7011, "Pulkovo 1942"));
            Click(m, 1);
        });
        Click(d, 2041);
        Click(d, 1);
    });
    ASSERT_EQ(result, 1);
    EXPECT_EQ(category, "Новая категория");
    EXPECT_EQ(spheroid, "WGS 84");
    EXPECT_EQ(editor.GetProjection()->GetCategory(), "Новая категория");
    EXPECT_EQ(editor.GetProjection()->GetDatum()->GetName(), "Pulkovo 1942");
    // Picking the datum "Pulkovo 1942" leaves the spheroid alone, so the two are independent
    // choices in the result.
    EXPECT_EQ(editor.GetProjection()->GetSpheroid()->GetName(), "WGS 84");
    EXPECT_TRUE(opener->IsEqual(before.get(), 0));
    // The typed category lives in the returned system alone; the catalogue's own list must not
    // have gained it.
    std::vector<std::string> categories;
    C().GetCategories(&categories, 0);
    EXPECT_EQ(std::count(categories.begin(), categories.end(), "Новая категория"), 0);
}
