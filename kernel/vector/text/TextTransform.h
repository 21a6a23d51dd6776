#pragma once
// The transform chain of a text item: the base step renders the item's lines into a bitmap,
// every later step maps the previous step's plane onto its own and resamples the previous
// bitmap (a projective displacement of the corners, a rotation). The chain also maps points
// between the plane of the rendered text (head) and the plane of the final bitmap (tail).
//
// Each step works in its own plane: x to the right, y upward, one unit per bitmap pixel; its
// bound rectangle is the part of the plane its bitmap covers, column c and row r (0 at the top)
// showing the point (left + c, top - r).
//
// Step bitmaps are shared, immutable once made: the item's drawing keeps the bitmap it blits
// alive while the chain renders a new one.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Object.h"
#include "core/Point.h"
#include "core/Rect.h"
#include "core/Transforms.h"
#include "platform/ByteIO.h"
#include "platform/Dib.h"
#include "vector/text/TextRecords.h"

class Ckor_TextItem;
class Ckor_TextTransform;
class Ckor_VirtualMem;
class CTextItem;
class CTextTransform;

using TextBits = std::shared_ptr<uint8_t[]>;

class CTrasformFUNC : public COV_Object {
public:
    CTrasformFUNC();
    ~CTrasformFUNC() override;
    CTrasformFUNC(const CTrasformFUNC&) = delete;

    // Copies enabled, header, type, centre and bound; clears the links and the bits.
    virtual CTrasformFUNC& operator=(const CTrasformFUNC& other);
    // 1 rendered (or nothing to do), 0 failed; `window` only stands for a compatible device.
    virtual int UpdateRepresent(void* window);
    virtual void GetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst);
    virtual void RGetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst);
    virtual void GetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst);
    virtual void RGetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst);
    virtual void CalculateBoundRect(COV_Rect3DD* previous);
    // The parameter block: a null buffer asks for the size.
    virtual long ArchiveParameters(void* buffer, int read);
    // The step record on paged memory at the offset; without memory its size.
    virtual long Serialize(Ckor_VirtualMem* memory, int64_t offset, int read);

    // The record on a bounded writer and reader (the step record plus the kind's fields).
    virtual int RecordSize() const { return kTextStepRecord; }
    virtual void WriteRecord(ov::ByteWriter& out) const;
    virtual bool ReadRecord(ov::ByteReader& in);
    // The class tag of the chain record.
    virtual int32_t ClassTag() const { return kTextBaseTag; }
    // A new step of the same class (not assigned).
    virtual CTrasformFUNC* MakeSame() const { return new CTrasformFUNC; }
    // After the chain relinks on reading: kinds that derive state from the previous step.
    virtual void AfterRead() {}

    void EnableTransform(int on) { m_enabled = on ? 1 : 0; }
    int TransformIsEnable() const { return m_enabled; }
    int GetTypeTransform() const { return m_type; }
    void SetTypeTransform(int type) { m_type = type; }
    CTrasformFUNC* GetNext() const { return m_next; }
    void SetNext(CTrasformFUNC* step) { m_next = step; }
    CTrasformFUNC* GetPrev() const { return m_prev; }
    void SetPrev(CTrasformFUNC* step) { m_prev = step; }
    Ckor_TextTransform* GetParent() const { return m_parent; }
    void SetParent(Ckor_TextTransform* parent) { m_parent = parent; }
    void SetModified() { m_bits.reset(); }
    int IsModify() const { return !m_bits && m_enabled ? 1 : 0; }
    // The header in place and the bits.
    void GetRepresent(ov::BITMAPINFO*& header, uint8_t*& bits);
    // Takes ownership of an array made with new[].
    void SetDIBRepresent(uint8_t* bits);
    void SetBits(TextBits bits) { m_bits = std::move(bits); }
    const TextBits& Bits() const { return m_bits; }
    ov::BITMAPINFO& Header() { return m_header; }
    void SetCenterImage(const COV_Point3DD* centre) { m_centre = *centre; }
    COV_Point3DD* GetCenterImage() { return &m_centre; }
    void SetBoundRect(const COV_Rect3DD* bound) { m_bound = *bound; }
    COV_Rect3DD* GetBoundRect() { return &m_bound; }
    void BitmapRect(ov::RECT* rect) const;
    // The width and height BitmapRect gives, when the bound is finite and the bitmap within
    // the limits; false otherwise.
    bool BitmapSize(int* width, int* height) const;

protected:
    // Resamples the previous step's bitmap through RGetValue.
    int Resample();

    Ckor_TextTransform* m_parent = nullptr;
    CTrasformFUNC* m_prev = nullptr;
    CTrasformFUNC* m_next = nullptr;
    int m_enabled = 1;
    ov::BITMAPINFO m_header{};
    TextBits m_bits;
    int m_type = -1;
    COV_Point3DD m_centre;
    COV_Rect3DD m_bound;
};

// The first step: renders the item's text (the layout lives with the item).
class CTextBase : public CTrasformFUNC {
public:
    CTextBase();
    int UpdateRepresent(void* window) override;
    void CalculateBoundRect(COV_Rect3DD* previous) override;
    CTrasformFUNC* MakeSame() const override { return new CTextBase; }
    // The item the step renders; null when the step is in no item's chain.
    CTextItem* GetItem() const;

    int GetCaretRect(COV_Rect3DD* out, int line, int position, void* window);
    int GetSelectionRect(COV_Rect3DD* out, int line, uint32_t from, uint32_t to, void* window);
    int GetPositionFromPoint(int out[2], const tagOV_POINT3DD* point, void* window);
};

class CTextDisplacement : public CTrasformFUNC {
public:
    CTextDisplacement();
    CTrasformFUNC& operator=(const CTrasformFUNC& other) override;
    void GetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst) override;
    void RGetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst) override;
    void GetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst) override;
    void RGetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst) override;
    void CalculateBoundRect(COV_Rect3DD* previous) override;
    long ArchiveParameters(void* buffer, int read) override;
    int RecordSize() const override { return kTextDisplacementRecord; }
    void WriteRecord(ov::ByteWriter& out) const override;
    bool ReadRecord(ov::ByteReader& in) override;
    int32_t ClassTag() const override { return kTextDisplacementTag; }
    CTrasformFUNC* MakeSame() const override { return new CTextDisplacement; }
    void AfterRead() override { Refit(); }

    // Four points, or null for the previous step's own corners. 1 fitted, 0 kept as it was.
    int SetCorners(const tagOV_POINT3DD* points);
    const tagOV_POINT3DD* GetCorners() const { return m_corners; }
    // Fits both maps from the previous step's bound to the stored corners.
    bool Refit();

private:
    bool SourceCorners(tagOV_POINT3DD out[4]) const;

    tagOV_POINT3DD m_corners[4]{};
    fncMath::Projective2DTransform m_forward;
    fncMath::Projective2DTransform m_reverse;
};

class CTextRotate : public CTrasformFUNC {
public:
    CTextRotate();
    CTrasformFUNC& operator=(const CTrasformFUNC& other) override;
    int UpdateRepresent(void* window) override;
    void GetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst) override;
    void RGetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst) override;
    void GetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst) override;
    void RGetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst) override;
    long ArchiveParameters(void* buffer, int read) override;
    int RecordSize() const override { return kTextRotateRecord; }
    void WriteRecord(ov::ByteWriter& out) const override;
    bool ReadRecord(ov::ByteReader& in) override;
    int32_t ClassTag() const override { return kTextRotateTag; }
    CTrasformFUNC* MakeSame() const override { return new CTextRotate; }

    void SetAngle(double radians);
    double GetAngle() const { return m_angle; }

private:
    double m_angle = 0.0;
    double m_cos = 1.0;
    double m_sin = 0.0;
};

class Ckor_TextTransform : public COV_Object {
public:
    virtual Ckor_TextItem* GetTextItem() = 0;
    virtual int GetCountTransform() = 0;
    virtual CTrasformFUNC* GetTransformIndex(int i) = 0;
    virtual CTrasformFUNC* GetTransformType(int type) = 0;
    virtual CTrasformFUNC* InitTransform(int type, int ordered) = 0;
    virtual int AddTransform(CTrasformFUNC* step) = 0;
    virtual int TransformToPosition(int from, int to) = 0;
    virtual void DeleteTransform(int type) = 0;
    virtual void DeleteAllTransform() = 0;
    virtual void SetCorners(const COV_Point3DD* points) = 0;
    virtual void GetCorners(COV_Point3DD* out) = 0;
    virtual void GetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst) = 0;
    // The destination comes first here.
    virtual void RGetValues(uint32_t n, tagOV_POINT3DD* dst, const tagOV_POINT3DD* src) = 0;
    virtual void GetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst) = 0;
    virtual void RGetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst) = 0;
    virtual void UpdateReferences() = 0;
    virtual void UpdateBoundObject() = 0;
    virtual COV_Rect3DD* GetBoundObject() = 0;

protected:
    Ckor_TextTransform() = default;
};

class CTextTransform : public Ckor_TextTransform {
public:
    explicit CTextTransform(CTextItem* owner);
    ~CTextTransform() override;
    CTextTransform(const CTextTransform&) = delete;
    // Deletes every step, then copies the source's steps without bitmaps.
    CTextTransform& operator=(const CTextTransform& other);

    Ckor_TextItem* GetTextItem() override;
    int GetCountTransform() override { return static_cast<int>(m_steps.size()); }
    CTrasformFUNC* GetTransformIndex(int i) override;
    CTrasformFUNC* GetTransformType(int type) override;
    CTrasformFUNC* InitTransform(int type, int ordered) override;
    int AddTransform(CTrasformFUNC* step) override;
    int TransformToPosition(int from, int to) override;
    void DeleteTransform(int type) override;
    void DeleteAllTransform() override;
    void SetCorners(const COV_Point3DD* points) override;
    void GetCorners(COV_Point3DD* out) override;
    void GetValues(uint32_t n, const tagOV_POINT3DD* src, tagOV_POINT3DD* dst) override;
    void RGetValues(uint32_t n, tagOV_POINT3DD* dst, const tagOV_POINT3DD* src) override;
    void GetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst) override;
    void RGetValue(const tagOV_POINT3DD* src, tagOV_POINT3DD* dst) override;
    void UpdateReferences() override;
    void UpdateBoundObject() override;
    COV_Rect3DD* GetBoundObject() override;

    CTrasformFUNC* GetHead() const { return m_head; }
    CTrasformFUNC* GetTail() const { return m_tail; }
    CTextItem* GetOwner() const { return m_owner; }
    void SetOwner(CTextItem* owner) { m_owner = owner; }
    CTrasformFUNC* GetFirstFunc();
    CTextRotate* GetRotate();
    CTextDisplacement* AddDisplacement();
    void SetBaseBound(const COV_Rect3DD* bound);
    int UpdateRepresent(void* window);
    void SetCenter(const COV_Point3DD* point, int fromHead);
    // The tail's centre; a zero point that the chain holds when there is no tail.
    COV_Point3DD* GetTailCenter();

    // Takes over the other chain's steps (this chain's own are deleted); the other is left empty.
    void Adopt(CTextTransform& other);

    // Chain record: i32 n, per step a class block and its record, the tail's header, its bits.
    int64_t RecordSize() const;
    void WriteRecord(ov::ByteWriter& out) const;
    // Parses into this (empty) chain; false on a bad record.
    bool ReadRecord(ov::ByteReader& in);

private:
    int InsertAt(int index, CTrasformFUNC* step);

    CTrasformFUNC* m_head = nullptr;
    CTrasformFUNC* m_tail = nullptr;
    std::vector<CTrasformFUNC*> m_steps;
    CTextItem* m_owner;
    COV_Rect3DD m_emptyBound;
    COV_Point3DD m_emptyCentre;
};

namespace ov::text {
// The 44-byte header of a 32-bit bitmap of that size, rows bottom-up.
BITMAPINFO BitmapHeader(int width, int height);
// Row bytes of a 32-bit bitmap.
inline int64_t Stride(int width) { return int64_t{width} * 4; }
}  // namespace ov::text
