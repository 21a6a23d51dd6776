// The container of the own format: header, item headers, link back-patching, the directory walk
// and the mapping window.

#include "OrdFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// The copy through memcpy allows any alignment, which the stored layout needs: the 8-byte
// textOffset sits at byte 132, not a multiple of 8. Values are taken in the byte order of the
// host. The caller must have sizeof(T) bytes at p.
template <class T>
T Get(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
void Put(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

// Reads up to `size` bytes at `offset`; the count read.
size_t PreadAll(int fd, uint64_t offset, void* buffer, size_t size)
{
    size_t done = 0;
    // One pread may return fewer bytes than asked, so the loop goes on until the request is
    // filled. End of file and a real error both end it early, and callers tell either by comparing
    // the count with the size they asked for.
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

constexpr size_t kOutputBuffer = 4u * 1024 * 1024;

}  // namespace

// ---- codecs ------------------------------------------------------------------------------------

void EncodeFileHeader(const ORD_FILE_HEADER& h, uint8_t out[kOrdHeaderSize])
{
    // Clearing the whole block first gives the bytes no field covers, 68 to 131 and everything
    // from 156 on, a fixed value of zero instead of stack contents.
    std::memset(out, 0, kOrdHeaderSize);
    Put(out + 0, h.magic);
    std::memcpy(out + 4, h.signature, 32);
    Put(out + 36, h.version);
    // Both stamps are seven 16-bit values laid end to end: created fills bytes 40 to 53 and
    // modified 54 to 67. DecodeFileHeader repeats these offsets, so the two must change together.
    for (int i = 0; i < 7; ++i) {
        Put(out + 40 + 2 * i, h.created[i]);
        Put(out + 54 + 2 * i, h.modified[i]);
    }
    Put(out + 132, h.textOffset);
    Put(out + 140, h.textLength);
    Put(out + 144, h.itemHeaderSize);
    Put(out + 148, h.firstItem);
}

// Only copies fields out of the block; nothing is validated here. IsOrdFile checks the magic and
// signature, and the readers check offsets and lengths when they use them.
void DecodeFileHeader(const uint8_t in[kOrdHeaderSize], ORD_FILE_HEADER* h)
{
    h->magic = Get<uint32_t>(in);
    std::memcpy(h->signature, in + 4, 32);
    h->version = Get<uint32_t>(in + 36);
    for (int i = 0; i < 7; ++i) {
        h->created[i] = Get<uint16_t>(in + 40 + 2 * i);
        h->modified[i] = Get<uint16_t>(in + 54 + 2 * i);
    }
    h->textOffset = Get<uint64_t>(in + 132);
    h->textLength = Get<uint32_t>(in + 140);
    h->itemHeaderSize = Get<uint32_t>(in + 144);
    h->firstItem = Get<uint64_t>(in + 148);
}

void DecodeBandData(const uint8_t* in, size_t size, ORD_BAND_DATA* d)
{
    *d = ORD_BAND_DATA{};
    // The name is taken up to its first NUL and never past 127 bytes.
    const void* zero = std::memchr(in, 0, 127);
    // The record was zeroed above, so even a name cut at 127 bytes keeps a terminating NUL in the
    // last byte of the 128-byte field.
    const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - in) : 127;
    std::memcpy(d->name, in, n);
    d->role = Get<uint32_t>(in + 128);
    d->pixelType = Get<uint32_t>(in + 132);
    d->background = Get<double>(in + 136);
    // A 144-byte record ends right after background (136 + 8), so the three later fields keep
    // their zero defaults. The longer record ends after levels, at 160 + 4 = 164.
    if (size >= kOrdBandDataSize) {
        d->displayMinimum = Get<double>(in + 144);
        d->displayMaximum = Get<double>(in + 152);
        d->levels = Get<int32_t>(in + 160);
    }
}

bool IsReadableLevel(int64_t width, int64_t height, uint32_t blockWidth, uint32_t blockHeight)
{
    return width > 0 && height > 0 && blockWidth > 0 && blockHeight > 0;
}

// The walk uses this to refuse a raster layer or a level if even one of its bands has a type
// outside 1 to 10.
bool IsReadablePixelType(uint32_t pixelType)
{
    return pixelType >= 1 && pixelType <= 10;
}

// ---- output ------------------------------------------------------------------------------------

OrdOutput::~OrdOutput()
{
    Close();
}

// Keeps the first error code, since later failures are often only consequences of it. The failed
// flag is never cleared in this class, so one error makes every later result false.
void OrdOutput::Fail(int error)
{
    m_failed = true;
    if (m_error == 0)
        m_error = error;
}

// Writes the buffer at its own file position with pwrite, so patches made elsewhere in the file do
// not disturb where appends go. Without a descriptor it marks the output failed and leaves the
// buffer as it is.
bool OrdOutput::Flush()
{
    if (m_fd < 0)
        return m_failed = true, false;
    size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t n = ::pwrite(m_fd, m_buffer.data() + done, m_buffer.size() - done,
                                   static_cast<off_t>(m_flushed + done));
        // An interrupted call wrote nothing and is simply repeated. A result of zero sets no
        // errno, so it is recorded as EIO to keep the loop from spinning.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Fail(n < 0 ? errno : EIO);
            break;
        }
        done += static_cast<size_t>(n);
    }
    // What could not be written is dropped; positions go on as if it had been, so the layout
    // of the rest stays as announced (the save answers 0 anyway).
    m_flushed += m_buffer.size();
    m_buffer.clear();
    return !m_failed;
}

// Appends at Tell() by filling the buffer and flushing each time it reaches 4 MiB. A 10 MiB write
// into an empty buffer flushes twice and leaves 2 MiB waiting. The result covers earlier failures
// too, so true means nothing has gone wrong so far, not that the bytes are on the file.
bool OrdOutput::Write(const void* data, size_t size)
{
    if (m_fd < 0)
        return m_failed = true, false;
    // Reserving the full capacity once means the inserts below never have to reallocate.
    if (m_buffer.capacity() < kOutputBuffer)
        m_buffer.reserve(kOutputBuffer);
    const auto* p = static_cast<const uint8_t*>(data);
    bool ok = !m_failed;
    while (size > 0) {
        const size_t room = kOutputBuffer - m_buffer.size();
        const size_t n = std::min(room, size);
        m_buffer.insert(m_buffer.end(), p, p + n);
        p += n;
        size -= n;
        // Flush stands first in the condition so that it runs even when ok is already false;
        // otherwise the buffer would stay full, room would be 0 and the loop would not end.
        if (m_buffer.size() >= kOutputBuffer)
            ok = Flush() && ok;
    }
    return ok && !m_failed;
}

bool OrdOutput::WriteZeros(size_t size)
{
    static const uint8_t zeros[4096] = {};
    bool ok = true;
    while (size > 0) {
        const size_t n = std::min(size, sizeof(zeros));
        // Write is called before ok is tested, so the position still advances by the full size
        // after a failure. A size of 10000 goes out as 4096, 4096 and 1808 bytes.
        ok = Write(zeros, n) && ok;
        size -= n;
    }
    return ok;
}

// Overwrites bytes that were already appended and can never extend the output, so Tell() is the
// same before and after. A range that ends past Tell() marks the output failed.
bool OrdOutput::Patch(uint64_t offset, const void* data, size_t size)
{
    if (m_fd < 0 || offset + size > Tell())
        return m_failed = true, false;
    const auto* p = static_cast<const uint8_t*>(data);
    // The part that lies before the buffer is on the file already.
    if (offset < m_flushed) {
        // A patch can straddle the flush point. With m_flushed at 4194304, 8 bytes at 4194300 put
        // 4 on the file here and the other 4 at the start of the buffer below.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, m_flushed - offset));
        size_t done = 0;
        while (done < n) {
            const ssize_t w = ::pwrite(m_fd, p + done, n - done, static_cast<off_t>(offset + done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return Fail(w < 0 ? errno : EIO), false;
            done += static_cast<size_t>(w);
        }
        p += n;
        offset += n;
        size -= n;
    }
    // After the step above offset is at least m_flushed, so the subtraction cannot wrap, and the
    // check against Tell() keeps the copy inside the buffer.
    if (size > 0)
        std::memcpy(m_buffer.data() + (offset - m_flushed), p, size);
    return !m_failed;
}

// Every step runs even if an earlier one failed, so the descriptor is released in all cases, while
// Error() still reports the first cause. Calling it without an open file returns false.
bool OrdOutput::Finish()
{
    if (m_fd < 0)
        return false;
    bool ok = Flush();
    // The sync makes write errors that the system reports late show up here, before the save is
    // called successful.
    if (::fsync(m_fd) != 0) {
        Fail(errno);
        ok = false;
    }
    if (::close(m_fd) != 0) {
        Fail(errno);
        ok = false;
    }
    // The descriptor is given up even when close fails, so the destructor does not close the same
    // number a second time.
    m_fd = -1;
    return ok && !m_failed;
}

// Bytes still in the buffer are discarded, not written. A save that should keep its tail has to go
// through Finish() first.
void OrdOutput::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

// ---- the state ---------------------------------------------------------------------------------

ORD_FILE_STATE::~ORD_FILE_STATE()
{
    Release();
}

bool ORD_FILE_STATE::ReadAt(uint64_t offset, void* buffer, size_t size) const
{
    // The size is compared with what remains after offset rather than adding the two, so a huge
    // damaged offset cannot wrap around and pass. A read of 0 bytes exactly at the end of the file
    // succeeds.
    if (file < 0 || offset > fileSize || size > fileSize - offset)
        return false;
    return PreadAll(file, offset, buffer, size) == size;
}

bool ORD_FILE_STATE::ReadItemHeader(uint64_t offset, ORD_ITEM_HEADER* header) const
{
    uint8_t bytes[kOrdItemHeaderSize];
    // Offset 0 holds the file header, so as a link it means no item and is refused before any
    // read. On failure the caller's header is left untouched.
    if (offset == 0 || !ReadAt(offset, bytes, sizeof(bytes)))
        return false;
    DecodeOrdRecord(bytes, header);
    return true;
}

bool ORD_FILE_STATE::ReadString(uint64_t offset, std::string* out) const
{
    uint32_t length = 0;
    // The length is checked against the rest of the file before the string is allocated, so a
    // damaged length cannot ask for gigabytes from a small file.
    if (!ReadAt(offset, &length, 4) || length > Left(offset + 4))
        return false;
    std::string bytes(length, '\0');
    if (!ReadAt(offset + 4, bytes.data(), length))
        return false;
    // Cuts at the first NUL: a stored length of 6 holding "AB", a NUL and "CDE" gives "AB". The
    // output is assigned only after both reads succeeded.
    bytes.resize(std::strlen(bytes.c_str()));
    *out = std::move(bytes);
    return true;
}

bool ORD_FILE_STATE::NeedsMapping(uint64_t offset, uint64_t length) const
{
    // The lower bound is base + delta, the offset the window was mapped for, not the start of the
    // mapping. After MapWindow(200000) a request at 199000 maps again, although its bytes are in
    // view.
    return !view || offset < base + delta || offset + length > base + windowSize;
}

void ORD_FILE_STATE::Unmap()
{
    // munmap needs the length that was mapped, so windowSize may be reset only after this call.
    if (view)
        ::munmap(const_cast<uint8_t*>(view), static_cast<size_t>(windowSize));
    view = nullptr;
    windowSize = 0;
}

void ORD_FILE_STATE::MapWindow(uint64_t offset)
{
    // Only one window exists at a time, so pointers handed out earlier by Reach become invalid
    // here.
    Unmap();
    // mmap requires an offset that is a multiple of the page size. For offset 200000 the base
    // becomes 196608 and delta 3392.
    base = offset / kOrdGranularity * kOrdGranularity;
    delta = offset - base;
    // Nothing lies at or past the end of the file.
    if (file < 0 || offset >= fileSize)
        return;
    // The window runs from base to the end of the file or to the 64 MiB cap, whichever comes
    // first. If the mapping fails, view stays null and callers must test it.
    const uint64_t size = std::min(kOrdMaxWindow, fileSize - base);
    void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, file, static_cast<off_t>(base));
    if (p == MAP_FAILED)
        return;
    view = static_cast<const uint8_t*>(p);
    windowSize = size;
}

const uint8_t* ORD_FILE_STATE::Reach(uint64_t offset, uint64_t length)
{
    if (offset > fileSize || length > fileSize - offset)
        return nullptr;
    // Such a request can never fit a window, so it is read into readScratch, whose contents last
    // until the next request of this kind.
    if (length > kOrdMaxWindow) {
        readScratch.resize(static_cast<size_t>(length));
        return ReadAt(offset, readScratch.data(), static_cast<size_t>(length)) ? readScratch.data() : nullptr;
    }
    if (NeedsMapping(offset, length))
        MapWindow(offset);
    if (!view || offset + length > base + windowSize)
        return nullptr;
    // The result points into the current window and is valid only until a later call maps another
    // one or the state is released.
    return view + (offset - base);
}

bool ORD_FILE_STATE::WriteHeader()
{
    header = ORD_FILE_HEADER{};
    header.magic = kOrdMagic;
    // Copying one byte less than the field, over a zeroed header, keeps the signature terminated,
    // which IsOrdFile insists on.
    std::strncpy(header.signature, kOrdSignature, sizeof(header.signature) - 1);
    header.version = kOrdVersion;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    const time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &local);
    // struct tm counts years from 1900 and months from 0, hence the two corrections. The last
    // value is milliseconds: 250000000 ns is stored as 250.
    const uint16_t stamp[7] = {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                               static_cast<uint16_t>(local.tm_mday), static_cast<uint16_t>(local.tm_hour),
                               static_cast<uint16_t>(local.tm_min), static_cast<uint16_t>(local.tm_sec),
                               static_cast<uint16_t>(now.tv_nsec / 1000000)};
    std::memcpy(header.created, stamp, sizeof(stamp));
    std::memcpy(header.modified, stamp, sizeof(stamp));
    if (!text.empty()) {
        header.textOffset = kOrdHeaderSize;
        header.textLength = static_cast<uint32_t>(text.size());
    }
    header.itemHeaderSize = kOrdItemHeaderSize;
    // The first item is announced directly behind the text, so the next thing appended must be its
    // item header. With no text that is offset 276, with 100 bytes of text 376.
    header.firstItem = kOrdHeaderSize + header.textLength;
    uint8_t bytes[kOrdHeaderSize];
    EncodeFileHeader(header, bytes);
    bool ok = out.Write(bytes, sizeof(bytes));
    if (!text.empty())
        ok = out.Write(text.data(), text.size()) && ok;
    return ok;
}

bool ORD_FILE_STATE::ReadHeader()
{
    uint8_t bytes[kOrdHeaderSize];
    // fileSize must be set before this call, since ReadAt measures against it. A file too short
    // for the header fails here with the state's header unchanged.
    if (!ReadAt(0, bytes, sizeof(bytes)))
        return false;
    DecodeFileHeader(bytes, &header);
    text.clear();
    // The text serves nothing further; a length the file cannot hold is not read.
    if (header.textOffset != 0 && header.textLength != 0 && header.textLength <= Left(kOrdHeaderSize)) {
        text.resize(header.textLength);
        // An unreadable text is dropped without failing the header. It is read from right behind
        // the header, where WriteHeader puts it; textOffset only tells whether there is one.
        if (!ReadAt(kOrdHeaderSize, text.data(), text.size()))
            text.clear();
    }
    return true;
}

// link holds the position of the previous item header in the chain, 0 before the first. With items
// at 276 and 1000, the first call only records 276 and returns false, as there is nothing to
// patch; the second writes 1000 at 276 + 32 = 308. The link moves on even when the patch fails.
bool ORD_FILE_STATE::LinkNext(uint64_t* link, uint64_t position)
{
    if (!link)
        return false;
    bool ok = false;
    if (*link != 0)
        ok = out.Patch(*link + kOrdNextField, &position, 8);
    *link = position;
    return ok;
}

// Works like LinkNext but fills the child field, so for a parent at 276 the position goes to 276 +
// 40 = 316. Afterwards link refers to the child, not the parent.
bool ORD_FILE_STATE::LinkChild(uint64_t* link, uint64_t position)
{
    if (!link)
        return false;
    bool ok = false;
    if (*link != 0)
        ok = out.Patch(*link + kOrdChildField, &position, 8);
    *link = position;
    return ok;
}

// The next field is written as 0, which ends the chain until LinkNext patches it. The position
// needed for linking is the value of out.Tell() before this call.
bool ORD_FILE_STATE::WriteItemHeader(const char* name, uint32_t kind, uint64_t child, uint64_t data)
{
    ORD_ITEM_HEADER h;
    std::strncpy(h.name, name, sizeof(h.name) - 1);
    h.kind = kind;
    h.child = child;
    h.data = data;
    uint8_t bytes[kOrdItemHeaderSize];
    EncodeOrdRecord(h, bytes);
    return out.Write(bytes, sizeof(bytes));
}

void ORD_FILE_STATE::Release()
{
    // Can be called again on a released state, as the destructor does: each resource is marked
    // gone once it is freed. Output that was not finished is discarded by out.Close(). The header
    // and text keep their values.
    ClearItems();
    Unmap();
    mapping = false;
    if (file >= 0)
        ::close(file);
    file = -1;
    out.Close();
    topLink = 0;
    scratch.clear();
    scratch.shrink_to_fit();
    readScratch.clear();
    readScratch.shrink_to_fit();
    base = delta = windowSize = 0;
    fileSize = 0;
}

bool OrdChainGuard::Visit(uint64_t offset)
{
    // For a file of 640 bytes the limit is 640 / 64 + 1 = 11 steps, which also bounds the memory
    // the set can take.
    if (offset == 0 || m_seen.size() >= m_limit)
        return false;
    return m_seen.insert(offset).second;
}

bool IsOrdFile(const char* path)
{
    if (!path)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint8_t bytes[kOrdHeaderSize];
    const size_t got = PreadAll(fd, 0, bytes, sizeof(bytes));
    ::close(fd);
    // A file shorter than the header is no own-format file.
    if (got != sizeof(bytes))
        return false;
    ORD_FILE_HEADER h;
    DecodeFileHeader(bytes, &h);
    // The signature comes from an arbitrary file and may lack a NUL, so its length is checked
    // before strcmp, which would otherwise read past the field. The version plays no part in the
    // answer.
    return h.magic == kOrdMagic && ::strnlen(h.signature, 32) < 32 && std::strcmp(h.signature, kOrdSignature) == 0;
}

// ---- the directory walk ------------------------------------------------------------------------

namespace {

// Reads the band data of a band item; false when it cannot be read.
bool ReadBand(const ORD_FILE_STATE& s, const ORD_ITEM_HEADER& h, CORD_ImageBand* band)
{
    // Version 1 stores the shorter record. Asking for the full size there would read into whatever
    // follows, or fail at the end of the file.
    const size_t size = s.header.version == 1 ? kOrdBandDataSizeV1 : kOrdBandDataSize;
    uint8_t bytes[kOrdBandDataSize];
    if (!s.ReadAt(h.data, bytes, size))
        return false;
    band->header = h;
    DecodeBandData(bytes, size, &band->data);
    return true;
}

// Collects the children of one raster item into r. Unknown kinds are skipped, while a child whose
// data cannot be read stops the walk and leaves what was found before it. The caller then judges
// with IsUsableRaster whether that is enough.
void ReadRasterChildren(const ORD_FILE_STATE& s, const ORD_ITEM_HEADER& layer, CORD_RasterLayer* r)
{
    OrdChainGuard chain(s.fileSize);
    bool subImagesEnded = false;
    for (uint64_t at = layer.child; chain.Visit(at);) {
        ORD_ITEM_HEADER h;
        if (!s.ReadItemHeader(at, &h))
            break;
        bool ok = true;
        switch (h.kind) {
        case ORD_KIND_GEOINFO: {
            auto bytes = std::make_unique<uint8_t[]>(kOrdGeoInfoSize);
            ok = s.ReadAt(h.data, bytes.get(), kOrdGeoInfoSize);
            if (ok)
                r->geoInfo = std::move(bytes);
            break;
        }
        case ORD_KIND_PRINT_RESOLUTION: {
            auto bytes = std::make_unique<uint8_t[]>(kOrdPrintResolutionSize);
            ok = s.ReadAt(h.data, bytes.get(), kOrdPrintResolutionSize);
            if (ok)
                r->printResolution = std::move(bytes);
            break;
        }
        case ORD_KIND_SUBIMAGE: {
            uint8_t bytes[kOrdSubImageDataSize];
            ok = s.ReadAt(h.data, bytes, sizeof(bytes));
            // Once the list of levels has ended, later levels are passed over but the walk goes
            // on, so bands or a palette behind them are still found.
            if (!ok || subImagesEnded)
                break;
            CORD_SubImage level;
            level.header = h;
            DecodeOrdRecord(bytes, &level.data);
            // Each nested chain gets a guard of its own, because offsets seen in the outer chain
            // say nothing about loops in this one.
            OrdChainGuard bands(s.fileSize);
            for (uint64_t c = h.child; bands.Visit(c);) {
                ORD_ITEM_HEADER bh;
                if (!s.ReadItemHeader(c, &bh))
                    break;
                if (bh.kind == ORD_KIND_BAND) {
                    CORD_ImageBand band;
                    // This leaves only the loop over the bands. The level is still judged below by
                    // the bands read so far.
                    if (!ReadBand(s, bh, &band))
                        break;
                    level.bands.push_back(std::move(band));
                }
                c = bh.next;
            }
            // A level that cannot be read ends the list of levels: the ones after it would be
            // taken for the wrong level numbers.
            bool usable = IsReadableLevel(level.data.width, level.data.height, level.data.blockWidth,
                                          level.data.blockHeight)
                && !level.bands.empty();
            for (const CORD_ImageBand& b : level.bands)
                usable = usable && IsReadablePixelType(b.data.pixelType);
            if (usable)
                r->subImages.push_back(std::move(level));
            else
                subImagesEnded = true;
            break;
        }
        case ORD_KIND_BAND: {
            CORD_ImageBand band;
            ok = ReadBand(s, h, &band);
            if (!ok)
                break;
            OrdChainGuard children(s.fileSize);
            for (uint64_t c = h.child; children.Visit(c);) {
                ORD_ITEM_HEADER ch;
                if (!s.ReadItemHeader(c, &ch))
                    break;
                if (ch.kind == ORD_KIND_STATISTICS) {
                    uint8_t stats[kOrdStatisticsSize];
                    // Unreadable statistics end the search but do not cost the band, which is kept
                    // with hasStatistics false unless an earlier item set it.
                    if (!s.ReadAt(ch.data, stats, sizeof(stats)))
                        break;
                    std::memcpy(band.statistics, stats, sizeof(stats));
                    band.hasStatistics = true;
                }
                c = ch.next;
            }
            r->bands.push_back(std::move(band));
            break;
        }
        case ORD_KIND_VIEW_BANDS: {
            uint32_t n = 0;
            ok = s.ReadAt(h.data, &n, 4);
            if (!ok)
                break;
            // Five channels at most; more would be ignored by the layer anyway.
            n = std::min(n, kOrdViewChannels);
            // The data is a u32 count followed by pairs of 32-bit values. The count is capped
            // before it sizes anything, so a stored 1000000 leads to 40 bytes being read.
            std::vector<uint8_t> bytes(static_cast<size_t>(n) * 8);
            ok = s.ReadAt(h.data + 4, bytes.data(), bytes.size());
            if (!ok)
                break;
            // Resized only after the read succeeded, so a damaged item leaves an earlier list in
            // place. Entry 2 takes band from byte 16 and shown from byte 20.
            r->viewBands.resize(n);
            for (uint32_t i = 0; i < n; ++i) {
                r->viewBands[i].band = Get<int32_t>(bytes.data() + 8 * i);
                r->viewBands[i].shown = Get<int32_t>(bytes.data() + 8 * i + 4);
            }
            break;
        }
        // For these three kinds only the item header is kept and its data offset is still
        // unchecked. When a kind occurs twice, the last one wins.
        case ORD_KIND_HISTOGRAM:
            r->histogram = std::make_unique<ORD_ITEM_HEADER>(h);
            break;
        case ORD_KIND_PALETTE:
            r->palette = std::make_unique<ORD_ITEM_HEADER>(h);
            break;
        case ORD_KIND_GRADIENT:
            r->gradient = std::make_unique<ORD_ITEM_HEADER>(h);
            break;
        default:
            break;
        }
        if (!ok)
            break;
        at = h.next;
    }
    // The stored count is replaced by the number of bands actually read, so loops up to bandCount
    // stay inside the vector.
    r->data.bandCount = static_cast<int32_t>(r->bands.size());
}

// Whether what the walk found of a raster layer can be read: a level-0 size and block size and
// at least one band of a known pixel type.
bool IsUsableRaster(const CORD_RasterLayer& r)
{
    // The size alone is not enough: a layer whose walk broke off before its first band is refused
    // as well.
    if (!IsReadableLevel(r.data.width, r.data.height, r.data.blockWidth, r.data.blockHeight) || r.bands.empty())
        return false;
    for (const CORD_ImageBand& b : r.bands)
        if (!IsReadablePixelType(b.data.pixelType))
            return false;
    return true;
}

}  // namespace

bool ORD_FILE_STATE::ReadDirectory()
{
    // Expects fileSize and header to be set, as firstItem is where the walk starts. Damage
    // shortens or thins the list but never changes the result, which is true even for an empty
    // one.
    items.clear();
    OrdChainGuard chain(fileSize);
    for (uint64_t at = header.firstItem; chain.Visit(at);) {
        ORD_ITEM_HEADER h;
        if (!ReadItemHeader(at, &h))
            break;
        auto item = std::make_unique<CORD_FileItem>();
        item->header = h;
        // An item that cannot be used is left out by keep alone. Its next link is still followed,
        // so one bad layer does not hide those behind it.
        bool keep = true;
        switch (h.kind) {
        case ORD_KIND_RASTER: {
            uint8_t bytes[kOrdLayerDataSize];
            if (!ReadAt(h.data, bytes, sizeof(bytes))) {
                keep = false;
                break;
            }
            item->className = "RASTER";
            item->raster = std::make_unique<CORD_RasterLayer>();
            DecodeOrdRecord(bytes, &item->raster->data);
            // Runs after the stored layer data is decoded, because it overwrites bandCount in that
            // data.
            ReadRasterChildren(*this, h, item->raster.get());
            keep = IsUsableRaster(*item->raster);
            break;
        }
        case ORD_KIND_VECTOR:
        case ORD_KIND_TEXT:
        case ORD_KIND_GCP:
        case ORD_KIND_SELECT: {
            item->className = h.kind == ORD_KIND_VECTOR ? "VECTOR"
                : h.kind == ORD_KIND_TEXT               ? "TEXT"
                : h.kind == ORD_KIND_GCP                ? "GCP"
                                                        : "SELECT";
            item->holder = std::make_unique<CORD_GeoInfoHolder>();
            OrdChainGuard children(fileSize);
            for (uint64_t c = h.child; children.Visit(c);) {
                ORD_ITEM_HEADER ch;
                if (!ReadItemHeader(c, &ch))
                    break;
                if (ch.kind == ORD_KIND_GEOINFO) {
                    auto bytes = std::make_unique<uint8_t[]>(kOrdGeoInfoSize);
                    // Missing or unreadable geo information does not drop the item; its holder is
                    // then kept with geoInfo null.
                    if (!ReadAt(ch.data, bytes.get(), kOrdGeoInfoSize))
                        break;
                    item->holder->geoInfo = std::move(bytes);
                }
                c = ch.next;
            }
            break;
        }
        case ORD_KIND_CUSTOM:
            // The class name of a custom item comes from the file itself, and without one the item
            // is dropped.
            keep = ReadString(h.data, &item->className) && !item->className.empty();
            break;
        default:
            keep = false;
            break;
        }
        if (keep)
            items.push_back(std::move(item));
        at = h.next;
    }
    return true;
}
