#pragma once
// The application's modal colour dialog, through which the kernel's controls and the plug-ins
// let the user choose a colour: made over the main frame and a parent window, given the colour
// it starts on, run modally and read back.
//
// For now it shows Qt's colour dialog; the pickers of the application's own take its place
// behind the same members.

#include "platform/Dib.h"

class Ckor_MainFrame;
class QWidget;

class Ckor_ColorDialog {
public:
    // A null parent puts the dialog over the main frame's window.
    Ckor_ColorDialog(Ckor_MainFrame* frame, QWidget* parent);
    virtual ~Ckor_ColorDialog();
    Ckor_ColorDialog(const Ckor_ColorDialog&) = delete;
    Ckor_ColorDialog& operator=(const Ckor_ColorDialog&) = delete;

    // The colour the dialog starts on (0x00BBGGRR).
    void SetRGBColor(ov::COLORREF color);
    // Runs the dialog under the main frame's module state: 1 when the user confirms, 2 when
    // the dialog is cancelled.
    int DoModal();
    // The chosen colour (the starting one until a run is confirmed).
    ov::COLORREF GetRGBColor() const { return m_color; }
    ov::COLORREF GetHexColor() const { return GetRGBColor(); }

private:
    Ckor_MainFrame* m_frame;
    QWidget* m_parent;
    ov::COLORREF m_color = 0;
};
