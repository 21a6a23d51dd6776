// Where the reader finds its decoder, and what it does without one: each case runs the reader
// in a process of its own, which looks for the decoder once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "MrSidTestSupport.h"
#include "platform/SidDecoder.h"
#include "RequirePeers.h"

namespace fs = std::filesystem;

namespace {

struct ProbeResult {
    bool ran = false;
    std::string out;
    std::string err;
};

// Runs the probe on `file` through `reader` with OV_SID_DECODER set to `decoder` (unset when
// null).
ProbeResult Probe(const std::string& reader, const std::string& file, const char* decoder)
{
    static int n = 0;
    const std::string base = fs::temp_directory_path().string() + "/sidprobe-" + std::to_string(getpid()) + "-" +
                             std::to_string(n++);
    const std::string env = decoder ? "env OV_SID_DECODER='" + std::string(decoder) + "' "
                                    : std::string("env -u OV_SID_DECODER ");
    ProbeResult r;
    r.ran = RunCommand(env + OV_OPEN_PROBE " '" + reader + "' '" + file + "' >" + base + ".out 2>" + base + ".err");
    r.out = ReadText(base + ".out");
    r.err = ReadText(base + ".err");
    fs::remove(base + ".out");
    fs::remove(base + ".err");
    return r;
}

int Lines(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// A private folder, not writable by others, removed with the holder.
struct Folder {
    Folder()
    {
        path = fs::temp_directory_path().string() + "/sidload-" + std::to_string(getpid()) + "-" +
               std::to_string(count++);
        fs::remove_all(path);
        fs::create_directories(path);
        chmod(path.c_str(), 0755);
    }
    ~Folder() { fs::remove_all(path); }
    std::string path;
    static inline int count = 0;
};

void CopyModule(const std::string& from, const std::string& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    chmod(to.c_str(), 0755);
}

class MrSidDecoderLoad : public testing::Test {
protected:
    void SetUp() override
    {
        if (FixtureDir().empty())
            OV_PEER_MISSING() << "python3-gdal could not make the test images";
        image = Fixture("grey.sid");
    }
    std::string image;
    const std::string reader = OV_PLUGIN_LIB_DIR "/fmt_mrsid.so";
};

// Without a usable decoder every open answers 0 with "Error open file", and one line says why.
TEST_F(MrSidDecoderLoad, WithoutADecoderOpensFailWithErrorOpenFile)
{
    Folder open;
    chmod(open.path.c_str(), 0777);
    const std::string shared = open.path + "/decoder.so";
    CopyModule(OV_SID_DECODER_PATH, shared);
    Folder writable;
    const std::string writableModule = writable.path + "/decoder.so";
    CopyModule(OV_SID_DECODER_PATH, writableModule);
    chmod(writableModule.c_str(), 0666);

    struct Case {
        const char* label;
        const char* decoder;     // OV_SID_DECODER; null: unset
        std::string reason;      // in the one line on stderr
    } cases[] = {
        {"none beside the reader", nullptr, "mrsid/decoder.so"},
        {"no entry", OV_PLAIN_LIBRARY_PATH, "exports no OV_SidDecoder"},
        {"null decoder", OV_SID_NULL_DECODER_PATH, "gives no decoder"},
        {"relative path", "decoder.so", "not absolute"},
        {"missing file", "/nowhere/decoder.so", "no decoder module"},
        {"folder others may write", shared.c_str(), "may be written by another user"},
        {"module others may write", writableModule.c_str(), "may be written by another user"},
    };
    for (const Case& c : cases) {
        const ProbeResult r = Probe(reader, image, c.decoder);
        ASSERT_TRUE(r.ran) << c.label << ": " << r.err;
        EXPECT_EQ(r.out, "0 2 0\n0 2 0\n") << c.label;
        EXPECT_EQ(Lines(r.err), 1) << c.label << ": " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.label << ": " << r.err;
    }
}

// The decoder beside the reader, in its "mrsid" folder, is found without the variable; the same
// module named by the variable is found too.
TEST_F(MrSidDecoderLoad, FindsTheDecoderBesideTheReaderOrByTheVariable)
{
    Folder lib;
    const std::string copy = lib.path + "/fmt_mrsid.so";
    CopyModule(reader, copy);
    fs::create_directories(lib.path + "/mrsid");
    chmod((lib.path + "/mrsid").c_str(), 0755);
    CopyModule(OV_SID_DECODER_PATH, lib.path + "/mrsid/decoder.so");
    ProbeResult r = Probe(copy, image, nullptr);
    ASSERT_TRUE(r.ran) << r.err;
    EXPECT_EQ(r.out, "1 0 1\n1 0 1\n");
    EXPECT_EQ(r.err, "");

    r = Probe(reader, image, OV_SID_DECODER_PATH);
    ASSERT_TRUE(r.ran) << r.err;
    EXPECT_EQ(r.out, "1 0 1\n1 0 1\n");
    EXPECT_EQ(r.err, "");
}

TEST(MrSidDecoderModule, ImageBuffersLeaveTheirMemoryAlone)
{
    uint8_t memory[12] = {};
    auto* buffer = new ov::sid::ImageBuffer(ov::sid::ImageBufferInfo::MakeRGB(), memory, sizeof memory);
    ov::sid::ImageBuffer other(ov::sid::ImageBufferInfo::MakeGrey(), nullptr, 99);
    EXPECT_EQ(buffer->PixelBytes(), 3u);
    EXPECT_EQ(other.PixelBytes(), 1u);
    EXPECT_EQ(other.Length(), 0u);  // no memory, no length
    EXPECT_NE(buffer->Serial(), other.Serial());
    // Destroyed after its memory went: it must not touch it (ASan watches).
    auto* heap = new uint8_t[12];
    auto* late = new ov::sid::ImageBuffer(ov::sid::ImageBufferInfo::MakeGrey(), heap, 12);
    delete[] heap;
    delete late;
    delete buffer;
}

}  // namespace
