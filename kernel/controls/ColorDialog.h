#pragma once
// The application's colour dialog: the one way in which the program, the kernel's controls and
// the plug-ins let the user choose a colour. Made over the main frame and a parent window, given
// the colour it starts on, run modally and read back. It shows one of four pickers:
//   0 the colour-system panel, 1 the samples panel (colour books),
//   2 and 3 Qt's colour dialog (in place of the platform's standard and extended dialogs);
// the setting "Панель выбора цвета" of "Цветовые настройки" chooses unless a kind is given.
// Panels 0 and 1 can hand over to each other.

#include <memory>

#include "core/ColorSpace.h"
#include "platform/Dib.h"

class CColorSamples;
class CColorSys;
class Ckor_ColorItem;
class Ckor_MainFrame;
class QWidget;

class Ckor_ColorDialog {
public:
    // A null parent puts the dialog over the main frame's window; the setting chooses the kind.
    Ckor_ColorDialog(Ckor_MainFrame* frame, QWidget* parent);
    virtual ~Ckor_ColorDialog();
    Ckor_ColorDialog(const Ckor_ColorDialog&) = delete;
    // Copies the kind, the remembered rectangle and the current colour's value; the target keeps
    // its own picker and colour objects.
    Ckor_ColorDialog& operator=(const Ckor_ColorDialog& other);

    // Builds the picker of the kind (below 0: the setting's; outside 0..3: 0), then runs it.
    int StartDialog(Ckor_MainFrame* frame, QWidget* parent, int kind);
    // Runs the picker under the main frame's module state: 1 confirmed, 2 cancelled. Panels 0 and
    // 1 switching to each other run the other one, whose answer is the answer.
    int DoModal();

    void SetColorItem(const Ckor_ColorItem* item);
    void GetColorItem(Ckor_ColorItem* item) const;
    // The colour the dialog holds between runs (the starting one until a run is confirmed).
    const Ckor_ColorItem* GetCurrentColor() const { return m_current.get(); }
    // 0x00BBGGRR.
    void SetRGBColor(ov::COLORREF color);
    ov::COLORREF GetRGBColor() const;
    ov::COLORREF GetHexColor() const { return GetRGBColor(); }
    fncMath::LAB GetLabColor() const;
    fncMath::HSB GetHsbColor() const;
    fncMath::HLS GetHlsColor() const;
    fncMath::CMYK GetCmykColor() const;
    // Kind 0 while its panel is open: redraws the field (1), the strip (2), the marker (4).
    void UpdateContent(int flags);
    void SetWindowRect(const ov::RECT& rect) { m_rect = rect; }
    void GetWindowRect(ov::RECT* rect) const
    {
        if (rect)
            *rect = m_rect;
    }
    int GetKind() const { return m_kind; }
    // Destroys the picker and its window.
    void Destroy();

    // The picker objects, for tests and the program's own checks; null unless of that kind.
    CColorSys* GetColorSys() const;
    CColorSamples* GetColorSamples() const;

private:
    struct Pickers;
    int Create(Ckor_MainFrame* frame, QWidget* parent, int kind);
    QWidget* ParentWindow() const;

    Ckor_MainFrame* m_frame;
    QWidget* m_parent;
    int m_kind = -1;
    std::unique_ptr<Pickers> m_picker;
    ov::RECT m_rect{};
    std::unique_ptr<Ckor_ColorItem> m_current;
};
