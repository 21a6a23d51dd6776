// The TGA save-options dialog and the settings that keep its choices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include "OptionTGASave.h"
#include "TargaSettings.h"
#include "core/Attributes.h"
#include "core/AttributesCollection.h"

namespace {

// Qt widgets need a QApplication before the first is built, so each dialog test calls this first;
// later calls return the same object. QApplication keeps references to argc and argv, which is why
// they are static and live as long as it does.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "test_targa";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Sets colorMap and compression to 1, so a test can tell whether the dialog takes these flags from
// the options it is given.
TGA_SAVE_OPTIONS WithDepth(uint32_t depth, uint16_t mapSize = 256)
{
    TGA_SAVE_OPTIONS o;
    o.depth = depth;
    o.mapSize = mapSize;
    o.colorMap = 1;
    o.compression = 1;
    return o;
}

TEST(TargaOptionsDialog, OpensWithTheDepthCheckedAndTheMapOff)
{
    App();
    const struct {
        uint32_t depth;
        // The last case, 12, has no button of its own and must select button 2, the 24-bit one.
        int button;
    } cases[] = {{8, 0}, {16, 1}, {24, 2}, {32, 3}, {12, 2}};
    for (const auto& c : cases) {
        COptionTGASave dialog(nullptr, WithDepth(c.depth));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(dialog.DepthButton(i)->isChecked(), i == c.button) << c.depth;
        // The options passed in had both flags at 1, and the boxes must still start unchecked.
        EXPECT_FALSE(dialog.ColorMapBox()->isChecked());
        EXPECT_FALSE(dialog.CompressionBox()->isChecked());
        EXPECT_TRUE(dialog.SizeField()->text().isEmpty());
        EXPECT_FALSE(dialog.SizeField()->isEnabled());
        EXPECT_EQ(dialog.DepthGroup()->title(), QString::fromUtf8("Разрешение"));
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Параметры TGA формата"));
    }
}

TEST(TargaOptionsDialog, ColourMapBoxShowsTheSizeAndRenamesTheGroup)
{
    App();
    COptionTGASave dialog(nullptr, WithDepth(24, 300));
    dialog.ColorMapBox()->setChecked(true);
    EXPECT_EQ(dialog.SizeField()->text(), QStringLiteral("300"));
    EXPECT_TRUE(dialog.SizeField()->isEnabled());
    EXPECT_EQ(dialog.DepthGroup()->title(), QString::fromUtf8("Глубина палитры"));
    dialog.ColorMapBox()->setChecked(false);
    EXPECT_FALSE(dialog.SizeField()->isEnabled());
    EXPECT_EQ(dialog.DepthGroup()->title(), QString::fromUtf8("Разрешение"));
}

TEST(TargaOptionsDialog, SizeFieldFallsBackTo256)
{
    App();
    const struct {
        // The dialog opens with 77, so a result of 256 is the fallback and not the old size kept.
        // 70000 does not fit uint16_t: plain narrowing would give 4464.
        const char* typed;
        uint16_t size;
    } cases[] = {{"0", 256}, {"70000", 256}, {"", 256}, {"300", 300}, {"65535", 65535}, {"1", 1}};
    for (const auto& c : cases) {
        COptionTGASave dialog(nullptr, WithDepth(16, 77));
        dialog.ColorMapBox()->setChecked(true);
        dialog.CompressionBox()->setChecked(true);
        dialog.SizeField()->setText(QString::fromUtf8(c.typed));
        // setText does not emit textEdited, so the signal is sent by hand as typing would send it.
        // Options must already give the fallback here, while the field's text is checked only
        // after editingFinished.
        emit dialog.SizeField()->textEdited(dialog.SizeField()->text());
        EXPECT_EQ(dialog.Options().mapSize, c.size) << c.typed;
        emit dialog.SizeField()->editingFinished();
        EXPECT_EQ(dialog.SizeField()->text(), QString::number(c.size)) << c.typed;
        const TGA_SAVE_OPTIONS o = dialog.Options();
        EXPECT_EQ(o.depth, 16u);
        EXPECT_EQ(o.colorMap, 1);
        EXPECT_EQ(o.compression, 1);
    }
}

TEST(TargaSettings, MissingKeysAreCreatedWithDefaultsAndChoicesRoundTrip)
{
    CAttributesCollection settings;
    TGA_SAVE_OPTIONS o;
    // Starts from values that differ from the defaults, which proves that the load overwrites
    // them. The depth is not one of the settings and must stay 32.
    o.depth = 32;
    o.colorMap = 1;
    o.compression = 1;
    o.mapSize = 5;
    TgaLoadSettings(&settings, &o);
    EXPECT_EQ(o.colorMap, 0);
    EXPECT_EQ(o.compression, 0);
    EXPECT_EQ(o.mapSize, 256);
    EXPECT_EQ(o.depth, 32u);
    const char* section = "Форматы файлов\\TGA";
    ASSERT_NE(settings.Item(section, "IsPallete"), nullptr);
    ASSERT_NE(settings.Item(section, "Compression"), nullptr);
    ASSERT_NE(settings.Item(section, "PaletteSize"), nullptr);
    EXPECT_EQ(settings.Item(section, "PaletteSize")->GetInt(), 256);

    o.colorMap = 1;
    o.compression = 1;
    o.mapSize = 300;
    TgaStoreSettings(&settings, o);
    TGA_SAVE_OPTIONS back;
    TgaLoadSettings(&settings, &back);
    EXPECT_EQ(back.colorMap, 1);
    EXPECT_EQ(back.compression, 1);
    EXPECT_EQ(back.mapSize, 300);
    // Storing reuses the three keys that the first load created; a fourth item would mean a
    // duplicate key or a stored depth.
    EXPECT_EQ(settings.GetItemsCount(), 3);
}

}  // namespace
