#pragma once
// The colour property of the kernel's property grid: the grid's colour kind whose drop-down
// button, double click and a click on the swatch open the application's colour dialog instead
// of the palette. A colour confirmed there goes to the grid's UpdateColor, as one picked in the
// palette would.

#include <cstdint>
#include <vector>

#include "controls/PropertyGridStockProperties.h"

class CKOR;

class COV_PropertyGridColorProperty : public ov::PropertyGridColorProperty {
public:
    COV_PropertyGridColorProperty(CKOR* kor, const QString& name, const ov::COLORREF& color,
        const std::vector<ov::COLORREF>* palette = nullptr, const char* description = nullptr, uintptr_t data = 0);

    // Runs the colour dialog on the property's colour, the button drawn pressed meanwhile.
    void SelectColor();
    CKOR* GetKor() const { return m_kor; }

    void OnClickButton(QPoint point) override;
    bool OnEdit(const QPoint* point) override;
    bool OnDblClk(QPoint point) override;
    QRect GetBitmapRect() override;

private:
    CKOR* m_kor;
};
