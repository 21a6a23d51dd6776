// The new raster layer dialog: presets and typed sizes, its refusals, its settings across a
// restart, the clipboard's pictures and the active layer as formats, and the user's run of
// "NewRasterLayer" against Python's struct and colorsys.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "LayersTestSupport.h"
#include "NewRasterDialog.h"
#include "NewRasterLayer.h"
#include "context/History.h"
#include "core/Attributes.h"
#include "geo/UnitsOfMeasure.h"
#include "platform/Dib.h"

namespace {

using layersfx::kNewRasterSection;

// Finds a child of the dialog by its object name, which is the control's number in decimal. A
// wrong number or a wrong widget type gives null. That is recorded as a non-fatal failure and null
// is still returned, so the control has to exist before a caller chains a call on the result.
template <class T>
T* Control(QDialog* dialog, int id)
{
    T* control = dialog->findChild<T*>(QString::number(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}

// Chooses an entry as a user would. In Qt setCurrentIndex emits currentIndexChanged but not
// activated, which is kept for a user's choice, so activated is emitted by hand after the index
// has changed. Tests that need only the new index call setCurrentIndex directly.
void Pick(QDialog* dialog, int id, int entry)
{
    QComboBox* box = Control<QComboBox>(dialog, id);
    box->setCurrentIndex(entry);
    emit box->activated(entry);
}

// Enters text as if the user had typed it and left the field. setText alone does not emit
// editingFinished, so a handler tied to that signal would not run without the explicit emit.
void Type(QDialog* dialog, int id, const char* text)
{
    QLineEdit* edit = Control<QLineEdit>(dialog, id);
    edit->setText(QString::fromUtf8(text));
    emit edit->editingFinished();
}

// A dialog over the document, initialised as the command does it.
std::unique_ptr<CNewRaster> OpenDialog(LayersTestApp& app, Ckor_Document* document)
{
    // The frame in app becomes the parent while the returned pointer owns the dialog, so the
    // dialog has to go first. The tests declare app before the dialog, and locals are destroyed in
    // reverse order.
    auto dialog = std::make_unique<CNewRaster>(&app.docFrame);
    dialog->SetContext(&app.kor, document);
    dialog->InitDialog();
    return dialog;
}

// Clicks OK and keeps the texts of the message boxes that it raises.
struct OkResult {
    bool accepted;
    std::vector<std::string> notes;
};

// Presses OK with a hook in place that receives whatever dialog would be shown modally, so a
// warning box is recorded instead of waiting for a user. The outcome is read from the dialog's own
// result code, not from the hook.
OkResult ClickOk(CNewRaster* dialog)
{
    OkResult result{false, {}};
    layersfx::SetModalHook([&result](QDialog* shown) {
        if (auto* box = qobject_cast<QMessageBox*>(shown)) {
            result.notes.push_back(box->text().toStdString());
            // A refusal has to be shown as a warning; a message box with another icon fails the
            // test that called ClickOk.
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
        }
        return 0;
    });
    // Clears the result first, so that Accepted can only come from the click that follows.
    dialog->setResult(0);
    Control<QPushButton>(dialog, 1)->click();
    result.accepted = dialog->result() == QDialog::Accepted;
    // Replaces the hook, which captured the local result by reference and must not be called after
    // this function returns.
    RefuseEveryPrompt();
    return result;
}

// No raster is active, so the dialog keeps the format it is given.
void Deactivate(Ckor_Document* document, int index)
{
    document->GetLayers()->GetLayer(index)->GetAttributes()->Item("Активность")->SetBool(0, 0);
}

// Position of the inch, code 10003, in the unit table. The resolution list uses this index as it
// is; the width and height lists have pixels at entry 0, so there the inch is at InchEntry() + 1.
int InchEntry()
{
    return fnc_UOM::GetUomIndex(10003);
}

// Runs a script through the shell inside double quotes. The script must therefore use single
// quotes for its own strings and hold no character that the shell treats specially between double
// quotes, such as a dollar sign or a backquote.
std::string Python(const std::string& script)
{
    return LayersCapture("python3 -c \"" + script + "\"");
}

}  // namespace

// Goes through one dialog from start to end, so each step begins with the values that the step
// before it left.
TEST(NewRasterDialog, PresetsAndTypedSizesSelectTheMatchingEntry)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    auto dialog = OpenDialog(app, doc);
    EXPECT_EQ(dialog->objectName(), "9");
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Новый растровый слой");

    // First run: "По умолчанию", RGB, 3 bands, 1 byte; the separators are not entries to pick.
    auto* formats = Control<QComboBox>(dialog.get(), 3001);
    // The count includes the separators, so every entry number in these tests is a raw list
    // position. Adding or moving an entry shifts the numbers used in the whole file.
    ASSERT_EQ(formats->count(), 35);
    EXPECT_EQ(formats->currentIndex(), 2);
    EXPECT_EQ(dialog->Format().width, 454);
    EXPECT_EQ(Control<QComboBox>(dialog.get(), 3009)->currentIndex(), 1);
    EXPECT_EQ(Control<QLineEdit>(dialog.get(), 3008)->text(), "3");
    for (int separator : {1, 5, 9, 14, 19, 28, 31})
        EXPECT_FALSE(formats->model()->flags(formats->model()->index(separator, 0)) & Qt::ItemIsEnabled) << separator;

    Pick(dialog.get(), 3001, 6);
    EXPECT_EQ(formats->currentText(), "Letter");
    // 8.5 by 11 inches at 300 pixels per inch: 8.5 x 300 = 2550 and 11 x 300 = 3300.
    EXPECT_EQ(dialog->Format().width, 2550);
    EXPECT_EQ(dialog->Format().height, 3300);
    EXPECT_EQ(dialog->Format().resolution, 300.0);

    // From the wide NTSC entry, a height of 480 is the DV entry, not 640 x 480.
    Pick(dialog.get(), 3001, 22);
    EXPECT_EQ(Control<QLineEdit>(dialog.get(), 3000)->text(), "864");
    Type(dialog.get(), 3002, "480");
    // The width stays 864 and the typed height completes a listed size, so the list moves to that
    // entry. The size label checked next counts in units of 1,048,576 bytes: 864 x 480 x 3 =
    // 1,244,160 bytes, or 1.187.
    EXPECT_EQ(formats->currentText(), "864 x 480 Wide NTSC DV\\DVD");
    // 864 x 480 x 3 bytes.
    EXPECT_EQ(Control<QLabel>(dialog.get(), 3010)->text(), "1.187");

    // Typed in pixels at 300 per inch: Letter again.
    Pick(dialog.get(), 3001, 0);
    // Entry 0 clears the size instead of keeping the previous one, so the width and height typed
    // below are what brings the list back to Letter.
    EXPECT_EQ(dialog->Format().width, 0);
    Control<QComboBox>(dialog.get(), 3007)->setCurrentIndex(InchEntry());
    Type(dialog.get(), 3006, "300");
    Type(dialog.get(), 3000, "2550");
    Type(dialog.get(), 3002, "3300");
    EXPECT_EQ(formats->currentText(), "Letter");

    // A size shown in inches keeps its length when the resolution changes.
    Control<QComboBox>(dialog.get(), 3003)->setCurrentIndex(InchEntry() + 1);
    // 2550 pixels at 300 per inch are 8.50 inches.
    EXPECT_EQ(Control<QLineEdit>(dialog.get(), 3000)->text(), "8.50");
    Type(dialog.get(), 3006, "150");
    // 8.5 inches x 150 per inch = 1275 pixels. Only the width was switched to inches; the height
    // is still held in pixels and keeps its 3300.
    EXPECT_EQ(dialog->Format().width, 1275);
    EXPECT_EQ(dialog->Format().height, 3300);
    // 1275 x 3300 matches no preset, so the list falls back to entry 0.
    EXPECT_EQ(formats->currentIndex(), 0);

    // The colour model sets the band count; the opacity edit is clamped.
    Pick(dialog.get(), 3009, 5);
    // Entry 5 is CMYK, which needs four bands. The edit is rewritten when the model is picked.
    EXPECT_EQ(Control<QLineEdit>(dialog.get(), 3008)->text(), "4");
    Type(dialog.get(), 1007, "250");
    // The typed 250 is brought down to 100, and both the slider and the edit itself show the
    // corrected value.
    EXPECT_EQ(Control<QSlider>(dialog.get(), 1004)->value(), 100);
    EXPECT_EQ(Control<QLineEdit>(dialog.get(), 1007)->text(), "100");
}

// The paper presets are shown in the units they are made for: A4 in millimetres, the default in
// centimetres, Letter in inches, each at so many pixels per inch.
TEST(NewRasterDialog, PresetsShowTheirOwnUnits)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    auto dialog = OpenDialog(app, doc);
    auto* widthUnits = Control<QComboBox>(dialog.get(), 3003);
    auto* resolutionUnits = Control<QComboBox>(dialog.get(), 3007);
    struct Case {
        int entry;
        int unitCode;
        const char* width;
    };
    // The lengths are worked out from whole pixels, so they can miss the nominal size slightly.
    // The default's 454 pixels at 72 per inch give 454 / 72 x 2.54 = 16.02 cm, and 2480 pixels at
    // 300 per inch give 209.97 mm, not 210.
    const Case cases[] = {{29, 10001, "209.97"}, {2, 10002, "16.02"}, {6, 10003, "8.50"}, {32, 10001, "176.02"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Pick(dialog.get(), 3001, c.entry);
        // One is added because the size lists start with pixels, ahead of the units in the table.
        EXPECT_EQ(widthUnits->currentIndex(), fnc_UOM::GetUomIndex(c.unitCode) + 1);
        EXPECT_EQ(Control<QComboBox>(dialog.get(), 3005)->currentIndex(), fnc_UOM::GetUomIndex(c.unitCode) + 1);
        EXPECT_EQ(resolutionUnits->currentIndex(), InchEntry());
        // Each entry of the resolution list carries its unit code as item data, so the unit is
        // checked by code as well as by position.
        EXPECT_EQ(resolutionUnits->currentData().toInt(), 10003);
        EXPECT_EQ(Control<QLineEdit>(dialog.get(), 3000)->text().toStdString(), c.width);
    }
    // Pixel presets stay in pixels.
    Pick(dialog.get(), 3001, 15);
    EXPECT_EQ(widthUnits->currentIndex(), 0);
    EXPECT_EQ(Control<QLineEdit>(dialog.get(), 3000)->text(), "640");
}

// Every case spoils one thing in a format and expects OK to raise exactly one warning and leave
// the dialog unaccepted. A new dialog is opened for each case, so the edits of one are not carried
// on in the widgets of the next.
TEST(NewRasterDialog, OkRefusesWhatCannotBeARaster)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    struct Case {
        const char* what;
        int format;
        const char* width;
        int colourModel;
        const char* bands;
    };
    const Case cases[] = {
        {"Определить...", 0, nullptr, 1, "3"},
        {"1e300 pixels", 15, "1e300", 1, "3"},
        {"a text", 15, "abc", 1, "3"},
        {"half a pixel", 15, "0.3", 1, "3"},
        {"two bands of RGB", 15, nullptr, 1, "2"},
        {"three of CMYK", 15, nullptr, 5, "3"},
        {"101 bands", 15, nullptr, 0, "101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dialog = OpenDialog(app, doc);
        Pick(dialog.get(), 3001, c.format);
        // A null width means that the width of the chosen entry is left alone.
        if (c.width)
            Type(dialog.get(), 3000, c.width);
        Pick(dialog.get(), 3009, c.colourModel);
        // The bands are typed after the model is picked, because picking a model rewrites the band
        // count and would wipe out the value under test.
        Type(dialog.get(), 3008, c.bands);
        const OkResult ok = ClickOk(dialog.get());
        EXPECT_FALSE(ok.accepted);
        EXPECT_EQ(ok.notes, std::vector<std::string>{"Неверное значение!"});
    }
    // The control case: the same 640 x 480 entry with nothing spoilt is accepted without a
    // message, so the refusals above come from the altered values.
    auto dialog = OpenDialog(app, doc);
    Pick(dialog.get(), 3001, 15);
    const OkResult ok = ClickOk(dialog.get());
    EXPECT_TRUE(ok.accepted);
    EXPECT_TRUE(ok.notes.empty());
}

TEST(NewRasterDialog, SettingsComeBackAfterARestartAndDamagedOnesAreDefaults)
{
    // Carries the settings from one application object to the next. It lives outside the inner
    // block because the first application, with its document and dialog, is destroyed at the end
    // of that block to imitate a restart.
    std::vector<char> saved;
    {
        LayersTestApp app;
        FunctionTestDoc* doc = app.NewDocument();
        AddLayer(app, doc, "Основа");
        Deactivate(doc, 0);
        auto dialog = OpenDialog(app, doc);
        Pick(dialog.get(), 3001, 0);
        Control<QComboBox>(dialog.get(), 3007)->setCurrentIndex(InchEntry());
        Type(dialog.get(), 3006, "96");
        Type(dialog.get(), 3000, "1234");
        Type(dialog.get(), 3002, "567");
        Pick(dialog.get(), 3009, 2);
        Control<QComboBox>(dialog.get(), 3012)->setCurrentIndex(2);
        Control<QComboBox>(dialog.get(), 1003)->setCurrentIndex(3);
        Control<QSlider>(dialog.get(), 1004)->setValue(40);
        Control<QComboBox>(dialog.get(), 1005)->setCurrentIndex(1);
        Control<QCheckBox>(dialog.get(), 1001)->setChecked(false);
        Control<QCheckBox>(dialog.get(), 3032)->setChecked(true);
        // The settings are serialised only after an accepted OK, so the bytes hold the values
        // chosen above.
        ASSERT_TRUE(ClickOk(dialog.get()).accepted);
        const int size = app.settings.GetSerializeSize();
        saved.resize(static_cast<size_t>(size));
        // A second argument of 0 writes the settings into the buffer; the call with 1 further down
        // reads them back into the new application.
        ASSERT_EQ(app.settings.Serialize(saved.data(), 0, saved.size()), size);
    }
    LayersTestApp app;
    ASSERT_GT(app.settings.Serialize(saved.data(), 1, saved.size()), 0);
    FunctionTestDoc* doc = app.NewDocument();
    // The same name in lower case, so that finding the stored group has to ignore letter case, for
    // Cyrillic letters too.
    AddLayer(app, doc, "основа");
    Deactivate(doc, 0);
    auto dialog = OpenDialog(app, doc);
    // 1234 x 567 is not a preset, so the format comes back as entry 0 with the stored size, not as
    // a named entry.
    EXPECT_EQ(Control<QComboBox>(dialog.get(), 3001)->currentIndex(), 0);
    EXPECT_EQ(dialog->Format().width, 1234);
    EXPECT_EQ(dialog->Format().height, 567);
    EXPECT_EQ(dialog->Format().resolution, 96.0);
    EXPECT_EQ(Control<QComboBox>(dialog.get(), 3007)->currentIndex(), InchEntry());
    EXPECT_EQ(Control<QLineEdit>(dialog.get(), 3006)->text(), "96.00");
    EXPECT_EQ(Control<QComboBox>(dialog.get(), 3009)->currentIndex(), 2);
    EXPECT_EQ(Control<QComboBox>(dialog.get(), 3012)->currentIndex(), 2);
    EXPECT_EQ(Control<QComboBox>(dialog.get(), 1003)->currentIndex(), 3);
    EXPECT_EQ(Control<QSlider>(dialog.get(), 1004)->value(), 40);
    EXPECT_EQ(Control<QLineEdit>(dialog.get(), 1007)->text(), "40");
    // The group is found by its name, letter case aside.
    EXPECT_EQ(Control<QComboBox>(dialog.get(), 1005)->currentIndex(), 1);
    EXPECT_FALSE(Control<QCheckBox>(dialog.get(), 1001)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(dialog.get(), 3032)->isChecked());

    // A stored record that is not one, and an entry below 0: the defaults, and the key is
    // written again whole.
    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // A block of the right length, 48 bytes, in which the damaged records below change one field
    // each: the width unit at byte 8, the resolution at 32 or the resolution unit at 40. The 47
    // and 49 byte records test the length alone.
    std::vector<uint8_t> good(48, 0);
    const auto withByte = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> b = good;
        b[at] = v;
        return b;
    };
    std::vector<uint8_t> nan = good;
    const double notANumber = std::nan("");
    std::memcpy(nan.data() + 32, &notANumber, 8);
    const Damage damages[] = {
        {"47 bytes", std::vector<uint8_t>(47, 0)},
        {"49 bytes", std::vector<uint8_t>(49, 0)},
        {"width unit 200", withByte(8, 200)},
        {"resolution unit 82", withByte(40, 82)},
        {"NaN resolution", nan},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // The stored record is removed and added again because the damaged ones differ in length.
        // The entry number is set to -5 each time, since the dialog opened in the previous round
        // may have replaced it.
        app.settings.Remove(kNewRasterSection, "Формат");
        app.settings.Add(kNewRasterSection, "Формат", 0, static_cast<uint32_t>(d.bytes.size()), 4)
            ->SetData(d.bytes.data(), static_cast<uint32_t>(d.bytes.size()), 0);
        app.settings.Item(kNewRasterSection, "Номер формата")->SetInt(-5, 0);
        auto fresh = OpenDialog(app, doc);
        EXPECT_EQ(Control<QComboBox>(fresh.get(), 3001)->currentIndex(), 2);
        EXPECT_EQ(fresh->Format().width, 454);
        Ckor_AttributeValue* stored = app.settings.Item(kNewRasterSection, "Формат");
        ASSERT_NE(stored, nullptr);
        // Opening the dialog is enough to repair the key: without an OK, the stored record is back
        // at 48 bytes, also where it was 47 or 49, and can be read as the default format.
        ASSERT_EQ(stored->GetSize(), 48u);
        NEW_RASTER_FORMAT read{};
        EXPECT_TRUE(layersfx::ReadNewRasterFormat(stored->GetData(), 48, &read));
        EXPECT_EQ(read.width, 454);
    }
}

// Runs the whole command with a hook playing the user, then checks the argument record, the new
// layer, the undo history and the document lock in turn.
TEST(NewRasterDialog, UserRunRecordsTheValuesUsedAndMakesOneUndoStep)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "base");
    Deactivate(doc, 0);
    // Stored before the command runs, so the dialog picks it up as the background; the same value
    // is expected in the argument record.
    app.settings.Add(kNewRasterSection, "Цвет фона", OV_ATTR_COLOR, 0, 4)->SetInt(0x336699, 0);
    std::string shown;
    // Called in place of the modal loop. It fills in the dialog, presses OK and returns the
    // dialog's result, which the command receives as if a user had closed it.
    layersfx::SetModalHook([&shown](QDialog* dialog) {
        shown = dialog->objectName().toStdString();
        Pick(dialog, 3001, 15);
        Pick(dialog, 3009, 2);
        Control<QComboBox>(dialog, 1005)->setCurrentIndex(0);
        Control<QSlider>(dialog, 1004)->setValue(100);
        Control<QCheckBox>(dialog, 3032)->setChecked(true);
        Control<QPushButton>(dialog, 1)->click();
        return dialog->result();
    });
    std::unique_ptr<Ckor_Arguments> arguments(CreateNewRasterLayerData(&app.kor, 0));
    OV_PARAM run{};
    run.message = FNMSG_EXECUTE;
    run.callMode = OV_CALL_USER;
    run.arguments = arguments.get();
    // Taken after the base layer was added, so the later check counts only the step made by the
    // command.
    const int before = doc->GetHistory()->GetItemsCount();
    ASSERT_TRUE(app.Run("NewRasterLayer", &run));
    RefuseEveryPrompt();
    EXPECT_EQ(shown, "9");
    EXPECT_EQ(doc->IsLockDocument(4), 0);

    // The record is 60 bytes without padding: 4 for its own length, 16 for width and height, then
    // ten 4-byte fields. Python packs the same layout in little-endian order. The colour model is
    // stored as list entry plus one, so the picked entry 2 appears as 3.
    std::vector<uint8_t> record(60);
    ASSERT_EQ(arguments->Serialize(record.data(), 0), 60);
    const std::string expected =
        Python("import struct,sys; sys.stdout.write(struct.pack('<IqqiiiIiiiiii', 60, 640, 480, 3, 3, 1, 0x336699, 0, "
               "100, 0, 1, 1, 1).hex())");
    std::ostringstream hex;
    // Writes the high half of each byte first, in lower case, as Python's hex() does.
    for (uint8_t b : record)
        hex << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
    EXPECT_EQ(hex.str(), expected);

    Ckor_Layers* layers = doc->GetLayers();
    ASSERT_EQ(layers->GetNumberLayers(), 2);
    EXPECT_EQ(layers->GetNumFirstEditLayer(), 1);
    Ckor_Raster* raster = RasterAt(doc, 1);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->GetWidth(), 640);
    // Three bands were recorded but the raster has four. The extra one, band 3, is of type 2, can
    // be edited and holds zeros, which is checked at the last pixel of the 640 x 480 picture.
    ASSERT_EQ(raster->GetImageInfo()->GetBandCount(), 4);
    EXPECT_EQ(raster->GetBandType(3), 2);
    EXPECT_EQ(PixelValue(raster, 3, 639, 479), 0.0);
    EXPECT_TRUE(raster->IsEditBand(3));
    EXPECT_NEAR(raster->GetImageInfo()->GetPrintResolution(0).x, 72.0, 1e-3);
    ASSERT_EQ(doc->GetHistory()->GetItemsCount(), before + 1);
    // Undoing one step has to take the whole layer away, leaving only the base layer for the
    // cancel case below.
    ASSERT_EQ(doc->GetHistory()->UndoItem(1), 1);
    EXPECT_EQ(layers->GetNumberLayers(), 1);

    // A cancel: no layer, the document unlocked, and still a success.
    layersfx::SetModalHook([](QDialog* dialog) {
        Control<QPushButton>(dialog, 2)->click();
        return dialog->result();
    });
    EXPECT_TRUE(app.Run("NewRasterLayer", &run));
    RefuseEveryPrompt();
    EXPECT_EQ(layers->GetNumberLayers(), 1);
    EXPECT_EQ(doc->IsLockDocument(4), 0);
}

TEST(NewRasterDialog, BackgroundsMatchPythonColorsys)
{
    // Red, green and blue of each background, then its RGB, HSB and HLS components, in 1/255.
    const std::string out = Python(
        "import colorsys\n"
        "for c in (0x336699, 0x808080):\n"
        "    r, g, b = (c & 255) / 255.0, (c >> 8 & 255) / 255.0, (c >> 16 & 255) / 255.0\n"
        "    for t in ((r, g, b), colorsys.rgb_to_hsv(r, g, b), colorsys.rgb_to_hls(r, g, b)):\n"
        "        print(*[int(255 * v) for v in t])\n");
    // Three lines per colour, in the order in which the loops below read them. The low byte is
    // red, so 0x336699 is red 153, green 102, blue 51. Its HLS hue is 0.0833 and its lightness
    // 0.4, printed as 21 and 102.
    std::istringstream in(out);
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    int checked = 0;
    // Modes 2, 3 and 4 are RGB, HSB and HLS, in the order the script prints them. The grey
    // 0x808080 covers the case where hue and saturation are both 0.
    for (uint32_t colour : {0x336699u, 0x808080u})
        for (int mode : {2, 3, 4}) {
            SCOPED_TRACE(std::to_string(colour) + " mode " + std::to_string(mode));
            int expected[3] = {-1, -1, -1};
            in >> expected[0] >> expected[1] >> expected[2];
            // Stops at once if Python failed or printed too little, and shows its output;
            // otherwise the missing numbers would look like wrong pixels.
            ASSERT_TRUE(in) << out;
            ASSERT_TRUE(layersfx::CreateNewRasterLayer(&app.docFrame, doc, "x", 8, 4, mode, 3, 1, colour, 0, 100, 0, 1,
                                                       1, nullptr, 0));
            // The layers pile up in one document, so the raster is fetched through the first
            // editable layer, which has to be the one just created.
            Ckor_Raster* raster = RasterAt(doc, doc->GetLayers()->GetNumFirstEditLayer());
            ASSERT_NE(raster, nullptr);
            // Pixel 7, 3 is the last of the 8 x 4 raster. A difference of 1 is allowed because the
            // script cuts the fractions off.
            for (int band = 0; band < 3; ++band)
                EXPECT_NEAR(PixelValue(raster, band, 7, 3), expected[band], 1) << band;
            ++checked;
        }
    EXPECT_EQ(checked, 6);
}

namespace {

// A packed DIB with the header, `colours` table entries (grey ramp or not) and zero rows.
std::vector<uint8_t> MakeDib(int32_t width, int32_t height, uint16_t bits, int colours, bool greyRamp,
                             int32_t pixelsPerMetre)
{
    ov::BITMAPINFOHEADER h = ov::MakeDibHeader(width, height, bits);
    // Sets the height again with the caller's sign, since a negative biHeight marks a bitmap whose
    // rows run from top to bottom. The buffer size below uses the absolute value.
    h.biHeight = height;
    h.biClrUsed = static_cast<uint32_t>(colours);
    h.biXPelsPerMeter = pixelsPerMetre;
    h.biYPelsPerMeter = pixelsPerMetre;
    // The pixels start after the header and the table: with 256 colours that is 40 + 256 x 4 =
    // 1064 bytes.
    const size_t table = sizeof h + static_cast<size_t>(colours) * 4;
    std::vector<uint8_t> dib(table + static_cast<size_t>(ov::DibRowBytes(width, bits) * std::abs(height)), 0);
    std::memcpy(dib.data(), &h, sizeof h);
    for (int k = 0; k < colours; ++k) {
        const uint8_t v = static_cast<uint8_t>(k);
        // Table entries are stored as blue, green, red and a reserved byte. Without the ramp only
        // red differs, which is enough to make the table coloured.
        const uint8_t entry[4] = {v, v, static_cast<uint8_t>(greyRamp ? v : 255 - v), 0};
        std::memcpy(dib.data() + sizeof h + static_cast<size_t>(k) * 4, entry, 4);
    }
    return dib;
}

QByteArray BmpFile(const std::vector<uint8_t>& dib)
{
    // A bitmap file is the packed block with a 14-byte file header in front, and the header's size
    // field counts both.
    ov::BITMAPFILEHEADER f{0x4D42, static_cast<uint32_t>(14 + dib.size()), 0, 0, 0};
    QByteArray bytes(reinterpret_cast<const char*>(&f), 14);
    bytes.append(reinterpret_cast<const char*>(dib.data()), static_cast<qsizetype>(dib.size()));
    return bytes;
}

void PutOnClipboard(const char* mime, const QByteArray& bytes)
{
    // No delete is needed: the clipboard takes ownership of the mime data in setMimeData.
    auto* data = new QMimeData;
    data->setData(QString::fromUtf8(mime), bytes);
    QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace

TEST(NewRasterDialog, ClipboardPicturesGiveTheirSizeResolutionAndColours)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    const std::string dir = FunctionTestDir();
    const std::string g = dir + "/nr_g.png", c = dir + "/nr_c.png", p = dir + "/nr_p.png";
    ASSERT_TRUE(LayersShell("convert -size 864x480 -density 72 -units PixelsPerInch xc:gray50 -type Grayscale " + g));
    ASSERT_TRUE(LayersShell("convert -size 640x480 -density 300 -units PixelsPerInch plasma: " + c));
    ASSERT_TRUE(LayersShell("convert " + c + " -type Palette -colors 16 " + p));
    struct Picture {
        std::string path;
        int colourModel;   // entry of the list; -1: left as it was
        const char* bands;
        int pixelType;
    };
    // The palette picture gives three bands but leaves the colour model alone, hence the -1 and
    // the model set by hand before the pick.
    const Picture pictures[] = {{g, 0, "1", 0}, {c, 1, "3", 0}, {p, -1, "3", 0}};
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.path);
        std::istringstream identified(LayersCapture("identify -units PixelsPerInch -format '%w %h %x' " + picture.path));
        int64_t width = 0, height = 0;
        double density = 0;
        identified >> width >> height >> density;
        // Guards against identify failing, which would leave zeros as the expected values.
        ASSERT_GT(width, 0);
        QFile file(QString::fromStdString(picture.path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        PutOnClipboard("image/png", file.readAll());
        auto dialog = OpenDialog(app, doc);
        // A model that the palette picture does not touch.
        Control<QComboBox>(dialog.get(), 3009)->setCurrentIndex(3);
        Pick(dialog.get(), 3001, 3);
        EXPECT_EQ(Control<QComboBox>(dialog.get(), 3001)->currentIndex(), 3);
        EXPECT_EQ(dialog->Format().width, width);
        EXPECT_EQ(dialog->Format().height, height);
        // PNG stores whole pixels per metre, so a density does not come back exactly: 72 per inch
        // is stored as 2835 per metre, which is 72.009.
        EXPECT_NEAR(dialog->Format().resolution, density, 1.0);
        EXPECT_EQ(Control<QComboBox>(dialog.get(), 3009)->currentIndex(), picture.colourModel < 0 ? 3 : picture.colourModel);
        EXPECT_EQ(Control<QLineEdit>(dialog.get(), 3008)->text(), picture.bands);
        EXPECT_EQ(Control<QComboBox>(dialog.get(), 3012)->currentIndex(), picture.pixelType);
    }

    // Bitmaps made here: a top-down grey ramp, a 16-bit one, a short colour table, and a block
    // cut short, which falls back to the default entry.
    struct Bitmap {
        const char* what;
        QByteArray bmp;
        int format;
        int64_t height;
        const char* bands;
        int pixelType;
        double resolution;
    };
    QByteArray cut = BmpFile(MakeDib(64, 32, 24, 0, false, 3780));
    // The file has 54 bytes of headers and 32 rows of 192 bytes, 6198 in all. Taking off 100
    // leaves the headers whole but the pixels incomplete.
    cut.chop(100);
    // 3780 pixels per metre are 96.01 per inch and must come out as exactly 96; a density of 0
    // gives 72. The 16-entry table is grey too, yet the picture counts as three bands, unlike the
    // full 256-entry ramp.
    const Bitmap bitmaps[] = {
        {"top-down grey ramp", BmpFile(MakeDib(30, -20, 8, 256, true, 3780)), 3, 20, "1", 0, 96},
        {"16 bits", BmpFile(MakeDib(30, 20, 16, 0, false, 0)), 3, 20, "1", 2, 72},
        {"16-entry table", BmpFile(MakeDib(30, 20, 8, 16, true, 3780)), 3, 20, "3", 0, 96},
        {"cut short", cut, 2, 340, "3", 0, 72},
    };
    for (const Bitmap& b : bitmaps) {
        SCOPED_TRACE(b.what);
        PutOnClipboard("image/bmp", b.bmp);
        auto dialog = OpenDialog(app, doc);
        Pick(dialog.get(), 3001, 3);
        EXPECT_EQ(Control<QComboBox>(dialog.get(), 3001)->currentIndex(), b.format);
        EXPECT_EQ(dialog->Format().height, b.height);
        EXPECT_EQ(dialog->Format().resolution, b.resolution);
        EXPECT_EQ(Control<QLineEdit>(dialog.get(), 3008)->text(), b.bands);
        EXPECT_EQ(Control<QComboBox>(dialog.get(), 3012)->currentIndex(), b.pixelType);
    }
    // The clipboard is shared by the whole process, so the last picture is removed before other
    // tests run.
    QGuiApplication::clipboard()->clear();
}

TEST(NewRasterDialog, TheActiveLayerGivesItsSizeAndResolution)
{
    LayersTestApp app;
    ASSERT_NE(app.LoadFormats(std::string(OV_FIXTURE_LIB_DIR) + "/fmt_gdalraster.so"), nullptr);
    const std::string dir = FunctionTestDir();
    const std::string png = dir + "/nr_200.png", tif = dir + "/nr_200.tif";
    ASSERT_TRUE(LayersShell("convert -size 200x200 gradient:white-black " + png));
    ASSERT_TRUE(LayersShell("gdal_translate -q -a_ullr 0 0.0508 0.0508 0 " + png + " " + tif));
    FunctionTestDoc* doc = app.OpenDoc(tif);
    ASSERT_NE(doc, nullptr);
    // The file has to open with an active raster layer, because the checks below depend on it.
    ASSERT_GE(doc->GetLayers()->GetLayerActive("RASTER"), 0);
    auto dialog = OpenDialog(app, doc);
    // Entry 4 is selected by opening the dialog, without a pick. This is why other tests
    // deactivate their layers when they need a different format to be kept.
    EXPECT_EQ(Control<QComboBox>(dialog.get(), 3001)->currentIndex(), 4);
    EXPECT_EQ(dialog->Format().width, 200);
    EXPECT_EQ(dialog->Format().height, 200);
    // The file places 200 pixels across 0.0508, or 0.000254 for each. Taken as metres, an inch of
    // 0.0254 holds 100 of them.
    EXPECT_EQ(dialog->Format().resolution, 100.0);
    EXPECT_EQ(Control<QLineEdit>(dialog.get(), 3008)->text(), "1");
}

// Dialog 9 photographed on an X server (run by LayersOnX under xvfb-run, which keeps
// new_raster.png beside the other pictures as an artefact).
TEST(LayersLook, NewRasterDialogPhotographed)
{
    // The variable names the folder for the picture. Without it the test is skipped, so an
    // ordinary run needs no display.
    const char* dir = std::getenv("OV_LAYERS_SHOT");
    if (!dir)
        GTEST_SKIP() << "runs under xvfb-run, started by LayersOnX";
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "base");
    auto dialog = OpenDialog(app, doc);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // Exposure only says that the window is on the screen; the short wait gives pending painting
    // time to finish before the grab.
    QTest::qWait(200);
    const QImage picture = dialog->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    // The picture is only saved, not compared with a reference, so a change in looks does not fail
    // the test.
    EXPECT_TRUE(picture.save(QString::fromUtf8(dir) + QStringLiteral("/new_raster.png")));
}
