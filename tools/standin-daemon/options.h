#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/error.h"

namespace standin {

/// The daemon's command line.
struct Options {
  int port = 0;                 // 0: any free port
  std::size_t proxies = 0;      // 0: the built-in listing
  std::string scenario_path;    // empty: nothing scripted
  std::string mode = "rule";
  std::string secret;           // empty: no authorisation asked for
  std::string base_path;        // a path prefix every API path must carry
  int slow_listing_ms = 0;      // >0: the listing written 64 KiB at a time, this long apart
  bool exit_on_stdin_eof = false;
};

[[nodiscard]] util::Result<Options> ParseOptions(const std::vector<std::string>& args);

/// The usage text for --help and for errors.
extern const char kUsage[];

}  // namespace standin
