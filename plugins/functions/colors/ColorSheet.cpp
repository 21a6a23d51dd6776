/*
 * Builds the tool window that holds the colour page and the swatch page in a tab control, and
 * passes tab changes, menu clicks and colour messages on to the page they concern. The constructor
 * only creates the widgets; Start then hands both pages the sheet's own context copy. The active
 * tab decides the sizing rule, so page changes and SetSheetSize both end in ApplySizeRule.
 */
#include "ColorSheet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPointer>
#include <QStyleOptionTabWidgetFrame>
#include <QTabWidget>
#include <QToolButton>

#include <cstring>

#include "ColorPage.h"
#include "ColorsCommand.h"
#include "ColorsStrings.h"
#include "SamplesPage.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "controls/ResourcePictures.h"
#include "platform/StringTable.h"

namespace colors {

namespace {

// The tab control, with the rectangle its pages take, known before it is first laid out.
class SheetTabs : public QTabWidget {
public:
    using QTabWidget::QTabWidget;
    // The style computes the contents rectangle from the current options, so the page widgets need
    // not have been laid out. The result is relative to the tab control; callers add the control's
    // position.
    QRect PageRect() const
    {
        QStyleOptionTabWidgetFrame option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
    }
};

}  // namespace

}  // namespace colors

CColorSamplesSheet::CColorSamplesSheet(CKOR* context, COLOR_SHEET_STATE* state, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_context(context ? *context : CKOR())
    , m_state(state)
{
    ov::ResourceModuleScope scope(&colors::Strings());
    setObjectName(QStringLiteral("ColorSamplesSheet"));
    setWindowTitle(QString::fromStdString(colors::Text(IDS_COLOR_CAPTION)));
    setModal(false);
    resize(269, 200);
    m_tabs = new colors::SheetTabs(this);
    m_tabs->setGeometry(rect());
    m_colorPage = new CColorPage(this);
    m_samplesPage = new CSamplesPage(this);
    m_tabs->addTab(m_colorPage, QString::fromStdString(colors::Text(IDS_COLOR_CAPTION)));
    m_tabs->addTab(m_samplesPage, QString::fromStdString(colors::Text(IDS_COLOR_PAGE_SAMPLES)));
    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("54023"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setFocusPolicy(Qt::NoFocus);
    QIcon icon;
    icon.addPixmap(ov::LoadResourcePicture(&colors::Strings(), 4011), QIcon::Normal);
    icon.addPixmap(ov::LoadResourcePicture(&colors::Strings(), 4012), QIcon::Active);
    icon.addPixmap(ov::LoadResourcePicture(&colors::Strings(), 4010), QIcon::Disabled);
    m_menuButton->setIcon(icon);
    m_menuButton->setIconSize(QSize(16, 14));
    // At a width of 269 the button starts at 248 and ends at 268, one pixel short of the edge.
    // SetSheetSize and resizeEvent repeat these numbers, so change them together.
    m_menuButton->setGeometry(width() - 21, 1, 20, 18);
    m_menuButton->raise();
    QObject::connect(m_menuButton, &QToolButton::clicked, this, [this] { OnMenuButton(); });
    // Connected only after both addTab calls: adding the first tab makes it current and would
    // otherwise run OnPageChanged before the pages are started.
    QObject::connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { OnPageChanged(index); });
}

CColorSamplesSheet::~CColorSamplesSheet()
{
    // Deleting a page removes its tab and can make another one current. The flag and the
    // disconnect keep that away from OnPageChanged, which would call into pages being destroyed.
    // The explicit deletes run while the sheet's members still exist.
    m_closing = true;
    QObject::disconnect(m_tabs, nullptr, this, nullptr);
    // The swatch page writes its settings and gives its ids back; then the colour page.
    delete m_samplesPage;
    m_samplesPage = nullptr;
    delete m_colorPage;
    m_colorPage = nullptr;
}

QPoint CColorSamplesSheet::PageOrigin() const
{
    return m_tabs->geometry().topLeft() + static_cast<colors::SheetTabs*>(m_tabs)->PageRect().topLeft();
}

QRect CColorSamplesSheet::PageRect() const
{
    return static_cast<colors::SheetTabs*>(m_tabs)->PageRect().translated(m_tabs->geometry().topLeft());
}

QPoint CColorSamplesSheet::MenuPoint() const
{
    return m_menuButton->mapToGlobal(QPoint(m_menuButton->width(), m_menuButton->height()));
}

void CColorSamplesSheet::Start()
{
    m_colorPage->Start(&m_context, m_state, this);
    m_samplesPage->Start(&m_context, this);
    ApplySizeRule();
}

void CColorSamplesSheet::FitToColorPage()
{
    if (m_colorPage)
        m_colorPage->FitSheet();
}

void CColorSamplesSheet::StoreRect()
{
    if (!m_state || isMinimized())
        return;
    // The window's rectangle, frame included, as the sheet is placed by it.
    const QRect g = frameGeometry();
    // Right and bottom are exclusive: left 100 and width 269 store 369, so right minus left gives
    // the width again. QRect::right() would give 368.
    m_state->left = g.left();
    m_state->top = g.top();
    m_state->right = g.left() + g.width();
    m_state->bottom = g.top() + g.height();
}

void CColorSamplesSheet::OnColorChanged(intptr_t word, void* sender)
{
    if (!m_colorPage || sender == static_cast<void*>(m_colorPage))
        return;
    if (word == 10) {
        m_colorPage->RefreshFromManager();
    } else if (word == 15) {
        // Word 15 redraws just the visible page, whereas word 10 updates the colour page even
        // behind the swatch tab, because its edited colour must follow the manager.
        if (m_tabs->currentWidget() == m_colorPage)
            m_colorPage->RefreshCurrent();
        else if (m_samplesPage)
            m_samplesPage->RedrawGrid();
    }
}

void CColorSamplesSheet::SetSheetSize(QSize size)
{
    // The fixed size set by ApplySizeRule would clamp the resize, so both limits are lifted first.
    // The rule runs again at the end and pins the new size if the colour page is active.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(size);
    // A hidden window hears of its new size only when shown; its tab control takes it now.
    m_tabs->setGeometry(0, 0, width(), height());
    m_menuButton->setGeometry(width() - 21, 1, 20, 18);
    ApplySizeRule();
}

void CColorSamplesSheet::ApplySizeRule()
{
    if (m_tabs->currentWidget() == m_colorPage) {
        setFixedSize(size());
    } else {
        setMinimumSize(254, 174);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void CColorSamplesSheet::OnPageChanged(int index)
{
    if (m_closing)
        return;
    // Index 1 is the swatch page and 0 the colour page, after the order of the addTab calls. The
    // swatch page is told only when it is really being left.
    if (m_lastPage == 1 && index != 1 && m_samplesPage)
        m_samplesPage->Deactivated();
    m_lastPage = index;
    if (index == 0) {
        m_colorPage->FitSheet();
    } else if (index == 1) {
        m_samplesPage->Activated();
    }
    ApplySizeRule();
}

void CColorSamplesSheet::OnMenuButton()
{
    if (m_tabs->currentWidget() == m_colorPage)
        m_colorPage->ShowMenu(MenuPoint());
    else if (m_samplesPage)
        m_samplesPage->ShowMenu(MenuPoint());
}

void CColorSamplesSheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (!m_tabs)
        return;
    m_tabs->setGeometry(rect());
    m_menuButton->setGeometry(width() - 21, 1, 20, 18);
    m_menuButton->raise();
}

void CColorSamplesSheet::closeEvent(QCloseEvent* event)
{
    // The command closes the sheet, so that the registry's toggle follows; the sheet must not
    // be deleted inside its own event, so the run is queued.
    event->ignore();
    CKOR context = m_context;
    // The lambda holds its own context copy and is posted to qApp, not to the sheet, because the
    // command it runs deletes the sheet. ColorSamplesExecute closes on FNMSG_TOOL_DEACTIVATE when
    // state->sheet is set.
    QMetaObject::invokeMethod(
        qApp,
        [context]() mutable {
            Ckor_MainApp* app = context.GetApp();
            Ckor_fncFunctions* functions = app ? app->GetFncFunctions() : nullptr;
            if (!functions)
                return;
            OV_PARAM param;
            std::memset(&param, 0, sizeof(param));
            functions->SetParamDefault(&param, FNMSG_TOOL_DEACTIVATE);
            functions->DoFunction(functions->GetFuncIndexByName(colors::kCommandKey), &param, 0);
        },
        Qt::QueuedConnection);
}

void CColorSamplesSheet::keyPressEvent(QKeyEvent* event)
{
    // A modeless sheet: Esc and Enter do not end it as they would a dialog.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
