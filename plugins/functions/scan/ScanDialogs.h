#pragma once
// The windows of the acquisition, all on the user-interface thread and built in code: the
// device list, the options of an opened device, the progress dialog (102) of a device import,
// and the source window of the source import.

#include <QDialog>
#include <QWidget>

#include <atomic>
#include <functional>
#include <vector>

#include "ScannerThread.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace scan {

// The device list, "vendor model (name)" per device; the chosen index, -1 when cancelled.
int SelectDevice(QWidget* parent, const std::vector<ScanDevice>& devices);

// The options of the opened device: "mode" with the device's values and "resolution"
// (and "source" when `withSource`), starting from the device's own values.
class CDeviceOptionsPanel : public QWidget {
public:
    CDeviceOptionsPanel(const DeviceOptions& options, bool withSource, QWidget* parent);
    // The settings chosen (the source only when the panel shows it).
    ScanSettings Settings() const;

private:
    QComboBox* m_mode = nullptr;
    QComboBox* m_resolutionList = nullptr;
    QSpinBox* m_resolution = nullptr;
    QComboBox* m_source = nullptr;
};

// The modal options dialog; false when cancelled.
bool AskScanSettings(QWidget* parent, const DeviceOptions& options, ScanSettings* settings);

// Dialog 102 "Приём данных с устройства": a text (1001), a progress bar (1000) and "Отмена"
// (2), which raises the cancel counter, reads "Завершение..." and is disabled. The scanner
// thread reports the percent into `percent` (-1 before the first report), which the dialog
// shows as it changes.
class CProgressDlg : public QDialog {
public:
    CProgressDlg(QWidget* parent, std::atomic<int>* cancel, const std::atomic<int>* percent);
    // String 1002 with the percent, and the bar.
    void SetProgress(int percent);

private:
    std::atomic<int>* m_cancel;
    const std::atomic<int>* m_percent;
    int m_shown = -1;
    QLabel* m_text;
    QProgressBar* m_bar;
    QPushButton* m_button;
};

// The source's own window: its options, "Сканировать" and "Закрыть"; the close box acts as
// "Закрыть".
class CSourceWindow : public QWidget {
public:
    CSourceWindow(QWidget* parent, const QString& title, const DeviceOptions& options);
    ScanSettings Settings() const { return m_panel->Settings(); }
    std::function<void()> onScan;
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CDeviceOptionsPanel* m_panel;
};

}  // namespace scan
