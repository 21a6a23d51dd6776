/*
 * Keeps one recorded command call (key, caption, flags and argument bytes) and runs it again on
 * request. Playing finds the command by its key, has the registry entry's factory build an
 * argument object, fills that object from the stored bytes, runs the command and takes the bytes
 * back afterwards. The same bytes travel inside a flat record that the item writes, reads and
 * measures. Caption and flag edits go through the owning macro's Save and are rolled back if it
 * fails; the owner is a plain pointer that the item never deletes.
 */
#include "registry/MacrosItem.h"

#include <climits>
#include <cstring>

#include "context/Arguments.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "core/UserException.h"
#include "context/KernelMessage.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"

Ckor_MacrosElement::~Ckor_MacrosElement() = default;
Ckor_MacrosItem::~Ckor_MacrosItem() = default;
Ckor_Macros::~Ckor_Macros() = default;
Ckor_GroupMacros::~Ckor_GroupMacros() = default;

// With a null `app` the external context must already exist, because it is dereferenced here.
COV_MacrosItem::COV_MacrosItem(Ckor_Macros* owner, Ckor_MainApp* app)
    : m_app(app ? app : GetExternalKor()->GetApp())
    , m_owner(owner)
{
}

COV_MacrosItem::COV_MacrosItem(const char* key, Ckor_Arguments* arguments, Ckor_Macros* owner, const char* caption,
                               int flags, Ckor_MainApp* app)
    : m_key(key ? key : "")
    , m_app(app ? app : GetExternalKor()->GetApp())
    , m_flags(flags)
    , m_owner(owner)
    , m_caption(caption ? caption : "")
{
    // During construction this virtual call reaches this class's own StoreArguments, not an
    // override in a derived class.
    StoreArguments(arguments);
}

COV_MacrosItem::~COV_MacrosItem() = default;

int COV_MacrosItem::GetType()
{
    return TypeItem;
}

bool COV_MacrosItem::SetCaption(const std::string& caption)
{
    // The owner stores the macro with the new caption; saving first would store the old one.
    std::string previous = m_caption;
    m_caption = caption;
    // An item without an owner has nowhere to be stored, so the change stays in memory and counts
    // as success.
    if (!m_owner)
        return true;
    const bool saved = m_owner->Save();
    if (!saved)
        m_caption = std::move(previous);
    return saved;
}

std::string COV_MacrosItem::GetCaption()
{
    return m_caption;
}

bool COV_MacrosItem::SetFlagBit(int bit, int on)
{
    const int previous = m_flags;
    if (on)
        m_flags ^= bit;
    else
        m_flags &= ~bit;
    if (!m_owner)
        return true;
    const bool saved = m_owner->Save();
    // The whole earlier word comes back, not just the one bit.
    if (!saved)
        m_flags = previous;
    return saved;
}

bool COV_MacrosItem::SetFlag0(int on)
{
    return SetFlagBit(1, on);
}

int COV_MacrosItem::GetFlag0()
{
    return m_flags & 1;
}

bool COV_MacrosItem::SetFlag1(int on)
{
    return SetFlagBit(2, on);
}

int COV_MacrosItem::GetFlag1()
{
    // A set flag reads as 2, not 1, so test for nonzero.
    return m_flags & 2;
}

bool COV_MacrosItem::Run(int callMode)
{
    Ckor_fncFunctions* functions = m_app ? m_app->GetFncFunctions() : nullptr;
    if (!functions)
        return false;
    // The index is looked up by key on every run, since registry positions can change as commands
    // come and go.
    const int index = functions->GetFuncIndexByName(m_key.c_str());
    if (index < 0)
        return false;
    OV_FUNCTION_IDENTIFY info;
    if (functions->GetFunctionInfo(index, &info) != 1)
        return false;
    OV_PARAM param;
    std::memset(&param, 0, sizeof(param));
    param.message = FNMSG_EXECUTE;
    param.callMode = callMode;
    Ckor_Arguments* arguments = nullptr;
    // A command without a factory runs with null arguments; StoreArguments then returns at once
    // and the recorded bytes stay.
    if (info.createArguments) {
        arguments = info.createArguments(m_app->GetKor(), 0);
        // Stored bytes that the object cannot read would run the command on made-up values.
        if (!ApplyArguments(arguments)) {
            delete arguments;
            return false;
        }
    }
    param.arguments = arguments;
    // The bytes are taken back even when the command returns false, and before the object is
    // deleted. Run does not call the owner's Save itself.
    const bool result = functions->DoFunction(index, &param, 0);
    // Values the command changed in its arguments replace the recorded ones.
    StoreArguments(param.arguments);
    delete arguments;
    return result;
}

bool COV_MacrosItem::Play()
{
    if (m_app)
        m_app->WaitCursor(1);
    const bool result = Run(OV_CALL_MACRO);
    if (m_app)
        m_app->WaitCursor(0);
    return result;
}

void COV_MacrosItem::StartRecordAfter()
{
    if (m_owner)
        m_owner->StartRecord(this);
}

void COV_MacrosItem::SetOwner(Ckor_Macros* owner)
{
    m_owner = owner;
}

Ckor_Macros* COV_MacrosItem::GetOwner()
{
    return m_owner;
}

int COV_MacrosItem::GetSerializeSize(void* buffer, int read)
{
    // The length comes from the current members, not from a record in `buffer`, so asking for it
    // while reading is refused with an exception.
    if (buffer && read) {
        const std::string text = "++++Erroneous use of function of serialization (Ckor_Arguments::Serialize)!";
        ov::ShowKernelMessage(text);
        throw ov::UserException(text);
    }
    // 16 is four 32-bit fields: flags and three lengths. Texts count in their stored encoding: a
    // caption of 4 Cyrillic letters takes 8 bytes in UTF-8 but 4 here, so with a 5-byte key and 10
    // argument bytes the size is 16 + 4 + 5 + 10 = 35.
    return 16 + static_cast<int>(ov::Utf8ToCp1251(m_caption).size()) + static_cast<int>(ov::Utf8ToCp1251(m_key).size()) +
           m_argumentSize;
}

int COV_MacrosItem::Serialize(void* buffer, int read)
{
    if (!buffer)
        return GetSerializeSize(nullptr, read);
    if (read)
        return ReadRecord(buffer, static_cast<size_t>(INT_MAX));
    // Stored texts are Windows-1251.
    const std::string caption = ov::Utf8ToCp1251(m_caption);
    const std::string key = ov::Utf8ToCp1251(m_key);
    const int size = 16 + static_cast<int>(caption.size()) + static_cast<int>(key.size()) + m_argumentSize;
    // The limit is the computed size, not the real room in `buffer`; the caller must provide at
    // least GetSerializeSize bytes.
    ov::ByteWriter w(buffer, static_cast<size_t>(size));
    w.I32(m_flags);
    w.I32(static_cast<int32_t>(caption.size()));
    w.WriteBytes(caption.data(), caption.size());
    w.I32(static_cast<int32_t>(key.size()));
    w.WriteBytes(key.data(), key.size());
    w.I32(m_argumentSize);
    w.WriteBytes(m_argumentData.get(), static_cast<size_t>(m_argumentSize));
    return w.Ok() ? size : 0;
}

int COV_MacrosItem::ReadRecord(const void* data, size_t size)
{
    ov::ByteReader r(data, size);
    auto readText = [&r](std::string& out) {
        const int32_t n = r.I32();
        return r.Ok() && n >= 0 && r.ReadString(static_cast<size_t>(n), out);
    };
    const int32_t flags = r.I32();
    std::string caption;
    std::string key;
    if (!readText(caption) || !readText(key))
        return 0;
    const int32_t k = r.I32();
    if (!r.Ok() || k < 0)
        return 0;
    // Taking the bytes before allocating makes a count past the end fail without reserving memory
    // for it.
    const uint8_t* bytes = r.Take(static_cast<size_t>(k));
    if (!bytes)
        return 0;
    std::unique_ptr<uint8_t[]> argumentData;
    if (k > 0) {
        argumentData.reset(new uint8_t[static_cast<size_t>(k)]);
        std::memcpy(argumentData.get(), bytes, static_cast<size_t>(k));
    }
    // Members change only from here on, once the whole record has parsed. A count of 0 leaves the
    // new block null and so drops the old bytes.
    m_flags = flags;
    m_caption = ov::Cp1251ToUtf8(caption);
    m_key = ov::Cp1251ToUtf8(key);
    m_argumentData = std::move(argumentData);
    m_argumentSize = k;
    return static_cast<int>(r.Position());
}

Ckor_MacrosItem* COV_MacrosItem::Clone(Ckor_Macros* target, Ckor_MacrosItem* after)
{
    auto* copy = new COV_MacrosItem(target, m_app);
    copy->m_key = m_key;
    copy->m_caption = m_caption;
    copy->m_flags = m_flags;
    if (m_argumentSize > 0) {
        // The copy gets its own block, so a later run of either item cannot alter the other's
        // arguments.
        copy->m_argumentData.reset(new uint8_t[static_cast<size_t>(m_argumentSize)]);
        std::memcpy(copy->m_argumentData.get(), m_argumentData.get(), static_cast<size_t>(m_argumentSize));
        copy->m_argumentSize = m_argumentSize;
    }
    // Inserted last, when the copy is complete. With a null `target` no macro holds it and the
    // caller must.
    if (target)
        target->InsertItem(copy, after);
    return copy;
}

bool COV_MacrosItem::ApplyArguments(Ckor_Arguments* arguments)
{
    if (!arguments || !m_argumentData || m_argumentSize <= 0)
        return true;
    // An exception while reading counts as a refusal, and Run then discards the half-filled
    // object.
    try {
        return arguments->ReadRecord(m_argumentData.get(), static_cast<size_t>(m_argumentSize)) != 0;
    } catch (...) {
        return false;
    }
}

void COV_MacrosItem::StoreArguments(Ckor_Arguments* arguments)
{
    if (!arguments)
        return;
    int n = arguments->GetSerializeSize(nullptr, 0);
    if (n < 0)
        n = 0;
    // A block of the same size is reused: 12 held and 12 new bytes overwrite in place, while 20
    // new ones drop it and allocate again. A size of 0 leaves the item without argument bytes.
    if (n != m_argumentSize) {
        m_argumentData.reset();
        m_argumentSize = 0;
    }
    if (n == 0)
        return;
    if (!m_argumentData)
        m_argumentData.reset(new uint8_t[static_cast<size_t>(n)]());
    // Set only after the allocation, so if that throws, the size is still 0 beside a null block.
    m_argumentSize = n;
    arguments->Serialize(m_argumentData.get(), 0);
}
