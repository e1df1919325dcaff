/*
 * Runs CleanPath and SettingsLocation over tables of inputs and expected results. Both work on
 * strings alone, so the paths need not exist.
 */
#include "storage/location.h"

#include <gtest/gtest.h>

namespace {

TEST(CleanPath, IsLexical) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"/home/u/", "/home/u"},
      {"/home//u/./.config", "/home/u/.config"},
      {"/home/u/../v", "/home/v"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"a/..", "."},
      {"../a/../..", "../.."},
      {"./a/", "a"},
  };
  // The input is added to the message because one line checks the whole table, and EXPECT lets the
  // remaining rows run after a failure.
  for (const auto& c : cases) EXPECT_EQ(storage::CleanPath(c.in), c.want) << c.in;
}

TEST(SettingsLocation, JoinsHomeOrFallsBackToWorkingDirectory) {
  // Home "/" first joins to "//.config/zorva", so that row depends on CleanPath dropping the
  // doubled slash; "rel" shows that a relative home stays relative.
  const struct {
    const char* home;
    const char* dir;
    const char* file;
  } cases[] = {
      {nullptr, "", "zorva_cli.db"},
      {"", "", "zorva_cli.db"},
      {"/home/u", "/home/u/.config/zorva", "/home/u/.config/zorva/zorva_cli.db"},
      {"/home/u/", "/home/u/.config/zorva", "/home/u/.config/zorva/zorva_cli.db"},
      {"/home/u/../w//", "/home/w/.config/zorva", "/home/w/.config/zorva/zorva_cli.db"},
      {"/", "/.config/zorva", "/.config/zorva/zorva_cli.db"},
      {"rel", "rel/.config/zorva", "rel/.config/zorva/zorva_cli.db"},
  };
  for (const auto& c : cases) {
    const auto where = storage::SettingsLocation(c.home);
    EXPECT_EQ(where.dir, c.dir) << (c.home ? c.home : "(unset)");
    EXPECT_EQ(where.file, c.file) << (c.home ? c.home : "(unset)");
  }
}

}  // namespace
