/*
 * Checks that a temporary directory disappears with its contents, even after a move and with a
 * read-only part inside, and that two of them don't share a path.
 */
#include "tests/support/temp_dir.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

TEST(TempDir, RemovedWithEverythingInsideEvenReadOnlyParts) {
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    ASSERT_TRUE(std::filesystem::is_directory(path));
    std::filesystem::create_directories(path + "/a/b");
    std::ofstream(path + "/a/b/file") << "x";
    // Without write permission on "a", its entry "b" can't be deleted by an ordinary user until
    // the permission is restored.
    ASSERT_EQ(chmod((path + "/a").c_str(), 0500), 0);
    TempDir moved = std::move(dir);
    EXPECT_EQ(moved.path(), path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TempDir, EachIsFresh) {
  TempDir a, b;
  EXPECT_NE(a.path(), b.path());
  EXPECT_TRUE(std::filesystem::is_empty(a.path()));
}

}  // namespace
}  // namespace testsupport
