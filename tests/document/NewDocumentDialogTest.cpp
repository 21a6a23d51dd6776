// The new-document dialog: its presets against Qt's paper sizes, units and typing, the sizes
// an image on the clipboard gives (bitmaps made by ImageMagick, and the program's own raster
// object), typed numbers beyond every range, and the name check.

#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPageSize>
#include <QTest>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ServicesApp.h"
#include "context/Document.h"
#include "context/KernelMessage.h"
#include "core/VirtualMem.h"
#include "document/Clipboard.h"
#include "document/NewDocumentDialog.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "RequirePeers.h"

namespace {

// Qt allows one application object per process, so one that already exists is reused. A new one is
// never deleted and serves all later tests.
QApplication& NewDocGui()
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, hence the
    // static storage.
    static int argc = 1;
    static char name[] = "test_document";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return *app;
}

// Filled by the message sink that NewDocFixture installs, and emptied at the start of each of its
// tests.
std::vector<std::string> g_newDocMessages;
void KeepNewDocMessage(const std::string& text) { g_newDocMessages.push_back(text); }

// A document that has only a title.
class TitledDocument : public Ckor_Document {
public:
    TitledDocument(Ckor_MainApp* app, std::string title)
        : Ckor_Document(app), title(std::move(title))
    {
    }
    ~TitledDocument() override = default;
    std::string GetTitle() const override { return title; }
    std::string title;
};

// The program's clipboard object holding one record of the test's.
class RecordClipboard : public Ckor_Clipboard {
public:
    // The pointer in the record is borrowed: the test that sets it must keep the memory alive
    // until the record is emptied again.
    OV_CLIPBOART_OBJECT record{OV_CLIPBOARD_EMPTY, 0, nullptr};
    int opens = 0;
    int closes = 0;
    int IsClipboardData() override { return record.kind != OV_CLIPBOARD_EMPTY; }
    // The current format and the program's own id are the same number, so a comparison of the two
    // finds the program's own data.
    int GetClipboardFormat() override { return 49400; }
    int GetClipboardOVId() override { return 49400; }
    // Returns the running count, which is never 0, so opening succeeds; the test later compares it
    // with the number of closes.
    int OpenClipboardOject() override { return ++opens; }
    OV_CLIPBOART_OBJECT* GetClipboardOVObject() override { return &record; }
    void CloseClipboardOject() override { ++closes; }
};

// The pointer stays null unless a test sets it, so the bitmap tests run without a program
// clipboard and reach only Qt's.
class ClipboardFrame : public FakeFrame {
public:
    RecordClipboard* clipboard = nullptr;
    Ckor_Clipboard* GetClipboard() override { return clipboard; }
};

class NewDocApp : public ServicesApp {
public:
    NewDocApp() { clipFrame.app = this; }
    Ckor_MainFrame* GetMainFrame() override { return &clipFrame; }
    ClipboardFrame clipFrame;
    std::vector<Ckor_Document*> titled;

protected:
    int GetDocumentCount() override { return static_cast<int>(titled.size()); }
    // The documents are borrowed from the test, and the index must lie below GetDocumentCount, as
    // it isn't checked here.
    Ckor_Document* GetDocumentAt(int index) override { return titled[static_cast<size_t>(index)]; }
};

struct NewDocFixture : ::testing::Test {
    NewDocFixture()
    {
        // A picture left by an earlier test would otherwise set the size when the dialog opens and
        // hide the presets.
        QGuiApplication::clipboard()->clear();
        previous = ov::SetKernelMessageSink(&KeepNewDocMessage);
        g_newDocMessages.clear();
        // InitDialog is left to each test, so that open documents can be put in place first.
        dialog.SetApp(&app);
    }
    ~NewDocFixture() override { ov::SetKernelMessageSink(previous); }

    // The dialog's widgets carry their numeric id as object name. An unknown id gives null, which
    // the helpers below use unchecked.
    QLineEdit* Edit(int id) { return dialog.findChild<QLineEdit*>(QString::number(id)); }
    QComboBox* Combo(int id) { return dialog.findChild<QComboBox*>(QString::number(id)); }
    std::string Text(int id) { return Edit(id)->text().toStdString(); }
    // Types into an edit as the user does: the old text selected and replaced.
    void Type(int id, const char* text)
    {
        QLineEdit* edit = Edit(id);
        edit->selectAll();
        // Each key emits textEdited on its own, so typing 640 makes the dialog handle 6, 64 and
        // 640 in turn.
        QTest::keyClicks(edit, QString::fromUtf8(text));
    }
    // The whole text at once, as a paste gives it (typing rescales at every key).
    void Paste(int id, const char* text)
    {
        QLineEdit* edit = Edit(id);
        edit->setText(QString::fromUtf8(text));
        // setText doesn't emit textEdited, which Qt keeps for the user's own edits, so it is
        // emitted by hand.
        emit edit->textEdited(edit->text());
    }
    void ChooseUnit(int id, int unit) { Combo(id)->setCurrentIndex(unit); }
    void ChoosePreset(int index)
    {
        Combo(3001)->setCurrentIndex(index);
        // Setting the index from code doesn't emit activated, the signal of a user's choice, so it
        // is emitted here, even when the index stays the same.
        emit Combo(3001)->activated(index);
    }

    // Members are built in the order of declaration, and a widget needs a QApplication, so this
    // has to stand before the dialog.
    QApplication& gui = NewDocGui();
    NewDocApp app;
    CNewDocument dialog;
    ov::KernelMessageSink previous = nullptr;
};

TEST_F(NewDocFixture, PresetsMatchQtPaperSizes)
{
    dialog.InitDialog();
    // "По умолчанию" when nothing else was given.
    EXPECT_EQ(Combo(3001)->currentIndex(), 2);
    EXPECT_EQ(Text(1000), "Пустой документ");
    struct Row {
        int index;
        QPageSize::PageSizeId id;
    };
    const Row rows[] = {{4, QPageSize::Letter}, {5, QPageSize::Legal}, {6, QPageSize::Tabloid}, {27, QPageSize::A4},
                        {28, QPageSize::A3},    {30, QPageSize::B5},    {31, QPageSize::B4},      {32, QPageSize::B3}};
    for (const Row& row : rows) {
        ChoosePreset(row.index);
        // Index 0 shows the side in pixels, so the text can be compared with Qt's size turned into
        // whole pixels.
        ChooseUnit(3003, 0);
        ChooseUnit(3005, 0);
        const QPageSize page(row.id);
        // Qt defines some sizes in inches and others in millimetres. Letter gives 8.5 * 300 = 2550
        // pixels; A4 gives 210 * 300 / 25.4 = 2480.3, rounded to 2480.
        const double perUnit = page.definitionUnits() == QPageSize::Inch ? 300.0 : 300.0 / 25.4;
        const QSizeF size = page.definitionSize();
        EXPECT_EQ(Text(3000), std::to_string(std::lround(size.width() * perUnit))) << row.index;
        EXPECT_EQ(Text(3002), std::to_string(std::lround(size.height() * perUnit))) << row.index;
        EXPECT_EQ(Text(3006), "300");
    }
    // Separators take the row above; "Legal" is US Legal.
    ChoosePreset(3);
    EXPECT_EQ(Combo(3001)->currentIndex(), 2);
    EXPECT_EQ(dialog.m_size.width, 454);
    ChoosePreset(5);
    EXPECT_EQ(dialog.m_size.width, 2550);
    EXPECT_EQ(dialog.m_size.height, 4200);
}

TEST_F(NewDocFixture, UnitsAndTyping)
{
    dialog.InitDialog();
    ChoosePreset(27);
    // The sides are kept in whole pixels, so A4 doesn't read back as 210 x 297: 2480 * 25.4 / 300
    // = 209.97 and 3508 * 25.4 / 300 = 297.01.
    EXPECT_EQ(Text(3000), "209.97");
    EXPECT_EQ(Text(3002), "297.01");
    ChooseUnit(3003, 1);
    EXPECT_EQ(Text(3000), "8.27");

    // "640 x 480" retyped as 640 matches row 0 first.
    ChoosePreset(13);
    EXPECT_EQ(Combo(3001)->currentIndex(), 13);
    Type(3000, "640");
    EXPECT_EQ(Combo(3001)->currentIndex(), 0);

    // 10 cm at 72 per inch.
    ChoosePreset(13);
    ChooseUnit(3003, 2);
    Type(3000, "10");
    // 10 / 2.54 * 72 = 283.46, rounded to 283.
    EXPECT_EQ(dialog.m_size.width, 283);
    EXPECT_EQ(Combo(3001)->currentIndex(), 0);

    // From 300 to 150 per inch: a side in inches halves its pixels, one in pixels keeps them.
    ChoosePreset(4);
    ChooseUnit(3005, 0);
    // Pasted in one step, because typing would pass through 1 and 15 per inch and rescale the
    // width each time.
    Paste(3006, "150");
    EXPECT_EQ(dialog.m_size.resolution, 150);
    EXPECT_EQ(dialog.m_size.width, 1275);
    EXPECT_EQ(dialog.m_size.height, 3300);
    // Per centimetre the typed number is converted.
    ChooseUnit(3007, 1);
    // 150 / 2.54 = 59.06 per centimetre; the other way, 100 * 2.54 = 254 per inch.
    EXPECT_EQ(Text(3006), "59.06");
    Paste(3006, "100");
    EXPECT_EQ(dialog.m_size.resolution, 254);

    // Zero, text that is no number and a negative number all become 1, in the edit as well as in
    // the stored size.
    for (const char* typed : {"0", "abc", "-4"}) {
        Paste(3002, typed);
        EXPECT_EQ(Text(3002), "1") << typed;
        EXPECT_EQ(dialog.m_size.height, 1) << typed;
    }
}

TEST_F(NewDocFixture, NumbersBeyondEveryRangeAreLimited)
{
    dialog.InitDialog();
    ChoosePreset(4);
    Type(3000, "1e30");
    // Up to 2^53 a double holds every whole number exactly, and the side is capped there.
    EXPECT_EQ(dialog.m_size.width, int64_t{1} << 53);
    Type(3002, "nan");
    // NaN fails every comparison, so a plain range check could let it through. The test asks only
    // for a usable side, not a certain one.
    EXPECT_GE(dialog.m_size.height, 1);
    // While typing the text stays; the value used is within 1 .. 1 000 000.
    Type(3006, "99999999999");
    EXPECT_EQ(Text(3006), "99999999999");
    EXPECT_EQ(dialog.m_size.resolution, 1000000);
    // The width is in inches, so going from 300 to 1 000 000 per inch would multiply it by about
    // 3333 and take it out of the 64-bit range; it has to stay at the cap.
    EXPECT_EQ(dialog.m_size.width, int64_t{1} << 53);
    EXPECT_TRUE(g_newDocMessages.empty());
    // The range message comes when the edit loses the focus.
    dialog.OnResolutionFocusLost();
    ASSERT_EQ(g_newDocMessages.size(), 1u);
    EXPECT_EQ(g_newDocMessages[0], "(1 - 1000000)");
    EXPECT_EQ(Text(3006), "1000000");
}

TEST_F(NewDocFixture, NameOfAnOpenDocumentKeepsTheDialogOpen)
{
    TitledDocument open(&app, "Карта");
    TitledDocument unnamed(&app, "x");
    app.titled = {&open, &unnamed};
    dialog.InitDialog();
    // The dialog is shown without a modal loop, so OnOK can be called directly and isVisible tells
    // whether it was refused.
    dialog.show();
    Edit(1000)->setText(QStringLiteral("Карта"));
    dialog.OnOK();
    ASSERT_EQ(g_newDocMessages.size(), 1u);
    EXPECT_EQ(g_newDocMessages[0], "Документ с таким именем уже существует!");
    EXPECT_TRUE(dialog.isVisible());
    // An empty name passes: no document has an empty title.
    Edit(1000)->setText(QString());
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_name, "");
}

// ---- the clipboard

bool HaveConvertForNewDoc() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// A BMP file made by ImageMagick, in the test's binary folder.
std::vector<uint8_t> MakeBmp(const std::string& format)
{
    // One name per process: the suites of this file run side by side as separate processes.
    const std::string path = std::filesystem::current_path().string() + "/newdoc-" + format + "-" +
                             std::to_string(::getpid()) + ".bmp";
    // The prefix before the colon picks the BMP variant, and with it the header that the dialog
    // has to read.
    const std::string command = "convert -size 300x200 xc:red " + format + ":" + path;
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(path);
    return bytes;
}

// Copies the value in the machine's byte order, which matches BMP's little-endian fields on a
// little-endian machine. memcpy is needed because offsets such as 18 and 22 aren't aligned for an
// int32_t. Four bytes from the offset on must exist.
void Patch(std::vector<uint8_t>& bytes, size_t offset, int32_t value) { std::memcpy(&bytes[offset], &value, 4); }

void PlaceBmp(const std::vector<uint8_t>& bytes)
{
    auto* data = new QMimeData;
    data->setData("image/bmp", QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    // The clipboard takes ownership of the mime data, so it isn't deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

TEST_F(NewDocFixture, BitmapsOnTheClipboardGiveTheirSize)
{
    if (!HaveConvertForNewDoc())
        OV_PEER_MISSING() << "ImageMagick missing";
    const std::vector<uint8_t> a = MakeBmp("BMP3");
    ASSERT_GT(a.size(), 54u);
    // A header of 40 bytes after the 14-byte file header puts the width at offset 18, the height
    // at 22 and the horizontal pixels per metre at 38, which the cases below patch.
    ASSERT_EQ(a[14], 40);
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
        int64_t width, height;
        int resolution;
    };
    // 3780 per metre * 0.0254 = 96.01 per inch. A negative height only marks rows stored from the
    // top, so 200 is expected. Zero and negative resolutions fall back to 72, and the largest one
    // is limited to 1 000 000.
    const Case cases[] = {
        {"96 per inch", 38, 3780, 300, 200, 96},
        {"top-down", 22, -200, 300, 200, 72},
        {"no resolution", 38, 0, 300, 200, 72},
        {"negative resolution", 38, -5, 300, 200, 72},
        {"huge resolution", 38, 2147483647, 300, 200, 1000000},
        {"no width: the presets stay", 18, 0, 454, 340, 72},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = a;
        // The resolution is cleared first, so a case that patches another field gets 72; a case
        // for offset 38 then overwrites the zero.
        Patch(bytes, 38, 0);
        Patch(bytes, c.offset, c.value);
        PlaceBmp(bytes);
        CNewDocument fresh;
        fresh.SetApp(&app);
        fresh.InitDialog();
        EXPECT_EQ(fresh.m_size.width, c.width) << c.what;
        EXPECT_EQ(fresh.m_size.height, c.height) << c.what;
        EXPECT_EQ(fresh.m_size.resolution, c.resolution) << c.what;
        if (c.offset != 18) {
            EXPECT_EQ(fresh.m_size.widthUnit, 2) << c.what;
            EXPECT_EQ(fresh.m_size.resolutionUnit, 0) << c.what;
        }
        if (c.resolution == 96) {
            // 300 / 96 * 2.54 = 7.94 cm and 200 / 96 * 2.54 = 5.29 cm.
            EXPECT_EQ(fresh.findChild<QLineEdit*>("3000")->text().toStdString(), "7.94");
            EXPECT_EQ(fresh.findChild<QLineEdit*>("3002")->text().toStdString(), "5.29");
        }
    }
    // The 124- and 12-byte headers.
    for (const char* format : {"BMP", "BMP2"}) {
        const std::vector<uint8_t> bytes = MakeBmp(format);
        // The smallest variant has 14 + 12 = 26 bytes before any pixel data.
        ASSERT_GT(bytes.size(), 26u) << format;
        PlaceBmp(bytes);
        CNewDocument fresh;
        fresh.SetApp(&app);
        fresh.InitDialog();
        EXPECT_EQ(fresh.m_size.width, 300) << format;
        EXPECT_EQ(fresh.m_size.height, 200) << format;
    }
    // Any other picture gives its size and dots per metre.
    QImage image(40, 30, QImage::Format_RGB32);
    image.setDotsPerMeterX(11811);
    QGuiApplication::clipboard()->setImage(image);
    CNewDocument fresh;
    fresh.SetApp(&app);
    fresh.InitDialog();
    EXPECT_EQ(fresh.m_size.width, 40);
    // 11811 * 0.0254 = 299.9994, so the value has to be rounded; cutting off the fraction would
    // give 299.
    EXPECT_EQ(fresh.m_size.resolution, 300);
}

TEST_F(NewDocFixture, OwnRasterObjectGivesSizeResolutionAndGeoreference)
{
    RecordClipboard clipboard;
    app.clipFrame.clipboard = &clipboard;
    struct Case {
        int unit;
        double resolution;
        int expected;
    };
    // Per centimetre converts to per inch; 0 and beyond the range are limited as bitmaps are.
    for (const Case& c : {Case{0, 150.7, 150}, Case{1, 100.0, 254}, Case{0, 0.4, 72}, Case{1, 1e9, 1000000}}) {
        COV_ImageInfo info(&app);
        info.Init(3ul, OV_PIXEL_UCHAR, OV_COLOR_RGB, 0);
        info.SetImageSize(321, 123);
        info.SetPrintResolution(c.unit, c.resolution, c.resolution);
        info.InitGeoInfo()->upperLeftX = 5000;
        CVirtualMem store;
        // Without a store, Serialize only returns the size needed; the second call writes into the
        // memory resized to it.
        const int64_t size = info.Serialize(nullptr, 0, 0, nullptr, 0);
        ASSERT_NE(store.Resize(size), -1);
        ASSERT_GT(info.Serialize(&store, 0, 0, nullptr, 0), 0);
        clipboard.record = {OV_CLIPBOARD_RASTER, 1, &store};
        CNewDocument fresh;
        fresh.SetApp(&app);
        fresh.InitDialog();
        EXPECT_EQ(fresh.m_size.width, 321);
        EXPECT_EQ(fresh.m_size.height, 123);
        EXPECT_EQ(fresh.m_size.widthUnit, 2);
        // Here the fraction is dropped, 150.7 becoming 150, and 0.4 falls back to 72 instead of
        // rising to 1.
        EXPECT_EQ(fresh.m_size.resolution, c.expected) << c.resolution;
        EXPECT_EQ(fresh.m_size.resolutionUnit, c.unit);
        ASSERT_NE(fresh.GetGeoInfo(), nullptr);
        EXPECT_EQ(fresh.GetGeoInfo()->upperLeftX, 5000);
        // The record points to store, which ends with this pass of the loop, so it is emptied
        // first.
        clipboard.record = {OV_CLIPBOARD_EMPTY, 0, nullptr};
    }
    EXPECT_EQ(clipboard.opens, clipboard.closes);
    // Another kind leaves the presets and no georeference.
    clipboard.record = {OV_CLIPBOARD_TEXT, 1, nullptr};
    CNewDocument other;
    other.SetApp(&app);
    other.InitDialog();
    EXPECT_EQ(other.m_size.width, 454);
    EXPECT_EQ(other.GetGeoInfo(), nullptr);
    // The clipboard object is local to this test while the app belongs to the fixture, so the
    // pointer is taken back before the object goes.
    app.clipFrame.clipboard = nullptr;
}

}  // namespace

namespace {

// Across processes: xclip holds a bitmap on a real X server's clipboard, and this program,
// started again on that server, opens the dialog with the bitmap's size.
TEST(NewDocCrossProcess, BitmapFromAnotherProgram)
{
    // The same test plays both parts: started with this variable set, it is the child that checks
    // the dialog, and it returns before it could start another child.
    if (qEnvironmentVariableIsSet("OV_NEWDOC_CHILD")) {
        NewDocGui();
        // Built by hand instead of through NewDocFixture, whose constructor clears the clipboard
        // and would wipe the bitmap held by xclip.
        NewDocApp app;
        CNewDocument dialog;
        dialog.SetApp(&app);
        dialog.InitDialog();
        EXPECT_EQ(dialog.m_size.width, 300);
        EXPECT_EQ(dialog.m_size.height, 200);
        EXPECT_EQ(dialog.m_size.resolution, 96);
        return;
    }
    if (std::system("command -v xvfb-run >/dev/null && command -v xclip >/dev/null && command -v convert >/dev/null")
        != 0)
        OV_PEER_MISSING() << "xvfb-run, xclip or ImageMagick missing";
    std::vector<uint8_t> bmp = MakeBmp("BMP3");
    ASSERT_GT(bmp.size(), 54u);
    Patch(bmp, 38, 3780);
    const std::string path = std::filesystem::current_path().string() + "/newdoc-xclip.bmp";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                static_cast<std::streamsize>(bmp.size()));
    // Resolves to the running executable's full path, so the child is this same program whatever
    // the current folder is.
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    // xclip reads the file and then stays in the background to serve the clipboard, so the child
    // after && finds the bitmap there. With -a, xvfb-run picks a free display number.
    const std::string command = "xvfb-run -a sh -c 'xclip -selection clipboard -t image/bmp -i " + path
                                + " && OV_NEWDOC_CHILD=1 QT_QPA_PLATFORM=xcb " + self
                                + " --gtest_filter=NewDocCrossProcess.* >/dev/null 2>&1'";
    // The child's output is discarded; its exit status, passed on by sh and xvfb-run, carries the
    // result of its checks.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::filesystem::remove(path);
}

}  // namespace
