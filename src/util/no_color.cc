/*
 * Caches the NO_COLOR verdict in a function static, initialised thread-safely.
 */
#include "util/no_color.h"

#include <cstdlib>

namespace util {

bool ColourWanted() {
  static const bool wanted = ColourWantedWith(std::getenv("NO_COLOR"));
  return wanted;
}

}  // namespace util
