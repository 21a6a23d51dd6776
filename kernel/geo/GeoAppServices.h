#pragma once
// What the georeference needs of its surroundings, behind small seams:
// - of the application: its settings tree and its list of kept plug-in modules (the module of
//   kind 100 carries the names of models, units and projection kinds);
// - of an image description: the size of its first band and its print resolution.
// The application and the image description install these when they exist; until then a
// georeference works without settings, names modules or image facts.

#include <cstdint>
#include <vector>

class Ckor_MainApp;
class Ckor_Attributes;
class COV_ImageInfo;

namespace ov {

class ResourceModule;

// One kept plug-in module: its texts and the kind it answered.
struct GeoModuleEntry {
    const ResourceModule* resources = nullptr;
    int kind = 0;
};

class GeoAppServices {
public:
    virtual ~GeoAppServices() = default;
    // The application's settings tree; null when there is none.
    virtual Ckor_Attributes* GetAttributes(Ckor_MainApp* app) = 0;
    // The application's kept plug-in modules, in load order.
    virtual std::vector<GeoModuleEntry> GetKeptModules(Ckor_MainApp* app) = 0;
};

// Installs the application's services (null removes them). Set once at start-up.
void SetGeoAppServices(GeoAppServices* services);
GeoAppServices* GetGeoAppServices();

// What a georeference reads of an image description.
struct GeoImageFacts {
    int resolutionUnit = 0;   // 0 dots per inch, 1 dots per centimetre
    double xResolution = 0.0;
    double yResolution = 0.0;
    int64_t width = 0;        // of the first band; 0 without bands
    int64_t height = 0;
};

// Fills the facts of an image description; installed by the image description's module.
using GeoImageFactsReader = bool (*)(const COV_ImageInfo* image, GeoImageFacts& facts);
void SetGeoImageFactsReader(GeoImageFactsReader reader);
GeoImageFactsReader GetGeoImageFactsReader();

}  // namespace ov
