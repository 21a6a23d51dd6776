#pragma once
// Checks that compare with a peer tool (GDAL's and PROJ's programs, ImageMagick, ezdxf,
// python3-gdal, a locale, ...) and cannot run without it. Where the tools are meant to be
// installed, the test script sets OV_REQUIRE_PEERS=1: a missing tool then fails the check and
// names the tool, so a check that compared nothing never passes there. Elsewhere the check is
// skipped and says what is missing.
//
//     if (!HaveTool("gdalwarp"))
//         OV_PEER_MISSING() << "gdalwarp is missing";
//
// Like GTEST_SKIP() it returns from the function it is written in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace ov_test {

inline bool PeersRequired()
{
    const char* value = std::getenv("OV_REQUIRE_PEERS");
    return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace ov_test

#define OV_PEER_MISSING()                                                                                  \
    return ::testing::internal::AssertHelper(::ov_test::PeersRequired() ? ::testing::TestPartResult::kFatalFailure \
                                                                         : ::testing::TestPartResult::kSkip,    \
                                             __FILE__, __LINE__,                                              \
                                             ::ov_test::PeersRequired()                                       \
                                                 ? "A peer tool is missing, and OV_REQUIRE_PEERS=1 requires it"  \
                                                 : "Skipped")                                                 \
        = ::testing::Message()
