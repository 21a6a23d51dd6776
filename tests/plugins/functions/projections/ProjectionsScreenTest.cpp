// Pictures of every dialog for a review of the look (kept by CI); run under xvfb-run -a with
// QT_QPA_PLATFORM=xcb to see them as an X server draws them.

#include "ProjectionsDialogsSupport.h"

#include <QPixmap>

#include "ManagerCategories.h"
#include "RecordEditors.h"
#include "RecordManagers.h"
#include "SystemEditors.h"

using ProjectionsScreens = ProjectionsDialogTest;

TEST_F(ProjectionsScreens, EveryDialogIsGrabbed)
{
    ASSERT_TRUE(QDir().mkpath(OV_SCREENSHOT_DIR));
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
                                if (auto* list = d.findChild<QListWidget*>())
                                    if (list->count() > 0 && list->selectedItems().isEmpty())
                                        list->setCurrentRow(0);
                                QApplication::processEvents();
                                picture = d.grab();
                                Click(d, 2);
                            }),
                  2);
        ASSERT_FALSE(picture.isNull());
        EXPECT_GT(picture.width(), 100);
        EXPECT_TRUE(picture.save(QStringLiteral(OV_SCREENSHOT_DIR "/") + s.file));
    }
}
