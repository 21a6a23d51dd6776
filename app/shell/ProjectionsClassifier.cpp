/*
 * Keeps a catalogue of projections, datums, spheroids and prime meridians in an XML document, and
 * turns its elements into record objects and back. Loading can wait until the first call that goes
 * through IsLoaded; the four sections are then held as shared references. Records stay bound to
 * their elements, so updating, deleting and refreshing work through that binding, while a
 * projection names its datum, spheroid and prime meridian by id. The editing methods change the
 * document in memory and set m_modified, and Close writes the file before it releases the
 * document.
 */
#include "shell/ProjectionsClassifier.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <unistd.h>

#include <QFileInfo>

#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/MainFrame.h"
#include "geo/GeoInfo.h"
#include "geo/ProjectionData.h"
#include "geo/UnitsOfMeasure.h"
#include "geo/XMLGeoParts.h"
#include "geo/XMLGeoProjection.h"
#include "platform/CaseFold.h"
#include "platform/Numbers.h"
#include "registry/ObjectInfo.h"
#include "services/AppVariables.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"

namespace {

// Number of the catalogue's file name, "projections.xml", in the program's string table.
constexpr int kFileNameString = 67;
constexpr int kUnitMetre = 9001;
constexpr int kUnitDegree = 9102;
constexpr uint32_t kExecuteMessage = 2000011;

// Turns a null name into an empty one, because building a std::string from a null pointer is
// undefined.
std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}

// For callers that treat a missing attribute like an empty one; IfAttribute serves those that must
// tell them apart.
std::string Attribute(const CXmlNode* element, const char* name)
{
    std::string value;
    element->GetAttribute(name, value);
    return value;
}

std::string Int(int value)
{
    return ov::FormatC("%d", value);
}

// Fifteen decimals where they read back as the same double, else the shortest text that does:
// a record read back from the file is the record that was written (a datum's rotations in
// radians have more significant digits than fifteen decimals hold).
std::string Real(double value)
{
    // 0.1 becomes "0.100000000000000", which reads back as the same double. A value such as
    // 4.84813681109536e-06 keeps just ten significant digits in this form, fails the comparison
    // and goes on to to_chars.
    std::string text = ov::FormatC("%.15lf", value);
    const double back = ov::ParseLeadingDouble(text);
    // The sign is compared separately because -0.0 == 0.0 holds. A NaN equals nothing, so it also
    // takes the to_chars path.
    if (back == value && std::signbit(back) == std::signbit(value))
        return text;
    // The shortest form of a double fits easily in 64 characters, so the error code needs no
    // check. to_chars writes no terminator, which is why the string is built up to written.ptr.
    char exact[64];
    const auto written = std::to_chars(exact, exact + sizeof(exact), value);
    return std::string(exact, written.ptr);
}

// The value in the file's unit whose conversion back to the record's unit is the record's value
// itself, where one lies within a few units of the last place of the plain conversion: a prime
// meridian in grads comes back from its degrees unchanged.
template <class ToFile, class FromFile>
double InFileUnit(double value, ToFile toFile, FromFile fromFile)
{
    const double plain = toFile(value);
    // An infinity or NaN is returned at once, as there is no finite neighbour worth trying.
    if (!std::isfinite(plain) || fromFile(plain) == value)
        return plain;
    double up = plain;
    double down = plain;
    // Tries the adjacent doubles outwards, one step up and then one step down, so the first hit is
    // the nearest, with the upper one preferred on a tie. That makes at most sixteen candidates.
    for (int step = 0; step < 8; ++step) {
        up = std::nextafter(up, HUGE_VAL);
        if (fromFile(up) == value)
            return up;
        down = std::nextafter(down, -HUGE_VAL);
        if (fromFile(down) == value)
            return down;
    }
    // No neighbour converts back exactly, so the plain conversion is stored and the value read
    // later may differ in its last places.
    return plain;
}

// Applies `apply` to the attribute's number when the element has the attribute.
template <class Apply>
void IfAttribute(const CXmlNode* element, const char* name, Apply&& apply)
{
    // A missing attribute leaves the record's field untouched: a new record keeps its default, and
    // a refreshed one keeps the value it has.
    std::string value;
    if (element->GetAttribute(name, value))
        apply(value);
}

// The same for the text of the first child element of that name.
template <class Apply>
void IfChild(const CXmlNode* element, const std::string& name, Apply&& apply)
{
    if (const CXmlNode* child = element->ChildByName(name))
        apply(child->GetValue());
}

std::string ParamName(int index)
{
    // Index 0 gives "param0". Reading and writing both take the name from here, so they stay in
    // step.
    return ov::FormatC("param%d", index);
}

void AppendTextChild(CXmlNode* element, const std::string& name, const std::string& text)
{
    // Adds a child without looking for one of the same name, so the writers empty the element
    // first.
    ov::XmlRef child = element->AppendChild(CXmlNode::Element, name);
    child->SetValue(text);
}

CXmlNode* NodeOf(ov::CatalogueNode* node)
{
    // A record knows its element as a general catalogue node; the cast gives null when that node
    // is not an XML one.
    return dynamic_cast<CXmlNode*>(node);
}

// The catalogue record a value is, and its element: null when the value is not a catalogue
// record or is bound to none.
template <class Xml, class Record>
Xml* CatalogueRecord(Record* value, CXmlNode*& element)
{
    // A record of the right class that has no element comes back non-null with a null element, so
    // callers that need the element test it and not the result.
    auto* record = dynamic_cast<Xml*>(value);
    element = record ? NodeOf(record->GetNode()) : nullptr;
    return record;
}

std::string IdOf(const CXmlNode* element)
{
    // Stays empty for a null element.
    std::string id;
    if (element)
        element->GetId(id);
    return id;
}

uint32_t LittleEndian32(const uint8_t* bytes)
{
    // Assembled byte by byte, so the result does not depend on the machine's byte order: 01 02 03
    // 04 gives 0x04030201. The widening comes before the shift to keep the top byte out of a
    // signed int's sign bit.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void ReadDatum(const CXmlNode* element, CDatum* datum)
{
    IfAttribute(element, "name", [&](const std::string& v) { datum->SetName(v.c_str()); });
    IfAttribute(element, "type", [&](const std::string& v) { datum->SetMethod(ov::ParseLeadingInt(v)); });
    for (int i = 0; i < CXMLDatum::kParamCount; ++i)
        IfChild(element, ParamName(i), [&](const std::string& v) { datum->SetParam(i, ov::ParseLeadingDouble(v)); });
}

// The file holds the axis in metres and the longitude in degrees; the record keeps them in its
// own unit, so they are converted on the way in and out.
void ReadSpheroid(const CXmlNode* element, CSpheroid* spheroid)
{
    IfAttribute(element, "name", [&](const std::string& v) { spheroid->SetName(v.c_str()); });
    // The unit has to be read before the axis, because the conversion below asks the spheroid for
    // its unit. Without this attribute the unit the record already has is used.
    IfAttribute(element, "uom", [&](const std::string& v) { spheroid->SetUnit(ov::ParseLeadingInt(v)); });
    IfAttribute(element, "a", [&](const std::string& v) {
        // TransformUnit takes the target unit first, then the source unit, then the value.
        spheroid->SetSemiMajor(CGeoInfo::TransformUnit(spheroid->GetUnit(), kUnitMetre, ov::ParseLeadingDouble(v)));
    });
    IfAttribute(element, "rf", [&](const std::string& v) { spheroid->SetInvFlattening(ov::ParseLeadingDouble(v)); });
}

void ReadPrimeMeridian(const CXmlNode* element, CPrimeMeridian* primeMeridian)
{
    IfAttribute(element, "name", [&](const std::string& v) { primeMeridian->SetName(v.c_str()); });
    // Read before the longitude for the same reason as a spheroid's unit: the degrees are
    // converted into whatever unit the record holds at that moment.
    IfAttribute(element, "uom", [&](const std::string& v) { primeMeridian->SetUnit(ov::ParseLeadingInt(v)); });
    IfAttribute(element, "GreenwichLongitude", [&](const std::string& v) {
        primeMeridian->SetLongitude(fnc_UOM::AngleDegreeToUnit(primeMeridian->GetUnit(), ov::ParseLeadingDouble(v)));
    });
}

// The projection's own fields; the records it refers to are the caller's business.
void ReadProjectionFields(const CXmlNode* element, CGeoProjection* projection)
{
    IfAttribute(element, "name", [&](const std::string& v) { projection->SetName(v.c_str()); });
    // The model type goes first: setting a unit on an empty projection changes its model type.
    IfAttribute(element, "modelType", [&](const std::string& v) { projection->SetModelType(ov::ParseLeadingInt(v)); });
    IfAttribute(element, "unit", [&](const std::string& v) { projection->SetUnit(ov::ParseLeadingInt(v)); });
    // Type, zone and parameters are stored for model type 2 alone; WriteProjectionFields stops at
    // the same point.
    if (projection->GetModelType() != 2)
        return;
    IfChild(element, "type", [&](const std::string& v) { projection->SetType(ov::ParseLeadingInt(v)); });
    IfChild(element, "zone", [&](const std::string& v) { projection->SetZone(ov::ParseLeadingInt(v)); });
    for (int i = 0; i < CXMLGeoProjection::kParamCount; ++i)
        IfChild(element, ParamName(i), [&](const std::string& v) { projection->SetParam(i, ov::ParseLeadingDouble(v)); });
}

}  // namespace

namespace ov {

std::string CatalogueIdOf(const GUID& guid)
{
    // The parts are printed without leading zeros, so ids vary in length. The last eight bytes go
    // in as two little-endian numbers: if they start with 01 02 03 04, the fourth part starts with
    // "4030201". Ids are compared as exact text, so a change of format would stop a GUID's id from
    // matching one already stored.
    return FormatC("%x-%x-%x-%x%x", guid.Data1, unsigned(guid.Data2), unsigned(guid.Data3),
                   LittleEndian32(guid.Data4), LittleEndian32(guid.Data4 + 4));
}

std::string NewCatalogueId()
{
    return CatalogueIdOf(NewGuid());
}

}  // namespace ov

// What a walk over the projections filters by.
struct CProjectionsClassifier::Filters {
    // A null pointer or a zero model type means that this filter is not applied. The filter
    // records belong to the caller and must outlive the walk.
    const char* category = nullptr;
    int modelType = 0;
    CDatum* datum = nullptr;
    CSpheroid* spheroid = nullptr;
    CPrimeMeridian* primeMeridian = nullptr;
    // FindProjection skips categories without a name and the filter of an id a projection lacks.
    bool find = false;
    // GetProjections drives the main frame's progress.
    bool progress = false;
};

// The records a projection element refers to, looked up while it was filtered.
struct CProjectionsClassifier::Match {
    // Owns the records until BuildProjection moves them into a projection; those of a projection
    // that is filtered out or passed over are freed with the Match.
    std::unique_ptr<CXMLDatum> datum;
    std::unique_ptr<CXMLSpheroid> spheroid;
    std::unique_ptr<CXMLPrimeMeridian> primeMeridian;
};

CProjectionsClassifier::CProjectionsClassifier(COrvApp* app) : m_app(app) {}

CProjectionsClassifier::~CProjectionsClassifier()
{
    Close();
}

void CProjectionsClassifier::LoadWhenAsked(std::function<void()> failed)
{
    // Ends the catalogue open so far, writing its changes, and drops a load that was still
    // waiting. This must come before m_loadPending is set below, as Close clears it.
    Close();
    m_loadFailed = std::move(failed);
    // A first start makes the user's copy of the template while it starts, as it always has.
    std::string user;
    if (Ckor_AppVariables* variables = m_app ? m_app->GetAppVariables() : nullptr)
        variables->GetPathCurrentUser(user);
    const std::string fileName = FileName();
    // The user's copy already exists, so parsing it can wait for the first IsLoaded call. When it
    // is absent the load runs here, and a failure is reported before this method returns.
    if (!fileName.empty() && !QFileInfo::exists(QString::fromStdString(user + "/" + fileName))) {
        if (!Load() && m_loadFailed)
            m_loadFailed();
        return;
    }
    m_loadPending = true;
}

int CProjectionsClassifier::IsLoaded()
{
    if (m_loadPending) {
        // Cleared before loading so that a call to IsLoaded from inside the load or from the
        // failure callback does not start another load.
        m_loadPending = false;
        if (!Load() && m_loadFailed)
            m_loadFailed();
    }
    // All five must be there, so code behind this check can use every section without testing it.
    // After a failed load the answer stays 0 until something loads the catalogue again.
    return m_document && m_projections && m_datums && m_spheroids && m_primeMeridians ? 1 : 0;
}

std::string CProjectionsClassifier::FileName() const
{
    return ov::ProgramString(kFileNameString);
}

void CProjectionsClassifier::Log(const std::string& line)
{
    if (m_app)
        m_app->AddEventLogLine(line);
}

int CProjectionsClassifier::SaveDocument(int flag)
{
    // Nothing is open, so there is nothing to write; this case is not logged, unlike a write that
    // fails.
    if (!m_document)
        return 0;
    const int saved = m_document->Save(m_path, flag);
    if (!saved)
        Log("Файл проекций не сохранён: " + m_path);
    return saved;
}

bool CProjectionsClassifier::KeepDamagedFile(const std::string& workingPath)
{
    // No file at the path means nothing to keep, and the caller may go on to the template. This is
    // the normal course of a first start.
    if (!QFileInfo::exists(QString::fromStdString(workingPath)))
        return true;
    // For example "projections.xml" is kept as "projections.xml.bad".
    const std::string kept = workingPath + ".bad";
    // rename replaces an older copy in one step.
    if (::rename(workingPath.c_str(), kept.c_str()) != 0) {
        Log("Файл проекций не загружен и не может быть сохранён как " + kept + ": " + std::strerror(errno));
        // False makes Load give up, so that the template is not written over a file that could not
        // be set aside.
        return false;
    }
    Log("Файл проекций не загружен и сохранён как " + kept);
    return true;
}

int CProjectionsClassifier::Load()
{
    // Any open catalogue is saved, if modified, and released first. From here on a failure goes
    // through Close, so a half-loaded catalogue does not stay in the members.
    Close();
    const std::string fileName = FileName();
    if (fileName.empty() || !m_app)
        return 0;

    COV_ObjectInfo info(m_app, ov::kXmlLayerClass, -1);
    if (info.IsUnknown())
        return 0;
    Ckor_LayerObject* object = info.CreateLayerObject();
    if (!object)
        return 0;
    m_document = dynamic_cast<CXmlDocument*>(object);
    // The layer object is of some other class; no member refers to it yet, so it is deleted here
    // and not by Close.
    if (!m_document) {
        object->DeleteObject();
        return 0;
    }

    std::string presets;
    std::string user;
    if (Ckor_AppVariables* variables = m_app->GetAppVariables()) {
        variables->GetPathAppPresets(presets);
        variables->GetPathCurrentUser(user);
    }
    const std::string templatePath = presets + "/Geography/" + fileName;
    // Set before the first load because SaveDocument writes to this path and names it in the log.
    m_path = user + "/" + fileName;
    m_modified = 0;

    if (!m_document->Load(m_path)) {
        // The user's catalogue is not thrown away: it stays beside the template's copy.
        if (!KeepDamagedFile(m_path) || !m_document->Load(templatePath) || !SaveDocument(1) ||
            !m_document->Load(m_path)) {
            Close();
            return 0;
        }
    }

    ov::XmlRef root = m_document->GetDocumentElement();
    if (!root) {
        Close();
        return 0;
    }
    // The sections are shared references, so they hold their nodes independently of the root
    // reference, which goes away at the end of this method.
    m_projections = ov::XmlRef::Share(root->ChildByName("projections"));
    m_datums = ov::XmlRef::Share(root->ChildByName("datums"));
    m_spheroids = ov::XmlRef::Share(root->ChildByName("spheroids"));
    if (!m_projections || !m_datums || !m_spheroids) {
        Close();
        return 0;
    }
    // This section may be missing from a file, unlike the other three, which are required. It is
    // then created empty and saved at once, without going through m_modified.
    m_primeMeridians = ov::XmlRef::Share(root->ChildByName("primeMeridians"));
    if (!m_primeMeridians) {
        m_primeMeridians = root->AppendChild(CXmlNode::Element, "primeMeridians");
        SaveDocument(0);
    }
    if (!m_primeMeridians) {
        Close();
        return 0;
    }
    return 1;
}

void CProjectionsClassifier::Close()
{
    if (m_document) {
        // Saving comes first because it needs both the document and m_path, and both are given up
        // below.
        if (m_modified)
            SaveDocument(1);
        m_document->DeleteObject();
    }
    m_document = nullptr;
    m_projections.reset();
    m_datums.reset();
    m_spheroids.reset();
    m_primeMeridians.reset();
    m_path.clear();
    m_modified = 0;
    // A load that was still waiting is cancelled, so IsLoaded gives 0 after Close until a new load
    // is asked for.
    m_loadPending = false;
}

int CProjectionsClassifier::Reload()
{
    // Clearing the mark first keeps Close from writing the unsaved changes, so they are dropped
    // and the file is read as it stands on disk.
    m_modified = 0;
    Close();
    return Load();
}

int CProjectionsClassifier::RestoreTemplate()
{
    // The changes are about to be discarded together with the file, so Close is kept from saving
    // them.
    m_modified = 0;
    Close();
    const std::string fileName = FileName();
    if (fileName.empty() || !m_app)
        return 0;
    std::string user;
    if (Ckor_AppVariables* variables = m_app->GetAppVariables())
        variables->GetPathCurrentUser(user);
    const std::string path = user + "/" + fileName;
    // No working file is as good as a removed one.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        Log("Файл проекций не удалён: " + path + ": " + std::strerror(errno));
        return 0;
    }
    // With the user's file gone, Load fails on it, finds nothing to set aside and makes a new copy
    // from the template.
    return Load();
}

// ---------------------------------------------------------------- lookups

namespace {

// The section's first element whose attribute has that value.
CXmlNode* ElementWith(CXmlNode* section, const char* attribute, const std::string& wanted)
{
    // Compares exactly, case included, and skips nodes that are not elements, such as comments.
    // When two elements have the same value the first in document order wins.
    for (size_t i = 0; i < section->ChildCount(); ++i) {
        CXmlNode* element = section->ChildAt(i);
        std::string value;
        if (element->GetNodeType() == CXmlNode::Element && element->GetAttribute(attribute, value) && value == wanted)
            return element;
    }
    return nullptr;
}

}  // namespace

const std::string& CProjectionsClassifier::GetPath()
{
    // A waiting load is run first, because the path stays empty until Load sets it.
    IsLoaded();
    return m_path;
}

CXmlNode* CProjectionsClassifier::FindCategory(const std::string& name)
{
    return IsLoaded() ? ElementWith(m_projections.get(), "name", name) : nullptr;
}

CXmlNode* CProjectionsClassifier::FindById(CXmlNode* section, const std::string& id) const
{
    // Does not start a waiting load. A null section, as after Close, simply finds nothing.
    return section ? ElementWith(section, "id", id) : nullptr;
}

CXMLDatum* CProjectionsClassifier::DatumOf(CXmlNode* element)
{
    // The new record is bound to the element, and the caller owns it. SpheroidOf and
    // PrimeMeridianOf work in the same way.
    auto* datum = new CXMLDatum(element);
    ReadDatum(element, datum);
    return datum;
}

CXMLSpheroid* CProjectionsClassifier::SpheroidOf(CXmlNode* element)
{
    auto* spheroid = new CXMLSpheroid(element);
    ReadSpheroid(element, spheroid);
    return spheroid;
}

CXMLPrimeMeridian* CProjectionsClassifier::PrimeMeridianOf(CXmlNode* element)
{
    auto* primeMeridian = new CXMLPrimeMeridian(element);
    ReadPrimeMeridian(element, primeMeridian);
    return primeMeridian;
}

namespace {

// One reference filter: the projection's record is looked up by the id it names; with a filter
// it must exist, be the filter's own entry when the filter is bound, and equal it, names
// included. FindProjection does not apply the filter of an id the projection lacks.
template <class Record, class Filter, class Lookup>
bool PassReference(const CXmlNode* projection, const char* idName, Filter* filter, bool find,
                   std::unique_ptr<Record>& found, Lookup&& lookup)
{
    std::string id;
    const bool hasId = projection->GetAttribute(idName, id);
    // Looked up even when there is no filter, because BuildProjection needs the record for the
    // projection it makes.
    if (hasId)
        found.reset(lookup(id));
    // For a projection without a datumId and a datum filter, FindProjection lets it through here,
    // while GetProjections goes on and rejects it below because nothing was found.
    if (!filter || (find && !hasId))
        return true;
    // An id that matches no entry fails the filter in both modes.
    if (!found)
        return false;
    // Two entries may have equal contents, so a bound filter must also be the very same element.
    if (filter->HasNode() && !found->IsSameNode(filter))
        return false;
    return found->IsEqual(filter, 0) != 0;
}

}  // namespace

template <class Visit>
void CProjectionsClassifier::WalkProjections(const Filters& filters, Visit&& visit)
{
    if (!IsLoaded())
        return;
    Ckor_MainFrame* frame = filters.progress ? m_app->GetMainFrame() : nullptr;
    const size_t categories = m_projections->ChildCount();
    // With four children each step is 25. The value for an empty section avoids a division by
    // zero.
    const double step = categories ? 100.0 / static_cast<double>(categories) : 1.0;
    if (frame) {
        frame->StartProgress(1);
        frame->IncreaseProgress(step);
    }
    // The section is held so that a visit that changes it cannot pull it away.
    ov::XmlRef section = m_projections;
    bool going = true;
    // The count is read anew on each round, and visit ends both loops by returning false.
    for (size_t c = 0; going && c < section->ChildCount(); ++c) {
        ov::XmlRef category = ov::XmlRef::Share(section->ChildAt(c));
        if (category->GetNodeType() != CXmlNode::Element)
            continue;
        std::string name;
        const bool named = category->GetAttribute("name", name);
        // A category passed over still moves the progress on by its share.
        if ((filters.find && !named) || (filters.category && name != filters.category)) {
            if (frame)
                frame->IncreaseProgress(step);
            continue;
        }
        for (size_t p = 0; going && p < category->ChildCount(); ++p) {
            CXmlNode* projection = category->ChildAt(p);
            if (projection->GetNodeType() != CXmlNode::Element)
                continue;
            // A projection without a model type is parsed from an empty text here, and a filter of
            // 0 skips the test.
            if (filters.modelType &&
                ov::ParseLeadingInt(Attribute(projection, "modelType")) != filters.modelType)
                continue;
            Match match;
            // The tests run in this order and stop at the first failure, so a projection with the
            // wrong datum costs no spheroid or meridian lookup. Each test that runs also fills its
            // part of the match.
            if (!PassReference(projection, "datumId", filters.datum, filters.find, match.datum,
                               [&](const std::string& id) {
                                   CXmlNode* e = FindById(m_datums.get(), id);
                                   return e ? DatumOf(e) : nullptr;
                               }) ||
                !PassReference(projection, "spheroidId", filters.spheroid, filters.find, match.spheroid,
                               [&](const std::string& id) {
                                   CXmlNode* e = FindById(m_spheroids.get(), id);
                                   return e ? SpheroidOf(e) : nullptr;
                               }) ||
                !PassReference(projection, "primeMeridianId", filters.primeMeridian, filters.find,
                               match.primeMeridian, [&](const std::string& id) {
                                   CXmlNode* e = FindById(m_primeMeridians.get(), id);
                                   return e ? PrimeMeridianOf(e) : nullptr;
                               }))
                continue;
            going = visit(projection, filters.category ? std::string(filters.category) : name, match);
        }
        if (frame)
            frame->IncreaseProgress(step);
    }
    if (frame)
        frame->EndProgress(1);
}

CXMLGeoProjection* CProjectionsClassifier::BuildProjection(CXmlNode* element, const std::string& category,
                                                           Match& match)
{
    auto* projection = new CXMLGeoProjection();
    // The binding is what later lets UpdateProjection, DeleteProjection and RefreshProjection find
    // the element again.
    projection->SetNode(element);
    projection->SetCategory(category.c_str());
    ReadProjectionFields(element, projection);
    // The records go to the projection; one it lacks keeps the projection's default.
    if (match.datum)
        projection->SetDatum(match.datum.release());
    if (match.spheroid)
        projection->SetSpheroid(match.spheroid.release());
    if (match.primeMeridian)
        projection->SetPrimeMeridian(match.primeMeridian.release());
    return projection;
}

int CProjectionsClassifier::GetProjections(CGeoObjectList<CGeoProjection>* list, const char* category, int modelType,
                                           CDatum* datum, CSpheroid* spheroid, CPrimeMeridian* primeMeridian)
{
    // The list is added to, not cleared. The result is 1 even when no projection matches, so 0
    // means no catalogue or no list.
    if (!IsLoaded() || !list)
        return 0;
    Filters filters;
    filters.category = category;
    filters.modelType = modelType;
    filters.datum = datum;
    filters.spheroid = spheroid;
    filters.primeMeridian = primeMeridian;
    filters.progress = true;
    WalkProjections(filters, [&](CXmlNode* element, const std::string& name, Match& match) {
        list->AddObject(BuildProjection(element, name, match));
        return true;
    });
    return 1;
}

CGeoProjection* CProjectionsClassifier::FindProjection(int skip, int modelType, const char* category, CDatum* datum,
                                                       CSpheroid* spheroid, CPrimeMeridian* primeMeridian)
{
    Filters filters;
    filters.category = category;
    filters.modelType = modelType;
    filters.datum = datum;
    filters.spheroid = spheroid;
    filters.primeMeridian = primeMeridian;
    filters.find = true;
    CGeoProjection* found = nullptr;
    WalkProjections(filters, [&](CXmlNode* element, const std::string& name, Match& match) {
        // A skip of -1 returns the first match, 0 the second and 1 the third. With fewer matches
        // the result is null. The caller owns the projection returned.
        if (skip < 0) {
            found = BuildProjection(element, name, match);
            return false;
        }
        --skip;
        return true;
    });
    return found;
}

template <class List, class Make>
static int ListSection(CXmlNode* section, List* list, Make&& make)
{
    // An empty section still gives 1 and adds nothing; 0 means that there is no section or no
    // list.
    if (!section || !list)
        return 0;
    for (size_t i = 0; i < section->ChildCount(); ++i)
        if (CXmlNode* element = section->ChildAt(i); element->GetNodeType() == CXmlNode::Element)
            list->AddObject(make(element));
    return 1;
}

int CProjectionsClassifier::GetDatums(CGeoObjectList<CDatum>* list)
{
    // IsLoaded comes first because it may run the waiting load; before that the section reference
    // is still empty. The two methods below rely on the same order.
    return IsLoaded() ? ListSection(m_datums.get(), list, [&](CXmlNode* e) { return DatumOf(e); }) : 0;
}

int CProjectionsClassifier::GetSpheroids(CGeoObjectList<CSpheroid>* list)
{
    return IsLoaded() ? ListSection(m_spheroids.get(), list, [&](CXmlNode* e) { return SpheroidOf(e); }) : 0;
}

int CProjectionsClassifier::GetPrimeMeridians(CGeoObjectList<CPrimeMeridian>* list)
{
    return IsLoaded() ? ListSection(m_primeMeridians.get(), list, [&](CXmlNode* e) { return PrimeMeridianOf(e); })
                      : 0;
}

int CProjectionsClassifier::GetCategories(std::vector<std::string>* names, int modelType)
{
    if (!IsLoaded() || !names)
        return 0;
    for (size_t c = 0; c < m_projections->ChildCount(); ++c) {
        const CXmlNode* category = m_projections->ChildAt(c);
        if (category->GetNodeType() != CXmlNode::Element)
            continue;
        // Model type 0 lists each category, empty ones included. Any other type lists those that
        // hold at least one projection of that type.
        if (modelType == 0) {
            names->push_back(Attribute(category, "name"));
            continue;
        }
        for (size_t p = 0; p < category->ChildCount(); ++p) {
            const CXmlNode* projection = category->ChildAt(p);
            if (projection->GetNodeType() == CXmlNode::Element &&
                ov::ParseLeadingInt(Attribute(projection, "modelType")) == modelType) {
                names->push_back(Attribute(category, "name"));
                // One matching projection is enough; going on would add the category's name once
                // for each match.
                break;
            }
        }
    }
    return 1;
}

// ---------------------------------------------------------------- categories

int CProjectionsClassifier::AddCategory(const char* name)
{
    // A name already in use is refused. The comparison is exact, so names that differ in case
    // count as different here.
    if (!IsLoaded() || FindCategory(Text(name)))
        return 0;
    ov::XmlRef category = m_projections->AppendChild(CXmlNode::Element, "category");
    category->SetAttribute("name", Text(name));
    // The mark alone makes the change last: the file is written by Close.
    m_modified = 1;
    return 1;
}

int CProjectionsClassifier::RenameCategory(const char* oldName, const char* newName)
{
    if (!IsLoaded())
        return 0;
    // Renames the first category whose name matches without regard to case, unlike FindCategory.
    // The projections are children of the element and move to the new name with it.
    for (size_t c = 0; c < m_projections->ChildCount(); ++c) {
        CXmlNode* category = m_projections->ChildAt(c);
        std::string name;
        if (category->GetNodeType() == CXmlNode::Element && category->GetAttribute("name", name) &&
            ov::EqualNoCase(name, Text(oldName))) {
            const int renamed = category->SetAttribute("name", Text(newName));
            if (renamed)
                m_modified = 1;
            return renamed;
        }
    }
    return 0;
}

int CProjectionsClassifier::DeleteCategory(const char* name)
{
    CXmlNode* category = FindCategory(Text(name));
    // Any child node keeps the category, not just a projection, so it must be emptied first.
    if (!category || category->ChildCount() > 0)
        return 0;
    if (m_projections->RemoveChild(category))
        m_modified = 1;
    return 1;
}

// ---------------------------------------------------------------- writing records

template <class Xml, class Record>
CXmlNode* CProjectionsClassifier::ResolveRecord(Record* value,
                                                int (CProjectionsClassifier::*list)(CGeoObjectList<Record>*))
{
    auto* record = dynamic_cast<Xml*>(value);
    // A plain record of the base class cannot be bound to an element, so it resolves to nothing.
    if (!record)
        return nullptr;
    // A bound record is trusted to name its own entry, and its contents are not compared with it.
    if (record->HasNode())
        return NodeOf(record->GetNode());
    // An unbound record is matched by contents against freshly built records of the whole section.
    // The first equal one lends its element, and the record stays bound to it, so the next call
    // returns early.
    CGeoObjectList<Record> records;
    (this->*list)(&records);
    for (long i = 0; i < records.GetLength(); ++i)
        if (record->IsEqual(records.GetAt(i), 0)) {
            // The cast holds because the listing methods passed in here fill the list with records
            // of the Xml class.
            auto* found = static_cast<Xml*>(records.GetAt(i));
            record->SetNode(found->GetNode());
            return NodeOf(found->GetNode());
        }
    return nullptr;
}

CXmlNode* CProjectionsClassifier::ResolveDatum(CDatum* datum)
{
    return ResolveRecord<CXMLDatum>(datum, &CProjectionsClassifier::GetDatums);
}

CXmlNode* CProjectionsClassifier::ResolveSpheroid(CSpheroid* spheroid)
{
    return ResolveRecord<CXMLSpheroid>(spheroid, &CProjectionsClassifier::GetSpheroids);
}

CXmlNode* CProjectionsClassifier::ResolvePrimeMeridian(CPrimeMeridian* primeMeridian)
{
    return ResolveRecord<CXMLPrimeMeridian>(primeMeridian, &CProjectionsClassifier::GetPrimeMeridians);
}

void CProjectionsClassifier::WriteProjectionFields(CXmlNode* element, CGeoProjection* projection,
                                                   CXmlNode* primeMeridian, CXmlNode* datum, CXmlNode* spheroid)
{
    // Every attribute is written, and made when the element lacks it: a projection stored before
    // a section existed gets its reference the first time it is updated.
    element->SetAttribute("name", projection->GetName());
    element->SetAttribute("modelType", Int(projection->GetModelType()));
    element->SetAttribute("unit", Int(projection->GetUnit()));
    element->SetAttribute("primeMeridianId", IdOf(primeMeridian));
    element->SetAttribute("datumId", IdOf(datum));
    element->SetAttribute("spheroidId", IdOf(spheroid));
    // The reader takes the first child of a name, so old children left in place would win over the
    // new ones appended below. A projection changed to another model type also loses its former
    // parameters here.
    element->RemoveAllChildren();
    if (projection->GetModelType() != 2)
        return;
    AppendTextChild(element, "type", Int(projection->GetType()));
    AppendTextChild(element, "zone", Int(projection->GetZone()));
    for (int i = 0; i < CXMLGeoProjection::kParamCount; ++i)
        AppendTextChild(element, ParamName(i), Real(projection->GetParam(i)));
}

void CProjectionsClassifier::WriteDatumFields(CXmlNode* element, CDatum* datum)
{
    element->SetAttribute("name", datum->GetName());
    element->SetAttribute("type", Int(datum->GetMethod()));
    // Emptied for the same reason as a projection: an old "param0" would be found before the new
    // one.
    element->RemoveAllChildren();
    for (int i = 0; i < CXMLDatum::kParamCount; ++i)
        AppendTextChild(element, ParamName(i), Real(datum->GetParam(i)));
}

void CProjectionsClassifier::WriteSpheroidFields(CXmlNode* element, CSpheroid* spheroid)
{
    element->SetAttribute("name", spheroid->GetName());
    const int unit = spheroid->GetUnit();
    // The second conversion is the one ReadSpheroid applies, so the number chosen is one that
    // gives the record's axis back when the file is read.
    const double a = InFileUnit(
        spheroid->GetSemiMajor(unit), [&](double v) { return CGeoInfo::TransformUnit(kUnitMetre, unit, v); },
        [&](double v) { return CGeoInfo::TransformUnit(unit, kUnitMetre, v); });
    element->SetAttribute("a", Real(a));
    element->SetAttribute("rf", Real(spheroid->GetInvFlattening()));
    element->SetAttribute("uom", Int(spheroid->GetUnit()));
    element->RemoveAllChildren();
}

void CProjectionsClassifier::WritePrimeMeridianFields(CXmlNode* element, CPrimeMeridian* primeMeridian)
{
    element->SetAttribute("name", primeMeridian->GetName());
    const int unit = primeMeridian->GetUnit();
    // The way back uses AngleDegreeToUnit, as ReadPrimeMeridian does; testing against a different
    // conversion would not prove the round trip.
    const double degrees = InFileUnit(
        primeMeridian->GetLongitude(unit), [&](double v) { return CGeoInfo::TransformUnit(kUnitDegree, unit, v); },
        [&](double v) { return fnc_UOM::AngleDegreeToUnit(unit, v); });
    element->SetAttribute("GreenwichLongitude", Real(degrees));
    element->SetAttribute("uom", Int(primeMeridian->GetUnit()));
    element->RemoveAllChildren();
}

CXmlNode* CProjectionsClassifier::AppendRecord(CXmlNode* section, const char* elementName, const std::string& name)
{
    ov::XmlRef element = section->AppendChild(CXmlNode::Element, elementName);
    // The id is given once, here. The field writers do not touch it, so projections that refer to
    // the entry by id stay valid when it is updated.
    element->SetAttribute("id", ov::NewCatalogueId());
    element->SetAttribute("name", name);
    return element.get();   // held by the section
}

int CProjectionsClassifier::AddProjection(CGeoProjection* projection)
{
    auto* record = dynamic_cast<CXMLGeoProjection*>(projection);
    if (!record)
        return 0;
    // The category must exist already, as it is not created here. The call also runs a waiting
    // load.
    CXmlNode* category = FindCategory(record->GetCategory());
    if (!category)
        return 0;
    ov::XmlRef element = category->AppendChild(CXmlNode::Element, "projection");
    element->SetAttribute("name", record->GetName());
    element->SetAttribute("modelType", Int(record->GetModelType()));
    element->SetAttribute("unit", Int(record->GetUnit()));
    // Each step runs only if the one before it succeeded, so a spheroid means that all three
    // records have entries in the catalogue.
    CXmlNode* primeMeridian = ResolvePrimeMeridian(record->GetPrimeMeridian());
    CXmlNode* datum = primeMeridian ? ResolveDatum(record->GetDatum()) : nullptr;
    CXmlNode* spheroid = datum ? ResolveSpheroid(record->GetSpheroid()) : nullptr;
    if (!spheroid) {
        // The element was added before its references were resolved, so it is taken out again and
        // the catalogue is left as it was.
        category->RemoveChild(element.get());
        return 0;
    }
    WriteProjectionFields(element.get(), record, primeMeridian, datum, spheroid);
    // The record now stands for the new element, even if it was bound to another one before.
    record->SetNode(element.get());
    m_modified = 1;
    return 1;
}

template <class Xml, class Record>
int CProjectionsClassifier::AddRecord(Record* value, CXmlNode* section, const char* elementName,
                                      void (CProjectionsClassifier::*write)(CXmlNode*, Record*))
{
    auto* record = dynamic_cast<Xml*>(value);
    if (!IsLoaded() || !record)
        return 0;
    // The entry gets an id of its own and no equal entry is searched for, so adding the same
    // record twice makes two entries and leaves the record bound to the second.
    CXmlNode* element = AppendRecord(section, elementName, record->GetName());
    (this->*write)(element, record);
    record->SetNode(element);
    m_modified = 1;
    return 1;
}

int CProjectionsClassifier::AddDatum(CDatum* datum)
{
    return AddRecord<CXMLDatum>(datum, m_datums.get(), "datum", &CProjectionsClassifier::WriteDatumFields);
}

int CProjectionsClassifier::AddSpheroid(CSpheroid* spheroid)
{
    return AddRecord<CXMLSpheroid>(spheroid, m_spheroids.get(), "spheroid", &CProjectionsClassifier::WriteSpheroidFields);
}

int CProjectionsClassifier::AddPrimeMeridian(CPrimeMeridian* primeMeridian)
{
    return AddRecord<CXMLPrimeMeridian>(primeMeridian, m_primeMeridians.get(), "primeMeridian",
                                        &CProjectionsClassifier::WritePrimeMeridianFields);
}

int CProjectionsClassifier::UpdateProjection(CGeoProjection* projection)
{
    CXmlNode* element = nullptr;
    CXMLGeoProjection* record = CatalogueRecord<CXMLGeoProjection>(projection, element);
    // A record without an element was never added, so there is nothing to update.
    if (!element)
        return 0;
    // Held: the moves below may take the element out of its category.
    ov::XmlRef held = ov::XmlRef::Share(element);
    ov::XmlRef parent = element->GetParent();
    const std::string current = parent ? Attribute(parent.get(), "name") : std::string();
    // An element whose document has ended is rewritten where it is: moving it would add a
    // projection to the catalogue open now.
    if (parent && current != record->GetCategory()) {
        if (!FindCategory(record->GetCategory()))
            return 0;
        // AddProjection binds the record to its new element, so this copy, made beforehand, is
        // what DeleteProjection is given for the former one.
        CXMLGeoProjection old;
        old.CopyFrom(record);
        if (!AddProjection(record))
            return 0;
        return DeleteProjection(&old);
    }
    CXmlNode* primeMeridian = ResolvePrimeMeridian(record->GetPrimeMeridian());
    CXmlNode* datum = primeMeridian ? ResolveDatum(record->GetDatum()) : nullptr;
    CXmlNode* spheroid = datum ? ResolveSpheroid(record->GetSpheroid()) : nullptr;
    // Nothing has been written to the element yet, so an unknown reference leaves it as it was.
    if (!spheroid)
        return 0;
    WriteProjectionFields(element, record, primeMeridian, datum, spheroid);
    m_modified = 1;
    return 1;
}

template <class Xml, class Record>
int CProjectionsClassifier::UpdateRecord(Record* value, void (CProjectionsClassifier::*write)(CXmlNode*, Record*))
{
    CXmlNode* element = nullptr;
    Xml* record = CatalogueRecord<Xml>(value, element);
    if (!element)
        return 0;
    (this->*write)(element, record);
    m_modified = 1;
    return 1;
}

int CProjectionsClassifier::UpdateDatum(CDatum* datum)
{
    return UpdateRecord<CXMLDatum>(datum, &CProjectionsClassifier::WriteDatumFields);
}

int CProjectionsClassifier::UpdateSpheroid(CSpheroid* spheroid)
{
    return UpdateRecord<CXMLSpheroid>(spheroid, &CProjectionsClassifier::WriteSpheroidFields);
}

int CProjectionsClassifier::UpdatePrimeMeridian(CPrimeMeridian* primeMeridian)
{
    return UpdateRecord<CXMLPrimeMeridian>(primeMeridian, &CProjectionsClassifier::WritePrimeMeridianFields);
}

// ---------------------------------------------------------------- deleting

int CProjectionsClassifier::DeleteProjection(CGeoProjection* projection)
{
    CXmlNode* element = nullptr;
    CatalogueRecord<CXMLGeoProjection>(projection, element);
    if (!element)
        return 0;
    // Works on the bound element itself, with no search by name or category, and the change is
    // marked only if something was removed.
    const int removed = element->RemoveFromParent();
    if (removed)
        m_modified = 1;
    return removed;
}

template <class Record, class Xml>
int CProjectionsClassifier::DeleteRecord(Record* record, int withProjections)
{
    CXmlNode* element = nullptr;
    Xml* bound = CatalogueRecord<Xml>(record, element);
    // An element whose document has ended is in no section: nothing to remove, and the
    // catalogue open now is not searched for projections that use an entry of the same id.
    if (!element || !element->GetParent())
        return 0;
    // The record is the one filter of its kind.
    CDatum* datum = nullptr;
    CSpheroid* spheroid = nullptr;
    CPrimeMeridian* primeMeridian = nullptr;
    // Decided at compile time, because bound has a different type in each instance and the other
    // assignments would not compile.
    if constexpr (std::is_same_v<Xml, CXMLDatum>)
        datum = bound;
    else if constexpr (std::is_same_v<Xml, CXMLSpheroid>)
        spheroid = bound;
    else
        primeMeridian = bound;
    if (!withProjections) {
        // One user is enough to refuse the deletion; -1 asks for the first match. The projection
        // found is a new object, so the unique_ptr frees it.
        std::unique_ptr<CGeoProjection> user(FindProjection(-1, 0, nullptr, datum, spheroid, primeMeridian));
        if (user)
            return 0;
    } else {
        CGeoObjectList<CGeoProjection> users;
        // The list is completed before any deletion, so the walk does not run over a category that
        // is being changed. With three users, three projections are removed and then the record
        // itself. If one removal fails the result is 0, and those already removed stay removed.
        GetProjections(&users, nullptr, 0, datum, spheroid, primeMeridian);
        for (long i = 0; i < users.GetLength(); ++i)
            if (!DeleteProjection(users.GetAt(i)))
                return 0;
    }
    // Holds the element while it leaves its section, whose reference may be the one that kept it
    // alive.
    ov::XmlRef held = ov::XmlRef::Share(element);
    const int removed = element->RemoveFromParent();
    if (removed)
        m_modified = 1;
    return removed;
}

int CProjectionsClassifier::DeleteDatum(CDatum* datum, int withProjections)
{
    return DeleteRecord<CDatum, CXMLDatum>(datum, withProjections);
}

int CProjectionsClassifier::DeleteSpheroid(CSpheroid* spheroid, int withProjections)
{
    return DeleteRecord<CSpheroid, CXMLSpheroid>(spheroid, withProjections);
}

int CProjectionsClassifier::DeletePrimeMeridian(CPrimeMeridian* primeMeridian, int withProjections)
{
    return DeleteRecord<CPrimeMeridian, CXMLPrimeMeridian>(primeMeridian, withProjections);
}

// ---------------------------------------------------------------- refreshing

int CProjectionsClassifier::RefreshProjection(CGeoProjection* projection)
{
    CXmlNode* element = nullptr;
    CXMLGeoProjection* record = CatalogueRecord<CXMLGeoProjection>(projection, element);
    if (!element)
        return 0;
    ov::XmlRef parent = element->GetParent();
    // Taken from the parent, so a category renamed since the record was read is picked up. The
    // temporary string lives until the end of the call, which keeps its c_str valid.
    record->SetCategory(parent ? Attribute(parent.get(), "name").c_str() : "");
    ReadProjectionFields(element, record);
    std::string id;
    // A reference without an id, or with an id that no entry has, leaves the projection's present
    // record in place. The same goes for the spheroid and the prime meridian.
    if (element->GetAttribute("datumId", id))
        if (CXmlNode* found = FindById(m_datums.get(), id))
            record->SetDatum(DatumOf(found));
    if (element->GetAttribute("spheroidId", id))
        if (CXmlNode* found = FindById(m_spheroids.get(), id))
            record->SetSpheroid(SpheroidOf(found));
    if (element->GetAttribute("primeMeridianId", id))
        if (CXmlNode* found = FindById(m_primeMeridians.get(), id))
            record->SetPrimeMeridian(PrimeMeridianOf(found));
    return 1;
}

namespace {

// Reads a reference record's fields anew from its element; 0 when it has none.
template <class Xml, class Record>
int RefreshRecord(Record* value, void (*read)(const CXmlNode*, Record*))
{
    CXmlNode* element = nullptr;
    Xml* record = CatalogueRecord<Xml>(value, element);
    if (!element)
        return 0;
    // Overwrites the fields the element holds, so changes in the record that were not written with
    // an update are lost.
    read(element, record);
    return 1;
}

}  // namespace

int CProjectionsClassifier::RefreshDatum(CDatum* datum)
{
    return RefreshRecord<CXMLDatum>(datum, &ReadDatum);
}

int CProjectionsClassifier::RefreshSpheroid(CSpheroid* spheroid)
{
    return RefreshRecord<CXMLSpheroid>(spheroid, &ReadSpheroid);
}

int CProjectionsClassifier::RefreshPrimeMeridian(CPrimeMeridian* primeMeridian)
{
    return RefreshRecord<CXMLPrimeMeridian>(primeMeridian, &ReadPrimeMeridian);
}

// ---------------------------------------------------------------- choosing

int CProjectionsClassifier::ChooseProjection(CGeoProjection* projection, int flag, CGeoProjection* target)
{
    // Runs the function registered as "ManagerProjections" and takes the chosen projection from
    // its arguments. Each check up to the run returns 0 when the function, or arguments of the
    // expected kind, cannot be had.
    Ckor_fncFunctions* functions = m_app ? m_app->GetFncFunctions() : nullptr;
    if (!functions)
        return 0;
    const int index = functions->GetFuncIndexByName("ManagerProjections");
    if (index < 0)
        return 0;
    auto record = std::make_unique<OV_FUNCTION_IDENTIFY>();
    if (functions->GetFunctionInfo(index, record.get()) != 1 || !record->createArguments)
        return 0;
    Ckor_Arguments* made = nullptr;
    // An exception from the function's own factory is treated as having no arguments, and the cast
    // below then ends the call with 0.
    try {
        made = record->createArguments(m_app->GetKor(), 0);
    } catch (...) {
        made = nullptr;
    }
    // Owns the arguments until the method returns. They must outlive both the run and the copying,
    // since data points into them.
    std::unique_ptr<Ckor_Arguments> arguments(made);
    auto* data = dynamic_cast<ICarg_PROJECTION_DATA*>(arguments.get());
    if (!data)
        return 0;

    OV_PARAM param{};
    // The projection passed in goes along as the object of the call; the result comes back through
    // the arguments.
    param.object = projection;
    param.arguments = arguments.get();
    param.message = kExecuteMessage;
    param.wParam = flag;
    param.lParam = 0;
    param.commandId = 0;
    param.dataBuffer = nullptr;
    param.callMode = OV_CALL_BROADCAST;
    functions->DoFunction(index, &param, 0);

    // A cancelled run leaves no projection, and copying from none changes nothing.
    CGeoProjection* into = target ? target : projection;
    if (into)
        into->CopyFrom(data->GetProjection());
    // Says that the function was called, not that a projection was chosen: the result of
    // DoFunction is not looked at.
    return 1;
}
