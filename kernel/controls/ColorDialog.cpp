#include "controls/ColorDialog.h"

#include <QColorDialog>

#include "context/MainFrame.h"
#include "platform/StringTable.h"

namespace {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

}  // namespace

Ckor_ColorDialog::Ckor_ColorDialog(Ckor_MainFrame* frame, QWidget* parent)
    : m_frame(frame)
    , m_parent(parent)
{
}

Ckor_ColorDialog::~Ckor_ColorDialog() = default;

void Ckor_ColorDialog::SetRGBColor(ov::COLORREF color)
{
    m_color = color & 0xFFFFFFu;
}

int Ckor_ColorDialog::DoModal()
{
    ov::ResourceModuleScope scope(m_frame ? m_frame->GetModuleState() : ov::CurrentResourceModule());
    // The program's main frame is its main window as well as the facade.
    QWidget* parent = m_parent ? m_parent : dynamic_cast<QWidget*>(m_frame);
    QColorDialog dialog(QColor(ov::GetRValue(m_color), ov::GetGValue(m_color), ov::GetBValue(m_color)), parent);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted)
        return kIdCancel;
    const QColor chosen = dialog.selectedColor();
    m_color = ov::RGB(static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
        static_cast<uint8_t>(chosen.blue()));
    return kIdOk;
}
