#pragma once
// Puts a test's own maker of a built-in layer object in place and the previous one back when
// it goes, so that suites sharing one process leave the kernel's makers as they found them.

#include "registry/ObjectInfo.h"

class ScopedLayerMaker {
public:
    ScopedLayerMaker(const char* className, ov::LayerObjectMaker maker)
        : m_className(className)
        , m_previous(ov::SetBuiltinLayerObjectMaker(className, maker))
    {
    }
    ~ScopedLayerMaker() { ov::SetBuiltinLayerObjectMaker(m_className, m_previous); }
    ScopedLayerMaker(const ScopedLayerMaker&) = delete;
    ScopedLayerMaker& operator=(const ScopedLayerMaker&) = delete;

private:
    const char* m_className;
    ov::LayerObjectMaker m_previous;
};
