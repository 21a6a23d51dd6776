#pragma once
// The MrSID decoding interface: a file, a navigator that decodes one view of it at one
// resolution level, and an image buffer laid over the caller's memory. The reader drives these
// objects; a decoder module makes the file and navigator objects. No MrSID decoder ships with
// the system's platform, so the decoder is found at run time: a shared module exporting
//
//     extern "C" ov::sid::Decoder* OV_SidDecoder();
//
// which answers a decoder that lives until the process ends. Every failure of a decoder is
// thrown as ov::sid::Exception; std::bad_alloc may come too.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ov::sid {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& what);
    ~Exception() override;
};

// One pixel of an image: one byte per sample, in the image's band order.
struct Pixel {
    std::vector<uint8_t> samples;
};

// An opened image. Sizes are those of full resolution (level 0).
class File {
public:
    virtual ~File();
    virtual int64_t Width() const = 0;
    virtual int64_t Height() const = 0;
    virtual int SamplesPerPixel() const = 0;
    virtual Pixel BackgroundPixel() const = 0;
};

// How the decoded samples are laid out in an image buffer: 8-bit samples, pixel-interleaved,
// rows top to bottom without padding. Sample k of a pixel holds band sampleMap[k] of the image.
struct ImageBufferInfo {
    enum ColorSpace : int { Grey = 1, RGB = 2 };

    int bitsPerSample = 8;
    ColorSpace colorSpace = Grey;
    int samplesPerPixel = 1;
    int sampleMap[3] = {0, 1, 2};

    static ImageBufferInfo MakeGrey();
    static ImageBufferInfo MakeRGB();
};

// A pixel buffer over memory that the caller owns: decoding writes into it, and the buffer
// never reads or writes that memory on its own, also not when it is destroyed. A decoder
// refuses (throws) a view whose pixels would not fit `length` bytes.
class ImageBuffer {
public:
    ImageBuffer(const ImageBufferInfo& info, void* memory, size_t length);
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;
    ~ImageBuffer();

    const ImageBufferInfo& Info() const { return m_info; }
    uint8_t* Data() const { return m_memory; }
    size_t Length() const { return m_length; }
    // Bytes of one decoded pixel.
    size_t PixelBytes() const;

    // The value of pixels that lie outside the image.
    void SetBackground(const Pixel& pixel) { m_background = pixel; }
    const Pixel& Background() const { return m_background; }

    // A number no other image buffer of this process had, so that a decoder can tell a new
    // buffer from one it has seen.
    uint64_t Serial() const { return m_serial; }

private:
    ImageBufferInfo m_info;
    uint8_t* m_memory;
    size_t m_length;
    Pixel m_background;
    uint64_t m_serial;
};

// A view over a file: a rectangle of one resolution level. Level 0 is full resolution; each
// further level halves both sides. Positions count in pixels of the current level.
class Navigator {
public:
    virtual ~Navigator();
    virtual void SetLevel(int level) = 0;
    // Keeps the view's centre.
    virtual void SetViewSize(uint32_t width, uint32_t height) = 0;
    virtual void SetCenter(int32_t x, int32_t y) = 0;
    // Fills the view's width x height pixels into the buffer, upper-left pixel first.
    virtual void Decode(ImageBuffer& buffer) = 0;
};

// What a decoder module gives out. Files and navigators are deleted with delete, through their
// virtual destructors, which run inside the module.
class Decoder {
public:
    virtual ~Decoder();
    // Throws when the file cannot be opened.
    virtual File* OpenFile(const char* path) = 0;
    virtual Navigator* MakeNavigator(File& file) = 0;
};

extern "C" {
typedef Decoder* (*DecoderEntry)();
}
constexpr const char* kDecoderEntryName = "OV_SidDecoder";
constexpr const char* kDecoderPathVariable = "OV_SID_DECODER";
// Where the module lies when the variable is not set: relative to the reader's own folder.
constexpr const char* kDecoderBesideReader = "mrsid/decoder.so";

// The outcome of looking for a decoder module.
struct DecoderModule {
    void* handle = nullptr;       // kept open; null when no module was loaded
    Decoder* decoder = nullptr;   // null when there is none
    std::string path;             // the module looked at
    std::string reason;           // why there is no decoder; empty when there is one
};

// Loads the module at `path` when it may be trusted: an absolute path to a regular file that
// belongs to this user or to root and that neither others nor its folder's others may write.
// The module is loaded with RTLD_NOW | RTLD_LOCAL; one without the entry, or whose entry
// answers null (or throws), is unloaded again and gives no decoder.
DecoderModule LoadDecoderModule(const std::string& path);

// The path of the decoder module: the environment variable when it is set (and the process is
// not privileged), else kDecoderBesideReader in the folder of the shared object that holds
// `addressInReader`. Empty when neither is known.
std::string DecoderModulePath(const void* addressInReader);

// The process's decoder, looked for once at the first call and kept until exit; null when there
// is none, after one line on stderr says why.
Decoder* ProcessDecoder(const void* addressInReader);
// The path and reason of that one look (after ProcessDecoder).
const DecoderModule& ProcessDecoderModule();

}  // namespace ov::sid
