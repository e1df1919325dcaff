/*
 * Round-trips the connection settings through the store under a temporary home directory. What is
 * written must show up as the database file and read back unchanged, and a store without settings
 * must give an error.
 */
#include "tests/support/settings.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

TEST(Settings, WrittenWhereTheProgramLooksAndReadBack) {
  TempDir home;
  ASSERT_TRUE(WriteSettings(home.path(), "http://127.0.0.1:1234", "s3cret & <more>").has_value());
  EXPECT_TRUE(std::filesystem::exists(home.path() + "/.config/zorva/zorva_cli.db"));
  auto read = ReadSettings(home.path());
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->url, "http://127.0.0.1:1234");
  EXPECT_EQ(read->secret, "s3cret & <more>");
  // The test's own environment is untouched.
  EXPECT_NE(std::getenv("HOME") ? std::string(std::getenv("HOME")) : "", home.path());

  // The second write replaces the first. An empty secret is a stored value that reads back as
  // empty, not a missing setting.
  ASSERT_TRUE(WriteSettings(home.path(), "http://127.0.0.1:99", "").has_value());
  EXPECT_EQ(ReadSettings(home.path())->secret, "");
}

TEST(Settings, StoreErrorsComeBack) {
  TempDir home;
  auto read = ReadSettings(home.path());  // a fresh store has no settings yet
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "not found");
}

}  // namespace
}  // namespace testsupport
