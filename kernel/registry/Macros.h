#pragma once
// The exported interfaces of macros: elements (items, macros, groups) and the macros manager.
// Every operation of an element is virtual and the slot order of each interface is binding,
// so that plug-ins reach macros through these slots. The program implements groups, macros
// and the manager; the kernel implements the item (COV_MacrosItem) and the recording step
// that runs on the manager after every command.

#include <cstdint>
#include <string>

class Ckor_Arguments;
class Ckor_MainApp;
class Ckor_Macros;
class Ckor_GroupMacros;

class Ckor_MacrosElement {
public:
    // Element kinds as GetType reports them.
    enum { TypeItem = 1, TypeMacros = 2, TypeGroup = 3 };

    Ckor_MacrosElement() = default;
    Ckor_MacrosElement(const Ckor_MacrosElement&) {}
    Ckor_MacrosElement& operator=(const Ckor_MacrosElement&) { return *this; }

    virtual int GetType() = 0;
    virtual ~Ckor_MacrosElement();
};

// One recorded command call (element kind 1).
class Ckor_MacrosItem : public Ckor_MacrosElement {
public:
    Ckor_MacrosItem() = default;
    Ckor_MacrosItem(const Ckor_MacrosItem&) : Ckor_MacrosElement() {}
    Ckor_MacrosItem& operator=(const Ckor_MacrosItem&) { return *this; }

    int GetType() override = 0;
    ~Ckor_MacrosItem() override;
    virtual bool SetCaption(const std::string& caption) = 0;
    virtual std::string GetCaption() = 0;
    virtual bool Run(int callMode) = 0;
    virtual bool SetFlag0(int on) = 0;
    virtual int GetFlag0() = 0;
    virtual bool SetFlag1(int on) = 0;
    virtual int GetFlag1() = 0;
    virtual bool Play() = 0;
    virtual void StartRecordAfter() = 0;
    virtual void SetOwner(Ckor_Macros* owner) = 0;
    virtual Ckor_Macros* GetOwner() = 0;
    virtual int GetSerializeSize(void* buffer, int read) = 0;
    virtual int Serialize(void* buffer, int read) = 0;
};

// A named, stored list of items (element kind 2).
class Ckor_Macros : public Ckor_MacrosElement {
public:
    Ckor_Macros() = default;
    Ckor_Macros(const Ckor_Macros&) : Ckor_MacrosElement() {}
    Ckor_Macros& operator=(const Ckor_Macros&) { return *this; }

    int GetType() override = 0;
    ~Ckor_Macros() override;
    virtual void Rename(const std::string& name) = 0;
    virtual std::string GetName() = 0;
    virtual int GetCount() = 0;
    virtual Ckor_MacrosItem* GetAt(int index) = 0;
    virtual Ckor_GroupMacros* GetParent() = 0;
    // Puts the item right behind `after`, or first when `after` is null.
    virtual void InsertItem(Ckor_MacrosItem* item, Ckor_MacrosItem* after) = 0;
    virtual void RemoveItem(Ckor_MacrosItem* item) = 0;
    virtual void Play(int first, int last) = 0;
    virtual void Reserved() = 0;
    virtual void StartRecord(Ckor_MacrosItem* after) = 0;
    virtual void StopRecord() = 0;
    virtual int GetSerializeSize(void* buffer, int read) = 0;
    virtual int Serialize(void* buffer, int read) = 0;
    virtual bool Save() = 0;
    virtual Ckor_Macros* CopyTo(Ckor_GroupMacros* target) = 0;
};

// A folder of macros and groups (element kind 3).
class Ckor_GroupMacros : public Ckor_MacrosElement {
public:
    Ckor_GroupMacros() = default;
    Ckor_GroupMacros(const Ckor_GroupMacros&) : Ckor_MacrosElement() {}
    Ckor_GroupMacros& operator=(const Ckor_GroupMacros&) { return *this; }

    int GetType() override = 0;
    ~Ckor_GroupMacros() override;
    virtual void Rename(const std::string& name) = 0;
    virtual std::string GetName() = 0;
    virtual Ckor_GroupMacros* GetParent() = 0;
    virtual int GetCount() = 0;
    virtual Ckor_MacrosElement* GetAt(int index) = 0;
    virtual Ckor_GroupMacros* CreateGroup(const std::string& name) = 0;
    virtual Ckor_Macros* CreateMacros(const std::string& name) = 0;
    virtual int IsInside(Ckor_GroupMacros* other) = 0;
    virtual void InsertElement(Ckor_MacrosElement* element, Ckor_MacrosElement* after) = 0;
    virtual void DeleteElement(Ckor_MacrosElement* element) = 0;
    virtual void Refresh() = 0;
    virtual Ckor_Macros* ImportMacros(const std::string& path) = 0;
    virtual int SaveMacros(Ckor_Macros* macro, const std::string& path) = 0;
    virtual Ckor_GroupMacros* CopyTo(Ckor_GroupMacros* target) = 0;
};

// The application's macros manager. The interface offers the destructor and GetRootGroup; the
// recorder state lives here because the kernel's recording step (RecordCall), which every
// DoFunction runs, reads and writes it on the program's manager.
class Ckor_ManagerMacros {
public:
    explicit Ckor_ManagerMacros(Ckor_MainApp* application = nullptr)
        : app(application)
    {
    }
    Ckor_ManagerMacros(const Ckor_ManagerMacros&) {}
    Ckor_ManagerMacros& operator=(const Ckor_ManagerMacros&) { return *this; }

    virtual ~Ckor_ManagerMacros();
    virtual Ckor_GroupMacros* GetRootGroup() = 0;

    // The recording step after a command run: while recording, a command whose flags hold the
    // macro bit gets an item in the current macro, right behind the item recorded last (at the
    // end when there is none or it is gone); the macro saves itself, the new item becomes the
    // last recorded and message 2001092 announces it.
    void RecordCall(const char* key, Ckor_Arguments* arguments);

    int IsRecording() const { return recording; }
    Ckor_Macros* GetCurrentMacros() const { return currentMacros; }
    Ckor_MacrosItem* GetInsertAfter() const { return insertAfter; }

protected:
    int recording = 0;                        // 1 while a recording runs
    Ckor_Macros* currentMacros = nullptr;     // the macro recorded into (not owned)
    Ckor_MacrosItem* insertAfter = nullptr;   // the item recorded last (not owned)
    Ckor_MainApp* app = nullptr;
};
