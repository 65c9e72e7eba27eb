/*
 * Compares the build's record with what git reports for the source tree at test time, falling back
 * to the build's defaults when git gives nothing. A second test checks that a null record yields
 * exactly the running build's fields.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "version/version.h"

namespace {

// First line of a git command's output in the source tree, or "" when it fails.
std::string git(const std::string& arguments) {
  // The source directory is a string literal pasted in at compile time; git's errors are
  // discarded, so a failure only shows as an empty result.
  const std::string command = "git -C '" TALOVAR_SOURCE_DIR "' " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char line[256] = {};
  // Only the first line is read, up to 255 characters; a non-zero exit status yields "" even when
  // some output arrived.
  const bool got = fgets(line, sizeof(line), pipe) != nullptr;
  const int status = pclose(pipe);
  if (!got || status != 0) return "";
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(VersionTest, RecordDescribesTheCheckoutItWasBuiltFrom) {
  const Version* own = version_get();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->magic, VERSION_MAGIC);
  EXPECT_EQ(own->major, VERSION_MAJOR);
  EXPECT_EQ(own->minor, VERSION_MINOR);

  const std::string head = git("rev-parse --verify -q HEAD");
  // The record keeps the first 8 characters of the full commit hash.
  EXPECT_EQ(own->git_hash, head.empty() ? "unknown" : head.substr(0, 8));
  const std::string branch = git("symbolic-ref --short -q HEAD");
  // A detached HEAD has no symbolic branch, and the branch is then left unchecked.
  if (!branch.empty()) {
    EXPECT_EQ(own->git_branch, branch);
  }
  const std::string count = git("rev-list --count HEAD");
  // STREQ, because the branch number is a plain character array; the commit count of HEAD is
  // expected, or "0" without git.
  EXPECT_STREQ(version_get_gitbranchnum(nullptr), count.empty() ? "0" : count.c_str());
  const std::string origin = git("config --get remote.origin.url");
  EXPECT_EQ(own->git_origin, origin.empty() ? "local" : origin);
  // Only the shape is checked: a year from 2000 to 2099 and coarse month and day digits.
  EXPECT_TRUE(std::regex_match(own->build_date, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]")))
      << own->build_date;
}

// EXPECT_EQ on `const char*` compares pointers, so the accessors must hand back the record's own
// strings, not copies.
TEST(VersionTest, NullRecordMeansTheRunningBuild) {
  const Version* own = version_get();
  EXPECT_EQ(version_get_githash(nullptr), own->git_hash);
  EXPECT_EQ(version_get_gitbranch(nullptr), own->git_branch);
  EXPECT_EQ(version_get_builddate(nullptr), own->build_date);
  EXPECT_EQ(version_get_version(nullptr), own->version);
  EXPECT_EQ(version_get_firmware_origin(nullptr), own->firmware_origin);
  EXPECT_EQ(version_get_git_origin(nullptr), own->git_origin);
  EXPECT_EQ(version_get_target(nullptr), own->target);
  EXPECT_EQ(version_get_dirty_flag(nullptr), own->build_is_dirty);
}

}  // namespace
