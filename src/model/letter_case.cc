#include "model/letter_case.h"

namespace model {

bool LongKeyIs(std::string_view key, std::string_view field) {
  // Letter case by Unicode's simple folding, under which two non-ASCII
  // letters fold onto ASCII ones: the Kelvin sign onto k, the long s onto s.
  static constexpr std::string_view kKelvin = "\xe2\x84\xaa", kLongS = "\xc5\xbf";
  std::size_t k = 0;
  for (const char want : field) {
    if (k == key.size()) return false;
    if (util::ToLowerAscii(key[k]) == want) {
      ++k;
    } else if (want == 'k' && key.substr(k, kKelvin.size()) == kKelvin) {
      k += kKelvin.size();
    } else if (want == 's' && key.substr(k, kLongS.size()) == kLongS) {
      k += kLongS.size();
    } else {
      return false;
    }
  }
  return k == key.size();
}

std::string ModeInLowerCase(std::string_view text) {
  // Lower case by Unicode's simple mapping, which sends two non-ASCII
  // letters to ASCII ones (İ to i, the Kelvin sign to k); other bytes stay.
  static constexpr std::string_view kDottedI = "\xc4\xb0", kKelvin = "\xe2\x84\xaa";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, kDottedI.size()) == kDottedI) {
      out += 'i';
      i += kDottedI.size();
    } else if (text.substr(i, kKelvin.size()) == kKelvin) {
      out += 'k';
      i += kKelvin.size();
    } else {
      out += util::ToLowerAscii(text[i++]);
    }
  }
  return out;
}

}  // namespace model
