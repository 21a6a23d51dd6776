/*
 * Shows the active document's layers in a dock pane with a toolbar, a tree and a context menu, and
 * keeps them in step with the program's messages. LayersPanelExecute creates, shows, hides and
 * deletes the pane, while LayersPanelMessage relays notifications to OnFunctionMessage, which
 * adjusts the picture cache and refills or re-marks the tree. User choices go through OnCommand to
 * the function registry, and changes to the document come back as messages. The listening flag in
 * the shared data buffer mutes those messages while the pane is hidden or changing its own marks.
 * Document reads take a use lock (kind 2), and an exclusive lock (kind 4) disables the tree.
 */
#include "LayersPanel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <cstring>

#include "DockPanelCommand.h"
#include "LayersCommands.h"
#include "LayersStrings.h"
#include "LayersToolBar.h"
#include "LayersTreeCtrl.h"
#include "context/CmdUI.h"
#include "context/Document.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/DibPicture.h"
#include "registry/RegisterClasses.h"
#include "vector/Vector.h"

using namespace layersfx;

namespace {

// Item data under this role holds the number from StateImageOf; AddLayerItem writes it first and
// UpdateItemMarks refreshes it.
constexpr int kStateRole = Qt::UserRole + 2;

// The window style of the pane: a child that clips its siblings and children, on the right.
constexpr uint32_t kLayersPaneStyle = 0x46004141;

// A null layer or one without a registered class is reported as "UNKNOWN", so callers may pass the
// result of GetLayer unchecked.
const char* ClassOfLayer(Ckor_Layer* layer)
{
    Ckor_RegisterClass* registered = layer ? layer->GetRegisterClass() : nullptr;
    return registered ? registered->GetNameClass() : "UNKNOWN";
}

// A tree item owns its data.
class CLayersTreeItem : public QTreeWidgetItem {
public:
    // The item takes ownership of the data, so clearing the tree frees both. A pointer from Data()
    // must not be kept across a refill.
    explicit CLayersTreeItem(CItemData* data)
        : m_data(data)
    {
    }
    CItemData* Data() const { return m_data.get(); }

private:
    std::unique_ptr<CItemData> m_data;
};

}  // namespace

// ------------------------------------------------------------------ pictures

namespace layersfx {

// The left half shows visibility and the right half the role. Numbers 2, 4 and 6 give a grey lamp,
// 3 and 4 add the pencil, 5 and 6 the check mark; 4 is therefore a hidden edit layer. Other
// numbers draw just the bright lamp.
QImage StatePicture(int index)
{
    QImage image(64, 24, QImage::Format_RGB32);
    image.fill(QColor(240, 240, 240));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hidden = index == 2 || index == 4 || index == 6;
    // The lamp: bright when visible, grey when hidden.
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(hidden ? QColor(170, 170, 170) : QColor(255, 220, 40));
    p.drawEllipse(QRectF(9, 3, 14, 14));
    p.setBrush(QColor(120, 120, 120));
    p.drawRect(QRectF(12, 17, 8, 4));
    if (index == 3 || index == 4) {
        // The pencil of the edit layer.
        QPainterPath pencil;
        pencil.moveTo(38, 19);
        pencil.lineTo(40, 13);
        pencil.lineTo(52, 3);
        pencil.lineTo(56, 7);
        pencil.lineTo(44, 17);
        pencil.closeSubpath();
        p.setBrush(QColor(230, 150, 40));
        p.drawPath(pencil);
    } else if (index == 5 || index == 6) {
        // The check mark of the active layer.
        p.setPen(QPen(QColor(20, 140, 40), 3));
        p.drawLine(QPointF(38, 12), QPointF(44, 18));
        p.drawLine(QPointF(44, 18), QPointF(56, 5));
    }
    return image;
}

// Names are compared exactly, and a class without a drawing of its own ends in the question mark.
// LayerIcon relies on this by asking for "UNKNOWN" as its fallback.
QImage KindPicture(const std::string& kind)
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(QColor(240, 240, 240));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    if (kind == "GROUP") {
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(QRectF(3, 7, 26, 15));
        p.drawRect(QRectF(3, 4, 10, 4));
    } else if (kind == "RASTER") {
        // Twelve cells of 6 by 6 start at (4, 4) and end at (28, 22), inside the 32 by 24 image.
        // The hue grows with column and row: the last cell has 3 * 60 + 2 * 40 = 260.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                p.setBrush(QColor::fromHsv((x * 60 + y * 40) % 360, 160, 220));
                p.drawRect(QRectF(4 + x * 6, 4 + y * 6, 6, 6));
            }
    } else if (kind == "TEXT") {
        QFont font = p.font();
        font.setPixelSize(18);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 32, 24), Qt::AlignCenter, QStringLiteral("T"));
    } else if (kind == "SELECT") {
        p.setPen(QPen(QColor(20, 20, 20), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(5, 4, 22, 16));
    } else if (kind == "GCP") {
        p.setPen(QPen(QColor(200, 30, 30), 2));
        p.drawLine(QPointF(16, 3), QPointF(16, 21));
        p.drawLine(QPointF(7, 12), QPointF(25, 12));
        p.drawEllipse(QRectF(11, 7, 10, 10));
    } else {
        QFont font = p.font();
        font.setPixelSize(16);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 32, 24), Qt::AlignCenter, QStringLiteral("?"));
    }
    return image;
}

// The word is the picture slot that BuildToolBar gives in its rows, 0 to 9. Slot 9 has no case of
// its own and is drawn by the default branch, as any unexpected number would be.
QImage ToolPicture(int word)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    switch (word) {
    case 0:   // draw order: stacked sheets
    case 1:   // groups: a folder
    case 2: { // type: three kinds
        if (word == 1) {
            p.setBrush(QColor(240, 200, 90));
            p.drawRect(QRectF(1.5, 4.5, 13, 9));
        } else {
            // Each sheet is shifted by 2 to the right and 4 down, so the third starts at (5.5,
            // 9.5) and ends at (15.5, 14.5), still within the 16 pixel image.
            for (int i = 0; i < 3; ++i) {
                p.setBrush(word == 0 ? QColor(120 + 40 * i, 160, 220) : QColor::fromHsv(i * 110, 180, 220));
                p.drawRect(QRectF(1.5 + 2 * i, 1.5 + 4 * i, 10, 5));
            }
        }
        break;
    }
    case 3:  // new layer
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 1.5, 10, 13));
        p.setPen(QPen(QColor(20, 140, 40), 2));
        p.drawLine(QPointF(11, 9), QPointF(11, 15));
        p.drawLine(QPointF(8, 12), QPointF(14, 12));
        break;
    case 4:  // from file
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(QRectF(1.5, 5.5, 13, 9));
        p.drawLine(QPointF(8, 1), QPointF(8, 8));
        break;
    case 5:  // duplicate
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 9, 9));
        p.drawRect(QRectF(5.5, 5.5, 9, 9));
        break;
    case 6:  // properties
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(4, 5 + 3 * i), QPointF(12, 5 + 3 * i));
        break;
    case 7:  // bands
        p.setBrush(QColor(220, 40, 40));
        p.drawRect(QRectF(1.5, 2.5, 4, 11));
        p.setBrush(QColor(40, 180, 40));
        p.drawRect(QRectF(6.5, 2.5, 4, 11));
        p.setBrush(QColor(40, 80, 220));
        p.drawRect(QRectF(11, 2.5, 4, 11));
        break;
    case 8:  // move
        p.drawLine(QPointF(8, 1), QPointF(8, 15));
        p.drawLine(QPointF(1, 8), QPointF(15, 8));
        p.drawLine(QPointF(8, 1), QPointF(6, 4));
        p.drawLine(QPointF(8, 1), QPointF(10, 4));
        p.drawLine(QPointF(15, 8), QPointF(12, 6));
        p.drawLine(QPointF(15, 8), QPointF(12, 10));
        break;
    default:  // delete
        p.setPen(QPen(QColor(200, 30, 30), 2));
        p.drawLine(QPointF(3, 3), QPointF(13, 13));
        p.drawLine(QPointF(13, 3), QPointF(3, 13));
        break;
    }
    return image;
}

// The caller learns through owned whether it must free the picture. Pictures drawn here are new
// and keep the 1 set at the start; for the others GetMiniature receives the same pointer and can
// change it. Null means the layer has no object to ask.
ov::DibPicture* LayerMiniature(Ckor_Layer* layer, int* owned)
{
    *owned = 1;
    const std::string kind = ClassOfLayer(layer);
    // These kinds get a fixed drawing. Every other class, such as a raster, is asked for a
    // miniature of its contents.
    if (kind == "UNKNOWN" || kind == "TEXT" || kind == "GCP" || kind == "SELECT")
        return new ov::DibPicture(ov::DibPicture::FromQImage(KindPicture(kind)));
    Ckor_LayerObject* object = layer ? layer->GetObjectA() : nullptr;
    if (!object)
        return nullptr;
    ov::SIZE size{32, 24};
    return static_cast<ov::DibPicture*>(object->GetMiniature(size, owned));
}

}  // namespace layersfx

// ------------------------------------------------------------------ the pane

CLayersPanel::CLayersPanel(CKOR* context, LAYERS_PANEL_DATA* data)
    : m_kor(context)
    , m_data(data)
{
    // The ids must exist before anything else is built: Create takes the pane id, the toolbar and
    // tree are named by theirs, and BuildToolBar looks up command ids.
    InitCommandIds();
    Ckor_MainFrame* frame = FrameOf(context);
    ov::ResourceModuleScope frameState(frame ? frame->GetModuleState() : ov::CurrentResourceModule());
    // A missing frame, or one that is not a QMainWindow, gives null here, and the pane is then
    // created without a main window.
    auto* window = dynamic_cast<QMainWindow*>(frame);
    hide();
    Create(Text(IDS_LAY_LAYERS).c_str(), window, QSize(280, 160), true, m_paneId, kLayersPaneStyle);
    hide();
    setAllowedAreas(Qt::AllDockWidgetAreas);
    // The docking framework's own show and hide (the main window's pane menu) reach the command
    // as the close button does.
    QObject::connect(toggleViewAction(), &QAction::triggered, this, [this](bool checked) { OnShowPane(checked); });

    m_body = new QWidget(this);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new CLayersToolBar(context);
    m_toolBar->setParent(m_body);
    m_toolBar->SetPanel(this);
    m_toolBar->setObjectName(QString::number(m_toolbarId));
    // Needs m_toolBar in place and the command ids filled in; its buttons keep the ids they are
    // given here.
    BuildToolBar();
    m_tree = new CLayersTreeCtrl(this);
    m_tree->setObjectName(QString::number(m_treeId));
    m_tree->setParent(m_body);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_tree, 1);
    setWidget(m_body);
    m_dropText = Text(IDS_LAY_ADD_LAYER);
    UpdateCaption();
    // There is no document yet, so the tree starts disabled. FillTree decides anew each time it
    // runs. The call needs m_body as well as m_tree, because it sets the cursor on the body.
    SetTreeEnabled(false);
}

// The program may destroy the pane with its main window after the kernel context is gone: the
// destructor touches only what the pane owns. Everything registered goes in ReleaseCommands.
CLayersPanel::~CLayersPanel()
{
    // The tree widget is a Qt child and is still alive here, so its items and their data can go
    // now with selection signals blocked.
    ClearTree();
    m_bitmaps.Clear();
}

// Call this while the kernel context is still alive and before deleting the pane, as the closing
// branch of LayersPanelExecute does. The ids are zeroed afterwards, so a second call releases
// nothing twice.
void CLayersPanel::ReleaseCommands()
{
    Ckor_MainApp* app = AppOf(m_kor);
    if (Ckor_fncFunctions* functions = FunctionsOf(m_kor); functions && m_rasterizeId)
        functions->UnregisterFunction(m_rasterizeId);
    m_rasterizeId = 0;
    if (app) {
        for (unsigned int id : {m_newLayerId, m_sortTypeId, m_sortGroupsId, m_sortOrderId, m_toolbarId, m_treeId})
            if (id)
                app->ReleaseID(id, nullptr);
        for (unsigned int id : m_styleIds)
            if (id)
                app->ReleaseID(id, nullptr);
    }
    m_newLayerId = m_sortTypeId = m_sortGroupsId = m_sortOrderId = m_toolbarId = m_treeId = 0;
    for (unsigned int& id : m_styleIds)
        id = 0;
}

// Runs once, from the constructor. Private ids are drawn from the application, while ids of other
// commands are looked up by key and cached. A command that is not registered at this moment stays
// cached as 0, and its button is later disabled.
void CLayersPanel::InitCommandIds()
{
    Ckor_MainApp* app = AppOf(m_kor);
    Ckor_fncFunctions* functions = FunctionsOf(m_kor);
    if (!app)
        return;
    m_paneId = app->GetID("CLayersPanel", 0);
    m_treeId = app->GetID(nullptr, 0);
    m_toolbarId = app->GetID(nullptr, 0);
    m_sortOrderId = app->GetID(nullptr, 0);
    m_sortGroupsId = app->GetID(nullptr, 0);
    m_sortTypeId = app->GetID(nullptr, 0);
    m_newLayerId = app->GetID(nullptr, 0);
    // CommandId answers 0 for a negative index, so an unknown key needs no separate test.
    auto look = [&](const char* key) {
        m_commandIds[key] = functions ? CommandId(m_kor, functions->GetFuncIndexByName(key)) : 0;
    };
    for (const char* key : {"NewRasterLayer", "NewVectorLayer", "NewTextLayer", "NewGCPLayer", "NewSelectionLayer",
                            "LayerFromFile", "DuplicateLayer", "PropertiesPanel", "BandsPanel", "MoveLayer",
                            "FitLayerInScreen", "DeleteLayer"})
        look(key);
    m_deleteLayerId = m_commandIds["DeleteLayer"];
    if (functions) {
        // The record is zeroed so that the fields not set below reach the registry as 0. It also
        // leaves a terminator after the copied name, because strncpy is given one byte less than
        // the buffer.
        OV_FUNCTION_IDENTIFY record;
        std::memset(&record, 0, sizeof(record));
        std::strncpy(record.name, "RasterizeLayer", sizeof(record.name) - 1);
        record.execute = RunRasterizeLayer;
        record.enable = CanRasterizeLayer;
        ov::ResourceModuleScope own(&Strings());
        // The command belongs to the pane: its id is kept so that ReleaseCommands can unregister
        // it, and it is cached below so that CommandIdOf finds it like the others.
        m_rasterizeId = functions->RegisterFunction(LoadedModule(), &record, 0);
    }
    m_commandIds["RasterizeLayer"] = m_rasterizeId;
    for (const char* key : {"UnionVisibleLayers", "UnionDownLayer", "VectorLayerLabels", "SetLayerStyle"})
        look(key);
    // These ids stand for menu entries, not registered commands: slot 0 is lines, 1 points, 2
    // polygons and 3 texts. OnContextMenuChoice swaps them for the id of "SetLayerStyle".
    for (unsigned int& id : m_styleIds)
        id = app->GetID(nullptr, 0);
    look("SetCategories");
}

// Uses find, so a lookup adds no entry. The 0 for an unknown key is ignored by OnCommand and
// OnContextMenuChoice.
unsigned int CLayersPanel::CommandIdOf(const char* key) const
{
    const auto found = m_commandIds.find(key);
    return found == m_commandIds.end() ? 0 : found->second;
}

void CLayersPanel::BuildToolBar()
{
    struct Row {
        unsigned int id;
        int word;
        uint32_t style;
    };
    // The order of the rows is the order on screen. Word -1 marks a separator, the other words
    // pick both the picture and the slot in the data buffer, and a non-zero style makes the button
    // checkable.
    const Row rows[] = {
        {m_sortOrderId, 0, COV_ToolBarButton::kCheckGroup},
        {m_sortGroupsId, 1, COV_ToolBarButton::kCheckGroup},
        {m_sortTypeId, 2, COV_ToolBarButton::kCheckGroup},
        {0, -1, 0},
        {m_newLayerId, 3, 0},
        {CommandIdOf("LayerFromFile"), 4, 0},
        {CommandIdOf("DuplicateLayer"), 5, 0},
        {CommandIdOf("PropertiesPanel"), 6, COV_ToolBarButton::kCheckBox},
        {CommandIdOf("BandsPanel"), 7, COV_ToolBarButton::kCheckBox},
        {CommandIdOf("MoveLayer"), 8, COV_ToolBarButton::kCheckBox},
        {0, -1, 0},
        {CommandIdOf("DeleteLayer"), 9, 0},
    };
    for (const Row& row : rows) {
        // Separators must leave the loop here, since word -1 would index the images array before
        // its start.
        if (row.word < 0) {
            m_toolBar->InsertSeparator();
            continue;
        }
        // The images are numbered once per run; the buffer keeps their numbers.
        if (m_data && m_data->images[row.word] == 0)
            m_data->images[row.word] = row.word + 1;
        auto* button = new COV_ToolBarButton(m_kor, row.id, QString(), row.style);
        button->setIcon(QIcon(QPixmap::fromImage(ToolPicture(row.word))));
        button->setCheckable(row.style != 0);
        QString tip, description;
        if (m_toolBar->ToolTipOf(row.id, &tip, &description)) {
            button->setToolTip(tip);
            button->setStatusTip(description);
            button->setText(tip);
        }
        if (row.id == m_newLayerId) {
            auto* menu = new QMenu(m_toolBar);
            const std::pair<int, const char*> kinds[] = {{IDS_LAY_KIND_RASTER, "NewRasterLayer"},
                                                         {IDS_LAY_KIND_VECTOR, "NewVectorLayer"},
                                                         {IDS_LAY_KIND_TEXT, "NewTextLayer"},
                                                         {IDS_LAY_KIND_GCP, "NewGCPLayer"},
                                                         {IDS_LAY_KIND_SELECTION, "NewSelectionLayer"}};
            for (const auto& [text, key] : kinds) {
                // The id is copied into the lambda when the menu is built, so each entry runs the
                // command whose id was cached at that time.
                const unsigned int id = CommandIdOf(key);
                menu->addAction(QString::fromStdString(Text(text)), this, [this, id] { OnCommand(id); });
            }
            button->setMenu(menu);
        }
        m_toolBar->InsertButton(button);
    }
    // Buttons are themselves the toolbar's actions, so the cast recovers the command id; an action
    // of another type is ignored.
    QObject::connect(m_toolBar, &QToolBar::actionTriggered, this, [this](QAction* action) {
        if (auto* button = qobject_cast<COV_ToolBarButton*>(action))
            OnCommand(button->GetID());
    });
}

void CLayersPanel::AdjustLayout()
{
    // The body's layout keeps the toolbar on top and gives the tree the rest.
}

// Accepts null and foreign items and answers null for both, so callers can pass currentItem()
// straight in.
CItemData* CLayersPanel::DataOf(QTreeWidgetItem* item)
{
    auto* own = dynamic_cast<CLayersTreeItem*>(item);
    return own ? own->Data() : nullptr;
}

// The tree is rebuilt because the modes differ in structure, not just in order. The toolbar then
// needs a refresh to move the check to the chosen sort button.
void CLayersPanel::SetSortMode(int mode)
{
    m_sortMode = mode;
    FillTree(0);
    UpdateToolBarStates();
}

// When the use lock is refused the old document stays shown and m_pendingDocument is set; the next
// message heard by OnFunctionMessage tries again. A null document needs no lock and empties the
// tree.
void CLayersPanel::SetDocument(Ckor_Document* document)
{
    if (document == m_document)
        return;
    if (document && !document->LockDocument(2, nullptr, -1, 0)) {
        m_pendingDocument = 1;
        return;
    }
    m_pendingDocument = 0;
    m_document = document;
    UpdateCaption();
    // The picture cache is keyed by layer index alone, so without this the new document's layer 0
    // would show the old document's picture.
    m_bitmaps.Clear();
    FillTree(0);
    if (document)
        document->UnlockDocument(2, nullptr, -1);
    UpdateToolBarStates();
}

// A document with an empty title leaves just the pane's name, without the dash.
void CLayersPanel::UpdateCaption()
{
    std::string title = Text(IDS_LAY_LAYERS);
    if (m_document) {
        const std::string name = m_document->GetTitle();
        if (!name.empty())
            title += " - " + name;
    }
    setWindowTitle(QString::fromStdString(title));
}

// Runs the command only when it is registered and not yet checked, and returns whether it did. The
// pane is not shown here: that happens when the run reaches LayersPanelExecute.
bool CLayersPanel::ActivateCommand()
{
    Ckor_fncFunctions* functions = FunctionsOf(m_kor);
    const int index = functions ? functions->GetFuncIndex(static_cast<OV_ExecuteProc>(LayersPanelExecute)) : -1;
    if (index < 0 || (CommandState(m_kor, index) & OV_STATE_CHECKED))
        return false;
    functions->DoFunction(index, nullptr, 0);
    return true;
}

// The counterpart of ActivateCommand. It sends the deactivate message instead of a plain run,
// which LayersPanelExecute answers with HidePanel. Nothing is sent when the command is already
// unchecked.
bool CLayersPanel::DeactivateCommand()
{
    Ckor_fncFunctions* functions = FunctionsOf(m_kor);
    const int index = functions ? functions->GetFuncIndex(static_cast<OV_ExecuteProc>(LayersPanelExecute)) : -1;
    if (index < 0 || !(CommandState(m_kor, index) & OV_STATE_CHECKED))
        return false;
    OV_PARAM param;
    std::memset(&param, 0, sizeof(param));
    param.message = FNMSG_TOOL_DEACTIVATE;
    functions->DoFunction(index, &param, 1);
    return true;
}

// Used for the deactivate message, for a run that finds the command unchecked, and at closing. It
// forgets the document, so the next showing has to set it again through SetDocument.
void CLayersPanel::HidePanel()
{
    // Listening stops first, so that messages raised during the steps below cannot refill a pane
    // that is being hidden.
    if (m_data)
        m_data->listening = 0;
    if (m_document) {
        m_pendingDocument = 0;
        // The pointer must be null before the caption and tree are refreshed: both read
        // m_document, and with null they fall back to the bare title and an empty tree.
        m_document = nullptr;
        UpdateCaption();
        m_bitmaps.Clear();
        FillTree(0);
    }
    // Straight to the dock: this hide must not come back through OnShowPane.
    QDockWidget::setVisible(false);
    // Moving layers ends with the pane. The command is run only when checked, because a run on an
    // unchecked command could switch it on. FunctionsOf cannot be null here, as an index of 0 or
    // more came from it.
    const int move = CommandIndex(m_kor, "MoveLayer");
    if (move >= 0 && (CommandState(m_kor, move) & OV_STATE_CHECKED))
        FunctionsOf(m_kor)->DoFunction(move, nullptr, 1);
}

// Reached from the view action's triggered signal, which a user's click emits but a setVisible
// call in code does not. Both directions go through the command, so its checked state and the pane
// stay together.
bool CLayersPanel::OnShowPane(bool show)
{
    if (show)
        ActivateCommand();
    else
        DeactivateCommand();
    return true;
}

// Clearing changes the selection, which the tree would otherwise take for a user's choice; the
// blocker keeps selection signals in until the items are gone. Item pointers taken earlier are
// invalid afterwards.
void CLayersPanel::ClearTree()
{
    if (!m_tree)
        return;
    const QSignalBlocker block(m_tree->selectionModel());
    m_tree->clear();
}

void CLayersPanel::SetTreeEnabled(bool enabled)
{
    if (!m_tree)
        return;
    m_tree->setEnabled(enabled);
    // A locked document: the pointer over the pane says that nothing can be done.
    if (enabled)
        m_body->unsetCursor();
    else
        m_body->setCursor(Qt::ForbiddenCursor);
}

// Edit outranks active, and active is judged per class: the layer is compared with the active one
// of its own class. A visible raster layer that is both edit and active thus gets kVisibleEdit. A
// missing layer gives -1.
int CLayersPanel::StateImageOf(Ckor_Layers* layers, int index) const
{
    Ckor_Layer* layer = layers ? layers->GetLayer(index) : nullptr;
    if (!layer)
        return -1;
    const bool edit = layers->IsLayerEdit(index) != 0;
    const bool active = layers->GetLayerActive(ClassOfLayer(layer)) == index;
    const bool visible = layers->IsLayerVisible(index) != 0;
    if (visible)
        return edit ? kVisibleEdit : active ? kVisibleActive : kVisible;
    return edit ? kHiddenEdit : active ? kHiddenActive : kHidden;
}

// Pictures are made on first use and kept under the layer's index, so the cache has to be shifted
// whenever indices change; OnFunctionMessage does this. A layer that yields no picture is not
// cached and is asked again on the next fill.
QIcon CLayersPanel::LayerIcon(Ckor_Layer* layer, int index)
{
    ov::DibPicture* picture = m_bitmaps.GetBitmap(index);
    if (!picture) {
        int owned = 1;
        picture = LayerMiniature(layer, &owned);
        if (picture)
            m_bitmaps.SetBitmap(index, picture, owned);
    }
    if (!picture || picture->IsNull())
        return QIcon(QPixmap::fromImage(KindPicture("UNKNOWN")));
    return QIcon(QPixmap::fromImage(picture->ToQImage()));
}

// Adds one layer below the parent, or at top level when parent is null; an empty slot adds
// nothing. The selected reference is changed only for an edit layer, so after a full pass it holds
// the last one found, or null. The caller holds the document's use lock.
void CLayersPanel::AddLayerItem(Ckor_Layers* layers, int index, QTreeWidgetItem* parent, QTreeWidgetItem*& selected)
{
    Ckor_Layer* layer = layers->GetLayer(index);
    if (!layer)
        return;
    // Kind 1 means a layer, with its index as the number. Headings use kind 0 with a group number
    // or kind 2 with a class name, and SelectEditLayer tells them apart by this value.
    auto* item = new CLayersTreeItem(new CItemData(1, index));
    item->setText(0, QString::fromStdString(LayerName(layer).substr(0, 256)));
    item->setIcon(0, LayerIcon(layer, index));
    item->setData(0, kStateRole, StateImageOf(layers, index));
    if (parent)
        parent->addChild(item);
    else
        m_tree->addTopLevelItem(item);
    if (layers->IsLayerEdit(index))
        selected = item;
}

// Refreshes selection and state pictures in place, walking down through the headings. It trusts
// the index stored in each item, so it fits only when no layer was added, removed or reordered
// since the last rebuild. The caller holds the lock and blocks selection signals.
void CLayersPanel::UpdateItemMarks(QTreeWidgetItem* item, Ckor_Layers* layers)
{
    CItemData* data = DataOf(item);
    if (data && data->kind == 1) {
        item->setSelected(layers->IsLayerEdit(data->number) != 0);
        if (layers->IsLayerEdit(data->number))
            m_tree->setCurrentItem(item);
        item->setData(0, kStateRole, StateImageOf(layers, data->number));
    } else {
        // A heading is never an edit layer, so a selection left by the user's click on it is
        // dropped and passes to the layer's item.
        item->setSelected(false);
    }
    for (int i = 0; i < item->childCount(); ++i)
        UpdateItemMarks(item->child(i), layers);
}

// Modes 0 and 1 rebuild the whole tree; mode 2 only updates marks and so keeps the items and their
// expansion. If the lock is refused the old contents stay. Painting is suspended during the work
// and resumed at the end, and the enabled state is refreshed in every mode.
void CLayersPanel::FillTree(int mode)
{
    if (!m_tree)
        return;
    m_tree->setUpdatesEnabled(false);
    if (mode == 2) {
        if (m_document && m_document->LockDocument(2, nullptr, -1, 0)) {
            // Muted while the marks change, then switched on again below, so that nothing sent
            // meanwhile starts a second fill inside this one.
            if (m_data)
                m_data->listening = 0;
            Ckor_Layers* layers = LayersOf(m_document);
            const QSignalBlocker block(m_tree->selectionModel());
            if (layers)
                for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
                    UpdateItemMarks(m_tree->topLevelItem(i), layers);
            if (m_data)
                m_data->listening = 1;
            m_document->UnlockDocument(2, nullptr, -1);
            m_tree->viewport()->update();
        }
    } else if (mode == 0 || mode == 1) {
        // Starts as true so that a missing document also passes: the tree is then cleared and
        // nothing is added. Only a refused lock on an existing document skips the rebuild.
        bool locked = true;
        if (m_document && !m_document->LockDocument(2, nullptr, -1, 0))
            locked = false;
        if (locked) {
            ClearTree();
            Ckor_Layers* layers = LayersOf(m_document);
            QTreeWidgetItem* selected = nullptr;
            if (layers) {
                const int count = layers->GetNumberLayers();
                if (m_sortMode == kSortOrder) {
                    // Runs backwards, so the highest index is on top: three layers appear as 2, 1,
                    // 0.
                    for (int i = count - 1; i >= 0; --i)
                        AddLayerItem(layers, i, nullptr, selected);
                } else if (m_sortMode == kSortGroups) {
                    const QIcon folder(QPixmap::fromImage(KindPicture("GROUP")));
                    // Each number up to the largest is scanned over all layers, and a heading is
                    // made only at its first member. With groups 3, 0, 1, 3 the tree shows group 1
                    // with layer 2, group 3 with layers 0 and 3, then the ungrouped layer 1; group
                    // 2 gets no heading.
                    const int most = GetMaxLayerGroup(layers);
                    for (int g = 1; g <= most; ++g) {
                        QTreeWidgetItem* heading = nullptr;
                        for (int i = 0; i < count; ++i) {
                            if (GroupOf(layers->GetLayer(i)) != g)
                                continue;
                            if (!heading) {
                                heading = new CLayersTreeItem(new CItemData(0, g));
                                heading->setText(0, QString::fromStdString(Text(IDS_LAY_GROUP)) + QStringLiteral(" %1").arg(g));
                                heading->setIcon(0, folder);
                                m_tree->addTopLevelItem(heading);
                            }
                            AddLayerItem(layers, i, heading, selected);
                        }
                        if (heading)
                            heading->setExpanded(true);
                    }
                    QTreeWidgetItem* loose = nullptr;
                    for (int i = 0; i < count; ++i) {
                        // The null test is needed before the group test: GroupOf answers 0 for a
                        // missing layer, so an empty slot alone would otherwise create the
                        // heading.
                        if (!layers->GetLayer(i) || GroupOf(layers->GetLayer(i)) != 0)
                            continue;
                        if (!loose) {
                            loose = new CLayersTreeItem(new CItemData(0, 0));
                            loose->setText(0, QString::fromStdString(Text(IDS_LAY_NO_GROUP)));
                            loose->setIcon(0, folder);
                            m_tree->addTopLevelItem(loose);
                        }
                        AddLayerItem(layers, i, loose, selected);
                    }
                    if (loose)
                        loose->setExpanded(true);
                } else {
                    // Headings follow the order of the class registry, and classes without a layer
                    // in this document are skipped. Without an application or a registry the count
                    // is 0 and the tree stays empty.
                    Ckor_MainApp* app = AppOf(m_kor);
                    Ckor_RegisterClasses* classes = app ? app->GetRegisterClasses() : nullptr;
                    const int classCount = classes ? classes->GetCount() : 0;
                    for (int c = 0; c < classCount; ++c) {
                        Ckor_RegisterClass* registered = classes->GetAt(c);
                        const char* name = registered ? registered->GetNameClass() : nullptr;
                        if (!name)
                            continue;
                        // A first pass counts the members and remembers the last index, because
                        // the heading may borrow that layer's name and picture before any child is
                        // added.
                        int members = 0, last = -1;
                        for (int i = 0; i < count; ++i)
                            if (std::strcmp(ClassOfLayer(layers->GetLayer(i)), name) == 0)
                                ++members, last = i;
                        if (!members)
                            continue;
                        auto* heading = new CLayersTreeItem(new CItemData(2, 0, name));
                        const std::string kind = name;
                        // Zero means that the class has no caption in this list. Its heading then
                        // takes the name and icon of the last member: with such layers at 1 and 4,
                        // those of layer 4.
                        int text = 0;
                        if (kind == "RASTER")
                            text = IDS_LAY_KIND_RASTER;
                        else if (kind == "TEXT")
                            text = IDS_LAY_KIND_TEXT;
                        else if (kind == "SELECT")
                            text = IDS_LAY_KIND_SELECTION;
                        else if (kind == "GCP")
                            text = IDS_LAY_KIND_GCP;
                        if (text) {
                            heading->setText(0, QString::fromStdString(Text(text)));
                            heading->setIcon(0, QIcon(QPixmap::fromImage(KindPicture(kind))));
                        } else {
                            Ckor_Layer* lastLayer = layers->GetLayer(last);
                            heading->setText(0, QString::fromStdString(LayerName(lastLayer).substr(0, 256)));
                            heading->setIcon(0, LayerIcon(lastLayer, last));
                        }
                        m_tree->addTopLevelItem(heading);
                        for (int i = 0; i < count; ++i)
                            if (std::strcmp(ClassOfLayer(layers->GetLayer(i)), name) == 0)
                                AddLayerItem(layers, i, heading, selected);
                        heading->setExpanded(true);
                    }
                }
            }
            if (selected) {
                // Selecting the edit layer's item is no user's choice: the tree's own selection
                // handler must not hear it.
                const QSignalBlocker block(m_tree->selectionModel());
                m_tree->setCurrentItem(selected);
                selected->setSelected(true);
            }
            // Matches the lock taken before the rebuild; with no document nothing was locked.
            if (m_document)
                m_document->UnlockDocument(2, nullptr, -1);
        }
    }
    m_tree->setUpdatesEnabled(true);
    // Checked on every call, even after a refused lock, so that the tree turns grey while someone
    // holds the document exclusively.
    SetTreeEnabled(m_document && m_document->IsLockDocument(4) == 0);
}

// Turns the tree's current item into the document's edit layer. A layer item names its own index,
// while a heading stands for its first member: group 3 holding layers 0 and 3 selects layer 0. The
// final marks-only fill then moves the selection from the heading to that layer.
void CLayersPanel::SelectEditLayer()
{
    // SetLayerEdit is called with notification, and the resulting messages must not refill the
    // tree while the current item's data is still in use.
    if (m_data)
        m_data->listening = 0;
    QTreeWidgetItem* current = m_tree ? m_tree->currentItem() : nullptr;
    CItemData* data = DataOf(current);
    if (current && m_document && data) {
        // Without the lock the edit layer stays as it was, but listening has to be restored, or
        // the pane would stop following the document.
        if (!m_document->LockDocument(2, nullptr, -1, 0)) {
            if (m_data)
                m_data->listening = 1;
            return;
        }
        Ckor_Layers* layers = LayersOf(m_document);
        int index = -1;
        if (layers) {
            if (data->kind == 1) {
                index = data->number;
            } else {
                for (int i = 0; i < layers->GetNumberLayers() && index < 0; ++i) {
                    Ckor_Layer* layer = layers->GetLayer(i);
                    if (data->kind == 0 ? GroupOf(layer) == data->number
                                        : data->className == ClassOfLayer(layer))
                        index = i;
                }
            }
            if (index >= 0)
                layers->SetLayerEdit(index, 1, 1);
        }
        // Released before the fill below, which takes its own lock.
        m_document->UnlockDocument(2, nullptr, -1);
    }
    if (m_data)
        m_data->listening = 1;
    FillTree(2);
}

// The sort and new-layer buttons belong to the pane and depend only on the document being free of
// an exclusive lock. Other buttons follow their command's record: the enable callback decides
// whether they can be used and the checked bit whether they are down.
void CLayersPanel::UpdateToolBarStates()
{
    if (!m_toolBar)
        return;
    const bool editable = m_document && m_document->IsLockDocument(4) == 0;
    Ckor_fncFunctions* functions = FunctionsOf(m_kor);
    for (int i = 0; i < m_toolBar->GetCount(); ++i) {
        COV_ToolBarButton* button = m_toolBar->GetButton(i);
        if (!button || button->IsSeparator())
            continue;
        const unsigned int id = button->GetID();
        if (id == m_sortOrderId || id == m_sortGroupsId || id == m_sortTypeId || id == m_newLayerId) {
            button->setEnabled(editable);
            if (id != m_newLayerId)
                button->setChecked((id == m_sortOrderId && m_sortMode == kSortOrder) ||
                                   (id == m_sortGroupsId && m_sortMode == kSortGroups) ||
                                   (id == m_sortTypeId && m_sortMode == kSortType));
            continue;
        }
        // An id of 0 or one the registry does not know gives -1, and the button is disabled
        // instead of being left clickable without effect.
        const int index = functions && id ? functions->GetFuncIndexByID(id) : -1;
        if (index < 0) {
            button->setEnabled(false);
            continue;
        }
        OV_FUNCTION_IDENTIFY record;
        std::memset(&record, 0, sizeof(record));
        functions->GetFunctionInfo(index, &record);
        CCmdUI ui(id, false);
        bool enabled = true;
        try {
            // A command without an enable callback counts as enabled. One whose callback throws
            // counts as disabled, and the loop goes on to the remaining buttons.
            enabled = !record.enable || record.enable(m_kor, &ui);
        } catch (...) {
            enabled = false;
        }
        button->setEnabled(enabled);
        if (button->isCheckable())
            button->setChecked((record.state & OV_STATE_CHECKED) != 0);
    }
}

// Common entry for toolbar buttons, the new-layer menu and context menu choices. Sort ids are
// handled by the pane itself; other ids are run through the registry.
void CLayersPanel::OnCommand(unsigned int id)
{
    // This must come first: 0 stands for a missing command and is also what ReleaseCommands leaves
    // in the pane's ids, so it could match one of the comparisons below.
    if (id == 0)
        return;
    if (id == m_sortOrderId || id == m_sortGroupsId || id == m_sortTypeId) {
        SetSortMode(id == m_sortOrderId ? kSortOrder : id == m_sortGroupsId ? kSortGroups : kSortType);
        return;
    }
    Ckor_fncFunctions* functions = FunctionsOf(m_kor);
    if (!functions)
        return;
    // Pressing the button itself, without choosing from its menu, makes a raster layer.
    if (id == m_newLayerId) {
        const int index = functions->GetFuncIndexByName("NewRasterLayer");
        if (index >= 0)
            functions->DoFunction(index, nullptr, 0);
        return;
    }
    // What the main frame's routing does with a command id: the registered command runs.
    const int index = functions->GetFuncIndexByID(id);
    if (index >= 0) {
        OV_PARAM param;
        functions->SetParamDefault(&param, FNMSG_EXECUTE);
        functions->DoFunction(index, &param, 0);
    }
    // The command just run may have changed its own checked state or what other commands allow.
    UpdateToolBarStates();
}

// Returns null when there is no document or the tree is disabled, so a locked document offers no
// menu. Building runs nothing: each entry carries its command id as data, and the caller owns the
// menu and passes the chosen id to OnContextMenuChoice.
std::unique_ptr<QMenu> CLayersPanel::BuildContextMenu()
{
    if (!m_document || !m_tree || !m_tree->isEnabled())
        return nullptr;
    ov::ResourceModuleScope own(&Strings());
    auto menu = std::make_unique<QMenu>();
    auto add = [&](QMenu* to, int text, unsigned int id) {
        QAction* action = to->addAction(QString::fromStdString(Text(text)));
        action->setData(id);
        return action;
    };
    auto on = [&](const char* key) {
        const int index = CommandIndex(m_kor, key);
        return index >= 0 && (CommandState(m_kor, index) & OV_STATE_CHECKED);
    };
    QMenu* sub = menu->addMenu(QString::fromStdString(Text(IDS_LAY_MENU_NEW)));
    add(sub, IDS_LAY_KIND_RASTER, CommandIdOf("NewRasterLayer"));
    add(sub, IDS_LAY_KIND_VECTOR, CommandIdOf("NewVectorLayer"));
    add(sub, IDS_LAY_KIND_TEXT, CommandIdOf("NewTextLayer"));
    add(sub, IDS_LAY_KIND_GCP, CommandIdOf("NewGCPLayer"));
    add(sub, IDS_LAY_KIND_SELECTION, CommandIdOf("NewSelectionLayer"));
    add(menu.get(), IDS_LAY_MENU_FROM_FILE, CommandIdOf("LayerFromFile"));
    menu->addSeparator();
    add(menu.get(), IDS_LAY_MENU_RASTERIZE, m_rasterizeId);
    add(menu.get(), IDS_LAY_MENU_DUPLICATE, CommandIdOf("DuplicateLayer"));
    QAction* move = add(menu.get(), IDS_LAY_MENU_MOVE, CommandIdOf("MoveLayer"));
    move->setCheckable(true);
    move->setChecked(on("MoveLayer"));
    // This entry is left out when the command is not registered, and its caption comes from the
    // registry instead of the plug-in's own strings.
    if (const unsigned int fit = CommandIdOf("FitLayerInScreen")) {
        Ckor_fncFunctions* functions = FunctionsOf(m_kor);
        const char* caption = functions ? functions->GetFuncDescriptionByName("FitLayerInScreen") : nullptr;
        menu->addAction(QString::fromUtf8(caption ? caption : ""))->setData(fit);
    }
    menu->addSeparator();
    add(menu.get(), IDS_LAY_MENU_UNION_VISIBLE, CommandIdOf("UnionVisibleLayers"));
    add(menu.get(), IDS_LAY_MENU_UNION_DOWN, CommandIdOf("UnionDownLayer"));
    menu->addSeparator();
    add(menu.get(), IDS_LAY_MENU_DELETE, CommandIdOf("DeleteLayer"));
    menu->addSeparator();
    QAction* bands = add(menu.get(), IDS_LAY_MENU_BANDS, CommandIdOf("BandsPanel"));
    bands->setCheckable(true);
    bands->setChecked(on("ShowBands"));
    QAction* properties = add(menu.get(), IDS_LAY_MENU_PROPERTIES, CommandIdOf("PropertiesPanel"));
    properties->setCheckable(true);
    properties->setChecked(on("PropertiesPanel"));

    CItemData* data = DataOf(m_tree->currentItem());
    // The entries for vector objects need a layer item, not a heading, and the use lock while the
    // counts are read. If the lock is refused the menu simply comes without them.
    if (data && data->kind == 1 && m_document->LockDocument(2, nullptr, -1, 0)) {
        Ckor_Layers* layers = LayersOf(m_document);
        Ckor_Layer* layer = layers ? layers->GetLayer(data->number) : nullptr;
        auto* vector = dynamic_cast<Ckor_Vector*>(Ckor_Layer::GetVector(layer));
        if (vector) {
            const int64_t lines = vector->GetLineCount(), points = vector->GetPointCount();
            const int64_t polygons = vector->GetPolygonCount(), texts = vector->GetTextCount();
            // An empty vector layer gets none of these entries. One with 5 lines and 2 texts gets
            // the categories entry and the styles for lines and texts, but not those for points or
            // polygons; labels also needs its command registered.
            if (lines + points + polygons + texts > 0) {
                if (const unsigned int labels = CommandIdOf("VectorLayerLabels")) {
                    menu->addSeparator();
                    add(menu.get(), IDS_LAY_MENU_LABELS, labels);
                }
                add(menu.get(), IDS_LAY_MENU_CATEGORIES, CommandIdOf("SetCategories"));
                menu->addSeparator();
                if (lines > 0)
                    add(menu.get(), IDS_LAY_MENU_STYLE_LINES, m_styleIds[0]);
                if (points > 0)
                    add(menu.get(), IDS_LAY_MENU_STYLE_POINTS, m_styleIds[1]);
                if (polygons > 0)
                    add(menu.get(), IDS_LAY_MENU_STYLE_POLYGONS, m_styleIds[2]);
                if (texts > 0)
                    add(menu.get(), IDS_LAY_MENU_STYLE_TEXTS, m_styleIds[3]);
            }
        }
        m_document->UnlockDocument(2, nullptr, -1);
    }
    return menu;
}

// The style entries share one command, so the choice is passed through that command's data buffer:
// the kind, document and layer are written there and the private id is replaced by the command's
// own. Other ids pass to OnCommand unchanged.
void CLayersPanel::OnContextMenuChoice(unsigned int id)
{
    if (id == 0)
        return;
    const int styleIndex = CommandIndex(m_kor, "SetLayerStyle");
    if (styleIndex >= 0) {
        OV_FUNCTION_IDENTIFY record;
        std::memset(&record, 0, sizeof(record));
        FunctionsOf(m_kor)->GetFunctionInfo(styleIndex, &record);
        // The size test keeps the writes below inside the buffer when the registered one is
        // missing or smaller than this structure.
        if (auto* style = static_cast<SET_LAYER_STYLE_DATA*>(record.dataBuffer);
            style && record.dataBufferSize >= sizeof(SET_LAYER_STYLE_DATA)) {
            // Indexed like m_styleIds. Choosing the points entry, slot 1, stores object kind 1;
            // the texts entry, slot 3, stores 5.
            const int kinds[4] = {2, 1, 3, 5};
            for (int k = 0; k < 4; ++k)
                if (id == m_styleIds[k]) {
                    style->objectKind = kinds[k];
                    id = record.commandId;
                }
            style->document = m_document;
            CItemData* data = DataOf(m_tree->currentItem());
            // Style entries are offered only for a layer item, so for them the number is a layer
            // index.
            style->layerIndex = data ? data->number : -1;
        }
    }
    OnCommand(id);
}

// The menu has to outlive the choice, since the chosen action belongs to it; the local pointer
// frees it on return. Dismissing the menu gives null and runs nothing.
void CLayersPanel::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    if (!menu)
        return;
    QAction* chosen = menu->exec(event->globalPos());
    if (chosen)
        OnContextMenuChoice(chosen->data().toUInt());
}

// Messages are dropped while listening is 0. For most layer messages param.object must be the
// shown document and wParam is the layer index; each case first brings the picture cache in line
// with the new indices, then fills the tree, because the fill reads pictures by index.
void CLayersPanel::OnFunctionMessage(const OV_PARAM& param)
{
    if (!m_data || m_data->listening == 0)
        return;
    // Retries a switch that SetDocument could not lock. It comes before the ownership test so that
    // this same message is judged against the new document.
    if (m_pendingDocument)
        SetDocument(ActiveDocument(m_kor));
    const bool own = m_document && param.object == m_document;
    const int index = static_cast<int>(param.wParam);
    switch (param.message) {
    case 1:
    case 7:
        SetDocument(ActiveDocument(m_kor));
        break;
    case FNMSG_DOCUMENT_NEW:
        if (own) {
            m_bitmaps.Clear();
            FillTree(0);
        }
        break;
    case FNMSG_LAYER_CHANGED:
    case FNMSG_LAYER_REPLACED:
        if (own) {
            // Only this layer's picture is dropped; the fill asks for a new one and reuses the
            // rest.
            m_bitmaps.SetBitmap(index, nullptr, 0);
            FillTree(0);
        }
        break;
    case FNMSG_DOCUMENT_MODIFIED:
        if (own)
            UpdateCaption();
        break;
    case FNMSG_LAYER_ADDED:
        if (own)
            FillTree(0);
        break;
    case FNMSG_LAYER_INSERTED:
        if (own) {
            // An empty slot moves the later pictures up by one: after an insert at 1, the picture
            // of the former layer 1 is found at 2.
            m_bitmaps.InsertAt(index, LAYER_BITMAP{});
            FillTree(0);
        }
        break;
    case FNMSG_LAYER_REMOVED:
        if (own) {
            // Removes the slot as well as the picture, so that later entries move down together
            // with their layers.
            m_bitmaps.RemoveBitmap(index);
            FillTree(0);
        }
        break;
    case FNMSG_LAYER_EDIT:
    case FNMSG_LAYER_EDIT_FLAGS:
        // Only the marks differ, so the rebuild is spared and the items stay.
        if (own)
            FillTree(2);
        break;
    case FNMSG_LAYER_VISIBILITY:
    case FNMSG_LAYER_HIDDEN:
        if (own)
            FillTree(0);
        break;
    case FNMSG_LAYER_MOVED:
        if (own) {
            // The layer trades places with its upper neighbour: for index 2 the pictures 2 and 3
            // are swapped. The downward case below swaps 2 and 1.
            m_bitmaps.SwapBitmaps(index, index + 1);
            FillTree(0);
        }
        break;
    case FNMSG_LAYER_MOVED_DOWN:
        if (own) {
            m_bitmaps.SwapBitmaps(index, index - 1);
            FillTree(0);
        }
        break;
    case FNMSG_LAYER_MOVED_TO:
        if (own) {
            FillTree(0);
            m_document->InvalidateViews(1, -1);
        }
        break;
    case FNMSG_LAYER_PROPERTY:
        // This message carries the layer's attributes as its object, not the document, so the
        // usual ownership test cannot serve. The layers are searched for the one with those
        // attributes, and lParam is read as the property's name.
        if (m_document && m_document->LockDocument(2, nullptr, -1, 0)) {
            Ckor_Layers* layers = LayersOf(m_document);
            bool found = false;
            for (int i = 0; layers && i < layers->GetNumberLayers() && !found; ++i)
                found = layers->GetLayer(i) && static_cast<void*>(layers->GetLayer(i)->GetAttributes()) == param.object;
            const char* name = reinterpret_cast<const char*>(param.lParam);
            if (found && name) {
                // A new name matters in every sort mode, whereas a new group changes the tree only
                // when it is arranged by groups.
                if (std::strcmp(name, "Название") == 0 || (std::strcmp(name, "Группа") == 0 && m_sortMode == kSortGroups))
                    FillTree(0);
            }
            m_document->UnlockDocument(2, nullptr, -1);
        }
        break;
    case FNMSG_DOCUMENT_DESTROYED:
        if (own) {
            m_bitmaps.Clear();
            m_pendingDocument = 0;
            // The pointer is dropped without any lock or unlock, and before the caption and tree
            // are refreshed, since both would otherwise call into a document that is going away.
            m_document = nullptr;
            UpdateCaption();
            m_bitmaps.Clear();
            FillTree(0);
        }
        break;
    case FNMSG_DOCUMENT_LOCKED:
    case FNMSG_DOCUMENT_UNLOCKED: {
        const bool enabled = m_document && m_document->IsLockDocument(4) == 0;
        // The tree is rebuilt only when its enabled state would really change, so repeated lock
        // messages cost no refill. The toolbar is refreshed in either case.
        if (m_tree && enabled != m_tree->isEnabled()) {
            FillTree(0);
            SetTreeEnabled(enabled);
        }
        Ckor_MainFrame* frame = FrameOf(m_kor);
        ov::ResourceModuleScope frameState(frame ? frame->GetModuleState() : ov::CurrentResourceModule());
        UpdateToolBarStates();
        break;
    }
    default:
        break;
    }
}

// ------------------------------------------------------------------ the command's callbacks

bool LayersPanelExecute(CKOR* context, OV_PARAM* param)
{
    // Exceptions end here as a plain false, so none of them reaches the registry that called.
    try {
        Ckor_MainFrame* frame = FrameOf(context);
        ov::ResourceModuleScope frameState(frame ? frame->GetModuleState() : ov::CurrentResourceModule());
        LAYERS_PANEL_DATA* data = GetLayersPanelData(context, param);
        // A call without a parameter block counts as a run, which is how ActivateCommand starts
        // it.
        const uint32_t message = param ? param->message : FNMSG_EXECUTE;
        if (!data)
            return false;
        switch (message) {
        case FNMSG_LOAD_STATE:
            // With nothrow, a failed allocation leaves a null panel, which the other branches test
            // for. Listening stays off until the pane is first shown.
            data->panel = new (std::nothrow) CLayersPanel(context, data);
            data->listening = 0;
            return true;
        case FNMSG_LAYOUT_LOADED: {
            CLayersPanel* pane = data->panel;
            if (!pane)
                return true;
            PlacePanelAfterLayout(context, pane, "CBandsPanel");
            pane->UpdateCaption();
            return true;
        }
        case FNMSG_TOOL_DEACTIVATE:
            if (data->panel)
                data->panel->HidePanel();
            return true;
        case FNMSG_APP_CLOSING:
            if (data->panel) {
                // The order matters: hiding and releasing still need the registry and the
                // application, which the destructor does not touch. The pointer is cleared last,
                // so a later message finds no panel to relay to.
                data->panel->HidePanel();
                data->panel->ReleaseCommands();
                delete data->panel;
                data->panel = nullptr;
            }
            return true;
        case FNMSG_EXECUTE: {
            CLayersPanel* pane = data->panel;
            if (!pane)
                return true;
            Ckor_fncFunctions* functions = FunctionsOf(context);
            const int self = functions ? functions->GetFuncIndex(static_cast<OV_ExecuteProc>(LayersPanelExecute)) : -1;
            // The command's checked bit is taken as the wanted state: set means show the pane,
            // clear means hide it.
            const bool on = self >= 0 && (CommandState(context, self) & OV_STATE_CHECKED);
            const int bands = CommandIndex(context, "BandsPanel");
            if (on) {
                pane->SetDocument(ActiveDocument(context));
                pane->QDockWidget::setVisible(true);
                pane->raise();
                // Bands that were closed together with this pane are reopened once, unless they
                // are on already. The mark is then reset, so a later run does not reopen bands the
                // user has closed.
                if (data->bandsWasOn) {
                    if (bands >= 0 && !(CommandState(context, bands) & OV_STATE_CHECKED))
                        functions->DoFunction(bands, nullptr, 1);
                    data->bandsWasOn = 0;
                }
                // Must be set once the pane is visible, because OnFunctionMessage ignores
                // everything until then, including the retry of a document whose lock was refused
                // above.
                data->listening = 1;
                // SetDocument returns early when the document is unchanged, so the tree is filled
                // here regardless.
                pane->FillTree(0);
                pane->UpdateToolBarStates();
            } else {
                pane->HidePanel();
                if (bands >= 0) {
                    // The bands panel goes with this one, and its state is remembered for the next
                    // showing. If it was on, bandsWasOn becomes 1 and the run switches it off; if
                    // it was off, 0 is stored and it is left alone.
                    const bool bandsOn = (CommandState(context, bands) & OV_STATE_CHECKED) != 0;
                    data->bandsWasOn = bandsOn ? 1 : 0;
                    if (bandsOn)
                        functions->DoFunction(bands, nullptr, 1);
                }
            }
            return true;
        }
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

void LayersPanelMessage(CKOR* context, OV_PARAM* param)
{
    // Before the pane is created and after it is deleted the buffer holds no panel, and the
    // message is dropped.
    RelayToPanel<LAYERS_PANEL_DATA, &GetLayersPanelData>(context, param);
}
