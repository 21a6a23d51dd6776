// The projections classifier over its working file: the first start's copy of the template,
// the damaged file kept aside, the catalogue operations with their filters and refusals, what
// reaches the file and when, and records that outlive the document they came from.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <memory>
#include <string>
#include <vector>

#include "ProjectionsTestSupport.h"
#include "geo/ProjectionData.h"
#include "shell/XmlDocument.h"

namespace {

template <class T>
std::vector<std::string> Names(CGeoObjectList<T>& list)
{
    std::vector<std::string> names;
    for (long i = 0; i < list.GetLength(); ++i)
        names.push_back(list.GetAt(i)->GetName());
    return names;
}

std::vector<std::string> ProjectionNames(CProjectionsClassifier& c, const char* category = nullptr, int model = 0,
                                         CDatum* datum = nullptr)
{
    CGeoObjectList<CGeoProjection> list;
    EXPECT_EQ(c.GetProjections(&list, category, model, datum, nullptr, nullptr), 1);
    return Names(list);
}

CXmlNode* ElementOf(ov::CatalogueNode* node)
{
    return dynamic_cast<CXmlNode*>(node);
}

std::vector<std::string> AttributeNames(const CXmlNode* element)
{
    std::vector<std::string> names;
    for (const auto& a : element->Attributes())
        names.push_back(a.first);
    return names;
}

// A free projection of the small catalogue's "Первая" category on its own datum, spheroid and
// prime meridian (equal copies, not bound).
std::unique_ptr<CXMLGeoProjection> FreeProjection(CProjectionsClassifier& c, const char* name)
{
    std::unique_ptr<CGeoProjection> model(c.FindProjection(-1, 1, nullptr, nullptr, nullptr, nullptr));
    auto p = std::make_unique<CXMLGeoProjection>();
    p->SetName(name);
    p->SetCategory("Первая");
    p->SetModelType(2);
    p->SetUnit(9001);
    p->SetZone(7);
    for (int i = 0; i < 10; ++i)
        p->SetParam(i, i + 0.5);
    // Copies of the records without their elements.
    auto* d = new CXMLDatum;
    d->SetName(model->GetDatum()->GetName().c_str());
    d->SetMethod(model->GetDatum()->GetMethod());
    for (int i = 0; i < 7; ++i)
        d->SetParam(i, model->GetDatum()->GetParam(i));
    p->SetDatum(d);
    auto* s = new CXMLSpheroid;
    s->SetName(model->GetSpheroid()->GetName().c_str());
    s->SetSemiMajor(model->GetSpheroid()->GetSemiMajor(9001));
    s->SetInvFlattening(model->GetSpheroid()->GetInvFlattening());
    p->SetSpheroid(s);
    auto* m = new CXMLPrimeMeridian;
    m->SetName(model->GetPrimeMeridian()->GetName().c_str());
    p->SetPrimeMeridian(m);
    return p;
}

}  // namespace

class ClassifierSmall : public ClassifierTest {
protected:
    void SetUp() override
    {
        ClassifierTest::SetUp();
        WriteTemplate(SmallCatalogue());
        ASSERT_EQ(C().Load(), 1);
    }
    // The catalogue as the document holds it.
    std::string Bytes()
    {
        CXmlDocument doc;
        EXPECT_EQ(doc.Load(WorkingFile().toStdString()), 1);
        return doc.ToBytes();
    }
    std::string Snapshot()
    {
        // What a save would write now, without saving.
        CGeoObjectList<CGeoProjection> p;
        CGeoObjectList<CDatum> d;
        C().GetProjections(&p, nullptr, 0, nullptr, nullptr, nullptr);
        C().GetDatums(&d);
        std::string text;
        for (long i = 0; i < p.GetLength(); ++i)
            text += p.GetAt(i)->GetCategory() + "/" + p.GetAt(i)->GetName() + ";";
        for (long i = 0; i < d.GetLength(); ++i)
            text += d.GetAt(i)->GetName() + ";";
        std::vector<std::string> cats;
        C().GetCategories(&cats, 0);
        for (const auto& n : cats)
            text += "[" + n + "]";
        return text;
    }
};

TEST_F(ClassifierTest, FirstStartCopiesTheTemplateAndLaterStartsReadTheWorkingFile)
{
    ASSERT_FALSE(QFileInfo::exists(WorkingFile()));
    ASSERT_EQ(C().Load(), 1);
    ASSERT_TRUE(QFileInfo::exists(WorkingFile()));
    EXPECT_EQ(C().GetPath(), WorkingFile().toStdString());
    EXPECT_EQ(ProjectionNames(C()).size(), 122u);
    EXPECT_EQ(C().IsModified(), 0);

    // A later start reads the user's file, not the template.
    ASSERT_EQ(C().AddCategory("Моя"), 1);
    Restart();
    std::vector<std::string> names;
    ASSERT_EQ(C().GetCategories(&names, 0), 1);
    EXPECT_EQ(names.back(), "Моя");
}

TEST_F(ClassifierTest, ATemplateWithoutPrimeMeridiansGetsTheSectionAppendedAndSaved)
{
    QByteArray bytes = SmallCatalogue();
    const qsizetype from = bytes.indexOf(" <primeMeridians>");
    const qsizetype to = bytes.indexOf("</primeMeridians>") + int(strlen("</primeMeridians>\n"));
    bytes.remove(from, to - from);
    WriteTemplate(bytes);
    ASSERT_EQ(C().Load(), 1);
    EXPECT_EQ(C().IsModified(), 0);

    CXmlDocument saved;
    ASSERT_EQ(saved.Load(WorkingFile().toStdString()), 1);
    ov::XmlRef root = saved.GetDocumentElement();
    const CXmlNode* last = root->ChildAt(root->ChildCount() - 1);
    EXPECT_EQ(last->GetName(), "primeMeridians");
    EXPECT_EQ(last->ChildCount(), 0u);

    // A free prime meridian now resolves to nothing, so an add is refused.
    auto p = std::make_unique<CXMLGeoProjection>();
    p->SetCategory("Первая");
    CGeoObjectList<CDatum> datums;
    C().GetDatums(&datums);
    p->SetDatum(datums.GetAt(0)->Clone());
    EXPECT_EQ(C().AddProjection(p.get()), 0);
    EXPECT_EQ(ProjectionNames(C(), "Первая").size(), 2u);
}

// A working file that cannot be loaded is kept beside the template's copy, replacing an older
// kept one, and the event log names it.
TEST_F(ClassifierTest, ADamagedWorkingFileIsKeptAsBadAndTheTemplateTakesItsPlace)
{
    ASSERT_TRUE(WriteAll(WorkingFile() + ".bad", "older"));
    const QByteArray damaged = ReadAll(ShippedTemplate()).left(500);
    ASSERT_TRUE(WriteAll(WorkingFile(), damaged));
    ASSERT_EQ(C().Load(), 1);
    EXPECT_EQ(ReadAll(WorkingFile() + ".bad"), damaged);
    EXPECT_EQ(ProjectionNames(C()).size(), 122u);
    EXPECT_NE(EventLog().find((WorkingFile() + ".bad").toStdString()), std::string::npos) << EventLog();
}

// The start only readies the catalogue: nothing is read (no kept copy, no log line) until the
// first question, which gets what a load at once gives; a deferred load that fails is reported
// once, and a close drops one still waiting. A first start still copies the template at once.
TEST_F(ClassifierTest, ADeferredLoadRunsAtTheFirstQuestion)
{
    const QByteArray damaged = ReadAll(ShippedTemplate()).left(500);
    ASSERT_TRUE(WriteAll(WorkingFile(), damaged));
    int failures = 0;
    C().LoadWhenAsked([&] { ++failures; });
    EXPECT_FALSE(QFileInfo::exists(WorkingFile() + ".bad"));
    EXPECT_EQ(EventLog().find(".bad"), std::string::npos);
    EXPECT_EQ(ReadAll(WorkingFile()), damaged);

    std::vector<std::string> names;
    ASSERT_EQ(C().GetCategories(&names, 0), 1);
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(ReadAll(WorkingFile() + ".bad"), damaged);
    EXPECT_EQ(ProjectionNames(C()).size(), 122u);
    EXPECT_EQ(failures, 0);

    // The path is a question too.
    Restart();
    C().LoadWhenAsked([&] { ++failures; });
    EXPECT_EQ(C().GetPath(), WorkingFile().toStdString());
    EXPECT_EQ(C().IsLoaded(), 1);

    // Without a working file (a first start) the template's copy is made at once.
    C().Close();
    ASSERT_TRUE(QFile::remove(WorkingFile()));
    C().LoadWhenAsked([&] { ++failures; });
    EXPECT_TRUE(QFileInfo::exists(WorkingFile()));
    EXPECT_EQ(failures, 0);

    C().Close();
    ASSERT_TRUE(WriteAll(WorkingFile(), "<broken"));
    QFile::remove(TemplateFile());
    C().LoadWhenAsked([&] { ++failures; });
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(C().GetDatums(nullptr), 0);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(C().IsLoaded(), 0);
    EXPECT_EQ(failures, 1);

    ASSERT_TRUE(WriteAll(WorkingFile(), "<broken"));
    C().LoadWhenAsked([&] { ++failures; });
    C().Close();
    EXPECT_EQ(C().IsLoaded(), 0);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(ReadAll(WorkingFile()), QByteArray("<broken"));
}

TEST_F(ClassifierTest, AWorkingFileThatCannotBeKeptIsNotOverwritten)
{
    // A folder in the way of the kept copy makes the rename fail.
    ASSERT_TRUE(QDir().mkpath(WorkingFile() + ".bad/inside"));
    ASSERT_TRUE(WriteAll(WorkingFile(), "<broken"));
    EXPECT_EQ(C().Load(), 0);
    EXPECT_EQ(C().IsLoaded(), 0);
    EXPECT_EQ(ReadAll(WorkingFile()), QByteArray("<broken"));
}

// Every way the catalogue fails to open leaves it closed, and a closed catalogue answers every
// walking operation with 0 or null and changes nothing.
TEST_F(ClassifierTest, FailedOpeningsLeaveTheCatalogueClosed)
{
    const struct {
        const char* what;
        QByteArray templateBytes;
    } cases[] = {
        {"no template", QByteArray()},
        {"not XML", QByteArrayLiteral("projections")},
        {"no projections", QByteArrayLiteral("<c><datums/><spheroids/></c>")},
        {"no datums", QByteArrayLiteral("<c><projections/><spheroids/></c>")},
        {"no spheroids", QByteArrayLiteral("<c><projections/><datums/></c>")},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        QFile::remove(WorkingFile());
        QFile::remove(WorkingFile() + ".bad");
        if (tc.templateBytes.isNull())
            QFile::remove(TemplateFile());
        else
            WriteTemplate(tc.templateBytes);
        EXPECT_EQ(C().Load(), 0);
        EXPECT_EQ(C().IsLoaded(), 0);

        CGeoObjectList<CGeoProjection> projections;
        CGeoObjectList<CDatum> datums;
        CGeoObjectList<CSpheroid> spheroids;
        CGeoObjectList<CPrimeMeridian> meridians;
        std::vector<std::string> categories;
        EXPECT_EQ(C().GetProjections(&projections, nullptr, 0, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(C().GetDatums(&datums), 0);
        EXPECT_EQ(C().GetSpheroids(&spheroids), 0);
        EXPECT_EQ(C().GetPrimeMeridians(&meridians), 0);
        EXPECT_EQ(C().GetCategories(&categories, 0), 0);
        EXPECT_EQ(projections.GetLength() + datums.GetLength() + spheroids.GetLength() + meridians.GetLength(), 0);
        EXPECT_TRUE(categories.empty());
        EXPECT_EQ(C().AddCategory("x"), 0);
        EXPECT_EQ(C().RenameCategory("x", "y"), 0);
        EXPECT_EQ(C().DeleteCategory("x"), 0);
        CXMLDatum datum;
        CXMLSpheroid spheroid;
        CXMLPrimeMeridian meridian;
        CXMLGeoProjection projection;
        EXPECT_EQ(C().AddDatum(&datum), 0);
        EXPECT_EQ(C().AddSpheroid(&spheroid), 0);
        EXPECT_EQ(C().AddPrimeMeridian(&meridian), 0);
        EXPECT_EQ(C().AddProjection(&projection), 0);
        EXPECT_EQ(C().FindProjection(-1, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(C().IsModified(), 0);
    }
}

TEST_F(ClassifierSmall, ReloadDropsChangesAndExitWritesThem)
{
    const QByteArray onDisk = ReadAll(WorkingFile());
    ASSERT_EQ(C().AddCategory("Временная"), 1);
    EXPECT_EQ(C().IsModified(), 1);
    ASSERT_EQ(C().Reload(), 1);
    EXPECT_EQ(ReadAll(WorkingFile()), onDisk);
    std::vector<std::string> names;
    C().GetCategories(&names, 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Первая", "Пустая"}));

    ASSERT_EQ(C().AddCategory("Постоянная"), 1);
    Restart();
    names.clear();
    C().GetCategories(&names, 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Первая", "Пустая", "Постоянная"}));
}

TEST_F(ClassifierSmall, AFailedSaveKeepsTheOldFileAndIsLogged)
{
    ASSERT_EQ(C().AddCategory("Новая"), 1);
    // A folder where the file was: the rename over it fails.
    ASSERT_TRUE(QFile::remove(WorkingFile()));
    ASSERT_TRUE(QDir().mkpath(WorkingFile() + "/x"));
    C().Close();
    EXPECT_TRUE(QFileInfo(WorkingFile()).isDir());
    EXPECT_NE(EventLog().find("Файл проекций не сохранён: " + WorkingFile().toStdString()), std::string::npos)
        << EventLog();
    // No temporary is left behind.
    EXPECT_EQ(QDir(UserFolder()).entryList({"projections.xml.*"}, QDir::Files).size(), 0);
}

TEST_F(ClassifierSmall, RestoreTemplateBringsTheTemplateBackAlsoWithoutAWorkingFile)
{
    ASSERT_EQ(C().AddCategory("Новая"), 1);
    ASSERT_EQ(C().RestoreTemplate(), 1);
    EXPECT_EQ(Snapshot().find("Новая"), std::string::npos);

    ASSERT_TRUE(QFile::remove(WorkingFile()));
    EXPECT_EQ(C().RestoreTemplate(), 1);
    EXPECT_TRUE(QFileInfo::exists(WorkingFile()));
    EXPECT_EQ(C().IsLoaded(), 1);

    // Something that cannot be removed: 0, no exception, closed.
    ASSERT_TRUE(QFile::remove(WorkingFile()));
    ASSERT_TRUE(QDir().mkpath(WorkingFile() + "/x"));
    EXPECT_EQ(C().RestoreTemplate(), 0);
    EXPECT_EQ(C().IsLoaded(), 0);
}

TEST_F(ClassifierSmall, ProjectionsAreBuiltFromTheirElements)
{
    CGeoObjectList<CGeoProjection> list;
    ASSERT_EQ(C().GetProjections(&list, nullptr, 0, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(list.GetLength(), 2);
    CGeoProjection* geo = list.GetAt(0);
    CGeoProjection* grid = list.GetAt(1);
    EXPECT_EQ(geo->HasNode(), 1);
    EXPECT_EQ(geo->GetCategory(), "Первая");
    EXPECT_EQ(geo->GetModelType(), 1);
    EXPECT_EQ(geo->GetUnit(), 9102);
    EXPECT_EQ(geo->GetDatum()->GetName(), "D");
    EXPECT_EQ(geo->GetDatum()->GetMethod(), 1);
    EXPECT_EQ(geo->GetDatum()->GetParam(2), 3.0);
    EXPECT_EQ(geo->GetSpheroid()->GetName(), "S");
    EXPECT_EQ(geo->GetPrimeMeridian()->GetName(), "P");
    // "2abc" reads as 2 and an empty zone as 0.
    EXPECT_EQ(grid->GetModelType(), 2);
    EXPECT_EQ(grid->GetType(), 1);
    EXPECT_EQ(grid->GetZone(), 0);
    EXPECT_EQ(grid->GetParam(0), 0.9996);
    EXPECT_EQ(grid->GetParam(1), 500000.0);
    EXPECT_EQ(geo->GetDatum()->HasNode(), 1);
}

TEST_F(ClassifierSmall, FiltersAndFindProjection)
{
    // The category filter compares with case and gives the projections the argument's name.
    EXPECT_EQ(ProjectionNames(C(), "Первая").size(), 2u);
    EXPECT_TRUE(ProjectionNames(C(), "первая").empty());
    EXPECT_EQ(ProjectionNames(C(), nullptr, 2), (std::vector<std::string>{"Grid"}));

    CGeoObjectList<CDatum> datums;
    ASSERT_EQ(C().GetDatums(&datums), 1);
    ASSERT_EQ(Names(datums), (std::vector<std::string>{"D", "Unused"}));
    EXPECT_EQ(ProjectionNames(C(), nullptr, 0, datums.GetAt(0)).size(), 2u);
    EXPECT_TRUE(ProjectionNames(C(), nullptr, 0, datums.GetAt(1)).empty());
    // A free filter equal to the catalogue's datum passes; one with another name does not.
    std::unique_ptr<CDatum> free(new CXMLDatum);
    free->CopyFrom(datums.GetAt(0));
    static_cast<CXMLDatum*>(free.get())->SetNode(nullptr);
    EXPECT_EQ(ProjectionNames(C(), nullptr, 0, free.get()).size(), 2u);
    free->SetName("d");
    EXPECT_TRUE(ProjectionNames(C(), nullptr, 0, free.get()).empty());

    const struct {
        int skip;
        int model;
        const char* expected;
    } finds[] = {{-1, 0, "Geo"}, {0, 0, "Grid"}, {1, 0, nullptr}, {-1, 2, "Grid"}, {-1, 3, nullptr}};
    for (const auto& f : finds) {
        std::unique_ptr<CGeoProjection> p(C().FindProjection(f.skip, f.model, nullptr, nullptr, nullptr, nullptr));
        if (f.expected == nullptr) {
            EXPECT_EQ(p, nullptr) << f.skip << " " << f.model;
        } else {
            ASSERT_NE(p, nullptr) << f.skip << " " << f.model;
            EXPECT_EQ(p->GetName(), f.expected);
        }
    }
}

TEST_F(ClassifierSmall, Categories)
{
    std::vector<std::string> names;
    ASSERT_EQ(C().GetCategories(&names, 0), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"Первая", "Пустая"}));
    names.clear();
    ASSERT_EQ(C().GetCategories(&names, 2), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"Первая"}));

    EXPECT_EQ(C().AddCategory("Первая"), 0);
    EXPECT_EQ(C().IsModified(), 0);
    EXPECT_EQ(C().DeleteCategory("Первая"), 0);
    EXPECT_EQ(C().DeleteCategory("пустая"), 0);
    EXPECT_EQ(C().RenameCategory("нет такой", "x"), 0);
    // Renaming folds Cyrillic case, and may give a name another category has.
    EXPECT_EQ(C().RenameCategory("ПУСТАЯ", "Первая"), 1);
    EXPECT_EQ(C().IsModified(), 1);
    names.clear();
    C().GetCategories(&names, 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Первая", "Первая"}));
    // The filter matches both; adds and deletes find the first.
    auto p = FreeProjection(C(), "Third");
    ASSERT_EQ(C().AddProjection(p.get()), 1);
    EXPECT_EQ(ProjectionNames(C(), "Первая"), (std::vector<std::string>{"Geo", "Grid", "Third"}));
    EXPECT_EQ(C().DeleteCategory("Первая"), 0);

    ASSERT_EQ(C().AddCategory("Третья"), 1);
    EXPECT_EQ(C().DeleteCategory("Третья"), 1);
}

TEST_F(ClassifierSmall, AddProjectionWritesTheLayoutAndRefusesWhatItCannotResolve)
{
    const std::string before = Snapshot();
    auto noCategory = FreeProjection(C(), "X");
    noCategory->SetCategory("Нет");
    EXPECT_EQ(C().AddProjection(noCategory.get()), 0);
    auto otherDatum = FreeProjection(C(), "X");
    otherDatum->GetDatum()->SetName("D2");
    EXPECT_EQ(C().AddProjection(otherDatum.get()), 0);
    EXPECT_EQ(otherDatum->HasNode(), 0);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(C().IsModified(), 0);

    auto p = FreeProjection(C(), "New");
    ASSERT_EQ(C().AddProjection(p.get()), 1);
    EXPECT_EQ(p->HasNode(), 1);
    // The free records were bound to the catalogue's.
    EXPECT_EQ(p->GetDatum()->HasNode(), 1);
    CXmlNode* e = ElementOf(p->GetNode());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(AttributeNames(e), (std::vector<std::string>{"name", "modelType", "unit", "primeMeridianId",
                                                           "datumId", "spheroidId"}));
    std::vector<std::string> children;
    for (size_t i = 0; i < e->ChildCount(); ++i)
        children.push_back(e->ChildAt(i)->GetName());
    EXPECT_EQ(children, (std::vector<std::string>{"type", "zone", "param0", "param1", "param2", "param3", "param4",
                                                  "param5", "param6", "param7", "param8", "param9"}));
    EXPECT_EQ(e->ChildByName("param3")->GetValue(), "3.500000000000000");
    std::string id;
    e->GetAttribute("datumId", id);
    EXPECT_EQ(id, "d-1");
}

TEST_F(ClassifierSmall, RecordsAddedGetIdsAndTheirAttributesInOrder)
{
    CXMLDatum datum;
    datum.SetName("New datum");
    datum.SetMethod(0);
    datum.SetParam(0, 10);
    ASSERT_EQ(C().AddDatum(&datum), 1);
    CXMLSpheroid spheroid;
    spheroid.SetName("New spheroid");
    spheroid.SetSemiMajor(6378137);
    ASSERT_EQ(C().AddSpheroid(&spheroid), 1);
    CXMLPrimeMeridian meridian;
    meridian.SetName("New meridian");
    ASSERT_EQ(C().AddPrimeMeridian(&meridian), 1);
    const struct {
        CXmlNode* element;
        std::vector<std::string> attributes;
    } cases[] = {
        {ElementOf(datum.GetNode()), {"id", "name", "type"}},
        {ElementOf(spheroid.GetNode()), {"id", "name", "a", "rf", "uom"}},
        {ElementOf(meridian.GetNode()), {"id", "name", "GreenwichLongitude", "uom"}},
    };
    for (const auto& tc : cases) {
        ASSERT_NE(tc.element, nullptr);
        EXPECT_EQ(AttributeNames(tc.element), tc.attributes);
        std::string id;
        ASSERT_TRUE(tc.element->GetId(id));
        EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9a-f]{1,8}-[0-9a-f]{1,4}-[0-9a-f]{1,4}-[0-9a-f]{2,16}$"))) << id;
    }
    std::string a;
    ElementOf(spheroid.GetNode())->GetAttribute("a", a);
    EXPECT_EQ(a, "6378137.000000000000000");
    EXPECT_EQ(ElementOf(datum.GetNode())->ElementCount(), 7u);
}

TEST_F(ClassifierSmall, DeletingARecordInUse)
{
    CGeoObjectList<CDatum> datums;
    C().GetDatums(&datums);
    const std::string before = Snapshot();
    EXPECT_EQ(C().DeleteDatum(datums.GetAt(0), 0), 0);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(C().IsModified(), 0);

    CGeoObjectList<CSpheroid> spheroids;
    C().GetSpheroids(&spheroids);
    EXPECT_EQ(C().DeleteSpheroid(spheroids.GetAt(0), 0), 0);

    EXPECT_EQ(C().DeleteDatum(datums.GetAt(1), 0), 1);
    EXPECT_EQ(C().DeleteDatum(datums.GetAt(0), 1), 1);
    EXPECT_TRUE(ProjectionNames(C()).empty());
    datums.RemoveAll();
    C().GetDatums(&datums);
    EXPECT_EQ(datums.GetLength(), 0);
    EXPECT_EQ(C().IsModified(), 1);

    CXMLDatum unbound;
    EXPECT_EQ(C().DeleteDatum(&unbound, 1), 0);
    CXMLGeoProjection unboundProjection;
    EXPECT_EQ(C().DeleteProjection(&unboundProjection), 0);
    EXPECT_EQ(C().UpdateDatum(&unbound), 0);
    EXPECT_EQ(C().RefreshDatum(&unbound), 0);
}

TEST_F(ClassifierSmall, UpdateProjectionRewritesInPlaceOrMovesToTheEndOfItsNewCategory)
{
    std::unique_ptr<CGeoProjection> geo(C().FindProjection(-1, 0, nullptr, nullptr, nullptr, nullptr));
    geo->SetName("Geo 2");
    ASSERT_EQ(C().UpdateProjection(geo.get()), 1);
    EXPECT_EQ(ProjectionNames(C(), "Первая"), (std::vector<std::string>{"Geo 2", "Grid"}));

    geo->SetCategory("Нет");
    EXPECT_EQ(C().UpdateProjection(geo.get()), 0);
    geo->SetCategory("Пустая");
    ASSERT_EQ(C().UpdateProjection(geo.get()), 1);
    EXPECT_EQ(ProjectionNames(C(), "Первая"), (std::vector<std::string>{"Grid"}));
    EXPECT_EQ(ProjectionNames(C(), "Пустая"), (std::vector<std::string>{"Geo 2"}));
    // The record now stands for the moved element.
    geo->SetName("Geo 3");
    ASSERT_EQ(C().UpdateProjection(geo.get()), 1);
    EXPECT_EQ(ProjectionNames(C(), "Пустая"), (std::vector<std::string>{"Geo 3"}));
    ASSERT_EQ(C().RefreshProjection(geo.get()), 1);
    EXPECT_EQ(geo->GetCategory(), "Пустая");
}

// An element written before a section existed lacks its reference; an update writes it.
TEST_F(ClassifierTest, UpdatesWriteTheAttributesAnOldElementLacks)
{
    QByteArray bytes = SmallCatalogue();
    bytes.replace(" primeMeridianId=\"p-1\"", "");
    WriteTemplate(bytes);
    ASSERT_EQ(C().Load(), 1);
    std::unique_ptr<CGeoProjection> geo(C().FindProjection(-1, 1, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(geo, nullptr);
    CGeoObjectList<CPrimeMeridian> meridians;
    C().GetPrimeMeridians(&meridians);
    geo->SetPrimeMeridian(meridians.GetAt(0)->Clone());
    ASSERT_EQ(C().UpdateProjection(geo.get()), 1);
    CXmlNode* e = ElementOf(static_cast<CXMLGeoProjection*>(geo.get())->GetNode());
    EXPECT_EQ(AttributeNames(e),
              (std::vector<std::string>{"name", "modelType", "unit", "datumId", "spheroidId", "primeMeridianId"}));
    std::string id;
    e->GetAttribute("primeMeridianId", id);
    EXPECT_EQ(id, "p-1");
}

TEST_F(ClassifierSmall, RecordsKeptAcrossAReloadTouchOnlyTheirOwnDetachedElements)
{
    CGeoObjectList<CGeoProjection> projections;
    CGeoObjectList<CDatum> datums;
    C().GetProjections(&projections, nullptr, 0, nullptr, nullptr, nullptr);
    C().GetDatums(&datums);
    ASSERT_EQ(C().Reload(), 1);
    const std::string fresh = Snapshot();

    datums.GetAt(0)->SetName("Changed");
    EXPECT_EQ(C().UpdateDatum(datums.GetAt(0)), 1);
    datums.GetAt(0)->SetName("Other");
    EXPECT_EQ(C().RefreshDatum(datums.GetAt(0)), 1);
    EXPECT_EQ(datums.GetAt(0)->GetName(), "Changed");
    // Its category is gone with the old document.
    EXPECT_EQ(C().RefreshProjection(projections.GetAt(1)), 1);
    EXPECT_EQ(projections.GetAt(1)->GetCategory(), "");
    projections.GetAt(1)->SetCategory("Первая");
    EXPECT_EQ(C().UpdateProjection(projections.GetAt(1)), 1);
    EXPECT_EQ(C().DeleteProjection(projections.GetAt(0)), 0);
    EXPECT_EQ(C().DeleteDatum(datums.GetAt(0), 1), 0);
    EXPECT_EQ(Snapshot(), fresh);

    // After the catalogue is closed too, the records still work on and release cleanly.
    C().Close();
    EXPECT_EQ(C().UpdateDatum(datums.GetAt(1)), 1);
    projections.RemoveAll();
    datums.RemoveAll();
}

// ChooseProjection runs "ManagerProjections" with the caller's projection and its own argument
// object; the choice arrives in the target, a cancel changes nothing.
TEST_F(ClassifierTest, ChooseProjectionThroughTheManagerCommand)
{
    ASSERT_EQ(C().Load(), 1);
    CXMLGeoProjection mine;
    mine.SetName("mine");
    EXPECT_EQ(C().ChooseProjection(&mine, 1, nullptr), 0);

    QTemporaryDir work;
    ASSERT_TRUE(QDir(work.path()).mkpath("LIB"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(OV_FIXTURE_LIB_DIR "/px_managerprojections.so"),
                            work.path() + "/LIB/px_managerprojections.so"));
    App().GetSettings().Item("Общие", "Рабочий каталог")->SetString(work.path().toUtf8().constData(), 0);
    App().LoadPlugins();
    ASSERT_EQ(App().GetModules().Modules().size(), 1u);
    void* module = App().GetModules().Modules()[0].module;
    auto lastCall = reinterpret_cast<void (*)(void**, uint32_t*, intptr_t*, intptr_t*, int32_t*, int*)>(
        dlsym(module, "ManagerProjections_LastCall"));
    ASSERT_NE(lastCall, nullptr);

    unsetenv("OV_MANAGER_PROJECTIONS_PICK");
    EXPECT_EQ(C().ChooseProjection(&mine, 1, nullptr), 1);
    EXPECT_EQ(mine.GetName(), "mine");
    void* object = nullptr;
    uint32_t message = 0;
    intptr_t w1 = 0;
    intptr_t w2 = -1;
    int32_t mode = -1;
    int hadArguments = 0;
    lastCall(&object, &message, &w1, &w2, &mode, &hadArguments);
    EXPECT_EQ(object, &mine);
    EXPECT_EQ(message, 2000011u);
    EXPECT_EQ(w1, 1);
    EXPECT_EQ(w2, 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(hadArguments, 1);

    setenv("OV_MANAGER_PROJECTIONS_PICK", "WGS 84 / UTM zone 31N", 1);
    CXMLGeoProjection target;
    EXPECT_EQ(C().ChooseProjection(&mine, 0, &target), 1);
    EXPECT_EQ(mine.GetName(), "mine");
    EXPECT_EQ(target.GetName(), "WGS 84 / UTM zone 31N");
    EXPECT_EQ(target.GetZone(), 31);
    EXPECT_EQ(target.HasNode(), 1);
    EXPECT_EQ(C().ChooseProjection(&mine, 0, nullptr), 1);
    EXPECT_EQ(mine.GetName(), "WGS 84 / UTM zone 31N");
    unsetenv("OV_MANAGER_PROJECTIONS_PICK");
}

TEST(CatalogueIds, RunTheLastTwoGroupsTogetherWithoutLeadingZeros)
{
    ov::GUID g;
    g.Data1 = 0x0000ABCD;
    g.Data2 = 0x0001;
    g.Data3 = 0x4000;
    const uint8_t tail[8] = {0x01, 0x00, 0x00, 0x00, 0xFF, 0xEE, 0xDD, 0x0C};
    std::memcpy(g.Data4, tail, 8);
    EXPECT_EQ(ov::CatalogueIdOf(g), "abcd-1-4000-1cddeeff");
}

TEST_F(ClassifierSmall, RecordsComeBackFromTheFileAsTheyWereWritten)
{
    // A prime meridian in grads, a datum with rotations in radians and a spheroid in feet: a
    // thousand rounds of writing into the catalogue and reading back change no bit, and a save
    // with a new start neither.
    CXMLPrimeMeridian meridian;
    meridian.SetName("Paris, grads");
    meridian.SetUnit(9105);
    meridian.SetLongitude(2.5969213);
    CXMLDatum datum;
    datum.SetName("Rotated");
    datum.SetMethod(1);
    const double rotated[7] = {24.47, -130.89, -81.56, 4.84813681109536e-06, -6.3e-07, 1.2345678901234e-06,
                               1.0000001234567};
    for (int i = 0; i < 7; ++i)
        datum.SetParam(i, rotated[i]);
    CXMLSpheroid spheroid;
    spheroid.SetName("In feet");
    spheroid.SetUnit(9002);
    spheroid.SetSemiMajor(20925604.4742);
    spheroid.SetInvFlattening(298.257223563);
    ASSERT_EQ(C().AddPrimeMeridian(&meridian), 1);
    ASSERT_EQ(C().AddDatum(&datum), 1);
    ASSERT_EQ(C().AddSpheroid(&spheroid), 1);
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; };
    for (int cycle = 0; cycle <= 1000; ++cycle) {
        if (cycle == 1000)
            Restart();
        CGeoObjectList<CPrimeMeridian> meridians;
        CGeoObjectList<CDatum> datums;
        CGeoObjectList<CSpheroid> spheroids;
        C().GetPrimeMeridians(&meridians);
        C().GetDatums(&datums);
        C().GetSpheroids(&spheroids);
        CPrimeMeridian* m = nullptr;
        CDatum* d = nullptr;
        CSpheroid* s = nullptr;
        for (long i = 0; i < meridians.GetLength(); ++i)
            if (meridians.GetAt(i)->GetName() == "Paris, grads")
                m = meridians.GetAt(i);
        for (long i = 0; i < datums.GetLength(); ++i)
            if (datums.GetAt(i)->GetName() == "Rotated")
                d = datums.GetAt(i);
        for (long i = 0; i < spheroids.GetLength(); ++i)
            if (spheroids.GetAt(i)->GetName() == "In feet")
                s = spheroids.GetAt(i);
        ASSERT_TRUE(m && d && s) << cycle;
        ASSERT_EQ(m->GetUnit(), 9105);
        ASSERT_TRUE(same(m->GetLongitude(9105), 2.5969213)) << cycle << ": " << m->GetLongitude(9105);
        ASSERT_EQ(s->GetUnit(), 9002);
        ASSERT_TRUE(same(s->GetSemiMajor(9002), 20925604.4742)) << cycle << ": " << s->GetSemiMajor(9002);
        for (int i = 0; i < 7; ++i)
            ASSERT_TRUE(same(d->GetParam(i), rotated[i])) << cycle << " parameter " << i << ": " << d->GetParam(i);
        // Written again from what was read.
        ASSERT_EQ(C().UpdatePrimeMeridian(m), 1);
        ASSERT_EQ(C().UpdateDatum(d), 1);
        ASSERT_EQ(C().UpdateSpheroid(s), 1);
    }
}
