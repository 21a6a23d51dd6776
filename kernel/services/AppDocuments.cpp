// Opening and making documents through the application facade.

#include "services/FileManager.h"
#include "context/FunctionRecords.h"
#include "context/MainApp.h"
#include "context/Document.h"
#include "context/MainThreadCall.h"
#include "context/KernelMessage.h"

#include <string>

Ckor_Document* Ckor_MainApp::OpenFile(const char* path, int show)
{
    // The argument addresses and that of result point into this stack frame, and result is read as
    // soon as the call returns, so the call has to be finished by then.
    if (ORV_REQUEST* block = GetRequestBlock(); MustMarshal(block)) {
        Ckor_Document* result = nullptr;
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_OPEN_FILE, &path, &show);
        return result;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    // A file that does not open says why, with its name: the user may have asked for several.
    if (std::string why; path && !ov::FileHoldsDocumentObject(GetFileManager(), path, &why)) {
        ov::ShowKernelMessage(ov::OpenFailureText(path, why));
        return nullptr;
    }
    // IsMemAvailable(1) shows its own message, so the null returned here needs no further
    // explanation to the user.
    if (!IsMemAvailable(1))
        return nullptr;
    // A path that is already open gives back the existing document and ends here: no message goes
    // to the functions and `show` plays no part.
    if (path) {
        if (Ckor_Document* open = ActivateOpenDocument(path))
            return open;
    }
    // A null path skips both the file check and the search for an open document and arrives here,
    // which is how CreateNewDocument makes an empty document.
    Ckor_Document* document = OpenDocumentFromTemplate(path);
    if (!document)
        return nullptr;
    // The functions hear of the document before it is shown.
    SendMessageToFunctions(path ? FNMSG_DOCUMENT_OPENED : FNMSG_DOCUMENT_MADE, 0, 0, document);
    // The count is taken after the document was made, to suit CascadeOffset: a count of 1 gives
    // offset 0, a count of 2 gives 5.
    if (show)
        ShowOpenedDocument(document, ov::CascadeOffset(GetDocumentCount()));
    return document;
}

Ckor_Document* Ckor_MainApp::CreateNewDocument(int show, int notify)
{
    ov::ResourceModuleScope scope(m_moduleState);
    // OpenFile does the thread hand-over, the memory check and the FNMSG_DOCUMENT_MADE message;
    // with `notify` set, FNMSG_DOCUMENT_NEW follows as a second message.
    Ckor_Document* document = OpenFile(nullptr, show);
    if (document && notify)
        SendMessageToFunctions(FNMSG_DOCUMENT_NEW, 0, 0, document);
    return document;
}

Ckor_Document* Ckor_MainApp::CreateNewDocumentEx(int show, int notify)
{
    if (ORV_REQUEST* block = GetRequestBlock(); MustMarshal(block)) {
        Ckor_Document* result = nullptr;
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_CREATE_NEW_DOCUMENT_EX, &show, &notify);
        return result;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    Ckor_Document* document = NewDocumentFromDialog(show);
    if (document && notify)
        SendMessageToFunctions(FNMSG_DOCUMENT_NEW, 0, 0, document);
    return document;
}


void Ckor_MainApp::RedrawAllDocuments(int flags)
{
    ov::ResourceModuleScope scope(m_moduleState);
    for (Ckor_Document* document = GetFirstDocument(); document; document = GetNextDocument(document))
        document->RedrawViews(flags, -1);
}

void Ckor_MainApp::InvalidateAllDocuments(int flags)
{
    ov::ResourceModuleScope scope(m_moduleState);
    for (Ckor_Document* document = GetFirstDocument(); document; document = GetNextDocument(document))
        document->InvalidateViews(flags, -1);
}

// Answers 0 when an open document has this title and 1 when none has, so a nonzero result means
// that the name is free.
int Ckor_MainApp::FindOpenDocument(std::string name)
{
    if (ORV_REQUEST* block = GetRequestBlock(); MustMarshal(block)) {
        int result = 0;
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_FIND_OPEN_DOCUMENT, &name);
        return result;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    // Titles compare byte for byte, as the framework's do.
    for (Ckor_Document* document = GetFirstDocument(); document; document = GetNextDocument(document))
        if (document->GetTitle() == name)
            return 0;
    return 1;
}
