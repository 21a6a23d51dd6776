// The colour page against Qt's colour conversions and against lcms2's transicc: edits, sliders,
// strips, the colour field, the squares and the colour-change messages.
#include <gtest/gtest.h>

#include <QColor>
#include <QColorDialog>
#include <QTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <memory>

#include "ColorPage.h"
#include "ColorSheet.h"
#include "ColorsTestSupport.h"
#include "core/Attributes.h"

namespace {

// Every FNMSG_COLOR_CHANGED with its sender, heard by a command that always listens.
struct HeardColorMessage {
    intptr_t word;
    // Kept as a bare address for comparison and not followed, so it may outlast the object that
    // sent the message.
    void* sender;
};
// One list for the whole process, because the listener is a plain function with no object to hold
// it. It keeps its contents from one test to the next, so a count means something only after a
// clear().
std::vector<HeardColorMessage>& HeardColours()
{
    static std::vector<HeardColorMessage> heard;
    return heard;
}
void ListenColours(CKOR*, OV_PARAM* param)
{
    if (param->message == FNMSG_COLOR_CHANGED)
        HeardColours().push_back({param->wParam, param->object});
}

// Opens the sheet in the model of a first start, index 1 (red, green, blue), which the tests that
// read Edit(0) without choosing a model depend on. The two pointers are of no use once a second
// Run() has closed the sheet.
struct PageFixture {
    PageFixture()
    {
        OV_FUNCTION_IDENTIFY listener = MakeRecord("ColourListener", OV_BEHAVIOUR_LISTENS);
        listener.onMessage = ListenColours;
        app.Functions().RegisterFunction(nullptr, &listener, 0);
        app.Functions().RebuildListeners();
        app.Notify(FNMSG_LOAD_STATE);
        // The state has no sheet until this run toggles the command on, so the pointers can be
        // fetched only afterwards.
        app.Run();
        sheet = app.State()->sheet;
        page = sheet->ColorPage();
        // Drops what opening may have sent, so that a test counts from zero.
        HeardColours().clear();
    }
    // Selecting the old text makes the first key replace it. The keys arrive one at a time, so the
    // page also handles the values in between: "400" passes through 4 and 40.
    void Type(int row, const QString& text)
    {
        QLineEdit* edit = page->Edit(row);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // The focus event is sent straight to the edit, so leaving it works without the window holding
    // the real keyboard focus.
    void Leave(int row)
    {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(page->Edit(row), &out);
    }
    ColorsTestApp app;
    CColorSamplesSheet* sheet = nullptr;
    CColorPage* page = nullptr;
};

// Packs red into the lowest byte, the order GetRGB() uses: QColor(255, 0, 0) becomes 0x0000FF and
// pure blue 0xFF0000.
uint32_t Ref(QColor c)
{
    return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 | static_cast<uint32_t>(c.blue()) << 16;
}

// Within 1 per channel.
bool Near(uint32_t a, uint32_t b)
{
    // The shifts 0, 8 and 16 compare the channels one by one; a difference of the packed numbers
    // would weigh blue 65536 times as much as red.
    for (int s = 0; s < 24; s += 8)
        if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 1)
            return false;
    return true;
}

// Reads the middle row, three bytes to a pixel with blue first, and turns them round into the
// red-lowest order of Ref(). The strip has to be a 24-bit image with at least x + 1 columns.
uint32_t StripPixel(const QImage& strip, int x)
{
    const uchar* p = strip.constScanLine(strip.height() / 2) + 3 * x;
    return static_cast<uint32_t>(p[2]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[0]) << 16;
}

// Typing changes the colour at once but leaves the text alone; losing the focus rewrites the text
// from the clamped value. The cases go through both stages for six of the models.
TEST(ColorPageEdits, TypedValuesAreClampedSetAndNormalisedOnLeaving)
{
    struct Case {
        int model;
        uint32_t start;
        int row;
        const char* typed;
        const char* whileTyping;  // the text still in the edit
        const char* afterLeaving;
        uint32_t rgb;             // the edited colour's RGB afterwards (or ~0 to skip)
    };
    // In the web case 7F is 127, whose nearest multiple of 51 is 102, or 66 in hex. Text that is
    // no number, such as abc, counts as 0 and turns white into black. Hue 400 stops at 360 and
    // does not wrap to 40.
    const Case cases[] = {
        {2, 0x0000FF, 1, "50", "50", "50.0", ~0u},
        {2, 0x0000FF, 0, "400", "400", "360", ~0u},
        {6, 0x000000, 0, "7F", "7F", "66", 0x000066},
        {1, 0x000000, 0, "300", "300", "255", 0x0000FF},
        {0, 0xFFFFFF, 0, "abc", "abc", "0.0", 0x000000},
        {4, 0x808080, 1, "-500", "-500", "-128", ~0u},
        {5, 0xFFFFFF, 3, "20", "20", "20", ~0u},
    };
    for (const Case& c : cases) {
        PageFixture f;
        f.app.colours.GetForegroundColor()->SetRGB(c.start);
        f.page->ChooseModel(c.model);
        // SetRGB works on the manager's colour without a message, so the page is told to read it
        // again.
        f.page->RefreshCurrent();
        HeardColours().clear();
        f.Type(c.row, QString::fromLatin1(c.typed));
        EXPECT_EQ(f.page->Edit(c.row)->text(), QString::fromLatin1(c.whileTyping)) << c.model << c.typed;
        // One message per keystroke, the page as sender.
        ASSERT_EQ(HeardColours().size(), std::strlen(c.typed)) << c.model << c.typed;
        EXPECT_EQ(HeardColours().back().word, 10);
        EXPECT_EQ(HeardColours().back().sender, f.page);
        f.Leave(c.row);
        EXPECT_EQ(f.page->Edit(c.row)->text(), QString::fromLatin1(c.afterLeaving)) << c.model << c.typed;
        if (c.rgb != ~0u) {
            EXPECT_EQ(f.app.colours.GetForegroundColor()->GetRGB(), c.rgb) << c.model << c.typed;
        }
    }
    // The clamp is checked on the stored colour before the edit is left: 50 is a saturation of
    // 0.5, and 400 is already held as 360.0 while the text still shows what was typed.
    PageFixture hsb;
    hsb.app.colours.GetForegroundColor()->SetRGB(0x0000FF);
    hsb.page->ChooseModel(2);
    hsb.Type(1, QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(hsb.app.colours.GetForegroundColor()->GetHSB().saturation, 0.5);
    hsb.Type(0, QStringLiteral("400"));
    EXPECT_DOUBLE_EQ(hsb.app.colours.GetForegroundColor()->GetHSB().hue, 360.0);
}

TEST(ColorPageEdits, GreyShowsKPercentAndBrightness)
{
    PageFixture f;
    f.app.colours.GetForegroundColor()->SetRGB(0xFFFFFF);
    f.page->ChooseModel(0);
    EXPECT_EQ(f.page->Letter(0)->text(), QStringLiteral("K"));
    EXPECT_EQ(f.page->Unit(0)->text(), QStringLiteral("%"));
    EXPECT_EQ(f.page->Edit(0)->text(), QStringLiteral("100.0"));
    EXPECT_TRUE(f.page->Slider(1)->isHidden());
    // A slider counts in strip pixels, so full brightness puts it at the strip's width.
    EXPECT_EQ(f.page->Slider(0)->value(), f.page->StripWidth());
    // Grey is two rows shorter than RGB, CMYK one row taller.
    const int grey = f.sheet->height();
    f.page->ChooseModel(1);
    const int rgb = f.sheet->height();
    f.page->ChooseModel(5);
    const int cmyk = f.sheet->height();
    EXPECT_EQ(rgb - grey, 34);
    EXPECT_EQ(cmyk - rgb, 34);
    EXPECT_FALSE(f.page->Unit(3)->isHidden());
    EXPECT_EQ(f.sheet->width(), 269);
}

// setValue() moves a slider from code and still reaches the page's handler, so the messages can be
// counted without mouse events.
TEST(ColorPageSliders, EveryMoveSendsOneMessageAWebMoveTwo)
{
    PageFixture f;
    f.app.colours.GetForegroundColor()->SetRGB(0x102030);
    f.page->ChooseModel(1);
    f.page->Slider(0)->setValue(f.page->StripWidth());
    ASSERT_EQ(HeardColours().size(), 1u);
    EXPECT_EQ(f.app.colours.GetForegroundColor()->GetRGB() & 0xFF, 255u);
    EXPECT_EQ(f.page->Edit(0)->text(), QStringLiteral("255"));
    HeardColours().clear();
    f.page->ChooseModel(6);
    f.page->Slider(1)->setValue(f.page->StripWidth() / 2);
    ASSERT_EQ(HeardColours().size(), 2u);
    const uint32_t c = f.app.colours.GetForegroundColor()->GetRGB();
    // The whole colour has to land on the web grid, not just the moved channel: blue, 16 in the
    // start colour and untouched by the slider, must also become a multiple of 51.
    for (int s = 0; s < 24; s += 8)
        EXPECT_EQ(((c >> s) & 0xFF) % 51, 0u) << s;
    // A slider move clears the label.
    f.app.colours.GetForegroundColor()->SetLabel("named");
    // QSlider reports a change only if the value differs. Red stands at the right end, so position
    // 1 is sure to be a move.
    f.page->Slider(0)->setValue(1);
    EXPECT_EQ(f.app.colours.GetForegroundColor()->GetLabel(), "");
}

TEST(ColorPageStrips, HsbAndHlsColumnsMatchQt)
{
    PageFixture f;
    f.app.colours.GetForegroundColor()->SetHSB({200.0, 0.6, 0.7});
    f.page->ChooseModel(2);
    const int w = f.page->StripWidth();
    // With an empty strip the loops below would check nothing and still pass.
    ASSERT_GT(w, 50);
    for (int x = 0; x < w; x += 7) {
        // Dividing by w - 1 makes the last column exactly 1.0, the full end of the strip.
        const double t = x / static_cast<double>(w - 1);
        // The hue strip ignores the other two values and is drawn at full saturation and
        // brightness. The other two strips vary their own value and hold the rest at those of the
        // edited colour.
        EXPECT_TRUE(Near(StripPixel(f.page->Strip(0), x), Ref(QColor::fromHsvF(t, 1.0, 1.0)))) << x;
        EXPECT_TRUE(Near(StripPixel(f.page->Strip(1), x), Ref(QColor::fromHsvF(200.0 / 360.0, t, 0.7)))) << x;
        EXPECT_TRUE(Near(StripPixel(f.page->Strip(2), x), Ref(QColor::fromHsvF(200.0 / 360.0, 0.6, t)))) << x;
    }
    // The order here is hue, lightness, saturation, whereas fromHslF() takes saturation before
    // lightness. So t is the third argument for strip 1 and the second for strip 2.
    f.app.colours.GetForegroundColor()->SetHLS({40.0, 0.3, 0.8});
    f.page->ChooseModel(3);
    for (int x = 0; x < w; x += 7) {
        const double t = x / static_cast<double>(w - 1);
        EXPECT_TRUE(Near(StripPixel(f.page->Strip(0), x), Ref(QColor::fromHslF(t, 1.0, 0.5)))) << x;
        EXPECT_TRUE(Near(StripPixel(f.page->Strip(1), x), Ref(QColor::fromHslF(40.0 / 360.0, 0.8, t)))) << x;
        EXPECT_TRUE(Near(StripPixel(f.page->Strip(2), x), Ref(QColor::fromHslF(40.0 / 360.0, t, 0.3)))) << x;
    }
    // The strips lie right above their sliders, 11 pixels narrower.
    const QRect strip = f.page->StripRect(0);
    const QRect slider = f.page->Slider(0)->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 for the row that
    // follows.
    EXPECT_EQ(strip.bottom() + 1, slider.top());
    EXPECT_EQ(strip.width(), slider.width() - 11);
}

// The field runs through the hues from left to right. Saturation rises from the top to the middle,
// and brightness falls from there to the bottom.
TEST(ColorPageField, PixelsFollowTheHsbFormulaAndADragGoesWhiteToBlack)
{
    PageFixture f;
    colors::ColorField* field = f.page->Field();
    const QImage& image = field->Image();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.height(), 26);
    const int w = image.width(), h = image.height(), half = h / 2;
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 11) {
            // With a height of 26, half is 13. Row 6 has saturation 6/13 and a brightness of 19/13
            // cut to 1; row 18 has its saturation cut to 1 and brightness 7/13. Without the limits
            // Qt would get values outside its range of 0 to 1.
            const QColor q = QColor::fromHsvF(x / static_cast<double>(w - 1), std::min(1.0, y / static_cast<double>(half)),
                                              std::clamp((h - 1 - y) / static_cast<double>(half), 0.0, 1.0));
            EXPECT_TRUE(Near(field->ColorAt(QPoint(x, y)), Ref(q))) << x << "," << y;
        }

    // A drag down one column, then beyond both edges: white, the full colour, black, and the
    // edge colours outside.
    const int x = w / 3;
    // Events made by hand can carry positions outside the widget, as a captured mouse does during
    // a drag.
    auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(p), field->mapToGlobal(QPointF(p)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(field, &event);
    };
    send(QEvent::MouseButtonPress, QPoint(x, 0), Qt::LeftButton);
    EXPECT_EQ(f.app.colours.GetForegroundColor()->GetRGB(), 0xFFFFFFu);
    send(QEvent::MouseMove, QPoint(x, half), Qt::LeftButton);
    // Row 13 is the first with full saturation, but its brightness is already 12/13, so just the
    // saturation is compared.
    EXPECT_DOUBLE_EQ(f.app.colours.GetForegroundColor()->GetHSB().saturation, 1.0);
    send(QEvent::MouseMove, QPoint(x, h - 1), Qt::LeftButton);
    EXPECT_EQ(f.app.colours.GetForegroundColor()->GetRGB(), 0u);
    send(QEvent::MouseMove, QPoint(x, h + 40), Qt::LeftButton);
    EXPECT_EQ(f.app.colours.GetForegroundColor()->GetRGB(), 0u);
    send(QEvent::MouseMove, QPoint(x, -40), Qt::LeftButton);
    EXPECT_EQ(f.app.colours.GetForegroundColor()->GetRGB(), 0xFFFFFFu);
    send(QEvent::MouseButtonRelease, QPoint(x, -40), Qt::NoButton);
    // The press and the four moves send one message each, even the move below the field that
    // leaves the colour black; the release sends none.
    EXPECT_EQ(HeardColours().size(), 5u);
    EXPECT_EQ(f.page->Edit(0)->text(), QStringLiteral("255"));
}

// Following a message means taking over the manager's active index. The page tells its own
// messages apart by their sender, so an edit made in it does not move it to the other colour.
TEST(ColorPageMessages, OthersSwitchTheEditedColourTheOwnDoNot)
{
    PageFixture f;
    f.app.colours.GetBackgroundColor()->SetRGB(0x0A0B0C);
    f.app.colours.SetActive(1);
    // The page's own message is ignored.
    f.app.Functions().SendMessageA(FNMSG_COLOR_CHANGED, 10, 0, f.page);
    EXPECT_EQ(f.page->EditedIndex(), 0);
    // The toolbar colour button's (any other sender, or none) switches.
    int toolbarButton = 0;
    // The variable lends nothing but its address, a sender that is neither the page nor null.
    f.app.Functions().SendMessageA(FNMSG_COLOR_CHANGED, 10, 0, &toolbarButton);
    EXPECT_EQ(f.page->EditedIndex(), 1);
    // The low byte of 0x0A0B0C is 12, so the edits now show the background colour.
    EXPECT_EQ(f.page->Edit(0)->text(), QStringLiteral("12"));
    f.app.colours.SetActive(0);
    f.app.Functions().SendMessageA(FNMSG_COLOR_CHANGED, 10, 0, nullptr);
    EXPECT_EQ(f.page->EditedIndex(), 0);

    // Clicking the other square switches without a message; clicking it again would open the
    // colour dialog.
    HeardColours().clear();
    f.page->ClickAt(f.page->SquareRect(1).bottomRight() - QPoint(2, 2));
    EXPECT_EQ(f.page->EditedIndex(), 1);
    // The click hands the choice on to the manager, so page and manager agree although no message
    // was sent.
    EXPECT_EQ(f.app.colours.GetActive(), 1);
    EXPECT_TRUE(HeardColours().empty());
}

TEST(ColorPageMessages, TheEditedSquareTakesTheColourDialogsColour)
{
    PageFixture f;
    // Qt's colour dialog (picker kind 2) stands for the colour dialog here.
    Ckor_AttributeValue* kind = f.app.settings.Add("Цветовые настройки", "Панель выбора цвета", OV_ATTR_ENUM, 0, 0);
    for (uint32_t i = 0; i < 4; ++i)
        kind->AddEnumValue(i, std::to_string(i).c_str());
    // The item is added after the sheet has opened, so the page has to look the choice up at the
    // click.
    kind->SetInt(2, 0);
    f.app.colours.GetForegroundColor()->SetRGB(0x00FF00, "old");
    QTimer accept;
    accept.setInterval(0);
    // ClickAt() does not return while the modal dialog is open, so the dialog is answered from
    // within its own event loop. The timer keeps firing until the dialog is the active modal
    // widget, then stops itself so that accept() runs once.
    QObject::connect(&accept, &QTimer::timeout, [&accept] {
        if (auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
            accept.stop();
            dialog->setCurrentColor(QColor(255, 0, 0));
            dialog->accept();
        }
    });
    accept.start();
    f.page->ClickAt(f.page->SquareRect(0).topLeft() + QPoint(2, 2));
    EXPECT_EQ(f.app.colours.GetForegroundColor()->GetRGB(), 0x0000FFu);
    ASSERT_EQ(HeardColours().size(), 1u);
    EXPECT_EQ(f.page->Edit(0)->text(), QStringLiteral("255"));
    // The manager recorded the new pair for its undo.
    EXPECT_EQ(f.app.colours.GetHistory().GetCount(), 1);
}

// The index has to be in the settings before the start-up message reads it, so these cases build
// their own application and not a PageFixture.
TEST(ColorPageModels, StoredModelIndicesAreClamped)
{
    const std::pair<int, int> cases[] = {{-3, 0}, {9, 6}, {3, 3}};
    for (const auto& [stored, used] : cases) {
        ColorsTestApp app;
        app.settings.Add("ColorServiceParameters", "ColorModeColor", OV_ATTR_INT, 0, 4)->SetInt(stored, 0);
        app.Notify(FNMSG_LOAD_STATE);
        app.Run();
        EXPECT_EQ(app.State()->model, used) << stored;
        // The page holds a model number and a web flag in place of the index; index 4, for
        // instance, is model 5.
        const colors::ModelInfo info = colors::ModelOfIndex(used);
        EXPECT_EQ(app.State()->sheet->ColorPage()->Model(), info.model) << stored;
        EXPECT_EQ(app.State()->sheet->ColorPage()->Web(), info.web) << stored;
    }
}

TEST(ColorPageMenu, SevenModelsWithTheirOwnIds)
{
    PageFixture f;
    std::unique_ptr<QMenu> menu = f.page->BuildMenu();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 7);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Градации серого"));
    EXPECT_EQ(actions[6]->text(), QStringLiteral("Цвета Web"));
    EXPECT_TRUE(actions[1]->isChecked());
    // The id at position 4 chooses index 4, which is what the state stores, while the page reports
    // the model number.
    EXPECT_TRUE(f.page->OnCommand(f.page->MenuIds()[4]));
    EXPECT_EQ(f.page->Model(), 5);
    EXPECT_EQ(f.app.State()->model, 4);
    // The ids are copied first, because the next Run() closes the sheet and the page goes with it.
    // Closing has to give back each of them.
    const auto ids = f.page->MenuIds();
    f.app.Run();
    for (unsigned int id : ids)
        EXPECT_NE(std::find(f.app.released.begin(), f.app.released.end(), id), f.app.released.end()) << id;
}

// The CMYK texts of RGB colours against lcms2's transicc, with colour management on and no
// display profile, as on Linux.
TEST(ColorPagePeers, CmykTextsMatchTransicc)
{
    const char* rgbProfile = "/usr/share/color/icc/sRGB.icc";
    const char* cmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    ASSERT_EQ(std::system("command -v transicc >/dev/null 2>&1"), 0) << "liblcms2-utils is missing";
    ASSERT_TRUE(QFile::exists(QString::fromLatin1(cmykProfile))) << "libgs-common is missing";
    PageFixture f;
    f.app.profile.SetProfile(2, rgbProfile);
    f.app.profile.SetProfile(6, cmykProfile);
    f.app.profile.SetColorManegment(0);
    const uint32_t colours[] = {0x0000FF, 0x1EC80A, 0x808080, 0xFFFFFF, 0x20406A};
    std::string input;
    // transicc reads one colour per line, red first: 0x1EC80A becomes "10 200 30".
    for (uint32_t c : colours)
        input += std::to_string(c & 0xFF) + " " + std::to_string((c >> 8) & 0xFF) + " " + std::to_string(c >> 16) + "\n";
    const std::string in = ::testing::TempDir() + "/colors_transicc_in.txt";
    FILE* file = std::fopen(in.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(input.c_str(), file);
    std::fclose(file);
    // -n reduces the output to bare numbers that sscanf can read, and -t0 chooses the perceptual
    // intent.
    const std::string command = std::string("transicc -n -t0 -i ") + rgbProfile + " -o " + cmykProfile + " < " + in + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::array<double, 4>> expected;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        std::array<double, 4> v{};
        if (std::sscanf(line, "%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]) == 4)
            expected.push_back(v);
    }
    pclose(pipe);
    // Results and colours are paired by position, so a lost line would shift the pairs or run past
    // the end below.
    ASSERT_EQ(expected.size(), std::size(colours));
    f.page->ChooseModel(5);
    for (size_t i = 0; i < std::size(colours); ++i) {
        f.app.colours.GetForegroundColor()->SetRGB(colours[i]);
        f.page->RefreshCurrent();
        // The page shows whole percentages, so the peer's value is cut to its whole part: 72.8
        // becomes 72, and texts from 71 to 73 pass.
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(f.page->Edit(row)->text().toInt(), std::trunc(expected[i][static_cast<size_t>(row)]), 1.0)
                << i << " " << row;
    }
}

}  // namespace
