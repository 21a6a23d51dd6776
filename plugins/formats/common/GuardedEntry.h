#pragma once
// The body of a format plug-in's export: nothing thrown leaves it. An exception turns into the
// failure result 0, with error 5 on the file description for memory that could not be had.

#include <new>

#include "raster/FileInfo.h"

template <class Call>
int GuardedEntry(COV_FileInfo* file, Call call) noexcept
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        if (file)
            file->error = OV_FILE_ERROR_MEMORY;
    } catch (...) {
    }
    return 0;
}
