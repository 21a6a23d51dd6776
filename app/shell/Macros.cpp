#include "shell/Macros.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "context/FunctionRecords.h"
#include "context/MainApp.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"
#include "registry/MacrosItem.h"
#include "shell/GroupMacros.h"
#include "shell/ManagerMacros.h"

namespace {

// The smallest item record: four i32 fields and no bytes.
constexpr int kSmallestItem = 16;

}  // namespace

COV_Macros::COV_Macros(COV_GroupMacros* group, const std::string& macroName, const std::string& macroPath)
    : app(group ? group->app : nullptr)
    , manager(group ? group->GetManager() : nullptr)
    , parent(group)
    , name(macroName)
    , path(macroPath)
{
}

COV_Macros::~COV_Macros()
{
    // Whoever deletes the macro being recorded ends that recording first; this is the last
    // guard, so that the recorder never writes into a deleted macro.
    if (manager && manager->GetCurrentMacros() == this)
        manager->StopRecord();
    for (Ckor_MacrosItem* item : items) {
        if (manager)
            manager->ForgetItem(item);
        delete item;
    }
}

int COV_Macros::GetType()
{
    return TypeMacros;
}

std::string COV_Macros::GetName()
{
    return name;
}

int COV_Macros::GetCount()
{
    return static_cast<int>(items.size());
}

Ckor_MacrosItem* COV_Macros::GetAt(int index)
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return items[static_cast<size_t>(index)];
}

Ckor_GroupMacros* COV_Macros::GetParent()
{
    return parent;
}

void COV_Macros::SetParent(Ckor_GroupMacros* group)
{
    parent = group;
}

std::string COV_Macros::GetPath()
{
    return path;
}

void COV_Macros::InsertItem(Ckor_MacrosItem* item, Ckor_MacrosItem* after)
{
    if (!item)
        return;
    if (!after) {
        items.insert(items.begin(), item);
        return;
    }
    // Behind an item that is not in the list the new one goes last, as the recorder puts it;
    // leaving it out would lose it.
    auto it = std::find(items.begin(), items.end(), after);
    items.insert(it == items.end() ? items.end() : it + 1, item);
}

void COV_Macros::RemoveItem(Ckor_MacrosItem* item)
{
    auto it = std::find(items.begin(), items.end(), item);
    if (!item || it == items.end())
        return;
    items.erase(it);
    if (manager)
        manager->ForgetItem(item);
    delete item;
}

void COV_Macros::Play(int first, int last)
{
    if (manager)
        manager->StopRecord();
    const int count = GetCount();
    if (last == 0)
        last = count - 1;
    if (first < 0 || first > last || last >= count)
        return;
    Ckor_MacrosItem* lastRun = nullptr;
    for (int i = first; i <= last; ++i) {
        // A step's command may change the macro; the range is looked at again each step.
        Ckor_MacrosItem* item = GetAt(i);
        if (!item)
            break;
        // A failed step does not end the play.
        item->Run(OV_CALL_MACRO);
        lastRun = item;
    }
    if (app)
        app->SendMessageToFunctions(FNMSG_MACRO_PLAYED, reinterpret_cast<intptr_t>(lastRun), 0, nullptr);
}

void COV_Macros::Reserved()
{
}

void COV_Macros::StartRecord(Ckor_MacrosItem* after)
{
    if (manager)
        manager->StartRecord(this, after);
}

void COV_Macros::StopRecord()
{
    if (manager)
        manager->StopRecord();
}

int COV_Macros::GetSerializeSize(void* buffer, int read)
{
    if (buffer && read) {
        int32_t total = 0;
        std::memcpy(&total, buffer, sizeof(total));
        return total;
    }
    int64_t size = kHeaderSize;
    for (Ckor_MacrosItem* item : items)
        size += item->GetSerializeSize(buffer, read);
    return static_cast<int>(std::min<int64_t>(size, INT_MAX));
}

int COV_Macros::Serialize(void* buffer, int read)
{
    if (!buffer)
        return GetSerializeSize(nullptr, read);
    if (read) {
        // The slot has no length: the record's own total is all there is to bound it by.
        int32_t total = 0;
        std::memcpy(&total, buffer, sizeof(total));
        if (total < kHeaderSize)
            return 0;
        return ReadRecord(buffer, static_cast<size_t>(total));
    }
    int64_t total = kHeaderSize;
    for (Ckor_MacrosItem* item : items)
        total += item->GetSerializeSize(nullptr, 0);
    if (total > INT_MAX)
        return 0;
    ov::ByteWriter w(buffer, static_cast<size_t>(total));
    w.I32(static_cast<int32_t>(total));
    // Full 32 bytes without a terminator when the name fills the field; a Windows-1251
    // character is one byte, so the cut falls between characters.
    const std::string stored = ov::Utf8ToCp1251(name);
    const size_t n = std::min<size_t>(stored.size(), kNameSize);
    w.WriteBytes(stored.data(), n);
    w.WriteZeros(kNameSize - n);
    w.I32(GetCount());
    if (!w.Ok())
        return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    int64_t position = kHeaderSize;
    for (Ckor_MacrosItem* item : items) {
        const int written = item->Serialize(bytes + position, 0);
        if (written <= 0 || position + written > total)
            return 0;
        position += written;
    }
    return static_cast<int>(position);
}

int COV_Macros::ReadRecord(const void* data, size_t size)
{
    ov::ByteReader r(data, size);
    const int32_t total = r.I32();
    std::string field;
    r.ReadFixedString(kNameSize, field);
    const int32_t count = r.I32();
    if (!r.Ok() || total < kHeaderSize || static_cast<size_t>(total) > size || count < 0)
        return 0;
    // Every item takes at least 16 bytes: a larger count cannot fit the total.
    if (count > (total - kHeaderSize) / kSmallestItem)
        return 0;
    // The items are read aside and join the macro only when the whole record is good.
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t position = kHeaderSize;
    std::vector<std::unique_ptr<COV_MacrosItem>> read;
    for (int32_t i = 0; i < count; ++i) {
        auto item = std::make_unique<COV_MacrosItem>(this, app);
        const int n = item->ReadRecord(bytes + position, static_cast<size_t>(total) - position);
        if (n <= 0)
            return 0;
        position += static_cast<size_t>(n);
        read.push_back(std::move(item));
    }
    name = ov::Cp1251ToUtf8(field);
    // Items the macro already holds stay in front.
    items.reserve(items.size() + read.size());
    for (auto& item : read)
        items.push_back(item.release());
    m_recordRead = true;
    return static_cast<int>(position);
}

void COV_Macros::MoveFolder(const std::string& from, const std::string& to)
{
    if (path.size() > from.size() && path.compare(0, from.size(), from) == 0 && path[from.size()] == '/')
        path = to + path.substr(from.size());
}
