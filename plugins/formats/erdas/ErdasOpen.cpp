// The entry points of the ERDAS IMAGINE plug-in that open, read and close a file: the image
// description with its bands and georeference, the GCP object, block reads and the test
// whether a document can be saved in the format.
//
// Every entry point catches everything: an exception must not leave an extern "C" function,
// least of all on a drawing thread.

#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "ErdasModel.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/ModuleIdentify.h"
#include "geo/GeoInfo.h"
#include "geo/GeoRecords.h"
#include "geo/OgrConversion.h"
#include "geo/UnitsOfMeasure.h"
#include "geo/XMLGeoProjection.h"
#include "platform/CaseFold.h"
#include "platform/Cp1251.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "registry/RegisterClasses.h"
#include "warp/GCPLayer.h"

namespace {

constexpr double kRadiansToDegrees = 180.0 / M_PI;

// The kernel's unit code for HFA's unit names; others go through the kernel's table.
int UnitCode(const std::string& units)
{
    const std::string name = ov::Cp1251ToUtf8(units);
    if (ov::EqualNoCase(name, "meters"))
        return 9001;
    if (ov::EqualNoCase(name, "international_feet"))
        return 9002;
    if (ov::EqualNoCase(name, "us_survey_feet"))
        return 9003;
    if (ov::EqualNoCase(name, "dd"))
        return 9102;
    return fnc_UOM::GetCodeUomByName(name.c_str());
}

void FillProjection(CGeoInfo* geo, const CHFAFile::CEprj_ProParameters& p)
{
    CGeoProjection* projection = geo->GetGeoProjection();
    if (!projection)
        return;
    if (!p.projectionName.empty())
        projection->SetName(ov::Cp1251ToUtf8(p.projectionName).c_str());
    if (p.projectionNumber == 0) {
        projection->SetModelType(1);
    } else {
        projection->SetModelType(2);
        std::vector<erdas::ParamMap> maps;
        const std::vector<double>& P = p.params;
        const int kind = erdas::ProjectionKind(p.projectionNumber, &maps, P);
        projection->SetType(kind);
        if (kind == 0) {
            if (!P.empty())
                projection->SetParam(0, (P.size() > 3 ? P[3] : 0.0) != 1.0 ? 1.0 : 0.0);
            projection->SetZone(static_cast<int>(p.zone));
        } else if (kind > 0) {
            if (!P.empty()) {
                for (const erdas::ParamMap& m : maps) {
                    const double v = static_cast<size_t>(m.from) < P.size() ? P[static_cast<size_t>(m.from)] : 0.0;
                    projection->SetParam(m.to, m.angle ? v * kRadiansToDegrees : v);
                }
            }
            // The kinds read a scale factor or a mode here that HFA does not store.
            if (kind == 36)
                projection->SetParam(6, 1.0);
            else if (kind == 77)
                projection->SetParam(4, 1.0);
            else if (kind == 3)
                projection->SetParam(0, (P.size() > 12 ? P[12] : 0.0) != 0.0 ? 1.0 : 0.0);
        }
    }
    geo->pixelKind = 0;

    if (CDatum* datum = projection->GetDatum()) {
        datum->SetName(ov::Cp1251ToUtf8(p.datumName).c_str());
        datum->SetMethod(1);
        // HFA keeps the rotations with the opposite sign and the scale as a difference.
        const double* d = p.datumParams;
        const double values[7] = {d[0], d[1], d[2], -d[3], -d[4], -d[5], 1.0 + d[6]};
        for (int i = 0; i < 7; ++i)
            datum->SetParam(i, values[i]);
    }
    if (CSpheroid* spheroid = projection->GetSpheroid()) {
        spheroid->SetName(ov::Cp1251ToUtf8(p.spheroidName).c_str());
        spheroid->SetSemiMajor(p.a);
        // A sphere has inverse flattening 0.
        spheroid->SetInvFlattening(p.a != p.b ? p.a / (p.a - p.b) : 0.0);
    }
    if (CPrimeMeridian* meridian = projection->GetPrimeMeridian()) {
        meridian->SetName("Greenwich");
        meridian->SetLongitude(0.0);
        meridian->SetUnit(9102);
    }
    projection->SetTag(0);
}

// True when the ESRI definition kept beside the projection says what the projection's own
// fields cannot (Web Mercator is a Mercator there, on the spheroid): GDAL marks it with a PROJ
// extension, and the kernel's conversion refuses it and tells the user. Such a file has no
// coordinate system rather than a near one.
bool IsRefusedDefinition(const std::string& pe)
{
    if (pe.empty())
        return false;
    OGRSpatialReference srs;
    const char* lines[] = {pe.c_str(), nullptr};
    {
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        if (srs.importFromESRI(const_cast<char**>(lines)) != OGRERR_NONE)
            return false;
    }
    if (srs.GetExtension("PROJCS", "PROJ4", nullptr) == nullptr)
        return false;
    CXMLGeoProjection record;
    ConvertOGRToGeoProjection(&srs, &record);
    return record.GetType() < 0;
}

void FillBand(RE_BAND_IMAGE_INFO& record, const CHFAFile::CLayer& band)
{
    record.role = 0;
    record.width = band.width;
    record.height = band.height;
    record.pixelType = erdas::KernelPixelType(band.pixelType);
    std::memset(record.name, 0, sizeof(record.name));
    record.fixedBlock = 1;
    record.blockWidth = band.blockWidth;
    record.blockHeight = band.blockHeight;
    double stats[6];
    std::memcpy(stats, band.statistics, sizeof(stats));
    switch (band.pixelType) {
    case 0:
        stats[0] = 0.0;
        stats[1] = 255.0;
        for (int i = 2; i < 6; ++i)
            stats[i] *= 256.0;
        break;
    case 1:
        for (double& v : stats)
            v *= 64.0;
        break;
    case 2:
        for (double& v : stats)
            v *= 16.0;
        break;
    default:
        break;
    }
    record.statistics.minimum = stats[0];
    record.statistics.maximum = stats[1];
    record.statistics.mean = stats[2];
    record.statistics.median = stats[3];
    record.statistics.midRange = stats[4];
    record.statistics.deviation = stats[5];
    record.displayMinimum = 0.0;
    record.displayMaximum = 0.0;
    record.levels = 0;
    record.background = 0.0;
}

int FailOpen(COV_FileInfo* fi, int error)
{
    fi->FreeMem();
    fi->error = error;
    return 0;
}

int Open(CKOR* app, COV_FileInfo* fi, const char* path)
{
    if (!fi)
        return 0;
    if (!path) {
        fi->error = OV_FILE_ERROR_OPEN;
        return 0;
    }
    auto image = std::make_unique<CEimg>();
    if (!image->Open(path))
        return FailOpen(fi, OV_FILE_ERROR_OPEN);
    CHFAFile& main = *image->MainFile();
    const size_t n = main.bands.size();
    if (n == 0)
        return FailOpen(fi, OV_FILE_ERROR_DATA);
    // A band that cannot describe its blocks cannot be read.
    for (const CHFAFile::CLayer& band : main.bands)
        if (!band.HasValidRaster())
            return FailOpen(fi, OV_FILE_ERROR_DATA);

    auto* info = new COV_ImageInfo(fi->GetMainApp());
    fi->AddPtrItem(info);
    if (main.gcpTablePresent)
        fi->AddPtrItem(new COV_GCPInfo(fi->GetMainApp()));

    info->SetColorMode(n == 1 ? OV_COLOR_GRAY : OV_COLOR_RGB);
    if (!info->Init(static_cast<unsigned long>(n), static_cast<COV_ImageInfo*>(nullptr)))
        return FailOpen(fi, OV_FILE_ERROR_MEMORY);
    for (size_t b = 0; b < n; ++b)
        FillBand(*info->GetBand(static_cast<int>(b)), main.bands[b]);
    const CHFAFile* companion = image->Companion();
    info->pyramid = (main.hasLevels || companion) ? 1 : 0;
    info->reserved = 1;
    info->resolutionUnit = 0;
    info->resolutionX = 0.0;
    info->resolutionY = 0.0;

    const CHFAFile::CLayer& band0 = main.bands[0];
    CGeoInfo* geo = nullptr;
    if (band0.projection.present && band0.projection.projectionType == 0) {
        geo = info->InitGeoInfo();
        if (geo && !IsRefusedDefinition(band0.peString))
            FillProjection(geo, band0.projection);
    }
    if (band0.mapInfoPresent) {
        if (!geo)
            geo = info->InitGeoInfo();
        if (geo) {
            geo->upperLeftX = band0.upperLeftX;
            geo->upperLeftY = band0.upperLeftY;
            geo->lowerRightX = band0.lowerRightX;
            geo->lowerRightY = band0.lowerRightY;
            geo->pixelWidth = band0.pixelWidth;
            geo->pixelHeight = band0.pixelHeight;
            if (CGeoProjection* projection = geo->GetGeoProjection())
                projection->SetUnit(UnitCode(band0.mapUnits));
        }
    }
    if (!geo && info->geoInfo) {
        // Init may have made an initial georeference; a file without one has none.
        delete info->geoInfo;
        info->geoInfo = nullptr;
    }

    fi->context = new ERDAS_FILE_CONTEXT{app, 0, 1, 0, image.release()};
    return 1;
}

// The description's class: its registered class when it has one, else its kind.
bool IsOfClass(COV_ObjectInfo* item, const char* name)
{
    if (!item)
        return false;
    if (Ckor_RegisterClass* registered = item->GetRegisterClass())
        return registered->IsClass(name) != 0;
    if (std::strcmp(name, "RASTER") == 0)
        return dynamic_cast<COV_ImageInfo*>(item) != nullptr;
    if (std::strcmp(name, "GCP") == 0)
        return dynamic_cast<COV_GCPInfo*>(item) != nullptr;
    return false;
}

int Read(COV_FileInfo* fi, int item, Ckor_LayerObject* layer, RE_READ_REQUEST* request)
{
    auto* context = fi ? static_cast<ERDAS_FILE_CONTEXT*>(fi->context) : nullptr;
    if (!context || !context->object)
        return 0;
    CEimg* image = context->object;
    COV_ObjectInfo* description = fi->GetItem(item);
    if (IsOfClass(description, "RASTER")) {
        if (!request || !request->bandList)
            return 0;
        const RE_BAND_LIST* list = request->bandList;
        return image->ReadBlock(fi, request->column, request->row, request->blockWidth, request->blockHeight,
                                list->count, list->bands, list->buffers, request->level);
    }
    if (IsOfClass(description, "GCP") && layer) {
        auto* points = dynamic_cast<Ckor_GCP*>(layer);
        if (!points || !image->MainFile())
            return 0;
        return image->MainFile()->ReadGCPPoints(points);
    }
    return 0;
}

void Close(COV_FileInfo* fi)
{
    if (!fi)
        return;
    auto* context = static_cast<ERDAS_FILE_CONTEXT*>(fi->context);
    if (!context)
        return;
    if (context->writeMode == 0) {
        if (auto* info = dynamic_cast<COV_ImageInfo*>(fi->GetItem(0)))
            info->FreeMem();
        fi->FreeMem();
    }
    // A state made for writing gets its tree and dictionary before the file is closed (the save
    // finishes its own file first; a second call writes nothing).
    if (context->writeMode == 1 && context->object)
        context->object->EndWrite();
    delete context->object;
    delete context;
    fi->context = nullptr;
}

int CanSave(Ckor_Document* document)
{
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    if (!layers || layers->GetNumberLayers() == 0)
        return 0;
    for (int i = 0; i < layers->GetNumberLayers(); ++i) {
        Ckor_Layer* layer = layers->GetLayer(i);
        if (!layer)
            continue;
        if (Ckor_RegisterClass::IsClass(layer->GetRegisterClass(), "RASTER"))
            return 1;
        if (Ckor_LayerObject* object = layer->GetObjectA())
            if (object->IsRasterizable())
                return 1;
    }
    return 0;
}

}  // namespace

OV_PLUGIN_EXPORT int OV_IsValid(CKOR*, const char*)
{
    return 1;
}

OV_PLUGIN_EXPORT int OV_Open(CKOR* app, COV_FileInfo* fi, const char* path)
{
    try {
        return Open(app, fi, path);
    } catch (const std::bad_alloc&) {
        if (fi) {
            fi->FreeMem();
            fi->error = OV_FILE_ERROR_MEMORY;
        }
    } catch (...) {
        if (fi) {
            fi->FreeMem();
            fi->error = OV_FILE_ERROR_DATA;
        }
    }
    return 0;
}

OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* fi, int item, Ckor_Document*, Ckor_LayerObject* layer,
                             RE_READ_REQUEST* request)
{
    try {
        return Read(fi, item, layer, request);
    } catch (...) {
        if (fi)
            fi->error = OV_FILE_ERROR_READ;
        return 0;
    }
}

OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* fi)
{
    try {
        Close(fi);
    } catch (...) {
    }
}

OV_PLUGIN_EXPORT int OV_CanSave(Ckor_Document* document)
{
    try {
        return CanSave(document);
    } catch (...) {
        return 0;
    }
}
