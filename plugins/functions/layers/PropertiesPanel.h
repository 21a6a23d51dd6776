#pragma once
// The layer properties panel: a docking pane that shows the attributes of the first edit layer
// of its document in a property grid. Every edit runs "LayerChangeProperty", which the macro
// recorder stores. The pane belongs to the toggle command "PropertiesPanel", whose data buffer
// (PROPERTIES_PANEL_DATA) holds it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "controls/Pane.h"
#include "controls/PropertyGridCtrl.h"

class CPropertiesPanel;
class Carg_LayerChangeProperty;
class Ckor_Attributes;
class Ckor_Document;
class QComboBox;
class QImage;
class QToolBar;

struct PROPERTIES_PANEL_DATA {
    CPropertiesPanel* panel;
    int32_t shown;
};
static_assert(offsetof(PROPERTIES_PANEL_DATA, panel) == 0);
static_assert(offsetof(PROPERTIES_PANEL_DATA, shown) == sizeof(void*));
static_assert(sizeof(PROPERTIES_PANEL_DATA) == 2 * sizeof(void*));

// The grid: one property per shown attribute, grouped by the components of its section.
class CPropertiesList : public ov::PropertyGridCtrl {
    Q_OBJECT
public:
    explicit CPropertiesList(CPropertiesPanel* panel, QWidget* parent = nullptr);

    void Update(Ckor_Attributes* attributes);
    void Clear();
    ov::PropertyGridProperty* FindOrCreateGroup(const std::string& path, ov::PropertyGridProperty* parent);
    // The names of the property's ancestors and its own joined with "\" (shown only: an edit
    // finds its item by the section and name the property keeps).
    static std::string GetPropertyPath(ov::PropertyGridProperty* property);
    void ApplyEditedProperty(ov::PropertyGridProperty* property);
    // The item's section and name behind a property; false for a group.
    bool ItemOf(ov::PropertyGridProperty* property, std::string& section, std::string& key) const;

    void OnPropertyChanged(ov::PropertyGridProperty* property) override;
    void OnHScroll(QSlider* slider, int position) override;

private:
    struct ItemName {
        std::string section;
        std::string key;
    };
    CPropertiesPanel* m_panel;
    std::vector<ItemName> m_items;
};

class CPropertiesPanel : public COV_Pane {
    Q_OBJECT
public:
    CPropertiesPanel(CKOR* context, PROPERTIES_PANEL_DATA* data);
    ~CPropertiesPanel() override;

    void SetDocument(Ckor_Document* document);
    void Refresh();
    void ShowLayerName(const std::string& name);
    void FillList();
    bool ActivateCommand();
    bool DeactivateCommand();
    void HidePanel();
    bool OnShowPane(bool show) override;
    void EnableList();
    void OnFunctionMessage(const OV_PARAM& param);
    // After "LayerChangeProperty": every top-level property named `key` takes the item's value.
    void UpdateTopLevel(const Carg_LayerChangeProperty& change);

    CKOR* GetKor() const { return m_kor; }
    // The context the grid's properties keep: the panel's own copy, since the program may
    // destroy the pane after the registry's context is gone.
    CKOR* GetPropertyKor() { return &m_propertyKor; }
    Ckor_Document* GetDocument() const { return m_document; }
    int GetLayerIndex() const { return m_layerIndex; }
    Ckor_Attributes* GetShownAttributes() const { return m_shown; }
    QComboBox* GetCombo() const { return m_combo; }
    CPropertiesList* GetList() const { return m_list; }
    QToolBar* GetToolBar() const { return m_toolBar; }

protected:
    void AdjustLayout() override;

private:
    CKOR* m_kor;
    CKOR m_propertyKor;
    PROPERTIES_PANEL_DATA* m_data;
    Ckor_Document* m_document = nullptr;
    int m_layerIndex = -1;
    bool m_refreshWhenUnlocked = false;   // a change came while the document was held alone
    Ckor_Attributes* m_shown = nullptr;
    unsigned int m_paneId = 0;
    QComboBox* m_combo = nullptr;
    QToolBar* m_toolBar = nullptr;
    CPropertiesList* m_list = nullptr;
};

namespace layersfx {
PROPERTIES_PANEL_DATA* GetPropertiesPanelData(CKOR* context, OV_PARAM* param);
// The pictures of the panel's toolbar, four 16 x 16 images side by side (expand all, sort
// alphabetically, properties, events): resource 151 in sixteen colours, 196 in 24 bits.
QImage PropertiesToolStrip(int resource);
}  // namespace layersfx

// "PropertiesPanel": the pane's lifecycle and its listener.
bool RunPropertiesPanel(CKOR* context, OV_PARAM* param);
void OnPropertiesPanelMessage(CKOR* context, OV_PARAM* param);
// Brings the panel's top-level properties up to date after a change (nothing without a panel).
void RefreshPropertiesPanel(CKOR* context, const Carg_LayerChangeProperty& change);
// "LayerChangeProperty".
bool RunLayerChangeProperty(CKOR* context, OV_PARAM* param);
