/*
 * Cuts a text down to a byte limit.
 */
#include "batch/Fun.h"

namespace mirvane {

// With count 3, "abcd" gives "abc"; "abc" comes back whole.
Text LeftPart(const Text& text, std::size_t count) {
  return text.size() > count ? text.substr(0, count) : text;
}

}  // namespace mirvane
