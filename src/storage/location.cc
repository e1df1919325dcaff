/*
 * Works out where the settings file lives and creates directories for it. SettingsLocation joins
 * the home directory to a fixed tail and tidies the result with CleanPath, which handles text only
 * and never asks the file system. An empty directory, the answer when there is no home, makes
 * MakeDirs succeed without doing anything.
 */
#include "storage/location.h"

#include <cerrno>
#include <sys/stat.h>
#include <vector>

#include "storage/os_error.h"

namespace storage {
namespace {

constexpr std::string_view kFileName = "zorva_cli.db";

}  // namespace

std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    // The last element needs its own case: npos + 1 wraps to 0, so substr would return the same
    // path again and the loop would not end.
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A leading ".." in a relative path cannot be cancelled, so "../a/../.." drops "a" and ends
      // as "../..".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;  // nothing above the root
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

Location SettingsLocation(const char* home) {
  if (home == nullptr || *home == '\0') return {"", std::string(kFileName)};
  std::string dir = CleanPath(std::string(home) + "/.config/zorva");
  std::string file = dir + "/" + std::string(kFileName);
  return {std::move(dir), std::move(file)};
}

util::Status MakeDirs(const std::string& dir) {
  // Walk down from the top so that the failure names the first directory
  // that could not be made.
  for (std::size_t end = 1; end <= dir.size(); ++end) {
    // "/home/u" is tried as "/home", then "/home/u"; starting at 1 skips the empty prefix before a
    // leading slash.
    if (end != dir.size() && dir[end] != '/') continue;
    const std::string prefix = dir.substr(0, end);
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return util::Fail(OsError("mkdir", prefix, ENOTDIR));
      continue;
    }
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    // Saved at once, because the stat below may overwrite errno.
    const int err = errno;
    // Someone else may have made it in the meantime.
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return util::Fail(OsError("mkdir", prefix, err));
  }
  return {};
}

}  // namespace storage
