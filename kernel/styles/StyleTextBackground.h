#pragma once
// Text backgrounds: what a text style draws under its text, owned by the style's properties.
// A marker background draws a marker style at the text's anchor; a polygon background fills a
// box around the text's measured box, widened by four margins, with a polygon style. The style
// used is always one of the text style's own set (a style of another set is imported), held by
// one reference and stored in records by its GUID until the set binds it after reading.
//
// The marker is drawn by the marker style's blit, which ignores the painter's transform: it
// lands at the device anchor, unrotated. The polygon box is filled through the painter in the
// text's frame and turns with the text.
//
// Records (little-endian): the type word, then for a marker the angle (f64), colour (u32),
// size (f64), auto size (i32) and the marker style's GUID: 44 bytes; for a polygon the colour
// (u32), width and the left, top, right and bottom margins (f64) and the polygon style's GUID:
// 64 bytes. Reading refuses a short record, another type word or a non-finite number.

#include <cstdint>
#include <mutex>

#include "styles/StyleText.h"

class QString;
class QFont;
class QRectF;
class COV_StyleTextBgrdMarker;
class COV_StyleTextBgrdPolygon;

class COV_StyleTextBgrd {
public:
    COV_StyleTextBgrd() = default;
    COV_StyleTextBgrd(const COV_StyleTextBgrd&) = delete;
    COV_StyleTextBgrd& operator=(const COV_StyleTextBgrd&) = delete;

    virtual int GetType() = 0;
    virtual COV_StyleTextProperties* GetOwnerProperties() = 0;
    virtual COV_StyleTextBgrdMarker* GetBgrdMarker() = 0;
    virtual COV_StyleTextBgrdPolygon* GetBgrdPolygon() = 0;
    // A new background of the same class owned by `owner`.
    virtual COV_StyleTextBgrd* Clone(COV_StyleTextProperties* owner) = 0;
    virtual void BindStyle(CKOR* kor) = 0;
    // Null buffer: the record's size; otherwise the bytes written or read, 0 when the record
    // does not fit `length` or cannot be right.
    virtual int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) = 0;
    // Draws for the text about to be drawn at the frame's origin with the font and format;
    // (x, y) is the text's device anchor.
    virtual void Draw(Ckor_MemoryDC* dc, int x, int y, const QString& text, const QFont* font,
                      const COV_StringFormat* format) = 0;

protected:
    virtual ~COV_StyleTextBgrd() = default;
};

class COV_StyleTextBgrdMarker : public virtual COV_StyleTextBgrd {
public:
    virtual uint32_t GetColor() = 0;
    virtual double GetSize() = 0;
    virtual double GetAngle() = 0;
    virtual int IsAutoSize() = 0;
    // The style after an AddRef, or null.
    virtual COV_StyleMarker* GetMarkerStyle() = 0;
    virtual void SetColor(uint32_t colour) = 0;
    virtual void SetSize(double size) = 0;
    virtual void SetAngle(double angle) = 0;
    virtual void SetAutoSize(int on) = 0;
    virtual void SetMarkerStyle(COV_StyleMarker* style) = 0;
    virtual void SetMarkerGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) = 0;
};

class COV_StyleTextBgrdPolygon : public virtual COV_StyleTextBgrd {
public:
    virtual uint32_t GetColor() = 0;
    virtual double GetWidth() = 0;
    // The style after an AddRef, or null.
    virtual COV_StylePolygon* GetPolygonStyle() = 0;
    virtual double GetMarginLeft() = 0;
    virtual double GetMarginTop() = 0;
    virtual double GetMarginRight() = 0;
    virtual double GetMarginBottom() = 0;
    virtual void SetColor(uint32_t colour) = 0;
    virtual void SetWidth(double width) = 0;
    virtual void SetPolygonStyle(COV_StylePolygon* style) = 0;
    virtual void SetMarginLeft(double margin) = 0;
    virtual void SetMarginTop(double margin) = 0;
    virtual void SetMarginRight(double margin) = 0;
    virtual void SetMarginBottom(double margin) = 0;
    virtual void SetPolygonGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) = 0;
};

constexpr int kTextBgrdMarkerRecord = 44;
constexpr int kTextBgrdPolygonRecord = 64;

class CStyleTextBgrd : public virtual COV_StyleTextBgrd {
public:
    CStyleTextBgrd(COV_StyleTextProperties* owner, int type);
    CStyleTextBgrd(const CStyleTextBgrd&) = delete;
    CStyleTextBgrd& operator=(const CStyleTextBgrd&) = delete;

    int GetType() override { return m_type; }
    COV_StyleTextProperties* GetOwnerProperties() override { return m_owner; }
    COV_StyleTextBgrdMarker* GetBgrdMarker() override;
    COV_StyleTextBgrdPolygon* GetBgrdPolygon() override;
    COV_StyleTextBgrd* Clone(COV_StyleTextProperties* owner) override;
    void BindStyle(CKOR*) override {}
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;
    // DrawScaled at scale 1.
    void Draw(Ckor_MemoryDC* dc, int x, int y, const QString& text, const QFont* font,
              const COV_StringFormat* format) override;

    ~CStyleTextBgrd() override;
    // Stores the teardown flag and deletes the background.
    virtual void DestroyBgrd(bool teardown);
    // Draw with the size (marker) or margins and width (polygon) multiplied by `scale`.
    virtual void DrawScaled(Ckor_MemoryDC* dc, int x, int y, const QString& text, const QFont* font,
                            const COV_StringFormat* format, double scale);

    bool IsTeardown() const { return m_teardown; }

protected:
    // The owner's set, or null; the owner is not kept referenced.
    COV_StyleSet* OwnerSet();
    // Whether the owning style has left the set it belonged to.
    bool OwnerLeftSet();
    bool m_teardown = false;
    int m_type;

private:
    COV_StyleTextProperties* m_owner;
};

// The values a background's record holds between the type word and the style's GUID, listed in
// the record's order by Fields (see StyleRecordFields.h).
struct TextBgrdMarkerValues {
    static constexpr int kRecord = kTextBgrdMarkerRecord;

    double angle = 0.0;
    uint32_t colour = 0;
    double size = 10.0;
    int autoSize = 0;

    template <class Visit>
    void Fields(Visit&& visit)
    {
        visit(angle);
        visit(colour);
        visit(size);
        visit(autoSize);
    }
};

struct TextBgrdPolygonValues {
    static constexpr int kRecord = kTextBgrdPolygonRecord;

    uint32_t colour = 0;
    double width = 1.0;
    double left = 5.0;
    double top = 5.0;
    double right = 5.0;
    double bottom = 5.0;

    template <class Visit>
    void Fields(Visit&& visit)
    {
        visit(colour);
        visit(width);
        visit(left);
        visit(top);
        visit(right);
        visit(bottom);
    }
};

// A background of class `Self` that draws with one style of kind `Style` from the text style's
// set, held with a reference under a lock, and whose record is the type word, `Values` and that
// style's GUID. A style named by a record read is kept as its GUID until the set binds it.
template <class Self, class Style, class Values>
class CStyleTextBgrdStyled : public CStyleTextBgrd {
public:
    ~CStyleTextBgrdStyled() override;

    // A new background with these values and the held style, registered in the new owner's set.
    COV_StyleTextBgrd* Clone(COV_StyleTextProperties* owner) override;
    void BindStyle(CKOR* kor) override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;

    const ov::GUID& GetPendingGuid() const { return m_guid; }

protected:
    CStyleTextBgrdStyled(COV_StyleTextProperties* owner, int type);

    // The held style after an AddRef, or null.
    Style* PeekStyle();
    // Holds `style` (null: none) as the owner's set registers it.
    void SetStyle(Style* style);
    void SetGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
    // The style a draw uses, with a reference: a removed one gives way to the default first.
    Style* TakeStyle(Ckor_MemoryDC* dc);

    Values m_values;

private:
    void Hold(Style* style);

    Style* m_style = nullptr;
    ov::GUID m_guid{};
    std::mutex m_lock;
};

class CStyleTextBgrdMarker;
class CStyleTextBgrdPolygon;
extern template class CStyleTextBgrdStyled<CStyleTextBgrdMarker, COV_StyleMarker, TextBgrdMarkerValues>;
extern template class CStyleTextBgrdStyled<CStyleTextBgrdPolygon, COV_StylePolygon, TextBgrdPolygonValues>;

class CStyleTextBgrdMarker : public CStyleTextBgrdStyled<CStyleTextBgrdMarker, COV_StyleMarker, TextBgrdMarkerValues>,
                             public COV_StyleTextBgrdMarker {
public:
    explicit CStyleTextBgrdMarker(COV_StyleTextProperties* owner);

    void DrawScaled(Ckor_MemoryDC* dc, int x, int y, const QString& text, const QFont* font,
                    const COV_StringFormat* format, double scale) override;

    uint32_t GetColor() override { return m_values.colour; }
    double GetSize() override { return m_values.size; }
    double GetAngle() override { return m_values.angle; }
    int IsAutoSize() override { return m_values.autoSize; }
    COV_StyleMarker* GetMarkerStyle() override { return PeekStyle(); }
    void SetColor(uint32_t colour) override { m_values.colour = colour; }
    void SetSize(double size) override { m_values.size = size; }
    void SetAngle(double angle) override { m_values.angle = angle; }
    void SetAutoSize(int on) override { m_values.autoSize = on; }
    void SetMarkerStyle(COV_StyleMarker* style) override { SetStyle(style); }
    void SetMarkerGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) override { SetGuid(w0, w1, w2, w3); }

    // The size in points a marker drawn for a text box of that height takes.
    static double AutoSize(double boxHeight, int dpi);
};

class CStyleTextBgrdPolygon : public CStyleTextBgrdStyled<CStyleTextBgrdPolygon, COV_StylePolygon, TextBgrdPolygonValues>,
                              public COV_StyleTextBgrdPolygon {
public:
    explicit CStyleTextBgrdPolygon(COV_StyleTextProperties* owner);

    void DrawScaled(Ckor_MemoryDC* dc, int x, int y, const QString& text, const QFont* font,
                    const COV_StringFormat* format, double scale) override;

    uint32_t GetColor() override { return m_values.colour; }
    double GetWidth() override { return m_values.width; }
    COV_StylePolygon* GetPolygonStyle() override { return PeekStyle(); }
    double GetMarginLeft() override { return m_values.left; }
    double GetMarginTop() override { return m_values.top; }
    double GetMarginRight() override { return m_values.right; }
    double GetMarginBottom() override { return m_values.bottom; }
    void SetColor(uint32_t colour) override { m_values.colour = colour; }
    void SetWidth(double width) override { m_values.width = width; }
    void SetPolygonStyle(COV_StylePolygon* style) override { SetStyle(style); }
    void SetMarginLeft(double margin) override { m_values.left = margin; }
    void SetMarginTop(double margin) override { m_values.top = margin; }
    void SetMarginRight(double margin) override { m_values.right = margin; }
    void SetMarginBottom(double margin) override { m_values.bottom = margin; }
    void SetPolygonGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) override { SetGuid(w0, w1, w2, w3); }

    // The four corners around a text box (left, top, width, height) with the margins times
    // `scale`, each truncated toward zero: top left, top right, bottom right, bottom left.
    void Corners(double left, double top, double width, double height, double scale, ov::POINT out[4]) const;
};
