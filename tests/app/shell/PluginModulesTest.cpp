#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "shell/PluginModules.h"

namespace {

QString Fixture(const char* name)
{
    return QDir(QStringLiteral(OV_FIXTURE_LIB_DIR)).absoluteFilePath(QString::fromLatin1(name));
}

}  // namespace

TEST(PluginModules, KeepsOnlyModulesThatAnswer101)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir lib(tmp.path());
    ASSERT_TRUE(lib.mkdir(QStringLiteral("LIB")));
    ASSERT_TRUE(lib.cd(QStringLiteral("LIB")));
    for (const char* name : {"px_probe.so", "px_probe_wrongcode.so", "plain_library.so"})
        ASSERT_TRUE(QFile::copy(Fixture(name), lib.absoluteFilePath(QString::fromLatin1(name)))) << name;
    // A file that is not a library at all.
    QFile junk(lib.absoluteFilePath(QStringLiteral("junk.so")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an ELF file");
    junk.close();

    QStringList log;
    CPluginModules modules;
    modules.SetLog([&](const std::string& line) { log << QString::fromStdString(line); });
    modules.LoadFolder(nullptr, lib.absolutePath().toStdString());

    ASSERT_EQ(modules.Modules().size(), 1u);
    EXPECT_TRUE(QString::fromStdString(modules.Modules()[0].path).endsWith(QStringLiteral("/px_probe.so")));
    EXPECT_EQ(modules.Modules()[0].kind, OV_PLUGIN_KIND_FUNCTION);

    ASSERT_EQ(log.size(), 4);
    auto lineFor = [&](const char* name) {
        for (const QString& l : log)
            if (l.contains(QString::fromLatin1(name)))
                return l;
        return QString();
    };
    EXPECT_TRUE(lineFor("/px_probe.so").endsWith(QStringLiteral("- Ok.")));
    EXPECT_TRUE(lineFor("px_probe_wrongcode.so").endsWith(QStringLiteral("- False,  not fancy dll.")));
    EXPECT_TRUE(lineFor("plain_library.so").endsWith(QStringLiteral("- False,  not fancy dll.")));
    EXPECT_TRUE(lineFor("junk.so").endsWith(QStringLiteral("- False.")));
    EXPECT_TRUE(lineFor("junk.so").startsWith(QStringLiteral("Load")));

    modules.FreeAll();
    EXPECT_TRUE(modules.Modules().empty());
}

TEST(PluginModules, MissingFolderLoadsNothing)
{
    CPluginModules modules;
    modules.LoadFolder(nullptr, "/nonexistent/folder/LIB");
    EXPECT_TRUE(modules.Modules().empty());
}
