#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "model/type.h"

namespace model {

namespace {

// `v` in fixed notation with `decimals` digits after the point; an exact
// half rounds to even.
std::string Fixed(double v, int decimals) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, decimals).ptr;
  return std::string(digits, end);
}

}  // namespace

std::string HumanBytes::Format(std::uint64_t n) {
  if (n < 10) return std::to_string(n) + " B";
  static constexpr std::string_view kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  // In double precision throughout, the unit by the logarithms as written:
  // a count just below a unit whose logarithm rounds up to it reads 1.0 of
  // that unit.
  const double x = static_cast<double>(n);
  const auto e = std::min(static_cast<std::size_t>(std::floor(std::log(x) / std::log(1000.0))), std::size(kUnits) - 1);
  const double unit_size = std::pow(1000.0, static_cast<double>(e));
  const double v = std::floor(x / unit_size * 10 + 0.5) / 10;
  const std::string_view unit = kUnits[e];
  // Whole numbers round half to even (12.5 kB reads 12 kB).
  return Fixed(v, v < 10 ? 1 : 0) + " " + std::string(unit);
}

std::string HumanLatency::Format(std::int32_t ms) {
  if (ms == 0) return "0s";
  std::string out;
  std::int64_t m = ms;  // wide enough for the magnitude of INT32_MIN
  if (m < 0) {
    out += '-';
    m = -m;
  }
  if (m < 1000) return out + std::to_string(m) + "ms";
  const std::int64_t hours = m / 3'600'000, minutes = m / 60'000 % 60, seconds = m / 1000 % 60,
                     millis = m % 1000;
  if (hours > 0) out += std::to_string(hours) + "h";
  if (m >= 60'000) out += std::to_string(minutes) + "m";
  out += std::to_string(seconds);
  if (millis != 0) {
    std::string fraction = std::to_string(1000 + millis).substr(1);  // three digits
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += '.';
    out += fraction;
  }
  out += 's';
  return out;
}

}  // namespace model
