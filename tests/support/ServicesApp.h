#pragma once
// An application stand-in for the application services and the format registry: the command
// core's fake with a format registry, a settings collection and documents as plain objects, and
// a record of what the services asked of the program (template opens, shown documents, function
// messages).

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "FakeApp.h"
#include "core/AttributesCollection.h"
#include "services/FileManager.h"

class ServicesApp : public FakeApp {
public:
    struct Message {
        uint32_t message;
        void* object;
    };

    ServicesApp()
    {
        for (const char* name : {"UNKNOWN", "RASTER", "VECTOR", "TEXT", "SELECT", "GCP"})
            RegisterClassA(name, nullptr);
        files.Init(this);
        // Generous, so that the memory check passes on a busy machine.
        Ckor_AttributeValue* usage = settings.Add("Общие", "Использование памяти", OV_ATTR_RANGE, 0, 2);
        usage->SetRangeData(5, 100, 0);
        usage->SetInt(100, 0);
    }
    ~ServicesApp() override
    {
        files.CloseAll();
        files.RemoveAll();
        for (void* m : modules)
            dlclose(m);
    }

    // Loads a fixture plug-in and lets the registry read its formats.
    void* LoadFormats(const std::string& path)
    {
        void* m = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m) {
            modules.push_back(m);
            files.ReadModuleFormats(m, GetKor());
        }
        return m;
    }

    Ckor_FileManager* GetFileManager() override { return &files; }
    Ckor_Attributes* GetAttributes() override { return withSettings ? &settings : nullptr; }
    Ckor_MainFrame* GetMainFrame() override { return withMainFrame ? FakeApp::GetMainFrame() : nullptr; }
    void SendMessageToFunctions(uint32_t message, intptr_t, intptr_t, void* object) override
    {
        messages.push_back({message, object});
    }

    Ckor_Document* Doc(size_t i) { return reinterpret_cast<Ckor_Document*>(&documents[i]); }

    CFileManager files;
    CAttributesCollection settings;
    bool withSettings = true;
    bool withMainFrame = true;
    std::vector<void*> modules;
    std::deque<int> documents;                    // the open documents; addresses stay put
    std::map<std::string, Ckor_Document*> paths;  // the path each document was opened from
    std::vector<Message> messages;
    std::vector<std::string> templateOpens;       // "" for a new document
    std::vector<std::pair<Ckor_Document*, int>> shown;
    std::vector<Ckor_Document*> removed;
    Ckor_Document* dialogDocument = nullptr;      // what the new-document dialog confirms
    int kindOf = 0;                               // ClassifyObject's answer for `classified`
    const void* classified = nullptr;

protected:
    int GetDocumentCount() override { return static_cast<int>(documents.size()); }
    Ckor_Document* GetDocumentAt(int index) override { return Doc(static_cast<size_t>(index)); }
    Ckor_Document* ActivateOpenDocument(const char* path) override
    {
        auto it = paths.find(path);
        return it == paths.end() ? nullptr : it->second;
    }
    Ckor_Document* OpenDocumentFromTemplate(const char* path) override
    {
        templateOpens.push_back(path ? path : "");
        documents.push_back(static_cast<int>(documents.size()));
        Ckor_Document* d = Doc(documents.size() - 1);
        if (path)
            paths[path] = d;
        return d;
    }
    void ShowOpenedDocument(Ckor_Document* document, int offset) override { shown.push_back({document, offset}); }
    Ckor_Document* NewDocumentFromDialog(int) override { return dialogDocument; }
    void RemoveDocumentFromTemplate(Ckor_Document* document) override { removed.push_back(document); }
    int ClassifyObject(const void* object) override { return object == classified ? kindOf : 0; }
};
