// Saving a document as an ERDAS IMAGINE image: which raster is written ("Сохранение": the edit
// layer, the visible rasterisable layers or all of them), with the document's ground control
// points; merging, copying, rasterising and colour-mode conversion in a temporary document;
// then the file laid out, its blocks and pyramid pixels written, and its tree finished.
//
// The user's document is never changed by a save: everything that makes a new layer happens in
// the temporary document, which is unlocked and closed on every way out.

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ErdasModel.h"
#include "ErdasStrings.h"
#include "SaveDocument.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/ModuleIdentify.h"
#include "core/Attributes.h"
#include "document/LockManager.h"
#include "document/OrvDoc.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "warp/GCPInfo.h"
#include "warp/GCPLayer.h"

namespace {

// The raster space above which a save spills its full-resolution blocks. Only the tests' second
// build of this plug-in sets OV_ERDAS_TEST_SPILL_THRESHOLD, so that a small document takes the
// spill path; the shipped module always has the format's own limit.
#ifdef OV_ERDAS_TEST_SPILL_THRESHOLD
constexpr uint64_t kSaveSpillThreshold = OV_ERDAS_TEST_SPILL_THRESHOLD;
#else
constexpr uint64_t kSaveSpillThreshold = erdas::kSpillThreshold;
#endif

// A null layer answers false, so callers can pass the result of GetLayer without testing it first.
bool IsLayerOfClass(const Ckor_Layer* layer, const char* name)
{
    return layer && Ckor_RegisterClass::IsClass(layer->GetRegisterClass(), name);
}

bool IsObjectOfClass(COV_ObjectInfo* info, const char* name)
{
    return info && Ckor_RegisterClass::IsClass(info->GetRegisterClass(), name);
}

// The target document and the raster layer's index in it.
struct ErdasTarget {
    // Borrowed, not owned: either the user's document or the one held by SaveTemporaryDocument.
    // `raster` is an index in this document, so the two have to change together.
    Ckor_Document* document = nullptr;
    // -1 stands for no raster to write.
    int raster = -1;
    // Tells ConvertToRgb whether it may replace the raster in place or has to build a new layer
    // first.
    bool temporary = false;
};

// Appends a new layer to the temporary document in edit mode; its index, or -1 (the layer
// deleted) when the list does not take it.
int AppendEdited(ov::SaveTemporaryDocument& temporary, Ckor_Layer* layer)
{
    if (!layer)
        return -1;
    // The layer passes to the list when it is accepted. On a negative index it is deleted here, so
    // a caller never has to release the layer after this call.
    const int index = temporary.Layers()->AddLayer(layer, 0);
    if (index < 0) {
        Ckor_Layers::DeleteLayer(layer);
        return -1;
    }
    temporary.Layers()->SetLayerEdit(index, 1, 0);
    return index;
}

Ckor_GCP* GcpOf(Ckor_Layer* layer)
{
    return dynamic_cast<Ckor_GCP*>(Ckor_Layer::GetGCP(layer));
}

// The choice of the layer; false when the save cannot go on, with `noDocument` set when it
// stopped for want of a temporary document that a rasterisation needed.
bool ChooseImage(CKOR* kor, Ckor_Document* doc, ov::SaveTemporaryDocument& temporary, ErdasTarget* target,
                 bool* noDocument)
{
    Ckor_Layers* layers = doc->GetLayers();
    target->document = doc;
    const int mode = ov::SaveLayersMode(doc->GetApp());
    // Mode 0 takes the first edit layer, mode 1 looks at visible layers only, and other values
    // look at all layers.
    if (mode == 0) {
        target->raster = layers->GetNumFirstEditLayer();
    } else {
        std::vector<int> rasters;
        std::vector<int> gcps;
        for (int i = 0; i < layers->GetNumberLayers(); ++i) {
            if (mode == 1 && !layers->IsLayerVisible(i))
                continue;
            Ckor_Layer* layer = layers->GetLayer(i);
            // The raster test comes first, so a layer that can be rasterised counts as a raster
            // and is never also collected as ground control points.
            if (IsLayerOfClass(layer, "RASTER") || layers->IsLayerRasterizable(i))
                rasters.push_back(i);
            else if (IsLayerOfClass(layer, "GCP"))
                gcps.push_back(i);
        }
        // With rasters {2} and point layers {4}, index 2 is written straight from the user's
        // document. With rasters {1, 3} this picks 3, which stands only if the temporary document
        // cannot be created; otherwise the merged layer replaces it.
        target->raster = rasters.empty() ? -1 : rasters.back();
        // Two point layers are enough to need the temporary document even with a single raster:
        // the merged points and the raster must be in the same document, so the raster is then
        // copied across.
        if (rasters.size() > 1 || gcps.size() > 1) {
            if (temporary.Create()) {
                target->document = temporary.Get();
                target->temporary = true;
                // The index chosen above belongs to the user's document and means nothing in the
                // temporary one.
                target->raster = -1;
                Ckor_Layer* made = nullptr;
                if (rasters.size() == 1) {
                    Ckor_Layer* candidate = layers->GetLayer(rasters.front());
                    Ckor_Raster* raster = Ckor_Layer::GetRaster(candidate);
                    if (raster) {
                        Ckor_LayerObject* object = candidate->GetObjectA();
                        made = Ckor_Layer::CreateLayer(kor, temporary.Layers(), object ? object->GetObjectInfo() : nullptr);
                        Ckor_Raster* copy = raster->NewRasterCopy(true, true, true, false, false);
                        Ckor_Raster* into = Ckor_Layer::GetRaster(made);
                        // SetRaster takes over the copy only when it succeeds. On any failure here
                        // the copy and the new layer still belong to this function, and neither is
                        // in a list yet.
                        if (!made || !copy || !into || !into->SetRaster(copy)) {
                            Ckor_Raster::DeleteRaster(copy);
                            if (made)
                                Ckor_Layers::DeleteLayer(made);
                            return false;
                        }
                    } else {
                        // A text layer has no raster to copy: its rasterisation stands in.
                        made = doc->CreateRasterizeLayer(rasters.front(), 1, 0);
                    }
                } else if (rasters.size() > 1) {
                    // The indices were collected in ascending order, so the merge receives the
                    // layers in document order.
                    made = doc->MergeLayers(static_cast<int>(rasters.size()), rasters.data(), 1, "RASTER");
                }
                if (!rasters.empty()) {
                    // AppendEdited also turns a null `made` into -1, which is how a failed
                    // rasterisation or merge is noticed.
                    target->raster = AppendEdited(temporary, made);
                    if (target->raster < 0)
                        return false;
                }
                Ckor_Layer* points = nullptr;
                if (gcps.size() == 1) {
                    Ckor_Layer* candidate = layers->GetLayer(gcps.front());
                    Ckor_LayerObject* object = candidate->GetObjectA();
                    points = Ckor_Layer::CreateLayer(kor, temporary.Layers(), object ? object->GetObjectInfo() : nullptr);
                    Ckor_GCP* from = GcpOf(candidate);
                    Ckor_GCP* to = GcpOf(points);
                    if (!points || !from || !to) {
                        if (points)
                            Ckor_Layers::DeleteLayer(points);
                        return false;
                    }
                    // The single point layer is rebuilt point by point in a new layer made from
                    // the same description; entries without a point are skipped.
                    for (int i = 0; i < from->GetSize(); ++i)
                        if (tagOV_GCP* p = from->GetPoint(i))
                            to->AddPoint(p);
                } else if (gcps.size() > 1) {
                    points = doc->MergeLayers(static_cast<int>(gcps.size()), gcps.data(), 1, "GCP");
                }
                if (!gcps.empty() && AppendEdited(temporary, points) < 0)
                    return false;
            }
        }
    }

    // No raster is not a failure at this stage. ErdasSave turns it away by its range test on the
    // index, before any file is created.
    if (target->raster == -1)
        return true;
    Ckor_Layers* in = target->document->GetLayers();
    Ckor_Layer* chosen = in->GetLayer(target->raster);
    if (!chosen)
        return false;
    if (IsLayerOfClass(chosen, "RASTER"))
        return true;
    // The chosen layer is neither a raster nor can it become one, which mode 0 allows for an edit
    // layer. The active raster layer of the user's document is taken instead.
    if (!in->IsLayerRasterizable(target->raster)) {
        target->document = doc;
        target->temporary = false;
        target->raster = layers->GetLayerActive("RASTER");
        return true;
    }
    // CreateRasterizeLayer yields a separate layer, which goes to the temporary document;
    // rasterising in place would change the user's own layer.
    if (!target->temporary) {
        // The only exit that sets `noDocument`; ErdasSave reports a data error for it, while the
        // other failures leave the error field as it was.
        if (!temporary.Create())
            return *noDocument = true, false;
        Ckor_Layer* made = doc->CreateRasterizeLayer(target->raster, 1, 0);
        target->document = temporary.Get();
        target->temporary = true;
        target->raster = AppendEdited(temporary, made);
        return target->raster >= 0;
    }
    // The layer is already in the temporary document, so it can be rasterised in place and its
    // index is kept.
    return temporary.Get()->RasterizeLayer(target->raster, 1, 0) != 0;
}

// Step 5: HSB, HLS, Lab and CMYK rasters are written as RGB; false when no conversion is had.
bool ConvertToRgb(CKOR* kor, ov::SaveTemporaryDocument& temporary, ErdasTarget* target)
{
    if (target->raster < 0)
        return true;
    Ckor_Layer* layer = target->document->GetLayers()->GetLayer(target->raster);
    Ckor_Raster* raster = Ckor_Layer::GetRaster(layer);
    const int mode = raster ? raster->GetColorMode() : 0;
    // The test relies on the four modes being consecutive constants from HSB to CMYK. A raster
    // outside that range is written in its own colour mode.
    if (mode < OV_COLOR_HSB || mode > OV_COLOR_CMYK)
        return true;
    Ckor_Raster* converted = Ckor_Raster::SetColorMode(raster, OV_COLOR_RGB, 1);
    // Getting the same object back counts as no conversion. It has to be caught here, because the
    // failure paths below delete `converted` and would otherwise delete the layer's own raster.
    if (!converted || converted == raster)
        return false;
    Ckor_Raster* into = raster;
    // A raster in the temporary document simply receives the converted pixels. One in the user's
    // document must stay as it is, so a new layer is made for the result.
    if (!target->temporary) {
        if (!temporary.Create()) {
            Ckor_Raster::DeleteRaster(converted);
            return false;
        }
        // A copy of the description: making a layer marks its description for pyramids.
        auto* image = layer->GetObjectA() ? dynamic_cast<COV_ImageInfo*>(layer->GetObjectA()->GetObjectInfo()) : nullptr;
        Ckor_MainApp* app = temporary.Get()->GetApp();
        if (!image || !app) {
            Ckor_Raster::DeleteRaster(converted);
            return false;
        }
        COV_ImageInfo copy(app);
        copy = *image;
        // AppendEdited deletes a layer that the list refuses, so only the converted raster is left
        // to release when the index is negative.
        const int index = AppendEdited(temporary, Ckor_Layer::CreateLayer(kor ? kor : app->GetKor(), temporary.Layers(), &copy));
        if (index < 0) {
            Ckor_Raster::DeleteRaster(converted);
            return false;
        }
        // The target is switched only now that the layer is in the list; until then it still
        // describes the user's document.
        target->document = temporary.Get();
        target->temporary = true;
        target->raster = index;
        into = Ckor_Layer::GetRaster(temporary.Layers()->GetLayer(index));
    }
    // As with the copy in ChooseImage, a successful SetRaster takes over the raster and a failed
    // one leaves it to be deleted here.
    if (!into || !into->SetRaster(converted)) {
        Ckor_Raster::DeleteRaster(converted);
        return false;
    }
    return into->GetColorMode() == OV_COLOR_RGB;
}

}  // namespace

// Writes object `item` of the save's description from the layer of that index.
int WriteFileItem(COV_FileInfo* fi, int item, Ckor_Document* doc, int layerIndex, const std::atomic<int>* cancel)
{
    // ErdasSave puts the context on the description for the length of its loop. Without it there
    // is no open file to write to.
    auto* context = static_cast<ERDAS_FILE_CONTEXT*>(fi->context);
    if (!context || !context->object)
        return 0;
    Ckor_Layer* layer = doc && doc->GetLayers() ? doc->GetLayers()->GetLayer(layerIndex) : nullptr;
    // Without a signal the save cannot be cancelled, which is not an error.
    const auto cancelled = [cancel] { return cancel && cancel->load() != 0; };
    if (item == context->rasterItem) {
        Ckor_Raster* raster = Ckor_Layer::GetRaster(layer);
        auto* image = dynamic_cast<COV_ImageInfo*>(fi->GetItem(item));
        if (!raster || !image || image->GetBandCount() < 1)
            return 0;
        // The first band's block size sets the grid for all bands.
        const uint32_t W = image->GetBlockWidth(0);
        const uint32_t H = image->GetBlockHeight(0);
        if (W == 0 || H == 0)
            return 0;
        // Rounding up keeps the partly filled last column and row: a width of 1000 with blocks of
        // 64 gives 15.625, hence 16 columns.
        const auto X = static_cast<int64_t>(std::ceil(static_cast<double>(image->GetWidth(0)) / W));
        const auto Y = static_cast<int64_t>(std::ceil(static_cast<double>(image->GetHeight(0)) / H));
        const int n = image->GetBandCount();
        // One buffer for each band, sized by that band's block and reused for every grid position.
        // `pointers` refers into them, so they must not be resized after this loop.
        std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(n));
        std::vector<void*> pointers(static_cast<size_t>(n));
        std::vector<int32_t> indices(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            buffers[static_cast<size_t>(k)].assign(image->GetBlockInfo(k).blockBytes, 0);
            pointers[static_cast<size_t>(k)] = buffers[static_cast<size_t>(k)].data();
            indices[static_cast<size_t>(k)] = k;
        }
        Ckor_MainApp* app = context->app ? context->app->GetApp() : fi->GetMainApp();
        Ckor_MainFrame* frame = app ? app->GetMainFrame() : nullptr;
        if (frame) {
            const std::string text = std::string(ErdasString(IDS_ERDAS_SAVING_LAYER)) + " " + layer->GetLayerName();
            frame->SetMessageBarText(text.c_str(), 3, 1);
            frame->StartProgress(1);
        }
        // Cancelling stops between blocks and still ends in 1 below; the caller reads the signal
        // itself and so tells a cancelled save from a finished one.
        for (int64_t y = 0; y < Y && !cancelled(); ++y) {
            for (int64_t x = 0; x < X && !cancelled(); ++x) {
                // All bands of one position are read before WriteBlock, which takes them together.
                for (int k = 0; k < n; ++k)
                    raster->ReadBlockGrad(static_cast<uint32_t>(k), 0, x, y, pointers[static_cast<size_t>(k)]);
                context->object->WriteBlock(x, y, n, indices.data(), pointers.data());
                if (frame)
                    frame->CheckCanceledSignal();
            }
            // The steps add up to 100: with 16 rows each one adds 6.25. Y is at least 1 inside the
            // loop, so the division is defined.
            if (frame)
                frame->IncreaseProgress(100.0 / static_cast<double>(Y));
        }
        // Reached after cancelling too, so that StartProgress is always paired with its end.
        if (frame) {
            frame->SetMessageBarText("", 3, 1);
            frame->EndProgress(1);
        }
        return 1;
    }
    // The context holds -1 here when there are no points to write, which matches no item.
    if (item == context->gcpItem) {
        Ckor_GCP* points = GcpOf(layer);
        if (!points || !context->object->MainFile())
            return 0;
        return context->object->MainFile()->SetGCPPoints(points);
    }
    // Items that are neither the raster nor the points count as done, so the caller can run over
    // the whole description.
    return 1;
}

namespace {

int ErdasSave(CKOR* kor, COV_FileInfo* fi, Ckor_Document* doc, const char* path)
{
    if (fi->GetSize() == 0 || !doc || !doc->GetLayers()) {
        fi->error = OV_FILE_ERROR_DATA;
        return 0;
    }
    Ckor_MainApp* app = kor && kor->GetApp() ? kor->GetApp() : fi->GetMainApp();
    ov::SaveTemporaryDocument temporary(app ? app : doc->GetApp());
    ErdasTarget target;
    bool noDocument = false;
    if (!ChooseImage(kor, doc, temporary, &target, &noDocument)) {
        if (noDocument)
            fi->error = OV_FILE_ERROR_DATA;
        return 0;
    }
    if (!ConvertToRgb(kor, temporary, &target)) {
        fi->error = OV_FILE_ERROR_DATA;
        return 0;
    }

    // Describes the document that is really written. Its items and that document's layers are
    // addressed by the same index, both in the checks below and in the write loop.
    COV_FileInfo written(app ? app : fi->GetMainApp());
    if (target.temporary) {
        temporary.Layers()->SetLayersFileInfo(&written);
    } else {
        written = *fi;
        // The copied pointer belongs to the caller's description; this one gets its own context
        // before writing.
        written.context = nullptr;
    }
    const int r = target.raster;
    // A raster index of -1 ends here, before the target file is created.
    if (r < 0 || r >= written.GetSize() || !IsObjectOfClass(written.GetItem(r), "RASTER"))
        return 0;
    auto* image = dynamic_cast<COV_ImageInfo*>(written.GetItem(r));
    if (!image || image->GetBandCount() < 1)
        return 0;

    const uint64_t threshold = kSaveSpillThreshold;
    const std::string second = fi->GetPath().empty() ? std::string(path) : fi->GetPath();
    auto eimg = std::make_unique<CEimg>(threshold);
    if (!eimg->Create(path, second)) {
        fi->error = OV_FILE_ERROR_CREATE;
        return 0;
    }
    CHFAFile& main = *eimg->MainFile();

    int g = target.document->GetLayers()->GetLayerActive("GCP");
    auto* gcpInfo = g >= 0 && g < written.GetSize() ? dynamic_cast<COV_GCPInfo*>(written.GetItem(g)) : nullptr;
    if (gcpInfo && gcpInfo->GetPointsCount() > 0) {
        const auto n = static_cast<uint32_t>(gcpInfo->GetPointsCount());
        CHFAFile::CGCPTable& t = main.gcpTable;
        // The row counts, types and widths are set before AllocData, which is given no sizes of
        // its own. The coordinates themselves arrive later, through SetGCPPoints in WriteFileItem.
        t.rowCount = n;
        t.names.rowCount = n;
        t.names.dataType = 3;
        t.names.maxNumChars = 256;
        t.x.rowCount = t.y.rowCount = n;
        t.x.dataType = t.y.dataType = 1;
        t.x.maxNumChars = t.y.maxNumChars = 0;
        // The colour columns are described but have no rows, so nothing is allocated for them.
        for (CHFAFile::CColumn* c : {&t.red, &t.green, &t.blue}) {
            c->rowCount = 0;
            c->dataType = 1;
            c->maxNumChars = 0;
        }
        t.names.AllocData();
        t.x.AllocData();
        t.y.AllocData();
        // Has to be set before BeginWrite, which lays the file out from what `main` holds.
        main.gcpTablePresent = 1;
    } else {
        // An active point layer without points is treated like none at all.
        g = -1;
    }

    const int begun = eimg->BeginWrite(kor, image);
    // The spill file goes with the ".img" whatever happens now, so that the host removes or
    // renames both.
    if (main.HasSpill())
        fi->GetNames().push_back(erdas::ReplaceExtension(path, "ige"));
    if (begun != 0) {
        // Only -2 is reported as a file that could not be created; every other nonzero result is
        // reported as a full disk.
        fi->error = begun == -2 ? OV_FILE_ERROR_CREATE : OV_FILE_ERROR_DISK_FULL;
        return 0;
    }

    // The context lives on this frame: nothing of the save outlasts the call, exceptions included.
    ERDAS_FILE_CONTEXT context{kor, r, g, 1, eimg.get()};
    written.context = &context;
    // Declared after the context, so it is destroyed before it: the description never holds a
    // pointer to a context that is gone.
    struct ContextRelease {
        COV_FileInfo& file;
        ~ContextRelease() { file.context = nullptr; }
    } release{written};
    std::atomic<int>* cancel = doc->GetCanceledSignal();
    int result = 1;
    for (int i = 0; i < written.GetSize() && cancel->load() == 0; ++i)
        result = WriteFileItem(&written, i, target.document, i, cancel) && result;
    // The pixels are in the file by now. When the target is temporary, `target.document` must not
    // be used after this.
    temporary.Close();

    // The tree is written before the file is closed, so that a failed write is known here.
    const int ended = eimg->EndWrite();
    // `main` refers into the object that the next line destroys, so the error is fetched first.
    const int writeError = main.WriteError();
    eimg.reset();
    if (!ended) {
        fi->error = writeError == ENOSPC || writeError == EDQUOT ? OV_FILE_ERROR_DISK_FULL : OV_FILE_ERROR_WRITE;
        return 0;
    }
    // An item that failed or a cancelled save gives 0 without setting an error here.
    if (!result || cancel->load() != 0)
        return 0;
    // Both values mean success and are judged by the caller's description, not by the temporary
    // one: a lone raster gives 2, a raster with a point layer gives 3.
    return fi->GetSize() == 1 && IsObjectOfClass(fi->GetItem(0), "RASTER") ? 2 : 3;
}

}  // namespace

OV_PLUGIN_EXPORT int OV_Save(CKOR* kor, COV_FileInfo* fi, Ckor_Document* doc, const char* path, int)
{
    if (!fi)
        return 0;
    try {
        return path ? ErdasSave(kor, fi, doc, path) : 0;
    } catch (const std::bad_alloc&) {
        // Lack of memory is the one exception with an error code of its own; any other one returns
        // 0 and leaves the code as it was.
        fi->error = OV_FILE_ERROR_MEMORY;
    } catch (...) {
    }
    return 0;
}
