// Splitting bands of the band list's raster layer into new documents: one band each, copied
// block by block, or the real and imaginary parts of a complex band as real-valued layers. A
// new document is kept only when it is complete; on any failure or cancel it is closed again.

#include <cstring>
#include <functional>

#include "BandsPanel.h"
#include "LayersCommon.h"
#include "LayersStrings.h"
#include "context/CmdUI.h"
#include "context/Document.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/View.h"
#include "document/OrvDoc.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/RasterStream.h"
#include "raster/ViewBand.h"

using namespace layersfx;

namespace {

// Holds the source's use lock for a worker's whole run.
class UseLock {
public:
    // A null document or a refused lock leaves m_held false without any error, so a user of this
    // class has to ask Held() before it touches the raster.
    explicit UseLock(Ckor_Document* document)
        : m_document(document)
        , m_held(document && document->LockDocument(2, nullptr, -1, 0))
    {
    }
    ~UseLock()
    {
        // A lock that was refused must not be released, hence the test; the mode and layer
        // arguments repeat those given to LockDocument.
        if (m_held)
            m_document->UnlockDocument(2, nullptr, -1);
    }
    // Two copies would both release the one lock, so copying is ruled out.
    UseLock(const UseLock&) = delete;
    UseLock& operator=(const UseLock&) = delete;
    bool Held() const { return m_held; }

private:
    Ckor_Document* m_document;
    bool m_held;
};

// The new document of a split: created, exclusively locked while it fills, closed unless kept.
class NewDocument {
public:
    // Creation happens right here. A null application or a failed creation leaves a null pointer,
    // which the workers find through Get() and answer with 0.
    explicit NewDocument(Ckor_MainApp* app)
        : m_document(app ? app->CreateNewDocument(0, 0) : nullptr)
    {
    }
    // Runs on each early return and on an exception in the workers, which is why they hold no
    // clean-up code. The lock is dropped first, then the document is closed unless Keep() was
    // reached.
    ~NewDocument()
    {
        if (!m_document)
            return;
        // Keep() has already unlocked and cleared m_locked, so a kept document is not unlocked a
        // second time.
        if (m_locked)
            m_document->UnlockDocument(4, nullptr, -1);
        if (!m_kept)
            if (auto* orv = dynamic_cast<COrvDoc*>(m_document))
                orv->CloseDocument();
    }
    NewDocument(const NewDocument&) = delete;
    NewDocument& operator=(const NewDocument&) = delete;

    Ckor_Document* Get() const { return m_document; }
    bool Lock()
    {
        // The layers are tested before the lock is taken. A caller that gets true may therefore
        // use GetLayers() without testing it again, as both workers do.
        m_locked = m_document && m_document->GetLayers() && m_document->LockDocument(4, nullptr, -1, 0);
        return m_locked;
    }
    // Unlocks, fits the document into its view and keeps it.
    void Keep()
    {
        // To be called only after Lock() returned true: the pointer is used untested and the lock
        // is given back unconditionally.
        m_document->UnlockDocument(4, nullptr, -1);
        m_locked = false;
        // Set before the view is touched, so that an exception out of FitZoom no longer makes the
        // destructor close a finished document.
        m_kept = true;
        if (Ckor_View* view = m_document->GetView(4, 0))
            view->FitZoom(0, 1, 1);
    }
    void SetTitle(const std::string& title)
    {
        if (auto* orv = dynamic_cast<COrvDoc*>(m_document))
            orv->SetTitle(title, 0);
    }

private:
    Ckor_Document* m_document;
    bool m_locked = false;
    bool m_kept = false;
};

// Joins the band's own name and the name its channel has in the colour mode: a band called "B4"
// with the associated name "X" becomes "B4 (X)". The band index must be valid, since GetBand() is
// used untested.
std::string DocumentName(CKOR* context, COV_ImageInfo* info, int band)
{
    const std::string name = ov::Cp1251FieldToUtf8(info->GetBand(band)->name, sizeof info->GetBand(band)->name);
    return name + " (" + Ckor_RasterViewBand::GetAssociatedName(context, info->GetColorMode(), band) + ")";
}

// A grey one-band description of the source band, with the source raster's own block size so
// that the new raster's blocks are the source's.
void ReduceToBand(COV_ImageInfo& target, Ckor_Raster* raster, int band, uint32_t pixelType)
{
    COV_ImageInfo* info = raster->GetImageInfo();
    // Takes over everything the source description holds; the band array, the band count and the
    // colour mode are then replaced below.
    target = *info;
    // Copied by value from the source's description and not from target, so the record outlives
    // the deletion of target's array.
    RE_BAND_IMAGE_INFO record = *info->GetBand(band);
    record.blockWidth = raster->GetBlockWidth();
    record.blockHeight = raster->GetBlockHeight();
    record.position = 0;
    // Zero keeps the source's type, as the plain copy needs; the complex split passes the matching
    // real type instead.
    if (pixelType)
        record.pixelType = pixelType;
    // This needs target to have a band array of its own after the assignment: deleting one shared
    // with the source would ruin the source raster's description.
    delete[] target.bands;
    // The array and bandCount have to change together; a count left at the old value would reach
    // past this single record.
    target.bands = new RE_BAND_IMAGE_INFO[1]{record};
    target.bandCount = 1;
    target.SetColorMode(OV_COLOR_GRAY);
}

// Hands the main frame back through frame. Without one it stays null, and the workers go on
// without progress display; EndStatus accepts that null too.
void StartStatus(CKOR* context, const std::string& bandName, Ckor_MainFrame** frame)
{
    *frame = FrameOf(context);
    if (!*frame)
        return;
    ov::ResourceModuleScope own(&Strings());
    std::string text = Text(IDS_BAND_SPLITTING);
    // The name is put in by hand and not through a format call, so percent signs in a band name do
    // no harm. In a text such as "Splitting %s" the mark is found at position 10 and its two
    // characters are replaced; a text without it is shown unchanged.
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, bandName);
    (*frame)->SetMessageBarText(text.c_str(), 3, 1);
    (*frame)->StartProgress(1);
}

// The counterpart of StartStatus, called with the frame that one returned. The workers call it
// after their loops, before they look at the cancel state, so a cancelled run clears the message
// bar as well.
void EndStatus(Ckor_MainFrame* frame)
{
    if (!frame)
        return;
    frame->EndProgress(1);
    frame->SetMessageBarText("", 3, 1);
}

// Adds one raster layer with the given description, names it and returns its raster, or null when
// the layer could not be added. The layer's number comes back through index, as the callers need
// it for SetLayerEdit.
Ckor_Raster* AddBandLayer(Ckor_Layers* layers, COV_ImageInfo& description, const std::string& name, int* index)
{
    *index = layers->AddLayer(&description, 1);
    Ckor_Layer* layer = *index >= 0 ? layers->GetLayer(*index) : nullptr;
    if (!layer)
        return nullptr;
    layer->SetName(name, 0);
    return Ckor_Layer::GetRaster(layer);
}

// The copying loops rest on this: one block coordinate has to mean the same pixels in both
// rasters, and one pixel count has to fit both buffers. A null raster counts as different.
bool SameBlocks(Ckor_Raster* a, Ckor_Raster* b)
{
    return a && b && a->GetBlockWidth() == b->GetBlockWidth() && a->GetBlockHeight() == b->GetBlockHeight();
}

// What both workers check first: the source's use lock, the raster and the band; a negative
// band runs the worker over every edit band (1 when each run succeeds, also for none). -1 to go
// on with the band, else the worker's result.
int SplitStart(const UseLock& lock, Ckor_Raster* raster, int band, const std::function<int(int)>& split)
{
    // The lock is asked first, since the raster may only be read while the source is in use.
    if (!lock.Held() || !raster || !raster->GetImageInfo())
        return 0;
    const int count = raster->GetImageInfo()->GetBandCount();
    if (band >= count)
        return 0;
    if (band >= 0)
        return -1;
    // A failed band does not end the loop. With bands 0 and 2 in edit mode and band 0 failing,
    // band 2 is still split and the result is 0. The worker is called again with a band of zero or
    // more, so the recursion goes one level deep.
    int result = 1;
    for (int b = 0; b < count; ++b)
        if (raster->IsEditBand(b) && split(b) != 1)
            result = 0;
    return result;
}

// The progress step of one block of the grid.
double BlockStep(const COV_Point64& grid)
{
    // A grid of 4 by 5 blocks gives 100 / 20 = 5 per block. An empty grid would divide by zero and
    // gets 100 instead; the product is formed in double so that a huge grid cannot overflow it.
    return grid.x > 0 && grid.y > 0 ? 100.0 / (static_cast<double>(grid.x) * static_cast<double>(grid.y)) : 100.0;
}

// Leads a command to its worker. parts 0 copies the band as it is; otherwise bit 1 asks for the
// real and bit 2 for the imaginary part. The result is -1 when nothing was started, else the
// worker's 0 or 1; the commands take only 1 as success.
int RunSplit(CKOR* context, OV_PARAM* param, int band, int parts)
{
    if (!IsRun(param))
        return -1;
    ov::ResourceModuleScope own(&Strings());
    CBandsListBox* list = BandListOf(context);
    if (!list)
        return -1;
    // Held around the worker, which takes a use lock of its own as well; a list without a document
    // ends here because the lock is then not held.
    UseLock lock(list->document);
    if (!lock.Held())
        return -1;
    return parts == 0 ? SplitBandToDocument(context, list->document, list->layer, band)
                      : SplitComplexBandToDocument(context, list->document, list->layer, band, parts);
}

}  // namespace

namespace layersfx {

// Copies one band into a new document, or each edit band into its own when band is negative. It
// returns 1 when the work is complete and 0 on failure or cancel; target's destructor then removes
// whatever had been built.
int SplitBandToDocument(CKOR* context, Ckor_Document* source, Ckor_Layer* layer, int band)
{
    try {
        // Declared before target and so destroyed after it: the new document is unlocked or closed
        // while the source is still held.
        UseLock lock(source);
        Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
        // Any result from 0 up is final; only -1 means that raster and band have been checked and
        // may be used below without further tests.
        if (const int early = SplitStart(lock, raster, band, [&](int b) { return SplitBandToDocument(context, source, layer, b); });
            early >= 0)
            return early;
        COV_ImageInfo* info = raster->GetImageInfo();
        const std::string name = DocumentName(context, info, band);
        Ckor_MainApp* app = AppOf(context);
        COV_ImageInfo description(app);
        NewDocument target(app);
        if (!target.Get())
            return 0;
        // The description has to be finished before the layer is added, since AddBandLayer creates
        // the raster from it.
        ReduceToBand(description, raster, band, 0);
        if (!target.Lock())
            return 0;
        int index = -1;
        Ckor_Raster* copy = AddBandLayer(target.Get()->GetLayers(), description, name, &index);
        if (!copy)
            return 0;
        target.Get()->GetLayers()->SetLayerEdit(index, 1, 1);
        target.SetTitle(name);
        // The copy reads the source's blocks straight into its own: they must be the same size.
        if (!SameBlocks(raster, copy))
            return 0;
        Ckor_MainFrame* frame = nullptr;
        StartStatus(context, ov::Cp1251FieldToUtf8(info->GetBand(band)->name, 128), &frame);
        // Counts the blocks at level 0, the full resolution; the new raster is filled at that
        // level alone and UpdateImage follows once all blocks are in.
        const COV_Point64 grid = raster->GetNumberBlocks(static_cast<uint32_t>(band), 0);
        const double step = BlockStep(grid);
        std::atomic<int>* cancel = source->GetCanceledSignal();
        bool cancelled = false;
        // The break below leaves only the inner loop, so the outer one tests cancelled as well.
        for (int64_t row = 0; row < grid.y && !cancelled; ++row)
            for (int64_t column = 0; column < grid.x; ++column) {
                if (cancel->load() != 0) {
                    cancelled = true;
                    break;
                }
                // The source block is read straight into the new raster's own buffer, with no copy
                // in between; that is why the block sizes were compared above. A null buffer skips
                // the read.
                if (char* block = copy->Get_lpBlock(0, 0, column, row))
                    raster->ReadBlock(static_cast<uint32_t>(band), 0, column, row, block);
                copy->ReleaseLPBlock(0, 0, column, row);
                if (frame)
                    frame->IncreaseProgress(step);
            }
        EndStatus(frame);
        // Returning without Keep() is what discards the half-filled document.
        if (cancelled)
            return 0;
        // Done while the new document is still exclusively locked; Keep() gives that lock up and
        // has to come last.
        copy->UpdateImage(-1, true);
        target.Keep();
        return 1;
    } catch (...) {
        // By now unwinding has already run the destructors: the new document is closed and the
        // locks are released.
        return 0;
    }
}

// Works like SplitBandToDocument but takes the pairs of a complex band apart into one or two
// layers of one new document. parts must have bit 1 (real), bit 2 (imaginary) or both set.
int SplitComplexBandToDocument(CKOR* context, Ckor_Document* source, Ckor_Layer* layer, int band, int parts)
{
    try {
        UseLock lock(source);
        Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
        if (const int early = SplitStart(lock, raster, band,
                                         [&](int b) { return SplitComplexBandToDocument(context, source, layer, b, parts); });
            early >= 0)
            return early;
        COV_ImageInfo* info = raster->GetImageInfo();
        // The 1 returned below for a band of another type counts as success in SplitStart, so a
        // run over mixed edit bands does not fail because of its real-valued ones.
        const uint32_t sourceType = info->GetBand(band)->pixelType;
        // A band that is not complex has no parts to split: it is passed over.
        if (sourceType != OV_PIXEL_CFLOAT && sourceType != OV_PIXEL_CDOUBLE)
            return 1;
        const std::string name = DocumentName(context, info, band);
        Ckor_MainApp* app = AppOf(context);
        COV_ImageInfo description(app);
        NewDocument target(app);
        if (!target.Get())
            return 0;
        // Only the two complex types get this far, so whatever is not CFLOAT is CDOUBLE. The part
        // keeps the precision of the pair.
        const uint32_t partType = sourceType == OV_PIXEL_CFLOAT ? OV_PIXEL_FLOAT : OV_PIXEL_DOUBLE;
        ReduceToBand(description, raster, band, partType);
        if (!target.Lock())
            return 0;
        Ckor_Layers* layers = target.Get()->GetLayers();
        Ckor_Raster* imaginary = nullptr;
        Ckor_Raster* real = nullptr;
        int realIndex = -1, imaginaryIndex = -1;
        // The imaginary layer is added before the real one. When both are wanted the real layer
        // comes second, and it is the one put into edit mode below.
        if (parts & 2) {
            imaginary = AddBandLayer(layers, description, name + "_IM", &imaginaryIndex);
            if (!imaginary || !SameBlocks(raster, imaginary))
                return 0;
        }
        if (parts & 1) {
            real = AddBandLayer(layers, description, name + "_RE", &realIndex);
            if (!real || !SameBlocks(raster, real))
                return 0;
            layers->SetLayerEdit(realIndex, 1, 1);
        } else {
            // A new raster layer comes in edit mode; the imaginary part alone is no edit layer.
            layers->SetLayerEdit(imaginaryIndex, 0, 1);
        }
        target.SetTitle(name);
        Ckor_MainFrame* frame = nullptr;
        StartStatus(context, ov::Cp1251FieldToUtf8(info->GetBand(band)->name, 128), &frame);
        // Whole blocks are converted, those at the raster's edge included. The cast comes before
        // the product so that it is formed in size_t.
        const size_t pixels = static_cast<size_t>(raster->GetBlockWidth()) * raster->GetBlockHeight();
        const COV_Point64 grid = raster->GetNumberBlocks(static_cast<uint32_t>(band), 0);
        const double step = BlockStep(grid);
        bool cancelled = false;
        {
            // The block around the stream ends its life before the new rasters are updated and the
            // source is released.
            Ckor_RasterStream stream(raster, 1);
            for (int64_t row = 0; row < grid.y && !cancelled; ++row)
                for (int64_t column = 0; column < grid.x && !cancelled; ++column) {
                    // When the stream has no block here, the conversion is skipped, but the target
                    // blocks are still released and the progress still moves.
                    const char* from = stream.Get_lpBlock(0, band, 0, column, row);
                    char* re = real ? real->Get_lpBlock(0, 0, column, row) : nullptr;
                    char* im = imaginary ? imaginary->Get_lpBlock(0, 0, column, row) : nullptr;
                    if (from) {
                        // The argument only carries the sample type, float or double, so one body
                        // serves both complex types.
                        auto convert = [&](auto sample) {
                            using T = decltype(sample);
                            for (size_t i = 0; i < pixels; ++i) {
                                T pair[2];
                                // Real and imaginary samples alternate in the source. For float,
                                // pixel 3 is read from byte 24 and its parts are written at byte
                                // 12 of their layers. memcpy is used because a char buffer
                                // promises no alignment for T.
                                std::memcpy(pair, from + i * 2 * sizeof(T), sizeof pair);
                                if (re)
                                    std::memcpy(re + i * sizeof(T), &pair[0], sizeof(T));
                                if (im)
                                    std::memcpy(im + i * sizeof(T), &pair[1], sizeof(T));
                            }
                        };
                        if (sourceType == OV_PIXEL_CFLOAT)
                            convert(float{});
                        else
                            convert(double{});
                    }
                    if (real)
                        real->ReleaseLPBlock(0, 0, column, row);
                    if (imaginary)
                        imaginary->ReleaseLPBlock(0, 0, column, row);
                    if (frame) {
                        frame->IncreaseProgress(step);
                        // Here the cancel signal is asked through the frame, so a run without a
                        // frame cannot be cancelled. A signal seen after the last block still
                        // discards the document.
                        cancelled = frame->CheckCanceledSignal() != 0;
                    }
                }
            stream.Clear();
        }
        EndStatus(frame);
        if (cancelled)
            return 0;
        // Either pointer may be null, depending on parts; both rasters are updated before Keep()
        // unlocks the document.
        for (Ckor_Raster* made : {imaginary, real})
            if (made)
                made->UpdateImage(-1, true);
        target.Keep();
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace layersfx

bool SplitCurrentBandExecute(CKOR* context, OV_PARAM* param)
{
    CBandsListBox* list = IsRun(param) ? BandListOf(context) : nullptr;
    // The value -1 must be stopped here: RunSplit would take it for every edit band, which is the
    // other command's work.
    if (!list || list->contextBand == -1)
        return false;
    return RunSplit(context, param, list->contextBand, 0) == 1;
}

bool SplitEditBandsExecute(CKOR* context, OV_PARAM* param)
{
    // The -1 is meant: SplitStart turns it into a run over the bands in edit mode, with a document
    // for each.
    return RunSplit(context, param, -1, 0) == 1;
}

namespace {
// Shared by the three complex commands. Unlike SplitCurrentBandExecute it lets a context band of
// -1 through; all edit bands are then run, and those that are not complex are passed over.
bool RunComplex(CKOR* context, OV_PARAM* param, int parts)
{
    CBandsListBox* list = IsRun(param) ? BandListOf(context) : nullptr;
    return list && RunSplit(context, param, list->contextBand, parts) == 1;
}
}  // namespace

bool SplitComplexBandsReExecute(CKOR* context, OV_PARAM* param)
{
    return RunComplex(context, param, 1);
}

bool SplitComplexBandsImExecute(CKOR* context, OV_PARAM* param)
{
    return RunComplex(context, param, 2);
}

bool SplitComplexBandsAllExecute(CKOR* context, OV_PARAM* param)
{
    // 3 is 1 | 2: both parts, as two layers of the same document.
    return RunComplex(context, param, 3);
}

// Decides whether the complex split is offered: the menu must have been opened over the name of a
// complex band, in a document that is not exclusively locked and has a raster layer in edit mode.
bool SplitComplexBandsEnable(CKOR* context, CCmdUI*)
{
    try {
        Ckor_Document* document = ActiveDocument(context);
        if (!document || document->IsLockDocument(4))
            return false;
        UseLock lock(document);
        if (!lock.Held())
            return false;
        Ckor_Layers* layers = LayersOf(document);
        if (!layers || layers->GetNumFirstEditLayer("RASTER") < 0)
            return false;
        BANDS_PANEL_DATA* data = GetBandsPanelData(context, nullptr);
        CBandsListBox* list = data && data->panel ? data->panel->GetList() : nullptr;
        if (!list)
            return false;
        // RowAt also lays the row out, so nameArea below is current. menuPoint was stored by
        // BuildContextMenu before it asked this function; a point outside all rows gives -1 and
        // then null row data.
        const int row = list->RowAt(list->menuPoint);
        BAND_ROW* row_data = list->RowData(row);
        return row_data && row_data->nameArea.contains(list->menuPoint) && row_data->band >= 0 &&
               (row_data->record.pixelType == OV_PIXEL_CFLOAT || row_data->record.pixelType == OV_PIXEL_CDOUBLE);
    } catch (...) {
        return false;
    }
}
