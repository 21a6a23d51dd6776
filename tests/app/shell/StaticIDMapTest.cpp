// Persistent command ids: handing out and giving back, the saved profile value, damaged
// values, and two runs of a program on one profile.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <cstring>

#include "shell/StaticIDMap.h"

namespace {

QByteArray IdRecord(const char* name, uint32_t id)
{
    QByteArray r(name);
    r.append('\0');
    r.append(reinterpret_cast<const char*>(&id), 4);
    return r;
}

TEST(StaticIds, HandingOutAndGivingBack)
{
    CStaticIDMap map;
    EXPECT_EQ(map.GetID(nullptr, 0), 10000u);
    EXPECT_EQ(map.GetID("", 0), 10001u);   // an empty name is no name
    const unsigned pane = map.GetID("Pane", 0);
    EXPECT_EQ(pane, 10002u);
    EXPECT_EQ(map.GetID("Pane", 0), pane);
    EXPECT_EQ(map.GetID("pane", 1), CStaticIDMap::kNotFound);   // names compare with case
    EXPECT_EQ(map.GetNameCount(), 1);
    EXPECT_EQ(map.GetKind(pane), unsigned(CStaticIDMap::KindNamed));
    EXPECT_EQ(map.GetKind(10000), unsigned(CStaticIDMap::KindUnnamed));

    // A named id goes back only with its name.
    map.ReleaseID(pane, nullptr);
    EXPECT_EQ(map.GetKind(pane), unsigned(CStaticIDMap::KindNamed));
    map.ReleaseID(pane, "Pane");
    EXPECT_EQ(map.GetKind(pane), 0u);
    // It was the newest id: the counter steps back and hands it out again.
    EXPECT_EQ(map.GetCounter(), 10002u);
    EXPECT_EQ(map.GetID(nullptr, 0), 10002u);
    // An older id goes to the free list and comes out next.
    map.ReleaseID(10000, nullptr);
    map.ReleaseID(10000, nullptr);   // listed once
    EXPECT_EQ(map.GetID(nullptr, 0), 10000u);
    EXPECT_EQ(map.GetID(nullptr, 0), 10003u);
    // Ids outside the range are ignored, apart from the name given with them.
    map.GetID("Far", 0);
    map.ReleaseID(9999, "Far");
    map.ReleaseID(57344, nullptr);
    EXPECT_EQ(map.GetID("Far", 1), CStaticIDMap::kNotFound);
    EXPECT_EQ(map.GetNameCount(), 0);
}

TEST(StaticIds, CounterWrapsAndSkipsIdsInUse)
{
    CStaticIDMap map;
    for (unsigned i = 0; i < CStaticIDMap::kEndId - CStaticIDMap::kFirstId - 2; ++i)
        map.GetID(nullptr, 0);
    EXPECT_EQ(map.GetID(nullptr, 0), 57342u);
    EXPECT_EQ(map.GetID(nullptr, 0), 57343u);
    map.ReleaseID(10005, nullptr);
    map.ReleaseID(10001, nullptr);
    EXPECT_EQ(map.GetID(nullptr, 0), 10001u);   // the free list first
    EXPECT_EQ(map.GetID(nullptr, 0), 10005u);
    map.ReleaseID(10003, nullptr);
    // The counter passed 57343: it restarts at 10000 and skips what is in use.
    EXPECT_EQ(map.GetID(nullptr, 0), 10003u);
    // Every id taken: the last one tried is handed out although it is in use.
    const unsigned again = map.GetID(nullptr, 0);
    EXPECT_GE(again, 10000u);
    EXPECT_LT(again, 57344u);
}

class Profile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("profile.ini"));
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(Profile, SavedBytesAreTheRecords)
{
    {
        CStaticIDMap map;
        map.GetID(nullptr, 0);
        map.GetID("Edit_2", 0);
        map.GetID("Панель", 0);
        QSettings profile(path, QSettings::IniFormat);
        map.Save(profile);
    }
    QSettings profile(path, QSettings::IniFormat);
    EXPECT_EQ(profile.value(QStringLiteral("Settings/StaticID/Count")).toInt(), 2);
    const QByteArray data = profile.value(QStringLiteral("Settings/StaticID/Data")).toByteArray();
    EXPECT_EQ(data, IdRecord("Edit_2", 10001) + IdRecord("Панель", 10002));

    CStaticIDMap loaded;
    loaded.Load(profile);
    EXPECT_EQ(loaded.GetID("Edit_2", 1), 10001u);
    EXPECT_EQ(loaded.GetID("Панель", 1), 10002u);
    // Loaded ids are in use; the counter only moves past an id equal to it.
    EXPECT_EQ(loaded.GetID(nullptr, 0), 10000u);
    EXPECT_EQ(loaded.GetID(nullptr, 0), 10003u);
}

TEST_F(Profile, DamagedDataLoadsOnlyWholeRecords)
{
    const QByteArray good = IdRecord("Alpha", 10000) + IdRecord("Beta", 10001);
    const struct {
        const char* what;
        int count;
        QByteArray data;
        std::vector<std::pair<const char*, unsigned>> want;   // names expected to load
    } cases[] = {
        {"whole", 2, good, {{"Alpha", 10000}, {"Beta", 10001}}},
        {"count larger than the records", 9, good, {{"Alpha", 10000}, {"Beta", 10001}}},
        {"count smaller", 1, good, {{"Alpha", 10000}}},
        {"cut in the second id", 2, good.left(good.size() - 2), {{"Alpha", 10000}}},
        {"cut in the second name", 2, good.left(good.size() - 6), {{"Alpha", 10000}}},
        {"no zero byte at all", 1, QByteArray("Alpha"), {}},
        {"id out of range", 2, IdRecord("Low", 9999) + IdRecord("Beta", 10001), {{"Beta", 10001}}},
        {"id 57344", 1, IdRecord("High", 57344), {}},
        {"id twice", 2, IdRecord("One", 10004) + IdRecord("Two", 10004), {{"One", 10004}}},
        {"name twice", 2, IdRecord("One", 10004) + IdRecord("One", 10005), {{"One", 10004}}},
        {"zero count", 0, good, {}},
        {"negative count", -3, good, {}},
    };
    for (const auto& c : cases) {
        {
            QSettings profile(path, QSettings::IniFormat);
            profile.clear();
            profile.setValue(QStringLiteral("Settings/StaticID/Count"), c.count);
            profile.setValue(QStringLiteral("Settings/StaticID/Data"), c.data);
        }
        QSettings profile(path, QSettings::IniFormat);
        CStaticIDMap map;
        map.Load(profile);
        EXPECT_EQ(map.GetNameCount(), static_cast<int>(c.want.size())) << c.what;
        for (const auto& [name, id] : c.want)
            EXPECT_EQ(map.GetID(name, 1), id) << c.what << " " << name;
    }
    // No "Data" at all.
    QSettings profile(path, QSettings::IniFormat);
    profile.clear();
    profile.setValue(QStringLiteral("Settings/StaticID/Count"), 4);
    CStaticIDMap map;
    map.Load(profile);
    EXPECT_EQ(map.GetNameCount(), 0);
}

TEST_F(Profile, NamesKeepTheirIdsAcrossRuns)
{
    const QString harness = QStringLiteral(OV_STATICID_HARNESS);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    auto run = [&](const QStringList& names) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(harness, names);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0);
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    };
    const QStringList first = run({QStringLiteral("Edit_1"), QStringLiteral("Edit_2")});
    // The second run asks in another order and for a new name first.
    const QStringList second = run({QStringLiteral("Toolbar"), QStringLiteral("Edit_2"), QStringLiteral("Edit_1")});
    ASSERT_EQ(first.size(), 2);
    ASSERT_EQ(second.size(), 3);
    EXPECT_EQ(first[1], second[1]);
    EXPECT_EQ(first[0], second[2]);
    EXPECT_EQ(first[1], QStringLiteral("Edit_2=10002"));

    // The profile as Qt reads it: name, zero byte, u32 little-endian, for every name.
    QSettings profile(dir.filePath(QStringLiteral("Telvora/Orvanta.ini")), QSettings::IniFormat);
    EXPECT_EQ(profile.value(QStringLiteral("Settings/StaticID/Count")).toInt(), 3);
    const QByteArray data = profile.value(QStringLiteral("Settings/StaticID/Data")).toByteArray();
    const unsigned toolbar = second[0].section('=', 1).toUInt();
    EXPECT_EQ(data, IdRecord("Edit_1", 10001) + IdRecord("Edit_2", 10002) + IdRecord("Toolbar", toolbar));
}

}  // namespace
