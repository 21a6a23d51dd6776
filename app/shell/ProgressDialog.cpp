/*
 * Shows a percentage bar with a Cancel button and turns a cancel into an Esc key event for the
 * main frame. The caller drives it through SetPos and ShowCancel; the button and the dialog's own
 * Esc both end in reject.
 */
#include "shell/ProgressDialog.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/MainWindow.h"

CProgressDialog::CProgressDialog(CMainFrame* frame)
    : QDialog(frame, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_frame(frame)
    , m_progress(new QProgressBar(this))
    , m_cancel(new QPushButton(QStringLiteral("Отмена"), this))
{
    // The template's 281 x 55 dialog units in the 8-point dialog font.
    setWindowTitle(QStringLiteral("Выполнение процесса"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Процесс выполняется. Подождите..."), this));
    m_progress->setObjectName(QStringLiteral("1057"));
    m_progress->setRange(0, 100);
    layout->addWidget(m_progress);
    m_cancel->setObjectName(QStringLiteral("2"));
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    connect(m_cancel, &QPushButton::clicked, this, &CProgressDialog::reject);
    setFixedSize(492, 110);
}

void CProgressDialog::SetPos(int percent)
{
    // QProgressBar ignores a value outside its range, so 120 leaves the bar where it was.
    m_progress->setValue(percent);
}

void CProgressDialog::ShowCancel(int show)
{
    m_cancel->setVisible(show != 0);
}

void CProgressDialog::reject()
{
    // Without a frame there is no operation to tell, so the dialog just closes.
    if (!m_frame) {
        QDialog::reject();
        return;
    }
    // While cancelling is off the dialog stays as it is.
    if (!m_frame->IsCancelAllowed())
        return;
    ov::ResourceModuleScope scope(m_frame->GetModuleState());
    // Posted, not sent: the frame gets the key when events are next processed, and Qt's queue owns
    // and deletes the event.
    QCoreApplication::postEvent(m_frame, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QDialog::reject();
}
