#pragma once
// A cursor onto a paged memory with a window of its own, so that several threads can each map
// their part of one memory at once. Read and Write take the memory's reader/writer lock
// themselves; a caller that uses Get_Ptr over several steps brackets them with Start and Stop.

#include "core/VirtualMem.h"

#include <cstdint>

class Ckor_VMStream {
public:
    // Works on the memory's implementation, so a handle or a CVirtualMem both serve.
    explicit Ckor_VMStream(Ckor_VirtualMem* memory);
    Ckor_VMStream(const Ckor_VMStream&) = delete;
    Ckor_VMStream& operator=(const Ckor_VMStream&) = delete;

    // Unmaps the stream's view.
    virtual void Release_Ptr();
    // The byte at `offset` through the stream's window; the memory grows only while a writer
    // holds its lock. Takes no lock itself. Null on failure.
    virtual char* Get_Ptr(int64_t offset, uint32_t length);
    // Copies out under the read lock, without growing; 1 or 0.
    virtual int Read(void* buffer, int64_t offset, uint32_t length);
    // Copies in under the write lock, growing the memory when needed; 1 or 0.
    virtual int Write(const void* buffer, int64_t offset, uint32_t length);
    virtual ~Ckor_VMStream();

    // 1 takes the memory's lock for reading, 2 for writing; any other kind takes nothing.
    void Start(int kind);
    void Stop();

    // Taken as given, without rounding.
    void SetPageSize(int64_t size) { m_window.pageSize = size; }
    int64_t GetPageSize() const { return m_window.pageSize; }

    int64_t GetMemSize(int used);
    char* GetVirtual();
    int GetLocation();

private:
    VIRTUAL_DATA m_window;
    CVirtualMem* m_memory;
};
