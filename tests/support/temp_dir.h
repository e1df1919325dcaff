#pragma once

#include <string>

namespace testsupport {

/// A temporary directory removed (recursively) on destruction.
class TempDir {
 public:
  TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }

 private:
  void Remove();
  std::string path_;
};

}  // namespace testsupport
