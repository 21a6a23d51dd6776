#pragma once

#include <proj.h>

#include <string>

// One PROJ operation made from a definition, in a context of its own, so that the peer tests
// never share PROJ state between operations or threads.
class ProjHandle {
public:
    explicit ProjHandle(const std::string& definition)
        : m_context(proj_context_create())
        , m_op(proj_create(m_context, definition.c_str()))
    {
    }
    ~ProjHandle()
    {
        proj_destroy(m_op);
        proj_context_destroy(m_context);
    }
    ProjHandle(const ProjHandle&) = delete;
    ProjHandle& operator=(const ProjHandle&) = delete;
    bool Valid() const { return m_op != nullptr; }

protected:
    PJ_CONTEXT* m_context;
    PJ* m_op;
};
