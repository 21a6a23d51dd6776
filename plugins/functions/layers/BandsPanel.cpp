/*
 * Keeps a dock pane with a band list in step with the active raster layer of the active document.
 * Messages reach OnFunctionMessage, which ignores them unless the command's data is marked as
 * listening, then goes through SetDocument or Refresh; both look the layer up under a document
 * lock and refill the list. The document and layer pointers live in the list, not in the pane. The
 * constructor registers the band commands, and UnregisterCommands has to run while the function
 * registry still exists.
 */
#include "BandsPanel.h"

#include <QMainWindow>

#include <cstring>

#include "DockPanelCommand.h"
#include "LayersCommon.h"
#include "LayersCommands.h"
#include "LayersPanel.h"
#include "LayersStrings.h"
#include "context/Document.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "platform/StringTable.h"

using namespace layersfx;

namespace {

// The same window style as the layers panel: a child that clips, on the right.
constexpr uint32_t kBandsPaneStyle = 0x46004141;

struct BandCommandRow {
    const char* key;
    OV_ExecuteProc execute;
    OV_EnableProc enable;
};

// The order matters: row i gets its id stored in commandIds[i]. The array takes its size from
// kCommandCount, so a missing row would still compile but hand a null key to strncpy.
const BandCommandRow kBandCommands[CBandsListBox::kCommandCount] = {
    {"NewBand", NewBandExecute, nullptr},
    {"DuplicateBand", DuplicateBandExecute, nullptr},
    {"PasteBands", PasteBandsExecute, nullptr},
    {"DeleteBand", DeleteBandExecute, nullptr},
    {"SplitCurrentBand", SplitCurrentBandExecute, nullptr},
    {"SplitEditBands", SplitEditBandsExecute, nullptr},
    {"SplitComplexBandsRe", SplitComplexBandsReExecute, SplitComplexBandsEnable},
    {"SplitComplexBandsIm", SplitComplexBandsImExecute, SplitComplexBandsEnable},
    {"SplitComplexBandsAll", SplitComplexBandsAllExecute, SplitComplexBandsEnable},
    {"ChangeModel", ChangeModelExecute, nullptr},
};

}  // namespace

namespace layersfx {

// The address of the command function serves as a lock owner value that no other function shares.
// Locking and unlocking must both pass it.
void* BandsLockOwner()
{
    return reinterpret_cast<void*>(&BandsPanelExecute);
}

BANDS_PANEL_DATA* GetBandsPanelData(CKOR* context, OV_PARAM* param)
{
    return static_cast<BANDS_PANEL_DATA*>(PanelDataBuffer(context, param, BandsPanelExecute));
}

// Gives the list only when it has both a document and a layer, so one null check covers a missing
// pane, no document and no raster layer.
CBandsListBox* BandListOf(CKOR* context)
{
    BANDS_PANEL_DATA* data = GetBandsPanelData(context, nullptr);
    if (!data || !data->panel)
        return nullptr;
    CBandsListBox* list = data->panel->GetList();
    return list && list->document && list->layer ? list : nullptr;
}

}  // namespace layersfx

CBandsPanel::CBandsPanel(CKOR* context, BANDS_PANEL_DATA* data)
    : m_kor(context)
    , m_data(data)
{
    Ckor_MainApp* app = AppOf(context);
    if (app) {
        m_paneId = app->GetID("CBandsPanel", 0);
        m_listId = app->GetID(nullptr, 0);
    }
    Ckor_MainFrame* frame = FrameOf(context);
    ov::ResourceModuleScope frameState(frame ? frame->GetModuleState() : ov::CurrentResourceModule());
    hide();
    std::string caption;
    {
        // The inner scope switches to this module's strings for the caption alone; the frame's
        // module state applies again for Create.
        ov::ResourceModuleScope own(&Strings());
        caption = Text(IDS_BAND_CAPTION);
    }
    Create(caption.c_str(), dynamic_cast<QMainWindow*>(frame), QSize(260, 200), true, m_paneId, kBandsPaneStyle);
    setObjectName(QStringLiteral("CBandsPanel"));
    hide();
    setAllowedAreas(Qt::AllDockWidgetAreas);
    // Qt emits triggered for a user's choice but not for setChecked, so showing or hiding the pane
    // from code does not switch the command a second time.
    QObject::connect(toggleViewAction(), &QAction::triggered, this, [this](bool checked) { OnShowPane(checked); });

    // The window's creation: the list gets the context, the band commands are registered, then
    // the list window is made.
    m_list = new CBandsListBox();
    // RegisterCommands returns early without a list and stores the ids in it, so the list must
    // exist before that call.
    m_list->kor = context;
    RegisterCommands();
    m_list->setObjectName(QString::number(m_listId));
    m_list->setParent(this);
    setWidget(m_list);
    AdjustLayout();
}

// The program may destroy the pane with its main window after the kernel context is gone: the
// destructor touches only what the pane owns. The commands and the list's id go back in
// UnregisterCommands, which the exit message runs while the registry still exists.
CBandsPanel::~CBandsPanel() = default;

void CBandsPanel::RegisterCommands()
{
    Ckor_fncFunctions* functions = FunctionsOf(m_kor);
    if (!functions || !m_list)
        return;
    ov::ResourceModuleScope own(&Strings());
    for (int i = 0; i < CBandsListBox::kCommandCount; ++i) {
        OV_FUNCTION_IDENTIFY record;
        std::memset(&record, 0, sizeof(record));
        // Copying at most size minus one into the zeroed record keeps the name terminated even
        // when the key is too long.
        std::strncpy(record.name, kBandCommands[i].key, sizeof(record.name) - 1);
        record.behaviour = OV_BEHAVIOUR_COMMAND;
        record.execute = kBandCommands[i].execute;
        record.enable = kBandCommands[i].enable;
        m_list->commandIds[i] = functions->RegisterFunction(LoadedModule(), &record, 0);
    }
}

void CBandsPanel::UnregisterCommands()
{
    Ckor_fncFunctions* functions = FunctionsOf(m_kor);
    if (!m_list)
        return;
    // Goes in reverse order of registration and zeroes each id, even when there is no registry, so
    // a second call finds nothing to give back.
    for (int i = CBandsListBox::kCommandCount - 1; i >= 0; --i) {
        if (functions && m_list->commandIds[i])
            functions->UnregisterFunction(m_list->commandIds[i]);
        m_list->commandIds[i] = 0;
    }
    if (Ckor_MainApp* app = AppOf(m_kor); app && m_listId)
        app->ReleaseID(m_listId, nullptr);
    m_listId = 0;
}

void CBandsPanel::AdjustLayout()
{
    // The list is the pane's widget and fills its client area.
    if (m_list)
        m_list->viewport()->update();
}

// The result tells whether the lock was granted, not whether a layer was found: true with a null
// layer means the document was read but gave none.
bool CBandsPanel::FindLayer(Ckor_Document* document, Ckor_Layer** layer)
{
    *layer = nullptr;
    if (!document->LockDocument(2, BandsLockOwner(), -1, 0))
        return false;
    if (Ckor_Layers* layers = LayersOf(document))
        *layer = layers->GetLayer(layers->GetLayerActive("RASTER"));
    document->UnlockDocument(2, BandsLockOwner(), -1);
    return true;
}

void CBandsPanel::EnableList()
{
    Ckor_Document* document = m_list->document;
    m_list->setEnabled(document && document->IsLockDocument(4) == 0);
    m_list->viewport()->setCursor(m_list->isEnabled() ? Qt::ArrowCursor : Qt::ForbiddenCursor);
}

void CBandsPanel::SetDocument(Ckor_Document* document)
{
    // The same document returns at once, so a change of layer inside it has to come through
    // Refresh.
    if (document == m_list->document)
        return;
    Ckor_Layer* layer = nullptr;
    if (document)
        FindLayer(document, &layer);
    m_list->document = document;
    m_list->layer = layer;
    m_list->Refill();
    UpdateCaption();
}

void CBandsPanel::Refresh()
{
    Ckor_Layer* layer = nullptr;
    // A refused lock leaves the layer null and sets m_refreshPending to 1; the next unlock message
    // then calls Refresh again, and a granted lock sets it back to 0.
    if (Ckor_Document* document = m_list->document)
        m_refreshPending = FindLayer(document, &layer) ? 0 : 1;
    m_list->layer = layer;
    m_list->Refill();
    UpdateCaption();
    EnableList();
}

void CBandsPanel::UpdateCaption()
{
    ov::ResourceModuleScope own(&Strings());
    setWindowTitle(QString::fromStdString(Text(IDS_BAND_CAPTION)));
}

bool CBandsPanel::ActivateCommand()
{
    return SwitchPanelCommand(m_kor, BandsPanelExecute, true);
}

bool CBandsPanel::DeactivateCommand()
{
    return SwitchPanelCommand(m_kor, BandsPanelExecute, false);
}

void CBandsPanel::HidePanel()
{
    // Once listening is 0, the message that a document was destroyed is ignored too, so the list
    // must drop its pointers here or they could outlive the document.
    if (m_data)
        m_data->listening = 0;
    if (m_list->document) {
        m_list->document = nullptr;
        m_list->layer = nullptr;
        m_list->Refill();
        UpdateCaption();
    }
    // The qualified call goes straight to Qt's implementation, past any override of setVisible.
    QDockWidget::setVisible(false);
}

bool CBandsPanel::OnShowPane(bool show)
{
    if (show)
        ActivateCommand();
    else
        DeactivateCommand();
    return true;
}

// Notes in the layers panel's data that this pane was tabbed with it while both floated. The mark
// is only ever set here, not cleared.
void CBandsPanel::OnCloseMiniFrame()
{
    if (!AppOf(m_kor) || !FrameOf(m_kor))
        return;
    Ckor_fncFunctions* functions = FunctionsOf(m_kor);
    // The layers panel is reached through its registered command: the execute function gives the
    // index, and the index gives the record with the data buffer.
    const int index = functions ? functions->GetFuncIndex(static_cast<OV_ExecuteProc>(LayersPanelExecute)) : -1;
    if (index < 0)
        return;
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof(record));
    if (functions->GetFunctionInfo(index, &record) != 1 || !record.dataBuffer)
        return;
    auto* layers = static_cast<LAYERS_PANEL_DATA*>(record.dataBuffer);
    // Both panes in one floating frame: floating and tabbed with each other.
    if (layers->panel && isFloating() && layers->panel->isFloating()) {
        auto* window = qobject_cast<QMainWindow*>(parentWidget());
        bool together = false;
        if (window)
            for (QDockWidget* tab : window->tabifiedDockWidgets(this))
                together = together || tab == layers->panel;
        if (together)
            layers->bandsWasOn = 1;
    }
}

void CBandsPanel::OnFunctionMessage(const OV_PARAM& param)
{
    if (!m_data || m_data->listening == 0)
        return;
    // The test for a document keeps a message with a null object from matching a list that shows
    // nothing.
    const bool own = m_list->document && param.object == m_list->document;
    switch (param.message) {
    case 1:
    case 7:
        SetDocument(ActiveDocument(m_kor));
        break;
    case FNMSG_DOCUMENT_LOCKED:
    case FNMSG_DOCUMENT_UNLOCKED:
        SetDocument(ActiveDocument(m_kor));
        // SetDocument does nothing when the document is unchanged, so the enabled state and cursor
        // are updated separately after each lock change.
        EnableList();
        if (param.message == FNMSG_DOCUMENT_UNLOCKED && m_refreshPending)
            Refresh();
        break;
    case FNMSG_DOCUMENT_NEW:
    case FNMSG_LAYER_CHANGED:
    case FNMSG_LAYER_ADDED:
    case FNMSG_LAYER_INSERTED:
    case FNMSG_LAYER_REMOVED:
    case FNMSG_LAYER_EDIT:
    case FNMSG_LAYER_EDIT_FLAGS:
    case FNMSG_LAYER_VISIBILITY:
    case FNMSG_LAYER_HIDDEN:
    case FNMSG_LAYER_MOVED:
    case FNMSG_LAYER_MOVED_DOWN:
        if (own)
            Refresh();
        break;
    case FNMSG_DOCUMENT_DESTROYED:
        // The pointers are cleared directly, without FindLayer, because the document is going away
        // and must not be locked or read.
        if (own) {
            m_list->document = nullptr;
            m_list->layer = nullptr;
            m_list->Refill();
            UpdateCaption();
        }
        break;
    default:
        break;
    }
}

bool BandsPanelExecute(CKOR* context, OV_PARAM* param)
{
    // The unregister step is passed along as a callback, so the shared dock panel code can return
    // the band commands without knowing this pane's type.
    static const DockPanelCommand<BANDS_PANEL_DATA, CBandsPanel> command{
        BandsPanelExecute, GetBandsPanelData, &BANDS_PANEL_DATA::listening,
        [](CBandsPanel& pane) { pane.UnregisterCommands(); }, nullptr};
    return RunDockPanelCommand(context, param, command);
}

void BandsPanelMessage(CKOR* context, OV_PARAM* param)
{
    RelayToPanel<BANDS_PANEL_DATA, &GetBandsPanelData>(context, param);
}
