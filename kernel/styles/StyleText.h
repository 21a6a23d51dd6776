#pragma once
// The text style (kind 4): a scalable face, a size in points (the style's width), a colour,
// bold, italic, strike-out and underline flags, an angle, an offset from the anchor, two
// alignments, and properties that hold an optional shadow and an optional background box drawn
// with a marker or polygon style of the same set (styles/StyleTextBackground.h).
//
// Text arrives as Windows-1251 bytes with a length, as vector objects keep it. The face is UTF-8
// in the live style, cut to what a 32-byte Windows-1251 field holds (31 characters), and is
// validated against the installed scalable families: an unknown face becomes "Arial".
//
// Drawing goes through the surface's painter: the frame is translated to the anchor plus the
// offset and turned by the angle (counter-clockwise on screen); the text's box (advance by line
// spacing) is placed by the alignments (near: the anchor at its left or top, far: at its right
// or bottom, anything else centred), and the baseline lies at the box's top plus the ascent.
// Colours carry alpha 254. The background draws first, then the shadow, then the text.
//
// Record: the 100-byte header, the 32-byte face, angle, offset x, offset y (f64), flags and the
// two alignments (i32), then the properties: the enabled word; after a non-zero enabled word a
// type word (0 none, 1 marker, 2 polygon) and that background's record; then the shadow colour
// (u32) and offsets (f64). A new style's record is 192 bytes. Reading refuses a record that is
// short, holds a non-finite number, a type word outside 0..2, or a background record of another
// type than the one announced; the style is then left as it was.

#include <QString>

#include <cstdint>

#include "platform/LogFont.h"
#include "styles/StyleObject.h"

class QFont;
class QPainter;
class QRectF;
class QPointF;
class CStyleText;
class COV_StyleTextBgrd;
class CStyleTextBgrd;

// Font flag bits.
enum : int {
    OV_TEXT_BOLD = 1,
    OV_TEXT_ITALIC = 2,
    OV_TEXT_STRIKEOUT = 4,
    OV_TEXT_UNDERLINE = 8,
};

// Background types.
enum : int {
    OV_TEXT_BGRD_NONE = 0,
    OV_TEXT_BGRD_MARKER = 1,
    OV_TEXT_BGRD_POLYGON = 2,
};

// The shadow and background block as the record stores its fixed part.
struct STYLE_TEXT_PROPERTIES {
    int32_t backgroundEnabled = 0;
    uint32_t shadowColour = 0;
    double shadowOffsetX = 0.0;
    double shadowOffsetY = 0.0;
};

class COV_StyleTextProperties {
public:
    COV_StyleTextProperties() = default;
    COV_StyleTextProperties(const COV_StyleTextProperties&) = delete;
    COV_StyleTextProperties& operator=(const COV_StyleTextProperties&) = delete;

    virtual uint32_t GetShadowColor() = 0;
    virtual double GetShadowOffsetX() = 0;
    virtual double GetShadowOffsetY() = 0;
    virtual int IsBackgroundEnabled() = 0;
    virtual COV_StyleTextBgrd* GetBackground() = 0;
    // The owning style after an AddRef; null when there is none.
    virtual COV_StyleText* GetOwner() = 0;
    virtual void SetShadowColor(uint32_t colour) = 0;
    virtual void SetShadowOffsetX(double offset) = 0;
    virtual void SetShadowOffsetY(double offset) = 0;
    virtual void SetBackgroundEnabled(int enabled) = 0;
    // Replaces the background by a new one of the type (1 marker, 2 polygon); other types leave
    // none. The new background or null.
    virtual COV_StyleTextBgrd* CreateBackground(int type) = 0;
    // Replaces the background by a copy of `source` for these properties (none for null).
    virtual COV_StyleTextBgrd* SetBackground(COV_StyleTextBgrd* source) = 0;
    virtual void SetShadow(uint32_t colour, double x, double y) = 0;

protected:
    virtual ~COV_StyleTextProperties() = default;
};

class CStyleTextProperties : public STYLE_TEXT_PROPERTIES, public COV_StyleTextProperties {
public:
    explicit CStyleTextProperties(COV_StyleText* owner);
    ~CStyleTextProperties() override;

    uint32_t GetShadowColor() override { return shadowColour; }
    double GetShadowOffsetX() override { return shadowOffsetX; }
    double GetShadowOffsetY() override { return shadowOffsetY; }
    int IsBackgroundEnabled() override { return backgroundEnabled; }
    COV_StyleTextBgrd* GetBackground() override;
    COV_StyleText* GetOwner() override;
    void SetShadowColor(uint32_t colour) override { shadowColour = colour; }
    void SetShadowOffsetX(double offset) override { shadowOffsetX = offset; }
    void SetShadowOffsetY(double offset) override { shadowOffsetY = offset; }
    void SetBackgroundEnabled(int enabled) override { backgroundEnabled = enabled; }
    COV_StyleTextBgrd* CreateBackground(int type) override;
    COV_StyleTextBgrd* SetBackground(COV_StyleTextBgrd* source) override;
    void SetShadow(uint32_t colour, double x, double y) override;

    // --- For the style ---
    // The owner without a reference.
    COV_StyleText* PeekOwner() const { return m_owner; }
    CStyleTextBgrd* Background() const { return m_background; }
    // Takes over `background` (deleting the old one, not as a teardown).
    void AdoptBackground(CStyleTextBgrd* background);
    void SetTeardown(bool teardown) { m_teardown = teardown; }
    // The record's size, or its bytes; see the style's record. Reading refuses what the style's
    // record comment lists and then leaves the properties as they were.
    int Serialize(CKOR* kor, uint8_t* buffer, int read, int param, size_t length);
    // The background (when enabled) for the text drawn next at the frame's origin, at `scale`
    // in the scaled forms. The shadow is drawn with the text, beneath it.
    void DrawEffects(Ckor_MemoryDC* dc, int x, int y, const QString& text, const QFont* font,
                     const COV_StringFormat* format, double scale, bool scaled);
    // A shadow is drawn when either offset is not 0.
    bool HasShadow() const;

private:
    COV_StyleText* m_owner;
    CStyleTextBgrd* m_background = nullptr;
    bool m_teardown = false;
};

class CStyleText : public CStyleObject, public COV_StyleText {
public:
    explicit CStyleText(COV_StyleSet* set);
    CStyleText(COV_StyleSet* set, const char* name);
    CStyleText(COV_StyleSet* set, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
    CStyleText(COV_StyleSet* set, const ov::GUID& guid);
    // The source's common fields, face (validated), angle, offsets, flags and alignments; its
    // shadow and enabled flag, and a copy of its background bound to `set` when it is enabled.
    CStyleText(COV_StyleSet* set, const CStyleText& source);
    ~CStyleText() override;

    // --- COV_StyleObject ---
    COV_StyleObject* Clone(COV_StyleSet* set) override;
    // 200 × 32, white, the sample "AaBbYyZz" at (100, 16).
    QImage* CreatePreview(CKOR* kor) override;
    void BindItemStyles(CKOR* kor) override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;

    // --- COV_StyleText ---
    char* GetFaceName() override { return m_face; }
    double GetAngle() override { return m_angle; }
    double GetOffsetY() override { return m_offsetY; }
    double GetOffsetX() override { return m_offsetX; }
    int GetFontFlags() override { return m_flags; }
    int GetHAlign() override { return m_hAlign; }
    int GetVAlign() override { return m_vAlign; }
    COV_StyleTextProperties* GetProperties() override { return &m_properties; }
    void SetFaceName(const char* face) override;
    void SetAngle(double angle) override { m_angle = angle; }
    void SetOffsetX(double offset) override { m_offsetX = offset; }
    void SetOffsetY(double offset) override { m_offsetY = offset; }
    int AddFontFlags(int bits) override { return m_flags |= bits; }
    int ToggleFontFlags(int bits) override { return m_flags ^= bits; }
    int ClearFontFlags(int bits) override { return m_flags &= ~bits; }
    void SetHAlign(int align) override { m_hAlign = align; }
    void SetVAlign(int align) override { m_vAlign = align; }
    void ApplyAlignment(COV_StringFormat* format, int horizontal, int vertical) override;
    ov::LOGFONTA* ApplyFontFlags(ov::LOGFONTA* font, int flags) override;
    COV_StyleText* SetAll(uint32_t colour, int size, const char* face, double angle, double offsetX, double offsetY,
                          int flags, int horizontal, int vertical) override;
    COV_PolygonD* GetTextOutline(Ckor_MemoryDC* dc, int x, int y, const char* text, int length, double size,
                                 double angle, double margin) override;
    ov::RECT* GetTextBounds(ov::RECT* out, Ckor_MemoryDC* dc, int x, int y, const char* text, int length,
                            double size, double angle) override;
    void DrawTextEx(OV_TEXT_DRAW record) override;
    void DrawTextScaled(Ckor_MemoryDC* dc, int x, int y, const char* text, int length, uint32_t colour, double size,
                        double angle) override;
    int DrawText(Ckor_MemoryDC* dc, int x, int y, const char* text, int length) override;

    // --- For the kinds, the drawing context and the tests ---
    CStyleTextProperties* Properties() { return &m_properties; }
    // The font description of this style at a character height (negative: pixels).
    ov::LOGFONTA MakeLogFont(int height);
    // The style's format from its alignments.
    COV_StringFormat MakeFormat();

private:
    void InitDefaults();
    // Draws the string in the frame now set, after the effects.
    void DrawInFrame(Ckor_MemoryDC* dc, int x, int y, double dx, double dy, double angle, const QString& text,
                     const QFont& font, const QBrush& brush, double scale, bool scaled);
    // The measured box turned about (x, y); null when there is nothing to measure.
    COV_PolygonD* OutlineOf(Ckor_MemoryDC* dc, int x, int y, const QString& text, int height, double scale,
                            double angle, double margin);

    // UTF-8; at most 31 Windows-1251 characters, each at most 3 UTF-8 bytes.
    char m_face[3 * 31 + 1] = {};
    double m_angle = 0.0;
    double m_offsetX = 0.0;
    double m_offsetY = 0.0;
    int m_flags = 0;
    int m_hAlign = 0;
    int m_vAlign = 0;
    CStyleTextProperties m_properties{this};
};

namespace ov {
// The kernel's maker of text styles, installed for kind 4 when the kernel loads.
CStyleObject* MakeTextStyle(COV_StyleSet* set, int kind, const GUID* guid);

// The face name field of a record or a font: at most 31 Windows-1251 characters.
constexpr int kTextFaceField = 32;
// The face as validation leaves it: the name when an installed scalable family (not a
// vertical "@" variant) bears it, else "Arial". Without a GUI application no family can be
// enumerated and the name stays.
std::string ValidTextFace(const std::string& face);
// A font from a font description: pixel size |height| (nothing below 1), weight 700 for a
// weight of 700 or more, italic, underline and strike-out, grey antialiasing.
QFont FontFromLogFont(const LOGFONTA& font);
// Windows-1251 bytes as text; `length` bytes (none below 1).
QString TextFromCp1251(const char* text, int length);
// The dots per inch of a surface's height (96 for a memory surface).
int SurfaceDpiY(Ckor_MemoryDC* dc);
// The typographic box of the text placed at `origin` by the format: width the advance, height
// the line spacing.
QRectF TextBox(const QFont& font, const QString& text, const COV_StringFormat& format, const QPointF& origin);
// A colour reference (0x00BBGGRR) with alpha 254, as the text styles draw.
uint32_t TextArgb(uint32_t colour);
// a × b ÷ c rounded half away from zero; -1 when c is 0 or the result leaves 32 bits. (The
// platform's MulDiv comes with a second font record that cannot share a source with this one.)
int TextMulDiv(int a, int b, int c);
}  // namespace ov
