#pragma once
// The kernel's own coordinate transformation between two georeferences (the engine "ORV"): a
// source transformer to geodetic radians, the datum chain, and a destination transformer. It is
// made by Ckor_MainApp::CreateTransformManager or CGeoInfo::CreateTransformManager and freed
// with Release; both georeferences must outlive it. A manager changes nothing but the points it
// is given, so several threads may call one manager at once.

#include "core/GeometryRecords.h"
#include "geo/Transformer.h"

class CGeoInfo;
class Ckor_MainApp;
class CDatumChain;

class ITransformerManager {
protected:
    // Callers free a manager with Release. The destructor keeps the first slot.
    virtual ~ITransformerManager() = default;

public:
    ITransformerManager() = default;
    ITransformerManager(const ITransformerManager&) = delete;
    ITransformerManager& operator=(const ITransformerManager&) = delete;

    // Deletes the manager.
    virtual void Release() = 0;
    // Transforms n points in place. 1 when every point was transformed; 0 when a georeference
    // has no transformer (the points are then unchanged) or when some point could not be
    // transformed (that point holds HUGE_VAL, the others are transformed).
    virtual int Transform(tagOV_POINT3DD* points, int n) = 0;
    // The same on three parallel arrays, one point at a time; 1 for n <= 0.
    virtual int Transform(double* x, double* y, double* z, int n) = 0;
};

class CGeoTransformerManager : public ITransformerManager {
protected:
    ~CGeoTransformerManager() override;

public:
    // Null when memory is exhausted.
    static CGeoTransformerManager* Create(CGeoInfo* source, CGeoInfo* destination, Ckor_MainApp* app);

    void Release() override;
    int Transform(tagOV_POINT3DD* points, int n) override;
    int Transform(double* x, double* y, double* z, int n) override;

    // The application that asked for the manager; the transformations do not use it.
    Ckor_MainApp* GetApp() const { return m_app; }
    CGeoInfo* GetSource() const { return m_source; }
    CGeoInfo* GetDestination() const { return m_destination; }
    const Transformer* GetSourceTransformer() const { return m_sourceTransformer; }
    const Transformer* GetDestinationTransformer() const { return m_destinationTransformer; }
    const CDatumChain* GetDatumChain() const { return m_chain; }

private:
    CGeoTransformerManager(CGeoInfo* source, CGeoInfo* destination, Ckor_MainApp* app);

    Ckor_MainApp* m_app;
    CGeoInfo* m_source;
    CGeoInfo* m_destination;
    Transformer* m_sourceTransformer = nullptr;
    Transformer* m_destinationTransformer = nullptr;
    CDatumChain* m_chain = nullptr;
};

// The transformer of a georeference's model type: geodetic (1), projected (2, by kind) or
// geocentric (3); null for any other model type, for a kind without a transformer, and for a
// record that the conversion from GDAL marked as not supported (kind -1). Owned by the caller.
Transformer* CreateTransformer(CGeoInfo* geoInfo, CGeoTransformerManager* manager);

// Model type 3: earth-centred X, Y, Z in metres (the projection's unit is not applied). It runs
// the geocentric converters that its manager's datum chain holds for a geocentric end, so it
// converts only as the source (ToGeodetic) or the destination (FromGeodetic) of that manager.
class TransformerGeocentric : public Transformer {
public:
    using Transformer::Transformer;
    int ToGeodetic(tagOV_POINT3DD* points, int n) const override;
    int FromGeodetic(tagOV_POINT3DD* points, int n) const override;
};
