#pragma once
// The stack of items a line, marker or polygon style owns, item 0 on top. The stack owns its
// items: `Kind::Free(item, teardown)` lets go of one (line and polygon items destroy themselves,
// marker items are released), `Kind::Resize(item, value)` gives one a new width or size.
//
// Nothing here throws: when memory runs short an append lets go of the item and says so.
//
// Records: the item count (i32), then per item its type (i32) and its own record; the style
// writes its header before them and the reading refuses what its kind cannot be.
//
// CStyleItemOwner is the part of the three kinds that only walks the stack: colour and width
// changes, moves, removal, access, copies and the record around the items.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "styles/StyleObject.h"

namespace ov {

template <class Item, class Kind>
class StyleItemStack {
public:
    StyleItemStack() = default;
    StyleItemStack(const StyleItemStack&) = delete;
    StyleItemStack& operator=(const StyleItemStack&) = delete;
    ~StyleItemStack() { Clear(false); }

    int Count() const { return static_cast<int>(m_size); }
    bool Empty() const { return m_size == 0; }
    Item* operator[](int index) const { return m_data[static_cast<size_t>(index)]; }
    // The item at `index`, or null outside the stack.
    Item* At(int index) const { return index >= 0 && index < Count() ? (*this)[index] : nullptr; }
    // The items as one array, as the styles' interfaces hand it out; null when there are none.
    Item** Data() { return m_size == 0 ? nullptr : m_data; }
    Item* const* begin() const { return m_data; }
    Item* const* end() const { return m_data + m_size; }
    // Calls fn(item) from the last item to the first: the drawing order, which leaves item 0 on top.
    template <class Fn>
    void FromLast(Fn&& fn) const
    {
        for (size_t i = m_size; i-- > 0;)
            fn(m_data[i]);
    }

    // Room for `count` items, so that a record's items are appended without the array growing
    // on the way; memory too short for it leaves the growing to the appends.
    void Reserve(size_t count) { Grow(count); }
    // Room to make `bytes` worth of items in place, in one allocation (a record's items, read
    // together); taken only by an empty stack. Memory too short leaves the items to the heap.
    void ReserveItemRoom(size_t bytes)
    {
        if (m_size != 0 || m_room || bytes == 0)
            return;
        const size_t units = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
        m_room = new (std::nothrow) std::max_align_t[units];
        m_roomSize = m_room ? units * sizeof(std::max_align_t) : 0;
        m_roomUsed = 0;
    }
    // A place for an item of `size` bytes in the item room, or null (make it on the heap). The
    // item made there ends in place; the room is let go of once the stack holds no items.
    void* ItemRoom(size_t size, size_t align)
    {
        if (!m_room || align > alignof(std::max_align_t))
            return nullptr;
        const size_t at = (m_roomUsed + align - 1) / align * align;
        if (at > m_roomSize || size > m_roomSize - at)
            return nullptr;
        m_roomUsed = at + size;
        return reinterpret_cast<unsigned char*>(m_room) + at;
    }
    // Appends an item the stack now owns; false (the item let go of) when memory is short.
    bool Append(Item* item)
    {
        if (m_size == m_capacity && !Grow(m_capacity * 2)) {
            Kind::Free(item, false);
            return false;
        }
        m_data[m_size++] = item;
        return true;
    }
    // Appends a new item (null: it could not be made); the item, or null when it is not in.
    template <class New>
    New* Adopt(New* item)
    {
        return item && Append(item) ? item : nullptr;
    }
    // The same for an item added with its values, after which the owner works out its width
    // and colour again.
    template <class New, class Owner>
    New* AdoptAndRecalc(New* item, Owner* owner)
    {
        if (!Adopt(item))
            return nullptr;
        owner->Recalc();
        return item;
    }
    // Appends a copy of `source` made for `owner`; the copy, or null.
    template <class Owner>
    Item* AppendCopy(Item* source, Owner* owner)
    {
        if (!source)
            return nullptr;
        return Adopt(source->Clone(owner));
    }
    // Copies of the source's items for `owner`, in order, up to the first that cannot be made.
    template <class Owner>
    void CopyFrom(const StyleItemStack& source, Owner* owner)
    {
        Reserve(source.m_size);
        for (Item* from : source) {
            Item* item = from->Clone(owner);
            if (!item || !Append(item))
                break;
        }
    }
    // Puts a copy of `source` made for `owner` in place of the item at `index`; the copy, or null
    // (nothing changed) outside the stack or when no copy can be made.
    template <class Owner>
    Item* ReplaceWithCopy(int index, Item* source, Owner* owner)
    {
        if (index < 0 || index >= Count() || !source)
            return nullptr;
        Item* item = source->Clone(owner);
        if (!item)
            return nullptr;
        Kind::Free(m_data[static_cast<size_t>(index)], false);
        m_data[static_cast<size_t>(index)] = item;
        return item;
    }

    void MoveUp(int index)
    {
        if (index >= 1 && index < Count())
            std::swap(m_data[static_cast<size_t>(index)], m_data[static_cast<size_t>(index) - 1]);
    }
    void MoveDown(int index)
    {
        if (index >= 0 && index < Count() - 1)
            std::swap(m_data[static_cast<size_t>(index)], m_data[static_cast<size_t>(index) + 1]);
    }
    void Remove(int index)
    {
        if (index < 0 || index >= Count())
            return;
        Kind::Free(m_data[static_cast<size_t>(index)], false);
        std::memmove(m_data + index, m_data + index + 1, (m_size - static_cast<size_t>(index) - 1) * sizeof(Item*));
        if (--m_size == 0)
            FreeHeap();
    }
    // Lets go of every item; `teardown` tells the items that the styles they refer to die in
    // the same pass.
    void Clear(bool teardown)
    {
        for (size_t i = 0; i < m_size; ++i)
            Kind::Free(m_data[i], teardown);
        m_size = 0;
        FreeHeap();
    }

    // The style's colour to every item whose colour is not fixed.
    void SetColor(uint32_t colour) const
    {
        for (Item* item : *this)
            if (!item->IsColorFixed())
                item->SetColor(colour);
    }
    // The style's width changes from `from` to `to`: the items scale by the ratio, or take `to`
    // when the style had no width.
    void SetWidth(int from, int to) const
    {
        for (Item* item : *this) {
            if (from != 0)
                item->ScaleRatio(static_cast<double>(from), static_cast<double>(to));
            else
                Kind::Resize(item, static_cast<double>(to));
        }
    }
    // The style's colour after a change of items: the first free item's, else the first item's;
    // false when there are no items.
    bool LeadColour(uint32_t* colour) const
    {
        if (m_size == 0)
            return false;
        *colour = m_data[0]->GetColor();
        for (Item* item : *this)
            if (!item->IsColorFixed()) {
                *colour = item->GetColor();
                break;
            }
        return true;
    }

    // The bytes the items take in a record: the count and, per item, its type and record.
    int64_t RecordSize(CKOR* kor, int read, int param) const
    {
        int64_t total = 4;
        for (Item* item : *this)
            total += 4 + item->Serialize(kor, nullptr, read, param, 0);
        return total;
    }
    // Writes the count and the items at `at`, into a buffer of `length` bytes that the caller has
    // found large enough; the offset after them, or 0 when an item fails.
    size_t Write(CKOR* kor, uint8_t* bytes, size_t at, int param, size_t length) const
    {
        const int32_t count = Count();
        std::memcpy(bytes + at, &count, 4);
        at += 4;
        for (Item* item : *this) {
            const int32_t type = item->GetType();
            std::memcpy(bytes + at, &type, 4);
            at += 4;
            const int n = item->Serialize(kor, bytes + at, 0, param, length - at);
            if (n <= 0)
                return 0;
            at += static_cast<size_t>(n);
        }
        return at;
    }
    // Reads `count` items from `at` of a buffer of `length` bytes: `make(type)` appends a new
    // item of the type (null: a type the kind cannot take), which then reads its record and is
    // made ready by `ready(item)`. The offset after them, or 0 when the record holds no more
    // items, an item of an unknown type or one that cannot be right; the caller then clears the
    // stack.
    template <class Make, class Ready>
    static size_t Read(CKOR* kor, uint8_t* bytes, size_t at, int32_t count, int read, int param, size_t length,
                       Make make, Ready ready)
    {
        for (int32_t i = 0; i < count; ++i) {
            if (length - at < 4)
                return 0;
            int32_t type;
            std::memcpy(&type, bytes + at, 4);
            at += 4;
            // The record holds no item lengths: an unknown type ends the reading, refused.
            Item* item = make(type);
            const int n = item ? item->Serialize(kor, bytes + at, read, param, length - at) : 0;
            if (n <= 0)
                return 0;
            ready(item);
            at += static_cast<size_t>(n);
        }
        return at;
    }

private:
    // Most styles have one to a few items: their pointers live in the stack itself, and only a
    // longer stack takes an array from the heap.
    static constexpr size_t kInline = 4;

    // Room for at least `count` items; false (nothing changed) when memory is short.
    bool Grow(size_t count)
    {
        if (count <= m_capacity)
            return true;
        Item** data = new (std::nothrow) Item*[count];
        if (!data)
            return false;
        if (m_size)
            std::memcpy(data, m_data, m_size * sizeof(Item*));
        if (m_data != m_inline)
            delete[] m_data;
        m_data = data;
        m_capacity = count;
        return true;
    }
    // Back to the stack's own room once it holds no items; the items made in place have ended.
    void FreeHeap()
    {
        if (m_data != m_inline)
            delete[] m_data;
        m_data = m_inline;
        m_capacity = kInline;
        delete[] m_room;
        m_room = nullptr;
        m_roomSize = m_roomUsed = 0;
    }

    Item* m_inline[kInline] = {};
    Item** m_data = m_inline;
    size_t m_size = 0;
    size_t m_capacity = kInline;
    std::max_align_t* m_room = nullptr;
    size_t m_roomSize = 0;
    size_t m_roomUsed = 0;
};

}  // namespace ov

// What the line, marker and polygon styles share: the style object, its typed interface and the
// stack of its items, with the operations that only walk the stack. `Iface` is the typed
// interface (the items' owner); the kinds add their records, items and drawing.
template <class Iface, class Item, class Kind>
class CStyleItemOwner : public CStyleObject, public Iface {
public:
    using CStyleObject::CStyleObject;

    // --- COV_StyleObject ---
    uint32_t SetColor(uint32_t colour) override
    {
        CStyleObject::SetColor(colour);
        m_items.SetColor(colour);
        return colour;
    }
    int SetWidth(int width) override
    {
        const int old = GetWidth();
        CStyleObject::SetWidth(width);
        m_items.SetWidth(old, width);
        return width;
    }
    void MoveItemUp(int index) override { m_items.MoveUp(index); }
    void MoveItemDown(int index) override { m_items.MoveDown(index); }
    void RemoveItem(int index) override { m_items.Remove(index); }
    // The typed interface of the style's own kind without a cross cast: the set asks for it with
    // every style it takes in.
    COV_StyleLine* GetStyleLine() override
    {
        if constexpr (std::is_same_v<Iface, COV_StyleLine>)
            return GetKind() == OV_STYLE_LINE ? static_cast<Iface*>(this) : nullptr;
        else
            return CStyleObject::GetStyleLine();
    }
    COV_StyleMarker* GetStyleMarker() override
    {
        if constexpr (std::is_same_v<Iface, COV_StyleMarker>)
            return GetKind() == OV_STYLE_MARKER ? static_cast<Iface*>(this) : nullptr;
        else
            return CStyleObject::GetStyleMarker();
    }
    COV_StylePolygon* GetStylePolygon() override
    {
        if constexpr (std::is_same_v<Iface, COV_StylePolygon>)
            return GetKind() == OV_STYLE_POLYGON ? static_cast<Iface*>(this) : nullptr;
        else
            return CStyleObject::GetStylePolygon();
    }

    // --- The typed interface ---
    int GetItemCount() override { return m_items.Count(); }
    Item* GetItem(int index) override { return m_items.At(index); }
    Item** GetItems() override { return m_items.Data(); }
    Item* AddItem(Item* source) override { return m_items.AppendCopy(source, static_cast<Iface*>(this)); }
    Item* ReplaceItem(int index, Item* source) override
    {
        return m_items.ReplaceWithCopy(index, source, static_cast<Iface*>(this));
    }

protected:
    // Copies of the source's items, in order: for the kinds' copying constructors, once the copy
    // is whole.
    void CopyItemsFrom(const CStyleItemOwner& source) { m_items.CopyFrom(source.m_items, static_cast<Iface*>(this)); }
    // The record of a style with items: the header, `extra` bytes of the kind's own (written
    // and read by `writeExtra(bytes)` and `readExtra(bytes)`, which refuses with false) and the
    // items, read through `make(type)` and made ready by `ready(item)`; a reading that fails
    // clears the items through `clear()`.
    // A count of more items than the rest of the record can hold (`smallestItem` bytes each,
    // type word included) is refused.
    template <class WriteExtra, class ReadExtra, class Make, class Ready, class Clear>
    int SerializeWithItems(CKOR* kor, void* buffer, int read, int param, size_t length, size_t extra,
                           size_t smallestItem, WriteExtra writeExtra, ReadExtra readExtra, Make make, Ready ready,
                           Clear clear);

    ov::StyleItemStack<Item, Kind> m_items;
};

template <class Iface, class Item, class Kind>
template <class WriteExtra, class ReadExtra, class Make, class Ready, class Clear>
int CStyleItemOwner<Iface, Item, Kind>::SerializeWithItems(CKOR* kor, void* buffer, int read, int param,
                                                           size_t length, size_t extra, size_t smallestItem,
                                                           WriteExtra writeExtra, ReadExtra readExtra, Make make,
                                                           Ready ready, Clear clear)
{
    const size_t counted = kStyleHeaderSize + extra;
    if (!buffer) {
        const int64_t total = CStyleObject::Serialize(kor, nullptr, read, param, 0) + static_cast<int64_t>(extra) +
                              m_items.RecordSize(kor, read, param);
        return total > INT32_MAX ? 0 : static_cast<int>(total);
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (!read) {
        const int total = this->Serialize(kor, nullptr, 0, param, 0);
        if (total <= 0 || length < static_cast<size_t>(total))
            return 0;
        if (CStyleObject::Serialize(kor, buffer, 0, param, length) != kStyleHeaderSize)
            return 0;
        writeExtra(bytes + kStyleHeaderSize);
        return static_cast<int>(m_items.Write(kor, bytes, counted, param, length));
    }
    if (length < counted + 4)
        return 0;
    if (CStyleObject::Serialize(kor, buffer, read, param, length) != kStyleHeaderSize)
        return 0;
    clear();
    int32_t count;
    std::memcpy(&count, bytes + counted, 4);
    if (count < 0 || static_cast<size_t>(count) > (length - counted - 4) / smallestItem ||
        !readExtra(bytes + kStyleHeaderSize))
        return 0;
    // The count is bounded by the record's length above.
    m_items.Reserve(static_cast<size_t>(count));
    // Kinds whose items end in place have them made in one piece of memory.
    if constexpr (requires { Kind::kItemRoom; })
        m_items.ReserveItemRoom(static_cast<size_t>(count) * Kind::kItemRoom);
    const size_t end = m_items.Read(kor, bytes, counted + 4, count, read, param, length, make, ready);
    if (end == 0)
        clear();
    return static_cast<int>(end);
}
