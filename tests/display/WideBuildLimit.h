#pragma once
// Sets the widest build the blend loops may take for as long as it lives, restoring the limit
// before also when an assertion leaves a test early.

#include "display/BlitFrame.h"

namespace ovtest {

class WideBuildLimit {
public:
    explicit WideBuildLimit(ov::blit::WideBuild widest)
        : m_before(ov::blit::LimitWideBuild(widest))
    {
    }
    ~WideBuildLimit() { ov::blit::LimitWideBuild(m_before); }
    WideBuildLimit(const WideBuildLimit&) = delete;
    WideBuildLimit& operator=(const WideBuildLimit&) = delete;

private:
    ov::blit::WideBuild m_before;
};

}  // namespace ovtest
