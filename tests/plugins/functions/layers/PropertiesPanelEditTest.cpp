// The properties panel end to end: the colour and font editors write through
// "LayerChangeProperty", change records agree byte for byte with Python's struct, a rename
// reaches the layers tree, the toolbar's pictures, and the pane photographed on an X server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "LayersPanel.h"
#include "LayersTreeCtrl.h"
#include "NextModal.h"
#include "PropertiesPanelTestSupport.h"
#include "controls/PropertyGridColorProperty.h"
#include "controls/PropertyGridStockProperties.h"
#include "shell/ProgramStrings.h"
#include "platform/LogFont.h"

namespace {

std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The lines a Python run prints, each a record in hexadecimal.
std::vector<std::vector<uint8_t>> PythonRecords(const std::string& command)
{
    const std::string out = LayersCapture(command);
    std::vector<std::vector<uint8_t>> records;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            records.push_back(FromHex(line));
    return records;
}

// What Python's struct packs, one run per process: six change records (a name, a real in a
// two-part section, a boolean, a colour, a font and an empty value), then two font values. A
// font value is a 60-byte font record ('<5i8B32s': height, width, escapement, orientation,
// weight; italic, underline, strike-out, character set, output and clip precision, quality,
// pitch and family; face) and the colour.
const std::vector<std::vector<uint8_t>>& PythonPacked()
{
    static const std::vector<std::vector<uint8_t>> packed = [] {
        const std::string script =
            "import struct\n"
            "def rec(s, k, v):\n"
            "    s = s.encode('utf-8') + b'\\0'; k = k.encode('utf-8') + b'\\0'\n"
            "    f = '<II{0}sI{1}sI{2}s'.format(len(s), len(k), len(v))\n"
            "    print(struct.pack(f, 16 + len(s) + len(k) + len(v), len(s), s, len(k), k, len(v), v).hex())\n"
            "face = 'DejaVu Sans'.encode('cp1251')\n"
            "def font(height, weight, italic):\n"
            "    return struct.pack('<5i8B32s', height, 3, 0, 0, weight, italic, 0, 0, 204, 0, 0, 5, 34, face)"
            " + struct.pack('<I', 0x00336699)\n"
            "rec('', 'Название', 'река'.encode('utf-8') + b'\\0')\n"
            "rec('Стиль\\\\Линия', 'Толщина', b'0.5\\0')\n"
            "rec('', 'Видимость', struct.pack('<i', -1))\n"
            "rec('', 'Цвет', struct.pack('<I', 0x00FF8040))\n"
            "rec('', 'Шрифт', font(-16, 700, 1))\n"
            "rec('', 'x', b'')\n"
            "print(font(-13, 600, 0).hex())\n"
            "print(font(-16, 600, 1).hex())\n";
        const std::string file = FunctionTestDir() + "/records.py";
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fputs(script.c_str(), f);
            std::fclose(f);
        }
        return PythonRecords("python3 '" + file + "'");
    }();
    return packed;
}

// A layer attribute holding a font: 4 bytes of its own, then the 64-byte font value.
Ckor_AttributeValue* AddFontItem(Ckor_Attributes* attributes, const std::vector<uint8_t>& value)
{
    std::vector<uint8_t> bytes(68, 0);
    bytes[0] = 0x5A;
    std::memcpy(bytes.data() + 4, value.data(), 64);
    Ckor_AttributeValue* item = attributes->Add("", "Шрифт", OV_ATTR_FONT, 68, 0);
    item->SetData(bytes.data(), 68, 0);
    return item;
}

std::vector<uint8_t> ItemBytes(Ckor_AttributeValue* item)
{
    const auto* data = static_cast<const uint8_t*>(item->GetData());
    return std::vector<uint8_t>(data, data + item->GetSize());
}

// The program hands the kernel's messages (a layer's changed attribute ...) on to the commands.
class RelayingLayersApp : public LayersTestApp {
public:
    void SendMessageToFunctions(uint32_t message, intptr_t w1, intptr_t w2, void* object) override
    {
        LayersTestApp::SendMessageToFunctions(message, w1, w2, object);
        Functions().SendMessageA(message, w1, w2, object);
    }
};

}  // namespace

// Records packed by Python read back into the same texts and value, and write back the same
// bytes; a font value packed with '<5i8B32s' lands in the font item from its fifth byte.
TEST(LayerChangeRecord, PythonStructRecordsRoundTrip)
{
    const std::vector<std::vector<uint8_t>>& packed = PythonPacked();
    ASSERT_EQ(packed.size(), 8u);
    const std::vector<std::vector<uint8_t>> records(packed.begin(), packed.begin() + 6);
    ASSERT_EQ(records.size(), 6u);
    const char* const keys[] = {"Название", "Толщина", "Видимость", "Цвет", "Шрифт", "x"};
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        const std::vector<uint8_t>& record = records[i];
        Carg_LayerChangeProperty read;
        ASSERT_EQ(read.ReadRecord(record.data(), record.size()), 1);
        EXPECT_EQ(read.key, keys[i]);
        uint32_t first = 0;
        std::memcpy(&first, record.data(), 4);
        EXPECT_EQ(first, record.size());
        EXPECT_EQ(read.GetSerializeSize(nullptr, 0), static_cast<int>(record.size()));
        std::vector<uint8_t> again(record.size());
        ASSERT_EQ(read.Serialize(again.data(), 0), static_cast<int>(record.size()));
        EXPECT_EQ(again, record);
    }
    // The empty value is no value: the command refuses it.
    Carg_LayerChangeProperty empty;
    ASSERT_EQ(empty.ReadRecord(records[5].data(), records[5].size()), 1);
    EXPECT_FALSE(empty.HasValue());

    // Replayed on a layer: the font value goes in place, the item's own first word stays.
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "a");
    doc->GetLayers()->SetLayerEdit(0, 1, 0);
    Ckor_Attributes* attributes = doc->GetLayers()->GetLayer(0)->GetAttributes();
    ASSERT_EQ(PythonPacked().size(), 8u);
    const std::vector<std::vector<uint8_t>> fonts(PythonPacked().begin() + 6, PythonPacked().end());
    Ckor_AttributeValue* font = AddFontItem(attributes, fonts[0]);
    attributes->Add("", "Цвет", OV_ATTR_COLOR, 0, 0)->SetInt(0, 0);
    for (size_t i : {size_t(3), size_t(4), size_t(0)}) {
        Carg_LayerChangeProperty change;
        ASSERT_EQ(change.ReadRecord(records[i].data(), records[i].size()), 1);
        OV_PARAM run = ChangeRun(&change);
        EXPECT_TRUE(app.Run("LayerChangeProperty", &run));
    }
    EXPECT_EQ(static_cast<uint32_t>(attributes->Item("Цвет")->GetInt()), 0x00FF8040u);
    const std::vector<uint8_t> stored = ItemBytes(font);
    ASSERT_EQ(stored.size(), 68u);
    EXPECT_EQ(stored[0], 0x5A);
    const std::vector<uint8_t> value(records[4].end() - 64, records[4].end());
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 4, stored.end()), value);
    EXPECT_EQ(doc->GetLayers()->GetLayer(0)->GetLayerName(), "река");
}

// The colour dialog's colour and the font dialog's font reach the layer's items through the
// change command; the font keeps every field of its record that the dialog does not set.
TEST(PropertiesPanel, ColourAndFontEditorsWriteThroughTheChangeCommand)
{
    LayersTestApp app;
    // Qt's colour dialog as the picker.
    Ckor_AttributeValue* picker = app.settings.Add("Цветовые настройки", "Панель выбора цвета", OV_ATTR_ENUM, 0, 0);
    for (int i = 0; i < 4; ++i)
        picker->AddEnumValue(static_cast<uint32_t>(i), std::to_string(i).c_str());
    picker->SetInt(2, 0);
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "a");
    doc->GetLayers()->SetLayerEdit(0, 1, 0);
    Ckor_Attributes* attributes = doc->GetLayers()->GetLayer(0)->GetAttributes();
    attributes->Add("", "Цвет", OV_ATTR_COLOR, 0, 0)->SetInt(static_cast<int>(ov::RGB(1, 2, 3)), 0);
    ASSERT_EQ(PythonPacked().size(), 8u);
    const std::vector<std::vector<uint8_t>> fonts(PythonPacked().begin() + 6, PythonPacked().end());
    Ckor_AttributeValue* font = AddFontItem(attributes, fonts[0]);
    PropertiesPanelScope scope(app);
    ASSERT_NE(scope.Panel(), nullptr);
    doc->SetModifiedFlag(0);

    auto* colour = dynamic_cast<COV_PropertyGridColorProperty*>(scope.TopLevel("Цвет"));
    ASSERT_NE(colour, nullptr);
    QColor seen;
    OnNextModal([&seen](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        seen = dialog->currentColor();
        dialog->setCurrentColor(QColor(200, 100, 50));
        dialog->accept();
    });
    colour->SelectColor();
    EXPECT_EQ(seen, QColor(1, 2, 3));
    EXPECT_EQ(static_cast<uint32_t>(attributes->Item("Цвет")->GetInt()), ov::RGB(200, 100, 50));
    EXPECT_EQ(doc->IsModified(), 1);

    // The dialog sets italics and 12 points (16 pixels); weight 600 is neither regular nor bold
    // in the dialog's terms, and stays.
    auto* fontProperty = dynamic_cast<ov::PropertyGridFontProperty*>(scope.TopLevel("Шрифт"));
    ASSERT_NE(fontProperty, nullptr);
    EXPECT_EQ(fontProperty->GetColor(), 0x00336699u);
    QString family;
    OnNextModal([&family](QWidget* modal) {
        auto* dialog = qobject_cast<QFontDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        QFont chosen = dialog->currentFont();
        family = chosen.family();
        chosen.setItalic(true);
        chosen.setPointSize(12);
        dialog->setCurrentFont(chosen);
        dialog->accept();
    });
    fontProperty->OnClickButton(QPoint());
    EXPECT_EQ(family, QStringLiteral("DejaVu Sans"));
    const std::vector<uint8_t> stored = ItemBytes(font);
    ASSERT_EQ(stored.size(), 68u);
    EXPECT_EQ(stored[0], 0x5A);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 4, stored.end()), fonts[1]);

    // A cancelled dialog changes nothing.
    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    fontProperty->OnClickButton(QPoint());
    EXPECT_EQ(ItemBytes(font), stored);
}

// A rename in the grid reaches the layer, the panel's combo box and the layers tree.
TEST(PropertiesPanel, RenameReachesTheLayersTree)
{
    RelayingLayersApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "a");
    AddLayer(app, doc, "b");
    doc->GetLayers()->SetLayerEdit(1, 1, 0);
    CLayersPanel* layers = ShowPanel(app);
    ASSERT_NE(layers, nullptr);
    {
        PropertiesPanelScope scope(app);
        ASSERT_NE(scope.Panel(), nullptr);
        ov::PropertyGridProperty* name = scope.TopLevel("Название");
        ASSERT_NE(name, nullptr);
        name->SetValue(QVariant(QStringLiteral("Река Обь")));
        scope.Panel()->GetList()->OnPropertyChanged(name);
        EXPECT_EQ(doc->GetLayers()->GetLayer(1)->GetLayerName(), "Река Обь");
        EXPECT_EQ(scope.Panel()->GetCombo()->currentText(), QStringLiteral("Река Обь"));
        QStringList names;
        CLayersTreeCtrl* tree = layers->GetTree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            names << tree->topLevelItem(i)->text(0);
        EXPECT_EQ(names, (QStringList{QStringLiteral("Река Обь"), QStringLiteral("a")}));
    }
    DestroyPanel(app);
}

// The four buttons carry the pictures of strip 196, have no tooltip and do nothing; strip 151
// holds the same pictures in sixteen colours.
TEST(PropertiesPanel, ToolbarPictures)
{
    const QImage colour = layersfx::PropertiesToolStrip(196);
    const QImage indexed = layersfx::PropertiesToolStrip(151);
    EXPECT_EQ(colour.size(), QSize(64, 16));
    EXPECT_EQ(indexed.size(), QSize(64, 16));
    EXPECT_EQ(colour.depth(), 32);
    EXPECT_EQ(indexed.format(), QImage::Format_Indexed8);
    EXPECT_LE(indexed.colorCount(), 16);
    // Four different pictures, none of them blank.
    std::vector<QImage> pictures;
    for (int i = 0; i < 4; ++i) {
        pictures.push_back(colour.copy(16 * i, 0, 16, 16));
        EXPECT_NE(pictures.back(), QImage(16, 16, QImage::Format_RGB32)) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_NE(pictures[static_cast<size_t>(i)], pictures[static_cast<size_t>(j)]) << i << " " << j;
    }

    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "a");
    PropertiesPanelScope scope(app);
    ASSERT_NE(scope.Panel(), nullptr);
    const QList<QAction*> actions = scope.Panel()->GetToolBar()->actions();
    ASSERT_EQ(actions.size(), 4);
    const int ids[] = {32878, 32879, 32880, 32881};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->data().toInt(), ids[i]);
        EXPECT_TRUE(actions[i]->toolTip().isEmpty());
        EXPECT_FALSE(actions[i]->icon().isNull());
        const int before = scope.Panel()->GetList()->GetPropertyCount();
        actions[i]->trigger();
        EXPECT_EQ(scope.Panel()->GetList()->GetPropertyCount(), before);
    }
}

// The properties pane photographed on an X server (run by LayersOnX under xvfb-run, which
// keeps properties.png beside the other pictures as an artefact).
TEST(LayersLook, PropertiesPanePhotographed)
{
    const char* dir = std::getenv("OV_LAYERS_SHOT");
    if (!dir)
        GTEST_SKIP() << "runs under xvfb-run, started by LayersOnX";
    // The frame made under the program's resources, as the program's is: the check button's
    // titles and pictures come from there.
    ov::ResourceModuleScope resources(ov::ProgramResources());
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "Рельеф");
    doc->GetLayers()->SetLayerEdit(0, 1, 0);
    Ckor_Attributes* attributes = doc->GetLayers()->GetLayer(0)->GetAttributes();
    attributes->Add("", "Цвет", OV_ATTR_COLOR, 0, 0)->SetInt(static_cast<int>(ov::RGB(51, 102, 153)), 0);
    attributes->Add("Стиль\\Линия", "Толщина", OV_ATTR_DOUBLE, 0, 0)->SetDouble(1.5, 0);
    PropertiesPanelScope scope(app);
    CPropertiesPanel* panel = scope.Panel();
    ASSERT_NE(panel, nullptr);
    panel->setFloating(true);
    panel->resize(300, 360);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QTest::qWait(200);
    const QImage picture = panel->grab().toImage();
    EXPECT_EQ(picture.size(), QSize(300, 360));
    EXPECT_TRUE(picture.save(QString::fromUtf8(dir) + QStringLiteral("/properties.png")));
}
