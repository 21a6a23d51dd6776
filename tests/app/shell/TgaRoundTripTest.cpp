// The program with the TGA plug-in: a TGA file named on the command line, saved as TGA under
// another name and opened again, has the same pixels; the first file is untouched.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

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

// The profile, the per-user data and a working folder whose LIB holds only fmt_targa.so.
class TgaProgramEnvironment {
public:
    TgaProgramEnvironment()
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

TEST(TgaRoundTrip, SavedUnderAnotherNameReopensWithTheSamePixels)
{
    TgaProgramEnvironment env;
    QTemporaryDir tmp;
    // 37 x 23, 24 bits, top-left origin, every pixel its own colour.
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

}  // namespace
