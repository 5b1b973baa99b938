#pragma once
#include <cstddef>

#include "base/Types.h"

namespace mirvane {

// The first count bytes of text when it is longer than count, otherwise text itself.
Text LeftPart(const Text& text, std::size_t count);

}  // namespace mirvane
