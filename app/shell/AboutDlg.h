#pragma once
// The About box: the program's picture (bitmap 228) with the computer and user names, a
// borderless modal window centred over the main window. A click, Escape or switching to another
// window closes it. The About command makes one on its stack and runs it with exec().

#include <QDialog>
#include <QImage>

class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    // The owner is the main window when none is given.
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // Loads the picture and sizes the window to it plus a sizing frame on every side and half a
    // caption at the top and the bottom, centred over the owner. 0 when the picture cannot be
    // loaded: the window then keeps its template's size.
    int OnInitDialog();

    const QImage& Picture() const { return m_picture; }

    void setVisible(bool visible) override;
    void done(int result) override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The window the box is centred over: the parent, else the program's main window.
    QWidget* OwnerWindow() const;
    void CentreOver(int width, int height);
    QSize TemplateSize() const;

    QImage m_picture;
    bool m_premultiplied = false;
    bool m_initialised = false;
    bool m_ending = false;
    QPushButton* m_ok = nullptr;
};
