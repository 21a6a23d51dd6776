// Printing beside Qt, in one run, the ratio printed at the end (ours / anchor in time; below 1
// is faster): the print preview's "Печать" of a 4000 x 3000 RGB document on the PDF printer
// (A4, 300 dpi, fitted to the page), against QPainter::drawImage of the same picture scaled to
// the same rectangle into the same QPrinter.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "core/Attributes.h"
#include "shell/DocTemplate.h"
#include "shell/MainWindow.h"
#include "shell/OrvApp.h"
#include "shell/PrintPreview.h"
#include "shell/ProgramStrings.h"
#include "support/RateReporter.h"

namespace {

// Times the print button of the preview dialog against a bare QPainter on one shared state, which
// the first benchmark to ask for it builds: a generated TGA file, the application that opened it,
// the same pixels as a QImage, and a PDF printer. The preview benchmark has to run first, because
// it stores the page layout from which the QPainter one takes its target rectangle. The dialog
// hook answers 1 at once, so no dialog waits for a user.
int AcceptPrinterDialog(CPrintPreview::PrinterDialog, QPrinter*) { return 1; }

struct PrintBenchState {
    // The environment and the QSettings path are set before the first COrvApp is made, since
    // QSettings::setPath affects only settings objects created after it.
    PrintBenchState()
    {
        qputenv("XDG_DATA_HOME", work.path().toUtf8() + "/data");
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, work.path() + "/config");
        QDir(work.path()).mkpath(QStringLiteral("LIB"));
        QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/fmt_targa.so"), work.path() + "/LIB/fmt_targa.so");
        const std::string tga = work.path().toStdString() + "/print.tga";
        // An 18-byte TGA header, zero where not set: type 2 is uncompressed true colour, sizes are
        // little-endian (4000 = 0x0FA0 gives A0 0F), 24 bits per pixel, and 0x20 puts the first
        // row at the top.
        std::string bytes(18, '\0');
        bytes[2] = 2;
        bytes[12] = static_cast<char>(4000 & 0xFF);
        bytes[13] = static_cast<char>(4000 >> 8);
        bytes[14] = static_cast<char>(3000 & 0xFF);
        bytes[15] = static_cast<char>(3000 >> 8);
        bytes[16] = 24;
        bytes[17] = 0x20;
        bytes.reserve(bytes.size() + size_t{4000} * 3000 * 3);
        for (int y = 0; y < 3000; ++y)
            for (int x = 0; x < 4000; ++x) {
                // TGA stores blue, green, red. The casts keep the low byte, so x = 300, y = 5
                // gives 44, 5, 41.
                bytes.push_back(static_cast<char>(x));
                bytes.push_back(static_cast<char>(y));
                bytes.push_back(static_cast<char>(x ^ y));
            }
        std::ofstream(tga, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The QImage only wraps the buffer past the header; copy() gives it its own pixels, as
        // `bytes` dies with the constructor.
        image = QImage(reinterpret_cast<const uchar*>(bytes.data() + 18), 4000, 3000, 4000 * 3, QImage::Format_BGR888)
                    .copy();
        {
            ov::ResourceModuleScope resources(ov::ProgramResources());
            COrvApp settings;
            settings.LoadSettings();
            settings.GetSettings().Item("Общие", "Рабочий каталог")->SetString(work.path().toUtf8().constData(), 0);
        }
        app = std::make_unique<COrvApp>();
        app->SetShowSplash(false);
        app->SetFilesToOpen({tga});
        // The document count is asked for only after a successful start; otherwise `ok` stays
        // false and the preview benchmark skips itself with an error.
        ok = app->InitInstance() && app->GetDocTemplate()->GetCount() == 1;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setResolution(300);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setFullPage(true);
        printer.setOutputFileName(work.path() + "/out.pdf");
        CPrintPreview::SetDialogHook(&AcceptPrinterDialog);
    }
    QTemporaryDir work;
    ov::ResourceModuleScope resources{ov::ProgramResources()};
    std::unique_ptr<COrvApp> app;
    QPrinter printer{QPrinter::HighResolution};
    QImage image;
    bool ok = false;
    ov::PrintLayout layout;
};

PrintBenchState& PrintState()
{
    // Kept by pointer, so no destructor runs at exit, after main's QApplication has gone; main
    // resets the application itself.
    static auto* state = new PrintBenchState;
    return *state;
}

void OursPrintPreviewPrint(benchmark::State& state)
{
    PrintBenchState& s = PrintState();
    if (!s.ok) {
        state.SkipWithError("the program did not open the file");
        return;
    }
    CPrintPreview preview(s.app->GetFrame(), &s.printer, s.app->GetFrame());
    if (!preview.InitDialog()) {
        state.SkipWithError("no printer information");
        return;
    }
    // click() also emits clicked(), which setChecked() would not. The layout is read afterwards,
    // so it includes what the click changed.
    preview.findChild<QCheckBox*>("1022")->click();
    s.layout = preview.GetLayout();
    for (auto _ : state)
        preview.OnPrint();
}

void QPainterDrawImageToPrinter(benchmark::State& state)
{
    PrintBenchState& s = PrintState();
    // A zero width means the preview benchmark has not stored its layout yet.
    if (s.layout.imageWidth == 0) {
        state.SkipWithError("run after OursPrintPreviewPrint");
        return;
    }
    // The rectangle the document's pixels cover on the page.
    const QRectF target(s.layout.offsetX, s.layout.offsetY, 4000 * s.layout.zoom, 3000 * s.layout.zoom);
    for (auto _ : state) {
        // begin() and end() stay inside the timing, so starting and finishing the PDF counts for
        // the anchor too.
        QPainter painter;
        if (!painter.begin(&s.printer)) {
            state.SkipWithError("the printer does not start");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        painter.drawImage(target, s.image);
        painter.end();
    }
}

}  // namespace

BENCHMARK(OursPrintPreviewPrint)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(QPainterDrawImageToPrinter)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform when constructed; a platform set by
    // the caller is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Pair("OursPrintPreviewPrint", "QPainterDrawImageToPrinter");
    std::printf("\nRatio ours / anchor in time (below 1: faster):\n");
    if (reporter.HasTime("OursPrintPreviewPrint") && reporter.HasTime("QPainterDrawImageToPrinter"))
        std::printf("  %-22s / %-26s = %.2f\n", "OursPrintPreviewPrint", "QPainterDrawImageToPrinter",
                    reporter.Time("OursPrintPreviewPrint") / reporter.Time("QPainterDrawImageToPrinter"));
    // Destroys the application while `qt` still exists.
    PrintState().app.reset();
    benchmark::Shutdown();
    return 0;
}
