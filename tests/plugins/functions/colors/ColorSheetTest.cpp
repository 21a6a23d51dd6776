// The command record, the sheet's settings and its life cycle: opening, placement, closing,
// the start-up reopen and the exit.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTabWidget>
#include <QToolButton>

#include "ColorPage.h"
#include "ColorSheet.h"
#include "ColorsTestSupport.h"
#include "context/ModuleIdentify.h"
#include "core/Attributes.h"
#include "platform/Cp1251.h"

namespace {

const char* const kSection = "ColorServiceParameters";

TEST(ColorsCommandRecord, OneToggleWithItsStateBuffer)
{
    OV_MODULE_IDENTIFY module;
    ASSERT_EQ(colors::FillModuleRecord(&module), 1);
    EXPECT_EQ(module.code, 101);
    EXPECT_EQ(module.kind, 1001);
    EXPECT_STREQ(module.name, "Color");

    // Filled with 0xEE, so a field that the table leaves unwritten cannot pass as zero or as an
    // empty string.
    std::vector<uint8_t> buffer(OV_IDENTIFY_FUNCTION_BUFFER, 0xEE);
    ASSERT_EQ(colors::FillCommandTable(reinterpret_cast<int*>(buffer.data())), 1);
    int32_t count = 0;
    std::memcpy(&count, buffer.data(), 4);
    ASSERT_EQ(count, 1);
    OV_FUNCTION_IDENTIFY r;
    // The buffer starts with a 32-bit count and the record follows from byte 4. It is copied out,
    // because a record at that offset need not be aligned for direct access.
    std::memcpy(&r, buffer.data() + 4, sizeof(r));
    EXPECT_STREQ(r.name, "ColorSamples");
    // The record's texts are fixed-size Windows-1251 fields, converted to UTF-8 to compare them
    // with the literals here.
    EXPECT_EQ(ov::Cp1251FieldToUtf8(r.caption, sizeof(r.caption)), "Цвет");
    EXPECT_EQ(ov::Cp1251FieldToUtf8(r.menuPath, sizeof(r.menuPath)), "Окно\\Панели\\Цвета");
    EXPECT_EQ(r.group[0], '\0');
    EXPECT_EQ(r.settingsSection[0], '\0');
    EXPECT_EQ(r.bitmapId, 4013u);
    EXPECT_EQ(r.behaviour, 2u);
    EXPECT_EQ(r.state, 4u);
    EXPECT_EQ(r.flags, 1u);
    EXPECT_EQ(r.hotKey, 0u);
    EXPECT_EQ(r.threaded, 0u);
    EXPECT_EQ(r.dataBufferSize, 32u);
    EXPECT_EQ(r.execute, &colors::ColorSamplesExecute);
    EXPECT_EQ(r.onMessage, &colors::ColorSamplesMessage);
    EXPECT_EQ(r.enable, nullptr);
    EXPECT_EQ(r.createArguments, nullptr);
}

// The steps build on each other: start-up adds the items with their defaults, the first run opens
// the sheet and the second closes it, and the last checks use numbers taken while it was open.
TEST(ColorsSheet, FirstStartAddsTheItemsOpensNothingAndTheFirstRunPlacesTheSheet)
{
    ColorsTestApp app;
    app.window.show();
    ASSERT_NE(app.State(), nullptr);
    EXPECT_TRUE(app.Notify(FNMSG_LOAD_STATE));
    EXPECT_EQ(app.State()->sheet, nullptr);
    EXPECT_TRUE(app.settings.FindAttribute(kSection, "ColorDialogPos"));
    EXPECT_EQ(app.settings.Item(kSection, "ColorDialogPos")->GetSize(), 16u);
    EXPECT_EQ(app.settings.Item(kSection, "ColorIsVisibleDialog")->GetBool(), 0);
    EXPECT_EQ(app.settings.Item(kSection, "ColorModeColor")->GetInt(), 1);
    EXPECT_FALSE(app.settings.FindAttribute("ColorServiceParameters\\Manager", "CountColorSamples"));
    // Layout messages are not the command's.
    EXPECT_FALSE(app.Notify(FNMSG_LAYOUT_LOADED));
    EXPECT_FALSE(app.Notify(FNMSG_LAYOUT_SAVING));

    ASSERT_TRUE(app.Run());
    CColorSamplesSheet* sheet = app.State()->sheet;
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(app.CommandState() & OV_STATE_ON);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Цвет"));
    EXPECT_TRUE(sheet->windowFlags() & Qt::Tool);
    ASSERT_EQ(sheet->Tabs()->count(), 2);
    EXPECT_EQ(sheet->Tabs()->tabText(0), QStringLiteral("Цвет"));
    EXPECT_EQ(sheet->Tabs()->tabText(1), QStringLiteral("Образцы"));
    EXPECT_EQ(sheet->MenuButton()->objectName(), QStringLiteral("54023"));
    // A button 20 pixels wide at width - 21 leaves one pixel free at the right edge.
    EXPECT_EQ(sheet->MenuButton()->geometry(), QRect(sheet->width() - 21, 1, 20, 18));
    // 269 wide, 300 pixels short of the frame's client width, a hundredth of its height down
    // (fitted onto the screen).
    const QRect frame = app.window.frameGeometry();
    // 569 is the sheet's 269 plus the 300 pixels. With a client area of 1000 by 800 the corner
    // lies 431 to the right of the frame's corner and 8 below it, before CheckDialogRect() fits
    // it.
    ov::RECT expected{frame.left() + app.window.width() - 569, frame.top() + app.window.height() / 100, 0, 0};
    expected.right = expected.left + 269;
    expected.bottom = expected.top + 10;
    app.CheckDialogRect(&expected);
    EXPECT_EQ(sheet->width(), 269);
    EXPECT_EQ(sheet->frameGeometry().topLeft(), QPoint(expected.left, expected.top));
    EXPECT_EQ(sheet->size(), sheet->ColorPage()->LayoutSize());
    // The manager's count item appears once the sheet opened.
    EXPECT_TRUE(app.settings.FindAttribute("ColorServiceParameters\\Manager", "CountColorSamples"));

    // A toggle close writes the rectangle and leaves "visible" as it was.
    const int frameWidth = sheet->frameGeometry().width();
    // The command is a toggle, so the second run closes the sheet. The frame width was read
    // beforehand, since the sheet is gone afterwards.
    ASSERT_TRUE(app.Run());
    EXPECT_EQ(app.State()->sheet, nullptr);
    EXPECT_FALSE(app.CommandState() & OV_STATE_ON);
    int32_t rect[4];
    std::memcpy(rect, app.settings.Item(kSection, "ColorDialogPos")->GetData(), 16);
    // The item holds left, top, right and bottom as four 32-bit numbers, so right minus left is
    // the full frame width.
    EXPECT_EQ(rect[0], expected.left);
    EXPECT_EQ(rect[2] - rect[0], frameWidth);
    EXPECT_EQ(app.settings.Item(kSection, "ColorIsVisibleDialog")->GetBool(), 0);
    // "View" and "Size" stay unwritten: the swatch page was never shown.
    EXPECT_FALSE(app.settings.FindAttribute("ColorServiceParameters\\Samples", "View"));
}

// Separates two ways of closing: the exit stores an open sheet as visible, whereas a close by the
// command leaves that flag for the exit to settle.
TEST(ColorsSheet, OpenAtExitReopensAtItsRectangleWithTheCommandOn)
{
    ColorsTestApp app;
    app.Notify(FNMSG_LOAD_STATE);
    ASSERT_TRUE(app.Run());
    app.State()->sheet->move(60, 70);
    app.State()->sheet->ColorPage()->ChooseModel(5);
    // The sheet's height depends on the model, so an equal size after the restart also shows that
    // the layout follows the restored model.
    const QSize cmyk = app.State()->sheet->size();
    EXPECT_TRUE(app.Notify(FNMSG_APP_CLOSING));
    EXPECT_EQ(app.State()->sheet, nullptr);
    EXPECT_EQ(app.settings.Item(kSection, "ColorIsVisibleDialog")->GetBool(), 1);
    EXPECT_EQ(app.settings.Item(kSection, "ColorModeColor")->GetInt(), 5);

    // The next start: a new registry state, the same settings.
    ColorsTestApp next;
    // Only the settings pass from one application to the other; position, model and visibility
    // have to come from them.
    next.settings.CopyFrom(&app.settings, 0, 0);
    EXPECT_TRUE(next.Notify(FNMSG_LOAD_STATE));
    // No Run() has happened here: the start-up message alone opens the sheet, because the stored
    // flag is 1.
    ASSERT_NE(next.State()->sheet, nullptr);
    EXPECT_TRUE(next.CommandState() & OV_STATE_ON);
    EXPECT_EQ(next.State()->sheet->frameGeometry().topLeft(), QPoint(60, 70));
    EXPECT_EQ(next.State()->sheet->size(), cmyk);
    EXPECT_EQ(next.State()->sheet->ColorPage()->Model(), 6);

    // Closed by the command before exit: "visible" drops to 0 only at the exit.
    ASSERT_TRUE(next.Run());
    EXPECT_EQ(next.settings.Item(kSection, "ColorIsVisibleDialog")->GetBool(), 1);
    next.Notify(FNMSG_APP_CLOSING);
    EXPECT_EQ(next.settings.Item(kSection, "ColorIsVisibleDialog")->GetBool(), 0);
}

TEST(ColorsSheet, StoredRectanglesAreMovedOntoTheDesktopAndShortItemsRead)
{
    const QRect desktop = ColorsTestQApp()->primaryScreen()->geometry();
    struct Case {
        int32_t rect[4];
        uint32_t bytes;  // the item's size: a hand-edited item may be shorter than 16
    };
    // The first rectangle starts at 1500, 1200, the second above and to the left of the screen;
    // both are 269 wide and high. The third has a top of 6 that its 4-byte item does not hold.
    const Case cases[] = {
        {{1500, 1200, 1769, 1469}, 16},
        {{-40, -30, 229, 239}, 16},
        {{5, 6, 0, 0}, 4},
    };
    for (const Case& c : cases) {
        ColorsTestApp app;
        Ckor_AttributeValue* item = app.settings.Add(kSection, "ColorDialogPos", 0, c.bytes, 4);
        item->SetData(c.rect, c.bytes, 0);
        // Rectangle and flag are both in place before the start-up message, which then opens the
        // sheet from them.
        app.settings.Add(kSection, "ColorIsVisibleDialog", OV_ATTR_BOOL, 0, 4)->SetBool(1, 0);
        app.Notify(FNMSG_LOAD_STATE);
        COLOR_SHEET_STATE* state = app.State();
        ASSERT_NE(state->sheet, nullptr) << c.bytes;
        if (c.bytes < 8) {
            // Only the item's own bytes count: left 5, the rest of the rectangle zero.
            EXPECT_EQ(state->left, 5);
            EXPECT_EQ(state->top, 0);
            continue;
        }
        ov::RECT r{c.rect[0], c.rect[1], c.rect[2], c.rect[3]};
        // The expected place is worked out from the real screen size, so the cases suit different
        // screens. At 1280 by 1024 the first rectangle moves to 1011, 755, where its 269 pixels
        // end at the screen's edge.
        ov::FitRectIntoDesktop(&r, desktop.width(), desktop.height());
        EXPECT_EQ(state->left, r.left);
        EXPECT_EQ(state->top, r.top);
        EXPECT_EQ(state->right - state->left, 269);
        EXPECT_EQ(state->sheet->frameGeometry().topLeft(), QPoint(r.left, r.top));
        // The height comes from the layout of the current model and not from the stored rectangle.
        EXPECT_EQ(state->sheet->size(), state->sheet->ColorPage()->LayoutSize());
    }
}

// The command has to refuse a context without a main frame, and the message handler has to pass it
// over; neither may create a sheet.
TEST(ColorsSheet, WithoutAMainFrameOrRegistrationNothingHappens)
{
    ColorsTestApp app;
    CKOR frameless(&app, nullptr);
    OV_PARAM param;
    std::memset(&param, 0, sizeof(param));
    param.message = FNMSG_EXECUTE;
    EXPECT_FALSE(colors::ColorSamplesExecute(&frameless, &param));
    param.message = FNMSG_COLOR_CHANGED;
    colors::ColorSamplesMessage(&frameless, &param);
    EXPECT_EQ(app.State()->sheet, nullptr);
}

TEST(ColorsSheet, CloseBoxRunsTheCommandOff)
{
    ColorsTestApp app;
    app.Notify(FNMSG_LOAD_STATE);
    ASSERT_TRUE(app.Run());
    ASSERT_NE(app.State()->sheet, nullptr);
    app.State()->sheet->close();
    // Delivers what close() may have queued before the state is read; without it the sheet could
    // still be there.
    QCoreApplication::processEvents();
    EXPECT_EQ(app.State()->sheet, nullptr);
    EXPECT_FALSE(app.CommandState() & OV_STATE_ON);
}

}  // namespace
