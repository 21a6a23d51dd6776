// The clipboard against other programs on one X display (xvfb-run, xclip, ImageMagick): pictures
// that xclip places pasted as raster layers, the image copy read back by xclip, a second copy
// of the program that must not take the first one's entry, text that survives the program's
// start and exit, and damaged bitmaps from zzuf pasted in this process (100 of them; the
// variable OV_CLIPBOARD_FUZZ asks for another number, 1000 for the full check).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ClipboardTestSupport.h"
#include "ShellTestSupport.h"
#include "RequirePeers.h"

using namespace cliptest;

namespace {

const char* const kConvert = "/usr/bin/convert";

QString Harness()
{
    return QStringLiteral(OV_CLIPBOARD_HARNESS);
}

// The shell's `command -v` prints a path for a bare name found in PATH and for an absolute path
// such as kConvert, and prints nothing otherwise, so empty output means the tool is absent.
bool Have(const char* tool)
{
    return !RunShell(QStringLiteral("command -v %1").arg(QString::fromLatin1(tool))).trimmed().isEmpty();
}

class ClipboardPeer : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"xvfb-run", "xclip", kConvert, "identify", "compare"})
            if (!Have(tool))
                OV_PEER_MISSING() << tool << " missing";
        ASSERT_TRUE(dir.isValid());
    }
    QString File(const QString& name) const { return dir.filePath(name); }
    // One shell script on its own display; its output. The script starts the harness once a
    // case, which takes many seconds each on a loaded machine under the sanitizers.
    QByteArray OnDisplay(const QString& script)
    {
        // Each call overwrites script.sh, so a test may run several scripts one after another but
        // not two at once.
        const QString path = File(QStringLiteral("script.sh"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The export makes the harness open the X display of xvfb-run instead of an inherited
        // offscreen platform. The `cd` lets scripts use bare names such as a.txt and still leave
        // their files where File and Bytes look for them.
        f.write(("export QT_QPA_PLATFORM=xcb\ncd " + dir.path() + "\n" + script).toUtf8());
        f.close();
        return RunShell(QStringLiteral("xvfb-run -a -s '-screen 0 640x480x24' bash ") + path, true, 600000);
    }
    QByteArray Bytes(const QString& name)
    {
        // A file that cannot be opened gives an empty array, so a harness that wrote nothing shows
        // up as a failed text or size check in the caller.
        QFile f(File(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(ClipboardPeer, PicturesThatXclipPlacesPasteWithTheirPixels)
{
    const QString convert = QString::fromLatin1(kConvert);
    // The fixed seed gives the same picture to every case. A width of 37 also exercises row
    // padding: 37 * 3 = 111 bytes are stored as 112 in a 24-bit bitmap.
    RunShell(convert + " -size 37x23 -seed 5 plasma:fractal " + File("plasma.miff"));
    const struct {
        const char* name;
        const char* make;
        const char* type;
        int bands;   // colour bands; 0: nothing pasted
        bool exact;  // bands equal ImageMagick's decoding byte for byte
    } cases[] = {
        {"p24.bmp", "BMP3:", "image/bmp", 3, true},
        {"p4.bmp", "-type Palette -colors 16 BMP3:", "image/bmp", 3, true},
        {"p8.bmp", "-type Palette -colors 200 -compress none BMP3:", "image/bmp", 3, true},
        {"p1.bmp", "-monochrome BMP3:", "image/bmp", 1, false},
        {"p24.png", "PNG24:", "image/png", 3, true},
        {"p24.tif", "TIFF:", "image/tiff", 0, false},
    };
    // Every file in turn on one display: xclip places it, the program pastes it.
    QString script;
    for (const auto& c : cases) {
        const QString make = QString::fromLatin1(c.make);
        // Splits `make` at its last space into options and format prefix, because the prefix must
        // be joined to the output path. "-type Palette -colors 16 BMP3:" gives the options up to
        // 16 and then "BMP3:" plus the path. Without a space the index is -1, so mid(0) keeps the
        // whole text as the prefix.
        const qsizetype space = make.lastIndexOf(' ');
        RunShell(convert + " " + File("plasma.miff") + " " + (space < 0 ? QString() : make.left(space)) + " "
                 + make.mid(space + 1) + File(c.name));
        // The pause gives xclip time to take the selection before the harness asks for it. The
        // pixels go to NAME.raw and the printed line to NAME.txt, both read after the script has
        // ended.
        script += QStringLiteral("xclip -selection clipboard -t %1 -i %2\nsleep 0.2\n%3 paste %2.raw > %2.txt 2>&1\n")
                      .arg(QString::fromLatin1(c.type), QString::fromLatin1(c.name), Harness());
    }
    OnDisplay(script);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray out = Bytes(QString::fromLatin1(c.name) + ".txt");
        if (c.bands == 0) {
            EXPECT_TRUE(out.contains("nothing")) << out.toStdString();
            continue;
        }
        // The harness counts the alpha band as well, so three colour bands are reported as "bands
        // 4".
        ASSERT_TRUE(out.contains(QStringLiteral("bands %1").arg(c.bands + 1).toUtf8())) << out.toStdString();
        const QByteArray pasted = Bytes(QString::fromLatin1(c.name) + ".raw");
        const QByteArray reference =
            RunShell(convert + " " + File(c.name) + " -depth 8 " + (c.bands == 3 ? "rgb:-" : "gray:-"));
        // The reference has no alpha. For 37 x 23 = 851 pixels and three bands it holds 2553
        // bytes, while the pasted file must hold 851 * 4 = 3404.
        ASSERT_EQ(pasted.size(), reference.size() / c.bands * (c.bands + 1));
        int differences = 0;
        for (qsizetype i = 0; i < reference.size() / c.bands; ++i) {
            for (int b = 0; b < c.bands; ++b) {
                const int mine = static_cast<uint8_t>(pasted[i * (c.bands + 1) + b]);
                const int theirs = static_cast<uint8_t>(reference[i * c.bands + b]);
                // Inexact cases may differ by one grey level per sample; exact ones count every
                // unequal byte.
                differences += c.exact ? mine != theirs : std::abs(mine - theirs) > 1;
            }
            // The last sample of each interleaved pixel is alpha, and a pasted picture must be
            // fully opaque.
            EXPECT_EQ(static_cast<uint8_t>(pasted[i * (c.bands + 1) + c.bands]), 255);
        }
        EXPECT_EQ(differences, 0);
    }
}

TEST_F(ClipboardPeer, TheImageCopyIsReadByXclipAsTheCroppedPicture)
{
    const QString convert = QString::fromLatin1(kConvert);
    // Both the harness input and the reference come from this one file, so a difference found
    // later can only arise in the copy or in its transfer.
    RunShell(convert + " -size 120x90 -seed 2 plasma: " + File("a.tga"));
    RunShell(convert + " " + File("a.tga") + " -depth 8 rgb:" + File("a.rgb"));
    // The crop uses the same numbers as the copyimage call below: 50 x 40 pixels at (7, 9).
    // `+repage` drops the crop's canvas offset, leaving a plain 50 x 40 picture to compare.
    RunShell(convert + " " + File("a.tga") + " -crop 50x40+7+9 +repage " + File("ref.bmp"));
    // The harness must run in the background, since the clipboard's data is served by its event
    // loop while xclip reads. The loop polls up to 50 times, 0.1 s apart, for "ready"; `wait` then
    // lets the harness finish before the display closes.
    const QByteArray out = OnDisplay(QStringLiteral("%1 copyimage a.rgb 120 90 7 9 50 40 4 > harness.txt &\n"
                                                    "for i in $(seq 1 50); do grep -q ready harness.txt && break; sleep 0.1; done\n"
                                                    "xclip -o -selection clipboard -t image/bmp > out.bmp\n"
                                                    "xclip -o -selection clipboard -t TARGETS\nwait\n")
                                         .arg(Harness()));
    EXPECT_TRUE(out.contains("image/bmp")) << out.toStdString();
    // The AE metric is the number of differing pixels. The tool prints it to stderr, hence the
    // redirection, and `null:` discards the difference picture.
    const QByteArray compared =
        RunShell(QStringLiteral("compare -metric AE %1 %2 null: 2>&1").arg(File("out.bmp"), File("ref.bmp")));
    EXPECT_EQ(compared.trimmed(), "0") << compared.toStdString();
}

TEST_F(ClipboardPeer, ASecondProgramDoesNotTakeTheFirstOnesEntry)
{
    // Then, on the same display, text that another program placed survives the program's start
    // and exit.
    const QByteArray out = OnDisplay(QStringLiteral("%1 copy 3 > a.txt &\n"
                                                    "for i in $(seq 1 50); do grep -q ready a.txt && break; sleep 0.1; done\n"
                                                    "xclip -o -selection clipboard -t TARGETS\n"
                                                    "%1 foreign\nwait\ncat a.txt\n"
                                                    "printf 'kept text' | xclip -selection clipboard -i\nsleep 0.3\n"
                                                    "%1 startexit\nxclip -o -selection clipboard\n")
                                         .arg(Harness()));
    // While the first program serves, its own type is listed on the display, so the second one
    // does see an entry there and has to turn it down.
    EXPECT_TRUE(out.contains("application/x-ov-clipboard-format")) << out.toStdString();
    EXPECT_TRUE(out.contains("format -1 object 0 layers 0")) << out.toStdString();
    // After serving, the first program pastes its own entry into a new document. One layer proves
    // that the second program's start, paste and exit did not disturb it.
    EXPECT_TRUE(out.contains("own 1")) << out.toStdString();
    EXPECT_FALSE(out.contains("AddressSanitizer")) << out.toStdString();
    const QByteArray& text = out;
    EXPECT_TRUE(text.contains("kept text")) << text.toStdString();
}

TEST_F(ClipboardPeer, DamagedBitmapsAreRefusedOrPasted)
{
    if (!Have("zzuf"))
        OV_PEER_MISSING() << "zzuf missing";
    const QString convert = QString::fromLatin1(kConvert);
    RunShell(convert + " -size 37x23 -seed 5 plasma:fractal BMP3:" + File("p24.bmp"));
    const int count = qEnvironmentVariableIsSet("OV_CLIPBOARD_FUZZ") ? qEnvironmentVariableIntValue("OV_CLIPBOARD_FUZZ")
                                                                     : 100;
    // The seeds 0 to count - 1 give one damaged file each, and a failing file can be made again
    // from the number in its name.
    RunShell(QStringLiteral("cd %1 && mkdir -p z && for s in $(seq 0 %2); do zzuf -r 0.01 -s $s cat p24.bmp > z/$s.bmp; "
                            "done")
                 .arg(dir.path())
                 .arg(count - 1));
    ClipApp app;
    app.RegisterCopyCommand();
    KeptDoc* document = app.NewDocument();
    int pasted = 0;
    for (int s = 0; s < count; ++s) {
        QFile f(File(QStringLiteral("z/%1.bmp").arg(s)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        auto* data = new QMimeData;
        data->setData("image/bmp", f.readAll());
        QGuiApplication::clipboard()->setMimeData(data);
        // Paste gives 0 for a refused bitmap and 1 for an accepted one, so the sum counts the
        // accepted files. Either answer is fine for a single file; the loop mainly shows that none
        // of them brings the process down.
        pasted += app.Clipboard().Paste(0);
        // Emptying the document now and then keeps a run of 1000 files from piling up layers.
        if (document->GetLayers()->GetNumberLayers() > 20)
            document->GetLayers()->RemoveAll(0);
    }
    // Without this the test would also pass if every bitmap were refused. It fails as well when
    // the variable holds no number, because the count is then 0.
    EXPECT_GT(pasted, 0);
    QGuiApplication::clipboard()->clear();
}
