/*
 * Turns a parsed DXF drawing into vector objects, text items and layers of the document. The
 * reader first builds the whole model; the import then indexes its layers and blocks, counts the
 * objects with blocks expanded, and only then changes the document. Walk goes through the entities
 * in order, carrying a Placement that ExpandInsert composes for nested blocks, and hands shapes to
 * ConvertEntity and texts to ConvertText. Shapes go through one stream into the given vector
 * layer, texts into a text layer made at the first need. Indexes and names are views into the
 * model, so the reader is reset last.
 */
#include "DxfImport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "DxfPalette.h"
#include "DxfReader.h"
#include "DxfTextCodes.h"
#include "context/Document.h"
#include "context/KernelMessage.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "platform/CodePage.h"
#include "platform/Cp1251.h"
#include "platform/Numbers.h"
#include "raster/FileInfo.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleObject.h"
#include "styles/StyleSet.h"
#include "vector/Vector.h"
#include "vector/VectorInfo.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"
#include "vector/text/TextPart.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxStep = 4.0 * kPi / 180.0;   // polygons and arcs: at most 4° of parameter
// Used when the layer has no colour group, or when its value is 0.
constexpr int kDefaultLayerColour = 7;

// Lets an early return free a half-built object through the library's own DeleteObject.
struct ObjectDeleter {
    void operator()(Ckor_VectorObject* o) const { Ckor_VectorObject::DeleteObject(o); }
};
using ObjectPtr = std::unique_ptr<Ckor_VectorObject, ObjectDeleter>;

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: tolower is undefined for negative char values, which bytes above 127 can
    // be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The value of the first group `code` of a list.
const DXF_GROUP* FirstGroup(const std::vector<DXF_GROUP>& groups, int code)
{
    for (const DXF_GROUP& g : groups)
        if (g.code == code)
            return &g;
    return nullptr;
}

// The view points into the model and is valid until the reader is reset; an entry without group 2
// has an empty name.
std::string_view EntryName(const DXF_TABLE_ENTRY& entry)
{
    const DXF_GROUP* g = FirstGroup(entry.groups, 2);
    return g ? g->Text() : std::string_view();
}

// Where a block's entities land: p = M v + t. A text turns by `angle` more and its height
// grows by `heightScale`; `linetype` is what ByBlock means here.
struct Placement {
    // The identity by default, so entities outside blocks keep their coordinates.
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double t[3] = {0, 0, 0};
    double angle = 0.0;
    double heightScale = 1.0;
    std::string_view linetype = "Continuous";

    tagOV_POINT3DD Apply(double x, double y, double z) const
    {
        return {m[0][0] * x + m[0][1] * y + m[0][2] * z + t[0], m[1][0] * x + m[1][1] * y + m[1][2] * z + t[1],
                m[2][0] * x + m[2][1] * y + m[2][2] * z + t[2]};
    }
    tagOV_POINT3DD Apply(const DXF_POINT& p) const { return Apply(p.x, p.y, p.z); }
    // A direction: the linear part only.
    tagOV_POINT3DD Turn(double x, double y, double z) const
    {
        return {m[0][0] * x + m[0][1] * y + m[0][2] * z, m[1][0] * x + m[1][1] * y + m[1][2] * z,
                m[2][0] * x + m[2][1] * y + m[2][2] * z};
    }

    // This placement followed by an INSERT's: I + R(θ)·diag(s)·(v − B), then this one.
    Placement Then(const DXF_INSERT_RECORD& insert, const double base[3], std::string_view blockLinetype) const
    {
        // The rotation comes in degrees and turns about z only. Scaling is applied first, then
        // rotation, so the columns of the matrix below are the scaled and turned axes of the
        // block.
        const double th = insert.rotation * kPi / 180.0, c = std::cos(th), s = std::sin(th);
        const double rs[3][3] = {{c * insert.scaleX, -s * insert.scaleY, 0},
                                 {s * insert.scaleX, c * insert.scaleY, 0},
                                 {0, 0, insert.scaleZ}};
        double local[3];
        const double i[3] = {insert.insertion.x, insert.insertion.y, insert.insertion.z};
        // Shifts so that the block's base point lands on the insertion point. With rotation 90,
        // scale 2, base (1, 0) and insertion (10, 0), the base turns into (0, 2), the shift is
        // (10, -2), and the base ends at (10, 0).
        for (int r = 0; r < 3; ++r)
            local[r] = i[r] - (rs[r][0] * base[0] + rs[r][1] * base[1] + rs[r][2] * base[2]);
        Placement out;
        // The outer matrix stands on the left: a point passes through the INSERT first and through
        // the enclosing placement after it. The shift of the INSERT is therefore turned and scaled
        // by the outer matrix before the outer shift is added.
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k)
                out.m[r][k] = m[r][0] * rs[0][k] + m[r][1] * rs[1][k] + m[r][2] * rs[2][k];
            out.t[r] = m[r][0] * local[0] + m[r][1] * local[1] + m[r][2] * local[2] + t[r];
        }
        out.angle = angle + insert.rotation;
        // Only the size of the y scale counts, so a mirrored block keeps positive text heights;
        // nested scales multiply, 2 inside 3 giving 6.
        out.heightScale = heightScale * std::fabs(insert.scaleY);
        out.linetype = blockLinetype;
        return out;
    }
};

bool Finite(const tagOV_POINT3DD& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool AllFinite(const std::vector<tagOV_POINT3DD>& points)
{
    return std::all_of(points.begin(), points.end(), Finite);
}

// A pixel width from a thickness: truncated, within 0..255; 1 when not finite.
int WidthOf(double thickness)
{
    // Tested before the clamp because NaN would pass through it, and converting NaN to int is
    // undefined. A thickness of 3.7 gives 3, and -2 gives 0.
    if (!std::isfinite(thickness))
        return 1;
    return int(std::clamp(std::trunc(thickness), 0.0, 255.0));
}

// A font size in twentieths of a point.
int32_t FontSizeOf(double height)
{
    const double v = height * 20.0;
    // The limits keep the conversion to an integer defined: 2.5 gives 50, and heights from 1638.35
    // up give 32767.
    if (!std::isfinite(v))
        return 0;
    return int32_t(std::clamp(std::trunc(v), 0.0, 32767.0));
}

// A polyline's flags: 1 polyline, 2 polygon, 0 nothing (curve-fit, spline-fit, meshes).
int PolyKind(int flags)
{
    // The excluded bits win over the closed bit: flags 1 give 2, flags 8 give 1, flags 5 give 0.
    if (flags & (2 | 4 | 16 | 64))
        return 0;
    return (flags & 1) ? 2 : 1;
}

// The points of an ellipse c + A cos t + B sin t from t0 to t1, at most 4° apart, the end
// points included (the end left out when `closed`).
std::vector<tagOV_POINT3DD> EllipsePoints(const tagOV_POINT3DD& c, const tagOV_POINT3DD& a, const tagOV_POINT3DD& b,
                                          double t0, double t1, bool closed)
{
    const double span = t1 - t0;
    // A full turn divides into exactly 90 steps; the tiny subtraction keeps a rounding error from
    // making it 91. An arc of 10° gives 2.5, so 3 steps and 4 points. At least one step is made
    // even when the span is 0.
    const int steps = std::max(1, int(std::ceil(span / kMaxStep - 1e-12)));
    std::vector<tagOV_POINT3DD> out;
    out.reserve(size_t(steps) + 1);
    for (int k = 0; k <= steps; ++k) {
        if (closed && k == steps)
            break;
        // The last point uses t1 itself, so the arc ends exactly where it should, without the
        // rounding of the division.
        const double t = k == steps ? t1 : t0 + span * k / steps;
        const double ct = std::cos(t), st = std::sin(t);
        out.push_back({c.x + a.x * ct + b.x * st, c.y + a.y * ct + b.y * st, c.z + a.z * ct + b.z * st});
    }
    return out;
}

// How many objects a list makes, blocks expanded; memoised per block, cycles counting 0.
class ObjectCounter {
public:
    ObjectCounter(const std::vector<DXF_BLOCK>& blocks, const std::unordered_map<std::string_view, size_t>& index)
        : m_blocks(blocks), m_index(index), m_memo(blocks.size(), -1), m_active(blocks.size(), false)
    {
    }
    long long Count(const std::deque<DXF_ENTITY>& list)
    {
        // An INSERT adds the count of its block, or nothing when the block is unknown. Vertices
        // and end markers belong to their polyline and are not counted. The result is an upper
        // estimate, as a counted entity may still give no object, for instance a polyline with
        // excluded flags.
        long long total = 0;
        for (const DXF_ENTITY& e : list) {
            const int kind = DxfEntityKindOf(e.name);
            if (kind == DXF_KIND_INSERT) {
                const DXF_GROUP* name = FirstGroup(e.groups, 2);
                auto it = name ? m_index.find(name->Text()) : m_index.end();
                if (it != m_index.end())
                    total += Block(it->second);
            } else if (kind >= 0 && kind != DXF_KIND_VERTEX && kind != DXF_KIND_SEQEND) {
                ++total;
            }
            // Stopping just above the limit keeps the sum small: nested blocks can multiply to
            // numbers that would overflow. A result of kDxfMaxObjects + 1 means \"too many\", not
            // an exact count.
            if (total > kDxfMaxObjects)
                return kDxfMaxObjects + 1;
        }
        return total;
    }

private:
    long long Block(size_t k)
    {
        // The block is already being counted further up the call chain, so it contains itself;
        // counting 0 ends the recursion.
        if (m_active[k])
            return 0;
        // -1 marks a block not counted yet. Ten inserts of a block with ten inserts of a ten-line
        // block give 1000 objects, yet each block's list is walked once.
        if (m_memo[k] < 0) {
            m_active[k] = true;
            m_memo[k] = Count(m_blocks[k].entities);
            m_active[k] = false;
        }
        return m_memo[k];
    }
    const std::vector<DXF_BLOCK>& m_blocks;
    const std::unordered_map<std::string_view, size_t>& m_index;
    std::vector<long long> m_memo;
    std::vector<bool> m_active;
};

class DxfImport {
public:
    // The pointers and the reader are borrowed; they must outlive the import, which frees none of
    // them.
    DxfImport(COV_FileInfo* file, CDxfReader& reader, Ckor_Document* document, Ckor_Vector* layer,
              Ckor_LayerObject* object)
        : m_file(file), m_reader(reader), m_document(document), m_layer(layer), m_object(object)
    {
    }
    // Reads, checks and imports the drawing. 0 means the file was broken or too large, with the
    // error set and a message shown, and no layer or object was added by then.
    int Run();

private:
    void BuildIndexes();
    void AddDxfLayers();
    int LargestGroup() const;
    std::string NameUtf8(std::string_view bytes) const;

    void Walk(const std::deque<DXF_ENTITY>& list, const Placement& place, int depth, bool top);
    void ExpandInsert(const DXF_ENTITY& entity, const DXF_INSERT_RECORD& insert, const Placement& place, int depth);
    ObjectPtr ConvertEntity(const DXF_ENTITY& entity, const DXF_RECORD& record, const Placement& place,
                            const std::deque<DXF_ENTITY>& list, size_t next);

    uint32_t ResolveColor(int number, std::string_view layer) const;
    const DXF_TABLE_ENTRY* LayerEntry(std::string_view name) const;
    std::string_view LinetypeName(const DXF_ENTITY& entity, const Placement& place) const;
    COV_StyleLine* LineStyle(const DXF_ENTITY& entity, const Placement& place);
    COV_StylePolygon* PolygonStyle();
    COV_StyleMarker* MarkerStyle();
    // Registers a style in the layer's style set and gives the style to use from there; null
    // without a style or a set.
    COV_StyleObject* InSet(COV_StyleObject* style);

    ObjectPtr MakeLine(const DXF_ENTITY& entity, const Placement& place, std::vector<tagOV_POINT3DD> points, int width);
    ObjectPtr MakePolygon(std::vector<tagOV_POINT3DD> points, const VECTOR_POLYGON_STYLE* style);
    ObjectPtr MakeEllipse(const DXF_ENTITY& entity, const Placement& place, const tagOV_POINT3DD& c,
                          const tagOV_POINT3DD& a, const tagOV_POINT3DD& b, double t0, double t1, double az);

    // Texts
    bool EnsureTextLayer();
    void ConvertText(const DXF_ENTITY& entity, const DXF_RECORD& record, const Placement& place);
    tagOV_FONT_ATTRIBUTES BaseFont(double height, uint32_t colour) const;
    std::string ToCp1251(std::string_view bytes) const;

    COV_FileInfo* m_file;
    CDxfReader& m_reader;
    Ckor_Document* m_document;
    Ckor_Vector* m_layer;
    Ckor_LayerObject* m_object;
    Ckor_MainFrame* m_frame = nullptr;
    COV_ManagerVectorStyle* m_manager = nullptr;
    COV_StyleSet* m_set = nullptr;
    // Exists only while Run walks the entities; the stream must be there before an object is
    // added.
    std::unique_ptr<Ckor_VectorObjectStream> m_stream;
    std::unique_ptr<ov::Cp1251Converter> m_converter;

    const DXF_TABLE* m_layerTable = nullptr;
    // Keyed by views of the names in the model, which must not change while the map is in use.
    std::unordered_map<std::string_view, const DXF_TABLE_ENTRY*> m_layers;
    std::unordered_map<std::string_view, size_t> m_blocks;
    // One flag per block, set while that block is being expanded.
    std::vector<bool> m_expanding;
    // Found styles by catalogue index; a null entry records that none could be had.
    std::unordered_map<int, COV_StyleLine*> m_lineStyles;
    COV_StylePolygon* m_polygonStyle = nullptr;
    COV_StyleMarker* m_markerStyle = nullptr;
    // Separate flags, because a null style is also a finished answer.
    bool m_polygonStyleDone = false, m_markerStyleDone = false;

    Ckor_Text* m_text = nullptr;
    bool m_textTried = false;
    // Stays true when the header has no $DWGCODEPAGE.
    bool m_cp1251Fonts = true;
    int m_groupBase = 0;
};

int DxfImport::Run()
{
    if (!m_reader.ReadDocument()) {
        // The user learns where the file broke and what was expected there.
        m_file->error = m_reader.ReadFailed() ? OV_FILE_ERROR_READ : OV_FILE_ERROR_DATA;
        ov::ShowKernelMessage(m_reader.ErrorText());
        m_reader.Reset();
        return 0;
    }
    // The counter below looks blocks up by name, so the indexes must be built first.
    BuildIndexes();
    {
        ObjectCounter counter(m_reader.blocks, m_blocks);
        // Checked before anything is created, so a drawing that expands without bound is refused
        // while the document is still unchanged.
        if (counter.Count(m_reader.entities) > kDxfMaxObjects) {
            m_reader.Reset();
            m_file->error = OV_FILE_ERROR_DATA;
            ov::ShowKernelMessage(ov::FormatC("Файл DXF содержит больше %lld объектов (с развёрнутыми вставками блоков)",
                                              kDxfMaxObjects));
            return 0;
        }
    }
    // An empty drawing is a success, and it adds no layers even when its layer table has several
    // entries.
    if (m_reader.entities.empty()) {
        m_reader.Reset();
        return 1;
    }
    // Only a code page that is neither UTF-8 nor CP1251 needs a converter; ToCp1251 takes its
    // absence to mean that the bytes are CP1251 already. It is kept for the whole import rather
    // than made for each text.
    if (!m_reader.IsUtf8() && m_reader.Encoding() != "CP1251")
        m_converter = std::make_unique<ov::Cp1251Converter>(m_reader.Encoding());
    for (const DXF_HEADER_VARIABLE& v : m_reader.header)
        if (v.name == "$DWGCODEPAGE") {
            const DXF_GROUP* g = v.groups.empty() ? nullptr : &v.groups.front();
            m_cp1251Fonts = g && g->Text() == "ANSI_1251";
            break;
        }
    Ckor_MainApp* app = m_file->GetMainApp();
    m_manager = app ? app->GetStyleManager() : nullptr;
    m_frame = app ? app->GetMainFrame() : nullptr;
    m_set = m_layer->GetStyleSet();
    // Taken before new layers are added, so that their numbers go on from those already in the
    // document.
    m_groupBase = LargestGroup();
    if (m_document)
        AddDxfLayers();

    if (m_frame)
        m_frame->StartProgress(1);
    m_stream = std::make_unique<Ckor_VectorObjectStream>(m_layer, 2);
    m_expanding.assign(m_reader.blocks.size(), false);
    // The walk starts with the identity placement at depth 0; only this outermost list moves the
    // progress bar.
    Walk(m_reader.entities, Placement(), 0, true);
    if (m_text)
        m_text->Update();
    if (m_frame)
        m_frame->EndProgress(1);
    // The grid update takes the stream, so the stream is freed after it.
    m_layer->UpdateGrid(m_stream.get());
    m_stream.reset();
    // Last on purpose: the layer and block indexes, and the linetype names taken during the walk,
    // point into the model that this empties.
    m_reader.Reset();
    return 1;
}

void DxfImport::BuildIndexes()
{
    for (const DXF_TABLE& table : m_reader.tables)
        if (table.name == "LAYER") {
            m_layerTable = &table;
            break;
        }
    if (m_layerTable)
        for (const DXF_TABLE_ENTRY& entry : m_layerTable->entries)
            m_layers.emplace(EntryName(entry), &entry);   // the first of a name stays
    // As with layers, emplace keeps the first block of a name, and later ones are ignored.
    for (size_t k = 0; k < m_reader.blocks.size(); ++k)
        m_blocks.emplace(m_reader.blocks[k].name, k);
}

// Gives 0 when there is no document or no layer with the attribute, so numbering then starts at 1.
// It is asked again for the text layer, which so comes after the DXF layers added in between.
int DxfImport::LargestGroup() const
{
    Ckor_Layers* layers = m_document ? m_document->GetLayers() : nullptr;
    int largest = 0;
    for (int i = 0; layers && i < layers->GetNumberLayers(); ++i) {
        Ckor_Layer* layer = layers->GetLayer(i);
        Ckor_Attributes* attributes = layer ? layer->GetAttributes() : nullptr;
        if (Ckor_AttributeValue* group = attributes ? attributes->Item("Группа") : nullptr)
            largest = std::max(largest, group->GetInt());
    }
    return largest;
}

std::string DxfImport::NameUtf8(std::string_view bytes) const
{
    if (m_reader.IsUtf8())
        return std::string(bytes);
    // Names that are not UTF-8 take two steps, the file's code page to CP1251 and CP1251 to UTF-8.
    return ov::Cp1251ToUtf8(ToCp1251(bytes));
}

std::string DxfImport::ToCp1251(std::string_view bytes) const
{
    if (m_reader.IsUtf8())
        return ov::Utf8ToCp1251(bytes);
    if (m_converter)
        return m_converter->Convert(bytes);
    return std::string(bytes);
}

void DxfImport::AddDxfLayers()
{
    Ckor_Layers* layers = m_document->GetLayers();
    if (!layers || !m_layerTable || m_layerTable->entries.size() < 2)
        return;
    COV_VectorInfo info(m_file->GetMainApp());
    Ckor_Attributes* attributes = info.GetAttributes();
    Ckor_AttributeValue* name = attributes ? attributes->Item("Название") : nullptr;
    Ckor_AttributeValue* group = attributes ? attributes->Item("Группа") : nullptr;
    int counter = m_groupBase + 1;
    // Entry 0 is left out, so a table with fewer than two entries adds nothing. With a group base
    // of 4 and three entries, entries 1 and 2 get groups 5 and 6.
    for (size_t k = 1; k < m_layerTable->entries.size(); ++k) {
        // One description serves all the new layers; its name and group are overwritten before
        // each AddLayer.
        if (name)
            name->SetString(NameUtf8(EntryName(m_layerTable->entries[k])).c_str(), 0);
        if (group)
            group->SetInt(counter, 0);
        const int index = layers->AddLayer(&info, 0);
        if (index >= 0)
            layers->SetLayerEdit(index, 1, 0);
        ++counter;
    }
}

const DXF_TABLE_ENTRY* DxfImport::LayerEntry(std::string_view name) const
{
    if (!m_layerTable || m_layerTable->entries.empty())
        return nullptr;
    auto it = m_layers.find(name);
    // An unknown layer name falls back to the first entry of the table, so null comes only from a
    // missing or empty table.
    return it != m_layers.end() ? it->second : &m_layerTable->entries.front();
}

uint32_t DxfImport::ResolveColor(int number, std::string_view layer) const
{
    // Both 0 and 256 defer to the entity's layer. For a layer with 62 = 5 the result is palette
    // colour 5; a layer without the group, or with 0, gives colour 7; a negative value gives all
    // bits set.
    if (number == 0 || number == 256) {
        const DXF_TABLE_ENTRY* entry = LayerEntry(layer);
        const DXF_GROUP* g = entry ? FirstGroup(entry->groups, 62) : nullptr;
        const long long value = g ? g->Integer() : 0;
        if (value < 0)
            return uint32_t(-1);
        if (value == 0)
            return DxfAciColour(kDefaultLayerColour);
        return value <= 255 ? DxfAciColour(int(value)) : uint32_t(value);
    }
    if (number < 0)
        return uint32_t(-1);
    // Numbers up to 255 are palette entries; larger ones are passed on unchanged as a colour
    // value.
    return number <= 255 ? DxfAciColour(number) : uint32_t(number);
}

std::string_view DxfImport::LinetypeName(const DXF_ENTITY& entity, const Placement& place) const
{
    std::string_view name = entity.linetype;
    if (name.empty() || SameText(name, "ByLayer")) {
        const DXF_TABLE_ENTRY* entry = LayerEntry(entity.layer);
        const DXF_GROUP* g = entry ? FirstGroup(entry->groups, 6) : nullptr;
        name = g ? g->Text() : std::string_view();
        // A layer cannot defer to itself, so a missing or ByLayer linetype there ends as
        // Continuous.
        if (name.empty() || SameText(name, "ByLayer"))
            return "Continuous";
    }
    // Tested after the layer was consulted, so a ByBlock that comes from the layer is also
    // replaced by the linetype of the enclosing INSERT.
    if (SameText(name, "ByBlock"))
        return place.linetype;
    return name;
}

COV_StyleObject* DxfImport::InSet(COV_StyleObject* style)
{
    return style && m_set ? m_set->AddStyle(style) : nullptr;
}

COV_StyleLine* DxfImport::LineStyle(const DXF_ENTITY& entity, const Placement& place)
{
    const int index = DxfLineCatalogueIndex(LinetypeName(entity, place));
    // The cache is keyed by the catalogue index, not the name, so all the linetypes that share an
    // index share one lookup.
    if (auto it = m_lineStyles.find(index); it != m_lineStyles.end())
        return it->second;
    COV_StyleLine* out = nullptr;
    COV_StyleSet* builtIn = m_manager ? m_manager->GetDefaultStyleSet() : nullptr;
    if (COV_StyleLine* line = builtIn ? builtIn->GetLine(index) : nullptr) {
        COV_StyleObject* kept = InSet(line);
        out = kept ? kept->GetStyleLine() : nullptr;
        // Released only after InSet has registered it and the style to use was taken from the set.
        line->Release();
    }
    // Without a catalogue line, or when it could not be registered, the default line style takes
    // its place.
    if (!out && m_manager) {
        COV_StyleObject* kept = InSet(m_manager->GetDefaultStyleLine());
        out = kept ? kept->GetStyleLine() : nullptr;
    }
    // Null is stored too, so a failed lookup is not repeated for the next entity.
    m_lineStyles.emplace(index, out);
    return out;
}

COV_StylePolygon* DxfImport::PolygonStyle()
{
    if (!m_polygonStyleDone) {
        COV_StyleObject* kept = m_manager ? InSet(m_manager->GetDefaultStylePolygon()) : nullptr;
        m_polygonStyle = kept ? kept->GetStylePolygon() : nullptr;
        m_polygonStyleDone = true;
    }
    return m_polygonStyle;
}

COV_StyleMarker* DxfImport::MarkerStyle()
{
    if (!m_markerStyleDone) {
        COV_StyleObject* kept = m_manager ? InSet(m_manager->GetDefaultStyleMarker()) : nullptr;
        m_markerStyle = kept ? kept->GetStyleMarker() : nullptr;
        m_markerStyleDone = true;
    }
    return m_markerStyle;
}

void DxfImport::Walk(const std::deque<DXF_ENTITY>& list, const Placement& place, int depth, bool top)
{
    // Each turn takes one entity and the vertices that follow it. Unknown names are skipped
    // singly; known ones get a typed record filled from their groups, which the switch sends on by
    // kind.
    size_t i = 0;
    while (i < list.size()) {
        const DXF_ENTITY& entity = list[i];
        size_t next = i + 1;
        const int kind = DxfEntityKindOf(entity.name);
        if (kind < 0) {
            i = next;
            continue;
        }
        std::unique_ptr<DXF_RECORD> record = DxfCreateRecord(kind);
        if (!record) {
            i = next;
            continue;
        }
        DxfFillRecord(*record, entity.groups, m_reader.IsUtf8());
        switch (kind) {
        case DXF_KIND_INSERT:
            ExpandInsert(entity, static_cast<const DXF_INSERT_RECORD&>(*record), place, depth);
            break;
        // A vertex or end marker met here has no polyline before it that took it in, and makes
        // nothing by itself.
        case DXF_KIND_SEQEND:
        case DXF_KIND_VERTEX:
            break;
        case DXF_KIND_TEXT:
        case DXF_KIND_MTEXT:
            // Texts need a document to hold their layer; the layer is created at the first text,
            // so a drawing without texts gets none.
            if (m_document && EnsureTextLayer())
                ConvertText(entity, *record, place);
            break;
        default:
            // The pointer keeps ownership, so the object is deleted at the end of this statement,
            // after the stream has seen it.
            if (ObjectPtr object = ConvertEntity(entity, *record, place, list, next))
                m_stream->AddObject(object.get(), 0);
            break;
        }
        if (top && m_frame)
            m_frame->IncreaseProgress(0.0);
        // The VERTEX run of a POLYLINE, and the SEQEND right after it, are passed over.
        while (next < list.size() && list[next].name == "VERTEX")
            ++next;
        // The end marker is taken only after at least one vertex. For a POLYLINE at 4 with
        // vertices at 5 to 7 and SEQEND at 8, next moves from 5 to 8 and then to 9.
        if (next > i + 1 && next < list.size() && list[next].name == "SEQEND")
            ++next;
        i = next;
    }
}

void DxfImport::ExpandInsert(const DXF_ENTITY& entity, const DXF_INSERT_RECORD& insert, const Placement& place,
                             int depth)
{
    auto it = m_blocks.find(insert.blockName);
    // An unknown block is ignored. The depth limit bounds the recursion, and the flag stops a
    // block from being expanded inside itself, directly or through other blocks.
    if (it == m_blocks.end() || depth >= kDxfMaxInsertDepth || m_expanding[it->second])
        return;
    const DXF_BLOCK& block = m_reader.blocks[it->second];
    // The INSERT's own linetype is resolved in the outer placement and becomes what ByBlock means
    // inside the block.
    const Placement inner = place.Then(insert, block.base, LinetypeName(entity, place));
    m_expanding[it->second] = true;
    Walk(block.entities, inner, depth + 1, false);
    // Cleared on the way out, so a later INSERT of the same block is expanded again; only nesting
    // is barred.
    m_expanding[it->second] = false;
}

ObjectPtr DxfImport::MakeLine(const DXF_ENTITY& entity, const Placement& place, std::vector<tagOV_POINT3DD> points,
                              int width)
{
    // One point that is not finite drops the whole line, since it would spoil the extents of the
    // layer. A single point is accepted.
    if (points.empty() || !AllFinite(points))
        return nullptr;
    ObjectPtr object(m_layer->CreateObject(OV_VECTOR_LINE));
    if (!object)
        return nullptr;
    Ckor_VectorLine* line = object->GetObjLine();
    line->AddPoints(0, int(points.size()), points.data());
    VECTOR_LINE_STYLE style{};
    style.style = LineStyle(entity, place);
    style.colour = ResolveColor(entity.colour, entity.layer);
    style.width = width;
    style.groundWidth = double(width);
    style.groundFlag = 0;
    line->SetStyle(&style);
    return object;
}

ObjectPtr DxfImport::MakePolygon(std::vector<tagOV_POINT3DD> points, const VECTOR_POLYGON_STYLE* style)
{
    if (points.empty() || !AllFinite(points))
        return nullptr;
    ObjectPtr object(m_layer->CreateObject(OV_VECTOR_POLYGON));
    if (!object)
        return nullptr;
    Ckor_VectorPolygon* polygon = object->GetObjPolygon();
    polygon->AddPoints(0, int(points.size()), points.data());
    // Done after the points are in: first the bounds of each ring are brought up to date, then
    // DefineExternal runs on the region.
    if (COV_RegionCmx* region = polygon->GetRegion()) {
        for (int k = 0; k < region->GetPolygonSize(); ++k)
            region->GetPolygon(k)->UpdateBoundRect();
        region->DefineExternal();
    }
    // Closed polylines pass no style and keep the one the new object came with.
    if (style) {
        VECTOR_POLYGON_STYLE copy = *style;
        polygon->SetStyle(&copy);
    }
    return object;
}

ObjectPtr DxfImport::MakeEllipse(const DXF_ENTITY& entity, const Placement& place, const tagOV_POINT3DD& c,
                                 const tagOV_POINT3DD& a, const tagOV_POINT3DD& b, double t0, double t1, double az)
{
    // The scale for the tolerance below; the tiny last value keeps it above zero for an ellipse of
    // no size.
    const double norm = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y), 1e-300});
    const bool whole = std::fabs((t1 - t0) - 2 * kPi) < 1e-9;
    // True when the vector lies along x or y, one component being negligible beside the largest
    // one.
    const auto along = [&](const tagOV_POINT3DD& v) {
        return std::fabs(v.x) <= 1e-9 * norm || std::fabs(v.y) <= 1e-9 * norm;
    };
    const uint32_t colour = ResolveColor(entity.colour, entity.layer);
    // An arc cannot be an ellipse object, so it becomes a line of short chords, open at its ends
    // and one pixel wide.
    if (!whole)
        return MakeLine(entity, place, EllipsePoints(c, a, b, t0, t1, false), 1);
    if (along(a) && along(b)) {
        // Either axis may be the horizontal one, so the sums pick the half-width and half-height.
        // For a = (0, 3) and b = (-2, 0) they are 2 and 3, and a centre of (10, 10) gives left 8,
        // top 13, right 12, bottom 7.
        const double hx = std::fabs(a.x) + std::fabs(b.x), hy = std::fabs(a.y) + std::fabs(b.y);
        tagOV_RECT3DD rect{c.x - hx, c.y + hy, c.x + hx, c.y - hy, c.z - az, c.z + az};
        const double values[] = {rect.left, rect.top, rect.right, rect.bottom, rect.zBottom, rect.zTop};
        if (!std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); }))
            return nullptr;
        ObjectPtr object(m_layer->CreateObject(OV_VECTOR_ELLIPSE));
        if (!object)
            return nullptr;
        Ckor_VectorEllipse* ellipse = object->GetObjEllipse();
        ellipse->SetRect(&rect);
        VECTOR_ELLIPSE_STYLE style{colour, 1, 1.0, 0, PolygonStyle()};
        ellipse->SetStyle(&style);
        return object;
    }
    const VECTOR_POLYGON_STYLE style{colour, 1, 1.0, 0, PolygonStyle()};
    // A turned or skewed ellipse does not fit an upright rectangle, so it becomes a polygon; the
    // repeated end point is left out because a ring closes itself.
    return MakePolygon(EllipsePoints(c, a, b, t0, t1, true), &style);
}

ObjectPtr DxfImport::ConvertEntity(const DXF_ENTITY& entity, const DXF_RECORD& record, const Placement& place,
                                   const std::deque<DXF_ENTITY>& list, size_t next)
{
    // Coordinates go through the placement before an object is made. `next` is the index after the
    // entity, where the vertices of a POLYLINE begin. Null means nothing to add, and Walk goes on.
    switch (record.kind) {
    case DXF_KIND_LINE: {
        const auto& r = static_cast<const DXF_LINE_RECORD&>(record);
        return MakeLine(entity, place, {place.Apply(r.start), place.Apply(r.end)}, WidthOf(r.thickness));
    }
    case DXF_KIND_POINT: {
        const auto& r = static_cast<const DXF_POINT_RECORD&>(record);
        tagOV_POINT3DD p = place.Apply(r.location);
        if (!Finite(p))
            return nullptr;
        ObjectPtr object(m_layer->CreateObject(OV_VECTOR_POINT));
        if (!object)
            return nullptr;
        Ckor_VectorPoint* point = object->GetObjPoint();
        point->AddPoints(1, &p);
        const int size = WidthOf(r.thickness);
        VECTOR_POINT_STYLE style{ResolveColor(entity.colour, entity.layer), size, double(size), r.xAxisAngle, 0,
                                 MarkerStyle()};
        point->SetStyle(&style);
        return object;
    }
    case DXF_KIND_LWPOLYLINE: {
        const auto& r = static_cast<const DXF_LWPOLYLINE_RECORD&>(record);
        const int kind = PolyKind(r.flags);
        if (!kind || r.vertices.empty())
            return nullptr;
        std::vector<tagOV_POINT3DD> points;
        points.reserve(r.vertices.size());
        // The vertices carry only x and y; the one elevation of the polyline serves as z, and must
        // be there before the placement is applied.
        for (const DXF_POINT& v : r.vertices)
            points.push_back(place.Apply(v.x, v.y, r.elevation));
        if (kind == 2)
            return MakePolygon(std::move(points), nullptr);
        return MakeLine(entity, place, std::move(points), WidthOf(r.thickness));
    }
    case DXF_KIND_POLYLINE: {
        const auto& r = static_cast<const DXF_POLYLINE_RECORD&>(record);
        const int kind = PolyKind(r.flags);
        // A POLYLINE without a VERTEX right after it makes nothing.
        if (!kind || next >= list.size() || list[next].name != "VERTEX")
            return nullptr;
        std::vector<tagOV_POINT3DD> points;
        for (size_t k = next; k < list.size() && list[k].name == "VERTEX"; ++k) {
            double v[3] = {0, 0, 0};
            // The codes 10, 20 and 30 go to indexes 0, 1 and 2 by g.code / 10 - 1; a missing
            // coordinate stays 0.
            for (const DXF_GROUP& g : list[k].groups)
                if (g.code == 10 || g.code == 20 || g.code == 30)
                    v[g.code / 10 - 1] = g.Real();
            points.push_back(place.Apply(v[0], v[1], v[2]));
        }
        if (kind == 2)
            return MakePolygon(std::move(points), nullptr);
        return MakeLine(entity, place, std::move(points), 1);
    }
    case DXF_KIND_CIRCLE: {
        const auto& r = static_cast<const DXF_CIRCLE_RECORD&>(record);
        const tagOV_POINT3DD c = place.Apply(r.centre);
        // The radius is turned as two vectors, so a block with unequal scales makes an ellipse:
        // radius 5 with scales 2 and 1 gives half-axes 10 and 5.
        const tagOV_POINT3DD a = place.Turn(r.radius, 0, 0), b = place.Turn(0, r.radius, 0);
        // The length of this vector is the half-height of the object in z.
        const tagOV_POINT3DD z = place.Turn(0, 0, r.radius);
        return MakeEllipse(entity, place, c, a, b, 0.0, 2 * kPi, std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z));
    }
    case DXF_KIND_ELLIPSE: {
        const auto& r = static_cast<const DXF_ELLIPSE_RECORD&>(record);
        const DXF_POINT& m = r.majorAxis;
        const tagOV_POINT3DD c = place.Apply(r.centre);
        const tagOV_POINT3DD a = place.Turn(m.x, m.y, m.z);
        // The minor axis is the major one turned by 90° in the plane and shortened by the ratio:
        // (4, 0) with ratio 0.5 gives (0, 2).
        const tagOV_POINT3DD b = place.Turn(-m.y * r.ratio, m.x * r.ratio, 0.0);
        double t0 = r.startParam, t1 = r.endParam;
        if (!std::isfinite(t0) || !std::isfinite(t1))
            return nullptr;
        // A full turn is left alone, because reducing it would make its ends equal. Otherwise the
        // end is brought after the start: from 270° to 90° the end becomes 450°, so the arc runs
        // through 0°. Equal ends become a full turn.
        if (std::fabs((t1 - t0) - 2 * kPi) >= 1e-9) {
            t0 = std::fmod(t0, 2 * kPi);
            t1 = std::fmod(t1, 2 * kPi);
            if (t1 <= t0)
                t1 += 2 * kPi;
        }
        return MakeEllipse(entity, place, c, a, b, t0, t1, std::fabs(a.z));
    }
    default:
        return nullptr;
    }
}

// ------------------------------------------------------------------------------------ texts

bool DxfImport::EnsureTextLayer()
{
    if (m_textTried)
        return m_text != nullptr;
    // Set before the attempt, so a failure is remembered and later texts are skipped without
    // trying to add a layer again.
    m_textTried = true;
    Ckor_Layers* layers = m_document->GetLayers();
    if (!layers)
        return false;
    const int group = LargestGroup() + 1;
    COV_TextInfo info(m_file->GetMainApp());
    Ckor_Attributes* attributes = info.GetAttributes();
    Ckor_Layer* vectorLayer = m_object ? m_object->GetLayer() : nullptr;
    Ckor_Attributes* vectorAttributes = vectorLayer ? vectorLayer->GetAttributes() : nullptr;
    // The name comes from the layer of the object being filled, or else from the vector layer's
    // own description.
    if (!vectorAttributes)
        vectorAttributes = m_layer->GetVectorInfo() ? m_layer->GetVectorInfo()->GetAttributes() : nullptr;
    if (Ckor_AttributeValue* name = attributes ? attributes->Item("Название") : nullptr) {
        char buffer[256] = {};
        if (Ckor_AttributeValue* own = vectorAttributes ? vectorAttributes->Item("Название") : nullptr)
            own->GetString(buffer, sizeof buffer);
        name->SetString(buffer, 0);
    }
    if (Ckor_AttributeValue* g = attributes ? attributes->Item("Группа") : nullptr)
        g->SetInt(group, 0);
    const int index = layers->AddLayer(&info, 0);
    if (index < 0)
        return false;
    layers->SetLayerEdit(index, 1, 0);
    m_text = dynamic_cast<Ckor_Text*>(Ckor_Layer::GetText(layers->GetLayer(index)));
    // Only once the text layer exists does the vector layer get the same group number, so a
    // failure leaves its group as it was.
    if (m_text && vectorAttributes)
        if (Ckor_AttributeValue* g = vectorAttributes->Item("Группа"))
            g->SetInt(group, 0);
    return m_text != nullptr;
}

tagOV_FONT_ATTRIBUTES DxfImport::BaseFont(double height, uint32_t colour) const
{
    tagOV_FONT_ATTRIBUTES font{};
    font.size = FontSizeOf(height);
    font.lf.lfCharSet = m_cp1251Fonts ? 204 : 1;
    font.color = colour;
    return font;
}

void DxfImport::ConvertText(const DXF_ENTITY& entity, const DXF_RECORD& record, const Placement& place)
{
    // A text whose anchor is not a finite point would reach the layer's extents.
    const tagOV_POINT3DD anchor = record.kind == DXF_KIND_TEXT
                                      ? place.Apply(static_cast<const DXF_TEXT_RECORD&>(record).firstAlignment)
                                      : place.Apply(static_cast<const DXF_MTEXT_RECORD&>(record).insertion);
    // Checked before Add, so a rejected text leaves no empty item in the layer.
    if (!Finite(anchor))
        return;
    const int index = m_text->Add(0);
    Ckor_TextItem* item = m_text->GetAt(index);
    if (!item)
        return;
    OV_TEXT_ATTRIBUTES attributes{};
    const uint32_t colour = ResolveColor(entity.colour, entity.layer);
    if (record.kind == DXF_KIND_TEXT) {
        const auto& r = static_cast<const DXF_TEXT_RECORD&>(record);
        attributes.angle = r.rotation + place.angle;
        attributes.alignH = r.hJustify == 1 ? 6 : r.hJustify == 2 ? 2 : 0;
        attributes.alignV = r.vJustify == 0 ? 24 : r.vJustify == 1 ? 8 : r.vJustify == 2 ? 6 : r.vJustify == 3 ? 0 : 0;
        attributes.transparent = 1;
        attributes.groundSize = 1;
        attributes.pixelWidth = r.widthFactor;
        attributes.pixelHeight = 1.0;
        // Converted to CP1251 first; the decoder for the special codes works on the converted
        // bytes.
        const DxfPlainText plain = DxfDecodeText(ToCp1251(r.text));
        tagOV_FONT_ATTRIBUTES font = BaseFont(r.height * place.heightScale, colour);
        font.lf.lfUnderline = plain.underline ? 1 : 0;
        item->SetAttributes(attributes, 0);
        item->AddString(plain.text.c_str(), font);
        // The item is laid out before its rectangle is read, since the binding below depends on
        // the size.
        item->UpdateItem(nullptr);
        const COV_Rect3DD rect = item->GetRect();
        const tagOV_POINT3DD& p = anchor;
        // The binding lies half the text's size from the anchor, to the right and up: a text 40
        // wide and 10 high at (100, 50) is bound at (120, 55).
        const COV_Point3DD binding(p.x + (rect.right - rect.left) / 2, p.y + (rect.top - rect.bottom) / 2,
                                   p.z + (rect.zBottom - rect.zTop) / 2);
        item->SetBinding(&binding);
        return;
    }
    const auto& r = static_cast<const DXF_MTEXT_RECORD&>(record);
    double angle = r.rotation;   // degrees, as AutoCAD writes it
    // A direction vector takes precedence over the rotation: (0, 1) gives 90 degrees. The zero
    // vector means none was given, and then the rotation stands.
    if (r.xDirection.x != 0.0 || r.xDirection.y != 0.0)
        angle = std::atan2(r.xDirection.y, r.xDirection.x) * 180.0 / kPi;
    attributes.angle = angle + place.angle;
    attributes.transparent = r.transparency == 0 ? 1 : 0;
    if (r.backgroundFill == 1)
        attributes.brush.lbColor = r.backgroundColour >= 1 && r.backgroundColour <= 255
                                       ? DxfAciColour(r.backgroundColour)
                                       : uint32_t(r.trueColour);
    // Indexed by the attachment number, horizontal value first; row 0 serves values outside 1 to
    // 9. Attachment 5 gives 6 and 6.
    static constexpr uint32_t kAlign[10][2] = {{0, 0}, {0, 0}, {6, 0}, {2, 0}, {0, 6},
                                               {6, 6}, {2, 6}, {0, 8}, {6, 8}, {2, 8}};
    const int attach = r.attachment >= 1 && r.attachment <= 9 ? r.attachment : 0;
    attributes.alignH = kAlign[attach][0];
    attributes.alignV = kAlign[attach][1];
    attributes.groundSize = 1;
    attributes.pixelWidth = r.lineSpacingFactor;
    attributes.pixelHeight = 1.0;
    item->SetAttributes(attributes, 0);
    const tagOV_FONT_ATTRIBUTES base = BaseFont(r.height * place.heightScale, colour);
    const DxfMtextLines lines = DxfWalkMtext(ToCp1251(r.text));
    for (size_t l = 0; l < lines.size(); ++l) {
        Ckor_LineItem* line = item->InsertLine(int(l));
        // A line or part that could not be inserted is left out and the rest of the text still
        // goes in.
        if (!line)
            continue;
        for (size_t k = 0; k < lines[l].size(); ++k) {
            const DxfMtextPart& source = lines[l][k];
            Ckor_PartItem* part = line->InsertPart(int(k));
            if (!part)
                continue;
            // Each part starts again from the base font, so a face or weight does not carry over
            // from the part before it.
            tagOV_FONT_ATTRIBUTES font = base;
            if (!source.font.face.empty()) {
                // A long face name is cut to leave room for the final zero, which is there because
                // the base font starts zeroed.
                const size_t n = std::min(source.font.face.size(), sizeof(font.lf.lfFaceName) - 1);
                std::copy_n(source.font.face.data(), n, font.lf.lfFaceName);
            }
            font.lf.lfWeight = source.font.weight;
            font.lf.lfItalic = source.font.italic ? 1 : 0;
            font.lf.lfUnderline = source.font.underline ? 1 : 0;
            part->SetString(source.text.c_str());
            part->SetAttributes(font);
        }
    }
    item->UpdateItem(nullptr);
    const COV_Rect3DD rect = item->GetRect();
    const tagOV_POINT3DD& p = anchor;
    // Unlike a single-line text, an MTEXT hangs below its anchor, so half the height is
    // subtracted: 40 by 10 at (100, 50) is bound at (120, 45).
    const COV_Point3DD binding(p.x + (rect.right - rect.left) / 2, p.y - (rect.top - rect.bottom) / 2,
                               p.z + (rect.zBottom - rect.zTop) / 2);
    item->SetBinding(&binding);
}

}  // namespace

// The comparison is exact and case-sensitive; names other than these two share index 1.
int DxfLineCatalogueIndex(std::string_view name)
{
    if (name == "DASHED")
        return 23;
    if (name == "DOT")
        return 9;
    return 1;
}

// Makes the same choice as the import's own conversion, but without a kept converter, so it suits
// single texts outside an import.
std::string DxfTextToCp1251(const CDxfReader& reader, std::string_view bytes)
{
    if (reader.IsUtf8())
        return ov::Utf8ToCp1251(bytes);
    if (reader.Encoding() == "CP1251")
        return std::string(bytes);
    return ov::ConvertToCp1251(bytes, reader.Encoding());
}

int DxfImportDrawing(COV_FileInfo* file, CDxfReader& reader, Ckor_Document* document, Ckor_LayerObject* object)
{
    // An object that is not a vector layer gives 0 before the reader is touched, and no error code
    // is set.
    auto* layer = dynamic_cast<Ckor_Vector*>(object);
    if (!file || !layer)
        return 0;
    DxfImport import(file, reader, document, layer, object);
    return import.Run();
}
