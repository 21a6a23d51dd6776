#pragma once
// The projections classifier's tests run the real application object on a temporary user
// folder, with a presets folder of their own that holds the template under test (the
// program's own template unless a test writes another).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>

#include "ShellTestSupport.h"
#include "geo/XMLGeoParts.h"
#include "geo/XMLGeoProjection.h"
#include "platform/Cp1251.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "shell/ProjectionsClassifier.h"

// The template the program ships, as the build copied it.
inline QString ShippedTemplate()
{
    return QStringLiteral(OV_BUILD_DIR "/Presets/Geography/projections.xml");
}

class ClassifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_qt = std::make_unique<QCoreApplication>(m_argc, m_argv);
        m_resources.emplace(ov::ProgramResources());
        ASSERT_TRUE(QDir().mkpath(PresetsFolder() + "/Geography"));
        ASSERT_TRUE(QFile::copy(ShippedTemplate(), TemplateFile()));
        StartApp();
    }
    void TearDown() override
    {
        m_app.reset();
        m_resources.reset();
        m_qt.reset();
    }

    // A new application object on the same folders, as a new start of the program (the old
    // one exits first, writing what it changed).
    void StartApp()
    {
        m_app.reset();
        m_app = std::make_unique<COrvApp>();
        m_app->LoadSettings();
        m_app->GetAppVariables()->SetPathAppPresets(PresetsFolder().toStdString());
        // The program starts its event log with the plug-ins, before the classifier loads.
        m_app->GetEventLog().Start(UserFolder().toStdString());
    }
    void Restart()
    {
        StartApp();
        ASSERT_EQ(C().Load(), 1);
    }

    CProjectionsClassifier& C() { return *m_app->GetClassifier(); }
    COrvApp& App() { return *m_app; }

    QString PresetsFolder() const { return m_presets.path(); }
    QString TemplateFile() const { return PresetsFolder() + "/Geography/projections.xml"; }
    QString UserFolder() const { return m_data.ProductFolder(); }
    QString WorkingFile() const { return UserFolder() + "/projections.xml"; }
    std::string EventLog() const
    {
        m_app->GetEventLog().Flush();
        return ov::Cp1251ToUtf8(ReadAll(UserFolder() + "/fnc_eventlog.htm").toStdString());
    }
    void WriteTemplate(const QByteArray& bytes)
    {
        QFile::remove(TemplateFile());
        ASSERT_TRUE(WriteAll(TemplateFile(), bytes));
    }

private:
    int m_argc = 1;
    char m_name[8] = "test";
    char* m_argv[2] = {m_name, nullptr};
    TempUserData m_data;
    QTemporaryDir m_presets;
    std::unique_ptr<QCoreApplication> m_qt;
    std::optional<ov::ResourceModuleScope> m_resources;
    std::unique_ptr<COrvApp> m_app;
};

// A small catalogue: one category with a geographic and a projected projection on datum "D"
// (spheroid "S", prime meridian "P"), an empty category, and a second datum nobody uses.
inline QByteArray SmallCatalogue()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<catalogue>\n"
        " <projections>\n"
        "  <category name=\"Первая\">\n"
        "   <projection name=\"Geo\" modelType=\"1\" unit=\"9102\" primeMeridianId=\"p-1\" datumId=\"d-1\" spheroidId=\"s-1\"/>\n"
        "   <projection name=\"Grid\" modelType=\"2abc\" unit=\"9001\" primeMeridianId=\"p-1\" datumId=\"d-1\" spheroidId=\"s-1\">\n"
        "    <type>1</type><zone></zone>\n"
        "    <param0>0.9996</param0><param1>500000</param1><param2>0</param2><param3>0</param3><param4>0</param4>\n"
        "    <param5>0</param5><param6>0</param6><param7>0</param7><param8>0</param8><param9>0</param9>\n"
        "   </projection>\n"
        "  </category>\n"
        "  <category name=\"Пустая\"/>\n"
        " </projections>\n"
        " <datums>\n"
        "  <datum id=\"d-1\" name=\"D\" type=\"1\"><param0>1</param0><param1>2</param1><param2>3</param2>"
        "<param3>0</param3><param4>0</param4><param5>0</param5><param6>1</param6></datum>\n"
        "  <datum id=\"d-2\" name=\"Unused\" type=\"2\"><param0>0</param0><param1>0</param1><param2>0</param2>"
        "<param3>0</param3><param4>0</param4><param5>0</param5><param6>0</param6></datum>\n"
        " </datums>\n"
        " <spheroids>\n"
        "  <spheroid id=\"s-1\" name=\"S\" a=\"6378137.0\" rf=\"298.257223563\" uom=\"9001\"/>\n"
        " </spheroids>\n"
        " <primeMeridians>\n"
        "  <primeMeridian id=\"p-1\" name=\"P\" GreenwichLongitude=\"0\" uom=\"9102\"/>\n"
        " </primeMeridians>\n"
        "</catalogue>\n");
}
