#pragma once

#include <optional>
#include <string_view>

namespace standin {

/// The raw text of the value of member `key` of the top-level JSON object
/// in `json`, exactly as written (escapes, duplicate keys and all). Keys are
/// compared as written, without unescaping. Nothing when the text is not an
/// object or has no such member. Meant for text a JSON reader has already
/// accepted: it checks brackets and strings, not the grammar of values.
std::optional<std::string_view> RawMember(std::string_view json, std::string_view key);

/// The length of the JSON value at the start of `text` (leading white space
/// not allowed), or nothing when it does not end in `text`.
std::optional<std::size_t> ValueLength(std::string_view text);

}  // namespace standin
