/*
 * Looks up in the application's settings the number that selects the transformation engine, and
 * answers 0 whenever the lookup cannot be completed. The key name comes from the module's string
 * table first and from built-in text otherwise, so the two-argument reader finds a key only under
 * the name its module yields.
 */
#include "geo/ProjectionEngine.h"

#include "context/MainApp.h"
#include "core/Attributes.h"
#include "platform/StringTable.h"

namespace ov {

namespace {

constexpr const char* kEngineSection = "География";
constexpr int kEngineKeyId = 3000;  // "Тип преобразования проекции"
constexpr int kEngineOgrId = 3001;  // "OGR"
constexpr int kEngineOwnId = 3002;  // "ORV"

std::string ModuleText(const ResourceModule* module, int id, const char* known)
{
    const char* text = module ? module->Find(id) : nullptr;
    return text ? text : known;
}

}  // namespace

std::string ProjectionEngineKey(const ResourceModule* module)
{
    return ModuleText(module, kEngineKeyId, "Тип преобразования проекции");
}

int ProjectionEngineSetting(Ckor_MainApp* app, const ResourceModule* module)
{
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    if (!settings)
        return 0;
    // The temporary key string lives until the end of this full expression, so its c_str() stays
    // valid during the call.
    const Ckor_AttributeValue* item = settings->Item(kEngineSection, ProjectionEngineKey(module).c_str());
    return item ? item->GetInt() : 0;
}

int ProjectionEngineSetting(Ckor_MainApp* app)
{
    return ProjectionEngineSetting(app, app ? app->GetModuleState() : nullptr);
}

int ProjectionEngineSettingOrAdd(Ckor_MainApp* app)
{
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    if (!settings)
        return 0;
    const ResourceModule* module = app->GetModuleState();
    const std::string key = ProjectionEngineKey(module);
    if (settings->FindAttribute(kEngineSection, key.c_str())) {
        // A key that is found but yields no value falls through to Add below.
        if (const Ckor_AttributeValue* item = settings->Item(kEngineSection, key.c_str()))
            return item->GetInt();
    }
    if (Ckor_AttributeValue* item = settings->Add(kEngineSection, key.c_str(), OV_ATTR_ENUM, 0, 0)) {
        item->AddEnumValue(0, ModuleText(module, kEngineOgrId, "OGR").c_str());
        item->AddEnumValue(1, ModuleText(module, kEngineOwnId, "ORV").c_str());
    }
    // Returned whether or not Add gave an item.
    return 0;
}

}  // namespace ov
