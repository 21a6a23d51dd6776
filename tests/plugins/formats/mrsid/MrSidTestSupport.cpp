/*
 * Loads the reader module and the test decoder, makes the test images once per build tree and
 * compares blocks read through the module with blocks computed from raw pixels. SidModule::Get()
 * sets the decoder variable before any open made through it, and OpenedSid goes through it for
 * opening, reading and closing. The decoder's counters are read through a second handle on the
 * same module, so they reflect the reader's own calls. Module, image folder and pixels are kept in
 * function statics for the life of the process.
 */
#include "MrSidTestSupport.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Modules the tests use must not be writable by others, or the reader refuses them: the build
// tree's modes follow the umask of whoever built it.
void KeepToOwner(const std::string& path)
{
    struct stat st {};
    // Clears only the group and other write bits, so 0775 becomes 0755; a path that cannot be
    // examined is left as it is.
    if (stat(path.c_str(), &st) == 0)
        chmod(path.c_str(), st.st_mode & ~(S_IWGRP | S_IWOTH));
}

}  // namespace

SidModule& SidModule::Get()
{
    static SidModule module = [] {
        KeepToOwner(OV_SID_DECODER_PATH);
        // The folder needs the same treatment as the module, because the reader also refuses a
        // decoder whose folder others may write.
        KeepToOwner(std::filesystem::path(OV_SID_DECODER_PATH).parent_path().string());
        setenv("OV_SID_DECODER", OV_SID_DECODER_PATH, 1);
        SidModule m;
        m.handle = dlopen(OV_PLUGIN_LIB_DIR "/fmt_mrsid.so", RTLD_NOW | RTLD_LOCAL);
        // A failed load is remembered too: later calls return the same object with a null handle,
        // which the tests check before using it.
        if (!m.handle)
            return m;
        m.identify = reinterpret_cast<decltype(m.identify)>(dlsym(m.handle, "OV_Identify"));
        m.getFormats = reinterpret_cast<decltype(m.getFormats)>(dlsym(m.handle, "OV_GetFormats"));
        m.isValid = reinterpret_cast<decltype(m.isValid)>(dlsym(m.handle, "OV_IsValid"));
        m.open = reinterpret_cast<decltype(m.open)>(dlsym(m.handle, "OV_Open"));
        m.read = reinterpret_cast<decltype(m.read)>(dlsym(m.handle, "OV_Read"));
        m.close = reinterpret_cast<decltype(m.close)>(dlsym(m.handle, "OV_Close"));
        return m;
    }();
    return module;
}

namespace {

// The test decoder as the reader loaded it (the same module, by path).
void* DecoderHandle()
{
    // dlopen gives back the already loaded object for the same file, so its counters are shared
    // with the reader and not a second set.
    static void* handle = dlopen(OV_SID_DECODER_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

}  // namespace

DecoderCounts ReadDecoderCounts()
{
    DecoderCounts c;
    auto counts = reinterpret_cast<void (*)(int*)>(dlsym(DecoderHandle(), "OV_SidTestCounts"));
    if (!counts)
        return c;
    int v[7] = {};
    counts(v);
    // The values are assigned by position, so the order the decoder writes them in must match the
    // field order of DecoderCounts.
    c = {v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    return c;
}

void ResetDecoderCounts()
{
    if (auto reset = reinterpret_cast<void (*)()>(dlsym(DecoderHandle(), "OV_SidTestReset")))
        reset();
}

const std::string& FixtureDir()
{
    // Made once per build tree: into a private folder first, which then takes the shared
    // name, so that tests running side by side never see half a set.
    static const std::string dir = [] {
        const std::string done = std::string(OV_TEST_BINARY_DIR) + "/sid-fixtures";
        // notsid.sid stands for the whole set, here and in the last check below.
        if (std::filesystem::exists(done + "/notsid.sid"))
            return done;
        const std::string work = done + "-" + std::to_string(getpid());
        std::filesystem::remove_all(work);
        // An empty name tells the tests that there are no images. It is kept in the static, so the
        // script is not tried again in this process.
        if (!RunCommand("/usr/bin/python3 " OV_MRSID_FIXTURE_SCRIPT " " + work + " >/dev/null 2>&1")) {
            std::filesystem::remove_all(work);
            return std::string();
        }
        // Renaming onto a folder that already has files fails, so the first finished set stays and
        // this copy is dropped.
        if (std::rename(work.c_str(), done.c_str()) != 0)
            std::filesystem::remove_all(work);  // another test made it first
        return std::filesystem::exists(done + "/notsid.sid") ? done : std::string();
    }();
    return dir;
}

std::string Fixture(const std::string& name)
{
    return FixtureDir() + "/" + name;
}

const Truth& TruthOf(const std::string& name)
{
    static Truth rgb, grey;
    // Any name other than "rgb" shares the grey slot.
    Truth& t = name == "rgb" ? rgb : grey;
    if (t.data.empty()) {
        t.width = 2500;
        t.height = 1800;
        t.bands = name == "rgb" ? 3 : 1;
        t.data = ReadBytes(Fixture(name + ".raw"));
        // For rgb the file must hold 2500 * 1800 * 3 = 13,500,000 bytes. Otherwise the data stays
        // empty, which callers test for, and the next call reads it again.
        if (t.data.size() != static_cast<size_t>(t.width * t.height * t.bands))
            t.data.clear();
    }
    return t;
}

std::vector<uint8_t> ExpectedBlock(const Truth& truth, int band, int level, int64_t column, int64_t row, uint32_t size)
{
    std::vector<uint8_t> block(size_t(size) * size, kBackground);
    for (int64_t y = 0; y < size; ++y) {
        // Each level takes every 2^level-th pixel of the full image. At level 3, row 224 comes
        // from 1792 and row 225 would be 1800, the image's height, so the background starts there.
        const int64_t fy = (row * size + y) << level;
        if (fy >= truth.height)
            break;
        for (int64_t x = 0; x < size; ++x) {
            const int64_t fx = (column * size + x) << level;
            if (fx >= truth.width)
                break;
            block[static_cast<size_t>(y * size + x)] = truth.At(band, fx, fy);
        }
    }
    return block;
}

// An empty result means the blocks are equal, so tests compare it with "" and a failure prints the
// differences.
std::string CompareBlock(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, uint32_t width)
{
    if (got.size() != want.size())
        return "sizes differ: " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    std::ostringstream out;
    int shown = 0;
    size_t wrong = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            ++wrong;
            // Only the first four differences are listed, as (x, y), while the count covers them
            // all.
            if (shown++ < 4)
                out << " (" << i % width << ", " << i / width << "): " << int(got[i]) << " not " << int(want[i]) << ";";
        }
    if (!wrong)
        return {};
    return std::to_string(wrong) + " pixels differ:" + out.str();
}

OpenedSid::OpenedSid(const std::string& path)
{
    SidModule& m = SidModule::Get();
    opened = m.open ? m.open(nullptr, &file, path.c_str()) : 0;
}

OpenedSid::~OpenedSid()
{
    // A failed open is not closed, as it must leave no context behind.
    if (opened)
        SidModule::Get().close(&file);
}

int OpenedSid::Read(int level, int64_t column, int64_t row, const std::vector<int32_t>& bands,
                    std::vector<std::vector<uint8_t>>* buffers, uint32_t size)
{
    // Refilling with 0xA5 on each call keeps samples of an earlier read from passing for new ones.
    buffers->assign(bands.size(), std::vector<uint8_t>(size_t(size) * size, 0xA5));
    std::vector<int32_t> indices = bands;
    std::vector<void*> pointers;
    for (auto& b : *buffers)
        pointers.push_back(b.data());
    // The list and request point into local vectors and the caller's buffers, so they hold only
    // for this one call.
    RE_BAND_LIST list{static_cast<int32_t>(bands.size()), indices.data(), pointers.data()};
    RE_READ_REQUEST request{};
    request.level = level;
    request.column = column;
    request.row = row;
    request.blockWidth = size;
    request.blockHeight = size;
    request.bandList = &list;
    return SidModule::Get().read(&file, 0, nullptr, nullptr, &request);
}

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

