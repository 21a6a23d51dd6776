#include "shell/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

#include "context/Document.h"
#include "context/MainApp.h"
#include "context/MainThreadCall.h"
#include "context/View.h"
#include "core/Attributes.h"
#include "services/AppVariables.h"
#include "registry/FunctionsList.h"
#include "shell/ChildFrame.h"
#include "view/OrvView.h"
#include "shell/DocTemplate.h"
#include "shell/HotKeys.h"
#include "shell/MainMenu.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "shell/ProgressDialog.h"
#include "shell/ToolBars.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleSettings.h"

namespace {

// A window message posted to the frame (number and first word).
class CFrameMessageEvent : public QEvent {
public:
    CFrameMessageEvent(uint32_t message, uintptr_t wParam)
        : QEvent(EventType())
        , m_message(message)
        , m_wParam(wParam)
    {
    }
    static QEvent::Type EventType()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    uint32_t Message() const { return m_message; }
    uintptr_t WParam() const { return m_wParam; }

private:
    uint32_t m_message;
    uintptr_t m_wParam;
};

QEvent::Type ProgressSyncEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

CMainFrame::CMainFrame(Ckor_MainApp* app, QWidget* parent)
    : QMainWindow(parent)
    , m_mdi(new QMdiArea(this))
    , m_app(app)
    , m_orvApp(dynamic_cast<COrvApp*>(app))
    , m_menu(std::make_unique<CMainMenu>(this))
    , m_clipboard(std::make_unique<CClipboard>())
    , m_toolBars(std::make_unique<CToolBars>())
    , m_accelerators(std::make_unique<ov::FrameAccelerators>(this, [this](unsigned int id) { OnCommand(id); }))
{
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(QString::fromStdString(ov::ProgramString(128)));
    setCentralWidget(m_mdi);
    // An activated document window tells the commands as its view's focus does: the panes follow
    // the active document at once, also when the view never gets the keyboard focus (a window
    // opened from the command line or while another program is in front).
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        auto* view = dynamic_cast<Ckor_View*>(window ? window->widget() : nullptr);
        if (view && m_app)
            m_app->SendMessageToFunctions(7, 0, 0, view);
    });
    menuBar();  // LoadFrame fills it from menu 128 and the commands' menu paths

    QStatusBar* bar = statusBar();
    for (int i = 0; i < 5; ++i) {
        m_panes[i] = new QLabel(bar);
        m_panes[i]->setObjectName(QStringLiteral("pane%1").arg(i));
        bar->addWidget(m_panes[i]);
    }
    // The caps-lock, num-lock and scroll-lock indicators close the bar.
    for (int i = 0; i < 3; ++i) {
        m_indicators[i] = new QLabel(bar);
        m_indicators[i]->setMinimumWidth(QFontMetrics(m_indicators[i]->font()).horizontalAdvance(QStringLiteral("SCRL")) + 6);
        m_indicators[i]->setObjectName(QStringLiteral("indicator%1").arg(i));
        bar->addPermanentWidget(m_indicators[i]);
    }
    // Pane 4's progress bar covers the pane while a progress runs in the bar.
    m_paneProgress = new QProgressBar(m_panes[4]);
    m_paneProgress->setRange(0, 100);
    m_paneProgress->setTextVisible(true);
    m_paneProgress->hide();

    m_progressTimer = new QTimer(this);
    m_progressTimer->setSingleShot(true);
    connect(m_progressTimer, &QTimer::timeout, this, [this] { OnProgressTimer(); });

    // The command update pass, once after a burst of input events or requests.
    m_updateTimer = new QTimer(this);
    m_updateTimer->setSingleShot(true);
    connect(m_updateTimer, &QTimer::timeout, this, [this] { UpdateCmdUI(); });
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);

    ReadProgressSettings();
    resize(1024, 768);
}

CMainFrame::~CMainFrame()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    DestroyProgressDialog();
    m_hotKeys.reset();
    m_accelerators.reset();
    m_toolBars.reset();
}

// --- Message bar ---

QWidget* CMainFrame::GetMessageBar()
{
    return statusBar();
}

QLabel* CMainFrame::MessagePane(int pane) const
{
    return pane >= 0 && pane < 5 ? m_panes[pane] : nullptr;
}

bool CMainFrame::HasMessageBar() const
{
    return m_panes[0] != nullptr;
}

std::string CMainFrame::PaneText(int pane)
{
    QLabel* label = MessagePane(pane);
    return label ? label->text().toStdString() : std::string();
}

void CMainFrame::SetPaneText(int pane, const std::string& text)
{
    if (QLabel* label = MessagePane(pane)) {
        label->setText(QString::fromStdString(text));
        label->repaint();
    }
}

void CMainFrame::SetPaneTextDeferred(int pane, const std::string& text)
{
    // setText schedules the label's paint.
    if (QLabel* label = MessagePane(pane))
        label->setText(QString::fromStdString(text));
}

void CMainFrame::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    LayoutMessageBar(0);
}

int CMainFrame::LayoutMessageBar(int setIndicators)
{
    if (!HasMessageBar())
        return 0;
    if (setIndicators) {
        for (QLabel* indicator : m_indicators)
            indicator->setVisible(true);
        UpdateLockIndicators();
    }
    LayoutPanes();
    return 1;
}

void CMainFrame::LayoutPanes()
{
    // Panes 0 to 4 take 15, 13, 12, 15 and 30 per cent of the bar.
    static const int kPercent[5] = {15, 13, 12, 15, 30};
    const int width = statusBar()->width();
    for (int i = 0; i < 5; ++i)
        m_panes[i]->setFixedWidth(width * kPercent[i] / 100);
    m_paneProgress->setGeometry(m_panes[4]->rect());
}

// --- Progress ---

void CMainFrame::PostFrameMessage(QObject* frame, uint32_t message, uintptr_t wParam)
{
    if (frame) {
        auto* e = new CFrameMessageEvent(message, wParam);
        ov::MarkPostSent();
        QCoreApplication::postEvent(frame, e);
    }
}

bool CMainFrame::event(QEvent* e)
{
    // Events that workers posted are read from here on.
    ov::MarkPostReceived();
    if (e->type() == ProgressSyncEventType()) {
        m_syncPosted.store(false);
        SyncProgress();
        return true;
    }
    if (e->type() == CFrameMessageEvent::EventType()) {
        auto* m = static_cast<CFrameMessageEvent*>(e);
        switch (m->Message()) {
        case kMsgStartProgress: StartProgress(1); break;
        case kMsgIncreaseProgress: IncreaseProgress(static_cast<double>(static_cast<uint32_t>(m->WParam()))); break;
        case kMsgEndProgress: EndProgress(1); break;
        default: break;
        }
        return true;
    }
    return QMainWindow::event(e);
}

void CMainFrame::ShowProgress()
{
    if (ov::IsUserInterfaceThread()) {
        SyncProgress();
        return;
    }
    // From a worker only the state changed; one queued call brings the widgets in line with
    // whatever the state is when it runs, so a burst of reports posts once.
    if (m_syncPosted.exchange(true))
        return;
    // The event is made before the hand-over is marked, so that the checker sees it made
    // before this thread reads it.
    auto* e = new QEvent(ProgressSyncEventType());
    ov::MarkPostSent();
    QCoreApplication::postEvent(this, e);
}

void CMainFrame::SyncProgress()
{
    const ProgressDisplay d = GetProgressDisplay();
    if (d.generation != m_shownGeneration) {
        // Another progress started since the widgets last looked: what the earlier one showed
        // goes, a dialog hidden by Cancel included.
        DestroyProgressDialog();
        m_progressTimer->stop();
        m_shownGeneration = d.generation;
        if (d.running && d.type == 1) {
            const int64_t left = d.delayMs - (ov::TickCountMs() - d.startTick);
            m_progressTimer->start(static_cast<int>(std::clamp<int64_t>(left, 0, d.delayMs)));
        }
    }
    if (!d.running) {
        if (!m_paneProgress->isHidden() || m_paneProgress->value() != 0) {
            m_paneProgress->hide();
            m_paneProgress->setValue(0);
        }
        m_progressTimer->stop();
        DestroyProgressDialog();
        return;
    }
    if (d.type == 0) {
        if (m_paneProgress->isHidden()) {
            m_paneProgress->setGeometry(m_panes[4]->rect());
            m_paneProgress->show();
        }
        if (m_paneProgress->value() != d.percent) {
            m_paneProgress->setValue(d.percent);
            m_paneProgress->repaint();
        }
        return;
    }
    if (!m_paneProgress->isHidden())
        m_paneProgress->hide();
    if (m_dialog) {
        m_dialog->SetPos(d.percent);
        m_dialog->ShowCancel(d.cancelAllowed);
    }
}

void CMainFrame::OnProgressTimer()
{
    const ProgressDisplay d = GetProgressDisplay();
    if (m_dialog || !d.running || d.type != 1 || d.generation != m_shownGeneration)
        return;
    m_dialog = new CProgressDialog(this);
    m_dialog->ShowCancel(d.cancelAllowed);
    m_dialog->SetPos(d.percent);
    m_dialog->show();
}

void CMainFrame::DestroyProgressDialog()
{
    if (!m_dialog)
        return;
    CProgressDialog* dialog = m_dialog;
    m_dialog = nullptr;
    dialog->hide();
    // Its own handler may be on the stack (EndProgress from within the dialog's events).
    dialog->deleteLater();
}

// --- Views and settings ---

QWidget* CMainFrame::ActiveChildWindow()
{
    // The current child frame, whether or not the program has the focus just now.
    QMdiSubWindow* child = m_mdi->currentSubWindow();
    if (!child)
        return nullptr;
    // A map view draws in its viewport, and that is the window the views answer for.
    if (auto* frame = dynamic_cast<CChildFrame*>(child))
        if (COrvView* view = frame->GetView())
            return view->GetHWND();
    return child->widget();
}

void CMainFrame::ActivateChildWindow(QWidget* window)
{
    for (QMdiSubWindow* child : m_mdi->subWindowList())
        if (child->widget() == window || child->isAncestorOf(window)) {
            m_mdi->setActiveSubWindow(child);
            return;
        }
}

void CMainFrame::SetViewsBackground(uint32_t colour, int redraw)
{
    if (!m_app)
        return;
    for (Ckor_Document* document = m_app->GetFirstDocument(); document; document = m_app->GetNextDocument(document)) {
        const int n = document->GetNumViews(4);
        for (int i = 0; i < n; ++i) {
            Ckor_View* view = document->GetView(4, i);
            if (!view)
                continue;
            view->SetBackgroundColor(&colour);
            if (redraw)
                view->InvalidateView(nullptr, 1, -1);
        }
    }
}

int CMainFrame::OnSettingChanged(const std::string& section, const std::string& item)
{
    Ckor_MainFrame::OnSettingChanged(section, item);
    Ckor_Attributes* settings = m_app ? m_app->GetAttributes() : nullptr;
    Ckor_AppVariables* variables = m_app ? m_app->GetAppVariables() : nullptr;
    if (section == "Общие") {
        Ckor_AttributeValue* value = settings ? settings->Item(section.c_str(), item.c_str()) : nullptr;
        if (!value || !variables)
            return 1;
        const auto invalidateActive = [this] {
            if (Ckor_Document* document = GetActiveDocument())
                document->InvalidateViews(0, -1);
        };
        if (item == "Привязка курсора") {
            variables->SetSnapMode(value->GetInt());
        } else if (item == "Рамка документа") {
            variables->SetDocFrame(value->GetInt());
            invalidateActive();
        } else if (item == "Цвет рамки документа") {
            variables->SetDocFrameColor(static_cast<uint32_t>(value->GetInt()));
            invalidateActive();
        } else if (item == "Цвет фона") {
            variables->SetBkViewColor(static_cast<uint32_t>(value->GetInt()));
            SetViewsBackground(static_cast<uint32_t>(value->GetInt()), 1);
        }
        return 1;
    }
    if (section == "Изображение")
        return 1;
    ov::ResourceModule* resources = GetInstance();
    if (!resources)
        return 1;
    const std::string prefix = resources->Load(157) + "\\" + resources->Load(27);
    if (section.size() > prefix.size() && section.compare(0, prefix.size(), prefix) == 0)
        OnStyleSettingChanged(section.substr(prefix.size() + 1));
    return 1;
}

void CMainFrame::OnStyleSettingChanged(const std::string& rest)
{
    COV_ManagerVectorStyle* manager = m_app ? m_app->GetStyleManager() : nullptr;
    if (CStyleSettings* settings = manager ? manager->GetStyleSettings() : nullptr)
        settings->OnAttributeChanged(rest.c_str());
}
