// Block reads of an ERDAS IMAGINE image: the block directories, the mapping window, the choice
// of the stored pyramid level that serves a requested level, and the copy of one block of
// every requested band into the kernel's buffers, stepping through the source where the
// stored level is larger than the requested one.
//
// Block bytes come through one mapped view of at most 16 MiB per file. Linux maps past the
// end of a file and faults at the first touch, so nothing is ever mapped or touched past the
// size taken at open: a block that leaves its file reads as zeros and fails the call.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ErdasModel.h"
#include "platform/ByteIO.h"
#include "platform/SysInfo.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"

namespace {

constexpr uint64_t kViewCap = 16u * 1024 * 1024;
constexpr int64_t kCarryUnit = 100000000;
// The largest block the run-length decoder fills; no real file comes near it.
constexpr uint64_t kMaxDecodedBlock = 64u * 1024 * 1024;
constexpr size_t kBlockInfoSize = 14;

void LoadDirectory(const erdas::FileReader& file, CHFAFile::CLayer& layer, bool fullResolution)
{
    layer.blockInfo.clear();
    if (!layer.statePresent)
        return;
    uint64_t want = layer.virtualBlockCount;
    if (fullResolution)
        want = std::min<uint64_t>(want, layer.blockInfoCount);
    // Never more entries than the file holds from the directory's offset.
    want = std::min<uint64_t>(want, file.Left(layer.blockInfoOffset) / kBlockInfoSize);
    if (want == 0)
        return;
    std::vector<uint8_t> bytes(static_cast<size_t>(want * kBlockInfoSize));
    const size_t got = file.ReadAt(layer.blockInfoOffset, bytes.data(), bytes.size());
    const size_t entries = got / kBlockInfoSize;
    layer.blockInfo.resize(entries);
    ov::ByteReader r(bytes.data(), got);
    for (CHFAFile::BlockInfo& e : layer.blockInfo) {
        e.fileCode = r.U16();
        e.offset = r.U32();
        e.size = r.U32();
        e.logvalid = r.U16();
        e.compressionType = r.U16();
    }
    // The free-list pointer that follows the directory; kept, not used for reading.
    uint8_t tail[8] = {};
    if (file.ReadAt(layer.blockInfoOffset + static_cast<uint64_t>(entries) * kBlockInfoSize, tail, 8) == 8) {
        ov::ByteReader t(tail, 8);
        layer.freeListCount = t.U32();
        layer.freeListOffset = t.U32();
    }
}

// A stepped copy of whole-byte elements: `count` elements, the source advancing by `whole`
// elements and `fraction` 1/100000000 parts of one; never past `available` source elements.
void StepCopy(uint8_t* out, const uint8_t* src, uint32_t e, int64_t count, int64_t available, int64_t whole,
              int64_t fraction)
{
    int64_t index = 0;
    int64_t carry = 0;
    for (int64_t t = 0; t < count && index < available; ++t) {
        std::memcpy(out + t * e, src + index * e, e);
        index += whole;
        carry += fraction;
        if (carry >= kCarryUnit) {
            carry %= kCarryUnit;
            ++index;
        }
    }
}

}  // namespace

// --- the file's block directories and mapping window -----------------------------------------

void CHFAFile::LoadBlockTables()
{
    for (CLayer& band : bands) {
        LoadDirectory(m_file, band, true);
        for (CLayer& level : band.levels)
            LoadDirectory(m_file, level, false);
    }
    blockTablesLoaded = 1;
}

void CHFAFile::CloseMapping()
{
    for (View& v : m_views) {
        if (v.data)
            ov::FileMapping::UnmapView(v.data, v.length);
        v = View{};
    }
    m_lastView = nullptr;
    m_mapping.Close();
}

void CHFAFile::OpenMapping(int which)
{
    CloseMapping();
    const erdas::FileReader& reader = which == 1 ? m_spill : m_file;
    if (reader.fd < 0)
        return;
    // The mapping takes its own descriptor of the very file the reader has open.
    const std::string self = "/proc/self/fd/" + std::to_string(reader.fd);
    if (m_mapping.OpenExisting(self, false))
        m_mappedFile = which;
}

bool CHFAFile::MapView(uint64_t offset)
{
    View* slot = &m_views[0];
    for (View& v : m_views)
        if (!v.data || v.used < slot->used) {
            slot = &v;
            if (!v.data)
                break;
        }
    if (slot->data)
        ov::FileMapping::UnmapView(slot->data, slot->length);
    *slot = View{};
    m_lastView = nullptr;
    const erdas::FileReader& reader = m_mappedFile == 1 ? m_spill : m_file;
    const uint64_t size = std::min<uint64_t>(reader.size, m_mapping.Size());
    const uint64_t granularity = ov::AllocationGranularity();
    const uint64_t start = offset / granularity * granularity;
    if (!m_mapping.IsOpen() || start >= size)
        return false;
    const uint64_t length = std::min<uint64_t>(kViewCap, size - start);
    void* view = m_mapping.MapView(start, static_cast<size_t>(length), false);
    if (!view)
        return false;
    slot->data = static_cast<uint8_t*>(view);
    slot->length = static_cast<size_t>(length);
    slot->start = start;
    slot->delta = offset - start;
    slot->used = ++m_clock;
    m_lastView = slot;
    return true;
}

const uint8_t* CHFAFile::Bytes(int which, uint64_t offset, uint64_t size, std::vector<uint8_t>& scratch)
{
    const erdas::FileReader& reader = which == 1 ? m_spill : m_file;
    if (reader.fd < 0 || size == 0 || offset >= reader.size || size > reader.size - offset)
        return nullptr;
    const uint64_t granularity = ov::AllocationGranularity();
    if (size > kViewCap - (offset % granularity)) {
        // Longer than any view: read it.
        scratch.resize(static_cast<size_t>(size));
        if (reader.ReadAt(offset, scratch.data(), scratch.size()) != scratch.size())
            return nullptr;
        return scratch.data();
    }
    if (!IsMapped(which))
        OpenMapping(which);
    if (!IsMapped(which))
        return nullptr;
    for (View& v : m_views)
        if (v.data && offset >= v.start + v.delta && offset + size <= v.start + v.length) {
            v.used = ++m_clock;
            return v.data + (offset - v.start);
        }
    if (!MapView(offset) || !m_lastView)
        return nullptr;
    const View& v = *m_lastView;
    if (offset + size > v.start + v.length)
        return nullptr;
    return v.data + (offset - v.start);
}

// --- the image's level choice and block reads --------------------------------------------------

void CEimg::ChooseSource(int level)
{
    const double F = std::ldexp(1.0, std::clamp(level, 0, 1000));
    m_current = m_main.get();
    m_levelIndex = -1;
    m_scale = F;
    m_level = level;
    if (F <= 1.0 || !m_main || m_main->bands.empty())
        return;
    const CHFAFile::CLayer& full = m_main->bands[0];
    const double W0 = full.width;
    const double H0 = full.height;
    uint32_t bestW = full.width;
    uint32_t bestH = full.height;
    double ratio = 0.0;
    auto walk = [&](CHFAFile* file) {
        // A companion that did not open, or has no bands, has no levels.
        if (!file || file->bands.empty())
            return;
        const auto& levels = file->bands[0].levels;
        for (size_t i = 0; i < levels.size(); ++i) {
            const CHFAFile::CLayer& l = levels[i];
            if (!l.HasValidRaster())
                continue;
            if (W0 / F <= l.width && H0 / F <= l.height && l.height < bestH && l.width < bestW) {
                m_current = file;
                m_levelIndex = static_cast<int>(i);
                bestW = l.width;
                bestH = l.height;
                ratio = std::min(W0 / l.width, H0 / l.height);
            }
        }
    };
    walk(m_main.get());
    walk(m_companion.get());
    if (ratio != 0.0 && m_current && m_levelIndex >= 0) {
        // A stored level of the level's own size (its columns and rows rounded either way)
        // is that level pixel for pixel: a scale from the sizes' ratio would be off by up
        // to a pixel's part and lose the last column or row.
        const CHFAFile::CLayer& chosen = m_current->bands[0].levels[static_cast<size_t>(m_levelIndex)];
        auto sameSize = [F](double full, uint32_t stored) {
            return stored == static_cast<uint32_t>(std::ceil(full / F)) ||
                   stored == static_cast<uint32_t>(std::floor(full / F));
        };
        if (sameSize(W0, chosen.width) && sameSize(H0, chosen.height)) {
            m_scale = 1.0;
            return;
        }
    }
    if (ratio != 0.0) {
        m_scale = F / ratio;
        const double n = std::trunc(m_scale + 0.5);
        if (std::fabs(n - m_scale) < 0.01)
            m_scale = n;
    }
}

const CHFAFile::CLayer* CEimg::Source(int b, CHFAFile** file, double* scale) const
{
    if (m_levelIndex >= 0 && m_current) {
        const auto& bands = m_current->bands;
        if (static_cast<size_t>(b) < bands.size() && static_cast<size_t>(m_levelIndex) < bands[b].levels.size()) {
            const CHFAFile::CLayer& level = bands[b].levels[static_cast<size_t>(m_levelIndex)];
            if (level.HasValidRaster()) {
                *file = m_current;
                *scale = m_scale;
                return &level;
            }
        }
        // This band lacks the chosen level: its own full-resolution data, stepped.
        *file = m_main.get();
        *scale = std::ldexp(1.0, std::clamp(m_level, 0, 1000));
        return &m_main->bands[static_cast<size_t>(b)];
    }
    *file = m_main.get();
    *scale = m_scale;
    return &m_main->bands[static_cast<size_t>(b)];
}

const uint8_t* CEimg::Decoded(CHFAFile* file, const CHFAFile::CLayer& layer, uint64_t index,
                              const CHFAFile::BlockInfo& entry, bool* readFailed)
{
    for (const DecodedBlock& d : m_decoded)
        if (d.layer == &layer && d.index == index)
            return d.ok ? d.pixels.data() : nullptr;
    const uint8_t* raw = file->Bytes(0, entry.offset, entry.size, m_scratch);
    if (!raw) {
        *readFailed = true;
        return nullptr;
    }
    // A handful of blocks at a time, at most 64 MiB of them; the oldest gives way.
    const size_t kept = static_cast<size_t>(
        std::clamp<uint64_t>(kMaxDecodedBlock / std::max<uint32_t>(layer.bytesPerBlock, 1), 1, 16));
    DecodedBlock* slot = nullptr;
    for (DecodedBlock& d : m_decoded)
        if (!d.layer) {
            slot = &d;
            break;
        }
    if (!slot && m_decoded.size() < kept) {
        m_decoded.emplace_back();
        slot = &m_decoded.back();
    }
    if (!slot) {
        slot = &m_decoded[m_decodedNext % m_decoded.size()];
        m_decodedNext = (m_decodedNext + 1) % m_decoded.size();
    }
    DecodedBlock& d = *slot;
    d.layer = &layer;
    d.index = index;
    d.pixels.assign(layer.bytesPerBlock, 0);
    d.ok = erdas::DecodeRunLengthBlock(raw, entry.size,
                                       static_cast<uint32_t>(static_cast<uint64_t>(layer.blockWidth) * layer.blockHeight),
                                       layer.bitsPerPixel, d.pixels.data());
    return d.ok ? d.pixels.data() : nullptr;
}

int CEimg::ReadBlock(COV_FileInfo* fi, int64_t x, int64_t y, uint32_t W, uint32_t H, int count,
                     const int32_t* bandIndices, void* const* buffers, int level)
{
    auto* image = fi ? dynamic_cast<COV_ImageInfo*>(fi->GetItem(0)) : nullptr;
    if (!image || !m_main || count < 0 || (count > 0 && (!bandIndices || !buffers)))
        return 0;
    const size_t bandCount = m_main->bands.size();
    auto usable = [&](int k) {
        const int b = bandIndices[k];
        return b >= 0 && static_cast<size_t>(b) < bandCount && b < image->GetBandCount() && buffers[k];
    };
    for (int k = 0; k < count; ++k)
        if (usable(k))
            std::memset(buffers[k], 0, static_cast<size_t>(W) * H * image->GetPixelSize(bandIndices[k]));
    if (x < 0 || y < 0 || W == 0 || H == 0)
        return 1;
    if (level < 0)
        level = 0;
    // Decoded blocks serve the rows of one request; the next request reads other blocks.
    for (DecodedBlock& d : m_decoded)
        d.layer = nullptr;
    m_decodedNext = 0;
    if (level != m_level)
        ChooseSource(level);

    int answer = 1;
    int error = OV_FILE_ERROR_READ;
    for (int k = 0; k < count; ++k) {
        if (!usable(k))
            continue;
        const int b = bandIndices[k];
        CHFAFile* file = nullptr;
        double s = 1.0;
        const CHFAFile::CLayer& L = *Source(b, &file, &s);
        if (!file->blockTablesLoaded)
            file->LoadBlockTables();
        const int which = L.statePresent ? 0 : (!L.externalName.empty() ? 1 : -1);
        if (which < 0 || !L.HasValidRaster())
            continue;

        const double w = L.width;
        const double h = L.height;
        const double xd = static_cast<double>(x);
        const double yd = static_cast<double>(y);
        int64_t C = W;
        if ((xd + 1) * W > w / s)
            C = std::max<int64_t>(0, static_cast<int64_t>(std::trunc(std::max(-1.0, w / s - xd * W))));
        int64_t R = H;
        if ((yd + 1) * H > h / s)
            R = std::max<int64_t>(0, static_cast<int64_t>(std::trunc(std::max(-1.0, h / s - yd * H))));
        C = std::min<int64_t>(C, W);
        R = std::min<int64_t>(R, H);
        if (C <= 0 || R <= 0)
            continue;

        const int64_t whole = static_cast<int64_t>(std::trunc(s));
        const int64_t fraction = static_cast<int64_t>(std::trunc((s - std::trunc(s)) * kCarryUnit));
        const int64_t bw = L.blockWidth;
        const int64_t bh = L.blockHeight;
        const int64_t c0 = static_cast<int64_t>(std::trunc(xd * W * s));
        const int64_t cEnd = std::min<int64_t>(c0 + static_cast<int64_t>(std::trunc(C * s)), L.width);
        const int64_t r0 = static_cast<int64_t>(std::trunc(yd * H * s));
        if (cEnd <= c0)
            continue;
        const int64_t b0 = c0 / bw;
        const int64_t b1 = (cEnd - 1) / bw;
        const uint32_t bits = L.bitsPerPixel;
        const uint32_t e = bits >= 8 ? bits / 8 : 1;
        const bool subByte = bits < 8;
        auto* out = static_cast<uint8_t*>(buffers[k]);
        const uint32_t outSize = image->GetPixelSize(b);
        if (outSize != e)
            continue;  // the description and the file disagree on the pixel size

        int64_t rowCarry = 0;
        for (int64_t j = 0; j < R; ++j) {
            const int64_t srcRow = static_cast<int64_t>(std::trunc(j * s)) + r0;
            if (srcRow >= L.height)
                break;
            const int64_t blockRow = srcRow / bh;
            const int64_t rowInBlock = srcRow % bh;
            const int64_t rowStart = j * static_cast<int64_t>(W);
            int64_t p = rowStart;
            for (int64_t bc = b0; bc <= b1; ++bc) {
                const int64_t first = bc == b0 ? c0 % bw : 0;
                const int64_t end = bc == b1 ? ((cEnd - 1) % bw) + 1 : bw;
                const int64_t n = end - first;
                const int64_t d = static_cast<int64_t>(std::trunc(n / s));
                const int64_t g = static_cast<int64_t>(std::trunc((n / s - d) * kCarryUnit));
                const uint64_t blockIndex = static_cast<uint64_t>(blockRow) * L.blocksPerRow + static_cast<uint64_t>(bc);

                // The block's bytes, or null for a block without data.
                const uint8_t* block = nullptr;
                if (which == 0) {
                    const CHFAFile::BlockInfo* entry =
                        blockIndex < L.blockInfo.size() ? &L.blockInfo[static_cast<size_t>(blockIndex)] : nullptr;
                    if (entry && entry->logvalid != 0) {
                        const uint64_t size = entry->size;
                        const uint64_t fileSize = file->Main().size;
                        if (entry->offset >= fileSize || size > fileSize - entry->offset) {
                            answer = 0;
                        } else if (entry->compressionType == 0) {
                            if (size < L.bytesPerBlock) {
                                // A block that holds less than its pixels: not zeros, a fault.
                                answer = 0;
                                error = OV_FILE_ERROR_DATA;
                            } else {
                                block = file->Bytes(0, entry->offset, L.bytesPerBlock, m_scratch);
                                if (!block)
                                    return fi->error = OV_FILE_ERROR_READ, 0;
                            }
                        } else if (entry->compressionType == 1 &&
                                   static_cast<uint64_t>(L.bytesPerBlock) <= kMaxDecodedBlock) {
                            bool failed = false;
                            block = Decoded(file, L, blockIndex, *entry, &failed);
                            if (failed)
                                return fi->error = OV_FILE_ERROR_READ, 0;
                            if (!block) {
                                answer = 0;
                                error = OV_FILE_ERROR_DATA;
                            }
                        } else {
                            // A compression this reader does not know, or a block too large
                            // to decode: the read fails rather than answer zeros.
                            answer = 0;
                            error = OV_FILE_ERROR_DATA;
                        }
                    }
                } else {
                    const unsigned __int128 offset =
                        static_cast<unsigned __int128>(static_cast<uint64_t>(L.externalBase)) +
                        static_cast<unsigned __int128>(blockIndex) * L.layerStackCount * L.bytesPerBlock;
                    const uint64_t spillSize = file->Spill().size;
                    if (file->Spill().fd < 0)
                        return fi->error = OV_FILE_ERROR_READ, 0;
                    if (L.externalBase < 0 || offset >= spillSize || L.bytesPerBlock > spillSize - offset) {
                        answer = 0;
                    } else {
                        block = file->Bytes(1, static_cast<uint64_t>(offset), L.bytesPerBlock, m_scratch);
                        if (!block)
                            return fi->error = OV_FILE_ERROR_READ, 0;
                    }
                }

                const int64_t room = std::max<int64_t>(0, rowStart + W - p);
                if (block && room > 0) {
                    const int64_t q = rowInBlock * bw + first;
                    if (subByte) {
                        const int64_t cnt = std::min(d, room);
                        const uint64_t bit = static_cast<uint64_t>(q) * bits;
                        const uint8_t* src = block + bit / 8;
                        if (bits == 1)
                            erdas::Unpack1Bit(out + p, src, static_cast<uint32_t>(cnt), static_cast<int>(bit % 8), s);
                        else if (bits == 2)
                            erdas::Unpack2Bit(out + p, src, static_cast<uint32_t>(cnt), static_cast<int>(bit % 8), s);
                        else
                            erdas::Unpack4Bit(out + p, src, static_cast<uint32_t>(cnt), static_cast<int>(bit % 8), s);
                    } else if (s == 1.0) {
                        std::memcpy(out + p * e, block + q * e, static_cast<size_t>(std::min(d, room) * e));
                    } else {
                        int64_t cnt = d;
                        if (g != 0 && d < n && d + (p - rowStart) < W)
                            ++cnt;
                        StepCopy(out + p * e, block + q * e, e, std::min(cnt, room), bw - first, whole, fraction);
                    }
                }
                p += d;
                rowCarry += g;
                if (rowCarry >= kCarryUnit) {
                    rowCarry %= kCarryUnit;
                    ++p;
                }
            }
        }
    }
    if (!answer)
        fi->error = error;
    return answer;
}
