// The header's version macros and the library's version text hold the
// project's one version: the build reads it from the header into
// project(VERSION), which reaches this test as a definition, so a header the
// build misreads, or a version text of its own, fails here.
#include <gtest/gtest.h>

#include <string>

#include "wce_corvane.h"

namespace {

TEST(Version, HeaderMacrosAreTheProjectVersion) {
  EXPECT_EQ(CV_VERSION_MAJOR, CORVANE_PROJECT_VERSION_MAJOR);
  EXPECT_EQ(CV_VERSION_MINOR, CORVANE_PROJECT_VERSION_MINOR);
  EXPECT_EQ(CV_VERSION_PATCH, CORVANE_PROJECT_VERSION_PATCH);
}

TEST(Version, TextIsTheHeadersNumbers) {
  const char* text = CV_Get_VersionText();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), std::to_string(CV_VERSION_MAJOR) + "." + std::to_string(CV_VERSION_MINOR) + "." +
                                   std::to_string(CV_VERSION_PATCH));
  EXPECT_STREQ(text, CORVANE_PROJECT_VERSION);
}

}  // namespace
