#pragma once
// An application for the format plug-ins' save tests: the services' stand-in with real
// documents of the kernel, the settings a save reads ("Сохранение", the temporary folder, the
// block size), and a count of the documents closed.

#include <algorithm>
#include <string>
#include <vector>

#include "ServicesApp.h"
#include "TestFiles.h"
#include "context/Kor.h"
#include "document/OrvDoc.h"

// The test folder of the including test executable.
std::string TestDir();

class SaveApp;

// A document of the tests' program: closing removes it from the application's list.
class SaveDoc : public COrvDoc {
public:
    SaveDoc(CKOR* kor, SaveApp* owner)
        : COrvDoc(kor)
        , m_owner(owner)
    {
    }

protected:
    void FrameworkClose() override;

private:
    SaveApp* m_owner;
};

class SaveApp : public ServicesApp {
public:
    SaveApp()
        : kor(this, &frame)
    {
        settings.Add("Изображение\\Общие", "Размер блока изображения", OV_ATTR_INT, 0, 0)->SetInt(0, 0);
        settings.Add("Общие", "Временный каталог", OV_ATTR_STRING, 256, 0)
            ->SetData(TestDir().c_str(), TestDir().size() + 1, 0);
        SetSaveMode(1);
    }
    ~SaveApp() override
    {
        while (!docs.empty())
            delete docs.back(), docs.pop_back();
    }
    void SetSaveMode(int mode) { settings.Add("Общие", "Сохранение", OV_ATTR_INT, 0, 0)->SetInt(mode, 0); }
    SaveDoc* NewDocument() { return static_cast<SaveDoc*>(OpenDocumentFromTemplate(nullptr)); }
    void Closed(SaveDoc* d)
    {
        ++closes;
        std::erase(docs, d);
    }

    CKOR kor;
    std::vector<SaveDoc*> docs;
    int closes = 0;

protected:
    int GetDocumentCount() override { return static_cast<int>(docs.size()); }
    Ckor_Document* GetDocumentAt(int index) override { return docs[static_cast<size_t>(index)]; }
    Ckor_Document* OpenDocumentFromTemplate(const char* path) override
    {
        auto* d = new SaveDoc(&kor, this);
        docs.push_back(d);
        if (!(path ? d->OnOpenDocument(path) : d->OnNewDocument())) {
            docs.pop_back();
            delete d;
            return nullptr;
        }
        return d;
    }
};

inline void SaveDoc::FrameworkClose()
{
    m_owner->Closed(this);
    delete this;
}
