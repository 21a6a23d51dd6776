#pragma once
// A file that is mapped into memory view by view: either a temporary swap file made for the
// purpose (removed on close), or an existing file opened for reading or writing.
//
// Views are placed at offsets that are multiples of the allocation granularity. The file only
// grows while it is open: views mapped earlier stay valid across a Resize, which is what lets
// several readers keep windows into one growing swap file.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ov {

class FileMapping {
public:
    FileMapping() = default;
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // Makes "<prefix>XXXXXX" in the per-user subfolder of `folder` (created when missing), holds
    // it with an exclusive flock until it is closed, and sizes it. Returns false, with LastError
    // set, on failure.
    bool CreateTemporary(const std::string& folder, const std::string& prefix, uint64_t size);
    // Opens an existing file; its size is the file's size.
    bool OpenExisting(const std::string& path, bool writable);

    // Grows the file to `newSize`. A smaller size is refused; on failure nothing changes.
    bool Resize(uint64_t newSize);

    // Maps [offset, offset + length). `offset` must be a multiple of the allocation granularity
    // and the range must lie within the file. Returns nullptr on failure.
    void* MapView(uint64_t offset, size_t length, bool writable);
    // Maps the file from offset 0 over `length` bytes of address space, which may reach past
    // the file's end: that part must not be touched until Resize has grown the file over it.
    // One such view serves a file that grows, without mapping again. With `largeFolios` the
    // view asks to be filled 2 MiB at a time. Returns nullptr on failure (with LastError set).
    void* MapGrowing(size_t length, bool writable, bool largeFolios = true);
    static bool UnmapView(void* address, size_t length);
    // The flush of a mapped view: the range's changed pages belong to the file and reach the
    // disk without waiting for it. Here they already do, through the system's own write-back,
    // so the call only checks its arguments.
    static bool FlushView(void* address, size_t length);
    // Asks that the whole 2 MiB pages inside a range of private memory not yet touched be
    // mapped as huge pages when first touched: one fault instead of 512, and one entry of the
    // address cache for what would take 512. Ranges under 8 MiB are left alone. A hint only.
    static void AdviseHugePages(void* address, size_t length);
    // Makes the pages of a writable shared view that lie in [address, address + length) present
    // and writable in one call, instead of one page fault each at their first write. The range
    // must lie within the file. A hint only: where the system cannot, the first writes fault.
    static void PrefaultWritable(void* address, size_t length);

    // Removes a temporary file's name at once; the open file and its views stay until Close,
    // which then has no name left to remove.
    void RemoveName();
    // Closes the file; a temporary file is removed. Views still mapped stay readable until
    // they are unmapped, but belong to nobody.
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    bool IsWritable() const { return m_writable; }
    uint64_t Size() const { return m_size; }
    const std::string& Path() const { return m_path; }
    const std::string& LastError() const { return m_error; }

    // The per-user subfolder of `folder` where temporary mappings are made.
    static std::string TemporarySubfolder(const std::string& folder);
    // Free and total bytes of the file system that holds `folder`, as statvfs reports them for
    // an unprivileged user.
    static bool DiskSpace(const std::string& folder, uint64_t& available, uint64_t& total);

private:
    void SetErrno(const char* what);

    int m_fd = -1;
    bool m_writable = false;
    bool m_temporary = false;
    uint64_t m_size = 0;
    std::string m_path;
    std::string m_error;
};

}  // namespace ov
