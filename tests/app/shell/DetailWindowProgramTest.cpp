// The program end to end with the kernel's detail window and toolbar button kinds: a 4000 x
// 3000 TGA document (ImageMagick's plasma) opened by the TGA plug-in, its detail window made
// through the program's document template, and a kernel toolbar with one button of each kind
// on the main window.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <string>

#include "FrameTestSupport.h"
#include "ShellTestSupport.h"
#include "controls/ChipTracker.h"
#include "controls/ToolBarButtons.h"
#include "core/Attributes.h"
#include "shell/ChildFrame.h"
#include "shell/DocTemplate.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "view/OrvView.h"
#include "RequirePeers.h"

namespace {

// The profile and per-user data of a test, and a working folder whose LIB holds fmt_targa.so.
class DetailProgramEnvironment {
public:
    DetailProgramEnvironment()
    {
        FrameTestApp();
        m_oldOrg = QCoreApplication::organizationName();
        m_oldName = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QDir(m_work.path()).mkpath(QStringLiteral("LIB"));
        QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/fmt_targa.so"), m_work.path() + "/LIB/fmt_targa.so");
        ov::ResourceModuleScope resources(ov::ProgramResources());
        COrvApp app;
        app.LoadSettings();
        app.GetSettings().Item("Общие", "Рабочий каталог")->SetString(m_work.path().toUtf8().constData(), 0);
    }
    ~DetailProgramEnvironment()
    {
        QCoreApplication::setOrganizationName(m_oldOrg);
        QCoreApplication::setApplicationName(m_oldName);
    }
    QString Work() const { return m_work.path(); }

private:
    TempUserData m_data;
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QString m_oldOrg;
    QString m_oldName;
};

TEST(DetailWindowProgram, TgaDocumentWithItsDetailWindowAndAToolbarOfEveryKind)
{
    if (std::system("command -v convert >/dev/null 2>&1") != 0)
        OV_PEER_MISSING() << "ImageMagick's convert is missing";
    DetailProgramEnvironment env;
    const std::string path = env.Work().toStdString() + "/big.tga";
    ASSERT_EQ(std::system(("convert -size 4000x3000 plasma: " + path).c_str()), 0);
    ov::ResourceModuleScope resources(ov::ProgramResources());
    auto app = std::make_unique<COrvApp>();
    app->SetShowSplash(false);
    app->SetFilesToOpen({path});
    ASSERT_TRUE(app->InitInstance());
    CDocTemplate* documents = app->GetDocTemplate();
    ASSERT_EQ(documents->GetCount(), 1);
    CShellDoc* document = documents->GetAt(0);
    ASSERT_EQ(documents->FramesOf(document).size(), 1u);
    COrvView* view = documents->FramesOf(document).front()->GetView();
    ASSERT_NE(view, nullptr);
    view->SetZoom(0.5, 0);

    // The detail window: a second window of the document, eight times closer.
    view->OnViewChip();
    auto* detail = dynamic_cast<COrvView*>(view->GetViewChip());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(documents->FramesOf(document).size(), 2u);
    EXPECT_DOUBLE_EQ(detail->GetZoom(), 4.0);
    auto* tracker = dynamic_cast<CChipTracker*>(view->GetChip());
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(tracker->GetDefaultTool(), app->GetFncFunctions()->GetFuncIndexByName("DefaultFunction"));
    // Detaching leaves the window open and unlinked.
    view->OnViewChip();
    EXPECT_EQ(view->GetViewChip(), nullptr);
    EXPECT_EQ(documents->FramesOf(document).size(), 2u);

    // One button of each kind on a kernel toolbar of the main window.
    app->GetSettings().Item("Цветовые настройки", "Панель выбора цвета")->SetInt(2, 0);
    auto* bar = new COV_ToolBar(app->GetKor(), 0);
    auto* colour = new CToolBarColorButton(50001, QStringLiteral("Цвет"));
    auto* picker = new CToolBarColorPickerButton(app->GetKor());
    auto* combo = new CToolBarComboBoxButton(50002, -1, 0, 120);
    combo->AddItem(QStringLiteral("один"));
    auto* edit = new CToolBarEditBoxButton(50003, -1, 0, 100);
    auto* slider = new CToolBarSliderEditButton(50004);
    for (COV_ToolBarButton* b : std::initializer_list<COV_ToolBarButton*>{colour, picker, combo, edit, slider})
        bar->InsertButton(b);
    auto* window = dynamic_cast<QMainWindow*>(app->GetMainFrame());
    ASSERT_NE(window, nullptr);
    window->addToolBar(Qt::TopToolBarArea, bar);
    bar->show();
    QCoreApplication::processEvents();
    for (int i = 0; i < bar->GetCount(); ++i)
        EXPECT_NE(bar->ButtonWidget(i), nullptr) << i;
    EXPECT_EQ(picker->GetButtonType(), CToolBarColorPickerButton::kLayoutHorizontal);
    ASSERT_NE(combo->GetComboBox(), nullptr);
    EXPECT_EQ(combo->GetComboBox()->count(), 1);
    slider->SetValue(150);
    EXPECT_EQ(slider->GetEdit()->text(), QStringLiteral("100"));
    // The colour button's dialog is the program's colour dialog; OK sets the colour.
    QTimer accept;
    accept.setInterval(0);
    QObject::connect(&accept, &QTimer::timeout, [&accept] {
        if (auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
            accept.stop();
            dialog->setCurrentColor(QColor(255, 0, 0));
            dialog->accept();
        }
    });
    accept.start();
    EXPECT_TRUE(colour->SelectColor());
    EXPECT_EQ(colour->GetColor(), 0x000000FFu);
    window->removeToolBar(bar);
    delete bar;
    app.reset();
    QCoreApplication::processEvents();
}

}  // namespace
