// Text styles beside QPainter and QFontDatabase, in one run, with the ratios printed at the end:
// DrawText of 10,000 labels (10 pt, 12 characters, angle 30, a shadow) beside QPainter::drawText
// of the text and its shadow with one cached QFont at the same places; GetTextBounds of 100,000
// strings beside QFontMetricsF::boundingRect of the same strings; SetFaceName with its validation
// beside QFontDatabase::hasFamily.

#include <benchmark/benchmark.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <random>
#include <string>
#include <vector>

#include "StyleBenchRatios.h"
#include "display/MemoryDC.h"
#include "styles/StyleText.h"

namespace {

// Times text drawing, text measuring and the setting of a face name against the matching Qt calls.
// Labels and Strings supply seeded random words, built once and shared by both sides of a pair.
// LabelStyle supplies the one text style, from which the Qt side also derives its font, so both
// work with the same face. The benchmarks run after main has made the QGuiApplication, which Qt's
// fonts depend on.
constexpr int kSide = 1024;
constexpr int kLabels = 10000;
constexpr int kStrings = 100000;

// The length is fixed, and callers pass 12 as a literal instead of text.size(), so another length
// has to be changed there too.
struct Label {
    int x, y;
    std::string text;   // 12 characters, Windows-1251
};

// x, y and then the letters come from one generator, so a change in their order changes all the
// labels. Places lie between 40 and 984. The letters are plain a to z, whose codes are the same in
// Windows-1251 and Latin-1, which is why the Qt side can use fromLatin1.
std::vector<Label> MakeLabels(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> place(40, kSide - 40), letter('a', 'z');
    std::vector<Label> labels(static_cast<size_t>(count));
    for (Label& l : labels) {
        l.x = place(random);
        l.y = place(random);
        for (int i = 0; i < 12; ++i)
            l.text.push_back(static_cast<char>(letter(random)));
    }
    return labels;
}

const std::vector<Label>& Labels()
{
    static const std::vector<Label> labels = MakeLabels(kLabels, 50);
    return labels;
}

const std::vector<Label>& Strings()
{
    static const std::vector<Label> strings = MakeLabels(kStrings, 51);
    return strings;
}

struct Surface {
    Surface()
    {
        dc = Ckor_MemoryDC::CreateMemoryDC(nullptr);
        dc->CreateObjectMemDC(nullptr, kSide, kSide, 32);
    }
    ~Surface() { Ckor_MemoryDC::DeleteObject(dc); }
    Ckor_MemoryDC* dc;
};

// The style is shared, and its settings are applied again on each call, so a caller gets the same
// style whatever was done to it before. The caller must not release it.
CStyleText* LabelStyle()
{
    static CStyleText style(nullptr);
    style.SetAll(0x000000, 10, "DejaVu Sans", 30.0, 0, 0, 0, 1, 1);
    style.GetProperties()->SetShadow(0x808080, 1.0, 1.0);
    return &style;
}

void OursDrawText(benchmark::State& state)
{
    Surface s;
    CStyleText* style = LabelStyle();
    for (auto _ : state)
        for (const Label& l : Labels())
            style->DrawText(s.dc, l.x, l.y, l.text.data(), 12);
    state.SetItemsProcessed(state.iterations() * kLabels);
}

void QtDrawText(benchmark::State& state)
{
    Surface s;
    CStyleText* style = LabelStyle();
    // Made once from the same style, so the loop reuses one font. The -13 has to match the one in
    // QtBoundingRect for both to measure the same text size.
    const QFont font = ov::FontFromLogFont(style->MakeLogFont(-13));
    const QFontMetricsF metrics(font);
    // Converted before the loop, so the timing holds no decoding of the labels.
    std::vector<QString> texts;
    for (const Label& l : Labels())
        texts.push_back(QString::fromLatin1(l.text.data(), 12));
    QPainter* g = s.dc->GetGraphics();
    g->setFont(font);
    const QPen text(QColor(0, 0, 0, 254)), shadow(QColor(128, 128, 128, 254));
    for (auto _ : state)
        for (size_t i = 0; i < texts.size(); ++i) {
            const Label& l = Labels()[i];
            const double w = metrics.horizontalAdvance(texts[i]), h = metrics.lineSpacing();
            // drawText wants the left end of the baseline, so this point centres the text box on
            // the origin. With w = 80, h = 16 and an ascent of 12 it is (-40, 4).
            const QPointF at(-w / 2, -h / 2 + metrics.ascent());
            // setWorldTransform replaces the whole transform, so the surface's own flip has to be
            // part of each product.
            g->setWorldTransform(QTransform::fromTranslate(l.x, l.y) * QTransform().rotate(-30) *
                                 s.dc->GetGraphics()->FlipTransform());
            // Shadow first, so the text covers it. The offset of (1, 1) is added before the
            // transform and therefore turns with the label.
            g->setPen(shadow);
            g->drawText(at + QPointF(1, 1), texts[i]);
            g->setPen(text);
            g->drawText(at, texts[i]);
        }
    // Puts the painter back to the flip alone, without the last label's rotation.
    g->setWorldTransform(s.dc->GetGraphics()->FlipTransform());
    state.SetItemsProcessed(state.iterations() * kLabels);
}

void OursTextBounds(benchmark::State& state)
{
    Surface s;
    CStyleText* style = LabelStyle();
    ov::RECT r;
    for (auto _ : state)
        for (const Label& l : Strings())
            benchmark::DoNotOptimize(style->GetTextBounds(&r, s.dc, l.x, l.y, l.text.data(), 12, 10.0, 0.0));
    state.SetItemsProcessed(state.iterations() * kStrings);
}

void QtBoundingRect(benchmark::State& state)
{
    const QFont font = ov::FontFromLogFont(LabelStyle()->MakeLogFont(-13));
    const QFontMetricsF metrics(font);
    for (auto _ : state)
        for (const Label& l : Strings())
            benchmark::DoNotOptimize(metrics.boundingRect(QString::fromLatin1(l.text.data(), 12)));
    state.SetItemsProcessed(state.iterations() * kStrings);
}

// NoSuchFace makes one lookup in four ask for a name that is meant to be missing. Neighbouring
// names differ, also from the last back to the first, so no call repeats the face set just before.
const char* const kFaces[] = {"DejaVu Sans", "Liberation Serif", "NoSuchFace", "DejaVu Sans Mono"};

void OursSetFaceName(benchmark::State& state)
{
    // A style of its own, so the changing faces do not touch the one LabelStyle shares.
    CStyleText style(nullptr);
    for (auto _ : state)
        for (const char* face : kFaces)
            style.SetFaceName(face);
    // The 4 is the number of entries in kFaces and must grow with it.
    state.SetItemsProcessed(state.iterations() * 4);
}

void QtHasFamily(benchmark::State& state)
{
    for (auto _ : state)
        for (const char* face : kFaces)
            benchmark::DoNotOptimize(QFontDatabase::hasFamily(QString::fromUtf8(face)));
    state.SetItemsProcessed(state.iterations() * 4);
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::RegisterBenchmark("ours/DrawText", OursDrawText)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/DrawTextCachedFont", QtDrawText)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/GetTextBounds", OursTextBounds)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/BoundingRect", QtBoundingRect)->Unit(benchmark::kMillisecond);
    // This pair is timed in microseconds on both sides; mixing units within a pair would distort
    // its ratio.
    benchmark::RegisterBenchmark("ours/SetFaceName", OursSetFaceName)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("qt/HasFamily", QtHasFamily)->Unit(benchmark::kMicrosecond);
    ov::bench::RunWithSpeedRatios(&argc, argv, 3,
                                  {
                                      {"ours/DrawText", "qt/DrawTextCachedFont"},
                                      {"ours/GetTextBounds", "qt/BoundingRect"},
                                      {"ours/SetFaceName", "qt/HasFamily"},
                                  });
    return 0;
}
