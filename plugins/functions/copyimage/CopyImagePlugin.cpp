// px_copyimage: CopyRASTER (the selected area of the active raster layer into a new document,
// a new layer or in place of the layer), "CopyRASTER com" (the same into a free-standing raster
// for the clipboard, with the cut) and ClearRaster (the selected area, or the whole raster,
// filled with the background colour).

#include <QApplication>
#include <QMessageBox>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "CopyImageData.h"
#include "CopyImageStrings.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/History.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/ModuleIdentify.h"
#include "context/View.h"
#include "core/Attributes.h"
#include "core/AttributesCollection.h"
#include "core/RgnD.h"
#include "document/DocumentInfo.h"
#include "document/OrvDoc.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"

namespace copyimage {
namespace {

// Declared ahead of its body because GetCopyOptions uses this function's address as the key of the
// registered record.
bool OnCopyRaster(CKOR* kor, OV_PARAM* param);

// Joins two table texts with a backslash, giving "Изображение\Копирование растра". ReadCopyOptions
// looks up and creates its keys under this path, so changing either text moves the stored options
// to another section.
std::string OptionsSection()
{
    return std::string(CopyImageString(IDS_CI_IMAGE_SECTION)) + "\\" + CopyImageString(IDS_CI_OPTIONS_SECTION);
}

// Prefers the frame held by the context and falls back to the application's. The result is null
// when neither has one, so callers test it before use.
Ckor_MainFrame* FrameOf(CKOR* kor)
{
    if (!kor)
        return nullptr;
    if (Ckor_MainFrame* frame = kor->GetMainFrame())
        return frame;
    return kor->GetApp() ? kor->GetApp()->GetMainFrame() : nullptr;
}

// The options live in the data buffer of the registered CopyRASTER record, which is found by the
// address of its execute function. OnCopyRasterCom also calls this, so both commands read and
// write the same buffer. The result is null when there is no application, function list or frame,
// or when the record is not found.
COPY_RASTER_OPTIONS* GetCopyOptions(CKOR* kor)
{
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    Ckor_fncFunctions* functions = app ? app->GetFncFunctions() : nullptr;
    if (!functions || !FrameOf(kor))
        return nullptr;
    const int index = functions->GetFuncIndex(&OnCopyRaster);
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof(record));
    // The index is tested first, so a failed search is not passed on to GetFunctionInfo.
    if (index < 0 || functions->GetFunctionInfo(index, &record) != 1)
        return nullptr;
    return static_cast<COPY_RASTER_OPTIONS*>(record.dataBuffer);
}

// Brings the options up to date from the attribute tree before each copy. A key that the tree
// lacks takes its initial value and is added to the tree with it, so the next call finds an item
// to read. With no tree at all the three fields become 0, 0 and 1.
void ReadCopyOptions(Ckor_Attributes* attributes, COPY_RASTER_OPTIONS* options)
{
    if (!options)
        return;
    const std::string section = OptionsSection();
    // Ties each option's key text to the field it fills and to the value used when nothing is
    // stored. A further option needs a row here and a text in the string table.
    const struct {
        int key;
        int32_t* field;
        int initial;
    } keys[] = {
        {IDS_CI_PIXEL_INSIDE, &options->pixelInside, 0},
        {IDS_CI_FIXED_SIZE, &options->fixedSize, 0},
        {IDS_CI_SMOOTH_EDGES, &options->smoothEdges, 1},
    };
    for (const auto& k : keys) {
        const char* key = CopyImageString(k.key);
        // FindAttribute is asked first, so Item is called only for a key that is already present.
        Ckor_AttributeValue* item = attributes && attributes->FindAttribute(section.c_str(), key)
            ? attributes->Item(section.c_str(), key)
            : nullptr;
        if (item) {
            *k.field = item->GetBool() ? 1 : 0;
            continue;
        }
        *k.field = k.initial;
        if (attributes)
            if (Ckor_AttributeValue* added = attributes->Add(section.c_str(), key, OV_ATTR_CHECK, 0, 0))
                added->SetBool(k.initial, 0);
    }
}

// 0 new document, 1 new layer, 2 replace the layer, -1 none of the three texts.
int GetCopyDestination(Ckor_Attributes* attributes)
{
    // The section, the key and the three choices are literals here and not in the string table, so
    // they must match the stored attribute texts exactly.
    Ckor_AttributeValue* item = attributes ? attributes->Item("Общие", "Место назначения") : nullptr;
    const char* text = item ? item->GetEnumString(static_cast<uint32_t>(item->GetEnumSel())) : nullptr;
    if (!text)
        return -1;
    // The comparison is byte for byte: a text that differs only in case or by a trailing space
    // falls through to -1.
    const std::string t(text);
    if (t == "Новый документ")
        return 0;
    if (t == "Новый слой")
        return 1;
    if (t == "Замена слоя")
        return 2;
    return -1;
}

void ShowInitError()
{
    // A message box needs a QApplication. Under a plain QCoreApplication, or with no application
    // object, the error passes without a message.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMessageBox::critical(QApplication::activeWindow(), QString(),
                              QString::fromUtf8(CopyImageString(IDS_CI_INIT_ERROR)));
}

// Without a frame the text is dropped. The copy commands pass an empty text when they end, on
// failure as well as on success, so that the progress text does not stay behind.
void SetBar(Ckor_MainFrame* frame, const char* text)
{
    if (frame)
        frame->SetMessageBarText(text, 3, 1);
}

// The source side of a copy: the raster's description, extent and region (the selection's, or
// the whole image). *selected tells whether a selection gave the region.
struct CopySource {
    // The side below keeps what region.GetRgn() returns and is set up from info, so the three
    // members belong together and the object has to outlive the copy that uses its side.
    COV_ImageInfo info;
    COV_RegionCmx region;
    COPY_RASTER_SIDE side{};
    bool selected = false;
    explicit CopySource(Ckor_MainApp* app)
        : info(app)
    {
    }
};

// Fills the source side and lets ComputeCopyExtent work out the destination side. The order
// matters: the description comes first because the whole-image region is built from it, and the
// region comes before the extent because its bounds are the input. The result is false for a layer
// without a raster, an unreadable description, an empty region or an extent that ComputeCopyExtent
// refuses.
bool PrepareSource(CKOR* kor, Ckor_Layer* layer, Ckor_Layer* selectLayer, COPY_RASTER_OPTIONS* options,
                   CopySource* src, COPY_RASTER_SIDE* destination)
{
    Ckor_Raster* raster = Ckor_Layer::GetRaster(layer);
    if (!raster || !raster->GetRasterInfo(&src->info))
        return false;
    // With no selection layer, or when no region can be built from it, the copy covers the whole
    // image, and the callers see selected as false.
    src->selected = selectLayer && BuildSelectionRegion(selectLayer, kor, &src->region);
    if (!src->selected)
        WholeImageRegion(&src->info, &src->region);
    COPY_RASTER_SIDE& s = src->side;
    s.options = options;
    s.context = kor;
    s.mainFrame = FrameOf(kor);
    s.attributes = kor && kor->GetApp() ? kor->GetApp()->GetAttributes() : nullptr;
    s.layer = layer;
    s.selectLayer = selectLayer;
    s.raster = raster;
    InitSourceSide(&s, &src->info);
    s.region = src->region.GetRgn();
    if (!s.region || s.region->GetSize() == 0)
        return false;
    // The edges are put in ascending order because top may be the larger number where the vertical
    // axis points up: top 100 and bottom 20 give y0 = 20 and y1 = 100.
    const COV_RectD bound = s.region->GetBoundRect();
    const double x0 = std::min(bound.left, bound.right), x1 = std::max(bound.left, bound.right);
    const double y0 = std::min(bound.top, bound.bottom), y1 = std::max(bound.top, bound.bottom);
    // These numbers repeat the initial values in ReadCopyOptions and serve when there is no
    // options buffer. A changed default has to be changed in both places.
    const COPY_RASTER_OPTIONS none{0, 0, 1};
    return ComputeCopyExtent(&s, x0, y0, x1, y1, options ? *options : none, destination);
}

// Runs the interactive copy: lock the source, work out the area, choose the destination, make a
// loose layer, fill it, and only then put it into the target document. Until AddLayer or
// ReplaceLayer takes the layer it belongs to this function, and the failure paths must delete it
// and give back the locks held at that point.
bool OnCopyRaster(CKOR* kor, OV_PARAM* param)
{
    ov::ResourceModuleScope scope(&CopyImageStrings());
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    Ckor_MainFrame* frame = FrameOf(kor);
    if (!app || !frame)
        return false;
    COPY_RASTER_OPTIONS* options = GetCopyOptions(kor);
    // The options are read before the message is tested, so a call with another message still
    // refreshes them and creates missing keys. A null param counts as a request to execute.
    ReadCopyOptions(app->GetAttributes(), options);
    if (param && param->message != FNMSG_EXECUTE)
        return false;
    Ckor_Document* source = frame->GetActiveDocument();
    // Each UnlockDocument has to pass the same first number as the lock it ends: 2 while the
    // source is only read, 4 for the document that receives the copy.
    if (!source || !source->LockDocument(2, nullptr, -1, 0))
        return false;
    Ckor_Layers* layers = source->GetLayers();
    const int index = layers ? layers->GetLayerActive("RASTER") : -1;
    Ckor_Layer* layer = index >= 0 ? layers->GetLayer(index) : nullptr;
    if (!layer) {
        source->UnlockDocument(2, nullptr, -1);
        return false;
    }
    const int selectIndex = layers->GetLayerActive("SELECT");
    // A hidden selection layer is ignored, and the whole image is then copied.
    Ckor_Layer* selectLayer = selectIndex >= 0 && layers->IsLayerVisible(selectIndex) ? layers->GetLayer(selectIndex) : nullptr;
    CopySource src(app);
    COPY_RASTER_SIDE dst{};
    // Nothing of the image under the selection: nothing is made.
    if (!PrepareSource(kor, layer, selectLayer, options, &src, &dst)) {
        source->UnlockDocument(2, nullptr, -1);
        return false;
    }
    const int d = GetCopyDestination(app->GetAttributes());
    std::string name = layer->GetLayerName();
    // A replacement keeps the layer's name. Otherwise IncrementString derives a new one from the
    // name and the suffix "копия".
    if (d != 2)
        name = Ckor_MainApp::IncrementString(name, CopyImageString(IDS_CI_COPY_SUFFIX));

    Ckor_Document* target = nullptr;
    // For a new document two locks are held from here on, 2 on the source and 4 on the target. If
    // the second cannot be had, the document just made is closed again and the source released.
    if (d == 0) {
        target = app->CreateNewDocument(0, 0);
        if (!target || !target->LockDocument(4, nullptr, -1, 0)) {
            ShowInitError();
            if (auto* orv = dynamic_cast<COrvDoc*>(target))
                orv->CloseDocument();
            source->UnlockDocument(2, nullptr, -1);
            return false;
        }
    } else {
        // Source and target are the same document here, so lock 2 is given up and lock 4 taken in
        // its place. After that only the target's lock remains to be released, which is why the
        // later code unlocks the source only when d is 0.
        target = source;
        source->UnlockDocument(2, nullptr, -1);
        if (!source->LockDocument(4, nullptr, -1, 0)) {
            ShowInitError();
            return false;
        }
    }
    // Gives back the locks for the failure paths after this point. closeNew matters only when d is
    // 0, since otherwise the target is the user's own open document and must stay open. The target
    // is unlocked before it is closed.
    auto release = [&](bool closeNew) {
        target->UnlockDocument(4, nullptr, -1);
        if (d == 0) {
            source->UnlockDocument(2, nullptr, -1);
            if (closeNew)
                if (auto* orv = dynamic_cast<COrvDoc*>(target))
                    orv->CloseDocument();
        }
    };
    const size_t rectangles = src.side.region ? src.side.region->GetSize() : 0;
    // A selection asks for an alpha channel except when a single rectangle goes into a new
    // document. One rectangle gives 0 for a new document but 1 for a new layer, two rectangles
    // give 1 in either case, and a copy without a selection gives 0.
    const int alpha = src.selected && !(d == 0 && rectangles == 1) ? 1 : 0;
    Ckor_Layer* newLayer = CreateCopyLayer(target->GetLayers(), &src.side, &dst, alpha);
    if (!newLayer) {
        ShowInitError();
        release(true);
        return false;
    }
    // The copy takes over the source layer's attributes first and gets its own name afterwards.
    if (Ckor_Attributes* attributes = newLayer->GetAttributes()) {
        attributes->CopyFrom(layer->GetAttributes(), 0, 0);
    }
    newLayer->SetName(name, 0);
    dst.document = target;
    dst.mainFrame = frame;
    src.side.document = source;
    SetBar(frame, CopyImageString(IDS_CI_COPYING));
    // The last argument is 0 because this command leaves the source pixels in place.
    // OnCopyRasterCom passes 1 for the cut.
    if (!CopySelectedArea(&src.side, &dst, 0)) {
        // The layer is not yet in the target's list, so it has to be deleted here. release then
        // closes the new document, if one was made.
        Ckor_Layers::DeleteLayer(newLayer);
        SetBar(frame, "");
        release(true);
        return false;
    }
    source->RedrawViews(1, -1);
    if (auto* orv = dynamic_cast<COrvDoc*>(target))
        orv->SetModified(1);
    else
        target->SetModifiedFlag(1);
    source->UpdateDocSize(0, 0);
    target->UpdateDocSize(0, 0);
    SetBar(frame, "");
    Ckor_Layers* targetLayers = target->GetLayers();
    if (d == 0) {
        auto* orv = dynamic_cast<COrvDoc*>(target);
        // The print resolution follows the pixel size only for a length unit; otherwise the
        // document takes the source raster's own. The unit is the source's: a raster layer
        // made from a description without a unit is given centimetres of the same number.
        CGeoInfo* geo = src.info.GetGeoInfoA();
        const int unit = geo && geo->GetGeoProjection() ? geo->GetGeoProjection()->GetUnit() : 10000;
        // Without geographic information both sizes are 0.0, which fails the tests below and leads
        // to the raster's own resolution.
        const double pwm = geo ? CGeoInfo::UnitToMeter(unit, geo->pixelWidth) : 0.0;
        const double phm = geo ? CGeoInfo::UnitToMeter(unit, geo->pixelHeight) : 0.0;
        // The tests also guard the divisions: a zero, negative, infinite or undefined pixel size
        // never reaches them.
        if (CGeoInfo::IsLinearUnit(unit) && std::isfinite(pwm) && pwm > 0.0 && std::isfinite(phm) && phm > 0.0) {
            // The size in metres times 100 is in centimetres, so the reciprocal is pixels per
            // centimetre: a pixel of 0.0001 m is 0.01 cm and gives 100.
            target->SetPrintResolution(1.0 / (pwm * 100.0), 1.0 / (phm * 100.0), 1);
        } else {
            const CPare resolution = src.info.GetPrintResolution(1);
            target->SetPrintResolution(resolution.x, resolution.y, 1);
        }
        if (orv)
            orv->SetTitle(name, 1);
        const int i = targetLayers->AddLayer(newLayer, 1);
        targetLayers->SetLayerEdit(i, 1, 1);
        if (orv && orv->GetInfo())
            orv->GetInfo()->ResetPixelSize(1, targetLayers);
        targetLayers->SetLayerEdit(i, 1, 1);
        if (Ckor_View* view = target->GetView(4, 0))
            view->FitZoom(1, 1, 0);
    } else if (d == 1) {
        Ckor_History* history = target->GetHistory();
        auto* attributes = static_cast<CAttributesCollection*>(layer->GetAttributes());
        // The undo item is made before the layer is added and refers to the source layer's index.
        // It stays -1 when there is no history or there are no attributes, and the added layer is
        // then not recorded either.
        const int item = history && attributes
            ? history->AddItem(CopyImageString(IDS_CI_COPYING), 1, index, static_cast<COV_Object*>(attributes), 1, nullptr,
                               &CopyImageStrings(), IDB_CI_COPY)
            : -1;
        const int i = targetLayers->AddLayer(newLayer, 1);
        // The added layer's snapshot is the copy's, so that a redo brings the copy back (the
        // source layer's snapshot would bring back a second source layer).
        if (item >= 0)
            if (Ckor_HistoryItem* h = history->GetItem(item))
                h->AddAction(0, i, static_cast<COV_Object*>(targetLayers->GetLayer(i)), nullptr);
        targetLayers->SetLayerEdit(i, 1, 1);
    } else if (d == 2) {
        // The undo item must be taken while the old layer still holds this index, because
        // ReplaceLayer puts the copy in its place.
        if (Ckor_History* history = target->GetHistory())
            history->AddItem(CopyImageString(IDS_CI_COPYING), 1, index, static_cast<COV_Object*>(layer), 1, nullptr,
                             &CopyImageStrings(), IDB_CI_COPY);
        // An exception is stopped here so that control still reaches the unlock at the end. The
        // copy that was not taken in is deleted.
        try {
            targetLayers->ReplaceLayer(index, newLayer, 1);
        } catch (const std::exception&) {
            Ckor_Layers::DeleteLayer(newLayer);
        }
        targetLayers->SetLayerEdit(index, 1, 1);
    } else {
        Ckor_Layers::DeleteLayer(newLayer);
    }
    target->UnlockDocument(4, nullptr, -1);
    target->RedrawViews(1, -1);
    // Only a new document leaves the source with a lock of its own. In the other cases source and
    // target are one document, already unlocked above.
    if (d == 0) {
        source->UnlockDocument(2, nullptr, -1);
        source->RedrawViews(1, -1);
    }
    return true;
}

// Works on the layer the caller passes in param->object, with no document, lock or history. The
// same field carries the result back: a Ckor_Layer goes in and a new Ckor_Raster comes out, which
// the caller then has to dispose of. After a failed copy the field is null.
bool OnCopyRasterCom(CKOR* kor, OV_PARAM* param)
{
    ov::ResourceModuleScope scope(&CopyImageStrings());
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    Ckor_MainFrame* frame = FrameOf(kor);
    if (!param || param->message != FNMSG_EXECUTE)
        return false;
    // The caller's layer is never handed back as if it were a copy.
    auto* layer = static_cast<Ckor_Layer*>(param->object);
    // Cleared before the remaining tests, so each later failure leaves null behind. Only the
    // message test above returns with the field untouched.
    param->object = nullptr;
    if (!app || !frame || !layer)
        return false;
    COPY_RASTER_OPTIONS* options = GetCopyOptions(kor);
    ReadCopyOptions(app->GetAttributes(), options);
    // Arguments that are null or of another type give no selection layer, and the whole image is
    // copied.
    auto* arguments = dynamic_cast<ICarg_CopyRaster*>(param->arguments);
    Ckor_Layer* selectLayer = arguments ? arguments->GetSelectionLayer() : nullptr;
    CopySource src(app);
    COPY_RASTER_SIDE dst{};
    if (!PrepareSource(kor, layer, selectLayer, options, &src, &dst))
        return false;
    // Alpha follows the selection alone here. The exception that OnCopyRaster makes for a single
    // rectangle does not apply.
    Ckor_Raster* made = CreateCopyRaster(&src.side, &dst, src.selected ? 1 : 0);
    if (!made)
        return false;
    dst.mainFrame = frame;
    SetBar(frame, CopyImageString(IDS_CI_COPYING));
    bool ok;
    Ckor_Raster* raster = src.side.raster;
    // The cut needs both a non-zero lParam and a raster already in edit mode. If either is
    // missing, the area is copied and the source stays as it is.
    if (param->lParam != 0 && raster->IsModeEdit()) {
        ok = CopySelectedArea(&src.side, &dst, 1);
        layer->SetModified(1);
    } else {
        ok = CopySelectedArea(&src.side, &dst, 0);
    }
    if (!ok) {
        // A partly filled raster is not handed out: it is deleted, and the caller gets null
        // together with false.
        Ckor_Raster::DeleteRaster(made);
        made = nullptr;
    }
    SetBar(frame, "");
    param->object = made;
    return ok;
}

// Serves two kinds of call. For a user's call the raster and selection come from the active
// document, which is locked and given an undo item. For a program's call they are taken as they
// stand in the arguments, and locking and undo are left to the caller.
bool OnClearRaster(CKOR* kor, OV_PARAM* param)
{
    ov::ResourceModuleScope scope(&CopyImageStrings());
    if (!param || param->message != FNMSG_EXECUTE)
        return false;
    auto* arguments = dynamic_cast<Carg_ClearRaster*>(param->arguments);
    if (!arguments)
        return false;
    const bool user = (param->callMode & OV_CALL_PROGRAM) == 0;
    Ckor_Document* document = nullptr;
    Ckor_Layers* layers = nullptr;
    Ckor_History* history = nullptr;
    int index = -1;
    int undoItem = -1;
    if (user) {
        Ckor_MainFrame* frame = FrameOf(kor);
        document = frame ? frame->GetActiveDocument() : nullptr;
        arguments->document = document;
        if (!document || !document->LockDocument(4, nullptr, -1, 1))
            return false;
        layers = document->GetLayers();
        index = layers ? layers->GetLayerActive("RASTER") : -1;
        Ckor_Layer* layer = index >= 0 ? layers->GetLayer(index) : nullptr;
        arguments->raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
        // The fail helper does not exist yet and there is no undo item, so only the lock has to be
        // given back.
        if (!arguments->raster) {
            document->UnlockDocument(4, nullptr, -1);
            return false;
        }
        // The undo item is made before any pixel changes, so that it refers to the layer as it was
        // before the clear.
        history = document->GetHistory();
        if (history)
            undoItem = history->AddItem(CopyImageString(IDS_CI_CLEAR), 1, index, static_cast<COV_Object*>(layer), 1, nullptr,
                                        &CopyImageStrings(), 0);
    }
    Ckor_Raster* raster = arguments->raster;
    // Withdraws the undo item and the lock of a user's call when the clear cannot start, so that
    // no undo step remains for a change that never happened. It is used only before the first band
    // is cleared.
    auto fail = [&] {
        if (user) {
            if (history && undoItem >= 0)
                history->RemoveItem(undoItem, 1, 1);
            document->UnlockDocument(4, nullptr, -1);
        }
        return false;
    };
    if (!raster)
        return fail();
    // Without an edit copy the clear would write into the read source's shared blocks.
    if (!raster->IsModeEdit() && !raster->RasterToEditMode(false, false))
        return fail();
    COV_ImageInfo* info = raster->GetImageInfo();
    // One number for each pixel of a block: blocks of 256 by 256 need 65536 doubles, or 512 KB.
    // The cast makes the product a size_t and keeps it from overflowing int. The job holds a bare
    // pointer into this vector, which therefore must not be resized or destroyed while bands are
    // being cleared.
    std::vector<double> coverage(static_cast<size_t>(raster->GetBlockWidth()) * raster->GetBlockHeight());
    CLEAR_BAND_JOB job;
    job.band = 0;
    job.coverage = coverage.data();
    if (user) {
        const int s = layers->GetLayerActive("SELECT");
        Ckor_Layer* selectLayer = s >= 0 ? layers->GetLayer(s) : nullptr;
        arguments->selection = dynamic_cast<Ckor_Selection*>(Ckor_Layer::GetSelection(selectLayer));
    }
    // The region is built once and used for each band. Without a selection it stays as the job was
    // constructed.
    if (arguments->selection)
        arguments->selection->BuildSurfaceRegion(&job.region);
    // The walk ends at the first negative band number. Bands that are not open for editing are
    // skipped.
    for (int b = info->GetFirstBand(-1); b >= 0; b = info->GetNextBand(-1, b))
        if (raster->IsEditBand(b)) {
            job.band = b;
            ClearBand(kor, arguments, &job);
        }
    // Called once, after the last band has been written.
    raster->UpdateImage(-1, true);
    if (user) {
        document->UnlockDocument(4, nullptr, -1);
        document->RedrawViews(1, index);
    }
    return true;
}

// The enable rule of both menu commands. It takes lock 2 just long enough to look for an active
// raster layer, and a document that cannot be locked at that moment leaves the command disabled.
bool IsRasterLayerActive(CKOR* kor, CCmdUI*)
{
    Ckor_MainFrame* frame = FrameOf(kor);
    Ckor_Document* document = frame ? frame->GetActiveDocument() : nullptr;
    if (!document || !document->LockDocument(2, nullptr, -1, 0))
        return false;
    Ckor_Layers* layers = document->GetLayers();
    const bool active = layers && layers->GetLayerActive("RASTER") >= 0;
    document->UnlockDocument(2, nullptr, -1);
    return active;
}

void OnClearRasterMessage(CKOR*, OV_PARAM*) {}

// Each call makes a new object and keeps no pointer to it, so it belongs to the caller. Both copy
// records use this.
Ckor_Arguments* CreateCopyRasterArgs(CKOR*, int)
{
    return new Carg_CopyRaster;
}

// OnClearRaster accepts no other argument type: its dynamic_cast fails and the call returns false.
Ckor_Arguments* CreateClearRasterArgs(CKOR*, int)
{
    return new Carg_ClearRaster;
}

// Builds the parts that the three records share. A caption, menu or group id refers to the string
// table, and 0 for menu or group leaves that text empty. The caller sets the function pointers,
// flags and buffer size afterwards.
OV_FUNCTION_IDENTIFY Record(const char* key, int caption, int menu, int group)
{
    OV_FUNCTION_IDENTIFY r;
    // Zeroing leaves null in each pointer that the caller does not set, and provides the final
    // zero that strncpy omits when a name fills its field.
    std::memset(&r, 0, sizeof(r));
    std::strncpy(r.name, key, sizeof(r.name) - 1);
    // The record's texts are Windows-1251; the string table's are UTF-8.
    ov::Utf8ToCp1251Field(CopyImageString(caption), r.caption, sizeof(r.caption));
    if (menu)
        ov::Utf8ToCp1251Field(CopyImageString(menu), r.menuPath, sizeof(r.menuPath));
    if (group)
        ov::Utf8ToCp1251Field(CopyImageString(group), r.group, sizeof(r.group));
    r.state = OV_STATE_REST;
    return r;
}

}  // namespace
}  // namespace copyimage

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    std::memset(answer, 0, sizeof(*answer));
    answer->code = OV_IDENTIFY_CODE;
    answer->version = OV_PLUGIN_VERSION;
    answer->kind = OV_PLUGIN_KIND_FUNCTION;
    std::strncpy(answer->name, "Editions image functions", sizeof(answer->name) - 1);
    return 1;
}

// Writes an int32 count followed at once by the records, so the buffer needs at least 4 + 3 *
// sizeof(OV_FUNCTION_IDENTIFY) bytes.
OV_PLUGIN_EXPORT int OV_IdentifyFunction(CKOR*, void* buffer)
{
    using namespace copyimage;
    OV_FUNCTION_IDENTIFY records[3];
    records[0] = Record("CopyRASTER", IDS_CI_COPY, IDS_CI_COPY_MENU, IDS_CI_GROUP);
    records[0].bitmapId = IDB_CI_COPY;
    records[0].flags = 5;
    // GetCopyOptions finds the shared options through this very address, so the two must change
    // together.
    records[0].execute = &OnCopyRaster;
    records[0].enable = &IsRasterLayerActive;
    records[0].createArguments = &CreateCopyRasterArgs;
    // GetCopyOptions casts the record's buffer to COPY_RASTER_OPTIONS, so the size asked for has
    // to be that of this type.
    records[0].dataBufferSize = sizeof(COPY_RASTER_OPTIONS);
    // No menu, group or enable rule is given, so this entry is reached by its name and not through
    // a menu path.
    records[1] = Record("CopyRASTER com", IDS_CI_COPY, 0, 0);
    records[1].flags = 2;
    records[1].execute = &OnCopyRasterCom;
    records[1].createArguments = &CreateCopyRasterArgs;
    records[1].dataBufferSize = sizeof(COPY_RASTER_OPTIONS);
    records[2] = Record("ClearRaster", IDS_CI_CLEAR, IDS_CI_CLEAR_MENU, IDS_CI_GROUP);
    records[2].flags = 7;
    records[2].execute = &OnClearRaster;
    records[2].enable = &IsRasterLayerActive;
    records[2].onMessage = &OnClearRasterMessage;
    records[2].createArguments = &CreateClearRasterArgs;
    // Must equal the length of the records array, because a reader knows only this number.
    const int32_t count = 3;
    auto* out = static_cast<char*>(buffer);
    std::memcpy(out, &count, 4);
    // The records start 4 bytes into the buffer, where they may not be aligned, so they are copied
    // as bytes and not assigned.
    std::memcpy(out + 4, records, sizeof(records));
    return 1;
}
