#include "warp/GCPLayer.h"

#include <new>

#include "core/Object.h"
#include "geo/GeoInfo.h"
#include "geo/GeoRecords.h"
#include "geo/XMLGeoProjection.h"

namespace {

COV_ObjectInfo* MakeGcpInfo(Ckor_MainApp* app)
{
    return new (std::nothrow) COV_GCPInfo(app);
}

Ckor_LayerObject* MakeGcpLayer(Ckor_MainApp* app)
{
    return new (std::nothrow) CGCP_Layer(app);
}

// The object-description factory and the layer list make the "GCP" kinds through these seams.
const bool g_registered = (ov::SetBuiltinObjectInfoMaker("GCP", &MakeGcpInfo),
                           ov::SetBuiltinLayerObjectMaker("GCP", &MakeGcpLayer), true);

}  // namespace

// --- COV_GCPInfo ---------------------------------------------------------------------------

COV_GCPInfo::COV_GCPInfo(Ckor_MainApp* app)
    : COV_ObjectInfo(app, "GCP", OV_CLASS_GCP_LAYER)
{
    (void)g_registered;
}

COV_GCPInfo::~COV_GCPInfo()
{
    delete m_geoInfo;
}

CGeoInfo* COV_GCPInfo::InitGeoInfo()
{
    if (m_geoInfo)
        m_geoInfo->InitialGeoInfo(static_cast<COV_ImageInfo*>(nullptr));
    else
        m_geoInfo = new (std::nothrow) CGeoInfo(m_app);
    if (!m_geoInfo)
        return nullptr;
    if (CGeoProjection* projection = m_geoInfo->GetGeoProjection())
        projection->SetUnit(10000);
    m_geoInfo->pixelWidth = 1.0;
    m_geoInfo->pixelHeight = 1.0;
    m_geoInfo->upperLeftX = m_geoInfo->upperLeftY = 0.0;
    m_geoInfo->lowerRightX = m_geoInfo->lowerRightY = 0.0;
    return m_geoInfo;
}

void COV_GCPInfo::AssignGcpPart(const COV_GCPInfo& source)
{
    m_points = source.m_points;
    if (source.m_geoInfo) {
        if (!m_geoInfo)
            m_geoInfo = new CGeoInfo(m_app);
        *m_geoInfo = *source.m_geoInfo;
    }
}

COV_GCPInfo& COV_GCPInfo::operator=(const COV_GCPInfo& source)
{
    if (this != &source)
        AssignGcpPart(source);
    return *this;
}

COV_ObjectInfo& COV_GCPInfo::operator=(const COV_ObjectInfo& source)
{
    if (this == &source)
        return *this;
    AssignBase(source);
    if (const auto* gcp = dynamic_cast<const COV_GCPInfo*>(&source))
        AssignGcpPart(*gcp);
    return *this;
}

COV_ObjectInfo* COV_GCPInfo::Dublicate()
{
    auto* copy = new (std::nothrow) COV_GCPInfo(m_app);
    if (copy)
        copy->AssignGcpPart(*this);
    return copy;
}

// --- CGCP_Layer ----------------------------------------------------------------------------

CGCP_Layer::CGCP_Layer(Ckor_MainApp* app)
    : Ckor_LayerObject(nullptr, OV_CLASS_GCP_LAYER)
    , m_app(app)
{
}

CGCP_Layer::~CGCP_Layer() = default;

COV_GCPInfo* CGCP_Layer::GetGCPInfo()
{
    if (!m_info)
        m_info = new COV_GCPInfo(m_app);
    return dynamic_cast<COV_GCPInfo*>(m_info);
}

tagOV_GCP* CGCP_Layer::GetPoint(int i)
{
    if (i < 0 || i >= GetSize())
        return nullptr;
    return &m_points[static_cast<size_t>(i)];
}

int CGCP_Layer::AddPoint(tagOV_GCP* point)
{
    if (!point)
        return GetSize();
    tagOV_GCP copy = *point;
    copy.SetID(m_nextId++);
    m_points.push_back(copy);
    if (COV_GCPInfo* info = GetGCPInfo())
        info->SetPointsCount(GetSize());
    return GetSize();
}
