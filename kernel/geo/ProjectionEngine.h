#pragma once
// The setting that chooses how layers are carried from one projection to another: section
// "География", key "Тип преобразования проекции" (the program's text 3000), an enumeration of
// GDAL's transformation ("OGR", 0) and the system's own ("ORV", 1).

#include <string>

class Ckor_MainApp;

namespace ov {

class ResourceModule;

// The key's name: the module's text 3000, or "Тип преобразования проекции" without a module or
// without that text.
std::string ProjectionEngineKey(const ResourceModule* module);

// The engine the application's settings choose, the key named through `module`: 0 for GDAL's
// transformation (also without an application, settings or the key), anything else for the
// system's own.
int ProjectionEngineSetting(Ckor_MainApp* app, const ResourceModule* module);
// The same, the key named through the application's own resources.
int ProjectionEngineSetting(Ckor_MainApp* app);

// The same through the application's own resources, but a key the settings do not have is added
// with its two values (the program's texts 3001 "OGR" and 3002 "ORV") and GDAL's is used.
int ProjectionEngineSettingOrAdd(Ckor_MainApp* app);

}  // namespace ov
