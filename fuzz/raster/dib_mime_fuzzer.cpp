// What another program puts on the clipboard as a picture, read as a packed DIB: the first byte
// chooses the form ("image/bmp" with its file header when even, "image/png" when odd), the rest
// are the bytes. Whatever the bytes, the answer is empty or a DIB whose header and rows lie
// within it, without a fault or a read past the bytes.

#include <QByteArray>
#include <QGuiApplication>
#include <QMimeData>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "raster/DibUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (!QCoreApplication::instance()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fuzz_dib_mime";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
    QMimeData mime;
    // A copy of exactly the input's bytes, so any read past them is reported.
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    mime.setData((data[0] & 1) ? QStringLiteral("image/png") : QStringLiteral("image/bmp"), bytes);
    (void)ov::MimeHasPackedDib(&mime);
    const ov::DibBlock block = ov::PackedDibFromMime(&mime);
    if (block.data) {
        uint32_t header = 0;
        if (block.size < 12)
            std::abort();
        std::memcpy(&header, block.data.get(), 4);
        if (header > block.size)
            std::abort();
    }
    return 0;
}
