// The projections manager in the program: ChooseProjection's program mode (what the caller's
// projection holds after each way of ending the dialog, and what the tree selects for each kind
// of caller), and the catalogue edits checked against the working file with xmllint and diff.

#include <QFileInfo>

#include "ProjectionsCommands.h"
#include "ProjectionsProgramSupport.h"
#include "controls/CommandImages.h"
#include "RequirePeers.h"

namespace {

const QString kDefinedRootText = QStringLiteral("Определённые проекции");
const QString kUtmNorth = QStringLiteral("UTM WGS 84, северное полушарие");
const QString kGeographic = QStringLiteral("Географические");

struct ManagerRun {
    ProjectionsEnvironment environment;
    ProjectionsProgram program;
};

QTreeWidget* TreeOf(QWidget* dialog)
{
    return ProjectionsControl<QTreeWidget>(dialog, 7001);
}

// The catalogue leaf under model folder `type` (1 to 3) and the category, expanded on the way.
QTreeWidgetItem* CatalogueLeaf(QWidget* dialog, int type, const QString& category, const QString& name)
{
    QTreeWidget* tree = TreeOf(dialog);
    QTreeWidgetItem* templates = tree->topLevelItem(0);
    templates->setExpanded(true);
    if (templates->childCount() < type)
        return nullptr;
    QTreeWidgetItem* model = templates->child(type - 1);
    model->setExpanded(true);
    QTreeWidgetItem* folder = ChildNamed(model, category);
    if (!folder)
        return nullptr;
    folder->setExpanded(true);
    return ChildNamed(folder, name);
}

void DoubleClick(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    QCoreApplication::processEvents();
    const QPoint at = tree->visualItemRect(item).center();
    // The view takes a double click only on the item that the first click pressed.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// A geographic system of the catalogue's category "Географические" on copies of WGS 84's
// parts, under another name: equal to no catalogue entry.
CGeoProjection* FreeGeographic(ProjectionsProgram& program, const char* name, const char* datumName = nullptr)
{
    std::unique_ptr<CGeoProjection> wgs(program.Catalogue("WGS 84"));
    auto* p = new CXMLGeoProjection;
    p->CopyFrom(wgs.get());
    p->SetName(name);
    if (datumName) {
        // A datum of its own, tied to no catalogue record.
        auto* d = new CXMLDatum;
        d->SetName(datumName);
        d->SetMethod(wgs->GetDatum()->GetMethod());
        for (int i = 0; i < 7; ++i)
            d->SetParam(i, wgs->GetDatum()->GetParam(i));
        p->SetDatum(d);
    }
    return p;
}

// ChooseProjection with `step` run on the shown manager.
int Choose(ProjectionsProgram& program, CGeoProjection* caller, int flag, std::function<void(QWidget*)> step)
{
    WhenShown("7004", [step](QWidget* d) {
        step(d);
        // Every step ends the dialog; one that did not fails here instead of hanging.
        if (d->isVisible()) {
            ADD_FAILURE() << "the manager is still open";
            QMetaObject::invokeMethod(d, "reject");
        }
    });
    return program.Classifier()->ChooseProjection(caller, flag, nullptr);
}

TEST(ManagerProgram, EndingsDecideWhatTheCallerGets)
{
    ManagerRun run;
    ASSERT_TRUE(run.program.started);
    std::unique_ptr<CGeoProjection> utm33(run.program.Catalogue("WGS 84 / UTM zone 33N"));
    ASSERT_NE(utm33, nullptr);
    ASSERT_EQ(utm33->GetType(), 0);
    ASSERT_EQ(utm33->GetZone(), 33);

    struct Case {
        const char* what;
        std::function<void(QWidget*)> end;
        int expectModel;   // -1: the caller is unchanged
        bool expectUtm;
    };
    const Case cases[] = {
        {"double click on a leaf",
         [](QWidget* d) { DoubleClick(TreeOf(d), CatalogueLeaf(d, 2, kUtmNorth, "WGS 84 / UTM zone 33N")); }, 2, true},
        {"cancel", [](QWidget* d) {
             TreeOf(d)->setCurrentItem(CatalogueLeaf(d, 2, kUtmNorth, "WGS 84 / UTM zone 33N"));
             ClickButton(d, 2);
         }, -1, false},
        {"escape", [](QWidget* d) {
             TreeOf(d)->setCurrentItem(CatalogueLeaf(d, 2, kUtmNorth, "WGS 84 / UTM zone 33N"));
             QTest::keyClick(d, Qt::Key_Escape);
         }, -1, false},
        {"close box", [](QWidget* d) {
             TreeOf(d)->setCurrentItem(CatalogueLeaf(d, 2, kUtmNorth, "WGS 84 / UTM zone 33N"));
             d->close();
         }, -1, false},
        {"clear then OK", [](QWidget* d) {
             ClickButton(d, 7006);
             ClickButton(d, 1);
         }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CGeoProjection> caller(run.program.Catalogue("WGS 84"));
        std::unique_ptr<CGeoProjection> before(caller->Clone());
        EXPECT_EQ(Choose(run.program, caller.get(), 0, c.end), 1);
        if (c.expectUtm)
            EXPECT_TRUE(caller->IsEqual(utm33.get(), 0));
        else if (c.expectModel < 0)
            EXPECT_TRUE(caller->IsEqual(before.get(), 0));
        else
            EXPECT_EQ(caller->GetModelType(), c.expectModel);
    }
}

TEST(ManagerProgram, CallerSystemIsShownAndSelected)
{
    ManagerRun run;
    ASSERT_TRUE(run.program.started);
    auto* free = FreeGeographic(run.program, "Мой WGS");
    std::unique_ptr<CGeoProjection> own(free);
    std::unique_ptr<CGeoProjection> stored(run.program.Catalogue("WGS 84"));
    auto metre = std::unique_ptr<CGeoProjection>(new CXMLGeoProjection);
    metre->SetUnit(9001);
    auto odd = std::unique_ptr<CGeoProjection>(new CXMLGeoProjection);
    odd->SetUnit(12345);

    struct Case {
        const char* what;
        CGeoProjection* caller;
        int flag;
        QStringList selected;
        int definedChildren;
    };
    const QString planRoot = QStringLiteral("*plan*");
    const Case cases[] = {
        {"defined copy, flag 0", own.get(), 0, {kDefinedRootText, "Мой WGS"}, 1},
        {"no equal entry, flag 1", own.get(), 1, {kDefinedRootText, "Мой WGS"}, 1},
        {"equal catalogue entry, flag 1", stored.get(), 1, {"*templates*", "*model 1*", kGeographic, "WGS 84"}, 1},
        {"plan scheme in metres", metre.get(), 1, {planRoot, "Non-Earth (metre)"}, 0},
        {"plan scheme of an unknown unit", odd.get(), 1, {planRoot}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList path;
        QString description;
        int defined = -1;
        std::unique_ptr<CGeoProjection> caller(c.caller->Clone());
        Choose(run.program, caller.get(), c.flag, [&](QWidget* d) {
            QTreeWidget* tree = TreeOf(d);
            path = ItemPath(tree->currentItem());
            // The roots' and model folders' texts come from the kernel's names.
            if (!path.isEmpty() && path[0] == tree->topLevelItem(0)->text(0)) {
                path[0] = "*templates*";
                if (path.size() > 1)
                    path[1] = "*model " + QString::number(tree->topLevelItem(0)->indexOfChild(tree->currentItem()->parent()->parent()) + 1) + "*";
            }
            if (!path.isEmpty() && path[0] == tree->topLevelItem(1)->text(0))
                path[0] = planRoot;
            defined = TopNamed(tree, kDefinedRootText)->childCount();
            description = ProjectionsControl<QPlainTextEdit>(d, 7000)->toPlainText();
            ClickButton(d, 2);
        });
        EXPECT_EQ(path, c.selected);
        EXPECT_EQ(defined, c.definedChildren);
        if (c.caller->GetModelType() == 1) {
            EXPECT_TRUE(description.startsWith("Имя: " + QString::fromStdString(c.caller->GetName()) + "\n"))
                << description.toStdString();
        }
    }
}

// A block with an object but no argument object of the right kind: OK stores nothing.
TEST(ManagerProgram, OkWithoutProjectionArgumentsStoresNothing)
{
    ManagerRun run;
    ASSERT_TRUE(run.program.started);
    struct Foreign : Ckor_Arguments {};
    std::unique_ptr<CGeoProjection> caller(run.program.Catalogue("WGS 84"));
    for (bool foreign : {false, true}) {
        Foreign other;
        OV_PARAM p{};
        p.object = caller.get();
        p.arguments = foreign ? &other : nullptr;
        p.message = FNMSG_EXECUTE;
        WhenShown("7004", [](QWidget* d) { ClickButton(d, 1); });
        EXPECT_TRUE(run.program.Run("ManagerProjections", &p));
    }
    // Another life-cycle message does nothing.
    OV_FUNCTION_IDENTIFY r;
    std::memset(&r, 0, sizeof(r));
    run.program.Functions()->GetFunctionInfo(run.program.Index("ManagerProjections"), &r);
    OV_PARAM closing{};
    closing.message = FNMSG_APP_CLOSING;
    EXPECT_FALSE(r.execute(run.program.app->GetKor(), &closing));
}

std::string XmlCount(const std::string& file, const std::string& xpath)
{
    return RunShell(QString::fromStdString("xmllint --xpath \"" + xpath + "\" '" + file + "'")).trimmed().toStdString();
}

TEST(ManagerProgram, CatalogueEditsReachTheFile)
{
    if (!ProjectionsHasTool("xmllint") || !ProjectionsHasTool("diff"))
        OV_PEER_MISSING() << "xmllint or diff missing";
    ManagerRun run;
    ASSERT_TRUE(run.program.started);
    const std::string file = run.program.CataloguePath();
    const QString templateFile = QString::fromStdString(file);

    // Model folders have an expand button exactly when the file holds a projection of the type.
    std::unique_ptr<CGeoProjection> wgs(run.program.Catalogue("WGS 84"));
    Choose(run.program, wgs.get(), 0, [&](QWidget* d) {
        QTreeWidgetItem* templates = TreeOf(d)->topLevelItem(0);
        ASSERT_EQ(templates->childCount(), 3);
        for (int type = 1; type <= 3; ++type) {
            const bool any = std::stoi(XmlCount(file, "count(//projection[@modelType='" + std::to_string(type) + "'])")) > 0;
            EXPECT_EQ(templates->child(type - 1)->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator, any) << type;
        }
        ClickButton(d, 2);
    });

    // A refused add names the category, datum and spheroid and keeps the leaf.
    std::unique_ptr<CGeoProjection> unknown(FreeGeographic(run.program, "Без датума", "Неизвестный датум"));
    QString refusal;
    Choose(run.program, unknown.get(), 0, [&](QWidget* d) {
        AnswerNextMessageBox(QMessageBox::Yes);
        AnswerNextMessageBox(QMessageBox::Ok, &refusal, 399);
        ClickButton(d, 7004);
        EXPECT_EQ(TopNamed(TreeOf(d), kDefinedRootText)->childCount(), 1);
        ClickButton(d, 2);
    });
    EXPECT_TRUE(refusal.contains("Категория: 'Географические'")) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains("Датум: 'Неизвестный датум'"));
    EXPECT_TRUE(refusal.contains("Сфероид: 'WGS 84'"));

    // An add leaves the defined systems and is selected in its folder.
    std::unique_ptr<CGeoProjection> added(FreeGeographic(run.program, "Тестовая"));
    QStringList where;
    int definedAfter = -1;
    Choose(run.program, added.get(), 0, [&](QWidget* d) {
        AnswerNextMessageBox(QMessageBox::Yes);
        ClickButton(d, 7004);
        where = ItemPath(TreeOf(d)->currentItem());
        definedAfter = TopNamed(TreeOf(d), kDefinedRootText)->childCount();
        ClickButton(d, 2);
    });
    ASSERT_EQ(where.size(), 4);
    EXPECT_EQ(where[2], kGeographic);
    EXPECT_EQ(where[3], "Тестовая");
    EXPECT_EQ(definedAfter, 0);

    // The session reset drops the add, which is not written yet.
    Choose(run.program, wgs.get(), 0, [&](QWidget* d) {
        ChooseInNextMenu("Сбросить изменения в рамках текущей сессии");
        ClickButton(d, 7011);
        ClickButton(d, 2);
    });
    EXPECT_EQ(std::unique_ptr<CGeoProjection>(run.program.Catalogue("Тестовая")), nullptr);

    // Add again and end the program: the file holds it once.
    Choose(run.program, added.get(), 0, [&](QWidget* d) {
        AnswerNextMessageBox(QMessageBox::Yes);
        ClickButton(d, 7004);
        ClickButton(d, 2);
    });
    run.program.Close();
    EXPECT_EQ(XmlCount(file, "count(//projection[@name='Тестовая'])"), "1");
    const QByteArray beforeSave = ReadAll(templateFile);

    // "Изменить текущую" on a catalogue entry, then "Сохранить в шаблон": that element only is
    // rewritten, and the current system stays the catalogue's until the new leaf is selected.
    ProjectionsProgram second;
    ASSERT_TRUE(second.started);
    std::unique_ptr<CGeoProjection> start(second.Catalogue("WGS 84"));
    Choose(second, start.get(), 0, [&](QWidget* d) {
        TreeOf(d)->setCurrentItem(CatalogueLeaf(d, 2, kUtmNorth, "WGS 84 / UTM zone 33N"));
        WhenShown("7007", [](QWidget* editor) {
            // Parameter 4 (index 3) is edit 2015.
            ProjectionsControl<QLineEdit>(editor, 2015)->setText("0.9996");
            ClickButton(editor, 1);
        });
        ClickButton(d, 7003);
        QTreeWidgetItem* leaf = TreeOf(d)->currentItem();
        EXPECT_EQ(ItemPath(leaf), (QStringList{kDefinedRootText, "WGS 84 / UTM zone 33N"}));
        EXPECT_TRUE(ProjectionsControl<QPushButton>(d, 7007)->isEnabled());
        QString question;
        AnswerNextMessageBox(QMessageBox::Yes, &question);
        ClickButton(d, 7007);
        EXPECT_TRUE(question.contains("'WGS 84 / UTM zone 33N'")) << question.toStdString();
        // Saved: the edited copy is gone (the caller's WGS 84 stays) and the entry is selected.
        EXPECT_EQ(TopNamed(TreeOf(d), kDefinedRootText)->childCount(), 1);
        EXPECT_EQ(ItemPath(TreeOf(d)->currentItem()).value(2), kUtmNorth);
        ClickButton(d, 2);
    });
    // Deleting removes the leaf and the element.
    std::unique_ptr<CGeoProjection> any(second.Catalogue("WGS 84"));
    bool leafGone = false;
    Choose(second, any.get(), 0, [&](QWidget* d) {
        QTreeWidgetItem* leaf = CatalogueLeaf(d, 1, kGeographic, "Тестовая");
        ASSERT_NE(leaf, nullptr);
        QTreeWidgetItem* folder = leaf->parent();
        TreeOf(d)->setCurrentItem(leaf);
        AnswerNextMessageBox(QMessageBox::Yes);
        ClickButton(d, 7005);
        leafGone = ChildNamed(folder, "Тестовая") == nullptr;
        ClickButton(d, 2);
    });
    EXPECT_TRUE(leafGone);
    second.Close();
    EXPECT_EQ(XmlCount(file, "count(//projection[@name='Тестовая'])"), "0");
    const QString beforePath = templateFile + ".before";
    QFile out(beforePath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(beforeSave);
    out.close();
    // The diff's changed lines: the parameter, and the removed element.
    const QString changes = QString::fromUtf8(
        RunShell("diff '" + beforePath + "' '" + templateFile + "' | grep '^[<>]'"));
    for (const QString& line : changes.split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.contains("param3") || line.contains("Тестовая")) << line.toStdString();
    EXPECT_DOUBLE_EQ(std::stod(XmlCount(file, "number(//projection[@name='WGS 84 / UTM zone 33N']/param3)")), 0.9996);
    EXPECT_TRUE(changes.contains("0.9996")) << changes.toStdString();
}

TEST(ManagerProgram, ResetToTemplateGivesTheFirstStartsLists)
{
    ManagerRun run;
    ASSERT_TRUE(run.program.started);
    IProjectionsClassifier* c = run.program.Classifier();
    CGeoObjectList<CGeoProjection> projections;
    CGeoObjectList<CDatum> datums;
    CGeoObjectList<CSpheroid> spheroids;
    CGeoObjectList<CPrimeMeridian> meridians;
    std::vector<std::string> categories;
    ASSERT_EQ(c->GetProjections(&projections, nullptr, 0, nullptr, nullptr, nullptr), 1);
    c->GetDatums(&datums);
    c->GetSpheroids(&spheroids);
    c->GetPrimeMeridians(&meridians);
    c->GetCategories(&categories, 0);

    // Changes written to the working file by an end of the program.
    std::unique_ptr<CGeoProjection> added(FreeGeographic(run.program, "Лишняя"));
    ASSERT_EQ(c->AddCategory("Новая категория"), 1);
    ASSERT_EQ(c->AddProjection(added.get()), 1);
    run.program.Close();
    ProjectionsProgram second;
    ASSERT_TRUE(second.started);
    ASSERT_NE(std::unique_ptr<CGeoProjection>(second.Catalogue("Лишняя")), nullptr);
    std::unique_ptr<CGeoProjection> wgs(second.Catalogue("WGS 84"));
    Choose(second, wgs.get(), 0, [&](QWidget* d) {
        ChooseInNextMenu("Сбросить все изменения. Вернуть шаблон по-умолчанию");
        ClickButton(d, 7011);
        // The tree is built again: three roots, the templates root expanded.
        EXPECT_EQ(TreeOf(d)->topLevelItemCount(), 3);
        EXPECT_EQ(TreeOf(d)->topLevelItem(0)->childCount(), 3);
        ClickButton(d, 2);
    });
    c = second.Classifier();
    CGeoObjectList<CGeoProjection> p2;
    CGeoObjectList<CDatum> d2;
    CGeoObjectList<CSpheroid> s2;
    CGeoObjectList<CPrimeMeridian> m2;
    std::vector<std::string> c2;
    c->GetProjections(&p2, nullptr, 0, nullptr, nullptr, nullptr);
    c->GetDatums(&d2);
    c->GetSpheroids(&s2);
    c->GetPrimeMeridians(&m2);
    c->GetCategories(&c2, 0);
    ASSERT_EQ(p2.GetLength(), projections.GetLength());
    for (long i = 0; i < p2.GetLength(); ++i)
        EXPECT_TRUE(p2.GetAt(i)->IsEqual(projections.GetAt(i), 0)) << i;
    ASSERT_EQ(d2.GetLength(), datums.GetLength());
    for (long i = 0; i < d2.GetLength(); ++i)
        EXPECT_TRUE(d2.GetAt(i)->IsEqual(datums.GetAt(i), 0));
    ASSERT_EQ(s2.GetLength(), spheroids.GetLength());
    for (long i = 0; i < s2.GetLength(); ++i)
        EXPECT_TRUE(s2.GetAt(i)->IsEqual(spheroids.GetAt(i), 0));
    ASSERT_EQ(m2.GetLength(), meridians.GetLength());
    for (long i = 0; i < m2.GetLength(); ++i)
        EXPECT_TRUE(m2.GetAt(i)->IsEqual(meridians.GetAt(i), 0));
    EXPECT_EQ(c2, categories);
}

TEST(ManagerProgram, FindSimilarOffersEqualSystemsOrNothing)
{
    ManagerRun run;
    ASSERT_TRUE(run.program.started);
    std::unique_ptr<CGeoProjection> renamed(FreeGeographic(run.program, "Копия WGS"));
    QStringList entries;
    QStringList path;
    Choose(run.program, renamed.get(), 0, [&](QWidget* d) {
        ChooseInNextMenu("WGS 84", &entries);
        ClickButton(d, 7014);
        path = ItemPath(TreeOf(d)->currentItem());
        ClickButton(d, 2);
    });
    EXPECT_EQ(entries, QStringList{"WGS 84"});
    ASSERT_EQ(path.size(), 4);
    EXPECT_EQ(path[3], "WGS 84");

    // A system like none in the catalogue: one disabled entry, and nothing changes.
    std::unique_ptr<CGeoProjection> lonely(FreeGeographic(run.program, "Одинокая"));
    lonely->SetUnit(9105);
    entries.clear();
    Choose(run.program, lonely.get(), 0, [&](QWidget* d) {
        ChooseInNextMenu(QString(), &entries);
        ClickButton(d, 7014);
        path = ItemPath(TreeOf(d)->currentItem());
        ClickButton(d, 2);
    });
    EXPECT_EQ(entries, QStringList{"<не найдены> (disabled)"});
    EXPECT_EQ(path, (QStringList{kDefinedRootText, "Одинокая"}));
}

// "Новая проекция": the menu of the three model types with the manager's picture, an editor of
// the chosen type, its system among the defined ones; the menu's ids go back and lose their
// picture, which stays in the store for the next time.
TEST(ManagerProgram, NewProjectionGoesThroughItsEditor)
{
    ManagerRun run;
    ASSERT_TRUE(run.program.started);
    auto* buffer = static_cast<projections::ManagerState*>(run.program.Buffer("ManagerProjections"));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->imageIndexPlusOne, 0);
    std::unique_ptr<CGeoProjection> start(run.program.Catalogue("WGS 84"));
    QStringList entries;
    std::vector<bool> icons;
    QStringList path;
    int definedCount = -1;
    const int picturesBefore = ov::CommandImages::Count();
    Choose(run.program, start.get(), 0, [&](QWidget* d) {
        QTimer::singleShot(0, [&icons] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                for (QAction* a : menu->actions())
                    icons.push_back(!a->icon().isNull());
        });
        ChooseInNextMenuAt(1, &entries);
        WhenShown("7007", [](QWidget* editor) {
            ProjectionsControl<QLineEdit>(editor, 2009)->setText("Новая");
            ClickButton(editor, 1);
        });
        ClickButton(d, 7002);
        path = ItemPath(TreeOf(d)->currentItem());
        definedCount = TopNamed(TreeOf(d), kDefinedRootText)->childCount();
        ClickButton(d, 1);
    });
    EXPECT_EQ(entries.size(), 3);
    EXPECT_EQ(icons, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(path, (QStringList{kDefinedRootText, "Новая"}));
    // The caller's system and the new one.
    EXPECT_EQ(definedCount, 2);
    EXPECT_EQ(start->GetModelType(), 2);
    EXPECT_EQ(start->GetName(), "Новая");
    ASSERT_GT(buffer->imageIndexPlusOne, 0);
    EXPECT_EQ(ov::CommandImages::Count(), picturesBefore + 1);
    // A second menu reuses the stored picture.
    Choose(run.program, start.get(), 0, [&](QWidget* d) {
        ChooseInNextMenu(QString());
        ClickButton(d, 7002);
        ClickButton(d, 2);
    });
    EXPECT_EQ(ov::CommandImages::Count(), picturesBefore + 1);
    // "Изменить текущую" is off for an empty system.
    Choose(run.program, start.get(), 0, [&](QWidget* d) {
        ClickButton(d, 7006);
        EXPECT_FALSE(ProjectionsControl<QPushButton>(d, 7003)->isEnabled());
        ClickButton(d, 2);
    });
}

// The tree against the catalogue while the dialog is open: a collapsed category shows the
// catalogue's entries again when expanded, the plan-scheme root keeps its children; the buttons
// and the description follow the selection.
TEST(ManagerProgram, TreeAndButtonsFollowTheSelection)
{
    ManagerRun run;
    ASSERT_TRUE(run.program.started);
    std::unique_ptr<CGeoProjection> caller(FreeGeographic(run.program, "Своя"));
    // The copy keeps the catalogue reference of the WGS 84 it was made from.
    ASSERT_TRUE(caller->HasNode());
    Choose(run.program, caller.get(), 0, [&](QWidget* d) {
        QTreeWidget* tree = TreeOf(d);
        auto enabled = [d] {
            QString states;
            for (int id : {7003, 7004, 7005, 7007})
                states += ProjectionsControl<QPushButton>(d, id)->isEnabled() ? '1' : '0';
            return states;
        };
        auto description = [d] { return ProjectionsControl<QPlainTextEdit>(d, 7000)->toPlainText(); };
        // The caller's system: a defined leaf; change, add and save are offered.
        EXPECT_EQ(enabled(), "1101");
        QTreeWidgetItem* utm = CatalogueLeaf(d, 2, kUtmNorth, "WGS 84 / UTM zone 33N");
        ASSERT_NE(utm, nullptr);
        QTreeWidgetItem* folder = utm->parent();
        tree->setCurrentItem(utm);
        EXPECT_EQ(enabled(), "1010");
        EXPECT_TRUE(description().contains("Зона: 33\n")) << description().toStdString();
        EXPECT_TRUE(description().endsWith("(10) 0.000000\n")) << description().toStdString();
        // A folder keeps the current system.
        tree->setCurrentItem(folder);
        EXPECT_EQ(enabled(), "1000");
        EXPECT_TRUE(description().startsWith("Имя: WGS 84 / UTM zone 33N\n"));
        // A plan scheme: no change; its own three lines.
        QTreeWidgetItem* plan = tree->topLevelItem(1);
        QTreeWidgetItem* metre = ChildNamed(plan, "Non-Earth (metre)");
        ASSERT_NE(metre, nullptr);
        tree->setCurrentItem(metre);
        EXPECT_EQ(enabled(), "0000");
        EXPECT_EQ(description().count('\n'), 3) << description().toStdString();

        // A category collapsed and expanded again reads the catalogue.
        const int before = folder->childCount();
        std::unique_ptr<CGeoProjection> more(run.program.Catalogue("WGS 84 / UTM zone 33N"));
        more->SetName("Ещё одна");
        ASSERT_EQ(run.program.Classifier()->AddProjection(more.get()), 1);
        EXPECT_EQ(folder->childCount(), before);
        folder->setExpanded(false);
        EXPECT_EQ(folder->childCount(), 0);
        folder->setExpanded(true);
        EXPECT_EQ(folder->childCount(), before + 1);
        EXPECT_NE(ChildNamed(folder, "Ещё одна"), nullptr);
        // The plan-scheme root keeps its children when collapsed.
        const int schemes = plan->childCount();
        EXPECT_GT(schemes, 80);
        plan->setExpanded(true);
        plan->setExpanded(false);
        EXPECT_EQ(plan->childCount(), schemes);

        ClickButton(d, 2);
    });
}

}  // namespace
