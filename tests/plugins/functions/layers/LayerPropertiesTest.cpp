// The change record of "LayerChangeProperty", the command, and the layer properties panel.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLocale>

#include <cstring>
#include <string>
#include <vector>

#include "LayerChangeProperty.h"
#include "LayersTestSupport.h"
#include "PropertiesPanelTestSupport.h"
#include "PropertiesPanel.h"
#include "controls/PropertyGridProperty.h"
#include "controls/PropertyGridRangeProperty.h"

// The record is checked in both directions: an object is written out and compared with bytes built
// independently by ChangeRecord, then those bytes are read into a fresh object. After that, one
// good record is damaged in a different way for each case, and each read must be refused without
// touching its target.
TEST(LayerChangeRecord, RoundTripsAndRefusesDamagedRecords)
{
    Carg_LayerChangeProperty written;
    written.SetSection("Стиль\\Линия");
    written.SetKey("Название");
    written.SetTextValue("новое");
    // Both fields are given values other than their defaults so that the read below can show they
    // do not travel in the record: 3 comes back as -1 and 1 as 0.
    written.layerIndex = 3;
    written.fromPanel = 1;
    // With a null buffer and 0 the size is worked out from the object's own fields; the call with
    // the bytes and 1 further down must give the same size for the stored record.
    std::vector<uint8_t> bytes(static_cast<size_t>(written.GetSerializeSize(nullptr, 0)));
    ASSERT_EQ(written.Serialize(bytes.data(), 0), static_cast<int>(bytes.size()));
    EXPECT_EQ(bytes, ChangeRecord("Стиль\\Линия", "Название", TextBytes("новое")));
    EXPECT_EQ(written.GetSerializeSize(bytes.data(), 1), static_cast<int>(bytes.size()));

    Carg_LayerChangeProperty read;
    ASSERT_EQ(read.ReadRecord(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(read.section, written.section);
    EXPECT_EQ(read.key, written.key);
    EXPECT_EQ(read.value, written.value);
    EXPECT_EQ(read.layerIndex, -1);
    EXPECT_EQ(read.fromPanel, 0);
    // The unbounded read stays within the record's own first word.
    Carg_LayerChangeProperty unbounded;
    EXPECT_EQ(unbounded.Serialize(bytes.data(), 1), static_cast<int>(bytes.size()));
    EXPECT_EQ(unbounded.key, "Название");

    // The section is empty and the value is four bytes long, so the word LV sits eight bytes
    // before the end. The cases below rely on that offset.
    const std::vector<uint8_t> good = ChangeRecord("", "Видимость", {0, 0, 0, 0});
    struct Damage {
        const char* what;
        std::vector<uint8_t> record;
        // The number of bytes handed to the reader, which may be smaller than the record, as in
        // the first two cases.
        size_t given;
    };
    std::vector<Damage> cases;
    cases.push_back({"truncated", good, good.size() - 1});
    // Three bytes cannot hold even the first word, so the reader has to check the length before it
    // reads the total.
    cases.push_back({"shorter than a word", good, 3});
    {
        auto r = good;
        PutWord(r, 4, 0);
        cases.push_back({"LS 0", r, r.size()});
    }
    {
        auto r = good;
        PutWord(r, 4, 10001);
        cases.push_back({"LS 10001", r, r.size()});
    }
    {
        auto r = good;
        // The length is close to the top of 32 bits, so a bounds check that adds it to an offset
        // in 32 bits would wrap: 0xFFFFFFF0 + 40 gives 24, which looks as if it fits.
        PutWord(r, r.size() - 8, 0xFFFFFFF0u);
        cases.push_back({"LV past the end", r, r.size()});
    }
    {
        auto r = ChangeRecord("ab", "k", {1});
        r[10] = 'c';  // the section's zero
        cases.push_back({"section without its zero", r, r.size()});
    }
    {
        auto r = good;
        // The first word promises four bytes more than the buffer holds, while the rest of the
        // record stays well formed.
        PutWord(r, 0, static_cast<uint32_t>(r.size() + 4));
        cases.push_back({"total beyond the bytes", r, r.size()});
    }
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        Carg_LayerChangeProperty target;
        // A key set beforehand shows whether a refused read stored part of the record before it
        // found the damage.
        target.SetKey("kept");
        // The bytes live in a buffer of exactly the given size, so that ASan sees any overrun.
        std::vector<uint8_t> exact(d.record.begin(), d.record.begin() + static_cast<long>(std::min(d.given, d.record.size())));
        EXPECT_EQ(target.ReadRecord(exact.data(), exact.size()), 0);
        EXPECT_EQ(target.key, "kept");
        EXPECT_FALSE(target.HasValue());
    }
}

TEST(LayerChangeProperty, AppliesValuesByTypeAndMarksTheDocument)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "a");
    AddLayer(app, doc, "b");
    Ckor_Layers* layers = doc->GetLayers();
    layers->SetLayerEdit(1, 1, 0);
    // Cleared after the set-up, so that the modified flag checked below comes from the command and
    // not from adding layers.
    doc->SetModifiedFlag(0);

    Carg_LayerChangeProperty rename;
    rename.SetSection("");
    rename.SetKey("Название");
    rename.SetTextValue("река");
    OV_PARAM run = ChangeRun(&rename);
    ASSERT_TRUE(app.Run("LayerChangeProperty", &run));
    EXPECT_EQ(layers->GetLayer(1)->GetLayerName(), "река");
    // The command writes the index of the layer it changed back into the caller's record, here the
    // edit layer 1.
    EXPECT_EQ(rename.layerIndex, 1);
    EXPECT_EQ(doc->IsModified(), 1);
    EXPECT_EQ(doc->IsLockDocument(2), 0);

    // Booleans are -1 and 0; a text without its zero is not applied; a missing value is refused.
    struct Case {
        const char* key;
        std::vector<uint8_t> value;
        std::string expected;
    };
    // The order matters, since all rows change the same layer. FALSE comes before TRUE so that the
    // second row has something to change, and the unterminated '9' follows "7", so reading "7"
    // again proves that it was skipped although the run answered true.
    const Case cases[] = {
        {"Видимость", {0, 0, 0, 0}, "FALSE"},
        {"Видимость", {0xFF, 0xFF, 0xFF, 0xFF}, "TRUE"},
        {"Группа", TextBytes("7"), "7"},
        {"Группа", {'9'}, "7"},
        {"Непрозрачность", TextBytes("40"), "40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh record for each row starts with layerIndex -1, so the command falls back on the
        // edit layer.
        Carg_LayerChangeProperty change;
        change.SetSection("");
        change.SetKey(c.key);
        change.SetValue(c.value.data(), static_cast<uint32_t>(c.value.size()));
        OV_PARAM param = ChangeRun(&change);
        EXPECT_TRUE(app.Run("LayerChangeProperty", &param));
        EXPECT_EQ(layers->GetLayer(1)->GetAttributes()->Item(c.key)->GetString(), c.expected);
    }
    // SetValue is not called, so the record has a key but no value, which is different from a
    // value that cannot be applied.
    Carg_LayerChangeProperty empty;
    empty.SetSection("");
    empty.SetKey("Название");
    OV_PARAM refused = ChangeRun(&empty);
    EXPECT_FALSE(app.Run("LayerChangeProperty", &refused));

    // Without an edit layer nothing changes, and the answer is true.
    layers->SetLayerEdit(1, 0, 0);
    layers->SetLayerEdit(0, 0, 0);
    // The first run left 1 here. It goes back to -1 so that the record names no layer itself and
    // the missing edit layer decides the outcome; `run` still refers to this record.
    rename.layerIndex = -1;
    rename.SetTextValue("x");
    EXPECT_TRUE(app.Run("LayerChangeProperty", &run));
    EXPECT_EQ(DocumentLayerNames(doc), (std::vector<std::string>{"a", "река"}));
    EXPECT_EQ(doc->IsLockDocument(2), 0);
}

TEST(PropertiesPanel, ShowsTheEditLayerAndAppliesEdits)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "a");
    AddLayer(app, doc, "b");
    Ckor_Layers* layers = doc->GetLayers();
    layers->SetLayerEdit(1, 1, 0);
    Ckor_Attributes* attributes = layers->GetLayer(1)->GetAttributes();
    attributes->Add("Стиль\\Линия", "Толщина", OV_ATTR_DOUBLE, 0, 0)->SetDouble(1.0, 0);
    attributes->Add("\\Края\\", "Ширина", OV_ATTR_INT, 0, 0)->SetInt(2, 0);
    attributes->Add("", "Скрытое", OV_ATTR_INT, 0, OV_ATTR_OPTION_HIDDEN);
    // The panel is set up after the attributes, because no message is sent before the first checks
    // that would make it rebuild its grid.
    PropertiesPanelScope scope(app);
    CPropertiesPanel* panel = scope.Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetDocument(), doc);
    EXPECT_EQ(panel->GetCombo()->currentText().toStdString(), "b");
    ASSERT_NE(scope.TopLevel("Название"), nullptr);
    EXPECT_EQ(scope.TopLevel("Скрытое"), nullptr);
    // A two-component section nests two groups.
    ov::PropertyGridProperty* style = scope.TopLevel("Стиль");
    ASSERT_NE(style, nullptr);
    ASSERT_TRUE(style->IsGroup());
    ASSERT_EQ(style->GetSubItemsCount(), 1);
    ov::PropertyGridProperty* line = style->GetSubItem(0);
    EXPECT_EQ(line->GetName().toStdString(), "Линия");
    ov::PropertyGridProperty* width = line->GetSubItem(0);
    EXPECT_EQ(CPropertiesList::GetPropertyPath(width), "Стиль\\Линия\\Толщина");

    // A real edit is stored in the C locale, whatever the user's number format.
    QLocale::setDefault(QLocale(QLocale::Russian));
    width->SetValue(QVariant(0.5));
    // SetValue changes the grid item, and the handler is then called by hand to carry the value on
    // to the layer's attribute.
    panel->GetList()->OnPropertyChanged(width);
    // The default locale is shared by the whole process, so it is put back before anything else
    // formats or parses a number.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(attributes->Item("Стиль\\Линия", "Толщина")->GetDouble(), 0.5);

    // A section with backslashes at its ends still finds its item.
    ov::PropertyGridProperty* edges = scope.TopLevel("");
    ASSERT_NE(edges, nullptr);
    // The leading backslash yields a top-level group with an empty name, and the item lies two
    // levels below it.
    ov::PropertyGridProperty* edge = edges->GetSubItem(0)->GetSubItem(0);
    ASSERT_NE(edge, nullptr);
    edge->SetValue(QVariant(9));
    panel->GetList()->OnPropertyChanged(edge);
    EXPECT_EQ(attributes->Item("\\Края\\", "Ширина")->GetInt(), 9);

    // A long Cyrillic name is shown whole, and an edit keeps every character.
    std::string longName;
    // Each letter takes two bytes in UTF-8, so the name is 400 bytes long and a cut by bytes could
    // also split a character.
    for (int i = 0; i < 200; ++i)
        longName += "ж";
    layers->GetLayer(1)->SetName(longName, 0);
    // Another edit layer rebuilds the grid; coming back rebuilds it again.
    layers->SetLayerEdit(1, 0, 0);
    // The old edit layer is cleared before the new one is set, so one edit layer stands when the
    // message goes out.
    layers->SetLayerEdit(0, 1, 0);
    app.Functions().SendMessageA(FNMSG_LAYER_EDIT, 0, 0, doc);
    EXPECT_EQ(panel->GetCombo()->currentText().toStdString(), "a");
    layers->SetLayerEdit(0, 0, 0);
    layers->SetLayerEdit(1, 1, 0);
    app.Functions().SendMessageA(FNMSG_LAYER_EDIT, 0, 0, doc);
    // The item is looked up again because the rebuilds replaced the grid's contents; pointers
    // taken before them must not be used.
    ov::PropertyGridProperty* name = scope.TopLevel("Название");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetValue().toString().toStdString(), longName);
    doc->SetModifiedFlag(0);
    name->SetValue(QVariant(QString::fromStdString(longName + "я")));
    panel->GetList()->OnPropertyChanged(name);
    EXPECT_EQ(layers->GetLayer(layers->GetNumFirstEditLayer())->GetLayerName(), longName + "я");
    EXPECT_EQ(panel->GetCombo()->currentText().toStdString(), longName + "я");
    EXPECT_EQ(doc->IsModified(), 1);

    // Each slider position is one applied change.
    auto* opacity = dynamic_cast<COV_PropertyGridRangeProperty*>(scope.TopLevel("Непрозрачность"));
    ASSERT_NE(opacity, nullptr);
    opacity->ShowSlider();
    ASSERT_NE(opacity->GetSlider(), nullptr);
    Ckor_Attributes* shown = panel->GetShownAttributes();
    // Both ends of the range and a value between them; the attribute is read after each step, so a
    // change held back until the slider closes would fail.
    for (int position : {0, 37, 100}) {
        panel->GetList()->OnHScroll(opacity->GetSlider(), position);
        EXPECT_EQ(shown->Item("Непрозрачность")->GetInt(), position);
    }
    opacity->HideSlider();

    // An exclusive lock disables the grid until the unlock message.
    ASSERT_TRUE(doc->LockDocument(4, nullptr, 0, 0));
    app.Functions().SendMessageA(FNMSG_DOCUMENT_LOCKED, 0, 0, doc);
    EXPECT_FALSE(panel->GetList()->isEnabled());
    // The lock is released before the message goes out, so the panel finds the document free when
    // it reacts.
    doc->UnlockDocument(4, nullptr, 0);
    app.Functions().SendMessageA(FNMSG_DOCUMENT_UNLOCKED, 0, 0, doc);
    EXPECT_TRUE(panel->GetList()->isEnabled());

    // A destroyed document empties the grid and the combo box.
    app.Functions().SendMessageA(FNMSG_DOCUMENT_DESTROYED, 0, 0, doc);
    // The test sends the message without deleting the document, so the panel has to let go on the
    // message alone.
    EXPECT_EQ(panel->GetList()->GetPropertyCount(), 0);
    EXPECT_EQ(panel->GetCombo()->count(), 0);
}
