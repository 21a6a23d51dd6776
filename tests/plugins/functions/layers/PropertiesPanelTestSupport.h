#pragma once
// What the tests of the layer change record and the properties panel share: records built by
// hand, a run of "LayerChangeProperty", and the properties pane for the length of a scope.

#include <cstring>
#include <string>
#include <vector>

#include "LayerChangeProperty.h"
#include "LayersTestSupport.h"
#include "PropertiesPanel.h"
#include "controls/PropertyGridProperty.h"

// A change record as the recorder stores it: total, LS, section, LK, key, LV, value.
inline std::vector<uint8_t> ChangeRecord(const std::string& section, const std::string& key, const std::vector<uint8_t>& value)
{
    std::vector<uint8_t> out;
    auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    word(static_cast<uint32_t>(16 + section.size() + 1 + key.size() + 1 + value.size()));
    word(static_cast<uint32_t>(section.size() + 1));
    out.insert(out.end(), section.begin(), section.end());
    out.push_back(0);
    word(static_cast<uint32_t>(key.size() + 1));
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0);
    word(static_cast<uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

inline std::vector<uint8_t> TextBytes(const std::string& text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

inline void PutWord(std::vector<uint8_t>& record, size_t at, uint32_t value)
{
    std::memcpy(record.data() + at, &value, 4);
}

inline OV_PARAM ChangeRun(Carg_LayerChangeProperty* change)
{
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = change;
    param.callMode = OV_CALL_MACRO;
    return param;
}

// The properties pane, created, shown and destroyed with the scope.
class PropertiesPanelScope {
public:
    explicit PropertiesPanelScope(LayersTestApp& app)
        : m_app(app)
    {
        data = layersfx::GetPropertiesPanelData(&app.kor, nullptr);
        OV_PARAM create{};
        create.message = FNMSG_LOAD_STATE;
        create.dataBuffer = data;
        RunPropertiesPanel(&app.kor, &create);
        if (data && data->panel && !data->panel->ActivateCommand())
            app.Run("PropertiesPanel");
    }
    ~PropertiesPanelScope()
    {
        OV_PARAM close{};
        close.message = FNMSG_APP_CLOSING;
        close.dataBuffer = data;
        RunPropertiesPanel(&m_app.kor, &close);
    }
    CPropertiesPanel* Panel() const { return data ? data->panel : nullptr; }
    ov::PropertyGridProperty* TopLevel(const char* name) const
    {
        CPropertiesList* list = Panel()->GetList();
        for (int i = 0; i < list->GetPropertyCount(); ++i)
            if (list->GetProperty(i)->GetName() == QString::fromUtf8(name))
                return list->GetProperty(i);
        return nullptr;
    }
    PROPERTIES_PANEL_DATA* data = nullptr;

private:
    LayersTestApp& m_app;
};

