// Opens one file twice through a MrSID reader module in a process of its own, so that the
// reader looks for its decoder afresh: prints "answer error items" for each open on stdout.
// usage: mrsid_open_probe READER.so FILE
#include <dlfcn.h>

#include <cstdio>

#include "raster/FileInfo.h"

class CKOR;

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    void* reader = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!reader)
        return 3;
    auto open = reinterpret_cast<int (*)(CKOR*, COV_FileInfo*, const char*)>(dlsym(reader, "OV_Open"));
    auto close = reinterpret_cast<void (*)(COV_FileInfo*)>(dlsym(reader, "OV_Close"));
    if (!open || !close)
        return 4;
    for (int i = 0; i < 2; ++i) {
        COV_FileInfo file(nullptr);
        const int answer = open(nullptr, &file, argv[2]);
        std::printf("%d %d %d\n", answer, file.error, file.GetSize());
        if (answer)
            close(&file);
    }
    return 0;
}
