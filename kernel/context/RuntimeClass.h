#pragma once
// A run-time class record: the name of a class and how to make an object of it. Layer classes
// that plug-ins register carry one so that their layer objects can be created by name.

struct CRuntimeClass {
    const char* m_lpszClassName;
    void* (*m_pfnCreateObject)();

    // A new object of the class, or null when the class cannot be created dynamically.
    void* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

// Declares a run-time class `Class::classRuntime` whose objects are made with `new Class`.
#define OV_DECLARE_DYNCREATE(Class) \
    static void* CreateRuntimeObject() { return new Class; } \
    static inline CRuntimeClass classRuntime { #Class, &Class::CreateRuntimeObject };
