/*
 * Opens DXF files for the record model: an existing text or binary file for reading, or a new one
 * for the writer. The three methods close whatever the object held before, keep the descriptor in
 * m_file and, when reading, scan for the version at once, so a caller may use it straight after a
 * 1.
 */
#include "DxfFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "DxfBinaryFile.h"

namespace {

// An existing regular file, opened for reading; -1 otherwise.
int OpenForReading(const char* path)
{
    if (!path)
        return -1;
    int file;
    do {
        file = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (file < 0 && errno == EINTR);
    if (file < 0)
        return -1;
    struct stat info;
    // Checked on the open descriptor, so the answer concerns the very file that will be read.
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(file);
        return -1;
    }
    return file;
}

}  // namespace

int CDXFFile::ReadHeader(const char* path)
{
    CloseFile();
    m_file = OpenForReading(path);
    if (m_file < 0)
        return 0;
    ScanVersion(0);
    return 1;
}

int CDXFFile::WriteHeader(const char* path)
{
    CloseFile();
    if (!path)
        return 0;
    int file;
    do {
        file = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (file < 0 && errno == EINTR);
    if (file < 0)
        return 0;
    m_file = file;
    return 1;
}

int CDXFBinaryFile::ReadHeader(const char* path)
{
    CloseFile();
    m_file = OpenForReading(path);
    if (m_file < 0)
        return 0;
    ScanVersion(22);
    return 1;
}
