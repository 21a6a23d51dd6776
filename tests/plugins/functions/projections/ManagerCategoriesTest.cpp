// The category manager over a small catalogue: the buttons as names are typed, add, rename and
// delete with their questions and errors, and what reaches the catalogue file.

#include "ProjectionsDialogsSupport.h"

#include "ManagerCategories.h"
#include "RequirePeers.h"

namespace {

struct CategoryButtons {
    bool add;
    bool save;
    bool remove;
};

CategoryButtons CategoriesButtonsOf(QDialog& d)
{
    return {Enabled(d, 2040), Enabled(d, 2041), Enabled(d, 2042)};
}

bool operator==(const CategoryButtons& a, const CategoryButtons& b)
{
    return a.add == b.add && a.save == b.save && a.remove == b.remove;
}

std::vector<std::string> CatalogueCategories(IProjectionsClassifier& c)
{
    std::vector<std::string> names;
    c.GetCategories(&names, 0);
    return names;
}

}  // namespace

class ManagerCategories : public ProjectionsDialogTest {
protected:
    void SetUp() override
    {
        ProjectionsDialogTest::SetUp();
        WriteTemplate(ManagersCatalogue());
    }
};

TEST_F(ManagerCategories, TypingFollowsTheListExactly)
{
    CManagerCategories manager(Kor());
    manager.SetCategory("Пустая");
    QStringList rows;
    int openedOn = -2;
    QString openedName;
    struct Step {
        const char* typed;
        int selected;
        CategoryButtons buttons;
    };
    const Step steps[] = {
        {"utm", 1, {false, false, true}},
        {"utmx", -1, {true, true, false}},
        {"UTM", 0, {false, false, true}},
        {"Utm", -1, {true, true, false}},    // case differs: another name
        {"", -1, {true, true, false}},       // the empty name is no category here
    };
    std::vector<int> selected;
    std::vector<CategoryButtons> buttons;
    bool wholeTextSelected = false;
    const int result = RunDialog(manager, [&](QDialog& d) {
        rows = Rows(d, 7014);
        openedOn = SelectedRow(d, 7014);
        openedName = TextOf(d, 7015);
        for (const Step& s : steps) {
            Type(d, 7015, QString::fromUtf8(s.typed));
            selected.push_back(SelectedRow(d, 7014));
            buttons.push_back(CategoriesButtonsOf(d));
            if (std::string(s.typed) == "utm")
                wholeTextSelected = Control<QLineEdit>(d, 7015)->selectedText() == "utm";
        }
        Type(d, 7015, "Никогда не добавлена");
        Click(d, 1);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(rows, (QStringList{"UTM", "utm", "Пустая", "Последняя", "Много"}));
    EXPECT_EQ(openedOn, 2);
    EXPECT_EQ(openedName, "Пустая");
    EXPECT_TRUE(wholeTextSelected);
    ASSERT_EQ(selected.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(selected[i], steps[i].selected) << steps[i].typed;
        EXPECT_TRUE(buttons[i] == steps[i].buttons) << steps[i].typed;
    }
    // A name typed and never added is the answer.
    EXPECT_EQ(manager.GetCategory(), "Никогда не добавлена");

    CManagerCategories cancelled(Kor());
    cancelled.SetCategory("UTM");
    EXPECT_EQ(RunDialog(cancelled, [](QDialog& d) { Click(d, 2); }), 2);
    EXPECT_EQ(cancelled.GetCategory(), "");
}

TEST_F(ManagerCategories, AddRenameAndDeleteAskAndReachTheCatalogueAtOnce)
{
    CManagerCategories manager(Kor());
    std::shared_ptr<BoxSeen> addNo, addYes, emptyYes, renameYes, deleteUsed, deleteUsedError, deleteLast, deleteOnly;
    QStringList afterAdd, afterRename, afterDelete;
    int selectedAfterDelete = -2;
    const int result = RunDialog(manager, [&](QDialog& d) {
        // Add: No stops; Yes appends and selects.
        Type(d, 7015, "Новая");
        addNo = AnswerBox(QMessageBox::No);
        Click(d, 2040);
        addYes = AnswerBox(QMessageBox::Yes);
        Click(d, 2040);
        // The empty name is a name like any other.
        Type(d, 7015, "");
        emptyYes = AnswerBox(QMessageBox::Yes);
        Click(d, 2040);
        afterAdd = Rows(d, 7014);

        // "UTM" first and "utm": the rename of "utm" finds "UTM" (without case, the first).
        SelectRow(d, 7014, 1);
        Type(d, 7015, "UTM zones");
        renameYes = AnswerBox(QMessageBox::Yes);
        Click(d, 2041);
        afterRename = Rows(d, 7014);

        // A category with systems cannot go.
        SelectRow(d, 7014, FindRow(d, 7014, "Много"));
        deleteUsed = AnswerBox(QMessageBox::Yes);
        deleteUsedError = std::make_shared<BoxSeen>();
        WhenModal([&](QWidget* w) { return qobject_cast<QMessageBox*>(w) && static_cast<QMessageBox*>(w)->icon() == QMessageBox::Critical; },
                  [seen = deleteUsedError](QWidget* w) {
                      seen->shown = true;
                      seen->text = static_cast<QMessageBox*>(w)->text();
                      static_cast<QMessageBox*>(w)->accept();
                  });
        Click(d, 2042);

        // Deleting the last row selects the new last one.
        SelectRow(d, 7014, Rows(d, 7014).size() - 1);
        deleteLast = AnswerBox(QMessageBox::Yes);
        Click(d, 2042);
        afterDelete = Rows(d, 7014);
        selectedAfterDelete = SelectedRow(d, 7014);
        Click(d, 2);
    });
    EXPECT_EQ(result, 2);
    ASSERT_TRUE(addNo->shown && addYes->shown && emptyYes->shown && renameYes->shown);
    EXPECT_EQ(addNo->title, "Добавление категории");
    EXPECT_EQ(addNo->text, "В шаблон будет добавлена категория 'Новая'!\nПродолжить?");
    EXPECT_EQ(addNo->icon, QMessageBox::Warning);
    EXPECT_EQ(afterAdd, (QStringList{"UTM", "utm", "Пустая", "Последняя", "Много", "Новая", ""}));
    EXPECT_EQ(renameYes->title, "Пересохранение существующей категории");
    EXPECT_EQ(renameYes->text,
              "Внимание!!!\nСуществующая категория в шаблоне 'utm'\nбудет перезаписана категорией 'UTM zones'\nПродолжить?");
    EXPECT_EQ(afterRename, (QStringList{"UTM zones", "utm", "Пустая", "Последняя", "Много", "Новая", ""}));
    ASSERT_TRUE(deleteUsed->shown);
    EXPECT_EQ(deleteUsed->text, "Из шаблона будет удалена категория 'Много'!\nПродолжить?");
    ASSERT_TRUE(deleteUsedError->shown);
    EXPECT_EQ(deleteUsedError->text, "Ошибка удаления категории 'Много'!\n");
    EXPECT_EQ(afterDelete, (QStringList{"UTM zones", "utm", "Пустая", "Последняя", "Много", "Новая"}));
    EXPECT_EQ(selectedAfterDelete, 5);

    // Cancel undid nothing: the catalogue has the changes, and after the exit the file holds
    // the renamed category with its two systems.
    EXPECT_EQ(CatalogueCategories(C()),
              (std::vector<std::string>{"UTM zones", "utm", "Пустая", "Последняя", "Много", "Новая"}));
    Exit();
    if (!HaveProjectionsTool("xmllint"))
        OV_PEER_MISSING() << "xmllint is not installed";
    const QByteArray count = RunShell("xmllint --xpath 'count(//category[@name=\"UTM zones\"]/*)' '" + WorkingFile() + "'");
    EXPECT_EQ(count.trimmed(), "2");
}

TEST_F(ManagerCategories, DeletingTheOnlyCategoryLeavesAnEmptyList)
{
    QByteArray xml = ManagersCatalogue(0);
    const int from = xml.indexOf("  <category name=\"UTM\">");
    const int to = xml.indexOf(" </projections>");
    xml.replace(from, to - from, "  <category name=\"Одна\"/>\n");
    WriteTemplate(xml);
    CManagerCategories manager(Kor());
    manager.SetCategory("Одна");
    QStringList after;
    int selected = -2;
    const int result = RunDialog(manager, [&](QDialog& d) {
        AnswerBox(QMessageBox::Yes);
        Click(d, 2042);
        after = Rows(d, 7014);
        selected = SelectedRow(d, 7014);
        Click(d, 1);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(after.isEmpty());
    EXPECT_EQ(selected, -1);
    EXPECT_TRUE(CatalogueCategories(C()).empty());
}
