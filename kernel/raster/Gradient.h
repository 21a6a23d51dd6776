#pragma once
// The display lookup tables of a raster layer: one table per display channel (channels 0 to 3
// of the colour mode, 4 the alpha channel). A table maps a position 0..1 (where a pixel lies
// in its band's display range) to a value in the channel's own units, and carries a colour
// table through which the grey display shows a band in pseudo-colour. Besides the live tables
// a gradient keeps a stored copy, so that a dialog can try changes and put the old ones back.
//
// Ckor_Gradient is the exported interface; every Ckor_Gradient* points at a CGradientImage.
// Neither takes a lock: render threads read the live tables while a paint runs, and commands
// change them and repaint afterwards.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Object.h"

// The data of one table, which plug-ins read and write in place. The field order is fixed; the
// pointers are 8 bytes here, so the size follows them.
struct tagGRADIENT_DATA {
    uint32_t levels;     // n
    uint32_t padding;
    double minimum;      // smallest output value
    double maximum;      // largest output value
    uint32_t colorCount; // c
    uint32_t* colors;    // c entries 0x00RRGGBB
    double* values;      // n entries: the output value of each level
};
static_assert(offsetof(tagGRADIENT_DATA, levels) == 0);
static_assert(offsetof(tagGRADIENT_DATA, minimum) == 8);
static_assert(offsetof(tagGRADIENT_DATA, maximum) == 16);
static_assert(offsetof(tagGRADIENT_DATA, colorCount) == 24);
static_assert(offsetof(tagGRADIENT_DATA, colors) == 32);
static_assert(offsetof(tagGRADIENT_DATA, values) == 40);
static_assert(sizeof(tagGRADIENT_DATA) == 48);

// One table.
class CGradientMatrix {
public:
    CGradientMatrix();
    virtual ~CGradientMatrix();
    CGradientMatrix(const CGradientMatrix&) = delete;
    CGradientMatrix& operator=(const CGradientMatrix&) = delete;

    // Range min(a, b)..max(a, b), `levels` values (at least 2) filled linearly and `colors`
    // colours (0 means 256) in a grey ramp. 0 when the values cannot be had: the table then
    // keeps no values.
    int Build(double a, double b, uint32_t levels, uint32_t colors);
    // Nothing unless the table has values; refills linearly when `relinearise` is non-zero.
    void SetRange(double a, double b, int relinearise);
    void LinearFill();
    void GreyRamp();
    // This table becomes a copy of the source (range, values and colours).
    void CopyFrom(const CGradientMatrix& source);
    // The same range and colours with `levels` values sampled from the old ones.
    void Resample(uint32_t levels);
    // The value at position x (clamped to 0..1, no interpolation). A position that is not a
    // number reads the first value; a table without values answers its minimum.
    double Lookup(double x) const;
    // The colour entry whose palette index is the looked-up value; a black entry when the table
    // has no colours.
    uint32_t* ColorAt(double x);
    // The value stored at a level (held to the table); the minimum without values.
    double ValueAt(int64_t level) const;
    // Replaces the arrays by ones of the given counts (values uninitialised, colours 0); false
    // when they cannot be had, leaving the table as it was.
    bool Allocate(uint32_t levels, uint32_t colors);
    void SetBounds(double minimum, double maximum);

    uint32_t last = 0;            // level count - 1
    double width = 255.0;         // maximum - minimum
    double inverseWidth = 1.0 / 255.0;
    tagGRADIENT_DATA data{};

private:
    void ReleaseValues();
    std::unique_ptr<double[]> m_values;
    std::unique_ptr<uint32_t[]> m_colors;
    uint32_t m_black = 0;
};

// A set of tables, five unless a stored record said otherwise.
class CGradientMatrixImage {
public:
    CGradientMatrixImage() = default;
    virtual ~CGradientMatrixImage() = default;
    CGradientMatrixImage(const CGradientMatrixImage&) = delete;
    CGradientMatrixImage& operator=(const CGradientMatrixImage&) = delete;

    bool HasTables() const { return m_tables != nullptr; }
    int GetCount() const { return m_count; }
    // The table, or null outside 0..count - 1 or before the first build.
    CGradientMatrix* At(int index) const
    {
        return m_tables && index >= 0 && index < m_count ? &m_tables[index] : nullptr;
    }
    // Makes the tables when there are none yet; false when they cannot be had.
    bool Ensure();
    // Copies another set onto this one (nothing when the source has no tables).
    void CopyFrom(const CGradientMatrixImage& source);
    // Takes over `count` prepared tables.
    void Adopt(std::unique_ptr<CGradientMatrix[]> tables, int count)
    {
        m_tables = std::move(tables);
        m_count = count;
    }

private:
    std::unique_ptr<CGradientMatrix[]> m_tables;
    int m_count = 5;
};

class CGradientImage;

class Ckor_Gradient {
public:
    // Rebuilds the five live tables with range 0..255 and `levels` levels, then the ranges of
    // the colour mode.
    void Init(uint32_t levels, int colorMode);
    void ResetColorMode(int colorMode);
    // Refills every live table linearly over its range and clears the modified flag.
    void Reset();
    // Band 0..4, or -1 for all.
    void SetRange(int band, double a, double b, int relinearise);
    int SetScreenRange(int band, int a, int b);
    // Band 0..3, or negative for all five.
    void Equalize(int band, double low, double high);
    void PowX(int band, double power);
    double GetScreenValue(double x, int band);
    double GetScreenValueLine(double x, int band);
    double GetImageValueLine(int band, double v, double low, double high);
    double GetImageValueNew(int band, int level, double low, double high);
    double GetImageValueNewEx(int band, double x, double low, double high);
    uint32_t* GetRGBValue(int band, double x);
    int SetColorGradient(int band, const uint32_t* colors, int count);
    void ResetColorGradient(int band);
    int GetColorSize(int band);
    double GetMinColor(int band);
    double GetMaxColor(int band);
    tagGRADIENT_DATA* GetGradientData(int band);
    tagGRADIENT_DATA* GetStoreGradientData(int band);
    int GetCount();
    void Store();
    void Restore();
    // Live tables and modified flag copied from the other gradient.
    void SetGradient(Ckor_Gradient* other);
    // A free-standing copy (live tables and flag); free it with DestroyObject.
    Ckor_Gradient* CreateObject();
    void DestroyObject();
    // The same for a gradient that may be null.
    static void DestroyObject(Ckor_Gradient* gradient);
    int IsModify();
    void SetModify(int modified);

protected:
    Ckor_Gradient() = default;
    ~Ckor_Gradient() = default;
    Ckor_Gradient(const Ckor_Gradient&) = default;
    Ckor_Gradient& operator=(const Ckor_Gradient&) = default;

private:
    CGradientImage* Impl();
};

class CGradientImage : public COV_Object, public Ckor_Gradient {
public:
    CGradientImage();
    ~CGradientImage() override;
    CGradientImage(const CGradientImage&) = delete;
    CGradientImage& operator=(const CGradientImage&) = delete;

    // Rebuilds the five live tables with range min(a, b)..max(a, b), the level count and 256
    // colours.
    void InitRange(double a, double b, uint32_t levels);
    // Resamples every live table to `levels` levels.
    void Reduce(uint32_t levels);

    // The flat record: table count, the table records, the modified flag. With a null buffer
    // the size writing needs. Writing fails (0) when the record does not fit `length`; reading
    // takes at most `length` bytes and refuses (0, gradient unchanged) a record that is not five
    // tables of 2..15,999,999 levels within those bytes. Else the bytes used.
    int64_t Serialize(void* buffer, int read, size_t length);
    // With a buffer and a non-zero read flag the size of the record there (0 when it is not a
    // valid record within `length`); otherwise the size writing needs.
    int64_t GetSerializeSize(const void* buffer, int read, size_t length);

    CGradientMatrixImage& Live() { return m_live; }
    CGradientMatrixImage& Stored() { return m_stored; }

private:
    friend class Ckor_Gradient;
    int m_modified = 0;
    CGradientMatrixImage m_live;
    CGradientMatrixImage m_stored;
};

namespace ov {
// Level counts a stored gradient table may have.
constexpr uint32_t kGradientMinLevels = 2;
constexpr uint32_t kGradientMaxLevels = 15999999;
}  // namespace ov
