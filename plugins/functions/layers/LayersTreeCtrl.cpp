/*
 * Draws the rows of the layer tree and turns mouse and key input on them into changes of the
 * document. A press remembers the item, a move past the start distance makes it a drag that grabs
 * the mouse, and the release passes the item and the window under the pointer to Drop, which picks
 * the handler for the tree, the toolbar or a document. The mouse handlers change layers only under
 * a document lock. A change can refill the tree and delete its items, so a handler copies what it
 * needs from an item before it changes anything.
 */
#include "LayersTreeCtrl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstring>
#include <vector>

#include "LayerCopy.h"
#include "LayersCommands.h"
#include "LayersPanel.h"
#include "LayersToolBar.h"
#include "context/Document.h"
#include "context/Functions.h"
#include "context/History.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/View.h"
#include "document/OrvDoc.h"
#include "registry/RegisterClasses.h"

using namespace layersfx;

namespace {

// Holds the number of a row's state picture. The delegate reads it when painting, and a press on
// the lamp half writes it.
constexpr int kTreeStateRole = Qt::UserRole + 2;

// A null layer and a layer without a registered class both give "UNKNOWN", so the result can
// always be compared with the class name of a type folder.
const char* TreeClassOf(Ckor_Layer* layer)
{
    Ckor_RegisterClass* registered = layer ? layer->GetRegisterClass() : nullptr;
    return registered ? registered->GetNameClass() : "UNKNOWN";
}

// Draws a row: the state picture, then the item's picture, then its label.
class CLayersItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The width follows the fixed layout and not the style's own: a label 50 pixels wide needs 100
    // + 50 + 8 = 158. The height is the same for every row, which the tree's uniform row heights
    // rely on.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(CLayersTreeCtrl::kRowHeight);
        size.setWidth(CLayersTreeCtrl::kLabelLeft + option.fontMetrics.horizontalAdvance(index.data().toString()) + 8);
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        painter->save();
        if (option.state & QStyle::State_Selected)
            painter->fillRect(r, option.palette.highlight());
        // Centres the pictures, which are 24 pixels high: a row of 28 leaves 2 pixels above and
        // below.
        const int top = r.top() + (r.height() - 24) / 2;
        const QVariant state = index.data(kTreeStateRole);
        // An item without a state, or with a negative one, gets no picture. Its place stays empty,
        // because the icon and the label keep their fixed offsets.
        if (state.isValid() && state.toInt() >= 0)
            painter->drawImage(QPoint(r.left(), top), StatePicture(state.toInt()));
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull())
            painter->drawPixmap(r.left() + CLayersTreeCtrl::kIconLeft, top, icon.pixmap(32, 24));
        painter->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                               : option.palette.text().color());
        painter->drawText(QRect(r.left() + CLayersTreeCtrl::kLabelLeft, r.top(), r.width(), r.height()),
                          Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
        painter->restore();
    }
};

}  // namespace

CLayersTreeCtrl::CLayersTreeCtrl(CLayersPanel* owner)
    : ownerPanel(owner)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view measure one row and use its height for all, which holds because the delegate's
    // size hint fixes the height.
    setUniformRowHeights(true);
    // The view does not take ownership of a delegate; passing the tree as parent is what deletes
    // it.
    setItemDelegate(new CLayersItemDelegate(this));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    setPalette(palette);
    // Every change of the selection, by key, mouse or code, reaches the panel here. Code that
    // wants to select without this effect has to block the selection model's signals, as the press
    // handler does.
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (ownerPanel)
            ownerPanel->SelectEditLayer();
    });
}

CLayersTreeCtrl::~CLayersTreeCtrl() = default;

// Starts from the item's own rectangle, which begins further right the deeper the item is nested,
// so the result includes the indentation.
int CLayersTreeCtrl::LabelLeft(QTreeWidgetItem* item) const
{
    return visualItemRect(item).left() + kLabelLeft;
}

// Measures from the item's left edge, so nesting does not matter: for an item that starts at 20, a
// point at 90 gives x = 70 and hits the icon, which covers 68 to 99. The gap from 64 to 67, the
// indentation to the left (negative x) and the space after the label all give kBeside.
CLayersTreeCtrl::Hit CLayersTreeCtrl::HitTest(const QPoint& point, QTreeWidgetItem** item) const
{
    QTreeWidgetItem* found = itemAt(point);
    // Written before the early return, so the caller gets null and not an old value when the point
    // is on no item.
    if (item)
        *item = found;
    if (!found)
        return kNowhere;
    const QRect rect = visualItemRect(found);
    const int x = point.x() - rect.left();
    if (x >= 0 && x < kStateWidth)
        return kStateIcon;
    if (x >= kIconLeft && x < kIconLeft + 32)
        return kIcon;
    const int label = fontMetrics().horizontalAdvance(found->text(0)) + 4;
    if (x >= kLabelLeft && x < kLabelLeft + label)
        return kLabel;
    return kBeside;
}

// Without a document the press is swallowed and does not even reach the base class, so the
// selection cannot change.
void CLayersTreeCtrl::mousePressEvent(QMouseEvent* event)
{
    Ckor_Document* document = ownerPanel ? ownerPanel->GetDocument() : nullptr;
    if (!document)
        return;
    const QPoint point = event->position().toPoint();
    QTreeWidgetItem* item = nullptr;
    const Hit hit = HitTest(point, &item);
    if (event->button() == Qt::LeftButton) {
        // Set even when no item was hit: the null then keeps the following moves from starting a
        // drag.
        m_pressItem = item;
        m_pressPoint = point;
    }
    CItemData* data = CLayersPanel::DataOf(item);
    if (event->button() == Qt::LeftButton && hit == kStateIcon && data && data->kind == 1) {
        // The label starts 100 pixels from the item's edge, so this limit lies 100 - 68 = 32
        // pixels in, halfway across the state picture: 0 to 31 is the lamp, 32 to 63 the mark.
        if (point.x() < LabelLeft(item) - 68) {
            const int index = data->number;
            // The lamp half: visibility only, the selection stays.
            if (!document->LockDocument(4, nullptr, 0, 1)) {
                QTreeWidget::mousePressEvent(event);
                return;
            }
            LAYERS_PANEL_DATA* words = ownerPanel->GetData();
            Ckor_Layers* layers = LayersOf(document);
            // The word is 0 just for the length of the change. This row's picture is then set by
            // hand below, so the item has to survive until that line.
            if (words)
                words->listening = 0;
            if (layers)
                layers->SetLayerVisible(index, layers->IsLayerVisible(index) ? 0 : 1, 1);
            if (words)
                words->listening = 1;
            item->setData(0, kTreeStateRole, ownerPanel->StateImageOf(layers, index));
            document->UnlockDocument(4, nullptr, -1);
            document->RedrawViews(1, index);
            viewport()->update();
            // Forgetting the press keeps a click on the lamp from growing into a drag. The base
            // class is not called either, as it would select the row.
            m_pressItem = nullptr;
            return;
        }
        {
            // With the signals blocked, making the item current does not run the selection
            // handler. The explicit call that follows does the work instead, also when the item
            // was selected already and no signal would have come.
            const QSignalBlocker block(selectionModel());
            setCurrentItem(item);
        }
        ownerPanel->SelectEditLayer();
        QTreeWidget::mousePressEvent(event);
        return;
    }
    // Applies to every mouse button, so a right click selects the layer as well. The tree's own
    // selection signal then tells the panel.
    if (hit == kIcon || hit == kLabel) {
        setCurrentItem(item);
    }
    QTreeWidget::mousePressEvent(event);
}

void CLayersTreeCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_dragging) {
        dragPoint = event->globalPosition().toPoint();
        // A move without the left button means that the release went unseen; the drag ends here,
        // so the mouse does not stay grabbed.
        if (!(event->buttons() & Qt::LeftButton))
            EndDrag(dragPoint);
        return;
    }
    // The distance is the sum of both axes: with a start distance of 10, a move by 6 and 4 begins
    // the drag, one by 5 and 4 does not.
    if ((event->buttons() & Qt::LeftButton) && m_pressItem &&
        (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        // The drag owns the mouse until the button is released, wherever the pointer goes.
        dragItem = m_pressItem;
        dragPoint = event->globalPosition().toPoint();
        m_dragging = true;
        grabMouse(Qt::DragMoveCursor);
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}

void CLayersTreeCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging && event->button() == Qt::LeftButton) {
        EndDrag(event->globalPosition().toPoint());
        return;
    }
    // A release without a drag is a plain click; the item is forgotten, so that a later move
    // cannot pick it up.
    m_pressItem = nullptr;
    QTreeWidget::mouseReleaseEvent(event);
}

// Clears the whole drag state before the drop runs. The drop may refill the tree and delete the
// items these fields point at, and events handled meanwhile must find no drag under way. Only the
// local pointer carries the item on.
void CLayersTreeCtrl::EndDrag(const QPoint& screenPoint)
{
    m_dragging = false;
    releaseMouse();
    QTreeWidgetItem* dragged = dragItem;
    dragItem = nullptr;
    m_pressItem = nullptr;
    dragPoint = screenPoint;
    Drop(dragged, QApplication::widgetAt(screenPoint), screenPoint);
}

void CLayersTreeCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Insert && event->key() != Qt::Key_Delete) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    CKOR* kor = ownerPanel ? ownerPanel->GetKor() : nullptr;
    Ckor_fncFunctions* functions = FunctionsOf(kor);
    OV_PARAM param;
    std::memset(&param, 0, sizeof(param));
    // Without the functions object the zeroed parameter gets its message and call mode by hand, so
    // the callbacks see an execute call by the user in both cases.
    if (functions)
        functions->SetParamDefault(&param, FNMSG_EXECUTE);
    else
        param.message = FNMSG_EXECUTE, param.callMode = OV_CALL_USER;
    // The two callbacks run directly, not through the registry.
    if (event->key() == Qt::Key_Insert)
        LayerFromFileExecute(kor, &param);
    else
        DeleteLayerExecute(kor, &param);
}

// Tests the tree first, then the toolbar, then the application's windows. A drop anywhere else
// changes nothing.
void CLayersTreeCtrl::Drop(QTreeWidgetItem* dragged, QWidget* window, const QPoint& screenPoint)
{
    if (!dragged || !ownerPanel)
        return;
    if (window && (window == this || window == viewport() || isAncestorOf(window))) {
        DropInTree(dragged, viewport()->mapFromGlobal(screenPoint));
        return;
    }
    CLayersToolBar* toolBar = ownerPanel->GetToolBar();
    if (window && toolBar && (window == toolBar || toolBar->isAncestorOf(window))) {
        DropOnToolBar(dragged, screenPoint);
        return;
    }
    Ckor_MainApp* app = AppOf(ownerPanel->GetKor());
    // The widget under the pointer may be a child of the window that the application knows, so the
    // search climbs through the parents until one has type 1 or 2.
    for (QWidget* w = window; w && app; w = w->parentWidget()) {
        const int type = app->GetWndType(w);
        if (type == 1 || type == 2) {
            DropOnDocument(dragged, w, type);
            return;
        }
    }
}

// What a drop does depends on the sort mode: in draw order the layer takes the target's position,
// by groups it changes its group, and by type nothing changes. The tree is refilled in each case,
// after any lock has been given back.
void CLayersTreeCtrl::DropInTree(QTreeWidgetItem* dragged, const QPoint& point)
{
    Ckor_Document* document = ownerPanel->GetDocument();
    Ckor_Layers* layers = LayersOf(document);
    QTreeWidgetItem* target = nullptr;
    const Hit hit = HitTest(point, &target);
    // The space beside a label does not count as the item, although the hit test still returns the
    // item there.
    const bool onItem = hit == kStateIcon || hit == kIcon || hit == kLabel;
    const int mode = ownerPanel->GetSortMode();
    // The items go with the first refill that a change's message causes: keep their data.
    CItemData* fromData = CLayersPanel::DataOf(dragged);
    CItemData* toData = CLayersPanel::DataOf(target);
    if (!document || !layers || !fromData) {
        ownerPanel->FillTree(0);
        return;
    }
    const CItemData from = *fromData;
    const CItemData to = toData ? *toData : CItemData(-1, -1);
    const bool hasTarget = toData != nullptr;
    const bool self = target == dragged;
    if (mode == CLayersPanel::kSortOrder && onItem && !self && hasTarget) {
        if (!document->LockDocument(4, nullptr, 0, 0)) {
            ownerPanel->FillTree(0);
            return;
        }
        // The stored picture moves with its layer, and does so first, because the message sent by
        // the position change can already refill the tree.
        ownerPanel->GetBitmaps().MoveBitmap(from.number, to.number);
        layers->SetLayerPos(from.number, to.number, 1, 1);
        document->UnlockDocument(4, nullptr, -1);
    } else if (mode == CLayersPanel::kSortGroups && !self && (!onItem || hasTarget)) {
        if (!document->LockDocument(4, nullptr, 0, 0)) {
            ownerPanel->FillTree(0);
            return;
        }
        // Empty space stands for group 0, a folder for its own number and a layer for the group it
        // is in: dropped on a layer of group 3, the dragged one joins group 3.
        int group = 0;
        if (onItem)
            group = to.kind == 0 ? to.number : GroupOf(layers->GetLayer(to.number));
        bool changed = false;
        auto regroup = [&](Ckor_Layer* layer) {
            // Layers already in the group are passed over, so a drop without effect does not mark
            // the document as modified.
            if (layer && GroupOf(layer) != group) {
                SetGroup(layer, group, 1);
                changed = true;
            }
        };
        if (from.kind == 1) {
            regroup(layers->GetLayer(from.number));
        } else if (from.kind == 0) {
            // A dragged folder takes all its layers along. They are gathered before the first one
            // is regrouped, so the walk sees the groups as they were at the drop.
            std::vector<Ckor_Layer*> members;
            for (int i = 0; i < layers->GetNumberLayers(); ++i)
                if (GroupOf(layers->GetLayer(i)) == from.number)
                    members.push_back(layers->GetLayer(i));
            for (Ckor_Layer* member : members)
                regroup(member);
        }
        // Regrouping records no undo item, so the modified mark is all that keeps it from
        // being lost at closing.
        if (changed)
            document->SetModifiedFlag(1);
        document->UnlockDocument(4, nullptr, -1);
    }
    ownerPanel->FillTree(0);
}

void CLayersTreeCtrl::DropOnToolBar(QTreeWidgetItem* dragged, const QPoint& screenPoint)
{
    CLayersToolBar* toolBar = ownerPanel->GetToolBar();
    const int id = toolBar->OnToolHitTest(toolBar->mapFromGlobal(screenPoint));
    // The hit test gives -1 for no button and 0 for one without a usable id; both are refused
    // below, before the id is compared as unsigned.
    CItemData* data = CLayersPanel::DataOf(dragged);
    // A folder names no layer: only a layer item can be deleted there.
    if (id <= 0 || static_cast<unsigned int>(id) != ownerPanel->DeleteLayerId() || !data || data->kind != 1)
        return;
    // Taken out now, since the deletion can refill the tree and delete the item with its data.
    const int index = data->number;
    Ckor_Document* document = ownerPanel->GetDocument();
    if (!document || !document->LockDocument(4, nullptr, 0, 0))
        return;
    DeleteLayerWithGroup(document, index);
    // The layer that moved into the gap becomes the edit layer, or the last one when the end was
    // cut off: with 4 layers left, index 1 stays 1 and index 4 becomes 3.
    if (Ckor_Layers* layers = LayersOf(document); layers && layers->GetNumberLayers() > 0)
        layers->SetLayerEdit(std::min(index, layers->GetNumberLayers() - 1), 1, 1);
    document->UnlockDocument(4, nullptr, -1);
    document->RedrawViews(1, -1);
    ownerPanel->FillTree(0);
}

// Copies a layer, or all layers of a group or type folder, into the document of the view under the
// pointer. A window of type 1, or a view that gives no document, leads to a new document. Choosing
// the target, locking, copying and unlocking follow each other, and the panel is then set to the
// active document.
void CLayersTreeCtrl::DropOnDocument(QTreeWidgetItem* dragged, QWidget* window, int type)
{
    CKOR* kor = ownerPanel->GetKor();
    Ckor_MainApp* app = AppOf(kor);
    Ckor_MainFrame* frame = FrameOf(kor);
    Ckor_Document* source = ownerPanel->GetDocument();
    CItemData* dragData = CLayersPanel::DataOf(dragged);
    if (!app || !frame || !source || !dragData)
        return;
    // The copies refill the tree: keep the item's data.
    const CItemData dragCopy = *dragData;
    const CItemData* data = &dragCopy;
    Ckor_Document* target = nullptr;
    if (type == 2) {
        Ckor_View* view = frame->GetViewFromHandle(window);
        if (view && view->GetObjectType() == 4)
            target = view->GetDocument();
    }
    // The source layers the drop copies, in ascending index.
    auto sourceIndices = [&]() {
        // Worked out anew at each call, so the list fits the layers as they stand under the lock
        // held at that moment.
        std::vector<int> indices;
        Ckor_Layers* layers = LayersOf(source);
        for (int i = 0; layers && i < layers->GetNumberLayers(); ++i) {
            Ckor_Layer* layer = layers->GetLayer(i);
            if ((data->kind == 1 && i == data->number) || (data->kind == 0 && GroupOf(layer) == data->number) ||
                (data->kind == 2 && data->className == TreeClassOf(layer)))
                indices.push_back(i);
        }
        return indices;
    };
    bool created = false;
    if (!target) {
        // One layer with geo info among those to be copied is enough to choose the first kind of
        // new document. If the source cannot be locked, the second kind is made.
        bool georeferenced = false;
        if (source->LockDocument(2, nullptr, -1, 0)) {
            Ckor_Layers* layers = LayersOf(source);
            for (int i : sourceIndices())
                if (layers->GetLayer(i) && layers->GetLayer(i)->GetGeoInfoA())
                    georeferenced = true;
            source->UnlockDocument(2, nullptr, -1);
        }
        target = georeferenced ? app->CreateNewDocument(0, 0) : app->CreateNewDocumentEx(0, 0);
        if (!target) {
            ownerPanel->SetDocument(frame->GetActiveDocument());
            ownerPanel->FillTree(0);
            return;
        }
        created = true;
    }
    // True only when every lock needed is held. Within one document a single lock of kind 4 does;
    // otherwise the source is locked with 2 and the target with 4, and the source is given back if
    // the target refuses.
    bool locked = false;
    if (target == source) {
        locked = source->LockDocument(4, nullptr, 0, 0) != 0;
    } else if (source->LockDocument(2, nullptr, -1, 0)) {
        locked = target->LockDocument(4, nullptr, 0, 0) != 0;
        if (!locked)
            source->UnlockDocument(2, nullptr, -1);
    }
    if (locked) {
        const std::vector<int> indices = sourceIndices();
        Ckor_History* history = target->GetHistory();
        Ckor_HistoryItem* item = nullptr;
        // An empty folder records no undo item. All copies of one drop share the same item.
        if (history && (data->kind == 1 || !indices.empty())) {
            const int itemIndex = history->AddItem(ownerPanel->GetDropText().c_str(), 1, nullptr, 0);
            item = itemIndex >= 0 ? history->GetItem(itemIndex) : nullptr;
        }
        int shift = 0;
        for (int index : indices) {
            // Copies into the same document land above their source and push the rest up.
            const int made = CopyLayer(index + shift, item, frame, target, source);
            // For indices 1 and 3 in one document: the copy of 1 lands at 2, shift becomes 1, and
            // the layer that was at 3 is fetched from 4. A failed copy, or one into another
            // document, moves nothing in the source and leaves the shift alone.
            if (made >= 0 && target == source && made <= index + shift + 1)
                ++shift;
        }
        if (target == source) {
            source->UnlockDocument(4, nullptr, -1);
        } else {
            source->UnlockDocument(2, nullptr, -1);
            target->UnlockDocument(4, nullptr, -1);
        }
    }
    // A document that this drop made and left empty goes again; one the user had stays.
    if (created && target->LockDocument(2, nullptr, -1, 0)) {
        Ckor_Layers* layers = LayersOf(target);
        const bool empty = !layers || layers->GetNumberLayers() == 0;
        target->UnlockDocument(2, nullptr, -1);
        if (empty) {
            if (auto* closing = dynamic_cast<COrvDoc*>(target))
                closing->CloseDocument();
            else
                app->RemoveDocument(target);
            // The new document is gone; with the source in its place, the code below does not
            // touch it.
            target = source;
        }
    }
    if (target != source)
        if (Ckor_View* view = target->GetView(4, 0))
            frame->InitialView(view->GetHWND());
    ownerPanel->SetDocument(frame->GetActiveDocument());
    ownerPanel->FillTree(0);
}
