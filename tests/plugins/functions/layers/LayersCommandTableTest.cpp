// The identification of the layers plug-in and the operations its commands share.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BandsPanel.h"
#include "LayersTestSupport.h"
#include "context/ModuleIdentify.h"
#include "platform/Cp1251.h"

namespace {

// FillCommandTable writes one flat block: a four byte record count, then the records packed
// directly behind it, record i at offset 4 + i * sizeof(OV_FUNCTION_IDENTIFY). The copies go
// through memcpy because a record at such an offset need not be aligned for its pointer members.
std::vector<OV_FUNCTION_IDENTIFY> ReadTable()
{
    // The non-zero fill matters: a field that FillCommandTable left unwritten would read back as
    // 0xCD bytes and fail the zero checks below instead of passing by luck.
    std::vector<uint8_t> buffer(OV_IDENTIFY_FUNCTION_BUFFER, 0xCD);
    EXPECT_EQ(layersfx::FillCommandTable(reinterpret_cast<int*>(buffer.data())), 1);
    int32_t count = 0;
    std::memcpy(&count, buffer.data(), 4);
    std::vector<OV_FUNCTION_IDENTIFY> records(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        std::memcpy(&records[static_cast<size_t>(i)], buffer.data() + 4 + static_cast<size_t>(i) * sizeof(OV_FUNCTION_IDENTIFY),
                    sizeof(OV_FUNCTION_IDENTIFY));
    return records;
}

// The records hold their texts in code page 1251 while the literals here are compared as UTF-8, so
// Cyrillic captions and menu paths must be converted first. The field is read up to its first zero
// byte.
std::string Utf8(const char* field)
{
    return ov::Cp1251ToUtf8(std::string(field));
}

}  // namespace

TEST(LayersCommandTable, ModuleRecordNamesTheFunctionPlugin)
{
    OV_MODULE_IDENTIFY record;
    // Filled with a non-zero pattern so that the zero expected in the last byte of the name has to
    // come from FillModuleRecord.
    std::memset(&record, 0xAB, sizeof(record));
    ASSERT_EQ(layersfx::FillModuleRecord(&record), 1);
    EXPECT_EQ(record.code, OV_IDENTIFY_CODE);
    EXPECT_EQ(record.version, OV_PLUGIN_VERSION);
    EXPECT_EQ(record.kind, OV_PLUGIN_KIND_FUNCTION);
    EXPECT_STREQ(record.name, "Layer Panel");
    // EXPECT_STREQ stops at the terminator after the 11 characters of the name; this looks at the
    // far end of the array, which would still hold 0xAB if the tail had been left alone.
    EXPECT_EQ(record.name[sizeof(record.name) - 1], 0);
}

TEST(LayersCommandTable, SeventeenRecordsAsTheTableGivesThem)
{
    // The last two members say whether the record has an enable and a message callback, not which
    // function it is.
    struct Row {
        const char* key;
        const char* caption;
        const char* menu;
        uint32_t bitmap, behaviour, state, flags;
        bool enable, messages;
    };
    // The order is part of what is tested: row i is compared with record i, and the buffer size
    // checks at the end pick their records by position. A command put in the middle shifts those
    // indices too.
    const Row rows[] = {
        {"NewRasterLayer", "Новый растровый слой", "Слои\\Новый\\Растровый", 2003, 0, 4, 5, true, false},
        {"NewVectorLayer", "Новый векторный слой", "Слои\\Новый\\Векторный", 2005, 0, 4, 5, true, false},
        {"NewGCPLayer", "Новый слой геопривязки", "Слои\\Новый\\Геопривязка", 2004, 0, 4, 5, true, false},
        {"NewTextLayer", "Новый текстовый слой", "Слои\\Новый\\Текстовый", 2006, 0, 4, 5, true, false},
        {"NewSelectionLayer", "Новый слой отметки", "Слои\\Новый\\Отметки", 2007, 0, 4, 5, true, false},
        {"LayerFromFile", "Новый слой из файла", "Слои\\Новый\\Из файла", 1055, 0, 4, 1, true, false},
        {"DuplicateLayer", "Дублировать слои", "Слои\\Дублировать", 1031, 0, 4, 5, true, false},
        {"DeleteLayer", "Удалить слои", "Слои\\Удалить", 1032, 0, 4, 5, true, false},
        {"LayersPanel", "Панель слоев", "Окно\\Панели\\Слои", 0, 2, 4, 1, false, true},
        {"MoveLayer", "Переместить слой", "", 1002, 6, 4, 5, true, true},
        {"UnionDownLayer", "Объединить с нижним слоем", "Слои\\Объединение\\С нижним слоем", 3004, 0, 4, 5, true, false},
        {"UnionVisibleLayers", "Объединить видимые слои", "Слои\\Объединение\\Всех видимых", 4011, 0, 4, 5, true, false},
        {"SetLayerModeEdit", "Перевести слой в режим редактирования", "Изображение\\Сделать редактируемым", 0, 0, 4, 5, true, false},
        {"BandsPanel", "Каналы", "Окно\\Панели\\Цветовые каналы", 0, 2, 4, 1, false, true},
        {"PropertiesPanel", "Свойства слоя", "Окно\\Панели\\Свойства слоя", 0, 2, 4, 1, false, true},
        {"LayerChangeProperty", "Изменить свойства слоя", "", 0, 2, 12, 7, false, false},
        {"SetLayerStyle", "Set Layer Style function", "", 0, 2, 4, 1, false, false},
    };
    const std::vector<OV_FUNCTION_IDENTIFY> records = ReadTable();
    // This has to stop the test on a mismatch, since the loop runs over the records and would
    // index past the end of rows if there were more than 17.
    ASSERT_EQ(records.size(), 17u);
    for (size_t i = 0; i < records.size(); ++i) {
        const OV_FUNCTION_IDENTIFY& r = records[i];
        const Row& want = rows[i];
        SCOPED_TRACE(want.key);
        EXPECT_STREQ(r.name, want.key);
        EXPECT_EQ(Utf8(r.caption), want.caption);
        EXPECT_EQ(Utf8(r.menuPath), want.menu);
        EXPECT_EQ(r.bitmapId, want.bitmap);
        EXPECT_EQ(r.behaviour, want.behaviour);
        EXPECT_EQ(r.state, want.state);
        EXPECT_EQ(r.flags, want.flags);
        EXPECT_NE(r.execute, nullptr);
        EXPECT_EQ(r.enable != nullptr, want.enable);
        EXPECT_EQ(r.onMessage != nullptr, want.messages);
        // Everything the table does not name stays zero.
        EXPECT_EQ(r.module, nullptr);
        EXPECT_EQ(r.group[0], 0);
        EXPECT_EQ(r.hotKeyModifiers, 0u);
        EXPECT_EQ(r.hotKey, 0u);
        EXPECT_EQ(r.threaded, 0u);
        EXPECT_EQ(r.checkMark, nullptr);
        EXPECT_EQ(r.dataBuffer, nullptr);
        EXPECT_EQ(r.commandId, 0u);
        EXPECT_EQ(r.settingsSection[0], 0);
    }
    // Records 8, 13 and 16 are LayersPanel, BandsPanel and SetLayerStyle, counted from zero in the
    // rows above. The literal sizes beside them pin the layout of the panel structures, so adding
    // a member fails here even though both sizeof sides would still agree.
    EXPECT_EQ(records[8].dataBufferSize, sizeof(LAYERS_PANEL_DATA));
    EXPECT_EQ(sizeof(LAYERS_PANEL_DATA), 56u);
    EXPECT_EQ(records[13].dataBufferSize, sizeof(BANDS_PANEL_DATA));
    EXPECT_EQ(sizeof(BANDS_PANEL_DATA), 16u);
    EXPECT_EQ(records[16].dataBufferSize, sizeof(SET_LAYER_STYLE_DATA));
}

TEST(LayersCommandTable, MaxGroupAndThePanelBuffer)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    Ckor_Layers* layers = doc->GetLayers();
    // A document without layers and a null layer list both answer 0, the same value as layers that
    // belong to no group.
    EXPECT_EQ(layersfx::GetMaxLayerGroup(layers), 0);
    EXPECT_EQ(layersfx::GetMaxLayerGroup(nullptr), 0);
    AddLayer(app, doc, "a");
    AddLayer(app, doc, "b");
    EXPECT_EQ(layersfx::GetMaxLayerGroup(layers), 0);
    // The higher group is added first: after groups 4 and 2 the answer must be 4, so a result
    // taken from the last layer, 2, would fail.
    AddLayer(app, doc, "c", 4);
    AddLayer(app, doc, "d", 2);
    EXPECT_EQ(layersfx::GetMaxLayerGroup(layers), 4);

    // The block's own buffer wins; without one the registry's record of "LayersPanel" answers.
    LAYERS_PANEL_DATA own{};
    OV_PARAM param{};
    param.dataBuffer = &own;
    EXPECT_EQ(layersfx::GetLayersPanelData(nullptr, &param), &own);
    LAYERS_PANEL_DATA* registered = layersfx::GetLayersPanelData(&app.kor, nullptr);
    ASSERT_NE(registered, nullptr);
    // The record's buffer exists before any panel does, so its panel pointer is still null.
    EXPECT_EQ(registered->panel, nullptr);
    EXPECT_EQ(layersfx::GetLayersPanelData(nullptr, nullptr), nullptr);
}

TEST(LayersCommandTable, PanelDataIsNullWhenThePanelIsNotRegistered)
{
    // This uses the plain FunctionTestApp rather than LayersTestApp, so the lookup finds no
    // "LayersPanel" record and must answer null.
    LayersTestQt();
    FunctionTestApp app;
    EXPECT_EQ(layersfx::GetLayersPanelData(&app.kor, nullptr), nullptr);
}

TEST(LayersCommandTable, EditEnableFollowsTheActiveDocumentAndItsLock)
{
    LayersTestApp app;
    // Without an active document there is nothing to edit.
    EXPECT_FALSE(layersfx::CanEditActiveDocument(&app.kor));
    FunctionTestDoc* doc = app.NewDocument();
    EXPECT_TRUE(layersfx::CanEditActiveDocument(&app.kor));
    // An editable document is not enough for this one: the document has no layers yet. It turns
    // true once layer 0 exists and is the edit layer.
    EXPECT_FALSE(EditLayersEnable(&app.kor, nullptr));
    AddLayer(app, doc, "a");
    doc->GetLayers()->SetLayerEdit(0, 1, 0);
    EXPECT_TRUE(EditLayersEnable(&app.kor, nullptr));
    // The lock is what changes the answer here, as the document stays active and keeps its edit
    // layer. It is given back with the same first argument, 4.
    ASSERT_TRUE(doc->LockDocument(4, nullptr, 0, 0));
    EXPECT_FALSE(layersfx::CanEditActiveDocument(&app.kor));
    doc->UnlockDocument(4, nullptr, 0);
}
