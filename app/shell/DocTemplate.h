#pragma once
// The program's documents and their windows: the document class of the program (the kernel's
// document with its framework side: questions, the save dialog, the recent-file list, closing its
// windows) and the document template that keeps the open documents in the framework's order and
// makes a child frame with a map view for each window.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "view/ViewDoc.h"

class CChildFrame;
class QFileDialog;
class QWidget;
class CMainFrame;
class COrvView;
class QMdiArea;

class CDocTemplate;

// True when the program runs with a real screen (not the offscreen platform, not a bare core
// application): only then are windows shown and dialogs asked.
bool ShellHasScreen();

// The Save As dialog over a "text|pattern|…" filter: one "Files of type" entry per format, the
// entry `initialFilter` (from 1) picked; picking an entry gives the name typed so far that
// entry's extension.
std::unique_ptr<QFileDialog> MakeSaveDialog(QWidget* parent, const std::string& proposal, const std::string& filter,
                                            int initialFilter);
// The path the dialog chose, carrying the extension of its picked entry, and that entry's number.
QString ChosenSavePath(const QFileDialog& dialog, int* chosenFilter);

// The program's document.
class CShellDoc : public CViewDoc {
public:
    CShellDoc(CKOR* kor, CDocTemplate* owner);
    ~CShellDoc() override;

protected:
    int AskSavePath(const std::string& proposal, const std::string& filter, int initialFilter, std::string* chosen,
                    int* chosenFilter) override;
    int Ask(const std::string& text, int buttons) override;
    void AddToRecentFiles(const std::string& path) override;
    void FrameworkClose() override;
    // The toolbars follow the document's lock (a command update pass of the main frame).
    void RefreshToolbars() override;
    // The layer's attribute table in a window of the document (on the user-interface thread).
    void CreateTableView(Ckor_Vector* layer) override;

private:
    CDocTemplate* m_owner;
};

class CDocTemplate {
public:
    // The resource string of the template.
    static constexpr const char* kResourceString =
        "\nНовый документ\nORV Files\nAll Files (*.*) \n.*\nORV.Document\nORV Document";

    CDocTemplate(Ckor_MainApp* app, CMainFrame* frame);
    ~CDocTemplate();
    CDocTemplate(const CDocTemplate&) = delete;
    CDocTemplate& operator=(const CDocTemplate&) = delete;

    int GetCount() const { return static_cast<int>(m_documents.size()); }
    CShellDoc* GetAt(int index) const;
    int IndexOf(const Ckor_Document* document) const;

    // A new document (path null) or one read from the file; not shown. Null on failure.
    CShellDoc* OpenDocument(const char* path);
    // A new window (child frame and map view) on the document; the view's frame when made.
    CChildFrame* CreateFrame(Ckor_Document* document, int cascadeOffset);
    // The document's windows go (their views are detached), then the document is deleted.
    void CloseDocument(CShellDoc* document);
    // Forgets the document without deleting it.
    void Remove(Ckor_Document* document);
    // Closes every document without asking (the end of a closing that was accepted).
    void CloseAllDocuments();
    // The child frames that show the document.
    std::vector<CChildFrame*> FramesOf(const Ckor_Document* document) const;
    // True when `object` is a live child frame showing one of the documents. Asked for every
    // object a command hands to the undo history, so it walks the frames this template made
    // without building a list.
    bool IsDocumentFrame(const void* object) const;
    // A child frame going away: it is no longer one of this template's frames.
    void ForgetFrame(const CChildFrame* frame);

    void SetFrame(CMainFrame* frame) { m_frame = frame; }
    CMainFrame* GetFrame() const { return m_frame; }

    // The documents' questions (text, buttons 1 OK/Cancel or 3 Yes/No/Cancel; answers 1 OK or
    // Yes, 2 No, 0 Cancel); a message box when none is set. Tests answer through it.
    using Asker = std::function<int(const std::string& text, int buttons)>;
    static void SetAsker(Asker asker) { AskerSlot() = std::move(asker); }
    static Asker GetAsker() { return AskerSlot(); }

private:
    static Asker& AskerSlot();

    Ckor_MainApp* m_app;
    CMainFrame* m_frame;
    std::vector<CShellDoc*> m_documents;
    // The live child frames made by CreateFrame.
    std::vector<CChildFrame*> m_frames;
};
