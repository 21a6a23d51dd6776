#include "core/VMStream.h"

#include <cstring>

namespace {

// Holds the memory's lock for one Read or Write, on every path out.
class LockHold {
public:
    LockHold(CReadWriteLock* lock, bool write)
        : m_lock(lock)
    {
        if (write)
            m_lock->LockWrite();
        else
            m_lock->LockRead();
    }
    ~LockHold() { m_lock->Unlock(); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

private:
    CReadWriteLock* m_lock;
};

}  // namespace

Ckor_VMStream::Ckor_VMStream(Ckor_VirtualMem* memory)
    : m_memory(memory ? memory->GetMemObject() : nullptr)
{
    if (m_memory)
        m_window.pageSize = m_memory->GetPageSize();
}

Ckor_VMStream::~Ckor_VMStream()
{
    Release_Ptr();
    m_memory = nullptr;
}

void Ckor_VMStream::Release_Ptr()
{
    CVirtualMem::ReleaseWindow(&m_window);
}

char* Ckor_VMStream::Get_Ptr(int64_t offset, uint32_t length)
{
    if (!m_memory)
        return nullptr;
    if (char* p = m_memory->MapWindow(offset, length, &m_window, false))
        return p;
    // Growth moves or remaps storage, which only a writer may do. The lock's state is asked
    // only then: it costs a lock of its own, and most requests lie inside the memory.
    if (m_memory->GetLock()->GetState() != -1)
        return nullptr;
    return m_memory->MapWindow(offset, length, &m_window, true);
}

int Ckor_VMStream::Read(void* buffer, int64_t offset, uint32_t length)
{
    if (!m_memory)
        return 0;
    LockHold hold(m_memory->GetLock(), false);
    const char* p = m_memory->MapWindow(offset, length, &m_window, false);
    if (!p)
        return 0;
    std::memcpy(buffer, p, length);
    return 1;
}

int Ckor_VMStream::Write(const void* buffer, int64_t offset, uint32_t length)
{
    if (!m_memory)
        return 0;
    LockHold hold(m_memory->GetLock(), true);
    char* p = m_memory->MapWindow(offset, length, &m_window, true);
    if (!p)
        return 0;
    std::memcpy(p, buffer, length);
    return 1;
}

void Ckor_VMStream::Start(int kind)
{
    if (!m_memory)
        return;
    if (kind == 1)
        m_memory->GetLock()->LockRead();
    else if (kind == 2)
        m_memory->GetLock()->LockWrite();
}

void Ckor_VMStream::Stop()
{
    if (m_memory)
        m_memory->GetLock()->Unlock();
}

int64_t Ckor_VMStream::GetMemSize(int used) { return m_memory ? m_memory->GetMemSize(used) : 0; }
char* Ckor_VMStream::GetVirtual() { return m_memory ? m_memory->GetVirtual() : nullptr; }
int Ckor_VMStream::GetLocation() { return m_memory ? m_memory->GetLocation() : 0; }
