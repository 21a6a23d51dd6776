// The list managers of datums, spheroids and prime meridians over a small catalogue.

#include "ProjectionsDialogsSupport.h"

#include <QPlainTextEdit>

#include "RecordManagers.h"
#include "geo/GeoInfo.h"

namespace {

// Drives the list managers over a small catalogue that the fixture writes for each test. The
// helper fetches a clone of a catalogue record by name, or null, so a test can alter its copy
// without touching the list. That copy becomes the manager's current record, and whether it equals
// a catalogue row decides the selection and the enabled buttons. Boxes, menus and editors open
// inside a click that returns after they close, so their answers are queued before the click.
// Results are read from the controls while the dialog is open and from the catalogue afterwards.
template <class T>
std::unique_ptr<T> ManagersCatalogueRecord(IProjectionsClassifier& c, const std::string& name)
{
    CGeoObjectList<T> all;
    if constexpr (std::is_same_v<T, CDatum>)
        c.GetDatums(&all);
    else if constexpr (std::is_same_v<T, CSpheroid>)
        c.GetSpheroids(&all);
    else
        c.GetPrimeMeridians(&all);
    for (long i = 0; i < all.GetLength(); ++i)
        if (all.GetAt(i)->GetName() == name)
            return std::unique_ptr<T>(all.GetAt(i)->Clone());
    return nullptr;
}

QString ManagersCurrentText(QDialog& d, int id)
{
    // A missing control gives an empty text, so the comparison fails instead of the run crashing.
    auto* box = Control<QPlainTextEdit>(d, id);
    return box ? box->toPlainText() : QString();
}

}  // namespace

// Puts the managers' small catalogue in place of the base fixture's state. The base set-up comes
// first, then the template, and the start last, so that it already works with that template.
class RecordManagers : public ProjectionsDialogTest {
protected:
    void SetUp() override
    {
        ProjectionsDialogTest::SetUp();
        WriteTemplate(ManagersCatalogue());
        // One start and exit more, so that the user's catalogue file exists to compare with.
        Start();
    }
};

// Opens the datum manager on three kinds of current record and compares the selected row with the
// state of the add, save and delete buttons.
TEST_F(RecordManagers, ButtonsFollowTheCurrentRecord)
{
    struct Case {
        const char* what;
        // A factory, because the catalogue it copies from can be reached once the fixture is set
        // up.
        std::function<std::unique_ptr<CDatum>(IProjectionsClassifier&)> record;
        int selected;
        bool add, save, remove;
    };
    // An unchanged copy matches row 0 and can be deleted. A changed copy matches no row but may
    // still be saved over its source. A record built from the default datum can merely be added,
    // even under the same name "Free", so the name does not decide.
    const Case cases[] = {
        {"a catalogue record", [](IProjectionsClassifier& c) { return ManagersCatalogueRecord<CDatum>(c, "Free"); }, 0,
         false, false, true},
        {"a catalogue record changed",
         [](IProjectionsClassifier& c) {
             auto d = ManagersCatalogueRecord<CDatum>(c, "Free");
             d->SetParam(0, 1.5);
             return d;
         },
         -1, true, true, false},
        {"a new record",
         [](IProjectionsClassifier& c) {
             auto d = ManagersCatalogueRecord<CDatum>(c, "Free");
             // The temporary CGeoInfo lives to the end of this statement, long enough for the
             // clone to be taken from it.
             std::unique_ptr<CDatum> fresh(CGeoInfo(nullptr).GetGeoProjection()->GetDatum()->Clone());
             fresh->SetName("Free");
             fresh->SetMethod(1);
             // One is added to each parameter so that the record equals no row; an equal one would
             // be selected.
             for (int i = 0; i < 7; ++i)
                 fresh->SetParam(i, d->GetParam(i) + 1);
             return fresh;
         },
         -1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CManagerDatums manager(Kor());
        manager.SetCurrent(c.record(C()));
        int selected = -2;
        bool add = false, save = false, remove = false;
        QStringList rows;
        ASSERT_EQ(RunDialog(manager,
                            [&](QDialog& d) {
                                rows = Rows(d, 7011);
                                selected = SelectedRow(d, 7011);
                                add = Enabled(d, 7015);
                                save = Enabled(d, 7016);
                                remove = Enabled(d, 7019);
                                Click(d, 1);
                            }),
                  1);
        // The rows come in catalogue order, not sorted by name; the row numbers used in the other
        // datum tests rest on this.
        EXPECT_EQ(rows, (QStringList{"Free", "Busy", "Twin", "Unused"}));
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(add, c.add);
        EXPECT_EQ(save, c.save);
        EXPECT_EQ(remove, c.remove);
    }

    // Cancel gives 2 and the default record.
    CManagerDatums cancelled(Kor());
    // "Busy" has method 0 in the catalogue, so method 2 after cancelling shows the default and not
    // the record passed in.
    cancelled.SetCurrent(ManagersCatalogueRecord<CDatum>(C(), "Busy"));
    EXPECT_EQ(RunDialog(cancelled, [](QDialog& d) { Click(d, 2); }), 2);
    EXPECT_EQ(cancelled.GetCurrent()->GetName(), "");
    EXPECT_EQ(cancelled.GetCurrent()->GetMethod(), 2);
}

// Compares the description text of records in unusual units or with an unknown method, each passed
// in as the current record.
TEST_F(RecordManagers, DescriptionsOfTheCurrentRecord)
{
    CManagerDatums datums(Kor());
    auto busy = ManagersCatalogueRecord<CDatum>(C(), "Busy");
    // No type has this method: its line stays empty and all seven parameters are printed, while
    // method 0 prints three. The change also keeps the record from matching its row.
    busy->SetMethod(5);
    datums.SetCurrent(std::move(busy));
    QString odd, three;
    ASSERT_EQ(RunDialog(datums,
                        [&](QDialog& d) {
                            odd = ManagersCurrentText(d, 7013);
                            // Selecting a row replaces the current record by the catalogue's own,
                            // so OK returns method 0 and the 5 set above is gone.
                            SelectRow(d, 7011, 1);
                            three = ManagersCurrentText(d, 7013);
                            Click(d, 1);
                        }),
              1);
    EXPECT_EQ(odd, "Имя: Busy\nТип: \nПараметры:\n(1) 5.000000000000000\n(2) 6.000000000000000\n"
                   "(3) 7.000000000000000\n(4) 0.000000000000000\n(5) 0.000000000000000\n(6) 0.000000000000000\n"
                   "(7) 0.000000000000000\n\n");
    EXPECT_EQ(three, "Имя: Busy\nТип: 3 параметра\nПараметры:\n(1) 5.000000000000000\n(2) 6.000000000000000\n"
                     "(3) 7.000000000000000\n\n");
    EXPECT_EQ(datums.GetCurrent()->GetMethod(), 0);

    // Spheroids and meridians describe in metres and degrees, naming their own unit.
    CManagerSpheroids spheroids(Kor());
    auto feet = ManagersCatalogueRecord<CSpheroid>(C(), "S");
    // Renamed and changed, so that it matches no catalogue row and the text describes this record.
    feet->SetName("Clarke");
    feet->SetUnit(9002);
    feet->SetSemiMajor(20926202);
    feet->SetInvFlattening(293.5);
    spheroids.SetCurrent(std::move(feet));
    QString spheroidText;
    ASSERT_EQ(RunDialog(spheroids,
                        [&](QDialog& d) {
                            spheroidText = ManagersCurrentText(d, 7008);
                            Click(d, 2);
                        }),
              2);
    const QStringList spheroidLines = spheroidText.split('\n');
    // Four line breaks split into five pieces; the last is not compared.
    ASSERT_EQ(spheroidLines.size(), 5) << spheroidText.toStdString();
    EXPECT_EQ(spheroidLines[0], "Имя: Clarke");
    EXPECT_TRUE(spheroidLines[1].startsWith("A: 6378306.3")) << spheroidText.toStdString();
    // Skips the three characters of "A: " and compares as a number: 20926202 ft times 0.3048 is
    // 6378306.3696 m, though the unit line still names the foot.
    EXPECT_NEAR(spheroidLines[1].mid(3).toDouble(), 6378306.3696, 1e-6);
    EXPECT_EQ(spheroidLines[2], "RF: 293.500000000000000");
    EXPECT_EQ(spheroidLines[3], "(foot)");

    CManagerPrimeMeridian meridians(Kor());
    auto paris = ManagersCatalogueRecord<CPrimeMeridian>(C(), "Paris");
    // Another name: an equal catalogue record would be selected and become the current one.
    paris->SetName("Paris (grads)");
    paris->SetUnit(9105);
    paris->SetLongitude(2.5969213);
    meridians.SetCurrent(std::move(paris));
    QString meridianText;
    ASSERT_EQ(RunDialog(meridians,
                        [&](QDialog& d) {
                            meridianText = ManagersCurrentText(d, 7018);
                            Click(d, 2);
                        }),
              2);
    const QStringList meridianLines = meridianText.split('\n');
    ASSERT_EQ(meridianLines.size(), 4) << meridianText.toStdString();
    EXPECT_EQ(meridianLines[0], "Имя: Paris (grads)");
    EXPECT_TRUE(meridianLines[1].startsWith("Greenwich Longitude: 2.3372291")) << meridianText.toStdString();
    // The label "Greenwich Longitude: " is 21 characters long. One grad is 0.9 degrees, so
    // 2.5969213 grads give 2.33722917.
    EXPECT_NEAR(meridianLines[1].mid(21).toDouble(), 2.33722917, 1e-12);
    EXPECT_EQ(meridianLines[2], "(grad)");
}

// Confirms the deletion of a datum that projections refer to, then checks the error text, the
// unchanged list and the unchanged file.
TEST_F(RecordManagers, DeletingAUsedDatumNamesTenUsersAndChangesNothing)
{
    CManagerDatums manager(Kor());
    manager.SetCurrent(ManagersCatalogueRecord<CDatum>(C(), "Busy"));
    std::shared_ptr<BoxSeen> question, error;
    QStringList rows;
    ASSERT_EQ(RunDialog(manager,
                        [&](QDialog& d) {
                            // The question and the error both come up within the one click on
                            // 7019, so both answers have to be waiting before it.
                            question = AnswerBox(QMessageBox::Yes);
                            error = std::make_shared<BoxSeen>();
                            // The predicate looks at the icon, so the question box that comes
                            // first is passed over and the critical one is taken.
                            WhenModal(
                                [](QWidget* w) {
                                    auto* box = qobject_cast<QMessageBox*>(w);
                                    return box && box->icon() == QMessageBox::Critical;
                                },
                                [seen = error](QWidget* w) {
                                    // The record is shared with the waiting step, which holds its
                                    // own reference to it.
                                    seen->shown = true;
                                    seen->text = static_cast<QMessageBox*>(w)->text();
                                    static_cast<QMessageBox*>(w)->accept();
                                });
                            Click(d, 7019);
                            rows = Rows(d, 7011);
                            Click(d, 1);
                        }),
              1);
    ASSERT_TRUE(question->shown);
    EXPECT_EQ(question->title, "Удаление датума");
    EXPECT_EQ(question->text, "Из шаблона будет удален датум 'Busy'!\nПродолжить?");
    ASSERT_TRUE(error->shown);
    QString expected = "Ошибка удаления датума 'Busy'!\n\nОбнаружены проекции, ссылающиея  на данный датум:\n";
    // Ten users are listed by name, "Busy 1" to "Busy 10", and the dots stand for the rest.
    for (int i = 1; i <= 10; ++i)
        expected += "Busy " + QString::number(i) + "\n";
    expected += "...\n";
    EXPECT_EQ(error->text, expected);
    EXPECT_EQ(rows, (QStringList{"Free", "Busy", "Twin", "Unused"}));
    EXPECT_EQ(manager.GetCurrent()->GetName(), "Busy");

    // The copy is taken before the exit, so a catalogue written on leaving would differ from it if
    // the refused deletion had changed anything.
    const QString before = ScratchFolder() + "/before.xml";
    ASSERT_TRUE(QFile::copy(WorkingFile(), before));
    Exit();
    EXPECT_TRUE(SameFiles(before, WorkingFile()));
}

// Takes one meridian through adding, editing, saving and deleting in a single run of the dialog;
// each step builds on the row and current record left by the one before.
TEST_F(RecordManagers, AddSaveAndDeleteReachTheCatalogue)
{
    CManagerPrimeMeridian manager(Kor());
    std::shared_ptr<BoxSeen> add, save, remove;
    QStringList afterAdd, afterDelete;
    int selectedAfterAdd = -2, selectedAfterDelete = -2;
    bool onlyDeleteAfterAdd = false;
    bool saveBeforeSelection = false;
    const int result = RunDialog(manager, [&](QDialog& d) {
        // "Новый" in the editor, then add.
        WhenDialog("7041", [](QDialog& e) {
            Type(e, 2009, "Ferro");
            Type(e, 7023, "-17.6666666666667");
            Click(e, 1);
        });
        // Returns once the editor has closed, so the new record is already the current one when
        // add is clicked.
        Click(d, 7017);
        add = AnswerBox(QMessageBox::Yes);
        Click(d, 7015);
        afterAdd = Rows(d, 7025);
        selectedAfterAdd = SelectedRow(d, 7025);
        // Once added, the record equals a catalogue row, which leaves deletion as the one possible
        // action.
        onlyDeleteAfterAdd = !Enabled(d, 7015) && !Enabled(d, 7016) && Enabled(d, 7019);

        // "Изменить" the added record: a catalogue record changed may be saved over it.
        WhenDialog("7041", [](QDialog& e) {
            Type(e, 7023, "-17.66");
            Click(e, 1);
        });
        Click(d, 7021);
        // Read before the save, since saving makes the record equal to its row again.
        saveBeforeSelection = Enabled(d, 7016);
        save = AnswerBox(QMessageBox::Yes);
        Click(d, 7016);

        // Delete the last row: the new last is selected.
        SelectRow(d, 7025, 2);
        remove = AnswerBox(QMessageBox::Yes);
        Click(d, 7019);
        afterDelete = Rows(d, 7025);
        selectedAfterDelete = SelectedRow(d, 7025);
        Click(d, 1);
    });
    EXPECT_EQ(result, 1);
    // The box texts below mean something once each box has really been shown.
    ASSERT_TRUE(add->shown && save->shown && remove->shown);
    EXPECT_EQ(add->text, "В шаблон будет добавлен главный меридиан 'Ferro'!\nПродолжить?");
    EXPECT_EQ(afterAdd, (QStringList{"Greenwich", "Paris", "Ferro"}));
    EXPECT_EQ(selectedAfterAdd, 2);
    EXPECT_TRUE(onlyDeleteAfterAdd);
    EXPECT_TRUE(saveBeforeSelection);
    EXPECT_EQ(save->title, "Пересохранение существующего главного меридиана");
    EXPECT_TRUE(save->text.contains("'Ferro'\n")) << save->text.toStdString();
    EXPECT_EQ(afterDelete, (QStringList{"Greenwich", "Paris"}));
    EXPECT_EQ(selectedAfterDelete, 1);
    EXPECT_EQ(manager.GetCurrent()->GetName(), "Paris");
    EXPECT_EQ(ManagersCatalogueRecord<CPrimeMeridian>(C(), "Ferro"), nullptr);
}

// Saves a changed record while no row is selected. The question then has an empty name for the old
// record, yet the save still reaches the right one, and its row is selected afterwards.
TEST_F(RecordManagers, SaveBeforeAnySelectionNamesAnEmptyRecord)
{
    CManagerSpheroids manager(Kor());
    auto changed = ManagersCatalogueRecord<CSpheroid>(C(), "S");
    // Makes the copy differ from its row, so the manager opens with nothing selected.
    changed->SetInvFlattening(300);
    manager.SetCurrent(std::move(changed));
    std::shared_ptr<BoxSeen> save;
    int selected = -2;
    ASSERT_EQ(RunDialog(manager,
                        [&](QDialog& d) {
                            save = AnswerBox(QMessageBox::Yes);
                            // The spheroid manager's save button is 2045; in the datum and
                            // meridian managers it is 7016.
                            Click(d, 2045);
                            selected = SelectedRow(d, 7007);
                            Click(d, 1);
                        }),
              1);
    ASSERT_TRUE(save->shown);
    EXPECT_EQ(save->text, "Внимание!!!\nСуществующий сфероид в шаблоне ''\nбудет перезаписан сфероидом 'S'\nПродолжить?");
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(ManagersCatalogueRecord<CSpheroid>(C(), "S")->GetInvFlattening(), 300.0);
}

// Opens the menu of similar datums, once with matches and once without, and checks that the ids
// taken for its entries are released.
TEST_F(RecordManagers, SimilarListsWhatTheEqualityFindsAndGivesItsIdsBack)
{
    struct Case {
        const char* what;
        double shift;   // added to every parameter of "Free"
        int choose;     // menu row to choose, -1 none
    };
    const Case cases[] = {
        {"parameters equal under other names and methods", 0.0, 1},
        {"nothing similar", 99.0, -1},
    };
    // Notes which id is handed out next and returns it at once; an id kept by a menu would make
    // the same request at the end give another.
    const unsigned int firstFree = App().GetID(nullptr, 0);
    App().ReleaseID(firstFree, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CManagerDatums manager(Kor());
        std::unique_ptr<CDatum> current = ManagersCatalogueRecord<CDatum>(C(), "Free");
        for (int i = 0; i < 7; ++i)
            current->SetParam(i, current->GetParam(i) + c.shift);
        // Worked out before the record is moved into the manager, as the local pointer is empty
        // after that. The flag 1 compares less strictly than the 0 used for whole records: "Twin"
        // counts as equal to "Free".
        QStringList expected;
        {
            CGeoObjectList<CDatum> all;
            C().GetDatums(&all);
            for (long i = 0; i < all.GetLength(); ++i)
                if (current->IsEqual(all.GetAt(i), 1))
                    expected << QString::fromStdString(all.GetAt(i)->GetName());
        }
        manager.SetCurrent(std::move(current));
        QStringList items;
        bool firstEnabled = true;
        int selected = -2;
        ASSERT_EQ(RunDialog(manager,
                            [&](QDialog& d) {
                                WhenMenu([&](QMenu& menu) {
                                    for (QAction* a : menu.actions())
                                        items << a->text();
                                    firstEnabled = !menu.actions().isEmpty() && menu.actions().front()->isEnabled();
                                    // An index outside the menu, such as -1, closes it without a
                                    // choice, and the current record stays as it was.
                                    if (c.choose >= 0 && c.choose < menu.actions().size()) {
                                        menu.setActiveAction(menu.actions()[c.choose]);
                                        QTest::keyClick(&menu, Qt::Key_Return);
                                    } else {
                                        menu.close();
                                    }
                                });
                                Click(d, 7020);
                                selected = SelectedRow(d, 7011);
                                Click(d, 1);
                            }),
                  1);
        if (c.choose >= 0) {
            EXPECT_EQ(items, (QStringList{"Free", "Twin"}));
            EXPECT_EQ(items, expected);
            EXPECT_TRUE(firstEnabled);
            // Menu entry 1 is "Twin", but its list row is 2, because "Busy" stands between the two
            // in the catalogue.
            EXPECT_EQ(selected, 2);
            EXPECT_EQ(manager.GetCurrent()->GetName(), "Twin");
        } else {
            EXPECT_TRUE(expected.isEmpty());
            // With nothing to offer, the menu holds a single disabled entry saying so.
            EXPECT_EQ(items, (QStringList{"<не найдены>"}));
            EXPECT_FALSE(firstEnabled);
            EXPECT_EQ(selected, -1);
        }
    }
    // Every id the menus took went back.
    EXPECT_EQ(App().GetID(nullptr, 0), firstFree);
}
