// The application services of the application facade: opening and making documents, walking
// them, classifying objects and windows, the version block, series names, the memory check and
// the per-user folder.

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Attributes.h"
#include "core/Object.h"
#include "core/Version.h"
#include "services/AppFolders.h"
#include "context/FunctionRecords.h"
#include "context/KernelMessage.h"
#include "context/MainApp.h"
#include "context/MainThreadCall.h"
#include "platform/Cp1251.h"

namespace ov {

// Steps by 5 for each further document and starts over after ten: 1 gives 0, 2 gives 5, 10 gives
// 45 and 11 gives 0 again. Without the test for counts below 1, a count of 0 would give -5.
int CascadeOffset(int openDocuments)
{
    if (openDocuments < 1)
        return 0;
    return 5 * ((openDocuments - 1) % 10);
}

// Tests four conditions, and one failure is enough for false. With usagePercent 70 the load must
// be below 70, and at least 30 percent of both the virtual and the physical memory must be
// available.
bool MemoryIsAvailable(const MemoryStatus& status, int usagePercent)
{
    // The cap keeps a reserve whatever the setting: 100 percent is treated as 95, so 5 percent
    // must still be free.
    const double p = std::min(usagePercent / 100.0, 0.95);
    const double loadLimit = std::min(std::round(100.0 * p), 99.0);
    if (static_cast<double>(status.memoryLoad) >= loadLimit)
        return false;
    if (static_cast<double>(status.availableVirtual) < (1.0 - p) * static_cast<double>(status.totalVirtual))
        return false;
    if (static_cast<double>(status.availablePhysical) < (1.0 - p) * static_cast<double>(status.totalPhysical))
        return false;
    // A fixed floor on top of the shares, in the unit of the status fields; it decides when the
    // total is so small that even the required share falls below it.
    return status.availablePhysical >= 20000;
}

// Moves the rectangle without changing its size. On a desktop 1920 wide, a rectangle from 1800 to
// 2200 has width 400 and moves to 1520..1920.
void FitRectIntoDesktop(RECT* rect, int desktopWidth, int desktopHeight)
{
    if (!rect)
        return;
    const int32_t width = rect->right - rect->left;
    const int32_t height = rect->bottom - rect->top;
    int32_t left = std::min(rect->left, desktopWidth - width);
    int32_t top = std::min(rect->top, desktopHeight - height);
    // The clamp to 0 has to come last. A rectangle 2000 wide on a desktop of 1920 gets left = -80
    // above; this puts it at 0, so its left edge stays visible and the right edge sticks out.
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    *rect = {left, top, left + width, top + height};
}

}  // namespace ov

namespace {

// The percentage used by IsMemAvailable when there are no settings or the item is missing from
// them.
constexpr int kDefaultMemoryUsage = 70;

}  // namespace

int Ckor_MainApp::RemoveDocument(Ckor_Document* document)
{
    if (ORV_REQUEST* block = GetRequestBlock(); MustMarshal(block)) {
        int result = 0;
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_REMOVE_DOCUMENT, &document);
        return result;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    // A null document is ignored, and the result of the direct path is 0 either way, so it does
    // not tell whether something was removed.
    if (document)
        RemoveDocumentFromTemplate(document);
    return 0;
}

// The pointer is only compared with the addresses of the open documents and not followed, so a
// pointer to a document that has since been closed may be asked about too.
int Ckor_MainApp::IsDocument(const void* pointer)
{
    if (ORV_REQUEST* block = GetRequestBlock(); MustMarshal(block)) {
        int result = 0;
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_IS_DOCUMENT, &pointer);
        return result;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    if (!pointer)
        return 0;
    const int n = GetDocumentCount();
    for (int i = 0; i < n; ++i)
        if (static_cast<const void*>(GetDocumentAt(i)) == pointer)
            return 1;
    return 0;
}

Ckor_Document* Ckor_MainApp::GetFirstDocument()
{
    ov::ResourceModuleScope scope(m_moduleState);
    return GetDocumentCount() > 0 ? GetDocumentAt(0) : nullptr;
}

// Finds the document's place in the list anew at each call. Null starts the walk at the first
// document, and the last document gives null, which ends the loops in RedrawAllDocuments,
// InvalidateAllDocuments and FindOpenDocument.
Ckor_Document* Ckor_MainApp::GetNextDocument(Ckor_Document* document)
{
    ov::ResourceModuleScope scope(m_moduleState);
    const int n = GetDocumentCount();
    if (n <= 0)
        return nullptr;
    if (!document)
        return GetDocumentAt(0);
    for (int i = 0; i < n; ++i)
        if (GetDocumentAt(i) == document)
            return i + 1 < n ? GetDocumentAt(i + 1) : nullptr;
    // A document that is not in the list is answered with the last one, not with null.
    return GetDocumentAt(n - 1);
}

// Returns the number of documents, not the number written: with 5 open and capacity 3, three are
// stored and 5 is returned. Capacity 0 leaves `out` untouched and so serves to ask for the size.
size_t Ckor_MainApp::ListDocuments(Ckor_Document** out, size_t capacity)
{
    ov::ResourceModuleScope scope(m_moduleState);
    const int n = GetDocumentCount();
    size_t count = 0;
    // The walk ends at the first null, as GetNextDocument's does.
    for (int i = 0; i < n; ++i, ++count) {
        Ckor_Document* document = GetDocumentAt(i);
        if (!document)
            break;
        if (count < capacity)
            out[count] = document;
    }
    return count;
}

int Ckor_MainApp::GetObjectType(const void* object)
{
    // The history asks for each object it records: the frame is looked up once.
    Ckor_MainFrame* frame = object ? GetMainFrame() : nullptr;
    if (!frame)
        return 0;
    if (object == static_cast<const void*>(frame))
        return 1;
    // Objects the application can classify itself must be sorted out before the cast below,
    // because that cast takes whatever is left to be a COV_Object.
    if (const int kind = ClassifyObject(object))
        return kind;
    // A cast from void* adjusts nothing, so the caller must have passed the address of the
    // COV_Object part itself.
    return static_cast<const COV_Object*>(object)->GetClassID();
}

// The type is known here, so the object is asked directly; as in the untyped overload, the answer
// is 0 while there is no main frame.
int Ckor_MainApp::GetObjectType(const COV_Object* object)
{
    if (!object || !GetMainFrame())
        return 0;
    return object->GetClassID();
}

int Ckor_MainApp::GetWndType(const QWidget* window)
{
    ov::ResourceModuleScope scope(m_moduleState);
    return window ? ClassifyWindow(window) : 0;
}

// Each output pointer may be null when that part is not wanted. The parts are cut to 16 bits, so
// they must stay below 65536 to arrive whole.
int Ckor_MainApp::GetVersionApp(uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision,
                                const void* /*module*/)
{
    // One version a.b.c.d is built into every module of the system, as product and as file
    // version alike.
    const ov::ProductVersion v = ov::GetProductVersion();
    if (major)
        *major = static_cast<uint16_t>(v.major);
    if (minor)
        *minor = static_cast<uint16_t>(v.minor);
    if (build)
        *build = static_cast<uint16_t>(v.build);
    if (revision)
        *revision = static_cast<uint16_t>(v.revision);
    return 1;
}

// Keys are compared byte for byte, case included. An unknown key returns 0 and leaves the buffer
// as it was.
int Ckor_MainApp::GetAppInfo(const char* key, char* buffer, int size, const void* /*module*/)
{
    if (!key || !buffer || size <= 0)
        return 0;
    std::string value;
    if (std::strcmp(key, "CompanyName") == 0)
        value = ov::GetCompanyName();
    else if (std::strcmp(key, "ProductName") == 0)
        value = ov::GetProductName();
    else if (std::strcmp(key, "ProductVersion") == 0 || std::strcmp(key, "FileVersion") == 0)
        value = ov::VersionString();
    else if (std::strcmp(key, "InternalName") == 0)
        value = "ORV";
    else
        return 0;
    // `size` was checked to be positive above, so the conversion to size_t cannot wrap to a huge
    // capacity.
    ov::Utf8CopyToBuffer(value, buffer, static_cast<size_t>(size));
    return 1;
}

// Raises the number at the end of a series name or starts a series. With separator "copy", "Layer"
// becomes "Layer copy 1" and "Layer copy 9" becomes "Layer copy 10".
std::string Ckor_MainApp::IncrementString(const std::string& text, const std::string& separator)
{
    // The number at the end and the run of zeros that leads it.
    size_t start = text.size();
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    bool numbered = false;
    if (start > 0) {
        // `start - 1` is the first character that is not a digit.
        const size_t marker = start - 1;
        // One character is expected between separator and number. In "Layer copy 9" the digits
        // start at 11, the marker is the space at 10, and "copy" must fill positions 6 to 9.
        if (separator.empty())
            numbered = true;
        else
            numbered = marker >= separator.size()
                && text.compare(marker - separator.size(), separator.size(), separator) == 0;
    }
    if (!numbered)
        return text + " " + separator + " 1";

    // Leading zeros are set aside and put back unchanged: "007" gives "008", while "009" gives
    // "0010", because the carry adds a digit and no zero is dropped for it.
    const std::string digits = text.substr(start);
    size_t zeros = 0;
    while (zeros < digits.size() && digits[zeros] == '0')
        ++zeros;
    // An all-zero number keeps its leading zeros but the last one, which the new number takes.
    std::string kept = digits.substr(0, zeros);
    if (zeros == digits.size() && !kept.empty())
        kept.pop_back();
    // Add one to the significant digits as text, so that no length of number overflows.
    std::string number = digits.substr(zeros);
    // Reached for an all-zero number or when no digits follow the marker. "000" keeps "00" and
    // counts 0 up to 1, giving "001".
    if (number.empty())
        number = "0";
    int i = static_cast<int>(number.size()) - 1;
    // Carries from the right: each 9 turns to 0 and the first other digit is raised, so "199"
    // becomes "200". Only a number made of nines runs off the left end, leaving i at -1, and gets
    // a 1 in front.
    for (; i >= 0; --i) {
        if (number[static_cast<size_t>(i)] == '9') {
            number[static_cast<size_t>(i)] = '0';
        } else {
            ++number[static_cast<size_t>(i)];
            break;
        }
    }
    if (i < 0)
        number.insert(number.begin(), '1');
    return text.substr(0, start) + kept + number;
}

void Ckor_MainApp::CheckDialogRect(ov::RECT* rect)
{
    // A program with just a QCoreApplication has no screens to ask, so the rectangle is then left
    // unchanged.
    if (!rect || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Only the size of the primary screen is used; the rectangle is fitted to a desktop that
    // starts at 0,0.
    const QRect desktop = screen->geometry();
    ov::FitRectIntoDesktop(rect, desktop.width(), desktop.height());
}

// Returns what the dialog's exec returns, and 0 for a null dialog. Qt widgets may be used only in
// the main thread, hence the hand-over, which names the dialog itself as the object of the call.
int Ckor_MainApp::TranslateDialogModal(QDialog* dialog, void* /*data*/)
{
    if (!dialog)
        return 0;
    if (ORV_REQUEST* block = GetRequestBlock(); MustMarshal(block)) {
        int result = 0;
        CallInMainThread(*block, dialog, &result, ORV_CALL_DIALOG_DO_MODAL, {});
        return result;
    }
    return dialog->exec();
}

int Ckor_MainApp::GetProfileUserDir(std::string& path)
{
    // The attributes serve only as a condition here; without them `path` keeps its old value.
    // UserDataFolder also creates the missing folder levels.
    if (!GetAttributes())
        return 0;
    path = ov::UserDataFolder();
    return 1;
}

int Ckor_MainApp::IsMemAvailable(int showMessage)
{
    // The setting is read again at each call, so a change takes effect at the next check.
    int usage = kDefaultMemoryUsage;
    if (Ckor_Attributes* settings = GetAttributes())
        if (Ckor_AttributeValue* item = settings->Item("Общие", "Использование памяти"))
            usage = item->GetInt();
    if (ov::MemoryIsAvailable(ov::GetMemoryStatus(), usage))
        return 1;
    if (showMessage) {
        ov::ResourceModuleScope scope(m_moduleState);
        ov::ShowKernelMessage(ov::LoadResourceString(134));
    }
    return 0;
}
