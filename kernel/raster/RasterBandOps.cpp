// Changing the band list of a raster layer: insert, duplicate, delete and paste bands. Each
// builds a complete new edit store with the new bands, copies every block into it and only
// then lets this raster take it over, so a stop or a failure leaves the raster as it was.
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "context/Document.h"
#include "context/Layer.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "geo/GeoInfo.h"
#include "platform/Cp1251.h"
#include "raster/BandInfoCopy.h"
#include "raster/Raster.h"
#include "raster/RasterChif.h"
#include "raster/RasterTexts.h"
#include "raster/ViewBand.h"
#include "registry/RegisterClasses.h"

namespace {

// Each text has one "%s" for the band's name. BandText spells out the same wordings as its
// fallbacks, so a change here belongs there too.
constexpr int kTextInsertBand = 16;     // "Вставка канала '%s' в растр"
constexpr int kTextDuplicateBand = 17;  // "Дублирование канала '%s'"
constexpr int kTextDeleteBand = 18;     // "Удаление канала '%s'"

// The program's text with the band's name in place of its "%s".
std::string BandText(Ckor_MainApp* app, int id, const RE_BAND_IMAGE_INFO& band)
{
    std::string text = ov::RasterText(app, id);
    // Empty means that neither the string table nor RasterText had wording for the id. The
    // deletion text is the default case, so any id other than the first two gets it.
    if (text.empty()) {
        switch (id) {
        case kTextInsertBand:
            text = "Вставка канала '%s' в растр";
            break;
        case kTextDuplicateBand:
            text = "Дублирование канала '%s'";
            break;
        default:
            text = "Удаление канала '%s'";
            break;
        }
    }
    // The record keeps the name as a fixed-size CP1251 field, while the message texts are UTF-8;
    // it is converted before it is put in.
    const std::string name = ov::Cp1251FieldToUtf8(band.name, sizeof(band.name));
    // One mark is replaced and the result is not searched again, so a band name that itself
    // contains "%s" is shown unchanged. A text without the mark is returned as it is.
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, name);
    return text;
}

// The display channels of the colour mode and the alpha channel: which band each shows.
struct ViewState {
    // Taken from the view band before the rebuild and renumbered by each operation, then written
    // back by Rebuild once the new band list is in place. -1 stands for no band.
    int count = 0;
    int channel[4] = {-1, -1, -1, -1};
    int alpha = -1;

    explicit ViewState(Ckor_RasterViewBand* view)
    {
        // Cut to the four entries of `channel`, whatever count the view band reports.
        count = std::min(view->GetCount(), 4);
        for (int j = 0; j < count; ++j)
            channel[j] = view->GetBand(j);
        alpha = view->alphaGetBand();
    }
    // Raises every index at least `from` by `by`.
    void Raise(int from, int by)
    {
        // With from = 1 and by = 1, channels {0, 1, 2} become {0, 2, 3}. Callers pass a `from` of
        // at least 0, so an entry of -1 is never raised.
        for (int j = 0; j < count; ++j)
            if (channel[j] >= from)
                channel[j] += by;
        if (alpha >= from)
            alpha += by;
    }
};

// A stop is kept apart from a failure because the operations answer differently to it: Rebuild
// returns its `stopped` argument for the one and 0 for the other.
enum class Outcome { kDone, kStopped, kFailed };

// What a copy reports to: the main frame's progress, the main frame's Esc and the document's
// cancel signal.
struct CopyReport {
    // Null when there is no program object or no main frame; the copy then runs without progress
    // and without Esc.
    Ckor_MainFrame* frame = nullptr;
    std::atomic<int>* cancel = nullptr;
    // Percent of the whole operation that one finished block is worth; Rebuild works it out from
    // the block count.
    double step = 0.0;

    // The document's cancel signal; a raster in no document has none.
    bool DocumentCancelled() const { return cancel && cancel->load() != 0; }
    // After one block: the progress advances; the main frame's answer to Esc.
    bool BlockDone() const
    {
        if (!frame)
            return false;
        frame->IncreaseProgress(step);
        return frame->CheckCanceledSignal() != 0;
    }
};

// One block of the new store, taken from its edit store and given back on every path.
class NewBlock {
public:
    // The block stays locked as long as this object lives, and a level lends one block at a time.
    // Each loop therefore keeps the object in an inner scope that ends before the progress call
    // and the next block.
    NewBlock(CRasterChif& made, int band, int64_t column, int64_t row)
        : m_store(made.GetStore())
        , m_band(band)
        , m_column(column)
        , m_row(row)
        , m_pointer(m_store->LockBlock(band, 0, column, row))
    {
    }
    // Unlocks even when get() is null: a block that could not be mapped comes back null with the
    // level's lock held. For a position outside the level no lock was taken, and the store's
    // unlock does nothing.
    ~NewBlock() { m_store->UnlockBlock(m_band, 0, m_column, m_row); }
    // A copy would give the same lock back twice.
    NewBlock(const NewBlock&) = delete;
    NewBlock& operator=(const NewBlock&) = delete;
    char* get() const { return m_pointer; }

private:
    CRaster* m_store;
    int m_band;
    int64_t m_column;
    int64_t m_row;
    char* m_pointer;
};

// A block of copies of a value in a pixel type: the fill of an inserted band.
std::vector<char> FilledBlock(uint32_t bytes, double value, uint32_t pixelType)
{
    const int size = ov::PixelSize(pixelType);
    std::vector<char> pixel(static_cast<size_t>(size));
    ov::DoubleToPixel(value, pixel.data(), pixelType);
    std::vector<char> block(bytes);
    // Writes whole pixels only: 8 bytes of a 2-byte type get pixels at 0, 2, 4 and 6. Bytes left
    // over after the last whole pixel would stay zero.
    for (uint32_t at = 0; at + static_cast<uint32_t>(size) <= bytes; at += static_cast<uint32_t>(size))
        std::memcpy(block.data() + at, pixel.data(), static_cast<size_t>(size));
    return block;
}

using BandCopy = std::function<Outcome(CRasterChif& made, CopyReport& report)>;

// The common rebuild: a new raster of the description, the copy, then the takeover and the
// remapped view band. `stopped` is the result of an operation that was stopped.
int Rebuild(CRasterChif& self, COV_ImageInfo& description, const ViewState& remapped, bool lock,
            const std::string& text, int stopped, const BandCopy& copy)
{
    Ckor_MainApp* app = self.GetApp();
    // The new store keeps this raster's block size and gets pyramid levels.
    description.GetBand(0)->fixedBlock = 1;
    // Equal block sizes let CopyBand and DeleteBand move whole blocks between the two rasters
    // without rearranging pixels.
    description.SetBlockSize(self.GetBlockWidth(), self.GetBlockHeight());
    description.pyramid = 1;
    auto* made = new (std::nothrow) CRasterChif(app);
    if (!made)
        return 0;
    int edit = 1;
    const int initialised = made->Init(self.GetKor(), &description, &edit);
    // The flag is set just for the duration of Init and cleared on success and failure alike.
    description.GetBand(0)->fixedBlock = 0;
    // An initialised raster is not enough: NewBlock writes straight into the edit store, so the
    // store must exist and be ready.
    if (!initialised || !made->GetStore() || !made->GetStore()->IsReady()) {
        made->DeleteObject();
        return 0;
    }
    made->GetViewBand()->GetGradient()->SetGradient(self.GetViewBand()->GetGradient());

    // From here to the matching Unlock there is no return; failures travel through `outcome` and
    // `result` so that the lock and the progress display are always closed.
    if (lock)
        self.Lock();
    Ckor_MainFrame* frame = app ? app->GetMainFrame() : nullptr;
    if (frame && !text.empty())
        frame->SetMessageBarText(text, ov::kStatusPane);
    if (frame)
        frame->StartProgress(1);
    // Counts the blocks of level 0 alone, since the copies write no other level. Three bands of 4
    // x 2 blocks make 24 blocks and a step of about 4.17 percent; with no blocks the step is 0
    // instead of a division by zero.
    int64_t blocks = 0;
    for (int b = 0; b < made->GetBandCount(); ++b) {
        const COV_Point64 n = made->GetNumberBlocks(static_cast<uint32_t>(b), 0);
        blocks += n.x * n.y;
    }
    Ckor_Document* document = self.GetDocument();
    CopyReport report{frame, document ? document->GetCanceledSignal() : nullptr,
                      blocks > 0 ? 100.0 / static_cast<double>(blocks) : 0.0};
    Outcome outcome = Outcome::kFailed;
    // An exception such as a failed allocation in FilledBlock becomes an ordinary failure, so the
    // progress is still ended, the new raster deleted and the lock released below.
    try {
        outcome = copy(*made, report);
    } catch (const std::exception&) {
        outcome = Outcome::kFailed;
    }
    if (frame) {
        frame->EndProgress(1);
        frame->SetMessageBarText(std::string(), ov::kStatusPane);
    }
    int result = 0;
    // Until SetRaster succeeds, the new raster belongs to this function and is deleted on each way
    // out. After the takeover it must not be deleted or used here, and a refused takeover leaves
    // the result at 0.
    if (outcome != Outcome::kDone) {
        made->DeleteObject();
        result = outcome == Outcome::kStopped ? stopped : 0;
    } else if (!self.SetRaster(made)) {
        made->DeleteObject();
    } else {
        // The remapped indices count bands of the new list, so they are written only after the
        // takeover; set earlier, they would point at the wrong bands of the old one.
        Ckor_RasterViewBand* view = self.GetViewBand();
        view->alphaSetBand(remapped.alpha);
        for (int j = 0; j < remapped.count; ++j)
            view->SetBand(j, remapped.channel[j]);
        self.UpdateImage(-1, true, true);
        result = 1;
    }
    if (lock)
        self.Unlock();
    return result;
}

// Block by block from `sourceBand` of this raster into band `band` of the new store, looking at
// the document's cancel signal before every block row and block.
Outcome CopyBand(CRasterChif& self, CRasterChif& made, int band, int sourceBand, CopyReport& report)
{
    // ReadBlock fills the locked block with a whole source block, so differing sizes would overrun
    // it or leave part of it unwritten. A change of pixel type or block size ends here as a
    // failure.
    const uint32_t bytes = made.GetBlockSize(static_cast<uint32_t>(band));
    if (bytes != self.GetBlockSize(static_cast<uint32_t>(sourceBand)))
        return Outcome::kFailed;
    const COV_Point64 n = made.GetNumberBlocks(static_cast<uint32_t>(band), 0);
    for (int64_t row = 0; row < n.y; ++row) {
        if (report.DocumentCancelled())
            return Outcome::kStopped;
        for (int64_t column = 0; column < n.x; ++column) {
            if (report.DocumentCancelled())
                return Outcome::kStopped;
            {
                NewBlock block(made, band, column, row);
                if (!block.get())
                    return Outcome::kFailed;
                self.ReadBlock(static_cast<uint32_t>(sourceBand), 0, column, row, block.get());
            }
            // The answer to Esc is not used here, so a copy made through this function stops on
            // the document's signal alone. DeleteBand, which has its own loop, does use the
            // answer.
            report.BlockDone();
        }
    }
    return Outcome::kDone;
}

// Every block of a band of the new store set to one value.
Outcome FillBand(CRasterChif& made, int band, double value, CopyReport& report)
{
    const RE_BAND_IMAGE_INFO& record = *made.Info()->GetBand(band);
    // Built once and copied into each block. Edge blocks are filled to their full size too, so
    // their pixels beyond the image also hold the value.
    const std::vector<char> fill = FilledBlock(made.GetBlockSize(static_cast<uint32_t>(band)), value, record.pixelType);
    const COV_Point64 n = made.GetNumberBlocks(static_cast<uint32_t>(band), 0);
    for (int64_t row = 0; row < n.y; ++row) {
        if (report.DocumentCancelled())
            return Outcome::kStopped;
        for (int64_t column = 0; column < n.x; ++column) {
            if (report.DocumentCancelled())
                return Outcome::kStopped;
            {
                NewBlock block(made, band, column, row);
                if (!block.get())
                    return Outcome::kFailed;
                std::memcpy(block.get(), fill.data(), fill.size());
            }
            report.BlockDone();
        }
    }
    return Outcome::kDone;
}

// A pasted band's source: the raster of a layer of class "RASTER", a band inside it and a
// georeference whose pixel size can divide.
struct PasteSource {
    // Borrowed from the layer and never deleted here. The fields keep these defaults when
    // UsableEntry refuses the entry, so they may be used only where it answered true.
    Ckor_Raster* raster = nullptr;
    CGeoInfo* geo = nullptr;
    int band = -1;
};

// Fills `out` only when every check has passed. CopyBands asks once per entry, before anything is
// built, and uses that one answer both for the band records and for the pixels.
bool UsableEntry(const RE_BAND_INFO_COPY& entry, PasteSource& out)
{
    if (!entry.document || !entry.layer)
        return false;
    const Ckor_RegisterClass* layerClass = entry.layer->GetRegisterClass();
    if (!layerClass || !layerClass->IsClass("RASTER"))
        return false;
    Ckor_Raster* raster = Ckor_Layer::GetRaster(entry.layer);
    if (!raster || !raster->GetImageInfo())
        return false;
    const int count = raster->GetImageInfo()->GetBandCount();
    if (entry.band < 0 || entry.band >= count)
        return false;
    CGeoInfo* geo = raster->GetGeoInfoA();
    // A pixel size that is not a positive number would make the source positions infinite.
    if (!geo || !(geo->pixelWidth > 0.0) || !(geo->pixelHeight > 0.0) || !std::isfinite(geo->pixelWidth)
        || !std::isfinite(geo->pixelHeight))
        return false;
    out.raster = raster;
    out.geo = geo;
    out.band = entry.band;
    return true;
}

// The pixels of a new band sampled from the source band at this raster's pixel centres.
Outcome PasteBand(CRasterChif& self, CRasterChif& made, int band, const PasteSource& source, CopyReport& report)
{
    Ckor_Raster* from = source.raster;
    const CGeoInfo& sg = *source.geo;
    const CGeoInfo* own = self.GetGeoInfoA();
    if (!own)
        return Outcome::kFailed;
    const double ux = sg.upperLeftX;
    const double uy = sg.upperLeftY;
    const double sw = sg.pixelWidth;
    const double sh = sg.pixelHeight;
    // For area pixels half a source pixel is added before truncation, which rounds to the nearest
    // source column. With ux = 100 and sw = 10, gx = 104 gives 0.9 and column 0, while gx = 105
    // gives 1.0 and column 1. Other pixel kinds add nothing.
    const double hw = sg.pixelKind == OV_PIXEL_AREA ? sw / 2 : 0.0;
    const double hh = sg.pixelKind == OV_PIXEL_AREA ? sh / 2 : 0.0;
    // The last source column and row that may be read, limits included: corners 990 apart with 10
    // per pixel give 99. The absolute value makes the order of the corners irrelevant.
    const double lastColumn = std::trunc(std::fabs(sg.lowerRightX - ux) / sw);
    const double lastRow = std::trunc(std::fabs(sg.lowerRightY - uy) / sh);
    const RE_BAND_IMAGE_INFO& sourceRecord = *from->GetImageInfo()->GetBand(source.band);
    const auto type = static_cast<uint32_t>(from->GetPixelType(source.band));
    const int pixel = from->GetPixelSize(source.band);
    // Pixels are copied as raw bytes into slots of the new band's pixel size, so the two sizes
    // must agree.
    if (pixel != made.GetPixelSize(band))
        return Outcome::kFailed;
    // The source band's background in its own pixel type, written where this raster reaches beyond
    // the source or a source block cannot be had.
    char outside[16] = {};
    ov::DoubleToPixel(sourceRecord.background, outside, type);
    const int64_t sbw = from->GetBlockWidth();
    const int64_t sbh = from->GetBlockHeight();
    const int64_t bw = made.GetBlockWidth();
    const int64_t bh = made.GetBlockHeight();
    // Both sizes are divisors in the inner loop.
    if (sbw <= 0 || sbh <= 0)
        return Outcome::kFailed;

    const COV_Point64 n = made.GetNumberBlocks(static_cast<uint32_t>(band), 0);
    for (int64_t row = 0; row < n.y; ++row) {
        if (report.DocumentCancelled())
            return Outcome::kStopped;
        for (int64_t column = 0; column < n.x; ++column) {
            if (report.DocumentCancelled())
                return Outcome::kStopped;
            {
                NewBlock block(made, band, column, row);
                if (!block.get())
                    return Outcome::kFailed;
                for (int64_t y = 0; y < bh; ++y) {
                    // Map y falls as the row number grows, so the offset is subtracted here, while
                    // x below adds it. The source row depends on y alone and is worked out once
                    // per pixel row.
                    const double gy = own->upperLeftY - static_cast<double>(row * bh + y) * own->pixelHeight;
                    const double r = std::trunc((uy - (gy - hh)) / sh);
                    for (int64_t x = 0; x < bw; ++x) {
                        const double gx = static_cast<double>(column * bw + x) * own->pixelWidth + own->upperLeftX;
                        const double c = std::trunc((gx + hw - ux) / sw);
                        char* target = block.get() + (y * bw + x) * pixel;
                        // Tested while still floating point: the negated form also sends a NaN to
                        // the background, and only values within the limits reach the integer
                        // casts, where one out of range would be undefined.
                        if (!(c >= 0 && c <= lastColumn && r >= 0 && r <= lastRow)) {
                            std::memcpy(target, outside, static_cast<size_t>(pixel));
                            continue;
                        }
                        const auto sc = static_cast<int64_t>(c);
                        const auto sr = static_cast<int64_t>(r);
                        // Division finds the source block and the remainder the pixel in it: with
                        // blocks 128 wide, column 300 lies in block 2 at pixel 44.
                        const char* in = from->Get_lpBlock(static_cast<uint32_t>(source.band), 0, sc / sbw, sr / sbh);
                        if (in)
                            std::memcpy(target, in + ((sr % sbh) * sbw + sc % sbw) * pixel, static_cast<size_t>(pixel));
                        else
                            std::memcpy(target, outside, static_cast<size_t>(pixel));
                        // Released after every pixel, also when the pointer was null. An edit
                        // store's level lends no second block before the first is given back, so
                        // keeping it would block the next request.
                        from->ReleaseLPBlock(static_cast<uint32_t>(source.band), 0, sc / sbw, sr / sbh);
                    }
                }
            }
            report.BlockDone();
        }
    }
    return Outcome::kDone;
}

}  // namespace

// Returns 1 when the band was inserted and also when the user stopped the copy, which leaves the
// raster unchanged; 0 means bad arguments or a failure.
int Ckor_Raster::InsertBand(RE_BAND_IMAGE_INFO* band, int position)
{
    CRasterChif& self = *Impl();
    if (!band || !self.Info() || self.GetBandCount() <= 0)
        return 0;
    // A copy of the record, so nothing after this line depends on the caller's object.
    const RE_BAND_IMAGE_INFO inserted = *band;
    const int count = self.GetBandCount();
    // A position outside the present bands appends: with 3 bands both -1 and 3 give p = 3.
    const int p = position >= 0 && position < count ? position : count;
    COV_ImageInfo description(self.GetApp());
    if (!description.Init(static_cast<unsigned long>(count + 1), self.Info()))
        return 0;
    // With 3 bands and p = 1 the new list is old 0, inserted, old 1, old 2. The copy below uses
    // the same mapping, so each record stays with its own pixels.
    for (int i = 0; i <= count; ++i)
        *description.GetBand(i) = i < p ? *self.Info()->GetBand(i) : i == p ? inserted : *self.Info()->GetBand(i - 1);
    ViewState state(GetViewBand());
    // Saved before Raise, which moves the alpha index as well; computing the new index from the
    // raised one would shift it twice. An inserted alpha band takes over as the alpha channel.
    const int alpha = state.alpha;
    state.Raise(p, 1);
    if (inserted.role == OV_BAND_ALPHA)
        state.alpha = p;
    else
        state.alpha = alpha >= p ? alpha + 1 : alpha;

    const std::string text = BandText(self.GetApp(), kTextInsertBand, inserted);
    return Rebuild(self, description, state, true, text, 1, [&](CRasterChif& made, CopyReport& report) {
        for (int b = 0; b <= count; ++b) {
            const Outcome o = b == p ? FillBand(made, b, inserted.background, report)
                                     : CopyBand(self, made, b, b < p ? b : b - 1, report);
            if (o != Outcome::kDone)
                return o;
        }
        return Outcome::kDone;
    });
}

int Ckor_Raster::DuplicateBand(int band)
{
    CRasterChif& self = *Impl();
    if (!self.Info() || self.GetBandCount() <= 0)
        return 0;
    const int count = self.GetBandCount();
    // An index outside the bands means the last one.
    const int r = band >= 0 && band < count - 1 ? band : count - 1;
    COV_ImageInfo description(self.GetApp());
    if (!description.Init(static_cast<unsigned long>(count + 1), self.Info()))
        return 0;
    // Positions r and r + 1 both take old band r: with 3 bands and r = 1 the sources are 0, 1, 1,
    // 2.
    auto sourceOf = [r](int i) { return i <= r ? i : i - 1; };
    for (int i = 0; i <= count; ++i)
        *description.GetBand(i) = *self.Info()->GetBand(sourceOf(i));
    ViewState state(GetViewBand());
    // Channels that showed band r move to r + 1, the second of the two equal bands, so the picture
    // stays the same.
    state.Raise(r, 1);
    const std::string text = BandText(self.GetApp(), kTextDuplicateBand, *self.Info()->GetBand(r));
    return Rebuild(self, description, state, false, text, 1, [&](CRasterChif& made, CopyReport& report) {
        for (int b = 0; b <= count; ++b) {
            const Outcome o = CopyBand(self, made, b, sourceOf(b), report);
            if (o != Outcome::kDone)
                return o;
        }
        return Outcome::kDone;
    });
}

int Ckor_Raster::DeleteBand(int band)
{
    CRasterChif& self = *Impl();
    // At least one band must remain, so the last band cannot be deleted.
    if (!self.Info() || self.GetBandCount() < 2)
        return 0;
    const int count = self.GetBandCount();
    const int g = band >= 0 && band < count - 1 ? band : count - 1;
    COV_ImageInfo description(self.GetApp());
    if (!description.Init(static_cast<unsigned long>(count - 1), self.Info()))
        return 0;
    // Bands after the deleted one move down by one: with 4 bands and g = 1 the sources are 0, 2,
    // 3.
    auto sourceOf = [g](int j) { return j < g ? j : j + 1; };
    for (int j = 0; j < count - 1; ++j)
        *description.GetBand(j) = *self.Info()->GetBand(sourceOf(j));
    ViewState state(GetViewBand());
    // With g = 1, channels {0, 1, 2} become {0, -1, 1}: the channel of the deleted band shows
    // none, and higher indices follow their bands down.
    auto remap = [g](int& index) {
        if (index == g)
            index = -1;
        else if (index > g)
            --index;
    };
    for (int j = 0; j < state.count; ++j)
        remap(state.channel[j]);
    remap(state.alpha);

    const std::string text = BandText(self.GetApp(), kTextDeleteBand, *self.Info()->GetBand(g));
    // Unlike the other three operations, a stopped deletion returns 0, the same as a failure.
    return Rebuild(self, description, state, true, text, 0, [&](CRasterChif& made, CopyReport& report) {
        // All sizes are compared before the first block is copied, for the reason CopyBand checks
        // them.
        for (int j = 0; j < made.GetBandCount(); ++j)
            if (made.GetBlockSize(static_cast<uint32_t>(j)) != self.GetBlockSize(static_cast<uint32_t>(sourceOf(j))))
                return Outcome::kFailed;
        // Band 0's block grid is used for every band, so the bands are taken to have equal
        // dimensions.
        const COV_Point64 n = made.GetNumberBlocks(0, 0);
        // Position by position: Esc stops before the next position, once every band of the
        // current one is copied.
        for (int64_t row = 0; row < n.y; ++row)
            for (int64_t column = 0; column < n.x; ++column) {
                bool escape = false;
                for (int j = 0; j < made.GetBandCount(); ++j) {
                    {
                        NewBlock block(made, j, column, row);
                        if (!block.get())
                            return Outcome::kFailed;
                        self.ReadBlock(static_cast<uint32_t>(sourceOf(j)), 0, column, row, block.get());
                    }
                    // BlockDone stands first so that it runs, and the progress advances, even
                    // after Esc has been seen; the other order would skip the call.
                    escape = report.BlockDone() || escape;
                }
                if (escape)
                    return Outcome::kStopped;
            }
        return Outcome::kDone;
    });
}

int Ckor_Raster::CopyBands(RE_BAND_INFO_COPY* list, int n, int position)
{
    CRasterChif& self = *Impl();
    if (!list || n <= 0 || !self.Info() || self.GetBandCount() <= 0)
        return 0;
    const int count = self.GetBandCount();
    // The pasted bands take positions p to p + n - 1. With 3 bands, n = 2 and p = 1, old band 0
    // stays, the new ones are 1 and 2, and old bands 1 and 2 become 3 and 4.
    const int p = position >= 0 && position < count ? position : count;
    COV_ImageInfo description(self.GetApp());
    if (!description.Init(static_cast<unsigned long>(count) + static_cast<unsigned long>(n), self.Info()))
        return 0;
    std::vector<PasteSource> sources(static_cast<size_t>(n));
    std::vector<bool> usable(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        usable[static_cast<size_t>(k)] = UsableEntry(list[k], sources[static_cast<size_t>(k)]);
    const RE_BAND_IMAGE_INFO& first = *self.Info()->GetBand(0);
    for (int i = 0; i < count + n; ++i) {
        if (i < p) {
            *description.GetBand(i) = *self.Info()->GetBand(i);
        } else if (i >= p + n) {
            *description.GetBand(i) = *self.Info()->GetBand(i - n);
        } else if (usable[static_cast<size_t>(i - p)]) {
            const PasteSource& s = sources[static_cast<size_t>(i - p)];
            RE_BAND_IMAGE_INFO record = *s.raster->GetImageInfo()->GetBand(s.band);
            // The pasted band is resampled onto this raster's grid, so it takes the size of band 0
            // and this raster's block size. The source's statistics and memory position do not
            // apply to the new pixels and are reset.
            record.width = first.width;
            record.height = first.height;
            record.blockWidth = self.GetBlockWidth();
            record.blockHeight = self.GetBlockHeight();
            record.statistics = RE_STATISTICS{};
            record.fixedBlock = 0;
            record.position = 0;
            *description.GetBand(i) = record;
        }
        // An unusable entry keeps the record that Init left at its place.
    }
    ViewState state(GetViewBand());
    // Channels and alpha keep showing the bands they showed before; a pasted band is not put on
    // display, whatever its role.
    state.Raise(p, n);

    Ckor_Document* own = self.GetDocument();
    // The general text is empty because each pasted band sets its own status text below; Rebuild
    // clears it at the end.
    return Rebuild(self, description, state, true, std::string(), 1, [&](CRasterChif& made, CopyReport& report) {
        for (int b = 0; b < count + n; ++b) {
            Outcome o = Outcome::kDone;
            if (b < p || b >= p + n) {
                o = CopyBand(self, made, b, b < p ? b : b - n, report);
            } else if (!usable[static_cast<size_t>(b - p)]) {
                // An unusable entry still takes up its position, as a band filled with its
                // record's background, so the numbering of the bands after it holds.
                o = FillBand(made, b, made.Info()->GetBand(b)->background, report);
            } else {
                const RE_BAND_INFO_COPY& entry = list[b - p];
                const PasteSource& s = sources[static_cast<size_t>(b - p)];
                if (report.frame)
                    report.frame->SetMessageBarText(
                        BandText(self.GetApp(), kTextInsertBand, *s.raster->GetImageInfo()->GetBand(s.band)),
                        ov::kStatusPane);
                // The source document is locked only when it is not this raster's own, and just
                // while its band is sampled. If the lock is refused, the whole paste fails and no
                // band is added.
                const bool other = entry.document != own;
                if (other && !entry.document->LockDocument(2, nullptr, -1, 0))
                    return Outcome::kFailed;
                o = PasteBand(self, made, b, s, report);
                if (other)
                    entry.document->UnlockDocument(2, nullptr, -1);
            }
            if (o != Outcome::kDone)
                return o;
        }
        return Outcome::kDone;
    });
}
