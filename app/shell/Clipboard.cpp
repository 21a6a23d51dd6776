// The clipboard object: its formats, the token of its own entry, and the top-level operations
// with their enable tests.
#include "shell/Clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QWidget>

#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include "context/Document.h"
#include "context/Functions.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "core/VirtualMem.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "raster/RasterChif.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "services/AppVariables.h"
#include "shell/MainWindow.h"
#include "shell/ProgramStrings.h"
#include "vector/Vector.h"

namespace ov {

// Copied map data stays in a record inside this process, and the system clipboard carries only a
// token that says whose it is. Copy resets the record, fills it through the exchange object and
// then places the token; Paste takes the first format present in a fixed order, locks the active
// document and hands the format to the exchange. CopyImage differs in that it publishes a real
// bitmap for other programs. Init must run first, because it joins the exchange to its owner and
// frame. The copy, paste and enable calls share m_busy, which turns away a call made while another
// is still running.
const char* const kClipboardMimeType = "application/x-ov-clipboard-format";

unsigned int RegisterClipboardFormat(const std::string& name)
{
    static std::mutex lock;
    static std::map<std::string, unsigned int> formats;
    std::lock_guard<std::mutex> hold(lock);
    const auto found = formats.find(name);
    if (found != formats.end())
        return found->second;
    // Nothing is ever removed from the map, so its size gives the next free id: the first name
    // gets 0xC000, the second 0xC001, and asking for the first again returns 0xC000. The ids hold
    // within this process only.
    const auto id = static_cast<unsigned int>(0xC000 + formats.size());
    formats.emplace(name, id);
    return id;
}

namespace {

ClipboardPrompt& Prompt()
{
    // Built on first use, so it exists however early a prompt is set.
    static ClipboardPrompt prompt;
    return prompt;
}

// This process's id and 16 random bytes, drawn once.
const QByteArray& ProcessToken()
{
    static const QByteArray token = [] {
        QByteArray bytes;
        const int64_t pid = static_cast<int64_t>(::getpid());
        bytes.append(reinterpret_cast<const char*>(&pid), sizeof(pid));
        // A process id can be used again after its process ends; the random words keep an entry
        // left by such a process from matching. The token is 8 + 4 * 4 = 24 bytes.
        std::random_device device;
        for (int i = 0; i < 4; ++i) {
            const uint32_t word = device();
            bytes.append(reinterpret_cast<const char*>(&word), sizeof(word));
        }
        return bytes;
    }();
    return token;
}

// Null when no GUI application object exists, as in a console run or after the application is
// destroyed, so callers test the result before using it.
QClipboard* SystemClipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

const QMimeData* ClipboardData()
{
    QClipboard* clipboard = SystemClipboard();
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

}  // namespace

// Setting an empty prompt brings the message box back.
void SetClipboardPrompt(ClipboardPrompt prompt)
{
    Prompt() = std::move(prompt);
}

// A prompt's answer is returned as it is; the message box gives 1 for Yes and 0 for anything else.
int AskClipboardQuestion(const std::string& text)
{
    if (Prompt())
        return Prompt()(text);
    const auto answer = QMessageBox::question(QApplication::activeWindow(), QString::fromStdString(ProgramString(23)),
                                              QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No);
    return answer == QMessageBox::Yes ? 1 : 0;
}

}  // namespace ov

// ---------------------------------------------------------------- CClipboard

CClipboard::CClipboard()
{
    m_registered = ov::RegisterClipboardFormat("OV_CLIPBOARD_FORMAT");
    // The order is the order of preference in GetClipboardFormat: the program's own record, then
    // pictures, then text.
    const unsigned int formats[kFormatCount] = {m_registered, OV_CF_DIB, OV_CF_BITMAP, OV_CF_TIFF,
                                                OV_CF_UNICODETEXT, OV_CF_TEXT, OV_CF_OEMTEXT};
    std::memcpy(m_formats, formats, sizeof(formats));
    m_exchange.owner = nullptr;
    m_exchange.frame = nullptr;
}

CClipboard::~CClipboard()
{
    // Takes the token off the system clipboard as well, since the record it stands for goes with
    // this object.
    Clear(0);
}

void CClipboard::Init(CMainFrame* frame)
{
    m_frame = frame;
    m_exchange.frame = frame;
    m_exchange.owner = this;
    m_exchange.object.frame = frame;
    std::string folder;
    if (Ckor_MainApp* app = m_exchange.object.App())
        if (Ckor_AppVariables* variables = app->GetAppVariables())
            folder = variables->GetTempPath();
    // Without an application, its variables or a temp path, the store gets a null folder instead
    // of an empty name.
    m_exchange.object.record.store->InitMemory(0, folder.empty() ? nullptr : folder.c_str(), nullptr, 0);
    Clear(1);
}

QByteArray CClipboard::OwnPayload() const
{
    return ov::ProcessToken();
}

// Another running copy of the program uses the same MIME type, so the type alone proves nothing;
// the bytes must equal this process's token.
bool CClipboard::HoldsOwnEntry() const
{
    const QMimeData* data = ov::ClipboardData();
    return data && data->hasFormat(ov::kClipboardMimeType) && data->data(ov::kClipboardMimeType) == OwnPayload();
}

int CClipboard::GetClipboardFormat()
{
    const QMimeData* data = ov::ClipboardData();
    if (!data || data->formats().isEmpty())
        return -1;
    // The first match wins: a clipboard with both a DIB and plain text reports OV_CF_DIB.
    // OV_CF_BITMAP and OV_CF_OEMTEXT are listed but never reported as present.
    for (const unsigned int format : m_formats) {
        bool present = false;
        switch (format) {
        case OV_CF_DIB:
            present = ov::MimeHasPackedDib(data);
            break;
        case OV_CF_TIFF:
            present = data->hasFormat("image/tiff");
            break;
        case OV_CF_UNICODETEXT:
            present = data->hasFormat("text/plain;charset=utf-8");
            break;
        case OV_CF_TEXT:
            present = data->hasFormat("text/plain");
            break;
        case OV_CF_BITMAP:
        case OV_CF_OEMTEXT:
            break;
        default:
            // Another process's entry, or a stale one, counts as absent.
            present = format == m_registered && HoldsOwnEntry();
            break;
        }
        if (present)
            return static_cast<int>(format);
    }
    return -1;
}

int CClipboard::IsClipboardData()
{
    return GetClipboardFormat() > 0 ? 1 : 0;
}

// The record still belongs to the clipboard object, and the next Clear resets it, so callers must
// neither free the pointer nor keep it.
OV_CLIPBOART_OBJECT* CClipboard::GetClipboardOVObject()
{
    if (GetClipboardFormat() != static_cast<int>(m_registered))
        return nullptr;
    return &m_exchange.object.record;
}

ov::DibBlock CClipboard::ClipboardDib()
{
    return ov::PackedDibFromMime(ov::ClipboardData());
}

void CClipboard::Clear(int showErrors)
{
    (void)showErrors;   // opening and emptying the system clipboard cannot fail here
    // Stops a call that comes back in while the record or the system clipboard is being emptied.
    if (m_clearing)
        return;
    m_clearing = 1;
    m_exchange.object.Reset();
    // Only the program's own entry is removed; what another program has placed there stays.
    if (HoldsOwnEntry())
        if (QClipboard* clipboard = ov::SystemClipboard())
            clipboard->clear(QClipboard::Clipboard);
    m_clearing = 0;
}

int CClipboard::Copy(int cut, int notify)
{
    if (m_busy)
        return 0;
    m_busy = 1;
    Clear(1);
    const int result = m_exchange.object.CopyDispatch(cut, notify);
    // The entry is placed even when the copy failed: a paste of the empty record adds nothing.
    if (QClipboard* clipboard = ov::SystemClipboard()) {
        auto* data = new QMimeData;
        data->setData(ov::kClipboardMimeType, OwnPayload());
        // The clipboard takes ownership of the data object, so it is not deleted here.
        clipboard->setMimeData(data, QClipboard::Clipboard);
    }
    m_busy = 0;
    return result;
}

int CClipboard::Cut(int notify)
{
    const int copied = Copy(1, notify);
    if (!copied)
        return 0;
    // Bitwise: 1 & 1 gives 1, while a failed delete makes the whole cut report 0 although the copy
    // stays on the clipboard.
    return copied & Delete(notify);
}

int CClipboard::Delete(int notify)
{
    return m_exchange.object.Delete(notify);
}

int CClipboard::Paste(int notify)
{
    if (m_busy)
        return 0;
    m_busy = 1;
    int result = 0;
    Ckor_MainApp* app = m_exchange.object.App();
    // Too little memory or no application gives -1, which leaves the document null and the result
    // 0.
    const int format = app && app->IsMemAvailable(1) ? GetClipboardFormat() : -1;
    Ckor_Document* document = format >= 1 ? m_exchange.object.ActiveDocument() : nullptr;
    if (document && document->LockDocument(4, nullptr, -1, 0)) {
        result = m_exchange.PasteFormat(format, document, notify);
        // The exclusive lock is given back before the views are invalidated and the functions
        // told, so their handlers do not meet it.
        document->UnlockDocument(4, nullptr, -1);
        document->InvalidateViews(1, -1);
        if (result && notify)
            app->SendMessageToFunctions(2001001, 0, 0, document);
    }
    m_busy = 0;
    return result;
}

int CClipboard::CopyImage()
{
    if (m_busy)
        return 0;
    m_busy = 1;
    Clear(1);
    unsigned int format = 0;
    const ov::DibBlock dib = m_exchange.ExportImage(&format);
    if (QClipboard* clipboard = ov::SystemClipboard()) {
        if (dib) {
            // The rows of a 24- or 32-bit image follow its 40-byte header at once.
            const uint64_t length =
                40 + static_cast<uint64_t>(ov::DibRowBytes(DIBWidth(dib.get()), DIBBytesPerPixel(dib.get()) * 8))
                         * static_cast<uint64_t>(DIBHeight(dib.get()));
            // A DIB in memory has no file header, so one is put in front. For 100 by 50 pixels at
            // 24 bits, a row is 300 bytes, length is 40 + 15000 = 15040, bfSize is 15054 and the
            // pixels start at 54. The structure must be packed to 14 bytes for these offsets to
            // hold.
            ov::BITMAPFILEHEADER file{};
            file.bfType = 0x4D42;
            file.bfSize = static_cast<uint32_t>(14 + length);
            file.bfOffBits = 14 + 40;
            QByteArray bmp(reinterpret_cast<const char*>(&file), sizeof(file));
            bmp.append(reinterpret_cast<const char*>(dib.get()), static_cast<qsizetype>(length));
            auto* data = new QMimeData;
            data->setData("image/bmp", bmp);
            // The decoded image goes beside the raw bytes, so that receivers asking Qt for an
            // image rather than for BMP data are served too.
            data->setImageData(QImage::fromData(bmp, "BMP"));
            clipboard->setMimeData(data, QClipboard::Clipboard);
        } else {
            // With no image to offer, the clipboard is emptied whoever owned its content.
            clipboard->clear(QClipboard::Clipboard);
        }
    }
    m_busy = 0;
    return dib ? 1 : 0;
}

int CClipboard::CanPaste()
{
    if (m_busy)
        return 0;
    if (GetClipboardFormat() < 1)
        return 0;
    Ckor_Document* document = m_exchange.object.ActiveDocument();
    if (!document)
        return 0;
    // Only looks at the lock without taking it, so Paste can still be refused a moment later.
    return document->IsLockDocument(4) <= 0 ? 1 : 0;
}

int CClipboard::CanCopy(int forCut)
{
    if (m_busy)
        return 0;
    Ckor_Document* document = m_exchange.object.ActiveDocument();
    // The use lock is held while the layers are examined; every path below must reach the unlock
    // at the end.
    if (!document || !document->LockDocument(2, nullptr, -1, 0))
        return 0;
    int result = 0;
    Ckor_Layers* layers = document->GetLayers();
    const int edit = layers ? layers->GetNumFirstEditLayer() : -1;
    Ckor_Layer* layer = edit >= 0 ? layers->GetLayer(edit) : nullptr;
    if (layer) {
        result = 1;
        if (Ckor_Raster* raster = Ckor_Layer::GetRaster(layer)) {
            if (forCut && !raster->IsModeEdit()) {
                result = 0;
            } else {
                // Only a visible selection limits the copy, so only a visible one can disable it.
                ov::RasterArea area;
                auto* object = static_cast<CRasterChif*>(raster);
                const bool meets = ov::FindRasterArea(document, object, &area);
                // Equal corners count as no selection: (5,5)-(5,5) leaves the copy enabled, while
                // (5,5)-(9,9) lying off the raster disables it. The test applies only to a raster
                // with geo information and a document with a selection layer.
                const ov::ClipRect& sel = area.selection;
                if (object->GetObjectInfo() && object->GetObjectInfo()->GetGeoInfoA() && area.selectionLayer
                    && !(sel.x1 == sel.x2 && sel.y1 == sel.y2) && !meets)
                    result = 0;
            }
        } else if (Ckor_Vector* vector = dynamic_cast<Ckor_Vector*>(Ckor_Layer::GetVector(layer))) {
            result = vector->GetActiveCount() >= 1 ? 1 : 0;
        } else if (Ckor_LayerObject* object = Ckor_Layer::GetSelection(layer)) {
            auto* selection = dynamic_cast<Ckor_Selection*>(object);
            // An active item of -1 means that none is chosen.
            result = selection && selection->GetActiveItem() != -1 ? 1 : 0;
        }
    }
    document->UnlockDocument(2, nullptr, -1);
    return result;
}

int CClipboard::CanCopyImage()
{
    if (m_busy)
        return 0;
    Ckor_Document* document = m_exchange.object.ActiveDocument();
    if (!document || !document->LockDocument(2, nullptr, -1, 0))
        return 0;
    const int result = ImageFitsInMemory(document);
    document->UnlockDocument(2, nullptr, -1);
    return result;
}

// ---------------------------------------------------------------- CClipboardExchange

int CClipboardExchange::PasteFormat(int format, Ckor_Document* document, int notify)
{
    if (!document)
        return 0;
    switch (format) {
    // The paste method is looked up by name, so any focused widget that declares it to Qt will do,
    // whatever its class; the direct call finishes before this returns.
    case OV_CF_TEXT:
    case OV_CF_UNICODETEXT:
        // The focused edit control takes the text, as its own paste would.
        if (QWidget* focus = QApplication::focusWidget())
            if (focus->metaObject()->indexOfMethod("paste()") >= 0)
                QMetaObject::invokeMethod(focus, "paste", Qt::DirectConnection);
        document->SetModifiedFlag(1);
        return 1;
    case OV_CF_DIB: {
        const ov::DibBlock dib = owner ? owner->ClipboardDib() : ov::DibBlock{};
        // Leaves before the document is marked as modified.
        if (!dib)
            return 0;
        PasteBitmap(OV_CF_DIB, dib, document, notify);
        break;
    }
    default:
        if (owner && format == owner->GetClipboardOVId()) {
            // Asked again because another program may have replaced the entry since the format was
            // chosen.
            if (!owner->HoldsOwnEntry())
                return 0;
            object.PasteDispatch(document, notify);
        }
        break;
    }
    document->SetModifiedFlag(1);
    return 1;
}
