// The text style: its fields, face validation, record, measuring and drawing.

#include "styles/StyleText.h"

#include <QBrush>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRectF>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "core/PolygonD.h"
#include "core/Rect.h"
#include "core/RectTransform.h"
#include "display/MemoryDC.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"
#include "styles/StyleMarkerItem.h"
#include "styles/StyleTextBackground.h"

// --- Stand-in bodies of the text interface --------------------------------------------------------

char* COV_StyleText::GetFaceName() { return nullptr; }
double COV_StyleText::GetAngle() { return 0.0; }
double COV_StyleText::GetOffsetY() { return 0.0; }
double COV_StyleText::GetOffsetX() { return 0.0; }
int COV_StyleText::GetFontFlags() { return 0; }
int COV_StyleText::GetHAlign() { return 0; }
int COV_StyleText::GetVAlign() { return 0; }
COV_StyleTextProperties* COV_StyleText::GetProperties() { return nullptr; }
void COV_StyleText::SetFaceName(const char*) {}
void COV_StyleText::SetAngle(double) {}
void COV_StyleText::SetOffsetX(double) {}
void COV_StyleText::SetOffsetY(double) {}
int COV_StyleText::AddFontFlags(int) { return 0; }
int COV_StyleText::ToggleFontFlags(int) { return 0; }
int COV_StyleText::ClearFontFlags(int) { return 0; }
void COV_StyleText::SetHAlign(int) {}
void COV_StyleText::SetVAlign(int) {}
void COV_StyleText::ApplyAlignment(COV_StringFormat*, int, int) {}
ov::LOGFONTA* COV_StyleText::ApplyFontFlags(ov::LOGFONTA*, int) { return nullptr; }
COV_StyleText* COV_StyleText::SetAll(uint32_t, int, const char*, double, double, double, int, int, int)
{
    return nullptr;
}
COV_PolygonD* COV_StyleText::GetTextOutline(Ckor_MemoryDC*, int, int, const char*, int, double, double, double)
{
    return nullptr;
}
ov::RECT* COV_StyleText::GetTextBounds(ov::RECT*, Ckor_MemoryDC*, int, int, const char*, int, double, double)
{
    return nullptr;
}
void COV_StyleText::DrawTextEx(OV_TEXT_DRAW) {}
void COV_StyleText::DrawTextScaled(Ckor_MemoryDC*, int, int, const char*, int, uint32_t, double, double) {}
int COV_StyleText::DrawText(Ckor_MemoryDC*, int, int, const char*, int) { return 0; }

// --- Helpers ---------------------------------------------------------------------------------------

namespace {

// GDI+'s answer to a call with a missing argument.
constexpr int kInvalidParameter = 2;

// CreatePreview passes the length 8 for this text separately, so a longer or shorter sample needs
// that number changed with it.
const char kSample[] = "AaBbYyZz";

// The painter of a surface, or null.
COV_Graphics* TextPainter(Ckor_MemoryDC* dc)
{
    // A surface whose painter has not begun counts as having none, so callers need only test the
    // result for null before they draw.
    COV_Graphics* g = dc ? dc->GetGraphics() : nullptr;
    return g && g->isActive() ? g : nullptr;
}

// The installed scalable families as a face field holds their names (31 characters). Qt tells a
// family found at several foundries apart with " [foundry]"; the plain name is the face.
const std::unordered_set<std::string>& ScalableFaces()
{
    // The set is built on the first call and kept for the life of the process, so a family
    // installed later is not found until a restart. C++ makes the initialisation of a local static
    // run once even when several threads arrive together.
    static const std::unordered_set<std::string> faces = [] {
        std::unordered_set<std::string> names;
        for (const QString& family : QFontDatabase::families()) {
            if (!QFontDatabase::isScalable(family))
                continue;
            QString plain = family;
            const qsizetype bracket = plain.indexOf(QLatin1String(" ["));
            // With "Face [foundry]" the bracket is found at 4 and the name is cut to "Face". The
            // test for above 0 keeps a name that starts with the bracket from being cut to
            // nothing.
            if (bracket > 0 && plain.endsWith(QLatin1Char(']')))
                plain.truncate(bracket);
            // Both spellings go in, so a stored face may carry the foundry or not; when they are
            // equal the set keeps one. Each is cut to the field's length because SetFaceName looks
            // up a name that was cut the same way.
            for (const QString& name : {family, plain})
                if (!name.startsWith(QLatin1Char('@')))
                    names.insert(ov::FitCp1251Field(name.toStdString(), ov::kTextFaceField));
        }
        return names;
    }();
    return faces;
}

// The painter's frame mapped to top-down surface pixels.
QTransform DeviceTransform(COV_Graphics* g)
{
    // Qt applies the left factor of a product first. DrawInFrame works on a world transform that
    // already ends in the flip, so applying the flip once more cancels the mirroring and leaves
    // top-down pixels.
    return g->worldTransform() * g->FlipTransform();
}

// One copy of the text: its shift in the frame and its brush.
struct TextLayer {
    QPointF shift;
    QBrush brush;
};

// Draws the copies of the text, in order, as a plain top-down painter with the same frame would:
// upright into a scratch image of their device box, which then goes through the surface's flip
// pixel for pixel. (Drawn straight through the flip, glyph edges that fall on pixel centres round
// the other way, and hinting works on the mirrored outlines.) Copies composited over each other
// in the scratch image give what compositing each over the surface in turn gives.
void PaintText(COV_Graphics* g, const QFont& font, const QString& text, const COV_StringFormat& format,
               const TextLayer* layers, int count)
{
    // The box is laid out about (0, 0) because the frame's origin has already been moved to the
    // text's anchor; only the alignment shifts it from there.
    const QRectF box = ov::TextBox(font, text, format, QPointF(0, 0));
    // Italics, underlines and overhanging glyphs may ink a little outside the typographic box.
    const double pad = box.height() / 2 + 2;
    // A null rectangle adds nothing to a union, so the first layer alone sets the initial extent
    // and the shadow's shift then widens it.
    QRectF reach;
    for (int i = 0; i < count; ++i)
        reach |= box.translated(layers[i].shift).adjusted(-pad, -pad, pad, pad);
    const QTransform device = DeviceTransform(g);
    const QRectF surfaceArea(0, 0, g->Image().width(), g->Image().height());
    // mapRect gives the upright bounding box of the turned text. Cutting it to the surface keeps
    // the scratch image no larger than the surface needs, however long the text is.
    const QRectF clipped = device.mapRect(reach) & surfaceArea;
    if (clipped.isEmpty())
        return;
    // toAlignedRect rounds outwards, so edge pixels that are only partly covered stay in: a span
    // from 10.3 to 20.6 becomes 10 to 21.
    const QRect area = clipped.toAlignedRect() & surfaceArea.toRect();
    if (area.isEmpty())
        return;
    // Each thread has its own image, and it only grows: after areas of 200 by 30 and 100 by 50 it
    // is 200 by 50. It is therefore often larger than the current area and still holds earlier
    // text, which is why the area is cleared and clipped below.
    thread_local QImage scratch;
    if (scratch.width() < area.width() || scratch.height() < area.height()) {
        scratch = QImage(std::max(scratch.width(), area.width()), std::max(scratch.height(), area.height()),
                         QImage::Format_ARGB32_Premultiplied);
        // A failed allocation leaves a null image of width 0, so this text is skipped and the next
        // call tries to allocate again.
        if (scratch.isNull())
            return;
    }
    {
        // The painter lives in this inner block so that it has finished with the scratch image
        // before the pixels are read below.
        QPainter upright(&scratch);
        // Source mode overwrites the pixels. Filling with transparent in the usual SourceOver mode
        // would change nothing and leave the previous text showing.
        upright.setCompositionMode(QPainter::CompositionMode_Source);
        upright.fillRect(QRect(0, 0, area.width(), area.height()), Qt::transparent);
        upright.setCompositionMode(QPainter::CompositionMode_SourceOver);
        upright.setClipRect(QRect(0, 0, area.width(), area.height()));
        // This moves the area's corner to the scratch image's corner: with the area at (40, 10),
        // device pixel (45, 12) lands on (5, 2).
        const QTransform base = device * QTransform::fromTranslate(-area.left(), -area.top());
        // The baseline lies at the box's top plus the ascent.
        const QPointF baseline(box.left(), box.top() + QFontMetricsF(font).ascent());
        upright.setRenderHint(QPainter::TextAntialiasing, true);
        upright.setFont(font);
        for (int i = 0; i < count; ++i) {
            // The shift stands on the left and so is applied before the frame's rotation: the
            // shadow's offset turns with the text instead of staying parallel to the surface's
            // edges.
            upright.setTransform(QTransform::fromTranslate(layers[i].shift.x(), layers[i].shift.y()) * base);
            // QPainter fills glyphs from the pen and ignores the painter's brush, so the layer's
            // brush has to be handed over inside a pen.
            upright.setPen(QPen(layers[i].brush, 0));
            upright.drawText(baseline, text);
        }
    }
    // Flipped here and blitted in memory order: an image drawn through a mirroring transform
    // takes Qt's slow transformed path.
    const QImage used(scratch.constBits(), area.width(), area.height(), scratch.bytesPerLine(), scratch.format());
    // `used` is only a view of the scratch memory, cut to the area but with the full row stride;
    // mirroring it makes an image with pixels of its own.
    const QImage flipped = used.mirrored(false, true);
    const QTransform saved = g->worldTransform();
    // The image is already in surface pixels, so the frame must not be applied to it a second
    // time.
    g->setWorldTransform(QTransform());
    // The row counts from the other edge: on a surface 100 high, an area with top 10 and height 20
    // goes to row 70. Its first line, flipped to the bottom of the image, then lands on row 89,
    // the mirror of row 10.
    g->drawImage(QPoint(area.left(), g->Image().height() - area.top() - area.height()), flipped);
    g->setWorldTransform(saved);
}

// The font of a description. The last one a thread made is kept: labels of one style come in
// runs, and a font that lives on keeps Qt's engine and metrics caches warm.
QFont CachedFont(const ov::LOGFONTA& lf)
{
    thread_local ov::LOGFONTA last{};
    thread_local QFont font;
    thread_local bool made = false;
    // The comparison covers every byte, including those after the name's end, so descriptions
    // should start zeroed as MakeLogFont makes them; stray bytes would only cost a rebuilt font.
    // `made` is needed because an all-zero description would otherwise match the initial `last`
    // and return a font never set up.
    if (!made || std::memcmp(&last, &lf, sizeof lf) != 0) {
        font = ov::FontFromLogFont(lf);
        last = lf;
        made = true;
    }
    return font;
}

// The pixel height of the font the styles draw at: LOGPIXELSY × points ÷ 72, truncated.
int64_t TruncatedPixels(int dpi, double points)
{
    // At 96 dpi, 10 points give 13.33 and so 13 pixels, and 11 points give 14.67 and so 14.
    const double pixels = dpi * points / 72.0;
    // Written as a negated comparison so that NaN is caught too; the limit also keeps the later
    // casts to an integer in range. The 0 returned makes DrawText draw nothing.
    if (!(std::abs(pixels) < 1e9))
        return 0;
    return static_cast<int64_t>(pixels);
}

}  // namespace

namespace ov {

std::string ValidTextFace(const std::string& face)
{
    // The font database needs a running QGuiApplication. Without one the face is passed through
    // unchecked, so styles can still be made and read in a program without a user interface.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return face;
    // A vertical-writing variant never counts, even when the plain face exists.
    if (!face.empty() && face[0] == '@')
        return "Arial";
    // The match is exact, case included; an empty or unknown name becomes Arial.
    return ScalableFaces().count(face) ? face : std::string("Arial");
}

QFont FontFromLogFont(const LOGFONTA& lf)
{
    QFont font(QString::fromStdString(Cp1251FieldToUtf8(lf.lfFaceName, sizeof lf.lfFaceName)));
    // Only the size of the height counts, so -13 and 13 both give 13 pixels. It is widened first
    // because the smallest 32-bit value has no positive counterpart in 32 bits.
    const int64_t height = std::llabs(static_cast<int64_t>(lf.lfHeight));
    // Qt accepts only pixel sizes above 0, so a height of 0 becomes 1 here; the drawing methods
    // turn such small sizes away before they ask for a font.
    font.setPixelSize(static_cast<int>(std::clamp<int64_t>(height, 1, 1 << 20)));
    // The weight is reduced to two steps: 700 and above is bold, and anything less, the 0 that
    // MakeLogFont leaves included, is normal.
    font.setWeight(lf.lfWeight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    return font;
}

QString TextFromCp1251(const char* text, int length)
{
    QString out;
    if (!text || length < 1)
        return out;
    // Each byte of the code page becomes exactly one UTF-16 unit, so the length carries over
    // unchanged. Exactly `length` bytes are read and a zero byte does not end the text, so the
    // caller's count must be right.
    out.resize(length);
    QChar* p = out.data();
    for (int i = 0; i < length; ++i)
        p[i] = QChar(static_cast<char16_t>(Cp1251ByteToCodePoint(static_cast<uint8_t>(text[i]))));
    return out;
}

// Measuring and drawing both take their resolution from here, which keeps their sizes in step.
// Without a surface, a painter or a device, or with a resolution that is not positive, it is 96.
int SurfaceDpiY(Ckor_MemoryDC* dc)
{
    COV_Graphics* g = dc ? dc->GetGraphics() : nullptr;
    const QPaintDevice* device = g ? g->device() : nullptr;
    const int dpi = device ? device->logicalDpiY() : 96;
    return dpi > 0 ? dpi : 96;
}

QRectF TextBox(const QFont& font, const QString& text, const COV_StringFormat& format, const QPointF& origin)
{
    const QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(text);
    const double h = metrics.lineSpacing();
    // Alignment 0 puts the origin at the near edge, 2 at the far edge, and anything else in the
    // middle. A text 80 wide and 20 high at (100, 50), centred across and with 0 down, gets left
    // 60 and top 50.
    const auto place = [](int align, double extent) {
        return align == 0 ? 0.0 : align == 2 ? -extent : -extent / 2;
    };
    return QRectF(origin.x() + place(format.alignment, w), origin.y() + place(format.lineAlignment, h), w, h);
}

// Computes a × b ÷ c, with halves rounded away from zero, and gives -1 for a zero divisor or a
// result beyond 32 bits. 11 × 96 ÷ 72 is 14.67 and gives 15, where TruncatedPixels gives 14. A
// true result of -1 looks the same as a failure, so callers must rule it out by range.
int TextMulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The product of two 32-bit values always fits in 64 bits, so only the final quotient needs a
    // range check.
    const int64_t product = int64_t{a} * b;
    const int64_t half = std::llabs(int64_t{c}) / 2;
    const bool negative = (product < 0) != (c < 0);
    const int64_t quotient = (std::llabs(product) + half) / std::llabs(int64_t{c});
    const int64_t result = negative ? -quotient : quotient;
    return result < INT32_MIN || result > INT32_MAX ? -1 : static_cast<int>(result);
}

// The input holds red in its lowest byte and the result holds it above green and blue, so
// 0x000000FF becomes 0xFEFF0000. The input's top byte is ignored and the alpha is always 254.
uint32_t TextArgb(uint32_t colour)
{
    const uint32_t red = colour & 0xFF;
    const uint32_t green = (colour >> 8) & 0xFF;
    const uint32_t blue = (colour >> 16) & 0xFF;
    return (254u << 24) | (red << 16) | (green << 8) | blue;
}

}  // namespace ov

// --- Properties ------------------------------------------------------------------------------------

CStyleTextProperties::CStyleTextProperties(COV_StyleText* owner)
    : m_owner(owner)
{
}

CStyleTextProperties::~CStyleTextProperties()
{
    // The owning style sets m_teardown in its destructor's body, which runs before this member is
    // destroyed, so the flag is already final here.
    if (m_background)
        m_background->DestroyBgrd(m_teardown);
}

// No reference is added, unlike GetOwner. The properties keep the background, so the pointer must
// not be used once a later create, set or successful read has replaced it.
COV_StyleTextBgrd* CStyleTextProperties::GetBackground()
{
    return m_background;
}

// The caller gets a reference of its own and has to release it.
COV_StyleText* CStyleTextProperties::GetOwner()
{
    if (m_owner)
        m_owner->AddRef();
    return m_owner;
}

// Takes ownership of `background`; null just drops the old one. The member is changed before the
// old background is destroyed, so it never points at a dying object. The background already held
// must not be passed in, since it would be destroyed and still be pointed at.
void CStyleTextProperties::AdoptBackground(CStyleTextBgrd* background)
{
    CStyleTextBgrd* old = m_background;
    m_background = background;
    if (old)
        old->DestroyBgrd(false);
}

// A type other than marker or polygon, or a failed allocation, removes the present background and
// returns null. backgroundEnabled is left alone, so a new background is drawn only if that flag is
// already set.
COV_StyleTextBgrd* CStyleTextProperties::CreateBackground(int type)
{
    CStyleTextBgrd* made = nullptr;
    if (type == OV_TEXT_BGRD_MARKER)
        made = new (std::nothrow) CStyleTextBgrdMarker(this);
    else if (type == OV_TEXT_BGRD_POLYGON)
        made = new (std::nothrow) CStyleTextBgrdPolygon(this);
    AdoptBackground(made);
    return m_background;
}

// Holds a copy made for these properties and leaves the source with its owner. A null source
// clears the background; backgroundEnabled does not change either way.
COV_StyleTextBgrd* CStyleTextProperties::SetBackground(COV_StyleTextBgrd* source)
{
    // The copy is made before the old background goes: the source may be that very one.
    CStyleTextBgrd* copy = source ? dynamic_cast<CStyleTextBgrd*>(source->Clone(this)) : nullptr;
    AdoptBackground(copy);
    return m_background;
}

void CStyleTextProperties::SetShadow(uint32_t colour, double x, double y)
{
    shadowColour = colour;
    shadowOffsetX = x;
    shadowOffsetY = y;
}

// With a null buffer it returns the size needed, otherwise the bytes written or read, and 0 on
// failure. The record is the enabled flag, then for a non-zero flag the type word and the
// background's own record, and last the shadow's colour and two offsets. That makes 24 bytes when
// disabled and 28 when enabled without a background.
int CStyleTextProperties::Serialize(CKOR* kor, uint8_t* buffer, int read, int param, size_t length)
{
    const bool withType = backgroundEnabled != 0;
    if (!buffer) {
        int size = 4 + 20;
        if (withType) {
            size += 4;
            if (m_background)
                size += m_background->Serialize(kor, nullptr, 0, param, 0);
        }
        return size;
    }
    if (!read) {
        ov::ByteWriter head(buffer, length);
        head.I32(backgroundEnabled);
        if (withType) {
            // An enabled flag without a background still writes its type word (0), so that a
            // reader that takes a type after any non-zero flag stays in step.
            head.I32(m_background ? m_background->GetType() : OV_TEXT_BGRD_NONE);
        }
        if (!head.Ok())
            return 0;
        size_t at = head.Position();
        if (withType && m_background) {
            const int n = m_background->Serialize(kor, buffer + at, 0, param, length - at);
            if (n <= 0)
                return 0;
            at += static_cast<size_t>(n);
        }
        ov::ByteWriter shadow(buffer + at, length - at);
        shadow.U32(shadowColour);
        shadow.F64(shadowOffsetX);
        shadow.F64(shadowOffsetY);
        return shadow.Ok() ? static_cast<int>(at + shadow.Position()) : 0;
    }
    ov::ByteReader in(buffer, length);
    // The read works on locals and a separate background, and the members change only after the
    // last check, so a refused record leaves these properties as they were.
    const int32_t enabled = in.I32();
    CStyleTextBgrd* background = nullptr;
    if (in.Ok() && enabled != 0) {
        const int32_t type = in.I32();
        // An unknown type says nothing about how long its record is, so the shadow after it could
        // not be found; the whole record is refused.
        if (!in.Ok() || type < OV_TEXT_BGRD_NONE || type > OV_TEXT_BGRD_POLYGON)
            return 0;
        if (type == OV_TEXT_BGRD_MARKER)
            background = new (std::nothrow) CStyleTextBgrdMarker(this);
        else if (type == OV_TEXT_BGRD_POLYGON)
            background = new (std::nothrow) CStyleTextBgrdPolygon(this);
        if (type != OV_TEXT_BGRD_NONE) {
            if (!background)
                return 0;
            const size_t at = in.Position();
            const int n = background->Serialize(kor, buffer + at, 1, param, length - at);
            if (n <= 0) {
                background->DestroyBgrd(false);
                return 0;
            }
            // The background read its part through its own call, so this reader has to be moved
            // past those bytes to reach the shadow.
            in.Skip(static_cast<size_t>(n));
        }
    }
    const uint32_t colour = in.U32();
    const double sx = in.F64();
    const double sy = in.F64();
    if (!in.Ok() || !std::isfinite(sx) || !std::isfinite(sy)) {
        if (background)
            background->DestroyBgrd(false);
        return 0;
    }
    backgroundEnabled = enabled;
    shadowColour = colour;
    shadowOffsetX = sx;
    shadowOffsetY = sy;
    // When the record was disabled or of type 0 this passes null, which removes a background held
    // from before.
    AdoptBackground(background);
    return static_cast<int>(in.Position());
}

void CStyleTextProperties::DrawEffects(Ckor_MemoryDC* dc, int x, int y, const QString& text, const QFont* font,
                                       const COV_StringFormat* format, double scale, bool scaled)
{
    if (text.isEmpty() || !font || !format)
        return;
    // The flag and the object are independent: a background can be held while switched off, and
    // the flag can be set with nothing to draw.
    if (backgroundEnabled && m_background) {
        if (scaled)
            m_background->DrawScaled(dc, x, y, text, font, format, scale);
        else
            m_background->Draw(dc, x, y, text, font, format);
    }
    // The shadow goes with the text, under it, in one pass (DrawTextLayers).
}

// There is no separate switch for the shadow: an offset on either axis turns it on, and setting
// both to 0 turns it off while its colour is kept.
bool CStyleTextProperties::HasShadow() const
{
    return shadowOffsetX != 0.0 || shadowOffsetY != 0.0;
}

// --- Construction ----------------------------------------------------------------------------------

CStyleText::CStyleText(COV_StyleSet* set)
    : CStyleObject(set, OV_STYLE_TEXT)
{
}

CStyleText::CStyleText(COV_StyleSet* set, const char* name)
    : CStyleObject(set, OV_STYLE_TEXT, name)
{
}

CStyleText::CStyleText(COV_StyleSet* set, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
    : CStyleObject(set, OV_STYLE_TEXT, w0, w1, w2, w3)
{
}

CStyleText::CStyleText(COV_StyleSet* set, const ov::GUID& guid)
    : CStyleObject(set, OV_STYLE_TEXT, guid)
{
}

CStyleText::CStyleText(COV_StyleSet* set, const CStyleText& source)
    : COV_StyleObject()
    , CStyleObject(set, source)
    , COV_StyleText()
    , m_angle(source.m_angle)
    , m_offsetX(source.m_offsetX)
    , m_offsetY(source.m_offsetY)
    , m_flags(source.m_flags)
    , m_hAlign(source.m_hAlign)
    , m_vAlign(source.m_vAlign)
{
    // The face goes through validation again, so a name that SetAll stored unchecked becomes Arial
    // in the copy if it is not installed.
    SetFaceName(source.m_face);
    const CStyleTextProperties& from = source.m_properties;
    m_properties.backgroundEnabled = from.backgroundEnabled;
    m_properties.SetShadow(from.shadowColour, from.shadowOffsetX, from.shadowOffsetY);
    // Only an enabled background is copied. One that is held but switched off does not reach the
    // copy, so enabling it there later shows nothing until a background is set.
    if (from.backgroundEnabled && from.Background())
        m_properties.SetBackground(from.Background());
}

CStyleText::~CStyleText()
{
    // In a set's teardown the background leaves the style it refers to alone.
    m_properties.SetTeardown(IsSetTeardown());
}

// --- Fields ----------------------------------------------------------------------------------------

void CStyleText::SetFaceName(const char* face)
{
    if (!face)
        return;
    // The name is cut to the field before it is looked up because the installed names are kept cut
    // as well; a longer name looked up whole would never match.
    const std::string valid = ov::ValidTextFace(ov::FitCp1251Field(face, ov::kTextFaceField));
    ov::Utf8CopyToBuffer(valid, m_face, sizeof m_face);
}

void CStyleText::ApplyAlignment(COV_StringFormat* format, int horizontal, int vertical)
{
    if (!format)
        return;
    // Any value other than 0 and 2, such as 5 or -1, becomes 1, the centre, which agrees with how
    // TextBox reads the alignment.
    const auto map = [](int align) { return align == 0 ? 0 : align == 2 ? 2 : 1; };
    format->alignment = map(horizontal);
    format->lineAlignment = map(vertical);
}

// Flags only switch attributes on; a bit that is clear resets nothing. The description passed in
// must therefore start without these attributes, as MakeLogFont's zeroed one does.
ov::LOGFONTA* CStyleText::ApplyFontFlags(ov::LOGFONTA* font, int flags)
{
    if (!font)
        return nullptr;
    if (flags & OV_TEXT_BOLD)
        font->lfWeight = 700;
    if (flags & OV_TEXT_ITALIC)
        font->lfItalic = 1;
    if (flags & OV_TEXT_STRIKEOUT)
        font->lfStrikeOut = 1;
    if (flags & OV_TEXT_UNDERLINE)
        font->lfUnderline = 1;
    return font;
}

COV_StyleText* CStyleText::SetAll(uint32_t colour, int size, const char* face, double angle, double offsetX,
                                  double offsetY, int flags, int horizontal, int vertical)
{
    SetColor(colour);
    SetWidth(size);
    // A null face keeps the present one. The name is cut to the field but not checked against the
    // installed families as SetFaceName does, so a face that is missing here is kept by name.
    if (face)
        ov::Utf8CopyToBuffer(ov::FitCp1251Field(face, ov::kTextFaceField), m_face, sizeof m_face);
    m_angle = angle;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    m_flags = flags;
    m_hAlign = horizontal;
    m_vAlign = vertical;
    return this;
}

// Callers pass the pixel height as a negative number. The description starts zeroed, which
// ApplyFontFlags and the byte comparison in CachedFont both rely on.
ov::LOGFONTA CStyleText::MakeLogFont(int height)
{
    ov::LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfCharSet = 1;
    ov::Utf8ToCp1251Field(m_face, lf.lfFaceName, sizeof lf.lfFaceName);
    ApplyFontFlags(&lf, m_flags);
    return lf;
}

COV_StringFormat CStyleText::MakeFormat()
{
    COV_StringFormat format;
    ApplyAlignment(&format, m_hAlign, m_vAlign);
    return format;
}

// --- Style operations ------------------------------------------------------------------------------

COV_StyleObject* CStyleText::Clone(COV_StyleSet* set)
{
    auto* copy = new (std::nothrow) CStyleText(set, *this);
    return copy ? static_cast<CStyleObject*>(copy) : nullptr;
}

QImage* CStyleText::CreatePreview(CKOR* kor)
{
    return ov::MakeStylePreview(kor, 200, 32, [this](Ckor_MemoryDC* dc) { DrawText(dc, 100, 16, kSample, 8); });
}

void CStyleText::BindItemStyles(CKOR* kor)
{
    if (CStyleTextBgrd* background = m_properties.Background())
        background->BindStyle(kor);
}

int CStyleText::Serialize(CKOR* kor, void* buffer, int read, int param, size_t length)
{
    // The tail is the face field of 32 bytes, three doubles (24) and three 32-bit integers (12). A
    // field added to the record must change this sum, since the properties are placed and the
    // length is checked by it.
    constexpr size_t kFixedTail = 68;
    if (!buffer) {
        const int header = CStyleObject::Serialize(kor, nullptr, read, param, 0);
        return header + static_cast<int>(kFixedTail) + m_properties.Serialize(kor, nullptr, 0, param, 0);
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (!read) {
        // The full size is worked out first, so a buffer that is too short is refused before a
        // byte is written.
        const int total = Serialize(kor, nullptr, 0, param, 0);
        if (total <= 0 || length < static_cast<size_t>(total))
            return 0;
        if (CStyleObject::Serialize(kor, buffer, 0, param, length) != kStyleHeaderSize)
            return 0;
        ov::ByteWriter out(bytes + kStyleHeaderSize, length - kStyleHeaderSize);
        char field[ov::kTextFaceField];
        ov::Utf8ToCp1251Field(m_face, field, sizeof field);
        out.WriteBytes(field, sizeof field);
        out.F64(m_angle);
        out.F64(m_offsetX);
        out.F64(m_offsetY);
        out.I32(m_flags);
        out.I32(m_hAlign);
        out.I32(m_vAlign);
        if (!out.Ok())
            return 0;
        const size_t at = kStyleHeaderSize + kFixedTail;
        const int n = m_properties.Serialize(kor, bytes + at, 0, param, length - at);
        return n > 0 ? static_cast<int>(at) + n : 0;
    }
    if (length < kStyleHeaderSize + kFixedTail)
        return 0;
    if (CStyleObject::Serialize(kor, buffer, read, param, length) != kStyleHeaderSize)
        return 0;
    ov::ByteReader in(bytes + kStyleHeaderSize, length - kStyleHeaderSize);
    char field[ov::kTextFaceField];
    in.ReadBytes(field, sizeof field);
    // The field need not end in a zero: its last byte is the terminator whatever it holds.
    field[sizeof field - 1] = 0;
    const double angle = in.F64();
    const double offsetX = in.F64();
    const double offsetY = in.F64();
    const int32_t flags = in.I32();
    const int32_t hAlign = in.I32();
    const int32_t vAlign = in.I32();
    if (!in.Ok() || !std::isfinite(angle) || !std::isfinite(offsetX) || !std::isfinite(offsetY))
        return 0;
    const size_t at = kStyleHeaderSize + kFixedTail;
    // The properties are read before the style's own text fields are assigned. This is the last
    // step that can fail, so the face, angle, offsets, flags and alignment change only when it has
    // succeeded.
    const int n = m_properties.Serialize(kor, bytes + at, 1, param, length - at);
    if (n <= 0)
        return 0;
    // Reading validates the face against this machine's fonts: a record that names a missing
    // family loads as Arial, and writing it again stores Arial.
    SetFaceName(ov::Cp1251FieldToUtf8(field, sizeof field).c_str());
    m_angle = angle;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    m_flags = flags;
    m_hAlign = hAlign;
    m_vAlign = vAlign;
    return static_cast<int>(at) + n;
}

// --- Measuring -------------------------------------------------------------------------------------

COV_PolygonD* CStyleText::OutlineOf(Ckor_MemoryDC* dc, int x, int y, const QString& text, int height, double scale,
                                    double angle, double margin)
{
    (void)dc;
    const QFont font = CachedFont(MakeLogFont(height));
    // The style's offsets grow with the text: an offset of 4 at scale 2 moves the box by 8 pixels.
    // The box comes from the same TextBox that PaintText uses.
    const QRectF box = ov::TextBox(font, text, MakeFormat(), QPointF(x + m_offsetX * scale, y + m_offsetY * scale));
    fncMath::CRectTransform turn;
    turn.SetRect(COV_RectD(box.left() - margin, box.top() - margin, box.right() + margin, box.bottom() + margin));
    turn.SetOffsetPoint(x, y);
    // The given angle is added to the style's own, so 0 measures the text turned just as the style
    // turns it.
    turn.Rotate(m_angle + angle);
    // The polygon belongs to the caller, and it is null when the allocation fails.
    return new (std::nothrow) COV_PolygonD(turn.GetPolygon());
}

namespace {
// size ÷ width when they differ; 1 when the width is 0 or the quotient is 0.
double TextScale(int width, double size)
{
    if (width == 0)
        return 1.0;
    // A width of 10 and a size of 25 give 2.5. A size of 0 gives 1, which GetTextOutline then
    // takes as the style's own size.
    const double scale = size / width;
    return scale == 0.0 ? 1.0 : scale;
}
}  // namespace

COV_PolygonD* CStyleText::GetTextOutline(Ckor_MemoryDC* dc, int x, int y, const char* text, int length, double size,
                                         double angle, double margin)
{
    if (!text || length < 1)
        return nullptr;
    const double scale = TextScale(GetWidth(), size);
    const int points = ov::SatInt(GetWidth() * scale);
    // With width 10, size 25 and 96 dpi the scale is 2.5, the points are 25 and the height is -33.
    // A style of width 0 gives height 0 and so no outline.
    const int height = -ov::TextMulDiv(points, ov::SurfaceDpiY(dc), 72);
    // Below two pixels there is no font to measure with (and MulDiv's failure gives 1).
    if (std::abs(static_cast<int64_t>(height)) <= 1 || !std::isfinite(scale) || !std::isfinite(angle) ||
        !std::isfinite(margin))
        return nullptr;
    return OutlineOf(dc, x, y, ov::TextFromCp1251(text, length), height, scale, angle, margin);
}

ov::RECT* CStyleText::GetTextBounds(ov::RECT* out, Ckor_MemoryDC* dc, int x, int y, const char* text, int length,
                                    double size, double angle)
{
    if (!out)
        return nullptr;
    *out = ov::RECT{ov::ClampToInt32(int64_t{x} - 1), ov::ClampToInt32(int64_t{y} - 1),
                    ov::ClampToInt32(int64_t{x} + 1), ov::ClampToInt32(int64_t{y} + 1)};
    const int dpi = ov::SurfaceDpiY(dc);
    // From here on `out` already holds a small rectangle around the anchor, so each early return
    // still gives a usable result. The negated comparison also stops a NaN size.
    if (!text || length < 1 || !(dpi * size / 72.0 > 1.0))
        return out;
    const double scale = TextScale(GetWidth(), size);
    // The size is above a pixel here; 0 or -1 (MulDiv's failure) leaves no font to measure with.
    const int pixels = ov::TextMulDiv(ov::SatInt(size), dpi, 72);
    if (pixels < 1 || !std::isfinite(scale) || !std::isfinite(angle))
        return out;
    const int height = -pixels;
    COV_PolygonD* outline = OutlineOf(dc, x, y, ov::TextFromCp1251(text, length), height, scale, angle, 0.0);
    if (!outline)
        return out;
    const tagOV_POINT3DD* p = outline->GetData();
    for (uint32_t i = 0; i < outline->GetSize(); ++i) {
        const int px = ov::SatInt(p[i].x);
        const int py = ov::SatInt(p[i].y);
        // The rectangle only widens from its starting values, so it contains the anchor even when
        // alignment or offsets put the text to one side of it.
        out->left = std::min(out->left, px);
        out->top = std::min(out->top, py);
        out->right = std::max(out->right, px);
        out->bottom = std::max(out->bottom, py);
    }
    delete outline;
    return out;
}

// --- Drawing ---------------------------------------------------------------------------------------

void CStyleText::DrawInFrame(Ckor_MemoryDC* dc, int x, int y, double dx, double dy, double angle,
                             const QString& text, const QFont& font, const QBrush& brush, double scale, bool scaled)
{
    COV_Graphics* g = TextPainter(dc);
    if (!g || text.isEmpty())
        return;
    const COV_StringFormat format = MakeFormat();
    // The origin moves to the anchor first and the rotation follows, so the text turns about its
    // anchor and not about the surface's corner.
    g->translate(x + dx, y + dy);
    // QPainter's positive angles run clockwise in top-down coordinates; the minus sign makes a
    // positive style angle turn the text counter-clockwise.
    g->rotate(-angle);
    // The background is drawn inside the same frame and before the layers, so it turns with the
    // text and lies under both shadow and glyphs.
    m_properties.DrawEffects(dc, x, y, text, &font, &format, scale, scaled);
    // The shadow first, shifted in the text's frame; the text on top of it at the frame's origin.
    TextLayer layers[2];
    int count = 0;
    if (m_properties.HasShadow()) {
        // At scale 1.5 a shadow offset of 2 becomes 3 pixels; on the unscaled path the stored
        // offset is used as it is.
        const double k = scaled ? scale : 1.0;
        layers[count++] = {QPointF(m_properties.shadowOffsetX * k, m_properties.shadowOffsetY * k),
                           QBrush(QColor::fromRgba(ov::TextArgb(m_properties.shadowColour)))};
    }
    layers[count++] = {QPointF(0, 0), brush};
    PaintText(g, font, text, format, layers, count);
    // The world transform is set back to the plain flip, not to what it was on entry, so a
    // caller's own transform does not survive this call.
    g->setWorldTransform(g->FlipTransform());
}

int CStyleText::DrawText(Ckor_MemoryDC* dc, int x, int y, const char* text, int length)
{
    // Only a missing painter or text is reported as an error; an empty text or a style too small
    // to see returns 0, the same as a text that was drawn.
    if (!TextPainter(dc) || !text)
        return kInvalidParameter;
    if (length < 1)
        return 0;
    const int64_t pixels = TruncatedPixels(ov::SurfaceDpiY(dc), GetWidth());
    // A font of height 0 would be the face's default size: a style too small to see draws nothing.
    if (std::llabs(pixels) <= 1)
        return 0;
    const QFont font = CachedFont(MakeLogFont(static_cast<int>(-pixels)));
    DrawInFrame(dc, x, y, m_offsetX, m_offsetY, m_angle, ov::TextFromCp1251(text, length), font,
                QBrush(QColor::fromRgba(ov::TextArgb(GetColor()))), 1.0, false);
    return 0;
}

// The colour, size and angle come from the arguments in place of the style's own. The face, flags,
// alignment, offsets and effects still come from the style.
void CStyleText::DrawTextScaled(Ckor_MemoryDC* dc, int x, int y, const char* text, int length, uint32_t colour,
                                double size, double angle)
{
    if (!TextPainter(dc) || !text || length < 1 || !std::isfinite(size) || !std::isfinite(angle))
        return;
    const double pixels = ov::SurfaceDpiY(dc) * std::abs(size) / 72.0;
    // The upper limit keeps the cast to int below in range and refuses absurd font sizes; the
    // negated comparison drops texts of one pixel or less.
    if (!(pixels > 1.0) || pixels > 1e6)
        return;
    // Offsets follow the ratio of the drawn size to the style's: width 10 and size 15 give 1.5, so
    // an offset of 4 becomes 6. At 96 dpi that size makes a font 20 pixels high.
    const double scale = GetWidth() == 0 ? 1.0 : std::abs(size) / GetWidth();
    const QFont font = CachedFont(MakeLogFont(-static_cast<int>(pixels)));
    DrawInFrame(dc, x, y, m_offsetX * scale, m_offsetY * scale, angle, ov::TextFromCp1251(text, length), font,
                QBrush(QColor::fromRgba(ov::TextArgb(colour))), scale, true);
}

// The font and brush come ready-made in the record and must outlive the call. The style's face,
// flags, colour and width play no part, and the scale affects only offsets and effects, not the
// font's size.
void CStyleText::DrawTextEx(OV_TEXT_DRAW record)
{
    if (!record.font || !record.brush || !TextPainter(record.dc) || !record.text || record.length < 1 ||
        !std::isfinite(record.scale) || !std::isfinite(record.angle))
        return;
    DrawInFrame(record.dc, record.x, record.y, m_offsetX * record.scale, m_offsetY * record.scale, record.angle,
                ov::TextFromCp1251(record.text, record.length), *record.font, *record.brush, record.scale, true);
}

// --- Maker -----------------------------------------------------------------------------------------

namespace ov {

CStyleObject* MakeTextStyle(COV_StyleSet* set, int kind, const GUID* guid)
{
    return NewStyleOfKind<CStyleText, OV_STYLE_TEXT>(set, kind, guid);
}

namespace {
// The constant exists for its initialiser, which registers the maker for text styles during static
// initialisation. If a link leaves this object file out, the registration goes with it.
const bool g_textMakerInstalled = InstallStyleMaker(OV_STYLE_TEXT, &MakeTextStyle);
}  // namespace

}  // namespace ov
