// Any bytes as a MIF/MID pair: the input up to its first NUL is the .mif file, the rest the
// .mid file. Reads the header, every object and every attribute value without a fault, a read
// past the buffers, a hang or unbounded memory.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzFiles.h"
#include "MapInfoFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputScope scope;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t mifSize = nul ? static_cast<size_t>(nul - data) : size;
    const std::string mif = FuzzInputPath("f", ".mif");
    const std::string mid = FuzzInputPath("f", ".mid");
    if (!WriteFuzzInput(mif, data, mifSize))
        return 0;
    if (nul) {
        if (!WriteFuzzInput(mid, nul + 1, size - mifSize - 1))
            return 0;
    } else {
        ::unlink(mid.c_str());
    }

    Cfmt_mapinfoFile file;
    if (!file.ReadHeader(mif.c_str())) {
        if (file.IsOpen() || file.mid.IsOpen())
            __builtin_trap();   // a refused file leaves nothing open
        return 0;
    }
    file.BeginData();
    std::string value;
    for (int n = 0; n < 100000 && !file.IsEnd(); ++n) {
        file.ReadObject();
        for (size_t i = 0; i < file.columns.size(); ++i)
            file.GetAttribute(static_cast<int>(i), value);
        file.NextObject();
    }
    file.Reset();
    return 0;
}
