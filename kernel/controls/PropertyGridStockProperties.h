#pragma once
// The property grid's own kinds beside the plain value: a colour with a swatch in its value cell
// and a drop-down palette, a font chosen in the font dialog, and a folder chosen in the folder
// dialog.

#include <cstdint>
#include <vector>

#include <QFont>
#include <QString>

#include "controls/PropertyGridProperty.h"
#include "platform/Dib.h"

namespace ov {

class PropertyGridColorProperty : public PropertyGridProperty {
public:
    // `palette` gives the colours of the drop-down palette (null: forty common colours).
    PropertyGridColorProperty(const QString& name, const COLORREF& color, const std::vector<COLORREF>* palette = nullptr,
        const char* description = nullptr, uintptr_t data = 0);

    COLORREF GetColor() const { return m_color; }
    virtual void SetColor(COLORREF color);
    const std::vector<COLORREF>& GetPalette() const { return m_palette; }

    // "rrggbb" in hexadecimal.
    QString FormatProperty() override;
    bool TextToVar(const QString& text) override;
    bool HasButton() const override { return true; }
    void OnDrawValue(QPainter* painter, QRect rect) override;
    void OnDrawButton(QPainter* painter, QRect rect) override;
    void AdjustInPlaceEditRect(QRect& rect) override;
    // Opens the drop-down palette under the row; a colour picked there goes to the grid's
    // UpdateColor.
    void OnClickButton(QPoint point) override;
    // The swatch: a square as high as the row at the start of the value column.
    virtual QRect GetBitmapRect();

protected:
    COLORREF m_color;
    std::vector<COLORREF> m_palette;
};

class PropertyGridFontProperty : public PropertyGridProperty {
public:
    PropertyGridFontProperty(const QString& name, const QFont& font, uint32_t dialogFlags = 0,
        const char* description = nullptr, uintptr_t data = 0, COLORREF color = 0);

    const QFont& GetFont() const { return m_font; }
    void SetFont(const QFont& font);
    COLORREF GetColor() const { return m_color; }
    uint32_t GetDialogFlags() const { return m_dialogFlags; }

    // "face (points)".
    QString FormatProperty() override;
    bool HasButton() const override { return true; }
    // Opens the font dialog; a font chosen there becomes the value.
    void OnClickButton(QPoint point) override;

protected:
    QFont m_font;
    uint32_t m_dialogFlags;
    COLORREF m_color;
};

class PropertyGridFolderProperty : public PropertyGridProperty {
public:
    PropertyGridFolderProperty(const QString& name, const QString& folder, uintptr_t data = 0,
        const char* description = nullptr);

    QString GetFolder() const { return m_value.toString(); }
    bool HasButton() const override { return true; }
    // Opens the folder dialog on the folder; a folder chosen there becomes the value.
    void OnClickButton(QPoint point) override;
};

}  // namespace ov
