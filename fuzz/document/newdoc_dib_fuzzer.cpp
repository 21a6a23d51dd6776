// The size the new-document dialog takes from a bitmap header on the clipboard: any bytes are
// read without a fault, and an accepted header gives a positive size and a resolution the
// dialog can show.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "document/NewDocumentDialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int64_t width = 0;
    int64_t height = 0;
    double perInch = 0;
    if (ov::NewDocumentSizeFromDib(data, size, &width, &height, &perInch)) {
        if (width < 1 || height < 1)
            std::abort();
        const int resolution = ov::NewDocumentClipboardResolution(perInch >= 0 ? perInch : 72);
        if (resolution < 1 || resolution > 1000000)
            std::abort();
    }
    return 0;
}
