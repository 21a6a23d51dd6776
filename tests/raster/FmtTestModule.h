#pragma once
// The test-only format plug-in fmt_test.so, loaded with dlopen, and a raster opened through it
// as a read-through layer would open it: a file description filled by OV_Open, the layer's own
// copy of the image description, and a read source over both.

#include <dlfcn.h>

#include <memory>
#include <string>

#include "TestApp.h"
#include "context/Kor.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterReadSource.h"

struct FmtTestModule {
    void* handle = nullptr;
    int (*open)(CKOR*, COV_FileInfo*, const char*) = nullptr;
    void (*close)(COV_FileInfo*) = nullptr;
    int (*reads)() = nullptr;
    int (*prepares)() = nullptr;
    int (*overlaps)() = nullptr;
    void (*reset)() = nullptr;
    void (*setFailMode)(int) = nullptr;
    void (*setDelay)(int) = nullptr;

    static FmtTestModule& Get()
    {
        static FmtTestModule module;
        return module;
    }

private:
    template <class F>
    void Bind(F& f, const char* name)
    {
        f = reinterpret_cast<F>(dlsym(handle, name));
    }
    FmtTestModule()
    {
        handle = dlopen(OV_FIXTURE_LIB_DIR "/fmt_test.so", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        Bind(open, "OV_Open");
        Bind(close, "OV_Close");
        Bind(reads, "FmtTest_Reads");
        Bind(prepares, "FmtTest_Prepares");
        Bind(overlaps, "FmtTest_Overlaps");
        Bind(reset, "FmtTest_Reset");
        Bind(setFailMode, "FmtTest_SetFailMode");
        Bind(setDelay, "FmtTest_SetDelay");
    }
};

// A raster file opened through fmt_test.so and the read source of a layer reading it.
struct OpenedRaster {
    explicit OpenedRaster(const std::string& path)
        : kor(&app, &app.frame)
        , file(&app)
        , description(&app)
    {
        FmtTestModule& m = FmtTestModule::Get();
        opened = m.handle && m.open(&kor, &file, path.c_str()) && file.GetSize() == 1;
        if (opened)
            description = *static_cast<COV_ImageInfo*>(file.GetItem(0));
        source = std::make_unique<CRasterReadSource>(nullptr, &description);
        source->SetModule(m.handle, &file, 0);
    }
    ~OpenedRaster()
    {
        source.reset();
        if (opened)
            FmtTestModule::Get().close(&file);
    }

    TestApp app;
    CKOR kor;
    COV_FileInfo file;
    COV_ImageInfo description;
    std::unique_ptr<CRasterReadSource> source;
    bool opened = false;
};
