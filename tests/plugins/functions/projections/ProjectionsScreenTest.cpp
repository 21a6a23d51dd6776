// Pictures of every dialog as an X server draws them, for a review of the look: the test runs
// itself again under xvfb-run with the xcb platform, and the pictures stay in the build tree's
// "screenshots/projections" folder (kept by CI). The manager and the calculator are taken in the
// program, the manager with a category expanded and the calculator with a point converted.

#include "ProjectionsDialogsSupport.h"
#include "ProjectionsProgramSupport.h"

#include <QPixmap>
#include <QStandardPaths>

#include <cstdlib>

#include "ManagerCategories.h"
#include "RecordEditors.h"
#include "RecordManagers.h"
#include "SystemEditors.h"
#include "RequirePeers.h"

// Photographs dialogs in two processes. The outer test starts its own executable on a virtual X
// server with OV_PROJECTIONS_SHOTS set, and the two grabbing tests skip themselves unless that
// variable is there, so an ordinary run takes no pictures. In the child, one test walks a table of
// dialog factories and the other opens the manager and the calculator inside the started program.
// The results come back as output text and as PNG files in OV_SCREENSHOT_DIR, which the outer test
// empties first and counts at the end.
TEST(ProjectionsOnX, EveryDialogPhotographed)
{
    if (std::getenv("OV_PROJECTIONS_SHOTS"))
        GTEST_SKIP() << "this is the run on the X server";
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        OV_PEER_MISSING() << "xvfb-run is missing";
    QDir(QStringLiteral(OV_SCREENSHOT_DIR)).removeRecursively();
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // The filter matches both grabbing suites but not this one, so the child does not start itself
    // again. The trailing echo puts the exit status into the captured text, where it can be
    // searched for.
    const QByteArray log = RunShell(QStringLiteral("xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb "
                                                   "OV_PROJECTIONS_SHOTS=1 '%1' --gtest_filter='ProjectionsScreens*'; "
                                                   "echo status=$?")
                                        .arg(self),
                                    true);
    ASSERT_TRUE(log.contains("status=0")) << log.toStdString();
    // A skipped test also ends with status 0, so the count of passed tests is what shows that both
    // really ran.
    EXPECT_TRUE(log.contains("[  PASSED  ] 2 tests")) << log.toStdString();
    // Ten rows of the shots table plus the manager and the calculator; a new picture needs this
    // number raised.
    EXPECT_EQ(QDir(QStringLiteral(OV_SCREENSHOT_DIR)).entryList({"*.png"}).size(), 12);
}

using ProjectionsScreens = ProjectionsDialogTest;

// Run only by the test above, on the X server.
TEST_F(ProjectionsScreens, EveryDialogIsGrabbed)
{
    if (!std::getenv("OV_PROJECTIONS_SHOTS"))
        GTEST_SKIP() << "runs under xvfb-run, started by ProjectionsOnX";
    ASSERT_TRUE(QDir().mkpath(OV_SCREENSHOT_DIR));
    // Holds a factory rather than a dialog, so that each one is built inside the loop and
    // destroyed before the next. Two rows with the same file name would overwrite each other.
    struct Shot {
        const char* file;
        std::function<std::unique_ptr<QDialog>(CKOR*)> make;
    };
    const Shot shots[] = {
        {"datum.png", [](CKOR* k) { return std::make_unique<CEditDatum>(k); }},
        {"spheroid.png", [](CKOR* k) { return std::make_unique<CEditSpheroid>(k); }},
        {"prime_meridian.png", [](CKOR* k) { return std::make_unique<CEditPrimeMeridian>(k); }},
        {"geographic.png", [](CKOR* k) { return std::make_unique<CEditGeographic>(k); }},
        {"geocentric.png", [](CKOR* k) { return std::make_unique<CEditGeocentric>(k); }},
        {"projected.png", [](CKOR* k) { return std::make_unique<CEditProjected>(k); }},
        {"categories.png", [](CKOR* k) { return std::make_unique<CManagerCategories>(k); }},
        {"datums.png", [](CKOR* k) { return std::make_unique<CManagerDatums>(k); }},
        {"spheroids.png", [](CKOR* k) { return std::make_unique<CManagerSpheroids>(k); }},
        {"prime_meridians.png", [](CKOR* k) { return std::make_unique<CManagerPrimeMeridian>(k); }},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.file);
        std::unique_ptr<QDialog> dialog = s.make(Kor());
        QPixmap picture;
        EXPECT_EQ(RunDialog(*dialog,
                            [&](QDialog& d) {
                                // An unselected list gets its first row chosen so that the picture
                                // shows a current record; an empty list is left as it is.
                                if (auto* list = d.findChild<QListWidget*>())
                                    if (list->count() > 0 && list->selectedItems().isEmpty())
                                        list->setCurrentRow(0);
                                QApplication::processEvents();
                                // Taken while the dialog is still open and after the pending
                                // events have run; the click that follows ends it with result 2.
                                picture = d.grab();
                                Click(d, 2);
                            }),
                  2);
        ASSERT_FALSE(picture.isNull());
        EXPECT_GT(picture.width(), 100);
        EXPECT_TRUE(picture.save(QStringLiteral(OV_SCREENSHOT_DIR "/") + s.file));
    }
}

// Run only by the first test, on the X server.
TEST(ProjectionsScreensProgram, ManagerAndCalculatorAreGrabbed)
{
    if (!std::getenv("OV_PROJECTIONS_SHOTS"))
        GTEST_SKIP() << "runs under xvfb-run, started by ProjectionsOnX";
    ASSERT_TRUE(QDir().mkpath(OV_SCREENSHOT_DIR));
    // Must stand before the program: it sets the profile and working folder used at start, and,
    // being destroyed last, keeps the temporary folders until the program has closed.
    ProjectionsEnvironment environment;
    ProjectionsProgram program;
    ASSERT_TRUE(program.started);
    const QString utm = QStringLiteral("UTM WGS 84, северное полушарие");

    // A catalogue category of the template expanded at the top, its first system chosen.
    std::unique_ptr<CGeoProjection> caller(program.Catalogue("WGS 84 / UTM zone 33N"));
    ASSERT_NE(caller, nullptr);
    QPixmap manager;
    bool expanded = false;
    // Queued before ChooseProjection, which returns after this step has closed the window. The
    // captured locals are filled by then.
    WhenShown("7004", [&](QWidget* d) {
        auto* tree = ProjectionsControl<QTreeWidget>(d, 7001);
        QTreeWidgetItem* templates = tree->topLevelItem(0);
        templates->setExpanded(true);
        QTreeWidgetItem* projected = templates->child(1);
        projected->setExpanded(true);
        QTreeWidgetItem* folder = ChildNamed(projected, utm);
        // With the category missing the flag stays false and the dialog is still closed, so the
        // failure is reported below instead of leaving the modal window open.
        if (folder) {
            folder->setExpanded(true);
            expanded = folder->childCount() > 0;
            if (expanded)
                tree->setCurrentItem(folder->child(0));
            tree->scrollToItem(folder, QAbstractItemView::PositionAtTop);
        }
        QApplication::processEvents();
        manager = d->grab();
        ClickButton(d, 2);
    });
    program.Classifier()->ChooseProjection(caller.get(), 0, nullptr);
    EXPECT_TRUE(expanded);
    ASSERT_FALSE(manager.isNull());
    EXPECT_TRUE(manager.save(QStringLiteral(OV_SCREENSHOT_DIR "/projections_manager.png")));

    QPixmap calculator;
    WhenShown("2006", [&](QWidget* d) {
        // Each pick is queued before the click that opens its manager. Type 1 means child 0 of the
        // templates, type 2 child 1.
        PickInNextManager(1, QStringLiteral("Географические"), QStringLiteral("WGS 84"));
        ClickButton(d, 7013);
        PickInNextManager(2, utm, QStringLiteral("WGS 84 / UTM zone 33N"));
        ClickButton(d, 7015);
        ProjectionsControl<QLineEdit>(d, 2032)->setText(QStringLiteral("15"));
        ProjectionsControl<QLineEdit>(d, 2033)->setText(QStringLiteral("52"));
        QApplication::processEvents();
        calculator = d->grab();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_TRUE(program.Run("GeoCalculator"));
    ASSERT_FALSE(calculator.isNull());
    EXPECT_TRUE(calculator.save(QStringLiteral(OV_SCREENSHOT_DIR "/geo_calculator.png")));
}
