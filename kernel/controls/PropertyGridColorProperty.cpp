/*
 * Runs a modal colour dialog for one grid row. The input handlers lead to SelectColor, which
 * closes an open edit, selects the row and hands a confirmed colour to the grid instead of storing
 * it here. Without a grid SelectColor does nothing.
 */
#include "controls/PropertyGridColorProperty.h"

#include "context/Kor.h"
#include "controls/ColorDialog.h"
#include "controls/PropertyGridCtrl.h"

COV_PropertyGridColorProperty::COV_PropertyGridColorProperty(CKOR* kor, const QString& name, const ov::COLORREF& color,
    const std::vector<ov::COLORREF>* palette, const char* description, uintptr_t data)
    : ov::PropertyGridColorProperty(name, color, palette, description, data)
    , m_kor(kor)
{
}

void COV_PropertyGridColorProperty::SelectColor()
{
    ov::PropertyGridCtrl* grid = GetWnd();
    if (!grid)
        return;
    grid->EndEditItem(true);
    // The grid gives a confirmed colour to its selected colour property.
    if (grid->GetCurSel() != this)
        grid->SetCurSel(this);
    m_buttonDown = true;
    Redraw();
    Ckor_ColorDialog dialog(m_kor ? m_kor->GetMainFrame() : nullptr, grid);
    dialog.SetRGBColor(GetColor());
    const int answer = dialog.DoModal();
    m_buttonDown = false;
    Redraw();
    if (answer == 1)
        grid->UpdateColor(dialog.GetRGBColor());
}

void COV_PropertyGridColorProperty::OnClickButton(QPoint point)
{
    (void)point;
    SelectColor();
}

bool COV_PropertyGridColorProperty::OnEdit(const QPoint* point)
{
    // An edit begun without a point goes straight to the base class, which also runs after the
    // dialog has closed.
    if (point && GetBitmapRect().contains(*point)) {
        SelectColor();
        Redraw();
    }
    return ov::PropertyGridColorProperty::OnEdit(point);
}

bool COV_PropertyGridColorProperty::OnDblClk(QPoint point)
{
    (void)point;
    SelectColor();
    return true;
}

QRect COV_PropertyGridColorProperty::GetBitmapRect()
{
    const QRect row = GetRect();
    const ov::PropertyGridCtrl* grid = GetWnd();
    if (row.isEmpty() || !grid)
        return {};
    // A square at the start of the value column: with row left 0, column width 100 and row height
    // 20 it covers x 100 to 119.
    return QRect(row.left() + grid->GetLeftColumnWidth(), row.top(), row.height(), row.height());
}
