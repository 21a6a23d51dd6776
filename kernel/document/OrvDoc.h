#pragma once
// The kernel side of the program's document: what it owns (layer list, undo history,
// description, lock manager), how it is built and ended, how a file is read into it, how it
// closes while commands still hold locks, its title and modified mark, and its saving. The
// program's document derives from it and supplies the window side (views, frames, dialogs,
// the recent-file list) through the virtual hooks below.
//
// Saving always writes "~fn" and the file name in the target's folder and renames it over the
// target once the plug-in reported success, so a failed or cancelled save leaves the old file
// as it was.

#include <memory>
#include <string>
#include <vector>

#include "context/Arguments.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Layers.h"
#include "document/DocumentInfo.h"
#include "document/History.h"
#include "platform/StringTable.h"

class CKOR;
class CLockManager;
class Ckor_MainFrame;

// The argument object of "CloseDocument" and "SaveDocument": a folder text and a document.
// Record: i32 total (text length + 8), i32 text length, the text's bytes.
class Carg_doc : public Ckor_Arguments {
public:
    Carg_doc() = default;
    Carg_doc(Ckor_Document* document, const std::string& folder)
        : m_text(folder)
        , m_document(document)
    {
    }
    ~Carg_doc() override;
    int GetSerializeSize(void* buffer, int read) override;
    // Reading through a bare buffer trusts the record's own sizes only as far as they agree;
    // stored records come back through ReadRecord, which knows their bytes.
    int Serialize(void* buffer, int read) override;
    std::string ToString() override;
    int ReadRecord(const void* data, size_t size) override;

    const std::string& GetText() const { return m_text; }
    void SetText(const std::string& text) { m_text = text; }
    Ckor_Document* GetDocument() const { return m_document; }
    void SetDocument(Ckor_Document* document) { m_document = document; }

private:
    std::string m_text;
    Ckor_Document* m_document = nullptr;
};

class COrvDoc : public Ckor_Document {
public:
    // The document's own context is copied from the kernel's external one.
    COrvDoc();
    explicit COrvDoc(CKOR* kor);
    ~COrvDoc() override;

    // ---- parts
    Ckor_Layers* GetLayers() override { return m_layers.get(); }
    Ckor_History* GetHistory() override { return &m_history; }
    CHistory& History() { return m_history; }
    CGeoInfo* GetDocGeoInfo() override;
    CDocumentInfo* GetInfo() const { return m_info.get(); }
    Ckor_MainApp* GetMainApp() const { return GetApp(); }
    Ckor_MainFrame* GetMainFrame() const { return m_mainFrame; }
    void SetPrintResolution(double x, double y, int unit) override;
    int UpdateDocSize(int redraw, int notify) override;

    // ---- title, path and the modified mark
    std::string GetTitle() const override { return m_title; }
    std::string GetPathName() const override { return m_path; }
    // The framework's path setter: the title follows the file name; entered in the recent-file
    // list when asked (never for a preview document).
    void SetPathName(const std::string& path, bool addToRecent);
    // Sets the title and the description's "Название"; with notify sends 2001004.
    void SetTitle(const std::string& title, int notify);
    // The mark of the document and of every layer.
    void SetModified(int modified);
    int GetAskOptions() const { return m_askOptions; }
    int GetSaveAs() const { return m_saveAs; }
    void SetSaveAs(int on) { m_saveAs = on; }

    // ---- life of the document
    // The framework's new document: the baseline item "Новый".
    int OnNewDocument();
    // Opens a file under an exclusive lock; 0 when the lock is refused or nothing was read.
    int OnOpenDocument(const char* path);
    // Reads a file's objects (-1 every one) into the emptied document; 1 or 0.
    int ReadFile(const char* path, int object);
    // The new-document service's initialisation.
    void InitNewDocument(const std::string& title, int64_t width, int64_t height, int resolution, int unit, int notify);
    // Names the document as a copy ("Копия"): the text goes in front of the file name.
    void NameAsCopy(const std::string& text);
    // Empties the document for the preview: title "Пустой документ", no layers, a new description.
    void ClearDocument(int notify);
    // The framework's close: through "CloseDocument" when registered, else here; deferred while
    // locks are held.
    void CloseDocument();
    // Asked before closing: 1 close, 0 stay open.
    int SaveModified();

    // ---- saving
    // The path's format, then the save procedure without rebinding; 1 or 0.
    int Save(const char* path, int askOptions) override;
    // File > Save: under an exclusive lock; 1 saved, 0 not.
    int OnFileSave();
    // File > Save As: under an exclusive lock through "SaveDocument".
    int OnFileSaveAs();
    // Save without the lock: in place when the path qualifies, else "SaveDocument".
    int SaveNoLock();
    // The framework's save in place.
    int OnSaveDocument(const std::string& path);
    // Save As (folder in and out); 1 saved, 0 cancelled or failed.
    int SaveAs(std::string& folder);
    // Runs "SaveDocument" for this document with an empty folder.
    int RunSaveDocument();
    // Saves through the layer list's procedure with the wait cursor; on a result of 2 clears
    // the modified mark. 1 or 0.
    int DoSave(const std::string& path, int format, int askOptions, int rebind);
    // The layer list's save procedure. 1 written (and *bound set for a plug-in result of 2), 0
    // cancelled or failed; nothing of the target is touched unless the plug-in succeeded.
    int SaveLayers(const std::string& path, int format, int askOptions, int* bound, int rebind, int notify);

    // The temporary name of a path: "~fn" before the file name, in the same folder.
    static std::string TemporaryName(const std::string& path);

    // The execute callbacks of the built-in functions.
    static bool CloseDocumentProc(CKOR* kor, OV_PARAM* param);
    static bool SaveDocumentProc(CKOR* kor, OV_PARAM* param);
    static Ckor_Arguments* CreateArguments(CKOR* kor, int reserved);
    // The records with which the program registers "CloseDocument" and "SaveDocument".
    static OV_FUNCTION_IDENTIFY CloseDocumentRecord();
    static OV_FUNCTION_IDENTIFY SaveDocumentRecord();

protected:
    // ---- what the program's document provides
    // The save dialog: proposal and filter in, the chosen path and the 1-based filter index out.
    // 1 on OK. The kernel has no dialog of its own: without the program nothing is chosen.
    virtual int AskSavePath(const std::string& proposal, const std::string& filter, int initialFilter,
                            std::string* chosen, int* chosenFilter);
    // A question: 1 OK or Yes, 2 No, 0 Cancel. `buttons` 1 OK/Cancel, 3 Yes/No/Cancel.
    virtual int Ask(const std::string& text, int buttons);
    virtual void AddToRecentFiles(const std::string& path) { (void)path; }
    // Views (invalidating and redrawing them is the document facade's): stop their drawing,
    // detach the preview views.
    virtual void StopDrawing() {}
    virtual void DetachPreviewViews() {}
    // The framework's close of the document (the program removes its frames); the kernel's own
    // document deletes itself.
    virtual void FrameworkClose();
    // The framework's open step before reading (empties the document); 1 on success.
    virtual int FrameworkOpen(const char* path) { (void)path; return 1; }

private:
    void Construct(CKOR* kor);
    // Gives the lock manager up for closing; 1 when the document may close now.
    int ReleaseLockManager();

    std::unique_ptr<CKOR> m_kor;
    CHistory m_history;
    std::unique_ptr<CDocumentInfo> m_info;
    int m_askOptions = 1;
    int m_saveAs = 0;
    Ckor_MainFrame* m_mainFrame = nullptr;
    ov::ResourceModule* m_moduleState = nullptr;
    std::unique_ptr<Ckor_Layers> m_layers;
    std::string m_title;
    std::string m_path;
};
