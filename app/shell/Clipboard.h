#pragma once
// The program's clipboard object: copy, cut and paste of layer content between documents
// through the system clipboard, pictures from other programs pasted as raster layers, and the
// selected area of a raster layer placed as a picture.
//
// Layer content never leaves this process: a copy fills the record (CClipboardObject) and
// places on the system clipboard only this process's id and a token drawn at start-up, under
// the MIME type of "OV_CLIPBOARD_FORMAT". Another process that places the same type (a second
// copy of the program, a stale entry) therefore names nothing here: the entry counts as this
// program's format only when both the id and the token match.
//
// Formats keep the numbers of the original platform: 8 is a packed DIB ("image/bmp" after its
// 14-byte file header, or a picture Qt decodes), 6 "image/tiff", 13 UTF-8 text, 1 plain text;
// 2 and 7 never appear here.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "document/Clipboard.h"
#include "raster/DibUtils.h"

class CClipboard;
class CGeoInfo;
class CMainFrame;
class COV_ImageInfo;
class Ckor_Document;
class Ckor_HistoryItem;
class Ckor_Layer;
class Ckor_LayerObject;
class Ckor_MainApp;
class Ckor_MainFrame;
class Ckor_Raster;
class CVectorLayer;
class QMimeData;

namespace ov {

// The MIME type that carries "OV_CLIPBOARD_FORMAT".
extern const char* const kClipboardMimeType;

// The id of a registered clipboard format: the same name always gives the same id, the first
// name 0xC000 and each new one the next.
unsigned int RegisterClipboardFormat(const std::string& name);

// A rectangle of map coordinates as the clipboard compares them: upper-left (x1, y1) and
// lower-right (x2, y2), y upward.
struct ClipRect {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool IsZero() const { return x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0; }
};
// The corners of a georeference; all zero for none.
ClipRect RectOfGeo(const CGeoInfo* geo);
// The intersection; all zero, and false, when it is empty (touching rectangles meet).
bool IntersectClipRects(const ClipRect& a, const ClipRect& b, ClipRect* out);

// The area of a raster that a copy or an image export takes: the raster's rectangle, the
// visible active selection's (or the raster's), and the selection layer that the raster
// command receives (null when hidden or absent). False when the two do not meet.
struct RasterArea {
    ClipRect raster;
    ClipRect selection;
    ClipRect meet;
    Ckor_Layer* selectionLayer = nullptr;
};
bool FindRasterArea(Ckor_Document* document, Ckor_LayerObject* raster, RasterArea* area);

// Runs the raster command "CopyRASTER com" as a program call on the raster layer with the
// selection layer (or null); true with the new raster, which the caller deletes, in *made.
bool RunCopyRaster(Ckor_MainApp* app, Ckor_Layer* layer, Ckor_Layer* selection, int cut, Ckor_Raster** made);

// Whether every colour-table entry of a DIB of at most 8 bits has red = green = blue.
bool GreyTable(const void* dib);

// The memory test of the image copy: the 32-bit image of the area at the raster's pixel size
// must stay below the available memory and 256 MiB. 0 for a pixel size that is not positive
// and finite, or a size that is not finite.
int ImageCopyFits(const ClipRect& meet, double pixelWidth, double pixelHeight, double available);

// The question of the vector paste ("add missing columns?"); answers 1 for yes. Tests replace
// it; by default a message box asks.
using ClipboardPrompt = std::function<int(const std::string& text)>;
void SetClipboardPrompt(ClipboardPrompt prompt);
int AskClipboardQuestion(const std::string& text);

}  // namespace ov

// The record of a copy, followed by the frame the routines reach the application through.
struct CClipboardObject {
    OV_CLIPBOART_OBJECT record;
    CMainFrame* frame;

    CClipboardObject();
    ~CClipboardObject();
    CClipboardObject(const CClipboardObject&) = delete;
    CClipboardObject& operator=(const CClipboardObject&) = delete;

    // Kind -1, count 0, the store emptied.
    void Reset();
    // Fills the record from the active document's edit layer; 1 on success.
    int CopyDispatch(int cut, int notify);
    // Adds the record's content to the document; 0.
    int PasteDispatch(Ckor_Document* document, int notify);
    // Removes what a cut copied from the active document's edit layer; 1 when done.
    int Delete(int notify);

    // The frame's application and active document.
    Ckor_MainApp* App() const;
    Ckor_Document* ActiveDocument() const;

private:
    int CopyRaster(Ckor_Document* document, Ckor_Layer* layer, int cut, int notify);
    int CopySelection(Ckor_Layer* layer);
    int CopyVector(Ckor_Layer* layer);
    int CopyText(Ckor_Layer* layer);
    int CopyGcp(Ckor_Document* document, Ckor_Layer* layer);
    int PasteRaster(Ckor_Document* document, int notify);
    int PasteSelection(Ckor_Document* document, int notify);
    int PasteVector(Ckor_Document* document, int notify);
    // Reads the vector block into the layer; the ids of the objects it added, in order.
    std::vector<int64_t> PasteVectorBlock(CVectorLayer* vector);
    int PasteText(Ckor_Document* document, int notify);
    int PasteGcp(Ckor_Document* document, int notify);
    // The cut's removal of a vector layer's active objects, each recorded in the item (when
    // there is one) with its id.
    void RemoveActiveObjects(Ckor_Layer* layer, int layerIndex, Ckor_HistoryItem* item);
    // The edit layer of the record's class, or a new one; -1 when none could be made. A new
    // layer is recorded in the history's last item at once, unless `recordLater` is given:
    // then *recordLater tells whether the caller must record it (RecordNewLayer) once it is
    // filled.
    int TargetLayer(Ckor_Document* document, const char* className, int notify, bool* recordLater = nullptr);
    // Records the layer at `index` as added, in the history's last item, as it is now: the
    // redo brings it back in this state.
    void RecordNewLayer(Ckor_Document* document, int index);
    // Record empty, result 0: a store that cannot grow ends a copy.
    int StoreFailed();
};
static_assert(offsetof(CClipboardObject, record) == 0);
static_assert(offsetof(CClipboardObject, frame) == 24);

// The exchange part: the frame, the owning clipboard object and the record.
class CClipboardExchange {
public:
    CMainFrame* frame = nullptr;
    CClipboard* owner = nullptr;
    CClipboardObject object;

    // Pastes one format of the clipboard into the document; 1 when something was done.
    int PasteFormat(int format, Ckor_Document* document, int notify);
    // A validated packed DIB as a new raster layer of the document; 1 on success.
    int PasteBitmap(int format, const ov::DibBlock& dib, Ckor_Document* document, int notify);
    // The active raster layer's selected area as a packed DIB; the format becomes 8 when a
    // raster layer was found. Empty when there is nothing to place.
    ov::DibBlock ExportImage(unsigned int* format);
};

class CClipboard : public Ckor_Clipboard {
public:
    CClipboard();
    ~CClipboard() override;

    void Init(CMainFrame* frame);

    // --- the facade
    int IsClipboardData() override;
    int GetClipboardFormat() override;
    int GetClipboardOVId() override { return static_cast<int>(m_registered); }
    // The system clipboard is always there to open.
    int OpenClipboardOject() override { return 1; }
    OV_CLIPBOART_OBJECT* GetClipboardOVObject() override;
    void CloseClipboardOject() override {}

    // --- the program's operations
    // Empties the record; empties the system clipboard only while it holds this process's own
    // entry, so what other programs placed survives start-up and exit.
    void Clear(int showErrors);
    int Copy(int cut, int notify);
    int Cut(int notify);
    int Delete(int notify);
    int Paste(int notify);
    int CopyImage();
    int CanCopy(int forCut);
    int CanCut() { return CanCopy(1); }
    int CanPaste();
    int CanCopyImage();

    // The accepted formats in their order of preference.
    int GetFormatCount() const { return kFormatCount; }
    unsigned int GetFormat(int i) const { return i >= 0 && i < kFormatCount ? m_formats[i] : 0; }
    // The validated DIB that the clipboard offers as format 8; empty when none.
    ov::DibBlock ClipboardDib();
    // What the own format's entry holds for this process.
    QByteArray OwnPayload() const;
    // Whether the clipboard holds this process's own entry.
    bool HoldsOwnEntry() const;
    CClipboardExchange& Exchange() { return m_exchange; }
    int IsBusy() const { return m_busy; }

private:
    static constexpr int kFormatCount = 7;
    // The raster-size test of the image copy, under the document lock.
    int ImageFitsInMemory(Ckor_Document* document);

    unsigned int m_formats[kFormatCount];
    CClipboardExchange m_exchange;
    CMainFrame* m_frame = nullptr;
    int m_busy = 0;
    int m_clearing = 0;
    unsigned int m_registered = 0;
};
