/*
 * Lets the user choose a colour through one of three widgets, held in Pickers, and keeps the
 * confirmed colour in m_current. Create settles the kind, builds that widget and hands it
 * m_current; DoModal runs it and copies its colour back on confirmation. While a picker exists,
 * the getters read the picker rather than m_current, and the setters write both. Kinds 2 and 3
 * share one Qt dialog, whose colour is carried in qtColor as plain RGB.
 */
#include "controls/ColorDialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QPointer>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "controls/ColorPicking.h"
#include "controls/ColorSamplesPanel.h"
#include "controls/ColorSys.h"
#include "platform/StringTable.h"
#include "raster/ColorItem.h"

namespace {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdSwitch = 3;

// The main frame of the program when the caller has none: the top-level window that is one.
Ckor_MainFrame* ThreadMainFrame()
{
    // The active window wins when several main frames are open. With none active, the first one
    // among the top-level windows is taken, and the result is null if there is none.
    if (auto* frame = dynamic_cast<Ckor_MainFrame*>(QApplication::activeWindow()))
        return frame;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* frame = dynamic_cast<Ckor_MainFrame*>(top))
            return frame;
    return nullptr;
}

}  // namespace

// The picker of the dialog's kind. Panels are Qt windows over the parent window: a parent that
// goes first takes them along, which the guarded pointers notice.
struct Ckor_ColorDialog::Pickers {
    // Create fills just one of the three pointers, the one for m_kind.
    QPointer<CColorSys> sys;
    QPointer<CColorSamples> samples;
    QPointer<QColorDialog> qt;
    // The Qt dialog's colour between runs. The getters read this value and not the dialog, so a
    // cancelled run leaves it as it was.
    ov::COLORREF qtColor = 0;

    ~Pickers()
    {
        // A panel already deleted by its parent window reads as null here, and deleting null does
        // nothing, so nothing is freed twice.
        delete sys.data();
        delete samples.data();
        delete qt.data();
    }
};

Ckor_ColorDialog::Ckor_ColorDialog(Ckor_MainFrame* frame, QWidget* parent)
    : m_frame(frame)
    , m_parent(parent)
    , m_current(std::make_unique<Ckor_ColorItem>(frame ? frame->GetApp() : nullptr))
{
    // m_current must exist by now, because Create copies it into the new picker. Kind -1 asks for
    // the kind in the settings.
    Create(frame, parent, -1);
}

// Defined here and not in the header because Pickers is complete only in this file, and the
// unique_ptr needs the complete type to delete it.
Ckor_ColorDialog::~Ckor_ColorDialog()
{
    m_current.reset();
    Destroy();
}

Ckor_ColorDialog& Ckor_ColorDialog::operator=(const Ckor_ColorDialog& other)
{
    if (this == &other)
        return *this;
    m_kind = other.m_kind;
    m_rect = other.m_rect;
    *m_current = *other.m_current;
    return *this;
}

void Ckor_ColorDialog::Destroy()
{
    m_picker.reset();
}

// Also null after the parent window has been destroyed and has taken the panel along.
CColorSys* Ckor_ColorDialog::GetColorSys() const { return m_picker ? m_picker->sys.data() : nullptr; }
CColorSamples* Ckor_ColorDialog::GetColorSamples() const { return m_picker ? m_picker->samples.data() : nullptr; }

// Casting a null frame gives null, so with neither parent nor frame the picker opens without an
// owner window.
QWidget* Ckor_ColorDialog::ParentWindow() const
{
    // The program's main frame is its main window as well as the facade.
    return m_parent ? m_parent : dynamic_cast<QWidget*>(m_frame);
}

// Replaces whatever picker exists, so pointers from GetColorSys or GetColorSamples are stale after
// this call. The new picker starts on m_current, not on the colour shown in the old one.
int Ckor_ColorDialog::Create(Ckor_MainFrame* frame, QWidget* parent, int kind)
{
    Destroy();
    m_frame = frame ? frame : ThreadMainFrame();
    m_parent = parent;
    if (kind < 0) {
        int setting = 0;
        kind = ov::PickerKindSetting(m_frame ? m_frame->GetApp() : nullptr, &setting) ? setting : 0;
    }
    // Catches a setting out of range as well as a bad argument: a stored 7 or -2 gives kind 0,
    // while 3 goes on to the Qt dialog.
    if (kind < 0 || kind > 3)
        kind = 0;
    m_kind = kind;
    m_picker = std::make_unique<Pickers>();
    ov::ResourceModuleScope scope(m_frame ? m_frame->GetModuleState() : ov::CurrentResourceModule());
    if (kind == 0) {
        m_picker->sys = new CColorSys(ParentWindow());
        m_picker->sys->Init(this, m_frame);
        m_picker->sys->SetWindowRect(m_rect);
        m_picker->sys->SetColorItem(*m_current);
    } else if (kind == 1) {
        m_picker->samples = new CColorSamples(ParentWindow());
        m_picker->samples->Init(this, m_frame);
        m_picker->samples->SetWindowRect(m_rect);
        m_picker->samples->SetColorItem(*m_current);
    } else {
        // Made without a parent, which DoModal sets just for the run; between runs no parent
        // window can delete it.
        m_picker->qt = new QColorDialog;
        m_picker->qt->setOption(QColorDialog::DontUseNativeDialog);
        m_picker->qtColor = m_current->GetRGB();
    }
    return 1;
}

int Ckor_ColorDialog::StartDialog(Ckor_MainFrame* frame, QWidget* parent, int kind)
{
    Create(frame, parent, kind);
    return DoModal();
}

int Ckor_ColorDialog::DoModal()
{
    // After Destroy the picker is rebuilt with the same frame, parent and kind.
    if (!m_picker)
        Create(m_frame, m_parent, m_kind);
    ov::ResourceModuleScope scope(m_frame ? m_frame->GetModuleState() : ov::CurrentResourceModule());
    int answer = kIdCancel;
    if (m_kind == 0 && m_picker->sys) {
        answer = m_picker->sys->DoModal();
        // The panel's own loop has ended here, so StartDialog may destroy it. The nested DoModal
        // has already stored a confirmed colour, hence the direct return. m_kind stays on the
        // panel switched to, and the next DoModal opens that one.
        if (answer == kIdSwitch)
            return StartDialog(m_frame, m_parent, 1);
    } else if (m_kind == 1 && m_picker->samples) {
        answer = m_picker->samples->DoModal();
        if (answer == kIdSwitch)
            return StartDialog(m_frame, m_parent, 0);
    } else if (m_picker->qt) {
        QColorDialog* dialog = m_picker->qt;
        const ov::COLORREF c = m_picker->qtColor;
        // The Qt::Dialog flag keeps it a separate window; setParent without flags would embed it
        // in the parent as a child widget.
        dialog->setParent(ParentWindow(), Qt::Dialog);
        dialog->setCurrentColor(QColor(ov::GetRValue(c), ov::GetGValue(c), ov::GetBValue(c)));
        const int result = dialog->exec();
        // exec runs an event loop in which the parent may be destroyed along with the dialog, so
        // the guarded pointer is tested again before the dialog is touched.
        if (m_picker && m_picker->qt) {
            if (result == QDialog::Accepted) {
                const QColor chosen = dialog->selectedColor();
                m_picker->qtColor = ov::RGB(static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
                                            static_cast<uint8_t>(chosen.blue()));
                answer = kIdOk;
            }
            dialog->setParent(nullptr);
        }
    }
    // The one place where a run changes m_current; any other answer leaves the starting colour in
    // it.
    if (answer == kIdOk)
        GetColorItem(m_current.get());
    return answer;
}

void Ckor_ColorDialog::SetColorItem(const Ckor_ColorItem* item)
{
    if (!item)
        return;
    *m_current = *item;
    if (!m_picker)
        return;
    if (m_kind == 0 && m_picker->sys)
        m_picker->sys->SetColorItem(*item);
    else if (m_kind == 1 && m_picker->samples)
        m_picker->samples->SetColorItem(*item);
    else if (m_kind >= 2)
        m_picker->qtColor = item->GetRGB();
}

void Ckor_ColorDialog::GetColorItem(Ckor_ColorItem* item) const
{
    if (!item)
        return;
    if (m_picker && m_kind == 0 && m_picker->sys)
        *item = m_picker->sys->GetNewColor();
    else if (m_picker && m_kind == 1 && m_picker->samples)
        *item = m_picker->samples->GetColorItem();
    else if (m_picker && m_kind >= 2)
        item->SetRGB(m_picker->qtColor);
    else
        *item = *m_current;
}

void Ckor_ColorDialog::SetRGBColor(ov::COLORREF color)
{
    // Drops the top byte, so 0xFF336699 becomes 0x336699: red 0x99, green 0x66, blue 0x33.
    color &= 0xFFFFFFu;
    m_current->SetRGB(color);
    if (!m_picker)
        return;
    if (m_kind == 0 && m_picker->sys) {
        m_picker->sys->SetRGBColor(color);
    } else if (m_kind == 1 && m_picker->samples) {
        // The samples panel receives the colour through SelectNearest, and GetColorItem then
        // answers with the panel's item, while m_current holds the exact value.
        Ckor_ColorItem item;
        item.SetRGB(color);
        m_picker->samples->SelectNearest(item);
    } else if (m_kind >= 2) {
        m_picker->qtColor = color;
    }
}

ov::COLORREF Ckor_ColorDialog::GetRGBColor() const
{
    // A temporary takes the picker's colour, so reading during a run leaves m_current alone.
    Ckor_ColorItem item(m_current->GetApp());
    GetColorItem(&item);
    return item.GetRGB();
}

namespace {

// The picker's colour as an item: kinds 2 and 3 only know a 24-bit colour, converted plainly.
Ckor_ColorItem PickerColor(const Ckor_ColorDialog& dialog, bool plain)
{
    Ckor_ColorItem item;
    if (plain) {
        item.SetRGB(dialog.GetRGBColor());
        return item;
    }
    dialog.GetColorItem(&item);
    return item;
}

}  // namespace

fncMath::LAB Ckor_ColorDialog::GetLabColor() const { return PickerColor(*this, m_kind >= 2).GetLab(); }
fncMath::HSB Ckor_ColorDialog::GetHsbColor() const { return PickerColor(*this, m_kind >= 2).GetHSB(); }
fncMath::HLS Ckor_ColorDialog::GetHlsColor() const { return PickerColor(*this, m_kind >= 2).GetHLS(); }

fncMath::CMYK Ckor_ColorDialog::GetCmykColor() const
{
    if (m_kind >= 2)
        return PickerColor(*this, true).GetCMYK();
    // For the panels the item is built with the application of m_current, unlike the one
    // PickerColor makes for the other colour spaces.
    Ckor_ColorItem item(m_current->GetApp());
    GetColorItem(&item);
    return item.GetCMYK();
}

void Ckor_ColorDialog::UpdateContent(int flags)
{
    if (m_kind == 0 && m_picker && m_picker->sys)
        m_picker->sys->UpdateContent(flags);
}
