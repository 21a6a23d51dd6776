/*
 * Drives a raster format plugin from tests and builds small in-memory HFA files for it to read.
 * One half loads the plugin once, then opens a path, reads it block by block and either assembles
 * the pixels or discards them. The other half collects block data as blobs, describes the file as
 * a tree of nodes and serialises header, blobs and nodes in that order. Blobs have to be added
 * before the build, because each node offset depends on their total size.
 */
#include "ErdasTestSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "raster/ImageInfo.h"

// Loads the plugin on the first call and hands the same instance to later callers. If the load
// fails, handle stays null and the symbol lookups are skipped.
ErdasModule& ErdasModule::Get()
{
    static ErdasModule module = [] {
        ErdasModule m;
        // RTLD_NOW makes an unresolved symbol fail here, at load, instead of in the middle of a
        // later read.
        m.handle = dlopen(OV_PLUGIN_LIB_DIR "/fmt_erdas.so", RTLD_NOW | RTLD_LOCAL);
        if (!m.handle)
            return m;
        m.identify = reinterpret_cast<decltype(m.identify)>(dlsym(m.handle, "OV_Identify"));
        m.getFormats = reinterpret_cast<decltype(m.getFormats)>(dlsym(m.handle, "OV_GetFormats"));
        m.isValid = reinterpret_cast<decltype(m.isValid)>(dlsym(m.handle, "OV_IsValid"));
        m.open = reinterpret_cast<decltype(m.open)>(dlsym(m.handle, "OV_Open"));
        m.read = reinterpret_cast<decltype(m.read)>(dlsym(m.handle, "OV_Read"));
        m.close = reinterpret_cast<decltype(m.close)>(dlsym(m.handle, "OV_Close"));
        m.canSave = reinterpret_cast<decltype(m.canSave)>(dlsym(m.handle, "OV_CanSave"));
        m.prepare = dlsym(m.handle, "OV_Prepare");
        m.options = dlsym(m.handle, "OV_Options");
        return m;
    }();
    return module;
}

// Reads one level of the file's first item into a separate pixel array per band. The return value
// is that of the open call; failed block reads are only counted in readFailures. A file without
// bands returns with empty arrays.
int ReadLevel(const std::string& path, int level, LevelImage* image, int* error)
{
    ErdasModule& m = ErdasModule::Get();
    COV_FileInfo file(nullptr);
    const int opened = m.open(nullptr, &file, path.c_str());
    // Copied before the early return, so the caller gets the error code of a failed open too.
    if (error)
        *error = file.error;
    *image = LevelImage{};
    if (!opened)
        return 0;
    auto* info = dynamic_cast<COV_ImageInfo*>(file.GetItem(0));
    const int n = info ? info->GetBandCount() : 0;
    image->bands.assign(static_cast<size_t>(n), {});
    if (n == 0) {
        m.close(&file);
        return opened;
    }
    const uint32_t bw = info->GetBlockWidth(0);
    const uint32_t bh = info->GetBlockHeight(0);
    // Halves the size once per level, rounding up: a width of 101 gives (101 + 1) >> 1 = 51 at
    // level 1.
    image->width = (info->GetWidth(0) + (int64_t(1) << level) - 1) >> level;
    image->height = (info->GetHeight(0) + (int64_t(1) << level) - 1) >> level;
    std::vector<std::vector<uint8_t>> buffers;
    for (int b = 0; b < n; ++b) {
        const uint32_t e = info->GetPixelSize(b);
        image->pixelSizes.push_back(e);
        image->bands[static_cast<size_t>(b)].assign(static_cast<size_t>(image->width * image->height * e), 0);
        buffers.emplace_back(static_cast<size_t>(bw) * bh * e);
    }
    std::vector<void*> pointers;
    std::vector<int32_t> indices;
    for (int b = 0; b < n; ++b) {
        pointers.push_back(buffers[static_cast<size_t>(b)].data());
        indices.push_back(b);
    }
    // The list holds raw pointers into both vectors, so they must stay alive and unchanged until
    // the last read.
    RE_BAND_LIST list{n, indices.data(), pointers.data()};
    const int64_t across = (image->width + bw - 1) / bw;
    const int64_t down = (image->height + bh - 1) / bh;
    for (int64_t by = 0; by < down; ++by)
        for (int64_t bx = 0; bx < across; ++bx) {
            // Refilled before every read so that bytes the plugin leaves untouched show up as 0xA5
            // rather than as zeros or pixels of the previous block.
            for (auto& b : buffers)
                std::memset(b.data(), 0xA5, b.size());
            RE_READ_REQUEST request{};
            request.level = level;
            request.column = bx;
            request.row = by;
            request.blockWidth = bw;
            request.blockHeight = bh;
            request.bandList = &list;
            if (!m.read(&file, 0, nullptr, nullptr, &request))
                ++image->readFailures;
            for (int b = 0; b < n; ++b) {
                const uint32_t e = image->pixelSizes[static_cast<size_t>(b)];
                const auto& buffer = buffers[static_cast<size_t>(b)];
                auto& out = image->bands[static_cast<size_t>(b)];
                for (int64_t y = 0; y < bh; ++y)
                    for (int64_t x = 0; x < bw; ++x) {
                        const int64_t ix = bx * bw + x;
                        const int64_t iy = by * bh + y;
                        const uint8_t* v = &buffer[static_cast<size_t>((y * bw + x) * e)];
                        // Edge blocks reach past the image. With a width of 100 and 64-pixel
                        // blocks, the second block keeps columns 0 to 35, and any nonzero byte in
                        // columns 36 to 63 adds to dirtyOutside.
                        if (ix < image->width && iy < image->height)
                            std::memcpy(&out[static_cast<size_t>((iy * image->width + ix) * e)], v, e);
                        else
                            for (uint32_t i = 0; i < e; ++i)
                                image->dirtyOutside += v[i] != 0;
                    }
            }
        }
    m.close(&file);
    return opened;
}

// Reads blocks at every level up to maxLevel and ignores the results, so it suits damaged files
// where only surviving the calls matters.
void OpenAndReadAll(const std::string& path, int maxLevel)
{
    ErdasModule& m = ErdasModule::Get();
    COV_FileInfo file(nullptr);
    if (!m.open(nullptr, &file, path.c_str()))
        return;
    auto* info = dynamic_cast<COV_ImageInfo*>(file.GetItem(0));
    const int n = info ? info->GetBandCount() : 0;
    // Multiplied in 64 bits because 65536 x 65536 would wrap to 0 in 32 bits and pass the size
    // limit below.
    const uint64_t blockPixels = n ? uint64_t(info->GetBlockWidth(0)) * info->GetBlockHeight(0) : 0;
    // The kernel's buffers are the file's block size: a damaged size is kept to what a
    // buffer here can hold, and a damaged image size to a bounded number of blocks.
    if (n > 0 && n <= 64 && blockPixels <= (1u << 22)) {
        const uint32_t bw = info->GetBlockWidth(0);
        const uint32_t bh = info->GetBlockHeight(0);
        std::vector<std::vector<uint8_t>> buffers;
        std::vector<void*> pointers;
        std::vector<int32_t> indices;
        for (int b = 0; b < n; ++b)
            buffers.emplace_back(static_cast<size_t>(bw) * bh * info->GetPixelSize(b));
        for (int b = 0; b < n; ++b) {
            pointers.push_back(buffers[static_cast<size_t>(b)].data());
            indices.push_back(b);
        }
        RE_BAND_LIST list{n, indices.data(), pointers.data()};
        for (int level = 0; level <= maxLevel; ++level) {
            const int64_t w = (info->GetWidth(0) + (int64_t(1) << level) - 1) >> level;
            const int64_t h = (info->GetHeight(0) + (int64_t(1) << level) - 1) >> level;
            // Multiplies instead of dividing, so a block size of zero causes no division by zero
            // and the cap of 64 still ends the loop.
            for (int64_t by = 0; by * bh < h && by < 64; ++by)
                for (int64_t bx = 0; bx * bw < w && bx < 64; ++bx) {
                    RE_READ_REQUEST request{};
                    request.level = level;
                    request.column = bx;
                    request.row = by;
                    request.blockWidth = bw;
                    request.blockHeight = bh;
                    request.bandList = &list;
                    m.read(&file, 0, nullptr, nullptr, &request);
                }
        }
    }
    m.close(&file);
}

std::string TestDir()
{
    static const std::string dir = MakeProcessTestDir(OV_TEST_BINARY_DIR, "erdas");
    return dir;
}

bool RunPython(const std::string& script)
{
    static int counter = 0;
    const std::string path = TestDir() + "/script" + std::to_string(++counter) + ".py";
    // The temporary stream is closed at the end of this statement, which flushes the script to
    // disk before Python starts.
    std::ofstream(path) << script;
    return RunCommand("cd '" + TestDir() + "' && /usr/bin/python3 '" + path + "'");
}

// Writes the low 32 bits first: 1.0 becomes 0x00000000, then 0x3FF00000.
Bytes& Bytes::F64(double v)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    return U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32));
}

// Returns the final file offset of the bytes, as blobs start right after the 64-byte header. After
// a first blob of 10 bytes at 64, the next lands at 74.
uint32_t HfaBuilder::Blob(const std::vector<uint8_t>& bytes)
{
    const uint32_t offset = 64 + static_cast<uint32_t>(m_blobs.size());
    m_blobs.insert(m_blobs.end(), bytes.begin(), bytes.end());
    return offset;
}

namespace {

// Links are indices into the placed list, with -1 for none, because the list may reallocate as it
// grows. The node pointer is borrowed from the caller's tree.
struct Placed {
    const HfaNode* node;
    std::string path;
    uint32_t offset = 0;
    uint32_t dataOffset = 0;
    uint32_t dataSize = 0;
    int parent = -1;
    int firstChild = -1;
    int next = -1;
    int prev = -1;
};

// Lays out a node, then its children depth first, advancing the shared offset. With no blobs, a
// root without data sits at 64, its first child at 188 and that child's data at 312.
void Place(const HfaNode& node, const std::string& path, int parent, std::vector<Placed>& out, uint32_t& at)
{
    const int index = static_cast<int>(out.size());
    Placed p;
    p.node = &node;
    p.path = path;
    p.parent = parent;
    p.offset = at;
    p.dataOffset = at + 124;
    // Called with offset 0 just to learn the size, so a data function must return the same length
    // for any offset.
    p.dataSize = node.data ? static_cast<uint32_t>(node.data(0).size()) : 0;
    out.push_back(p);
    at += 124 + p.dataSize;
    int previous = -1;
    for (const HfaNode& child : node.children) {
        const int childIndex = static_cast<int>(out.size());
        // The root's path is empty and its name is left out, so a grandchild is listed as
        // "child/grandchild".
        Place(child, path.empty() ? child.name : path + "/" + child.name, index, out, at);
        if (previous < 0)
            out[static_cast<size_t>(index)].firstChild = childIndex;
        else
            out[static_cast<size_t>(previous)].next = childIndex;
        out[static_cast<size_t>(childIndex)].prev = previous;
        previous = childIndex;
    }
}

}  // namespace

std::vector<uint8_t> HfaBuilder::Build(const HfaNode& root)
{
    std::vector<Placed> placed;
    uint32_t at = 64 + static_cast<uint32_t>(m_blobs.size());
    Place(root, "", -1, placed, at);
    Bytes out;
    const char tag[16] = "EHFA_HEADER_TAG";
    // The array's terminating NUL is included, making 16 bytes.
    for (char c : tag)
        out.U8(static_cast<uint8_t>(c));
    out.U32(20);
    out.U32(1).U32(0).U32(64 + static_cast<uint32_t>(m_blobs.size())).U16(128).U32(0);
    // Pads the header to the 64 bytes that Blob and the node offsets count on.
    out.b.resize(64, 0);
    out.Raw(m_blobs);
    offsets.clear();
    // Nodes must be written in placement order, since their offsets were computed from it. Index
    // -1 becomes offset 0.
    for (const Placed& p : placed) {
        auto offsetOf = [&](int i) { return i < 0 ? 0u : placed[static_cast<size_t>(i)].offset; };
        out.U32(offsetOf(p.next)).U32(offsetOf(p.prev)).U32(offsetOf(p.parent)).U32(offsetOf(p.firstChild));
        out.U32(p.dataSize ? p.dataOffset : 0).U32(p.dataSize);
        std::vector<uint8_t> name(64, 0), type(32, 0);
        // Copies at most 63 and 31 bytes so that the fixed-width fields keep a terminating NUL;
        // the recorded path keeps the full name.
        std::memcpy(name.data(), p.node->name.data(), std::min<size_t>(63, p.node->name.size()));
        std::memcpy(type.data(), p.node->type.data(), std::min<size_t>(31, p.node->type.size()));
        out.Raw(name).Raw(type).U32(0);
        if (p.node->data)
            out.Raw(p.node->data(p.dataOffset));
        offsets.emplace_back(p.path, p.offset);
    }
    return out.b;
}

std::vector<uint8_t> LayerRecord(uint32_t width, uint32_t height, uint16_t pixelType, uint32_t bw, uint32_t bh)
{
    return Bytes().U32(width).U32(height).U16(1).U16(pixelType).U32(bw).U32(bh).b;
}

// The record contains an absolute pointer to its own entries, so it is generated once its file
// offset is known. The count is written as given, without comparison to the number of entries.
std::function<std::vector<uint8_t>(uint32_t)> StateRecord(uint32_t virtualBlocks, uint32_t count,
                                                          const std::vector<BlockEntry>& entries)
{
    return [=](uint32_t at) {
        Bytes b;
        // These fields take 22 bytes, so entries begin at + 22: a record at 456 points to 478.
        b.U32(virtualBlocks).U32(1).U32(virtualBlocks).U16(0).U32(count).U32(at + 22);
        for (const BlockEntry& e : entries)
            b.U16(0).U32(e.offset).U32(e.size).U16(e.logvalid).U16(e.compression);
        b.U32(0).U32(0);
        return b.b;
    };
}

// Stores the blocks in the builder straight away, so the same builder must later build the tree
// holding this node. Block counts come from the list passed in, not from the image dimensions.
HfaNode BandNode(const std::string& name, uint32_t width, uint32_t height, uint16_t pixelType, uint32_t bw,
                 uint32_t bh, HfaBuilder& builder, const std::vector<std::vector<uint8_t>>& blocks)
{
    std::vector<BlockEntry> entries;
    for (const auto& block : blocks)
        entries.push_back({builder.Blob(block), static_cast<uint32_t>(block.size())});
    const std::vector<uint8_t> record = LayerRecord(width, height, pixelType, bw, bh);
    HfaNode band{name, "Eimg_Layer", [record](uint32_t) { return record; }, {}};
    band.children.push_back(HfaNode{"RasterDMS", "Edms_State",
                                    StateRecord(static_cast<uint32_t>(blocks.size()),
                                                static_cast<uint32_t>(blocks.size()), entries),
                                    {}});
    return band;
}
