// The program's dialogs. The print preview: its layout on an A4 page at 300 dpi, the page on
// screen, the fields and their limits, and pages printed to PDF and read back with poppler and
// ImageMagick. File New through the new-document dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QImage>
#include <QPrinter>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "ShellTestSupport.h"
#include "context/Layers.h"
#include "document/DocumentInfo.h"
#include "document/NewDocumentDialog.h"
#include "document/OrvDoc.h"
#include "shell/DocTemplate.h"
#include "shell/OrvApp.h"
#include "shell/PrintPreview.h"
#include "shell/ProgramStrings.h"
#include "view/OpenFileDialog.h"
#include "view/OrvView.h"
#include "view/Preview.h"
#include "RequirePeers.h"

namespace {

// A4 at 300 dpi, the whole sheet printable, as Qt 6.4 gives it for a PDF printer.
ov::PrintMetrics A4Metrics()
{
    // The sizes are in millimetres and the resolutions in dots. The scales per axis differ
    // slightly, 2479 / 210 = 11.805 against 3508 / 297 = 11.811 dots per millimetre, so the
    // expected widths and heights have to be worked out each with its own scale.
    ov::PrintMetrics m;
    m.horzRes = 2479;
    m.vertRes = 3508;
    m.horzSize = 210;
    m.vertSize = 297;
    m.pxPerMmX = 2479.0 / 210;
    m.pxPerMmY = 3508.0 / 297;
    m.aspect = 3508.0 / 2479;
    // The aspect is height over width, about 1.415 for this portrait sheet. It is a stored field,
    // so a test that turns the sheet has to change it together with the two resolutions.
    return m;
}

// A 1000 x 500 document at 100 pixels per centimetre.
ov::PrintLayoutInput RedDocument()
{
    // The printed size starts equal to the document's own size, 10 x 5 cm, which is 100 %. Fit,
    // centring and margins stay at their defaults until a case sets them.
    ov::PrintLayoutInput in;
    in.docWidthPx = 1000;
    in.docHeightPx = 500;
    in.docWidthCm = 10;
    in.docHeightCm = 5;
    in.width = 10;
    in.height = 5;
    return in;
}

// Each case changes the same document's settings and compares the zoom, the image size and the
// offsets with numbers worked out by hand from the A4 metrics. A last input goes far beyond the
// ranges to check the clamping.
TEST(PrintLayout, PlacesTheDocumentOnThePage)
{
    struct Case {
        const char* what;
        bool fit, centre;
        double width, height, left, top;
        int w, h, x, y;   // before the growth by ceil(zoom)
        double zoom;
    };
    // In the first case 100 mm x 11.805 = 1180.5 becomes 1181 dots and 50 mm x 11.811 = 590.6
    // becomes 591. Centring gives (2479 - 1181) / 2 = 649 and (3508 - 591) / 2 = 1458, the half
    // dot dropped. Fitting takes the full 210 mm, so the height is 105 mm, 1240.2 dots, counted as
    // 1241. A negative size counts as zero, which puts the centred offsets at the middle of the
    // page, 1239 and 1754.
    const Case cases[] = {
        {"centred, 100 %", false, true, 10, 5, 0, 0, 1181, 591, 649, 1458, 3508.0 / 297 * 50 / 500},
        {"fit to page", true, true, 10, 5, 0, 0, 2479, 1241, 0, 1133, 3508.0 / 297 * 105 / 500},
        {"margins 2 and 3 cm", false, false, 10, 5, 2, 3, 1181, 591, 236, 354, 3508.0 / 297 * 50 / 500},
        // Cut to the page, but the zoom follows the typed size.
        {"wider than the page", false, false, 30, 15, 0, 0, 2479, 1772, 0, 0, 3508.0 / 297 * 150 / 500},
        {"negative size", false, true, -10, -5, 0, 0, 0, 0, 1239, 1754, 0},
        {"margins keep their sign", false, false, 10, 5, -1, -2, 1181, 591, -118, -236, 3508.0 / 297 * 50 / 500},
    };
    for (const Case& c : cases) {
        ov::PrintLayoutInput in = RedDocument();
        in.fit = c.fit;
        in.centre = c.centre;
        in.width = c.width;
        in.height = c.height;
        in.marginLeft = c.left;
        in.marginTop = c.top;
        const ov::PrintLayout out = ov::ComputePrintLayout(A4Metrics(), in);
        // The image is expected to be larger than the nominal size by one whole zoom step. At 100
        // % the zoom is 1.181, so 2 is added and 1181 becomes 1183; with a zoom of 0 nothing is
        // added.
        const int grow = static_cast<int>(std::ceil(c.zoom));
        EXPECT_NEAR(out.zoom, c.zoom, 1e-9) << c.what;
        EXPECT_EQ(out.imageWidth, c.w + grow) << c.what;
        EXPECT_EQ(out.imageHeight, c.h + grow) << c.what;
        EXPECT_EQ(out.offsetX, c.x) << c.what;
        EXPECT_EQ(out.offsetY, c.y) << c.what;
    }
    // Numbers beyond every range: the view's largest zoom, sizes within int.
    ov::PrintLayoutInput in = RedDocument();
    // Centring goes off so that the margins decide the offsets. Only the width is made huge while
    // the height stays at 5 cm, so the capped zoom expected below shows that the width takes part
    // in the zoom too.
    in.centre = false;
    in.width = 1e12;
    in.marginLeft = 1e30;
    in.marginTop = std::nan("");
    const ov::PrintLayout out = ov::ComputePrintLayout(A4Metrics(), in);
    EXPECT_DOUBLE_EQ(out.zoom, 21474836.47);
    EXPECT_EQ(out.offsetX, INT_MAX);
    // A margin that is not a number has to end as offset 0, since converting NaN to int is
    // undefined in C++.
    EXPECT_EQ(out.offsetY, 0);
    // The width itself is cut to the page, 2479, and the growth is the capped zoom rounded up,
    // 21474837. The sum still fits in an int.
    EXPECT_EQ(out.imageWidth, 2479 + 21474837);
}

TEST(PrintLayout, PageOnScreenFollowsThePrinter)
{
    // The arguments give an area at 10, 20 of 330 x 400. The full height needs a width of 400 x
    // 2479 / 3508 = 282.7, rounded up to 283, which fits in 330. The page is centred across the
    // area, at 10 + 165 - 141 = 34.
    const ov::PrintPage portrait = ov::ComputePrintPage(10, 20, 330, 400, A4Metrics());
    EXPECT_EQ(portrait.height, 400);
    EXPECT_EQ(portrait.width, static_cast<int>(std::ceil(400 * 2479.0 / 3508)));
    EXPECT_EQ(portrait.left, 10 + 165 - portrait.width / 2);
    EXPECT_EQ(portrait.top, 20);
    ov::PrintMetrics landscape = A4Metrics();
    // Turning the sheet means swapping the resolutions and inverting the aspect together. The
    // width now limits the page: 330 wide gives 330 x 2479 / 3508 = 233.2, rounded up to 234.
    std::swap(landscape.horzRes, landscape.vertRes);
    landscape.aspect = 2479.0 / 3508;
    const ov::PrintPage wide = ov::ComputePrintPage(0, 0, 330, 400, landscape);
    EXPECT_EQ(wide.width, 330);
    EXPECT_EQ(wide.height, static_cast<int>(std::ceil(330 * 2479.0 / 3508)));
}

// ---- the program with a red TGA and a PDF printer

class PrintPreviewEnvironment {
public:
    // Prepares temporary folders and settings before a test makes its own application object. A
    // short-lived application object stores the working folder in the settings; it is declared
    // after the resources, so it is destroyed before them.
    PrintPreviewEnvironment()
    {
        FrameTestApp();
        // The old names are read before the new ones are set, because the destructor puts them
        // back for the tests that follow in the same process.
        m_oldOrg = QCoreApplication::organizationName();
        m_oldName = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        // Settings in INI format for the user scope go to a temporary folder, so a run neither
        // reads nor changes the real ones of whoever starts the tests.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QDir(m_work.path()).mkpath(QStringLiteral("LIB"));
        QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/fmt_targa.so"), m_work.path() + "/LIB/fmt_targa.so");
        ov::ResourceModuleScope resources(ov::ProgramResources());
        COrvApp app;
        app.LoadSettings();
        app.GetSettings().Item("Общие", "Рабочий каталог")->SetString(m_work.path().toUtf8().constData(), 0);
    }
    ~PrintPreviewEnvironment()
    {
        QCoreApplication::setOrganizationName(m_oldOrg);
        QCoreApplication::setApplicationName(m_oldName);
    }
    QString Work() const { return m_work.path(); }

private:
    TempUserData m_data;
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QString m_oldOrg;
    QString m_oldName;
};

// The answer is a global so that a test can change it between prints after installing the hook
// once: 0 cancels the print dialog, 1 accepts it.
int g_printAnswer = 1;
int g_printAsked = 0;
int AnswerPrintDialog(CPrintPreview::PrinterDialog, QPrinter*)
{
    ++g_printAsked;
    return g_printAnswer;
}

// Runs a shell command and returns what it wrote to standard output, read in blocks until the pipe
// ends. The result is empty if the shell cannot be started, and the command's exit status is not
// reported.
std::string PrintOutput(const std::string& command)
{
    std::string all;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0)
            all.append(buffer, n);
        ::pclose(p);
    }
    return all;
}

// The zeros matter: a file whose output cannot be read keeps them, and the width and height checks
// then fail.
struct PrintedBox {
    int w = 0, h = 0, x = 0, y = 0;
};

// The red area of page 1 of each file at 300 dpi, the files rendered side by side (each takes
// seconds).
std::vector<PrintedBox> TrimmedBoxes(const std::vector<std::string>& pdfs)
{
    // Each file gets its own background subshell, and the closing wait holds the command until the
    // last has finished. Rendering in grey turns the red into a darker tone on white, so trimming
    // the white border leaves the printed area. The size and offset go to a .box file beside each
    // PDF.
    std::string command;
    for (const std::string& pdf : pdfs)
        command += "(pdftoppm -r 300 -f 1 -l 1 -gray '" + pdf + "' '" + pdf + "' && convert '" + pdf
                   + "-1.pgm' -trim -format '%w %h %X %Y' info: > '" + pdf + ".box') & ";
    std::vector<PrintedBox> boxes(pdfs.size());
    // A plain wait returns 0 even if a background job failed, so such a failure shows through a
    // missing or empty .box file rather than through this status.
    if (std::system((command + "wait").c_str()) != 0)
        return boxes;
    for (size_t i = 0; i < pdfs.size(); ++i) {
        const std::string text = PrintOutput("cat '" + pdfs[i] + ".box'");
        // The offsets come with a sign, as in +649, which %d accepts.
        std::sscanf(text.c_str(), "%d %d %d %d", &boxes[i].w, &boxes[i].h, &boxes[i].x, &boxes[i].y);
    }
    return boxes;
}

// Checks the fields of an opened preview first, then prints three layouts to PDF and measures the
// red area on the rendered pages, so the screen fields and the paper are held to the same numbers.
TEST(PrintPreview, PrintsTheRedDocumentWherePreviewed)
{
    if (std::system("command -v convert >/dev/null && command -v pdftoppm >/dev/null && command -v pdfinfo >/dev/null")
        != 0)
        OV_PEER_MISSING() << "ImageMagick or poppler missing";
    // Declared before the resources and the application, so the temporary folders outlive both.
    PrintPreviewEnvironment env;
    const std::string tga = env.Work().toStdString() + "/red.tga";
    ASSERT_EQ(std::system(("convert -size 1000x500 xc:red '" + tga + "'").c_str()), 0);
    ov::ResourceModuleScope resources(ov::ProgramResources());
    auto app = std::make_unique<COrvApp>();
    app->SetShowSplash(false);
    app->SetFilesToOpen({tga});
    ASSERT_TRUE(app->InitInstance());
    ASSERT_EQ(app->GetDocTemplate()->GetCount(), 1);
    CShellDoc* document = app->GetDocTemplate()->GetAt(0);
    // At 100 pixels per centimetre the 1000 x 500 image prints as 10 x 5 cm, the size the field
    // checks below rely on.
    document->GetInfo()->GetPrintResolution().Set(100, CPrintResolution::PerCentimetre);
    CMainFrame* frame = app->GetFrame();
    ASSERT_EQ(frame->GetActiveDocument(), document);
    // Taken before a preview exists, to compare with the count after the last one is gone.
    const int views = document->GetNumViews(-1);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(300);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // With the full page the origin is the corner of the sheet, not of a printable area inside it,
    // so the measured offsets can be compared directly with the margins.
    printer.setFullPage(true);
    const CPrintPreview::DialogHook previous = CPrintPreview::SetDialogHook(&AnswerPrintDialog);

    // Opening: margins 0, centred, 100 %, the printed size in centimetres.
    {
        CPrintPreview preview(frame, &printer, frame);
        ASSERT_TRUE(preview.InitDialog());
        // The controls are found by their object names, which are the control numbers written as
        // text. A wrong number gives a null pointer here, not a failed expectation.
        const auto text = [&](int id) { return preview.findChild<QLineEdit*>(QString::number(id))->text().toStdString(); };
        EXPECT_EQ(text(1020), "0");
        EXPECT_EQ(text(1023), "10");
        EXPECT_EQ(text(1024), "5");
        EXPECT_EQ(text(1025), "100");
        // The left margin cannot be edited while the document is centred, which is the state on
        // opening.
        EXPECT_FALSE(preview.findChild<QLineEdit*>("1020")->isEnabled());
        EXPECT_EQ(preview.GetMetrics().horzRes, 2479);
        EXPECT_EQ(preview.GetMetrics().vertRes, 3508);
        EXPECT_EQ(preview.GetMetrics().horzSize, 210);
        EXPECT_EQ(preview.GetMetrics().vertSize, 297);
        // A portrait page as high as the placeholder.
        ASSERT_NE(preview.GetPageWindow(), nullptr);
        const int holder = preview.GetPlaceholder()->height();
        EXPECT_EQ(preview.GetPageWindow()->height(), holder);
        EXPECT_EQ(preview.GetPageWindow()->width(), static_cast<int>(std::ceil(holder * 2479.0 / 3508)));
        // Where the laid-out placeholder is, clear of the buttons and fields beside it.
        const QRect page(preview.GetPageWindow()->mapTo(&preview, QPoint(0, 0)), preview.GetPageWindow()->size());
        EXPECT_TRUE(preview.GetPlaceholder()->geometry().contains(page));
        EXPECT_FALSE(page.intersects(preview.findChild<QPushButton*>("1")->geometry()));
        ASSERT_NE(preview.GetPreview(), nullptr);
        EXPECT_EQ(preview.GetPreview()->GetShownDocument(), document);

        // A typed width sets the height and the scale; the spin takes the integer part.
        preview.findChild<QLineEdit*>("1023")->setText(QStringLiteral("15"));
        // The document is twice as wide as high, so 15 cm gives 7.5 cm, and 15 / 10 is 150 %.
        EXPECT_EQ(text(1024), "7.5");
        EXPECT_EQ(text(1025), "150");
        EXPECT_EQ(preview.findChild<QSpinBox*>("1003")->value(), 150);
        // Numbers beyond every range and the spin at 0 (the sanitizer build checks them).
        preview.findChild<QLineEdit*>("1023")->setText(QStringLiteral("1e12"));
        // The typed width would be far above 10000 %, so the spin box stops at its upper end.
        // Setting it to 0 next has to carry back into the width field.
        EXPECT_EQ(preview.findChild<QSpinBox*>("1003")->value(), 10000);
        preview.findChild<QSpinBox*>("1003")->setValue(0);
        EXPECT_EQ(text(1023), "0");
        preview.findChild<QLineEdit*>("1023")->setText(QStringLiteral("-3"));
        // The handler is called directly, as no real focus change takes place in this test.
        // Leaving the field is what turns the typed -3 into 0.
        preview.OnFocusLost(preview.findChild<QLineEdit*>("1023"));
        EXPECT_EQ(text(1023), "0");

        // A cancelled print dialog leaves the preview open.
        g_printAnswer = 0;
        // The dialog has to be shown first, otherwise the visibility check after the cancelled
        // print would prove nothing.
        preview.show();
        EXPECT_EQ(preview.OnPrint(), 0);
        EXPECT_TRUE(preview.isVisible());
        preview.hide();
    }

    struct Case {
        const char* what;
        bool fit, centre;
        const char* left;
        const char* top;
        PrintedBox expected;
    };
    // The boxes are in dots at 300 dpi from the sheet's corner: margins of 2 and 3 cm give 236 and
    // 354. The added zoom step is not counted in them, as only the red area is measured. The
    // fitted height is half of 2479, rounded up.
    const Case cases[] = {
        {"on opening", false, true, "0", "0", {1181, 591, 649, 1458}},
        {"fit to page", true, true, "0", "0", {2479, 1240, 0, 1133}},
        {"margins 2 and 3 cm", false, false, "2", "3", {1181, 591, 236, 354}},
    };
    std::vector<std::string> pdfs;
    for (const Case& c : cases) {
        pdfs.push_back(env.Work().toStdString() + "/out" + std::to_string(pdfs.size()) + ".pdf");
        // The printer is shared by the cases, so each needs its own output file, or the next print
        // would replace the last one.
        printer.setOutputFileName(QString::fromStdString(pdfs.back()));
        CPrintPreview preview(frame, &printer, frame);
        ASSERT_TRUE(preview.InitDialog());
        auto* centre = preview.findChild<QCheckBox*>("1019");
        auto* fit = preview.findChild<QCheckBox*>("1022");
        // A click toggles the box and sends the clicked signal as a user would, which setChecked
        // does not, so it is done only where the state differs from the case.
        if (centre->isChecked() != c.centre)
            centre->click();
        if (fit->isChecked() != c.fit)
            fit->click();
        // The margins are written after the clicks, so the case's values are the last ones the
        // fields receive.
        preview.findChild<QLineEdit*>("1020")->setText(QString::fromUtf8(c.left));
        preview.findChild<QLineEdit*>("1021")->setText(QString::fromUtf8(c.top));
        g_printAnswer = 1;
        EXPECT_EQ(preview.OnPrint(), 1) << c.what;
        EXPECT_EQ(preview.result(), QDialog::Accepted);
    }
    // Measured together after the last print, so the slow rendering of the files runs in parallel.
    const std::vector<PrintedBox> boxes = TrimmedBoxes(pdfs);
    for (size_t i = 0; i < pdfs.size(); ++i) {
        const Case& c = cases[i];
        // Two dots, about 0.17 mm, are allowed for rounding and for edges softened by the
        // rendering.
        EXPECT_NEAR(boxes[i].w, c.expected.w, 2) << c.what;
        EXPECT_NEAR(boxes[i].h, c.expected.h, 2) << c.what;
        EXPECT_NEAR(boxes[i].x, c.expected.x, 2) << c.what;
        EXPECT_NEAR(boxes[i].y, c.expected.y, 2) << c.what;
    }
    const std::string info = PrintOutput("pdfinfo '" + pdfs[0] + "'");
    int pages = 0;
    const size_t at = info.find("Pages:");
    // The offset 6 skips the word and its colon, and atoi skips the blanks before the number. If
    // the line is absent, pages stays 0 and the check fails with the whole output shown.
    if (at != std::string::npos)
        pages = std::atoi(info.c_str() + at + 6);
    EXPECT_EQ(pages, 1) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    // The print views and the previews went with their dialogs.
    EXPECT_EQ(document->GetNumViews(-1), views);
    // The hook outlives the previews, so the previous one goes back for later tests.
    CPrintPreview::SetDialogHook(previous);
    // The application goes first, and the events still queued are then handled while the resources
    // and temporary folders exist.
    app.reset();
    QCoreApplication::processEvents();
}

}  // namespace

namespace {

// File New: the document is named, sized and given the resolution the dialog confirms; a
// cancelled dialog makes none.
TEST(NewDocumentCommand, MakesTheDocumentTheDialogConfirms)
{
    PrintPreviewEnvironment env;
    ov::ResourceModuleScope resources(ov::ProgramResources());
    auto app = std::make_unique<COrvApp>();
    app->SetShowSplash(false);
    ASSERT_TRUE(app->InitInstance());
    // The chooser holds this by reference, so changing it later changes the answer. The dialog is
    // filled in the same way both times; only the returned value decides whether a document is
    // made.
    int answer = 0;
    app->SetNewDocumentChooser([&answer](CNewDocument& dialog) {
        dialog.m_name = "План";
        dialog.m_size = {1200, 1, 900, 1, 150, 0};
        return answer;
    });
    EXPECT_EQ(app->CreateNewDocumentEx(1, 1), nullptr);
    EXPECT_EQ(app->GetDocTemplate()->GetCount(), 0);
    answer = 1;
    Ckor_Document* made = app->CreateNewDocumentEx(1, 1);
    ASSERT_NE(made, nullptr);
    auto* document = dynamic_cast<COrvDoc*>(made);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetTitle(), "План");
    EXPECT_EQ(document->GetInfo()->GetWidth(), 1200);
    EXPECT_EQ(document->GetInfo()->GetHeight(), 900);
    double x = 0;
    double y = 0;
    // Reads the resolution back per inch, the unit in which the dialog's 150 has to arrive.
    document->GetInfo()->GetPrintResolution().Get(CPrintResolution::PerInch, &x, &y);
    EXPECT_DOUBLE_EQ(x, 150);
    app.reset();
    QCoreApplication::processEvents();
}

}  // namespace

namespace {

// The three dialogs as an X server shows them, photographed with ImageMagick's `import` and kept
// beside the tests for review: the new-document dialog, the open-file dialog with a TGA chosen
// and shown in its preview, and the print preview with its page.
const char* const kLookPictures[] = {"look-new-document.png", "look-open-file.png", "look-print-preview.png"};

// Starts this same test program again under a virtual X server, limited to the test below, then
// checks the pictures it left.
TEST(DialogsOnX, ThreeDialogsPhotographed)
{
    // The variable is set for the inner run, so this test cannot start a further one from there.
    if (std::getenv("OV_LOOK_SHOTS"))
        GTEST_SKIP() << "this is the run on the X server";
    if (std::system("command -v xvfb-run >/dev/null && command -v import >/dev/null && command -v convert >/dev/null")
        != 0)
        OV_PEER_MISSING() << "xvfb-run or ImageMagick missing";
    const QString dir = QStringLiteral(OV_TEST_BINARY_DIR);
    // Pictures from an earlier run are removed first, so they cannot pass for new ones.
    for (const char* name : kLookPictures)
        QFile::remove(dir + "/" + name);
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // The shell's last command prints the exit status into the log, which is how the status
    // reaches the check below.
    const QByteArray log = RunShell(QStringLiteral("xvfb-run -a -s '-screen 0 1280x800x24' env QT_QPA_PLATFORM=xcb "
                                                   "OV_LOOK_SHOTS='%1' '%2' --gtest_filter='DialogsLook.*'; echo status=$?")
                                        .arg(dir, self),
                                    true);
    ASSERT_TRUE(log.contains("status=0")) << log.toStdString();
    // A skipped test also ends with status 0, so the count of passed tests is needed to show that
    // the inner test ran.
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
    for (const char* name : kLookPictures) {
        const QImage shot(dir + "/" + name);
        ASSERT_FALSE(shot.isNull()) << name;
        // A drawn dialog over the frame, not an empty screen.
        QSet<QRgb> colours;
        // Every second pixel in both directions is enough to count colours and reads a quarter of
        // the picture.
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 20) << name;
    }
}

// Run only by the test above, on the X server.
TEST(DialogsLook, NewDocumentOpenFileAndPrintPreview)
{
    const char* dir = std::getenv("OV_LOOK_SHOTS");
    if (!dir)
        GTEST_SKIP() << "runs under xvfb-run, started by DialogsOnX";
    // An assertion inside this lambda leaves only the lambda, so after a window that never appears
    // the test goes on to the next dialog.
    const auto photograph = [dir](QWidget* dialog, const char* name) {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // An exposed window may not have finished painting, so some time is given before the
        // picture is taken.
        QTest::qWait(400);
        const std::string path = std::string(dir) + "/" + name;
        // The root window is the whole virtual screen, so the frame behind the dialog is in the
        // picture too.
        EXPECT_EQ(std::system(("import -window root '" + path + "'").c_str()), 0) << name;
        dialog->hide();
    };
    PrintPreviewEnvironment env;
    const std::string tga = env.Work().toStdString() + "/look.tga";
    ASSERT_EQ(std::system(("convert -size 400x300 gradient:yellow-blue '" + tga + "'").c_str()), 0);
    ov::ResourceModuleScope resources(ov::ProgramResources());
    auto app = std::make_unique<COrvApp>();
    app->SetShowSplash(false);
    app->SetFilesToOpen({tga});
    ASSERT_TRUE(app->InitInstance());
    CMainFrame* frame = app->GetFrame();

    {
        CNewDocument dialog(frame);
        dialog.SetApp(app.get());
        dialog.InitDialog();
        photograph(&dialog, kLookPictures[0]);
    }
    {
        Ckor_OpenFileDialog wrapper(frame, 1, 0, 1, 1, "RASTER");
        COpenFileDialog* dialog = wrapper.GetDialog();
        dialog->setDirectory(env.Work());
        dialog->selectFile(QString::fromStdString(tga));
        // Called directly to load the chosen file into the preview. The width of 400 checked below
        // is that of the image made above.
        dialog->ShowInfo(tga);
        ASSERT_NE(dialog->GetPreview(), nullptr);
        ASSERT_NE(dialog->GetPreview()->GetOwnDocument(), nullptr);
        EXPECT_EQ(dialog->FieldText(COpenFileDialog::Width).toStdString(), "400");
        photograph(dialog, kLookPictures[1]);
    }
    {
        // The block keeps the printer declared before the preview that uses it, and both are gone
        // before the application is destroyed.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        CPrintPreview preview(frame, &printer, frame);
        ASSERT_TRUE(preview.InitDialog());
        photograph(&preview, kLookPictures[2]);
    }
    app.reset();
    QCoreApplication::processEvents();
}

}  // namespace
