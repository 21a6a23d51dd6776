/*
 * Builds a manager for a pair of georeferences and sends points through it in place. Create picks
 * one transformer for each end by model type and then builds the datum chain between them;
 * Transform runs the source transformer, the chain and the destination transformer in that order
 * over the same array. The geocentric transformers hold no formulas: they go back through the
 * manager to the chain for a converter, so they convert only once the chain is set. The two
 * factory methods at the end lead to the same Create.
 */
#include "geo/TransformerManager.h"

#include <new>

#include "context/MainApp.h"
#include "geo/DatumChain.h"
#include "geo/GeoInfo.h"

int TransformerGeocentric::ToGeodetic(tagOV_POINT3DD* points, int n) const
{
    const CDatumChain* chain = m_manager ? m_manager->GetDatumChain() : nullptr;
    const CGeocentricToGeodetic* converter = chain ? chain->SourceFromGeocentric() : nullptr;
    // Without a manager, a chain or a converter for this end the answer is 0 and the points stay
    // as they were.
    return converter ? converter->Convert(points, n) : 0;
}

int TransformerGeocentric::FromGeodetic(tagOV_POINT3DD* points, int n) const
{
    const CDatumChain* chain = m_manager ? m_manager->GetDatumChain() : nullptr;
    const CGeodeticToGeocentric* converter = chain ? chain->DestinationToGeocentric() : nullptr;
    return converter ? converter->Convert(points, n) : 0;
}

Transformer* CreateTransformer(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
{
    CGeoProjection* projection = geoInfo->GetGeoProjection();
    switch (projection->GetModelType()) {
    case 1:
        // Kind -1 marks a definition that the conversion from GDAL could not take.
        if (projection->GetType() < 0)
            return nullptr;
        return new (std::nothrow) TransformerGeodetic(geoInfo, manager);
    case 2:
        return CreateProjectedTransformer(geoInfo, manager);
    case 3:
        return new (std::nothrow) TransformerGeocentric(geoInfo, manager);
    default:
        return nullptr;
    }
}

CGeoTransformerManager::CGeoTransformerManager(CGeoInfo* source, CGeoInfo* destination, Ckor_MainApp* app)
    : m_app(app)
    , m_source(source)
    , m_destination(destination)
{
}

CGeoTransformerManager* CGeoTransformerManager::Create(CGeoInfo* source, CGeoInfo* destination, Ckor_MainApp* app)
{
    if (source == nullptr || destination == nullptr)
        return nullptr;
    auto* manager = new (std::nothrow) CGeoTransformerManager(source, destination, app);
    if (manager == nullptr)
        return nullptr;
    // The transformers first: a geocentric one finds the chain through the manager when it runs.
    manager->m_sourceTransformer = CreateTransformer(source, manager);
    // A null transformer does not stop Create: the caller still gets a manager, and its Transform
    // answers 0.
    manager->m_destinationTransformer = CreateTransformer(destination, manager);
    manager->m_chain = new (std::nothrow) CDatumChain(source, destination);
    if (manager->m_chain == nullptr) {
        // Release also suits the half-built manager, since the chain is null here and deleting a
        // null pointer does nothing.
        manager->Release();
        return nullptr;
    }
    return manager;
}

CGeoTransformerManager::~CGeoTransformerManager()
{
    delete m_sourceTransformer;
    delete m_destinationTransformer;
    delete m_chain;
}

void CGeoTransformerManager::Release()
{
    delete this;
}

int CGeoTransformerManager::Transform(tagOV_POINT3DD* points, int n)
{
    if (m_sourceTransformer == nullptr || m_destinationTransformer == nullptr)
        return 0;
    // Every stage runs over every point: a point that one stage cannot convert holds HUGE_VAL,
    // which the later stages keep, and the call answers 0.
    int result = m_sourceTransformer->ToGeodetic(points, n);
    // The results are joined bit by bit, so a stage has to report success as 1: an answer of 2
    // would turn 1 & 2 into 0.
    result &= m_chain->Run(points, n);
    result &= m_destinationTransformer->FromGeodetic(points, n);
    return result != 0 ? 1 : 0;
}

int CGeoTransformerManager::Transform(double* x, double* y, double* z, int n)
{
    if (n <= 0)
        return 1;
    int result = 1;
    for (int i = 0; i < n; ++i) {
        // Without a z array the point starts at height 0 and the height that comes out is dropped.
        tagOV_POINT3DD point{x[i], y[i], z ? z[i] : 0.0};
        const int r = Transform(&point, 1);
        x[i] = point.x;
        y[i] = point.y;
        if (z)
            z[i] = point.z;
        result &= r;
    }
    return result;
}

ITransformerManager* CGeoInfo::CreateTransformManager(CGeoInfo* source, CGeoInfo* destination, Ckor_MainApp* app)
{
    return CGeoTransformerManager::Create(source, destination, app);
}

ITransformerManager* Ckor_MainApp::CreateTransformManager(CGeoInfo* source, CGeoInfo* destination)
{
    return CGeoInfo::CreateTransformManager(source, destination, this);
}
