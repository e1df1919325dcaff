#pragma once

#include <string_view>

namespace storage {

/// The two connection settings the store keeps, in one bucket: each one's
/// key, and what it holds until the user sets it (the program entry writes
/// these into a store that lacks them; zorvactl uses them when there is no
/// store).
inline constexpr std::string_view kSettingsBucket = "ZORVA_CLI";
inline constexpr std::string_view kUrlKey = "ZORVA_API_URL";
inline constexpr std::string_view kDefaultUrl = "http://127.0.0.1:9090";
inline constexpr std::string_view kSecretKey = "ZORVA_API_SECRET";
inline constexpr std::string_view kDefaultSecret = "";

}  // namespace storage
