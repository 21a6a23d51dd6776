/*
 * Builds the scanner's dialogs and windows from Qt widgets, with texts from the string table. The
 * options panel is shared: a modal dialog wraps it for the device import and a separate window for
 * the source import, and both read the settings back from the fields the device made possible. The
 * modal functions return their answer directly, while the progress dialog and source window stay
 * up beside running code and reach their owner through atomics or callbacks. Widgets are created
 * with a parent or put in a layout, so they go with their window.
 */
#include "ScanDialogs.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "ScanStrings.h"

namespace scan {

namespace {

// fromStdString reads UTF-8, which is the encoding of the string table.
QString Tr(int id)
{
    return QString::fromStdString(Text(id));
}

// Buttons are added by role and not as standard buttons, so their captions come from the string
// table. The role decides which signal fires, and so whether exec() ends as accepted or rejected.
QDialogButtonBox* OkCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(Tr(IDS_SCAN_OK), QDialogButtonBox::AcceptRole);
    buttons->addButton(Tr(IDS_SCAN_CANCEL), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

// Rows are added in the vector's order and never sorted, so the row is the index. With no devices
// the current row is -1, and OK then answers the same as a cancel.
int SelectDevice(QWidget* parent, const std::vector<ScanDevice>& devices)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("SelectDeviceDlg"));
    dialog.setWindowTitle(Tr(IDS_SCAN_SELECT_TITLE));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(Tr(IDS_SCAN_SELECT_LABEL), &dialog));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("devices"));
    for (const ScanDevice& d : devices)
        list->addItem(QString::fromStdString(d.vendor + " " + d.model + " (" + d.name + ")"));
    // The first device is preselected, so OK works without a click in the list.
    if (!devices.empty())
        list->setCurrentRow(0);
    layout->addWidget(list);
    QDialogButtonBox* buttons = OkCancel(&dialog);
    layout->addWidget(buttons);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    const int row = list->currentRow();
    return row >= 0 && row < static_cast<int>(devices.size()) ? row : -1;
}

// Creates a field only for an option the device has. A member left null means "not shown", and
// Settings relies on that.
CDeviceOptionsPanel::CDeviceOptionsPanel(const DeviceOptions& options, bool withSource, QWidget* parent)
    : QWidget(parent)
{
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    if (options.hasMode) {
        m_mode = new QComboBox(this);
        m_mode->setObjectName(QStringLiteral("mode"));
        for (const std::string& m : options.modes)
            m_mode->addItem(QString::fromStdString(m));
        // The current mode may be missing from the device's own list. It is added because a combo
        // box that is not editable ignores setCurrentText for a text it does not hold.
        if (m_mode->findText(QString::fromStdString(options.mode)) < 0)
            m_mode->addItem(QString::fromStdString(options.mode));
        m_mode->setCurrentText(QString::fromStdString(options.mode));
        form->addRow(Tr(IDS_SCAN_MODE), m_mode);
    }
    if (options.hasResolution) {
        if (!options.resolutions.empty()) {
            m_resolutionList = new QComboBox(this);
            m_resolutionList->setObjectName(QStringLiteral("resolution"));
            // The number is stored as item data beside its text, so Settings reads it back without
            // parsing.
            for (int r : options.resolutions)
                m_resolutionList->addItem(QString::number(r), r);
            // findData gives -1 for a value outside the list, and the first entry is taken: with
            // 75, 150 and 300 offered and 200 current, 75 is selected.
            const int at = m_resolutionList->findData(options.resolution);
            m_resolutionList->setCurrentIndex(at >= 0 ? at : 0);
            form->addRow(Tr(IDS_SCAN_RESOLUTION), m_resolutionList);
        } else {
            m_resolution = new QSpinBox(this);
            m_resolution->setObjectName(QStringLiteral("resolution"));
            // The range has to come before the value, since a spin box clamps to the range it has,
            // by default 0 to 99, and 300 would become 99. A maximum below the minimum is raised
            // to it: 100 and 0 give the single value 100.
            m_resolution->setRange(options.minimum, std::max(options.minimum, options.maximum));
            m_resolution->setValue(options.resolution);
            form->addRow(Tr(IDS_SCAN_RESOLUTION), m_resolution);
        }
    }
    if (withSource && options.hasSource) {
        m_source = new QComboBox(this);
        m_source->setObjectName(QStringLiteral("source"));
        for (const std::string& s : options.sources)
            m_source->addItem(QString::fromStdString(s));
        m_source->setCurrentText(QString::fromStdString(options.source));
        form->addRow(Tr(IDS_SCAN_SOURCE), m_source);
    }
}

// An option without a field keeps the default that ScanSettings gives it. At most one of the two
// resolution widgets exists, so their order here does not matter.
ScanSettings CDeviceOptionsPanel::Settings() const
{
    ScanSettings s;
    if (m_mode)
        s.mode = m_mode->currentText().toStdString();
    if (m_resolutionList)
        s.resolution = m_resolutionList->currentData().toInt();
    else if (m_resolution)
        s.resolution = m_resolution->value();
    if (m_source)
        s.source = m_source->currentText().toStdString();
    return s;
}

bool AskScanSettings(QWidget* parent, const DeviceOptions& options, ScanSettings* settings)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("DeviceDlg"));
    dialog.setWindowTitle(Tr(IDS_SCAN_OPTIONS_TITLE));
    auto* layout = new QVBoxLayout(&dialog);
    // No source field here, as the device import asks for the feeder by itself.
    auto* panel = new CDeviceOptionsPanel(options, false, &dialog);
    layout->addWidget(panel);
    layout->addWidget(OkCancel(&dialog));
    // On cancel the caller's settings stay untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *settings = panel->Settings();
    return true;
}

// Never touches the scanner: a click raises the cancel counter and a timer polls the percent, so
// the widgets change only on the dialog's own thread. Either pointer may be null; otherwise the
// atomics have to outlive the dialog.
CProgressDlg::CProgressDlg(QWidget* parent, std::atomic<int>* cancel, const std::atomic<int>* percent)
    : QDialog(parent)
    , m_cancel(cancel)
    , m_percent(percent)
{
    setObjectName(QStringLiteral("ProgressDlg"));
    setWindowTitle(Tr(IDS_SCAN_PROGRESS_DIALOG));
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("1001"));
    m_text->setMinimumWidth(360);
    layout->addWidget(m_text);
    auto* row = new QHBoxLayout;
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("1000"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    row->addWidget(m_bar, 1);
    m_button = new QPushButton(Tr(IDS_SCAN_CANCEL), this);
    m_button->setObjectName(QStringLiteral("2"));
    row->addWidget(m_button);
    layout->addLayout(row);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_cancel)
            m_cancel->fetch_add(1);
        m_button->setText(Tr(IDS_SCAN_STOPPING));
        // Disabled after the first click, so one dialog raises the counter once. It stays visible
        // until its owner destroys it.
        m_button->setEnabled(false);
    });
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this] {
        const int percent = m_percent ? m_percent->load() : -1;
        // Compared with the last value shown, so the label is rewritten only on a change; while
        // the percent is negative it stays empty.
        if (percent >= 0 && percent != m_shown)
            SetProgress(percent);
    });
    // Every 20 ms, at most 50 looks a second. The timer is a child of the dialog and stops with
    // it.
    poll->start(20);
}

void CProgressDlg::SetProgress(int percent)
{
    // Noted here and not in the timer, so a value set directly is not drawn again when the poll
    // reads the same number.
    m_shown = percent;
    m_text->setText(QString::fromStdString(TextWithNumber(IDS_SCAN_READING, percent)));
    m_bar->setValue(percent);
}

CSourceWindow::CSourceWindow(QWidget* parent, const QString& title, const DeviceOptions& options)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("SourceWindow"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    m_panel = new CDeviceOptionsPanel(options, true, this);
    layout->addWidget(m_panel);
    auto* row = new QHBoxLayout;
    auto* scanButton = new QPushButton(Tr(IDS_SCAN_SCAN), this);
    scanButton->setObjectName(QStringLiteral("scan"));
    auto* closeButton = new QPushButton(Tr(IDS_SCAN_CLOSE), this);
    closeButton->setObjectName(QStringLiteral("close"));
    row->addStretch(1);
    row->addWidget(scanButton);
    row->addWidget(closeButton);
    layout->addLayout(row);
    connect(scanButton, &QPushButton::clicked, this, [this] {
        // Tested at the click, because the owner assigns the callbacks only after construction.
        if (onScan)
            onScan();
    });
    connect(closeButton, &QPushButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
}

void CSourceWindow::closeEvent(QCloseEvent* event)
{
    // The close box asks for the close; the owner hides and later destroys the window.
    event->ignore();
    // The callback must not destroy the window, whose event handler is still on the stack;
    // CloseSource only hides it.
    if (onClose)
        onClose();
}

}  // namespace scan
