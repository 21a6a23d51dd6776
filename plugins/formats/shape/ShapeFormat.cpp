/*
 * Connects shapefiles to the host's documents: it recognises, opens, reads, saves and closes them.
 * ShapeOpen stores a context with an open CShapeFile in the file info, ShapeRead pulls the records
 * through it into a vector layer and its table, and ShapeClose frees it. ShapeSave makes a context
 * of its own, lets SaveShapeLayer write the chosen layer, closes the files and then adds the
 * coordinate system and code page files. Failures reach the host as a zero result, in many cases
 * with a code in file->error.
 */
#include "ShapeFormat.h"

#include <ogr_spatialref.h>
#include <cpl_conv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "DbfCells.h"
#include "ReplaceFile.h"
#include "ShapeNames.h"
#include "ShapeObjects.h"
#include "ShapeStrings.h"
#include "context/Document.h"
#include "context/KernelMessage.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "platform/Cp1251.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "vector/Vector.h"
#include "vector/VectorColumn.h"
#include "vector/VectorInfo.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"

namespace {

// A .prj is a line or a few; anything this long is not one.
constexpr uint64_t kMaxPrjSize = 1 << 20;

SHAPE_FILE_CONTEXT* ContextOf(COV_FileInfo* file)
{
    return file ? static_cast<SHAPE_FILE_CONTEXT*>(file->context) : nullptr;
}

// May be null, in which case the callers work without progress or status text.
Ckor_MainFrame* FrameOf(COV_FileInfo* file)
{
    Ckor_MainApp* app = file ? file->GetMainApp() : nullptr;
    return app ? app->GetMainFrame() : nullptr;
}

// The .prj's coordinate system into the georeference; a missing or refused file leaves it.
void ReadProjection(const std::string& path, CGeoInfo* geo)
{
    std::vector<uint8_t> bytes;
    if (!geo || !geo->GetGeoProjection() || !ov::ReadFileBounded(path.c_str(), kMaxPrjSize, bytes))
        return;
    // Starts with one line, so back() is valid from the first byte on.
    std::vector<std::string> lines(1);
    for (uint8_t b : bytes) {
        if (b == '\n')
            lines.emplace_back();
        else if (b != '\r' && b != 0)
            lines.back().push_back(char(b));
    }
    // The pointers lead into the strings, so the lines must be complete first; adding one later
    // could move them. The importer expects a list that ends with null.
    std::vector<char*> list;
    for (std::string& line : lines)
        list.push_back(line.data());
    list.push_back(nullptr);
    OGRSpatialReference srs;
    if (srs.importFromESRI(list.data()) == OGRERR_NONE)
        ConvertOGRToGeoProjection(&srs, geo->GetGeoProjection());
}

// Writes a small companion file whole; 0 when it went, else the file error code.
int WriteCompanion(const std::string& path, const std::string& text)
{
    ov::AppendFile out;
    if (!out.Create(path))
        return OV_FILE_ERROR_CREATE;
    // The result can be ignored here because AppendFile remembers the first failure and Close
    // reports it.
    out.Append(text.data(), text.size());
    return out.Close() ? 0 : ov::WriteErrorCode(out.Error());
}

// The definition of the document's coordinate system in the ESRI dialect; empty when it has
// none GDAL can express (an empty .prj reads as no coordinate system).
std::string EsriDefinition(Ckor_Document* document)
{
    CGeoInfo* geo = document ? document->GetDocGeoInfo() : nullptr;
    if (!geo || !geo->GetGeoProjection())
        return {};
    OGRSpatialReference srs;
    ConvertGeoProjectionToOGR(geo->GetGeoProjection(), &srs);
    if (srs.IsEmpty())
        return {};
    // Changes srs itself, so it has to come before the export.
    srs.morphToESRI();
    char* wkt = nullptr;
    std::string text;
    if (srs.exportToWkt(&wkt) == OGRERR_NONE && wkt)
        text = wkt;
    // The exported text was allocated by GDAL and is released with its own function, also after a
    // failed export; null is accepted.
    VSIFree(wkt);
    return text;
}

bool Cancelled(const std::atomic<int>* cancel)
{
    // Without a signal the work counts as not cancelled.
    return cancel && cancel->load() != 0;
}

// Saves layer `index` when it is the context's layer (any other item answers 1 at once).
// `saved` is set when every object went into the files.
int SaveShapeLayer(COV_FileInfo* file, int item, Ckor_Document* document, std::atomic<int>* cancel, bool* saved)
{
    // Goes over the objects twice. The first pass measures the texts and checks that the objects
    // share one kind; the second writes. A layer refused in the first pass has not touched the
    // files on disk, because Create comes between the two.
    SHAPE_FILE_CONTEXT* context = ContextOf(file);
    if (item != context->layer)
        return 1;
    Ckor_Layer* layer = document->GetLayers()->GetLayer(item);
    auto* vector = dynamic_cast<Ckor_Vector*>(Ckor_Layer::GetVector(layer));
    if (!layer || !vector)
        return 0;
    COV_VectorInfo* info = vector->GetVectorInfo();
    const int64_t count = info ? info->GetObjectsCount() : 0;
    Ckor_VectorObjectStream stream(vector, 1);
    Ckor_VectorTable* cells = vector->GetVectorTable();
    // The current layout is the one the rows are in.
    const CVectorColumns* current =
        cells ? &static_cast<CVectorTable*>(cells)->GetCurrentColumns() : nullptr;
    const int columnCount = current ? current->GetSize() : 0;
    // The longest text of each column's values, so that its field holds every one of them.
    std::vector<int> widest(static_cast<size_t>(columnCount), 0);
    // Zero stands for no object seen yet, and the first object found sets the kind for the layer.
    int kind = 0;
    for (int64_t id = 0; id < count; ++id) {
        Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr);
        if (!object)
            continue;
        for (int k = 0; k < columnCount; ++k) {
            const CVectorColumn& column = current->At(k);
            if (column.type >= 2 && column.type <= 9) {
                // The width of 1000 leaves room for the full text, so that the measurement is not
                // limited by the field it is meant to size.
                const DbfField unbounded{'N', 1000, column.decimals};
                const int length = static_cast<int>(
                    TextFromCell(cells->GetColumnValue(object->GetID(), k), column, unbounded).size());
                widest[static_cast<size_t>(k)] = std::max(widest[static_cast<size_t>(k)], length);
            }
        }
        if (!kind) {
            kind = object->GetType();
        } else if (object->GetType() != kind) {
            // The user learns the reason from this message; file->error is not set here.
            ov::ShowKernelMessage(ShapeString(IDS_SHAPE_MIXED_KINDS));
            return 0;
        }
    }
    if (!kind) {
        ov::ShowKernelMessage(ShapeString(IDS_SHAPE_NO_OBJECTS));
        return 0;
    }
    if (kind != OV_VECTOR_POINT && kind != OV_VECTOR_LINE && kind != OV_VECTOR_POLYGON) {
        // Ellipses and texts have no shape type: nothing would be written.
        file->error = OV_FILE_ERROR_DATA;
        return 0;
    }
    CShapeFile& shape = *context->file;
    if (!shape.Create(context->path.c_str())) {
        // This covers the .shp and .shx; a .dbf that could not be created shows up below as a
        // table that is not open.
        file->error = OV_FILE_ERROR_CREATE;
        return 0;
    }
    if (COV_ObjectInfo* description = file->GetItem(item))
        if (CGeoInfo* geo = description->GetGeoInfoA()) {
            // The corners may run in either direction on both axes, so they are sorted into
            // minimum and maximum. Without a georeference the bounds stay at the zeros Create put
            // there.
            const tagOV_MAPCOORDINATE a = geo->GetUpperLeftCenter(), b = geo->GetLowerRightCenter();
            shape.SetBounds(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
        }

    CDBF& table = shape.GetTable();
    std::vector<CVectorColumn> columns;
    std::vector<DbfField> fields;
    if (cells && table.IsOpen()) {
        // Names are converted to the table's code page first and then made unique as a set, since
        // whether a name collides depends on the others.
        std::vector<std::string> names;
        for (int k = 0; k < columnCount; ++k)
            names.push_back(ov::Utf8ToCp1251(current->At(k).name));
        const std::vector<std::string> stored = UniqueFieldNames(names);
        Ckor_MainFrame* frame = FrameOf(file);
        std::string renamed;
        for (int k = 0; k < columnCount; ++k) {
            const CVectorColumn& column = current->At(k);
            DbfField f = FieldOfColumn(column);
            // A numeric field grows to its longest text but not beyond the limit for its decimals:
            // a field of 10 with a longest text of 14 becomes 14 if the limit allows it.
            if (f.type == 'N')
                f.length = std::min(std::max(f.length, widest[static_cast<size_t>(k)]), MaxFieldLength(f.decimals));
            table.AddField(stored[static_cast<size_t>(k)], f.type, f.length, f.decimals);
            columns.push_back(column);
            // Length and decimals are read back from the table, so the cell texts are formatted
            // for the field as it is stored.
            fields.push_back({f.type, table.GetFieldLength(k), table.GetFieldDecimals(k)});
            // A name that had to be cut or numbered: the user learns what it became.
            if (stored[static_cast<size_t>(k)] != FieldNameOf(names[static_cast<size_t>(k)], 1000))
                renamed += (renamed.empty() ? "" : ", ") + column.name + " → " +
                           ov::Cp1251ToUtf8(stored[static_cast<size_t>(k)]);
        }
        // Comes after the last AddField and before the first row, as the row layout depends on the
        // fields. CShapeFile::Close writes this header again at the end.
        table.WriteHeader();
        if (!renamed.empty()) {
            const std::string text = std::string(ShapeString(IDS_SHAPE_RENAMED_FIELDS)) + renamed;
            if (frame)
                frame->SetMessageBarText(text, ov::kStatusPane);
        }
    }

    Ckor_MainFrame* frame = FrameOf(file);
    if (frame)
        frame->StartProgress(1);
    // count is not zero here, because a kind was found above. With 250 objects the step is 0.4
    // percent.
    const double step = 100.0 / double(count);
    bool failed = false, stopped = false;
    for (int64_t id = 0; id < count && !Cancelled(cancel) && !failed; ++id) {
        if (Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr)) {
            ShapeRecordPtr record(VectorObjectToShape(object));
            // An object without a shape writes neither record nor row, which keeps the row numbers
            // equal to the record numbers.
            if (record) {
                failed = !shape.WriteShape(record.get());
                if (!failed && table.IsOpen()) {
                    for (size_t k = 0; k < columns.size(); ++k) {
                        // Cells are looked up by the object's own ID, as in the measuring pass,
                        // and not by the loop index.
                        const void* cell = cells->GetColumnValue(object->GetID(), int(k));
                        table.SetFieldText(int(k), TextFromCell(cell, columns[k], fields[k]));
                    }
                    failed = !table.WriteRecord();
                }
            }
        }
        if (frame) {
            // Missing objects and those without a shape count as well, so the steps add up to 100.
            frame->IncreaseProgress(step);
            if (frame->CheckCanceledSignal()) {
                stopped = true;
                break;
            }
        }
    }
    // Stands before the returns below, so that a failed or stopped save also ends its progress.
    if (frame)
        frame->EndProgress(1);
    if (failed) {
        // WriteError covers the table too, so a failed row is reported in the same way as a failed
        // shape.
        file->error = ov::WriteErrorCode(shape.WriteError());
        return 0;
    }
    // A cancelled loop may have written part of the layer; saved stays false so that ShapeSave
    // does not take it for complete.
    if (stopped || Cancelled(cancel))
        return 0;
    *saved = true;
    return 1;
}

}  // namespace

int ShapeIsValid(const char* path)
{
    return IsShapefile(path);
}

int ShapeOpen(COV_FileInfo* file, const char* path)
{
    if (!file || !path)
        return 0;
    // Nothing is attached to the file info until the shapefile has opened, so a failure leaves
    // just the error code behind.
    auto shape = std::make_unique<CShapeFile>();
    if (!shape->Open(path)) {
        file->error = OV_FILE_ERROR_OPEN;
        return 0;
    }
    auto* info = new COV_VectorInfo(file->GetMainApp());
    file->AddPtrItem(info);
    CGeoInfo* geo = info->InitGeoInfo(nullptr);
    auto* context = new SHAPE_FILE_CONTEXT;
    context->path = path;
    // The context owns the open shapefile from here on; ShapeRead uses it and ShapeClose releases
    // it.
    context->file = std::move(shape);
    file->context = context;
    ReadProjection(ov::FindCompanion(path, "prj"), geo);
    return 1;
}

int ShapeRead(COV_FileInfo* file, Ckor_Document* document, Ckor_LayerObject* object)
{
    SHAPE_FILE_CONTEXT* context = ContextOf(file);
    auto* layer = dynamic_cast<Ckor_Vector*>(object);
    if (!context || !context->file || !document || !layer)
        return 0;
    CShapeFile& shape = *context->file;
    CDBF& table = shape.GetTable();
    Ckor_VectorTable* cells = layer->GetVectorTable();

    // Both vectors run parallel to the table's fields: index k is field k, its column and the
    // buffer its values are converted in.
    std::vector<CVectorColumn> columns;
    std::vector<std::vector<uint8_t>> buffers;
    if (table.IsOpen() && cells) {
        for (int i = 0; i < table.GetFieldCount(); ++i) {
            const char type = table.GetFieldType(i);
            const CVectorColumn column(ov::Cp1251ToUtf8(table.GetFieldName(i)),
                                       ColumnTypeOfField(type, table.GetFieldLength(i), table.GetFieldDecimals(i)),
                                       table.GetFieldLength(i), table.GetFieldDecimals(i));
            cells->GetVectorColumns()->Add(&column);
            columns.push_back(column);
            // Allocated once per column and reused for each row; at least one byte, so that data()
            // is usable even for a column of size 0.
            buffers.emplace_back(size_t(std::max(column.GetSize(), 1)));
        }
    }

    Ckor_MainFrame* frame = FrameOf(file);
    if (frame)
        frame->StartProgress(1);
    Ckor_VectorObjectStream stream(layer, 2);
    // The grid is built once, by UpdateGrid below, not object by object first.
    stream.DeferGridAdds();
    int shown = 0;
    // The result is not needed: in a file without records ReadShape gives null and Next gives 0,
    // so the loop ends after one empty pass.
    shape.First();
    do {
        const CShapeRecord* record = shape.ReadShape();
        // A record that another program deleted gives no object; its shape is passed over.
        if (record && !(table.IsOpen() && table.IsDeleted())) {
            VectorObjectPtr o(ShapeToVectorObject(record, layer));
            // A shape that gives no object gets -1, which skips its cells while Next still moves
            // shape and row together.
            const int64_t id = o ? stream.AddObject(o.get(), 0) : -1;
            // Past the table's end the cells stay unset.
            if (id >= 0 && table.HasRecord()) {
                for (size_t k = 0; k < columns.size(); ++k) {
                    if (columns[k].type < 1 || columns[k].type > 11)
                        continue;
                    std::string text = table.GetFieldText(int(k));
                    // Text columns are brought to the layer's 1251 encoding first; the other types
                    // are parsed from the field text as it is.
                    if (columns[k].type == 1)
                        text = table.ToCp1251(std::move(text));
                    // A text that cannot be converted leaves its cell unset instead of storing the
                    // previous row's value, which may still be in the buffer.
                    if (CellFromText(text, columns[k], buffers[k].data()))
                        cells->SetColumnValue(id, int(k), buffers[k].data());
                }
            }
        }
        // The frame takes increments, so just the difference is sent: going from 10 to 13 percent
        // adds 3. Records that do not move the whole percentage cause no call.
        if (frame && shape.GetPercentage() > shown) {
            frame->IncreaseProgress(shape.GetPercentage() - shown);
            shown = shape.GetPercentage();
        }
    } while (shape.Next());
    if (frame)
        frame->EndProgress(1);
    // Must follow the last AddObject, because the grid entries were deferred above.
    layer->UpdateGrid(&stream);
    return 1;
}

void ShapeClose(COV_FileInfo* file)
{
    SHAPE_FILE_CONTEXT* context = ContextOf(file);
    if (!context)
        return;
    // The items are freed after reading but must survive a save: ShapeSave still asks for item 0
    // after it has called this function.
    if (!context->saving)
        file->FreeMem();
    if (context->file)
        context->file->Close();
    delete context;
    // Makes a second call return at once instead of deleting the context again.
    file->context = nullptr;
}

int ShapeCanSave(Ckor_Document* document)
{
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    // Index 0 is a valid layer; a negative index means there is none.
    return layers && layers->GetLayerActive("VECTOR") >= 0 ? 1 : 0;
}

// Answers 0 on failure or cancellation, 2 when the file info holds a single item of the VECTOR
// class, and 3 for other successful saves.
int ShapeSave(COV_FileInfo* file, Ckor_Document* document, const char* path)
{
    if (!file || !path)
        return 0;
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    if (file->GetSize() == 0 || !layers) {
        file->error = OV_FILE_ERROR_DATA;
        return 0;
    }
    int index = layers->GetLayerActive("VECTOR");
    // A text layer is the fallback when no vector layer is active.
    if (index < 0)
        index = layers->GetLayerActive("TEXT");
    if (index < 0) {
        file->error = OV_FILE_ERROR_DATA;
        return 0;
    }
    std::atomic<int>* cancel = document->GetCanceledSignal();
    auto* context = new SHAPE_FILE_CONTEXT;
    context->path = path;
    context->file = std::make_unique<CShapeFile>();
    context->layer = index;
    // Tells ShapeClose to leave the file's items alone.
    context->saving = 1;
    file->context = context;
    const std::string prj = ov::ReplaceExtension(path, "prj"), cpg = ov::ReplaceExtension(path, "cpg");
    // The companion names are listed before anything is written, so they are present even if the
    // save fails later.
    for (const std::string& name : {ov::ReplaceExtension(path, "shx"), ov::ReplaceExtension(path, "dbf"), prj, cpg})
        file->GetNames().push_back(name);

    int result = 1;
    bool saved = false;
    // Items other than the chosen layer answer 1, so they do not disturb the combined result.
    for (int i = 0; i < file->GetSize() && !Cancelled(cancel); ++i)
        result &= SaveShapeLayer(file, i, document, cancel, &saved);
    CShapeFile& shape = *context->file;
    // Both results must be fetched before ShapeClose, which deletes the context that shape refers
    // to.
    const bool closed = shape.Close() != 0;
    const int error = shape.WriteError();
    ShapeClose(file);
    // Reported just for a layer that went through; otherwise the code set by SaveShapeLayer would
    // be overwritten.
    if (saved && (!closed || error)) {
        file->error = ov::WriteErrorCode(error);
        return 0;
    }
    if (!result || !saved || Cancelled(cancel)) {
        // A cancelled save returns 0 without this code, and a failed one keeps what SaveShapeLayer
        // reported.
        if (result && !saved && !Cancelled(cancel))
            file->error = OV_FILE_ERROR_DATA;   // no item stood for the layer
        return 0;
    }
    // The coordinate system and the table's code page go only with a saved layer.
    for (const auto& [name, text] : {std::pair{prj, EsriDefinition(document)}, std::pair{cpg, std::string("1251")}})
        if (const int code = WriteCompanion(name, text)) {
            file->error = code;
            return 0;
        }
    COV_ObjectInfo* first = file->GetItem(0);
    if (file->GetSize() == 1 && first && Ckor_RegisterClass::IsClass(first->GetRegisterClass(), "VECTOR"))
        return 2;
    return 3;
}
