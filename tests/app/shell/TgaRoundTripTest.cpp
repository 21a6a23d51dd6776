// The program with the TGA plug-in: a TGA file named on the command line, saved as TGA under
// another name and opened again, has the same pixels; the first file is untouched. With the
// copy plug-in beside it, the Edit menu copies and pastes the raster and places its picture
// for other programs.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <initializer_list>
#include <memory>
#include <string>

#include "FrameTestSupport.h"
#include "ShellTestSupport.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "raster/RasterChif.h"
#include "shell/DocTemplate.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"

namespace {

// The profile, the per-user data and a working folder whose LIB holds the given plug-ins.
class TgaProgramEnvironment {
public:
    explicit TgaProgramEnvironment(std::initializer_list<const char*> plugins = {"fmt_targa.so"})
    {
        FrameTestApp();
        m_oldOrg = QCoreApplication::organizationName();
        m_oldName = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QDir(m_work.path()).mkpath(QStringLiteral("LIB"));
        for (const char* plugin : plugins)
            QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/") + QLatin1String(plugin),
                        m_work.path() + "/LIB/" + QLatin1String(plugin));
        ov::ResourceModuleScope resources(ov::ProgramResources());
        COrvApp app;
        app.LoadSettings();
        app.GetSettings().Item("Общие", "Рабочий каталог")->SetString(m_work.path().toUtf8().constData(), 0);
    }
    ~TgaProgramEnvironment()
    {
        QCoreApplication::setOrganizationName(m_oldOrg);
        QCoreApplication::setApplicationName(m_oldName);
    }

private:
    TempUserData m_data;
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QString m_oldOrg;
    QString m_oldName;
};

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// 37 x 23, 24 bits, top-left origin, every pixel its own colour.
QByteArray PatternTga()
{
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = 37;
    tga[14] = 23;
    tga[16] = 24;
    tga[17] = 0x20;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            tga.append(static_cast<char>(x * 7));
            tga.append(static_cast<char>(y * 11));
            tga.append(static_cast<char>(x + y * 37));
        }
    return tga;
}

TEST(TgaRoundTrip, SavedUnderAnotherNameReopensWithTheSamePixels)
{
    TgaProgramEnvironment env;
    QTemporaryDir tmp;
    const QByteArray tga = PatternTga();
    const QString first = tmp.path() + "/p.tga";
    const QString second = tmp.path() + "/copy.tga";
    {
        QFile f(first);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tga);
    }
    ov::ResourceModuleScope resources(ov::ProgramResources());
    auto app = std::make_unique<COrvApp>();
    app->SetShowSplash(false);
    app->SetFilesToOpen({first.toStdString()});
    ASSERT_TRUE(app->InitInstance());
    ASSERT_EQ(app->GetDocTemplate()->GetCount(), 1);
    CShellDoc* document = app->GetDocTemplate()->GetAt(0);
    ASSERT_EQ(document->GetLayers()->GetNumberLayers(), 1);

    ASSERT_EQ(document->Save(second.toUtf8().constData(), 0), 1);
    EXPECT_EQ(ReadFile(first), tga);
    // The document stays bound to its own file; the copy opens in a document of its own.
    EXPECT_EQ(document->GetPathName(), first.toStdString());
    Ckor_Document* reopened = app->OpenFile(second.toUtf8().constData(), 0);
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened, document);
    Ckor_Raster* a = Ckor_Layer::GetRaster(document->GetLayers()->GetLayer(0));
    Ckor_Raster* b = Ckor_Layer::GetRaster(reopened->GetLayers()->GetLayer(0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->GetWidth(), 37);
    ASSERT_EQ(b->GetHeight(), 23);
    int differ = 0;
    for (int band = 0; band < 3; ++band)
        for (int64_t y = 0; y < 23; ++y)
            for (int64_t x = 0; x < 37; ++x) {
                uint8_t u = 0, v = 0;
                a->GetPixel(static_cast<uint32_t>(band), 0, x, y, &u, nullptr);
                b->GetPixel(static_cast<uint32_t>(band), 0, x, y, &v, nullptr);
                differ += u != v;
            }
    EXPECT_EQ(differ, 0);
    uint8_t red = 0;
    b->GetPixel(0, 0, 5, 2, &red, nullptr);
    EXPECT_EQ(red, static_cast<uint8_t>(5 + 2 * 37));
    app.reset();
    QCoreApplication::processEvents();
}

// The Edit menu of the running program, with px_copyimage giving "CopyRASTER com": Copy then
// Paste adds a layer with the raster's pixels, and the standard copy places the picture as a
// bitmap that other programs read.
TEST(EditMenu, CopyPasteAndStandardCopyOfARaster)
{
    TgaProgramEnvironment env({"fmt_targa.so", "px_copyimage.so"});
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/p.tga";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(PatternTga());
    }
    ov::ResourceModuleScope resources(ov::ProgramResources());
    auto app = std::make_unique<COrvApp>();
    app->SetShowSplash(false);
    app->SetFilesToOpen({path.toStdString()});
    ASSERT_TRUE(app->InitInstance());
    ASSERT_EQ(app->GetDocTemplate()->GetCount(), 1);
    CShellDoc* document = app->GetDocTemplate()->GetAt(0);
    QGuiApplication::clipboard()->clear();

    QMenu* edit = nullptr;
    for (QAction* a : app->GetFrame()->menuBar()->actions())
        if (a->text() == QStringLiteral("Редактировать"))
            edit = a->menu();
    ASSERT_NE(edit, nullptr);
    // The entry with that command, its state brought up to date as opening the menu does.
    auto entry = [edit](unsigned id) -> QAction* {
        emit edit->aboutToShow();
        QCoreApplication::processEvents();
        for (QAction* a : edit->actions())
            if (a->data().toUInt() == id)
                return a;
        return nullptr;
    };
    QAction* copy = entry(0xE122);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    QCoreApplication::processEvents();
    QAction* paste = entry(0xE125);
    ASSERT_NE(paste, nullptr);
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(document->GetLayers()->GetNumberLayers(), 2);
    Ckor_Raster* a = Ckor_Layer::GetRaster(document->GetLayers()->GetLayer(0));
    Ckor_Raster* b = Ckor_Layer::GetRaster(document->GetLayers()->GetLayer(1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->GetWidth(), 37);
    ASSERT_EQ(b->GetHeight(), 23);
    int differ = 0;
    for (int band = 0; band < 3; ++band)
        for (int64_t y = 0; y < 23; ++y)
            for (int64_t x = 0; x < 37; ++x) {
                uint8_t u = 0, v = 0;
                a->GetPixel(static_cast<uint32_t>(band), 0, x, y, &u, nullptr);
                b->GetPixel(static_cast<uint32_t>(band), 0, x, y, &v, nullptr);
                differ += u != v;
            }
    EXPECT_EQ(differ, 0);

    QAction* standard = entry(112);
    ASSERT_NE(standard, nullptr);
    ASSERT_TRUE(standard->isEnabled());
    standard->trigger();
    QCoreApplication::processEvents();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasFormat(QStringLiteral("image/bmp")));
    const QImage picture = QImage::fromData(data->data(QStringLiteral("image/bmp")), "BMP");
    ASSERT_EQ(picture.size(), QSize(37, 23));
    // Bytes B, G, R of the file: x * 7, y * 11, x + 37 y.
    EXPECT_EQ(picture.pixel(5, 2), qRgb(5 + 2 * 37, 2 * 11, 5 * 7));
    QGuiApplication::clipboard()->clear();
    app.reset();
    QCoreApplication::processEvents();
}

}  // namespace
