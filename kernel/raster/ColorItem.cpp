/*
 * Holds a colour as a mode with up to four components and converts it between colour models, keeps
 * a history of foreground and background pairs, and loads and saves the current pair as
 * application attributes. Conversions mostly go through RGB, either by plain formulas or, for some
 * modes, through a colour transform given by the caller or taken from the main profile. History
 * and settings both use the fixed COLOR_ITEM_DATA record, filled by GetData and read back by
 * SetData.
 */
#include "raster/ColorItem.h"

#include <algorithm>
#include <cstring>

#include "context/MainApp.h"
#include "core/Attributes.h"
#include "platform/Cp1251.h"
#include "raster/PixelTypes.h"

// ---- colour item --------------------------------------------------------------------------------

Ckor_ColorItem& Ckor_ColorItem::operator=(const Ckor_ColorItem& other)
{
    // m_app is not copied: an item keeps its own application, and with it the profile used for its
    // conversions.
    if (this != &other) {
        m_mode = other.m_mode;
        m_reserved = other.m_reserved;
        m_label = other.m_label;
        std::memcpy(m_c, other.m_c, sizeof m_c);
    }
    return *this;
}

void Ckor_ColorItem::SetColorItem(const Ckor_ColorItem* other)
{
    // A null source leaves the colour as it is, which lets the manager's setters pass their
    // argument on unchecked.
    if (other != nullptr)
        *this = *other;
}

void Ckor_ColorItem::GetData(COLOR_ITEM_DATA* data) const
{
    data->colorMode = static_cast<int16_t>(m_mode);
    data->reserved = m_reserved;
    // At most 255 characters and a zero in the first 256 bytes; the last four stay the caller's.
    ov::Utf8ToCp1251Field(m_label, data->label, 256);
    std::memcpy(data->component, m_c, sizeof m_c);
}

void Ckor_ColorItem::SetData(const COLOR_ITEM_DATA* data)
{
    // The mode is taken as stored, without a check; PlainRGB turns one it does not know into
    // black.
    m_mode = static_cast<uint16_t>(data->colorMode);
    m_reserved = data->reserved;
    m_label = ov::Cp1251FieldToUtf8(data->label, 256);
    std::memcpy(m_c, data->component, sizeof m_c);
}

std::string Ckor_ColorItem::GetStringColorMode(int mode)
{
    static const char* const kNames[] = {"Gray", "RGB", "HSB", "HLS", "Lab", "CMYK"};
    // Modes count from 1, so 1 gives "Gray" and 6 gives "CMYK"; anything outside that range gives
    // an empty string.
    return mode >= 1 && mode <= 6 ? kNames[mode - 1] : "";
}

void Ckor_ColorItem::Set(int mode, double c0, double c1, double c2, double c3, const std::string& label)
{
    // Components are stored without clamping. GetRGBValues limits its results to 0..1, whereas
    // PlainRGB hands on whatever the formulas give.
    m_mode = static_cast<uint16_t>(mode);
    m_c[0] = c0;
    m_c[1] = c1;
    m_c[2] = c2;
    m_c[3] = c3;
    m_label = label;
}

void Ckor_ColorItem::SetBrightness(double v, const std::string& label) { Set(1, v, 0, 0, 0, label); }

void Ckor_ColorItem::SetRGB(uint32_t color, const std::string& label)
{
    // Red sits in the lowest byte: 0x336699 gives red 0x99 / 255 = 0.6, green 0.4 and blue 0.2.
    Set(2, (color & 0xff) / 255.0, ((color >> 8) & 0xff) / 255.0, ((color >> 16) & 0xff) / 255.0, 0, label);
}

void Ckor_ColorItem::SetRGBValue(double r, double g, double b, const std::string& label) { Set(2, r, g, b, 0, label); }
void Ckor_ColorItem::SetHSB(fncMath::HSB c, const std::string& label)
{
    Set(3, c.hue, c.saturation, c.brightness, 0, label);
}
void Ckor_ColorItem::SetHLS(fncMath::HLS c, const std::string& label)
{
    // Lightness goes before saturation, the order in which PlainRGB and GetHLS read the components
    // back.
    Set(4, c.hue, c.lightness, c.saturation, 0, label);
}
void Ckor_ColorItem::SetLab(fncMath::LAB c, const std::string& label) { Set(5, c.L, c.a, c.b, 0, label); }
void Ckor_ColorItem::SetCMYK(fncMath::CMYK c, const std::string& label)
{
    Set(6, c.cyan, c.magenta, c.yellow, c.black, label);
}

Ckor_MainColorProfile* Ckor_ColorItem::ManagedProfile() const
{
    Ckor_MainColorProfile* main = ov::MainColorProfileOf(m_app);
    // Null means that there is no main profile or that colour management is off; the callers then
    // go on without a profile transform.
    return main != nullptr && main->IsColorManagment() ? main : nullptr;
}

// Converts by formula alone, with no profile and no clamping. The getters for other colour models
// start from here, so their results do not change with the colour management setting.
void Ckor_ColorItem::PlainRGB(double& r, double& g, double& b) const
{
    switch (m_mode) {
    case OV_COLOR_GRAY:
        r = g = b = m_c[0];
        break;
    case OV_COLOR_RGB:
        r = m_c[0];
        g = m_c[1];
        b = m_c[2];
        break;
    case OV_COLOR_HSB:
        fncMath::HSBtoRGB(m_c[0], m_c[1], m_c[2], r, g, b);
        break;
    case OV_COLOR_HLS:
        fncMath::HLStoRGB(m_c[0], m_c[1], m_c[2], r, g, b);
        break;
    case OV_COLOR_LAB:
        fncMath::LabtoRGB(m_c[0], m_c[1], m_c[2], r, g, b);
        break;
    case OV_COLOR_CMYK:
        fncMath::CMYKtoRGB(m_c[0], m_c[1], m_c[2], m_c[3], r, g, b);
        break;
    default:
        r = g = b = 0.0;
        break;
    }
}

// Which transform applies depends on the mode: RGB uses one only if the caller gives it, CMYK
// falls back to the main profile's, and the remaining modes ignore it. Any of the three outputs
// may be null.
void Ckor_ColorItem::GetRGBValues(double* r, double* g, double* b, HTRANSFORM t) const
{
    double R = 0, G = 0, B = 0;
    switch (m_mode) {
    case OV_COLOR_RGB:
        if (t != nullptr)
            fncMath::RGBtoRGB_T(m_c[0], m_c[1], m_c[2], R, G, B, ov::SingleColorTransform(t));
        else
            PlainRGB(R, G, B);
        break;
    case OV_COLOR_CMYK:
        if (t == nullptr)
            if (Ckor_MainColorProfile* main = ManagedProfile())
                t = main->GetCMYKToRGBTransform();
        fncMath::CMYKtoRGB_T(m_c[0], m_c[1], m_c[2], m_c[3], R, G, B, ov::SingleColorTransform(t));
        break;
    default:
        PlainRGB(R, G, B);
        break;
    }
    // Formulas and transforms can leave 0..1, for instance for a Lab colour outside the RGB range,
    // and later steps scale these values to integers.
    auto clamp = [](double v) { return v >= 1.0 ? 1.0 : (v < 0.0 ? 0.0 : v); };
    if (r != nullptr)
        *r = clamp(R);
    if (g != nullptr)
        *g = clamp(G);
    if (b != nullptr)
        *b = clamp(B);
}

namespace {
uint32_t Pack(double r, double g, double b)
{
    int R, G, B;
    fncMath::RGBToColor(r, g, b, R, G, B);
    // Each value must already lie in 0..255, since a larger or negative one would spill into its
    // neighbours' bits.
    return static_cast<uint32_t>(R) | static_cast<uint32_t>(G) << 8 | static_cast<uint32_t>(B) << 16;
}
}  // namespace

uint32_t Ckor_ColorItem::GetRGB(HTRANSFORM t) const
{
    double r, g, b;
    GetRGBValues(&r, &g, &b, t);
    return Pack(r, g, b);
}

void Ckor_ColorItem::GetRGBWebValues(double* r, double* g, double* b, HTRANSFORM t) const
{
    double R, G, B;
    GetRGBValues(&R, &G, &B, t);
    int ri, gi, bi, ro, go, bo;
    // Rounds to 8 bits before the web step, as GetRGBWeb does through GetRGB, so both give the
    // same colour.
    fncMath::RGBToColor(R, G, B, ri, gi, bi);
    fncMath::RGBToWebColor(ri, gi, bi, ro, go, bo);
    if (r != nullptr)
        *r = ro / 255.0;
    if (g != nullptr)
        *g = go / 255.0;
    if (b != nullptr)
        *b = bo / 255.0;
}

uint32_t Ckor_ColorItem::GetRGBWeb(HTRANSFORM t) const
{
    const uint32_t c = GetRGB(t);
    int r, g, b;
    fncMath::RGBToWebColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff, r, g, b);
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

uint32_t Ckor_ColorItem::GetScrColor(HTRANSFORM t) const
{
    double v[3];
    GetRGBValues(&v[0], &v[1], &v[2], t);
    // CMYK is left out because GetRGBValues has already had the chance to take it through a
    // profile transform.
    if (m_mode != OV_COLOR_CMYK) {
        if (t == nullptr)
            if (Ckor_MainColorProfile* main = ManagedProfile())
                t = main->GetTransform(OV_COLOR_RGB);
        if (t != nullptr) {
            uint16_t in[3], out[3];
            // GetRGBValues keeps v within 0..1, so the product fits 16 bits. The cast truncates:
            // 0.5 becomes 32767.
            for (int i = 0; i < 3; ++i)
                in[i] = static_cast<uint16_t>(v[i] * 65535.0);
            // If the translation fails, v keeps the values it had and the colour is still
            // returned.
            if (ov::TranslateColors(ov::SingleColorTransform(t), ov::ColorType::Rgb16, in, ov::ColorType::Rgb16, out))
                for (int i = 0; i < 3; ++i)
                    v[i] = out[i] / 65535.0;
        }
    }
    return Pack(v[0], v[1], v[2]);
}

fncMath::HSB Ckor_ColorItem::GetHSB(HTRANSFORM) const
{
    // A colour already in this mode is returned as stored, without the rounding of a trip through
    // RGB. The transform argument has no effect here, nor in GetHLS and GetLab.
    if (m_mode == OV_COLOR_HSB)
        return {m_c[0], m_c[1], m_c[2]};
    double r, g, b;
    PlainRGB(r, g, b);
    fncMath::HSB out{};
    fncMath::RGBtoHSB(r, g, b, out.hue, out.saturation, out.brightness);
    return out;
}

fncMath::HLS Ckor_ColorItem::GetHLS(HTRANSFORM) const
{
    if (m_mode == OV_COLOR_HLS)
        return {m_c[0], m_c[1], m_c[2]};
    double r, g, b;
    PlainRGB(r, g, b);
    fncMath::HLS out{};
    fncMath::RGBtoHLS(r, g, b, out.hue, out.lightness, out.saturation);
    return out;
}

fncMath::LAB Ckor_ColorItem::GetLab(HTRANSFORM) const
{
    if (m_mode == OV_COLOR_LAB)
        return {m_c[0], m_c[1], m_c[2]};
    double r, g, b;
    PlainRGB(r, g, b);
    fncMath::LAB out{};
    fncMath::RGBtoLab(r, g, b, out.L, out.a, out.b);
    return out;
}

fncMath::CMYK Ckor_ColorItem::GetCMYK(HTRANSFORM t) const
{
    fncMath::CMYK out{};
    if (m_mode == OV_COLOR_CMYK)
        return {m_c[0], m_c[1], m_c[2], m_c[3]};
    // An RGB colour is the one case that goes through a transform, the caller's or else the main
    // profile's. Gray, HSB, HLS and Lab use the plain formula below and ignore the argument.
    if (m_mode == OV_COLOR_RGB) {
        if (t == nullptr)
            if (Ckor_MainColorProfile* main = ManagedProfile())
                t = main->GetRGBToCMYKTransform();
        fncMath::RGBtoCMYK_T(m_c[0], m_c[1], m_c[2], out.cyan, out.magenta, out.yellow, out.black,
                             ov::SingleColorTransform(t));
        return out;
    }
    double r, g, b;
    PlainRGB(r, g, b);
    fncMath::RGBtoCMYK(r, g, b, out.cyan, out.magenta, out.yellow, out.black);
    return out;
}

double Ckor_ColorItem::GetBrightness() const
{
    double r, g, b;
    PlainRGB(r, g, b);
    return fncMath::GetBrigtness(r, g, b);
}

void Ckor_ColorItem::SetColorMode(int mode)
{
    // Setting the current mode again must not touch the components, or repeated calls would add
    // conversion errors.
    if (mode == m_mode)
        return;
    double r, g, b;
    // The conversion goes through clamped RGB, so a colour outside that range is changed for good
    // and switching back does not restore it. The label is kept.
    GetRGBValues(&r, &g, &b, nullptr);
    switch (mode) {
    case OV_COLOR_GRAY:
        m_c[0] = fncMath::GetBrigtness(r, g, b);
        m_c[1] = m_c[2] = m_c[3] = 0.0;
        break;
    case OV_COLOR_RGB:
        m_c[0] = r;
        m_c[1] = g;
        m_c[2] = b;
        break;
    case OV_COLOR_HSB:
        fncMath::RGBtoHSB(r, g, b, m_c[0], m_c[1], m_c[2]);
        break;
    case OV_COLOR_HLS:
        fncMath::RGBtoHLS(r, g, b, m_c[0], m_c[1], m_c[2]);
        break;
    case OV_COLOR_LAB:
        fncMath::RGBtoLab(r, g, b, m_c[0], m_c[1], m_c[2]);
        break;
    case OV_COLOR_CMYK:
        fncMath::RGBtoCMYK(r, g, b, m_c[0], m_c[1], m_c[2], m_c[3]);
        break;
    default:
        break;
    }
    m_mode = static_cast<uint16_t>(mode);
}

// ---- history ------------------------------------------------------------------------------------

int CColorUndoList::Push(const Ckor_ColorItem& foreground, const Ckor_ColorItem& background)
{
    // A change after an undo starts a new branch: the undone pairs go, so that an undo then
    // leads back to the pair that was current before the change.
    if (!m_entries.empty() && m_position + 1 < static_cast<int>(m_entries.size()))
        m_entries.erase(m_entries.begin() + m_position + 1, m_entries.end());
    UCColorItemsPare pair;
    // GetData leaves the last four bytes of each label alone, so clearing the pair first gives
    // them a defined value.
    std::memset(&pair, 0, sizeof pair);
    foreground.GetData(&pair.foreground);
    background.GetData(&pair.background);
    m_entries.push_back(pair);
    // The oldest pair goes once the capacity is passed: with room for 3, a fourth push drops the
    // first and the position stays at 2.
    if (static_cast<int>(m_entries.size()) > m_capacity)
        m_entries.erase(m_entries.begin());
    m_position = static_cast<int>(m_entries.size()) - 1;
    return m_position;
}

bool CColorUndoList::Move(int step, Ckor_ColorItem& foreground, Ckor_ColorItem& background)
{
    if (m_entries.empty())
        return false;
    // The position stops at either end, so an undo at the oldest pair loads that pair again and
    // still returns true; false means an empty history.
    m_position = std::clamp(m_position + step, 0, static_cast<int>(m_entries.size()) - 1);
    foreground.SetData(&m_entries[m_position].foreground);
    background.SetData(&m_entries[m_position].background);
    return true;
}

bool CColorUndoList::Undo(Ckor_ColorItem& f, Ckor_ColorItem& b) { return Move(-1, f, b); }
bool CColorUndoList::Redo(Ckor_ColorItem& f, Ckor_ColorItem& b) { return Move(1, f, b); }

// ---- colours manager ----------------------------------------------------------------------------

Ckor_ColorsManager::Ckor_ColorsManager(Ckor_MainApp* app)
    : m_app(app), m_foreground(app), m_background(app), m_history(app)
{
}

void Ckor_ColorsManager::SetForegroundColor(const Ckor_ColorItem* item)
{
    m_foreground.SetColorItem(item);
    // Runs for a null item too, although the colour has not changed then.
    Record();
}

void Ckor_ColorsManager::SetBackgroundColor(const Ckor_ColorItem* item)
{
    m_background.SetColorItem(item);
    Record();
}

void Ckor_ColorsManager::SetActiveColor(const Ckor_ColorItem* item)
{
    // 0 selects the foreground and 1 the background; with another value the call does nothing.
    if (m_active == 0)
        SetForegroundColor(item);
    if (m_active == 1)
        SetBackgroundColor(item);
}

namespace {

constexpr const char* kColorSection = "AppVariablesSection\\AppColor";

COLOR_ITEM_DATA DefaultRecord(bool white)
{
    COLOR_ITEM_DATA d;
    std::memset(&d, 0, sizeof d);
    // Mode 2 is RGB, so the cleared components already mean black and white needs just the first
    // three set to 1.
    d.colorMode = 2;
    if (white)
        d.component[0] = d.component[1] = d.component[2] = 1.0;
    return d;
}

void LoadColor(Ckor_Attributes* attrs, const char* name, bool white, Ckor_ColorItem& item)
{
    COLOR_ITEM_DATA d = DefaultRecord(white);
    // A stored value is laid over the default record, so bytes it lacks keep their defaults. A
    // missing attribute is created hidden with the default, and the next load finds it.
    if (attrs->FindAttribute(kColorSection, name) != 0) {
        // A shorter value (written by something else) only replaces the bytes it has.
        if (Ckor_AttributeValue* v = attrs->Item(kColorSection, name)) {
            const void* bytes = v->GetData();
            // The size is limited to the record, so a longer stored value cannot write past d.
            if (bytes != nullptr)
                std::memcpy(&d, bytes, std::min<size_t>(v->GetSize(), sizeof d));
        }
    } else if (Ckor_AttributeValue* v = attrs->Add(kColorSection, name, 0, sizeof d, OV_ATTR_OPTION_HIDDEN)) {
        v->SetData(&d, sizeof d, 0);
    }
    item.SetData(&d);
}

void SaveColor(Ckor_Attributes* attrs, const char* name, const Ckor_ColorItem& item)
{
    COLOR_ITEM_DATA d;
    // The whole record is stored, including the label bytes that GetData does not fill, so it has
    // to be cleared first.
    std::memset(&d, 0, sizeof d);
    item.GetData(&d);
    if (attrs->FindAttribute(kColorSection, name) != 0) {
        if (Ckor_AttributeValue* v = attrs->Item(kColorSection, name))
            v->SetData(&d, sizeof d, 1);
    } else if (Ckor_AttributeValue* v = attrs->Add(kColorSection, name, 0, sizeof d, OV_ATTR_OPTION_HIDDEN)) {
        v->SetData(&d, sizeof d, 0);
    }
}

}  // namespace

void Ckor_ColorsManager::LoadSettings(Ckor_MainApp* app)
{
    Ckor_Attributes* attrs = app != nullptr ? app->GetAttributes() : nullptr;
    if (attrs == nullptr)
        return;
    // On a first start the foreground becomes white and the background black.
    LoadColor(attrs, "Foreground", true, m_foreground);
    LoadColor(attrs, "Background", false, m_background);
    // Recorded once after both colours are loaded, so that no pair of one loaded and one earlier
    // colour is recorded.
    Record();
}

void Ckor_ColorsManager::SaveSettings(Ckor_MainApp* app)
{
    Ckor_Attributes* attrs = app != nullptr ? app->GetAttributes() : nullptr;
    if (attrs == nullptr)
        return;
    SaveColor(attrs, "Foreground", m_foreground);
    SaveColor(attrs, "Background", m_background);
}
