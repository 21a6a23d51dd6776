// The style manager's files and set list beside their anchors, in one run, ratios at the end:
// - Load of a 10,000-style ".fls" (two dashed items a style) through the format registry and
//   fmt_styleset, beside QFile::readAll of the same file, and beside readAll followed by a plain
//   reader that checks the same bytes and copies every style into plain structs (time per style);
// - SaveLines of that set, beside QSaveFile writing the same bytes;
// - FindStyleSet over 1,000 listed sets, beside std::map<std::string, COV_StyleSet*>::find on
//   the same names.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ServicesApp.h"
#include "styles/StyleManager.h"
#include "styles/StyleObject.h"
#include "styles/StyleSet.h"
#include "support/RateReporter.h"

namespace {

// Compares loading, saving and finding style sets with plain Qt and standard-library calls on the
// same data. BigSet builds the large set once and writes big.fls; the load benchmarks and
// QtSaveFile start from that file, and PlainParse walks its records without the kernel's classes.
// Objects shared between benchmarks are built on first use, so any one of them can be run alone.
// main deletes the folder at the end, so nothing may use its files after that.
constexpr int kStyles = 10000;
constexpr int kSets = 1000;

struct BenchStyleApp : ServicesApp {
    BenchStyleApp() { LoadFormats(std::string(OV_PLUGIN_LIB_DIR) + "/fmt_styleset.so"); }
};

BenchStyleApp& App()
{
    static BenchStyleApp* app = new BenchStyleApp;
    return *app;
}

const std::string& Folder()
{
    static const std::string folder = [] {
        const std::string f = std::filesystem::temp_directory_path().string() + "/ov_stylemanager_bench";
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

std::string SetPath()
{
    return Folder() + "/big.fls";
}

// The set of 10,000 line styles, written once to SetPath.
CStyleSet& BigSet()
{
    static CStyleSet* set = [] {
        auto* s = new CStyleSet("big");
        for (int i = 0; i < kStyles; ++i) {
            COV_StyleLine* line = s->CreateStyle(OV_STYLE_LINE)->GetStyleLine();
            line->AddNormal(0x102030u + static_cast<uint32_t>(i), 1.0 + i % 7, 0, 0, 0, 0.0);
            line->AddNormal(0, 3.0, 0, 0, 0, 1.5);
        }
        // Saving inside the initialiser puts the write before the moment any caller gets the set.
        s->SaveLines(&App(), SetPath().c_str());
        return s;
    }();
    return *set;
}

void OursLoad(benchmark::State& state)
{
    // Called for its side effect: the file must exist before the first Load, even when a filter
    // runs this benchmark alone.
    BigSet();
    for (auto _ : state) {
        CStyleSet* set = new CStyleSet();
        set->Load(&App(), SetPath().c_str());
        benchmark::DoNotOptimize(set->GetLineCount());
        // The set's own end is not part of reading.
        state.PauseTiming();
        set->Delete();
        state.ResumeTiming();
    }
    // Counting styles turns the result into time per style: 5 ms an iteration is 500 ns a style.
    state.SetItemsProcessed(state.iterations() * kStyles);
}

void QtReadAll(benchmark::State& state)
{
    BigSet();
    for (auto _ : state) {
        QFile file(QString::fromStdString(SetPath()));
        file.open(QIODevice::ReadOnly);
        QByteArray bytes = file.readAll();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kStyles);
}

// What a plain reader makes of a line-style file of normal items: the same fields as the
// kernel's styles keep, in structs of standard containers.
struct PlainMarker {
    // The file holds these fields packed, 36 bytes a marker, while the struct may have padding, so
    // they are read one by one and not copied as a block.
    uint8_t guid[16];
    uint32_t colour;
    double size, angle;
};
struct PlainItem {
    uint32_t colour;
    double width;
    uint32_t flags;
    int32_t cap, join;
    float scale;
    int32_t count;
    float values[20];
    double offset;
    PlainMarker start, end;
};
struct PlainStyle {
    uint8_t guid[16];
    std::string name;
    uint32_t colour;
    int32_t width;
    double groundWidth;
    int32_t mode;
    std::vector<PlainItem> items;
};

// A bounded little-endian cursor; every read past the end fails the reader.
struct PlainCursor {
    // p and left move together, so p + left stays the end of the range. ok is never set back to
    // true, so a caller can read several fields and test it once afterwards.
    const uint8_t* p;
    size_t left;
    bool ok = true;
    template <class T>
    T Get()
    {
        T v{};
        // A failed read returns zero and does not move, so a smaller read after it may still
        // succeed; ok stays false regardless.
        if (left < sizeof(T)) {
            ok = false;
            return v;
        }
        // memcpy because a field can lie at any alignment; the bytes keep their file order, which
        // suits a little-endian machine.
        std::memcpy(&v, p, sizeof(T));
        p += sizeof(T);
        left -= sizeof(T);
        return v;
    }
    void Bytes(void* out, size_t n)
    {
        if (left < n) {
            ok = false;
            return;
        }
        std::memcpy(out, p, n);
        p += n;
        left -= n;
    }
};

bool PlainMarkerRead(PlainCursor& in, PlainMarker& m)
{
    in.Bytes(m.guid, 16);
    m.colour = in.Get<uint32_t>();
    m.size = in.Get<double>();
    m.angle = in.Get<double>();
    return in.ok && std::isfinite(m.size) && std::isfinite(m.angle);
}

// The header, the record walk and each style with its items, with the checks the kernel makes
// (finite numbers, counts in range); false on the first thing that is wrong.
bool PlainParse(const uint8_t* data, size_t size, std::vector<PlainStyle>& out)
{
    PlainCursor file{data, size};
    char magic[4];
    file.Bytes(magic, 4);
    const uint32_t version = file.Get<uint32_t>(), kind = file.Get<uint32_t>(), count = file.Get<uint32_t>();
    // ok comes first because magic is unset after a failed read. A record takes at least its
    // 4-byte length, so 40 bytes left allow no more than 10 records; this keeps reserve from
    // acting on a count the file cannot hold.
    if (!file.ok || std::memcmp(magic, "OVSS", 4) != 0 || version != 1 || kind != 1 || count > file.left / 4)
        return false;
    // clear keeps the capacity, so when QtReadAllParse passes the same vector again reserve has
    // nothing to allocate.
    out.clear();
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = file.Get<uint32_t>();
        if (!file.ok || length > file.left)
            return false;
        // The record gets a cursor of its own, so a bad field cannot read into the next record,
        // while file moves past it at once by the stated length.
        PlainCursor in{file.p, length};
        file.p += length;
        file.left -= length;
        PlainStyle& s = out.emplace_back();
        in.Bytes(s.guid, 16);
        char name[64];
        in.Bytes(name, 64);
        name[63] = 0;
        s.name = name;
        s.colour = in.Get<uint32_t>();
        s.width = in.Get<int32_t>();
        s.groundWidth = in.Get<double>();
        s.mode = in.Get<int32_t>();
        const int32_t items = in.Get<int32_t>();
        // A bound on resize, looser than the 197 bytes an item takes below: 400 bytes left let 20
        // items through, and the loop then fails when the bytes run out.
        if (!in.ok || items < 0 || static_cast<size_t>(items) > in.left / 20)
            return false;
        s.items.resize(static_cast<size_t>(items));
        for (PlainItem& item : s.items) {
            if (in.Get<int32_t>() != 2)
                return false;
            item.colour = in.Get<uint32_t>();
            item.width = in.Get<double>();
            item.flags = in.Get<uint32_t>();
            item.cap = in.Get<int32_t>();
            item.join = in.Get<int32_t>();
            item.scale = in.Get<float>();
            item.count = in.Get<int32_t>();
            in.Bytes(item.values, sizeof(item.values));
            item.offset = in.Get<double>();
            if (!in.ok || !std::isfinite(item.width) || !std::isfinite(item.scale) || item.count < 0 ||
                item.count > 10 || !std::isfinite(item.offset))
                return false;
            for (float v : item.values)
                if (!std::isfinite(v))
                    return false;
            if (!PlainMarkerRead(in, item.start) || !PlainMarkerRead(in, item.end))
                return false;
            // One trailing byte per item is read and dropped so the next item starts in the right
            // place; if the last one is missing, the in.ok test after the loop catches it.
            in.Get<uint8_t>();
        }
        // The record must be used up exactly: leftover bytes mean its length and its contents
        // disagree.
        if (!in.ok || in.left != 0)
            return false;
    }
    return file.left == 0;
}

void QtReadAllParse(benchmark::State& state)
{
    BigSet();
    std::vector<PlainStyle> styles;
    for (auto _ : state) {
        QFile file(QString::fromStdString(SetPath()));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        // A wrong style count also stops the run, so a shortened file is not timed as a success.
        // After SkipWithError the loop has to be left by hand, hence the break.
        if (!PlainParse(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()),
                        styles) ||
            styles.size() != static_cast<size_t>(kStyles)) {
            state.SkipWithError("the plain reader refused the file");
            break;
        }
        benchmark::DoNotOptimize(styles.data());
        // The styles' end is not part of reading, as for ours.
        state.PauseTiming();
        styles.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStyles);
}

void OursSave(benchmark::State& state)
{
    CStyleSet& set = BigSet();
    // A file of its own, so big.fls stays as the load benchmarks expect it.
    const std::string path = Folder() + "/saved.fls";
    for (auto _ : state)
        benchmark::DoNotOptimize(set.SaveLines(&App(), path.c_str()));
    state.SetItemsProcessed(state.iterations() * kStyles);
}

void QtSaveFile(benchmark::State& state)
{
    BigSet();
    QFile in(QString::fromStdString(SetPath()));
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    const QString path = QString::fromStdString(Folder() + "/qsaved.fls");
    for (auto _ : state) {
        // QSaveFile writes to a temporary file and replaces the target in commit, so an iteration
        // needs a new object and its time includes that replacement.
        QSaveFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        benchmark::DoNotOptimize(out.commit());
    }
    state.SetItemsProcessed(state.iterations() * kStyles);
}

std::vector<std::string>& SetNames()
{
    static std::vector<std::string> names = [] {
        std::vector<std::string> n;
        // 7919 and 100003 share no factor, so the 1000 numbers differ, and they come in scattered
        // order: i = 13 gives 102947 % 100003 = 2944. A repeated name would leave the map in
        // MapFind with fewer entries than there are names.
        for (int i = 0; i < kSets; ++i)
            n.push_back("Набор " + std::to_string((i * 7919) % 100003));
        return n;
    }();
    return names;
}

CManagerVectorStyle& Listed()
{
    static CManagerVectorStyle* manager = [] {
        auto* m = new CManagerVectorStyle();
        for (const std::string& name : SetNames())
            m->GetOrCreateStyleSet(name.c_str());
        return m;
    }();
    return *manager;
}

void OursFind(benchmark::State& state)
{
    CManagerVectorStyle& m = Listed();
    const std::vector<std::string>& names = SetNames();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.FindStyleSet(names[i].c_str()));
        i = (i + 1) % names.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void MapFind(benchmark::State& state)
{
    CManagerVectorStyle& m = Listed();
    std::map<std::string, COV_StyleSet*> map;
    // The map is filled from the manager's own list, before the timed loop, so both searches cover
    // the same sets.
    for (int i = 0; i < m.GetStyleSetCount(); ++i)
        map[m.GetStyleSet(i)->GetName()] = m.GetStyleSet(i);
    const std::vector<std::string>& names = SetNames();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(names[i]));
        i = (i + 1) % names.size();
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("ours/Load", OursLoad)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/ReadAll", QtReadAll)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/ReadAllParse", QtReadAllParse)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/SaveLines", OursSave)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/QSaveFile", QtSaveFile)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/FindStyleSet", OursFind);
    benchmark::RegisterBenchmark("std/MapFind", MapFind);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These strings must equal the registered names. ours/Load is registered once but compared
    // with two anchors.
    const std::pair<const char*, const char*> pairs[] = {
        {"ours/Load", "qt/ReadAll"}, {"ours/Load", "qt/ReadAllParse"}, {"ours/SaveLines", "qt/QSaveFile"},
        {"ours/FindStyleSet", "std/MapFind"}};
    for (const auto& [ours, anchor] : pairs)
        reporter.Pair(ours, anchor);
    std::printf("\nTime per item, ours / anchor (below 1 is faster):\n");
    // The test skips pairs a filter left out and avoids dividing by zero. Rates are turned into
    // times, so the ratio is inverted: 2 million items/s for ours and 4 million for the anchor
    // print 500 ns, 250 ns and 2.00.
    for (const auto& [ours, anchor] : pairs)
        if (reporter.Rate(ours) > 0 && reporter.Rate(anchor) > 0)
            std::printf("  %-20s %10.1f ns  %-14s %10.1f ns  ratio %8.2f\n", ours, 1e9 / reporter.Rate(ours), anchor,
                        1e9 / reporter.Rate(anchor), reporter.Rate(anchor) / reporter.Rate(ours));
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, so leftover files do not
    // change the exit code.
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}
