#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

/// A request target split as it arrived: the path and the query, both still
/// percent-encoded.
struct Target {
  std::string path;
  std::string query;
};
Target SplitTarget(std::string_view target);

/// Decodes %XX escapes of one path segment; "+" stays "+". Nothing for a
/// malformed escape.
std::optional<std::string> DecodeSegment(std::string_view segment);

/// Splits a raw path on "/" before any decoding, so an encoded "%2F" stays
/// inside its segment, and decodes each segment. Nothing when a segment
/// holds a malformed escape. "/proxies/A%20B%2FC/delay" gives
/// {"proxies", "A B/C", "delay"}.
std::optional<std::vector<std::string>> DecodePath(std::string_view raw_path);

/// The value of query parameter `name` (form-decoded), if present.
std::optional<std::string> QueryParam(std::string_view query, std::string_view name);

}  // namespace standin
