#pragma once
// The bands panel: a docking pane that shows the bands of the active raster layer of the active
// document in its band list. It belongs to the toggle command "BandsPanel", whose data buffer
// (BANDS_PANEL_DATA) holds it; while its window exists it owns the ten band commands, which
// the list's context menu runs.

#include <cstddef>
#include <cstdint>

#include "BandsListBox.h"
#include "context/FunctionRecords.h"
#include "controls/Pane.h"

class CBandsPanel;
class CKOR;
class Ckor_Document;

struct BANDS_PANEL_DATA {
    CBandsPanel* panel;
    int32_t listening;
};
static_assert(offsetof(BANDS_PANEL_DATA, panel) == 0);
static_assert(offsetof(BANDS_PANEL_DATA, listening) == sizeof(void*));
static_assert(sizeof(BANDS_PANEL_DATA) == 2 * sizeof(void*));

class CBandsPanel : public COV_Pane {
    Q_OBJECT
public:
    CBandsPanel(CKOR* context, BANDS_PANEL_DATA* data);
    ~CBandsPanel() override;

    void SetDocument(Ckor_Document* document);
    void Refresh();
    void UpdateCaption();
    bool ActivateCommand();
    bool DeactivateCommand();
    void HidePanel();
    bool OnShowPane(bool show) override;
    void OnCloseMiniFrame() override;
    // The listener's work for one function message.
    void OnFunctionMessage(const OV_PARAM& param);
    // Registers and unregisters the ten band commands.
    void RegisterCommands();
    void UnregisterCommands();

    CBandsListBox* GetList() const { return m_list; }
    Ckor_Document* GetDocument() const { return m_list ? m_list->document : nullptr; }
    int IsRefreshPending() const { return m_refreshPending; }
    unsigned int PaneId() const { return m_paneId; }

protected:
    void AdjustLayout() override;

private:
    // The active raster layer of the document under a use lock; false when refused.
    bool FindLayer(Ckor_Document* document, Ckor_Layer** layer);
    void EnableList();

    unsigned int m_paneId = 0;
    unsigned int m_listId = 0;
    CKOR* m_kor;
    BANDS_PANEL_DATA* m_data;
    CBandsListBox* m_list = nullptr;
    int m_refreshPending = 0;
};

namespace layersfx {
// The "BandsPanel" data buffer: the block's own, else the registry's record of the command.
BANDS_PANEL_DATA* GetBandsPanelData(CKOR* context, OV_PARAM* param);
// The panel's list when the panel, its document and its layer exist; else null.
CBandsListBox* BandListOf(CKOR* context);
// The owner of every lock the panel takes for reading its document.
void* BandsLockOwner();
}  // namespace layersfx

// "BandsPanel": the pane's lifecycle and its listener.
bool BandsPanelExecute(CKOR* context, OV_PARAM* param);
void BandsPanelMessage(CKOR* context, OV_PARAM* param);
// The ten band commands.
bool NewBandExecute(CKOR* context, OV_PARAM* param);
bool DuplicateBandExecute(CKOR* context, OV_PARAM* param);
bool PasteBandsExecute(CKOR* context, OV_PARAM* param);
bool DeleteBandExecute(CKOR* context, OV_PARAM* param);
bool ChangeModelExecute(CKOR* context, OV_PARAM* param);
bool SplitCurrentBandExecute(CKOR* context, OV_PARAM* param);
bool SplitEditBandsExecute(CKOR* context, OV_PARAM* param);
bool SplitComplexBandsReExecute(CKOR* context, OV_PARAM* param);
bool SplitComplexBandsImExecute(CKOR* context, OV_PARAM* param);
bool SplitComplexBandsAllExecute(CKOR* context, OV_PARAM* param);
bool SplitComplexBandsEnable(CKOR* context, CCmdUI* update);

namespace layersfx {
// The split workers: 1 success, 0 failure (nothing left behind). A negative band runs over
// every edit band. Parts: 1 real, 2 imaginary.
int SplitBandToDocument(CKOR* context, Ckor_Document* source, Ckor_Layer* layer, int band);
int SplitComplexBandToDocument(CKOR* context, Ckor_Document* source, Ckor_Layer* layer, int band, int parts);
}  // namespace layersfx
