/*
 * Keeps the ordered point list of a GCP layer together with the description's count, the
 * georeference corners and the mark picture that the points borrow. Each edit of the list writes
 * the new count into the description at once, but the corners change only when
 * InitGeoInfoFromPoints or MoveEachPoint runs. Points enter through MakePoint, which gives them a
 * new identifier, except in ReadRecordBytes, which keeps the stored ones. Init and ReadRecordBytes
 * build a complete new description before the old one is deleted. At load time the file registers
 * its makers and the undo history's callbacks.
 */
#include "warp/GCPLayer.h"

#include <dlfcn.h>

#include <QImage>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "context/GcpPointsLink.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/VirtualMem.h"
#include "document/LayerRecord.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"
#include "platform/ByteIO.h"
#include "platform/StringTable.h"
#include "raster/FileInfo.h"

namespace {

// The program's picture of the mark: a target of two rings and a cross-hair with an open centre.
constexpr int kMarkPictureId = 147;

COV_ObjectInfo* MakeGcpInfo(Ckor_MainApp* app)
{
    return new (std::nothrow) COV_GCPInfo(app);
}

Ckor_LayerObject* MakeGcpLayer(Ckor_MainApp* app)
{
    return new (std::nothrow) CGCP_Layer(app);
}

// The undo history's way to the points.
int SerializePoint(COV_Object* object, void* buffer, int read)
{
    // A null object or one of another class gives 0, which a caller can tell from the 100 of a
    // real point.
    auto* point = dynamic_cast<CGCP*>(object);
    return point ? point->Serialize(buffer, read) : 0;
}

COV_Object* PointAt(Ckor_LayerObject* layer, int index)
{
    auto* gcp = dynamic_cast<CGCP_Layer*>(layer);
    // Ckor_GCPItem has no virtual functions, so dynamic_cast cannot be used here. The static_cast
    // holds because the list stores only CGCP objects, and a null item stays null.
    return gcp ? static_cast<CGCP*>(gcp->GetItem(index)) : nullptr;
}

int PointCount(Ckor_LayerObject* layer)
{
    auto* gcp = dynamic_cast<CGCP_Layer*>(layer);
    // -1 means "not a GCP layer", as 0 is a valid count for an empty one.
    return gcp ? gcp->GetSize() : -1;
}

void InsertFlatPoint(Ckor_LayerObject* layer, int index, const void* record)
{
    auto* gcp = dynamic_cast<CGCP_Layer*>(layer);
    if (!gcp || !record)
        return;
    // The flat bytes are unpacked into a temporary point; InsertPoint then copies its 96-byte
    // record, so nothing keeps a pointer to the local or to the caller's buffer.
    CGCP point;
    point.Serialize(const_cast<void*>(record), 1);
    gcp->InsertPoint(index, point.GetData());
}

void RemovePointAt(Ckor_LayerObject* layer, int index)
{
    if (auto* gcp = dynamic_cast<CGCP_Layer*>(layer))
        gcp->RemovePoint(index);
}

const ov::GcpPointsLink g_pointsLink{&SerializePoint, &PointAt, &PointCount, &InsertFlatPoint, &RemovePointAt};

// The object-description factory and the layer list make the "GCP" kinds through these seams.
const bool g_registered = (ov::SetBuiltinObjectInfoMaker("GCP", &MakeGcpInfo),
                           ov::SetBuiltinLayerObjectMaker("GCP", &MakeGcpLayer), ov::SetGcpPointsLink(&g_pointsLink),
                           true);

}  // namespace

// --- Ckor_GCP ------------------------------------------------------------------------------

void Ckor_GCP::Move(CPare offset)
{
    // The downcast is valid only while CGCP_Layer is the class behind every Ckor_GCP; another
    // implementer calling Move would be undefined behaviour.
    static_cast<CGCP_Layer*>(this)->MovePoints(offset);
}

// --- CGCP_Layer: life and the point list ---------------------------------------------------

CGCP_Layer::CGCP_Layer()
    : Ckor_LayerObject(nullptr, OV_CLASS_GCP_LAYER)
{
    (void)g_registered;
}

CGCP_Layer::CGCP_Layer(Ckor_MainApp* app)
    : Ckor_LayerObject(nullptr, OV_CLASS_GCP_LAYER)
    , m_app(app)
{
    m_info = new COV_GCPInfo(app);
}

CGCP_Layer::~CGCP_Layer()
{
    // The points refer to the mark: they go first.
    m_points.clear();
    m_mark.reset();
}

const CRuntimeClass* CGCP_Layer::GetThisClass()
{
    static const CRuntimeClass runtime{"CGCP_Layer", &CGCP_Layer::CreateObject};
    return &runtime;
}

void* CGCP_Layer::CreateObject()
{
    // The class has two bases, so the void pointer holds the Ckor_LayerObject address. A caller
    // must cast it back to exactly that type.
    return static_cast<Ckor_LayerObject*>(new (std::nothrow) CGCP_Layer());
}

const CRuntimeClass* CGCP_Layer::GetRuntimeClass() const
{
    return GetThisClass();
}

Ckor_MainApp* CGCP_Layer::App() const
{
    if (m_app)
        return m_app;
    // A factory-made layer has no application of its own and depends on the CKOR given to Init;
    // before that the answer is null.
    return m_kor ? m_kor->GetApp() : nullptr;
}

COV_GCPInfo* CGCP_Layer::GetGCPInfo()
{
    // A layer made by the run-time factory gets its description here on first use. The cast below
    // gives null if m_info is of another kind.
    if (!m_info)
        m_info = new COV_GCPInfo(App());
    return dynamic_cast<COV_GCPInfo*>(m_info);
}

CGeoInfo* CGCP_Layer::GetGeoInfoA()
{
    COV_GCPInfo* info = GetGCPInfo();
    return info ? info->GetGeoInfoA() : nullptr;
}

int CGCP_Layer::GetSize()
{
    COV_GCPInfo* info = GetGCPInfo();
    // This is the description's number, not the list's length. After Init with a description that
    // counts 5, an empty layer answers 5 while GetPoint(0) is null.
    return info ? info->GetPointsCount() : 0;
}

tagOV_GCP* CGCP_Layer::GetPoint(int i)
{
    // Against the list itself: the description's count is what it was told.
    if (i < 0 || static_cast<size_t>(i) >= m_points.size())
        return nullptr;
    return m_points[static_cast<size_t>(i)]->GetData();
}

Ckor_GCPItem* CGCP_Layer::GetItem(int i)
{
    if (i < 0 || static_cast<size_t>(i) >= m_points.size())
        return nullptr;
    return m_points[static_cast<size_t>(i)].get();
}

std::unique_ptr<CGCP> CGCP_Layer::MakePoint(const tagOV_GCP& record)
{
    Ckor_MainApp* app = App();
    auto point = std::make_unique<CGCP>(app);
    *point->GetData() = record;
    // Must follow the record copy, which would otherwise overwrite the new identifier with the
    // source's. Without an application, identifiers count up from 1 within this layer.
    point->GetData()->SetID(app ? app->InitialID() : m_nextId++);
    point->SetMark(m_mark.get(), m_markWidth, m_markHeight);
    return point;
}

int CGCP_Layer::AddPoint(tagOV_GCP* point)
{
    if (point) {
        // The argument may be a record of this same layer, as when a layer is merged into itself.
        // Points are held by pointer, so the record stays put when the vector grows.
        m_points.push_back(MakePoint(*point));
        GetGCPInfo()->SetPointsCount(static_cast<int>(m_points.size()));
    }
    return static_cast<int>(m_points.size());
}

void CGCP_Layer::InsertPoint(int index, const tagOV_GCP* point)
{
    // The count itself is inside: undoing the removal of the last (or only) point puts it there.
    if (!point || index < 0 || static_cast<size_t>(index) > m_points.size())
        return;
    // Inserts before the index: with 3 points, index 0 puts the point first and index 3 appends
    // it.
    m_points.insert(m_points.begin() + index, MakePoint(*point));
    GetGCPInfo()->SetPointsCount(static_cast<int>(m_points.size()));
}

void CGCP_Layer::RemovePoint(int i)
{
    if (i < 0 || static_cast<size_t>(i) >= m_points.size())
        throw std::out_of_range("CGCP_Layer::RemovePoint");
    m_points.erase(m_points.begin() + i);
    GetGCPInfo()->SetPointsCount(static_cast<int>(m_points.size()));
}

void CGCP_Layer::RemoveAll()
{
    m_points.clear();
    GetGCPInfo()->SetPointsCount(0);
}

int CGCP_Layer::InitGeoInfoFromPoints()
{
    COV_GCPInfo* info = GetGCPInfo();
    // An existing georeference is reset before its corners are set; otherwise the description
    // makes a new one.
    CGeoInfo* geo = info->GetGeoInfoA();
    if (geo)
        geo->InitialGeoInfo(static_cast<COV_ImageInfo*>(nullptr));
    else
        geo = info->InitGeoInfo();
    if (!geo)
        return 0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (size_t i = 0; i < m_points.size(); ++i) {
        const tagOV_GCP* p = m_points[i]->GetData();
        // The first point seeds the bounds, so the starting zeros do not count: x values 100 and
        // 200 give 100 to 200, not 0 to 200. With no points the corners stay at 0.
        if (i == 0) {
            minX = maxX = p->x;
            minY = maxY = p->y;
            continue;
        }
        minX = std::min(minX, p->x);
        maxX = std::max(maxX, p->x);
        minY = std::min(minY, p->y);
        maxY = std::max(maxY, p->y);
    }
    // Y grows upwards, so the upper corner takes the largest y. Points (10, 5), (30, 20) and (20,
    // -4) give upper left (10, 20) and lower right (30, -4).
    geo->upperLeftX = minX;
    geo->upperLeftY = maxY;
    geo->lowerRightX = maxX;
    geo->lowerRightY = minY;
    if (CGeoProjection* projection = geo->GetGeoProjection())
        projection->SetUnit(10000);
    return 1;
}

void CGCP_Layer::MovePoints(CPare offset)
{
    for (auto& point : m_points) {
        point->GetData()->x += offset.x;
        point->GetData()->y += offset.y;
    }
    InitGeoInfoFromPoints();
}

void CGCP_Layer::MoveEachPoint(const std::function<int(double*, double*)>& move)
{
    // Seeded with inverted extremes so that the first moved point replaces all four. If one point
    // moves to (10, 20) and the others fail, both corners become (10, 20).
    double minX = DBL_MAX, maxX = -DBL_MAX, minY = DBL_MAX, maxY = -DBL_MAX;
    for (auto& point : m_points) {
        tagOV_GCP* p = point->GetData();
        // The callback works on copies, so a failed move cannot leave a point half changed.
        double x = p->x, y = p->y;
        // A point the transformation cannot carry keeps its place rather than taking HUGE_VAL.
        if (!move(&x, &y) || !std::isfinite(x) || !std::isfinite(y))
            continue;
        p->x = x;
        p->y = y;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    COV_GCPInfo* info = GetGCPInfo();
    // Unlike InitGeoInfoFromPoints, this does not reset an existing georeference: only its corners
    // are written.
    CGeoInfo* geo = info->GetGeoInfoA();
    if (!geo)
        geo = info->InitGeoInfo();
    if (!geo)
        return;
    geo->upperLeftX = minX;
    geo->upperLeftY = maxY;
    geo->lowerRightX = maxX;
    geo->lowerRightY = minY;
}

// --- Init, reading, merging ----------------------------------------------------------------

void CGCP_Layer::LoadMark()
{
    // The picture comes from whichever module is current, so callers set a ResourceModuleScope
    // first.
    const ov::ResourceModule* module = ov::CurrentResourceModule();
    auto mark = std::make_unique<QImage>();
    if (module)
        mark->load(QStringLiteral(":/%1/bitmaps/%2.png").arg(QString::fromStdString(module->Name())).arg(kMarkPictureId));
    // Without a module or after a failed load the image is null and its size 0, yet m_mark still
    // points to an object.
    m_markWidth = mark->isNull() ? 0 : mark->width();
    m_markHeight = mark->isNull() ? 0 : mark->height();
    // This destroys the previous picture, to which the points still refer, so they must be given
    // the new one right after.
    m_mark = std::move(mark);
    for (auto& point : m_points)
        point->SetMark(m_mark.get(), m_markWidth, m_markHeight);
}

int CGCP_Layer::Init(CKOR* kor, COV_ObjectInfo* info, void*)
{
    if (kor)
        m_kor = kor;
    Ckor_MainApp* app = App();
    // The mark and the texts are the program's.
    Ckor_MainFrame* frame = m_kor ? m_kor->GetMainFrame() : (app ? app->GetMainFrame() : nullptr);
    ov::ResourceModuleScope scope(frame && frame->GetModuleState() ? frame->GetModuleState()
                                                                    : ov::CurrentResourceModule());
    // The new description is filled before the old one is deleted, so `info` may be the layer's
    // own description.
    auto* description = new COV_GCPInfo(app);
    if (info)
        static_cast<COV_ObjectInfo&>(*description) = *info;
    if (m_info)
        m_info->DeleteObject();
    m_info = description;
    LoadMark();
    return 1;
}

int CGCP_Layer::ReadFile(void* module, COV_FileInfo* file, int index)
{
    Ckor_Document* document = GetDocument();
    if (module) {
        // Both entry points are optional: a missing one is skipped, and a null module still ends
        // in success with the points already present.
        if (auto prepare = reinterpret_cast<OV_PREPARE_PROC>(dlsym(module, "OV_Prepare")))
            ov::CallPluginPrepare(prepare, file, index, document, this);
        if (auto read = reinterpret_cast<OV_READ_PROC>(dlsym(module, "OV_Read"))) {
            // A failed read keeps the points added so far, without a georeference made from them.
            if (!ov::CallPluginRead(read, file, index, document, this, nullptr))
                return 0;
        }
    }
    // The description may carry a count from Init; if the plug-in added nothing, this brings it
    // back to the list's length.
    GetGCPInfo()->SetPointsCount(static_cast<int>(m_points.size()));
    InitGeoInfoFromPoints();
    return 1;
}

int CGCP_Layer::PutToLayer(Ckor_Layer* target, int)
{
    auto* points = dynamic_cast<Ckor_GCP*>(Ckor_Layer::GetGCP(target));
    if (!points)
        return 0;
    // The count first: merging a layer into itself doubles it once.
    const size_t n = m_points.size();
    for (size_t i = 0; i < n; ++i)
        points->AddPoint(m_points[i]->GetData());
    return 1;
}

Ckor_LayerObject* CGCP_Layer::Transform(OV_CoordinateFunction forward, OV_CoordinateFunction)
{
    auto made = std::make_unique<CGCP_Layer>(App());
    // Init comes before the points are added, so that MakePoint can hand them the loaded mark. It
    // also copies this layer's georeference, whose corners MoveEachPoint then overwrites.
    made->Init(m_kor, GetGCPInfo(), nullptr);
    for (auto& point : m_points)
        made->AddPoint(point->GetData());
    if (forward)
        made->MoveEachPoint([&forward](double* x, double* y) { return forward(1, x, y); });
    else
        made->MoveEachPoint([](double*, double*) { return 0; });
    return made.release();
}

// --- Paged record --------------------------------------------------------------------------

std::vector<uint8_t> CGCP_Layer::WriteRecordBytes()
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter writer(bytes);
    COV_GCPInfo* info = GetGCPInfo();
    // The description's record contains the count too, so it is matched to the list before being
    // written.
    info->SetPointsCount(static_cast<int>(m_points.size()));
    if (!info->WriteRecord(writer) || m_points.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return {};
    writer.I32(static_cast<int32_t>(m_points.size()));
    for (auto& point : m_points)
        if (!point->WriteRecord(writer))
            return {};
    // An empty vector means failure; a layer without points still yields the description and a
    // zero count.
    return writer.Ok() ? bytes : std::vector<uint8_t>();
}

bool CGCP_Layer::ReadRecordBytes(const uint8_t* data, size_t size)
{
    ov::ByteReader reader(data, size);
    // Everything is read into locals first, so a refusal at any step leaves the layer untouched.
    auto info = std::make_unique<COV_GCPInfo>(App());
    if (!info->ReadRecord(reader))
        return false;
    const int32_t count = reader.I32();
    // The count must be exactly what the rest of the record holds.
    if (!reader.Ok() || count < 0 || static_cast<uint64_t>(count) * kGcpFlatRecordSize != reader.Remaining())
        return false;
    std::vector<std::unique_ptr<CGCP>> read;
    // The count has already been matched to the remaining bytes (3 points need exactly 300), so a
    // false count cannot cause a huge reservation.
    read.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        auto point = std::make_unique<CGCP>(App());
        if (!point->ReadRecord(reader))
            return false;
        read.push_back(std::move(point));
    }
    // Complete: the new description and points replace the layer's. Stored identifiers stay.
    info->SetPointsCount(count);
    if (m_info)
        m_info->DeleteObject();
    m_info = info.release();
    m_points = std::move(read);
    if (!m_mark) {
        Ckor_MainApp* app = App();
        Ckor_MainFrame* frame = m_kor ? m_kor->GetMainFrame() : (app ? app->GetMainFrame() : nullptr);
        ov::ResourceModuleScope scope(frame && frame->GetModuleState() ? frame->GetModuleState()
                                                                        : ov::CurrentResourceModule());
        LoadMark();
    }
    // Needed even when LoadMark did not run: the points just read have no mark yet.
    for (auto& point : m_points)
        point->SetMark(m_mark.get(), m_markWidth, m_markHeight);
    return true;
}

namespace {

// The length of the layer record at the offset, its sizes checked against the memory's used
// bytes; 0 when it does not hold together.
int64_t RecordLengthAt(Ckor_VirtualMem* memory, int64_t offset)
{
    const ov::PagedRecordView view(memory, offset);
    int32_t infoSize = 0;
    int32_t count = 0;
    if (!ov::ReadLayerRecordHead(view, infoSize, count))
        return 0;
    // Widened before multiplying: 30,000,000 points take 3,000,000,000 bytes, more than 32 bits
    // can hold signed.
    const int64_t points = static_cast<int64_t>(count) * kGcpFlatRecordSize;
    // The 4 bytes are the point count. With a 60-byte description and 2 points the record takes
    // 264 bytes: a room of 264 passes, 263 leaves 199 for 200 and gives 0.
    if (points > view.Room() - infoSize - 4)
        return 0;
    return infoSize + 4 + points;
}

}  // namespace

int64_t CGCP_Layer::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void*, int)
{
    // The paging helper receives this layer's own measuring, parsing and building steps; false
    // from the second or an empty vector from the third reports a failure.
    return ov::SerializePagedRecord(
        memory, offset, read, [&] { return RecordLengthAt(memory, offset); },
        [this](const uint8_t* bytes, size_t size) { return ReadRecordBytes(bytes, size); },
        [this] { return WriteRecordBytes(); });
}
