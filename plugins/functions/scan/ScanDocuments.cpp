/*
 * Turns one scanned picture, given as a QImage or as a device-independent bitmap in memory, into a
 * new document with a raster layer. Both builders follow one sequence: check and describe the
 * picture, create and lock a document, add the layer, copy the pixels, set resolution and size,
 * unlock, fit the view. BuildScope holds the progress and the lock along the way and gives them
 * back on every return; once the document is locked, a failure also closes it. Image pixels are
 * copied here block by block into three colour planes, while a bitmap is copied by the raster
 * itself.
 */
#include "ScanDocuments.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "ScanStrings.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/View.h"
#include "core/Attributes.h"
#include "document/OrvDoc.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"

namespace scan {

namespace {

// Locking and unlocking have to pass the same number.
constexpr int kExclusiveLock = 4;
constexpr int kMapViewKind = 4;
// The unit number given to MeterToUnit, whose answer is used as inches per metre.
constexpr int kInchUnit = 10003;

struct Rgb3 {
    uint8_t r, g, b;
};

// The palette as red, green, blue by index; indices at or past the palette's end are black.
std::array<Rgb3, 256> PaletteTable(const QImage& image)
{
    // Always 256 zeroed entries, so any 8-bit index stays inside the table and the pixel loops
    // need no test.
    std::array<Rgb3, 256> table{};
    const QList<QRgb> colours = image.colorTable();
    for (qsizetype i = 0; i < colours.size() && i < 256; ++i)
        table[static_cast<size_t>(i)] = {static_cast<uint8_t>(qRed(colours[i])), static_cast<uint8_t>(qGreen(colours[i])),
                                         static_cast<uint8_t>(qBlue(colours[i]))};
    return table;
}

// The progress, the message-bar text and the document lock taken for one picture, given back
// however the building ends.
class BuildScope {
public:
    explicit BuildScope(Ckor_MainFrame* frame)
        : m_frame(frame)
    {
    }
    // Both calls do nothing when their work is already done, so builders may end either one early.
    ~BuildScope()
    {
        EndProgress();
        Unlock();
    }
    void StartProgress()
    {
        // Without a frame the flag stays false, which also keeps EndProgress away from the null
        // pointer.
        if (!m_frame)
            return;
        m_frame->SetMessageBarText(Text(IDS_SCAN_BUILDING), ov::kStatusPane);
        m_frame->StartProgress(1);
        m_progress = true;
    }
    void EndProgress()
    {
        if (!m_progress)
            return;
        m_progress = false;
        m_frame->SetMessageBarText("", ov::kStatusPane, 1);
        m_frame->EndProgress(1);
    }
    bool Lock(Ckor_Document* document, int notify)
    {
        if (!document->LockDocument(kExclusiveLock, nullptr, notify, 0))
            return false;
        // Remembered only after the lock is granted, so a refused lock is never given back.
        m_locked = document;
        return true;
    }
    void Unlock()
    {
        if (m_locked)
            m_locked->UnlockDocument(kExclusiveLock, nullptr, -1);
        m_locked = nullptr;
    }
    // Unlocks and closes the unfinished document.
    void Abandon(Ckor_Document* document)
    {
        // Unlocking must come before the close. It also forgets the pointer, so the destructor
        // does not unlock a document that has just been closed.
        Unlock();
        if (auto* orv = dynamic_cast<COrvDoc*>(document))
            orv->CloseDocument();
    }

private:
    Ckor_MainFrame* m_frame;
    bool m_progress = false;
    Ckor_Document* m_locked = nullptr;
};

BuildOutcome Fail(int id)
{
    return {BuildResult::Failed, Text(id)};
}

// The new document's raster layer named `title`; the error string's number when it fails.
Ckor_Raster* AddRasterLayer(Ckor_Document* document, COV_ImageInfo* info, const std::string& title, int* error)
{
    Ckor_Layers* layers = document->GetLayers();
    Ckor_Layer* layer = layers ? layers->CreateLayer(info) : nullptr;
    if (!layer) {
        *error = IDS_SCAN_NO_LAYER;
        return nullptr;
    }
    // A layer without this attribute is accepted and simply stays unnamed.
    if (Ckor_Attributes* attributes = layer->GetAttributes())
        if (Ckor_AttributeValue* name = attributes->Item("Название"))
            name->SetString(title.c_str(), 0);
    const int index = layers->AddLayer(layer, 0);
    layers->SetLayerEdit(index, 1, 0);
    Ckor_Raster* raster = Ckor_Layer::GetRaster(layer);
    // The layer is already in the document at this point; the caller gets rid of it by abandoning
    // the whole document. The error number is written only when the answer is null.
    if (!raster)
        *error = IDS_SCAN_NO_RASTER;
    return raster;
}

// What every built document gets at the end: print resolution, size, the modified mark.
void FinishDocument(Ckor_Document* document, double dpi)
{
    // Both axes get one value. The builders pass the smaller of the two, so a scan of 300 by 200
    // dpi is set to 200.
    document->SetPrintResolution(dpi, dpi, 0);
    if (auto* orv = dynamic_cast<COrvDoc*>(document)) {
        if (orv->GetInfo())
            orv->GetInfo()->ResetPixelSize(1, orv->GetLayers());
        document->UpdateDocSize(0, 0);
        orv->SetModified(1);
    } else {
        document->UpdateDocSize(0, 0);
    }
}

void FitFirstView(Ckor_Document* document)
{
    if (Ckor_View* view = document->GetView(kMapViewKind, 0))
        view->FitZoom(1, 1, 1);
}

void SetTitle(Ckor_Document* document, const std::string& title)
{
    if (auto* orv = dynamic_cast<COrvDoc*>(document))
        orv->SetTitle(title, 0);
}

// Put together from bytes, so neither alignment nor the machine's byte order matters. Widening to
// unsigned first keeps the shift by 24 out of the sign bit: 18 FC FF FF becomes 0xFFFFFC18, which
// is -1000, a height of a bitmap stored from the top down.
int32_t Le32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Whether the block holds the whole DIB its header describes (header, masks, table and rows),
// so that nothing reads past it.
bool DibComplete(const uint8_t* dib, size_t size, int64_t width, int64_t height)
{
    if (size < 4)
        return false;
    const uint32_t header = static_cast<uint32_t>(Le32(dib));
    // This also turns away header sizes the caller did not recognise, since it leaves their width
    // and height at 0. A negative height is allowed.
    if (header > size || width <= 0 || height == 0)
        return false;
    int bits = 0;
    uint32_t compression = 0;
    uint32_t used = 0;
    if (header == 12) {
        bits = Le16(dib + 10);
    } else {
        // The longer headers keep their fields at other offsets than the 12-byte one. Reading up
        // to byte 35 is covered because the caller sets a width only for headers of 12, 40, 108 or
        // 124 bytes.
        bits = Le16(dib + 14);
        compression = static_cast<uint32_t>(Le32(dib + 16));
        used = static_cast<uint32_t>(Le32(dib + 32));
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    // The 12-byte header is followed by three-byte colours, the others by four-byte ones.
    const uint64_t entry = header == 12 ? 3 : 4;
    // Only depths up to 8 bits need a table. A used count of 0 means a full one: 8 bits give 256
    // entries of 4 bytes, 1024 in all, while a count of 16 gives 64 bytes. A larger count is
    // capped at what the depth can index.
    uint64_t table = 0;
    if (bits <= 8)
        table = (used ? std::min<uint64_t>(used, uint64_t{1} << bits) : uint64_t{1} << bits) * entry;
    // With a 40-byte header and compression 3, three four-byte colour masks follow the header; the
    // larger headers hold them inside.
    const uint64_t masks = header == 40 && compression == 3 ? 12 : 0;
    // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, and (240 + 31) / 32 * 4
    // gives 32 bytes for 30 bytes of colour.
    const uint64_t stride = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 31) / 32 * 4;
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    // Dividing finds an overflow of rows times stride before the multiplication happens; the max
    // keeps the divisor from being zero.
    if (rows > std::numeric_limits<uint64_t>::max() / std::max<uint64_t>(stride, 1))
        return false;
    const uint64_t need = header + masks + table + stride * rows;
    return need <= size;
}

}  // namespace

// Copies the image tile by tile into bands 0, 1 and 2. Every check comes before the first write,
// so a false answer leaves the raster as it was. The frame is optional and only receives progress.
bool FillRasterFromImage(Ckor_Raster* raster, const QImage& image, Ckor_MainFrame* frame)
{
    const QImage::Format format = image.format();
    if (!raster || image.isNull() ||
        (format != QImage::Format_BGR888 && format != QImage::Format_Indexed8 && format != QImage::Format_Mono))
        return false;
    COV_ImageInfo* info = raster->GetImageInfo();
    if (!info || info->GetBandCount() < 3)
        return false;
    // The block size of band 0 serves all three bands.
    const int64_t bw = info->GetBlockWidth(0);
    const int64_t bh = info->GetBlockHeight(0);
    if (bw <= 0 || bh <= 0)
        return false;
    const COV_Point64 blocks = raster->GetNumberBlocks(0, 0);
    // Each block's share of 100: 4 by 5 blocks give steps of 5. With no blocks the step is 0,
    // which avoids dividing by zero.
    const double step = blocks.x > 0 && blocks.y > 0 ? 100.0 / (static_cast<double>(blocks.x) * static_cast<double>(blocks.y)) : 0.0;
    const std::array<Rgb3, 256> palette = PaletteTable(image);
    const int64_t width = image.width();
    const int64_t height = image.height();
    const uchar* scan0 = image.constBits();
    const int64_t stride = image.bytesPerLine();
    const size_t plane = static_cast<size_t>(bw * bh);
    std::vector<uint8_t> red(plane), green(plane), blue(plane);
    for (int64_t row = 0; row < blocks.y; ++row) {
        for (int64_t column = 0; column < blocks.x; ++column) {
            if (frame)
                frame->IncreaseProgress(step);
            // The planes are reused, so without clearing them the part of an edge block beyond the
            // picture would show the previous block; now it is black.
            std::fill(red.begin(), red.end(), 0);
            std::fill(green.begin(), green.end(), 0);
            std::fill(blue.begin(), blue.end(), 0);
            const int64_t x0 = column * bw;
            const int64_t y0 = row * bh;
            // Edge blocks are cut short: at width 1000 and blocks of 256, column 3 starts at 768
            // and copies 232 pixels. A block wholly outside gets no positive count, and its loops
            // do not run.
            const int64_t xs = std::min(bw, width - x0);
            const int64_t ys = std::min(bh, height - y0);
            for (int64_t y = 0; y < ys; ++y) {
                // Steps by bytesPerLine and not by the pixel width, because QImage pads its rows.
                const uchar* line = scan0 + (y0 + y) * stride;
                // Plane rows are a full block width apart, even where fewer pixels are copied.
                uint8_t* r = red.data() + y * bw;
                uint8_t* g = green.data() + y * bw;
                uint8_t* b = blue.data() + y * bw;
                switch (format) {
                case QImage::Format_BGR888: {
                    const uchar* p = line + 3 * x0;
                    // This format stores blue first in memory, hence the crossed order below.
                    for (int64_t x = 0; x < xs; ++x, p += 3) {
                        b[x] = p[0];
                        g[x] = p[1];
                        r[x] = p[2];
                    }
                    break;
                }
                case QImage::Format_Indexed8: {
                    const uchar* p = line + x0;
                    for (int64_t x = 0; x < xs; ++x) {
                        const Rgb3& c = palette[p[x]];
                        r[x] = c.r;
                        g[x] = c.g;
                        b[x] = c.b;
                    }
                    break;
                }
                default: {
                    // Only the one-bit format gets here, as the check at the top let in three
                    // formats.
                    for (int64_t x = 0; x < xs; ++x) {
                        const int64_t at = x0 + x;
                        // The leftmost pixel is the highest bit: pixel 10 lies in byte 1 and is
                        // shifted down by 5. Counting from the image's edge means a block need not
                        // start on a whole byte.
                        const int bit = (line[at >> 3] >> (7 - (at & 7))) & 1;
                        const Rgb3& c = palette[static_cast<size_t>(bit)];
                        r[x] = c.r;
                        g[x] = c.g;
                        b[x] = c.b;
                    }
                    break;
                }
                }
            }
            raster->WriteBlock(0, 0, column, row, red.data(), 0);
            raster->WriteBlock(1, 0, column, row, green.data(), 0);
            raster->WriteBlock(2, 0, column, row, blue.data(), 0);
        }
    }
    // Called once after the last block, not per block.
    raster->UpdateImage(-1, true);
    return true;
}

BuildOutcome BuildImageDocument(CKOR* context, const QImage& image, int number)
{
    Ckor_MainApp* app = context ? context->GetApp() : nullptr;
    if (!app)
        return Fail(IDS_SCAN_NO_DOCUMENT);
    if (image.isNull())
        return Fail(IDS_SCAN_NO_BITS);
    const QImage::Format format = image.format();
    const bool deep = format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64 ||
                      format == QImage::Format_RGBA64_Premultiplied || format == QImage::Format_Grayscale16;
    // Dots per metre times metres per inch: 11811 * 0.0254 is about 300 dpi.
    const double dpiX = image.dotsPerMeterX() * 0.0254;
    const double dpiY = image.dotsPerMeterY() * 0.0254;
    COV_ImageInfo info(app);
    info.Init(3, deep ? 3 : 1, format == QImage::Format_Grayscale16 ? 1 : 2, image.hasAlphaChannel() ? 1 : 0);
    info.SetPrintResolution(0, dpiX, dpiY);
    info.SetImageSize(image.width(), image.height());
    if (CGeoInfo* geo = info.InitGeoInfo())
        geo->CheckLowerRight(image.width(), image.height());
    const std::string title = TextWithNumber(IDS_SCAN_TITLE, number);

    Ckor_MainFrame* frame = context->GetMainFrame();
    BuildScope scope(frame);
    scope.StartProgress();
    Ckor_Document* document = app->CreateNewDocument(0, 0);
    if (!document)
        return Fail(IDS_SCAN_NO_DOCUMENT);
    SetTitle(document, title);
    // A refused lock is answered as silent, with no text to show.
    if (!scope.Lock(document, 0))
        return {BuildResult::Silent, {}};
    int error = 0;
    Ckor_Raster* raster = AddRasterLayer(document, &info, title, &error);
    if (!raster) {
        scope.Abandon(document);
        return Fail(error);
    }
    // Without this test an empty palette would pass as all black, and the page would become a
    // black document.
    if ((format == QImage::Format_Indexed8 || format == QImage::Format_Mono) && image.colorCount() == 0) {
        scope.Abandon(document);
        return Fail(IDS_SCAN_NO_PALETTE);
    }
    if (!FillRasterFromImage(raster, image, frame)) {
        scope.Abandon(document);
        return Fail(IDS_SCAN_FILL_FAILED);
    }
    scope.EndProgress();
    FinishDocument(document, std::min(dpiX, dpiY));
    // Released here and not left to the destructor, so the lock is no longer held while the other
    // functions hear of the document and the view is fitted.
    scope.Unlock();
    app->SendMessageToFunctions(FNMSG_DOCUMENT_NEW, 0, 0, document);
    FitFirstView(document);
    return {BuildResult::Built, {}};
}

BuildOutcome BuildDibDocument(CKOR* context, const uint8_t* dib, size_t size)
{
    Ckor_MainApp* app = context ? context->GetApp() : nullptr;
    if (!app)
        return Fail(IDS_SCAN_NO_DOCUMENT);
    // These stay 0 for an unknown header or a block that is too short, and DibComplete refuses a
    // zero width.
    int64_t width = 0, height = 0;
    double dpiX = 0.0, dpiY = 0.0;
    if (dib && size >= 4) {
        const uint32_t header = static_cast<uint32_t>(Le32(dib));
        // This header carries no resolution, so the dpi stays 0.
        if (header == 12 && size >= 12) {
            width = Le16(dib + 4);
            height = Le16(dib + 6);
        } else if ((header == 40 || header == 108 || header == 124) && size >= header) {
            width = Le32(dib + 4);
            height = Le32(dib + 8);
            // The header counts pixels per metre; dividing by inches per metre, about 39.37, turns
            // 11811 into 300.
            const double inches = CGeoInfo::MeterToUnit(kInchUnit, 1.0);
            dpiX = Le32(dib + 24) / inches;
            dpiY = Le32(dib + 28) / inches;
        }
    }
    // A header that describes more than the block holds is no picture.
    if (!DibComplete(dib, size, width, height))
        return Fail(IDS_SCAN_UNKNOWN_FORMAT);
    // A negative height marks rows stored from the top down; the document's size needs the plain
    // count.
    const int64_t rows = height < 0 ? -height : height;
    // Pictures from this path are all titled with the number 1; no counter is kept.
    const std::string title = TextWithNumber(IDS_SCAN_TITLE, 1);
    COV_ImageInfo info(app);
    info.Init(3, 1, 2, 0);
    info.SetImageSize(width, rows);
    if (CGeoInfo* geo = info.InitGeoInfo())
        geo->CheckLowerRight(width, rows);

    Ckor_MainFrame* frame = context->GetMainFrame();
    BuildScope scope(frame);
    scope.StartProgress();
    Ckor_Document* document = app->CreateNewDocument(0, 0);
    if (!document)
        return Fail(IDS_SCAN_NO_DOCUMENT);
    if (!scope.Lock(document, -1))
        return {BuildResult::Silent, {}};
    SetTitle(document, title);
    int error = 0;
    Ckor_Raster* raster = AddRasterLayer(document, &info, title, &error);
    if (!raster) {
        scope.Abandon(document);
        return Fail(error);
    }
    // The copy only reads the block.
    if (!raster->CopyRasterFromDib(const_cast<uint8_t*>(dib), COV_Point64(0, 0), COV_Point64(width, rows), COV_Point64(0, 0), true)) {
        // From the lock on, a failed step has to close the half-built document, or it would stay
        // open in the application.
        scope.Abandon(document);
        return Fail(IDS_SCAN_UNKNOWN_FORMAT);
    }
    scope.EndProgress();
    FinishDocument(document, std::min(dpiX, dpiY));
    scope.Unlock();
    FitFirstView(document);
    return {BuildResult::Built, {}};
}

}  // namespace scan
