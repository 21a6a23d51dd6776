// Kernel messages of a test process written to the diagnostic output, never shown as message
// boxes. On the thread of a widget application a kernel message is a modal box that waits for a
// user; once any suite of the process has made the application, every later case that makes the
// kernel speak would hang in it. Each case starts with this sink; a case that looks at the
// messages sets its own over it.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "context/KernelMessage.h"

namespace {

void ToDiagnostics(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

class QuietKernelMessages : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ov::SetKernelMessageSink(&ToDiagnostics); }
    void OnTestEnd(const ::testing::TestInfo&) override { ov::SetKernelMessageSink(nullptr); }
};

[[maybe_unused]] const bool g_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new QuietKernelMessages);
    return true;
}();

}  // namespace
