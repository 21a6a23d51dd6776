#pragma once
// The layers panel: a docking pane that shows the active document's layers as a tree (in draw
// order, by groups or by type), with a toolbar and a context menu for the layer commands. It
// belongs to the toggle command "LayersPanel", whose data buffer (LAYERS_PANEL_DATA) holds it.

#include <cstdint>
#include <memory>
#include <map>
#include <string>

#include "LayerBitmaps.h"
#include "LayersCommon.h"
#include "controls/Pane.h"

class CKOR;
class CLayersToolBar;
class CLayersTreeCtrl;
class Ckor_Document;
class Ckor_Layer;
class Ckor_Layers;
class QMenu;
class QTreeWidgetItem;

// What every tree item carries: 0 a group folder (number = group, 0 "Нет группы"), 1 a layer
// (number = layer index), 2 a type folder (className).
class CItemData {
public:
    CItemData(int kind, int number, std::string className = {})
        : kind(kind)
        , number(number)
        , className(std::move(className))
    {
    }
    virtual ~CItemData() = default;

    int kind;
    int number;
    std::string className;
};

class CLayersPanel : public COV_Pane {
    Q_OBJECT
public:
    enum : int { kSortOrder = 0, kSortGroups = 1, kSortType = 2 };
    // The six state pictures (index 0 is a placeholder for 1).
    enum : int { kVisible = 1, kHidden = 2, kVisibleEdit = 3, kHiddenEdit = 4, kVisibleActive = 5, kHiddenActive = 6 };

    CLayersPanel(CKOR* context, LAYERS_PANEL_DATA* data);
    ~CLayersPanel() override;

    CKOR* GetKor() const { return m_kor; }
    LAYERS_PANEL_DATA* GetData() const { return m_data; }
    Ckor_Document* GetDocument() const { return m_document; }
    int GetSortMode() const { return m_sortMode; }
    void SetSortMode(int mode);
    CLayersTreeCtrl* GetTree() const { return m_tree; }
    CLayersToolBar* GetToolBar() const { return m_toolBar; }
    CLayerBitmaps& GetBitmaps() { return m_bitmaps; }
    int IsPendingDocument() const { return m_pendingDocument; }
    const std::string& GetDropText() const { return m_dropText; }

    // Unregisters "RasterizeLayer" and gives the pane's ids back (before the pane is deleted).
    void ReleaseCommands();
    void SetDocument(Ckor_Document* document);
    void UpdateCaption();
    bool ActivateCommand();
    bool DeactivateCommand();
    void HidePanel();
    // 0 and 1 rebuild, 2 refreshes marks and selection, others only enable the tree.
    void FillTree(int mode);
    void SelectEditLayer();
    int StateImageOf(Ckor_Layers* layers, int index) const;
    bool OnShowPane(bool show) override;
    // The listener's work for one function message.
    void OnFunctionMessage(const OV_PARAM& param);
    // The pane's command routing: its own four ids, every other through the registry.
    void OnCommand(unsigned int id);
    // Enabled and checked states of the toolbar's buttons.
    void UpdateToolBarStates();
    // The context menu as it would open now; null when it would not (no document, tree disabled).
    std::unique_ptr<QMenu> BuildContextMenu();
    // After a context-menu choice: the "SetLayerStyle" buffer is filled, then the id routed.
    void OnContextMenuChoice(unsigned int id);

    // Ids: the pane's own and those of the commands it reaches.
    unsigned int PaneId() const { return m_paneId; }
    unsigned int SortOrderId() const { return m_sortOrderId; }
    unsigned int SortGroupsId() const { return m_sortGroupsId; }
    unsigned int SortTypeId() const { return m_sortTypeId; }
    unsigned int NewLayerId() const { return m_newLayerId; }
    unsigned int DeleteLayerId() const { return m_deleteLayerId; }
    unsigned int RasterizeId() const { return m_rasterizeId; }
    unsigned int CommandIdOf(const char* key) const;
    unsigned int StyleId(int which) const { return m_styleIds[which]; }

    // The item data of a tree item; null when it has none.
    static CItemData* DataOf(QTreeWidgetItem* item);

protected:
    void AdjustLayout() override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void InitCommandIds();
    void BuildToolBar();
    void AddLayerItem(Ckor_Layers* layers, int index, QTreeWidgetItem* parent, QTreeWidgetItem*& selected);
    void UpdateItemMarks(QTreeWidgetItem* item, Ckor_Layers* layers);
    QIcon LayerIcon(Ckor_Layer* layer, int index);
    void ClearTree();
    void SetTreeEnabled(bool enabled);

    int m_pendingDocument = 0;
    std::string m_dropText;
    unsigned int m_paneId = 0;
    unsigned int m_treeId = 0;
    unsigned int m_toolbarId = 0;
    unsigned int m_sortOrderId = 0;
    unsigned int m_sortGroupsId = 0;
    unsigned int m_sortTypeId = 0;
    unsigned int m_newLayerId = 0;
    unsigned int m_deleteLayerId = 0;
    unsigned int m_rasterizeId = 0;
    unsigned int m_styleIds[4] = {0, 0, 0, 0};
    std::map<std::string, unsigned int> m_commandIds;
    QWidget* m_body = nullptr;

public:
    QWidget* GetBody() const { return m_body; }
    CLayersToolBar* m_toolBar = nullptr;
    CLayersTreeCtrl* m_tree = nullptr;
    CLayerBitmaps m_bitmaps;
    CKOR* m_kor;
    LAYERS_PANEL_DATA* m_data;
    Ckor_Document* m_document = nullptr;
    int m_sortMode = kSortOrder;
};

namespace layersfx {
// The 64 x 24 state picture of an index (1 .. 6; 0 draws as 1) and the 32 x 24 icons of the
// folders and the layer kinds ("GROUP", "RASTER", "TEXT", "SELECT", "GCP", "UNKNOWN").
QImage StatePicture(int index);
QImage KindPicture(const std::string& kind);
// The pane's 16 x 16 toolbar pictures, by word (0 .. 9, in the data buffer's order).
QImage ToolPicture(int word);
// The layer's 32 x 24 miniature; owned 1 when the caller frees it.
ov::DibPicture* LayerMiniature(Ckor_Layer* layer, int* owned);
}  // namespace layersfx
