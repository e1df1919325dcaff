#include "tests/support/ansi.h"

namespace testsupport {

std::string StripAnsi(std::string_view output) {
  std::string plain;
  plain.reserve(output.size());
  std::size_t i = 0;
  while (i < output.size()) {
    if (output[i] != '\x1b') {
      plain.push_back(output[i++]);
      continue;
    }
    if (i + 1 >= output.size()) break;  // an escape cut off at the end
    char kind = output[i + 1];
    i += 2;
    if (kind == '[') {
      // Parameters and intermediates, then one final byte from @ to ~.
      while (i < output.size() && !(output[i] >= '@' && output[i] <= '~')) ++i;
      ++i;
    } else if (kind == ']') {
      // Up to BEL or ESC backslash.
      while (i < output.size() && output[i] != '\a' &&
             !(output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '\\')) {
        ++i;
      }
      i += (i < output.size() && output[i] == '\a') ? 1 : 2;
    }
  }
  return plain;
}

}  // namespace testsupport
