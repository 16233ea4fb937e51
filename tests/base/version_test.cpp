/*
 * Checks that the version reads "v" and three dotted numbers, the same as its macro, and that the
 * commit id is seven lowercase hex digits.
 */
#include "base/version.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace tf {
namespace {

TEST(Version, TextAndCommitIdHaveTheirShapes) {
    EXPECT_TRUE(std::regex_match(std::string(VERSION_TEXT), std::regex(R"(v\d+\.\d+\.\d+)")))
        << VERSION_TEXT;
    EXPECT_EQ(VERSION_TEXT, std::string_view(TF_VERSION_TEXT));
    EXPECT_TRUE(std::regex_match(std::string(commit_id()), std::regex("[0-9a-f]{7}")))
        << commit_id();
}

}  // namespace
}  // namespace tf
