#pragma once
// The registry of layer classes: every object of a file and every layer belongs to a named
// class. A class record carries its name, an optional run-time class from which layer objects
// of the class are created, and its links to base and derived classes.
//
// Ckor_RegisterClasses and Ckor_RegisterClass are the exported interfaces; CRegisterClasses
// and CRegisterClass are the same objects. The application owns the one registry.

#include <memory>
#include <string>
#include <vector>

#include "context/RuntimeClass.h"

class Ckor_MainApp;
class CRegisterClasses;
class CRegisterClass;

class Ckor_RegisterClass {
public:
    const char* GetNameClass() const;
    // 1 when the record's name equals `name` exactly, byte for byte.
    int IsClass(const char* name) const;
    // The same answer, and 0 for a null record; use it wherever the record may be null.
    static int IsClass(const Ckor_RegisterClass* record, const char* name);
    // A new object from the run-time class; null without one.
    void* CreateObject() const;
    int GetCountTOPBase() const;
    Ckor_RegisterClass* GetTOPBase(int index) const;        // std::out_of_range outside 0..count-1
    int GetCountDOWNChild() const;
    Ckor_RegisterClass* GetDOWNChild(int index) const;      // std::out_of_range outside 0..count-1
    // 1 when this class is a base of `other` (directly or through derived classes).
    int ClassIsBase(const Ckor_RegisterClass* other) const;
    // 1 when `other` is a base of this class (directly or through base classes).
    int ClassIsDerivative(const Ckor_RegisterClass* other) const;

protected:
    Ckor_RegisterClass() = default;
    ~Ckor_RegisterClass() = default;
    Ckor_RegisterClass(const Ckor_RegisterClass&) = delete;
    Ckor_RegisterClass& operator=(const Ckor_RegisterClass&) = delete;

private:
    const CRegisterClass* Impl() const;
};

class Ckor_RegisterClasses {
public:
    int GetCount() const;
    Ckor_RegisterClass* GetAt(int index) const;             // std::out_of_range outside 0..count-1
    // The class of that name (exact comparison, last registered first); "UNKNOWN" when none.
    Ckor_RegisterClass* GetClass(const char* name) const;
    // The named class's CreateObject; null when no class of that name is registered.
    void* CreateObject(const char* name) const;
    int GetCountTOPBases() const;
    Ckor_RegisterClass* GetClassTOPBase(int index) const;   // std::out_of_range outside 0..count-1

protected:
    Ckor_RegisterClasses() = default;
    ~Ckor_RegisterClasses() = default;
    Ckor_RegisterClasses(const Ckor_RegisterClasses&) = delete;
    Ckor_RegisterClasses& operator=(const Ckor_RegisterClasses&) = delete;

private:
    const CRegisterClasses* Impl() const;
};

class CRegisterClass : public Ckor_RegisterClass {
public:
    CRegisterClass(CRegisterClasses* registry, const char* name, CRuntimeClass* runtimeClass,
                   std::vector<std::string> baseNames);
    ~CRegisterClass();

    CRegisterClasses* GetRegistry() const { return m_registry; }
    CRuntimeClass* GetRuntimeClass() const { return m_runtimeClass; }
    void SetRuntimeClass(CRuntimeClass* runtimeClass) { m_runtimeClass = runtimeClass; }
    const std::vector<std::string>& GetBaseNames() const { return m_baseNames; }

private:
    friend class Ckor_RegisterClass;
    friend class CRegisterClasses;

    CRegisterClasses* m_registry;
    std::string m_name;
    CRuntimeClass* m_runtimeClass;
    std::vector<std::string> m_baseNames;
    std::vector<CRegisterClass*> m_derived;
    std::vector<CRegisterClass*> m_bases;
};

class CRegisterClasses : public Ckor_RegisterClasses {
public:
    explicit CRegisterClasses(Ckor_MainApp* app);
    ~CRegisterClasses();

    Ckor_MainApp* GetApp() const { return m_app; }

    // Registers a class; with `withBases` the record is not a root class even when the list of
    // base names is empty. 1 when a record was made or given its missing run-time class, else 0.
    int RegisterClass(const char* name, CRuntimeClass* runtimeClass,
                      const std::vector<std::string>& baseNames, bool withBases);
    // Rebuilds every base and derived link from the base names; afterwards every
    // registration re-links at once.
    void Relink();
    bool IsLinked() const { return m_linked != 0; }

    // The record of that exact name, last registered first; null when none.
    CRegisterClass* Find(const char* name) const;

private:
    friend class Ckor_RegisterClasses;

    Ckor_MainApp* m_app;
    int m_linked = 0;
    std::vector<CRegisterClass*> m_roots;
    std::vector<std::unique_ptr<CRegisterClass>> m_all;
};
