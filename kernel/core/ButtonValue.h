#pragma once
// The value of a push-button attribute: title, command id, style, placement, layout flag and
// an optional picture. It serialises into the flat record scheme and writes itself into the
// settings file.
//
// Flat record (little-endian): i32 total size, char[128] title (Windows-1251), u32 id,
// u32 style, 4 × i32 rect, i32 layout, i32 picture block size b (0: none), then b bytes of
// picture block: 164 bytes without a picture, 188 + height × row bytes with one.
//
// File form: char[128] title, u32 id, u32 style, 4 × i32 rect, i32 layout, i32 marker (1 when
// a picture record follows), then the picture record: i32 1, i32 width, i32 height, i32 row
// bytes, u16 planes, u16 bits per pixel, height × row bytes of rows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/DibPicture.h"
#include "platform/ByteIO.h"
#include "platform/Dib.h"

class COV_ButtonValue {
public:
    static constexpr size_t kTitleSize = 128;
    static constexpr int32_t kRecordSizeNoPicture = 164;
    static constexpr size_t kFileFormSize = 160;   // without the picture record

    COV_ButtonValue() = default;
    // Copies every field; the copy owns its own picture.
    COV_ButtonValue(const COV_ButtonValue& other) = default;
    // Clear, then title, id, style and layout: the rect stays and no picture follows.
    COV_ButtonValue& operator=(const COV_ButtonValue& other);
    virtual ~COV_ButtonValue() = default;

    // Drops the picture and zeroes title, id, style and layout; the rect stays.
    void Clear();

    // UTF-8. The title is kept to what its 128-byte Windows-1251 field holds.
    const char* GetTitle() const { return m_title.c_str(); }
    void SetTitle(std::string_view title);

    uint32_t GetID() const { return m_id; }
    void SetID(uint32_t id) { m_id = id; }
    uint32_t GetStyle() const { return m_style; }
    void SetStyle(uint32_t style) { m_style = style; }
    ov::RECT GetRect() const { return m_rect; }
    void SetRect(const ov::RECT& rect) { m_rect = rect; }
    int IsLayoutProp() const { return m_layout; }
    void SetLayout(int layout) { m_layout = layout; }

    // The picture, or nullptr when there is none.
    const ov::DibPicture* GetHBitmap() const { return m_bitmap.IsNull() ? nullptr : &m_bitmap; }
    // Takes the picture (a null picture removes it).
    void SetHBitmap(ov::DibPicture picture) { m_bitmap = std::move(picture); }

    // With a buffer of at least 4 bytes and a non-zero read flag: the size stored at its start;
    // otherwise the size the record needs.
    int GetSerializeSize(const void* buffer = nullptr, int read = 0, size_t length = 0) const;
    // Null buffer: the size. Writing (read 0): the record into `length` bytes, returning its
    // size (0 when it does not fit). Reading: the record from `length` bytes, returning its
    // size; a record that is not whole and consistent is refused with 0 and nothing changes.
    int Serialize(void* buffer, int read, size_t length);

    // The file form at `*position` of an open file descriptor. The file pointer is left after
    // what was written or read; `*position` is not changed. Write returns 1, or 0 when a write
    // fails. Read returns 0 as soon as a field cannot be read whole (the fields read so far
    // stay), else 1; a picture record that does not fit in the rest of the file is refused.
    int Write(int fd, const int64_t* position) const;
    int Read(int fd, const int64_t* position);
    // The picture record (from its leading i32 1) at `*position`; 1, or 0 with nothing written
    // for a null picture or a failed write.
    static int WriteBitmap(int fd, const int64_t* position, const ov::DibPicture* picture);
    // The picture record from its width on; a null picture when a read is short or the sizes
    // are not valid or run past the end of the file.
    static ov::DibPicture ReadBitmap(int fd, const int64_t* position);

    // The same file form in memory, for readers that hold the whole file.
    bool WriteFileForm(ov::ByteWriter& out) const;
    bool ReadFileForm(ov::ByteReader& in);

private:
    // Title, id, style, rect and layout.
    bool WriteFixedPart(ov::ByteWriter& out) const;
    // Title to marker; false when a field is short (the whole fields before it are kept).
    bool ReadFixedPart(ov::ByteReader& in, int32_t& marker);

    std::string m_title;
    uint32_t m_id = 0;
    uint32_t m_style = 0;
    ov::RECT m_rect{0, 0, 0, 0};
    int32_t m_layout = 1;
    ov::DibPicture m_bitmap;
};
