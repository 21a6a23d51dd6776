#include "styles/StyleObject.h"

#include <QImage>

#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/ByteIO.h"
#include "platform/Cp1251.h"
#include "styles/StyleSet.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "display/MemoryDC.h"

namespace {

std::array<std::atomic<ov::StyleMaker>, 5> g_makers{};

// The kernel's own set behind an owning set, or null for a set of another implementation.
CStyleSet* KernelSet(COV_StyleSet* set)
{
    return set ? dynamic_cast<CStyleSet*>(set) : nullptr;
}

}  // namespace

namespace ov {

COV_ManagerVectorStyle* StyleManagerOf(CKOR* kor)
{
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    return app ? app->GetStyleManager() : nullptr;
}

QImage* MakeStylePreview(CKOR* kor, int width, int height, const std::function<void(Ckor_MemoryDC*)>& draw)
{
    Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(kor);
    if (!dc)
        return nullptr;
    QImage* preview = nullptr;
    if (dc->CreateObjectMemDC(nullptr, width, height, 32) >= 0 && dc->GetBits()) {
        const uint32_t white = 0xFFFFFF;
        dc->FillColor(nullptr, &white);
        draw(dc);
        preview = new (std::nothrow) QImage(width, height, QImage::Format_RGB32);
        if (preview) {
            const ov::BITMAPINFOHEADER& header = dc->GetBitmapInfo()->bmiHeader;
            for (int y = 0; y < height; ++y)
                std::memcpy(preview->scanLine(y), ov::DibRowFromTop(dc->GetBits(), header, y),
                            static_cast<size_t>(width) * 4);
        }
    }
    Ckor_MemoryDC::DeleteObject(dc);
    return preview;
}

void SetStyleMaker(int kind, StyleMaker maker)
{
    if (ov::IsStyleKind(kind))
        g_makers[static_cast<size_t>(kind)].store(maker);
}

StyleMaker GetStyleMaker(int kind)
{
    return ov::IsStyleKind(kind) ? g_makers[static_cast<size_t>(kind)].load() : nullptr;
}

CStyleObject* MakeStyle(COV_StyleSet* set, int kind, const GUID* guid)
{
    StyleMaker maker = GetStyleMaker(kind);
    return maker ? maker(set, kind, guid) : nullptr;
}

}  // namespace ov

// --- Construction ------------------------------------------------------------------------------

CStyleObject::CStyleObject(COV_StyleSet* set, int kind)
    : CStyleObject(set, kind, ov::NewGuid())
{
}

CStyleObject::CStyleObject(COV_StyleSet* set, int kind, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
    : CStyleObject(set, kind, GuidFromWords(w0, w1, w2, w3))
{
}

CStyleObject::CStyleObject(COV_StyleSet* set, int kind, const ov::GUID& guid)
    : m_kind(kind)
    , m_guid(guid)
    , m_set(set)
{
    // Nobody else sees the style yet (the set's lock publishes it): a fenced store here would
    // wait for every store of the construction, once for each style a file brings in.
    m_count.store(1, std::memory_order_relaxed);
}

CStyleObject::CStyleObject(COV_StyleSet* set, int kind, const char* name)
    : CStyleObject(set, kind)
{
    SetName(name);
}

CStyleObject::CStyleObject(COV_StyleSet* set, const CStyleObject& source)
    : m_kind(source.m_kind)
    , m_guid(source.m_guid)
    , m_set(set)
    , m_colour(source.m_colour)
    , m_width(source.m_width)
    , m_groundWidth(source.m_groundWidth)
    , m_mode(source.m_mode)
{
    std::memcpy(m_name, source.m_name, sizeof(m_name));
    m_count.store(1, std::memory_order_relaxed);
}

CStyleObject::~CStyleObject() = default;

void CStyleObject::SetRemoved(bool removed)
{
    m_removed.store(removed, std::memory_order_release);
}

// --- Counting ----------------------------------------------------------------------------------

int CStyleObject::AddRef()
{
    return m_count.fetch_add(1, std::memory_order_relaxed) + 1;
}

int CStyleObject::Release()
{
    // Above 1 nobody can be racing us to 0, and lookups may go on in parallel.
    int count = m_count.load(std::memory_order_relaxed);
    while (count > 1) {
        if (m_count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
            return count - 1;
    }
    return ReleaseLast();
}

int CStyleObject::ReleaseLast()
{
    CStyleSet* set = KernelSet(GetStyleSet());
    if (set) {
        std::unique_lock lock(set->Lock());
        const int count = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count > 0)
            return count;   // a lookup took a reference while we waited for the lock
        // The set may have let go of the style while we waited (its destruction).
        if (KernelSet(GetStyleSet()) == set)
            set->DetachStyle(this);
    } else {
        const int count = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count > 0)
            return count;
    }
    delete this;
    return 0;
}

// --- GUIDs -------------------------------------------------------------------------------------

ov::GUID CStyleObject::GuidFromWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    const uint32_t words[4] = {w0, w1, w2, w3};
    ov::GUID guid;
    std::memcpy(&guid, words, sizeof(guid));
    return guid;
}

void CStyleObject::GuidToWords(const ov::GUID& guid, uint32_t words[4])
{
    std::memcpy(words, &guid, sizeof(guid));
}

void CStyleObject::Rekey(const ov::GUID& guid)
{
    CStyleSet* set = ov::IsStyleKind(m_kind) ? KernelSet(GetStyleSet()) : nullptr;
    if (!set) {
        m_guid = guid;
        return;
    }
    std::lock_guard lock(set->Lock());
    // A style made under the GUID its record then brings keeps its entry as it is.
    if (m_guid == guid)
        return;
    m_guid = guid;
    set->RekeyStyle(this, guid);
}

void CStyleObject::SetGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    const ov::GUID guid = GuidFromWords(w0, w1, w2, w3);
    CStyleSet* set = ov::IsStyleKind(m_kind) ? KernelSet(GetStyleSet()) : nullptr;
    if (!set) {
        m_guid = guid;
        return;
    }
    std::lock_guard lock(set->Lock());
    if (set->HoldsGuid(m_kind, guid))
        return;
    Rekey(guid);
}

ov::GUID* CStyleObject::GetGuid(ov::GUID* out)
{
    if (m_guidPending) {
        m_guidPending = false;
        Rekey(ov::NewGuid());
    }
    if (out)
        *out = m_guid;
    return out;
}

// --- Name --------------------------------------------------------------------------------------

void CStyleObject::SetName(const char* name)
{
    if (!name)
        return;
    // Keep exactly what the record's field can carry, so the name comes back unchanged.
    char field[kStyleNameField];
    ov::Utf8ToCp1251Field(name, field, sizeof(field));
    const std::string utf8 = ov::Cp1251FieldToUtf8(field, sizeof(field));
    ov::Utf8CopyToBuffer(utf8, m_name, sizeof(m_name));
}

// --- Typed access ------------------------------------------------------------------------------

COV_StyleLine* CStyleObject::GetStyleLine()
{
    return m_kind == OV_STYLE_LINE ? dynamic_cast<COV_StyleLine*>(this) : nullptr;
}

COV_StyleMarker* CStyleObject::GetStyleMarker()
{
    return m_kind == OV_STYLE_MARKER ? dynamic_cast<COV_StyleMarker*>(this) : nullptr;
}

COV_StylePolygon* CStyleObject::GetStylePolygon()
{
    return m_kind == OV_STYLE_POLYGON ? dynamic_cast<COV_StylePolygon*>(this) : nullptr;
}

COV_StyleText* CStyleObject::GetStyleText()
{
    return m_kind == OV_STYLE_TEXT ? dynamic_cast<COV_StyleText*>(this) : nullptr;
}

// --- Header record -----------------------------------------------------------------------------

int CStyleObject::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    if (!buffer)
        return kStyleHeaderSize;
    if (length < static_cast<size_t>(kStyleHeaderSize))
        return 0;
    if (read) {
        ov::ByteReader in(buffer, length);
        ov::GUID guid;
        in.Read(guid);
        char field[kStyleNameField];
        in.ReadBytes(field, sizeof(field));
        const uint32_t colour = in.U32();
        const int32_t width = in.I32();
        const double groundWidth = in.F64();
        const int32_t mode = in.I32();
        if (!in.Ok())
            return 0;
        // The stored GUID replaces ours without the collision test of SetGuid. A style made
        // under that very GUID (a file's records are) already has its entry.
        if (!(guid == m_guid))
            Rekey(guid);
        // A field without its terminator still gives at most 63 characters.
        field[kStyleNameField - 1] = 0;
        ov::Cp1251FieldToUtf8Buffer(field, sizeof(field), m_name, sizeof(m_name));
        m_colour = colour;
        m_width = width;
        m_groundWidth = groundWidth;
        m_mode = mode;
        return kStyleHeaderSize;
    }
    ov::ByteWriter out(buffer, length);
    out.Write(m_guid);
    char field[kStyleNameField];
    ov::Utf8ToCp1251Field(m_name, field, sizeof(field));
    out.WriteBytes(field, sizeof(field));
    out.U32(m_colour);
    out.I32(m_width);
    out.F64(m_groundWidth);
    out.I32(m_mode);
    return out.Ok() ? kStyleHeaderSize : 0;
}
