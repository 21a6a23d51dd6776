/*
 * Runs the plug-in module list over folders built in temporary directories and checks which files
 * it tries, which it keeps and what it reports. Modules() shows the kept modules alone, so
 * rejected files are followed through the log callback, which has to be set before LoadFolder. The
 * files tried are also compared with Qt's own name filter, and a folder that does not exist must
 * simply leave the list empty.
 */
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

    // One line for each file tried, kept or not: three copied libraries and the junk file.
    ASSERT_EQ(log.size(), 4);
    auto lineFor = [&](const char* name) {
        for (const QString& l : log)
            if (l.contains(QString::fromLatin1(name)))
                return l;
        // An empty string fails the endsWith checks below, so a file without a line is noticed.
        return QString();
    };
    EXPECT_TRUE(lineFor("/px_probe.so").endsWith(QStringLiteral("- Ok.")));
    EXPECT_TRUE(lineFor("px_probe_wrongcode.so").endsWith(QStringLiteral("- False,  not fancy dll.")));
    EXPECT_TRUE(lineFor("plain_library.so").endsWith(QStringLiteral("- False,  not fancy dll.")));
    // A file that cannot be opened as a library gets no reason after False; the "not fancy dll"
    // text is for one that opens but does not answer as a plug-in.
    EXPECT_TRUE(lineFor("junk.so").endsWith(QStringLiteral("- False.")));
    EXPECT_TRUE(lineFor("junk.so").startsWith(QStringLiteral("Load")));

    modules.FreeAll();
    EXPECT_TRUE(modules.Modules().empty());
}

// The folder's libraries are the files "*.so" names, as a directory name filter takes it:
// whatever the case of the suffix, links to files too, but no folder, hidden file or other name.
TEST(PluginModules, TriesTheFilesASoNameFilterNames)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir lib(tmp.path());
    ASSERT_TRUE(lib.mkdir(QStringLiteral("other")));
    const auto junk = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("not an ELF file") > 0;
    };
    for (const char* name : {"a.so", "B.SO", "c.So", "d.so.1", "e.txt", "so", ".f.so", "other/g.so"})
        ASSERT_TRUE(junk(lib.absoluteFilePath(QString::fromLatin1(name)))) << name;
    ASSERT_TRUE(lib.mkdir(QStringLiteral("h.so")));
    ASSERT_TRUE(QFile::link(lib.absoluteFilePath(QStringLiteral("other/g.so")), lib.absoluteFilePath(QStringLiteral("i.so"))));
    // The target does not exist, so this link is dangling and must not be tried.
    ASSERT_TRUE(QFile::link(lib.absoluteFilePath(QStringLiteral("missing")), lib.absoluteFilePath(QStringLiteral("j.so"))));

    QStringList tried;
    CPluginModules modules;
    modules.SetLog([&](const std::string& line) {
        // Hidden and System bring .f.so and the dangling link into the listing, so a wrong attempt
        // at them would show. The slash and the space make the name match whole: without the
        // slash, "so" would be found in the line for a.so.
        for (const QString& name : lib.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (QString::fromStdString(line).contains(QLatin1Char('/') + name + QLatin1Char(' ')))
                tried << name;
    });
    modules.LoadFolder(nullptr, lib.absolutePath().toStdString());
    // Sorting takes the loading order out of the comparison. Capitals sort first, so B.SO comes
    // before a.so.
    tried.sort();
    EXPECT_EQ(tried, (QStringList{"B.SO", "a.so", "c.So", "i.so"}));
    QStringList filtered = lib.entryList({QStringLiteral("*.so")}, QDir::Files);
    filtered.sort();
    EXPECT_EQ(tried, filtered);
    EXPECT_TRUE(modules.Modules().empty());
}

TEST(PluginModules, MissingFolderLoadsNothing)
{
    CPluginModules modules;
    modules.LoadFolder(nullptr, "/nonexistent/folder/LIB");
    EXPECT_TRUE(modules.Modules().empty());
}
