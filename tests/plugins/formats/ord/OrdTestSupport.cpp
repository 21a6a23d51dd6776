/*
 * Carries out the round trip the tests make: a description becomes a raster layer of a document,
 * is filled with a computed pattern, is saved through the loaded plug-in and is read back into
 * plain byte buffers for comparison. Saving, opening and reading all go through one process-wide
 * table of function pointers, so the library has to be loaded before any of them is used. A second
 * route does without the saver: raw items are appended to a byte array, linked by patching
 * offsets, and written out as a file. The Qt application and the allocation watcher are
 * process-wide state as well.
 */
#include "OrdTestSupport.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "context/Layer.h"
#include "geo/GeoInfo.h"
#include "raster/PixelTypes.h"

#if defined(__has_include)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#endif
#endif

// Only a sanitizer's allocator tells of every allocation.
#if defined(__SANITIZE_ADDRESS__)
#define ORD_SEES_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature, GCC through the macro tested first. The
// call has its own nested #if because a preprocessor that lacks __has_feature could not parse it
// within the same condition.
#define ORD_SEES_ALLOCATIONS 1
#endif
#endif

OrdModule& OrdModule::Get()
{
    // Filled on the first call and kept until the process ends; the library is not unloaded here,
    // so the pointers stay good for later tests.
    static OrdModule module = [] {
        OrdModule m;
        // RTLD_NOW resolves undefined functions at once, so an unresolvable one gives a null
        // handle here and not a stop in the middle of a test. On failure every entry stays null,
        // which makes a non-null handle a precondition of saving and opening.
        m.handle = dlopen(OV_PLUGIN_LIB_DIR "/fmt_ord.so", RTLD_NOW | RTLD_LOCAL);
        if (!m.handle)
            return m;
        m.identify = reinterpret_cast<decltype(m.identify)>(dlsym(m.handle, "OV_Identify"));
        m.isValid = reinterpret_cast<decltype(m.isValid)>(dlsym(m.handle, "OV_IsValid"));
        m.open = reinterpret_cast<decltype(m.open)>(dlsym(m.handle, "OV_Open"));
        m.prepare = reinterpret_cast<decltype(m.prepare)>(dlsym(m.handle, "OV_Prepare"));
        m.read = reinterpret_cast<decltype(m.read)>(dlsym(m.handle, "OV_Read"));
        m.close = reinterpret_cast<decltype(m.close)>(dlsym(m.handle, "OV_Close"));
        m.canSave = reinterpret_cast<decltype(m.canSave)>(dlsym(m.handle, "OV_CanSave"));
        m.save = reinterpret_cast<decltype(m.save)>(dlsym(m.handle, "OV_Save"));
        return m;
    }();
    return module;
}

OrdApp::OrdApp()
{
    settings.Add("Изображение\\Общие", "Размер блока изображения", OV_ATTR_INT, 0, 0)->SetInt(1, 0);
}

OrdDocument::OrdDocument(OrdApp& a)
    : Ckor_Document(&a)
    , app(a)
    , layers(&a)
{
}

OrdDocument::~OrdDocument()
{
    // This body runs before the members are destroyed, so the layers go while the document around
    // them is still whole.
    layers.RemoveAll(0);
}

Ckor_Raster* OrdDocument::AddRaster(COV_ImageInfo* description)
{
    const int index = layers.AddLayer(description, 0);
    // A negative index means that no layer was added, and the caller gets null.
    Ckor_Layer* layer = index >= 0 ? layers.GetLayer(index) : nullptr;
    return layer ? Ckor_Layer::GetRaster(layer) : nullptr;
}

int OrdDocument::Save(const std::string& path, int* error)
{
    COV_FileInfo file(&app);
    layers.SetLayersFileInfo(&file);
    const int result = OrdModule::Get().save(app.GetKor(), &file, this, path.c_str(), 0);
    // The code sits in the local file info, so it must be copied out before that object ends.
    if (error)
        *error = file.error;
    return result;
}

std::unique_ptr<COV_ImageInfo> Describe(Ckor_MainApp* app, int64_t width, int64_t height, int bands, uint32_t type,
                                        int mode)
{
    auto d = std::make_unique<COV_ImageInfo>(app);
    d->Init(static_cast<unsigned long>(bands), static_cast<int>(type), mode, 0);
    d->SetImageSize(width, height);
    d->SetBlockSize(128, 128);
    CGeoInfo* geo = d->InitGeoInfo();
    geo->pixelWidth = 10;
    geo->pixelHeight = 10;
    geo->upperLeftX = 500005;
    geo->upperLeftY = 6000795;
    // Called after the origin and pixel size are set, since it is handed only the size in pixels.
    geo->CheckLowerRight(width, height);
    return d;
}

double PatternValue(int band, int64_t x, int64_t y)
{
    // The remainder is at most 250, so it fits 8-bit pixels unchanged. Band 2 at (50, 10) gives
    // 100 + 150 + 70 = 320, stored as 69.
    return static_cast<double>((band * 50 + x * 3 + y * 7) % 251);
}

void FillPattern(Ckor_Raster* raster)
{
    auto* r = static_cast<CRasterChif*>(raster);
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    for (int b = 0; b < r->GetBandCount(); ++b) {
        const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(b), 0);
        const int ps = raster->GetPixelSize(b);
        const auto type = static_cast<uint32_t>(raster->GetPixelType(b));
        for (int64_t row = 0; row < n.y; ++row)
            for (int64_t col = 0; col < n.x; ++col) {
                // Blocks at the right and lower edges are filled whole, so the pattern runs on
                // past the image's own width and height. A null block is passed over by the loop
                // condition below.
                char* p = raster->Get_lpBlock(static_cast<uint32_t>(b), 0, col, row);
                for (int64_t y = 0; p && y < bh; ++y)
                    for (int64_t x = 0; x < bw; ++x)
                        ov::DoubleToPixel(PatternValue(b, col * bw + x, row * bh + y), p + (y * bw + x) * ps, type);
                raster->ReleaseLPBlock(static_cast<uint32_t>(b), 0, col, row);
            }
    }
    // Has to follow the loops: the pyramid is derived from the level 0 pixels written there.
    raster->UpdateImage(-1, false);
}

OpenedOrd::OpenedOrd(OrdApp& app, const std::string& path)
    : m_file(&app)
    , m_layer(&app)
{
    m_opened = OrdModule::Get().open(app.GetKor(), &m_file, path.c_str()) != 0;
}

OpenedOrd::~OpenedOrd()
{
    // Only a file that OV_Open accepted is closed, and that happens while m_file still exists.
    if (m_opened)
        OrdModule::Get().close(&m_file);
}

int OpenedOrd::Prepare(int object, Ckor_Document* document, Ckor_LayerObject* layer)
{
    return OrdModule::Get().prepare(&m_file, object, document, layer);
}

int OpenedOrd::Read(int object, int level, int64_t column, int64_t row, uint32_t bw, uint32_t bh,
                    std::vector<std::vector<uint8_t>>* buffers)
{
    COV_ImageInfo* info = Image(object);
    const int n = info ? info->GetBandCount() : 0;
    // Sized once before the loop, so the inner buffers do not move after their addresses are
    // taken. An object that is not an image gives no bands and an empty list.
    buffers->assign(static_cast<size_t>(n), {});
    std::vector<void*> pointers;
    std::vector<int32_t> indices;
    for (int b = 0; b < n; ++b) {
        (*buffers)[static_cast<size_t>(b)].assign(static_cast<size_t>(bw) * bh * info->GetPixelSize(b), 0xA5);
        // The 0xA5 filling lets a test tell bytes the plug-in left untouched from zeros it wrote.
        pointers.push_back((*buffers)[static_cast<size_t>(b)].data());
        indices.push_back(b);
    }
    // The list only points into the local vectors, which therefore have to live until the call
    // returns.
    RE_BAND_LIST list{n, indices.data(), pointers.data()};
    RE_READ_REQUEST request{};
    request.level = level;
    request.column = column;
    request.row = row;
    request.blockWidth = bw;
    request.blockHeight = bh;
    request.bandList = &list;
    return OrdModule::Get().read(&m_file, object, nullptr, static_cast<Ckor_LayerObject*>(&m_layer), &request);
}

Dump OpenedOrd::DumpLevel(int object, int level, uint32_t bw, uint32_t bh)
{
    Dump d;
    COV_ImageInfo* info = Image(object);
    if (!info || info->GetBandCount() == 0)
        return d;
    // The shift rounds down: 300 pixels at level 2 are 75. Band 0's size is used for all the
    // bands.
    d.width = info->GetWidth(0) >> level;
    d.height = info->GetHeight(0) >> level;
    // A damaged size too large to hold: the first block only.
    if (d.width > (1 << 14) || d.height > (1 << 14)) {
        std::vector<std::vector<uint8_t>> buffers;
        d.failedReads = Read(object, level, 0, 0, bw, bh, &buffers) ? 0 : 1;
        // The zero size tells the caller that no pixels were kept; only failedReads carries a
        // result in this case.
        d.width = d.height = 0;
        d.bands.assign(static_cast<size_t>(info->GetBandCount()), {});
        return d;
    }
    const int n = info->GetBandCount();
    for (int b = 0; b < n; ++b)
        d.bands.emplace_back(static_cast<size_t>(d.width * d.height * info->GetPixelSize(b)), 0);
    // Rounded up so that a partial last block is read too: 300 pixels in blocks of 128 take (300 +
    // 127) / 128 = 3 requests.
    const int64_t across = (d.width + bw - 1) / bw;
    const int64_t down = (d.height + bh - 1) / bh;
    std::vector<std::vector<uint8_t>> buffers;
    for (int64_t by = 0; by < down; ++by)
        for (int64_t bx = 0; bx < across; ++bx) {
            // A failed read is counted but its buffers are still copied, so pixels the plug-in did
            // not write show up as 0xA5 in the dump.
            if (!Read(object, level, bx, by, bw, bh, &buffers))
                ++d.failedReads;
            for (int b = 0; b < n; ++b) {
                const int64_t ps = info->GetPixelSize(b);
                for (int64_t y = 0; y < bh && by * bh + y < d.height; ++y) {
                    // The last block is cut to the image: at width 300 the third block starts at
                    // 256 and gives 44 columns.
                    const int64_t cols = std::min<int64_t>(bw, d.width - bx * bw);
                    // The two strides differ: the dump's rows are d.width pixels long, the
                    // buffer's rows are always bw, even at the right edge.
                    std::memcpy(d.bands[static_cast<size_t>(b)].data() + ((by * bh + y) * d.width + bx * bw) * ps,
                                buffers[static_cast<size_t>(b)].data() + y * bw * ps, static_cast<size_t>(cols * ps));
                }
            }
        }
    return d;
}

namespace {

// The GUI application is made before the first test and lives to the end of the process. Text
// items render with Qt's fonts, which take one, and with one a style's face is checked against
// the installed fonts (a face no font has becomes "Arial"), without one it is kept as given. Made
// by whichever suite needed fonts first, it would change the answers of every suite after it.
class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Qt allows one application object per process, so one that already exists is kept.
        if (QCoreApplication::instance())
            return;
        // QGuiApplication holds on to argc by reference and to argv, so both must outlive it;
        // hence the statics.
        static int argc = 1;
        static char name[] = "test_ord";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
};

// Registered during static initialisation, before the tests are run. GoogleTest takes ownership of
// the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const g_desktop =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

}  // namespace

std::string OrdTestDir()
{
    static const std::string dir = MakeProcessTestDir(OV_TEST_BINARY_DIR, "ord");
    return dir;
}

OrdBytes::OrdBytes()
{
    bytes.assign(276, 0);
    Set<uint32_t>(0, 0xABAB);
    std::memcpy(bytes.data() + 4, "ORVANTA_FILE", 12);
    Set<uint32_t>(36, 2);
    Set<uint32_t>(144, 64);
    // Offset 148 holds the position of the first item, which is the size of this header, so the
    // first Item call lands where it points.
    Set<uint64_t>(148, 276);
}

uint64_t OrdBytes::Item(const char* name, uint64_t next, uint64_t child, uint32_t kind, uint64_t data)
{
    const uint64_t at = Tell();
    // At most 31 characters are copied into the zeroed field, so a longer name is cut and the name
    // always ends in a zero byte.
    char field[32] = {};
    std::strncpy(field, name, 31);
    bytes.insert(bytes.end(), field, field + 32);
    Put<uint64_t>(next);
    Put<uint64_t>(child);
    Put<uint32_t>(kind);
    // The header is 32 + 8 + 8 + 4 + 8 + 4 = 64 bytes, so its data follows at `at + 64`. Within it
    // next is at 32, child at 40, kind at 48 and data at 52; callers patch links by these offsets.
    Put<uint64_t>(data ? data : at + 64);
    Put<uint32_t>(0);
    return at;
}

void HandRaster::Build()
{
    // Starting afresh allows Build to be called again after a field was changed; earlier patches
    // to the bytes are lost.
    file = OrdBytes();
    file.Set<uint32_t>(36, version);
    // Name 128, two 32-bit fields and a double make 144 bytes; the two doubles and the 32-bit
    // count written for other versions add 20. This must match what is put below, or the band's
    // child link misses the blocks item.
    const uint64_t bandSize = version == 1 ? 144 : 164;
    layer = file.Item("Layer 1", 0, 0, 100);
    // The child link points past the 64-byte header and the 32 bytes of layer data put next, to
    // where the band item will begin.
    file.Set<uint64_t>(layer + 40, layer + 96);
    file.Put<int64_t>(width);
    file.Put<int64_t>(height);
    file.Put<int32_t>(1);
    file.Put<int32_t>(1);
    file.Put<uint32_t>(blockWidth);
    file.Put<uint32_t>(blockHeight);
    band = file.Item("Image Band 1", 0, 0, 102);
    file.Set<uint64_t>(band + 40, band + 64 + bandSize);
    char name[128] = "Grey";
    file.bytes.insert(file.bytes.end(), name, name + 128);
    file.Put<uint32_t>(1);
    file.Put<uint32_t>(pixelType);
    file.Put<double>(0.0);
    if (version != 1) {
        file.Put<double>(0.0);
        file.Put<double>(255.0);
        file.Put<int32_t>(256);
    }
    blocks = file.Item("Image Blocks", 0, 0, 104);
    // Rounded up to whole blocks: 5 x 3 pixels in 4 x 4 blocks give 2 across and 1 down. A zero
    // block size, as a damaged case may set, counts as one block and avoids a division by zero.
    const uint64_t nx = blockWidth ? (static_cast<uint64_t>(width) + blockWidth - 1) / blockWidth : 1;
    const uint64_t ny = blockHeight ? (static_cast<uint64_t>(height) + blockHeight - 1) / blockHeight : 1;
    const uint32_t n = static_cast<uint32_t>(nx * ny);
    const uint32_t B = blockWidth * blockHeight;
    file.Put<uint32_t>(n);
    record0 = file.Tell();
    // Pixel data begins after all the 28-byte records. With 2 blocks of 16 bytes, the records
    // point to record0 + 56 and record0 + 72.
    uint64_t at = record0 + 28ull * n;
    for (uint32_t k = 0; k < n; ++k, at += B) {
        file.Put<uint32_t>(blockWidth);
        file.Put<uint32_t>(blockHeight);
        file.Put<uint32_t>(B);
        file.Put<uint32_t>(1);
        file.Put<uint32_t>(0);
        file.Put<uint64_t>(at);
    }
    // Pixels follow block by block in the order of the records. Blocks are written whole, beyond
    // the image's edge too, and values wrap at 256.
    for (uint64_t by = 0; by < ny; ++by)
        for (uint64_t bx = 0; bx < nx; ++bx)
            for (uint32_t y = 0; y < blockHeight; ++y)
                for (uint32_t x = 0; x < blockWidth; ++x)
                    file.Put<uint8_t>(static_cast<uint8_t>((bx * blockWidth + x) + 10 * (by * blockHeight + y)));
    viewBands = file.Item("View Bands", 0, 0, 105);
    // The view bands item is the band's next sibling, not its child; its offset is known only now,
    // so the link is patched in afterwards.
    file.Set<uint64_t>(band + 32, viewBands);
    file.Put<uint32_t>(5);
    for (int c = 0; c < 5; ++c) {
        file.Put<int32_t>(c == 0 ? 0 : -1);
        file.Put<int32_t>(c == 0 ? 1 : 0);
    }
    geoInfo = file.Item("GeoInfo", 0, 0, 1);
    file.Set<uint64_t>(viewBands + 32, geoInfo);
    file.Zeros(1268);
}

std::string HandRaster::Write(const std::string& name) const
{
    const std::string path = OrdTestDir() + "/" + name;
    // Takes the bytes as they stand, so a test damages them with Set between Build and this call.
    WriteBytes(path, file.bytes);
    return path;
}

std::vector<std::string> IconvFields(const std::string& path, const std::vector<std::pair<uint64_t, uint64_t>>& ranges)
{
    // One line per range: the fields hold no line breaks of their own.
    std::string command = "{";
    // With bs=1, skip and count are in bytes. The echo ends each range with a line break, so an
    // empty field still gives its own line and results keep the order of the ranges. The path is
    // in single quotes and must not contain one.
    for (const auto& [offset, length] : ranges)
        command += " dd if='" + path + "' bs=1 skip=" + std::to_string(offset) + " count=" + std::to_string(length) +
                   " status=none | tr -d '\\000'; echo;";
    command += " } | iconv -f CP1251 -t UTF-8";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    // The status is that of iconv, the last command of the pipe, so a failed conversion discards
    // all the fields.
    if (::pclose(pipe) != 0)
        return {};
    std::vector<std::string> fields;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        fields.push_back(text.substr(at, end - at));
    return fields;
}

namespace {

std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};

[[maybe_unused]] void NoteAllocation(const volatile void*, size_t size)
{
    if (!g_watching.load(std::memory_order_relaxed))
        return;
    // Raises the maximum without a lock, as allocations come from several threads. A failed
    // exchange reloads `seen`, so the loop ends once this size is stored or another thread has
    // stored one at least as large.
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

// Does nothing, but the hooks are installed as a pair.
[[maybe_unused]] void NoteFree(const volatile void*) {}

}  // namespace

LargestAllocation::LargestAllocation()
{
#ifdef ORD_SEES_ALLOCATIONS
    // The hooks stay for the process; they count only while an object is alive.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&NoteAllocation, &NoteFree) != 0;
    (void)installed;
#endif
    // Cleared before watching starts, so that no allocation already noted is wiped out.
    g_largest = 0;
    g_watching = true;
}

LargestAllocation::~LargestAllocation()
{
    g_watching = false;
}

size_t LargestAllocation::Bytes() const
{
    return g_largest.load();
}
