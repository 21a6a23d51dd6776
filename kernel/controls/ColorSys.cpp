#include "controls/ColorSys.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "controls/ColorDialog.h"
#include "controls/ColorPicking.h"
#include "controls/WndImage.h"
#include "core/ColorSpace.h"
#include "platform/Numbers.h"
#include "raster/ColorItem.h"
#include "raster/ColorProfile.h"
#include "services/AppVariables.h"

// The slider component and the two field axes of a radio button, as indices into the
// components of its model (RGB: R G B; HSB: H S B; HLS: H L S; Lab: L a b; CMYK: C M Y K).
struct CColorSys::Radio {
    int id;
    int mode;
    int slider;
    int x;
    int y;
};

namespace {

using Components = std::array<double, 4>;

Components ComponentsOf(const Ckor_ColorItem& item, int mode)
{
    switch (mode) {
    case 2: {
        double r = 0, g = 0, b = 0;
        item.GetRGBValues(&r, &g, &b, nullptr);
        return {r, g, b, 0};
    }
    case 3: {
        const fncMath::HSB v = item.GetHSB();
        return {v.hue, v.saturation, v.brightness, 0};
    }
    case 4: {
        const fncMath::HLS v = item.GetHLS();
        return {v.hue, v.lightness, v.saturation, 0};
    }
    case 5: {
        const fncMath::LAB v = item.GetLab();
        return {v.L, v.a, v.b, 0};
    }
    case 6: {
        const fncMath::CMYK v = item.GetCMYK();
        return {v.cyan, v.magenta, v.yellow, v.black};
    }
    default: return {0, 0, 0, 0};
    }
}

void SetComponents(Ckor_ColorItem& item, int mode, const Components& c)
{
    switch (mode) {
    case 2: item.SetRGBValue(c[0], c[1], c[2]); break;
    case 3: item.SetHSB({c[0], c[1], c[2]}); break;
    case 4: item.SetHLS({c[0], c[1], c[2]}); break;
    case 5: item.SetLab({c[0], c[1], c[2]}); break;
    case 6: item.SetCMYK({c[0], c[1], c[2], c[3]}); break;
    default: break;
    }
}

// A component from a normalised position.
double FromUnit(int mode, int component, double t)
{
    switch (mode) {
    case 2: return std::trunc(t * 255.0) / 255.0;
    case 3:
    case 4: return component == 0 ? 360.0 * t : t;
    case 5: return component == 0 ? 100.0 * t : 255.0 * t - 128.0;
    default: return t;
    }
}

// A component's normalised position.
double ToUnit(int mode, int component, double v)
{
    switch (mode) {
    case 3:
    case 4: return component == 0 ? v / 360.0 : v;
    case 5: return component == 0 ? v / 100.0 : (v + 128.0) / 255.0;
    default: return v;
    }
}

// R, G, B of model components by the plain formulas (CMYK is handled by the caller).
void PlainRGB(int mode, const Components& c, double& r, double& g, double& b)
{
    switch (mode) {
    case 2: r = c[0], g = c[1], b = c[2]; break;
    case 3: fncMath::HSBtoRGB(c[0], c[1], c[2], r, g, b); break;
    case 4: fncMath::HLStoRGB(c[0], c[1], c[2], r, g, b); break;
    case 5: fncMath::LabtoRGB(c[0], c[1], c[2], r, g, b); break;
    default: r = g = b = 0; break;
    }
}

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }
double Clamp(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// The profile lock around the panel's drawing.
class ProfileLock {
public:
    explicit ProfileLock(Ckor_MainColorProfile* profile) : m_profile(profile)
    {
        if (m_profile)
            m_profile->WaitLock();
    }
    ~ProfileLock()
    {
        if (m_profile)
            m_profile->Unlock();
    }

private:
    Ckor_MainColorProfile* m_profile;
};

}  // namespace

const CColorSys::Radio* CColorSys::FindRadio(int id)
{
    static const Radio kRadios[] = {
        {1021, 5, 0, 1, 2}, {1022, 5, 1, 2, 0}, {1023, 5, 2, 1, 0},
        {1027, 2, 0, 2, 1}, {1028, 2, 1, 2, 0}, {1029, 2, 2, 0, 1},
        {1030, 3, 0, 1, 2}, {1031, 3, 1, 0, 2}, {1032, 3, 2, 0, 1},
        {1033, 4, 0, 2, 1}, {1034, 4, 1, 0, 2}, {1035, 4, 2, 0, 1},
        {1040, 6, 0, 1, 2}, {1041, 6, 1, 0, 2}, {1042, 6, 2, 0, 1},
    };
    for (const Radio& r : kRadios)
        if (r.id == id)
            return &r;
    return nullptr;
}

CColorSys::CColorSys(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , m_old(std::make_unique<Ckor_ColorItem>())
    , m_new(std::make_unique<Ckor_ColorItem>())
    , m_webColor(std::make_unique<Ckor_ColorItem>())
{
    setObjectName(QStringLiteral("157"));
    setWindowTitle(QStringLiteral("Цвет"));
    BuildControls();
}

CColorSys::~CColorSys() = default;

Ckor_MainApp* CColorSys::App() const { return m_frame ? m_frame->GetApp() : nullptr; }

void CColorSys::Init(Ckor_ColorDialog* dialog, Ckor_MainFrame* frame)
{
    m_dialog = dialog;
    m_frame = frame;
    Ckor_MainApp* app = App();
    // Items built with the application convert through its colour management.
    m_old = std::make_unique<Ckor_ColorItem>(app);
    m_new = std::make_unique<Ckor_ColorItem>(app);
    m_webColor = std::make_unique<Ckor_ColorItem>(app);
}

QLineEdit* CColorSys::GetEntry(int id) const
{
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : it->second;
}

void CColorSys::BuildControls()
{
    auto placeholder = [this](int id, int childId, QRect geometry, CWndImage*& window) {
        auto* frame = new QFrame(this);
        frame->setObjectName(QString::number(id));
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        frame->setGeometry(geometry);
        window = new CWndImage(frame);
        window->setObjectName(QString::number(childId));
        window->setGeometry(2, 2, geometry.width() - 4, geometry.height() - 4);
    };
    placeholder(1007, 4112, QRect(10, 10, 261, 261), m_field);
    placeholder(1016, 4113, QRect(282, 10, 24, 261), m_strip);
    placeholder(1017, 4114, QRect(344, 10, 64, 52), m_preview);
    m_field->ShowMarker(1);
    m_field->SetCursorResource(158);
    m_field->SetCallback(&CColorSys::FieldCallback);
    m_strip->SetCallback(&CColorSys::StripCallback);

    m_slider = new QSlider(Qt::Vertical, this);
    m_slider->setObjectName(QStringLiteral("1008"));
    m_slider->setTickPosition(QSlider::NoTicks);
    m_slider->setInvertedAppearance(true);
    m_slider->setInvertedControls(true);
    m_slider->setGeometry(310, 4, 24, 273);
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (!m_updatingSlider)
            SliderMoved(v);
    });

    auto button = [this](int id, const QString& text, QRect place, int result) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        b->setGeometry(place);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, result] {
            if (result == 3) {
                // Over to the colour books with the colour chosen so far.
                const QRect g = geometry();
                if (m_dialog) {
                    m_dialog->SetWindowRect(ov::RECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1});
                    m_dialog->SetColorItem(m_new.get());
                }
            }
            done(result);
        });
        return b;
    };
    button(1, QStringLiteral("OK"), QRect(560, 10, 120, 26), 1)->setDefault(true);
    button(2, QStringLiteral("Отмена"), QRect(560, 42, 120, 26), 2);
    button(3, QStringLiteral("Библиотеки цветов"), QRect(560, 74, 120, 26), 3);

    m_web = new QCheckBox(QStringLiteral("Web"), this);
    m_web->setObjectName(QStringLiteral("1019"));
    m_web->setGeometry(420, 14, 80, 22);
    connect(m_web, &QCheckBox::toggled, this, [this](bool) {
        RebuildWeb();
        RewriteEntries(0);
        UpdateContent(7);
    });

    struct Row {
        int radio;
        const char* label;
        int entry;
        const char* suffix;
    };
    auto group = [this](const char* title, QRect geometry, std::initializer_list<Row> rows) {
        auto* box = new QGroupBox(QString::fromUtf8(title), this);
        box->setGeometry(geometry);
        int y = 20;
        for (const Row& row : rows) {
            if (row.radio) {
                auto* radio = new QRadioButton(QString::fromUtf8(row.label), box);
                radio->setObjectName(QString::number(row.radio));
                radio->setGeometry(6, y, 44, 22);
                m_radios[row.radio] = radio;
                const int id = row.radio;
                connect(radio, &QRadioButton::clicked, this, [this, id] { SelectRadio(id); });
            } else {
                auto* label = new QLabel(QString::fromUtf8(row.label), box);
                label->setGeometry(24, y, 26, 22);
            }
            auto* edit = new QLineEdit(box);
            edit->setObjectName(QString::number(row.entry));
            edit->setGeometry(50, y, row.entry == 1012 ? 70 : 44, 22);
            m_entries[row.entry] = edit;
            const int id = row.entry;
            connect(edit, &QLineEdit::textEdited, this, [this, id] { EntryChanged(id, false); });
            connect(edit, &QLineEdit::editingFinished, this, [this, id, edit] {
                if (edit->isModified())
                    EntryChanged(id, true);
            });
            if (row.suffix && *row.suffix) {
                auto* suffix = new QLabel(QString::fromUtf8(row.suffix), box);
                suffix->setGeometry(row.entry == 1012 ? 124 : 96, y, 16, 22);
            }
            y += 26;
        }
    };
    group("HSB", QRect(344, 70, 116, 104), {{1030, "H:", 1024, "°"}, {1031, "S:", 1025, "%"}, {1032, "B:", 1026, "%"}});
    group("HLS", QRect(344, 176, 116, 104), {{1033, "H:", 1037, "°"}, {1034, "L:", 1039, "%"}, {1035, "S:", 1038, "%"}});
    group("RGB", QRect(464, 70, 90, 104), {{1027, "R:", 1009, ""}, {1028, "G:", 1010, ""}, {1029, "B:", 1011, ""}});
    group("Lab", QRect(464, 176, 90, 104), {{1021, "L:", 1043, ""}, {1022, "a:", 1044, ""}, {1023, "b:", 1045, ""}});
    group("CMYK", QRect(560, 106, 120, 130), {{0, "C:", 1049, "%"}, {0, "M:", 1050, "%"}, {0, "Y:", 1051, "%"}, {0, "K:", 1056, "%"}});
    // The CMYK rows have radio buttons for C, M and Y only.
    {
        const int ids[3] = {1040, 1041, 1042};
        const char* names[3] = {"C:", "M:", "Y:"};
        QGroupBox* box = qobject_cast<QGroupBox*>(m_entries[1049]->parentWidget());
        for (int i = 0; i < 3; ++i) {
            for (QLabel* l : box->findChildren<QLabel*>())
                if (l->text() == QString::fromUtf8(names[i]))
                    l->hide();
            auto* radio = new QRadioButton(QString::fromUtf8(names[i]), box);
            radio->setObjectName(QString::number(ids[i]));
            radio->setGeometry(6, 20 + 26 * i, 44, 22);
            m_radios[ids[i]] = radio;
            const int id = ids[i];
            connect(radio, &QRadioButton::clicked, this, [this, id] { SelectRadio(id); });
        }
    }
    auto* hexLabel = new QLabel(QStringLiteral("#"), this);
    hexLabel->setGeometry(566, 246, 12, 22);
    auto* hex = new QLineEdit(this);
    hex->setObjectName(QStringLiteral("1012"));
    hex->setGeometry(580, 246, 100, 22);
    m_entries[1012] = hex;
    connect(hex, &QLineEdit::textEdited, this, [this] { EntryChanged(1012, false); });
    connect(hex, &QLineEdit::editingFinished, this, [this, hex] {
        if (hex->isModified())
            EntryChanged(1012, true);
    });
    setFixedSize(690, 290);
}

void CColorSys::SetColorItem(const Ckor_ColorItem& item)
{
    *m_old = item;
    *m_new = item;
    m_mode = item.GetColorMode();
    RebuildWeb();
    if (m_running) {
        const int mode = m_mode;
        SelectRadio(mode == 3 ? 1030 : mode == 4 ? 1033 : mode == 5 ? 1021 : mode == 6 ? 1040 : 1027);
        m_paintOld = 1;
        UpdatePreview();
    }
}

void CColorSys::SetRGBColor(uint32_t color)
{
    m_new->SetRGB(color & 0xFFFFFFu);
    RebuildWeb();
    if (m_running) {
        RewriteEntries(0);
        UpdateContent(7);
        UpdatePreview();
    }
}

const Ckor_ColorItem& CColorSys::Shown() const
{
    return m_web->isChecked() ? *m_webColor : *m_new;
}

void CColorSys::RebuildWeb()
{
    m_webColor->SetRGB(m_new->GetRGBWeb());
}

void CColorSys::SelectRadio(int id)
{
    const Radio* radio = FindRadio(id);
    if (!radio)
        return;
    m_radio = id;
    if (QRadioButton* button = m_radios[id])
        button->setChecked(true);
    m_mode = radio->mode;
    m_new->SetColorMode(radio->mode);
    m_new->SetLabel(std::string());
    RebuildWeb();
    MoveSlider();
    RewriteEntries(0);
    UpdateContent(7);
}

void CColorSys::MoveSlider()
{
    const Radio* radio = FindRadio(m_radio);
    if (!radio || m_sliderMax <= 0)
        return;
    int position = 0;
    if (radio->mode == 2) {
        const uint32_t rgb = Shown().GetRGB();
        const int value = static_cast<int>((rgb >> (8 * radio->slider)) & 0xFF);
        position = (255 - value) * m_sliderMax / 255;
    } else {
        const Components c = ComponentsOf(Shown(), radio->mode);
        const double t = ToUnit(radio->mode, radio->slider, c[static_cast<size_t>(radio->slider)]);
        position = static_cast<int>((1.0 - t) * m_sliderMax);
    }
    m_updatingSlider = true;
    m_slider->setValue(Clamp(position, 0, m_sliderMax));
    m_updatingSlider = false;
}

void CColorSys::DrawField()
{
    const Radio* radio = FindRadio(m_radio);
    uint8_t* bits = m_field->GetBits();
    if (!radio || !bits)
        return;
    const int n = m_field->GetImageWidth();
    const int m = m_field->GetImageHeight();
    const bool web = m_web->isChecked();
    Ckor_MainColorProfile* profile = ov::MainColorProfileOf(App());
    ProfileLock lock(profile);
    const Components base = ComponentsOf(*m_new, radio->mode);
    const auto sx = static_cast<size_t>(radio->x);
    const auto sy = static_cast<size_t>(radio->y);
    Ckor_ColorItem cmyk(App());
    for (int i = 0; i < m; ++i) {
        uint8_t* row = m_field->GetRow(i);
        Components c = base;
        c[sy] = FromUnit(radio->mode, radio->y, m > 1 ? static_cast<double>(i) / (m - 1) : 0.0);
        for (int j = 0; j < n; ++j) {
            c[sx] = FromUnit(radio->mode, radio->x, n > 1 ? static_cast<double>(j) / (n - 1) : 0.0);
            double r = 0, g = 0, b = 0;
            if (radio->mode == 6) {
                cmyk.SetCMYK({c[0], c[1], c[2], c[3]});
                cmyk.GetRGBValues(&r, &g, &b, nullptr);
            } else {
                PlainRGB(radio->mode, c, r, g, b);
            }
            int ri = 0, gi = 0, bi = 0;
            fncMath::RGBToColor(r, g, b, ri, gi, bi);
            if (web)
                fncMath::RGBToWebColor(ri, gi, bi, ri, gi, bi);
            row[3 * j] = static_cast<uint8_t>(bi);
            row[3 * j + 1] = static_cast<uint8_t>(gi);
            row[3 * j + 2] = static_cast<uint8_t>(ri);
        }
    }
    if (radio->mode != 6 && profile && profile->IsColorManagment())
        m_field->Translate(profile->GetTransform(2));
}

void CColorSys::DrawStrip()
{
    const Radio* radio = FindRadio(m_radio);
    uint8_t* bits = m_strip->GetBits();
    if (!radio || !bits)
        return;
    const int n = m_strip->GetImageWidth();
    const int m = m_strip->GetImageHeight();
    const bool web = m_web->isChecked();
    Ckor_MainColorProfile* profile = ov::MainColorProfileOf(App());
    ProfileLock lock(profile);
    const Components base = ComponentsOf(*m_new, radio->mode);
    const auto s = static_cast<size_t>(radio->slider);
    Ckor_ColorItem cmyk(App());
    for (int i = 0; i < m; ++i) {
        Components c = base;
        c[s] = FromUnit(radio->mode, radio->slider, m > 1 ? static_cast<double>(i) / (m - 1) : 0.0);
        // Hue strips show the pure hues.
        if (m_radio == 1030)
            c[1] = c[2] = 1.0;
        else if (m_radio == 1033)
            c[1] = 0.5, c[2] = 1.0;
        double r = 0, g = 0, b = 0;
        if (radio->mode == 6) {
            cmyk.SetCMYK({c[0], c[1], c[2], c[3]});
            cmyk.GetRGBValues(&r, &g, &b, nullptr);
        } else {
            PlainRGB(radio->mode, c, r, g, b);
        }
        int ri = 0, gi = 0, bi = 0;
        fncMath::RGBToColor(r, g, b, ri, gi, bi);
        if (web)
            fncMath::RGBToWebColor(ri, gi, bi, ri, gi, bi);
        uint8_t* row = m_strip->GetRow(i);
        for (int j = 0; j < n; ++j) {
            row[3 * j] = static_cast<uint8_t>(bi);
            row[3 * j + 1] = static_cast<uint8_t>(gi);
            row[3 * j + 2] = static_cast<uint8_t>(ri);
        }
    }
    if (radio->mode != 6 && profile && profile->IsColorManagment())
        m_strip->Translate(profile->GetTransform(2));
}

void CColorSys::UpdateContent(int flags)
{
    if (!m_running)
        return;
    if (flags & 1) {
        DrawField();
        m_field->update();
    }
    if (flags & 2) {
        DrawStrip();
        m_strip->update();
    }
    if (flags & 4) {
        const Radio* radio = FindRadio(m_radio);
        if (radio) {
            const Components c = ComponentsOf(*m_new, radio->mode);
            m_field->SetMarker(ToUnit(radio->mode, radio->x, c[static_cast<size_t>(radio->x)]),
                               ToUnit(radio->mode, radio->y, c[static_cast<size_t>(radio->y)]));
        }
    }
    MoveSlider();
    RewriteEntries(0);
    UpdatePreview();
}

void CColorSys::RewriteEntries(int except)
{
    const Ckor_ColorItem& shown = Shown();
    const uint32_t rgb = shown.GetRGB();
    const fncMath::HSB hsb = shown.GetHSB();
    const fncMath::HLS hls = shown.GetHLS();
    const fncMath::LAB lab = shown.GetLab();
    const fncMath::CMYK cmyk = shown.GetCMYK();
    const std::map<int, std::string> texts = {
        {1024, ov::FormatC("%i", static_cast<int>(hsb.hue))},
        {1025, ov::FormatC("%.1f", 100.0 * hsb.saturation)},
        {1026, ov::FormatC("%.1f", 100.0 * hsb.brightness)},
        {1037, ov::FormatC("%i", static_cast<int>(hls.hue))},
        {1039, ov::FormatC("%.1f", 100.0 * hls.lightness)},
        {1038, ov::FormatC("%.1f", 100.0 * hls.saturation)},
        {1009, ov::FormatC("%i", static_cast<int>(rgb & 0xFF))},
        {1010, ov::FormatC("%i", static_cast<int>((rgb >> 8) & 0xFF))},
        {1011, ov::FormatC("%i", static_cast<int>((rgb >> 16) & 0xFF))},
        {1043, ov::FormatC("%i", static_cast<int>(lab.L))},
        {1044, ov::FormatC("%i", static_cast<int>(lab.a))},
        {1045, ov::FormatC("%i", static_cast<int>(lab.b))},
        {1049, ov::FormatC("%i", static_cast<int>(100.0 * cmyk.cyan))},
        {1050, ov::FormatC("%i", static_cast<int>(100.0 * cmyk.magenta))},
        {1051, ov::FormatC("%i", static_cast<int>(100.0 * cmyk.yellow))},
        {1056, ov::FormatC("%i", static_cast<int>(100.0 * cmyk.black))},
        {1012, ov::FormatC("%06X", (rgb & 0xFF) * 65536 + ((rgb >> 8) & 0xFF) * 256 + ((rgb >> 16) & 0xFF))},
    };
    for (const auto& [id, text] : texts) {
        if (id == except)
            continue;
        QLineEdit* edit = m_entries[id];
        const QString value = QString::fromStdString(text);
        // setText runs no handler: the panel's own rewrites never parse their text back.
        if (edit->text() != value)
            edit->setText(value);
    }
}

void CColorSys::EntryChanged(int id, bool focusLost)
{
    QLineEdit* edit = m_entries[id];
    const std::string text = edit->text().toStdString();
    auto integer = [&](int lo, int hi) { return Clamp(static_cast<int>(ov::ParseLeadingInt(text)), lo, hi); };
    auto real = [&] { return Clamp(ov::ParseLeadingDouble(text) / 100.0, 0.0, 1.0); };
    switch (id) {
    case 1024: case 1025: case 1026: {
        fncMath::HSB v = m_new->GetHSB();
        if (id == 1024) v.hue = integer(0, 360);
        if (id == 1025) v.saturation = real();
        if (id == 1026) v.brightness = real();
        m_new->SetHSB(v);
        break;
    }
    case 1037: case 1039: case 1038: {
        fncMath::HLS v = m_new->GetHLS();
        if (id == 1037) v.hue = integer(0, 360);
        if (id == 1039) v.lightness = real();
        if (id == 1038) v.saturation = real();
        m_new->SetHLS(v);
        break;
    }
    case 1009: case 1010: case 1011: {
        const uint32_t rgb = m_new->GetRGB();
        int c[3] = {static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF)};
        c[id - 1009] = integer(0, 255);
        m_new->SetRGBValue(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
        break;
    }
    case 1043: case 1044: case 1045: {
        fncMath::LAB v = m_new->GetLab();
        if (id == 1043) v.L = integer(0, 100);
        if (id == 1044) v.a = integer(-128, 127);
        if (id == 1045) v.b = integer(-128, 127);
        m_new->SetLab(v);
        break;
    }
    case 1049: case 1050: case 1051: case 1056: {
        fncMath::CMYK v = m_new->GetCMYK();
        double* c[4] = {&v.cyan, &v.magenta, &v.yellow, &v.black};
        *c[id == 1056 ? 3 : id - 1049] = real();
        m_new->SetCMYK(v);
        break;
    }
    case 1012: {
        // "0x" and the text, read as an unsigned hexadecimal number.
        size_t digits = 0;
        uint64_t value = 0;
        while (digits < text.size() && std::isxdigit(static_cast<unsigned char>(text[digits]))) {
            if (value <= 0xFFFFFFFFull)
                value = value * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(text[digits]))
                                                               ? text[digits] - '0'
                                                               : (std::tolower(static_cast<unsigned char>(text[digits])) - 'a' + 10));
            ++digits;
        }
        if (digits == 0)
            return;
        const uint32_t v = static_cast<uint32_t>(std::min<uint64_t>(value, 0xFFFFFF));
        m_new->SetRGB(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
        break;
    }
    default: return;
    }
    RebuildWeb();
    RewriteEntries(focusLost ? 0 : id);
    if (focusLost)
        edit->setModified(false);
    if (m_running) {
        DrawField();
        DrawStrip();
        m_field->update();
        m_strip->update();
        const Radio* radio = FindRadio(m_radio);
        if (radio) {
            const Components c = ComponentsOf(*m_new, radio->mode);
            m_field->SetMarker(ToUnit(radio->mode, radio->x, c[static_cast<size_t>(radio->x)]),
                               ToUnit(radio->mode, radio->y, c[static_cast<size_t>(radio->y)]));
        }
        MoveSlider();
        UpdatePreview();
    }
}

void CColorSys::SliderMoved(int position)
{
    const Radio* radio = FindRadio(m_radio);
    if (!radio || m_sliderMax <= 0)
        return;
    Components c = ComponentsOf(*m_new, radio->mode);
    const auto s = static_cast<size_t>(radio->slider);
    c[s] = FromUnit(radio->mode, radio->slider, 1.0 - static_cast<double>(position) / m_sliderMax);
    SetComponents(*m_new, radio->mode, c);
    RebuildWeb();
    RewriteEntries(0);
    DrawField();
    m_field->update();
    UpdatePreview();
}

void CColorSys::OnField(const double position[2])
{
    const Radio* radio = FindRadio(m_radio);
    if (!radio)
        return;
    Components c = ComponentsOf(*m_new, radio->mode);
    if (m_sliderMax > 0)
        c[static_cast<size_t>(radio->slider)] =
            FromUnit(radio->mode, radio->slider, 1.0 - static_cast<double>(m_slider->value()) / m_sliderMax);
    c[static_cast<size_t>(radio->x)] = FromUnit(radio->mode, radio->x, position[0]);
    c[static_cast<size_t>(radio->y)] = FromUnit(radio->mode, radio->y, position[1]);
    SetComponents(*m_new, radio->mode, c);
    RebuildWeb();
    RewriteEntries(0);
    DrawStrip();
    m_strip->update();
    UpdatePreview();
}

void CColorSys::OnStrip(const double position[2])
{
    const Radio* radio = FindRadio(m_radio);
    if (!radio)
        return;
    Components c = ComponentsOf(*m_new, radio->mode);
    c[static_cast<size_t>(radio->slider)] = FromUnit(radio->mode, radio->slider, position[1]);
    SetComponents(*m_new, radio->mode, c);
    RebuildWeb();
    RewriteEntries(0);
    DrawField();
    m_field->update();
    MoveSlider();
    UpdatePreview();
}

void CColorSys::FieldCallback(CWndImage*, QWidget* parent, const double position[2])
{
    if (auto* panel = dynamic_cast<CColorSys*>(parent ? parent->window() : nullptr))
        panel->OnField(position);
}

void CColorSys::StripCallback(CWndImage*, QWidget* parent, const double position[2])
{
    if (auto* panel = dynamic_cast<CColorSys*>(parent ? parent->window() : nullptr))
        panel->OnStrip(position);
}

void CColorSys::UpdatePreview()
{
    uint8_t* bits = m_preview->GetBits();
    if (!bits)
        return;
    const int w = m_preview->GetImageWidth();
    const int h = m_preview->GetImageHeight();
    auto fill = [&](int from, int to, uint32_t color) {
        for (int y = from; y < to; ++y) {
            uint8_t* row = m_preview->GetRow(y);
            for (int x = 0; x < w; ++x) {
                row[3 * x] = static_cast<uint8_t>((color >> 16) & 0xFF);
                row[3 * x + 1] = static_cast<uint8_t>((color >> 8) & 0xFF);
                row[3 * x + 2] = static_cast<uint8_t>(color & 0xFF);
            }
        }
    };
    // Rows count from the bottom: the upper half is the new colour.
    fill(h / 2, h, Shown().GetScrColor());
    if (m_paintOld) {
        fill(0, h / 2, m_old->GetScrColor());
        m_paintOld = 0;
    }
    m_preview->update();
}

void CColorSys::OnPick(uint32_t color)
{
    if (!m_pickEnabled)
        return;
    Ckor_ColorItem picked(App());
    picked.SetRGB(color);
    picked.SetColorMode(m_new->GetColorMode());
    *m_new = picked;
    *m_old = picked;
    RebuildWeb();
    // The old colour changed too: its half of the preview is painted again.
    m_paintOld = 1;
    DrawStrip();
    m_strip->update();
    RewriteEntries(0);
    MoveSlider();
    UpdatePreview();
    raise();
}

void CColorSys::OnPickRelease()
{
    m_pickEnabled = 1;
    UpdateContent(7);
}

int CColorSys::DoModal()
{
    Ckor_MainApp* app = App();
    if (app && app->GetHWNDCaptureTranslate())
        return 2;
    QPointer<QWidget> focus = QApplication::focusWidget();
    QWidget* frameWindow = dynamic_cast<QWidget*>(m_frame);
    const bool frameEnabled = frameWindow ? frameWindow->isEnabled() : true;

    m_radius = std::max(ov::PickerRadiusSetting(app), 0);
    m_pickEnabled = 0;
    m_paintOld = 1;
    if (m_rect.left || m_rect.top || m_rect.right || m_rect.bottom)
        move(m_rect.left, m_rect.top);
    m_field->CreateImage();
    m_strip->CreateImage();
    m_preview->CreateImage();
    m_sliderMax = m_strip->GetImageHeight();
    m_updatingSlider = true;
    m_slider->setRange(0, m_sliderMax);
    m_slider->setPageStep(std::max(m_sliderMax / 10, 1));
    m_updatingSlider = false;
    m_running = true;
    const int mode = m_new->GetColorMode();
    m_web->blockSignals(true);
    m_web->setChecked(false);
    m_web->blockSignals(false);
    RebuildWeb();
    SelectRadio(mode == 3 ? 1030 : mode == 4 ? 1033 : mode == 5 ? 1021 : mode == 6 ? 1040 : 1027);

    if (frameWindow)
        frameWindow->setEnabled(true);
    if (app)
        app->CaptureTranslate(this);
    int result = 2;
    {
        ov::PanelHooks hooks(this, m_radius, [this](uint32_t c) { OnPick(c); }, [this] { OnPickRelease(); });
        QEventLoop loop;
        const auto connection = connect(this, &QDialog::finished, &loop, [&loop](int r) { loop.exit(r); });
        show();
        raise();
        activateWindow();
        result = loop.exec();
        disconnect(connection);
    }
    if (app)
        app->CaptureTranslate(nullptr);
    m_running = false;
    hide();
    if (frameWindow)
        frameWindow->setEnabled(frameEnabled);
    if (focus)
        focus->setFocus();
    return result == 1 || result == 3 ? result : 2;
}
