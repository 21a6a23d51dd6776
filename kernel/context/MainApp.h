#pragma once
// The facade of the program's application object. The program's application class derives
// from it; a Ckor_MainApp* handed to the kernel or a plug-in is that very object. Nobody
// allocates, copies or frees a facade.
//
// Members that find, create or walk windows, documents or class records are "switching": they
// make the module state recorded when the application was constructed current for the length
// of the call, so that texts and pictures loaded on the way come from the program's own
// resources. The rest forward.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Dib.h"
#include "platform/StringTable.h"
#include "platform/SysInfo.h"

class CKOR;
class CGeoInfo;
class COV_Object;
class ITransformerManager;
class Ckor_Attributes;
class Ckor_AppVariables;
class Ckor_Document;
class Ckor_FileManager;
class COV_ManagerVectorStyle;
class IProjectionsClassifier;
class QDialog;
class QWidget;
struct ORV_REQUEST;
class CRegisterClasses;
class Ckor_RegisterClasses;
class Ckor_fncFunctions;
class Ckor_MainFrame;
class Ckor_ManagerMacros;
class COV_ManagerFilters;
struct CRuntimeClass;

class Ckor_MainApp {
public:
    Ckor_MainApp(const Ckor_MainApp&) = delete;
    Ckor_MainApp& operator=(const Ckor_MainApp&) = delete;

    // --- What the program's application object provides ---
    virtual Ckor_fncFunctions* GetFncFunctions() = 0;
    virtual Ckor_MainFrame* GetMainFrame() = 0;
    virtual Ckor_ManagerMacros* GetManagerMacros() = 0;
    virtual COV_ManagerFilters* GetFilterManager() = 0;
    // The id of a name, or a new id (persistent command ids).
    virtual unsigned int GetID(const char* name, int lookupOnly) = 0;
    virtual void ReleaseID(unsigned int id, const char* name) = 0;
    // Delivers a function message on the user-interface thread (marshalled there from others).
    virtual void SendMessageToFunctions(uint32_t message, intptr_t wParam, intptr_t lParam, void* object) = 0;
    // Hands a function message to the main frame's delivery to every open document.
    virtual void SendMessageToDocuments(uint32_t message, intptr_t wParam, intptr_t lParam, void* object) = 0;
    // 1 starts the wait cursor, 0 ends it.
    virtual void WaitCursor(int on) = 0;
    // Appends one line (UTF-8) to the event log.
    virtual void AddEventLogLine(const std::string& text) = 0;
    // The application's registries and managers; null where the object has none.
    virtual Ckor_FileManager* GetFileManager() { return nullptr; }
    virtual Ckor_Attributes* GetAttributes() { return nullptr; }
    virtual Ckor_AppVariables* GetAppVariables() { return nullptr; }
    virtual COV_ManagerVectorStyle* GetStyleManager() { return nullptr; }
    virtual IProjectionsClassifier* GetProjectionsClassifier() { return nullptr; }
    // The main-thread call block; null while there is none (operations then run where called).
    virtual ORV_REQUEST* GetRequestBlock() { return nullptr; }

    // --- Kernel members ---
    // The function registry's context.
    CKOR* GetKor();
    // Registers a layer class without base names (a root class).
    int RegisterClassA(const char* name, CRuntimeClass* runtimeClass);
    // Registers a layer class with base names; the list ends at the first null pointer, which
    // must be passed as a pointer (nullptr), never as a plain 0.
    int RegisterClassA(const char* name, CRuntimeClass* runtimeClass, const char* baseName, ...);
    Ckor_RegisterClasses* GetRegisterClasses();
    // The kernel's own coordinate transformation between two georeferences, for this application
    // (CGeoInfo::CreateTransformManager); freed with its Release.
    ITransformerManager* CreateTransformManager(CGeoInfo* source, CGeoInfo* destination);

    // The module state recorded at construction (the program's resources).
    ov::ResourceModule* GetModuleState() const { return m_moduleState; }

    // --- Application services ---
    // Opens the file into a document (a new empty document for a null path); shows it when
    // `show` is set. Null when no format reads the file as a document, memory is short or the
    // document could not be made. Marshalled to the user-interface thread (call 101).
    Ckor_Document* OpenFile(const char* path, int show);
    // OpenFile (no path, show); sends FNMSG_DOCUMENT_NEW when a document was made and `notify`.
    Ckor_Document* CreateNewDocument(int show, int notify);
    // A new document from the new-document dialog; null when it was cancelled (call 108).
    Ckor_Document* CreateNewDocumentEx(int show, int notify);
    // Removes the document from the document template; 0 (call 106).
    int RemoveDocument(Ckor_Document* document);
    // 1 when the pointer is an open document (call 107).
    int IsDocument(const void* pointer);
    // The open documents in the framework's order. GetNextDocument (null) gives the first, the
    // last gives null, and a document that is not open gives the last one.
    Ckor_Document* GetFirstDocument();
    Ckor_Document* GetNextDocument(Ckor_Document* document);
    // The documents of that walk, in its order, into `out` (the first `capacity` of them); how
    // many there are. One look at the list for all of them, where the walk looks it up again at
    // every step: the frame passes the mouse messages to every document, twice a move.
    size_t ListDocuments(Ckor_Document** out, size_t capacity);
    // Every open document redraws at once, or invalidates, all its views (flags: redraw-layers;
    // every layer).
    void RedrawAllDocuments(int flags);
    void InvalidateAllDocuments(int flags);
    // 0 when an open document bears exactly that title, so the name is taken; 1 when it is free
    // (call 109).
    int FindOpenDocument(std::string name);
    // 0 none (or no main window), 1 the main frame, 2 a child frame, 3 a document, 4 a map view,
    // 6 a table view; for a kernel object its class id. A kernel object must be passed as the
    // address of its COV_Object (convert to COV_Object* before void*), or use the second form.
    int GetObjectType(const void* object);
    int GetObjectType(const COV_Object* object);
    // 1 the main frame's document area, 2 the window of a view of an open document, else 0.
    int GetWndType(const QWidget* window);
    // The version of the program (every module of the system carries the same): major and
    // minor of the product version, build and revision of the file version. 1.
    int GetVersionApp(uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision,
                      const void* module = nullptr);
    // A string of the version block by key ("CompanyName", "ProductName", "ProductVersion",
    // "FileVersion", "InternalName") into the buffer, cut to `size` - 1 bytes; 0 for another key.
    int GetAppInfo(const char* key, char* buffer, int size, const void* module = nullptr);
    // The next name of a series ("Слой" -> "Слой копия 1" -> "Слой копия 2" with "копия").
    static std::string IncrementString(const std::string& text, const std::string& separator);
    // Moves the rectangle into the desktop without changing its size.
    void CheckDialogRect(ov::RECT* rect);
    void CaptureTranslate(QWidget* window) { m_captureWindow.store(window); }
    QWidget* GetHWNDCaptureTranslate() const { return m_captureWindow.load(); }
    // Runs the dialog modally on the user-interface thread; its exec result (call 901). The
    // data travels with the call and is not read.
    int TranslateDialogModal(QDialog* dialog, void* data);
    // The next value of the application's 64-bit sequence: 1, 2, 3 ... from any thread.
    uint64_t InitialID() { return m_sequence.fetch_add(1) + 1; }
    // The per-user folder of the program (created when missing); 0 and the path untouched when
    // the application has no settings tree.
    int GetProfileUserDir(std::string& path);
    // The memory check that guards every opening and every new layer; shows the program's
    // message 134 when it fails and `showMessage` is set. 1 when there is enough memory.
    int IsMemAvailable(int showMessage);

protected:
    Ckor_MainApp();
    virtual ~Ckor_MainApp();

    // The application's layer-class registry.
    virtual CRegisterClasses* GetRegisterClassesImpl() = 0;

    // --- What the program's documents and windows provide to the services above ---
    // The documents of the document template, in the framework's order.
    virtual int GetDocumentCount() { return 0; }
    virtual Ckor_Document* GetDocumentAt(int index) { (void)index; return nullptr; }
    // An open document whose path equals `path` exactly: its first view that is not a preview
    // is shown and its frame brought to the top; null when none is open.
    virtual Ckor_Document* ActivateOpenDocument(const char* path) { (void)path; return nullptr; }
    // The template opens the path (or makes a new document for null) without showing it; after
    // an open the modified flag is cleared under a lock of kind 2. Null on failure.
    virtual Ckor_Document* OpenDocumentFromTemplate(const char* path) { (void)path; return nullptr; }
    // Shows the new document's first view, its normal placement shifted by the cascade offset
    // when the main frame's document-window layout flag is 0.
    virtual void ShowOpenedDocument(Ckor_Document* document, int cascadeOffset) { (void)document; (void)cascadeOffset; }
    // The new-document dialog and the document it confirms, named, sized and locked as the
    // dialog says, fitted and shown when `show`; null when cancelled or not made.
    virtual Ckor_Document* NewDocumentFromDialog(int show) { (void)show; return nullptr; }
    virtual void RemoveDocumentFromTemplate(Ckor_Document* document) { (void)document; }
    // The kind of a program object (2, 3, 4 or 6 as GetObjectType answers), 0 for others.
    virtual int ClassifyObject(const void* object) { (void)object; return 0; }
    // GetWndType's answer for a window.
    virtual int ClassifyWindow(const QWidget* window) { (void)window; return 0; }

private:
    ov::ResourceModule* m_moduleState;
    std::atomic<QWidget*> m_captureWindow{nullptr};
    std::atomic<uint64_t> m_sequence{0};
};

namespace ov {

// The cascade offset of a new document's window: 5 x ((n - 1) mod 10) pixels for the n-th
// open document.
int CascadeOffset(int openDocuments);
// The memory check on a given memory status with the setting "Использование памяти" (per
// cent; values above 95 count as 95).
bool MemoryIsAvailable(const MemoryStatus& status, int usagePercent);
// CheckDialogRect on a desktop of the given size.
void FitRectIntoDesktop(RECT* rect, int desktopWidth, int desktopHeight);

}  // namespace ov
