#pragma once

#include <QDialog>

class QProgressBar;
class QPushButton;
class CMainFrame;

// The small modeless window that a long operation shows once the dialog delay has passed: a
// fixed text, the mean percentage of the running progress levels, and a Cancel button. The
// main frame makes it when the delay has passed and destroys it when the last level ends.
//
// Cancel stops nothing itself: it hands an Esc key press to the main frame, where the running
// operation's next CheckCanceledSignal finds it.
class CProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit CProgressDialog(CMainFrame* frame);

    void SetPos(int percent);
    void ShowCancel(int show);

    QProgressBar* Progress() const { return m_progress; }
    QPushButton* CancelButton() const { return m_cancel; }

public slots:
    // The Cancel button, and Esc while the dialog has the focus.
    void reject() override;

private:
    CMainFrame* m_frame;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
};
